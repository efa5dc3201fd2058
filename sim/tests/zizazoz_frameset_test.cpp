// The frame-set reader's attention section: a section as the attention
// filter leaves it passes; each field the host checks, made wrong, fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/dram.h"
#include "sim/host/zizazoz_frameset.h"

namespace {

// Builds a small metadata blob in memory, lays it into simulated DRAM and asks the frame-set
// reader whether it accepts it. A Section holds the values one case wants; host_meta turns it into
// bytes with their checksums, and report_of lays them and returns the reader's verdict with its
// printed lines. Both tests are tables of such cases with the expected verdict, so a new case
// needs only a new row.
constexpr uint32_t kTable = 20, kHeader = kTable + 4 * 64;
// Each part starts where the one before ends: kFd is 276, kAttn 10308, kMark 12096, kCrc 12160.
// Resizing one part moves all the later ones.
constexpr uint32_t kFd = kHeader, kFdBytes = 10032, kAttn = kFd + kFdBytes, kAttnBytes = 1788;
constexpr uint32_t kMark = kAttn + kAttnBytes, kCrc = kMark + 64, kFrame = kCrc + 256, kTotal = kFrame + 780;

void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
uint32_t fold(const uint8_t* s, uint32_t size) {
    uint32_t x = 0;
    // At most the first 512 bytes count, so a change further in, such as the mode word at 1080,
    // leaves the checksum as it was.
    for (uint32_t i = 0; i + 4 <= (size < 512 ? size : 512); i += 4) {
        uint32_t w;
        std::memcpy(&w, s + i, 4);
        x ^= w;
    }
    // The default attention section has 0x30014 ^ 1 = 0x30015 here, which folds to 0x3 ^ 0x15 =
    // 0x16.
    return ((x >> 16) ^ x) & 0xFFFF;
}

// The case tables fill this by position, so reordering the fields would silently change what their
// rows mean.
struct Section {
    uint32_t header = 0x30014;  // 20, present, engaged
    uint32_t entries = 1, flags = 0, mode = 0;
    uint16_t mark = 10;
    bool node = true;
    uint32_t faces = 0;
    std::vector<std::pair<uint32_t, uint8_t>> poke = {};  // attention bytes
    bool frame = false;                                   // section 0, with its UX mute word and replay mode
    uint16_t mute = 0;
    uint32_t replay = 0;
};

std::vector<uint8_t> host_meta(const Section& s) {
    std::vector<uint8_t> b(kTotal, 0);
    put32(b, kTable + 4 * 35, kFd);
    put32(b, kTable + 4 * 40, kAttn);
    put32(b, kTable + 4 * 41, kMark);
    put32(b, kTable + 4 * 47, kCrc);
    put32(b, kFd, 0x10010);
    put32(b, kAttn, s.header);
    put32(b, kAttn + 4, s.entries);
    put32(b, kAttn + 8, s.flags);
    put32(b, kAttn + 1080, s.mode);
    std::memcpy(&b[kMark], &s.mark, 2);
    put32(b, kFd + 9260, s.faces);
    // Pokes go in after the plain fields, so they can overwrite them, and before the checksums, so
    // a bad byte is refused for its own value and not for a stale checksum.
    for (const auto& [at, v] : s.poke) b[kAttn + at] = v;
    // Without this, table entry 0 stays zero and the mute and replay values are ignored.
    if (s.frame) {
        put32(b, kTable, kFrame);
        std::memcpy(&b[kFrame + 634], &s.mute, 2);
        put32(b, kFrame + 648, s.replay);
        put32(b, kCrc, 512u << 16 | fold(&b[kFrame], 780));
    }
    // A check node has the same index as its section's table entry: bytes covered in the high
    // half, checksum in the low half.
    put32(b, kCrc + 4 * 35, 512u << 16 | fold(&b[kFd], kFdBytes));
    if (s.node) put32(b, kCrc + 4 * 40, 512u << 16 | fold(&b[kAttn], kAttnBytes));
    return b;
}

bool report_of(const Section& s, std::string* lines) {
    sim::Dram dram(1 << 20);
    uint64_t next = 0x1000;
    sim::ZizazozFrameSets sets;
    sim::ZizazozFrameSets::File f;
    f.blob[2] = host_meta(s);
    // The lambda is a bump allocator in steps of 64: 100 bytes asked at 0x1000 move next to
    // 0x1080.
    EXPECT_NE(sets.lay(
                  dram, [&](uint64_t n) { return std::exchange(next, next + ((n + 63) & ~uint64_t{63})); }, f),
              0u);
    return sets.report(dram, [&](const std::string& l) { *lines += l + "\n"; });
}

TEST(FrameSetReport, TheAttentionSectionAsTheFilterLeavesItAndEachWrongField) {
    struct Case {
        const char* what;
        Section s;
        bool fine;
    };
    Section no_entry;
    // With no entry the mark must be 0 too; flag 1 accounts for the section not being engaged.
    no_entry.header = 0x10014, no_entry.entries = 0, no_entry.flags = 1, no_entry.mark = 0;
    Section strict_pose;  // mode bit 1: the sixth flag (0x20) also disengages
    strict_pose.header = 0x10014, strict_pose.flags = 0x20, strict_pose.mode = 2;
    const Case cases[] = {
        {"as laid", {}, true},
        {"no entry, no mark", no_entry, true},
        {"strict limits, sixth flag", strict_pose, true},
        {"not present", {0x20014}, false},
        {"another header word", {0x30015}, false},
        {"engaged with a flag", {0x30014, 1, 0x2}, false},
        {"engaged with a depth flag", {0x30014, 1, 0x100}, false},
        {"not engaged without a flag", {0x10014}, false},
        {"an entry without the mark", {0x30014, 1, 0, 0, 0}, false},
        {"a mark without an entry", {0x10014, 0, 1, 0, 10}, false},
        {"two entries", {0x10014, 2, 1}, false},
        {"no check node", {0x30014, 1, 0, 0, 10, false}, false},
    };
    for (const Case& c : cases) {
        std::string lines;
        EXPECT_EQ(report_of(c.s, &lines), c.fine) << c.what << "\n" << lines;
        // The section must be named in the report whether the case passes or fails.
        EXPECT_EQ(lines.find("section 40") != std::string::npos, true) << c.what;
    }
}

// The fields past the summary: cleared bytes the filter must leave alone
// without a face, the UX code that section 0 silences, and the version
// texts ending inside their fields.
TEST(FrameSetReport, TheAttentionSectionsOtherFieldsAsTheFilterMustLeaveThem) {
    struct Case {
        const char* what;
        Section s;
        bool fine;
    };
    // Gives a consistent section with or without an entry, so that only the face count and the
    // pokes decide the verdict.
    auto with = [](uint32_t entries, uint32_t faces, std::vector<std::pair<uint32_t, uint8_t>> poke) {
        Section s;
        s.header = entries ? 0x30014 : 0x10014, s.entries = entries, s.flags = entries ? 0 : 1,
        s.mark = entries ? 10 : 0;
        s.faces = faces, s.poke = std::move(poke);
        return s;
    };
    // The byte at 1068 and the mute word both hold 64, and that pairing must be refused.
    Section muted = with(1, 1, {{1068, 64}});
    muted.frame = true, muted.mute = 1u << 6;
    // Byte 3 sets header bit 31. Score and AD bytes without an entry fail in the rows below, but
    // replay value 2 lets them stand.
    Section replayed = with(0, 0, {{16, 1}, {764, 1}, {3, 0x80}});
    replayed.frame = true, replayed.replay = 2;
    // Poke offsets count from the section's start, so {3, 0x01} is header bit 24. The last row
    // fills 1244 to 1251 and leaves no terminating zero.
    const Case cases[] = {
        {"a face's fields with its face", with(1, 1, {{16, 1}, {600, 1}, {980, 1}, {764, 1}, {724, 'v'}}), true},
        {"the AD bytes with an entry of no face", with(1, 0, {{764, 1}}), true},
        {"a score without an entry", with(0, 1, {{16, 1}}), false},
        {"an occlusion-map value of a face the face section lacks", with(1, 1, {{596, 1}, {300, 1}}), false},
        {"occluded regions without an entry", with(0, 1, {{980, 1}}), false},
        {"the AD bytes without an entry", with(0, 1, {{811, 1}}), false},
        {"a header bit above 18", with(1, 1, {{3, 0x01}}), false},
        {"a UX code section 0 silences", muted, false},
        {"a replayed section's earlier bytes", replayed, true},
        {"a version text filling its field",
         with(1, 1,
              {{1244, 'a'}, {1245, 'a'}, {1246, 'a'}, {1247, 'a'}, {1248, 'a'}, {1249, 'a'}, {1250, 'a'}, {1251, 'a'}}),
         false},
    };
    for (const Case& c : cases) {
        std::string lines;
        EXPECT_EQ(report_of(c.s, &lines), c.fine) << c.what << "\n" << lines;
    }
}

}  // namespace
