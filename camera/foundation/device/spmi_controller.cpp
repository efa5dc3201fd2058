/*
 * Runs register transfers on an SPMI bus by cutting them into requests, queuing these in the
 * controller's FIFO and matching the answers that come back. Read and Write lead through Transfer
 * to RequestProcess, which queues the requests and waits; SpmiISR wakes Task, and ResponseProcess
 * copies the data out, signals the semaphore and returns the request to the pool. In polled mode
 * PollWait takes the place of interrupt and task. mBusLock serialises queuing and waiting,
 * mListLock guards the request pool and the pending list, and the bus lock comes first where both
 * are held. The pool and the register windows must be set up before the first transfer.
 */
#include "camera/foundation/device/spmi_controller.h"

#include <stdio.h>

#include "arch/cpu.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

// Usable in members only, since it reads mDbgLevel. The do-while makes it one statement, which the
// brace-less else in FaultDequeue and the loop bodies rely on. The arguments are not evaluated
// when the level is too low.
#define SPMI_ERR(...)                                                    \
    do {                                                                 \
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, __VA_ARGS__); \
    } while (0)

namespace {

constexpr uint64_t kMasterReg = 0x028, kExternalEnables = 0x040, kClockPause = 0x050, kAttach = 0x090;
constexpr uint64_t kFaultStatus = 0xE00, kFaultFifo = 0xE08;
// These offsets go through Queue(), unlike the ones above, which are used on the control window
// directly. kConfBit is the exception: it is an offset in the configuration window, mConf.
constexpr uint64_t kStatus = 0x00, kRequestFifo = 0x04, kResponseFifo = 0x08, kEnable = 0x20, kVectorStatus = 0x60,
                   kQueueAttach = 0xA0, kQueueReset = 0xA4, kConfBit = 0x4C;
// An absolute address, read without RegRead, so the mMapped test does not cover it.
constexpr uint64_t kSummary = 0x22C104400ull;
constexpr uint32_t kRequestFull = 1u << 9, kResponseEmpty = 1u << 24;
// The mask takes the empty flag (bit 24) together with the entry count (bits 16-18). The queue
// counts as empty only with the flag set and a count of zero: 0x1000000 is empty, 0x1010000 is
// not.
constexpr uint32_t kFaultEmptyMask = 0x1070000, kFaultEmpty = 0x1000000;
constexpr uint32_t kTaskStackWords = 2048, kPasses = 5, kMissingWordLooks = 9, kDrainLimit = 64;
// 196 is word 6, bit 4 and 223 is word 6, bit 31, so the fault vectors are exactly the 0xFFFFFFF0
// part of word 6 that Reset and EnableFaultVectors use.
constexpr uint32_t kFaultFirst = 196, kFaultLast = 223, kHighExternal = 224;
constexpr int64_t kPassPauseUs = 100, kPollPauseUs = 1000;
// Word 6 with the fault vectors is looked at first. IRQGetVector reports one vector per call, so
// this order is the priority between words.
constexpr uint32_t kWordOrder[CSpmiController::kVectorWords] = {6, 7, 8, 0, 1, 2, 3, 4, 5};

// The ISP time code: the processor's counter.
constexpr uint64_t kTicksPerSecond = 24000000;
uint64_t IspTicks() { return ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0); }

// Bits 16-22 count the words waiting in the response FIFO: 0x00030000 gives 3.
uint32_t responseWords(uint32_t status) { return (status >> 16) & 0x7F; }

// Takes signals until none is left, so that one left over from an earlier transfer cannot end the
// next wait at once. A null handle is accepted.
void clearSignals(volatile unsigned long* s) {
    while (s && ZIV_semaphore_try(ruzSemaphore(s)) == ZIV_ST_OK) {}
}

}  // namespace

// The semaphores have to be initialised before Spawn, because the new task signals mStartSema and
// then waits on three of the others.
CSpmiController::CSpmiController(const char* name, CObject* parent, uint32_t line, uint32_t priority)
    : CIOController(name, parent, nullptr), mLine(line), mPriority(priority) {
    ruzMutexInit(&mBusMutex);
    ruzMutexInit(&mListMutex);
    mBusLock = &mBusMutex;
    mListLock = &mListMutex;
    _ziv_semaphore* const all[] = {&mOwn, &mResponseSem, &mFaultSem, &mExitSem, &mStartSem};
    for (_ziv_semaphore* s : all) ZIV_semaphore_init(s);
    mOwnSema = SemaHandle(&mOwn);
    mResponseSema = SemaHandle(&mResponseSem);
    mFaultSema = SemaHandle(&mFaultSem);
    mExitSema = SemaHandle(&mExitSem);
    mStartSema = SemaHandle(&mStartSem);
    if (!CTaskPool::instance) return;
    mTask = CTaskPool::instance->Spawn(Name(), mPriority, kTaskStackWords, &TaskEntry, this, true);
    // Holds the constructor until Task has registered the interrupt service and set mHandle.
    // Without a task nobody would signal, hence the test.
    if (mTask) ruzPooledSemaphoreWait(mStartSema);
}

CSpmiController::~CSpmiController() {
    // The line is shared with the other controllers: this one's vectors are
    // masked at the controller, so that it cannot raise the line with its
    // service gone, and only its service goes.
    for (uint32_t w = 0; mMapped && w < kVectorWords; ++w) RegWrite(mCtrl, Queue(kEnable + 4 * w), 0);
    // The service goes before the task and the semaphores, since SpmiISR signals semaphores that
    // are uninitialised further down.
    if (CISRManager::instance && mHandle) CISRManager::instance->Unregister(mHandle);
    if (mTask) {
        // mStartSema serves a second time here, as the task's sign that it has left its loop.
        // Until then the task may still use mPool and the registers, so neither may go earlier.
        ruzPooledSemaphoreSignal(mExitSema);
        ruzPooledSemaphoreWait(mStartSema);  // the task's last act
    }
    mMapped = false;
    {
        CScopedLock list(mListLock);
        ReturnPending();
    }
    delete[] mPool;
    _ziv_semaphore* const all[] = {&mOwn, &mResponseSem, &mFaultSem, &mExitSem, &mStartSem};
    for (_ziv_semaphore* s : all) ZIV_semaphore_uninit(s);
}

