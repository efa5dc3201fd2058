/*
 * Drives one SIB, an SMBus master inside a chip reached over SPMI. EnqueueOps takes a record from
 * a pool and parks it in the trigger ring; TriggerInternal checks FIFO room and blanking time,
 * numbers each record, moves it to the request ring and writes its bytes to the command FIFO.
 * Interrupts wake a task in which XenProcess retires finished ids in order and returns their
 * records, while NackProcess and ErrProcess handle failures. Each priority has its own rings, pool
 * and two locks, taken api before queue where both are needed.
 */
#include "camera/foundation/device/smbus_bridge.h"

#include <string.h>

#include "arch/cpu.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/thread.h"

// Reads mDbgLevel, so it works just inside members of the class. The do-while makes it a single
// statement, which the unbraced if and else uses below depend on.
#define SMB_ERR(...)                                                     \
    do {                                                                 \
        if (mDbgLevel >= kDbgLevelError) RUZ_ERR(__FILE__, __VA_ARGS__); \
    } while (0)

namespace {
constexpr uint8_t kRunning = 1, kPaused = 3, kIdCheckOff = 3, kFlushAll = 0xFD;
constexpr uint8_t kWatermarkValues[4] = {0xBD, 0x3D, 0x7D, 0x7D};
// For kOccupancy, kLastInt, kCmdFifo and kReadFifo the named register is the LP one and HP follows
// at the next offset, so code adds the priority number. The two-entry tables here are indexed the
// same way.
constexpr uint16_t kControl = 0x00, kWatermarks = 0x01, kIdCheck = 0x05, kOccupancy = 0x11, kManual = 0x17,
                   kLastInt = 0x1A, kLastCommand = 0x1C, kCmdFifo = 0xE0, kReadFifo = 0xE2;
constexpr uint16_t kEvent = 0x3400;
constexpr uint8_t kSkip[2] = {0x1D, 0x4D};
constexpr uint8_t kIrqLp = 30, kIrqHp = 22, kIrqErr = 26, kIrqNack = 21;
constexpr uint32_t kTaskStackWords = 2048, kFifoWrite[2] = {191, 63};
// A full low-priority FIFO of long writes at 100 kHz runs in under 200 ms.
constexpr uint32_t kReadyPollUs = 250, kReadyWaitUs = 200000;
constexpr int kTaskCpu = 1;
// These values index mEvent. kStart is not in the task's wait list: it carries the task's answers
// to the constructor and the destructor.
constexpr uint32_t kEvents = 7, kLpDone = 0, kHpDone = 1, kError = 2, kWarning = 3, kNack = 4, kTerminate = 5,
                   kStart = 6;
const char* const kPrioName[2] = {"LP", "HP"};
const char* prioName(uint32_t p) { return p <= 1 ? kPrioName[p] : "INVALID"; }
const char* opName(uint16_t op) { return op & 1 ? "READ " : "WRITE"; }
uint64_t now() { return ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0); }
}  // namespace

// ---- rings

bool CSMBusControllerVorodBridge::sRing::Put(sSMBRequest* r) {
    // The new entry goes behind the last one, wrapping round: with 64 slots, head 62 and count 3
    // it lands in slot 1. A full ring refuses the record and stays as it was.
    if (count >= kRequests) return false;
    slot[(head + count++) % kRequests] = r;
    return true;
}

CSMBusControllerVorodBridge::sSMBRequest* CSMBusControllerVorodBridge::sRing::Take() {
    // Entries leave in the order they were put, which XenProcess relies on to match the rising
    // command ids.
    if (!count) return nullptr;
    sSMBRequest* r = slot[head];
    head = (head + 1) % kRequests;
    --count;
    return r;
}

// ---- construction

CSMBusControllerVorodBridge::CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib, uint8_t spmi,
                                                         uint32_t priority)
    : CSMBusController(name, parent) {
    // The chip has four SIBs: a fifth would address the chip-wide registers.
    if (sib >= 4) {
        SMB_ERR("%s:%s SMB %u invalid for Vorod on SPMI controller %u\n", Name(), "CSMBusControllerVorodBridge",
                unsigned{sib}, unsigned{spmi});
        return;
    }
    // Without a configurator the controller pointer is null; construction still goes ahead.
    Construct(sib, CSystemConfigurator::instance ? CSystemConfigurator::instance->SpmiInstanceGet(spmi) : nullptr,
              priority);
}

CSMBusControllerVorodBridge::CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib,
                                                         CSpmiController* spmi, uint32_t priority)
    : CSMBusController(name, parent) {
    if (sib < 4) Construct(sib, spmi, priority);
}

void CSMBusControllerVorodBridge::Construct(uint8_t sib, CSpmiController* spmi, uint32_t priority) {
    mSib = sib;
    mSpmi = spmi;
    mStandbyState = eStandbyReset;
    for (sPriority& q : mPrio) {
        // The assignment wipes the whole structure, so the mutexes and the semaphore have to be
        // initialised after it.
        q = sPriority{};
        ruzMutexInit(&q.apiLock);
        ruzMutexInit(&q.queueLock);
        q.api = &q.apiLock;
        q.queue = &q.queueLock;
        // One bit per pool record, a set bit meaning free.
        q.freeMask = ~0ull;
        ZIV_semaphore_init(&q.done);
    }
    for (auto& e : mEvent) ZIV_semaphore_init(&e);
    if (!CTaskPool::instance) return;
    mTask = CTaskPool::instance->SpawnWithOpts(Name(), priority, kTaskStackWords, &TaskEntry, this, kTaskCpu);
    if (!mTask) return;
    // Waits until the task reports that it runs. mLive is set after that, and the public calls
    // test it before touching queues or chip.
    ZIV_semaphore_wait(&mEvent[kStart]);
    mLive = true;
}

