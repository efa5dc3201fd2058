// The base switch's exposure rows beyond the starts, bias and suspends:
// the exposure filter's one-value settings and their reads, the frame-rate
// limits, the sensor's gains, the convergence speeds, the metering and
// flicker rows of the filter's own extensions, the tile weights. Each is
// one operation of the channel's exposure filter (or the capture facade or
// tone curve where the row says), set at once.
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow.h"
#include "camera/algorithms/ltm/ltm_filter.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;
using Run = R::Run;

// Gives null when there is no image flow, or when the flow has no exposure filter for the channel.
// The handlers below test for it and answer -1.
CAEBase* AEOf(CDSControllerBase& s, const sDSCChannelInfo& r) {
    return s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr;
}
// Null when the flow, the channel's descriptor or its tone map is absent. Both callers then skip
// the tone map step instead of failing the command.
ltm::CLTMRidez* LTMOf(CDSControllerBase& s, const sDSCChannelInfo& r) {
    sImageFlowChDescr* d = s.ImageFlow() ? s.ImageFlow()->Ch(r.channel) : nullptr;
    return d ? d->hLTM : nullptr;
}

// Brings the capture facade's unsigned status to the 0 or -1 the rows return, so that two results
// can be joined with |: 0 | -1 is -1.
int result(uint32_t facade) { return facade == 0 ? 0 : -1; }

// The one-value rows: the filter's set or get opcode and the width the
// host reads or writes at 12. A set row with a line names it.
struct sWordRow {
    // Compared with the command's own id. A row here is reached only if kAERows also sends that id
    // to wordRowRun.
    uint16_t id;
    uint32_t op;
    // Picks the direction: true takes the host's value to the filter, false puts the filter's
    // value into the reply.
    bool set;
    // 1 or 4 in the table below. The number in the matching kAERows row is 12 plus this width, 13
    // or 16, so the two tables change together.
    uint8_t width;
    // Null keeps a set silent. The get rows carry null because the get path prints nothing.
    const char* line;  // "[%s] CH = 0x%x   <line> [%u] %s\n"
};
// The gain cap, the longest integration and the operation mode have only their reads here. Their
// sets touch more than the exposure filter and so have handlers of their own: gainCapSet,
// maxIntegrationSet and modeSet.
constexpr sWordRow kWordRows[] = {
    {0x205, CAEBase::kOpOutlierClipGet, false, 4, nullptr},
    {0x206, CAEBase::kOpOutlierClipSet, true, 4, "AE Clip Set"},
    {0x20B, CAEBase::kOpGainCapGet, false, 4, nullptr},
    {0x20D, CAEBase::kOpMaxIntegrationGet, false, 4, nullptr},
    {0x219, CAEBase::kOpToUnstableGet, false, 4, nullptr},
    {0x21A, CAEBase::kOpToUnstableSet, true, 4, "AE Stability Set"},
    {0x223, CAEBase::kOpTargetGet, false, 4, nullptr},
    {0x224, CAEBase::kOpTargetSet, true, 4, "AE Target Set"},
    {0x228, CAEBase::kOpToStableGet, false, 4, nullptr},
    {0x229, CAEBase::kOpToStableSet, true, 4, "AE Stability Set"},
    {0x22D, CAEBase::kOpGainCapMinGet, false, 4, nullptr},
    {0x22E, CAEBase::kOpGainCapMinSet, true, 4, "AE Gain Cap Min Set"},
    {0x22F, CAEBase::kOpGainCapInIntegrationGet, false, 4, nullptr},
    {0x230, CAEBase::kOpGainCapInIntegrationSet, true, 4, "AE Gain Cap Max w/ EXP Set"},
    {0x231, CAEBase::kOpGainCapOffExpTimeGet, false, 4, nullptr},
    {0x232, CAEBase::kOpGainCapOffExpTimeSet, true, 4, "AE Gain Cap Off Time Set"},
    {0x236, CAEBase::kOpOperationModeGet, false, 4, nullptr},
    {0x254, CAEBase::kOpSlowSyncGet, false, 1, nullptr},
    {0x255, CAEBase::kOpSlowSyncSet, true, 1, "Slow Sync Flash Set"},
    {0x256, CAEBase::kOpStageDetectSet, true, 1, nullptr},
    {0x257, CAEBase::kOpStageDetectGet, false, 1, nullptr},
    {0x258, CAEBase::kOpFdaeWeightSet, true, 4, "Fdae Weight Multiplier Set"},
    {0x8209, CAEBase::kOpFrameRateGainSet, true, 4, nullptr},
    {0x820A, CAEBase::kOpFrameRateGainGet, false, 4, nullptr},
    {0x820B, CAEBase::kOpTilesMatrixEnable, true, 4, nullptr},
    {0x820F, CAEBase::kOpGainNormalizationSet, true, 1, nullptr},
    {0x8210, CAEBase::kOpGainNormalizationGet, false, 1, nullptr},
};

