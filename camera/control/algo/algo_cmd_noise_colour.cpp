// The noise and colour commands: the temporal filter and its averaging,
// the knobs per use case, the lux-adaptation suspends, the colour-space
// conversions, the tone options and the colour-processing output. Each
// facade packs its arguments after the channel head in their order
// (answers in place); the handler checks the payload's size against its
// shape and any use case, table, flow or crop index against its table
// before it reads a field, and a refused command changes nothing.
#include <string.h>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"
#include "camera/frame/stats/lux_controller.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

using sNC = CAlgoControl::sNoiseColour;
using algocmd::sArgs;

enum : uint32_t {
    kOpTFConfig = 44,
    kOpTFEnable = 46,
    kOpTnrEnable = 47,
    kOpTnrCount = 48,
    kOpSHSet = 49,
    kOpSHGet = 50,
    kOpNFSet = 51,
    kOpNFGet = 52,
    kOpCNFEnable = 55,
    kOpLaSuspend = 56,
    kOpLaResume = 57,
    kOpSubBlockLock = 63,
    kOpCsc = 65,
    kOpInvCsc = 66,
    kOpCscConfig = 67,
    kOpLtmMode = 71,
    kOpHithSize = 72,
    kOpSqrtTone = 74,
    kOpLCESet = 75,
    kOpLCEGet = 76,
    kOpDoVi = 77,
    kOpClrFormat = 78,
    kOpClrCrop = 79,
    kOpClrEnable = 80,
    kOpHdrc = 81,
    kOpLtmMeta = 194,
    kOpLaTableSet = 58,
    kOpLaTableGet = 59,
    kOpLuxScaleSet = 60,
    kOpLuxScaleGet = 61,
    kOpLaOpMode = 62,
    kOpLtmCompGain = 70,
    kOpThumbnail = 68,
    kOpTFBufConfig = 45,
    kOpCNFKnobSet = 53,
    kOpCNFKnobGet = 54,
    kOpGammaMem = 64,
    kOpMsTfStop = 197,
};

constexpr uint32_t kCscBytes = sNC::kCscValues * 2, kRectBytes = 16, kLaBytes = 26, kBiasBytes = 8, kLuxScales = 2;
static_assert(sizeof(sLATable) == kLaBytes && sizeof(sLATableBias) == kBiasBytes);
static_assert(sizeof(sBTRect) == kRectBytes);

// Each command's bytes after the channel head (answer space included), and
// where its 32-bit index lies (kNoIndex: none) with the table's size.
constexpr uint32_t kNoIndex = ~0u;
struct sShape {
    uint32_t op, bytes, indexAt, limit, indexBytes = 4;
};
constexpr sShape kShapes[] = {
    {kOpTFConfig, 6, kNoIndex, 0},
    {kOpTFEnable, 7, kNoIndex, 0},
    {kOpTnrEnable, 8, kNoIndex, 0},
    {kOpTnrCount, 4, kNoIndex, 0},
    {kOpSHSet, 5, 1, sNC::kUseCases},
    {kOpSHGet, 5, 1, sNC::kUseCases},
    {kOpNFSet, 1, kNoIndex, 0},
    {kOpNFGet, 1, kNoIndex, 0},
    {kOpCNFEnable, 2, kNoIndex, 0},
    {kOpLaSuspend, 4, 0, sNC::kLaTables},
    {kOpLaResume, 4, 0, sNC::kLaTables},
    {kOpSubBlockLock, 6, kNoIndex, 0},
    {kOpCsc, kCscBytes + 5, kCscBytes, sNC::kCscFlows},
    {kOpInvCsc, kCscBytes + 5, kCscBytes, sNC::kCscFlows},
    {kOpCscConfig, sNC::kCscBytes + 5, sNC::kCscBytes, sNC::kCscFlows},
    {kOpLtmMode, 4, kNoIndex, 0},
    {kOpHithSize, 4, kNoIndex, 0},
    {kOpSqrtTone, 1, kNoIndex, 0},
    {kOpLCESet, 5, 1, sNC::kUseCases},
    {kOpLCEGet, 5, 1, sNC::kUseCases},
    {kOpDoVi, 1, kNoIndex, 0},
    {kOpClrFormat, 5, kNoIndex, 0},
    {kOpClrCrop, kRectBytes + 4, kRectBytes, sNC::kCropFlows},
    {kOpClrEnable, 5, kNoIndex, 0},
    {kOpHdrc, 1, kNoIndex, 0},
    {kOpLtmMeta, 1, kNoIndex, 0},
    {kOpLaTableSet, 4 + kLaBytes + kBiasBytes, 0, sNC::kLaTables},
    {kOpLaTableGet, 4 + kLaBytes + kBiasBytes, 0, sNC::kLaTables},
    {kOpLuxScaleSet, 4, 0, kLuxScales},
    {kOpLuxScaleGet, 4, kNoIndex, 0},
    {kOpLaOpMode, 8, 0, sNC::kLaTables},
    {kOpLtmCompGain, 4, kNoIndex, 0},
    {kOpThumbnail, 13, 0, sNC::kThumbnails, 2},
    {kOpTFBufConfig, 1, kNoIndex, 0},
    {kOpCNFKnobSet, 1, kNoIndex, 0},
    {kOpCNFKnobGet, 1, kNoIndex, 0},
    {kOpGammaMem, 16, kNoIndex, 0},
    {kOpMsTfStop, 0, kNoIndex, 0},
};

