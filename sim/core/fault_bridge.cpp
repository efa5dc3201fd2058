#include "sim/core/fault_bridge.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "sim/soc.h"

#include "sim/core/sanitizers.h"
#ifdef ZIV_SIM_ASAN
#include <sanitizer/asan_interface.h>
#define ZIV_SIM_NO_ASAN __attribute__((no_sanitize_address))
#else
#define ZIV_SIM_NO_ASAN
#endif

namespace sim {

namespace {

constexpr size_t kAltStackBytes = 256 * 1024;  // room for a sanitizer's report too
constexpr int kSignals[] = {SIGSEGV, SIGBUS};

FaultEntry g_entry = nullptr;
struct sigaction g_previous[2];
std::once_flag g_installed;
// A page that is never accessible: the trampoline touches it to have the
// saved state restored (the only way back to the exact interrupted state is
// a return from a signal handler).
uint8_t* g_resume_page = nullptr;

struct AltStack {
    void* memory = nullptr;
    stack_t previous{};
    ~AltStack() { release(); }
    void release() {
        if (!memory) return;
        sigaltstack(&previous, nullptr);
        munmap(memory, kAltStackBytes);
        memory = nullptr;
    }
};
thread_local AltStack t_alt_stack;

#if defined(__x86_64__)

constexpr uint64_t kRecordMagic = 0x5A49564641554C54ull;  // "ZIVFAULT"
constexpr size_t kRedZone = 128;
constexpr uint32_t kXstateMagic1 = 0x46505853;  // FP_XSTATE_MAGIC1
constexpr size_t kFxsaveBytes = 512, kSwBytesOffset = 464;
constexpr size_t kMaxFpBytes = 16384;
constexpr greg_t kEflagsDirection = 0x400;
constexpr greg_t kPageFaultWrite = 2;

// The interrupted state, saved below the faulting stack's red zone.
struct FaultRecord {
    uint64_t magic;
    HostFault fault;
    gregset_t gregs;
    uint64_t fp_bytes;
    alignas(64) uint8_t fp[];  // the signal frame's FP/SIMD (XSAVE) area
};

// Byte copies that neither the sanitizer nor the optimiser turns into a
// library call: the record lies outside any frame the sanitizer knows.
ZIV_SIM_NO_ASAN void raw_copy(void* to, const void* from, size_t n) {
    auto* d = static_cast<volatile uint8_t*>(to);
    auto* s = static_cast<const volatile uint8_t*>(from);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

ZIV_SIM_NO_ASAN size_t fp_state_bytes(const void* fpregs) {
    if (!fpregs) return 0;
    uint32_t sw[2];
    raw_copy(sw, static_cast<const uint8_t*>(fpregs) + kSwBytesOffset, sizeof sw);
    if (sw[0] != kXstateMagic1) return kFxsaveBytes;
    return sw[1] < kFxsaveBytes ? kFxsaveBytes : sw[1] > kMaxFpBytes ? kMaxFpBytes : sw[1];
}

[[noreturn]] void trampoline(FaultRecord* record);

ZIV_SIM_NO_ASAN void redirect(ucontext_t* uc, const HostFault& fault) {
    greg_t* g = uc->uc_mcontext.gregs;
    size_t fp_bytes = fp_state_bytes(uc->uc_mcontext.fpregs);
    uint64_t below = static_cast<uint64_t>(g[REG_RSP]) - kRedZone - offsetof(FaultRecord, fp) - fp_bytes;
    auto* record = reinterpret_cast<FaultRecord*>(below & ~uint64_t(63));
    record->magic = kRecordMagic;
    raw_copy(&record->fault, &fault, sizeof fault);
    raw_copy(record->gregs, g, sizeof(gregset_t));
    record->fp_bytes = fp_bytes;
    raw_copy(record->fp, uc->uc_mcontext.fpregs, fp_bytes);
    // Enter the trampoline as if called from nowhere: a zero return address
    // ends frame walks, and the ABI wants the direction flag clear.
    auto* return_slot = reinterpret_cast<uint64_t*>(record) - 1;
    *return_slot = 0;
    g[REG_RSP] = reinterpret_cast<greg_t>(return_slot);
    g[REG_RIP] = reinterpret_cast<greg_t>(&trampoline);
    g[REG_RDI] = reinterpret_cast<greg_t>(record);
    g[REG_EFL] &= ~kEflagsDirection;
}

ZIV_SIM_NO_ASAN bool restore(ucontext_t* uc) {
    auto* record = reinterpret_cast<FaultRecord*>(uc->uc_mcontext.gregs[REG_RDI]);
    if (!record || record->magic != kRecordMagic) return false;
    record->magic = 0;
    raw_copy(uc->uc_mcontext.gregs, record->gregs, sizeof(gregset_t));
    size_t here = fp_state_bytes(uc->uc_mcontext.fpregs);
    raw_copy(uc->uc_mcontext.fpregs, record->fp, record->fp_bytes < here ? record->fp_bytes : here);
    return true;
}

ZIV_SIM_NO_ASAN HostFault fault_of(const FaultRecord* record) {
    HostFault f;
    raw_copy(&f, &record->fault, sizeof f);
    return f;
}

[[noreturn]] void trampoline(FaultRecord* record) {
    HostFault fault = fault_of(record);
    Cpu* cpu = Soc::current();
    if (!g_entry || !g_entry(*cpu, fault)) {
        std::fprintf(stderr, "unhandled simulated data abort: address %#llx, pc %#llx, %s\n",
                     (unsigned long long)fault.address, (unsigned long long)fault.pc, fault.write ? "write" : "read");
        std::abort();
    }
#ifdef ZIV_SIM_ASAN
    // The trampoline's frames are abandoned, not returned from: clear their
    // poison so the resumed code does not trip over it.
    __asan_handle_no_return();
#endif
    asm volatile("movb (%0), %%al" : : "r"(g_resume_page), "D"(record) : "rax", "memory");
    __builtin_unreachable();
}

bool bridge(int, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    auto address = reinterpret_cast<uint64_t>(info->si_addr);
    if (info->si_code <= 0) return false;  // sent by kill(), not a fault
    if (g_resume_page && address - reinterpret_cast<uint64_t>(g_resume_page) < 4096) return restore(uc);
    Cpu* cpu = Soc::current();
    if (!cpu || !cpu->soc().mmu().claims(address)) return false;
    greg_t* g = uc->uc_mcontext.gregs;
    HostFault fault{address, (g[REG_ERR] & kPageFaultWrite) != 0, static_cast<uint64_t>(g[REG_RIP]),
                    static_cast<uint64_t>(g[REG_RBP])};
    redirect(uc, fault);
    return true;
}

#else

// Other hosts: nothing is bridged, every fault keeps its previous action.
bool bridge(int, siginfo_t*, void*) { return false; }

#endif

void chain(int sig, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previous[sig == SIGSEGV ? 0 : 1];
    bool has_handler = previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (has_handler && (previous.sa_flags & SA_SIGINFO)) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (has_handler) {
        previous.sa_handler(sig);
        return;
    }
    // The default action: once the handler returns, the access faults again
    // with nothing in the way.
    signal(sig, SIG_DFL);
}

// A host mapping the MMU model deferred is made at the first access that
// meets it, and the access runs again: no exception, as the translation was
// in force all along.
bool mapped_deferred(const siginfo_t* info) {
    if (info->si_code <= 0) return false;
    Mmu* mmu = Mmu::deferring_at(reinterpret_cast<uint64_t>(info->si_addr));
    return mmu && mmu->map_deferred();
}

void on_fault(int sig, siginfo_t* info, void* context) {
    if (mapped_deferred(info)) return;
    if (!bridge(sig, info, context)) chain(sig, info, context);
}

void install_handlers() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    g_resume_page = static_cast<uint8_t*>(page);
    struct sigaction action {};
    action.sa_sigaction = &on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

}  // namespace

void fault_bridge_set_entry(FaultEntry entry) { g_entry = entry; }

void fault_bridge_arm_thread() {
    std::call_once(g_installed, install_handlers);
    if (t_alt_stack.memory) return;
    void* memory =
        mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) std::abort();
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackBytes;
    if (sigaltstack(&stack, &t_alt_stack.previous) != 0) std::abort();
    t_alt_stack.memory = memory;
}

void fault_bridge_disarm_thread() { t_alt_stack.release(); }

}  // namespace sim
