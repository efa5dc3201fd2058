// The host's reading of algorithm control's geometry and record sections:
// good ones give their line, a field off its layout is WRONG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/zizazoz_algo_meta.h"

namespace {

// Builds metadata buffers by hand and checks both the verdict and the text that the host's decoder
// and distortion checks give for them. A buffer starts with header words that hold the byte
// offsets of its sections; here the sections run end to end from byte 276. The tests set up a
// valid image or value first, then move one thing off its rule and expect false together with a
// line containing WRONG. Offsets and expected strings are tied together, so a change to the layout
// has to be carried through both.
constexpr uint32_t kKeys = 276, kVision = kKeys + 256, kHdr = kVision + 64, kLens = kHdr + 48, kRaw = kLens + 116,
                   kEnd = kRaw + 0x124;

// A valid metadata image with five sections. The buffer starts zeroed, and a header word left at 0
// means that its section is absent: the tone map (0x2C) and DMA (0x70) words are not set here, and
// neither gives a line. Tests may change b directly, since decode reads it anew on each call.
struct Block {
    std::vector<uint8_t> b = std::vector<uint8_t>(kEnd);
    Block() {
        // Each header word takes an offset from the start of the buffer, not from the header's
        // end.
        put32(0x80, kKeys), put32(0x94, kVision), put32(0xEC, kHdr), put32(0x8C, kLens);
        // The 680 x 400 vision picture halved once, 340 x 200, under margins 5
        // and cells of 160.
        put32(kKeys, 1), put16(kKeys + 0x9E, 4), put16(kKeys + 0xA0, 4), put16(kKeys + 0xA2, 66),
            put16(kKeys + 0xA4, 38);
        put16(kKeys + 0xA6, 340), put16(kKeys + 0xA8, 200), put16(kKeys + 0xAA, 5), put16(kKeys + 0xAC, 5);
        // The cell counts follow from the output and margins: 340 - 2 * 5 = 330 holds 2 whole
        // cells of 160, and 200 - 2 * 5 = 190 holds 1.
        put16(kKeys + 0xAE, 2), put16(kKeys + 0xB0, 1), put16(kKeys + 0xB2, 160), put16(kKeys + 0xB4, 160);
        put32(kKeys + 0x10, 340), put32(kKeys + 0x14, 200);
        put16(kVision, 680), put16(kVision + 2, 400);
        put16(kHdr + 2, 1);
        // Unity gains, the identity matrix, the fixed-pattern data on.
        put32(0x30, kRaw);
        // 4096 stands for 1.0. The offsets 0x5E, 0x66 and 0x6E are 8 bytes apart, one row of three
        // 16-bit entries plus one, so they are the diagonal of a 3 x 3 matrix; the other entries
        // stay 0 from the zeroed buffer.
        for (uint32_t at : {0x74u, 0x76u, 0x78u, 0x5Eu, 0x66u, 0x6Eu}) put16(kRaw + at, 4096);
        b[kRaw + 0xA0] = 1;
        // Kind 1's noise-reduction record.
        b[kRaw + 0xF3] = 1, put32(kRaw + 0xF4 + 16, 7), b[kRaw + 0xF4 + 16 + 4] = 1;
        // Ten different levels make a shifted or reordered read visible in the printed line. They
        // end at byte 14 of a 16-byte record; three such records from 0xF4 reach 0x124, the
        // section's end.
        for (uint8_t i = 0; i < 10; ++i) b[kRaw + 0xF4 + 16 + 5 + i] = static_cast<uint8_t>(60 + i);
    }
    // The offset counts from the start of the buffer, so callers add the section's base. Nothing
    // checks the range: the whole value must fit before kEnd.
    void put16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
    void put32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
    bool decode(std::vector<std::string>* lines) { return sim::decode_algo_metadata(b.data(), b.size(), lines); }
};

TEST(AlgoMeta, GoodSectionsGiveTheirLines) {
    Block k;
    std::vector<std::string> lines;
    ASSERT_TRUE(k.decode(&lines));
    // Five sections give six lines because the raw section prints its noise-reduction record
    // separately.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "meta: keypoints on 0, output 340 x 200, margins 5 5, cells 2 x 1 of 160 x 160, tiles 66 x 38, window "
              "340 x 200 at (0, 0)");
    EXPECT_EQ(lines[1], "meta: vision geometry 680 x 400, distortion table not in the section");
    EXPECT_EQ(lines[2], "meta: hdr 1, video hdr 0");
    // A lens section of zeros is valid: it says that there is no calibration.
    EXPECT_EQ(lines[3], "meta: lens calibration valid 0, word 0, scale 0, focal 0 0");
    EXPECT_EQ(lines[4], "meta: raw gains 4096 4096 4096, matrix identity (4096 4096 4096), fpc 1, hdr 0, dpc 0");
    EXPECT_EQ(lines[5], "meta: noise reduction kind 1: mode 7, on 1, levels 60 61 62 63 64 65 66 67 68 69");
}

