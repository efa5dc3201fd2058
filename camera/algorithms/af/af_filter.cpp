/*
 * Runs a multi-channel autofocus filter around per-channel focus states held in one array. Buffers
 * enter through BufferProcessor and wait in the channel's input slots; when the expected
 * statistics pins have arrived, an output buffer is taken, CAFProcess runs the step and the used
 * inputs are given back. Lens status comes separately through DataProcessor, as plain data with
 * its arrival time. The bind, start and stop calls take channel numbers that include mChannelBase,
 * while the states and the started and stopped hooks use local indices. Many mode flags belong to
 * the filter and not to a channel, so starting or resetting one channel changes them for the
 * others too.
 */
#include "camera/algorithms/af/af_filter.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/motion_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"

using namespace affilter;

namespace affilter {

// Takes the smallest second value over the 16 entries, skipping those whose third and fourth
// values are both 0. The start value 1000 is also the ceiling: it comes back when no entry is in
// use or when each used one lies lower than that.
uint32_t MinWindowTop(const int16_t regions[16][4]) {
    uint32_t top = 1000;
    for (unsigned i = 0; i < 16; ++i) {
        if (regions[i][2] == 0 && regions[i][3] == 0) continue;
        // Clamped before the cast: -1 turned straight into unsigned would be 4294967295 and lose
        // the comparison, whereas here it counts as 0, the topmost place.
        const uint32_t y = regions[i][1] < 0 ? 0u : static_cast<uint32_t>(regions[i][1]);
        if (y < top) top = y;
    }
    return top;
}

// Kinds without a mapping leave the caller's present type as it is: kind 34 gives 3, while kind 20
// with keep 2 gives 2.
int32_t RoiTypeOfKind(uint32_t kind, int32_t keep) {
    if (kind == 0) return -1;
    if (kind == 15) return 0;
    if (kind == 31) return 1;
    if (kind == 32) return 2;
    if (kind >= 33 && kind <= 35) return 3;
    return keep;
}

int16_t DefocusQuarterCount(float defocus) {
    const float q = defocus * 4.0f + (defocus > 0 ? 0.5f : -0.5f);
    // The range is tested while the value is still a float, since casting one that int16_t can't
    // hold is undefined.
    if (q >= 32767.0f) return 32767;
    if (q <= -32768.0f) return -32768;
    return static_cast<int16_t>(q);
}

// Expresses the rectangle in thousandths of the output size, x and w against the width, y and h
// against the height. With a width of 1920, x = 480 gives 250.5 after rounding is added, stored as
// 250.
void NormaliseRect(const sRect& r, uint32_t width, uint32_t height, uint16_t out[4]) {
    auto part = [](uint32_t v, uint32_t size) -> uint16_t {
        if (size == 0) return 0;  // no output size: nothing to scale by
        // The division is done in double: an integer division would give 0 for each v smaller than
        // size.
        const double t = static_cast<double>(v) / size * 1000.0 + 0.5;
        // A value of more than about 65 times the size would not fit 16 bits, so it saturates
        // instead of wrapping.
        return t >= 65535.0 ? 65535 : static_cast<uint16_t>(t);
    };
    out[0] = part(r.x, width);
    out[1] = part(r.y, height);
    out[2] = part(r.w, width);
    out[3] = part(r.h, height);
}

}  // namespace affilter

namespace {

// The panning watch's first turn is measured from where the camera points
// at the start (the identity without a motion sample).
_sQuaternion AttitudeNow() {
    _sQuaternion q{1, 0, 0, 0};
    // The identity is written again on failure, so nothing a failed call left in q reaches the
    // caller.
    if (!CMotionService::instance || CMotionService::instance->GetQuaternionByTs(0, &q, false) != 0) q = {1, 0, 0, 0};
    return q;
}

}  // namespace

// ---- CAFBase

CAFBase::CAFBase(const char* name, CObject* parent, int priority, unsigned long channels)
    : CAMFBase(name, parent, priority, channels, channels, 1, 1, kInPins, kOutPins, kPools) {}

CAFBase::~CAFBase() { ReleaseOutputBuffer(); }

// Prefers a fresh pool buffer and falls back on one still held when the pool has none. Returns 1
// with outputData pointing at the first block, or 0 when there is no buffer or its first block is
// smaller than one record. A buffer refused here stays held until a later request replaces it or
// the filter stops or is destroyed.
int CAFBase::RequestOutputBuffer(unsigned long ch) {
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0));
    if (pool) {
        if (CBuffer* b = pool->Get(0)) {
            // The old buffer goes back once its replacement is in hand, so an empty pool leaves it
            // usable. The release also clears both pointers and must therefore come before the
            // assignment.
            ReleaseOutputBuffer();
            outputBuffer = b;
        }
    }
    if (!outputBuffer || !outputBuffer->BlockCount() || !outputBuffer->BlockAddress(0) ||
        outputBuffer->BlockSize(0) < kRecordBytes)
        return 0;
    outputBuffer->PayloadSet(kRecordBytes);
    outputData = static_cast<uint8_t*>(outputBuffer->BlockAddress(0));
    return 1;
}

