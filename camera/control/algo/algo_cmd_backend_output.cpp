// The back-end output commands: sizes, formats, crops, chroma siting and
// stream enables of the three scaled outputs, the scaler sharpness,
// interleaving, the auxiliary-scaler pyramid and its VIO size, tile
// distortion correction and the virtual output crop. Each facade packs its
// arguments after the channel head in their order (answers in place after
// them); the handler checks the payload's size against its shape and the
// output or index against its table before it reads a field, and a refused
// command changes nothing.
#include <string.h>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/parammaths/gdc_params.h"
#include "framework/log/logger.h"

using namespace algoctl;

namespace {

// A code works here once it has a row in kShapes as well. Without the row ShapeOf finds nothing
// and CmdBackEndOutput returns false before it looks at the payload.
enum : uint32_t {
    kOpOutputSize = 83,
    kOpOutputFormat = 84,
    kOpScalerCrop = 85,
    kOpChromaOffset = 86,
    kOpZoom1xCrop = 87,
    kOpSharpnessSet = 89,
    kOpSharpnessGet = 90,
    kOpStreamEnable = 92,
    kOpInterleave = 93,
    kOpAuxPyr = 94,
    kOpPyrVio = 95,
    kOpTileGdc = 96,
    kOpGdcStrength = 97,
    kOpVirtualCrop = 99,
    kOpAuxCascade = 100,
    kOpValidRect = 82,
    kOpVisAlgParam = 88,
    kOpStripFrames = 91,
    kOpMaxGdcStrength = 98,
};

// The distortion queries' request: a 64-bit value, two 16-bit values, the
// rectangle, four words a-d, the output size and one more word; the answer
// (a rectangle or a float) follows it.
constexpr uint32_t kGdcQueryBytes = 8 + 4 + 16 + 16 + 8 + 4, kGdcOutputWidthAt = 44, kGdcOutputHeightAt = 48;
constexpr uint32_t kVisAlgParamBytes = 16;
constexpr float kDefaultMaxGdcStrength = 0.6f;

constexpr uint32_t kOutputs = 3, kScalerCrops = 4, kZoomCrops = 3, kRectBytes = 16;
constexpr uint8_t kMaxSharpness = 10;
// Facades preset this in the answer's status field and the handler writes 0 over it on success, so
// a status that was never answered still reads as no output.
constexpr uint16_t kNoOutput = 0xFFFF;

// Each command's bytes after the channel head (answer space included), and
// where its output or table index lies (kNoIndex: none) with the table's size.
constexpr uint32_t kNoIndex = ~0u;
// One row is all CmdBackEndOutput needs to check a payload before Handle runs. Handle does no
// checks of its own, so a wrong size or offset here becomes a wrong read or table write there.
struct sShape {
    uint32_t op, bytes, indexAt, indexBytes, limit;
};
// Fields are packed without padding, so the offsets are plain sums of the sizes before them. The
// output size has five 16-bit values, which put its index at 10 and its total at 14. The stream
// enable has 4 + 1 + 4 = 9 bytes with the frame at 5. Change a row together with its facade and
// its case in Handle.
constexpr sShape kShapes[] = {
    {kOpOutputSize, 14, 10, 4, kOutputs},
    {kOpOutputFormat, 13, 8, 4, kOutputs},
    {kOpScalerCrop, 20, 16, 4, kScalerCrops},
    {kOpChromaOffset, 6, 2, 4, kOutputs},
    {kOpZoom1xCrop, 17, 16, 1, kZoomCrops},
    {kOpSharpnessSet, 1, kNoIndex, 0, 0},
    {kOpSharpnessGet, 1, kNoIndex, 0, 0},
    {kOpStreamEnable, 9, 0, 4, kOutputs},
    {kOpInterleave, 4, kNoIndex, 0, 0},
    {kOpAuxPyr, 11, kNoIndex, 0, 0},
    {kOpPyrVio, 12, kNoIndex, 0, 0},
    {kOpTileGdc, 6, kNoIndex, 0, 0},
    {kOpGdcStrength, 8, kNoIndex, 0, 0},
    {kOpVirtualCrop, 17, kNoIndex, 0, 0},
    {kOpAuxCascade, 1, kNoIndex, 0, 0},
    {kOpValidRect, kGdcQueryBytes + 16, kNoIndex, 0, 0},
    {kOpVisAlgParam, kVisAlgParamBytes, kNoIndex, 0, 0},
    {kOpStripFrames, 8, kNoIndex, 0, 0},
    {kOpMaxGdcStrength, kGdcQueryBytes + 4, kNoIndex, 0, 0},
};

const sShape* ShapeOf(uint32_t op) { return algocmd::FindShape(kShapes, op); }

// A command's fields, from the first one after the channel head.
using sArgs = uint8_t*;
using camera_bytes::Arg;
using camera_bytes::Put;

// The 1x zoom crop carries a one-byte index at 16 in a 17-byte shape, so reading four bytes there
// would run past the fields that were checked.
uint32_t IndexOf(const sShape& s, sArgs a) {
    return s.indexBytes == 1 ? Arg<uint8_t>(a, s.indexAt) : Arg<uint32_t>(a, s.indexAt);
}

// The payload a facade builds: the channel head, then the arguments.
struct sPayload {
    // The room of 24 bytes covers the longest argument list built with this type, a rectangle and
    // a 32-bit index (20 bytes). Neither add nor rect checks the limit. The distortion queries
    // need more and use algocmd::sPack.
    uint8_t bytes[kChannelHead + 24] = {};
    size_t length = kChannelHead;
    explicit sPayload(uint64_t channel) {
        memcpy(bytes, &channel, sizeof channel);
        bytes[8] = 1;
    }
    // Each value takes as many bytes as its own type, in argument order. Widening a parameter
    // therefore moves the fields after it, and flags are turned into uint8_t to fix them at one
    // byte.
    template <typename... T>
    sPayload& add(const T&... values) {
        ((memcpy(bytes + length, &values, sizeof values), length += sizeof values), ...);
        return *this;
    }
    // A null rectangle still takes its 16 bytes, left at zero by the initializer, so a following
    // index stays at byte 16. The command then carries an all-zero rectangle.
    sPayload& rect(const void* r) {
        if (r) memcpy(bytes + length, r, kRectBytes);
        length += kRectBytes;
        return *this;
    }
};

// Halves n rounding up.
uint32_t HalfUp(uint32_t n) { return (n + 1) / 2; }

}  // namespace