void CSpmiController::PoolCreate() {
    mPool = new CSpmiRequest[kRequests];
    // One bit per request, set while it is free. Until this has run PoolTake returns null and a
    // transfer fails.
    mFreeMask = ~0ull;
}

// ---- pool and pending list

CSpmiRequest* CSpmiController::PoolTake() {
    // The zero test is needed because __builtin_ctzll is undefined for 0. The lowest free slot is
    // taken: with the low bits at 0100, slot 2 goes out. Transfer holds mListLock around this.
    if (!mPool || !mFreeMask) return nullptr;
    const unsigned i = static_cast<unsigned>(__builtin_ctzll(mFreeMask));
    mFreeMask &= ~(1ull << i);
    return &mPool[i];
}

void CSpmiController::PoolGive(CSpmiRequest* r) {
    // Null and pointers outside the pool are ignored, which lets Transfer give back an array that
    // was only partly filled. A slot must not be given back twice: another transfer may have taken
    // it in between.
    if (!r || r < mPool || r >= mPool + kRequests) return;
    mFreeMask |= 1ull << (r - mPool);
}

size_t CSpmiController::FreeRequests() const { return static_cast<size_t>(__builtin_popcountll(mFreeMask)); }

// Appends, so the list runs from the oldest request to the newest. ResponseProcess and
// ReclaimAbandoned depend on that order.
bool CSpmiController::PendingPut(CSpmiRequest* r) {
    if (mPendingCount >= kRequests) return false;
    mPending[mPendingCount++] = r;
    return true;
}

bool CSpmiController::PendingRemove(CSpmiRequest* r) {
    for (size_t i = 0; i < mPendingCount; ++i)
        if (mPending[i] == r) {
            // Closes the gap by shifting, which keeps the age order. The slot itself is not freed
            // here; that takes a PoolGive.
            for (size_t j = i + 1; j < mPendingCount; ++j) mPending[j - 1] = mPending[j];
            --mPendingCount;
            return true;
        }
    return false;
}

// The caller holds mListLock. No semaphore is signalled for the requests dropped here.
void CSpmiController::ReturnPending() {
    while (mPendingCount) PoolGive(mPending[--mPendingCount]);
}

// ---- register access

void CSpmiController::RegWrite(void* window, uint64_t offset, uint32_t value) {
    if (!mMapped || !window) {
        SPMI_ERR("%s: %s SPMI unmapped, skip! %p %#zx %#08x\n", Name(), "RegWrite", window, static_cast<size_t>(offset),
                 value);
        return;
    }
    ZIV_reg_write32(reinterpret_cast<uint64_t>(window) + offset, value);
}

uint32_t CSpmiController::RegRead(void* window, uint64_t offset) {
    // The 0 returned for an unmapped window is not a neutral value: as a queue status it has
    // kResponseEmpty clear and so reads as "not empty". ResponseDequeue and ResponsePeek therefore
    // test mMapped themselves.
    if (!mMapped || !window) {
        SPMI_ERR("%s: %s SPMI unmapped, skip! %p %#zx %#08x\n", Name(), "RegRead", window, static_cast<size_t>(offset),
                 0u);
        return 0;
    }
    return ZIV_reg_read32(reinterpret_cast<uint64_t>(window) + offset);
}

uint32_t CSpmiController::ConfigAndBaseAddressSet(void* conf, void* ctrl) {
    if (!conf || !ctrl) {
        SPMI_ERR("%s:%s Invalid nullptr address param\n", Name(), "ConfigAndBaseAddressSet");
        return 1;
    }
    mConf = conf;
    mCtrl = ctrl;
    mRegisterBase = ctrl;
    // Must be set before the first RegWrite below, which would otherwise be skipped.
    mMapped = true;
    CLogger::Log("%s: %s Ridez conf %p base %p\n", Name(), "ConfigAndBaseAddressSet", conf, ctrl);
    // Checked before the shift below: each attachment has four bits, one per master, and a larger
    // number would reach into the next attachment's group.
    if (mMaster > 3) {
        SPMI_ERR("%s:%s Invalid ISP master number\n", Name(), "ConfigAndBaseAddressSet");
        mMaster = 0;
    }
    RegWrite(mCtrl, Queue(kQueueAttach), 1);
    // Only the three attachments have a configuration word.
    if (mAttachment <= 2) {
        // Attachment 1 with master 1 gives bit 5, the value 0x20, written to 0x4C + 4 = 0x50 of
        // the configuration window.
        const uint32_t bit = 1u << (4 * mAttachment + mMaster);
        RegWrite(mConf, kConfBit + 4 * mAttachment, bit);
        CLogger::Log("%s: %s Ridez SPMI_SOC_ISP_CFG set to 0x%x\n", Name(), "ConfigAndBaseAddressSet", bit);
    }
    RegWrite(mCtrl, kMasterReg, mMaster);
    RegWrite(mCtrl, kAttach, 1);
    mHwOk = Reset() == 0 ? 1 : 0;
    CLogger::Log("%s: %s Ridez SPMI_SOC_ISP_CFG done\n", Name(), "ConfigAndBaseAddressSet");
    return 0;
}

uint32_t CSpmiController::Reset() {
    if (!mMapped) return 1;
    // Reset is entered with this lock already held from Standby, and FaultDequeue takes it once
    // more below, so the mutex has to let its holder in again.
    CScopedLock bus(mBusLock);
    // Faults still queued are logged first. The count is zeroed after this, since the drain raises
    // it.
    DrainFaultQueue(true);
    mFaultCount = 0;
    RegWrite(mCtrl, Queue(kQueueReset), 1);
    for (uint32_t w = 0; w < kVectorWords; ++w) {
        if (w == 6) {
            // Word 6 keeps its shadow, so fault vectors enabled by EnableFaultVectors survive the
            // reset. The other words are cleared in both register and shadow.
            RegWrite(mCtrl, Queue(kEnable + 4 * w), 0xFFFFFFF0u);
        } else {
            RegWrite(mCtrl, Queue(kEnable + 4 * w), 0);
            mShadow[w] = 0;
        }
        // The same write IRQAckVector does for one vector, here for the 32 of a word, so nothing
        // raised before the reset is reported after it.
        RegWrite(mCtrl, Queue(kVectorStatus + 4 * w), 0xFFFFFFFFu);
    }
    // Discards, without logging, what the bounded drain above may have left. The limit of 64 reads
    // ends the loop even if the status never shows empty.
    for (uint32_t i = 0; i < kDrainLimit && (RegRead(mCtrl, kFaultStatus) & kFaultEmptyMask) != kFaultEmpty; ++i)
        (void)RegRead(mCtrl, kFaultFifo);
    RegWrite(mCtrl, kExternalEnables, 0);
    // Forgets the registered semaphores and the loop above disabled their vectors: external
    // interrupts have to be registered again after Reset, and so after Standby and Suspend too.
    for (auto& e : mExternal) e = sExternal{};
    {
        CScopedLock list(mListLock);
        ReturnPending();
        // Fewer than the full number can be free even now, when a transfer has taken requests but
        // not queued them yet.
        if (FreeRequests() < kRequests) CLogger::Log("spmi m_requestPool->Available() %zu \n", FreeRequests());
    }
    mStandbyState = eStandbyReset;
    // Comes after the loop that clears the shadow words, as the response vector must be on for
    // Task to be woken.
    IRQEnableVector(kResponseVector, true);
    return 0;
}

