// The CPU port: the only interface through which the kernel reaches the core.
// Each call stands for an instruction or a short fixed sequence of the arm64
// core (system-register access, PSTATE, WFI/WFE, SVC, barriers, cache and TLB
// maintenance, register-bus access). One port exists: the simulated core.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// System registers are named by their encoding (op0, op1, CRn, CRm, op2).
#define ZIV_SYSREG(op0, op1, crn, crm, op2) \
    ((uint32_t)(((op0) << 16) | ((op1) << 12) | ((crn) << 8) | ((crm) << 4) | (op2)))

#define ZIV_SYSREG_MIDR_EL1 ZIV_SYSREG(3, 0, 0, 0, 0)
#define ZIV_SYSREG_MPIDR_EL1 ZIV_SYSREG(3, 0, 0, 0, 5)
#define ZIV_SYSREG_ID_AA64MMFR0_EL1 ZIV_SYSREG(3, 0, 0, 7, 0)
#define ZIV_SYSREG_SCTLR_EL1 ZIV_SYSREG(3, 0, 1, 0, 0)
#define ZIV_SYSREG_CPACR_EL1 ZIV_SYSREG(3, 0, 1, 0, 2)
#define ZIV_SYSREG_TTBR0_EL1 ZIV_SYSREG(3, 0, 2, 0, 0)
#define ZIV_SYSREG_TTBR1_EL1 ZIV_SYSREG(3, 0, 2, 0, 1)
#define ZIV_SYSREG_TCR_EL1 ZIV_SYSREG(3, 0, 2, 0, 2)
#define ZIV_SYSREG_ESR_EL1 ZIV_SYSREG(3, 0, 5, 2, 0)
#define ZIV_SYSREG_FAR_EL1 ZIV_SYSREG(3, 0, 6, 0, 0)
#define ZIV_SYSREG_MAIR_EL1 ZIV_SYSREG(3, 0, 10, 2, 0)
#define ZIV_SYSREG_VBAR_EL1 ZIV_SYSREG(3, 0, 12, 0, 0)
#define ZIV_SYSREG_ELR_EL1 ZIV_SYSREG(3, 0, 4, 0, 1)
#define ZIV_SYSREG_SPSR_EL1 ZIV_SYSREG(3, 0, 4, 0, 0)
#define ZIV_SYSREG_SP_EL0 ZIV_SYSREG(3, 0, 4, 1, 0)
#define ZIV_SYSREG_SP_EL1 ZIV_SYSREG(3, 4, 4, 1, 0)
#define ZIV_SYSREG_CLIDR_EL1 ZIV_SYSREG(3, 1, 0, 0, 1)
#define ZIV_SYSREG_CCSIDR_EL1 ZIV_SYSREG(3, 1, 0, 0, 0)
#define ZIV_SYSREG_AIDR_EL1 ZIV_SYSREG(3, 1, 0, 0, 7)
#define ZIV_SYSREG_CSSELR_EL1 ZIV_SYSREG(3, 2, 0, 0, 0)
#define ZIV_SYSREG_CTR_EL0 ZIV_SYSREG(3, 3, 0, 0, 1)
#define ZIV_SYSREG_TPIDRRO_EL0 ZIV_SYSREG(3, 3, 13, 0, 3)
#define ZIV_SYSREG_CNTFRQ_EL0 ZIV_SYSREG(3, 3, 14, 0, 0)
#define ZIV_SYSREG_CNTPCT_EL0 ZIV_SYSREG(3, 3, 14, 0, 1)
#define ZIV_SYSREG_CNTP_TVAL_EL0 ZIV_SYSREG(3, 3, 14, 2, 0)
#define ZIV_SYSREG_CNTP_CTL_EL0 ZIV_SYSREG(3, 3, 14, 2, 1)
#define ZIV_SYSREG_CNTP_CVAL_EL0 ZIV_SYSREG(3, 3, 14, 2, 2)

uint64_t ziv_cpu_sysreg_read(uint32_t reg);
void ziv_cpu_sysreg_write(uint32_t reg, uint64_t value);

