// The pair's sync words as the driver reads them: frames of one group
// frame pair, and each word out of its form is refused.
#include "sim/host/zizazoz_sync_pair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sim {
namespace {

using C = ZizazozSyncPairCheck;

// A finger-occlusion report: the score in 0..255, in 16.16, the result.
struct Fod {
    uint32_t value = 0, fixed = 0;
    uint8_t result = 0;
};

std::vector<uint8_t> frame_record(uint32_t frame, uint32_t word, Fod fod = {}) {
    std::vector<uint8_t> b(C::kMetaHeaderBytes + C::kFodResultAt + 1, 0);
    const uint32_t first = C::kMetaHeaderBytes;
    std::memcpy(&b[12], &frame, 4);
    std::memcpy(&b[20], &first, 4);
    std::memcpy(&b[first + C::kSyncWordAt], &word, 4);
    std::memcpy(&b[first + C::kFodValueAt], &fod.value, 4);
    std::memcpy(&b[first + C::kFodScoreAt], &fod.fixed, 4);
    b[first + C::kFodResultAt] = fod.result;
    return b;
}

bool feed(C& c, int channel, uint32_t frame, uint32_t word, std::string* line) {
    const std::vector<uint8_t> b = frame_record(frame, word);
    return c.metadata(channel, b.data(), b.size(), line);
}

constexpr uint32_t kSynced = 1u << 31;
uint32_t sync_word(uint32_t counter, uint32_t count) { return kSynced | count << 24 | counter; }

TEST(ZizazozSyncPair, FramesOfOneGroupFramePair) {
    C c;
    std::string line;
    EXPECT_TRUE(feed(c, 0, 0, sync_word(1, 1), &line));
    EXPECT_TRUE(feed(c, 1, 0, sync_word(2, 2), &line));
    EXPECT_TRUE(feed(c, 0, 1, sync_word(2, 2), &line));
    EXPECT_NE(line.find("pair: ch 0 frame 1 with ch 1 frame 0"), std::string::npos) << line;
    EXPECT_TRUE(feed(c, 0, 2, sync_word(3, 1), &line));
    EXPECT_EQ(c.pairs(), 1u);
    // Alone: no count, no flag, no pair; joining the group starts the
    // counters again.
    C alone;
    EXPECT_TRUE(feed(alone, 1, 0, 7, &line));
    EXPECT_NE(line.find("0 camera(s), alone"), std::string::npos) << line;
    EXPECT_TRUE(feed(alone, 0, 0, 7, &line));
    EXPECT_TRUE(feed(alone, 0, 1, sync_word(1, 2), &line));
    EXPECT_TRUE(feed(alone, 1, 1, sync_word(1, 2), &line));
    EXPECT_TRUE(feed(alone, 1, 2, 9, &line));
    EXPECT_EQ(alone.pairs(), 1u);
}

TEST(ZizazozSyncPair, WordsOutOfTheirFormAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint32_t>> before;  // channel, word
        int channel;
        uint32_t word;
    };
    const Case cases[] = {
        {"three cameras", {}, 0, sync_word(1, 3)},
        {"synchronised, none counted", {}, 0, sync_word(1, 0)},
        {"alone, one counted", {}, 0, 1u << 24 | 1},
        {"a bit that is no field", {}, 0, sync_word(1, 1) | 1u << 29},
        {"the counter back", {{0, sync_word(5, 1)}}, 0, sync_word(4, 1)},
        {"the counter again", {{1, sync_word(5, 2)}}, 1, sync_word(5, 2)},
        {"a second frame in a group frame counted 1", {{0, sync_word(6, 1)}}, 1, sync_word(6, 1)},
        {"the pair's counts differ", {{0, sync_word(6, 2)}}, 1, sync_word(6, 1)},
    };
    for (const Case& k : cases) {
        C c;
        std::string line;
        uint32_t frame = 0;
        for (const auto& [ch, w] : k.before) ASSERT_TRUE(feed(c, ch, frame++, w, &line)) << k.what << ": " << line;
        EXPECT_FALSE(feed(c, k.channel, frame, k.word, &line)) << k.what << ": " << line;
    }
    // Too short, section 0 outside, a pool that is no pair's.
    C c;
    std::string line;
    std::vector<uint8_t> b = frame_record(0, sync_word(1, 1));
    EXPECT_FALSE(c.metadata(0, b.data(), C::kMetaHeaderBytes - 1, &line));
    EXPECT_FALSE(c.metadata(0, b.data(), b.size() - 1, &line));
    EXPECT_FALSE(c.metadata(2, b.data(), b.size(), &line));
    EXPECT_EQ(C::channel_of(0), 0);
    EXPECT_EQ(C::channel_of(34), 1);
    EXPECT_EQ(C::channel_of(1), -1);
}

