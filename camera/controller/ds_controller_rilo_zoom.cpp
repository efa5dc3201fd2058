// The zoom mapping: one factor (10 fraction bits) spread over the sensor,
// raw-DMA, front-end, back-end and YCC crops, from the channel's 1.0x
// crops and the limits its outputs allow.

#include <string.h>

#include <algorithm>
#include <cmath>

#include "camera/controller/ds_controller_rilo.h"
#include "camera/device/camera_utils.h"
#include "camera/device/ic_base.h"

namespace {

// Factors are fixed point with 10 fraction bits, so 1024 is 1.0x and 2048 is 2.0x.
constexpr uint64_t kUnity = 1024;
constexpr uint32_t kChipIdSbs = 9, kBoxMinWidth = 640, kBoxMinHeight = 480, kNoLimit = 65535;

// A zero divisor yields 0 instead of trapping, so a zero factor turns into a zero size that the
// callers' minimums can raise.
uint64_t quot(uint64_t a, uint64_t b) { return b ? a / b : 0; }
uint32_t even(uint64_t v) { return static_cast<uint32_t>(v & ~1ull); }
// An alignment of 0 aligns nothing.
uint32_t alignDown(uint64_t v, uint32_t a) { return a ? static_cast<uint32_t>(v - v % a) : static_cast<uint32_t>(v); }
// Rounds up to a multiple: 1001 with alignment 32 gives 1024. As in alignDown, an alignment of 0
// leaves the value alone.
uint32_t roundUp(uint64_t v, uint32_t a) { return a ? static_cast<uint32_t>((v + a - 1) / a * a) : static_cast<uint32_t>(v); }
// The offset that centres inner in outer. It is 0 when inner is as large or larger, where the
// unsigned subtraction would wrap.
uint32_t halfRoom(uint64_t outer, uint64_t inner) { return inner < outer ? static_cast<uint32_t>((outer - inner) / 2) : 0; }
// The lower bound is applied last and wins: a limit below 1024 still gives 1024, so a factor never
// drops under 1.0x.
uint32_t clampFactor(uint64_t v, uint32_t limit) {
    return static_cast<uint32_t>(std::max<uint64_t>(kUnity, std::min<uint64_t>(v, limit)));
}

// The request z is split over the stages: z1 is z after the overall limit, fx and fy go to the
// front-end scaler, and bx and by go to the back ends, with index 0 for bes and 1 for aux.
struct Factors {
    uint32_t z, z1, fx, fy, bx[2], by[2];
};

// A back-end crop at factors (bx, by) centred in its 1.0x crop, sizes even
// and masked to 26 bits, at least the output's size unless unfloored.
sDSCRect backEndCrop(const sDSCRect& base, uint32_t bw, uint32_t bh, uint32_t bx, uint32_t by,
                     const sDSCOutput& out, bool floor) {
    constexpr uint32_t kSizeMask = 0x3FFFFFE;
    // At bw 1920 and factor 2048 this gives 1920 * 1024 / 2048 = 960, centred 480 in from the
    // base. The mask also clears bit 0, which makes the size even.
    uint32_t w = static_cast<uint32_t>(quot(uint64_t{bw} * kUnity, bx)) & kSizeMask;
    uint32_t h = static_cast<uint32_t>(quot(uint64_t{bh} * kUnity, by)) & kSizeMask;
    // May raise the size above the base crop's; halfRoom then gives 0 and the crop starts at the
    // base's corner.
    if (floor) w = std::max(w, out.width), h = std::max(h, out.height);
    return {base.x + halfRoom(bw, w), base.y + halfRoom(bh, h), w, h};
}

// One axis of the raw-DMA crop over a span [at, at + size) of the sensor
// crop (shifted columns horizontally); at moves into the DMA crop.
void dmaAxis(bool on, uint32_t align, uint32_t shift, uint32_t sensorSize, uint32_t& at, uint32_t size,
             uint32_t& dmaAt, uint32_t& dmaSize) {
    const uint64_t start = uint64_t{at} << shift;
    // A start below one alignment step would round down to 0, so there is nothing to cut and the
    // whole sensor crop is read. The upper test keeps sensorSize - dmaAt from wrapping.
    if (on && align && start >= align && start < sensorSize) {
        dmaAt = alignDown(start, align);
        // The span becomes relative to the DMA crop before the size is taken, so the size covers
        // the columns skipped by rounding down. With alignment 32, start 100 and size 800, dmaAt
        // is 96, at is 4, and 804 rounds up to 832.
        at -= dmaAt >> shift;
        dmaSize = std::min<uint32_t>(roundUp((uint64_t{size} + at) << shift, align), sensorSize - dmaAt);
    } else {
        dmaAt = 0, dmaSize = sensorSize;
    }
}

void dmaCrop(const sDSCChannelInfo& r, uint32_t shift, const sDSCRect& sensor, sDSCRect& fes, sDSCRect& dma) {
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    // Only the horizontal axis is shifted; rows count the same on both sides. The x and y of fes
    // are moved into the DMA crop, while its sizes are left to the caller.
    dmaAxis(o.dmaCropEnable, o.dmaAlignX, shift, sensor.width, fes.x, fes.width, dma.x, dma.width);
    dmaAxis(o.dmaCropEnable && !r.dmaCropVerticalOff, o.dmaAlignY, 0, sensor.height, fes.y, fes.height, dma.y,
            dma.height);
}

// One axis of the sensor crop over the box [at, at + size) of a frame of
// `full`: symmetric about the frame's centre, aligned, at most `limit` in.
void sensorAxis(uint32_t full, uint32_t at, uint32_t size, uint32_t limit, uint32_t align, uint32_t& cropAt,
                uint32_t& cropSize) {
    // The limit is applied before aligning, so rounding down cannot exceed it. With full 4000, at
    // 500 and alignment 64, c is 448 and the symmetric width 3104 rounds up to 3136.
    const uint32_t c = alignDown(std::min(at, limit), align);
    uint64_t w = 2ull * c < full ? full - 2ull * c : 0;
    // With c at 0 the axis stays at the full frame, which need not be a multiple of the alignment.
    if (c) w = roundUp(w, align);
    if (w < size) w += roundUp(size - w, align);
    // A box off the centre can pass the symmetric crop's far end. Continuing that example with
    // size 3300, the width grows to 3328 and ends at 3776, short of 3800, so it becomes 3392.
    if (c + w < uint64_t{at} + size) w = roundUp(uint64_t{at} + size - c, align);
    cropAt = std::min(c, full);
    // The frame's edge has the last word, so a rounded-up size may end unaligned here.
    cropSize = static_cast<uint32_t>(std::min<uint64_t>(w, full - cropAt));
}

// Merges r into the box b (the box grows to cover it).
void merge(sDSCRect& b, const sDSCRect& r) {
    // Both ends are computed before b.x and b.y move, since they depend on the old corner. The
    // 64-bit sums cannot wrap.
    const uint64_t endX = std::max<uint64_t>(uint64_t{b.x} + b.width, uint64_t{r.x} + r.width);
    const uint64_t endY = std::max<uint64_t>(uint64_t{b.y} + b.height, uint64_t{r.y} + r.height);
    b.x = std::min(b.x, r.x), b.y = std::min(b.y, r.y);
    b.width = static_cast<uint32_t>(endX - b.x), b.height = static_cast<uint32_t>(endY - b.y);
}

// Grows a span evenly to both sides: 200 at 500 widened to 640 starts at 280. A start too near 0
// stops at 0 and the rest of the growth falls on the far side.
void widen(uint32_t& at, uint32_t& size, uint32_t least) {
    if (size >= least) return;
    at = at > (least - size) / 2 ? at - (least - size) / 2 : 0;
    size = least;
}

// Turns a crop into coordinates inside an outer crop that starts at (dx, dy). A corner before that
// start lands on 0 instead of wrapping.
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
    const uint32_t W = r.rawWidth, H = r.rawHeight, s = r.fesHShift;
    const sDSCRect& f1 = r.fesCrop1x;
    sDSCRect fes;
    fes.width = std::max<uint32_t>(even(quot(uint64_t{f1.width} * kUnity, f.fx)), r.fesOutputWidth);
    fes.height = std::max<uint32_t>(even(quot(uint64_t{f1.height} * kUnity, f.fy)), r.fesOutputHeight);
    fes.x = f1.x + halfRoom(f1.width, fes.width), fes.y = f1.y + halfRoom(f1.height, fes.height);
    // Caps how far the sensor crop may cut in, so that the front end's output size still fits: a
    // 4000 wide frame with a 1920 output allows 1040 on each side.
    offX = std::min(offX, halfRoom(W, r.fesOutputWidth)), offY = std::min(offY, halfRoom(H, r.fesOutputHeight));
    sDSCRect sensor = {0, 0, W, H};
    // A kept sensor crop is the one already in the channel's record; the other crops are then
    // fitted into it.
    if (keepSensor) {
        sensor = r.sensorCrop;
    } else if (o.sensorCropEnable && !((uint64_t{fes.x} << s) < o.alignX && fes.y < o.alignY)) {
        // The front-end x is shifted back to raw columns first. Size 0 asks for symmetry alone, as
        // the position of the front-end crop already sets the margin.
        sensorAxis(W, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{fes.x} << s, W)), 0, offX, o.alignX,
                   sensor.x, sensor.width);
        sensorAxis(H, fes.y, 0, offY, o.alignY, sensor.y, sensor.height);
    }
    // The order matters: the crop must be relative to the sensor crop before dmaCrop subtracts the
    // DMA crop's own start.
    moveBack(fes, sensor.x >> s, sensor.y);
    sDSCRect dma;
    dmaCrop(r, s, sensor, fes, dma);
    // The crop may not read past the DMA crop. If clipping leaves less than the output size, the
    // lines below restore that size and centre it again.
    fes.width = std::min<uint32_t>(fes.width, (dma.width >> s) > fes.x ? (dma.width >> s) - fes.x : 0);
    fes.height = std::min<uint32_t>(fes.height, dma.height > fes.y ? dma.height - fes.y : 0);
    if (fes.width < r.fesOutputWidth) fes.width = r.fesOutputWidth, fes.x = halfRoom(dma.width >> s, fes.width);
    if (fes.height < r.fesOutputHeight) fes.height = r.fesOutputHeight, fes.y = halfRoom(dma.height, fes.height);
    // The back ends read the front end's output, so their 1.0x size is capped by it before the
    // factor is applied.
    const uint32_t bw = std::min<uint32_t>(r.besCrop1x.width, r.fesOutputWidth);
    const uint32_t bh = std::min<uint32_t>(r.besCrop1x.height, r.fesOutputHeight);
    z.bes[0] = backEndCrop(r.besCrop1x, bw, bh, f.bx[0], f.by[0], r.outputs[0], !r.besVirtualCrop);
    const uint32_t aw = std::min<uint32_t>(r.auxCrop1x.width, r.fesOutputWidth);
    const uint32_t ah = std::min<uint32_t>(r.auxCrop1x.height, r.fesOutputHeight);
    z.bes[1] = backEndCrop(r.auxCrop1x, aw, ah, f.bx[1], f.by[1], r.outputs[1], true);
    z.sensor = sensor, z.dma = dma, z.fes = fes, z.ycc = r.yccCrop;
}

