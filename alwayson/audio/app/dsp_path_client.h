// A high-power client ('hpai'): a sequence client manager over the DSP
// path's device nodes, up in dependency order and down in reverse.
#pragma once
#include "alwayson/audio/app/node_sequence.h"
#include "alwayson/audio/framework/client_manager.h"
#include "alwayson/audio/framework/property_table.h"

namespace af {

class DspPathClient : public SequenceClientMgr {
public:
    static constexpr uint32_t kMaxNodes = NodeSequence::kMaxNodes;
    DspPathClient(uint32_t id, const uint32_t* up, const uint32_t* down, uint32_t count);

private:
    PropertyStore<11> mStore;
    NodeSequence mSequence;
};

}  // namespace af
