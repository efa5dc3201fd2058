// The frame's gain over its sensor exposure: numpy's float32 rerun of the
// ratio, the forward ratio and the gain-down on random records
// (algo_vectors.py), then the ends by hand.
#include <string.h>

#include <vector>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "algo_vectors.inc"

// Reads ten consecutive integers: the time at 0, the five gains at 1 to 5, then the HDR ratio,
// gain6, and the reference's time and gain at 9. The casts cut each value to its field's width, so
// a table value must already fit it.
void Fill(sExposureStages& e, const int* v) {
    e.time = static_cast<uint32_t>(v[0]);
    for (int i = 0; i < 5; ++i) e.gain[i] = static_cast<uint16_t>(v[1 + i]);
    e.hdrRatio = static_cast<uint16_t>(v[6]);
    e.gain6 = static_cast<uint32_t>(v[7]);
    e.refTime = static_cast<uint32_t>(v[8]);
    e.refGain = static_cast<uint16_t>(v[9]);
}

// A row holds 29 integers: the applied stages at 0 to 9, the pending ones at 10 to 19, the
// switches and factors at 20 to 28. This order has to match the one the generated table is written
// in, since nothing but the position names a value.
sMetaData Record(const int* v) {
    sMetaData m;
    memset(&m, 0, sizeof m);
    sGainStagesMeta& g = m.gainStages;
    Fill(g.applied, v), Fill(g.pending, v + 10);
    g.gainDownFactor = static_cast<uint16_t>(v[20]);
    g.gainDownActive = static_cast<uint8_t>(v[21]), g.refActive = static_cast<uint8_t>(v[22]);
    g.modeActive = static_cast<uint8_t>(v[23]), g.modeNumber = static_cast<uint8_t>(v[24]);
    g.modeFactor = static_cast<uint32_t>(v[25]), g.modeDisable = static_cast<uint32_t>(v[26]);
    // The table is integral, so the kind factor is stored in quarters: 10 becomes 2.5, which a
    // float holds exactly.
    g.frameKind = static_cast<uint32_t>(v[27]), g.kindFactor = static_cast<float>(v[28]) / 4.0f;
    return m;
}

// Every stage at 1.0, no switch on.
sMetaData Unity() {
    // Gains carry 8 fraction bits, so 256 is 1.0. The HDR ratio stays 0 here and the unity case
    // still expects 1.0, so a ratio of 0 must count as none rather than as a factor.
    sMetaData m;
    memset(&m, 0, sizeof m);
    for (sExposureStages* e : {&m.gainStages.applied, &m.gainStages.pending}) {
        e->time = 10000;
        for (uint16_t& g : e->gain) g = 256;
        e->gain6 = 256;
    }
    return m;
}

}  // namespace

TEST(AlgoExposureRatio, RatiosAgreeWithNumpyOnRandomRecords) {
    AlgoMiscRidez misc;
    constexpr size_t n = sizeof kRatioRef / sizeof kRatioRef[0];
    // A record table whose length is not a whole row for each expected ratio stops the build
    // instead of shifting the rows.
    static_assert(sizeof kRatioRecords / sizeof kRatioRecords[0] == n * kRatioFields);
    for (size_t i = 0; i < n; ++i) {
        const sMetaData m = Record(kRatioRecords + i * kRatioFields);
        // The comparison allows 4 units in the last place, and the streamed index names the record
        // that failed.
        EXPECT_FLOAT_EQ(misc.CalcExposureRatio(&m), static_cast<float>(kRatioRef[i])) << i;
        EXPECT_FLOAT_EQ(misc.CalcForwardExposureRatio(&m), static_cast<float>(kRatioForwardRef[i])) << i;
        EXPECT_FLOAT_EQ(misc.CalcTotalGainDown(&m), static_cast<float>(kRatioDownRef[i])) << i;
    }
}

