// The host's keypoint section reader: a section as laid reads back with
// its keys on the scene's corners counted; every field out of its layout
// is refused.
#include "sim/host/zizazoz_keypoint_meta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace sim {
namespace {

// The section starts at byte 1024 and takes 244 bytes of header plus room for 4096 keys of 8
// bytes, so the buffer is 34036 bytes and ends exactly with the section. One byte less already
// cuts it.
constexpr uint32_t kAt = 1024, kBytes = kAt + 244 + 4096 * 8;

// Builds a sound buffer that the tests then spoil. The word at 128 holds the section's place.
// Everything not written stays zero, and the reader relies on that for the entries past the count.
// At most 4096 keys fit; nothing here checks it.
std::vector<uint8_t> meta(const std::vector<KeypointSection::Key>& keys) {
    std::vector<uint8_t> b(kBytes, 0);
    std::memcpy(&b[128], &kAt, 4);
    const uint32_t n = static_cast<uint32_t>(keys.size()), clipped = 3;
    std::memcpy(&b[kAt + 240], &n, 4);
    std::memcpy(&b[kAt + 236], &clipped, 4);
    const uint16_t first = static_cast<uint16_t>(n);
    // The 16-bit block counts have to agree with the total at 240, so one block takes all the
    // keys.
    std::memcpy(&b[kAt + 182], &first, 2);  // every key in block 0
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(&b[kAt + 244 + 8 * i], &keys[i].x, 2);
        std::memcpy(&b[kAt + 246 + 8 * i], &keys[i].y, 2);
        std::memcpy(&b[kAt + 248 + 8 * i], &keys[i].magnitude, 4);
    }
    return b;
}

TEST(ZizazozKeypointMeta, ASectionReadsBackWithItsKeysOnTheCornersCounted) {
    // Magnitudes 511 and -511 are the largest that pass; the cases below refuse 512.
    const std::vector<uint8_t> b = meta({{16, 32, 100}, {15, 47, -7}, {1919, 1079, 511}, {40, 40, -511}, {18, 29, 1}});
    KeypointSection k;
    std::string why;
    ASSERT_TRUE(decode_keypoint_section(b.data(), b.size(), 16, 3, &k, &why)) << why;
    EXPECT_TRUE(k.present);
    EXPECT_EQ(k.keys, 5u);
    EXPECT_EQ(k.clipped, 3u);
    // Corners at 15.5, 31.5, ...: (40, 40) is 8.5 off, (1919, 1079) 7.5 and
    // 8.5, (18, 29) 2.5 and 2.5.
    EXPECT_EQ(k.on_grid, 3u);
    ASSERT_EQ(k.entries.size(), 5u);
    EXPECT_EQ(k.entries[1].magnitude, -7);
    std::vector<uint8_t> none = b;
    // A zero place means the buffer carries no section, which is accepted with present false.
    std::memset(&none[128], 0, 4);
    EXPECT_TRUE(decode_keypoint_section(none.data(), none.size(), 16, 2, &k, &why));
    EXPECT_FALSE(k.present);
    // As the host lent it: not written, not wrong; a count alone in the
    // fill is.
    std::vector<uint8_t> lent = b;
    // The place at 128 lies before the filled bytes and survives, so the section still counts as
    // present.
    std::memset(&lent[kAt], 0xEE, kBytes - kAt);
    EXPECT_TRUE(decode_keypoint_section(lent.data(), lent.size(), 16, 2, &k, &why));
    EXPECT_TRUE(k.present && k.unwritten);
    std::memset(&lent[kAt + 240], 0, 4);
    EXPECT_FALSE(decode_keypoint_section(lent.data(), lent.size(), 16, 2, &k, &why));
}

TEST(ZizazozKeypointMeta, FieldsOutOfTheLayoutAreRefused) {
    const struct {
        // This text is also searched for in the reader's reason, so a case passes only when its
        // own check refuses it. The 100-byte buffer ends before the place at 128, so the size has
        // to be tested before that word is read.
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"leaves the buffer", [](std::vector<uint8_t>& b) { b.resize(kBytes - 1); }},
        {"more than 4096",
         [](std::vector<uint8_t>& b) {
             const uint32_t n = 4097;
             std::memcpy(&b[kAt + 240], &n, 4);
         }},
        {"block counts", [](std::vector<uint8_t>& b) { b[kAt + 184] = 1; }},
        {"past the key count", [](std::vector<uint8_t>& b) { b[kAt + 244 + 8 * 2] = 1; }},
        {"of magnitude 512",
         [](std::vector<uint8_t>& b) {
             // Overwrites the first key's magnitude, one past the largest allowed.
             const int32_t m = 512;
             std::memcpy(&b[kAt + 248], &m, 4);
         }},
        {"shorter than its header", [](std::vector<uint8_t>& b) { b.resize(100); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = meta({{16, 16, 1}, {32, 32, 2}});
        c.spoil(b);
        KeypointSection k;
        std::string why;
        EXPECT_FALSE(decode_keypoint_section(b.data(), b.size(), 16, 2, &k, &why)) << c.what;
        EXPECT_NE(why.find(c.what), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace sim
