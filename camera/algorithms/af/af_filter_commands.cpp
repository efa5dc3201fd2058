// The AF filter's 45 commands: the facades post the common 3A record
// (channel, immediate flag, then the opcode's own arguments from byte 16)
// and wait; the handlers run on the filter's task. Properties (opcodes 3
// and 4) are the table of ids 6, 7 and 0x701-0x760; an id not listed is
// ignored on write and leaves the value unchanged on read.
#include <math.h>
#include <string.h>

#include "camera/algorithms/af/af_filter.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/foundation/filters3a/record_args.h"
#include "framework/log/logger.h"

using namespace affilter;
using filters3a::sMFRecord;

namespace {

enum eOp : uint32_t {
    kReset = 0,
    kSuspend = 1,
    kResume = 2,
    kPropWrite = 3,
    kPropRead = 4,
    kWeightSet = 5,
    kWeightGet = 6,
    kSearchSet = 7,
    kSearchGet = 8,
    kEarlyOutSet = 9,
    kEarlyOutGet = 10,
    kOneShot = 11,
    kPeakPredict = 12,
    kManual = 13,
    kHintSet = 14,
    kHintGet = 15,
    kNstSet = 16,
    kNstGet = 17,
    kSearchParamsSet = 18,
    kSearchParamsGet = 19,
    kVorlexSet = 20,
    kVorlexGet = 21,
    kRangeSet = 22,
    kRangeGet = 23,
    kPreFlash = 24,
    kHistory = 25,
    kPosOverride = 26,
    kPtEnable = 27,
    kPtStart = 28,
    kModeSet = 29,
    kModeGet = 30,
    kMatrixSet = 31,
    kMatrixGet = 32,
    kMatrixDebug = 33,
    kScanHistory = 34,
    kCafEnable = 35,
    kPdafEnable = 36,
    kFocusHint = 37,
    kSuspendBracket = 38,
    kSuspendParams = 39,
    kFocusNow = 40,
    kSlavePos = 41,
    kSlaveDist = 42,
    kMultiCam = 43,
    kSpeedTable = 44,
};

using filters3a::At;
using filters3a::PtrAt;
using filters3a::Put;

}  // namespace

// ---- facades

int CAFBase::Post(unsigned long ch, uint32_t op, const void* args, unsigned long argBytes, bool immediate, void* reply,
                  unsigned long replyBytes) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    if (args && argBytes) memcpy(r.args, args, argBytes);
    const unsigned long n = argBytes > replyBytes ? argBytes : replyBytes;
    if (PostMF(op, &r, n) != 0) return -1;
    if (reply && replyBytes) memcpy(reply, r.args, replyBytes);
    return 0;
}

int CAFBase::ProcessFreqSet(unsigned long, unsigned short, bool) {
    CLogger::Print("%s: the processing frequency is not an AF setting\n", Name());
    return -1;
}

int CAFBase::PropertyRead(unsigned long ch, unsigned id, unsigned* value) {
    const uint32_t a[2] = {id, value ? *value : 0};
    uint32_t back[2] = {};
    if (Post(ch, kPropRead, a, sizeof a, true, back, sizeof back) != 0) return -1;
    if (value) *value = back[1];
    return 0;
}

int CAFBase::WindowWeightSet(unsigned long ch, const uint8_t w[16], bool i) { return Post(ch, kWeightSet, w, 16, i); }
int CAFBase::WindowWeightGet(unsigned long ch, uint8_t w[16]) { return Post(ch, kWeightGet, nullptr, 0, true, w, 16); }

int CAFBase::SearchPositionSet(unsigned long ch, const uint8_t* positions, uint16_t count, bool i) {
    uint8_t a[10] = {};
    const uint64_t p = reinterpret_cast<uintptr_t>(positions);
    memcpy(a, &p, 8);
    memcpy(a + 8, &count, 2);
    return Post(ch, kSearchSet, a, sizeof a, i);
}

int CAFBase::SearchPositionGet(unsigned long ch, uint8_t* positions, uint16_t* count) {
    uint8_t a[10] = {};
    const uint64_t p = reinterpret_cast<uintptr_t>(positions);
    memcpy(a, &p, 8);
    uint8_t back[10] = {};
    if (Post(ch, kSearchGet, a, sizeof a, true, back, sizeof back) != 0) return -1;
    if (count) memcpy(count, back + 8, 2);
    return 0;
}

