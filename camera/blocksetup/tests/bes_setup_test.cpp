// The back-end scaler set-up: tap modes by input width, the DMA formats,
// an output with an unknown format left off, the auxiliary output's reload
// and the pipe selections.
#include "camera/blocksetup/bes_setup.h"

#include "camera/blocksetup/be_drivers.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;

TEST(BesSetup, TapModesAndDmaFormats) {
    struct Case {
        uint32_t width, taps;
    };
    for (const Case& c : {Case{4000, 0}, Case{2305, 0}, Case{2304, 1}, Case{1537, 1}, Case{1536, 2}, Case{1153, 2},
                          Case{1152, 3}, Case{0, 3}})
        EXPECT_EQ(VertTapMode(c.width), c.taps) << c.width;
    const uint32_t codes[] = {16, 18, 17, 19, 20, 21, 5, kNoDmaFormat, kNoDmaFormat};
    for (uint32_t f = 0; f < 9; ++f) EXPECT_EQ(DmaPixelFormat(f), codes[f]) << f;
    EXPECT_EQ(DdaStep(1920, 1920), 0x10000u);
    EXPECT_EQ(DdaStep(4000, 1000), 0x40000u);
    EXPECT_EQ(DdaStep(1, 3), 21845u);  // rounded
    EXPECT_EQ(DdaStep(5, 0), 0u);
}

sBesConfig TwoOutputs() {
    sBesConfig c{};
    c.inputWidth = 1920, c.inputHeight = 1080;
    c.out[0] = {1, {8, 4, 1904, 1072}, 1280, 720, 2, 1};
    c.out[1] = {1, {0, 0, 1920, 1080}, 640, 360, 0, 0};
    c.out[2] = {1, {0, 0, 1920, 1080}, 1920, 1080, 0, 9};
    return c;
}

TEST(BesSetup, ThePreviewOutputsAndTheWarpWord) {
    Camera cam;
    sBesResult r{}, again{};
    CISPBESProcDrvRidez::sScaler s0{}, s1{}, s1again{};
    uint32_t warp = 0, calls = 0, firstArgs[12] = {}, pipe22 = 0;
    cam.run([&] {
        CISPBESProcDrvRidez bes("BES", nullptr, nullptr);
        CISPCLRProcDrvRidez clr("CLR", nullptr, nullptr);
        bes.SetWarpConfig(0xFFFFFFFF);
        sBesConfig cfg = TwoOutputs();
        sBesFrame f{};
        f.channel = 4;
        r = BESSetup(bes, &clr, cfg, f, nullptr);
        s0 = bes.scaler[0], s1 = bes.scaler[1];
        warp = bes.warpWord, calls = bes.warpCalls;
        again = BESSetup(bes, &clr, cfg, f, nullptr);  // the same steps: no reload
        s1again = bes.scaler[1];
        pipe22 = again.pipe22;
        (void)firstArgs;
    });
    EXPECT_EQ(r.taps, 1u);
    EXPECT_TRUE(r.outputOn[0] && r.outputOn[1]);
    EXPECT_TRUE(s0.enabled && s1.enabled);
    EXPECT_EQ(s0.cropX, 8);
    EXPECT_EQ(s0.cropY, 4);
    EXPECT_EQ(s0.cropW, 1904u);
    EXPECT_EQ(s0.outW, 1280u);
    EXPECT_EQ(s0.pad, 2u);
    EXPECT_EQ(s0.dmaFormat, 18u);  // no tile GDC, no replay
    EXPECT_EQ(warp, (0xFFFFFFFFu & ~(1u << 2)) | 0x2000u);
    EXPECT_EQ(calls, 2u);
    EXPECT_TRUE(s1.reload);
    EXPECT_FALSE(s1again.reload);
    EXPECT_EQ(s1.outW, 640u);
    EXPECT_EQ(r.pipe21, 31u);
    EXPECT_EQ(pipe22, 31u);
}