TEST(AlgoMeta, AFieldOffItsLayoutIsWrong) {
    // Each entry changes a valid Block. Kind 3 would need a fourth noise-reduction record, while
    // the enable fault sits in record 2 although kind 1 is selected, so unselected records are
    // checked too. The short raw section has 256 bytes left where it needs 0x124, which is 292.
    const std::vector<std::pair<const char*, std::function<void(Block&)>>> faults = {
        {"keypoint cells", [](Block& k) { k.put16(kKeys + 0xAE, 6); }},
        {"keypoint tiles", [](Block& k) { k.put16(kKeys + 0xA4, 217); }},
        {"keypoint tile grid", [](Block& k) { k.put16(kKeys + 0x9E, 5); }},
        {"keypoint valid word", [](Block& k) { k.put32(kKeys, 0); }},
        {"keypoint cleared bytes", [](Block& k) { k.b[kKeys + 0x58] = 1; }},
        {"keypoint window", [](Block& k) { k.put32(kKeys + 0x10, 0); }},
        // 1928 x 1088 with its counts right, but no halving of the picture.
        {"keypoint output not the vision picture's",
         [](Block& k) {
             // The cell counts fit this size: 1928 - 10 = 1918 holds 11 cells of 160 and 1088 - 10
             // = 1078 holds 6.
             k.put16(kKeys + 0xA6, 1928), k.put16(kKeys + 0xA8, 1088), k.put16(kKeys + 0xA2, 384);
             k.put16(kKeys + 0xA4, 216), k.put16(kKeys + 0xAE, 11), k.put16(kKeys + 0xB0, 6);
         }},
        {"vision height", [](Block& k) { k.put16(kVision + 2, 480); }},
        {"vision width", [](Block& k) { k.put16(kVision, 0); }},
        {"hdr byte", [](Block& k) { k.put16(kHdr + 2, 2); }},
        {"video hdr byte", [](Block& k) { k.put16(kHdr + 0x28, 0x100); }},
        {"lens values without the valid byte", [](Block& k) { k.put32(kLens + 0x24, 5); }},
        {"lens valid byte", [](Block& k) { k.b[kLens + 0x70] = 2; }},
        {"raw gain of 0", [](Block& k) { k.put16(kRaw + 0x78, 0); }},
        {"raw hdr byte", [](Block& k) { k.b[kRaw + 0x80] = 2; }},
        {"raw fixed-pattern byte", [](Block& k) { k.b[kRaw + 0xA0] = 3; }},
        {"raw cleared byte", [](Block& k) { k.b[kRaw + 0x45] = 1; }},
        {"noise reduction kind past the records", [](Block& k) { k.b[kRaw + 0xF3] = 3; }},
        {"noise reduction enable", [](Block& k) { k.b[kRaw + 0xF4 + 32 + 4] = 2; }},
        {"raw section too short", [](Block& k) { k.put32(0x30, kEnd - 0x100); }},
        {"section past the buffer", [](Block& k) { k.put32(0xEC, kEnd - 8); }},
    };
    for (const auto& [name, fault] : faults) {
        // A new Block for each entry keeps one fault from carrying over into the next.
        Block k;
        fault(k);
        std::vector<std::string> lines;
        EXPECT_FALSE(k.decode(&lines)) << name;
        bool wrong = false;
        // All lines are searched, because the faulty section need not be the last one printed.
        for (const std::string& l : lines) wrong = wrong || l.find("WRONG") != std::string::npos;
        EXPECT_TRUE(wrong) << name;
    }
}

