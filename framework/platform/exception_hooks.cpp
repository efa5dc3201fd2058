/*
 * Prints the crash report the kernel asks for and absorbs level-2 cache errors that arrive as
 * faults. The build selects one of two report forms, which share the call-stack walk and its
 * printing. A cache error is read from its registers, printed, cleared and stored in a ring that
 * ruzL2cRecords copies out oldest first and ruzL2cLog prints. The ring's state is sL2cNext, the
 * slot to write next, and sL2cCount, which stops at the ring's size.
 */
#include "framework/platform/exception_hooks.h"

#include "arch/cpu.h"
#include "framework/config/build.h"
#include "framework/environment/platform_environment.h"
#include "framework/log/logger.h"
#include "irq/exception.h"
#include "ziv/device.h"
#include "ziv/thread.h"

int (*excPrintRtn)(const char* format, ...);

namespace {

constexpr uint32_t kBacktraceWords = 32;
constexpr ziv_status_t kNotHandled = 0x80010001u;

sRuzL2cRecord sL2cRing[kRuzL2cLogRecords];
uint32_t sL2cNext;
uint32_t sL2cCount;

uint32_t thisCpu() { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

// The names bring their own line end; a reason not listed gives an empty string, and the report
// goes on without a name.
const char* crashTypeName(uint32_t reason) {
    switch (reason) {
        case 0:
        case 1:
        case 9: return "Unknown\n";
        case 5: return "IRQ\n";
        case 6: return "FIQ\n";
        case 7:
        case 33: return "NMI\n";
        default: return "";
    }
}

// Relies on the marker values forming one unbroken range between these two constants.
bool isWalkMarker(uint64_t word) { return word >= ZIV_BT_TRUNCATED && word <= ZIV_BT_BAD_RETURN; }

// The return addresses of the crashed context, markers left out.
uint32_t callStack(const ziv_exception_frame* frame, uint64_t* out) {
    uint32_t count = 0;
    _ziv_arch_backtrace(frame, out, kBacktraceWords, &count);
    uint32_t kept = 0;
    // Compacts in place: kept never passes i, so no word is overwritten before it is read. An
    // address, a marker and an address become two addresses.
    for (uint32_t i = 0; i < count; ++i)
        if (!isWalkMarker(out[i])) out[kept++] = out[i];
    return kept;
}

void printCallStack(const uint64_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) excPrintRtn("  0x%08llX\n", static_cast<unsigned long long>(words[i]));
}

void printRegisters(const ziv_exception_frame* f) {
    excPrintRtn("\n\tRegisters:\n");
    excPrintRtn("  pc    0x%016llX  psr   0x%016llX\n", (unsigned long long)f->elr, (unsigned long long)f->spsr);
    excPrintRtn("  far   0x%016llX  esr   0x%016llX\n\n", (unsigned long long)f->far, (unsigned long long)f->esr);
    // Prints x0/x1 up to x28/x29; x30 follows as lr.
    for (unsigned i = 0; i < 30; i += 2)
        excPrintRtn("  x%-2u   0x%016llX  x%-2u   0x%016llX\n", i, (unsigned long long)f->x[i], i + 1,
                    (unsigned long long)f->x[i + 1]);
    excPrintRtn("  lr    0x%016llX  sp    0x%016llX\n\n", (unsigned long long)f->x[30], (unsigned long long)f->sp);
}

void printL2cState() {
    const uint64_t status = ZIV_reg_read64(kRuzL2cErrorStatus);
    // Zero means no cache error is pending, and the report leaves the block out.
    if (status == 0) return;
    excPrintRtn("  L2C_ERR_STS  0x%016llX\n", (unsigned long long)status);
    excPrintRtn("  L2C_ERR_ADR  0x%016llX\n", (unsigned long long)ZIV_reg_read64(kRuzL2cErrorAddress));
    excPrintRtn("  L2C_ERR_INF  0x%016llX\n", (unsigned long long)ZIV_reg_read64(kRuzL2cErrorInfo));
}

// The camera's and the neural engine's report (the neural engine names no
// CPU and no debug state, and prepares no core dump).
void fullReport(uint32_t reason, ziv_exception_frame* frame) {
    const bool neural = kRuzBuild.build == eRuzBuildNeuralEngine;
    excPrintRtn("\n\n\tException:  ");
    excPrintRtn("%s", crashTypeName(reason));
    // Without a frame there is neither a stack nor registers to print, but the core-dump hook
    // below is still called, with a null frame.
    if (frame == nullptr) {
        excPrintRtn("Error getting exception frame\n");
    } else {
        if (_ziv_arch_is_register_frame_in_thread_context(frame)) {
            _ziv_thread* thread = _ziv_thread_get_current_thread_pointer();
            excPrintRtn("Thread %p (%s)\n", static_cast<void*>(thread), thread && thread->name ? thread->name : "");
        } else {
            excPrintRtn("Interrupt Context\n");
        }
        uint64_t words[kBacktraceWords];
        const uint32_t count = callStack(frame, words);
        if (!neural) {
            excPrintRtn("CPU = %d\n", static_cast<int>(thisCpu()));
            const volatile uint8_t* flag = CPlatformEnvironment::pEnvDbgFlag;
            excPrintRtn("Env Debug = %d\n", flag ? static_cast<int>(*flag) : 0);
        }
        excPrintRtn("\n\tCall stack:\n");
        printCallStack(words, count);
        printRegisters(frame);
        printL2cState();
    }
    // Comes last, so the whole report has been printed before the dump is prepared.
    if (!neural && extPrepare4Coredump) extPrepare4Coredump(excPrintRtn, frame, gCLoggerAsserted, true);
}

// The video encoder's shorter report: no core dump, no cache state.
void encoderReport(uint32_t reason, ziv_exception_frame* frame) {
    excPrintRtn("\n\n\t!! Exception !! crash type %d\n", static_cast<int>(reason));
    excPrintRtn("\n\t[Call stack]\n");
    uint64_t words[kBacktraceWords];
    // With a null frame the count is 0, so the unfilled array is never read.
    printCallStack(words, frame ? callStack(frame, words) : 0);
    if (frame == nullptr) return;
    excPrintRtn("\n\t[Registers]\n");
    excPrintRtn("  pc    0x%016llX  psr   0x%016llX\n", (unsigned long long)frame->elr,
                (unsigned long long)frame->spsr);
    excPrintRtn("  far   0x%016llX  esr   0x%016llX\n", (unsigned long long)frame->far, (unsigned long long)frame->esr);
    excPrintRtn("  lr    0x%016llX  sp    0x%016llX\n\n\n", (unsigned long long)frame->x[30],
                (unsigned long long)frame->sp);
}

}  // namespace

