/*
 * Receives jobs as buffers that describe operations, actions and images, runs the actions on the
 * engine and passes the job's buffers on downstream. BufferProcessor copies the descriptor, has
 * checkJob verify the whole job, updates the kept operations, and then calls runActions and
 * forward. Operations live on between jobs in global and local slots, each with its own piece of
 * one PIO allocation. The two banks each have a semaphore, a channel manager and a read-back
 * context, and the interrupt handlers signal the semaphore that runActions waits on. Since the
 * later steps rely on what checkJob established, it has to come before them.
 */
#include "camera/hardware/engine/vision_agent.h"

#include <string.h>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/logical_dma.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

namespace {
constexpr uint32_t kPoolTag = 0x474C4750;  // "GLGP"
constexpr unsigned long kStackWords = 16384;
constexpr uint32_t kListBuffers = 3, kBuffersPerMessage = 5;

using camera_bytes::get16;
using camera_bytes::get32;
}  // namespace

// Takes a signal and a semaphore for each bank and hands both semaphores to the task as extras.
// The task is spawned only if both exist; mSpawned records whether it took them over, which the
// destructor needs to know.
CIspEngineAgentVisionRidez::CIspEngineAgentVisionRidez(const char* name, CObject* parent, int priority, unsigned long,
                                                       unsigned long channels)
    : CMultiFilter(name, parent, priority, channels, 1, 1, channels, 1, 1, 1) {
    DbgLevelSet(50);
    for (uint32_t b = 0; b < 2; ++b) {
        mSignals[b] = CSignalPool::instance && CSignalPool::instance->Acquire();
        mDone[b] = ruzPooledSemaphoreTake();
    }
    volatile unsigned long* extra[2] = {mDone[0], mDone[1]};
    mSpawned = mDone[0] && mDone[1] && Spawn(kStackWords, 2, extra, true) == 0;
    mBuilt = true;
}

CIspEngineAgentVisionRidez::~CIspEngineAgentVisionRidez() {
    if (!mBuilt) return;
    // The task is stopped first because it uses everything released below. The operations go
    // before the pool, since their PIO memory lies in it, and the client goes last because the
    // managers and interrupts are returned through it.
    Stop();
    for (uint32_t i = 0; i < kSlots; ++i) {
        delete mGlobal[i];
        delete mLocal[i];
        mGlobal[i] = mLocal[i] = nullptr;
    }
    if (mPioPool && CSharedMemory::instance) CSharedMemory::instance->Free(mPioPool);
    mPioPool = nullptr;
    if (mClient) {
        if (mRequestIndex != CIspEngineClientRidez::kInvalid) mClient->ReturnReqIndex(mRequestIndex);
        for (uint32_t i = 0; i < 3; ++i) {
            if (mManagers[i]) mManagers[i]->ReleaseAll();
            if (mManagerIndex[i] != CIspEngineClientRidez::kInvalid) mClient->ReturnLogicalDMAManager(mManagerIndex[i]);
        }
        mClient->InterruptUnregister(mKeys[0]);
        mClient->Mask(eAispIntFrontEndSourceDone);
        mClient->InterruptUnregister(mKeys[1]);
        mClient->Mask(eAispIntBackEndSourceDone);
        delete mClient;
        mClient = nullptr;
    }
    // The task's exit gives its extra semaphores and their signals back.
    if (mSpawned) return;
    for (uint32_t b = 0; b < 2; ++b) {
        if (mSignals[b] && CSignalPool::instance) CSignalPool::instance->Return();
        ruzPooledSemaphoreGive(mDone[b]);
    }
}

void CIspEngineAgentVisionRidez::SetDualBank(bool on) {
    mDualBank = on;
    CLogger::Print("GPVis: dual bank %s\n", on ? "On" : "Off");
}

// The cookie is the semaphore of the bank the action was started on. This handler answers to
// status bits 20 to 22, the back-end handler below to bit 4, and both signal that same semaphore.
int CIspEngineAgentVisionRidez::ISRVisProcDoneFe(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & (7u << 20)) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}

int CIspEngineAgentVisionRidez::ISRVisProcDoneBe(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & (1u << 4)) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}

// Clears the caller's pointer as well, so a second call on it does nothing.
void CIspEngineAgentVisionRidez::release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