CSMBusControllerVorodBridge::~CSMBusControllerVorodBridge() {
    if (!mLive) return;
    // The interrupts go first, so that the chip no longer signals events whose semaphores are torn
    // down below.
    UnregisterInterrupts();
    for (sPriority& q : mPrio) {
        CScopedLock hold(q.queue);
        while (sSMBRequest* r = q.request.Take()) PoolGive(q, r);
    }
    ZIV_semaphore_signal(&mEvent[kTerminate]);
    // After this signal the task touches no member any more; uninitialising the semaphores earlier
    // would pull them from under its wait.
    ZIV_semaphore_wait(&mEvent[kStart]);  // the task's last act
    for (sPriority& q : mPrio) ZIV_semaphore_uninit(&q.done);
    for (auto& e : mEvent) ZIV_semaphore_uninit(&e);
}

void CSMBusControllerVorodBridge::TaskEntry() {
    static_cast<CSMBusControllerVorodBridge*>(CTaskPool::instance->InqTaskArg(nullptr))->Task();
}

void CSMBusControllerVorodBridge::Task() {
    mTaskStarted = true;
    ZIV_semaphore_signal(&mEvent[kStart]);
    // The list ends with a null pointer, which takes the seventh place.
    _ziv_semaphore* list[kEvents] = {&mEvent[kLpDone], &mEvent[kHpDone],    &mEvent[kError], &mEvent[kWarning],
                                     &mEvent[kNack],   &mEvent[kTerminate], nullptr};
    for (;;) {
        _ziv_semaphore* woken = nullptr;
        // A failed wait names no event, so the loop just waits again.
        if (ZIV_semaphore_wait_multiple(&woken, list) != ZIV_ST_OK) continue;
        if (woken == &mEvent[kLpDone]) {
            XenProcess(kLP);
        } else if (woken == &mEvent[kHpDone]) {
            XenProcess(kHP);
        } else if (woken == &mEvent[kError]) {
            CLogger::Log("%s: %s Recieved error IRQ\n", Name(), "SmbTask");
            ErrProcess();
        } else if (woken == &mEvent[kWarning]) {
            WarnProcess();
        } else if (woken == &mEvent[kNack]) {
            NackProcess();
        } else if (woken == &mEvent[kTerminate]) {
            break;
        }
    }
    mTaskStarted = false;
    ZIV_semaphore_signal(&mEvent[kStart]);
}

// ---- chip access

uint32_t CSMBusControllerVorodBridge::SibWrite(uint16_t offset, const uint8_t* data, size_t n) {
    // Each SIB has its own register window: the chip address is the base plus the stride times the
    // SIB number plus the offset. Like the other register accesses, it answers 0 on success.
    return VorodSpmiWrite(mSpmi, static_cast<uint16_t>(kSibBase + kSibStride * mSib + offset), data, n);
}

uint32_t CSMBusControllerVorodBridge::SibRead(uint16_t offset, uint8_t* data, size_t n) {
    return VorodSpmiRead(mSpmi, static_cast<uint16_t>(kSibBase + kSibStride * mSib + offset), data, n);
}

// Polls the busy register up to ten times, 1 ms apart, so a stuck bridge costs about 10 ms. A
// failed read counts as busy, since idle needs both a good read and a zero.
bool CSMBusControllerVorodBridge::IdleWait(const char* who) {
    constexpr uint32_t kTries = 10;
    uint8_t busy = 0xFF;
    for (uint32_t i = 0; i < kTries; ++i) {
        if (SibRead(0x19, &busy, 1) == 0 && busy == 0) return true;
        ZIV_scheduler_pause(1000);
    }
    SMB_ERR("%s: %s bridge busy %#02x after %u try, can't recover\n", Name(), who, unsigned{busy}, kTries);
    return false;
}

void CSMBusControllerVorodBridge::RegisterInterrupts() {
    struct {
        uint8_t irq;
        uint32_t event;
        const char* what;
    } const irqs[] = {{static_cast<uint8_t>(kIrqLp + mSib), kLpDone, "IRQ_LP_CMD"},
                      {static_cast<uint8_t>(kIrqHp + mSib), kHpDone, "IRQ_HP_CMD"},
                      {static_cast<uint8_t>(kIrqErr + mSib), kError, "IRQ_SIB_ERR"},
                      {kIrqNack, kNack, "IRQ_SIB_NACK"}};
    for (const auto& i : irqs)
        if (VorodSpmiIrqRegister(mSpmi, i.irq, SemaHandle(&mEvent[i.event]))) {
            SMB_ERR("%s: %s: Spmi %s register failed\n", Name(), "SetSMBRegisters", i.what);
            // One failure takes all four back, so the controller does not run with half its
            // interrupts.
            UnregisterInterrupts();
            return;
        }
}

void CSMBusControllerVorodBridge::UnregisterInterrupts() {
    VorodSpmiIrqUnregister(mSpmi, kIrqNack, SemaHandle(&mEvent[kNack]));
    VorodSpmiIrqUnregister(mSpmi, static_cast<uint8_t>(kIrqErr + mSib), SemaHandle(&mEvent[kError]));
    VorodSpmiIrqUnregister(mSpmi, static_cast<uint8_t>(kIrqHp + mSib), SemaHandle(&mEvent[kHpDone]));
    VorodSpmiIrqUnregister(mSpmi, static_cast<uint8_t>(kIrqLp + mSib), SemaHandle(&mEvent[kLpDone]));
}

