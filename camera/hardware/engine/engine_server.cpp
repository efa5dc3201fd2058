/*
 * Takes register requests from user connections and starts them on the engine's execution loop
 * once their sections' register banks are free. A sender's request is copied into a pool entry
 * whose pointer travels through pipe 0 to the server's task, which starts it at once or parks it
 * in one of the queues. Pipe 1 brings back finished banks and the loop's note of free room, and
 * both make the task serve the queues again. One mutex guards the pool, the connections, the group
 * numbers and the queues, so the helpers that start requests expect it to be held already.
 */
#include "camera/hardware/engine/engine_server.h"

#include <string.h>

#include "camera/hardware/engine/exe_loop.h"
#include "camera/hardware/engine/hw_resource.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/operation.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

CIspEngineServerRidez* CIspEngineServerRidez::instance = nullptr;
_ruz_mutex CIspEngineServerRidez::sCmpnLock;
// Static like the mutex it belongs to, so a second server reuses the initialised mutex instead of
// setting it up again.
bool CIspEngineServerRidez::sCmpnLockReady = false;

namespace {
// Bit 13 (0x2000) of this boot argument's word enables the power-off step at the end of
// bankUpdate; without the argument, mDynamicPower keeps its initial value.
constexpr uint32_t kBootArgEngine = 16, kDynamicPowerBit = 1u << 13;
constexpr uint32_t kTagVres = 0x53455256;  // "VRES" in memory order
constexpr uint32_t kGroupedQueue = 1;      // pipe 0, queue 1: the frame flows' batches
// The loop's note that its pipe has room again: "ROOM" in memory order.
constexpr uint32_t kLoopRoomNote = 0x4D4F4F52;
// A sender waits this long for a free request entry before refusing.
constexpr int kPoolWaitTries = 200;
// 200 pauses of 500 us give a sender about 100 ms; the pool is tried once more after the last
// pause, 201 times in all.
constexpr int64_t kPoolWaitUs = 500;
}  // namespace

// A connection count of zero, below zero or above kConnections falls back to kConnections. The
// resource service comes before the loop, which is handed a pointer to it, and the pipes are bound
// after the task is started.
CIspEngineServerRidez::CIspEngineServerRidez(const char* name, CObject* parent, int priority, int connections, int, int,
                                             int)
    : CFilter(name, parent, priority, 2, 0, 0),
      mPool(static_cast<int>(kPoolEntries), sizeof(Request), alignof(Request)),
      mConnections(connections > 0 && uint32_t(connections) <= kConnections ? uint32_t(connections) : kConnections,
                   sizeof(sConnection), alignof(sConnection)),
      mGroupPool(kGroups) {
    ruzMutexInit(&mLock);
    if (!sCmpnLockReady) {
        ruzMutexInit(&sCmpnLock);
        sCmpnLockReady = true;
    }
    mResources = new CIspHwResourceServiceRidez("CIspHWRidez", this, priority - 2, true);
    mUserId = mResources->RegisterOneUser({kTagVres, nullptr, nullptr, nullptr});
    mLoop = new CIspEngineExeLoopRidez("CIspEngineServerRidezPipeLoop", this, priority - 2, this, mResources);
    // Each queue gets the pool's entry count as its size, so even if every entry waits in the same
    // queue there is a place for it.
    for (auto*& q : mQueues) q = new CFifo(kPoolEntries);
    Spawn(CTaskPool::BuildStack(kStackWords), 0, nullptr, true);
    Setup();
    Start();
    for (unsigned long i = 0; i < 2; ++i) {
        mPipes[i] = new CPipe("CIspEngineServerRidezPipe", this, kPipeDepth);
        BindInput(i, mPipes[i]);
    }
    CISPRegActionRidez::InitCmpnPairs(mCmpnRegs);
    uint32_t word = 0;
    if (CEnvironment::instance && CEnvironment::instance->BootArg(kBootArgEngine, &word) == 0) {
        mDynamicPower = word & kDynamicPowerBit;
        CLogger::Print("[IspEngine] dynamicPower: %u\n", mDynamicPower ? 1u : 0u);
    }
    // Set last, so code that finds the server through this pointer meets one whose pipes and loop
    // exist.
    instance = this;
}