int CAFBase::EarlyOutParamSet(unsigned long ch, const uint8_t p[4], bool i) { return Post(ch, kEarlyOutSet, p, 4, i); }
int CAFBase::EarlyOutParamGet(unsigned long ch, uint8_t p[4]) { return Post(ch, kEarlyOutGet, nullptr, 0, true, p, 4); }
int CAFBase::OneShot(unsigned long ch, bool i) { return Post(ch, kOneShot, nullptr, 0, i); }
int CAFBase::PeakPredictEnable(unsigned long ch, bool on, bool i) {
    const uint8_t b = on;
    return Post(ch, kPeakPredict, &b, 1, i);
}
int CAFBase::ManualPositionSet(unsigned long ch, uint32_t id, uint16_t position, bool i) {
    uint8_t a[8] = {};
    memcpy(a, &position, 2);
    memcpy(a + 4, &id, 4);
    return Post(ch, kManual, a, sizeof a, i);
}
int CAFBase::FocusNowHintFWParamsSet(unsigned long ch, uint8_t e, bool i) { return Post(ch, kHintSet, &e, 1, i); }
int CAFBase::FocusNowHintFWParamsGet(unsigned long ch, uint8_t* e) {
    return Post(ch, kHintGet, nullptr, 0, true, e, 1);
}
int CAFBase::NewCBAFStatsParamsSet(unsigned long ch, uint8_t v, bool i) { return Post(ch, kNstSet, &v, 1, i); }
int CAFBase::NewCBAFStatsParamsGet(unsigned long ch, uint8_t* v) { return Post(ch, kNstGet, nullptr, 0, true, v, 1); }
int CAFBase::NewCBAFSearchParamsSet(unsigned long ch, const uint8_t p[5], bool i) {
    return Post(ch, kSearchParamsSet, p, 5, i);
}
int CAFBase::NewCBAFSearchParamsGet(unsigned long ch, uint8_t p[5]) {
    return Post(ch, kSearchParamsGet, nullptr, 0, true, p, 5);
}
int CAFBase::VorlexParamsSet(unsigned long ch, uint8_t v, bool i) { return Post(ch, kVorlexSet, &v, 1, i); }
int CAFBase::VorlexParamsGet(unsigned long ch, uint8_t* v) { return Post(ch, kVorlexGet, nullptr, 0, true, v, 1); }
int CAFBase::FocusRangeRestrictionModeSet(unsigned long ch, uint8_t m, bool i) { return Post(ch, kRangeSet, &m, 1, i); }
int CAFBase::FocusRangeRestrictionModeGet(unsigned long ch, uint8_t* m) {
    return Post(ch, kRangeGet, nullptr, 0, true, m, 1);
}
int CAFBase::FocusNowHintPreFlashFWGet(unsigned long ch, uint8_t multiCamFlash, uint8_t* decision) {
    uint8_t a[2] = {0, multiCamFlash}, back[2] = {};
    if (Post(ch, kPreFlash, a, 2, true, back, 2) != 0) return -1;
    if (decision) *decision = back[0];
    return 0;
}
int CAFBase::AllocateAFHistoryBuffers(unsigned long ch, uint32_t n, bool i) { return Post(ch, kHistory, &n, 4, i); }

