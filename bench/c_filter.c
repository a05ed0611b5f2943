/* The yardstick for the quote filter: the same rule, written the plain way in C, a line at a
   time. One 32-byte vector scan finds each line's end and tells whether the line holds a CR or a
   "-"; memrchr finds each piece's last ">"; memcmp checks a PGP block's prefix. It writes in
   whole 64 KiB chunks, as the filter does, so that the two differ only in how they filter.
   A line longer than its buffer (64 KiB) goes on a chunk at a time: its CRs dropped, its first
   1,024 characters decide it, and the rest goes out a 79-character piece at a time. */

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
/* A line without its CRs; a long line's start may wait here for its first HEAD characters. */
static char line_copy[2 * CHUNK + HEAD];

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

/* Whether a line whose first `head` characters are `text` stands in a PGP block: it begins one
   (its prefix is what stands before "-----BEGIN PGP") or one goes on; and whether it ends it.
   `dash`: the line holds a "-", without which it has neither marker. */
static bool in_block(struct block* b, const char* text, size_t head, bool dash) {
  if (!b->inside) {
    const char* begin = dash ? find(text, head, "-----BEGIN PGP") : NULL;
    if (!begin) return false;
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
  return true;
}

/* One line, without its line end, CRs gone; `dash`: it holds a "-". */
static char* line(struct block* b, const char* text, size_t length, bool dash, bool line_end,
                  char* out) {
  if (!in_block(b, text, length < HEAD ? length : HEAD, dash))
    return pieces(text, length, line_end, out);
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

/* Copies `text` without its CRs to `to`, as a text-mode read drops them; the bytes written. */
static size_t copy_without_crs(char* to, const char* text, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i)
    if (text[i] != '\r') to[n++] = text[i];
  return n;
}

static char* one_line(struct block* b, const char* text, size_t length, bool cr, bool dash,
                      bool line_end, char* out) {
  if (cr && length && text[length - 1] == '\r' && !memchr(text, '\r', length - 1))
    return line(b, text, length - 1, dash, line_end, out);
  if (cr) {
    length = copy_without_crs(line_copy, text, length);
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

/* Writes what is in `output` in whole chunks once there are four; 0, or -1 on a failed write. */
static int flush_whole(int fd, char** o) {
  if (*o - output < 4 * CHUNK) return 0;
  const size_t whole = (size_t)(*o - output) / CHUNK * CHUNK;
  if (write_all(fd, output, output + whole) != 0) return -1;
  memmove(output, output + whole, (size_t)(*o - output) - whole);
  *o -= whole;
  return 0;
}

/* A line too long for the buffer, as line() takes a short one: how its rest goes out. */
struct long_line {
  enum { PIECES, AFTER_PREFIX } way;
  char pending[PIECE]; /* the piece being filled, for PIECES */
  size_t pending_length;
};

/* Decides a long line from its first HEAD characters (CRs dropped), as line() would; writes
   what those characters give. */
static char* begin_long(struct block* b, struct long_line* l, const char* head, char* out) {
  size_t skip = 0;
  bool pieces_way = true;
  if (in_block(b, head, HEAD, true)) {
    if (memcmp(head, b->prefix, b->prefix_length) == 0) {
      skip = b->prefix_length;
      pieces_way = false;
    } else if (b->bare_length > 0 && memcmp(head, b->prefix, b->bare_length) == 0) {
      skip = b->bare_length;
      pieces_way = false;
    }
  }
  l->way = pieces_way ? PIECES : AFTER_PREFIX;
  l->pending_length = 0;
  const char* rest = head + skip;
  const size_t length = HEAD - skip;
  if (!pieces_way) {
    memcpy(out, rest, length);
    return out + length;
  }
  size_t at = 0;
  for (; length - at >= PIECE; at += PIECE)
    out = piece(rest + at, PIECE, false, out);
  memcpy(l->pending, rest + at, length - at);
  l->pending_length = length - at;
  return out;
}

/* More of a long line, CRs dropped. */
static char* more_long(struct long_line* l, const char* text, size_t length, char* out) {
  if (l->way == AFTER_PREFIX) {
    memcpy(out, text, length);
    return out + length;
  }
  while (length > 0) {
    size_t take = PIECE - l->pending_length;
    if (take > length) take = length;
    memcpy(l->pending + l->pending_length, text, take);
    l->pending_length += take;
    text += take;
    length -= take;
    if (l->pending_length == PIECE) {
      out = piece(l->pending, PIECE, false, out);
      l->pending_length = 0;
    }
  }
  return out;
}

static char* end_long(struct block* b, struct long_line* l, bool line_end, char* out) {
  if (l->way == PIECES) {
    if (line_end || l->pending_length) out = piece(l->pending, l->pending_length, line_end, out);
  } else if (line_end) {
    out = crlf(out);
  }
  if (b->ends_here) b->inside = false;
  return out;
}

int c_filter(int in, int out) {
  struct block b = {0};
  struct long_line l;
  bool in_long = false;   /* the current line is a long one, begun */
  size_t head_length = 0; /* of a long line not begun yet: its CR-less start in line_copy */
  size_t carried = 0;
  char* o = output;
  for (;;) {
    const ssize_t n = read(in, input + carried, CHUNK);
    if (n < 0) return -1;
    const char* end = input + carried + n;
    const char* stop = memchr(input + carried, 0x1A, (size_t)n);
    if (stop) end = stop;
    const char* at = input;
    bool first = true;
    for (;;) {
      bool cr, dash;
      const char* lf = scan(at, end, &cr, &dash);
      if (!lf) break;
      if (first && (in_long || head_length)) {
        /* The end of a long line. */
        const size_t length = (size_t)(lf - at);
        if (!in_long) {
          head_length += copy_without_crs(line_copy + head_length, at, length);
          o = one_line(&b, line_copy, head_length, false, true, true, o);
          head_length = 0;
        } else {
          const size_t kept = copy_without_crs(line_copy, at, length);
          o = more_long(&l, line_copy, kept, o);
          o = end_long(&b, &l, true, o);
          in_long = false;
        }
      } else {
        o = one_line(&b, at, (size_t)(lf - at), cr, dash, true, o);
      }
      first = false;
      at = lf + 1;
    }
    carried = (size_t)(end - at);
    if (n == 0 || stop) {
      if (first && (in_long || head_length)) {
        if (!in_long) {
          head_length += copy_without_crs(line_copy + head_length, at, carried);
          o = one_line(&b, line_copy, head_length, false, true, false, o);
        } else {
          const size_t kept = copy_without_crs(line_copy, at, carried);
          o = more_long(&l, line_copy, kept, o);
          o = end_long(&b, &l, false, o);
        }
      } else {
        bool cr = memchr(at, '\r', carried), dash = memchr(at, '-', carried);
        o = one_line(&b, at, carried, cr, dash, false, o);
      }
      return write_all(out, output, o);
    }
    if (flush_whole(out, &o) != 0) return -1;
    if (carried > CHUNK || (first && (in_long || head_length))) {
      /* No line end in all of that: the line goes on beyond the buffer. Its CR-less start is
         gathered until it decides the line, then the line goes out as it comes. */
      if (!in_long) {
        head_length += copy_without_crs(line_copy + head_length, at, carried);
        if (head_length >= HEAD) {
          o = begin_long(&b, &l, line_copy, o);
          o = more_long(&l, line_copy + HEAD, head_length - HEAD, o);
          in_long = true;
          head_length = 0;
        }
      } else {
        const size_t kept = copy_without_crs(line_copy, at, carried);
        o = more_long(&l, line_copy, kept, o);
      }
      carried = 0;
      if (flush_whole(out, &o) != 0) return -1;
      continue;
    }
    memmove(input, at, carried);
  }
}
