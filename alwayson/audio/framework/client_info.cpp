/*
 * Keeps one wish per client in mSlots and finds it through mMap, whose values point at the slots.
 * A slot holding kUndefined marks a client that is known but not registered. RegisterClientManager
 * moves it to 'idle', and from then on UpdateRequestedState may change it.
 */
#include "alwayson/audio/framework/client_info.h"

namespace af {

ClientInfo::ClientInfo(const uint32_t* clients, uint32_t count) {
    mMap.init(mKeys, mValues, kMaxClients, false);
    for (uint32_t i = 0; i < count && i < kMaxClients; ++i) {
        mSlots[i] = AudioNodeState2::kUndefined;
        // The pointer moves with its key when the table sorts: ids 30 and 10 end up as keys 10 and
        // 30, pointing at mSlots[1] and mSlots[0]. The pointers lead into this object, so it must
        // stay where it was built.
        mMap.insertWithValue(clients[i], &mSlots[i]);
    }
}

// The status tells two cases apart: kNotFound for an id the table does not hold, kInternal for one
// that has not registered.
uint32_t ClientInfo::findRegistered(uint32_t client, uint32_t** slot) const {
    uint64_t it = mMap.find(client);
    if (it == mMap.size()) return AF_COND_FAIL(!(mMap.end() == it), kNotFound);
    *slot = slotAt(it);
    if (**slot == AudioNodeState2::kUndefined) return AF_COND_FAIL(!(AudioNodeState2::kUndefined == *it), kInternal);
    return kOk;
}

uint32_t ClientInfo::RegisterClientManager(uint32_t client) {
    uint64_t it = mMap.find(client);
    if (it == mMap.size()) return AF_COND_FAIL(!(mMap.end() == it), kNotFound);
    uint32_t* slot = slotAt(it);
    if (*slot != AudioNodeState2::kUndefined) {
        logLine(__FILE__, __LINE__, "client '%c%c%c%c' already registered", AF_FOURCC_ARGS(client));
        logLine(__FILE__, __LINE__, "fail, stat %#x, %s(), ln %d: ", unsigned(kInternal), __func__, __LINE__);
        return kInternal;
    }
    *slot = AudioNodeState2::kIdle;
    // The slot must hold 'idle' by now, because UpdateRequestedState refuses one that is still
    // undefined.
    return UpdateRequestedState(client, AudioNodeState2(AudioNodeState2::kIdle));
}

uint32_t ClientInfo::UpdateRequestedState(uint32_t client, AudioNodeState2 state) {
    uint64_t it = mMap.find(client);
    if (it == mMap.size()) return kNotFound;
    if (!state.valid()) return kBadArgument;
    uint32_t* slot = slotAt(it);
    if (*slot == AudioNodeState2::kUndefined) return AF_COND_FAIL(!(AudioNodeState2::kUndefined == *it), kInternal);
    *slot = state.value();
    return kOk;
}

bool ClientInfo::IsClientRegistered(uint32_t client) const {
    uint32_t* slot = nullptr;
    return findRegistered(client, &slot) == kOk;
}

AudioNodeState2 ClientInfo::GetClientRequestedState(uint32_t client) const {
    uint32_t* slot = nullptr;
    if (uint32_t status = findRegistered(client, &slot); status != kOk) {
        (void)AF_EXP_FAIL("findClientReqStateByIdentifier(inId, st)", status);
        return AudioNodeState2();
    }
    return AudioNodeState2(*slot);
}

uint32_t ClientInfo::ToSelector32Vec(void* out, size_t* inoutSize) const {
    if (!out) return AF_NULL_FAIL("outPropertyData", kBadArgument);
    if (!inoutSize) return AF_NULL_FAIL("inoutPropertyDataSize", kBadArgument);
    uint64_t n = mMap.size();
    // Three clients need 4 * (3 + 1) = 16 bytes, and exactly 16 is enough. Unregistered clients
    // count too and appear as kUndefined.
    if (sizeof(uint32_t) * (n + 1) > *inoutSize)
        return AF_COND_FAIL(!(sizeof(uint32_t) * (count + 1) > inoutDataSize), kTooSmall);
    auto* words = static_cast<uint32_t*>(out);
    words[0] = uint32_t(n);
    for (uint64_t i = 0; i < n; ++i) words[1 + i] = *slotAt(i);
    return kOk;
}

}  // namespace af
