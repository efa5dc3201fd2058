// The register-DMA engine's life: set-up from its descriptor, the hardware
// initialisation after every power-up, the completion interrupt, retirement
// of finished commands and the flush waiters, and teardown. Packing lives in
// register_dma_pack.cpp.
#include "display/framebuffer/regstream/register_dma.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/regstream/register_dma_regs.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "ziv/device.h"

using namespace GLB::regdma;

namespace {

// Counted in 32-bit words, so the default buffer takes 32768 bytes. It applies when the descriptor
// gives a size of zero.
constexpr uint32_t kDefaultCommandWords = 8192;
constexpr uint32_t kLentBufferOptions = 0x703;
constexpr uint32_t kLentMapOptions = 0x700;
constexpr uint32_t kMinimumCommandWords = 2048;
constexpr uint32_t kWorkloopStack = 4096;
constexpr uint32_t kWorkloopPriority = 16;
// Long enough for any reset the hardware does; a register that never
// clears is logged rather than polled for ever.
constexpr unsigned kPollLimit = 100000;
const char kHandlerName[] = "void GLBCorvaneRegStmQPIODMA::interruptHandler()";

GLB::Lock* g_enginesLock;
GLBCorvaneRegStmQPIODMA* g_engines;

GLB::Lock& enginesLock() {
    // Created on first use, from the first thread that binds a stream.
    if (!g_enginesLock) g_enginesLock = new (calloc(1, sizeof(GLB::Lock))) GLB::Lock();
    return *g_enginesLock;
}

// The gate runs plain functions, so this and the other run_ functions turn the owner pointer back
// into the engine and call the gated method. Code already running under the gate calls the gated
// method directly.
uint64_t run_hw_init(void* owner, void*, void*, void*, void*) {
    static_cast<GLBCorvaneRegStmQPIODMA*>(owner)->hw_init_gated();
    return 0;
}

}  // namespace

uint32_t GLBCorvaneRegStmQPIODMA::reg(uint32_t offset) const { return ZIV_reg_read32(registers_ + offset); }
void GLBCorvaneRegStmQPIODMA::setReg(uint32_t offset, uint32_t value) { ZIV_reg_write32(registers_ + offset, value); }

// ---- the list of engines ----

GLBCorvaneRegStmQPIODMA* GLBCorvaneRegStmQPIODMA::findOrCreate(const Descriptor* descriptor) {
    // Held from the search to the end of set-up, so two streams binding the same registers at once
    // can't each build an engine for them.
    GLB::Lock& lock = enginesLock();
    lock.lock();
    GLBCorvaneRegStmQPIODMA* engine = g_engines;
    // An engine is identified by its map's physical address together with the offset; two streams
    // with different map objects for the same registers share one engine.
    while (engine && !(engine->registerMap_->physicalAddress == descriptor->registerMap->physicalAddress &&
                       engine->registerOffset_ == descriptor->registerOffset))
        engine = engine->next_;
    if (engine) {
        engine->retain();  // the stream's reference
    } else {
        engine = new GLBCorvaneRegStmQPIODMA();
        // Linked in before init runs, because free aborts when the engine isn't on the list and a
        // failed init ends in a release.
        engine->next_ = g_engines;
        g_engines = engine;
        if (engine->init(descriptor)) {
            engine->retain();
        } else {
            engine->release();  // its free takes it off the list
            engine = nullptr;
        }
    }
    lock.unlock();
    return engine;
}

// ---- set-up ----

bool GLBCorvaneRegStmQPIODMA::init(const Descriptor* d) {
    RefCounted::init();
    waiters_ = nullptr;
    pinned_ = nullptr;
    registerMap_ = d->registerMap;
    registerOffset_ = d->registerOffset;
    registers_ = registerMap_->physicalAddress + registerOffset_;
    // Zero picks the default without a message, while a small non-zero request such as 1000 is
    // logged and raised to 2048.
    commandWords_ = d->commandBufferWords ? d->commandBufferWords : kDefaultCommandWords;
    if (commandWords_ < kMinimumCommandWords) {
        GLB_LOG("%s: Command buffer too small, using miniumum\n", "GLBCorvaneRegStmQPIODMA::init");
        commandWords_ = kMinimumCommandWords;
    }
    relativeAddressing_ = d->relativeAddressing;
    registerValueMode_ = d->registerValueMode;
    noAutoFlush_ = d->noAutoFlush;
    configurationFlag_ = d->configurationFlag;
    kick_ = d->kick;
    dmaMap_ = d->dmaMap;
    dmaUnmap_ = d->dmaUnmap;
    allocate_ = d->allocate;
    context_ = d->context;
    // Comes before the allocations, so hardware of an unsupported version is turned down before a
    // buffer is requested.
    if (!figureHwVersion()) return false;
    if (!allocate(&commandBuffer_, 4 * commandWords_, 4)) return false;
    if (registerValueMode_ && !allocate(&registerValueBuffer_, 4 * commandWords_, 4)) return false;
    if (!startWorkloop(d)) return false;
    // Has to precede hwInit, which writes these saved values back to the hardware.
    saveConfiguration();
    // Cleared here and not in hw_init_gated, which runs again after a power-up and must find the
    // reference counts of pinned buffers intact.
    memset(base_, 0, sizeof base_);
    hwInit();
    return true;
}

