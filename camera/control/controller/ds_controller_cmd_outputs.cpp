// The base switch's output rows: the back-end scalers' crops read back,
// the output configurations set and read, the capture output's crop and
// the auxiliary pyramid's bytes. A configuration set takes the host's
// message into a full-sized record first, so a short message is neither
// read nor written past its end.
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;
using M = sDSCOutputConfigMessage;

constexpr uint32_t kOutputPools[3] = {1, 9, 7};
constexpr uint32_t kCaptureOutput = 2;
constexpr uint32_t kPyramidFormat = 22, kPyramidPackType = 1;
constexpr const char* kSource = "CDSControllerBaseChannelCmd";
constexpr uint32_t kChipIdTwiceAux = 10;
// The capture output's processing windows: its size and its crop.
constexpr uint32_t kCaptureSizeWindow = 4, kCaptureCropWindow = 5;

CAlgoControl* algoOf(CDSControllerBase& s) { return s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr; }

// Before the stream runs the capture output's window goes to the
// processing-window service, with the vision and PDE pipes' set-up 1.
void captureWindow(const sDSCChannelInfo& r, const sDSCRect* rect, const CProcWindowService::sSize* size) {
    CProcWindowService* pw = CProcWindowService::instance;
    if (r.streaming || !pw) return;
    CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
    CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {};
    if (rect) rects[kCaptureCropWindow] = {rect->x, rect->y, rect->width, rect->height};
    if (size) sizes[kCaptureSizeWindow] = *size;
    pw->ProcWindowSet(static_cast<uint32_t>(r.channel), 0, rect ? rects : nullptr, size ? sizes : nullptr, false,
                      rect ? 1u << kCaptureCropWindow : 0, size ? 1u << kCaptureSizeWindow : 0, 1, 1, r.sbsEnable != 0,
                      r.fesHShift != 0, true, true);
}

// The pyramid of scaler 1 needs a downscale of two in each direction to
// come in one step.
void pyramidStepsCheck(CDSControllerBase& s, const sDSCChannelInfo& r) {
    const sDSCOutput& o = r.outputs[1];
    if (ChipIDGet() != kChipIdTwiceAux || !o.width || !o.height || s.DbgLevel() < kDbgLevelWarning) return;
    const float x = static_cast<float>(r.auxCrop1x.width) / static_cast<float>(o.width);
    const float y = static_cast<float>(r.auxCrop1x.height) / static_cast<float>(o.height);
    if (x < 2.0f || y < 2.0f)
        CLogger::Error("WRN: ", kSource, __LINE__, "AuxScl x=%4.2f y=%4.2f, PYR gen will take 2 steps",
                       static_cast<double>(x), static_cast<double>(y));
}

const sDSCRect& scalerCrop(const sDSCChannelInfo& r, uint32_t scaler) { return scaler ? r.auxCrop : r.besCrop; }

void putRect(sDSCCmd& c, uint32_t at, const sDSCRect& q) {
    c.Put<uint32_t>(at, q.x);
    c.Put<uint32_t>(at + 4, q.y);
    c.Put<uint32_t>(at + 8, q.width);
    c.Put<uint32_t>(at + 12, q.height);
}

// Crops are given within the front-end scaler's output.
int cropGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t scaler) {
    const sDSCRect& q = scalerCrop(r, scaler);
    const sDSCRect in = {0, 0, r.fesOutputWidth, r.fesOutputHeight};
    putRect(c, 12, q);
    putRect(c, 28, in);
    s.Print("[%s] CH = 0x%x   CROP <- [%d, %d][%d, %d] within [%d, %d][%d, %d]\n", s.Name(), c.Word(),
            static_cast<int>(q.x), static_cast<int>(q.y), static_cast<int>(q.width), static_cast<int>(q.height), 0, 0,
            static_cast<int>(in.width), static_cast<int>(in.height));
    return 0;
}

// The strides the output's format has; the word at 52 only for a message
// of exactly its 56 bytes.
int outputGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t output) {
    const sDSCOutput& o = r.outputs[output];
    c.Put<uint32_t>(M::kWidthAt, o.width);
    c.Put<uint32_t>(M::kHeightAt, o.height);
    c.Put<uint32_t>(M::kFormatAt - 4, o.format);
    c.Put<uint32_t>(M::kFormatAt, o.colourRange);
    const uint32_t strides = o.format == 0 ? 2 : o.format == 1 || o.format == 28 ? 1 : o.format == 2 ? 3 : 0;
    for (uint32_t i = 0; i < strides; ++i) c.Put<uint32_t>(M::kStridesAt + 4 * i, o.strides[i]);
    c.Put<uint32_t>(M::kPaddingRowsAt, o.paddingRows);
    c.Put<uint32_t>(M::kBufferHeightAt, o.bufferHeight);
    if (c.length == M::kBytes) c.Put<uint32_t>(M::kBufferWidthAt, o.bufferWidth);
    s.Print("[%s] CH = 0x%x   Current output config -> format = %d, size = %dx%d\n", s.Name(), c.Word(),
            static_cast<int>(o.format), static_cast<int>(o.width), static_cast<int>(o.height));
    return 0;
}