TEST(BesSetup, AnOutputFormatWithoutADmaCodeLeavesThatOutputOff) {
    Camera cam;
    sBesResult still{}, aux{};
    CISPBESProcDrvRidez::sScaler s0{};
    cam.run([&] {
        CISPBESProcDrvRidez bes("BES", nullptr, nullptr);
        sBesConfig cfg = TwoOutputs();
        sBesFrame f{};
        f.still = true;  // output 2 has format 9
        still = BESSetup(bes, nullptr, cfg, f, nullptr);
        s0 = bes.scaler[0];
        cfg.out[1].format = 7;
        f.still = false;
        aux = BESSetup(bes, nullptr, cfg, f, nullptr);
    });
    EXPECT_FALSE(still.outputOn[0]);
    EXPECT_EQ(s0.outW, 0u);  // never programmed with format 255
    EXPECT_TRUE(still.outputOn[1]);
    EXPECT_TRUE(aux.outputOn[0]);
    EXPECT_FALSE(aux.outputOn[1]);
}

TEST(BesSetup, TileGdcTakesTheOutputsFormatAndTheWarpPipe) {
    Camera cam;
    sBesResult r{};
    CISPBESProcDrvRidez::sScaler s0{};
    uint32_t args[12] = {};
    uint8_t sel[2] = {};
    cam.run([&] {
        CISPBESProcDrvRidez bes("BES", nullptr, nullptr);
        CISPCLRProcDrvRidez clr("CLR", nullptr, nullptr);
        sBesConfig cfg = TwoOutputs();
        cfg.inputWidth = 4000;
        cfg.out[0].format = 4;
        sBesFrame f{};
        f.tileGdc = f.m3Enable = true;
        r = BESSetup(bes, &clr, cfg, f, nullptr);
        s0 = bes.scaler[0];
        for (uint32_t i = 0; i < 12; ++i) args[i] = bes.warpArgs[i];
        sel[0] = clr.outputSel[0], sel[1] = clr.outputSel[1];
    });
    EXPECT_TRUE(r.wideGdc);
    EXPECT_EQ(r.taps, 0u);
    EXPECT_EQ(s0.dmaFormat, 20u);
    EXPECT_TRUE(s0.wideGdc);
    EXPECT_EQ(r.pipe22, 34u);
    EXPECT_EQ(sel[0], 1u);
    EXPECT_EQ(sel[1], 2u);
    // The second warp call is the fixed one.
    const uint32_t second[12] = {0, 0, 0, 7, 0, 0, 0, 1, 1, 0, 0, 0};
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(args[i], second[i]) << i;
}


// A frame's zoom crop, placed in the front end's output, on the scaler's
// input: scaled by the input's ratio to that output, even, inside the
// input; none (or no frame size) is the whole input.
TEST(BesSetup, TheFramesZoomCropOnTheScalersInput) {
    struct Case {
        uint32_t width, height;
        uint16_t crop[4], frame[2];
        uint32_t out[4];
    };
    const Case cases[] = {
        {4032, 2896, {0, 0, 1920, 2888}, {2016, 2896}, {0, 0, 3840, 2888}},    // the input twice as wide
        {4032, 2896, {100, 8, 1920, 2888}, {2016, 2896}, {200, 8, 3832, 2888}},  // each axis by its ratio, cut at the end
        {1920, 1080, {481, 271, 961, 541}, {1920, 1080}, {480, 270, 960, 540}},  // even
        {1920, 1080, {0, 0, 0, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},         // no crop
        {1920, 1080, {8, 8, 64, 64}, {0, 1080}, {0, 0, 1920, 1080}},             // no frame size
        {1920, 1080, {1900, 1070, 600, 600}, {1920, 1080}, {1900, 1070, 20, 10}},  // cut at the input's end
        {1920, 1080, {4000, 2000, 1, 1}, {1920, 1080}, {1918, 1078, 2, 2}},      // past the input: its last pixels
    };
    for (const Case& k : cases) {
        uint32_t out[4] = {};
        InputCrop(k.width, k.height, k.crop, k.frame, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], k.out[i]) << k.crop[0] << " " << k.crop[2] << " " << i;
    }
}

}  // namespace
}  // namespace camtest
