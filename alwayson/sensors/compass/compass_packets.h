// The magnetometer's 16-byte sample packets and the checks a packet passes
// before it is used (plain code). Packet: marker (0x7F invalid), status
// (bit 0 temperature valid, bit 1 field valid, bits 4-5 the rate code it
// was measured at), two unused bytes, reserved 0xFFFF and 0xAAAA, the
// temperature (i16, 1/32 degree) and X, Y, Z (i16 counts). Packets come
// from outside the firmware: each is judged from its own bytes and the
// previous accepted field.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kCompassPacketBytes = 16;

enum class CompassVerdict { kAccepted, kInvalid, kRateMismatch, kReservedBad, kFieldInvalid, kSpike };

struct CompassJudge {
    float scale = 0.15f;  // microtesla per count
    uint8_t rateCode = 0;
    bool skipJumpTest = true;  // the next packet skips the jump test
    float previous[3] = {};
    // Counters.
    uint64_t invalid = 0, mismatched = 0, reservedBad = 0, jumps = 0, spikes = 0, saturated = 0;
    int32_t jumpMax = 0;  // largest absolute axis at a jump, 16.16

    // Judges one packet; an accepted one gives its scaled field (µT) and
    // its temperature (16.16 degrees, 0 when not valid).
    CompassVerdict judge(const uint8_t packet[kCompassPacketBytes], float field[3], int32_t* temperature);
};

// The inverse of [[1, a, b], [c, 1, d], [e, f, 1]] with the six signed
// cross-axis bytes times 0.0005 (row-major); the identity when singular.
void compass_cross_axis(const int8_t bytes[6], float inverse[9]);

// Packets the chip gathers per drain: latency / interval (at least 1, at
// most `maxBatch`), `maxBatch` when either is 0.
uint32_t compass_batch_count(uint32_t interval, uint32_t latency, uint32_t maxBatch = 4);
