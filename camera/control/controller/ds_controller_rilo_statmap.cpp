// The maps between the host's windows and the statistics block's raw
// pixels. The back-end view is the active scaler's crop inside the
// front-end scaler's output, which is the front-end crop of the sensor
// (its x and width in units of 2^shift pixels); every ratio whose divisor
// is 0 is 0.
#include <string.h>

#include <algorithm>

#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/frame/procwin/proc_window_service.h"

namespace {

constexpr uint32_t kPerMille = 1000, kRawPerMille4 = 4000, kAlign4 = ~3u, kWidthMask = 0x7FFFFC, kMinSide = 4;

uint32_t ratio(uint32_t a, uint32_t b, uint32_t d) { return d ? a * b / d : 0; }

struct sSpan {
    uint32_t baseX, baseY, spanW, spanH;
};

const sDSCRect& activeCrop(const sDSCChannelInfo& r) {
    return r.previewScaler == 1 ? r.auxCrop : r.previewScaler == 2 ? r.yccCrop : r.besCrop;
}

sSpan spanOf(const sDSCChannelInfo& r) {
    const sDSCRect& c = r.fesCrop;
    const sDSCRect& q = activeCrop(r);
    const uint32_t fw = r.fesOutputWidth, fh = r.fesOutputHeight, hs = r.fesHShift;
    return {(ratio(c.width, q.x, fw) + c.x) << hs, ratio(c.height, q.y, fh) + c.y, ratio(c.width, q.width, fw) << hs,
            ratio(c.height, q.height, fh)};
}

// One axis: the start rounded down to 4, the size inside what is left of
// the span from the unrounded start (none past its end), at least 4.
void axis(uint32_t base, uint32_t span, uint32_t at, uint32_t size, uint32_t& outAt, uint32_t& outSize) {
    const uint32_t start = base + span * at / kPerMille, end = base + span;
    const uint32_t room = start < end ? end - start : 0;
    outAt = start & kAlign4;
    outSize = std::max(std::min(span * size / kPerMille, room) & kWidthMask, kMinSide);
}

uint16_t toUser(uint32_t at, uint32_t base, uint32_t span) {
    if (!span) return 0;
    const int64_t v = (static_cast<int64_t>(at) - base) * kPerMille / span;
    return v < 0 ? 0 : static_cast<uint16_t>(std::min<int64_t>(v, UINT16_MAX));
}

uint16_t sizeToUser(uint32_t size, uint32_t span) {
    return span ? static_cast<uint16_t>(std::min<uint64_t>(uint64_t{size} * kPerMille / span, kPerMille)) : 0;
}

}  // namespace

int CDSControllerRilo::StatWindowMap(const sDSCChannelInfo* info, const sNormRect* n, sBTRect* out) {
    if (!info || !n || !out) return -1;
    const sSpan s = spanOf(*info);
    axis(s.baseX, s.spanW, n->x, n->width, out->x, out->width);
    axis(s.baseY, s.spanH, n->y, n->height, out->y, out->height);
    return 0;
}

sBTRect CDSControllerRilo::StatBackEndRect(const sDSCChannelInfo& info) {
    const sSpan s = spanOf(info);
    return {s.baseX, s.baseY, s.spanW, s.spanH};
}

int CDSControllerRilo::StatWindow2User(const sDSCChannelInfo* info, const sBTRect* rect, sNormRect* out) {
    if (!info || !rect || !out) return -1;
    const sSpan s = spanOf(*info);
    *out = {toUser(rect->x, s.baseX, s.spanW), toUser(rect->y, s.baseY, s.spanH), sizeToUser(rect->width, s.spanW),
            sizeToUser(rect->height, s.spanH)};
    return 0;
}

int CDSControllerRilo::MapNormalizedRawRect2Stat(const sDSCChannelInfo* info, const sNormRect* n, sBTRect* out) {
    if (!info || !n || !out) return -1;
    const uint32_t w = info->rawWidth, h = info->rawHeight;
    *out = {w * n->x / kRawPerMille4 * 4, h * n->y / kRawPerMille4 * 4,
            std::max(w * n->width / kRawPerMille4 * 4, kMinSide),
            std::max(h * n->height / kRawPerMille4 * 4, kMinSide)};
    return 0;
}

