// A mapped zoom reaches the capture: the stages' crops become the
// channel's, the capture gets its zoom record (one channel's, or every
// member's of a synchronised group at once), and the statistics windows
// move with the crop the active scaler takes.

#include <string.h>

#include <algorithm>
#include <cmath>

#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/ic_base.h"

namespace {

constexpr uint32_t kUnity = 1024;

// The capture's zoom record: valid bytes, the stages' rectangles, the
// cascade regions, the output DMA regions, the start and lock bytes, the
// ratios and the sequence (little-endian, packed).
constexpr uint32_t kZoomRecordBytes = 304, kValidAt = 0, kCascadeValidAt = 6, kCascadeAt = 8, kSensorAt = 12,
                   kDmaAt = 28, kFesAt = 44, kFesOutAt = 60, kBesAt = 68, kAuxAt = 84, kCaptureCropAt = 100,
                   kRegionAAt = 116, kRegionAYccAt = 132, kRegionBAt = 140, kRegionBYccAt = 180, kYccAt = 188,
                   kYccCaptureAt = 204, kOutDmaAt = 244, kAtStartAt = 292, kResetAt = 293, kLockAt = 294,
                   kRatiosAt = 296, kSequenceAt = 300;
// A group's entry: the channel word, then the channel's record.
constexpr uint32_t kEntryBytes = 4 + kZoomRecordBytes, kGroupMax = 4;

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
        const uint32_t v = (static_cast<uint32_t>(std::ceil(size / (residual / 1024.0))) + 1) & ~1u;
        return std::min(std::max<uint32_t>(v, 2), size);
    };
    if (o.width < 2 || o.height < 2) return {0, 0, o.width, o.height};
    const uint32_t w = side(o.width), h = side(o.height);
    return {(o.width - w) / 2, (o.height - h) / 2, w, h};
}

struct RecordIn {
    bool sensorValid, atStart, lock;
    bool groupRegions;  // the cascade regions carry the back ends' sizes too
    uint32_t yccZoom;
    const uint32_t* ratios;
};

void fillRecord(const sDSCChannelInfo& r, const CDSControllerRilo::sZoomCrops& m, const RecordIn& in, uint8_t* z) {
    memset(z, 0, kZoomRecordBytes);
    z[kValidAt] = in.sensorValid;
    for (uint32_t k = 1; k <= 4; ++k) z[kValidAt + k] = 1;
    putRect(z, kSensorAt, m.sensor), putRect(z, kDmaAt, m.dma), putRect(z, kFesAt, m.fes);
    put32(z, kFesOutAt, r.fesOutputWidth), put32(z, kFesOutAt + 4, r.fesOutputHeight);
    putRect(z, kBesAt, m.bes[0]), putRect(z, kAuxAt, m.bes[1]), putRect(z, kCaptureCropAt, r.captureCrop);
    putRect(z, kYccAt, m.ycc), putRect(z, kYccCaptureAt, r.yccCaptureCrop);
    for (uint32_t k = 0; k < 3; ++k) {
        const sDSCOutput& out = r.outputs[k];
        const double residual = k < 2 ? m.residual[k] : std::max<uint32_t>(in.yccZoom & 0xFFFF, kUnity);
        const bool keep = !r.outputZoomMode || (k < 2 && m.residual[k] <= kUnity);
        putRect(z, kOutDmaAt + 16 * k, keep ? sDSCRect{0, 0, out.width, out.height} : shrunk(out, residual));
    }
    if (r.auxCascade && !r.outputs[0].compression && !r.outputs[1].compression) {
        z[kCascadeValidAt] = z[kCascadeValidAt + 1] = 1;
        put32(z, kCascadeAt, 1);
        if (in.groupRegions)
            for (uint32_t k = 0; k < 2; ++k) {
                put32(z, kRegionAAt + 8 * k, m.outWidth[k]), put32(z, kRegionAAt + 8 * k + 4, m.outHeight[k]);
                putRect(z, kRegionBAt + 16 * k, m.outDma[k]);
            }
        put32(z, kRegionAYccAt, r.outputs[2].width), put32(z, kRegionAYccAt + 4, r.outputs[2].height);
        put32(z, kRegionBYccAt, r.outputs[2].width), put32(z, kRegionBYccAt + 4, r.outputs[2].height);
    }
    z[kAtStartAt] = in.atStart, z[kResetAt] = r.resetZoomFlag, z[kLockAt] = in.lock;
    const uint16_t rr[2] = {static_cast<uint16_t>(in.ratios ? in.ratios[0] : kUnity),
                            static_cast<uint16_t>(in.ratios ? in.ratios[1] : kUnity)};
    memcpy(z + kRatiosAt, rr, sizeof rr);
    put32(z, kSequenceAt, r.zoomSequence);
}

