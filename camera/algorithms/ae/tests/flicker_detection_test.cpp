// The flicker detector: which integration times it can use, the
// confidence that switches after nine regular frames, a forced frequency,
// the band spacings it judges and the profile smoothing; the core's
// photometer store.
#include <gtest/gtest.h>
#include <algorithm>
#include <string.h>

#include <vector>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/flicker_detection.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/tests/camera_rig.h"

#include "flicker_vectors.inc"

namespace camtest {
namespace {

// 24 MHz and 480-tick lines: half periods of 500 lines at 50 Hz and 416 at
// 60 Hz.
constexpr uint32_t kClock = 24000000, kLine = 480;
constexpr uint32_t kUsable60 = 25000;  // three half periods of 60 Hz

// A profile of 32 entries around 1000 whose sign pattern (+1 / -1 per
// entry) is `signs`, of the given sign as a whole.
std::vector<uint32_t> Profile(const std::vector<int>& signs, int whole) {
    std::vector<uint32_t> p(signs.size());
    for (size_t i = 0; i < signs.size(); ++i) p[i] = static_cast<uint32_t>(1000 + 100 * whole * signs[i]);
    return p;
}

// Runs of three: crossings every three entries, nine spacings of 3.
std::vector<int> Threes() {
    std::vector<int> s(32);
    for (int i = 0; i < 32; ++i) s[i] = (i / 3) % 2 ? -1 : 1;
    return s;
}

uint32_t Feed(CFlickerDetection& d, std::vector<uint32_t> p, uint32_t lines, uint32_t us, uint32_t forced = 0) {
    return d.Process(p.data(), static_cast<int>(p.size()), lines, us, forced);
}

TEST(FlickerDetection, OnlyWholeHalfPeriodsOfTheAssumedFrequencyAreUsed) {
    Camera cam;
    cam.run([&] {
        struct Case {
            int mode;
            uint32_t us;
            bool usable;
        };
        const Case cases[] = {
            {1, 25000, true},   // x = 3.0
            {1, 25033, true},   // x = 3.004
            {1, 25050, false},  // x = 3.006
            {1, 10000, false},  // x = 1.2
            {0, 10000, true},   // x = 1.0
            {0, 4000, false},   // x = 0.4, rounds to 0
            {0, 0, false},
        };
        for (const Case& k : cases) {
            CFlickerDetection d("fd", nullptr, k.mode, 7);
            Feed(d, Profile(Threes(), 1), 2500, k.us);
            EXPECT_EQ(d.Restarting(), !k.usable) << k.mode << " " << k.us;
        }
    });
}

// Frames alternate the banding's sign, so every difference shows the same
// regular bands of the other frequency.
TEST(FlickerDetection, NineFlickeringFramesSwitchEightDoNot) {
    Camera cam;
    cam.run([&] {
        CFlickerDetection d("fd", nullptr, 1, 7);
        d.Config(kClock, kLine);
        EXPECT_EQ(Feed(d, Profile(Threes(), 1), 2500, kUsable60), 60u);  // stores only
        for (int f = 1; f <= 8; ++f) {
            ASSERT_EQ(Feed(d, Profile(Threes(), f % 2 ? -1 : 1), 2500, kUsable60), 60u) << f;
            EXPECT_EQ(d.ConsecutiveFrames(), static_cast<uint32_t>(f));
        }
        EXPECT_EQ(d.BandCount(), 9u);
        EXPECT_EQ(Feed(d, Profile(Threes(), -1), 2500, kUsable60), 50u);
        EXPECT_EQ(d.Mode(), 0);
        EXPECT_EQ(d.Score(), CFlickerDetection::kScoreReset);
        EXPECT_EQ(d.ConsecutiveFrames(), 0u);
    });
}

// A flat frame between them multiplies the excess by 1.75 and the count
// starts again; without Config the detector never reports.
TEST(FlickerDetection, AQuietFrameRaisesTheScoreAndNoConfigNeverSwitches) {
    Camera cam;
    cam.run([&] {
        CFlickerDetection d("fd", nullptr, 1, 7);
        d.Config(kClock, kLine);
        Feed(d, Profile(Threes(), 1), 2500, kUsable60);
        Feed(d, Profile(Threes(), -1), 2500, kUsable60);
        EXPECT_EQ(d.Score(), 4096u + 18432u);
        Feed(d, Profile(Threes(), -1), 2500, kUsable60);  // no difference
        EXPECT_EQ(d.ConsecutiveFrames(), 0u);
        EXPECT_EQ(d.Score(), 4096u + 32256u);
        // With the check on, an implausible band count keeps the score.
        d.m_bCheckFlickerDataValidForFrameCount = true;
        Feed(d, Profile(Threes(), -1), 2500, kUsable60);
        EXPECT_EQ(d.Score(), 4096u + 32256u);

        CFlickerDetection none("fd", nullptr, 1, 7);
        for (int f = 0; f < 30; ++f) EXPECT_EQ(Feed(none, Profile(Threes(), f % 2 ? -1 : 1), 2500, kUsable60), 60u);
        EXPECT_EQ(none.ConsecutiveFrames(), 0u);
    });
}

TEST(FlickerDetection, AForcedFrequencySwitchesAtOnce) {
    Camera cam;
    cam.run([&] {
        CFlickerDetection d("fd", nullptr, 1, 7);
        d.Config(kClock, kLine);
        Feed(d, Profile(Threes(), 1), 2500, kUsable60);
        Feed(d, Profile(Threes(), -1), 2500, kUsable60, 60);  // the mode it has: runs on
        EXPECT_EQ(d.ConsecutiveFrames(), 1u);
        EXPECT_EQ(Feed(d, Profile(Threes(), 1), 2500, kUsable60, 50), 50u);
        EXPECT_EQ(d.Mode(), 0);
        EXPECT_TRUE(d.Restarting());
        EXPECT_EQ(d.ConsecutiveFrames(), 0u);
        EXPECT_EQ(d.Score(), CFlickerDetection::kScoreReset);
        EXPECT_EQ(Feed(d, Profile(Threes(), 1), 2500, 10000, 60), 60u);
    });
}

// Crossings at 0, 4, 8, 13, 17 and 29: spacings 4, 4, 5, 4, 12; the mean
// without the extremes is 4 and four of five match, enough for n = 5.
TEST(FlickerDetection, BandSpacingsAroundTheirTrimmedMean) {
    Camera cam;
    cam.run([&] {
        std::vector<int> s(32, -1);
        for (int i : {0, 5, 6, 7, 8, 14, 15, 16, 17, 30, 31}) s[i] = 1;
        CFlickerDetection d("fd", nullptr, 1, 7);
        d.Config(kClock, kLine);
        Feed(d, Profile(s, 1), 1300, kUsable60);
        Feed(d, Profile(s, -1), 1300, kUsable60);
        ASSERT_EQ(d.BandCount(), 5u);
        EXPECT_EQ(std::vector<uint32_t>(d.Bands(), d.Bands() + 5), (std::vector<uint32_t>{4, 4, 5, 4, 12}));
        EXPECT_EQ(d.ConsecutiveFrames(), 1u);
        // Over 1000 lines five bands are more than 60 Hz could give: not
        // plausible.
        CFlickerDetection few("fd", nullptr, 1, 7);
        few.Config(kClock, kLine);
        Feed(few, Profile(s, 1), 1000, kUsable60);
        Feed(few, Profile(s, -1), 1000, kUsable60);
        EXPECT_EQ(few.ConsecutiveFrames(), 0u);
    });
}

TEST(FlickerDetection, SmoothingKeepsTheEndsAndSkipsShortProfiles) {
    Camera cam;
    cam.run([&] {
        CFlickerDetection d("fd", nullptr, 1, 7);
        uint32_t two[2] = {10, 30};
        d.Process(two, 2, 100, kUsable60, 0);
        EXPECT_EQ(two[0], 10u);
        EXPECT_EQ(two[1], 30u);
        uint32_t p[32];
        for (uint32_t i = 0; i < 32; ++i) p[i] = i % 2 ? 400 : 0;
        d.Process(p, 32, 100, kUsable60, 0);
        EXPECT_EQ(p[0], 0u);
        EXPECT_EQ(p[31], 400u);
        EXPECT_EQ(p[1], (400u + 0u) / 2);  // (400 + (0 + 0) / 2) / 2
        EXPECT_EQ(p[2], (0u + 400u) / 2);  // neighbours taken before smoothing
        // A profile longer than the buffers grows them and starts over: the
        // frame is stored, every entry smoothed.
        std::vector<uint32_t> big(200, 5);
        big[198] = 1005;
        d.Process(big.data(), 200, 100, kUsable60, 0);
        EXPECT_FALSE(d.Restarting());
        EXPECT_EQ(big[197], (5u + (5u + 1005u) / 2) / 2);
        EXPECT_EQ(d.Differences()[199], -2);  // against the zeroed buffers
        // No profile: the frame cannot be used.
        EXPECT_EQ(d.Process(nullptr, 32, 100, kUsable60, 0), 60u);
        EXPECT_TRUE(d.Restarting());
    });
}

TEST(FlickerDetection, PhotometerStoreKeepsAtMostTwo) {
    Camera cam;
    cam.run([&] {
        CAEAFE core("core", nullptr, 0);
        const uint32_t freq[3] = {50u << 16, 60u << 16, 70u << 16};
        const uint16_t first[3] = {1, 2, 3}, second[3] = {4, 5, 6};
        core.StoreFlickerMetaData(1, 2, freq, first, second);
        const uint32_t other[1] = {99};
        core.StoreFlickerMetaData(7, 0, other, first, second);
        EXPECT_EQ(core.photometer.status, 7u);
        EXPECT_EQ(core.photometer.count, 0u);
        EXPECT_EQ(core.photometer.freq[0], 50u << 16);
        EXPECT_EQ(core.photometer.second[1], 5u);
        core.StoreFlickerMetaData(2, 3, freq, first, second);
        EXPECT_EQ(core.photometer.count, 2u);
        EXPECT_EQ(core.photometer.freq[1], 60u << 16);
    });
}

// Profiles of a 50 Hz lit scene under a rolling shutter at an integration
// of three 60 Hz half periods (flicker_vectors.py): the detector finds the
// bands numpy finds in the light (within an entry), and with implausible
// frames keeping the score it switches on the ninth regular one.
TEST(FlickerDetection, FindsTheBandsOfAFiftyHertzScene) {
    Camera cam;
    cam.run([&] {
        for (bool check : {true, false}) {
            CFlickerDetection d("fd", nullptr, 1, 7);
            d.Config(kClock, kLine);
            d.m_bCheckFlickerDataValidForFrameCount = check;
            int switched = -1;
            for (uint32_t k = 0; k < kOracleFrames && switched < 0; ++k) {
                std::vector<uint32_t> p(kOracleProfiles[k], kOracleProfiles[k] + 32);
                if (Feed(d, p, kOracleLines, kUsable60) == 50) switched = static_cast<int>(k);
                // The smoothing may move a crossing by one entry.
                if (k && switched < 0) {
                    const std::vector<uint32_t>& o = kOracleSpacings[k];
                    ASSERT_EQ(d.BandCount(), o.size()) << k;
                    for (size_t i = 0; i < o.size(); ++i) EXPECT_NEAR(d.Bands()[i], o[i], 1) << k << " " << i;
                }
            }
            EXPECT_EQ(switched, check ? kOracleSwitchFrame : -1) << check;
        }
    });
}

// The same scene through the exposure filter: its row sums (each profile
// entry 62 rows) and capture's 25 ms; with the controller's boundaries the
// detector switches the filter to 50 Hz within its nine frames
// (every frame here is plausible), and the core quantises to it next.
TEST(FlickerDetection, TheFilterSwitchesAFiftyHertzSceneToFifty) {
    Camera cam;
    std::vector<uint32_t> filterHz, coreHz;
    cam.run([&] {
        aerig::Rig r;
        aecore::sEITParams p = CAEChannel::SimulatedSensorMode();
        ASSERT_EQ(r.ae.EITBoundariesSet(0, 0, &p, true), 0);
        ASSERT_EQ(r.ae.EITBoundariesUpdate(0, 0, true), 0);
        r.in.exposureUs = kUsable60;
        for (uint32_t k = 0; k < kOracleFrames; ++k) {
            r.in.rowSums.clear();
            for (uint32_t e = 0; e < 32; ++e)
                r.in.rowSums.insert(r.in.rowSums.end(), 62, static_cast<uint8_t>(kOracleProfiles[k][e]));
            r.Frame(aefsm::kFrameNormal);
            filterHz.push_back(r.ae.Flicker().current >> 16);
            coreHz.push_back(r.ae.Channel(0)->core.flickerFreq >> 16);
        }
        EXPECT_EQ(r.ae.Channel(0)->core.flickerPeriod, 24000000u / 100);  // 10 ms half periods
    });
    ASSERT_EQ(filterHz.size(), kOracleFrames);
    const size_t at = std::find(filterHz.begin(), filterHz.end(), 50u) - filterHz.begin();
    EXPECT_EQ(at, 9u);  // the ninth decision, on the tenth frame
    for (size_t k = 0; k < at && k < filterHz.size(); ++k) EXPECT_EQ(filterHz[k], 60u) << k;
    for (size_t k = at; k < filterHz.size(); ++k) EXPECT_EQ(filterHz[k], 50u) << k;
    ASSERT_LT(at, coreHz.size());
    EXPECT_EQ(coreHz[at], 50u);
}

}  // namespace
}  // namespace camtest
