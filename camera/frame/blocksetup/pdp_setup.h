// The phase-detection pixel set-up's arithmetic: the host's focus-pixel
// descriptor from the AF engine's pattern records, the gravity angles and
// the lens position in the PDP's units.
#pragma once
#include <stdint.h>

namespace ridez {

// One pattern record of the AF engine's metadata: type, x, y, width,
// height and two further values.
struct sFpcPattern {
    uint16_t type, x, y, width, height, a, b;
};
constexpr uint32_t kFpcPatterns = 8, kFpcEntryBytes = 24, kFpcDescriptorBytes = 204;

// The 204-byte host descriptor (little-endian): valid word, entry count,
// eight 24-byte entries packed from the first (records of width or height
// 0 skipped), the focus-pixel word's low half at 200. All zero without a
// focus-pixel word.
void GetFPCInfo(uint64_t focusPixelWord, const sFpcPattern patterns[kFpcPatterns], uint32_t sensorKind,
                uint16_t xOffset, uint16_t yOffset, uint8_t out[kFpcDescriptorBytes]);
// 1 for sensor kinds 2, 5 and 6, else 0.
uint32_t FpcLayoutClass(uint32_t sensorKind);

// Each angle acos(component) in whole degrees (+0.5, truncated); a
// component past +-1 (a sample off the unit sphere) is held at it, one
// not a number gives 0.
void GravityAngles(const float v[3], uint16_t out[3]);
// The motion service's gravity (m/s^2) made unit length, as the angles
// take it; false (no gravity) for a vector of no length or not a number.
bool GravityUnit(const float g[3], float out[3]);
// A lens position in pixels at 1/128 pixel, held to 16 signed bits.
int16_t LensPosition128(float pixels);
// The focus-distance model of a lens AF run mode: -1 (no distance) for
// 3, 5 and 8, 2 for 6 and 7, 1 for 1, else 0.
int FocusModelOfRunMode(uint32_t mode);

}  // namespace ridez

class CISPRawScaleDrvRidez;
class CISPPDPDrvRidez;
namespace PDAF {
struct Sensor;
}

namespace ridez {

// The records generated for each raw scaler, kept from frame to frame
// (allocated for a channel with a phase-pixel sensor only).
struct sPdpRecords;
sPdpRecords* PdpRecordsNew();
void PdpRecordsDelete(sPdpRecords* r);

// What the phase-pixel set-up reads of a frame. Sensor coordinates are
// the description's: its window origin plus its binning times a raw
// position. `lens` is already in 1/128 pixel.
struct sPdpFrame {
    bool enable;                 // the channel's phase-pixel component
    const PDAF::Sensor* sensor;  // null without phase pixels
    bool still;
    uint32_t scaler[2][4];  // each raw scaler's part of the frame
    uint32_t readout[2];    // readout origin (not for a still)
    uint32_t crop[2];       // raw-crop origin
    uint8_t firstPixel;
    int16_t black;
    int16_t lens[2];
    uint16_t focusDistance;
};

// Each raw scaler's PDP window in sensor coordinates (empty: bypassed).
struct sPdpRects {
    uint32_t rect[2][4];
};

// PDP on both raw scalers: generated per scaler from the sensor's layout
// over its window, or bypassed (disabled, no sensor, an empty window).
// Without records (none could be made) PDP is bypassed.
sPdpRects PDPSetup(CISPRawScaleDrvRidez* const scalers[2], const sPdpFrame& f, sPdpRecords* records);

// A statistics unit's PDP over the frame's readout (its raw crop for a
// still) of width x height, or bypassed; only the stabiliser correction
// of the generator's switches is on.
void StatsPDPSetup(CISPPDPDrvRidez* pdp, uint32_t unit, const sPdpFrame& f, uint32_t width, uint32_t height,
                   sPdpRecords* records);

struct sPdcFrame {
    const PDAF::Sensor* sensor;
    bool correctA, correctB;  // crosstalk (FPX) and focus-pixel (FPC) correction
    uint8_t firstPixel;
    uint32_t lux;
    uint32_t noise[3];  // the sensor noise model's a, b, c (0: default)
    int16_t black;
    uint16_t step;  // decompanding gain x 16
    uint16_t red, green, blue;
};

// The focus-pixel correction of both raw scalers over the PDP windows:
// generated where a window is set and a correction is on (the raw-level
// DPC switched off when the raw PDC is bypassed), else the bypass record.
void PDCPhaseSetup(CISPRawScaleDrvRidez* const scalers[2], bool rawPdcBypassed, bool rawPdpBypassed, const sPdcFrame& f,
                   const sPdpRects& rects, sPdpRecords* records);

}  // namespace ridez
