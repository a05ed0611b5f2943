#include "frontend/quote_filter.h"

// The AVX2 paths, taken where the processor has AVX2, and the SSE2 ones every x86-64 processor
// has; elsewhere a byte loop finds the same marks. A build with MARSEAL_QUOTE_FILTER_SSE2_ONLY
// leaves out the AVX2 paths, one with MARSEAL_QUOTE_FILTER_PORTABLE both, so that each path can
// be tried on any x86-64 processor.
#if defined(__x86_64__) && !defined(MARSEAL_QUOTE_FILTER_SSE2_ONLY) && \
    !defined(MARSEAL_QUOTE_FILTER_PORTABLE)
#define QUOTE_FILTER_AVX2 1
#else
#define QUOTE_FILTER_AVX2 0
#endif
#if defined(__SSE2__) && !defined(MARSEAL_QUOTE_FILTER_PORTABLE)
#define QUOTE_FILTER_SSE2 1
#else
#define QUOTE_FILTER_SSE2 0
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>  // memrchr

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr char QUOTE = '>';
constexpr char END_OF_FILE = 0x1A;  // Ctrl-Z
constexpr std::string_view BLOCK_BEGIN = "-----BEGIN PGP";
constexpr std::string_view BLOCK_END = "-----END PGP";

char* write_line_end(char* out) {
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The rule for quoted lines: where the text of a piece (`length` characters from `text`, no line
// end in it) begins once everything up to its last ">" (at `quote`, or nullptr for none) and the
// one character after it are dropped. A piece that ends with its ">" and goes on in the next one
// has nothing after it to drop: it is kept whole. A ">" right before the line end leaves the
// line end: an empty line.
inline std::size_t kept_from(const char* text, std::size_t length, bool line_end,
                             const char* quote) {
  if (quote == nullptr) return 0;
  const auto at = static_cast<std::size_t>(quote - text);
  if (!line_end && at + 1 >= length) return 0;
  return at + 2 < length ? at + 2 : length;
}

// Writes one piece by the rule for quoted lines, then the line end when `line_end`.
char* write_piece(const char* text, std::size_t length, bool line_end, char* out) {
  const char* quote =
      length == 0 ? nullptr : static_cast<const char*>(::memrchr(text, QUOTE, length));
  const std::size_t from = kept_from(text, length, line_end, quote);
  std::memcpy(out, text + from, length - from);
  out += length - from;
  return line_end ? write_line_end(out) : out;
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

QuoteFilter::Mode QuoteFilter::decide(std::string_view head, bool whole) {
  if (!in_block_) {
    const std::size_t begin = head.find(BLOCK_BEGIN);
    if (begin == std::string_view::npos) return Mode::Pieces;
    in_block_ = true;
    prefix_.assign(head.substr(0, begin));
    bare_prefix_.assign(without_trailing_blanks(prefix_));
    block_ends_here_ = head.find(BLOCK_END, begin) != std::string_view::npos;
    skip_ = prefix_.size();
    return Mode::Verbatim;
  }
  block_ends_here_ = head.find(BLOCK_END) != std::string_view::npos;
  if (head.starts_with(prefix_)) {
    skip_ = prefix_.size();
    return Mode::Verbatim;
  }
  if (whole && head == bare_prefix_) return Mode::Empty;
  // A reader that quotes a line already beginning with a quote character with a bare ">" (slrn
  // does, for a checksum line "=Ma9t" among "> " lines) leaves it the prefix without its blanks.
  if (!bare_prefix_.empty() && head.starts_with(bare_prefix_)) {
    skip_ = bare_prefix_.size();
    return Mode::Verbatim;
  }
  return Mode::Pieces;
}

char* QuoteFilter::write_verbatim(const char* from, std::size_t length, char* out) {
  const std::size_t skipped = skip_ < length ? skip_ : length;
  skip_ -= skipped;
  std::memcpy(out, from + skipped, length - skipped);
  return out + (length - skipped);
}

char* QuoteFilter::write_head(std::string_view head, bool line_end, char* out) {
  switch (mode_) {
    case Mode::Verbatim:
      out = write_verbatim(head.data(), head.size(), out);
      return line_end ? write_line_end(out) : out;
    case Mode::Empty:
      return line_end ? write_line_end(out) : out;
    case Mode::Pieces:
    case Mode::Undecided:
      break;
  }
  const char* text = head.data();
  std::size_t length = head.size();
  for (; length >= PIECE; text += PIECE, length -= PIECE)
    out = write_piece(text, PIECE, false, out);
  if (line_end) return write_piece(text, length, true, out);
  // The line goes on: what is left of the head begins its next piece.
  std::memcpy(piece_, text, length);
  piece_length_ = length;
  return out;
}

char* QuoteFilter::write_rest(const char* from, const char* to, char* out) {
  if (mode_ == Mode::Verbatim)
    return write_verbatim(from, static_cast<std::size_t>(to - from), out);
  while (from < to) {
    const std::size_t left = static_cast<std::size_t>(to - from);
    const std::size_t taken = left < PIECE - piece_length_ ? left : PIECE - piece_length_;
    std::memcpy(piece_ + piece_length_, from, taken);
    piece_length_ += taken;
    from += taken;
    if (piece_length_ == PIECE) {
      out = write_piece(piece_, PIECE, false, out);
      piece_length_ = 0;
    }
  }
  return out;
}

char* QuoteFilter::end_line(bool line_end, char* out) {
  if (mode_ == Mode::Undecided) {
    mode_ = decide(head_, true);
    out = write_head(head_, line_end, out);
    head_.clear();
    // A head without its line end leaves a piece begun.
    if (!line_end && mode_ == Mode::Pieces && piece_length_ > 0)
      out = write_piece(piece_, piece_length_, false, out);
  } else if (mode_ == Mode::Pieces) {
    if (line_end || piece_length_ > 0) out = write_piece(piece_, piece_length_, line_end, out);
  } else if (line_end) {
    out = write_line_end(out);
  }
  piece_length_ = 0;
  next_line();
  return out;
}

void QuoteFilter::next_line() {
  mode_ = Mode::Undecided;
  if (block_ends_here_) in_block_ = false;
  block_ends_here_ = false;
}

const char* QuoteFilter::take_slowly(const char* at, const char* end, char*& out) {
  while (at < end) {
    if (mode_ != Mode::Undecided) {
      // A line past its head goes on in runs, each up to its line end or a stray CR: a line of
      // any length costs what its bytes cost.
      const auto left = static_cast<std::size_t>(end - at);
      const char* line_feed = static_cast<const char*>(std::memchr(at, '\n', left));
      const char* stop = line_feed != nullptr ? line_feed : end;
      if (const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(stop - at)))
        stop = static_cast<const char*>(cr);
      if (stop > at) out = write_rest(at, stop, out);
      at = stop;
      if (at == end) return at;
      if (*at++ == '\r') continue;  // a text-mode read drops every carriage return
      out = end_line(true, out);
      return at;
    }
    const char c = *at++;
    if (c == '\r') continue;  // a text-mode read drops every carriage return
    if (c == '\n') {
      out = end_line(true, out);
      return at;
    }
    head_.push_back(c);
    if (head_.size() == HEAD) {
      mode_ = decide(head_, false);
      out = write_head(head_, false, out);
      head_.clear();
    }
  }
  return at;
}

namespace {

// Where, in 64 bytes of text, the bytes stand that the rules look at: a bit for each byte. A CR
// and a "-" are "odd": either sends the line to the slower path, but the CR of a CR LF.
struct Marks {
  std::uint64_t line_feeds, quotes, odd;
};

[[gnu::always_inline]] inline Marks marks_of(const char* block) {
  Marks marks{0, 0, 0};
#if QUOTE_FILTER_SSE2
  const __m128i line_feed = _mm_set1_epi8('\n'), carriage_return = _mm_set1_epi8('\r'),
                quote = _mm_set1_epi8(QUOTE), dash = _mm_set1_epi8('-');
  const auto bits = [](__m128i found) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found)));
  };
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    marks.line_feeds |= bits(_mm_cmpeq_epi8(bytes, line_feed)) << (16 * i);
    marks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote)) << (16 * i);
    marks.odd |=
        bits(_mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, dash)))
        << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    marks.line_feeds |= block[i] == '\n' ? bit : 0;
    marks.quotes |= block[i] == QUOTE ? bit : 0;
    marks.odd |= block[i] == '\r' || block[i] == '-' ? bit : 0;
  }
