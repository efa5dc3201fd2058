// What asks continuous focus for a scan between scans, once the focus
// hint has run: the hint itself and the phase-detection range (a scan
// limited to the range's positions while phase detection is valid), the
// scan after phase-detection data was lost (the no-data transition), a
// new request of phase detection or of a waiting focus-now, and the
// request mirrored to the other camera of a pair.
#include "camera/algorithms/af/af_filter.h"
#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"

using namespace affilter;

namespace {

// Where the focus side reads the phase-detection result's lock, request,
// valid and no-lock bytes.
constexpr uint32_t kPdLock = CPDAFResult::kFocusStable, kPdRequest = CPDAFResult::kForcedTrigger,
                   kPdValid = CPDAFResult::kHintMute, kPdNoLock = CPDAFResult::kHintMute + 1;

// The no-data transition's times, microseconds.
constexpr uint32_t kNoDataQuietUs = 500000, kNoDataPlainUs = 1000000, kNoDataFocusNowUs = 1500000,
                   kNoDataKindUs = 2500000;

uint32_t SinceUs(uint64_t now, uint64_t since) {
    return now > since ? ClockToMicroSecondConvert(static_cast<uint32_t>(now - since)) : 0;
}

}  // namespace

namespace affilter {

bool PdafResultValid(const CPDAFResult& r) { return r.bytes[kPdValid] != 0; }
bool PdafResultNoLock(const CPDAFResult& r) { return r.bytes[kPdNoLock] != 0; }
bool PdafResultRequest(const CPDAFResult& r) { return r.bytes[kPdRequest] != 0; }
// The result's lock byte is its focus-stable flag; it lays no lock-report
// byte of its own (its byte after the tracking margin is the shift-map
// flag), so the lock it reports is that byte too.
bool PdafResultLock(const CPDAFResult& r) { return r.bytes[kPdLock] != 0; }

}  // namespace affilter

// A rescan: over the hint's range positions or the full range.
void CAFCorvane::HintRescan(sCAFCameraFocusState& s, bool hintRange) {
    s.search.hintRangeActive = hintRange ? 1 : 0;
    SetupSearchPositions(s);
    s.cbafRequest = 1;
    ResetFocusHintParams(s.hint);
}