// Opens a list: a 32-bit count followed by that many 32-bit offsets. The count is compared with
// (size - 4) / 4 because multiplying an arbitrary count by 4 could wrap; a 64-byte block allows at
// most 15 entries. An empty list is valid.
bool CIspEngineAgentVisionRidez::listOf(CBuffer* b, sList& l) {
    l = {};
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < 4) return false;
    l.bytes = static_cast<const uint8_t*>(b->BlockAddress(0));
    l.size = b->BlockSize(0);
    l.count = get32(l.bytes);
    // The offsets themselves must lie in the list.
    return l.count <= (l.size - 4) / 4;
}

// Finds item i and makes sure its first bytes lie within the list. Subtracting instead of adding
// keeps a large offset from wrapping: in a list of 4096 bytes, offset 4000 leaves 96, so an item
// of 128 is refused. On failure the output pointer is left as it was.
bool CIspEngineAgentVisionRidez::itemAt(const sList& l, uint32_t i, uint32_t bytes, const uint8_t*& at) {
    if (i >= l.count) return false;
    const uint32_t offset = get32(l.bytes + 4 + 4 * i);
    if (offset > l.size || bytes > l.size - offset) return false;
    at = l.bytes + offset;
    return true;
}

// Goes through the whole job before any operation is touched, so a refused job leaves the slots as
// they were. runActions indexes slots and skips the result of itemAt on the strength of these
// checks.
bool CIspEngineAgentVisionRidez::checkJob(const sJob& job, const sList& ops, const sList& actions) const {
    auto refuse = [&](const char* why, uint32_t a, uint32_t b) {
        CLogger::Print("GPVis: job refused: %s (%u, %u)\n", why, a, b);
        return false;
    };
    if (job.count > kMaxBuffers) return refuse("buffers", job.count, kMaxBuffers);
    for (uint32_t i = 0; i < ops.count; ++i) {
        const uint8_t* e = nullptr;
        if (!itemAt(ops, i, kEntryBytes, e)) return refuse("operation outside its list", i, ops.size);
        const uint32_t slot = get32(e), kind = get32(e + 4);
        // kNoSlot marks an entry that can be reached only as a local operation. Entries of other
        // kinds pass here and are ignored later.
        if (kind == kKindKey && slot != kNoSlot && slot >= kSlots) return refuse("global slot", i, slot);
    }
    for (uint32_t k = 0; k < actions.count; ++k) {
        const uint8_t* a = nullptr;
        if (!itemAt(actions, k, kActionDescAt, a)) return refuse("action outside its list", k, actions.size);
        const uint32_t ref = get32(a + kActionRefAt), n = get32(a + kActionCountAt);
        // Bounding n first keeps the size computed from it small enough not to overflow.
        if (n > kMaxDescriptors) return refuse("descriptors", k, n);
        const uint32_t offset = get32(actions.bytes + 4 + 4 * k);
        if (kActionDescAt + n * kDescBytes > actions.size - offset) return refuse("descriptors outside the list", k, n);
        for (uint32_t d = 0; d < n; ++d) {
            // The limit is the size of the buffer array, not the job's count; runActions leaves
            // out a selector beyond the count.
            const uint32_t selector = get32(a + kActionDescAt + d * kDescBytes) & ~kWholeBuffer;
            if (selector >= kMaxBuffers) return refuse("buffer selector", k, selector);
        }
        const uint32_t index = ref & ~kLocalBit;
        // With the local bit set the rest is an index into this job's operation list, and the
        // entry there must be of the key kind. Without it the value is a global slot number.
        if (ref & kLocalBit) {
            const uint8_t* e = nullptr;
            if (index >= kSlots || !itemAt(ops, index, kEntryBytes, e)) return refuse("local operation", k, index);
            if (get32(e + 4) != kKindKey) return refuse("operation kind", k, get32(e + 4));
        } else {
            if (index >= kSlots) return refuse("global slot", k, index);
            // The slot must hold an operation once this job's list is applied.
            bool listed = mGlobal[index] != nullptr;
            for (uint32_t i = 0; !listed && i < ops.count; ++i) {
                const uint8_t* e = nullptr;
                listed = itemAt(ops, i, kEntryBytes, e) && get32(e) == index && get32(e + 4) == kKindKey;
            }
            if (!listed) return refuse("empty global slot", k, index);
        }
    }
    return true;
}

