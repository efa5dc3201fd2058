// The auto-focus rows the host's block 0x0400 and the focus-now command
// reach: the start and stop (nothing to do, as the controller's AF
// enable), the one-shot scan and focus now, each told first whether the
// channel is part of a synchronised group (property 0x72B), and the
// filter's settings and their reads. A channel without an AF filter
// answers -1.
#include <string.h>

#include "camera/algorithms/af/af_estimators.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "framework/log/logger.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/ds_controller_ridez_rows.h"

namespace {
constexpr uint32_t kGroupProperty = 0x72B, kFocusNowBytes = 44;

// A group's by the channel word's top bit, else while synchronised the
// controller's master/slave byte (property 9).
uint32_t groupOf(const CDSControllerBase& s, const sDSCCmd& c) {
    return (c.Word() & 0x80000000u) ? 1u : s.MsSync() ? uint32_t{s.MsGroupMode()} : 0u;
}

// A one-shot scan, the capture told first to restore the exposure when
// the AE does not own the manual exposure or is suspended.
int oneShot(sDSCChannelInfo& r, CAFBase& af) {
    if (r.hIC) r.hIC->HighFPSAFRestoreAEEnable(r.channel, !r.aeEnable || r.aeSuspended);
    return af.OneShot(r.channel, true);
}
}  // namespace

int sDSCChannelCmdRows::AFStart(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    return s.AFEnable(c.Word(), true);
}

int sDSCChannelCmdRows::AFOneShot(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    auto* af = static_cast<CAFBase*>(r.hAF);
    int res = -1;
    if (af) {
        af->PropertyWrite(r.channel, kGroupProperty, groupOf(s, c), -1);
        res = oneShot(r, *af);
    }
    s.Print("[%s] CH = 0x%x   AF One Shot %s\n", s.Name(), c.Word(), Failed(res));
    return res;
}

namespace {
CPDAF* pdafOf(CDSControllerRidez& s) { return s.ImageFlow() ? s.ImageFlow()->PDAFGet() : nullptr; }
CAFCorvane* focusOf(sDSCChannelInfo* r) {
    return r ? static_cast<CAFCorvane*>(static_cast<CAFBase*>(r->hAF)) : nullptr;
}
}  // namespace

// Phase detection's control request: taken and dropped by the filter.
int ridezrows::FocusPixelsControl(CDSControllerRidez& s, sDSCCmd& c) {
    CPDAF* pdaf = pdafOf(s);
    return pdaf ? pdaf->control(c.Channel()) : -1;
}

namespace {
// The continuous-focus mode of the channel's last focus-now: 2 starts peak
// tracking with its direction and speed, 1 a one-shot scan (after telling
// the capture to restore the exposure when the AE does not own the manual
// exposure or is suspended), any other nothing.
int keptContinuousFocus(sDSCChannelInfo& r, CAFCorvane& af) {
    constexpr unsigned kModeWord = 6, kDirectionWord = 7, kSpeedWord = 9;
    affilter::sFocusNowRecord kept;
    memcpy(kept.bytes, r.focusNowKept, sizeof kept.bytes);
    switch (kept.Word(kModeWord)) {
        case 2: return af.PeakTrackingStart(r.channel, kept.Word(kDirectionWord), kept.Word(kSpeedWord), true);
        case 1: return oneShot(r, af);
        default: return 0;
    }
}
}  // namespace

// A focus hint goes to the focus filter when phase detection runs on the
// channel; the kept focus-now's continuous-focus mode decides otherwise.
// Phase detection takes it when nothing else did.
int ridezrows::FocusHint(CDSControllerRidez& s, sDSCCmd& c) {
    constexpr uint32_t kHintProperty = 0x741;
    sDSCChannelInfo* r = s.Channel(c.Channel());
    CAFCorvane* af = focusOf(r);
    if (af) {
        uint32_t hint = 0;
        af->PropertyRead(r->channel, kHintProperty, &hint);
        if (hint) return 0;
        af->PropertyWrite(r->channel, kGroupProperty, groupOf(s, c), -1);
    }
    CPDAF* pdaf = pdafOf(s);
    int res = 0;
    if (af) res = pdaf && pdaf->isEnabled(r->channel) ? af->FocusHint(r->channel) : keptContinuousFocus(*r, *af);
    return pdaf && res == 0 ? pdaf->focusHint(c.Channel()) : res;
}

