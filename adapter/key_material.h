// What the input of "-ka" holds, as far as it matters before gpg imports it: gpg would take a
// secret key into the user's own secret keys, so one must never reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class KeyMaterial {
  PublicOnly,  // nothing but public keys, signatures and the like (or no OpenPGP data at all)
  Secret,      // a secret key or subkey
  Unreadable,  // something whose contents cannot be told: compressed data, a broken block
};

// Streams: feed() it the file in chunks of any size, then ask finish(). It reads every armoured
// block wherever it stands ("-----BEGIN PGP " to "-----END PGP"), whatever its label says, and a
// file that begins with a binary packet as packets too; a compressed packet could hide anything
// and counts as Unreadable. Holds a few bytes of state, whatever the input's size.
class KeyMaterialScanner {
 public:
  void feed(std::string_view bytes);
  KeyMaterial finish();

 private:
  // Walks a stream of OpenPGP packets by their headers alone.
  class PacketWalk {
   public:
    // Takes the next byte; tells what it found so far.
    KeyMaterial take(unsigned char byte);
    // At the end of the stream: a packet cut short cannot be told.
    KeyMaterial end() const;

   private:
    enum class Part { Header, Length, Body };
    Part part_ = Part::Header;
    bool new_format_ = false;
    int length_bytes_ = 0;  // how many length bytes the header announced
    int length_read_ = 0;
    std::uint64_t length_ = 0;
    KeyMaterial found_ = KeyMaterial::PublicOnly;
  };
  enum class Place { Outside, Headers, Body, AfterChecksum };
  enum class LineKind { Unknown, Text, Checksum, Dashes };

  void take_line_byte(char c);
  void end_line();
  void take_base64(char c);
  void note(KeyMaterial material);

  // The line being read: its first bytes, which tell what it is, and what it held.
  std::string line_start_;
  bool line_has_colon_ = false;
  bool line_blank_ = true;
  LineKind line_kind_ = LineKind::Unknown;

  bool at_file_start_ = true;
  bool binary_ = false;
  PacketWalk binary_walk_;

  Place place_ = Place::Outside;
  PacketWalk block_walk_;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  bool padding_seen_ = false;

  KeyMaterial result_ = KeyMaterial::PublicOnly;
};
