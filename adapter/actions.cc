#include "adapter/actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "adapter/armour.h"
#include "adapter/gpg.h"
#include "adapter/gpg_arguments.h"
#include "adapter/gpg_status.h"
#include "adapter/key_packets.h"
#include "adapter/signed_text.h"
#include "adapter/text_checks.h"
#include "common/line_ends.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/pipe_copy.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "platform/terminal.h"
#include "platform/wipe.h"

namespace {

// The longest line gpg clear-signs whole, in bytes without its line feed; it cuts longer ones.
constexpr std::size_t LONGEST_SIGNED_LINE = 19993;

// Tells `verdict`'s message, if any, and gives its exit status.
int tell(const Verdict& verdict) {
  if (!verdict.message.empty()) terminal::print_error("pgp2gpg: " + verdict.message + "\n");
  return verdict.exit;
}

// gpg's exit code, or -1 when it did not end by itself.
int exit_code(const process::Launch& launch) {
  return launch.exited() ? launch.exit_code : -1;
}

// Starts gpg for one step and waits for it, into `ended`: EXIT_OK, or the exit status of a
// start that failed, which is told.
int run_step(GpgRun& gpg, const std::vector<std::string>& arguments,
             const std::vector<process::Handover>& pass, process::Launch* ended) {
  if (Status started = gpg.start(arguments, pass); !started.ok())
    return fail(EXIT_OTHER, "cannot start gpg: " + started.reason());
  *ended = gpg.wait();
  return EXIT_OK;
}

// The longest line of the file `path`, into `longest`.
Status longest_line(const std::string& path, std::size_t* longest) {
  files::Descriptor in;
  if (Status opened = files::open_regular(path, O_RDONLY, &in); !opened.ok()) return opened;
  LongestLine lines;
  const Status read = files::for_each_chunk(in.get(), [&](std::string_view chunk) {
    lines.feed(chunk);
    return true;
  });
  *longest = lines.longest();
  return read;
}

}  // namespace

int fail(int exit, const std::string& message) {
  terminal::print_error("pgp2gpg: " + message + "\n");
  return exit;
}

int wipe(const std::string& file) {
  // A text overwritten whose name then stays would be lost and still look sent: what could stop
  // either step is found out first. Every name of the file reads zeros afterwards: that is what
  // wiping it means.
  files::WipeStep failed_step;
  const Status wiped = files::wipe_file(file, &failed_step);
  if (wiped.ok()) {
    terminal::print("File " + file + " wiped and deleted.\n");
    return EXIT_OK;
  }
  switch (failed_step) {
    case files::WipeStep::Open:
      if (wiped.error() == ENOENT)
        return fail(EXIT_FILE_NOT_FOUND, "File " + file + " does not exist.");
      [[fallthrough]];
    case files::WipeStep::Check:
      return fail(EXIT_FILE_ERROR,
                  "cannot wipe " + file + ": " + wiped.reason() + "; nothing was changed.");
    case files::WipeStep::Overwrite:
      return fail(EXIT_FILE_ERROR, "cannot overwrite all of " + file + ": " + wiped.reason() +
                                       "; its text was destroyed in part, and it was not removed.");
    case files::WipeStep::Remove:
      break;
  }
  return fail(EXIT_FILE_ERROR,
              file + " was overwritten but cannot be removed: " + wiped.reason() + ".");
}

namespace {

// The largest text whose key blocks are read here; a larger one goes to gpg's own reader.
constexpr off_t LARGEST_TEXT_READ_HERE = 1 << 20;

const std::string SECRET_KEY_REFUSED =
    " holds a secret key: only public keys are added; nothing was added.";

// Imports the key packets `public_keys` holds into the request's key ring.
int import_into_ring(const Request& request, const files::Descriptor& public_keys) {
  if (::lseek(public_keys.get(), 0, SEEK_SET) != 0)
    return fail(EXIT_OTHER, "cannot read the public keys: " + Status::from_errno().reason());
  GpgRun adding;
  process::Launch added;
  if (const int failed = run_step(adding, gpg_arguments(request, "", GpgRun::STATUS_DESCRIPTOR),
                                  {{public_keys.get(), STDIN_FILENO}}, &added))
    return failed;
  return tell(judge(Action::AddKeys, adding.status_lines(), added.exited(), exit_code(added), 0));
}

// The packets of the request's text when its key blocks are armoured just as the standard says
// and the text is small: nullopt for gpg to read it.
std::optional<std::string> plainly_armoured_packets(const Request& request) {
  files::Descriptor in;
  struct stat text;
  if (!files::open_regular(request.input, O_RDONLY, &in).ok() || ::fstat(in.get(), &text) != 0 ||
      text.st_size > LARGEST_TEXT_READ_HERE)
    return std::nullopt;
  return strict_public_key_blocks(files::contents(in.get()));
}

// gpg reads the quoted material into a throwaway home that no agent serves, where no secret key
// can be kept; only the public keys exported from there reach the key ring.
int add_keys_read_by_gpg(const Request& request) {
  files::TemporaryDirectory sandbox;
  if (Status made = sandbox.create(TEMPORARY_PREFIX); !made.ok())
    return fail(EXIT_FILE_ERROR, "cannot make a home to read the keys in: " + made.reason());
  files::Descriptor public_keys;
  if (Status made = files::create_memory_file("public-keys", &public_keys); !made.ok())
    return fail(EXIT_OTHER, "cannot keep the public keys: " + made.reason());
  {
    GpgRun reading;
    process::Launch read;
    if (const int failed = run_step(
            reading,
            sandbox_import_arguments(sandbox.path(), request.input, GpgRun::STATUS_DESCRIPTOR),
            {{public_keys.get(), STDOUT_FILENO}}, &read))
      return failed;
    const Verdict verdict =
        judge_sandbox_import(request.input, reading.status_lines(), read.exited(), exit_code(read));
    if (!verdict.install) return tell(verdict);
  }
  // gpg's word that it read no secret key is not taken alone: what goes on to the ring is read
  // packet by packet, and a secret part (or what cannot be read) stops it.
  const std::string exported = files::contents(public_keys.get());
  if (exported.empty())
    return fail(EXIT_KEYRING_ADD_ERROR, "The keys could not be added to the key ring.");
  if (may_hold_a_secret_key(exported))
    return fail(EXIT_KEYRING_ADD_ERROR, request.input + SECRET_KEY_REFUSED);
  return import_into_ring(request, public_keys);
}

}  // namespace

