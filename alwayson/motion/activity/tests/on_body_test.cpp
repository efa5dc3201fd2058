// On-body detection: the parameters and their refusals, the features, the
// model's shortcuts and the vote.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "alwayson/motion/activity/on_body.h"

namespace {

// Builds raw parameter blocks, loads them into a detector and checks what it decides. Params holds
// the values by name and bytes() lays them out at the offsets that parameters() reads. Most tests
// then set the features and the saturation flag directly and call decide() once per vote, so the
// vote can be followed without any samples. The last test goes the other way, feeding spectra and
// a ring to onSpectra() and reading the features it leaves behind.
struct Params {
    float p[9] = {};
    uint32_t bands[4] = {1, 4, 5, 20};
    float t1 = 0.5f, t2 = 100, t3 = 0.6f;
    uint32_t window = 5;
    uint8_t anyVote = 0, ratioCheck = 0, mode = 1;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> r(kMtqOnBodyParamBytes, 0);
        memcpy(&r[0], p, 36);
        memcpy(&r[36], bands, 16);
        memcpy(&r[56], &t1, 4);
        memcpy(&r[60], &t2, 4);
        memcpy(&r[64], &window, 4);
        memcpy(&r[68], &t3, 4);
        r[72] = anyVote;
        r[73] = ratioCheck;
        r[74] = mode;
        return r;
    }
};

// Feature A of 0.9 (above p7 = 0.5: P = 1) or 0.05 (below p6 = 0.1: P = 0).
void window(MtqOnBodyDetector& d, bool on) {
    d.featureA = on ? 0.9f : 0.05f;
    d.saturated = 0;
}

// With the other coefficients left at zero, a feature A outside 0.1 to 0.5 fixes each vote at 0 or
// 1, which lets a test spell out its votes one by one.
Params shortcuts() {
    Params k;
    k.p[6] = 0.1f;
    k.p[7] = 0.5f;
    return k;
}

TEST(MotionOnBody, DisabledUntilANonZeroMode) {
    MtqOnBodyDetector d;
    Params k;
    k.mode = 0;
    EXPECT_TRUE(d.parameters(k.bytes().data()));
    for (int i = 0; i < 3; ++i) {
        MtqOnBodyState s = d.decide();
        EXPECT_EQ(s.state, 3u);
        EXPECT_EQ(s.confident, 0u);
    }
}

// Both ends of a band are inclusive bin numbers from 0 to 127. A band of one bin (9..9) is valid,
// while a reversed band or an end of 128 refuses the whole block and leaves the detector disabled.
TEST(MotionOnBody, BandsOutsideTheSpectraAreRefused) {
    const struct {
        uint32_t bands[4];
        bool accepted;
    } cases[] = {{{0, 127, 0, 127}, true}, {{5, 4, 1, 2}, false},    {{1, 128, 1, 2}, false},
                 {{1, 2, 7, 6}, false},    {{1, 2, 3, 4000}, false}, {{9, 9, 9, 9}, true}};
    for (const auto& c : cases) {
        MtqOnBodyDetector d;
        Params k;
        memcpy(k.bands, c.bands, sizeof k.bands);
        EXPECT_EQ(d.parameters(k.bytes().data()), c.accepted)
            << c.bands[0] << ".." << c.bands[1] << ", " << c.bands[2] << ".." << c.bands[3];
        EXPECT_EQ(d.enabled, c.accepted);
    }
}

TEST(MotionOnBody, TheVoteWaitsForItsWindowThenDecidesByMajority) {
    MtqOnBodyDetector d;
    d.parameters(shortcuts().bytes().data());
    // The fifth call already holds three 1s of five but still reports 3, because the answer starts
    // one call after the window fills. The sixth sees 0,1,0,1,0 and the seventh 1,0,1,0,0.
    const bool pattern[] = {true, false, true, false, true, false, false};
    std::vector<uint32_t> states;
    for (bool on : pattern) {
        window(d, on);
        states.push_back(d.decide().state);
    }
    // Five undecided; then the five newest votes, two of five: off.
    EXPECT_EQ(states, (std::vector<uint32_t>{3, 3, 3, 3, 3, 0, 0}));
    // Majority of 4 votes needs 2.
    MtqOnBodyDetector four;
    Params k = shortcuts();
    k.window = 4;
    four.parameters(k.bytes().data());
    for (bool on : {true, true, true, false, false}) {
        window(four, on);
        four.decide();
    }
    window(four, true);
    EXPECT_EQ(four.decide().state, 1u) << "votes 1,0,0,1: two of four";
}

TEST(MotionOnBody, AnyVoteAndConfidence) {
    MtqOnBodyDetector d;
    Params k = shortcuts();
    k.anyVote = 1;
    k.window = 3;
    d.parameters(k.bytes().data());
    for (bool on : {false, false, false}) {
        window(d, on);
        d.decide();
    }
    window(d, true);
    MtqOnBodyState s = d.decide();
    EXPECT_EQ(s.state, 1u);
    EXPECT_EQ(s.confident, 1u);
    window(d, false);
    s = d.decide();
    EXPECT_EQ(s.state, 1u) << "one 1 among the votes";
    EXPECT_EQ(s.confident, 0u) << "the newest vote is 0";
}

TEST(MotionOnBody, TheModelAndSaturation) {
    MtqOnBodyDetector d;
    Params k = shortcuts();
    k.p[0] = 0.0f;  // between the shortcuts: the logistic of 0
    d.parameters(k.bytes().data());
    d.featureA = 0.3f;
    d.decide();
    EXPECT_FLOAT_EQ(d.probability, 0.5f);
    // Saturation overrides both the model and the vote: this is the second call of a window of
    // five, yet the answer is on and confident.
    d.saturated = 1;
    MtqOnBodyState s = d.decide();
    EXPECT_EQ(s.state, 1u);
    EXPECT_EQ(s.confident, 1u);
}

TEST(MotionOnBody, FeaturesFromTheSpectraAndTheTilt) {
    MtqOnBodyDetector d;
    Params k;
    k.mode = 19;  // band energy of the sum less the y spectrum
    d.parameters(k.bytes().data());
    MtqAxesRing ring;
    ring.rate = 100;
    // The same sample throughout keeps the tilt constant, so the ratio has no variation to pick
    // up.
    for (int i = 0; i < 256; ++i) ring.push(0.5f, 0.0f, -0.866f);
    float x[128] = {}, y[128] = {}, z[128] = {}, sum[128] = {};
    for (int i = 0; i < 128; ++i) {
        sum[i] = 2.0f;
        y[i] = 0.5f;
    }
    d.onSpectra(ring, x, y, z, sum);
    // Bands 1..4 and 5..20 are 4 and 16 bins wide, and each bin holds 2.0 - 0.5 = 1.5, giving 0.75
    // and 3.0.
    EXPECT_FLOAT_EQ(d.featureA, 0.125f * 4 * 1.5f);
    EXPECT_FLOAT_EQ(d.featureB, 0.125f * 16 * 1.5f);
    EXPECT_NEAR(d.ratio, 0.0f, 1e-4f) << "a steady tilt";
    EXPECT_EQ(d.saturated, 0);
}

}  // namespace
