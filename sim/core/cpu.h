// One simulated arm64 core: PSTATE, the system-register file, the generic
// timer, its interrupt inputs, and the host contexts it executes on. The CPU
// port (kernel/arch/sim) gives these their instruction semantics.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/host_context.h"
#include "sim/core/sysregs.h"

namespace sim {

class Soc;

struct MaintenanceOp {
    enum Kind {
        DcCvac,
        DcIvac,
        DcCivac,
        DcCsw,
        DcIsw,
        DcCisw,
        IcIallu,
        TlbiVmalle1,
        TlbiVae1,
        TlbiVaale1is,
        TlbiVmalle1is,
        TlbiVaae1is
    } kind;
    uint64_t operand;
};

struct CpuConfig {
    uint64_t midr = 0x610F0140;
    uint32_t start_el = 1;
    uint64_t aidr = 0;
    uint64_t id_aa64mmfr0 = 0x1;  // 36-bit physical addresses
};

constexpr uint32_t kDaifD = 1u << 9, kDaifA = 1u << 8, kDaifI = 1u << 7, kDaifF = 1u << 6;
constexpr uint32_t kDaifAll = kDaifD | kDaifA | kDaifI | kDaifF;

class Cpu {
public:
    Cpu(Soc& soc, unsigned index, const CpuConfig& config);
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    Soc& soc() const { return soc_; }
    unsigned index() const { return index_; }

    // System registers with their side effects (timer, counter).
    uint64_t read_sysreg(uint32_t r);
    void write_sysreg(uint32_t r, uint64_t v);
    // A register without side effects (none of the timer's, none read-only):
    // the write is logged and stored as write_sysreg would, inline.
    void write_plain_sysreg(uint32_t r, uint64_t v) {
        regs_.log(r, true, v);
        regs_.set(r, v);
    }
    SysregFile& regs() { return regs_; }

    // PSTATE
    uint32_t daif = kDaifAll;
    uint32_t el = 1;
    uint32_t spsel = 1;
    uint32_t pan = 0;
    uint64_t sp = 0, fp = 0;       // nominal stack and frame pointer set by start-up
    uint64_t load_address = 0;     // where the loader placed the image
    uint64_t loader_argument = 0;  // x0 at the entry

    // Interrupt inputs, driven by the interrupt controller model; the
    // inter-processor doorbell (sim/devices/cpu_cluster) is a second IRQ
    // source of its own.
    // The lines are wires: in the parallel mode the core samples them at its
    // delivery points while a model on another core drives them (release, so
    // what the driver wrote before is seen by the handler that the line starts).
    // A line that rises while the core runs is taken at its next block.
    void set_irq(bool level) { set_line(kLineIrq, level); }
    void set_fiq(bool level) { set_line(kLineFiq, level); }
    void set_ipi(bool level) { set_line(kLineIpi, level); }
    bool irq_pending() const { return lines() & (kLineIrq | kLineIpi); }
    bool ipi_pending() const { return lines() & kLineIpi; }
    bool fiq_pending() const { return lines() & kLineFiq; }
    // A line is up that PSTATE does not mask (F the FIQ, I the IRQ and the
    // doorbell): one load, as every delivery point asks.
    bool unmasked_line_up() const { return lines() & kOpenLines[(daif >> 6) & 3]; }
    // A powered-down core wakes only for the restart the host asks for.
    bool wake_pending() const {
        return restart_pending ||
               (!halted && !powered_down && (irq_pending() || fiq_pending() || (in_wfe && event_register)));
    }
    // SEV sets it on every core; it wakes a WFE (in_wfe), never a WFI.
    bool event_register = false;
    bool in_wfe = false;
    // True while the core waits in WFI or WFE: it needs a wake-up before it
    // may take a turn. A core that is not waiting may be given the baton at
    // any delivery point.
    bool waiting = false;
    // Parallel mode: the core stopped at a port call while the world is
    // stopped (the host side runs), or has not had its first run yet.
    bool parked = false;

    // Where the generic timer's interrupt output goes.
    std::function<void(bool)> timer_output;
    bool timer_asserted() const;

    // Every cache and TLB operation, for tests; the record keeps the first
    // ones after a clear (a whole-cache walk fits) and stops growing there, so
    // long runs that clean buffers line by line stay small.
    static constexpr size_t kMaintenanceLimit = 1 << 18;
    std::vector<MaintenanceOp> maintenance;
    void note_maintenance(MaintenanceOp op) {
        if (maintenance.size() < kMaintenanceLimit) maintenance.push_back(op);
    }

    // Host execution state (owned by the SoC and the port).
    HostContext root;
    HostContext boot;
    HostContext* running = nullptr;
    std::thread thread;
    std::function<void()> entry;
    bool started = false;
    bool halted = false;
    // Power: a core powered down has lost its registers; the host restarts
    // it at `entry` (restart_pending), and a cold start also drops every
    // execution context of the run before.
    bool powered_down = false;
    bool restart_pending = false;
    bool cold_start_pending = false;
    unsigned power_downs = 0;
    unsigned restarts = 0;
    // What the core loses when it powers down: PSTATE, the system registers
    // (back to their reset values), the timer's compare and control.
    void reset_state();
    uint64_t halt_reason = 0;
    std::string halt_message;
    uint32_t exception_depth = 0;
    // Execution charged to the clock (sim/core/execution.h): the count given
    // at the last arming, and the blocks that do not yet make a whole tick.
    int64_t exec_armed = 0;
    uint64_t exec_carry = 0;
    uint64_t exec_blocks = 0;  // every block charged so far
    // The interleaving's last draw on this core: its blocks then, and the
    // delivery points since.
    uint64_t draw_mark_blocks = 0;
    uint32_t points_since_draw = 0;

private:
    void update_timer();
    void reset_registers();

    Soc& soc_;
    CpuConfig config_;
    unsigned index_;
    SysregFile regs_;
    static constexpr uint8_t kLineIrq = 1, kLineFiq = 2, kLineIpi = 4;
    // The inputs PSTATE leaves open, by its F (bit 0 here) and I (bit 1).
    static_assert(kDaifF == 1u << 6 && kDaifI == 1u << 7, "F and I are PSTATE bits 6 and 7");
    static constexpr uint8_t kOpenLines[4] = {kLineIrq | kLineFiq | kLineIpi, kLineIrq | kLineIpi, kLineFiq, 0};
    uint8_t lines() const { return lines_.load(std::memory_order_acquire); }
    void set_line(uint8_t line, bool level);
    std::atomic<uint8_t> lines_{0};  // the inputs that are up
    uint64_t cntp_ctl_ = 0;
    uint64_t cntp_cval_ = 0;
    Clock::EventId timer_event_ = 0;
    bool timer_level_ = false;
};

}  // namespace sim
