// The serial ports' drivers on the board's MCA blocks: a serialiser's and
// a clock generator's reset complete once the block lets the bits go, and
// a block that holds them stuck brings the drivers to their time-outs; a
// transmit FIFO reads the block's depth.
#include <gtest/gtest.h>

#include "alwayson/audio/drivers/mca_fifo.h"
#include "alwayson/audio/drivers/mca_serdes.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "dev/tests/chip_test_util.h"
#include "sim/devices/wakrel_mca.h"

namespace {

using namespace af;

sim::WakrelMca* g_mca;

class McaBoard : public chip_test::Fixture {
protected:
    McaBoard() {
        mca.attach(h.soc().bus());
        g_mca = &mca;
    }
    ~McaBoard() override { g_mca = nullptr; }
    sim::WakrelMca mca;
};

TEST_F(McaBoard, ResetsCompleteAndAStuckBlockTimesOut) {
    run([] {
        static SoCBusHandler block(sim::WakrelMca::kBlockBase + 2 * sim::WakrelMca::kStride, 0x70C);
        static SoCBusHandler fifoBlock(sim::WakrelMca::kFifoBase, 20);
        static ZIVMutex l1, l2, l3;
        static SerDesZ5540 rx(fourcc("mc2a"), false, 'a', block, &l1);
        static ClockGenZ5540 ckg(fourcc("ckg2"), 2, block, &l2);
        static MCAFIFOZ5540 tx(fourcc("fi0a"), kIODirectionOut, fifoBlock, &l3);
        EXPECT_EQ(rx.reset(), kOk);
        EXPECT_EQ(g_mca->word(2, 0x200) & 0xA, 0u);
        EXPECT_EQ(ckg.reset(), kOk);
        g_mca->hold_reset(2, 0x200, true);
        EXPECT_EQ(rx.reset(), kTimeout);
        EXPECT_EQ(g_mca->word(2, 0x200) & 0xA, 0xAu);
        g_mca->hold_reset(2, 0x200, false);
        EXPECT_EQ(rx.reset(), kOk);
        g_mca->hold_reset(2, 0x000, true);
        EXPECT_EQ(ckg.reset(), kTimeout);
        uint32_t depth = 0;
        ASSERT_EQ(tx.getDepth(depth), kOk);
        EXPECT_EQ(depth, sim::WakrelMca::kFifoDepth);
        ASSERT_EQ(tx.writeWord(0x1234), kOk);
        EXPECT_EQ(g_mca->fifo_data(0).back(), 0x1234u);
    });
}

}  // namespace
