// The HEVC pipe start's per-picture computations: POC across LSB wraps,
// regions of interest, slice counts and a restart's new slice, the search
// code, the low-resolution buffers' alignment, QP steps and the
// static-area sampling positions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/hevc/hevc_pipe_start.h"
#include "encoder/hevc/hevc_rps.h"
#include "rig.h"

namespace {

// The command's layout, the test's own.
constexpr uint32_t kBytes = 24728, kSliceParams = 24, kSliceBytes = 20836, kSliceBytesSent = 2404, kPicParams = 20864,
                   kContextSwitch = 23896, kRpsBlock = 23908;
constexpr uint32_t kSliceRowMap = 1096, kSliceRowMapEntries = 256, kSliceRowMapInUse = 1352, kRowsPerSlice = 1356,
                   kCtusPerSlice = 1360;
constexpr uint32_t kCodedDataHdr = 2256, kFrameInfo = 2336, kFrameNumber = 0, kFrameType = 4, kPoc = 28,
                   kHierarchicalMode = 684, kRects = 40, kRectBytes = 64, kMaxRects = 10, kNumRects = 680;
constexpr uint32_t kConfidence = 8, kBase = 12, kX = 16, kY = 20, kWidth = 24, kHeight = 28;

void put(uint8_t* p, uint32_t at, int32_t v) { std::memcpy(p + at, &v, 4); }
int32_t get(const uint8_t* p, uint32_t at) {
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
void onRig(const std::function<void()>& body) {
    fwtest::Rig rig;
    rig.run(body);
}

TEST(HevcPipeStart, PictureOrderCountAcrossLsbWraps) {
    struct Step {
        uint32_t lsb;
        bool restart;
        int32_t poc;
    } steps[] = {
        {0, true, 0},    {8, false, 8},  {14, false, 14}, {1, false, 17},  // 14 -> 1 wraps up
        {15, false, 15}, {3, false, 19}, {9, false, 25},  {7, true, 0},    // back below, up again, IDR
        {8, false, 8},   {0, false, 16}, {1, false, 17},                   // exactly half wraps
    };
    onRig([&] {
        sHevcPocState s{};
        for (const Step& st : steps) EXPECT_EQ(HevcPictureOrderCount(s, st.lsb, 16, st.restart), st.poc) << st.lsb;
    });
}

uint8_t gInfo[688];
uint8_t gRects[kMaxRects * kRectBytes];
sZerxRect gBlocks[kMaxRects];

void rect(uint32_t i, int32_t base, int32_t x, int32_t y, int32_t w, int32_t h) {
    uint8_t* r = gInfo + kRects + i * kRectBytes;
    put(r, kBase, base);
    put(r, kX, x);
    put(r, kY, y);
    put(r, kWidth, w);
    put(r, kHeight, h);
    put(r, kConfidence, 3);
}

TEST(HevcPipeStart, RegionsScaledToBlocksAndEnlargedWithinThePicture) {
    struct Case {
        int32_t x, y, w, h;
        bool grow;
        sZerxRect want;  // iWidth, iHeight, iX0, iY0, iX1, iY1
    } cases[] = {
        {25, 50, 50, 25, false, {61, 18, 30, 33, 90, 50}},  // 480,540 960x270 of 1920x1080
        {25, 50, 50, 25, true, {85, 24, 18, 30, 102, 53}},  // a fifth more on each side
        {0, 0, 10, 10, true, {15, 8, 0, 0, 14, 7}},         // held at the top left
        {90, 95, 10, 10, true, {15, 5, 106, 63, 120, 67}},  // held at W >> 4, H >> 4
    };
    for (const Case& c : cases) {
        onRig([&] {
            std::memset(gInfo, 0, sizeof gInfo);
            rect(0, 100, c.x, c.y, c.w, c.h);
            put(gInfo, kNumRects, 1);
            ASSERT_EQ(HevcTakeRegions(gInfo, 1920, 1080, c.grow, gRects, gBlocks), 1u);
            const sZerxRect& b = gBlocks[0];
            EXPECT_EQ(b.iX0, c.want.iX0) << c.x << "," << c.y << (c.grow ? " grown" : "");
            EXPECT_EQ(b.iY0, c.want.iY0);
            EXPECT_EQ(b.iX1, c.want.iX1);
            EXPECT_EQ(b.iY1, c.want.iY1);
            EXPECT_EQ(b.iWidth, c.want.iWidth);
            EXPECT_EQ(b.iHeight, c.want.iHeight);
            EXPECT_EQ(get(gRects, kX), c.x * 1920 / 100);
            EXPECT_EQ(get(gRects, kConfidence), 300);
        });
    }
}

TEST(HevcPipeStart, HostRegionCountsAndBasesAreHeldToTheTables) {
    onRig([&] {
        std::memset(gInfo, 0, sizeof gInfo);
        std::memset(gRects, 0xAB, sizeof gRects);
        EXPECT_EQ(HevcTakeRegions(gInfo, 1920, 1080, true, gRects, gBlocks), 0u);
        EXPECT_EQ(gRects[0], 0xAB);  // no region: the tables stay

        for (uint32_t i = 0; i < kMaxRects; ++i) rect(i, 0, 1, 1, 1, 1);  // a zero base
        put(gInfo, kNumRects, 1000);
        sZerxRect guard[kMaxRects + 1];
        guard[kMaxRects] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(HevcTakeRegions(gInfo, 1920, 1080, true, gRects, guard), kMaxRects);
        EXPECT_EQ(guard[kMaxRects].iWidth, 7);
        EXPECT_EQ(get(gRects, kX), INT32_MAX);  // 1/0 of the width saturates
        EXPECT_LE(guard[0].iX1, 1920 >> 4);
    });
}

uint8_t gSh[2404];

TEST(HevcPipeStart, SliceCountsByRowMapOrCtus) {
    onRig([&] {
        std::memset(gSh, 0, sizeof gSh);
        gSh[kSliceRowMap + 33] = 3;  // the last CTU row of 1080 lines
        EXPECT_EQ(HevcSliceCount(gSh, 1920, 1080), 4u);
        gSh[kSliceRowMap + 255] = 9;  // 16384 lines: two rows an entry
        EXPECT_EQ(HevcSliceCount(gSh, 1920, 16384), 10u);
        EXPECT_EQ(HevcSliceCount(gSh, 1920, 65535), 10u);  // past the map: its last entry
        put(gSh, kCtusPerSlice, 100);
        EXPECT_EQ(HevcSliceCount(gSh, 1920, 1080), 21u);  // 60 x 34 CTUs
        put(gSh, kCtusPerSlice, 1);
        EXPECT_EQ(HevcSliceCount(gSh, 1921, 32), 61u);  // a partial CTU column counts
        put(gSh, kCtusPerSlice, 0xFFFFFFFF);
        EXPECT_EQ(HevcSliceCount(gSh, 65535, 65535), 1u);
    });
}

TEST(HevcPipeStart, RestartOffAContextBoundaryStartsASlice) {
    EXPECT_TRUE(HevcRestartKeepsSlices(8, 4, 0));
    EXPECT_FALSE(HevcRestartKeepsSlices(6, 4, 0));
    EXPECT_FALSE(HevcRestartKeepsSlices(6, 0, 0));  // no height: no boundary
    EXPECT_TRUE(HevcRestartKeepsSlices(6, 4, 2));   // fixed row counts
    EXPECT_FALSE(HevcRestartKeepsSlices(6, 4, 0xFFFFFFFF));
    onRig([&] {
        std::memset(gSh, 0, sizeof gSh);
        uint32_t slices = 2;
        HevcRestartNewSlice(gSh, 6, false, slices);
        EXPECT_EQ(slices, 3u);
        EXPECT_EQ(gSh[kSliceRowMap + 2], 0);
        EXPECT_EQ(gSh[kSliceRowMap + 3], 2);
        EXPECT_EQ(gSh[kSliceRowMap + 255], 2);
        EXPECT_EQ(gSh[kSliceRowMap + 256], 0);          // sliceRowMapInUse untouched
        HevcRestartNewSlice(gSh, 2000, false, slices);  // past the map: only the count
        EXPECT_EQ(slices, 4u);
        EXPECT_EQ(gSh[kSliceRowMap + 256], 0);
    });
}

TEST(HevcPipeStart, SearchCodeSixWithFewReferences) {
    struct Case {
        int32_t configured, current;
        uint32_t l0, l1;
        int32_t wantCurrent, wantPipe;
        uint32_t wantL0, wantL1;
    } cases[] = {
        {6, 6, 1, 1, 0, 0, 1, 1}, {6, 6, 3, 0, 0, 0, 2, 0}, {6, 6, 2, 1, 0, 0, 1, 1},
        {6, 6, 1, 2, 0, 0, 1, 1}, {6, 6, 2, 2, 6, 6, 2, 2},  // four references keep code 6
        {6, 6, 0, 2, 0, 0, 0, 2}, {6, 6, 1, 0, 0, 0, 1, 0},  // code 0, the counts kept
        {5, 4, 2, 2, 4, 3, 2, 2},                            // changed code: at most 3
        {7, 6, 1, 1, 0, 7, 1, 1},                            // configured 7 keeps the pipe at 7
    };
    for (const Case& c : cases) {
        sHevcSearch s = HevcSearchStart(c.configured, c.l0, c.l1);
        s.current = c.current;
        HevcAdjustSearch(s, c.configured);
        EXPECT_EQ(s.current, c.wantCurrent) << c.configured << "/" << c.current << " " << c.l0 << "+" << c.l1;
        EXPECT_EQ(s.pipe, c.wantPipe);
        EXPECT_EQ(s.l0, c.wantL0);
        EXPECT_EQ(s.l1, c.wantL1);
    }
}

TEST(HevcPipeStart, LowResolutionBuffersMovedOnlyForAnOddHangingSize) {
    struct Case {
        uint32_t w, h, even, odd;
    } cases[] = {
        {1920, 1080, 0, 0},                        // whole pieces
        {3840, 2160, 0, 0},                        // hangs, even sizes
        {3792, 1104, 0, 64},                       // even channels even, odd channels odd
        {3792, 1080, 64, 64}, {3792, 3216, 0, 0},  // even channels in whole pieces of 51
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        onRig([&] {
            const sLowResAdjust a = HevcLowResAdjust(c.w, c.h);
            EXPECT_EQ(a.even, c.even) << c.w << "x" << c.h;
            EXPECT_EQ(a.odd, c.odd) << c.w << "x" << c.h;
        });
    }
}

TEST(HevcPipeStart, QpSteps) {
    onRig([&] {
        for (uint32_t t = 0; t <= 6; ++t) EXPECT_EQ(HevcFixedQpDelta(t), int32_t(t));
        EXPECT_EQ(HevcFixedQpDelta(7), 6);
        EXPECT_EQ(HevcFixedQpDelta(0xFFFFFFFF), 6);
    });
    EXPECT_EQ(HevcSliceQpDelta(30, 0, 0, 8), 4);
    EXPECT_EQ(HevcSliceQpDelta(30, -4, 0, 8), 8);
    EXPECT_EQ(HevcSliceQpDelta(51, 0, 0, 8), 25);
    EXPECT_EQ(HevcSliceQpDelta(52, 0, 0, 8), 0);  // past 6 x 8 + 3
    EXPECT_EQ(HevcSliceQpDelta(60, 0, 12, 10), 22);
}

TEST(HevcPipeStart, StaticAreaSamplingPositions) {
    struct Case {
        uint32_t g, fr;
        bool hier, mode2;
        sIbSampling want;
    } cases[] = {
        {3, 30, false, false, {3, 0, 1, 2}}, {2, 30, false, false, {4, 1, 2, 3}}, {1, 30, false, false, {3, 0, 1, 2}},
        {1, 30, false, true, {4, 0, 2, 2}},  {5, 30, false, false, {5, 1, 2, 4}}, {0, 240, true, false, {8, 1, 3, 6}},
        {0, 240, true, true, {8, 1, 3, 6}},  {1, 30, true, true, {4, 0, 1, 2}},   {2, 30, true, true, {4, 1, 2, 3}},
        {2, 240, false, true, {4, 1, 1, 2}}, {5, 240, false, true, {5, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        onRig([&] {
            const sIbSampling s = HevcIbSampling(c.g, c.fr, c.hier, c.mode2);
            EXPECT_EQ(s.period, c.want.period) << c.g << " " << c.fr << " " << c.hier << c.mode2;
            EXPECT_EQ(s.start, c.want.start) << c.g << " " << c.fr << " " << c.hier << c.mode2;
            EXPECT_EQ(s.two, c.want.two) << c.g << " " << c.fr << " " << c.hier << c.mode2;
            EXPECT_EQ(s.three, c.want.three) << c.g << " " << c.fr << " " << c.hier << c.mode2;
        });
    }
}

uint8_t gCmd[kBytes];
uint8_t gSpsRps[hevc_rps::kBytes];
sHevcPipeContext gCtx;

// A command with every slice byte 0x11, frame 7 of type 1 at POC 14, a
// hierarchical mode and a context height of 4 rows.
void command() {
    std::memset(gCmd, 0, sizeof gCmd);
    std::memset(gCmd + kSliceParams, 0x11, kSliceBytes);
    std::memset(gCmd + kSliceParams + kSliceRowMap, 0, kSliceRowMapEntries);
    put(gCmd + kSliceParams, kSliceRowMapInUse, 0);
    put(gCmd + kSliceParams, kRowsPerSlice, 0);
    uint8_t* info = gCmd + kPicParams + kFrameInfo;
    put(info, kFrameNumber, 7);
    put(info, kFrameType, 1);
    put(info, kPoc, 14);
    put(info, kHierarchicalMode, 2);
    put(gCmd + kPicParams, kCodedDataHdr, 0x4000);
    put(gCmd + kContextSwitch, 0, 4);
    gCmd[kRpsBlock + 100] = 0x22;
    std::memset(gSpsRps, 0, sizeof gSpsRps);
    put(gSpsRps, hevc_rps::kNumShortTerm, 2);
    std::memset(&gCtx, 0x5A, sizeof gCtx);
}

TEST(HevcPipeStart, ANewPictureTakesOnlyTheSliceBytesTheHostSends) {
    onRig([&] {
        command();
        uint32_t slices = 1;
        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 0, false, slices, 3, 2));
        EXPECT_EQ(gCtx.slice[0], 0x11);
        EXPECT_EQ(gCtx.slice[kSliceBytesSent - 1], 0x11);
        EXPECT_EQ(gCtx.slice[kSliceBytesSent], 0x5A);      // the firmware's own bytes stay
        EXPECT_EQ(get(gCtx.slice, kSliceRowMapInUse), 0);  // an empty map: the host's value
        EXPECT_EQ(gCtx.rps[100], 0x22);
        EXPECT_EQ(gCtx.restart, 0);
        EXPECT_EQ(gCtx.failed, 0);
        EXPECT_EQ(gCtx.codedDataHdr, 0x4000u);
        EXPECT_EQ(gCtx.contextHeight, 4u);
        EXPECT_EQ(slices, 1u);
        EXPECT_EQ(get(gCtx.frameInfo, 0), 7);
        EXPECT_EQ(get(gCtx.frameInfo, 8), 1);
        EXPECT_EQ(get(gCtx.frameInfo, 40), 14);
        EXPECT_EQ(get(gCtx.frameInfo, 36), 3 | 2 << 16);  // temporal and layer values

        put(gCmd + kPicParams + kFrameInfo, kHierarchicalMode, 0);
        gCmd[kSliceParams + kSliceRowMap + 20] = 1;
        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 0, false, slices, 3, 2));
        EXPECT_EQ(get(gCtx.frameInfo, 36), 0);  // flat stream: no layers
        EXPECT_EQ(get(gCtx.slice, kSliceRowMapInUse), 1);
    });
}

