/*
 * Makes a private GnuPG folder and runs gpg against it. Commands reach the folder through
 * GNUPGHOME in env(), so the user's own keys are left alone. Setup steps throw when they fail,
 * while gpg() hands its result back for the test to judge.
 */
#include "tests/harness/gnupg_home.h"

#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::string gpg_program() {
  const std::string found = programs::find(
      "gpg", std::getenv("PATH"), {.dos_extensions = false, .is_file = programs::is_executable});
  return found.empty() ? "/usr/bin/gpg" : found;
}

GnupgHome::GnupgHome() {
  // Short: the agent's socket path must fit in a sockaddr_un.
  std::string pattern = "/tmp/gh-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the path is taken from pattern afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  chmod(path_.c_str(), 0700);
  // Loopback lets gpg take the passphrase from its options instead of opening a prompt, and the
  // trust model lets it encrypt to imported keys nobody has certified.
  write_file(path_ + "/gpg.conf", "trust-model always\npinentry-mode loopback\n", 0600);
}

// The agent is stopped while its folder still exists, as gpgconf finds it through that folder.
// Removal errors are dropped so that the destructor does not throw on them.
GnupgHome::~GnupgHome() {
  run_program({"/usr/bin/gpgconf", "--kill", "all"}, env());
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void GnupgHome::generate(const std::string& user_id, const std::string& passphrase) {
  const Ran ran = gpg({"--batch", "--passphrase", passphrase, "--quick-gen-key", user_id,
                       "future-default", "default", "never"});
  if (ran.exit_code() != 0) throw std::runtime_error("key generation failed: " + ran.err);
}

void GnupgHome::import_from(const GnupgHome& other, const std::string& user_id, bool secret) {
  const Ran exported =
      other.gpg({"--batch", "--armor", secret ? "--export-secret-keys" : "--export", user_id});
  // Empty output is a failure too, which catches a user_id that matches no key.
  if (exported.exit_code() != 0 || exported.out.empty())
    throw std::runtime_error("export failed: " + exported.err);
  const Ran imported = gpg({"--batch", "--import"}, exported.out);
  if (imported.exit_code() != 0) throw std::runtime_error("import failed: " + imported.err);
}

Ran GnupgHome::gpg(const std::vector<std::string>& arguments, const std::string& input) const {
  std::vector<std::string> argv{gpg_program()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv, env(), input);
}
