// The dither block: its register copies, the bulk write after boot, the
// single writes between, the switch and the output depth.
#include <memory>
#include <vector>

#include "display/blocks/dither/dither.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using Dither = GLB::UPBlock_Dither_v3;
namespace dither = GLB::dither;

// The external flag lets a test make the block wide without a large frame.
struct FakeHost : Dither::Host {
    void request_refresh() override { ++refreshes; }
    bool drives_external_display() override { return external; }
    int refreshes = 0;
    bool external = false;
};

class DitherBlock : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Needs the base fixture's board, hence built after the base SetUp; as a derived member it
    // goes before the base's members do.
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(DitherBlock, BootThenOneBulkWriteThenSingleRegisters) {
    size_t bankWrites = 0, controlWrites = 0, afterOff = 0;
    uint32_t control = 0, pattern17 = 0, permutation23 = 0, window3First = 0, offControl = 0;
    std::vector<std::pair<uint32_t, uint32_t>> later;
    run([&] {
        Stream s;
        FakeHost host;
        Dither block;
        block.set_host(&host);
        ASSERT_TRUE(block.init(nullptr));
        ASSERT_TRUE(block.did_boot(&s.stream));
        EXPECT_TRUE(s.recorder.writes.empty());  // shadow mode: copies only
        block.did_power_on(&s.stream);           // the override goes with the rest
        block.program_swap(&s.stream, nullptr, false);
        // The first word of bank 0 stands for the bulk write: a count of 1 shows that the bank
        // went out once and was not repeated within the swap.
        bankWrites = s.recorder.count(dither::kBank0 + 0x1C);
        controlWrites = s.recorder.count(dither::kControl);
        control = s.recorder.last(dither::kControl);
        // A pattern entry is compared in its low 16 bits and a permutation entry in its low 8; the
        // masks leave the rest of each word unchecked.
        pattern17 = s.recorder.last(dither::kBank1 + 0x1C + 4 * 17) & 0xFFFF;
        permutation23 = s.recorder.last(dither::kBank0 + 0x41C + 4 * 23) & 0xFF;
        window3First = s.recorder.last(0x81000);
        s.recorder.writes.clear();
        // The setter's value reaches the register at the next swap. 2560 by 1600 packs the width
        // low and the height high, giving 0x06400A00.
        block.set_frame_size(2560, 1600);
        block.program_swap(&s.stream, nullptr, false);
        later = s.recorder.writes;
        s.recorder.writes.clear();
        block.set_enabled(false);
        block.program_swap(&s.stream, nullptr, false);
        afterOff = s.recorder.writes.size();
        offControl = s.recorder.last(dither::kControl);
    });
    EXPECT_EQ(bankWrites, 1u);
    EXPECT_EQ(controlWrites, 1u);
    // Bit 0 is the switch. Bit 1 is set for a frame that is not wide, so a plain enabled block
    // reads 3.
    EXPECT_EQ(control & 3, 3u);  // on, not wide
    EXPECT_EQ(pattern17, 0x2100u);
    EXPECT_EQ(permutation23, 57u);
    EXPECT_EQ(window3First, 2u);
    // Out of shadow mode only the frame size goes out.
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].first, dither::kFrameSize);
    EXPECT_EQ(later[0].second, 2560u | 1600u << 16);
    // Switched off: the control word alone, bit 0 clear.
    EXPECT_EQ(afterOff, 1u);
    EXPECT_EQ(offControl & 1, 0u);
}

TEST_F(DitherBlock, AWideFrameAndTheOutputDepth) {
    bool wideBig = false, wideExternal = false;
    uint32_t depths[3] = {};
    std::vector<std::string> lines;
    run([&] {
        {
            Stream s;
            // Seeds the register before did_boot, which takes the size from it. This block has no
            // host, so wide() can follow from the 4097 width alone.
            uint32_t size = 4097 | 2048u << 16;
            s.stream.write(dither::kFrameSize, &size, 1);
            Dither block;
            ASSERT_TRUE(block.init(nullptr));
            block.did_boot(&s.stream);
            wideBig = block.wide();
        }
        // A fresh stream without a seeded size: here the host's external display is what makes the
        // block wide.
        Stream s;
        FakeHost host;
        host.external = true;
        Dither block;
        block.set_host(&host);
        ASSERT_TRUE(block.init(nullptr));
        block.did_boot(&s.stream);
        wideExternal = block.wide();
        // Code 4 must read as 10 bits and code 6 as 8. Code 1 is not accepted: it reads as 0 and
        // leaves one log line.
        const uint32_t codes[3] = {4, 6, 1};
        for (int i = 0; i < 3; ++i) {
            *block.reg_addr(dither::kOutWidth) = codes[i];
            depths[i] = block.read_out_depth();
        }
        lines = qumb_test::lines_with("unexpected value 0x1 found in DitherOutWidth");
    });
    EXPECT_TRUE(wideBig);
    EXPECT_TRUE(wideExternal);
    EXPECT_EQ(depths[0], 10u);
    EXPECT_EQ(depths[1], 8u);
    EXPECT_EQ(depths[2], 0u);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(DitherBlock, TheLastRegisterOfAWindowResolves) {
    bool last = false;
    run([&] {
        Dither block;
        ASSERT_TRUE(block.init(nullptr));
        // 4 x 364 is 0x5B0, so this is 0x825B0, the last word that resolves; the next test takes
        // the following word, 0x825B4. Resolving needs init but no boot.
        last = block.reg_addr(0x82000 + 4 * 364) != nullptr;
    });
    EXPECT_TRUE(last);
}

TEST_F(DitherBlock, AnOffsetPastTheWindowsStops) {
    const std::string halt = run_to_halt([&] {
        Dither block;
        // If init fails nothing halts, and the search for the message below then fails the test
        // instead of passing unnoticed.
        if (block.init(nullptr)) block.reg_addr(0x825B4);
    });
    EXPECT_NE(halt.find("reg_addr: Illegal offset 825B4"), std::string::npos) << halt;
}

}  // namespace
