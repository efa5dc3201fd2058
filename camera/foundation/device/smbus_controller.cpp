#include "camera/foundation/device/smbus_controller.h"

#include <stdio.h>
#include <string.h>

#include "arch/cpu.h"
#include "camera/foundation/device/smbus_master_regs.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/pools/task_pool.h"

using namespace ispsmb;

namespace {

constexpr int64_t kPauseUs = 1000;
constexpr uint32_t kDefaultTimeoutMs = 10;
constexpr uint32_t kTriggerLooks = 5;
constexpr uint32_t kTaskStackWords = 2048;
constexpr size_t kMaxExpected = 2;
constexpr uint16_t kKindRead = 1, kKindWrite = 2;

uint32_t ceilDiv(uint32_t a, uint32_t b) { return b ? (a + b - 1) / b : 0; }

const char* level(bool high) { return high ? "High" : "Low"; }

bool timedOut(ziv_status_t st) { return st != ZIV_ST_OK; }

}  // namespace

CIOController::CIOController(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase) {}

CSMBusController::CSMBusController(const char* name, CObject* parent) : CSMBusController(name, parent, nullptr, 0, 0) {}

CSMBusController::CSMBusController(const char* name, CObject* parent, void* registerBase, uint32_t interrupt,
                                   int priority)
    : CIOController(name, parent, registerBase),
      mInterrupt(interrupt),
      mInterruptHandle(0),
      mTask(nullptr),
      mLastStatus(0),
      mLastXfer(0),
      mErrorStatus(0),
      mErrorPending(0),
      mErrDetected(0),
      mSyncResult(0),
      mPool(nullptr),
      mFree(nullptr),
      mFreeCount(0),
      mRequestQueue{},
      mTriggerQueue{},
      mDumpAddrs(0),
      mDivider(0),
      mBusSpeed(CSMBSettings::kDefaultSpeed),
      mVBlank(nullptr),
      mVBlankContext(nullptr),
      mRegisterMap{},
      mHwOk(1),
      mLive(false) {
    ruzMutexInit(&mMainLock);
    ruzMutexInit(&mQueueLock);
    _ziv_semaphore* const semaphores[] = {&mTransferEnd, &mError, &mJam, &mTerminate, &mTaskReady, &mSync};
    for (_ziv_semaphore* s : semaphores) ZIV_semaphore_init(s);
    CSMBSettings::RegisterMapGet(interrupt, &mRegisterMap);
    const uint32_t d = ceilDiv(CSMBSettings::ReferenceClock() / CSMBSettings::kDefaultSpeed - 6, 16);
    mDivider = d >= 4 ? 3 : d;
    if (!registerBase) return;
    mPool = static_cast<sSMBRequest*>(_ruzCalloc(kRequests, sizeof(sSMBRequest)));
    if (!mPool) {
        RUZ_ERR(__FILE__, "%s: no request pool\n", Name());
        return;
    }
    for (uint32_t i = 0; i < kRequests; ++i) Give(&mPool[i]);
    if (!CTaskPool::instance || !(mTask = CTaskPool::instance->Spawn(Name(), static_cast<unsigned long>(priority),
                                                                     kTaskStackWords, &TaskEntry, this, true))) {
        RUZ_ERR(__FILE__, "%s: no task\n", Name());
        return;
    }
    ZIV_semaphore_wait(&mTaskReady);
    mLive = true;
    if (CISRManager::instance) CISRManager::instance->Unmask(mInterrupt);
}

CSMBusController::~CSMBusController() {
    if (mTask) {
        ZIV_semaphore_signal(&mTerminate);
        ZIV_semaphore_wait(&mTaskReady);  // the task's last act
    }
    if (CISRManager::instance && mInterruptHandle) {
        CISRManager::instance->Mask(mInterrupt);
        CISRManager::instance->Unregister(mInterruptHandle);
    }
    _ruzFree(mPool);
}

// ---- requests and queues

