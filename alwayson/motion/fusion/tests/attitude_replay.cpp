// Replays recorded motion through the rotation integrator and an attitude
// filter, as the device-motion container feeds them: every gyroscope sample
// to the filter before the context, every accelerometer sample to the
// context before the filter. Input lines: "a t x y z" (g) or "g t x y z"
// (rad/s), t in microseconds. Output, one line per accelerometer sample:
// "t initialised updated qx qy qz qw".
#include <cstdio>

#include "alwayson/motion/fusion/attitude_filter.h"

int main() {
    MtqRotationIntegrator context;
    context.gyroIntervalUs = 5000;
    MtqAttitudeFilter filter(&context);
    char kind;
    unsigned long long t;
    float x, y, z;
    while (std::scanf(" %c %llu %f %f %f", &kind, &t, &x, &y, &z) == 5) {
        if (kind == 'g') {
            filter.feedGyro({x, y, z}, t);
            context.feedGyro({x, y, z}, t);
            continue;
        }
        context.feedAccel({x, y, z});
        bool updated = filter.feedAccel({x, y, z}, t);
        const MtqQuat& q = *filter.attitude();
        std::printf("%llu %d %d %.9g %.9g %.9g %.9g\n", t, filter.initialized() ? 1 : 0, updated ? 1 : 0, q.x, q.y, q.z,
                    q.w);
    }
    return 0;
}
