// The simulated SoC: virtual clock, register bus, cores, and the baton that
// lets exactly one side run at a time (the host side, or one core). The host
// side drives it with run_for() and run_until_idle(); cores give the baton
// back when every core waits in WFI and no event is due within the run.
//
// With several cores, the running core may hand the baton to another core
// that can run at each delivery point (see delivery_point()); whether it
// does, and to which, is drawn from a generator seeded by the
// configuration, so a failing interleaving replays exactly.
//
// In the parallel mode the cores' host threads run at the same time instead;
// the SoC's own state is kept under the machine lock (MachineLock), and the
// host side runs only once every core has stopped (see run()).
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/cpu.h"
#include "sim/core/dram.h"
#include "sim/core/execution.h"
#include "sim/core/mmu.h"
#include "sim/core/profile.h"

namespace sim {

struct SocConfig {
    unsigned cpus = 1;
    uint64_t timer_hz = 24000000;
    uint64_t read_step_ticks = 1;  // time a register or timebase read takes
    // Execution: basic blocks of firmware code per tick of the counter (about
    // five instructions a block on a core near 1 GHz: 8 blocks per 41.7 ns
    // tick); 0 charges no time for execution.
    uint32_t blocks_per_tick = 8;
    uint64_t busy_limit_us = 10000000;   // run_until_idle gives up after this much busy time
    uint64_t dram_bytes = 256ull << 20;  // the DRAM arena (sparse)
    int dram_fd = -1;                    // a memfd shared with another simulation (two images), or -1 for a fresh arena
    // Interleaving of several cores: at a delivery point the running core
    // passes the baton on with a chance of one in `switch_one_in` (0: only
    // when it waits), to a core chosen by the generator seeded here.
    uint64_t interleave_seed = 1;
    uint32_t switch_one_in = 8;
    // The cores' host threads run the firmware at the same time; the
    // interleaving is the host's, so the two settings above mean nothing.
    bool parallel = false;
    CpuConfig cpu;
};

struct HaltReport {
    unsigned cpu;
    uint64_t reason;
    std::string message;
    uint64_t time_us;
};

class Soc {
public:
    explicit Soc(const SocConfig& config = {});
    ~Soc();
    Soc(const Soc&) = delete;
    Soc& operator=(const Soc&) = delete;

    const SocConfig& config() const { return config_; }
    bool parallel() const { return config_.parallel; }
    Clock& clock() { return clock_; }
    Bus& bus() { return bus_; }
    Dram& dram() { return dram_; }
    Mmu& mmu() { return mmu_; }
    Cpu& cpu(unsigned i) { return *cpus_.at(i); }
    unsigned cpu_count() const { return static_cast<unsigned>(cpus_.size()); }
    uint64_t now_us() const { return clock_.ticks_to_us(clock_.now()); }

    // Releases a core at `entry`, which runs on a fresh host stack.
    void start_cpu(unsigned index, std::function<void()> entry);

    // Host side, for a core that is powered down or halted: it starts again
    // at its entry on a fresh host stack, with its registers at their reset
    // values. A restart keeps the execution contexts of the run, so the
    // resume path can return into the one it saved; a cold start drops them
    // all (the caller reloads the image first). Throw std::logic_error for a
    // core that is running or was never started.
    void restart_core(unsigned index);
    void cold_start(unsigned index);
    bool powered_down(unsigned index = 0) const { return cpus_.at(index)->powered_down; }
    // Run on the powered-down core's side as it goes down, in the order
    // added: the models of its power domain lose their state here.
    void add_power_down_hook(std::function<void(unsigned cpu)> hook) { power_down_hooks_.push_back(std::move(hook)); }

    // Host side: run the cores for `us` microseconds of virtual time. In the
    // parallel mode every core runs; the call returns once all have stopped
    // at a port call (the world stops when a read reaches the run's limit, or
    // when every core waits and nothing is due within it).
    void run_for(uint64_t us);
    // Host side: run until every core waits and nothing is due now.
    void run_until_idle();
    // A run ends early once core 0 has halted and every core waits: time
    // stays where the halt left it (the runner's `--host auto`).
    void set_return_on_halt(bool on) { return_on_halt_ = on; }
    // The run under way ends early too, as at a halt, once every core waits
    // (the host's scenario is complete).
    void return_when_idle() { return_requested_ = true; }
    bool halted(unsigned index = 0) const { return cpus_.at(index)->halted; }
    const std::vector<HaltReport>& halts() const { return halts_; }
    std::function<void(const HaltReport&)> on_halt;

