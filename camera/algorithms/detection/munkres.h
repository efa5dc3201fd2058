// Square assignment: one row for every column of an n x n cost matrix with
// the least total cost, in the caller's work area (nothing kept between
// calls). The matrix is row-major and changed in place; assignment[c] gets
// the row of column c. A cell of at most 1e-6 counts as zero.
//
// Returns 0; -5 when the work area is missing or smaller than
// bmMunkresWorkSize(n) (n > 1); -4 when the reduction or the completion
// search does not reach a full assignment within their bounds (the caller
// keeps what it had).
#pragma once
#include <stdint.h>

inline constexpr unsigned bmMunkresWorkSize(unsigned n) { return 5 * n * n + 26 * n + 9; }

extern "C" int32_t bmMunkres(float* cost, unsigned n, unsigned char* work, unsigned workSize, unsigned* assignment,
                             unsigned unused, unsigned* probes);
