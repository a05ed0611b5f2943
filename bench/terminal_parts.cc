// MARSEAL in a pseudo-terminal: start-up, redraw, key D, and its memory.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "bench/parts.h"
#include "common/screen_image.h"
#include "screens/images.h"

namespace {

// The time from a key to the whole frame drawn for it, `rounds` times, in one session.
std::vector<double> redraw_times(const std::vector<std::string>& argv, bool marseal, int rounds) {
  // One session serves the whole series, so starting the program is never part of a time. With
  // `marseal` false the program must draw its menu at once on each "2", as the C frame writer
  // does.
  PtySession::Options options;
  options.argv = argv;
  options.directory = scratch->path();
  PtySession pty(options);
  // Sent without waiting for the question: the terminal holds the key until the program reads it.
  // The frame writer takes it as the key that brings on its menu.
  pty.send("Y");
  pty.wait_until([&] { return whole_menu(pty); });
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    // MARSEAL's "2" switches pausing, and switching it on stops at a prompt that waits for a key.
    // Each round therefore goes on and off again, and leaves pausing off as the next round
    // expects.
    if (marseal) {  // pausing on (untimed), so that the 2 that is timed draws at once
      const std::size_t before = pty.output().size();
      pty.send("2");
      pty.wait_until(
          [&] { return pty.output().find("PRESS ANY KEY", before) != std::string::npos; });
      pty.send(" ");
      // The output gathers everything since the start, so whole_menu already holds for the earlier
      // menu. Asking for more than 100 new bytes as well keeps the wait from ending before the new
      // frame has come.
      pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); });
    }
    // Taken only after the untimed redraw has ended; an earlier mark would count that frame as the
    // answer to the timed key.
    const std::size_t before = pty.output().size();
    const auto start = Clock::now();
    pty.send("2");
    pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); });
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return times;
}

// How many write() calls MARSEAL makes for one redraw of the menu, as strace sees them.
int writes_per_redraw(const std::string& reply) {
  // Without strace there is nothing to count, and the report shows -1.
  if (access("/usr/bin/strace", X_OK) != 0) return -1;
  const std::string trace = scratch->file("trace");
  PtySession::Options options;
  // The trace goes to a file, so strace's lines don't mix with the screen output the waits below
  // look at. Child processes are not followed, so lines carry no process number and start with the
  // call's name, which the matching below relies on.
  options.argv = {"/usr/bin/strace",       "-o",  trace,       "-e", "trace=read,write",
                  program_path("MARSEAL"), reply, "/bin/true", "NOS"};
  options.directory = scratch->path();
  {
    PtySession pty(options);
    pty.wait_for_text(8, 38, "[Y]es or [N]o");
    pty.send("Y");
    pty.wait_until([&] { return whole_menu(pty); });
    pty.send("2");
    pty.wait_for_anywhere("PRESS ANY KEY");
    pty.send(" ");
    // ON shows that the first "2" has taken effect, so the next one turns pausing off and draws
    // the menu without a prompt in between.
    pty.wait_until([&] { return pty.shows(11, 70, "ON   ") && whole_menu(pty); });
    const std::size_t before = pty.output().size();
    pty.send("2");
    pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); });
    // The cursor key ends MARSEAL, and waiting for the exit comes before the trace is read, so
    // that the trace is complete.
    pty.send("\033[A");
    pty.wait_exit();
  }
  // The writes after the last "2" was read, up to the next read.
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // One past the last line stands for "not found". Each match overwrites the one before, so the
  // loop ends on the second "2", the one that turned pausing off.
  std::size_t last_two = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("read(0, \"2\"", 0) == 0) last_two = i;
  if (last_two == lines.size()) return -1;
  int writes = 0;
  // A trace of read "2", write, read gives 1; a frame sent in two pieces gives 2. Writes to
  // descriptors other than 1 are passed over.
  for (std::size_t i = last_two + 1; i < lines.size(); ++i) {
    if (lines[i].rfind("read(0,", 0) == 0) break;
    if (lines[i].rfind("write(1,", 0) == 0) ++writes;
  }
  return writes;
}

