// The host-metadata sections algorithm control fills from the frame's
// geometry and the frame record's copies: the keypoint grid (0x80), the
// vision geometry with the distortion memory table (0x94), the HDR bytes
// (0xEC), the lens calibration (0x8C), the white-balance summary (0x24)
// and the local-tone-map statistics' mark (0x60). Each is found through the
// header like the others (absent: skipped; too short: a line).
#include <stdint.h>
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/foundation/device/system_configurator.h"

namespace {

constexpr uint32_t kKeypoints = 0x80, kVision = 0x94, kHdr = 0xEC, kLens = 0x8C, kWb = 0x24, kLtmStats = 0x60,
                   kLtmGeometry = 0x2C;

// Section 0x80.
constexpr uint32_t kKeyBytes = 0xB6, kKeyValidAt = 0x00, kKeyActiveAt = 0x04, kKeyWindowAt = 0x08, kKeyZeroAt = 0x18,
                   kKeyZeroBytes = 65, kKeyResultAt = 0x68, kKeyTableAt = 0x6A, kKeyTilesAt = 0x9E,
                   kKeyTileCountAt = 0xA2, kKeyOutputAt = 0xA6, kKeyMarginAt = 0xAA, kKeyCellsAt = 0xAE,
                   kKeyCellAt = 0xB2;
// The keypoint output's size (kind 13), its domain and the sensor
// output's it is reported in.
constexpr uint32_t kKeyOutputSize = 13, kDomainKeypoint = 17, kDomainSensorOut = 1;
constexpr uint16_t kKeyTiles = 4, kKeyTileBorder = 8, kKeyTileDivisor = 5;
// Section 0x94: the geometry, and the distortion memory table far inside.
constexpr uint32_t kVisionBytes = 4, kVisionTableAt = 0x15F004;
constexpr double kVisionAspect = 1.4;
// Section 0xEC.
constexpr uint32_t kHdrBytes = 0x2A, kHdrAt = 0x02, kVhdrAt = 0x28;
// Section 0x8C: where each of the 18 calibration floats goes (micro-units),
// the scale (milli-units), the word and the valid byte.
constexpr uint32_t kLensBytes = 0x71, kLensScaleAt = 0x14, kLensWordAt = 0x44, kLensValidAt = 0x70;
constexpr uint32_t kLensAt[18] = {0x58, 0x5C, 0x60, 0x2C, 0x30, 0x24, 0x28, 0x3C, 0x40,
                                  0x34, 0x38, 0x1C, 0x20, 0x18, 0x50, 0x54, 0x48, 0x4C};
// Section 0x24: the white-balance summary's words and blocks.
constexpr uint32_t kWbBytes = 0xAC, kWbWordAt[3] = {0x08, 0x38, 0x5C}, kWbBlockAt[3] = {0x94, 0x9C, 0xA4};
// Section 0x2C: the local tone map's grid, the geometry's fields in their
// order: first cell centre (0x02, 0x06), cell size (0x0C), grid origin
// (0x08, 0x0A), grid end, size and second cell width (the low halves at
// 0x16-0x1D), second cell height and cell counts (0x24), the HITH window's
// origin (0x1E, 0x20).
constexpr uint32_t kLtmGeometryBytes = 0x2C;
// Section 0x60: its first word says whether statistics follow.
constexpr uint32_t kLtmStatsBytes = 2;

constexpr uint32_t kPassModeWithoutLtm[2] = {3, 4};

template <typename T>
void Put(uint8_t* s, uint32_t at, T v) {
    memcpy(s + at, &v, sizeof v);
}

// A float in fixed units, truncated toward zero and held to 32 bits.
int32_t Fixed(float v, double scale) {
    const double f = static_cast<double>(v) * scale;
    if (!(f == f)) return 0;
    return f >= 2147483647.0 ? INT32_MAX : f <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(f);
}

uint16_t Cells(uint32_t size, uint32_t margin, uint32_t cell) {
    return cell && size > 2 * margin ? static_cast<uint16_t>((size - 2 * margin) / cell) : 0;
}

void LtmGeometrySection(const sLTMSizeConfig& g, uint8_t* s) {
    Put<uint16_t>(s, 0x00, 0), Put<uint16_t>(s, 0x02, static_cast<uint16_t>(g.firstCellCentreX));
    Put<uint16_t>(s, 0x04, 0), Put<uint16_t>(s, 0x06, static_cast<uint16_t>(g.firstCellCentreY));
    Put<uint32_t>(s, 0x0C, g.cellWidth), Put<uint32_t>(s, 0x10, g.cellHeight);
    Put<uint16_t>(s, 0x08, static_cast<uint16_t>(g.gridX)), Put<uint16_t>(s, 0x0A, static_cast<uint16_t>(g.gridY));
    Put<uint16_t>(s, 0x16, static_cast<uint16_t>(g.gridEndX)),
        Put<uint16_t>(s, 0x18, static_cast<uint16_t>(g.gridEndY));
    Put<uint16_t>(s, 0x1A, g.gridWidth), Put<uint16_t>(s, 0x1C, static_cast<uint16_t>(g.cellWidth2));
    Put<uint32_t>(s, 0x24, g.cellHeight2), Put<uint16_t>(s, 0x28, g.cellsX), Put<uint16_t>(s, 0x2A, g.cellsY);
    Put<uint16_t>(s, 0x1E, static_cast<uint16_t>(g.hithX)), Put<uint16_t>(s, 0x20, static_cast<uint16_t>(g.hithY));
}

}  // namespace