int CAFCorvane::FocusPosOverride(unsigned long ch, uint16_t p, bool i) { return Post(ch, kPosOverride, &p, 2, i); }
int CAFCorvane::PeakTrackingEnable(unsigned long ch, bool on, bool i) {
    const uint8_t b = on;
    return Post(ch, kPtEnable, &b, 1, i);
}
int CAFCorvane::PeakTrackingStart(unsigned long ch, uint32_t direction, uint32_t speed, bool i) {
    const uint32_t a[2] = {direction, speed};
    return Post(ch, kPtStart, a, 8, i);
}
int CAFCorvane::FocusModeSet(unsigned long ch, uint16_t m, bool i) { return Post(ch, kModeSet, &m, 2, i); }
int CAFCorvane::FocusModeGet(unsigned long ch, uint16_t* m, bool) { return Post(ch, kModeGet, nullptr, 0, true, m, 2); }
int CAFCorvane::MatrixModeConfigSet(unsigned long ch, const uint16_t v[5], bool i) {
    return Post(ch, kMatrixSet, v, 10, i);
}
int CAFCorvane::MatrixModeConfigGet(unsigned long ch, uint16_t v[5], bool) {
    return Post(ch, kMatrixGet, nullptr, 0, true, v, 10);
}
int CAFCorvane::MatrixModeDebugGet(unsigned long ch, uint8_t* m) {
    constexpr uint32_t kAreasAt[5] = {12, 76, 92, 108, 148}, kCountsAt = 2708, kCountsArg = 40;
    uint8_t a[kCountsArg + 6] = {};
    for (uint32_t i = 0; i < 5; ++i) {
        const uint64_t p = reinterpret_cast<uintptr_t>(m + kAreasAt[i]);
        memcpy(a + 8 * i, &p, sizeof p);
    }
    uint8_t back[sizeof a] = {};
    const int res = Post(ch, kMatrixDebug, a, sizeof a, true, back, sizeof back);
    if (res == 0) memcpy(m + kCountsAt, back + kCountsArg, 6);
    return res;
}
int CAFCorvane::ScanHistoryGet(unsigned long ch, uint32_t* count, uint16_t* positions, af::sCIspAFScoreHistory* h) {
    const uint64_t a[3] = {reinterpret_cast<uintptr_t>(count), reinterpret_cast<uintptr_t>(positions),
                           reinterpret_cast<uintptr_t>(h)};
    return Post(ch, kScanHistory, a, sizeof a, true);
}
int CAFCorvane::ContinuousFocusEnable(unsigned long ch, uint8_t enable, uint8_t kind) {
    const uint8_t a[2] = {enable, kind};
    return Post(ch, kCafEnable, a, 2, true);
}
int CAFCorvane::PDAFEnable(unsigned long ch, bool on) {
    const uint8_t b = on;
    return Post(ch, kPdafEnable, &b, 1, true);
}
int CAFCorvane::FocusHint(unsigned long ch) { return Post(ch, kFocusHint, nullptr, 0, true); }
int CAFCorvane::FocusAndSuspendForBracket(unsigned long ch, bool waitForSlave) {
    const uint8_t b = waitForSlave;
    return Post(ch, kSuspendBracket, &b, 1, true);
}
int CAFCorvane::FocusAndSuspendForBracketParams(unsigned long ch, uint32_t us) {
    return Post(ch, kSuspendParams, &us, 4, true);
}
int CAFCorvane::FocusNow(unsigned long ch, const void* record) {
    const uint64_t p = reinterpret_cast<uintptr_t>(record);
    return Post(ch, kFocusNow, &p, 8, true);
}
int CAFCorvane::FocusSlavePosGet(unsigned long ch, int32_t* v) { return Post(ch, kSlavePos, nullptr, 0, true, v, 4); }
int CAFCorvane::FocusSlaveDistGet(unsigned long ch, int32_t* v) { return Post(ch, kSlaveDist, nullptr, 0, true, v, 4); }
int CAFCorvane::FocusMultiCamBehaviorSet(unsigned long ch, uint32_t b) { return Post(ch, kMultiCam, &b, 4, true); }
int CAFBase::FocusPeakTrackingSpeedTableSet(unsigned long ch, const void* t, uint32_t bytes) {
    uint64_t a[2] = {reinterpret_cast<uintptr_t>(t), bytes};
    return Post(ch, kSpeedTable, a, sizeof a, true);
}

// ---- dispatch

// A new command means the framework has sent whatever reply was owed.
int CAFCorvane::CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* record) {
    mSuspendAckOwed = 0;
    mFocusNowWaiting = -1;
    return CAFBase::CmdProcessor(op, length, replyRoom, record);
}

int CAFCorvane::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    auto* r = reinterpret_cast<sMFRecord*>(record);
    if (!ChannelInMF(r->channel)) return r->result = -1;
    sCAFCameraFocusState& s = mStates[r->channel];
    (void)length;
    return r->result = HandleOwn(static_cast<uint32_t>(op), s, r->args);
}

