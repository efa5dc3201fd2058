// One channel's depth record of a cloud: the large and small centre
// windows, then the autofocus region of modes C (window 0 to window 14,
// split by the plane, smoothed on channel 0), D (window 0 grown step by
// step, the nearest step kept) and E (window 0 to window 15), each writing
// result 1 in that order; the record goes to the depth service.
#include <string.h>

#include <algorithm>

#include "camera/foundation/services/depth_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/algorithms/tof/tof_depth_filter.h"
#include "framework/log/logger.h"

using namespace tof;

namespace {

constexpr float kCentreRatio = 0.04f, kModeRatio = 0.03f, kNoDepth = -1.0f;
constexpr sWindow kLargeRegion = {225, 280, 550, 440}, kSmallRegion = {300, 300, 200, 200};
constexpr uint32_t kKindCentre = 0, kKindModeD = 1, kKindModeE = 2, kKindSmall = 3;
constexpr uint32_t kWindowC = 14, kWindowE = 15, kUnit = 1000;
constexpr float kSteps[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

sBounds Centre(float fx, float fy, uint32_t W, uint32_t H) {
    const float x0 = (1 - fx) * W / 2, y0 = (1 - fy) * H / 2;
    return {x0, x0 + fx * W, y0, y0 + fy * H};
}

sWindow Mapped(float scale, const sWindow& w) {
    const CProcWindowService::sNormRect in{w.x, w.y, w.w, w.h};
    CProcWindowService::sNormRect out{};
    CProcWindowService::MapRawNormalizedRect(scale, &in, &out);
    return {out.x, out.y, out.width, out.height};
}

float SecondMean(const sCIspTofDepthPointCloud& c) {
    const uint32_t n = c.count < kMaxPoints ? c.count : kMaxPoints;
    // A cloud without points has no mean: 0, its regions invalid anyway.
    if (!n) return 0.0f;
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += c.second[i];
    return static_cast<float>(sum / n);
}

}  // namespace

sDepthResult CDepthProcTof::Region(uint32_t ch, const sCIspTofDepthPointCloud& cloud, const sBounds& b, float minRatio,
                                   uint32_t kind, const sWindow& region, float secondMean) {
    const sRegionDepth d = TargetDepth(ViewOf(cloud), b, minRatio, mConfig[ch].defaultDepth, *mHistogram);
    sDepthResult r{};
    r.kind = kind;
    r.region = region;
    r.mapped = Mapped(mConfig[ch].scale, region);
    r.targetDepth = d.target;
    r.keptRatio = d.keptRatio;
    r.kept = d.kept;
    r.inRegion = d.inRegion;
    r.range = d.range;
    r.spread = d.spread;
    r.farDepth = r.nearDepth = kNoDepth;
    r.secondMean = secondMean;
    r.invalid = d.invalid;
    return r;
}

sDepthResult CDepthProcTof::PartitionedRegion(uint32_t ch, const sCIspTofDepthPointCloud& cloud, const sBounds& b,
                                              float minRatio, uint32_t kind, const sWindow& region, float secondMean,
                                              sPartition* partition) {
    *partition = Partition(cloud, b, minRatio, mConfig[ch].defaultDepth, *mHistogram, *mParts);
    sDepthResult r = Region(ch, cloud, b, minRatio, kind, region, secondMean);
    r.farDepth = partition->farDepth;
    r.nearDepth = partition->nearDepth;
    memcpy(r.statusCounts, partition->counts, sizeof r.statusCounts);
    return r;
}

// Modes C and E: window 0's corner to the far corner of window `last`.
void CDepthProcTof::ModeSpan(uint32_t ch, const sCIspTofDepthPointCloud& cloud, uint32_t W, uint32_t H, uint32_t last,
                             uint32_t kind, float minRatio, bool temporal, float secondMean, sDepthResult* out) {
    const sWindow& a = mConfig[ch].window[0];
    const sWindow& z = mConfig[ch].window[last];
    const uint32_t right = uint32_t{z.x} + z.w, bottom = uint32_t{z.y} + z.h;
    const sBounds b{static_cast<float>(W * a.x / kUnit), static_cast<float>(W * right / kUnit),
                    static_cast<float>(H * a.y / kUnit), static_cast<float>(H * bottom / kUnit)};
    // A last window whose far corner lies before window 0's (empty, or
    // outside the frame) spans nothing: no size, rather than one wrapped
    // round to near 65536; its bounds hold no point either.
    const sWindow region{a.x, a.y, static_cast<uint16_t>(right > a.x ? right - a.x : 0),
                         static_cast<uint16_t>(bottom > a.y ? bottom - a.y : 0)};
    sPartition p;
    *out = PartitionedRegion(ch, cloud, b, minRatio, kind, region, secondMean, &p);
    if (temporal)
        mPublishedFlag =
            TemporalStep(mTemporal, p.counts[0] + p.counts[2], out->targetDepth, out->farDepth, out->invalid != 0);
    out->twoPlane = mPublishedFlag;
}

// Mode D: window 0 grown by a quarter of its size a side per step.
void CDepthProcTof::ModeExpand(uint32_t ch, const sCIspTofDepthPointCloud& cloud, uint32_t W, uint32_t H,
                               float secondMean, sDepthResult* out) {
    const sWindow& w = mConfig[ch].window[0];
    sDepthResult best{};
    for (uint32_t k = 0; k < sizeof kSteps / sizeof kSteps[0]; ++k) {
        const float f = kSteps[k];
        const float ox = std::clamp(w.x - f * w.w, 0.0f, float{kUnit}),
                    oy = std::clamp(w.y - f * w.h, 0.0f, float{kUnit});
        const float sx = w.w * (1 + 2 * f), sy = w.h * (1 + 2 * f);
        const sBounds b{ox * W / kUnit, (ox + sx) * W / kUnit, oy * H / kUnit, (oy + sy) * H / kUnit};
        sPartition p;
        const sDepthResult r = PartitionedRegion(ch, cloud, b, kModeRatio, kKindModeD, w, secondMean, &p);
        if (k == 0 || r.targetDepth < best.targetDepth) {
            best = r;
            best.step = k;
        }
    }
    best.twoPlane = mPublishedFlag;
    *out = best;
}

void CDepthProcTof::ChannelRecord(uint32_t ch, const sCIspTofDepthPointCloud& cloud, uint32_t W, uint32_t H) {
    const sChannelConfig& c = mConfig[ch];
    sDepthRecord rec{};
    memcpy(&rec.timeCode, cloud.trailer + kTrailerTimeAt, sizeof rec.timeCode);
    rec.scale = c.scale;
    const float m = SecondMean(cloud);
    rec.result[0] = Region(ch, cloud, Centre(mLargeX, mLargeY, W, H), kCentreRatio, kKindCentre, kLargeRegion, m);
    rec.result[2] = Region(ch, cloud, Centre(mSmallX, mSmallY, W, H), kCentreRatio, kKindSmall, kSmallRegion, m);
    rec.result[1] = rec.result[0];
    if (c.modeC) ModeSpan(ch, cloud, W, H, kWindowC, kKindCentre, kCentreRatio, ch == 0, m, &rec.result[1]);
    if (c.modeD) ModeExpand(ch, cloud, W, H, m, &rec.result[1]);
    if (c.modeE) ModeSpan(ch, cloud, W, H, kWindowE, kKindModeE, kModeRatio, false, m, &rec.result[1]);
    mPublished[ch] = rec;
    if (CDepthService* s = CDepthService::ms_depthService) {
        sDepthServiceFocusData entry;
        static_assert(sizeof entry == sizeof rec);
        memcpy(&entry, &rec, sizeof entry);
        s->PushDepthFocusEntry(ch, entry);
    }
}
