#include "camera/control/algo/ridez_proc_window.h"

#include <math.h>

namespace ridez {
namespace {

constexpr uint32_t kPyramidRect = 10, kPyramidSize = 9;

// w / 1.1 with the divisor's single-precision value, halves away from zero.
uint32_t Shrunk(uint32_t v) { return static_cast<uint32_t>(round(static_cast<double>(v) / static_cast<double>(1.1f))); }

CProcWindowService::sRect UnderWarp(const CProcWindowService::sRect& r) {
    const uint32_t w = Shrunk(r.width), h = Shrunk(r.height);
    return {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
}

}  // namespace

bool PyramidWindow(const sPyramidWindowFrame& f, CProcWindowService::sRect& out) {
    if (f.output1) {
        out = f.output1Crop;
    } else if (f.output0) {
        out = f.virtualCrop ? f.virtualRect : f.output0Crop;
        if (f.warpMode) out = UnderWarp(out);
    } else if (f.colourOutput) {
        out = f.colourCrop;
    } else {
        return false;
    }
    return true;
}

void KeepFramePath(const CProcWindowService& service, uint32_t channel, CProcWindowService::sWindowSet& set) {
    bool sbs = false;
    uint8_t shift = 0;
    if (service.ProcWindowPathGet(channel, set.frame, &sbs, &shift) != 0) return;
    set.sbs = sbs, set.binning = shift;
}

void UpdateProcWindow(CProcWindowService& service, uint32_t channel, const sPyramidWindowFrame& f) {
    service.BESVirtualCropEn(channel, f.virtualCrop, f.frame);
    CProcWindowService::sWindowSet set{};
    if (!PyramidWindow(f, set.rects[kPyramidRect])) return;
    set.frame = f.frame;
    set.sizes[kPyramidSize] = f.pyramidSize;
    set.rectMask = 1u << kPyramidRect, set.sizeMask = 1u << kPyramidSize;
    set.valid = set.record = true;
    set.vision = set.pde = 1;
    KeepFramePath(service, channel, set);
    service.ProcWindowSet(channel, set);
}

}  // namespace ridez
