// The white-balance record: the range and normalised gains, the
// calibration gains at a temperature, the host record's presence and
// words, zero words that would divide, and a reprocessed frame's section.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "camera/algorithms/awb/awb_core.h"
#include "camera/algorithms/awb/awb_ridez.h"
#include "camera/algorithms/awb/tests/awb_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(AWBMetaData, RangeAndNormalisedGains) {
    struct Case {
        uint16_t gain[4];
        uint16_t range, norm[4];
    };
    const Case cases[] = {
        {{7611, 4096, 4096, 9183}, 9183, {3394, 1826, 1826, 4096}},
        {{4096, 4096, 4096, 4096}, 4096, {4096, 4096, 4096, 4096}},
        {{0, 4096, 4096, 9183}, 0, {0, 0, 0, 0}},  // a zero gain divides nothing
    };
    for (const Case& k : cases) {
        uint16_t norm[4], range;
        CAWBAFE::NormaliseGains(k.gain, norm, &range);
        EXPECT_EQ(range, k.range) << k.gain[0];
        for (int i = 0; i < 4; ++i) EXPECT_EQ(norm[i], k.norm[i]) << k.gain[0] << " " << i;
    }
}

TEST(AWBMetaData, TheRecordAndTheHostSection) {
    Camera cam;
    cam.run([&] {
        CAWBAFE awb("awb", nullptr);
        awb.wbGain[0] = 7611;
        awb.wbGain[1] = 4096;
        awb.wbGain[2] = 9183;
        awb.cct = 3750;
        // Reference ratios 1.0 and 1.5 on red, 0.5 and 1.0 on blue.
        const uint16_t bias[4] = {0x4000, 0x2000, 0x6000, 0x4000};
        memcpy(awb.sensorCalBias, bias, sizeof bias);
        sAWBMetaData m{};
        awb.GetMetaData(&m, nullptr);
        EXPECT_EQ(m.colorCalGain[0], 0x5000);
        EXPECT_EQ(m.colorCalGain[1], 0x3000);
        EXPECT_EQ(m.sharedPresent, 0);
        EXPECT_EQ(m.gainUnit, 0x4000);
        EXPECT_EQ(m.gain[0], 7611 * 0x5000 >> 14);
        EXPECT_EQ(m.calBias[1], (1u << 28) / 0x2000);
        awb.sensorCalBias[3] = 0;
        awb.GetMetaData(&m, nullptr);
        EXPECT_EQ(m.calBias[3], 0);
        // With unit calibration: the record's own range and normalised gains.
        const uint16_t unit[4] = {0x4000, 0x4000, 0x4000, 0x4000};
        memcpy(awb.sensorCalBias, unit, sizeof unit);
        std::vector<uint8_t> shared(CAWBAFE::kSharedAWBBytes, 0xA5);
        awb.rgbColorSpace = 2;
        awb.GetMetaData(&m, shared.data());
        EXPECT_EQ(m.sharedPresent, 1);
        EXPECT_EQ(m.gainRange, 9183);
        EXPECT_EQ(m.normGain[0], 3394);
        EXPECT_EQ(m.normGain[3], 4096);
        uint16_t w;
        memcpy(&w, &shared[0], 2);
        EXPECT_EQ(w, 1);
        uint32_t cct;
        memcpy(&cct, &shared[8], 4);
        EXPECT_EQ(cct, 3750u);
        memcpy(&w, &shared[16], 2);
        EXPECT_EQ(w, 9183);
        EXPECT_EQ(shared[6], 0xA5);  // a gap stays
        EXPECT_EQ(shared[179], awb.rgbColorSpace);
        EXPECT_EQ(shared[178], 0xA5);
        EXPECT_EQ(shared[180], 0xA5);  // the face part: no faces
        memcpy(&w, &shared[146], 2);
        EXPECT_EQ(w, 1);
        memcpy(&cct, &shared[56], 4);
        EXPECT_EQ(cct, awb.luxLevel);
    });
}