uint32_t CSpmiController::Standby(bool standby) {
    CScopedLock bus(mBusLock);
    // Reset sets mStandbyState to eStandbyReset, so the wanted state is stored after it. Entering
    // and leaving standby both reset the controller.
    Reset();
    mStandbyState = standby ? eStandbyOn : eStandbyActive;
    return 0;
}

uint32_t CSpmiController::Suspend() {
    // The line is masked before the pending requests go, and stays masked until EnableInterrupt.
    if (CISRManager::instance) CISRManager::instance->Mask(mLine);
    {
        CScopedLock bus(mBusLock);
        CScopedLock list(mListLock);
        ReturnPending();
    }
    Reset();
    return 0;
}

uint32_t CSpmiController::EnableInterrupt() {
    // In polled mode the line stays as it is and the caller gets 1.
    if (!mInterruptMode) return 1;
    if (CISRManager::instance) CISRManager::instance->Unmask(mLine);
    return 0;
}

// ---- vectors

bool CSpmiController::IRQGetVector(uint32_t& vector) {
    // The summary has one bit per attachment. The attachment test also keeps the value 255 away
    // from the shift; such a controller never reports a vector.
    if (mAttachment > 2 || !(ZIV_reg_read32(kSummary) & (1u << mAttachment))) return false;
    for (uint32_t w : kWordOrder) {
        if (!mShadow[w]) continue;
        // Vectors that are pending but not enabled in the shadow are left out.
        const uint32_t pending = RegRead(mCtrl, Queue(kVectorStatus + 4 * w)) & mShadow[w];
        if (pending) {
            // The lowest set bit wins: pending 0x10 in word 6 gives 32 * 6 + 4 = 196.
            vector = 32 * w + static_cast<uint32_t>(__builtin_ctz(pending));
            return true;
        }
    }
    return false;
}

void CSpmiController::IRQEnableVector(uint32_t vector, bool enable) {
    if (vector >= kVectors) return;
    const uint32_t w = vector / 32, bit = 1u << (vector % 32);
    // The shadow is the reference for what is enabled; the enable register is written whole from
    // it and not read back. Vector 196 changes bit 4 of word 6.
    mShadow[w] = enable ? mShadow[w] | bit : mShadow[w] & ~bit;
    RegWrite(mCtrl, Queue(kEnable + 4 * w), mShadow[w]);
}

// Changes the shadow alone, so the call belongs before the Reset that is to bring the bits into
// effect.
void CSpmiController::EnableFaultVectors() { mShadow[kFaultFirst / 32] |= 0xFFFFFFF0u; }

void CSpmiController::IRQAckVector(uint32_t vector) {
    // Writes a single bit, so other vectors pending in the same word stay pending for a later
    // call.
    if (vector < kVectors) RegWrite(mCtrl, Queue(kVectorStatus + 4 * (vector / 32)), 1u << (vector % 32));
}

void CSpmiController::ExternalInterruptEnable(uint8_t n, bool low) {
    if (n >= 16) return;  // the register holds 16 of each
    // The low-level enables are bits 0-15 and the high-level ones 16-31: n = 3 is bit 3 or bit 19.
    RegWrite(mCtrl, kExternalEnables, RegRead(mCtrl, kExternalEnables) | 1u << (low ? n : 16 + n));
}

void CSpmiController::ExternalInterruptDisable(uint8_t n, bool low) {
    if (n >= 16) return;
    RegWrite(mCtrl, kExternalEnables, RegRead(mCtrl, kExternalEnables) & ~(1u << (low ? n : 16 + n)));
}

uint32_t CSpmiController::ExternalInterruptSemaRegister(uint8_t flag, uint8_t irq, volatile unsigned long* sema) {
    sExternal& e = mExternal[irq];
    e.flag = flag;
    // Testing the last slot is enough, because Unregister closes gaps and the entries stay packed
    // from slot 0. A full list is refused even for a semaphore it already holds.
    if (e.sema[kSemaphoresPerInterrupt - 1]) {
        SPMI_ERR("%s: %s IRQ %u SEMA list full!\n", Name(), "ExternalInterruptSemaRegister", unsigned{irq});
        return 1;
    }
    for (uint32_t i = 0; i < kSemaphoresPerInterrupt; ++i) {
        if (e.sema[i] == sema) {
            CLogger::Log("%s: %s dup IRQ %u idx %u SEMA %p\n", Name(), "ExternalInterruptSemaRegister", unsigned{irq},
                         i, const_cast<unsigned long*>(sema));
            break;
        }
        if (!e.sema[i]) {
            e.sema[i] = sema;
            break;
        }
    }
    // A new registration, even a repeated one, lifts a block on the interrupt.
    e.blocked = 0;
    // External interrupts from 192 up skip the 32 vectors of word 6: 200 becomes vector 232, which
    // is word 7, bit 8. SpmiISR undoes this by subtracting 32.
    IRQEnableVector(irq < 192 ? irq : irq + 32u, true);
    return 0;
}

