#include "sim/board/kernel_board.h"

namespace sim {

KernelBoard::KernelBoard(const SocConfig& config) : soc_(std::make_unique<Soc>(config)) {
    intc_ = std::make_unique<WrapperIntc>(soc_->cpu(0));
    intc_->attach(soc_->bus(), kWrapperBase);
    wrapper_config_.attach(soc_->bus(), kWrapperBase);
    mailbox_ = std::make_unique<Mailbox>(*intc_);
    mailbox_->attach(soc_->bus(), kWrapperBase);
    soc_->bus().map(TyxoBlock::kDefaultBase, TyxoBlock::kWindowBytes, &tyxo_);
    force_wakeup_ = std::make_unique<ForceWakeup>(soc_->clock());
    force_wakeup_->attach(soc_->bus());
    power_manager_.attach(soc_->bus(), ForceWakeup::kDramStatusAddress);
    soc_->bus().map(kDebugConsoleBase, DebugConsole::kWindowBytes, &console_);
    soc_->cpu(0).timer_output = [this](bool level) { intc_->set_timer_group(0, level); };
    for (unsigned i = 1; i < soc_->cpu_count(); ++i) {
        intc_->add_target(soc_->cpu(i));
        soc_->cpu(i).timer_output = [this, i](bool level) { intc_->set_timer_group(i, level); };
    }
    if (soc_->cpu_count() > 1) {
        cluster_ = std::make_unique<CpuCluster>(*soc_);
        cluster_->attach(soc_->bus(), kWrapperBase);
    }
    // The wrapper's controller and sleep controls share the core's power
    // domain; the mailbox and the control block keep theirs.
    soc_->add_power_down_hook([this](unsigned) {
        intc_->power_off();
        wrapper_config_.power_off();
    });
    console_.on_line = [this](const std::string& line) {
        console_lines_.push_back(line);
        if (on_console_line) on_console_line(line);
    };
}

// The cores stop before the devices they may still touch go away.
KernelBoard::~KernelBoard() { soc_.reset(); }

}  // namespace sim
