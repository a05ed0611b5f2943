// What gpg said: its key listings and its status lines, judged as PGP 2.x would tell them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "adapter/request.h"

struct ListedKey {
  std::string key_id;       // the long key ID
  std::string fingerprint;  // of the primary key
  std::string user_id;      // its first user ID
  char validity = 0;        // gpg's letter for it: 'e' expired, 'r' revoked, 'f' full...
  std::string usage;        // what it can do; a capital letter for the whole key ("scESC"), "D"
                            // when disabled
  // Messages can be encrypted to it: it has a usable encryption key and is not expired,
  // revoked, disabled or invalid.
  bool can_encrypt() const;
};
// The keys in gpg's "--with-colons" listing.
std::vector<ListedKey> listed_keys(std::string_view colons);

// What to make of a gpg run: whether its output may replace the target, the exit status, and
// a line for the user when something went wrong.
struct Verdict {
  bool install;
  int exit;
  std::string message;
};
// `status_lines` is what gpg wrote to its status descriptor, `exited` whether gpg ended by
// itself (not by a signal) with `exit_code`, `output_size` the bytes of its output. gpg's exit
// status and its status lines are judged together: a success line from a gpg that failed is
// no success. The one failure whose output is taken is a signature that cannot be checked for
// want of the signer's key (status 30); a bad signature is never taken, whatever else holds.
Verdict judge(Action action, std::string_view status_lines, bool exited, int exit_code,
              long output_size);

// What the throwaway home's import says of the material in `input`: `install` when its public
// keys may go on to the key ring; never when gpg read any secret key in it.
Verdict judge_sandbox_import(const std::string& input, std::string_view status_lines, bool exited,
                             int exit_code);

// How many keys an export wrote (its EXPORTED status lines).
long exported_keys(std::string_view status_lines);

// The numbers of gpg's IMPORT_RES status line (count, no user ID, imported, imported RSA,
// unchanged, ...); empty when there is none or a number does not fit.
std::vector<long> import_result(std::string_view status_lines);

// The counts of IMPORT_RES that the verdicts look at, by name; missing ones are 0.
struct ImportCounts {
  long considered = 0;  // keys read, whether or not they were stored
  long imported = 0;
  long unchanged = 0;
  long secret_keys = 0;  // read, imported, or there already
};
ImportCounts import_counts(std::string_view status_lines);
