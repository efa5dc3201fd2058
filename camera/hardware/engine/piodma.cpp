/*
 * Drives the PIO-DMA engines, which run packet lists, read registers back to memory and copy
 * memory, and builds the packets for those lists. A submission takes the lock, notes its callback
 * and signal in a ring, writes the addresses and starts the command. The interrupt handler
 * compares the engine's completion counter with the last one seen and retires that many ring
 * entries in order, running callbacks and signalling waiters. Error interrupts also leave a
 * snapshot of the bus state that can be printed later. The packet builders are independent of the
 * engine's state and only fill memory.
 */
#include "camera/hardware/engine/piodma.h"

#include <string.h>

#include "camera/hardware/engine/reg_layout.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

// Init sets the pointer for its engine and the destructor clears it, so users have to test it for
// null.
CPIODMA* CPIODMA::pInstance = nullptr;
CPIODMA* CPIODMA::pInstance2 = nullptr;
CPIODMA::ErrorHandler CPIODMA::sErrorHandler = nullptr;
void* CPIODMA::sErrorContext = nullptr;

namespace {

constexpr uint32_t kIntStatus = 0x04, kIntEnable = 0x08, kStatus = 0x0C, kBar0 = 0x24, kDestLo = 0x44, kDestHi = 0x48,
                   kSrcLo = 0x4C, kSrcHi = 0x50, kCommand = 0x54, kMemReadLo = 0x90, kMemWriteLo = 0x98,
                   kPioReadLo = 0xA0, kPioWriteLo = 0xA8, kMemOutstanding = 0xB0, kPioOutstanding = 0xBC;
// kCmdCount must go with a ring entry: retire consumes one entry for each counter step, so setting
// one without the other would shift later callbacks to the wrong command.
constexpr uint32_t kSlotsMask = 0x3F, kCmdStart = 1u << 0, kCmdCount = 1u << 4;
constexpr uint32_t kKindList = 0, kKindReadback = 1, kKindCopy = 2;
constexpr uint32_t kAllInterrupts = 0x3FF;
// BAR values: 36-bit addresses shifted right by 4.
constexpr uint64_t kBars[8] = {0x22B800000ull, 0x22B808000ull, 0x22C000000ull, 0x22B400000ull, 0, 0, 0, 0};
// These are indexes into kBars. Entry 4 is zero, so the offset in a memory packet is the full
// address.
constexpr uint32_t kBarDram = 4, kBarPio = 0, kBarPioAlternate = 2;

// The counter has six bits and wraps from 63 to 0.
uint32_t counterOf(uint32_t status) { return (status >> 16) & 0x3F; }
uint64_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

CPIODMA::CPIODMA(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase),
      mSecond(reinterpret_cast<uintptr_t>(registerBase) != piodma::kEngine0),
      mInterruptHandle(0),
      mReadIndex(0),
      mWriteIndex(0),
      mLastCount(0),
      mLastStatus(0),
      mCallback{},
      mArgument{},
      mSignal{},
      mWaitPending(0),
      mErrorLog(static_cast<sErrorLog*>(_ruzCalloc(1, sizeof(sErrorLog)))) {
    // The lock and semaphore must be ready before Init, which unmasks an interrupt whose handler
    // signals that semaphore.
    ruzMutexInit(&mLock);
    ZIV_semaphore_init(&mSemaphore);
    Init(false);
}

CPIODMA::~CPIODMA() {
    const uint32_t line = mSecond ? piodma::kLine1 : piodma::kLine0;
    // The interrupt is shut off before the error log is freed, because the handler writes to that
    // log.
    if (CISRManager::instance && mInterruptHandle) {
        CISRManager::instance->Mask(line);
        CISRManager::instance->Unregister(mInterruptHandle);
    }
    _ruzFree(mErrorLog);
    if (pInstance == this) pInstance = nullptr;
    if (pInstance2 == this) pInstance2 = nullptr;
}

uint32_t CPIODMA::reg(uint32_t offset) const { return RegRead32(offset); }
void CPIODMA::setReg(uint32_t offset, uint32_t value) const { RegWrite32(offset, value); }

void CPIODMA::Init(bool reinit) {
    // Starting from the engine's present count keeps completions from before this point from being
    // retired against ring entries that do not belong to them.
    mLastCount = counterOf(reg(kStatus));
    const uint32_t line = mSecond ? piodma::kLine1 : piodma::kLine0;
    if (CISRManager::instance) {
        if (reinit && mInterruptHandle) CISRManager::instance->Unregister(mInterruptHandle);
        mInterruptHandle = CISRManager::instance->Register(line, &isrHandler, this);
        CISRManager::instance->Unmask(line);
    }
    (void)reg(kIntEnable);
    setReg(kIntEnable, kAllInterrupts);
    // The shift makes a 36-bit base fit a 32-bit register: 0x22B800000 is written as 0x22B80000.
    for (uint32_t i = 0; i < 8; ++i) setReg(kBar0 + 4 * i, static_cast<uint32_t>(kBars[i] >> 4));
    (mSecond ? pInstance2 : pInstance) = this;
}

// ---- submission

bool CPIODMA::signalWanted(uint32_t freeSlots, bool memcpyWait, bool isMemcpy) const {
    // Flow control: the command that finds two slots free asks for a signal, and the next
    // submission waits for it after starting its own command. A copy that waits is signalled
    // whatever the slot count; other copies follow the same rule as lists.
    if (!isMemcpy) return freeSlots == 2 && !mWaitPending;
    if (freeSlots == 2) return !(mWaitPending && !memcpyWait);
    return memcpyWait;
}

void CPIODMA::waitSignal() {
    // A timeout is only logged, so a stalled engine delays the submitter but cannot hold it
    // forever.
    if (ZIV_semaphore_wait_timeout(&mSemaphore, piodma::kFlowWaitUs) != ZIV_ST_OK)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "%s: no completion within %lld us\n", Name(),
                       static_cast<long long>(piodma::kFlowWaitUs));
}

