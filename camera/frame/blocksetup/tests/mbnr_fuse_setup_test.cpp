// The multi-scale block's per-frame set-ups on a shadow image: the MBNR
// set-up's arithmetic and paths, fusion's run decision, its start once a
// stream and its bypass with the non-fusion colour setting.
#include "camera/frame/blocksetup/mbnr_fuse_setup.h"

#include "camera/foundation/parammaths/algo_misc.h"
#include <string.h>

#include <string>
#include <vector>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/driver/Ridez/pdp_drv.h"
#include "camera/hardware/engine/reg_layout.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using Ms = CISPMSProcDrvRidez;

TEST(MbnrFuseSetup, ScaleNormalisedGainsAndThePyramidConverter) {
    const uint16_t crop[2] = {1920, 1080}, out[2] = {960, 540}, none[2] = {0, 0};
    uint16_t s[2];
    ridez::MbnrScale(false, true, crop, out, s);
    EXPECT_EQ(s[0], 127u);
    EXPECT_EQ(s[1], 127u);
    for (bool still : {false, true}) {
        ridez::MbnrScale(still, !still, crop, still ? out : none, s);
        EXPECT_EQ(s[0], 63u) << still << ": a still, or no crop, is 1:1";
    }
    ridez::MbnrScale(false, true, crop, none, s);
    EXPECT_EQ(s[0], 63u) << "an empty output counts as 1:1";

    const uint16_t halved[4] = {2048, 4096, 3072, 2048}, zero[4] = {0, 4096, 4096, 4096};
    uint16_t g[4];
    ridez::MbnrNormalise(halved, g);
    const uint16_t normalised[4] = {4096, 8192, 6144, 4096};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g[i], normalised[i]) << i;
    ridez::MbnrNormalise(zero, g);
    EXPECT_EQ(g[0], 0u) << "a zero gain divides by 1";
    EXPECT_EQ(g[1], 65535u) << "saturated";

    // Gr 4096, R 8192, B 6144, Gb 4096.
    const uint16_t gains[4] = {4096, 8192, 6144, 4096};
    int16_t m[9];
    ridez::MbnrPyramidCsc1(gains, m);
    const int16_t want[9] = {2351, 0, 2871, 4702, -1410, -2926, 3134, 4838, 0};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(m[i], want[i]) << i;
    const uint16_t blueLeast[4] = {8192, 8192, 4096, 8192};
    ridez::MbnrPyramidCsc1(blueLeast, m);
    EXPECT_EQ(m[8], -1) << "B carries the smallest gain";
}

struct Rig {
    CIspHWRegConfigRidez* img;
    Ms* ms;
    CISPRawProcDrvRidez* raw;
};

template <typename F>
void WithDrivers(F f) {
    Engine e;
    e.run([&] {
        Rig r{Engine::image("M"), nullptr, nullptr};
        r.ms = new Ms("MsProcDrv", nullptr, r.img);
        r.raw = new CISPRawProcDrvRidez("Raw", nullptr, r.img);
        AlgoMisc* m = AlgoMisc::CreateInstance();
        f(r);
        delete m;
        AlgoMisc::mpInstance = nullptr;
        delete r.raw;
        delete r.ms;
        delete r.img;
    });
    ASSERT_TRUE(e.ready);
}

