/*
 * Fits rigid, affine and homography matrices to indexed point pairs, inverts and applies them, and
 * looks up how many RANSAC tests remain. GeomTransform_estimate picks the estimator from the
 * record's model; a homography that cannot be solved drops to the affine fit, and a failed affine
 * fit drops to the rigid one, which writes a matrix whether or not it solves. The estimators sum
 * normal equations, pass them to the lapacklite entry points, then write forward and rebuild
 * inverse from it, so the two matrices have to change together. Transforms may borrow one
 * GeomTransformShared for scratch, which must outlive their last homography fit.
 */
#include "camera/algorithms/registration/geom_transform.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/maths/blaslite.h"
#include "camera/algorithms/registration/lapacklite.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

#include "registration_tables.inc"

namespace {

constexpr float kIdentity[8] = {1, 0, 0, 0, 1, 0, 0, 0};

#define GEOM_ERROR(...) CLogger::Error("GeomTransform", "ERR:", 1, __VA_ARGS__)

// The inverse of the forward matrix scaled to a ninth element of 1; a
// singular matrix is left as it is.
void recomputeInverse(GeomTransform* t) {
    float m[9];
    memcpy(m, t->forward, sizeof t->forward);
    m[8] = 1;
    inv3x3Matrix(m);
    // Dividing by m[8] restores the stored form with an implied ninth element of 1. With h20 and
    // h21 at zero the inverse already ends in 1 and the division changes nothing; a perspective
    // row can make it differ.
    for (int i = 0; i < 8; ++i) t->inverse[i] = m[i] / m[8];
}

void setIdentity(GeomTransform* t) {
    memcpy(t->forward, kIdentity, sizeof kIdentity);
    memcpy(t->inverse, kIdentity, sizeof kIdentity);
}

// Works in place: b is the right-hand side on entry and the solution on return, and a is
// overwritten by the factors. Any result other than 0 means b holds no solution.
int solve(float* a, float* b, int n) {
    const char uplo = 'L';
    const int nrhs = 1;
    int info = 0;
    replace_sposv_(&uplo, &n, &nrhs, a, &n, b, &n, &info);
    return info;
}

// The centroid of the selected points and the scale that brings their root-mean-square distance
// from it to sqrt(2).
struct Normalisation {
    float mx, my, s;
};

// For the points (0,0) and (6,8) the mean is (3,4), the squared distances sum to 50, r is sqrt(50
// / 2) = 5 and s is 1.414 / 5 = 0.283. count must be at least 1, since both means divide by it.
Normalisation normalisation(const float* x, const float* y, const uint16_t* indices, int count) {
    double sx = 0, sy = 0;
    for (int i = 0; i < count; ++i) {
        sx += x[indices[i]];
        sy += y[indices[i]];
    }
    const float mx = static_cast<float>(sx / count), my = static_cast<float>(sy / count);
    double sq = 0;
    for (int i = 0; i < count; ++i) {
        const double dx = x[indices[i]] - mx, dy = y[indices[i]] - my;
        sq += dx * dx + dy * dy;
    }
    const double r = sqrt(sq / count);
    return {mx, my, static_cast<float>(sqrt(2.0) / r)};
}

// The 9x9 normal matrix of the normalised direct linear transform, its
// lower triangle column by column.
void dltMatrix(float* m, const float* tx, const float* ty, const float* sx, const float* sy, const uint16_t* indices,
               int count, const Normalisation& ns, const Normalisation& nt) {
    memset(m, 0, 81 * sizeof(float));
    for (int i = 0; i < count; ++i) {
        const int p = indices[i];
        // This is s * (x - mx) multiplied out. The matrices ts and tt in denormalise encode the
        // same scale and offset, so the two places have to change together.
        const float u = ns.s * sx[p] - ns.s * ns.mx, v = ns.s * sy[p] - ns.s * ns.my;
        const float X = nt.s * tx[p] - nt.s * nt.mx, Y = nt.s * ty[p] - nt.s * nt.my;
        // Each pair gives two equations linear in the nine matrix entries: h0*u + h1*v + h2 -
        // X*(h6*u + h7*v + h8) = 0, and the same with h3 to h5 for Y. Summing the products of
        // these rows gives a matrix whose eigenvector for the smallest eigenvalue is the
        // unit-length solution with the least squared residual.
        const float r1[9] = {u, v, 1, 0, 0, 0, -X * u, -X * v, -X};
        const float r2[9] = {0, 0, 0, u, v, 1, -Y * u, -Y * v, -Y};
        for (int c = 0; c < 9; ++c)
            for (int r = c; r < 9; ++r) m[r + 9 * c] += r1[r] * r1[c] + r2[r] * r2[c];
    }
}

// H = Tt^-1 * Hn * Ts; false when its ninth element is too small to scale by.
bool denormalise(GeomTransform* t, const float* z, const Normalisation& ns, const Normalisation& nt) {
    const float ts[9] = {ns.s, 0, -ns.s * ns.mx, 0, ns.s, -ns.s * ns.my, 0, 0, 1};
    float tt[9] = {nt.s, 0, -nt.s * nt.mx, 0, nt.s, -nt.s * nt.my, 0, 0, 1};
    // tt is built as the map into normalised target coordinates; the product needs the way back
    // out, hence the inversion in place.
    inv3x3Matrix(tt);
    float hs[9], h[9];
    mul3x3Matrix(hs, z, ts, false);
    mul3x3Matrix(h, tt, hs, false);
    const double h22 = h[8];
    // Tested before t is touched, so a refusal leaves the transform as it was and the caller can
    // fall back to a simpler fit.
    if (fabs(h22) < 1e-10) {
        GEOM_ERROR("HomographyTransform_estimate: the 9-th parameter is too small pp[8]=%f \n", h22);
        return false;
    }
    for (int i = 0; i < 8; ++i) t->forward[i] = static_cast<float>(h[i] / h22);
    recomputeInverse(t);
    return true;
}

// Asks for one eigenpair: range 'I' with il = iu = 1 selects the first eigenvalue in ascending
// order, and vl and vu play no part in that mode. The contents of m are lost. z is meaningful only
// when 0 is returned.
int smallestEigenvector(float* m, float* z, void* work) {
    const char jobz = 'V', range = 'I', uplo = 'L';
    // lwork counts floats: 512 of them fill the 2048 bytes of kGeomTransformScratchBytes, so
    // neither number can change alone.
    const int n = 9, lda = 9, il = 1, iu = 1, ldz = 9, lwork = 512;
    const float vl = 1.0f, vu = 1.0f, abstol = 2e-10f;
    float w[9];
    int found = 0, info = 0;
    replace_ssyevx_(&jobz, &range, &uplo, &n, m, &lda, &vl, &vu, &il, &iu, &abstol, &found, w, z, &ldz,
                    static_cast<float*>(work), &lwork, nullptr, nullptr, &info);
    if (info > 0) GEOM_ERROR("HomographyTransform_estimate:The %d-th eigenvector failed to converge", info);
    if (info < 0) GEOM_ERROR("HomographyTransform_estimate: the %d-th argument is wrong in ssyevx_ call", info);
    return info;
}

// A failed affine fit leaves t untouched, and the rigid fit then overwrites it in either case. The
// result is -1 only when both fail, with the identity in t.
int fallBack(GeomTransform* t, const float* tx, const float* ty, const float* sx, const float* sy,
             const uint16_t* indices, int count) {
    if (AffineTransform_estimate(t, tx, ty, sx, sy, indices, count) == 0) return 0;
    return RigidTransform_estimate(t, tx, ty, sx, sy, indices, count);
}

}  // namespace

