/* The quote filter's rule, the plain way in C: the yardstick the filter is measured against. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Filters the open file `in` into `out`; 0 when done, -1 on a failed read or write. */
int c_filter(int in, int out);

#ifdef __cplusplus
}
#endif
