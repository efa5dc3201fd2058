// The exposure core's brackets of a burst: EV steps around the EIT before
// it, every frame at it, per-frame codes, the host's manual list, and the
// types that compute nothing.
#include <math.h>

#include "camera/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::CAEAFE;
using aecore::sAEBracketingParams;
using aecore::sAEMetaDataExt;

// A core on the simulated sensor's mode and the three-entry table that has
// seen one frame.
struct BracketCore {
    AEFrame f;
    CAEAFE ae{"AEDev00", nullptr, 0};
    BracketCore() {
        const aecore::sEITParams m = SimMode();
        EXPECT_EQ(ae.SetEITBoundaries(0, &m), 0);
        EXPECT_EQ(ae.UpdateEITBoundaries(0), 0);
        EXPECT_EQ(ae.ExposureGainTableSet(0, aecore::kTypeCustomAE, 3, kTable, 1), 0);
        ae.SetStats(&f.in, &f.st);
        ae.Process(CAEAFE::kDefaultFlicker);
    }
    sAEMetaDataExt Run(const sAEBracketingParams& p, uint64_t base, uint8_t first, uint8_t end) {
        sAEMetaDataExt ext{};
        ae.GetMetaDataBracketing(base, first, end, &p, &ext, nullptr, nullptr);
        return ext;
    }
};

constexpr uint64_t kBase = 1920000;  // 40 ms at 2x

TEST(AEBracketing, EVStepsAroundTheBase) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 0;
        p.tag = 9;
        p.frames = 3;
        p.first.ev[0] = -512;
        p.first.ev[1] = 0;
        p.first.ev[2] = 512;
        p.first.ev[3] = 384;  // past the frames: the code byte's low byte below
        p.frames = 4;
        const sAEMetaDataExt ext = k.Run(p, kBase, 0, 4);
        EXPECT_EQ(ext.bracketingActive, 1);
        EXPECT_EQ(ext.bracketKind, 0);
        EXPECT_EQ(ext.bracketCount, 4);
        EXPECT_EQ(ext.bracketRecords[3].bracketByte, 0x80);  // the EV's low byte
        EXPECT_EQ(ext.bracketRecords[3].bracketEVOffset, 384);
        EXPECT_EQ(ext.bracketTag, 9);
        const double want[3] = {0.25, 1.0, 4.0};
        for (int i = 0; i < 3; ++i) {
            const aecore::EITUpdateParams& r = ext.bracketRecords[i];
            EXPECT_NEAR(static_cast<double>(r.currentEIT) / kBase, want[i], 0.05 * want[i]) << i;
            EXPECT_EQ(r.bracketEVOffset, p.first.ev[i]) << i;
            EXPECT_EQ(r.updateFlags, aecore::kFlagsFull);
            EXPECT_EQ(r.bracketBytes[0], i);
            EXPECT_EQ(r.bracketBytes[1], i == 0);
            EXPECT_EQ(r.bracketBytes[2], 0);
            EXPECT_NEAR(r.bracketEITRatio, 256.0 / want[i], 0.06 * 256.0 / want[i]) << i;
        }
        // Past the longest integration at the gain cap: held there, the
        // ratio no longer the step's.
        p.first.ev[0] = 8 * 256;
        p.frames = 1;
        const sAEMetaDataExt far = k.Run(p, kBase, 0, 1);
        const uint64_t most = (((k.ae.maxIntegration * k.ae.maxHighAGC) >> 8) * k.ae.gainCapRemainder) >> 8;
        EXPECT_LE(far.bracketRecords[0].currentEIT, most);
        EXPECT_GT(far.bracketRecords[0].bracketEITRatio, 256u / 256u);
        EXPECT_LT(static_cast<double>(far.bracketRecords[0].currentEIT) / kBase, 256.0);
    });
}

TEST(AEBracketing, TheBaseTypeRepeatsOneExposure) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 2;
        p.frames = 3;
        const sAEMetaDataExt ext = k.Run(p, kBase, 0, 3);
        for (int i = 0; i < 3; ++i) {
            const aecore::EITUpdateParams& r = ext.bracketRecords[i];
            EXPECT_EQ(r.exposure, ext.bracketRecords[0].exposure);
            EXPECT_EQ(r.analogGain, ext.bracketRecords[0].analogGain);
            EXPECT_EQ(r.bracketBytes[0], i);
            EXPECT_EQ(r.bracketBytes[2], i == 2);
            EXPECT_NEAR(static_cast<double>(r.currentEIT) / kBase, 1.0, 0.05);
        }
        // Types 4 and 10 compute nothing, yet count their frames.
        for (uint32_t t : {4u, 10u}) {
            p.type = t;
            const sAEMetaDataExt none = k.Run(p, kBase, 0, 3);
            EXPECT_EQ(none.bracketCount, 3);
            EXPECT_EQ(none.bracketRecords[0].exposure, 0u) << t;
        }
    });
}

