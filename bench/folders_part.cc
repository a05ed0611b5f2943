// pgp2gpg and MARSEAL in a crowded folder against the same in a nearly empty one.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "bench/parts.h"
#include "platform/program_search.h"
#include "tests/harness/gnupg_home.h"

// What a killed run left is found by the record each run keeps, never by listing a folder: the
// three runs that once listed one (pgp2gpg -ea the target's folder, -ka $TMPDIR, MARSEAL the
// reply's folder and the current one) in a folder of 100,000 other files, against the same in a
// folder of 10.
void folders_part(int rounds) {
  std::printf("in a folder of 100,000 other files / the same in a folder of 10:\n");
  GnupgHome home;
  home.generate("Bob <bob@example.org>");
  {
    std::ofstream conf(home.path() + "/gpg.conf", std::ios::app);
    conf << "default-recipient bob\n";
  }
  const std::string few = scratch->file("few"), many = scratch->file("many");
  for (const auto& [folder, count] : {std::pair{few, 10}, std::pair{many, 100000}}) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
      std::ofstream(folder + "/mutt-host-1000-" + std::to_string(i));
  }
  std::map<std::string, std::string> env = home.env();
  const std::string pgp2gpg = program_path("pgp2gpg");
  // A key in binary goes to gpg's own reader, in a throwaway home in $TMPDIR: armour as the
  // standard writes it would be read without one.
  run_seconds({gpg_program(), "--yes", "--output", scratch->file("key.gpg"), "--export", "bob"},
              "/dev/null", env);
  const auto encrypt_in = [&](const std::string& folder) {
    write_file(folder + "/msg", "A line of the letter, plain text.\r\n");
    return run_seconds({pgp2gpg, "-ea", "+force", folder + "/msg", "-o", folder + "/msg"},
                       "/dev/null", env);
  };
  print_ratio("pgp2gpg -ea, the target among them",
              side_by_side(
                  rounds, [&] { return encrypt_in(many); }, [&] { return encrypt_in(few); }),
              1.05);
  const auto add_key_with_tmpdir = [&](const std::string& folder) {
    std::map<std::string, std::string> with = env;
    with["TMPDIR"] = folder;
    return run_seconds({pgp2gpg, "-ka", scratch->file("key.gpg"), scratch->file("ring.kbx")},
                       "/dev/null", with);
  };
  print_ratio("pgp2gpg -ka, $TMPDIR the folder",
              side_by_side(
                  rounds, [&] { return add_key_with_tmpdir(many); },
                  [&] { return add_key_with_tmpdir(few); }),
              1.05);
  const auto marseal_in = [&](const std::string& folder) {
    write_file(folder + "/reply", "Hello\n");
    const auto start = Clock::now();
    PtySession::Options options;
    options.argv = {program_path("MARSEAL"), folder + "/reply", "/bin/true", "NOS"};
    options.directory = folder;
    PtySession pty(options);
    pty.send("Y");
    pty.wait_until([&] { return whole_menu(pty); });
    pty.send("\x1b[A");
    pty.wait_exit();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  print_ratio("MARSEAL, start to its end by a cursor key, reply and current folder",
              side_by_side(
                  rounds, [&] { return marseal_in(many); }, [&] { return marseal_in(few); }),
              1.05);
}