int CPIODMA::submit(uint32_t kind, uint64_t source, uint64_t destination, uint32_t lengthField, void* argument,
                    Callback callback, bool waitOwn) {
    ruzMutexGet(&mLock);
    const uint32_t freeSlots = reg(kStatus) & kSlotsMask;
    // A full queue is refused at once rather than waited for. Nothing is recorded, so the callback
    // will not run.
    if (freeSlots == 0) {
        ruzMutexGive(&mLock);
        return -1;
    }
    const bool isCopy = kind == kKindCopy;
    bool signal = signalWanted(freeSlots, waitOwn, isCopy);
    // A list of 20 words gives 0x1401, and 0x1411 once the count bit is added for a callback.
    uint32_t command = kCmdStart | kind << 1 | lengthField << 8;
    if (callback || signal) {
        // The entry is complete before the command register is written, since the interrupt may
        // retire it right after the start.
        mCallback[mWriteIndex] = callback;
        mArgument[mWriteIndex] = argument;
        mSignal[mWriteIndex] = signal;
        mWriteIndex = (mWriteIndex + 1) % piodma::kRing;
        command |= kCmdCount;
    }
    // A packet list carries its targets in its own headers, so only readbacks and copies need a
    // destination here.
    if (kind != kKindList) {
        setReg(kDestLo, static_cast<uint32_t>(destination));
        setReg(kDestHi, 0);
    }
    setReg(kSrcLo, static_cast<uint32_t>(source));
    setReg(kSrcHi, 0);
    setReg(kCommand, command);
    int result = 0;
    // The older signal is taken first. Both waits use the same semaphore, and a copy would
    // otherwise mistake the earlier command's signal for its own.
    if (mWaitPending) waitSignal();
    if (isCopy && waitOwn) {
        if (ZIV_semaphore_wait_timeout(&mSemaphore, piodma::kFlowWaitUs) != ZIV_ST_OK) {
            RUZ_ERR(__FILE__, "%s: copy did not complete\n", Name());
            PrintDebugInfo();
            result = -1;
        }
        // The copy's own signal has been dealt with here, so the next submission must not wait for
        // it.
        signal = false;
    }
    mWaitPending = signal;
    ruzMutexGive(&mLock);
    return result;
}

