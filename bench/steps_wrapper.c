/* The plainest program that carries out one request in several gpg steps: it starts each
   command on its command line in turn, waiting for each, and stops at the first that fails.
   Commands are separated by a lone "--then". What pgp2gpg costs beyond its gpg steps can be no
   less than what this costs. */

#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  int start = 1;
  for (int i = 1; i <= argc; ++i) {
    if (i < argc && strcmp(argv[i], "--then") != 0) continue;
    argv[i] = 0; /* the end of this command's arguments */
    pid_t child;
    int status;
    if (start >= i || posix_spawn(&child, argv[start], 0, 0, argv + start, environ) != 0)
      return 127;
    if (waitpid(child, &status, 0) < 0) return 127;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 128;
    start = i + 1;
  }
  return 0;
}