bool GLBCorvaneRegStmQPIODMA::figureHwVersion() {
    // A map too short to hold the version register means version 1, decided without touching the
    // register; reading it would go beyond the mapped range.
    if (registerMap_->length < registerOffset_ + kVersion + 4 + 1) {  // 185 bytes past the offset
        packetVersion_ = 1;
        return true;
    }
    uint32_t version = reg(kVersion);
    switch (version) {
        case 0: packetVersion_ = 1; return true;
        case 0x10001:
        case 0x20001:
        case 0x30000: packetVersion_ = 2; return true;
        default:
            GLB_LOG("QPIODMA__%s: unsupported hardware version %x\n\n", "figure_hw_version", version);
            return false;
    }
}

// Memory the hardware reads: the allocation callback's, else a buffer the
// host lends, mapped shared, given its device address by the DMA-map
// callback or else by its mapping's physical address.
bool GLBCorvaneRegStmQPIODMA::allocate(GLB::DmaBuffer* buffer, uint32_t bytes, uint32_t alignment) {
    *buffer = {};
    buffer->bytes = bytes;
    void* cpu = nullptr;
    // The callback may decline by returning false, and the lent buffer is then tried. Memory it
    // does supply is used as it comes; only the lent path zeroes it below.
    if (allocate_ && allocate_(context_, bytes, &buffer->device, &cpu)) {
        buffer->cpu = static_cast<uint32_t*>(cpu);
        return true;
    }
    buffer->descriptor = GLB::BufferDescriptor::withOptions(kLentBufferOptions, bytes, alignment);
    if (!buffer->descriptor) return false;
    buffer->map = buffer->descriptor->map(kLentMapOptions);
    buffer->cpu = reinterpret_cast<uint32_t*>(buffer->map->getVirtualAddress());
    // Without a DMA-map callback the comma expression stores the mapping's address and yields
    // true, so only a null CPU address can fail that case.
    bool mapped = buffer->cpu && (dmaMap_ ? dmaMap_(context_, buffer->descriptor, &buffer->handle, &buffer->device)
                                          : (buffer->device = buffer->map->getAddress(), true));
    // Undoes the partial set-up and clears the record, leaving cpu null so that a later
    // releaseBuffer does nothing.
    if (!mapped) {
        buffer->map->release();
        buffer->descriptor->release();
        *buffer = {};
        return false;
    }
    memset(buffer->cpu, 0, bytes);
    return true;
}

void GLBCorvaneRegStmQPIODMA::releaseBuffer(GLB::DmaBuffer* buffer) {
    // The CPU address marks a buffer as held. Teardown can therefore pass one that was never
    // allocated, such as the register-value buffer when that mode is off.
    if (!buffer->cpu) return;
    if (dmaUnmap_) dmaUnmap_(context_, buffer->descriptor, buffer->handle, buffer->device);
    if (buffer->map) buffer->map->release();
    if (buffer->descriptor) buffer->descriptor->release();
    *buffer = {};
}

// Returns at the first failure without undoing anything. What was already created stays in the
// members, and free releases it.
bool GLBCorvaneRegStmQPIODMA::startWorkloop(const Descriptor* d) {
    workloop_ = new GLB::UPWorkloop();
    if (!workloop_->init("glb_reg_stream", nullptr, kWorkloopStack, kWorkloopPriority)) return false;
    // With no interrupt index interrupt_ is left unset, so completions don't arrive through
    // handleInterrupt and commands retire through retire_commands.
    if (d->interruptIndex != kNoInterrupt) {
        interrupt_ = new GLB::InterruptEventSource();
        if (!interrupt_->init(this, interruptHandler, interruptFilter, d->interruptProvider, d->interruptIndex))
            return false;
        workloop_->addEventSource(interrupt_);
        interrupt_->enable();
    }
    // Needed before hwInit, flush, flushWait or retire_commands can run, since each of them goes
    // through this gate.
    gate_ = new GLB::UPGate();
    if (!gate_->init(this)) return false;
    workloop_->addEventSource(gate_);
    return true;
}

