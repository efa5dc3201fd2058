// The output colour conversion: off on the built-in panel, and on an
// external display the host's tables, the mode stage and the matrix.
#include <cstring>
#include <memory>

#include "display/blocks/outcsc/output_csc.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/swap/swap_records.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using OutCSC = GLB::UPBlock_OutputCSC;
namespace outcsc = GLB::outcsc;

// The answer decides between the two paths under test: false leaves the conversion off, true runs
// tables, mode stage and matrix.
struct FakeHost : OutCSC::Host {
    bool drives_external_display() override { return external; }
    bool external = true;
};

class OutputCsc : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Counts every recorded write from boot through three swaps. A single one means the off value is
// remembered and not sent again with each swap.
TEST_F(OutputCsc, TheBuiltInPanelGetsTheOffValueOnce) {
    size_t writes = 0;
    uint32_t value = 0;
    run([&] {
        Stream s;
        FakeHost host;
        host.external = false;
        OutCSC block;
        block.set_host(&host);
        block.did_boot(&s.stream);
        block.did_power_on(&s.stream);
        for (int i = 0; i < 3; ++i) block.program_swap(&s.stream, nullptr, false);
        writes = s.recorder.writes.size();
        value = s.recorder.last(outcsc::kControl);
    });
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(value, 800u);
}

TEST_F(OutputCsc, TablesModeAndMatrixOnAnExternalDisplay) {
    uint32_t table5 = 0, control = 0, select = 0, coef0 = 0, clampHigh = 0, diagonal = 0, round = 0;
    // These start at values the checks reject, so a swap that never ran cannot pass as one that
    // cleared the tables.
    uint32_t zeroedTable5 = 1, selectMode3 = 0;
    size_t coefWritesMode3 = 0;
    bool validAfterZero = true;
    run([&] {
        Stream s;
        FakeHost host;
        OutCSC block;
        block.set_host(&host);
        block.did_boot(&s.stream);
        block.did_power_on(&s.stream);
        block.set_tables_allowed(true);
        block.set_mode(2);
        // The first coefficient is wider than its field: 0x7FFFF reaches the register as 0x3FFF,
        // 14 bits.
        const uint32_t c[9] = {0x7FFFF, 1, 2, 3, 4, 5, 6, 7, 8};
        block.set_mode_coefficients(c);
        GLB::SwapRequest* swap = GLB::SwapRequest::create(nullptr);
        // Marks the swap as carrying the extra block.
        swap->body.has_extra_block = 1;
        uint8_t* b = swap->body.extra_block;
        // The tables start at byte 4 with four bytes per word, so word 5 covers bytes 24 to 27.
        b[4 + 4 * 5] = 0x12, b[4 + 4 * 5 + 3] = 0x34;  // big-endian 0x12000034
        // Byte 516 is field A, placed from bit 8 of the control word, and byte 520 is field B,
        // placed from bit 5. With the four flag bits the expected control word is 0x57D.
        b[516] = 5, b[520] = 3;
        block.program_swap(&s.stream, swap, false);
        table5 = s.recorder.last(outcsc::kTables + 4 * 5);
        control = s.recorder.last(outcsc::kControl);
        select = s.recorder.last(outcsc::kModeSelect);
        coef0 = s.recorder.last(outcsc::kModeCoef);
        clampHigh = s.recorder.last(outcsc::kClampHigh);
        diagonal = s.recorder.last(outcsc::kCoef);
        round = s.recorder.last(outcsc::kRound) & 31;
        // A block the host could not give arrives zeroed: no tables.
        std::memset(swap->body.extra_block, 0, sizeof swap->body.extra_block);
        block.set_mode(3);
        // Forgets the first swap's writes, so that the count and last values below describe the
        // second swap only.
        s.recorder.writes.clear();
        block.program_swap(&s.stream, swap, false);
        zeroedTable5 = s.recorder.last(outcsc::kTables + 4 * 5);
        validAfterZero = block.tables_valid();
        selectMode3 = s.recorder.last(outcsc::kModeSelect);
        coefWritesMode3 = s.recorder.count(outcsc::kModeCoef);
        // Gives back the request from create, after both swaps have used it.
        swap->release();
    });
    EXPECT_EQ(table5, 0x12000034u);
    // on, matrix, mode, tables, field B 3 and field A 5.
    EXPECT_EQ(control, 1u | 4 | 8 | 0x10 | 3 << 5 | 5 << 8);
    EXPECT_EQ(select, 1u);
    EXPECT_EQ(coef0, 0x3FFFu);
    EXPECT_EQ(clampHigh, 4095u);
    // 0x1000 is 1 << 12, in step with the 12 expected in the low five bits of the round register.
    EXPECT_EQ(diagonal, 0x1000u);
    EXPECT_EQ(round, 12u);
    EXPECT_EQ(zeroedTable5, 0u);
    EXPECT_FALSE(validAfterZero);
    EXPECT_EQ(selectMode3, 0u);
    // The stage stays on in the shadow: its coefficients go out again.
    EXPECT_EQ(coefWritesMode3, 1u);
}

}  // namespace
