// The zoom mapping: one factor (10 fraction bits) spread over the sensor,
// raw-DMA, front-end, back-end and YCC crops, from the channel's 1.0x
// crops and the limits its outputs allow.

#include <string.h>

#include <algorithm>
#include <cmath>

#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {

constexpr uint64_t kUnity = 1024;
constexpr uint32_t kChipIdSbs = 9, kBoxMinWidth = 640, kBoxMinHeight = 480, kNoLimit = 65535;

uint64_t quot(uint64_t a, uint64_t b) { return b ? a / b : 0; }
uint32_t even(uint64_t v) { return static_cast<uint32_t>(v & ~1ull); }
// An alignment of 0 aligns nothing.
uint32_t alignDown(uint64_t v, uint32_t a) { return a ? static_cast<uint32_t>(v - v % a) : static_cast<uint32_t>(v); }
uint32_t roundUp(uint64_t v, uint32_t a) {
    return a ? static_cast<uint32_t>((v + a - 1) / a * a) : static_cast<uint32_t>(v);
}
uint32_t halfRoom(uint64_t outer, uint64_t inner) {
    return inner < outer ? static_cast<uint32_t>((outer - inner) / 2) : 0;
}
uint32_t clampFactor(uint64_t v, uint32_t limit) {
    return static_cast<uint32_t>(std::max<uint64_t>(kUnity, std::min<uint64_t>(v, limit)));
}

struct Factors {
    uint32_t z, z1, fx, fy, bx[2], by[2];
};

// A back-end crop at factors (bx, by) centred in its 1.0x crop, sizes even
// and masked to 26 bits, at least the output's size unless unfloored.
sDSCRect backEndCrop(const sDSCRect& base, uint32_t bw, uint32_t bh, uint32_t bx, uint32_t by, const sDSCOutput& out,
                     bool floor) {
    constexpr uint32_t kSizeMask = 0x3FFFFFE;
    uint32_t w = static_cast<uint32_t>(quot(uint64_t{bw} * kUnity, bx)) & kSizeMask;
    uint32_t h = static_cast<uint32_t>(quot(uint64_t{bh} * kUnity, by)) & kSizeMask;
    if (floor) w = std::max(w, out.width), h = std::max(h, out.height);
    return {base.x + halfRoom(bw, w), base.y + halfRoom(bh, h), w, h};
}

// One axis of the raw-DMA crop over a span [at, at + size) of the sensor
// crop (shifted columns horizontally); at moves into the DMA crop.
void dmaAxis(bool on, uint32_t align, uint32_t shift, uint32_t sensorSize, uint32_t& at, uint32_t size, uint32_t& dmaAt,
             uint32_t& dmaSize) {
    const uint64_t start = uint64_t{at} << shift;
    if (on && align && start >= align && start < sensorSize) {
        dmaAt = alignDown(start, align);
        at -= dmaAt >> shift;
        dmaSize = std::min<uint32_t>(roundUp((uint64_t{size} + at) << shift, align), sensorSize - dmaAt);
    } else {
        dmaAt = 0, dmaSize = sensorSize;
    }
}

void dmaCrop(const sDSCChannelInfo& r, uint32_t shift, const sDSCRect& sensor, sDSCRect& fes, sDSCRect& dma) {
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    dmaAxis(o.dmaCropEnable, o.dmaAlignX, shift, sensor.width, fes.x, fes.width, dma.x, dma.width);
    dmaAxis(o.dmaCropEnable && !r.dmaCropVerticalOff, o.dmaAlignY, 0, sensor.height, fes.y, fes.height, dma.y,
            dma.height);
}

// The sensor crop's alignments and size steps: the channel's crop option
// (its alignment is its step too), with the distortion-corrected tiles of
// a compressed output also on the configurator's steps: an alignment
// dividing or divided by its step takes the larger, any other their
// product.
struct sSensorAlign {
    uint32_t alignX, alignY, stepX, stepY;
};
uint32_t withStep(uint32_t align, uint32_t step) {
    if (!align || !step) return align;
    return align % step == 0 || step % align == 0 ? std::max(align, step) : align * step;
}
sSensorAlign sensorAlign(const sDSCChannelInfo& r) {
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    sSensorAlign a = {o.alignX, o.alignY, o.alignX, o.alignY};
    const bool compressed = r.outputs[0].compression || r.outputs[1].compression || r.outputs[2].compression;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!r.clrBeTileEnable || !compressed || !sc) return a;
    sc->GetUCGDCSensorCropConstraint(a.stepX, a.stepY);
    a.alignX = withStep(o.alignX, a.stepX), a.alignY = withStep(o.alignY, a.stepY);
    return a;
}