void CSMBusControllerVorodBridge::SetSMBRegisters(uint32_t, bool skipInterrupts) {
    if (!mLive) return;
    // Where both priorities are locked, HP comes first, here as in Reset, Standby and
    // RegisterVBlankMargin. Another order could deadlock two callers against each other.
    CScopedLock hp(mPrio[kHP].api);
    CScopedLock lp(mPrio[kLP].api);
    // The FIFOs are emptied and the id check is turned off before the SIB is enabled at the end,
    // so no left-over command runs and the interrupts are in place when work starts.
    if (SibWrite8(kManual, kFlushAll)) {
        SMB_ERR("%s: %s: SIB fifo flush failed\n", Name(), "SetSMBRegisters");
        return;
    }
    if (SibWrite8(kIdCheck, kIdCheckOff)) {
        SMB_ERR("%s: %s: SIB CMD ID check disable failed\n", Name(), "SetSMBRegisters");
        return;
    }
    if (!skipInterrupts) RegisterInterrupts();
    if (SibWrite(kWatermarks, kWatermarkValues, sizeof kWatermarkValues)) {
        SMB_ERR("%s: %s: FIFO_WATERMARK set failed\n", Name(), "SetSMBRegisters");
        UnregisterInterrupts();
        return;
    }
    if (SibWrite8(kControl, kRunning)) {
        SMB_ERR("%s: %s: SIB enable failed\n", Name(), "SetSMBRegisters");
        UnregisterInterrupts();
    }
}

// ---- pools and queues

CSMBusControllerVorodBridge::sSMBRequest* CSMBusControllerVorodBridge::PoolTake(sPriority& q) {
    // An empty mask has to be caught here, as counting trailing zeros of 0 is undefined.
    if (!q.freeMask) return nullptr;
    // The lowest set bit is the lowest free record: mask 0x8 gives record 3. The record is cleared
    // before use, so no completion pointer of its last user survives.
    const unsigned i = static_cast<unsigned>(__builtin_ctzll(q.freeMask));
    q.freeMask &= ~(1ull << i);
    q.pool[i] = sSMBRequest{};
    return &q.pool[i];
}

void CSMBusControllerVorodBridge::PoolGive(sPriority& q, sSMBRequest* r) {
    // The pointer difference is the record's number in the pool. A pointer from outside the pool
    // is ignored, and giving a record twice just sets the same bit again.
    if (r >= q.pool && r < q.pool + kRequests) q.freeMask |= 1ull << (r - q.pool);
}

size_t CSMBusControllerVorodBridge::PoolFree(uint32_t p) const {
    return p <= kHP ? static_cast<size_t>(__builtin_popcountll(mPrio[p].freeMask)) : 0;
}

// Needs the queue lock held. The completion pointers are attached later, while a batch is sent, so
// the caller learns of a dropped batch from the return value alone.
void CSMBusControllerVorodBridge::DropTrigger(sPriority& q) {
    while (sSMBRequest* r = q.trigger.Take()) PoolGive(q, r);
}

uint32_t CSMBusControllerVorodBridge::RequestSubAddrGet(const sSMBRequest* r) const {
    if (!r) return 0xFFFFFFFFu;
    return r->quick ? r->subValue : SubAddrGet(r->sub, r->subLength);
}

// Queues a request without touching the bus; it waits for a Trigger of its priority. The
// sub-address is copied, but data and buffer are kept as pointers: write data must stay valid
// until the trigger has sent it, a read buffer until the read completes. A quick request carries
// its bytes in 32-bit words, hence its limit of 4 data bytes and its freedom from such lifetimes.
uint32_t CSMBusControllerVorodBridge::EnqueueOps(uint16_t op, uint16_t address, const uint8_t* sub, uint32_t subValue,
                                                 size_t subLength, const uint8_t* data, uint8_t* buffer,
                                                 uint32_t dataValue, size_t length, bool quick, uint32_t p) {
    if (!mLive || subLength > kMaxSubAddress || (quick && length > 4) || (!quick && subLength && !sub) ||
        (!quick && length && !(data || buffer)))
        return 1;
    sPriority& q = mPrio[p];
    CScopedLock api(q.api);
    sSMBRequest* r;
    {
        CScopedLock hold(q.queue);
        if (q.request.count >= kRequests) {
            CLogger::Log("%s: %s %s SW queue full, flush to recover %zu\n", Name(), "EnqueueOps", prioName(p),
                         size_t{kRequests});
            // QueueFlush takes both locks again while this thread holds them, so they must remain
            // recursive. It returns the sent records to the pool, which lets PoolTake below find
            // one.
            QueueFlush(p);
        }
        r = PoolTake(q);
    }
    // Every record waits in the trigger queue: a 65th enqueue has none.
    if (!r) {
        SMB_ERR("%s: %s %s no request left, trigger first\n", Name(), "EnqueueOps", prioName(p));
        return 1;
    }
    r->enqueueTime = now();
    r->op = op;
    r->address = address;
    r->sub = nullptr;
    if (!quick && subLength) {
        memcpy(r->subCopy, sub, subLength);
        r->sub = r->subCopy;
    }
    r->subValue = quick ? subValue : 0;
    r->subLength = subLength;
    r->data = data;
    r->buffer = buffer;
    r->dataValue = dataValue;
    r->length = length;
    r->quick = quick ? 1 : 0;
    r->priority = p;
    // The ring has as many slots as the pool has records, and a record sits in one ring at a time,
    // so this cannot find the ring full.
    q.trigger.Put(r);
    return 0;
}

uint32_t CSMBusControllerVorodBridge::EnqueueWrite(uint16_t address, const uint8_t* sub, size_t subLength,
                                                   const uint8_t* data, size_t length, uint32_t priority) {
    // In op, bit 0 marks a read and bit 1 a write; the sending code and the size calculation test
    // these bits.
    return EnqueueOps(2, address, sub, 0, subLength, data, nullptr, 0, length, false, PriorityOf(priority));
}

uint32_t CSMBusControllerVorodBridge::EnqueueQuickWrite(uint16_t address, uint32_t sub, size_t subLength, uint32_t data,
                                                        size_t length, uint32_t priority) {
    return EnqueueOps(2, address, nullptr, sub, subLength, nullptr, nullptr, data, length, true, PriorityOf(priority));
}

// ---- trigger

uint32_t CSMBusControllerVorodBridge::Trigger(bool check, eDeviceI2CUpdateType type, volatile unsigned long* done,
                                              uint32_t* status, uint32_t priority) {
    // A priority above HP stands for both queues. HP is sent first, and LP is still tried when HP
    // fails.
    if (priority <= kHP) return TriggerInternal(check, type, done, status, priority);
    const uint32_t hp = TriggerInternal(check, type, done, status, kHP);
    const uint32_t lp = TriggerInternal(check, type, done, status, kLP);
    return hp || lp ? 1 : 0;
}

