// The records of the exposure core: one complete exposure
// (EITUpdateParams), the frame's AE record the core writes and reads back
// (sAEMetaData), the statistics hand-over (AE_Input, AE_Stats), the
// exposure-gain tables and the sensor-mode limits (sEITParams). Units:
// integration times and EITs in sensor clock ticks, gains 8.8 (256 = 1.0),
// frame lengths in lines, flicker frequencies 16.16 Hz.
//
// The capture filter keeps records of the same two names for what it reads
// of an AE result; the core's live in namespace aecore and the exposure
// filter turns one into the other.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace aecore {

constexpr uint16_t kUnit = 256;             // 1.0 in 8.8
constexpr uint16_t kFlagsFull = 0x5E;       // a full update
constexpr uint16_t kFlagsGainsOnly = 0x5C;  // only gains differ from the sent exposure
constexpr uint16_t kFlagLongLatency = 0x02;

struct EITUpdateParams {
    uint16_t updateFlags;
    uint32_t vFrameSize;
    uint64_t exposure;
    uint16_t analogGain, digitalGain, auxGain;
    uint64_t currentEIT;
    uint8_t bracketType;
    uint8_t bracketBytes[4];
    uint32_t bracketEITRatio;
    int16_t bracketEVOffset;
    uint16_t bracketWord16;
    uint8_t bracketByte;
    uint64_t sifrExposure;
    float sifrWeight;
    uint16_t sifrAnalogGain, sifrDigitalGain;
    uint32_t sifrRdOffset;
    uint32_t reserved0;
    uint32_t sifrEnable;
    uint8_t sifrTurningOff, leaveSplitReadout, sensorModeByte, splitPdReadout;
    // Set on the first frame after a bracket frame lengthened for a lens
    // move (AdjustBracketingVsizeForFocus).
    uint8_t lensMove, reserved1[3];
    uint32_t residualGain;
    uint64_t bracketWord;
};

// The EIT of a record: each gain multiplies and shifts right by 8.
inline uint64_t ComputeEIT(const EITUpdateParams& r, uint32_t factor) {
    uint64_t e = (r.exposure * r.analogGain) >> 8;
    e = (e * r.digitalGain) >> 8;
    e = (e * r.residualGain) >> 8;
    return (e * factor) >> 8;
}

constexpr uint32_t kAvgGrid = 16;   // brightness-averaging grid, per axis
constexpr uint32_t kStatGrid = 32;  // statistics tiles, per axis at most

// The frame's AE record (the part the core writes and reads back).
struct sAEMetaData {
    uint16_t updateFlags;
    uint16_t frameCounter;  // the frame the record belongs to
    uint64_t exposure;
    uint16_t analogGain, ispGain, digitalGain;
    uint32_t vFrameSize;
    uint32_t flickerFreq;
    int32_t sceneBrightness;
    float lux;
    uint16_t lux2, lux3;
    uint16_t flashOffLux[3];
    uint16_t luxGain, gainCap;
    uint32_t reserved;
    uint32_t curSceneBrightnessEstimate;
    uint32_t mainFlashParamWord;
    uint8_t isStable, maxGainReached, frameStatusByte;
    uint32_t sceneBrightnessEstimate, targetSceneBrightness;
    uint16_t numTilesX, numTilesY;
    uint32_t tileBrightness[kAvgGrid][kAvgGrid];
    uint32_t maxTileChange;
    uint64_t currentEIT;
    uint16_t eitScaleUnit, finalEITFactor, exposureBias, brightnessRatio;
    uint32_t tileBrightnessMin, tileBrightnessMax;
    uint32_t exposureBiasArg;
    uint32_t manualFrameValue;
    uint8_t fdExposureDebug[48];
    uint16_t meteringMode;
    uint32_t flickerStatus;
    uint16_t flickerCount;
    uint32_t flickerData32[2];
    uint16_t flickerData16[4];
    uint32_t luxCalcParams[2];
    uint16_t pseudoYWeight[3];
    uint16_t eitRatioAtModeChange;
    uint8_t slowSyncWordFlag;
    uint32_t tileMatrixScale;
    float hostPair[2];
    uint16_t tileMatrix[17][kAvgGrid];
    uint32_t brightnessDiffValue;
    uint32_t aeFrameMode;
    uint8_t hdrReadout, hdrReadoutSecond;
    float sifrWeight;
    uint32_t sifrRdOffset;
    uint64_t sifrExposure;
    uint16_t sifrAnalogGain, sifrIspGain, sifrDigitalGain;
    uint32_t sifrEnable;
    uint8_t sifrTurningOff, aeConverging, splitPdReadout;
    uint32_t residualGain;
    uint64_t fdStateWord;
    uint8_t sensorModeByte, countdown, evMinusChannel2;
    // The flash frame's: the power fraction (8.8, 0 no reduction), fire
    // flag and value (microseconds), the exposure in microseconds, the
    // sequence's two timing words and the tone map's face ratio.
    uint32_t flashPowerFraction;
    uint8_t fireFlag;
    uint32_t flashValue, exposureUs;
    uint32_t timingWords[2];
    float ltmFaceRatio;
};

