/*
 * Turns the separate wishes of client managers into one target for a node and moves the node
 * there. A caller first asks _checkIfReadyForStateChange, which changes nothing, and then
 * requestStateChange, which stores the wish, takes the highest over the registered clients and
 * hands the step to _performStateChange. Properties 100 and 101 are equal at rest and differ while
 * a step is in progress. The methods with a leading underscore take no lock themselves, so their
 * caller must hold the node's lock.
 */
#include "alwayson/audio/framework/audio_node.h"

namespace af {

using S = AudioNodeState2;

void AudioNode::setAudioIdentity(uint32_t id, uint32_t nodeClass, uint32_t attachable) {
    setIdentity(id, nodeClass, attachable);
    defineProperty(kPropPowerState, S::kIdle);
    defineProperty(kPropRequestedPowerState, S::kIdle);
    // This zero is only a placeholder, since _getProperty answers 102 from mClientInfo.
    defineProperty(kPropClientStates, 0);
}

uint32_t AudioNode::registerClientManager(uint32_t client) {
    uint32_t status = mClientInfo->RegisterClientManager(client);
    if (status != kOk) {
        uint32_t me = getIdentifier();
        logLine(__FILE__, __LINE__, "%s<%c%c%c%c>::%s('%c%c%c%c') failed, status 0x%x", "AFAudioNode",
                AF_FOURCC_ARGS(me), "registerClientManager", AF_FOURCC_ARGS(client), status);
    }
    return status;
}

uint32_t AudioNode::isClientRegistered(uint32_t client) { return mClientInfo->IsClientRegistered(client); }

uint32_t AudioNode::completeSuspendResume(uint32_t suspend) {
    // Suspending demands that the clients have already brought the node to 'idle'; resuming has no
    // such condition and goes straight to the base.
    if (suspend && !(getPowerState() == S(S::kIdle))) return AF_COND_FAIL(getPowerState() == idle, kInternal);
    return Node::completeSuspendResume(suspend);
}

uint32_t AudioNode::_getProperty(uint32_t id, void* out, size_t* inoutSize) {
    if (id != kPropClientStates) return Node::_getProperty(id, out, inoutSize);
    uint32_t status = mClientInfo->ToSelector32Vec(out, inoutSize);
    if (status != kOk)
        (void)AF_EXP_FAIL("mClientInfo.ToSelector32Vec(outPropertyData, (*inoutPropertyDataSize))", status);
    return status;
}

uint32_t AudioNode::checkReady(uint32_t client, S reqClient, S* curClient) {
    S cur = getPowerState(), req = getRequestedPowerState();
    uint32_t state = getState();
    if (state == kStateSuspended || state == kStateZombie) return kNotPermitted;
    if (!mClientInfo->IsClientRegistered(client))
        return AF_COND_FAIL(mClientInfo.IsClientRegistered(inClientMgrId), kNotPermitted);
    *curClient = mClientInfo->GetClientRequestedState(client);
    if (!cur.valid()) return AF_COND_FAIL(curState.valid(), kInternal);
    if (!req.valid()) return AF_COND_FAIL(reqState.valid(), kInternal);
    if (!reqClient.valid()) return AF_COND_FAIL(reqClientState.valid(), kBadArgument);
    if (!curClient->valid()) return AF_COND_FAIL(curClientState.valid(), kInternal);
    if (reqClient == *curClient) return kOk;
    if (!(req < reqClient)) return kOk;  // the node already aims at least that high
    // From here on the request would raise the node's target. It may rise by one rung from the
    // state reached, and only with no other step under way; a request at or below the current
    // target has already returned above.
    if (!cur.isSingleStep(reqClient)) return AF_COND_FAIL(curState.isSingleStep(reqClientState), kNotPermitted);
    if (!(cur == req)) return AF_COND_FAIL(curState == reqState, kBusy);  // a step is still in progress
    return kOk;
}

uint32_t AudioNode::_checkIfReadyForStateChange(uint32_t client, uint32_t requested) {
    // Keeps its default value when checkReady refuses before it reads the client's wish, and the
    // log line then prints that default.
    S curClient;
    uint32_t status = checkReady(client, S(requested), &curClient);
    if (status != kOk) {
        uint32_t me = getIdentifier(), cur = getPowerState().value(), req = getRequestedPowerState().value(),
                 cc = curClient.value();
        logLine(__FILE__, __LINE__,
                "%s<%c%c%c%c>::%s('%c%c%c%c', '%c%c%c%c') failed 0x%x, cs '%c%c%c%c' crs '%c%c%c%c' client cs "
                "'%c%c%c%c'",
                "AFAudioNode", AF_FOURCC_ARGS(me), "_checkIfReadyForStateChange", AF_FOURCC_ARGS(client),
                AF_FOURCC_ARGS(requested), status, AF_FOURCC_ARGS(cur), AF_FOURCC_ARGS(req), AF_FOURCC_ARGS(cc));
    }
    return status;
}

// The highest wish over the registered clients, from 'idle'.
S AudioNode::aggregate() const {
    S best(S::kIdle);
    for (uint64_t i = 0; i < mClientInfo->count(); ++i) {
        S wish = mClientInfo->stateAt(i);
        // A client that has not registered is skipped, so it cannot hold the node up. With no wish
        // above 'idle' the result is 'idle'.
        if (wish.value() != S::kUndefined && best < wish) best = wish;
    }
    return best;
}

uint32_t AudioNode::_requestStateChange(uint32_t client, uint32_t state, bool* pending) {
    S cur = getPowerState(), newClient(state);
    if (!newClient.valid()) return AF_COND_FAIL(newClientState.valid(), kBadArgument);
    // Stored before aggregate() runs, because that reads the wishes from mClientInfo and must see
    // the new one.
    mClientInfo->UpdateRequestedState(client, newClient);
    S newState = aggregate();
    if (!newState.valid()) return AF_COND_FAIL(newState.valid(), kInternal);
    // While a step is pending, only a request that leaves its target unchanged passes, and it
    // performs that step again.
    if (_stateChangePending() && !(newState == getRequestedPowerState()))
        return AF_COND_FAIL(false == _stateChangePending() || newState == getRequestedPowerState(), kGeneral);
    if (!(cur == newState) && !cur.isSingleStep(newState))
        return AF_COND_FAIL(curState == newState || curState.isSingleStep(newState), kInternal);
    *pending = false;
    // Common with several clients: one lowers its wish while another still wants the state
    // reached, so the highest wish stays put and no step is needed.
    if (cur == newState) return kOk;
    // Must precede _performStateChange, because _completeStateChange copies 101 into 100 and by
    // default runs inside that call.
    writeInline(kPropRequestedPowerState, newState.value());
    uint32_t status = _performStateChange(client, transitionCode(cur, isUp(cur, newState)), pending);
    // A step that failed is not in progress: left as the target, it would
    // refuse every other request for good.
    if (status != kOk && !*pending) writeInline(kPropRequestedPowerState, cur.value());
    return status;
}

uint32_t AudioNode::_completeStateChange(uint32_t, uint32_t, bool* pending) {
    *pending = false;
    // Makes 100 and 101 equal, which is what ends the pending step for _stateChangePending.
    writeInline(kPropPowerState, inlineValue(kPropRequestedPowerState));
    return kOk;
}

uint32_t AudioNode::requestStateChange(uint32_t client, uint32_t state, bool* pending) {
    LockScope scope(mLock);
    if (scope.status() != kOk) return scope.status();
    return _requestStateChange(client, state, pending);
}

}  // namespace af