TEST(HevcPipeStart, ARestartOffAContextBoundaryKeepsItsRowMapAndAddsASlice) {
    onRig([&] {
        command();
        uint32_t slices = 1;
        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 0, false, slices, 0, 0));
        std::memset(gCmd + kSliceParams + kSliceRowMap, 9, kSliceRowMapEntries);  // the host's map changed
        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 6, false, slices, 0, 0));
        EXPECT_EQ(gCtx.restart, 1);
        EXPECT_EQ(gCtx.runStartRow, 6u);
        EXPECT_EQ(slices, 2u);
        EXPECT_EQ(gCtx.slice[kSliceRowMap + 2], 0);    // the context's own rows
        EXPECT_EQ(gCtx.slice[kSliceRowMap + 3], 1);    // the new slice from row 6
        EXPECT_EQ(gCtx.slice[kSliceBytesSent], 0x11);  // a restart takes the whole record
        EXPECT_EQ(gCtx.slice[kSliceBytes - 1], 0x11);
        EXPECT_EQ(get(gCtx.slice, kSliceRowMapInUse), 1);

        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 8, false, slices, 0, 0));  // at a boundary
        EXPECT_EQ(slices, 2u);
        EXPECT_EQ(gCtx.slice[kSliceRowMap + 2], 9);  // the host's map

        put(gCmd + kSliceParams, kRowsPerSlice, 2);  // fixed row counts: the host's layout too
        std::memset(gCmd + kSliceParams + kSliceRowMap, 7, kSliceRowMapEntries);
        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 6, false, slices, 0, 0));
        EXPECT_EQ(slices, 2u);
        EXPECT_EQ(gCtx.slice[kSliceRowMap + 2], 7);
    });
}

