// The timing microcontroller behind its register block: version, run
// control and the load check, the mailbox FIFOs and their status, and the
// OutCmdQ items it posts when asked, as the firmware reaches them through
// the display register space.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "sim/devices/glazon_display_regs.h"

namespace {

using sim::GlazonDisplayRegisters;
using Mcu = sim::GlazonTimingMcu;

constexpr uint64_t kBase = 0x230000000ull, kBlock = 0x18000, kMirror = 0x800000;

class TimingMcu : public ::testing::Test {
protected:
    TimingMcu() : regs_(clock_, dram_, kBase, nullptr, nullptr) {
        regs_.timing_mcu().set_line([this](bool level) { line_ = level; });
    }
    void reg(uint64_t offset, uint32_t value) { regs_.write(offset, 4, value); }
    uint32_t reg(uint64_t offset) { return uint32_t(regs_.read(offset, 4)); }
    // As the firmware's HAL does it: reset, both memories through the
    // mirror, run.
    void start(bool load_imem = true, bool load_dmem = true) {
        reg(kMirror + kBlock + 0x08, 3);
        if (load_imem) reg(kMirror + 0x0, 0x20001000);
        if (load_dmem) reg(kMirror + 0xC000, 0);
        reg(kMirror + kBlock + 0x08, 1);
    }
    std::string text_of(uint32_t header) {
        std::string t;
        const uint32_t offset = header >> 8 & 0x7F, words = header >> 15 & 0x7F;
        for (uint32_t w = 0; w < words; ++w) {
            const uint32_t v = reg(0xE6F8 + 4 * (offset + w));
            for (int b = 0; b < 4; ++b)
                if (char c = char(v >> (8 * b) & 0xFF)) t += c;
        }
        return t;
    }
    sim::Clock clock_{24000000};
    sim::Dram dram_{1 << 20};
    GlazonDisplayRegisters regs_;
    bool line_ = false;
};

TEST_F(TimingMcu, RunsOnlyOnceBothMemoriesWereLoaded) {
    struct Case {
        const char* what;
        bool imem, dmem, never;
        uint32_t control;
    };
    const Case cases[] = {
        {"loaded", true, true, false, 1},
        {"no program", false, true, false, 3},
        {"no data", true, false, false, 3},
        {"never starts", true, true, true, 3},
    };
    EXPECT_EQ(reg(kBlock), 0x400u);
    EXPECT_EQ(reg(kBlock + 0x08), 2u);  // disabled after reset
    for (const Case& c : cases) {
        regs_.timing_mcu().set_never_starts(c.never);
        reg(kBlock + 0x08, 2);  // disabled: the memories must be loaded again
        start(c.imem, c.dmem);
        EXPECT_EQ(reg(kBlock + 0x08), c.control) << c.what;
    }
    // The loaded words are where the firmware reads them, not in the mirror.
    EXPECT_EQ(reg(0x0), 0x20001000u);
    EXPECT_EQ(regs_.words().count(kMirror), 0u);
}

TEST_F(TimingMcu, TheFifosKeepFourWordsAndReportOverAndUnderflow) {
    // Stopped, the microcontroller leaves its inbox alone.
    for (uint32_t w = 0; w < 5; ++w) reg(kMirror + kBlock + 0x54, w);
    const uint32_t full = reg(kBlock + 0x50);
    EXPECT_EQ(full & (1u << 16 | 1u << 18 | 1u), 1u << 16 | 1u << 18 | 1u);  // full, overflow, data
    EXPECT_EQ(full >> 12 & 7, 4u);
    EXPECT_EQ(full >> 8 & 7, 0u);
    for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(reg(kBlock + 0x58), w);  // the fifth was lost
    EXPECT_EQ(reg(kBlock + 0x58), 0u);
    const uint32_t empty = reg(kBlock + 0x50);
    EXPECT_EQ(empty & (1u << 17 | 1u << 19), 1u << 17 | 1u << 19);  // empty, underflow
    EXPECT_EQ(empty >> 8 & 7, 4u);
    reg(kMirror + kBlock + 0x50, 0x20000);  // a control write clears both
    EXPECT_EQ(reg(kBlock + 0x50) & (1u << 18 | 1u << 19), 0u);
    EXPECT_EQ(regs_.timing_mcu().overflows(), 1u);
    EXPECT_EQ(regs_.timing_mcu().underflows(), 1u);
    // The interrupt status is a level: inbox empty (bit 0) enabled raises the line.
    EXPECT_EQ(reg(kBlock + 0x4C), 1u);
    EXPECT_FALSE(line_);
    reg(kMirror + kBlock + 0x48, 0x9);
    EXPECT_TRUE(line_);
    reg(kMirror + kBlock + 0x54, 7);
    EXPECT_FALSE(line_);
}

TEST_F(TimingMcu, PostedItemsAreSignalledAndGivenBack) {
    Mcu& mcu = regs_.timing_mcu();
    EXPECT_FALSE(mcu.post_log("stopped"));  // only a running program posts
    start();
    reg(kMirror + kBlock + 0x48, 0x8);
    ASSERT_TRUE(mcu.post_log("frame 12 ok\n"));
    ASSERT_TRUE(mcu.post_fatal("stuck", true));
    ASSERT_TRUE(mcu.post_event(9, 0x0000000100000002ull, 0xAB00, 0x123456, 0xCAFE));
    EXPECT_TRUE(line_);
    EXPECT_EQ(reg(kBlock + 0x4C) & 8, 8u);
    std::vector<uint32_t> headers;
    while (reg(kBlock + 0x5C) & 1) headers.push_back(reg(0xE4F8 + 4 * (reg(kBlock + 0x64) & 0x7F)));
    EXPECT_FALSE(line_);
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0] & 0x1F, 3u);
    EXPECT_EQ(text_of(headers[0]), "frame 12 ok\n");
    EXPECT_EQ(headers[1] & 0x1F, 4u | 0x10u);  // fatal with the reset flag
    EXPECT_EQ(text_of(headers[1]), "stuck");
    EXPECT_EQ(headers[2] & 0x7, 0u);
    const uint32_t k = headers[2] >> 8 & 0x1F;
    EXPECT_EQ(reg(0xEA88 + 4 * k), 1u);
    EXPECT_EQ(reg(0xEB08 + 4 * k), 2u);
    EXPECT_EQ(reg(0xEB88 + 4 * k), 0xAB09u);
    EXPECT_EQ(reg(0xEC08 + 4 * k), 0x123456u);
    EXPECT_EQ(reg(0xEC88 + 4 * k), 0xCAFEu);
    // Given back: consumed bit set, index into the inbox.
    EXPECT_EQ(mcu.items_in_use(), 3u);
    reg(kMirror + 0xE4F8, headers[0] | 8);
    reg(kMirror + kBlock + 0x54, 0);
    EXPECT_EQ(mcu.items_in_use(), 2u);
    EXPECT_EQ(mcu.given_back(), std::vector<uint32_t>{0});
    // An index given back without the consumed bit keeps its item.
    reg(kMirror + kBlock + 0x54, 1);
    EXPECT_EQ(mcu.items_in_use(), 2u);
    // Four items wait unread at most: the outbox is the limit.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(mcu.post_log("x")) << i;
    EXPECT_FALSE(mcu.post_log("x"));
}

}  // namespace