// The bracket area behind the frame's record: a block per camera (this one
// first, then up to three paired ones), each its channel and its entries
// (the main flash's sequence), or the brackets of a burst in order
// (bracketRecords, the partner camera's in partnerRecords).
struct sAEMetaDataExt : sAEMetaData {
    static constexpr uint32_t kCameras = 4, kEntries = 13, kBrackets = 12;
    uint8_t bracketKind, bracketingActive, bracketCount, cameraCount, bracketTag;
    struct sCamera {
        uint8_t channel;
        EITUpdateParams entries[kEntries];
    } cameras[kCameras];
    EITUpdateParams bracketRecords[kBrackets];
    // The unified brackets' partner camera (the pair's other camera or its
    // infrared partner) and the infrared partner's integration time.
    EITUpdateParams partnerRecords[kBrackets];
    uint32_t irExposure;
    // An RGB+IR bracket's infrared pattern per frame, its second words and
    // the mode word.
    uint32_t irPattern[kBrackets], irPatternAux[kBrackets], irModeWord;
    // The infrared core's frame area: the next frame's strobe state, then
    // per sequence frame its pattern, value, announced probe pattern and
    // probe number. A 72-byte projector pattern block overlays its start;
    // the host's blocks of a pattern-block request follow that one, so
    // the area holds one block more than there are frames.
    static constexpr uint32_t kPatternBlockBytes = 72;
    struct sIRArea {
        uint32_t state[4];
        uint32_t exposure;
        uint32_t pattern[kBrackets], patternAux[kBrackets], probePattern[kBrackets], probeNumber[kBrackets];
    };
    union {
        uint8_t irBytes[kPatternBlockBytes * (kBrackets + 1)];
        sIRArea ir;
    };
    uint32_t irAEMode, irSequenceMode;
    uint8_t lensMoveCount;
};

// A unified bracket (types 15 and 16): per frame of each camera of a pair
// its mode (0 EV on the custom table, 1 EV through the type-10 table's
// gain, 2 EV, 3 the brightness target through it), frame tag, SIFR EV
// flag, EV step and SIFR EV step (1/256 EV).
struct sAEUnifiedBracketingParams {
    static constexpr uint32_t kFrames = 12;
    uint32_t type;
    uint8_t tag, irPartner, frames;
    struct sSetBytes {
        uint8_t mode[kFrames], frameTag[kFrames], sifrGiven[kFrames];
    };
    sSetBytes set1Bytes;
    uint8_t reserved43;
    int16_t ev1[kFrames], sifrEv1[kFrames];
    sSetBytes set2Bytes;
    int16_t ev2[kFrames], sifrEv2[kFrames];
};
static_assert(offsetof(sAEUnifiedBracketingParams, set1Bytes) == 7 && offsetof(sAEUnifiedBracketingParams, ev1) == 44);
static_assert(offsetof(sAEUnifiedBracketingParams, sifrEv1) == 68 &&
              offsetof(sAEUnifiedBracketingParams, set2Bytes) == 92);
