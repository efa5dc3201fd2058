// The back-end scaler set-up: tap modes by input width, the DMA formats,
// an output with an unknown format left off, the auxiliary output's reload
// and the pipe selections.
#include "camera/frame/blocksetup/bes_setup.h"

#include <iterator>
#include <vector>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"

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

// What a set-up leaves in the scalers' registers.
struct sScalerImage {
    uint32_t control, output, cropX, cropY, ddaX, ddaY, coeffYH;
};
sScalerImage Image(CIspHWRegConfigRidez* img, uint8_t s) {
    const CISPBESProcDrvRidez::sRegs& r = *CISPBESProcDrvRidez::Regs(s);
    return {img->ReadRawReg(r.control), img->ReadRawReg(r.output), img->ReadRawReg(r.cropX),  img->ReadRawReg(r.cropY),
            img->ReadRawReg(r.ddaX),    img->ReadRawReg(r.ddaY),   img->ReadRawReg(r.coeffYH)};
}

TEST(BesSetup, ThePreviewOutputsAndTheWarpWord) {
    Engine e;
    sBesResult r{}, again{};
    sScalerImage s0{}, s1{}, s1again{};
    uint32_t options = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPBESProcDrvRidez bes("BES", nullptr, img);
            CISPCLRProcDrvRidez clr("CLR", nullptr, nullptr);
            bes.SetWarpConfig(0xFFFFFFFF);
            sBesConfig cfg = TwoOutputs();
            sBesFrame f{};
            f.channel = 4;
            r = BESSetup(bes, &clr, cfg, f, img);
            s0 = Image(img, 0), s1 = Image(img, 1);
            options = img->ReadRawReg(CISPBESProcDrvRidez::kWarpOptions);
            img->WriteRawReg(0, CISPBESProcDrvRidez::Regs(1)->ddaX, 0);  // a reload would put it back
            again = BESSetup(bes, &clr, cfg, f, img);                    // the same steps: no reload
            s1again = Image(img, 1);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(r.taps, 1u);
    EXPECT_TRUE(r.outputOn[0] && r.outputOn[1]);
    EXPECT_EQ(s0.cropX, 8u << 16);
    EXPECT_EQ(s0.cropY, 4u << 16);
    EXPECT_EQ(s0.ddaX, ((1904u * 131072) / 1280 + 1) / 2);
    EXPECT_EQ(s0.ddaY, ((1072u * 131072) / 720 + 1) / 2);
    EXPECT_EQ(s0.output, 1280u | 722u << 16);
    // The warp word without bit 2 (format 1) and with bit 13, then the
    // warp set-up's 8 taps, width class 1 and bit 13; enabled; two planes
    // off for format 1 and DMA format 18.
    EXPECT_EQ(s0.control, (0xFFFFFFFFu & ~0x3FFFu) | 7u << 5 | 7u << 8 | 1u << 11 | 1u << 13);
    EXPECT_EQ(options & 7, 0u);
    EXPECT_EQ(s1.ddaX, ((1920u * 131072) / 640 + 1) / 2);
    EXPECT_EQ(s1.output, 640u | 360u << 16);
    EXPECT_EQ(s1again.ddaX, 0u);
    EXPECT_EQ(r.pipe21, 31u);
    EXPECT_EQ(again.pipe22, 31u);
}

TEST(BesSetup, AnOutputFormatWithoutADmaCodeLeavesThatOutputOff) {
    Engine e;
    sBesResult still{}, aux{};
    sScalerImage s0{};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPBESProcDrvRidez bes("BES", nullptr, img);
            sBesConfig cfg = TwoOutputs();
            sBesFrame f{};
            f.still = true;  // output 2 has format 9
            still = BESSetup(bes, nullptr, cfg, f, nullptr);
            s0 = Image(img, 0);
            cfg.out[1].format = 7;
            f.still = false;
            aux = BESSetup(bes, nullptr, cfg, f, nullptr);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_FALSE(still.outputOn[0]);
    EXPECT_EQ(s0.output, 0u);  // never programmed with format 255
    EXPECT_EQ(s0.ddaX, 0u);
    EXPECT_TRUE(still.outputOn[1]);
    EXPECT_TRUE(aux.outputOn[0]);
    EXPECT_FALSE(aux.outputOn[1]);
}