// A linear search that gives null for an id without a row, which wordRowRun answers with -1.
const sWordRow* wordRow(uint16_t id) {
    for (const sWordRow& w : kWordRows)
        if (w.id == id) return &w;
    return nullptr;
}

// Width 1 keeps the low byte and width 2 the low 16 bits, so 0x1234 at width 1 becomes 0x34.
// Another width passes the word unchanged.
uint32_t narrowed(uint32_t v, uint8_t width) { return width == 1 ? v & 0xFF : width == 2 ? v & 0xFFFF : v; }

// One handler serves all the ids of kWordRows. It looks its row up again by the command's id,
// since the dispatch table passes no row along.
int wordRowRun(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const sWordRow* w = wordRow(c.Id());
    CAEBase* ae = AEOf(s, r);
    // Leaves before anything is read or written, so a get without a filter leaves the reply bytes
    // as they were.
    if (!w || !ae) return -1;
    if (w->set) {
        // The value is cut to the row's width before it is set, and the log line shows the cut
        // value, the one the filter was given.
        const uint32_t v = narrowed(c.U32(12), w->width);
        const int res = ae->WordSet(r.channel, w->op, v, true);
        if (w->line) s.Print("[%s] CH = 0x%x   %s [%u] %s\n", s.Name(), c.Word(), w->line, v, R::Failed(res));
        return res;
    }
    // Starts at 0 because the reply is written whatever WordGet returns. A read that fails without
    // storing a value is answered with 0.
    uint32_t v = 0;
    const int res = ae->WordGet(r.channel, w->op, &v);
    c.PutBytes(12, &v, w->width);
    return res;
}

// Serves 0x202 and 0x20F, telling them apart only for the name in the log. The ids keep their rows
// so that the host gets this line and a -1.
int notSupported(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) {
    CLogger::Print("%s: %s is not supported!\n", s.Name(),
                   c.Id() == 0x202 ? "AE_AGC_PARAM_SET" : "AE_INTEGRATION_TIME_SET");
    return -1;
}

// The gain cap and the longest integration also reach the capture's
// properties (0x53A, 0x53B); the cap only once the filter took it.
constexpr uint32_t kCapGainCap = 0x53A, kCapMaxIntegration = 0x53B, kCapMsRatio = 0x534;

int gainCapSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    const uint32_t cap = c.U32(12);
    int res = ae ? ae->WordSet(r.channel, CAEBase::kOpGainCapSet, cap, true) : -1;
    // The channel record takes the cap as soon as the filter has accepted it. If the capture's
    // property write then fails, the row returns -1 while the filter and aeGainCap already hold
    // the new cap.
    if (res == 0) {
        r.aeGainCap = cap;
        res = r.hIC ? result(r.hIC->PropertyWrite(r.channel, kCapGainCap, cap)) : -1;
    }
    s.Print("[%s] CH = 0x%x   AE Gain Cap Set [%u] %s\n", s.Name(), c.Word(), cap, R::Failed(res));
    return res;
}

int maxIntegrationSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    const uint32_t t = c.U32(12);
    const int a = ae ? ae->WordSet(r.channel, CAEBase::kOpMaxIntegrationSet, t, true) : -1;
    // Unlike the gain cap, this write does not wait for the filter's result: both places are
    // tried, and a failure of either makes the joined result nonzero.
    const int b = r.hIC ? result(r.hIC->PropertyWrite(r.channel, kCapMaxIntegration, t)) : -1;
    const int res = a | b;
    s.Print("[%s] CH = 0x%x   AE Integration Time Max Set [%u] %s\n", s.Name(), c.Word(), t, R::Failed(res));
    return res;
}

