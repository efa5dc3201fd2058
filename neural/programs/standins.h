// Stand-ins for the execution loop's engine request and client until the
// loop's own headers are merged: the request record the program manager
// fills, the completion events and a client whose requests go to a sink
// (tests install one; without it every request is refused).
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

enum eEngineRequestCallBackEvent : uint32_t {
    eVektRequestCallBackEvent_pushed = 0,
    eVektRequestCallBackEvent_done = 1,
    eVektRequestCallBackEvent_aborted = 2,
    eVektRequestCallBackEvent_reset = 3,
    eVektRequestCallBackEvent_stopped = 4,
    eVektRequestCallBackEvent_max = 5,
};

inline constexpr uint32_t kEngineBarSlots = 32;
inline constexpr uint32_t kEngineEventTypes = 24;

struct _sEngineRequest;
using VektEngineCallback = void (*)(_sEngineRequest*, eEngineRequestCallBackEvent, void*);

struct _sEngineRequest {
    uint32_t id;
    void* owner;
    struct {
        uint32_t tdAddr;
        uint32_t tdSectionSize;
        uint32_t firstTdSize;
        uint32_t totTdNbr;
    } hwSetInfo;
    uint32_t bar[kEngineBarSlots];
    uint32_t mode;
    void* dbgEventArea;
    uint32_t dbgEventCount[kEngineEventTypes];
    uint32_t dbgEventFirstTid[kEngineEventTypes];
    uint64_t uuid;
    uint32_t programId;
    uint32_t processId;
    uint32_t procedureId;
    uint32_t priority;
    uint32_t runToTdStop;
    uint32_t kind;
    uint64_t userData[4];
    uint64_t checksum;
    uint32_t flags;
    uint32_t outputAddr;
    uint32_t outputSize;
    uint32_t outputBufIdx;
    uint32_t statsAddr;
    uint32_t statsSize;
    struct {
        uint32_t bufferIndex;
        uint32_t address;
    } bufTable[kEngineBarSlots];
    VektEngineCallback callback;
};

class CVektEngineClient : public CObject {
public:
    CVektEngineClient(const char* name, CObject* parent, uint32_t jobCount, uint32_t priorityCount,
                      VektEngineCallback callback);
    bool Request(_sEngineRequest* request, uint32_t jobId, uint32_t priority);
    int RequestAbort(uint32_t processId);
    VektEngineCallback Callback() const { return mCallback; }

    // Where requests and aborts go; null refuses them.
    struct Sink {
        virtual ~Sink() = default;
        virtual bool Request(CVektEngineClient& client, _sEngineRequest* request, uint32_t jobId,
                             uint32_t priority) = 0;
        virtual void Abort(CVektEngineClient& client, uint32_t processId) = 0;
    };
    static Sink* sink;

private:
    VektEngineCallback mCallback;
};
