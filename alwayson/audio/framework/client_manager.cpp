/*
 * Drives a group of audio nodes through power changes on behalf of one client. A write to property
 * 202 enters at _setProperty, becomes a full record, and _processStateChangeRequest stores it and
 * lets walk climb or descend to the target. For each rung walk asks every node it finds whether it
 * is ready, then calls _performStateChange, which picks a node order and leaves the requests to
 * stepNodes. Suspend and resume use the same path, with property 204 remembering the state to
 * return to. init must succeed first, since nodes are looked up through the provider it stores and
 * accept only registered clients.
 */
#include "alwayson/audio/framework/client_manager.h"

#include "alwayson/audio/framework/af_cntl.h"

namespace af {

using S = AudioNodeState2;

namespace {
constexpr uint32_t kRequestMagic = 0x1234;
constexpr uint64_t kRequestKind = 3;
}  // namespace

void ClientMgr::setClientIdentity(uint32_t id) {
    setIdentity(id, fourcc("cltm"), 1);
    defineProperty(kPropMgrPowerState, S::kIdle);
    defineProperty(kPropMgrRequestedState, S::kIdle);
    // Backs 202 with mRequest, so that Node::_setProperty copies an accepted record there.
    defineExternal(kPropMgrRequest, &mRequest, sizeof mRequest);
    // The stored zero is a placeholder; _getProperty builds the node list from mNodes.
    defineProperty(kPropMgrNodes, 0);
    defineProperty(kPropMgrSavedState, S::kUndefined);
}

// Gives null before init has set the provider, for an unknown identifier, and for a node that is
// not an audio node.
AudioNode* ClientMgr::nodeFor(uint32_t id) const {
    Node* node = mProvider ? mProvider->findNode(id) : nullptr;
    return node ? node->asAudioNode() : nullptr;
}

StateChangeRequest ClientMgr::recordFor(uint32_t state) {
    return StateChangeRequest{getIdentifier(), kRequestMagic, 0, 0, state, kRequestKind, 0, 0};
}

uint32_t ClientMgr::init(AFCntl* provider) {
    uint32_t status = Node::init(provider);
    if (status != kOk) return status;
    uint32_t me = getIdentifier();
    // The first pass only checks. Registration waits until every node has been found, so a missing
    // node makes init fail before this manager is registered anywhere.
    for (uint64_t i = 0; i < mNodes->size(); ++i) {
        uint32_t id = uint32_t(mNodes->keyAt(i));
        AudioNode* node = nodeFor(id);
        if (!node) {
            logLine(__FILE__, __LINE__, "%s<%c%c%c%c>::%s() lookup of node '%c%c%c%c' failed, no such node",
                    "AFClntMgr", AF_FOURCC_ARGS(me), "init", AF_FOURCC_ARGS(id));
            logLine(__FILE__, __LINE__, "fail, stat %#x, %s(), ln %d: ", unsigned(kInternal), __func__, __LINE__);
            return kInternal;
        }
        if (node->getIdentifier() != id) return AF_COND_FAIL(nodeId == node->getIdentifier(), kInternal);
    }
    // A refusal does not end this pass: the remaining nodes are still tried, and the last error is
    // the one returned.
    for (uint64_t i = 0; i < mNodes->size(); ++i) {
        uint32_t id = uint32_t(mNodes->keyAt(i));
        uint32_t err = nodeFor(id)->registerClientManager(me);
        if (err != kOk) {
            logLine(__FILE__, __LINE__, "%s<%c%c%c%c>::%s() failed to register with node '%c%c%c%c', err %#x",
                    "AFClntMgr", AF_FOURCC_ARGS(me), "init", AF_FOURCC_ARGS(id), err);
            status = err;
        }
    }
    return status;
}

uint32_t ClientMgr::completeSuspendResume(uint32_t suspend) {
    // The manager must have walked down to 'idle' before it can be marked suspended.
    if (suspend && !(getPowerState() == S(S::kIdle))) return AF_COND_FAIL(getPowerState() == idle, kInternal);
    return Node::completeSuspendResume(suspend);
}

uint32_t ClientMgr::_getProperty(uint32_t id, void* out, size_t* inoutSize) {
    if (id == kPropMgrNodes) return mNodes->toSelector32Vec(out, inoutSize);
    return Node::_getProperty(id, out, inoutSize);
}

uint32_t ClientMgr::_setProperty(uint32_t id, const void* data, size_t size) {
    if (id == kPropMgrNodes) return kNotWritable;
    if (id != kPropMgrRequest) {
        uint32_t status = Node::_setProperty(id, data, size);
        if (status != kOk)
            (void)AF_COND_FAIL(super::_setProperty(inProperty, inPropertyData, inPropertyDataSize), status);
        return status;
    }
    if (!data) return AF_NULL_FAIL("inPropertyData", kBadArgument);
    StateChangeRequest record;
    // A bare four-byte state is widened to a full record, because the base class refuses data
    // shorter than the 48 bytes behind 202.
    if (size == sizeof(uint32_t)) {
        uint32_t state;
        // Copied rather than read through a cast, so the caller's buffer needs no particular
        // alignment.
        __builtin_memcpy(&state, data, sizeof state);
        record = recordFor(state);
    } else if (size == sizeof record) {
        __builtin_memcpy(&record, data, sizeof record);
    } else {
        // Anything but a state word or a whole record lacks the state field.
        return AF_NULL_FAIL("reqPtr", kBadArgument);
    }
    uint32_t status = _processStateChangeRequest(record);
    if (status != kOk) return AF_COND_FAIL(_processStateChangeRequest(reqPtr), status);
    return kOk;
}

// One pass per ladder step until the managers' nodes reach `target`.
uint32_t ClientMgr::walk(S target, S* cur) {
    // The direction is fixed once, from the starting state; a target equal to *cur skips the loop
    // and succeeds.
    bool up = isUp(*cur, target);
    uint32_t me = getIdentifier();
    while (!(*cur == target)) {
        S next = cur->step(up);
        *cur = getPowerState();
        // *cur has just been read again, so this confirms that the state the step was computed
        // from still holds.
        if (!cur->isSingleStep(next)) return AF_COND_FAIL(curSt.isSingleStep(reqSt), kNotPermitted);
        // Every node is asked before any is moved, so a refusal here ends the walk with all nodes
        // still on the current rung.
        for (uint64_t i = 0; i < mNodes->size(); ++i) {
            AudioNode* node = nodeFor(uint32_t(mNodes->keyAt(i)));
            if (!node) continue;
            uint32_t status;
            {
                // The lock covers this one check. requestStateChange takes it again for the step
                // itself, so readiness here does not guarantee that the step will succeed.
                LockScope scope(node->nodeLock());
                status = scope.status();
                if (status == kOk) status = node->_checkIfReadyForStateChange(me, next.value());
            }
            if (status != kOk) return status;
        }
        writeInline(kPropMgrRequestedState, next.value());
        bool pending = false;
        uint32_t status = _performStateChange(next.value(), &pending);
        if (status != kOk) return status;
        // A step left pending would be offered again for ever.
        if (pending) return AF_COND_FAIL(!pending, kBusy);
        *cur = getPowerState();
    }
    return kOk;
}

uint32_t ClientMgr::_processStateChangeRequest(const StateChangeRequest& record) {
    S cur = getPowerState(), target(record.state), req = getRequestedPowerState();
    uint32_t me = getIdentifier(), status = kOk;
    // walk writes 201 before the nodes step and stepNodes writes 200 after them, so unequal values
    // mean that a step is unfinished.
    if (!(cur == req)) {
        logLine(__FILE__, __LINE__,
                "%s<%c%c%c%c>::%s() {cur %c%c%c%c, req %c%c%c%c} cannot perform power change when busy", "AFClntMgr",
                AF_FOURCC_ARGS(me), "_processStateChangeRequest", AF_FOURCC_ARGS(cur.value()),
                AF_FOURCC_ARGS(req.value()));
        status = kBusy;
    } else if (!target.valid()) {
        // Not a rung of the ladder: walking towards it would take every node down first.
        status = AF_COND_FAIL(target.valid(), kBadArgument);
    } else {
        // The base class is named explicitly: the override in this class would treat the record as
        // a new request and come back here without end.
        status = Node::_setProperty(kPropMgrRequest, &record, sizeof record);
        if (status == kOk) status = walk(target, &cur);
    }
    if (status != kOk) {
        // walk updates cur through its pointer, so the message shows the rung where the walk
        // stopped, not where it began.
        uint32_t t = record.state, r = inlineValue(kPropMgrRequestedState), c = cur.value();
        logLine(__FILE__, __LINE__,
                "%s<%c%c%c%c> req to change state %c%c%c%c->%c%c%c%c failed with %#x, cur req state %c%c%c%c",
                "AFClntMgr", AF_FOURCC_ARGS(me), AF_FOURCC_ARGS(c), AF_FOURCC_ARGS(t), status, AF_FOURCC_ARGS(r));
    }
    return status;
}

uint32_t ClientMgr::stepNodes(const KeyTable& order, uint32_t state, bool* pending) {
    *pending = false;
    // The first refusal ends the loop with 200 unwritten; nodes earlier in the order have already
    // had their request.
    for (uint64_t i = 0; i < order.size(); ++i) {
        AudioNode* node = nodeFor(uint32_t(order.keyAt(i)));
        if (!node) continue;
        bool p = false;
        uint32_t status = node->requestStateChange(getIdentifier(), state, &p);
        if (status != kOk) return AF_COND_FAIL(node->requestStateChange(getIdentifier(), inNewState, fPending), status);
        *pending = *pending || p;
    }
    // The manager's own state moves only when no node reports a pending step. An empty order
    // therefore moves it at once.
    if (!*pending) writeInline(kPropMgrPowerState, state);
    return kOk;
}

uint32_t ClientMgr::_performStateChange(uint32_t state, bool* pending) { return stepNodes(*mNodes, state, pending); }

uint32_t ClientMgr::_handleSuspendResume(uint32_t suspend) {
    // Only bit 0 counts here: 1 and 3 suspend, 0 and 2 resume.
    bool suspending = suspend & 1;
    StateChangeRequest record = recordFor(suspending ? S::kIdle : inlineValue(kPropMgrSavedState));
    if (suspending) {
        // Returning before the save keeps the remembered state, which a repeated suspend would
        // otherwise replace with the present one.
        if (getState() == kStateSuspended) return kOk;
        // Must be saved before the walk, because stepNodes overwrites 200 at each rung on the way
        // down.
        writeInline(kPropMgrSavedState, inlineValue(kPropMgrPowerState));
    } else if (getState() == kStateReady && inlineValue(kPropMgrSavedState) == S::kUndefined) {
        // The manager is already running and no state was saved, so there is nothing to restore.
        return kOk;
    }
    uint32_t status = _processStateChangeRequest(record);
    if (status != kOk) {
        uint32_t me = getIdentifier();
        (void)AF_EXP_FAIL("_processStateChangeRequest(&req)", status);
        logLine(__FILE__, __LINE__, "%s<%c%c%c%c::%s(%d) failed, status %#x", "AFClntMgr", AF_FOURCC_ARGS(me),
                "_handleSuspendResume", int(suspend), status);
        return status;
    }
    // Cleared only after the walk has succeeded, so a failed resume keeps the state it was heading
    // for.
    if (!suspending) writeInline(kPropMgrSavedState, S::kUndefined);
    return kOk;
}

uint32_t SequenceClientMgr::init(AFCntl* provider) {
    uint32_t status = ClientMgr::init(provider);
    if (status != kOk) return AF_COND_FAIL(super::init(inProvider), status);
    for (uint64_t s = 0; s < mSequences->size(); ++s) {
        auto* seq = static_cast<const KeyTable*>(mSequences->valueAt(s));
        bool same = seq && seq->size() == mNodes->size();
        // Equal sizes plus every node found means the same set of nodes, since a KeyTable holds no
        // key twice. Only the order may differ; a null sequence fails as well.
        for (uint64_t i = 0; same && i < mNodes->size(); ++i) same = seq->find(mNodes->keyAt(i)) < seq->size();
        if (!same) return AF_COND_FAIL(mNodes == seq, kInternal);
    }
    return kOk;
}

uint32_t SequenceClientMgr::_performStateChange(uint32_t state, bool* pending) {
    S cur = getPowerState(), next(state);
    if (!(cur == next)) {
        uint32_t code = transitionCode(cur, isUp(cur, next));
        if (code != 0 && code != kAnyStepUp && code != kAnyStepDown) {
            uint64_t at = mSequences->find(code);
            // An order for the exact code wins over the general one. Code 3 without its own entry
            // falls back to kAnyStepUp, and any code above 5 to kAnyStepDown.
            if (at == mSequences->size()) at = mSequences->find(code <= 5 ? kAnyStepUp : kAnyStepDown);
            if (at < mSequences->size()) {
                auto* seq = static_cast<const KeyTable*>(mSequences->valueAt(at));
                if (seq) return stepNodes(*seq, state, pending);
            }
        }
    }
    // Reached when no order fits or its entry is null; the nodes then step in the order of mNodes.
    return ClientMgr::_performStateChange(state, pending);
}

}  // namespace af