// The mapped crops become the channel's; true when the sensor crop's size
// changed (the pipeline's clock follows the readout).
bool keepCrops(sDSCChannelInfo& r, const CDSControllerRilo::sZoomCrops& m) {
    const bool resized = m.sensor.width != r.sensorCrop.width || m.sensor.height != r.sensorCrop.height;
    r.sensorCrop = m.sensor, r.dmaCrop = m.dma, r.fesCrop = m.fes, r.besCrop = m.bes[0], r.auxCrop = m.bes[1];
    // Without the front-end scaler its output is its crop, already in the
    // front end's halved columns: halving it again would put the back
    // ends' crops and the statistics at twice their place across.
    if (r.sbsEnable && !r.fesEnabled)
        r.fesOutputWidth = static_cast<uint16_t>(m.fes.width), r.fesOutputHeight = static_cast<uint16_t>(m.fes.height);
    return resized;
}

uint32_t scaled(uint64_t a, uint64_t b, uint64_t d) { return d ? static_cast<uint32_t>(a * b / d) : 0; }

}  // namespace

int CDSControllerRilo::ApplyZoomFactor(uint64_t ch, uint32_t zoom, bool atStart, bool forced,
                                       const uint32_t ratios[2]) {
    uint32_t z[3] = {zoom, zoom, zoom};
    return ApplyZoomFactor(ch, z, atStart, forced, ratios, false);
}

int CDSControllerRilo::ApplyZoomFactor(uint64_t ch, uint32_t zoom[3], bool atStart, bool forced,
                                       const uint32_t ratios[2], bool perOutput) {
    sDSCChannelInfo* info = Channel(ch);
    sZoomCrops m;
    if (!info || !info->hIC || !zoom) return -1;
    if ((perOutput ? MapPerOutputZoomFactor(ch, zoom, forced, &m) : MapZoomFactor(ch, zoom[0], forced, &m)) != 0)
        return -1;
    sDSCChannelInfo& r = *info;
    ++r.zoomSequence;
    if (keepCrops(r, m)) PipelineFrequencyRequest(&r);
    const sDSCChannelInfo::sCropOption& o = r.cropOption;
    alignas(8) uint8_t z[kZoomRecordBytes];
    RecordIn in = {};
    in.sensorValid = (!atStart && !forced && o.cropLock) ? false : (o.sensorCropEnable || o.sensorCropForce);
    in.atStart = atStart, in.lock = (atStart || forced) && o.cropLock;
    in.yccZoom = zoom[0], in.ratios = ratios;
    fillRecord(r, m, in, z);
    r.hIC->ZoomUpdate(ch, reinterpret_cast<sZoomParam*>(z));
    // A start at 1.0x leaves the windows its configuration placed.
    if (!atStart || std::max({zoom[0], zoom[1], zoom[2]}) > kUnity) StatsFollowZoom(r, false);
    return 0;
}

int CDSControllerRilo::ApplyZoomFactor(uint64_t ch) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    uint32_t zoom[3] = {r->pendingZoom[0], r->pendingZoom[1], r->pendingZoom[2]};
    const int result = ApplyZoomFactor(ch, zoom, true, false, r->pendingRatios, r->pendingPerOutput != 0);
    r->pendingPerOutput = 0;
    return result;
}