TEST(AWBMetaData, AReprocessedFramesSection) {
    sAWBMetaData m{};
    m.preGain[0] = 1;
    m.preGain[1] = 2;
    m.preGain[3] = 4;
    m.ccm[8] = -5;
    m.gain[3] = 9;
    m.normGain[0] = 11;
    std::vector<uint8_t> host(512, 0);
    const uint32_t at = 200;
    memcpy(&host[48], &at, 4);
    CAWBAFE::GetHostMetaData4Reprocess(&m, host.data(), static_cast<uint32_t>(host.size()));
    uint16_t w;
    memcpy(&w, &host[at + 92], 2);
    EXPECT_EQ(w, 4);
    int16_t c;
    memcpy(&c, &host[at + 110], 2);
    EXPECT_EQ(c, -5);
    memcpy(&w, &host[at + 120], 2);
    EXPECT_EQ(w, 9);
    memcpy(&w, &host[at + 122], 2);
    EXPECT_EQ(w, 11);
    // A section past the record writes nothing.
    std::vector<uint8_t> small(300, 0);
    const uint32_t late = 250;
    memcpy(&small[48], &late, 4);
    CAWBAFE::GetHostMetaData4Reprocess(&m, small.data(), static_cast<uint32_t>(small.size()));
    for (uint32_t i = 52; i < small.size(); ++i) EXPECT_EQ(small[i], 0) << i;
}

// The internal record goes out and comes back whole; right after a flash
// it also restores the white point, histogram, gains and CCT from before.
TEST(AWBMetaData, TheInternalRecordRestoresAfterAFlash) {
    Camera cam;
    cam.run([&] {
        CAWBAFE awb("awb", nullptr);
        sAWBInternalParams p{};
        awb.GetInternalAWBMetaData(&p);
        p.luxLevel = 77;
        p.savedWhitePoint[0] = 12.0f;
        p.savedWhitePoint[1] = 14.0f;
        p.savedHist[3][4] = 99;
        awb.flashState = 0;
        awb.SetInternalAWBMetaData(&p);
        EXPECT_EQ(awb.internal.luxLevel, 77);
        EXPECT_EQ(awb.filteredHist[3][4], 0u);  // not right after a flash
        const uint32_t before = awb.wbGain[0];
        awb.flashState = CAWBAFE::kFlashJustEnded;
        awb.SetInternalAWBMetaData(&p);
        EXPECT_EQ(awb.filteredHist[3][4], 99u);
        EXPECT_FLOAT_EQ(awb.smoothedWhitePoint[0], 12.0f);
        EXPECT_NE(awb.wbGain[0], before);
        EXPECT_EQ(awb.wbGain[1], 4096u);
        // A white point never estimated (0) leaves the core's own.
        sAWBInternalParams none{};
        awb.flashState = CAWBAFE::kFlashJustEnded;
        awb.SetInternalAWBMetaData(&none);
        EXPECT_FLOAT_EQ(awb.smoothedWhitePoint[0], 12.0f);
        EXPECT_EQ(awb.filteredHist[3][4], 99u);
        awb.SetInternalAWBMetaData(&p);
        awb.SetInternalAWBMetaData(nullptr);
        sAWBInternalParams out{};
        awb.GetInternalAWBMetaData(&out);
        EXPECT_EQ(out.savedHist[3][4], 99u);
    });
}

