// Singular value decomposition of a small square matrix (n = 1..9),
// A = U·diag(S)·Vt, all column-major with leading dimension n: a
// Householder reduction to upper bidiagonal form, its two orthogonal
// factors formed explicitly, then implicit-shift QR on the bidiagonal
// (dbdsqr, with dlasv2 for 2 × 2 blocks and dlasr for the rotations),
// written from the published algorithms. No allocation.
#pragma once

// 0 on success; -99 for n outside 1..9 (nothing touched); -1 for a single
// non-finite element; -(i+1) / +(i+1) for a non-finite diagonal /
// superdiagonal during the reduction; 1 when the QR iteration does not
// converge.
int svd_os(long n, double* A, double* U, double* S, double* Vt);

namespace svdos {
// Upper bidiagonal d (n), e (n - 1); U's columns and Vt's rows are rotated
// with it. 0, or 1 without convergence. `work` is not needed here but
// keeps the caller's layout.
int dbdsqr(int n, double* d, double* e, double* Vt, int ldvt, double* U, int ldu);
// The 2 × 2 triangle [f g; 0 h]: [csl snl; -snl csl]·[f g; 0 h]·[csr -snr;
// snr csr] = diag(ssmax, ssmin).
void dlasv2(double f, double g, double h, double& ssmin, double& ssmax, double& snr, double& csr, double& snl,
            double& csl);
// One plane rotation on rows (vectors of stride `step`) p and q of
// length len: p' = c·p + s·q, q' = c·q − s·p.
void dlasr(double c, double s, double* p, double* q, int len, int step);
}  // namespace svdos
