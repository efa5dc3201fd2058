// sMetaData: the firmware's own record of one frame, in a buffer of the
// "ICMeta" pool. It travels with the frame's buffers to the consumers; no
// host sees its layout. Records are copied whole from frame to frame, so a
// field not written for a frame keeps the previous frame's value.
#pragma once
#include <stdint.h>

#include "camera/foundation/records/stat_frame_meta.h"

// The AF-engine filter's section of a frame's record: whether the block
// was prepared for the frame and writes elements by DMA, which engine, the
// output pool the elements went to (0xFF none), the DMA and processing
// windows (x, y, width, height) and the elements' format and layout; then
// whether the frame also has a shift map from the PDE filter, and that
// map's block (row stride in bytes, x0, y0, x1, y1 in sensor pixels, its
// columns and rows, bias and scale).
struct sAFEMetaData {
    static constexpr uint8_t kNoPool = 0xFF;
    uint8_t prepared, dmaExpected, extended, outputPool;
    uint32_t afeId;
    uint32_t dmaWindow[4], procWindow[4];
    uint32_t dmaFormat;
    uint8_t dmaLayout[264];
    uint8_t hasShiftMap, reservedShiftMap;
    uint16_t shiftMap[9];
    uint8_t reserved[32];
};
static_assert(sizeof(sAFEMetaData) == 360, "the section the filter clears per frame");

// One exposure as the back end's gain maths reads it: the time, the gain
// stages (8.8; the sixth 32-bit), the HDR ratio (8.8, 0 none) and the
// reference exposure the frame is compared with.
struct sExposureStages {
    uint32_t time;
    uint16_t gain[5];
    uint16_t hdrRatio;
    uint32_t gain6;
    uint32_t refTime;
    uint16_t refGain;
    uint8_t reserved[2];
};
static_assert(sizeof(sExposureStages) == 28);

// The frame's exposure in effect and the one queued after it, with the
// switches of the gain maths: gain-down (4.12 factor), the reference
// exposure, a mode factor (8.8; a disable word of 1 turns it off), the
// kind whose float factor applies (6), the pending exposure's
// suppression and the soft gain's freeze and limit (8.8).
struct sGainStagesMeta {
    sExposureStages applied, pending;
    uint16_t gainDownFactor;
    uint8_t gainDownActive, refActive;
    uint8_t modeActive, modeNumber, pendingSuppressed, softGainFreeze;
    uint32_t modeFactor, modeDisable;
    uint32_t frameKind;
    float kindFactor;
    uint16_t softGainLimit;
    uint8_t reserved[6];
};
static_assert(sizeof(sGainStagesMeta) % 8 == 0);

