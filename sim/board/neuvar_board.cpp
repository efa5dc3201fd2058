/*
 * Puts the engine's blocks on the kernel board's bus and sends the lines of the task manager, the
 * receive doorbell and the switch requests through one function, which records the level and
 * drives the wrapper's controller. Kernel memory is laid over the engine's register file by an
 * intercept that looks up the selected bank at each access. The destructor reaches the bus through
 * the kernel board, so that board must outlive this one.
 */
#include "sim/board/neuvar_board.h"

#include "sim/board/kernel_board.h"
#include "sim/devices/wrapper_intc.h"

namespace sim {

NeuvarBoard::NeuvarBoard(KernelBoard& board)
    : kernel_(board),
      task_manager_(board.soc().clock(), board.soc().dram(),
                    [this](unsigned line, bool level) { set_line(line, level); }),
      time_base_(board.soc().clock()),
      pmu_(board.soc().clock()),
      receive_doorbell_([this](unsigned line, bool level) { set_line(line, level); }) {
    Bus& bus = board.soc().bus();
    task_manager_.attach(bus, kEngineBase);
    engine_regs_.attach(bus, kEngineBase,
                        {{0, NeuralTaskManager::kWindowStart},
                         {NeuralTaskManager::kWindowStart + NeuralTaskManager::kWindowBytes, kEngineBytes}});
    for (auto& bank : kmem_) bank.assign(kKmemWindowBytes / 4, 0);
    engine_regs_.set_intercept([this](uint64_t offset, bool write, uint32_t& value) {
        if (offset < kKmemWindow || offset >= kKmemWindow + kKmemWindowBytes) return false;
        // The modulo keeps the select in range: 0x13 picks bank 3, and offset 0x34008 is then its
        // word 2.
        uint32_t& word = kmem_[engine_regs_.reg(kKmemBankSelect) % kKmemBanks][(offset - kKmemWindow) / 4];
        if (write) word = value;
        else value = word;
        return true;
    });
    control_.attach(bus);
    mode_switch_.attach(bus, kModeSwitchBase, {{0, 0x10}});
    power_tables_.attach(bus, kPowerTablesBase, {{0, kPowerTablesBytes}});
    time_base_.attach(bus);
    pmu_.attach(bus);
    wrapper_tunables_.attach(bus, kWrapperTunablesBase, {{0, kBlockBytes}});
    // The plain ranges leave out the acknowledge word, [0x98C, 0x990), for the doorbell model to
    // answer.
    const uint64_t ack = NeuralReceiveDoorbell::kAcknowledge - kWrapperBlockBase;
    wrapper_block_.attach(bus, kWrapperBlockBase, {{0, ack}, {ack + 4, kBlockBytes}});
    receive_doorbell_.attach(bus);
    bus.map(kCameraDoorbellPage, DoorbellPage::kBytes, &camera_doorbell_);
    mode_switch_.set_on_write([this](uint64_t offset, uint32_t value) {
        if (offset != 4) return;
        if (value == 1) set_line(kLineToSecure, false);
        if (value == 2) set_line(kLineToNonSecure, false);
    });
}

void NeuvarBoard::set_line(unsigned line, bool level) {
    // A line past the 192 recorded ones still reaches the controller; line_level then reports it
    // low.
    if (line < lines_.size()) lines_[line] = level;
    kernel_.intc().set_line(line, level);
}

void NeuvarBoard::request_secure_switch(bool to_secure, bool disable_queues) {
    if (to_secure && disable_queues) {
        Bus& bus = kernel_.soc().bus();
        const uint64_t tq = kEngineBase + 0x2400C;
        uint64_t v = 0;
        bus.read(tq, 4, &v);
        // Only bit 13 is cleared; the other bits go back as read.
        bus.write(tq, 4, v & ~(1ull << 13));
    }
    set_line(to_secure ? kLineToSecure : kLineToNonSecure, true);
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
    wrapper_tunables_.detach(bus);
    wrapper_block_.detach(bus);
    receive_doorbell_.detach(bus);
    bus.unmap(&camera_doorbell_);
}

}  // namespace sim
