// The lens-shading profile: four gain planes of up to 64 x 72 grid points
// (8192 = 1.0, rows packed at count X entries) for the part of the grid
// that covers the crop, with its geometry, colour-ratio minima and
// normalisation. Planes 0 and 1 are the quad's two greens, 2 and 3 the
// other two colours.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace lsc {

inline constexpr uint32_t kGridRows = 64, kGridColumns = 72, kGridPoints = kGridRows * kGridColumns;
inline constexpr uint32_t kPlanes = 4;
inline constexpr uint16_t kUnityGain = 8192;

struct sLensShadingProfile {
    uint16_t plane[kPlanes][kGridPoints];
    uint8_t normalised;
    uint8_t pad0;
    uint16_t originX, originY, pitchX, pitchY, countX, countY, usedColumns, usedRows;
    uint16_t hwStartX, hwStartY, hwPitchX1, hwPitchY1;
    uint8_t pad1[6];
    uint16_t* planes[kPlanes];  // this record's own planes
    uint32_t width, height, cropX, cropY;
    uint16_t hShift, vShift;
    uint32_t ratioMin[6];
    uint32_t divisor;
};
static_assert(offsetof(sLensShadingProfile, planes) == kPlanes * kGridPoints * 2 + 32);

}  // namespace lsc