extern "C" void ZIV_platform_crashlog_complete(uint32_t reason, ziv_exception_frame* frame) {
    // Without a print routine neither report runs, and so the core-dump hook in fullReport is not
    // called either.
    if (excPrintRtn == nullptr) return;
    if (kRuzBuild.build == eRuzBuildVideoEncoder) encoderReport(reason, frame);
    else fullReport(reason, frame);
}

ziv_status_t ruzExcHandler(ziv_exception_frame*, uint32_t kind) {
    const uint64_t status = ZIV_reg_read64(kRuzL2cErrorStatus);
    if (status == 0) return kNotHandled;
    const uint64_t address = ZIV_reg_read64(kRuzL2cErrorAddress);
    const uint64_t info = ZIV_reg_read64(kRuzL2cErrorInfo);
    if (excPrintRtn)
        excPrintRtn("RUZ_Platform_Catch (STS/ADR/INF/TYPE : 0x%lX 0x%lX 0x%lX %d) CPU:%d\n", (unsigned long)status,
                    (unsigned long)address, (unsigned long)info, static_cast<int>(kind), static_cast<int>(thisCpu()));
    // The address and information are read before this clear so that they belong to the same
    // error. If the status stayed set, the next fault would find it again and be retried as a
    // cache error.
    ZIV_reg_write64(kRuzL2cErrorStatus, kRuzL2cErrorClear);
    // Once the ring is full this overwrites the oldest record; after slot 127 the next one is slot
    // 0.
    sL2cRing[sL2cNext] = {status, address, info, kind};
    sL2cNext = (sL2cNext + 1) % kRuzL2cLogRecords;
    if (sL2cCount < kRuzL2cLogRecords) ++sL2cCount;
    return ZIV_EXC_RETRY;
}

uint32_t ruzL2cRecords(sRuzL2cRecord* out, uint32_t capacity) {
    // Adding the ring size first keeps the unsigned subtraction from wrapping. With next = 5 and 3
    // records, 130 % 128 = 2, so slots 2, 3 and 4 are read; with a full ring the oldest is slot 5
    // itself.
    const uint32_t first = (sL2cNext + kRuzL2cLogRecords - sL2cCount) % kRuzL2cLogRecords;
    uint32_t n = 0;
    // A capacity below the number kept yields the oldest records and drops the newest.
    for (; n < sL2cCount && n < capacity; ++n) out[n] = sL2cRing[(first + n) % kRuzL2cLogRecords];
    return n;
}

// The slots keep their old contents; only the count makes them valid.
void ruzL2cRecordsClear() { sL2cNext = sL2cCount = 0; }

void ruzL2cLog() {
    // Takes 128 records of 32 bytes, 4096 bytes in all, on the caller's stack.
    sRuzL2cRecord records[kRuzL2cLogRecords];
    const uint32_t n = ruzL2cRecords(records, kRuzL2cLogRecords);
    for (uint32_t i = 0; i < n; ++i)
        CLogger::Print("RUZ_Platform_Catch (STS/ADR/INF/TYPE : 0x%lX 0x%lX 0x%lX %d)\n",
                       (unsigned long)records[i].status, (unsigned long)records[i].address,
                       (unsigned long)records[i].info, static_cast<int>(records[i].kind));
}
