/*
 * Small, independent calculations that turn frame state into register-ready values, clamped or
 * rounded before they narrow to integers. They keep no state; CarRebuild alone updates a record,
 * which its caller must hold from frame to frame.
 */
#include "camera/frame/blocksetup/frame_adjust.h"

#include <math.h>

namespace ridez {

uint8_t RnfLensShadingOverride(uint32_t sensorId, float lsStrength, bool modeFlag, uint8_t byte) {
    constexpr uint32_t kSensorA = 1556, kSensorB = 882;
    constexpr float kBase = 160;
    if (sensorId != kSensorA && sensorId != kSensorB) return byte;
    if (modeFlag) return static_cast<uint8_t>(kBase);
    const float limit = sensorId == kSensorA ? 200.0f : 192.0f;
    // No lens-shading strength (0 or less) takes the limit, not a division by 0.
    if (!(lsStrength > 0)) return static_cast<uint8_t>(limit);
    // A strength of 0.9 gives 177.8 and rounds to 178; 0.5 gives 320 and is held to the limit,
    // which keeps the cast within 8 bits.
    const float m = kBase / lsStrength;
    return static_cast<uint8_t>(m > limit ? limit : m + 0.5f);
}

bool RnfBypass(bool reprocessing, bool pedestalPreserving, bool enabled, bool tuned) {
    if (reprocessing) return false;
    if (pedestalPreserving) return true;
    return !(enabled && tuned);
}

void AdjustAwbForHr(bool gainDownOn, uint16_t hrGainDownQ12, const uint16_t gains[4], uint16_t applied[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (!gainDownOn) {
            applied[i] = gains[i];
            continue;
        }
        // The largest product, 65535 * 4096, still fits 32 bits. A gain of 4096 over 2048 becomes
        // 8192; results past 16 bits saturate instead of wrapping.
        const uint32_t v = hrGainDownQ12 ? uint32_t{gains[i]} * 4096 / hrGainDownQ12 : 0;
        applied[i] = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
    }
}

sWindow WarpWindow(const sWindow& w, bool warp) {
    if (!warp) return w;
    const double d = static_cast<double>(1.1f);
    const uint32_t nw = static_cast<uint32_t>(round(w.w / d)), nh = static_cast<uint32_t>(round(w.h / d));
    // The shrunk size never exceeds the original, so the unsigned differences cannot wrap: a width
    // of 1920 becomes 1745 and x moves by 87.
    return {w.x + static_cast<int32_t>((w.w - nw) / 2), w.y + static_cast<int32_t>((w.h - nh) / 2), nw, nh};
}

uint32_t FuseLevel1300(float g) {
    if (g <= 1) return 111;
    if (g >= 4096) return 100;
    constexpr float kHigh = 110.76923f, kLow = 100.43077f;
    // Between 32 and 96 the level falls linearly: g = 64 gives about 105.6, returned as 106.
    float b = kHigh;
    if (g >= 96) b = kLow;
    else if (g > 32) b = kHigh + (kLow - kHigh) * (g - 32) / 64;
    return static_cast<uint32_t>(b + 0.5f);
}

sCarWindows CarWindows(int32_t x, int32_t y, uint32_t width, uint32_t height, bool dual) {
    constexpr uint32_t kOverlap = 64;
    sCarWindows c{};
    const int32_t x16 = static_cast<uint16_t>(x), y16 = static_cast<uint16_t>(y);
    c.w[0] = {x16, y16, width, height};
    if (dual) {
        c.w[0].w = width / 2 + kOverlap;
        c.w[1] = {static_cast<int32_t>(width / 2) - static_cast<int32_t>(kOverlap), y16, width / 2 + kOverlap, height};
    }
    return c;
}

bool CarRebuild(sCarMode& kept, uint32_t mode, uint32_t word, const bool flag[2]) {
    // Compare before the record is overwritten below; an unbuilt record never matches, so the
    // first call asks for a build.
    const bool same =
        kept.built && kept.mode == mode && kept.word == word && kept.flag[0] == flag[0] && kept.flag[1] == flag[1];
    kept = {true, mode, word, {flag[0], flag[1]}};
    return !same;
}

}  // namespace ridez
