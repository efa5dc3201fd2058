// The encoder blocks' model, driven as the firmware drives it and checked
// from the blocks' register tables: a pipe run ends only with its codec's
// units started and holding their programs, stage lines stay up until
// cleared, transcoders report their positions and sizes, the PIO-DMA
// engine copies, counts its slots, fails when told and cancels.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "sim/devices/encoder/encoder_blocks.h"

namespace {

constexpr uint64_t kBase = 0x23C000000ull;
constexpr uint64_t kUs = 24;  // ticks per microsecond at 24 MHz

// The HEVC units by type: instruction memory, first clear register,
// control register, interrupt register and line, HEVC program bytes.
struct HevcUnit {
    unsigned type;
    uint64_t imem, clear, control, irq;
    unsigned line;
    uint32_t bytes, secondBytes;
};
constexpr HevcUnit kHevc[] = {
    {0, 0x1400000, 0x1168000, 0x1410008, 0x1168008, 4, 7508, 5336},
    {2, 0x1420000, 0x1188000, 0x1430008, 0x1188008, 6, 8008, 1398},
    {7, 0x14E0000, 0x1328000, 0x14F0008, 0x1328008, 18, 6504, 0},
    {8, 0x1500000, 0x1368000, 0x1510008, 0x1368008, 20, 4892, 0},
    {9, 0x1520000, 0x1388000, 0x1530008, 0x1388008, 21, 1428, 0},
    {10, 0x1540000, 0x13C8000, 0x1550008, 0x13C8008, 22, 2836, 0},
};

class EncoderBlocksTest : public ::testing::Test {
protected:
    EncoderBlocksTest() {
        regs_.attach(bus_, kBase, {{0, 0x2000000}});
        regs_.set_on_write([this](uint64_t o, uint32_t v) { blocks_.on_write(o, v); });
    }
    ~EncoderBlocksTest() override { regs_.detach(bus_); }

    void w(uint64_t offset, uint32_t value) { bus_.write(kBase + offset, 4, value); }
    uint32_t r(uint64_t offset) {
        uint64_t v = 0;
        bus_.read(kBase + offset, 4, &v);
        return static_cast<uint32_t>(v);
    }
    // As the SoC runs: time moves event by event.
    void run_for(uint64_t us) {
        const uint64_t end = clock_.now() + us * kUs;
        while (clock_.next_event_time() <= end) {
            clock_.advance_to(clock_.next_event_time());
            clock_.fire_due();
        }
        clock_.advance_to(end);
    }
    // A unit's start as the firmware makes it: clear, program, control 1.
    void start_unit(const HevcUnit& u, unsigned kind) {
        w(u.clear, 0);
        w(u.clear + 4, 0);
        const uint32_t bytes = kind == 2 ? u.secondBytes : u.bytes;
        for (uint32_t i = 0; i < bytes; i += 4) {
            uint32_t word = 0;
            for (uint32_t b = 0; b < 4 && i + b < bytes; ++b)
                word |= uint32_t{static_cast<uint8_t>(1 + (u.type * 37 + kind * 101 + (i + b) * 7) % 255)} << (8 * b);
            w(u.imem + i, word);
        }
        w(u.control, 1);
    }
    void start_hevc_units() {
        for (const HevcUnit& u : kHevc) start_unit(u, 1);
    }
    void kick_pipe(uint32_t rowInit, uint32_t rows) {
        w(0x1110114, rowInit);
        w(0x1110118, rows);
        w(0x1110120, 1);
        w(0x111011C, 1);
        w(0x1150100, 3);
    }

