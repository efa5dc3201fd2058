/*
 * Puts the mailbox registers, the doorbells, the interrupt lines and the inter-processor token
 * behind objects that their constructors publish as `instance`. An interrupt enters at Irqc with
 * its line as context; ServiceRoutine chooses the shared-doorbell, separate-doorbell, polled or
 * plain route, Dispatch runs the callbacks, and the line is unmasked afterwards. The doorbell
 * routes read the pending word through CIPIManager, so that object must exist before a doorbell is
 * served. Add and Unregister move callback records between a line's free and active lists under
 * ruzSLock. The power hook at the end stands apart and only drives the wrapper's device.
 */
#include "framework/platform/managers.h"

#include <string.h>

#include "arch/cpu.h"
#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/platform/coredump.h"
#include "framework/platform/platform_map.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/abort.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"

CGPIOManager* CGPIOManager::instance;
CIPIManager* CIPIManager::instance;
CISRManager* CISRManager::instance;
CIPSynchro* CIPSynchro::instance;

namespace {
// The video encoder's two timer lines share the timer's one interrupt;
// its doorbell lines are 112..115, one per channel group.
constexpr uint32_t kEncoderTimerInterrupt = 0x70009;
constexpr uint32_t kEncoderDoorbellLines = 4;

// The registers lie in the identity-mapped device window.
uint32_t load32(uint64_t a) { return ZIV_reg_read32(a); }
void store32(uint64_t a, uint32_t v) { ZIV_reg_write32(a, v); }
}  // namespace

// --- mailbox registers ---------------------------------------------------

CGPIOManager::CGPIOManager(const char* name, CObject* parent, size_t count) : CObject(name, parent), mCount(count) {
    instance = this;
}
CGPIOManager::~CGPIOManager() {
    // A newer object may have taken the pointer over, and then it must stay. The other managers'
    // destructors follow the same rule.
    if (instance == this) instance = nullptr;
}

CPlatformGPIOManager::CPlatformGPIOManager(const char* name, CObject* parent)
    : CGPIOManager(name, parent, ruzhost::kMailboxRegisters), mBase(kRuzPlatform.mailboxRegs) {}

void CPlatformGPIOManager::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  GPIO registers = %zu\n", mCount);
    out("  base address = %p\n", reinterpret_cast<void*>(mBase));
}

// Registers are 4 bytes apart, so index 6 lies at base + 24. Past the end a read gives 0 and a
// write is dropped.
uint32_t CPlatformGPIOManager::Read(uint32_t index) { return index < mCount ? load32(mBase + 4 * index) : 0; }

void CPlatformGPIOManager::Write(uint32_t index, uint32_t value) {
    if (index < mCount) store32(mBase + 4 * index, value);
}

// --- doorbells -----------------------------------------------------------

CIPIManager::CIPIManager(const char* name, CObject* parent) : CObject(name, parent) { instance = this; }
CIPIManager::~CIPIManager() {
    if (instance == this) instance = nullptr;
}

CPlatformIPIManager::CPlatformIPIManager(const char* name, CObject* parent, bool hostRole)
    : CIPIManager(name, parent), mHostRole(hostRole) {}

void CPlatformIPIManager::Set(uint32_t bit) {
    // Bit 37 becomes bit 5 of the second word, at offset 4. The camera build uses the first word
    // for each bit.
    const uint64_t word = kRuzBuild.build == eRuzBuildCamera ? 0 : 4 * (bit / 32);
    // In the host role the bit goes into the pending register, the one that Read() looks at.
    store32((mHostRole ? kRuzPlatform.doorbellPending : kRuzPlatform.doorbellSet) + word, 1u << (bit % 32));
}

void CPlatformIPIManager::Clear(uint32_t bit) {
    const uint64_t word = kRuzBuild.build == eRuzBuildCamera ? 0 : 4 * (bit / 32);
    store32(kRuzPlatform.doorbellClear + word, 1u << (bit % 32));
}

