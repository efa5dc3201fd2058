// Frames move through the graph between transport nodes: each has the
// nodes it reads from and writes to, a stream description per side and
// frame counters. An IO node owns a staging buffer and pulls: each drive
// asks its one upstream node how many frames are ready and every
// downstream node how many it can take, then moves that many (in blocks
// of at least an eighth of its buffer) from upstream to all downstream.
#pragma once
#include "alwayson/audio/framework/audio_node.h"
#include "alwayson/audio/framework/node_list.h"

namespace af {

enum TNProperties : uint32_t {
    kUpstreamNodesProperty = 150,
    kDownstreamNodesProperty = 151,
    kDownstreamFormatProperty = 152,
    kUpstreamFormatProperty = 153,
    kReadCountProperty = 154,
    kFramesInProperty = 155,
    kFramesOutProperty = 156,
    kFramesDroppedProperty = 157,
    kIOCapacityProperty = 300,
};

struct StreamFormat {
    uint32_t format;  // 'PCML'
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bytesPerSample;
};
static_assert(sizeof(StreamFormat) == 16);

class TransportNode : public AudioNode {
public:
    TransportNode(PropertyTable* properties, ClientInfo* clients, NodeList* upstream, StreamFormat upstreamFormat,
                  NodeList* downstream, StreamFormat downstreamFormat)
        : AudioNode(properties, clients),
          mUpstreamNodes(upstream),
          mDownstreamNodes(downstream),
          mUpstreamFormat(upstreamFormat),
          mDownstreamFormat(downstreamFormat) {}

    TransportNode* asTransportNode() override { return this; }
    uint32_t selfTest() override { return kOk; }
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override;

    // Frames this node can deliver now (an upstream node may set *flag).
    virtual uint32_t _inputFramesAvailable(bool* flag) { return 0; }
    // Frames this node can take now.
    virtual uint32_t _outputFramesAvailable() { return 0; }
    virtual uint32_t _readInputFrames(void* buffer, uint32_t frames, uint64_t* timestamp, uint64_t* position) {
        return kUnsupported;
    }
    virtual uint32_t _writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp, uint64_t position,
                                        bool flag) {
        return kUnsupported;
    }

    // Adds `frames` to a counter (154-157); counters wrap.
    void count(uint32_t id, uint32_t frames) { writeInline(id, inlineValue(id) + frames); }
    uint64_t position() const { return mPosition; }

protected:
    uint32_t _getProperty(uint32_t id, void* out, size_t* inoutSize) override;
    void setTransportIdentity(uint32_t id, uint32_t nodeClass, uint32_t attachable);
    void _advancePosition(uint32_t frames, uint64_t* timestamp, uint64_t* position);

    NodeList* mUpstreamNodes;
    NodeList* mDownstreamNodes;
    StreamFormat mUpstreamFormat;
    StreamFormat mDownstreamFormat;
    uint64_t mPosition = 0;
};

class IONode : public TransportNode {
public:
    IONode(PropertyTable* properties, ClientInfo* clients, NodeList* upstream, StreamFormat upstreamFormat,
           NodeList* downstream, StreamFormat downstreamFormat, void* staging, uint32_t capacity)
        : TransportNode(properties, clients, upstream, upstreamFormat, downstream, downstreamFormat),
          mStaging(staging),
          mCapacity(capacity) {}

    uint32_t init(AFCntl* provider) override;
    // One pull; *frames is what was found movable.
    void transferFrames(uint32_t* frames, bool* flag);

protected:
    void setIOIdentity(uint32_t id);

private:
    void* mStaging;
    uint32_t mCapacity;
};

}  // namespace af
