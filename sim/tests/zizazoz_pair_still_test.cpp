// The driver's check of a still across the rear pair: two stills laid here
// from the layouts, one a channel with one tag, pass; each field off, a
// still nobody asked for and two stills whose tags differ fail.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/zizazoz_pair_still.h"

namespace {

using sim::ZizazozPairStillCheck;
using Buffer = ZizazozPairStillCheck::Buffer;
constexpr uint32_t kFrame = 12, kTag = 40, kSection0 = 276;

struct Still {
    std::vector<Buffer> group;
    uint8_t metadata[12] = {};
    uint32_t bytes = 12, pin;

    Still(uint32_t ch, uint32_t tag = kTag) : pin(ch * 10 + 4) {
        std::vector<uint8_t> meta(kSection0 + 780, 0);
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&meta[at], &v, 4); };
        put32(12, kFrame + ch);
        put32(20, kSection0);
        meta[kSection0 + 43] = 1;
        put32(kSection0 + 504, 1u << 31 | 2u << 24 | tag);
        group = {{ch * 34 + 7, 2, {std::vector<uint8_t>(64 * 48, 0x10), std::vector<uint8_t>(64 * 24, 0x80)}},
                 {ch * 34 + 8, 1, {meta}}};
        const uint32_t frame = kFrame + ch, in_sync = 2;
        const uint16_t w = 64, h = 48;
        std::memcpy(metadata, &frame, 4);
        std::memcpy(metadata + 4, &w, 2);
        std::memcpy(metadata + 6, &h, 2);
        std::memcpy(metadata + 8, &in_sync, 4);
    }
    std::vector<uint8_t>& meta() { return group[1].planes[0]; }
};

bool deliver(ZizazozPairStillCheck& c, const Still& s) {
    std::vector<std::string> lines;
    const bool ok = c.delivery(s.pin, s.group, s.metadata, s.bytes, &lines);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(!lines.empty() && lines[0].find("WRONG") == std::string::npos, ok) << (lines.empty() ? "" : lines[0]);
    return ok;
}

TEST(PairStillCheck, BothChannelsStillsOfOneTagMakeThePairAndEachFieldOffFails) {
    {
        ZizazozPairStillCheck c;
        EXPECT_FALSE(deliver(c, Still(0)));  // nobody asked
        c.asked();
        EXPECT_EQ(c.owed(), 2u);
        EXPECT_TRUE(deliver(c, Still(1)));
        EXPECT_FALSE(deliver(c, Still(1)));  // a second still of one channel
        Still with_raw(0);
        with_raw.group.push_back({3, 1, {std::vector<uint8_t>(16, 1)}});
        EXPECT_TRUE(deliver(c, with_raw));
        EXPECT_EQ(c.owed(), 0u);
        EXPECT_EQ(c.pairs(), 1u);
    }
    {
        // The second still of a request with another tag than the first.
        ZizazozPairStillCheck c;
        c.asked();
        EXPECT_TRUE(deliver(c, Still(0)));
        EXPECT_FALSE(deliver(c, Still(1, kTag + 1)));
        EXPECT_EQ(c.pairs(), 0u);
    }
    const std::vector<std::function<void(Still&)>> faults = {
        [](Still& s) { s.pin = 0; },                          // the preview pin
        [](Still& s) { s.pin = 14; },                         // the other channel's still pin
        [](Still& s) { std::swap(s.group[0], s.group[1]); },  // the picture not first
        [](Still& s) { s.group[1].pool = 0; },                // the preview's host metadata
        [](Still& s) {
            s.group.push_back({5, 1, {std::vector<uint8_t>(4)}});
        },                                                                      // a third buffer, not raw
        [](Still& s) { s.group[0].blocks = 1, s.group[0].planes.pop_back(); },  // one plane
        [](Still& s) {
            std::fill(s.group[0].planes[1].begin(), s.group[0].planes[1].end(), 0xEE);
        },                                                       // chroma unwritten
        [](Still& s) { s.bytes = 8; },                           // metadata cut short
        [](Still& s) { s.metadata[8] = 1; },                     // fewer cameras in sync than the sync word's
        [](Still& s) { s.metadata[8] = 16; },                    // past the sync word's 4 bits
        [](Still& s) { s.metadata[4] = s.metadata[5] = 0; },     // no width
        [](Still& s) { s.metadata[4] = 65; },                    // wider than its luma plane
        [](Still& s) { s.group[0].planes[1].resize(64 * 23); },  // chroma short of half the luma
        [](Still& s) { s.meta()[12] = 99; },                     // host metadata of another frame
        [](Still& s) { s.meta()[kSection0 + 43] = 0; },          // not marked a still
        [](Still& s) { s.meta()[kSection0 + 748] = 1; },         // the sifr image
        [](Still& s) { s.meta()[kSection0 + 507] = 0; },         // not synchronised
        [](Still& s) { s.meta()[kSection0 + 507] = 0x81; },      // a group of 1 camera
        [](Still& s) { s.meta().resize(600); },                  // too short for its input section
        [](Still& s) { std::memset(&s.meta()[20], 0xFF, 4); },   // section 0 past the buffer
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        ZizazozPairStillCheck c;
        c.asked();
        Still s(0);
        faults[i](s);
        EXPECT_FALSE(deliver(c, s)) << "fault " << i;
        EXPECT_EQ(c.owed(), 2u) << "fault " << i;  // a wrong still answers nothing
    }
}

