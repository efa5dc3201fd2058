// The back-end output commands through algorithm control's facades and
// task. Expected sizes are worked by hand from the VIO pyramid rules: the
// base size, 1920 wide above 2304 (height (h x 65536) / ((w x 65536) /
// 1920), even), at most 4x below the reference crop, multiples of 4, then
// one halving (rounding up) per power of two of scale / 1024.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "camera/frame/blocksetup/algo_channel.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

using sState = CAlgoControl::sBackEndOutputState;
constexpr uint16_t kFail = 0xFFFF;

const sState& State(const CAlgoControl& a) { return *a.BackEndOutput(kCh); }
const algoctl::sAlgoControlChDescr& Desc(const CAlgoControl& a) { return *a.Descriptor(kCh); }

bool Printed(const std::string& text) { return fwtest::gPrinted.find(text) != std::string::npos; }

// Output 0 on at once with its size, extra lines and scaler crop 0.
void Output0(GeoAlgo& a, uint16_t w, uint16_t h, uint16_t extra, sBTRect crop) {
    ASSERT_EQ(a.OutputSizeSet(kCh, w, h, extra, 0, 0, 0), 0);
    ASSERT_EQ(a.ScalerCropSet(kCh, &crop, 0), 0);
    ASSERT_EQ(a.OutputStreamEnable(kCh, 0, true, 0), 0);
}

struct VioCase {
    const char* name;
    uint16_t w, h, extra;
    sBTRect crop;
    uint16_t scale;
    uint32_t wantW, wantH;
    bool warns;
};

TEST(AlgoBackEndOutput, VioPyramidSizeFromOutput0) {
    const VioCase cases[] = {
        // Two halvings of 1920 x 1080.
        {"hd at 4.0", 1920, 1080, 0, {0, 0, 1920, 1080}, 4096, 480, 270, false},
        // 3840 wide: 1920 x 1080 first (65536 x 2160 / 131072), then halved twice.
        {"uhd at 4.0", 3840, 2160, 0, {0, 0, 3840, 2160}, 4096, 480, 270, false},
        // Factor 1: no rule, no halving; the extra lines count.
        {"hd at 1.0 with extra lines", 1920, 1080, 8, {0, 0, 1920, 1080}, 1024, 1920, 1088, false},
        // 640 x 360 from a 1920 x 1080 crop is past 4x: 960 x 540, halved once.
        {"past 4x at 2.0", 640, 360, 0, {0, 0, 1920, 1080}, 2048, 480, 270, true},
        // Factor 5: two halvings; 1000 x 750 cut to 1000 x 748, then 250 x 187.
        {"factor 5", 1000, 750, 0, {0, 0, 1000, 750}, 5120, 250, 187, false},
    };
    for (const VioCase& c : cases) {
        SCOPED_TRACE(c.name);
        WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
            fwtest::gPrinted.clear();
            Output0(a, c.w, c.h, c.extra, c.crop);
            CAlgoControl::sPyrVioOutputConfigInfo info{7, 7, 7};
            EXPECT_EQ(a.PYRVIOOutputConfig(kCh, &info, c.scale), 0);
            EXPECT_EQ(info.width, c.wantW);
            EXPECT_EQ(info.height, c.wantH);
            EXPECT_EQ(info.third, 0u);
            EXPECT_EQ(Printed("WRN: AuxScl can only downscale upto 4x!!"), c.warns);
        });
    }
}

TEST(AlgoBackEndOutput, VioPyramidSizeFromOutput1OrNone) {
    WithAlgo<GeoAlgo>([](GeoAlgo& a, CIspHWRegConfigRidez*) {
        // The error is printed from debug level 10.
        a.DbgLevelSet(kDbgLevelError - 1);
        fwtest::gPrinted.clear();
        CAlgoControl::sPyrVioOutputConfigInfo info{7, 7, 7};
        EXPECT_EQ(a.PYRVIOOutputConfig(kCh, &info, 4096), kFail);
        EXPECT_FALSE(Printed("ERR: No output is enabled!"));
        a.DbgLevelSet(kDbgLevelError);
        EXPECT_EQ(a.PYRVIOOutputConfig(kCh, &info, 4096), kFail);
        EXPECT_EQ(info.width, 0u);
        EXPECT_EQ(info.height, 0u);
        EXPECT_TRUE(Printed("ERR: No output is enabled!"));
        // Both outputs on: output 1's size as it is, no 2304 or 4x rule;
        // factor 3 halves once, rounding up.
        Output0(a, 3840, 2160, 0, {0, 0, 3840, 2160});
        ASSERT_EQ(a.OutputSizeSet(kCh, 1281, 721, 16, 0, 0, 1), 0);
        ASSERT_EQ(a.OutputStreamEnable(kCh, 1, true, 0), 0);
        EXPECT_EQ(a.PYRVIOOutputConfig(kCh, &info, 3072), 0);
        EXPECT_EQ(info.width, 641u);
        EXPECT_EQ(info.height, 361u);
    });
}