// Without a selected configuration the limits are not ready: status 2.
int frameRateGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    // 0x207 asks for the maximum and 0x209 for the minimum.
    const bool max = c.Id() == 0x207;
    if (r.configIndex == CDSControllerBase::kNoConfig) {
        // The return value stays 0, so the host learns of the missing configuration from the
        // status alone, and the word at 12 is not written.
        c.status = 2;
        return 0;
    }
    // Answered from the channel record, which frameRateSet updates after a successful set, and not
    // by asking the filter or the sensor.
    const uint32_t rate = max ? r.aeMaxFrameRate : r.aeMinFrameRate;
    c.Put<uint32_t>(12, rate);
    s.Print("[%s] CH = 0x%x   AE Frame Rate %s Get [0x%x] %s\n", s.Name(), c.Word(), max ? "Max" : "Min", rate, "");
    return 0;
}

// Channel 5 has no exposure limits of its own: the capture's frame rate
// (the maximum a manual mode 1, the minimum also its starting rate).
// Elsewhere the maximum rate sets the exposure's shortest frame (not for
// 0) and the capture's starting rate; the minimum only the longest frame.
int frameRateSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint64_t kOwnRateChannel = 5;
    const bool max = c.Id() == 0x208;
    const uint32_t rate = c.U32(12);
    int res = -1;
    // Tested before the configuration, so this channel takes a rate even when no configuration is
    // selected.
    if (r.channel == kOwnRateChannel) {
        if (r.hIC) {
            // The minimum makes two calls joined with a bitwise |, which does not short-circuit:
            // both run even if one fails, and the result is 0 only if both succeed.
            res = max ? result(r.hIC->ManualFrameRateSet(r.channel, rate, 1, true))
                      : result(r.hIC->InitFrameRateSet(r.channel, rate)) |
                            result(r.hIC->ManualFrameRateSet(r.channel, rate, 0, true));
        }
        // The conditional picks which field is assigned. A refused rate leaves the old one in the
        // record, so a later get still reports the last accepted rate.
        if (res == 0) (max ? r.aeMaxFrameRate : r.aeMinFrameRate) = rate;
    } else if (r.configIndex == CDSControllerBase::kNoConfig) {
        c.status = 2;
        res = 0;
    } else if (max) {
        // A rate of 0 skips the exposure filter but still goes on to the capture's starting rate
        // and, if that succeeds, into the record.
        res = rate ? s.AEMinMaxFrameRateSet(&r, rate, true) : 0;
        if (res == 0) res = r.hIC ? result(r.hIC->InitFrameRateSet(r.channel, rate)) : -1;
        if (res == 0) {
            // Stored before the two calls below, because they are handed only the channel record
            // and no rate.
            r.aeMaxFrameRate = rate;
            if (rate) {
                s.SlaveCameraFrameSkippingControl(&r);
                s.PipelineFrequencyRequest(&r);
            }
        }
    } else {
        // The last argument selects the limit: true above for the maximum, false here for the
        // minimum.
        res = s.AEMinMaxFrameRateSet(&r, rate, false);
        if (res == 0) r.aeMinFrameRate = rate;
    }
    s.Print("[%s] CH = 0x%x   AE Frame Rate %s Set [0x%x] %s\n", s.Name(), c.Word(), max ? "Max" : "Min", rate,
            R::Failed(res));
    return res;
}

// The reply is written on failure too. Without a filter it carries a bias of 0 along with the -1.
int biasGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    uint16_t bias = 0;
    const int res = ae ? ae->ExposureBiasGet(r.channel, &bias) : -1;
    c.Put<uint16_t>(12, bias);
    return res;
}

// The control record's first 16 bytes, its words at 28 and 36.
constexpr uint32_t kControlBytes = 52, kControlMeteringAt = 40;

int controlParamGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    uint8_t p[kControlBytes] = {};
    const int res = ae ? ae->ControlParamGet(r.channel, p) : -1;
    // The three pieces are packed without gaps: record bytes 0-15 go to 12-27, 28-31 to 28-31 and
    // 36-39 to 32-35. The reply thus ends at 36, the number in this handler's row. After a failed
    // read nothing is written.
    if (res == 0) {
        c.PutBytes(12, p, 16);
        c.PutBytes(28, p + 28, 4);
        c.PutBytes(32, p + 36, 4);
    }
    return res;
}