static_assert(offsetof(sAEUnifiedBracketingParams, ev2) == 128 && offsetof(sAEUnifiedBracketingParams, sifrEv2) == 152);

// A multi-channel unified bracket (type 17): the camera count at 4, the
// frame count at 6, then per camera slot its kind (its channel; 3 the
// infrared camera) and per frame its EV and SIFR EV steps, mode (2 the
// host's gain factor and time), SIFR EV flag, frame tag, long-frame flag,
// gain, integration time (us), flicker-quantise flag and a word passed on.
struct sAEMultiChUnifiedBracketingParams {
    static constexpr uint32_t kSlots = 3, kFrames = 12;
    uint32_t type;
    uint16_t cameras, frames;
    struct sFrame {
        int16_t ev, sifrEv;
        uint8_t mode, sifrGiven, frameTag, longFrame;
        float gain;
        uint32_t us, quantise;
        uint8_t value[8];
    };
    struct sSlot {
        int32_t kind;
        sFrame f[kFrames];
    } slots[kSlots];
    uint8_t tail[4];
};
static_assert(sizeof(sAEMultiChUnifiedBracketingParams::sSlot) == 340);
static_assert(sizeof(sAEMultiChUnifiedBracketingParams) == 1032);

// A bracketing request as the core takes it: its type, tag, manual flag and
// frame count, then per frame its EV offset (1/256 EV) or code, or, on the
// manual path, its integration time (microseconds) and gain (8.8).
struct sAEBracketingParams {
    uint32_t type;
    uint8_t tag, manual, reserved[10];
    uint8_t frames, reserved2[3];
    union {
        int16_t ev[12];
        uint32_t us[12];
        // The own and the second camera's EV lists or codes (types 5, 6, 8).
        int16_t lists[2][12];
    } first;
    uint16_t gains[12];
    // The second camera's manual list (type 9).
    uint32_t us2[12];
    uint16_t gains2[12];
    // The infrared camera's additional frame time per frame (us).
    uint32_t extraUs[12];
    // The lens positions of the first and the second camera per frame.
    int16_t lens[2][12];
    uint32_t irPattern[12];
    // The infrared camera's probe requests (the third table): random
    // order, the two power profiles, the probe value per frame or pair
    // and the order word per pair.
    uint16_t randomOrder, reserved5;
    uint32_t powerProfile, powerProfile2;
    uint16_t probe[12], order[6];
    // A pattern-block request's twelve 72-byte blocks run from irPattern
    // to here.
    uint8_t reserved6[1124 - 356];
};
static_assert(sizeof(sAEBracketingParams) == 1124);
static_assert(offsetof(sAEBracketingParams, randomOrder) == 308 && offsetof(sAEBracketingParams, probe) == 320);
static_assert(offsetof(sAEBracketingParams, order) == 344 && offsetof(sAEBracketingParams, extraUs) == 164);
static_assert(offsetof(sAEBracketingParams, us2) == 92 && offsetof(sAEBracketingParams, gains2) == 140);
static_assert(offsetof(sAEBracketingParams, frames) == 16 && offsetof(sAEBracketingParams, first) == 20);
static_assert(offsetof(sAEBracketingParams, gains) == 68 && offsetof(sAEBracketingParams, irPattern) == 260);
static_assert(offsetof(sAEBracketingParams, lens) == 212);

// Host-visible tile statistics matrix: counts, then at most 256 cells.
struct sCIspMetaDataSharedCTMStats {
    uint16_t columns, rows;
    uint32_t cells[256];
};
static_assert(offsetof(sCIspMetaDataSharedCTMStats, cells) == 4);

