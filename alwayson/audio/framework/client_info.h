// The clients of one audio node: every client manager that may ever use
// it, fixed at construction, each with its requested power state ('undf'
// until it registers).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/audio/framework/key_table.h"
#include "alwayson/audio/framework/power_state.h"

namespace af {

class ClientInfo {
public:
    static constexpr uint32_t kMaxClients = 5;  // the most any node of the graph has (pdm0)

    ClientInfo(const uint32_t* clients, uint32_t count);
    ClientInfo(const ClientInfo&) = delete;
    ClientInfo& operator=(const ClientInfo&) = delete;

    uint32_t RegisterClientManager(uint32_t client);
    uint32_t UpdateRequestedState(uint32_t client, AudioNodeState2 state);
    bool IsClientRegistered(uint32_t client) const;
    AudioNodeState2 GetClientRequestedState(uint32_t client) const;
    // A count, then each client's wish in table order; *size is left as given.
    uint32_t ToSelector32Vec(void* out, size_t* inoutSize) const;

    uint64_t count() const { return mMap.size(); }
    AudioNodeState2 stateAt(uint64_t index) const { return AudioNodeState2(*slotAt(index)); }

private:
    uint32_t* slotAt(uint64_t index) const { return static_cast<uint32_t*>(mMap.valueAt(index)); }
    // The slot of a registered client, else the failing status.
    uint32_t findRegistered(uint32_t client, uint32_t** slot) const;

    KeyTable mMap;
    uint32_t mKeys[kMaxClients] = {};
    void* mValues[kMaxClients] = {};
    uint32_t mSlots[kMaxClients] = {};
};

}  // namespace af
