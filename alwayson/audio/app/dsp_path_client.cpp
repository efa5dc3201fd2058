#include "alwayson/audio/app/dsp_path_client.h"

#include "alwayson/audio/framework/power_state.h"

namespace af {

DspPathClient::DspPathClient(uint32_t id, const uint32_t* up, const uint32_t* down, uint32_t count)
    : SequenceClientMgr(&mStore, &mSequence.nodes, &mSequence.sequences) {
    mSequence.init(up, down, count);
    setClientIdentity(id);
}

}  // namespace af