uint32_t CSMBusControllerVorodBridge::TriggerInternal(bool check, eDeviceI2CUpdateType type,
                                                      volatile unsigned long* done, uint32_t* status, uint32_t p) {
    if (p > kHP) {
        SMB_ERR("%s: %s: Unsupport priority level 0X%X\n", Name(), "TriggerInternal", p);
        return 1;
    }
    if (!mLive) return 1;
    sPriority& q = mPrio[p];
    CScopedLock api(q.api);
    CScopedLock hold(q.queue);
    // An empty queue is a success that sends nothing, so done is not signalled and must not be
    // waited for.
    if (!q.trigger.count) return 0;
    uint32_t batch = 0;
    for (size_t i = 0; i < q.trigger.count; ++i) {
        sSMBRequest* r = q.trigger.At(i);
        // The bytes the command takes in the FIFO, as the Send functions build them. A write has 3
        // header bytes, so 2 bytes of sub-address and 4 of data need 9. A read after a sub-address
        // needs a write header and a read header, 6 in all, plus the sub-address; a plain read
        // needs 3.
        const size_t size = r->op & 2 ? r->subLength + r->length + 3 : r->subLength ? r->subLength + 6 : 3;
        // The record keeps its size in one byte, so the value is capped at 255; the batch sum uses
        // the full size.
        r->fifoSize = static_cast<uint8_t>(size > 0xFF ? 0xFF : size);
        batch += static_cast<uint32_t>(size);
    }
    const uint32_t capacity = kFifoCapacity[p];
    uint32_t result = 0;
    // More than the whole FIFO can hold would not fit however long one waited, so it is refused at
    // once.
    if (batch > capacity) {
        result = 1;
    } else if (batch + q.inFlight >= capacity) {
        result = 3;
        for (uint32_t pause = 1; pause <= 5; ++pause) {
            // The queue lock is released for the pause so that XenProcess can retire commands
            // meanwhile. The api lock stays held, which keeps new requests out of the batch
            // already measured.
            ruzMutexGive(q.queue);
            ZIV_scheduler_pause(1000);
            ruzMutexGet(q.queue);
            if (pause == 5) break;
            if (batch + CmdFifoOccupancyGet(p) < capacity) {
                result = 0;
                break;
            }
        }
    }
    if (result) {
        const sSMBRequest* last = q.trigger.At(q.trigger.count - 1);
        CLogger::Log("%s: %s FIFO full fail need %u, last req %s (%#02x, %#04x)\n", Name(), "TriggerInternal", batch,
                     opName(last->op), unsigned{last->address}, RequestSubAddrGet(last));
        DropTrigger(q);
        return result;
    }
    if (check && mVBlank) {
        // Time on the bus in microseconds, at 8 bits a byte, plus half as much again: 100 bytes at
        // 400 kHz give 2000 and then 3000. The product is formed in 64 bits because it passes 32
        // bits from 537 bytes on.
        uint32_t need = static_cast<uint32_t>(uint64_t{batch} * 8000000u / (mBusHz ? mBusHz : 1));
        need += need / 2;
        const uint32_t limit = mVBlank(mVBlankUser, type);
        if (need > limit) {
            CLogger::Log("%s: (Trigger) Not enough time:\n", Name());
            CLogger::Log("\t\t timeLimit %u < txTimeUs %u\n", limit, need);
            DropTrigger(q);
            return 4;
        }
    }
    const int every = p == kLP ? 3 : 5;
    while (sSMBRequest* r = q.trigger.Take()) {
        // The ring is empty after the last Take, so the completion pointers go to the last request
        // alone and the caller is told once for the batch.
        if (!q.trigger.count) {
            r->done = done;
            r->status = status;
        }
        r->id = static_cast<uint8_t>(q.lastId + 1);
        const int distance = static_cast<int>(r->id) - static_cast<int>(q.lastRetired);
        // Besides the last request of a waiting caller, every third LP or fifth HP command asks
        // for an interrupt, so that records without a waiter are retired too. With id 10 retired
        // last, LP ids 13, 16 and 19 ask.
        r->interrupt = r->done || distance % every == 0 ? 1 : 0;
        q.request.Put(r);
        // Has to be set before the send, because LpCmdFifoReady takes lastId minus 1 as the
        // command before this one.
        q.lastId = r->id;
        q.status = 0;
        uint32_t st;
        if (r->op & 1) {
            st = SendReadOps(*r);
        } else if (r->op & 2) {
            st = SendWriteOps(*r);
        } else {
            SMB_ERR("%s: %s Invalid OP flag %i\n", Name(), "TriggerInternal", static_cast<int>(r->op));
            st = 1;
        }
        if (st) {
            SMB_ERR("%s: %s: Send%sOps error %x\n", Name(), "TriggerInternal", opName(r->op), st);
            result = st;
            // The failed record stays in the request ring and keeps its id, so the order of ids
            // holds. Its pointers are cleared, so the caller hears of the failure through the
            // result and not through done. The rest of the batch is still sent.
            r->done = nullptr;
            r->status = nullptr;
        }
        q.inFlight = static_cast<uint16_t>(q.inFlight + r->fifoSize);
    }
    return result;
}

// ---- sending

size_t CSMBusControllerVorodBridge::CommandBytes(const sSMBRequest& r, uint8_t* out, size_t room) const {
    // Lays out the sub-address and, for a write, the data, stopping when the room is used up.
    // Quick values go out highest byte first: sub-address 0x1234 of length 2 becomes 0x12, 0x34.
    // The caller reads from the returned count how much data is still to be sent.
    size_t n = 0;
    for (size_t i = 0; i < r.subLength && n < room; ++i)
        out[n++] = r.quick ? static_cast<uint8_t>(r.subValue >> (8 * (r.subLength - 1 - i))) : r.sub[i];
    if (r.op & 2)
        for (size_t i = 0; i < r.length && n < room; ++i)
            out[n++] = r.quick ? static_cast<uint8_t>(r.dataValue >> (8 * (r.length - 1 - i))) : r.data[i];
    return n;
}