    // Core side (called by the CPU port on the running core's host thread).
    static Cpu* current();
    void wait_for_interrupt(Cpu& cpu);  // WFI/WFE with nothing pending
    void wfi(Cpu& cpu);                 // WFI: waits unless a wake-up is pending
    void wfe(Cpu& cpu);                 // WFE: consumes the event register
    void send_event();                  // SEV: the event register of every core
    // A register or timebase read. Inline: Zura's SPMI queues alone take
    // some 150,000 reads a virtual second.
    [[gnu::always_inline]] void time_step(Cpu& cpu) {
        if (profile::active() || parallel()) time_step_profiled(cpu);
        else time_step_sequential(cpu);
    }
    // A timebase read: its step, then CNTPCT_EL0. Inline, as the step: the
    // trace kit reads the timebase twice at every thread switch.
    inline uint64_t read_counter(Cpu& cpu);
    // The execution hook's count ran out: the blocks are charged, events due
    // fire, the run may end here and, with several cores, the turn may pass.
    // The caller takes pending interrupts after.
    void execution_point(Cpu& cpu);
    // Charges the blocks run since the core last looked and fires what came
    // due; every port call that reaches the SoC's state does this first.
    [[gnu::always_inline]] void settle(Cpu& cpu) {
        if (parallel()) {
            settle_parallel(cpu);
            return;
        }
        if (charge(cpu)) clock_.fire_due();
        // Charged above, and nothing ran since (the events' callbacks are host
        // code; one that re-arms leaves nothing to charge either).
        arm_charged(cpu);
    }
    // An interrupt line of `cpu` rose: when that core is the one running here,
    // its count runs out at the next block, which takes the interrupt.
    void line_raised(Cpu& cpu);
    // Before a core resumes or frees a context another core may still be
    // leaving (a kernel thread that moved or ended), it waits until that core
    // has: in the parallel mode by waiting, with the baton by passing it there.
    void wait_until_left(Cpu& cpu, HostContext* ctx);
    // The interleaving draws once a core has run a batch of blocks since its
    // last draw, or reached this many delivery points (code the hook does
    // not count still passes the baton).
    static constexpr uint64_t kDrawBlocks = 1024;
    static constexpr uint32_t kDrawPoints = 128;
    // A point where an interrupt may be taken: with several cores, the turn
    // may pass to another core that can run (drawn from the seed).
    void delivery_point(Cpu& cpu) {
        if (!draws_turns_) return;  // one core: nothing to draw
        draw_turn(cpu);
    }
    // True when delivery points do more than take interrupts: several cores
    // draw the turn there, the parallel mode parks a stopped world.
    bool draws_turns() const { return draws_turns_; }
    // Baton hand-overs between cores so far (for tests of the interleaving;
    // none in the parallel mode).
    uint64_t core_switches() const { return core_switches_; }
    void note_halt(Cpu& cpu, uint64_t reason, const char* message);
    // The running core powers down: it loses its registers and waits for the
    // host's restart. Returns once a restarted core switched back into the
    // context that called it (ziv_cpu_context_restore); never after a cold
    // start.
    void power_down(Cpu& cpu);
    // Resumes `target` on the running core (the resume path's way back into
    // a context saved before a power-down). The calling context (the entry's)
    // is never resumed; it is freed at the next cold start.
    [[noreturn]] void switch_to_saved(Cpu& cpu, HostContext* target);