int CPIODMA::UpdatePIO(const void* list, uint32_t words, void* argument, Callback callback, bool clean) {
    // The engine reads the list from memory, so a list in cached memory has to be written out
    // before the start. The call returns once the command is started; completion is reported
    // through the callback, which runs in interrupt context.
    if (clean) ZIV_cache_clean(list, words * 4ul);
    return submit(kKindList, addressOf(list), 0, words & 0x3FFFFF, argument, callback, false);
}

int CPIODMA::ReadbackPIO(const void* list, uint32_t listWords, void* destination, uint32_t destinationWords,
                         void* argument, Callback callback, bool clean, bool invalidate) {
    if (clean) ZIV_cache_clean(list, listWords * 4ul);
    // Dirty destination lines are flushed beforehand, as writing them back later would overwrite
    // what the engine stored.
    if (invalidate) ZIV_cache_clean_invalidate(destination, destinationWords * 4ul);
    return submit(kKindReadback, addressOf(list), addressOf(destination), listWords & 0x3FFFFF, argument, callback,
                  false);
}

// The length field takes 20 bits of the word count, so one copy moves at most 1048575 words. With
// wait set, the call returns after completion, or -1 on timeout.
int CPIODMA::Memcpy(const void* source, void* destination, uint32_t words, void* argument, Callback callback,
                    bool clean, bool invalidate, bool wait) {
    if (clean) ZIV_cache_clean(source, words * 4ul);
    if (invalidate) ZIV_cache_clean_invalidate(destination, words * 4ul);
    // The byte length: the word count sits at bit 10 of the command.
    return submit(kKindCopy, addressOf(source), addressOf(destination), (words & 0xFFFFF) << 2, argument, callback,
                  wait);
}

// ---- interrupt

int CPIODMA::isrHandler(void* self) {
    auto* e = static_cast<CPIODMA*>(self);
    const uint32_t status = e->reg(kIntStatus);
    e->mLastStatus = status;
    // The causes are written back before the counter is read. One interrupt may stand for several
    // completions, which retire works out from the counter difference.
    e->setReg(kIntStatus, status);
    const uint32_t engine = e->reg(kStatus);
    if (status & piodma::kErrorCauses) {
        e->recordError(status);
        if (sErrorHandler && sErrorContext) sErrorHandler(sErrorContext);
    }
    // Retiring also happens after an error, so finished commands still release their waiters.
    e->retire(counterOf(engine));
    return 0;
}

void CPIODMA::recordError(uint32_t status) {
    if (!mErrorLog) return;
    const uint32_t old = mErrorLog->count;
    // Snapshots form a ring, and a new error overwrites the oldest once the ring is full.
    PIODMA_ErrorSnapshot& s = mErrorLog->snapshot[old % piodma::kSnapshots];
    auto pair = [this](uint32_t lo) { return reg(lo) | uint64_t{reg(lo + 4)} << 32; };
    s.irqStatus = status;
    s.memReadAddr = pair(kMemReadLo);
    s.memWriteAddr = pair(kMemWriteLo);
    s.pioReadAddr = pair(kPioReadLo);
    s.pioWriteAddr = pair(kPioWriteLo);
    const uint32_t mem = reg(kMemOutstanding), pio = reg(kPioOutstanding);
    s.memOutstandingReads = mem & 0xFFFF;
    s.memOutstandingWrites = mem >> 16;
    s.pioOutstandingReads = pio & 0xFFFF;
    s.pioOutstandingWrites = pio >> 16;
    mErrorLog->count = old + 1;
    // This can equal kSnapshots when the last slot was just written; PrintDebugInfo applies the
    // modulo when it reads.
    mErrorLog->oldest = mErrorLog->count <= 4 ? 0 : (old % piodma::kSnapshots) + 1;
}

