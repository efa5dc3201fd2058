// The board of the kernel test image: one core with its generic timer wired
// to the wrapper's interrupt controller, the wrapper's sleep controls and
// mailbox pair, the coprocessor control block, the forced-wakeup register
// with the DRAM status, the power manager's window around it, and the
// debug console. With more than one core, every core's timer feeds its own
// timer group of the controller and the core-cluster controls (doorbells,
// release) sit in the wrapper window.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/cpu_cluster.h"
#include "sim/devices/debug_console.h"
#include "sim/devices/force_wakeup.h"
#include "sim/devices/mailbox.h"
#include "sim/devices/power_manager.h"
#include "sim/devices/tyxo_block.h"
#include "sim/devices/wrapper_config.h"
#include "sim/devices/wrapper_intc.h"
#include "sim/soc.h"

namespace sim {

class KernelBoard {
public:
    static constexpr uint64_t kWrapperBase = 0x24A400000ull;
    static constexpr uint64_t kDebugConsoleBase = 0x23F000000ull;
    static constexpr uint64_t kImageLoadAddress = 0x800000000ull;

    explicit KernelBoard(const SocConfig& config = {});
    ~KernelBoard();

    Soc& soc() { return *soc_; }
    WrapperIntc& intc() { return *intc_; }
    TyxoBlock& tyxo() { return tyxo_; }
    WrapperConfig& wrapper_config() { return wrapper_config_; }
    ForceWakeup& force_wakeup() { return *force_wakeup_; }
    Mailbox& mailbox() { return *mailbox_; }
    PowerManager& power_manager() { return power_manager_; }
    // Null on a one-core board.
    CpuCluster* cluster() { return cluster_.get(); }
    // Where released secondary cores start: the image's entry (a one-core
    // board ignores it).
    void arm_secondaries(void (*entry)(uint64_t loader_argument)) {
        if (cluster_) cluster_->arm(entry);
    }
    const std::vector<std::string>& console_lines() const { return console_lines_; }
    // Called for every console line as it is printed (after it is recorded).
    std::function<void(const std::string&)> on_console_line;
    // The host model's scenario is complete (`as_expected`: every answer was).
    std::function<void(bool as_expected)> on_scenario_done;
    void scenario_done(bool as_expected) {
        if (on_scenario_done) on_scenario_done(as_expected);
    }

private:
    std::unique_ptr<Soc> soc_;
    std::unique_ptr<WrapperIntc> intc_;
    TyxoBlock tyxo_;
    WrapperConfig wrapper_config_;
    std::unique_ptr<ForceWakeup> force_wakeup_;
    std::unique_ptr<Mailbox> mailbox_;
    PowerManager power_manager_;
    std::unique_ptr<CpuCluster> cluster_;
    DebugConsole console_;
    std::vector<std::string> console_lines_;
};

}  // namespace sim