void GLBCorvaneRegStmQPIODMA::saveConfiguration() {
    saved_[0] = reg(kControl);
    saved_[1] = reg(kConfig);
    saved_[2] = reg(kConfig18);
    saved_[3] = reg(kConfig1C);
    saved_[4] = reg(kConfig20);
    // A register still at its reset value has not been configured, so the value chosen by the
    // descriptor's flag is saved in its place. Any other value found there is kept.
    if (saved_[1] == kConfigResetValue) saved_[1] = configurationFlag_ ? kConfigWithFlag : kConfigWithoutFlag;
}

// ---- hardware initialisation ----

void GLBCorvaneRegStmQPIODMA::hwInit() { gate_->runAction(run_hw_init); }

// Returns true as soon as the bit reads clear. The limit counts register reads, not time, and
// hw_init_gated carries on after a timeout.
bool GLBCorvaneRegStmQPIODMA::pollClear(uint32_t offset, uint32_t bit) {
    for (unsigned i = 0; i < kPollLimit; ++i)
        if (!(reg(offset) & bit)) return true;
    GLB_LOG("GLB %s: register 0x%x bit 0x%x stays set\n", "hw_init", offset, bit);
    return false;
}

void GLBCorvaneRegStmQPIODMA::hw_init_gated() {
    // Both rings start empty: equal read and write positions mean nothing is outstanding.
    read_ = write_ = 0;
    rvRead_ = rvWrite_ = 0;
    const uint32_t offsets[5] = {kControl, kConfig, kConfig18, kConfig1C, kConfig20};
    for (unsigned i = 0; i < 5; ++i) setReg(offsets[i], saved_[i]);
    setReg(kIrqEnable, kAllInterrupts);
    // Bit 0 of the control register stays set around the reset kick. The saved value is written
    // with the bit forced on, the kick is sent once the status is clear, and the bit is forced off
    // after the engine stops reading busy.
    setReg(kControl, saved_[0] | 1);
    pollClear(kStatus, kStatusBusy);
    pollClear(kIrqStatus, kIrqDone);
    setReg(kKickCommand, kKickReset);
    pollClear(kStatus, kStatusBusy);
    setReg(kControl, saved_[0] & ~1u);
    // Drops events gathered before or during the reset; they would otherwise be handled as
    // completions of commands the cleared slots no longer describe.
    __atomic_store_n(&pending_, 0, __ATOMIC_RELEASE);
    started_ = 1;
    // The hardware counter is taken as the starting point instead of zero, because handleInterrupt
    // retires by the difference from this index. A wrong start would retire commands that were
    // never queued and abort on underflow.
    completionIndex_ = (reg(kStatus) >> kCounterShift) & kCounterMask;
    lastWaitIndex_ = completionIndex_;
    // Entries a pinned buffer still names keep their values across power
    // cycles; the hardware lost them, so every entry is written again.
    for (unsigned i = 0; i < kBaseEntries; ++i) {
        if (base_[i].references == 0) base_[i].value = 0;
        setReg(kBase0 + 4 * i, baseAddrVal(base_[i].value, base_[i].registerValue));
    }
    memset(slots_, 0, sizeof slots_);
    open_ = 0;
    retireSlot_ = currentSlot_ = 0;
    inFlight_ = 0;
}

// An entry that stands for a register value is written as 0; otherwise the stored value is shifted
// up by kBaseShift into the register's form. Both supported packet versions use the same form.
uint32_t GLBCorvaneRegStmQPIODMA::baseAddrVal(uint32_t value, bool registerValue) const {
    if (packetVersion_ != 1 && packetVersion_ != 2)
        ZIV_abort("%s: Unsupported packet version %d\n", "base_addr_val", int(packetVersion_));
    return registerValue ? 0 : value << kBaseShift;
}

// ---- completion interrupt ----