// The task stops first: nothing it runs may meet a loop or a resource
// service that is already gone.
CIspEngineServerRidez::~CIspEngineServerRidez() {
    // The test keeps a server built later reachable when an earlier one is destroyed.
    if (instance == this) instance = nullptr;
    Stop();
    for (unsigned long i = 0; i < 2; ++i) BindInput(i, nullptr);
    // The loop goes before the resource service because it was constructed with a pointer to that
    // service.
    delete mLoop;
    mLoop = nullptr;
    mResources->UnRegisterOneUser(mUserId);
    delete mResources;
    mResources = nullptr;
    for (CPipe*& p : mPipes) {
        // Request pointers still in the pipe need no return of their own: the entries live in
        // mPool, a member that is destroyed after this body.
        p->Drain(nullptr, nullptr);
        delete p;
        p = nullptr;
    }
    for (auto*& q : mQueues) {
        delete q;
        q = nullptr;
    }
}

void CIspEngineServerRidez::Info() const {
    CFilter::Info();
    const uint32_t avail = PoolFree();
    Out()("  out = %zu, avail = %zu\n", static_cast<size_t>(kPoolEntries - avail), static_cast<size_t>(avail));
    for (CFifo* q : mQueues) {
        const auto* r = static_cast<const Request*>(q->PeekByIndex(0));
        if (r)
            Out()("  conn, req, user src = %d %u %u %u\n", r->connection, r->requestIndex,
                  static_cast<unsigned>(r->cookie), r->source);
    }
}

// Balance is zero with nothing handed out and falls by one per entry taken: with three entries out
// it is -3, and the result is kPoolEntries - 3.
uint32_t CIspEngineServerRidez::PoolFree() const { return static_cast<uint32_t>(int(kPoolEntries) + mPool.Balance()); }

// The number is the flat one that newRequest computes, queue + kQueuesPerPipe * pipe; a number out
// of range counts as empty.
uint32_t CIspEngineServerRidez::Queued(uint32_t queue) const {
    return queue < kQueues ? static_cast<uint32_t>(mQueues[queue]->Count()) : 0;
}

// ---- connections

int CIspEngineServerRidez::CreateUserConnection(void* context, ReleaseFn release, CompletionFn completion) {
    CScopedLock hold(&mLock);
    auto* c = static_cast<sConnection*>(mConnections.Get());
    if (!c) return -1;
    *c = {context, release, completion};
    const int index = mConnections.Index(c);
    // This mask is what live() goes by; the record itself carries no sign of being in use. Bit and
    // pool entry must change together under mLock.
    mConnectionsInUse |= 1u << index;
    return index;
}

// The lock covers the lookup, not the use of the result: a later DeleteUserConnection clears the
// record behind the returned pointer, and its index can then go to another user.
const CIspEngineServerRidez::sConnection* CIspEngineServerRidez::Connection(int index) {
    CScopedLock hold(&mLock);
    if (!live(index)) return nullptr;
    return static_cast<sConnection*>(mConnections.Element(uint32_t(index)));
}

// Call with mLock held. The range tests come first so that the shift stays valid; index 5, for
// example, then tests mask bit 0x20.
bool CIspEngineServerRidez::live(int index) const {
    return index >= 0 && uint32_t(index) < mConnections.Capacity() && (mConnectionsInUse & 1u << index);
}

int CIspEngineServerRidez::DeleteUserConnection(int index) {
    CScopedLock hold(&mLock);
    if (!live(index)) {
        CLogger::Print("%s: connection %d is not in use\n", Name(), index);
        return -1;
    }
    void* c = mConnections.Element(uint32_t(index));
    *static_cast<sConnection*>(c) = {};
    mConnectionsInUse &= ~(1u << index);
    return mConnections.Return(c);
}

// ---- groups and flags

uint32_t CIspEngineServerRidez::AllocateGroupId(uint32_t count, uint32_t first) {
    CScopedLock hold(&mLock);
    unsigned long number = mGroupPool.Get();
    if (number == CIndexPool::kNone) {
        CLogger::Print("%s: all %u group numbers are in use\n", Name(), kGroups);
        return kNoGroup;
    }
    mGroupsInUse |= 1u << number;
    // The number sits above bit 16, the count in bits 8-15 and the first in bits 0-7: number 2,
    // count 3, first 1 gives 0x20301. Count and first keep their low byte, so a count of 256 would
    // be stored as 0. serveQueues reads the count back from here.
    return uint32_t(number) << 16 | (count & 0xFF) << 8 | (first & 0xFF);
}

