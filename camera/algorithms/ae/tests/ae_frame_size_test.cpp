// Frame length: the room's flicker rounding, the cut of an integration the
// frame cannot hold with its gain, the exposure-line steps, unlimited
// frames, the time-lapse frame that divides the sampling period, and the
// two-frame-length table.
#include <gtest/gtest.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::EITUpdateParams;

// The Initialize state: 2348-tick lines, 1632-line frames.
constexpr uint64_t kW = 2348;
constexpr uint32_t kLines = 1632;

EITUpdateParams Record(uint64_t exposure, uint16_t gain) {
    EITUpdateParams r{};
    r.exposure = exposure;
    r.analogGain = gain;
    r.digitalGain = 256;
    return r;
}

TEST(AEFrameSize, TheRoomBecomesWholeFlickerPeriodsUnlessWithinFivePercent) {
    Camera cam;
    cam.run([&] {
        const uint64_t room = kLines * kW;
        struct Case {
            double periods;
            bool cut;
        };
        for (const Case k : {Case{10.5, true}, Case{10.03, false}, Case{10.97, false}, Case{10.2, true}}) {
            CAEAFE c("c", nullptr, 0);
            c.flickerPeriod = static_cast<uint64_t>(room / k.periods);
            EITUpdateParams r = Record(4 * room, 256);
            c.AdjustExposureToBlank(&r);
            EXPECT_EQ(r.exposure, k.cut ? 10 * c.flickerPeriod : room) << k.periods;
        }
    });
}

// A 1/60 s frame of 1632 lines: its half period divides the room (within
// 5 %), so the integration is cut to (1632 - M) x W exactly.
TEST(AEFrameSize, ALongerIntegrationIsCutAndTheGainRaisedUpToTheCap) {
    Camera cam;
    cam.run([&] {
        struct Case {
            uint32_t margin;
            uint64_t exposureRooms4;  // in quarters of the room
            uint16_t gain, cap, secondLimit;
            uint16_t gainOut;
            bool cut;
        };
        const Case cases[] = {
            {0, 6, 256, 16384, 0, 384, true},         {8, 8, 4096, 16384, 0, 8192, true},
            {8, 16, 8192, 16384, 0, 16384, true},      // at the cap
            {8, 16, 8192, 16384, 12000, 12000, true},  // the second limit replaces it
            {8, 3, 300, 16384, 0, 300, false},
        };
        for (const Case& k : cases) {
            CAEAFE c("c", nullptr, 0);
            c.pixelClock = kLines * static_cast<uint32_t>(kW) * 60;
            c.flickerFreq = 60u << 16;
            c.Configure();
            c.exposureMarginLines = k.margin;
            c.maxHighAGC = k.cap;
            c.secondGainLimit = k.secondLimit;
            const uint64_t room = (kLines - k.margin) * kW;
            EITUpdateParams r = Record(room * k.exposureRooms4 / 4, k.gain);
            c.AdjustExposureToBlank(&r);
            EXPECT_EQ(r.exposure, k.cut ? room : room * k.exposureRooms4 / 4) << k.exposureRooms4;
            EXPECT_EQ(r.analogGain, k.gainOut) << k.exposureRooms4;
        }
    });
}

// Base 157, steps of two lines.
TEST(AEFrameSize, IntegrationLandsOnExposureLineSteps) {
    Camera cam;
    cam.run([&] {
        struct Case {
            double lines;
            uint16_t gain;
            uint32_t margin, frame;  // frame 0: the Initialize frames
            uint64_t linesOut;
            uint16_t gainOut;
        };
        const Case cases[] = {
            {5.3, 512, 0, 0, 6, 452},      // up to 6, the gain down
            {5.3, 512, 146, 151, 4, 676},  // 6 does not fit: 4
            {5.3, 256, 0, 0, 4, 337},      // 6 would need a gain below 1: a step less
            {0.5, 256, 0, 0, 2, 256},      // the shortest step at gain 1
        };
        for (const Case& k : cases) {
            CAEAFE c("c", nullptr, 0);
            c.eitParams[0].baseIntegration = 157;
            c.eitParams[0].exposureLineGranularity = 2;
            c.exposureMarginLines = k.margin;
            c.flickerPeriod = 0;
            if (k.frame) c.virtFrmHeight = c.maxVirtFrmHeight = k.frame;
            EITUpdateParams r = Record(157 + static_cast<uint64_t>(k.lines * kW), k.gain);
            c.ComputeFrameSize(&r, 0, false);
            EXPECT_EQ(r.exposure, 157 + k.linesOut * kW) << k.lines << " " << k.margin;
            EXPECT_EQ(r.analogGain, k.gainOut) << k.lines << " " << k.margin;
        }
    });
}

