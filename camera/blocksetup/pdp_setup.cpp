/*
 * Packs focus-pixel patterns into a byte descriptor and converts gravity components and a lens
 * position to 16-bit integers. The functions keep no state between calls, and the descriptor is
 * written byte by byte, so neither the buffer's alignment nor the CPU's byte order matters.
 */
#include "camera/blocksetup/pdp_setup.h"

#include <math.h>
#include <string.h>

namespace ridez {
namespace {
void Put16(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }
}  // namespace

uint32_t FpcLayoutClass(uint32_t kind) { return kind == 2 || kind == 5 || kind == 6 ? 1 : 0; }

void GetFPCInfo(uint64_t word, const sFpcPattern patterns[kFpcPatterns], uint32_t kind, uint16_t xOffset,
                uint16_t yOffset, uint8_t out[kFpcDescriptorBytes]) {
    // Eight entries of 24 bytes from offset 8 end at 200, exactly where the word goes.
    constexpr uint32_t kEntriesAt = 8, kWordAt = 200, kTypes = 4;
    memset(out, 0, kFpcDescriptorBytes);
    if (!word) return;
    Put32(out + kWordAt, static_cast<uint32_t>(word));
    Put32(out, 1);
    uint32_t n = 0;
    for (uint32_t i = 0; i < kFpcPatterns; ++i) {
        const sFpcPattern& p = patterns[i];
        if (!p.width || !p.height) continue;
        uint8_t* e = out + kEntriesAt + kFpcEntryBytes * n++;
        Put32(e, FpcLayoutClass(kind));
        // Types 0 to 3 are stored as 1 to 4, leaving 0 for any other type.
        Put32(e + 4, p.type < kTypes ? p.type + 1u : 0u);
        Put16(e + 8, static_cast<uint16_t>(p.x + xOffset));
        Put16(e + 10, static_cast<uint16_t>(p.y + yOffset));
        Put16(e + 12, p.a);
        Put16(e + 14, p.b);
        Put32(e + 16, p.width);
        Put32(e + 20, p.height);
    }
    // Written last, since skipped records make the count known only after the loop.
    Put32(out + 4, n);
}

void GravityAngles(const float v[3], uint16_t out[3]) {
    constexpr double kDegrees = 57.29578;
    for (uint32_t i = 0; i < 3; ++i) {
        // Not a number: no angle, as without a gravity sample.
        if (isnan(v[i])) {
            out[i] = 0;
            continue;
        }
        // Keeps acos within its domain; -1 gives 180, 0 gives 90.
        const double c = v[i] > 1 ? 1 : v[i] < -1 ? -1 : v[i];
        out[i] = static_cast<uint16_t>(acos(c) * kDegrees + 0.5);
    }
}

int16_t LensPosition128(float pixels) {
    // 1.5 pixels gives 192; the limits are applied before the cast, which drops any fraction.
    const double v = static_cast<double>(pixels) * 256 / 2;
    return static_cast<int16_t>(v >= 32767 ? 32767 : v <= -32768 ? -32768 : v);
}

}  // namespace ridez
