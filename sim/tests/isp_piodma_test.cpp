// The PIO-DMA engine's register page: the BARs and the storage words
// around them (the tunables' rows) keep their own values.
#include <gtest/gtest.h>

#include "sim/board/kernel_board.h"
#include "sim/devices/isp_piodma.h"

namespace sim {
namespace {

TEST(IspPioDma, BarsAndStorageWordsKeepTheirOwnValues) {
    KernelBoard board;
    IspPioDma dma(board.soc().clock(), board.soc().bus(), board.soc().dram(), [](bool) {});
    const uint64_t offsets[] = {0x24, 0x40, 0x100, 0x1FFC};  // BAR0, BAR7, two storage words
    for (uint64_t o : offsets) dma.write(o, 4, 0xA0000000u | o);
    for (uint64_t o : offsets) EXPECT_EQ(dma.reg(o), 0xA0000000u | o) << std::hex << o;
    EXPECT_EQ(dma.reg(0x28), 0u);  // BAR1 untouched
}

}  // namespace
}  // namespace sim