// Both allocations succeed or null is returned, so a record from here has a buffer of the stated
// size.
GeomTransformShared* GeomTransformShared_constructor() {
    auto* shared = static_cast<GeomTransformShared*>(_ruzCalloc(1, sizeof(GeomTransformShared)));
    if (!shared) return nullptr;
    shared->buffer = _ruzCalloc(1, kGeomTransformScratchBytes);
    if (!shared->buffer) {
        memset(shared, 0, sizeof *shared);
        _ruzFree(shared);
        return nullptr;
    }
    shared->size = kGeomTransformScratchBytes;
    return shared;
}

void GeomTransformShared_destructor(GeomTransformShared* shared) {
    if (!shared) return;
    if (shared->buffer) _ruzFree(shared->buffer);
    memset(shared, 0, sizeof *shared);
    _ruzFree(shared);
}

// Returns null when memory runs out or the model is outside the enum. shared may be null; the
// homography fit then allocates and frees its own scratch on each call.
GeomTransform* GeomTransform_constructor(int32_t model, GeomTransformShared* shared) {
    auto* t = static_cast<GeomTransform*>(_ruzCalloc(1, sizeof(GeomTransform)));
    if (!t) return nullptr;
    if (model < RIGID || model > HOMOGRAPHY) {
        GEOM_ERROR("GeomTransform_constructor: unknown transform model (%d)", model);
        _ruzFree(t);
        return nullptr;
    }
    setIdentity(t);
    t->model = static_cast<GeomTransformModel>(model);
    t->shared = shared;
    return t;
}