int CDSControllerRilo::ApplySynchronziedZoomFactor(sSyncGroupZoomFactor* group, const uint32_t ratios[2]) {
    if (!group || group->count == 0 || group->count > kGroupMax) return -1;
    alignas(8) uint8_t entries[kGroupMax][kEntryBytes];
    sDSCChannelInfo* last = nullptr;
    bool resized = false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < group->count; ++i) {
        const uint16_t ch = group->channel[i];
        sDSCChannelInfo* r = Channel(ch);
        uint32_t zoom[3] = {group->zoom[i][0], group->zoom[i][1], group->zoom[i][2]};
        sZoomCrops m;
        if (!r || MapPerOutputZoomFactor(ch, zoom, group->forced[i] != 0, &m) != 0) continue;
        for (int k = 0; k < 3; ++k) group->zoom[i][k] = static_cast<uint16_t>(zoom[k]);
        ++r->zoomSequence;
        resized = keepCrops(*r, m) || resized;
        const sDSCChannelInfo::sCropOption& o = r->cropOption;
        RecordIn in = {};
        in.sensorValid = (!group->forced[i] && o.cropLock) ? false : (o.sensorCropEnable || o.sensorCropForce);
        in.atStart = !r->streaming, in.lock = group->forced[i] && o.cropLock;
        in.groupRegions = true, in.yccZoom = zoom[0], in.ratios = ratios;
        put32(entries[n], 0, ch);
        fillRecord(*r, m, in, entries[n] + 4);
        ++n;
        last = r;
    }
    if (!last) return -1;
    if (resized) PipelineFrequencyRequest(last);
    if (!last->hIC) return -1;
    last->hIC->MultiCamZoomUpdate(static_cast<uint8_t>(n), reinterpret_cast<sMultiCamZoomCmdParam*>(entries));
    for (uint32_t i = 0; i < group->count; ++i)
        if (sDSCChannelInfo* r = Channel(group->channel[i])) StatsFollowZoom(*r, true);
    return 0;
}

// The selected crop in sensor pixels, the tile grid's window inside it
// (ends inside the raw frame), cells a multiple of 4 wide and high.
void CDSControllerRilo::StatsFollowZoom(sDSCChannelInfo& r, bool cascadeAux) {
    sDSCChannelInfoRilo* x = RiloChannel(r.channel);
    if (!x || !x->algoFEStat) return;
    const uint8_t p = r.previewScaler;
    sDSCRect sel = p == 2 ? r.yccCrop : p == 1 ? r.auxCrop : r.besCrop;
    const uint32_t ow = p == 2 ? sel.width : r.outputs[p == 1 ? 1 : 0].width;
    const uint32_t oh = p == 2 ? sel.height : r.outputs[p == 1 ? 1 : 0].height;
    if (p == 1 && cascadeAux && r.auxCascade) {
        // The AUX crop lies in the BES output: through the BES stage first.
        const sDSCRect& b = r.besCrop;
        const uint32_t bw = r.outputs[0].width, bh = r.outputs[0].height;
        sel = {b.x + scaled(b.width, sel.x, bw), b.y + scaled(b.height, sel.y, bh), scaled(b.width, sel.width, bw),
               scaled(b.height, sel.height, bh)};
    }
    const sDSCRect& f = r.fesCrop;
    const uint32_t s = r.fesHShift;
    const uint32_t X = (scaled(f.width, sel.x, r.fesOutputWidth) << s) + f.x + r.sensorCrop.x + r.dmaCrop.x;
    const uint32_t Y = scaled(f.height, sel.y, r.fesOutputHeight) + f.y + r.sensorCrop.y + r.dmaCrop.y;
    const uint32_t W = scaled(f.width, sel.width, r.fesOutputWidth) << s;
    const uint32_t H = scaled(f.height, sel.height, r.fesOutputHeight);
    const uint32_t sx = X + scaled(W, x->tileRect[0], 1000), sy = Y + scaled(H, x->tileRect[1], 1000);
    uint32_t sw = scaled(W, x->tileRect[2], 1000), sh = scaled(H, x->tileRect[3], 1000);
    sw = std::min<uint32_t>(sw, r.rawWidth > sx ? r.rawWidth - sx : 0);
    sh = std::min<uint32_t>(sh, r.rawHeight > sy ? r.rawHeight - sy : 0);
    const uint32_t nx = x->tileGrid[0], ny = x->tileGrid[1];
    const uint32_t cw = (nx ? sw / nx : 0) & 0xFFFC, chh = (ny ? sh / ny : 0) & 0xFFFC;
    const uint32_t tw = cw * nx, th = chh * ny;
    const sBTRect crop = {X, Y, W, H}, grid = {sx, sy, tw, th}, hist = {sx & ~3u, sy & ~3u, tw, th};
    const sBTRect cells = {sx & ~3u, sy & ~3u, tw & ~31u, th - th % 24};
    x->algoFEStat->StatZoomUpdate(static_cast<uint16_t>(ow), static_cast<uint16_t>(oh), &crop,
                                  static_cast<uint16_t>(cw), static_cast<uint16_t>(chh), &grid, &crop, &hist, &cells,
                                  static_cast<uint16_t>(tw / 32), static_cast<uint16_t>(th / 24));
}
