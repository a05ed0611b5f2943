// OpenPGP's ASCII armour, made by hand: for tests that need a message gpg itself would not write.
#pragma once

#include <string>

// "-----BEGIN PGP MESSAGE-----" armour around `binary`, with its CRC-24, as OpenPGP writes it.
std::string armoured_message(const std::string& binary);