int add_keys(const Request& request) {
  // Key blocks armoured by the letter of the standard, as every PGP writes them, are decoded
  // here and gpg is given the packets alone, never the text: one gpg run, and no packet reaches
  // it unread. What is written otherwise gpg reads itself, in the throwaway home.
  const std::optional<std::string> packets = plainly_armoured_packets(request);
  if (!packets) return add_keys_read_by_gpg(request);
  switch (read_key_packets(*packets)) {
    case KeyPackets::Secret:
      return fail(EXIT_KEYRING_ADD_ERROR, request.input + SECRET_KEY_REFUSED);
    case KeyPackets::Other:
      return add_keys_read_by_gpg(request);
    case KeyPackets::PublicOnly:
      break;
  }
  files::Descriptor public_keys;
  if (Status made = files::create_memory_file("public-keys", &public_keys); !made.ok())
    return fail(EXIT_OTHER, "cannot keep the public keys: " + made.reason());
  if (Status kept = files::write_all(public_keys.get(), *packets); !kept.ok())
    return fail(EXIT_OTHER, "cannot keep the public keys: " + kept.reason());
  return import_into_ring(request, public_keys);
}

namespace {

// The keys that match the request's user ID, as gpg lists them, into `keys`: EXIT_OK, or the
// exit status of a listing that could not be asked for, which is told.
int list_matching_keys(const Request& request, std::vector<ListedKey>* keys) {
  files::Descriptor listing;
  if (Status made = files::create_memory_file("keys", &listing); !made.ok())
    return fail(EXIT_OTHER, "cannot list the keys: " + made.reason());
  GpgRun listing_run;
  process::Launch listed;
  if (const int failed = run_step(listing_run, list_keys_arguments(request),
                                  {{listing.get(), STDOUT_FILENO}}, &listed))
    return failed;
  *keys = listed_keys(files::contents(listing.get()));
  return EXIT_OK;
}

}  // namespace

int view_keys(const Request& request) {
  std::vector<ListedKey> keys;
  if (const int failed = list_matching_keys(request, &keys)) return failed;
  std::string list;
  for (const ListedKey& key : keys)
    if (key.can_encrypt())
      list += std::string(request.secret_keys ? "sec" : "pub") + "  " + key.key_id + "  " +
              key.user_id + "\n";
  if (list.empty()) return fail(EXIT_KEY_NOT_FOUND, "Key not found.");
  terminal::print(list);
  return EXIT_OK;
}

int extract_key(const Request& request) {
  // Writing the key over the ring it comes from would leave one key where there were many.
  if (files::same_file(request.key_ring, request.output))
    return fail(EXIT_FILE_ERROR, request.output + " is the key ring itself; nothing was done.");
  // One export of what the user ID matches: the result is put in place only when gpg says it
  // holds exactly one key, so the key posted is the one match, and no listing goes before.
  return transform(request);
}

namespace {

// Tells that `request`'s user ID matches several keys and lists them by key ID, so that the
// user can name one.
int refuse_several_keys(const Request& request, long exported) {
  std::vector<ListedKey> listed;
  // A listing that fails is told; the refusal stands all the same, counted by the export.
  (void)list_matching_keys(request, &listed);
  std::string list;
  for (const ListedKey& key : listed)
    list += "  " + key.key_id + "  " + key.user_id + "\n";
  const long count = listed.size() > 1 ? static_cast<long>(listed.size()) : exported;
  return fail(EXIT_INVALID_FILE, "\"" + request.user_id + "\" matches " + std::to_string(count) +
                                     " keys; no key was extracted. Name one of them by its key "
                                     "ID:\n" +
                                     list);
}

}  // namespace