// Off: the reducer and the pyramid bypassed. On: the reducer runs; only
// the full path writes the noise filter's coefficients; SBM's companion
// runs with SBM and bypasses the reducer of a zero strength; without SBM
// the fusions and the warp are bypassed.
TEST(MbnrFuseSetup, TheMbnrSetupsPaths) {
    struct Case {
        const char* what;
        bool on, processing, sbm;
        uint8_t strength;
        bool mbnrBypassed, nfWritten, fusesBypassed;
    };
    const Case cases[] = {
        {"off", false, true, false, 100, true, false, true},
        {"on, full path", true, true, false, 100, false, true, true},
        {"on, not due", true, false, false, 100, false, false, true},
        {"on with SBM", true, true, true, 100, false, true, false},
        {"on with SBM, strength 0", true, true, true, 0, true, true, false},
    };
    for (const Case& c : cases) {
        WithDrivers([&](Rig& r) {
            r.img->WriteRawReg(0, 0x2006C0, 0x2A);
            r.img->WriteRawReg(0, 0x1F07F0, 0);
            ridez::sMbnrFrame f{};
            f.on = c.on, f.processing = c.processing, f.sbmOn = c.sbm;
            f.strength[0] = c.strength, f.strength[1] = 90;
            f.gainWord = f.demosaicWord = 256;
            f.tuningGain = f.nrScale = 1.0f;
            f.scale[0] = f.scale[1] = 63;
            f.radius = 5;
            const uint16_t wb[4] = {4096, 8192, 6144, 4096};
            ridez::MbnrSetup(*r.ms, r.raw, nullptr, wb, f);
            EXPECT_EQ(r.img->ReadRawReg(0x2006B4) & 1, c.mbnrBypassed ? 1u : 0u) << c.what;
            EXPECT_EQ(r.img->ReadRawReg(0x200038) & 1, 1u) << c.what << ": no temporal output, no pyramid";
            EXPECT_EQ(r.img->ReadRawReg(0x2006C0) != 0x2A, c.nfWritten) << c.what;
            EXPECT_EQ(r.img->ReadRawReg(0x1F07F0) & 1, c.fusesBypassed ? 1u : 0u) << c.what;
            EXPECT_EQ(r.img->ReadRawReg(0x200884) & 1, c.sbm ? 0u : 1u) << c.what << ": SBS";
            // The fourteen fields 1, 1, 1, 1, 1, T 0, 0, 0, 1, 1, 1, 0, R 5, 1 above the bypass.
            if (c.on) {
                EXPECT_EQ(r.img->ReadRawReg(0x2006B4) >> 1 & 0xFFFF, 0xF8EBu) << c.what;
            }
        });
    }
}

// What the set-up hands the noise maths: the strength of the filter's
// coefficients, each pyramid level's luma and chroma strengths, and the
// pyramid deviations' scale.
struct RecordingMaths : AlgoMisc {
    void CalcMBNRNFCoeff(uint32_t, uint8_t strength, uint8_t, float, int, bool, int8_t*, int8_t*, bool) override {
        nfStrength = strength;
    }
    void Calc5x5Coeff(float a, float b, bool, int8_t*, int8_t*, bool) override {
        if (levels < 5) luma[levels] = a * 128, chroma[levels] = b * 32, ++levels;
    }
    void CalcMsMBNRinvStdMemValue(uint32_t*, uint32_t*, uint16_t scale) override { invScale = scale; }
    int nfStrength = -1;
    float luma[5] = {}, chroma[5] = {};
    uint32_t levels = 0;
    int invScale = -1;
};