// Both pointers are cleared together, so outputData can't outlive its buffer and a second call
// does nothing.
void CAFBase::ReleaseOutputBuffer() {
    if (outputBuffer) outputBuffer->Release(false, false);
    outputBuffer = nullptr;
    outputData = nullptr;
}

void CAFBase::Stopped() {
    ReleaseOutputBuffer();
    CAMFBase::Stopped();
}

// ---- CAFCorvane: construction

CAFCorvane::CAFCorvane(const char* name, CObject* parent, int priority, unsigned long channelBase,
                       unsigned long channels)
    : CAFBase(name, parent, priority, channels), mChannelBase(channelBase), mChannelTot(channels) {
    // At least one element is requested, so a filter with no channels still gets a block and
    // doesn't take the failure branch below.
    void* block = _ruzCalloc(mChannelTot ? mChannelTot : 1, sizeof(sCAFCameraFocusState));
    if (block) {
        mStates = static_cast<sCAFCameraFocusState*>(block);
        for (unsigned long n = 0; n < mChannelTot; ++n) {
            // The block is raw zeroed memory, so each state is constructed in place; the
            // destructor has to end each one by hand before freeing the block.
            new (&mStates[n]) sCAFCameraFocusState();
            char core[kObjectNameBytes];
            mStates[n].afCore = new af::CAFAFERidez(NameAppend(core, "Dev", static_cast<int>(n)), this);
            mStates[n].channel = n;
            if (mStates[n].afCore) {
                mStates[n].afCore->EnableContinuousFocus(false);
                mStates[n].afCore->SetSlaveWindowID(-1);
            }
            mStates[n].noDataStart = IspTimeCodeGet();
        }
    } else {
        CLogger::Print("%s: no room for %zu focus states\n", Name(), static_cast<size_t>(mChannelTot));
        // With a count of 0 ChannelInMF refuses each index, so the filter can live on without
        // states.
        mChannelTot = 0;
    }
    // This may fail without stopping the construction; code that writes to the cloud checks the
    // pointer first.
    mPointCloud = static_cast<uint8_t*>(_ruzCalloc(1, kPointCloudBytes));
    // The states and the point cloud are in place before the filter is spawned and started,
    // because its hooks use them from then on.
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    Start();
    CispTracePoint(ktrace::kAfCreated);
}

CAFCorvane::~CAFCorvane() {
    // Stopping and tearing down come first: the hooks work on the states that are freed below.
    Stop();
    TearDown();
    // A parent's tree destroys a child's subtree first: the cores (this
    // filter's only children) may be gone already.
    const bool coresAlive = ChildTot() > 0;
    for (unsigned long n = 0; mStates && n < mChannelTot; ++n) {
        // The slots hold buffers that must be given back explicitly, so this has to happen before
        // the state holding them is destroyed.
        ReleaseInputs(n);
        if (coresAlive) delete mStates[n].afCore;
        mStates[n].~sCAFCameraFocusState();
    }
    _ruzFree(mStates);
    _ruzFree(mPointCloud);
}

// Guards each use of mStates by index. It expects a local index, with the base already subtracted,
// and is false for all channels when the states could not be allocated.
bool CAFCorvane::ChannelInMF(unsigned long ch) const { return mStates && ch < mChannelTot; }

int CAFCorvane::DbgLevelSet(int level) {
    for (unsigned long n = 0; mStates && n < mChannelTot; ++n)
        if (mStates[n].afCore) mStates[n].afCore->DbgLevelSet(level);
    return CAFBase::DbgLevelSet(level);
}

void CAFCorvane::Info() const {
    CAFBase::Info();
    CLogger::Print("\n");
    CLogger::Print("channelBaseNumber = %zu\n", static_cast<size_t>(mChannelBase));
    CLogger::Print("cafChannelTot = %zu\n", static_cast<size_t>(mChannelTot));
    CLogger::Print("totActiveCh = %zu\n", static_cast<size_t>(mTotActiveCh));
    for (unsigned long n = 0; mStates && n < mChannelTot; ++n) {
        const sCAFCameraFocusState& s = mStates[n];
        CLogger::Print("\n\n");
        // This is the local index; add the base printed above to get the number that the bind and
        // start calls expect.
        CLogger::Print("cafChannel = %d\n", static_cast<int>(n));
        CLogger::Print("  started = %d\n", s.started);
        CLogger::Print("  driver  = %p [%s]\n", static_cast<void*>(s.afCore), s.afCore ? s.afCore->Name() : "");
        CLogger::Print("\n");
        CLogger::Print("  CAF enabled = %d\n", s.cafEnabled);
        CLogger::Print("  PDAF enabled = %d\n", s.pdafEnabled);
        CLogger::Print("  bInFlash = %d\n", s.bInFlash);
        CLogger::Print("\n");
        if (s.afCore) s.afCore->Info();
    }
}