#endif
  return marks;
}

#if QUOTE_FILTER_AVX2
// The same, 32 bytes at a time, where the processor can.
[[gnu::target("avx2")]] inline std::uint64_t bits_avx2(__m256i low, __m256i high) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
}

[[gnu::target("avx2")]] inline Marks marks_of_avx2(const char* block) {
  const __m256i line_feed = _mm256_set1_epi8('\n'), carriage_return = _mm256_set1_epi8('\r'),
                quote = _mm256_set1_epi8(QUOTE), dash = _mm256_set1_epi8('-');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  return {bits_avx2(_mm256_cmpeq_epi8(low, line_feed), _mm256_cmpeq_epi8(high, line_feed)),
          bits_avx2(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote)),
          bits_avx2(_mm256_or_si256(_mm256_cmpeq_epi8(low, carriage_return),
                                    _mm256_cmpeq_epi8(low, dash)),
                    _mm256_or_si256(_mm256_cmpeq_epi8(high, carriage_return),
                                    _mm256_cmpeq_epi8(high, dash)))};
}
#endif

inline int highest_bit(std::uint64_t bits) {
  return 63 - __builtin_clzll(bits);
}

// Copies `length` bytes of text to `out`, returning its end. Where the text's chunk goes on far
// enough to read past it, in fixed 16-byte moves: the lines vary too much in length for
// memcpy's choice of moves to be guessed right. The output has room to be written past.
inline char* copy_text(char* out, const char* from, std::size_t length, const char* chunk_end) {
  if (chunk_end - from >= static_cast<std::ptrdiff_t>(length + 32)) {
    // Each a single vector move: memcpy of a constant size compiles to one.
    for (std::size_t i = 0; i < length; i += 32)
      std::memcpy(out + i, from + i, 32);
    return out + length;
  }
  std::memcpy(out, from, length);
  return out + length;
}

