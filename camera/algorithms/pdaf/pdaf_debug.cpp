/*
 * Packs one frame's phase-detection state into fixed byte layouts. Metadata::Save fills a block
 * with a flow section from infos[0], a correlation section from infos[1], a ring of past decisions
 * and the region-of-interest map. It reads the version and ring position back from that block, so
 * the caller must keep the block between frames. Channel::Set builds a smaller record of one
 * sample with its tile words packed at the end; size() measures it from its own header and Print
 * logs it as base64. Both records share the code and word helpers, which fit values to their bit
 * fields before shifting them.
 */
#include "camera/algorithms/pdaf/pdaf_debug.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/le_bytes.h"
#include "camera/algorithms/pdaf/pdaf_controller.h"
#include "camera/algorithms/pdaf/pdaf_roi.h"
#include "camera/algorithms/pdaf/pdaf_scene.h"
#include "framework/log/logger.h"

namespace PDAF {

// Metadata::Save widens this to 64 bits and stores it at byte 4 of the block.
uint32_t test = 0;

namespace Debug {
namespace {

using camera_bytes::Put;

int32_t clampi(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }
// Rounds up so that a small non-zero amount stays visible after scaling: a weight of 1 divided by
// 32 gives 1, not 0. The divisor must not be zero.
int64_t ceilDiv(uint64_t a, uint64_t b) { return static_cast<int64_t>((a + b - 1) / b); }

// Takes eight bytes in the order x, w, y, h, so a reader must not expect both origins first.
void rect4(uint8_t* p, const Rect& r) {
    Put<int16_t>(p, 0, static_cast<int16_t>(r.x));
    Put<int16_t>(p, 2, static_cast<int16_t>(r.w));
    Put<int16_t>(p, 4, static_cast<int16_t>(r.y));
    Put<int16_t>(p, 6, static_cast<int16_t>(r.h));
}

void binWords(const Histogram& h, uint8_t* p) {
    for (int k = 0; k < Histogram::kBins; ++k)
        Put<uint32_t>(p, 4 * k, BinWord(h.bins[k].confidence, h.bins[k].count, h.bins[k].weighted));
}

// Gives a signed fixed-point field in two's complement. The limits must match the mask width: with
// scale 4 and mask 0x7FF, -1.5 becomes -6 and is stored as 0x7FA.
uint32_t defocusField(float d, int32_t scale, int32_t lo, int32_t hi, uint32_t mask) {
    return static_cast<uint32_t>(clampi(Round(d * static_cast<float>(scale)), lo, hi)) & mask;
}

// Without a manager the slots keep the zeros frameRecord wrote. Slots of 12 bytes start at 18 and
// the focus windows at 138, so there is room for ten objects.
void objects(const ROIManager* m, uint8_t* p) {
    if (!m) return;
    for (int i = 0; i < ROIManager::kObjects; ++i) {
        const ROIManager::Object& o = m->objects[i];
        uint8_t* e = p + 12 * i;
        rect4(e, o.rect);
        Put<uint16_t>(e, 8, static_cast<uint16_t>(clampi(o.hold, 0, 65535)));
        // Score in 1/128 steps, rounded to nearest: 1.0 is stored as 128, and scores near 2 or
        // above saturate at 255.
        e[10] = static_cast<uint8_t>(clampi(static_cast<int64_t>(o.score * 128.0f + 0.5f), 0, 255));
        e[11] = static_cast<uint8_t>(TypeCode(o.type) | (o.tracked ? 0x10 : 0));
    }
}

void frameRecord(const Sensor& s, const FrameInfo& f, const ROIManager* m, uint8_t* p) {
    // Clearing first makes a missing manager read as zeros, apart from the intent, which falls
    // back to 1.
    memset(p, 0, 164);
    Put<uint32_t>(p, 0, static_cast<uint32_t>(f.frame));
    rect4(p + 4, s.window);
    p[12] = static_cast<uint8_t>(s.binX);
    p[13] = static_cast<uint8_t>(s.binY);
    Put<uint16_t>(p, 14, f.focusPos);
    p[16] = static_cast<uint8_t>(m ? m->intent : 1);
    objects(m, p + 18);
    rect4(p + 138, f.afe.windows[0]);
    rect4(p + 146, f.afe.windows[1]);
    if (m) rect4(p + 154, m->visible);
}

// Nine-bit two's complement, so -1 becomes 0x1FF. Without the mask, the sign bits of a negative
// value would overwrite the higher fields it is combined with.
uint64_t nine(int32_t v) { return static_cast<uint64_t>(clampi(v, -256, 255)) & 0x1FF; }

void stateCorr(const SceneInfo& corr, const Controller* c, uint8_t* p, const Output* o) {
    memset(p, 0, 16);
    const SceneDefocus& s = corr.final();
    uint32_t w = defocusField(s.defocus, 4, -1024, 1023, 0x7FF);
    if (c) {
        // Range saturates at 31 in bits 11-15, the valid minimum takes bits 16-26 and the trigger
        // count saturates at 15 in bits 27-30, which leaves bit 31 for the histogram flag.
        w |= static_cast<uint32_t>(c->range < 31 ? (c->range > 0 ? c->range : 0) : 31) << 11;
        w |= static_cast<uint32_t>(clampi(c->minValid, 0, 2047)) << 16;
        w |= static_cast<uint32_t>(c->triggerCount < 15 ? (c->triggerCount > 0 ? c->triggerCount : 0) : 15) << 27;
    }
    w |= (s.corrHisto ? 1u : 0u) << 31;
    Put<uint32_t>(p, 0, w);
    Put<uint16_t>(p, 4, static_cast<uint16_t>(clampi(s.confidence, 0, 65535)));
    Put<uint16_t>(p, 6, static_cast<uint16_t>(clampi(s.valid, 0, 65535)));
    if (!c) return;
    // The 64-bit word holds the confidence minimum in bits 0-10, the counter in bits 11-22, four
    // signed nine-bit extremes from bits 23, 32, 41 and 50, and the sweep direction in bits 59 and
    // 60. Widening a field means moving those above it.
    uint64_t v = static_cast<uint64_t>(clampi(c->minConf, 0, 2047));
    v |= static_cast<uint64_t>(clampi(c->counter, 0, 4095)) << 11;
    v |= nine(c->max) << 23 | nine(c->min) << 32 | nine(c->max_stable) << 41 | nine(c->min_stable) << 50;
    if (o && o->searchPosCount > 0) {
        // Compares the first sweep position with the last, reading no further than index 31.
        // Rising positions set bit 59 and falling ones bit 60; a single position compares with
        // itself and sets neither.
        const unsigned last = (o->searchPosCount < 32 ? o->searchPosCount : 32) - 1;
        if (o->searchPositions[0] < o->searchPositions[last]) v |= uint64_t{1} << 59;
        if (o->searchPositions[0] > o->searchPositions[last]) v |= uint64_t{1} << 60;
    }
    Put<uint64_t>(p, 8, v);
}

void stateFlow(const SceneInfo& flow, uint8_t* p) {
    uint16_t conf;
    uint8_t type, extra;
    Put<uint32_t>(p, 0, StateFlow(flow, &conf, &type, &extra));
    Put<uint16_t>(p, 4, conf);
    p[6] = type;
    p[7] = extra;
}

// The output record and the state records, zero without an output or a
// controller.
void decision(const Scene& scene, const Controller* c, const Output* o, uint8_t* out, uint8_t* flow, uint8_t* corr) {
    // Runs before the null checks because SaveOutput clears its 16 bytes itself, and an output
    // without a controller is still recorded. A null flow or corr pointer skips that state record.
    SaveOutput(o, out);
    if (flow) memset(flow, 0, 8);
    if (corr) memset(corr, 0, 16);
    if (!o || !c) return;
    if (flow) stateFlow(scene.infos[0], flow);
    if (corr) stateCorr(scene.infos[1], c, corr, o);
}

}  // namespace

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN fails the comparison and
// gives INT32_MIN, which callers then clamp to their lower limit.
int32_t Round(float x) {
    if (!isfinite(x)) return x > 0 ? INT32_MAX : INT32_MIN;
    const float r = x >= 0 ? x + 0.5f : x - 0.5f;
    // 2147483520 is the largest float below 2^31; saturating from there keeps the cast within
    // int32_t, where an out-of-range conversion would be undefined.
    return r >= 2147483520.0f ? INT32_MAX : r <= -2147483520.0f ? INT32_MIN : static_cast<int32_t>(r);
}

// Codes must stay within 0 to 15, since callers pack them into four bits beside other fields.
// Unlisted types give 15, which keeps them apart from the default type's 0.
uint8_t TypeCode(uint8_t t) {
    switch (t) {
        case ROI_DEFAULT: return 0;
        case ROI_TAP: return 1;
        case ROI_HUMAN_FACE: return 2;
        case ROI_HUMAN: return 3;
        case ROI_PET: return 4;
        case ROI_SALIENCY: return 5;
        default: return 15;
    }
}

// Zero stands for any unlisted status. The result goes into three bits, so a code above 7 would
// not fit.
uint8_t StatusCode(uint32_t s) {
    switch (s) {
        case NO_DATA: return 1;
        case PENDING: return 2;
        case LOCKED: return 3;
        case TRACKING: return 4;
        default: return 0;
    }
}

uint8_t MethodCode(int32_t m) {
    switch (m) {
        case FocusingBehavior::CBAF_ONESHOT: return 1;
        case FocusingBehavior::CBAF_PEAKTRACKING: return 2;
        case FocusingBehavior::PDAF: return 3;
        case FocusingBehavior::TOFAF_RESTRICTED: return 4;
        case FocusingBehavior::TOFAF_INSTANT: return 5;
        default: return 0;
    }
}

// SaveOutput leaves two bits for this, 3 and 4, so a flash state above 3 would run into the light
// level that starts at bit 5.
uint8_t FlashCode(uint8_t f) { return f <= FLASH_STROBE ? f : 0; }

// Confidence counts units of 256, rounded up, in the low eight bits: 1 and 256 both give 1, 257
// gives 2. Count and weighted sum follow in quarter steps of 12 bits each, saturating at 1023.75.
uint32_t BinWord(float conf, float count, float weighted) {
    uint32_t c = 0;
    if (conf > 0) {
        const double v = floor((double(conf) + 255.0) / 256.0);
        // The bound is tested while the value is still a double, so a huge or infinite confidence
        // saturates before the integer conversion.
        c = v > 255 ? 255 : static_cast<uint32_t>(v);
    }
    const uint32_t n = static_cast<uint32_t>(clampi(Round(count * 4), 0, 4095));
    const uint32_t w = static_cast<uint32_t>(clampi(Round(weighted * 4), 0, 4095));
    return c | n << 8 | w << 20;
}

// Sample 0 packs the flow result and any other value the correlation result into the same eight
// bytes, so a reader must know the sample to interpret the third field.
void TileWord(const PixelEngine::TileResult& r, unsigned s, uint8_t out[8]) {
    const float d = s == 0 ? r.defocus : r.corrDefocus;
    const uint32_t w = s == 0 ? r.weight : r.corrTexture;
    uint32_t v = defocusField(d, 8, -2048, 2047, 0xFFF);
    // 65473 is the first weight that rounds up to 2047 units of 32, the most that 11 bits hold:
    // (65473 + 31) / 32 = 2047, while 65472 gives 2046.
    v |= (w >= 65473 ? 2047u : static_cast<uint32_t>(ceilDiv(w, 32))) << 12;
    // The top nine bits hold the flow count in units of 8, rounded up, or the correlation
    // confidence rescaled from thousandths to 1/256 steps, so 500 becomes 128. The 64-bit product
    // cannot overflow before the division.
    const uint32_t third = s == 0 ? static_cast<uint32_t>(ceilDiv(r.count, 8) < 511 ? ceilDiv(r.count, 8) : 511)
                                  : static_cast<uint32_t>((uint64_t{r.corrConfidence} * 256 + 500) / 1000 < 511
                                                              ? (uint64_t{r.corrConfidence} * 256 + 500) / 1000
                                                              : 511);
    v |= third << 23;
    Put<uint32_t>(out, 0, v);
    Put<uint16_t>(out, 4, s == 0 ? r.flags : r.corrFlags);
    out[6] = r.mapWeight;
    out[7] = 0;
}

// Channel::size() reads the tile counts back from bits 0-5 and 16-21, so moving those fields here
// means changing it too.
uint32_t RegionWord(const Region& r) {
    return static_cast<uint32_t>(clampi(r.tiles.x, 0, 63)) | static_cast<uint32_t>(clampi(r.tileSize.x, 0, 1023)) << 6 |
           static_cast<uint32_t>(clampi(r.tiles.y, 0, 63)) << 16 |
           static_cast<uint32_t>(clampi(r.tileSize.y, 0, 1023)) << 22;
}

uint32_t StateFlow(const SceneInfo& flow, uint16_t* confidence, uint8_t* type, uint8_t* extra) {
    const SceneDefocus& s = flow.final();
    uint32_t w = defocusField(s.defocus, 4, -1024, 1023, 0x7FF);
    // Percentile, valid count and total take seven bits each from bits 11, 18 and 25, and saturate
    // at 127.
    w |= static_cast<uint32_t>(clampi(static_cast<int64_t>(s.percentile + 0.5f), 0, 127)) << 11;
    w |= static_cast<uint32_t>(clampi(s.valid, 0, 127)) << 18;
    w |= static_cast<uint32_t>(clampi(s.total, 0, 127)) << 25;
    if (confidence) *confidence = static_cast<uint16_t>(clampi(s.confidence, 0, 65535));
    if (type) *type = TypeCode(s.type);
    // The low nibble is the object weight in sixteenths, so 0.5 gives 8 and 1.0 saturates at 15.
    // The high nibble is the level, also capped at 15.
    if (extra)
        *extra = static_cast<uint8_t>(clampi(static_cast<int64_t>(flow.objectWeight * 16), 0, 15) |
                                      (s.level < 15 ? s.level : 15) << 4);
    return w;
}

void SaveOutput(const Output* o, uint8_t* p) {
    memset(p, 0, 16);
    if (!o) return;
    const FrameInfo& f = o->frame;
    // Keeps the low 16 bits, so the stored number wraps to 0 after frame 65535.
    Put<uint16_t>(p, 0, static_cast<uint16_t>(f.frame));
    const uint32_t lux = f.lux < 0 ? 0 : f.lux > 1023 ? 1023 : static_cast<uint32_t>(f.lux);
    Put<uint16_t>(p, 2, static_cast<uint16_t>(StatusCode(o->status) | FlashCode(f.flashState) << 3 | lux << 5));
    p[4] = static_cast<uint8_t>(o->focusPos > 255 ? 255 : o->focusPos);
    p[5] = static_cast<uint8_t>(o->focusPosGoal > 255 ? 255 : o->focusPosGoal);
    Put<int16_t>(p, 6, static_cast<int16_t>(clampi(Round(o->focusPosTarget * 16), -32768, 32767)));
    Put<int16_t>(p, 8, static_cast<int16_t>(clampi(Round(o->targetSmoothing * 128), -32768, 32767)));
    p[10] = static_cast<uint8_t>(o->minStep > 255 ? 255 : o->minStep);
    p[11] = static_cast<uint8_t>(o->maxStep > 255 ? 255 : o->maxStep);
    // These flags fill all 16 bits: the method code takes bits 1-3 and the in-focus type bits
    // 8-11, so a further flag needs space elsewhere in the record.
    uint32_t flags = (f.lensFlag ? 1u : 0u) | static_cast<uint32_t>(MethodCode(f.focusMethod) & 7) << 1 |
                     (o->focusStable ? 1u : 0u) << 4 | (o->forcedTrigger ? 1u : 0u) << 5 |
                     (o->trackingMargin ? 1u : 0u) << 6 | (o->flags[0] ? 1u : 0u) << 7 |
                     static_cast<uint32_t>(TypeCode(o->inFocus.type) & 0xF) << 8 | (o->flags[1] ? 1u : 0u) << 12 |
                     (o->flags[2] ? 1u : 0u) << 13 | (o->flags[3] ? 1u : 0u) << 14 | (f.mdFlag ? 1u : 0u) << 15;
    Put<uint16_t>(p, 12, static_cast<uint16_t>(flags));
    for (int i = 0; i < 2; ++i) {
        const float v = f.oisDisplacement[i] * 256.0f;
        // Scaling by 256 and then halving stores steps of 1/128: 0.5 becomes 128, then 64, while
        // 1.0 reaches 128 and is clamped to 127. Non-finite values are stored as 0.
        const int32_t t = isfinite(v) ? clampi(static_cast<int64_t>(v), INT32_MIN, INT32_MAX) : 0;
        p[14 + i] = static_cast<uint8_t>(static_cast<int8_t>(clampi(t >> 1, -128, 127)));
    }
}

void SaveStats(const SceneInfo& I, uint8_t* p) {
    memset(p, 0, kStatsBytes);
    binWords(I.combined[SceneInfo::kAllFrame], p);
    binWords(I.combined[SceneInfo::kAllFiltered], p + 372);
    Put<uint16_t>(p, 744, static_cast<uint16_t>(clampi(Round(I.objectWeight * 256), 0, 511)));
    const SceneDefocus& s = I.final();
    // Level is stored in steps of four so that it fits the high nibble: 59 gives 14, and 60 or
    // more gives 15.
    p[746] = static_cast<uint8_t>(TypeCode(s.type) | (s.level < 60 ? s.level / 4 : 15) << 4);
    Put<uint16_t>(p, 748, static_cast<uint16_t>(clampi(s.total, 0, 65535)));
    Put<uint16_t>(p, 750, static_cast<uint16_t>(clampi(s.valid, 0, 65535)));
    Put<uint32_t>(p, 752, static_cast<uint32_t>(clampi(s.confidence, 0, 65535)));
    for (int k = 0; k < 3; ++k) {
        Put<uint16_t>(p, 756 + 2 * k, static_cast<uint16_t>(clampi(Round(I.summary[k].percentile * 512), 0, 65535)));
        Put<int16_t>(p, 762 + 2 * k, static_cast<int16_t>(clampi(Round(I.summary[k].defocus * 64), -32768, 32767)));
    }
}

// Unused tile slots stay zero, which keeps the aggregate at byte 1040 whatever the tile count. The
// sample selects the tile results but not the aggregate, which is the same for both.
void SaveRegion(const Region& r, unsigned s, uint8_t* p) {
    memset(p, 0, kRegionBytes);
    Put<uint16_t>(p, 0, static_cast<uint16_t>(r.enabled | (TypeCode(r.type) & 0xF) << 8));
    rect4(p + 2, r.tiled);
    Put<uint32_t>(p, 10, RegionWord(r));
    const int32_t n = r.tileCount() < 0 ? 0 : r.tileCount() > Region::kMaxTiles ? Region::kMaxTiles : r.tileCount();
    for (int32_t t = 0; t < n; ++t) TileWord(r.tile[t].result, s, p + 16 + 8 * t);
    const Region::Aggregate& a = r.aggregate;
    const uint32_t w = static_cast<uint32_t>(ceilDiv(a.weight, 32) < 2047 ? ceilDiv(a.weight, 32) : 2047);
    // Unlike the nine-bit count in a flow tile word, the aggregate count has eight bits and
    // saturates at 255, leaving bit 31 clear.
    const uint32_t c = static_cast<uint32_t>(ceilDiv(a.count, 8) < 255 ? ceilDiv(a.count, 8) : 255);
    Put<uint32_t>(p, 1040, defocusField(a.defocus, 8, -2048, 2047, 0xFFF) | w << 12 | c << 23);
    Put<uint16_t>(p, 1044, a.flags);
}

uint16_t Metadata::version() const { return camera_bytes::Arg<uint16_t>(bytes, 0); }

void Metadata::Save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene, const ROIManager* roi,
                    const Controller* c, const Output* o, Metadata& m) {
    uint8_t* b = m.bytes;
    uint8_t* flow = b + 12;
    frameRecord(sensor, frame, roi, flow);
    decision(scene, c, o, flow + 164, flow + 180, nullptr);
    SaveStats(scene.infos[0], flow + 188);
    for (int k = 0; k < 3; ++k) SaveRegion(scene.regions[k], 0, flow + 956 + 1048 * k);
    uint8_t* corr = b + 4112;
    frameRecord(sensor, frame, roi, corr);
    decision(scene, c, o, corr + 164, nullptr, corr + 180);
    SaveStats(scene.infos[1], corr + 196);
    for (int k = 0; k < 3; ++k) SaveRegion(scene.regions[k], 1, corr + 964 + 1048 * k);
    // Version 0 marks a block not yet written. Starting at the last slot makes the increment below
    // wrap, so the first decision lands in slot 0.
    if (m.version() == 0) Put<uint16_t>(b, 19740, kHistory - 1);
    uint16_t index = camera_bytes::Arg<uint16_t>(b, 19740), entries = camera_bytes::Arg<uint16_t>(b, 19742);
    // The entry count stops at kHistory while the index keeps wrapping. Once the ring is full,
    // each new decision replaces the oldest one.
    entries = entries + 1u < kHistory ? static_cast<uint16_t>(entries + 1) : kHistory;
    index = index + 1u >= kHistory ? 0 : static_cast<uint16_t>(index + 1);
    // A slot is 40 bytes: 16 of output, 8 of flow state and 16 of correlation state. The ring ends
    // where its index is stored at 19740, so it has room for 288 slots.
    uint8_t* h = b + 8220 + 40 * index;
    decision(scene, c, o, h, h + 16, h + 24);
    Put<uint16_t>(b, 19740, index);
    Put<uint16_t>(b, 19742, entries);
    // Clears the previous frame's map, which would otherwise remain when no manager is passed.
    memset(b + 19744, 0, kMetadataBytes - 19744);
    if (roi) {
        const MiniMap& map = roi->map;
        Put<uint16_t>(b, 19744, static_cast<uint16_t>(map.channel));
        Put<uint32_t>(b, 19748, static_cast<uint32_t>(map.frame));
        Put<uint16_t>(b, 19752, static_cast<uint16_t>(map.size.x));
        Put<uint16_t>(b, 19754, static_cast<uint16_t>(map.size.y));
        Put<uint16_t>(b, 19756, static_cast<uint16_t>(map.stride));
        Put<uint16_t>(b, 19758, static_cast<uint16_t>(map.rect.x));
        Put<uint16_t>(b, 19760, static_cast<uint16_t>(map.rect.y));
        // The map rectangle is stored by its edges, with x + w and y + h one past the last column
        // and row, unlike the origin and extent pairs used elsewhere.
        Put<uint16_t>(b, 19762, static_cast<uint16_t>(map.rect.x + map.rect.w));
        Put<uint16_t>(b, 19764, static_cast<uint16_t>(map.rect.y + map.rect.h));
        b[19766] = map.low;
        b[19767] = map.high;
        memcpy(b + 19768, map.data, MiniMap::kBytes);
    }
    memset(b + 2, 0, 2);
    Put<uint64_t>(b, 4, test);
    // Must follow the version test above, and kVersion must not be 0: either mistake would restart
    // the ring and rewrite slot 0 on every save.
    Put<uint16_t>(b, 0, kVersion);
}

}  // namespace Debug