bool CAFCorvane::HintTriggers(sCAFCameraFocusState& s, uint32_t pdafStatus, bool highFps) {
    sFocusHint& h = s.hint;
    const size_t c = static_cast<size_t>(mChannelBase + s.channel);
    const bool valid = PdafResultValid(s.pdaf);
    const uint32_t range = s.search.hintPositionCount;
    const bool wait = s.focusNow.waitForFocus();
    const uint32_t kind = s.focusNow.focusNowKind();
    const bool tofModes = mTofAFEnable && (s.tofAFMode == kRCBAF || s.tofAFMode == kInstantAF);
    const uint64_t now = IspTimeCodeGet();
    bool autoTrigger = false;

    // The hint's and the phase-detection range's requests.
    if ((!h.hintSceneChange && !h.hintPdafTrend) || s.focusNowStarted) {
        s.cbafRequest = 0;
        if (valid && range && !s.panning && !wait) HintRescan(s, true);
    } else if (!valid) {
        HintRescan(s, false);
    } else {
        h.hintPdafTrend = 1;
        h.hintPdafAccum = static_cast<int16_t>(h.hintPdafAccum + range);
        ++h.hintPdafFrames;
        if (h.hintPdafFrames < h.hintPdafFrameLimit) {
            if (range && !s.panning && !wait) HintRescan(s, true);
            else s.cbafRequest = 0;
        } else if (h.hintPdafAccum == 0) {
            HintRescan(s, false);
        } else if (!s.panning && !wait) {
            HintRescan(s, true);
        }
    }

    // The no-data transition: phase detection (or a focus-now) lost its
    // data; contrast focus takes over once the data stayed away.
    if (!s.focusNowStarted && tofModes) {
        if (mAfDebugPrint)
            CLogger::Print(
                "AFDBG CH[%zu]: TOF-AF BLOCK CBAFPDAF_NODATATRANS TOFAFEN=[%d] RCBAF=[%d] INSTANTAF-[%d] "
                "FOCUSNOWSTARTED=[%d]\n",
                c, mTofAFEnable, s.tofAFMode == kRCBAF, s.tofAFMode == kInstantAF, s.focusNowStarted);
    } else {
        const bool lostTracking =
            s.pdafPrevStatus == PDAF::TRACKING && !s.pdafPrevNoLock && pdafStatus == PDAF::NO_DATA;
        const bool lostValid = s.pdafPrevValid && !valid;
        if (!s.noDataTransition && s.cafEnabled && !wait && (lostTracking || lostValid || s.focusNowStarted)) {
            s.noDataTransition = 1;
            s.noDataStart = now;
            if (mAfDebugPrint)
                CLogger::Print("AFDBG CH[%zu]: CBAFPDAF_NODATATRANS TS=[%llu] FOCUSNOWSTARTED=[%d]\n", c,
                               static_cast<unsigned long long>(now), s.focusNowStarted);
        }
        if (s.noDataTransition) {
            const uint32_t t = SinceUs(now, s.noDataStart);
            if (mAfDebugPrint)
                CLogger::Print("AFDBG CH[%zu]: CBAFPDAF_NODATA_TIMER_UPDT TS=[%d] FOCUSNOWSTARTED=[%d]\n", c,
                               static_cast<int>(t), s.focusNowStarted);
            bool trigger = false;
            if (t <= kNoDataQuietUs) trigger = false;
            else if (t <= kNoDataFocusNowUs && s.focusNowStarted)
                trigger = (s.channel == 1 && kind != 0) || tofModes || (kind != 0 && highFps);
            else if (t <= kNoDataFocusNowUs) trigger = t > kNoDataPlainUs && kind == 0;
            else trigger = s.focusNowStarted || kind == 0 || t > kNoDataKindUs;
            if (trigger && !wait && s.cafEnabled) {
                s.noDataTransition = 0;
                if (kind == 0 || s.focusNowStarted) s.panning = 0;
                s.focusNowStarted = 0;
                HintRescan(s, false);
                if (mAfDebugPrint)
                    CLogger::Print("AFDBG CH[%zu]: AF_NODATATIMEOUT_TRIG TS=[%d] FOCUSNOWSTARTED=[%d]\n", c,
                                   static_cast<int>(t), 0);
                autoTrigger = true;
            }
        }
    }
    if (s.noDataTransition && (s.cbafRequest || pdafStatus > PDAF::NO_DATA || (valid && !s.focusNowStarted)))
        s.noDataTransition = 0, s.focusNowStarted = 0;

    // A new request: phase detection asks for a scan it cannot lead, or a
    // waiting focus-now cannot wait for phase detection.
    const bool pdafAsks = PdafResultRequest(s.pdaf) && !valid && s.cafEnabled;
    const bool focusNowAsks = wait && s.focusNowStarted && (!s.focusNow.preferPdaf() || pdafStatus == PDAF::NA);
    if (focusNowAsks) s.focusNowStarted = 0;
    if (pdafAsks || focusNowAsks) {
        s.noDataTransition = 0;
        HintRescan(s, false);
        autoTrigger = false;
    }

    // The other camera of a pair sees this one's request.
    if (!mMultiCamEnable) {
        h.hintSlaveRequest = h.hintSlaveRequestSeen = 0;
    } else if (const unsigned long p = Partner(s.channel); ChannelInMF(p) && p != s.channel) {
        sFocusHint& o = mStates[p].hint;
        if (o.hintSlaveRequest) o.hintSlaveRequestSeen = 1, o.hintSlaveRequest = 0;
        if (mFocusMultiCamBehavior == 1) o.hintSlaveRequest = s.cbafRequest;
        else o.hintSlaveRequest = o.hintSlaveRequestSeen = 0;
    }
    return autoTrigger;
}
