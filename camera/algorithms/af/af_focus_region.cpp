/*
 * Turns a frame's statistics header into focus regions, per-window tables and an overlay record.
 * Rectangles are read by offset, scaled out of their sub-sampled raster and mapped into domain 0.
 * ComputeFocusRoi picks the face, the touch window or the union of weighted windows, and remembers
 * that region in the focus state so that a changed union resets the core's matrix window.
 * UpdatePyrAFWin fills other tables of the same state and does not depend on it. RecordFocusRoi
 * takes regions already in thousandths and posts them to the ROI service.
 */
#include "camera/algorithms/af/af_focus_region.h"

#include <math.h>
#include <string.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"

namespace affilter {
namespace {

using Rect = CProcWindowService::sRect;
// Pyramid rectangles are mapped into domain 12 but normalised by the size of domain 9, so the two
// constants are not interchangeable.
constexpr uint32_t kStatsDomain = 2, kOutputDomain = 0, kPyramidDomain = 12, kPyramidSizeDomain = 9, kOverlayDomain = 6;
constexpr uint32_t kRegionTags[3] = {8, 13, 17};

// Copies bytewise, so offsets need no alignment. A field that would run past the buffer reads as
// zero, which for a size word means an unused window.
template <typename T>
T Get(const sRegionFrame& f, uint32_t at) {
    T v{};
    if (f.stats && at + sizeof v <= f.bytes) memcpy(&v, f.stats + at, sizeof v);
    return v;
}

// A header shorter than kBytes counts as absent; both readers then leave the focus state as it was
// instead of filling it from zero reads.
bool Present(const sRegionFrame& f) { return f.stats && f.bytes >= regionhdr::kBytes; }

// Divides by the scale and rounds half up: 10 at a shift of 2 has the scale 0.25 and gives 40.
uint32_t Scaled(uint32_t v, double s) { return static_cast<uint32_t>(floor(v / s + 0.5)); }

// A statistics rectangle in domain 0: out of the sub-sampled raster, then
// through the processing-window service (itself when it is missing).
Rect ToPipeline(const sRegionFrame& f, uint32_t x, uint32_t y, uint32_t sizeWord) {
    // The mask keeps the shift below 32, where 1u << n is defined. A size word has the width in
    // its high half and the height in its low half: 0x00640032 is 100 by 50.
    const uint8_t hx = Get<uint8_t>(f, regionhdr::kShiftX) & 31, hy = Get<uint8_t>(f, regionhdr::kShiftY) & 31;
    const double sx = 1.0 / static_cast<double>(1u << hx), sy = 1.0 / static_cast<double>(1u << hy);
    const Rect in{Scaled(x, sx), Scaled(y, sy), Scaled(sizeWord >> 16, sx), Scaled(sizeWord & 0xFFFF, sy)};
    Rect out = in;
    if (CProcWindowService::instance)
        CProcWindowService::instance->MapAbsoluteRect(static_cast<uint32_t>(f.channel), kStatsDomain, kOutputDomain,
                                                      &in, &out, f.frame, false, true, true);
    return out;
}

Rect Window(const sRegionFrame& f, unsigned i) {
    return ToPipeline(f, Get<uint32_t>(f, regionhdr::kWindowX + 4 * i), Get<uint32_t>(f, regionhdr::kWindowY + 4 * i),
                      Get<uint32_t>(f, regionhdr::kWindowSize + 4 * i));
}

// Stays 0 by 0 without the service, so callers must guard their divisions; Norm does so by
// returning 0.
CProcWindowService::sSize OutputSize(uint64_t channel, uint32_t domain, uint32_t frame) {
    CProcWindowService::sSize size{};
    if (CProcWindowService::instance)
        CProcWindowService::instance->ProcWindowOutputSizeGet(static_cast<uint32_t>(channel), domain, &size, frame);
    return size;
}

// Thousandths of a size; 0 for a size of 0, negatives to 0.
int16_t Norm(double v, uint32_t size) {
    if (!size) return 0;
    // The result is truncated, not rounded: 333 of 1920 gives 173, and a width of 1 gives 0, which
    // UpdatePyrAFWin then takes for an empty window.
    const double t = v * 1000.0 / size;
    if (!(t > 0.0)) return 0;
    return static_cast<int16_t>(t > 32767.0 ? 32767 : t);
}

void StoreRegion(sRect& r, const Rect& m) { r = {m.x, m.y, m.width, m.height}; }

}  // namespace

void ComputeFocusRoi(const sRegionFrame& f, af::CAFAFE& core, sCAFCameraFocusState& s) {
    uint8_t weights[16];
    core.GetWindowWeight(weights);
    if (!Present(f)) return;
    const uint16_t face = Get<uint16_t>(f, regionhdr::kFaceIndex),
                   floating = Get<uint16_t>(f, regionhdr::kFloatingIndex);
    const uint32_t faceSize = Get<uint32_t>(f, regionhdr::kFaceSize),
                   floatingSize = Get<uint32_t>(f, regionhdr::kFloatingSize);
    const bool hasFace = face != regionhdr::kNone && faceSize != 0;
    // A floating window counts as a touch only while phase detection has status 1 and a focus-now
    // request is set; otherwise the weighted windows decide.
    const bool touch =
        floating != regionhdr::kNone && floatingSize != 0 && s.pdaf.status() == 1 && s.focusNow.focusNowKind() != 0;
    bool single = true;
    Rect r{};
    if (hasFace) {
        r = ToPipeline(f, Get<uint16_t>(f, regionhdr::kFaceX), Get<uint16_t>(f, regionhdr::kFaceY), faceSize);
    } else if (touch && floating < 16) {
        // The position comes from the window table, hence the bound of 16 on the index, while the
        // size comes from the floating window's own word.
        r = ToPipeline(f, Get<uint32_t>(f, regionhdr::kWindowX + 4 * floating),
                       Get<uint32_t>(f, regionhdr::kWindowY + 4 * floating), floatingSize);
    } else {
        single = false;
    }
    if (single) {
        for (sRect& k : s.focusRegions) StoreRegion(k, r);
        // Remembering the face or touch region here means that a later union which differs from it
        // resets the matrix window.
        s.previousFocusRegion = s.focusRegions[0];
        return;
    }
    // Starting the minimum at the largest value and the maximum at 0 lets the first weighted
    // window set all four edges.
    uint32_t x0 = 0xFFFFFFFFu, y0 = 0xFFFFFFFFu, x1 = 0, y1 = 0;
    bool any = false;
    for (unsigned i = 0; i < 16; ++i) {
        if (!weights[i]) continue;
        const Rect w = Window(f, i);
        any = true;
        x0 = w.x < x0 ? w.x : x0, y0 = w.y < y0 ? w.y : y0;
        x1 = w.x + w.width > x1 ? w.x + w.width : x1, y1 = w.y + w.height > y1 ? w.y + w.height : y1;
    }
    // No weighted window: an empty box at the origin.
    if (!any) x0 = y0 = x1 = y1 = 0;
    s.focusRegions[0] = {x0, y0, x1 - x0, y1 - y0};
    // The comparison must precede the update of previousFocusRegion, and the reset must precede
    // the query of the ID below. Any difference, even of one pixel, resets.
    if (memcmp(&s.focusRegions[0], &s.previousFocusRegion, sizeof(sRect)) != 0) core.MatrixModeWindowIDReset();
    const int32_t id = core.MatrixModeWindowIDGet();
    s.focusRegions[1] = {};
    // An ID outside 0..15 leaves the second region empty.
    if (id >= 0 && id < 16) StoreRegion(s.focusRegions[1], Window(f, static_cast<unsigned>(id)));
    s.focusRegions[2] = {};
    s.previousFocusRegion = s.focusRegions[0];
}

void UpdatePyrAFWin(const sRegionFrame& f, int16_t (*host)[4], sCAFCameraFocusState& s) {
    if (!Present(f)) return;
    const uint16_t face = Get<uint16_t>(f, regionhdr::kFaceIndex),
                   floating = Get<uint16_t>(f, regionhdr::kFloatingIndex);
    // 1. Layout flags: grid of 15, face window, covering window.
    uint16_t layout[3] = {};
    if (Get<uint32_t>(f, regionhdr::kFaceSize) != 0) {
        layout[1] = face < 16;
    } else {
        // Counts sized windows other than the floating one, so 16 is reached only when the
        // floating index names none of the 16.
        unsigned d = 0;
        for (unsigned i = 0; i < 16; ++i)
            if (i != floating && Get<uint32_t>(f, regionhdr::kWindowSize + 4 * i) != 0) ++d;
        layout[0] = d == 15;
        if (d == 16) {
            const uint32_t s15 = Get<uint32_t>(f, regionhdr::kWindowSize + 60);
            // Set when window 0 starts left of the right edge and above the bottom edge of window
            // 15, whose words lie at offset 60, that is 4 * 15.
            layout[2] =
                Get<uint32_t>(f, regionhdr::kWindowX) < Get<uint32_t>(f, regionhdr::kWindowX + 60) + (s15 >> 16) &&
                Get<uint32_t>(f, regionhdr::kWindowY) < Get<uint32_t>(f, regionhdr::kWindowY + 60) + (s15 & 0xFFFF);
        }
    }
    memcpy(s.layout, layout, sizeof layout);
    // 2. Each window in thousandths of the output.
    const CProcWindowService::sSize out = OutputSize(f.channel, kOutputDomain, f.frame);
    for (unsigned i = 0; i < 16; ++i) {
        const Rect w = Window(f, i);
        // The signed cast turns a coordinate that wrapped below zero back into a negative, which
        // Norm clamps to 0.
        const int16_t n[4] = {Norm(static_cast<int32_t>(w.x), out.width), Norm(static_cast<int32_t>(w.y), out.height),
                              Norm(w.width, out.width), Norm(w.height, out.height)};
        int16_t* norm = s.windowRegionsNorm[i];
        int16_t* zoomed = s.windowRegionsZoomed[i];
        memset(norm, 0, 4 * sizeof(int16_t));
        memset(zoomed, 0, 4 * sizeof(int16_t));
        // The floating window and empty ones keep the zeros just written, so no values of an
        // earlier frame survive.
        if (i != floating && n[2] && n[3]) {
            memcpy(norm, n, sizeof n);
            if (f.tofAF) {
                const CProcWindowService::sNormRect a{static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1]),
                                                      static_cast<uint16_t>(n[2]), static_cast<uint16_t>(n[3])};
                CProcWindowService::sNormRect b{};
                CProcWindowService::MapRawNormalizedRect(f.zoom, &a, &b);
                const int16_t z[4] = {static_cast<int16_t>(b.x), static_cast<int16_t>(b.y),
                                      static_cast<int16_t>(b.width), static_cast<int16_t>(b.height)};
                memcpy(zoomed, z, sizeof z);
            }
        }
        // The host gets the floating window's values too, unlike the state's tables.
        if (host) memcpy(host[i], n, sizeof n);
        s.pyrWindow[0][i] = s.pyrWindow[1][i] = s.pyrWindow[2][i] = s.pyrWindow[3][i] = 0;
        if (f.bmrt && i != floating) {
            Rect p = w;
            if (CProcWindowService::instance)
                CProcWindowService::instance->MapAbsoluteRect(static_cast<uint32_t>(f.channel), kOutputDomain,
                                                              kPyramidDomain, &w, &p, f.frame, false, true, true);
            const CProcWindowService::sSize ps = OutputSize(f.channel, kPyramidSizeDomain, f.frame);
            const int16_t q[4] = {Norm(static_cast<int32_t>(p.x), ps.width), Norm(static_cast<int32_t>(p.y), ps.height),
                                  Norm(p.width, ps.width), Norm(p.height, ps.height)};
            // The pyramid table is indexed by component first, then window, the transpose of the
            // tables above.
            if (q[2] && q[3])
                for (unsigned k = 0; k < 4; ++k) s.pyrWindow[k][i] = q[k];
        }
    }
}

