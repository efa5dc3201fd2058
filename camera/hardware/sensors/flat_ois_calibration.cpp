#include "camera/hardware/sensors/flat_ois_calibration.h"

#include <math.h>

#include "camera/hardware/sensors/record_bytes.h"

namespace flatois {
namespace {

constexpr int32_t kLimit = 23040;

using recbytes::get;
using recbytes::put;
uint32_t u16(const uint8_t* n, uint32_t p) { return uint32_t{n[p]} << 8 | n[p + 1]; }
int32_t s16(const uint8_t* n, uint32_t p) { return static_cast<int16_t>(n[p] << 8 | n[p + 1]); }

}  // namespace

void CalibratedGains(const uint8_t* n, uint8_t* r, float fudge) {
    const float k = truncf(fudge * 312.32f);
    double gx = u16(n, 0x3B2) / 256.0 * u16(n, 0x39E), gy = u16(n, 0x3B4) / 256.0 * u16(n, 0x3A0);
    if (gx == 0) gx = 2048;
    if (gy == 0) gy = 2048;
    put<int32_t>(r, 4, static_cast<int32_t>(65536.0 / gx * k));
    put<int32_t>(r, 8, static_cast<int32_t>(65536.0 / gy * k));
    const float f = fudge != 0 ? fudge : 1.0f;  // a zero factor would divide by 0
    put<int16_t>(r, 28, static_cast<int16_t>(u16(n, 0x380) / f / 1.22f));
    put<int16_t>(r, 30, static_cast<int16_t>(u16(n, 0x382) / f / 1.22f));
    const uint32_t dx = u16(n, 0x380), dy = u16(n, 0x382);
    put<int32_t>(
        r, 12,
        dx ? static_cast<int32_t>(-static_cast<double>(u16(n, 0x39E)) / dx * (256.0 - u16(n, 0x3B2)) * 256.0) : 0);
    put<int32_t>(
        r, 16,
        dy ? static_cast<int32_t>(static_cast<double>(u16(n, 0x3A0)) / dy * (256.0 - u16(n, 0x3B4)) * 256.0) : 0);
}

void Angles(const uint8_t* n, uint8_t* r) {
    static constexpr uint32_t kAt[4] = {0x3A7, 0x3AB, 0x389, 0x38D};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t p = kAt[i];
        const double degrees = n[p] * 256.0 + n[p + 1] + n[p + 2] / 256.0;
        put<float>(r, 32 + 4 * i, static_cast<float>(degrees * 3.1415927 / 180.0));
    }
}

void TravelLimits(const uint8_t* n, uint8_t* r, double sigma) {
    bool blank = true;
    for (uint32_t i = 0x3C0; i < 0x3D0; ++i) blank = blank && n[i] == 0;
    if (blank) {
        put<int32_t>(r, 64, kLimit);
        put<int32_t>(r, 68, -kLimit);
        put<int32_t>(r, 72, kLimit);
        put<int32_t>(r, 76, -kLimit);
        return;
    }
    const float a1 = get<float>(r, 32), a2 = get<float>(r, 36);
    const double gx = get<int32_t>(r, 4) / 256.0, gy = get<int32_t>(r, 8) / 256.0;
    const int32_t cx = get<int32_t>(r, 20) / 256, cy = get<int32_t>(r, 24) / 256;
    const double ox = get<int32_t>(r, 12) / 65536.0, oy = get<int32_t>(r, 16) / 65536.0;
    struct Corner {
        uint32_t out, x;
        int sx, sy;
        bool cosine, upper;
    };
    static constexpr Corner kCorners[4] = {{64, 0x3C0, 1, 1, true, true},
                                           {68, 0x3C4, -1, -1, true, false},
                                           {72, 0x3C8, -1, 1, false, true},
                                           {76, 0x3CC, 1, -1, false, false}};
    for (const Corner& c : kCorners) {
        const double x = trunc(s16(n, c.x) - cx + c.sx * sigma * ox),
                     y = trunc(s16(n, c.x + 2) - cy + c.sy * sigma * oy);
        const double value = gx * x * (c.cosine ? cos(a1) : sin(a1)) + gy * y * (c.cosine ? cos(a2) : sin(a2));
        const double bounded = c.upper ? fmax(value, kLimit) : fmin(value, -kLimit);
        put<int32_t>(r, c.out, static_cast<int32_t>(fmin(fmax(bounded, -2147483648.0), 2147483647.0)));
    }
}

}  // namespace flatois