// Code 2 exposes for the target under the host's bias: 4.0 EV-bias
// multiplies the target by 2.85.
TEST(AEBracketing, TheTargetCodeFollowsTheBias) {
    Camera c;
    uint64_t eit[2] = {};
    c.run([&] {
        for (int b = 0; b < 2; ++b) {
            BracketCore k;
            k.ae.exposureBias = b ? 1024 : 256;
            sAEBracketingParams p{};
            p.type = 3;
            p.frames = 2;
            p.first.ev[0] = 2;
            p.first.ev[1] = 0;
            const sAEMetaDataExt ext = k.Run(p, kBase / 8, 0, 2);
            eit[b] = ext.bracketRecords[0].currentEIT;
            EXPECT_EQ(ext.bracketRecords[0].bracketByte, 2);
            EXPECT_NEAR(static_cast<double>(ext.bracketRecords[1].currentEIT) / (kBase / 8), 1.0, 0.05);
        }
    });
    ASSERT_GT(eit[0], 0u);
    EXPECT_NEAR(static_cast<double>(eit[1]) / eit[0], 2.85, 0.15);
}

TEST(AEBracketing, TheManualListSetsEachFrame) {
    Camera c;
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 0;
        p.manual = 1;
        p.frames = 2;
        p.first.us[0] = 10000;
        p.first.us[1] = 0;  // at least the least exposure
        p.gains[0] = 512;
        p.gains[1] = 0;     // taken as 1x
        const sAEMetaDataExt ext = k.Run(p, kBase, 0, 2);
        const aecore::EITUpdateParams& a = ext.bracketRecords[0];
        EXPECT_EQ(a.exposure, 240000u);
        EXPECT_EQ(a.analogGain, 512);
        EXPECT_EQ(a.digitalGain, 256);
        EXPECT_EQ(a.currentEIT, 480000u);
        EXPECT_EQ(a.bracketEITRatio, static_cast<uint32_t>(kBase * 256 / 480000));
        EXPECT_EQ(a.bracketEVOffset, static_cast<int16_t>(log2(480000.0 / kBase) * 256));
        EXPECT_GE(a.vFrameSize, 500u);
        const aecore::EITUpdateParams& b = ext.bracketRecords[1];
        EXPECT_EQ(b.exposure, k.ae.minExposure);
        EXPECT_EQ(b.analogGain, 256);
        EXPECT_EQ(b.bracketBytes[2], 1);
        EXPECT_GE(b.bracketEITRatio, 1u);
        // A frame past the lists takes none.
        EXPECT_TRUE(aecore::BracketReadsList(p));
        const sAEMetaDataExt past = k.Run(p, kBase, 12, 14);
        EXPECT_EQ(past.bracketRecords[0].exposure, 0u);
    });
}

// Type 9: each camera of the pair from its own list, both frames as long
// as the longer exposure needs; with SIFR the short readout takes a
// quarter of the exposure at most the fixed offset's lines, and the frame
// reserves the offset and one line more.
TEST(AEBracketing, TheDualManualListSetsBothCameras) {
    struct Case {
        bool sifr;
        uint32_t extra;
    };
    for (const Case& c9 : {Case{false, 0}, Case{true, 21}}) {
        Camera c;
        sAEMetaDataExt ext{};
        uint32_t margin = 0;
        c.run([&] {
            BracketCore k;
            aecore::EITUpdateParams sent{};
            sent.sifrEnable = c9.sifr;
            k.ae.sentExposure = &sent;
            k.ae.SetFixedSifrRDOffset(20);
            margin = k.ae.exposureMarginLines;
            sAEBracketingParams p{};
            p.type = 9;
            p.frames = 2;
            p.first.us[0] = 10000;
            p.gains[0] = 512;
            p.us2[0] = 60000;
            p.gains2[0] = 256;
            p.first.us[1] = 90000;
            p.us2[1] = 5000;
            p.gains2[1] = 1024;
            ext = k.Run(p, kBase, 0, 2);
            k.ae.sentExposure = nullptr;
        });
        const uint32_t lines = c9.sifr ? c9.extra : margin;
        const aecore::EITUpdateParams &a = ext.bracketRecords[0], &b = ext.partnerRecords[0];
        EXPECT_EQ(a.exposure, 240000u) << c9.sifr;
        EXPECT_EQ(b.exposure, 1440000u) << c9.sifr;
        EXPECT_EQ(b.analogGain, 256) << c9.sifr;
        EXPECT_EQ(a.vFrameSize, 3000u + lines) << c9.sifr;
        EXPECT_EQ(b.vFrameSize, a.vFrameSize) << c9.sifr;
        EXPECT_EQ(ext.bracketRecords[1].vFrameSize, 4500u + lines) << c9.sifr;
        EXPECT_EQ(ext.partnerRecords[1].analogGain, 1024) << c9.sifr;
        EXPECT_EQ(ext.partnerRecords[1].bracketBytes[2], 1) << c9.sifr;
        EXPECT_EQ(a.sifrEnable, c9.sifr ? 1u : 0u);
        EXPECT_EQ(a.sifrExposure, c9.sifr ? 20u * 480 : 0u);
        EXPECT_EQ(b.sifrExposure, c9.sifr ? 20u * 480 : 0u);
        EXPECT_EQ(a.sifrAnalogGain, c9.sifr ? 512 : 0);
    }
}

