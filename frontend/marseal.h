// The front end's routines: the start-up question, the menu and the menu commands. Each command
// takes the command-line strings it needs, named after their position (one: the message file,
// two: the editor, three: the spell checker or "NOS", four: PGP, five: the public key ring),
// and `press`, the screen-pausing flag.
#pragma once

#include <string>
#include <vector>

// Asks whether the user wants the menu for this message; on any answer but yes hands the
// message to the editor, which takes the front end's place. Returns when the menu is wanted, or
// when handing over failed.
void choice(const std::string& two, const std::string& one);

// Redraws the menu, first pausing for a key when `press` is not 0.
void menu(int press);

// Keys E, S, 1 and K: hand the message to PGP to encrypt, sign and encrypt, clear-sign, or wipe.
void encrypt(const std::string& four, const std::string& one, int press);
void signencrypt(const std::string& four, const std::string& one, int press);
void signature(const std::string& four, const std::string& one, int press);
[[noreturn]] void killquit(const std::string& four, const std::string& one);

// Copies the message into the work file "marseal.tmp" with the quote prefixes stripped, for PGP
// to read; the message itself is not changed. Returns 0, or the errno when the work file could
// not be written.
int format(const std::string& one);
// The filter itself, from one open file to another, a chunk at a time; 0 or the errno.
int quotefilter(int in, int out);

// Keys D, A and P: decrypt a quoted message and edit the reply, add quoted keys to the key ring,
// and replace the message by a public key from the key ring.
void decrypt(const std::string& four, const std::string& two, const std::string& one, int press);
void addring(const std::string& four, const std::string& five, const std::string& one, int press);
void postring(const std::string& four, const std::string& five, const std::string& one, int press);

// Keys M, C and Q: edit, check spelling, and append the tear line and end.
void messageedit(const std::string& two, const std::string& one, int press);
void checkspell(const std::string& three, const std::string& one, int press);
[[noreturn]] void quitsave(const std::string& one);

// Runs PGP with `arguments` on the message, which PGP rewrites in place. A copy of the message
// is kept beside it meanwhile: a PGP killed by a signal may have left the message cut short, and
// then the copy goes back. Returns runwait()'s result, errno kept.
int runonmessage(const std::string& four, const std::vector<std::string>& arguments,
                 const std::string& one);

// Tells on standard error that a file step failed and what became of the message.
void fileerror(const std::string& what, int error);

// Puts PGP's output file `result`, when PGP wrote one in this run, in the place of the message;
// otherwise the message keeps its bytes. `status` is PGP's launch result: the output of a PGP
// killed by a signal is never taken, it may be cut short. No `result` remains afterwards.
void takeresult(const std::string& result, const std::string& one, int status);