    // True for the contexts the SoC owns (each core's boot context and the
    // entry contexts of restarts): the port only unbinds them from a frame.
    bool owns_context(const HostContext* ctx) const;
    const std::vector<HostContext*>& entry_contexts() const { return entry_contexts_; }
    // The port's record of which host context carries which kernel frame
    // (read-only: bind and unbind below change it with its cache).
    const std::unordered_map<const void*, HostContext*>& frame_contexts() const { return frame_contexts_; }
    // The record with a small direct-mapped cache in front: a hand-off
    // resumes the same few frames over and over. Changes of the record go
    // through bind and unbind, which keep the cache with it (a cold start
    // empties both).
    HostContext* frame_context(const void* frame) {
        FrameSlot& slot = frame_cache_[frame_slot(frame)];
        if (slot.frame == frame) return slot.context;
        auto it = frame_contexts_.find(frame);
        if (it == frame_contexts_.end()) return nullptr;
        slot = {frame, it->second};
        return it->second;
    }
    void bind_frame_context(const void* frame, HostContext* ctx) {
        frame_contexts_[frame] = ctx;
        frame_cache_[frame_slot(frame)] = {frame, ctx};
    }
    void unbind_frame_context(const void* frame) {
        frame_contexts_.erase(frame);
        FrameSlot& slot = frame_cache_[frame_slot(frame)];
        if (slot.frame == frame) slot = {};
    }
    // The firmware stack the kernel named for each frame's thread.
    std::unordered_map<const void*, FirmwareStack>& frame_stacks() { return frame_stacks_; }

private:
    friend class MachineLock;
    static constexpr int kHost = -1;
    static void cpu_thread_main(Soc* soc, Cpu* cpu);
    static void boot_entry(uint64_t soc, uint64_t cpu);
    [[noreturn]] static void run_entry(uint64_t soc, uint64_t cpu);
    void pass_to(int who);
    void draw_turn(Cpu& cpu);
    void wait_turn(int who);
    // Called by a core after it got the baton back: unwinds it on shutdown.
    void resume_or_unwind(Cpu& cpu);
    bool can_run(const Cpu& c) const;
    // The core whose running context is `ctx`; kHost when none.
    int core_running(const HostContext* ctx) const;
    // Another core that can run, drawn from the generator; kHost when none.
    int pick_other(const Cpu& self);
    uint64_t draw();
    void pass_between_cores(Cpu& from, int to);
    void run(uint64_t jump_limit, uint64_t busy_limit);
    void yield_to_host(Cpu& cpu);
    void request_restart(unsigned index, bool cold);
    // On the core: starts the entry again on a fresh boot context.
    void restart_here(Cpu& cpu);
    static void restart_entry(uint64_t soc, uint64_t cpu);
    void drop_contexts_of_previous_run(Cpu& cpu);
    void destroy_context(HostContext* ctx);
    // The parallel mode (lock: the machine lock, held).
    bool first_turn(Cpu& cpu);
    void park_while_stopped(Cpu& cpu, std::unique_lock<std::mutex>& lock);
    void park_if_stopped(Cpu& cpu);
    void stop_world();
    bool no_core_can_run() const;
    // Whether the run ends at this wait of every core (set_return_on_halt,
    // return_when_idle) instead of going on in time.
    bool returns_early() const { return (return_on_halt_ && cpus_[0]->halted) || return_requested_; }
    void run_parallel();
    void wait_parallel(Cpu& cpu, std::unique_lock<std::mutex>& lock);
    void time_step_parallel(Cpu& cpu);
    void time_step_profiled(Cpu& cpu);  // the profile on, or the parallel mode
    inline void time_step_sequential(Cpu& cpu);
    void settle_parallel(Cpu& cpu);
    // Execution (lock: the machine lock in the parallel mode).
    inline bool charge(Cpu& cpu);
    void arm(Cpu& cpu);
    inline void arm_charged(Cpu& cpu);  // arm() once charge() ran with nothing run since
    // The running host thread's count. With the profile on, the count runs out
    // at every point and the armed count is kept beside it (sim/core/profile.h).
    static int64_t exec_budget() {
        return profile::active() ? ziv_sim_exec_budget + profile::t_armed_count : ziv_sim_exec_budget;
    }
    static void set_exec_budget(int64_t b) {
        if (profile::active()) {
            profile::t_armed_count = b;
            b = 0;
        }
        ziv_sim_exec_budget = b;
    }
    uint64_t run_end() const { return run_end_; }

    SocConfig config_;
    Clock clock_;
    // Read at every register access, so beside the clock.
    uint64_t run_end_ = 0;  // the later of the run's two limits
    bool draws_turns_ = false;
    Bus bus_;
    Dram dram_;
    Mmu mmu_;
    std::vector<std::unique_ptr<Cpu>> cpus_;
    std::vector<HaltReport> halts_;
    struct FrameSlot {
        const void* frame = nullptr;
        HostContext* context = nullptr;
    };
    static constexpr size_t kFrameCacheSlots = 16;
    // Frames lie in the kernel's thread records, some hundreds of bytes apart.
    static size_t frame_slot(const void* frame) {
        auto a = reinterpret_cast<uintptr_t>(frame);
        return ((a >> 6) ^ (a >> 10)) & (kFrameCacheSlots - 1);
    }
    void forget_frame_cache() {
        for (FrameSlot& slot : frame_cache_) slot = {};
    }
    std::unordered_map<const void*, HostContext*> frame_contexts_;
    FrameSlot frame_cache_[kFrameCacheSlots];
    std::unordered_map<const void*, FirmwareStack> frame_stacks_;
    std::vector<std::function<void(unsigned)>> power_down_hooks_;
    // The entry contexts of restarts (owned like the cores' boot contexts;
    // freed at a cold start or with the SoC).
    std::vector<HostContext*> entry_contexts_;