// Seconds from the D key to the menu drawn again, on `reply`, with `pgp` and `editor`.
double seconds_for_decrypt(const std::string& reply, const std::string& original,
                           const std::string& pgp, const std::string& editor) {
  // A fresh copy for each run, made before the clock starts, so every round begins with the same
  // bytes and `original` stays as it was. Without overwrite_existing the second round would throw,
  // as the name is reused.
  std::filesystem::copy_file(original, reply, std::filesystem::copy_options::overwrite_existing);
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), reply, editor, "NOS", pgp};
  options.directory = scratch->path();
  options.env["STANDIN_LOG"] = "/dev/null";
  PtySession pty(options);
  pty.send("Y");
  pty.wait_until([&] { return whole_menu(pty); });
  const std::size_t before = pty.output().size();
  const auto start = Clock::now();
  pty.send("D");
  pty.wait_until([&] { return pty.output().size() > before + 100 && whole_menu(pty); },
                 std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  pty.send("\033[A");
  pty.wait_exit();
  return seconds;
}

// Read while MARSEAL still stands in its menu, since the entry in /proc goes when the process
// does. VmHWM is the highest resident size so far, start-up included; -1 means that no such field
// was read.
long marseal_peak_in_menu(const std::string& reply) {
  PtySession::Options options;
  options.argv = {program_path("MARSEAL"), reply, "/bin/true", "NOS"};
  options.directory = scratch->path();
  PtySession pty(options);
  pty.send("Y");
  pty.wait_until([&] { return whole_menu(pty); });
  std::ifstream status("/proc/" + std::to_string(pty.pid()) + "/status");
  std::string field;
  long kib = -1;
  while (status >> field)
    if (field == "VmHWM:") status >> kib;
  return kib;
}

}  // namespace

void startup_part(int rounds) {
  const std::string reply = make_reply(1000);
  // Start-up to the whole menu, and the redraw, against a C program writing the same frames.
  const std::string marseal = program_path("MARSEAL");
  const std::string frame_writer = helper("frame_writer");
  print_ratio("start-up to the whole menu / C frame writer, 80x25 pty",
              side_by_side(
                  rounds,
                  [&] {
                    return seconds_until({marseal, reply, "/bin/true", "NOS"}, "Y", whole_menu);
                  },
                  [&] { return seconds_until({frame_writer}, "Y", whole_menu); }),
              1.25);
  // Both programs take the same --menu arguments, and one that isn't installed is left out of the
  // report.
  for (const char* menu_program : {"/usr/bin/whiptail", "/usr/bin/dialog"}) {
    if (access(menu_program, X_OK) != 0) continue;
    const std::string name = std::filesystem::path(menu_program).filename();
    print_ratio("start-up to the whole menu / " + name + " --menu",
                side_by_side(
                    rounds,
                    [&] {
                      return seconds_until({marseal, reply, "/bin/true", "NOS"}, "Y", whole_menu);
                    },
                    [&] {
                      // Nothing is typed, as these programs ask no question first. The wait is for
                      // the last of the 11 entries, so the list has been drawn to its end.
                      return seconds_until({menu_program,
                                            "--menu",
                                            "MARSEAL FUNCTIONS",
                                            "20",
                                            "70",
                                            "11",
                                            "M",
                                            "Message Editor",
                                            "C",
                                            "Check Spelling",
                                            "D",
                                            "Decrypt/Reply to a Message",
                                            "E",
                                            "Encrypt a Message",
                                            "S",
                                            "Sign & Encrypt Message",
                                            "A",
                                            "Add a Public Key to PUBRING.PGP",
                                            "Q",
                                            "Quit & Save Message",
                                            "P",
                                            "Post a Public Key from PUBRING.PGP",
                                            "K",
                                            "Kill Message & Exit",
                                            "1",
                                            "Sign a Message",
                                            "2",
                                            "Screen Pausing: OFF"},
                                           "", [](PtySession& pty) {
                                             return pty.screen_contains("Screen Pausing: OFF");
                                           });
                    }),
                0);
  }
  // Each series is run whole in its own session, then round i of one is divided by round i of the
  // other.
  print_ratio("redraw, key 2 to the whole frame / C frame writer",
              ratio(redraw_times({marseal, reply, "/bin/true", "NOS"}, true, rounds),
                    redraw_times({frame_writer}, false, rounds)),
              1.10);
  std::printf("%-62s %d (goal 1)\n", "writes per redraw (strace)", writes_per_redraw(reply));
}