uint32_t CPlatformIPIManager::Pending(uint32_t bit) {
    // Only the video encoder build looks at the register; the others report 0 whatever is pending.
    if (kRuzBuild.build != eRuzBuildVideoEncoder) return 0;
    return (Read() >> (bit % 32)) & 1;
}

uint32_t CPlatformIPIManager::Read() { return load32(kRuzPlatform.doorbellPending); }

// --- interrupt callbacks -------------------------------------------------

CISRManager::CISRManager(const char* name, CObject* parent, uint32_t groups) : CObject(name, parent), mGroups(groups) {
    const uint32_t lines = groups * kLinesPerGroup;
    // All records are made here and chained into each line's free list, so registering a callback
    // later needs no allocation.
    mLines = new sLine[lines];
    mGroupInterrupts = new uint64_t[groups];
    memset(mGroupInterrupts, 0, groups * sizeof(uint64_t));
    for (uint32_t l = 0; l < lines; ++l) {
        sLine& line = mLines[l];
        memset(&line, 0, sizeof line);
        for (uint32_t r = 0; r < kRecordsPerLine; ++r) {
            line.records[r].id = (l / kLinesPerGroup) << 16 | (l % kLinesPerGroup) << 8 | (r + 1);
            line.records[r].next = r + 1 < kRecordsPerLine ? &line.records[r + 1] : nullptr;
        }
        line.free = &line.records[0];
    }
    // Published last, when the tables are ready to be used.
    instance = this;
}

CISRManager::~CISRManager() {
    // Withdrawn before the tables are freed, because Irqc does nothing once the pointer is null.
    if (instance == this) instance = nullptr;
    delete[] mLines;
    delete[] mGroupInterrupts;
}

void CISRManager::Info() const {
    CObject::Info();
    Stats(Out(), nullptr, false);
}

void CISRManager::Stats(RuzOutputter out, const char* title, bool delimited) const {
    if (!out) return;
    if (delimited) StringDelimiter(out, title);
    out("  Interrupts enabled: %s\n", ZIV_are_interrupts_enabled() ? "YES" : "NO");
    out("  IRQs lines = %d\n", static_cast<int>(mGroups));
    for (uint32_t g = 0; g < mGroups; ++g) {
        out("  Line %d IRQs = %zu\n", static_cast<int>(g), static_cast<size_t>(mGroupInterrupts[g]));
        for (uint32_t l = 0; l < kLinesPerGroup; ++l) {
            const sLine& line = mLines[g * kLinesPerGroup + l];
            // Lines that have neither a callback nor a counted interrupt are left out of the
            // listing.
            if (line.registered || line.interrupts)
                out("    [%02d][%02d] count = %zu - registered callbacks = %zu\n", static_cast<int>(g),
                    static_cast<int>(l), static_cast<size_t>(line.interrupts), static_cast<size_t>(line.registered));
        }
    }
    if (delimited) StringDelimiter(out, nullptr);
}

uint32_t CISRManager::Add(uint32_t lineNumber, PlainCallback plain, LineCallback withLine, void* argument) {
    // A line past the table (the neural engine names doorbell lines up to
    // 142) would index past the groups: refused.
    if (lineNumber >= mGroups * kLinesPerGroup) return 0;
    // ruzSLock, not only masking: the other CPU registers too.
    const bool took = ZIV_spinlock_lock(&ruzSLock) == ZIV_ST_OK;
    sLine& line = mLines[lineNumber];
    sRecord* r = line.free;
    // With all of the line's records in use nothing changes and the result is 0.
    if (r) {
        line.free = r->next;
        r->handled = 0;
        r->plain = plain;
        r->withLine = withLine;
        r->argument = argument;
        // New records go to the front, so the latest registered callback runs first.
        r->next = line.active;
        line.active = r;
        ++line.registered;
    }
    if (took) ZIV_spinlock_unlock(&ruzSLock);
    // Can be read after the unlock because an id is set in the constructor and does not change.
    return r ? r->id : 0;
}

