// Fuzzes pgp2gpg's pure pieces: the command-line parser, the verdict on gpg's status lines
// (from the fuzzer), IMPORT_RES, the verdict on the throwaway home's import, the strict armour
// reader and the key packet reader.
// Checks: no result is taken from a gpg that was killed, no plaintext with a BAD signature,
// nothing from a gpg that failed other than for a missing key; no key goes on once gpg
// has read a secret one; armour decodes to fewer bytes than it took, and only where a public
// key block begins; packets read as plainly public never hold a secret part.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/armour.h"
#include "adapter/gpg_arguments.h"
#include "adapter/gpg_status.h"
#include "adapter/key_packets.h"
#include "adapter/request.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Whether a status line (one that begins a line, as gpg writes them) holds `keyword`.
bool says(std::string_view lines, std::string_view keyword) {
  const std::string wanted = "[GNUPG:] " + std::string(keyword);
  for (std::size_t at = 0; (at = lines.find(wanted, at)) != std::string_view::npos; ++at) {
    const std::size_t end = at + wanted.size();
    if ((at == 0 || lines[at - 1] == '\n') &&
        (end == lines.size() || lines[end] == ' ' || lines[end] == '\n'))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int exit_code = data[0] % 4 == 0 ? 0 : data[0] % 4;
  const bool exited = (data[1] & 1) != 0;
  const long output_size = data[2] % 3 == 0 ? 0 : 100;
  const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);

  // The arguments: the input split at NUL bytes.
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i)
    if (i == input.size() || input[i] == '\0') {
      arguments.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  const Request request = parse_request(arguments);
  if (request.action != Action::Usage) (void)gpg_arguments(request, "-", 3);

  for (const Action action : {Action::Encrypt, Action::SignEncrypt, Action::ClearSign,
                              Action::Decrypt, Action::AddKeys, Action::ExtractKey}) {
    const Verdict verdict = judge(action, input, exited, exit_code, output_size);
    if (verdict.install) {
      check(exited);
      if (action == Action::Decrypt) check(!says(input, "BADSIG"));
      check(exit_code == 0 || (action == Action::Decrypt && says(input, "NO_PUBKEY")));
      check(verdict.exit == 0 || verdict.exit == EXIT_SIGNATURE_CHECK_ERROR);
    }
    check(!verdict.message.empty() || verdict.exit == EXIT_OK);
  }
  (void)import_result(input);
  const Verdict sandbox = judge_sandbox_import("work", input, exited, exit_code);
  // Whatever the status lines, nothing goes on to the ring once gpg has read a secret key.
  const std::vector<long> counts = import_result(input);
  if (counts.size() > 9 && counts[9] > 0) check(!sandbox.install);

  if (const auto packets = strict_public_key_blocks(input)) {
    check(packets->size() < input.size());
    check(input.find("-----BEGIN PGP PUBLIC KEY BLOCK-----") != std::string_view::npos);
  }
  const KeyPackets read = read_key_packets(input);
  if (read == KeyPackets::PublicOnly) check(!may_hold_a_secret_key(input));
  if (read == KeyPackets::Secret) check(may_hold_a_secret_key(input));
  return 0;
}