// Tracking on or off: phase detection's switch, then the focus filter's
// two; the first that fails ends it.
int ridezrows::FocusTrackingEnable(CDSControllerRidez& s, sDSCCmd& c) {
    constexpr uint32_t kPdafTracking = 0x717, kAfTracking[2] = {0x718, 0x719};
    CPDAF* pdaf = pdafOf(s);
    const uint32_t on = c.U8(12);
    int res = pdaf ? pdaf->PropertyWrite(c.Channel(), kPdafTracking, on, -1) : -1;
    CAFCorvane* af = focusOf(s.Channel(c.Channel()));
    for (uint32_t id : kAfTracking)
        if (res == 0) res = af ? af->PropertyWrite(c.Channel(), id, on, -1) : -1;
    return res;
}

namespace {
// The face windows of the channel's statistics block, and of its partner's
// while the channel's AF reads the partner's pipe, follow the focus-now's
// face mode (2: on).
void faceWindowsFollow(CDSControllerRidez& s, const sDSCChannelInfo& r, uint32_t faceMode) {
    constexpr uint32_t kFacesOn = 2;
    const uint64_t partner = r.channel == 0 ? 1 : 0;
    for (uint64_t ch : {r.channel, partner}) {
        if (ch == partner && !r.useSecondaryStatAF) break;
        const sDSCChannelInfoRilo* x = s.RiloChannel(ch);
        if (x && x->algoFEStat) x->algoFEStat->AF4FDEnableSet(faceMode == kFacesOn, true);
    }
}
}  // namespace

// The host's record is copied: the filter keeps its first 44 bytes, an
// intent of 2 taken as 1. With its waitForFocus byte set the answer waits
// for the scan's end. A channel with focus but no selected configuration
// is not ready: status 2.
int ridezrows::FocusNow(CDSControllerRidez& s, sDSCCmd& c) {
    constexpr uint32_t kFaceModeAt = 20, kIntentAt = 32;
    sDSCChannelInfo* r = s.Channel(c.Channel());
    auto* af = r ? static_cast<CAFCorvane*>(static_cast<CAFBase*>(r->hAF)) : nullptr;
    if (af && r->configIndex == CDSControllerBase::kNoConfig) {
        c.status = 2;
        return 0;
    }
    int res = -1;
    if (af) {
        uint8_t record[kFocusNowBytes] = {};
        for (uint32_t i = 0; i < kFocusNowBytes; ++i) record[i] = c.U8(i);
        if (c.U32(kIntentAt) == 2) {
            const uint32_t one = 1;
            memcpy(record + kIntentAt, &one, sizeof one);
        }
        static_assert(sizeof r->focusNowKept == kFocusNowBytes);
        memcpy(r->focusNowKept, record, kFocusNowBytes);
        af->PropertyWrite(r->channel, kGroupProperty, groupOf(s, c), -1);
        faceWindowsFollow(s, *r, c.U32(kFaceModeAt));
        // Phase detection takes the same request for its focusing behaviour,
        // first: a focus-now that waits for the focus waits for its lock.
        CPDAF* pdaf = s.ImageFlow() ? s.ImageFlow()->PDAFGet() : nullptr;
        if (pdaf && pdaf->isEnabled(r->channel)) pdaf->focusNow(r->channel, record);
        res = af->FocusNow(r->channel, record);
    }
    s.Print("[%s] CH = 0x%x   AF Focus Now [wait %u] %s\n", s.Name(), c.Word(), c.U8(13),
            sDSCChannelCmdRows::Failed(res));
    return 0;
}

