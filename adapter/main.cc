// pgp2gpg: carries out the PGP 2.x command lines that MARSEAL issues, with GnuPG.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "adapter/gpg.h"
#include "adapter/requests.h"
#include "adapter/text_checks.h"
#include "common/line_ends.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/signals.h"

namespace {

// The longest line gpg clear-signs whole, in bytes without its line feed; it cuts longer ones.
constexpr std::size_t LONGEST_SIGNED_LINE = 19993;

int fail(int exit, const std::string& message) {
  std::cerr << "pgp2gpg: " << message << "\n";
  return exit;
}

// gpg takes a bare key ring name as a file in its home directory: name the user's file.
std::string absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  const std::string here = files::current_folder();
  return here == "." ? path : here + "/" + path;
}

std::string ask(const char* question) {
  std::cerr << question << " " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

long size_of(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : 0;
}

// Reads the regular file `path` a chunk at a time, handing each to `take`.
Status read_chunks(const std::string& path, const std::function<void(std::string_view)>& take) {
  files::Descriptor in;
  if (Status opened = files::open_regular(path, O_RDONLY, &in); !opened.ok()) return opened;
  char chunk[65536];
  for (;;) {
    const ssize_t n = files::read_some(in.get(), chunk, sizeof chunk);
    if (n < 0) return Status::from_errno();
    if (n == 0) return {};
    take(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
}

// Reads the request's input as read_chunks() does; 0, or the exit status when it cannot be read.
int read_input(const Request& request, const std::function<void(std::string_view)>& take) {
  if (Status read = read_chunks(request.input, take); !read.ok())
    return fail(EXIT_FILE_ERROR, "cannot read " + request.input + ": " + read.reason());
  return EXIT_OK;
}

int wipe(const std::string& file) {
  // Not through a link, and never a device or a FIFO: only the file itself is destroyed.
  files::Descriptor out(
      ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!out.is_open()) {
    if (errno == ENOENT) return fail(EXIT_FILE_NOT_FOUND, "File " + file + " does not exist.");
    return fail(EXIT_FILE_ERROR, "cannot open " + file + ": " + std::strerror(errno));
  }
  // Every name of the file reads zeros afterwards: that is what wiping it means.
  Status wiped = files::overwrite_data(out.get());
  if (wiped.ok() && ::unlink(file.c_str()) != 0) wiped = Status::from_errno();
  if (!wiped.ok()) return fail(EXIT_FILE_ERROR, "cannot wipe " + file + ": " + wiped.reason());
  std::cout << "File " << file << " wiped and deleted.\n";
  return EXIT_OK;
}

// Copies what gpg writes on `from` (a pipe) into `to` until gpg closes it, in CR LF line ends
// when `crlf`. A write that fails is kept in `written` and the rest read and dropped, so that
// gpg is not left blocked. Throws signals::Ending when a signal ends this program meanwhile.
void copy_output(int from, int to, bool crlf, Status* written) {
  // Non-blocking, and as wide as may be: taken in large pieces, waited for only when empty.
  ::fcntl(from, F_SETFL, ::fcntl(from, F_GETFL) | O_NONBLOCK);
  ::fcntl(from, F_SETPIPE_SZ, 1 << 20);
  LineEndConverter lines(LineEndStyle::CrLf);
  std::string converted;
  char chunk[65536];
  bool may_splice = !crlf;
  for (;;) {
    signals::check();
    ssize_t n;
    if (may_splice && written->ok()) {
      // Unchanged bytes go from the pipe to the file without a trip through this program.
      n = ::splice(from, nullptr, to, nullptr, 1 << 20, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EINVAL) {
        may_splice = false;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) *written = Status::from_errno();
    } else {
      n = ::read(from, chunk, sizeof chunk);
      if (n > 0 && written->ok()) {
        std::string_view bytes(chunk, static_cast<std::size_t>(n));
        if (crlf) {
          converted.clear();
          lines.feed(bytes, converted);
          bytes = converted;
        }
        *written = files::write_all(to, bytes);
      }
    }
    if (n == 0) return;  // gpg is done with it
    if (n > 0 || (errno != EAGAIN && errno != EINTR)) continue;
    struct pollfd ready[2] = {{from, POLLIN, 0}, {signals::wake_descriptor(), POLLIN, 0}};
    if (poll(ready, 2, -1) > 0 && (ready[1].revents & POLLIN) != 0) signals::drain();
  }
}

// Whether the clear-signed `signed_file` shows exactly the text of `text_file`. Both are read a
// chunk at a time, side by side.
bool shows_the_text(const std::string& signed_file, const std::string& text_file) {
  files::Descriptor text;
  if (!files::open_regular(text_file, O_RDONLY, &text).ok()) return false;
  std::string unread;  // of the text file, read but not compared yet
  bool text_ended = false, same = true;
  auto read_more_text = [&] {
    char chunk[65536];
    const ssize_t n = files::read_some(text.get(), chunk, sizeof chunk);
    if (n <= 0) text_ended = true;
    if (n > 0) unread.append(chunk, static_cast<std::size_t>(n));
  };
  // Compares the shown text found so far with as much of the text file, and drops both.
  auto compare = [&](std::string& shown) {
    while (same && !shown.empty()) {
      if (unread.empty()) read_more_text();
      if (unread.empty()) {
        same = false;  // the text file ended first
        break;
      }
      const std::size_t n = shown.size() < unread.size() ? shown.size() : unread.size();
      same = shown.compare(0, n, unread, 0, n) == 0;
      shown.erase(0, n);
      unread.erase(0, n);
    }
  };
  ClearSignedBody body;
  std::string shown;
  const Status read = read_chunks(signed_file, [&](std::string_view chunk) {
    body.feed(chunk, shown);
    compare(shown);
  });
  const bool whole = read.ok() && body.finish(shown);
  compare(shown);
  // What is left of the text: nothing, or the line end that the signature line took.
  while (!text_ended && unread.size() < 2)
    read_more_text();
  return whole && same && (unread.empty() || unread == "\n");
}

// Whether each file the request names is a regular file or not there at all: pgp2gpg writes
// only regular files, and reads nothing that could block or never end.
int refuse_odd_files(const Request& request) {
  for (const std::string* file : {&request.input, &request.output, &request.ring})
    if (!file->empty() && files::exists_but_not_regular(*file))
      return fail(EXIT_FILE_ERROR, *file + " is not a regular file; nothing was done.");
  return EXIT_OK;
}

// Tells `verdict`'s message, if any, and gives its exit status.
int tell(const Verdict& verdict) {
  if (!verdict.message.empty()) std::cerr << "pgp2gpg: " << verdict.message << "\n";
  return verdict.exit;
}

// Starts gpg for one step and waits for it; on a failed start, `*failed` is the exit status.
std::optional<process::Launch> run_step(GpgRun& gpg, const std::vector<std::string>& arguments,
                                        const std::vector<process::Handover>& pass, int* failed) {
  if (Status started = gpg.start(arguments, pass); !started.ok()) {
    *failed = fail(EXIT_OTHER, "cannot start gpg: " + started.reason());
    return std::nullopt;
  }
  return gpg.wait();
}

// gpg itself reads the quoted material, with no parser of ours to read it otherwise: first
// into a throwaway home that no agent serves, where no secret key can be kept; only the public
// keys exported from there reach the key ring.
int add_keys(const Request& request) {
  files::TemporaryDirectory sandbox;
  if (Status made = sandbox.create("pgp2gpg"); !made.ok())
    return fail(EXIT_FILE_ERROR, "cannot make a home to read the keys in: " + made.reason());
  int failed = EXIT_OK;
  {
    GpgRun reading;
    const auto read = run_step(
        reading, sandbox_import_arguments(sandbox.path(), request.input, GpgRun::STATUS_DESCRIPTOR),
        {}, &failed);
    if (!read) return failed;
    const bool exited = read->outcome == process::Launch::Outcome::Exited;
    const Verdict verdict = judge_sandbox_import(request.input, reading.status_lines(), exited,
                                                 exited ? read->value : -1);
    if (!verdict.install) return tell(verdict);
  }
  files::Descriptor public_keys;
  if (Status made = files::create_memory_file("public-keys", &public_keys); !made.ok())
    return fail(EXIT_OTHER, "cannot keep the public keys: " + made.reason());
  {
    GpgRun exporting;
    const auto exported = run_step(exporting, sandbox_export_arguments(sandbox.path()),
                                   {{public_keys.get(), STDOUT_FILENO}}, &failed);
    if (!exported) return failed;
    if (!exported->succeeded() || ::lseek(public_keys.get(), 0, SEEK_END) <= 0)
      return fail(EXIT_KEYRING_ADD_ERROR, "The keys could not be added to the key ring.");
  }
  if (::lseek(public_keys.get(), 0, SEEK_SET) != 0)
    return fail(EXIT_OTHER, std::string("cannot read the public keys: ") + std::strerror(errno));
  GpgRun adding;
  const auto added = run_step(adding, gpg_arguments(request, "", GpgRun::STATUS_DESCRIPTOR),
                              {{public_keys.get(), STDIN_FILENO}}, &failed);
  if (!added) return failed;
  const bool exited = added->outcome == process::Launch::Outcome::Exited;
  return tell(judge(Action::AddKeys, adding.status_lines(), exited, exited ? added->value : -1, 0));
}

int run(Request request) {
  if (request.action == Action::ExtractKey) {
    if (request.user_id.empty()) request.user_id = ask("Enter the key's user ID:");
    if (request.output.empty())
      request.output = key_file_name(ask("Extract the above key into which file?"));
    if (request.user_id.empty() || request.output == ".asc")
      return fail(EXIT_BAD_ARGUMENTS, "no key was named.");
  }
  if (const int refused = refuse_odd_files(request)) return refused;
  if (request.action == Action::Wipe) return wipe(request.input);
  if (request.action != Action::ExtractKey && !exists(request.input))
    return fail(EXIT_FILE_NOT_FOUND, "File " + request.input + " does not exist.");
  request.ring = absolute(request.ring);

  if (request.action == Action::AddKeys) return add_keys(request);

  // A result keeps the line ends of what it stands for: a CR LF reply gets CR LF armour.
  const bool crlf = (request.action == Action::Encrypt || request.action == Action::SignEncrypt ||
                     request.action == Action::ClearSign) &&
                    files::first_line_end(request.input) == files::LineEnd::CrLf;

  if (request.action == Action::ClearSign) {
    LongestLine lines;
    if (const int failed = read_input(request, [&](std::string_view chunk) { lines.feed(chunk); }))
      return failed;
    if (lines.longest() > LONGEST_SIGNED_LINE)
      return fail(EXIT_SIGNATURE_ERROR,
                  "A line of " + request.input + " is too long to sign (" +
                      std::to_string(lines.longest()) + " characters; gpg signs at most " +
                      std::to_string(LONGEST_SIGNED_LINE) + "): the text was not signed.");
  }
  // The result is written beside the target, and only a complete one is put in its place:
  // writing straight to the target would truncate it first, and a failed run would leave it cut
  // short.
  files::TemporaryFile result;
  if (!request.output.empty()) {
    if (Status created = result.create_beside(request.output, "pgp2gpg"); !created.ok())
      return fail(EXIT_FILE_ERROR, "cannot write in " + files::directory_of(request.output) + ": " +
                                       created.reason());
  }
  // gpg hands its output to us rather than write it, so that a write that fails is known for
  // sure: gpg goes on to report success for a text it could not write whole.
  const bool through_us = request.action == Action::Encrypt ||
                          request.action == Action::SignEncrypt ||
                          request.action == Action::ClearSign || request.action == Action::Decrypt;

  int output_pipe[2] = {-1, -1};
  if (through_us && ::pipe2(output_pipe, O_CLOEXEC) != 0)
    return fail(EXIT_OTHER, std::string("cannot take gpg's output: ") + std::strerror(errno));
  files::Descriptor pipe_in(output_pipe[0]), pipe_out(output_pipe[1]);
  GpgRun gpg;
  std::vector<process::Handover> pass;
  if (through_us) pass.push_back({pipe_out.get(), STDOUT_FILENO});
  if (Status started = gpg.start(
          gpg_arguments(request, through_us ? "-" : result.name(), GpgRun::STATUS_DESCRIPTOR),
          pass);
      !started.ok())
    return fail(EXIT_OTHER, "cannot start gpg: " + started.reason());
  Status written;
  if (through_us) {
    (void)pipe_out.close();  // gpg holds the other end: its end of output is ours to see
    copy_output(pipe_in.get(), result.descriptor().get(), crlf, &written);
  }
  const process::Launch launch = gpg.wait();
  // Closed now: a write the filesystem took on trust and then failed (a network filesystem, a
  // quota) is told here.
  if (written.ok() && result.descriptor().is_open()) written = result.descriptor().close();

  const bool exited = launch.outcome == process::Launch::Outcome::Exited;
  Verdict verdict = judge(request.action, gpg.status_lines(), exited, exited ? launch.value : -1,
                          result.name().empty() ? 0 : size_of(result.name()));
  if (verdict.install && !written.ok())
    return fail(EXIT_FILE_ERROR, "cannot write " + request.output + " whole: " + written.reason() +
                                     "; it was not changed.");
  if (verdict.install && request.action == Action::ClearSign &&
      !shows_the_text(result.name(), request.input))
    return fail(EXIT_SIGNATURE_ERROR,
                "gpg's signed text differs from " + request.input + ": the text was not signed.");
  if (verdict.install) {
    if (Status installed = files::replace_with(result.name(), request.output); !installed.ok())
      return fail(EXIT_FILE_ERROR, "cannot write " + request.output + ": " + installed.reason());
    result.keep();
  }
  return tell(verdict);
}

}  // namespace

int main(int argc, char** argv) {
  const Request request = parse_request(std::vector<std::string>(argv + 1, argv + argc));
  if (request.action == Action::Usage) {
    std::cerr << USAGE;
    return EXIT_BAD_ARGUMENTS;
  }
  // A signal that ends pgp2gpg ends gpg too and removes the temporary file on its way out.
  signals::catch_all(nullptr);
  process::survive_file_size_limit();
  // gpg's pinentry needs to know the terminal it is to ask on.
  if (std::getenv("GPG_TTY") == nullptr && ::isatty(STDIN_FILENO)) {
    if (const char* tty = ::ttyname(STDIN_FILENO)) ::setenv("GPG_TTY", tty, 1);
  }
  try {
    const int exit = run(request);
    signals::check();
    return exit;
  } catch (const signals::Ending& ending) {
    signals::end_by(ending.signal);
  }
}
