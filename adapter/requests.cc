#include "adapter/requests.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/process.h"
#include "platform/program_search.h"

namespace {

// What follows "[GNUPG:] KEYWORD" on the first status line of that keyword, the blank after it
// and the line end left out; nothing when there is no such line.
std::optional<std::string_view> status_line(std::string_view lines, std::string_view keyword) {
  const std::string wanted = "[GNUPG:] " + std::string(keyword);
  for (std::size_t at = 0; (at = lines.find(wanted, at)) != std::string_view::npos;
       at += wanted.size()) {
    const std::size_t end = at + wanted.size();
    if ((at > 0 && lines[at - 1] != '\n') ||
        (end < lines.size() && lines[end] != ' ' && lines[end] != '\n'))
      continue;
    const std::size_t from = end < lines.size() && lines[end] == ' ' ? end + 1 : end;
    const std::size_t line_end = lines.find('\n', from);
    return lines.substr(from, line_end == std::string_view::npos ? line_end : line_end - from);
  }
  return std::nullopt;
}

bool has_status(std::string_view lines, std::string_view keyword) {
  return status_line(lines, keyword).has_value();
}

// Whose signature a BADSIG line names: "[GNUPG:] BADSIG <key ID> <user ID>".
std::string bad_signer(std::string_view lines) {
  const std::string_view text = status_line(lines, "BADSIG").value_or("");
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return text.empty() ? "an unknown key" : std::string(text);
  return std::string(text.substr(blank + 1)) + " (key " + std::string(text.substr(0, blank)) + ")";
}

}  // namespace

const char* const USAGE =
    "usage: pgp2gpg -ea +force MESSAGE -o MESSAGE [USERID...]\n"
    "                                                 encrypt MESSAGE in place\n"
    "       pgp2gpg -sea +force MESSAGE -o MESSAGE [USERID...]\n"
    "                                                 sign and encrypt MESSAGE in place\n"
    "       pgp2gpg -sta +clearsig=on FILE.txt        clear-sign FILE.txt into FILE.asc\n"
    "       pgp2gpg -w MESSAGE                        wipe MESSAGE\n"
    "       pgp2gpg +force WORKFILE MESSAGE           decrypt or check WORKFILE into MESSAGE\n"
    "       pgp2gpg -ka WORKFILE RING                 add the keys in WORKFILE to RING\n"
    "       pgp2gpg -kxa [USERID [KEYFILE [RING]]]    extract the key of USERID into KEYFILE.asc\n"
    "       pgp2gpg -kv USERID [RING]                 list the keys of USERID that can encrypt;\n"
    "                                                 RING secring.pgp: the user's own keys\n";

std::string armoured_name(const std::string& file) {
  if (!programs::has_extension(file)) return file + ".asc";
  return file.substr(0, file.rfind('.')) + ".asc";
}

std::string key_file_name(const std::string& file) {
  return programs::has_extension(file) ? file : file + ".asc";
}