namespace {

using R = sDSCChannelCmdRows;

CAFBase* AFOf(sDSCChannelInfo& r) { return static_cast<CAFBase*>(r.hAF); }

// A read row: on success its bytes from 12, on failure -1 and nothing.
template <typename Get>
int readRow(sDSCChannelInfo& r, sDSCCmd& c, uint32_t bytes, Get get) {
    CAFBase* af = AFOf(r);
    uint8_t v[8] = {};
    if (!af || get(*af, v) != 0) return -1;
    c.PutBytes(12, v, bytes);
    return 0;
}

int afStop(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) { return s.AFEnable(c.Word(), false); }

int earlyOutGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return readRow(r, c, 4, [&](CAFBase& af, uint8_t* v) { return af.EarlyOutParamGet(r.channel, v); });
}

int earlyOutSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t p[4];
    memcpy(p, c.m + 12, sizeof p);
    return AFOf(r) ? AFOf(r)->EarlyOutParamSet(r.channel, p, true) : -1;
}

// The filter's positions (a byte each) into the message from 16, as many
// as it has room for.
constexpr uint32_t kPositionsAt = 16;

int searchPositionGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CAFBase* af = AFOf(r);
    uint8_t positions[af::kScanEntries] = {};
    uint16_t count = 0;
    const int res = af ? af->SearchPositionGet(r.channel, positions, &count) : -1;
    const uint32_t room = c.extent - kPositionsAt, n = count < room ? count : room;
    c.Put<uint32_t>(12, count);
    c.PutBytes(kPositionsAt, positions, n);
    return res;
}

// The count must lie in the message and the filter's table; a focus-now
// hint in force keeps the positions it has.
int searchPositionSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kHintProperty = 0x741;
    CAFBase* af = AFOf(r);
    if (!af) return -1;
    uint32_t hint = 0;
    af->PropertyRead(r.channel, kHintProperty, &hint);
    if (hint) return 0;
    const uint32_t count = c.U32(12);
    if (count > af::kScanEntries || kPositionsAt + uint64_t{count} > c.length) {
        CLogger::Print("[%s] CH = 0x%x AF search positions: %u past the message or the table\n", s.Name(), c.Word(),
                       count);
        return -1;
    }
    return af->SearchPositionSet(r.channel, c.m + kPositionsAt, static_cast<uint16_t>(count), true);
}

int updateSuspend(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CAFBase* af = AFOf(r);
    if (!af) return -1;
    return c.Id() == 0x40A ? af->UpdateSuspend(r.channel, true) : af->UpdateResume(r.channel, true);
}

// The soft landing's record: two u16 and eight bytes; the capture side's
// record ends in a reserved word the host does not send (left zero).
constexpr uint32_t kSoftLandingBytes = 12, kSoftLandingRecord = 16;

int softLandingSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    alignas(4) uint8_t cfg[kSoftLandingRecord] = {};
    memcpy(cfg, c.m + 12, kSoftLandingBytes);
    return r.hIC && r.hIC->FocusSoftLandingConfigSet(r.channel, reinterpret_cast<sCICFocusSoftLandingConfig*>(cfg)) == 0
               ? 0
               : -1;
}

int softLandingGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    alignas(4) uint8_t cfg[kSoftLandingBytes] = {};
    if (!r.hIC || r.hIC->FocusSoftLandingConfigGet(r.channel, reinterpret_cast<sCICFocusSoftLandingConfig*>(cfg)) != 0)
        return -1;
    c.PutBytes(12, cfg, sizeof cfg);
    return 0;
}

int highFrameRate(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    r.highFpsAF = c.U8(12) != 0;
    const int res = r.hIC && r.hIC->HighFPSAFConfig(r.channel, r.highFpsAF && r.contextSwitchMode != 0) == 0 ? 0 : -1;
    s.Print("[%s] CH = 0x%x   High FrameRate AF Set [%s] %s\n", s.Name(), c.Word(), r.highFpsAF ? "ON" : "OFF",
            R::Failed(res));
    return res;
}

int byteSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CAFBase* af = AFOf(r);
    if (!af) return -1;
    const uint8_t v = c.U8(12);
    switch (c.Id()) {
        case 0x40F: return af->FocusNowHintFWParamsSet(r.channel, v, true);
        case 0x411: return af->NewCBAFStatsParamsSet(r.channel, v, true);
        case 0x413: return af->FocusRangeRestrictionModeSet(r.channel, v, true);
        default: return af->VorlexParamsSet(r.channel, v, true);
    }
}

int byteGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return readRow(r, c, 1, [&](CAFBase& af, uint8_t* v) {
        switch (c.Id()) {
            case 0x410: return af.FocusNowHintFWParamsGet(r.channel, v);
            case 0x412: return af.NewCBAFStatsParamsGet(r.channel, v);
            case 0x414: return af.FocusRangeRestrictionModeGet(r.channel, v);
            default: return af.VorlexParamsGet(r.channel, v);
        }
    });
}

int newSearchSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t p[5];
    memcpy(p, c.m + 12, sizeof p);
    return AFOf(r) ? AFOf(r)->NewCBAFSearchParamsSet(r.channel, p, true) : -1;
}

int newSearchGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return readRow(r, c, 5, [&](CAFBase& af, uint8_t* v) { return af.NewCBAFSearchParamsGet(r.channel, v); });
}

// ---- block 0x8400: the focus filter's extensions

CAFCorvane* corvaneOf(sDSCChannelInfo& r) { return static_cast<CAFCorvane*>(AFOf(r)); }

// The rows' fields: the value (u8 or u16) at 12, continuous focus's kind
// at 13, peak tracking's second word at 16, the five matrix-mode values
// and the window weights from 12.
constexpr uint32_t kValueAt = 12, kKindAt = 13, kSecondAt = 16, kTableAt = 12;

// Host record offsets of the matrix-mode debug reply and the scan history.
constexpr uint32_t kMatrixDebugBytes = 2714;
constexpr uint32_t kScanCountAt = 12, kScanPositionsAt = 16, kScanWindowsAt = 528, kScanWindows = 16;
constexpr uint32_t kScanHistoryBytes = kScanWindowsAt + kScanWindows * sizeof(af::sCIspAFScoreHistory);
static_assert(kScanHistoryBytes == 33360, "the scan history's reply: 16 windows of 2,052 bytes from 528");

int weightGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t weights[16] = {};
    const int res = AFOf(r) ? AFOf(r)->WindowWeightGet(r.channel, weights) : -1;
    if (res == 0) c.PutBytes(kTableAt, weights, sizeof weights);
    return res;
}

int peakPredict(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return AFOf(r) ? AFOf(r)->PeakPredictEnable(r.channel, c.U8(kValueAt) != 0, true) : -1;
}

int positionOverride(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return AFOf(r) ? corvaneOf(r)->FocusPosOverride(r.channel, c.U16(kValueAt), true) : -1;
}

int peakTrackingEnable(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return AFOf(r) ? corvaneOf(r)->PeakTrackingEnable(r.channel, c.U8(kValueAt) != 0, true) : -1;
}

int peakTrackingStart(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAFCorvane* af = AFOf(r) ? corvaneOf(r) : nullptr;
    if (!af) return -1;
    af->PropertyWrite(r.channel, kGroupProperty, groupOf(s, c), -1);
    return af->PeakTrackingStart(r.channel, c.U32(kValueAt), c.U32(kSecondAt), true);
}

int focusModeSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return AFOf(r) ? corvaneOf(r)->FocusModeSet(r.channel, c.U16(kValueAt), true) : -1;
}

int focusModeGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t mode = 0;
    const int res = AFOf(r) ? corvaneOf(r)->FocusModeGet(r.channel, &mode, true) : -1;
    if (res == 0) c.Put<uint16_t>(kValueAt, mode);
    return res;
}

