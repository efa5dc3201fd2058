// The H.264 set-up's derived values: flat-area limits by bits per pixel,
// the static-area checks and cadence, the visible size, the register lists
// (coefficient cancellation, rounding offsets, scaling lists), the
// register images and the mode-decision tables.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "encoder/avc/avc_pipe.h"
#include "encoder/avc/avc_setup.h"
#include "encoder/hevc/hevc_lrme.h"
#include "encoder/bitstream/h264_headers.h"
#include "encoder/flow/orvo_commands.h"
#include "rig.h"

namespace enctest {
namespace {

TEST(AvcSetup, FlatAreaLimitsFollowTheBitsPerPixel) {
    // The bits are counted per 4:2:0 sample, 1.5 of them to a pixel. 120 x 68 macroblocks are 1920
    // x 1088, so at 30 frames a second 2000000 / (2088960 * 30 * 1.5) gives 0.0213. The 1.5 in the
    // next rate has the same origin.
    const sAvcFlatArea low = AvcFlatArea(true, 1, 2000000, 120, 68, 30);  // 0.0213 bits a pixel
    EXPECT_EQ(low.enabled, 0);
    EXPECT_EQ(low.limitIntra, 16u);
    EXPECT_EQ(low.limitInter, 19u);
    EXPECT_DOUBLE_EQ(low.avgQpDevThreshold, 6.0);
    const uint32_t rate13 = static_cast<uint32_t>(0.13 * 1.5 * 1920 * 1088 * 30);
    const sAvcFlatArea mid = AvcFlatArea(true, 1, rate13, 120, 68, 30);
    EXPECT_EQ(mid.enabled, 1);
    EXPECT_EQ(mid.limitIntra, 14u);
    EXPECT_NEAR(mid.avgQpDevThreshold, 12.4, 1e-3);
    EXPECT_EQ(AvcFlatArea(true, 1, 100000000, 120, 68, 30).limitInter, 16u);
    EXPECT_DOUBLE_EQ(AvcFlatArea(false, 1, 1, 1, 1, 1).avgQpDevThreshold, 51.0);
    // The zero here is the frame rate, the divisor of that ratio, so the result has to come back
    // disabled and not from a division by zero.
    EXPECT_EQ(AvcFlatArea(true, 1, 1000, 120, 68, 0).enabled, 0);  // no rate: no bits per pixel
}

TEST(AvcSetup, StaticAreasAndTheirCadence) {
    // With the flag set the 135 rows halve, rounding up, to 68. The row count passes in that case,
    // while the full-size row of 256 cells is refused.
    EXPECT_FALSE(AvcStaticAreasRefused(240, 135, true));  // 128 x 68 cells
    EXPECT_TRUE(AvcStaticAreasRefused(240, 135, false));  // 256 a row
    // The period is the first rate over the second, and the first sampled frame agrees with
    // (period - 1) / 2 rounded down: 0 for a period of 2, 1 for a period of 3. Equal rates give a
    // period of 1, which leaves the cadence off.
    const sAvcCadence two = AvcCadence(60, 30), three = AvcCadence(90, 30), none = AvcCadence(30, 30);
    EXPECT_EQ((std::vector<uint32_t>{two.on, two.period, two.first, two.samples}), (std::vector<uint32_t>{1, 2, 0, 2}));
    EXPECT_EQ((std::vector<uint32_t>{three.on, three.period, three.first, three.samples}),
              (std::vector<uint32_t>{1, 3, 1, 3}));
    EXPECT_EQ(none.on, 0);
}

TEST(AvcSetup, TheVisibleSizeFromTheCrop) {
    uint8_t sps[h264_sps::kBytes] = {};
    orvoPut32(sps, h264_sps::kChromaFormat, 1);
    sps[h264_sps::kCropping] = 1;
    orvoPut32(sps, h264_sps::kCropBottom, 4);  // 8 lines
    // Crop units are two lines here. 1088 - 8 leaves 1080 lines, or 67.5 macroblock rows, so the
    // map rounds up to 68 and edges marks the partly visible row. The 16-line crop below ends
    // exactly on row 67, hence no edge.
    sAvcCrop c = AvcPicCrop(sps, 120, 68);
    EXPECT_EQ(c.mapHeightMbs, 68u);
    EXPECT_EQ(c.edges, 2);
    orvoPut32(sps, h264_sps::kCropBottom, 8);  // 16 lines
    c = AvcPicCrop(sps, 120, 68);
    EXPECT_EQ(c.mapHeightMbs, 67u);
    EXPECT_EQ(c.edges, 0);
    // 2000 units are 4000 lines against a height of 1088; an unsigned subtraction without a clamp
    // would give a huge height.
    orvoPut32(sps, h264_sps::kCropBottom, 2000);  // more than the picture: nothing visible, no wrap
    EXPECT_EQ(AvcPicCrop(sps, 120, 68).mapHeightMbs, 0u);
}

TEST(AvcSetup, TheRegisterLists) {
    static sAvcSetup s;
    // The static object keeps its contents when the test is repeated in one process, so each run
    // clears it first.
    memset(&s, 0, sizeof s);
    AvcCoeffCancelRegs(s, 1, 2, 0xFFFF);  // luma word 0, chroma word 1
    EXPECT_EQ(s.coeffFixed[3].value, 0x40001u);
    EXPECT_EQ(s.coeffFixed[6].value, 0x40000u);
    EXPECT_EQ(s.coeffFixed[1].value, 0x40001u);
    EXPECT_EQ(s.coeff4[3 * 3].value, 1u);
    EXPECT_EQ(s.coeff8[3 * 4].value, 2u);  // table B without fixed P sets
    AvcRoundingOffsetRegs(s, 2);
    EXPECT_EQ(s.roundI[0].value, 682u | 682u << 16);
    EXPECT_EQ(s.roundI[13].value, 853u | 682u << 16);
    EXPECT_EQ(s.roundPB[13].value, 342u | 342u << 16);
    AvcRoundingOffsetRegs(s, 7);  // the I list only
    EXPECT_EQ(s.roundI[5].value, 0x03550400u);
    EXPECT_EQ(s.roundPB[13].value, 342u | 342u << 16);
    uint8_t sps[h264_sps::kBytes] = {};
    // Every 8x8 list gets its own flat weight, 16 to 21, so a register's value shows which list it
    // was read from. An entry takes two bytes and a list 128.
    for (uint32_t l = 0; l < 6; ++l)
        for (uint32_t n = 0; n < 64; ++n)
            orvoPut16(sps, h264_sps::kList8x8 + 128 * l + 2 * n, static_cast<uint16_t>(16 + l));
    orvoPut16(sps, h264_sps::kList4x4 + 2 * 2, 32);  // intra Y, scan position 2: raster 4
    AvcScalingListRegs(s, sps);
    // The registers are indexed by scan position, seven to a position, but addressed by raster
    // position: raster 4 at four bytes each is the offset 16.
    EXPECT_EQ(s.scale4[7 * 2].addr, 0x124A088u + 16);
    // The low field holds the weight in 8 bits, and the field from bit 16 holds its reciprocal
    // 65536 / 32 = 2048 in 14 bits.
    EXPECT_EQ(s.scale4[7 * 2].value, (32u | 2048u << 16) & 0x3FFF00FFu);
    // Each 8x8 chroma register pairs a list's weight with its own reciprocal.
    for (uint32_t j = 3; j < 7; ++j) {
        // Registers 3 to 6 take lists 1, 2, 4 and 5, passing over 0 and 3. For j = 5 the list is
        // 4, the weight 20 and the reciprocal 65536 / 20 = 3276, rounded down.
        const uint32_t list = (j == 3 ? 1 : j == 4 ? 2 : j == 5 ? 4 : 5), m = 16 + list;
        EXPECT_EQ(s.scale8[j].value, (m | (65536 / m) << 16) & 0x3FFF00FFu) << j;
    }
}

TEST(AvcSetup, ImagesTablesAndRefusals) {
    static uint8_t vp[15064];
    memset(vp, 0, sizeof vp);
    // The parameter sets are not separate buffers: both pointers lead into the one payload, so
    // clearing vp clears them too.
    uint8_t* sps = vp + 12968;
    uint8_t* pps = vp + 14676;
    orvoPut32(sps, h264_sps::kProfile, 77);
    orvoPut32(sps, h264_sps::kChromaFormat, 1);
    // Width and height are stored minus one, so 21 and 17 come out as 22 and 18 macroblocks.
    orvoPut32(sps, h264_sps::kWidthMbs, 21);
    orvoPut32(sps, h264_sps::kHeightMapUnits, 17);
    orvoPut32(sps, h264_sps::kDirect8x8, 1);
    orvoPut32(pps, h264_pps::kChromaQpOffset, static_cast<uint32_t>(-2));
    pps[h264_pps::kWeightedPred] = 1;
    orvoPut32(vp, 11468, 0x123);  // MD_IntraOffset
    vp[11140] = 1;                // enable_IPCM_in_IntraSlice
    static sAvcSetup s;
    // Clear before loading the defaults; the other way round, the memset would wipe the table
    // words that the checks below expect as kAvcUnchanged.
    memset(&s, 0, sizeof s);
    AvcTableDefaults(s);
    ASSERT_EQ(AvcSetup(vp, sps, pps, false, s), NOTIFY_STATUS_OK);
    EXPECT_EQ(s.Wmb, 22u);
    EXPECT_EQ(s.Hmb, 18u);
    EXPECT_EQ(s.image[1][1], 22u | 18u << 16);
    EXPECT_EQ(s.image[0][4], 1u | 8u | 16u);
    // The chroma QP offset of -2 is cut to five bits of two's complement: 32 - 2 = 30, or 0x1E.
    EXPECT_EQ(s.image[0][5], 0x1Eu | 1u << 18);
    EXPECT_EQ(s.mdKind[0][5][1], kAvcUnchanged & ~1u);  // an I row's word 1
    EXPECT_EQ(s.mdKind[0][5][0], kAvcUnchanged);
    // The offset 0x123 replaces bits 4 to 15 only, appearing as 0x1230; the rest of the word stays
    // as it was.
    EXPECT_EQ(s.mdQpPair[30][0], (kAvcUnchanged & ~0xFFF0u) | 0x1230u);
    EXPECT_EQ(s.quantKind[0][2], kAvcUnchanged & ~1u);  // I_PCM: the intra kinds off
    EXPECT_EQ(s.quantKind[1][0], kAvcUnchanged);
    EXPECT_EQ(s.sourceFormatCode, 20u);
    vp[11419] = 1;  // flat areas without rate control mode 1
    EXPECT_EQ(AvcSetup(vp, sps, pps, false, s), NOTIFY_STATUS_INIT_REFUSED);
    // Switch the first refusal's cause off again, so that the next one can come only from the
    // static areas.
    vp[11419] = 0;
    orvoPut32(vp, 11424, 1);  // static areas without bEnableQPMod
    EXPECT_EQ(AvcSetup(vp, sps, pps, false, s), NOTIFY_STATUS_INIT_REFUSED);
}

// With a motion-vector limit, bit 0 of each row's words 0-24 follows the
// row's P and B masks.
TEST(AvcSetup, TheMotionVectorLimitMasksTheKindTables) {
    constexpr uint32_t kMaxMvsAt = 16;  // the payload's motion-vector limit
    static uint8_t vp[15064];
    memset(vp, 0, sizeof vp);
    uint8_t* sps = vp + 12968;
    uint8_t* pps = vp + 14676;
    orvoPut32(sps, h264_sps::kProfile, 77);
    orvoPut32(sps, h264_sps::kChromaFormat, 1);
    orvoPut32(sps, h264_sps::kWidthMbs, 21);
    orvoPut32(sps, h264_sps::kHeightMapUnits, 17);
    orvoPut32(vp, kMaxMvsAt, 8);
    static sAvcSetup s;
    memset(&s, 0, sizeof s);
    AvcTableDefaults(s);
    ASSERT_EQ(AvcSetup(vp, sps, pps, false, s), NOTIFY_STATUS_OK);
    // The masks below hold only while the limit is in force, so stop here rather than report
    // hundreds of mismatches.
    ASSERT_TRUE(s.mvLimit);
    // Bit w of a mask is the expected bit 0 of word w. In row 1, P's 0x7 turns on words 0 to 2,
    // and B's 0x207 adds word 9. Each P mask is contained in its B mask, and each row keeps what
    // the row before it allows; the last B mask sets all 25 words.
    const struct {
        uint32_t p, b;
    } rows[17] = {{0x1, 0x1},
                  {0x7, 0x207},
                  {0xC0001F, 0xC10E1F},
                  {0xC0001F, 0xC10E1F},
                  {0x1C0003F, 0x1C71E3F},
                  {0x1C0003F, 0x1C71E3F},
                  {0x1C0003F, 0x1C71E3F},
                  {0x1C0003F, 0x1C71E3F},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C000FF, 0x1FF7EFF},
                  {0x1C001FF, 0x1FFFFFF}};
    for (uint32_t r = 0; r < 17; ++r)
        for (uint32_t w = 0; w < 25; ++w) {
            // The first index is the slice type, 1 for P and 2 for B. Only bit 0 is compared, so
            // the other bits of a word may change without failing here.
            EXPECT_EQ(s.mdKind[1][r][w] & 1, (rows[r].p >> w) & 1) << r << " " << w;
            EXPECT_EQ(s.mdKind[2][r][w] & 1, (rows[r].b >> w) & 1) << r << " " << w;
        }
}

// The flat-area words from thresholds 5, 9 at QP 30 with a P limit of 17.
TEST(AvcSetup, FlatAreaWordsFromTheThresholds) {
    int32_t A[16];
    // An entry of -1 is unused, so only the thresholds set below take part.
    for (int32_t& a : A) a = -1;
    A[0] = 5;
    A[1] = 9;
    const sAvcFlatWords w = AvcFlatAreaWords(A, 30, 17);
    EXPECT_EQ((std::vector<uint32_t>{w.v, w.a, w.w139, w.w140, w.w141, w.w142}),
              (std::vector<uint32_t>{17, 1, 1, 9, 12, 6}));
    // A[1] still holds 9, yet both words must be zero: an unused first entry also hides the ones
    // after it.
    A[0] = -1;  // no threshold in use: nothing below the first
    const sAvcFlatWords none = AvcFlatAreaWords(A, 30, 17);
    EXPECT_EQ(none.w140, 0u);
    EXPECT_EQ(none.w139, 0u);
}

// The H.264 search's sizes, lambdas and rows.
TEST(AvcSetup, TheLowResolutionSearchsSizesLambdasAndRows) {
    // 48960 equals 120 x 68 x 6, with the 1080 lines rounded up to 68 macroblock rows. The pitch
    // is four times the width.
    EXPECT_EQ(AvcLrmeResultSize(1920, 1080), 48960u);
    EXPECT_EQ(AvcLrmePitch(1920), 7680u);
    // The upper words grow from 0x13 (19) to 0x1E (30) over four QP steps, a ratio of about 1.58.
    // That fits a lambda that doubles every six steps, as 2^(4/6) is 1.59.
    const sHevcLrmeLambda q30 = AvcLrmeLambdaWords(256, 30), q26 = AvcLrmeLambdaWords(256, 26);
    EXPECT_EQ((std::vector<uint32_t>{q30.a, q30.b, q30.c, q30.d}),
              (std::vector<uint32_t>{0x40202, 0x1E000, 0x1E000, 0x1E000}));
    EXPECT_EQ((std::vector<uint32_t>{q26.a, q26.b, q26.c, q26.d}),
              (std::vector<uint32_t>{0x20101, 0x13000, 0x13000, 0x13000}));
    // From row 48, a height of 16 would end at 64 and leave 4 of the 68 rows, so the count becomes
    // 20. A height of 0 means the whole picture.
    struct Case {
        uint32_t height, rowInit, rows, heightAfter;
    } cases[] = {{16, 16, 16, 16}, {16, 48, 20, 16}, {16, 60, 16, 16}, {4, 0, 6, 4}, {0, 0, 68, 68}};
    for (const Case& k : cases) {
        // The function takes the height by reference and writes 68 back when it is 0, so each case
        // passes a copy and checks it afterwards.
        uint32_t h = k.height;
        EXPECT_EQ(AvcLrmeRows(h, k.rowInit, 68), k.rows) << k.height << " " << k.rowInit;
        EXPECT_EQ(h, k.heightAfter);
    }
}

}  // namespace
}  // namespace enctest