int CAlgoControl::OutputSizeSet(uint64_t ch, uint16_t w, uint16_t h, uint16_t extra, uint16_t p, uint16_t q,
                                uint32_t output) {
    // OutputSize reads these back at bytes 0, 2, 4, 6, 8 and 10, so this order must match its
    // offsets.
    const sPayload a = sPayload(ch).add(w, h, extra, p, q, output);
    return Request(kOpOutputSize, a.bytes, a.length);
}

int CAlgoControl::OutputFormatSet(uint64_t ch, uint32_t format, uint32_t packType, uint32_t output, bool flag) {
    const sPayload a = sPayload(ch).add(format, packType, output, uint8_t{flag});
    return Request(kOpOutputFormat, a.bytes, a.length);
}

int CAlgoControl::ScalerCropSet(uint64_t ch, const sBTRect* r, uint32_t index) {
    const sPayload a = sPayload(ch).rect(r).add(index);
    return Request(kOpScalerCrop, a.bytes, a.length);
}

int CAlgoControl::ChromaSampleOffsetSet(uint64_t ch, uint8_t h, uint8_t v, uint32_t output) {
    const sPayload a = sPayload(ch).add(h, v, output);
    return Request(kOpChromaOffset, a.bytes, a.length);
}

int CAlgoControl::Zoom1xCropSet(uint64_t ch, const sBTRect* r, uint8_t index) {
    const sPayload a = sPayload(ch).rect(r).add(index);
    return Request(kOpZoom1xCrop, a.bytes, a.length);
}

