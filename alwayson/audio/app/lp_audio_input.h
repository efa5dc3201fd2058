// A low-power audio input client ('lpai' without, 'lai ' with the voice
// trigger): a sequence client manager over the capture path that powers
// 'pdm0' first and, going down, stops the pacing 'in0 ' before it.
#pragma once
#include "alwayson/audio/framework/client_manager.h"
#include "alwayson/audio/framework/property_table.h"
#include "alwayson/audio/framework/transport_node.h"

namespace af {

class LPAudioInput : public SequenceClientMgr {
public:
    static constexpr uint32_t kFlagProperty = 300, kFormatProperty = 302;
    static constexpr uint32_t kMaxNodes = 4;

    // `up` lists the nodes in power-up order; `down` in power-down order.
    LPAudioInput(uint32_t id, uint32_t flag, StreamFormat format, const uint32_t* up, const uint32_t* down,
                 uint32_t count);

private:
    PropertyStore<14> mStore;
    uint32_t mNodeKeys[kMaxNodes] = {}, mUpKeys[kMaxNodes] = {}, mDownKeys[kMaxNodes] = {};
    uint32_t mSequenceKeys[2] = {};
    void* mSequenceValues[2] = {};
    KeyTable mNodeTable, mUp, mDown, mSequenceTable;
    StreamFormat mFormat;
};

}  // namespace af