// The host's message in a record of the whole layout: the buffer width a
// short message lacks is its width.
void fullRecord(const sDSCCmd& c, uint8_t (&m)[M::kBytes]) {
    memset(m, 0, sizeof m);
    memcpy(m, c.m, c.length < M::kBytes ? c.length : M::kBytes);
    if (c.length < M::kBytes) memcpy(m + M::kBufferWidthAt, m + M::kWidthAt, 4);
}

bool videoFormat(uint32_t f) { return f == 18 || f == 19 || f == 25 || f == 26 || f == 30 || f == 31; }

int outputSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t output) {
    uint8_t m[M::kBytes];
    fullRecord(c, m);
    const bool wasConfigured = r.outputConfigured[kOutputPools[output]] != 0;
    r.outputConfigured[kOutputPools[output]] = 1;
    s.DeterminePreviewScaler(&r, r.channel);
    int res = s.BufferOutputConfigure(&r, m, output);
    res |= s.OutputConfigSet(&r);
    const uint32_t format = c.U32(M::kFormatAt);
    if (CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr)
        ae->WordSet(r.channel, CAEBase::kOpVideoFormatSet, videoFormat(format) ? 1 : 0, true);
    // A running stream still carries the old layout: its frames drain first.
    if (wasConfigured && r.streaming)
        if (CAlgoControl* a = algoOf(s)) a->WaitOutputStreamChangeReady(r.channel);
    if (output == 1) pyramidStepsCheck(s, r);
    s.Print("[%s] CH = 0x%x Scl=%d Output Config: format=%d,range=%d,size=%dx%d,paddingRows=%d,cmpEn=%d\n", s.Name(),
            c.Word(), static_cast<int>(output), static_cast<int>(format), static_cast<int>(c.U32(M::kColourRangeAt)),
            static_cast<int>(c.U32(M::kWidthAt)), static_cast<int>(c.U32(M::kHeightAt)),
            static_cast<int>(c.U32(M::kPaddingRowsAt)), c.U8(M::kCompressionAt));
    return res == 0 ? 0 : -1;
}

}  // namespace

int R::CropGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return cropGet(s, r, c, 0); }
int R::CropScl1Get(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return cropGet(s, r, c, 1); }
int R::OutputConfigGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return outputGet(s, r, c, 0); }
int R::OutputConfigScl1Get(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return outputGet(s, r, c, 1); }
int R::OutputConfigSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return outputSet(s, r, c, 0); }
int R::OutputConfigScl1Set(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) { return outputSet(s, r, c, 1); }

int R::CaptureOutputConfigSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t m[M::kBytes];
    fullRecord(c, m);
    int res = s.BufferOutputConfigure(&r, m, kCaptureOutput);
    const CProcWindowService::sSize size = {c.U32(M::kWidthAt), c.U32(M::kHeightAt)};
    captureWindow(r, nullptr, &size);
    res |= s.OutputConfigSet(&r);
    s.Print("[%s] CH = 0x%x Capture Output Config: format=%d,range%d,size=%dx%d,buf=%dx%d,paddingRows=%d,cmpEn=%d\n",
            s.Name(), c.Word(), static_cast<int>(c.U32(M::kFormatAt)), static_cast<int>(c.U32(M::kColourRangeAt)),
            static_cast<int>(c.U32(M::kWidthAt)), static_cast<int>(c.U32(M::kHeightAt)),
            static_cast<int>(r.outputs[kCaptureOutput].bufferWidth), static_cast<int>(c.U32(M::kBufferHeightAt)),
            static_cast<int>(c.U32(M::kPaddingRowsAt)), c.U8(M::kCompressionAt));
    return res == 0 ? 0 : -1;
}

// A crop equal to the stored one changes nothing.
int R::CaptureOutputCropSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const sDSCRect q = {c.U32(12), c.U32(16), c.U32(20), c.U32(24)};
    r.outputConfigured[kOutputPools[kCaptureOutput]] = 1;
    int res = 0;
    if (memcmp(&q, &r.captureCrop, sizeof q) != 0) {
        r.captureCrop = q;
        res = s.OutputCropSet(&r, kCaptureOutput);
    }
    captureWindow(r, &q, nullptr);
    if (r.fesEnabled && r.fesAutoAdjust) s.ApplyFESAdjustment(r.channel);
    s.Print("[%s] CH = 0x%x  CAPTURE CROP -> [%d, %d][%d, %d]\n", s.Name(), c.Word(), static_cast<int>(q.x),
            static_cast<int>(q.y), static_cast<int>(q.width), static_cast<int>(q.height));
    return res;
}

int R::CaptureOutputCropGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    putRect(c, 12, r.captureCrop);
    return 0;
}

int R::AuxSclPyrConfigSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    r.auxPyramidEnable = c.U8(12);
    r.auxPyramidSecond = c.U8(13);
    r.auxPyramidLevels = c.U8(14);
    CAlgoControl* a = algoOf(s);
    return a ? a->AuxSclPyrConfig(r.channel, r.auxPyramidEnable, r.auxPyramidSecond, r.auxPyramidLevels, kPyramidFormat,
                                  kPyramidPackType)
             : -1;
}