uint32_t CISRManager::Register(uint32_t line, PlainCallback plain, void* argument) {
    // A null callback is refused because Dispatch calls withLine whenever plain is null.
    return plain ? Add(line, plain, nullptr, argument) : 0;
}

uint32_t CISRManager::RegisterWithLine(uint32_t line, LineCallback callback, void* argument) {
    return callback ? Add(line, nullptr, callback, argument) : 0;
}

void CISRManager::Unregister(uint32_t id) {
    const uint32_t group = (id >> 16) & 0xFF, inGroup = (id >> 8) & 0xFF;
    if (group >= mGroups || inGroup >= kLinesPerGroup) return;  // not one of our ids
    const bool took = ZIV_spinlock_lock(&ruzSLock) == ZIV_ST_OK;
    sLine& line = mLines[group * kLinesPerGroup + inGroup];
    // Walks the links rather than the records, so removing the first record needs no special case.
    // An id that is not active leaves everything as it was.
    for (sRecord** at = &line.active; *at; at = &(*at)->next) {
        sRecord* r = *at;
        if (r->id != id) continue;
        *at = r->next;
        r->handled = 0;
        r->plain = nullptr;
        r->withLine = nullptr;
        r->next = line.free;
        line.free = r;
        --line.registered;
        break;
    }
    if (took) ZIV_spinlock_unlock(&ruzSLock);
}

uint64_t CISRManager::Interrupts(uint32_t line) const {
    return line < mGroups * kLinesPerGroup ? mLines[line].interrupts : 0;
}

void CISRManager::Dispatch(uint32_t lineNumber) {
    if (lineNumber >= mGroups * kLinesPerGroup) return;
    ++mGroupInterrupts[lineNumber / kLinesPerGroup];
    sLine& line = mLines[lineNumber];
    // Each active callback runs even after one has reported the interrupt as handled; the result
    // only feeds the record's count.
    for (sRecord* r = line.active; r; r = r->next) {
        const int handled = r->plain ? r->plain(r->argument) : r->withLine(r->argument, static_cast<int>(lineNumber));
        if (handled) ++r->handled;
    }
    ++line.interrupts;
}

CPlatformISRManager::CPlatformISRManager(const char* name, CObject* parent)
    : CISRManager(name, parent, 4), mSavedMask{}, mCoredumpId(0), mDoorbellsEnabled(0) {
    // Runs after the base constructor, whose record tables Register needs.
    Init(false);
}

// Only the camera build serves the host's core-dump request (line 4).
void CPlatformISRManager::Init(bool resume) {
    if (kRuzBuild.build != eRuzBuildCamera) return;
    // Registered once: a later call, such as a resume, finds the id already set.
    if (!mCoredumpId) mCoredumpId = Register(4, &RuzCoredumpHandler, this);
    if (!resume) return;
    // Writing the inverse to the clear register lifts the mask of lines that were unmasked when
    // saved: a saved word of 0x10 writes 0xFFFFFFEF and leaves bit 4 alone. SaveIntMask must have
    // run before.
    for (uint32_t k = 0; k < kRuzIntMaskWords; ++k) store32(kRuzWrapperIntc + kRuzIntMaskClear + 4 * k, ~mSavedMask[k]);
    // Done after the restore, so the core-dump line is open whatever the saved mask said.
    Unmask(4);
}

void CPlatformISRManager::SaveIntMask() {
    if (kRuzBuild.build != eRuzBuildCamera) return;
    for (uint32_t k = 0; k < kRuzIntMaskWords; ++k) mSavedMask[k] = load32(kRuzWrapperIntc + kRuzIntMaskSet + 4 * k);
}