    sim::Clock clock_{24000000};
    sim::Bus bus_;
    sim::Dram dram_{1 << 20};
    sim::RegisterFile regs_;
    std::map<unsigned, bool> lines_;
    sim::EncoderBlocks blocks_{clock_, regs_, dram_, [this](unsigned l, bool level) { lines_[l] = level; }};
};

TEST_F(EncoderBlocksTest, APipeRunEndsOnlyWithItsUnitsStartedAndProgrammed) {
    // MbInput holds the second program, which only mode 1 takes: the run
    // waits for good.
    start_unit(kHevc[0], 2);
    for (size_t u = 1; u < std::size(kHevc); ++u) start_unit(kHevc[u], 1);
    kick_pipe(0, 68);
    run_for(1000);
    EXPECT_EQ(blocks_.pipe_runs(), 0u);
    EXPECT_EQ(blocks_.stalled_runs(), 1u);
    EXPECT_NE(blocks_.stall_reason().find("unit 0 holds"), std::string::npos) << blocks_.stall_reason();
    EXPECT_FALSE(lines_[16]);
    // A unit started after the kick lets the waiting run end: LRME and pipe
    // done, the run's last row in both row words, every unit's line up.
    start_unit(kHevc[0], 1);
    EXPECT_EQ(blocks_.stalled_runs(), 0u);
    EXPECT_EQ(blocks_.pipe_runs(), 1u);
    EXPECT_TRUE(lines_[15]);
    EXPECT_TRUE(lines_[16]);
    EXPECT_FALSE(lines_[1]);
    EXPECT_EQ(r(0x112002C) >> 16, 67u);
    EXPECT_EQ(r(0x112012C) >> 16, 67u);
    for (const HevcUnit& u : kHevc) {
        EXPECT_TRUE(lines_[u.line]) << u.type;
        EXPECT_EQ(r(u.irq) & 0x1100, 0x1100u) << u.type;
    }
    w(0x111013C, 0x20);
    EXPECT_FALSE(lines_[16]);
    EXPECT_TRUE(lines_[15]);
    w(0x111013C, 0x2);
    EXPECT_FALSE(lines_[15]);
    w(kHevc[0].irq, 0x100);
    EXPECT_TRUE(lines_[4]) << "bit 12 still waits";
    w(kHevc[0].irq, 0x1000);
    EXPECT_FALSE(lines_[4]);
    // With everything ready a run ends after its latency only.
    kick_pipe(20, 24);
    run_for(100);
    EXPECT_FALSE(lines_[16]);
    run_for(1000);
    EXPECT_EQ(blocks_.pipe_runs(), 2u);
    EXPECT_EQ(r(0x112002C) >> 16, 43u);
    // The next run needs its units started again, and none is.
    w(kHevc[3].clear, 0);
    kick_pipe(0, 68);
    run_for(1000);
    EXPECT_EQ(blocks_.stalled_runs(), 1u);
    EXPECT_NE(blocks_.stall_reason().find("unit 8 not started"), std::string::npos) << blocks_.stall_reason();
    // A run whose units never come is given up after its bound: it ends,
    // counted, so nothing waits on it for good.
    run_for(sim::EncoderBlocks::kStallLimitUs);
    EXPECT_EQ(blocks_.stalled_runs(), 0u);
    EXPECT_EQ(blocks_.abandoned_runs(), 1u);
    EXPECT_EQ(blocks_.pipe_runs(), 3u);
    EXPECT_TRUE(lines_[16]);
}

TEST_F(EncoderBlocksTest, TheH264EnginesAfterTheKickMakeItAnH264Run) {
    static constexpr uint64_t kAvcUnits[][3] = {
        {0, 0x1400000, 0x1168000}, {1, 0x1440000, 0x1242000}, {2, 0x1420000, 0x1188000}, {3, 0x1460000, 0x1262000},
        {4, 0x1480000, 0x1282000}, {5, 0x14A0000, 0x12A2000}, {6, 0x14C0000, 0x12C8000}};
    static constexpr uint64_t kControl[] = {0x1410008, 0x1450008, 0x1430008, 0x1470008,
                                            0x1490008, 0x14B0008, 0x14D0008};
    static constexpr uint32_t kBytes[] = {5048, 990, 1334, 1854, 1294, 2616, 2560};
    for (int k = 0; k < 7; ++k)
        start_unit(
            {static_cast<unsigned>(kAvcUnits[k][0]), kAvcUnits[k][1], kAvcUnits[k][2], kControl[k], 0, 0, kBytes[k], 0},
            0);
    kick_pipe(0, 8);
    w(0x127A080, 3);
    run_for(1000);
    EXPECT_TRUE(lines_[1]);
    EXPECT_FALSE(lines_[16]);
    w(0x111013C, 0x4);
    EXPECT_FALSE(lines_[1]);
    // Every H.264 unit's interrupt register and line.
    static constexpr unsigned kLines[] = {4, 5, 6, 7, 8, 9, 13};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(r(kAvcUnits[k][2] + 8) & 0x1100, 0x1100u) << k;
        EXPECT_TRUE(lines_[kLines[k]]) << k;
    }
    // A unit cleared (by either register) and not started again holds the
    // next run.
    for (uint64_t clear : {kAvcUnits[6][2], kAvcUnits[6][2] + 4}) {
        w(kControl[6], 1);
        w(clear, 0);
        kick_pipe(0, 8);
        w(0x127A080, 3);
        run_for(1000);
        EXPECT_EQ(blocks_.stalled_runs(), 1u) << clear;
        EXPECT_NE(blocks_.stall_reason().find("unit 6 not started"), std::string::npos) << blocks_.stall_reason();
    }
}

