// The vision path's drivers on a shadow image: the resampler's set-up from
// pixels, the key detector's fields over all-ones words (kept bits), its
// frame size in both registers, the statistics block's sub-drivers and its
// global look-up table.
#include <string.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

// The block and its sub-drivers work on one shadow image, so what they write is read back by
// absolute address. The resamplers have fixed names, while the detector and the hue map carry the
// block's own name as a prefix.
TEST(VisionDrivers, TheStatisticsBlockOwnsItsResamplersDetectorAndHueMap) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("V");
        CISPVisionStatsDrvRidez v("VisStatsDrv0", nullptr, img);
        ASSERT_NE(v.GetPipe0ResDrv(), nullptr);
        EXPECT_STREQ(v.GetPipe0ResDrv()->Name(), "ProcPipe0Res");
        EXPECT_EQ(v.GetPipe0ResDrv()->Base(), 0x28047Cu);
        EXPECT_STREQ(v.GetKeyResDrv()->Name(), "ProcKeyRes");
        EXPECT_EQ(v.GetKeyResDrv()->Base(), 0x2A0134u);
        EXPECT_STREQ(v.GetDetKeyDrv()->Name(), "VisStatsDrv0DetKey");
        EXPECT_EQ(v.GetDetKeyDrv()->Base(), 0x2A0028u);
        EXPECT_STREQ(v.GetHueMapDrv()->Name(), "VisStatsDrv0HueMap");

        // Starting from all ones shows which bits a write leaves alone: width 0xFFFF is cut to 14
        // bits, and 0xFD leaves 1 in the low two bits of the next word.
        img->WriteRawReg(0, 0x280000, 0xFFFFFFFFu);
        v.InputConfig({0xFFFF, 1080, 0xFD});
        EXPECT_EQ(img->ReadRawReg(0x280000), 0xE000C000u | 0x3FFFu | 1080u << 16);  // bits 14, 15, 29-31 kept
        EXPECT_EQ(img->ReadRawReg(0x280004) & 3, 1u);
        v.SetPipe0SrcFrame(1920, 1080);
        EXPECT_EQ(img->ReadRawReg(0x280000), 1920u | 1080u << 16);  // a whole word
        // Taken in call order, the first three bits read back are the inverse of the argument and
        // the fourth follows it.
        v.PDPEnable(true), v.GlobalLutConfig(false), v.VNFEnable(true), v.MMSEnable(true);
        EXPECT_EQ(img->ReadRawReg(0x28003C) & 1, 0u);
        EXPECT_EQ(img->ReadRawReg(0x2802D4) & 1, 1u);
        EXPECT_EQ(img->ReadRawReg(0x2802E4) & 1, 0u);
        EXPECT_EQ(img->ReadRawReg(0x2804A4) & 1, 1u);
        v.PreProcessingConfig(2, 1, true);
        v.PreProcessingScaleFactorSet(3, 1);
        EXPECT_EQ(img->ReadRawReg(0x2801E8) & 0xFFF, 1u | 2u << 2 | 1u << 4 | 3u << 8 | 1u << 10);
        uint8_t lut[65], back[65] = {};
        // Values run from 1 to 193, so none wraps in a byte and none equals the zeros in back: a
        // read that did nothing would fail the compare.
        for (uint32_t i = 0; i < 65; ++i) lut[i] = static_cast<uint8_t>(3 * i + 1);
        v.GlobalLutMemAccess(lut, 0, 65, true);
        v.GlobalLutMemAccess(back, 0, 65, false);
        EXPECT_EQ(memcmp(lut, back, sizeof lut), 0);
        delete img;
    });
}

