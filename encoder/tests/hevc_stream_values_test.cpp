// The HEVC set-up's derived values and refusals, case by case from the
// payload's and the records' own offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/hevc/hevc_stream_values.h"
#include "rig.h"

namespace {

constexpr uint32_t kVpBytes = 12968;
// All the tests share these buffers, so records() has to run before a case writes its own fields.
// Whatever is written afterwards stays until the next records(), which lets a test change one
// field and derive again.
uint8_t gVp[kVpBytes], gSps[hevc_sps::kBytes], gPps[hevc_pps::kBytes];

// Copies four bytes in the host's byte order, with no bounds check. The memcpy allows an offset of
// any alignment.
void put(uint8_t* r, uint32_t at, uint32_t v) { std::memcpy(r + at, &v, 4); }

// A 1920x1088 8-bit 4:2:0 stream of the given payload size and SPS size.
void records(uint32_t w, uint32_t h, uint32_t spsW, uint32_t spsH) {
    std::memset(gVp, 0, sizeof gVp);
    std::memset(gSps, 0, sizeof gSps);
    std::memset(gPps, 0, sizeof gPps);
    put(gVp, 0, w);
    put(gVp, 4, h);
    put(gSps, hevc_sps::kWidth, spsW);
    put(gSps, hevc_sps::kHeight, spsH);
    put(gSps, hevc_sps::kChromaFormat, 1);
}

// Status starts at 0, which no test expects, so a lambda that never ran would fail the comparison.
uint32_t derive(sHevcStreamValues& v) {
    uint32_t status = 0;
    fwtest::Rig rig;
    rig.run([&] { status = HevcStreamValues(gVp, gSps, gPps, v); });
    return status;
}

TEST(HevcStreamValues, SizesQpRangeAndIntraOnlyPictures) {
    struct Case {
        uint32_t w, h, idrPeriod, bitDepthMinus8, softMin, maxQp;
        uint8_t halfMap, largeIntra;
        // The half-resolution map follows either dimension alone, not the area: 1921x1080 has
        // fewer samples than 1920x1088 and still sets it. At 10 bits the QP ceiling is 51 + 6 * 2
        // = 63, so a requested 70 comes back as 63.
        uint32_t minQp, wantMaxQp;
    } cases[] = {
        {1920, 1088, 30, 0, 0, 0, 0, 0, 0, 51},    // maxQp 0: the bit depth's maximum
        {1921, 1080, 30, 0, 51, 40, 1, 0, 0, 40},  // SoftMinQP at the maximum gives 0
        {1920, 1089, 30, 2, 10, 70, 1, 0, 10, 63}, {4096, 2160, 1, 0, 0, 0, 1, 0, 0, 51},
        {4097, 2160, 1, 0, 0, 0, 1, 1, 0, 51},
    };
    for (const Case& k : cases) {
        records(k.w, k.h, 1920, 1088);
        put(gVp, 11380, k.idrPeriod);
        put(gSps, hevc_sps::kBitDepthLuma, k.bitDepthMinus8);
        put(gVp, 11432, k.softMin);
        put(gVp, 11436, k.maxQp);
        sHevcStreamValues v{};
        EXPECT_EQ(derive(v), 0xEE0000u);
        EXPECT_EQ(v.halfResolutionMap, k.halfMap) << k.w << "x" << k.h;
        EXPECT_EQ(v.largeIntraOnly, k.largeIntra) << k.w << "x" << k.h;
        EXPECT_EQ(v.minQp, k.minQp) << k.w << "x" << k.h;
        EXPECT_EQ(v.maxQp, k.wantMaxQp) << k.w << "x" << k.h;
        EXPECT_EQ(v.qpBdOffset, 6 * k.bitDepthMinus8);
        // Sizes in blocks come from the SPS, which stays 1920x1088 while the payload size varies:
        // 1088 / 16 = 68 and 1920 / 16 = 120. The image word holds the height above bit 16 and the
        // width below.
        EXPECT_EQ(v.blockHeight, 68u);
        EXPECT_EQ(v.imageWord1, 68u << 16 | 120u);
        EXPECT_EQ(v.maxPocLsb, 16u);
    }
}

TEST(HevcStreamValues, SourceFormatsAndFixedRowBands) {
    records(3840, 2160, 3840, 2160);
    put(gSps, hevc_sps::kBitDepthLuma, 2);
    put(gVp, 11200, 8);        // input_bitdepth
    put(gVp, 11344, 3u << 2);  // source format index 3
    gVp[11336] = 1;            // fixedContextRows
    sHevcStreamValues v{};
    EXPECT_EQ(derive(v), 0xEE0000u);
    EXPECT_EQ(v.pixelFormat, 22u);
    EXPECT_EQ(v.nbrPixelBytes, 768u);
    EXPECT_EQ(v.altPixelFormat, 22u);
    // 2160 lines are 67.5 rows of 32, rounded up to 68, and each row is two blocks high, giving
    // 136 rather than 135.
    EXPECT_EQ(v.blockHeight, 136u);
    EXPECT_EQ(v.fixedContextHeight, 60u);
    EXPECT_EQ(v.fixedRowMap[0], 0);
    EXPECT_EQ(v.fixedRowMap[29], 0);
    EXPECT_EQ(v.fixedRowMap[30], 1);
    EXPECT_EQ(v.fixedRowMap[59], 1);
    EXPECT_EQ(v.bufferOffset1, 192u * 120 * 33);
    // Another input depth takes the third code of its format.
    put(gVp, 11200, 12);
    EXPECT_EQ(derive(v), 0xEE0000u);
    EXPECT_EQ(v.pixelFormat, 27u);
    // Index 4 follows the SPS's chroma format.
    put(gVp, 11344, 4u << 2);
    put(gVp, 11200, 10);
    EXPECT_EQ(derive(v), 0xEE0000u);
    EXPECT_EQ(v.sourceFormatIndex, 1);
    EXPECT_EQ(v.pixelFormat, 21u);
    EXPECT_EQ(v.nbrPixelBytes, 512u);
    // The pipe's buffer offsets: 192 bytes a CTU column (rounded up) for
    // every CTU row pair but the last.
    records(1921, 1080, 1921, 1080);
    EXPECT_EQ(derive(v), 0xEE0000u);
    // 1921 samples round up to 61 columns of 32. 1080 lines round up to 34 rows, or 17 pairs, and
    // leaving out the last pair gives 16.
    EXPECT_EQ(v.bufferOffset1, 192u * 61 * 16);
    EXPECT_EQ(v.bufferOffset2, 192u * 61 * 16 * 256);
    EXPECT_EQ(v.widePicture, 1);
    records(191, 1080, 191, 1080);  // wide from 192 samples
    EXPECT_EQ(derive(v), 0xEE0000u);
    EXPECT_EQ(v.widePicture, 0);
}

TEST(HevcStreamValues, StaticAndFlatAreaCombinationsTheEncoderDoesNotRunAreRefused) {
    struct Case {
        const char* what;
        uint32_t spsW, spsH;
        uint8_t qpMod, refresh, flat;
        // Each size refusal isolates one limit. 4128 / 16 = 258 columns is too wide, though 258 *
        // 68 = 17544 blocks is within the total; 254 * 144 = 36576 blocks is over the total at an
        // allowed width.
        uint32_t staticMode, rcFlag, status;
    } cases[] = {
        {"static areas with QP modulation", 1920, 1088, 1, 0, 0, 2, 1, 0xEE0000},
        {"static areas without QP modulation", 1920, 1088, 0, 0, 0, 2, 1, 0xEE0005},
        {"static areas over 256 blocks wide", 4128, 1088, 1, 0, 0, 1, 1, 0xEE0005},
        {"static areas over 34560 blocks", 4064, 2304, 1, 0, 0, 1, 1, 0xEE0005},
        {"flat areas with rate control", 1920, 1088, 1, 0, 1, 0, 1, 0xEE0000},
        {"flat areas with fixed QP", 1920, 1088, 1, 0, 1, 0, 2, 0xEE0005},
        {"flat areas with refresh", 1920, 1088, 1, 1, 1, 0, 1, 0xEE0005},
    };
    for (const Case& k : cases) {
        records(k.spsW, k.spsH, k.spsW, k.spsH);
        gVp[11408] = k.qpMod;
        gVp[11416] = k.refresh;
        // The flags are written as single bytes because a four-byte put at 11416 would also
        // overwrite this one at 11419.
        gVp[11419] = k.flat;
        put(gVp, 11424, k.staticMode);
        put(gVp, 11404, k.rcFlag);
        sHevcStreamValues v{};
        EXPECT_EQ(derive(v), k.status) << k.what;
    }
}

}  // namespace