bool GLBCorvaneRegStmQPIODMA::interruptFilter(void* owner, GLB::InterruptEventSource*) {
    auto* self = static_cast<GLBCorvaneRegStmQPIODMA*>(owner);
    uint32_t status = self->reg(kIrqStatus);
    // Writes back just the bits that were read, so an event arriving between the two accesses
    // isn't acknowledged unseen.
    if (status) self->setReg(kIrqStatus, status);
    // Bits are added to pending_, not stored over it, so events from several interrupts build up
    // until handleInterrupt takes them. The result is also true when this read found nothing but
    // earlier bits still wait.
    uint32_t pending = __atomic_or_fetch(&self->pending_, status, __ATOMIC_ACQ_REL);
    return pending != 0;
}

void GLBCorvaneRegStmQPIODMA::interruptHandler(void* owner, GLB::InterruptEventSource*, uint32_t) {
    static_cast<GLBCorvaneRegStmQPIODMA*>(owner)->handleInterrupt();
}

void GLBCorvaneRegStmQPIODMA::handleInterrupt() {
    GLB_LOG("QPIODMA IRQ: %X\n", __atomic_load_n(&pending_, __ATOMIC_ACQUIRE));
    // Takes and clears the bits in one atomic step; with a separate load and store, a bit set by
    // the filter in between would be lost.
    uint32_t status = __atomic_exchange_n(&pending_, 0, __ATOMIC_ACQ_REL);
    // The interrupt is enabled in startWorkloop, before hw_init_gated has read the counter. Until
    // started_ is set there is no valid index to compare with, so such events are dropped.
    if (!status || !started_) return;
    // Errors come first, so commands are not reported as complete when the same status also
    // carries a fault.
    stopOnErrors(status);
    if (status & kIrqDone) {
        uint32_t counter = (reg(kStatus) >> kCounterShift) & kCounterMask;
        // The counter wraps at 64, so a smaller reading means it went round once. With the index
        // at 62 and the counter at 1, 65 - 62 gives 3 commands to retire. One interrupt may thus
        // cover several completions.
        retireCommands((counter < completionIndex_ ? counter + 64 : counter) - completionIndex_);
    }
}

// Each of the four error bits ends in an abort; a status without them returns quietly. For a bus
// error the counters and the addresses concerned are logged first, as they can't be collected
// after the halt.
void GLBCorvaneRegStmQPIODMA::stopOnErrors(uint32_t status) {
    if (status & kIrqParseError) ZIV_abort("%s: QPIODMA command parse error", kHandlerName);
    if (status & kIrqFifoOverflow) ZIV_abort("%s: QPIODMA Sequence FIFO overflow", kHandlerName);
    if (status & kIrqBoundsError) ZIV_abort("%s: Address bounds err in QPIODMA", kHandlerName);
    if (!(status & kIrqAxiError)) return;
    // Bits 28 to 31 of the parse status flag memory read, memory write, register read and register
    // write errors in that order, and they choose which addresses are logged. The low 12 bits are
    // the parse count.
    uint32_t parse = reg(kParseStatus), memory = reg(kMemoryCounts), pio = reg(kPioCounts);
    GLB_LOG("QPIODMA: ParseCnt:%u ErrMemRd:%u ErrMemWr:%u ErrPIORd:%d ErrPIOWr:%d\n", parse & 0xFFF, parse >> 28 & 1,
            parse >> 29 & 1, int(parse >> 30 & 1), int(parse >> 31 & 1));
    GLB_LOG("QPIODMA: memRCnt:%d memWCnt:%d\n", int(memory & 0xFFFF), int(memory >> 16));
    GLB_LOG("QPIODMA: pioRCnt:%d pioWCnt:%d\n", int(pio & 0xFFFF), int(pio >> 16));
    // Each address spans two registers, the low word at offset and the high word 4 bytes later.
    auto address = [this](uint32_t offset) {
        return static_cast<unsigned long long>(reg(offset)) | static_cast<unsigned long long>(reg(offset + 4)) << 32;
    };
    if (parse >> 28 & 1) GLB_LOG("QPIODMA: memRdAddr: 0x%016llX\n", address(kMemReadAddress));
    if (parse >> 29 & 1) GLB_LOG("QPIODMA: memWrAddr: 0x%06llX\n", address(kMemWriteAddress));
    if (parse >> 30 & 1) GLB_LOG("QPIODMA: pioRdAddr: 0x%06llX\n", address(kPioReadAddress));
    if (parse >> 31 & 1) GLB_LOG("QPIODMA: pioWrAddr: 0x%06llX\n", address(kPioWriteAddress));
    ZIV_abort("%s: error detected on AXI bus.\n", kHandlerName);
}

