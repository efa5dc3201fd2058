/*
 * Starts requests on their data sources and follows each to its completion. The server task copies
 * a request into a pool entry and posts its pointer; the loop task starts it or queues it, and on
 * a start copies it into a slot of its source and frees the entry. Trigger and source done events
 * arrive through the event buffer, release sections, report to the client and let queued requests
 * try again. Slots and queues are touched by the loop task without a lock, while the pool, shared
 * with the server task, needs the mutex.
 */
#include "camera/hardware/engine/exe_loop.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/hw_resource.h"
#include "camera/hardware/engine/piodma.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/environment/environment.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"

namespace {
constexpr uint32_t kBootArgEngine = 16, kNoSourceTriggerBit = 1u << 14;
constexpr uint32_t kTagCexe = 0x45584543;  // "CEXE" in memory order
constexpr uint32_t kGroupedQueue = 1;
constexpr uint32_t kFirstTriggered = 5;  // trigger done bit i is source i + 5
constexpr uint32_t kNoGroup = CIspEngineServerRidez::kNoGroup;
}  // namespace

CIspEngineExeLoopRidez::CIspEngineExeLoopRidez(const char* name, CObject* parent, int priority,
                                               CIspEngineServerRidez* server, CIspHwResourceServiceRidez* resources)
    : CFilter(name, parent, priority, 1, 0, 0),
      mServer(server),
      mPool(static_cast<int>(kPoolEntries), sizeof(_sIspHWRequestEntry), alignof(_sIspHWRequestEntry)),
      mResources(resources) {
    ruzMutexInit(&mLock);
    // Each queue can hold the whole pool, so queuing an entry cannot fail for lack of room even if
    // all requests go to one queue.
    for (auto*& q : mQueues) q = new CFifo(kPoolEntries);
    mEvents = new CInterruptBuffer(Name(), this, kEventDepth + 1);
    // One semaphore per data source (nothing here signals them yet), then
    // the PIO-DMA error and the resource service's events; each takes one
    // signal of the budget.
    volatile unsigned long* extras[kDataSources + 2];
    for (uint32_t i = 0; i < kDataSources; ++i) extras[i] = mSourceSems[i] = ruzPooledSemaphoreTake();
    extras[kDataSources] = mErrorSem = ruzPooledSemaphoreTake();
    extras[kDataSources + 1] = mEventSem = ruzPooledSemaphoreTake();
    for (size_t i = 0; i < kDataSources + 2; ++i)
        if (CSignalPool::instance) CSignalPool::instance->Acquire();
    Spawn(CTaskPool::BuildStack(kStackWords), kDataSources + 2, extras, true);
    CPIODMA::RegisterPiodmaErrorISR(&PiodmaErrorISR, this);
    uint32_t word = 0;
    if (CEnvironment::instance && CEnvironment::instance->BootArg(kBootArgEngine, &word) == 0) {
        // Set bit 14 turns trigger handling off; sections are then held until the source done
        // instead of being released at the trigger.
        mSourceTrigger = !(word & kNoSourceTriggerBit);
        CLogger::Print("[exeloop] enableSourceTrigger: %u\n", mSourceTrigger ? 1u : 0u);
    }
    // Registered only once the semaphore and the buffer exist, since the service is handed both.
    if (mResources) mUserId = mResources->RegisterOneUser({kTagCexe, nullptr, mEventSem, mEvents});
    Setup();
    Start();
    mPipe = new CPipe("CIspEngineExeLoopRidezPipe", this, kPipeDepth);
    BindInput(0, mPipe);
}

CIspEngineExeLoopRidez::~CIspEngineExeLoopRidez() {
    // The event producers are detached before the task stops and the buffer they use is deleted.
    // The pipe is unbound and drained only after the task can no longer read it.
    if (mResources) mResources->UnRegisterOneUser(mUserId);
    CPIODMA::UnregisterPiodmaErrorISR();
    Stop();
    BindInput(0, nullptr);
    mPipe->Drain(nullptr, nullptr);
    delete mPipe;
    // The task gives its semaphores back when it ends.
    delete mEvents;
    for (auto*& q : mQueues) {
        delete q;
        q = nullptr;
    }
}