void CPIODMA::retire(uint32_t counter) {
    // The six-bit difference survives a wrap: from 62 to 1 gives 3 finished commands.
    const uint32_t done = (counter - mLastCount) & 0x3F;
    for (uint32_t i = 0; i < done; ++i) {
        const uint32_t at = mReadIndex;
        // The callback runs before the signal, so a woken waiter finds its work done. Either may
        // be absent from an entry.
        if (mCallback[at]) mCallback[at](mArgument[at]);
        if (mSignal[at]) ZIV_semaphore_signal(&mSemaphore);
        mReadIndex = (mReadIndex + 1) % piodma::kRing;
    }
    mLastCount = counter;
}

// The pair is shared by both engines. The interrupt handler calls it only if both values are set,
// so a null context turns it off.
void CPIODMA::RegisterPiodmaErrorISR(ErrorHandler handler, void* context) {
    sErrorHandler = handler;
    sErrorContext = context;
}

void CPIODMA::UnregisterPiodmaErrorISR() {
    sErrorHandler = nullptr;
    sErrorContext = nullptr;
}

void CPIODMA::PrintDebugInfo() const {
    if (!mErrorLog || mErrorLog->count == 0) return;
    const uint32_t count = mErrorLog->count;
    CLogger::Print("[ERROR] PIODMA[%u] Irq Error! ErrorCount: %u\n", mSecond ? 1u : 0u, count);
    const uint32_t shown = count < piodma::kSnapshots ? count : piodma::kSnapshots;
    // Prints from the oldest kept snapshot to the newest; the total count may be larger than the
    // number shown.
    for (uint32_t n = 0; n < shown; ++n) {
        const PIODMA_ErrorSnapshot& s = mErrorLog->snapshot[(mErrorLog->oldest + n) % piodma::kSnapshots];
        CLogger::Print("[%u] [Irq] IrqVal=0x%x\n", n, s.irqStatus);
        CLogger::Print("[%u] [Axi][MEM] Most-recent ReadAddr=0x%llx, WriteAddr=0x%llx\n", n,
                       static_cast<unsigned long long>(s.memReadAddr), static_cast<unsigned long long>(s.memWriteAddr));
        CLogger::Print("[%u] [Axi][MEM] Outstanding ReadCount=%u, WriteCount=%u\n", n, s.memOutstandingReads,
                       s.memOutstandingWrites);
        CLogger::Print("[%u] [Axi][PIO] Most-recent ReadAddr=0x%llx, WriteAddr=0x%llx\n", n,
                       static_cast<unsigned long long>(s.pioReadAddr), static_cast<unsigned long long>(s.pioWriteAddr));
        CLogger::Print("[%u] [Axi][PIO] Outstanding ReadCount=%u, WriteCount=%u\n", n, s.pioOutstandingReads,
                       s.pioOutstandingWrites);
    }
}

// ---- packet builders

void CPIODMA::GeneratebackPIO(uint32_t count, uint32_t offset, uint32_t addressMode, uint32_t second,
                              PIODMA_PacketHeader_u* header, uint32_t base) {
    // A nonzero base selects window 2 and leaves the offset alone. With base 0 the offset itself
    // picks bank 0 or 1 and is then made relative to that bank.
    uint32_t select = 2;
    if (base == 0) {
        select = offset < ispreg::kBankStride ? 0 : 1;
        if (select == 1) offset -= ispreg::kBankStride;
    }
    // The count is stored less one in 12 bits, so it must be 1 to 4096. Four values at offset
    // 0x100 of bank 0, with addressMode 1 and second 0, give 0xC0101.
    header->word = (addressMode & 1) | (second & 1) << 1 | ((offset >> 2) & 0xFFFF) << 2 | ((count - 1) & 0xFFF) << 18 |
                   select << 30;
}

void CPIODMA::PacketPIOUpdateBank(uint32_t bank, PIODMA_PacketHeader_u* header) {
    // Both select bits are replaced, and any nonzero bank becomes 1.
    header->word = (header->word & 0x3FFFFFFF) | (bank ? 1u : 0u) << 30;
}

