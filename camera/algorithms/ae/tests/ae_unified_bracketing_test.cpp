// The exposure core's unified brackets: the type-10 table's gain at an
// EIT, each frame's target, a pair's derived camera, and a multi-channel
// slot's frames (the host's manual ones in flicker periods, the infrared
// camera's fixed frame, a camera derived from another slot).
#include <math.h>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::CAEAFE;
using aecore::sAEMetaDataExt;
using aecore::sAEMultiChUnifiedBracketingParams;
using aecore::sAEUnifiedBracketingParams;

constexpr uint32_t kClock = 24000000;
constexpr uint64_t Ms(double ms) { return static_cast<uint64_t>(ms * kClock / 1000); }

// The simulated sensor's mode and three-entry table after one frame, and a
// type-10 table of 1x at 10 ms and 4x at 40 ms.
struct UBCore {
    AEFrame f;
    CAEAFE ae{"AEDev00", nullptr, 0};
    UBCore() {
        const aecore::sEITParams m = SimMode();
        EXPECT_EQ(ae.SetEITBoundaries(0, &m), 0);
        EXPECT_EQ(ae.UpdateEITBoundaries(0), 0);
        EXPECT_EQ(ae.ExposureGainTableSet(0, aecore::kTypeCustomAE, 3, kTable, 1), 0);
        const aecore::sCAEExpGainEntry map[] = {{10000000, 256, {}}, {40000000, 1024, {}}};
        EXPECT_EQ(ae.ExposureGainTableSet(0, 10, 2, map, 1), 0);
        ae.SetStats(&f.in, &f.st);
        ae.Process(CAEAFE::kDefaultFlicker);
    }
};

double Product(const aecore::EITUpdateParams& r) {
    return static_cast<double>(r.exposure) * r.analogGain / 256.0 * r.residualGain / 256.0;
}

// Below the first entry its gain, above the last the last's, between two
// the gain interpolated in the log (half way in the log between 1x and 4x
// is 2x); an empty table leaves the EIT.
TEST(AEUnifiedBracketing, TheTableGainInterpolatesInTheLog) {
    aecore::sExposureGainLUT t{};
    t.count = 2;
    t.entries[0].ticks = Ms(10);
    t.entries[0].gain = 256;
    t.entries[1].ticks = Ms(40);
    t.entries[1].gain = 1024;
    struct Case {
        uint64_t eit, want;
    };
    const Case cases[] = {
        {Ms(5), Ms(5)}, {Ms(10), Ms(10)}, {Ms(20), 2 * Ms(20)}, {Ms(40), 4 * Ms(40)}, {Ms(80), 4 * Ms(80)}};
    for (const Case& k : cases)
        EXPECT_NEAR(static_cast<double>(CAEAFE::UBTableGain(k.eit, &t)), static_cast<double>(k.want), 2.0) << k.eit;
    t.entries[0].gain = 512;
    EXPECT_EQ(CAEAFE::UBTableGain(Ms(5), &t), 2 * Ms(5));
    aecore::sExposureGainLUT empty{};
    EXPECT_EQ(CAEAFE::UBTableGain(Ms(20), &empty), Ms(20));
    EXPECT_EQ(CAEAFE::UBTableGain(Ms(20), nullptr), Ms(20));
}

