// Fits the compass calibration's sphere to field samples read as lines
// "x y z" (µT; at most a ring's 256, the newest kept) and prints
// "ok cx cy cz radius cost".
#include <cstdio>

#include "alwayson/motion/calibration/compass_fit.h"

int main() {
    MtqFieldRing ring;
    float x, y, z;
    while (std::scanf(" %f %f %f", &x, &y, &z) == 3) ring.push({x, y, z});
    MtqSphereFit fit;
    mtqFitSphere(ring, fit);
    const MtqVec3 c = fit.centre();
    std::printf("%d %.9g %.9g %.9g %.9g %.9g\n", fit.ok ? 1 : 0, c.x, c.y, c.z, fit.radius, fit.cost);
    return 0;
}
