#include "camera/frame/roi/roi_service.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/services/history_ring.h"
#include "camera/frame/overlay/overlay_draw.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pools/rtos_pool.h"

CROIService* CROIService::instance = nullptr;
uint8_t CROIService::dumpDrawBufferY = 0;

namespace {

constexpr uint32_t kDefaultCapacity = 35, kDefaultWindowGap = 6;
constexpr float kMinScore = -200.0f;
constexpr uint64_t kNodeLifeUs = 1000000;
constexpr uint32_t kFacesKind = 1, kSaliencyColour = 1, kDefaultCell = 6;
constexpr uint32_t kMapBytes = sROISaliencyNode::kBytes - sROISaliencyNode::kMapAt;

template <typename T>
T at(const uint8_t* p, uint32_t o) {
    T v;
    memcpy(&v, p + o, sizeof v);
    return v;
}

// The time code in microseconds; the 6000 ticks a millisecond of the
// code's nominal clock when no frequency is known.
uint64_t ticksToUs(uint64_t ticks) {
    const uint64_t tps = CConfigDrv::tick_per_sec;
    if (!tps) return ticks / 6;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * 1000000 / tps);
}

// A node stamped at `ts` is shown for one second; one stamped later than
// now is not.
bool young(uint64_t ts) {
    const uint64_t now = IspTimeCodeGet();
    return ts != 0 && ts <= now && ticksToUs(now - ts) < kNodeLifeUs;
}

uint64_t timestampOf(const uint8_t* node) { return at<uint64_t>(node, _sROIInfoNode::kTimestampAt); }

// The field-of-view ratio between two channels of a known pair, 0 for the
// others.
float pairRatio(int32_t a, int32_t b, const float* r) {
    if (a == 0 && b == 1) return r[0];
    if (a == 1 && b == 0) return r[1];
    if (a == 0 && b == 4) return r[2];
    if (a == 4 && b == 0) return r[3];
    return 0.0f;
}

void scaleAboutCentre(float* w, float g) {
    if (g == 0.0f) return;
    w[0] = (w[0] - (1.0f - g) / 2.0f) / g;
    w[1] = (w[1] - (1.0f - g) / 2.0f) / g;
    w[2] /= g;
    w[3] /= g;
}

// A window seen by channel b, as channel a sees it; pairs without a ratio
// of their own go through channel 0.
void normalizeWindow(float* w, int32_t a, int32_t b, const float* r) {
    if (a == b) return;
    const float direct = pairRatio(a, b, r);
    if (direct != 0.0f) {
        scaleAboutCentre(w, direct);
        return;
    }
    scaleAboutCentre(w, pairRatio(0, b, r));
    scaleAboutCentre(w, pairRatio(a, 0, r));
}

void normalizeAt(uint8_t* node, uint32_t o, int32_t a, int32_t b, const float* r) {
    float w[4];
    memcpy(w, node + o, sizeof w);
    normalizeWindow(w, a, b, r);
    memcpy(node + o, w, sizeof w);
}

