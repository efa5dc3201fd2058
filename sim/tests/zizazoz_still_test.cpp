// The driver's check of the stills a bracket or a flash makes of its
// capture frames on Kaltro's channel 4: stills laid here from the layouts
// pass in order; each mark off, a still before the capture, one past its
// end and one nobody asked for fail.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/zizazoz_frames.h"
#include "sim/host/zizazoz_still.h"

namespace {

using sim::ZizazozFrameCheck;
using sim::ZizazozStillCheck;
using Capture = ZizazozStillCheck::Capture;
constexpr uint32_t kChannel = 4, kPin = 44, kAfter = 10;
constexpr uint32_t kInputAt = 276, kExposureAt = kInputAt + 780, kWbAt = kExposureAt + 5328, kMetaBytes = kWbAt + 888;

struct Still {
    std::vector<ZizazozStillCheck::Buffer> group;
    uint8_t metadata[12] = {};

    // A capture still of `frame`: bracketed (index, first, last) when
    // `index` >= 0, lit (flash byte 1) with `mark` at 5216.
    Still(uint32_t frame, int index, bool last, bool lit = false, uint64_t mark = 0xEEEEEEEEEEEEEEEEull) {
        std::vector<uint8_t> meta(kMetaBytes, 0xEE);
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&meta[at], &v, 4); };
        const uint16_t format = 0x0D0A;
        std::memcpy(&meta[0], &format, 2);
        put32(12, frame);
        put32(16, 64);
        for (uint32_t s = 0; s < 64; ++s) put32(20 + 4 * s, 0);
        put32(20, kInputAt);
        put32(20 + 4 * 2, kExposureAt);
        put32(20 + 4 * 4, kWbAt);
        meta[kInputAt + 43] = 1;
        put32(kInputAt + 748, 0);
        meta[kInputAt + 42] = lit ? 1 : 0;
        put32(kInputAt + 504, 1u << 24 | (frame + 1));
        std::memcpy(&meta[kExposureAt + 5216], &mark, 8);
        const uint8_t bracket[4] = {static_cast<uint8_t>(index >= 0), static_cast<uint8_t>(index >= 0 ? index : 0),
                                    static_cast<uint8_t>(index == 0), static_cast<uint8_t>(index >= 0 && last)};
        std::memcpy(&meta[kExposureAt + 12], bracket, 4);
        put32(kWbAt + 72, index >= 0 ? 1 : 0);
        // The raw frame: its number in the first 14-bit pixel's top 10 bits.
        std::vector<uint8_t> raw(ZizazozFrameCheck::kRawBytes, 0);
        const uint32_t value = frame << (ZizazozFrameCheck::kDmaBits - ZizazozFrameCheck::kBits);
        raw[0] = static_cast<uint8_t>(value >> 6);
        raw[4] = static_cast<uint8_t>(value & 0x3F);
        group = {{kChannel * 34 + 7, 2, {std::vector<uint8_t>(640 * 480, 0x10), std::vector<uint8_t>(640 * 240, 0x80)}},
                 {kChannel * 34 + 8, 1, {meta}},
                 {kChannel * 34 + 3, 1, {raw}}};
        const uint16_t w = 640, h = 480;
        std::memcpy(metadata, &frame, 4);
        std::memcpy(metadata + 4, &w, 2);
        std::memcpy(metadata + 6, &h, 2);
    }
    std::vector<uint8_t>& meta() { return group[1].planes[0]; }
};

bool deliver(ZizazozStillCheck& c, ZizazozFrameCheck& frames, const Still& s) {
    std::vector<std::string> lines;
    uint32_t frame = 0;
    const bool ok = c.delivery(kChannel, kPin, s.group, s.metadata, 12, frames, &frame, &lines);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(!lines.empty() && lines[0].find("WRONG") == std::string::npos, ok) << (lines.empty() ? "" : lines[0]);
    return ok;
}