void CSMBusController::Give(sSMBRequest* r) {
    memset(r, 0, sizeof *r);
    r->next = mFree;
    mFree = r;
    ++mFreeCount;
}

size_t CSMBusController::FreeRequests() const { return mFreeCount; }

CSMBusController::sSMBRequest* CSMBusController::Take(sQueue& q) {
    sSMBRequest* r = q.head;
    if (!r) return nullptr;
    q.head = r->next;
    if (!q.head) q.tail = nullptr;
    --q.count;
    r->next = nullptr;
    return r;
}

void CSMBusController::Append(sQueue& q, sSMBRequest* r) {
    r->next = nullptr;
    if (q.tail) q.tail->next = r;
    else q.head = r;
    q.tail = r;
    ++q.count;
}

void CSMBusController::ReturnAll(sQueue& q, const char* why) {
    int n = 0;
    while (sSMBRequest* r = Take(q)) {
        if (why) CLogger::Print("%s #%d %x - %x\n", why, n, r->address, r->subLength ? r->subValue : 0);
        ++n;
        Give(r);
    }
}

uint32_t CSMBusController::Queue(uint16_t kind, uint16_t address, const uint8_t* sub, uint32_t subValue,
                                 size_t subLength, const uint8_t* data, uint8_t* readBuffer, uint32_t dataValue,
                                 size_t length, bool synchronous, bool quick) {
    CScopedLock q(&mQueueLock);
    if (!mFree) {
        if (mDbgLevel >= kDbgLevelError) {
            CLogger::Print("%s: FIFO almost full, flush the queue to recover\n", Name());
            CLogger::Print("%s: requestQueue (%zu), triggerQueue (%zu)\n", Name(), mRequestQueue.count,
                           mTriggerQueue.count);
        }
        return eFull;
    }
    sSMBRequest* r = mFree;
    mFree = r->next;
    --mFreeCount;
    r->timeCode = Now();
    r->kind = kind;
    r->address = address;
    r->subAddress = sub;
    r->subValue = quick ? subValue : SubAddrGet(sub, subLength);
    r->subLength = static_cast<uint32_t>(subLength);
    r->data = data;
    r->readBuffer = readBuffer;
    r->dataValue = dataValue;
    r->length = static_cast<uint32_t>(length);
    r->synchronous = synchronous ? 1 : 0;
    r->quick = quick ? 1 : 0;
    Append(mTriggerQueue, r);
    return eOk;
}

uint32_t CSMBusController::CountEntries(const sQueue& q) const {
    uint32_t n = 0;
    for (const sSMBRequest* r = q.head; r; r = r->next)
        n += (r->kind == kKindRead ? r->subLength + 2 : r->subLength + r->length + 1) + 1;
    return n;
}

uint32_t CSMBusController::FifoLevel() const { return RegRead32(kFifoLevel) & 0xFF; }

uint32_t CSMBusController::WriteFifo(const sSMBRequest& r) {
    const uint32_t level = FifoLevel();
    const uint32_t addressByte = static_cast<uint32_t>(r.address & 0x7F) << 1;
    auto subByte = [&r](uint32_t i) -> uint32_t {
        return r.quick ? (r.subValue >> (8 * (r.subLength - 1 - i))) & 0xFF : r.subAddress[i];
    };
    if (r.kind == kKindRead) {
        if (r.subLength + 3 + level > kFifoEntries) return eFull;
        if (r.subLength) {
            RegWrite32(kCommand, kCmdStart | addressByte);
            for (uint32_t i = 0; i < r.subLength; ++i) RegWrite32(kCommand, subByte(i));
        }
        RegWrite32(kCommand, kCmdStart | addressByte | 1);
        RegWrite32(kCommand, kCmdRead | (r.length & 0xFF));
        return eOk;
    }
    if (r.subLength + r.length + 2 + level > kFifoEntries) return eFull;
    const uint32_t total = r.subLength + r.length;
    RegWrite32(kCommand, kCmdStart | addressByte | (total == 0 ? kCmdStop : 0));
    for (uint32_t i = 0; i < total; ++i) {
        uint32_t byte;
        if (i < r.subLength) byte = subByte(i);
        else if (r.quick) byte = (r.dataValue >> (8 * (r.length - 1 - (i - r.subLength)))) & 0xFF;
        else byte = r.data[i - r.subLength];
        RegWrite32(kCommand, byte | (i + 1 == total ? kCmdStop : 0));
    }
    return eOk;
}