// On the full path each valid entry of the sensor's tuning stands for its
// value: the strength (record byte 0), the second band set (entries 3-7:
// the chroma strengths, the record's odd bytes), the first (9-13: the
// luma strengths, its even bytes) and the level (128) that scales the
// pyramid's deviations; an invalid entry keeps the record's. A frame off
// the full path keeps the record's strength, which SBM's bypass of a zero
// strength reads, and the tuning's 0 bypasses it on the full path.
TEST(MbnrFuseSetup, TheSensorsTuningStandsForTheRecordsStrengthsOnTheFullPath) {
    using T = sIspNrSharpeningTuning;
    struct Case {
        const char* what;
        bool tuned, processing, sbm;
        uint8_t tunedStrength;
        int nfStrength;
        float luma[5], chroma[5];
        int invScale;
        bool mbnrBypassed;
    };
    const Case cases[] = {
        {"no tuning: the record's", false, true, false, 0, 100, {20, 40, 60, 80, 80}, {30, 50, 70, 90, 90}, 128, false},
        {"tuned", true, true, false, 40, 40, {11, 12, 13, 14, 15}, {30, 50, 70, 90, 23}, 64, false},
        {"tuned 0 with SBM: bypassed", true, true, true, 0, 0, {11, 12, 13, 14, 15}, {30, 50, 70, 90, 23}, 64, true},
        {"not due: the record's strength stands", true, false, true, 0, -1, {}, {}, -1, false},
    };
    for (const Case& c : cases) {
        WithDrivers([&](Rig& r) {
            RecordingMaths maths;
            AlgoMisc* before = AlgoMisc::mpInstance;
            AlgoMisc::mpInstance = &maths;
            ridez::sMbnrFrame f{};
            f.on = true, f.processing = c.processing, f.sbmOn = c.sbm, f.temporalOutput = true;
            const uint8_t record[10] = {100, 90, 20, 30, 40, 50, 60, 70, 80, 90};
            memcpy(f.strength, record, sizeof record);
            f.tuning.Preset();
            if (c.tuned) {
                auto set = [&](unsigned i, uint16_t v) { f.tuning.entry[i] = 1u << 16 | v; };
                set(T::kMbnrStrength, c.tunedStrength);
                for (unsigned i = 0; i < 5; ++i) set(T::kMbnrSetA + i, static_cast<uint16_t>(11 + i));
                set(T::kMbnrSetB + 4, 23);  // the others left to the record
                set(T::kMbnrLevel, 64);
            }
            f.gainWord = f.demosaicWord = 256;
            f.tuningGain = f.nrScale = 1.0f;
            f.scale[0] = 63, f.scale[1] = 40;
            f.radius = 5;
            f.pyramidSize[0] = 1920, f.pyramidSize[1] = 1080;
            const uint16_t wb[4] = {4096, 8192, 6144, 4096};
            ridez::MbnrSetup(*r.ms, r.raw, nullptr, wb, f);
            EXPECT_EQ(ridez::MbnrStrength(f), c.processing ? c.nfStrength : 100) << c.what;
            EXPECT_EQ(maths.nfStrength, c.nfStrength) << c.what;
            EXPECT_EQ(maths.levels, c.processing ? 5u : 0u) << c.what;
            for (uint32_t i = 0; i < maths.levels; ++i) {
                EXPECT_FLOAT_EQ(maths.luma[i], c.luma[i]) << c.what << " level " << i;
                EXPECT_FLOAT_EQ(maths.chroma[i], c.chroma[i]) << c.what << " level " << i;
            }
            EXPECT_EQ(maths.invScale, c.invScale) << c.what;
            if (c.processing) {
                EXPECT_EQ(r.img->ReadRawReg(0x200348) & 0xFF00FF, 63u | 40u << 16) << c.what << ": the scale pair";
            }
            EXPECT_EQ(r.img->ReadRawReg(0x2006B4) & 1, c.mbnrBypassed ? 1u : 0u) << c.what;
            AlgoMisc::mpInstance = before;
        });
    }
}

// The sensors' gain curves on a streaming frame the temporal filter
// takes: 0x414 damps the strength and the first luma band (0.725 at gain
// 80), 0x514 and 0x372 raise the level by their own curve and scale the
// bands by the curve after it, every other sensor by the general curve
// (1.6 from gain 144); a frame the filter does not take keeps them all.
TEST(MbnrFuseSetup, TheSensorsGainCurvesScaleTheStrengthsAndTheLevel) {
    struct Case {
        uint16_t sensor;
        bool tn;
        float g;
        uint8_t strength;
        uint16_t a0, a, b, level;
    } cases[] = {
        {0x414, true, 80, 73, 87, 120, 120, 128},     {0x414, true, 1, 55, 55, 100, 100, 128},
        {0x414, false, 80, 100, 100, 100, 100, 128},  {0x514, true, 2, 100, 100, 100, 100, 128},
        {0x514, true, 96, 100, 131, 131, 131, 160},   {0x372, true, 4096, 100, 160, 160, 160, 141},
        {0x364, true, 4096, 100, 160, 160, 160, 128},
    };
    for (const Case& c : cases) {
        uint8_t strength = 100;
        uint16_t a[5] = {100, 100, 100, 100, 100}, b[5] = {100, 100, 100, 100, 100}, level = 128;
        ridez::MbnrGainCurves(c.sensor, c.tn, c.g, strength, a, b, level);
        const std::string what = std::to_string(c.sensor) + " at " + std::to_string(c.g) + (c.tn ? "" : " off");
        EXPECT_EQ(strength, c.strength) << what;
        EXPECT_EQ(a[0], c.a0) << what;
        for (uint32_t i = 1; i < 5; ++i) EXPECT_EQ(a[i], c.a) << what << " band " << i;
        for (uint16_t v : b) EXPECT_EQ(v, c.b) << what;
        EXPECT_EQ(level, c.level) << what;
    }
}

