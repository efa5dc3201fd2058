// The host's crops and the front-end scaler's size: kept in the channel
// record (the 1.0x crops every zoom starts from), handed to the algorithm
// control's processors, the capture and the processing-window database;
// the output colour range; and the front-end output size chosen from the
// crops the host asked for.

#include <string.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/log/logger.h"

namespace {

// The two back ends have neighbouring windows: kWindowBes + k gives 3 for BES and 4 for AUX.
constexpr uint32_t kWindowFes = 2, kWindowBes = 3, kWindowYcc = 7, kFesOutputSize = 1;
constexpr uint32_t kCaptureWindowYcc = 5, kCaptureWindowYccCapture = 6;
constexpr uint32_t kStreamingModeDefault = 4, kStreamingModePaused = 0;
constexpr uint32_t kMaxPipelineWidth = 4224, kMaxPipelineHeight = 3176;

sBTRect bt(const sDSCRect& r) { return {r.x, r.y, r.width, r.height}; }
// The capture's window size (two words).
struct sSize {
    uint32_t width, height;
};
// Relies on sRectSize being the same two 32-bit words, width first. The result points into the
// argument, so it may be used only while that sSize lives.
const sRectSize* size(const sSize& s) { return reinterpret_cast<const sRectSize*>(&s); }

// Compares all the bytes, so a change in position alone counts as a new crop.
bool same(const sDSCRect& a, const sDSCRect& b) { return memcmp(&a, &b, sizeof a) == 0; }

// One processing window's rectangle, or the front end's output size.
void procWindow(const sDSCChannelInfo& r, uint32_t window, const sDSCRect* rect, const sSize* out) {
    CProcWindowService* pw = CProcWindowService::instance;
    if (!pw) return;
    // Starts from the channel's present set and changes one entry; the masks then name just that
    // entry, so the rest of the set is not marked as changed.
    CProcWindowService::sWindowSet w = pw->Windows(static_cast<uint32_t>(r.channel));
    if (rect) w.rects[window] = {rect->x, rect->y, rect->width, rect->height}, w.rectMask = 1u << window;
    if (out) w.sizes[kFesOutputSize] = {out->width, out->height}, w.sizeMask = 1u << kFesOutputSize;
    if (!rect) w.rectMask = 0;
    if (!out) w.sizeMask = 0;
    w.binning = r.fesHShift, w.valid = true;
    pw->ProcWindowSet(static_cast<uint32_t>(r.channel), w);
}

// Rounds up to a multiple of a, which must not be 0: 321 with a = 4 gives 324 / 4 * 4 = 324, and
// 324 stays 324.
uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// The colour-range modes' matrices (rows Y, Cb, Cr; 4096 = 1.0) and their
// inverses, with the output offsets.
struct sColourRange {
    // The offsets use another scale than the matrices: they go out beside a limit of 65535, so
    // 32768 is the middle of the range, and 4096 is one sixteenth of it, not 1.0.
    int16_t forward[9], inverse[9];
    uint32_t offsets[3];
};
// Indexed by the colour-range mode. In mode 0 the Y row adds up to 1225 + 2404 + 467 = 4096, so
// white keeps full scale; in modes 1 and 2 it adds up to 3518, about 0.86. Each Cb and Cr row adds
// up to 0, so a grey pixel gets no colour.
constexpr sColourRange kColourRanges[3] = {
    {{1225, 2404, 467, -691, -1357, 2048, 2048, -1715, -333},
     {4096, 0, 5742, 4096, -1410, -2926, 4096, 7258, -1},
     {0, 32768, 32768}},
    {{1052, 2065, 401, -607, -1192, 1799, 1799, -1506, -293},
     {4769, 2, 6538, 4769, -1605, -3330, 4769, 8263, -1},
     {4096, 32768, 32768}},
    {{748, 2516, 254, -412, -1387, 1799, 1799, -1634, -165},
     {4769, 0, 7343, 4769, -874, -2183, 4769, 8652, -1},
     {4096, 32768, 32768}},
};

}  // namespace

// Null when there is no flow, so the callers test it before use.
CAlgoControl* CDSControllerRilo::Algo() const {
    CImageFlowRidez* flow = RiloFlow();
    return flow ? flow->AlgoControlGet() : nullptr;
}