// ---- channels

int CAFCorvane::BindInput(unsigned long ch, unsigned long port, unsigned long pin, CPipe* pipe) {
    // Tested before the subtraction because the numbers are unsigned. With a base of 4, channel 6
    // becomes local 2, but channel 3 would wrap to a huge index.
    if (ch < mChannelBase) return -1;
    return CMultiFilter::BindInput(ch - mChannelBase, port, pin, pipe);
}
int CAFCorvane::BindOutput(unsigned long ch, unsigned long port, unsigned long pin, CPipe* pipe) {
    if (ch < mChannelBase) return -1;
    return CMultiFilter::BindOutput(ch - mChannelBase, port, pin, pipe);
}
int CAFCorvane::BindBufferPool(unsigned long ch, unsigned long port, unsigned long pool, CBufferPool* p) {
    if (ch < mChannelBase) return -1;
    return CMultiFilter::BindBufferPool(ch - mChannelBase, port, pool, p);
}

int CAFCorvane::ChannelStart(unsigned long abs) {
    // This may wrap when abs is below the base; the test on the next line rejects that case before
    // ch is used.
    const unsigned long ch = abs - mChannelBase;
    if (abs < mChannelBase || !ChannelInMF(ch)) return -1;
    sCAFCameraFocusState& s = mStates[ch];
    s.scanDirectionHint = 0, s.stepSpeedSetting = 3, s.directionForCore = 0, s.stepSpeedWord = 1;
    s.pdafRequested = 1, s.pdafEnabled = 0;
    s.pdafDivergenceProperty = 1, s.maxPdafDivergence = 0;
    s.cbafRequest = s.pdafActive = s.cafModeOverride = s.cafKind = s.oneShotFromCAF = 0;
    s.cafFirstScan = s.cafEnabled;  // a new stream has no peak yet
    s.focusLockWait = s.manualPositionActive = 0;
    s.focusNowAck = s.focusNowId = kNoFocusNow;
    s.focusNowStarted = 0, s.focusStartedThisFrame = s.focusNowScanStarted = s.slaveScanStarted = 0;
    s.property727 = 0, s.bAFDonePreflashCh = s.focusDone = 0;
    s.lastSlaveSyncPos = s.masterLensPosition = -1;
    s.singleAFRoiType = -1;
    s.firstFramePending = 1;
    // These members belong to the filter, so starting one channel clears them for channels already
    // running.
    mCafHoldRequest = mCafHold = 0;
    mMasterHintHoldFlags[0] = mMasterHintHoldFlags[1] = 0;
    mHintTuningAlt = mMultiCamFlash = 0;
    // The core is reset, and the state above cleared, before the base class is asked to start the
    // channel.
    if (s.afCore) s.afCore->Reset();
    return CMultiFilter::ChannelStart(ch);
}

int CAFCorvane::ChannelStop(unsigned long abs, int timeout) {
    if (abs < mChannelBase) return -1;
    return CMultiFilter::ChannelStop(abs - mChannelBase, timeout);
}

void CAFCorvane::Started() {
    updateSuspended = 0;
    CAFBase::Started();
}

