// Algorithm control's per-frame geometry helpers at the values the
// channels use and at their ends.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/foundation/records/frame_meta.h"

namespace {

using namespace algoctl;

// The expected sizes fit a division by 1.1 rounded to nearest, with half the lost pixels, rounded
// down, added to the origin. For 1920 x 1080: 1745.45 gives 1745 and 981.8 gives 982, so x moves
// by 175 / 2 = 87 and y by 98 / 2 = 49. An empty crop keeps its origin and stays empty.
TEST(FrameGeometry, VisionControlShrinksTheCropAboutItsCentre) {
    struct sCase {
        sBTRect in, out;
    };
    const sCase cases[] = {
        {{0, 0, 1920, 1080}, {87, 49, 1745, 982}},
        {{100, 20, 4032, 3024}, {100 + 183, 20 + 137, 3665, 2749}},  // 3665.45..., 2749.09...
        {{0, 0, 11, 1}, {0, 0, 10, 1}},                              // 0.909 rounds to 1
        {{5, 5, 0, 0}, {5, 5, 0, 0}},
    };
    for (const sCase& c : cases) {
        const sBTRect r = VisionControlCrop(c.in);
        EXPECT_EQ((std::vector<uint32_t>{r.x, r.y, r.width, r.height}),
                  (std::vector<uint32_t>{c.out.x, c.out.y, c.out.width, c.out.height}))
            << c.in.width << "x" << c.in.height;
    }
}

TEST(FrameGeometry, TwoPipeWidthsAndSensorFormats) {
    // With two pipes each half is 4032 / 2 = 2016 and the front width is 64 more, 2080. With one
    // pipe both are the full width.
    const sPipeWidths two = PipeWidths(4032, true), one = PipeWidths(4032, false);
    EXPECT_EQ(two.front, 2080u);
    EXPECT_EQ(two.half, 2016u);
    EXPECT_EQ(one.front, 4032u);
    EXPECT_EQ(one.half, 4032u);
    // The odd pixel is dropped before the 64 is added: 1921 / 2 = 960, and 960 + 64 = 1024.
    EXPECT_EQ(PipeWidths(1921, true).front, 1024u);
    // Indexed by sensor code, with -1 where a code has no format; code 7, for example, gives 18.
    // The loop bound below must match the number of entries here.
    const int32_t formats[] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4, -1, -1};
    for (uint32_t code = 0; code < 18; ++code) EXPECT_EQ(SensorFormatOf(code), formats[code]) << code;
    // A code far past the table must answer -1 rather than index it.
    EXPECT_EQ(SensorFormatOf(0xFFFFFFFF), -1);
}

