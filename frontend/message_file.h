// What guards the message file before a command works on it, and how a failed file step is
// told. The copy kept while PGP rewrites the reply, the work files and the taking of PGP's
// result have rooms of their own (message_copy.h, work_file.h, results.h).
#pragma once

#include <initializer_list>
#include <string>

#include "frontend/session.h"
#include "platform/descriptor.h"
#include "platform/status.h"

// Tells on standard error that a file step failed: "WHAT: reason"; the words are held on the
// screen for reading.
void report_file_error(Session& session, const std::string& what, const Status& status);

// Whether a command may work on the message: it is a regular file, or not there at all (PGP or
// the editor then say so), and it is none of the command's `work_files`, which the command
// would remove. When it may not, the user is told why and nothing is done.
// With `folder_lock`, the work files are also taken for the command: the current folder is
// locked while `folder_lock` stays open, so that another MARSEAL there cannot take them.
bool may_work_on(Session& session, std::initializer_list<const char*> work_files = {},
                 files::Descriptor* folder_lock = nullptr);

// Judges the reply's header block for the session, as the mail reader handed it over. A reply
// that cannot be read yet is judged by the first command that reads it.
void judge_header(Session& session);

// Overwrites and removes what a killed run left behind: the work files in the current folder,
// unless another MARSEAL there is using them, and the copies nobody holds beside the message.
void clear_leftovers(Session& session);
