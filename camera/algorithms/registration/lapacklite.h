// Two small dense solvers behind LAPACK-style entry points (arguments by
// pointer). Matrices are column-major with leading dimension n; only the
// lower triangle is read.
#pragma once

// LAPACK sposv's convention: *info = lapacklite_positive_definite_solve(...).
int replace_sposv_(const char* uplo, const int* n, const int* nrhs, float* a, const int* lda, float* b, const int* ldb,
                   int* info);
// LAPACK ssyevx's convention, for the smallest eigenpair only: *info gets
// lapacklite_positive_definite_minimum_eigenvalue_vector's status.
int replace_ssyevx_(const char* jobz, const char* range, const char* uplo, const int* n, float* a, const int* lda,
                    const float* vl, const float* vu, const int* il, const int* iu, const float* abstol, int* m,
                    float* w, float* z, const int* ldz, float* work, const int* lwork, int* iwork, int* ifail,
                    int* info);

// A symmetric system solved in place (L D L^T without pivoting): 0, or the
// 1-based index of the first pivot that is not positive. b (n x nrhs)
// receives the solution; a is overwritten by the factors.
int lapacklite_positive_definite_solve(int n, int nrhs, float* a, float* b);
// -1 when n is outside 8..16, else ssyevx's status; on success w[0] is the
// smallest eigenvalue and z[0..n-1] its eigenvector.
int lapacklite_positive_definite_minimum_eigenvalue_vector(int n, float* a, float* w, float* z, float abstol);
