// A throwaway GnuPG home for tests: its own keys, and its agent stopped at the end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/harness/pty_session.h"

class GnupgHome {
 public:
  GnupgHome();
  ~GnupgHome();
  GnupgHome(const GnupgHome&) = delete;
  GnupgHome& operator=(const GnupgHome&) = delete;

  // A key pair with an encryption subkey, protected by `passphrase` (none when empty).
  void generate(const std::string& user_id, const std::string& passphrase = "");
  // Imports the keys (public or secret) of another home.
  void import_from(const GnupgHome& other, const std::string& user_id, bool secret = false);
  // Runs the real gpg in this home.
  Ran gpg(const std::vector<std::string>& arguments, const std::string& input = "") const;

  const std::string& path() const { return path_; }
  std::string pubring() const { return path_ + "/pubring.kbx"; }
  std::map<std::string, std::string> env() const { return {{"GNUPGHOME", path_}}; }

 private:
  std::string path_;
};

// Where the real gpg is.
std::string gpg_program();
