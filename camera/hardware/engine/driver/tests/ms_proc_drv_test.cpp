// The multi-scale driver on a shadow image: reset and block init, the
// warp core's parameter buffer (identity, a translation, a homography with
// no inverse), fields at their ends, the couplings between stages, the
// fixed set-ups, the deprecated operations and the warp core's loading.
#include <string.h>

#include <math.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using Ms = CISPMSProcDrvRidez;

// Two registers are given known contents before the driver is constructed, since a new image could
// already hold the values that the reset is meant to write.
TEST(MultiScaleDriver, ResetLoadsTheListedDefaultsAndBlockInit) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("M");
        img->WriteRawReg(0, 0x1F0008, 0xFFFFFFFC);
        img->WriteRawReg(0, 0x2006CC, 0x1234);
        Ms ms("MsProcDrv", nullptr, img);
        // Width is in the low half and height in the high half: 0x280 = 640 and 0x1E0 = 480.
        EXPECT_EQ(img->ReadRawReg(0x1F0000), 0x1E00280u);  // 640 x 480
        EXPECT_EQ(img->ReadRawReg(0x200000), 0x1E00280u);
        EXPECT_EQ(img->ReadRawReg(0x1F0004), 1u);
        EXPECT_EQ(img->ReadRawReg(0x210000), 0xEu);
        EXPECT_EQ(img->ReadRawReg(0x220000), 0x16Du);
        EXPECT_EQ(img->ReadRawReg(0x2006CC), 0u);           // a table window cleared
        EXPECT_EQ(img->ReadRawReg(0x1F0008), 0xFFFFFFFEu);  // latency 2, the rest kept
        EXPECT_EQ(img->ReadRawReg(0x1F001C), 2u);
        delete img;
    });
}

// The driver hands the suspend hook its warp core's stop and load.
TEST(MultiScaleDriver, InstallsItsWarpCoresSuspendAndResumeHooks) {
    Engine e;
    e.run([&] {
        // The hooks are static and can still be set from a driver that ran earlier in the process,
        // so they are cleared first to prove that this construction installs them.
        CISPMSProcDrv::suspendFunc = CISPMSProcDrv::resumeFunc = nullptr;
        auto* img = Engine::image("M");
        {
            Ms ms("MsProcDrv", nullptr, img);
            EXPECT_EQ(CISPMSProcDrv::suspendFunc, &Ms::StopFWarpM3);
            EXPECT_EQ(CISPMSProcDrv::resumeFunc, &Ms::LoadFWarpM3);
        }
        delete img;
    });
}

// A case with no usable warp must report zero words and leave the buffer as it was; the others
// must write exactly 14 words.
TEST(MultiScaleDriver, TheWarpCoresParameterBuffer) {
    struct Case {
        const char* what;
        float h[9];
        uint32_t width, height, words;
        uint32_t expect[14];
    };
    // The heads carry the size in tiles of 32 pixels: 640 / 32 = 20 across and 480 / 32 = 15 down.
    // The remaining twelve words are four corners, top left, top right, bottom left and bottom
    // right, each as x, y and a zero, in sixteenths of a pixel: 640 x 16 = 10240, and moved 10
    // left, 630 x 16 = 10080. Partial tiles count as whole ones, so 1080 lines become 34 tiles and
    // the lower corners lie at 34 x 32 x 16 = 17408.
    const uint32_t head0 = 1u | 20u << 16 | 15u << 24, head1 = 20u | 15u << 8;
    const Case cases[] = {
        {"identity",
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         640,
         480,
         14,
         {head0, head1, 0, 0, 0, 10240, 0, 0, 0, 7680, 0, 10240, 7680, 0}},
        // Mapped back by the inverse: every point 10 left and 5 up.
        {"translation",
         {1, 0, 10, 0, 1, 5, 0, 0, 1},
         640,
         480,
         14,
         {head0, head1, static_cast<uint32_t>(-160), static_cast<uint32_t>(-80), 0, 10080, static_cast<uint32_t>(-80),
          0, static_cast<uint32_t>(-160), 7600, 0, 10080, 7600, 0}},
        {"no inverse", {1, 2, 3, 2, 4, 6, 0, 0, 1}, 640, 480, 0, {}},
        {"no width", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 480, 0, {}},
        {"no height", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 640, 0, 0, {}},
        // 1080p: 60 x 34 tiles.
        {"1080p identity",
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         1920,
         1080,
         14,
         {1u | 60u << 16 | 34u << 24, 60u | 34u << 8, 0, 0, 0, 30720, 0, 0, 0, 17408, 0, 30720, 17408, 0}},
    };
    for (const Case& k : cases) {
        Engine e;
        // Two words longer than the driver needs, so that a write past the end lands in the
        // pattern where it can be seen.
        int32_t buffer[16];
        // Starts at a value no case expects, so a failing call has to store the zero itself.
        uint32_t words = 99;
        e.run([&] {
            auto* img = Engine::image("M");
            Ms ms("MsProcDrv", nullptr, img);
            memset(buffer, 0x5A, sizeof buffer);
            ms.ComputeMsWarperM3DmaBuffer(k.h, k.width, k.height, buffer, &words);
            delete img;
        });
        EXPECT_EQ(words, k.words) << k.what;
        // For the cases without a result the fill pattern is expected in every word, which rules
        // out a head written before the failure was found.
        for (uint32_t i = 0; i < 14; ++i)
            EXPECT_EQ(static_cast<uint32_t>(buffer[i]), k.words ? k.expect[i] : 0x5A5A5A5Au) << k.what << " word " << i;
        EXPECT_EQ(static_cast<uint32_t>(buffer[14]), 0x5A5A5A5Au) << k.what;  // nothing past the 14 words
    }
}