Request parse_request(const std::vector<std::string>& words) {
  Request request;
  const std::size_t count = words.size();
  if (count >= 5 && (words[0] == "-ea" || words[0] == "-sea") && words[1] == "+force" &&
      words[3] == "-o" && words[2] == words[4] && !words[2].empty()) {
    // PGP 2.x's own form: the user IDs of the recipients follow the file.
    for (std::size_t i = 5; i < count; ++i) {
      if (words[i].empty()) return request;
      request.recipients.push_back(words[i]);
    }
    request.action = words[0] == "-ea" ? Action::Encrypt : Action::SignEncrypt;
    request.input = request.output = words[2];
  } else if (count == 3 && words[0] == "-sta" && words[1] == "+clearsig=on" && !words[2].empty()) {
    request.action = Action::ClearSign;
    request.input = words[2];
    request.output = armoured_name(words[2]);
  } else if (count == 2 && words[0] == "-w" && !words[1].empty()) {
    request.action = Action::Wipe;
    request.input = words[1];
  } else if (count == 3 && words[0] == "+force" && !words[1].empty() && !words[2].empty()) {
    request.action = Action::Decrypt;
    request.input = words[1];
    request.output = words[2];
  } else if (count == 3 && words[0] == "-ka" && !words[1].empty() && !words[2].empty()) {
    request.action = Action::AddKeys;
    request.input = words[1];
    request.key_ring = words[2];
  } else if ((count == 2 || count == 3) && words[0] == "-kv" && !words[1].empty()) {
    request.action = Action::ViewKeys;
    request.user_id = words[1];
    if (count == 3) {
      const std::string& ring = words[2];
      const std::size_t slash = ring.rfind('/');
      request.secret_keys = ring.compare(slash == std::string::npos ? 0 : slash + 1,
                                         std::string::npos, SECRET_RING_NAME) == 0;
      if (!request.secret_keys) request.key_ring = ring;
    }
  } else if (count >= 1 && words[0] == "-kxa") {
    request.action = Action::ExtractKey;
    // -kxa [USERID [KEYFILE [RING]]]; callers that split a user ID into words put them all
    // between "-kxa" and the last two arguments.
    const std::size_t last_word = count >= 4 ? count - 3 : (count >= 2 ? 1 : 0);
    for (std::size_t i = 1; i <= last_word; ++i)
      request.user_id += (i > 1 ? " " : "") + words[i];
    if (count >= 3) request.output = key_file_name(words[count >= 4 ? count - 2 : 2]);
    if (count >= 4) request.key_ring = words[count - 1];
  }
  return request;
}

std::vector<std::string> gpg_arguments(const Request& request, const std::string& output,
                                       int status_fd) {
  const std::string input = process::path_argument(request.input);
  const std::string target = output == "-" ? output : process::path_argument(output);
  std::vector<std::string> arguments{"--status-fd", std::to_string(status_fd)};
  if (!request.key_ring.empty())
    arguments.insert(arguments.end(), {"--no-default-keyring", "--keyring",
                                       process::path_argument(request.key_ring)});
  switch (request.action) {
    case Action::Encrypt:
    case Action::SignEncrypt:
      // No recipient named: gpg asks for them on the terminal. Typed e-mail addresses must not
      // set off a network look-up.
      arguments.insert(arguments.end(),
                       {"--auto-key-locate", "local", "--armor", "--yes", "--output", target});
      for (const std::string& recipient : request.recipients)
        arguments.insert(arguments.end(), {"--recipient", recipient});
      if (request.action == Action::SignEncrypt) arguments.push_back("--sign");
      arguments.insert(arguments.end(), {"--encrypt", "--", input});
      break;
    case Action::ClearSign:
      arguments.insert(arguments.end(), {"--yes", "--output", target, "--clearsign", "--", input});
      break;
    case Action::Decrypt:
      arguments.insert(arguments.end(), {"--yes", "--output", target, "--decrypt", "--", input});
      break;
    case Action::AddKeys:
      arguments.push_back("--import");  // standard input: what the throwaway home exported
      break;
    case Action::ExtractKey:
      arguments.insert(arguments.end(),
                       {"--armor", "--yes", "--output", target, "--export", "--", request.user_id});
      break;
    case Action::ViewKeys:
    case Action::Wipe:
    case Action::Usage:
      break;
  }
  return arguments;
}

std::vector<std::string> list_keys_arguments(const Request& request) {
  // The listing names keys; it decides no trust. Without a trust model gpg would bring its whole
  // trust database up to date first, a tenth of a second at 10,000 keys. Expired, revoked and
  // disabled keys are flagged all the same.
  std::vector<std::string> arguments{"--batch", "--with-colons", "--fixed-list-mode",
                                     "--trust-model", "always"};
  if (!request.key_ring.empty())
    arguments.insert(arguments.end(), {"--no-default-keyring", "--keyring",
                                       process::path_argument(request.key_ring)});
  arguments.insert(arguments.end(), {request.secret_keys ? "--list-secret-keys" : "--list-keys",
                                     "--", request.user_id});
  return arguments;
}

bool ListedKey::can_encrypt() const {
  // gpg 2.2 marks a disabled key with a "D" among its capabilities, not in its validity.
  const bool unusable = validity == 'e' || validity == 'r' || validity == 'd' || validity == 'i' ||
                        usage.find('D') != std::string::npos;
  return !unusable && usage.find('E') != std::string::npos;
}