// Takes the bare group number, which is the allocated id shifted right by 16, not the packed id.
int CIspEngineServerRidez::FreeGroupId(uint32_t number) {
    CScopedLock hold(&mLock);
    if (number >= kGroups || !(mGroupsInUse & 1u << number)) {
        CLogger::Print("%s: group number %u is not in use\n", Name(), number);
        return -1;
    }
    mGroupsInUse &= ~(1u << number);
    return mGroupPool.Return(number);
}

int CIspEngineServerRidez::SetSectionVirtualization(uint32_t section, uint32_t flag) {
    if (section >= kSections) {
        CLogger::Print("%s: no section %u to virtualise\n", Name(), section);
        return -1;
    }
    mVirtualized[section] = flag;
    return 0;
}

int CIspEngineServerRidez::CheckSectionVirtualized(uint32_t section) const {
    return section < kSections && mVirtualized[section] ? 1 : 0;
}

void CIspEngineServerRidez::lockCmpnReq() { ruzMutexGet(&sCmpnLock); }

// The framework mutex ignores a release by a thread that does not hold it.
void CIspEngineServerRidez::unlockCmpnReq() { ruzMutexGive(&sCmpnLock); }

// ---- requests in

bool CIspEngineServerRidez::wellFormed(const Request& r) const {
    // The first failed test gives the logged reason and skips the rest. The section loop relies on
    // that: it runs only after sectionCount is known to fit the array. The caller holds mLock, as
    // live() needs.
    const char* why = nullptr;
    if (!live(r.connection)) why = "no live connection";
    else if (r.pipe >= kPipes || r.queue >= kQueuesPerPipe) why = "no such pipe or queue";
    else if (r.sectionCount > kSections || r.extraCount > kExtraBytes) why = "too many sections or extra bytes";
    else if (r.source >= eDataSourceCount) why = "no such data source";
    for (uint32_t i = 0; !why && i < r.sectionCount; ++i)
        if (r.sections[i] >= kSections) why = "a section out of range";
    if (why)
        RUZ_ERR(__FILE__, "%s: request of connection %d (source %u) refused: %s\n", Name(), r.connection, r.source,
                why);
    return !why;
}

// Returns 0 once the entry's pointer is posted, which is before the request has started; from then
// on the entry belongs to the server's task. The lock is dropped around each pause, since
// returning an entry to the pool needs it too.
int CIspEngineServerRidez::SendUserRequest(const Request& request) {
    Request* r = nullptr;
    for (int tries = 0; !r; ++tries) {
        {
            CScopedLock hold(&mLock);
            // Checked again on each try, because the connection can be deleted while the sender
            // waits for an entry.
            if (!wellFormed(request)) return -1;
            r = static_cast<Request*>(mPool.Get());
            if (r) *r = request;
        }
        if (r) break;
        if (tries == kPoolWaitTries) {
            RUZ_ERR(__FILE__, "%s: request pool full: request of source %u refused\n", Name(), request.source);
            return -1;
        }
        ZIV_scheduler_pause(kPoolWaitUs);
    }
    // The caller's copy may carry any count, and applyAction leaves the field alone when the
    // request has no action, so it must start at zero.
    r->cmpnCount = 0;
    ruzMsg msg;
    msg.SetData(__atomic_fetch_add(&mSequence, 1u, __ATOMIC_RELAXED), sizeof r, &r);
    if (mPipes[0]->Post(&msg, -1) == 0) return 0;
    // The task did not get the pointer, so the entry would be lost to the pool unless it is given
    // back here.
    returnEntry(r);
    return -1;
}

// The message has a fixed size: a four-byte count, kSections bytes of section numbers, then
// kSections bytes of bank numbers. With three sections, bytes 4-6 hold the sections and the banks
// start at 4 + kSections. Pairs beyond kSections are dropped, and with a count of zero neither
// array is read.
int CIspEngineServerRidez::SendRegisterBankUpdate(const uint8_t* sections, uint32_t count, const uint8_t* banks) {
    uint8_t message[kBankUpdateBytes] = {};
    const uint32_t n = count < kSections ? count : kSections;
    memcpy(message, &n, sizeof n);
    if (n) {
        memcpy(message + 4, sections, n);
        memcpy(message + 4 + kSections, banks, n);
    }
    ruzMsg msg;
    msg.SetData(__atomic_fetch_add(&mSequence, 1u, __ATOMIC_RELAXED), sizeof message, message);
    return mPipes[1]->Post(&msg, -1);
}