TEST_F(EncoderBlocksTest, TranscodersReportThenTheTranscodeEnds) {
    sim::EncoderBlocks::Run run;
    run.positions[0] = {0, 300};
    run.positions[1] = {150};
    run.sizes[0] = {100, 200};
    run.sizes[1] = {50};
    run.bytes[0] = 500;
    run.bytes[1] = 50;
    blocks_.set_run(run);
    w(0x13F0200, 3);
    w(0x13F0600, 3);
    run_for(1000);
    EXPECT_TRUE(lines_[23]);
    EXPECT_TRUE(lines_[25]);
    EXPECT_TRUE(lines_[17]);
    EXPECT_EQ(r(0x13F0208) & 0x6000000, 0x6000000u);
    EXPECT_EQ(std::vector<uint32_t>({r(0x13F027C), r(0x13F0238), r(0x13F023C), r(0x13F0480), r(0x13F0280), r(0x13F0284),
                                     r(0x113059C), r(0x13F0220)}),
              std::vector<uint32_t>({2, 0, 300, 2, 100, 200, 500, 500}));
    EXPECT_EQ(std::vector<uint32_t>({r(0x13F067C), r(0x13F0638), r(0x13F0880), r(0x13F0680), r(0x11305DC)}),
              std::vector<uint32_t>({1, 150, 1, 50, 50}));
    w(0x13F0208, 1u << 25);
    EXPECT_TRUE(lines_[23]) << "the sizes bit still waits";
    w(0x13F0208, 1u << 26);
    EXPECT_FALSE(lines_[23]);
    w(0x111013C, 0x40);
    EXPECT_FALSE(lines_[17]);
    // A transcoder's block holds 16 positions and 128 sizes.
    run.positions[0].assign(20, 7);
    run.sizes[0].assign(200, 9);
    blocks_.set_run(run);
    w(0x13F0200, 3);
    run_for(1000);
    EXPECT_EQ(r(0x13F027C), 16u);
    EXPECT_EQ(r(0x13F0480), 128u);
    EXPECT_EQ(r(0x13F0280 + 4 * 127), 9u);
    run.positions[0] = {0, 300};
    run.sizes[0] = {100, 200};
    blocks_.set_run(run);
    // One transcoder of two still running holds the done line.
    w(0x13F0200, 3);
    w(0x13F0600, 3);
    run_for(1000);
    EXPECT_EQ(blocks_.transcode_runs(), 5u);
    // H.264: positions and line 14, then line 3.
    w(0x12EA080, 3);
    run_for(1000);
    EXPECT_TRUE(lines_[14]);
    EXPECT_TRUE(lines_[3]);
    EXPECT_EQ(r(0x12EA0F8), 2u);
    EXPECT_EQ(r(0x12EA0B8), 300u);
    w(0x12EA08C, 0x3000000);
    EXPECT_FALSE(lines_[14]);
}