// Works with a local index, unlike ChannelStart, and repeats many of its resets. It also clears
// what depends on the stream's data: the phase results, lens status, panning watch, input slots
// and the count of statistics pins to wait for.
void CAFCorvane::ChannelStarted(unsigned long ch) {
    if (!ChannelInMF(ch)) return;
    sCAFCameraFocusState& s = mStates[ch];
    s.counter = 0, s.bInFlash = 0;
    s.pdafPrevStatus = 0, s.pdafPrevValid = s.pdafPrevNoLock = 0, s.pdafPrevRoiKind = 15;
    // Both the staged and the current result are marked NA, so no result from an earlier run is
    // taken for one of this stream.
    s.pdafStaged.Set<uint32_t>(CPDAFResult::kStatus, PDAF::NA);
    s.pdaf.Set<uint32_t>(CPDAFResult::kStatus, PDAF::NA);
    s.pdafDivergeAbort = 0;
    s.lcStatus = {};
    s.lcStatusTime = 0;
    // With this flag at 0, DataProcessor stores and times the first status even if its bytes equal
    // the zeroed copy.
    s.lcStatusSeen = 0;
    s.echoWaitSince = 0;
    memset(s.lastPdafRoi, 0, sizeof s.lastPdafRoi);
    s.cbafRequest = s.pdafActive = 0;
    s.cafFirstScan = s.cafEnabled;
    s.panning = 0;
    s.lastAttitude = AttitudeNow();
    s.panningRing = {};
    s.focusNowAck = s.focusNowId = kNoFocusNow;
    s.focusNowStarted = 0, s.focusStartedThisFrame = s.focusNowScanStarted = s.slaveScanStarted = 0;
    s.bAFDonePreflashCh = s.focusDone = 0;
    s.lastSlaveSyncPos = s.masterLensPosition = -1;
    s.singleAFRoiType = -1;
    mCafHoldRequest = mCafHold = 0;
    mMasterHintHoldFlags[0] = mMasterHintHoldFlags[1] = 0;
    mHintTuningAlt = mMultiCamFlash = 0;
    ChannelInitFocusHintParams(ch);
    mTof = {};
    if (mPointCloud) memset(mPointCloud, 0, kPointCloudBytes);
    if (s.afCore) s.afCore->Initialize();
    // Counts the statistics pins that are bound and enabled now, giving 0 to 2. BufferProcessor
    // waits for that many, so a pin bound later isn't waited for until the channel starts again.
    s.expectedStatsInputs = 0;
    for (unsigned long pin : {kInStats, kInStats2}) {
        const unsigned long i = InputIndexGet(ch, 0, pin);
        if (InputPipe(i) && InputEnabled(i)) ++s.expectedStatsInputs;
    }
    // Slots are emptied here without a release; this relies on ReleaseInputs having given their
    // buffers back when the channel last stopped.
    for (sInputSlot& slot : s.inputs) slot = {};
    s.arrived[kInStats] = s.arrived[kInStats2] = 0;
    // The flag keeps mTotActiveCh right when the hook runs twice without a stop: a channel is
    // counted once, and ChannelStopped takes it off once.
    if (!s.started) {
        s.started = 1;
        ++mTotActiveCh;
    }
    CAFBase::ChannelStarted(ch);
}

void CAFCorvane::ChannelStopped(unsigned long ch) {
    if (ChannelInMF(ch)) {
        // Runs while the stopping channel is still counted in mTotActiveCh, which the release
        // reads. The second call, made through ChannelResetState, finds the flags cleared and
        // sends no further reply.
        FocusAndSuspendRelease();
        sCAFCameraFocusState& s = mStates[ch];
        if (s.started) {
            s.started = 0;
            ChannelResetState(ch);
            --mTotActiveCh;
        }
        // ChannelResetState carries the slots over into the rebuilt state, so the buffers are
        // still there to be released.
        ReleaseInputs(ch);
    }
    CAFBase::ChannelStopped(ch);
}

// The deferred reply of opcode 38 (or of a focus-now waiting for its
// scan) goes before the state that owes it is cleared.
void CAFCorvane::FocusAndSuspendRelease() {
    // A count above 1 means that another channel runs beside the one being stopped; the lock waits
    // of the started channels are then dropped together with the suspend.
    if (mFocusAndSuspend && mTotActiveCh > 1)
        for (unsigned long n = 0; n < mChannelTot; ++n)
            if (mStates[n].started) mStates[n].focusLockWait = 0;
    mFocusAndSuspend = mFocusSuspended = 0;
    // One reply settles both debts. The two marks are cleared right after it, so a repeated call
    // stays silent.
    if (mSuspendAckOwed || mFocusNowWaiting >= 0) CmdAcknowledge();
    mSuspendAckOwed = 0;
    mFocusNowWaiting = -1;
}