namespace {

// Field `index` (from 0) of a colon-separated line.
std::string_view field(std::string_view line, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    line.remove_prefix(colon + 1);
  }
  return line.substr(0, line.find(':'));
}

// A user ID as "--with-colons" writes it: "\x3a" for a colon and the like.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const std::string hex(text.substr(i + 2, 2));
      char* end = nullptr;
      const long value = std::strtol(hex.c_str(), &end, 16);
      if (end == hex.c_str() + 2) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::vector<ListedKey> listed_keys(std::string_view colons) {
  std::vector<ListedKey> keys;
  bool fingerprint_owed = false;  // the next fpr line is the primary key's
  while (!colons.empty()) {
    const std::size_t end = colons.find('\n');
    std::string_view line = colons.substr(0, end);
    colons.remove_prefix(end == std::string_view::npos ? colons.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view kind = field(line, 0);
    if (kind == "pub" || kind == "sec") {
      const std::string_view validity = field(line, 1);
      keys.push_back({std::string(field(line, 4)), "", "", validity.empty() ? '\0' : validity[0],
                      std::string(field(line, 11))});
      fingerprint_owed = true;
    } else if (kind == "sub" || kind == "ssb") {
      fingerprint_owed = false;
    } else if (kind == "fpr" && fingerprint_owed && !keys.empty()) {
      keys.back().fingerprint = field(line, 9);
      fingerprint_owed = false;
    } else if (kind == "uid" && !keys.empty() && keys.back().user_id.empty()) {
      keys.back().user_id = unescaped(field(line, 9));
    }
  }
  return keys;
}

std::vector<std::string> sandbox_import_arguments(const std::string& home, const std::string& input,
                                                  int status_fd) {
  return {"--homedir",
          home,
          "--no-options",
          "--batch",
          "--no-autostart",
          "--status-fd",
          std::to_string(status_fd),
          "--import-options",
          "import-export",
          "--import",
          "--",
          process::path_argument(input)};
}

ImportCounts import_counts(std::string_view lines) {
  // IMPORT_RES's fields by place: count, no_user_id, imported, (RSA), unchanged, n_uids, n_subk,
  // n_sigs, n_revoc, sec_read, sec_imported, sec_dups, ...
  constexpr std::size_t CONSIDERED = 0, IMPORTED = 2, UNCHANGED = 4, SECRET_READ = 9,
                        SECRET_DUPLICATES = 11;
  const std::vector<long> numbers = import_result(lines);
  auto field = [&](std::size_t at) { return at < numbers.size() ? numbers[at] : 0; };
  ImportCounts counts{field(CONSIDERED), field(IMPORTED), field(UNCHANGED), 0};
  for (std::size_t at = SECRET_READ; at <= SECRET_DUPLICATES; ++at)
    counts.secret_keys += field(at);
  return counts;
}

Verdict judge_sandbox_import(const std::string& input, std::string_view lines, bool exited,
                             int exit_code) {
  if (!exited) return {false, EXIT_INTERRUPTED, "gpg was interrupted; nothing was added."};
  const ImportCounts counts = import_counts(lines);
  // Without an agent gpg cannot keep a secret key, but it counts each one it reads: one is
  // enough to refuse the lot.
  if (counts.secret_keys > 0)
    return {false, EXIT_KEYRING_ADD_ERROR,
            input + " holds a secret key: only public keys are added; nothing was added."};
  // Read and passed on, not stored: import-export counts what it read alone.
  if (exit_code == 0 && counts.considered > 0) return {true, EXIT_OK, ""};
  return judge(Action::AddKeys, lines, exited, exit_code, 0);
}

std::vector<long> import_result(std::string_view lines) {
  std::vector<long> numbers;
  const std::string_view text = status_line(lines, "IMPORT_RES").value_or("");
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    long n = 0;
    for (; i < text.size() && text[i] != ' '; ++i) {
      const int digit = text[i] - '0';
      // Anything but a number that fits is no result at all.
      if (digit < 0 || digit > 9 || n > (std::numeric_limits<long>::max() - digit) / 10) return {};
      n = n * 10 + digit;
    }
    numbers.push_back(n);
  }
  return numbers;
}