// ---- retirement ----

namespace {
uint64_t run_retire(void* owner, void* n, void*, void*, void*) {
    auto* engine = static_cast<GLBCorvaneRegStmQPIODMA*>(owner);
    // The count travels in the pointer argument itself; the cast back through uintptr_t recovers
    // the number, and nothing is dereferenced.
    engine->retire_commands_gated(uint32_t(uintptr_t(n)));
    return 0;
}
}  // namespace

void GLBCorvaneRegStmQPIODMA::retire_commands(uint32_t n) {
    gate_->runAction(run_retire, reinterpret_cast<void*>(uintptr_t(n)));
}

// Limits the request to what is in flight: asking for 10 with 4 outstanding retires 4. The
// interrupt path has no such limit and aborts if the counter claims more than were queued.
void GLBCorvaneRegStmQPIODMA::retire_commands_gated(uint32_t n) { retireCommands(n < inFlight_ ? n : inFlight_); }

void GLBCorvaneRegStmQPIODMA::retireCommands(uint32_t n) {
    completionIndex_ = (completionIndex_ + n) & kCounterMask;
    if (n == 0) return;
    for (uint32_t i = 0; i < n; ++i) {
        // The mask names the base entries this command used, and each loses one reference here. An
        // entry whose count reaches zero is no longer held by a command or a pinned buffer.
        uint32_t mask = slots_[retireSlot_].mask;
        for (unsigned e = 0; e < kBaseEntries; ++e) {
            if (!(mask >> e & 1)) continue;
            if (base_[e].references == 0) ZIV_abort("QPIODMA: refcount underflow.\n");
            --base_[e].references;
        }
        if (inFlight_ == 0) ZIV_abort("QPIODMA: cmd circbuf underflow.\n");
        --inFlight_;
        // Masking with kSlots - 1 wraps the ring, which works only while kSlots is a power of two.
        retireSlot_ = (retireSlot_ + 1) & (kSlots - 1);
    }
    // Moves the read positions up to the oldest data still needed: the start of the oldest command
    // in flight, else the start of the command being packed, else the write position, which leaves
    // the ring empty. Going further would let packing overwrite words still in use.
    if (inFlight_) {
        read_ = slots_[retireSlot_].start;
        rvRead_ = slots_[retireSlot_].registerValueStart;
    } else if (open_) {
        read_ = slots_[currentSlot_].start;
        rvRead_ = slots_[currentSlot_].registerValueStart;
    } else {
        read_ = write_;
        rvRead_ = rvWrite_;
    }
    // Wakes sleepers on the index only after the read positions have moved, so they find the freed
    // room when they look again.
    gate_->wakeup(&completionIndex_, 0);
    fireWaiters(n);
}

// Spends n along the list. With counts 2, 1, 4 and n = 5, the first two fire, leaving n = 2, and
// the third drops to 2. Waiters with a count of zero fire along with the one before them.
void GLBCorvaneRegStmQPIODMA::fireWaiters(uint32_t n) {
    while (waiters_ && n >= waiters_->count) {
        Waiter* waiter = waiters_;
        n -= waiter->count;
        // Unlinked before its callback runs, so the callback finds a list that no longer contains
        // this waiter.
        waiters_ = waiter->next;
        waiter->callback(waiter->context1, waiter->context2, 1);
        ::free(waiter);
    }
    if (waiters_) waiters_->count -= n;
}

// ---- flushes ----

namespace {
uint64_t run_flush(void* owner, void* request, void*, void*, void*) {
    return static_cast<GLBCorvaneRegStmQPIODMA*>(owner)->flush_gated(
        static_cast<GLBCorvaneRegStmQPIODMA::FlushRequest*>(request));
}
uint64_t run_flush_wait(void* owner, void*, void*, void*, void*) {
    return static_cast<GLBCorvaneRegStmQPIODMA*>(owner)->flushWait_gated();
}
// The arguments follow the order of a flush callback: context1 is the gate and context2 the flag.
// The flag is set before the wakeup, so the woken thread sees it when it tests again.
void flush_done(void* gate, void* done, uint32_t) {
    *static_cast<bool*>(done) = true;
    static_cast<GLB::UPGate*>(gate)->wakeup(done, 0);
}
}  // namespace

uint32_t GLBCorvaneRegStmQPIODMA::flush(FlushRequest* request) { return gate_->runAction(run_flush, request); }
uint32_t GLBCorvaneRegStmQPIODMA::flushWait() { return gate_->runAction(run_flush_wait); }