// The camera's listing also names where its dispatch table lives, in the
// 32-bit form its readers take.
void CPlatformISRManager::Info() const {
    CISRManager::Info();
    if (kRuzBuild.build != eRuzBuildCamera) return;
    if (RuzOutputter out = Out())
        out("  IRQs base address = %#08x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(DispatchTable())));
}

uint32_t CPlatformISRManager::KernelInterrupt(uint32_t line) {
    const uint32_t first = kRuzPlatform.doorbellLine0;
    if (kRuzPlatform.sharedDoorbellInterrupt && line >= first && line < first + 32)
        return kRuzPlatform.sharedDoorbellInterrupt;
    if (kRuzBuild.build == eRuzBuildNeuralEngine) {
        if (line <= 104) return 0x10000 + line;
        if (line == 106 || line == 107) return 0x70000 + line;
        if (line >= 108 && line <= 110) return 0x40000 + line;
        return 0;
    }
    if (kRuzBuild.build == eRuzBuildVideoEncoder) {
        if (line <= 95) return 0x10000 + line;
        // Both timer lines give one number, so masking either silences both.
        if (line == 105 || line == 106) return kEncoderTimerInterrupt;
        if (line >= 107 && line <= 110) return 0x40000 + line;
        return 0;
    }
    if (line <= 103) return 0x10000 + line;
    if (line == 105 || line == 106) return 0x70000 + line;
    if (line >= 107 && line <= 110) return 0x40000 + line;
    return 0;
}

// The video encoder's four doorbell lines are switched one by one in the
// manager; masking one must not silence the other groups' doorbells.
bool CPlatformISRManager::FlagsDoorbell(uint32_t line) {
    return kRuzBuild.build == eRuzBuildVideoEncoder && line >= kRuzPlatform.doorbellLine0 &&
           line < kRuzPlatform.doorbellLine0 + kEncoderDoorbellLines;
}

void CPlatformISRManager::Irqc(void* context) {
    // The context is a number carried in a pointer, as Unmask attached it, and is not to be
    // dereferenced.
    if (instance) instance->ServiceRoutine(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context)));
}

void CPlatformISRManager::Mask(uint32_t line) {
    if (FlagsDoorbell(line)) {
        __atomic_fetch_and(&mDoorbellsEnabled, ~(1u << (line - kRuzPlatform.doorbellLine0)), __ATOMIC_RELAXED);
        return;
    }
    const uint32_t irq = KernelInterrupt(line);
    if (!irq) return;
    // The earlier state is put back afterwards, so this also works for a caller that already has
    // interrupts disabled.
    const uint32_t state = ZIV_disable_interrupts();
    ZIV_interrupt_disable(irq);
    ZIV_restore_interrupts(state);
}

void CPlatformISRManager::Unmask(uint32_t line) {
    // Unlike in Mask there is no return here: the flag alone is not enough, the shared interrupt
    // has to be attached and enabled too.
    if (FlagsDoorbell(line))
        __atomic_fetch_or(&mDoorbellsEnabled, 1u << (line - kRuzPlatform.doorbellLine0), __ATOMIC_RELAXED);
    const uint32_t irq = KernelInterrupt(line);
    if (!irq) return;
    // A shared doorbell interrupt is served as the interrupt itself.
    const uint32_t served = irq == kRuzPlatform.sharedDoorbellInterrupt ? irq : line;
    // Attached before it is enabled, so the first interrupt already finds its handler.
    ZIV_interrupt_attach(irq, &Irqc, reinterpret_cast<void*>(static_cast<uintptr_t>(served)));
    const uint32_t state = ZIV_disable_interrupts();
    ZIV_interrupt_enable(irq);
    ZIV_restore_interrupts(state);
}

