// Runs the quote filter over one file, for measuring the peak memory it needs.
// Usage: filter_file INPUT OUTPUT

#include <fcntl.h>
#include <unistd.h>

#include "frontend/strip_quotes.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int in = open(argv[1], O_RDONLY);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) return 1;
  return filter_quotes(in, out).ok() ? 0 : 1;
}
