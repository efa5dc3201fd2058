// The infrared exposure core: its conversions and settings, the
// measurement with faces, the exposure decision with the projector, the
// frame's metadata and the projector's capture sequences.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_ir_core.h"
#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"
#include "framework/tests/rig.h"

namespace camtest {
namespace {

using aecore::CAEAFEIR;
using aecore::EITUpdateParams;
using aecore::sAEBracketingParams;
using aecore::sAEMetaDataExt;

constexpr uint32_t kClock = 162000000, kLine = 2000;
constexpr uint32_t kProjectorMaxUs = 3000, kMaxUs = 16666;

uint32_t Ticks(uint32_t us) { return static_cast<uint32_t>((uint64_t{kClock} * us + 500000) / 1000000); }

// A core at 162 MHz with 2000-tick lines, 810-line frames, a 16x gain cap,
// the projector's 3 ms limit and pattern exposures of 1 and 2 ms.
struct IRCore {
    AEFrame f;
    CAEAFEIR ir{"AEIR", nullptr, 3};
    IRCore() {
        ir.pixelClock = kClock;
        ir.virtFrmWidth = kLine;
        ir.virtFrmHeight = ir.maxVirtFrmHeight = 810;
        ir.maxHighAGC = 4096;
        ir.maxIntegration = Ticks(kMaxUs);
        ir.maxIntegrationTimeUs = kMaxUs;
        ir.SetStats(&f.in, &f.st);
        ir.SetCurrentEITUpdateParam(&f.applied);
        Applied(0);
    }
    void Applied(uint32_t strobe, uint8_t bracketing = 0) {
        ir.SetApplied({strobe, {1000, 2000}, kProjectorMaxUs, bracketing});
    }
    // The measured frame: integration (us), brightness and target.
    void Measured(uint32_t us, float eitUs, int32_t used, int32_t target = 48) {
        ir.irAEMeta.appliedExposureUs = us;
        ir.irAEMeta.eitUs = eitUs;
        ir.irAEMeta.usedBrightness = used;
        ir.irAEMeta.targetBrightness = target;
        f.applied.exposure = Ticks(us);
    }
    EITUpdateParams Decide() {
        ir.SetParamsToMeetTargetEITForIR(&ir.curExpParams);
        return ir.curExpParams;
    }
    sAEMetaDataExt Meta() {
        sAEMetaDataExt ext{};
        ir.GetMetaData(&ext, nullptr, nullptr);
        return ext;
    }
    sAEMetaDataExt Bracket(const sAEBracketingParams& p, uint8_t first, uint8_t end) {
        sAEMetaDataExt ext{};
        ir.GetMetaDataBracketing(1000000, first, end, &p, &ext, nullptr, nullptr);
        return ext;
    }
};

TEST(AEIRCore, ConversionsAtTheClockAndLine) {
    Camera c;
    c.run([&] {
        IRCore k;
        EXPECT_EQ(k.ir.FrameRateToVsize(0x1400), 4050u);
        EXPECT_EQ(k.ir.VsizeToFrameRate(4050), 0x1400u);
        EXPECT_EQ(k.ir.FrameRateToVsize(0), kClock * 256ull / kLine);  // a rate of 0 counts as 1
        const struct {
            uint32_t ticks, us;
        } cases[] = {{162, 1}, {80, 0}, {81, 1}, {162000000, 1000000}, {0xFFFFFFFF, 26512144}};
        for (const auto& e : cases) EXPECT_EQ(k.ir.ExposureToExpTimeUS(e.ticks), e.us) << e.ticks;
        k.ir.virtFrmWidth = 0;
        EXPECT_EQ(k.ir.FrameRateToVsize(0x1400), 0u);
        k.ir.pixelClock = 0;
        EXPECT_EQ(k.ir.ExposureToExpTimeUS(162), 0u);
    });
}

TEST(AEIRCore, HistogramP90) {
    uint32_t h[256] = {};
    EXPECT_EQ(CAEAFEIR::HistP90Index(h), 0);  // empty: 0 reaches 0 at once
    h[0] = 1000;
    EXPECT_EQ(CAEAFEIR::HistP90Index(h), 0);
    memset(h, 0, sizeof h);
    for (int i = 0; i < 10; ++i) h[i] = 10;
    EXPECT_EQ(CAEAFEIR::HistP90Index(h), 8);
    memset(h, 0, sizeof h);
    h[255] = 0xFFFFFFFF;  // the sum wraps at 32 bits as the bins do
    EXPECT_EQ(CAEAFEIR::HistP90Index(h), 255);
}

TEST(AEIRCore, FaceBoxAverage) {
    uint32_t map[16][16];
    for (uint32_t j = 0; j < 16; ++j)
        for (uint32_t k = 0; k < 16; ++k) map[j][k] = j * 16 + k;
    const aecore::sCAEIRGeometry g{0, 0, 1600, 1600};
    // Cells 4 to 7 on both axes, equal weights: (4..7) x 16 + (4..7).
    EXPECT_EQ(CAEAFEIR::calculateFaceAverage(map, {400, 400, 400, 400}, g), 93);
    // Half left of the window: clipped at its edge, columns 0 and 1.
    const aecore::sCAEIRGeometry g2{400, 0, 1600, 1600};
    EXPECT_EQ(CAEAFEIR::calculateFaceAverage(map, {200, 400, 400, 400}, g2), 88);  // rows 4-7, columns 0-1
    EXPECT_EQ(CAEAFEIR::calculateFaceAverage(map, {0, 0, 100, 100}, {0, 0, 0, 1600}), 0);
    // A box past the grid takes only the cells inside.
    EXPECT_EQ(CAEAFEIR::calculateFaceAverage(map, {1500, 1500, 100000, 100000}, g), 255);
}

TEST(AEIRCore, FaceStatusPropertiesAndSettings) {
    Camera c;
    c.run([&] {
        IRCore k;
        CAEAFE::sCIspFDProcDescr d{};
        CAEAFE::sCIspFDProcFaceDescr face{10, 20, 30, 40, 0};
        uint8_t shared[aecore::irhost::kBytes] = {};
        const struct { uint32_t faces, value, status; } cases[] = {{1, 400, 2}, {1, 401, 4}, {0, 401, 2}};
        for (const auto& e : cases) {
            d.w[6] = e.faces;
            d.w[12] = e.value;
            k.ir.SetFaceData(&d, &face, shared);
            EXPECT_EQ(k.ir.irFaceStatus, e.status) << e.value;
            uint32_t w;
            memcpy(&w, shared + aecore::irhost::kFaceStatusAt, 4);
            EXPECT_EQ(w, e.status);
        }
        uint32_t v = 0;
        k.ir.PropertyWrite(269, 7);
        k.ir.PropertyRead(269, &v);
        EXPECT_EQ(v, 1u);
        k.ir.PropertyWrite(274, 700);
        EXPECT_EQ(k.ir.minExposureUs, 700u);
        EXPECT_EQ(k.ir.minExposureUsSetting, 700u);
        k.ir.PropertyWrite(258, 8);  // the core's
        EXPECT_EQ(k.ir.aeMode, 8u);
        k.ir.SetMiscAEParams(0, 3, 77);
        k.ir.SetMiscAEParams(1, 5);
        k.ir.SetMiscAEParams(2, 1);
        k.ir.SetMiscAEParams(9, 1234);
        EXPECT_EQ(k.ir.taviMode, 3u);
        EXPECT_EQ(k.ir.taviRequestWord, 77u);
        EXPECT_EQ(k.ir.taviFdStatus, 5u);
        EXPECT_EQ(k.ir.probeAllPattern6, 1);
        // The stored face-authentication values, in ticks.
        k.ir.initTAVIAEParams(2000, 512, 3);
        EXPECT_EQ(k.ir.irAEMeta.nextProjectorLevel, 255);
        k.ir.StoreTAVIAEParams(true);
        EXPECT_TRUE(k.ir.taviValid);
        EXPECT_EQ(k.ir.taviExposure, Ticks(2000));
        EXPECT_EQ(k.ir.taviGain, 512);
        EXPECT_EQ(k.ir.taviStrobe, 3u);
        k.ir.ResetTAVIAEParams();
        EXPECT_FALSE(k.ir.taviValid);
        // Initialize: 162 MHz, the target 48, the 16666 us limit.
        k.ir.pixelClock = 24000000;
        k.ir.Initialize();
        EXPECT_EQ(k.ir.pixelClock, kClock);
        EXPECT_EQ(k.ir.inputTargetBrightness, 48u);
        EXPECT_EQ(k.ir.maxIntegrationTimeUs, kMaxUs);
        EXPECT_EQ(k.ir.taviMode, 0xFFFFFFFFu);
        EXPECT_EQ(k.ir.probeAllPattern6, 0);
    });
}

// Frames with pattern 0 or 3 outside a bracket meter (the first face's box
// when there is one); pattern 6 and bracket frames leave the values.
TEST(AEIRCore, MeasurementByStrobeAndFaces) {
    Camera c;
    c.run([&] {
        IRCore k;
        k.f.st.windowWidth = k.f.st.windowHeight = 1600;
        k.f.st.hScale = k.f.st.vScale = 1;
        k.f.applied.exposure = Ticks(2000);
        k.ir.EstimateCurrentBrightness();
        const int32_t plain = k.ir.irAEMeta.usedBrightness;
        EXPECT_GT(plain, 0);
        EXPECT_EQ(static_cast<uint32_t>(plain), k.ir.curSceneBrightnessEstimate);
        EXPECT_EQ(k.ir.irAEMeta.appliedExposureUs, 2000u);
        EXPECT_EQ(k.ir.meteredBrightness, static_cast<uint32_t>(plain));
        EXPECT_EQ(k.ir.targetSceneBrightness, 48u);
        // A bright face box in the middle: its average, not the scene's.
        k.f.fill(100, 100, 100);
        for (uint32_t r = 12; r < 20; ++r)
            for (uint32_t col = 12; col < 20; ++col) {
                aecore::_TILE_Stat_Elem& t = k.f.tiles[r * 32 + col];
                t.R[0] = t.G[0] = t.B[0] = 250 * AEFrame::kTilePixels;
            }
        CAEAFE::sCIspFDProcDescr d{};
        d.w[6] = 1;
        CAEAFE::sCIspFDProcFaceDescr face{600, 600, 400, 400, 0};
        k.ir.SetFaceData(&d, &face, nullptr);
        k.ir.EstimateCurrentBrightness();
        const int32_t faced = k.ir.irAEMeta.usedBrightness;
        EXPECT_GT(faced, plain * 2);
        // Pattern 6 and a bracket frame keep the last metered values.
        d.w[6] = 0;
        k.ir.SetFaceData(&d, &face, nullptr);
        for (int i = 0; i < 2; ++i) {
            k.Applied(i == 0 ? 6 : 3, i == 0 ? 0 : 1);
            k.ir.irAEMeta.targetBrightness = 48;
            k.ir.inputTargetBrightness = 90;
            k.ir.EstimateCurrentBrightness();
            EXPECT_EQ(k.ir.irAEMeta.usedBrightness, faced);
            EXPECT_EQ(k.ir.irAEMeta.targetBrightness, 48);
            EXPECT_EQ(k.ir.meteredBrightness, static_cast<uint32_t>(faced));
        }
    });
}

TEST(AEIRCore, NormalModeSwitchesTheProjector) {
    Camera c;
    c.run([&] {
        IRCore k;
        // Unlit, dark, already at the gain cap: the projector goes on at L.
        k.Measured(kMaxUs, kMaxUs * 16.0f, 10);
        EITUpdateParams r = k.Decide();
        EXPECT_EQ(k.ir.irAEMeta.nextExposureUs, kProjectorMaxUs);
        EXPECT_EQ(r.exposure, Ticks(kProjectorMaxUs));
        EXPECT_EQ(r.analogGain, 256);
        EXPECT_EQ(k.ir.irAEMeta.nextProjectorLevel, 255);
        sAEMetaDataExt m = k.Meta();
        EXPECT_EQ(m.ir.state[0], 3u);
        EXPECT_EQ(m.ir.state[3], 0xFFFFFFFFu);
        // A decision later, lit and too bright even at the minimum: off,
        // the EIT held without light.
        k.Applied(3);
        k.Measured(kProjectorMaxUs, kProjectorMaxUs, 4800);
        k.Decide();
        EXPECT_EQ(k.ir.irAEMeta.nextProjectorLevel, 0);
        EXPECT_EQ(k.ir.irAEMeta.nextExposureUs, kProjectorMaxUs);
        EXPECT_EQ(k.Meta().ir.state[0], 0u);
        EXPECT_EQ(k.ir.irAEMeta.decisionCount, 2u);
        // The very first decision (both counters 0) keeps a lit frame lit.
        IRCore fresh;
        fresh.Applied(3);
        fresh.Measured(kProjectorMaxUs, kProjectorMaxUs, 4800);
        fresh.Decide();
        EXPECT_EQ(fresh.ir.irAEMeta.nextProjectorLevel, 255);
        EXPECT_EQ(fresh.ir.irAEMeta.nextExposureUs, kProjectorMaxUs / 5);  // the minimum
    });
}

// apply(E, limit) in mode 2 on unlit frames (limit A) with the minimum
// from the projector limit (600 us).
TEST(AEIRCore, SplitIntoIntegrationAndGain) {
    Camera c;
    c.run([&] {
        const struct {
            float eitUs;
            int32_t used;
            uint32_t us;
            uint16_t gain;
        } cases[] = {
            {kMaxUs * 2.0f, 48, kMaxUs, 512},     // twice the limit: gain 2
            {kMaxUs * 100.0f, 48, kMaxUs, 4096},  // the gain cap
            {100.0f, 48, 600, 256},               // below the minimum
            {8000.0f, 48, 8000, 256},             // within
            {1000.0f, 0, kMaxUs, 737},            // brightness 0 counts as 1: 48 ms
        };
        for (const auto& e : cases) {
            IRCore k;
            k.ir.aeMode = 2;
            k.Measured(1000, e.eitUs, e.used);
            k.Decide();
            EXPECT_EQ(k.ir.irAEMeta.nextExposureUs, e.us) << e.eitUs;
            EXPECT_EQ(k.ir.irAEMeta.nextAnalogGain, e.gain) << e.eitUs;
            EXPECT_EQ(k.ir.irAEMeta.nextProjectorLevel, 0);
        }
    });
}

TEST(AEIRCore, ProjectorSpacingAndFlags) {
    Camera c;
    c.run([&] {
        IRCore k;
        // Mode 3, lit, on target at 2 ms: an 810-line (10 ms) frame grows.
        k.ir.aeMode = 3;
        k.Applied(3);
        k.Measured(2000, 2000, 48);
        EITUpdateParams r = k.Decide();
        EXPECT_EQ(r.vFrameSize, 810u + 527u);
        EXPECT_EQ(r.updateFlags, CAEAFEIR::kFlagsIR);  // the same exposure
        // A changed exposure: full flags, except in mode 8.
        k.Measured(2000, 1000, 48);
        EXPECT_EQ(k.Decide().updateFlags, CAEAFEIR::kFlagsIRFull);
        k.ir.aeMode = 8;
        k.Measured(2000, 1000, 48);
        EXPECT_EQ(k.Decide().updateFlags, CAEAFEIR::kFlagsIR);
        // A frame long enough needs no spacing.
        k.ir.virtFrmHeight = k.ir.maxVirtFrmHeight = 2000;
        k.Measured(2000, 2000, 48);
        EXPECT_EQ(k.Decide().vFrameSize, 2000u);
    });
}

TEST(AEIRCore, MetadataPairAndManualRequest) {
    Camera c;
    c.run([&] {
        IRCore k;
        // A pending manual request at the marker takes the projector limit.
        k.ir.manualRequest.iTimeUs = CAEAFEIR::kManualSentinelUs;
        k.Meta();
        EXPECT_EQ(k.ir.manualRequest.iTimeUs, kProjectorMaxUs);
        // Mode 6, unlit: the next metadata carries pattern 6 then 3.
        k.ir.aeMode = 6;
        k.Measured(2000, 2000, 48);
        k.Decide();
        EXPECT_EQ(k.ir.altPairPending, 1);
        sAEMetaDataExt m = k.Meta();
        EXPECT_EQ(m.irSequenceMode, CAEAFEIR::kSequencePair);
        EXPECT_EQ(m.bracketCount, 2);
        EXPECT_EQ(m.ir.pattern[0], 6u);
        EXPECT_EQ(m.ir.pattern[1], 3u);
        EXPECT_EQ(m.bracketRecords[0].exposure, Ticks(2000));
        EXPECT_EQ(m.bracketRecords[0].bracketType, 255);
        EXPECT_EQ(m.bracketRecords[1].exposure, m.exposure);
        EXPECT_EQ(m.ir.probeNumber[1], CAEAFEIR::kNoProbe);
        EXPECT_EQ(k.ir.altPairPending, 0);
        // Mode 7 marks the first frame with type 18.
        k.ir.aeMode = 7;
        k.Decide();
        EXPECT_EQ(k.Meta().bracketRecords[0].bracketType, 18);
        k.ir.aeMode = 5;
        k.Decide();
        EXPECT_EQ(k.Meta().irSequenceMode, CAEAFEIR::kSequenceAeMode5);
    });
}

// Each mode's projector level, pair flags and second exposure on lit and
// unlit frames.
TEST(AEIRCore, DecisionByMode) {
    Camera c;
    c.run([&] {
        struct Case {
            uint32_t mode;
            bool lit;
            uint16_t level;
            uint8_t pair, type18, second;
            uint32_t us;  // at target x 2, applied 1 ms
        };
        const Case cases[] = {
            {2, true, 0, 0, 0, 0, 1000},    {2, false, 0, 0, 0, 0, 2000},   {3, true, 255, 0, 0, 0, 2000},
            {3, false, 255, 0, 0, 0, 1000}, {8, false, 255, 0, 0, 0, 1000}, {6, false, 255, 1, 0, 0, 1000},
            {7, false, 255, 1, 1, 0, 1000}, {6, true, 255, 0, 0, 0, 2000},  {4, true, 0, 0, 0, 1, 1000},
            {4, false, 0, 0, 0, 0, 1000},   {5, true, 255, 0, 0, 0, 2000},  {5, false, 0, 0, 0, 0, 2000},
        };
        for (const Case& e : cases) {
            IRCore k;
            k.ir.aeMode = e.mode;
            k.Applied(e.lit ? 3 : 0);
            k.Measured(1000, 1000, 24);  // half the target: Etgt twice Ecur
            k.Decide();
            const auto& m = k.ir.irAEMeta;
            EXPECT_EQ(m.nextProjectorLevel, e.level) << e.mode << e.lit;
            EXPECT_EQ(k.ir.altPairPending, e.pair) << e.mode << e.lit;
            EXPECT_EQ(k.ir.altPairType18, e.type18) << e.mode << e.lit;
            EXPECT_EQ(k.ir.secondExposureValid, e.second) << e.mode << e.lit;
            EXPECT_EQ(m.nextExposureUs, e.us) << e.mode << e.lit;
            if (e.second) {
                EXPECT_EQ(k.ir.secondExposureUs, 2000u);
            }
        }
    });
}

TEST(AEIRCore, ProbePatternsByProfile) {
    Camera c;
    c.run([&] {
        IRCore k;
        struct Case {
            uint32_t profile, profile2, face;
            uint8_t force, all6;
            uint32_t KA, KB, KC, KD;
        };
        const Case cases[] = {
            {4, 0, 0, 0, 0, 5, 4, 5, 4},   {4, 0, 0, 1, 0, 5, 5, 5, 5}, {0, 0, 401, 0, 0, 5, 4, 4, 4},
            {0, 0, 400, 0, 0, 5, 5, 5, 5}, {3, 4, 0, 0, 0, 6, 7, 4, 7}, {3, 4, 0, 1, 0, 6, 7, 5, 7},
            {6, 2, 401, 0, 0, 5, 5, 5, 4}, {2, 1, 0, 0, 1, 6, 6, 6, 6}, {99, 9, 401, 1, 0, 5, 5, 5, 5},
        };
        for (const Case& e : cases) {
            sAEBracketingParams p{};
            p.powerProfile = e.profile;
            p.powerProfile2 = e.profile2;
            k.ir.fd.descr.w[12] = e.face;
            k.ir.forcePattern5 = e.force;
            k.ir.probeAllPattern6 = e.all6;
            const CAEAFEIR::sPatterns s = k.ir.ComputePatterns(p);
            EXPECT_EQ(s.KA, e.KA) << e.profile << "/" << e.profile2;
            EXPECT_EQ(s.KB, e.KB) << e.profile << "/" << e.profile2;
            EXPECT_EQ(s.KC, e.KC) << e.profile << "/" << e.profile2;
            EXPECT_EQ(s.KD, e.KD) << e.profile << "/" << e.profile2;
        }
    });
}

sAEBracketingParams Request(uint32_t type, uint8_t frames) {
    sAEBracketingParams p{};
    p.type = type;
    p.tag = 5;
    p.frames = frames;
    p.powerProfile = 4;  // KD = KB = 4
    return p;
}

TEST(AEIRCore, ProbePairsInOrder) {
    Camera c;
    c.run([&] {
        IRCore k;
        k.ir.irAEMeta.nextProjectorLevel = 255;  // regular frames lit
        k.f.applied.exposure = Ticks(2500);      // and at the applied exposure
        k.f.applied.analogGain = 384;
        sAEBracketingParams p = Request(11, 4);
        p.powerProfile = 5;  // KD 7, KB 6
        const sAEMetaDataExt m = k.Bracket(p, 0, 4);
        const uint32_t pattern[4] = {3, 7, 3, 6}, probe[4] = {7, 0, 6, 0}, number[4] = {0, 0, 1, 1};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(m.ir.pattern[i], pattern[i]) << i;
            EXPECT_EQ(m.ir.probePattern[i], probe[i]) << i;
            EXPECT_EQ(m.ir.probeNumber[i], number[i]) << i;
            EXPECT_EQ(m.bracketRecords[i].bracketType, 11);
            EXPECT_EQ(m.bracketRecords[i].bracketBytes[0], i);
            EXPECT_EQ(m.bracketRecords[i].updateFlags, CAEAFEIR::kFlagsIRFull);
        }
        EXPECT_EQ(m.bracketRecords[0].exposure, Ticks(2500));
        EXPECT_EQ(m.bracketRecords[0].analogGain, 384);
        EXPECT_EQ(m.bracketRecords[1].exposure, Ticks(2000));  // patterns 6 and 7
        EXPECT_EQ(m.bracketRecords[1].analogGain, 256);
        EXPECT_EQ(m.bracketRecords[0].bracketBytes[1], 1);
        EXPECT_EQ(m.bracketRecords[3].bracketBytes[2], 1);
        EXPECT_EQ(m.bracketCount, 4);
        EXPECT_EQ(m.bracketKind, 11);
        EXPECT_EQ(m.bracketingActive, 1);
        EXPECT_EQ(m.ir.exposure, k.ir.taviExposure);
        EXPECT_EQ(k.ir.bracketSequenceNumber, 2u);
        // Order word 1 of pair 0 with random order 2: the probe first.
        p.randomOrder = 2;
        p.order[0] = 1;
        p.probe[1] = 9;  // pair 1's probe frame takes KC and the value
        const sAEMetaDataExt s = k.Bracket(p, 0, 4);
        EXPECT_EQ(s.ir.pattern[0], 7u);
        EXPECT_EQ(s.ir.pattern[1], 3u);
        EXPECT_EQ(s.ir.probeNumber[0], 2u);
        EXPECT_EQ(s.ir.pattern[3], k.ir.ComputePatterns(p).KC);
        EXPECT_EQ(s.ir.patternAux[3], 9u);
    });
}

TEST(AEIRCore, SequenceTypesAndBounds) {
    Camera c;
    c.run([&] {
        IRCore k;
        // Type 100: a pattern frame, then two pairs at indices 1 to 4.
        sAEMetaDataExt m = k.Bracket(Request(100, 4), 0, 4);
        EXPECT_EQ(m.bracketCount, 5);
        EXPECT_EQ(m.bracketRecords[0].bracketType, 13);
        EXPECT_EQ(m.ir.pattern[0], 5u);  // KA of profile 4
        for (uint32_t i = 1; i < 5; ++i) {
            EXPECT_EQ(m.bracketRecords[i].bracketType, 11) << i;
            EXPECT_EQ(m.bracketRecords[i].bracketBytes[0], i) << i;
        }
        // Type 12: one probe, a doublet, and a count of 3 refused.
        k.ir.bracketSequenceNumber = 0;
        m = k.Bracket(Request(12, 1), 0, 1);
        EXPECT_EQ(m.ir.pattern[0], 4u);
        EXPECT_EQ(m.bracketRecords[0].bracketType, 12);
        m = k.Bracket(Request(12, 2), 0, 2);
        EXPECT_EQ(m.ir.probePattern[0], 4u);
        EXPECT_EQ(m.ir.pattern[1], 4u);
        EXPECT_EQ(m.ir.probeNumber[1], 1u);
        k.ir.DbgLevelSet(10);
        m = k.Bracket(Request(12, 3), 0, 3);
        EXPECT_EQ(Camera::count("secret probe capture count incorrect: 3"), 1u);
        EXPECT_EQ(m.bracketCount, 3);
        EXPECT_EQ(m.bracketRecords[0].updateFlags, 0);
        EXPECT_EQ(k.ir.bracketSequenceNumber, 3u);
        // Type 10: a listed time of 0 with pattern 3 takes the regular
        // exposure; pattern 6 its own at gain 1.0.
        sAEBracketingParams p = Request(10, 2);
        p.irPattern[0] = 3;
        p.irPattern[1] = 6;
        p.gains[1] = 1024;
        p.probe[1] = 44;
        m = k.Bracket(p, 0, 2);
        EXPECT_EQ(m.bracketRecords[0].exposure, k.ir.taviExposure);
        EXPECT_EQ(m.bracketRecords[1].exposure, Ticks(2000));
        EXPECT_EQ(m.bracketRecords[1].analogGain, 256);
        EXPECT_EQ(m.ir.patternAux[1], 44u);
        // A listed time past the projector's limit is held to it.
        p.first.us[0] = 50000;
        EXPECT_EQ(k.Bracket(p, 0, 2).bracketRecords[0].exposure, Ticks(kProjectorMaxUs));
        // Seven pairs: six are prepared, no frame past the twelfth.
        k.ir.bracketSequenceNumber = 0;
        m = k.Bracket(Request(11, 14), 0, 14);
        EXPECT_EQ(k.ir.bracketSequenceNumber, 6u);
        EXPECT_EQ(m.ir.probeNumber[11], 5u);
        // Frame lengths stay within 16 bits.
        k.ir.SetApplied({0, {1000, 2000000}, kProjectorMaxUs, 0});
        p = Request(13, 1);
        p.powerProfile = 1;  // KA 6: the 2 s pattern exposure
        m = k.Bracket(p, 0, 1);
        EXPECT_EQ(m.bracketRecords[0].vFrameSize, 0xFFFFu);
        // The manual flag hands the request to the plain bracketing, the
        // stored exposure refreshed first.
        p = Request(11, 2);
        p.manual = 1;
        p.first.us[0] = 1000;
        p.gains[0] = 256;
        k.ir.taviExposure = 0;
        const uint32_t sequence = k.ir.bracketSequenceNumber;
        m = k.Bracket(p, 0, 2);
        EXPECT_NE(k.ir.taviExposure, 0u);
        EXPECT_EQ(k.ir.bracketSequenceNumber, sequence);
        EXPECT_EQ(m.ir.pattern[0], 0u);
        EXPECT_EQ(m.ir.probeNumber[0], 0u);
    });
}

// Between projector frames no lens moves: the markers, frame tags and
// SIFR words of the burst's records (both cameras') are cleared, their
// frame lengths kept, the records past the burst left alone.
TEST(AEIRCore, NoLensMoveBetweenProjectorFrames) {
    Camera c;
    c.run([&] {
        IRCore k;
        sAEMetaDataExt m{};
        m.bracketCount = 3;
        m.lensMoveCount = 2;
        for (EITUpdateParams* list : {m.bracketRecords, m.partnerRecords})
            for (uint32_t i = 0; i < 4; ++i) {
                list[i].lensMove = 1;
                list[i].bracketBytes[3] = 7;
                list[i].sifrEnable = 1;
                list[i].sifrTurningOff = 1;
                list[i].vFrameSize = 900 + i;
            }
        const sAEBracketingParams p = Request(11, 2);
        k.ir.AdjustBracketingVsizeForFocus(0, 3, &p, &m);
        EXPECT_EQ(m.lensMoveCount, 0);
        for (const EITUpdateParams* list : {m.bracketRecords, m.partnerRecords}) {
            for (uint32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(list[i].lensMove, 0) << i;
                EXPECT_EQ(list[i].bracketBytes[3], 0) << i;
                EXPECT_EQ(list[i].sifrEnable, 0u) << i;
                EXPECT_EQ(list[i].sifrTurningOff, 0) << i;
                EXPECT_EQ(list[i].vFrameSize, 900u + i) << i;
            }
            EXPECT_EQ(list[3].lensMove, 1);
            EXPECT_EQ(list[3].bracketBytes[3], 7);
        }
    });
}

// Pattern-block frames: the integration at least the sensor's shortest,
// the host's blocks behind the area's first; the bracket fields of a
// record against the burst's base.
TEST(AEIRCore, PatternBlocksAndBracketFields) {
    Camera c;
    c.run([&] {
        IRCore k;
        k.ir.minExposure = Ticks(500);
        sAEBracketingParams p = Request(14, 2);
        p.first.us[0] = 100;  // below the shortest
        p.first.us[1] = 2000;
        p.gains[0] = p.gains[1] = 512;
        auto* bytes = reinterpret_cast<uint8_t*>(&p);
        for (uint32_t i = 0; i < 72; ++i) bytes[260 + i] = static_cast<uint8_t>(i + 1);
        const sAEMetaDataExt m = k.Bracket(p, 0, 2);
        EXPECT_EQ(m.bracketRecords[0].exposure, Ticks(500));
        EXPECT_EQ(m.bracketRecords[1].exposure, Ticks(2000));
        EXPECT_EQ(m.bracketRecords[1].updateFlags, 0x25E);
        EXPECT_EQ(m.irBytes[72], 1);
        EXPECT_EQ(m.irBytes[72 + 71], 72);
        // EIT 2 ms at 2x against a base of 1 ms at 1x: ratio 1/4, +2 EV.
        const EITUpdateParams& r = m.bracketRecords[1];
        const uint64_t base = 1000000;
        EXPECT_EQ(r.currentEIT, uint64_t{Ticks(2000)} * 2);
        EXPECT_EQ(r.bracketEITRatio, static_cast<uint32_t>(static_cast<float>(base) / r.currentEIT * 256));
        EXPECT_EQ(r.bracketEVOffset, static_cast<int16_t>(log2f(static_cast<float>(r.currentEIT) / base) * 256));
        EXPECT_EQ(r.bracketBytes[0], 1);
        EXPECT_EQ(r.bracketBytes[2], 1);  // the last
    });
}

TEST(AEIRCore, RepeatSequence) {
    Camera c;
    c.run([&] {
        IRCore k;
        k.ir.aeMode = 5;
        k.Applied(3);
        k.ir.virtFrmHeight = k.ir.maxVirtFrmHeight = 4000;
        k.Measured(3000, 3000 * 4.0f, 48);
        k.ir.irAEMeta.usedBrightness = 48;
        k.ir.SetApplied({3, {1000, 2000}, 12000, 0});  // a 12 ms limit
        aecore::sAEProjectorRepeatSequenceParams req{};
        req.count = 2;
        req.tag = 8;
        req.pattern[0] = 3;
        req.pattern[1] = 6;
        sAEMetaDataExt m{};
        k.ir.SetProjectorRepeatSequence(&req, &m, nullptr);
        EXPECT_EQ(k.ir.curExpParams.exposure, Ticks(12000));
        EXPECT_EQ(m.bracketRecords[0].exposure, Ticks(9000));
        EXPECT_EQ(m.bracketRecords[1].exposure, Ticks(2000));
        EXPECT_EQ(m.irSequenceMode, CAEAFEIR::kSequenceRepeat);
        EXPECT_EQ(m.bracketCount, 2);
        EXPECT_EQ(m.bracketTag, 8);
        EXPECT_EQ(m.updateFlags, CAEAFEIR::kFlagsIRFull);
        req.count = 0;
        m = {};
        k.ir.SetProjectorRepeatSequence(&req, &m, nullptr);
        EXPECT_EQ(m.irSequenceMode, CAEAFEIR::kSequenceEnd);
        EXPECT_EQ(m.bracketCount, 0);
        EXPECT_EQ(m.bracketRecords[0].updateFlags, 0);
    });
}

TEST(AEIRCore, HostValues) {
    Camera c;
    c.run([&] {
        IRCore k;
        uint8_t h[aecore::irhost::kBytes];
        memset(h, 0xAB, sizeof h);
        k.ir.numTilesX = k.ir.numTilesY = 16;
        k.ir.lowResLuma[1][2] = 0x12345;
        k.ir.irAEMeta.histP90Index = 77;
        k.ir.SetMiscAEParams(0, 2, 9);
        k.ir.HostValues(h);
        uint32_t w;
        uint16_t v;
        memcpy(&w, h + aecore::irhost::kFaceAt, 4);
        EXPECT_EQ(w, 0xFFFFFFFFu);  // no face
        memcpy(&w, h + aecore::irhost::kP90At, 4);
        EXPECT_EQ(w, 77u);
        memcpy(&w, h + aecore::irhost::kModeAt, 4);
        EXPECT_EQ(w, 2u);
        memcpy(&w, h + aecore::irhost::kRequestAt, 4);
        EXPECT_EQ(w, 9u);
        memcpy(&v, h + aecore::irhost::kLumaAt + 2 * (16 + 2), 2);
        EXPECT_EQ(v, 0x2345);
    });
}

}  // namespace
}  // namespace camtest