// The gamma access: the caller's table by address, start, read, count and
// the two flags.
constexpr size_t kGammaStartAt = 8, kGammaReadAt = 10, kGammaCountAt = 12, kGammaFlagAt = 14;
constexpr uint8_t kTFBufferNone = 255, kTFBuffersMax = 3;
constexpr uint32_t kCnfTable = 4;

void TFEnable(sNC& n, sAlgoControlChDescr& d, sArgs a) {
    const bool on = a.flag(0);
    if (on && !d.tfEnabled) n.tfFrames = 0, n.sharedFrames = 0;
    d.tfEnabled = on, n.tfSecond = a.flag(1), n.fusionType = a.at<uint32_t>(2);
}

void TnrEnable(sNC& n, sArgs a) {
    const bool on = a.at<uint32_t>(0) != 0;
    if (on && !n.tnrAverage) n.tnrFrames = 0;
    n.tnrAverage = on, n.tnrMode = a.at<uint32_t>(4), n.sharedFrames = 0;
}

// Enable: due from the given frame (the per-frame schedule makes it
// active); disable: inactive at once, the change marked.
void ClrEnable(sAlgoControlChDescr& d, sArgs a) {
    if (a.flag(0)) {
        d.clrDue = a.at<uint32_t>(1), d.clrPending = true;
        return;
    }
    d.clrEnable = false, d.clrChanged = true, d.clrPending = false;
}

// The channel's lux-adaptive controller: tables and biases by value, the
// answers in place. A table the controller refuses leaves its bias too.
void Lux(CLuxAdaptiveController& lux, uint32_t op, uint32_t index, sArgs a) {
    const eLATableID id = static_cast<eLATableID>(index);
    sLATable t;
    sLATableBias b;
    switch (op) {
        case kOpLaTableSet:
            memcpy(&t, a.p + 4, kLaBytes), memcpy(&b, a.p + 4 + kLaBytes, kBiasBytes);
            if (lux.SetLATable(id, &t) != 0) {
                CLogger::Print("ALGO ERR: lux-adaptation table %u refused (%u points)\n", index, t.points);
                return;
            }
            lux.SetLABias(id, &b);
            break;
        case kOpLaTableGet:
            lux.GetLATable(id, &t), lux.GetLABias(id, &b);
            memcpy(a.p + 4, &t, kLaBytes), memcpy(a.p + 4 + kLaBytes, &b, kBiasBytes);
            break;
        case kOpLuxScaleSet: lux.SetLuxScale(static_cast<eLuxScale>(index)); break;
        case kOpLuxScaleGet: {
            eLuxScale scale = kLuxScaleLinear;
            lux.GetLuxScale(&scale);
            a.put(0, static_cast<uint32_t>(scale));
            break;
        }
        case kOpLaOpMode: lux.control[index].mode = a.at<uint32_t>(4); break;
        default: break;
    }
}

