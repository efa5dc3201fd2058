#include "alwayson/audio/nodes/data_callback.h"

#include <string.h>

#include "alwayson/audio/framework/af_cntl.h"

namespace af {

namespace {
constexpr uint32_t kStepIntoRunning = 5;
constexpr StreamFormat kVoiceOutput{0x50434D4C, 16000, 1, 2};
constexpr uint32_t kTooLarge = 0xFFFFFFFF;
}  // namespace

CorvaneRadezDataCallback::CorvaneRadezDataCallback(PropertyTable* properties, ClientInfo* clients, NodeList* upstream,
                                                   StreamFormat upstreamFormat, const ChannelSelector* selector)
    : TransportNode(properties, clients, upstream, upstreamFormat, nullptr, kVoiceOutput),
      mOutput(kVoiceOutput),
      mSelector(selector) {
    setTransportIdentity(fourcc("vt0 "), fourcc("tnsp"), 0);
    // The ring is fixed storage: its geometry and the callback are read only.
    defineProperty(kRingSizeProperty, kRingBytes, kReadOnly);
    defineProperty(kSlotCountProperty, kSlots, kReadOnly);
    defineExternal(kCallbackProperty, &mCallback, sizeof mCallback, kReadOnly);
}

void CorvaneRadezDataCallback::installCallback(DataCallbackFn function, uint64_t context) {
    LockScope scope(mLock);
    mCallback.function = uint64_t(reinterpret_cast<uintptr_t>(function));
    mCallback.context = context;
}

uint32_t CorvaneRadezDataCallback::_performStateChange(uint32_t client, uint32_t code, bool* pending) {
    *pending = false;
    if (code == kStepIntoRunning) mSlot = 0;
    return TransportNode::_performStateChange(client, code, pending);
}

// Without a channel selector the samples pass as they come: a slot must
// hold the incoming frames whole. With one, what it makes of them.
uint32_t CorvaneRadezDataCallback::frameBytes() const {
    if (mSelector && mSelector->outBytes()) return mSelector->outBytes();
    uint32_t out = mOutput.channels * mOutput.bytesPerSample;
    uint32_t in = mUpstreamFormat.channels * mUpstreamFormat.bytesPerSample;
    return in > out ? in : out;
}

uint32_t CorvaneRadezDataCallback::_outputFramesAvailable() {
    uint32_t bytes = frameBytes();
    return bytes ? (kSlotBytes - sizeof(SubPacket)) / bytes : 0;
}

uint32_t CorvaneRadezDataCallback::payloadBytes(const void* buffer, uint64_t inBytes, uint8_t* payload) const {
    constexpr size_t kRoom = kSlotBytes - sizeof(SubPacket);
    if (!mSelector) {
        if (inBytes > kRoom) return kTooLarge;
        memcpy(payload, buffer, size_t(inBytes));
        return uint32_t(inBytes);
    }
    size_t wide = size_t(inBytes), narrow = kRoom;
    mSelector->extract(buffer, &wide, payload, &narrow);
    return wide == inBytes ? uint32_t(narrow) : kTooLarge;
}

uint32_t CorvaneRadezDataCallback::_writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp,
                                                      uint64_t position, bool) {
    if (!mCallback.function) return kOk;  // nobody listens yet: dropped
    uint64_t inBytes = uint64_t(frames) * mUpstreamFormat.channels * mUpstreamFormat.bytesPerSample;
    if (mSlot >= kSlots) return AF_NULL_FAIL("outBuffer", kNoResources);
    uint8_t* slot = mRing + size_t(mSlot) * kSlotBytes;
    uint32_t outBytes = payloadBytes(buffer, inBytes, slot + sizeof(SubPacket));
    // Frames beyond a slot would be cut: refuse the write rather than deliver part of it.
    if (outBytes == kTooLarge) return AF_NULL_FAIL("outPacket", kInternal);
    SubPacket* packet = buildSubPacket(slot, kSlotBytes, getIdentifier(), kPacketType, 0, timestamp,
                                       slot + sizeof(SubPacket), outBytes);
    if (!packet) return AF_NULL_FAIL("outPacket", kInternal);
    auto function = reinterpret_cast<DataCallbackFn>(uintptr_t(mCallback.function));
    function(mCallback.context, packet, packet->totalLength, timestamp, position);
    mSlot = (mSlot + 1) % kSlots;
    return kOk;
}

}  // namespace af
