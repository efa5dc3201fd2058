// The CPU port on the simulated core. Each call gives one arm64 instruction
// (or fixed sequence) its meaning on the simulated core: PSTATE and system
// registers live in sim::Cpu, exceptions enter the kernel's vector table
// through VBAR_EL1, and an exception return that finds another frame in
// TPIDRRO_EL0 resumes the host context that carries that frame.
#include "arch/cpu.h"

#include <cstdio>

#include "sim/soc.h"

namespace {

using sim::Cpu;
using sim::Soc;

constexpr size_t kThreadHostStackBytes = 256 * 1024;
constexpr uint32_t kEcSvc = 0x15, kEcSError = 0x2F;

Cpu& cpu() { return *Soc::current(); }

uint64_t pstate_to_spsr(const Cpu& c) {
  uint64_t mode = (static_cast<uint64_t>(c.el) << 2) | c.spsel;
  return (c.daif & sim::kDaifAll) | mode;
}

void spsr_to_pstate(Cpu& c, uint64_t spsr) {
  c.daif = static_cast<uint32_t>(spsr) & sim::kDaifAll;
  c.el = (spsr >> 2) & 3;
  c.spsel = spsr & 1;
}

void thread_context_start(uint64_t frame_word, uint64_t) {
  sim::context_entered();
  auto* frame = reinterpret_cast<ziv_exception_frame*>(frame_word);
  spsr_to_pstate(cpu(), frame->spsr);
  auto resume = reinterpret_cast<void (*)(uint64_t, uint64_t)>(frame->elr);
  resume(frame->x[0], frame->x[1]);
  ziv_cpu_note_halt(0, "thread context returned");
  for (;;) ziv_cpu_wfi();
}

// Resumes the host context carrying `target`, creating it on first use.
void resume_frame(Cpu& c, ziv_exception_frame* target) {
  auto& contexts = c.soc().frame_contexts();
  auto it = contexts.find(target);
  sim::HostContext* next;
  if (it != contexts.end()) {
    next = it->second;
  } else {
    next = new sim::HostContext;
    sim::context_create(next, kThreadHostStackBytes, &thread_context_start,
                        reinterpret_cast<uint64_t>(target), 0);
    contexts.emplace(target, next);
  }
  sim::HostContext* prev = c.running;
  c.running = next;
  sim::context_switch(prev, next);
}

void take_exception(Cpu& c, unsigned type, uint32_t esr, uint64_t far) {
  bool from_thread = c.spsel == 0;
  auto* entry_frame = reinterpret_cast<ziv_exception_frame*>(c.regs().get(sim::reg::TPIDRRO_EL0));
  ziv_exception_frame nested{};
  ziv_exception_frame* frame = &nested;
  if (from_thread && entry_frame) {
    frame = entry_frame;
    c.soc().frame_contexts()[frame] = c.running;
  }
  frame->spsr = pstate_to_spsr(c);
  frame->esr = esr;
  frame->far = far;
  c.regs().set(sim::reg::ESR_EL1, esr);
  c.regs().set(sim::reg::FAR_EL1, far);
  c.regs().set(sim::reg::SPSR_EL1, frame->spsr);
  c.daif = sim::kDaifAll;
  c.spsel = 1;
  c.el = 1;
  c.exception_depth++;

  auto* table = reinterpret_cast<const ziv_vector_table*>(c.regs().get(sim::reg::VBAR_EL1));
  unsigned group = from_thread ? ZIV_VEC_CUR_SP0 : ZIV_VEC_CUR_SPX;
  table->entry[group + type](frame, esr);

  Cpu& after = cpu();
  after.exception_depth--;
  if (from_thread) {
    auto* target = reinterpret_cast<ziv_exception_frame*>(after.regs().get(sim::reg::TPIDRRO_EL0));
    if (target && target != entry_frame) {
      resume_frame(after, target);
      // Resumed later, possibly on another core: restore our own frame's state.
    }
  }
  spsr_to_pstate(cpu(), frame->spsr);
}

void deliver(Cpu& c) {
  for (;;) {
    Cpu& now = cpu();
    if (!(now.daif & sim::kDaifF) && now.fiq_pending()) {
      take_exception(now, ZIV_VEC_FIQ, 0, 0);
    } else if (!(now.daif & sim::kDaifI) && now.irq_pending()) {
      take_exception(now, ZIV_VEC_IRQ, 0, 0);
    } else {
      return;
    }
  }
  (void)c;
}

void bus_error(Cpu& c, uint64_t pa) {
  take_exception(c, ZIV_VEC_SERROR, kEcSError << 26, pa);
}

}  // namespace