// The count of enabled thumbnails moves only when one changes.
void Thumbnail(sNC& n, CISPCLRProcDrvRidez* clr, uint32_t id, sArgs a) {
    const bool on = a.flag(2);
    if (n.thumbnailEnable[id] != on) n.thumbnailsEnabled += on ? 1 : -1;
    n.thumbnailEnable[id] = on;
    if (!clr) return;
    clr->ThumbnailEnable(id, on);
    clr->ThumbnailConfig(id, a.at<uint32_t>(4), a.at<uint32_t>(8));
}

bool IsLux(uint32_t op) { return op >= kOpLaTableSet && op <= kOpLaOpMode; }

void Handle(sNC& n, sAlgoControlChDescr& d, uint32_t op, uint32_t index, sArgs a) {
    switch (op) {
        case kOpTFEnable: TFEnable(n, d, a); break;
        case kOpTnrEnable: TnrEnable(n, a); break;
        case kOpTnrCount: n.tnrFrameCount = a.at<uint32_t>(0); break;
        case kOpSHSet: n.shKnob[index] = a.p[0]; break;
        case kOpSHGet: a.p[0] = n.shKnob[index]; break;
        case kOpLCESet: n.lceKnob[index] = a.p[0]; break;
        case kOpLCEGet: a.p[0] = n.lceKnob[index]; break;
        case kOpNFSet: n.nfKnob = a.p[0]; break;
        case kOpNFGet: a.p[0] = n.nfKnob; break;
        case kOpCNFEnable: n.cnfEnable[a.flag(1) ? 1 : 0] = a.flag(0); break;
        case kOpLaSuspend: n.laSuspend[index] = true; break;
        case kOpLaResume: n.laSuspend[index] = false; break;
        case kOpCsc: memcpy(n.csc[index], a.p, kCscBytes), n.cscGiven = true; break;
        case kOpInvCsc: memcpy(n.invCsc[index], a.p, kCscBytes); break;
        case kOpCscConfig: memcpy(n.cscSettings[index], a.p, sNC::kCscBytes); break;
        case kOpLtmMode: n.ltmProcMode = a.at<uint32_t>(0); break;
        case kOpHithSize: a.put(0, GetHITHStatSize().Total()); break;
        case kOpSqrtTone: n.sqrtToneCurve = a.flag(0); break;
        case kOpDoVi: n.doViMetaData = a.flag(0); break;
        case kOpClrFormat: n.clrFormat = a.at<uint32_t>(0), n.clrFormatFlag = a.flag(4); break;
        case kOpClrCrop: memcpy(&n.clrCrop[index], a.p, kRectBytes); break;
        case kOpClrEnable: ClrEnable(d, a); break;
        case kOpHdrc: n.hdrc = a.flag(0); break;
        case kOpLtmMeta: n.ltmMetaData = a.flag(0); break;
        case kOpTFBufConfig:
            n.tfBuffers = a.p[0] <= kTFBuffersMax ? static_cast<uint8_t>(a.p[0] + 1) : kTFBufferNone;
            break;
        case kOpCNFKnobGet: a.p[0] = n.cnfKnob; break;
        default: break;  // TFConfig and SubBlockLock have no effect
    }
}

}  // namespace

