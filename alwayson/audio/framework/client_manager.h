// A client manager (class 'cltm') stands for one user of the audio path
// and moves the audio nodes it owns together along the power ladder:
// writing its request property 202 walks every node one step at a time,
// readiness of all first, then the step. ClientMgr steps its nodes in
// identifier order; SequenceClientMgr in configured orders, one for steps
// up (code 6) and one for steps down (110), so hardware powers up in
// dependency order and releases in reverse.
#pragma once
#include "alwayson/audio/framework/audio_node.h"
#include "alwayson/audio/framework/key_table.h"
#include "alwayson/audio/framework/node.h"

namespace af {

enum ClientMgrProperty : uint32_t {
    kPropMgrPowerState = 200,
    kPropMgrRequestedState = 201,
    kPropMgrRequest = 202,
    kPropMgrNodes = 203,
    kPropMgrSavedState = 204,
};

// Property 202's record (48 bytes, little-endian).
struct StateChangeRequest {
    uint32_t client;
    uint32_t magic;  // 0x1234 when built here
    uint64_t reserved0;
    uint32_t reserved1;
    uint32_t state;  // the only field acted on
    uint64_t kind;   // 3 when built here
    uint64_t reserved2;
    uint64_t reserved3;
};
static_assert(sizeof(StateChangeRequest) == 48);

class ClientMgr : public Node {
public:
    ClientMgr(PropertyTable* properties, KeyTable* nodes) : Node(properties), mNodes(nodes) {}

    uint32_t init(AFCntl* provider) override;
    uint32_t handleSuspendResume(uint32_t suspend) override { return _handleSuspendResume(suspend); }
    uint32_t completeSuspendResume(uint32_t suspend) override;

    virtual uint32_t _performStateChange(uint32_t state, bool* pending);
    virtual uint32_t performStateChangeUnlocked(uint32_t state, bool* pending) {
        return _performStateChange(state, pending);
    }
    uint32_t _processStateChangeRequest(const StateChangeRequest& record);
    uint32_t _handleSuspendResume(uint32_t suspend);

    AudioNodeState2 getPowerState() { return AudioNodeState2(inlineValue(kPropMgrPowerState)); }
    AudioNodeState2 getRequestedPowerState() { return AudioNodeState2(inlineValue(kPropMgrRequestedState)); }

protected:
    uint32_t _getProperty(uint32_t id, void* out, size_t* inoutSize) override;
    uint32_t _setProperty(uint32_t id, const void* data, size_t size) override;
    void setClientIdentity(uint32_t id);
    AudioNode* nodeFor(uint32_t id) const;
    // Asks the nodes of `order` (in its order) to step to `state`; 200 follows
    // when none leaves the step pending.
    uint32_t stepNodes(const KeyTable& order, uint32_t state, bool* pending);
    StateChangeRequest recordFor(uint32_t state);

    KeyTable* mNodes;
    StateChangeRequest mRequest{};

private:
    uint32_t walk(AudioNodeState2 target, AudioNodeState2* cur);
};

class SequenceClientMgr : public ClientMgr {
public:
    SequenceClientMgr(PropertyTable* properties, KeyTable* nodes, KeyTable* sequences)
        : ClientMgr(properties, nodes), mSequences(sequences) {}

    uint32_t init(AFCntl* provider) override;
    uint32_t _performStateChange(uint32_t state, bool* pending) override;

protected:
    KeyTable* mSequences;
};

}  // namespace af