namespace {

// A frame queued for time T is played at T on the queue's clock: the
// engine runs its command then, and the frame's ActiveQ and InfoQ entries
// follow. Frames already due play at once; a stopped program plays none.
TEST_F(TimingMcu, QueuedFramesPlayAtTheirTime) {
    constexpr uint64_t kCommand = 0x4000;
    // One direct packet: two words into 0x50004 and 0x50008.
    const uint32_t packet[3] = {1u | (0x50004u >> 2 & 0xFFFF) << 2 | 1u << 18, 0x11, 0x22};
    std::memcpy(dram_.host(kCommand, sizeof packet), packet, sizeof packet);
    reg(GlazonDisplayRegisters::kRegisterDmaOffset + 0x24, (0x50004u >> 18) << 14);  // base entry 0
    start();
    reg(0x44030, 0);
    reg(0x4402C, 1000u << 6);  // the queue's clock starts at 1000
    auto queue = [this](uint64_t time, uint32_t frame, uint32_t command) {
        reg(0x44814, uint32_t(time));
        reg(0x44818, uint32_t(time >> 32));
        reg(0x4481C, uint32_t(kCommand));
        reg(0x44824, command);
        reg(0x44828, 1u << 30 | frame);
    };
    const uint32_t kick = 1u | 1u << 4 | 3u << 8;
    queue(1000 + 2400, 5, kick);
    queue(500, 6, 0);  // already due, no command
    auto run_until = [this](uint64_t when) {
        while (clock_.next_event_time() <= when) {
            clock_.advance_to(clock_.next_event_time());
            clock_.fire_due();
        }
        clock_.advance_to(when);
    };
    const uint64_t played = clock_.now() + 2400;
    run_until(clock_.now() + 2399);
    const auto& frames = regs_.timing_mcu().frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].played);  // not yet
    EXPECT_TRUE(frames[1].played);
    EXPECT_EQ(reg(0x50004), 0u);
    run_until(clock_.now() + 1);
    EXPECT_TRUE(frames[0].played);
    EXPECT_EQ(frames[0].played_at, played);
    EXPECT_EQ(reg(0x50004), 0x11u);
    EXPECT_EQ(reg(0x50008), 0x22u);
    // Outbox: frame 6's active and info items, then frame 5's.
    std::vector<uint32_t> headers;
    while (reg(kBlock + 0x5C) & 1) headers.push_back(reg(0xE4F8 + 4 * (reg(kBlock + 0x64) & 0x7F)));
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0] & 7, 1u);
    EXPECT_EQ(headers[1] & 7, 2u);
    const uint32_t a0 = headers[0] >> 8 & 0x1F, a1 = headers[2] >> 8 & 0x1F;
    EXPECT_EQ(reg(0xEA00 + 4 * a0), 6u | 1u << 7 | 1u << 10);
    EXPECT_EQ(reg(0xE980 + 4 * a0), 500u);
    EXPECT_EQ(reg(0xEA00 + 4 * a1), 5u | 1u << 7 | 1u << 10);
    EXPECT_EQ(reg(0xE980 + 4 * a1), 3400u);
    EXPECT_EQ(reg(0xF2A0 + 4 * (headers[3] >> 8 & 0x1F)), 3400u);
    // Stopped, a due frame passes unplayed.
    reg(kBlock + 0x08, 2);
    queue(0, 7, kick);
    run_until(clock_.now() + 1);
    EXPECT_FALSE(frames.back().played);
}

}  // namespace