int CDSControllerRilo::ProcessFESCropCommand(uint64_t ch, const sDSCRect* rect) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r || !rect) return -1;
    int result = 0;
    // Both the crop in force and the 1.0x crop take the host's rectangle, so a zoom in effect is
    // dropped from the record.
    r->fesCrop = r->fesCrop1x = *rect;
    sBTRect crop = bt(*rect);
    if (CAlgoControl* a = Algo()) result |= a->FSCLCropSet(ch, &crop);
    if (r->hIC) result |= r->hIC->Zoom1xFESCropSet(ch, &crop) ? -1 : 0;
    if (CProcWindowService* pw = CProcWindowService::instance)
        pw->FsclEnableSet(static_cast<uint32_t>(ch), true, false);
    procWindow(*r, kWindowFes, rect, nullptr);
    // The capture takes crop and output size as a pair, so the size already in the record goes
    // along. While the channel streams, the pair is not sent from here.
    if (!r->streaming && r->hIC)
        result |= r->hIC->FSCLSizeSet(ch, &crop, r->fesOutputWidth, r->fesOutputHeight) ? -1 : 0;
    CLogger::Print("[%s] CH = 0x%x  FES CROP -> [%d, %d][%d, %d] sensor [%d, %d], FSCL output [%d, %d]\n", Name(),
                   static_cast<unsigned>(ch), rect->x, rect->y, rect->width, rect->height, r->sensorOutputRect.width,
                   r->sensorOutputRect.height, r->fesOutputWidth, r->fesOutputHeight);
    return result;
}

// A new output size moves everything measured in front-end output pixels: back-end crops, disabled
// outputs, the YCC crop and the buffers' input. The record is updated before BufferInputConfigure
// runs, so that call finds the new sizes there.
int CDSControllerRilo::ProcessFESSizeCommand(uint64_t ch, uint32_t w, uint32_t h) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    int result = 0;
    r->fesOutputWidth = static_cast<uint16_t>(w), r->fesOutputHeight = static_cast<uint16_t>(h);
    CAlgoControl* a = Algo();
    if (a) result |= a->FSCLOutputSizeSet(ch, r->fesOutputWidth, r->fesOutputHeight);
    sBTRect fes = bt(r->fesCrop);
    if (!r->streaming && r->hIC)
        result |= r->hIC->FSCLSizeSet(ch, &fes, r->fesOutputWidth, r->fesOutputHeight) ? -1 : 0;
    // The back ends' crops the host left alone follow the new output.
    sDSCRect* crops[2][2] = {{&r->besCrop, &r->besCrop1x}, {&r->auxCrop, &r->auxCrop1x}};
    for (uint8_t k = 0; k < 2; ++k) {
        if (r->cropByHost[k]) continue;
        // Only width and height follow; the crop's x and y stay as they were.
        for (sDSCRect* c : crops[k]) c->width = w, c->height = h;
        const sBTRect one = bt(*crops[k][1]);
        if (a) a->Zoom1xCropSet(ch, &one, k);
    }
    // A back end that is off has its output size follow the front end's, and OutputConfigSet later
    // sends that size.
    if (!r->besEnable) r->outputs[0].width = w, r->outputs[0].height = h;
    if (!r->auxEnable) r->outputs[1].width = w, r->outputs[1].height = h;
    // Unlike the back ends' crops, this one also goes back to the origin.
    if (!r->cropByHost[2]) r->yccCrop = {0, 0, w, h};
    if (r->bufferPools && !r->streaming) BufferInputConfigure(r);
    r->fesHorizontalInput = static_cast<uint16_t>(w);
    // From here on ProcessBESCropCommand logs its crop against the front end's output instead of
    // the sensor's rectangle.
    r->fesEnabled = 1;
    const sSize out = {w, h};
    // With no rectangle given, the window number 0 is not used; only the output size is marked as
    // changed.
    procWindow(*r, 0, nullptr, &out);
    return result;
}