// Posted by the loop's task as it takes a request off its pipe, only while
// requests here wait for the loop: the pipe's room is room for one of them.
// It never waits: a full pipe already holds updates that serve the queues.
void CIspEngineServerRidez::LoopTookRequest() {
    // The pipe test matters during construction, when the loop already exists but the pipes do
    // not.
    if (!__atomic_load_n(&mLoopBehind, __ATOMIC_SEQ_CST) || !mPipes[1]) return;
    const uint32_t note = kLoopRoomNote;
    ruzMsg msg;
    msg.SetData(__atomic_fetch_add(&mSequence, 1u, __ATOMIC_RELAXED), sizeof note, &note);
    mPipes[1]->Post(&msg, 0);
}

// Pipe 1 carries two kinds of message told apart by length: four bytes are the loop's note,
// anything else goes to bankUpdate, which ignores short ones. A bank update must therefore not
// shrink to four bytes.
void CIspEngineServerRidez::DataProcessor(unsigned long input, unsigned long length, void* data) {
    if (input == 0 && length == sizeof(Request*)) {
        Request* r;
        memcpy(&r, data, sizeof r);
        newRequest(r);
    } else if (input == 1 && length == sizeof(uint32_t)) {
        uint32_t note;
        memcpy(&note, data, sizeof note);
        if (note != kLoopRoomNote) return;
        CScopedLock hold(&mLock);
        serveQueues();
    } else if (input == 1) {
        bankUpdate(static_cast<const uint8_t*>(data), length);
    }
}

// Takes mLock itself; code that already holds it returns entries to mPool directly.
void CIspEngineServerRidez::returnEntry(Request* r) {
    CScopedLock hold(&mLock);
    mPool.Return(r);
}

void CIspEngineServerRidez::newRequest(Request* r) {
    CScopedLock hold(&mLock);
    // A request without a config has nothing to write, so its entry goes straight back and the
    // loop does not see it.
    if (!r->config) {
        mPool.Return(r);
        return;
    }
    CFifo* q = mQueues[r->queue + kQueuesPerPipe * r->pipe];
    // Order within a queue holds: a request behind others waits its turn.
    if (q->Count() || !tryStart(r)) q->Put(r);
}

// One bank for all the request's sections, then the start; false leaves
// the request to its queue (and gives back banks the start could not use).
bool CIspEngineServerRidez::tryStart(Request* r) {
    if (!mResources->AcquireBanks(r->sections, r->sectionCount, mBanks, mUserId, false, true)) return false;
    uint8_t banks[kSections];
    // On success these banks stay held past this call; they come back through the bank update
    // message that bankUpdate releases.
    memcpy(banks, mBanks, r->sectionCount);
    if (start(r, banks)) return true;
    mResources->ReleaseBanks(r->sections, r->sectionCount, banks, mUserId);
    return false;
}

void CIspEngineServerRidez::applyAction(Request* r, uint32_t bank) {
    CIspHWRegConfig* view = CIspHWRegConfig::pHWBank[bank];
    CISPRegActionRidez* action = r->manager ? r->manager->Action() : nullptr;
    if (!view || !action) return;
    action->ApplyTo(*view);
    uint32_t count = 0;
    action->TakeCmpnAction(*view, mCmpnRegs, r->cmpn, count);
    r->cmpnCount = count;
    // Kept in a member because start() copies it into the request it builds for the loop.
    mLastDsid = action->TakeCmpnConfigAction(*view);
    action->TakeIcCompConfigAction(*view);
    action->TakeTileModeConfigAction(*view);
}

