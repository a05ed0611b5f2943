#include "frontend/reply.h"

#include <fcntl.h>

#include <cerrno>

#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "platform/file_io.h"
#include "platform/terminal.h"

std::optional<Reply> Reply::open(Session& session) {
  Reply reply;
  reply.path_ = session.message;
  // A directory, a FIFO or a device is refused by its name, never opened: opening some devices
  // does something. One that takes the name's place meanwhile is refused once open.
  const bool not_regular = files::exists_but_not_regular(session.message);
  const Status opened = not_regular
                            ? Status(EINVAL)
                            : files::open_regular(session.message, O_RDONLY, &reply.descriptor_);
  terminal::clear();
  if (!opened.ok() && opened.error() == ENOENT) {
    judge_absent(session.header);
    return reply;
  }
  if (!opened.ok() && opened.error() == EINVAL) {
    terminal::print_error(session.message + " is not a regular file; nothing was done.\n");
    hold_for_reading(session);
    return std::nullopt;
  }
  Status read = opened;
  if (read.ok()) read = read_layout(reply.descriptor_.get(), session.header, &reply.layout_);
  if (!read.ok()) {
    report_file_error(session, "PGP was not started: cannot read " + session.message, read);
    return std::nullopt;
  }
  return reply;
}
