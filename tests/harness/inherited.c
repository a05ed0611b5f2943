// Started by MARSEAL in a test in place of a program it runs: writes "started", then the
// numbers of the signals it was started with blocked and the descriptors above 2 it was handed,
// a line each ("signal 2", "descriptor 5 /path"), to the file $INHERITED_LOG, and exits 0. A
// shell script cannot tell either: the shell unblocks every signal as it starts, and has its
// own descriptors.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
  sigset_t blocked;
  if (sigprocmask(SIG_BLOCK, NULL, &blocked) != 0) return 1;
  // Read before anything of ours is opened.
  DIR* descriptors = opendir("/proc/self/fd");
  if (descriptors == NULL) return 1;
  const char* path = getenv("INHERITED_LOG");
  FILE* log = path != NULL ? fopen(path, "a") : NULL;
  if (log == NULL) return 1;
  fputs("started\n", log);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (sigismember(&blocked, signal_number) == 1) fprintf(log, "signal %d\n", signal_number);
  for (struct dirent* entry; (entry = readdir(descriptors)) != NULL;) {
    const int fd = atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd <= 2 || fd == dirfd(descriptors) || fd == fileno(log))
      continue;
    char link[64], target[4096] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0) target[n] = '\0';
    fprintf(log, "descriptor %d %s\n", fd, target);
  }
  closedir(descriptors);
  return fclose(log) == 0 ? 0 : 1;
}
