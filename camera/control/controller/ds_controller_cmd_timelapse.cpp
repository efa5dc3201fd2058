// The time-lapse rows: the capture's recording, the smoothing of the
// exposure, white balance and local tone map and its sampling rate, each
// reaching the channel's filters (the white balance and tone map where the
// channel has them) and the overlay's record of the channel.
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/algorithms/awb/awb_base.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/bindings/bound_filter.h"
#include "camera/frame/overlay/overlay_service.h"

namespace {

using R = sDSCChannelCmdRows;
constexpr uint32_t kAwbSmoothingSet = 58, kAwbSmoothingRateSet = 59, kSmoothingProperty = 0x6911;
// 2^24: a sampling rate carries 24 fraction bits, so 16777216 prints as 1.00 Hz and 8388608 as
// 0.50 Hz.
constexpr double kQ24 = 16777216.0;

COverlayService& overlay() { return *COverlayService::Get(); }

// The smoothing switch or its rate on the white balance and tone map.
int smoothing(CDSControllerBase& s, const sDSCChannelInfo& r, bool rate, uint32_t value) {
    CImageFlow* flow = s.ImageFlow();
    // A filter the channel lacks is skipped and counts as success; only a filter that refuses the
    // value turns the result nonzero.
    int res = 0;
    if (CAWBBase* awb = flow ? flow->AWBGet(r.channel) : nullptr)
        res |= awb->Command(r.channel, rate ? kAwbSmoothingRateSet : kAwbSmoothingSet, &value, sizeof value);
    if (ltm::CLTMRidez* ltm = flow && flow->Ch(r.channel) ? flow->Ch(r.channel)->hLTM : nullptr)
        res |= rate ? ltm->SmoothingSamplingRateSet(r.channel, value) : ltm->SmoothingActivationSet(r.channel, value);
    return res;
}

// Null when there is no flow or the channel has no AE. The callers turn that into -1, since the
// exposure, unlike the other two filters, is required.
CAEBase* aeOf(CDSControllerBase& s, const sDSCChannelInfo& r) {
    return s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
}

}  // namespace

int R::TimelapseConfigSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t on = c.U32(12);
    CAEBase* ae = aeOf(s, r);
    int res = ae ? ae->WordSet(r.channel, CAEBase::kOpTimelapseSet, on, true) : -1;
    // Ending the recording also switches smoothing off in the white balance and tone map. Starting
    // it leaves them alone: TimelapseSmoothingSet switches them on.
    if (!on) res |= smoothing(s, r, false, 0);
    overlay().setTimelapseRecording(static_cast<unsigned>(r.channel), on != 0);
    s.Print("[%s] CH = 0x%x   Timelapse config set=%u\n", s.Name(), c.Word(), on);
    return res;
}

int R::TimelapseSmoothingSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t on = c.U8(12);
    CAEBase* ae = aeOf(s, r);
    int res = ae ? ae->WordSet(r.channel, CAEBase::kOpSmoothingSet, on, true) : -1;
    // Still sent when the AE is missing or has refused, so one failing filter doesn't keep the
    // others from the new setting; the failure remains in the result.
    res |= smoothing(s, r, false, on);
    overlay().setTimelapseSmoothing(static_cast<unsigned>(r.channel), on != 0);
    s.Print("[%s] CH = 0x%x   Timelapse smoothing set on=%u\n", s.Name(), c.Word(), on);
    return res;
}

int R::TimelapseSmoothingGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    // Starts at 0 so that a channel without an AE answers smoothing off along with the -1.
    unsigned v = 0;
    CAEBase* ae = aeOf(s, r);
    const int res = ae ? ae->PropertyRead(r.channel, kSmoothingProperty, &v) : -1;
    c.Put<uint8_t>(12, static_cast<uint8_t>(v));
    s.Print("[%s] CH = 0x%x   Timelapse smoothing get: on=%u\n", s.Name(), c.Word(), v);
    return res;
}

int R::TimelapseSamplingRateSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t rate = c.U32(12);
    CAEBase* ae = aeOf(s, r);
    int res = ae ? ae->WordSet(r.channel, CAEBase::kOpSmoothingRateSet, rate, true) : -1;
    // The rate goes on unconverted, in the same fixed-point form for the AE, both filters and the
    // overlay.
    res |= smoothing(s, r, true, rate);
    overlay().setTimelapseSamplingRate(static_cast<unsigned>(r.channel), rate);
    s.Print("[%s] CH = 0x%x   Timelapse sampling rate set=%u = %.2f Hz\n", s.Name(), c.Word(), rate, rate / kQ24);
    return res;
}
