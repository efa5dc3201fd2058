// What a local tone-mapping driver reads of a frame, and the output buffer
// it packs for algorithm control ("ltmOut").
//
// The filter fills sLtmFrameMeta from the frame's record and from the
// parameter maths (the total gain down and the two exposure ratios), so the
// driver reads one checked record of its own.
#pragma once
#include <stdint.h>

// The packed result: 68,608 bytes, little-endian fields at fixed offsets.
struct sLTMMetaDataBuffer {
    uint8_t bytes[68608];
};
static_assert(sizeof(sLTMMetaDataBuffer) == 68608);

namespace ltm {

struct sLtmRect {
    uint32_t x, y, width, height;
};

struct sLtmFrameMeta {
    uint32_t frameNumber;
    uint64_t timeStamp;
    uint64_t channel;
    uint32_t frameRate;  // 8.8 frames a second in the low 16 bits
    uint32_t frameKind;  // 6: not part of the sequence (no history)
    uint8_t noHistory;
    uint8_t temporalFilterEnable, temporalFilterDisable;
    uint8_t modeOverride;   // 1 forces mode 3, 2 mode 2
    uint8_t spatialCcm;     // the spatial colour correction is on
    uint8_t passFlag;       // passed through as the driver flags' bit 0
    uint8_t extraFlags[4];  // bit 0, bits 1-3, bit 4, bits 5-7 of the extra flags
    uint8_t tenBit;
    uint8_t gamutCheck;
    uint8_t ledFlash;
    uint8_t tileRegionUpdated;
    sLtmRect zoneGrid, colourGrid;
    sLtmRect awbTileRegion;
    float softGain, hardGain, ltmGain;
    float forwardExposureFactor;  // negative: none
    uint32_t integrationUs;
    uint16_t sensorGainA, sensorGainB, sensorGainC, sensorGainD;  // 8.8
    float totalGainDown;
    float exposureRatio, forwardExposureRatio;
    float lux;
    uint16_t colourGainA, colourGainB;  // 8.8
    float exposureWeight;
    float sceneValue, gain3;
    int16_t ccm[9];        // 4.12
    uint16_t ccmStrength;  // 256ths
    float redReference, blueReference;
    float ambientRed, ambientBlue, flashRed, flashBlue;
    uint16_t flashGrid[16 * 16];
    float flashWeight;
    float focalPx, centreX, centreY;  // the lens's focal length and principal point in pixels
};

// Offsets in sLTMMetaDataBuffer.
namespace ltmbuf {
inline constexpr uint32_t kZoneRowBytes = 1088, kZoneBytes = 130, kGlobalLut = 33280, kMeanCurve = 33800,
                          kRgbCurve = 33936, kCcm = 34496, kCcmRowBytes = 896, kCcmCellBytes = 54, kKey = 67776,
                          kZoneStride = 67784, kCcmStride = 67788, kAnyValid = 67792, kZoneGrid = 67796,
                          kColourGrid = 67812, kAuxCurve = 67990, kAuxWritten = 68504, kZoneColsAt = 68506,
                          kZoneRowsAt = 68508, kCcmColsAt = 68510, kCcmRowsAt = 68512, kFrameFlags = 68516,
                          kGamut = 68520, kOutputStrength = 68522, kSoftGain = 68524, kExposureProduct = 68528,
                          kLutGain = 68536, kLutScale = 68540, kLux = 68544, kChannel = 68546, kGamma = 68548,
                          kMode = 68552, kSecondMax = 68556, kPresent = 68560, kCcmKind = 68564, kLocked = 68568,
                          kCaptureFrame = 68572, kFrameNumber = 68576;
}  // namespace ltmbuf

}  // namespace ltm