// Capture kinds 1 and 3 take unity white-balance gains; the others keep
// the frame's.
TEST(FrameGeometry, UnityColourGainsForTheKindsNotToBeCorrected) {
    for (const uint32_t kind : {0u, 1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
        // A fresh record for each kind, because the call writes the gains in place.
        sMetaData m{};
        m.captureKind = kind;
        // No gain here equals 4096, so a channel that was wrongly left alone or wrongly
        // overwritten shows up.
        const uint16_t frame[4] = {7611, 4090, 4100, 9183};
        memcpy(m.awbGains, frame, sizeof frame);
        const bool unity = kind == 1 || kind == 3;
        EXPECT_EQ(UnityColourGains(&m), unity) << kind;
        const std::vector<uint16_t> want =
            unity ? std::vector<uint16_t>{4096, 4096, 4096, 4096} : std::vector<uint16_t>{7611, 4090, 4100, 9183};
        EXPECT_EQ(std::vector<uint16_t>(m.awbGains, m.awbGains + 4), want) << kind;
    }
    EXPECT_FALSE(UnityColourGains(nullptr));
}

TEST(FrameGeometry, ColourRangesAndOutputScaler) {
    // One setting is reused for all the calls below without being cleared, so each mode has to
    // overwrite what the mode before it left.
    sCLRProcColorRangeSetting s{};
    MapColorRange(1, &s);
    // Coefficients are scaled by 4096. Mode 1 is limited range BT.601: 0.299 x 219 / 255 x 4096 =
    // 1052, and its luma offset is 16 x 256 = 4096.
    EXPECT_EQ(s.forward[0], 1052);
    EXPECT_EQ(s.inverse[1], 2);
    EXPECT_EQ(s.outputOffset[0], 4096u);
    MapColorRange(2, &s);
    // Mode 2 is limited range BT.709: 0.7152 x 219 / 255 x 4096 = 2516.
    EXPECT_EQ(s.forward[1], 2516);
    EXPECT_EQ(s.inverse[2], 7343);
    // Any other mode is full range BT.601.
    for (uint32_t mode : {0u, 7u, 0xFFFFFFFFu}) {
        MapColorRange(mode, &s);
        // The luma row sums to 4096 (1225 + 2404 + 467) and both chroma rows sum to 0, so grey
        // stays grey at full scale. Changing one rounded coefficient alone breaks that.
        EXPECT_EQ((std::vector<int16_t>(s.forward, s.forward + 9)),
                  (std::vector<int16_t>{1225, 2404, 467, -691, -1357, 2048, 2048, -1715, -333}));
        EXPECT_EQ((std::vector<int16_t>(s.inverse, s.inverse + 9)),
                  (std::vector<int16_t>{4096, 0, 5742, 4096, -1410, -2926, 4096, 7258, -1}));
        EXPECT_EQ((std::vector<uint32_t>{s.outputOffset[0], s.outputOffset[1], s.outputOffset[2], s.inputOffset[0],
                                         s.lowerClip[2], s.upperClip[0], s.upperClip[2]}),
                  (std::vector<uint32_t>{0, 32768, 32768, 0, 0, 65535, 65535}));
    }
    MapColorRange(1, nullptr);
    EXPECT_EQ(GetOuputScaler(1), 1u);
    EXPECT_EQ(GetOuputScaler(0), 0u);
    EXPECT_EQ(GetOuputScaler(2), 0u);
}

TEST(FrameGeometry, KeySubsampleFactor) {
    struct sCase {
        uint32_t w, h;
        uint16_t tw, th;
        uint32_t factor;
    };
    // The factor is a power of two, the largest that fits the source-to-target ratio, capped at 3.
    // A ratio of 4 gives 2, 7 also gives 2, and 4032 / 100 = 40 still gives 3. The axis with the
    // smaller ratio decides: 1 x 1080 to 1 x 2 gives 0 although the height would allow more. A
    // target side of 0 gives 0.
    const sCase cases[] = {
        {4032, 3024, 1008, 756, 2},
        {4032, 3024, 4032, 3024, 0},
        {4032, 3024, 0, 756, 0},
        {4032, 3024, 504, 378, 3},
        {4032, 3024, 100, 50, 3},
        {1920, 1080, 960, 540, 1},
        {1920, 1080, 1500, 800, 0},
        {1, 1080, 1, 2, 0},
        {3, 3, 1, 1, 1},
        {7, 7, 1, 1, 2},
    };
    for (const sCase& c : cases) {
        const sBTRect source{0, 0, c.w, c.h};
        EXPECT_EQ(GetKeySubsampleFactor(&source, c.tw, c.th), c.factor) << c.w << " " << c.tw;
    }
    EXPECT_EQ(GetKeySubsampleFactor(nullptr, 10, 10), 0u);
}

TEST(FrameGeometry, MultiScaleLevelsAndFrameCompanion) {
    sMsMbnrMConfigInfo m{};
    ComputeMsMbnrMConfig(1920, 1080, &m);
    EXPECT_EQ((std::vector<uint16_t>(m.width, m.width + 6)), (std::vector<uint16_t>{1920, 960, 480, 240, 120, 60}));
    // Each level halves the one above and rounds up: 135 becomes 68, then 34.
    EXPECT_EQ((std::vector<uint16_t>(m.height, m.height + 6)), (std::vector<uint16_t>{1080, 540, 270, 135, 68, 34}));
    EXPECT_EQ((std::vector<uint8_t>(m.enable, m.enable + 6)), (std::vector<uint8_t>{1, 1, 1, 1, 1, 0}));
    // The entries halve and round up as well (105 to 53 to 27) as long as the level is enabled;
    // the disabled sixth level holds 2.
    EXPECT_EQ((std::vector<uint16_t>(m.table, m.table + 6)), (std::vector<uint16_t>{420, 210, 105, 53, 27, 2}));
    EXPECT_EQ(m.levels, 5);
    // Height limits too: 64 x 31 is off.
    ComputeMsMbnrMConfig(4096, 62, &m);
    // Level 1 would be 2048 x 31, so its width cannot be what turns it off.
    EXPECT_EQ(m.levels, 1);
    ComputeMsMbnrMConfig(0, 0, &m);
    EXPECT_EQ(m.levels, 0);

    // Starts at 9 so that a field the call leaves unwritten is noticed.
    sFrameCompanionMConfigInfo f{9, 9};
    ComputerFrameCmpnMConfig(1080, f, 0, 0);
    // Both values fit the height divided and rounded up: 1080 / 32 = 33.75 gives 34, and 1080 / 64
    // = 16.875 gives 17.
    EXPECT_EQ(f.a, 34);
    EXPECT_EQ(f.b, 17);
    ComputerFrameCmpnMConfig(1080, f, 1, 2);
    EXPECT_EQ(f.a, 28);
    EXPECT_EQ(f.b, 17);
    ComputerFrameCmpnMConfig(1080, f, 2, 2);
    EXPECT_EQ(f.a, 28);
}

TEST(FrameGeometry, StaticDefectEntriesSortByRowThenColumn) {
    // The column takes bits 0 to 12 and the row bits 13 to 25, so 8191 is the largest value of
    // either. Entry (8191, 1) is 16383 in those bits, just below 16384 for (0, 2), which puts row
    // before column.
    auto entry = [](uint32_t x, uint32_t y) { return x | y << 13 | 0xFC000000u; };  // the top bits do not count
    std::vector<uint32_t> e = {entry(5, 2), entry(8191, 1), entry(0, 8191), entry(3, 2), entry(0, 0)};
    qsort(e.data(), e.size(), sizeof e[0], CompareAddr2);
    EXPECT_EQ(e, (std::vector<uint32_t>{entry(0, 0), entry(8191, 1), entry(3, 2), entry(5, 2), entry(0, 8191)}));
}

}  // namespace