int CAFCorvane::HandleOwn(uint32_t op, sCAFCameraFocusState& s, uint8_t* a) {
    af::CAFAFERidez* core = s.afCore;
    if (!core) return -1;
    switch (op) {
        case kReset: ChannelResetState(s.channel); return 0;
        case kSuspend: updateSuspended = 1; return 0;
        case kResume: updateSuspended = 0; return 0;
        case kPropWrite: PropertyWriteHandle(s, At<uint32_t>(a, 0), At<uint32_t>(a, 4)); return 0;
        case kPropRead: {
            uint32_t v = At<uint32_t>(a, 4);
            PropertyReadHandle(s, At<uint32_t>(a, 0), &v);
            Put(a, 4, v);
            return 0;
        }
        case kWeightSet: core->SetWindowWeight(a); return 0;
        case kWeightGet: core->GetWindowWeight(a); return 0;
        case kSearchSet: {
            const uint8_t* p = PtrAt<const uint8_t>(a, 0);
            const uint16_t n = At<uint16_t>(a, 8);
            if (!core->CanSetOneShotSearchPositions()) {
                CLogger::Print("CAFCorvane::CmdSearchPositionSet: Setting pos array while scanning! ch=%zu\n",
                               static_cast<size_t>(s.channel));
                return -1;
            }
            if (n > af::kScanEntries || (n && !p)) {
                CLogger::Print("%s: ch %zu: %u search positions, at most %u\n", Name(), static_cast<size_t>(s.channel),
                               static_cast<unsigned>(n), static_cast<unsigned>(af::kScanEntries));
                return -1;
            }
            return core->SetSearchPosition(p, n) ? 0 : -1;
        }
        case kSearchGet: {
            uint8_t* p = PtrAt<uint8_t>(a, 0);
            uint8_t scratch[af::kScanEntries];
            uint16_t n = 0;
            core->GetSearchPosition(scratch, n);
            if (p) memcpy(p, scratch, n);
            Put(a, 8, n);
            return 0;
        }
        case kEarlyOutSet: core->SetEarlyOutParam(a[0], a[1], a[2], a[3]); return 0;
        case kEarlyOutGet: core->GetEarlyOutParam(a, a + 1, a + 2, a + 3); return 0;
        case kOneShot: OneShotRequest(s); return 0;
        case kPeakPredict:
            s.search.peakPredictionEnabled = a[0] != 0;
            core->PeakPredictionEnable(a[0] != 0);
            return 0;
        case kManual:
            s.manualPositionActive = 1;
            s.cafEnabled = 0;
            core->EnableContinuousFocus(false);
            core->ManualPositionSet(At<uint32_t>(a, 4), At<uint16_t>(a, 0), mNST);
            return 0;
        case kHintSet:
            mFocusHintEnable = a[0];
            if (a[0]) {
                s.focusNowTime = IspTimeCodeGet(), s.cbafRequest = 1, s.focusNowStarted = 1;
                s.hint.hintSceneChange = s.hint.hintPdafTrend = 0;
            }
            return 0;
        case kHintGet: a[0] = mFocusHintEnable; return 0;
        case kNstSet:
            mNST = mNSE = mNPT = mNJE = mNTE = mAFT = mBE = a[0];
            core->FocusModeSet(1);
            return 0;
        case kNstGet: a[0] = mNST; return 0;
        case kSearchParamsSet: mNSE = a[0], mNPT = a[1], mNJE = a[2], mNTE = a[3], mAFT = a[4]; return 0;
        case kSearchParamsGet: a[0] = mNSE, a[1] = mNPT, a[2] = mNJE, a[3] = mNTE, a[4] = mAFT; return 0;
        case kVorlexSet: mVorlexEnable = mNST = a[0]; return 0;
        case kVorlexGet: a[0] = mVorlexEnable; return 0;
        case kRangeSet: mFocusRangeRestrictionMode = a[0]; return 0;
        case kRangeGet: a[0] = static_cast<uint8_t>(mFocusRangeRestrictionMode); return 0;
        case kPreFlash: PreFlashDecision(s, a); return 0;
        case kHistory:
            s.afHistoryAllocated = At<uint32_t>(a, 0);
            return core->AllocateAFHistoryBuffers(s.afHistoryAllocated) ? 0 : -1;
        default: return HandleOwn2(op, s, a);
    }
}

