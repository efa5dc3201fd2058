// The multi-sync wrapper's frame by frame: the group's frame and its tag,
// a follower's start by its leader, the issue decisions, the frame
// master's switch, the exposure results' cache, and the group commands
// (220, 222) that set them.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/master_slave_sync.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/image_sensor.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kSyncCounterMask = 0xFFFFFF;  // the tag's bits 0-23
constexpr uint32_t kSyncOnBit = 1u << 31, kGroupCountMask = 0x0F000000;

}  // namespace

struct CImageCaptureRidezMultiSyncCams::sAeCacheEntry {
    uint32_t camera;
    sAEMetaData meta;
};

CImageCaptureRidezMultiSyncCams::sAeCacheEntry* CImageCaptureRidezMultiSyncCams::AeCacheNew() {
    return new sAeCacheEntry[kAeCacheEntries];
}

void CImageCaptureRidezMultiSyncCams::AeCacheDelete(sAeCacheEntry* c) { delete[] c; }

void CImageCaptureRidezMultiSyncCams::GroupFrame() {
    if (mSyncMode == kSyncStreaming) MultiAeControl();
    if (mCounterRestart && mSyncMode != kSyncOff) {
        mFrameCounter = 0;
        mCounterRestart = false;
    }
    mFrameCounter = (mFrameCounter + 1) & kSyncCounterMask;
    uint32_t tag = mFrameCounter;
    if (mSyncMode != kSyncOff) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < mCount; ++i)
            if (mMembers[i] && mMembers[i]->StreamingStarted() && mIssue[i].issueGo) ++count;
        tag |= kSyncOnBit | (count << 24 & kGroupCountMask);
    }
    for (uint32_t m = 0; m < mCount; ++m)
        if (mMembers[m]) mMembers[m]->SyncTagSet(tag);
    // The frame starting now is the group's point for a synchronised zoom.
    if (mSyncZoomMode) ApplySynchronizedZoom();
}

void CImageCaptureRidezMultiSyncCams::AloneFrame(uint32_t camera) {
    mFrameCounter = (mFrameCounter + 1) & kSyncCounterMask;
    if (camera < mCount && mMembers[camera]) mMembers[camera]->SyncTagSet(mFrameCounter);
}

// A follower is started by the group once its preparation is done and the
// hardware master streams: it starts at the next edge of the master's line.
void CImageCaptureRidezMultiSyncCams::MasterSlaveSynchronousUpdate() {
    if (MasterState() != kMasterSynced) return;
    CImageCaptureCoreRidez* master = mHwMaster < mCount ? mMembers[mHwMaster] : nullptr;
    if (!master || !master->StreamingStarted() || !master->ImageSensorGet()) return;
    for (uint32_t i = 0; i < mCount; ++i) {
        CImageCaptureCoreRidez* m = mMembers[i];
        if (i == mHwMaster || !m || !mIssue[i].waitsForLeader || !m->ImageSensorGet()) continue;
        if (m->StreamingStarted()) {
            mIssue[i].waitsForLeader = false;
            m->LeaderWaitEnd();
            continue;
        }
        if (m->CaptureStartState() != 2) continue;  // still preparing: the next master frame
        // Until the master's first exposure is applied its frames run the
        // sensor's own, which no record holds: matching that would start
        // the follower at 0. A few frames at most, then what there is.
        const sICFrameAE& now = master->ExposureApplied();
        if (!now.exposureTicks && !now.exposureUs && mIssue[i].leaderWaits < kLeaderExposureFrames) {
            ++mIssue[i].leaderWaits;
            continue;
        }
        mIssue[i].waitsForLeader = false;
        mIssue[i].leaderWaits = 0;
        m->LeaderWaitEnd();
        StartFollower(i);
    }
}

