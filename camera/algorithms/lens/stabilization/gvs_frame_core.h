// The video-stabilisation frame core: from one frame's capture timing,
// orientation samples and lens shifts, one perspective transform per
// output strip (output pixel to input pixel) that cancels hand shake and
// rolling shutter. A smoothed orientation per row sample is the virtual
// camera; how strongly it smooths follows how still the camera is; each
// transform is fitted inside the valid input and a strip's tilt is
// limited. All state is one _sGVSStorageCore the caller owns.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/maths/gvs_math.h"

inline constexpr int32_t kGvsMaxRows = 6, kGvsRowSlots = 7, kGvsMaxStripHeight = 1200;
inline constexpr uint32_t kGvsFrameSamples = 128, kGvsHistory = 20, kGvsHallStrips = 48, kGvsMaxStrips = 256;

// The camera model. The focal length in pixels for lens position p is
// (offset + slope p) x pixel scale, the first segment below the threshold.
struct _sCameraCharacterizationData {
    double principalX, principalY;
    int32_t word16;
    uint16_t half20;
    float threshold;
    float offsetLow, slopeLow, offsetHigh, slopeHigh;
    float pixelScale;
    float gravityCoefficient;  // lens positions per unit of gravity along the optical axis
    uint8_t mirror;
    float pixelSize;  // µm
};

// The initialisation options.
struct sGVSOptionIn {
    uint8_t byte0;      // derive the margins from the ratio; lets the second init refresh scale and delay
    uint8_t byte1;      // kept, not read
    uint8_t halfScale;  // the pixel scale is halved
    uint8_t byte3;      // kept, not read
    uint8_t byte4;      // first value of the bypass flag
    uint8_t fit;        // fit the transforms inside the valid input
    uint8_t byte6;      // kept, not read
    int32_t smoothingPercent;
    int32_t captureOffsetMs;
    uint8_t realTime;     // no frame delay
    float pixelScale;     // stabilised input / sensor output
    int32_t rows;         // orientation samples per frame, at most 6
    int32_t stripHeight;  // 1 to 1200
    uint8_t bypass;       // identity transforms
    int32_t value36;      // -1: none
    int32_t inWidth, inHeight;
    float marginRatio;   // 0: 0.05
    int32_t marginMode;  // -1: 0; 1: the margins from the output size
    int32_t outWidth, outHeight;
    uint8_t hall;  // lens-shift data on
};
// The host's status section carries the options as they are laid here.
static_assert(sizeof(sGVSOptionIn) == 68 && offsetof(sGVSOptionIn, smoothingPercent) == 8 &&
                  offsetof(sGVSOptionIn, realTime) == 16 && offsetof(sGVSOptionIn, pixelScale) == 20 &&
                  offsetof(sGVSOptionIn, bypass) == 32 && offsetof(sGVSOptionIn, marginRatio) == 48 &&
                  offsetof(sGVSOptionIn, hall) == 64,
              "the options' layout");

struct sGVSMotionEntry {
    _sQuaternion q;
    double time;  // s
    uint8_t valid;
};
struct sGVSHallSample {
    float x, y;   // shift
    double time;  // s
};

// What the controller gathers for one frame.
struct sGVSPicInSource {
    int32_t width, height;
    float zoom;
    int32_t lensPosition;
    _sCameraCharacterizationData camera;
    double exposure;  // s
    uint32_t readoutUs;
    uint16_t rowsDivisor;  // sensor rows, divisor of the first-row fraction
    uint16_t outputRows;   // rows of the sensor output (pixel ratio numerator)
    uint16_t sensorRows;   // pixel ratio denominator
    uint16_t firstRow;
    float gravity;     // along the optical axis
    double frameTime;  // s
    int32_t correctionNs;
    uint32_t motionCount;
    sGVSMotionEntry motion[kGvsFrameSamples];
    int32_t historyCount;
    int32_t historyPosition[kGvsHistory], historyValue[kGvsHistory];
    uint32_t hallCount;
    sGVSHallSample hall[kGvsFrameSamples];
    int32_t extraMarginX, extraMarginY;
};

// The frame as the core sees it.
struct _sGVSPicInData {
    int32_t lensPosition;
    int32_t focalLensPosition;  // for the history lookup and the gravity correction
    float focal;                // pixels; 0: from the camera model
    float zoom;                 // 0 or less: none
    double readoutStart, exposure, readout;
    double midTime, firstRowTime;  // written by the core
    float pixelRatio;
    sGVSMotionEntry motion[kGvsFrameSamples];
    float zero[2];
    float gravity;
    uint32_t motionCount;
    int32_t historyCount;
    int32_t historyPosition[kGvsHistory], historyValue[kGvsHistory];
    // Rows 0..n-1 and the mid-frame orientation at n; the row corrections
    // once processed.
    _sQuaternion row[kGvsRowSlots];
    int32_t width, height;
    int32_t extraMarginX, extraMarginY;
    sGVSHallSample hall[kGvsFrameSamples];
    uint32_t hallCount;
    _sPosition rowShift[kGvsRowSlots];
    int32_t metaByte;  // a metadata byte the controller copies; not read here
};