// The engine's client, slots and managers at the first job: an agent that
// never gets one holds none of the engine's shared request slots.
bool CIspEngineAgentVisionRidez::engine() {
    // Setup is tried once. If a manager was missing then, later jobs that need the engine are
    // refused as well.
    if (mClient) return mManagers[1] && mManagers[2];
    char client[64];
    NameAppend(client, "IspEngVisionClient");
    mClient = new CIspEngineClientRidez(client, nullptr, 3);
    if (!mClient) return false;
    mKeys[0] = mClient->InterruptRegister(eAispIntFrontEndSourceDone, &ISRVisProcDoneFe, this);
    mClient->Unmask(eAispIntFrontEndSourceDone);
    mKeys[1] = mClient->InterruptRegister(eAispIntBackEndSourceDone, &ISRVisProcDoneBe, this);
    mClient->Unmask(eAispIntBackEndSourceDone);
    mRequestIndex = mClient->AllocateReqIndex(&mRequest);
    // Managers 1 and 2 serve banks 0 and 1; the actions do not use manager 0.
    for (uint32_t i = 0; i < 3; ++i) {
        mManagerIndex[i] = mClient->AllocateLogicalDMAManager(&mManagers[i]);
        if (mManagers[i]) mManagers[i]->DisableAllDMABySource(CIspOperationResKeyRidez::kSource);
    }
    if (!mManagers[1] || !mManagers[2]) CLogger::Print("GPVis: no channel managers\n");
    return mManagers[1] && mManagers[2];
}

// One allocation serves both kinds of slot: the first kSlots pieces of mPioSize bytes for global
// operations, the next kSlots for local ones. After a failure the pointer stays null and the next
// job tries again.
bool CIspEngineAgentVisionRidez::allocatePool() {
    if (!engine()) return false;
    if (mPioPool) return true;
    // Host-shared memory as the engine's own images take it (its fallback
    // region where the shared memory is not set up).
    mPioPool = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(2 * kSlots * mPioSize, kPoolTag));
    if (!mPioPool) CLogger::Print("GPVis: no memory for the operations\n");
    return mPioPool != nullptr;
}

// Creates the operation on first use and reconfigures it afterwards, so the pio argument matters
// only at creation. The configuration is copied out because an item's offset in the list need not
// be aligned for the type.
CIspOperationResKeyRidez* CIspEngineAgentVisionRidez::make(const sList& ops, uint32_t index,
                                                           CIspOperationResKeyRidez*& slot, uint32_t* pio) {
    const uint8_t* e = nullptr;
    if (!itemAt(ops, index, kEntryBytes, e)) return slot;
    sCIspGeneralProcessGCPrimConf_VadoruResKey config;
    memcpy(&config, e + kEntryConfigAt, sizeof config);
    if (!slot) {
        slot = new CIspOperationResKeyRidez("KeyOp", this, &config, pio, mPioSize);
    } else {
        slot->CommonInit(&config);
    }
    return slot;
}

// Applies the entries in list order, so of two entries for one slot the later configuration stays.
// This happens before the first action, and all actions on that slot see it.
void CIspEngineAgentVisionRidez::updateGlobals(const sList& ops) {
    for (uint32_t i = 0; i < ops.count; ++i) {
        const uint8_t* e = nullptr;
        if (!itemAt(ops, i, kEntryBytes, e)) continue;
        const uint32_t slot = get32(e), kind = get32(e + 4);
        if (kind != kKindKey || slot >= kSlots) continue;
        // The pool pointer counts 32-bit words while mPioSize is in bytes, hence the division by
        // 4.
        make(ops, i, mGlobal[slot], mPioPool + slot * mPioSize / 4);
    }
}

// Configures a local operation at most once per job: mLocalDone is cleared for each new job, while
// the object itself is kept. Further actions on the same entry reuse it as it stands.
CIspOperationResKeyRidez* CIspEngineAgentVisionRidez::updateLocal(const sList& ops, uint32_t index) {
    if (index >= kSlots) return nullptr;
    if (mLocalDone[index]) return mLocal[index];
    make(ops, index, mLocal[index], mPioPool + (kSlots + index) * mPioSize / 4);
    mLocalDone[index] = 1;
    return mLocal[index];
}

