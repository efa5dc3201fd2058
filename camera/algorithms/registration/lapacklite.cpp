/*
 * Solves small symmetric systems and finds the smallest eigenpair of a symmetric matrix, behind
 * entry points shaped like LAPACK's. The linear solver is written out here, while the eigenproblem
 * goes on to the library's ssyevx_. Status travels through *info; the entry points themselves
 * return 0. The two extern "C" definitions serve the library's error reports and string joining.
 */
#include "camera/algorithms/registration/lapacklite.h"

#include <stddef.h>
#include <string.h>

#include "framework/log/logger.h"

extern "C" void ssyevx_(const char* jobz, const char* range, const char* uplo, const int* n, float* a, const int* lda,
                        const float* vl, const float* vu, const int* il, const int* iu, const float* abstol, int* m,
                        float* w, float* z, const int* ldz, float* work, const int* lwork, int* iwork, int* ifail,
                        int* info, size_t jobzLength, size_t rangeLength, size_t uploLength);

// The two run-time pieces the LAPACK archive calls outside itself, so the
// image carries no Fortran run time (and none of its I/O).
extern "C" void xerbla_(const char* name, const int* info, size_t length) {
    // Fortran strings carry a length and no terminator, so the print is bounded by it.
    const int shown = length > 6 ? 6 : static_cast<int>(length);
    CLogger::Error("ERR: ", "lapack", 0, "%.*s: argument %d is wrong", shown, name, info ? *info : 0);
}

extern "C" void _gfortran_concat_string(size_t destLength, char* dest, size_t length1, const char* s1, size_t length2,
                                        const char* s2) {
    // Fortran assignment semantics: the result is cut to the destination's length or padded with
    // blanks. Joining "AB" and "CD" into 5 characters gives "ABCD" and one blank.
    if (length1 >= destLength) {
        memcpy(dest, s1, destLength);
        return;
    }
    memcpy(dest, s1, length1);
    const size_t rest = destLength - length1;
    const size_t copied = length2 < rest ? length2 : rest;
    memcpy(dest + length1, s2, copied);
    memset(dest + length1 + copied, ' ', rest - copied);
}

// The triangle and leading-dimension arguments are ignored, so a and b must be packed with leading
// dimension n.
int replace_sposv_(const char*, const int* n, const int* nrhs, float* a, const int*, float* b, const int*, int* info) {
    *info = 0;
    *info = lapacklite_positive_definite_solve(*n, *nrhs, a, b);
    return 0;
}

// Range, work area and the count of eigenvalues found are ignored; the caller's count variable is
// not written.
int replace_ssyevx_(const char*, const char*, const char*, const int* n, float* a, const int*, const float*,
                    const float*, const int*, const int*, const float* abstol, int*, float* w, float* z, const int*,
                    float*, const int*, int*, int*, int* info) {
    *info = lapacklite_positive_definite_minimum_eigenvalue_vector(*n, a, w, z, *abstol);
    return 0;
}

int lapacklite_positive_definite_solve(int n, int nrhs, float* a, float* b) {
    if (n <= 0 || n > 16) return n <= 0 ? 0 : 1;
    float reciprocal[16];
    for (int k = 0; k < n; ++k) {
        const float pivot = a[k + k * n];
        if (pivot <= 0) return k + 1;  // a NaN pivot goes on
        reciprocal[k] = 1.0f / pivot;
        for (int i = k + 1; i < n; ++i) {
            // Column k still holds unscaled values here, and the row updates rely on that; it is
            // divided by the pivot only once all rows are done. For {4, 2; 2, 3} and b = {8, 7}, l
            // is 0.5, the next pivot 2 and b[1] becomes 3.
            const float l = a[i + k * n] * reciprocal[k];
            for (int j = k + 1; j <= i; ++j) a[i + j * n] -= l * a[j + k * n];
            for (int r = 0; r < nrhs; ++r) b[i + r * n] -= l * b[k + r * n];
        }
        for (int i = k + 1; i < n; ++i) a[i + k * n] *= reciprocal[k];
    }
    // Back substitution. The example continues with x[1] = 3 / 2 = 1.5 and x[0] = 8 / 4 - 0.5 *
    // 1.5 = 1.25.
    for (int r = 0; r < nrhs; ++r) {
        float* x = b + r * n;
        for (int k = n - 1; k >= 0; --k) {
            float v = x[k] * reciprocal[k];
            for (int i = k + 1; i < n; ++i) v -= a[i + k * n] * x[i];
            x[k] = v;
        }
    }
    return 0;
}

int lapacklite_positive_definite_minimum_eigenvalue_vector(int n, float* a, float* w, float* z, float abstol) {
    if (n < 8 || n > 16) return -1;
    const int one = 1, lwork = 512;
    const float vl = 0, vu = 0;
    // ssyevx needs at least 8n floats of work and 5n integers, which these sizes cover up to n =
    // 16.
    float work[512];
    int iwork[5 * 16], ifail[16], found = 0, info = 0;
    ssyevx_("V", "I", "L", &n, a, &n, &vl, &vu, &one, &one, &abstol, &found, w, z, &n, work, &lwork, iwork, ifail,
            &info, 1, 1, 1);
    return info;
}