void CIspEngineExeLoopRidez::Info() const {
    CFilter::Info();
    const uint32_t avail = PoolFree();
    Out()("  out = %zu, avail = %zu\n", static_cast<size_t>(kPoolEntries - avail), static_cast<size_t>(avail));
    for (uint32_t s = 0; s < kSourceSlots; ++s)
        if (mSlot[s].running)
            Out()("  No %u source, bank = %u %u \n", s, mSlot[s].current.entry.source, mSlot[s].current.entry.bank);
}

// The balance is added to the pool size, so it is zero with every entry free and falls below zero
// by one for each entry out.
uint32_t CIspEngineExeLoopRidez::PoolFree() const { return static_cast<uint32_t>(int(kPoolEntries) + mPool.Balance()); }

uint32_t CIspEngineExeLoopRidez::Queued() const {
    uint32_t n = 0;
    for (CFifo* q : mQueues) n += static_cast<uint32_t>(q->Count());
    return n;
}

// ---- forwarding (server task)

int CIspEngineExeLoopRidez::SendHWRequest(uint32_t source, const _sIspRequest& request, const uint8_t* sections,
                                          const uint8_t* banks, uint32_t count, const uint8_t* extra,
                                          uint32_t extraCount, const uint32_t* values, uint32_t valueCount) {
    _sIspHWRequestEntry* e;
    {
        // The lock covers only the take. Until the post, the entry belongs to this call alone, so
        // filling it needs no lock.
        CScopedLock hold(&mLock);
        e = static_cast<_sIspHWRequestEntry*>(mPool.Get());
    }
    if (!e) return -1;
    memset(e, 0, sizeof *e);
    e->kind = kKindRequest;
    e->request = request;
    e->source = source;
    // The counts are clamped to the entry's arrays before the copies below, which trust them.
    e->sectionCount = count < CIspEngineServerRidez::kSections ? count : CIspEngineServerRidez::kSections;
    e->extraCount = extraCount < CIspEngineServerRidez::kExtraBytes ? extraCount : CIspEngineServerRidez::kExtraBytes;
    e->cmpnCount = valueCount < CIspEngineServerRidez::kCmpnRegs ? valueCount : CIspEngineServerRidez::kCmpnRegs;
    if (e->sectionCount) {
        memcpy(e->sections, sections, e->sectionCount);
        memcpy(e->banks, banks, e->sectionCount);
        // The first section's bank stands for the whole request, as the server gives all its
        // sections the same one. Without sections it stays 0 from the memset.
        e->bank = banks[0];
    }
    if (e->extraCount) memcpy(e->extra, extra, e->extraCount);
    if (e->cmpnCount) memcpy(e->cmpn, values, e->cmpnCount * sizeof *values);
    struct {
        uint32_t kind;
        _sIspHWRequestEntry* entry;
    } payload = {kKindRequest, e};
    ruzMsg msg;
    // Only the pointer travels through the pipe. A successful post hands the entry to the loop
    // task, and it must not be touched here afterwards.
    msg.SetData(mSequence++, sizeof payload, &payload);
    // No wait: the loop may itself be waiting to post a bank update to the
    // server, and the server keeps the request for its next one.
    if (mPipe->Post(&msg, 0) == 0) return 0;
    returnEntry(e);
    return -1;
}

void CIspEngineExeLoopRidez::returnEntry(_sIspHWRequestEntry* e) {
    CScopedLock hold(&mLock);
    mPool.Return(e);
}

// ---- arrival and start (loop task)