namespace {

// The white point's direct matrix, as the firmware hands it over at a
// frame done in normal mode: slot words, then the ready word. The running
// program puts a ready slot's words in the block's registers when it plays
// a frame and gives the slot back; the next hand-over uses the other slot.
TEST_F(TimingMcu, PlayedFramesTakeTheHandedOverWhitePointMatrix) {
    constexpr uint64_t kReady = 0xE3D0, kPre = 0xE3D8, kCoefficients = 0xE3F0, kPost = 0xE438;
    constexpr uint64_t kBlockPre = 0x100010, kBlockCoefficients = 0x10001C, kBlockPost = 0x100040;
    start();
    reg(0x44030, 0);
    reg(0x4402C, 0);
    auto hand_over = [this](unsigned slot, uint32_t base) {
        for (uint64_t k = 0; k < 3; ++k) reg(kMirror + kPre + 0xC * slot + 4 * k, base + uint32_t(k));
        for (uint64_t k = 0; k < 9; ++k) reg(kMirror + kCoefficients + 0x24 * slot + 4 * k, base + 0x10 + uint32_t(k));
        for (uint64_t k = 0; k < 3; ++k) reg(kMirror + kPost + 0xC * slot + 4 * k, base + 0x20 + uint32_t(k));
        reg(kMirror + kReady + 4 * slot, 1);
    };
    auto play_frame = [this](uint32_t frame) {
        reg(0x44814, 0);
        reg(0x44818, 0);
        reg(0x4481C, 0);
        reg(0x44824, 0);
        reg(0x44828, 1u << 30 | frame);
        clock_.fire_due();
    };
    for (unsigned slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const uint32_t base = 0x100 * (slot + 1);
        hand_over(slot, base);
        EXPECT_EQ(reg(kBlockCoefficients), slot ? 0x110u : 0u);  // not before a frame plays
        play_frame(slot + 1);
        EXPECT_EQ(reg(kReady + 4 * slot), 0u);
        for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(reg(kBlockPre + 4 * k), base + k);
        for (uint64_t k = 0; k < 9; ++k) EXPECT_EQ(reg(kBlockCoefficients + 4 * k), base + 0x10 + k);
        for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(reg(kBlockPost + 4 * k), base + 0x20 + k);
    }
    // Stopped, a handed-over matrix stays in its slot.
    reg(kBlock + 0x08, 2);
    hand_over(0, 0x300);
    play_frame(3);
    EXPECT_EQ(reg(kReady), 1u);
    EXPECT_EQ(reg(kBlockCoefficients), 0x210u);
}

}  // namespace