TEST(AlgoBackEndOutput, StreamEnableAtOnceOrFromItsFrame) {
    WithAlgo<GeoAlgo>([](GeoAlgo& a, CIspHWRegConfigRidez*) {
        ASSERT_EQ(a.OutputStreamEnable(kCh, 0, true, 0), 0);
        EXPECT_TRUE(Desc(a).outEnable[0]);
        EXPECT_TRUE(Desc(a).outChanged);
        EXPECT_FALSE(Desc(a).bothOn);

        ASSERT_EQ(a.OutputStreamEnable(kCh, 1, true, 120), 0);
        EXPECT_FALSE(Desc(a).outEnable[1]);
        EXPECT_TRUE(Desc(a).outPending[1]);
        EXPECT_EQ(Desc(a).outDue[1], 120u);
        // The per-frame output set-up switches it on at frame 120, not before.
        algoctl::sAlgoControlChDescr frame = Desc(a);
        algoctl::OutputEnableControl(frame, 119);
        EXPECT_FALSE(frame.outEnable[1]);
        algoctl::OutputEnableControl(frame, 120);
        EXPECT_TRUE(frame.outEnable[1]);
        EXPECT_TRUE(frame.bothOn);

        // A disable at 130 before frame 120 came cancels it.
        ASSERT_EQ(a.OutputStreamEnable(kCh, 1, false, 130), 0);
        EXPECT_FALSE(Desc(a).outPending[1]);
        EXPECT_FALSE(Desc(a).outEnable[1]);
        EXPECT_EQ(Desc(a).outDue[1], 130u);
        frame = Desc(a);
        algoctl::OutputEnableControl(frame, 200);
        EXPECT_FALSE(frame.outEnable[1]);

        ASSERT_EQ(a.OutputStreamEnable(kCh, 1, true, 0), 0);
        EXPECT_TRUE(Desc(a).bothOn);
        ASSERT_EQ(a.OutputStreamEnable(kCh, 0, false, 0), 0);
        EXPECT_FALSE(Desc(a).bothOn);
    });
}

// With the depth engine on, no output keeps extra lines below its image;
// off again, they are kept.
TEST(AlgoBackEndOutput, TheDepthEngineTakesOutputsWithoutExtraLines) {
    WithAlgo<GeoAlgo>([](GeoAlgo& a, CIspHWRegConfigRidez*) {
        const sState& s = State(a);
        ASSERT_EQ(a.PDEEnable(kCh, true, false), 0);
        ASSERT_EQ(a.OutputSizeSet(kCh, 1920, 1080, 8, 0, 0, 0), 0);
        ASSERT_EQ(a.OutputSizeSet(kCh, 4032, 3024, 12, 0, 0, 2), 0);
        EXPECT_EQ(s.out[0].extraLines, 0);
        EXPECT_EQ(s.out[2].extraLines, 0);
        EXPECT_EQ(s.out[0].width, 1920);
        EXPECT_EQ(s.out[2].height, 3024);
        ASSERT_EQ(a.PDEEnable(kCh, false, false), 0);
        ASSERT_EQ(a.OutputSizeSet(kCh, 1920, 1080, 8, 0, 0, 0), 0);
        EXPECT_EQ(s.out[0].extraLines, 8);
    });
}

