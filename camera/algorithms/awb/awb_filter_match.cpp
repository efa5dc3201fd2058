// The white-balance filter's multi-camera road: a synchronised frame
// behind the group's newest master tag holds its gains; a switch of
// master hands the group's state to the new one; after a master's frame,
// every other active channel of its group gets its entry of the master's
// record from the master's gains, takes those gains as its own manual
// ones, and the master's state as the group's.
#include <string.h>

#include "camera/algorithms/awb/awb_filter.h"
#include "camera/algorithms/awb/awb_slave_match.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

using namespace awbfilter;

static_assert(sizeof(awbmatch::sSlaveCameraAWBParam) == sizeof(sSlaveCameraAWBParam),
              "the record's slave entries are the matching's own");

namespace awbfilter {
// What the channel's commands gave, over the built-in defaults where the
// host sent nothing (a colour configuration and CCM bases of zeros).
awbmatch::SensorConfigAWBParams SlaveConfigOf(const sSensorConfigAWB& s) {
    awbmatch::SensorConfigAWBParams p = awbmatch::DefaultSlaveConfig(s.fileVersion[0]);
    memcpy(p.biasRaw, s.calBias, sizeof p.biasRaw);
    memcpy(p.x2CctLut, s.x2cct, sizeof p.x2CctLut);
    bool cscSent = false;
    for (uint32_t i = 1; i < sSensorConfigAWB::kCscValues; ++i) cscSent = cscSent || s.csc[i] != 0;
    if (cscSent) {
        static_assert(sizeof s.csc == offsetof(awbmatch::sCameraColorConfig, scale));
        memcpy(&p.colorConfig, s.csc, sizeof s.csc);
        if (s.colorHist[0] && s.colorHist[1]) memcpy(p.colorConfig.scale, s.colorHist, sizeof p.colorConfig.scale);
    }
    bool basesSent = false;
    for (const auto& row : s.ccm2d)
        for (int16_t v : row) basesSent = basesSent || v != 0;
    if (basesSent) memcpy(p.ccmBases, s.ccm2d, sizeof p.ccmBases);
    return p;
}
bool MatchingDue(uint8_t master, uint16_t updateWord, uint8_t group, bool synced) {
    return master && updateWord && (group != 0xFF || synced);
}

bool SlaveOfGroup(const sCAWBRec& master, uint64_t ch, const sCAWBRec* other, uint64_t k) {
    return k != ch && other && other->state != kIdle && other->syncGroup == master.syncGroup;
}

awbmatch::sFlashResult FlashResultOf(const CAWBAFERidez& master, uint8_t linkedChannel) {
    const uint32_t* g = master.flashWp.flashWpGain;
    return {master.mainFlashResult, master.flashWp.flashShare, {g[0], g[1], g[2]}, linkedChannel};
}
}  // namespace awbfilter

// Only a master's frame with a record, in a group or synchronised.
void CAWBCorvane::MatchSlaves(uint64_t ch, const sMetaData& meta, sAWBMetaData* rec) {
    const sCAWBRec& r = *mRecs[ch];
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const bool synced = sc && sc->MSSyncGet(static_cast<uint32_t>(ch));
    if (!MatchingDue(meta.aeMaster, rec->state, r.syncGroup, synced)) return;
    const CAWBAFERidez& master = mChannels[ch]->core;
    const awbmatch::sFlashResult flash = FlashResultOf(master, meta.linkedChannel);
    for (uint32_t k = 0; k < kChannels; ++k) {
        awbmatch::sSlaveCameraAWBParam e{};
        e.channel = k;
        const sCAWBRec* s = mRecs[k];
        if (mChannels[k] && SlaveOfGroup(r, ch, s, k)) {
            awbmatch::SensorConfigAWBParams p = SlaveConfigOf(s->sensorConfig);
            awbmatch::ProcessMatchSlaveAWB(master, static_cast<uint8_t>(k), &p, &e, nullptr, &flash);
            awbmatch::UpdateMatchedWBGain(mChannels[k]->core, e.gain[0], e.gain[1], e.gain[2]);
            if (++mMatched[k] == 1)
                CLogger::Print("%s: ch %u matched to master ch %u: gains R %u G %u B %u, %u K\n", Name(),
                               static_cast<unsigned>(k), static_cast<unsigned>(ch), static_cast<unsigned>(e.gain[0]),
                               static_cast<unsigned>(e.gain[1]), static_cast<unsigned>(e.gain[2]),
                               static_cast<unsigned>(e.cct));
        }
        memcpy(&rec->slaveParam[k], &e, sizeof e);
    }
}

