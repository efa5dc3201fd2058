// The host's reading of the lens and stabilisation sections: good ones
// give their line, a version, count or place off their layout is WRONG.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sim/host/zizazoz_lens_meta.h"

namespace {

// The sections lie back to back, so kEnd is 56932. The 1736 bytes of transforms are 8 of header
// and 48 matrices of nine floats (8 + 48 x 36), which is why a count of 49 is refused below.
constexpr uint32_t kOis = 276, kStats = kOis + 54888, kXforms = kStats + 32, kEnd = kXforms + 1736;

// A buffer with three good sections. Each test makes its own and changes single fields, so a
// refusal can come only from the field changed.
struct Block {
    std::vector<uint8_t> b = std::vector<uint8_t>(kEnd);
    Block() {
        put32(0x48, kOis), put32(0xD8, kStats), put32(0x64, kXforms);
        // 510 and 37 are sample counts. 510 is the most that passes, as 511 is refused below; the
        // motion count is refused at 111.
        put16(kOis, 7), put16(kOis + 2, 510), put16(kOis + 4, 37);
        // The larger rate is stored first, at +20, and the smaller at +24, while the line prints
        // them smallest first.
        put16(kStats, 4), b[kStats + 2] = 1, putf(kStats + 20, 0.5f), putf(kStats + 24, 0.1f), put32(kStats + 28, 1);
        put32(kXforms, 4), put32(kXforms + 4, 2);
        // An identity with a shift of (3, 4) in its third column. The line gives the shift's
        // length, sqrt(9 + 16) = 5.00 px. The second matrix follows 36 bytes after the first, at
        // +44.
        const float m[9] = {1, 0, 3, 0, 1, 4, 0, 0, 1};
        std::memcpy(&b[kXforms + 8], m, sizeof m), std::memcpy(&b[kXforms + 44], m, sizeof m);
    }
    void put16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
    void put32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
    void putf(size_t at, float v) { std::memcpy(&b[at], &v, 4); }
    bool decode(std::vector<std::string>* lines) { return sim::decode_lens_metadata(b.data(), b.size(), lines); }
};

TEST(LensMeta, GoodSectionsGiveTheirLines) {
    Block k;
    std::vector<std::string> lines;
    ASSERT_TRUE(k.decode(&lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "lens meta: ois version 7, ois samples 510, motion samples 37");
    EXPECT_EQ(lines[1], "lens meta: motion stats version 4, direction 1, rate 0.1000 to 0.5000 rad/s");
    EXPECT_EQ(lines[2], "lens meta: stabilisation transforms 2, strip 0 offset 5.00 px");
}

TEST(LensMeta, TheStatisticsSectionsGiveTheirLinesAndRefuseTheirVersions) {
    // Only the two statistics places are set below. The places of the other sections stay zero, so
    // those sections give no line and exactly two are expected.
    std::vector<uint8_t> b(276 + 64 + 104);
    const uint32_t aps = 276, ois = 276 + 64;
    std::memcpy(&b[0xDC], &aps, 4), std::memcpy(&b[0xE0], &ois, 4);
    const uint16_t v11 = 11, v8 = 8;
    std::memcpy(&b[aps], &v11, 2), b[aps + 2] = 1;
    // Positions carry 8 fraction bits: 2816 / 256 = 11 um and 2560 / 256 = 10 um. The highest is
    // stored before the lowest.
    const int32_t hi = 2816, lo = 2560;
    std::memcpy(&b[aps + 8], &hi, 4), std::memcpy(&b[aps + 12], &lo, 4);
    std::memcpy(&b[ois], &v8, 2), b[ois + 2] = 1;
    const uint32_t bin0 = 17;
    const float max_r = 3.0f, min_r = 1.0f;
    std::memcpy(&b[ois + 28], &bin0, 4), std::memcpy(&b[ois + 16], &max_r, 4), std::memcpy(&b[ois + 20], &min_r, 4);
    std::vector<std::string> lines;
    ASSERT_TRUE(sim::decode_lens_metadata(b.data(), b.size(), &lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "lens meta: aps stats version 11, valid, position 10.00 to 11.00 um");
    EXPECT_EQ(lines[1],
              "lens meta: ois stats version 8, steps 17, radius 1.00 to 3.00 um, coil power 0.0 mA, settle 0 step 0 "
              "residual 0");
    // Extremes the wrong way round, a version off.
    std::memcpy(&b[aps + 8], &lo, 4), std::memcpy(&b[aps + 12], &hi, 4);
    EXPECT_FALSE(sim::decode_lens_metadata(b.data(), b.size(), &lines));
    // The extremes are put right again first, so that the version is the only fault left for the
    // next call.
    std::memcpy(&b[aps + 8], &hi, 4), std::memcpy(&b[aps + 12], &lo, 4);
    b[ois] = 9;
    EXPECT_FALSE(sim::decode_lens_metadata(b.data(), b.size(), &lines));
    // A coil power past the largest OIS current it is made of.
    b[ois] = 8;
    // 40 mA cannot come from currents of at most 30 mA. With 50 at +100 the same power passes,
    // which shows that the comparison refuses it and not the power itself.
    const float power = 40.0f;
    const uint16_t largest = 30;
    std::memcpy(&b[ois + 52], &power, 4), std::memcpy(&b[ois + 100], &largest, 2);
    EXPECT_FALSE(sim::decode_lens_metadata(b.data(), b.size(), &lines));
    // Emptied so that lines[1] below comes from this call and not from an earlier one.
    lines.clear();
    const uint16_t enough = 50;
    std::memcpy(&b[ois + 100], &enough, 2);
    ASSERT_TRUE(sim::decode_lens_metadata(b.data(), b.size(), &lines));
    EXPECT_EQ(lines[1],
              "lens meta: ois stats version 8, steps 17, radius 1.00 to 3.00 um, coil power 40.0 mA, settle 0 step 0 "
              "residual 0");
}

TEST(LensMeta, FieldsOffTheirLayoutAreWrong) {
    // Each row changes one field of a good block. The last two move a section: the place kEnd
    // leaves no bytes for the first, and kEnd - 100 leaves 100 bytes where the transforms need
    // 1736.
    const struct {
        size_t at;
        uint32_t value;
        int bytes;
    } kCases[] = {{kOis, 6, 2},    {kOis + 2, 511, 2},  {kOis + 4, 111, 2},
                  {kStats, 3, 2},  {kStats + 28, 7, 4}, {kXforms + 4, 49, 4},
                  {kXforms, 5, 4}, {0x48, kEnd, 4},     {0x64, kEnd - 100, 4}};
    for (const auto& c : kCases) {
        Block k;
        // Two-byte fields are written as two bytes, since a 32-bit write at kOis would also clear
        // the sample count beside the version and add a second fault.
        if (c.bytes == 2) k.put16(c.at, static_cast<uint16_t>(c.value));
        else k.put32(c.at, c.value);
        std::vector<std::string> lines;
        EXPECT_FALSE(k.decode(&lines)) << c.at;
        // The sections that are still good may give lines of their own, so the mark is looked for
        // in all of them.
        bool wrong = false;
        for (const std::string& l : lines) wrong = wrong || l.find("WRONG") != std::string::npos;
        EXPECT_TRUE(wrong) << c.at;
    }
    // A transform that is no number.
    Block k;
    // This is the third float of the second matrix, its x shift. A NaN compares false with every
    // limit, so a plain "greater than" test would let it through.
    k.putf(kXforms + 44 + 8, std::numeric_limits<float>::quiet_NaN());
    std::vector<std::string> lines;
    EXPECT_FALSE(k.decode(&lines));
}

}  // namespace

// The AF-assist section: its line, and WRONG for another version, a flag
// byte past 1, a position off the 0-255 scale or a section past the end.
TEST(LensMeta, TheAfAssistSectionGivesItsLineAndRefusesItsFaults) {
    // The section's 76 bytes end with the buffer, so a size one byte smaller puts it outside.
    std::vector<uint8_t> b(276 + 76);
    const uint32_t at = 276;
    std::memcpy(&b[0x10C], &at, 4);
    // Four different values, so that a float read from another's offset changes the expected line.
    const float depth = 1000, position = 46, raw = -12.5f, corr = 120;
    b[at] = 3, b[at + 1] = 1, b[at + 3] = 100, b[at + 56] = 1;
    std::memcpy(&b[at + 32], &depth, 4), std::memcpy(&b[at + 20], &position, 4);
    std::memcpy(&b[at + 40], &raw, 4), std::memcpy(&b[at + 44], &corr, 4);
    std::vector<std::string> lines;
    ASSERT_TRUE(sim::decode_lens_metadata(b.data(), b.size(), &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "lens meta: af assist version 3, depth 1000 mm, position 46, confidence 100, depth valid 1, "
              "window 0, locked 1, error -12.5, correction 120.0");
    const float off = 300;
    const struct {
        size_t at;
        std::vector<uint8_t> bytes;
    } faults[] = {{at, {2}}, {at + 57, {2}}, {at + 20, {0, 0, 0, 0}}};
    for (const auto& f : faults) {
        std::vector<uint8_t> c = b;
        std::memcpy(&c[f.at], f.bytes.data(), f.bytes.size());
        // The table holds raw bytes, and its four zeros only reserve the float's width. The real
        // fault, 300, is written here; without it the position would be 0, which is on the scale.
        if (f.at == at + 20) std::memcpy(&c[f.at], &off, 4);
        lines.clear();
        EXPECT_FALSE(sim::decode_lens_metadata(c.data(), c.size(), &lines)) << f.at;
    }
    lines.clear();
    EXPECT_FALSE(sim::decode_lens_metadata(b.data(), b.size() - 1, &lines));
    EXPECT_EQ(lines.back(), "lens meta: af assist section outside the buffer: WRONG");
}

// The capture's motion section: its line with the samples' peak rate, and
// WRONG for another version, a count past 110, a sample not decoded, an
// attitude of no unit length or samples out of time order.
TEST(LensMeta, TheMotionSectionGivesItsLineAndRefusesItsFaults) {
    const uint32_t at = 276;
    // 11008 is 8 bytes of header and 110 samples of 100 bytes, the full room whatever the count
    // says. The buffer ends with it, so one byte less is refused although only two samples are
    // used.
    std::vector<uint8_t> b(at + 11008);
    std::memcpy(&b[0x68], &at, 4);
    const uint16_t version = 2, count = 2, decoded = 2;
    std::memcpy(&b[at], &version, 2), std::memcpy(&b[at + 2], &count, 2);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* m = &b[at + 8 + 100 * i];
        const uint64_t t = 1000 + i;
        // The attitude has 30 fraction bits: w is 1.0 and the other parts stay zero, which gives
        // unit length. The rate has 16: -16384 is -0.25 and -32768 is -0.5 rad/s. The peak of
        // 0.500 is therefore taken by size, not by sign.
        const int32_t w = 1 << 30, rate = -int32_t{65536} / 4 * static_cast<int32_t>(i + 1);
        std::memcpy(m, &t, 8), std::memcpy(m + 16, &decoded, 2), std::memcpy(m + 24, &w, 4);
        std::memcpy(m + 92, &rate, 4);
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(sim::decode_lens_metadata(b.data(), b.size(), &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "lens meta: motion section version 2, samples 2, peak rate 0.500 rad/s");
    // The last two rows spoil the second sample. 0x2000 in the upper half of w turns 1.0 into 0.5,
    // so the attitude loses its unit length; 999 in the low half of its time, 1001 before, puts it
    // ahead of the first sample's 1000.
    const struct {
        size_t at;
        uint16_t value;
    } faults[] = {{at, 1}, {at + 2, 111}, {at + 8 + 16, 0}, {at + 8 + 100 + 26, 0x2000}, {at + 8 + 100, 999}};
    for (const auto& f : faults) {
        std::vector<uint8_t> c = b;
        std::memcpy(&c[f.at], &f.value, 2);
        lines.clear();
        EXPECT_FALSE(sim::decode_lens_metadata(c.data(), c.size(), &lines)) << f.at;
        EXPECT_NE(lines.back().find("WRONG"), std::string::npos) << f.at;
    }
    lines.clear();
    EXPECT_FALSE(sim::decode_lens_metadata(b.data(), b.size() - 1, &lines));
    EXPECT_EQ(lines.back(), "lens meta: motion section outside the buffer: WRONG");
}