// Fixed row bands: a new picture takes the bands' row map and height over
// the host's; a later run of it goes on from the other context's slice
// record and reference sets, not the command's.
TEST(HevcPipeStart, FixedRowBandsReplaceTheHostsLayout) {
    onRig([&] {
        command();
        static sHevcPipeContext other;
        std::memset(&other, 0x33, sizeof other);
        uint8_t map[kSliceRowMapEntries];
        for (uint32_t i = 0; i < kSliceRowMapEntries; ++i) map[i] = static_cast<uint8_t>(i / 10);
        const sHevcRowBands bands{map, 20, &other};
        uint32_t slices = 1;
        put(gCmd + kSliceParams, kCtusPerSlice, 0);
        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 0, false, slices, 0, 0, false, &bands));
        EXPECT_EQ(gCtx.contextHeight, 20u);  // not the command's 4
        EXPECT_EQ(gCtx.slice[kSliceRowMap + 9], 0);
        EXPECT_EQ(gCtx.slice[kSliceRowMap + 10], 1);
        EXPECT_EQ(gCtx.slice[kSliceRowMap + 255], 25);
        EXPECT_EQ(get(gCtx.slice, kSliceRowMapInUse), 1);
        EXPECT_EQ(gCtx.slice[0], 0x11);  // the host's other slice bytes
        EXPECT_EQ(gCtx.rps[100], 0x22);
        EXPECT_EQ(HevcSliceCount(gCtx.slice, 352, 576), 2u);

        std::memset(other.rps, 0, hevc_encode_cmd::kRpsBlockBytes);
        other.rps[100] = 0x44;
        ASSERT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 20, false, slices, 0, 0, false, &bands));
        EXPECT_EQ(gCtx.restart, 1);
        EXPECT_EQ(gCtx.slice[0], 0x33);
        EXPECT_EQ(gCtx.slice[kSliceBytes - 1], 0x33);
        EXPECT_EQ(gCtx.rps[100], 0x44);
        EXPECT_EQ(slices, 1u);
    });
}

