// The display image's board: the kernel board plus Glazon's own blocks,
// at the addresses the display firmware's platform names:
//   0x2B0000000  the SMC's mailbox window (wrapper-internal lines 6, 7),
//                its 120-byte shared window at the top page of DRAM
//   0x2B0100000  nine comms register blocks, 4 KiB apart
//   0x2B0200000  the display power-manager block
//   0x2B0300000  the display clock block
//   0x2B0400000  the backlight bus's SMBus controller (external line 11)
//                with the LP8549 at address 0x2C
//   0x2B0500000  the backlight bus's SPI controller (external line 12)
//                with the RT4541 on it
//   0x2B0600000  the PMU's SPMI block (external line 13), the PMU's
//                backlight at slave 15
//   0x23D1F0000  the board's register block (the backlight's power bit)
//   0x231204000  the DSB chip's SPI controller with the chip (inside the
//                display register space, which goes on after its window)
//   0x230000000  the display register space, with the register-DMA engine
//                (its interrupt on external line 2, display line 0x10002)
//                and the pipe's scan-out (its interrupt on external line 5,
//                display line 0x10005, the pipe's interrupt index 2)
//   0x2B1000000  the DisplayPort transmitter blocks (glazon_dptx_blocks.h;
//                external lines 8 and 9)
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "sim/board/board_extension.h"
#include "sim/devices/glazon_backlight_lp8549.h"
#include "sim/devices/glazon_backlight_pmu.h"
#include "sim/devices/glazon_backlight_rt4541.h"
#include "sim/devices/glazon_comms.h"
#include "sim/devices/glazon_display_regs.h"
#include "sim/devices/glazon_dptx_blocks.h"
#include "sim/devices/glazon_dwspi.h"
#include "sim/devices/glazon_pmgr.h"
#include "sim/devices/glazon_smc.h"
#include "sim/devices/smbus_controller.h"
#include "sim/devices/spi_controller.h"
#include "sim/devices/spmi_controller.h"

namespace sim {

class KernelBoard;

class GlazonBoard : public BoardExtension {
public:
    static constexpr uint64_t kSmcMailboxBase = 0x2B0000000ull;
    static constexpr uint32_t kPanelLogicKey = 0x67503061;      // 'gP0a'
    static constexpr uint32_t kPanelBacklightKey = 0x67503132;  // 'gP12'

    static constexpr uint64_t kCommsBase = 0x2B0100000ull;
    static constexpr uint64_t kCommsStride = 0x1000;
    static constexpr unsigned kCommsBlocks = 9;
    static constexpr uint64_t kPmgrBase = 0x2B0200000ull;
    static constexpr uint64_t kClockBase = 0x2B0300000ull;
    static constexpr uint64_t kDisplayBase = 0x230000000ull;
    static constexpr uint64_t kBacklightSmbBase = 0x2B0400000ull;
    static constexpr unsigned kBacklightSmbLine = 11;
    static constexpr uint64_t kDsbSpiBase = 0x231204000ull;
    static constexpr uint64_t kBacklightSpiBase = 0x2B0500000ull;
    static constexpr unsigned kBacklightSpiLine = 12;
    static constexpr uint64_t kSpmiBase = 0x2B0600000ull;
    static constexpr unsigned kSpmiLine = 13;
    static constexpr unsigned kRegisterDmaLine = 2;
    static constexpr unsigned kPipeLine = 5;
    static constexpr unsigned kTimingMcuLine = 21;  // display line 0x10015, the pipe's interrupt index 1
    static constexpr unsigned kBlmMcuLine = 24;     // display line 0x10018, the pipe's interrupt index 11
    static constexpr unsigned kLtmLine = 22;        // display line 0x10016, the pipe's interrupt index 8
    static constexpr unsigned kLedLine = 23;        // display line 0x10017, the pipe's interrupt index 12
    // The K45 panel's video clock as the boot loader leaves it: 133.315 MHz
    // from display 0's PLL, 24 MHz x (55 + 263/480) / 10 / 1; the pipe takes
    // two pixels a clock, so a 2642 x 1682 frame lasts 16.667 ms.
    static constexpr GlazonClockBlock::PllSetting kBootVideoClock = {55, 263, 480, 1, 9, 1, 8};
    static constexpr uint64_t kPixelsPerClock = 2;
    // The pipe's silicon status register and what this chip answers there.
    static constexpr uint64_t kSiliconStatus = 0x46020;
    static constexpr uint32_t kSiliconRevision = 0xA010B;

    explicit GlazonBoard(KernelBoard& board);
    ~GlazonBoard() override;

    GlazonSmc& smc() { return *smc_; }
    // A temperature sensor's key (four characters), in degrees Celsius.
    void set_temperature(const char* key, float celsius);
    GlazonComms& comms(unsigned selector) { return comms_[selector]; }
    GlazonPmgrBlock& pmgr() { return pmgr_; }
    GlazonClockBlock& clock() { return clock_; }
    GlazonDisplayRegisters& display() { return *display_; }
    SmbusController& backlight_bus() { return *backlight_bus_; }
    GlazonBacklightLp8549& lp8549() { return *lp8549_; }
    GlazonKelvra& dsb_chip() { return *dsb_chip_; }
    GlazonBacklightRt4541& rt4541() { return *rt4541_; }
    GlazonBacklightPmu& pmu() { return *pmu_; }
    GlazonDPTXBlocks& dptx() { return *dptx_; }

private:
    KernelBoard& kernel_;
    std::unique_ptr<GlazonSmc> smc_;
    std::array<GlazonComms, kCommsBlocks> comms_;
    GlazonPmgrBlock pmgr_;
    GlazonClockBlock clock_;
    std::unique_ptr<GlazonDisplayRegisters> display_;
    std::unique_ptr<SmbusController> backlight_bus_;
    std::unique_ptr<GlazonBacklightLp8549> lp8549_;
    std::unique_ptr<GlazonKelvra> dsb_chip_;
    std::unique_ptr<GlazonDwSpi> dsb_spi_;
    std::unique_ptr<MmioDevice> display_rest_;
    std::unique_ptr<SpiController> backlight_spi_;
    std::unique_ptr<GlazonBacklightRt4541> rt4541_;
    std::unique_ptr<GlazonBoardRegisters> board_registers_;
    std::unique_ptr<SpmiController> spmi_;
    std::unique_ptr<GlazonBacklightPmu> pmu_;
    std::unique_ptr<GlazonDPTXBlocks> dptx_;
};

}  // namespace sim