TEST(AEFrameSize, UnlimitedFramesStopAt2To24Lines) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        EITUpdateParams r = Record((1ull << 25) * kW, 256);
        c.ComputeFrameSize(&r, 0, true);
        EXPECT_EQ(r.vFrameSize, 1u << 24);
        r = Record(3000 * kW, 256);
        c.ComputeFrameSize(&r, 0, true);
        EXPECT_EQ(r.vFrameSize, 3000u);
        // A limited frame stops at the longest.
        r = Record(3000 * kW, 256);
        c.ComputeFrameSize(&r, 0, false);
        EXPECT_EQ(r.vFrameSize, kLines);
    });
}

// One sample per 2 s at 46.7 MHz and 2348-tick lines: 39,778 lines a
// period.
TEST(AEFrameSize, TimelapseFramesDivideTheSamplingPeriod) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        constexpr uint32_t kHalfSample = 1u << 23, kTwentyASecond = 20u << 24;
        EXPECT_EQ(c.ComputeVirtualFrameSizeForSampling(700, kHalfSample), 700u);  // smoothing off
        c.timelapseSmoothing = true;
        EXPECT_EQ(c.ComputeVirtualFrameSizeForSampling(700, 0), 700u);
        EXPECT_EQ(c.ComputeVirtualFrameSizeForSampling(700, kHalfSample), 710u);    // 56 frames of 710
        EXPECT_EQ(c.ComputeVirtualFrameSizeForSampling(1200, kTwentyASecond), 0u);  // the period is too short
        // Past the longest frame: whole frames of at most the longest.
        EXPECT_EQ(c.ComputeVirtualFrameSizeForSampling(1700, kHalfSample), 39778u / 25);

        // The time-lapse table: a shorter frame replaces the one in flight only
        // with 10 % to spare; a longer one always.
        aecore::sExposureGainLUT table{};
        table.kind = 14;
        c.expGainTable[aecore::kTypeCustomAE] = &table;
        c.smoothingSamplingRate = kHalfSample;
        c.virtFrmHeight = 100;
        c.maxVirtFrmHeight = 30000;
        c.flickerPeriod = 0;
        struct Case {
            uint32_t needLines, inFlight, out;
        };
        for (const Case k : {Case{15000, 25000, 19889}, Case{19000, 25000, 25000}, Case{15000, 10000, 19889},
                             Case{19889, 19889, 19889}}) {
            EITUpdateParams sent{};
            sent.vFrameSize = k.inFlight;
            c.sentExposure = &sent;
            EITUpdateParams r = Record(k.needLines * kW, 256);
            c.ComputeFrameSize(&r, 0, false);
            EXPECT_EQ(r.vFrameSize, k.out) << k.needLines << " " << k.inFlight;
        }
        // A period shorter than the longest frame keeps the frame in flight.
        c.smoothingSamplingRate = kTwentyASecond;
        EITUpdateParams sent{};
        sent.vFrameSize = 1234;
        c.sentExposure = &sent;
        EITUpdateParams r = Record(1000 * kW, 256);
        c.ComputeFrameSize(&r, 0, false);
        EXPECT_EQ(r.vFrameSize, 1234u);
    });
}

