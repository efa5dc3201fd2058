/*
 * Attaches the four blocks at the header's bases; the shim also gets the clock and interrupt
 * controller, for its three lines.
 */
#include "sim/board/vorio_board.h"

#include "sim/board/kernel_board.h"

namespace sim {

VorioBoard::VorioBoard(KernelBoard& board)
    : kernel_(board), shim_(board.soc().clock(), board.intc(), VorioShimBlock::kLowGroup, kUartShimLines) {
    Bus& bus = board.soc().bus();
    fabric_.attach(bus, kFabricBase);
    pmgr_aon_.attach(bus, kPmgrAonBase);
    forward_.attach(bus, kForwardBase);
    shim_.attach(bus, kUartShimBase);
}

}  // namespace sim
