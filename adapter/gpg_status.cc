#include "adapter/gpg_status.h"

#include <cstdlib>
#include <limits>
#include <optional>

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

// How many status lines of `keyword` there are.
long status_count(std::string_view lines, std::string_view keyword) {
  long count = 0;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    const std::string_view line = lines.substr(at, end == std::string_view::npos ? end : end - at);
    if (status_line(line, keyword)) ++count;
    at = end == std::string_view::npos ? lines.size() : end + 1;
  }
  return count;
}

// Whose signature a BADSIG line names: "[GNUPG:] BADSIG <key ID> <user ID>".
std::string bad_signer(std::string_view lines) {
  const std::string_view text = status_line(lines, "BADSIG").value_or("");
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return text.empty() ? "an unknown key" : std::string(text);
  return std::string(text.substr(blank + 1)) + " (key " + std::string(text.substr(0, blank)) + ")";
}

}  // namespace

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

long exported_keys(std::string_view lines) {
  return status_count(lines, "EXPORTED");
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

namespace {

Verdict judge_encryption(Action action, std::string_view lines, bool clean, long output_size) {
  if (clean && has_status(lines, "END_ENCRYPTION") && output_size > 0 &&
      (action == Action::Encrypt || has_status(lines, "SIG_CREATED")))
    return {true, EXIT_OK, ""};
  if (has_status(lines, "INV_RECP") || has_status(lines, "NO_RECP"))
    return {false, EXIT_KEY_NOT_FOUND,
            "A recipient's key was not found; the message was not encrypted."};
  // A wrong or missing pass phrase, a cancelled pinentry, no secret key: no signature.
  if (action == Action::SignEncrypt && !has_status(lines, "SIG_CREATED"))
    return {false, EXIT_SIGNATURE_ERROR, "The message could not be signed; it was not changed."};
  return {false, EXIT_ENCRYPTION_ERROR, "Encryption failed; the message was not changed."};
}

Verdict judge_clear_signature(std::string_view lines, bool clean, long output_size) {
  if (clean && has_status(lines, "SIG_CREATED") && output_size > 0) return {true, EXIT_OK, ""};
  return {false, EXIT_SIGNATURE_ERROR, "The text could not be signed."};
}

Verdict judge_decryption(std::string_view lines, bool clean) {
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
  // gpg fails when it cannot check a signature for want of the key, and says why; any other
  // failure beside that one is not taken.
  const bool only_the_key_is_missing = has_status(lines, "PLAINTEXT") &&
                                       has_status(lines, "ERRSIG") &&
                                       has_status(lines, "NO_PUBKEY") &&
                                       !has_status(lines, "FAILURE") && !has_status(lines, "ERROR");
  if (only_the_key_is_missing)
    return {true, EXIT_SIGNATURE_CHECK_ERROR,
            encrypted ? "The message's signature could not be checked: the signer's key is not "
                        "on the key ring."
                      : "The signer's key is not on the key ring: the signature was not checked."};
  return {false, EXIT_DECRYPTION_ERROR,
          "gpg did not finish the plaintext; the message was not changed."};
}

Verdict judge_key_import(std::string_view lines, bool clean) {
  const ImportCounts counts = import_counts(lines);
  const long taken = counts.imported + counts.unchanged;
  if (clean && taken > 0) return {false, EXIT_OK, ""};
  if (has_status(lines, "NODATA") && taken == 0)
    return {false, EXIT_INVALID_FILE, "No keys found to add."};
  return {false, EXIT_KEYRING_ADD_ERROR, "The keys could not be added to the key ring."};
}

Verdict judge_extraction(std::string_view lines, bool clean, long output_size) {
  const long keys = exported_keys(lines);
  if (clean && keys == 1 && output_size > 0) return {true, EXIT_OK, ""};
  if (keys > 1)
    return {false, EXIT_INVALID_FILE,
            "The user ID matches " + std::to_string(keys) + " keys; no key was extracted."};
  if (clean && keys == 0) return {false, EXIT_INVALID_FILE, "Key not found."};
  return {false, EXIT_EXTRACT_ERROR, "The key could not be extracted."};
}

}  // namespace

Verdict judge(Action action, std::string_view lines, bool exited, int exit_code, long output_size) {
  if (!exited) return {false, EXIT_INTERRUPTED, "gpg was interrupted; nothing was changed."};
  const bool clean = exit_code == 0;
  switch (action) {
    case Action::Encrypt:
    case Action::SignEncrypt:
      return judge_encryption(action, lines, clean, output_size);
    case Action::ClearSign:
      return judge_clear_signature(lines, clean, output_size);
    case Action::Decrypt:
      return judge_decryption(lines, clean);
    case Action::AddKeys:
      return judge_key_import(lines, clean);
    case Action::ExtractKey:
      return judge_extraction(lines, clean, output_size);
    case Action::ViewKeys:
    case Action::Wipe:
    case Action::Usage:
      break;
  }
  return {false, EXIT_OTHER, "gpg failed."};
}
