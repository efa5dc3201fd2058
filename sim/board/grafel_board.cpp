#include "sim/board/grafel_board.h"

#include "sim/board/kernel_board.h"

namespace sim {

GrafelBoard::GrafelBoard(KernelBoard& board) : kernel_(board) {
    Bus& bus = board.soc().bus();
    gpu_.connect(&board.soc().clock(), &board.intc());
    bus.map(kGpuBase, GpuRegisters::kBytes, &gpu_);
    bus.map(kHolvoBase, HolvoBlock::kBytes, &holvo_);
    bus.map(kSleepWindowBase, HolvoSleepWindow::kBytes, &sleep_);
}

GrafelBoard::~GrafelBoard() {
    Bus& bus = kernel_.soc().bus();
    bus.unmap(&gpu_);
    bus.unmap(&holvo_);
    bus.unmap(&sleep_);
}

}  // namespace sim
