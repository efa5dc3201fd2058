/*
 * Checks the packet judge, the cross-axis inverse and the batch count with hand-built and random
 * bytes. The judge tests feed one CompassJudge a sequence of packets, so their order matters: each
 * verdict depends on the previous accepted field and on whether the last packet was a spike.
 * Packet supplies a valid packet that a test then damages or retunes through its status byte.
 */
#include "alwayson/sensors/compass/compass_packets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace {

struct Packet {
    // Status 0x23 means rate code 2 with field and temperature valid, so a judge left at rate code
    // 0 needs byte 1 changed to 0x03.
    uint8_t b[kCompassPacketBytes] = {0x00, 0x23, 0, 0, 0xFF, 0xFF, 0xAA, 0xAA};
    // The copies take the host's byte order, which must be little-endian to match the judge's
    // decoding. The default temperature of 32 is one degree.
    Packet(int16_t x, int16_t y, int16_t z, int16_t t = 32) {
        memcpy(b + 8, &t, 2);
        memcpy(b + 10, &x, 2);
        memcpy(b + 12, &y, 2);
        memcpy(b + 14, &z, 2);
    }
};

TEST(CompassJudge, DamagedPacketsAreCountedAndNeverUsed) {
    CompassJudge j;
    j.scale = 0.1f;
    j.rateCode = 2;
    float f[3];
    int32_t t;
    struct Case {
        unsigned at;
        uint8_t value;
        CompassVerdict verdict;
    };
    // Each case breaks a single check: 0x13 carries rate code 1 instead of 2, and 0x21 clears only
    // the field-valid bit.
    const Case cases[] = {{0, 0x7F, CompassVerdict::kInvalid},
                          {1, 0x13, CompassVerdict::kRateMismatch},
                          {6, 0xAB, CompassVerdict::kReservedBad},
                          {1, 0x21, CompassVerdict::kFieldInvalid}};
    for (const auto& c : cases) {
        Packet p(1, 2, 3);
        p.b[c.at] = c.value;
        EXPECT_EQ(j.judge(p.b, f, &t), c.verdict) << c.at;
    }
    EXPECT_EQ(j.invalid, 1u);
    EXPECT_EQ(j.mismatched, 1u);
    EXPECT_EQ(j.reservedBad, 1u);
    Packet good(100, -100, 4000, 64);
    ASSERT_EQ(j.judge(good.b, f, &t), CompassVerdict::kAccepted);
    EXPECT_FLOAT_EQ(f[0], 10.0f);
    EXPECT_FLOAT_EQ(f[2], 400.0f);
    EXPECT_EQ(t, 64 << 11);  // 2 degrees in 16.16
}

TEST(CompassJudge, JumpsAreDeliveredSpikesDroppedAndTheNextPacketSkipsTheTest) {
    CompassJudge j;
    j.scale = 1.0f;
    float f[3];
    int32_t t;
    Packet first(0, 0, 0);
    first.b[1] = 0x03;
    EXPECT_EQ(j.judge(first.b, f, &t), CompassVerdict::kAccepted);  // first packet: no test
    Packet jump(600, 0, 0);
    jump.b[1] = 0x03;
    EXPECT_EQ(j.judge(jump.b, f, &t), CompassVerdict::kAccepted);
    EXPECT_EQ(j.jumps, 1u);
    EXPECT_EQ(j.jumpMax, 600 * 65536);
    // The y axis sits exactly on the spike limit, which is inclusive, and is 2400 away from the
    // previous 0, so it is a jump as well.
    Packet spike(600, 2400, 0);
    spike.b[1] = 0x03;
    EXPECT_EQ(j.judge(spike.b, f, &t), CompassVerdict::kSpike);
    EXPECT_EQ(j.spikes, 1u);
    // Against the kept x of 600 this would be a jump of 3600 and a spike, so acceptance proves
    // that the test was skipped.
    Packet far(-3000, 0, 0);
    far.b[1] = 0x03;
    EXPECT_EQ(j.judge(far.b, f, &t), CompassVerdict::kAccepted);  // skipped the test after the spike
    // Saturation is counted before the jump test, so the counter moves although this packet ends
    // as a spike.
    Packet saturated(32767, 0, 0);
    saturated.b[1] = 0x03;
    j.judge(saturated.b, f, &t);
    EXPECT_EQ(j.saturated, 1u);
}

TEST(CompassCrossAxis, InvertsTheChipsMatrix) {
    const int8_t zero[6] = {};
    float inv[9];
    compass_cross_axis(zero, inv);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(inv[i], i % 4 == 0 ? 1.0f : 0.0f);
    // Includes the extreme -128, whose term is -0.064. The product with the matrix written out
    // below must be the identity.
    const int8_t b[6] = {100, -50, 20, 127, -128, 7};
    compass_cross_axis(b, inv);
    float m[9] = {1, 0.05f, -0.025f, 0.01f, 1, 0.0635f, -0.064f, 0.0035f, 1};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += m[3 * r + k] * inv[3 * k + c];
            EXPECT_NEAR(s, r == c ? 1.0f : 0.0f, 1e-5f);
        }
}

// Random packets: whatever they hold, judging reads only their 16 bytes and
// an accepted field is the packet's counts times the scale.
TEST(CompassFuzz, AnyPacketIsJudgedFromItsOwnBytes) {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    int seeds = n ? std::atoi(n) : 200;
    std::mt19937 g(602);
    CompassJudge j;
    j.scale = 0.075f;
    for (int seed = 0; seed < seeds * 16; ++seed) {
        uint8_t p[kCompassPacketBytes];
        for (auto& b : p) b = uint8_t(g());
        // Random reserved bytes would almost never match, so about half the packets get valid ones
        // and rate code 0 to reach the later checks.
        if (g() % 2) p[4] = p[5] = 0xFF, p[6] = p[7] = 0xAA, p[1] = uint8_t(p[1] & ~0x30);
        float f[3];
        int32_t t;
        if (j.judge(p, f, &t) == CompassVerdict::kAccepted) {
            int16_t x;
            memcpy(&x, p + 10, 2);
            ASSERT_FLOAT_EQ(f[0], float(x) * 0.075f);
        }
    }
}

TEST(CompassBatch, TheLatencyInPacketsFrom1ToTheMaximum) {
    struct Case {
        uint32_t interval, latency, count;
    };
    // 1000000 / 20000 would be 50 and is cut to the default maximum of 4; 10000 is below the
    // interval and still gives 1.
    const Case cases[] = {{20000, 80000, 4}, {20000, 60000, 3}, {20000, 1000000, 4},
                          {20000, 10000, 1}, {20000, 0, 4},     {0, 50000, 4}};
    for (const Case& c : cases) EXPECT_EQ(compass_batch_count(c.interval, c.latency), c.count) << c.latency;
}

}  // namespace