uint32_t lesser(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

CROIService::CROIService(const char* name, CObject* parent, uint32_t capacity, uint32_t margin)
    : CObject(name, parent),
      mDisplay(static_cast<sROIDisplayNode*>(_ruzCalloc(kDisplayIds * kChannels, sizeof(sROIDisplayNode)))),
      mSaliency(static_cast<sROISaliencyNode*>(_ruzCalloc(kChannels, sizeof(sROISaliencyNode)))) {
    mMutex = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    const uint32_t n = capacity ? capacity : kDefaultCapacity;
    const uint32_t gap = margin ? margin + 1 : kDefaultWindowGap;
    const uint32_t window = n > gap ? n - gap : 0;
    for (auto& kind : mRings)
        for (CHistoryRing*& r : kind) r = new CHistoryRing(n, window, _sROIInfoNode::kBytes);
    instance = this;
}

CROIService::~CROIService() {
    if (mMutex && CResourcePool::instance) CResourcePool::instance->Return(mMutex);
    for (auto& kind : mRings)
        for (CHistoryRing*& r : kind) {
            delete r;
            r = nullptr;
        }
    _ruzFree(mDisplay);
    _ruzFree(mSaliency);
    if (instance == this) instance = nullptr;
}

CHistoryRing* CROIService::ring(uint32_t kind, uint64_t channel) const {
    if (kind >= kKinds || channel >= kChannels) return nullptr;
    CHistoryRing* r = mRings[kind][channel];
    return r && r->Valid() ? r : nullptr;
}

// ---- histories

int CROIService::AddROI(uint32_t kind, const _sROIInfoNode* node) {
    if (!node) return -1;
    CScopedLock lock(mMutex);
    CHistoryRing* r = ring(kind, at<uint32_t>(node->bytes, _sROIInfoNode::kHistoryChannelAt));
    if (!r) return -1;
    if (!r->Empty() && timestampOf(r->At(r->Newest())) >= timestampOf(node->bytes)) return -1;
    r->Add(node->bytes);
    return 0;
}

void CROIService::ResetROIByChannel(uint32_t channel) {
    CScopedLock lock(mMutex);
    for (uint32_t k = 0; k < kKinds; ++k)
        if (CHistoryRing* r = ring(k, channel)) r->Reset();
}

int CROIService::GetByIndex(uint32_t kind, uint64_t index, _sROIInfoNode* out, uint32_t channel, bool check) {
    CScopedLock lock(mMutex);
    const CHistoryRing* r = ring(kind, channel);
    if (!r || !out || !r->Readable(index)) return -1;
    const uint8_t* e = r->At(index);
    if (check && at<uint32_t>(e, _sROIInfoNode::kChannelAt) != channel) return -1;
    memcpy(out->bytes, e, _sROIInfoNode::kBytes);
    return 0;
}

int CROIService::GetIndexByTs(uint32_t kind, uint64_t ts, uint64_t& lo, uint64_t& hi, bool& extrapolate,
                              uint32_t channel) {
    CScopedLock lock(mMutex);
    const CHistoryRing* r = ring(kind, channel);
    if (!r || r->Empty()) return -1;
    const uint64_t o = r->Oldest(), n = r->Newest();
    const auto tsOf = [&](uint64_t k) { return timestampOf(r->At(k)); };
    const auto exact = [&](uint64_t k) {
        lo = hi = k;
        extrapolate = false;
        return 0;
    };
    if (ts == 0) return exact(n);
    if (!r->Readable(o)) return -1;
    if (tsOf(o) == ts) return exact(o);
    if (o == n) return -1;
    if (tsOf(n) == ts) return exact(n);
    if (tsOf(o) > ts) return -1;
    if (tsOf(n) < ts) {
        if (!extrapolate) return -1;
        lo = n;
        hi = 0;
        return 0;
    }
    uint64_t l = o, h = n;
    while (h - l >= 2) {
        const uint64_t mid = l + (h - l) / 2;
        if (tsOf(mid) == ts) return exact(mid);
        if (ts <= tsOf(mid)) h = mid;
        else l = mid;
    }
    lo = l;
    hi = h;
    extrapolate = false;
    return 0;
}

int CROIService::GetROIInfoNode(_sROIInfoNode* out, int32_t channel, int32_t, int32_t source, float r0, float r1,
                                float r2, float r3) {
    if (!out) return -1;
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const bool synced = sc && channel >= 0 && sc->MSSyncGet(static_cast<uint32_t>(channel));
    int32_t src = source >= 0 ? source : synced ? sc->MasterChannelGet(static_cast<uint32_t>(channel)) : channel;
    uint64_t newest = 0;
    bool found = false;
    {
        CScopedLock lock(mMutex);
        const CHistoryRing* r = src >= 0 ? ring(kFacesKind, static_cast<uint64_t>(src)) : nullptr;
        if (r && !r->Empty()) newest = r->Newest(), found = true;
    }
    if (!found || GetByIndex(kFacesKind, newest, out, static_cast<uint32_t>(src), false) != 0) {
        memset(out->bytes, 0, sizeof out->bytes);
        return -1;
    }
    if (src == channel) return 0;
    const float ratios[4] = {r0, r1, r2, r3};
    const uint32_t n1 = lesser(at<uint32_t>(out->bytes, _sROIInfoNode::kList1CountAt), _sROIInfoNode::kList1Max);
    for (uint32_t i = 0; i < n1; ++i)
        normalizeAt(out->bytes, _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i + 16, channel, src, ratios);
    const uint32_t n2 = lesser(at<uint32_t>(out->bytes, _sROIInfoNode::kList2CountAt), _sROIInfoNode::kList2Max);
    for (uint32_t i = 0; i < n2; ++i)
        normalizeAt(out->bytes, _sROIInfoNode::kList2At + _sROIInfoNode::kList2Bytes * i + 8, channel, src, ratios);
    return 0;
}

// ---- display state

void CROIService::DisplayConfigSet(uint32_t value) {
    mMask = value & 0xFFFFF;
    mFilter = value >> 20 & 0xF;
    mSubRect = (value >> 24 & 0xF) != 0;
    mKey = value >> 28;
}

void CROIService::SaliencyConfigSet(uint32_t value) {
    mSalEnable = value & 1;
    mSalHalfScale = value >> 4 & 0xF;
    mSalMargin = value >> 8 & 0xFFF;
    mSalAspect = static_cast<int8_t>(value >> 20 & 0xFF);
    mSalCorner = value >> 28;
}

void CROIService::DisplayEnable(uint32_t id, bool on) {
    if (id >= kDisplayIds) return;
    CScopedLock lock(mMutex);
    if (on) mMask |= 1u << (8 + id);
    else mMask &= ~(1u << (8 + id));
}

void CROIService::DisplaySetNode(uint64_t channel, uint32_t id, const sROIDisplayNode& node) {
    if (id >= kDisplayIds || channel >= kChannels || !mDisplay) return;
    CScopedLock lock(mMutex);
    mDisplay[id * kChannels + channel] = node;
}

bool CROIService::DisplayGetNode(uint64_t channel, uint32_t id, sROIDisplayNode* out) {
    if (id >= kDisplayIds || channel >= kChannels || !mDisplay || !out) return false;
    CScopedLock lock(mMutex);
    *out = mDisplay[id * kChannels + channel];
    return true;
}

void CROIService::SaliencySetNode(uint64_t channel, const sROISaliencyNode& node) {
    if (channel >= kChannels || !mSaliency) return;
    CScopedLock lock(mMutex);
    mSaliency[channel] = node;
}

void CROIService::SaliencyGetNode(uint64_t channel, sROISaliencyNode* out) {
    if (channel >= kChannels || !mSaliency || !out) return;
    CScopedLock lock(mMutex);
    *out = mSaliency[channel];
}

// ---- drawing

bool CROIService::frameOf(CBuffer* buffer, int32_t width, int32_t height, uint32_t xOffset, uint32_t yOffset,
                          sFrame* f) const {
    if (!buffer || width <= 0 || height <= 0 || !buffer->BlockAddress(0)) return false;
    f->luma = static_cast<uint8_t*>(buffer->BlockAddress(0));
    f->chroma = buffer->BlockCount() > 1 ? static_cast<uint8_t*>(buffer->BlockAddress(1)) : nullptr;
    f->width = width;
    f->height = height;
    f->stride = buffer->BlockStride(0);
    f->packed = !f->chroma && f->stride >= 2 * static_cast<uint32_t>(width);
    f->xOffset = xOffset;
    f->yOffset = yOffset;
    return true;
}

void CROIService::DrawLatestRect(uint32_t kind, CBuffer* buffer, int32_t width, int32_t height, uint32_t channel,
                                 uint32_t outputId, uint32_t xOffset, uint32_t yOffset, uint32_t key) {
    if (kind >= kKinds || !(mMask >> kind & 1) || (outputId && outputId != mFilter) || key != mKey) return;
    sFrame f;
    if (!frameOf(buffer, width, height, xOffset, yOffset, &f)) return;
    uint64_t newest;
    {
        CScopedLock lock(mMutex);
        const CHistoryRing* r = ring(kind, channel);
        if (!r || r->Empty()) return;
        newest = r->Newest();
    }
    auto* node = static_cast<_sROIInfoNode*>(_ruzMalloc(sizeof(_sROIInfoNode)));
    if (!node) return;
    const uint8_t* b = node->bytes;
    if (GetByIndex(kind, newest, node, channel, false) != 0 || !young(timestampOf(b)) ||
        at<uint32_t>(b, _sROIInfoNode::kHistoryChannelAt) != channel) {
        _ruzFree(node);
        return;
    }
    const bool second = b[_sROIInfoNode::kSubRectChoiceAt] != 0;
    const uint32_t n1 = lesser(at<uint32_t>(b, _sROIInfoNode::kList1CountAt), _sROIInfoNode::kList1Max);
    for (uint32_t i = 0; i < n1; ++i) {
        const uint8_t* e = b + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i;
        if (at<float>(e, 52) < kMinScore) continue;
        DrawRect(f, reinterpret_cast<const float*>(e), at<uint32_t>(e, 84), true);
        if (mSubRect && e[50])
            DrawRect(f, reinterpret_cast<const float*>(e + (second ? 32 : 16)), at<uint32_t>(e, 88), true);
    }
    const uint32_t n2 = lesser(at<uint32_t>(b, _sROIInfoNode::kList2CountAt), _sROIInfoNode::kList2Max);
    for (uint32_t i = 0; i < n2; ++i) {
        const uint8_t* e = b + _sROIInfoNode::kList2At + _sROIInfoNode::kList2Bytes * i;
        if (at<float>(e, 44) < kMinScore || !mSubRect || !e[40]) continue;
        DrawRect(f, reinterpret_cast<const float*>(e + (second ? 24 : 8)), at<uint32_t>(e, 48), true);
    }
    _ruzFree(node);
    buffer->WriteBack();
}

void CROIService::Display(uint32_t id, uint64_t channel, CBuffer* buffer, int32_t width, int32_t height,
                          uint32_t outputId, uint32_t xOffset, uint32_t yOffset, uint32_t key) {
    sFrame f;
    if (id >= kDisplayIds || channel >= kChannels || !mDisplay || !frameOf(buffer, width, height, xOffset, yOffset, &f))
        return;
    sROIDisplayNode node;
    {
        CScopedLock lock(mMutex);
        if (!(mMask >> (8 + id) & 1) || (outputId && outputId != mFilter) || key != mKey) return;
        node = mDisplay[id * kChannels + channel];
    }
    if (!young(at<uint64_t>(node.bytes, 0))) return;
    const uint64_t count = at<uint64_t>(node.bytes, sROIDisplayNode::kCountAt);
    const uint32_t n = count < sROIDisplayNode::kMaxRects ? static_cast<uint32_t>(count) : sROIDisplayNode::kMaxRects;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * i;
        if (at<float>(e, 8) != 0.0f && at<float>(e, 12) != 0.0f)
            DrawRect(f, reinterpret_cast<const float*>(e), at<uint32_t>(e, 16), true);
    }
    buffer->WriteBack();
}

