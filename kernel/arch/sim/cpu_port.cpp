// The CPU port on the simulated core. Each call gives one arm64 instruction
// (or fixed sequence) its meaning on the simulated core: PSTATE and system
// registers live in sim::Cpu, exceptions enter the kernel's vector table
// through VBAR_EL1, and an exception return that finds another frame in
// TPIDRRO_EL0 resumes the host context that carries that frame.
//
// In the SoC's parallel mode the cores run at once: every access to the
// SoC's own state (system registers, the bus, the MMU model, the record of
// host contexts) is made under sim::MachineLock, never the firmware's own
// memory, and never while firmware code runs.
#include "arch/cpu.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <cstring>
#include <vector>

#include "sim/core/execution.h"
#include "sim/core/fault_bridge.h"
#include "sim/core/profile.h"
#include "sim/core/sanitizers.h"
#include "sim/soc.h"

extern "C" char __executable_start[], etext[], _end[];

namespace {

using sim::Cpu;
using sim::MachineLock;
using sim::Soc;

constexpr size_t kThreadHostStackBytes = 256 * 1024;
constexpr uint32_t kEcSvc = 0x15, kEcSError = 0x2F, kEcDataAbort = 0x25;
constexpr uint32_t kEsrIl = 1u << 25, kEsrWnR = 1u << 6;

// Read at every call, never kept across one: a context may go on on
// another core's host thread.
Cpu& cpu() { return *ziv_sim_current_cpu; }

// The MMU model's host mappings are one for the whole SoC, while a TLB is
// per core: the mappings follow CPU 0's translation registers, whichever
// core invalidates (the kernel's CPUs share one translation; a secondary
// starting on the bootstrap's registers must not take CPU 0's away).
Cpu& translation_of(Cpu& c) { return c.soc().cpu(0); }

// Where an exception raised by a port call resumes. On the simulated core
// the faulting instruction is the port call itself: ELR is its return
// address and x29 its caller's frame pointer, so the frame walks like a
// hardware one. ELR + 4 means the call completes without its access; the
// port cannot resume anywhere else.
struct ResumePoint {
    uint64_t elr;
    uint64_t fp;
};
constexpr uint64_t kInstructionBytes = 4;

// Expands in the port's public function that performs the access.
#define ZIV_PORT_RESUME_POINT()                                       \
    ResumePoint {                                                     \
        reinterpret_cast<uint64_t>(__builtin_return_address(0)),      \
            *static_cast<const uint64_t*>(__builtin_frame_address(0)) \
    }

void enter_at(Cpu& c, ziv_exception_frame* frame, const ResumePoint& at) {
    frame->elr = at.elr;
    frame->x[29] = at.fp;
    c.regs().set(sim::reg::ELR_EL1, at.elr);
}

// A frame that is not a thread's is pushed on the exception stack: SP_EL1
// moves down by the frame (16-byte aligned) for as long as the entry runs,
// so the kernel's stack-bound check sees what the hardware would.
constexpr uint64_t kStackFrameBytes = (sizeof(ziv_exception_frame) + 15) & ~uint64_t(15);

uint64_t push_stack_frame(Cpu& c) {
    uint64_t sp = c.regs().get(ZIV_SYSREG_SP_EL1);
    c.regs().set(ZIV_SYSREG_SP_EL1, sp - kStackFrameBytes);
    return sp;
}

// The core stops where it is; the report says why.
[[noreturn]] void park(Cpu& c, const char* report) {
    c.daif = sim::kDaifAll;
    c.soc().note_halt(c, 0, report);
    for (;;) c.soc().wait_for_interrupt(cpu());
}

uint64_t pstate_to_spsr(const Cpu& c) {
    uint64_t mode = (static_cast<uint64_t>(c.el) << 2) | c.spsel;
    return (c.daif & sim::kDaifAll) | mode;
}

void spsr_to_pstate(Cpu& c, uint64_t spsr) {
    c.daif = static_cast<uint32_t>(spsr) & sim::kDaifAll;
    c.el = (spsr >> 2) & 3;
    c.spsel = spsr & 1;
}

// ---- thread stacks ----
// A thread's depth is the lowest stack pointer of its firmware frames (the
// execution hook keeps it while the thread runs; exception entries fold it
// into the context and stop tracking until they return, since the chip runs
// them on the exception stack, not the thread's).

uint64_t depth_of(const sim::HostContext* ctx, uint64_t low) {
    uint64_t origin = ctx->stack_origin ? ctx->stack_origin : sim::context_stack_top(ctx);
    return low && low < origin ? origin - low : 0;
}

// Use past the thread's firmware stack is an overflow. The plain build's
// host-compiled frames fit the firmware's stacks as they stand (the measure
// of every image's threads stays below their sizes), so no margin is given,
// except a floor of 1 KiB: below it not even a host-compiled thread start
// and one call fit (a 144-byte stack is legal).
// A sanitizer's instrumentation (the address sanitizer's red zones around
// every local, the thread and undefined-behaviour sanitizers' calls) makes
// frames several times larger: there only use past four times the stack,
// or past 4 KiB for the smallest stacks, is reported (attribute 3 still
// reports the use as it is).
#if defined(ZIV_SIM_ASAN) || defined(ZIV_SIM_TSAN) || defined(ZIV_SIM_UBSAN)
constexpr uint64_t kSmallestCheckedStack = 4096;
uint64_t overflow_limit(uint64_t stack_bytes) { return std::max(stack_bytes * 4, kSmallestCheckedStack); }
#else
constexpr uint64_t kSmallestCheckedStack = 1024;
uint64_t overflow_limit(uint64_t stack_bytes) { return std::max(stack_bytes, kSmallestCheckedStack); }
#endif

// On entry, before any switch: this host thread's mark is the thread's.
void fold_low(sim::HostContext* ctx, uint64_t low) {
    if (low && (ctx->low_water == 0 || low < ctx->low_water)) {
        ctx->low_water = low;
        ctx->low_water_pc = ziv_sim_stack_low_pc;
    }
}

// The frame and the code by their offsets in the executable, which stay
// from run to run, as the firmware's output states code.
[[noreturn]] __attribute__((noinline, cold)) void report_overflow(Cpu& c, const sim::HostContext* ctx, uint64_t depth,
                                                                  uint64_t pc) {
    char report[200];
    snprintf(report, sizeof report,
             "stack overflow: the thread of frame %#llx used %llu bytes of its %llu-byte stack (deepest in code at "
             "%#llx)",
             static_cast<unsigned long long>(ziv_cpu_code_address(reinterpret_cast<uintptr_t>(ctx->frame))),
             static_cast<unsigned long long>(depth), static_cast<unsigned long long>(ctx->watched_bytes),
             static_cast<unsigned long long>(ziv_cpu_code_address(pc)));
    park(c, report);
}

// A thread that went deeper than its firmware stack stops the core.
inline void check_stack(Cpu& c, const sim::HostContext* ctx, uint64_t low, uint64_t pc) {
    if (ctx->watched_bytes == 0) return;
    uint64_t depth = depth_of(ctx, low);
    if (depth > overflow_limit(ctx->watched_bytes)) report_overflow(c, ctx, depth, pc);
}

void watch_stack(Soc& soc, sim::HostContext* ctx, const void* frame) {
    auto it = soc.frame_stacks().find(frame);
    const sim::FirmwareStack given = it == soc.frame_stacks().end() ? sim::FirmwareStack{} : it->second;
    ctx->watched_bytes = given.bytes;
    ctx->firmware_stack_top = given.top;
}

void thread_context_start(uint64_t frame_word, uint64_t) {
    sim::context_entered();
    sim::HostContext* own = cpu().running;
    own->stack_origin = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    sim::set_stack_low(own->stack_origin);
    auto* frame = reinterpret_cast<ziv_exception_frame*>(frame_word);
    spsr_to_pstate(cpu(), frame->spsr);
    auto resume = reinterpret_cast<void (*)(uint64_t, uint64_t)>(frame->elr);
    resume(frame->x[0], frame->x[1]);
    ziv_cpu_note_halt(0, "thread context returned");
    for (;;) ziv_cpu_wfi();
}

// Resumes the host context carrying `target`, creating it on first use.
// The running host context carries `frame` from now on; a context is bound
// once, so the record is only touched the first time.
// A context bound here (a core's start-up context become a thread) has run
// before: its depth starts where the thread now stands.
__attribute__((noinline)) void bind_new_context(Cpu& c, ziv_exception_frame* frame, uint64_t depth_now) {
    MachineLock lock(c.soc());
    c.soc().bind_frame_context(frame, c.running);
    c.running->frame = frame;
    watch_stack(c.soc(), c.running, frame);
    c.running->low_water = depth_now;
}

// Inline: every exception entry from a thread comes here, nearly always
// with the context bound already.
inline void bind_running_context(Cpu& c, ziv_exception_frame* frame, uint64_t depth_now) {
    if (c.running->frame != frame) bind_new_context(c, frame, depth_now);
}

sim::HostContext* context_of(Cpu& c, ziv_exception_frame* target) {
    MachineLock lock(c.soc());
    if (sim::HostContext* known = c.soc().frame_context(target)) return known;
    auto* fresh = new sim::HostContext;
    sim::context_create(fresh, kThreadHostStackBytes, &thread_context_start, reinterpret_cast<uint64_t>(target), 0);
    fresh->frame = target;
    watch_stack(c.soc(), fresh, target);
    c.soc().bind_frame_context(target, fresh);
    return fresh;
}

void resume_frame(Cpu& c, ziv_exception_frame* target) {
    sim::HostContext* next = context_of(c, target);
    // The thread may have been switched out on another core a moment ago.
    if (!sim::context_free(next)) c.soc().wait_until_left(c, next);
    sim::HostContext* prev = c.running;
    c.running = next;
    sim::context_switch(prev, next);
}

// What the kernel's switch path (vectors, scheduler, trace transitions,
// compiled without the hook) costs per exception, in blocks: one that
// switches threads what the hook counted there for a semaphore hand-off
// (about 0.5 us), one that returns to the code it interrupted less than
// half of it. The hook's blocks of the same exception (interrupt handlers)
// are counted as they run.
constexpr int64_t kSwitchBlocks = 104;
constexpr int64_t kExceptionBlocks = 48;

// `at` is where the interrupted code resumes: the port call's return address
// and its caller's frame pointer, or the block an execution hook stopped in.
// The thread's frame keeps them, so a walk of a switched-out thread starts
// where it really stopped.
[[gnu::always_inline]] inline void enter_exception(Cpu& c, unsigned type, uint32_t esr, uint64_t far, ResumePoint* at) {
    bool from_thread = c.spsel == 0;
    auto* entry_frame = reinterpret_cast<ziv_exception_frame*>(c.regs().get(sim::reg::TPIDRRO_EL0));
    // A thread's own frame takes the state; only other entries need a frame
    // on the exception stack, which is cleared then.
    alignas(16) unsigned char nested_storage[sizeof(ziv_exception_frame)];
    ziv_exception_frame* frame;
    // Up to the switch below this is the host thread the entry began on, so
    // its marks and count are read and written directly.
    uint64_t tracked_low = ziv_sim_stack_low;
    sim::HostContext* own = nullptr;
    if (from_thread && entry_frame) {
        frame = entry_frame;
        bind_running_context(c, frame, at->fp ? at->fp : reinterpret_cast<uint64_t>(__builtin_frame_address(0)));
        own = c.running;
        fold_low(own, tracked_low);
        check_stack(c, own, own->low_water, own->low_water_pc);
        tracked_low = own->low_water;
    } else {
        frame = new (nested_storage) ziv_exception_frame{};
    }
    ziv_sim_stack_low = 0;
    frame->spsr = pstate_to_spsr(c);
    frame->esr = esr;
    frame->far = far;
    enter_at(c, frame, *at);
    c.regs().set(sim::reg::ESR_EL1, esr);
    c.regs().set(sim::reg::FAR_EL1, far);
    c.regs().set(sim::reg::SPSR_EL1, frame->spsr);
    c.daif = sim::kDaifAll;
    c.spsel = 1;
    c.el = 1;
    c.exception_depth++;

    bool on_stack = frame != entry_frame || !from_thread;
    uint64_t exception_sp = on_stack ? push_stack_frame(c) : 0;

    auto* table = reinterpret_cast<const ziv_vector_table*>(c.regs().get(sim::reg::VBAR_EL1));
    unsigned group = from_thread ? ZIV_VEC_CUR_SP0 : ZIV_VEC_CUR_SPX;
    sim::profile::Handler outer = sim::profile::Handler::none;
    if (sim::profile::active())
        outer = sim::profile::handler_begins(c.index(), static_cast<sim::profile::Handler>(type + 1));
    table->entry[group + type](frame, esr);

    Cpu& after = cpu();
    if (sim::profile::active()) sim::profile::handler_ends(c.index(), outer);
    at->elr = frame->elr;
    if (on_stack) after.regs().set(ZIV_SYSREG_SP_EL1, exception_sp);
    after.exception_depth--;
    auto* target = reinterpret_cast<ziv_exception_frame*>(after.regs().get(sim::reg::TPIDRRO_EL0));
    bool switching = from_thread && target && target != entry_frame;
    // Charged once the handlers ran, so an interrupt's handling starts as soon
    // as the hardware's would.
    int64_t path_blocks = switching ? kSwitchBlocks : kExceptionBlocks;
    if (sim::profile::active()) sim::profile::switch_path(after.index(), path_blocks);
    else ziv_sim_exec_budget -= path_blocks;
    if (switching) {
        resume_frame(after, target);
        // Resumed later, possibly on another core: restore our own frame's state.
    }
    spsr_to_pstate(cpu(), frame->spsr);
    sim::set_stack_low(own ? own->low_water : tracked_low);
}

// A supervisor call (every blocking thread's way into the scheduler) takes
// the entry inline; the other exceptions call it.
__attribute__((noinline)) void take_exception(Cpu& c, unsigned type, uint32_t esr, uint64_t far, ResumePoint* at) {
    enter_exception(c, type, esr, far, at);
}

// A delivery point: the turn may pass to another core first (several
// cores only), then pending unmasked interrupts are taken.
// A pass of the turn comes back to this core; an exception may resume the
// context on another one.
__attribute__((noinline)) void deliver_now(Cpu& c, ResumePoint at) {
    c.soc().delivery_point(c);
    for (Cpu* now = &c;; now = &cpu()) {
        if (!(now->daif & sim::kDaifF) && now->fiq_pending()) {
            take_exception(*now, ZIV_VEC_FIQ, 0, 0, &at);
        } else if (!(now->daif & sim::kDaifI) && now->irq_pending()) {
            take_exception(*now, ZIV_VEC_IRQ, 0, 0, &at);
        } else {
            return;
        }
    }
}

// Most delivery points of one core find nothing to do: the test is inline.
inline void deliver(Cpu& c, ResumePoint at) {
    if (c.soc().draws_turns() || c.unmasked_line_up()) deliver_now(c, at);
}

// A bus error on a register access takes the SError path with the access as
// the faulting instruction. True when a handler asked for the access again;
// false when it skipped it (the access then has no effect, a read answers
// all ones). A fault nobody handled never comes back.
bool bus_error_retries(Cpu& c, uint64_t pa, ResumePoint at) {
    uint64_t faulting = at.elr;
    take_exception(c, ZIV_VEC_SERROR, kEcSError << 26, pa, &at);
    if (at.elr == faulting) return true;
    if (at.elr == faulting + kInstructionBytes) return false;
    char report[160];
    snprintf(report, sizeof report, "bus error at %#llx: the port cannot resume at %#llx (fault at %#llx)",
             static_cast<unsigned long long>(pa), static_cast<unsigned long long>(at.elr),
             static_cast<unsigned long long>(faulting));
    park(cpu(), report);
}

uint32_t data_abort_syndrome(uint32_t fault_status, bool write) {
    return (kEcDataAbort << 26) | kEsrIl | (write ? kEsrWnR : 0) | fault_status;
}

// The fault bridge's entry: a host load or store that the MMU model's
// mappings refused, taken as the data abort the core would raise, with the
// host instruction as the faulting one. Returning retries the access; a
// handler cannot skip it, since a host instruction is not 4 bytes long.
bool host_data_abort(Cpu& c, const sim::HostFault& fault) {
    uint32_t status;
    {
        MachineLock lock(c.soc());
        status = c.soc().mmu().fault_status(fault.address);
    }
    uint32_t esr = data_abort_syndrome(status, fault.write);
    ResumePoint at{fault.pc, fault.fp};
    take_exception(c, ZIV_VEC_SYNC, esr, fault.address, &at);
    if (at.elr != fault.pc) {
        char report[160];
        snprintf(report, sizeof report,
                 "data abort at %#llx: a host access cannot be skipped (resume %#llx, fault at %#llx)",
                 static_cast<unsigned long long>(fault.address), static_cast<unsigned long long>(at.elr),
                 static_cast<unsigned long long>(fault.pc));
        park(cpu(), report);
    }
    deliver(cpu(), ResumePoint{fault.pc, fault.fp});
    return true;
}

[[maybe_unused]] const bool g_fault_entry_registered = (sim::fault_bridge_set_entry(&host_data_abort), true);

enum class Target { Retry, Skipped };

// Where a register access goes: the physical address it reaches, or the
// fault status of the data abort it raises (0 when it reaches one). An
// address inside a translation region is virtual and goes through the
// translation the MMU model last applied; any other address is physical.
// Under the machine lock.
struct Reach {
    uint64_t pa;
    uint32_t fault;
    bool device;  // a translation to an output outside DRAM: only the bus can answer
};

// Inline: it runs at every register access.
[[gnu::always_inline]] inline Reach register_target(Soc& soc, uint64_t address, bool write) {
    using Kind = sim::Mmu::Kind;
    sim::Mmu& mmu = soc.mmu();
    const sim::Mmu::Leaf* leaf = mmu.leaf_at(address);
    if (!leaf) return {address, mmu.claims(address) ? mmu.fault_status(address) : 0, false};
    if (leaf->kind != Kind::Memory && leaf->kind != Kind::Other) return {address, mmu.fault_status(address), false};
    if (write && !(leaf->prot & PROT_WRITE)) return {address, sim::Mmu::kFaultPermission | leaf->level, false};
    return {leaf->pa + (address - leaf->va), 0, leaf->kind == Kind::Other};
}

// A missing or read-only translation raises a data abort at the access,
// whose handler fixed it (retry) or skipped the access.
Target data_abort(Cpu& c, uint64_t address, bool write, uint32_t status, ResumePoint at) {
    uint64_t faulting = at.elr;
    take_exception(c, ZIV_VEC_SYNC, data_abort_syndrome(status, write), address, &at);
    if (at.elr == faulting) return Target::Retry;
    if (at.elr == faulting + kInstructionBytes) return Target::Skipped;
    char report[160];
    snprintf(report, sizeof report, "data abort at %#llx: the port cannot resume at %#llx (fault at %#llx)",
             static_cast<unsigned long long>(address), static_cast<unsigned long long>(at.elr),
             static_cast<unsigned long long>(faulting));
    park(cpu(), report);
}

// DRAM behind a translated register address is plain memory, never under
// the machine lock (a race in the firmware stays one).
bool dram_read(Cpu& c, uint64_t pa, unsigned width, uint64_t* v) {
    const uint8_t* ram = c.soc().dram().host(pa, width);
    if (!ram) return false;
    // Loaded whole: a word stored narrower than it is read back stalls.
    uint64_t word = 0;
    switch (width) {
        case 1: word = *ram; break;
        case 2: {
            uint16_t w;
            std::memcpy(&w, ram, 2);
            word = w;
            break;
        }
        case 4: {
            uint32_t w;
            std::memcpy(&w, ram, 4);
            word = w;
            break;
        }
        default: std::memcpy(&word, ram, 8); break;
    }
    *v = word;
    return true;
}

bool dram_write(Cpu& c, uint64_t pa, unsigned width, uint64_t v) {
    uint8_t* ram = c.soc().dram().host(pa, width);
    if (!ram) return false;
    std::memcpy(ram, &v, width);
    return true;
}

bool bus_read(Cpu& c, uint64_t pa, unsigned width, uint64_t* v) {
    MachineLock lock(c.soc());
    return c.soc().bus().read(pa, width, v);
}

bool bus_write(Cpu& c, uint64_t pa, unsigned width, uint64_t v) {
    MachineLock lock(c.soc());
    return c.soc().bus().write(pa, width, v);
}

// How one attempt of a register access ended: done, a data abort (`fault`
// its status), or a bus error at `pa`.
enum class Attempt { Done, Abort, BusError };

// A device register (the common case) is translated and reached under one
// hold of the machine lock.
Attempt read_once(Cpu& c, uint64_t address, unsigned width, uint64_t* v, uint64_t* pa, uint32_t* fault) {
    Reach r;
    {
        MachineLock lock(c.soc());
        r = register_target(c.soc(), address, false);
        *pa = r.pa;
        *fault = r.fault;
        if (r.fault) return Attempt::Abort;
        if (r.device) return c.soc().bus().read(r.pa, width, v) ? Attempt::Done : Attempt::BusError;
    }
    return dram_read(c, r.pa, width, v) || bus_read(c, r.pa, width, v) ? Attempt::Done : Attempt::BusError;
}

Attempt write_once(Cpu& c, uint64_t address, unsigned width, uint64_t v, uint64_t* pa, uint32_t* fault) {
    Reach r;
    {
        MachineLock lock(c.soc());
        r = register_target(c.soc(), address, true);
        *pa = r.pa;
        *fault = r.fault;
        if (r.fault) return Attempt::Abort;
        if (r.device) return c.soc().bus().write(r.pa, width, v) ? Attempt::Done : Attempt::BusError;
    }
    return dram_write(c, r.pa, width, v) || bus_write(c, r.pa, width, v) ? Attempt::Done : Attempt::BusError;
}

// The generic timer's registers see the time: the blocks run before the
// access are charged first.
bool is_timer_register(uint32_t reg) {
    return reg == ZIV_SYSREG_CNTP_CTL_EL0 || reg == ZIV_SYSREG_CNTP_CVAL_EL0 || reg == ZIV_SYSREG_CNTP_TVAL_EL0;
}

uint64_t read_sysreg(Cpu& c, uint32_t reg) {
    if (is_timer_register(reg)) c.soc().settle(c);
    MachineLock lock(c.soc());
    return c.read_sysreg(reg);
}

void write_sysreg(Cpu& c, uint32_t reg, uint64_t value) {
    if (is_timer_register(reg)) c.soc().settle(c);
    MachineLock lock(c.soc());
    c.write_sysreg(reg, value);
}

}  // namespace

