#include "camera/frame/capture/pdm_params.h"

#include <string.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"

namespace pdm {
namespace {

// A window coordinate past the layout's reach is as far as it goes.
int32_t Clamp(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

uint32_t Build(const PDAF::Sensor& sensor, unsigned long copies, const sBTRect* rect, uint32_t out[kWords]) {
    memset(out, 0, kWords * sizeof *out);
    if (!sensor.descr || sensor.descr->focusLayout.count <= 0) return 0;
    const int32_t bx = sensor.binX > 0 ? sensor.binX : 1, by = sensor.binY > 0 ? sensor.binY : 1;
    int64_t x = sensor.window.x, y = sensor.window.y, w = sensor.window.w, h = sensor.window.h;
    if (rect && rect->width && rect->height) {
        x += int64_t{bx} * rect->x, y += int64_t{by} * rect->y;
        w = int64_t{rect->width} * bx, h = int64_t{rect->height} * by;
    }
    PDAF::FocusLayout cropped;
    PDAF::FocusLayout::Crop(sensor.descr->focusLayout, Clamp(x), Clamp(y), Clamp(x + w), Clamp(y + h), cropped);
    const uint32_t n = cropped.count < 0                   ? 0
                       : cropped.count > int32_t{kRegions} ? kRegions
                                                           : static_cast<uint32_t>(cropped.count);
    uint32_t cells = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const PDAF::FocusLayout::Entry& e = cropped.entries[i];
        const PDAF::Grid g = PDAF::Grid::Bin(e.grid, bx, by);
        out[i] = 1u | (static_cast<uint32_t>(e.type) & 3u) << 1 | (static_cast<uint32_t>(g.dx) & 0xFFFu) << 4 |
                 (static_cast<uint32_t>(g.dy) & 0x1FFFu) << 16;
        out[kRegions + i] = (static_cast<uint32_t>(g.x) & 0x1FFFu) | (static_cast<uint32_t>(g.y) & 0x1FFFu) << 16;
        out[2 * kRegions + i] = (static_cast<uint32_t>(g.nx) & 0x7FFu) | (static_cast<uint32_t>(g.ny) & 0x7FFu) << 16;
        cells += static_cast<uint32_t>(g.nx > 0 ? g.nx : 0) * static_cast<uint32_t>(g.ny > 0 ? g.ny : 0);
    }
    // Each further readout repeats the regions one window height lower.
    const uint32_t d = static_cast<uint32_t>(h / by);
    for (unsigned long r = 1; r < copies && n && r * n < kRegions; ++r)
        for (uint32_t i = 0; i < n && r * n + i < kRegions; ++i) {
            const uint32_t at = static_cast<uint32_t>(r * n + i);
            out[at] = out[i];
            const uint32_t oy = ((out[kRegions + i] >> 16) + static_cast<uint32_t>(r) * d) & 0x1FFFu;
            out[kRegions + at] = (out[kRegions + i] & 0x1FFFu) | oy << 16;
            out[2 * kRegions + at] = out[2 * kRegions + i];
        }
    return cells;
}

}  // namespace pdm
