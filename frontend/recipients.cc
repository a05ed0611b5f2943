#include "frontend/recipients.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_address_character(char c) {
  return c > ' ' && c < 127 && c != '<' && c != '>' && c != '(' && c != ')' && c != ',' &&
         c != ';' && c != '"' && c != '\\';
}

// Whether the characters of an address list stand inside a quoted string or a comment, where
// neither a "<" nor a separator counts.
class QuotesAndComments {
 public:
  // Takes `text[*at]`; true when it stands outside quotes and comments and is neither's mark.
  // A quoted pair ("\x") is taken whole, `*at` moved to its second character.
  bool outside(std::string_view text, std::size_t* at) {
    const char c = text[*at];
    if ((in_quote_ || comment_depth_ > 0) && c == '\\') {
      ++*at;
    } else if (in_quote_) {
      in_quote_ = c != '"';
    } else if (comment_depth_ > 0) {
      comment_depth_ += c == '(' ? 1 : c == ')' ? -1 : 0;
    } else if (c == '"') {
      in_quote_ = true;
    } else if (c == '(') {
      comment_depth_ = 1;
    } else {
      return true;
    }
    return false;
  }
  bool ended() const { return !in_quote_ && comment_depth_ == 0; }

 private:
  bool in_quote_ = false;
  int comment_depth_ = 0;
};

// One entry of an address list, its display name, quotes and comments taken out.
std::string address_of(std::string_view entry) {
  std::string bare;    // the entry outside quotes and comments
  std::string angled;  // what the last <...> held
  bool in_angle = false, had_angle = false;
  QuotesAndComments quoting;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (!quoting.outside(entry, &i)) continue;
    const char c = entry[i];
    if (c == '<') {
      in_angle = had_angle = true;
      angled.clear();
    } else if (c == '>') {
      in_angle = false;
    } else if (in_angle) {
      angled += c;
    } else {
      bare += c;
    }
  }
  std::string address = had_angle ? angled : bare;
  address.erase(0, std::min(address.size(), address.find_first_not_of(" \t")));
  address.erase(std::min(address.size(), address.find_last_not_of(" \t") + 1));
  // An obsolete route ("<@relay:bob@x>") names the address after its colon.
  if (had_angle && !address.empty() && address.front() == '@') {
    const std::size_t colon = address.find(':');
    address = colon == std::string::npos ? "" : address.substr(colon + 1);
  }
  // Quotes or comments inside an address, or a stray ">", leave pieces that were not written
  // together: no such address is guessed at.
  const bool usable = entry.find(address) != std::string_view::npos &&
                      address.find('@') != std::string::npos && address.front() != '@' &&
                      address.back() != '@' &&
                      std::all_of(address.begin(), address.end(), is_address_character);
  return usable ? address : "";
}

// The entries of an address list: split at commas, and at a group's ":" and ";", outside
// quotes, comments and angle brackets. A last entry left inside one of them is no address.
std::vector<std::string> addresses_of(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  bool in_angle = false;
  QuotesAndComments quoting;
  auto take = [&](std::size_t end) {
    std::string address = address_of(list.substr(start, end - start));
    if (!address.empty()) out.push_back(std::move(address));
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!quoting.outside(list, &i)) continue;
    const char c = list[i];
    if (c == '<') {
      in_angle = true;
    } else if (c == '>') {
      in_angle = false;
    } else if (!in_angle && (c == ',' || c == ';' || c == ':')) {
      // A group's name before its ":" is no address.
      if (c != ':') take(i);
      start = i + 1;
    }
  }
  if (quoting.ended() && !in_angle) take(list.size());
  return out;
}

}  // namespace

HeaderAddresses addresses_in(std::string_view block) {
  HeaderAddresses found;
  std::vector<std::string> seen;  // lower case
  std::vector<std::string> senders;
  std::string name, value;  // the field being read, unfolded
  auto end_field = [&] {
    // s-nail writes "To?single:" for a list to be taken as one address.
    const std::string field = lower(name.substr(0, name.find('?')));
    if (field == "from" && senders.empty()) senders = addresses_of(value);
    if (field == "to" || field == "cc" || field == "bcc") {
      for (std::string& address : addresses_of(value)) {
        const std::string key = lower(address);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        found.recipients.push_back(std::move(address));
      }
    }
    name.clear();
    value.clear();
  };
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.find_first_not_of('-') == std::string_view::npos) break;
    if (line.front() == '#') continue;
    if (line.front() == ' ' || line.front() == '\t') {
      value += ' ';
      value += line;
      continue;
    }
    end_field();
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    name = line.substr(0, colon);
    value = line.substr(colon + 1);
  }
  end_field();
  if (!senders.empty()) found.sender = senders.front();
  return found;
}

bool same_address(std::string_view a, std::string_view b) {
  return lower(a) == lower(b);
}

std::string user_id_of(const std::string& address) {
  return "<" + address + ">";
}
