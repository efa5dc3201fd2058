// Sizes the configuration selection works from: the largest front-end and
// raw outputs over the multi-camera session's channels.
#include "camera/controller/ds_controller_base.h"
#include "camera/device/system_configurator.h"

namespace {
constexpr uint32_t kDepthChannel = 5;  // has no front-end output of its own
constexpr uint8_t kNoSyncGroup = 0xFF;
}  // namespace

// A channel outside every synchronisation group (or no session at all)
// may take the whole sensor: the system maximum then.
bool CDSControllerBase::maxOutputSize(bool fes, uint64_t& w, uint64_t& h) const {
    w = h = 0;
    bool unsynced = false;
    for (uint32_t c = 0; mChannels && c < mChannelCount; ++c) {
        if (!(mSessionChannelMask >> c & 1) || (fes && c == kDepthChannel)) continue;
        const sDSCChannelInfo& r = mChannels[c];
        const uint64_t cw = fes ? r.maxFesWidth : r.rawWidth, ch = fes ? r.maxFesHeight : r.rawHeight;
        if (cw > w) w = cw;
        if (ch > h) h = ch;
        if (mSyncGroup[c] == kNoSyncGroup) unsynced = true;
    }
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    if ((mSessionChannelMask == 0 || unsynced) && sc) {
        w = sc->Fixed60();
        h = sc->Fixed61();
    }
    return unsynced;
}

int CDSControllerBase::GetMaxFESOutputSize(uint64_t* w, uint64_t* h) {
    uint64_t mw, mh;
    const bool unsynced = maxOutputSize(true, mw, mh);
    Print("GetMaxFESOutputSize():W=%ld,H=%ld,bHasNoneSyncCh=%d,activeChMask=%#x,activeChCnt=%d\n",
          static_cast<long>(mw), static_cast<long>(mh), unsynced ? 1 : 0, mSessionChannelMask,
          static_cast<int>(mSessionChannelCount));
    if (w) *w = mw;
    if (h) *h = mh;
    return 0;
}

int CDSControllerBase::GetMaxRawOutputSize(uint64_t* w, uint64_t* h) {
    uint64_t mw, mh;
    maxOutputSize(false, mw, mh);
    if (w) *w = mw;
    if (h) *h = mh;
    return 0;
}