int CAlgoControl::ScalerSharpnessKnobSet(uint64_t ch, uint8_t knob) {
    const sPayload a = sPayload(ch).add(knob);
    return Request(kOpSharpnessSet, a.bytes, a.length);
}

int CAlgoControl::ScalerSharpnessKnobGet(uint64_t ch, uint8_t* knob) {
    // The zero byte only makes room for the answer, because the shape asks for one byte after the
    // head.
    const sPayload a = sPayload(ch).add(uint8_t{0});
    // With a null knob the answer size is 0, so nothing is asked to be copied back.
    return Request(kOpSharpnessGet, a.bytes, a.length, knob, kChannelHead, knob ? 1 : 0);
}

int CAlgoControl::OutputStreamEnable(uint64_t ch, uint32_t output, bool enable, uint32_t frame) {
    const sPayload a = sPayload(ch).add(output, uint8_t{enable}, frame);
    return Request(kOpStreamEnable, a.bytes, a.length);
}

int CAlgoControl::WaitOutputStreamChangeReady(uint64_t ch) {
    // This code has no row in kShapes, so CmdBackEndOutput does not take it. The payload is the
    // channel head alone.
    constexpr uint32_t kOpWaitOutputChange = 205;
    const sPayload a = sPayload(ch);
    return Request(kOpWaitOutputChange, a.bytes, a.length);
}

int CAlgoControl::InterleaveSet(uint32_t enable, uint32_t channel) {
    // Here the enable comes first and the channel second, the reverse of the neighbouring facades.
    // The 32-bit channel is widened to the head's 64 bits, and the enable travels as a full word.
    const sPayload a = sPayload(channel).add(enable);
    return Request(kOpInterleave, a.bytes, a.length);
}

int CAlgoControl::AuxSclPyrConfig(uint64_t ch, bool x, bool y, uint8_t value, uint32_t dmaFormat, uint32_t packType) {
    const sPayload a = sPayload(ch).add(uint8_t{x}, uint8_t{y}, value, dmaFormat, packType);
    return Request(kOpAuxPyr, a.bytes, a.length);
}

uint16_t CAlgoControl::PYRVIOOutputConfig(uint64_t ch, sPyrVioOutputConfigInfo* info, uint16_t scale) {
    // The scale lies at byte 0, the width at 2, the height at 6 and the status at 10. The last
    // three are answer space that Handle fills in place, which is why the answer is taken from two
    // bytes past the head.
    const sPayload a = sPayload(ch).add(scale, uint32_t{0}, uint32_t{0}, kNoOutput);
    uint8_t answer[10] = {};
    // A failed request leaves info untouched. When the request succeeds but no output is enabled,
    // info is filled with a size of 0 x 0 and the status tells the caller so.
    if (Request(kOpPyrVio, a.bytes, a.length, answer, kChannelHead + 2, sizeof answer) != 0) return kNoOutput;
    uint16_t status = kNoOutput;
    memcpy(&status, answer + 8, sizeof status);
    if (info) {
        memcpy(&info->width, answer, 4), memcpy(&info->height, answer + 4, 4);
        // The answer has no value for this field, so it is cleared rather than left with the
        // caller's old content.
        info->third = 0;
    }
    return status;
}

uint16_t CAlgoControl::TileGDCEnable(uint64_t ch, bool x, bool y, bool z, bool w) {
    const sPayload a = sPayload(ch).add(uint8_t{x}, uint8_t{y}, uint8_t{z}, uint8_t{w}, kNoOutput);
    // The request's own return code is not passed on. Starting from kNoOutput lets the caller see
    // a failure when no answer was copied.
    uint16_t result = kNoOutput;
    Request(kOpTileGdc, a.bytes, a.length, &result, kChannelHead + 4, sizeof result);
    return result;
}

int CAlgoControl::TileGDCStrengthSet(uint64_t ch, float preview, float still) {
    const sPayload a = sPayload(ch).add(preview, still);
    return Request(kOpGdcStrength, a.bytes, a.length);
}