// The ">" marks of the 64-byte blocks a long line stands in, to find each piece's last ">".
struct LineQuotes {
  static constexpr int BLOCKS = QuoteFilter::HEAD / 64 + 2;
  const char* first_block;  // the block the line begins in
  std::uint64_t marks[BLOCKS];

  // The last ">" in [from, to), or nullptr.
  const char* last_in(const char* from, const char* to) const {
    // An empty range has none; a range that is not empty puts `from` within 64 bytes of each
    // block looked at, so that no shift below reaches 64.
    if (from >= to) return nullptr;
    for (auto k = (to - 1 - first_block) / 64; k >= 0; --k) {
      const char* block = first_block + 64 * k;
      std::uint64_t bits = marks[k];
      if (to - block < 64) bits &= (std::uint64_t{1} << (to - block)) - 1;
      if (from > block) bits &= ~std::uint64_t{0} << (from - block);
      if (bits != 0) return block + highest_bit(bits);
      if (block <= from) return nullptr;
    }
    return nullptr;
  }
};

// write_piece() for a piece that stands in the chunk, which may be read past, its last ">"
// (or nullptr) already found.
inline char* write_piece_of_chunk(const char* text, std::size_t length, bool line_end,
                                  const char* quote, char* out, const char* chunk_end) {
  const std::size_t from = kept_from(text, length, line_end, quote);
  out = copy_text(out, text + from, length - from, chunk_end);
  return line_end ? write_line_end(out) : out;
}

}  // namespace

