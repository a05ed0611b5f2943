#include "frontend/quote_filter.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>  // memrchr

#include <cstring>

namespace {

constexpr char QUOTE = '>';
constexpr char END_OF_FILE = 0x1A;  // Ctrl-Z

// The bytes that end a run of plain text. Looked up rather than compared one by one: this is the
// loop every byte of the message goes through.
constexpr std::array<bool, 256> SPECIAL = [] {
  std::array<bool, 256> special{};
  special['\n'] = special['\r'] = special[static_cast<unsigned char>(END_OF_FILE)] = true;
  return special;
}();

// The first special byte in [at, stop), or stop; `quote` gets the last ">" before it, or
// nullptr. Sixteen bytes at a time where the processor can: a byte at a time, this loop was most
// of the filter's time.
[[gnu::always_inline]] inline const char* scan(const char* at, const char* stop,
                                               const char*& quote) {
  quote = nullptr;
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i end_of_file = _mm_set1_epi8(END_OF_FILE);
  const __m128i quote_mark = _mm_set1_epi8(QUOTE);
  while (stop - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed), _mm_cmpeq_epi8(bytes, carriage_return)),
        _mm_cmpeq_epi8(bytes, end_of_file));
    const auto special = static_cast<unsigned>(_mm_movemask_epi8(found));
    auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote_mark)));
    if (special != 0) quotes &= (special & -special) - 1;  // only those before the special byte
    if (quotes != 0) quote = at + 31 - __builtin_clz(quotes);
    if (special != 0) return at + __builtin_ctz(special);
    at += 16;
  }
#endif
  for (; at < stop && !SPECIAL[static_cast<unsigned char>(*at)]; ++at)
    if (*at == QUOTE) quote = at;
  return at;
}

// Copies `length` (at most 79) bytes. Where 80 bytes may be read at `from`, it copies all of
// them in five fixed moves and lets the next piece overwrite the rest: the lengths of lines vary
// too much for memcpy's own choice of moves to be guessed right.
inline void copy_piece(char* to, const char* from, std::size_t length, const char* readable_end) {
#if defined(__SSE2__)
  if (readable_end - from >= 80) {
    for (int i = 0; i < 80; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    return;
  }
#else
  (void)readable_end;
#endif
  std::memcpy(to, from, length);
}

// Writes one piece: `text` and, when `line_end`, the line end that closes it (not in `text`);
// `quote` is its last ">" or nullptr; bytes up to `readable_end` may be read. Kept is what
// follows the last ">" and the one character after it; a piece that ends with the ">" has
// nothing after it to drop and is kept whole.
char* emit(const char* text, std::size_t length, bool line_end, const char* quote,
           const char* readable_end, char* out) {
  std::size_t from = 0;
  if (quote != nullptr) {
    const auto at = static_cast<std::size_t>(quote - text);
    const bool ends_the_piece = !line_end && at + 1 == length;
    if (!ends_the_piece) from = at + 2;
  }
  if (from > length) return out;  // the ">" stood right before the line end: both go
  copy_piece(out, text + from, length - from, readable_end);
  out += length - from;
  if (line_end) {
    *out++ = '\r';
    *out++ = '\n';
  }
  return out;
}

// The same for a piece gathered in the filter's own buffer, which has room to be read past.
char* emit(const char* text, std::size_t length, bool line_end, char* out) {
  const void* quote = length == 0 ? nullptr : ::memrchr(text, QUOTE, length);
  return emit(text, length, line_end, static_cast<const char*>(quote),
              text + QuoteFilter::PIECE + 80, out);
}

}  // namespace

char* QuoteFilter::feed(std::string_view bytes, char* out) {
  if (ended_) return out;
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    if (length_ == 0) {
      // The common case: a whole piece within this chunk, written straight from it.
      const std::size_t span =
          static_cast<std::size_t>(end - at) < PIECE ? static_cast<std::size_t>(end - at) : PIECE;
      const char* quote;
      const char* const stop = scan(at, at + span, quote);
      const auto text = static_cast<std::size_t>(stop - at);
      if (text == PIECE) {  // 79 characters and no line end: a full piece
        out = emit(at, text, false, quote, end, out);
        at = stop;
        continue;
      }
      if (stop < end && text < PIECE) {
        if (*stop == '\n') {
          out = emit(at, text, true, quote, end, out);
          at = stop + 1;
          continue;
        }
        if (*stop == '\r' && stop + 1 < end && stop[1] == '\n') {
          out = emit(at, text, true, quote, end, out);
          at = stop + 2;
          continue;
        }
      }
    }
    // Otherwise the piece is gathered: it goes on in the next chunk, or a CR or a Ctrl-Z
    // stands where a line end might be.
    const char c = *at;
    if (c == '\r') {
      ++at;
    } else if (c == END_OF_FILE) {
      ended_ = true;
      return out;
    } else if (c == '\n') {
      ++at;
      out = emit(piece_, length_, true, out);
      length_ = 0;
    } else {
      const std::size_t room_left = PIECE - length_;
      const std::size_t span = static_cast<std::size_t>(end - at) < room_left
                                   ? static_cast<std::size_t>(end - at)
                                   : room_left;
      const char* ignored;
      const char* const stop = scan(at, at + span, ignored);
      std::memcpy(piece_ + length_, at, static_cast<std::size_t>(stop - at));
      length_ += static_cast<std::size_t>(stop - at);
      at = stop;
      if (length_ == PIECE) {
        out = emit(piece_, length_, false, out);
        length_ = 0;
      }
    }
  }
  return out;
}

char* QuoteFilter::finish(char* out) {
  if (length_ == 0) return out;
  out = emit(piece_, length_, false, out);
  length_ = 0;
  return out;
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
