#include "adapter/requests.h"

namespace {

bool has_status(std::string_view lines, std::string_view keyword) {
  const std::string wanted = "[GNUPG:] " + std::string(keyword);
  for (std::size_t at = 0; (at = lines.find(wanted, at)) != std::string_view::npos;
       at += wanted.size()) {
    const std::size_t end = at + wanted.size();
    if ((at == 0 || lines[at - 1] == '\n') &&
        (end == lines.size() || lines[end] == ' ' || lines[end] == '\n'))
      return true;
  }
  return false;
}

// The numbers of the IMPORT_RES line: count, no_user_id, imported, imported_rsa, unchanged, ...
std::vector<long> import_result(std::string_view lines) {
  std::vector<long> numbers;
  const std::size_t at = lines.find("[GNUPG:] IMPORT_RES ");
  if (at == std::string_view::npos) return numbers;
  std::size_t i = at + 20;
  while (i < lines.size() && lines[i] != '\n') {
    long n = 0;
    bool digits = false;
    while (i < lines.size() && lines[i] >= '0' && lines[i] <= '9')
      n = n * 10 + (lines[i++] - '0'), digits = true;
    if (digits) numbers.push_back(n);
    if (i < lines.size() && lines[i] == ' ') ++i;
    if (!digits && i < lines.size() && lines[i] != '\n') ++i;
  }
  return numbers;
}

std::string base_name(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

bool has_extension(const std::string& file) {
  const std::string base = base_name(file);
  const std::size_t dot = base.rfind('.');
  return dot != std::string::npos && dot > 0;
}

}  // namespace

const char* const USAGE =
    "usage: pgp2gpg -ea +force MESSAGE -o MESSAGE     encrypt MESSAGE in place\n"
    "       pgp2gpg -sea +force MESSAGE -o MESSAGE    sign and encrypt MESSAGE in place\n"
    "       pgp2gpg -sta +clearsig=on FILE.txt        clear-sign FILE.txt into FILE.asc\n"
    "       pgp2gpg -w MESSAGE                        wipe MESSAGE\n"
    "       pgp2gpg +force WORKFILE MESSAGE           decrypt or check WORKFILE into MESSAGE\n"
    "       pgp2gpg -ka WORKFILE RING                 add the keys in WORKFILE to RING\n"
    "       pgp2gpg -kxa [USERID [KEYFILE [RING]]]    extract the key of USERID into KEYFILE.asc\n";

std::string armouredname(const std::string& file) {
  if (!has_extension(file)) return file + ".asc";
  return file.substr(0, file.rfind('.')) + ".asc";
}

std::string keyfilename(const std::string& file) {
  return has_extension(file) ? file : file + ".asc";
}

Request parserequest(const std::vector<std::string>& a) {
  Request r;
  const std::size_t n = a.size();
  if (n == 5 && (a[0] == "-ea" || a[0] == "-sea") && a[1] == "+force" && a[3] == "-o" &&
      a[2] == a[4] && !a[2].empty()) {
    r.action = a[0] == "-ea" ? Action::Encrypt : Action::SignEncrypt;
    r.input = r.output = a[2];
  } else if (n == 3 && a[0] == "-sta" && a[1] == "+clearsig=on" && !a[2].empty()) {
    r.action = Action::ClearSign;
    r.input = a[2];
    r.output = armouredname(a[2]);
  } else if (n == 2 && a[0] == "-w" && !a[1].empty()) {
    r.action = Action::Wipe;
    r.input = a[1];
  } else if (n == 3 && a[0] == "+force" && !a[1].empty() && !a[2].empty()) {
    r.action = Action::Decrypt;
    r.input = a[1];
    r.output = a[2];
  } else if (n == 3 && a[0] == "-ka" && !a[1].empty() && !a[2].empty()) {
    r.action = Action::AddKeys;
    r.input = a[1];
    r.ring = a[2];
  } else if (n >= 1 && a[0] == "-kxa") {
    r.action = Action::ExtractKey;
    // -kxa [USERID [KEYFILE [RING]]]; callers that split a user ID into words put them all
    // between "-kxa" and the last two arguments.
    const std::size_t last_word = n >= 4 ? n - 3 : (n >= 2 ? 1 : 0);
    for (std::size_t i = 1; i <= last_word; ++i)
      r.user_id += (i > 1 ? " " : "") + a[i];
    if (n >= 3) r.output = keyfilename(a[n >= 4 ? n - 2 : 2]);
    if (n >= 4) r.ring = a[n - 1];
  }
  return r;
}

std::vector<std::string> gpgarguments(const Request& r, const std::string& output, int status_fd) {
  std::vector<std::string> g{"--status-fd", std::to_string(status_fd)};
  if (!r.ring.empty()) g.insert(g.end(), {"--no-default-keyring", "--keyring", r.ring});
  switch (r.action) {
    case Action::Encrypt:
    case Action::SignEncrypt:
      // No recipient named: gpg asks for them on the terminal. Typed e-mail addresses must not
      // set off a network look-up.
      g.insert(g.end(), {"--auto-key-locate", "local", "--armor", "--yes", "--output", output});
      if (r.action == Action::SignEncrypt) g.push_back("--sign");
      g.insert(g.end(), {"--encrypt", "--", r.input});
      break;
    case Action::ClearSign:
      g.insert(g.end(), {"--yes", "--output", output, "--clearsign", "--", r.input});
      break;
    case Action::Decrypt:
      g.insert(g.end(), {"--yes", "--output", output, "--decrypt", "--", r.input});
      break;
    case Action::AddKeys:
      g.insert(g.end(), {"--import", "--", r.input});
      break;
    case Action::ExtractKey:
      g.insert(g.end(), {"--armor", "--yes", "--output", output, "--export", "--", r.user_id});
      break;
    case Action::Wipe:
    case Action::Usage:
      break;
  }
  return g;
}

Verdict judge(Action action, std::string_view s, bool exited, int exit_code, long output_size) {
  if (!exited) return {false, EXIT_INTERRUPTED, "gpg was interrupted; nothing was changed."};
  switch (action) {
    case Action::Encrypt:
    case Action::SignEncrypt:
      if (exit_code == 0 && has_status(s, "END_ENCRYPTION") && output_size > 0)
        return {true, EXIT_OK, ""};
      if (has_status(s, "INV_RECP") || has_status(s, "NO_RECP"))
        return {false, EXIT_KEY_NOT_FOUND,
                "A recipient's key was not found; the message was not encrypted."};
      if (action == Action::SignEncrypt &&
          (has_status(s, "BAD_PASSPHRASE") || has_status(s, "MISSING_PASSPHRASE") ||
           has_status(s, "INV_SGNR")))
        return {false, EXIT_SIGNATURE_ERROR,
                "The message could not be signed; it was not changed."};
      return {false, EXIT_ENCRYPTION_ERROR, "Encryption failed; the message was not changed."};
    case Action::ClearSign:
      if (exit_code == 0 && has_status(s, "SIG_CREATED") && output_size > 0)
        return {true, EXIT_OK, ""};
      return {false, EXIT_SIGNATURE_ERROR, "The text could not be signed."};
    case Action::Decrypt:
      if (has_status(s, "DECRYPTION_FAILED") || has_status(s, "NO_SECKEY"))
        return {false, EXIT_DECRYPTION_ERROR, "Decryption failed; the message was not changed."};
      if (has_status(s, "DECRYPTION_OKAY")) {
        // Decrypted and its integrity checked by gpg; a signature inside that cannot be checked
        // is told, but the plaintext is good.
        if (has_status(s, "BADSIG") || has_status(s, "ERRSIG"))
          return {true, EXIT_SIGNATURE_CHECK_ERROR,
                  "The message's signature could not be checked."};
        return {true, EXIT_OK, ""};
      }
      if (has_status(s, "GOODSIG") && exit_code == 0) return {true, EXIT_OK, ""};
      if (has_status(s, "ERRSIG"))
        return {true, EXIT_SIGNATURE_CHECK_ERROR,
                "The signer's key is not on the key ring: the signature was not checked."};
      if (has_status(s, "BADSIG"))
        return {false, EXIT_SIGNATURE_CHECK_ERROR, "BAD signature: the text was not written."};
      if (has_status(s, "NODATA"))
        return {false, EXIT_INVALID_FILE, "No PGP message found; nothing was changed."};
      return {false, EXIT_DECRYPTION_ERROR, "Decryption failed; the message was not changed."};
    case Action::AddKeys: {
      const std::vector<long> r = import_result(s);
      const long imported = r.size() > 2 ? r[2] : 0, unchanged = r.size() > 4 ? r[4] : 0;
      if (imported + unchanged > 0) return {false, EXIT_OK, ""};
      if (has_status(s, "NODATA")) return {false, EXIT_INVALID_FILE, "No keys found to add."};
      return {false, EXIT_KEYRING_ADD_ERROR, "The keys could not be added to the key ring."};
    }
    case Action::ExtractKey:
      if (exit_code == 0 && output_size > 0) return {true, EXIT_OK, ""};
      if (exit_code == 0) return {false, EXIT_INVALID_FILE, "Key not found."};
      return {false, EXIT_EXTRACT_ERROR, "The key could not be extracted."};
    case Action::Wipe:
    case Action::Usage:
      break;
  }
  return {false, EXIT_OTHER, "gpg failed."};
}