// Output 0's extra lines go at a frame while output 1 cascades from it:
// always with the cascade on, after a stream stop only while the first
// tile-GDC flag is set; the host's "off" keeps them.
TEST(AlgoBackEndOutput, OutputZeroLosesItsExtraLinesWhileOutputOneCascades) {
    const struct {
        bool stop;
        int command;  // -1 none, else the cascade command's value
        bool gdc;
        uint16_t lines;
    } cases[] = {{false, 0, true, 8}, {false, 1, false, 0}, {true, -1, false, 8},
                 {true, -1, true, 0}, {true, 0, true, 8},   {true, 1, false, 0}};
    for (const auto& k : cases) {
        WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
            a.DistortionCalibrationSet(kCh, true);
            if (k.stop) a.StreamStopParamReset(kCh);
            if (k.command >= 0) {
                ASSERT_EQ(a.AuxSclCascadeEnable(kCh, k.command != 0), 0);
            }
            ASSERT_EQ(a.TileGDCEnable(kCh, k.gdc, false, false, false), 0);
            ASSERT_EQ(a.OutputSizeSet(kCh, 1920, 1080, 8, 0, 0, 0), 0);
            a.CascadeOutputLines(kCh);
            EXPECT_EQ(State(a).out[0].extraLines, k.lines) << k.stop << " " << k.command << " " << k.gdc;
        });
    }
}

TEST(AlgoBackEndOutput, SizesFormatsCropsAndKnobsAreKept) {
    WithAlgo<GeoAlgo>([](GeoAlgo& a, CIspHWRegConfigRidez*) {
        ASSERT_EQ(a.OutputSizeSet(kCh, 1920, 1080, 8, 3, 4, 0), 0);
        ASSERT_EQ(a.OutputSizeSet(kCh, 640, 480, 8, 5, 6, 1), 0);
        ASSERT_EQ(a.OutputSizeSet(kCh, 4000, 3000, 12, 0, 0, 2), 0);
        const sState& s = State(a);
        EXPECT_EQ(s.out[0].extraLines, 8);
        EXPECT_EQ(s.out[1].extraLines, 0);  // output 1 carries none
        EXPECT_EQ(s.out[2].extraLines, 12);
        EXPECT_EQ(s.out[1].p, 5);
        EXPECT_EQ(s.out[1].q, 6);
        EXPECT_EQ(s.size0[0], 1920);
        EXPECT_EQ(s.size0[1], 1080);
        EXPECT_EQ(s.size1[0], 640);
        EXPECT_EQ(s.size1[1], 480);
        EXPECT_TRUE(Desc(a).outChanged);

        ASSERT_EQ(a.OutputFormatSet(kCh, 4, 2, 2, true), 0);
        EXPECT_EQ(s.out[2].format, 4u);
        EXPECT_EQ(s.out[2].packType, 2u);
        EXPECT_TRUE(s.out[2].formatFlag);
        ASSERT_EQ(a.ChromaSampleOffsetSet(kCh, 0x11, 0x22, 1), 0);
        EXPECT_EQ(s.out[1].chromaH, 0x11);
        EXPECT_EQ(s.out[1].chromaV, 0x22);

        const sBTRect crop{10, 20, 300, 400}, zoom{1, 2, 3, 4};
        ASSERT_EQ(a.ScalerCropSet(kCh, &crop, 3), 0);
        ASSERT_EQ(a.Zoom1xCropSet(kCh, &zoom, 2), 0);
        EXPECT_EQ(s.scalerCrop[3][0], 10u);
        EXPECT_EQ(s.scalerCrop[3][3], 400u);
        EXPECT_EQ(s.zoom1xCrop[2][1], 2u);
        EXPECT_EQ(s.zoom1xCrop[2][2], 3u);

        uint8_t knob = 0;
        ASSERT_EQ(a.ScalerSharpnessKnobSet(kCh, 25), 0);
        ASSERT_EQ(a.ScalerSharpnessKnobGet(kCh, &knob), 0);
        EXPECT_EQ(knob, 10);
        ASSERT_EQ(a.ScalerSharpnessKnobSet(kCh, 7), 0);
        ASSERT_EQ(a.ScalerSharpnessKnobGet(kCh, &knob), 0);
        EXPECT_EQ(knob, 7);

        // The channel is the second argument.
        ASSERT_EQ(a.InterleaveSet(5, static_cast<uint32_t>(kCh)), 0);
        EXPECT_TRUE(s.interleave);
        EXPECT_FALSE(a.BackEndOutput(0)->interleave);

        ASSERT_EQ(a.AuxSclPyrConfig(kCh, true, false, 0x5A, 18, 3), 0);
        EXPECT_TRUE(s.pyrA);
        EXPECT_FALSE(s.pyrB);
        EXPECT_EQ(s.pyrValue, 0x5A);
        EXPECT_EQ(s.pyrDmaFormat, 18u);
        EXPECT_EQ(s.pyrPackType, 3u);
        ASSERT_EQ(a.AuxSclCascadeEnable(kCh, true), 0);
        EXPECT_EQ(s.auxCascade, 1u);

        ASSERT_EQ(a.TileGDCStrengthSet(kCh, 0.25f, 0.75f), 0);
        EXPECT_FLOAT_EQ(s.gdcStrength[0], 0.25f);
        EXPECT_FLOAT_EQ(s.gdcStrength[1], 0.75f);
        EXPECT_TRUE(s.gdcStrengthSet);

        ASSERT_EQ(a.BesVirtualOutputCropSet(kCh, {16, 8, 1888, 1064}, true), 0);
        ASSERT_EQ(a.BesVirtualOutputCropSet(kCh, {0, 0, 1, 1}, false), 0);
        EXPECT_FALSE(s.virtualCropEnable);
        EXPECT_EQ(s.virtualCrop.x, 16u);  // the old rectangle stays
        EXPECT_EQ(s.virtualCrop.height, 1064u);
    });
}

