// A low-power audio input client ('lpai' without, 'lai ' with the voice
// trigger): a sequence client manager over the capture path that powers
// 'pdm0' first and, going down, stops the pacing 'in0 ' before it. Its
// channel control (301) picks the microphones the path carries and which
// of them the host and the voice trigger get.
#pragma once
#include "alwayson/audio/app/channel_selector.h"
#include "alwayson/audio/app/node_sequence.h"
#include "alwayson/audio/framework/client_manager.h"
#include "alwayson/audio/framework/property_table.h"
#include "alwayson/audio/framework/transport_node.h"

namespace af {

struct RadezChannelControl {
    uint32_t available;
    uint32_t enabled;
    uint32_t voiceTrigger;
    uint32_t host;
};
static_assert(sizeof(RadezChannelControl) == 16);

// What the channel control reshapes besides the nodes' stream formats.
struct ChannelPaths {
    ChannelSelector* mailbox;  // the host's history
    ChannelSelector* voice;    // 'vt0 '
    void (*setCaptureMask)(void* context, uint32_t mask);
    void* context;
};

class LPAudioInput : public SequenceClientMgr {
public:
    static constexpr uint32_t kFlagProperty = 300, kChannelControlProperty = 301, kFormatProperty = 302;
    static constexpr uint32_t kMaxNodes = NodeSequence::kMaxNodes;
    // The capture path's microphones.
    static constexpr uint32_t kMicrophones = 0x1F;
    static constexpr RadezChannelControl kDefaultControl{0x1F, 0x1F, 0x1, 0x1F};

    // `up` lists the nodes in power-up order; `down` in power-down order.
    LPAudioInput(uint32_t id, uint32_t flag, StreamFormat format, const uint32_t* up, const uint32_t* down,
                 uint32_t count, ChannelPaths paths = {});

    const RadezChannelControl& channelControl() const { return mControl; }

protected:
    uint32_t _setProperty(uint32_t id, const void* data, size_t size) override;
    virtual uint32_t _setChannelControl(const RadezChannelControl* control);

private:
    uint32_t setFormat(uint32_t node, uint32_t id, const StreamFormat& format, const char* what);

    PropertyStore<14> mStore;
    NodeSequence mSequence;
    StreamFormat mFormat;
    RadezChannelControl mControl = kDefaultControl;
    ChannelPaths mPaths;
};

}  // namespace af
