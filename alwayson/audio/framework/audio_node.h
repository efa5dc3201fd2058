// A node with a power state on the ladder, aimed at the highest state its
// registered client managers want and moved one step at a time: property
// 100 is the state reached, 101 the target of the step in progress, 102
// the clients' wishes. Subclasses switch their hardware per step in
// _performStateChange and complete it (at once or later).
#pragma once
#include "alwayson/audio/framework/client_info.h"
#include "alwayson/audio/framework/node.h"
#include "alwayson/audio/framework/power_state.h"

namespace af {

enum AudioNodeProperty : uint32_t {
    kPropPowerState = 100,
    kPropRequestedPowerState = 101,
    kPropClientStates = 102,
};

class AudioNode : public Node {
public:
    AudioNode(PropertyTable* properties, ClientInfo* clients) : Node(properties), mClientInfo(clients) {}

    AudioNode* asAudioNode() override { return this; }
    uint32_t registerClientManager(uint32_t client) override;
    uint32_t isClientRegistered(uint32_t client) override;
    uint32_t completeSuspendResume(uint32_t suspend) override;

    virtual uint32_t _checkIfReadyForStateChange(uint32_t client, uint32_t state);
    virtual uint32_t checkIfReadyForStateChangeUnlocked(uint32_t client, uint32_t state) {
        return _checkIfReadyForStateChange(client, state);
    }
    virtual uint32_t _requestStateChange(uint32_t client, uint32_t state, bool* pending);
    virtual uint32_t requestStateChangeUnlocked(uint32_t client, uint32_t state, bool* pending) {
        return _requestStateChange(client, state, pending);
    }
    virtual uint32_t _completeStateChange(uint32_t client, uint32_t code, bool* pending);
    virtual uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) {
        return _completeStateChange(client, code, pending);
    }
    uint32_t requestStateChange(uint32_t client, uint32_t state, bool* pending);

    AudioNodeState2 getPowerState() { return AudioNodeState2(inlineValue(kPropPowerState)); }
    AudioNodeState2 getRequestedPowerState() { return AudioNodeState2(inlineValue(kPropRequestedPowerState)); }

protected:
    uint32_t _getProperty(uint32_t id, void* out, size_t* inoutSize) override;
    void setAudioIdentity(uint32_t id, uint32_t nodeClass, uint32_t attachable);
    bool _stateChangePending() { return inlineValue(kPropRequestedPowerState) != inlineValue(kPropPowerState); }

    ClientInfo* mClientInfo;

private:
    uint32_t checkReady(uint32_t client, AudioNodeState2 reqClient, AudioNodeState2* curClient);
    AudioNodeState2 aggregate() const;
};

}  // namespace af
