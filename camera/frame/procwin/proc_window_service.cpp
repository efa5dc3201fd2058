/*
 * Keeps, for each channel, a database of the crop windows and output sizes that frames were
 * recorded with, and converts rectangles using them. The setters stage switches in the channel's
 * current entry, and ProcWindowSet copies them, together with the masked windows and sizes, either
 * into that same entry or into a 32-slot ring keyed by frame. The first ring recording puts the
 * channel in history mode, which lasts until FlushData. Readers go through Find, which settles on
 * an entry whatever the frame number. The free functions at the end work on fractional windows,
 * and the statistics mapping reaches the database through the instance pointer.
 */
#include "camera/frame/procwin/proc_window_service.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

namespace {

constexpr uint32_t kChipWithoutSbsScaling = 9;

// Reads a stored word as two's complement, so 0xFFFFFFFB becomes -5. Window origins may be
// negative and need this before any arithmetic wider than 32 bits or in float.
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

// A count of 0 or above six becomes six, so the channel index always stays inside mLocks.
CProcWindowService::CProcWindowService(const char* name, CObject* parent, uint32_t channelCount)
    : CObject(name, parent),
      mChannelCount(static_cast<uint8_t>(channelCount == 0 || channelCount > kChannels ? kChannels : channelCount)) {
    mFesInSbs = ChipIDGet() != kChipWithoutSbsScaling;
    mRecords = static_cast<sChannel*>(_ruzCalloc(mChannelCount, sizeof(sChannel)));
    for (uint32_t ch = 0; ch < mChannelCount; ++ch) {
        // The lock has to be in place before FlushData runs, because FlushData takes it.
        mLocks[ch] = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
        FlushData(ch, true);
    }
    // Published last, once every channel has been flushed into its empty state.
    instance = this;
}

CProcWindowService::~CProcWindowService() {
    // Locks go back only while the pool still exists, since it may be torn down before this
    // service.
    for (uint32_t ch = 0; ch < mChannelCount; ++ch)
        if (mLocks[ch] && CResourcePool::instance) CResourcePool::instance->Return(mLocks[ch]);
    _ruzFree(mRecords);
    mRecords = nullptr;
    // A service constructed later may have taken over the pointer, and it must stay published.
    if (instance == this) instance = nullptr;
}

void CProcWindowService::Info() const {
    const RuzOutputter out = Out();
    if (!out || !mRecords) return;
    static constexpr const char* kNames[] = {"readout", "raw crop", "front end", "back end"};
    for (uint32_t ch = 0; ch < mChannelCount; ++ch) {
        const sChannel& c = mRecords[ch];
        // A channel without a recording since its last flush has nothing to print.
        if (!c.sets) continue;
        // write is the next slot to fill, so the newest entry lies one behind it. Adding kRing
        // first keeps the unsigned arithmetic from going below zero: with write at 0 the index is
        // 31.
        const sEntry& e = c.history ? c.ring[(c.write + kRing - 1) % kRing] : c.current;
        out("ProcWin ch %u frame %u%s:", ch, e.frame, c.history ? "" : " (current)");
        for (uint32_t i = 0; i < 4; ++i) {
            const sRect& r = e.rects[i];
            out(" %s [%d %d %u %u]", kNames[i], S(r.x), S(r.y), r.width, r.height);
        }
        out("\n");
    }
}

// ---- the database

void CProcWindowService::FlushData(uint32_t ch, bool all) {
    sChannel* c = Channel(ch);
    if (!c) return;
    CScopedLock lock(Lock(ch));
    // Whatever must outlive the memset is copied out first and put back after it.
    const sEntry current = c->current;
    const sGdcCfg gdc = c->gdc;
    const uint32_t lens = c->lens, w = c->sensorWidth, h = c->sensorHeight;
    const uint8_t bh = c->binH, bv = c->binV;
    memset(c, 0, sizeof *c);
    if (!all) c->current = current;
    // The lens and sensor configuration belong to the channel, not to its frames.
    c->gdc = gdc, c->lens = lens, c->sensorWidth = w, c->sensorHeight = h, c->binH = bh, c->binV = bv;
    // Zeroed slots would look like recordings of frame 0, so each gets the empty key. The latest
    // tables need kNoSlot for the same reason, as 0 is a valid slot.
    for (sEntry& e : c->ring) e.frame = kEmptyKey;
    for (uint16_t& i : c->latestRect) i = kNoSlot;
    for (uint16_t& i : c->latestSize) i = kNoSlot;
    c->latestGdc = kNoSlot;
}

// Only stages the switches. An entry in the ring takes them over when ProcWindowSet next records
// it, so frames already recorded keep their values until then. The next three setters work the
// same way.
void CProcWindowService::FsclEnableSet(uint32_t ch, bool video, bool still) {
    if (sChannel* c = Channel(ch)) c->current.fesVideo = video, c->current.fesStill = still;
}

void CProcWindowService::SbsStillEnableSet(uint32_t ch, bool enable) {
    if (sChannel* c = Channel(ch)) c->current.sbsStill = enable;
}

void CProcWindowService::AuxSclCascadeEn(uint32_t ch, bool enable) {
    if (sChannel* c = Channel(ch)) c->current.cascade = enable;
}

void CProcWindowService::ISPInputCropSet(uint32_t ch, const sRect& crop) {
    if (sChannel* c = Channel(ch)) c->current.ispCrop = crop;
}

void CProcWindowService::SensorCfgSet(uint32_t ch, uint32_t lens, uint32_t width, uint32_t height, bool binV,
                                      bool binH) {
    if (sChannel* c = Channel(ch))
        c->lens = lens, c->sensorWidth = width, c->sensorHeight = height, c->binV = binV, c->binH = binH;
}

// In history mode this changes a frame that is already in the ring, and latestVirtual carries the
// value to later recordings. A frame that is not found changes nothing, latestVirtual included.
void CProcWindowService::BESVirtualCropEn(uint32_t ch, bool enable, uint32_t frame) {
    sChannel* c = Channel(ch);
    if (!c) return;
    CScopedLock lock(Lock(ch));
    if (!c->history) {
        c->current.virtualCrop = enable;
        c->latestVirtual = enable;
        return;
    }
    for (sEntry& e : c->ring)
        if (e.frame == frame) {
            e.virtualCrop = enable;
            c->latestVirtual = enable;
            return;
        }
}

// The model configuration belongs to the channel and is stored even when the frame is not found; a
// null cfg keeps the previous one. The enables and strengths belong to an entry: the current one,
// or with record the frame's slot, which then becomes the source that new frames inherit from.
void CProcWindowService::GdcCfgSet(uint32_t ch, const sGdcCfg* cfg, uint32_t frame, bool record, bool enVideo,
                                   bool enStill, float strengthVideo, float strengthStill) {
    sChannel* c = Channel(ch);
    if (!c) return;
    CScopedLock lock(Lock(ch));
    if (cfg) c->gdc = *cfg;
    sEntry* e = nullptr;
    if (!record) {
        e = &c->current;
    } else {
        for (uint16_t s = 0; s < kRing && !e; ++s)
            if (c->ring[s].frame == frame) e = &c->ring[s], c->latestGdc = s;
    }
    if (!e) return;
    e->gdcVideo = enVideo, e->gdcStill = enStill, e->strengthVideo = strengthVideo, e->strengthStill = strengthStill;
}

// Merges one recording into an entry. Windows and sizes outside the masks keep their values when
// the frame already has a slot; a new frame inherits them from the latest recording that set them.
// The order matters: staged switches first, then windows and sizes, then the normalised windows,
// and the latest tables last.
void CProcWindowService::ProcWindowSet(uint32_t ch, uint32_t frame, const sRect* rects, const sSize* sizes, bool record,
                                       uint32_t rectMask, uint32_t sizeMask, uint32_t vision, uint32_t pde, bool sbs,
                                       bool hShift, bool setVision, bool setPde) {
    sChannel* c = Channel(ch);
    // Once a channel has history, a recording without it is dropped until FlushData ends that
    // mode.
    if (!c || (c->history && !record)) return;
    // A null array clears its mask, so the loops below do not read it and the stored masks show
    // nothing set.
    if (!rects) rectMask = 0;
    if (!sizes) sizeMask = 0;
    CScopedLock lock(Lock(ch));
    sEntry* e = &c->current;
    uint16_t slot = 0;
    bool fresh = false;
    if (record) {
        c->history = true;
        bool found = false;
        for (uint16_t s = 0; s < kRing && !found; ++s)
            if (c->ring[s].frame == frame) slot = s, found = true;
        // A new frame takes the slot at write, which holds the oldest entry once the ring has
        // filled.
        if (!found) slot = c->write, fresh = true;
        e = &c->ring[slot];
    }
    e->frame = frame;
    if (setVision) e->vision = vision;
    if (setPde) e->pde = pde;
    e->sbsVideo = sbs;
    e->hShift = hShift ? 1 : 0;
    e->fesInSbs = mFesInSbs;
    const sEntry& cur = c->current;
    // The switches come before the window loop because window 1 uses the entry's own ispCrop.
    // Without record both sides are the same entry, and these copies change nothing.
    e->sbsStill = cur.sbsStill, e->fesVideo = cur.fesVideo, e->fesStill = cur.fesStill;
    e->cascade = cur.cascade, e->ispCrop = cur.ispCrop;
    e->virtualCrop = c->latestVirtual;
    for (uint32_t i = 0; i < kRects; ++i) {
        if (rectMask >> i & 1) {
            e->rects[i] = rects[i];
            // The raw crop is stored with the input crop's origin added: {10, 20} with a crop at
            // {4, 2} becomes {14, 22}. Unsigned wrap-around gives the right sum for negative
            // origins too. An inherited window 1 already includes the shift and does not get it
            // again.
            if (i == 1) e->rects[1].x += e->ispCrop.x, e->rects[1].y += e->ispCrop.y;
            if (i == 7) e->sizes[6] = {rects[7].width, rects[7].height};
            if (i == 8) e->sizes[7] = {rects[8].width, rects[8].height};
        } else if (fresh) {
            // The table holds a slot, not a frame. When that slot is the one being reused, the
            // copy is onto itself, so a window last set more than 32 frames ago still carries
            // over. Without any earlier recording the current entry supplies it.
            const uint16_t from = c->latestRect[i];
            e->rects[i] = from < kRing ? c->ring[from].rects[i] : cur.rects[i];
        }
    }
    for (uint32_t j = 0; j < kSizes; ++j) {
        if (sizeMask >> j & 1) {
            e->sizes[j] = sizes[j];
        } else if (fresh) {
            const uint16_t from = c->latestSize[j];
            e->sizes[j] = from < kRing ? c->ring[from].sizes[j] : cur.sizes[j];
        }
    }
    // Runs after both loops because one window's fractions depend on the origins and sizes of
    // others.
    UpdateNormalized(*e, rectMask);
    if (record) {
        for (uint32_t i = 0; i < kRects; ++i)
            if (rectMask >> i & 1) c->latestRect[i] = slot;
        for (uint32_t j = 0; j < kSizes; ++j)
            if (sizeMask >> j & 1) c->latestSize[j] = slot;
        // Only a new frame advances write, so recording frame 100 twice uses one slot. A repeated
        // frame also keeps the correction enables that GdcCfgSet gave it.
        if (fresh) {
            const sEntry& g = c->latestGdc < kRing ? c->ring[c->latestGdc] : cur;
            e->gdcVideo = g.gdcVideo, e->gdcStill = g.gdcStill;
            e->strengthVideo = g.strengthVideo, e->strengthStill = g.strengthStill;
            c->write = static_cast<uint16_t>((c->write + 1) % kRing);
        }
    }
    ++c->sets;
    c->lastRectMask = rectMask, c->lastSizeMask = sizeMask;
}

void CProcWindowService::ProcWindowSet(uint32_t ch, const sWindowSet& s) {
    ProcWindowSet(ch, s.frame, s.rects, s.sizes, s.record, s.rectMask, s.sizeMask, s.vision, s.pde, s.sbs,
                  s.binning != 0, s.setVision, s.setPde);
}

// Searches from the newest entry backwards and never returns null, so callers use the result
// unchecked. The pointer leads into the channel's storage and holds only while the caller keeps
// the lock.
CProcWindowService::sEntry* CProcWindowService::Find(sChannel& c, uint32_t frame) {
    if (!c.history) return &c.current;
    for (uint32_t k = 1; k <= kRing; ++k) {
        sEntry& e = c.ring[(c.write + kRing - k) % kRing];
        if (e.frame == frame) return &e;
    }
    sEntry& newest = c.ring[(c.write + kRing - 1) % kRing];
    // A frame 32 or more behind the newest gets the slot at write, the oldest in a full ring; any
    // other miss gets the newest. With 200 to 231 recorded, 191 answers from 200 and 232 from 231.
    // The 64-bit subtraction cannot overflow.
    if (int64_t{S(frame)} <= int64_t{S(newest.frame)} - int64_t{kRing}) return &c.ring[c.write];
    return &newest;
}

namespace {

// The divisor must not be zero; callers test the size with nonZero first.
float Ratio(uint32_t a, uint32_t b) { return static_cast<float>(a) / static_cast<float>(b); }

struct sF {
    float x, y, w, h;
    void Scale(float ax, float ay) { x *= ax, w *= ax, y *= ay, h *= ay; }
};

sF FloatOf(const CProcWindowService::sRect& r) {
    return {static_cast<float>(S(r.x)), static_cast<float>(S(r.y)), static_cast<float>(r.width),
            static_cast<float>(r.height)};
}

}  // namespace

// Turns each masked window into fractions of size 0 by undoing the scaling and adding the origins
// of the windows it is nested in. Windows 13 and 14 are passed over and their stored fractions
// left alone.
void CProcWindowService::UpdateNormalized(sEntry& e, uint32_t mask) {
    const uint32_t W = e.sizes[0].width, H = e.sizes[0].height;
    // With the raw shift one column of window 2 stands for two sensor columns, so horizontal
    // values from there on are doubled.
    const float f = e.hShift == 1 ? 2.0f : 1.0f;
    const sRect* r = e.rects;
    const sSize* s = e.sizes;
    auto nonZero = [](const sSize& z) { return z.width && z.height; };
    const float x0 = static_cast<float>(S(r[0].x)), y0 = static_cast<float>(S(r[0].y));
    const float x1 = static_cast<float>(S(r[1].x)), y1 = static_cast<float>(S(r[1].y));
    const float x2 = static_cast<float>(S(r[2].x)), y2 = static_cast<float>(S(r[2].y));
    const float fw = static_cast<float>(W), fh = static_cast<float>(H);
    // A window in front-end output coordinates as window 2's child.
    auto child = [&](sF v) -> sFloatRect {
        // Off the side-by-side path the front end scales window 2 to size 1, and this undoes it:
        // 4000 columns scaled to 2000 give a factor of 2.
        if (!e.sbsVideo && nonZero(s[1])) v.Scale(Ratio(r[2].width, s[1].width), Ratio(r[2].height, s[1].height));
        // For example, window 2 at x 200, 1400 wide, with the raw shift, size 1 2000 wide, window
        // 0 at 400 and a 4000 wide frame: a child at 500, 1000 wide, scales to 350 and 700, giving
        // (550 * 2 + 400) / 4000 = 0.375 and a width of 0.35.
        return {((v.x + x2) * f + x1 + x0) / fw, (v.y + y2 + y1 + y0) / fh, v.w * f / fw, v.h / fh};
    };
    // Through window 3 (the first back-end scaler) and its origin.
    auto viaScaler0 = [&](sF& v) {
        if (nonZero(s[2])) v.Scale(Ratio(r[3].width, s[2].width), Ratio(r[3].height, s[2].height));
        v.x += static_cast<float>(S(r[3].x)), v.y += static_cast<float>(S(r[3].y));
    };
    for (uint32_t i = 0; i < kRects; ++i) {
        if (!(mask >> i & 1) || i == 13 || i == 14) continue;
        // Without a frame size there is nothing to divide by, so the window counts as the whole
        // frame.
        if (!W || !H) {
            e.norm[i] = {0.0f, 0.0f, 1.0f, 1.0f};
            continue;
        }
        sF v = FloatOf(r[i]);
        switch (i) {
            case 0: e.norm[0] = {x0 / fw, y0 / fh, v.w / fw, v.h / fh}; break;
            case 1: e.norm[1] = {(x0 + x1) / fw, (y0 + y1) / fh, v.w / fw, v.h / fh}; break;
            case 2: e.norm[2] = {(f * x2 + x1 + x0) / fw, (y2 + y1 + y0) / fh, f * v.w / fw, v.h / fh}; break;
            case 11:
                // In this case the window is measured in the first scaler's output, so it goes
                // back through window 3 before the front end.
                if (e.pde != 1 && e.vision != 0) viaScaler0(v);
                e.norm[i] = child(v);
                break;
            case 12:
                // Unless pde is 1, window 12 lies in the output of window 11, size 10, and is
                // first brought back into window 11's coordinates.
                if (e.pde != 1) {
                    if (nonZero(s[10])) v.Scale(Ratio(r[11].width, s[10].width), Ratio(r[11].height, s[10].height));
                    v.x += static_cast<float>(S(r[11].x)), v.y += static_cast<float>(S(r[11].y));
                }
                if (e.vision != 0) viaScaler0(v);
                e.norm[i] = child(v);
                break;
            default:
                // Window 6 is measured in the virtual output, size 5. If that is 4000 wide and
                // size 1 is 2000, a 2000 wide window covers 1000 front-end columns.
                if (i == 6 && nonZero(s[5])) v.Scale(Ratio(s[1].width, s[5].width), Ratio(s[1].height, s[5].height));
                // In cascade window 4 is measured in size 2 and is scaled up to the window feeding
                // that scaler, which is window 6 with the virtual crop and window 3 otherwise.
                // Window 6 then needs the further step from size 5 to size 1.
                if (i == 4 && e.cascade && nonZero(s[2])) {
                    const sRect& via = e.virtualCrop ? r[6] : r[3];
                    v.Scale(Ratio(via.width, s[2].width), Ratio(via.height, s[2].height));
                    if (e.virtualCrop && nonZero(s[5]))
                        v.Scale(Ratio(s[1].width, s[5].width), Ratio(s[1].height, s[5].height));
                }
                if (i == 15 && nonZero(s[2])) v.Scale(Ratio(r[3].width, s[2].width), Ratio(r[3].height, s[2].height));
                e.norm[i] = child(v);
                break;
        }
    }
}

// Answers with the stored value of whichever entry Find settles on, so a return of 0 does not mean
// that this exact frame was recorded.
int CProcWindowService::ProcWindowOutputSizeGet(uint32_t ch, uint32_t size, sSize* out, uint32_t frame) const {
    sChannel* c = Channel(ch);
    if (!c || !out || size >= kSizes) return -1;
    CScopedLock lock(Lock(ch));
    *out = Find(*c, frame)->sizes[size];
    return 0;
}

int CProcWindowService::ProcWindowPathGet(uint32_t ch, uint32_t frame, bool* sbs, uint8_t* hShift) const {
    sChannel* c = Channel(ch);
    if (!c || !sbs || !hShift) return -1;
    CScopedLock lock(Lock(ch));
    const sEntry* e = Find(*c, frame);
    *sbs = e->sbsVideo, *hShift = e->hShift;
    return 0;
}

int CProcWindowService::ProcWindowAbsoluteCropGet(uint32_t ch, uint32_t crop, sRect* out, uint32_t frame) const {
    sChannel* c = Channel(ch);
    if (!c || !out || crop >= kRects) return -1;
    CScopedLock lock(Lock(ch));
    *out = Find(*c, frame)->rects[crop];
    return 0;
}

// Shrinks the first channel's window about the frame centre by zoom and expresses its corners in
// units of the second channel's window, where 0 to 1 spans that window. The corners come in the
// order top left, top right, bottom left, bottom right.
int CProcWindowService::GetRelativeFOV(uint32_t ch0, uint32_t ch1, uint32_t crop, uint32_t frame0, uint32_t frame1,
                                       float zoom, float corners[4][2]) const {
    sChannel *c0 = Channel(ch0), *c1 = Channel(ch1);
    if (!c0 || !c1 || !corners || crop >= kRects) return -1;
    sFloatRect a, b;
    {
        // Each lock is released before the next is taken, so two calls with the channels swapped
        // cannot block each other.
        CScopedLock lock(Lock(ch0));
        a = Find(*c0, frame0)->norm[crop];
    }
    {
        CScopedLock lock(Lock(ch1));
        b = Find(*c1, frame1)->norm[crop];
    }
    // At zoom 0.5 the margin is 0.25, so an x of 0.2 moves to 0.35; against a window at 0.2 that
    // is 0.7 wide, the corner is 0.15 / 0.7.
    const float m = (1.0f - zoom) / 2.0f;
    const float X = m + a.x * zoom, Y = m + a.y * zoom, X1 = X + a.width * zoom, Y1 = Y + a.height * zoom;
    const float at[4][2] = {{X, Y}, {X1, Y}, {X, Y1}, {X1, Y1}};
    for (uint32_t k = 0; k < 4; ++k)
        corners[k][0] = (at[k][0] - b.x) / b.width, corners[k][1] = (at[k][1] - b.y) / b.height;
    return 0;
}

int CProcWindowService::NormalizeRawRect(uint32_t ch, const sRect* rect, sFloatRect* out, uint32_t frame) const {
    sChannel* c = Channel(ch);
    if (!c || !rect || !out) return -1;
    sSize s;
    {
        CScopedLock lock(Lock(ch));
        s = Find(*c, frame)->sizes[0];
    }
    // A frame size not yet recorded yields the whole frame and still counts as success.
    if (!s.width || !s.height) {
        *out = {0.0f, 0.0f, 1.0f, 1.0f};
        return 0;
    }
    const sF v = FloatOf(*rect);
    *out = {v.x / static_cast<float>(s.width), v.y / static_cast<float>(s.height), v.w / static_cast<float>(s.width),
            v.h / static_cast<float>(s.height)};
    return 0;
}

// Maps a rectangle in thousandths of the full frame into the centred part that zoom leaves
// visible, clipped to it. At zoom 0.5, {0, 500, 500, 250} spans -0.5 to 0.5 across and 0.5 to 1
// down, which gives {0, 500, 500, 500}.
void CProcWindowService::MapRawNormalizedRect(float zoom, const sNormRect* in, sNormRect* out) {
    if (!in || !out) return;
    // Written as a negation so that a NaN zoom is caught as well.
    if (!(zoom > 0.0f)) {
        *out = {};
        return;
    }
    const float m = (1.0f - zoom) / 2.0f;
    const float x0 = (in->x / 1000.0f - m) / zoom, x1 = x0 + in->width / 1000.0f / zoom;
    const float y0 = (in->y / 1000.0f - m) / zoom, y1 = y0 + in->height / 1000.0f / zoom;
    if (y1 < 0.0f || y0 > 1.0f || x0 > 1.0f || x1 < 0.0f) {
        *out = {};
        return;
    }
    // Clipping to 0 to 1 keeps the results within 0 to 1000, which fits the 16-bit fields.
    const float l = x0 > 0.0f ? x0 : 0.0f, t = y0 > 0.0f ? y0 : 0.0f;
    const float r = x1 < 1.0f ? x1 : 1.0f, b = y1 < 1.0f ? y1 : 1.0f;
    *out = {static_cast<uint16_t>(l * 1000.0f), static_cast<uint16_t>(t * 1000.0f),
            static_cast<uint16_t>((r - l) * 1000.0f), static_cast<uint16_t>((b - t) * 1000.0f)};
}

// Unlike the thousandths version this neither clips nor tests the zoom: results may lie outside 0
// to 1, and zoom must not be zero.
void CProcWindowService::MapRawNormalizedRect(float zoom, const sFloatRect* in, sFloatRect* out) {
    if (!in || !out) return;
    const float m = (1.0f - zoom) / 2.0f;
    *out = {(in->x - m) / zoom, (in->y - m) / zoom, in->width / zoom, in->height / zoom};
}

// Returns a copy, so the caller can edit it without the lock. setVision and setPde stay false, and
// handing the copy back leaves the entry's vision and pde alone unless the caller sets them.
CProcWindowService::sWindowSet CProcWindowService::Windows(uint32_t ch) const {
    sWindowSet w = {};
    sChannel* c = Channel(ch);
    if (!c) return w;
    CScopedLock lock(Lock(ch));
    const sEntry& e = c->history ? c->ring[(c->write + kRing - 1) % kRing] : c->current;
    w.frame = e.frame;
    memcpy(w.rects, e.rects, sizeof w.rects);
    memcpy(w.sizes, e.sizes, sizeof w.sizes);
    // The masks tell what the last recording set, while the arrays also hold inherited windows and
    // sizes.
    w.rectMask = c->lastRectMask, w.sizeMask = c->lastSizeMask, w.binning = e.hShift;
    w.valid = c->sets != 0, w.record = c->history, w.sbs = e.sbsVideo, w.vision = e.vision, w.pde = e.pde;
    return w;
}

// This and the next getters read the channel's staged values, not those of a recorded frame, and
// return zeros or false for a bad channel.
CProcWindowService::sRect CProcWindowService::InputCrop(uint32_t ch) const {
    const sChannel* c = Channel(ch);
    return c ? c->current.ispCrop : sRect{};
}

CProcWindowService::sSensorCfg CProcWindowService::SensorCfg(uint32_t ch) const {
    const sChannel* c = Channel(ch);
    return c ? sSensorCfg{c->lens, c->sensorWidth, c->sensorHeight, c->binV != 0, c->binH != 0} : sSensorCfg{};
}

bool CProcWindowService::FsclEnable(uint32_t ch) const {
    const sChannel* c = Channel(ch);
    return c && c->current.fesVideo;
}

bool CProcWindowService::SbsStillEnable(uint32_t ch) const {
    const sChannel* c = Channel(ch);
    return c && c->current.sbsStill;
}

bool CProcWindowService::HistoryMode(uint32_t ch) const {
    const sChannel* c = Channel(ch);
    return c && c->history;
}

uint32_t CProcWindowService::Sets(uint32_t ch) const {
    const sChannel* c = Channel(ch);
    return c ? c->sets : 0;
}

float CProcWindowService::GdcStrength(uint32_t ch) const {
    const sChannel* c = Channel(ch);
    return c ? c->gdc.strength : 0.0f;
}

// ---- normalisation onto statistics

namespace {

// Re-expresses a window in a space covering the middle z of the current one: with z 0.5, a window
// at 0.25 that is 0.5 wide becomes 0 and 1. The point 0.5 stays fixed for any z.
void Zoom(_sWindowtem& w, float z) {
    const float m = (1.0f - z) / 2.0f;
    w.x = (w.x - m) / z, w.y = (w.y - m) / z, w.width /= z, w.height /= z;
}

// Handles only the conversions that start or end at space 0, each with its own factor; other pairs
// succeed only when they are equal.
bool Direct(_sWindowtem& w, uint32_t from, uint32_t to, const float z[4]) {
    if (from == 0 && to == 1) return Zoom(w, z[0]), true;
    if (from == 1 && to == 0) return Zoom(w, z[1]), true;
    if (from == 0 && to == 4) return Zoom(w, z[2]), true;
    if (from == 4 && to == 0) return Zoom(w, z[3]), true;
    return from == to;
}

bool Space(uint32_t s) { return s == 0 || s == 1 || s == 4; }

}  // namespace

int NormalizeWindow(_sWindowtem* window, uint32_t from, uint32_t to, float z01, float z10, float z04, float z40) {
    // Only three spaces have a way through space 0; any other would never arrive.
    if (!window || !Space(from) || !Space(to)) return -1;
    if (from == to) return 0;
    const float z[4] = {z01, z10, z04, z40};
    if (from == 0 || to == 0) {
        Direct(*window, from, to, z);
        return 0;
    }
    // Between 1 and 4 both hops are applied, the one out of space 0 first. The order does not
    // affect the result beyond rounding, because both zooms share the centre 0.5. With factors 0.8
    // and 2, an x of 0.1 becomes 0 and then 0.25; the other way round it becomes 0.3 and then
    // 0.25.
    _sWindowtem copy = *window;
    Direct(copy, 0, to, z);
    *window = copy;
    Direct(*window, from, 0, z);
    return 0;
}

// Goes from fractions to absolute pixels, takes off the crop origins, scales by a 16.16 factor,
// then subtracts the grid offset and divides by the cell size. With 0.5 of 4000, window 0 at 100,
// the input crop skipped, a factor of 65536 shifted by 1, offset 10 and cell 2: 1900 becomes 950,
// then 940, then 470.
void MapObjectAbsoluteRectToStats(int32_t offsetX, int32_t offsetY, int32_t cellW, int32_t cellH, uint8_t ch,
                                  bool skipInputCrop, uint32_t frame, uint8_t shiftX, uint8_t shiftY, uint32_t xScale,
                                  uint32_t yScale, const _sWindowtem* in, _sWindowtem* out) {
    CProcWindowService* pw = CProcWindowService::instance;
    if (!pw || !in || !out || cellW == 0 || cellH == 0) return;
    CProcWindowService::sSize size{};
    CProcWindowService::sRect w0{}, w1{};
    // A bad channel ends here with out untouched. The two crop reads below use the same channel
    // and fixed valid indices, so their results need no check.
    if (pw->ProcWindowOutputSizeGet(ch, 0, &size, frame) != 0) return;
    pw->ProcWindowAbsoluteCropGet(ch, 0, &w0, frame);
    pw->ProcWindowAbsoluteCropGet(ch, 1, &w1, frame);
    const float W = static_cast<float>(size.width), H = static_cast<float>(size.height);
    // Positions are cut to whole pixels and subtracted in 64 bits, so an object left of or above
    // the crop gives a negative position without overflow.
    int64_t px = static_cast<int64_t>(in->x * W) - S(w0.x), py = static_cast<int64_t>(in->y * H) - S(w0.y);
    if (!skipInputCrop) px -= S(w1.x), py -= S(w1.y);
    const float pw32 = static_cast<float>(static_cast<uint32_t>(in->width * W));
    const float ph32 = static_cast<float>(static_cast<uint32_t>(in->height * H));
    // The mask keeps the shift count below the word width, as C++ leaves larger shifts undefined.
    const float sx = static_cast<float>(xScale >> (shiftX & 31)), sy = static_cast<float>(yScale >> (shiftY & 31));
    constexpr float kQ16 = 1.0f / 65536.0f;
    out->x = (sx * static_cast<float>(px) * kQ16 - static_cast<float>(offsetX)) / static_cast<float>(cellW);
    out->y = (sy * static_cast<float>(py) * kQ16 - static_cast<float>(offsetY)) / static_cast<float>(cellH);
    out->width = sx * pw32 * kQ16 / static_cast<float>(cellW);
    out->height = sy * ph32 * kQ16 / static_cast<float>(cellH);
}
