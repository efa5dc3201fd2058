// Runs the gyroscope conditioner's filtering over samples read as lines
// "t x y z" (µs, degrees a second), the first line "period p": the
// interval the gyroscope reports before its first sample. Prints each
// output as "t x y z".
#include <cstdio>

#include "alwayson/motion/service/gyro_conditioning.h"

int main() {
    unsigned period = 0;
    if (std::scanf(" period %u", &period) != 1) return 2;
    MtqGyroConditioning c;
    c.select(period);
    unsigned long long t;
    float x, y, z;
    while (std::scanf(" %llu %f %f %f", &t, &x, &y, &z) == 4) {
        MtqVec3 out;
        if (c.take(t, {x, y, z}, &out)) std::printf("%llu %.9g %.9g %.9g\n", t, out.x, out.y, out.z);
    }
    return 0;
}
