#include "adapter/request.h"

#include "platform/program_search.h"

const char* const USAGE =
    "usage: pgp2gpg -ea +force MESSAGE -o MESSAGE [USERID...]\n"
    "                                                 encrypt MESSAGE in place\n"
    "       pgp2gpg -sea +force MESSAGE -o MESSAGE [USERID...]\n"
    "                                                 sign and encrypt MESSAGE in place\n"
    "       pgp2gpg -sta +clearsig=on FILE.txt        clear-sign FILE.txt into FILE.asc\n"
    "       pgp2gpg -w MESSAGE                        wipe MESSAGE\n"
    "       pgp2gpg +force WORKFILE MESSAGE           decrypt or check WORKFILE into MESSAGE\n"
    "       pgp2gpg -ka WORKFILE RING                 add the keys in WORKFILE to RING\n"
    "       pgp2gpg -kxa [USERID [KEYFILE [RING]]]    extract the key of USERID into KEYFILE.asc\n"
    "       pgp2gpg -kv USERID [RING]                 list the keys of USERID that can encrypt;\n"
    "                                                 RING secring.pgp: the user's own keys\n";

std::string armoured_name(const std::string& file) {
  if (!programs::has_extension(file)) return file + ".asc";
  return file.substr(0, file.rfind('.')) + ".asc";
}

std::string key_file_name(const std::string& file) {
  return programs::has_extension(file) ? file : file + ".asc";
}

Request parse_request(const std::vector<std::string>& words) {
  Request request;
  const std::size_t count = words.size();
  if (count >= 5 && (words[0] == "-ea" || words[0] == "-sea") && words[1] == "+force" &&
      words[3] == "-o" && words[2] == words[4] && !words[2].empty()) {
    // PGP 2.x's own form: the user IDs of the recipients follow the file.
    for (std::size_t i = 5; i < count; ++i) {
      if (words[i].empty()) return request;
      request.recipients.push_back(words[i]);
    }
    request.action = words[0] == "-ea" ? Action::Encrypt : Action::SignEncrypt;
    request.input = request.output = words[2];
  } else if (count == 3 && words[0] == "-sta" && words[1] == "+clearsig=on" && !words[2].empty()) {
    request.action = Action::ClearSign;
    request.input = words[2];
    request.output = armoured_name(words[2]);
  } else if (count == 2 && words[0] == "-w" && !words[1].empty()) {
    request.action = Action::Wipe;
    request.input = words[1];
  } else if (count == 3 && words[0] == "+force" && !words[1].empty() && !words[2].empty()) {
    request.action = Action::Decrypt;
    request.input = words[1];
    request.output = words[2];
  } else if (count == 3 && words[0] == "-ka" && !words[1].empty() && !words[2].empty()) {
    request.action = Action::AddKeys;
    request.input = words[1];
    request.key_ring = words[2];
  } else if ((count == 2 || count == 3) && words[0] == "-kv" && !words[1].empty()) {
    request.action = Action::ViewKeys;
    request.user_id = words[1];
    if (count == 3) {
      const std::string& ring = words[2];
      const std::size_t slash = ring.rfind('/');
      request.secret_keys = ring.compare(slash == std::string::npos ? 0 : slash + 1,
                                         std::string::npos, SECRET_RING_NAME) == 0;
      if (!request.secret_keys) request.key_ring = ring;
    }
  } else if (count >= 1 && words[0] == "-kxa") {
    request.action = Action::ExtractKey;
    // -kxa [USERID [KEYFILE [RING]]]; callers that split a user ID into words put them all
    // between "-kxa" and the last two arguments.
    const std::size_t last_word = count >= 4 ? count - 3 : (count >= 2 ? 1 : 0);
    for (std::size_t i = 1; i <= last_word; ++i)
      request.user_id += (i > 1 ? " " : "") + words[i];
    if (count >= 3) request.output = key_file_name(words[count >= 4 ? count - 2 : 2]);
    if (count >= 4) request.key_ring = words[count - 1];
  }
  return request;
}