extern "C" {

uint64_t ziv_cpu_sysreg_read(uint32_t reg) {
    Cpu& c = cpu();
    if (reg == sim::reg::CNTPCT_EL0) {
        uint64_t v = c.soc().read_counter(c);
        deliver(cpu(), ZIV_PORT_RESUME_POINT());
        return v;
    }
    return read_sysreg(c, reg);
}

void ziv_cpu_sysreg_write(uint32_t reg, uint64_t value) {
    Cpu& c = cpu();
    // Every thread switch writes the thread register, which has no side
    // effect: logged and stored inline.
    if (reg == ZIV_SYSREG_TPIDRRO_EL0) {
        MachineLock lock(c.soc());
        c.write_plain_sysreg(sim::reg::TPIDRRO_EL0, value);
        return;
    }
    write_sysreg(c, reg, value);
}

uint32_t ziv_cpu_daif(void) { return cpu().daif; }
void ziv_cpu_daif_set(uint32_t bits) { cpu().daif |= bits & sim::kDaifAll; }
void ziv_cpu_daif_clear(uint32_t bits) {
    cpu().daif &= ~(bits & sim::kDaifAll);
    deliver(cpu(), ZIV_PORT_RESUME_POINT());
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
    c.soc().wfi(c);
    deliver(cpu(), ZIV_PORT_RESUME_POINT());
}

void ziv_cpu_wfe(void) {
    Cpu& c = cpu();
    c.soc().wfe(c);
    deliver(cpu(), ZIV_PORT_RESUME_POINT());
}

void ziv_cpu_sev(void) { cpu().soc().send_event(); }

void ziv_cpu_svc(uint32_t imm) {
    Cpu& c = cpu();
    ResumePoint at = ZIV_PORT_RESUME_POINT();
    enter_exception(c, ZIV_VEC_SYNC, (kEcSvc << 26) | (1u << 25) | (imm & 0xFFFF), 0, &at);
    deliver(cpu(), ZIV_PORT_RESUME_POINT());
}

void ziv_cpu_poll_interrupts(void) { deliver(cpu(), ZIV_PORT_RESUME_POINT()); }

void ziv_cpu_isb(void) {}
void ziv_cpu_dsb_sy(void) {}
void ziv_cpu_dmb(void) {}

void ziv_cpu_dc(enum ziv_dc_op op, uint64_t operand) {
    static constexpr sim::MaintenanceOp::Kind kinds[] = {sim::MaintenanceOp::DcCvac,  sim::MaintenanceOp::DcIvac,
                                                         sim::MaintenanceOp::DcCivac, sim::MaintenanceOp::DcCsw,
                                                         sim::MaintenanceOp::DcIsw,   sim::MaintenanceOp::DcCisw};
    cpu().note_maintenance({kinds[op], operand});
}
void ziv_cpu_ic_iallu(void) { cpu().note_maintenance({sim::MaintenanceOp::IcIallu, 0}); }
void ziv_cpu_tlbi_vmalle1(void) {
    Cpu& c = cpu();
    c.note_maintenance({sim::MaintenanceOp::TlbiVmalle1, 0});
    MachineLock lock(c.soc());
    c.soc().mmu().invalidate_all(translation_of(c));
}
// One page's invalidation may leave its host mapping to the first access
// (sim/core/mmu.h): only where the cores and the host's code share one
// thread, as the sequential mode's do.
static bool defers_mappings(Cpu& c) { return !c.soc().parallel(); }

void ziv_cpu_tlbi_vae1(uint64_t va) {
    Cpu& c = cpu();
    c.note_maintenance({sim::MaintenanceOp::TlbiVae1, va});
    MachineLock lock(c.soc());
    c.soc().mmu().invalidate_va(translation_of(c), va, defers_mappings(c));
}
void ziv_cpu_tlbi_vaale1is(uint64_t va) {
    Cpu& c = cpu();
    c.note_maintenance({sim::MaintenanceOp::TlbiVaale1is, va});
    MachineLock lock(c.soc());
    c.soc().mmu().invalidate_va(translation_of(c), va, defers_mappings(c));
}
void ziv_cpu_tlbi_vaae1is(uint64_t va) {
    Cpu& c = cpu();
    c.note_maintenance({sim::MaintenanceOp::TlbiVaae1is, va});
    MachineLock lock(c.soc());
    c.soc().mmu().invalidate_va(translation_of(c), va, defers_mappings(c));
}
void ziv_cpu_tlbi_vmalle1is(void) {
    Cpu& c = cpu();
    c.note_maintenance({sim::MaintenanceOp::TlbiVmalle1is, 0});
    MachineLock lock(c.soc());
    c.soc().mmu().invalidate_all(translation_of(c));
}

uint64_t ziv_cpu_translation_region_base(uint32_t ttbr, uint32_t region_bits) {
    Cpu& c = cpu();
    MachineLock lock(c.soc());
    return c.soc().mmu().region_base(c, ttbr, region_bits);
}

// A read that faulted and was skipped answers all ones of its width.
static uint64_t all_ones(unsigned width) { return width >= 8 ? ~0ull : (1ull << (8 * width)) - 1; }

// Each attempt of an access takes its time, so a retried one does too.
static uint64_t mmio_read(uint64_t address, unsigned width, ResumePoint at) {
    uint64_t v = 0;
    for (;;) {
        Cpu& c = cpu();
        c.soc().time_step(c);
        Cpu& now = cpu();  // the read step may have passed the turn
        uint64_t pa;
        uint32_t fault;
        Attempt attempt = read_once(now, address, width, &v, &pa, &fault);
        if (attempt == Attempt::Done) break;
        if (attempt == Attempt::Abort) {
            if (data_abort(now, address, false, fault, at) == Target::Retry) continue;
            v = all_ones(width);
            break;
        }
        if (!bus_error_retries(cpu(), pa, at)) {
            v = all_ones(width);
            break;
        }
    }
    deliver(cpu(), at);
    return v;
}

static void mmio_write(uint64_t address, unsigned width, uint64_t value, ResumePoint at) {
    {
        Cpu& c = cpu();
        c.soc().settle(c);  // the device sees the write at the time it is made
    }
    for (;;) {
        Cpu& c = cpu();
        uint64_t pa;
        uint32_t fault;
        Attempt attempt = write_once(c, address, width, value, &pa, &fault);
        if (attempt == Attempt::Done) break;
        if (attempt == Attempt::Abort) {
            if (data_abort(c, address, true, fault, at) == Target::Retry) continue;
            break;
        }
        if (!bus_error_retries(cpu(), pa, at)) break;
    }
    deliver(cpu(), at);
}

uint8_t ziv_cpu_mmio_read8(uint64_t pa) { return static_cast<uint8_t>(mmio_read(pa, 1, ZIV_PORT_RESUME_POINT())); }
uint16_t ziv_cpu_mmio_read16(uint64_t pa) { return static_cast<uint16_t>(mmio_read(pa, 2, ZIV_PORT_RESUME_POINT())); }
uint32_t ziv_cpu_mmio_read32(uint64_t pa) { return static_cast<uint32_t>(mmio_read(pa, 4, ZIV_PORT_RESUME_POINT())); }
uint64_t ziv_cpu_mmio_read64(uint64_t pa) { return mmio_read(pa, 8, ZIV_PORT_RESUME_POINT()); }
void ziv_cpu_mmio_write8(uint64_t pa, uint8_t value) { mmio_write(pa, 1, value, ZIV_PORT_RESUME_POINT()); }
void ziv_cpu_mmio_write16(uint64_t pa, uint16_t value) { mmio_write(pa, 2, value, ZIV_PORT_RESUME_POINT()); }
void ziv_cpu_mmio_write32(uint64_t pa, uint32_t value) { mmio_write(pa, 4, value, ZIV_PORT_RESUME_POINT()); }
void ziv_cpu_mmio_write64(uint64_t pa, uint64_t value) { mmio_write(pa, 8, value, ZIV_PORT_RESUME_POINT()); }

// The simulated core's SHA-256 unit: one compression of FIPS 180-4, 6.2.2.
void ziv_cpu_sha256_block(uint32_t state[8], const uint8_t block[64]) {
    static constexpr uint32_t kRound[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    };
    auto rotr = [](uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); };
    uint32_t w[64];
    for (unsigned t = 0; t < 16; ++t) {
        const uint8_t* p = block + 4 * t;
        w[t] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    for (unsigned t = 16; t < 64; ++t) {
        uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = s1 + w[t - 7] + s0 + w[t - 16];
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (unsigned t = 0; t < 64; ++t) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

}  // extern "C"

namespace {

// Where the context keeps each register: x0..x9 (the frame's own sp, elr,
// spsr and cpacr fields hold SP_EL0, the port's execution state, PSTATE
// and CPACR).
constexpr uint32_t kSavedRegisters[] = {
    ZIV_SYSREG_TTBR0_EL1, ZIV_SYSREG_TTBR1_EL1, ZIV_SYSREG_TCR_EL1,     ZIV_SYSREG_MAIR_EL1,   ZIV_SYSREG_SCTLR_EL1,
    ZIV_SYSREG_VBAR_EL1,  ZIV_SYSREG_SP_EL1,    ZIV_SYSREG_TPIDRRO_EL0, ZIV_SYSREG_CNTFRQ_EL0,
};

}  // namespace

extern "C" {

uint32_t ziv_cpu_context_save(ziv_exception_frame* context) {
    Cpu& c = cpu();
    std::memset(context, 0, sizeof *context);
    for (size_t i = 0; i < sizeof kSavedRegisters / sizeof kSavedRegisters[0]; ++i)
        context->x[i] = c.regs().get(kSavedRegisters[i]);
    context->sp = c.regs().get(ZIV_SYSREG_SP_EL0);
    context->cpacr = c.regs().get(ZIV_SYSREG_CPACR_EL1);
    context->spsr = pstate_to_spsr(c) | (static_cast<uint64_t>(c.pan) << 22);
    context->elr = reinterpret_cast<uint64_t>(c.running);
    return 0;
}

void ziv_cpu_power_down(void) {
    Cpu& c = cpu();
    c.soc().power_down(c);
    // Back through the saved context after a restart: the host thread's
    // tracking was the restart entry's.
    Cpu& back = cpu();
    sim::set_stack_low(back.spsel == 0 && back.running->frame ? back.running->low_water : 0);
    deliver(back, ZIV_PORT_RESUME_POINT());
}

// The execution hook's count ran out (execution_hook.S): `elr` is the block
// the hook was called from, `fp` that function's frame pointer.
void ziv_sim_execution_hook_expired(uint64_t elr, uint64_t fp) {
    Cpu* c = ziv_sim_current_cpu;
    if (!c) {
        ziv_sim_exec_budget = sim::kHostExecutionBudget;  // firmware code called by the host side
        return;
    }
    if (sim::profile::active() && !sim::profile::point(elr, *c)) return;  // the armed count lasts
    c->soc().execution_point(*c);
    Cpu& now = cpu();
    if (now.running && now.running->frame) check_stack(now, now.running, sim::stack_low(), sim::stack_low_pc());
    deliver(now, ResumePoint{elr, fp});
}

// The exception stack as an exception entry has it: the thread's depth is
// checked and folded in first (an overflow before the call is still one),
// then nothing is tracked until the call returns.
void ziv_cpu_call_on_exception_stack(void (*fn)(void*), void* arg) {
    Cpu& c = cpu();
    sim::HostContext* own = c.running;
    if (c.spsel != 0 || !own || !own->frame) return fn(arg);
    fold_low(own, sim::stack_low());
    check_stack(c, own, own->low_water, own->low_water_pc);
    sim::set_stack_low(0);
    c.spsel = 1;
    fn(arg);
    cpu().spsel = 0;
    sim::set_stack_low(own->low_water);
}

void ziv_cpu_stack_watch(ziv_exception_frame* frame, uint64_t stack_top, uint64_t stack_bytes) {
    Soc& soc = cpu().soc();
    MachineLock lock(soc);
    soc.frame_stacks()[frame] = {stack_top, stack_bytes};
    if (sim::HostContext* ctx = soc.frame_context(frame)) watch_stack(soc, ctx, frame);
}

// The thread's frames begin where the start-up flow stands now, as a new
// thread's begin at the port's thread start: what lies above (the SoC's
// entry, a test harness's frames) is the host's, and what the flow went
// through before is not the thread's.
void ziv_cpu_stack_adopt(ziv_exception_frame* frame) {
    Cpu& c = cpu();
    uint64_t here = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    bind_running_context(c, frame, here);
    c.running->stack_origin = here;
    sim::set_stack_low(here);
}

void ziv_cpu_frame_named(const ziv_exception_frame* frame, const char* name) {
    if (sim::profile::active()) sim::profile::frame_named(frame, name);
}

uint64_t ziv_cpu_stack_used(const ziv_exception_frame* frame) {
    Cpu& c = cpu();
    Soc& soc = c.soc();
    MachineLock lock(soc);
    const sim::HostContext* ctx = soc.frame_context(frame);
    if (!ctx) return 0;
    uint64_t low = ctx->low_water;
    uint64_t running_low = ctx == c.running ? sim::stack_low() : 0;
    if (running_low && (low == 0 || running_low < low)) low = running_low;
    return depth_of(ctx, low);
}

void ziv_cpu_context_restore(const ziv_exception_frame* context) {
    Cpu& c = cpu();
    if (context->elr == 0) park(c, "resume without a saved context");
    for (size_t i = 0; i < sizeof kSavedRegisters / sizeof kSavedRegisters[0]; ++i)
        write_sysreg(c, kSavedRegisters[i], context->x[i]);
    write_sysreg(c, ZIV_SYSREG_SP_EL0, context->sp);
    write_sysreg(c, ZIV_SYSREG_CPACR_EL1, context->cpacr);
    spsr_to_pstate(c, context->spsr);
    c.pan = (context->spsr >> 22) & 1;
    ziv_cpu_tlbi_vmalle1();
    c.soc().switch_to_saved(c, reinterpret_cast<sim::HostContext*>(context->elr));
}

uint64_t ziv_cpu_load_address(void) { return cpu().load_address; }

// The executable's first and last byte (the linker's own symbols): the host
// places it anywhere, the offsets stay.
uint64_t ziv_cpu_code_address(uint64_t address) {
    const uint64_t start = reinterpret_cast<uint64_t>(__executable_start);
    return address >= start && address < reinterpret_cast<uint64_t>(_end) ? address - start : address;
}
uint64_t ziv_cpu_loader_argument(void) { return cpu().loader_argument; }

void ziv_cpu_note_halt(uint64_t reason, const char* message) {
    Cpu& c = cpu();
    c.soc().note_halt(c, reason, message);
}

static bool on_stack_of(const sim::HostContext& context, uint64_t address, uint64_t bytes) {
    uint64_t base = reinterpret_cast<uintptr_t>(context.stack_base);
    return context.stack_base && address >= base && bytes <= context.stack_size &&
           address - base <= context.stack_size - bytes;
}

// The depth of `address` below the origin of the thread's frames on the
// host stack it runs on, told on the thread's own firmware stack.
static bool on_firmware_stack(const sim::HostContext& context, uint64_t address, uint64_t* firmware) {
    if (!context.firmware_stack_top || !on_stack_of(context, address, 1)) return false;
    const uint64_t origin = context.stack_origin ? context.stack_origin : sim::context_stack_top(&context);
    *firmware = context.firmware_stack_top - (origin - address);
    return true;
}

uint64_t ziv_cpu_stack_address(uint64_t address) {
    if (!ziv_sim_current_cpu) return address;  // the host's own thread: no core's stacks
    Soc& soc = cpu().soc();
    MachineLock lock(soc);
    for (const auto& entry : soc.frame_contexts()) {
        uint64_t on_stack = 0;
        if (on_firmware_stack(*entry.second, address, &on_stack)) return on_stack;
    }
    return address;
}

uint32_t ziv_cpu_port_memory(uint64_t address, uint64_t bytes) {
    if (address + bytes < address) return 0;
    uint64_t code = reinterpret_cast<uintptr_t>(__executable_start);
    uint64_t code_end = reinterpret_cast<uintptr_t>(etext);
    if (address >= code && address + bytes <= code_end) return 1;
    Soc& soc = cpu().soc();
    MachineLock lock(soc);
    for (unsigned i = 0; i < soc.cpu_count(); ++i) {
        if (on_stack_of(soc.cpu(i).root, address, bytes) || on_stack_of(soc.cpu(i).boot, address, bytes)) return 1;
    }
    for (const auto& entry : soc.frame_contexts()) {
        if (on_stack_of(*entry.second, address, bytes)) return 1;
    }
    for (const sim::HostContext* entry : soc.entry_contexts()) {
        if (on_stack_of(*entry, address, bytes)) return 1;
    }
    return 0;
}

void ziv_cpu_frame_release(ziv_exception_frame* frame) {
    Soc& soc = cpu().soc();
    sim::HostContext* ctx = nullptr;
    {
        MachineLock lock(soc);
        ctx = soc.frame_context(frame);
        soc.frame_stacks().erase(frame);
        if (!ctx) return;
        if (soc.owns_context(ctx)) {  // a start-up context is the core's own
            ctx->frame = nullptr;
            soc.unbind_frame_context(frame);
            return;
        }
    }
    // The core the thread last ran on may still be leaving its stack.
    if (ctx != cpu().running) soc.wait_until_left(cpu(), ctx);
    MachineLock lock(soc);
    if (soc.frame_context(frame) != ctx) return;
    soc.unbind_frame_context(frame);
    sim::context_destroy(ctx);
    delete ctx;
}

}  // extern "C"
