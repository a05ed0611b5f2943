// Preloaded into a program under test: a terminal that takes only part of one large write to
// standard output and fails the write after it once (EIO), as one that hangs up in the middle
// of a frame, and then answers again. PARTIAL_FRAME=N cuts the N-th write of 1,000 bytes or more
// after its first PARTIAL_BYTES bytes (300 unless set), or, with PARTIAL_LEFT=K, before its last
// K bytes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int large_writes;
static int failing_next;

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_write == NULL) {
    // dlsym hands back an object pointer; ISO C converts it to a function pointer only so.
    void* found = dlsym(RTLD_NEXT, "write");
    memcpy(&real_write, &found, sizeof real_write);
  }
  if (fd == STDOUT_FILENO) {
    if (failing_next) {
      failing_next = 0;
      errno = EIO;
      return -1;
    }
    const char* which = getenv("PARTIAL_FRAME");
    if (which != NULL && count >= 1000 && ++large_writes == atoi(which)) {
      const char* part = getenv("PARTIAL_BYTES");
      const char* left = getenv("PARTIAL_LEFT");
      size_t taken = part != NULL ? (size_t)atoi(part) : 300;
      if (left != NULL && (size_t)atoi(left) < count) taken = count - (size_t)atoi(left);
      failing_next = 1;
      return real_write(fd, bytes, taken < count ? taken : count);
    }
  }
  return real_write(fd, bytes, count);
}
