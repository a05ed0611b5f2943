/* The plainest program that stands between a caller and gpg: it starts the program named on its
   command line, waits for it and passes on its status. What pgp2gpg costs beyond gpg can be no
   less than what this costs. */

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  pid_t child;
  int status;
  if (argc < 2 || posix_spawn(&child, argv[1], 0, 0, argv + 1, environ) != 0) return 127;
  if (waitpid(child, &status, 0) < 0) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