// One axis of the sensor crop over the box [at, at + size) of a frame of
// `full`: symmetric about the frame's centre, aligned, at most `limit` in,
// its size in whole steps.
void sensorAxis(uint32_t full, uint32_t at, uint32_t size, uint32_t limit, uint32_t align, uint32_t step,
                uint32_t& cropAt, uint32_t& cropSize) {
    const uint32_t c = alignDown(std::min(at, limit), align);
    uint64_t w = 2ull * c < full ? full - 2ull * c : 0;
    if (c) w = roundUp(w, step);
    if (w < size) w += roundUp(size - w, step);
    if (c + w < uint64_t{at} + size) w = roundUp(uint64_t{at} + size - c, step);
    cropAt = std::min(c, full);
    cropSize = static_cast<uint32_t>(std::min<uint64_t>(w, full - cropAt));
}

// Merges r into the box b (the box grows to cover it).
void merge(sDSCRect& b, const sDSCRect& r) {
    const uint64_t endX = std::max<uint64_t>(uint64_t{b.x} + b.width, uint64_t{r.x} + r.width);
    const uint64_t endY = std::max<uint64_t>(uint64_t{b.y} + b.height, uint64_t{r.y} + r.height);
    b.x = std::min(b.x, r.x), b.y = std::min(b.y, r.y);
    b.width = static_cast<uint32_t>(endX - b.x), b.height = static_cast<uint32_t>(endY - b.y);
}

void widen(uint32_t& at, uint32_t& size, uint32_t least) {
    if (size >= least) return;
    at = at > (least - size) / 2 ? at - (least - size) / 2 : 0;
    size = least;
}

void moveBack(sDSCRect& c, uint32_t dx, uint32_t dy) {
    c.x = c.x > dx ? c.x - dx : 0;
    c.y = c.y > dy ? c.y - dy : 0;
}

// The path with the front-end scaler: its crop at (fx, fy) inside the
// 1.0x one, the sensor and DMA crops around it, the back ends inside the
// front end's output.
void frontEndPath(const sDSCChannelInfo& r, const Factors& f, uint32_t offX, uint32_t offY, bool keepSensor,
                  CDSControllerRilo::sZoomCrops& z) {
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    const sSensorAlign a = sensorAlign(r);
    const uint32_t W = r.rawWidth, H = r.rawHeight, s = r.fesHShift;
    const sDSCRect& f1 = r.fesCrop1x;
    sDSCRect fes;
    fes.width = std::max<uint32_t>(even(quot(uint64_t{f1.width} * kUnity, f.fx)), r.fesOutputWidth);
    fes.height = std::max<uint32_t>(even(quot(uint64_t{f1.height} * kUnity, f.fy)), r.fesOutputHeight);
    fes.x = f1.x + halfRoom(f1.width, fes.width), fes.y = f1.y + halfRoom(f1.height, fes.height);
    offX = std::min(offX, halfRoom(W, r.fesOutputWidth)), offY = std::min(offY, halfRoom(H, r.fesOutputHeight));
    sDSCRect sensor = {0, 0, W, H};
    if (keepSensor) {
        sensor = r.sensorCrop;
    } else if (o.sensorCropEnable && !((uint64_t{fes.x} << s) < a.alignX && fes.y < a.alignY)) {
        sensorAxis(W, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{fes.x} << s, W)), 0, offX, a.alignX, a.stepX,
                   sensor.x, sensor.width);
        sensorAxis(H, fes.y, 0, offY, a.alignY, a.stepY, sensor.y, sensor.height);
    }
    moveBack(fes, sensor.x >> s, sensor.y);
    sDSCRect dma;
    dmaCrop(r, s, sensor, fes, dma);
    fes.width = std::min<uint32_t>(fes.width, (dma.width >> s) > fes.x ? (dma.width >> s) - fes.x : 0);
    fes.height = std::min<uint32_t>(fes.height, dma.height > fes.y ? dma.height - fes.y : 0);
    if (fes.width < r.fesOutputWidth) fes.width = r.fesOutputWidth, fes.x = halfRoom(dma.width >> s, fes.width);
    if (fes.height < r.fesOutputHeight) fes.height = r.fesOutputHeight, fes.y = halfRoom(dma.height, fes.height);
    const uint32_t bw = std::min<uint32_t>(r.besCrop1x.width, r.fesOutputWidth);
    const uint32_t bh = std::min<uint32_t>(r.besCrop1x.height, r.fesOutputHeight);
    z.bes[0] = backEndCrop(r.besCrop1x, bw, bh, f.bx[0], f.by[0], r.outputs[0], !r.besVirtualCrop);
    const uint32_t aw = std::min<uint32_t>(r.auxCrop1x.width, r.fesOutputWidth);
    const uint32_t ah = std::min<uint32_t>(r.auxCrop1x.height, r.fesOutputHeight);
    z.bes[1] = backEndCrop(r.auxCrop1x, aw, ah, f.bx[1], f.by[1], r.outputs[1], true);
    z.sensor = sensor, z.dma = dma, z.fes = fes, z.ycc = r.yccCrop;
}

