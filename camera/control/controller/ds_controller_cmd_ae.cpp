// The host's exposure and white-balance starts, the exposure stop, the
// exposure bias, the exposure's update suspend and resume and the
// photometer's flicker measurements, each one operation of the channel's
// 3A filter or the controller's own 3A switch; the bracketing mode, kept
// in the channel record for the next snapshot.
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/algorithms/awb/awb_base.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow.h"
#include "camera/frame/framevault/frame_vault.h"
#include "framework/log/logger.h"

namespace {

CAEBase* AEOf(CDSControllerBase& s, const sDSCChannelInfo& r) {
    return s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
}

}  // namespace

int sDSCChannelCmdRows::AEStart(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    return s.AEEnable(c.Word(), true);
}

int sDSCChannelCmdRows::AEStop(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    return s.AEEnable(c.Word(), false);
}

int sDSCChannelCmdRows::AWBStart(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    return s.AWBEnable(c.Word(), true);
}

int sDSCChannelCmdRows::AEBiasSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t bias = c.U16(12);
    CAEBase* ae = AEOf(s, r);
    const int res = ae ? ae->ExposureBiasSet(r.channel, bias, c.U32(16), true) : -1;
    s.Print("[%s] CH = 0x%x   AE Bias Exposure Set [%u] %s\n", s.Name(), c.Word(), bias, Failed(res));
    return res;
}

namespace {

// While a slave channel is starting (the filter's auto-suspend mask set)
// the filter's own suspend holds: the host's is taken and not passed on.
bool SlaveStarting(CAEBase* ae, const sDSCChannelInfo& r, const char* what) {
    uint8_t mask = 0;
    if (!ae || ae->suspendMaskGet(r.channel, &mask) != 0 || !mask) return false;
    CLogger::Print("WRN:AE %s not supported during startup of slave channel (autoSuspendMask = 0x%x)\n", what,
                   static_cast<unsigned>(mask));
    return true;
}

}  // namespace

// The filter's reply to a suspend waits for the frame that carries the
// last update it sent.
int sDSCChannelCmdRows::AEUpdateSuspend(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    CAEBase* ae = AEOf(s, r);
    if (SlaveStarting(ae, r, "suspend")) return 0;
    const int res = ae ? ae->UpdateSuspend(r.channel, true) : -1;
    if (res == 0) r.aeSuspended = 1;
    return res;
}

int sDSCChannelCmdRows::AEUpdateResume(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd&) {
    CAEBase* ae = AEOf(s, r);
    if (SlaveStarting(ae, r, "resume")) return 0;
    const int res = ae ? ae->UpdateResume(r.channel, true) : -1;
    if (res == 0) r.aeSuspended = 0;
    return res;
}

// The bracketing mode is kept whatever follows; an OIS mode outside 0-2
// and 4-9 is refused and the channel keeps its last one.
int sDSCChannelCmdRows::AEBracketingModeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kOisModes = 10, kOisNotAMode = 3;
    r.bracketingMode = c.U16(12);
    const uint32_t ois = c.U32(16);
    int res = 0;
    if (ois >= kOisModes || ois == kOisNotAMode) {
        CLogger::Print("Invalid OIS bracketing mode  0x%08x\n", ois);
        res = -1;
    } else {
        r.oisBracketingMode = ois;
    }
    s.Print("[%s] CH = 0x%x   AE Bracketing Mode %d, VaskelMode %d %s\n", s.Name(), c.Word(),
            static_cast<int>(r.bracketingMode), static_cast<int>(ois), Failed(res));
    return res;
}

