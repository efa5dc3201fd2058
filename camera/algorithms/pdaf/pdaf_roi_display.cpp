// The ROI display of a posted result: the in-focus region's three
// rectangles (thousandths of the output window) mapped into the overlay's
// domain and handed to the ROI service as display 1, as fractions of the
// statistics window. A rectangle the mapping collapses borrows the one
// before it, shrunk by 10 on each side.
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "camera/frame/procwin/proc_window_service.h"

namespace {

constexpr uint32_t kOutputWindow = 0, kStatsWindow = 2, kOverlayDomain = 6, kDisplay = 1;
constexpr uint32_t kCodes[3] = {40, 27, 29};
constexpr uint32_t kShrink = 10;

using WinRect = CProcWindowService::sRect;
using WinSize = CProcWindowService::sSize;

WinSize SizeOf(CProcWindowService& w, uint32_t ch, uint32_t window, uint32_t frame) {
    WinSize s{};
    if (w.ProcWindowOutputSizeGet(ch, window, &s, frame) != 0) s = {};
    return s;
}

uint32_t Scale(uint32_t size, int32_t thousandths) {
    return (size * static_cast<uint32_t>(thousandths) + 500u) / 1000u;
}

float Fraction(uint32_t v, uint32_t size) { return size ? static_cast<float>(v) / static_cast<float>(size) : 0.0f; }

}  // namespace

bool CPDAF::RegionDisplayNode(unsigned long ch, uint32_t frame, const PDAF::InFocusRegion& region, uint32_t mask,
                              sROIDisplayNode& node) {
    CProcWindowService* w = CProcWindowService::instance;
    if (!w) return false;
    const auto c = static_cast<uint32_t>(ch);
    node = {};
    const uint64_t now = IspTimeStampGet(c);
    memcpy(node.bytes, &now, sizeof now);
    memcpy(node.bytes + 8, &frame, sizeof frame);
    const WinSize s0 = SizeOf(*w, c, kOutputWindow, frame), s2 = SizeOf(*w, c, kStatsWindow, 0);
    uint64_t count = 0;
    WinRect previous{};
    for (unsigned i = 0; (mask & 1) && i < 3 && count < sROIDisplayNode::kMaxRects; ++i) {
        const PDAF::Rect& r = region.rects[i];
        const WinRect in{Scale(s0.width, r.x), Scale(s0.height, r.y), Scale(s0.width, r.w), Scale(s0.height, r.h)};
        WinRect m{};
        if (w->MapAbsoluteRect(c, kOutputWindow, kOverlayDomain, &in, &m, 0, false, true, true) != 0) m = {};
        if (!m.width || !m.height) {
            if (previous.width <= 2 * kShrink || previous.height <= 2 * kShrink) continue;
            m = {previous.x + kShrink, previous.y + kShrink, previous.width - 2 * kShrink,
                 previous.height - 2 * kShrink};
        }
        previous = m;
        const float v[4] = {Fraction(m.x, s2.width), Fraction(m.y, s2.height), Fraction(m.width, s2.width),
                            Fraction(m.height, s2.height)};
        uint8_t* at = node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * count;
        memcpy(at, v, sizeof v);
        memcpy(at + 16, &kCodes[i], 4);
        ++count;
    }
    memcpy(node.bytes + sROIDisplayNode::kCountAt, &count, sizeof count);
    return true;
}

void CPDAF::displayOutputRegions(unsigned long ch, uint32_t frame, const PDAF::InFocusRegion& region, uint32_t mask) {
    sROIDisplayNode node;
    if (CROIService::instance && RegionDisplayNode(ch, frame, region, mask, node))
        CROIService::instance->DisplaySetNode(ch, kDisplay, node);
}