// The box of what must stay visible in the raw frame.
sDSCRect visibleBox(const sDSCChannelInfo& r, const CDSControllerRilo::sZoomCrops& z, bool unity) {
    // With neither back end enabled, the whole raw frame must stay visible, so the box leaves
    // nothing to crop.
    sDSCRect b = r.besEnable ? z.bes[0] : r.auxEnable ? z.bes[1] : sDSCRect{0, 0, r.rawWidth, r.rawHeight};
    if (r.besEnable && r.auxEnable) merge(b, z.bes[1]);
    if (r.yccEnable) merge(b, r.yccCrop);
    // The capture crops count at 1.0x alone; under zoom they do not hold the box open.
    if (unity && r.captureCropEnable) merge(b, r.captureCrop);
    if (unity && r.yccCaptureCropEnable) merge(b, r.yccCaptureCrop);
    widen(b.x, b.width, kBoxMinWidth);
    widen(b.y, b.height, kBoxMinHeight);
    return b;
}

// The path without the front-end scaler: the back ends crop the raw frame;
// the sensor and DMA crops hold the box of what must stay visible.
void rawPath(const sDSCChannelInfo& r, const Factors& f, uint32_t offX, uint32_t offY, bool keepSensor,
             CDSControllerRilo::sZoomCrops& z) {
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    const uint32_t W = r.rawWidth, H = r.rawHeight;
    const sDSCRect& b1 = r.besCrop1x;
    const sDSCRect& a1 = r.auxCrop1x;
    z.bes[0] = backEndCrop(b1, b1.width, b1.height, f.bx[0], f.by[0], r.outputs[0], !r.besVirtualCrop);
    z.bes[1] = backEndCrop(a1, a1.width, a1.height, f.bx[1], f.by[1], r.outputs[1], true);
    // Needs both back-end crops in raw-frame coordinates, so it must run after they are set and
    // before they are moved.
    sDSCRect box = visibleBox(r, z, f.z1 == kUnity);
    sDSCRect sensor = {0, 0, W, H};
    if (keepSensor) {
        sensor = r.sensorCrop;
    } else if (o.sensorCropEnable) {
        // Each axis decides for itself: a box starting less than one alignment step in leaves that
        // axis at full size.
        if (box.x >= o.alignX) sensorAxis(W, box.x, box.width, offX, o.alignX, sensor.x, sensor.width);
        if (box.y >= o.alignY) sensorAxis(H, box.y, box.height, offY, o.alignY, sensor.y, sensor.height);
    }
    moveBack(box, sensor.x, sensor.y);
    sDSCRect dma;
    dmaCrop(r, 0, sensor, box, dma);
    z.sensor = sensor, z.dma = dma, z.fes = {0, 0, dma.width >> r.fesHShift, dma.height};
    // The back ends and YCC see pixels that begin after both crops, so the two starts are added: a
    // sensor x of 448 and a DMA x of 32 move the crops by 480.
    const uint32_t dx = sensor.x + dma.x, dy = sensor.y + dma.y;
    if (r.besEnable) moveBack(z.bes[0], dx, dy);
    if (r.auxEnable) moveBack(z.bes[1], dx, dy);
    z.ycc = r.yccCrop;
    moveBack(z.ycc, dx, dy);
    // Aligned after the move, because the position within the DMA crop is what has to be a
    // multiple: x 100 becomes 96 and y 13 becomes 8.
    if (r.yccCropAlign) z.ycc.x = alignDown(z.ycc.x, 32), z.ycc.y = alignDown(z.ycc.y, 8);
}

}  // namespace