void CROIService::DrawRect(const sFrame& f, const float* rect, uint32_t colour, bool) {
    if (!rect) return;
    const _sWindowtem w{rect[0], rect[1], rect[2], rect[3]};
    drawWholeRectColor(w, f.luma, f.chroma, f.width, f.height, f.stride,
                       static_cast<_eColor>(colour < eColor_Count ? colour : eColor_Zero), true, f.packed, 0, 0);
}

// The callers keep the map inside the frame.
void CROIService::DrawMap(const sFrame& f, uint32_t x, uint32_t y, const uint8_t* map, uint32_t stride,
                          uint32_t columns, uint32_t rows, uint32_t cell) {
    drawMap(f.luma, f.chroma, f.stride, x, y, map, stride, columns, rows, cell);
}

void CROIService::DisplayAll(uint64_t channel, CBuffer* buffer, int32_t width, int32_t height, uint32_t outputId,
                             uint32_t xOffset, uint32_t yOffset, uint32_t key) {
    for (uint32_t id = 0; id < kDisplayIds; ++id)
        Display(id, channel, buffer, width, height, outputId, xOffset, yOffset, key);
    SaliencyDisplay(channel, buffer, static_cast<uint64_t>(width), static_cast<uint64_t>(height), outputId, xOffset,
                    yOffset);
}