void CAlgoControl::HostMetaDefaults(sChannelData& c, uint32_t channel) {
    // Keypoint grid: margins 5 and cells of 320.
    const uint16_t key[4] = {5, 5, 320, 320};
    memcpy(c.general.keyPoint, key, sizeof key);
    // Vision geometry: a width, then the heights for outputs up to 1.4
    // wide and wider.
    static constexpr uint32_t kWidePlatforms[] = {162, 164, 172, 173, 175, 194, 195};
    uint16_t g[3] = {640, 480, 360};
    if (channel == 4) {
        g[0] = 680, g[1] = 520, g[2] = 400;
    } else if (channel == 0) {
        g[0] = 640, g[1] = 512, g[2] = 400;
        for (uint32_t id : kWidePlatforms)
            if (FW_platformID == id) g[0] = 672, g[1] = 480, g[2] = 360;
    }
    memcpy(c.visionGeometry, g, sizeof g);
}

void CAlgoControl::HostMetaFrameSections(uint64_t channel, sChannelData& c, uint8_t* buffer, size_t size,
                                         const sMetaData* meta, uint32_t kind) {
    const uint32_t frame = meta ? meta->frameNumber : 0;
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kKeypoints, kKeyBytes)) {
        CProcWindowService::sSize out{};
        CProcWindowService* pw = CProcWindowService::instance;
        if (pw) pw->ProcWindowOutputSizeGet(static_cast<uint32_t>(channel), kKeyOutputSize, &out, frame);
        const uint16_t* k = c.general.keyPoint;  // mx, my, cx, cy
        Put<uint32_t>(s, kKeyValidAt, 1);
        Put<uint8_t>(s, kKeyActiveAt, c.general.keyPointEnable);
        CProcWindowService::sRect window{0, 0, out.width, out.height};
        if (pw) {
            const CProcWindowService::sRect in = window;
            if (pw->MapAbsoluteRect(static_cast<uint32_t>(channel), kDomainKeypoint, kDomainSensorOut, &in, &window,
                                    frame, kind != 0, false, false) != 0)
                window = in;
        }
        memcpy(s + kKeyWindowAt, &window, sizeof window);
        memset(s + kKeyZeroAt, 0, kKeyZeroBytes);
        Put<uint8_t>(s, kKeyResultAt, c.keyBytes[2]);
        Put<uint8_t>(s, kKeyResultAt + 1, c.keyBytes[3]);
        memcpy(s + kKeyTableAt, c.keyTables[0], sizeof c.keyTables[0]);
        Put<uint16_t>(s, kKeyTilesAt, kKeyTiles);
        Put<uint16_t>(s, kKeyTilesAt + 2, kKeyTiles);
        Put<uint16_t>(s, kKeyTileCountAt, Cells(out.width, kKeyTileBorder / 2, kKeyTileDivisor));
        Put<uint16_t>(s, kKeyTileCountAt + 2, Cells(out.height, kKeyTileBorder / 2, kKeyTileDivisor));
        Put<uint16_t>(s, kKeyOutputAt, static_cast<uint16_t>(out.width));
        Put<uint16_t>(s, kKeyOutputAt + 2, static_cast<uint16_t>(out.height));
        Put<uint16_t>(s, kKeyMarginAt, k[0]);
        Put<uint16_t>(s, kKeyMarginAt + 2, k[1]);
        Put<uint16_t>(s, kKeyCellsAt, Cells(out.width, k[0], k[2]));
        Put<uint16_t>(s, kKeyCellsAt + 2, Cells(out.height, k[1], k[3]));
        Put<uint16_t>(s, kKeyCellAt, k[2]);
        Put<uint16_t>(s, kKeyCellAt + 2, k[3]);
    }
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kVision, kVisionBytes)) {
        // The aspect in single precision, compared in double: exactly 1.4
        // takes the first height.
        const uint32_t w = c.backEnd.size0[0], h = c.backEnd.size0[1];
        const float aspect = static_cast<float>(w) / static_cast<float>(h);
        Put<uint16_t>(s, 0, c.visionGeometry[0]);
        Put<uint16_t>(s, 2, c.visionGeometry[static_cast<double>(aspect) <= kVisionAspect ? 1 : 2]);
        if (uint8_t* t = HostMetaSection(channel, buffer, size, kVision, kVisionTableAt + kGdcTableBytes)) {
            if (c.gdcTable) memcpy(t + kVisionTableAt, c.gdcTable, kGdcTableBytes);
            else memset(t + kVisionTableAt, 0, kGdcTableBytes);
        }
    }
    if (!meta) return;
    const sMetaData::sHostCopy& m = meta->hostCopy;
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kHdr, kHdrBytes)) {
        Put<uint16_t>(s, kHdrAt, m.hdr);
        Put<uint16_t>(s, kVhdrAt, m.vhdr);
    }
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kLens, kLensBytes)) {
        for (uint32_t i = 0; i < 18; ++i) Put<int32_t>(s, kLensAt[i], Fixed(m.lens[i], 1000000.0));
        Put<int32_t>(s, kLensScaleAt, Fixed(m.lensScale, 1000.0));
        Put<uint16_t>(s, kLensWordAt, m.lensWord);
        Put<uint8_t>(s, kLensValidAt, m.lensValid);
    }
    if (uint8_t* s = HostMetaSection(channel, buffer, size, kWb, kWbBytes)) {
        for (uint32_t i = 0; i < 3; ++i) {
            Put<uint32_t>(s, kWbWordAt[i], m.wbWords[i]);
            memcpy(s + kWbBlockAt[i], m.wbBlocks[i], sizeof m.wbBlocks[i]);
        }
    }
    if (const sLTMSizeConfig* g = LtmGeometry(channel))
        if (uint8_t* s = HostMetaSection(channel, buffer, size, kLtmGeometry, kLtmGeometryBytes))
            LtmGeometrySection(*g, s);
    // No capture type marks a frame still-like here: only a pass of the
    // multi-pass modes that take no local tone map keeps the section's word.
    const algoctl::sAlgoControlChDescr& d = c.m.d;
    const bool noLtmPass = d.mpActive && (d.mpMode == kPassModeWithoutLtm[0] || d.mpMode == kPassModeWithoutLtm[1]);
    if (!noLtmPass)
        if (uint8_t* s = HostMetaSection(channel, buffer, size, kLtmStats, kLtmStatsBytes)) Put<uint16_t>(s, 0, 0);
}
