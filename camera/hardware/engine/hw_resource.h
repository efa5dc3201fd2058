// CIspHwResourceServiceRidez "CIspHWRidez": the engine's bookkeeper of
// shared ISP hardware. Users (the server "VRES", the execution loop
// "CEXE", the depth engine) register, take and give back register
// sections and banks through the hardware state (hw_state.h), start data
// sources on the front end, and get the front end's done interrupts of
// the sources they started: back-end source done (62), front-end source
// done (61) and trigger done (7). The interrupt routines only queue the
// event and signal the service's task, which hands each status bit to the
// source's owner's event buffer.
//
// A full event buffer loses no completion: the routine keeps the bits it
// could not queue per interrupt source, and the task hands them out after
// the queued ones; a user's full buffer keeps them the same way, for the
// user to take (TakeLostEvents) after its queued events. Locks: the service
// lock, then the state's.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/hw_state.h"
#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"

class CIspHwResourceService : public CFilter {
public:
    CIspHwResourceService(const char* name, CObject* parent, int priority);
    ~CIspHwResourceService() override;
    static CIspHwResourceService* instance;

protected:
    _ruz_mutex mLock;
};

class CIspHwResourceServiceRidez : public CIspHwResourceService {
public:
    static constexpr uint32_t kUsers = 16;
    static constexpr uint32_t kSources = 37;
    static constexpr uint32_t kEventDepth = 100;
    static constexpr uint64_t kNoOwner = ~0ull;
    static constexpr unsigned long kStackWords = 4096;

    struct _sUserRegInfo {
        uint32_t tag;
        volatile unsigned long* notifySemaphore;
        volatile unsigned long* eventSemaphore;
        CInterruptBuffer* eventBuffer;
    };

    CIspHwResourceServiceRidez(const char* name, CObject* parent, int priority, bool twoBanks);
    ~CIspHwResourceServiceRidez() override;

    int32_t RegisterOneUser(const _sUserRegInfo& info);
    int32_t UnRegisterOneUser(int32_t id);
    // Starts a source for a registered user; the front end's busy bit, or
    // 1 when the user or source is unknown.
    uint32_t SourceGo(int32_t user, uint32_t source, uint32_t bank);
    void DataDestinationConfig(int32_t user, uint32_t source, uint32_t destination, uint32_t bank);
    uint32_t AcquireSections(const uint8_t* sections, uint32_t count, int32_t user, bool wait, bool notify);
    void ReleaseSections(const uint8_t* sections, uint32_t count, int32_t user);
    uint32_t AcquireBanks(const uint8_t* sections, uint32_t count, uint8_t* banks, int32_t user, bool wait,
                          bool notify);
    void ReleaseBanks(const uint8_t* sections, uint32_t count, const uint8_t* banks, int32_t user);
    const uint8_t* PowerOffOneDomain(uint32_t domain, uint32_t& count);
    // The status bits of an interrupt source (62, 61, 7) that the user's
    // full event buffer could not take, cleared as they are taken.
    uint32_t TakeLostEvents(int32_t user, uint32_t interruptSource);

    static void SourceDoneISR2Be(void* context, uint32_t status, uint32_t source);
    static void SourceDoneISR2Fe(void* context, uint32_t status, uint32_t source);
    static void SourceDoneISR2Tgr(void* context, uint32_t status, uint32_t source);

    int SignalProcessor(volatile unsigned long* semaphore) override;

    CIspHWStateRidez* State() const { return mState; }
    uint64_t Owner(uint32_t source) const { return source < kSources ? mOwner[source] : kNoOwner; }
    uint64_t NextOwner(uint32_t source) const { return source < kSources ? mNextOwner[source] : kNoOwner; }
    uint64_t TriggerOwner(uint32_t source) const { return source < kSources ? mTriggerOwner[source] : kNoOwner; }

private:
    enum eKind : uint32_t { eBackEnd = 0, eFrontEnd = 1, eTrigger = 2, eKinds = 3 };
    struct sUser {
        uint8_t registered, blocked, notify;
        uint64_t id;
        uint32_t tag;
        volatile unsigned long* wait;
        volatile unsigned long* notifySemaphore;
        volatile unsigned long* eventSemaphore;
        CInterruptBuffer* events;
        uint32_t lost[3];  // by kind: bits its full buffer could not take
    };
    bool validUser(int32_t user) const {
        return user >= 0 && user < static_cast<int32_t>(kUsers) && mUsers[user].registered;
    }
    template <typename Take>
    uint32_t acquire(int32_t user, bool wait, bool notify, Take take);
    static void queue(void* context, eKind kind, uint32_t status, uint32_t source);
    void drain(eKind kind);
    void handOut(eKind kind, uint32_t interruptSource, uint32_t status, uint64_t value);
    void deliver(uint64_t owner, uint32_t interruptSource, uint32_t bit, uint64_t value);
    void wakeWaiters();

    uint32_t mInProgress = 0;
    CIspHWStateRidez* mState;
    CIndexPool mIds;
    sUser mUsers[kUsers] = {};
    uint64_t mOwner[kSources];
    uint64_t mNextOwner[kSources];
    uint64_t mTriggerOwner[kSources];
    CInterruptBuffer* mEvents[eKinds] = {};
    volatile unsigned long* mEventSemaphores[eKinds] = {};
    uint32_t mOverflow[eKinds] = {};  // bits a full buffer could not take
    uint32_t mHandles[eKinds] = {};
};