// The finger-occlusion report rides only on a frame both cameras issued,
// its two scores one value.
TEST(ZizazozSyncPair, FingerOcclusionReports) {
    struct Case {
        const char* what;
        uint32_t count;
        Fod fod;
        bool ok;
    };
    const Case cases[] = {
        {"none due", 1, {}, true},
        {"clear", 2, {0, 0, 1}, true},
        {"covered: 0.8235 is 209", 2, {209, 53970, 1}, true},
        {"full", 2, {255, 65536, 1}, true},
        {"on a frame of one camera", 1, {209, 53970, 1}, false},
        {"without its result", 2, {209, 53970, 0}, false},
        {"a result byte past 1", 2, {0, 0, 2}, false},
        {"past 1", 2, {255, 65537, 1}, false},
        {"the two forms apart", 2, {100, 53970, 1}, false},
    };
    for (const Case& k : cases) {
        C c;
        std::string line;
        const std::vector<uint8_t> b = frame_record(0, sync_word(1, k.count), k.fod);
        EXPECT_EQ(c.metadata(0, b.data(), b.size(), &line), k.ok) << k.what << ": " << line;
        EXPECT_EQ(c.reports(), k.fod.value || k.fod.fixed || k.fod.result ? 1u : 0u) << k.what;
    }
    C c;
    std::string line;
    const std::vector<uint8_t> b = frame_record(0, sync_word(1, 2), {209, 53970, 1});
    ASSERT_TRUE(c.metadata(0, b.data(), b.size(), &line));
    EXPECT_NE(line.find("fod: score 209, 0.8235, result 1"), std::string::npos) << line;
}

// A frame's record with the summaries' section (34) and, for a follower,
// its own section 51: the section after section 0, section 51 last.
struct Summary {
    bool section = true;    // section 34 present
    int slot_channel = -1;  // slot 0's channel, -1 an empty slot
    uint8_t copy = 0;       // slot 0's copy of section 51 (every byte)
    uint8_t own = 0;        // the frame's own section 51, 0 absent
    uint8_t stray = 0;      // a byte left in slot 1
};

std::vector<uint8_t> summary_record(uint32_t frame, uint32_t word, const Summary& m) {
    constexpr uint32_t kFirst = C::kMetaHeaderBytes, kSlaves = kFirst + 780, kOwn = kSlaves + 1360;
    std::vector<uint8_t> b(kOwn + 104, 0);
    std::memcpy(&b[12], &frame, 4);
    std::memcpy(&b[20], &kFirst, 4);
    std::memcpy(&b[kFirst + C::kSyncWordAt], &word, 4);
    if (m.section) std::memcpy(&b[20 + 4 * C::kSlavesSection], &kSlaves, 4);
    if (m.own) {
        std::memcpy(&b[20 + 4 * 51], &kOwn, 4);
        std::memset(&b[kOwn], m.own, 104);
    }
    if (m.slot_channel >= 0) {
        uint8_t* t = &b[kSlaves];
        t[C::kSlotValidAt] = 1;
        t[C::kSlotChannelAt] = static_cast<uint8_t>(m.slot_channel);
        t[C::kSlotMstfAt] = 1;
        std::memset(t + 184, m.copy, 104);
    }
    b[kSlaves + C::kSlotBytes + 7] = m.stray;
    return b;
}

// The frame master's frame of a group frame both cameras issued names the
// follower in its first slot with the follower's own sections copied, in
// either order of the two frames; anything else is wrong: no summary, a
// summary of itself or on a frame of one camera, in the follower's frame,
// a copy apart from the follower's section or a cleared byte left where
// the follower has no such section, a stray byte in an empty slot.
TEST(ZizazozSyncPair, TheMastersFrameCarriesTheFollowersSummary) {
    struct Case {
        const char* what;
        Summary master, follower;
        bool follower_first, ok;
    };
    const Case cases[] = {
        {"the follower's frame first", {true, 1, 0x5A}, {false, -1, 0, 0x5A}, true, true},
        {"the master's frame first", {true, 1, 0x5A}, {false, -1, 0, 0x5A}, false, true},
        {"no copy where the follower has no section", {true, 1, 0}, {}, true, true},
        {"no summary", {true, -1}, {false, -1, 0, 0x5A}, true, false},
        {"a summary of itself", {true, 0, 0x5A}, {false, -1, 0, 0x5A}, true, false},
        {"the copy apart", {true, 1, 0x5B}, {false, -1, 0, 0x5A}, true, false},
        {"a cleared byte left", {true, 1, 0x5A}, {}, true, false},
        {"a summary in the follower's frame", {true, 1, 0x5A}, {true, 0, 0x5A, 0x5A}, true, false},
        {"a stray byte in an empty slot", {true, 1, 0x5A, 0, 7}, {false, -1, 0, 0x5A}, true, false},
    };
    for (const Case& k : cases) {
        C c;
        std::string line;
        // The master issues alone first: the group counts its frame 1.
        const std::vector<uint8_t> alone = summary_record(0, sync_word(1, 1), {});
        ASSERT_TRUE(c.metadata(0, alone.data(), alone.size(), &line)) << k.what << ": " << line;
        const std::vector<uint8_t> m = summary_record(1, sync_word(2, 2), k.master),
                                   f = summary_record(0, sync_word(2, 2), k.follower);
        bool ok = true;
        if (k.follower_first) ok = c.metadata(1, f.data(), f.size(), &line) && ok;
        ok = c.metadata(0, m.data(), m.size(), &line) && ok;
        if (!k.follower_first) ok = c.metadata(1, f.data(), f.size(), &line) && ok;
        EXPECT_EQ(ok, k.ok) << k.what << ": " << line;
        // A stray byte is the slot's fault, not the summary's.
        EXPECT_EQ(c.summaries(), k.ok || k.master.stray ? 1u : 0u) << k.what;
    }
    // A summary on a frame one camera issued.
    C c;
    std::string line;
    const std::vector<uint8_t> b = summary_record(0, sync_word(1, 1), {true, 1, 0});
    EXPECT_FALSE(c.metadata(0, b.data(), b.size(), &line)) << line;
}

}  // namespace
}  // namespace sim