uint32_t GLBCorvaneRegStmQPIODMA::flush_gated(FlushRequest* request) {
    // Returns without calling the callback, so a caller can't count on being called back while a
    // buffer is pinned.
    if (pinned_) {
        GLB_LOG("CorvaneRegisterStream::%s -- can't flush a pinned buffer.\n", "flush_gated");
        return 0;
    }
    // Done before inFlight_ is read, so the count given to a waiter is taken after the open
    // command has been finished.
    if (open_) finishCommand_gated();
    if (!request || !request->callback) return 0;
    // With nothing outstanding no later retirement would fire a waiter, so the callback runs here,
    // before flush returns.
    if (inFlight_ == 0) {
        request->callback(request->context1, request->context2, 1);
        return 0;
    }
    addWaiter(request, inFlight_);
    return 0;
}

// Waiters hold delta counts: each fires that many retirements after the one
// before it.
void GLBCorvaneRegStmQPIODMA::addWaiter(FlushRequest* request, uint32_t outstanding) {
    auto* waiter = static_cast<Waiter*>(calloc(1, sizeof(Waiter)));
    if (!waiter) ZIV_abort("GLB %s: no memory for a flush waiter\n", "flush_gated");
    waiter->callback = request->callback;
    waiter->context1 = request->context1;
    waiter->context2 = request->context2;
    Waiter** link = &waiters_;
    // Walks to the place where the count falls. With waiters due after 3 and 5 retirements the
    // list holds 3, 2; adding one due after 4 uses up 3, inserts 1 and cuts the next to 1, giving
    // 3, 1, 1. A waiter due at the same moment as an older one goes in front of it, and the older
    // one's count becomes 0.
    while (*link && outstanding > (*link)->count) {
        outstanding -= (*link)->count;
        link = &(*link)->next;
    }
    waiter->count = outstanding;
    // The follower now counts from the new waiter, so its total distance stays the same.
    if (*link) (*link)->count -= outstanding;
    waiter->next = *link;
    *link = waiter;
}

uint32_t GLBCorvaneRegStmQPIODMA::flushWait_gated() {
    // Tested here as well because flush_gated would return without setting done, and the wait
    // below would end in the abort.
    if (pinned_) {
        GLB_LOG("CorvaneRegisterStream::%s -- can't flush a pinned buffer.\n", "flush_gated");
        return 0;
    }
    bool done = false;
    // Both the request and done live on this stack. The request is copied into the waiter, but the
    // waiter keeps the address of done, so this method must not return while it is still listed; a
    // stalled queue aborts instead.
    FlushRequest request = {this, flush_done, gate_, &done};
    flush_gated(&request);
    // A wait that times out with retirements still coming waits again.
    while (!done)
        if (sleep_gated(&done) != 0) break;
    if (!done) ZIV_abort("%s: command queue stalled?", "flushWait_gated");
    return 0;
}

// ---- teardown ----

void GLBCorvaneRegStmQPIODMA::free() {
    // The engine leaves the list before anything is released, so a stream looking for these
    // registers can't pick up one that is being taken apart.
    GLB::Lock& lock = enginesLock();
    lock.lock();
    GLBCorvaneRegStmQPIODMA** link = &g_engines;
    while (*link && *link != this) link = &(*link)->next_;
    if (!*link) ZIV_abort("QPIODMA instance not on instance list.");
    *link = next_;
    lock.unlock();
    releaseBuffer(&registerValueBuffer_);
    // The interrupt source goes first, while the gate and the buffers still exist.
    if (interrupt_ && workloop_) workloop_->removeEventSource(interrupt_);
    while (pinnedList_) pinnedList_->detach();  // their owners delete them
    // Follows the detaching of the pinned buffers, so the gate is still on the workloop while they
    // let go of the engine.
    if (gate_ && workloop_) workloop_->removeEventSource(gate_);
    if (interrupt_) interrupt_->release();
    if (gate_) gate_->release();
    if (workloop_) workloop_->release();
    interrupt_ = nullptr;
    gate_ = nullptr;
    workloop_ = nullptr;
    // Waiters still queued are freed without a callback, so whoever needs one has to let the flush
    // finish before dropping the last reference.
    while (waiters_) {
        Waiter* waiter = waiters_;
        waiters_ = waiter->next;
        ::free(waiter);
    }
    releaseBuffer(&commandBuffer_);
    RefCounted::free();
}
