// The face detector's records shared with the host (packed: the byte
// offsets are the format): buffer descriptors of network tensors, the face
// record, the field of view, the tracking checkpoint and the per-frame face
// result.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The module version every post-processing result carries.
inline const char* fwDetectorVersion() { return "4f2e303"; }

enum eCIspFwDetectorFaceOrientation : uint32_t {
    kFaceOrientationInvalid = 0,
    kFaceOrientationUpright = 1,
    kFaceOrientationRollPositive = 2,  // roll in (45, 135]
    kFaceOrientationRollNegative = 3,  // roll in [-135, -45)
    kFaceOrientationUpsideDown = 4,
};
enum eCIspFwDetectorFdSensitivity : uint32_t { kFdSensitivityNormal = 0, kFdSensitivityHigh = 1 };
enum FwDetectorBufferPixelFormatType : uint32_t {
    kFwDetectorU8 = 1,
    kFwDetectorF32 = 6,
};

inline uint32_t FwDetectorOrientationOfRoll(float roll) {
    if (roll > 135.0f || roll < -135.0f) return kFaceOrientationUpsideDown;
    if (roll > 45.0f) return kFaceOrientationRollPositive;
    if (roll < -45.0f) return kFaceOrientationRollNegative;
    return kFaceOrientationUpright;
}

#pragma pack(push, 1)
struct FwDetectorBuffer {
    uint64_t data;
    uint32_t height;  // rows
    uint32_t width;   // elements
    uint32_t pitch;   // bytes
    uint32_t format;  // FwDetectorBufferPixelFormatType
    float scale;
    float offset;
};
static_assert(sizeof(FwDetectorBuffer) == 32);

struct sCIspFwDetectorFdFov {
    float x, y, radius;  // a radius of 0 or less: no field of view
};
static_assert(sizeof(sCIspFwDetectorFdFov) == 12);

struct sCIspFwDetectorFace {
    uint8_t selected;
    uint8_t reserved1[3];
    float x, y, width, height;
    float score;
    uint32_t orientation;
    float pitch, yaw, roll;
    uint32_t reserved40;
    float distance;
    uint32_t reserved48;
    uint8_t newTrack;
    uint8_t reserved53[3];
    uint8_t original[28];
};
static_assert(sizeof(sCIspFwDetectorFace) == 84);
// Bytes 0 to 27: selected, box, score, orientation.
inline constexpr size_t kFwDetectorFaceHead = 28;

struct sFwDetectorFilterState {
    int32_t state;  // 0 empty, 1 one sample, 2 running
    float level;
    float trend;
};

struct sCIspFwDetectorFdPostProcCheckpoint {
    uint8_t trackValid;
    uint8_t reserved1[3];
    uint8_t lastFace[kFwDetectorFaceHead];
    uint64_t timeStamp;
    uint64_t timeSince;
    sFwDetectorFilterState filters[4];  // pitch, yaw, roll, distance
};
static_assert(sizeof(sCIspFwDetectorFdPostProcCheckpoint) == 96);

inline constexpr uint32_t kFwDetectorMaxFaces = 16;
struct sCIspFwDetectorFDResults {
    char configVersion[8];
    char moduleVersion[8];
    sCIspFwDetectorFace faces[kFwDetectorMaxFaces];
    uint32_t faceCount;
    uint32_t eligibleCount;
    float thresholdUsed;
    float candidateThreshold;
    uint8_t singleFrame;
    uint8_t reserved1377[3];
    float customScale;
    float customOffset;
    sCIspFwDetectorFdPostProcCheckpoint checkpoint;
};
static_assert(sizeof(sCIspFwDetectorFDResults) == 1484);
static_assert(offsetof(sCIspFwDetectorFDResults, faceCount) == 1360);
#pragma pack(pop)
