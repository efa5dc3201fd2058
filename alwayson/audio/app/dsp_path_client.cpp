#include "alwayson/audio/app/dsp_path_client.h"

#include "alwayson/audio/framework/power_state.h"

namespace af {

DspPathClient::DspPathClient(uint32_t id, const uint32_t* up, const uint32_t* down, uint32_t count)
    : SequenceClientMgr(&mStore, &mNodeTable, &mSequenceTable) {
    if (count > kMaxNodes) count = kMaxNodes;
    mNodeTable.init(mNodeKeys, nullptr, kMaxNodes, false);
    mUp.init(mUpKeys, nullptr, kMaxNodes, true);
    mDown.init(mDownKeys, nullptr, kMaxNodes, true);
    for (uint32_t i = 0; i < count; ++i) {
        mNodeTable.insert(up[i]);
        mUp.insert(up[i]);
        mDown.insert(down[i]);
    }
    mSequenceTable.init(mSequenceKeys, mSequenceValues, 2, false);
    mSequenceTable.insertWithValue(kAnyStepUp, &mUp);
    mSequenceTable.insertWithValue(kAnyStepDown, &mDown);
    setClientIdentity(id);
}

}  // namespace af