// Mode 1 at EV 0 multiplies the base by the table's gain there; mode 0
// steps by the EV alone; every target stays inside the core's range.
TEST(AEUnifiedBracketing, EachFramesTargetFollowsItsMode) {
    Camera c;
    c.run([&] {
        UBCore k;
        EXPECT_NEAR(static_cast<double>(k.ae.UBTargetEIT(0, 0, 1, Ms(20))), 2.0 * Ms(20), 4.0);
        EXPECT_NEAR(static_cast<double>(k.ae.UBTargetEIT(0, 0, 1, Ms(5))), 1.0 * Ms(5), 4.0);
        EXPECT_NEAR(static_cast<double>(k.ae.UBTargetEIT(0, 0, 1, Ms(50))), 4.0 * Ms(50), 4.0);
        EXPECT_NEAR(static_cast<double>(k.ae.UBTargetEIT(0, 512, 0, Ms(5))), 4.0 * Ms(5), 4.0);
        EXPECT_NEAR(static_cast<double>(k.ae.UBTargetEIT(0, -256, 2, Ms(20))), 0.5 * Ms(20), 4.0);
        EXPECT_EQ(k.ae.UBTargetEIT(0, -32768, 0, Ms(20)), k.ae.minExposure);
        const uint64_t most = (((k.ae.maxIntegration * k.ae.maxHighAGC) >> 8) * k.ae.gainCapRemainder) >> 8;
        EXPECT_EQ(k.ae.UBTargetEIT(0, 32767, 0, Ms(20)), most);
        // The brightness target under the bias, a host target at the word's
        // top held there: the longest the core allows.
        k.ae.inputTargetBrightness = 0xFFFFFFFF;
        k.ae.exposureBias = 16 * 256;
        EXPECT_EQ(k.ae.UBTargetEIT(0, 0, 3, Ms(20)), most);
    });
}

// A pair (type 16): the own camera's frames on the EV steps, the other's
// derived by its sensitivity: 2.5x keeps the integration and multiplies
// the gain; 0.5x at 1x halves the integration, in whole flicker periods
// (60 Hz: 8.33 ms) once longer than one. Type 14 prepares nothing.
TEST(AEUnifiedBracketing, APairsOtherCameraFollowsItsSensitivity) {
    Camera c;
    sAEMetaDataExt more{}, less{}, wrong{}, huge{};
    bool wrongTaken = true;
    c.run([&] {
        UBCore k;
        sAEUnifiedBracketingParams p{};
        p.type = 16;
        p.tag = 5;
        p.frames = 2;
        p.ev1[0] = 0;
        p.ev1[1] = -512;
        p.set1Bytes.frameTag[0] = 7;
        p.set2Bytes.frameTag[0] = 8;
        aecore::SensorConfigParams own{}, other{};
        own.aeRatio = 1.0f;
        other.aeRatio = 2.5f;
        EXPECT_TRUE(k.ae.GetMetaDataUnifiedBracketing(Ms(20), 0, 2, &p, &more, nullptr, nullptr, &own, &other));
        other.aeRatio = 0.5f;
        EXPECT_TRUE(k.ae.GetMetaDataUnifiedBracketing(Ms(20), 0, 2, &p, &less, nullptr, nullptr, &own, &other));
        other.aeRatio = 1e30f;  // past the ratios a pair has: taken as 1
        EXPECT_TRUE(k.ae.GetMetaDataUnifiedBracketing(Ms(20), 0, 2, &p, &huge, nullptr, nullptr, &own, &other));
        p.type = 14;
        wrongTaken = k.ae.GetMetaDataUnifiedBracketing(Ms(20), 0, 2, &p, &wrong, nullptr, nullptr, &own, &other);
    });
    EXPECT_EQ(more.bracketKind, 16);
    EXPECT_EQ(more.bracketCount, 2);
    EXPECT_EQ(more.bracketTag, 5);
    const aecore::EITUpdateParams& mine = more.bracketRecords[0];
    EXPECT_NEAR(Product(mine), static_cast<double>(Ms(20)), 0.02 * Ms(20));
    EXPECT_EQ(mine.bracketBytes[3], 7);
    EXPECT_EQ(mine.bracketBytes[1], 1);
    EXPECT_EQ(more.bracketRecords[1].bracketBytes[2], 1);
    EXPECT_NEAR(Product(more.bracketRecords[1]) / Product(mine), 0.25, 0.01);
    const aecore::EITUpdateParams& theirs = more.partnerRecords[0];
    EXPECT_EQ(theirs.exposure, mine.exposure);
    EXPECT_NEAR(theirs.analogGain, 2.5 * mine.analogGain, 1.0);
    EXPECT_EQ(theirs.bracketBytes[3], 8);
    EXPECT_EQ(theirs.vFrameSize, mine.vFrameSize);
    // 20 ms at 1x: 10 ms wanted, one period of 8.33 ms at the rest's gain.
    const uint64_t period = (uint64_t{kClock} * 32768 + (60u << 15)) / (60u << 16);
    EXPECT_EQ(less.partnerRecords[0].exposure, period);
    EXPECT_NEAR(less.partnerRecords[0].analogGain, 256.0 * Ms(10) / period, 2.0);
    // -2 EV: 5 ms at 1x, 2.5 ms wanted, shorter than a period: as it is.
    EXPECT_NEAR(static_cast<double>(less.partnerRecords[1].exposure), 0.5 * less.bracketRecords[1].exposure, 1.0);
    EXPECT_EQ(less.partnerRecords[1].analogGain, 256);
    EXPECT_EQ(huge.partnerRecords[0].exposure, huge.bracketRecords[0].exposure);
    EXPECT_EQ(huge.partnerRecords[0].analogGain, huge.bracketRecords[0].analogGain);
    EXPECT_FALSE(wrongTaken);
    EXPECT_EQ(wrong.bracketingActive, 0);
    EXPECT_EQ(wrong.bracketRecords[0].exposure, 0u);
}