// What the box of what must stay visible takes: with the AUX scaler on the
// BES output the AUX crop lies in that output, so the BES crop stands for
// both; the capture crops only while some output stays at 1.0x.
struct BoxRule {
    bool cascade, captures;
};

// The box of what must stay visible in the raw frame.
sDSCRect visibleBox(const sDSCChannelInfo& r, const CDSControllerRilo::sZoomCrops& z, BoxRule rule) {
    const sDSCRect full = {0, 0, r.rawWidth, r.rawHeight};
    sDSCRect b = full;
    if (rule.cascade) {
        if (r.besEnable || r.auxEnable) b = z.bes[0];
    } else {
        b = r.besEnable ? z.bes[0] : r.auxEnable ? z.bes[1] : full;
        if (r.besEnable && r.auxEnable) merge(b, z.bes[1]);
    }
    if (r.yccEnable) merge(b, r.yccCrop);
    if (rule.captures && r.captureCropEnable) merge(b, r.captureCrop);
    if (rule.captures && r.yccCaptureCropEnable) merge(b, r.yccCaptureCrop);
    widen(b.x, b.width, kBoxMinWidth);
    widen(b.y, b.height, kBoxMinHeight);
    return b;
}

// The path without the front-end scaler: the back ends (z.bes, set by the
// caller) crop the raw frame; the sensor and DMA crops hold the box of
// what must stay visible.
void rawPath(const sDSCChannelInfo& r, uint32_t offX, uint32_t offY, bool keepSensor, BoxRule rule,
             CDSControllerRilo::sZoomCrops& z) {
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    const uint32_t W = r.rawWidth, H = r.rawHeight, s = r.fesHShift;
    sDSCRect box = visibleBox(r, z, rule);
    // The back ends' crops lie in the front end's columns, halved while
    // side by side; the sensor and its DMA crop sensor columns.
    box.x = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{box.x} << s, W));
    box.width = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{box.width} << s, W - box.x));
    sDSCRect sensor = {0, 0, W, H};
    if (keepSensor) {
        sensor = r.sensorCrop;
    } else if (o.sensorCropEnable) {
        const sSensorAlign a = sensorAlign(r);
        if (box.x >= a.alignX) sensorAxis(W, box.x, box.width, offX, a.alignX, a.stepX, sensor.x, sensor.width);
        if (box.y >= a.alignY) sensorAxis(H, box.y, box.height, offY, a.alignY, a.stepY, sensor.y, sensor.height);
    }
    moveBack(box, sensor.x, sensor.y);
    sDSCRect dma;
    dmaCrop(r, 0, sensor, box, dma);
    z.sensor = sensor, z.dma = dma, z.fes = {0, 0, dma.width >> s, dma.height};
    const uint32_t dx = (sensor.x + dma.x) >> s, dy = sensor.y + dma.y;
    if (r.besEnable || (rule.cascade && r.auxEnable)) moveBack(z.bes[0], dx, dy);
    if (r.auxEnable && !rule.cascade) moveBack(z.bes[1], dx, dy);
    z.ycc = r.yccCrop;
    moveBack(z.ycc, dx, dy);
    if (r.yccCropAlign) z.ycc.x = alignDown(z.ycc.x, 32), z.ycc.y = alignDown(z.ycc.y, 8);
}

// The back-end factors over the front end's share: each output's path
// factor over (fx, fy), at least 1.0x and at most the output's limit.
void backEndFactors(const sMaxZoomFactor& mz, uint32_t zb, uint32_t za, Factors& f) {
    const uint64_t pb = uint64_t{std::min<uint32_t>(zb, mz.besPathMax)} * kUnity;
    const uint64_t pa = uint64_t{std::min<uint32_t>(za, mz.auxPathMax)} * kUnity;
    f.bx[0] = clampFactor(quot(pb, f.fx), mz.besMaxX), f.by[0] = clampFactor(quot(pb, f.fy), mz.besMaxY);
    f.bx[1] = clampFactor(quot(pa, f.fx), mz.auxMaxX), f.by[1] = clampFactor(quot(pa, f.fy), mz.auxMaxY);
}

