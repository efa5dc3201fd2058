// The scaler banks: the set each ratio takes, at the classes' ends, and
// the banks' shape: every phase of every set sums to 1.0, the on-sample
// centre tap falls as the set's downscale grows, and set 0 of the 4-tap
// bank is the cubic convolution's.
#include "camera/foundation/parammaths/scaler_taps.h"

#include "camera/tests/camera_rig.h"

namespace {

using namespace scalertaps;

TEST(ScalerTaps, TheSetOfARatio) {
    struct Case {
        uint32_t ratio;
        int8_t set, set4;
    };
    const Case cases[] = {{65536, 0, 1},      {65535, 1, 0},    {0, 1, 0},        {72090, 3, 4}, {72089, 2, 4},
                          {1u << 20, 31, 13}, {235962, 28, 12}, {235963, 28, 13}, {67535, 2, 2}, {67536, 2, 3},
                          {131105, 12, 10},   {131106, 12, 11}, {0x40000, 31, 13}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetForRatio(c.ratio), c.set) << c.ratio;
        EXPECT_EQ(Set4TapForRatio(c.ratio), c.set4) << c.ratio;
    }
}

// Phase p of a packed set, 9 taps (phases 9-16 mirror 7-0).
void Phase(const int16_t* set, uint32_t p, int32_t out[9]) {
    const bool mirror = p > 8;
    const uint32_t q = mirror ? 16 - p : p;
    for (uint32_t t = 0; t < 9; ++t) {
        int32_t v;
        if (q >= 1 && q <= 7) v = set[t * 8 + q];
        else if (q == 0) v = t < 4 ? set[t * 8] : t < 8 ? set[(7 - t) * 8] : 0;
        else v = t >= 4 ? set[t * 8] : set[(8 - t) * 8];
        out[mirror ? 8 - t : t] = v;
    }
}

// The banks are made at their first use, on the firmware's side.
void Banks() {
    for (uint32_t bank = 0; bank < 2; ++bank) {
        const uint32_t sets = bank ? kBes4TapSets : kBesSets;
        int32_t previousCentre = 8193;
        for (uint32_t s = 0; s < sets; ++s) {
            const int16_t* set = bank ? Bes4TapSet(s) : BesSet(s);
            ASSERT_NE(set, nullptr);
            for (uint32_t p = 0; p <= 16; ++p) {
                int32_t taps[9], sum = 0;
                Phase(set, p, taps);
                for (int32_t t : taps) sum += t;
                EXPECT_EQ(sum, 8192) << bank << " set " << s << " phase " << p;
                if (bank && p <= 8) {
                    EXPECT_TRUE(taps[0] == 0 && taps[7] == 0 && taps[8] == 0) << s << " " << p;
                }
            }
            int32_t on[9];
            Phase(set, 8, on);
            if (s > 1) {
                EXPECT_LE(on[4], previousCentre) << bank << " set " << s;
            }
            previousCentre = on[4];
        }
    }
    int32_t half[9], on[9];
    Phase(Bes4TapSet(0), 0, half);
    Phase(Bes4TapSet(0), 8, on);
    EXPECT_EQ(half[2], -512);
    EXPECT_EQ(half[3], 4608);
    EXPECT_EQ(on[4], 8192);
    EXPECT_EQ(BesSet(32), nullptr);
    EXPECT_EQ(FsclSet(0)[4 * kPhases + 8], 8192);
}

TEST(ScalerTaps, EveryPhaseSumsToOneAndTheCentreFallsWithTheSet) {
    camtest::Camera c;
    c.run(Banks);
}

}  // namespace