void GeomTransform_destructor(GeomTransform* t) {
    if (t) _ruzFree(t);
}

void GeomTransform_eye(GeomTransform* t) { setIdentity(t); }

int GeomTransform_minSupportPoints(const GeomTransform* t) {
    if (t->model < RIGID || t->model > HOMOGRAPHY) {
        GEOM_ERROR("GeomTransform_minSupportPoints: unknown transform model (%d), reset to RIGID", t->model);
        return 2;
    }
    // Depends on the enum values: RIGID (0) needs 2 pairs, AFFINE (1) 3 and HOMOGRAPHY (2) 4. Each
    // pair supplies two equations, which matches 4, 6 and 8 unknowns.
    return t->model + 2;
}

// Copies the two matrices only. dst keeps its own model and scratch, so a caller that needs the
// models to agree sets that separately, as CRANSAC::execute_1model does.
void GeomTransform_deepCopy(GeomTransform* dst, const GeomTransform* src) {
    memcpy(dst->forward, src->forward, sizeof dst->forward);
    memcpy(dst->inverse, src->inverse, sizeof dst->inverse);
}

// Forces the current matrix into the new model's shape without refitting. Going to RIGID keeps
// h[0], h[1] and the translation: 1.1, 0.2 in the first row makes the second row start -0.2, 1.1.
// HOMOGRAPHY returns early because the matrix, and so its inverse, is unchanged.
void GeomTransform_setModel(GeomTransform* t, int32_t model) {
    float* h = t->forward;
    switch (model) {
        case HOMOGRAPHY: t->model = HOMOGRAPHY; return;
        case AFFINE:
            t->model = AFFINE;
            h[6] = h[7] = 0;
            break;
        case RIGID:
            t->model = RIGID;
            h[3] = -h[1];
            h[4] = h[0];
            h[6] = h[7] = 0;
            break;
        default:
            GEOM_ERROR("GeomTransform_setModel: unknown new model (%d) use the old model (%d)", model, t->model);
            return;
    }
    recomputeInverse(t);
}