// Puts a channel back to its defaults by destroying and rebuilding the state in place. What must
// outlive that is saved first and put back: the core, the input slots, the arrival marks, the
// expected pin count, the history flag and the started flag.
void CAFCorvane::ChannelResetState(unsigned long ch) {
    if (!ChannelInMF(ch)) return;
    sCAFCameraFocusState& s = mStates[ch];
    af::CAFAFERidez* core = s.afCore;
    // The copies carry the buffer pointers across the rebuild; without them the held buffers could
    // no longer be released.
    const sInputSlot keepInputs[kInPins] = {s.inputs[0], s.inputs[1], s.inputs[2], s.inputs[3],
                                            s.inputs[4], s.inputs[5], s.inputs[6]};
    uint16_t keepArrived[kInPins];
    memcpy(keepArrived, s.arrived, sizeof keepArrived);
    const uint16_t keepExpected = s.expectedStatsInputs;
    const uint32_t keepHistory = s.afHistoryAllocated;
    const uint8_t keepStarted = s.started;
    s.~sCAFCameraFocusState();
    new (&s) sCAFCameraFocusState();
    s.afCore = core;
    s.channel = ch;
    for (unsigned i = 0; i < kInPins; ++i) s.inputs[i] = keepInputs[i];
    memcpy(s.arrived, keepArrived, sizeof keepArrived);
    s.expectedStatsInputs = keepExpected;
    s.afHistoryAllocated = keepHistory;
    s.started = keepStarted;
    s.focusNow.SetWord(4, 0);
    s.focusNow.SetWord(5, 2);
    s.focusNow.SetWord(6, 1);
    s.focusNow.SetWord(9, 9);
    s.noDataStart = IspTimeCodeGet();
    s.lastAttitude = AttitudeNow();
    s.pdafStaged.Set<uint32_t>(CPDAFResult::kStatus, PDAF::NA);
    s.pdaf.Set<uint32_t>(CPDAFResult::kStatus, PDAF::NA);
    if (core) {
        core->EnableContinuousFocus(false);
        core->SetSlaveWindowID(-1);
    }
    ChannelInitFocusHintParams(ch);
    // This reaches past the channel: modes and settings shared by the whole filter return to their
    // defaults as well.
    FilterWideReset();
    if (core) core->Reset();
}

// The watch, the search set-up and the bands from their defaults; the
// gravity from the motion service's present sample (zeros without one).
void CAFCorvane::ChannelInitFocusHintParams(unsigned long ch) {
    if (!ChannelInMF(ch)) return;
    sCAFCameraFocusState& s = mStates[ch];
    s.search = sSearchSetup{};
    s.bands = sFocusBands{};
    s.hint = sFocusHint{};
    s.lastRecord = af::sAFMetaData{};
    _sVector3d g;
    // The same sample fills both the present and the previous gravity, so the first comparison of
    // the two shows no movement.
    if (CMotionService::instance && CMotionService::instance->GetGravityByTs(0, &g, false) == 0) {
        const float v[3] = {static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.z)};
        memcpy(s.hint.gravity, v, sizeof v);
        memcpy(s.hint.previousGravity, v, sizeof v);
    }
    s.firstFramePending = 1;
}

void CAFCorvane::FilterWideReset() {
    mCafHoldRequest = mCafHold = 0;
    mMasterHintHoldFlags[0] = mMasterHintHoldFlags[1] = 0;
    mHintTuningAlt = mMultiCamFlash = 0;
    mBmrtEnable = mDfbEnable = mVorlexEnable = 0;
    mTofAFEnable = mTofFdto = 0;
    mAfDebugPrint = mTofPowerRule = 0;
    mMaster3ACamCh = mMasterPreviewCamCh = 0;
    mFocusHintEnable = mNST = mNSE = mNPT = mNJE = mNTE = mAFT = mBE = 0;
    mFocusRangeRestrictionMode = 0;
    mSlaveWaitMaster = mSlaveOneShotPending = mSlavePdafSync = mSlaveFollowEnable = 0;
    mSlaveFollowPending = mSlaveFollowStarted = 0;
    mSlaveWaitFrames = 0;
    mMultiCamSlaveScan = mMultiCamSlaveFollow = 1;
    mMultiCamEnable = 0;
    mFocusMultiCamBehavior = 1;
    mReportFocusing = 1;
    mRecordFocusRoiEnable = 0;
    // The suspend flags can't simply be zeroed with the rest: a reply may still be owed, and this
    // call sends it before clearing them.
    FocusAndSuspendRelease();
    mBktWait4Slave = 0;
    mSuspendStart = mFocusAndSuspendStart = 0;
    mSuspendHoldUs = 10000000;
    mSuspendMinWaitUs = 500000;
    mSuspendMaxWaitUs = 3900000;
}

// ---- inputs

void CAFCorvane::ReleaseSlot(sInputSlot& s) {
    // The second bound keeps the loop inside the array whatever count says. Clearing the slot
    // afterwards makes a repeated release harmless.
    for (uint32_t i = 0; i < s.count && i < kSlotBuffers; ++i)
        if (s.b[i]) s.b[i]->Release(false, false);
    s = {};
}

void CAFCorvane::ReleaseInputs(unsigned long ch) {
    if (!ChannelInMF(ch)) return;
    for (unsigned i = 0; i < kInPins; ++i) {
        ReleaseSlot(mStates[ch].inputs[i]);
        // The mark goes with the buffers; left at 1, it would let a later step start with this
        // pin's slot empty.
        mStates[ch].arrived[i] = 0;
    }
}