void CPlatformISRManager::ServiceRoutine(uint32_t line) {
    const uint32_t first = kRuzPlatform.doorbellLine0;
    // Here the argument is the kernel's interrupt number rather than a line, because Unmask
    // attached it that way.
    if (kRuzPlatform.sharedDoorbellInterrupt && line == kRuzPlatform.sharedDoorbellInterrupt) {
        ServiceSharedDoorbells(line);
        return;
    }
    if (line >= first && line < first + 4 && !kRuzPlatform.sharedDoorbellInterrupt) {
        // The cast requires the published instance to be a CPlatformIPIManager.
        const uint32_t pending = static_cast<CPlatformIPIManager*>(CIPIManager::instance)->Read();
        // One read of the pending word serves all four lines, whichever of them interrupted. The
        // bits are only read on this route, not cleared as they are for the encoder.
        for (uint32_t k = 0; k < 4; ++k)
            if ((pending >> k) & 1) Dispatch(first + k);
        for (uint32_t k = 0; k < 4; ++k)
            if ((pending >> k) & 1) Unmask(first + k);
        // An earlier pass may already have served this line's doorbell, leaving its bit clear by
        // the time its own interrupt runs. It still has to be unmasked.
        if (!((pending >> (line - first)) & 1)) Unmask(line);
        return;
    }
    if (kRuzBuild.build == eRuzBuildCamera && line >= kRuzPolledLine0 && line < kRuzPolledLine0 + kRuzPolledLines) {
        ServicePolled(line);
        return;
    }
    // The line is opened again only after its callbacks have returned.
    Dispatch(line);
    Unmask(line);
}

// One interrupt for every doorbell: fanned out by the pending word read
// once. The video encoder acknowledges each doorbell here and serves only
// the lines switched on.
void CPlatformISRManager::ServiceSharedDoorbells(uint32_t interrupt) {
    const uint32_t first = kRuzPlatform.doorbellLine0;
    const uint32_t pending = static_cast<CPlatformIPIManager*>(CIPIManager::instance)->Read();
    const bool encoder = kRuzBuild.build == eRuzBuildVideoEncoder;
    const uint32_t enabled = __atomic_load_n(&mDoorbellsEnabled, __ATOMIC_RELAXED);
    for (uint32_t k = 0; k < 32; ++k) {
        if (!((pending >> k) & 1)) continue;
        // Cleared before the callbacks run, so a ring that arrives meanwhile sets the bit anew
        // instead of being wiped afterwards. Lines switched off are acknowledged too: pending 0101
        // with enabled 0001 clears both bits but dispatches only the first line.
        if (encoder) CIPIManager::instance->Clear(k);
        if (!encoder || (k < kEncoderDoorbellLines && ((enabled >> k) & 1))) Dispatch(first + k);
    }
    const uint32_t state = ZIV_disable_interrupts();
    // Enabled directly, because Unmask expects a line and this is an interrupt number.
    ZIV_interrupt_enable(interrupt);
    ZIV_restore_interrupts(state);
}

// Lines 8..13 share one look at the six status registers: each source
// whose status fires is dispatched, then every line seen is unmasked (the
// line that interrupted too, or it would stay masked for good).
void CPlatformISRManager::ServicePolled(uint32_t line) {
    // The statuses are collected before any callback runs, so a callback that changes one does not
    // alter which lines are served.
    uint32_t fired = 0;
    for (uint32_t i = 0; i < kRuzPolledLines; ++i)
        if (load32(kRuzPolledStatus + kRuzPolledStride * i) >= kRuzPolledFires) fired |= 1u << i;
    for (uint32_t i = 0; i < kRuzPolledLines; ++i)
        if ((fired >> i) & 1) Dispatch(kRuzPolledLine0 + i);
    for (uint32_t i = 0; i < kRuzPolledLines; ++i)
        if ((fired >> i) & 1) Unmask(kRuzPolledLine0 + i);
    if (!((fired >> (line - kRuzPolledLine0)) & 1)) Unmask(line);
}

// --- inter-processor token -----------------------------------------------

CIPSynchro::CIPSynchro(const char* name, CObject* parent, bool signalled) : CObject(name, parent), mSemaphore(nullptr) {
    // Without a pool the semaphore stays null, and the destructor skips it.
    if (CSemaphorePool::instance) mSemaphore = CSemaphorePool::instance->Acquire();
    if (mSemaphore && signalled) ZIV_semaphore_signal(ruzSemaphore(mSemaphore));
    instance = this;
}

