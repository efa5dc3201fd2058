// The Rilo layer's output, crop and zoom rows beyond the configurations:
// the YCC outputs' layouts, the chroma offsets, the virtual and capture
// YCC crops, the scaler crops, the front end's crop read back, the
// preview scaler, the zoom limits and the zoom now, the switch-over
// factor, the field-of-view switch, the secondary scaler's source and the
// camera-control region.
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"

namespace {

using Rilo = CDSControllerRilo;
constexpr uint32_t kUnity = 1024;
constexpr uint32_t kYccPool = 6, kYccCapturePool = 19;
constexpr uint32_t kYccFullMessage = 32;

sDSCRect cropAt(const sDSCCmd& c) { return {c.U32(12), c.U32(16), c.U32(20), c.U32(24)}; }
sBTRect bt(const sDSCRect& r) { return {r.x, r.y, r.width, r.height}; }

// The processing-window service's window `index` with a rectangle and,
// when given, size `sizeIndex`.
void recordWindow(const sDSCChannelInfo& r, uint32_t index, const sDSCRect& rect, uint32_t sizeIndex,
                  const CProcWindowService::sSize* size) {
    CProcWindowService* pw = CProcWindowService::instance;
    if (!pw) return;
    CProcWindowService::sWindowSet w = pw->Windows(static_cast<uint32_t>(r.channel));
    w.rects[index] = {rect.x, rect.y, rect.width, rect.height}, w.rectMask = 1u << index;
    w.sizeMask = 0;
    if (size) w.sizes[sizeIndex] = *size, w.sizeMask = 1u << sizeIndex;
    w.binning = r.fesHShift, w.valid = true;
    pw->ProcWindowSet(static_cast<uint32_t>(r.channel), w);
}

// The service's windows of the virtual output crop: the crop (window 6)
// and its full size (size 5); the capture YCC crop's window 8, whose size
// 7 the service takes from it. Window 0 is the sensor's: a crop there
// would move every mapping of the channel.
constexpr uint32_t kVirtualCropWindow = 6, kVirtualOutputSize = 5, kYccCaptureCropWindow = 8;

bool videoFormat(uint32_t f) { return f == 18 || f == 19 || f == 25 || f == 26 || f == 30 || f == 31; }

// The smaller of two ratios in 1024ths; 0 for a zero divisor.
uint32_t ratio(uint32_t aw, uint32_t bw, uint32_t ah, uint32_t bh) {
    const uint64_t x = bw ? uint64_t{aw} * kUnity / bw : 0, y = bh ? uint64_t{ah} * kUnity / bh : 0;
    return static_cast<uint32_t>(std::min(x, y));
}

}  // namespace

struct sDSCRiloOutputRows {
    static CAlgoControl* algo(Rilo& s) { return s.Algo(); }

