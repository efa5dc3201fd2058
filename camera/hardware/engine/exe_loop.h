// The execution loop "CIspEngineServerRidezPipeLoop": the engine server's
// child that touches the hardware. It takes requests whose sections the
// server has already written into bank 0 or 1, waits until those sections
// are free of other running requests (the section states of the hardware
// resource service), routes the source to its destinations, copies the
// critical-path and pipe-select registers, starts the source and keeps,
// per data source, the running request and the one queued behind it in
// the other bank. Done events from the resource service complete them:
// results are read back, the requester's callback runs (on this task, no
// engine lock held) and the banks go back to the server.
//
// Each record holds its section states once: its trigger done gives them
// back early and its source done then does not give them again, so a
// request started in between keeps what it took. A trigger done belongs to
// the oldest record of the source that has not had one; one that arrives
// after its record completed is recognised as late and changes nothing. A
// third request for a source that already has one queued behind the
// running one waits in its queue rather than overwrite it.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/engine_server.h"
#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"

class CIspHWRegConfig;
class CIspHwResourceServiceRidez;
class CPipe;

// What the server hands the loop for one request (80 bytes).
struct _sIspRequest {
    CIspHWRegConfig* config;
    void* second;
    void* context;
    CIspEngineServerRidez::CompletionFn completion;
    CIspEngineServerRidez::ReleaseFn release;
    uint32_t requestIndex;
    uint64_t cookie;
    uint32_t pipe;
    uint32_t queue;
    uint32_t groupId;
    int32_t dsid;
    uint64_t operationArg;
};
static_assert(sizeof(_sIspRequest) == 80);

struct _sIspHWRequestEntry {
    uint32_t kind;
    _sIspRequest request;
    uint32_t source;
    uint32_t bank;
    uint8_t extra[CIspEngineServerRidez::kExtraBytes];
    uint8_t sections[CIspEngineServerRidez::kSections];
    uint8_t banks[CIspEngineServerRidez::kSections];
    uint32_t cmpn[CIspEngineServerRidez::kCmpnRegs];
    uint32_t sectionCount, extraCount, cmpnCount;
    uint64_t received, started, completed, returned;  // ISP time codes
};

class CIspEngineExeLoopRidez : public CFilter {
public:
    static constexpr uint32_t kSlots = 20, kPipes = 2, kDepthFactor = 4;
    static constexpr uint32_t kQueues = kSlots * kPipes;              // 40
    static constexpr uint32_t kPoolEntries = kQueues * kDepthFactor;  // 160
    static constexpr uint32_t kSourceSlots = 39;
    static constexpr uint32_t kDataSources = 37;
    static constexpr uint32_t kEventDepth = 100;
    static constexpr int kPipeDepth = 10;
    static constexpr unsigned long kStackWords = 4096;
    static constexpr uint32_t kKindRequest = 1;

    CIspEngineExeLoopRidez(const char* name, CObject* parent, int priority, CIspEngineServerRidez* server,
                           CIspHwResourceServiceRidez* resources);
    ~CIspEngineExeLoopRidez() override;
    using CObject::Info;
    void Info() const override;

    // Server task: 0, or -1 when the pool is empty or the pipe full
    // (nothing posted).
    int SendHWRequest(uint32_t source, const _sIspRequest& request, const uint8_t* sections, const uint8_t* banks,
                      uint32_t count, const uint8_t* extra, uint32_t extraCount, const uint32_t* values,
                      uint32_t valueCount);

    bool SourceTrigger() const { return mSourceTrigger; }
    bool Running(uint32_t source) const { return source < kSourceSlots && mSlot[source].running; }
    bool Pending(uint32_t source) const { return source < kSourceSlots && mSlot[source].pending; }
    uint32_t PoolFree() const;
    uint32_t Queued() const;
    // The PIO-DMA error reports printed since construction.
    uint32_t ErrorReports() const { return mErrorReports; }

protected:
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;

private:
    struct sRecord {
        _sIspHWRequestEntry entry;
        bool held;       // its section states are still taken
        bool triggered;  // its trigger done came
    };
    struct sSlot {
        bool running, pending;
        sRecord current, next;
        uint32_t lateTriggers;  // trigger dones still to come for completed records
    };
    bool startable(const _sIspHWRequestEntry* e) const;
    bool tryStart(_sIspHWRequestEntry* e);
    void start(_sIspHWRequestEntry* e);
    void route(const _sIspHWRequestEntry* e);
    void drainEvents();
    bool sourceDone(uint32_t interruptSource, uint32_t status, uint64_t value);
    bool triggerDone(uint32_t source);
    bool handleOneSourceDone(uint32_t source, uint32_t interruptSource, uint32_t status);
    void release(sRecord& r);
    void serveQueues();
    void returnEntry(_sIspHWRequestEntry* e);
    static void PiodmaErrorISR(void* context);

    CIspEngineServerRidez* mServer;
    _ruz_mutex mLock;
    CPool mPool;
    CFifo* mQueues[kQueues] = {};
    CInterruptBuffer* mEvents = nullptr;
    volatile unsigned long* mSourceSems[kDataSources] = {};
    volatile unsigned long* mErrorSem = nullptr;
    volatile unsigned long* mEventSem = nullptr;
    CIspHwResourceServiceRidez* mResources;
    int32_t mUserId = -1;
    sSlot mSlot[kSourceSlots] = {};
    CPipe* mPipe = nullptr;
    uint32_t mSequence = 0;
    bool mSourceTrigger = true;
    uint32_t mErrorReports = 0;
};