// The host's EV list (1/256 EV a bracket) as the exposure filter's
// bracketing record: the type is the channel's bracketing mode (255 none:
// type 1, an EV list), the two words at 232 and 236, the list from byte 20
// of the record, whose tables the filter reads while this waits. More
// brackets than a record holds are refused with a line. A controller with
// the Rilo layer takes 0x222 in its own row, with the bracket's focus, AF
// windows and snapshot; this bare row takes the list alone.
int sDSCChannelCmdRows::AEBracketingParamsSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kRecordBytes = 1124, kListAt = 20, kFocusAt = 212, kPatternAt = 260;
    constexpr uint32_t kBrackets = 12, kNoMode = 0xFF, kListType = 1;
    const uint16_t count = c.U16(12), windows = c.U16(38);
    const uint32_t maxInt = c.U32(232), maxGain = c.U32(236);
    const uint8_t vault = c.U8(240);
    const uint32_t mode = r.bracketingMode == kNoMode ? kListType : r.bracketingMode;
    int res = 0;
    if (!r.streaming || count == 0) {
        c.status = 1;
    } else if (count > kBrackets) {
        CLogger::Print("[%s] CH = 0x%x AE Bracketing refused: %u brackets (at most %u)\n", s.Name(), c.Word(),
                       static_cast<unsigned>(count), static_cast<unsigned>(kBrackets));
        res = -1;
    } else {
        uint8_t record[kRecordBytes] = {};
        memcpy(record, &mode, sizeof mode);
        record[4] = static_cast<uint8_t>(c.Word() >> 31);
        memcpy(record + 8, &maxInt, sizeof maxInt);
        memcpy(record + 12, &maxGain, sizeof maxGain);
        record[16] = static_cast<uint8_t>(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t v = c.U16(14 + 2 * i);
            memcpy(record + kListAt + 2 * i, &v, sizeof v);
        }
        CAEBase::sAEBracketingParams p =
            CAEBase::sAEBracketingParams::FromRecord(record, record + kListAt, record + kFocusAt, record + kPatternAt);
        CAEBase* ae = AEOf(s, r);
        res = ae ? ae->BracketingParamsSet(r.channel, &p, true) : -1;
    }
    s.Print("[%s] CH = 0x%x AE Bracketing Set [count #%d, mode %d, GB 0x%x, MaxInt %d, maxGain 0x%x]\n", s.Name(),
            c.Word(), static_cast<int>(count), static_cast<int>(mode), c.Word() >> 16, static_cast<int>(maxInt),
            maxGain);
    s.Print("\t\t afWin #%d\n", static_cast<int>(windows));
    s.Print("\t\t FV brackets [en %d retain %d numFrames %d] AE %u, FV %u, %s\n", static_cast<int>(vault),
            static_cast<int>(c.U16(256)), static_cast<int>(c.U16(258)), static_cast<unsigned>(res), 0u, Failed(res));
    return res;
}

// Up to two measurements: frequencies at 16 and 20, their first values at
// 24 and 26, their second at 28 and 30; an exposure status outside 1-4 and
// a white-balance status outside 1-3 are invalid. The white balance takes
// the detector's pair at 32 and its value at 40 where the channel has it.
int sDSCChannelCmdRows::AEFlickerFreqSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint8_t kStatuses = 4, kWBStatuses = 3;
    const uint8_t given = c.U8(12), wbGiven = c.U8(13);
    const uint32_t status = given >= 1 && given <= kStatuses ? given : 0;
    const uint32_t freq[2] = {c.U32(16), c.U32(20)};
    const uint16_t first[2] = {c.U16(24), c.U16(26)}, second[2] = {c.U16(28), c.U16(30)};
    CAEBase* ae = AEOf(s, r);
    int res = ae ? ae->FlickerFreqSet(r.channel, status, c.U16(14), freq, first, second, true, true) : -1;
    CAWBBase* awb = s.ImageFlow() ? s.ImageFlow()->AWBGet(r.channel) : nullptr;
    if (awb) {
        const int32_t pair[2] = {static_cast<int32_t>(c.U32(32)), static_cast<int32_t>(c.U32(36))};
        res = awb->FlickerDetectionResultSet(c.Word(), wbGiven >= 1 && wbGiven <= kWBStatuses ? wbGiven : 0, pair,
                                             static_cast<int32_t>(c.U32(40)), c.U16(24), c.U16(28), c.U16(26));
    }
    s.Print("[%s] CH = 0x%x AE FlickerFreqSet status %u freq 0x%x %s\n", s.Name(), c.Word(), status, freq[0],
            Failed(res));
    return res;
}

// ---- the flash capture request (0x21C)

namespace {

constexpr uint32_t kFlashRecordBytes = 28, kFlashExposureBytes = 16, kLongFlashMessage = 48;
constexpr uint32_t kAfPreFlashHint = 0x741, kAfPreFlashRequest = 0x737, kAfFlashCapture = 0x736;
constexpr uint32_t kCaptureFlashChannels = 0x547, kVaultFlashChannels = 0xD07;
constexpr uint64_t kExternalStrobeChannel = 2;

// OIS bracketing modes 0-2 and 4-8; another is logged and taken as 0.
uint32_t flashOisMode(uint32_t v) {
    if (v <= 2 || (v >= 4 && v <= 8)) return v;
    CLogger::Print("Invalid OIS bracketing mode  0x%08x\n", v);
    return 0;
}

}  // namespace