TEST_F(EncoderBlocksTest, PioDmaCopiesCountsItsSlotsFailsAndCancels) {
    std::vector<uint8_t> src(256);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 3 + 1);
    dram_.write(0x1000, src.data(), src.size());
    w(0x1060008, 0x1F);
    EXPECT_EQ(r(0x106000C), sim::EncoderBlocks::kDmaSlots);
    w(0x1060044, 0x8000);
    w(0x106004C, 0x1000);
    w(0x1060054, 100u << 8 | 0x05);
    w(0x1060044, 0x8064);
    w(0x106004C, 0x1064);
    w(0x1060054, 156u << 8 | 0x15);
    EXPECT_EQ(r(0x106000C), (sim::EncoderBlocks::kDmaSlots - 2) | 1u << 31);
    run_for(100);
    std::vector<uint8_t> out(256);
    dram_.read(0x8000, out.data(), out.size());
    EXPECT_EQ(out, src);
    EXPECT_EQ(r(0x106000C), sim::EncoderBlocks::kDmaSlots);
    EXPECT_EQ(r(0x1060004), 1u);
    EXPECT_TRUE(lines_[32]);
    w(0x1060004, 1);
    EXPECT_FALSE(lines_[32]);
    // An injected error: nothing copied, bit 1 and the line.
    blocks_.inject_dma_error();
    w(0x1060044, 0x9000);
    w(0x1060054, 16u << 8 | 0x15);
    run_for(100);
    uint8_t first = 0xEE;
    dram_.read(0x9000, &first, 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(r(0x1060004) & 0x1E, 0x2u);
    EXPECT_TRUE(lines_[32]);
    w(0x1060004, 0x1E);
    // Cancel: what waits goes, the engine is idle.
    w(0x1060054, 16u << 8 | 0x05);
    w(0x1060054, 7);
    EXPECT_EQ(r(0x106000C), sim::EncoderBlocks::kDmaSlots);
    run_for(100);
    EXPECT_EQ(blocks_.dma_copies(), 2u);
}

}  // namespace

#include "sim/devices/encoder/hevc_pcm_coder.h"

namespace {

// Emulation prevention: a 3 after every two zeros that precede a byte of
// at most 3, and marks moved past the bytes put in.
TEST(HevcPcmCoder, EmulationPreventionMovesTheMarks) {
    std::vector<uint64_t> marks = {2, 3, 6};
    const std::vector<uint8_t> out = sim::escape({0, 0, 1, 0, 0, 0, 0, 4}, marks);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 3, 1, 0, 0, 3, 0, 0, 4}));
    EXPECT_EQ(marks, (std::vector<uint64_t>{2, 4, 8}));
}

// A terminating bin of 1 flushes: the coder's last bit is a 1 (the stop
// or alignment bit the syntax asks), and a fresh coder's first bit is its
// carry, never written.
TEST(HevcPcmCoder, TheFlushEndsOnAOneBit) {
    sim::CabacWriter w;
    w.start();
    sim::PcmContexts c = sim::pcm_contexts(2, false, 26);
    w.decision(c.split, 0);
    w.terminate(1);
    const uint64_t bits = w.bit_position();
    EXPECT_EQ(bits, 9u);  // the nine a decoder reads at its start
    const std::vector<uint8_t> b = w.bytes();
    EXPECT_EQ((b[(bits - 1) / 8] >> (7 - (bits - 1) % 8)) & 1, 1);
}

}  // namespace
