// The HITH header against its layout: each field at its byte, from a
// 1080p frame's summary (four thumbnails of 34 x 26 cells of 8 x 8, both
// histograms on) and the buffer's fixed sections.
#include <gtest/gtest.h>
#include <string.h>

#include "camera/frame/blocksetup/hith_header.h"

namespace {

template <typename T>
T At(const ridez::sHithHeader& h, size_t offset) {
    T v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&h) + offset, sizeof v);
    return v;
}

TEST(HithHeader, EachFieldAtItsByteFromTheSummaryAndTheSections) {
    uint8_t s[ridez::kHithSummaryBytes] = {};
    s[0] = 0x0F | 0x40 | 0x80, s[1] = 8, s[2] = 8;
    const uint16_t sizes[4] = {272, 208, 1920, 1080}, values[2] = {960, 540};
    memcpy(s + 4, sizes, sizeof sizes);
    for (uint8_t i = 0; i < 8; ++i) s[12 + i] = static_cast<uint8_t>(0x11 * (i + 1));
    memcpy(s + 20, values, sizeof values);
    const uint64_t base = 0x80004000;
    const ridez::sHithHeader h = ridez::HithHeaderOf(s, base, 128, 10752);
    EXPECT_EQ(At<uint32_t>(h, 0x00), 272u << 16 | 208);
    for (unsigned c = 0; c < 6; ++c) EXPECT_EQ(At<uint16_t>(h, 0x04 + 2 * c), c < 4 ? 1u : 0u) << c;
    EXPECT_EQ(At<uint16_t>(h, 0x10), 8u);
    EXPECT_EQ(At<uint16_t>(h, 0x12), 8u);
    EXPECT_EQ(At<uint32_t>(h, 0x14), 4u);
    EXPECT_EQ(At<uint32_t>(h, 0x18), 1920u << 16 | 1080);
    EXPECT_EQ(At<uint16_t>(h, 0x1C), 1u);
    EXPECT_EQ(At<uint16_t>(h, 0x1E), 64u);
    EXPECT_EQ(0, memcmp(reinterpret_cast<const uint8_t*>(&h) + 0x20, s + 12, 8));
    EXPECT_EQ(At<uint16_t>(h, 0x28), 8u);
    EXPECT_EQ(At<uint16_t>(h, 0x2A), 6u);
    EXPECT_EQ(At<uint16_t>(h, 0x2E), 1u);
    EXPECT_EQ(At<uint32_t>(h, 0x30), 960u << 16 | 540);
    EXPECT_EQ(At<uint64_t>(h, 0x38), base + 128);
    EXPECT_EQ(At<uint32_t>(h, 0x40), 128u);
    EXPECT_EQ(At<uint32_t>(h, 0x44), 34u * 26 * 4 * 2);
    EXPECT_EQ(At<uint64_t>(h, 0x48), base + 10752);
    EXPECT_EQ(At<uint32_t>(h, 0x50), 10752u);
    EXPECT_EQ(At<uint32_t>(h, 0x54), 0x1800u);
    EXPECT_EQ(At<uint64_t>(h, 0x60), base + 16896);
    EXPECT_EQ(At<uint32_t>(h, 0x68), 16896u);
    EXPECT_EQ(At<uint32_t>(h, 0x6C), 4096u);

    // No down-sampling counts no block data (a quotient by 0); without the
    // global histograms the table has no size, its place still computed
    // (an unaligned grid rounds it down to 64 after the grid's end).
    s[0] = 0x01, s[1] = 0;
    const ridez::sHithHeader o = ridez::HithHeaderOf(s, base, 128, 10760);
    EXPECT_EQ(At<uint32_t>(o, 0x14), 1u);
    EXPECT_EQ(At<uint32_t>(o, 0x44), 0u);
    EXPECT_EQ(At<uint16_t>(o, 0x1C), 0u);
    EXPECT_EQ(At<uint16_t>(o, 0x2E), 0u);
    EXPECT_EQ(At<uint32_t>(o, 0x68), (10760u + 0x1800 + 63) / 64 * 64);
    EXPECT_EQ(At<uint32_t>(o, 0x6C), 0u);
}

}  // namespace
