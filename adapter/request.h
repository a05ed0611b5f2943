// What pgp2gpg is asked to do: the PGP 2.x command lines it accepts, and PGP 2.x's exit
// statuses, in which it tells how each ended.
#pragma once

#include <string>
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

// The prefix of the temporary files and folders pgp2gpg makes (".pgp2gpg-XXXXXX").
inline constexpr const char* TEMPORARY_PREFIX = "pgp2gpg";

// The usage message.
extern const char* const USAGE;