// Each switch alone on a record of unity stages: the HDR ratio, the
// reference exposure, the mode factor (only modes 1, 6, 15-17, not with a
// disable word of 1), the kind factor (kind 6, at least 1), the gain-down
// (at least 1, at most 15.999); the forward ratio takes the pending stages
// and neither mode nor kind.
TEST(AlgoExposureRatio, EachSwitchAlone) {
    AlgoMiscRidez misc;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; a case that
        // needs outside state would not convert.
        void (*set)(sMetaData&);
        float ratio, forward, down;
    };
    const Case cases[] = {
        {"unity", [](sMetaData&) {}, 1.0f, 1.0f, 1.0f},
        {"hdr 2.0", [](sMetaData& m) { m.gainStages.applied.hdrRatio = 512; }, 2.0f, 1.0f, 1.0f},
        {"pending g4 3.0", [](sMetaData& m) { m.gainStages.pending.gain[3] = 768; }, 1.0f, 3.0f, 1.0f},
        {"g2 is not a stage", [](sMetaData& m) { m.gainStages.applied.gain[1] = 1024; }, 1.0f, 1.0f, 1.0f},
        {"reference half",
         [](sMetaData& m) {
             // 10000 at gain 1.0 over 20000 at gain 1.0 gives 0.5. The total gain-down reports
             // this factor too, the forward ratio does not. With the switch on but the reference
             // left at 0, the next case expects 1.0, so an empty reference must not be divided by.
             m.gainStages.refActive = 1;
             m.gainStages.applied.refTime = 20000, m.gainStages.applied.refGain = 256;
         },
         0.5f, 1.0f, 0.5f},
        {"reference of no exposure", [](sMetaData& m) { m.gainStages.refActive = 1; }, 1.0f, 1.0f, 1.0f},
        {"mode 6",
         [](sMetaData& m) { m.gainStages.modeActive = 1, m.gainStages.modeNumber = 6, m.gainStages.modeFactor = 384; },
         1.5f, 1.0f, 1.0f},
        {"mode 5",
         [](sMetaData& m) { m.gainStages.modeActive = 1, m.gainStages.modeNumber = 5, m.gainStages.modeFactor = 384; },
         1.0f, 1.0f, 1.0f},
        {"mode disabled",
         [](sMetaData& m) {
             // Mode 17 with 384 / 256 would give 1.5, so the expected 1.0 can only come from the
             // disable word.
             m.gainStages.modeActive = 1, m.gainStages.modeNumber = 17, m.gainStages.modeFactor = 384;
             m.gainStages.modeDisable = 1;
         },
         1.0f, 1.0f, 1.0f},
        {"kind 6", [](sMetaData& m) { m.gainStages.frameKind = 6, m.gainStages.kindFactor = 2.5f; }, 2.5f, 1.0f, 1.0f},
        {"kind 6 below 1", [](sMetaData& m) { m.gainStages.frameKind = 6, m.gainStages.kindFactor = 0.25f; }, 1.0f,
         1.0f, 1.0f},
        {"kind 5", [](sMetaData& m) { m.gainStages.frameKind = 5, m.gainStages.kindFactor = 2.5f; }, 1.0f, 1.0f, 1.0f},
        {"gain-down 2.0", [](sMetaData& m) { m.gainStages.gainDownActive = 1, m.gainStages.gainDownFactor = 8192; },
         2.0f, 2.0f, 2.0f},
        {"gain-down capped", [](sMetaData& m) { m.gainStages.gainDownActive = 1, m.gainStages.gainDownFactor = 65535; },
         15.999f, 15.999f, 65535.0f / 4096.0f},
        {"gain-down below 1", [](sMetaData& m) { m.gainStages.gainDownActive = 1, m.gainStages.gainDownFactor = 2048; },
         1.0f, 1.0f, 0.5f},
    };
    for (const Case& k : cases) {
        // Each case starts from a new unity record, so no switch carries over into the next.
        sMetaData m = Unity();
        k.set(m);
        EXPECT_FLOAT_EQ(misc.CalcExposureRatio(&m), k.ratio) << k.what;
        EXPECT_FLOAT_EQ(misc.CalcForwardExposureRatio(&m), k.forward) << k.what;
        // The total gain-down is not held to the range the two ratios keep: 65535 / 4096 is about
        // 15.9998 here against their 15.999, and 2048 / 4096 stays 0.5 where they give 1.0.
        EXPECT_FLOAT_EQ(misc.CalcTotalGainDown(&m), k.down) << k.what;
    }
    // Without a record the answer is 0, not the neutral 1.0, so a caller that multiplies by it
    // gets 0.
    EXPECT_EQ(misc.CalcExposureRatio(nullptr), 0.0f);
    EXPECT_EQ(misc.CalcForwardExposureRatio(nullptr), 0.0f);
    EXPECT_EQ(misc.CalcTotalGainDown(nullptr), 0.0f);
}

}  // namespace camtest