namespace Trace {
namespace {
using camera_bytes::Put;
int32_t clampi(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }
void rect4(uint8_t* p, const Rect& r) {
    Put<int16_t>(p, 0, static_cast<int16_t>(r.x));
    Put<int16_t>(p, 2, static_cast<int16_t>(r.w));
    Put<int16_t>(p, 4, static_cast<int16_t>(r.y));
    Put<int16_t>(p, 6, static_cast<int16_t>(r.h));
}
}  // namespace

// Any source may be null; its fields then keep the zeros from the initial clear. Without a scene
// the region words are zero too, so size() gives just the header. The controller argument is not
// used.
void Channel::Set(const Sensor* sensor, const ROIManager* roi, const Scene* scene, const Controller*,
                  const FrameInfo* frame, const Output* output, unsigned long sample, Channel& t) {
    uint8_t* p = t.bytes;
    memset(p, 0, sizeof t.bytes);
    const unsigned s = sample ? 1 : 0;
    Put<uint16_t>(p, 2, kFormat);
    p[12] = static_cast<uint8_t>(s);
    if (frame) {
        p[0] = frame->channel;
        Put<uint64_t>(p, 4, frame->frame);
        Put<uint16_t>(p, 28, frame->focusPos);
        rect4(p + 150, frame->afe.windows[0]);
        rect4(p + 158, frame->afe.windows[1]);
    }
    if (sensor) {
        if (sensor->descr) {
            Put<uint16_t>(p, 14, static_cast<uint16_t>(sensor->descr->sizeX));
            Put<uint16_t>(p, 16, static_cast<uint16_t>(sensor->descr->sizeY));
        }
        rect4(p + 18, sensor->window);
        p[26] = static_cast<uint8_t>(sensor->binX);
        p[27] = static_cast<uint8_t>(sensor->binY);
    }
    if (roi) {
        for (int i = 0; i < ROIManager::kObjects; ++i) {
            const ROIManager::Object& o = roi->objects[i];
            uint8_t* e = p + 30 + 12 * i;
            rect4(e, o.rect);
            Put<uint16_t>(e, 8, static_cast<uint16_t>(clampi(o.hold, 0, 65535)));
            e[10] = static_cast<uint8_t>(clampi(static_cast<int64_t>(o.score * 128.0f + 0.5f), 0, 255));
            e[11] = static_cast<uint8_t>(Debug::TypeCode(o.type) | (o.tracked ? 0x10 : 0));
        }
        rect4(p + 166, roi->visible);
    }
    if (scene) {
        const SceneInfo& I = scene->infos[s];
        // Goes through a temporary because the two layouts differ. Histograms and the eight bytes
        // of totals are copied, but the object weight is clamped to 512 instead of 511 and the
        // level is capped at 15 without dividing by four.
        uint8_t stats[Debug::kStatsBytes];
        Debug::SaveStats(I, stats);
        memcpy(p + 176, stats, 744);
        Put<uint16_t>(p, 920, static_cast<uint16_t>(clampi(Debug::Round(I.objectWeight * 256), 0, 512)));
        const SceneDefocus& f = I.final();
        p[922] = static_cast<uint8_t>(Debug::TypeCode(f.type) | (f.level < 15 ? f.level : 15) << 4);
        memcpy(p + 924, stats + 748, 8);
        for (int k = 0; k < 3; ++k)
            Put<uint16_t>(p, 932 + 2 * k,
                          static_cast<uint16_t>(clampi(Debug::Round(I.summary[k].percentile * 512), 0, 65535)));
        for (int k = 0; k < 3; ++k)
            Put<int16_t>(p, 938 + 2 * k,
                         static_cast<int16_t>(clampi(Debug::Round(I.summary[k].defocus * 64), -32768, 32767)));
        // Runs on across the regions, so tile words lie back to back without padding. A reader
        // finds a region's first tile by adding up the tile counts of the regions before it.
        uint32_t words = 0;
        for (int k = 0; k < Scene::kRegions; ++k) {
            const Region& r = scene->regions[k];
            uint8_t* h = p + 950 + 14 * k;
            // The type sits directly above the enable bit here, in bits 1-4, not at bit 8 as in
            // SaveRegion.
            Put<uint16_t>(h, 0, static_cast<uint16_t>((r.enabled ? 1 : 0) | (Debug::TypeCode(r.type) & 0xF) << 1));
            rect4(h + 2, r.tiled);
            Put<uint32_t>(h, 10, Debug::RegionWord(r));
            const int32_t n = r.tileCount() < 0                   ? 0
                              : r.tileCount() > Region::kMaxTiles ? Region::kMaxTiles
                                                                  : r.tileCount();
            for (int32_t i = 0; i < n && words < kMaxTileWords; ++i, ++words)
                Debug::TileWord(r.tile[i].result, s, p + kHeaderBytes + 8 * words);
        }
    }
    if (output) {
        p[944] = static_cast<uint8_t>(output->focusPos > 255 ? 255 : output->focusPos);
        p[945] = static_cast<uint8_t>(output->focusPosGoal > 255 ? 255 : output->focusPosGoal);
        Put<int16_t>(p, 946, static_cast<int16_t>(clampi(Debug::Round(output->focusPosTarget * 16), -32768, 32767)));
        // Shares bits 0-3 with the flags of SaveOutput but differs above them: type in bits 4-7,
        // stable at 8, forced at 9 and status in bits 10-12.
        const uint32_t flags =
            (output->frame.lensFlag ? 1u : 0u) | (Debug::MethodCode(output->frame.focusMethod) & 7u) << 1 |
            (Debug::TypeCode(output->inFocus.type) & 0xFu) << 4 | (output->focusStable ? 1u : 0u) << 8 |
            (output->forcedTrigger ? 1u : 0u) << 9 | (Debug::StatusCode(output->status) & 7u) << 10;
        Put<uint16_t>(p, 948, static_cast<uint16_t>(flags));
    }
}

// Uses the region words already in the record, so Set must have run first. Three regions of 8 by 6
// tiles give 144 tile words, or 1152 bytes after the header, if the cap allows that many.
size_t Channel::size() const {
    uint32_t tiles = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t w = camera_bytes::Arg<uint32_t>(bytes, 950 + 14 * k + 10);
        tiles += (w & 63) * ((w >> 16) & 63);
    }
    return kHeaderBytes + 8 * (tiles < kMaxTileWords ? tiles : kMaxTileWords);
}