int CAFCorvane::HandleOwn2(uint32_t op, sCAFCameraFocusState& s, uint8_t* a) {
    af::CAFAFERidez* core = s.afCore;
    switch (op) {
        case kPosOverride: core->FocusPosOverride(At<uint16_t>(a, 0)); return 0;
        case kPtEnable: return 0;
        case kPtStart:
            s.scanDirectionHint = At<uint32_t>(a, 0);
            s.stepSpeedSetting = At<uint32_t>(a, 4);
            s.cafEnabled = 0;
            core->EnableContinuousFocus(false);
            core->PeakTrackingAFStart(0, mNST);
            return 0;
        case kModeSet: core->FocusModeSet(At<uint16_t>(a, 0)); return 0;
        case kModeGet: {
            uint16_t m = 0;
            core->FocusModeGet(&m);
            Put(a, 0, m);
            return 0;
        }
        case kMatrixSet:
            core->MatrixModeConfigSet(At<uint16_t>(a, 0), At<uint16_t>(a, 2), At<uint16_t>(a, 4), At<uint16_t>(a, 6),
                                      At<uint16_t>(a, 8));
            return 0;
        case kMatrixGet: {
            uint16_t v[5] = {};
            core->MatrixModeConfigGet(v, v + 1, v + 2, v + 3, v + 4);
            memcpy(a, v, sizeof v);
            return 0;
        }
        case kMatrixDebug: {
            auto* peak = PtrAt<uint32_t>(a, 0);
            auto* weight = PtrAt<uint8_t>(a, 8);
            auto* index = PtrAt<uint8_t>(a, 16);
            auto* positions = PtrAt<uint16_t>(a, 24);
            auto* bank = PtrAt<uint64_t>(a, 32);
            if (!peak || !weight || !index || !positions || !bank) return -1;
            uint16_t v[3] = {};
            core->MatrixModeDebugGet(peak, weight, index, positions, bank, v, v + 1, v + 2);
            memcpy(a + 40, v, sizeof v);
            return 0;
        }
        case kScanHistory: {
            auto* count = PtrAt<uint32_t>(a, 0);
            auto* positions = PtrAt<uint16_t>(a, 8);
            auto* windows = PtrAt<af::sCIspAFScoreHistory>(a, 16);
            if (!count || !positions || !windows) return -1;
            core->ScanHistoryGet(count, positions, windows, mVorlexEnable);
            return 0;
        }
        case kCafEnable:
            s.cafRequested = s.cafEnabled = a[0] != 0;
            core->EnableContinuousFocus(a[0] != 0);
            s.cafModeOverride = a[1];
            s.stepSpeedSetting = 3;
            return 0;
        case kPdafEnable: s.pdafRequested = a[0]; return 0;
        case kFocusHint:
            s.cbafRequest = !s.pdafActive;
            if (mFocusMultiCamBehavior == 1 && ChannelInMF(Partner(s.channel)))
                mStates[Partner(s.channel)].cbafRequest = !mStates[Partner(s.channel)].pdafActive;
            return 0;
        case kSuspendBracket:
            mFocusAndSuspend = 1;
            mFocusSuspended = 0;
            mBktWait4Slave = a[0];
            mFocusAndSuspendStart = IspTimeCodeGet();
            CmdDeferringRequest();
            mSuspendAckOwed = 1;
            return 0;
        case kSuspendParams: mSuspendMinWaitUs = At<uint32_t>(a, 0); return 0;
        case kFocusNow: {
            const uint8_t* record = PtrAt<const uint8_t>(a, 0);
            if (!record) {
                CLogger::Print("%s: ch %zu: focus now without its record\n", Name(), static_cast<size_t>(s.channel));
                return -1;
            }
            FocusNowTake(s, record);
            return 0;
        }
        case kSlavePos: Put(a, 0, s.slaveFocusPosition); return 0;
        case kSlaveDist: Put(a, 0, static_cast<int32_t>(s.slaveObjectDistance)); return 0;
        case kMultiCam:
            mFocusMultiCamBehavior = At<uint32_t>(a, 0);
            mSlaveFollowEnable = mFocusMultiCamBehavior == 0;
            return 0;
        case kSpeedTable: {
            const uint8_t* table = PtrAt<const uint8_t>(a, 0);
            if (!table) {
                core->SetPeakTrackingSpeedTable(nullptr);
                return 0;
            }
            const uint64_t bytes = At<uint64_t>(a, 8);
            s.speedTable = af::DefaultPeakTrackingSpeedTable();
            memcpy(&s.speedTable, table, bytes < sizeof s.speedTable ? bytes : sizeof s.speedTable);
            core->SetPeakTrackingSpeedTable(&s.speedTable);
            return 0;
        }
        default: return -1;
    }
}

void CAFCorvane::OneShotRequest(sCAFCameraFocusState& s) {
    af::CAFAFERidez* core = s.afCore;
    if (s.pdafRequested && s.oneShotViaCaf) {
        s.cbafRequest = 1;
    } else {
        core->SingleAF(false);
    }
    if (!s.pdafRequested || !s.oneShotKeepsCaf) s.cafEnabled = 0;
    core->EnableContinuousFocus(s.cafEnabled);
}