extern "C" {

uint64_t ziv_cpu_sysreg_read(uint32_t reg) {
  Cpu& c = cpu();
  if (reg == sim::reg::CNTPCT_EL0) {
    c.soc().time_step(c);
    uint64_t v = cpu().read_sysreg(reg);
    deliver(cpu());
    return v;
  }
  return c.read_sysreg(reg);
}

void ziv_cpu_sysreg_write(uint32_t reg, uint64_t value) { cpu().write_sysreg(reg, value); }

uint32_t ziv_cpu_daif(void) { return cpu().daif; }
void ziv_cpu_daif_set(uint32_t bits) { cpu().daif |= bits & sim::kDaifAll; }
void ziv_cpu_daif_clear(uint32_t bits) {
  cpu().daif &= ~(bits & sim::kDaifAll);
  deliver(cpu());
}
uint32_t ziv_cpu_current_el(void) { return cpu().el; }
uint32_t ziv_cpu_spsel(void) { return cpu().spsel; }
void ziv_cpu_spsel_write(uint32_t sel) { cpu().spsel = sel & 1; }
void ziv_cpu_set_pan(uint32_t on) { cpu().pan = on & 1; }
void ziv_cpu_drop_to_el1(uint64_t spsr) { spsr_to_pstate(cpu(), spsr); }
void ziv_cpu_set_stack(uint64_t sp, uint64_t fp) {
  cpu().sp = sp;
  cpu().fp = fp;
}

void ziv_cpu_wfi(void) {
  Cpu& c = cpu();
  if (!c.wake_pending()) c.soc().wait_for_interrupt(c);
  deliver(cpu());
}

void ziv_cpu_wfe(void) {
  Cpu& c = cpu();
  if (!c.wake_pending()) c.soc().wait_for_interrupt(c);
  cpu().event_register = false;
  deliver(cpu());
}

void ziv_cpu_sev(void) {
  Soc& soc = cpu().soc();
  for (unsigned i = 0; i < soc.cpu_count(); ++i) soc.cpu(i).event_register = true;
}

void ziv_cpu_svc(uint32_t imm) {
  Cpu& c = cpu();
  take_exception(c, ZIV_VEC_SYNC, (kEcSvc << 26) | (1u << 25) | (imm & 0xFFFF), 0);
  deliver(cpu());
}

void ziv_cpu_poll_interrupts(void) { deliver(cpu()); }

void ziv_cpu_isb(void) {}
void ziv_cpu_dsb_sy(void) {}
void ziv_cpu_dmb(void) {}

void ziv_cpu_dc(enum ziv_dc_op op, uint64_t operand) {
  static constexpr sim::MaintenanceOp::Kind kinds[] = {
      sim::MaintenanceOp::DcCvac, sim::MaintenanceOp::DcIvac, sim::MaintenanceOp::DcCivac,
      sim::MaintenanceOp::DcCsw,  sim::MaintenanceOp::DcIsw,  sim::MaintenanceOp::DcCisw};
  cpu().maintenance.push_back({kinds[op], operand});
}
void ziv_cpu_ic_iallu(void) { cpu().maintenance.push_back({sim::MaintenanceOp::IcIallu, 0}); }
void ziv_cpu_tlbi_vmalle1(void) { cpu().maintenance.push_back({sim::MaintenanceOp::TlbiVmalle1, 0}); }
void ziv_cpu_tlbi_vae1(uint64_t va) { cpu().maintenance.push_back({sim::MaintenanceOp::TlbiVae1, va}); }

static uint64_t mmio_read(uint64_t pa, unsigned width) {
  Cpu& c = cpu();
  c.soc().time_step(c);
  uint64_t v = 0;
  if (!cpu().soc().bus().read(pa, width, &v)) {
    bus_error(cpu(), pa);
    v = width == 4 ? 0xFFFFFFFFull : ~0ull;
  }
  deliver(cpu());
  return v;
}

static void mmio_write(uint64_t pa, unsigned width, uint64_t value) {
  Cpu& c = cpu();
  if (!c.soc().bus().write(pa, width, value)) bus_error(c, pa);
  deliver(cpu());
}

uint32_t ziv_cpu_mmio_read32(uint64_t pa) { return static_cast<uint32_t>(mmio_read(pa, 4)); }
uint64_t ziv_cpu_mmio_read64(uint64_t pa) { return mmio_read(pa, 8); }
void ziv_cpu_mmio_write32(uint64_t pa, uint32_t value) { mmio_write(pa, 4, value); }
void ziv_cpu_mmio_write64(uint64_t pa, uint64_t value) { mmio_write(pa, 8, value); }

uint64_t ziv_cpu_load_address(void) { return cpu().load_address; }
uint64_t ziv_cpu_loader_argument(void) { return cpu().loader_argument; }

void ziv_cpu_note_halt(uint64_t reason, const char* message) {
  Cpu& c = cpu();
  c.soc().note_halt(c, reason, message);
}

void ziv_cpu_frame_release(ziv_exception_frame* frame) {
  auto& contexts = cpu().soc().frame_contexts();
  auto it = contexts.find(frame);
  if (it == contexts.end()) return;
  Soc& soc = cpu().soc();
  for (unsigned i = 0; i < soc.cpu_count(); ++i) {
    if (it->second == &soc.cpu(i).boot) {  // the start-up context is the core's own
      contexts.erase(it);
      return;
    }
  }
  sim::context_destroy(it->second);
  delete it->second;
  contexts.erase(it);
}

}  // extern "C"