// A manual frame of 25 ms at 2x quantised at 50 Hz (10 ms periods) runs 30
// ms at 1.67x, not 20 ms at 2.5x; unquantised it runs as asked. The
// infrared slot takes its fixed frame; a slot derived from another runs
// that one's EIT in its own clock. Slots past the record and sources past
// 2 are refused with nothing written.
TEST(AEUnifiedBracketing, AMultiChannelSlotsFrames) {
    Camera c;
    sAEMetaDataExt ext{}, untouched{};
    int refused[4] = {};
    c.run([&] {
        UBCore k;
        k.ae.flickerFreq = 50u << 16;
        sAEMultiChUnifiedBracketingParams p{};
        p.frames = 3;
        p.cameras = 2;
        p.slots[0].kind = 0;
        for (int i = 0; i < 2; ++i) {
            p.slots[0].f[i].mode = 2;
            p.slots[0].f[i].gain = 2.0f;
            p.slots[0].f[i].us = 25000;
            p.slots[0].f[i].quantise = i == 0;
        }
        p.slots[0].f[2].ev = 256;
        p.slots[1].kind = 3;
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 0, &p, &ext, -1, nullptr), 0);
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 1, &p, &ext, -1, nullptr), 0);
        aecore::SensorConfigParams source{};
        source.sensorClock = kClock / 2;
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 2, &p, &ext, 0, &source), 0);
        refused[0] = k.ae.ComputeMultiUB(Ms(20), 3, &p, &untouched, -1, nullptr);
        refused[1] = k.ae.ComputeMultiUB(Ms(20), 4, &p, &untouched, -1, nullptr);
        refused[2] = k.ae.ComputeMultiUB(Ms(20), 1, &p, &untouched, 3, nullptr);
        refused[3] = k.ae.ComputeMultiUB(Ms(20), -1, &p, &untouched, -1, nullptr);
    });
    const aecore::EITUpdateParams* own = ext.cameras[0].entries;
    EXPECT_EQ(own[0].exposure, Ms(30));
    EXPECT_EQ(own[0].analogGain, 427);  // 1.667 x 256
    EXPECT_NEAR(Product(own[0]), 2.0 * Ms(25), 0.01 * Ms(25));
    EXPECT_EQ(own[1].exposure, Ms(25));
    EXPECT_EQ(own[1].analogGain, 512);
    EXPECT_NEAR(Product(own[2]), 2.0 * Ms(20), 0.02 * Ms(20));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(own[i].bracketBytes[0], i);
        EXPECT_EQ(own[i].bracketBytes[1], i == 0);
        EXPECT_EQ(own[i].bracketBytes[2], i == 2);
        EXPECT_EQ(own[i].updateFlags, aecore::kFlagsFull);
    }
    const aecore::EITUpdateParams& ir = ext.cameras[1].entries[0];
    EXPECT_EQ(ir.updateFlags, 0x45E);
    EXPECT_EQ(ir.exposure, 476280u);
    EXPECT_EQ(ir.vFrameSize, 1u);
    EXPECT_EQ(ext.irExposure, 476280u);
    // The source's 30 ms at half the clock is 60 ms here; its 20 ms base
    // is shorter: two whole periods at 1x.
    EXPECT_EQ(ext.cameras[2].entries[0].exposure, Ms(20));
    EXPECT_EQ(ext.cameras[2].entries[0].analogGain, 256);
    for (int v : refused) EXPECT_EQ(v, -1);
    EXPECT_EQ(untouched.cameras[1].entries[0].exposure, 0u);
    EXPECT_EQ(untouched.cameras[0].channel, 0);
}