// Through the set-up: the 0x414's streaming frame under the temporal
// filter runs the noise filter at 0.55 of its strength (100 -> 55) and the
// first luma band likewise (20 -> 11); a still keeps both.
TEST(MbnrFuseSetup, TheDampedSensorsStreamingFrameRunsAtItsCurve) {
    for (bool still : {false, true}) {
        WithDrivers([&](Rig& r) {
            RecordingMaths maths;
            AlgoMisc* before = AlgoMisc::mpInstance;
            AlgoMisc::mpInstance = &maths;
            ridez::sMbnrFrame f{};
            f.on = f.processing = f.temporalOutput = true;
            f.still = still, f.tfThisStep = !still;
            f.noise.sensorId = 0x414;
            const uint8_t record[10] = {100, 90, 20, 30, 40, 50, 60, 70, 80, 90};
            memcpy(f.strength, record, sizeof record);
            f.tuning.Preset();
            f.gainWord = f.demosaicWord = 256;
            f.tuningGain = f.nrScale = 1.0f;
            f.scale[0] = f.scale[1] = 63;
            f.radius = 5;
            f.pyramidSize[0] = 1920, f.pyramidSize[1] = 1080;
            const uint16_t wb[4] = {4096, 4096, 4096, 4096};
            ridez::MbnrSetup(*r.ms, r.raw, nullptr, wb, f);
            EXPECT_EQ(maths.nfStrength, still ? 100 : 55) << still;
            ASSERT_EQ(maths.levels, 5u) << still;
            EXPECT_FLOAT_EQ(maths.luma[0], still ? 20 : 11) << still;
            EXPECT_FLOAT_EQ(maths.luma[1], 40) << still;
            EXPECT_EQ(ridez::MbnrStrength(f), 100) << "the record's strength stays";
            AlgoMisc::mpInstance = before;
        });
    }
}

uint16_t U16(const uint8_t* r, uint32_t at) {
    uint16_t v;
    memcpy(&v, r + at, sizeof v);
    return v;
}