namespace {
// Gives back buffers that the filter won't keep, passing over a null array and null entries.
void ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; b && i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}
}  // namespace

// The camera and frame the announcing metadata names; the filter's own
// channel and frame 0 when the buffer holds no whole record.
void CAFCorvane::FdtoTrace(unsigned long ch, CBuffer* meta) const {
    sMetaData md{};
    // The block must hold a whole record before it is copied. The copy also spares the block any
    // alignment requirement.
    const bool whole = meta->BlockCount() && meta->BlockAddress(0) && meta->BlockSize(0) >= sizeof md;
    if (whole) memcpy(&md, meta->BlockAddress(0), sizeof md);
    const int camera = whole ? static_cast<int>(md.channel) : static_cast<int>(mChannelBase + ch);
    const int frame = whole ? static_cast<int>(md.frameNumber) : 0;
    CLogger::Print("CH[%d] FC=[%d] TOF FDTO, TOF-AF IS DISABLED! tofAF_TOF_FDTO=[%d]", camera, frame, 1);
}

// Takes over the delivered buffers: each path has to release them or park them in a slot. The port
// number yields both the channel and the pin. Capture and point cloud buffers are used at once,
// the other kept pins wait for the step, and a statistics pin may trigger it.
void CAFCorvane::BufferProcessor(unsigned long port, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    const unsigned long ch = InputChannelGet(port);
    const unsigned long pin = port % kInPins;
    if (!ChannelInMF(ch)) {
        ReleaseAll(count, buffers);
        return;
    }
    sCAFCameraFocusState& s = mStates[ch];
    if (count > kSlotBuffers) {
        CLogger::Print("%s: ch %zu pin %zu: %zu buffers, at most %u kept\n", Name(), static_cast<size_t>(ch),
                       static_cast<size_t>(pin), static_cast<size_t>(count), kSlotBuffers);
        // The surplus at the end is released here, and count is then cut so that the code below
        // handles the kept ones alone.
        ReleaseAll(count - kSlotBuffers, buffers + kSlotBuffers);
        count = kSlotBuffers;
    }
    if (pin == kInCapture) {
        // What matters on this pin is whether a second buffer came along; it sets mTofFdto, which
        // stays set until FilterWideReset clears it.
        if (count > 1 && buffers && buffers[1]) {
            mTofFdto = 1;
            if (DbgLevel() >= kDbgLevelError) FdtoTrace(ch, buffers[1]);
        }
        ReleaseAll(count, buffers);
        return;
    }
    if (pin == kInPointCloud) {
        CBuffer* b = count && buffers ? buffers[0] : nullptr;
        // The buffer must hold a whole cloud; a missing or shorter one leaves the previous cloud
        // in place.
        if (b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= kPointCloudBytes && mPointCloud) {
            memcpy(mPointCloud, b->BlockAddress(0), kPointCloudBytes);
            uint16_t spots;  // the cloud's first word
            memcpy(&spots, mPointCloud, sizeof spots);
            if (mAfDebugPrint)
                CLogger::Print("AFDBG CH[%zu]: DepthProc2AFFilter totalNumberOfSpotsInPointCloud=%d\n",
                               static_cast<size_t>(mChannelBase + ch), static_cast<int>(spots));
        } else if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: Data err %p %p", Name(), "BufferProcessor", static_cast<void*>(b),
                           b && b->BlockCount() ? b->BlockAddress(0) : nullptr);
        ReleaseAll(count, buffers);
        return;
    }
    sInputSlot& slot = s.inputs[pin];
    if (pin == kInLens) {
        // The flow binds the lens controller's status as data only: a
        // buffer here is given back rather than kept without a release.
        ReleaseAll(count, buffers);
        return;
    }
    // The latest delivery wins: whatever still waits on this pin is given back before the new
    // buffers are stored.
    ReleaseSlot(slot);
    // The mark is a flag and not a counter, so two deliveries on one statistics pin still count as
    // one arrival.
    if (pin == kInStats || pin == kInStats2) s.arrived[pin] = 1;
    else s.arrived[pin] = 0;
    slot.count = static_cast<uint32_t>(count);
    for (unsigned long i = 0; i < count && buffers; ++i) slot.b[i] = buffers[i];
    if (pin != kInStats && pin != kInStats2) return;
    // With two pins expected, the first arrival gives 1 < 2 and returns; the second makes 2 and
    // lets the step run.
    if (s.arrived[kInStats] + s.arrived[kInStats2] < s.expectedStatsInputs) return;
    // The step needs at least one of these two outputs; without either, no output buffer is
    // requested and the statistics are just given back.
    const bool bound = OutputPipe(OutputIndexGet(ch, 0, kOutIC)) || OutputPipe(OutputIndexGet(ch, 0, kOutLC));
    if (bound && RequestOutputBuffer(ch)) {
        CAFProcess(ch);
        ReleaseOutputBuffer();
        // Phase and blur inputs are given back after a step has used them. When no step ran, they
        // stay for the next one.
        ReleaseSlot(s.inputs[kInPdaf]);
        ReleaseSlot(s.inputs[kInBlur]);
        s.arrived[kInPdaf] = s.arrived[kInBlur] = 0;
        CispTracePoint(ktrace::kEAf);
    }
    // Statistics are given back whether or not the step ran, and clearing the marks makes the next
    // round wait for each expected pin again.
    ReleaseSlot(s.inputs[kInStats]);
    ReleaseSlot(s.inputs[kInStats2]);
    s.arrived[kInStats] = s.arrived[kInStats2] = 0;
}

