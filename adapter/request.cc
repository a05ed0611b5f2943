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

namespace {

constexpr std::size_t ANY_NUMBER = static_cast<std::size_t>(-1);

// The words of one command line by their places, named after PGP's own usage.
using Words = std::vector<std::string>;

// "-ea +force MESSAGE -o MESSAGE [USERID...]", and the same with "-sea": the recipients' user
// IDs follow the file, in PGP 2.x's own form.
bool take_encryption(const Words& words, Request* request) {
  constexpr std::size_t FORCE = 1, MESSAGE = 2, O = 3, MESSAGE_AGAIN = 4, FIRST_USER_ID = 5;
  if (words[FORCE] != "+force" || words[O] != "-o" || words[MESSAGE].empty() ||
      words[MESSAGE_AGAIN] != words[MESSAGE])
    return false;
  for (std::size_t i = FIRST_USER_ID; i < words.size(); ++i) {
    if (words[i].empty()) return false;
    request->recipients.push_back(words[i]);
  }
  request->input = request->output = words[MESSAGE];
  return true;
}

// "-sta +clearsig=on FILE.txt": the signed text goes to FILE.asc.
bool take_clear_signing(const Words& words, Request* request) {
  constexpr std::size_t CLEARSIG = 1, TEXT = 2;
  if (words[CLEARSIG] != "+clearsig=on" || words[TEXT].empty()) return false;
  request->input = words[TEXT];
  request->output = armoured_name(words[TEXT]);
  return true;
}

// "-w MESSAGE".
bool take_wipe(const Words& words, Request* request) {
  constexpr std::size_t MESSAGE = 1;
  if (words[MESSAGE].empty()) return false;
  request->input = words[MESSAGE];
  return true;
}

// "+force WORKFILE MESSAGE".
bool take_decryption(const Words& words, Request* request) {
  constexpr std::size_t WORKFILE = 1, MESSAGE = 2;
  if (words[WORKFILE].empty() || words[MESSAGE].empty()) return false;
  request->input = words[WORKFILE];
  request->output = words[MESSAGE];
  return true;
}

// "-ka WORKFILE RING".
bool take_key_adding(const Words& words, Request* request) {
  constexpr std::size_t WORKFILE = 1, RING = 2;
  if (words[WORKFILE].empty() || words[RING].empty()) return false;
  request->input = words[WORKFILE];
  request->key_ring = words[RING];
  return true;
}

// "-kv USERID [RING]": a RING named secring.pgp asks for the user's own keys.
bool take_key_viewing(const Words& words, Request* request) {
  constexpr std::size_t USER_ID = 1, RING = 2;
  if (words[USER_ID].empty()) return false;
  request->user_id = words[USER_ID];
  if (words.size() > RING) {
    const std::string& ring = words[RING];
    const std::size_t slash = ring.rfind('/');
    request->secret_keys = ring.compare(slash == std::string::npos ? 0 : slash + 1,
                                        std::string::npos, SECRET_RING_NAME) == 0;
    if (!request->secret_keys) request->key_ring = ring;
  }
  return true;
}

// "-kxa [USERID [KEYFILE [RING]]]": callers that split a user ID into words put them all
// between "-kxa" and the last two arguments.
bool take_key_extraction(const Words& words, Request* request) {
  const std::size_t count = words.size();
  const std::size_t last_user_id_word = count >= 4 ? count - 3 : (count >= 2 ? 1 : 0);
  for (std::size_t i = 1; i <= last_user_id_word; ++i)
    request->user_id += (i > 1 ? " " : "") + words[i];
  if (count >= 3) request->output = key_file_name(words[count >= 4 ? count - 2 : 2]);
  if (count >= 4) request->key_ring = words[count - 1];
  return true;
}

// The command lines pgp2gpg accepts, by their first word and how many words they have.
const struct Form {
  const char* first_word;
  std::size_t fewest_words, most_words;
  Action action;
  bool (*take)(const Words&, Request*);  // fills the request in; false: not this form after all
} FORMS[] = {
    {"-ea", 5, ANY_NUMBER, Action::Encrypt, take_encryption},
    {"-sea", 5, ANY_NUMBER, Action::SignEncrypt, take_encryption},
    {"-sta", 3, 3, Action::ClearSign, take_clear_signing},
    {"-w", 2, 2, Action::Wipe, take_wipe},
    {"+force", 3, 3, Action::Decrypt, take_decryption},
    {"-ka", 3, 3, Action::AddKeys, take_key_adding},
    {"-kv", 2, 3, Action::ViewKeys, take_key_viewing},
    {"-kxa", 1, ANY_NUMBER, Action::ExtractKey, take_key_extraction},
};

}  // namespace

Request parse_request(const Words& words) {
  for (const Form& form : FORMS) {
    if (words.empty() || words[0] != form.first_word || words.size() < form.fewest_words ||
        words.size() > form.most_words)
      continue;
    Request request;
    if (!form.take(words, &request)) break;
    request.action = form.action;
    return request;
  }
  return Request{};  // Action::Usage
}
