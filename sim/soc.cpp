#include "sim/soc.h"

#include <stdexcept>

#include "sim/core/fault_bridge.h"

namespace sim {

namespace {
thread_local Cpu* t_current_cpu = nullptr;
constexpr size_t kBootStackBytes = 1 << 20;
}  // namespace

Soc::Soc(const SocConfig& config)
    : config_(config), clock_(config.timer_hz), dram_(config.dram_bytes), mmu_(dram_),
      rng_state_(config.interleave_seed) {
  for (unsigned i = 0; i < config.cpus; ++i) cpus_.push_back(std::make_unique<Cpu>(*this, i, config.cpu));
}

Soc::~Soc() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutting_down_ = true;
  }
  for (auto& c : cpus_) {
    if (!c->started) continue;
    pass_to(static_cast<int>(c->index()));
    c->thread.join();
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

Cpu* Soc::current() { return t_current_cpu; }

void Soc::start_cpu(unsigned index, std::function<void()> entry) {
  Cpu& c = cpu(index);
  c.entry = std::move(entry);
  c.started = true;
  c.thread = std::thread(&Soc::cpu_thread_main, this, &c);
}

void Soc::cpu_thread_main(Soc* soc, Cpu* cpu) {
  soc->wait_turn(static_cast<int>(cpu->index()));
  if (soc->shutting_down_) return;
  t_current_cpu = cpu;
  fault_bridge_arm_thread();
  context_adopt_current_thread(&cpu->root);
  context_create(&cpu->boot, kBootStackBytes, &Soc::boot_entry,
                 reinterpret_cast<uint64_t>(soc), reinterpret_cast<uint64_t>(cpu));
  cpu->running = &cpu->boot;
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
  cpu->entry();
  // The entry code never returns on hardware; treat a return as a stopped core.
  soc->note_halt(*cpu, 0, "entry returned");
  for (;;) soc->wait_for_interrupt(*cpu);
}

void Soc::pass_to(int who) {
  std::lock_guard<std::mutex> lock(mutex_);
  turn_ = who;
  turn_cv_.notify_all();
}

void Soc::wait_turn(int who) {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_cv_.wait(lock, [&] { return turn_ == who; });
}

void Soc::resume_or_unwind(Cpu& cpu) {
  wait_turn(static_cast<int>(cpu.index()));
  if (!shutting_down_) return;
  HostContext* from = cpu.running;
  context_switch(from, &cpu.root);  // never comes back
}

// A core can take a turn unless it waits without a wake-up (halted and
// powered-down cores wait for good, or for the host's restart).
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
  ++core_switches_;
  pass_to(to);
  resume_or_unwind(from);
}

void Soc::delivery_point(Cpu& cpu) {
  if (cpus_.size() < 2 || config_.switch_one_in == 0) return;
  if (draw() % config_.switch_one_in != 0) return;
  int other = pick_other(cpu);
  if (other == kHost) return;
  pass_between_cores(cpu, other);
}

void Soc::run(uint64_t jump_limit, uint64_t busy_limit) {
  jump_limit_ = jump_limit;
  busy_limit_ = busy_limit;
  for (auto& c : cpus_) {
    if (!c->started || c->halted) continue;
    pass_to(static_cast<int>(c->index()));
    wait_turn(kHost);
    break;  // the cores pass the baton among themselves until all wait
  }
  clock_.advance_to(jump_limit);
  clock_.fire_due();
}

void Soc::run_for(uint64_t us) {
  uint64_t limit = clock_.now() + clock_.us_to_ticks(us);
  run(limit, limit);
}

void Soc::run_until_idle() {
  run(clock_.now(), clock_.now() + clock_.us_to_ticks(config_.busy_limit_us));
}

void Soc::yield_to_host(Cpu& cpu) {
  pass_to(kHost);
  resume_or_unwind(cpu);
}

void Soc::wait_for_interrupt(Cpu& cpu) {
  cpu.waiting = true;
  for (;;) {
    if (cpu.restart_pending) {
      // Comes back only when the resume path restored this context.
      cpu.waiting = false;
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
    if (next <= jump_limit_) {
      clock_.advance_to(next);
      clock_.fire_due();
      continue;
    }
    yield_to_host(cpu);
  }
  cpu.waiting = false;
}

void Soc::time_step(Cpu& cpu) {
  clock_.advance_to(clock_.now() + config_.read_step_ticks);
  clock_.fire_due();
  if (clock_.now() >= busy_limit_ && clock_.now() >= jump_limit_) yield_to_host(cpu);
}

void Soc::note_halt(Cpu& cpu, uint64_t reason, const char* message) {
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
  cpu.powered_down = true;
  ++cpu.power_downs;
  cpu.reset_state();
  for (auto& hook : power_down_hooks_) hook(cpu.index());
  while (cpu.powered_down) wait_for_interrupt(cpu);
}

// The entry starts on a fresh context of its own; every other context,
// the one that powered down included, stays as it is, so a context saved
// before the power-down can be resumed.
void Soc::restart_here(Cpu& cpu) {
  auto* fresh = new HostContext;
  context_create(fresh, kBootStackBytes, &Soc::restart_entry, reinterpret_cast<uint64_t>(this),
                 reinterpret_cast<uint64_t>(&cpu));
  entry_contexts_.push_back(fresh);
  cpu.restart_pending = false;
  cpu.powered_down = false;
  cpu.reset_state();
  ++cpu.restarts;
  HostContext* from = cpu.running;
  cpu.running = fresh;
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
  cpu.cold_start_pending = false;
  for (auto& [frame, ctx] : frame_contexts_) {
    if (owns_context(ctx)) ctx->frame = nullptr;
    else destroy_context(ctx);
  }
  frame_contexts_.clear();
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

}  // namespace sim