namespace {

// A text gpg would not clear-sign whole is not given to it: the exit status, or EXIT_OK.
int refuse_unsignable(const std::string& text) {
  std::size_t longest = 0;
  if (Status read = longest_line(text, &longest); !read.ok())
    return fail(EXIT_FILE_ERROR, "cannot read " + text + ": " + read.reason());
  if (longest > LONGEST_SIGNED_LINE)
    return fail(EXIT_SIGNATURE_ERROR,
                "A line of " + text + " is too long to sign (" + std::to_string(longest) +
                    " characters; gpg signs at most " + std::to_string(LONGEST_SIGNED_LINE) +
                    "): the text was not signed.");
  return EXIT_OK;
}

// Puts the whole `result` in the place of the request's output: the exit status, or EXIT_OK.
int install(files::TemporaryFile& result, const Request& request) {
  Status old_bytes;
  // An extracted key replaces what an earlier extraction wrote: a public key, nothing to wipe.
  // Every other output may have held the plaintext.
  const bool old_may_be_secret = request.action != Action::ExtractKey;
  if (Status installed =
          result.put_in_place_of(request.output, old_may_be_secret ? &old_bytes : nullptr);
      !installed.ok())
    return fail(EXIT_FILE_ERROR, "cannot write " + request.output + ": " + installed.reason());
  if (!old_bytes.ok())
    return fail(EXIT_FILE_ERROR, request.output + " was written, but its old bytes could not " +
                                     "be overwritten: " + old_bytes.reason() + ".");
  return EXIT_OK;
}

}  // namespace

int transform(const Request& request) {
  // A result keeps the line ends of what it stands for: a CR LF reply gets CR LF armour.
  const bool crlf = (request.action == Action::Encrypt || request.action == Action::SignEncrypt ||
                     request.action == Action::ClearSign) &&
                    files::first_line_end(request.input) == files::LineEnd::CrLf;
  if (request.action == Action::ClearSign)
    if (const int refused = refuse_unsignable(request.input); refused != EXIT_OK) return refused;
  // The result is written beside the target, and only a complete one is put in its place:
  // writing straight to the target would truncate it first, and a failed run would leave it cut
  // short. It has no name until then, so that a kill leaves nothing.
  files::TemporaryFile result;
  if (Status created = result.create_beside(request.output, TEMPORARY_PREFIX); !created.ok())
    return fail(EXIT_FILE_ERROR,
                "cannot write in " + files::directory_of(request.output) + ": " + created.reason());
  // gpg hands its output to us rather than write it, so that a write that fails is known for
  // sure: gpg goes on to report success for a text it could not write whole.
  files::Descriptor pipe_in, pipe_out;
  if (Status made = files::make_pipe(&pipe_in, &pipe_out); !made.ok())
    return fail(EXIT_OTHER, "cannot take gpg's output: " + made.reason());
  GpgRun gpg;
  if (Status started = gpg.start(gpg_arguments(request, "-", GpgRun::STATUS_DESCRIPTOR),
                                 {{pipe_out.get(), STDOUT_FILENO}});
      !started.ok())
    return fail(EXIT_OTHER, "cannot start gpg: " + started.reason());
  (void)pipe_out.close();  // gpg holds the other end: its end of output is ours to see
  LineEndConverter lines(LineEndStyle::CrLf);
  files::ChunkChange to_crlf;
  if (crlf)
    to_crlf = [&lines](std::string_view chunk, std::string& room) -> std::string_view {
      room.clear();
      lines.feed(chunk, room);
      return room;
    };
  Status written = files::copy_from_pipe(pipe_in.get(), result.descriptor().get(), to_crlf);
  (void)pipe_in.close();  // a gpg still writing, after a failed read, ends rather than wait
  const process::Launch launch = gpg.wait();
  // A write the filesystem took on trust and then failed (a network filesystem, a quota) is
  // told here.
  if (written.ok()) written = result.flush();

  struct stat output;
  const long size = ::fstat(result.descriptor().get(), &output) == 0 ? output.st_size : 0;
  const Verdict verdict =
      judge(request.action, gpg.status_lines(), launch.exited(), exit_code(launch), size);
  if (verdict.install && !written.ok())
    return fail(EXIT_FILE_ERROR, "cannot write " + request.output + " whole: " + written.reason() +
                                     "; it was not changed.");
  if (verdict.install && request.action == Action::ClearSign &&
      !shows_the_text(result.descriptor().get(), request.input))
    return fail(EXIT_SIGNATURE_ERROR,
                "gpg's signed text differs from " + request.input + ": the text was not signed.");
  if (verdict.install)
    if (const int failed = install(result, request); failed != EXIT_OK) return failed;
  if (request.action == Action::ExtractKey && !verdict.install)
    if (const long keys = exported_keys(gpg.status_lines()); keys > 1)
      return refuse_several_keys(request, keys);
  return tell(verdict);
}