namespace {

using namespace algoctl;

// Gain points 2-32 with factors 2-6, exposure points 1, 10 and 30 ms with
// factors 0.5, 1 and 3, curve 1 twice as steep and half as high, curve 2
// at 0.9.
struct Tuning {
    // Read by position: five gain points and a zero, their five factors and a zero, three exposure
    // points in microseconds, their three factors, then the curves' steepness from index 18 and
    // their heights from index 23.
    float v[kCtfTuningFloats] = {2,    4, 8, 16, 32, 0, 2, 3, 4, 5,    6,    0, 1000, 10000, 30000,
                                 0.5f, 1, 3, 1,  2,  1, 1, 1, 1, 0.5f, 0.9f, 1, 1,    1};
};

TEST(MotionTable, CurvesFollowGainExposureAndStrength) {
    Tuning t;
    std::vector<uint16_t> table(kMotionEntries, 0xABCD);
    // Total gain 1.0 is below the first point: factor 2; 20 ms lies halfway
    // between 10 and 30 ms: factor 2; s = 2 x 0.15625 x 2 = 0.625.
    MakeMotiontable(table.data(), t.v, nullptr, {{256, 256, 256}, 20000}, 1.0f);
    // The values fit 65535 x height / (1 + x^3), truncated, with x = index x s x steepness. At
    // index 2, x = 1.25 and 65535 / 2.953 = 22191; at index 64, x = 40 leaves 1.
    EXPECT_EQ((std::vector<uint16_t>{table[0], table[1], table[2], table[64]}),
              (std::vector<uint16_t>{65535, 52674, 22191, 1}));
    EXPECT_EQ(table[65], 32767);    // point 0: the height alone
    EXPECT_EQ(table[65 + 3], 609);  // x = 3 x 0.625 x 2
    EXPECT_EQ(table[130], 58981);
    // A total gain of 3.0 between the points 2 and 4: factor 2.5.
    MakeMotiontable(table.data(), t.v, nullptr, {{512, 256, 384}, 20000}, 1.0f);
    // The three gains count 256 as 1.0, so 2 x 1 x 1.5 = 3.0. Then s = 2.5 x 0.15625 x 2 =
    // 0.78125, and 65535 / 1.4768 = 44375.
    EXPECT_EQ(table[1], 44375);
    // A set CTF block stands in for the gain and exposure tables: factors
    // 1 and 8.
    float params[kCtfParamFloats] = {0.5f, 1, 2, 4, 8, 1, 1, 1, 1, 1, 100, 200, 300, 8, 8, 8};
    // Gain 1.0 sits on the second point, factor 1, and 20000 is past the last exposure point, 300,
    // so its factor holds at 8. That makes s = 1.25, x = 2.5 at index 2, and 65535 / 16.625 =
    // 3941.
    MakeMotiontable(table.data(), t.v, params, {{256, 256, 256}, 20000}, 1.0f);
    EXPECT_EQ(table[2], 3941);
    // Strength 0: every curve flat at its height.
    MakeMotiontable(table.data(), t.v, nullptr, {{256, 256, 256}, 20000}, 0.0f);
    for (uint32_t i = 0; i < kMotionPoints; ++i) {
        EXPECT_EQ(table[i], 65535) << i;
        EXPECT_EQ(table[65 + i], 32767) << i;
    }
    // No tuning: nothing has a height.
    MakeMotiontable(table.data(), nullptr, nullptr, {{256, 256, 256}, 20000}, 1.0f);
    // The whole table is compared, so the call must clear the curves left by the previous one
    // instead of returning early.
    EXPECT_EQ(table, std::vector<uint16_t>(kMotionEntries, 0));
    MakeMotiontable(nullptr, t.v, nullptr, {{256, 256, 256}, 20000}, 1.0f);
}

}  // namespace