namespace {

// The marks of the 64 bytes at `block`, of which the chunk may hold fewer.
template <Marks (*marks_of)(const char*)>
[[gnu::always_inline]] inline Marks marks_in_chunk(const char* block, const char* end) {
  if (end - block >= 64) return marks_of(block);
  char padded[64] = {};  // the chunk's last bytes, padded with NULs, which mark nothing
  std::memcpy(padded, block, static_cast<std::size_t>(end - block));
  return marks_of(padded);
}

// Whether the line that goes on past `block` must be left to the slower path: it holds an odd
// byte in this block, or it is longer than the head that is looked at. `odd`: the block's odd
// marks that belong to the line. A CR in the block's last byte may be a CR LF's: the next block
// tells, and `return_before` remembers it.
[[gnu::always_inline]] inline bool leave_rest(std::uint64_t odd, const char* block,
                                              const char* line, bool* return_before) {
  *return_before = (odd >> 63) != 0 && block[63] == '\r';
  if ((odd & ~(std::uint64_t{1} << 63)) != 0 || (odd != 0 && !*return_before)) return true;
  return block + 64 - line > static_cast<std::ptrdiff_t>(QuoteFilter::HEAD);
}

// Writes the plain lines from `at` on (see QuoteFilter::write_plain_lines), finding what matters
// in them with `marks_of`.
template <Marks (*marks_of)(const char*)>
inline const char* plain_lines(const char* at, const char* end, char*& out) {
  constexpr std::size_t PIECE = QuoteFilter::PIECE;
  const char* line = at;             // where the line being read begins
  const char* last_quote = nullptr;  // its last ">" in the blocks before this one
  bool return_before = false;        // the block before ended in a CR of this line
  LineQuotes quotes_of_line;         // for a line longer than a piece
  quotes_of_line.first_block = at;
  for (const char* block = at; block < end; block += 64) {
    const Marks marks = marks_in_chunk<marks_of>(block, end);
    // A CR that ended the block before without a line feed after it is taken slowly.
    if (return_before && (marks.line_feeds & 1) == 0) return line;
    quotes_of_line.marks[(block - quotes_of_line.first_block) / 64] = marks.quotes;
    // The bits of this block that belong to the current line.
    std::uint64_t live = line > block ? ~std::uint64_t{0} << (line - block) : ~std::uint64_t{0};
    for (std::uint64_t feeds = marks.line_feeds; feeds != 0; feeds &= feeds - 1) {
      const int feed_bit = __builtin_ctzll(feeds);
      const std::uint64_t below = (std::uint64_t{1} << feed_bit) - 1;
      const std::uint64_t in_line = live & below;
      const char* line_feed = block + feed_bit;
      const bool crlf = line_feed > line && line_feed[-1] == '\r';
      // The CR of a CR LF line end is not odd; a CR anywhere else, or a "-", is.
      const std::uint64_t odd = marks.odd & in_line & (crlf ? below >> 1 : below);
      if (odd != 0) return line;
      const char* text_end = crlf ? line_feed - 1 : line_feed;
      const auto length = static_cast<std::size_t>(text_end - line);
      if (length < PIECE) {
        const std::uint64_t quotes = marks.quotes & in_line;
        const char* quote = quotes != 0 ? block + highest_bit(quotes) : last_quote;
        out = write_piece_of_chunk(line, length, true, quote, out, end);
      } else {
        // 79 characters or more are read in pieces; the line end of a line of just 79 comes
        // in a piece of its own.
        const char* piece = line;
        std::size_t left = length;
        for (; left >= PIECE; piece += PIECE, left -= PIECE)
          out = write_piece_of_chunk(piece, PIECE, false,
                                     quotes_of_line.last_in(piece, piece + PIECE), out, end);
        out = write_piece_of_chunk(piece, left, true, quotes_of_line.last_in(piece, piece + left),
                                   out, end);
      }
      line = line_feed + 1;
      live = ~((std::uint64_t{2} << feed_bit) - 1);
      // The next line's marks begin with this block's.
      quotes_of_line.first_block = block;
      quotes_of_line.marks[0] = marks.quotes;
      last_quote = nullptr;
      return_before = false;
    }
    // What this block holds of a line that goes on in the next one.
    if (const std::uint64_t quotes = marks.quotes & live) last_quote = block + highest_bit(quotes);
    if (leave_rest(marks.odd & live, block, line, &return_before)) return line;
  }
  return line;
}

// Inside a PGP block: writes the lines from `at` on that begin with the block's `prefix` and hold
// no "-" (so no END marker) and no stray CR, within the chunk and at most HEAD long, less their
// prefix; returns where the first other line begins.
template <Marks (*marks_of)(const char*)>
inline const char* block_lines(const char* at, const char* end, char*& out,
                               std::string_view prefix) {
  const char* line = at;
  bool return_before = false;
  for (const char* block = at; block < end; block += 64) {
    const Marks marks = marks_in_chunk<marks_of>(block, end);
    if (return_before && (marks.line_feeds & 1) == 0) return line;
    std::uint64_t live = line > block ? ~std::uint64_t{0} << (line - block) : ~std::uint64_t{0};
    for (std::uint64_t feeds = marks.line_feeds; feeds != 0; feeds &= feeds - 1) {
      const int feed_bit = __builtin_ctzll(feeds);
      const std::uint64_t below = (std::uint64_t{1} << feed_bit) - 1;
      const char* line_feed = block + feed_bit;
      const bool crlf = line_feed > line && line_feed[-1] == '\r';
      if ((marks.odd & live & (crlf ? below >> 1 : below)) != 0) return line;
      const char* text_end = crlf ? line_feed - 1 : line_feed;
      const auto length = static_cast<std::size_t>(text_end - line);
      if (length < prefix.size() || std::memcmp(line, prefix.data(), prefix.size()) != 0)
        return line;
      out = copy_text(out, line + prefix.size(), length - prefix.size(), end);
      out = write_line_end(out);
      line = line_feed + 1;
      live = ~((std::uint64_t{2} << feed_bit) - 1);
      return_before = false;
    }
    if (leave_rest(marks.odd & live, block, line, &return_before)) return line;
  }
  return line;
}

[[gnu::flatten]] const char* plain_lines_sse2(const char* at, const char* end, char*& out) {
  return plain_lines<marks_of>(at, end, out);
}
[[gnu::flatten]] const char* block_lines_sse2(const char* at, const char* end, char*& out,
                                              std::string_view prefix) {
  return block_lines<marks_of>(at, end, out, prefix);
}

#if QUOTE_FILTER_AVX2
// Flattened: everything it calls is compiled into it, for AVX2 too.
[[gnu::target("avx2"), gnu::flatten]] const char* plain_lines_avx2(const char* at, const char* end,
                                                                   char*& out) {
  return plain_lines<marks_of_avx2>(at, end, out);
}
[[gnu::target("avx2"), gnu::flatten]] const char* block_lines_avx2(const char* at, const char* end,
                                                                   char*& out,
                                                                   std::string_view prefix) {
  return block_lines<marks_of_avx2>(at, end, out, prefix);
}
#endif

#if QUOTE_FILTER_AVX2
// Asked once, on first use: never before the processor's features are known.
bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

const char* QuoteFilter::write_plain_lines(const char* at, const char* end, char*& out) {
#if QUOTE_FILTER_AVX2
  if (has_avx2()) return plain_lines_avx2(at, end, out);
#endif
  return plain_lines_sse2(at, end, out);
}

const char* QuoteFilter::write_block_lines(const char* at, const char* end, char*& out) {
#if QUOTE_FILTER_AVX2
  if (has_avx2()) return block_lines_avx2(at, end, out, prefix_);
#endif
  return block_lines_sse2(at, end, out, prefix_);
}

char* QuoteFilter::feed(std::string_view bytes, char* out) {
  if (ended_) return out;
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  // Only what stands before the first Ctrl-Z is read.
  if (const void* stop = std::memchr(at, END_OF_FILE, bytes.size())) {
    end = static_cast<const char*>(stop);
    ended_ = true;
  }
  while (at < end) {
    if (mode_ == Mode::Undecided && head_.empty()) {
      at = in_block_ ? write_block_lines(at, end, out) : write_plain_lines(at, end, out);
      if (at == end) break;
    }
    if (const char* next = write_whole_line(at, end, out))
      at = next;
    else
      at = take_slowly(at, end, out);  // one line, or what the chunk holds of it
  }
  return out;
}

const char* QuoteFilter::write_whole_line(const char* at, const char* end, char*& out) {
  if (mode_ != Mode::Undecided || !head_.empty()) return nullptr;  // a line begun earlier
  const auto left = static_cast<std::size_t>(end - at);
  const char* line_feed =
      static_cast<const char*>(std::memchr(at, '\n', left < HEAD + 2 ? left : HEAD + 2));
  if (line_feed == nullptr) return nullptr;  // it goes on in the next chunk, or it is long
  const char* line_end = line_feed > at && line_feed[-1] == '\r' ? line_feed - 1 : line_feed;
  const auto length = static_cast<std::size_t>(line_end - at);
  if (length > HEAD || std::memchr(at, '\r', length) != nullptr) return nullptr;
  const std::string_view line(at, length);
  mode_ = decide(line, true);
  out = write_head(line, true, out);
  next_line();
  return line_feed + 1;
}

char* QuoteFilter::finish(char* out) {
  if (mode_ == Mode::Undecided && head_.empty()) return out;
  return end_line(false, out);
}

void QuoteFilter::feed(std::string_view bytes, std::string& out) {
  const std::size_t used = out.size();
  out.resize(used + room(bytes.size()));
  out.resize(static_cast<std::size_t>(feed(bytes, out.data() + used) - out.data()));
}

void QuoteFilter::finish(std::string& out) {
  const std::size_t used = out.size();
  out.resize(used + room(0));
  out.resize(static_cast<std::size_t>(finish(out.data() + used) - out.data()));
}