// A frame feeding the temporal output builds its pyramid: the levels from
// the still size (halving, on while 64 x 32), the raster block's count, the
// two DMA records the flow takes (group 1 with the filter's level count in
// the first level byte), the raw block's level code; limited to three
// levels it leaves the raster block and the records alone; without the
// temporal output none of it and the pyramid stays bypassed.
TEST(MbnrFuseSetup, ThePyramidOfAFrameFeedingTheTemporalOutput) {
    struct Case {
        const char* what;
        uint16_t width, height;
        bool temporalOutput, few;
        uint32_t levels;  // 0: no records
        uint32_t rast, pyrCode, pipe17;
    };
    const Case cases[] = {
        {"1080p", 1920, 1080, true, false, 5, 0xD, 2, 25},
        {"4000 x 3000: all six levels", 4000, 3000, true, false, 6, 0xE, 3, 25},
        {"at most three levels", 1920, 1080, true, true, 0, 0xE, 0, 23},
        {"no temporal output", 1920, 1080, false, false, 0, 0xE, 0, 23},
    };
    for (const Case& c : cases) {
        WithDrivers([&](Rig& r) {
            CISPRastProcDrvRidez rast("Rast", nullptr, r.img);
            ridez::sMbnrFrame f{};
            f.on = true, f.processing = false, f.sbmOn = true, f.strength[0] = 100;
            f.radius = 5;
            f.temporalOutput = c.temporalOutput, f.few = c.few;
            f.pyramidSize[0] = c.width, f.pyramidSize[1] = c.height;
            f.tfThisStep = true, f.tfLevelCount = 2, f.tfFrameCount = 7;
            ridez::sMbnrPyramidOut out{&rast, r.img, true, {}};
            const uint16_t wb[4] = {4096, 4096, 4096, 4096};
            ridez::MbnrSetup(*r.ms, r.raw, nullptr, wb, f, &out);
            EXPECT_EQ(out.dmaFilled, c.levels != 0) << c.what;
            EXPECT_EQ(r.img->ReadRawReg(0x210000), c.rast) << c.what << ": the raster block";
            EXPECT_EQ(r.img->ReadRawReg(ispreg::kPipeSelFirst[17]), c.pipe17) << c.what;
            EXPECT_EQ(r.img->ReadRawReg(ispreg::kPipeSelFirst[20]), 65564u) << c.what;
            const uint32_t pyr = r.img->ReadRawReg(0x1E0C04);
            if (!c.temporalOutput) {
                EXPECT_EQ(pyr & 1, 1u) << c.what << ": the raw block's pyramid bypassed";
                EXPECT_EQ(r.img->ReadRawReg(0x200038) & 1, 1u) << c.what;
                return;
            }
            EXPECT_EQ(pyr, c.pyrCode << 9) << c.what << ": the level code, not bypassed";
            EXPECT_EQ(r.img->ReadRawReg(0x200038) & 1, 0u) << c.what << ": the pyramid's reducer runs with SBM";
            if (!c.levels) {
                EXPECT_EQ(r.img->ReadRawReg(0x1F0004) & 0x3FF, 3u | 3u << 3 | 1u << 7 | 1u << 8 | 1u << 9)
                    << c.what << ": three levels, the third flag, the level byte the count";
                return;
            }
            for (uint32_t g = 0; g < 2; ++g) {
                const uint8_t* rec = out.dma[g];
                uint32_t ids[3];
                memcpy(ids, rec, sizeof ids);
                EXPECT_EQ(ids[0], 70u);
                EXPECT_EQ(ids[1], 69u);
                EXPECT_EQ(ids[2], 68u);
                EXPECT_EQ(rec[16], c.levels) << c.what;
                EXPECT_EQ(rec[18], g);
                EXPECT_EQ(rec[19], g ? 2u : 1u) << c.what << ": group 1's first byte is the filter's level count";
                EXPECT_EQ(rec[19 + 5], c.levels == 6 ? 1u : 0u) << c.what << ": level 5's enable";
                uint32_t w = c.width, h = c.height;
                static const uint16_t kValues[6] = {420, 210, 105, 53, 27, 2};
                for (uint32_t k = 0; k < 6; ++k) {
                    if (k) w = (w + 1) / 2, h = (h + 1) / 2;
                    EXPECT_EQ(U16(rec, 26 + 2 * k), h) << c.what << " level " << k;
                    EXPECT_EQ(U16(rec, 38 + 2 * k), w) << c.what << " level " << k;
                    EXPECT_EQ(U16(rec, 50 + 2 * k), kValues[k]) << c.what << " level " << k;
                }
            }
        });
    }
}

// The multi-scale block's temporal fields: the level byte the count with
// the filter's level count (one less without), 0 on the filter's first
// frame; the fourth flag only at mode 4's first step past the first frame.
TEST(MbnrFuseSetup, ThePyramidsTemporalFields) {
    struct Case {
        const char* what;
        uint8_t tfLevels;
        uint32_t frames, mode, step;
        uint32_t levelByte, fourth;
        uint16_t width = 1920, height = 1080;
        uint32_t levels = 5;
    };
    const Case cases[] = {
        {"first frame", 1, 0, 0, 0, 0, 0},
        {"later frame", 1, 3, 0, 0, 5, 0},
        {"no filter levels", 0, 3, 0, 0, 4, 0},
        {"mode 4, first step", 1, 3, 4, 0, 5, 1},
        {"mode 4, first step, first frame", 1, 0, 4, 0, 0, 0},
        {"a frame below every level", 0, 3, 0, 0, 0, 0, 32, 16, 0},
    };
    for (const Case& c : cases) {
        WithDrivers([&](Rig& r) {
            ridez::sMbnrFrame f{};
            f.on = true, f.temporalOutput = true, f.radius = 5;
            f.pyramidSize[0] = c.width, f.pyramidSize[1] = c.height;
            f.tfThisStep = true, f.tfLevelCount = c.tfLevels, f.tfFrameCount = c.frames;
            f.stepMode = c.mode, f.stepIndex = c.step;
            const uint16_t wb[4] = {4096, 4096, 4096, 4096};
            ridez::MbnrSetup(*r.ms, r.raw, nullptr, wb, f);
            const uint32_t w = r.img->ReadRawReg(0x1F0004);
            EXPECT_EQ(w & 7, c.levels) << c.what;
            EXPECT_EQ(w >> 3 & 7, c.levelByte) << c.what;
            EXPECT_EQ(w >> 6 & 1, c.fourth) << c.what;
            EXPECT_EQ(w >> 8 & 1, 1u) << c.what << ": the second flag on a streaming frame";
        });
    }
}