namespace {

using namespace algoctl;

TEST(ImageSizes, FromTheFramesWindowAndTheChannelsSettings) {
    struct sCase {
        sImageSizeInput in;
        sImageSizes want;
    };
    // Inputs and results are filled by position; inserting or moving a field in either struct
    // shifts the meaning of these rows.
    const sCase cases[] = {
        // Two pipes at 4032: front 2080, half 2016; the rest the window.
        {{4032, 3024, true, false, 0, 0, false, 0, 0, false, false, {}, {}},
         {2080,
          2016,
          {4032, 3024},
          {4032, 3024},
          {4032, 3024},
          {4032, 3024},
          {4032, 3024},
          {4032, 3024},
          {4032, 3024}}},
        // The colour shift of 1 at 1921 x 1081: 960 x 540, back 1920 x 1080.
        {{1921, 1081, false, false, 0, 1, false, 0, 0, false, false, {}, {}},
         {1921, 1921, {1921, 1081}, {1921, 1081}, {960, 540}, {1920, 1080}, {1920, 1080}, {960, 540}, {1920, 1080}}},
        // The raw shift halves the width; the front scaler's size is the
        // processing size of a preview, not of a still.
        {{1920, 1080, false, false, 1, 0, true, 1280, 721, false, false, {}, {}},
         {1920, 1920, {960, 1080}, {1280, 721}, {1280, 721}, {1280, 721}, {1280, 721}, {1280, 720}, {1280, 720}}},
        {{1920, 1080, false, true, 1, 0, true, 1280, 720, false, false, {}, {}},
         {1920, 1920, {960, 1080}, {960, 1080}, {960, 1080}, {960, 1080}, {960, 1080}, {960, 1080}, {960, 1080}}},
        // YUV replay: the back end takes output 0's size, or output 1's.
        {{640, 480, false, false, 0, 0, false, 0, 0, true, true, {320, 240}, {160, 120}},
         {640, 640, {640, 480}, {640, 480}, {640, 480}, {640, 480}, {320, 240}, {640, 480}, {640, 480}}},
        {{640, 480, false, false, 0, 0, false, 0, 0, true, false, {320, 240}, {160, 120}},
         {640, 640, {640, 480}, {640, 480}, {640, 480}, {640, 480}, {160, 120}, {640, 480}, {640, 480}}},
        // Shifts past their words.
        {{640, 480, false, false, 40, 40, false, 0, 0, false, false, {}, {}},
         {640, 640, {0, 480}, {0, 480}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const sCase& c : cases) {
        const sImageSizes s = ComputeImageSizes(c.in);
        const sImageSizes& w = c.want;
        // Flattening lets a mismatch print all the sizes at once. A size added to the struct goes
        // unchecked until it is listed here.
        auto flat = [](const sImageSizes& x) {
            return std::vector<uint32_t>{x.front,         x.half,          x.rawScaled[0],  x.rawScaled[1],
                                         x.processing[0], x.processing[1], x.colour[0],     x.colour[1],
                                         x.colourBack[0], x.colourBack[1], x.besSource[0],  x.besSource[1],
                                         x.hist[0],       x.hist[1],       x.brightHist[0], x.brightHist[1]};
        };
        EXPECT_EQ(flat(s), flat(w)) << c.in.width << "x" << c.in.height;
    }
}

}  // namespace

namespace {

TEST(FrameGeometry, HithLayout) {
    const algoctl::sHithLayout l = algoctl::GetHITHStatSize();
    // The thumbnail area ends at 128 + 10608 = 10736 and the local one starts at 10752, the next
    // multiple of 64. The remaining areas follow without a gap: 10752 + 6144 = 16896, and 16896 +
    // 4096 = 20992, the total.
    EXPECT_EQ((std::vector<uint32_t>{l.thumbnailOffset, l.thumbnailSize, l.localOffset, l.localSize, l.globalOffset,
                                     l.globalSize, l.Total()}),
              (std::vector<uint32_t>{128, 10608, 10752, 6144, 16896, 4096, 20992}));
}

}  // namespace
