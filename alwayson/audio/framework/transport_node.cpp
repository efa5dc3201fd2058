#include "alwayson/audio/framework/transport_node.h"

#include "alwayson/audio/framework/af_cntl.h"

namespace af {

namespace {
constexpr uint32_t kStepIntoRunning = 5;
}  // namespace

void TransportNode::setTransportIdentity(uint32_t id, uint32_t nodeClass, uint32_t attachable) {
    setAudioIdentity(id, nodeClass, attachable);
    defineProperty(kUpstreamNodesProperty, 0);
    defineProperty(kDownstreamNodesProperty, 0);
    defineExternal(kDownstreamFormatProperty, &mDownstreamFormat, sizeof mDownstreamFormat);
    defineExternal(kUpstreamFormatProperty, &mUpstreamFormat, sizeof mUpstreamFormat);
    for (uint32_t p = kReadCountProperty; p <= kFramesDroppedProperty; ++p) defineProperty(p, 0);
}

uint32_t TransportNode::_getProperty(uint32_t id, void* out, size_t* inoutSize) {
    if (!out) return AF_NULL_FAIL("outPropertyData", kBadArgument);
    if (!inoutSize) return AF_NULL_FAIL("inoutPropertyDataSize", kBadArgument);
    if (id == kUpstreamNodesProperty || id == kDownstreamNodesProperty) {
        NodeList* list = id == kUpstreamNodesProperty ? mUpstreamNodes : mDownstreamNodes;
        if (!list) return AF_NULL_FAIL("nodeList", kNoResources);
        uint32_t status = list->toSelector32Vec(out, inoutSize);
        if (status != kOk)
            (void)AF_EXP_FAIL(id == kUpstreamNodesProperty
                                  ? "mUpstreamNodes.toSelector32Vec(outPropertyData, (*inoutPropertyDataSize))"
                                  : "mDownstreamNodes.toSelector32Vec(outPropertyData, (*inoutPropertyDataSize))",
                              status);
        return status;
    }
    return AudioNode::_getProperty(id, out, inoutSize);
}

uint32_t TransportNode::_performStateChange(uint32_t client, uint32_t code, bool* pending) {
    if (code == kStepIntoRunning) {
        for (uint32_t p = kFramesInProperty; p <= kFramesDroppedProperty; ++p) writeInline(p, 0);
        mPosition = 0;
    }
    return _completeStateChange(client, code, pending);
}

void TransportNode::_advancePosition(uint32_t frames, uint64_t* timestamp, uint64_t* position) {
    mPosition += frames;
    *position = mPosition;
    *timestamp = mProvider ? mProvider->timestamp() : 0;
}

void IONode::setIOIdentity(uint32_t id) {
    setTransportIdentity(id, fourcc("io  "), 0);
    defineProperty(kIOCapacityProperty, mCapacity);
}

uint32_t IONode::init(AFCntl* provider) {
    uint32_t status = Node::init(provider);
    if (status != kOk) return status;
    if (!mStaging || mCapacity == 0) return AF_COND_FAIL(staging buffer and capacity, kInternal);
    if (!mUpstreamNodes || mUpstreamNodes->getCount() != 1)
        return AF_COND_FAIL(1 == mUpstreamNodes.getCount(), kInternal);
    return kOk;
}

namespace {
bool running(TransportNode* node) { return node->getPowerState() == AudioNodeState2(AudioNodeState2::kRunning); }
}  // namespace

void IONode::transferFrames(uint32_t* frames, bool* flag) {
    LockScope own(mLock);
    bool noFlag = false;
    if (!flag) flag = &noFlag;
    *frames = 0;
    if (own.status() != kOk || !mStaging || !mCapacity || !running(this)) return;
    Node* first = mUpstreamNodes ? mUpstreamNodes->at(0) : nullptr;
    TransportNode* upstream = first ? first->asTransportNode() : nullptr;
    if (!upstream) return;
    uint32_t avail = mCapacity;
    {
        LockScope scope(upstream->nodeLock());
        uint32_t ready = upstream->_inputFramesAvailable(flag);
        if (ready < avail) avail = ready;
    }
    for (uint32_t i = 0; mDownstreamNodes && i < mDownstreamNodes->getCount(); ++i) {
        TransportNode* node = mDownstreamNodes->at(i)->asTransportNode();
        if (!node) continue;
        LockScope scope(node->nodeLock());
        uint32_t room = node->_outputFramesAvailable();
        if (room < avail) avail = room;
    }
    count(kFramesInProperty, avail);
    if (avail >= mCapacity / 8) {
        uint64_t timestamp = 0, position = 0;
        bool read = false;
        {
            LockScope scope(upstream->nodeLock());
            upstream->count(kReadCountProperty, 1);
            if (running(upstream)) {
                read = upstream->_readInputFrames(mStaging, avail, &timestamp, &position) == kOk;
                if (read) upstream->count(kFramesInProperty, avail);
            } else {
                upstream->count(kFramesDroppedProperty, avail);
            }
        }
        // Without a good read the buffer holds no frames of this pull: offer none.
        for (uint32_t i = 0; read && mDownstreamNodes && i < mDownstreamNodes->getCount(); ++i) {
            TransportNode* node = mDownstreamNodes->at(i)->asTransportNode();
            if (!node) continue;
            LockScope scope(node->nodeLock());
            if (!running(node)) node->count(kFramesDroppedProperty, avail);
            else if (node->_writeOutputFrames(mStaging, avail, timestamp, position, *flag) == kOk)
                node->count(kFramesOutProperty, avail);
        }
    }
    *frames = avail;
    count(kFramesOutProperty, avail);
}

}  // namespace af
