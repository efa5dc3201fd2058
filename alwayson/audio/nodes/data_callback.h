// 'vt0 ': the end of the voice path. Each batch of frames it is given
// becomes a packet (36-byte header, then the samples) in one of four ring
// slots and is handed to the callback another service installed. A slot
// is reused four packets later: a consumer copies what it keeps.
#pragma once
#include "alwayson/audio/app/channel_selector.h"
#include "alwayson/audio/framework/transport_node.h"

namespace af {

enum DataCallbackProperty : uint32_t {
    kRingSizeProperty = 300,
    kSlotCountProperty = 301,
    kCallbackProperty = 302,
};

using DataCallbackFn = uint32_t (*)(uint64_t context, const void* packet, uint32_t bytes, uint64_t timestamp,
                                    uint64_t sampleTime);

class CorvaneRadezDataCallback : public TransportNode {
public:
    // The graph's store for 'vt0 ': what it carries and one more.
    using Properties = PropertyStore<20>;
    static constexpr uint32_t kSlots = 4, kSlotBytes = 880, kRingBytes = kSlots * kSlotBytes;
    static constexpr uint32_t kPacketType = 1;

    // With a selector the packets carry its channels of the incoming frames.
    CorvaneRadezDataCallback(PropertyTable* properties, ClientInfo* clients, NodeList* upstream,
                             StreamFormat upstreamFormat, const ChannelSelector* selector = nullptr);

    // Firmware only: a function pointer is never taken from a property write.
    void installCallback(DataCallbackFn function, uint64_t context);

    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override;
    uint32_t _outputFramesAvailable() override;
    uint32_t _writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp, uint64_t position,
                                bool flag) override;
    uint32_t slotIndex() const { return mSlot; }

private:
    struct Callback {
        uint64_t function;
        uint64_t context;
    };
    uint32_t frameBytes() const;
    uint32_t payloadBytes(const void* buffer, uint64_t inBytes, uint8_t* payload) const;

    StreamFormat mOutput;
    const ChannelSelector* mSelector;
    Callback mCallback{};
    uint8_t mRing[kRingBytes] = {};
    uint32_t mSlot = 0;
};

}  // namespace af
