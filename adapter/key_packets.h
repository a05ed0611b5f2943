// What an OpenPGP key stream (binary, as gpg exports it) holds, read from its packet headers
// alone: whether any packet is a secret key's, and whether all are a public key's parts.
#pragma once

#include <string_view>

// Whether `packets` holds a secret key or a secret subkey, or cannot be read as whole packets;
// either way it must not go on to a key ring. Empty input holds none.
bool may_hold_a_secret_key(std::string_view packets);

enum class KeyPackets {
  PublicOnly,  // whole packets, each a public key's, subkey's, user ID's, signature or trust
  Secret,      // a secret key or a secret subkey among them
  Other,       // anything else: another kind of packet, a packet cut short, or nothing
};
KeyPackets read_key_packets(std::string_view packets);