// Strip geometry. Modes 0, 2, 3 force affine transforms; 5 limits the
// tilt of each strip; fitting forces affine unless the mode is 1 or 5.
struct _sTransformContext {
    int32_t width, height, marginX, marginY;
    int32_t mode;
    int32_t word20;
    int32_t rows, stripHeight;
    float lambda;  // blend towards pure zoom
    uint8_t fit, identity;
    _sGvsRect valid;
};

struct _sGVSStorageCore {
    uint8_t firstFramePending;
    int32_t marginX, marginY;
    float marginRatio;
    uint8_t secondInitDone;
    float smoothingStrength;
    _sQuaternion reservedOrientation, holdOrientation;
    uint8_t flag92;
    double cosLimit;
    float value36;
    uint8_t optionByte1, flag114;
    int32_t marginMode, word124;
    uint8_t bypass;
    int32_t delayDepth;
    uint32_t framesProcessed;
    int32_t delay;
    _sTransformContext ctx;
    _sCameraCharacterizationData camera;
    _sMotionDataContext motion;
    uint8_t bypassOption, found, prevFound;
    _sHallDataContext hall;
    double hallTimeOffset;
    uint8_t hallFirstPending, hallRaw;
    float hallReference[2];
    uint8_t hallOn;
    _sPosition firstMeanShift;
    float optionPixelScale;
    uint8_t halfScale;
    int32_t outWidth, outHeight;
    uint8_t optionByte6;
    double delayedReadout[3], delayedMid[3], delayedFirst[3], delayedLast[3];
    int32_t delayIndex;
    uint8_t delayPrimed, realTime;
    double captureOffset;  // s
    uint8_t optionByte0;
    int32_t strips;
    float rowTransform[kGvsRowSlots][9];
    _sQuaternion smoothed[kGvsRowSlots], slow[kGvsRowSlots], correction[kGvsRowSlots];
    uint8_t holdMode, adaptive, stillSmoothed, stillSlow, panning, allStill;
    int32_t veryStillCount;
    float decreaseStep, currentSmoothing, lowestSmoothing, targetSmoothing, panningScale, highestSmoothing;
    double veryStillThreshold;
    uint8_t stillRing[60];
    int32_t stillPosition, stillFill;
    _sPosition translationRing[10];
    int32_t translationPosition, translationFill;
    float appliedFraction;
    double frameRateRatio;  // (1/30 s) / frame interval
    double prevReadoutStart;
    uint8_t optionByte3, value36Given;
    _sPosition stripShift[kGvsHallStrips];
    uint32_t lastWord;  // set by the controller at initialisation
};

// 0, or -1 for rows outside 0..6 or a strip height outside 1..1200 (the
// core is then unusable: hall data stay off).
int GVSProessInitCore(_sGVSStorageCore* core, const sGVSOptionIn* o);
int GVSProessInitCore2(_sGVSStorageCore* core, const sGVSOptionIn* o);
void GVSSetupParameters(_sGVSStorageCore* core, int width, int height, int outWidth, int outHeight);
void GVSSetupValidInputRect(_sGVSStorageCore* core, int x, int y, int width, int height);
void GVSInitHallContext(_sGVSStorageCore* core);
void GVSUpdateHallContext(_sGVSStorageCore* core, bool firstPending, bool raw);
void GVSPrintOptionIn(const sGVSOptionIn* o);
void GVSGetPicIn(const sGVSPicInSource* source, _sGVSPicInData* frame);
void GVSAddRawHallDataIntoRing(_sGVSStorageCore* core, _sGVSPicInData* frame);
void GVSUpdateCaptureTimes(_sGVSStorageCore* core, _sGVSPicInData* frame);
// One transform per strip, at most `capacity`; returns the strips written.
int GVSComputeTransforms(_sTransformContext* ctx, const _sQuaternion* corrections, float (*transforms)[9],
                         _sGVSStorageCore* core, _sGVSPicInData* frame, int capacity = kGvsMaxStrips);
// `transforms` holds the core's strip count (at most 256).
long GVSProcessOneFrame(_sGVSStorageCore* core, _sGVSPicInData* frame, float (*transforms)[9]);

// The transform that renders the frame from the orientation-corrected
// camera: K R' K^-1 (R' the rotation with its first two axes exchanged),
// the lens shift added when hall data are on, then the zoom about the
// principal point.
void GVSComputeTransformFromCameraMotion(const _sQuaternion* q, const _sGVSStorageCore* core,
                                         const _sGVSPicInData* frame, const _sPosition* lensShift, float out[9]);
// The optical axis's image shift (pixels) under the rotation q; out is
// left alone when the rotation turns the axis edge-on.
void GVSComputeTranslationFromCameraMotion(const _sQuaternion* q, const _sCameraCharacterizationData* camera,
                                           const _sGVSPicInData* frame, float out[2]);