TEST(AlgoBackEndOutput, TileGdcNeedsDistortionCalibration) {
    WithAlgo<GeoAlgo>([](GeoAlgo& a, CIspHWRegConfigRidez*) {
        a.DbgLevelSet(kDbgLevelError - 1);
        fwtest::gPrinted.clear();
        EXPECT_EQ(a.TileGDCEnable(kCh, true, false, false, false), kFail);
        EXPECT_FALSE(Printed("has no distortion cal"));
        a.DbgLevelSet(kDbgLevelError);
        EXPECT_EQ(a.TileGDCEnable(kCh, true, false, false, false), kFail);
        EXPECT_TRUE(Printed("ERR: CmdTileGDCEnable: Ch 1 has no distortion cal - GDC disabled."));
        EXPECT_FALSE(State(a).tileGdc[0]);
        // Flags c and d alone need no calibration.
        EXPECT_EQ(a.TileGDCEnable(kCh, false, false, true, true), 0);
        EXPECT_TRUE(State(a).tileGdc[2]);
        EXPECT_TRUE(State(a).tileGdc[3]);
        a.DistortionCalibrationSet(kCh, true);
        EXPECT_EQ(a.TileGDCEnable(kCh, true, true, false, false), 0);
        EXPECT_TRUE(State(a).tileGdc[0]);
        EXPECT_TRUE(State(a).tileGdc[1]);
        EXPECT_FALSE(State(a).tileGdc[2]);
    });
}

// A faulty caller's payloads: each refused with its line, nothing changed.
TEST(AlgoBackEndOutput, RefusedCommandsChangeNothing) {
    struct Bad {
        const char* name;
        uint32_t op;
        uint64_t channel;
        size_t argBytes;  // after the channel head
        uint32_t indexAt, index;
        const char* why;
    };
    const Bad cases[] = {
        {"size of output 3", 83, kCh, 14, 10, 3, "output or index"},
        {"short size", 83, kCh, 13, 10, 0, "short payload"},
        {"format of output 3", 84, kCh, 13, 8, 3, "output or index"},
        {"scaler crop 4", 85, kCh, 20, 16, 4, "output or index"},
        {"chroma of output 7", 86, kCh, 6, 2, 7, "output or index"},
        {"zoom crop 3", 87, kCh, 17, 16, 3, "output or index"},
        {"stream of output 3", 92, kCh, 9, 0, 3, "output or index"},
        {"short stream enable", 92, kCh, 8, 0, 0, "short payload"},
        {"no channel", 89, 6, 1, 0, 0, "no channel"},
        {"short virtual crop", 99, kCh, 16, 0, 0, "short payload"},
        {"short VIO query", 95, kCh, 11, 0, 0, "short payload"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
            fwtest::gPrinted.clear();
            uint8_t bytes[64];
            memset(bytes, 0xFF, sizeof bytes);  // every field set, so a write shows
            memcpy(bytes, &c.channel, 8);
            bytes[8] = 1;
            if (c.indexAt + 4 <= c.argBytes) memcpy(bytes + 9 + c.indexAt, &c.index, 4);
            else if (c.indexAt < c.argBytes) bytes[9 + c.indexAt] = static_cast<uint8_t>(c.index);
            sState before;
            memcpy(&before, &State(a), sizeof before);
            const algoctl::sAlgoControlChDescr d = Desc(a);
            a.Raw(c.op, bytes, 9 + c.argBytes);
            EXPECT_TRUE(Printed(std::string("back-end output command ") + std::to_string(c.op) + " refused (" + c.why));
            EXPECT_EQ(memcmp(&before, &State(a), sizeof before), 0);
            EXPECT_EQ(memcmp(&d, &Desc(a), sizeof d), 0);
        });
    }
}