// k is 0 for BES and 1 for AUX. A changed crop goes to the record, the 1.0x base and the window
// database even while streaming; the scaler itself is set from here only when the channel does not
// stream, and then even for an unchanged crop.
int CDSControllerRilo::ProcessBESCropCommand(uint64_t ch, const sDSCRect* rect, uint32_t k) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r || !rect || k > 1) return -1;
    sDSCRect& crop = k ? r->auxCrop : r->besCrop;
    const bool fes = r->fesEnabled != 0;
    const sDSCRect& host = r->hostCrop[k];
    CLogger::Print(
        "[%s] CH = 0x%x  BES[%d] CROP -> [%d, %d][%d, %d] within [%d, %d][%d, %d]  original crop = [%d %d "
        "%d %d]\n",
        Name(), static_cast<unsigned>(ch), k, rect->x, rect->y, rect->width, rect->height, 0, 0,
        fes ? r->fesOutputWidth : r->sensorOutputRect.width, fes ? r->fesOutputHeight : r->sensorOutputRect.height,
        host.x, host.y, host.width, host.height);
    int result = 0;
    CAlgoControl* a = Algo();
    if (!same(*rect, crop)) {
        // A channel that does not stream pauses its capture around the change.
        eStreamingMode mode = kStreamingModeDefault;
        const bool pause = !r->streaming && r->hIC;
        if (pause) {
            // The mode is read before the pause so that it can be put back afterwards; if the read
            // fails, the default mode is restored instead.
            if (r->hIC->StreamingModeGet(ch, &mode, true) != 0) mode = kStreamingModeDefault;
            r->hIC->StreamingModeSet(ch, kStreamingModePaused, true);
        }
        crop = *rect;
        // Must follow the assignment to crop, since it is given the whole channel record and not
        // the new rectangle.
        UpdateFDCrop(r);
        // While an output configuration is still waiting, the region is not sent here;
        // OutputConfigSet clears that flag.
        if (!r->outputConfigPending) result |= CropRegionSet(r);
        if (pause) r->hIC->StreamingModeSet(ch, mode, true);
        (k ? r->auxCrop1x : r->besCrop1x) = *rect;
        const sBTRect one = bt(*rect);
        if (a) result |= a->Zoom1xCropSet(ch, &one, static_cast<uint8_t>(k));
        procWindow(*r, kWindowBes + k, rect, nullptr);
    }
    if (r->streaming) return result;
    const sBTRect now = bt(crop);
    return a ? a->ScalerCropSet(ch, &now, k) : result;
}

// While the channel streams, only the record changes and 0 is returned. Otherwise a changed crop
// also goes to the window database and the capture, and the colour processor is set even when the
// crop is the same.
int CDSControllerRilo::ProcessYCCCropCommand(uint64_t ch, const sDSCRect* rect) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r || !rect) return -1;
    const sDSCRect& host = r->hostCrop[2];
    CLogger::Print("[%s] CH = 0x%x  YCC CROP -> [%d, %d][%d, %d]  original crop = [%d %d %d %d]\n", Name(),
                   static_cast<unsigned>(ch), rect->x, rect->y, rect->width, rect->height, host.x, host.y, host.width,
                   host.height);
    if (!same(*rect, r->yccCrop)) {
        r->yccCrop = *rect;
        if (!r->streaming) {
            procWindow(*r, kWindowYcc, rect, nullptr);
            const sBTRect c = bt(*rect);
            if (r->hIC) r->hIC->ProcWindowSizeSet(ch, kCaptureWindowYcc, &c, nullptr);
        }
    }
    if (r->streaming) return 0;
    CAlgoControl* a = Algo();
    const sBTRect c = bt(r->yccCrop);
    return a ? a->ClrProcCropSet(ch, &c, 0) : 0;
}

// k picks the BES, AUX or capture crop, with capture windows 1, 2 and 3. The capture's window is
// sent on each call, the other two only while outputWindowsPending is set.
int CDSControllerRilo::OutputCropSet(sDSCChannelInfo* info, uint32_t k) {
    if (!info || k > 2) return -1;
    const sDSCRect* crops[3] = {&info->besCrop, &info->auxCrop, &info->captureCrop};
    const sBTRect c = bt(*crops[k]);
    CAlgoControl* a = Algo();
    int result = a ? a->ScalerCropSet(info->channel, &c, k) : 0;
    const sSize out = {info->outputs[k].width, info->outputs[k].height};
    if (info->hIC && (k == 2 || info->outputWindowsPending))
        result |= info->hIC->ProcWindowSizeSet(info->channel, k == 2 ? 3 : k + 1, &c, size(out)) ? -1 : 0;
    return result;
}