// ---- enqueue and trigger

uint32_t CSMBusController::EnqueueWrite(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                        const uint8_t* data, size_t length, uint32_t) {
    if ((subLength && !subAddress) || (length && !data) || subLength + length + 2 > kFifoEntries) return eBadLength;
    return Queue(kKindWrite, address, subAddress, 0, subLength, data, nullptr, 0, length, false, false);
}

uint32_t CSMBusController::EnqueueQuickWrite(uint16_t address, uint32_t subAddress, size_t subLength, uint32_t data,
                                             size_t length, uint32_t) {
    if (subLength > 4 || length > 4) return eBadLength;
    return Queue(kKindWrite, address, nullptr, subAddress, subLength, nullptr, nullptr, data, length, false, true);
}

uint32_t CSMBusController::Trigger(bool checkTime, eDeviceI2CUpdateType type, volatile unsigned long* completion,
                                   uint32_t* completionWord, uint32_t) {
    if (!mLive) return eFull;
    CScopedLock main(&mMainLock);
    ruzMutexGet(&mQueueLock);
    const uint32_t need = CountEntries(mTriggerQueue);
    for (uint32_t look = 1; need + FifoLevel() > kFifoEntries; ++look) {
        if (look == kTriggerLooks) {
            ReturnAll(mTriggerQueue, nullptr);
            ruzMutexGive(&mQueueLock);
            CLogger::Print("%s: (Trigger) FIFO full.\n", Name());
            return eFull;
        }
        ruzMutexGive(&mQueueLock);
        ZIV_scheduler_pause(kPauseUs);
        ruzMutexGet(&mQueueLock);
    }
    if (checkTime && mVBlank) {
        const uint32_t left = mVBlank(mVBlankContext, type);
        uint64_t tx = mBusSpeed ? static_cast<uint64_t>(need) * 8000000u / mBusSpeed : 0;
        tx += tx / 2;
        if (left < tx) {
            ReturnAll(mTriggerQueue, nullptr);
            ruzMutexGive(&mQueueLock);
            CLogger::Print("%s: (Trigger) Not enough time:\n", Name());
            CLogger::Print("\t\t timeLimit %u < txTimeUs %u\n", left, static_cast<uint32_t>(tx));
            return eNoTime;
        }
    }
    mSyncResult = 0;
    uint32_t status = eOk;
    while (sSMBRequest* r = Take(mTriggerQueue)) {
        if (!mTriggerQueue.head) {
            r->completion = completion;
            r->completionWord = completionWord;
        }
        status = WriteFifo(*r);
        if (status != eOk) {  // never written: nothing of it or after it reaches the bus
            Give(r);
            ReturnAll(mTriggerQueue, nullptr);
            break;
        }
        Append(mRequestQueue, r);
    }
    ruzMutexGive(&mQueueLock);
    return status;
}

uint32_t CSMBusController::Wait(uint32_t milliseconds, uint32_t) {
    if (milliseconds == 0) return 1;
    for (uint32_t i = 0; i < milliseconds; ++i) {
        if (FifoLevel() == 0) return 0;
        ZIV_scheduler_pause(kPauseUs);
    }
    return FifoLevel() == 0 ? 0 : 1;
}

void CSMBusController::RegisterVBlankMargin(SMBVBlankMarginCallback callback, void* context) {
    CScopedLock main(&mMainLock);
    mVBlank = callback;
    mVBlankContext = context;
}

// ---- synchronous transfers

