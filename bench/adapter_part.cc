// pgp2gpg against the gpg command lines that do the same.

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

namespace {

// A GnuPG home whose ring holds 10,000 keys, person0@example.org to person9999@example.org,
// made once and kept beside the bench: gpg takes minutes for it, each key it adds rewriting the
// keybox.
std::string home_of_ten_thousand_keys() {
  const std::string home = programs::own_directory() + "/ring-10000";
  if (std::filesystem::exists(home + "/made")) return home;
  std::printf("making a ring of 10,000 keys once, in %s (minutes)...\n", home.c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  {
    std::ofstream parameters(home + "/parameters");
    for (int i = 0; i < 10000; ++i)
      parameters << "%no-protection\nKey-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\n"
                    "Subkey-Type: ecdh\nSubkey-Curve: cv25519\nSubkey-Usage: encrypt\n"
                    "Name-Real: Person "
                 << i << "\nName-Email: person" << i << "@example.org\nExpire-Date: 0\n%commit\n";
  }
  run_seconds({gpg_program(), "--homedir", home, "--batch", "--gen-key", home + "/parameters"},
              "/dev/null");
  std::ofstream(home + "/made") << "10000\n";
  return home;
}

// pgp2gpg against the gpg command line that does the same, for each form MARSEAL uses.
void adapter_against_gpg(int rounds) {
  std::printf("pgp2gpg, %d pairs each, on one processor:\n", rounds);
  GnupgHome home;
  home.generate("Alice <alice@example.org>");
  home.generate("Bob <bob@example.org>");
  // gpg then encrypts to Bob without asking, for pgp2gpg as for the gpg command line.
  {
    std::ofstream conf(home.path() + "/gpg.conf", std::ios::app);
    conf << "default-recipient bob\n";
  }
  const auto env = home.env();
  const std::string pgp2gpg = program_path("pgp2gpg"), gpg = gpg_program();
  // Each run on one processor, the one the bench is on (gpg-agent, started above, is not):
  // where each of two processes may run elsewhere, the pairs spread twice as far.
  cpu_set_t all, single;
  sched_getaffinity(0, sizeof all, &all);
  CPU_ZERO(&single);
  CPU_SET(static_cast<std::size_t>(sched_getcpu()), &single);
  sched_setaffinity(0, sizeof single, &single);
  const std::string dir = scratch->file("adapter");
  std::filesystem::create_directories(dir);
  auto in_dir = [&](const std::string& name) { return dir + "/" + name; };
  for (const std::size_t size : {std::size_t{1024}, std::size_t{10} << 20}) {
    std::string text;
    while (text.size() < size)
      text += "A line of the letter, plain text.\r\n";
    text.resize(size);
    write_file(in_dir("plain"), text);
    run_seconds(
        {gpg, "--armor", "--yes", "--output", in_dir("cipher.asc"), "--encrypt", in_dir("plain")},
        "/dev/null", env);
    run_seconds({gpg, "--armor", "--yes", "--output", in_dir("key.asc"), "--export", "alice"},
                "/dev/null", env);
    run_seconds({gpg, "--export", "alice"}, in_dir("key.gpg"), env);
    const std::string label = size == 1024 ? "1 KiB" : "10 MiB";
    struct Form {
      const char* what;
      std::vector<std::string> ours, theirs;
      std::function<void()> before;
      // The gpg command lines pgp2gpg starts, in turn ("--then" between them); its status lines
      // go to standard error here, where pgp2gpg reads them from a descriptor of its own.
      std::vector<std::string> steps = {};
      // Where the last step's standard output goes: the file pgp2gpg would write, when gpg
      // writes it to standard output for pgp2gpg.
      std::string steps_output = "/dev/null";
    };
    // Each run finds its targets as MARSEAL leaves them: a reply just written, work files gone.
    // A target left by the run before would hold blocks on the disk (ext4 writes a file renamed
    // over another at once), which pgp2gpg must overwrite and sync; that is measured apart.
    auto fresh = [&](std::initializer_list<const char*> gone, const char* written = nullptr) {
      for (const char* name : gone)
        std::filesystem::remove(in_dir(name));
      if (written != nullptr) write_file(in_dir(written), text);
    };
    const std::vector<Form> forms = {
        {"encrypt",
         {pgp2gpg, "-ea", "+force", in_dir("msg"), "-o", in_dir("msg")},
         {gpg, "--armor", "--yes", "--output", in_dir("msg.asc"), "--encrypt", in_dir("msg")},
         // pgp2gpg puts its result in the place of the reply, and ext4 writes a file renamed
         // over another out at once; the C program's gpg writes over what the run before
         // wrote, which ext4 writes out at once as well.
         [&] { fresh({"msg"}, "msg"); },
         {gpg, "--status-fd", "2", "--auto-key-locate", "local", "--armor", "--yes", "--output",
          "-", "--encrypt", "--", in_dir("msg")},
         in_dir("msg.asc")},
        {"clear-sign",
         {pgp2gpg, "-sta", "+clearsig=on", in_dir("pgptemp.txt")},
         {gpg, "--yes", "--output", in_dir("pgptemp.asc"), "--clearsign", in_dir("pgptemp.txt")},
         [&] {
           fresh({"pgptemp.txt", "pgptemp.asc"}, "pgptemp.txt");
         },
         {gpg, "--status-fd", "2", "--yes", "--output", "-", "--clearsign", "--",
          in_dir("pgptemp.txt")},
         in_dir("pgptemp.asc")},
        {"decrypt",
         {pgp2gpg, "+force", in_dir("cipher.asc"), in_dir("out")},
         {gpg, "--yes", "--output", in_dir("out"), "--decrypt", in_dir("cipher.asc")},
         [&] {
           fresh({"out", "out.yardstick"});
         },
         {gpg, "--status-fd", "2", "--yes", "--output", "-", "--decrypt", "--",
          in_dir("cipher.asc")},
         in_dir("out.yardstick")},
        {"add key",
         {pgp2gpg, "-ka", in_dir("key.asc"), in_dir("ring.kbx")},
         {gpg, "--no-default-keyring", "--keyring", in_dir("ring.kbx"), "--import",
          in_dir("key.asc")},
         [] {},
         // pgp2gpg decodes the armour itself and gives gpg the packets.
         {gpg, "--status-fd", "2", "--no-default-keyring", "--keyring", in_dir("ring.kbx"),
          "--no-armor", "--import", in_dir("key.gpg")}},
        {"extract key",
         {pgp2gpg, "-kxa", "alice", in_dir("tmpring"), home.pubring()},
         {gpg, "--no-default-keyring", "--keyring", home.pubring(), "--armor", "--yes", "--output",
          in_dir("tmpring.asc"), "--export", "alice"},
         [] {},
         {gpg, "--status-fd", "2", "--no-default-keyring", "--keyring", home.pubring(), "--armor",
          "--yes", "--output", "-", "--export", "--", "alice"},
         in_dir("tmpring.asc")},
    };
    for (const Form& form : forms) {
      if (size != 1024 && std::string(form.what) != "encrypt" &&
          std::string(form.what) != "decrypt")
        continue;
      // One command against another, in alternating runs, each on the form's fresh files.
      auto pair = [&](const std::vector<std::string>& one, const std::vector<std::string>& other,
                      const std::string& others_output = "/dev/null") {
        return side_by_side(
            rounds,
            [&] {
              form.before();
              return run_seconds(one, "/dev/null", env);
            },
            [&] {
              form.before();
              return run_seconds(other, others_output, env);
            });
      };
      // Add key reads the armour before gpg does, and extract key makes sure of one match: their
      // goal is against the one gpg command a user would type.
      const std::string what = form.what;
      const double against_one_command = what == "add key" || what == "extract key" ? 2.0 : 0;
      print_ratio("pgp2gpg / gpg command line, " + what + ", " + label,
                  pair(form.ours, form.theirs), against_one_command);
      if (size != 1024) continue;
      // The floor of what pgp2gpg does here: the same gpg command lines, one after the other.
      std::vector<std::string> stepped{helper("steps_wrapper")};
      stepped.insert(stepped.end(), form.steps.begin(), form.steps.end());
      print_ratio("  pgp2gpg / a C program starting the same gpg steps in turn",
                  pair(form.ours, stepped, form.steps_output), 1.05);
      // The floor: a C program that does nothing but start gpg and wait for it.
      std::vector<std::string> wrapped{helper("spawn_wrapper")};
      wrapped.insert(wrapped.end(), form.theirs.begin(), form.theirs.end());
      print_ratio("  C wrapper starting the same gpg command line / gpg itself",
                  pair(wrapped, form.theirs), 0);
      if (std::string(form.what) == "decrypt") {
        // The reply PGP writes over has reached the disk: its old bytes are overwritten and
        // synced before they are let go, which gpg alone does not do.
        const auto on_disk = [&] {
          write_file(in_dir("out"), text);
          const int fd = open(in_dir("out").c_str(), O_RDONLY);
          fdatasync(fd);
          close(fd);
        };
        print_ratio("  the same over a target on the disk, its old bytes overwritten",
                    side_by_side(
                        rounds,
                        [&] {
                          on_disk();
                          return run_seconds(form.ours, "/dev/null", env);
                        },
                        [&] {
                          on_disk();
                          return run_seconds(stepped, form.steps_output, env);
                        }),
                    0);
      }
    }
  }
  {
    // -kxa in a ring of 10,000 keys against the one gpg --export a user would type.
    const std::string many = home_of_ten_thousand_keys();
    const std::map<std::string, std::string> many_env{{"GNUPGHOME", many}};
    const std::string ring = many + "/pubring.kbx";
    print_ratio("pgp2gpg / gpg command line, extract key, 10,000 keys",
                side_by_side(
                    rounds,
                    [&] {
                      return run_seconds(
                          {pgp2gpg, "-kxa", "<person5000@example.org>", in_dir("tmpring"), ring},
                          "/dev/null", many_env);
                    },
                    [&] {
                      return run_seconds({gpg, "--no-default-keyring", "--keyring", ring, "--armor",
                                          "--yes", "--output", in_dir("tmpring.asc"), "--export",
                                          "<person5000@example.org>"},
                                         "/dev/null", many_env);
                    }),
                1.6);
  }
  sched_setaffinity(0, sizeof all, &all);
  // Memory: pgp2gpg's peak stays put however large the message.
  for (const std::size_t size : {std::size_t{10} << 20, std::size_t{200} << 20}) {
    std::string text;
    while (text.size() < (1u << 20))
      text += "A line of the letter, plain text.\r\n";
    {
      std::ofstream out(in_dir("big"), std::ios::binary);
      for (std::size_t written = 0; written < size; written += text.size())
        out << text;
    }
    run_seconds(
        {gpg, "--armor", "--yes", "--output", in_dir("big.asc"), "--encrypt", in_dir("big")},
        "/dev/null", env);
    long kib = 0;
    run_seconds({pgp2gpg, "+force", in_dir("big.asc"), in_dir("big.out")}, "/dev/null", env, &kib);
    std::printf("peak resident size of pgp2gpg decrypting %zu MiB: %ld KiB\n", size >> 20, kib);
  }
}

}  // namespace

// gpg's runs vary more than the margin measured: twice the pairs.
void adapter_part(int rounds) {
  adapter_against_gpg(2 * rounds);
}