// Pin 3: the lens controller's status, with the time it came. Data on
// the other pins is the 3A bases': a frame trigger runs the queued
// commands there.
void CAFCorvane::DataProcessor(unsigned long port, unsigned long length, void* data) {
    if (port % kInPins != kInLens) {
        CAMFBase::DataProcessor(port, length, data);
        return;
    }
    const unsigned long ch = InputChannelGet(port);
    if (!ChannelInMF(ch) || port % kInPins != kInLens || !data) return;
    // A shorter message would make the compare and the copy below read past its end; bytes beyond
    // the structure are ignored.
    if (length < sizeof(af::sLCStatus)) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: ch %zu: lens status of %zu bytes, %zu needed\n", Name(), static_cast<size_t>(ch),
                           static_cast<size_t>(length), sizeof(af::sLCStatus));
        return;
    }
    // A status repeated unchanged keeps the time it first came: the step
    // asks whether the lens was at rest before a frame began.
    sCAFCameraFocusState& s = mStates[ch];
    if (s.lcStatusSeen && memcmp(&s.lcStatus, data, sizeof(af::sLCStatus)) == 0) return;
    memcpy(&s.lcStatus, data, sizeof(af::sLCStatus));
    s.lcStatusTime = IspTimeCodeGet();
    s.lcStatusSeen = 1;
}

// ---- outputs outside the step

int CAFCorvane::CAF2PDAFDataSend(unsigned long ch) {
    // Worked out ahead of the channel check so that the trace can name the pin.
    const unsigned long out = OutputIndexGet(ch, 0, kOutPdaf);
    if (!ChannelInMF(ch) || !OutputPipe(out)) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: CAF2PDAF pipe not found, pin %i", Name(), __func__, static_cast<int>(out));
        return -1;
    }
    ruzMsg m{};
    const uint32_t mode = mStates[ch].tofAFMode;
    // When the value can't be put into the message nothing is delivered, and the result is -1 like
    // the other failures here.
    int r = m.SetData(0, sizeof mode, &mode) ? Deliver(out, &m, 0) : -1;
    if (r != 0 && DbgLevel() >= kDbgLevelError)
        CLogger::Print("%s: %s: Post CAF2PDAF failed, pin %i may be busy", Name(), __func__, static_cast<int>(out));
    return r;
}

// The rates the rule compared; the power state goes by its number, its
// names not being this firmware's.
void CAFCorvane::TraceTofRates(unsigned long ch, float rgbFps, unsigned rgbSkip, bool tofInstant,
                               uint32_t powerState) const {
    // A 32-bit number has at most 10 digits, so 12 bytes hold it with its terminator.
    char state[12];
    snprintf(state, sizeof state, "%u", static_cast<unsigned>(powerState));
    // RGB_FPS is the stored rate, already divided by the skip; ACTUAL_RGB_FPS is the rate before
    // that division.
    CLogger::Print(
        "AFDBG CH[%zu]: RGB_FPS[%zu]=[%.2f] RGB_FPS_MIN=[%.2f] RGB_FPS_MIN_CH=[%d] ACTUAL_RGB_FPS=[%.2f] "
        "RGB_SKIP=[%.2f]\n",
        static_cast<size_t>(ch), static_cast<size_t>(ch), static_cast<double>(mTof.rgbFps[ch]),
        static_cast<double>(mTof.rgbFpsMin), static_cast<int>(mTof.rgbFpsMinCh), static_cast<double>(rgbFps),
        static_cast<double>(rgbSkip));
    CLogger::Print(
        "AFDBG CH[%zu]: TOFAF_FPS[%zu]=[%.2f] TOFAF_FPS_MAX_CH=[%d] TOFAF_FPS_MAX=[%.2f] TOFAF_FPS_MAX_PREV=[%.2f] "
        "APMD=[%s] ZFE=[%d]\n",
        static_cast<size_t>(ch), static_cast<size_t>(ch), static_cast<double>(mTof.tofAfFps[ch]),
        static_cast<int>(mTof.tofAfFpsMaxCh), static_cast<double>(mTof.tofAfFpsMax),
        static_cast<double>(mTof.tofAfFpsMaxPrev), state, static_cast<int>(tofInstant));
}

