// The host metadata's depth section: its place from the word at 196 (a
// section past the buffer not written), the metadata-only stage and the
// full record.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/depth/zuriri_meta.h"

namespace {

using namespace zuriri;

// Copies the bytes out because some fields, such as the doubles at 108 and 340, are not aligned
// for their type.
template <typename T>
T Get(const uint8_t* p, uint32_t at) {
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

void PutD(std::vector<uint8_t>& c, uint32_t at, double v) { memcpy(c.data() + at, &v, 8); }

TEST(DepthSection, PlacedByTheHostAndWrittenInTwoStages) {
    std::vector<uint8_t> cal(13128, 0);
    // The section is expected to hold 5.5 unchanged and the quotients 3.0 / 2.0 = 1.5 and 4.0 /
    // 2.0 = 2.0. The zero at 4288 sets up the case of a zero divisor.
    PutD(cal, 8744, 2.0), PutD(cal, 8752, 5.5), PutD(cal, 8760, 3.0), PutD(cal, 8768, 4.0);
    PutD(cal, 4288, 0.0), PutD(cal, 4296, 600.0), PutD(cal, 4304, 9.0);
    // Nine doubles, 0.5 to 8.5; checking the last one in the section shows that the whole run was
    // copied.
    for (int i = 0; i < 9; ++i) PutD(cal, 13008 + 8 * i, i + 0.5);
    PutD(cal, 13096, -7.0);
    sDepthSectionValues v{};
    v.refIndex = 3, v.fixedRefMode = 1, v.refIdentifier = 259, v.regsType = 2, v.regsVariant = 1;
    v.calibration = cal.data();
    v.rgWidth = 320, v.rgHeight = 240, v.bin0 = 12000, v.fpd = 1, v.reportWord = 1, v.gmcResultState = 2;
    v.face = {1, 10, 20, 256, 256, 400, 1};
    v.dispFactors[0] = 1.25;

    constexpr uint32_t kAt = 1024;
    // The section ends exactly at the buffer's end. The 0xEE fill makes skipped bytes visible: the
    // zeros expected after stage one must have been written.
    std::vector<uint8_t> meta(kAt + kDepthSectionBytes, 0xEE);
    memcpy(meta.data() + kSectionOffsetAt, &kAt, 4);
    ASSERT_TRUE(WriteDepthSection(meta.data(), meta.size(), v, false));
    const uint8_t* s = meta.data() + kAt;
    EXPECT_EQ(Get<uint32_t>(s, 0), kDepthSectionTag);
    EXPECT_EQ(Get<uint16_t>(s, 4), 1003);
    EXPECT_EQ(Get<uint32_t>(s, 8), 259u);
    EXPECT_EQ(Get<uint16_t>(s, 12), 1002);
    EXPECT_EQ(Get<double>(s, 108), 5.5);
    EXPECT_EQ(Get<double>(s, 116), 1.5);
    EXPECT_EQ(Get<double>(s, 124), 2.0);
    EXPECT_EQ(Get<double>(s, 132), 600.0);
    EXPECT_EQ(Get<double>(s, 140), 0.0);  // a zero divisor gives 0
    EXPECT_EQ(Get<double>(s, 252 + 8 * 8), 8.5);
    EXPECT_EQ(Get<double>(s, 340), -7.0);
    EXPECT_EQ(Get<uint32_t>(s, 24), 0u);  // stage one only
    EXPECT_EQ(s[448], 0);

    // The second stage writes the same place again and fills the fields that stage one left at
    // zero.
    ASSERT_TRUE(WriteDepthSection(meta.data(), meta.size(), v, true));
    EXPECT_EQ(Get<uint16_t>(s, 14), 320);
    EXPECT_EQ(Get<uint32_t>(s, 24), 12000u);
    EXPECT_EQ(Get<uint16_t>(s, 28), 2);
    EXPECT_EQ(Get<uint16_t>(s, 76), 1);
    EXPECT_EQ(Get<uint32_t>(s, 96), 256u);
    EXPECT_EQ(Get<uint32_t>(s, 104), kColourListConfidence);
    EXPECT_EQ(Get<double>(s, 348), 1.25);
    EXPECT_EQ(s[448], 1);
    // With this flag the GMC result state goes back to 0, although the value passed in is still 2.
    v.noGmcFields = true;
    ASSERT_TRUE(WriteDepthSection(meta.data(), meta.size(), v, true));
    EXPECT_EQ(Get<uint16_t>(s, 28), 0);

    // No section, or one that would end past the buffer: nothing written.
    std::vector<uint8_t> none(2048, 0);
    // The offset word is zero here, which means that the host placed no section.
    EXPECT_FALSE(WriteDepthSection(none.data(), none.size(), v, true));
    // One byte later, the section would end one byte past the buffer.
    const uint32_t late = kAt + 1;
    memcpy(meta.data() + kSectionOffsetAt, &late, 4);
    std::vector<uint8_t> before = meta;
    EXPECT_FALSE(WriteDepthSection(meta.data(), meta.size(), v, true));
    EXPECT_EQ(meta, before);
    // A buffer of 100 bytes does not even reach the offset word at 196.
    EXPECT_FALSE(WriteDepthSection(meta.data(), 100, v, true));
}

}  // namespace
