// The neural engine's task-manager and PMU-domain models on their own: what
// a list whose chain leaves DRAM does, the event FIFO's depth, and how the
// domain registers follow their writes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/neural/power_domains.h"
#include "sim/board/kernel_board.h"
#include "sim/board/neuvar_board.h"
#include "sim/devices/framework_mailbox.h"
#include "sim/devices/neural/register_file.h"
#include "sim/devices/neural/task_manager.h"

namespace sim {
namespace {

constexpr uint64_t kWindow = NeuralTaskManager::kWindowStart;

struct Models {
    Clock clock{24000000};
    Dram dram{1u << 24};
    std::vector<std::pair<unsigned, bool>> lines;
    NeuralTaskManager tm{clock, dram, [this](unsigned line, bool level) { lines.emplace_back(line, level); }};

    void wr(uint64_t engine_offset, uint32_t v) { tm.write(engine_offset - kWindow, 4, v); }
    uint32_t rd(uint64_t engine_offset) { return static_cast<uint32_t>(tm.read(engine_offset - kWindow, 4)); }
    void run_ticks(uint64_t ticks) {
        const uint64_t end = clock.now() + ticks;
        while (clock.next_event_time() <= end) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        clock.advance_to(end);
    }
    // A chained list of `n` 48-byte TDs at `pa`, 0x100 apart, every event on.
    void put_list(uint64_t pa, uint32_t n, uint32_t nid, uint64_t last_next = 0) {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w[12] = {};
            w[0] = i | (i ? 1u << 24 : nid << 16) | (i + 1 == n && !last_next ? 1u << 25 : 0);
            w[1] = 11u << 16;
            w[2] = 0x2A;
            w[7] = i + 1 < n ? static_cast<uint32_t>(pa + 0x100 * (i + 1)) : static_cast<uint32_t>(last_next);
            w[10] = 0x100;
            dram.write(pa + 0x100 * i, w, sizeof w);
        }
    }
    void commit(uint64_t pa, uint32_t count, unsigned queue) {
        wr(0x24000, static_cast<uint32_t>(pa));
        wr(0x24004, (11u << 16) | count);
        wr(0x24008, (queue << 8) | 1);
    }
};

// A register file reads back what was last stored at each offset, 0 where
// nothing was or a clear took it: words, offsets off a word, offsets far
// above the rest, and clears that start or end between words.
TEST(RegisterFileModel, ReadsGiveTheLastStoreOrZeroAfterAClear) {
    sim::RegisterFile f;
    const uint64_t far = uint64_t{1} << 40;
    for (uint64_t at : {uint64_t{0}, uint64_t{0xFFC}, uint64_t{0x1000}, uint64_t{0x3FFFFFC}, uint64_t{0x4000000},
                        uint64_t{0x1002}, far})
        f.poke(at, static_cast<uint32_t>(at ^ 0x5A5A5A5A));
    for (uint64_t at : {uint64_t{0}, uint64_t{0xFFC}, uint64_t{0x1000}, uint64_t{0x3FFFFFC}, uint64_t{0x4000000},
                        uint64_t{0x1002}, far})
        EXPECT_EQ(f.reg(at), static_cast<uint32_t>(at ^ 0x5A5A5A5A)) << at;
    EXPECT_EQ(f.reg(4), 0u);
    EXPECT_EQ(f.reg(0x1001), 0u);
    EXPECT_EQ(f.reg(0x8000000), 0u);
    f.clear_range(0xFFD, 0x1002);  // 0x1000 and the odd 0x1002, not 0xFFC
    EXPECT_EQ(f.reg(0xFFC), 0xFFCu ^ 0x5A5A5A5A);
    EXPECT_EQ(f.reg(0x1000), 0u);
    EXPECT_EQ(f.reg(0x1002), 0u);
    f.poke(0x1004, 7);
    f.clear_range(0x1005, 0x1003);  // an empty range
    EXPECT_EQ(f.reg(0x1004), 7u);
    f.clear_range(0x3FFFFFC, far);  // across the paged words' end
    EXPECT_EQ(f.reg(0x3FFFFFC), 0u);
    EXPECT_EQ(f.reg(0x4000000), 0u);
    EXPECT_EQ(f.reg(far), 0u);
    EXPECT_EQ(f.reg(0), 0x5A5A5A5Au);
    EXPECT_EQ(f.reg(0x1004), 7u);
}

TEST(NeuralTaskManagerModel, AChainThatLeavesDramEndsTheListWhereItLeaves) {
    Models m;
    m.put_list(0x1000, 2, 4, 0x7FFFFF00);  // the second TD points past the 16 MiB arena
    m.commit(0x1000, 3, 0);
    EXPECT_EQ(m.rd(0x25000 + 0x00C), 3u);
    m.run_ticks(10000);
    ASSERT_EQ(m.tm.lists().size(), 1u);
    EXPECT_TRUE(m.tm.lists()[0].fetch_fault);
    EXPECT_EQ(m.tm.lists()[0].tds.size(), 2u);
    EXPECT_EQ(m.tm.fetch_faults(), 1u);
    EXPECT_EQ(m.rd(0x25000 + 0x00C), 0u);
    EXPECT_EQ(m.rd(0x24054), 1u);
    EXPECT_EQ(m.rd(0x24044), (4u << 16) | 1u);
}

// A program's TDs chain by offsets into their section: a TD whose next-base
// field names BAR 1 of the pushing slot continues at that BAR plus its
// NextPointer; the head TD itself may lie elsewhere (a process's copy).
TEST(NeuralTaskManagerModel, ATdChainsFromTheBarItsNextBaseFieldNames) {
    Models m;
    m.put_list(0x20000, 3, 5);
    for (uint32_t i = 0; i < 2; ++i) {  // offsets into the section at 0x20000, BAR 1
        const uint32_t next = 0x100 * (i + 1), field = 1u << 16;
        m.dram.write(0x20000 + 0x100 * i + 28, &next, 4);
        m.dram.write(0x20000 + 0x100 * i + 24, &field, 4);
    }
    uint32_t head[12];
    m.dram.read(0x20000, head, sizeof head);
    m.dram.write(0x30000, head, sizeof head);        // the head TD copied out of the section
    m.wr(0x25000 + 0x148 * 5 + 0x020 + 4, 0x20000);  // slot 0's BAR 1
    m.wr(0x25000 + 0x148 * 5 + 0x134, 0x30000);      // slot 0's first-TD address
    m.commit(0x30000, 3, 5);
    m.run_ticks(10000);
    ASSERT_EQ(m.tm.lists().size(), 1u);
    const auto& tds = m.tm.lists()[0].tds;
    ASSERT_EQ(tds.size(), 3u);
    EXPECT_FALSE(m.tm.lists()[0].fetch_fault);
    EXPECT_EQ(tds[0].address, 0x30000u);
    EXPECT_EQ(tds[1].address, 0x20100u);
    EXPECT_EQ(tds[2].address, 0x20200u);
}

TEST(NeuralTaskManagerModel, TheEventFifoHoldsSixtyFourAndTheLineFollowsEnableAndStatus) {
    Models m;
    m.put_list(0x10000, 40, 2);
    m.commit(0x10000, 40, 7);
    m.run_ticks(40 * 300 + 1000);
    EXPECT_EQ(m.rd(0x24014), 64u);
    EXPECT_EQ(m.tm.event_overflows(), 120u - 64u);
    EXPECT_TRUE(m.lines.empty());  // status set, enable clear
    m.wr(0x24070, 2);
    ASSERT_EQ(m.lines.size(), 1u);
    EXPECT_EQ(m.lines[0], std::make_pair(NeuralTaskManager::kLineEvent, true));
    EXPECT_EQ(m.rd(0x24018) >> 24, 1u);  // the oldest: a commit
    // The acknowledgement leaves the event bit up while events wait (one
    // that came after the handler read the count is not stranded).
    m.wr(0x2406C, 2);
    EXPECT_EQ(m.lines.size(), 1u);
    EXPECT_EQ(m.rd(0x2406C) & 2, 2u);
    EXPECT_EQ(m.rd(0x24014), 63u);
    for (int i = 0; i < 63; ++i) m.rd(0x24018);
    m.wr(0x2406C, 2);
    EXPECT_EQ(m.lines.back(), std::make_pair(NeuralTaskManager::kLineEvent, false));
    EXPECT_EQ(m.rd(0x2406C) & 2, 0u);
}

// The handler reads the count, pops that many, then acknowledges: an event
// the engine pushes in between keeps the line up for the next interrupt.
TEST(NeuralTaskManagerModel, AnEventPushedBeforeTheAcknowledgementKeepsTheLineUp) {
    Models m;
    m.wr(0x24070, 2);
    m.put_list(0x10000, 2, 2);
    m.commit(0x10000, 2, 0);
    while (m.rd(0x24014) == 0) m.run_ticks(10);
    const uint32_t counted = m.rd(0x24014);
    m.run_ticks(2 * 300 + 1000);  // the rest of the list's events arrive meanwhile
    ASSERT_GT(m.rd(0x24014), counted);
    for (uint32_t i = 0; i < counted; ++i) m.rd(0x24018);
    m.wr(0x2406C, 2);
    EXPECT_EQ(m.lines.back(), std::make_pair(NeuralTaskManager::kLineEvent, true));
}

TEST(NeuralPowerDomainsModel, ReadsFollowWritesOnceSettledAndAStuckDomainIgnoresThem) {
    Clock clock{24000000};
    NeuralPowerDomains pmu(clock);
    pmu.set_settle_ticks(10);
    EXPECT_EQ(pmu.read(8, 4), 0x3FFu);  // on out of reset
    pmu.write(8, 4, 0x3F0);
    EXPECT_EQ(pmu.read(8, 4), 0x3FFu);
    clock.advance_to(10);
    EXPECT_EQ(pmu.read(8, 4), 0x300u);
    EXPECT_FALSE(pmu.on(1));
    pmu.set_stuck(2, true);
    pmu.write(16, 4, 0x3F0);
    clock.advance_to(100);
    EXPECT_EQ(pmu.read(16, 4), 0x3FFu);
    EXPECT_EQ(pmu.writes().size(), 2u);
}

// Every block answers at its own address, beside the framework mailbox's
// registers that share the control block's page.
TEST(NeuvarBoard, TheEngineBlocksAnswerBesideTheFrameworkMailbox) {
    KernelBoard kernel;
    FrameworkMailbox mailbox(FrameworkMailbox::layout_of_build(3), [](unsigned, bool) {});
    mailbox.attach(kernel.soc().bus());
    NeuvarBoard board(kernel);
    Bus& bus = kernel.soc().bus();
    auto rd = [&](uint64_t pa) {
        uint64_t v = 0xDEAD;
        EXPECT_TRUE(bus.read(pa, 4, &v)) << std::hex << pa;
        return static_cast<uint32_t>(v);
    };
    EXPECT_EQ(rd(0x26B840000), 0x000B0000u);  // chip identification
    EXPECT_TRUE(bus.write(0x26B840048 + 4, 4, 0x1234));
    EXPECT_EQ(mailbox.reg(1), 0x1234u);  // the mailbox keeps its registers
    EXPECT_TRUE(bus.write(0x26BC0C800, 4, 0x1000));
    EXPECT_EQ(board.engine_regs().reg(0xC800), 0x1000u);
    EXPECT_EQ(rd(0x26BC24054), 1u);        // the task manager: idle
    EXPECT_EQ(rd(0x26BC2400C), 1u << 13);  // queues enabled out of reset
    EXPECT_TRUE(bus.write(0x26BC26000, 4, 7));
    EXPECT_EQ(board.engine_regs().reg(0x26000), 7u);
    EXPECT_EQ(rd(0x26B160020), 24u);  // ticks per microsecond
    EXPECT_EQ(rd(0x23B70C008 + 8 * 4), 0x3FFu);
    EXPECT_TRUE(bus.write(0x26B8F0000, 4, 17));
    EXPECT_EQ(board.power_tables().reg(0x4000), 17u);
    EXPECT_TRUE(bus.write(0x26B874008, 4, 3));
    EXPECT_EQ(board.mode_switch().reg(0x8), 3u);
}

// The kernel memory's window shows the bank last selected: each of the
// sixteen keeps its own words.
TEST(NeuvarBoard, KernelMemoryIsSeenOneBankAtATime) {
    KernelBoard kernel;
    NeuvarBoard board(kernel);
    Bus& bus = kernel.soc().bus();
    constexpr uint64_t kSelect = 0x26BC30000, kWindow = 0x26BC34000;
    for (uint32_t b = 0; b < 16; ++b) {
        EXPECT_TRUE(bus.write(kSelect, 4, b));
        EXPECT_TRUE(bus.write(kWindow + 0xFFFC, 4, 0xB000 + b));
    }
    uint64_t v = 0;
    EXPECT_TRUE(bus.write(kSelect, 4, 3));
    EXPECT_TRUE(bus.read(kWindow + 0xFFFC, 4, &v));
    EXPECT_EQ(v, 0xB003u);
    EXPECT_TRUE(bus.read(kWindow, 4, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(board.kernel_memory(15)[0x3FFF], 0xB00Fu);
    board.kernel_memory(3)[1] = 77;
    EXPECT_TRUE(bus.read(kWindow + 4, 4, &v));
    EXPECT_EQ(v, 77u);
    EXPECT_TRUE(bus.write(0x26BC44000, 4, 9));  // past the window: a plain register
    EXPECT_EQ(board.engine_regs().reg(0x44000), 9u);
}

// The camera's ring raises line 104 until the firmware's pending clear
// names its bit; the camera's doorbell page hands each write on.
TEST(NeuvarBoard, ReceiveDoorbellHoldsLine104UntilItsBitIsCleared) {
    KernelBoard kernel;
    NeuvarBoard board(kernel);
    Bus& bus = kernel.soc().bus();
    NeuralReceiveDoorbell& bell = board.receive_doorbell();
    EXPECT_FALSE(board.line_level(104));
    bell.ring();
    bell.ring();
    EXPECT_TRUE(board.line_level(104));
    EXPECT_TRUE(bus.write(0x26B40098C, 4, 0x80));  // another line's bit
    EXPECT_TRUE(board.line_level(104));
    EXPECT_TRUE(bus.write(0x26B40098C, 4, 0x100));
    EXPECT_FALSE(board.line_level(104));
    EXPECT_FALSE(bell.pending());
    EXPECT_EQ(bell.acknowledges(), (std::vector<uint32_t>{0x80, 0x100}));
    EXPECT_TRUE(bus.write(0x26B400988, 4, 5));  // the wrapper words around it stay plain
    EXPECT_EQ(board.wrapper_block().reg(0x988), 5u);
    std::vector<uint32_t> heard;
    board.camera_doorbell().set_listener([&](uint64_t offset, uint32_t v) { heard.push_back(uint32_t(offset) + v); });
    EXPECT_TRUE(bus.write(0x22B45C000, 4, 1));
    EXPECT_EQ(heard, (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace sim