// A stream's stop leaves the three outputs at 640 x 480 with no virtual
// crop, and a pair's blending whole with the primary role, whatever the
// stream had set.
TEST(AlgoBackEndOutput, StreamStopRestoresTheOutputsAndTheBlend) {
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        Output0(a, 1920, 1080, 0, {0, 0, 1920, 1080});
        ASSERT_EQ(a.OutputSizeSet(kCh, 1280, 720, 0, 0, 0, 2), 0);
        auto& d = const_cast<algoctl::sAlgoControlChDescr&>(Desc(a));
        d.inSyncPair = true;
        algoctl::PairRoleUpdate(d, 0, true);
        algoctl::PairRoleUpdate(d, 100, false);
        ASSERT_EQ(d.blendWeight, 128u);
        a.StreamStopParamReset(kCh);
        for (const auto& o : State(a).out) {
            EXPECT_EQ(o.width, 640);
            EXPECT_EQ(o.height, 480);
        }
        EXPECT_FALSE(State(a).virtualCropEnable);
        EXPECT_EQ(State(a).auxCascade, 2u);  // cascade only with tile GDC
        EXPECT_EQ(Desc(a).blendWeight, 1024u);
        EXPECT_TRUE(Desc(a).primaryRole);
        EXPECT_TRUE(Desc(a).inSyncPair);  // the pair is the configuration's
        EXPECT_EQ(Desc(a).blendStep, 128u);
    });
}

// Every command cut short at every length, and with no payload at all:
// each refused, nothing changed.
TEST(AlgoBackEndOutput, EveryShortPayloadIsRefused) {
    struct Op {
        uint32_t op, argBytes;
    };
    const Op ops[] = {{83, 14}, {84, 13}, {85, 20}, {86, 6}, {87, 17}, {89, 1},  {90, 1}, {92, 9},
                      {93, 4},  {94, 11}, {95, 12}, {96, 6}, {97, 8},  {99, 17}, {100, 1}};
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        sState before;
        memcpy(&before, &State(a), sizeof before);
        const algoctl::sAlgoControlChDescr d = Desc(a);
        for (const Op& o : ops) {
            for (size_t length = 0; length < 9 + o.argBytes; ++length) {
                SCOPED_TRACE(std::to_string(o.op) + " at " + std::to_string(length));
                fwtest::gPrinted.clear();
                uint8_t bytes[64];
                memset(bytes, 0x01, sizeof bytes);
                memcpy(bytes, &kCh, 8);
                a.Raw(o.op, bytes, length);
                EXPECT_TRUE(Printed("refused (short payload"));
            }
            fwtest::gPrinted.clear();
            a.Raw(o.op, nullptr, 0);
            EXPECT_TRUE(Printed("refused (short payload"));
        }
        EXPECT_EQ(memcmp(&before, &State(a), sizeof before), 0);
        EXPECT_EQ(memcmp(&d, &Desc(a), sizeof d), 0);
    });
}

}  // namespace
// The tile-lines query answers the system configurator's tallest image
// (no distortion configuration narrows it) and the channel keeps it; with
// no configurator there is nothing to answer.
TEST(AlgoBackEndOutput, MaxInputTileLinesAreThePipelinesTallestImage) {
    uint32_t none = 1, lines = 0, kept = 0;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        none = a.MaxInputTileLinesGet(kCh, 16);
        const uint32_t platform = FW_platformID;
        FW_platformID = 0x100E3;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        lines = a.MaxInputTileLinesGet(kCh, 16);
        kept = a.BackEndOutput(kCh)->maxInputTileLines;
        delete sc;
        FW_platformID = platform;
    });
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(lines, 3176u);
    EXPECT_EQ(kept, 3176u);
}