// The one-way speed sets both ways; the tone map's filter strength
// follows either speed.
int speedSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint16_t kLtmStrength = 192;
    const bool twoWay = c.Id() == 0x243;
    // 0x218 carries one byte, so a speed of 40 is set as 40 both ways. 0x243 brings the second
    // speed at 13.
    const uint8_t l2s = c.U8(12), s2l = twoWay ? c.U8(13) : l2s;
    CAEBase* ae = AEOf(s, r);
    int res = ae ? ae->ConvergenceSpeedSet(r.channel, l2s, s2l, true) : -1;
    if (twoWay)
        s.Print("[%s] CH = 0x%x   AE Two Way Speed Set: l2s [%u], s2l [%u] %s\n", s.Name(), c.Word(), l2s, s2l,
                R::Failed(res));
    else s.Print("[%s] CH = 0x%x   AE Speed Set [%u] %s\n", s.Name(), c.Word(), l2s, R::Failed(res));
    // Comes after the log line, which therefore shows the exposure filter's result alone.
    if (ltm::CLTMRidez* l = LTMOf(s, r)) res = l->FilterStrengthSet(r.channel, kLtmStrength, true);
    return res;
}

int speedGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    uint8_t both[2] = {};
    // The same two bytes serve as the command's input and output. They start at 0, so without a
    // filter the host reads 0.
    const int res =
        ae ? ae->Command(r.channel, CAEBase::kOpConvergenceSpeedGet, both, sizeof both, both, sizeof both) : -1;
    c.Put<uint8_t>(12, both[0]);
    // Only the two-way read has room for a second byte: its row is 14 long, the one-way row 13.
    if (c.Id() == 0x244) c.Put<uint8_t>(13, both[1]);
    return res;
}

// 0x21F sets the sensor's digital gain and 0x220 the other digital gain. Both go straight to the
// capture facade and bypass the exposure filter.
int sensorGain(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const bool sensorDigital = c.Id() == 0x21F;
    const uint16_t gain = c.U16(12);
    int res = -1;
    if (r.hIC)
        res = result(sensorDigital ? r.hIC->ManualSensorDigitalGainSet(r.channel, gain, true)
                                   : r.hIC->ManualDigitalGainSet(r.channel, gain, true));
    s.Print("[%s] CH = 0x%x   AE %s param Set [%u] %s\n", s.Name(), c.Word(), sensorDigital ? "SDGC" : "DGC", gain,
            R::Failed(res));
    return res;
}

int luxCalcSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    // The filter gets a local copy of message bytes 12-19 and not a pointer into the message.
    uint8_t p[8];
    memcpy(p, c.m + 12, sizeof p);
    return ae ? ae->LuxCalcParamsSet(r.channel, p, true) : -1;
}

// The pre-flash's four bytes replace the main flash parameters' first four.
int preFlashSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    sAEMainFlashParams p{};
    // The current parameters are read first because the set below writes the whole structure. If
    // the read fails the row stops here, as going on would replace the remaining fields with
    // zeros.
    if (!ae || ae->MainFlashParamsGet(r.channel, &p) != 0) return -1;
    memcpy(p.bytes, c.m + 12, sizeof p.bytes);
    return ae->MainFlashParamsSet(r.channel, &p, true);
}

// The configuration's shortest integration (its line time in us: the
// u16 at 0 over the pixel clock at 8) and longest (one frame at its
// lowest rate, the 24.8 word at 52); 0 for a zero divisor.
int integrationLimitGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kCfgBytes = 512;
    // Aligned to 8 because ConfigurationGet fills it as a structure. The size has to cover all
    // that the call writes, and the zero fill makes an unwritten divisor give 0 below.
    alignas(8) uint8_t cfg[kCfgBytes] = {};
    if (!r.hIC || r.hIC->ConfigurationGet(r.channel, r.configIndex, reinterpret_cast<sCICConfigurationGet*>(cfg),
                                          static_cast<uint32_t>(-1)) != 0)
        return -1;
    uint16_t line = 0;
    uint32_t clock = 0, lowest = 0;
    memcpy(&line, cfg, 2);
    memcpy(&clock, cfg + 8, 4);
    memcpy(&lowest, cfg + 52, 4);
    // 0x22A, shortest: a line of 2200 at a clock of 220000000 gives 10 us. The product needs 64
    // bits, since a line of 4295 or more times 1000000 exceeds 32. 0x22C, longest: 30 frames a
    // second is 7680 in 24.8, and 256000000 / 7680 gives 33333 us. Both divisions round down.
    const uint32_t v = c.Id() == 0x22A ? (clock ? static_cast<uint32_t>(uint64_t{line} * 1000000u / clock) : 0)
                                       : (lowest ? 256000000u / lowest : 0);
    c.Put<uint32_t>(12, v);
    return 0;
}

int manualModeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    // Only the byte 1 turns manual mode on. Another value, 2 for instance, is sent as 0 and turns
    // it off.
    return ae ? ae->WordSet(r.channel, CAEBase::kOpManualModeSet, c.U8(12) == 1, true) : -1;
}

// Only while streaming (else status 1): mode 1 is the panorama, which the
// tone map follows (its mode 4, else 1).
int modeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    if (!r.streaming) {
        c.status = 1;
        return 0;
    }
    const uint16_t mode = c.U16(12);
    // The tone map is switched before the exposure filter, and the outcome of its ModeSet does not
    // enter the row's result. A channel without a tone map just skips this.
    if (ltm::CLTMRidez* l = LTMOf(s, r)) {
        CLogger::Print(mode == 1 ? "setting pano mode\n" : "setting normal mode\n");
        l->ModeSet(r.channel, mode == 1 ? 4 : 1);
    }
    CAEBase* ae = AEOf(s, r);
    // The filter gets the host's mode number as it came; only the tone map's is translated.
    const int res = ae ? ae->WordSet(r.channel, CAEBase::kOpOperationModeSet, mode, true) : -1;
    s.Print("[%s] CH = 0x%x   AE Mode %d %s\n", s.Name(), c.Word(), mode, R::Failed(res));
    return res;
}

int panoLimitSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    // Read as signed 16-bit values, so 0xFFF6 is a limit of -10.
    const int16_t limits[2] = {c.Get<int16_t>(12), c.Get<int16_t>(14)};
    const int res = ae ? ae->Command(r.channel, CAEBase::kOpPanoLimitSet, limits, sizeof limits) : -1;
    s.Print("[%s] CH = 0x%x   Pano Limits [up %d, down %d] %s\n", s.Name(), c.Word(), limits[0], limits[1],
            R::Failed(res));
    return res;
}

// The exposure ratio's updates held and released in the tone curve.
int exposureRatioUpdate(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr unsigned kSuspend = 0xA01, kResume = 0xA02;
    tonecurve::CToneCurve* t = s.ImageFlow() ? s.ImageFlow()->ToneCurveGet(r.channel) : nullptr;
    // The property's number carries the direction, 0x23A to suspend and 0x23B to resume, while the
    // value written is 1 in both cases. A channel without a tone curve answers -1.
    return t ? t->PropertyWrite(c.Id() == 0x23A ? kSuspend : kResume, 1, -1) : -1;
}

int evMinusSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    const uint16_t lo = c.U16(12), hi = c.U16(14);
    const int res = ae ? ae->EVMinusMinMaxSet(r.channel, lo, hi, true) : -1;
    s.Print("[%s] CH = 0x%x AE EVMinus Set [%u, %u] %s\n", s.Name(), c.Word(), lo, hi, R::Failed(res));
    return res;
}

int evMinusGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    // Both limits start at 0 and are written to the reply even when the filter is missing.
    uint16_t lo = 0, hi = 0;
    const int res = ae ? ae->EVMinusMinMaxGet(r.channel, &lo, &hi) : -1;
    c.Put<uint16_t>(12, lo);
    c.Put<uint16_t>(14, hi);
    return res;
}

// The ratio goes only to the capture facade, in the host's own format and without a range check.
// The exposure filter is not told.
int msRatioSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t ratio = c.U32(12);
    const int res = r.hIC ? result(r.hIC->PropertyWrite(r.channel, kCapMsRatio, ratio)) : -1;
    s.Print("[%s] CH = 0x%x   AE M/S ratio  [0x%x] %s\n", s.Name(), c.Word(), ratio, R::Failed(res));
    return res;
}