// What the crops leave of the zoom p (Q20) for outputs 0 and 1.
void residuals(uint64_t p, const Factors& f, CDSControllerRilo::sZoomCrops& m) {
    for (int k = 0; k < 2; ++k)
        m.residual[k] =
            static_cast<uint32_t>(std::max(quot(p, uint64_t{f.bx[k]} * f.fx), quot(p, uint64_t{f.by[k]} * f.fy)));
}

// How far in the sensor crop may start: the sensor tuning's limit at the
// zoom (none without a tuning object), vertically also the room a
// compressed output 2 leaves (an output taller than the raw frame leaves
// the limit as it is).
struct sCropLimit {
    uint32_t x, y;
};
sCropLimit cropLimits(const sDSCChannelInfo& r, uint32_t zoom) {
    uint16_t x = kNoLimit, y = kNoLimit;
    if (CSensorTuningParam* t = CTuningParamService::OfChannel(r.channel))
        t->SensorCropLimitGet(static_cast<uint16_t>(r.configIndex), r.rawWidth, r.rawHeight,
                              static_cast<uint16_t>(std::min<uint32_t>(zoom, 0xFFFF)), &x, &y);
    sCropLimit l = {x, y};
    if (r.outputs[2].compression && r.outputs[2].height <= r.rawHeight)
        l.y = std::min(l.y, halfRoom(r.rawHeight, r.outputs[2].height));
    return l;
}

void configuredOutputs(const sDSCChannelInfo& r, CDSControllerRilo::sZoomCrops& m) {
    for (int k = 0; k < 2; ++k) {
        m.outWidth[k] = r.outputs[k].width, m.outHeight[k] = r.outputs[k].height;
        m.outDma[k] = {0, 0, r.outputs[k].width, r.outputs[k].height};
    }
}

}  // namespace

bool CDSControllerRilo::FrontEndPath(const sDSCChannelInfo& r) const {
    return r.fesEnabled && !(ChipIDGet() == kChipIdSbs && r.sbsEnable);
}

int CDSControllerRilo::MapZoomFactor(uint64_t ch, uint32_t zoom, bool forced, sZoomCrops* out) {
    const sDSCChannelInfo* info = Channel(ch);
    sMaxZoomFactor mz;
    if (!info || !out || ComputeMaxZoomFactor(ch, &mz) != 0) return -1;
    const sDSCChannelInfo& r = *info;
    // Below 1.0x the front-end crop would outgrow its 1.0x crop.
    uint32_t z = std::max<uint32_t>(zoom & 0xFFFF, kUnity);
    if (r.cropOption.cropLock && forced) z = kUnity;
    Factors f = {};
    f.z = z;
    const uint32_t z1 = std::min<uint32_t>(z, mz.maxZoom);
    const uint32_t zb = r.besEnable ? std::min<uint32_t>(z1, mz.besPathMax) : z1;
    const uint32_t zc = r.auxEnable ? std::min<uint32_t>(zb, mz.auxPathMax) : zb;
    f.fx = std::min<uint32_t>(zc, mz.fesMaxX), f.fy = std::min<uint32_t>(zc, mz.fesMaxY);
    backEndFactors(mz, z1, z1, f);
    const sCropLimit limit = cropLimits(r, z1);
    const uint32_t offX = limit.x, offY = limit.y;
    sZoomCrops m = {};
    configuredOutputs(r, m);
    const bool keepSensor = r.cropOption.cropLock && !forced;
    f.z1 = z1;
    if (FrontEndPath(r)) {
        frontEndPath(r, f, offX, offY, keepSensor, m);
    } else {
        const sDSCRect &b1 = r.besCrop1x, &a1 = r.auxCrop1x;
        m.bes[0] = backEndCrop(b1, b1.width, b1.height, f.bx[0], f.by[0], r.outputs[0], !r.besVirtualCrop);
        m.bes[1] = backEndCrop(a1, a1.width, a1.height, f.bx[1], f.by[1], r.outputs[1], true);
        rawPath(r, offX, offY, keepSensor, {false, z1 == kUnity}, m);
    }
    residuals(uint64_t{z} << 20, f, m);
    *out = m;
    return 0;
}