// The master's exposure as it runs now, matched to the follower by the two
// cameras' AE ratios, with the follower's frame 3 lines inside the master's.
int CImageCaptureRidezMultiSyncCams::StartFollower(uint32_t camera) {
    CImageCaptureCoreRidez* master = mMembers[mHwMaster];
    CImageSensor* ms = master->ImageSensorGet();
    CImageSensor* ss = mMembers[camera]->ImageSensorGet();
    const sICFrameAE& now = master->ExposureApplied();
    sAEMetaData& work = mHandOver[0];
    work = sAEMetaData{};
    work.exposure = now.exposureTicks ? now.exposureTicks : uint64_t{now.exposureUs} * ms->MainClockGet() / 1000000u;
    work.analogGain = now.analogGain ? now.analogGain : 256;
    work.digitalGain = now.digitalGain ? now.digitalGain : 256;
    work.ispGain = now.ispGain ? now.ispGain : 256;
    work.frameLength = ms->TotalVSizeGet();
    work.updateFlags = 94;
    mssync::sMatchLimits limits;
    limits.splitRatio = mSplitRatio;
    limits.frameMasterIsCamera1 = mFrameMaster == 1;
    SifrLimits(camera, &limits);
    const float ratio = mAeRatio[mHwMaster] > 0 ? mAeRatio[camera] / mAeRatio[mHwMaster] : 1.0f;
    mssync::ExposureMatching(*ms, *ss, work, &mHandOver[1], ratio, true, limits);
    const sAEMetaData& s = mHandOver[1];
    mIssue[camera].changed = true;  // its first frame is issued
    return mMembers[camera]->StartStreamingSlave(s.frameLength, s.exposure, s.analogGain,
                                                 s.sifrAnalogGain ? s.sifrAnalogGain : s.analogGain);
}

bool CImageCaptureRidezMultiSyncCams::HoldsStreamStart(int camera) const {
    if (camera < 0 || mSyncMode != kSyncStreaming || static_cast<uint32_t>(camera) == mHwMaster) return false;
    CImageCaptureCoreRidez* m = mMembers[camera];
    return m && m->ImageSensorGet() && !m->StreamingStarted() && SensorOf(mHwMaster);
}

void CImageCaptureRidezMultiSyncCams::WaitingFollowersStart() {
    for (uint32_t i = 0; i < mCount; ++i) {
        CImageCaptureCoreRidez* m = mMembers[i];
        if (!m || !mIssue[i].waitsForLeader || m->CaptureStartState() != 2) continue;
        mIssue[i].waitsForLeader = false;
        m->LeaderWaitEnd();
        uint8_t p[32] = {};
        const uint64_t channel = m->Channel();
        memcpy(p, &channel, sizeof channel);
        m->CmdProcessor(8, sizeof p, 0, p);
    }
}

// Synchronised, the frame master issues every frame and the others one in
// their interval (3 unless configured); unsynchronised, every camera every
// frame. A changed interval is taken at the member's next frame.
void CImageCaptureRidezMultiSyncCams::IntervalTargetsSet() {
    for (uint32_t i = 0; i < mCount; ++i) {
        sIssue& c = mIssue[i];
        const uint16_t configured = c.configured ? c.configured : kDefaultSlaveInterval;
        c.target = mSyncMode == kSyncOff || i == mFrameMaster || i == 3 ? 1 : configured;
    }
}

// One in the interval: the frame after a change is issued, then
// interval - 1 skipped.
bool CImageCaptureRidezMultiSyncCams::MemberIssues(const CImageCaptureCoreRidez* member) {
    uint32_t i = 0;
    while (i < mCount && mMembers[i] != member) ++i;
    if (i >= mCount) return true;
    sIssue& c = mIssue[i];
    const uint16_t target = FlashForced(i) ? 1 : c.target;
    if (c.current != target) {
        c.current = target;
        c.changed = true;
    }
    // While a frame master asked for waits to take over, the old and the
    // new one issue: the boundary's frame has both, whenever it falls.
    const bool switching = mNextFrameMaster != mFrameMaster && (i == mFrameMaster || i == mNextFrameMaster);
    if (c.changed || c.current < 2 || c.countdown == 0 || switching) {
        c.countdown = c.current > 1 ? static_cast<uint16_t>(c.current - 1) : 0;
        c.changed = false;
        c.issueGo = true;
    } else {
        --c.countdown;
        c.issueGo = false;
    }
    return c.issueGo;
}

void CImageCaptureRidezMultiSyncCams::MasterSwitch() {
    if (mNextFrameMaster >= mCount || !mMembers[mNextFrameMaster]) return;
    if (DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("%s: frame master ch %zu after ch %zu\n", Name(),
                       static_cast<size_t>(ChannelOfCamera(mNextFrameMaster)),
                       static_cast<size_t>(ChannelOfCamera(mFrameMaster)));
    mFrameMaster = mNextFrameMaster;
    IntervalTargetsSet();
}

void CImageCaptureRidezMultiSyncCams::AeCachePush(uint32_t camera, const void* record) {
    if (!mAeCache || mAeCacheCount >= kAeCacheEntries) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CImageCaptureRidezMultiSyncCams", "AE cache pool is empty, drop AE update");
        return;
    }
    sAeCacheEntry& e = mAeCache[(mAeCacheHead + mAeCacheCount) % kAeCacheEntries];
    e.camera = camera;
    memcpy(&e.meta, record, sizeof e.meta);
    ++mAeCacheCount;
}

