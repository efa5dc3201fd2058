#include "sim/soc.h"

#include <sched.h>

#include <algorithm>
#include <stdexcept>

#include "sim/core/execution.h"
#include "sim/core/fault_bridge.h"
#include "sim/core/profile.h"

__thread int64_t ziv_sim_exec_budget = sim::kHostExecutionBudget;
__thread uint64_t ziv_sim_stack_low = 0;
__thread uint64_t ziv_sim_stack_low_pc = 0;
__thread sim::Cpu* ziv_sim_current_cpu = nullptr;

namespace sim {

namespace {
constexpr size_t kBootStackBytes = 1 << 20;

}  // namespace

__attribute__((noinline)) uint64_t stack_low() { return ziv_sim_stack_low; }
__attribute__((noinline)) uint64_t stack_low_pc() { return ziv_sim_stack_low_pc; }
__attribute__((noinline)) void set_stack_low(uint64_t low) { ziv_sim_stack_low = low; }
__attribute__((noinline)) void charge_blocks(int64_t blocks) { ziv_sim_exec_budget -= blocks; }

Soc::Soc(const SocConfig& config)
    : config_(config),
      clock_(config.timer_hz),
      dram_(config.dram_bytes, config.dram_fd),
      mmu_(dram_),
      rng_state_(config.interleave_seed) {
    for (unsigned i = 0; i < config.cpus; ++i) cpus_.push_back(std::make_unique<Cpu>(*this, i, config.cpu));
    draws_turns_ = config.parallel || (config.cpus >= 2 && config.switch_one_in != 0);
    // An event that becomes the earliest shortens the running core's stretch
    // (in the parallel mode the caller holds the machine lock).
    clock_.set_on_earlier([this] {
        Cpu* c = ziv_sim_current_cpu;
        if (c && &c->soc() == this) arm(*c);
    });
    profile::attach(*this);
}

void MachineLock::lock(Soc& soc) {
    soc.mutex_.lock();
    soc_ = &soc;
}

void MachineLock::unlock() {
    soc_->machine_cv_.notify_all();
    soc_->mutex_.unlock();
}

Soc::~Soc() {
    profile::detach(*this);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutting_down_ = true;
        machine_cv_.notify_all();
    }
    // Sequential cores are contexts on the host's thread: they are simply
    // never resumed again.
    for (auto& c : cpus_) {
        if (c->thread.joinable()) c->thread.join();
        // A run that ended on a core leaves this thread naming it: firmware
        // code called after the SoC is gone must find no core, not a freed one.
        if (ziv_sim_current_cpu == c.get()) ziv_sim_current_cpu = nullptr;
    }
    for (auto& [frame, ctx] : frame_contexts_) {
        if (owns_context(ctx)) continue;  // a core's start-up contexts are the SoC's own
        context_destroy(ctx);
        delete ctx;
    }
    for (HostContext* ctx : entry_contexts_) destroy_context(ctx);
    for (auto& c : cpus_) context_destroy(&c->boot);
}

void Soc::destroy_context(HostContext* ctx) {
    context_destroy(ctx);
    delete ctx;
}

Cpu* Soc::current() { return ziv_sim_current_cpu; }

void Soc::start_cpu(unsigned index, std::function<void()> entry) {
    Cpu& c = cpu(index);
    c.entry = std::move(entry);
    c.started = true;
    if (!parallel()) {
        // Sequentially a core is a context on the host's own thread: a pass of
        // the turn is a stack switch, with no kernel wait or wake.
        context_create(&c.boot, kBootStackBytes, &Soc::boot_entry, reinterpret_cast<uint64_t>(this),
                       reinterpret_cast<uint64_t>(&c));
        c.running = &c.boot;
        return;
    }
    // Parallel mode: the caller holds the machine lock (a core's release
    // write) or the world is stopped (the host); the core counts as parked
    // until its first run.
    ++started_;
    c.parked = true;
    ++parked_;
    c.thread = std::thread(&Soc::cpu_thread_main, this, &c);
}

void Soc::cpu_thread_main(Soc* soc, Cpu* cpu) {
    if (!soc->first_turn(*cpu)) return;
    ziv_sim_current_cpu = cpu;
    fault_bridge_arm_thread();
    {
        MachineLock lock(*soc);  // other cores' port calls look at these stacks
        context_adopt_current_thread(&cpu->root);
        context_create(&cpu->boot, kBootStackBytes, &Soc::boot_entry, reinterpret_cast<uint64_t>(soc),
                       reinterpret_cast<uint64_t>(cpu));
        cpu->running = &cpu->boot;
    }
    context_switch(&cpu->root, &cpu->boot);
    // Back on the thread's own stack: the SoC is shutting down.
    fault_bridge_disarm_thread();
}