void CPIODMA::GeneratebackGenericPIO(PIODMA_Generic_PacketHeader_u* header, bool bufferIncrements,
                                     bool targetIncrements, bool bufferIsPio, bool targetIsPio, uint64_t bufferAddress,
                                     uint64_t targetAddress, uint32_t bytes, uint32_t base) {
    const uint64_t pioBar = base == ePioBar2 ? kBarPioAlternate : kBarPio;
    const uint64_t bufferBar = bufferIsPio ? pioBar : kBarDram, targetBar = targetIsPio ? pioBar : kBarDram;
    // Addresses are cut to 36 bits because the buffer address fills bits 24 to 59 of word0; a
    // longer one would spill into the target's low bits at 60.
    constexpr uint64_t k36 = (uint64_t{1} << 36) - 1;
    bufferAddress &= k36;
    targetAddress &= k36;
    header->word0 = 3 | 1u << 2 | uint64_t{bufferIncrements} << 14 | uint64_t{targetIncrements} << 15 |
                    uint64_t{bufferIsPio} << 16 | uint64_t{targetIsPio} << 17 | bufferBar << 18 | targetBar << 21 |
                    bufferAddress << 24 | (targetAddress & 0xF) << 60;
    // The target is split across the words: 0x9C puts 0xC in the top four bits of word0 and 9 in
    // word1. The byte count takes the upper half.
    header->word1 = (targetAddress >> 4) | uint64_t{bytes} << 32;
}

uint32_t CPIODMA::GenPIOOneWrite(uint32_t* destination, uint32_t capacity, const uint32_t* values, uint32_t count,
                                 uint32_t address) {
    using namespace piodma;
    if (address < kIspBusBank0 || address >= kIspBusEnd || (address & 3)) {
        RUZ_ERR(__FILE__, "PIO write at 0x%x is outside both bank windows\n", address);
        return 0;
    }
    // A run stays in the bank window where it starts. Values that would pass its end are dropped
    // and logged instead of reaching the next bank.
    const uint32_t windowEnd = address < kIspBusBank1 ? kIspBusBank1 : kIspBusEnd;
    uint32_t written = 0, done = 0;
    while (done < count) {
        const uint32_t at = address + 4 * done;
        uint32_t n = count - done < kMaxValues ? count - done : kMaxValues;
        if (at >= windowEnd) break;
        if (n > (windowEnd - at) / 4) n = (windowEnd - at) / 4;
        // Capacity is in words, and a packet needs room for its header and at least one value.
        // With a capacity of 4, the first packet holds at most 3 values.
        if (written + 1 >= capacity) break;
        if (n > capacity - written - 1) n = capacity - written - 1;
        PIODMA_PacketHeader_u h;
        GeneratebackPIO(n, at - kIspBusBank0, 1, 0, &h, 0);
        destination[written] = h.word;
        memcpy(destination + written + 1, values + done, n * 4ul);
        written += n + 1;
        done += n;
    }
    // Packets already written stay usable, and the returned word count covers just those.
    if (done < count)
        RUZ_ERR(__FILE__, "PIO write at 0x%x: %u of %u values did not fit\n", address, count - done, count);
    return written;
}

uint32_t CPIODMA::GenPIOTableWriteMaximumSize(uint32_t table) {
    if (table >= ispreg::kTables) return 0;
    const ispreg::sTable& t = ispreg::kTableList[table];
    // The rounded-up division adds a header for each started packet. Three components of 256
    // entries, if these fit one packet, need 3 * (256 + 1 + 2) * 4 = 3108 bytes.
    return t.components * (t.entries + (t.entries + piodma::kMaxValues - 1) / piodma::kMaxValues + 2) * 4;
}

