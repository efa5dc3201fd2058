// The motion estimate for exposure: a global Lucas-Kanade translation
// between the last and the current 24 x 32 luma grid, refined by
// interpolating nine precomputed correlations instead of warping.
#include <math.h>

#include "camera/algorithms/ae/ae_fd_exposure.h"

namespace aecore {

// Each axis is solved on its own, without the cross term of the gradients. A positive result means
// the content moved towards higher columns or rows from A to B.
int computeLKOF(float* u, float* v, const float* A, const float* B, uint32_t R, uint32_t C) {
    float sxx = 0, syy = 0, sx[3][3] = {}, sy[3][3] = {};
    // The derivative reaches two cells each way, so a border of two is left out.
    if (R >= 5 && C >= 5) {
        for (uint32_t r = 2; r + 2 < R; ++r)
            for (uint32_t c = 2; c + 2 < C; ++c) {
                const auto b = [&](uint32_t rr, uint32_t cc) { return B[rr * C + cc]; };
                // Five-point derivative still scaled by 12: a ramp of 1 per column gives 12. The
                // divisions by 12 and 144 after the loop undo this.
                const float gx = b(r, c - 2) - 8 * b(r, c - 1) + 8 * b(r, c + 1) - b(r, c + 2);
                const float gy = b(r - 2, c) - 8 * b(r - 1, c) + 8 * b(r + 1, c) - b(r + 2, c);
                sxx += gx * gx;
                syy += gy * gy;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const float d = A[(r + dr) * C + (c + dc)] - b(r, c);
                        sx[dr + 1][dc + 1] += gx * d;
                        sy[dr + 1][dc + 1] += gy * d;
                    }
            }
    }
    for (auto& row : sx)
        for (float& s : row) s /= 12;
    for (auto& row : sy)
        for (float& s : row) s /= 12;
    sxx /= 144;
    syy /= 144;
    // With no gradient the division yields a non-finite value; a NaN also fails the loop's range
    // test, and the caller turns it into zero motion.
    float U = sx[1][1] / sxx, V = sy[1][1] / syy;
    // Only neighbours one cell away were correlated, so refinement ends once either axis reaches a
    // whole cell.
    for (int it = 0; it < 5 && U > -1 && U < 1 && V > -1 && V < 1; ++it) {
        // The fractional offset (-V, -U) between the integer neighbours.
        const int er = V >= 0 ? -1 : 1, ec = U >= 0 ? -1 : 1;
        const float au = fabsf(U), av = fabsf(V);
        // Bilinear blend: U = 0.25 and V = 0 take 0.75 of the centre and 0.25 of the column before
        // it.
        const auto at = [&](const float(&s)[3][3]) {
            return (1 - au) * (1 - av) * s[1][1] + (1 - au) * av * s[1 + er][1] + au * (1 - av) * s[1][1 + ec] +
                   au * av * s[1 + er][1 + ec];
        };
        U += at(sx) / sxx;
        V += at(sy) / syy;
    }
    *u = U;
    *v = V;
    return 1;
}

// Reads the fourth value of each n-value tile, so n must be at least 4. Rejected input leaves the
// stored grid and the outputs alone, apart from valid.
void computeMotionParameters(const uint16_t* map, uint32_t n, sCAEFDExposureState* st, float* dx, float* dy,
                             bool* valid) {
    if (valid) *valid = false;
    if (!map || !st || !dx || !dy || n < 4) return;
    constexpr uint32_t R = sCAEFDExposureState::kMotionRows, C = sCAEFDExposureState::kMotionCols;
    float A[R * C], B[R * C];
    for (uint32_t i = 0; i < R * C; ++i) {
        // The old grid must be saved before the new one replaces it as the next call's reference.
        A[i] = st->motionGrid[i];
        st->motionGrid[i] = map[i * n + 3];
        B[i] = st->motionGrid[i];
    }
    if (st->frameCount == 0) {
        *dx = *dy = 0;
        st->lastMotionFrame = 0;
    } else {
        computeLKOF(dx, dy, A, B, R, C);
        // A flat grid has no gradient to measure against: no motion.
        if (!isfinite(*dx) || !isfinite(*dy)) *dx = *dy = 0;
        // The shift is made per frame: 0.6 cells over 3 frames become 0.2.
        const uint32_t g = static_cast<uint32_t>(st->frameCount) - st->lastMotionFrame;
        if (g > 1) {
            *dx /= static_cast<float>(g);
            *dy /= static_cast<float>(g);
        }
        st->lastMotionFrame = st->frameCount;
    }
    if (valid) *valid = true;
}

}  // namespace aecore