// The first line leaves the data string open, and the last base64 line closes both the string and
// the object, so the log lines must be joined in order.
void Channel::Print() const {
    CLogger::Print(":pdaf:{\"ch\":%d,\"index\":%lld,\"type\":\"%s\",\"data\":\"..\n", bytes[0],
                   static_cast<long long>(camera_bytes::Arg<uint64_t>(bytes, 4)), "channel");
    PrintBase64Buffer(reinterpret_cast<const char*>(bytes), size(), ":pdaf:..%s..\n", ":pdaf:..%s\"}\n", 108);
}

// Both formats must take one string argument. A null last format falls back to the middle one, and
// a null middle one to plain text.
void PrintBase64Buffer(const char* data, size_t n, const char* middle, const char* last, size_t perLine) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* mid = middle ? middle : "%s";
    const char* end = last ? last : mid;
    if (perLine == 0) perLine = 108;
    // The cap keeps a full line and its terminating zero inside the 244-byte buffer. A multiple of
    // four keeps whole base64 groups on a line: the default 108 characters carry 81 bytes.
    if (perLine > 240) perLine = 240;
    char line[244];
    size_t used = 0, emitted = 0;
    const size_t total = (n + 2) / 3 * 4;
    auto flush = [&](bool final) {
        line[used] = 0;
        CLogger::Print(final ? end : mid, line);
        used = 0;
    };
    // Empty input still prints the last format once, so a caller that opened a string gets it
    // closed.
    if (!data || n == 0) {
        line[0] = 0;
        CLogger::Print(end, line);
        return;
    }
    for (size_t i = 0; i < n; i += 3) {
        // The cast stops bytes of 0x80 and above from being sign-extended where char is signed,
        // which would corrupt the other bytes of the group.
        const uint32_t a = static_cast<uint8_t>(data[i]);
        const uint32_t b = i + 1 < n ? static_cast<uint8_t>(data[i + 1]) : 0;
        const uint32_t c = i + 2 < n ? static_cast<uint8_t>(data[i + 2]) : 0;
        const uint32_t v = a << 16 | b << 8 | c;
        // Missing bytes count as zero bits and become padding: four input bytes give eight
        // characters, the last two of them '='.
        const char q[4] = {kAlphabet[v >> 18 & 63], kAlphabet[v >> 12 & 63], i + 1 < n ? kAlphabet[v >> 6 & 63] : '=',
                           i + 2 < n ? kAlphabet[v & 63] : '='};
        for (char ch : q) {
            line[used++] = ch;
            ++emitted;
            // A line that fills up on the very last character is held for the final flush. With 81
            // bytes and 108 characters per line, one line is printed, in the last format.
            if (used == perLine && emitted < total) flush(false);
        }
    }
    flush(true);
}

}  // namespace Trace
}  // namespace PDAF
