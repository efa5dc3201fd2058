// The records the lens distortion models share with image capture and
// block setup: a lens's working parameters (`sDistortion`), its static
// description (`sDistStatic`), the subset image capture copies into frame
// metadata (`sDistortionParams`), and the pair and camera numbering.
#pragma once
#include <stdint.h>

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/calibration/calibration_records.h"

enum eLensPair : uint32_t {
    LENS_PAIR_TELE_WIDE = 0,
    LENS_PAIR_WIDE_SWIDE = 1,
    LENS_PAIR_WIDE_SWIDE_FRGB = 2,
    LENS_PAIR_COUNT = 3,
};

enum eDistMultiDrvCam : uint32_t {
    DIST_CAM_WIDE = 0,
    DIST_CAM_TELE = 1,
    DIST_CAM_SWIDE = 2,
    DIST_CAM_DEPTH = 3,
    DIST_CAM_RGB_SWIDE = 4,
    DIST_CAM_COUNT = 5,
};

// Lookups answer this for a camera, pair or lens that does not exist.
inline constexpr uint32_t kDistNone = 0x7FFFFFFF;

// Distortion record layouts by version word.
inline constexpr uint32_t kDistCompact = 0xC306, kDistOlderFirst = 0xC301, kDistChart = 0xC305, kDistFloat = 0xC401;
// Extrinsic record versions the model reads differently.
inline constexpr uint32_t kExtFlat6550 = 0x6550, kExtFlat9010 = 0x9010, kExtFlat9020 = 0x9020, kExtPairs = 0x9030,
                          kExtFacing = 0xC300, kExtFloat = 0xC400;

inline constexpr uint32_t kDistortionKind = 261;

// Crop windows are the block drivers' `sBTRect`; x and y hold a negative
// position in two's complement.
inline sBTRect DistRect(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), width, height};
}

// A lens shift, micrometres.
struct sCenterCorrection {
    float x, y;
};

struct sDistortion {
    uint32_t kind;
    char name[12];
    uint32_t sensorWidth, sensorHeight;
    float scale;            // sensor width / processed width
    float focusDistancePx;  // image distance / pixel size
    float pixelSize;        // mm
    float calPrincipal[2], calDistCentre[2];
    float principal[2], principalNoShift[2], distCentre[2];
    float olCalPrincipal[2], olCalDistCentre[2];
    float olPrincipal[2], olPrincipalNoShift[2], olDistCentre[2];
    uint8_t overlayValid;
    float postureShift[2];  // pixels
    float gravity[3];
    sBTRect crop;
    int16_t cropOffset[2];
    float principalOffset[2];
    float flScale;
    float radius;           // mm
    int32_t imageDistance;  // 1/256000 mm
    uint16_t frameSequence;
    float focalPx;
};

struct sDistStatic {
    float pixelSize;  // mm
    uint8_t extValid;
    double ext[3][4];  // [R | t]
    float focalPx;
    sDistortionCalData cal;
};

struct sDistortionParams {
    uint32_t kind;
    uint32_t sensorWidth, sensorHeight;
    uint32_t callerField;  // left as the caller had it
    float scale;
    float calPrincipal[2], calDistCentre[2];
    float principal[2], distCentre[2];
    float focusDistancePx;
    int32_t imageDistance;
};

// The single-precision layout (0xC401) over the record's bytes.
#pragma pack(push, 1)
struct sDistortionFloat {
    uint32_t version;
    float efl, radius, oc_x, oc_y, dis_oc_x, dis_oc_y;
    float baseInverseCoef[8], dynInverseCoef[8];
    double pixelSize;  // um
};
#pragma pack(pop)
static_assert(sizeof(sDistortionFloat) <= sizeof(sDistortionCalData), "the float layout lies inside the record");

// Where every layout keeps the calibrated-facing-up byte.
inline constexpr uint32_t kFacingUpAt = 1740;