void CImageCaptureRidezMultiSyncCams::MultiAeControl() {
    if (!mAeCacheCount || !mAeCache || !mHandOver) return;
    const sAeCacheEntry& e = mAeCache[mAeCacheHead];
    mAeCacheHead = (mAeCacheHead + 1) % kAeCacheEntries;
    --mAeCacheCount;
    if (e.camera >= mCount || !mMembers[e.camera]) return;
    mHandOver[0] = e.meta;
    sAEMetaData own = e.meta;
    mMembers[e.camera]->AeResultApply(own);
    bool taken[kMaxMembers] = {};
    BracketBlocksApply(e.camera, mHandOver[0], taken);
    SlaveEntriesApply(e.camera, mHandOver[0], taken);
    FollowersMatch(e.camera, mHandOver[0], taken);
}

// The AE's exposure for each slave of its group, in the slave's own clock
// and sensitivity, goes to that camera as its result, with the master's
// flags and frame number: the entry's exposure, frame length, gains and
// SIFR words. The AE's residual gain (what the slave's analogue gain could
// not take) rides on the digital gain. An entry naming a channel the group
// does not hold, the master itself or a camera not streaming is dropped.
void CImageCaptureRidezMultiSyncCams::SlaveEntriesApply(uint32_t masterCamera, const sAEMetaData& r, bool* taken) {
    const uint32_t n = r.slaveCount < kSlaveEntriesRead ? r.slaveCount : kSlaveEntriesRead;
    for (uint32_t k = 0; k < n; ++k) {
        const sAEMetaData::sSlaveEntry& e = r.slaves[k];
        const int c = NamedCamera(e.channel <= UINT32_MAX ? static_cast<uint32_t>(e.channel) : UINT32_MAX);
        if (c < 0 || static_cast<uint32_t>(c) == masterCamera || !SensorOf(static_cast<uint32_t>(c)) ||
            !mMembers[c]->StreamingStarted() || !e.exposure)
            continue;
        sAEMetaData& s = mHandOver[1];
        s = r;
        s.slaveCount = 0;
        s.exposure = e.exposure;
        s.frameLength = e.frameLength;
        s.analogGain = e.analogGain ? e.analogGain : 256;
        const uint64_t digital =
            uint64_t{e.digitalGain ? e.digitalGain : 256u} * (e.residualGain ? e.residualGain : 256u) >> 8;
        s.digitalGain = s.ispGain = static_cast<uint16_t>(digital < 0xFFFF ? digital : 0xFFFF);
        s.sifrExposure = e.sifr ? e.sifrExposure : 0;
        s.sifrAnalogGain = e.sifr ? e.sifrAnalogGain : 0;
        s.sifrDigitalGain = s.sifrIspGain = e.sifr ? e.sifrDigitalGain : 0;
        s.sifrReadoutOffset = e.sifr ? e.readoutOffset : 0;
        s.sifrRequest = static_cast<uint8_t>(e.sifr != 0);
        s.splitPD = e.splitPD;
        taken[c] = true;
        mMembers[c]->AeResultApply(s);
    }
}

