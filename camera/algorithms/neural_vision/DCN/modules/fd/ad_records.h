// The attention and object detectors' records shared with the host (packed:
// the byte offsets are the format): the network output blob, the crop,
// statistics-window and gain-offset-clip requests of the attention input,
// the attention network description, and the AD and OD results.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_records.h"

// Engagement status flags (bits of the AD record's word at 772).
enum eTaviEngagement : uint32_t {
    // Each flag is a single bit, so several can stand in one word: kEngClose with kEngPose is 0xA.
    kEngNoFace = 0x1,
    kEngClose = 0x2,
    kEngTooFar = 0x4,
    kEngPose = 0x8,
    kEngNoAttn = 0x10,
    kEngFaceOcc = 0x20,
    kEngCamObs = 0x40,
    kEngFaceFov = 0x80,
    kEng3DObs = 0x100,
    kEngNA = 0x200,
};
enum eFwDetectorFpdStatus : uint32_t { kFpdNone = 0, kFpdPass = 1, kFpdFail = 2 };
// Both formats take two bytes an element in the container's pitch table, which is indexed by these
// numbers.
inline constexpr uint32_t kFwDetectorU16Max14 = 4, kFwDetectorU16 = 5;

#pragma pack(push, 1)
// A face record's first 20 bytes have this layout.
struct sCIspFwDetectorBoundingBox {
    // The reserved bytes fill the flag up to four, so the floats start at offset 4 and the record
    // ends at 20.
    uint8_t valid, reserved[3];
    float x, y, width, height;
};
static_assert(sizeof(sCIspFwDetectorBoundingBox) == 20);

struct FwDetectorMetaBuffer {
    // The address is kept as a 64-bit integer, so the layout does not depend on the pointer width;
    // readers cast it through uintptr_t.
    uint64_t data;
    uint32_t size;
    uint32_t offsets[2];
    uint32_t count;
};

struct FwDetectorCropResizeCfg {
    // A value of 12 means 1.5 pixels.
    int32_t srcX, srcY;  // 1/8 pixel
    uint32_t stepX, stepY;
    uint32_t scaleX, scaleY;
    int32_t dstX, dstY;
    uint32_t dstWidth, dstHeight;
    // These two bytes follow ten 32-bit words, which makes 42; without the packing the record
    // would be padded to 44.
    uint8_t upX, upY;
};
static_assert(sizeof(FwDetectorCropResizeCfg) == 42);

struct FwDetectorAdPreProcMmsCfg {
    int32_t x, y;
    uint32_t width, height;
    // 0x20000010 counts the values from 16 to 8192.
    uint32_t range;  // low 16 bits lowest counted, high 16 highest
};
static_assert(sizeof(FwDetectorAdPreProcMmsCfg) == 20);

struct FwDetectorAdPreProcGocCfg {
    // A gain of 6144 is 1.5.
    uint16_t gain;  // 4096 = 1.0
    uint16_t reserved;
    int32_t inputOffset;
    int32_t outputOffset;
    uint16_t clipMin, clipMax;
};
static_assert(sizeof(FwDetectorAdPreProcGocCfg) == 16);

// One tensor: a x b rows of `width` elements.
struct FwDetectorTensorDesc {
    // The row count is the product of rowsA and rowsB, and the container's input descriptors are
    // built from that product.
    uint32_t rowsA, width, rowsB, format;
    float scale, offset;
};
static_assert(sizeof(FwDetectorTensorDesc) == 24);

struct FwDetectorAdPreProcParams {
    // At most seven entries of buffers exist, so a loop over this count must also stop at 7, as
    // the container's does.
    uint32_t bufferCount;
    // The name blocks have room for 64 bytes a tensor: 448 for seven inputs, 128 for two outputs,
    // 64 for one.
    char inputName[448];
    FwDetectorTensorDesc buffers[7];
    uint32_t attnOutputCount;
    char attnOutputName[128];
    FwDetectorTensorDesc attnOutputs[2];
    char loInputName[64];
    FwDetectorTensorDesc loInput;
    uint32_t loOutputCount;
    char loOutputName[128];
    FwDetectorTensorDesc loOutputs[2];
};
static_assert(offsetof(FwDetectorAdPreProcParams, buffers) == 452);
static_assert(offsetof(FwDetectorAdPreProcParams, attnOutputCount) == 620);
static_assert(offsetof(FwDetectorAdPreProcParams, attnOutputs) == 752);
static_assert(offsetof(FwDetectorAdPreProcParams, loInput) == 864);
static_assert(offsetof(FwDetectorAdPreProcParams, loOutputs) == 1020);
static_assert(sizeof(FwDetectorAdPreProcParams) == 1068);