// Around a burst the longest exposure and the gain cap narrow (20 ms at
// 24 MHz: 480,000 ticks; a 4x cap) and come back after it; 0 keeps each,
// and the restore asks a new step either way.
TEST(AEBracketing, TheBurstsLimitsNarrowAndComeBack) {
    Camera c;
    uint64_t during[2] = {}, before[2] = {}, after[2] = {}, kept = 0;
    uint32_t gains[3] = {};
    bool recompute = false;
    c.run([&] {
        BracketCore k;
        before[0] = k.ae.maxEITOfOneFrame, before[1] = k.ae.maxIntegration;
        const uint32_t cap = k.ae.maxHighAGC;
        k.ae.SetBracketingConstraints(20000, 1024);
        during[0] = k.ae.maxEITOfOneFrame, during[1] = k.ae.maxIntegration;
        gains[0] = k.ae.maxAGC, gains[1] = k.ae.maxHighAGC;
        k.ae.recomputeRequest = false;
        k.ae.RestoreBracketingConstraints();
        recompute = k.ae.recomputeRequest;
        after[0] = k.ae.maxEITOfOneFrame, after[1] = k.ae.maxIntegration;
        gains[2] = k.ae.maxHighAGC == cap;
        k.ae.SetBracketingConstraints(0, -5);
        kept = k.ae.maxIntegration;
        gains[1] = gains[1] && k.ae.maxHighAGC == cap;
        k.ae.RestoreBracketingConstraints();
    });
    EXPECT_EQ(during[0], 480000u);
    EXPECT_EQ(during[1], 480000u);
    EXPECT_EQ(gains[0], 1024u);
    EXPECT_EQ(gains[1], 1u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(gains[2], 1u);
    EXPECT_EQ(kept, before[1]);
    EXPECT_TRUE(recompute);
}

// RGB+IR: the RGB camera's EV steps, the infrared partner's fixed frame
// and its pattern per frame; a type the pair has no form for logs and
// prepares nothing, the metadata still written.
TEST(AEBracketing, AnRGBIRPairsInfraredFramesAreFixed) {
    Camera c;
    sAEMetaDataExt ext{}, wrong{};
    c.run([&] {
        BracketCore k;
        sAEBracketingParams p{};
        p.type = 5;
        p.frames = 2;
        p.first.ev[0] = -256;
        p.first.ev[1] = 256;
        p.irPattern[0] = 7;
        p.irPattern[1] = 9;
        k.ae.GetMetaDataRGBIRBracketing(kBase, 0, 2, &p, &ext, nullptr, nullptr);
        p.type = 3;
        k.ae.DbgLevelSet(kDbgLevelError);
        k.ae.GetMetaDataRGBIRBracketing(kBase, 0, 2, &p, &wrong, nullptr, nullptr);
    });
    EXPECT_NEAR(static_cast<double>(ext.bracketRecords[1].currentEIT) / ext.bracketRecords[0].currentEIT, 4.0, 0.3);
    for (int i = 0; i < 2; ++i) {
        const aecore::EITUpdateParams& ir = ext.partnerRecords[i];
        EXPECT_EQ(ir.updateFlags, 0x45E) << i;
        EXPECT_EQ(ir.vFrameSize, 348u) << i;
        EXPECT_EQ(ir.exposure, 476280u) << i;
        EXPECT_EQ(ir.analogGain, 256) << i;
        EXPECT_EQ(ir.bracketEITRatio, 256u) << i;
        EXPECT_EQ(ir.bracketBytes[0], i) << i;
        EXPECT_EQ(ext.bracketRecords[i].sifrEnable, 0u) << i;
    }
    EXPECT_EQ(ext.irPattern[0], 7u);
    EXPECT_EQ(ext.irPattern[1], 9u);
    EXPECT_EQ(ext.irExposure, 476280u);
    EXPECT_EQ(ext.irModeWord, 0xFFFFFFFFu);
    EXPECT_EQ(wrong.bracketingActive, 1);
    EXPECT_EQ(wrong.bracketCount, 2);
    EXPECT_EQ(wrong.bracketRecords[0].exposure, 0u);
    EXPECT_EQ(wrong.partnerRecords[0].exposure, 0u);
    EXPECT_EQ(wrong.irModeWord, 0xFFFFFFFFu);
    EXPECT_EQ(Camera::count("Wrong type of bracketing mode (3) go to RGB+IR"), 1u);
}

}  // namespace
}  // namespace camtest
