// The host's reading of a rear pair's depth outputs refuses what a driver
// could not use: a map of another size or with nothing matched, a point
// list that overruns its copy, lies off the picture, searched beyond its
// rows or disagrees with the map, and a depth section with another shift
// word or unusable factors.
#include "sim/host/zizazoz_rear_depth_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace sim {
namespace {

using Check = ZizazozRearDepthCheck;
// A row is 64 two-byte samples, 128 bytes, in a 192-byte stride, so reading rows back to back
// would run into the zeroed padding.
constexpr uint32_t W = 64, H = 32, kStride = 192, kAt = 1024, kPoints = 3;
constexpr uint16_t kCode = 1000;
// A point's dx code and the map's code at the same sample add up to this sum: map code 1000 pairs
// with dx 2728.
constexpr uint32_t kSum = 32 * 60 + Check::kDxBias;  // Dmax 60 px

// Passes as built. Each case spoils one thing in a fresh copy, so a refusal can be laid to that
// change.
struct Outputs {
    std::vector<uint8_t> meta = std::vector<uint8_t>(4096, 0), map = std::vector<uint8_t>(size_t{kStride} * H, 0),
                         points = std::vector<uint8_t>(Check::kPointHeader + Check::kPointBytes * 8, 0);
    Outputs() {
        std::memcpy(&meta[Check::kSectionOffsetAt], &kAt, 4);
        const int16_t shift = Check::kTeleWideShift;
        const double offset = 0.25, slope = -0.001;
        std::memcpy(&meta[kAt + Check::kShiftAt], &shift, 2);
        std::memcpy(&meta[kAt + Check::kOffsetAt], &offset, 8);
        std::memcpy(&meta[kAt + Check::kSlopeAt], &slope, 8);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) code(x, y, kCode);
        // Points 0 and 2 share sample 16,16 while point 1 sits at 32,16, so a case can upset the
        // map under point 1 alone.
        std::memcpy(points.data(), &kPoints, 4);
        // Point 0 a row and a half up (a negative code), the others a row down.
        for (uint32_t i = 0; i < kPoints; ++i) point(i, 16 + 16 * (i % 2), 16, kSum - kCode, i ? 16 + 32 : 8192 - 32);
    }
    void code(uint32_t x, uint32_t y, uint16_t c) { std::memcpy(&map[size_t{kStride} * y + 2 * x], &c, 2); }
    // Packs x/2 from bit 0, y/2 from bit 16, dx from bit 28 and dy from bit 42. Nothing is masked,
    // so a value too wide for its field spills into the next. dy is a 13-bit two's complement code
    // in 1/32 rows, offset by 16: 48 gives (48 - 16) / 32 = 1 row down, and 8192 - 32 reads as
    // -32, which gives -1.5 rows.
    void point(uint32_t i, uint32_t x, uint32_t y, uint64_t dx, uint64_t dy) {
        const uint64_t p = x / 2 | uint64_t{y / 2} << 16 | dx << 28 | dy << 42;
        std::memcpy(&points[Check::kPointHeader + Check::kPointBytes * i], &p, 8);
    }
    // Uses a new Check each time, so the passing line says run 1. A different width changes only
    // what is stated, not the buffers.
    bool check(std::string* line, uint32_t width = W) {
        Check c(W, H);
        return c.delivery(meta.data(), meta.size(), {map.data(), map.size(), width, H, kStride}, points.data(),
                          points.size(), line);
    }
};

TEST(ZizazozRearDepthCheck, ConsistentOutputsPassAndEachWrongFieldIsRefused) {
    std::string line;
    EXPECT_TRUE(Outputs().check(&line)) << line;
    EXPECT_EQ(line, "rear depth: run 1: 2048 of the map matched, 3 points, depth section");
    struct Case {
        const char* what;
        std::function<void(Outputs&)> spoil;
        // Must appear in the report, so a refusal for another reason does not count.
        const char* why;
    };
    // Zeroing the low byte of shift -56 (0xFFC8) leaves 0xFF00, or -256. The dy codes 176 and -160
    // stand for 5 rows down and 5.5 up, both past the 4 searched.
    const Case cases[] = {
        {"nothing matched",
         [](Outputs& o) {
             for (uint32_t y = 0; y < H; ++y)
                 for (uint32_t x = 0; x < W; ++x) o.code(x, y, Check::kNoMatch);
         },
         "nothing matched in the map"},
        {"shift word of another pair", [](Outputs& o) { o.meta[kAt + Check::kShiftAt] = 0; },
         "shift word -256, not -56"},
        {"slope 0", [](Outputs& o) { std::memset(&o.meta[kAt + Check::kSlopeAt], 0, 8); }, "disparity factors 0.25, 0"},
        {"section past the buffer",
         [](Outputs& o) {
             // The start is inside the 4096 bytes, but the 96 left cannot hold the section.
             const uint32_t at = 4000;
             std::memcpy(&o.meta[Check::kSectionOffsetAt], &at, 4);
         },
         "depth section at 4000 past the buffer"},
        {"no point", [](Outputs& o) { std::memset(o.points.data(), 0, 4); }, "no matched point"},
        {"count past the copy",
         [](Outputs& o) {
             // The copy has room for 8 points, so 9 is the first count to overrun it.
             const uint32_t n = 9;
             std::memcpy(o.points.data(), &n, 4);
         },
         "9 points past the copy"},
        {"point off the picture", [](Outputs& o) { o.point(1, W, 16, kSum - kCode, 48); },
         "point 1 at 64,16 off the picture"},
        {"dy beyond the search", [](Outputs& o) { o.point(2, 16, 16, kSum - kCode, 16 + 32 * 5); },
         "point 2: dy code 176 beyond +-4 rows"},
        {"dy beyond the search upwards", [](Outputs& o) { o.point(0, 16, 16, kSum - kCode, 8192 - 32 * 5); },
         "point 0: dy code -160 beyond +-4 rows"},
        {"dx not the map's", [](Outputs& o) { o.point(2, 16, 16, kSum - kCode + 2, 48); },
         "point 2: dx code 2730 is not the map's disparity (1000)"},
        {"point on an unmatched sample", [](Outputs& o) { o.code(32, 16, Check::kNoMatch); },
         "point 1 at 32,16: no match in the map"},
    };
    for (const Case& c : cases) {
        Outputs o;
        c.spoil(o);
        EXPECT_FALSE(o.check(&line)) << c.what;
        EXPECT_NE(line.find(c.why), std::string::npos) << c.what << ": " << line;
    }
    EXPECT_FALSE(Outputs().check(&line, W / 2));
    EXPECT_NE(line.find("does not hold"), std::string::npos) << line;
}

TEST(ZizazozRearDepthCheck, HostMetadataWithoutADepthSectionLeavesTheMapAndPointsToCheck) {
    Outputs o;
    // Offset 0 means no section and is accepted, unlike an offset whose section overruns the
    // buffer.
    std::memset(&o.meta[Check::kSectionOffsetAt], 0, 4);
    std::string line;
    EXPECT_TRUE(o.check(&line)) << line;
    EXPECT_NE(line.find("no depth section"), std::string::npos) << line;
    Check c(W, H);
    EXPECT_FALSE(c.delivery(nullptr, 0, {o.map.data(), o.map.size(), W, H, kStride}, nullptr, 0, &line));
    EXPECT_NE(line.find("no point copy"), std::string::npos) << line;
}

}  // namespace
}  // namespace sim
