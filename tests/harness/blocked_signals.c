// Started by MARSEAL in a test in place of a program it runs: writes "started" and then the
// numbers of the signals it was started with blocked, a line each, to the file $BLOCKED_LOG,
// and exits 0. A shell
// script cannot tell them: the shell unblocks every signal as it starts.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  sigset_t blocked;
  if (sigprocmask(SIG_BLOCK, NULL, &blocked) != 0) return 1;
  const char* path = getenv("BLOCKED_LOG");
  FILE* log = path != NULL ? fopen(path, "a") : NULL;
  if (log == NULL) return 1;
  fputs("started\n", log);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (sigismember(&blocked, signal_number) == 1) fprintf(log, "%d\n", signal_number);
  return fclose(log) == 0 ? 0 : 1;
}