    HostContext host_;  // the host side's context in the sequential mode
    std::thread::id host_thread_;
    std::mutex mutex_;
    std::condition_variable turn_cv_;
    int turn_ = kHost;
    bool shutting_down_ = false;
    bool return_on_halt_ = false;
    bool returned_on_halt_ = false;
    bool return_requested_ = false;
    uint64_t jump_limit_ = 0;
    uint64_t busy_limit_ = 0;
    uint64_t rng_state_ = 0;
    uint64_t core_switches_ = 0;
    // Parallel mode: the world is stopped (the host side runs) from the
    // construction to each run and again from the stop; stop_flag_ mirrors
    // it for the delivery points, which look without the lock.
    bool stop_ = true;
    std::atomic<bool> stop_flag_{true};
    unsigned started_ = 0;
    unsigned parked_ = 0;
    std::condition_variable machine_cv_;  // cores: wake-ups, the next run
    std::condition_variable host_cv_;     // the host: the last core parked
};

// Held around every access to the SoC's shared state in the parallel mode:
// the clock, the bus and its models, the cores' flags, the context records.
// A no-op in the sequential mode, where the baton orders everything. The
// release tells cores waiting in WFI to look at their wake-ups again.
class MachineLock {
public:
    // Inline: the sequential mode's register accesses pay only the test.
    explicit MachineLock(Soc& soc) {
        if (soc.parallel()) lock(soc);
    }
    ~MachineLock() {
        if (soc_) unlock();
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    void lock(Soc& soc);
    void unlock();
    Soc* soc_ = nullptr;  // null in the sequential mode
};

// ---- execution, inline: every register access comes here ----

// Folds the blocks run since the last arming into the carry, and whole
// ticks of it into the clock; true when time moved.
__attribute__((always_inline)) inline bool Soc::charge(Cpu& c) {
    int64_t budget = exec_budget();
    int64_t executed = c.exec_armed - budget;
    uint64_t per_tick = config_.blocks_per_tick;
    // The carry stays in a register until its one store (every register
    // access comes here).
    uint64_t carry = c.exec_carry;
    if (executed == 0 && carry < per_tick) return false;
    c.exec_armed = budget;
    if (executed > 0) {
        carry += static_cast<uint64_t>(executed);
        c.exec_blocks += static_cast<uint64_t>(executed);
    }
    if (per_tick == 0) {
        c.exec_carry = 0;
        return false;
    }
    if (carry < per_tick) {
        c.exec_carry = carry;
        return false;
    }
    // A power of two (the default) divides by a shift, not by the divider's
    // tens of cycles.
    uint64_t ticks;
    if ((per_tick & (per_tick - 1)) == 0) {
        ticks = carry >> __builtin_ctzll(per_tick);
        c.exec_carry = carry & (per_tick - 1);
    } else {
        ticks = carry / per_tick;
        c.exec_carry = carry % per_tick;
    }
    clock_.advance_to(clock_.now() + ticks);
    return true;
}

// arm() (soc.cpp) once the blocks are charged.
__attribute__((always_inline)) inline void Soc::arm_charged(Cpu& c) {
    // In the parallel mode each run-out takes the machine lock: a longer
    // batch keeps the cores apart (the host's interleaving is no replay).
    int64_t batch = parallel() ? 8 * kExecutionBatch : kExecutionBatch;
    int64_t budget = batch - 1;
    uint64_t per_tick = config_.blocks_per_tick;
    if (per_tick != 0) {
        uint64_t now = clock_.now();
        uint64_t horizon = std::min(clock_.next_event_time(), run_end());
        if (horizon <= now) {
            budget = 0;
        } else if (horizon - now < static_cast<uint64_t>(batch)) {
            uint64_t blocks = (horizon - now) * per_tick - c.exec_carry;  // carry < per_tick
            if (blocks - 1 < static_cast<uint64_t>(budget)) budget = static_cast<int64_t>(blocks - 1);
        }
    }
    set_exec_budget(budget);
    c.exec_armed = budget;
}

__attribute__((always_inline)) inline uint64_t Soc::read_counter(Cpu& cpu) {
    time_step(cpu);
    Cpu& now = *ziv_sim_current_cpu;  // the read step may have passed the turn
    MachineLock lock(*this);
    // What Cpu::read_sysreg answers for the counter, without its dispatch:
    // Zura reads the timebase some 40,000 times a virtual second.
    uint64_t ticks = clock_.now();
    now.regs().log(reg::CNTPCT_EL0, false, ticks);
    return ticks;
}

__attribute__((always_inline)) inline void Soc::time_step_sequential(Cpu& cpu) {
    charge(cpu);
    clock_.advance_to(clock_.now() + config_.read_step_ticks);
    clock_.fire_due();
    if (clock_.now() >= run_end()) yield_to_host(cpu);
    // Charged above, and nothing ran since: the events' callbacks are host
    // code, and the pass to the host side re-arms on its way back.
    arm_charged(cpu);
}

}  // namespace sim