TEST(MbnrFuseSetup, FusionRunsOnAModeFourStepOrWithTheTemporalFilter) {
    struct Case {
        uint32_t enabled;
        bool tf;
        uint32_t mode, step;
        bool runs;
    };
    const Case cases[] = {{0, false, 4, 1, true},  {0, false, 4, 0, false}, {1, true, 0, 0, true},
                          {1, false, 0, 0, false}, {0, true, 0, 0, false},  {1, true, 4, 0, true}};
    for (const Case& c : cases) {
        ridez::sFuseSetupFrame f{};
        f.fuseEnabled = c.enabled, f.tfThisStep = c.tf, f.stepMode = c.mode, f.stepIndex = c.step;
        EXPECT_EQ(ridez::FuseRuns(f), c.runs) << c.enabled << c.tf << c.mode << c.step;
    }
}

// Not running: everything bypassed, the front end's non-fusion colour and
// the raw path's first converter (4702 on the diagonal); the exposure
// records are the next frame's on a streaming frame of mode 4's first
// step. Running: fusion starts once a stream, the warp stays off (no mesh
// here), the raw path's diagonal carries the exposure ratio at mode 4's
// first step.
TEST(MbnrFuseSetup, FusionStartsOnceAndBypassesWhenItDoesNotRun) {
    WithDrivers([&](Rig& r) {
        ridez::sFuseState s{};
        ridez::sFuseSetupFrame f{};
        f.stepMode = 4, f.stepIndex = 0;
        ridez::FuseSetup(*r.ms, r.raw, s, f);
        EXPECT_EQ(r.img->ReadRawReg(0x1F07F0) & 1, 1u);
        EXPECT_EQ(r.img->ReadRawReg(0x1F068C) & 1, 1u);
        EXPECT_EQ(r.img->ReadRawReg(0x1F0060) & 1, 1u);
        EXPECT_EQ(r.img->ReadRawReg(0x1E0064), 4702u);
        EXPECT_EQ(r.img->ReadRawReg(0x1E0064 + 4), 0u);
        EXPECT_TRUE(s.stepFlag) << "saved on mode 4's first step";
        EXPECT_FALSE(s.initDone);

        f.fuseEnabled = 1, f.tfThisStep = true;
        f.size[0] = 1920, f.size[1] = 1080, f.radius = 3;
        f.fuseStrength = 1.0f, f.nrScale = 1.0f;
        f.frame.noise.gains[0] = f.frame.noise.gains[1] = 256;
        f.frame.exposure[0] = 1000, f.frame.exposure[1] = 2000;
        ridez::FuseSetup(*r.ms, r.raw, s, f);
        EXPECT_TRUE(s.initDone);
        EXPECT_EQ(r.img->ReadRawReg(0x1F07F0) & 1, 0u);
        EXPECT_EQ(r.img->ReadRawReg(0x1F0060) & 1, 1u) << "no mesh: no warp";
        EXPECT_EQ(r.img->ReadRawReg(0x1E0064), 9404u) << "twice the exposure";
        // FuseInit's NCC word stays once written: a second frame does not start again.
        r.img->WriteRawReg(0, 0x1F0848, 0x1234);
        f.stepMode = 0;
        ridez::FuseSetup(*r.ms, r.raw, s, f);
        EXPECT_EQ(r.img->ReadRawReg(0x1F0848), 0x1234u);
        EXPECT_EQ(r.img->ReadRawReg(0x1E0064), 4702u);
        EXPECT_FALSE(s.stepFlag);
    });
}

