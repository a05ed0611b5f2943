// The menu commands, one routine each. Every one works on the session's message and says what
// the key loop does next: draw the menu again, leave the screen as it stands, or end.
#pragma once

#include "frontend/session.h"

// Key E: PGP encrypts the message in place.
After encrypt(Session& session);
// Key S: PGP signs and encrypts the message in place.
After sign_and_encrypt(Session& session);
// Key 1: PGP clear-signs a copy of the message, and the signed text replaces it.
After clear_sign(Session& session);
// Key K: PGP wipes the message, and the front end ends.
After wipe_and_exit(Session& session);

// Key D: PGP decrypts the quoted message into the message file; then the editor opens it.
After decrypt_and_reply(Session& session);
// Key A: PGP adds the public keys quoted in the message to the key ring.
After add_keys(Session& session);
// Key P: the message is replaced by a public key from the key ring.
After post_key(Session& session);

// Keys M and C: the editor or the spell checker runs on the message.
After edit_message(Session& session);
After check_spelling(Session& session);
// Key Q: the tear line is appended, and the front end ends.
After save_and_exit(Session& session);
// Key 2: screen pausing on or off.
After toggle_pausing(Session& session);