bool CAlgoControl::CmdNoiseColour(uint32_t op, unsigned long length, uint8_t* p) {
    const sShape* shape = algocmd::FindShape(kShapes, op);
    if (!shape) return false;
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    sChannelData* c = Ch(channel);
    sArgs a{p ? p + kChannelHead : nullptr};
    const bool shortPayload = !p || length < kChannelHead + shape->bytes;
    const bool hasIndex = !shortPayload && shape->indexAt != kNoIndex;
    const uint32_t index = !hasIndex                ? 0
                           : shape->indexBytes == 2 ? a.at<uint16_t>(shape->indexAt)
                                                    : a.at<uint32_t>(shape->indexAt);
    const bool pastTable = shape->indexAt != kNoIndex && index >= shape->limit;
    const char* why = shortPayload           ? "short payload"
                      : !c                   ? "no channel"
                      : pastTable            ? "index past its table"
                      : IsLux(op) && !c->lux ? "no lux controller"
                                             : nullptr;
    if (why) {
        CLogger::Print("ALGO ERR: noise and colour command %u refused (%s; ch %llu, index %u, %lu bytes)\n", op, why,
                       static_cast<unsigned long long>(channel), index, length);
        return true;
    }
    if (op == kOpLtmCompGain) {
        if (CISPCLRProcDrvRidez* clr = ClrProcDriver(channel))
            clr->LTMCompGainConfig(a.at<uint16_t>(0), a.at<uint16_t>(2));
        return true;
    }
    if (op == kOpCNFKnobSet) {
        // The base level of the CNF table; the current knob follows at the
        // next frame's lux-adaptive update.
        if (c->lux) c->lux->control[kCnfTable].manualLevel = a.p[0];
        else
            CLogger::Print("ALGO ERR: noise and colour command %u refused (no lux controller; ch %llu)\n", op,
                           static_cast<unsigned long long>(channel));
        return true;
    }
    if (op == kOpGammaMem) {
        GammaMemAccess(*c, channel, a);
        return true;
    }
    if (op == kOpMsTfStop) {
        sNoiseColour& n = c->noiseColour;
        if (n.mstfActive[0] || n.mstfActive[1]) MsTfStop(channel, n.mstfActive[1]);
        n.mstfActive[0] = n.mstfActive[1] = false;
        return true;
    }
    if (op == kOpThumbnail) {
        Thumbnail(c->noiseColour, ClrProcDriver(channel), index, a);
        return true;
    }
    if (IsLux(op)) {
        Lux(*c->lux, op, index, a);
        return true;
    }
    const bool wasAveraging = c->noiseColour.tnrAverage;
    Handle(c->noiseColour, c->m.d, op, index, a);
    const sNoiseColour& n = c->noiseColour;
    if (op == kOpTnrEnable || op == kOpTnrCount)
        TnrAverageApply(channel, n.tnrAverage, n.tnrFrameCount, n.tnrAverage && !wasAveraging);
    return true;
}

// The colour driver's gamma memory read or written through the caller's
// table (it waits); a write also lands in the channel's copy. While
// side-by-side binning is on, every fourth entry of the curve goes to the
// raw block's post-LTM table too; only a whole curve has them all, so a
// shorter table skips the mirror rather than read past what the host gave.
void CAlgoControl::GammaMemAccess(sChannelData& c, uint64_t channel, algocmd::sArgs a) {
    uint16_t* table = static_cast<uint16_t*>(const_cast<void*>(a.address(0)));
    const uint16_t start = a.at<uint16_t>(kGammaStartAt), count = a.at<uint16_t>(kGammaCountAt);
    const bool read = a.at<uint16_t>(kGammaReadAt) != 0;
    if (!table || uint32_t{start} + count > sNoiseColour::kGammaEntries) {
        CLogger::Print("ALGO ERR: noise and colour command %u refused (%s; ch %llu, start %u, count %u)\n", kOpGammaMem,
                       table ? "past the gamma table" : "no table", static_cast<unsigned long long>(channel), start,
                       count);
        return;
    }
    if (CISPCLRProcDrvRidez* clr = ClrProcDriver(channel))
        clr->GammaMemAccess(table, start, a.at<uint8_t>(kGammaFlagAt), count, !read);
    if (c.bayer.sbsEnable) {
        constexpr uint32_t kMirrored = 65, kStride = 4;
        CISPRawProcDrvRidez* raw = BayerDrivers(channel).rawProc;
        if (count < sNoiseColour::kGammaEntries) {
            CLogger::Print("ALGO ERR: ch %llu post-LTM mirror skipped: %u gamma entries, %u needed\n",
                           static_cast<unsigned long long>(channel), count, sNoiseColour::kGammaEntries);
        } else if (raw) {
            uint32_t values[kMirrored];
            for (uint32_t i = 0; i < kMirrored; ++i) values[i] = table[i * kStride];
            raw->PostLTMLutMemAccess(values, start, read ? 1 : 0, kMirrored, a.at<uint8_t>(kGammaFlagAt) != 0);
        }
    }
    if (!read) memcpy(c.noiseColour.gamma + start, table, count * sizeof *table);
}