uint32_t CSpmiController::ExternalInterruptSemaUnregister(uint8_t irq, volatile unsigned long* sema) {
    sExternal& e = mExternal[irq];
    uint32_t at = kSemaphoresPerInterrupt;
    for (uint32_t i = 0; i < kSemaphoresPerInterrupt && at == kSemaphoresPerInterrupt; ++i)
        if (e.sema[i] && e.sema[i] == sema) at = i;
    if (at == kSemaphoresPerInterrupt) return 1;
    // Moves the later entries down so that no gap arises. That is why an empty slot 0 below means
    // that nobody is left and the vector can be disabled.
    for (uint32_t i = at + 1; i < kSemaphoresPerInterrupt; ++i) e.sema[i - 1] = e.sema[i];
    e.sema[kSemaphoresPerInterrupt - 1] = nullptr;
    if (!e.sema[0]) IRQEnableVector(irq < 192 ? irq : irq + 32u, false);
    return 0;
}

// One word per n: 3 goes to 0x50 + 12 = 0x5C. n has to stay below 16, as 16 would give 0x90, which
// is kAttach.
void CSpmiController::SetClockPause(uint8_t n, uint8_t value) { RegWrite(mCtrl, kClockPause + 4u * n, value); }

// ---- interrupt service and task

int CSpmiController::SpmiISR(void* self) {
    auto* c = static_cast<CSpmiController*>(self);
    if (!c->mMapped) return 0;
    // 24 ticks make a microsecond: 2400 ticks are stored as 100.
    c->mLastInterruptUs = IspTicks() / (kTicksPerSecond / 1000000);
    uint32_t v = 0;
    // 0 tells the caller that the interrupt was not this controller's, which matters as the line
    // is shared.
    if (!c->IRQGetVector(v)) return 0;
    // Acknowledged before the signal goes out: an event that arrives while a woken task is already
    // at work sets the bit anew instead of being wiped by a late acknowledge.
    c->IRQAckVector(v);
    if (v == kResponseVector) {
        ruzPooledSemaphoreSignal(c->mResponseSema);
    } else if (v < kResponseVector || v >= kHighExternal) {
        // Back from vector to external interrupt number: 232 is entry 200 again. Each semaphore
        // registered there is signalled unless the entry is blocked.
        const sExternal& e = c->mExternal[v < kResponseVector ? v : v - 32];
        if (!e.blocked)
            for (auto* s : e.sema)
                if (s) ruzPooledSemaphoreSignal(s);
    } else if (v >= kFaultFirst && v <= kFaultLast) {
        c->mFaultCount = c->mFaultCount + 1;
        // The byte cast makes this the distance from kFaultFirst: 196 + 60 = 256 is stored as 0,
        // and 223 as 27.
        c->mLastFaultVector = static_cast<uint8_t>(v + 60);
        ruzPooledSemaphoreSignal(c->mFaultSema);
    }
    return 1;
}

// The argument is the object pointer that the constructor handed to Spawn.
void CSpmiController::TaskEntry() { static_cast<CSpmiController*>(CTaskPool::instance->InqTaskArg(nullptr))->Task(); }

void CSpmiController::Task() {
    if (CISRManager::instance) mHandle = CISRManager::instance->Register(mLine, &SpmiISR, this);
    ruzPooledSemaphoreSignal(mStartSema);
    // The null entry ends the list. The comparisons below go by these positions, so the order here
    // and there must agree.
    _ziv_semaphore* list[] = {ruzSemaphore(mResponseSema), ruzSemaphore(mFaultSema), ruzSemaphore(mExitSema), nullptr};
    for (;;) {
        _ziv_semaphore* woken = nullptr;
        if (ZIV_semaphore_wait_multiple(&woken, list) != ZIV_ST_OK) continue;
        // One wake-up can cover several answers, so the loop goes on until the FIFO shows empty or
        // an answer cannot be read or stored.
        if (woken == list[0]) {
            // Bounded: a controller that never empties its FIFO cannot hold
            // the task.
            for (uint32_t i = 0; i < 2 * kRequests; ++i)
                if (ResponseDequeue(&mResponse) || ResponseProcess(&mResponse) || !ResponsePeek()) break;
        } else if (woken == list[1]) {
            if (FaultDequeue(&mFault) == 0) FaultProcess(mFault);
        } else if (woken == list[2]) {
            break;
        }
    }
    // The destructor waits for this before it frees the pool, so nothing of the object may be
    // touched after it.
    ruzPooledSemaphoreSignal(mStartSema);
}

// ---- queues

uint32_t CSpmiController::RequestEnqueue(CSpmiRequest* const* entry) {
    const uint32_t status = RegRead(mCtrl, Queue(kStatus));
    if (status & kRequestFull) {
        SPMI_ERR("%s:%s RO_QUEUE full! queue status %#08x\n", Name(), "RequestEnqueue", status);
        return 1;
    }
    CSpmiRequest* r = *entry;
    {
        CScopedLock list(mListLock);
        // Listed as pending before the header is written: the answer may arrive at once, and
        // ResponseProcess would find no request to match it.
        if (!PendingPut(r)) {
            SPMI_ERR("%s:%s request list put failed\n", Name(), "RequestEnqueue");
            return 1;
        }
    }
    RegWrite(mCtrl, Queue(kRequestFifo), r->header);
    const uint8_t n = r->ExtDataSizeGet();
    for (uint32_t i = 0; i < n; i += 4) {
        uint32_t word = 0;
        // Payload bytes are packed lowest first and the last word is padded with zeros: 11 22 33
        // 44 55 (hex) goes out as 0x44332211 and 0x00000055.
        for (uint32_t b = 0; b < 4 && i + b < n; ++b) word |= uint32_t{r->payload[i + b]} << (8 * b);
        RegWrite(mCtrl, Queue(kRequestFifo), word);
    }
    return 0;
}