void CAFCorvane::FocusNowTake(sCAFCameraFocusState& s, const uint8_t* record) {
    memcpy(s.focusNow.bytes, record, sizeof s.focusNow.bytes);
    s.focusNowStarted = 1;
    s.focusNowAck = s.focusNowId;
    s.focusNowId = s.focusNow.id();
    s.focusNowScanStarted = 0;
    s.focusNowTime = IspTimeCodeGet();
    s.slaveScanStarted = 0;
    if (mFocusHintEnable) s.cbafRequest = 1, s.hint.hintSceneChange = s.hint.hintPdafTrend = 0;
    const unsigned long p = Partner(s.channel);
    if (ChannelInMF(p) && p != s.channel) {
        sCAFCameraFocusState& o = mStates[p];
        o.focusNow = s.focusNow;
        o.focusNowStarted = mFocusMultiCamBehavior == 1;
        o.focusNowScanStarted = s.focusNowScanStarted;
        o.focusNowAck = s.focusNowAck;
        o.focusNowId = s.focusNowId;
        o.focusNowTime = s.focusNowTime;
        o.slaveScanStarted = 0;
        if (mFocusHintEnable) o.cbafRequest = 1, o.hint.hintSceneChange = o.hint.hintPdafTrend = 0;
    }
    // The host waits for the scan's end: the reply goes with it (step),
    // unless another reply is already held back.
    if (s.focusNow.waitForFocus() && !mSuspendAckOwed) {
        CmdDeferringRequest();
        mFocusNowWaiting = static_cast<int32_t>(s.channel);
    }
}

void CAFCorvane::PreFlashDecision(sCAFCameraFocusState& s, uint8_t* a) {
    mMultiCamFlash = a[1];
    const unsigned long p = Partner(s.channel);
    bool need = s.pdaf.status() <= PDAF::NO_DATA || s.pdaf.confidence() <= 65.0f;
    if (!need) need = (mMultiCamFlash && ChannelInMF(p) && mStates[p].oneShotFromCAF) || s.oneShotFromCAF;
    if (s.focusNow.waitForFocus() || !s.afHistoryAllocated) need = false;
    s.preFlashFocusHint = need;
    if (ChannelInMF(p)) mStates[p].preFlashFocusHint = need;
    a[0] = need;
}

// ---- properties

void CAFCorvane::PropertyWriteHandle(sCAFCameraFocusState& s, uint32_t id, uint32_t v) {
    const uint8_t on = v != 0;
    switch (id) {
        case 6: mMultiCamSlaveScan = on; break;
        case 7: mMultiCamSlaveFollow = on; break;
        case 0x701: {
            const uint8_t was = s.cafEnabled;
            if (v == 0) s.cafRequested = s.cafEnabled = 0, s.cafModeOverride = 0;
            else if (v == 1) s.cafRequested = s.cafEnabled = 1, s.cafModeOverride = 0;
            else if (v == 2) s.cafRequested = s.cafEnabled = 1, s.cafModeOverride = 1;
            else if (v == 3) s.cafRequested = s.cafEnabled = 1, s.cafModeOverride = 2;
            s.stepSpeedSetting = 3;
            if (s.afCore) s.afCore->EnableContinuousFocus(s.cafEnabled);
            // A continuous focus switched on before any focus ended has no
            // peak to hold: it scans for one.
            s.cafFirstScan = s.cafEnabled && (was ? s.cafFirstScan : !s.focusDone);
            break;
        }
        case 0x702: s.stepSpeedSetting = v; break;
        case 0x703: s.pdafRequested = on; break;
        case 0x70D: s.pdafDivergenceProperty = static_cast<int16_t>(v); break;
        case 0x70E: s.maxPdafDivergence = static_cast<int16_t>(v); break;
        case 0x711:
            mFocusAndSuspendStart = IspTimeCodeGet();
            mFocusAndSuspend = 1;
            mFocusSuspended = 0;
            break;
        case 0x712:
            // The reply a waiting opcode 38 is owed goes first (the framework
            // has already sent it when this command arrived).
            FocusAndSuspendRelease();
            break;
        case 0x714: Info(); break;
        case 0x718: s.oneShotViaCaf = on; break;
        case 0x719: s.oneShotKeepsCaf = on; break;
        case 0x727: s.property727 = static_cast<uint8_t>(v); break;
        case 0x72B: mMultiCamEnable = on; break;
        case 0x732:
            mFocusMultiCamBehavior = v;
            mSlaveFollowEnable = v == 0;
            break;
        case 0x733: mReportFocusing = v; break;
        case 0x734: mRecordFocusRoiEnable = on; break;
        case 0x736: mCafHoldRequest = on; break;
        case 0x738: mSlaveFollowEnable = on; break;
        case 0x739: mNST = on; break;
        case 0x740: s.preFlashFocusHint = on; break;
        case 0x741: mFocusHintEnable = on; break;
        case 0x742: mFocusRangeRestrictionMode = v; break;
        case 0x743: mNSE = on; break;
        case 0x744: mNPT = on; break;
        case 0x745: mNJE = on; break;
        case 0x746: mNTE = on; break;
        case 0x747: mAFT = on; break;
        case 0x748: mBE = on; break;
        case 0x749: mHintTuningAlt = on; break;
        case 0x74A: mDfbPropertyEnable = on; break;
        case 0x74B: mTofAFEnable = on; break;
        case 0x74C: s.tofAFMode = v; break;
        case 0x74D: mAfDebugPrint = v; break;
        case 0x74E: mTofPowerRule = v; break;
        case 0x760:
            mVorlexEnable = on;
            CLogger::Print("CAFCorvane::CmdPropertyWrite vorlexEnable=[%d]\n", mVorlexEnable);
            break;
        default: break;
    }
}

