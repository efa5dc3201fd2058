// The host's exposure and white-balance starts, the exposure stop, the
// exposure bias, the exposure's update suspend and resume and the
// photometer's flicker measurements, each one operation of the channel's
// 3A filter or the controller's own 3A switch; the bracketing mode, kept
// in the channel record for the next snapshot.
#include "camera/ae/ae_base.h"
#include "camera/awb/awb_base.h"
#include "camera/controller/ds_channel_cmd_rows.h"
#include "camera/flow/image_flow.h"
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