// Splits one factor over the stages and works out their crops without changing the channel's
// record. On -1 the caller's output is left untouched.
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
    // The limits are applied in turn, first the overall one, then those of the enabled back-end
    // paths. The front end takes as much of the rest as its own axis limits allow.
    const uint32_t z1 = std::min<uint32_t>(z, mz.maxZoom);
    const uint32_t zb = r.besEnable ? std::min<uint32_t>(z1, mz.besPathMax) : z1;
    const uint32_t zc = r.auxEnable ? std::min<uint32_t>(zb, mz.auxPathMax) : zb;
    f.fx = std::min<uint32_t>(zc, mz.fesMaxX), f.fy = std::min<uint32_t>(zc, mz.fesMaxY);
    // The back ends make up what the front end could not. For zoom 4096 with a front-end limit of
    // 2048 and wide enough path limits, each back end gets 4096 * 1024 / 2048 = 2048, so 2.0x
    // times 2.0x gives 4.0x.
    const uint64_t pb = uint64_t{std::min<uint32_t>(z1, mz.besPathMax)} * kUnity;
    const uint64_t pa = uint64_t{std::min<uint32_t>(z1, mz.auxPathMax)} * kUnity;
    f.bx[0] = clampFactor(quot(pb, f.fx), mz.besMaxX), f.by[0] = clampFactor(quot(pb, f.fy), mz.besMaxY);
    f.bx[1] = clampFactor(quot(pa, f.fx), mz.auxMaxX), f.by[1] = clampFactor(quot(pa, f.fy), mz.auxMaxY);
    uint32_t offX = kNoLimit, offY = kNoLimit;
    // A compressed third output limits the vertical sensor cut: 3000 raw rows and a height of 2160
    // allow 420 rows at either end.
    if (r.outputs[2].compression && r.outputs[2].height <= r.rawHeight)
        offY = std::min(offY, halfRoom(r.rawHeight, r.outputs[2].height));
    sZoomCrops m = {};
    const bool keepSensor = r.cropOption.cropLock && !forced;
    // Must be set before the branch below, since rawPath compares it with 1.0x to decide on the
    // capture crops.
    f.z1 = z1;
    if (r.fesEnabled && !(ChipIDGet() == kChipIdSbs && r.sbsEnable)) {
        frontEndPath(r, f, offX, offY, keepSensor, m);
    } else {
        rawPath(r, f, offX, offY, keepSensor, m);
    }
    // The product of two factors has 20 fraction bits, so z is shifted by 20 to leave 10 in the
    // residual. If the stages reach 1536 * 2048 of a 4096 request, 1365 remains, about 1.33x. The
    // larger axis is kept.
    const uint64_t p = uint64_t{z} << 20;
    for (int k = 0; k < 2; ++k)
        m.residual[k] = static_cast<uint32_t>(
            std::max(quot(p, uint64_t{f.bx[k]} * f.fx), quot(p, uint64_t{f.by[k]} * f.fy)));
    *out = m;
    return 0;
}