// This generation's core adds the flicker result (always), the
// photometer's features and the histogram filter's weight (with
// flicker-assisted white balance only) and the smoothing state.
TEST(AWBMetaData, TheHostSectionCarriesTheFlickerPhotometerAndSmoothingParts) {
    Camera cam;
    cam.run([&] {
        CAWBAFERidez awb("awb", nullptr);
        awb.flickerResult.status = 3;
        awb.flickerResult.pair[0] = 50 << 16;
        awb.flickerResult.pair[1] = -(60 << 16);
        awb.flickerResult.value = 0x8000;  // 0.5
        for (int k = 0; k < 15; ++k) awb.photometerMeta.features[k] = 0.25f * static_cast<float>(k + 1);
        awb.photometerMeta.daylight = 0.75f;
        awb.photometerMeta.secondScore = 0.5f;
        awb.histFilterWeight = 0.3f;
        awb.daylight = 0.5f;
        awb.smoothing.gwStdDev = 1.5f;
        awb.smoothing.smoothingFlags = 0x12;
        const auto u32 = [](const std::vector<uint8_t>& h, uint32_t at) {
            uint32_t v;
            memcpy(&v, &h[at], 4);
            return v;
        };
        const auto u16 = [](const std::vector<uint8_t>& h, uint32_t at) {
            uint16_t v;
            memcpy(&v, &h[at], 2);
            return v;
        };
        for (const bool assisted : {false, true}) {
            SCOPED_TRACE(assisted);
            awb.SetFlickerAWBEnable(assisted);
            std::vector<uint8_t> h(CAWBAFE::kSharedAWBBytes, 0xA5);
            sAWBMetaData m{};
            awb.GetMetaData(&m, h.data());
            EXPECT_EQ(h[415], 3);
            EXPECT_EQ(u32(h, 416), 50u << 16);
            EXPECT_EQ(static_cast<int32_t>(u32(h, 420)), -(60 << 16));
            EXPECT_EQ(u32(h, 424), 0x8000u);
            EXPECT_EQ(u16(h, 842), 32767);  // daylight 0.5 x 65535
            EXPECT_EQ(u16(h, 846), 384);
            EXPECT_EQ(u16(h, 848), 0x12);
            if (!assisted) {
                EXPECT_EQ(u32(h, 428), 0xA5A5A5A5u);
                EXPECT_EQ(u32(h, 480), 0xA5A5A5A5u);
                EXPECT_EQ(u16(h, 824), 0xA5A5);
                continue;
            }
            EXPECT_EQ(u32(h, 428), 16384u);   // weighted ratio 0.25 x 65536
            EXPECT_EQ(u32(h, 436), 49152u);   // its spread 0.75
            EXPECT_EQ(u32(h, 440), 114688u);  // the first zero word's slot: 1.75
            EXPECT_EQ(u32(h, 448), 147456u);  // 2.25
            EXPECT_EQ(u32(h, 452), 1u);       // weighted amplitude 1.0, truncated
            EXPECT_EQ(u32(h, 464), 2u);       // weighted brightness 2.5
            EXPECT_EQ(u32(h, 472), 3u);       // brightness spread 3.0
            EXPECT_EQ(u32(h, 476), 49152u);   // daylight 0.75
            EXPECT_EQ(u32(h, 480), 32768u);   // second score 0.5
            EXPECT_EQ(u16(h, 824), 77);       // 0.3 x 256, rounded
        }
        // Without a section the record alone.
        sAWBMetaData m{};
        awb.GetMetaData(&m, nullptr);
        EXPECT_EQ(m.sharedPresent, 0);
    });
}

}  // namespace
// A digital-flash frame: the side estimate leaves the running white point
// alone, in bright light it is the estimate itself, in low light the
// flash region pulls it (without statistics it is 3500 K on the last
// group's line); the frame's record and host section get that point's
// gains, calibration, temperature and matrix; a plain frame none.
TEST(AWBMetaData, ADigitalFlashFrameGetsItsOwnWhitePoint) {
    Camera cam;
    cam.run([&] {
        CAWBAFERidez awb("awb", nullptr);
        const float yA = awb.projectionPoints[29][1] / 256.0f;
        // No statistics (or no valid estimate): the fallback point.
        sAWBInternalParams p{};
        p.estimateValid = 1;
        p.estimatedWhitePoint[0] = p.estimatedWhitePoint[1] = 20;
        static uint32_t hist[32 * 32];
        memset(hist, 0, sizeof hist);
        awb.ComputeDigitalFlashAWB(hist, &p);
        EXPECT_FLOAT_EQ(p.estimatedWhitePoint[0], awb.GetColorRatioXFromCCT(3500));
        EXPECT_FLOAT_EQ(p.estimatedWhitePoint[1], yA);
        // All the mass in the flash region above yA: the point's y comes
        // toward yA.
        const int32_t c = static_cast<int32_t>(lroundf(awb.GetColorRatioXFromCCT(5000)));
        const int32_t j = static_cast<int32_t>(lroundf(yA)) + 2;
        ASSERT_TRUE(c >= 0 && c < 32 && j < 32);
        hist[j * 32 + c] = 1000;
        p.estimatedWhitePoint[0] = static_cast<float>(c);
        p.estimatedWhitePoint[1] = yA + 3;
        awb.ComputeDigitalFlashAWB(hist, &p);
        EXPECT_LT(p.estimatedWhitePoint[1], yA + 3);
        EXPECT_GE(p.estimatedWhitePoint[1], yA);

        // The side estimate beside the running one: two cores on the same
        // frame end with the same white point and gains whether or not the
        // frame is a digital-flash one; bright light takes the estimate as
        // it is, low light (level 9 and below) keeps its working points.
        for (const uint16_t level : {uint16_t{500}, uint16_t{5}}) {
            SCOPED_TRACE(level);
            AWBReady plain, flash;
            for (AWBReady* r : {&plain, &flash}) {
                r->awb.frameCount = r->awb.steadyFrame;
                r->awb.digitalFlashFrame = r == &flash;
                r->awb.ComputeAWBGains(level, 256);
            }
            EXPECT_FLOAT_EQ(flash.awb.whitePoint[0], plain.awb.whitePoint[0]);
            EXPECT_FLOAT_EQ(flash.awb.whitePoint[1], plain.awb.whitePoint[1]);
            EXPECT_EQ(flash.awb.wbGain[0], plain.awb.wbGain[0]);
            EXPECT_GT(flash.awb.digitalFlashWP[0], 0);
            EXPECT_FLOAT_EQ(plain.awb.digitalFlashWP[0], 0);
            const float* w = flash.awb.digitalFlashResult;
            EXPECT_EQ(flash.awb.internal.luxLevel > 9, level > 9);
            if (flash.awb.internal.luxLevel > 9) {
                EXPECT_FLOAT_EQ(w[4], 0);
            } else {
                EXPECT_GT(w[4], 0);
                const float F = 204.0f / 256;  // the lux curve at level 5
                EXPECT_NEAR(flash.awb.digitalFlashWP[0], (1 - F) * w[4] + F * w[6], 1e-4);
            }
        }

        // The low-light boundary: level 9 refines, level 10 does not.
        for (const uint16_t level : {uint16_t{9}, uint16_t{10}}) {
            AWBReady r;
            r.awb.frameCount = r.awb.steadyFrame;
            r.awb.ComputeAWBGains(500, 256);
            r.awb.internal.luxLevel = level;
            r.awb.DigitalFlashEstimate();
            EXPECT_EQ(r.awb.digitalFlashResult[4] != 0, level == 9) << level;
        }

        // The record and host words of the point.
        const auto u16 = [](const std::vector<uint8_t>& h, uint32_t at) {
            uint16_t v;
            memcpy(&v, &h[at], 2);
            return v;
        };
        awb.digitalFlashWP[0] = 14.25f, awb.digitalFlashWP[1] = 16.5f;
        for (const uint8_t df : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(df);
            awb.digitalFlashFrame = df;
            std::vector<uint8_t> h(CAWBAFE::kSharedAWBBytes, 0xA5);
            sAWBMetaData m{};
            awb.GetMetaData(&m, h.data());
            EXPECT_EQ(m.digitalFlashValid, df);
            EXPECT_EQ(u16(h, 570), df);
            if (!df) {
                EXPECT_EQ(u16(h, 572), 0xA5A5);
                continue;
            }
            EXPECT_EQ(m.dfCct, awb.GetCCTFromColorRatio(14.25f, awb.x2CctLut));
            float gr = 0, gb = 0;
            awb.ComputeChannelGainsfromHistWP(14.25f, 16.5f, &gr, &gb);
            EXPECT_EQ(m.dfPreGain[0], static_cast<uint16_t>(floorf(gr * 4096 + 0.5f)));
            EXPECT_EQ(m.dfPreGain[1], 4096);
            EXPECT_EQ(m.dfPreGain[3], static_cast<uint16_t>(floorf(gb * 4096 + 0.5f)));
            EXPECT_EQ(m.dfGainUnit, 0x4000);
            EXPECT_EQ(u16(h, 572), 3648);  // 14.25 x 256
            EXPECT_EQ(u16(h, 574), 4224);
            EXPECT_EQ(u16(h, 580), m.dfPreGain[0]);
            EXPECT_EQ(u16(h, 582), 4096);
            EXPECT_EQ(u16(h, 576), m.dfColorCalGain[0]);
            // Unit calibration: the calibrated gains are the plain ones.
            EXPECT_EQ(m.dfGain[0], m.dfPreGain[0]);
            const uint32_t hi = std::max({m.dfGain[0], m.dfGain[3], uint16_t{4096}});
            const uint32_t lo = std::min({m.dfGain[0], m.dfGain[3], uint16_t{4096}});
            EXPECT_EQ(m.dfGainRange, hi * 4096 / lo);
        }
    });
}