// Eight cells across the active scaler's crop and six down, in the
// statistics block's decimated pixels; only while the histogram is on
// (and no channel word holds it off) or the host asked for it.
int CDSControllerRilo::LocalHistogramWindowSet(uint64_t ch, CAlgoControlFEStat* stat) {
    constexpr uint32_t kMode = 2, kCellRows = 6, kLocalHist = 10;
    const sDSCChannelInfo* r = Channel(ch);
    const sDSCChannelInfoRilo* x = RiloChannel(ch);
    if (!r || !stat) return 0;
    const bool held = x && x->localHistogramWord != 0;
    if (!((r->localHistogramEnable && !held) || r->localHistogramRequest)) return 0;
    const sDSCRect& q = activeCrop(*r);
    const uint32_t dh = r->decimationFlags[0], dv = r->decimationFlags[1];
    const uint16_t cellW = static_cast<uint16_t>((q.width >> 3) & 0xFFF8);
    const uint16_t cellH = static_cast<uint16_t>((q.height / (kCellRows * 8)) << 3);
    sCFEStatLocalhistConfig cfg = {};
    memcpy(cfg.bytes, &kMode, 4);
    memcpy(cfg.bytes + 4, &cellW, 2);
    memcpy(cfg.bytes + 6, &cellH, 2);
    stat->LocalhistConfigSet(&cfg, true);
    const sBTRect region = {q.x >> dh, q.y >> dv, (q.width & 0x7FFC0) >> dh, ((cellH & 0xFFF8u) * kCellRows) >> dv};
    stat->ComponentRegionSet(kLocalHist, &region, true);
    return stat->ComponentEnable(kLocalHist, true, true);
}

// The mode: the channel's session's while one is active (0 none), else 0x11
// on platforms 224 and 225 and 3 elsewhere. Bit 4 maps the tele's view
// (channel 1 through both ratios, 0 through its second); bit 0 the
// wide's (4 by its second, 1 by its first inverted); else the plain pair.
float CDSControllerRilo::RefCamZoom(uint64_t ch) const {
    constexpr uint32_t kPlatformPair = 224, kPairMode = 0x11, kDefaultMode = 3;
    uint32_t mode = 0;
    for (uint32_t k = 0; mMultiCamSession && k < mSessionCount && k < 3; ++k)
        if (mSessionDescriptor[k].channelMask >> ch & 1) mode = mSessionDescriptor[k].type;
    if (mode == 0) mode = (FW_platformID & ~1u) == kPlatformPair ? kPairMode : kDefaultMode;
    auto r = [this](uint64_t c, int i) -> float {
        const sDSCChannelInfo* x = Channel(c);
        return x ? (i == 1 ? x->fovDeltaH : x->fovDeltaV) : 0.0f;
    };
    auto over = [](float a, float b) { return b > 0.0f ? a / b : 1.0f; };
    if (mode & 0x10)
        return ch == 1 ? over(1024.0f * 1024.0f, r(1, 1) * r(1, 2)) : ch == 0 ? over(1024.0f, r(0, 2)) : 1.0f;
    if (mode & 1) return ch == 4 ? r(4, 2) / 1024.0f : ch == 1 ? over(1024.0f, r(1, 1)) : 1.0f;
    return ch == 4 ? r(4, 1) * r(4, 2) / (1024.0f * 1024.0f) : ch == 0 ? r(0, 1) / 1024.0f : 1.0f;
}

int CDSControllerRilo::MapRefCamNormalizedRect2TargetCam(uint64_t ch, const sNormRect* in, sNormRect* out) const {
    if (!in || !out || !Channel(ch)) return -1;
    CProcWindowService::sNormRect a = {in->x, in->y, in->width, in->height}, b = {};
    CProcWindowService::MapRawNormalizedRect(RefCamZoom(ch), &a, &b);
    *out = {b.x, b.y, b.width, b.height};
    return 0;
}
