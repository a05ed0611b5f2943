// What pgp2gpg does for each request it accepts. Each returns PGP 2.x's exit status and has told
// the user on standard error what went wrong.
#pragma once

#include <string>

#include "adapter/request.h"

// Tells `message` on standard error, as "pgp2gpg: MESSAGE", and gives `exit` back.
int fail(int exit, const std::string& message);

// "-w": overwrites the data the file holds and removes it; nothing is changed unless both can
// be done.
int wipe(const std::string& file);

// "-ka": adds the public keys in the request's input to its ring; a secret key refuses the lot.
int add_keys(const Request& request);

// "-kxa": puts the one key that matches the user ID, armoured, in the request's output.
int extract_key(const Request& request);

// "-kv": lists on standard output the keys that match the user ID and can encrypt; EXIT_OK
// when there is one, EXIT_KEY_NOT_FOUND when there is none.
int view_keys(const Request& request);

// "-ea", "-sea", "-sta" and "+force": gpg's output, when it is whole and gpg's word agrees,
// takes the place of the request's output.
int transform(const Request& request);
