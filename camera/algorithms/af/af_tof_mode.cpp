// The focus filter's time-of-flight mode of a frame: from the frame's
// time-of-flight sample (coverage, target distance, blind spot, instant
// and fallback requests, its age) and the channel's latched fallback and
// covering-window layout, whether focus scans normally (NCBAF), scans
// within the time-of-flight range (RCBAF) or moves straight to the
// time-of-flight position (INSTANT_AF), with the flags that decide it.
#include "camera/algorithms/af/af_filter.h"

namespace affilter {

namespace {
constexpr float kCoveredAI = 0.008f, kMacroMm = 300.0f;
}  // namespace

uint32_t TofAFModeSelect(const sTofSample& t, uint32_t fallbackLatched, sTofFlags* f) {
    f->covered = t.ai <= kCoveredAI;
    f->macro = t.distanceMm <= kMacroMm;
    f->blindSpot = t.blindSpot;
    f->instantAF = t.instant || t.fallbackRequest;
    f->restrictedCbaf = !t.instant;
    // A fallback the host asks for while one is latched holds it; otherwise
    // the sample itself decides (a blind spot, or covered in good light).
    const bool held = t.fallbackRequest && fallbackLatched;
    if (!held) {
        f->cbafFallback = !t.fallbackRequest && (f->blindSpot || (f->covered && !t.lowLight));
        if (f->macro) f->instantAF = f->restrictedCbaf = 0, f->cbafFallback = 1;
    } else {
        f->fallbackHeld = 1;
        f->cbafFallback = 1;
    }
    if (!t.fallbackRequest) {
        f->fallbackHeld = 0;
        f->positionFallback = 0;
    } else if (t.coveringWindow) {
        f->instantAF = f->restrictedCbaf = 0;
        f->cbafFallback = 1;
        f->positionFallback = 1;
    } else {
        f->positionFallback = 0;
    }
    f->flagFallback = t.forceFallback ? 1 : 0;
    if (f->flagFallback) f->cbafFallback = 1;
    if (t.stale) {
        f->cbafFallback = 1;
        return kNCBAF;
    }
    if (f->cbafFallback) return kNCBAF;
    if (f->instantAF) return kInstantAF;
    if (f->restrictedCbaf) return kRCBAF;
    return kNCBAF;
}

}  // namespace affilter