TEST(BesSetup, TileGdcTakesTheOutputsFormatAndTheWarpPipe) {
    Engine e;
    sBesResult r{};
    sScalerImage s0{}, s1{};
    uint32_t options = 0;
    uint8_t sel[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPBESProcDrvRidez bes("BES", nullptr, img);
            CISPCLRProcDrvRidez clr("CLR", nullptr, nullptr);
            sBesConfig cfg = TwoOutputs();
            cfg.inputWidth = 4000;
            cfg.out[0].format = 4;
            sBesFrame f{};
            f.tileGdc = f.m3Enable = true;
            r = BESSetup(bes, &clr, cfg, f, nullptr);
            s0 = Image(img, 0), s1 = Image(img, 1);
            options = img->ReadRawReg(CISPBESProcDrvRidez::kWarpOptions);
            sel[0] = clr.outputSel[0], sel[1] = clr.outputSel[1];
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(r.wideGdc);
    EXPECT_EQ(r.taps, 0u);
    // Two planes, DMA format 20 (bit 2); the wide set-up's 3 taps, width
    // class 0, no bit 13; warp options mode 3 and bit 2.
    EXPECT_EQ(s0.control & 0x3FFF, 2u | 4u | 2u << 5 | 2u << 8);
    EXPECT_EQ(options & 7, 3u | 4u);
    EXPECT_EQ(s1.control >> 5 & 0x3F, 7u | 7u << 3);  // the second call's scaler 1: 8 taps
    EXPECT_EQ(r.pipe22, 34u);
    EXPECT_EQ(sel[0], 1u);
    EXPECT_EQ(sel[1], 2u);
}

// Output 1 is fed from output 0 (pipe 21 = 35) with the cascade on, or
// with the cascade a stream stop leaves (2) while the frame's flow has
// tile GDC; otherwise 31, or 32 on a YUV replay.
TEST(BesSetup, TheCascadeChoosesTheAuxiliaryPipe) {
    const struct {
        uint32_t cascade;
        bool flowGdc, replay;
        uint32_t pipe21;
    } cases[] = {{0, true, false, 31}, {1, false, false, 35}, {2, false, false, 31},
                 {2, true, false, 35}, {2, false, true, 32},  {3, true, false, 31}};
    Engine e;
    std::vector<uint32_t> got;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPBESProcDrvRidez bes("BES", nullptr, img);
            for (const auto& k : cases) {
                sBesConfig cfg = TwoOutputs();
                cfg.auxCascade = k.cascade;
                sBesFrame f{};
                f.flowTileGdc = k.flowGdc, f.yuvReplay = k.replay;
                got.push_back(BESSetup(bes, nullptr, cfg, f, nullptr).pipe21);
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].pipe21) << i;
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
        {4032, 2896, {0, 0, 1920, 2888}, {2016, 2896}, {0, 0, 3840, 2888}},  // the input twice as wide
        {4032,
         2896,
         {100, 8, 1920, 2888},
         {2016, 2896},
         {200, 8, 3832, 2888}},  // each axis by its ratio, cut at the end
        {1920, 1080, {481, 271, 961, 541}, {1920, 1080}, {480, 270, 960, 540}},    // even
        {1920, 1080, {0, 0, 0, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},           // no crop
        {1920, 1080, {8, 8, 64, 64}, {0, 1080}, {0, 0, 1920, 1080}},               // no frame size
        {1920, 1080, {1900, 1070, 600, 600}, {1920, 1080}, {1900, 1070, 20, 10}},  // cut at the input's end
        {1920, 1080, {4000, 2000, 1, 1}, {1920, 1080}, {1918, 1078, 2, 2}},        // past the input: its last pixels
    };
    for (const Case& k : cases) {
        uint32_t out[4] = {};
        InputCrop(k.width, k.height, k.crop, k.frame, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], k.out[i]) << k.crop[0] << " " << k.crop[2] << " " << i;
    }
}

}  // namespace
}  // namespace camtest