TEST(StillCaptureCheck, ABracketsFramesComeInOrderAndEachMarkOffFails) {
    {
        ZizazozStillCheck c;
        ZizazozFrameCheck frames(30 * 256);
        EXPECT_FALSE(deliver(c, frames, Still(kAfter + 1, 0, false)));  // nobody asked
        c.captured(Capture::kBracket, kAfter, 3);
        EXPECT_EQ(c.owed(), 3u);
        EXPECT_FALSE(deliver(c, frames, Still(kAfter, 0, false)));  // a frame from before the bracket
        EXPECT_TRUE(deliver(c, frames, Still(kAfter + 1, 0, false)));
        EXPECT_TRUE(deliver(c, frames, Still(kAfter + 2, 1, false)));
        EXPECT_TRUE(deliver(c, frames, Still(kAfter + 3, 2, true)));
        EXPECT_EQ(c.owed(), 0u);
        EXPECT_FALSE(deliver(c, frames, Still(kAfter + 4, 0, false)));  // past the bracket's three
    }
    // The bracket's second still, each way off.
    const std::vector<std::function<void(Still&)>> faults = {
        [](Still& s) { s.meta()[kExposureAt + 13] = 2; },               // the third's index
        [](Still& s) { s.meta()[kExposureAt + 14] = 1; },               // marked first
        [](Still& s) { s.meta()[kExposureAt + 15] = 1; },               // marked last
        [](Still& s) { s.meta()[kExposureAt + 12] = 0; },               // not bracketed
        [](Still& s) { s.meta()[kWbAt + 72] = 0; },                     // no bracketing-frame mark
        [](Still& s) { std::memset(&s.meta()[20 + 4 * 2], 0xFF, 4); },  // exposure section past the end
        [](Still& s) { std::memset(&s.meta()[20 + 4 * 4], 0, 4); },     // no white-balance section
        [](Still& s) { s = Still(kAfter + 3, 1, false); },              // a frame skipped
        [](Still& s) { s.meta()[kInputAt + 507] = 2; },                 // a group of two cameras
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        ZizazozStillCheck c;
        ZizazozFrameCheck frames(30 * 256);
        c.captured(Capture::kBracket, kAfter, 3);
        ASSERT_TRUE(deliver(c, frames, Still(kAfter + 1, 0, false)));
        Still s(kAfter + 2, 1, false);
        faults[i](s);
        EXPECT_FALSE(deliver(c, frames, s)) << "fault " << i;
    }
}

TEST(StillCaptureCheck, AFlashsLitFramesCarryTheMarkAndItsBracketEndsIt) {
    {
        ZizazozStillCheck c;
        ZizazozFrameCheck frames(30 * 256);
        c.captured(Capture::kFlash, kAfter);
        EXPECT_EQ(c.owed(), 1u);
        EXPECT_TRUE(deliver(c, frames, Still(kAfter + 1, -1, false, true, 1)));              // lit, its mark
        EXPECT_TRUE(deliver(c, frames, Still(kAfter + 2, 0, false, true, 0x100000002ull)));  // its host metadata made
        EXPECT_TRUE(deliver(c, frames, Still(kAfter + 3, 1, false)));                        // the bracket, unlit
        EXPECT_EQ(c.owed(), 1u);
        EXPECT_TRUE(deliver(c, frames, Still(kAfter + 5, 2, true)));
        EXPECT_EQ(c.owed(), 0u);
        EXPECT_FALSE(deliver(c, frames, Still(kAfter + 6, -1, false, true, 1)));  // after the flash's end
    }
    const std::vector<Still> wrong = {
        Still(kAfter + 1, -1, false, true),     // lit without the mark
        Still(kAfter + 1, 0, false, true, 5),   // lit, a mark off its values
        Still(kAfter + 1, 0, false, false, 5),  // unlit, a mark off its values
        Still(kAfter + 1, -1, false),           // neither lit nor bracketed
        Still(kAfter + 1, 1, false, false),     // the bracket not from its first
    };
    for (size_t i = 0; i < wrong.size(); ++i) {
        ZizazozStillCheck c;
        ZizazozFrameCheck frames(30 * 256);
        c.captured(Capture::kFlash, kAfter);
        EXPECT_FALSE(deliver(c, frames, wrong[i])) << "still " << i;
    }
}

}  // namespace