int CAlgoControl::TFBufConfig(uint64_t ch, uint8_t value) {
    const algocmd::sPack p = algocmd::sPack(ch).v(value);
    return Request(kOpTFBufConfig, p.bytes, p.length);
}

int CAlgoControl::CNFKnobSet(uint64_t ch, uint8_t knob) {
    const algocmd::sPack p = algocmd::sPack(ch).v(knob);
    return Request(kOpCNFKnobSet, p.bytes, p.length);
}

int CAlgoControl::CNFKnobGet(uint64_t ch, uint8_t* knob) {
    const algocmd::sPack p = algocmd::sPack(ch).v(uint8_t{0});
    return Request(kOpCNFKnobGet, p.bytes, p.length, knob, kChannelHead, knob ? 1 : 0);
}

int CAlgoControl::GammaMemAccess(uint64_t ch, uint16_t* table, uint16_t start, uint16_t read, uint16_t count, bool flag,
                                 bool second) {
    const algocmd::sPack p =
        algocmd::sPack(ch).address(table).v(start).v(read).v(count).v<uint8_t>(flag).v<uint8_t>(second);
    return Request(kOpGammaMem, p.bytes, p.length);
}

int CAlgoControl::MsTfStopRequest(uint64_t ch) {
    const algocmd::sPack p = algocmd::sPack(ch);
    return Request(kOpMsTfStop, p.bytes, p.length);
}

void CAlgoControl::MstfActiveSet(uint64_t channel, bool on) {
    if (sChannelData* c = Ch(channel)) c->noiseColour.mstfActive[0] = on;
}

const CAlgoControl::sNoiseColour* CAlgoControl::NoiseColour(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->noiseColour : nullptr;
}

// ---- facades

namespace {

// The channel head and the command's fields, in the facade's order.
using algocmd::sPack;

}  // namespace

