// The compass calibration's sphere fit (plain code): well-spread field
// samples lie on a sphere about the hard-iron offset. An algebraic
// least-squares fit (smallest eigenvector of a 5x5 normal matrix, cyclic
// Jacobi) gives a start that Gauss-Newton on (offset, radius) refines.
// Fixed-size matrices on the stack; nothing allocates.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

inline constexpr uint32_t kMtqCompassRingSize = 256;
using MtqFieldRing = MtqRing<MtqVec3, kMtqCompassRingSize>;

// Cyclic Jacobi on a symmetric n x n matrix (row-major, n <= 5): `a` is
// destroyed, `values` receives the eigenvalues, column k of `vectors` the
// eigenvector of values[k]. At most 10 sweeps.
void mtqJacobi(float* a, int n, float* values, float* vectors);

struct MtqSphereFit {
    MtqVec3 mean = {0, 0, 0};    // of the samples
    MtqVec3 offset = {0, 0, 0};  // centre, relative to the mean
    float radius = 0;
    float cost = 3.40282347e38f;  // sum of squared radial residuals
    bool ok = false;

    MtqVec3 centre() const { return mtq::sum(mean, offset); }
};

// The cost of a centre and radius over the ring.
float mtqSphereCost(const MtqFieldRing& ring, MtqVec3 centre, float radius);
// Algebraic fit then refinement. A failed algebraic fit clears offset and
// radius and leaves `fit.cost` as it was.
void mtqFitSphere(const MtqFieldRing& ring, MtqSphereFit& fit);
// Gauss-Newton on (offset, radius), at most 99 steps.
void mtqRefineSphere(const MtqFieldRing& ring, MtqSphereFit& fit);
// Solves P x = b by U-D factors of the symmetric 4 x 4 P (row-major);
// false (logged) on a non-positive or zero pivot.
bool mtqSolveUD4(const float p[16], const float b[4], float x[4]);