int CAlgoControl::BesVirtualOutputCropSet(uint64_t ch, sCIspRect r, bool enable) {
    const sPayload a = sPayload(ch).rect(&r).add(uint8_t{enable});
    return Request(kOpVirtualCrop, a.bytes, a.length);
}

int CAlgoControl::BESOutputValidRectGet(uint64_t ch, const sGdcQuery& query, sCIspRect* rect) {
    // The query takes 56 bytes and the rectangle 16, so the payload must reach 72 bytes after the
    // head to meet the shape. The answer is read from just behind the query.
    const algocmd::sPack p = algocmd::sPack(ch).raw(&query, sizeof query).raw(nullptr, sizeof *rect);
    return Request(kOpValidRect, p.bytes, p.length, rect, kChannelHead + kGdcQueryBytes, rect ? sizeof *rect : 0);
}

int CAlgoControl::MaxGDCStrengthGet(uint64_t ch, const sGdcQuery& query, float* strength) {
    const algocmd::sPack p = algocmd::sPack(ch).raw(&query, sizeof query).raw(nullptr, sizeof(float));
    return Request(kOpMaxGdcStrength, p.bytes, p.length, strength, kChannelHead + kGdcQueryBytes,
                   strength ? sizeof *strength : 0);
}

int CAlgoControl::AuxSclCascadeEnable(uint64_t ch, bool on) {
    const sPayload a = sPayload(ch).add(uint8_t{on});
    return Request(kOpAuxCascade, a.bytes, a.length);
}

// This changes the stored setting itself. Turning the cascade off does not bring the extra lines
// back, and a later output size command sets them anew, so call this after the size is known.
void CAlgoControl::CascadeOutputLines(uint64_t channel) {
    sChannelData* c = Ch(channel);
    if (!c) return;
    sBackEndOutputState& s = c->backEnd;
    // The cascade command stores just 0 or 1, so a value of kCascadeWithTileGdc has to be put in
    // auxCascade by other means. In that mode the lines are dropped only while the first tile
    // distortion flag is on.
    if (s.auxCascade == 1 || (s.auxCascade == kCascadeWithTileGdc && s.tileGdc[0])) s.out[0].extraLines = 0;
}

// The pointer leads to the channel's live state, not a copy, so later commands show through it. It
// is null when the channel does not exist.
const CAlgoControl::sBackEndOutputState* CAlgoControl::BackEndOutput(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->backEnd : nullptr;
}

// TileGdc looks at this flag when its command arrives. Set it before enabling the correction,
// since clearing it later does not touch tile flags already stored.
void CAlgoControl::DistortionCalibrationSet(uint64_t channel, bool present) {
    if (sChannelData* c = Ch(channel)) c->backEnd.distortionCal = present;
}