// PSTATE. DAIF bits as the MRS/MSR DAIF view: D 9, A 8, I 7, F 6.
#define ZIV_DAIF_D (1u << 9)
#define ZIV_DAIF_A (1u << 8)
#define ZIV_DAIF_I (1u << 7)
#define ZIV_DAIF_F (1u << 6)
uint32_t ziv_cpu_daif(void);
void ziv_cpu_daif_set(uint32_t bits);    // MSR DAIFSet
void ziv_cpu_daif_clear(uint32_t bits);  // MSR DAIFClr; an interrupt may be taken here
uint32_t ziv_cpu_current_el(void);       // 0..3
uint32_t ziv_cpu_spsel(void);            // 0: SP_EL0 (thread stack), 1: SP_ELx
void ziv_cpu_spsel_write(uint32_t sel);
// Runs fn(arg) on this core's exception stack (SP_EL1) when called on a
// thread's stack, in place when already on it. For fatal paths with
// interrupts masked: nothing else uses that stack meanwhile.
void ziv_cpu_call_on_exception_stack(void (*fn)(void*), void* arg);
void ziv_cpu_set_pan(uint32_t on);
// ERET from EL3 to EL1 with the given SPSR, continuing at the next instruction.
void ziv_cpu_drop_to_el1(uint64_t spsr);
// Stack pointer and frame pointer of the running context (start-up only).
void ziv_cpu_set_stack(uint64_t sp, uint64_t fp);

void ziv_cpu_wfi(void);
void ziv_cpu_wfe(void);
void ziv_cpu_sev(void);
void ziv_cpu_svc(uint32_t imm);
// Explicit delivery point for code that polls without touching a register.
void ziv_cpu_poll_interrupts(void);

void ziv_cpu_isb(void);
void ziv_cpu_dsb_sy(void);
void ziv_cpu_dmb(void);

// Data-cache maintenance by virtual address and by set/way.
enum ziv_dc_op { ZIV_DC_CVAC, ZIV_DC_IVAC, ZIV_DC_CIVAC, ZIV_DC_CSW, ZIV_DC_ISW, ZIV_DC_CISW };
void ziv_cpu_dc(enum ziv_dc_op op, uint64_t operand);
void ziv_cpu_ic_iallu(void);
// TLB maintenance; operands are virtual addresses. Translation-table changes
// take effect only once invalidated: the whole TLB or one address on this
// core, one address (any ASID, last level, or every level: the table
// entries its walk went through as well) or the whole TLB on every core of
// the cluster.
void ziv_cpu_tlbi_vmalle1(void);
void ziv_cpu_tlbi_vae1(uint64_t va);
void ziv_cpu_tlbi_vaale1is(uint64_t va);
void ziv_cpu_tlbi_vaae1is(uint64_t va);
void ziv_cpu_tlbi_vmalle1is(void);

// Virtual base of a translation region of 2^region_bits bytes: 0 for TTBR0;
// for TTBR1 the top of the address space minus 2^region_bits on hardware,
// a host window on the simulated core.
uint64_t ziv_cpu_translation_region_base(uint32_t ttbr, uint32_t region_bits);

// Register bus: physical addresses, or virtual addresses inside a
// translation region, which go through the current translation (a fault
// there is a data abort; a handler that skips it makes a read return all
// ones and drops a write). A read advances virtual time a little.
uint8_t ziv_cpu_mmio_read8(uint64_t pa);
uint16_t ziv_cpu_mmio_read16(uint64_t pa);
uint32_t ziv_cpu_mmio_read32(uint64_t pa);
uint64_t ziv_cpu_mmio_read64(uint64_t pa);
void ziv_cpu_mmio_write8(uint64_t pa, uint8_t value);
void ziv_cpu_mmio_write16(uint64_t pa, uint16_t value);
void ziv_cpu_mmio_write32(uint64_t pa, uint32_t value);
void ziv_cpu_mmio_write64(uint64_t pa, uint64_t value);

// SHA-256 block step (the SHA256H/SHA256H2/SHA256SU0/SHA256SU1 sequence):
// compresses one 64-byte block into the eight working words. Padding and
// the message length are the caller's.
void ziv_cpu_sha256_block(uint32_t state[8], const uint8_t block[64]);

// Load address of the image and the loader's argument (the entry's x0).
uint64_t ziv_cpu_load_address(void);
// A code address as the firmware states it (a return address in the crash
// log, a function in a log line): on the chip the address itself; on the
// simulated core, where the code is the host's, its offset in the host
// executable, the same every run (so is any other address the executable
// holds: the port's own records). Any other value comes back unchanged.
uint64_t ziv_cpu_code_address(uint64_t address);
// A thread's stack address as the firmware states it: on the chip the
// address itself; on the simulated core, where a thread runs on a host
// stack of its own, an address on that stack is the address at the same
// depth below the top of the firmware stack the kernel gave the thread
// (ziv_cpu_stack_watch). Any other value comes back unchanged.
uint64_t ziv_cpu_stack_address(uint64_t address);
uint64_t ziv_cpu_loader_argument(void);

// The core stops for good; the platform records the reason and message.
void ziv_cpu_note_halt(uint64_t reason, const char* message);

