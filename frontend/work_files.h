// The work files, in the current directory, each alive for the length of one command.
#pragma once

// The prefix of the temporary files and folders of ours beside the reply (".marseal-XXXXXX").
inline constexpr const char* TEMPORARY_PREFIX = "marseal";

inline constexpr const char* WORK_FILE = "marseal.tmp";  // the message, quote prefixes stripped
inline constexpr const char* BODY_FILE =
    "marseal.msg";  // a reply's body, its header block left out
inline constexpr const char* SIGN_INPUT = "pgptemp.txt";   // the text to clear-sign
inline constexpr const char* SIGN_OUTPUT = "pgptemp.asc";  // PGP's clear-signed text
inline constexpr const char* KEY_OUTPUT_NAME = "tmpring";  // what PGP is told to extract to
inline constexpr const char* KEY_OUTPUT = "tmpring.asc";   // ... and the file it writes

// Every one of them: what a killed run may have left behind.
inline constexpr const char* ALL_WORK_FILES[] = {WORK_FILE, BODY_FILE, SIGN_INPUT, SIGN_OUTPUT,
                                                 KEY_OUTPUT};
