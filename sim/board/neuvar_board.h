// The neural-engine image's board: the kernel board plus the engine's
// blocks (the framework's mailbox registers and doorbells come with the
// framework host model, which the image's host adds beside this):
//   engine register block 0x26BC00000 (3 MiB): the task manager's window
//     [0x24000, 0x26000) and plain registers around it, but for the kernel
//     memory: sixteen banks of 64 KiB seen one at a time through the window
//     [0x34000, 0x44000), the bank the one whose number (bits 0-3) was last
//     written to the bank select 0x30000
//   control block 0x26B840000: chip identification, engine-core reset
//   mode-switch block 0x26B874000, power tables 0x26B8EC000-0x26B8F8000
//     (DPE, PPT, LeeControl and two further words)
//   time base 0x26B170000 / 0x26B160020
//   PMU power domains 0x23B70C008 (five)
//   the coprocessor wrapper's tunable block 0x26B000000 (64-bit registers)
//   and the wrapper block 0x26B400000: plain registers, but for the
//     receive doorbell's pending-clear word 0x26B40098C (line 104)
//   the camera block's doorbell page 0x22B45C000, which the camera's side
//     of the media bus listens on
// The task manager raises wrapper lines 4, 6 and 8. The secure side's
// switch requests raise line 10 (to secure use) and 11 (back); each stays
// up until the firmware writes its answer (1, 2) to the mode-request word
// 0x26B874004.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/devices/doorbell_page.h"
#include "sim/devices/neural/engine_control.h"
#include "sim/devices/neural/power_domains.h"
#include "sim/devices/neural/receive_doorbell.h"
#include "sim/devices/neural/register_file.h"
#include "sim/devices/neural/task_manager.h"
#include "sim/devices/neural/time_base.h"

namespace sim {

class KernelBoard;

class NeuvarBoard : public BoardExtension {
public:
    static constexpr uint64_t kEngineBase = 0x26BC00000ull;
    static constexpr uint64_t kEngineBytes = 0x300000;
    static constexpr uint64_t kModeSwitchBase = 0x26B874000ull;
    static constexpr uint64_t kPowerTablesBase = 0x26B8EC000ull;
    static constexpr uint64_t kPowerTablesBytes = 0xC000;
    static constexpr uint64_t kWrapperTunablesBase = 0x26B000000ull;
    static constexpr uint64_t kWrapperBlockBase = 0x26B400000ull;
    static constexpr uint64_t kBlockBytes = 0x1000;
    static constexpr uint64_t kCameraDoorbellPage = 0x22B45C000ull;
    static constexpr unsigned kLineToSecure = 10, kLineToNonSecure = 11;
    static constexpr uint64_t kKmemBankSelect = 0x30000, kKmemWindow = 0x34000, kKmemWindowBytes = 0x10000;
    static constexpr unsigned kKmemBanks = 16;

    explicit NeuvarBoard(KernelBoard& board);
    ~NeuvarBoard() override;

    KernelBoard& kernel() { return kernel_; }
    NeuralTaskManager& task_manager() { return task_manager_; }
    RegisterFile& engine_regs() { return engine_regs_; }  // offsets in the engine block
    // Bank `bank` of the kernel memory, one word per 4 bytes of the window.
    std::vector<uint32_t>& kernel_memory(unsigned bank) { return kmem_[bank % kKmemBanks]; }
    NeuralEngineControl& control() { return control_; }
    RegisterFile& mode_switch() { return mode_switch_; }    // offsets from 0x26B874000
    RegisterFile& power_tables() { return power_tables_; }  // offsets from 0x26B8EC000
    NeuralTimeBase& time_base() { return time_base_; }
    NeuralPowerDomains& pmu() { return pmu_; }
    RegisterFile& wrapper_tunables() { return wrapper_tunables_; }  // offsets from 0x26B000000
    RegisterFile& wrapper_block() { return wrapper_block_; }        // offsets from 0x26B400000
    NeuralReceiveDoorbell& receive_doorbell() { return receive_doorbell_; }
    DoorbellPage& camera_doorbell() { return camera_doorbell_; }
    // The secure side asks for a switch: to secure use it first disables the
    // task queues (TQEn), as it must before raising line 10; back to normal
    // use raises line 11. A faulty secure side (`disable_queues` false)
    // raises line 10 with the queues still enabled.
    void request_secure_switch(bool to_secure, bool disable_queues = true);
    // The level the board last drove on a wrapper line.
    bool line_level(unsigned line) const { return line < lines_.size() && lines_[line]; }

private:
    void set_line(unsigned line, bool level);
    KernelBoard& kernel_;
    NeuralTaskManager task_manager_;
    RegisterFile engine_regs_;
    std::array<std::vector<uint32_t>, kKmemBanks> kmem_;
    NeuralEngineControl control_;
    RegisterFile mode_switch_;
    RegisterFile power_tables_;
    NeuralTimeBase time_base_;
    NeuralPowerDomains pmu_;
    RegisterFile wrapper_tunables_;
    RegisterFile wrapper_block_;
    NeuralReceiveDoorbell receive_doorbell_;
    DoorbellPage camera_doorbell_;
    std::array<bool, 192> lines_{};
};

}  // namespace sim