int CDSControllerRilo::OutputCropSet(sDSCChannelInfo* info) {
    if (!info) return -1;
    OutputCropSet(info, 0);
    OutputCropSet(info, 1);
    int result = OutputCropSet(info, 2);
    if (info->outputWindowsPending && info->hIC) {
        const sBTRect ycc = bt(info->yccCrop), capture = bt(info->yccCaptureCrop);
        result |= info->hIC->ProcWindowSizeSet(info->channel, kCaptureWindowYcc, &ycc, nullptr) ? -1 : 0;
        result |= info->hIC->ProcWindowSizeSet(info->channel, kCaptureWindowYccCapture, &capture, nullptr) ? -1 : 0;
    }
    // Cleared last, because the calls for outputs 0 and 1 above read the flag to decide whether to
    // send their windows.
    info->outputWindowsPending = 0;
    return result;
}

namespace {

// An output's pixel format as the back-end scaler's format and pack type.
struct sBesFormat {
    uint32_t pixel, format, pack;
};
// Formats 18 and 19 share scaler format 5 and differ only in the pack type, as 25 and 26 do with
// format 3.
constexpr sBesFormat kBesFormats[] = {{1, 0, 1},  {18, 5, 1}, {19, 5, 0}, {25, 3, 1},
                                      {26, 3, 0}, {27, 1, 1}, {28, 6, 1}};
constexpr sBesFormat kBesFormatOther = {0, 4, 1};

// A pixel format not in the table is no error: it gets format 4 with pack type 1. Both results are
// constants, so the reference stays valid.
const sBesFormat& besFormat(uint32_t pixel) {
    for (const sBesFormat& f : kBesFormats)
        if (f.pixel == pixel) return f;
    return kBesFormatOther;
}

// Guards the casts in OutputConfigSet: 65535 passes, while 65536 would be cut to 0.
bool fits16(const sDSCOutput& o) {
    return o.width <= 0xFFFF && o.height <= 0xFFFF && o.paddingRows <= 0xFFFF && o.bufferWidth <= 0xFFFF &&
           o.bufferHeight <= 0xFFFF;
}

}  // namespace

// Each output's format, size and colour range to the back end, and its
// size to the capture's window. The back end keeps sizes in 16 bits: an
// output past them is refused with a line, nothing of it sent.
int CDSControllerRilo::OutputConfigSet(sDSCChannelInfo* info) {
    if (!info) return -1;
    CAlgoControl* a = Algo();
    // Returns with outputConfigPending still set, so the configuration remains marked as waiting
    // until an algorithm control exists.
    if (!a) return 0;
    const uint64_t ch = info->channel;
    int result = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        const sDSCOutput& o = info->outputs[k];
        if (!fits16(o)) {
            CLogger::Print("[%s] CH = 0x%x  output %u of %u x %u (buffer %u x %u, padding %u) refused\n", Name(),
                           static_cast<unsigned>(ch), k, o.width, o.height, o.bufferWidth, o.bufferHeight,
                           o.paddingRows);
            result = -1;
            // A refused output makes the result -1 but does not keep the remaining outputs from
            // being configured.
            continue;
        }
        const sBesFormat& f = besFormat(o.format);
        result |= a->OutputFormatSet(ch, f.format, f.pack, k, o.compression != 0);
        result |= a->OutputSizeSet(ch, static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height),
                                   static_cast<uint16_t>(o.paddingRows), static_cast<uint16_t>(o.bufferWidth),
                                   static_cast<uint16_t>(o.bufferHeight), k);
        result |= OutputColorRangeConfig(info, o.colourRange, k);
        const sSize out = {o.width, o.height};
        if (info->hIC) result |= info->hIC->ProcWindowSizeSet(ch, 1 + k, nullptr, size(out)) ? -1 : 0;
    }
    info->outputConfigPending = 0;
    return result;
}