uint32_t CSMBusController::Transfer(bool write, uint16_t address, const uint8_t* sub, size_t subLength,
                                    const uint8_t* data, uint8_t* buffer, size_t length, uint32_t timeoutMs) {
    if (!mLive) return eFailed;
    const uint32_t ms = timeoutMs == kSMBDefaultTimeout ? kDefaultTimeoutMs : (timeoutMs ? timeoutMs : 1);
    CScopedLock main(&mMainLock);
    const uint64_t start = Now();
    for (uint32_t attempt = 0; attempt <= kRetries; ++attempt) {
        while (ZIV_semaphore_try(&mSync) == ZIV_ST_OK) {}
        uint32_t st = write ? Queue(kKindWrite, address, sub, 0, subLength, data, nullptr, 0, length, true, false)
                            : Queue(kKindRead, address, sub, 0, subLength, nullptr, buffer, 0, length, true, false);
        if (st == eOk) st = Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, 0);
        if (st != eOk) return st;
        if (timedOut(ZIV_semaphore_wait_timeout(&mSync, static_cast<int64_t>(ms) * 1000))) {
            const double ts = static_cast<double>(Now()) / (kReferenceHz / 1000000.0);
            if (write) {
                CLogger::Print("%s: TS: %f I2C write operation timed out!\n", Name(), ts);
            } else {
                CLogger::Print("%s: TS: %f TSdelta: %f, I2C read (%#04x, %#02x%02x) timed out!\n", Name(), ts,
                               static_cast<double>(Now() - start) / (kReferenceHz / 1000000.0), address,
                               subLength > 0 && sub ? sub[0] : 0, subLength > 1 && sub ? sub[1] : 0);
            }
            // The caller's buffers end with this call: nothing may reach them later.
            CScopedLock q(&mQueueLock);
            ReturnAll(mRequestQueue, Name());
            ReturnAll(mTriggerQueue, Name());
            return eFailed;
        }
        if (mSyncResult == 1) return eOk;
        const uint32_t s0 = subLength > 0 && sub ? sub[0] : 0, s1 = subLength > 1 && sub ? sub[1] : 0;
        if (write)
            CLogger::Print("%s: TS: %f I2C write (%#04x, %#02x%02x%02x%02x) failed, retry %d.\n", Name(),
                           static_cast<double>(Now()) / (kReferenceHz / 1000000.0), address, s0, s1,
                           subLength > 2 ? sub[2] : 0, subLength > 3 ? sub[3] : 0, static_cast<int>(attempt));
        else CLogger::Print("%s: I2C read failed, retry %d.\n", Name(), static_cast<int>(attempt));
    }
    CLogger::Print("    %s:%s Over RETRYCOUNT\n", Name(), write ? "Write" : "Read");
    return eFailed;
}

uint32_t CSMBusController::Read(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer,
                                size_t length, uint32_t timeoutMs) {
    if (length > kMaxRead || (length && !buffer) || (subLength && !subAddress) || subLength + 3 > kFifoEntries)
        return eBadLength;
    return Transfer(false, address, subAddress, subLength, nullptr, buffer, length, timeoutMs);
}

uint32_t CSMBusController::Write(uint16_t address, const uint8_t* subAddress, size_t subLength, const uint8_t* data,
                                 size_t length, uint32_t timeoutMs) {
    return WriteWithRegisterStepSize(address, subAddress, subLength, 1, data, length, timeoutMs);
}

uint32_t CSMBusController::WriteWithRegisterStepSize(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                                     uint32_t, const uint8_t* data, size_t length, uint32_t timeoutMs) {
    if ((subLength && !subAddress) || (length && !data) || subLength + length + 2 > kFifoEntries) return eBadLength;
    DBG_LOG_S_WRI(subAddress, subLength, data, length, address);
    return Transfer(true, address, subAddress, subLength, data, nullptr, length, timeoutMs);
}

uint32_t CSMBusController::Write(uint16_t address, uint16_t reg, uint8_t value, uint32_t timeoutMs) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    return Write(address, sub, 2, &value, 1, timeoutMs);
}

uint32_t CSMBusController::Write(uint16_t address, uint16_t reg, uint16_t value, uint32_t timeoutMs) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    const uint8_t data[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Write(address, sub, 2, data, 2, timeoutMs);
}