// With the sensor reading SIFR and the exposure in flight split, a
// unified bracket's frames stay split: each frame's SIFR exposure x gain is
// its ratio of the frame's (0.25, or 2^step for a given SIFR EV step, a
// step above 0 EV taken as 0); with nothing split in flight none is.
TEST(AEUnifiedBracketing, BracketFramesKeepTheSifrSplitInFlight) {
    Camera c;
    c.run([&] {
        UBCore k;
        aecore::EITUpdateParams sent = k.ae.curExpParams;
        k.ae.readoutMode = 1;
        k.ae.fixedSifrRdOffset = 8;
        sent.sifrEnable = 1;
        k.ae.sentExposure = &sent;
        sAEUnifiedBracketingParams p{};
        p.type = 15;
        p.frames = 3;
        const int16_t step[3] = {0, -256, 256};
        for (int i = 0; i < 3; ++i) {
            p.set1Bytes.mode[i] = 2;
            p.set1Bytes.sifrGiven[i] = i > 0;
            p.sifrEv1[i] = step[i];
        }
        sAEMetaDataExt ext{};
        ASSERT_TRUE(k.ae.GetMetaDataUnifiedBracketing(Ms(8), 0, 3, &p, &ext, nullptr, nullptr, nullptr, nullptr));
        const double want[3] = {0.25, 0.5, 1.0};
        for (int i = 0; i < 3; ++i) {
            const aecore::EITUpdateParams& r = ext.bracketRecords[i];
            ASSERT_EQ(r.sifrEnable, 1u) << i;
            const double main = static_cast<double>(r.exposure) * r.analogGain / 256.0;
            const double sifr = static_cast<double>(r.sifrExposure) * r.sifrAnalogGain / 256.0;
            EXPECT_NEAR(sifr / main, want[i], 0.05 * want[i]) << i;
        }
        sent.sifrEnable = 0;
        ext = {};
        ASSERT_TRUE(k.ae.GetMetaDataUnifiedBracketing(Ms(8), 0, 3, &p, &ext, nullptr, nullptr, nullptr, nullptr));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ext.bracketRecords[i].sifrExposure, 0u) << i;
    });
}

