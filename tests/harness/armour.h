// OpenPGP's ASCII armour, made by hand: for tests that need a message gpg itself would not write.
#pragma once

#include <string>

// The base64 of `bytes`, padded, on one line.
std::string base64(const std::string& bytes);

// The armour's checksum line of `binary`: "=" and the base64 of its CRC-24.
std::string checksum_line(const std::string& binary);

// "-----BEGIN PGP MESSAGE-----" armour around `binary`, with its CRC-24, as OpenPGP writes it.
std::string armoured_message(const std::string& binary);