// A mode past 2 has no matrices: refused, the range as it was.
int CDSControllerRilo::OutputColorRangeConfig(sDSCChannelInfo* info, uint32_t mode, uint32_t k) {
    if (!info || mode >= std::size(kColourRanges) || k > 2) return -1;
    CAlgoControl* a = Algo();
    if (!a) return 0;
    const sColourRange& m = kColourRanges[mode];
    // Outputs 0 and 1 share flow 0, so the one configured last decides that flow's range; output 2
    // has flow 1 to itself.
    const uint32_t flow = k == 2 ? 1 : 0;
    uint32_t settings[12] = {};
    // Words 3 to 5 take the offsets and 9 to 11 the upper limits, the rest stay 0: mode 1 gives 0,
    // 0, 0, 4096, 32768, 32768, 0, 0, 0 and three times 65535.
    for (int i = 0; i < 3; ++i) settings[3 + i] = m.offsets[i], settings[9 + i] = 65535;
    a->CSCCoefficientsSet(info->channel, m.forward, flow, true);
    a->InvCSCCoefficientsSet(info->channel, m.inverse, flow, true);
    return a->CSCConfigSet(info->channel, settings, flow, true);
}

// The largest front-end output the sensor's frame gives at the host's
// scale, with 5 % room, at least the pipeline's least and at most its most.
int CDSControllerRilo::ComputeSinglePipelineMaxFESOutputSize(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    const bool sbs = r->sbsEnable != 0;
    // Sensor pixels for each output pixel. A pending size of 0 gives a ratio of 0, which makes the
    // side 0 below and so leads to the least size. For a 4000 x 3000 sensor frame and crop, no
    // shift and a pending output of 2000 x 1500, both ratios are 2, and the result is 2100 x 1576
    // after rounding 1575 up to even.
    const float rx = r->pendingFesWidth ? static_cast<float>(r->pendingFesCrop.width) / r->pendingFesWidth : 0.0f;
    const float ry = r->pendingFesHeight ? static_cast<float>(r->pendingFesCrop.height) / r->pendingFesHeight : 0.0f;
    const uint32_t sw = r->sensorOutputRect.width >> r->fesHShift, sh = r->sensorOutputRect.height;
    uint32_t w = rx > 0.0f ? static_cast<uint32_t>(std::roundf(sw / rx * 1.05f)) : 0;
    uint32_t h = ry > 0.0f ? static_cast<uint32_t>(std::roundf(sh / ry * 1.05f)) : 0;
    const uint32_t minW = sbs ? 640 : 320, minH = sbs ? 480 : 240;
    // One short side is enough to take the whole least pair: 300 x 400 becomes 320 x 240 when sbs
    // is off.
    if (w < minW || h < minH) w = minW, h = minH;
    // The cap comes after the rounding and keeps it, since 4224 is a multiple of 8 and 3176 a
    // multiple of 4. It also makes both values fit the record's 16 bits.
    w = std::min(alignUp(w, sbs ? 8 : 4), kMaxPipelineWidth);
    h = std::min(alignUp(h, sbs ? 4 : 2), kMaxPipelineHeight);
    r->maxFesWidth = static_cast<uint16_t>(w), r->maxFesHeight = static_cast<uint16_t>(h);
    return 0;
}

namespace {

// The union of the crops the host set (BES, AUX, YCC) in front-end output
// pixels; false when it set none.
bool hostUnion(const sDSCChannelInfo& r, int64_t& l, int64_t& t, int64_t& rt, int64_t& b) {
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        if (!r.cropByHost[k]) continue;
        const sDSCRect& c = r.hostCrop[k];
        // The right and bottom edges lie one past the last pixel, and 64 bits keep the sums from
        // wrapping. Crops [100, 50][200, 100] and [250, 20][100, 100] give left 100, top 20, right
        // 350 and bottom 150.
        const int64_t x1 = int64_t{c.x} + c.width, y1 = int64_t{c.y} + c.height;
        l = any ? std::min<int64_t>(l, c.x) : c.x, t = any ? std::min<int64_t>(t, c.y) : c.y;
        rt = any ? std::max(rt, x1) : x1, b = any ? std::max(b, y1) : y1;
        any = true;
    }
    return any;
}