Verdict judge(Action action, std::string_view lines, bool exited, int exit_code, long output_size) {
  if (!exited) return {false, EXIT_INTERRUPTED, "gpg was interrupted; nothing was changed."};
  const bool clean = exit_code == 0;
  switch (action) {
    case Action::Encrypt:
    case Action::SignEncrypt:
      if (clean && has_status(lines, "END_ENCRYPTION") && output_size > 0 &&
          (action == Action::Encrypt || has_status(lines, "SIG_CREATED")))
        return {true, EXIT_OK, ""};
      if (has_status(lines, "INV_RECP") || has_status(lines, "NO_RECP"))
        return {false, EXIT_KEY_NOT_FOUND,
                "A recipient's key was not found; the message was not encrypted."};
      // A wrong or missing pass phrase, a cancelled pinentry, no secret key: no signature.
      if (action == Action::SignEncrypt && !has_status(lines, "SIG_CREATED"))
        return {false, EXIT_SIGNATURE_ERROR,
                "The message could not be signed; it was not changed."};
      return {false, EXIT_ENCRYPTION_ERROR, "Encryption failed; the message was not changed."};
    case Action::ClearSign:
      if (clean && has_status(lines, "SIG_CREATED") && output_size > 0) return {true, EXIT_OK, ""};
      return {false, EXIT_SIGNATURE_ERROR, "The text could not be signed."};
    case Action::Decrypt: {
      // A bad signature wins over everything else said: a tampered text is never written.
      if (has_status(lines, "BADSIG"))
        return {false, EXIT_SIGNATURE_CHECK_ERROR,
                "BAD signature from " + bad_signer(lines) + ": the text was not written."};
      const bool encrypted = has_status(lines, "BEGIN_DECRYPTION") || has_status(lines, "ENC_TO");
      if (has_status(lines, "DECRYPTION_FAILED") || has_status(lines, "NO_SECKEY") ||
          has_status(lines, "BADMDC"))
        return {false, EXIT_DECRYPTION_ERROR, "Decryption failed; the message was not changed."};
      if (!has_status(lines, "PLAINTEXT") && has_status(lines, "NODATA"))
        return {false, EXIT_INVALID_FILE, "No PGP message found; nothing was changed."};
      if (encrypted && !has_status(lines, "DECRYPTION_OKAY"))
        return {false, EXIT_DECRYPTION_ERROR, "Decryption failed; the message was not changed."};
      if (clean && has_status(lines, "PLAINTEXT")) return {true, EXIT_OK, ""};
      // gpg fails when it cannot check a signature for want of the key, and says why; any
      // other failure beside that one is not taken.
      const bool only_the_key_is_missing =
          has_status(lines, "PLAINTEXT") && has_status(lines, "ERRSIG") &&
          has_status(lines, "NO_PUBKEY") && !has_status(lines, "FAILURE") &&
          !has_status(lines, "ERROR");
      if (only_the_key_is_missing)
        return {true, EXIT_SIGNATURE_CHECK_ERROR,
                encrypted ? "The message's signature could not be checked: the signer's key is "
                            "not on the key ring."
                          : "The signer's key is not on the key ring: the signature was not "
                            "checked."};
      return {false, EXIT_DECRYPTION_ERROR,
              "gpg did not finish the plaintext; the message was not changed."};
    }
    case Action::AddKeys: {
      const ImportCounts counts = import_counts(lines);
      const long taken = counts.imported + counts.unchanged;
      if (clean && taken > 0) return {false, EXIT_OK, ""};
      if (has_status(lines, "NODATA") && taken == 0)
        return {false, EXIT_INVALID_FILE, "No keys found to add."};
      return {false, EXIT_KEYRING_ADD_ERROR, "The keys could not be added to the key ring."};
    }
    case Action::ExtractKey:
      if (clean && output_size > 0) return {true, EXIT_OK, ""};
      if (clean) return {false, EXIT_INVALID_FILE, "Key not found."};
      return {false, EXIT_EXTRACT_ERROR, "The key could not be extracted."};
    case Action::ViewKeys:
    case Action::Wipe:
    case Action::Usage:
      break;
  }
  return {false, EXIT_OTHER, "gpg failed."};
}