// A plain bracket's camera blocks beside the master's list: each other
// streaming camera a block names takes its block's frames as its own
// bracket, already in its clock and lines, through its own exposure path.
// The multi-channel and flash kinds carry every camera's frames in blocks
// and are left to each camera's own reading.
void CImageCaptureRidezMultiSyncCams::BracketBlocksApply(uint32_t masterCamera, const sAEMetaData& r, bool* taken) {
    if (!r.bracketActive || r.bracketMode == CICExposurePath::kBracketMode17 ||
        r.bracketMode == CICExposurePath::kBracketMode101)
        return;
    const uint32_t blocks =
        r.cameraBlockCount < sAEMetaData::kCameraBlocks ? r.cameraBlockCount : sAEMetaData::kCameraBlocks;
    for (uint32_t b = 0; b < blocks; ++b) {
        const sAEMetaData::sCameraBlock& block = r.cameraBlocks[b];
        const int c = NamedCamera(block.channel <= UINT32_MAX ? static_cast<uint32_t>(block.channel) : UINT32_MAX);
        if (c < 0 || static_cast<uint32_t>(c) == masterCamera || taken[c] || !SensorOf(static_cast<uint32_t>(c)) ||
            !mMembers[c]->StreamingStarted() || !block.entryCount || block.entryCount > sAEMetaData::kEntries)
            continue;
        sAEMetaData& s = mHandOver[1];
        s = r;
        s.slaveCount = 0;
        s.cameraBlockCount = 0;
        s.entryCount = block.entryCount;
        memcpy(s.entries, block.entries, sizeof s.entries);
        memcpy(s.entryStrobeType, block.entryStrobeType, sizeof s.entryStrobeType);
        memcpy(s.entryStrobeWord, block.entryStrobeWord, sizeof s.entryStrobeWord);
        taken[c] = true;
        mMembers[c]->AeResultApply(s);
    }
}

// The group's rate for the SIFR window: the slowest streaming member's,
// else the slave's own; whether the slave's frames run SIFR.
void CImageCaptureRidezMultiSyncCams::SifrLimits(uint32_t slave, mssync::sMatchLimits* limits) const {
    uint32_t rate = 0;
    for (uint32_t i = 0; i < mCount; ++i)
        if (mMembers[i] && mMembers[i]->StreamingStarted() && mMembers[i]->FrameRateQ8() &&
            (!rate || mMembers[i]->FrameRateQ8() < rate))
            rate = mMembers[i]->FrameRateQ8();
    const sMetaData* now = mMembers[slave]->CurrentMetaGet();
    limits->frameRateQ8 = rate ? rate : mMembers[slave]->FrameRateQ8();
    limits->slaveSifr = now && now->sifrRequest;
}

void CImageCaptureRidezMultiSyncCams::FollowersMatch(uint32_t masterCamera, const sAEMetaData& r, const bool* taken) {
    CImageSensor* master = SensorOf(masterCamera);
    if (!master) return;
    mssync::sMatchLimits limits;
    limits.splitRatio = mSplitRatio;
    limits.frameMasterIsCamera1 = masterCamera == 1;
    for (uint32_t i = 0; i < mCount; ++i) {
        CImageSensor* slave = SensorOf(i);
        if (i == masterCamera || (taken && taken[i]) || !slave || !mMembers[i]->StreamingStarted()) continue;
        const float ratio = mAeRatio[masterCamera] > 0 ? mAeRatio[i] / mAeRatio[masterCamera] : 1.0f;
        SifrLimits(i, &limits);
        mssync::ExposureMatching(*master, *slave, r, &mHandOver[1], ratio, masterCamera == mHwMaster, limits);
        mMembers[i]->AeResultApply(mHandOver[1]);
    }
}

// The next frame master and the statistics master, each listed slave's
// interval (the skip ratio the host gave); a slave the group does not hold
// is dropped. With neither the master nor a listed slave streaming the
// frame master changes at once, else at the old one's frame done.
int CImageCaptureRidezMultiSyncCams::MasterSlaveParams(const uint8_t* p) {
    const int master = NamedCamera(p[kParamMasterAt]);
    if (master < 0) return -1;
    uint32_t given;
    memcpy(&given, p + kParamGivenAt, sizeof given);
    const int stats = given ? NamedCamera(p[kParamMasterAt + 1]) : master;
    mStatsMaster = static_cast<uint32_t>(stats >= 0 ? stats : master);
    mNextFrameMaster = static_cast<uint32_t>(master);
    const uint32_t n = p[kParamCountAt] < kParamSlaves ? p[kParamCountAt] : kParamSlaves;
    bool streams = mMembers[master]->StreamingStarted();
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* e = p + kParamSlavesAt + k * kParamSlaveBytes;
        const int c = NamedCamera(e[0]);
        if (c < 0) continue;
        uint16_t interval;
        memcpy(&interval, e + 8, sizeof interval);
        mIssue[c].configured = interval;
        streams = streams || mMembers[c]->StreamingStarted();
    }
    if (!streams) mFrameMaster = mNextFrameMaster;
    IntervalTargetsSet();
    return 0;
}

