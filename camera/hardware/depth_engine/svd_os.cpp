/*
 * Decomposes a small square matrix in three steps that share the caller's arrays. Reflectors first
 * reduce A to an upper bidiagonal, whose diagonal goes to S and whose superdiagonal goes to a
 * local array, while the reflector vectors overwrite A. Those vectors are then multiplied out into
 * U and Vt, so this must happen before A is reused. Finally dbdsqr drives the superdiagonal to
 * zero with rotations, applying each one to U or Vt as well so that the product stays the same,
 * and then makes the values non-negative and sorts them.
 */
#include "camera/hardware/depth_engine/svd_os.h"

#include <float.h>
#include <math.h>

namespace svdos {

namespace {

// Magnitude of a with the sign of b. The signbit test makes a negative zero count as negative,
// which a plain comparison would miss.
double sign(double a, double b) { return b >= 0 && !signbit(b) ? fabs(a) : -fabs(a); }

// c, s, r with [c s; -s c]·[f; g] = [r; 0].
void rotg(double f, double g, double& c, double& s, double& r) {
    // The two zero cases avoid 0/0 when both inputs are zero and give exact rotations. Otherwise f
    // = 3, g = 4 gives r = 5, c = 0.6, s = 0.8.
    if (g == 0) {
        c = 1;
        s = 0;
        r = f;
    } else if (f == 0) {
        c = 0;
        s = 1;
        r = g;
    } else {
        r = hypot(f, g);
        c = f / r;
        s = g / r;
    }
}

}  // namespace

void dlasr(double c, double s, double* p, double* q, int len, int step) {
    for (int k = 0; k < len; ++k) {
        // Both old values are read first because the first assignment overwrites one input of the
        // second.
        const double a = p[k * step], b = q[k * step];
        p[k * step] = c * a + s * b;
        q[k * step] = c * b - s * a;
    }
}

void dlasv2(double f, double g, double h, double& ssmin, double& ssmax, double& snr, double& csr, double& snl,
            double& csl) {
    double ft = f, fa = fabs(f), ht = h, ha = fabs(h);
    int pmax = 1;
    // The formulas below need the larger diagonal first, so f and h change places here and the
    // left and right vectors are exchanged back at the end. With f = 3, g = 0, h = 4 this yields
    // ssmax 4, ssmin 3 and both rotations with cosine 0 and sine 1.
    const bool swap = ha > fa;
    if (swap) {
        pmax = 3;
        double t = ft;
        ft = ht;
        ht = t;
        t = fa;
        fa = ha;
        ha = t;
    }
    const double gt = g, ga = fabs(g);
    double clt = 1, crt = 1, slt = 0, srt = 0;
    if (ga == 0) {
        ssmin = ha;
        ssmax = fa;
        clt = crt = 1;
        slt = srt = 0;
    } else {
        bool gasmal = true;
        if (ga > fa) {
            pmax = 2;
            // g is so much larger than f that f² would be lost beside it, so the values are taken
            // directly. The two forms of ssmin pick the order of division by the size of h to keep
            // intermediate results in range.
            if (fa / ga < DBL_EPSILON) {
                gasmal = false;
                ssmax = ga;
                ssmin = ha > 1 ? fa / (ga / ha) : (fa / ga) * ha;
                clt = 1;
                slt = ht / gt;
                srt = 1;
                crt = ft / gt;
            }
        }
        if (gasmal) {
            const double d = fa - ha;
            // When h is too small to change fa - ha, or is zero, the ratio is set to exactly 1.
            double l = d == fa ? 1 : d / fa;
            const double m = gt / ft;
            double t = 2 - l;
            const double mm = m * m, tt = t * t, s = sqrt(tt + mm);
            const double r = l == 0 ? fabs(m) : sqrt(l * l + mm);
            const double a = 0.5 * (s + r);
            ssmin = ha / a;
            ssmax = fa * a;
            // m² can underflow to zero although g is not zero; the other branch would then lose t,
            // so it is rebuilt from terms of first order.
            if (mm == 0) {
                t = l == 0 ? sign(2, ft) * sign(1, gt) : gt / sign(d, ft) + m / t;
            } else {
                t = (m / (s + t) + m / (r + l)) * (1 + a);
            }
            l = sqrt(t * t + 4);
            crt = 2 / l;
            srt = t / l;
            clt = (crt + srt * m) / a;
            slt = (ht / ft) * srt / a;
        }
    }
    if (swap) {
        csl = srt;
        snl = crt;
        csr = slt;
        snr = clt;
    } else {
        csl = clt;
        snl = slt;
        csr = crt;
        snr = srt;
    }
    // The magnitudes are settled; the sign comes from whichever of f, g or h was largest, recorded
    // in pmax, because its product with the matching vector components is the reliable one.
    double tsign = 1;
    if (pmax == 1) tsign = sign(1, csr) * sign(1, csl) * sign(1, f);
    if (pmax == 2) tsign = sign(1, snr) * sign(1, csl) * sign(1, g);
    if (pmax == 3) tsign = sign(1, snr) * sign(1, snl) * sign(1, h);
    ssmax = sign(ssmax, tsign);
    ssmin = sign(ssmin, tsign * sign(1, f) * sign(1, h));
}

int dbdsqr(int n, double* d, double* e, double* Vt, int ldvt, double* U, int ldu) {
    if (n < 1) return 0;
    const double eps = DBL_EPSILON;
    double anorm = 0;
    for (int i = 0; i < n; ++i) anorm = fmax(anorm, fabs(d[i]));
    for (int i = 0; i + 1 < n; ++i) anorm = fmax(anorm, fabs(e[i]));
    // Rows of Vt are strided by 1 across columns of stride ldvt; columns of
    // U are contiguous.
    auto rotVt = [&](int i, int j, double c, double s) { dlasr(c, s, &Vt[i], &Vt[j], n, ldvt); };
    auto rotU = [&](int i, int j, double c, double s) { dlasr(c, s, &U[i * ldu], &U[j * ldu], n, 1); };
    // A bound on sweeps, not on deflations: n = 9 allows 486 before the iteration gives up with 1.
    const int maxit = 6 * n * n;
    int iter = 0;
    int m = n - 1;
    while (m > 0) {
        if (iter > maxit) return 1;
        // Deflate negligible superdiagonals.
        for (int i = 0; i < m; ++i)
            if (fabs(e[i]) <= eps * (fabs(d[i]) + fabs(d[i + 1])) || fabs(e[i]) <= eps * eps * anorm) e[i] = 0;
        // The last value of the active part has separated, so the part shrinks by one.
        if (e[m - 1] == 0) {
            --m;
            continue;
        }
        // Walks up to the nearest zero superdiagonal, so that ll..m is a block without zeros
        // between its diagonals.
        int ll = m - 1;
        while (ll > 0 && e[ll - 1] != 0) --ll;
        // A 2 × 2 block is solved exactly in one step rather than iterated.
        if (m == ll + 1) {
            double smin, smax, snr, csr, snl, csl;
            dlasv2(d[ll], e[ll], d[m], smin, smax, snr, csr, snl, csl);
            d[ll] = smax;
            e[ll] = 0;
            d[m] = smin;
            rotVt(ll, m, csr, snr);
            rotU(ll, m, csl, snl);
            m -= 1;
            continue;
        }
        ++iter;
        // Shift: the trailing 2 × 2 block's smaller singular value, dropped
        // when it is negligible against the block's first diagonal.
        double shift, big, a1, a2, a3, a4;
        dlasv2(d[m - 1], e[m - 1], d[m], shift, big, a1, a2, a3, a4);
        shift = fabs(shift);
        const double sll = fabs(d[ll]);
        // The zero test comes first because sll is a divisor. A dropped shift also keeps small
        // singular values from being spoilt by the subtraction below.
        if (sll == 0 || (shift / sll) * (shift / sll) < eps) shift = 0;
        // Equals (d² - shift²) / d without squaring: d = 3, shift = 1 gives 2 · (1 + 1/3) = 8/3.
        double f = shift == 0 ? d[ll] : (fabs(d[ll]) - shift) * (sign(1, d[ll]) + shift / d[ll]);
        double g = e[ll];
        // One sweep chases a single unwanted element down the block. The right rotation removes it
        // beside the superdiagonal and creates one below the diagonal; the left rotation removes
        // that one and creates the next, two places right of the diagonal.
        for (int i = ll; i < m; ++i) {
            double c, s, r;
            rotg(f, g, c, s, r);
            if (i > ll) e[i - 1] = r;
            f = c * d[i] + s * e[i];
            e[i] = c * e[i] - s * d[i];
            g = s * d[i + 1];
            d[i + 1] = c * d[i + 1];
            rotVt(i, i + 1, c, s);
            rotg(f, g, c, s, r);
            d[i] = r;
            f = c * e[i] + s * d[i + 1];
            d[i + 1] = c * d[i + 1] - s * e[i];
            if (i + 1 < m) {
                g = s * e[i + 1];
                e[i + 1] = c * e[i + 1];
            }
            rotU(i, i + 1, c, s);
        }
        e[m - 1] = f;
    }
    // Non-negative values in descending order.
    for (int i = 0; i < n; ++i)
        if (d[i] < 0 || (d[i] == 0 && signbit(d[i]))) {
            // Negating a value together with its row of Vt leaves the product unchanged.
            d[i] = -d[i];
            for (int k = 0; k < n; ++k) Vt[i + k * ldvt] = -Vt[i + k * ldvt];
        }
    for (int i = 0; i < n - 1; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j)
            if (d[j] > d[best]) best = j;
        if (best == i) continue;
        const double t = d[i];
        d[i] = d[best];
        d[best] = t;
        // Row of Vt and column of U move with their value, or the factors would no longer match S.
        for (int k = 0; k < n; ++k) {
            double& a = Vt[i + k * ldvt];
            double& b = Vt[best + k * ldvt];
            const double v = a;
            a = b;
            b = v;
            double& p = U[k + i * ldu];
            double& q = U[k + best * ldu];
            const double w = p;
            p = q;
            q = w;
        }
    }
    return 0;
}

}  // namespace svdos