bool CAWBCorvane::Synced(uint64_t ch) const {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    return sc && sc->MSSyncGet(static_cast<uint32_t>(ch));
}

// The tags are 24 bits and compared modulo their range, so the group
// goes on past their wrap; the first frame after a master stopped takes
// any tag.
void CAWBCorvane::SyncHold(uint64_t ch, const sMetaData& meta) {
    if (!Synced(ch)) return;
    constexpr uint32_t kTag = 0xFFFFFF, kHalf = 0x800000;
    const uint32_t tag = meta.syncTag & kTag;
    const bool newest = mFirstFrame || ((tag - mLastSyncTag) & kTag) < kHalf;
    if (newest && meta.aeMaster) {
        if (!meta.sifrRequest) mLastSyncTag = tag;
        return;
    }
    if (meta.sifrRequest) return;
    mChannels[ch]->core.SetSkipNextEstimate(1);
    if (!meta.awbHoldHint)
        CLogger::Error("WRN: ", "filters/Algorithm/3A/CAWBCorvane", __LINE__,
                       "ch=%d fn=%d syncTag=%d < %d mS=%d mP=%d mChPrev=%d\n", static_cast<int>(meta.channel),
                       static_cast<int>(meta.frameNumber), static_cast<int>(tag), static_cast<int>(mLastSyncTag),
                       meta.aeMaster, meta.primaryStream, mLastChannel);
}

void CAWBCorvane::HandOver(uint64_t ch, sMetaData& meta) {
    if (meta.aeMaster && ch != mLastChannel && !mFirstFrame && Synced(ch)) mHandOverPending = 1;
    mLastChannel = static_cast<uint8_t>(ch);
    sCAWBRec& r = *mRecs[ch];
    r.lastMaster = meta.aeMaster;
    if (!mHandOverPending || mUseCase < kFirstMultiCamUseCase) return;
    meta.awbHandOver = 1;
    ++mHandedOver[ch];
    CAWBAFERidez& core = mChannels[ch]->core;
    core.SetInternalAWBMetaData(&r.sharedInternal);
    if (r.faceAWB) core.faceRecord = r.sharedFace;
    if (r.flickerAWB) core.photometerMeta = r.sharedPhotometer;
}

// A group master's state, after its step, is what a new master of the
// group starts from.
void CAWBCorvane::ShareWithGroup(uint64_t ch) {
    if (mUseCase < kFirstMultiCamUseCase) return;
    sCAWBRec& r = *mRecs[ch];
    const CAWBAFERidez& core = mChannels[ch]->core;
    if (r.flickerAWB) r.sharedPhotometer = core.photometerMeta;
    if (r.faceAWB) r.sharedFace = core.faceRecord;
    core.GetInternalAWBMetaData(&r.sharedInternal);
    if (!r.lastMaster || (r.syncGroup == 0xFF && !Synced(ch))) return;
    for (uint32_t k = 0; k < kChannels; ++k) {
        sCAWBRec* o = mRecs[k];
        if (k == ch || !o || o->syncGroup != r.syncGroup) continue;
        if (r.flickerAWB) o->sharedPhotometer = r.sharedPhotometer;
        if (r.faceAWB) o->sharedFace = r.sharedFace;
        o->sharedInternal = r.sharedInternal;
    }
}

// A stopped channel that was the group's master leaves the road as it
// started.
void CAWBCorvane::ForgetMaster(uint64_t ch) {
    if (!mRecs[ch]->lastMaster) return;
    mLastSyncTag = 0;
    mFirstFrame = 1;
    mHandOverPending = mLastChannel = 0;
}
