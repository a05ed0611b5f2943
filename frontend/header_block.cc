#include "frontend/header_block.h"

#include <cstring>

namespace {

// The fields that tell a letter's header from text that merely looks like one ("Note: call
// me").
constexpr const char* LETTER_FIELDS[] = {"from",    "to",       "cc",          "bcc",
                                         "subject", "reply-to", "in-reply-to", "newsgroups"};

bool is_name_character(char c) {
  return c > ' ' && c < 127 && c != ':';
}

}  // namespace

void HeaderBlockReader::end_name() {
  if (name_length_ >= sizeof name_) return;  // longer than any of them
  for (const char* field : LETTER_FIELDS)
    if (std::strlen(field) == name_length_ && std::memcmp(field, name_, name_length_) == 0)
      known_field_ = true;
}

HeaderBlockReader::Verdict HeaderBlockReader::feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && verdict_ == Verdict::Undecided; ++i) {
    const char c = bytes[i];
    ++length_;
    switch (place_) {
      case Place::LineStart:
        if (c == '\n' || c == '\r') {
          if (first_line_) {
            decide(Verdict::NoBlock);  // an empty first line
            break;
          }
          if (c == '\r') {
            place_ = Place::AfterCr;
            break;
          }
          decide(known_field_ ? Verdict::Block : Verdict::NoBlock);
        } else if (c == ' ' || c == '\t') {
          if (first_line_) decide(Verdict::NoBlock);  // a continuation of nothing
          place_ = Place::Value;
        } else if (c == '#') {
          place_ = Place::Comment;
        } else if (c == '-') {
          place_ = Place::Dashes;
        } else if (is_name_character(c)) {
          name_length_ = 0;
          name_[name_length_++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
          place_ = Place::Name;
        } else {
          decide(Verdict::NoBlock);
        }
        break;
      case Place::AfterCr:  // a CR at the start of a line: the empty line, or no block
        decide(c == '\n' && known_field_ ? Verdict::Block : Verdict::NoBlock);
        break;
      case Place::Name:
        if (c == ':') {
          end_name();
          place_ = Place::Value;
        } else if (is_name_character(c)) {
          if (name_length_ < sizeof name_)
            name_[name_length_] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
          ++name_length_;
        } else {
          decide(Verdict::NoBlock);  // a blank or a line end before the colon
        }
        break;
      case Place::Value:
        if (c == '\n') {
          first_line_ = false;
          place_ = Place::LineStart;
        }
        break;
      case Place::Comment:  // kept, and no field: what follows is no continuation of it
        if (c == '\n') place_ = Place::LineStart;
        break;
      case Place::Dashes:  // a line of dashes so far: the end of the block, or a field's name
        if (c == '\n') {
          decide(known_field_ ? Verdict::Block : Verdict::NoBlock);
        } else if (c == '\r') {
          place_ = Place::AfterDashesCr;
        } else if (c == ':') {
          place_ = Place::Value;  // a name of dashes, which is none of the letter's fields
        } else if (is_name_character(c)) {
          if (c != '-') {
            name_length_ = sizeof name_;  // longer than any of them: never one of them
            place_ = Place::Name;
          }
        } else {
          decide(Verdict::NoBlock);
        }
        break;
      case Place::AfterDashesCr:
        decide(c == '\n' && known_field_ ? Verdict::Block : Verdict::NoBlock);
        break;
    }
  }
  return verdict_;
}

HeaderBlockReader::Verdict HeaderBlockReader::finish() {
  if (verdict_ == Verdict::Undecided) verdict_ = Verdict::NoBlock;
  return verdict_;
}
