#include "frontend/results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "frontend/work_files.h"
#include "platform/file_io.h"
#include "platform/replace.h"
#include "platform/terminal.h"

Status has_other_line_ends(const std::string& path, LineEndStyle style, bool* found) {
  files::Descriptor in;
  if (Status opened = files::open_regular(path, O_RDONLY, &in); !opened.ok()) return opened;
  LineEndCheck check(style);
  const Status read = files::for_each_chunk(in.get(), [&](std::string_view chunk) {
    check.feed(chunk);
    return !check.other_found();
  });
  *found = check.other_found();
  return read;
}

namespace {

// Copies what `from` holds, from where it stands, into `to` with its line ends made `style`.
Status copy_converted(int from, int to, LineEndStyle style) {
  LineEndConverter converter(style);
  std::string converted;
  Status written;
  const Status read = files::for_each_chunk(from, [&](std::string_view chunk) {
    converted.clear();
    converter.feed(chunk, converted);
    written = files::write_all(to, converted);
    return written.ok();
  });
  if (!read.ok()) return read;
  if (!written.ok()) return written;
  converted.clear();
  converter.finish(converted);
  return files::write_all(to, converted);
}

}  // namespace

namespace {

// Puts the first `header_length` bytes of the message open at `original`, then the file `body`
// (its line ends made `line_ends` when given), in the place of `message`, in one step; `body`
// stays. How the old message's bytes were overwritten is told in `old_bytes`.
Status replace_body(const std::string& message, int original, std::size_t header_length,
                    const std::string& body, std::optional<LineEndStyle> line_ends,
                    Status* old_bytes) {
  files::Descriptor result;
  if (header_length > 0 && ::lseek(original, 0, SEEK_SET) != 0) return Status::from_errno();
  if (Status opened = files::open_regular(body, O_RDONLY, &result); !opened.ok()) return opened;
  files::TemporaryFile joined;
  Status status = joined.create_beside(message, TEMPORARY_PREFIX);
  if (status.ok() && header_length > 0)
    status = files::copy_part(original, joined.descriptor().get(), header_length);
  if (status.ok())
    status = line_ends ? copy_converted(result.get(), joined.descriptor().get(), *line_ends)
                       : files::copy_all(result.get(), joined.descriptor().get());
  if (status.ok()) status = joined.flush();
  if (status.ok()) status = joined.put_in_place_of(message, old_bytes);
  return status;
}

// install_result() with the message's header block read from `original`.
void install_from(Session& session, const std::string& message, int original,
                  std::size_t header_length, const std::string& result,
                  std::optional<LineEndStyle> line_ends) {
  Status old_bytes;
  const Status replaced =
      header_length == 0 && !line_ends
          ? files::replace_with(result, message, TEMPORARY_PREFIX, &old_bytes)
          : replace_body(message, original, header_length, result, line_ends, &old_bytes);
  if (!replaced.ok())
    report_file_error(session, message + " kept as it was; cannot put " + result + " in its place",
                      replaced);
  else if (!old_bytes.ok())
    report_file_error(session, message + " was replaced, but its old text could not be overwritten",
                      old_bytes);
}

}  // namespace

void install_result(Session& session, const Reply& reply, const std::string& result,
                    std::optional<LineEndStyle> line_ends) {
  install_from(session, reply.path(), reply.descriptor(), reply.layout().header_length, result,
               line_ends);
}

void convert_line_ends(Session& session, const std::string& message, LineEndStyle style) {
  install_from(session, message, -1, 0, message, style);
}

void take_result(Session& session, const std::string& result, const Reply& reply,
                 const process::Launch& launch, const char* missing) {
  // PGP's output may be cut short: the message stays as it is.
  if (launch.killed()) return;
  struct stat status;
  bool there = false;
  if (Status looked = files::look_at(result, &there, &status); !looked.ok()) {
    report_file_error(session, reply.path() + " kept as it was; cannot look at " + result, looked);
    return;
  }
  if (!there) {
    // PGP wrote nothing (wrong pass phrase, aborted, failed: it has said why), or it says it
    // succeeded and still left nothing, which it has not said.
    if (launch.succeeded()) {
      terminal::print_error(std::string(missing) + "; the reply was not changed.\n");
      hold_for_reading(session);
    }
    return;
  }
  // A link or a directory of that name was not PGP's doing and is not followed.
  if (S_ISREG(status.st_mode)) install_result(session, reply, result);
}
