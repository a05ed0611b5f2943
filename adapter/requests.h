// What pgp2gpg is asked to do: the PGP 2.x command lines it accepts, and how each outcome of
// GnuPG is told back in PGP 2.x's exit statuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// PGP 2.x's exit statuses.
enum Exit : int {
  EXIT_OK = 0,
  EXIT_INVALID_FILE = 1,  // also: key not found when extracting
  EXIT_FILE_NOT_FOUND = 2,
  EXIT_FILE_ERROR = 3,
  EXIT_BAD_ARGUMENTS = 5,
  EXIT_INTERRUPTED = 6,
  EXIT_KEY_NOT_FOUND = 11,
  EXIT_KEYRING_ADD_ERROR = 12,
  EXIT_EXTRACT_ERROR = 13,
  EXIT_SIGNATURE_ERROR = 20,
  EXIT_ENCRYPTION_ERROR = 21,
  EXIT_SIGNATURE_CHECK_ERROR = 30,
  EXIT_DECRYPTION_ERROR = 32,
  EXIT_OTHER = 127,
};

enum class Action {
  Encrypt,
  SignEncrypt,
  ClearSign,
  Wipe,
  Decrypt,
  AddKeys,
  ExtractKey,
  ViewKeys,
  Usage
};

struct Request {
  Action action = Action::Usage;
  std::string input;     // the file read (the message, the work file, the text to sign)
  std::string output;    // the file written: the message, FILE.asc, KEYFILE.asc ("" = ask)
  std::string key_ring;  // the key ring file ("" = the user's default key ring)
  std::string user_id;   // for ExtractKey ("" = ask) and ViewKeys
  std::vector<std::string> recipients;  // for Encrypt, SignEncrypt (none: gpg asks for them)
  bool secret_keys = false;             // ViewKeys on PGP's secret ring: the user's own keys
};

// The name PGP 2.x gives the secret key ring; "-kv USERID secring.pgp" asks for the user's own
// keys, which GnuPG keeps in its home whatever a ring file is called.
inline constexpr const char* SECRET_RING_NAME = "secring.pgp";

// Reads the arguments after the program name.
Request parse_request(const std::vector<std::string>& arguments);

// PGP names an armoured output by replacing the file's extension: "pgptemp.txt" -> "pgptemp.asc".
std::string armoured_name(const std::string& file);
// A key file name without an extension gets ".asc": "tmpring" -> "tmpring.asc".
std::string key_file_name(const std::string& file);

// The gpg arguments (after the program name) that carry out `request`, writing to `output` ("-":
// its standard output), its status lines to descriptor `status_fd`. A relative path that
// begins with "-" or "+" goes as "./PATH".
std::vector<std::string> gpg_arguments(const Request& request, const std::string& output,
                                       int status_fd);

// "-ka" lets gpg itself read the quoted material first, in a throwaway home `home` that no agent
// serves, so that a secret key can be kept nowhere: it writes the public parts of what it would
// import to standard output without storing them ("import-export"), and those are then imported
// from standard input into the key ring, as gpg_arguments() says.
std::vector<std::string> sandbox_import_arguments(const std::string& home, const std::string& input,
                                                  int status_fd);

// "-kxa" posts exactly one key: the keys that match the user ID are listed first
// ("--with-colons"), and only one that is alone in matching is exported, by its fingerprint.
// "-kv" lists them too: the public keys, or with `secret_keys` the user's own.
std::vector<std::string> list_keys_arguments(const Request& request);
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

// The usage message.
extern const char* const USAGE;