namespace {

using sState = CAlgoControl::sBackEndOutputState;

// The depth engine takes the output without extra lines.
void OutputSize(sState& s, sAlgoControlChDescr& d, bool depthEngine, sArgs a) {
    // CmdBackEndOutput has already checked the index against kOutputs, so it is used on the tables
    // directly.
    const uint32_t o = Arg<uint32_t>(a, 10);
    CAlgoControl::sBesOutputSettings& out = s.out[o];
    out.width = Arg<uint16_t>(a, 0), out.height = Arg<uint16_t>(a, 2);
    out.p = Arg<uint16_t>(a, 6), out.q = Arg<uint16_t>(a, 8);
    // Outputs 0 and 1 keep a second copy of their size, which has to change together with out[o].
    // Output 2 has no such copy.
    if (o == 0) s.size0[0] = out.width, s.size0[1] = out.height;
    if (o == 1) s.size1[0] = out.width, s.size1[1] = out.height;
    // Output 1 carries no extra lines.
    out.extraLines = o == 1 || depthEngine ? 0 : Arg<uint16_t>(a, 4);
    d.outChanged = true;
}

void StreamEnable(sAlgoControlChDescr& d, sArgs a) {
    const uint32_t o = Arg<uint32_t>(a, 0), frame = Arg<uint32_t>(a, 5);
    const bool on = Arg<uint8_t>(a, 4) != 0;
    // An enable with a due frame is only noted here: outEnable, bothOn and outChanged stay as they
    // are until the schedule is carried out. Frame 0 means at once and falls through, and so does
    // a disable, whatever its frame.
    if (on && frame) {
        d.outPending[o] = true, d.outDue[o] = frame;
        return;
    }
    d.outEnable[o] = on;
    // This covers outputs 0 and 1 only and must follow the new outEnable value. VioSize relies on
    // it to choose output 1 as its base.
    d.bothOn = d.outEnable[0] && d.outEnable[1];
    d.outChanged = true;
    // A disable before the due frame cancels the scheduled enable.
    if (!on && d.outPending[o]) d.outPending[o] = false, d.outDue[o] = frame;
}

struct sVioSize {
    uint32_t width, height;
    uint16_t status;
};

// The base size, scaled to 1920 wide above 2304 or kept within the scaler's
// 4x downscale of its reference, then halved for each power of two of the
// scale's integer factor.
sVioSize VioSize(const sState& s, const sAlgoControlChDescr& d, uint16_t scale, int level) {
    // The first match wins: an explicitly set size, then output 1 when outputs 0 and 1 are both
    // on, then output 0 with its extra lines. Only the last case sets ref, so the other two skip
    // the limits below. Output 1 or 2 on its own counts as no output.
    uint32_t w = 0, h = 0;
    const uint32_t* ref = nullptr;
    if (s.vioWidth && s.vioHeight) {
        w = s.vioWidth, h = s.vioHeight;
    } else if (d.bothOn) {
        w = s.out[1].width, h = s.out[1].height;
    } else if (d.outEnable[0]) {
        w = s.out[0].width, h = s.out[0].height + s.out[0].extraLines, ref = s.scalerCrop[0];
    } else {
        if (level >= kDbgLevelError) CLogger::Print("ERR: No output is enabled!\n");
        return {0, 0, kNoOutput};
    }
    // The scale has 10 fraction bits, so 1024 is 1.0 and the factor drops the fraction: 2047 still
    // gives 1 and leaves the size alone.
    uint32_t factor = scale / 1024u;
    if (ref && factor != 1) {
        constexpr uint32_t kWideLimit = 2304, kScaledWidth = 1920;
        if (w > kWideLimit) {
            // The step is the width ratio with 16 fraction bits, so the height keeps the aspect
            // ratio. For 4032 x 3024 the step is 137625 and the height becomes 1440, then the low
            // bit is cleared to keep it even.
            const uint64_t step = (uint64_t{w} << 16) / kScaledWidth;
            h = static_cast<uint32_t>((uint64_t{h} << 16) / step) & ~1u;
            w = kScaledWidth;
        } else if (ref[2] / 2 > w || ref[3] / 2 > h) {
            CLogger::Print("WRN: AuxScl can only downscale upto 4x!!\n");
            w = ref[2] / 2, h = ref[3] / 2;
        }
        // Both sides are rounded down to multiples of 4 before any halving, so 1922 would become
        // 1920.
        w &= ~3u, h &= ~3u;
    }
    if (scale >= 2048) {
        // A factor of 4 halves twice, and so does 5, as integer division takes it to 2 and then 1.
        // A 1920 x 1440 base at scale 2048 has factor 2 and ends as 960 x 720.
        for (; factor >= 2; factor /= 2) w = HalfUp(w), h = HalfUp(h);
    }
    return {w, h, 0};
}

void TileGdc(sState& s, uint64_t channel, sArgs a, int level) {
    const uint8_t* b = a;
    // Only the first two flags need the calibration. When it is lacking, the function answers
    // kNoOutput and returns before any of the four stored flags changes.
    if ((b[0] || b[1]) && !s.distortionCal) {
        if (level >= kDbgLevelError)
            CLogger::Print("ERR: %s: Ch %zu has no distortion cal - GDC disabled.\n", "CmdTileGDCEnable",
                           static_cast<size_t>(channel));
        Put(a, 4, kNoOutput);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) s.tileGdc[i] = b[i] != 0;
    Put(a, 4, uint16_t{0});
}

// Handle is a free function and sees just the state and descriptor passed to it, so the two
// outside values it needs travel in this struct.
struct sHandleCtx {
    bool depthEngine;  // the depth engine's first flag
    int level;         // the filter's debug level
};

// The payload's length and its index must have been checked before this call, because the cases
// read fields and index tables straight away. Answers are written back into the same payload at
// the offsets the facades read.
void Handle(sState& s, sAlgoControlChDescr& d, sHandleCtx x, uint64_t channel, uint32_t op, sArgs a) {
    const uint8_t* b = a;
    switch (op) {
        case kOpOutputSize: OutputSize(s, d, x.depthEngine, a); break;
        case kOpOutputFormat: {
            CAlgoControl::sBesOutputSettings& o = s.out[Arg<uint32_t>(a, 8)];
            o.format = Arg<uint32_t>(a, 0), o.packType = Arg<uint32_t>(a, 4), o.formatFlag = b[12] != 0;
            break;
        }
        case kOpScalerCrop: memcpy(s.scalerCrop[Arg<uint32_t>(a, 16)], b, kRectBytes); break;
        case kOpChromaOffset:
            s.out[Arg<uint32_t>(a, 2)].chromaH = b[0], s.out[Arg<uint32_t>(a, 2)].chromaV = b[1];
            break;
        case kOpZoom1xCrop: memcpy(s.zoom1xCrop[b[16]], b, kRectBytes); break;
        // A knob above 10 is stored as 10, so setting 14 and then reading the knob gives 10.
        case kOpSharpnessSet: s.sharpnessKnob = b[0] < kMaxSharpness ? b[0] : kMaxSharpness; break;
        case kOpSharpnessGet: Put(a, 0, s.sharpnessKnob); break;
        case kOpStreamEnable: StreamEnable(d, a); break;
        case kOpInterleave: s.interleave = Arg<uint32_t>(a, 0) != 0; break;
        case kOpAuxPyr:
            s.pyrA = b[0] != 0, s.pyrB = b[1] != 0, s.pyrValue = b[2];
            s.pyrDmaFormat = Arg<uint32_t>(a, 3), s.pyrPackType = Arg<uint32_t>(a, 7);
            break;
        case kOpPyrVio: {
            const sVioSize v = VioSize(s, d, Arg<uint16_t>(a, 0), x.level);
            Put(a, 2, v.width), Put(a, 6, v.height), Put(a, 10, v.status);
            break;
        }
        case kOpTileGdc: TileGdc(s, channel, a, x.level); break;
        case kOpGdcStrength:
            // The preview strength comes first and the still strength second, both kept without a
            // range check. The flag tells a strength that was sent from one that never was.
            s.gdcStrength[0] = Arg<float>(a, 0), s.gdcStrength[1] = Arg<float>(a, 4), s.gdcStrengthSet = true;
            break;
        case kOpVirtualCrop:
            // Without the enable the last rectangle stays for the next one.
            s.virtualCropEnable = b[16] != 0;
            if (s.virtualCropEnable) memcpy(&s.virtualCrop, b, kRectBytes);
            break;
        case kOpAuxCascade: s.auxCascade = b[0] != 0 ? 1 : 0; break;
        case kOpVisAlgParam: memcpy(s.visAlgParam, b, kVisAlgParamBytes); break;
        case kOpStripFrames: Put(a, 4, s.stripFrames); break;
        default: break;
    }
}

}  // namespace

