#include "adapter/gpg_arguments.h"

#include "platform/process.h"

namespace {

// A key ring named in the request is the only one gpg reads and writes; none: the user's own.
void add_key_ring(const Request& request, std::vector<std::string>& arguments) {
  if (!request.key_ring.empty())
    arguments.insert(arguments.end(), {"--no-default-keyring", "--keyring",
                                       process::path_argument(request.key_ring)});
}

}  // namespace

std::vector<std::string> gpg_arguments(const Request& request, const std::string& output,
                                       int status_fd) {
  const std::string input = process::path_argument(request.input);
  const std::string target = output == "-" ? output : process::path_argument(output);
  std::vector<std::string> arguments{"--status-fd", std::to_string(status_fd)};
  add_key_ring(request, arguments);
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
      // Standard input: key packets, read before they came here; never armour for gpg to read.
      arguments.insert(arguments.end(), {"--no-armor", "--import"});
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
  add_key_ring(request, arguments);
  arguments.insert(arguments.end(), {request.secret_keys ? "--list-secret-keys" : "--list-keys",
                                     "--", request.user_id});
  return arguments;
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