TEST(PairStillCheck, BothReadoutsOweTwoStillsAChannelOfOneFrameTheMainImagesFirst) {
    const auto typed = [](uint32_t ch, uint32_t type, uint32_t frame = 0) {
        Still s(ch);
        std::memcpy(&s.meta()[kSection0 + 748], &type, 4);
        if (frame) {
            std::memcpy(s.metadata, &frame, 4);
            std::memcpy(&s.meta()[12], &frame, 4);
        }
        return s;
    };
    // The request's first frame asks for both readouts (type 2, byte 31).
    EXPECT_EQ(ZizazozPairStillCheck::stills_asked({0x80000000, 0x10000, 2, 0, 0, 0x2000000}), 2u);
    EXPECT_EQ(ZizazozPairStillCheck::stills_asked({0x80000000, 0x10000, 2, 0, 0, 0}), 1u);
    EXPECT_EQ(ZizazozPairStillCheck::stills_asked({0x80000000}), 1u);
    {
        ZizazozPairStillCheck c;
        c.asked(2);
        EXPECT_EQ(c.owed(), 4u);
        EXPECT_TRUE(deliver(c, typed(0, 0)));
        EXPECT_TRUE(deliver(c, typed(1, 0)));
        EXPECT_TRUE(deliver(c, typed(0, 1)));  // the short readout
        EXPECT_EQ(c.pairs(), 0u);
        EXPECT_TRUE(deliver(c, typed(1, 0)));  // no short readout: the main image again
        EXPECT_EQ(c.owed(), 0u);
        EXPECT_EQ(c.pairs(), 1u);
        EXPECT_FALSE(deliver(c, typed(0, 0)));  // a third
    }
    {
        ZizazozPairStillCheck c;
        c.asked(2);
        EXPECT_FALSE(deliver(c, typed(0, 1)));  // the short readout first
        EXPECT_TRUE(deliver(c, typed(0, 0)));
        EXPECT_FALSE(deliver(c, typed(0, 1, kFrame + 5)));  // another frame's
        EXPECT_EQ(c.owed(), 3u);
    }
}

TEST(PairStillCheck, AFlashsStillsNameOneCameraWithTheCapturesMarks) {
    // A flash's still: one camera in the group count, lit with the mark, or
    // one of its bracket.
    const auto flash_still = [](int index, bool lit, uint64_t mark, uint32_t frame = kFrame) {
        Still s(0);
        std::memcpy(s.metadata, &frame, 4);
        std::vector<uint8_t>& m = s.meta();
        std::memcpy(&m[12], &frame, 4);
        const uint32_t exposure = static_cast<uint32_t>(m.size()), wb = exposure + 5328;
        m.resize(wb + 888, 0xEE);
        std::memcpy(&m[20 + 8], &exposure, 4);
        std::memcpy(&m[20 + 16], &wb, 4);
        const uint32_t sync = 1u << 31 | 1u << 24 | kTag, in_sync = 1;
        std::memcpy(&m[kSection0 + 504], &sync, 4);
        std::memcpy(s.metadata + 8, &in_sync, 4);
        m[kSection0 + 42] = lit ? 1 : 0;
        std::memcpy(&m[exposure + 5216], &mark, 8);
        const uint8_t bracket[4] = {static_cast<uint8_t>(index >= 0), static_cast<uint8_t>(index > 0 ? index : 0),
                                    static_cast<uint8_t>(index == 0), 0};
        std::memcpy(&m[exposure + 12], bracket, 4);
        const uint32_t marked = index >= 0 ? 1 : 0;
        std::memcpy(&m[wb + 72], &marked, 4);
        return s;
    };
    constexpr uint64_t kMark = 1, kNone = 0xEEEEEEEEEEEEEEEEull;
    {
        ZizazozPairStillCheck c;
        EXPECT_FALSE(deliver(c, flash_still(-1, true, kMark)));  // no flash asked: one camera is no group
        c.flashed(0);
        EXPECT_EQ(c.owed(), 1u);
        EXPECT_TRUE(deliver(c, flash_still(-1, true, kMark)));
        EXPECT_EQ(c.owed(), 0u);  // one still at least: a capture frame left unpaired is dropped
        EXPECT_TRUE(deliver(c, flash_still(0, true, kMark, kFrame + 2)));
        EXPECT_FALSE(deliver(c, flash_still(1, false, kNone, kFrame + 2)));  // the same frame again
        // Bracket frame 1 found no pair and was dropped: 2 comes next, and
        // the bracket never goes back.
        EXPECT_TRUE(deliver(c, flash_still(2, false, kNone, kFrame + 4)));
        EXPECT_FALSE(deliver(c, flash_still(1, false, kNone, kFrame + 5)));
        EXPECT_FALSE(deliver(c, Still(1)));  // the secondary sends none
    }
    {
        ZizazozPairStillCheck c;
        c.flashed(0);
        EXPECT_TRUE(deliver(c, flash_still(1, false, kNone)));  // the bracket's first frame dropped unpaired
    }
    for (const Still& s : {flash_still(-1, true, kNone), flash_still(-1, false, kNone)}) {
        ZizazozPairStillCheck c;
        c.flashed(0);
        EXPECT_FALSE(deliver(c, s));  // lit unmarked, neither lit nor bracketed
    }
}

}  // namespace
