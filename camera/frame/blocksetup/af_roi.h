// The AF regions of interest of a unit's statistics header, checked
// against the AF statistics window before the AF post: each enabled ROI is
// clipped to the window and switched off (with the ROIs that depend on it)
// when nothing of it is left; what is left is mapped onto the dense AF grid
// where the unit's state is given.
#pragma once
#include <stdint.h>

struct sAlgoControlStatUnit;

namespace ridez {

// Header places: the four ROI enables, the ROI regions (ROIs 0-2: start x,
// start y, end x, end y, i32) and the four validation words.
constexpr uint32_t kRoiEnableAt = 0x21C, kRoiRegionAt = 0x4024, kRoiValidAt = 0x4054, kRoiHeaderEnd = 0x4064;

struct sRoiRegion {
    int32_t sx, sy, ex, ey;
};

// The AF statistics window: the AF tiles' region (x, y, width, height),
// the statistics origin and size and the decimation shifts.
struct sAfStatWindow {
    int32_t x, y, width, height;
    int32_t originX, originY;
    uint32_t statWidth, statHeight;
    uint32_t shiftX, shiftY;
};

// "DEFAULT", "FD", "TTF", "OTHER" for ROIs 0-3, "UNKNOWN!" past them.
const char* AfRoiName(uint32_t roi);
// The window's corners (sx, sy, ex, ey) in statistics coordinates.
sRoiRegion AfStatInput(const sAfStatWindow& w);
// The two warnings of a ROI found empty: the window, then the clipped ROI.
void InvalidAfRoiLog(uint64_t channel, const char* roiName, const sRoiRegion& window, const sRoiRegion& roi);

// Clips the region to the window in place; true while something is left.
// Above debug level 19 an empty one is logged.
bool CheckInvalidAFRoiMapping(const sAfStatWindow& w, sRoiRegion& r, uint64_t channel, uint32_t roi, int debug);

// The ROI update of a header of `bytes` bytes (too short: nothing): the
// enables copied to the validation words, then ROIs 0-2 checked; a failing
// ROI 1 clears ROI 0's enable too, a failing ROI 2 all four. With the
// unit's state, a valid ROI is mapped onto the dense grid (ROI 0 as 5 x 3
// sub-windows, ROIs 1 and 2 as 4 x 4) and fails when that finds it empty.
void AfRoiUpdate(uint8_t* header, uint32_t bytes, const sAfStatWindow& w, uint64_t channel, int debug,
                 sAlgoControlStatUnit* unit = nullptr);

}  // namespace ridez
