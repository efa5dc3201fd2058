#include "sim/board/neuvar_board.h"

#include "sim/board/kernel_board.h"
#include "sim/devices/wrapper_intc.h"

namespace sim {

NeuvarBoard::NeuvarBoard(KernelBoard& board)
    : kernel_(board),
      task_manager_(board.soc().clock(), board.soc().dram(),
                    [this, &board](unsigned line, bool level) {
                      if (line < lines_.size()) lines_[line] = level;
                      board.intc().set_line(line, level);
                    }),
      time_base_(board.soc().clock()),
      pmu_(board.soc().clock()) {
  Bus& bus = board.soc().bus();
  task_manager_.attach(bus, kEngineBase);
  engine_regs_.attach(bus, kEngineBase,
                      {{0, NeuralTaskManager::kWindowStart},
                       {NeuralTaskManager::kWindowStart + NeuralTaskManager::kWindowBytes, kEngineBytes}});
  control_.attach(bus);
  mode_switch_.attach(bus, kModeSwitchBase, {{0, 0x10}});
  power_tables_.attach(bus, kPowerTablesBase, {{0, kPowerTablesBytes}});
  time_base_.attach(bus);
  pmu_.attach(bus);
}

NeuvarBoard::~NeuvarBoard() {
  Bus& bus = kernel_.soc().bus();
  bus.unmap(&task_manager_);
  engine_regs_.detach(bus);
  control_.detach(bus);
  mode_switch_.detach(bus);
  power_tables_.detach(bus);
  time_base_.detach(bus);
  pmu_.detach(bus);
}

}  // namespace sim