// 46.7 MHz and 2348-tick lines: 331 lines a 1/60 s, 5 % of it 16.6.
TEST(AEFrameSize, TheTwoFrameTableJumpsToTheLongestFrame) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        aecore::sExposureGainLUT table{};
        table.kind = 3;
        c.expGainTable[aecore::kTypeCustomAE] = &table;
        c.virtFrmHeight = 1000;
        c.flickerPeriod = 0;
        struct Case {
            uint32_t lines, out;
        };
        for (const Case k : {Case{900, 1000}, Case{1016, 1000}, Case{1018, kLines}}) {
            EITUpdateParams r = Record(k.lines * kW, 256);
            c.ComputeFrameSize(&r, 0, false);
            EXPECT_EQ(r.vFrameSize, k.out) << k.lines;
        }
    });
}

// SIFR with a fixed readout offset: the offset is reserved in the frame and
// the short exposure is cut to the offset's room.
TEST(AEFrameSize, AFixedSifrOffsetIsReservedAndBoundsTheShortExposure) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        c.fixedSifrRdOffset = 100;
        c.exposureMarginLines = 4;
        c.flickerPeriod = 0;
        EITUpdateParams r = Record(1600 * kW, 256);
        r.sifrEnable = 1;
        r.sifrExposure = 200 * kW;
        r.sifrAnalogGain = 256;
        c.ComputeFrameSize(&r, 0, false);
        EXPECT_EQ(r.sifrRdOffset, 100u);
        EXPECT_EQ(r.vFrameSize, kLines);
        EXPECT_LE(r.exposure, (kLines - 100 - 4) * kW);
        EXPECT_LE(r.sifrExposure, 96 * kW);
        EXPECT_GT(r.sifrAnalogGain, 500);
        // Without SIFR nothing is reserved.
        r = Record(1600 * kW, 256);
        c.ComputeFrameSize(&r, 0, false);
        EXPECT_EQ(r.sifrRdOffset, 0u);
        const uint64_t b = c.eitParams[0].baseIntegration;
        ASSERT_EQ(c.eitParams[0].exposureLineGranularity, 1u);
        EXPECT_EQ(r.exposure, b + (1600 * kW - b) / kW * kW);
    });
}

// The dynamic offset: the short exposure's lines and the margin (at least
// the least offset, or the caller's), rounded up to the offset's
// granularity, and the frame holds both exposures.
TEST(AEFrameSize, ADynamicSifrOffsetFollowsTheShortExposure) {
    Camera cam;
    cam.run([&] {
        struct Case {
            uint64_t sifrLines;
            uint32_t least, minArg, offset;
        };
        const Case cases[] = {
            {50, 20, 0, 56},   // 54 lines up to 8
            {10, 20, 0, 24},   // the least offset, up to 8
            {10, 20, 40, 40},  // the caller's
        };
        for (const Case& k : cases) {
            CAEAFE c("c", nullptr, 0);
            c.dynamicSifrOffset = true;
            c.exposureMarginLines = 4;
            c.eitParams[0].minSifrOffset = static_cast<uint16_t>(k.least);
            c.eitParams[0].sifrOffsetGranularity = 8;
            c.flickerPeriod = 0;
            c.virtFrmHeight = 100;
            EITUpdateParams r = Record(1000 * kW, 256);
            r.sifrEnable = 1;
            r.sifrExposure = k.sifrLines * kW;
            r.sifrAnalogGain = 256;
            c.ComputeFrameSize(&r, 0, true, k.minArg);
            EXPECT_EQ(r.sifrRdOffset, k.offset) << k.sifrLines << " " << k.minArg;
            const uint32_t s =
                static_cast<uint32_t>(k.sifrLines) + 4 > k.least ? static_cast<uint32_t>(k.sifrLines) + 4 : k.least;
            EXPECT_EQ(r.vFrameSize, 1004 + (s > k.minArg ? s : k.minArg)) << k.sifrLines;
        }
    });
}

}  // namespace
}  // namespace camtest
