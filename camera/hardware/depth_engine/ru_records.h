// The records of a depth register update: the preset, the caller's
// request, the converted calibration and the depth configuration report,
// and the host's depth calibration record as the depth engine reads it.
//
// The host record is parsed in one place (ConvertPCECalib2RUCamCalib):
// a record shorter than its 13,128 bytes, or one whose cameras would give
// infinities or NaNs (zero or non-finite focal length, pixel pitch, plane
// distance, pose or tables), is refused before any camera is filled.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/depth_engine/cam_params.h"

using RUStage = uint32_t;
inline constexpr RUStage kRUStageCount = 31;

struct RUUserParams {
    int16_t cropXStart, cropXLast;
    int16_t cropYStart, cropYLast;
    double targetWidth, targetHeight;
    double phaseShift;
    uint16_t outputWidth, outputHeight;
    uint16_t regWidth, regHeight;
    double depthScale;
    uint8_t scaledOutput;
    uint8_t cropEnable;
    uint8_t phaseShiftEnable;
    uint8_t inputPacked;
    uint8_t longStages;
    uint8_t longStagesFullRange;
    uint8_t altPacking;
    uint32_t inputLineBytes;
    uint32_t inputBitDepth;
    uint16_t outputMask;
    uint8_t picRefSelect;
    uint8_t rgSelect;
    uint32_t startWord;
    uint8_t ignoreDistortion;
};
static_assert(sizeof(RUUserParams) == 80);

struct sRuInputFormat {
    uint32_t code, subCode, lineBytes, reserved;
    uint8_t altPacking;
};

struct sRuParams {
    const sRuInputFormat* inputFormat;
    uint8_t rgSelect, longStages, longStagesFullRange, ignoreDistortion;
};

struct RUCamCalibBasic {
    CamParams cam[3];
    RUCamCalibBasic();
    ~RUCamCalibBasic();
    RUCamCalibBasic(const RUCamCalibBasic&) = delete;
    RUCamCalibBasic& operator=(const RUCamCalibBasic&) = delete;
};

struct RUCamCalibFull : RUCamCalibBasic {
    CamParams projector;  // camera 3
    CamParams cam4;
    double planeDistance;
    double planeNormal[3];
    uint8_t padLeft, padRight;  // the low bytes of the host's values at +0x2200 and +0x2202
    RUCamCalibFull();
    ~RUCamCalibFull();
    bool Allocated() const;
};

struct PCEDepthConfig {
    uint32_t version;
    double scaleRatio;
    uint16_t regWidth, regHeight;
    double targetWidth, targetHeight;
    int16_t predOffsetX, predOffsetY;
    uint8_t dxcProjectorMode;
    uint8_t gmsLevel0;
};

// Byte layout of the host's records.
namespace pcecal {
inline constexpr uint32_t kRecordBytes = 13128;
inline constexpr uint32_t kPatternCamera = 0x0018, kCameraA = 0x10C0, kCameraAPose = 0x2168, kCam4Translation = 0x21C8,
                          kPlane = 0x21E0, kPadLeft = 0x2200, kPadRight = 0x2202, kCameraB = 0x2228,
                          kProjectorRotation = 0x32D0, kProjectorTranslation = 0x3318;
// PCECalibCameraIntrinsics
inline constexpr uint32_t kIntrinsicsBytes = 4264, kPitch = 0x000, kFocal = 0x008, kCx = 0x010, kCy = 0x018,
                          kUndistorted = 0x020, kDistorted = 0x820, kWidth = 0x10A0, kHeight = 0x10A2;
inline constexpr uint32_t kPoseBytes = 96;
static_assert(kProjectorTranslation + 24 <= kRecordBytes);
static_assert(kCameraB + kIntrinsicsBytes <= kProjectorRotation);
}  // namespace pcecal

// The P812 records: intrinsics of 48 bytes (+0 focal length, +16 and +24
// the principal point, +36 and +38 the size), extrinsics of 96 (rotation
// row-major, then translation).
namespace p812cal {
inline constexpr uint32_t kIntrinsicsBytes = 48, kFocal = 0, kCx = 16, kCy = 24, kWidth = 36, kHeight = 38;
inline constexpr uint32_t kExtrinsicsBytes = 96;
// The record: intrinsics 0 and 1, extrinsics 0 and 1, intrinsics 2 and 3.
inline constexpr uint32_t kIntrinsics0 = 0, kExtrinsics0 = 2 * kIntrinsicsBytes,
                          kIntrinsics2 = kExtrinsics0 + 2 * kExtrinsicsBytes,
                          kRecordBytes = kIntrinsics2 + 2 * kIntrinsicsBytes;
}  // namespace p812cal

// The record converters, over a record's bytes (the caller has checked
// its length).
void CopyPceCalibIntrinsicsToCamParams(const uint8_t* intrinsics, CamParams& cam, bool identity);
void CopyPceCalibExtrinsicsToCamParams(const uint8_t* extrinsics, CamParams& cam);
void CopyP812IntrinsicsToCamCalib(const uint8_t* intrinsics, CamParams& cam);
// R = the record's rotation, t = -R · t_record.
void CopyP812ExtrinsicsToCamCalib(const uint8_t* extrinsics, CamParams& cam);

// The group a preset's calibration is converted for.
enum class eCalibGroup { None, StructuredLight, Registration, Stereo };
eCalibGroup CalibGroupOf(RUStage stage);

// 0 on success; -1 (nothing usable in `full`) for a short record or
// cameras that cannot give finite geometry, or a preset outside the
// three groups.
int ConvertPCECalib2RUCamCalib(const uint8_t* record, size_t bytes, RUStage stage, const RUUserParams& user,
                               RUCamCalibFull& full);

// The P812 form (the stage is not used): camera 0 is the picture
// reference's record (1 when picRefSelect is 0, else 0), camera 1 the
// other, re-expressed in camera 1's frame; camera 2 the further record of
// camera 1's index with camera 0's pose, resized to the request's output.
// -1 (nothing usable) for a short record, a zero or non-finite focal
// length or size, or a non-finite pose.
int ConvertP812Calib2RUCamCalib(const uint8_t* record, size_t bytes, RUStage stage, const RUUserParams& user,
                                RUCamCalibFull& full);