// Runs the actions in order, alternating between the banks. A refused buffer, a failed start or a
// missed completion ends the list there, and the remaining actions are dropped.
bool CIspEngineAgentVisionRidez::runActions(const sJob& job, const sList& ops, const sList& actions) {
    auto wait = [&](uint32_t bank) {
        if (ZIV_semaphore_wait_timeout(ruzSemaphore(mDone[bank]), ispop::kOperationWaitUs) == ZIV_ST_OK) return true;
        ++mMisses;
        CLogger::Print("GPVis: no done within 100 ms (bank %u)\n", bank);
        return false;
    };
    bool started = false;
    uint32_t lastBank = 0;
    // Empties both semaphores: a completion that arrived after an earlier job's timeout would
    // otherwise satisfy the first wait of this one.
    for (uint32_t b = 0; b < 2; ++b)
        while (ZIV_semaphore_try(ruzSemaphore(mDone[b])) == ZIV_ST_OK) {}
    for (uint32_t k = 0; k < actions.count; ++k) {
        const uint8_t* a = nullptr;
        itemAt(actions, k, kActionDescAt, a);
        const uint32_t ref = get32(a + kActionRefAt), n = get32(a + kActionCountAt);
        CIspOperationResKeyRidez* op = (ref & kLocalBit) ? updateLocal(ops, ref & ~kLocalBit) : mGlobal[ref];
        if (!op) return false;
        CIspOperationRidez::_sBufferInfo infos[kMaxDescriptors] = {};
        CIspOperationRidez::_sBufferInfo* list[kMaxDescriptors] = {};
        uint32_t selector6 = 0;
        for (uint32_t d = 0; d < n; ++d) {
            const uint8_t* desc = a + kActionDescAt + d * kDescBytes;
            const uint32_t selector = get32(desc), index = selector & ~kWholeBuffer;
            if (d == 6) selector6 = selector;
            // A selector without a usable buffer is no error; its entry in the list stays null.
            if (index >= job.count || !job.buffers[index] || !job.buffers[index]->BlockCount()) continue;
            CBuffer* b = job.buffers[index];
            CIspOperationRidez::_sBufferInfo& info = infos[d];
            // The channels take the 32-bit bus view of a buffer, as every flow hands them.
            const uint64_t plane = reinterpret_cast<uintptr_t>(b->BlockAddress(0)) & 0xFFFFFFFFu;
            // Takes the block from its start and derives the lines from its size: 4096 bytes with
            // a stride of 64 give 64 lines. A stride of 0 gives 0 lines instead of a division by
            // zero.
            if (selector & kWholeBuffer) {
                info.address = plane, info.stride = b->BlockStride(0), info.format = 4, info.width = 0;
                info.height = info.stride ? b->BlockSize(0) / info.stride : 0;
            } else {
                info.address = plane + get32(desc + 4);
                info.stride = get16(desc + 8), info.height = get16(desc + 10), info.width = get16(desc + 12);
                info.format = get16(desc + 14);
            }
            info.valid = 1;
            list[d] = &info;
        }
        const uint32_t bank = k % 2;
        unsigned long context = 0;
        // A read-back is asked for by using all the descriptors; the seventh names the place for
        // the record. A non-null list[6] also means that the buffer exists and has a block.
        if (n == kMaxDescriptors && list[6]) {
            // The read-back context names the record by the CPU's own
            // address; a record that does not fit its buffer is not read back.
            CBuffer* record = job.buffers[selector6 & ~kWholeBuffer];
            const uint32_t offset = (selector6 & kWholeBuffer) ? 0 : get32(a + kActionDescAt + 6 * kDescBytes + 4);
            if (offset <= record->BlockSize(0) &&
                record->BlockSize(0) - offset >= sizeof(CIspOperationResKeyRidez::Result)) {
                const uint64_t at = reinterpret_cast<uintptr_t>(record->BlockAddress(0)) + offset;
                // Kept in a member for each bank, because the operation gets its address and in
                // dual-bank mode two actions can be in flight at once.
                mContext[bank] = {at, 0, 64, 1, 64, 8, static_cast<uint16_t>(selector6), {0, 0}};
                context = reinterpret_cast<unsigned long>(&mContext[bank]);
            } else {
                CLogger::Print("GPVis: action %u: its read-back record does not fit\n", k);
            }
        }
        if (op->PrepareDMANew(mManagers[1 + bank], list, n, true) != 0) {
            CLogger::Print("GPVis: action %u: a buffer was refused\n", k);
            return false;
        }
        if (mClient->StartAnOperatoin(op, mManagerIndex[1 + bank], reinterpret_cast<unsigned long>(mDone[bank]),
                                      context, 0, 1, false) != 0) {
            CLogger::Print("GPVis: action %u did not start\n", k);
            return false;
        }
        ++mActionsRun;
        started = true;
        lastBank = bank;
        // Single-bank mode waits for each action. In dual-bank mode an action is started first and
        // its predecessor awaited afterwards, which frees the bank for the next one. With three
        // actions: start 0; start 1, wait for bank 0; start 2, wait for bank 1.
        if (!mDualBank) {
            if (!wait(bank)) return false;
            started = false;
        } else if (k > 0 && !wait(1 - bank)) {
            return false;
        }
    }
    // In dual-bank mode the last action is still running here, in the example above on bank 0.
    // With nothing outstanding the result is true without a wait.
    return !(mDualBank && started) || wait(lastBank);
}

