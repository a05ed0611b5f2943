/* The yardstick for the quote filter: the same rule, written the plain way in C, a line at a
   time. One 32-byte vector scan finds each line's end and tells whether the line holds a CR or a
   "-"; memrchr finds each piece's last ">"; memcmp checks a PGP block's prefix. It writes in
   whole 64 KiB chunks, as the filter does, so that the two differ only in how they filter.
   Lines longer than its buffer (64 KiB) are beyond it: it says so rather than guess. */

#define _GNU_SOURCE
#include "c_filter.h"

#include <immintrin.h>
#include <stdbool.h>
#include <string.h>
#include <unistd.h>

enum { CHUNK = 1 << 16, HEAD = 1024, PIECE = 79, SLACK = 64 };

static char input[2 * CHUNK + SLACK];
/* What is filtered waits here until whole chunks of it can be written at once. */
static char output[8 * CHUNK + 4 * HEAD];
static char line_copy[2 * CHUNK];

struct block {
  bool inside, ends_here;
  char prefix[HEAD];
  size_t prefix_length, bare_length;
};

static char* crlf(char* out) {
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

/* One piece by the rule for quoted lines: all after its last ">" and the character after it. */
static char* piece(const char* text, size_t length, bool line_end, char* out) {
  const char* quote = length ? memrchr(text, '>', length) : NULL;
  size_t from = 0;
  if (quote) {
    size_t at = (size_t)(quote - text);
    if (line_end || at + 1 < length) from = at + 2 < length ? at + 2 : length;
  }
  memcpy(out, text + from, length - from);
  out += length - from;
  return line_end ? crlf(out) : out;
}

static char* pieces(const char* text, size_t length, bool line_end, char* out) {
  for (; length >= PIECE; text += PIECE, length -= PIECE)
    out = piece(text, PIECE, false, out);
  return line_end || length ? piece(text, length, line_end, out) : out;
}

static const char* find(const char* text, size_t length, const char* what) {
  return memmem(text, length, what, strlen(what));
}

/* One line, without its line end, CRs gone; `dash`: it holds a "-". */
static char* line(struct block* b, const char* text, size_t length, bool dash, bool line_end,
                  char* out) {
  const size_t head = length < HEAD ? length : HEAD;
  if (!b->inside) {
    const char* begin = dash ? find(text, head, "-----BEGIN PGP") : NULL;
    if (!begin) return pieces(text, length, line_end, out);
    b->inside = true;
    b->prefix_length = (size_t)(begin - text);
    memcpy(b->prefix, text, b->prefix_length);
    b->bare_length = b->prefix_length;
    while (b->bare_length && (text[b->bare_length - 1] == ' ' || text[b->bare_length - 1] == '\t'))
      --b->bare_length;
    b->ends_here = find(begin, head - b->prefix_length, "-----END PGP") != NULL;
  } else {
    b->ends_here = dash && find(text, head, "-----END PGP") != NULL;
  }
  if (length >= b->prefix_length && memcmp(text, b->prefix, b->prefix_length) == 0) {
    memcpy(out, text + b->prefix_length, length - b->prefix_length);
    out += length - b->prefix_length;
    if (line_end) out = crlf(out);
  } else if (length == b->bare_length && memcmp(text, b->prefix, length) == 0) {
    if (line_end) out = crlf(out);
  } else if (b->bare_length > 0 && length >= b->bare_length &&
             memcmp(text, b->prefix, b->bare_length) == 0) {
    memcpy(out, text + b->bare_length, length - b->bare_length);
    out += length - b->bare_length;
    if (line_end) out = crlf(out);
  } else {
    out = pieces(text, length, line_end, out);
  }
  if (b->ends_here) b->inside = false;
  return out;
}

/* The first line feed from `at` on, before `end`, or NULL; whether a CR or a "-" comes before it.
 */
__attribute__((target("avx2"))) static const char* scan(const char* at, const char* end, bool* cr,
                                                        bool* dash) {
  const __m256i lf = _mm256_set1_epi8('\n'), r = _mm256_set1_epi8('\r'), d = _mm256_set1_epi8('-');
  unsigned seen_cr = 0, seen_dash = 0;
  for (const char* p = at; p < end; p += 32) {
    const __m256i v = _mm256_loadu_si256((const __m256i*)p);
    unsigned feeds = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf));
    unsigned crs = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, r));
    unsigned dashes = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, d));
    if (feeds) {
      const unsigned before = (feeds & -feeds) - 1;
      const char* found = p + __builtin_ctz(feeds);
      *cr = seen_cr || (crs & before);
      *dash = seen_dash || (dashes & before);
      return found < end ? found : NULL;
    }
    seen_cr |= crs;
    seen_dash |= dashes;
  }
  return NULL;
}

/* Drops a line's CRs, as a text-mode read does: into line_copy. */
static size_t without_crs(const char* text, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != '\r') line_copy[n++] = text[i];
  return n;
}

static char* one_line(struct block* b, const char* text, size_t length, bool cr, bool dash,
                      bool line_end, char* out) {
  if (cr && length && text[length - 1] == '\r' && !memchr(text, '\r', length - 1))
    return line(b, text, length - 1, dash, line_end, out);
  if (cr) {
    length = without_crs(text, length);
    text = line_copy;
  }
  return line(b, text, length, dash, line_end, out);
}

static int write_all(int fd, const char* from, const char* to) {
  while (from < to) {
    const ssize_t n = write(fd, from, (size_t)(to - from));
    if (n < 0) return -1;
    from += n;
  }
  return 0;
}

int c_filter(int in, int out) {
  struct block b = {0};
  size_t carried = 0;
  char* o = output;
  for (;;) {
    const ssize_t n = read(in, input + carried, CHUNK);
    if (n < 0) return -1;
    const char* end = input + carried + n;
    const char* stop = memchr(input + carried, 0x1A, (size_t)n);
    if (stop) end = stop;
    const char* at = input;
    for (;;) {
      bool cr, dash;
      const char* lf = scan(at, end, &cr, &dash);
      if (!lf) break;
      o = one_line(&b, at, (size_t)(lf - at), cr, dash, true, o);
      at = lf + 1;
    }
    carried = (size_t)(end - at);
    if (n == 0 || stop) {
      bool cr = memchr(at, '\r', carried), dash = memchr(at, '-', carried);
      o = one_line(&b, at, carried, cr, dash, false, o);
    }
    if (n == 0 || stop) return write_all(out, output, o);
    if (o - output >= 4 * CHUNK) {
      const size_t whole = (size_t)(o - output) / CHUNK * CHUNK;
      if (write_all(out, output, output + whole) != 0) return -1;
      memmove(output, output + whole, (size_t)(o - output) - whole);
      o -= whole;
    }
    if (carried > CHUNK) return -2;
    memmove(input, at, carried);
  }
}