void CAFCorvane::PropertyReadHandle(sCAFCameraFocusState& s, uint32_t id, uint32_t* v) {
    if (id < 0x701 || id > 0x760) return;
    switch (id) {
        case 0x701: *v = s.cafEnabled; break;
        case 0x702: *v = s.stepSpeedSetting; break;
        case 0x703: *v = s.pdafEnabled; break;
        case 0x70D: *v = static_cast<uint32_t>(static_cast<int32_t>(s.pdafDivergenceProperty)); break;
        case 0x70E: *v = static_cast<uint32_t>(static_cast<int32_t>(s.maxPdafDivergence)); break;
        case 0x711: *v = mFocusAndSuspend; break;
        case 0x712: *v = mFocusSuspended; break;
        case 0x714: Info(); break;
        case 0x718: *v = s.oneShotViaCaf; break;
        case 0x719: *v = s.oneShotKeepsCaf; break;
        case 0x727: *v = s.property727; break;
        case 0x729:
            *v = static_cast<uint32_t>(s.slaveFocusPosition);
            CLogger::Print("slaveFocusPosition %f mm (0x%08x)\n\n", static_cast<double>(s.slaveFocusPosition), *v);
            break;
        case 0x72A:
            *v = s.slaveObjectDistance;
            CLogger::Print("slaveObjectDistance %f cm (0x%08x)\n\n", static_cast<double>(s.slaveObjectDistance), *v);
            break;
        case 0x72B: *v = mMultiCamEnable; break;
        case 0x732: *v = mFocusMultiCamBehavior; break;
        case 0x733: *v = mReportFocusing; break;
        case 0x734: *v = mRecordFocusRoiEnable; break;
        case 0x737: {
            uint32_t any = 0;
            for (unsigned long n = 0; n < mChannelTot; ++n)
                if (mStates[n].started && mStates[n].oneShotFromCAF) any = 1;
            *v = any;
            break;
        }
        case 0x738: *v = mSlaveFollowEnable; break;
        case 0x739: *v = mNST; break;
        case 0x740: *v = s.preFlashFocusHint; break;
        case 0x741: *v = mFocusHintEnable; break;
        case 0x742: *v = mFocusRangeRestrictionMode; break;
        case 0x743: *v = mNSE; break;
        case 0x744: *v = mNPT; break;
        case 0x745: *v = mNJE; break;
        case 0x746: *v = mNTE; break;
        case 0x747: *v = mAFT; break;
        case 0x748: *v = mBE; break;
        case 0x749: *v = mHintTuningAlt; break;
        case 0x74A: *v = mDfbPropertyEnable; break;
        case 0x74B: *v = mTofAFEnable; break;
        case 0x74C: *v = s.tofAFMode; break;
        case 0x74D: *v = mAfDebugPrint; break;
        case 0x74E: *v = mTofPowerRule; break;
        case 0x760: *v = mVorlexEnable; break;
        default: break;
    }
}

// ---- search positions of a new scan