CIPSynchro::~CIPSynchro() {
    if (instance == this) instance = nullptr;
    if (mSemaphore) {
        // Blocks until the semaphore can be taken, so an object created with signalled false needs
        // a signal before it is destroyed.
        ZIV_semaphore_wait(ruzSemaphore(mSemaphore));
        CSemaphorePool::instance->Return(mSemaphore);
    }
}

CIPSynchroReal::CIPSynchroReal(const char* name, CObject* parent, bool signalled)
    : CIPSynchro(name, parent, signalled) {
    // The mailbox manager must already exist: it is used unchecked here and in both token methods.
    CGPIOManager::instance->Write(ruzhost::kRegChannelCount, 0);
}

void CIPSynchroReal::TokenGive() {
    // Spins without a time limit until register 0 is zero, so a token not yet taken is not
    // overwritten.
    while (CGPIOManager::instance->Read(0) != 0) {}
    CGPIOManager::instance->Write(0, ruzhost::kTokenWord);
}

void CIPSynchroReal::TokenGet() {
    // The counterpart of TokenGive: spins until the token word appears, then zeroes the register,
    // which lets the next give go on.
    while (CGPIOManager::instance->Read(0) != ruzhost::kTokenWord) {}
    CGPIOManager::instance->Write(0, 0);
}

void CIPSynchro::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  semaphore = %#08x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mSemaphore)));
}

CIPSynchroFake::CIPSynchroFake(const char* name, CObject* parent, bool signalled)
    : CIPSynchro(name, parent, signalled),
      mToken(CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr) {}

CIPSynchroFake::~CIPSynchroFake() {
    // Returned without a wait, unlike the base class's own semaphore, whose destructor runs after
    // this one.
    if (mToken) CSemaphorePool::instance->Return(mToken);
}

void CIPSynchroFake::Info() const {
    CIPSynchro::Info();
    const RuzOutputter out = Out();
    out("  token semaphore = %#08x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(mToken)));
}

void CIPSynchroFake::TokenGive() {
    // Does not wait for an earlier token to be taken, unlike the register version. With no
    // semaphore both token calls return at once.
    if (mToken) ZIV_semaphore_signal(ruzSemaphore(mToken));
}

void CIPSynchroFake::TokenGet() {
    if (mToken) ZIV_semaphore_wait(ruzSemaphore(mToken));
}

// --- the wrapper's deep sleep --------------------------------------------

// The kernel's minimum-power-state hook, asked by the power machine at its
// start and before each sleep entry: state 0 lets the wrapper's deep sleep
// on for this CPU, state 2 keeps it off; no other state exists for the
// wrapper. The neural engine's wrapper switch is CPU 0's.
namespace {
constexpr uint32_t kDeepSleepAllowed = 0;
constexpr uint32_t kDeepSleepKeptOff = 2;

uint32_t wrapperCpu() {
    if (kRuzBuild.build == eRuzBuildNeuralEngine) return 0;
    // The low eight bits of MPIDR_EL1 are affinity level 0, taken here as the CPU number.
    return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF);
}
}  // namespace

extern "C" void ZIV_platform_set_minimum_power_state(uint32_t state) {
    // Any state but 0 and 2 stops the firmware, so state 1 is not rounded to a neighbour.
    if (state != kDeepSleepAllowed && state != kDeepSleepKeptOff) ZIV_abort("unsupported %#x", state);
    // The device gets a mask with one bit per CPU, passed in the pointer argument: CPU 2 sends
    // 0x4.
    const uintptr_t cpuBit = uintptr_t{1} << wrapperCpu();
    ZIV_DEVICE_CONTROL(ZIV_dev_tyxo_config, ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, state == kDeepSleepAllowed ? 1 : 0,
                       reinterpret_cast<void*>(cpuBit));
}
