#include "alwayson/audio/nodes/mailbox.h"

#include <string.h>

#include "alwayson/hub/service/qel_types.h"

namespace af {

namespace {
constexpr uint32_t kStepIntoRunning = 5, kStepOutOfRunning = 106;
constexpr uint32_t kRunning = AudioNodeState2::kRunning;

// One count for every history message the firmware sends.
uint32_t s_historySequence = 0;
}  // namespace

CorvaneRadezAudioMailbox::CorvaneRadezAudioMailbox(PropertyTable* properties, ClientInfo* clients, NodeList* upstream,
                                                   StreamFormat upstreamFormat, NodeList* downstream,
                                                   CorvaneRadezAudioLocalCircularBuffer* history, uint32_t sourceId,
                                                   uint32_t watched, MailboxOutput* output)
    : TransportNode(properties, clients, upstream, upstreamFormat, downstream, StreamFormat{}),
      mHistory(history),
      mOutput(output),
      mWatched(watched) {
    setTransportIdentity(fourcc("mbx0"), fourcc("tnsp"), 0);
    defineProperty(kPayloadLimitProperty, kPayloadLimit);
    defineProperty(kSourceIdProperty, sourceId);
    defineProperty(kWatchedClientProperty, watched);
}

uint32_t CorvaneRadezAudioMailbox::init(AFCntl* provider) {
    if (mDownstreamNodes && mDownstreamNodes->getCount() != 0)
        return AF_COND_FAIL(0 == mDownstreamNodes.getCount(), kUnsupported);
    if (!mUpstreamNodes || mUpstreamNodes->getCount() != 1)
        return AF_COND_FAIL(1 == mUpstreamNodes.getCount(), kUnsupported);
    uint32_t status = Node::init(provider);
    if (status != kOk || !mHistory) return status;
    return mHistory->init();
}

// A history without storage would leave the host a mailbox that cannot
// keep what it promises: the node does not start.
uint32_t CorvaneRadezAudioMailbox::start() {
    if (historyBroken()) return AF_COND_FAIL(history buffer usable, kInternal);
    return TransportNode::start();
}

uint32_t CorvaneRadezAudioMailbox::_checkIfReadyForStateChange(uint32_t client, uint32_t state) {
    if (historyBroken() && state != AudioNodeState2::kIdle) return AF_COND_FAIL(history buffer usable, kNotReady);
    return TransportNode::_checkIfReadyForStateChange(client, state);
}

uint32_t CorvaneRadezAudioMailbox::_requestStateChange(uint32_t client, uint32_t state, bool* pending) {
    if (historyBroken() && state != AudioNodeState2::kIdle) return AF_COND_FAIL(history buffer usable, kNotReady);
    if (client == mWatched && mClientInfo) {
        bool wasRunning = mClientInfo->GetClientRequestedState(client) == AudioNodeState2(kRunning);
        if (state == kRunning && !wasRunning) mHistoryArmed = true;
        else if (state != kRunning && wasRunning) mHistoryArmed = false;
    }
    return AudioNode::_requestStateChange(client, state, pending);
}

uint32_t CorvaneRadezAudioMailbox::_performStateChange(uint32_t client, uint32_t code, bool* pending) {
    *pending = false;
    if (code == kStepOutOfRunning && mHistory) mHistory->clear();
    if (code == kStepIntoRunning) mLastFailureLog = 0;
    uint32_t status = TransportNode::_performStateChange(client, code, pending);
    if (status != kOk) {
        logLine(__FILE__, __LINE__, "exp \"%s\" fail, %s(), ln %d, stat %#x",
                "super::_performStateChange(inClientMgrId, inType, outPending)", __func__, __LINE__, status);
    }
    return status;
}

// Property 300 may be rewritten; the packet area is what it is.
uint32_t CorvaneRadezAudioMailbox::payloadLimit() {
    uint32_t limit = inlineValue(kPayloadLimitProperty);
    return limit < kPayloadLimit ? limit : kPayloadLimit;
}

uint32_t CorvaneRadezAudioMailbox::_outputFramesAvailable() {
    uint32_t bytes = frameBytes();
    return bytes ? payloadLimit() / bytes : 0;
}

bool CorvaneRadezAudioMailbox::watchedWantsRunning() const {
    return mClientInfo && mClientInfo->GetClientRequestedState(mWatched) == AudioNodeState2(kRunning);
}

uint32_t CorvaneRadezAudioMailbox::_writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp,
                                                      uint64_t position, bool) {
    mHeader = nullptr;
    uint64_t bytes = uint64_t(frames) * frameBytes();
    if (!buffer) return fail(buffer, frames, timestamp, position, kInternal);
    ++mSequence;
    SubPacket* header = nullptr;
    if (bytes <= payloadLimit())
        header = buildSubPacket(mArea + sizeof(MailboxPacketHead), payloadLimit() + sizeof(SubPacket),
                                inlineValue(kSourceIdProperty), kCmdLive, mSequence, timestamp, buffer, size_t(bytes));
    if (!header) return fail(buffer, frames, timestamp, position, kNoMemory);
    mHeader = header;
    MailboxPacketHead head{timestamp, position * frameBytes(), header->totalLength + uint32_t(sizeof head)};
    memcpy(mArea, &head, sizeof head);
    if (uint32_t status = _sendPacket(mArea)) return fail(buffer, frames, timestamp, position, status);
    if (!mHistory) return kOk;
    mHistory->setLast(head.timestamp, head.position);
    mHistory->append(buffer, size_t(bytes));
    return kOk;
}