int CDSControllerRilo::MapPerOutputZoomFactor(uint64_t ch, uint32_t zoom[3], bool forced, sZoomCrops* out) {
    const sDSCChannelInfo* info = Channel(ch);
    sMaxZoomFactor mz;
    if (!info || !zoom || !out || ComputeMaxZoomFactor(ch, &mz) != 0) return -1;
    const sDSCChannelInfo& r = *info;
    const uint8_t on[3] = {r.besEnable, r.auxEnable, r.yccEnable};
    const uint16_t pathMax[3] = {mz.besPathMax, mz.auxPathMax, mz.yccPathMax};
    uint32_t common = 0xFFFFFFFFu;
    for (int k = 0; k < 3; ++k) {
        zoom[k] = std::max<uint32_t>(zoom[k] & 0xFFFF, kUnity);
        if (r.cropOption.cropLock && forced) zoom[k] = kUnity;
    }
    const uint32_t requested = zoom[0];
    bool unityShown = false;
    for (int k = 0; k < 3; ++k) {
        zoom[k] = std::min<uint32_t>(zoom[k], mz.maxZoom);
        if (!on[k]) continue;
        common = std::min<uint32_t>(common, std::min<uint32_t>(zoom[k], pathMax[k]));
        unityShown = unityShown || zoom[k] == kUnity;
    }
    if (common == 0xFFFFFFFFu) common = kUnity;
    Factors f = {};
    f.z = requested, f.z1 = common;
    f.fx = std::min<uint32_t>(common, mz.fesMaxX), f.fy = std::min<uint32_t>(common, mz.fesMaxY);
    backEndFactors(mz, zoom[0], zoom[1], f);
    const sCropLimit limit = cropLimits(r, common);
    const uint32_t offX = limit.x, offY = limit.y;
    const bool keepSensor = r.cropOption.cropLock && !forced;
    sZoomCrops m = {};
    uint16_t zx[2] = {static_cast<uint16_t>(f.bx[0]), static_cast<uint16_t>(f.bx[1])};
    uint16_t zy[2] = {static_cast<uint16_t>(f.by[0]), static_cast<uint16_t>(f.by[1])};
    sBesZoom b;
    if (FrontEndPath(r)) frontEndPath(r, f, offX, offY, keepSensor, m);
    if (ComputeBESZoomParam(ch, zx, zy, &b) != 0) return -1;
    for (int k = 0; k < 2; ++k) {
        m.bes[k] = b.crop[k], m.outWidth[k] = b.width[k], m.outHeight[k] = b.height[k], m.outDma[k] = b.outDma[k];
        f.bx[k] = zx[k], f.by[k] = zy[k];
    }
    if (!FrontEndPath(r)) rawPath(r, offX, offY, keepSensor, {r.auxCascade != 0, unityShown}, m);
    residuals(uint64_t{requested} << 20, f, m);
    PrintPerOutput(ch, zoom, m);
    *out = m;
    return 0;
}

void CDSControllerRilo::PrintPerOutput(uint64_t ch, const uint32_t zoom[3], const sZoomCrops& m) const {
    const sDSCChannelInfo& r = *Channel(ch);
    const long c = static_cast<long>(ch);
    auto rect = [&](const char* what, const sDSCRect& v) {
        CLogger::Print("MapPerOutputZoomFactor():ch=%ld,%s: [%d %d %d %d]\n", c, what, v.x, v.y, v.width, v.height);
    };
    CLogger::Print("MapPerOutputZoomFactor():ch=%ld,ZoomFactor: BES %f AUX %f YCC %f\n", c, zoom[0] / 1024.0,
                   zoom[1] / 1024.0, zoom[2] / 1024.0);
    CLogger::Print("MapPerOutputZoomFactor():ch=%ld,Stream En: BES %d AUX %d YCC %d\n", c, r.besEnable, r.auxEnable,
                   r.yccEnable);
    rect("Sen", m.sensor);
    rect("DMA", m.dma);
    CLogger::Print("MapPerOutputZoomFactor():ch=%ld,FES: [%d %d %d %d] -> %dx%d\n", c, m.fes.x, m.fes.y, m.fes.width,
                   m.fes.height, r.fesOutputWidth, r.fesOutputHeight);
    const char* names[2] = {"BES", "AUX"};
    for (int k = 0; k < 2; ++k) {
        const sDSCRect &v = m.bes[k], &d = m.outDma[k];
        CLogger::Print("MapPerOutputZoomFactor():ch=%ld,%s: [%d %d %d %d] -> %dx%d  OutDMA [%d %d %d %d]\n", c,
                       names[k], v.x, v.y, v.width, v.height, m.outWidth[k], m.outHeight[k], d.x, d.y, d.width,
                       d.height);
    }
    rect("YCC", m.ycc);
}
