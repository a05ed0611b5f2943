/*
 * Owns open descriptors and moves bytes through them with plain system calls. A Descriptor holds
 * one number, or -1 for none, and release() hands it on, so a single object closes it. Failures
 * become a Status built from errno. read_some() and for_each_chunk() move the descriptor's offset,
 * while the pread() loop, and contents() built on it, leave it alone.
 */
#include "platform/descriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace files {

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Status Descriptor::close() {
  // Released before the close, so that the destructor cannot close the same number again, even
  // when this close fails.
  const int fd = release();
  return ::close(fd) == 0 ? Status() : Status::from_errno();
}

Status create_memory_file(const char* name, Descriptor* created) {
  Descriptor file(::memfd_create(name, MFD_CLOEXEC));
  if (!file.is_open()) return Status::from_errno();
  // The copy gets the lowest free number from 10 up, and the assignment closes the low one. A
  // failed copy leaves -1, which the next test catches.
  if (file.get() < 10) file = Descriptor(::fcntl(file.get(), F_DUPFD_CLOEXEC, 10));
  if (!file.is_open()) return Status::from_errno();
  *created = std::move(file);
  return {};
}

ssize_t read_some(int fd, char* into, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, into, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

Status for_each_chunk(int fd, const std::function<bool(std::string_view)>& take) {
  char chunk[CHUNK_SIZE];
  for (;;) {
    const ssize_t n = read_some(fd, chunk, sizeof chunk);
    if (n < 0) return Status::from_errno();
    // The view points into `chunk`, which the next read overwrites: `take` must copy what it wants
    // to keep.
    if (n == 0 || !take(std::string_view(chunk, static_cast<std::size_t>(n)))) return {};
  }
}

Status for_each_chunk_from_start(int fd, const std::function<bool(std::string_view)>& take) {
  char chunk[CHUNK_SIZE];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::from_errno();
    if (n == 0 || !take(std::string_view(chunk, static_cast<std::size_t>(n)))) return {};
    at += n;
  }
}

std::string contents(int fd) {
  std::string bytes;
  (void)for_each_chunk_from_start(fd, [&bytes](std::string_view chunk) {
    bytes += chunk;
    return true;
  });
  return bytes;
}

Status make_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the flags as a set, so the present ones are read first and kept.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Status::from_errno();
  return {};
}

Status widen_pipe(int fd, int bytes) {
  // Success returns the size the pipe now has, not 0.
  return ::fcntl(fd, F_SETPIPE_SZ, bytes) >= 0 ? Status() : Status::from_errno();
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::from_errno();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace files