int CAlgoControl::TFConfig(uint64_t ch, uint16_t a, uint16_t b, bool c, bool d) {
    const sPack p = sPack(ch).v(a).v(b).v<uint8_t>(c).v<uint8_t>(d);
    return Request(kOpTFConfig, p.bytes, p.length);
}
int CAlgoControl::TFEnable(uint64_t ch, bool enable, bool second, uint32_t fusionType, bool flag) {
    const sPack p = sPack(ch).v<uint8_t>(enable).v<uint8_t>(second).v(fusionType).v<uint8_t>(flag);
    return Request(kOpTFEnable, p.bytes, p.length);
}
int CAlgoControl::TFTNRAverageEnable(uint64_t ch, uint32_t enable, uint32_t mode) {
    const sPack p = sPack(ch).v<uint32_t>(enable != 0).v(mode);
    return Request(kOpTnrEnable, p.bytes, p.length);
}
int CAlgoControl::TFTNRAverageFrameCountSet(uint64_t ch, uint32_t count) {
    const sPack p = sPack(ch).v(count);
    return Request(kOpTnrCount, p.bytes, p.length);
}
int CAlgoControl::SHKnobSet(uint64_t ch, uint8_t knob, uint32_t useCase) {
    const sPack p = sPack(ch).v(knob).v(useCase);
    return Request(kOpSHSet, p.bytes, p.length);
}
int CAlgoControl::SHKnobGet(uint64_t ch, uint8_t* knob, uint32_t useCase) {
    const sPack p = sPack(ch).v(uint8_t{0}).v(useCase);
    return Request(kOpSHGet, p.bytes, p.length, knob, kChannelHead, knob ? 1 : 0);
}
int CAlgoControl::NFKnobSet(uint64_t ch, uint8_t knob) {
    const sPack p = sPack(ch).v(knob);
    return Request(kOpNFSet, p.bytes, p.length);
}
int CAlgoControl::NFKnobGet(uint64_t ch, uint8_t* knob) {
    const sPack p = sPack(ch).v(uint8_t{0});
    return Request(kOpNFGet, p.bytes, p.length, knob, kChannelHead, knob ? 1 : 0);
}
int CAlgoControl::CNFEnable(uint64_t ch, bool enable, bool which) {
    const sPack p = sPack(ch).v<uint8_t>(enable).v<uint8_t>(which);
    return Request(kOpCNFEnable, p.bytes, p.length);
}
int CAlgoControl::LuxAdaptationSuspend(uint64_t ch, uint32_t table) {
    const sPack p = sPack(ch).v(table);
    return Request(kOpLaSuspend, p.bytes, p.length);
}
int CAlgoControl::LuxAdaptationResume(uint64_t ch, uint32_t table) {
    const sPack p = sPack(ch).v(table);
    return Request(kOpLaResume, p.bytes, p.length);
}
int CAlgoControl::SubBlockLock(uint64_t ch, int32_t block, bool a, bool b) {
    const sPack p = sPack(ch).v(block).v<uint8_t>(a).v<uint8_t>(b);
    return Request(kOpSubBlockLock, p.bytes, p.length);
}
int CAlgoControl::CSCCoefficientsSet(uint64_t ch, const int16_t* coefficients, uint32_t flow, bool flag) {
    if (!coefficients) return -1;
    const sPack p = sPack(ch).raw(coefficients, kCscBytes).v(flow).v<uint8_t>(flag);
    return Request(kOpCsc, p.bytes, p.length);
}
int CAlgoControl::InvCSCCoefficientsSet(uint64_t ch, const int16_t* coefficients, uint32_t flow, bool flag) {
    if (!coefficients) return -1;
    const sPack p = sPack(ch).raw(coefficients, kCscBytes).v(flow).v<uint8_t>(flag);
    return Request(kOpInvCsc, p.bytes, p.length);
}
int CAlgoControl::CSCConfigSet(uint64_t ch, const void* settings, uint32_t flow, bool flag) {
    if (!settings) return -1;
    const sPack p = sPack(ch).raw(settings, sNC::kCscBytes).v(flow).v<uint8_t>(flag);
    return Request(kOpCscConfig, p.bytes, p.length);
}
int CAlgoControl::LTMProcModeSet(uint64_t ch, uint32_t mode) {
    const sPack p = sPack(ch).v(mode);
    return Request(kOpLtmMode, p.bytes, p.length);
}
int CAlgoControl::HITHBufferSizeGet(uint64_t ch, uint32_t* size) {
    const sPack p = sPack(ch).v(uint32_t{0});
    return Request(kOpHithSize, p.bytes, p.length, size, kChannelHead, size ? sizeof *size : 0);
}
int CAlgoControl::SqrtToneCurveEnable(uint64_t ch, bool on) {
    const sPack p = sPack(ch).v<uint8_t>(on);
    return Request(kOpSqrtTone, p.bytes, p.length);
}
int CAlgoControl::LCEKnobSet(uint64_t ch, uint8_t knob, uint32_t useCase) {
    const sPack p = sPack(ch).v(knob).v(useCase);
    return Request(kOpLCESet, p.bytes, p.length);
}
int CAlgoControl::LCEKnobGet(uint64_t ch, uint8_t* knob, uint32_t useCase) {
    const sPack p = sPack(ch).v(uint8_t{0}).v(useCase);
    return Request(kOpLCEGet, p.bytes, p.length, knob, kChannelHead, knob ? 1 : 0);
}
int CAlgoControl::ClrProcDoViMetaData(uint64_t ch, bool on) {
    const sPack p = sPack(ch).v<uint8_t>(on);
    return Request(kOpDoVi, p.bytes, p.length);
}
int CAlgoControl::ClrProcOutputFormatSet(uint64_t ch, uint32_t format, bool flag) {
    const sPack p = sPack(ch).v(format).v<uint8_t>(flag);
    return Request(kOpClrFormat, p.bytes, p.length);
}
int CAlgoControl::ClrProcCropSet(uint64_t ch, const sBTRect* crop, uint32_t flow) {
    if (!crop) return -1;
    const sPack p = sPack(ch).raw(crop, kRectBytes).v(flow);
    return Request(kOpClrCrop, p.bytes, p.length);
}
int CAlgoControl::ClrProcOutputEnable(uint64_t ch, bool enable, uint32_t frame) {
    const sPack p = sPack(ch).v<uint8_t>(enable).v(frame);
    return Request(kOpClrEnable, p.bytes, p.length);
}
int CAlgoControl::HDRCEnable(uint64_t ch, bool on) {
    const sPack p = sPack(ch).v<uint8_t>(on);
    return Request(kOpHdrc, p.bytes, p.length);
}
int CAlgoControl::LTMMetaDataConfig(uint64_t ch, bool on) {
    const sPack p = sPack(ch).v<uint8_t>(on);
    return Request(kOpLtmMeta, p.bytes, p.length);
}
int CAlgoControl::LuxAdaptationTableSet(uint64_t ch, uint32_t table, const sLATable* t, const sLATableBias* bias) {
    if (!t || !bias) return -1;
    const sPack p = sPack(ch).v(table).raw(t, kLaBytes).raw(bias, kBiasBytes);
    return Request(kOpLaTableSet, p.bytes, p.length);
}
int CAlgoControl::LuxAdaptationTableGet(uint64_t ch, uint32_t table, sLATable* t, sLATableBias* bias) {
    const sPack p = sPack(ch).v(table).raw(nullptr, kLaBytes + kBiasBytes);
    uint8_t answer[kLaBytes + kBiasBytes];
    const int r = Request(kOpLaTableGet, p.bytes, p.length, answer, kChannelHead + 4, sizeof answer);
    if (r == 0 && t) memcpy(t, answer, kLaBytes);
    if (r == 0 && bias) memcpy(bias, answer + kLaBytes, kBiasBytes);
    return r;
}
int CAlgoControl::LuxAdaptationInputModeSet(uint64_t ch, uint32_t scale) {
    const sPack p = sPack(ch).v(scale);
    return Request(kOpLuxScaleSet, p.bytes, p.length);
}
int CAlgoControl::LuxAdaptationInputModeGet(uint64_t ch, uint32_t* scale) {
    const sPack p = sPack(ch).v(uint32_t{0});
    return Request(kOpLuxScaleGet, p.bytes, p.length, scale, kChannelHead, scale ? sizeof *scale : 0);
}
int CAlgoControl::LuxAdaptationOpModeSet(uint64_t ch, uint32_t table, uint32_t mode) {
    const sPack p = sPack(ch).v(table).v(mode);
    return Request(kOpLaOpMode, p.bytes, p.length);
}
int CAlgoControl::ThumbnailConfigSet(uint64_t ch, const sCLRProcHITHThumbnailConfig* config, bool flag) {
    if (!config) return -1;
    const sPack p = sPack(ch).raw(config, sizeof *config).v<uint8_t>(flag);
    return Request(kOpThumbnail, p.bytes, p.length);
}
