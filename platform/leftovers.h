// What a killed run may leave behind, found without listing a folder: each named temporary file
// or folder is noted in a small per-user record before it is made, and crossed off once it is
// gone. The next run reads the record and removes what no live program holds.
#pragma once

#include <string>

#include "platform/descriptor.h"
#include "platform/status.h"

namespace leftovers {

// The record is $XDG_CACHE_HOME/FOLDER/leftovers, or ~/.cache/FOLDER/leftovers: it outlives a
// reboot, as the files it names do. Until a program says where, nothing is noted.
void keep_record_in(const std::string& folder);

// Where the record is; empty when there is none (no home to keep it in).
std::string record_path();

// Notes `path` (made absolute) before it is created. The record stays locked in `lock` until
// the caller has made the file and taken its own lock on it, so that no clean-up meanwhile
// takes the entry for one of a file that is gone. Where there is no record, nothing is noted and
// nothing is held: the file is made all the same.
void note(const std::string& path, files::Descriptor* lock);

// Crosses `path` off once it is gone, or has a name that is not ours any more.
void forget(const std::string& path);

// Removes what killed runs left, as the record names it: each entry still there that is ours
// (owned by this user, named ".PREFIX-XXXXXX" or "PREFIX-XXXXXX", a regular file with one link or
// a folder) and whose lock no live program holds; its data is overwritten first. Anything else
// an entry names is left alone, and the entry dropped. Entries of live programs stay.
void clear_abandoned();

}  // namespace leftovers