namespace {

// The capture's zoom record: valid bytes, the stages' rectangles, the
// cascade regions, the output DMA regions, the start and lock bytes, the
// ratios and the sequence (little-endian, packed).
constexpr uint32_t kZoomRecordBytes = 304, kValidAt = 0, kCascadeValidAt = 6, kCascadeAt = 8, kSensorAt = 12,
                   kDmaAt = 28, kFesAt = 44, kFesOutAt = 60, kBesAt = 68, kAuxAt = 84, kCaptureCropAt = 100,
                   kRegionAYccAt = 132, kRegionBYccAt = 180, kYccAt = 188, kYccCaptureAt = 204, kOutDmaAt = 244,
                   kAtStartAt = 292, kResetAt = 293, kLockAt = 294, kRatiosAt = 296, kSequenceAt = 300;

// Keeps the low 32 bits; memcpy lets the word go to any offset without an alignment rule.
void put32(uint8_t* z, uint32_t at, uint64_t v) {
    const uint32_t w = static_cast<uint32_t>(v);
    memcpy(z + at, &w, sizeof w);
}
void putRect(uint8_t* z, uint32_t at, const sDSCRect& r) {
    put32(z, at, r.x), put32(z, at + 4, r.y), put32(z, at + 8, r.width), put32(z, at + 12, r.height);
}

// An output's DMA region once the residual (10 fraction bits) shrinks it:
// sizes even upwards, at least 2, at most the output's, centred.
sDSCRect shrunk(const sDSCOutput& o, double residual) {
    auto side = [&](uint32_t size) {
        // Rounded up and then made even: 1000 at residual 1536 is 666.7, then 667, then 668, and
        // the region starts at 166.
        const uint32_t v = (static_cast<uint32_t>(std::ceil(size / (residual / 1024.0))) + 1) & ~1u;
        // An odd size at residual 1024 would come out one larger, so 1001 gives 1002 and is cut
        // back to 1001.
        return std::min(std::max<uint32_t>(v, 2), size);
    };
    if (o.width < 2 || o.height < 2) return {0, 0, o.width, o.height};
    const uint32_t w = side(o.width), h = side(o.height);
    return {(o.width - w) / 2, (o.height - h) / 2, w, h};
}

}  // namespace