uint32_t CSpmiController::ResponseDequeue(CSpmiResponse* response) {
    // mBusLock is deliberately not needed here: in interrupt mode RequestProcess holds it while it
    // waits for the task to run this very method.
    if (!mMapped) return 1;
    uint32_t status = RegRead(mCtrl, Queue(kStatus));
    // Nothing to read only when the flag and the word count agree; a count above zero is enough to
    // go on.
    if ((status & kResponseEmpty) && responseWords(status) == 0) return 1;
    const uint32_t header = RegRead(mCtrl, Queue(kResponseFifo));
    if (response->Initialize(header)) return 1;
    if (!response->toRead) return 0;
    const uint32_t n = response->DataWords();
    status = RegRead(mCtrl, Queue(kStatus));
    // The data words can trail the header, so the status is read up to nine more times before the
    // answer is given up.
    for (uint32_t look = 0; responseWords(status) < n && look < kMissingWordLooks; ++look)
        status = RegRead(mCtrl, Queue(kStatus));
    if (responseWords(status) < n) {
        SPMI_ERR("%s: %s ext word missing! header %#08x rsp_ent %u expected %u\n", Name(), "ResponseDequeue", header,
                 responseWords(status), n);
        return 1;
    }
    uint8_t bytes[16] = {};
    for (uint32_t w = 0; w < n; ++w) {
        // Words are read even when their bytes no longer fit the 16-byte buffer. Left in the FIFO,
        // they would be taken for the next header.
        const uint32_t word = RegRead(mCtrl, Queue(kResponseFifo));
        for (uint32_t b = 0; b < 4 && 4 * w + b < sizeof bytes; ++b)
            bytes[4 * w + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return response->DataSet(bytes, response->toRead);
}

// Without the mMapped test the 0 from RegRead would look like a waiting answer.
bool CSpmiController::ResponsePeek() { return mMapped && !(RegRead(mCtrl, Queue(kStatus)) & kResponseEmpty); }

bool CSpmiController::RequestResponseHeaderCompare(const CSpmiRequest& q, const CSpmiResponse& r) const {
    if (q.command != r.command) return false;
    if (q.command == eSpmiNotInitialized) {
        SPMI_ERR("%s:%s Unsupported cmd Id %#02x\n", Name(), "RequestResponseHeaderCompare", q.command);
        return false;
    }
    if (q.id != r.id) return false;
    // The answer's address is compared for the two short register commands alone, and in its low
    // five bits. Requests of the other commands with equal slave and size cannot be told apart and
    // are matched by age.
    if ((q.command == eSpmiRegWrite || q.command == eSpmiRegRead) && (q.address & 0x1F) != r.address) return false;
    return r.count == q.size;
}

uint32_t CSpmiController::ResponseProcess(CSpmiResponse* response) {
    CScopedLock list(mListLock);
    CSpmiRequest* match = nullptr;
    // Goes from the oldest request, so equal requests are paired with their answers in the order
    // they were queued.
    for (size_t i = 0; i < mPendingCount && !match; ++i)
        if (RequestResponseHeaderCompare(*mPending[i], *response)) match = mPending[i];
    if (!match) {
        SPMI_ERR("%s:%s Unexpected response! cmdId 0x%02x\n", Name(), "ResponseProcess", response->command);
        SPMI_ERR("resHeader 0x%08X\n", response->header);
        // An unexpected answer is used up and reported as 0, so that Task carries on with the next
        // one.
        return 0;
    }
    PendingRemove(match);
    // The transfer that sent this has already failed. Its answer ends here instead of completing a
    // newer request that looks the same.
    if (match->abandoned) {
        CLogger::Log("%s: %s late answer dropped: cmd %#02x slave %u size %u\n", Name(), "ResponseProcess",
                     match->command, unsigned{match->id}, unsigned{match->size});
        PoolGive(match);
        return 0;
    }
    uint32_t result = 0;
    // The copy runs under mListLock, which Abandon also takes before it clears dest. The caller's
    // buffer therefore cannot be withdrawn halfway through.
    if (match->dest && response->toRead) {
        uint8_t n = 0;
        result = response->DataGet(match->dest, n);
    }
    response->notify = match->notify;
    // In polled mode the own semaphore is not signalled, as PollWait handles the answer in the
    // waiting thread and the signal would be left over.
    if (match->notify && match->sema && (match->sema != mOwnSema || mInterruptMode))
        ruzPooledSemaphoreSignal(match->sema);
    // Given back last: from here on another transfer can take the slot and overwrite match.
    PoolGive(match);
    return result;
}

uint32_t CSpmiController::FaultDequeue(CSpmiFault* fault) {
    CScopedLock bus(mBusLock);
    const uint32_t status = RegRead(mCtrl, kFaultStatus);
    if ((status & kFaultEmptyMask) == kFaultEmpty) return 1;
    fault->Initialize(RegRead(mCtrl, kFaultFifo));
    if (fault->type == 0) {
        const uint32_t entries = (status >> 16) & 7;
        // The count comes from the status read before the first word was taken, so it includes
        // that word, and 2 means the second is there. A type 0 fault without it is still reported
        // as dequeued.
        if (entries >= 2) fault->second = RegRead(mCtrl, kFaultFifo);
        else
            SPMI_ERR("%s: %s ext word missing! header %#08x fault_ent %u\n", Name(), "FaultDequeue", fault->word,
                     entries);
    }
    return 0;
}

void CSpmiController::DrainFaultQueue(bool process) {
    // A record of its own, so that the one Task works on, mFault, is not overwritten.
    CSpmiFault f;
    f.dbgLevel = mDbgLevel;
    for (uint32_t i = 0; i < kDrainLimit && FaultDequeue(&f) == 0; ++i) {
        if (!process) continue;
        FaultProcess(f);
        mFaultCount = mFaultCount + 1;
    }
}

void CSpmiController::FaultProcess(const CSpmiFault& f) {
    const char* who = f.master ? "master" : "slave";
    switch (f.type) {
        case 0: {
            // Bit 15 says whether the data byte in bits 16-23 counts; bits 0-6 are the error. A
            // second word of 0x00428005 logs data 66 and error 0x05.
            const bool valid = f.second & (1u << 15);
            char data[16] = "";
            if (valid) snprintf(data, sizeof data, " data %u", (f.second >> 16) & 0xFF);
            SPMI_ERR("%s:%s FAULT! Type %#01x cmdId %#02x %sId %#02x addr %#02x err %#02x%s\n", Name(), "FaultProcess",
                     0u, unsigned{f.command}, who, unsigned{f.id}, unsigned{f.address}, f.second & 0x7F, data);
            break;
        }
        case 1:
            SPMI_ERR("%s:%s FAULT! Type %#01x cmdId %#02x %sId %#02x addr %#02x err %#02x qId %01x\n", Name(),
                     "FaultProcess", 1u, unsigned{f.command}, who, unsigned{f.id}, unsigned{f.address}, f.error,
                     unsigned{f.queue});
            break;
        case 2:
        case 3:
            SPMI_ERR("%s:%s Fault! Type %#01x err %#08x\n", Name(), "FaultProcess", unsigned{f.type}, f.error);
            break;
        default: SPMI_ERR("%s:%s Unrecognized fault type! %#01x\n", Name(), "FaultProcess", unsigned{f.type}); break;
    }
}

uint32_t CSpmiController::PollWait(int tries) {
    for (uint32_t status = RegRead(mCtrl, Queue(kStatus)); (status & kResponseEmpty) || responseWords(status) == 0;
         status = RegRead(mCtrl, Queue(kStatus))) {
        // With 100 tries of 1000 us this waits about 100 ms. The timeout given to the transfer
        // plays no part in polled mode.
        if (tries-- <= 0) {
            SPMI_ERR("%s:%s Exceeds maximum tries while waiting!\n", Name(), "PollWait");
            return kTimedOut;
        }
        ZIV_scheduler_pause(kPollPauseUs);
    }
    uint32_t result = ResponseDequeue(&mResponse);
    if (result == 0) result = ResponseProcess(&mResponse);
    // Runs even if the answer could not be read or matched, so a fault that explains it gets
    // logged.
    DrainFaultQueue(true);
    return result;
}

void CSpmiController::ShowQueueStatus() {
    CScopedLock bus(mBusLock);
    CLogger::Log("%s: queue status %#08x fault status %#08x\n", Name(), RegRead(mCtrl, Queue(kStatus)),
                 RegRead(mCtrl, kFaultStatus));
}

// ---- transfers

double CSpmiController::Seconds() const { return static_cast<double>(IspTicks()) / kTicksPerSecond; }

uint32_t CSpmiController::RequestProcess(CSpmiRequest** requests, uint32_t n, uint32_t timeoutMs, uint32_t& queued) {
    uint32_t result = kFailed;
    queued = 0;
    int pass = 1;
    // Known before the last request goes: once queued, a request nobody
    // waits for is the response handler's, which gives it back to the pool
    // for the next transfer (another task's) to take.
    const bool ownWait = n && requests[n - 1] && requests[n - 1]->sema == mOwnSema;
    for (; pass <= static_cast<int>(kPasses); ++pass) {
        CScopedLock bus(mBusLock);
        // An answer that arrives after a wait timed out but before Abandon ran leaves a signal
        // behind. It is cleared once, before this transfer queues its first request.
        if (pass == 1) clearSignals(mOwnSema);
        for (; queued < n; ++queued) {
            if (!requests[queued]) {
                SPMI_ERR("%s:%s Invalid nullptr request entry %u\n", Name(), "RequestProcess", queued);
                return kFailed;
            }
            // queued keeps its value across passes, so the next one resumes at the request that
            // did not fit: if number 13 met a full FIFO, 0 to 12 are not sent again.
            if (RequestEnqueue(&requests[queued])) break;
        }
        if (queued < n) {
            // Gives the controller time to empty its FIFO. If the fifth pass fails too, the loop
            // ends with result still kFailed and pass at 6.
            ZIV_scheduler_pause(kPassPauseUs);
            continue;
        }
        // The call returns with the requests still open. For a read with another semaphore the
        // buffer must therefore stay valid until that semaphore is signalled.
        if (!ownWait) return kOk;  // the caller waits itself, or nobody does
        if (mInterruptMode) {
            // Milliseconds become microseconds, widened to 64 bits first so the product cannot
            // overflow. The bus lock stays held, so no other transfer queues anything meanwhile.
            result = ZIV_semaphore_wait_timeout(ruzSemaphore(mOwnSema), int64_t{timeoutMs} * 1000) == ZIV_ST_OK
                         ? kOk
                         : kTimedOut;
            if (result == kTimedOut)
                SPMI_ERR("%s:%s TS: %f timed out after %u ms!\n", Name(), "RequestProcess", Seconds(), timeoutMs);
        } else {
            result = PollWait(100);
        }
        // The last request's answer ends the wait; one that came before an
        // earlier request's (a stray response matching it) leaves that
        // request pending with its destination in the caller's buffer: the
        // transfer failed. Checked under the bus lock, before any record
        // can be queued again.
        if (result == kOk) {
            CScopedLock list(mListLock);
            for (uint32_t i = 0; i + 1 < n; ++i)
                for (size_t j = 0; j < mPendingCount; ++j)
                    if (mPending[j] == requests[i]) result = kFailed;
        }
        break;
    }
    if (result != kOk) {
        CScopedLock list(mListLock);
        for (uint32_t i = 0; i < n; ++i)
            if (requests[i])
                SPMI_ERR("%s:%s TS: %f cmd %#02x (%#02x, %#04x), tries %d.\n", Name(), "RequestProcess", Seconds(),
                         requests[i]->command, unsigned{requests[i]->id}, unsigned{requests[i]->address}, pass);
    }
    return result;
}

uint32_t CSpmiController::Transfer(bool write, uint8_t headerFlag, volatile unsigned long* sema, uint32_t timeoutMs,
                                   uint16_t slave, const uint8_t* addr, uint64_t addrLen, const uint8_t* out,
                                   uint8_t* in, uint64_t dataLen, bool autoIncrement) {
    const char* op = write ? "WriteInternal" : "ReadInternal";
    if (!addr || !(write ? static_cast<const void*>(out) : in)) {
        SPMI_ERR("%s:%s Slave %#01x invalid nullptr param\n", Name(), op, unsigned{slave});
        return kFailed;
    }
    // The data arrives later through ResponseProcess, and without a semaphore the caller could not
    // tell when.
    if (!write && !sema) {
        SPMI_ERR("%s:%s Read must have notification SEMA\n", Name(), op);
        return kFailed;
    }
    eSpmiCommand cmd;
    uint32_t chunk;
    uint16_t address;
    uint32_t space;  // the address space the command reaches
    if (addrLen == 2) {
        cmd = write ? eSpmiExtWriteLong : eSpmiExtReadLong;
        chunk = 8;
        // The high address byte comes first: {0x12, 0x34} is register 0x1234.
        address = static_cast<uint16_t>(addr[0] << 8 | addr[1]);
        space = 0x10000;
    } else if (addrLen == 1) {
        address = addr[0];
        space = 0x100;
        const bool single = dataLen == 1;
        // The shortest command that fits is chosen. Writing 0x7F to register 0 uses
        // eSpmiReg0Write, which carries seven data bits; 0x80 to the same register needs
        // eSpmiRegWrite. Two or more bytes, or one at address 32 and up, take the extended form.
        if (write && single && addr[0] == 0 && out[0] < 0x80) cmd = eSpmiReg0Write, chunk = 1;
        else if (single && addr[0] < 32) cmd = write ? eSpmiRegWrite : eSpmiRegRead, chunk = 1;
        else cmd = write ? eSpmiExtWrite : eSpmiExtRead, chunk = 16;
    } else {
        SPMI_ERR("%s:%s Slave %#01x invalid addrLen %zu or dataLen %zu\n", Name(), op, unsigned{slave},
                 static_cast<size_t>(addrLen), static_cast<size_t>(dataLen));
        return kFailed;
    }
    // The 64 requests bound a transfer; a stepping one stays in its space.
    const uint64_t count = dataLen ? (dataLen + chunk - 1) / chunk : 0;
    // The count rounds up: 20 bytes in chunks of 8 make 3 requests. A length so large that the
    // rounding wraps yields 0 and is refused as well. With stepping, 8 bytes at 0xFFF8 just fit
    // and 9 do not.
    if (count == 0 || count > kRequests || (autoIncrement && address + dataLen > space)) {
        SPMI_ERR("%s:%s Slave %#01x invalid addrLen %zu or dataLen %zu\n", Name(), op, unsigned{slave},
                 static_cast<size_t>(addrLen), static_cast<size_t>(dataLen));
        return kFailed;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    CSpmiRequest* requests[kRequests] = {};
    {
        CScopedLock list(mListLock);
        // Abandoned requests give way one by one until there are enough slots or none is left to
        // reclaim.
        while (FreeRequests() < n && ReclaimAbandoned()) {}
        for (uint32_t i = 0; i < n; ++i) requests[i] = PoolTake();
        // Looking at the last one is enough: under the lock, PoolTake returns null from the first
        // shortage on.
        if (!requests[n - 1]) {
            SPMI_ERR("%s:%s request list full, wait for pending requests\n", Name(), op);
            for (uint32_t i = 0; i < n; ++i) PoolGive(requests[i]);
            return kFailed;
        }
    }
    auto giveBack = [&] {
        CScopedLock list(mListLock);
        for (uint32_t i = 0; i < n; ++i) {
            PendingRemove(requests[i]);
            PoolGive(requests[i]);
        }
    };
    // Capped instead of truncated: 0x103 would otherwise turn into slave 3 and reach the wrong
    // device.
    const uint8_t id = slave > 0xFF ? 0xFF : static_cast<uint8_t>(slave);
    for (uint32_t i = 0; i < n; ++i) {
        CSpmiRequest& r = *requests[i];
        r.dbgLevel = mDbgLevel;
        // The semaphore goes with the last request alone, so a transfer gives one signal however
        // many requests it has. With mNotify off there is none, and RequestProcess returns after
        // queuing.
        const bool last = i == n - 1 && mNotify;
        // Full chunks, then the rest: for 20 bytes in chunks of 8 the sizes are 8, 8 and 4.
        const uint8_t size =
            static_cast<uint8_t>(dataLen - uint64_t{i} * chunk < chunk ? dataLen - uint64_t{i} * chunk : chunk);
        uint32_t st = r.Initialize(cmd, id, headerFlag != 0, last && sema, last ? sema : nullptr);
        if (!st)
            st = write ? r.InitializeWriteInternal(address, out + i * chunk, size)
                       : r.InitializeReadInternal(address, in + i * chunk, size);
        if (st) {
            SPMI_ERR("%s:%s Slave %#01x request init failed\n", Name(), op, unsigned{slave});
            giveBack();
            return st;
        }
        // Without stepping every chunk goes to the same register. With it, the address can wrap to
        // 0 after the final chunk, where it is no longer used.
        if (autoIncrement) address = static_cast<uint16_t>(address + chunk);
    }
    uint32_t queued = 0;
    const uint32_t st = RequestProcess(requests, n, timeoutMs, queued);
    if (st) {
        SPMI_ERR("%s:%s Slave %#01x reg %s failed, cmdId %#02x\n", Name(), op, unsigned{slave},
                 write ? "write" : "read", static_cast<unsigned>(cmd));
        // Needed after a failure alone: on success ResponseProcess has returned, or will return,
        // the requests to the pool.
        Abandon(requests, n, queued);
    }
    return st;
}

// A queued request still unanswered may yet be answered: it stays pending,
// stripped of the caller's buffer and semaphore, so that its answer cannot
// complete a later request of the same command, slave and size. One the
// response task already answered is back in the pool; one never queued is
// given back here.
void CSpmiController::Abandon(CSpmiRequest** requests, uint32_t n, uint32_t queued) {
    CScopedLock list(mListLock);
    for (uint32_t i = 0; i < n; ++i) {
        CSpmiRequest* r = requests[i];
        bool pending = false;
        for (size_t j = 0; j < mPendingCount && !pending; ++j) pending = mPending[j] == r;
        if (pending) {
            r->abandoned = 1;
            r->dest = nullptr;
            r->sema = nullptr;
            r->notify = 0;
        } else if (i >= queued) {
            // The index test matters: a request that was queued but is no longer pending was freed
            // by ResponseProcess, and its slot may already belong to another transfer.
            PoolGive(r);
        }
    }
}

// The pool ran short: the oldest abandoned request gives its slot up (its
// answer, should it come after all, is then unexpected). Reset returns
// them all.
bool CSpmiController::ReclaimAbandoned() {
    for (size_t i = 0; i < mPendingCount; ++i) {
        CSpmiRequest* r = mPending[i];
        // Requests that a transfer still waits for are passed over. One slot is freed per call,
        // and Transfer calls again while it needs more.
        if (!r->abandoned) continue;
        CLogger::Log("%s: %s abandoned request reclaimed: cmd %#02x slave %u\n", Name(), "ReclaimAbandoned", r->command,
                     unsigned{r->id});
        PendingRemove(r);
        PoolGive(r);
        return true;
    }
    return false;
}

uint32_t CSpmiController::ReadInternal(uint8_t headerFlag, volatile unsigned long* sema, uint32_t timeoutMs,
                                       uint16_t slave, const uint8_t* addr, uint64_t addrLen, uint8_t* data,
                                       uint64_t dataLen, bool autoIncrement) {
    return Transfer(false, headerFlag, sema, timeoutMs, slave, addr, addrLen, nullptr, data, dataLen, autoIncrement);
}

uint32_t CSpmiController::WriteInternal(uint8_t headerFlag, volatile unsigned long* sema, uint32_t timeoutMs,
                                        uint16_t slave, const uint8_t* addr, uint64_t addrLen, const uint8_t* data,
                                        uint64_t dataLen, bool autoIncrement) {
    return Transfer(true, headerFlag, sema, timeoutMs, slave, addr, addrLen, data, nullptr, dataLen, autoIncrement);
}

uint32_t CSpmiController::Read(uint16_t address, const uint8_t* sub, size_t subLength, uint8_t* buffer, size_t length,
                               uint32_t timeoutMs) {
    return ReadInternal(1, mOwnSema, timeoutMs, address, sub, subLength, buffer, length, true);
}

uint32_t CSpmiController::Write(uint16_t address, const uint8_t* sub, size_t subLength, const uint8_t* data,
                                size_t length, uint32_t timeoutMs) {
    return WriteInternal(1, mOwnSema, timeoutMs, address, sub, subLength, data, length, true);
}

uint32_t CSpmiController::Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t) {
    uint8_t a[2], d[1];
    RegisterValueBytes(reg, value, a, d);
    // The two-byte register address makes this an eSpmiExtWriteLong whatever the register number,
    // and the same holds for the 16-bit and 32-bit forms below.
    return WriteInternal(1, mOwnSema, kDefaultTimeoutMs, address, a, 2, d, sizeof d, true);
}

uint32_t CSpmiController::Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t) {
    uint8_t a[2], d[2];
    RegisterValueBytes(reg, value, a, d);
    return WriteInternal(1, mOwnSema, kDefaultTimeoutMs, address, a, 2, d, sizeof d, true);
}

uint32_t CSpmiController::Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t) {
    uint8_t a[2], d[4];
    RegisterValueBytes(reg, value, a, d);
    return WriteInternal(1, mOwnSema, kDefaultTimeoutMs, address, a, 2, d, sizeof d, true);
}