void CIspEngineExeLoopRidez::DataProcessor(unsigned long input, unsigned long length, void* data) {
    struct {
        uint32_t kind;
        _sIspHWRequestEntry* entry;
    } payload;
    if (input != 0 || length != sizeof payload) return;
    memcpy(&payload, data, sizeof payload);
    if (payload.kind != kKindRequest || !payload.entry) return;
    _sIspHWRequestEntry* e = payload.entry;
    e->received = IspTimeCodeGet();
    CFifo* q = mQueues[e->request.queue + kPipes * e->request.pipe];
    // A newcomer goes behind requests already waiting, even if it could start at once, which keeps
    // each queue in order of arrival.
    if (q->Count() || !tryStart(e)) q->Put(e);
    // Called whether the request started or was queued, because either way its place in the pipe
    // is free again.
    if (mServer) mServer->LoopTookRequest();
}

// A source holds at most two records, one a bank: a third request for it
// waits until the running one completes.
bool CIspEngineExeLoopRidez::startable(const _sIspHWRequestEntry* e) const {
    return e->source >= kSourceSlots || !(mSlot[e->source].running && mSlot[e->source].pending);
}

bool CIspEngineExeLoopRidez::tryStart(_sIspHWRequestEntry* e) {
    // The slot is checked before the sections are acquired, so a request refused for its slot
    // holds nothing. On false the entry still belongs to the caller.
    if (!startable(e) || !mResources->AcquireSections(e->sections, e->sectionCount, mUserId, false, true)) return false;
    start(e);
    return true;
}

void CIspEngineExeLoopRidez::route(const _sIspHWRequestEntry* e) {
    const uint32_t bank = e->bank;
    auto* config = static_cast<CIspHWRegConfigRidez*>(e->request.config);
    auto* view = static_cast<CIspHWRegConfigRidez*>(CIspHWRegConfig::pHWBank[bank < 2 ? bank : 0]);
    mResources->DataDestinationConfig(mUserId, e->source, eDataDestinationNone, bank);
    for (uint32_t i = 0; i < e->sectionCount; ++i) {
        const uint32_t s = e->sections[i];
        // A light configuration skips this copy, but its pipe selection and destinations are still
        // set.
        if (view && !config->IsLight()) view->HWCriticalPathCopy(*config, s);
        config->WritePipeSelToHW(s, e->banks[i] ? 1 : 0);
        // Sections without a destination answer 0 and are passed over; section 28, for example,
        // gives 563 and section 11 gives 0.
        if (const uint32_t d = ispengine::DestinationOfSection(s))
            mResources->DataDestinationConfig(mUserId, e->source, d, bank);
    }
    for (uint32_t i = 0; view && i < e->cmpnCount; ++i) view->cmpnDmaCntxtReset(e->cmpn[i], bank);
}

void CIspEngineExeLoopRidez::start(_sIspHWRequestEntry* e) {
    e->started = IspTimeCodeGet();
    if (!e->request.config) {
        mResources->ReleaseSections(e->sections, e->sectionCount, mUserId);
        returnEntry(e);
        return;
    }
    route(e);
    if (e->request.dsid != -1 && CSystemConfigurator::instance &&
        CSystemConfigurator::instance->DsIdClrRegCheck(static_cast<uint32_t>(e->request.dsid) & 0xFF)) {
        // The stream's ids are being cleared: the companders of this request
        // must not go on writing into it.
        auto* view = static_cast<CIspHWRegConfigRidez*>(CIspHWRegConfig::pHWBank[e->bank < 2 ? e->bank : 0]);
        for (uint32_t i = 0; view && i < e->cmpnCount; ++i)
            view->cmpnDmaDsidReset(e->cmpn[i], e->bank != 0, e->request.dsid);
        // Cleared before the entry is copied into the slot, so the completion sees -1 and leaves
        // the stream's clear register alone.
        e->request.dsid = -1;
    }
    // The source may finish before its slot is filled below. That is harmless because done events
    // are handled by this same task, after this call has returned.
    mResources->SourceGo(mUserId, e->source, e->bank);
    if (e->source < kSourceSlots) {
        sSlot& slot = mSlot[e->source];
        // With one request already running, the new one becomes the next record. startable made
        // sure that record is unused.
        sRecord& r = slot.running ? slot.next : slot.current;
        // Copied by value, so the pool entry can go back right away and the pool limits waiting
        // requests, not running ones.
        r.entry = *e;
        r.held = true;
        r.triggered = false;
        (slot.running ? slot.pending : slot.running) = true;
    }
    returnEntry(e);
}