uint32_t CorvaneRadezAudioMailbox::fail(const void* frames, uint32_t count, uint64_t timestamp, uint64_t position,
                                        uint32_t status) {
    uint64_t t = now();
    if (mLastFailureLog == 0 || t - mLastFailureLog >= kFailureLogInterval) {
        logLine(__FILE__, __LINE__, "%s::%s(%p %d %lld %lld) {pckt %p} fail, st %#x", "Mbox", "_writeOutputFrames",
                frames, int(count), (long long)timestamp, (long long)position, static_cast<void*>(mHeader), status);
        mLastFailureLog = t ? t : 1;
    }
    return status;
}

uint32_t CorvaneRadezAudioMailbox::_sendPacket(uint8_t* area) {
    if (!watchedWantsRunning()) return kOk;
    if (mHistory && mHistoryArmed && mHistory->holdsData()) sendHistory();
    MailboxPacketHead head;
    memcpy(&head, area, sizeof head);
    if (mOutput) mOutput->sendLive(head.timestamp, area, head.length);
    mHistoryArmed = false;
    return kOk;
}

void CorvaneRadezAudioMailbox::sendHistory() {
    if (!mOutput) return;
    const uint8_t *older, *newer;
    uint32_t olderBytes, newerBytes;
    mHistory->parts(&older, &olderBytes, &newer, &newerBytes);
    uint32_t held = olderBytes + newerBytes;
    uint64_t t = now();
    // The record header counts every byte the record carries.
    QelRecordHeader record;
    qel_record_header_fill(&record, kHistoryType, held + uint32_t(sizeof(SubPacket) + sizeof(MailboxPacketHead)), 0, 0,
                           t);
    SubPacket header;
    buildSubPacket(&header, sizeof header, 0, kCmdHistory, s_historySequence++, t, nullptr, 0);
    MailboxPacketHead last{mHistory->lastTimestamp(), mHistory->lastPosition(), held + uint32_t(sizeof last)};
    const MailboxOutput::Segment segments[5] = {{&record, sizeof record},
                                                {&header, sizeof header},
                                                {&last, sizeof last},
                                                {older, olderBytes},
                                                {newer, newerBytes}};
    mOutput->sendHistory(segments, 5);
}

}  // namespace af