// Five u16 values from 12, in and out; a hint in force (0x741) keeps the
// configuration as it is.
int matrixSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kHintProperty = 0x741;
    CAFCorvane* af = AFOf(r) ? corvaneOf(r) : nullptr;
    if (!af) return -1;
    uint32_t hint = 0;
    af->PropertyRead(r.channel, kHintProperty, &hint);
    if (hint) return 0;
    uint16_t v[5];
    for (uint32_t i = 0; i < 5; ++i) v[i] = c.U16(kTableAt + 2 * i);
    return af->MatrixModeConfigSet(r.channel, v, true);
}

int matrixGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t v[5] = {};
    const int res = AFOf(r) ? corvaneOf(r)->MatrixModeConfigGet(r.channel, v, true) : -1;
    if (res == 0) c.PutBytes(kTableAt, v, sizeof v);
    return res;
}

int matrixDebug(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const int res = AFOf(r) ? corvaneOf(r)->MatrixModeDebugGet(r.channel, c.m) : -1;
    return res;
}

// Needs 33,360 bytes: never inside the 4 KiB message area, so the
// dispatch's size refusal answers it before this runs.
int scanHistory(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    auto* windows = reinterpret_cast<af::sCIspAFScoreHistory*>(c.m + kScanWindowsAt);
    uint32_t count = 0;
    const int res = AFOf(r) ? corvaneOf(r)->ScanHistoryGet(r.channel, &count,
                                                           reinterpret_cast<uint16_t*>(c.m + kScanPositionsAt), windows)
                            : -1;
    c.Put<uint32_t>(kScanCountAt, count);
    return res;
}

// The enable and its kind (u8 at 12 and 13).
int continuousFocus(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return AFOf(r) ? corvaneOf(r)->ContinuousFocusEnable(r.channel, c.U8(kValueAt), c.U8(kKindAt)) : -1;
}

int focusPixels(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return AFOf(r) ? corvaneOf(r)->PDAFEnable(r.channel, c.U8(kValueAt) != 0) : -1;
}

constexpr R::sRow kAFRows[] = {
    {0x401, 12, afStop},
    {0x402, 16, earlyOutGet},
    {0x403, 16, earlyOutSet},
    {0x404, 16, R::FocusPositionGet},
    {0x405, 16, searchPositionGet},
    {0x406, 16, searchPositionSet},
    {0x40A, 12, updateSuspend},
    {0x40B, 12, updateSuspend},
    {0x40C, 24, softLandingSet},
    {0x40D, 24, softLandingGet},
    {0x40E, 13, highFrameRate},
    {0x40F, 13, byteSet},
    {0x410, 13, byteGet},
    {0x411, 13, byteSet},
    {0x412, 13, byteGet},
    {0x413, 13, byteSet},
    {0x414, 13, byteGet},
    {0x415, 13, byteSet},
    {0x416, 13, byteGet},
    {0x417, 17, newSearchSet},
    {0x418, 17, newSearchGet},
    {0x8402, 28, weightGet},
    {0x8405, 13, peakPredict},
    {0x8406, 14, positionOverride},
    {0x8407, 13, peakTrackingEnable},
    {0x8408, 20, peakTrackingStart},
    {0x8409, 14, focusModeSet},
    {0x840A, 14, focusModeGet},
    {0x840B, 22, matrixSet},
    {0x840C, 22, matrixGet},
    {0x840D, kMatrixDebugBytes, matrixDebug},
    {0x840E, kScanHistoryBytes, scanHistory},
    {0x840F, 14, continuousFocus},
    {0x8410, 13, focusPixels},
};

}  // namespace

const sDSCChannelCmdRows::sRow* sDSCChannelCmdRows::FindAFRow(uint16_t id) {
    for (const sRow& r : kAFRows)
        if (r.id == id) return &r;
    return nullptr;
}