// Stores this channel's two rates, picks one rate for the whole filter and sends it when it
// differs from the last one recorded. Channels without an allocated history take no part in the
// choice.
int CAFCorvane::TofFrameRateUpdate(unsigned long ch, unsigned long previewMaster, float rgbFps, unsigned rgbSkip,
                                   uint32_t pdafStatus, bool tofInstant, float lux, uint32_t powerState) {
    if (ch >= kChannels || !ChannelInMF(ch)) return -1;
    if (mStates[ch].afHistoryAllocated) {
        // A skip of 0 counts as 1, which avoids a division by zero; 30 frames with a skip of 2 are
        // stored as 15.
        mTof.rgbFps[ch] = rgbFps / static_cast<float>(rgbSkip ? rgbSkip : 1);
        const bool fast = (pdafStatus == PDAF::TRACKING && tofInstant) || lux >= 10000000.0f;
        // The condition selects the low rate: 4, or 0 when mTofPowerRule is set and the power
        // state is 2. Otherwise the channel asks for 32. A lux of 10000000 is enough by itself,
        // whatever the phase status.
        mTof.tofAfFps[ch] = fast ? (mTofPowerRule && powerState == 2 ? 0.0f : 4.0f) : 32.0f;
    }
    const unsigned long n = mChannelTot < kChannels ? mChannelTot : kChannels;
    // Starts above the rates expected, so the first channel with a history replaces it. The
    // comparison is strict: of 30, 15 and 15 the minimum is 15, and the first channel having it is
    // recorded.
    mTof.rgbFpsMin = 20000.0f;
    for (unsigned long c = 0; c < n; ++c)
        if (mStates[c].afHistoryAllocated && mTof.rgbFps[c] < mTof.rgbFpsMin)
            mTof.rgbFpsMin = mTof.rgbFps[c], mTof.rgbFpsMinCh = static_cast<uint32_t>(c);
    // From 7 upwards the highest rate wanted by a channel wins. Below that the preview master
    // alone decides: with stored rates 30 and 5, a call for another channel leaves the former
    // choice in place.
    if (mTof.rgbFpsMin >= 7.0f) {
        // Starts below 0 because a channel may ask for a rate of 0, which a strict comparison from
        // 0 would pass over.
        mTof.tofAfFpsMax = -1.0f;
        for (unsigned long c = 0; c < n; ++c)
            if (mStates[c].afHistoryAllocated && mTof.tofAfFps[c] > mTof.tofAfFpsMax)
                mTof.tofAfFpsMax = mTof.tofAfFps[c], mTof.tofAfFpsMaxCh = static_cast<uint32_t>(c);
    } else if (ch == previewMaster) {
        mTof.tofAfFpsMaxCh = static_cast<uint32_t>(ch);
        mTof.tofAfFpsMax = mTof.tofAfFps[ch];
    }
    if (mAfDebugPrint && mStates[ch].afHistoryAllocated) TraceTofRates(ch, rgbFps, rgbSkip, tofInstant, powerState);
    // Exact comparison works here since both values are copies of the same assigned rates, not
    // results of separate arithmetic.
    if (mTof.tofAfFpsMax == mTof.tofAfFpsMaxPrev) return 0;
    unsigned long out = 0;
    bool found = false;
    // The rate is common to the filter, so it goes out once, through the first channel whose rate
    // pin is bound, which need not be ch.
    for (unsigned long c = 0; c < n && !found; ++c) {
        out = OutputIndexGet(c, 0, kOutTofRate);
        found = OutputPipe(out) != nullptr;
    }
    if (!found) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: IC Vavevo ctrl pipe not found, pin %i", Name(), __func__, static_cast<int>(out));
        // Leaves before the last rate is recorded, so the next call sees the difference again and
        // looks for a pin once more.
        return -1;
    }
    ruzMsg m{};
    const float fps = mTof.tofAfFpsMax;
    const int r = m.SetData(0, sizeof fps, &fps) ? Deliver(out, &m, 0) : -1;
    if (r != 0 && DbgLevel() >= kDbgLevelError)
        CLogger::Print("%s: %s: Post to IC Vavevo ctrl failed, pin %i may be busy", Name(), __func__,
                       static_cast<int>(out));
    mTof.tofAfFpsMaxPrev = mTof.tofAfFpsMax;
    return r;
}