uint32_t CSMBusController::Write(uint16_t address, uint16_t reg, uint32_t value, uint32_t timeoutMs) {
    const uint8_t sub[2] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
    const uint8_t data[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Write(address, sub, 2, data, 4, timeoutMs);
}

uint32_t CSMBusController::ReadWithPriority(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                            uint8_t* buffer, size_t length, uint32_t timeoutMs, uint32_t) {
    return Read(address, subAddress, subLength, buffer, length, timeoutMs);
}

uint32_t CSMBusController::WriteWithPriority(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                             const uint8_t* data, size_t length, uint32_t timeoutMs, uint32_t) {
    return Write(address, subAddress, subLength, data, length, timeoutMs);
}

uint32_t CSMBusController::ReadAsync(uint16_t address, const uint8_t* subAddress, size_t subLength, uint8_t* buffer,
                                     size_t length, volatile unsigned long* completion, uint32_t* completionWord,
                                     uint32_t) {
    if (length > kMaxRead || (length && !buffer) || (subLength && !subAddress) || subLength + 3 > kFifoEntries)
        return eBadLength;
    CScopedLock main(&mMainLock);
    const uint32_t st = Queue(kKindRead, address, subAddress, 0, subLength, nullptr, buffer, 0, length, false, false);
    return st != eOk ? st : Trigger(false, eDeviceI2CUpdateOther, completion, completionWord, 0);
}

void CSMBusController::DBG_LOG_S_WRI(const uint8_t* subAddress, size_t subLength, const uint8_t* data, size_t length,
                                     uint16_t address) {
    if (mDbgLevel < kDbgLevelTransfers) return;
    char text[3 * 64 + 1] = {};
    size_t at = 0;
    auto add = [&](const uint8_t* bytes, size_t n) {
        for (size_t i = 0; bytes && i < n && at + 3 < sizeof text; ++i) at += snprintf(text + at, 4, "%02x", bytes[i]);
    };
    add(subAddress, subLength);
    add(data, length);
    CLogger::Print("%s: W (%#04x) %s\n", Name(), address, text);
}

// ---- the task and the interrupt

void CSMBusController::TaskEntry() { static_cast<CSMBusController*>(CTaskPool::instance->InqTaskArg(nullptr))->Task(); }

void CSMBusController::Task() {
    Reset();
    if (CISRManager::instance) mInterruptHandle = CISRManager::instance->Register(mInterrupt, &InterruptRoutine, this);
    ZIV_semaphore_signal(&mTaskReady);
    _ziv_semaphore* list[] = {&mTransferEnd, &mError, &mJam, &mTerminate, nullptr};
    for (;;) {
        _ziv_semaphore* woken = nullptr;
        if (ZIV_semaphore_wait_multiple(&woken, list) != ZIV_ST_OK) continue;
        if (woken == &mTransferEnd) TransferEnd();
        else if (woken == &mError) ErrorProcess();
        else if (woken == &mJam && mDbgLevel >= kDbgLevelError) CLogger::Print("%s: I2C bus jammed!\n", Name());
        else if (woken == &mTerminate) break;
    }
    {
        CScopedLock q(&mQueueLock);
        ReturnAll(mRequestQueue, nullptr);
        ReturnAll(mTriggerQueue, nullptr);
    }
    ZIV_semaphore_signal(&mTaskReady);
}

int CSMBusController::InterruptRoutine(void* context) {
    auto* self = static_cast<CSMBusController*>(context);
    const uint32_t status = self->RegRead32(kStatus);
    self->mLastStatus = status;
    self->mLastXfer = self->RegRead32(kTransfer);
    if (status & kErrorBits) {
        self->WriteControl(0xF00);  // flush both FIFOs, abandon the transfer
        self->mErrorPending = 1;
        self->mErrorStatus = status;
        self->mErrDetected = self->mErrDetected + 1;
    }
    self->RegWrite32(kStatus, status);
    if (status & kJam) {
        self->mErrDetected = self->mErrDetected + 1;
        ZIV_semaphore_signal(&self->mJam);
    }
    if (status & kXferEnd) {
        if (self->mErrorPending) {
            self->mErrorPending = 0;
            ZIV_semaphore_signal(&self->mError);
        } else {
            ZIV_semaphore_signal(&self->mTransferEnd);
        }
    }
    return 1;
}

// Every request handed to the master is done once its command FIFO is
// empty; a batch written since the interrupt ends with a transfer end of
// its own, which completes both.
void CSMBusController::TransferEnd() {
    CScopedLock q(&mQueueLock);
    if (FifoLevel() != 0) return;
    while (sSMBRequest* r = Take(mRequestQueue)) {
        bool complete = true;
        if (r->kind == kKindRead) {
            for (uint32_t i = 0; i < r->length; ++i) {
                const uint32_t rx = RegRead32(kReceive);
                if (rx & kReceiveEmpty) {
                    if (mDbgLevel >= kDbgLevelWarning)
                        CLogger::Print("%s: Read request but RX empty (smsta=%#x, xfsta=%#x)\n", Name(),
                                       RegRead32(kStatus), RegRead32(kTransfer));
                    complete = false;
                    break;
                }
                if (r->readBuffer) r->readBuffer[i] = static_cast<uint8_t>(rx);
            }
        }
        if (r->completionWord) *r->completionWord = complete ? 1 : 2;
        if (r->completion)
            ZIV_semaphore_signal(reinterpret_cast<_ziv_semaphore*>(const_cast<unsigned long*>(r->completion)));
        if (r->synchronous) {
            mSyncResult = complete ? 1 : 2;
            ZIV_semaphore_signal(&mSync);
        }
        Give(r);
    }
    size_t left = 0;
    for (uint32_t rx = RegRead32(kReceive); !(rx & kReceiveEmpty) && left < 256; rx = RegRead32(kReceive)) {
        if (left++ == 0) CLogger::Print("Data left in read fifo, #%zu requests %f\n", mRequestQueue.count, 0.0);
        CLogger::Print("%s: drain read fifo, 0x%x \n", Name(), rx & 0xFF);
    }
}

void CSMBusController::ErrorProcess() {
    CScopedLock q(&mQueueLock);
    const uint32_t st = mErrorStatus;
    if (mDbgLevel >= kDbgLevelWarning) {
        const uint32_t head = mRequestQueue.head ? mRequestQueue.head->address : 0;
        CLogger::Print("%s: reqs %zu, smsta=%#x, xfsta=%#x, ((%#02x)  0x%x)\n", Name(), mRequestQueue.count, st,
                       mLastXfer, head, mRequestQueue.head ? mRequestQueue.head->subValue : 0);
        CLogger::Print("%s: %s %s %s %s\n", Name(), st & kMTO ? "MTO" : "", st & kMTF ? "MTF" : "",
                       st & kNACK ? "NACK" : "", st & kMRNE ? "MRNE" : "");
    }
    bool synchronous = false;
    if (sSMBRequest* failed = Take(mRequestQueue)) {
        if (!failed->synchronous)
            CLogger::Print("%s: Async transaction failed ((%#02x) @ %#04x) !\n", Name(), failed->address,
                           failed->subValue);
        synchronous = failed->synchronous;
        if (failed->completionWord) *failed->completionWord = 2;
        Give(failed);
    }
    // The batch goes whole; a synchronous caller among it learns at once.
    for (const sSMBRequest* r = mRequestQueue.head; r; r = r->next) synchronous = synchronous || r->synchronous;
    ReturnAll(mRequestQueue, "Discard");
    if (synchronous) {
        mSyncResult = 2;
        ZIV_semaphore_signal(&mSync);
    }
}

// ---- reset, standby, settings

void CSMBusController::WriteControl(uint32_t bits) const {
    RegWrite32(kControl, (mDivider & 0xFF) | kCtlEnable | bits);
}

uint64_t CSMBusController::Now() const { return ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0); }