// On true the entry is already back in the pool, so callers must not touch r again. On false r is
// intact, and a later attempt repeats everything from the register copy on, with newly acquired
// banks.
bool CIspEngineServerRidez::start(Request* r, const uint8_t* banks) {
    const uint32_t bank = r->sectionCount ? banks[0] : 0;
    if (r->config->IsLight()) {
        // The cast is unchecked: a config that answers true to IsLight must be a
        // CIspOperationRidez.
        static_cast<CIspOperationRidez*>(r->config)->WriteRegisterFromPIO(bank);
    } else {
        // The last argument is true for the final section alone: three sections pass false, false,
        // true.
        for (uint32_t i = 0; i < r->sectionCount; ++i)
            if (!r->config->CopySectionToHWBank(r->sections[i], bank, i + 1 == r->sectionCount))
                RUZ_ERR(__FILE__, "%s: section %u did not reach bank %u\n", Name(), r->sections[i], bank);
    }
    // Must precede the lines below: it fills r->cmpn, r->cmpnCount and mLastDsid, which are handed
    // to the loop.
    applyAction(r, bank);
    // A connection deleted while its request waited gets no callback.
    static const sConnection kGone = {};
    const sConnection* c =
        live(r->connection) ? static_cast<sConnection*>(mConnections.Element(uint32_t(r->connection))) : &kGone;
    const _sIspRequest hw = {r->config, r->second, c->context, c->completion, c->release, r->requestIndex,
                             r->cookie, r->pipe,   r->queue,   r->groupId,    mLastDsid,  r->operationArg};
    auto send = [&] {
        return mLoop->SendHWRequest(r->source, hw, r->sections, banks, r->sectionCount, r->extra, r->extraCount,
                                    r->cmpn, r->cmpnCount) == 0;
    };
    // Marked behind before the second try: the loop may have emptied its
    // pipe in between without seeing the mark, and would never note it.
    bool sent = send();
    if (!sent) {
        // The mark stays set even if the second try succeeds; serveQueues clears it once all
        // queues are empty. Until then an extra note costs just one more pass over the queues.
        __atomic_store_n(&mLoopBehind, true, __ATOMIC_SEQ_CST);
        sent = send();
    }
    if (!sent) {
        RUZ_ERR(__FILE__, "%s: loop full: request of source %u waits for a completion\n", Name(), r->source);
        return false;
    }
    mPool.Return(r);
    return true;
}

// ---- completions

void CIspEngineServerRidez::bankUpdate(const uint8_t* message, unsigned long length) {
    if (length < kBankUpdateBytes) return;
    uint32_t count;
    memcpy(&count, message, sizeof count);
    if (count > kSections) count = kSections;
    CScopedLock hold(&mLock);
    // Released before the queues are served, so that waiting requests can take these very banks in
    // the same pass.
    mResources->ReleaseBanks(message + 4, count, message + 4 + kSections, mUserId);
    serveQueues();
    if (!mDynamicPower) return;
    uint32_t n = 0;
    // Comes after serveQueues, so waiting requests get their chance at the banks first. For the
    // sections reported off, each bank's view is told that their contents are lost, or a later
    // request could rely on values that are gone.
    const uint8_t* off = mResources->PowerOffOneDomain(CIspHWStateRidez::kGatedDomain, n);
    for (uint32_t i = 0; off && i < n; ++i)
        for (CIspHWRegConfig* view : CIspHWRegConfig::pHWBank)
            if (view) view->PowerOffSection(off[i]);
}

// Each queue gets one start attempt; the frame flows' queue gets one per
// member of the group at its head (two without a group).
void CIspEngineServerRidez::serveQueues() {
    // Call with mLock held. The attempts are fixed from the head before the first start: group id
    // 0x20301 gives 3. The first refusal ends the queue's turn, which keeps its order.
    for (uint32_t q = 0; q < kQueues; ++q) {
        uint32_t attempts = 1;
        if (q == kGroupedQueue) {
            const auto* head = static_cast<const Request*>(mQueues[q]->PeekByIndex(0));
            attempts = head && head->groupId != kNoGroup ? (head->groupId >> 8 & 0xFF) : 2;
        }
        for (uint32_t a = 0; a < attempts; ++a) {
            auto* head = static_cast<Request*>(mQueues[q]->PeekByIndex(0));
            if (!head || !tryStart(head)) break;
            // The started entry is already back in the pool while its pointer is still at the
            // head; mLock keeps a sender from reusing it before this removes the pointer.
            mQueues[q]->Get();
        }
    }
    // One request left in any queue keeps the mark, so the loop goes on sending its notes.
    for (CFifo* q : mQueues)
        if (q->Count()) return;
    __atomic_store_n(&mLoopBehind, false, __ATOMIC_SEQ_CST);
}