// Exception frame as the vectors save it (the kernel's register frame).
typedef struct ziv_exception_frame {
    uint64_t x[31];
    uint64_t sp;
    uint64_t elr;
    uint64_t spsr;
    uint64_t cpacr;
    uint64_t fpsr;
    uint64_t fpcr;
    uint8_t q[32][16];
    uint64_t far;
    uint64_t far_pa;
    uint32_t esr;
} __attribute__((packed)) ziv_exception_frame;
#ifdef __cplusplus
static_assert(sizeof(ziv_exception_frame) == 828, "register frame layout");
#endif

// Vector table: VBAR_EL1 holds its address. Groups: current EL on SP_EL0,
// current EL on SP_ELx, lower EL AArch64, lower EL AArch32; each group has
// synchronous, IRQ, FIQ and SError entries. Entries run after the port saved
// the interrupted state into `frame` and before it restores the frame that
// TPIDRRO_EL0 names on exit.
typedef void (*ziv_vector_fn)(ziv_exception_frame* frame, uint32_t esr);
typedef struct ziv_vector_table {
    ziv_vector_fn entry[16];
} ziv_vector_table;
enum { ZIV_VEC_SYNC = 0, ZIV_VEC_IRQ = 1, ZIV_VEC_FIQ = 2, ZIV_VEC_SERROR = 3 };
enum { ZIV_VEC_CUR_SP0 = 0, ZIV_VEC_CUR_SPX = 4, ZIV_VEC_LOWER64 = 8, ZIV_VEC_LOWER32 = 12 };

// Interrupt lines reaching the core (the interrupt controller's outputs).
#define ZIV_CPU_IRQ_LINE 0
#define ZIV_CPU_FIQ_LINE 1

// Power-down of the core. The save records what the core loses when it
// powers down (PSTATE and the system registers the kernel set: translation,
// vectors, stacks, the current frame, the counter frequency) and the port's
// own execution state into `context`, and answers 0. The power-down call
// stops the core; after a restart, once the resume path has restored a
// context saved on the way down, it returns: on the simulated core that
// return is the way back through the saved context (a hardware port comes
// back out of the save with 1 instead, and never returns from the
// power-down). Without a saved context it never returns. The restore runs
// on the restarted core with translation on; it reloads the registers,
// invalidates the TLB and continues in the saved context.
uint32_t ziv_cpu_context_save(ziv_exception_frame* context);
void ziv_cpu_power_down(void);
__attribute__((noreturn)) void ziv_cpu_context_restore(const ziv_exception_frame* context);

// The port keeps its own execution state per frame; a reclaimed frame's
// state is released here (never for the running frame).
void ziv_cpu_frame_release(ziv_exception_frame* frame);

// Thread stacks. On the simulated core a thread runs on a host stack of the
// port's rather than on the stack the kernel gave it: the kernel names each
// frame's stack once, its top and size (use beyond the size is reported as
// an overflow; an address on the host stack is told as one below the top), and
// asks how deep the thread of a frame has gone. A hardware port measures
// nothing (0): the kernel's marker words tell there.
void ziv_cpu_stack_watch(ziv_exception_frame* frame, uint64_t stack_top, uint64_t stack_bytes);
uint64_t ziv_cpu_stack_used(const ziv_exception_frame* frame);
// The running start-up context becomes the thread of `frame` (watched
// first): its measure starts here, as a new thread's starts at its entry,
// and is checked from the thread's first instruction on like any thread's.
void ziv_cpu_stack_adopt(ziv_exception_frame* frame);
// The thread of `frame` is called `name` (a string that outlives it): the
// simulated core's execution profile charges each thread's code by name. A
// hardware port ignores it.
void ziv_cpu_frame_named(const ziv_exception_frame* frame, const char* name);

// 1 when [address, address + bytes) lies in memory the port itself runs the
// kernel on, which the kernel's translation tables do not describe: on the
// simulated core the host stacks of the core's contexts and the host's code
// (so a frame-pointer walk can read them). A hardware port answers 0.
uint32_t ziv_cpu_port_memory(uint64_t address, uint64_t bytes);

#ifdef __cplusplus
}
#endif

// Retention wait: the core waits for an interrupt in its retention state
// (interrupts masked: a pending one ends the wait without being taken).
// Answers 0 when the core kept its state, 1 when it lost it and its reset
// path brought back the context saved with ziv_cpu_context_save, which the
// kernel names in the implementation-defined register
// ZIV_SYSREG_RETENTION_CONTEXT before the wait. On the simulated core,
// whether a CPU loses its state is the simulated machine's setting.
#define ZIV_SYSREG_RETENTION_CONTEXT ZIV_SYSREG(3, 5, 15, 10, 1)
#ifdef __cplusplus
extern "C" {
#endif
uint32_t ziv_cpu_retention_wait(void);
#ifdef __cplusplus
}
#endif