// Least-squares fit of X = a*u - b*v + c and Y = b*u + a*v + d, so a uniform scale is fitted along
// with the rotation. Unlike the affine fit it writes t on failure too: the identity, with -1
// returned.
int RigidTransform_estimate(GeomTransform* t, const float* tx, const float* ty, const float* sx, const float* sy,
                            const uint16_t* indices, int count) {
    double S = 0, Su = 0, Sv = 0, SX = 0, SY = 0, P = 0, Q = 0;  // double: as the affine sums
    for (int i = 0; i < count; ++i) {
        const int p = indices[i];
        const double u = sx[p], v = sy[p], X = tx[p], Y = ty[p];
        S += u * u + v * v;
        Su += u;
        Sv += v;
        SX += X;
        SY += Y;
        P += u * X + v * Y;
        Q += u * Y - v * X;
    }
    const float n = static_cast<float>(count);
    const float s = float(S), su = float(Su), sv = float(Sv);
    // Normal matrix for the unknowns in the order a, b, c, d. The zeros are the places where the
    // mixed u*v terms of the two equations cancel.
    float a[16] = {s, 0, su, sv, 0, s, -sv, su, su, -sv, n, 0, sv, su, 0, n};
    float b[4] = {float(P), float(Q), float(SX), float(SY)};
    const int k = solve(a, b, 4);
    int result = 0;
    // With every source point at the origin, for instance, s is 0, the first pivot is refused and
    // k is 1.
    if (k != 0) {
        if (k > 0) CLogger::Log("RigidTransform_estimate: not symmetric positive definite matrix");
        else
            CLogger::Log("RigidTransform_estimate: the %ld-th argument is wrong in sposv_ call", -static_cast<long>(k));
        b[0] = 1;
        b[1] = b[2] = b[3] = 0;
        result = -1;
    } else if (static_cast<double>(b[0]) < 0.95) {
        // b[0] is scale times the cosine of the angle, so rotation counts towards this test as
        // well: 20 degrees at scale 1 gives 0.94.
        b[0] = 1;  // a shrinking fit is taken for a pure translation
        b[1] = 0;
    }
    const float h[8] = {b[0], -b[1], b[2], b[1], b[0], b[3], 0, 0};
    memcpy(t->forward, h, sizeof h);
    recomputeInverse(t);
    return result;
}

int AffineTransform_estimate(GeomTransform* t, const float* tx, const float* ty, const float* sx, const float* sy,
                             const uint16_t* indices, int count) {
    // Summed in double: at 1080p the products reach 1e9, where float sums
    // lose the translation's last pixel fractions.
    double Suu = 0, Suv = 0, Svv = 0, Su = 0, Sv = 0, SuX = 0, SvX = 0, SX = 0, SuY = 0, SvY = 0, SY = 0;
    for (int i = 0; i < count; ++i) {
        const int p = indices[i];
        const double u = sx[p], v = sy[p], X = tx[p], Y = ty[p];
        Suu += u * u;
        Suv += u * v;
        Svv += v * v;
        Su += u;
        Sv += v;
        SuX += u * X;
        SvX += v * X;
        SX += X;
        SuY += u * Y;
        SvY += v * Y;
        SY += Y;
    }
    const float n = static_cast<float>(count);
    const float block[9] = {float(Suu), float(Suv), float(Su), float(Suv), float(Svv),
                            float(Sv),  float(Su),  float(Sv), n};
    // The X and Y coefficients have no unknown in common, so the 6x6 system is the same 3x3 block
    // twice on the diagonal with zeros elsewhere. The count n, at r = c = 2, lands in a[14] and
    // a[35].
    float a[36] = {};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) a[r + 6 * c] = a[(r + 3) + 6 * (c + 3)] = block[r + 3 * c];
    float b[6] = {float(SuX), float(SvX), float(SX), float(SuY), float(SvY), float(SY)};
    const int k = solve(a, b, 6);
    if (k < 0) GEOM_ERROR("AffineTransform_estimate: the argument is wrong in sposv_ call, info_=%d\n", k);
    // t is written only after this check, so callers can go on to the rigid fit with an untouched
    // transform.
    if (k != 0) return -1;
    const float h[8] = {b[0], b[1], b[2], b[3], b[4], b[5], 0, 0};
    memcpy(t->forward, h, sizeof h);
    recomputeInverse(t);
    return 0;
}

int HomographyTransform_estimate(GeomTransform* t, const float* tx, const float* ty, const float* sx, const float* sy,
                                 const uint16_t* indices, int count) {
    // A borrowed buffer stays with its owner; only a block allocated here is freed below, before
    // any fallback runs.
    void* scratch = t->shared ? t->shared->buffer : _ruzCalloc(1, kGeomTransformScratchBytes);
    if (!scratch) return fallBack(t, tx, ty, sx, sy, indices, count);
    const Normalisation ns = normalisation(sx, sy, indices, count), nt = normalisation(tx, ty, indices, count);
    float m[81], z[9];
    dltMatrix(m, tx, ty, sx, sy, indices, count, ns, nt);
    // The order matters: denormalise reads z, which is filled only when the eigen-solver reports
    // 0.
    const bool solved = smallestEigenvector(m, z, scratch) == 0 && denormalise(t, z, ns, nt);
    if (!t->shared) _ruzFree(scratch);
    return solved ? 0 : fallBack(t, tx, ty, sx, sy, indices, count);
}