uint32_t CSMBusController::Reset() {
    if (!RegisterBaseGet()) return 0;
    CScopedLock main(&mMainLock);
    WriteControl(0);
    RegWrite32(kReset, kResetBit);
    uint32_t status = RegRead32(kStatus);
    for (int look = 1; look < 10 && (status & (kSclHigh | kSdaHigh)) != (kSclHigh | kSdaHigh); ++look) {
        ZIV_scheduler_pause(kPauseUs);
        status = RegRead32(kStatus);
    }
    uint32_t result = 0;
    const bool scl = status & kSclHigh, sda = status & kSdaHigh;
    if (!scl || !sda) {
        CLogger::Print("%s: SMB Pin Error:  SCL: %s, SDA: %s\n", Name(), level(scl), level(sda));
        CLogger::Print("%s: SMB Controller Unrecoverable error! SMB_SMBREGS_SMSTA: 0x%x\n", Name(), status);
        CLogger::Print(!scl ? "SMB   SCL stuck Low\n" : "SMB   SDA stuck Low\n");
        result = 1;
    } else if (status & ~(kNormalBits | kXferEnd)) {
        CLogger::Print("%s: SMB Controller Error:  Jam Status: 0x%x\n", Name(), status);
        result = 1;
    }
    const uint32_t level = FifoLevel();
    if (level) {
        CLogger::Print("%s: SMB Fifo not empty Error: 0x%02x%02x\n", Name(), level >> 8, level & 0xFF);
        result = 1;
    }
    {
        CScopedLock q(&mQueueLock);
        if (mRequestQueue.count || mTriggerQueue.count) {
            CLogger::Print("%s: Leftover queue objects on reset (%zu, %zu) - returning to requestPool\n", Name(),
                           mRequestQueue.count, mTriggerQueue.count);
            ReturnAll(mRequestQueue, nullptr);
            ReturnAll(mTriggerQueue, nullptr);
        }
    }
    mStandbyState = eStandbyReset;
    return result;
}

