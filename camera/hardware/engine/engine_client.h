// The engine client: a user's connection to the engine server. Users fill
// a shared request slot (one shadow register configuration each), then
// SourceGo collects the slot's marked sections for the data source, turns
// their logical DMA channels into register actions and sends the request.
// Completions come back through the client's interrupt fan-out: callbacks
// registered per interrupt source, enabled by a counter.
//
// The shared slots (InitShared/DestroyShared) belong to every client: a
// slot is a user's between AllocateReqIndex and its return. Requests of a
// client the server gave no connection are refused, never sent with -1.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/engine_types.h"
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

class CIspHWRegConfigRidez;
class CISPLogicalDMAManagerRidez;
class CIspOperationRidez;

class CIspEngineClient : public CObject {
public:
    static constexpr uint32_t kSources = 99;  // interrupt sources 0..98
    static constexpr uint32_t kNodes = 16;
    using Callback = int (*)(void* user, unsigned status, uint32_t source, unsigned requestIndex, unsigned long cookie);

    CIspEngineClient(const char* name, CObject* parent);
    ~CIspEngineClient() override;

    // A key (source << 8 | node + 1), 0 when the source has no free node.
    uint32_t InterruptRegister(uint32_t source, Callback callback, void* user);
    void InterruptUnregister(uint32_t key);
    void Unmask(uint32_t source);
    void Mask(uint32_t source);
    int32_t EnableCount(uint32_t source) const { return source < kSources ? mEnable[source] : 0; }

    // The connection's completion callback.
    static bool ISRCallbackWithSource(void* client, uint32_t source, unsigned status, unsigned requestIndex,
                                      unsigned long cookie);

protected:
    struct sNode {
        uint32_t key;
        sNode* next;
        Callback callback;
        void* user;
    };
    struct sFanOut {
        sNode nodes[kNodes];
        sNode* free;
        sNode* active;
        uint32_t count;
    };
    _ruz_mutex mLock;
    sFanOut* mFanOut;  // kSources entries
    int32_t mEnable[kSources] = {};
};

class CBundle;

class CIspEngineClientRidez : public CIspEngineClient {
public:
    static constexpr uint32_t kInvalid = 0xFFFFFFFFu;
    static constexpr uint32_t kDataSources = 37;
    static constexpr uint32_t kSections = 67;
    static constexpr uint32_t kExtraManagers = 8;

    CIspEngineClientRidez(const char* name, CObject* parent, uint32_t count);
    ~CIspEngineClientRidez() override;

    // 0 once sent; -1 (logged) when the request was refused.
    int SourceGo(uint32_t source, uint32_t slot, uint32_t manager, unsigned long cookie, uint32_t pipe, uint32_t queue,
                 bool dump);
    int SourceGo(uint32_t source, uint32_t groupId, uint32_t slot, uint32_t manager, unsigned long cookie,
                 uint32_t pipe, uint32_t queue, bool dump);
    int SourceGoGroup(const uint32_t* sources, const uint32_t* slots, const uint32_t* managers,
                      const unsigned long* cookies, uint32_t count, uint32_t pipe);
    int StartAnOperatoin(CIspOperationRidez* operation, uint32_t manager, unsigned long cookie,
                         unsigned long operationArg, uint32_t pipe, uint32_t queue, bool);
    int DataDestinationConfig(uint32_t source, uint32_t destination, uint32_t slot);
    int CheckProcessingDestinations() { return 0; }
    uint32_t DataDestinationsGet(uint32_t) { return 0xFFFFFFFFu; }

    CIspHWRegConfigRidez* RegConfig() const { return mOwnConfig; }
    CIspHWRegConfigRidez* SecondRegConfig() const { return mSecondConfig; }
    void SetSecondRegConfig(CIspHWRegConfigRidez* c) { mSecondConfig = c; }
    int32_t Connection() const { return mConnection; }

    uint32_t AllocateReqIndex(CIspHWRegConfigRidez** out = nullptr);
    // Gives a slot back; -1 (logged) for one not handed out.
    int ReturnReqIndex(uint32_t slot);
    uint32_t AllocateLogicalDMAManager(CISPLogicalDMAManagerRidez** out = nullptr);
    int ReturnLogicalDMAManager(uint32_t index);
    CISPLogicalDMAManagerRidez* Manager(uint32_t index) const;
    // Makes the DMA channels of the next `count` managers the pool hands
    // out, leaving its order: a stream's first set-up, in the blanking
    // after its first frame, has no time to make them.
    void PrepareManagers(uint32_t count);
    // The debug bundle of the last request sent with its dump flag (null
    // when none): its DMA buffers, action and configuration, and the
    // source with the sections it ran.
    const CBundle* DumpBundle() const { return mDumpBundle; }

    // The section table row of a slot's source (one flag per section).
    static const uint8_t* SectionRow(uint32_t slot, uint32_t source);
    static bool InitShared(uint32_t slots);
    static void DestroyShared();
    static uint32_t nbrOfReq;
    static CIspHWRegConfigRidez** ppReqList;
    static CPoolSecured* pReqIndexPool;
    static uint8_t staticInit;
    static constexpr uint32_t maxSectionPerSource = kSections;

private:
    using Request = CIspEngineServerRidez::_sISPEngineUserRequestCmd;
    bool fill(Request& r, uint32_t source, uint32_t slot, uint32_t manager);
    bool convert(Request& r, uint32_t manager);
    int send(Request& r);
    void dump(const Request& r);
    static void setDefaults(uint32_t slot, uint32_t source);

    int32_t mConnection = -1;
    CIspEngineServerRidez* mServer;
    uint32_t mManagerCount = 0;
    CISPLogicalDMAManagerRidez** mManagers = nullptr;
    CPoolSecured* mManagerPool = nullptr;
    CIspHWRegConfigRidez* mOwnConfig = nullptr;
    CIspHWRegConfigRidez* mSecondConfig = nullptr;
    CBundle* mDumpBundle = nullptr;
    char mDumpText[256] = {};
    static uint8_t* sSectionTables;  // slots x sources x sections
};