void Soc::boot_entry(uint64_t soc_word, uint64_t cpu_word) {
    context_entered();
    run_entry(soc_word, cpu_word);
}

void Soc::run_entry(uint64_t soc_word, uint64_t cpu_word) {
    auto* soc = reinterpret_cast<Soc*>(soc_word);
    auto* cpu = reinterpret_cast<Cpu*>(cpu_word);
    {
        MachineLock lock(*soc);
        soc->arm(*cpu);
    }
    cpu->entry();
    // The entry code never returns on hardware; treat a return as a stopped core.
    soc->note_halt(*cpu, 0, "entry returned");
    for (;;) soc->wait_for_interrupt(*cpu);
}

// Sequential mode: switches from the side that runs to `who` and returns
// when the turn comes back here. The budget and the stack mark of the host
// thread belong to whoever runs: a core keeps its mark across the pass.
void Soc::pass_to(int who) {
    HostContext* from = turn_ == kHost ? &host_ : cpus_[turn_]->running;
    HostContext* to = who == kHost ? &host_ : cpus_[who]->running;
    uint64_t low = stack_low();
    turn_ = who;
    ziv_sim_current_cpu = who == kHost ? nullptr : cpus_[who].get();
    if (from != to) context_pass(from, to);
    set_stack_low(low);
}

void Soc::wait_turn(int who) {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_cv_.wait(lock, [&] { return turn_ == who; });
}

void Soc::resume_or_unwind(Cpu& cpu) {
    if (!parallel()) {  // the pass returned: the turn is back
        // The count is the host thread's and the side that had the turn armed
        // it last: this core was charged before it passed and ran nothing
        // since, so it arms afresh without charging what the other side left.
        arm_charged(cpu);
        return;
    }
    wait_turn(static_cast<int>(cpu.index()));
    if (!shutting_down_) {
        arm(cpu);
        return;
    }
    HostContext* from = cpu.running;
    context_switch(from, &cpu.root);  // never comes back
}

// A core can take a turn unless it waits without a wake-up (halted and
// powered-down cores wait for good, or for the host's restart).
int Soc::core_running(const HostContext* ctx) const {
    for (auto& c : cpus_)
        if (c->running == ctx) return static_cast<int>(c->index());
    return kHost;
}

bool Soc::can_run(const Cpu& c) const { return c.started && (!c.waiting || c.wake_pending()); }