// The distortion answers: centred on even margins, the whole output and
// 0.6 without a calibration; anything else is WRONG.
TEST(AlgoMeta, DistortionAnswers) {
    struct Case {
        uint32_t rect[4];
        bool calibrated, ok;
    };
    // Rectangles are x, y, width, height. 24 + 1872 + 24 = 1920 and 14 + 1052 + 14 = 1080, so that
    // one is centred. A width of 1870 leaves 26 on the right against 24 on the left; 23 + 1874 +
    // 23 is centred, but on an odd margin.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, false, true},    {{0, 0, 1920, 1080}, true, true},    {{24, 14, 1872, 1052}, true, true},
        {{24, 14, 1872, 1052}, false, false}, {{24, 14, 1870, 1052}, true, false}, {{23, 14, 1874, 1052}, true, false},
        {{0, 0, 1920, 1078}, false, false},   {{0, 0, 1080, 1920}, false, false},
    };
    for (const Case& c : cases) {
        std::string line;
        EXPECT_EQ(sim::check_valid_rect(c.rect, 1920, 1080, c.calibrated, &line), c.ok) << line;
        // The text has to agree with the returned verdict in both directions.
        EXPECT_EQ(line.find("WRONG") == std::string::npos, c.ok) << line;
    }
    std::string line;
    EXPECT_TRUE(sim::check_max_gdc_strength(0.6f, false, &line));
    EXPECT_EQ(line, "gdc: largest strength 0.60");
    // 1.0 is refused because only 0.6 is expected without a calibration; with one, 0.5 passes
    // while 0 and 1.5 do not.
    EXPECT_FALSE(sim::check_max_gdc_strength(1.0f, false, &line));
    EXPECT_TRUE(sim::check_max_gdc_strength(0.5f, true, &line));
    EXPECT_FALSE(sim::check_max_gdc_strength(0.0f, true, &line));
    EXPECT_FALSE(sim::check_max_gdc_strength(1.5f, true, &line));
}

// The tone map grid: a 320 x 480 region's grid decodes; each field moved
// off the grid's rules is WRONG.
TEST(AlgoMeta, ToneMapGridFieldByField) {
    // The section is 0x2C bytes long, its last field being the 16-bit one at 0x2A. The 0x2C used
    // below is something else: the header word that holds the section's offset.
    std::vector<uint8_t> b(276 + 0x2C, 0);
    const uint32_t at = 276;
    std::memcpy(&b[0x2C], &at, 4);
    auto put16 = [&](uint32_t o, uint16_t v) { std::memcpy(&b[at + o], &v, 2); };
    auto put32 = [&](uint32_t o, uint32_t v) { std::memcpy(&b[at + o], &v, 4); };
    // Writes each field that the loop below disturbs, so calling it again also undoes the previous
    // fault. A field added to that list must be set here as well.
    auto good = [&] {
        put16(0x02, 48), put16(0x06, 60), put32(0x0C, 32), put32(0x10, 72), put16(0x08, 32), put16(0x0A, 24);
        // The grid's end is its start plus its cells: 32 + 8 * 32 = 288 across and 24 + 6 * 72 =
        // 456 down.
        put16(0x16, 288), put16(0x18, 456), put16(0x1A, 256), put16(0x1C, 32), put32(0x24, 72), put16(0x28, 8);
        put16(0x2A, 6), put16(0x1E, 24), put16(0x20, 6), put16(0x00, 0), put16(0x04, 0);
    };
    good();
    std::vector<std::string> lines;
    ASSERT_TRUE(sim::decode_algo_metadata(b.data(), b.size(), &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "meta: tone map grid 8 x 6 cells of 32 x 72 at (32, 24), statistics from (24, 6)");
    const uint32_t fields[] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x10, 0x16,
                               0x18, 0x1A, 0x1C, 0x1E, 0x20, 0x24, 0x28, 0x2A};
    for (uint32_t f : fields) {
        good();
        uint16_t v;
        std::memcpy(&v, &b[at + f], 2);
        // The two statistics starts move by 40 to pass the grid's own start: 24 becomes 64, beyond
        // 32, and 6 becomes 46, beyond 24. A step of 2 would leave them before it, at 26 and 8.
        // For the 32-bit fields only the low half is rewritten, which is enough for values this
        // small.
        put16(f, static_cast<uint16_t>(v + (f == 0x1E || f == 0x20 ? 40 : 2)));
        lines.clear();
        EXPECT_FALSE(sim::decode_algo_metadata(b.data(), b.size(), &lines)) << std::hex << f;
        EXPECT_NE(lines.back().find("WRONG"), std::string::npos) << std::hex << f;
    }
}