// ---- events (loop task)

int CIspEngineExeLoopRidez::SignalProcessor(volatile unsigned long* semaphore) {
    if (semaphore == mErrorSem) {
        ++mErrorReports;
        if (CPIODMA::pInstance) CPIODMA::pInstance->PrintDebugInfo();
        if (CPIODMA::pInstance2) CPIODMA::pInstance2->PrintDebugInfo();
    } else if (semaphore == mEventSem) {
        drainEvents();
    }
    return 0;
}

void CIspEngineExeLoopRidez::drainEvents() {
    auto handle = [this](uint32_t source, uint32_t status, uint64_t value) {
        const bool counted = source == eAispIntFrontEndSourceDone || source == eAispIntBackEndSourceDone ||
                             (source == eAispIntTriggerDone && mSourceTrigger);
        // The queues are served only after an event that freed sections or a slot; other events
        // cannot make a waiting request startable.
        if (counted && sourceDone(source, status, value)) serveQueues();
    };
    CInterruptBuffer::sRecord r{};
    while (mEvents->Pop(&r)) handle(r.source, r.status, r.stamp);
    // Dones the full buffer could not take, after the queued ones.
    static constexpr uint32_t kDones[] = {eAispIntTriggerDone, eAispIntFrontEndSourceDone, eAispIntBackEndSourceDone};
    // These arrive as a mask of done bits without a time stamp, hence the 0.
    for (uint32_t source : kDones)
        if (const uint32_t lost = mResources->TakeLostEvents(mUserId, source)) handle(source, lost, 0);
}

// One status word can report several sources: a front end status of 0x28 has bits 3 and 5 set and
// completes sources 3 and 5. True when at least one bit freed something.
bool CIspEngineExeLoopRidez::sourceDone(uint32_t interruptSource, uint32_t status, uint64_t) {
    bool completed = false;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(status >> bit & 1)) continue;
        const int source = ispengine::SourceOfDoneBit(interruptSource, bit);
        if (source < 0) continue;
        if (interruptSource == eAispIntTriggerDone) completed |= triggerDone(uint32_t(source));
        else completed |= handleOneSourceDone(uint32_t(source), interruptSource, 1u << bit);
    }
    return completed;
}

void CIspEngineExeLoopRidez::release(sRecord& r) {
    // Sections are released by the trigger done or the source done, whichever comes first; the
    // flag turns the second release into a no-op.
    if (!r.held) return;
    r.held = false;
    mResources->ReleaseSections(r.entry.sections, r.entry.sectionCount, mUserId);
}

bool CIspEngineExeLoopRidez::triggerDone(uint32_t source) {
    sSlot& slot = mSlot[source];
    // This trigger belongs to a request whose source done came first. If A and B run on source 6
    // and A finishes untriggered, the count becomes 1 and the next trigger is swallowed here;
    // otherwise it would release B's sections too early.
    if (slot.lateTriggers) {
        --slot.lateTriggers;
        return false;
    }
    // A trigger goes to the oldest record that has not had one: the running request first, then
    // the pending one.
    sRecord* r = !slot.running                          ? nullptr
                 : !slot.current.triggered              ? &slot.current
                 : slot.pending && !slot.next.triggered ? &slot.next
                                                        : nullptr;
    if (!r) return false;
    r->triggered = true;
    release(*r);
    return true;
}

