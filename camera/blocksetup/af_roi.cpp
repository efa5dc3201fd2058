/*
 * Clamps a frame header's autofocus regions to the statistics window and marks which survive.
 * AfRoiUpdate seeds the valid words from the enables, then runs CheckInvalidAFRoiMapping on
 * regions 0 to 2, writes the clamped corners back and withdraws enables when a region ends up
 * empty.
 */
#include "camera/blocksetup/af_roi.h"

#include <string.h>

#include "framework/log/logger.h"

namespace ridez {
namespace {

constexpr const char* kRoiNames[] = {"DEFAULT", "FD", "TTF", "OTHER"};

// The end relative to the origin is at least 8 and at most the statistics size, where 0 means no
// limit; then it is scaled down and cut to a multiple of 4. Start 100, size 50, origin 20 and
// shift 1 give 130, 65, then 64.
int32_t WindowEnd(int32_t start, int32_t size, int32_t origin, uint32_t stat, uint32_t shift) {
    int32_t e = static_cast<int32_t>(int64_t{start} + size - origin);
    if (e < 8) e = 8;
    if (stat && static_cast<int64_t>(stat) <= e) e = static_cast<int32_t>(stat);
    return (e >> shift) & ~3;
}

int32_t WindowStart(int32_t start, int32_t origin, uint32_t shift) {
    const int32_t s = static_cast<int32_t>(int64_t{start} - origin);
    return ((s > 0 ? s : 0) >> shift) & ~3;
}

uint32_t Word(const uint8_t* h, uint32_t at) {
    uint32_t v;
    memcpy(&v, h + at, 4);
    return v;
}

void SetWord(uint8_t* h, uint32_t at, uint32_t v) { memcpy(h + at, &v, 4); }

}  // namespace

// Clamps r in place, so the caller gets the narrowed corners even when the result is false.
bool CheckInvalidAFRoiMapping(const sAfStatWindow& w, sRoiRegion& r, uint64_t channel, uint32_t roi, int debug) {
    const uint32_t shiftX = w.shiftX & 31, shiftY = w.shiftY & 31;
    const int32_t sx = WindowStart(w.x, w.originX, shiftX), sy = WindowStart(w.y, w.originY, shiftY);
    const int32_t ex = WindowEnd(w.x, w.width, w.originX, w.statWidth, shiftX);
    const int32_t ey = WindowEnd(w.y, w.height, w.originY, w.statHeight, shiftY);
    if (r.sx < sx) r.sx = sx;
    if (r.sy < sy) r.sy = sy;
    if (r.ex > ex) r.ex = ex;
    if (r.ey > ey) r.ey = ey;
    // Signed: a region ending left of or above the frame is empty, not the
    // huge one an unsigned compare would see.
    const bool empty = r.ex <= r.sx || r.ey <= r.sy;
    if (empty && debug >= 20) {
        const char* name = kRoiNames[roi < 4 ? roi : 3];
        const auto c = static_cast<unsigned long>(channel);
        CLogger::Print("WRN: CH[%lu]invalidAFTileROI[%s]: statIn[sx,sy,ex,ey]=[%d,%d,%d,%d]\n", c, name, sx, sy, ex, ey);
        CLogger::Print("WRN: CH[%lu]invalidAFTileROI[%s]: afROI [sx,sy,ex,ey]=[%d,%d,%d,%d]\n", c, name, r.sx, r.sy, r.ex,
                       r.ey);
    }
    return !empty;
}

void AfRoiUpdate(uint8_t* h, uint32_t bytes, const sAfStatWindow& w, uint64_t channel, int debug) {
    if (!h || bytes < kRoiHeaderEnd) return;
    for (uint32_t k = 0; k < 4; ++k) SetWord(h, kRoiValidAt + 4 * k, Word(h, kRoiEnableAt + 4 * k));
    // ROI k failing clears the enables of ROIs 0..cleared[k] - 1.
    static constexpr uint32_t kCleared[3] = {1, 2, 4};
    // The order matters: a failure clears enables of lower regions that have already been checked,
    // and their valid words stay. Region 1 failing clears enables 0 and 1; region 2 failing clears
    // all four.
    for (uint32_t k = 0; k < 3; ++k) {
        if (Word(h, kRoiEnableAt + 4 * k) != 1) continue;
        sRoiRegion r;
        memcpy(&r, h + kRoiRegionAt + 16 * k, sizeof r);
        const bool valid = CheckInvalidAFRoiMapping(w, r, channel, k, debug);
        memcpy(h + kRoiRegionAt + 16 * k, &r, sizeof r);
        SetWord(h, kRoiValidAt + 4 * k, valid ? 1 : 0);
        // The dense-grid mapping of a valid ROI is not built: its word stays.
        if (valid) continue;
        for (uint32_t j = 0; j < kCleared[k]; ++j) SetWord(h, kRoiEnableAt + 4 * j, 0);
    }
}

}  // namespace ridez
