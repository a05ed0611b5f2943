// Letting go of files that held plaintext: what reached the disk is overwritten, what did not
// is dropped, and a name is removed only with nothing left to read by it.
#pragma once

#include <string>

#include "platform/descriptor.h"
#include "platform/status.h"

namespace files {

// Overwrites the data a file holds with zeros (its holes stay holes) and makes sure that no
// block of it on disk still holds the old bytes: for files that held plaintext, before they are
// let go.
Status overwrite_data(int fd);

// Lets go of the data of a file that no name links to any more, held open by `file`, so that
// none of it stays readable on the disk: what reached the disk is overwritten (overwrite_data())
// before it returns; what did not is dropped from the page cache at once, which costs no write,
// and without the caller waiting for the pages to be freed. The file is closed either way.
Status let_go(Descriptor file);

// Returns once every file let_go() dropped beside its caller is gone; a program's end waits for
// it, so that no drop is left half done.
void wait_for_dropped_files();

// Whether the file open at `fd`, named `path`, can be wiped whole: all its data overwritten
// (the file size limit allows it) and then its name removed (the folder may be written, no
// sticky bit or immutable flag stands in the way). Asked before a byte is overwritten.
Status check_wipe(int fd, const std::string& path);

// The steps of wipe_file(), for the words that tell which one failed.
enum class WipeStep { Open, Check, Overwrite, Remove };

// Wipes the file `path` for good: opened never through a link and never a device or a FIFO,
// looked at first for what could stop the overwriting or the removal (check_wipe()), its data
// overwritten on every name it has (overwrite_data()), then its name removed. A failure names its
// step in `failed`; nothing is changed unless the check passed.
Status wipe_file(const std::string& path, WipeStep* failed);

// Overwrites the file `path` (never through a link) as overwrite_data() does, then removes it.
// Done when the name is gone afterwards; a name that stays is left naming an empty file. A name
// that another user owns is left alone (EPERM).
Status wipe_and_remove(const std::string& path);

// Overwrites the data of the file open at `fd` and cuts it to nothing: for a file whose name
// cannot be removed.
Status empty_out(int fd);

}  // namespace files