// The DMA section (header word 0x70): a count of 1 to 16 entries, each a
// terminated name, a valid byte of 1, the unpacked flag, a pixel format,
// its 8 to 16 bits per pixel and a size of 14 bits.
TEST(AlgoMeta, DmaSectionEntries) {
    // 644 is the count word plus room for 16 entries of 40 bytes: a 32-byte name, four single
    // bytes and two 16-bit sizes.
    constexpr uint32_t at = 276, bytes = 644;
    std::vector<uint8_t> b(at + bytes, 0);
    std::memcpy(&b[0x70], &at, 4);
    auto put16 = [&](uint32_t o, uint16_t v) { std::memcpy(&b[at + o], &v, 2); };
    auto put32 = [&](uint32_t o, uint32_t v) { std::memcpy(&b[at + o], &v, 4); };
    auto good = [&] {
        // Clearing the section first matters twice: it removes what a fault left, such as the 32
        // letters of the unterminated name, and it supplies the NUL after the 9 characters copied
        // below.
        std::fill(b.begin() + at, b.end(), 0);
        put32(0, 1);
        std::memcpy(&b[at + 4], "SIFDMAOut", 9);
        b[at + 36] = 1, b[at + 38] = 3, b[at + 39] = 14;
        put16(40, 640), put16(42, 480);
    };
    good();
    std::vector<std::string> lines;
    ASSERT_TRUE(sim::decode_algo_metadata(b.data(), b.size(), &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "meta: dma entries 1, SIFDMAOut valid 1, format 3 of 14 bits, packed, 640 x 480");
    // The limits are tested just outside: 17 entries against 16, and a height of 0x4000 = 16384
    // where 14 bits end at 16383. The unterminated name fills its 32 bytes, leaving no room for a
    // NUL.
    const std::vector<std::pair<const char*, std::function<void()>>> faults = {
        {"no entry", [&] { put32(0, 0); }},
        {"17 entries", [&] { put32(0, 17); }},
        {"no name", [&] { b[at + 4] = 0; }},
        {"unterminated name", [&] { std::fill(b.begin() + at + 4, b.begin() + at + 36, 'A'); }},
        {"not valid", [&] { b[at + 36] = 0; }},
        {"unpacked flag 2", [&] { b[at + 37] = 2; }},
        {"bits per pixel", [&] { b[at + 39] = 0; }},
        {"width 0", [&] { put16(40, 0); }},
        {"height past 14 bits", [&] { put16(42, 0x4000); }},
    };
    for (const auto& [what, fault] : faults) {
        good();
        fault();
        lines.clear();
        EXPECT_FALSE(sim::decode_algo_metadata(b.data(), b.size(), &lines)) << what;
        // The buffer has a single section, so its verdict is the last line.
        EXPECT_NE(lines.back().find("WRONG"), std::string::npos) << what;
    }
}

}  // namespace