// A manual frame with SIFR at 50 Hz (periods of 10 ms): 25 ms at 2.0
// becomes 30 ms at 1.67 and its SIFR quarter (7.5 ms, a period and more
// in EIT) one whole period more, 10 ms, at 427 x 30 / 10 / 4 = 320; a
// camera derived at 20 ms keeps the source's SIFR share of the EIT; a long
// frame takes the input's 20 ms (1000 lines), 15 ms (750) when it gives
// none; a fourth slot can be derived, never its own; an HDR readout caps
// the SIFR gain at the frame's.
TEST(AEUnifiedBracketing, MultiChannelSifrFramesInFlickerPeriodsAndDerived) {
    Camera c;
    sAEMetaDataExt ext{}, capped{};
    int fourth[2] = {};
    uint32_t lines[3] = {};
    c.run([&] {
        UBCore k;
        k.ae.flickerFreq = 50u << 16;
        aecore::EITUpdateParams sent = k.ae.curExpParams;
        sent.sifrEnable = 1;
        k.ae.sentExposure = &sent;
        sAEMultiChUnifiedBracketingParams p{};
        p.frames = 3;
        p.cameras = 1;
        for (int i = 0; i < 3; ++i) {
            p.slots[0].f[i].mode = 2;
            p.slots[0].f[i].gain = 2.0f;
            p.slots[0].f[i].us = 25000;
            p.slots[0].f[i].quantise = 1;
            p.slots[0].f[i].longFrame = i > 0;
        }
        k.f.in.longFrameMs = 0;
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 0, &p, &ext, -1, nullptr), 0);
        lines[0] = ext.cameras[0].entries[0].vFrameSize;
        lines[1] = ext.cameras[0].entries[1].vFrameSize;
        k.f.in.longFrameMs = 20;
        sAEMetaDataExt longer{};
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 0, &p, &longer, -1, nullptr), 0);
        lines[2] = longer.cameras[0].entries[1].vFrameSize;
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 1, &p, &ext, 0, nullptr), 0);
        fourth[0] = k.ae.ComputeMultiUB(Ms(20), 3, &p, &ext, 0, nullptr);
        fourth[1] = k.ae.ComputeMultiUB(Ms(20), 3, &p, &capped, -1, nullptr);
        // At 200 Hz (2.5 ms periods) 20 ms at 0.8 (205); its SIFR 5 ms
        // becomes 7.5 ms at 256, above the frame's gain, which an HDR
        // readout caps.
        k.ae.flickerFreq = 200u << 16;
        p.slots[0].f[0].us = 20000;
        p.slots[0].f[0].gain = 0.8f;
        k.ae.readoutMode = 1;
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 0, &p, &capped, -1, nullptr), 0);
        k.ae.readoutMode = 0;
        sAEMetaDataExt plain{};
        EXPECT_EQ(k.ae.ComputeMultiUB(Ms(20), 0, &p, &plain, -1, nullptr), 0);
        EXPECT_GT(plain.cameras[0].entries[0].sifrAnalogGain, plain.cameras[0].entries[0].analogGain);
    });
    const aecore::EITUpdateParams& own = ext.cameras[0].entries[0];
    EXPECT_EQ(own.exposure, Ms(30));
    EXPECT_EQ(own.analogGain, 427);
    // The frame's exposure lines may take a line off the SIFR time.
    EXPECT_NEAR(static_cast<double>(own.sifrExposure), Ms(10), 480);
    EXPECT_NEAR(own.sifrAnalogGain, 320, 1);
    EXPECT_EQ(lines[1] - lines[0], 750u);
    EXPECT_EQ(lines[2] - lines[0], 1000u);
    const aecore::EITUpdateParams& d = ext.cameras[1].entries[0];
    EXPECT_EQ(d.exposure, Ms(20));
    EXPECT_EQ(d.analogGain, 256);
    const auto share = [](const aecore::EITUpdateParams& r) {
        return static_cast<double>(r.sifrExposure) * r.sifrAnalogGain /
               (static_cast<double>(r.exposure) * r.analogGain);
    };
    EXPECT_NEAR(share(d), share(own), 0.01 * share(own));
    EXPECT_EQ(fourth[0], 0);
    EXPECT_EQ(fourth[1], -1);
    EXPECT_EQ(ext.cameras[3].entries[0].exposure, Ms(20));
    const aecore::EITUpdateParams& hdr = capped.cameras[0].entries[0];
    ASSERT_EQ(hdr.sifrEnable, 1u);
    EXPECT_EQ(hdr.sifrAnalogGain, hdr.analogGain);
}

}  // namespace
}  // namespace camtest