// Registers are preset so that each setter shows both the bits it writes and those it must leave
// to other setters. The sections share words, above all 0x1F068C, so their order is part of the
// expected values.
TEST(MultiScaleDriver, FieldsAtTheirEndsAndTheStagesCouplings) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("M");
        Ms ms("MsProcDrv", nullptr, img);
        // The frame size is held in four places, and all of them must follow a single call.
        ms.SetMsProcSrcFrame(1920, 1080);
        for (uint32_t r : {0x1F0000u, 0x200000u, 0x1F0064u, 0x1F0068u})
            EXPECT_EQ(img->ReadRawReg(r), 1920u | 1080u << 16);
        // The mode and eight flags over both halves' words, their other bits kept.
        img->WriteRawReg(0, 0x1F0004, 0xFFFFFC00u);
        img->WriteRawReg(0, 0x200004, 0xFFFFFFC0u);
        // The mode, 5, goes to the low three bits of both words, so the two halves of the pass
        // cannot disagree about it. The other values are split between the words.
        const sMsProcConfig mode = {5, 1, 0, 1, 0, 6, 1, 0, 1};
        ms.SetMsProcConfig(mode);
        EXPECT_EQ(img->ReadRawReg(0x1F0004), 0xFFFFFC00u | 5u | 6u << 3 | 1u << 7 | 1u << 9);
        EXPECT_EQ(img->ReadRawReg(0x200004), 0xFFFFFFC0u | 5u | 1u << 3 | 1u << 5);
        // The second conversion's clip: 17-bit signed minima, 16-bit maxima.
        const int32_t mins[3] = {-5, 0, 65535};
        const uint16_t maxs[3] = {0xFFFF, 1, 2};
        ms.MsFeYcc2YccCSC2ClipSet(mins, maxs);
        // -5 in 17 bits is 0x20000 - 5 = 0x1FFFB. The three minima come first and the maxima
        // follow from 0x1F066C.
        EXPECT_EQ(img->ReadRawReg(0x1F0660), 0x1FFFBu);
        EXPECT_EQ(img->ReadRawReg(0x1F0668), 0xFFFFu);
        EXPECT_EQ(img->ReadRawReg(0x1F066C), 0xFFFFu);
        EXPECT_EQ(img->ReadRawReg(0x1F0674), 2u);
        ms.MsFeYcc2YccYClipSet(2, -1, 7);
        EXPECT_EQ(img->ReadRawReg(0x1F0684), 0x1FFFFu);
        EXPECT_EQ(img->ReadRawReg(0x1F0688), 7u);
        // The pyramid fusion's word: its fields, the bypass and shift kept.
        img->WriteRawReg(0, 0x1F068C, 0x71);
        // The first three values go to bits 1 to 3 and the rest start at bit 7. The step over bits
        // 4 to 6, together with bit 0, is what keeps the preset 0x71 intact.
        sMsFEProcMsFuseConfig f = {{1, 0, 1, 3, 0, 1, 2, 3, 1, 0, 1}};
        ms.MsFuseConfig(&f);
        EXPECT_EQ(img->ReadRawReg(0x1F068C),
                  0x71u | 2u | 8u | 3u << 7 | 1u << 11 | 2u << 13 | 3u << 15 | 1u << 17 | 1u << 19);
        // The first two arguments share one word as 0x3FFF | 1 << 16, and the next two share
        // another as 0xAB | 0xCD << 16. The last, 7, belongs in bits 4 to 6 of the fusion word,
        // the bits that MsFuseConfig steps over.
        ms.MsFuseRadGainconfig(0x3FFF, 1, 0xAB, 0xCD, 7);
        EXPECT_EQ(img->ReadRawReg(0x1F07DC), 0x13FFFu);
        EXPECT_EQ(img->ReadRawReg(0x1F07E0), 0xCD00ABu);
        EXPECT_EQ(img->ReadRawReg(0x1F068C) & 0x70, 0x70u);
        // The pyramid noise reducer: field 0 at bit 25, field 31 at bit 0 of the second word.
        sMsProcMsMBNRConfig m = {};
        // Only three fields are non-zero, so bit 0 of the first word can come only from the second
        // argument, true. The 7 fills a three-bit field at bits 3 to 5.
        m.f[0] = 1, m.f[20] = 7, m.f[31] = 1;
        ms.SetMsProcMsMBNRConfig(m, true);
        EXPECT_EQ(img->ReadRawReg(0x200038), 1u | 7u << 3 | 1u << 25);
        EXPECT_EQ(img->ReadRawReg(0x20003C), 1u);
        // MBNR's bypass drives SBS control bit 1 the other way.
        ms.MBNRBypass(true);
        EXPECT_EQ(img->ReadRawReg(0x2006B4) & 1, 1u);
        EXPECT_EQ(img->ReadRawReg(0x200884) & 2, 0u);
        ms.MBNRBypass(false);
        EXPECT_EQ(img->ReadRawReg(0x200884) & 2, 2u);
        ms.MBNRBinningModeSet(true, false);
        EXPECT_EQ(img->ReadRawReg(0x2006F4), 0x3F007Fu);
        // The centre's fields are 14 bits wide, so 0xFFFF becomes 0x3FFF and does not run into the
        // second value at bit 16.
        ms.MBNROptCenterSet(0xFFFF, 0x10);
        EXPECT_EQ(img->ReadRawReg(0x2006F0), 0x3FFFu | 0x10u << 16);
        // Patch sizes: size 0 to the single-scale words, 1-5 to the pyramid's.
        const uint8_t sizes[6] = {2, 1, 1, 1, 1, 3};
        // The first and last sizes, 2 and 3, differ from the ones between them, so a size sent to
        // the wrong stage is noticed. Each is repeated in a second word, and both copies must
        // agree.
        ms.PatchSizeConfig(sizes);
        EXPECT_EQ(img->ReadRawReg(0x1F07F0) >> 7 & 3, 2u);
        EXPECT_EQ(img->ReadRawReg(0x1F07F4) >> 1 & 3, 2u);
        EXPECT_EQ(img->ReadRawReg(0x1F068C) >> 15 & 3, 3u);
        EXPECT_EQ(img->ReadRawReg(0x1F0690) >> 9 & 3, 3u);
        delete img;
    });
}