void include(int64_t& x, int64_t& y, int64_t& w, int64_t& h, const sDSCRect& c) {
    // The far edges are taken before x and y move, as they depend on the old origin: x = 100, w =
    // 200 joined with a crop at 50 of width 100 keeps the edge 300 and gives x = 50, w = 250.
    const int64_t x1 = std::max(x + w, int64_t{c.x} + c.width), y1 = std::max(y + h, int64_t{c.y} + c.height);
    x = std::min<int64_t>(x, c.x), y = std::min<int64_t>(y, c.y);
    w = x1 - x, h = y1 - y;
}

// Rounds down, for negative values too: 7 gives 6 and -3 gives -4.
int64_t evenOf(int64_t v) { return v & ~int64_t{1}; }
int64_t roundTo(float v) { return static_cast<int64_t>(std::roundf(v)); }

// The output grown to the least size with its aspect kept; false when it
// already reaches both.
bool toLeast(uint32_t& wo, uint32_t& ho, uint32_t minW, uint32_t minH, uint32_t aw, uint32_t ah) {
    const float a = ho ? static_cast<float>(wo) / ho : 1.0f;
    const bool lowW = wo < minW, lowH = ho < minH;
    if (!lowW && !lowH) return false;
    const uint32_t byW = alignUp(static_cast<uint32_t>(roundTo(a > 0.0f ? minW / a : minH)), ah);
    const uint32_t byH = alignUp(static_cast<uint32_t>(roundTo(a * minH)), aw);
    if (lowW && lowH) {
        // With both sides short, the side needing the larger growth decides, so the other reaches
        // its least as well. 200 x 100 against 320 x 240 needs 1.6 and 2.4: the height rules,
        // giving 480 x 240.
        const bool heightRules = static_cast<float>(minW) / wo <= static_cast<float>(minH) / ho;
        wo = heightRules ? byH : minW, ho = heightRules ? minH : byW;
    } else if (lowW) {
        wo = minW, ho = byW;
    } else {
        ho = minH, wo = byH;
    }
    return true;
}

// One axis of the crop re-centred on its new size, inside the sensor.
void recentre(int64_t at, int64_t size, float ratio, uint32_t out, uint32_t sensor, uint32_t& cAt, uint32_t& cSize) {
    const int64_t c = std::min<int64_t>(evenOf(static_cast<int64_t>(ratio * out)), sensor);
    // Half of the growth goes to each side, then the position is held inside the sensor. With size
    // 200, ratio 2 and output 320 the crop becomes 640: from 1000 it moves to 780, and from 100 it
    // would reach -120 and is held at 0.
    const int64_t x = std::clamp<int64_t>(at - (c - size) / 2, 0, sensor - c);
    cAt = static_cast<uint32_t>(x), cSize = static_cast<uint32_t>(c);
}

}  // namespace

