// The parts of the bench that --only selects, each printing its ratios.
#pragma once

#include <string>

// The quote filter against the plain C filter of its rule, a copy, cat, and scripts.
void filter_part(int rounds);
// Start-up and redraw of the menu against a C program writing the same frames.
void startup_part(int rounds);
// Key D on a 64 MiB reply against cat of it.
void decrypt_part();
// pgp2gpg against the gpg command lines that do the same.
void adapter_part(int rounds);
// pgp2gpg and MARSEAL in a folder of 100,000 files against one of 10.
void folders_part(int rounds);
// The peak resident sizes and the size of a frame.
void memory_part();
