// The host's reading of a structured-light frame's depth outputs refuses
// what a driver could not use: a section that is missing, cut off, of
// another tag or not complete (or reporting a refit state outside its
// values), a map without its section's factors, too
// small for its frame, mostly unmatched or off the plane.
#include "sim/host/zizazoz_depth_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sim {
namespace {

constexpr uint32_t W = 64, H = 32, kStride = 192, kAt = 1024;
// 1/Z = offset + slope x code, Z in thousandths of the unit: code 1000 is
// 1000 / (0.5 + 0.0012 x 1000) = 588.2 mm.
constexpr double kOffset = 0.5, kSlope = 0.0012;

std::vector<uint8_t> depth_meta(uint32_t tag = ZizazozDepthCheck::kTag, uint8_t full = 1, uint32_t at = kAt) {
    std::vector<uint8_t> m(4096, 0);
    std::memcpy(&m[ZizazozDepthCheck::kSectionOffsetAt], &at, 4);
    if (at + ZizazozDepthCheck::kSectionBytes <= m.size()) {
        std::memcpy(&m[at], &tag, 4);
        std::memcpy(&m[at + ZizazozDepthCheck::kOffsetAt], &kOffset, 8);
        std::memcpy(&m[at + ZizazozDepthCheck::kSlopeAt], &kSlope, 8);
        m[at + ZizazozDepthCheck::kFullAt] = full;
    }
    return m;
}

// A section's u16 at `at` set to `v`.
std::vector<uint8_t> with_word(std::vector<uint8_t> m, uint32_t at, uint16_t v) {
    std::memcpy(&m[kAt + at], &v, 2);
    return m;
}

std::vector<uint8_t> depth_map(uint16_t code, uint32_t unmatched_rows = 0) {
    std::vector<uint8_t> b(size_t{kStride} * H, 0);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint16_t v = y < unmatched_rows + H / 4 && y >= H / 4 ? ZizazozDepthCheck::kNoMatch : code;
            std::memcpy(&b[size_t{y} * kStride + 2 * x], &v, 2);
        }
    return b;
}

TEST(ZizazozDepthCheck, TheSectionMustBeThereWholeAndComplete) {
    struct Case {
        const char* what;
        std::vector<uint8_t> meta;
        bool ok;
    } cases[] = {
        {"as laid", depth_meta(), true},
        {"another tag", depth_meta(0x11008), false},
        {"only the first stage", depth_meta(ZizazozDepthCheck::kTag, 0), false},
        {"no section", depth_meta(ZizazozDepthCheck::kTag, 1, 0), false},
        {"past the buffer", depth_meta(ZizazozDepthCheck::kTag, 1, 4096 - 451), false},
        {"a refit state of 3", with_word(depth_meta(), ZizazozDepthCheck::kRefitStateAt, 3), false},
        {"a report word of 3", with_word(depth_meta(), ZizazozDepthCheck::kReportAt, 3), false},
        {"fitted and reported",
         with_word(with_word(depth_meta(), ZizazozDepthCheck::kRefitStateAt, 1), ZizazozDepthCheck::kReportAt, 2),
         true},
    };
    for (Case& c : cases) {
        ZizazozDepthCheck check(W, H, 588.0, 0.01);
        std::string line;
        EXPECT_EQ(check.section(c.meta.data(), c.meta.size(), &line), c.ok) << c.what << ": " << line;
        // A map is read only through its section's factors.
        const std::vector<uint8_t> map = depth_map(1000);
        EXPECT_EQ(check.depth(map.data(), map.size(), kStride, &line), c.ok) << c.what << ": " << line;
    }
}

TEST(ZizazozDepthCheck, TheMapsCentreMustBeMatchedAndOnThePlane) {
    struct Case {
        const char* what;
        double plane;
        uint32_t unmatched_rows, stride;
        size_t cut;
        bool ok;
    } cases[] = {
        {"the plane", 588.2, 0, kStride, 0, true},
        {"a plane 2 % off", 600.0, 0, kStride, 0, false},
        {"a fifth of the centre unmatched", 588.2, 4, kStride, 0, false},
        {"a stride shorter than a line", 588.2, 0, 2 * W - 2, 0, false},
        {"a buffer short of its last line", 588.2, 0, kStride, 1, false},
    };
    for (const Case& c : cases) {
        ZizazozDepthCheck check(W, H, c.plane, 0.01);
        const std::vector<uint8_t> meta = depth_meta();
        std::vector<uint8_t> map = depth_map(1000, c.unmatched_rows);
        map.resize(map.size() - c.cut);
        std::string line;
        ASSERT_TRUE(check.section(meta.data(), meta.size(), &line)) << line;
        EXPECT_EQ(check.depth(map.data(), map.size(), c.stride, &line), c.ok) << c.what << ": " << line;
    }
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// After a step the frames in flight may still show the earlier plane; once
// one shows the new plane, the earlier one is wrong.
TEST(ZizazozDepthCheck, AStepLetsTheFramesInFlightShowTheEarlierPlane) {
    ZizazozDepthCheck check(W, H, 588.2, 0.01);
    const std::vector<uint8_t> meta = depth_meta(), earlier = depth_map(1000),
                               later = depth_map(900);  // 588.2 and 632.9 mm
    std::string line;
    check.set_plane(632.9);
    for (const auto* map : {&earlier, &earlier, &later}) {
        ASSERT_TRUE(check.section(meta.data(), meta.size(), &line)) << line;
        EXPECT_TRUE(check.depth(map->data(), map->size(), kStride, &line)) << line;
    }
    ASSERT_TRUE(check.section(meta.data(), meta.size(), &line)) << line;
    EXPECT_FALSE(check.depth(earlier.data(), earlier.size(), kStride, &line)) << line;
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// With the host's calibration, the section must carry its copies of it:
// the plain values and the quotients (0 over a zero divisor).
TEST(ZizazozDepthCheck, TheSectionCopiesTheHostsCalibration) {
    std::vector<uint8_t> cal(ZizazozDepthCheck::kCalibrationBytes, 0);
    auto put = [](std::vector<uint8_t>& b, size_t at, double v) { std::memcpy(&b[at], &v, 8); };
    put(cal, 4296, 4.2), put(cal, 4288, 0.0014), put(cal, 4304, 2.0), put(cal, 8624, 30.0), put(cal, 8760, 5.0);
    std::vector<uint8_t> meta = depth_meta();
    put(meta, kAt + 132, 4.2), put(meta, kAt + 140, 2.0 / 0.0014), put(meta, kAt + 228, 30.0);
    ZizazozDepthCheck check(W, H, 588.2, 0.01);
    check.set_calibration(cal);
    std::string line;
    EXPECT_TRUE(check.section(meta.data(), meta.size(), &line)) << line;  // 8760 over a zero 8744: 0
    struct Case {
        const char* what;
        size_t at;
        double value;
    } cases[] = {{"the focal length", 132, 4.3},
                 {"a quotient", 148, 1.0},
                 {"the translation", 236, 0.5},
                 {"a quotient of a zero divisor", 116, 5.0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> m = meta;
        put(m, kAt + c.at, c.value);
        EXPECT_FALSE(check.section(m.data(), m.size(), &line)) << c.what;
    }
}

}  // namespace
}  // namespace sim