namespace {

// A channel with a distortion configuration, and parameter maths that
// answer 1001 lines for any geometry and keep what they were asked.
struct GdcAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    bool GetGDCConfig(uint64_t, sGdcCfg*, bool) override { return true; }
};
struct TileLinesMisc : AlgoMisc {
    uint32_t CalcMaxInputTileLines(uint32_t width, uint32_t height, sGdcCfg*) override {
        asked = {width, height};
        return 1001;
    }
    std::pair<uint32_t, uint32_t> asked;
};

}  // namespace

// With a distortion configuration and the parameter maths, the tile lines
// are the extra lines plus those the maths give for the pipeline's largest
// image, rounded up to 8; tile flag c or d keeps the tallest image.
TEST(AlgoBackEndOutput, MaxInputTileLinesNarrowToADistortionTile) {
    std::vector<uint32_t> lines;
    TileLinesMisc misc;
    WithAlgo<GdcAlgo>([&](GdcAlgo& a, CIspHWRegConfigRidez*) {
        const uint32_t platform = FW_platformID;
        FW_platformID = 0x100E3;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        AlgoMisc* const before = AlgoMisc::mpInstance;
        AlgoMisc::mpInstance = &misc;
        lines.push_back(a.MaxInputTileLinesGet(kCh, 16));
        lines.push_back(a.BackEndOutput(kCh)->maxInputTileLines);
        lines.push_back(a.MaxInputTileLinesGet(kCh, 0));
        ASSERT_EQ(a.TileGDCEnable(kCh, false, false, false, true), 0);
        lines.push_back(a.MaxInputTileLinesGet(kCh, 16));
        ASSERT_EQ(a.TileGDCEnable(kCh, false, false, true, false), 0);
        lines.push_back(a.MaxInputTileLinesGet(kCh, 16));
        AlgoMisc::mpInstance = before;
        delete sc;
        FW_platformID = platform;
    });
    EXPECT_EQ(lines, (std::vector<uint32_t>{1024, 1024, 1008, 3176, 3176}));
    EXPECT_EQ(misc.asked, (std::pair<uint32_t, uint32_t>{4224, 3176}));
}

namespace {

// The clock requests algorithm control makes, with or without the power
// processor's clock channel.
class ClockRecorder : public CSystemConfiguratorRidez {
public:
    explicit ClockRecorder(bool channel) : CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false) {
        mZuraControlEnabled = channel;
    }
    using CSystemConfiguratorRidez::ZuraFrequencyRequest;
    void ZuraFrequencyRequest(eISPClock clock) override { asked.push_back(static_cast<int>(clock)); }
    void ZuraFrequencyRequestDefault() override { asked.push_back(-1); }
    std::vector<int> asked;
};

}  // namespace

// The nominal clock while stills are in flight or up to a stream's 15th
// primary preview frame, the default after; nothing with boot argument 5
// or without the clock channel.
TEST(AlgoPowerControl, NominalClockForStillsAndTheFirstFrames) {
    EXPECT_TRUE(CAlgoControl::NominalClockWanted(0, 0));
    EXPECT_TRUE(CAlgoControl::NominalClockWanted(0, 15));
    EXPECT_FALSE(CAlgoControl::NominalClockWanted(0, 16));
    EXPECT_TRUE(CAlgoControl::NominalClockWanted(1, 1000));
    std::vector<std::vector<int>> asked;
    for (const auto& [arg5, channel] : {std::pair{0u, true}, {1u, true}, {0u, false}}) {
        WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
            CEnvironment* own = CEnvironment::instance ? nullptr : new CEnvironment("env", 64, true);
            CEnvironment::instance->BootArgs()[5] = arg5;
            CEnvironment::instance->BootArgsCopied(64);
            ClockRecorder sc(channel);
            a.ISPPowerControl();
            asked.push_back(sc.asked);
            CEnvironment::instance->BootArgs()[5] = 0;
            delete own;
        });
    }
    EXPECT_EQ(asked, (std::vector<std::vector<int>>{{eISPClockVnom}, {}, {}}));
}

}  // namespace camtest