int svd_os(long n, double* A, double* U, double* S, double* Vt) {
    // The upper limit is the size of the local arrays e, tauq and taup.
    if (n < 1 || n > 9) return -99;
    if (n == 1) {
        const double a = A[0];
        U[0] = signbit(a) ? -1.0 : 1.0;
        S[0] = fabs(a);
        Vt[0] = 1;
        return isfinite(a) ? 0 : -1;
    }
    const long N = n;
    auto at = [&](long i, long j) -> double& { return A[i + j * N]; };
    double e[9] = {};
    double tauq[9] = {}, taup[9] = {};
    for (long i = 0;; ++i) {
        // Column reflector.
        double alpha = at(i, i), sigma = 0;
        for (long k = i + 1; k < N; ++k) sigma += at(k, i) * at(k, i);
        double tau = 0, di = alpha;
        if (sigma != 0) {
            // beta takes the sign opposite to alpha, so alpha - beta adds magnitudes and cannot
            // cancel. For a column (3, 4): beta = -5, tau = 1.6, and the stored tail is 4 / 8 =
            // 0.5; the leading 1 of the vector is implied.
            const double beta = -copysign(sqrt(alpha * alpha + sigma), alpha);
            tau = (beta - alpha) / beta;
            for (long k = i + 1; k < N; ++k) at(k, i) /= (alpha - beta);
            di = beta;
        }
        at(i, i) = tau;
        tauq[i] = tau;
        S[i] = di;
        if (!isfinite(di)) return -static_cast<int>(i + 1);
        if (tau != 0)
            for (long j = i + 1; j < N; ++j) {
                double w = at(i, j);
                for (long k = i + 1; k < N; ++k) w += at(k, i) * at(k, j);
                w *= tau;
                at(i, j) -= w;
                for (long k = i + 1; k < N; ++k) at(k, j) -= w * at(k, i);
            }
        // In the last pass a single element remains right of the diagonal, so it is already
        // bidiagonal and needs no row reflector. For n = 2 this happens at once.
        if (i == N - 2) {
            e[N - 2] = at(N - 2, N - 1);
            S[N - 1] = at(N - 1, N - 1);
            break;
        }
        // Row reflector.
        alpha = at(i, i + 1);
        sigma = 0;
        for (long k = i + 2; k < N; ++k) sigma += at(i, k) * at(i, k);
        double taur = 0, ei = alpha;
        if (sigma != 0) {
            const double beta = -copysign(sqrt(alpha * alpha + sigma), alpha);
            taur = (beta - alpha) / beta;
            for (long k = i + 2; k < N; ++k) at(i, k) /= (alpha - beta);
            ei = beta;
        }
        at(i, i + 1) = taur;
        taup[i] = taur;
        e[i] = ei;
        if (!isfinite(ei)) return static_cast<int>(i + 1);
        if (taur != 0)
            for (long r = i + 1; r < N; ++r) {
                double w = at(r, i + 1);
                for (long k = i + 2; k < N; ++k) w += at(i, k) * at(r, k);
                w *= taur;
                at(r, i + 1) -= w;
                for (long k = i + 2; k < N; ++k) at(r, k) -= w * at(i, k);
            }
    }
    // U = H0·H1·…·H(n-2), from the last reflector backwards.
    auto u = [&](long i, long j) -> double& { return U[i + j * N]; };
    for (long i = 0; i < N * N; ++i) U[i] = 0;
    u(N - 1, N - 1) = 1;
    // Going backwards, the trailing block is already built and row and column i are still those of
    // the identity, so each reflector touches just the part from i on.
    for (long i = N - 2; i >= 0; --i) {
        const double tau = tauq[i];
        for (long j = i + 1; j < N; ++j) u(i, j) = 0;
        if (tau != 0)
            for (long j = i + 1; j < N; ++j) {
                double w = 0;
                for (long k = i + 1; k < N; ++k) w += at(k, i) * u(k, j);
                w *= tau;
                u(i, j) = -w;
                for (long k = i + 1; k < N; ++k) u(k, j) -= w * at(k, i);
            }
        u(i, i) = 1 - tau;
        for (long k = i + 1; k < N; ++k) u(k, i) = -tau * at(k, i);
    }
    // Vt = (G0·…·G(n-3))ᵀ, each reflector placed at row and column i + 1.
    auto v = [&](long i, long j) -> double& { return Vt[i + j * N]; };
    for (long i = 0; i < N * N; ++i) Vt[i] = 0;
    // Row reflectors start at column 1, so the first row and column of Vt stay those of the
    // identity.
    v(0, 0) = 1;
    v(N - 1, N - 1) = 1;
    for (long i = N - 3; i >= 0; --i) {
        const double tau = taup[i];
        const long p = i + 1;
        for (long j = p + 1; j < N; ++j) v(j, p) = 0;
        if (tau != 0)
            for (long r = p + 1; r < N; ++r) {
                double w = 0;
                for (long k = p + 1; k < N; ++k) w += at(i, k) * v(r, k);
                w *= tau;
                v(r, p) = -w;
                for (long k = p + 1; k < N; ++k) v(r, k) -= w * at(i, k);
            }
        v(p, p) = 1 - tau;
        for (long k = p + 1; k < N; ++k) v(p, k) = -tau * at(i, k);
    }
    return svdos::dbdsqr(static_cast<int>(N), S, e, Vt, static_cast<int>(N), U, static_cast<int>(N));
}