// Sends the three lists as one message, then the buffers in groups of five, the last padded with
// null: 7 buffers give a full group and one of two buffers and three nulls. Without buffers only
// the lists leave. The agent's own references are released by the caller afterwards.
void CIspEngineAgentVisionRidez::forward(unsigned long ch, const sJob& job) {
    CPipe* out = OutputPipe(OutputIndexGet(ch, 0, 0));
    if (!out) return;
    ruzMsg m = {};
    CBuffer* lists[kBuffersPerMessage] = {job.operations, job.actions, job.third};
    if (m.SetBuffers(0, kListBuffers, lists)) Deliver(OutputIndexGet(ch, 0, 0), &m, 0);
    const uint32_t count = job.count < kMaxBuffers ? job.count : kMaxBuffers;
    for (uint32_t first = 0; first < count; first += kBuffersPerMessage) {
        CBuffer* group[kBuffersPerMessage] = {};
        for (uint32_t i = 0; i < kBuffersPerMessage && first + i < count; ++i) group[i] = job.buffers[first + i];
        ruzMsg g = {};
        if (g.SetBuffers(0, kBuffersPerMessage, group)) Deliver(OutputIndexGet(ch, 0, 0), &g, 0);
    }
}

void CIspEngineAgentVisionRidez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers,
                                                 unsigned long, void*) {
    CispTracePoint(ktrace::kCvisoinbufferin);
    ++mSets;
    const unsigned long ch = InputChannelGet(input);
    CBuffer* head = count && buffers ? buffers[0] : nullptr;
    // A head that cannot hold a job is dropped with its message; it counts in mSets but not in
    // mRefused.
    if (!head || !head->BlockCount() || !head->BlockAddress(0) || head->BlockSize(0) < sizeof(sJob)) {
        for (unsigned long i = 0; i < count && buffers; ++i) release(buffers[i]);
        return;
    }
    sJob job;
    memcpy(&job, head->BlockAddress(0), sizeof job);
    sList ops, actions;
    const bool listed = listOf(job.operations, ops) && listOf(job.actions, actions);
    if (!listed) CLogger::Print("GPVis: job refused: its lists\n");
    // A job without operations and actions needs no engine: it is forwarded at once.
    const bool engineNeeded = listed && (ops.count || actions.count);
    // The order matters: the operations need the pool, and nothing may be updated before the check
    // has passed. A job that needs the engine when there is none is refused here too.
    if (listed && (!engineNeeded || allocatePool()) && checkJob(job, ops, actions)) {
        updateGlobals(ops);
        memset(mLocalDone, 0, sizeof mLocalDone);
        // The result is not used: a job whose actions failed still travels on, so its consumers
        // get their buffers.
        runActions(job, ops, actions);
        forward(ch, job);
    } else {
        ++mRefused;
    }
    // Reached by forwarded and refused jobs alike. The job is released through the local copy, and
    // the loop stops at the array's end because a refused job may claim more buffers than it has
    // room for, such as 17 against 16.
    release(job.operations), release(job.actions), release(job.third);
    for (uint32_t i = 0; i < job.count && i < kMaxBuffers; ++i) release(job.buffers[i]);
    for (unsigned long i = 0; i < count; ++i) release(buffers[i]);
}
