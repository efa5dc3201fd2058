// The engine execution loop's generation-independent part: the loop's
// limits and its registry of clients (each with its completion callback),
// the engine client through which the program manager submits requests and
// aborts, the graph-engine route (an interface only: this firmware has no
// graph engine, so nothing can be sent that way) and the hardware-state
// table the controller keeps.
//
// Slots after CFilter's: SendHWRequest, SendAbortRequest,
// SendSecureModeRequest, powerUpVekt(), powerUpVekt(u8), powerDownVekt(),
// updateDSID, setAbortMode, WaitAllIdle, setResetMode,
// setTaskSwitchEventDisp, Reset.
#pragma once
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "neural/exeloop/engine_request.h"

class CVektHWState;

class CVektEngineExeLoop : public CFilter {
public:
    static constexpr uint32_t kMaxPriorityNbr = 8;
    static constexpr uint32_t kMaxJobNbr = 512;
    static constexpr uint32_t kMaxClientNbr = 2;
    static constexpr uint32_t kMaxQueueDepth = 32;
    static constexpr uint32_t kMaxUserRequest = 8 * 32 * 2;
    static constexpr uint32_t kInvalidUser = 0xFFFFFFFFu;

    struct sClientInfo {
        uint8_t valid;
        uint32_t jobCount;
        uint32_t priorityCount;
        VektEngineCallback callback;
    };

    // The one loop ("VektEngine", priority 12 from the controller).
    static CVektEngineExeLoop* CreateVektEngine(const char* name, CObject* parent, int priority, CVektHWState& hw);
    // The generation's loop; defined by the generation's library.
    static CVektEngineExeLoop* LoadVektEngine(const char* name, CObject* parent, int priority, uint32_t maxPriorityNbr,
                                              uint32_t maxJobNbr, uint32_t maxClinetNbr, uint32_t avgQueueDepth,
                                              uint32_t maxUserRequest);

    CVektEngineExeLoop(const char* name, CObject* parent, int priority, uint32_t maxPriorityNbr, uint32_t maxJobNbr,
                       uint32_t maxClinetNbr, uint32_t avgQueueDepth, uint32_t maxUserRequest);
    ~CVektEngineExeLoop() override;

    // 0 when the request was taken (its events come through the callback).
    virtual int SendHWRequest(uint32_t userId, _sEngineRequest* request, uint32_t jobId, uint32_t priority);
    virtual int SendAbortRequest(uint32_t userId, uint32_t processId);
    virtual int SendSecureModeRequest(uint32_t phase);  // 1 start, 2 stop
    virtual void powerUpVekt() {}
    virtual void powerUpVekt(uint8_t) {}
    virtual void powerDownVekt() {}
    virtual void updateDSID(uint32_t dsid) = 0;
    virtual void setAbortMode(uint8_t mode) = 0;
    virtual void WaitAllIdle() = 0;
    virtual void setResetMode(uint8_t mode) = 0;
    virtual void setTaskSwitchEventDisp(uint8_t on) = 0;
    virtual void Reset() = 0;

    uint32_t RegisterClient(uint32_t jobCount, uint32_t priorityCount, VektEngineCallback callback);
    uint32_t UnregisterClient(uint32_t userId);
    VektEngineCallback GetCBFunc(uint32_t userId) const;

    uint32_t MaxPriorityNbr() const { return maxPriorityNbr; }
    uint32_t MaxJobNbr() const { return maxJobNbr; }
    uint32_t MaxClientNbr() const { return maxClinetNbr; }

    static CVektEngineExeLoop* mInstance;
    static bool dbgEventPrintOn;  // program-manager property 0x10A2

protected:
    uint32_t maxUserRequest;
    uint32_t maxPriorityNbr;
    uint32_t maxJobNbr;
    uint32_t maxClinetNbr;
    uint32_t avgQueueDepth;
    uint32_t priorityQCount;
    uint32_t jobQCount;
    sClientInfo* clientInfo;
    CIndexPool* clientPool;
    _ruz_mutex clientMutex;
};

// The handle of one registered client.
class CVektEngineClient : public CObject {
public:
    CVektEngineClient(const char* name, CObject* parent, uint32_t jobCount, uint32_t priorityCount,
                      VektEngineCallback callback);
    ~CVektEngineClient() override;
    // True when the loop took the request.
    bool Request(_sEngineRequest* request, uint32_t jobId, uint32_t priority);
    int RequestAbort(uint32_t processId);
    uint32_t UserId() const { return userId; }

private:
    CVektEngineExeLoop* exeLoop;
    uint32_t userId;
};

// The route to a graph engine. No graph engine exists in this firmware:
// `instance` stays null and the route answers every request with a
// failure, so only the bypass route reaches the engine.
class CVektGraphEngine : public CObject {
public:
    // 0 when the graph engine took the request; -1 without one.
    static int sendGraphEngineReq(_sEngineRequest* request);
    static int sendGraphEngineAbort(uint32_t programId, uint32_t processId, uint32_t callType);
    static CVektGraphEngine* instance;

protected:
    CVektGraphEngine(const char* name, CObject* parent) : CObject(name, parent) {}
    virtual int Post(uint32_t kind, const void* body, uint32_t length) = 0;
};

// Per section and bank: the first word 0 and 'UNKN' until someone sets
// them (nothing does yet); printed by Info.
class CVektHWState : public CObject {
public:
    struct sEntry {
        uint32_t state;
        uint32_t tag;
    };
    static constexpr uint32_t kUnknown = 0x554E4B4Eu;
    CVektHWState(const char* name, CObject* parent, uint32_t banks, uint32_t sections);
    ~CVektHWState() override;
    using CObject::Info;
    void Info() const override;
    const sEntry& Section(uint32_t s) const { return sectionState[s]; }
    const sEntry& Bank(uint32_t s, uint32_t b) const { return bankState[s * nbrOfBanks + b]; }
    uint32_t Banks() const { return nbrOfBanks; }
    uint32_t Sections() const { return nbrOfSections; }

private:
    uint32_t nbrOfBanks;
    uint32_t nbrOfSections;
    sEntry* sectionState;
    sEntry* bankState;
    _ruz_mutex mutex;
};