// The master/slave mode (u32 at 212 of the hardware record) and ratio
// (float at 224), the ratio answered in 1/256 (0 without a mode).
int msRatioGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kHwBytes = 256, kModeAt = 212, kRatioAt = 224;
    // Zeroed so that a missing facade is answered with mode 0 and ratio 0, since the fields below
    // are read out whatever the result.
    alignas(8) uint8_t hw[kHwBytes] = {};
    const int res = r.hIC ? result(r.hIC->HwInfoGet(c.Word(), reinterpret_cast<sCICHwInfo*>(hw), false)) : -1;
    uint32_t mode = 0;
    float ratio = 0;
    memcpy(&mode, hw + kModeAt, 4);
    memcpy(&ratio, hw + kRatioAt, 4);
    // A ratio of 1.5 is answered as 384, with the fraction beyond 1/256 cut off. The log line
    // shows the ratio even when the mode is 0 and the host gets 0.
    c.Put<uint32_t>(12, mode ? static_cast<uint32_t>(ratio * 256.0f) : 0);
    c.Put<uint8_t>(16, static_cast<uint8_t>(mode));
    s.Print("[%s] CH = %d   AE M/S ratio = %6.4f Mode = %d\n", s.Name(), static_cast<int>(r.channel), double(ratio),
            static_cast<int>(mode));
    return res;
}

int stableGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    // All three flags go into the reply whatever the result, and stay 0 when there is no filter to
    // ask.
    uint8_t stable = 0, under = 0, over = 0;
    const int res = ae ? ae->StableGet(r.channel, &stable, &under, &over) : -1;
    c.Put<uint8_t>(12, stable);
    c.Put<uint8_t>(13, under);
    c.Put<uint8_t>(14, over);
    s.Print("[%s] CH = 0x%x   AE Stable Get [stable:%u under:%u over:%u]  %s\n", s.Name(), c.Word(), stable, under,
            over, R::Failed(res));
    return res;
}

// ---- the filter's own extensions

int dsmConfig(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kBytes = 40;
    CAEBase* ae = AEOf(s, r);
    // The filter is handed the 40 bytes in place, inside the message. The row's 52 is the 12 bytes
    // before them plus these 40.
    return ae ? ae->Command(r.channel, CAEBase::kOpDSMConfig, c.m + 12, kBytes) : -1;
}

int dsmStartStop(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    // 0x8202 starts and 0x8203 stops. Neither has a payload, hence the null pointer with size 0.
    return ae ? ae->Command(r.channel, c.Id() == 0x8202 ? CAEBase::kOpDSMStart : CAEBase::kOpDSMStop, nullptr, 0) : -1;
}

int windowWeightSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    const uint8_t* weights = c.m + 12;
    // What is passed is the address of the pointer, with the pointer's size. The filter thus
    // receives where the weights lie in the message, not the weights themselves.
    return ae ? ae->Command(r.channel, CAEBase::kOpWindowWeightSet, &weights, sizeof weights) : -1;
}

// Modes 0-3; another is not an error but changes nothing (status 2).
int meteringModeSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint8_t kModes = 4;
    const uint8_t mode = c.U8(12);
    // Checked before the filter is looked up, so a mode of 4 or more gets status 2 even on a
    // channel without one, and no line is logged.
    if (mode >= kModes) {
        c.status = 2;
        return 0;
    }
    CAEBase* ae = AEOf(s, r);
    const int res = ae ? ae->WordSet(r.channel, CAEBase::kOpMeteringModeSet, mode, true) : -1;
    s.Print("[%s] CH = 0x%x   AE Metering Mode Set [%u] %s\n", s.Name(), c.Word(), mode, R::Failed(res));
    return res;
}

int meteringModeGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    uint8_t p[kControlBytes] = {};
    const int res = ae ? ae->ControlParamGet(r.channel, p) : -1;
    uint32_t mode = 0;
    memcpy(&mode, p + kControlMeteringAt, 4);
    // A mode above 3 could not be given back through meteringModeSet, so it is not reported: byte
    // 12 stays as it was and the result is still 0.
    if (res == 0 && mode <= 3) c.Put<uint8_t>(12, static_cast<uint8_t>(mode));
    return res;
}

int binningThresholdSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    const uint32_t t[2] = {c.U32(12), c.U32(16)};
    return ae ? ae->Command(r.channel, CAEBase::kOpBinningThresholdSet, t, sizeof t) : -1;
}