// Falling back does not change t->model, so a record marked AFFINE or HOMOGRAPHY can hold a rigid
// matrix and still report 0.
int GeomTransform_estimate(GeomTransform* t, const float* tx, const float* ty, const float* sx, const float* sy,
                           const uint16_t* indices, int count) {
    switch (t->model) {
        case RIGID: return RigidTransform_estimate(t, tx, ty, sx, sy, indices, count);
        case AFFINE:
            if (AffineTransform_estimate(t, tx, ty, sx, sy, indices, count) == 0) return 0;
            return RigidTransform_estimate(t, tx, ty, sx, sy, indices, count);
        case HOMOGRAPHY: return HomographyTransform_estimate(t, tx, ty, sx, sy, indices, count);
    }
    const int status = RigidTransform_estimate(t, tx, ty, sx, sy, indices, count);
    GEOM_ERROR("GeomTransform_estimate: unknown transform model (%d) use RIGID", t->model);
    return status;
}

int GeomTransform_numTestsToDo(const GeomTransform* t, uint16_t inliers, uint16_t total) {
    if (total == 0) return 0;
    if (inliers < 1) inliers = 1;
    if (inliers > total) inliers = total;
    // The outlier share in 1024ths, used as the table index: 150 inliers of 200 give 50 * 1024 /
    // 200 = 256. Because inliers is at least 1, the quotient stays below 1024, inside the table.
    const int32_t idx = ((int32_t{total} - inliers) * 1024) / total;
    switch (t->model) {
        case RIGID: return kGeomTestsRigid[idx];
        case AFFINE:
        case HOMOGRAPHY: return kGeomTestsFour[idx];
    }
    GEOM_ERROR("GeomTransform_numTestsToDo: unknown transform model (%d) use RIGID", t->model);
    return kGeomTestsRigid[idx];
}

// Applies a forward matrix, with its implied ninth element of 1, to n points. Each point is read
// into locals before its outputs are written, so the output arrays may be the input arrays
// themselves.
void CelvexVE_GeomTransform_dirs(const float* h, float* outX, float* outY, const float* inX, const float* inY, int n) {
    for (int i = 0; i < n; ++i) {
        const float x = inX[i], y = inY[i];
        // The perspective divisor; for rigid and affine matrices h[6] and h[7] are 0 and q is
        // exactly 1.
        const float q = 1.0f / (fmaf(h[6], x, y * h[7]) + 1.0f);
        outX[i] = q * (h[2] + fmaf(h[0], x, y * h[1]));
        outY[i] = q * (h[5] + fmaf(h[3], x, y * h[4]));
    }
}

int inv3x3Matrix(float* m) {
    const float a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // The determinant expanded along the first column. The entries were copied to locals first, so
    // m can be overwritten with the adjugate over the determinant.
    const float det = g * (b * f - c * e) + (a * (e * i - f * h) - d * (b * i - c * h));
    if (det == 0) return -1;
    const float adj[9] = {(e * i - f * h),  -(b * i - c * h), (b * f - c * e),  -(d * i - f * g), (a * i - c * g),
                          -(a * f - c * d), (d * h - e * g),  -(a * h - b * g), (a * e - b * d)};
    for (int k = 0; k < 9; ++k) m[k] = adj[k] / det;
    return 0;
}

void mul3x3Matrix(float* c, const float* a, const float* b, bool useBlas) {
    // c is cleared before a and b are read, so it must not overlap either of them.
    memset(c, 0, 9 * sizeof(float));
    if (useBlas) {
        // The kernel is column-major: with the operands swapped its product
        // read row by row is a x b.
        blaslite_matrix_matrix_mul_add(BlasliteNoTrans, BlasliteNoTrans, 3, 3, 3, b, a, c);
        return;
    }
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) c[3 * r + k] = a[3 * r] * b[k] + a[3 * r + 1] * b[3 + k] + a[3 * r + 2] * b[6 + k];
}