bool CIspEngineExeLoopRidez::handleOneSourceDone(uint32_t source, uint32_t interruptSource, uint32_t status) {
    sSlot& slot = mSlot[source];
    if (!slot.running) return false;
    sRecord done = slot.current;
    // The local copy now owns the sections. Clearing the slot's flag keeps them from being
    // released twice.
    slot.current.held = false;
    // Sources below 5 have no trigger done; a missing one only delays a release.
    if (!done.triggered && mSourceTrigger && source >= kFirstTriggered) ++slot.lateTriggers;
    done.entry.completed = IspTimeCodeGet();
    release(done);
    _sIspHWRequestEntry& e = done.entry;
    // Not null here, because start drops a request without a configuration before it reaches a
    // slot.
    auto* config = static_cast<CIspHWRegConfigRidez*>(e.request.config);
    // Results are read before the bank update below; once the server has the bank back it may
    // write another request into it. For a light configuration the operation argument is the
    // address the results go to.
    if (config->IsLight()) config->ReadAllResultFromHW(e.bank, reinterpret_cast<void*>(e.request.operationArg));
    else
        for (uint32_t i = 0; i < e.sectionCount; ++i) config->ReadResultFromHW(e.sections[i], e.banks[i]);
    // Runs in the loop task while the slot still counts as running, and gets a status with just
    // this source's bit.
    if (e.request.completion)
        e.request.completion(e.request.context, interruptSource, status, e.request.requestIndex,
                             static_cast<unsigned long>(e.request.cookie));
    slot.running = false;
    e.returned = IspTimeCodeGet();
    mServer->SendRegisterBankUpdate(e.sections, e.sectionCount, e.banks);
    const uint32_t group = e.request.groupId;
    // True for the last member of a group: id 0x00020302 is member 2 of 3 in group 2, and 2 + 1
    // equals 3. Only that member frees the group number.
    if (group != kNoGroup && (group & 0xFF) + 1 == (group >> 8 & 0xFF)) {
        mServer->FreeGroupId(group >> 16 & 0xFF);
        if (e.request.dsid != -1 && CSystemConfigurator::instance)
            CSystemConfigurator::instance->DsIdClrRegClear(static_cast<uint32_t>(e.request.dsid) & 0xFF, 1);
    }
    if (slot.pending) {
        // The pending request becomes the running one with its trigger state, so a trigger it has
        // already received is not expected again.
        slot.current = slot.next;
        slot.next.held = false;
        slot.running = true;
        slot.pending = false;
    }
    return true;
}

void CIspEngineExeLoopRidez::serveQueues() {
    for (uint32_t q = 0; q < kQueues; ++q) {
        uint32_t attempts = 1;
        if (q == kGroupedQueue) {
            const auto* head = static_cast<const _sIspHWRequestEntry*>(mQueues[q]->PeekByIndex(0));
            // The grouped queue may start a whole group in one pass: a head with id 0x00020300
            // allows three attempts. Without a group it gets two, and the other queues get one.
            attempts = head && head->request.groupId != kNoGroup ? (head->request.groupId >> 8 & 0xFF) : 2;
        }
        for (uint32_t a = 0; a < attempts; ++a) {
            auto* head = static_cast<_sIspHWRequestEntry*>(mQueues[q]->PeekByIndex(0));
            if (!head || !tryStart(head)) break;
            // Removed only after it started, so a refused head keeps its place. The start has
            // already returned the entry to the pool, so the pointer taken off here must not be
            // used.
            mQueues[q]->Get();
        }
    }
}

void CIspEngineExeLoopRidez::PiodmaErrorISR(void* context) {
    auto* self = static_cast<CIspEngineExeLoopRidez*>(context);
    // Only signals; the loop task does the printing, outside the interrupt.
    if (self) ruzPooledSemaphoreSignal(self->mErrorSem);
}