TEST(VisionDrivers, ResamplerSetUpFromPixels) {
    struct Case {
        float ox, oy;
        uint32_t inW, inH, outW, outH;
        uint32_t offsetX, offsetY, stepX, inverseX;
    };
    // Offsets are in eighths of a pixel and steps in 16.16 fixed point: 0.5 gives 4, 1920 / 960 =
    // 2 gives 131072, and the inverse 0.5 gives 32768. Both axes of a row share one ratio, so
    // stepX also serves for the second step register.
    const Case cases[] = {
        {0.5f, 0.25f, 1920, 1080, 960, 540, 4, 2, 131072, 32768},
        {0, 0, 1920, 1080, 480, 270, 0, 0, 262144, 16384},
        {-1, 0, 640, 480, 1280, 960, 0, 0, 32768, 131072},  // a negative offset is 0
        {0, 0, 640, 480, 0, 0, 0, 0, 0, 0},                 // no output: no step
    };
    Engine e;
    e.run([&] {
        auto* img = Engine::image("V");
        CISPVisionResDrvRidez r("ProcKeyRes", nullptr, img, 0x2A0134);
        for (const Case& k : cases) {
            r.SetupRes(k.ox, k.oy, k.inW, k.inH, k.outW, k.outH);
            EXPECT_EQ(img->ReadRawReg(0x2A0134 + 0x08), k.outW | k.outH << 16) << k.outW;
            EXPECT_EQ(img->ReadRawReg(0x2A0134 + 0x0C), k.offsetX) << k.outW;
            EXPECT_EQ(img->ReadRawReg(0x2A0134 + 0x10), k.offsetY) << k.outW;
            EXPECT_EQ(img->ReadRawReg(0x2A0134 + 0x14), k.stepX) << k.outW;
            EXPECT_EQ(img->ReadRawReg(0x2A0134 + 0x18), k.stepX) << k.outW;
            EXPECT_EQ(img->ReadRawReg(0x2A0134 + 0x1C), k.inverseX) << k.outW;
        }
        // From all ones, the two calls must leave just bits 0 and 4 clear; a bit they set to 1
        // looks the same as a kept one.
        img->WriteRawReg(0, 0x2A0134, 0xFFFFFFFFu);
        r.Enable(true);
        r.SetResMode(0, 1);
        EXPECT_EQ(img->ReadRawReg(0x2A0134), 0xFFFFFFFFu & ~1u & ~(1u << 4));
        img->WriteRawReg(0, 0x2A0138, 0xFFFFFFFFu);
        r.SetSrcSize(0x2345, 0x1234);
        EXPECT_EQ(img->ReadRawReg(0x2A0138), 0xE000E000u | 0x0345u | 0x1234u << 16);
        delete img;
    });
}

TEST(VisionDrivers, KeyDetectorFieldsKeepTheirNeighbours) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("V");
        CISPVisionDetKeyDrvRidez k("DetKey", nullptr, img, CISPVisionDetKeyDrvRidez::kBase);
        auto reg = [&](uint32_t r) { return img->ReadRawReg(CISPVisionDetKeyDrvRidez::kBase + r); };
        auto fill = [&](uint32_t r) { img->WriteRawReg(0, CISPVisionDetKeyDrvRidez::kBase + r, 0xFFFFFFFFu); };
        fill(0);
        // The third argument lands in bits 8-11: 3 clears bits 10 and 11, and 0xF in the next call
        // brings them back.
        k.KeyDetectionConfig(4, 2, 3);  // mode 4 and suppression 2 leave their bits
        EXPECT_EQ(reg(0), 0xFFFFF3FFu);
        k.KeyDetectionConfig(2, 0, 0xF);
        EXPECT_EQ(reg(0), 0xFFFFFFAFu);
        // 0xA is 2 in both 2-bit halves of the field; 7 is out of range and leaves the field as it
        // was.
        k.SetSubSample(2);
        EXPECT_EQ(reg(0) >> 17 & 0xF, 0xAu);
        k.SetSubSample(7);
        EXPECT_EQ(reg(0) >> 17 & 0xF, 0xAu);
        k.BypassGlobalLut(false), k.ParedGridEnable(false), k.Enable(true);
        EXPECT_EQ(reg(0) & (1u << 14 | 1u << 16 | 1u), 0u);
        fill(0x08);
        // One register starts as ones and the other as zero, so the first shows the kept bits and
        // the second the bare fields.
        img->WriteRawReg(0, 0x2A0000, 0);
        k.SrcFrameSet(0xFFFF, 1080);
        EXPECT_EQ(reg(0x08), 0xE000C000u | 0x3FFFu | 1080u << 16);
        EXPECT_EQ(img->ReadRawReg(0x2A0000), 0x3FFFu | 1080u << 16);
        fill(0x14), fill(0x18);
        // Zeros over ones expose the field widths: 11 and 12 bits in the first word, 9 and 10 in
        // the second.
        k.DetectRegionSet(0, 0, 0, 0);
        EXPECT_EQ(reg(0x14), ~0x0FFF07FFu);
        EXPECT_EQ(reg(0x18), ~0x03FF01FFu);
        uint16_t t[5][5] = {};
        // Two different values catch a transposed table: the first index moves by one word, the
        // second by five (0x14 bytes).
        t[1][0] = 11, t[0][1] = 22;
        k.DetectThresholdSet(t);
        EXPECT_EQ(reg(0x1C + 4) & 0xFFFF, 11u);     // row 1, column 0
        EXPECT_EQ(reg(0x1C + 0x14) & 0xFFFF, 22u);  // row 0, column 1
        fill(0x70E4C);
        // The low six bits of the address are dropped and those of the register kept, so the word
        // reads 0x8123457F.
        k.KeyOutDMAConfig(0x81234567u);
        EXPECT_EQ(reg(0x70E4C), 0x81234540u | 0x3Fu);
        k.KeyOutDMAEnable(true);
        EXPECT_EQ(img->ReadRawReg(0x310E64) & 1, 1u);
        fill(0x104);
        k.ParedGridRegionSet(0, 0, 0, 0, 0x7F, 0);
        EXPECT_EQ(reg(0x104), ~0x7F00u);
        delete img;
    });
}

}  // namespace
}  // namespace camtest