// False means the code is not one of this table's. A refused command still returns true, because
// it was recognised and its refusal has been logged.
bool CAlgoControl::CmdBackEndOutput(uint32_t op, unsigned long length, uint8_t* p) {
    const sShape* shape = ShapeOf(op);
    if (!shape) return false;
    const size_t need = kChannelHead + shape->bytes;
    // All ones marks a channel that could not be read, and the refusal line shows that value when
    // the payload is shorter than the head.
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    sChannelData* c = Ch(channel);
    sArgs a = p ? p + kChannelHead : nullptr;
    const bool shortPayload = !p || length < need;
    // The index is read only once the length is known to cover it. For a short payload it stays 0,
    // which is also what the log line then prints.
    const uint32_t index = !shortPayload && shape->indexAt != kNoIndex ? IndexOf(*shape, a) : 0;
    const bool pastTable = shape->indexAt != kNoIndex && index >= shape->limit;
    // The order matters: with a short payload neither the channel nor the index can be relied on,
    // so that reason is named first.
    const char* why = shortPayload ? "short payload" : !c ? "no channel" : pastTable ? "output or index" : nullptr;
    if (why) {
        CLogger::Print("ALGO ERR: back-end output command %u refused (%s; ch %llu, index %u, %lu bytes)\n", op, why,
                       static_cast<unsigned long long>(channel), index, length);
        return true;
    }
    // The two distortion queries need the channel's distortion configuration rather than its
    // output state, so they go to a member function. Both write their answer behind the query in
    // the same payload.
    if (op == kOpValidRect || op == kOpMaxGdcStrength) GdcQuery(channel, op == kOpValidRect, a);
    else Handle(c->backEnd, c->m.d, {c->general.pdeEnable, DbgLevel()}, channel, op, a);
    return true;
}