uint32_t CSMBusControllerVorodBridge::CmdFifoFill(const uint8_t* bytes, size_t length, uint32_t p, bool checkReady) {
    if (length > kFifoWrite[p])
        SMB_ERR("%s: %s Size %zu B greater than %s max %u B\n", Name(), "CmdFifoFill", length, prioName(p),
                kFifoWrite[p]);
    // Checked for LP commands at their first piece. Result 4 means nothing was written, which
    // callers report as a dropped command, apart from a failed transfer.
    if (p == kLP && checkReady && !LpCmdFifoReady()) {
        SMB_ERR("%s: %s last LP CMD dropped! Increae retries?\n", Name(), "CmdFifoFill");
        return 4;
    }
    // Adding the priority picks the LP or the HP port. The address goes out high byte first.
    const uint16_t port = static_cast<uint16_t>(kSibBase + kSibStride * mSib + kCmdFifo + p);
    const uint8_t addr[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
    const uint32_t st = mSpmi ? mSpmi->WriteInternal(0, nullptr, 0, kVorodSlave, addr, 2, bytes, length, false) : 1;
    if (st) SMB_ERR("%s: %s SPMI wr %zu B fail\n", Name(), "CmdFifoFill", length);
    return st;
}

uint32_t CSMBusControllerVorodBridge::SendWriteOps(sSMBRequest& r) {
    // A quick write's bytes live only in its words (up to four of sub-address
    // and four of data), so all of them go from the scratch; a buffered
    // write sends its first five from it.
    constexpr size_t kHeader = 3, kBuffered = 5;
    uint8_t scratch[kHeader + sizeof(uint32_t) * 2];
    // The id sits in the high four bits, bit 0 asks for the completion interrupt and bit 1 is set
    // in each command: id 5 with an interrupt gives 0x53.
    const uint8_t header = static_cast<uint8_t>((r.id & mIdMask) << 4 | r.interrupt | 0x02);
    const size_t total = r.subLength + r.length;
    scratch[0] = header;
    scratch[1] = static_cast<uint8_t>(total);
    // The bus address takes the upper seven bits and the low bit stays 0 for a write, so 0x36
    // becomes 0x6C.
    scratch[2] = static_cast<uint8_t>(r.address << 1);
    if (total > 64)
        CLogger::Log("%s: W Exceed 64 B! SIB hdr %#02x len %zu addr %#02x (%#02x)\n", Name(), header, total,
                     unsigned{scratch[2]}, RequestSubAddrGet(&r));
    if (mDbgLevel > kDbgLevelTransfers && !r.quick) DBG_LOG_S_WRI(r.sub, r.subLength, r.data, r.length, r.address);
    // The header and as much as fits go from the scratch; the rest of the
    // data straight from the caller's buffer.
    size_t first = kHeader + CommandBytes(r, scratch + kHeader, r.quick ? sizeof scratch - kHeader : kBuffered);
    uint32_t st = CmdFifoFill(scratch, first, kLP == r.priority ? kLP : kHP, true);
    if (st == 4) {
        CLogger::Log("%s: %s Dropping WRITE to (%#02x) Reg: %#04x\n", Name(), "SendWriteOps", unsigned{r.address},
                     RequestSubAddrGet(&r));
        return 4;
    }
    if (st) {
        SMB_ERR("%s: %s fail to write %zu B header to cmd FIFO\n", Name(), "SendWriteOps", first);
        return st;
    }
    // Data bytes that already went out with the header. With 2 bytes of sub-address and 10 of
    // data, the scratch takes 5 of them, first is 8 and sent is 3, so 7 bytes follow from data +
    // 3.
    const size_t sent = first - kHeader - r.subLength;
    if (!r.quick && r.length > sent) {
        // The header has announced the full length, so the rest must follow at once. No readiness
        // check is made here, because a drop now would leave half a command in the FIFO.
        st = CmdFifoFill(r.data + sent, r.length - sent, r.priority, false);
        if (st) SMB_ERR("%s: %s fail to write %zu B data to cmd FIFO\n", Name(), "SendWriteOps", r.length - sent);
    }
    return st;
}

uint32_t CSMBusControllerVorodBridge::SendReadOps(sSMBRequest& r) {
    uint8_t c[3 + kMaxSubAddress + 3];
    const uint8_t id = static_cast<uint8_t>((r.id & mIdMask) << 4), addr = static_cast<uint8_t>(r.address << 1);
    size_t n = 0;
    // The sub-address goes out as a write of its own, followed by the read under the same id. The
    // interrupt bit is set in the second header alone, so completion means the data has arrived.
    // Id 1 reading 2 bytes from address 0x36, sub-address 0x10, without an interrupt gives 16 01
    // 6C 10 16 02 6D in hex.
    if (r.subLength) {
        c[n++] = id | 0x06;
        c[n++] = static_cast<uint8_t>(r.subLength);
        c[n++] = addr;
        n += CommandBytes(r, c + n, r.subLength);
        c[n++] = static_cast<uint8_t>(id | r.interrupt | 0x06);
    } else {
        c[n++] = static_cast<uint8_t>(id | r.interrupt | 0x02);
    }
    c[n++] = static_cast<uint8_t>(r.length);
    // The same address byte as for a write, with the low bit set to ask for a read.
    c[n++] = addr | 1;
    if (r.length > 64)
        CLogger::Log("%s: R Exceed 64 B! SIB hdr %#02x len %zu addr %#02x (%#02x)\n", Name(), unsigned{c[0]}, r.length,
                     unsigned{addr | 1u}, RequestSubAddrGet(&r));
    const uint32_t st = CmdFifoFill(c, n, r.priority, true);
    if (st == 4) {
        CLogger::Log("%s: %s Dropping READ from (%#02x) Reg: %#04x\n", Name(), "SendReadOps", unsigned{r.address},
                     RequestSubAddrGet(&r));
        return 4;
    }
    if (st) SMB_ERR("%s: %s fail to write %zu B header to cmd FIFO\n", Name(), "SendReadOps", n);
    return st;
}

bool CSMBusControllerVorodBridge::LpCmdFifoReady() {
    CScopedLock api(mPrio[kLP].api);
    uint8_t info = 0;
    if (SibRead(kLastCommand, &info, 1)) {
        SMB_ERR("%s: %s LAST_COMMAND_INFO read failed\n", Name(), "LpCmdFifoReady");
        return false;
    }
    // The commands sent after the last one executed (through b, the one
    // before this) must leave the new id clear of every id still in the
    // FIFO; only a chip that far behind is waited for. (Waiting whenever
    // the chip is one or two commands behind dropped every batch's later
    // commands on a slow bus.)
    // A chip that far behind is given the time its FIFO takes to run
    // (commands queued back to back on a slow bus are that far behind while
    // it works): a read at once and then one every poll, until it catches
    // up, goes idle or the time is out. (Ten reads at once dropped the
    // later writes of a long register list on a 400 kHz bus.)
    const uint32_t modulo = uint32_t{mIdMask} + 1;
    const uint8_t b = static_cast<uint8_t>((mPrio[kLP].lastId - 1) & mIdMask);
    uint8_t c = info & mIdMask;
    for (uint32_t waited = 0;; waited += kReadyPollUs) {
        // Distance on the ring of ids: with 16 ids, b = 2 and c = 14 the chip is 4 behind. Up to
        // 12 behind passes; from 13 on the new id could meet one still in the FIFO.
        const uint32_t behind = (b + modulo - c) % modulo;
        if (behind + 3 < modulo) return true;
        uint8_t busy = 1;
        // An idle chip with an empty FIFO has nothing left to run, so its last id will not advance
        // and waiting for it would end in a timeout.
        if (SibRead(0x19, &busy, 1) == 0 && busy == 0 && CmdFifoOccupancyGet(kLP) == 0) return true;
        if (waited >= kReadyWaitUs) break;
        ZIV_scheduler_pause(kReadyPollUs);
        // When the read fails the old id is kept and the next poll tries again.
        if (SibRead(kLastCommand, &info, 1) == 0) c = info & mIdMask;
    }
    SMB_ERR("%s: %s timeout ID FIFO top %u, bottom %u\n", Name(), "LpCmdFifoReady", unsigned((c + 1) & mIdMask),
            unsigned{b});
    return false;
}

uint8_t CSMBusControllerVorodBridge::CmdFifoOccupancyGet(uint32_t p) {
    uint8_t v = 0;
    // A failed HP read reports 0, an empty FIFO. For LP a failed read or 0xC0 is read a second
    // time, and a second failure reports 0xC0, so LP errs towards occupied.
    if (p == kHP) return SibRead(kOccupancy + 1, &v, 1) ? 0 : v;
    if (SibRead(kOccupancy, &v, 1) == 0 && v != 0xC0) return v;
    return SibRead(kOccupancy, &v, 1) ? 0xC0 : v;
}

// ---- completion

void CSMBusControllerVorodBridge::XenProcess(uint32_t p) {
    // Retires records from the oldest on until the chip's last reported id is reached, so one
    // interrupt can settle several commands. Runs on the controller's task.
    uint8_t last = 0;
    if (SibRead(static_cast<uint16_t>(kLastInt + p), &last, 1)) {
        SMB_ERR("%s: %s %s LAST_INT_CMD_ID read failed\n", Name(), "XenProcess", prioName(p));
        return;
    }
    sPriority& q = mPrio[p];
    CScopedLock hold(q.queue);
    const size_t full = mIdMask == 15 ? 16 : kRequests;
    // Ids are compared in the chip's few bits: with mask 15, lastRetired 14 and last 1, ids 15, 16
    // and 17 are retired. Equal ids would normally mean nothing is new, but when a full round of
    // ids is outstanding they mean that all are done; the count test starts the loop in that case,
    // and the differing ids carry it round.
    while (((q.lastRetired ^ last) & mIdMask) || q.request.count == full) {
        sSMBRequest* r = q.request.Take();
        // After a flush the ring can be empty while the chip still reports an old id.
        if (!r) break;
        q.lastRetired = static_cast<uint8_t>(q.lastRetired + 1);
        if (r->id != q.lastRetired)
            CLogger::Log("%s: %s %s CMD ID mismatch! ID req %u cnt %u\n", Name(), "XenProcess", prioName(p),
                         unsigned{r->id}, unsigned{q.lastRetired});
        if (r->done || r->status) OneReqProcess(*r, p);
        // Held at 0, since a wrap of the unsigned count would make TriggerInternal see a full
        // FIFO.
        q.inFlight = static_cast<uint16_t>(q.inFlight > r->fifoSize ? q.inFlight - r->fifoSize : 0);
        PoolGive(q, r);
    }
}

void CSMBusControllerVorodBridge::OneReqProcess(sSMBRequest& r, uint32_t p) {
    if ((r.op & 1) && r.buffer) {
        if (r.length > kMaxRead)
            SMB_ERR("%s: %s %s Size %zu B greater than max %u B\n", Name(), "ReadFifoDrain", prioName(p), r.length,
                    kMaxRead);
        const uint16_t port = static_cast<uint16_t>(kSibBase + kSibStride * mSib + kReadFifo + p);
        const uint8_t addr[2] = {static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
        // The data is fetched before done is signalled, so a woken reader finds its buffer filled.
        if (mSpmi->ReadInternal(1, mSpmi->OwnSemaphore(), 10, kVorodSlave, addr, 2, r.buffer, r.length, false))
            SMB_ERR("%s: %s SPMI rd %zu B fail\n", Name(), "ReadFifoDrain", r.length);
    }
    mPrio[p].status = 1;
    // Status comes before the semaphore, for the waiter may read it as soon as it wakes.
    if (r.status) *r.status = 1;
    if (r.done) ruzPooledSemaphoreSignal(r.done);
}

// ---- NACKs, errors, warnings

void CSMBusControllerVorodBridge::ErrNackSignal(uint8_t id, uint32_t p) {
    // Looks for the oldest sent request whose id matches in the chip's bits and reports status 2
    // to its caller. A request without a semaphore has nobody to wake, so it is logged instead.
    sPriority& q = mPrio[p];
    CScopedLock hold(q.queue);
    for (size_t i = 0; i < q.request.count; ++i) {
        sSMBRequest* r = q.request.At(i);
        if (((r->id ^ id) & mIdMask) != 0) continue;
        q.status = 2;
        if (r->status) *r->status = 2;
        if (r->done) ruzPooledSemaphoreSignal(r->done);
        else
            CLogger::Log("%s: %s Async transaction ID %u failed ((%#02x) @ %#04x)!\n", Name(), "ErrNackSignal",
                         unsigned{id}, unsigned{r->address}, RequestSubAddrGet(r));
        // The record stays in the ring for XenProcess to retire in its turn. Without its pointers
        // it cannot be signalled again there, nor its status be overwritten with success.
        r->done = nullptr;
        r->status = nullptr;
        return;
    }
    CLogger::Log("%s: %s no matching nack CMD_ID (%u), possible flush?\n", Name(), "ErrNackSignal", unsigned{id});
}

uint32_t CSMBusControllerVorodBridge::NackProcess() {
    uint8_t event = 0, info0 = 0, info1 = 0;
    if (VorodSpmiRead(mSpmi, kEvent, &event, 1)) {
        SMB_ERR("%s: %s EVENT read failed\n", Name(), "NackProcess");
        return 1;
    }
    // The NACK line is shared, so each SIB's controller can be woken for it; the event bit tells
    // whose it is.
    if (!(event & (1u << mSib))) return 1;  // another SIB's
    uint32_t result = 0;
    if (SibRead(0x15, &info0, 1)) SMB_ERR("%s: NACK_INFO0 read failed\n", Name());
    if (!(info0 & 0x80)) {
        SMB_ERR("%s: %s EVENT %#02x, INFO %#02x, Invalid NACK!\n", Name(), "NackProcess", unsigned{event},
                unsigned{info0});
        result = 1;
    } else {
        mErrors = mErrors + 1;
        if (SibRead(0x16, &info1, 1)) SMB_ERR("%s: NACK_INFO1 read failed\n", Name());
        // Bit 7 of the second info byte gives the priority and its low bits the id of the refused
        // command.
        const uint32_t p = info1 & 0x80 ? kHP : kLP;
        if (!IdleWait("NackProcess")) return 0;
        // Once the bridge is idle the refused command is skipped in its own FIFO; the other
        // priority's FIFO is not touched.
        if (SibWrite8(kManual, kSkip[p]))
            SMB_ERR("%s: %s FIFO ctrl skip cmd failed, %#02x\n", Name(), "NackProcess", unsigned{kSkip[p]});
        ErrNackSignal(static_cast<uint8_t>(info1 & mIdMask), p);
    }
    // Writes this SIB's bit alone, so the events of the other SIBs remain for their controllers.
    const uint8_t clear = static_cast<uint8_t>(1u << mSib);
    if (VorodSpmiWrite(mSpmi, kEvent, &clear, 1))
        SMB_ERR("%s: %s SIB_%u EVENT clear failed\n", Name(), "NackProcess", unsigned{mSib});
    return result;
}

void CSMBusControllerVorodBridge::ErrProcess() {
    mErrors = mErrors + 1;
    uint8_t e0 = 0, e1 = 0, last = 0;
    // The outcome of each read is kept, so a register that could not be read is neither
    // interpreted nor cleared.
    const bool got0 = SibRead(0x1F, &e0, 1) == 0, got1 = SibRead(0x20, &e1, 1) == 0;
    if (!got0) SMB_ERR("%s: %s SIB_EVENT_ERROR_0 read failed\n", Name(), "ErrProcess");
    if (!got1) SMB_ERR("%s: %s SIB_EVENT_ERROR_1 read failed\n", Name(), "ErrProcess");
    if (SibRead(kLastCommand, &last, 1) == 0)
        CLogger::Log("%s: %s LAST_COMMAND_INFO ID %u PRIO %s\n", Name(), "ErrProcess", unsigned(last & mIdMask),
                     last & 0x80 ? "HP" : "LP");
    else SMB_ERR("%s: %s LAST_COMMAND_INFO read failed\n", Name(), "ErrProcess");
    if (got0 && e0) {
        if (SibWrite8(0x1F, 0x7F)) SMB_ERR("%s: %s SIB_EVENT_ERROR_0 clear failed\n", Name(), "ErrProcess");
        CLogger::Log("%s: %s Got an ERROR_0 event %#02x\n", Name(), "ErrProcess", unsigned{e0});
    }
    if (!got1 || !e1) return;
    uint8_t occ[2] = {};
    // Bits 0 and 1 report the LP and HP command FIFOs, bits 2 and 3 the read FIFOs. The FIFOs are
    // repaired while the bridge is idle.
    if ((e1 & 0x0F) && IdleWait("ErrProcess")) {
        // A command FIFO with bytes left is flushed, an empty one skips.
        constexpr uint8_t kFlushOrSkip[2][2] = {{0x1D, 0x15}, {0x4D, 0x45}};
        for (uint32_t p = kLP; p <= kHP; ++p) {
            if (!(e1 & (1u << p))) continue;
            occ[p] = CmdFifoOccupancyGet(p);
            // The row is the priority, and the column is 1 when bytes are left in that FIFO.
            const uint8_t v = kFlushOrSkip[p][occ[p] ? 1 : 0];
            if (SibWrite8(kManual, v)) {
                SMB_ERR("%s: %s Cmd FIFO ctrl skip cmd failed, %#02x\n", Name(), "ErrProcess", unsigned{v});
                return;
            }
        }
        if (e1 & 0x0C) {
            // Bits 2 and 3 are combined into one write: bit 2 alone gives 0x2D, bit 3 alone 0x8D,
            // both together 0xAD.
            const uint8_t v = static_cast<uint8_t>((e1 & 4 ? 0x2D : 0x0D) + (e1 & 8 ? 0x80 : 0));
            if (SibWrite8(kManual, v)) {
                SMB_ERR("%s: %s Read FIFO ctrl flush cmd failed, %#02x\n", Name(), "ErrProcess", unsigned{v});
                return;
            }
        }
    }
    // Comes after the repair; a repair write that fails returns before this.
    if (SibWrite8(0x20, 0x3F)) SMB_ERR("%s: %s SIB_EVENT_ERROR_1 clear failed\n", Name(), "ErrProcess");
    CLogger::Log("%s: %s Got an ERROR_1 event %#02x, occ LP %u HP %u\n", Name(), "ErrProcess", unsigned{e1},
                 unsigned{occ[0]}, unsigned{occ[1]});
}

void CSMBusControllerVorodBridge::WarnProcess() {
    uint8_t occ[3] = {}, warn[4] = {};
    // The block read covers HP write, LP read and HP read. The LP write count comes from
    // CmdFifoOccupancyGet, with its second try.
    if (SibRead(0x12, occ, 3) == 0)
        CLogger::Log("%s: %s Occupancy: LPW %u HPW %u LPR %u HPR %u\n", Name(), "WarnProcess",
                     unsigned{CmdFifoOccupancyGet(kLP)}, unsigned{occ[0]}, unsigned{occ[1]}, unsigned{occ[2]});
    else SMB_ERR("%s: %s SIB_OCCUPANCY read failed\n", Name(), "WarnProcess");
    if (SibRead(0x21, warn, 4)) {
        SMB_ERR("%s: %s SIB_EVENT_OFLOW_WARN read failed\n", Name(), "WarnProcess");
        return;
    }
    const char* const names[4] = {"HPW", "LPW", "HPR", "LPR"};
    for (unsigned i = 0; i < 4; ++i)
        if (warn[i]) {
            CLogger::Log("%s: %s %s overflow warning, watermark reached!\n", Name(), "WarnProcess", names[i]);
            // After the loop all four bytes are 0, and they are written back together to clear the
            // warnings.
            warn[i] = 0;
        }
    if (SibWrite(0x21, warn, 4)) SMB_ERR("%s: %s SIB_EVENT_OFLOW_WARN write failed\n", Name(), "WarnProcess");
}

// ---- flush

uint32_t CSMBusControllerVorodBridge::QueueFlush(uint32_t p) {
    // Empties one priority's request ring and then its command FIFO in the chip. Requests still
    // waiting in the trigger ring stay queued.
    sPriority& q = mPrio[p];
    CScopedLock api(q.api);
    {
        CScopedLock hold(q.queue);
        // Numbering starts over, so the next command sent gets id 1, and the byte count restarts
        // because its records are given back below.
        q.lastId = 0;
        q.lastRetired = 0;
        q.inFlight = 0;
        while (sSMBRequest* r = q.request.Take()) {
            CLogger::Log("%s: %s %s %s ID %2u (%#02x, %#04x, %2zu B) %s\n", Name(), "QueueFlush", opName(r->op),
                         prioName(p), unsigned(r->id & mIdMask), unsigned{r->address}, RequestSubAddrGet(r), r->length,
                         r->interrupt ? "SYNC" : "ASYNC");
            PoolGive(q, r);
        }
    }
    // The SIB is paused so that it starts no further command while its FIFO is cleared. The
    // clearing write is made when the pause succeeded and the bridge went idle.
    if (SibWrite8(kControl, kPaused)) {
        SMB_ERR("%s: %s: SIB pause failed\n", Name(), "QueueFlush");
    } else if (IdleWait("QueueFlush") && SibWrite8(kManual, kSkip[p])) {
        SMB_ERR("%s: MAN_FIFO_CTRL write failed\n", Name());
    }
    // Runs whatever happened above, as a SIB left paused would execute nothing more. The result is
    // that of this write alone.
    const uint32_t st = SibWrite8(kControl, kRunning);
    if (st) SMB_ERR("%s: %s: SIB unpause failed\n", Name(), "QueueFlush");
    return st;
}

uint32_t CSMBusControllerVorodBridge::Reset() {
    if (!mLive) return 0;
    // Both api locks are held over the two flushes, so no caller can enqueue or trigger between
    // them.
    CScopedLock hp(mPrio[kHP].api);
    CScopedLock lp(mPrio[kLP].api);
    QueueFlush(kLP);
    QueueFlush(kHP);
    mStandbyState = eStandbyReset;
    for (sPriority& q : mPrio) {
        CScopedLock hold(q.queue);
        q.lastId = q.lastRetired = 0;
        q.inFlight = 0;
    }
    return 0;
}

uint32_t CSMBusControllerVorodBridge::Standby(bool enter) {
    CScopedLock hp(mPrio[kHP].api);
    CScopedLock lp(mPrio[kLP].api);
    // Records the state alone; nothing is written to the chip. The locks let a running enqueue or
    // trigger finish first.
    mStandbyState = enter ? eStandbyOn : eStandbyActive;
    return 0;
}

void CSMBusControllerVorodBridge::RegisterVBlankMargin(SMBVBlankMarginCallback callback, void* user) {
    CScopedLock hp(mPrio[kHP].api);
    CScopedLock lp(mPrio[kLP].api);
    // Callback and user pointer change under both locks, so a trigger cannot pair the new callback
    // with the old pointer. A null callback turns the blanking check off.
    mVBlank = callback;
    mVBlankUser = user;
}