// The face record in the frame's record and host section: the status (5
// after a reset) and the selected face's rectangle and roll; the face
// part (180-198, the pulls at 548) only while it holds faces; a selected
// index past the faces or above 9 selects none.
TEST(AWBMetaData, TheFaceRecordsSelectedFace) {
    Camera cam;
    cam.run([&] {
        CAWBAFERidez awb("awb", nullptr);
        awb.MinimalReset();
        awb.internal.facePull = 1.0f;
        awb.internal.brightFacePull = 0.5f;
        // As many as the record holds: a count past them still reads them all.
        const uint32_t rects[sAWBFaceRecord::kFaces][4] = {{10, 20, 30, 40}, {100, 200, 300, 400}};
        const uint32_t angles[sAWBFaceRecord::kFaces] = {0, 90};
        const auto u16 = [](const std::vector<uint8_t>& h, uint32_t at) {
            uint16_t v;
            memcpy(&v, &h[at], 2);
            return v;
        };
        const auto u32 = [](const std::vector<uint8_t>& h, uint32_t at) {
            uint32_t v;
            memcpy(&v, &h[at], 4);
            return v;
        };
        const struct {
            uint32_t count;
            int32_t selected;
            int want;  // the face whose rectangle is reported, -1 none
        } cases[] = {{2, 1, 1}, {2, 0, 0}, {2, 2, -1}, {12, 10, -1}, {2, -1, -1}, {0, 0, -1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.count * 100 + c.selected);
            awb.SetFaceData(c.count, c.selected, rects, angles, 1920, 1080);
            std::vector<uint8_t> h(CAWBAFE::kSharedAWBBytes, 0xA5);
            sAWBMetaData m{};
            awb.GetMetaData(&m, h.data());
            EXPECT_EQ(m.fdMode, 5);
            EXPECT_EQ(u16(h, 118), 5);
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t v = c.want < 0 ? 0 : rects[c.want][k];
                EXPECT_EQ(m.faceRect[k], v) << k;
                EXPECT_EQ(u32(h, 124 + 4 * k), v) << k;
            }
            EXPECT_EQ(u16(h, 814), c.want < 0 ? 0 : angles[c.want]);
            if (c.count) {
                EXPECT_EQ(u16(h, 180), 0);
                EXPECT_EQ(u16(h, 198), 0);
                EXPECT_EQ(u16(h, 548), (127 << 8) + 255);
            } else {
                EXPECT_EQ(u16(h, 180), 0xA5A5);
                EXPECT_EQ(u16(h, 548), 0xA5A5);
            }
        }
    });
}

}  // namespace camtest