uint32_t CSpmiController::ReadLong(uint32_t slave, uint16_t reg, uint8_t* data, size_t n, uint32_t timeoutMs) {
    const uint8_t a[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    // Capped here and again to 0xFF in Transfer, so that a slave number of 0x10003 does not end up
    // as slave 3.
    return ReadInternal(1, mOwnSema, timeoutMs, static_cast<uint16_t>(slave > 0xFFFF ? 0xFFFF : slave), a, 2, data, n,
                        true);
}

uint32_t CSpmiController::WriteLong(uint32_t slave, uint16_t reg, const uint8_t* data, size_t n, uint32_t timeoutMs) {
    const uint8_t a[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return WriteInternal(1, mOwnSema, timeoutMs, static_cast<uint16_t>(slave > 0xFFFF ? 0xFFFF : slave), a, 2, data, n,
                         true);
}

// ---- reports

int CSpmiController::DbgLevelSet(int level) {
    // Each request and record carries its own level, so a change has to be passed on to them. The
    // pool may not exist yet.
    for (uint32_t i = 0; mPool && i < kRequests; ++i) mPool[i].dbgLevel = level;
    mResponse.dbgLevel = level;
    mFault.dbgLevel = level;
    return CIOController::DbgLevelSet(level);
}

void CSpmiController::Info() const {
    CIOController::Info();
    Out()("  line = %d\n", static_cast<int>(mLine));
    Out()("  m_faultCount = %d\n", static_cast<int>(mFaultCount));
}

unsigned long long CSpmiController::SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                              unsigned long long) {
    Out()("  spmiDumpAddrs = %llx, %d\n", 0ull, mDbgLevel);
    return 0;
}

// ---- this SoC's controller

CSpmiControllerRidez::CSpmiControllerRidez(const char* name, CObject* parent, uint64_t conf, uint64_t ctrl,
                                           uint32_t type, uint32_t line, uint32_t priority)
    : CSpmiController(name, parent, line, priority) {
    // Has to come before the mapping below, because Reset counts the free requests and reports a
    // shortage.
    PoolCreate();
    // mMaster and mAttachment must be set before the addresses are, as the configuration word and
    // its bit are worked out from them: type 0 with master 1 sets bit 1.
    mMaster = 1;
    // 255 marks a controller without one of the three attachments: it gets no configuration word,
    // and IRQGetVector finds nothing for it.
    mAttachment = type <= 2 ? static_cast<uint8_t>(type) : 255;
    // The bus faults' vectors stay enabled through every reset, so that
    // faults are logged and counted.
    EnableFaultVectors();
    mInterruptMode = true;
    mNotify = true;
    ConfigAndBaseAddressSet(conf, ctrl);
}

CSpmiControllerRidez::~CSpmiControllerRidez() = default;

// ---- the bridge chip's access

uint32_t VorodSpmiRead(CSpmiController* c, uint16_t reg, uint8_t* data, size_t n) {
    // Registers of the bridge have 16-bit addresses, hence the long form. A null controller gives
    // kFailed, the same value as a refused transfer.
    return c ? c->ReadLong(kVorodSlave, reg, data, n) : CSpmiController::kFailed;
}

uint32_t VorodSpmiWrite(CSpmiController* c, uint16_t reg, const uint8_t* data, size_t n) {
    return c ? c->WriteLong(kVorodSlave, reg, data, n) : CSpmiController::kFailed;
}

void VorodSpmiInterruptEnable(CSpmiController* c) {
    // The result is dropped, so a caller does not learn that a controller in polled mode left its
    // line alone.
    if (c) c->EnableInterrupt();
}

uint32_t VorodSpmiIrqRegister(CSpmiController* c, uint8_t irq, volatile unsigned long* sem) {
    // The slave number is stored as the flag of the interrupt's entry. The registration is lost on
    // Reset and has to be repeated then.
    return c ? c->ExternalInterruptSemaRegister(kVorodSlave, irq, sem) : CSpmiController::kFailed;
}

uint32_t VorodSpmiIrqUnregister(CSpmiController* c, uint8_t irq, volatile unsigned long* sem) {
    return c ? c->ExternalInterruptSemaUnregister(irq, sem) : CSpmiController::kFailed;
}

void VorodSpmiClockPause(CSpmiController* c, uint8_t value) {
    // The slave number also picks the bridge's word among the clock-pause registers.
    if (c) c->SetClockPause(kVorodSlave, value);
}
