/*
 * Forks, runs the body in the child and waits; a failed fork or wait gives -1.
 */
#include "tests/harness/in_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

int status_of_child(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    alarm(10);
    // _exit skips the exit handlers inherited from the test program.
    _exit(body());
  }
  int status;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}