// The weights scaled to a sum of 4096, all 0 for a zero sum.
int pseudoYSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kSum = 4096;
    // Widened to 32 bits for the scaling below. The largest product, 65535 * 4096 = 268431360,
    // fits.
    const uint32_t v[3] = {c.U16(12), c.U16(14), c.U16(16)};
    const uint32_t sum = v[0] + v[1] + v[2];
    uint16_t w[3] = {};
    // Weights 1, 2, 1 become 1024, 2048, 1024. The division rounds down, so 1, 1, 1 become 1365
    // each and add up to 4095; the total can fall short of 4096 by at most 2. A lone weight gets
    // the full 4096, which fits the 16 bits.
    for (int i = 0; i < 3; ++i) w[i] = sum ? static_cast<uint16_t>(v[i] * kSum / sum) : 0;
    CAEBase* ae = AEOf(s, r);
    return ae ? ae->Command(r.channel, CAEBase::kOpPseudoYSet, w, sizeof w) : -1;
}

// The face-detection metering record: twelve u16 from 12.
constexpr uint32_t kFdMeteringBytes = 24;

// Prints the record from the message at byte 12 for both directions, so a get has to place its
// reply there first. The flag changes only the wording of the face line.
void fdMeteringLines(const sDSCCmd& c, bool get) {
    uint16_t f[12];
    memcpy(f, c.m + 12, sizeof f);
    CLogger::Print("  scene: T=%u low/hiK:%u/%u sc:%u..%u outl:%u,%u Q:%u,%u,%u\n", f[0], f[1], f[2], f[3], f[4], f[5],
                   f[6], f[7], f[8], f[9]);
    CLogger::Print(get ? "  face: defFaceT:%u maxFaceWeight:%u\n" : "  face: T:%u maxFW:%u\n", f[10], f[11]);
}

int fdMeteringSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    // Logged before the filter is looked up, so the request shows even when the channel has no
    // filter and the row fails.
    CLogger::Print("CISP_CMD_CORVANE_CH_AE_FD_SCENE_METERING_CONFIG_SET:\n");
    fdMeteringLines(c, false);
    CAEBase* ae = AEOf(s, r);
    return ae ? ae->Command(r.channel, CAEBase::kOpFDMeteringSet, c.m + 12, kFdMeteringBytes) : -1;
}

int fdMeteringGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    uint8_t p[kFdMeteringBytes] = {};
    // The command takes the address of this pointer as its input, and the filter fills p through
    // it. There is no separate output buffer.
    uint8_t* to = p;
    const int res = ae ? ae->Command(r.channel, CAEBase::kOpFDMeteringGet, &to, sizeof to) : -1;
    if (res == 0) {
        // Must precede fdMeteringLines, which reads the values back out of the message.
        c.PutBytes(12, p, sizeof p);
        CLogger::Print("CISP_CMD_CORVANE_CH_AE_FD_SCENE_METERING_CONFIG_GET:\n");
        fdMeteringLines(c, true);
    }
    return res;
}

// The photometer's current frequency: one measurement, stored and not
// applied.
int flickerUpdateCurrent(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAEBase* ae = AEOf(s, r);
    // Only the first slot is used, matching the count of 1 in the call below; the second frequency
    // and the values of both slots are 0.
    const uint32_t freq[2] = {c.U32(12), 0};
    const uint16_t zero[2] = {};
    // The last argument is false here and true in AEFlickerFreqSet, which is what separates this
    // update from the host's full flicker setting.
    const int res = ae ? ae->FlickerFreqSet(r.channel, 1, 1, freq, zero, zero, true, false) : -1;
    s.Print("[%s] CH = 0x%x AE FlickerFreqUpdateCurrentSet freq=%d %s \n", s.Name(), c.Word(),
            static_cast<int>(freq[0]), R::Failed(res));
    return res;
}

// The tile weights: columns at 16, rows at 20, a byte a tile from 24. The
// grid is bounded by the sensor's largest frame and the weights by the
// message.
int tileWeightsSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kWeightsAt = 24, kMaxColumns = 4224, kMaxRows = 3176;
    const uint32_t cols = c.U32(16), rows = c.U32(20);
    // A 16 x 12 grid needs 24 + 192 = 216 bytes, and a message of exactly that length passes. The
    // product is taken in 64 bits so that a large grid cannot wrap round to a small size. A grid
    // with no columns or no rows also passes and goes to the filter.
    if (cols > kMaxColumns || rows > kMaxRows || kWeightsAt + uint64_t{cols} * rows > c.length) {
        CLogger::Print("[%s] CH = 0x%x tile weights %u x %u refused (%u-byte message)\n", s.Name(), c.Word(), cols,
                       rows, c.length);
        return -1;
    }
    CAEBase* ae = AEOf(s, r);
    // The weights are read in place from the message, which the check above has shown to hold all
    // of them.
    return ae ? ae->TileWeightsSet(r.channel, cols, rows, c.m + kWeightsAt) : -1;
}

