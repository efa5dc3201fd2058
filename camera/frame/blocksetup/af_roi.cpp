/*
 * Clips the autofocus regions held in a raw statistics header to the AF window and switches off
 * those that come out empty. AfRoiUpdate drives the work: AfStatInput gives the window corners,
 * CheckInvalidAFRoiMapping clips a region against them, and the dense grid mapping may still
 * reject what is left. Results travel through the header bytes themselves, as enables, corners and
 * validation words, so the order of reads and writes in the loop matters.
 */
#include "camera/frame/blocksetup/af_roi.h"

#include <string.h>

#include "camera/frame/blocksetup/ridez_dense_af.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"

namespace ridez {
namespace {

int32_t WindowEnd(int32_t start, int32_t size, int32_t origin, uint32_t stat, uint32_t shift) {
    // The sum is taken in 64 bits, so start + size cannot overflow before the origin comes off.
    int32_t e = static_cast<int32_t>(int64_t{start} + size - origin);
    if (e < 8) e = 8;
    if (stat && static_cast<int64_t>(stat) <= e) e = static_cast<int32_t>(stat);
    // The shift comes before the rounding down to a multiple of 4: an end of 303 with shift 1
    // becomes 151, then 148.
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

const char* AfRoiName(uint32_t roi) {
    static constexpr const char* kNames[] = {"DEFAULT", "FD", "TTF", "OTHER"};
    return roi < 4 ? kNames[roi] : "UNKNOWN!";
}

sRoiRegion AfStatInput(const sAfStatWindow& w) {
    // Masking keeps the shift counts within 0-31, since shifting a 32-bit value by more is
    // undefined.
    const uint32_t shiftX = w.shiftX & 31, shiftY = w.shiftY & 31;
    return {WindowStart(w.x, w.originX, shiftX), WindowStart(w.y, w.originY, shiftY),
            WindowEnd(w.x, w.width, w.originX, w.statWidth, shiftX),
            WindowEnd(w.y, w.height, w.originY, w.statHeight, shiftY)};
}

void InvalidAfRoiLog(uint64_t channel, const char* name, const sRoiRegion& in, const sRoiRegion& r) {
    const auto c = static_cast<unsigned long>(channel);
    CLogger::Print("WRN: CH[%lu]invalidAFTileROI[%s]: statIn[sx,sy,ex,ey]=[%d,%d,%d,%d]\n", c, name, in.sx, in.sy,
                   in.ex, in.ey);
    CLogger::Print("WRN: CH[%lu]invalidAFTileROI[%s]: afROI [sx,sy,ex,ey]=[%d,%d,%d,%d]\n", c, name, r.sx, r.sy, r.ex,
                   r.ey);
}

bool CheckInvalidAFRoiMapping(const sAfStatWindow& w, sRoiRegion& r, uint64_t channel, uint32_t roi, int debug) {
    const sRoiRegion in = AfStatInput(w);
    if (r.sx < in.sx) r.sx = in.sx;
    if (r.sy < in.sy) r.sy = in.sy;
    if (r.ex > in.ex) r.ex = in.ex;
    if (r.ey > in.ey) r.ey = in.ey;
    // Signed: a region ending left of or above the frame is empty, not the
    // huge one an unsigned compare would see.
    const bool empty = r.ex <= r.sx || r.ey <= r.sy;
    if (empty && debug >= kDbgLevelWarning) InvalidAfRoiLog(channel, AfRoiName(roi), in, r);
    return !empty;
}

void AfRoiUpdate(uint8_t* h, uint32_t bytes, const sAfStatWindow& w, uint64_t channel, int debug,
                 sAlgoControlStatUnit* unit) {
    // The last validation word ends at 0x4054 + 16 = 0x4064, so this bound covers the words and
    // regions accessed below.
    if (!h || bytes < kRoiHeaderEnd) return;
    // The mapping writes the sub-window tables: a whole header only.
    if (bytes < _FE_3A_Stats_Ridez::kBytes) unit = nullptr;
    _FE_3A_Stats_Ridez* header = reinterpret_cast<_FE_3A_Stats_Ridez*>(h);
    if (unit) denseaf::DenseAfTablesFill(*unit, *header);
    static constexpr uint16_t kSubCols[3] = {5, 4, 4}, kSubRows[3] = {3, 4, 4};
    // ROI 3 is not checked in the loop, so its validation word stays this plain copy of its
    // enable.
    for (uint32_t k = 0; k < 4; ++k) SetWord(h, kRoiValidAt + 4 * k, Word(h, kRoiEnableAt + 4 * k));
    // ROI k failing clears the enables of ROIs 0..cleared[k] - 1.
    static constexpr uint32_t kCleared[3] = {1, 2, 4};
    for (uint32_t k = 0; k < 3; ++k) {
        if (Word(h, kRoiEnableAt + 4 * k) != 1) continue;
        sRoiRegion r;
        memcpy(&r, h + kRoiRegionAt + 16 * k, sizeof r);
        bool valid = CheckInvalidAFRoiMapping(w, r, channel, k, debug);
        SetWord(h, kRoiValidAt + 4 * k, valid ? 1 : 0);
        if (valid && unit) {
            const denseaf::sRoiTarget t{channel, *unit, *header, AfStatInput(w), debug};
            denseaf::MapAFRoi2DenseAFTileGrid(t, static_cast<uint16_t>(k), r, kSubCols[k], kSubRows[k]);
            // The mapping reports an empty result through the validation word in the header, so
            // the flag is read back from there.
            valid = Word(h, kRoiValidAt + 4 * k) != 0;
        }
        memcpy(h + kRoiRegionAt + 16 * k, &r, sizeof r);
        if (valid) continue;
        // When ROI 1 fails, enables 0 and 1 are cleared but ROI 2's is still intact for the next
        // round. The validation words of lower ROIs are left alone.
        for (uint32_t j = 0; j < kCleared[k]; ++j) SetWord(h, kRoiEnableAt + 4 * j, 0);
    }
}

}  // namespace ridez