uint32_t RecordFocusRoi(uint64_t channel, uint32_t frameRef, const uint16_t regions[3][4]) {
    if (!CROIService::instance || !CProcWindowService::instance) return 0;
    sROIDisplayNode node{};
    const uint64_t now = IspTimeCodeGet();
    memcpy(node.bytes, &now, sizeof now);
    memcpy(node.bytes + 8, &frameRef, sizeof frameRef);
    const CProcWindowService::sSize s0 = OutputSize(channel, kOutputDomain, frameRef);
    const CProcWindowService::sSize s2 = OutputSize(channel, kStatsDomain, frameRef);
    uint32_t count = 0;
    Rect last{};
    bool haveLast = false;
    for (unsigned k = 0; k < 3 && count < sROIDisplayNode::kMaxRects; ++k) {
        const uint32_t size[4] = {s0.width, s0.height, s0.width, s0.height};
        uint32_t a[4];
        // Rounds to the nearest pixel, with a 64-bit product against overflow: 333 thousandths of
        // 1080 gives (359640 + 500) / 1000 = 360.
        for (unsigned c = 0; c < 4; ++c) a[c] = static_cast<uint32_t>((uint64_t{size[c]} * regions[k][c] + 500) / 1000);
        const Rect in{a[0], a[1], a[2], a[3]};
        Rect m = in;
        CProcWindowService::instance->MapAbsoluteRect(static_cast<uint32_t>(channel), kOutputDomain, kOverlayDomain,
                                                      &in, &m, frameRef, false, true, true);
        if (!m.width || !m.height) {
            // A collapsed region: the last one shrunk by 10 each side.
            if (!haveLast) continue;
            m = {last.x + 10, last.y + 10, last.width > 20 ? last.width - 20 : 0,
                 last.height > 20 ? last.height - 20 : 0};
            // The shrunk box must still exceed 20 in both directions, so the last one must exceed
            // 40: 41 leaves 21 and passes, 40 leaves 20 and is dropped.
            if (m.width <= 20 || m.height <= 20) continue;
        }
        // A shrunk box becomes the last one in turn, so two collapsed regions after a width of 100
        // get 80 and then 60.
        last = m, haveLast = true;
        const float v[4] = {s2.width ? static_cast<float>(m.x) / s2.width : 0.0f,
                            s2.height ? static_cast<float>(m.y) / s2.height : 0.0f,
                            s2.width ? static_cast<float>(m.width) / s2.width : 0.0f,
                            s2.height ? static_cast<float>(m.height) / s2.height : 0.0f};
        uint8_t* at = node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * count;
        memcpy(at, v, sizeof v);
        // The tag follows the region and the slot follows the count: if region 0 is skipped,
        // region 1 lands in slot 0 with tag 13.
        memcpy(at + 16, &kRegionTags[k], 4);
        ++count;
    }
    // The count is known only after the loop; a node with no rectangles is still posted and
    // returns 1.
    memcpy(node.bytes + sROIDisplayNode::kCountAt, &count, sizeof count);
    CROIService::instance->DisplaySetNode(channel, 2, node);
    return 1;
}

}  // namespace affilter