// Each row gives the id, a message size and the handler. The size follows the handler's payload
// from byte 12, such as 13 for one byte or 16 for one word, so it has to change with what the
// handler reads or answers. For tileWeightsSet the 24 covers only the fields before the weights,
// whose length it checks itself. Handlers shared by several ids tell them apart by c.Id().
constexpr R::sRow kAERows[] = {
    {0x202, 12, notSupported},
    {0x203, 14, biasGet},
    {0x205, 16, wordRowRun},
    {0x206, 16, wordRowRun},
    {0x207, 16, frameRateGet},
    {0x208, 16, frameRateSet},
    {0x209, 16, frameRateGet},
    {0x20A, 16, frameRateSet},
    {0x20B, 16, wordRowRun},
    {0x20C, 16, gainCapSet},
    {0x20D, 16, wordRowRun},
    {0x20E, 16, maxIntegrationSet},
    {0x20F, 12, notSupported},
    {0x212, 36, controlParamGet},
    {0x217, 13, speedGet},
    {0x218, 13, speedSet},
    {0x219, 16, wordRowRun},
    {0x21A, 16, wordRowRun},
    {0x21C, 40, R::FlashRequest},
    {0x21F, 14, sensorGain},
    {0x220, 14, sensorGain},
    {0x221, 20, luxCalcSet},
    {0x223, 16, wordRowRun},
    {0x224, 16, wordRowRun},
    {0x225, 16, preFlashSet},
    {0x228, 16, wordRowRun},
    {0x229, 16, wordRowRun},
    {0x22A, 16, integrationLimitGet},
    {0x22B, 13, manualModeSet},
    {0x22C, 16, integrationLimitGet},
    {0x22D, 16, wordRowRun},
    {0x22E, 16, wordRowRun},
    {0x22F, 16, wordRowRun},
    {0x230, 16, wordRowRun},
    {0x231, 16, wordRowRun},
    {0x232, 16, wordRowRun},
    {0x235, 14, modeSet},
    {0x236, 16, wordRowRun},
    {0x237, 16, panoLimitSet},
    {0x23A, 12, exposureRatioUpdate},
    {0x23B, 12, exposureRatioUpdate},
    {0x23E, 16, evMinusSet},
    {0x23F, 16, evMinusGet},
    {0x243, 14, speedSet},
    {0x244, 14, speedGet},
    {0x245, 16, msRatioSet},
    {0x253, 15, stableGet},
    {0x254, 13, wordRowRun},
    {0x255, 13, wordRowRun},
    {0x256, 13, wordRowRun},
    {0x257, 13, wordRowRun},
    {0x258, 16, wordRowRun},
    {0x25E, 17, msRatioGet},
    {0x8201, 52, dsmConfig},
    {0x8202, 12, dsmStartStop},
    {0x8203, 12, dsmStartStop},
    {0x8205, 12, windowWeightSet},
    {0x8206, 13, meteringModeSet},
    {0x8207, 13, meteringModeGet},
    {0x8209, 16, wordRowRun},
    {0x820A, 16, wordRowRun},
    {0x820B, 16, wordRowRun},
    {0x820C, 20, binningThresholdSet},
    {0x820D, 18, pseudoYSet},
    {0x820E, 12 + kFdMeteringBytes, fdMeteringSet},
    {0x820F, 13, wordRowRun},
    {0x8210, 13, wordRowRun},
    {0x8211, 12 + kFdMeteringBytes, fdMeteringGet},
    {0x8212, 16, flickerUpdateCurrent},
    {0xC002, 24, tileWeightsSet},
};

}  // namespace

// The way in from outside to the handlers above, which are local to this file. An id without a row
// gives null, which the caller has to test. No id appears twice, so the order of the rows does not
// matter.
const R::sRow* R::FindAERow(uint16_t id) {
    for (const sRow& r : kAERows)
        if (r.id == id) return &r;
    return nullptr;
}