// The tables and logs are judged after the run: the reducer's table is copied out while the image
// exists, and the log lines are counted once the engine has finished.
TEST(MultiScaleDriver, FixedSetupsAndDeprecatedOperations) {
    Engine e;
    uint32_t sbs[35] = {};
    e.run([&] {
        auto* img = Engine::image("M");
        Ms ms("MsProcDrv", nullptr, img);
        ms.SBSSetup();
        EXPECT_EQ(img->ReadRawReg(0x200888), 0x2AB1000u);
        const uint32_t words[4] = {1, 6, 26, 32};  // 0x200890 to 0x20089C
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(img->ReadRawReg(0x200890 + 4 * i), words[i]) << i;
        // The single-scale reducer's two converters: a third is none.
        const int32_t in[3] = {1, 2, 3}, out[3] = {4, 5, 6};
        // Sevens, and distinct offsets from 1 to 6, so that any word written for a converter that
        // does not exist would be non-zero.
        const int16_t coef[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        ms.MBNRCSCOffsetSet(3, in, out);
        ms.MBNRCSCCoeffSet(3, coef);
        ms.MBNRconfigY(3, 1, 2, 3);
        // These 36 words hold both converters' settings. They are read before the valid call
        // below, which would otherwise hide a stray write.
        for (uint32_t r = 0x2007E8; r < 0x200878; r += 4) EXPECT_EQ(img->ReadRawReg(r), 0u) << std::hex << r;
        // Converters are counted from 1, so 2 is the last valid one. The first input offset and
        // the third output offset are checked, one at the start and one at the end of what the
        // call writes.
        ms.MBNRCSCOffsetSet(2, in, out);
        EXPECT_EQ(img->ReadRawReg(0x200824), 1u);
        EXPECT_EQ(img->ReadRawReg(0x200854 + 8), 6u);
        img->AccessTable(Ms::kSbs, sbs, 35, 0, 0, false);
        // The table has already been copied out, so the set-ups that follow cannot change what is
        // checked for it. For the level words the offset is 4 x level, so + 16 is the last of
        // five.
        ms.MsMBNRConfigFC();
        EXPECT_EQ(img->ReadRawReg(0x20059C), 0x8000u);
        EXPECT_EQ(img->ReadRawReg(0x2005A4), 0x0A176F80u);
        EXPECT_EQ(img->ReadRawReg(0x2005B8 + 16), 0x0A17BD19u);  // level 4 of the second word
        EXPECT_EQ(img->ReadRawReg(0x20061C + 16), 0x0B1C4D99u);
        ms.MsMBNRInvStdScaleSetup();
        // The first word of the first level and the last word of the fifth, 0x2002E4 + 4 x 23 =
        // 0x200340, show that the set-up covers the whole range.
        EXPECT_EQ(img->ReadRawReg(0x200164), 0x1001Bu);
        EXPECT_EQ(img->ReadRawReg(0x2002E4 + 4 * 23), 0x40026u);
        // These two calls are made for their log lines; the counts below require each message
        // exactly once.
        ms.SetMsProcMsSBMConfig();
        ms.MsProcMsPYRBypass(true);
        delete img;
    });
    // The last entry is the first divided by 32.
    EXPECT_EQ(sbs[0], 65536u);
    EXPECT_EQ(sbs[34], 2048u);
    EXPECT_EQ(Camera::count("[Ridez-BringUp][DEPRECATE] func: SetMsProcMsSBMConfig()"), 1u);
    EXPECT_EQ(Camera::count("[Ridez-BringUp][DEPRECATE] reason: No SBM in MsprocBE"), 1u);
    EXPECT_EQ(Camera::count("[Ridez-BringUp][DEPRECATE] reason: Moved to CISPRawProcDrvRidez"), 1u);
}

// The loaded flag is static and shared by all drivers, so it has to follow the number of live
// drivers and not the construction or destruction of a particular one.
TEST(MultiScaleDriver, TheWarpCoreLoadsWithTheFirstAndStopsWithTheLast) {
    Engine e;
    // 9 is a value that neither the flag nor the count takes here, so a step that did not run
    // would show.
    uint32_t loaded[4] = {9, 9, 9, 9};
    e.run([&] {
        auto* img = Engine::image("M");
        {
            // The scopes decide the order of destruction: the second driver goes first, then the
            // first, and the image is deleted only when neither refers to it any more.
            Ms first("MsProcDrv0", nullptr, img);
            loaded[0] = Ms::staticFWarpM3Loaded;
            {
                Ms second("MsProcDrv1", nullptr, img);
                // This slot records the number of live drivers, not the loaded flag, which is why
                // 2 is expected.
                loaded[1] = Ms::LiveCount();
            }
            loaded[2] = Ms::staticFWarpM3Loaded;
        }
        loaded[3] = Ms::staticFWarpM3Loaded;
        delete img;
    });
    EXPECT_EQ(loaded[0], 1u);
    EXPECT_EQ(loaded[1], 2u);
    EXPECT_EQ(loaded[2], 1u);  // one of two gone: still running
    EXPECT_EQ(loaded[3], 0u);
}

// LogFloat13 keeps a 6-bit signed exponent above a 7-bit fraction that is cut, not rounded. 3.0 is
// 2 x 1.5, so exponent 1 and fraction 0.5 x 128 = 64; 0.5 has exponent -1, which is 0x3F. Zero and
// negative inputs have no logarithm and give 0x1000, the lowest exponent, -32, with an empty
// fraction. When an exponent is clamped the fraction stays: 1e30 is 1.5777 x 2^99 and keeps 73.
TEST(MultiScaleDriver, NumberFormatsAtTheirEnds) {
    const struct {
        float x;
        uint32_t word;
    } logs[] = {{0.0f, 0x1000},         {-1.0f, 0x1000},          {1.0f, 0}, {3.0f, 1u << 7 | 64}, {0.5f, 0x3Fu << 7},
                {1e30f, 31u << 7 | 73}, {1e-12f, 0x20u << 7 | 12}};  // exponents 99 and -40 clamped
    for (const auto& l : logs) EXPECT_EQ(Ms::LogFloat13(l.x), l.word) << l.x;
    // The result is a 16-bit mantissa with a shift above it, the shift being the third argument
    // plus the rounded log2 of the second. For 2.0 that is 8 + 1 = 9 over 3072 = 0xC00; for 40,
    // log2 is 5.32, so 4 + 5 = 9, and 983.04 is stored as 983 = 0x3D7.
    EXPECT_EQ(Ms::MantShift20(3072, 2.0, 8), 0x90C00u);
    EXPECT_EQ(Ms::MantShift20(983.04, 40, 4), 0x903D7u);
    EXPECT_EQ(Ms::MantShift20(64512, 0.1, 8), 0x5FC00u);  // log2 0.1 rounds to -3
}

// FuseInit is run once for each light on a new image. The values that depend on the light are in
// the case table; those written as plain numbers in the checks must be the same in both.
TEST(MultiScaleDriver, FusionStartValuesInEitherLight) {
    struct Case {
        bool lowLight;
        uint32_t pd1, pd2, ncc, levelNcc2, fuseControlLast, msBit18;
    };
    // Several words are those of the number format test: 0x90C00 is MantShift20(3072, 2.0, 8),
    // 0x903D7 is MantShift20(983.04, 40, 4) and 0x5FC00 is MantShift20(64512, 0.1, 8).
    const Case cases[] = {{false, 0x90C00, 0x82800, 0x903D7, 0xD0000, 1, 1},
                          {true, 0x5FC00, 0x5FC00, 0x18000, 0x18000, 0, 0}};
    for (const Case& k : cases) {
        Engine e;
        uint32_t r[12] = {};
        e.run([&] {
            auto* img = Engine::image("M");
            Ms ms("MsProcDrv", nullptr, img);
            ms.FuseInit(k.lowLight);
            // The position in this list is the index used in the checks below, so a new register
            // belongs at the end, with the array and the loop bound enlarged to match.
            const uint32_t regs[12] = {0x1F0840, 0x1F0844, 0x1F0848, 0x1F07B8,     0x1F07F0, 0x1F068C,
                                       0x1F084C, 0x1F07C8, 0x1F0808, 0x1F0820 + 4, 0x1F0718, 0x1F073C};
            for (uint32_t i = 0; i < 12; ++i) r[i] = img->ReadRawReg(regs[i]);
            delete img;
        });
        EXPECT_EQ(r[0], k.pd1) << k.lowLight;
        EXPECT_EQ(r[1], k.pd2) << k.lowLight;
        EXPECT_EQ(r[2], k.ncc) << k.lowLight;
        EXPECT_EQ(r[3], k.levelNcc2) << k.lowLight;  // the pyramid's second level
        // Bits 9 and 10 of the same word are tested apart: the enable is set in both lights, while
        // bit 10 is cleared in low light.
        EXPECT_EQ(r[4] >> 10 & 1, k.fuseControlLast) << k.lowLight;
        EXPECT_EQ(r[4] >> 9 & 1, 1u) << k.lowLight;  // the stage enabled
        EXPECT_EQ(r[5] >> 18 & 1, k.msBit18) << k.lowLight;
        EXPECT_EQ(r[5] >> 17 & 1, 1u) << k.lowLight;
        EXPECT_EQ(r[6], 0x31029Bu) << k.lowLight;
        EXPECT_EQ(r[7], 0x310000u | 1340) << k.lowLight;  // level 1's modifier
        EXPECT_EQ(r[8], 4096u) << k.lowLight;
        EXPECT_EQ(r[9], 0x2100u) << k.lowLight;
        EXPECT_EQ(r[10], 4704u) << k.lowLight;  // CSC2's first coefficient
        EXPECT_EQ(r[11], 8448u) << k.lowLight;  // CSC3's first offset
    }
}

TEST(MultiScaleDriver, NoiseReducerWordsAndTheirTables) {
    // The inverse-deviation scales of the five levels, 24 words each.
    static const uint32_t kScales[5][24] = {
        {0x1001B, 0x72, 0x1001A, 0x10008, 0x6B,    0x70, 0x6B,    0x63,    0x1001C, 0x7F, 0x1001C, 0x1000C,
         0x7C,    0x7F, 0x7C,    0x78,    0x1001B, 0x71, 0x1001B, 0x10008, 0x6B,    0x72, 0x6C,    0x63},
        {0x20003, 0x1004F, 0x20003, 0x10067, 0x1004B, 0x1004F, 0x1004B, 0x10046, 0x2001D, 0x20000, 0x2001D, 0x2000D,
         0x1007D, 0x20000, 0x1007D, 0x10079, 0x20003, 0x1004F, 0x20004, 0x10068, 0x1004B, 0x10050, 0x1004C, 0x10047},
        {0x2006A, 0x2003C, 0x2006B, 0x20051, 0x2003A, 0x2003D, 0x2003A, 0x20037, 0x3001D, 0x30000, 0x3001D, 0x3000D,
         0x2007D, 0x30001, 0x2007E, 0x20079, 0x2006C, 0x2003E, 0x2006C, 0x20053, 0x2003B, 0x2003E, 0x2003B, 0x20038},
        {0x3005F, 0x30035, 0x30060, 0x30049, 0x30034, 0x30036, 0x30034, 0x30031, 0x4001D, 0x3007F, 0x4001E, 0x4000D,
         0x3007D, 0x40000, 0x3007D, 0x30079, 0x3005F, 0x30034, 0x30060, 0x30049, 0x30033, 0x30035, 0x30033, 0x3002F},
        {0x40059, 0x40032, 0x40059, 0x40042, 0x4002F, 0x40030, 0x4002F, 0x4002C, 0x5001A, 0x4007B, 0x5001A, 0x50009,
         0x40076, 0x4007A, 0x40076, 0x40071, 0x40051, 0x40029, 0x40054, 0x4003D, 0x40028, 0x4002D, 0x4002A, 0x40026},
    };
    // The levels follow each other without a gap, 24 words or 0x60 bytes apart, so a level that
    // wrote one word too many would damage the first word of the next.
    static const uint32_t kFirst[5] = {0x200164, 0x2001C4, 0x200224, 0x200284, 0x2002E4};
    Engine e;
    e.run([&] {
        auto* img = Engine::image("M");
        Ms ms("MsProcDrv", nullptr, img);
        ms.MsMBNRInvStdScaleSetup();
        for (uint32_t l = 0; l < 5; ++l)
            for (uint32_t j = 0; j < 24; ++j)
                EXPECT_EQ(img->ReadRawReg(kFirst[l] + 4 * j), kScales[l][j]) << l << " " << j;
        // Six values a level from element 5 i: 26 elements.
        struct {
            // Neighbouring levels share an element: level 0 takes elements 0 to 5 and level 1
            // takes 5 to 10, so level 4 ends at 4 x 5 + 5 = 25.
            int16_t values[26];
        } tp;
        // Each element carries its own index, which tells the position it was read from. Bit 7 is
        // set on top to show that the fields keep seven bits: 0x80 | 25 must arrive as 25.
        for (int16_t i = 0; i < 26; ++i) tp.values[i] = static_cast<int16_t>(0x80 | i);  // bit 7 cut
        // The shifts are 4-bit fields, so the last, 0x1F, is expected as 0xF.
        const uint8_t shift[5] = {1, 2, 3, 4, 0x1F};
        uint32_t table[33] = {};
        ms.MsMBNRconfigTP(tp.values, shift, table);
        EXPECT_EQ(img->ReadRawReg(0x200508), 0u);
        // Level 4, value 5: six words a level make a step of 0x18 bytes, and the sixth word there
        // holds element 25.
        EXPECT_EQ(img->ReadRawReg(0x200508 + 0x18 * 4 + 4 * 5), 25u);
        EXPECT_EQ(img->ReadRawReg(0x200580), 1u);
        EXPECT_EQ(img->ReadRawReg(0x200590), 0xFu);
        // The single-scale reducer's six 7-bit values and its 4-bit shift.
        const int16_t single[6] = {0x7F, 0x80, 0xFF, 1, 2, 3};
        // 0x80 has only the bit that is cut and becomes 0, while 0xFF becomes 0x7F. The shift 0x13
        // loses bit 4 and leaves 3.
        ms.MBNRconfigTP(single, 0x13, table);
        EXPECT_EQ(img->ReadRawReg(0x200744), 0x7Fu);
        EXPECT_EQ(img->ReadRawReg(0x200748), 0u);
        EXPECT_EQ(img->ReadRawReg(0x20074C), 0x7Fu);
        EXPECT_EQ(img->ReadRawReg(0x200758), 3u);
        EXPECT_EQ(img->ReadRawReg(0x20075C), 3u);
        // The single-scale reducer's word: field 13 bit 1, field 12 bits 2-4,
        // field 11 bit 5 ... field 0 bit 16, the bypass kept.
        ms.MBNRBypass(true);
        sMsProcMBNRConfig c = {};
        // Only the outermost fields and two near the low end are set, which fixes both the
        // reversed order and the three-bit width of field 12.
        c.f[13] = 1, c.f[12] = 5, c.f[11] = 1, c.f[0] = 1;
        ms.SetMsProcMBNRConfig(c);
        EXPECT_EQ(img->ReadRawReg(0x2006B4), 1u | 2u | 5u << 2 | 1u << 5 | 1u << 16);
        delete img;
    });
}

// A frame of sensor 0x405 whose noise model gives deviations rising with
// the level, the maths singleton and the noise model live for `f`.
template <typename F>
void WithNoise(F f) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("M");
        {
            // The noise model is given its sensor and the maths singleton is created before f
            // runs, so a per-frame call inside f finds both. The inner scope then ends the driver
            // and the model before the image is deleted.
            CNoiseModel nm("NoiseModel", nullptr, 6);
            const sSensorNoiseModel model = {{0, 2u << 16, 1u << 16, 2u << 16}};
            nm.SensorNoiseModelSet(0, 0x405, &model, 0, false);
            AlgoMisc* m = AlgoMisc::CreateInstance();
            Ms ms("MsProcDrv", nullptr, img);
            // The image is passed as well as the driver, so that a test can preset registers
            // before the call and read them afterwards.
            f(*img, ms, nm, *m);
            delete m;
            // Reset after the delete so that the static pointer does not refer to a freed object
            // when the next frame creates its own instance.
            AlgoMisc::mpInstance = nullptr;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
}

// A common starting frame: the tests change only the members they are about. Everything not listed
// here is zero, including the binned flag.
Ms::sNoiseFrame Frame405() {
    Ms::sNoiseFrame f{};
    f.sensorId = 0x405, f.gains[0] = 1024, f.gains[1] = 512, f.gains[2] = 256, f.gains[3] = 256;
    return f;
}

// The deviations the model gives the frame: the second gain word divided,
// the grid's last point `last`.
std::vector<uint32_t> Deviations(CNoiseModel& nm, const Ms::sNoiseFrame& f, uint16_t gain2, uint16_t last) {
    // A copy, because the last grid point is replaced; the shared grid itself must stay as it is.
    uint16_t grid[33];
    memcpy(grid, CNoiseModel::kGrid, sizeof grid);
    grid[32] = last;
    // The request starts at zero and receives the binned flag, the first gain as it stands, and
    // the second gain as the caller gives it. The callers pass 256 and 512 for the same gains[1]
    // of 512.
    CNoiseModel::sRequest q{};
    q.b[2] = f.binned, q.u[1] = f.gains[0], q.u[2] = gain2;
    std::vector<uint32_t> dev(33);
    nm.GetStdTableByID(f.sensorId, q, grid, 33, dev.data(), false);
    return dev;
}

// The single-scale stage: the binning word's other bytes kept, the input
// word only for an unbinned input, the deviations scaled by noiseScale /
// 65536 (0.4 more on a binned frame) before the inverse-deviation maths,
// and the noise-filter words carrying the first coefficient.
TEST(MultiScaleDriver, SingleScaleNoiseReductionPerFrame) {
    // Both inputs run through the same checks; the binned one differs in the input word, which
    // must stay at its preset 7, and in the factor of 0.4.
    for (bool binned : {false, true}) {
        WithNoise([&](CIspHWRegConfig& img, Ms& ms, CNoiseModel& nm, AlgoMisc& m) {
            // The second and fourth bytes are preset and must survive, while 127 = 0x7F and 63 =
            // 0x3F go into the first and third, giving 0xAB3FCD7F.
            img.WriteRawReg(0, 0x2006F4, 0xAB00CD00);
            img.WriteRawReg(0, 0x2006B8, 7);
            const int8_t nf[3] = {0x25, 0, 0};
            // Set before the frame's configuration, since the noise-filter words must still hold
            // 0x25 from bit 24 up once MBNRConfig has written their lower part.
            ms.MBNRNFCoeffSet(nf);
            Ms::sNoiseFrame f = Frame405();
            f.binned = binned;
            uint16_t gains[3] = {4096, 8192, 6144};
            int16_t csc2[9] = {4096, 4096, 4096};
            ms.MBNRConfig(f, 128, binned ? 1 : 0, gains, csc2, 131072.0f, 2.0f, 127, 63);
            EXPECT_EQ(img.ReadRawReg(0x2006F4), 0xAB3FCD7Fu) << binned;
            EXPECT_EQ(img.ReadRawReg(0x2006B8), binned ? 7u : 0x40000u);
            EXPECT_EQ(img.ReadRawReg(0x2006D4), 0x1001Au);
            EXPECT_EQ(img.ReadRawReg(0x20073C), 0x25u << 24 | 0x40000u);
            EXPECT_EQ(img.ReadRawReg(0x200728), 0x25u << 24 | 0x20000u);
            EXPECT_EQ(img.ReadRawReg(0x200714), 0x2000200u);
            const std::vector<uint32_t> dev = Deviations(nm, f, 256, 1023);
            // If the deviations were all equal, entries in the wrong order would go unnoticed, so
            // the table is required to rise first.
            ASSERT_GT(dev[32], dev[0]);
            float sigma[33];
            // The frame was given a noise scale of 131072, and 131072 / 65536 = 2.0. A binned
            // frame multiplies by 0.4 as well, 0.8 in total.
            for (uint32_t k = 0; k < 33; ++k) sigma[k] = static_cast<float>(dev[k]) * 2.0f * (binned ? 0.4f : 1.0f);
            uint32_t want[33], got[33];
            // The expected table comes from the maths singleton, so this checks the inputs the
            // driver prepares and where the result is stored, not the formula itself.
            m.CalcMBNRinvStdMemValue(sigma, want, 128, gains, csc2);
            img.AccessTable(Ms::kMbnrInvStd, got, 33, 0, 0, false);
            for (uint32_t k = 0; k < 33; ++k) EXPECT_EQ(got[k], want[k]) << binned << " " << k;
        });
    }
}

// The pyramid's levels: the scale is noiseGain x noiseScale capped at
// 65535; gain-adaptive, the three darkest deviations come from the fourth
// and fifth (none below zero) and at a total gain of 4096 or more (sensor
// 0x514's curve: 0.1 from 96) the chroma kernel's entries 1, 3, 4 and 8
// are damped; a zero strength is the smallest step.
TEST(MultiScaleDriver, PyramidNoiseReductionPerFrame) {
    struct Case {
        uint32_t sensor;
        uint16_t gain0;
        bool adaptive;
        float factor;
    };
    const Case cases[] = {{0x405, 1024, false, 1.0f}, {0x405, 1024, true, 1.0f}, {0x514, 0xFFFF, true, 0.1f}};
    for (const Case& k : cases) {
        WithNoise([&](CIspHWRegConfig& img, Ms& ms, CNoiseModel& nm, AlgoMisc& m) {
            img.WriteRawReg(0, 0x200348, 0x11002200);
            Ms::sNoiseFrame f = Frame405();
            f.gains[0] = k.gain0;
            // The zeros, at level 2 for luma and level 1 for chroma, exercise the smallest step. A
            // full step is 128 for luma and 32 for chroma.
            const uint16_t luma[5] = {128, 64, 0, 256, 128}, chroma[5] = {32, 0, 64, 32, 16};
            // 1000 x 100 = 100000 is above the cap, so 65535 is the scale used for the expected
            // table below.
            ms.MsMBNRSetup(f, 1000, luma, chroma, 100.0f, 1.0f, 0x1FF, 0x80, k.adaptive);
            // The two limits are 8-bit fields at bits 0 and 16: 0x1FF becomes 0xFF, 0x80 fits, and
            // the preset bytes 0x22 and 0x11 between and above them are kept.
            EXPECT_EQ(img.ReadRawReg(0x200348), 0x11802200u | 0xFFu);
            f.sensorId = k.sensor;  // the model is the first slot's either way
            std::vector<uint32_t> dev = Deviations(nm, f, 512, 1023);
            if (k.adaptive) {
                // The line through entries 3 and 4 is extended downwards: with 100 and 110 the
                // step is 10, and entries 0 to 2 become 70, 80 and 90. The sums are signed and 64
                // bits wide because a steep step would take an unsigned value below zero and wrap
                // it to a huge one.
                const int64_t e3 = dev[3], d = int64_t{dev[4]} - e3;
                for (int64_t i = 0; i < 3; ++i) dev[i] = static_cast<uint32_t>(std::max<int64_t>(0, e3 - (3 - i) * d));
            }
            uint32_t want[33], got[33];
            m.CalcMsMBNRinvStdMemValue(dev.data(), want, 65535);
            img.AccessTable(Ms::kMsMbnrInvStd, got, 33, 0, 0, false);
            for (uint32_t j = 0; j < 33; ++j) EXPECT_EQ(got[j], want[j]) << k.sensor << " " << j;
            for (uint32_t l = 0; l < 5; ++l) {
                int8_t a[9] = {}, b[9] = {};
                // Strengths are turned into ratios, 128 and 32 being 1.0. A zero is replaced by
                // one step, 1 / 128 or 1 / 32, and not passed on as 0.
                m.Calc5x5Coeff(luma[l] ? luma[l] / 128.0f : 1 / 128.0f, chroma[l] ? chroma[l] / 32.0f : 1 / 32.0f, true,
                               a, b, true);
                for (uint32_t j : {1u, 3u, 4u, 8u})
                    if (k.factor < 1) b[j] = static_cast<int8_t>(static_cast<int>(b[j] * k.factor + 0.5f));
                // Each word holds both kernels' entries as 6-bit signed values, luma at bit 0 and
                // chroma at bit 16. The mask is needed because a negative entry would otherwise
                // spread its sign over the other field.
                for (uint32_t j = 0; j < 9; ++j)
                    EXPECT_EQ(img.ReadRawReg(0x2000A8 + 0x24 * l + 4 * j), (a[j] & 0x3Fu) | (b[j] & 0x3Fu) << 16)
                        << k.sensor << " level " << l << " " << j;
                // The first entry of both kernels is repeated in a second block, whose levels are
                // 0x20 bytes apart, and must match the one above.
                EXPECT_EQ(img.ReadRawReg(0x2003A0 + 0x20 * l + 28), (a[0] & 0x3Fu) | (b[0] & 0x3Fu) << 16);
                EXPECT_EQ(img.ReadRawReg(0x200454 + 4 * l), 0x0C1000u);
            }
            EXPECT_EQ(img.ReadRawReg(0x200368), 0x2000200u);
            EXPECT_EQ(img.ReadRawReg(0x2005A4), 0x0A176F80u);  // the fixed constants follow
            EXPECT_EQ(img.ReadRawReg(0x200164), 0x1001Bu);
        });
    }
}

// A frame's fusion: the noise scales by sensor, mode, resolution ratio and
// fusion strength (seen as the pyramid's inverse scales), the weights, the
// second exposure's gain, averaging, and the confidence tables.
TEST(MultiScaleDriver, FusionPerFrame) {
    // The factors are indexed like the scales from the maths singleton. The pyramid's words are
    // compared from index 1 onwards, so factor[0] takes no part in these checks.
    struct Case {
        const char* what;
        uint32_t sensor;
        bool modeA, modeB, fixedAverage, strengthFlag;
        float level;
        uint16_t window;  // of a 1000 x 1000 reference
        double factor[6];
        uint16_t weight, gain;
    };
    // A factor common to all the cases, kept apart so that the numbers beside it show what the
    // sensor, the mode and the strength contribute.
    const double k = 0.65;
    // Weights and gains are in units of 4096: 3482 is 0.85 x 4096 = 3481.6 rounded, and 8192 is
    // the exposure ratio 2000 / 1000 = 2. With both modes set, gain and weight return to 4096 and
    // 3482. Averaging weighs the history by n / (n + 1), which for n = 3 is 3072.
    const Case cases[] = {
        {"0x364",
         0x364,
         false,
         false,
         false,
         false,
         0,
         1000,
         {.6 * k, .6 * k, .6 * k, .6 * k, .6 * k, .8 * k * .25},
         3482,
         4096},
        {"mode A: the exposure ratio",
         0x405,
         true,
         false,
         false,
         false,
         0,
         1000,
         {.35 * k, .35 * k, .35 * k, .35 * k, .35 * k, .35 * k * .25},
         4096,
         8192},
        {"mode A and B: unit gain",
         0x405,
         true,
         true,
         false,
         false,
         0,
         1000,
         {.35 * k, .35 * k, .35 * k, .35 * k, .35 * k, .35 * k * .25},
         3482,
         4096},
        {"0x503 at r 0.9",
         0x503,
         false,
         false,
         false,
         false,
         0,
         900,
         {1.025 * k, 1.025 * k, 1.025 * k, 1.025 * k, 1.025 * k, 1.025 * k * .25},
         3482,
         4096},
        {"0x372 strength flag",
         0x372,
         false,
         false,
         false,
         true,
         0,
         1000,
         {.925 * k, .925 * k, .925 * k, .925 * k, .925 * k, .925 * k * .225},
         3482,
         4096},
        {"strength 0.5: no change", 0x405, false, false, false, true, 0.5f, 1000, {k, k, k, k, k, k * .25}, 3482, 4096},
        {"averaging 4 frames", 0x405, false, false, true, false, 0, 1000, {k, k, k, k, k, k * .25}, 3072, 4096},
    };
    for (const Case& c : cases) {
        WithNoise([&](CIspHWRegConfig& img, Ms& ms, CNoiseModel&, AlgoMisc& m) {
            // A value that no case computes, so that averaging can be seen to leave the word alone
            // and the other cases to replace it.
            img.WriteRawReg(0, 0x1F0840, 0x12345);
            Ms::sFuseFrame f{};
            f.noise = Frame405();
            f.noise.sensorId = c.sensor;
            f.noise.gains[0] = f.noise.gains[1] = 256;
            f.exposure[0] = 1000, f.exposure[1] = 2000;
            f.wbGains[0] = 8192, f.wbGains[1] = 4096, f.wbGains[2] = 4096, f.wbGains[3] = 6144;
            // The resolution ratio is window over reference: 1000 / 1000 = 1 in all cases but the
            // one that uses 900 and so gets 0.9.
            f.ratioFlag = true, f.window[0] = f.window[1] = c.window, f.reference[0] = f.reference[1] = 1000;
            f.strengthFlag = c.strengthFlag, f.strengthLevel = c.level;
            ms.FuseProcess(f, c.modeA, c.modeB, c.fixedAverage, 3, false, 1.0f, 128, 128);
            float sf[6];
            // Called with the case's own mode and ratio, so the factors in the table are the only
            // part that this test states for itself.
            m.GetFusionStdScale(c.modeA, c.window / 1000.0f, 6, sf);
            for (uint32_t l = 0; l < 5; ++l)
                EXPECT_EQ(img.ReadRawReg(0x1F0774 + 4 * l),
                          Ms::LogFloat13(static_cast<float>(1.0 / (sf[l + 1] * c.factor[l + 1]))))
                    << c.what << " level " << l + 1;
            EXPECT_EQ(img.ReadRawReg(0x1F0788), 0u) << "the maximum 1.0";
            // The weight and the gain each have a single-scale word and a pyramid word, and the
            // two stages must agree.
            EXPECT_EQ(img.ReadRawReg(0x1F080C), c.weight) << c.what;
            EXPECT_EQ(img.ReadRawReg(0x1F06A8 + 8 * 4), c.weight) << c.what;
            EXPECT_EQ(img.ReadRawReg(0x1F0800), c.gain) << c.what;
            EXPECT_EQ(img.ReadRawReg(0x1F069C), c.gain) << c.what;
            // The gain is raised to the power 0.9 before it is scaled back: a ratio of 2 gives
            // 1.8661 x 4096 = 7643, while a ratio of 1 stays at 4096.
            EXPECT_EQ(img.ReadRawReg(0x1F0804), static_cast<uint32_t>(lround(pow(c.gain / 4096.0, 0.9) * 4096)))
                << c.what;
            EXPECT_EQ(img.ReadRawReg(0x1F0828), 3566u) << "the green gain of 1.0";
            // Averaging keeps the start's PD words and patches none.
            EXPECT_EQ(img.ReadRawReg(0x1F0840), c.fixedAverage ? 0x12345u : (c.modeA ? 3072u : 2560u) | 11u << 16)
                << c.what;
            // The new frame's share when averaging is 1 / (n + 1): 4096 / 4 = 1024, which together
            // with the weight 3072 makes 4096.
            EXPECT_EQ(img.ReadRawReg(0x1F0808), c.fixedAverage ? 1024u : 4096u) << c.what;
            // The shift and mask select bits 7 to 16 of the word, so the three values stand for
            // bits 13, 11 and 16 of the register. In averaging all ten bits must be zero.
            EXPECT_EQ(img.ReadRawReg(0x1F068C) >> 7 & 0x3FF, c.fixedAverage ? 0u : 1u << 6 | 1u << 4 | 2u << 8)
                << c.what;
            EXPECT_EQ(img.ReadRawReg(0x200768 + 4 * 2), 181u);
            EXPECT_EQ(img.ReadRawReg(0x200670 + 4 * 15), 60u);
            EXPECT_EQ(img.ReadRawReg(0x2007A8 + 4 * 15), 60u);
        });
    }
}

// Averaging the most frames a count holds: n + 1 does not wrap to 0.
TEST(MultiScaleDriver, FusionAveragingAtTheLargestFrameCount) {
    WithNoise([&](CIspHWRegConfig& img, Ms& ms, CNoiseModel&, AlgoMisc&) {
        // Everything but the noise members stays zero, so the weights here come from the frame
        // count alone.
        Ms::sFuseFrame f{};
        f.noise = Frame405();
        // Added in 32 bits, 0xFFFFFFFF + 1 would be 0 and the share 1 / (n + 1) would have no
        // value. With the true sum the new frame's share is too small for one step of 4096 and
        // becomes 0, and the history's weight is 4095, just under 1.0.
        ms.FuseProcess(f, false, false, true, 0xFFFFFFFFu, true, 1.0f, 128, 128);
        EXPECT_EQ(img.ReadRawReg(0x1F0808), 0u);
        EXPECT_EQ(img.ReadRawReg(0x1F080C), 4095u);
        EXPECT_EQ(img.ReadRawReg(0x1F06A8), 4095u);
    });
}
}  // namespace
}  // namespace camtest