uint32_t CSMBusController::Standby(bool on) {
    mStandbyState = on ? eStandbyOn : eStandbyActive;
    return 0;
}

uint32_t CSMBusController::ComputeDivider(uint32_t speed, uint32_t setup0) const {
    const uint32_t ratio = CSMBSettings::ReferenceClock() / speed;
    const uint32_t d = ratio > 6 ? ceilDiv(ratio - 6, 3 + setupFieldSum(setup0)) : 1;
    return d > 255 ? 255 : (d ? d : 1);
}

void CSMBusController::SetSMBRegisters(uint32_t device, bool) {
    sSMBSetupRegs map{};
    CSMBSettings::RegisterMapGet(device, &map);
    if (map.speed == 0) {
        RUZ_ERR(__FILE__, "%s: bus %u has no speed: settings kept\n", Name(), device);
        return;
    }
    CScopedLock main(&mMainLock);
    mRegisterMap = map;
    mBusSpeed = map.speed;
    if (mBusSpeed > 1000000 && mDbgLevel >= kDbgLevelError)
        CLogger::Print("I2C speed (%d) may not be supported\n", static_cast<int>(mBusSpeed));
    mDivider = ComputeDivider(mBusSpeed, map.setup[0]);
    if (!RegisterBaseGet()) return;
    RegWrite32(kSetup0, map.setup[0]);
    RegWrite32(kSetup1, map.setup[1]);
    RegWrite32(kSetup2, map.setup[2]);
    WriteControl(0);
}

uint32_t CSMBusController::SetOutputClockFrequency(uint32_t hz) {
    if (hz == 0) return 1;
    CScopedLock main(&mMainLock);
    mBusSpeed = hz;
    mDivider = ComputeDivider(hz, mRegisterMap.setup[0]);
    if (RegisterBaseGet()) WriteControl(0);
    CLogger::Print("%s %s: speed: %u div %d\n", Name(), "SetOutputClockFrequency", hz, static_cast<int>(mDivider));
    return 0;
}

