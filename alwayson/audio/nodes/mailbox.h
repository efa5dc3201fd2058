// 'mbx0': the host's end of the low-power path. Each block 'in0 ' pushes
// becomes one live record (type 238: time, byte position, length, a
// framework header, the frames) while the watched client ('lpai') wants
// the node running, and enters the history either way; the watched
// client's move to 'runn' sends the history once, just before the first
// live record.
#pragma once
#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/transport_node.h"
#include "alwayson/audio/nodes/history_buffer.h"

namespace af {

enum MailboxProperty : uint32_t {
    kPayloadLimitProperty = 300,
    kSourceIdProperty = 301,
    kWatchedClientProperty = 302,
};

// Where the records go (the audio service's row and endpoint).
class MailboxOutput {
public:
    struct Segment {
        const void* address;
        uint64_t length;
    };
    virtual ~MailboxOutput() = default;
    virtual void sendLive(uint64_t timestamp, const void* record, uint32_t length) = 0;
    // `segments[0]` is the 24-byte service record header.
    virtual uint32_t sendHistory(const Segment* segments, uint32_t count) = 0;
};

// The live record's first 20 bytes; the framework header and frames follow.
struct __attribute__((packed)) MailboxPacketHead {
    uint64_t timestamp;
    uint64_t position;  // bytes: frames x channels x bytes per sample
    uint32_t length;    // of the rest and these 20 bytes: framework total + 20
};
static_assert(sizeof(MailboxPacketHead) == 20);

class CorvaneRadezAudioMailbox : public TransportNode {
public:
    // The graph's store for 'mbx0': exactly what it carries.
    using Properties = PropertyStore<20>;
    static constexpr uint32_t kPayloadLimit = 4224;
    static constexpr uint32_t kLiveType = 238, kHistoryType = 32;
    static constexpr uint32_t kCmdLive = 1, kCmdHistory = 5;
    static constexpr uint64_t kFailureLogInterval = 7000000;
    static constexpr size_t kAreaBytes = sizeof(MailboxPacketHead) + sizeof(SubPacket) + kPayloadLimit;

    CorvaneRadezAudioMailbox(PropertyTable* properties, ClientInfo* clients, NodeList* upstream,
                             StreamFormat upstreamFormat, NodeList* downstream,
                             CorvaneRadezAudioLocalCircularBuffer* history, uint32_t sourceId, uint32_t watched,
                             MailboxOutput* output);

    uint32_t init(AFCntl* provider) override;
    uint32_t start() override;
    uint32_t _checkIfReadyForStateChange(uint32_t client, uint32_t state) override;
    uint32_t _requestStateChange(uint32_t client, uint32_t state, bool* pending) override;
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override;
    uint32_t _outputFramesAvailable() override;
    uint32_t _writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp, uint64_t position,
                                bool flag) override;

    bool historyArmed() const { return mHistoryArmed; }
    uint32_t sequence() const { return mSequence; }

protected:
    virtual uint32_t _sendPacket(uint8_t* area);

private:
    uint32_t payloadLimit();
    uint32_t frameBytes() const { return mUpstreamFormat.channels * mUpstreamFormat.bytesPerSample; }
    bool watchedWantsRunning() const;
    bool historyBroken() const { return mHistory && !mHistory->usable(); }
    void sendHistory();
    uint32_t fail(const void* frames, uint32_t count, uint64_t timestamp, uint64_t position, uint32_t status);
    uint64_t now() const { return mProvider ? mProvider->timestamp() : 0; }

    CorvaneRadezAudioLocalCircularBuffer* mHistory;
    MailboxOutput* mOutput;
    alignas(8) uint8_t mArea[kAreaBytes] = {};
    SubPacket* mHeader = nullptr;  // the packet being failed, for the log
    uint64_t mLastFailureLog = 0;
    uint32_t mSequence = 0;
    bool mHistoryArmed = false;
    uint32_t mWatched;
};

}  // namespace af