// The map box sits in its corner inside the margin; a box that does not
// fit is clipped to the image (only whole cells inside it are drawn), so
// no cell lands outside the frame.
void CROIService::SaliencyDisplay(uint64_t channel, CBuffer* buffer, uint64_t width, uint64_t height, uint32_t outputId,
                                  uint64_t xOffset, uint64_t yOffset) {
    if (!buffer || !mSalEnable || channel >= kChannels || !mSaliency || width == 0 || height == 0) return;
    const int64_t v = mSalAspect, w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
    if (v < 0 && 9 * w < -v * h) return;
    if (v > 0 && v * h < 9 * w) return;
    if (outputId && outputId != mFilter) return;
    sFrame f;
    if (!frameOf(buffer, static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<uint32_t>(xOffset),
                 static_cast<uint32_t>(yOffset), &f) ||
        !f.chroma)
        return;
    auto* node = static_cast<sROISaliencyNode*>(_ruzMalloc(sizeof(sROISaliencyNode)));
    if (!node) return;
    SaliencyGetNode(channel, node);
    const uint8_t* b = node->bytes;
    const uint32_t mapW = at<uint16_t>(b, sROISaliencyNode::kMapWidthAt),
                   mapH = at<uint16_t>(b, sROISaliencyNode::kMapHeightAt),
                   mapStride = at<uint16_t>(b, sROISaliencyNode::kMapStrideAt);
    if (!young(at<uint64_t>(b, 0)) || !b[sROISaliencyNode::kValidAt] || !mapW || !mapH || !mapStride) {
        _ruzFree(node);
        return;
    }
    f.packed = false;
    const uint32_t rects = lesser(at<uint32_t>(b, sROISaliencyNode::kCountAt), sROISaliencyNode::kMaxRects);
    for (uint32_t i = 0; i < rects; ++i)
        DrawRect(f, reinterpret_cast<const float*>(b + sROISaliencyNode::kRectsAt + sROISaliencyNode::kRectBytes * i),
                 kSaliencyColour, true);
    const int64_t s = mSalHalfScale ? 2 * mSalHalfScale : kDefaultCell, m = mSalMargin;
    const int64_t bw = s * mapW, bh = s * mapH;
    int64_t px = 0, py = 0;
    switch (mSalCorner) {
        case 0: px = m, py = m; break;
        case 1: px = w - m - bw, py = m; break;
        case 2: px = w - m - bw, py = h - m - bh; break;
        case 3: px = m, py = h - m - bh; break;
        default: break;
    }
    if (px < 0) px = 0;
    if (py < 0) py = 0;
    // Whole cells inside the frame and inside the node's map bytes.
    const int64_t fitW = px < w ? (w - px) / s : 0, fitH = py < h ? (h - py) / s : 0;
    uint32_t cols = static_cast<uint32_t>(mapW < fitW ? mapW : fitW),
             rows = static_cast<uint32_t>(mapH < fitH ? mapH : fitH);
    if (cols > mapStride) cols = mapStride;
    if (rows > kMapBytes / mapStride) rows = kMapBytes / mapStride;
    if (cols && rows) {
        DrawMap(f, static_cast<uint32_t>(xOffset + px), static_cast<uint32_t>(yOffset + py),
                b + sROISaliencyNode::kMapAt, mapStride, cols, rows, static_cast<uint32_t>(s));
        const float boxW = static_cast<float>(s * cols), boxH = static_cast<float>(s * rows);
        for (uint32_t i = 0; i < rects; ++i) {
            float r[4];
            memcpy(r, b + sROISaliencyNode::kRectsAt + sROISaliencyNode::kRectBytes * i, sizeof r);
            const float in[4] = {(r[0] * boxW + static_cast<float>(px)) / static_cast<float>(w),
                                 (r[1] * boxH + static_cast<float>(py)) / static_cast<float>(h),
                                 r[2] * boxW / static_cast<float>(w), r[3] * boxH / static_cast<float>(h)};
            DrawRect(f, in, kSaliencyColour, true);
        }
    }
    _ruzFree(node);
    buffer->WriteBack();
}