struct sMetaData {
    uint8_t first;  // cleared when the record is prepared as the next one
    uint8_t secondFlag;
    uint8_t frameValid;  // the interface was armed in time
    uint8_t fepDualBank;
    uint8_t streamingMode;
    uint8_t lastFrame;
    uint8_t startupFrame;
    uint8_t firstPixel;  // the raw first-pixel type: 0 R, 1 Gr, 2 Gb, 3 B
    uint32_t frameNumber;
    uint32_t configIndex;
    uint64_t timeStamp;  // the frame's start, ISP time code
    uint64_t channel;
    int32_t sifIndex;
    uint32_t frameRateQ8;
    uint16_t width, height;
    uint16_t crop[4];  // x, y, width, height
    uint32_t exposureLines, exposureUs;
    uint16_t analogGain, digitalGain, sensorDigitalGain, ispGain;
    uint32_t requestWord;
    uint8_t requestBytes[2];
    uint8_t sifBinned[2];  // the pixel path bins horizontally, vertically
    // The primary channel of the frame's multi-camera session, as the
    // frame history names it (255 none yet).
    uint8_t sessionPrimary;
    uint64_t exposureStart, exposureEnd;  // the lens controller's window
    uint32_t frameSkipInterval;
    uint16_t awbGains[4];  // the white balance applied (4096 = 1.0)
    uint32_t sensorMode;   // bits 24-27: the frame's role in a multi-sensor synchronisation
    // The capture's kind and its special-capture flags; the frame asks the
    // noise filter's knob to follow its gain.
    uint8_t specialCapture[2];
    uint8_t snfAdjust;
    uint8_t fodRequest;  // bits 1-3: the frame's statistics also go to FOD
    uint32_t captureKind;
    // What the AF-engine filter reads of the frame: the raw format (its
    // byte in bits 24..31), the lux, black level, a gain factor (8.8), the
    // lens position, the SIFR readout flag, the readout origin, and the
    // output pool the frame asks for (0xFF none); then the filter's section.
    uint64_t rawFormat;
    float lux;
    int16_t blackLevel;
    uint16_t gainFactor;
    int16_t lensPosition;
    uint8_t sifr;
    uint8_t afeOutputPool;
    uint16_t readoutOrigin[2];
    sAFEMetaData afe;
    // The frame's geometry: the readout region it was cut from (the crop
    // above lies in it), the sequence of the zoom that set it and whether
    // this is the first frame to take that zoom.
    uint16_t readoutRegion[4];
    uint32_t zoomSequence;
    uint8_t zoomChanged;
    uint8_t reserved4;
    // The sensor's id, its model number in hexadecimal digits (0x364 for
    // an IMX364; 0 without a sensor): per-sensor block set-ups key on it.
    uint16_t sensorId;
    // The back-end scalers' crops of outputs 0 and 1 (x, y, width,
    // height; a width of 0 none) in the coordinates of the front end's
    // output, whose size follows, as the frame's zoom placed them.
    uint16_t backEndCrop[2][4];
    uint16_t backEndFrame[2];
    // The AE result's counter the frame's exposure came with (what the
    // exposure filter's deferred suspend waits for), capture's flag that a
    // suspend is answered at once on this stream, and its mark (1) that a
    // main-flash frame comes with its history (it runs whatever counter).
    uint16_t aeCounter;
    uint8_t noDefer;
    uint8_t aeMainFlashHistory;
    // The averaged black levels (four groups of four colours, at the 11-bit
    // scale; 0 while the sensor clamps) and the range gain above them.
    int32_t blackLevels[4][4];
    uint16_t rangeGain;
    // What the infrared exposure filter reads of the frame: its strobe type
    // (3 a projector frame), the AE bracketing flags (bits 0 and 1), the
    // type of a bracketing capture the frame finished (0 none) and the
    // bracketing-step byte.
    uint8_t strobeType, aeBracketing, bracketDone, bracketStep;
    // The frame asks for highlight recovery; the raw frame keeps its
    // pedestal.
    uint8_t hrFlag, pedestalPreserving;
    // The second readout: whether the frame carries both readouts (a split
    // frame), the SIFR request and mode of its exposure (the first
    // bracketing byte and the bracket mode) and the skip ratio it was
    // exposed with, its SIFR count; whether the frame takes the
    // high-resolution path (its second readout's thumbnail and the phase
    // pixel map), cleared when the thumbnail cannot be armed.
    uint8_t sifrSplit, sifrRequest, sifrMode, hrOn;
    int32_t sifrCount;
    // The white balance's colour temperature (kelvin), at both widths its
    // result gives; a torch takes it.
    uint32_t awbCct;
    uint16_t awbCct16;
    // The HDR ratio the sensor applies to the frame (8.8; 1.0 outside an
    // HDR configuration), which the exposure filter's HDR control reads.
    uint16_t hdrRatio;
    // What the video flow's further outputs read: the vision-use code (1:
    // the pre-scaled frame may go to frame history), the depth-engine frame
    // and history flags, the request index (-1 none), the VIO, pyramid and
    // blur outputs the frame asks for and the AF part's blur-metric enable,
    // and the SPD filter's mark of an extremely low-light frame.
    int32_t requestIndex;
    uint8_t visionUse, depthFrame, historyFlag, vioOutput;
    uint8_t pyramidOutput, blurOutput, blurMetric, extremeLowLight;
    // What the exposure filter takes the frame for: 1 (or 0) a normal
    // frame, 2 to 5 the two pre-flash phases' frames and their ends, 6 a
    // main-flash frame.
    uint32_t aeFrameType;
    // The frame's place in its camera group, as the exposure and white
    // balance read it: the master flag (1 on the frames of the camera that
    // drives its group, and on every frame of a camera alone), the
    // channels streaming (bit per channel), the SIFR enable byte, the
    // exposure's stability (from the AE result the frame applies), the
    // group's sync word (bits 0-23 its tag, bit 31 synchronised), the
    // SIFR-available word and the
    // flicker frequency capture measured (16.16 Hz, 0 none).
    uint8_t aeMaster, streamingChannels, sifrEnable, aeStable;
    uint32_t syncTag;
    uint32_t sifrAvailable;
    uint32_t flickerFrequency;
    // What the back end's gain maths reads (algo_exposure_ratio.cpp).
    sGainStagesMeta gainStages;
    // What the blur metric reads of the frame's focus: the focus filter's
    // sixteen AF windows in thousandths of the pyramid (start x, start y,
    // width, height) and its layout (the centred DEFAULT window always, the
    // face window, the tap window spanning windows 0 to 15), as its last AF
    // record gave them; and lens control's mark that a focus move applies
    // to the frame.
    static constexpr uint32_t kAFWindows = 16;
    uint16_t afWindowX[kAFWindows], afWindowY[kAFWindows], afWindowWidth[kAFWindows], afWindowHeight[kAFWindows];
    uint16_t isDEFAULT, isFD, isTTF;
    uint8_t lensUpdate;
    uint8_t reserved7;
    sStatFrameMeta stat;  // what the frame asks of the statistics filter
    // What the depth filter's structured-light run reads of an infrared
    // frame: the projector's sub-mode (0 off, 1-4, 4096 flood only), the
    // probe mode, the projector's temperature, the bracket index (-1
    // outside a bracket), the frame kind, the pixel format and packing
    // (the interface's format code and pack type, 1 two bytes a pixel: on
    // every frame with a front end's frame, which the registration reads
    // too), the engine's two set-up words and the colour camera's value.
    uint32_t projectorSubMode, probeMode;
    float projectorTemperature;
    int32_t bracketIndex;
    uint32_t depthFrameKind;
    uint8_t pixelFormat, pixelPacking;
    uint16_t engineSetup[2];
    uint16_t colourValue;
    // What the vision resize reads of the frame: the fixed vision mode (1),
    // the registration it asks for (1 temporal filter, 2 vHDR), the
    // infrared picture's size. The registration picture's size it writes
    // is the registration filter's field below.
    uint8_t visionMode, registrationKind;
    uint16_t irWidth, irHeight;
    // What the registration filter reads and writes of the frame: the
    // registration mode word (1 motion sensors only), the temporal-filter
    // and long-exposure flags, the registration image's size, the front
    // end's frame's line stride (bytes, as its DMA writes it; 0 without
    // that frame) and the ready word, the exposure's durations before and after the time stamp and
    // the second exposure's (us, with its time stamp), the distortion
    // parameters the motion homography takes (the motion service's
    // record), and the two results (0 the temporal filter's, 1 the video
    // HDR's): transform, status, confidence, motion-predicted transform.
    struct sRegistrationResult {
        float transform[9];
        uint32_t status;
        float confidence;
        float predicted[9];
    };
    uint32_t registrationMode;
    uint8_t tfFrame, longExposure;
    uint16_t registrationWidth, registrationHeight, fepStride;
    uint32_t registrationReady;
    uint32_t exposureBeforeUs, exposureAfterUs, secondBeforeUs, secondAfterUs;
    uint64_t secondTimeStamp;
    uint8_t dynDistortion[144];
    sRegistrationResult registration[2];
    // What the white balance's flash white point reads of a main-flash
    // frame (image capture, from its strobe; 0 on other frames): the LED
    // type, the drive level (0 to 1), the first LED's share of the current
    // (0 to 1), the skip and capture flags, the channel the frame links a
    // slave's flash part to (0xFF none), the module's LED calibration (its
    // valid byte, then R/G and B/G of each LED).
    uint32_t flashMode;
    float flashStrength, flashLedRatio;
    uint8_t flashSkip, flashCapture, linkedChannel, ledCalibValid;
    float ledCalib[4];
    // The frame's split phase-detection readout (image capture, from the
    // sensor's split-PD record when the readout is on; the SPD filter
    // writes its output geometry back): whether a split-PD image goes with
    // the frame, and that image: total bytes, samples per line, bytes of a
    // line, the padded line (the stride), line pairs, the side band's
    // packet, an integration rate, the horizontal scale and the
    // left-right difference flag.
    struct sSplitPdImage {
        uint32_t totalSize, width, byteLineSize, paddedLineSize, height, sizePacket, intRate;
        uint8_t scale, diffLR;
        uint8_t reserved[2];
    };
    uint8_t splitPD;
    // The video flow's pyramid levels: bits a sample (8 or 10), pack type.
    uint8_t pyramidBitDepth, pyramidPackType;
    // The phase-detection filter's AF record bytes: the focus-map request,
    // the lens flag and the focus-method code.
    uint8_t afFocusMap, afLensFlag, afMethod;
    uint8_t reserved10[2];
    sSplitPdImage splitPdImage;
    // The sensor's readout of the frame (its rows times its line time),
    // microseconds; 0 unknown.
    uint32_t readoutUs;
    // The frame's side-output mode (1: its buffer 10 is no side output),
    // and what algorithm control's image sizes write back: the colour
    // block's pixel count and half the histogram region's pixels.
    uint32_t sideOutputMode;
    uint32_t colourPixelCount, histPixelCount;
    // The camera setting the frame was taken with (0 none named): frame
    // history caches the channel's setting when it changes.
    uint32_t settingId;
    // What algorithm control copies unchanged into the frame's host
    // metadata: the HDR and video-HDR bytes (image capture's), the module's
    // lens calibration (18 floats, a scale, a word and its valid byte) and
    // the white-balance summary the frame took (the result's colour
    // temperature, lux and first flash lux; then three 8-byte blocks: one
    // no result fills, the lux quartiles, the other two flash luxes).
    struct sHostCopy {
        uint8_t hdr, vhdr, lensValid, reserved;
        uint16_t lensWord, reserved2;
        float lens[18];
        float lensScale;
        uint32_t wbWords[3];
        uint8_t wbBlocks[3][8];
    };
    sHostCopy hostCopy;
    // The rear stereo pair a wide frame belongs to (image capture, on
    // channel 0): 1 the wide/super-wide pair (the super-wide camera is
    // synchronised with it), 0 the tele/wide pair.
    uint8_t pairSelector;
    // What the video flow's frame-out reads besides: the debug-save flag
    // (the frame's buffers are also saved to the host), the effective
    // capture frame type (1: the sensor-interface raw goes out as the
    // frame's raw) and the multi-pass word (bit 16: a multi-pass frame,
    // whose first pass's auxiliary output goes out with the last); frame
    // history's mark on a still it picked for a bracketed capture.
    uint8_t debugSave, captureFrameType;
    uint8_t historyStill;
    uint32_t multiPassWord;
    // The exposure's marks as the frame's host record names them: the four
    // bracketing bytes (bracketed, index, first, last; the exposure path's
    // on a captured frame, the recording's on a frame from memory), the
    // bracketed-without-repeat flag (bracketed at index 0), the capture's
    // flash word (the frame's phase in a flash sequence, 0 outside one) and
    // whether a replay's frame watchdog runs for the frame.
    uint8_t bracketBytes[4];
    uint8_t bracketNoRepeat, replayWatchdog;
    uint16_t flashWord;
    // A frame from memory's recorded focus state (the host's AF section:
    // one-shot, idle and peak-tracking words, its word at 26 twice, the
    // first scan-history position, the sixteen window scores as two 64-byte
    // blocks) and the word that mirrors it, -1 on such a frame; a captured
    // frame carries none (all 0): its focus comes after the capture.
    struct sRecordedFocus {
        uint16_t oneShotActive, focusIdle, word26[2], peakTracking, scanPosition;
        int32_t mirror;
        uint8_t scores[2][64];
    };
    sRecordedFocus recordedFocus;
    // The frame's lens distortion (the multi-sync wrapper's, as the frame
    // starts): the camera's own model and that of the lens pair linking it
    // to the frame master, when one does: whether given, the pair and the
    // camera's lens in it, the optical and distortion centres (pixels), the
    // focal length (pixels), the sensor-to-output scale and the focal
    // length's scale.
    struct sDistBlock {
        uint8_t valid, pair, role, reserved;
        float principal[2], distCentre[2], focalPx, scale, flScale;
    };
    sDistBlock distortion, pairDistortion;
    // The depth engine's input as block setup publishes it for the frame:
    // the vision crop and ROI (x, y, width, height), the radial GDC tables
    // of the vision picture (corrected radius, sample radius) and the
    // static distortion's two scalars. Beside them what the rear stereo
    // pair reads of a camera's model (image capture's): the principal
    // point (full field, then the super-wide overlap), the pixel scale,
    // the pin-hole focal lengths (16.16, full field and overlap) with the
    // overlap's valid byte, the calibration id and the focus-moving word.
    static constexpr uint32_t kGdcEntries = 256;
    uint16_t pdeCrop[4], pdeRoi[4];
    float pdeGdcTableX[kGdcEntries], pdeGdcTableY[kGdcEntries];
    float distortionScalar[2];
    float principalPoint[2][2];
    float pixelScale;
    uint32_t focalLengthQ16[2];
    uint16_t calibrationId, focusMoving;
    uint8_t overlapValid;
    // The local tone map's request: the channel whose HITH statistics and
    // history it takes, the frame's channel, compute now (history requests)
    // and the channel whose faces it uses.
    uint8_t ltmHithChannel, ltmFrameChannel, ltmComputeNow, ltmFaceChannel;
    // The white balance's group fields: the primary-stream flag and the
    // hold hint (a hold the host expects: no warning) it reads, and its
    // mark (1) on the frame a master switch handed its state over on.
    uint8_t primaryStream, awbHoldHint, awbHandOver;
    // The split-PD frame as the depth engine reads it (the readout's
    // producer fills the input half): input width, height and line stride
    // (bytes), binning, the two mode bytes, the region of interest and its
    // offset to the origin; then what the depth engine's split-PD run
    // writes back: start x, y, end x, y, size x, y, the disparity's and
    // score's byte strides, offset and scale, and the disparity's offset
    // inside the sensor frame (0 outside the embedded layout). 88 bytes,
    // copied whole into an embedded frame.
    struct sSplitPdDepth {
        uint32_t width, height, stride;
        uint8_t binning, modes[2], reserved;
        uint16_t roi[4];
        int16_t origin[2];
        uint16_t result[10];
        uint32_t dxOffset;
        uint8_t reserved2[36];
    };
    sSplitPdDepth splitPdDepth;
    // What the time-of-flight camera tells focus about the frame (0 where
    // no time-of-flight data came): present, its state (3 usable), the
    // focus distance word (the depth request's scale x 25.6), each
    // channel's depth channel word, the colour camera's frame skip, the
    // instant-focus flag and the power state; then the sample the focus
    // filter's mode is chosen from: its blind-spot flag, the host's forced
    // and asked fallbacks, its coverage (AI), target distance (mm) and
    // lens position, and its time code.
    uint8_t tofPresent, tofInstant, tofBlindSpot, tofForceFallback;
    uint32_t tofState;
    int32_t focusDistanceWord;
    uint32_t depthChannelWord[6];
    uint32_t rgbSkip, apePowerState, tofFallbackRequest;
    float tofAI, tofDistanceT;
    int32_t tofLensPosition;
    // The white balance the frame history hands between the cameras of a
    // group. The frame runs its own white balance (image capture's first
    // record on, copied on), the frame count of its white-balance result
    // and the override flag; what the history writes into a secondary's
    // record besides the applied gains and colour temperature above: its
    // applied flag, the handed block's two values, both gain sets (R, G,
    // B; 4096 = 1.0), matrix (Q12), floats and last value, the gain spread
    // and the normalised gains. The depth-engine pairing's stand-alone
    // flag: clear on the two frames of a group paired for the depth engine.
    // The two hue-map request flags (the first has a secondary's applied
    // gains normalised; either takes a hue-map buffer in the history).
    uint8_t ownAwb, awbOverride, awbApplied, standAlone;
    uint32_t awbResultFrame;
    uint16_t awbValues[2];
    uint16_t awbGainSets[2][3];
    int16_t awbMatrix[9];
    uint16_t awbSpread;
    float awbFloats[2];
    uint32_t awbLast;
    uint16_t awbNormGains[3];
    uint8_t hueMapRequest[2];
    // The time-of-flight sample's time code (with its fields above).
    uint64_t tofTimestamp;
    // The frame's highlight recovery (the flag and pedestal bytes above):
    // the strength and recovery parameter it runs at, the grid's
    // down-scales and the driver's 16-bit value; the lens-shading
    // normalisation gain (8192 = 1.0).
    struct sHighlightRecovery {
        float strength, recovery;
        uint32_t downScale[2];
        uint16_t driverValue;
        uint8_t reserved[2];
    } hr;
    uint32_t lsNormGain;
    // What the phase-detection filter reads of the frame beside the above
    // and its AF bytes: the two bypass flags (either set: not for phase
    // detection), the two statistics scale bytes (each one less than the
    // scale), the time offset of the lens look-up (ticks) and the four
    // inter-camera scales (camera 1 to 0, 0 to 1, 0 to 4, 4 to 0; 0: not
    // given).
    struct sPdafFrame {
        uint8_t bypass[2], scale[2];
        uint32_t timeOffset;
        float cameraScale[4];
    } pdaf;
    // The frame's spatial colour correction, from its white-balance
    // result: on (the result's second gain set is valid), the LED flash
    // (its flash gains are), the ambient (skin-only) and flash white points
    // and the applied gains they are taken over, red then blue, in the
    // result's units; its colour matrix (Q12).
    struct sSpatialCcm {
        uint8_t on, ledFlash, reserved[2];
        uint16_t ambient[2], flash[2], reference[2];
        int16_t matrix[9];
        uint8_t reserved2[6];
    } spatialCcm;
    // The local tone map's statistics geometry as its set-up programmed it
    // on the last statistics frame: the thumbnail region's start and size
    // and the local histograms' start and block size in the HITH input,
    // the LTM grid (x, y, width, height) in output coordinates. The flag is
    // cleared on every frame and set on a statistics frame of a still.
    struct sLtmStatsGeometry {
        uint8_t flag, reserved[7];
        uint32_t thumbStart[2], thumbSize[2];
        uint32_t histStart[2], histBlock[2];
        uint32_t ltmRegion[4];
    } ltmStatsGeometry;
};
static_assert(sizeof(sMetaData::sSplitPdDepth) == 88, "the block an embedded split-PD frame carries");
static_assert(sizeof(sMetaData) % 8 == 0, "whole 64-bit words: records are copied whole");
static_assert(sizeof(sMetaData) <= 8192,
              "a record fits in the 8 KiB the tests lay its buffers out with (the capture's hold 13,032 bytes)");
