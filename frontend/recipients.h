// Who a reply is for, as its header block says: the addresses that E and S offer to encrypt to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct HeaderAddresses {
  std::vector<std::string> recipients;  // of To, Cc and Bcc, in their order, each once
  std::string sender;                   // the first address of From; "" when there is none
};

// The addresses in the header block `block` (as HeaderBlockReader finds one), taken from
// "Name <address>", bare addresses, groups and comments alike. Only an address of printable
// ASCII without blanks and with an "@" is taken: it goes to PGP and to the screen.
HeaderAddresses addresses_in(std::string_view block);

// Whether two addresses are one, as mail compares them here: in any case.
bool same_address(std::string_view a, std::string_view b);

// An address as a user ID for PGP: "<bob@example.org>" names that address and no other (PGP
// matches user IDs by their parts, "bob@example.org" would match "jimbob@example.org"), and
// never reads as an option.
std::string user_id_of(const std::string& address);
