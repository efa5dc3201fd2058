#include "camera/frame/stats/stat_lsc.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/block_drivers.h"

namespace festat {

bool StatLscRecordRead(const uint8_t* payload, size_t bytes, sStatLscRecord* out) {
    if (!payload || !out || bytes < kLscRecordAt + kLscRecordBytes) return false;
    *out = StatLscRecordParse(payload + kLscRecordAt);
    return true;
}

sStatLscRecord StatLscRecordParse(const uint8_t* p) {
    sStatLscRecord r{};
    memcpy(&r.firstPixel, p, 4);
    uint16_t v[6];
    memcpy(v, p + 4, sizeof v);
    r.intervalX = v[0], r.intervalY = v[1], r.offsetX = v[2], r.offsetY = v[3], r.spacingX = v[4], r.spacingY = v[5];
    memcpy(&r.table, p + 24, 8);
    memcpy(&r.tableBytes, p + 32, 4);
    return r;
}

namespace {
// ((((g x (crop + offset) x 2) & 0xFFFE0000) / interval) / 2 + 1) / 2
uint32_t GridOffset(uint64_t g, uint32_t crop, uint32_t offset, uint32_t interval) {
    if (!interval) return 0;
    const uint64_t scaled = (g * (uint64_t{crop} + offset) * 2) & 0xFFFFFFFFFFFE0000ull;
    return static_cast<uint32_t>((scaled / interval / 2 + 1) / 2);
}
}  // namespace

void StatLscProgram(CLSCDrv& lsc, const sStatCmdState& s, const sStatLscRecord& r) {
    const uint64_t gx = s.preScaleX >> s.decimationX, gy = s.preScaleY >> s.decimationY;
    const auto ix = static_cast<uint16_t>((gx * r.intervalX) >> 16);
    const auto iy = static_cast<uint16_t>((gy * r.intervalY) >> 16);
    lsc.GridIntervalSet(ix, iy, static_cast<uint32_t>((1ull << 32) / ((uint64_t{ix} + 1) * (uint64_t{iy} + 1))));
    lsc.GridOffsetSet(GridOffset(gx, s.crop.x, r.offsetX, ix), GridOffset(gy, s.crop.y, r.offsetY, iy));
    lsc.GridSpacingSet(static_cast<uint16_t>((gx * r.spacingX) >> 16), static_cast<uint16_t>((gy * r.spacingY) >> 16));
    lsc.ConfigPixelFormat(4, 1);
    lsc.ConfigFirstPix(r.firstPixel);
    lsc.LSCTableSet(r.table, r.tableBytes);
    lsc.LSCDMASizeConfig();
}

void StatLscRelease(CLSCDrv& lsc) {
    for (uint32_t bank : {1u, 0u}) {
        lsc.RegisterBankSelect(bank);
        lsc.LSCTableSet(0, 128);
        lsc.Enable(false);
    }
}

}  // namespace festat
