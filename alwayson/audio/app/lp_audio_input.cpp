#include "alwayson/audio/app/lp_audio_input.h"

#include "alwayson/audio/framework/power_state.h"

namespace af {

LPAudioInput::LPAudioInput(uint32_t id, uint32_t flag, StreamFormat format, const uint32_t* up, const uint32_t* down,
                           uint32_t count)
    : SequenceClientMgr(&mStore, &mNodeTable, &mSequenceTable), mFormat(format) {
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
    defineProperty(kFlagProperty, flag);
    defineExternal(kFormatProperty, &mFormat, sizeof mFormat, kReadOnly);
}

}  // namespace af