    // The YCC output's layout: two planes (the second half height for the
    // 4:2:0 formats 0, 18 and 19). With compression and the front end's
    // automatic size its crop is aligned (x to 16, y to 8) first. Only a
    // message of the whole 32 bytes sets the colour processor's format.
    static int YccConfigSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        const uint32_t stride = c.U32(12), range = c.U32(16), height = c.U32(20), format = c.U32(24);
        const uint8_t compression = c.U8(28);
        x->yccStride = stride, x->yccCompression = compression;
        if (CAEBase* ae = s.ImageFlow() ? s.ImageFlow()->AEGet(r.channel) : nullptr)
            ae->WordSet(r.channel, CAEBase::kOpVideoFormatSet, videoFormat(format) ? 1 : 0, true);
        if (compression) {
            sDSCRect k = r.yccCrop;
            if (r.fesEnabled && r.fesAutoAdjust) {
                k.x &= ~15u, k.y &= ~7u;
                s.ProcessYCCCropCommand(r.channel, &k);
            } else if ((k.x & 15) || (k.y & 7)) {
                CLogger::Print(
                    "YCC compression constraint (cropX multiple of 16 and cropY multiple of 8) not met! crop "
                    "= [%d %d %d %d] ch = %d\n",
                    k.x, k.y, k.width, k.height, static_cast<int>(r.channel));
            }
        }
        const bool half = format == 0 || format == 18 || format == 19;
        const unsigned long sizes[2] = {static_cast<unsigned long>(uint64_t{stride} * height),
                                        static_cast<unsigned long>(uint64_t{stride} * (half ? height / 2 : height))};
        const unsigned long alignments[2] = {CDSControllerBase::kOutputAlignment, CDSControllerBase::kOutputAlignment};
        const unsigned long strides[2] = {stride, stride};
        if (r.bufferPools && r.bufferPools[kYccPool]) r.bufferPools[kYccPool]->Configure(2, sizes, alignments, strides);
        r.yccEnable = 1;
        s.DeterminePreviewScaler(&r, r.channel);
        s.ZoomReapply(r);
        int res = s.OutputColorRangeConfig(&r, range, 0);
        x->yccFormat = format;
        if (c.length == kYccFullMessage) {
            CAlgoControl* a = algo(s);
            res = a ? a->ClrProcOutputFormatSet(r.channel, format, compression != 0) : -1;
            res = a ? a->ClrProcOutputEnable(r.channel, true, 0) : -1;
        }
        return res;
    }

    static int YccCaptureConfigSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (!x) return -1;
        const uint32_t stride = c.U32(12), range = c.U32(16), height = c.U32(20);
        x->yccCaptureStride = stride;
        const unsigned long size = static_cast<unsigned long>(uint64_t{stride} * height), st = stride;
        const unsigned long alignment = CDSControllerBase::kOutputAlignment;
        if (r.bufferPools && r.bufferPools[kYccCapturePool])
            r.bufferPools[kYccCapturePool]->Configure(1, &size, &alignment, &st);
        r.yccEnable = 1;
        s.OutputColorRangeConfig(&r, range, 2);
        CAlgoControl* a = algo(s);
        return a ? a->ClrProcOutputEnable(r.channel, true, 0) : -1;
    }

    // Outputs 2 and 1 are kept, any other is 0.
    static int ChromaOffsetSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t o = c.U32(16);
        if (CAlgoControl* a = algo(s))
            a->ChromaSampleOffsetSet(r.channel, c.U8(12), c.U8(13), o == 1 || o == 2 ? o : 0);
        return 0;
    }

    // The crop inside a virtual output of its size plus its margins.
    static int VirtualCropSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const sDSCRect k = cropAt(c);
        r.besVirtualCrop = 1;
        if (CAlgoControl* a = algo(s)) a->BesVirtualOutputCropSet(r.channel, {k.x, k.y, k.width, k.height}, true);
        const CProcWindowService::sSize size = {
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{k.width} + 2ull * k.x, 0xFFFFFFFFu)),
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{k.height} + 2ull * k.y, 0xFFFFFFFFu))};
        recordWindow(r, kVirtualCropWindow, k, kVirtualOutputSize, &size);
        if (CProcWindowService* pw = CProcWindowService::instance)
            pw->BESVirtualCropEn(static_cast<uint32_t>(r.channel), true, 0);
        return 0;
    }

    static int YccCaptureCropSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const sDSCRect k = cropAt(c);
        r.yccCaptureCrop = k, r.yccCaptureCropEnable = 1;
        const sBTRect b = bt(k);
        const int res = r.hIC && r.hIC->ProcWindowSizeSet(r.channel, 6, &b, nullptr) == 0 ? 0 : -1;
        if (!r.streaming) recordWindow(r, kYccCaptureCropWindow, k, 0, nullptr);
        if (r.fesEnabled && r.fesAutoAdjust) s.ApplyFESAdjustment(r.channel);
        return res;
    }

    // A crop equal to the scaler's own changes nothing.
    static int ScalerCrop(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t k) {
        const sDSCRect crop = cropAt(c);
        sDSCRect& now = k ? r.auxCrop : r.besCrop;
        if (memcmp(&crop, &now, sizeof crop) == 0) return 0;
        now = crop;
        int res = s.OutputCropSet(&r);
        if (r.previewScaler == k) s.StatsFollowZoom(r, false);
        return res;
    }
    static int ScalerCropSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) { return ScalerCrop(s, r, c, 0); }
    static int ScalerCropScl1Set(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) { return ScalerCrop(s, r, c, 1); }

    static int FesCropSizeGet(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        c.Put<uint32_t>(12, r.fesCrop.x);
        c.Put<uint32_t>(16, r.fesCrop.y);
        c.Put<uint32_t>(20, r.fesCrop.width);
        c.Put<uint32_t>(24, r.fesCrop.height);
        c.Put<uint32_t>(28, r.fesOutputWidth);
        c.Put<uint32_t>(32, r.fesOutputHeight);
        return 0;
    }

    static int PreviewScalerSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint8_t k = c.U8(12);
        if (k > 2) return -1;
        // The face detection's mapping to the preview scaler does nothing
        // here (its window object is installed by no layer).
        r.previewScaler = k;
        return 0;
    }

    static int MaxZoomGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sMaxZoomFactor f = {};
        const int res = s.ComputeMaxZoomFactor(r.channel, &f);
        c.Put<uint16_t>(12, f.maxZoom);
        c.Put<uint16_t>(14, kUnity);
        CLogger::Print("[%s] CH = %d  Zoom factor [%d, %d], %s\n", s.Name(), static_cast<int>(r.channel), f.maxZoom,
                       kUnity, res == 0 ? "" : "--- FAILED!!!");
        return 0;
    }

    // The tele's limit through the channel's first field-of-view ratio.
    static int MaxSyncZoomGet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        sMaxZoomFactor m0 = {}, m1 = {};
        const int res = s.ComputeMaxZoomFactor(0, &m0) | s.ComputeMaxZoomFactor(1, &m1);
        const uint32_t z = std::max<uint32_t>(m0.maxZoom, (uint32_t{r.fovDeltaH} * m1.maxZoom) >> 10);
        c.Put<uint16_t>(12, static_cast<uint16_t>(std::min<uint32_t>(z, 0xFFFF)));
        c.Put<uint16_t>(14, kUnity);
        CLogger::Print("[%s] CH = %d  Sync Zoom factor [%d, %d], %s\n", s.Name(), static_cast<int>(r.channel),
                       static_cast<int>(z), kUnity, res == 0 ? "" : "--- FAILED!!!");
        return 0;
    }

    // The front end's crop against its 1.0x crop, and with the back ends'
    // crops in force (mode 1) theirs.
    static int CurrentZoomGet(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint64_t z = ratio(r.fesCrop.width, r.fesCrop1x.width, r.fesCrop.height, r.fesCrop1x.height);
        const bool backEnds = r.outputZoomMode == 1;
        const uint64_t e0 =
            backEnds ? ratio(r.besCrop.width, r.besCrop1x.width, r.besCrop.height, r.besCrop1x.height) : kUnity;
        const uint64_t e1 =
            backEnds ? ratio(r.auxCrop.width, r.auxCrop1x.width, r.auxCrop.height, r.auxCrop1x.height) : kUnity;
        c.Put<uint16_t>(12, static_cast<uint16_t>(std::min<uint64_t>((z * e0 + 512) >> 10, 0xFFFF)));
        c.Put<uint16_t>(14, static_cast<uint16_t>(std::min<uint64_t>((z * e1 + 512) >> 10, 0xFFFF)));
        return 0;
    }

    static int SwitchoverZoomGet(Rilo&, sDSCChannelInfo& r, sDSCCmd& c) {
        const uint32_t p = FW_platformID;
        const uint32_t r1 = r.fovDeltaH, r2 = r.fovDeltaV;
        const auto in = [p](std::initializer_list<uint32_t> l) { return std::find(l.begin(), l.end(), p) != l.end(); };
        uint32_t f = kUnity;
        if (in({84, 85, 86, 87, 172, 173, 226, 227, 231, 232})) {
            f = r.channel == 0 ? r2 : r.channel == 1 ? (r2 * r1) >> 10 : kUnity;
        } else if (in({175, 224, 225, 233, 234})) {
            f = r.channel == 0 ? r2 : kUnity;
        } else {
            f = r.channel == 1 ? r1 : kUnity;
        }
        c.Put<uint16_t>(12, static_cast<uint16_t>(std::min<uint32_t>(f, 0xFFFF)));
        return 0;
    }

    static int CfovEnable(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        constexpr uint32_t kCfovProperty = 0x808;
        const bool on = c.U16(12) != 0;
        sDSCChannelInfoRilo* x = s.RiloChannel(r.channel);
        if (x) x->cfovEnable = on;
        CAlgoControl* a = algo(s);
        return a ? a->PropertyWrite(r.channel, kCfovProperty, on ? 1 : 0) : -1;
    }

    static int SecondarySourceSet(Rilo& s, sDSCChannelInfo& r, sDSCCmd& c) {
        const bool cascade = c.U32(12) == 1;
        r.auxCascade = cascade;
        if (CAlgoControl* a = algo(s)) a->AuxSclCascadeEnable(r.channel, cascade);
        if (CProcWindowService* pw = CProcWindowService::instance)
            pw->AuxSclCascadeEn(static_cast<uint32_t>(r.channel), cascade);
        return 0;
    }

    static const sDSCRiloRow kRows[];
};

const sDSCRiloRow sDSCRiloOutputRows::kRows[] = {
    {0xB06, 29, YccConfigSet},      {0xB0E, 24, YccCaptureConfigSet}, {0xB0A, 20, ChromaOffsetSet},
    {0xB16, 28, VirtualCropSet},    {0xB11, 28, YccCaptureCropSet},   {0x80A, 28, ScalerCropSet},
    {0x80D, 28, ScalerCropScl1Set}, {0x902, 36, FesCropSizeGet},      {0x80E, 13, PreviewScalerSet},
    {0x80F, 16, MaxZoomGet},        {0x813, 16, MaxSyncZoomGet},      {0x811, 16, CurrentZoomGet},
    {0x814, 14, SwitchoverZoomGet}, {0x812, 14, CfovEnable},          {0x816, 16, SecondarySourceSet},
};

const sDSCRiloRow* CDSControllerRilo::FindOutputRow(uint16_t id) {
    for (const sDSCRiloRow& r : sDSCRiloOutputRows::kRows)
        if (r.id == id) return &r;
    return nullptr;
}