void decrypt_part() {
  const std::string& big = reply_64mib();
  const std::string filtered = scratch->file("filtered");
  // cat of the big reply into a fresh file: what any pass over it costs at least.
  const auto cat_into_fresh_file = [&] {
    // Removed before run_seconds starts its clock; otherwise emptying the previous 64 MiB file
    // would count as part of cat's time.
    std::filesystem::remove(filtered);
    return run_seconds({"/bin/cat", big}, filtered);
  };
  // Key D on a 64 MiB reply against cat of the same file into a fresh one: D's own passes alone
  // (PGP and the editor do nothing), then with stand-ins that do what they would.
  print_ratio("key D, 64 MiB reply, PGP and editor /bin/true / cat of it (11)",
              side_by_side(
                  11,
                  [&] {
                    return seconds_for_decrypt(scratch->file("d-reply"), big, "/bin/true",
                                               "/bin/true");
                  },
                  cat_into_fresh_file),
              2.5);
  print_ratio("key D, 64 MiB reply, stand-ins for PGP and editor / cat of it (5)",
              side_by_side(
                  5,
                  [&] {
                    return seconds_for_decrypt(scratch->file("d-reply"), big,
                                               source_path("standins/pgp"),
                                               source_path("standins/editor"));
                  },
                  cat_into_fresh_file),
              0);

  // What D cannot go below: the filter's pass and the stand-in PGP's own copy of the file.
  std::filesystem::copy_file(big, scratch->file("marseal.tmp"),
                             std::filesystem::copy_options::overwrite_existing);
  // The input is copied once, outside the timing, and serves all the rounds. The goal of 0 prints
  // the ratio with no verdict.
  print_ratio("  of which the stand-in PGP alone (+force, 64 MiB) / cat",
              side_by_side(
                  5,
                  [&] {
                    return run_seconds({source_path("standins/pgp"), "+force",
                                        scratch->file("marseal.tmp"), scratch->file("plain")});
                  },
                  cat_into_fresh_file),
              0);
}

void memory_part() {
  const std::string& big = reply_64mib();
  const std::string reply = make_reply(1000);

  // The picture alone, without the clearing sequence that frame_generator puts before it.
  const std::size_t frame = encode_image(MENU_PAUSING_OFF, 25, 80).size();
  std::printf("\nbytes in one menu frame: %zu\n", frame);
  std::printf("peak resident size of MARSEAL in the menu: %ld KiB\n", marseal_peak_in_menu(reply));
  // Two sizes show whether memory grows with the input: a filter that held the whole file would
  // need some 64,512 KiB more for the second. Asking for the peak makes run_seconds poll instead
  // of just waiting, so the times it returns are ignored here.
  long small_kib = 0, large_kib = 0;
  run_seconds({helper("filter_file"), make_reply(1u << 20), scratch->file("filtered")}, "/dev/null",
              {}, &small_kib);
  run_seconds({helper("filter_file"), big, scratch->file("filtered")}, "/dev/null", {}, &large_kib);
  std::printf("peak resident size of the filter: %ld KiB on 1 MiB, %ld KiB on 64 MiB\n", small_kib,
              large_kib);
}