TEST(HevcPipeStart, ARefusedReferenceSetBlockFailsThePicture) {
    onRig([&] {
        command();
        uint32_t slices = 1;
        put(gCmd + kRpsBlock, hevc_rps_block::kShort + hevc_rps_block::kIdx, 3);  // past the two sets
        EXPECT_FALSE(HevcTakePicture(gCtx, gCmd, gSpsRps, 0, false, slices, 0, 0));
        EXPECT_EQ(gCtx.failed, 1);
        EXPECT_FALSE(HevcTakePicture(gCtx, gCmd, nullptr, 0, false, slices, 0, 0));  // no sequence yet
        put(gCmd + kRpsBlock, hevc_rps_block::kShort + hevc_rps_block::kIdx, 1);
        EXPECT_TRUE(HevcTakePicture(gCtx, gCmd, gSpsRps, 0, false, slices, 0, 0));
        EXPECT_EQ(gCtx.failed, 0);
    });
}

}  // namespace

namespace {

// A run's height: 0 takes the picture, a short context at least 8 rows,
// a run that would leave fewer than 6 rows goes to the picture's end, and
// the height is a multiple of 4.
TEST(HevcPipeStart, RunHeights) {
    struct Case {
        uint32_t contextHeight, rowInit, picHeight, rows, adjusted;
    } cases[] = {
        {0, 0, 68, 68, 68},   {20, 0, 68, 20, 20}, {20, 42, 68, 20, 20}, {20, 44, 68, 24, 20}, {3, 0, 68, 8, 8},
        {22, 20, 68, 24, 22}, {0, 0, 6, 8, 8},     {30, 30, 68, 32, 30}, {9, 0, 68, 12, 9},    {20, 59, 68, 12, 20},
    };
    for (const Case& k : cases) {
        uint32_t c = k.contextHeight;
        EXPECT_EQ(HevcRunRows(c, k.rowInit, k.picHeight), k.rows) << k.contextHeight << " " << k.rowInit;
        EXPECT_EQ(c, k.adjusted) << k.contextHeight << " " << k.rowInit;
    }
}

}  // namespace