// Only while the channel streams (else status 1). A synchronised pair
// flashes on the channel's master, the exposure converging on the
// statistics master where one is set. The request's limits are the
// capture's: the row only forwards.
int sDSCChannelCmdRows::FlashRequest(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.streaming) {
        c.status = 1;
        return 0;
    }
    const uint32_t word = c.Word();
    const bool multi = (word & 0x80000000u) != 0;
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    uint64_t flashCh = r.channel, aeCh = r.channel;
    if (s.mMsSync && sc) {
        const int32_t master = sc->MasterChannelGet(static_cast<uint32_t>(r.channel));
        if (master >= 0 && static_cast<uint64_t>(master) < s.ChannelCount()) flashCh = static_cast<uint64_t>(master);
        const int32_t stats = sc->StatsMasterModeGet() ? sc->StatsMasterGet() : static_cast<int32_t>(flashCh);
        aeCh = stats >= 0 && static_cast<uint64_t>(stats) < s.ChannelCount() ? static_cast<uint64_t>(stats) : flashCh;
    }
    if (r.channel == kExternalStrobeChannel && r.hIC) {
        sExternalFlashParams e{};
        r.hIC->ExternalStrobeParamGet(kExternalStrobeChannel, &e);
        uint16_t gpio = 0;
        if ((e.word0 >> 8 & 0xFF) && sc && sc->getRCAMStrobeGpio(gpio) == 0) sc->GpioSet(gpio, true);
    }
    const uint32_t ois = flashOisMode(c.U32(32));
    // The group: the word's mask (or the session's, or the board's pair)
    // when asked for or synchronised; its channels with focus and a
    // configuration counted.
    uint32_t group = 0;
    if (multi || (s.mMsSync && s.mMsGroupMode)) {
        group = (word >> 16) & 0x7FFF;
        if (!group) {
            const uint8_t g = s.mSyncGroup[r.channel];
            const uint32_t session = s.MultiCamSession() ? s.SyncGroupMaskGet(g) : 0;
            group = session                                          ? session
                    : (r.channel == 2 || r.channel == 3)             ? 12u
                    : (FW_platformID == 224 || FW_platformID == 225) ? 17u
                                                                     : 3u;
        }
    }
    uint32_t withFocus = 0;
    for (uint64_t ch = 0; ch < s.ChannelCount(); ++ch)
        if (group >> ch & 1)
            if (sDSCChannelInfo* g = s.Channel(ch); g && g->hasFocus && g->configIndex != CDSControllerBase::kNoConfig)
                ++withFocus;
    auto* af = static_cast<CAFBase*>(r.hAF);
    uint32_t hint = 0, request = 0;
    uint8_t preFlash = 0;
    if (af) af->PropertyRead(r.channel, kAfPreFlashHint, &hint);
    if (hint) {
        uint8_t decision = 0;
        preFlash = af->FocusNowHintPreFlashFWGet(r.channel, withFocus == 2, &decision) != 0 ? 1 : decision;
    } else {
        if (af) af->PropertyRead(r.channel, kAfPreFlashRequest, &request);
        preFlash = (c.U16(12) | request) != 0;
    }
    alignas(8) uint8_t fp[kFlashRecordBytes] = {};
    fp[0] = multi;
    fp[1] = preFlash;
    const uint32_t last = c.length >= kLongFlashMessage ? c.U32(44) : 0;
    const uint32_t w4[] = {ois};
    memcpy(fp + 4, w4, 4);
    const uint16_t h8 = c.U16(14), h10 = c.U16(28);
    memcpy(fp + 8, &h8, 2);
    memcpy(fp + 10, &h10, 2);
    const uint32_t w12[] = {c.U32(36), c.U32(16), c.U32(40), last};
    memcpy(fp + 12, w12, sizeof w12);
    uint8_t ex[kFlashExposureBytes] = {};
    const uint32_t e0[] = {c.U32(16), c.U32(40), c.U32(20)};
    memcpy(ex, e0, sizeof e0);
    const uint16_t e12[] = {c.U16(24), c.U16(26)};
    memcpy(ex + 12, e12, sizeof e12);
    int res = 0;
    if (af) af->PropertyWrite(r.channel, kAfFlashCapture, 1, -1);
    CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(aeCh) : nullptr;
    res |= ae ? ae->ManualFlashExposureSet(aeCh, ex, true) : -1;
    if (!r.capturePrepared && ae) res |= ae->ConvergeAndSaveAEParams(aeCh, false, true);
    r.capturePrepared = 0;
    const uint32_t mask = multi ? (word >> 16) & 0x7FFF : 1u << r.channel;
    res |= r.hIC && r.hIC->PropertyWrite(r.channel, kCaptureFlashChannels, mask) == 0 ? 0 : -1;
    if (multi)
        if (CFrameVault* v = s.ImageFlow() ? s.ImageFlow()->FrameVaultGet() : nullptr)
            v->PropertyWrite(word, kVaultFlashChannels, mask);
    sDSCChannelInfo* f = s.Channel(flashCh);
    res |= f && f->hIC && f->hIC->DoFlash(flashCh, reinterpret_cast<const sCICFlashParam*>(fp)) == 0 ? 0 : -1;
    const double at = static_cast<double>(IspTimeCodeGet()) /
                      static_cast<double>(IspTimestampFrequency() ? IspTimestampFrequency() : 1);
    s.Print("[%s] CH = 0x%x (IC %d, AE %d)  Flash Param Set [AF %u, Vaskel %u camML: 0x%x] %s @ %f\n", s.Name(), word,
            static_cast<int>(flashCh), static_cast<int>(aeCh), preFlash, ois, c.U32(36), Failed(res), at);
    return res;
}