// One statistics tile as the front end writes it.
struct _TILE_Stat_Elem {
    uint32_t R[4], G[4], B[4], N[4];
};
static_assert(sizeof(_TILE_Stat_Elem) == 64);

struct sDetectionNode;

struct AE_Input {
    uint32_t frameCounter;
    const sAEMetaData* applied;
    uint8_t masterChannel, master3AChannel;
    uint8_t aeLoop, teleMatching, flashFrame, hostSkip, precomputedLuma, tileMatrix;
    uint16_t wbGainR, wbGainB;  // 2.14
    uint32_t statsGain;         // 8.8
    const uint32_t* region;     // x, y, width, height permille; null: none
    uint32_t inputWidth, inputHeight;
    const sDetectionNode* detections;  // the frame's faces and bodies; null: none
    bool bracketFrame;
    // A long bracket frame's extra time (ms); 0: 15 ms.
    uint32_t longFrameMs;
    // A tone-map result gives this frame the EV-minus factor back (its
    // excess gain): only then is the factor withheld from the sensor.
    bool evMinusReturned;
};

struct AE_Stats {
    uint16_t windowWidth, windowHeight;
    uint16_t tilesX, tilesY;
    uint32_t hScale, vScale;
    uint8_t hShift, vShift, commonShift;
    uint16_t spotSatShift;
    const uint32_t* spotEnables;  // four
    const uint8_t* spotSums;      // windows 96 bytes apart
    const _TILE_Stat_Elem* tiles;
    const uint32_t* histogram;   // 256 bins
    const uint16_t* motionGrid;  // 24 x 32
    uint32_t motionCount;
};

// Exposure-gain tables.
constexpr uint32_t kTableTypes = 16;
constexpr uint32_t kTableEntries = 16;
constexpr uint32_t kTypeCustomAE = 4;
constexpr uint32_t kTypeSlave = 15;

struct sCAEExpGainEntry {  // as the host sends it
    uint64_t integrationNs;
    uint32_t gain;
    uint8_t reserved[4];
};
static_assert(sizeof(sCAEExpGainEntry) == 16);

struct sExposureGainLUTEntry {
    uint64_t integrationNs;
    uint32_t gain;
    uint8_t reserved[4];
    uint64_t ticks;
};

struct sExposureGainLUT {
    uint8_t kind;
    uint16_t count;
    sExposureGainLUTEntry entries[kTableEntries];
};

// Sensor-mode limits of one context-switch configuration (host format).
struct sEITParams {
    uint32_t word0;
    uint32_t lineLength;
    uint32_t minFrameHeight, maxFrameHeight;
    uint32_t minExposure;
    uint32_t maxAGC, maxHighAGC;
    uint32_t pixelClock;
    uint32_t luxGain;
    uint32_t frameRateMax, frameRateMin;  // the configuration's fastest and slowest, 8.8 frames a second
    uint8_t frameLengthGranularity, modeByte45;
    uint16_t minSifrOffset;
    uint32_t sifrOffsetGranularity;
    uint16_t exposureOverhead;
    uint16_t reserved54;
    uint32_t baseIntegration, exposureLineGranularity, readoutOverhead;
    uint8_t hdrReadoutMode, splitReadoutAllowed;
    uint16_t reserved70;
    uint32_t splitLineLength;
};
static_assert(sizeof(sEITParams) == 76);
static_assert(offsetof(sEITParams, pixelClock) == 28 && offsetof(sEITParams, luxGain) == 32);
static_assert(offsetof(sEITParams, frameLengthGranularity) == 44 && offsetof(sEITParams, minSifrOffset) == 46);
static_assert(offsetof(sEITParams, exposureOverhead) == 52 && offsetof(sEITParams, baseIntegration) == 56);
static_assert(offsetof(sEITParams, readoutOverhead) == 64 && offsetof(sEITParams, hdrReadoutMode) == 68);
static_assert(offsetof(sEITParams, splitLineLength) == 72);

constexpr uint32_t kConfigurations = 5;

}  // namespace aecore