int CDSControllerRilo::ApplyZoomFactor(uint64_t ch, uint32_t zoom, bool atStart, bool forced,
                                       const uint32_t ratios[2]) {
    sDSCChannelInfo* info = Channel(ch);
    sZoomCrops m;
    // The mapping runs before the record is changed, because a locked crop is taken from the
    // r.sensorCrop overwritten below. A failure leaves the crops and the sequence number as they
    // were.
    if (!info || !info->hIC || MapZoomFactor(ch, zoom, forced, &m) != 0) return -1;
    sDSCChannelInfo& r = *info;
    ++r.zoomSequence;
    r.sensorCrop = m.sensor, r.dmaCrop = m.dma, r.fesCrop = m.fes, r.besCrop = m.bes[0], r.auxCrop = m.bes[1];
    if (r.sbsEnable && !r.fesEnabled)
        r.fesOutputWidth = static_cast<uint16_t>(m.fes.width >> r.fesHShift),
        r.fesOutputHeight = static_cast<uint16_t>(m.fes.height);
    // Zeroed, so fields not filled below read as 0. It is aligned to 8 because it is handed on as
    // a structure.
    alignas(8) uint8_t z[kZoomRecordBytes] = {};
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    // A locked crop clears the first valid byte unless this is a start or a forced update;
    // otherwise the enable option decides, then sensorCropForce.
    z[kValidAt] = (!atStart && !forced && o.cropLock) ? 0 : (o.sensorCropEnable ? 1 : o.sensorCropForce);
    for (uint32_t k = 1; k <= 4; ++k) z[kValidAt + k] = 1;
    putRect(z, kSensorAt, m.sensor), putRect(z, kDmaAt, m.dma), putRect(z, kFesAt, m.fes);
    put32(z, kFesOutAt, r.fesOutputWidth), put32(z, kFesOutAt + 4, r.fesOutputHeight);
    putRect(z, kBesAt, m.bes[0]), putRect(z, kAuxAt, m.bes[1]), putRect(z, kCaptureCropAt, r.captureCrop);
    putRect(z, kYccAt, m.ycc), putRect(z, kYccCaptureAt, r.yccCaptureCrop);
    for (uint32_t k = 0; k < 3; ++k) {
        const sDSCOutput& out = r.outputs[k];
        // The first two outputs have a residual left by their back ends. The third has no entry
        // there, so it takes the whole requested zoom, at least 1.0x.
        const double residual = k < 2 ? m.residual[k] : std::max<uint32_t>(zoom & 0xFFFF, 1024);
        // The k < 2 test comes first because residual has two entries. An output whose stages
        // reached the full zoom keeps its whole region.
        const bool keep = !r.outputZoomMode || (k < 2 && m.residual[k] <= 1024);
        putRect(z, kOutDmaAt + 16 * k, keep ? sDSCRect{0, 0, out.width, out.height} : shrunk(out, residual));
    }
    // The cascade regions take the third output's size, and are filled in only while the first two
    // outputs are uncompressed.
    if (r.auxCascade && !r.outputs[0].compression && !r.outputs[1].compression) {
        z[kCascadeValidAt] = z[kCascadeValidAt + 1] = 1;
        put32(z, kCascadeAt, 1);
        put32(z, kRegionAYccAt, r.outputs[2].width), put32(z, kRegionAYccAt + 4, r.outputs[2].height);
        put32(z, kRegionBYccAt, r.outputs[2].width), put32(z, kRegionBYccAt + 4, r.outputs[2].height);
    }
    z[kAtStartAt] = atStart, z[kResetAt] = r.resetZoomFlag, z[kLockAt] = (atStart || forced) && o.cropLock;
    // Without ratios both are 1024, or 1.0; given ones are cut to 16 bits to fit the record.
    const uint16_t rr[2] = {static_cast<uint16_t>(ratios ? ratios[0] : 1024),
                            static_cast<uint16_t>(ratios ? ratios[1] : 1024)};
    memcpy(z + kRatiosAt, rr, sizeof rr);
    put32(z, kSequenceAt, r.zoomSequence);
    // The record lies on this function's stack, so its pointer is good only for the length of this
    // call.
    r.hIC->ZoomUpdate(ch, reinterpret_cast<sZoomParam*>(z));
    return 0;
}

// Channel start: applies the zoom and ratios left pending in the record, marked as a start and not
// forced, so a locked crop is still written as valid.
int CDSControllerRilo::ApplyZoomFactor(uint64_t ch) {
    const sDSCChannelInfo* r = Channel(ch);
    return r ? ApplyZoomFactor(ch, r->pendingZoom[0], true, false, r->pendingRatios) : -1;
}