void CAFCorvane::SetupSearchPositions(sCAFCameraFocusState& s) {
    af::CAFAFERidez* core = s.afCore;
    if (!core) return;
    sSearchSetup& p = s.search;
    const sSearchInputs& in = s.frameSearch;
    const bool newStats = mNST != 0;
    DefaultFocusScanRange(p, newStats, s.hint.dominantOrientation);
    // 1-3. Start, restriction, the positions.
    ClampScanStart(p);
    RestrictionFractions(p, mFocusRangeRestrictionMode);
    const sAfStatsConfig* config = &AfStatsConfigDefault();
    if (CTuningParamService::instance)
        if (CSensorTuningParam* t = CTuningParamService::instance->ChannelParam(static_cast<uint32_t>(s.tuningChannel)))
            if (const sAfStatsConfig* own = t->GetAfStatsConfig()) config = own;
    ScanStepsOf(config->ranges[0].scanSteps, in.lensStepMicrons, s.scanSteps, in.channel);
    if (newStats) {
        const uint32_t lens = s.statsLensIndex < sAfStatsConfig::kRanges ? s.statsLensIndex : 0;
        NewStatsSearchPositions(p, config->ranges[lens].lens, in, mFocusRangeRestrictionMode);
    } else {
        ClassicSearchPositions(p, mFocusRangeRestrictionMode);
    }
    // 4. Matrix-mode values.
    const bool tofRestricted = in.tofAF && in.tofMode == kRCBAF;
    p.matrixEarlyOut = (in.tofAF ? tofRestricted : in.restricted) ? 10 : 2;
    p.matrixStep = 56;
    p.tensorLimit = 75;
    p.matrixAccept = mNSE && s.frameLux <= 50.0f ? 50 : 75;
    const double gainLimit = floor(21.0 - static_cast<double>(s.totalGain) / 6.0 + 0.5);
    p.matrixGainLimit = static_cast<uint16_t>(gainLimit < 0.0 ? 0.0 : gainLimit > 65535.0 ? 65535.0 : gainLimit);
    // 5. The default position from the lens calibration and gravity.
    p.matrixDefaultPosition =
        MatrixDefaultPosition(s.lensCalibration[0], s.lensCalibration[1], s.lensCalibration[2], s.gravity[2]);
    // 6. The tensor estimators' configuration (new statistics).
    if (newStats) {
        p.tensorThreshold = config->tensorThreshold;
        p.tensorWord = config->tensorWord;
        uint8_t apsRestricted = 0;
        if (mNSE) {
            uint32_t d = tofRestricted ? in.tofPositions[0] : static_cast<uint16_t>(in.predictedPosition);
            if (d == 0 || d > 126) d = config->tensorDefaultPosition;
            p.matrixDefaultPosition = static_cast<uint16_t>(d);
            const uint32_t aps = CLensService::instance ? CLensService::instance->GetApsRunMode(s.tuningChannel) : 0;
            apsRestricted = !(aps == 0 || aps == 2 || aps == 4 || aps == 9);
        }
        const uint32_t kind = s.focusNow.focusNowKind();
        if (kind != 0 && !mNPT) p.tensorThreshold = 100.0f;
        const sCAFCameraFocusState& other =
            mStates[mMultiCamEnable && ChannelInMF(Partner(s.channel)) ? Partner(s.channel) : s.channel];
        const uint8_t cross = other.bInFlash;
        p.tensorDistance = 4250.0f;
        const float lux = s.frameLux;
        const uint16_t luxWord = static_cast<uint16_t>(lux > 0.0f ? (lux < 65535.0f ? lux : 65535.0f) : 0.0f);
        if (mNPT && kind != 0 && !cross) p.tensorThreshold = 20000.0f, p.matrixAccept = 50, p.tensorLimit = 75;
        p.tensorFlags[0] = cross, p.tensorFlags[1] = s.assist, p.tensorFlags[2] = apsRestricted, p.tensorFlags[3] = 0;
        core->TensorModeConfigSet(p.tensorThreshold, cross, p.tensorDistance, af::TopWindowsPercentile, luxWord,
                                  kind != 0, p.tensorWord, p.tensorPositions, p.tensorPositionCount, p.tensorLimit,
                                  s.assist, apsRestricted, p.tensorFlags[3]);
    }
    // 7-10. Peak prediction, early out, matrix mode, the positions.
    core->PeakPredictionEnable(p.peakPredictionEnabled);
    core->SetEarlyOutParam(1, p.startAtLow, mNSE || mNPT ? 2 : static_cast<uint8_t>(p.matrixEarlyOut),
                           static_cast<uint8_t>(p.matrixStep));
    core->MatrixModeConfigSet(p.matrixAccept, p.matrixEarlyOut, p.matrixStep, p.matrixGainLimit,
                              p.matrixDefaultPosition);
    if (!mNSE || core->CanSetOneShotSearchPositions())
        core->SetSearchPosition(p.searchPositions, static_cast<uint16_t>(p.Count()));
    // 11. The jitter weights of the bands (all 1 where none were set).
    if (mNSE) {
        bool none = true;
        for (float w : s.bands.jitterWeightsA) none = none && static_cast<int>(w) == 0;
        if (none)
            for (unsigned i = 0; i < kBandWindows; ++i) s.bands.jitterWeightsA[i] = s.bands.jitterWeightsB[i] = 1.0f;
        core->SetOneShotJitterWinWeights(s.bands.jitterWeightsA, s.bands.jitterWeightsB,
                                         static_cast<uint16_t>(s.bands.Windows()));
    }
}
