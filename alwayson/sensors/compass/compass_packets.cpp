/*
 * Judges raw magnetometer packets, inverts the chip's cross-axis matrix and sizes its batches. The
 * judge checks marker, rate, reserved bytes and field-valid bit in turn, and the first failure
 * returns before the outputs or the jump state are touched. Only an accepted packet moves
 * `previous`, the reference for the next jump test. The other two functions keep no state.
 */
#include "alwayson/sensors/compass/compass_packets.h"

#include <math.h>

namespace {
int16_t i16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
constexpr float kJump = 500.0f, kSpike = 2400.0f;
}  // namespace

CompassVerdict CompassJudge::judge(const uint8_t p[kCompassPacketBytes], float field[3], int32_t* temperature) {
    if (p[0] == 0x7F) {
        ++invalid;
        return CompassVerdict::kInvalid;
    }
    if (((p[1] >> 4) & 3) != rateCode) {
        ++mismatched;
        return CompassVerdict::kRateMismatch;
    }
    if (p[4] != 0xFF || p[5] != 0xFF || p[6] != 0xAA || p[7] != 0xAA) {
        ++reservedBad;
        return CompassVerdict::kReservedBad;
    }
    if (!(p[1] & 2)) return CompassVerdict::kFieldInvalid;
    int16_t counts[3] = {i16(p + 10), i16(p + 12), i16(p + 14)};
    bool saturation = false;
    for (int i = 0; i < 3; ++i) {
        if (counts[i] == 32767 || counts[i] == -32768) saturation = true;
        field[i] = float(counts[i]) * scale;
    }
    if (saturation) ++saturated;
    if (!skipJumpTest) {
        bool jump = false, spike = false;
        float largest = 0;
        for (int i = 0; i < 3; ++i) {
            if (fabsf(field[i] - previous[i]) > kJump) jump = true;
            if (fabsf(field[i]) >= kSpike) spike = true;
            if (fabsf(field[i]) > largest) largest = fabsf(field[i]);
        }
        if (jump) {
            ++jumps;
            int32_t fixed = int32_t(largest * 65536.0f);
            if (fixed > jumpMax) jumpMax = fixed;
            // A jump alone is still accepted. A spike leaves `previous` at the last accepted field
            // and lets the next packet that gets this far pass untested, so a lasting change is
            // not rejected again and again. `field` is already overwritten here, so callers must
            // go by the verdict.
            if (spike) {
                ++spikes;
                skipJumpTest = true;
                return CompassVerdict::kSpike;
            }
        }
    }
    for (int i = 0; i < 3; ++i) previous[i] = field[i];
    skipJumpTest = false;
    *temperature = (p[1] & 1) ? int32_t(uint32_t(int32_t(i16(p + 8))) << 11) : 0;
    return CompassVerdict::kAccepted;
}

void compass_cross_axis(const int8_t b[6], float inv[9]) {
    float m[9] = {1, b[0] * 0.0005f, b[1] * 0.0005f, b[2] * 0.0005f, 1, b[3] * 0.0005f, b[4] * 0.0005f, b[5] * 0.0005f,
                  1};
    // The transposed cofactors; dividing them by the determinant gives the inverse. Off-diagonal
    // terms stay within 0.064, which keeps the determinant near 1.
    float c[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                  m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                  m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    float det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
    for (int i = 0; i < 9; ++i) inv[i] = det != 0 ? c[i] / det : (i % 4 == 0 ? 1.0f : 0.0f);
}

uint32_t compass_batch_count(uint32_t interval, uint32_t latency, uint32_t maxBatch) {
    if (interval == 0 || latency == 0) return maxBatch;
    if (interval > latency) return 1;
    // Truncates: 70000 / 20000 gives 3 packets, never more than the latency allows.
    const uint32_t count = latency / interval;
    return count < maxBatch ? count : maxBatch;
}
