// The always-on peer on its own, over plain memory: a request the camera
// builds as laid out is answered with its reply type and sequence; one
// field off its layout is WRONG, so a firmware fault cannot pass. Samples
// come every 5 ms with the withheld sequence left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/zizazoz_aon_peer.h"

namespace {

using sim::ZizazozAonPeer;

constexpr uint64_t kBase = 0x10000, kHz = 24000000;
constexpr uint32_t kRing = ZizazozAonPeer::kRingBytes;

struct Rig {
    sim::Dram dram{0x20000};
    sim::Clock clock{kHz};
    std::vector<std::string> lines;
    uint32_t raised = 0;
    ZizazozAonPeer peer{dram, clock, [this](bool level) { raised += level; },
                        [this](const std::string& l) { lines.push_back(l); }};
    Rig() { peer.place(kBase); }
    uint32_t word(uint64_t at) {
        uint32_t v;
        dram.read(at, &v, 4);
        return v;
    }
    // What the camera writes on endpoint ep's outgoing ring.
    void camera_writes(uint32_t ep, const std::vector<uint8_t>& m) {
        const uint64_t ring = kBase + (4 + ep) * kRing;
        const uint32_t wr = word(ring + 128);
        uint32_t h[4] = {0, static_cast<uint32_t>(m.size()), 0, 0};
        dram.write(ring + 192 + wr, h, 16);
        dram.write(ring + 192 + wr + 16, m.data(), m.size());
        const uint32_t next = wr + static_cast<uint32_t>((m.size() + 16 + 63) / 64 * 64);
        dram.write(ring + 128, &next, 4);
    }
    // The first reply on endpoint ep's incoming ring.
    std::vector<uint8_t> reply(uint32_t ep) {
        const uint64_t ring = kBase + ep * kRing;
        const uint32_t rd = word(ring + 64), n = word(ring + 192 + rd + 4);
        std::vector<uint8_t> m(n);
        dram.read(ring + 192 + rd + 16, m.data(), n);
        return m;
    }
    void run_us(uint64_t us) {
        for (uint64_t t = 0; t < us; t += 50) {
            clock.advance_to(clock.now() + clock.us_to_ticks(50));
            clock.fire_due();
        }
    }
};

std::vector<uint8_t> request(uint16_t type, uint16_t seq, std::vector<uint8_t> body, size_t length) {
    std::vector<uint8_t> m(length, 0);
    m[0] = 2;
    const uint32_t n = static_cast<uint32_t>(body.size());
    std::memcpy(&m[16], &n, 4);
    m[21] = 1 << 4;
    std::memcpy(&m[22], &type, 2);
    std::memcpy(&m[24], &seq, 2);
    const uint32_t routing = 256;
    std::memcpy(&m[36], &routing, 4);
    std::copy(body.begin(), body.end(), m.begin() + 40);
    return m;
}

TEST(AonPeer, ARateSetAsLaidOutIsAnsweredAndAFieldOffIsWrong) {
    struct Case {
        const char* what;
        size_t at;  // the byte changed, 0 none
        uint8_t value;
        bool ok;
    } cases[] = {{"as laid out", 0, 0, true},
                 {"packet header byte 3", 3, 1, false},
                 {"category 2", 21, 0x20, false},
                 {"routing 0", 37, 0, false},
                 {"property 214", 44, 214, false}};
    for (const Case& k : cases) {
        Rig r;
        std::vector<uint8_t> m = request(4, 9, {0, 0, 0, 0, 213, 0, 0, 0, 200, 0, 0, 0}, 52);
        if (k.at) m[k.at] = k.value;
        r.camera_writes(0, m);
        r.peer.start(0, ~0u);
        r.run_us(300);
        EXPECT_EQ(r.peer.all_ok(), k.ok) << k.what;
        const std::vector<uint8_t> a = r.reply(0);
        ASSERT_EQ(a.size(), 44u) << k.what;
        EXPECT_EQ(a[22] | a[23] << 8, 132) << k.what;
        EXPECT_EQ(a[24], 9) << k.what;
        EXPECT_EQ(r.raised, 1u) << k.what;
    }
}

TEST(AonPeer, ALongerRelayedReadIsWrong) {
    Rig r;
    r.camera_writes(1, request(32, 1, std::vector<uint8_t>(13, 0), 56));
    r.peer.start(0, ~0u);
    r.run_us(300);
    EXPECT_FALSE(r.peer.all_ok());
}

TEST(AonPeer, SamplesEveryFiveMillisecondsWithTheWithheldLeftOut) {
    Rig r;
    r.peer.start(3, 1);
    r.run_us(5000);
    EXPECT_EQ(r.peer.samples_sent(), 1u);
    r.run_us(10000);
    EXPECT_EQ(r.peer.samples_sent(), 3u);
    // Endpoint 0 got sequences 0 and 2 (1 withheld), endpoint 3 all three,
    // then a ping on each of 0-2.
    EXPECT_EQ(r.word(kBase + 128), 2u * 192 + 64);
    EXPECT_EQ(r.word(kBase + 3 * kRing + 128), 3u * 192);
    EXPECT_TRUE(r.peer.all_ok());
}

// A 2 Hz shake of 0.5 degrees about y: sample k (every 5 ms) carries the
// attitude A sin(4 pi t) about y and the rate its derivative.
TEST(AonPeer, AShakeTurnsTheSamplesBackAndForthAboutY) {
    Rig r;
    const double A = 0.5 * 3.14159265358979 / 180, w = 4 * 3.14159265358979;
    r.peer.script_shake(A);
    r.peer.start(20, 0xFFFF);
    r.run_us(110000);
    ASSERT_EQ(r.peer.samples_sent(), 20u);
    for (uint32_t k : {0u, 3u, 12u, 19u}) {
        const uint64_t at = kBase + 3 * kRing + 192 + 192 * k + 16;
        float qy, rate;
        r.dram.read(at + 54, &qy, 4);
        r.dram.read(at + 126, &rate, 4);
        const double t = k * 0.005;
        EXPECT_NEAR(qy, std::sin(A * std::sin(w * t) / 2), 1e-6) << k;
        EXPECT_NEAR(rate, A * w * std::cos(w * t), 1e-5) << k;
    }
}

// A pitch shake with the yaw shake and a pan: the attitude is the yaw
// (shake plus pan) after the pitch, each sample's quaternion that product
// (x, y, z, w) and its rates the body's: the pitch rate, and the yaw rate
// split by the pitch between y and z.
TEST(AonPeer, APitchAndAPanJoinTheShake) {
    Rig r;
    const double A = 0.5 * 3.14159265358979 / 180, P = 0.3 * 3.14159265358979 / 180, pan = 0.1;
    const double w = 4 * 3.14159265358979;
    r.peer.script_shake(A);
    r.peer.script_pitch(P);
    r.peer.script_pan(pan);
    r.peer.start(20, 0xFFFF);
    r.run_us(110000);
    ASSERT_EQ(r.peer.samples_sent(), 20u);
    for (uint32_t k : {0u, 3u, 12u, 19u}) {
        const uint64_t at = kBase + 3 * kRing + 192 + 192 * k + 16;
        float q[4], rate[3];
        r.dram.read(at + 50, q, 16);
        r.dram.read(at + 122, rate, 12);
        const double t = k * 0.005, ax = P * std::sin(w * t), ay = A * std::sin(w * t) + pan * t;
        const double wx = P * w * std::cos(w * t), wy = A * w * std::cos(w * t) + pan;
        const double cx = std::cos(ax / 2), sx = std::sin(ax / 2), cy = std::cos(ay / 2), sy = std::sin(ay / 2);
        EXPECT_NEAR(q[0], cy * sx, 1e-6) << k;
        EXPECT_NEAR(q[1], sy * cx, 1e-6) << k;
        EXPECT_NEAR(q[2], -sy * sx, 1e-6) << k;
        EXPECT_NEAR(q[3], cy * cx, 1e-6) << k;
        EXPECT_NEAR(rate[0], wx, 1e-5) << k;
        EXPECT_NEAR(rate[1], wy * std::cos(ax), 1e-5) << k;
        EXPECT_NEAR(rate[2], -wy * std::sin(ax), 1e-5) << k;
    }
}

// A shake that waits for its anchor: held at its extreme (rate 0) until
// then, then -A cos(w s), s measured from the anchor's own time and not
// from the 5 ms sample grid, so the phase a frame sees follows the stream
// start whatever the boot did before it. An anchor given twice keeps the
// first.
TEST(AonPeer, AnAnchoredShakeTakesItsPhaseFromTheAnchor) {
    const double A = 0.5 * 3.14159265358979 / 180, w = 4 * 3.14159265358979;
    for (uint32_t anchor_us : {31000u, 33500u}) {
        Rig r;
        r.peer.script_shake(A);
        r.peer.shake_from_anchor();
        r.peer.start(20, 0xFFFF);
        r.run_us(anchor_us);
        r.peer.anchor_shake();
        r.run_us(20000);
        r.peer.anchor_shake();
        r.run_us(110000 - anchor_us);
        ASSERT_EQ(r.peer.samples_sent(), 20u);
        // Sample k is sent at (k + 1) x 5 ms and describes k x 5 ms.
        const double origin = (anchor_us - 5000) * 1e-6;
        for (uint32_t k : {0u, 4u, 6u, 11u, 15u, 19u}) {
            const uint64_t at = kBase + 3 * kRing + 192 + 192 * k + 16;
            float qy, rate;
            r.dram.read(at + 54, &qy, 4);
            r.dram.read(at + 126, &rate, 4);
            const double s = std::fmax(0.0, k * 0.005 - origin);
            EXPECT_NEAR(qy, std::sin(-A * std::cos(w * s) / 2), 1e-6) << anchor_us << " " << k;
            EXPECT_NEAR(rate, A * w * std::sin(w * s), 1e-5) << anchor_us << " " << k;
        }
    }
}

}  // namespace