struct sCIspFwDetectorFacialLandmarks {
    float point[7][3];  // x, y, confidence
};
static_assert(sizeof(sCIspFwDetectorFacialLandmarks) == 84);

struct sCIspFwDetectorAdPostProcCheckpoint {
    uint8_t reserved0[12];
    // The filter state takes bytes 12 to 23, between two reserved stretches of twelve bytes.
    sFwDetectorFilterState eyes;
    uint8_t reserved24[12];
};
static_assert(sizeof(sCIspFwDetectorAdPostProcCheckpoint) == 36);

struct sCIspFwDetectorADResults {
    char configVersion[8];
    char moduleVersion[8];
    uint32_t faceIndex;
    int16_t crop[4];
    // The numbers in the reserved fields' names are their byte offsets: the flag is at 28 and r29
    // fills 29 to 31. A field inserted or resized here moves everything after it and trips the
    // asserts below.
    uint8_t attentionPresent, r29[3];
    float attentionScore;
    uint8_t glasses, r37[3];
    float glassesScore;
    uint8_t eyesClosed, r45[3];
    float eyesClosedScore;
    int32_t reserved52[2];
    float gazeScore;
    float angles[4];
    sCIspFwDetectorFacialLandmarks landmarks;
    uint8_t faceOccluded, r165[3];
    // The 144 floats take 576 bytes, from 168 to 743.
    float occlusion[144];
    uint32_t occludedRegions;
    float regionScores[4];
    uint32_t entries;
    uint8_t engaged, r769[3];
    uint32_t engagement;
    uint32_t uxCode;
    uint8_t attnOutputPresent;
    uint8_t loOutputPresent, r782[2];
    float eyesThresholdComplement;
    sCIspFwDetectorAdPostProcCheckpoint checkpoint;
    uint32_t mode;
    // The UX feedback's share (bytes 828 to 935).
    uint8_t uxSingleFrame, r829[3];
    float uxMinValidFraction;
    float depthDistance;
    uint64_t faceTime;
    uint64_t depthTime;
    uint32_t depthStatus;
    uint8_t uxTrackValid, r861[3];
    // This is the head of a face record as raw bytes, 28 of them by the offsets asserted below, so
    // it has to be copied into a face before its fields are read.
    uint8_t uxFace[kFwDetectorFaceHead];
    // This lands at 892, which is not a multiple of 8, so only the packing puts it here; read it
    // by value rather than through a plain uint64_t pointer.
    uint64_t uxFaceTime;
    int32_t uxFilterState;
    float uxFilterLevel, uxFilterTrend, uxLastDistance;
    uint32_t uxLastStatus;
    uint64_t uxLastDistanceTime;
    uint64_t uxLastStatusTime;
};
static_assert(offsetof(sCIspFwDetectorADResults, occlusion) == 168);
static_assert(offsetof(sCIspFwDetectorADResults, entries) == 764);
static_assert(offsetof(sCIspFwDetectorADResults, attnOutputPresent) == 780);
static_assert(offsetof(sCIspFwDetectorADResults, mode) == 824);
static_assert(offsetof(sCIspFwDetectorADResults, depthDistance) == 836);
static_assert(offsetof(sCIspFwDetectorADResults, uxFace) == 864);
static_assert(offsetof(sCIspFwDetectorADResults, uxLastStatusTime) == 928);
static_assert(sizeof(sCIspFwDetectorADResults) == 936);

struct sCIspFwDetectorOdResults {
    char configVersion[8];
    char moduleVersion[8];
    uint8_t detected, r17[3];
    float score;
    uint8_t outputPresent, r25[3];
    float pixelThreshold, scoreThreshold;
    uint8_t singleFrame, r37[3];
    uint64_t lastTime;
    uint64_t timeSince;
    // The filter starts at 56 and ends the record at 68; without the packing the 64-bit times
    // would round the size up to 72.
    sFwDetectorFilterState filter;
};
static_assert(sizeof(sCIspFwDetectorOdResults) == 68);
#pragma pack(pop)

// Halfway cases away from zero.
inline int32_t fwDetectorRound(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }
