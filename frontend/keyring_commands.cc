// Keys D, A and P: PGP material quoted in the reply, and the user's key ring. A reply that begins
// with the mail reader's header block keeps it: D and P replace only the body below it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "frontend/commands.h"
#include "frontend/launch.h"
#include "frontend/message_copy.h"
#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "frontend/reply.h"
#include "frontend/results.h"
#include "frontend/strip_quotes.h"
#include "frontend/work_file.h"
#include "frontend/work_files.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/terminal.h"
#include "platform/wipe.h"

namespace {

// Fills the work file with the reply's body, quote prefixes stripped. A work file that could not
// be written whole is not handed to PGP: it would read part of the reply, or an old one. With
// `copy`, a reply without a header block, which PGP is to rewrite whole, is copied in the same
// pass.
bool prepare_work_file(Session& session, const Reply& reply, WorkFile& work,
                       std::optional<MessageCopy>* copy = nullptr) {
  files::Descriptor out;
  const std::size_t header_length = reply.layout().header_length;
  CopyFailure failure{CopyFailure::Step::WriteWorkFile, work.create(&out)};
  // PGP would say the reply is not there; it is told here, as PGP is not started.
  if (failure.status.ok() && reply.descriptor() < 0)
    failure = {CopyFailure::Step::ReadMessage, Status(ENOENT)};
  if (failure.status.ok() && copy != nullptr && header_length == 0) copy->emplace(session, reply);
  Status copied;
  if (failure.status.ok())
    failure = strip_quotes(reply.descriptor(), header_length, out.get(),
                           copy != nullptr && copy->has_value() ? (*copy)->fill() : -1, &copied);
  if (failure.status.ok() && copy != nullptr && copy->has_value()) (*copy)->filled(copied);
  if (failure.status.ok()) failure = {CopyFailure::Step::WriteWorkFile, out.close()};
  if (!failure.status.ok()) report_copy_failure(session, work.name(), failure);
  return failure.status.ok();
}

// What tells that a file was written: which file the name leads to, its size and its time.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified = {};
  bool operator==(const FileState& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};
FileState state_of(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {};
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// PGP decrypts the work file into the reply: over all of it (`copy` then keeps it meanwhile), or
// below its header block. The plaintext takes the reply's line ends.
void decrypt_into_reply(Session& session, const Reply& reply, std::optional<MessageCopy>& copy) {
  const ReplyLayout& layout = reply.layout();
  if (layout.header_length == 0) {
    if (!copy.has_value()) return;
    const FileState before = state_of(session.message);
    const auto launch = run_on_message(
        session, {"+force", WORK_FILE, process::path_argument(session.message)}, *copy);
    if (!launch) return;
    report(session, *launch, PGP_ROLE, session.pgp);
    if (launch->killed() || state_of(session.message) == before) return;  // no plaintext
    bool other_line_ends = false;
    if (Status looked = has_other_line_ends(session.message, layout.line_ends, &other_line_ends);
        !looked.ok())
      report_file_error(session, "Cannot read " + session.message, looked);
    else if (other_line_ends)
      convert_line_ends(session, session.message, layout.line_ends);
    return;
  }
  WorkFile body(session, BODY_FILE);  // PGP's plaintext, until it follows the header block
  if (Status cleared = files::wipe_and_remove(BODY_FILE); !cleared.ok()) {
    report_file_error(session, std::string("PGP was not started: cannot use ") + BODY_FILE,
                      cleared);
    return;
  }
  const process::Launch launch = run_program(session.pgp, {"+force", WORK_FILE, BODY_FILE});
  report(session, launch, PGP_ROLE, session.pgp);
  if (launch.killed()) return;  // its plaintext may be cut short
  bool there = false;
  struct stat status;
  if (Status looked = files::look_at(BODY_FILE, &there, &status); !looked.ok())
    report_file_error(session, session.message + " kept as it was; cannot look at " + BODY_FILE,
                      looked);
  else if (there && S_ISREG(status.st_mode))
    install_result(session, reply, BODY_FILE, layout.line_ends);
}

}  // namespace

After decrypt_and_reply(Session& session) {
  files::Descriptor lock;
  if (!may_work_on(session, {WORK_FILE, BODY_FILE}, &lock)) {
    return After::Menu;
  }
  if (const std::optional<Reply> reply = Reply::open(session)) {
    WorkFile work(session, WORK_FILE);
    std::optional<MessageCopy> copy;
    if (prepare_work_file(session, *reply, work, &copy)) decrypt_into_reply(session, *reply, copy);
  }
  pause_if_wanted(session);
  report(session, run_program(session.editor, {process::path_argument(session.message)}),
         EDITOR_ROLE, session.editor);
  return After::Menu;
}

After add_keys(Session& session) {
  files::Descriptor lock;
  if (!may_work_on(session, {WORK_FILE}, &lock)) return After::Menu;
  if (const std::optional<Reply> reply = Reply::open(session)) {
    WorkFile work(session, WORK_FILE);
    if (prepare_work_file(session, *reply, work))
      report(session,
             run_program(session.pgp, {"-ka", WORK_FILE, process::path_argument(session.key_ring)}),
             PGP_ROLE, session.pgp);
  }
  return After::Menu;
}

After post_key(Session& session) {
  files::Descriptor lock;
  if (!may_work_on(session, {KEY_OUTPUT}, &lock)) {
    return After::Menu;
  }
  const std::optional<Reply> reply = Reply::open(session);
  if (!reply) return After::Menu;
  // The end of input before a line counts as an empty user ID.
  const std::string user_id =
      terminal::read_line("Please enter your USER ID\nUSER ID:>").value_or("");
  terminal::print("Post Public Key?\n[A] to Abort any other key to Post Public Key");
  const int key = terminal::read_key();
  if (key != 'A' && key != 'a') {
    terminal::clear();
    // Only a key file written in this run may become the message.
    WorkFile output(session, KEY_OUTPUT);
    if (Status cleared = files::remove_name(KEY_OUTPUT); !cleared.ok()) {
      report_file_error(session, std::string("Cannot post a key: ") + KEY_OUTPUT, cleared);
    } else if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) {
      // PGP could write its key nowhere: it would only say that it cannot.
      report_copy_failure(session, KEY_OUTPUT,
                          {CopyFailure::Step::WriteWorkFile, Status::from_errno()});
    } else {
      // The user ID goes as one argument, blanks and all; empty, it ends the list.
      const process::Launch launch =
          run_program(session.pgp,
                      {"-kxa", user_id, KEY_OUTPUT_NAME, process::path_argument(session.key_ring)});
      report(session, launch, PGP_ROLE, session.pgp);
      take_result(session, KEY_OUTPUT, *reply, launch, "PGP wrote no public key");
    }
  }
  return After::Menu;
}