// The last capture of the group ends its synchronisation: every sensor
// runs alone again.
// A slave in the forced mask issues every frame of the frame master's
// flash capture, so that the group's flash frames all pair.
bool CImageCaptureRidezMultiSyncCams::FlashForced(uint32_t camera) const {
    if (mSyncMode == kSyncOff || camera == mFrameMaster || mFrameMaster >= mCount || !mMembers[mFrameMaster])
        return false;
    const int64_t ch = ChannelOfCamera(camera);
    const CCaptureFlash* f = mMembers[mFrameMaster]->Flash();
    return ch >= 0 && ch < 32 && (mForcedIntervalMask >> ch & 1) && f && f->FlashCapture();
}

void CImageCaptureRidezMultiSyncCams::CapturePrepareStop(int camera) {
    if (camera < 0) return;
    mIssue[camera].captureActive = false;
    mBook.CaptureEnd(static_cast<uint32_t>(camera));
    mForcedIntervalMask = 0;
    for (uint32_t i = 0; i < mCount; ++i)
        if (mIssue[i].captureActive) return;
    if (mSyncMode != kSyncOff) SyncModeSet(2);
}

// A frame end handled after the camera's next frame started: the frame's
// end bound (its start) is passed.
namespace {
bool HandledLate(const CImageCaptureCoreRidez* m) { return m->FrameStartTime() > m->FrameEndTime(); }
}  // namespace

bool CImageCaptureRidezMultiSyncCams::FrameBook(uint32_t i, volatile unsigned long* sem) {
    CImageCaptureCoreRidez* m = mMembers[i];
    for (uint32_t j = 0; j < mCount; ++j) mBook.StreamingSet(j, mMembers[j] && mMembers[j]->StreamingStarted());
    const size_t ch = static_cast<size_t>(ChannelOfCamera(i));
    if (sem == m->Signal(sigRVSync)) {
        mStopping = false;
        mUpdatedMask |= 1u << i;
        if (mBook.RisingSync(i, m->FrameCount(), mIssue[i].issueGo) && DbgLevel() >= kDbgLevelWarning)
            CLogger::Print("%s: Mismatch: ch %zu, issueGo %d, fc %d\n", Name(), ch, mIssue[i].issueGo ? 1 : 0,
                           m->FrameCount());
        return false;
    }
    if (sem == m->Signal(sigSourceDone)) return mBook.SourceDone(i, mFrameMaster);
    if (sem != m->Signal(sigFrameDone)) return false;
    const bool late = HandledLate(m);
    if (late && DbgLevel() >= kDbgLevelWarning) CLogger::Print("%s FVSync update is beyond next RVsync\n", Name());
    if (i == mFrameMaster) {
        bool issued[kMaxMembers] = {};
        for (uint32_t j = 0; j < mCount; ++j) issued[j] = mIssue[j].issueGo;
        return mBook.MasterFrameEnd(i, late, mStopping, issued);
    }
    const CMultiSyncBook::sSlaveEnd r = mBook.SlaveFrameEnd(i, mFrameMaster, mIssue[i].issueGo, late);
    if (r.hitMismatch && DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("Slave %zu is hit mismatch, master %u srcDne already\n", ch,
                       static_cast<unsigned>(ChannelOfCamera(mFrameMaster)));
    return r.groupDone;
}

// Every issued frame of the group is done at its source: the frame
// master asked for takes over here, between two group frames.
void CImageCaptureRidezMultiSyncCams::GroupFrameDone() {
    ++mGroupFramesDone;
    mSkipRatiosMatch = ValidateForFdto();
    if (mNextFrameMaster != mFrameMaster) MasterSwitch();
}

// The streaming cameras with a frame run the frame master's SIFR skip
// ratio, so that their frames' done time-outs (a factor of the frame
// time) agree; the next frame's mask of updated cameras starts empty.
bool CImageCaptureRidezMultiSyncCams::ValidateForFdto() {
    CImageSensor* ms = SensorOf(mFrameMaster);
    const uint32_t masterRatio = ms ? ms->SifrSkipRatioGet() : 0;
    bool match = true;
    for (uint32_t i = 0; i < mCount; ++i) {
        CImageCaptureCoreRidez* m = mMembers[i];
        CImageSensor* s = SensorOf(i);
        if (i == mFrameMaster || !s || !m->StreamingStarted() || m->FrameCount() <= 0) continue;
        if (s->SifrSkipRatioGet() != masterRatio) match = false;
    }
    mUpdatedMask = 0;
    return match;
}