// The geometry from the query: its rectangle as the sensor crop, a-d as
// the back-end window in an input of (c + 2a) x (d + 2b), the output, the
// 64-bit value as the sensor size and the two 16-bit values as the binning
// shifts. Without a configuration (or a geometry the scaler refuses) the
// undistorted output and the default strength.
void CAlgoControl::GdcQuery(uint64_t channel, bool rect, uint8_t* a) {
    CAlgoControl::sGdcQuery q;
    memcpy(&q, a, sizeof q);
    sGdcMetaInfo info{};
    info.sensorCropX = static_cast<int32_t>(q.rect[0]), info.sensorCropY = static_cast<int32_t>(q.rect[1]);
    info.sensorCropWidth = q.rect[2], info.sensorCropHeight = q.rect[3];
    info.windowX = static_cast<int32_t>(q.a), info.windowY = static_cast<int32_t>(q.b);
    info.windowWidth = q.c, info.windowHeight = q.d;
    // The window is taken as centred, with the same margin on both sides: a = 16 and c = 4000 give
    // an input width of 4032.
    info.inputWidth = q.c + 2 * q.a, info.inputHeight = q.d + 2 * q.b;
    info.outputWidth = q.outputWidth, info.outputHeight = q.outputHeight;
    // The low 32 bits are the width and the high 32 bits the height.
    info.sensorWidth = static_cast<uint32_t>(q.value), info.sensorHeight = static_cast<uint32_t>(q.value >> 32);
    info.binShiftX = q.u, info.binShiftY = q.v;
    sGdcCfg cfg{};
    const bool have = GetGDCConfig(channel, &cfg, false);
    if (!have && DbgLevel() >= kDbgLevelWarning)
        CLogger::Print("WRN: ch=%ld, no GDC config available!\n", static_cast<long>(channel));
    if (rect) {
        // The answer starts as the full output with no margins. It is replaced only when there is
        // a configuration and GdcValidRect accepts the geometry, so the caller gets a rectangle
        // either way.
        uint32_t answer[4] = {0, 0, q.outputWidth, q.outputHeight};
        if (have && GdcValidRect(channel, &cfg, &info))
            answer[0] = info.validMarginX, answer[1] = info.validMarginY, answer[2] = info.validWidth,
            answer[3] = info.validHeight;
        memcpy(a + kGdcQueryBytes, answer, sizeof answer);
        return;
    }
    // The default is in place before the limit is asked for, so without a configuration the answer
    // is 0.6.
    float strength = kDefaultMaxGdcStrength;
    if (have) GdcStrengthLimit(channel, &cfg, &info, &strength);
    Put(a, kGdcQueryBytes, strength);
}