// The sensor's first fusion value scales the strength (64 of 128 halves
// it) and its second stands for the level: the block is programmed as
// fusion at inverse-deviation gain 64 and level 100, not at 128 and 128.
TEST(MbnrFuseSetup, TheSensorsTuningScalesFusionsStrengthAndGivesItsLevel) {
    using T = sIspNrSharpeningTuning;
    constexpr uint32_t kFirst = 0x1F0000, kLast = 0x1F1000;
    std::vector<uint32_t> regs[3];
    auto snapshot = [&](Rig& r, std::vector<uint32_t>& out) {
        for (uint32_t a = kFirst; a < kLast; a += 4) out.push_back(r.img->ReadRawReg(a));
    };
    ridez::sFuseSetupFrame f{};
    f.fuseEnabled = 1, f.tfThisStep = true;
    f.size[0] = 1920, f.size[1] = 1080, f.radius = 3;
    f.fuseStrength = 1.0f, f.nrScale = 1.0f;
    f.frame.noise.gains[0] = f.frame.noise.gains[1] = 256;
    f.frame.exposure[0] = f.frame.exposure[1] = 1000;
    f.tuning.Preset();
    f.tuning.entry[T::kFusion] = 1u << 16 | 64, f.tuning.entry[T::kFusion + 1] = 1u << 16 | 100;
    WithDrivers([&](Rig& r) {
        ridez::sFuseState s{};
        ridez::FuseSetup(*r.ms, r.raw, s, f);
        snapshot(r, regs[0]);
    });
    for (uint32_t k = 1; k < 3; ++k)
        WithDrivers([&](Rig& r) {
            ridez::sFuseState s{};
            ridez::sFuseSetupFrame plain = f;
            plain.tuning.Preset();
            ridez::FuseSetup(*r.ms, r.raw, s, plain);
            if (k == 1) r.ms->FuseProcess(f.frame, false, false, false, 0, false, 1.0f, 64, 100);
            snapshot(r, regs[k]);
        });
    EXPECT_TRUE(regs[0] == regs[1]) << "as fusion at 64 and 100";
    EXPECT_FALSE(regs[0] == regs[2]) << "not at 128 and 128";
}

// The 0x514's fusion level follows its curve over the tuning gain (106 at
// gain 64, 111 at 1) in place of the tuning's 100; another sensor keeps
// the tuning's.
TEST(MbnrFuseSetup, TheFusionLevelOfTheCurvedSensorFollowsTheTuningGain) {
    using T = sIspNrSharpeningTuning;
    struct Case {
        uint16_t sensor;
        uint32_t gainWord;
        uint16_t level;
    } cases[] = {{0x514, 64 * 256, 106}, {0x514, 256, 111}, {0x364, 64 * 256, 100}};
    constexpr uint32_t kFirst = 0x1F0000, kLast = 0x1F1000;
    for (const Case& c : cases) {
        std::vector<uint32_t> regs[2];
        ridez::sFuseSetupFrame f{};
        f.fuseEnabled = 1, f.tfThisStep = true;
        f.size[0] = 1920, f.size[1] = 1080, f.radius = 3;
        f.fuseStrength = 1.0f, f.nrScale = 1.0f, f.gainWord = c.gainWord;
        f.frame.noise.sensorId = c.sensor;
        f.frame.noise.gains[0] = f.frame.noise.gains[1] = 256;
        f.frame.exposure[0] = f.frame.exposure[1] = 1000;
        f.tuning.Preset();
        f.tuning.entry[T::kFusion + 1] = 1u << 16 | 100;
        for (uint32_t k = 0; k < 2; ++k)
            WithDrivers([&](Rig& r) {
                ridez::sFuseState s{};
                ridez::FuseSetup(*r.ms, r.raw, s, f);
                if (k == 1) r.ms->FuseProcess(f.frame, false, false, false, 0, false, 1.0f, 128, c.level);
                for (uint32_t a = kFirst; a < kLast; a += 4) regs[k].push_back(r.img->ReadRawReg(a));
            });
        EXPECT_TRUE(regs[0] == regs[1]) << std::hex << c.sensor << std::dec << " at " << c.gainWord << ": level "
                                        << c.level;
    }
}

}  // namespace
}  // namespace camtest