// ---- probing and sub-addresses

uint32_t CSMBusController::ScanBusExpect(uint16_t address, const uint8_t* subAddress, size_t subLength,
                                         const uint8_t* expected, size_t expectedLength, uint8_t* buffer) {
    if (expectedLength > kMaxExpected) {
        CLogger::Print("%s expected size (%zu) cannot exceed %zu\n", "ScanBusExpect", expectedLength, kMaxExpected);
        expectedLength = kMaxExpected;
    }
    uint8_t own[kMaxExpected] = {};
    uint8_t* into = buffer ? buffer : own;
    if (Read(address, subAddress, subLength, into, expectedLength, kSMBDefaultTimeout) != eOk) {
        // An absent device is an expected answer: the count is not raised
        // for it, and never goes below 0.
        if (ErrorCountGet() > 0) ErrorCountAdd(static_cast<uint32_t>(-1));
        return 0;
    }
    return !expected || expectedLength == 0 || memcmp(expected, into, expectedLength) == 0 ? 1 : 0;
}

uint32_t CSMBusController::SubAddrGet(const uint8_t* bytes, size_t length) const {
    if (!bytes || length > 4) {
        if (length)
            CLogger::Print("%s: can't assemble subAddr, pSubAddr %s , addr len: 0x%lx\n", Name(),
                           bytes ? "Valid" : "Invalid", static_cast<unsigned long>(length));
        return 0;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i) v = (v << 8) | bytes[i];
    return v;
}

uint32_t CSMBusController::SubAddrOffset(const uint8_t* source, uint8_t* destination, size_t length, uint32_t offset) {
    if (!source || !destination || length > 4) {
        CLogger::Print("%s: can't assemble subAddr, pSourceSubAddr %s , addr len: 0x%lx\n", Name(),
                       source ? "Valid" : "Invalid", static_cast<unsigned long>(length));
        return 1;
    }
    uint32_t carry = offset;
    for (size_t i = length; i-- > 0;) {
        const uint32_t sum = source[i] + (carry & 0xFF);
        destination[i] = static_cast<uint8_t>(sum);
        carry = (carry >> 8) + (sum >> 8);
    }
    if (carry) CLogger::Print("%s: offset is not zero. \n", Name());
    return 0;
}

unsigned long long CSMBusController::SpecialFn(unsigned long long a, unsigned long long b, unsigned long long,
                                               unsigned long long d) {
    if (a == 0 && b == 0) {
        mDumpAddrs = 0;
    } else if (a == 0) {
        while (!(b & 0xFF00000000000000ull)) b <<= 8;
        mDumpAddrs = b;
        if (d == 51739) mDbgLevel = 30;
    }
    CLogger::Print("  i2cDumpAddrs = %llx, %d\n", static_cast<unsigned long long>(mDumpAddrs), mDbgLevel);
    return 0;
}

void CSMBusController::Info() const {
    CDeviceDriver::Info();
    RuzOutputter out = Out();
    if (!out) return;
    out("  line = %d\n", static_cast<int>(mInterrupt));
    out("  errDetected = %d\n", static_cast<int>(mErrDetected));
}

CSMBusControllerDummy::CSMBusControllerDummy(const char* name, CObject* parent, void*, uint32_t interrupt, int priority)
    : CSMBusController(name, parent, nullptr, interrupt, priority) {}

uint32_t CSMBusControllerDummy::Read(uint16_t, const uint8_t*, size_t, uint8_t* buffer, size_t length, uint32_t) {
    if (buffer) memset(buffer, 0, length);
    return 0;
}

namespace {
CSMBusController* sBuses[CSMBSettings::kBuses];
}  // namespace

CSMBusController* SMBusInstanceGet(uint32_t bus) { return bus < CSMBSettings::kBuses ? sBuses[bus] : nullptr; }

void SMBusInstanceSet(uint32_t bus, CSMBusController* controller) {
    if (bus < CSMBSettings::kBuses) sBuses[bus] = controller;
}
