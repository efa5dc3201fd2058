#include "alwayson/audio/nodes/data_callback.h"

#include <string.h>

#include "alwayson/audio/framework/af_cntl.h"

namespace af {

namespace {
constexpr uint32_t kStepIntoRunning = 5;
constexpr StreamFormat kVoiceOutput{0x50434D4C, 16000, 1, 2};
}  // namespace

CorvaneRadezDataCallback::CorvaneRadezDataCallback(PropertyTable* properties, ClientInfo* clients,
                                                   NodeList* upstream, StreamFormat upstreamFormat)
    : TransportNode(properties, clients, upstream, upstreamFormat, nullptr, kVoiceOutput), mOutput(kVoiceOutput) {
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
// hold the incoming frames whole.
uint32_t CorvaneRadezDataCallback::frameBytes() const {
    uint32_t out = mOutput.channels * mOutput.bytesPerSample;
    uint32_t in = mUpstreamFormat.channels * mUpstreamFormat.bytesPerSample;
    return in > out ? in : out;
}

uint32_t CorvaneRadezDataCallback::_outputFramesAvailable() {
    uint32_t bytes = frameBytes();
    return bytes ? (kSlotBytes - sizeof(SubPacket)) / bytes : 0;
}

uint32_t CorvaneRadezDataCallback::_writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp,
                                                      uint64_t position, bool) {
    if (!mCallback.function) return kOk;  // nobody listens yet: dropped
    uint64_t inBytes = uint64_t(frames) * mUpstreamFormat.channels * mUpstreamFormat.bytesPerSample;
    if (mSlot >= kSlots) return AF_NULL_FAIL("outBuffer", kNoResources);
    uint8_t* slot = mRing + size_t(mSlot) * kSlotBytes;
    // Frames beyond a slot would be cut: refuse the write rather than deliver part of it.
    if (inBytes > kSlotBytes - sizeof(SubPacket)) return AF_NULL_FAIL("outPacket", kInternal);
    memcpy(slot + sizeof(SubPacket), buffer, size_t(inBytes));
    SubPacket* packet = buildSubPacket(slot, kSlotBytes, getIdentifier(), kPacketType, 0, timestamp,
                                       slot + sizeof(SubPacket), size_t(inBytes));
    if (!packet) return AF_NULL_FAIL("outPacket", kInternal);
    auto function = reinterpret_cast<DataCallbackFn>(uintptr_t(mCallback.function));
    function(mCallback.context, packet, packet->totalLength, timestamp, position);
    mSlot = (mSlot + 1) % kSlots;
    return kOk;
}

}  // namespace af
