/*
 * Finds where the reply's header block ends and which line ends it uses, and stops reading once
 * both are settled. The overload for a path opens the file and passes its descriptor to the other,
 * which does the work. Both share the caller's ReaderHeader: the first successful read fixes
 * whether the session has a block, and later reads compare the reply with the block remembered
 * there.
 */
#include "frontend/reply_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "frontend/header_block.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"

Status read_layout(const std::string& message, ReaderHeader& header, ReplyLayout* layout) {
  files::Descriptor in;
  if (Status opened = files::open_regular(message, O_RDONLY, &in); !opened.ok()) {
    *layout = {};
    if (opened.error() != ENOENT) return opened;
    judge_absent(header);
    return {};
  }
  return read_layout(in.get(), header, layout);
}

void judge_absent(ReaderHeader& header) {
  header.judged = true;  // a reply that was not there began without a block
}

Status read_layout(int in, ReaderHeader& header, ReplyLayout* layout) {
  *layout = {};
  if (::lseek(in, 0, SEEK_SET) != 0) return Status::from_errno();
  // Whether this read may find a block other than the remembered one.
  const bool judging = !header.judged || header.began_with_block;
  HeaderBlockReader reader;
  using Verdict = HeaderBlockReader::Verdict;
  Verdict verdict = judging ? Verdict::Undecided : Verdict::NoBlock;
  std::string start;  // the reply's first bytes, for as long as they may be a block
  bool line_end_seen = false;
  char previous = 0;
  const Status read = files::for_each_chunk(in, [&](std::string_view bytes) {
    const bool undecided = verdict == Verdict::Undecided;
    if (undecided || start.size() < header.block.size()) start += bytes;
    if (undecided) verdict = reader.feed(bytes);
    if (const std::size_t at = bytes.find('\n'); !line_end_seen && at != std::string_view::npos) {
      line_end_seen = true;
      // A CR LF pair can fall across two chunks: with CR ending one and LF opening the next, at is
      // 0 and previous supplies the CR.
      const char before = at == 0 ? previous : bytes[at - 1];
      if (before != '\r') layout->line_ends = LineEndStyle::Lf;
    }
    previous = bytes.back();
    return verdict == Verdict::Undecided || start.size() < header.block.size() || !line_end_seen;
  });
  // A failed read leaves before header is touched, so the next one still counts as the first.
  if (!read.ok()) return read;
  if (verdict == Verdict::Undecided) verdict = reader.finish();

  const bool first = !header.judged;
  header.judged = true;
  if (first) header.began_with_block = verdict == Verdict::Block;
  if (!header.began_with_block) return {};
  // Matching bytes win over the reader's verdict: with a remembered block of 120 bytes,
  // header_length stays 120 even if text put below it now reads as more header lines.
  if (!first && start.size() >= header.block.size() &&
      std::string_view(start).substr(0, header.block.size()) == header.block) {
    layout->header_length = header.block.size();
  } else if (verdict == Verdict::Block) {
    header.block = start.substr(0, reader.length());
    layout->header_length = header.block.size();
  }
  return {};
}