// Shrinks the front end to what the host's crops use. Their union, in pending output pixels, is
// scaled to sensor pixels, widened by the enabled capture crops, and turned back into an output
// size at the same scale. Without host crops it returns 0 and changes nothing.
int CDSControllerRilo::OptimizeFESSize(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    int64_t l = 0, t = 0, rt = 0, b = 0;
    if (!hostUnion(*r, l, t, rt, b)) return 0;
    if (!r->pendingFesWidth || !r->pendingFesHeight) return -1;
    const sDSCRect& p = r->pendingFesCrop;
    const float rx = static_cast<float>(p.width) / r->pendingFesWidth,
                ry = static_cast<float>(p.height) / r->pendingFesHeight;
    if (!(rx > 0.0f) || !(ry > 0.0f)) return -1;
    const int64_t uw = rt - l, uh = b - t;
    // Rounding down to even can fall one pixel before an odd crop start: p.x = 101 with l = 0
    // gives 100, and the maximum brings it back to 101.
    int64_t x = std::max<int64_t>(evenOf(p.x + roundTo(rx * l)), p.x),
            y = std::max<int64_t>(evenOf(p.y + roundTo(ry * t)), p.y);
    int64_t w = evenOf(roundTo(rx * uw)), h = evenOf(roundTo(ry * uh));
    if (r->captureCropEnable) include(x, y, w, h, r->captureCrop);
    if (r->yccCaptureCropEnable) include(x, y, w, h, r->yccCaptureCrop);
    const bool sbs = r->sbsEnable != 0;
    const uint32_t aw = sbs ? 8 : 4, ah = sbs ? 4 : 2;
    // The even crop may come out smaller than the union, so the union's own size is the lower
    // bound: uw = 101 at ratio 1 gives w = 100, yet the output is taken from 101 and rounded up to
    // 104.
    uint32_t wo = alignUp(static_cast<uint32_t>(std::max<int64_t>(uw, roundTo(w / rx))), aw);
    uint32_t ho = alignUp(static_cast<uint32_t>(std::max<int64_t>(uh, roundTo(h / ry))), ah);
    sDSCRect crop = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                     static_cast<uint32_t>(h)};
    if (toLeast(wo, ho, sbs ? 640 : 320, sbs ? 480 : 240, aw, ah)) {
        recentre(x, w, rx, wo, r->sensorOutputRect.width >> r->fesHShift, crop.x, crop.width);
        recentre(y, h, ry, ho, r->sensorOutputRect.height, crop.y, crop.height);
    }
    // Each command passes its own new half and the record's other half to the capture, so
    // whichever runs second sends the complete pair.
    return ProcessFESSizeCommand(ch, wo, ho) | ProcessFESCropCommand(ch, &crop);
}

// The front end's scale (crop over output) is kept in 16.16 fixed point:
// below one when the front end upscales, and never a divisor of 0.
int CDSControllerRilo::ApplyFESAdjustment(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    // Has to run first: the scales and offsets below are taken from the front-end crop and output
    // size it may have just replaced.
    int result = OptimizeFESSize(ch);
    if (!r->pendingFesWidth || !r->pendingFesHeight) return result;
    const sDSCRect& p = r->pendingFesCrop;
    // A crop of 1000 over an output of 500 gives 131072, or 2.0; 500 over 1000 gives 32768, or
    // 0.5. An output of 0 gives scale 0, which the lambda turns into offset 0.
    const uint64_t sx = r->fesOutputWidth ? (uint64_t{r->fesCrop.width} << 16) / r->fesOutputWidth : 0;
    const uint64_t sy = r->fesOutputHeight ? (uint64_t{r->fesCrop.height} << 16) / r->fesOutputHeight : 0;
    auto into = [&](uint32_t host, uint32_t pendingAt, uint32_t fesAt, uint64_t pendingSize, uint32_t pendingOut,
                    uint64_t scale) {
        // Takes a host offset to its sensor position relative to the new crop, then to new output
        // pixels. With a pending crop at 0 of 4000 over 2000, host offset 300 is sensor 600; a new
        // crop at 500 leaves 100, and scale 2.0 makes it 50. Positions before the crop become 0.
        const int64_t v = int64_t{pendingAt} - fesAt + static_cast<int64_t>(host * pendingSize / pendingOut);
        return scale && v > 0 ? static_cast<uint32_t>((static_cast<uint64_t>(v) << 16) / scale) & ~1u : 0u;
    };
    for (uint32_t k = 0; k < 3; ++k) {
        if (!r->cropByHost[k]) continue;
        const sDSCRect& h = r->hostCrop[k];
        // Only the offsets are converted; width and height stay as the host gave them.
        sDSCRect c = {into(h.x, p.x, r->fesCrop.x, p.width, r->pendingFesWidth, sx),
                      into(h.y, p.y, r->fesCrop.y, p.height, r->pendingFesHeight, sy), h.width, h.height};
        // Moves the YCC crop's start back to a multiple of 32 across and 8 down: 50, 13 becomes
        // 32, 8.
        if (k == 2 && r->yccCropAlign) c.x &= ~31u, c.y &= ~7u;
        result = k < 2 ? ProcessBESCropCommand(ch, &c, k) : ProcessYCCCropCommand(ch, &c);
    }
    return result;
}