void CPIODMA::printGenericHeaderNode(const piodmaGenericHeaderNode_t* node, uint32_t index) {
    const uint64_t w0 = node->piodmaHeaderCurr.word0, w1 = node->piodmaHeaderCurr.word1;
    const uint32_t l0 = node->next.word0;
    auto line = [](const char* format, auto... args) {
        // The pause comes before each printed line, more than twenty per node, so a dump is slow.
        ZIV_scheduler_pause(1000);
        CLogger::Print(format, args...);
    };
    auto inc = [](uint64_t bit) { return bit ? "INC" : "NON_INC"; };
    auto dev = [](uint64_t bit) { return bit ? "PIO" : "DRAM"; };
    line("====================== [PacketHeader][%3d] ======================\n", static_cast<int>(index));
    line("[PacketHeader] @ %p\n", reinterpret_cast<void*>(addressOf(node) & 0xFFFFFFFF));
    line("[PacketHeader] srcAddr=0x%lx\n", static_cast<unsigned long>((w0 >> 24) & 0xFFFFFFFF));
    // Rejoins the target address split by GeneratebackGenericPIO; only its low 32 bits are shown.
    line("[PacketHeader] dstAddr=0x%lx\n", static_cast<unsigned long>(((w0 >> 60) | (w1 << 4)) & 0xFFFFFFFF));
    line("[PacketHeader] piodmaHeaderCurr.type = 0x%x\n", static_cast<unsigned>(w0 & 3));
    line("[PacketHeader] piodmaHeaderCurr.extended_type = 0x%x\n", static_cast<unsigned>((w0 >> 2) & 3));
    line("[PacketHeader] piodmaHeaderCurr.bufferBurstType = %s\n", inc((w0 >> 14) & 1));
    line("[PacketHeader] piodmaHeaderCurr.targetBurstType = %s\n", inc((w0 >> 15) & 1));
    line("[PacketHeader] piodmaHeaderCurr.bufferDeviceType = %s\n", dev((w0 >> 16) & 1));
    line("[PacketHeader] piodmaHeaderCurr.targetDeviceType = %s\n", dev((w0 >> 17) & 1));
    line("[PacketHeader] piodmaHeaderCurr.bufferBarSel = 0x%x\n", static_cast<unsigned>((w0 >> 18) & 7));
    line("[PacketHeader] piodmaHeaderCurr.targetBarSel = 0x%x\n", static_cast<unsigned>((w0 >> 21) & 7));
    // The 36-bit buffer offset is printed as its low 8 and high 28 bits, since it crosses the
    // 32-bit boundary of word0.
    line("[PacketHeader] piodmaHeaderCurr.bufferAddrOffset_low = 0x%x\n", static_cast<unsigned>((w0 >> 24) & 0xFF));
    line("[PacketHeader] piodmaHeaderCurr.bufferAddrOffset_high = 0x%x\n",
         static_cast<unsigned>((w0 >> 32) & 0xFFFFFFF));
    line("[PacketHeader] piodmaHeaderCurr.targetAddrOffset_low = 0x%x\n", static_cast<unsigned>(w0 >> 60));
    line("[PacketHeader] piodmaHeaderCurr.targetAddrOffset_high = 0x%x\n", static_cast<unsigned>(w1 & 0xFFFFFFFF));
    line("[PacketHeader] piodmaHeaderCurr.transferSize = 0x%x\n", static_cast<unsigned>(w1 >> 32));
    // The link to the next packet packs its type, a 22-bit size and four high address bits into
    // one word.
    line("[PacketHeader] piodmaHeaderNext.Type = 0x%x\n", l0 & 3);
    line("[PacketHeader] piodmaHeaderNext.ExtendedType = 0x%x\n", (l0 >> 2) & 3);
    line("[PacketHeader] piodmaHeaderNext.NextSize = 0x%x\n", (l0 >> 4) & 0x3FFFFF);
    line("[PacketHeader] piodmaHeaderNext.NextSrcAddrHi = 0x%x\n", l0 >> 28);
    line("[PacketHeader] piodmaHeaderNext.NextSrcAddrLo = 0x%x\n", node->next.nextSrcAddrLo);
}