// splitmix64: small, and the same sequence on every host.
uint64_t Soc::draw() {
    uint64_t z = (rng_state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int Soc::pick_other(const Cpu& self) {
    int candidates[64];
    int n = 0;
    for (auto& c : cpus_) {
        if (c.get() == &self || !can_run(*c) || n == 64) continue;
        candidates[n++] = static_cast<int>(c->index());
    }
    if (n == 0) return kHost;
    if (n == 1) return candidates[0];
    return candidates[draw() % static_cast<uint64_t>(n)];
}

void Soc::pass_between_cores(Cpu& from, int to) {
    charge(from);
    ++core_switches_;
    // A core that could run but gave the turn away stands still while the
    // clock goes on: it is not waiting for an interrupt, nor running code.
    bool stands = profile::active() && !from.waiting;
    if (stands) profile::turn_wait_begins(from.index(), clock_.now());
    pass_to(to);
    if (stands) profile::turn_wait_ends(from.index(), clock_.now());
    resume_or_unwind(from);
}

// No settling here: the count runs out exactly at the next event, so
// while it lasts nothing is due that could raise a line.
void Soc::draw_turn(Cpu& cpu) {
    if (parallel()) {
        park_if_stopped(cpu);
        return;
    }
    // A draw per stretch of code run, not per point: a core that reaches the
    // SoC at every register access would otherwise hand the baton on some
    // hundred times as often as one that only computes (whose points are its
    // budget's run-outs, a batch apart), and crawl beside it.
    const int64_t pending = cpu.exec_armed - exec_budget();
    const uint64_t run = cpu.exec_blocks + static_cast<uint64_t>(pending > 0 ? pending : 0);
    if (++cpu.points_since_draw < kDrawPoints && run >= cpu.draw_mark_blocks &&
        run - cpu.draw_mark_blocks < kDrawBlocks)
        return;
    cpu.draw_mark_blocks = run;
    cpu.points_since_draw = 0;
    if (draw() % config_.switch_one_in != 0) return;
    int other = pick_other(cpu);
    if (other == kHost) return;
    pass_between_cores(cpu, other);
}

void Soc::run(uint64_t jump_limit, uint64_t busy_limit) {
    jump_limit_ = jump_limit;
    busy_limit_ = busy_limit;
    run_end_ = busy_limit > jump_limit ? busy_limit : jump_limit;
    if (parallel()) {
        run_parallel();
        return;
    }
    for (auto& c : cpus_) {
        if (!c->started || c->halted) continue;
        // The host's side is whatever thread runs the SoC (its stack is read
        // once: the main thread's bounds come from the process's maps).
        if (host_thread_ != std::this_thread::get_id()) {
            context_adopt_current_thread(&host_);
            fault_bridge_arm_thread();
            host_thread_ = std::this_thread::get_id();
        }
        pass_to(static_cast<int>(c->index()));
        set_exec_budget(kHostExecutionBudget);
        break;  // the cores pass the baton among themselves until all wait
    }
    if (returned_on_halt_) {
        returned_on_halt_ = return_requested_ = false;
        return;
    }
    clock_.advance_to(jump_limit);
    clock_.fire_due();
}

void Soc::run_for(uint64_t us) {
    uint64_t limit = clock_.now() + clock_.us_to_ticks(us);
    run(limit, limit);
}

void Soc::run_until_idle() { run(clock_.now(), clock_.now() + clock_.us_to_ticks(config_.busy_limit_us)); }

void Soc::yield_to_host(Cpu& cpu) {
    charge(cpu);
    pass_to(kHost);
    resume_or_unwind(cpu);
}

void Soc::wait_for_interrupt(Cpu& cpu) {
    if (parallel()) {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_parallel(cpu, lock);
        return;
    }
    cpu.waiting = true;
    if (profile::active()) profile::wait_begins(cpu.index(), clock_.now());
    for (;;) {
        if (cpu.restart_pending) {
            // Comes back only when the resume path restored this context.
            cpu.waiting = false;
            if (profile::active()) profile::wait_ends(cpu.index(), clock_.now());
            restart_here(cpu);
            return;
        }
        if (cpu.wake_pending()) break;
        int other = pick_other(cpu);
        if (other != kHost) {
            pass_between_cores(cpu, other);
            continue;
        }
        uint64_t next = clock_.next_event_time();
        if (returns_early()) {
            returned_on_halt_ = true;
            yield_to_host(cpu);
            continue;
        }
        if (next <= jump_limit_) {
            clock_.advance_to(next);
            clock_.fire_due();
            continue;
        }
        yield_to_host(cpu);
    }
    cpu.waiting = false;
    if (profile::active()) profile::wait_ends(cpu.index(), clock_.now());
    arm(cpu);
}

void Soc::wfi(Cpu& cpu) {
    settle(cpu);
    if (parallel()) {
        wait_for_interrupt(cpu);  // looks at the wake-up under the lock
        return;
    }
    if (!cpu.wake_pending()) wait_for_interrupt(cpu);
}

void Soc::wfe(Cpu& cpu) {
    settle(cpu);
    if (parallel()) {
        std::unique_lock<std::mutex> lock(mutex_);
        cpu.in_wfe = true;
        if (!cpu.wake_pending()) wait_parallel(cpu, lock);
        // wait_parallel returns with the lock held, unless the core restarted.
        if (!lock.owns_lock()) lock.lock();
        cpu.in_wfe = false;
        cpu.event_register = false;
        return;
    }
    cpu.in_wfe = true;
    if (!cpu.wake_pending()) wait_for_interrupt(cpu);
    cpu.in_wfe = false;
    cpu.event_register = false;
}

void Soc::send_event() {
    MachineLock lock(*this);
    for (auto& c : cpus_) c->event_register = true;
}

void Soc::time_step_profiled(Cpu& cpu) {
    if (profile::active()) profile::read_step(cpu, config_.read_step_ticks);
    if (parallel()) {
        time_step_parallel(cpu);
        return;
    }
    time_step_sequential(cpu);
}

// ---- execution ----

// The count until the next event or the run's end, at most one batch: the
// block that reaches it is the one that runs the count out.
void Soc::arm(Cpu& c) {
    charge(c);
    arm_charged(c);
}

void Soc::line_raised(Cpu& c) {
    if (ziv_sim_current_cpu != &c) return;
    int64_t executed = c.exec_armed - exec_budget();
    if (executed > 0) {
        c.exec_carry += static_cast<uint64_t>(executed);
        c.exec_blocks += static_cast<uint64_t>(executed);
    }
    set_exec_budget(0);
    c.exec_armed = 0;
}

void Soc::settle_parallel(Cpu& cpu) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (charge(cpu)) {
        clock_.fire_due();
        machine_cv_.notify_all();
    }
    arm(cpu);
}

void Soc::execution_point(Cpu& cpu) {
    if (parallel()) {
        std::unique_lock<std::mutex> lock(mutex_);
        park_while_stopped(cpu, lock);
        if (charge(cpu)) {
            clock_.fire_due();
            machine_cv_.notify_all();
        }
        if (clock_.now() >= run_end()) {
            stop_world();
            park_while_stopped(cpu, lock);
        }
        arm(cpu);
        return;
    }
    if (charge(cpu)) clock_.fire_due();
    if (clock_.now() >= run_end()) yield_to_host(cpu);
    arm(cpu);
}

void Soc::note_halt(Cpu& cpu, uint64_t reason, const char* message) {
    MachineLock lock(*this);
    charge(cpu);
    cpu.halted = true;
    cpu.halt_reason = reason;
    cpu.halt_message = message ? message : "";
    halts_.push_back({cpu.index(), reason, cpu.halt_message, now_us()});
    if (on_halt) on_halt(halts_.back());
}

void Soc::request_restart(unsigned index, bool cold) {
    Cpu& c = cpu(index);
    if (!c.started) throw std::logic_error("core " + std::to_string(index) + " was never started");
    if (!c.powered_down && !c.halted) throw std::logic_error("core " + std::to_string(index) + " is running");
    c.halted = false;
    c.restart_pending = true;
    c.cold_start_pending = cold;
}

void Soc::restart_core(unsigned index) { request_restart(index, false); }
void Soc::cold_start(unsigned index) { request_restart(index, true); }

void Soc::power_down(Cpu& cpu) {
    {
        MachineLock lock(*this);
        charge(cpu);
        cpu.powered_down = true;
        ++cpu.power_downs;
        cpu.reset_state();
        for (auto& hook : power_down_hooks_) hook(cpu.index());
    }
    while (cpu.powered_down) wait_for_interrupt(cpu);
}

// The entry starts on a fresh context of its own; every other context,
// the one that powered down included, stays as it is, so a context saved
// before the power-down can be resumed.
void Soc::restart_here(Cpu& cpu) {
    auto* fresh = new HostContext;
    {
        MachineLock lock(*this);
        context_create(fresh, kBootStackBytes, &Soc::restart_entry, reinterpret_cast<uint64_t>(this),
                       reinterpret_cast<uint64_t>(&cpu));
        entry_contexts_.push_back(fresh);
        cpu.restart_pending = false;
        cpu.powered_down = false;
        cpu.reset_state();
        ++cpu.restarts;
        arm(cpu);
    }
    HostContext* from = cpu.running;
    cpu.running = fresh;
    set_stack_low(0);  // the entry runs as start-up, on a stack of its own
    context_switch(from, fresh);
}

bool Soc::owns_context(const HostContext* ctx) const {
    for (auto& c : cpus_)
        if (ctx == &c->boot) return true;
    for (const HostContext* entry : entry_contexts_)
        if (ctx == entry) return true;
    return false;
}

void Soc::restart_entry(uint64_t soc_word, uint64_t cpu_word) {
    context_entered();
    auto* soc = reinterpret_cast<Soc*>(soc_word);
    auto* cpu = reinterpret_cast<Cpu*>(cpu_word);
    if (cpu->cold_start_pending) soc->drop_contexts_of_previous_run(*cpu);
    run_entry(soc_word, cpu_word);
}

// A cold start forgets the run before: every context other than the one
// now running (the fresh entry context) is freed.
void Soc::drop_contexts_of_previous_run(Cpu& cpu) {
    MachineLock lock(*this);
    cpu.cold_start_pending = false;
    for (auto& [frame, ctx] : frame_contexts_) {
        if (owns_context(ctx)) ctx->frame = nullptr;
        else destroy_context(ctx);
    }
    frame_contexts_.clear();
    forget_frame_cache();
    frame_stacks_.clear();
    for (HostContext*& entry : entry_contexts_) {
        if (entry == cpu.running) continue;
        destroy_context(entry);
        entry = nullptr;
    }
    std::erase(entry_contexts_, nullptr);
    context_destroy(&cpu.boot);
}

void Soc::switch_to_saved(Cpu& cpu, HostContext* target) {
    HostContext* from = cpu.running;
    cpu.running = target;
    context_switch(from, target);
    __builtin_unreachable();
}

// ---- the parallel mode ----

bool Soc::first_turn(Cpu& cpu) {
    std::unique_lock<std::mutex> lock(mutex_);
    machine_cv_.wait(lock, [&] { return !stop_ || shutting_down_; });
    cpu.parked = false;
    --parked_;
    return !shutting_down_;
}

// While the world is stopped the core stays here, counted as parked; at the
// shutdown it leaves for its thread's own stack and never comes back.
void Soc::park_while_stopped(Cpu& cpu, std::unique_lock<std::mutex>& lock) {
    if (!stop_ && !shutting_down_) return;
    cpu.parked = true;
    ++parked_;
    host_cv_.notify_all();
    machine_cv_.wait(lock, [&] { return !stop_ || shutting_down_; });
    cpu.parked = false;
    --parked_;
    if (!shutting_down_) return;
    lock.unlock();
    context_switch(cpu.running, &cpu.root);
}

void Soc::park_if_stopped(Cpu& cpu) {
    if (!stop_flag_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    park_while_stopped(cpu, lock);
}

void Soc::stop_world() {
    stop_ = true;
    stop_flag_.store(true, std::memory_order_release);
    machine_cv_.notify_all();
}

bool Soc::no_core_can_run() const {
    for (auto& c : cpus_)
        if (can_run(*c)) return false;
    return true;
}

void Soc::run_parallel() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (started_ > 0) {
        stop_ = false;
        stop_flag_.store(false, std::memory_order_release);
        machine_cv_.notify_all();
        host_cv_.wait(lock, [&] { return stop_ && parked_ == started_; });
    }
    if (returns_early()) {
        return_requested_ = false;
        return;
    }
    clock_.advance_to(jump_limit_);
    clock_.fire_due();
}

// Like the sequential wait, but a core that cannot run sleeps until another
// one changes something; the last core to wait makes time jump, or stops
// the world when nothing is due within the run. Returns with the lock
// held, except after a restart (the restarted core resumed this context).
void Soc::wait_parallel(Cpu& cpu, std::unique_lock<std::mutex>& lock) {
    cpu.waiting = true;
    for (;;) {
        park_while_stopped(cpu, lock);
        if (cpu.restart_pending) {
            cpu.waiting = false;
            lock.unlock();
            restart_here(cpu);
            return;
        }
        if (cpu.wake_pending()) break;
        if (!no_core_can_run()) {
            machine_cv_.wait(lock);
            continue;
        }
        uint64_t next = clock_.next_event_time();
        if (next <= jump_limit_ && !returns_early()) {
            clock_.advance_to(next);
            clock_.fire_due();
            machine_cv_.notify_all();
        } else {
            stop_world();
        }
    }
    cpu.waiting = false;
    arm(cpu);
}

void Soc::time_step_parallel(Cpu& cpu) {
    std::unique_lock<std::mutex> lock(mutex_);
    park_while_stopped(cpu, lock);
    charge(cpu);
    clock_.advance_to(clock_.now() + config_.read_step_ticks);
    clock_.fire_due();
    machine_cv_.notify_all();  // the events may have woken a waiting core
    if (clock_.now() >= run_end()) {
        stop_world();
        park_while_stopped(cpu, lock);
    }
    arm(cpu);
}

void Soc::wait_until_left(Cpu& cpu, HostContext* ctx) {
    if (!parallel()) {
        // The baton may have passed while the core that runs the context was
        // still leaving it (a thread ended or switched out there): that core
        // goes on until it has.
        while (!context_free(ctx)) {
            int holder = core_running(ctx);
            if (holder == kHost) return;
            pass_between_cores(cpu, holder);
        }
        return;
    }
    while (!context_free(ctx)) {
        park_if_stopped(cpu);
        sched_yield();
    }
}

}  // namespace sim
