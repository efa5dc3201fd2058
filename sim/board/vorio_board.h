// The peripheral I/O image's board: the kernel board plus Vorio's own
// blocks, at the addresses Vorio's host driver names in its device
// register ranges and shim-block table (sim/host/vorio_peer.h):
//   fabric block, always-on power-manager block, forwarding interrupt
//   controller (one 4 KiB window each), and shim block 1 with a UART-like
//   peripheral on hardware channel 0 (bytes out of the transmit FIFO reach
//   its sink; bytes offered to its source enter the receive FIFO).
#pragma once
#include <cstdint>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/devices/vorio_fabric.h"
#include "sim/devices/vorio_irq_forward.h"
#include "sim/devices/vorio_shim.h"

namespace sim {

class KernelBoard;

class VorioBoard : public BoardExtension {
public:
    static constexpr uint64_t kFabricBase = 0x250000000ull;
    static constexpr uint64_t kPmgrAonBase = 0x250100000ull;
    static constexpr uint64_t kForwardBase = 0x250200000ull;
    static constexpr uint64_t kBlockWindowBytes = 0x1000;
    static constexpr uint64_t kUartShimBase = 0x2A0000000ull;
    static constexpr unsigned kUartShimBlock = 1;                       // its index in the shim-block table
    static constexpr unsigned kUartChannel = 0;                         // hardware channel of UART port 0
    static constexpr VorioShimBlock::Lines kUartShimLines{60, 61, 62};  // service, timeout, unavailable

    explicit VorioBoard(KernelBoard& board);

    KernelBoard& kernel() { return kernel_; }
    VorioFabric& fabric() { return fabric_; }
    VorioFabric& pmgr_aon() { return pmgr_aon_; }
    VorioIrqForward& irq_forward() { return forward_; }
    VorioShimBlock& uart_shim() { return shim_; }

    // The UART peripheral's two sides.
    void uart_offer(const std::vector<uint8_t>& bytes) { shim_.peripheral_send(kUartChannel, bytes); }
    const std::vector<uint8_t>& uart_received() const { return shim_.peripheral_received(kUartChannel); }

private:
    KernelBoard& kernel_;
    VorioFabric fabric_{kBlockWindowBytes};
    VorioFabric pmgr_aon_{kBlockWindowBytes};
    VorioIrqForward forward_;
    VorioShimBlock shim_;
};

}  // namespace sim
