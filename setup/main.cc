// marsetup: asks for the four paths MARSEAL needs and writes the launchers that start it.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "common/build_info.h"

#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/program_main.h"
#include "platform/program_search.h"
#include "platform/replace.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "screens/colours.h"
#include "screens/display.h"
#include "screens/images.h"
#include "setup/answer_notes.h"
#include "setup/launchers.h"

namespace {

constexpr const char* BATCH_FILE = "marseal.bat";
constexpr const char* SHELL_LAUNCHER = "marseal";
// The launchers' copies are named ".marseal-XXXXXX" until they are renamed into place.
constexpr const char* TEMPORARY_PREFIX = "marseal";

// The MARSEAL installed beside this program, by its absolute path; else the name, for PATH.
std::string marseal_program() {
  const std::string beside = programs::own_directory() + "/MARSEAL";
  return programs::is_program_file(beside) ? beside : "MARSEAL";
}

// Where the closing page names the Unix launcher: row 19, from column 8 to the frame.
constexpr int PATH_ROW = 19, PATH_COLUMN = 8;
constexpr std::size_t PATH_ROW_ROOM = SCREEN_COLUMNS - PATH_COLUMN;

// The closing page, naming the Unix launcher that was written by its full path, in light green:
// cut short with "..." when it does not fit (it is printed whole below the page then).
ScreenImage closing_page(const std::string& launcher) {
  ScreenImage page = SETUP_CLOSING_PAGE;
  std::string shown = launcher;
  if (shown.size() > PATH_ROW_ROOM) shown = shown.substr(0, PATH_ROW_ROOM - 3) + "...";
  put_text(page, PATH_ROW, PATH_COLUMN, shown,
           colour_of(PICTURE_COLOURS, 'G'));  // a value to enter
  return page;
}

// Reads one answer; an answer too long for the front end's buffers, or one that holds a control
// character, is refused and asked again. Nothing at the end of input.
std::optional<std::string> ask(const char* prompt) {
  for (;;) {
    terminal::LineFlaws flaws;
    const std::optional<std::string> answer =
        terminal::read_line(std::string(prompt) + "\n", terminal::LONGEST_LINE, &flaws);
    if (!answer) return std::nullopt;
    // A control character would cut the answer short in the batch file (a NUL) or split it
    // into two (a line end typed as ^V^J).
    if (flaws.control_character)
      terminal::print("That answer holds a control character; please enter it again.\n");
    else if (flaws.too_long)
      terminal::print("That answer is longer than 79 characters; please enter it again.\n");
    else
      return *answer;
  }
}

// `text` with each control character shown as ^ and a letter (a line feed as ^J), so that it
// can be printed on the terminal as it is.
std::string with_controls_shown(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      shown += '^';
      shown += c == 0x7f ? '?' : static_cast<char>(c + '@');
    } else {
      shown += c;
    }
  }
  return shown;
}

bool holds_control_character(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Tells, when a path that goes into the launchers beside the answers holds a control character,
// which path it is: a line feed in a folder's name would end the launcher's comment line, and
// its shell would run the rest as a command.
bool paths_can_be_written(const std::string& launcher, const std::string& marseal) {
  const struct {
    const char* what;
    const std::string& path;
  } paths[] = {{"the current folder", launcher}, {"the MARSEAL program", marseal}};
  for (const auto& path : paths) {
    if (!holds_control_character(path.path)) continue;
    terminal::print_error(std::string("marsetup: the path of ") + path.what + ", " +
                          with_controls_shown(path.path) +
                          ", holds a control character, which a launcher cannot hold: nothing "
                          "was written. Run marsetup in a folder whose path has none.\n");
    return false;
  }
  return true;
}

// The four questions, then both launchers at once and the closing page.
int ask_and_write_launchers() {
  terminal::clear();
  Answers answers;
  try {
    for (const Question& question : QUESTIONS) {
      if (&question != QUESTIONS) terminal::clear();
      const std::optional<std::string> answer = ask(question.prompt);
      if (!answer) {
        terminal::print_error("End of input: nothing was written.\n");
        return 0;
      }
      answers.*question.answer = *answer;
    }
  } catch (const signals::Ending& ending) {
    // Until the last answer is in, leaving changes no file.
    terminal::print_error("\nInterrupted: nothing was written.\n");
    throw;
  }
  terminal::clear();
  const std::string itself = files::current_folder() + "/" + SHELL_LAUNCHER;
  std::string failed;
  const Status written = files::install_files(
      {{BATCH_FILE, 0644, batch_file(answers)},
       {SHELL_LAUNCHER, 0755, shell_launcher(marseal_program(), itself, answers)}},
      TEMPORARY_PREFIX, &failed);
  if (!written.ok()) {
    terminal::print_error("marsetup: cannot write " + failed + ": " + written.reason() + "\n");
    return 1;
  }
  // As the mail reader must be given it: it runs the setting through sh.
  const std::string launcher = path_for_the_shell(itself);
  show_image(closing_page(launcher));
  // The shell's prompt comes below the page's frame, not over its first row; so do the lines
  // that the page has no room for, which move it up as they come.
  std::string below = "\033[" + std::to_string(SCREEN_ROWS) + ";1H";
  if (launcher.size() > PATH_ROW_ROOM) below += "The Unix launcher: " + launcher + "\n";
  const char* home = std::getenv("HOME");
  for (const std::string& note :
       answer_notes(answers, {std::getenv("PATH"), home == nullptr ? "" : home}))
    below += note + "\n";
  terminal::print(below);
  return 0;
}

int run() {
  if (!paths_can_be_written(files::current_folder() + "/" + SHELL_LAUNCHER, marseal_program()))
    return 1;
  // A run killed while it wrote the launchers leaves their copies, which have names only then.
  leftovers::clear_abandoned();
  show_image(SETUP_INTRODUCTION);
  const int key = terminal::read_key();
  if (key == 'E' || key == 'e') return 0;
  return ask_and_write_launchers();
}

std::string help() {
  return "Usage: marsetup\n"
         "Run once, in the folder where the launchers are to live. It asks for the paths of your\n"
         "text editor, your spell checker (or NOS for none), PGP and your public key ring, and\n"
         "writes two launchers there that start MARSEAL with those answers: marseal.bat for\n"
         "DOS-style mail readers, and marseal, a shell script, for Unix ones. Give a Unix\n"
         "reader the launcher's full path as its editor; the closing page shows it.\n"
         "See marsetup(1), and the manual " +
         programs::installed_file("share/doc/marseal/MARSEAL.DOC") + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered =
          program_main::answer_version_or_help(argc, argv, "marsetup", MARSEAL_VERSION, help))
    return *answered;
  leftovers::keep_record_in("marseal");
  terminal::start();
  return program_main::until_a_signal_ends_it(run, true);
}
