// The gpg command lines that carry out each request.
#pragma once

#include <string>
#include <vector>

#include "adapter/request.h"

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
