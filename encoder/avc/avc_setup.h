// What the H.264 set-up derives from the initialisation payload and the
// sequence and picture records for the stages: macroblock sizes, formats,
// switches, the picture's buffers, flat-area limits, the static-area
// checks and cadence, the visible size, both contexts' register images,
// the register-write lists (coefficient cancellation, rounding offsets,
// scaling lists) and the mode-decision tables. Plain functions, so the
// set-up and its tests share them.
#pragma once
#include <stdint.h>

struct sAvcRegPair {
    uint32_t addr, value;
};

struct sAvcFlatArea {
    uint8_t enabled;
    uint32_t limitIntra, limitInter;
    double avgQpDevThreshold;
};

struct sAvcCrop {
    uint32_t mapWidthMbs, mapHeightMbs;
    uint8_t enabled, edges;
};

struct sAvcCadence {
    uint8_t on, first, samples;
    uint32_t period;
};

inline constexpr uint32_t kAvcUnchanged = 0x01000001;  // a table entry that leaves its register alone

struct sAvcSetup {
    uint32_t Wmb, Hmb, maxFrameNum, chromaFormat, bitDepth, sourceFormatCode, lookAheadPassRcIndex;
    uint32_t width, height;  // of the source, at most the macroblocks' size
    uint8_t wide, largeIntraOnly, mvLimit, selStats[7], lowResSync, usageMode1, fixedPRps, lowerQp4Mb;
    uint32_t mapWordsPerRow, nbrInfoSize, nbrPixelSize, chromaStride, lumaSkip, chromaSkip, staticAreas;
    uint32_t outputs[5], outputSizes[5], xcode[5], recLuma[2][16], entropy[4][2], entropySize[4][2];
    uint32_t nbrInfo, nbrPixels, rowData, avcAux[2];
    uint32_t searchRange, mdParamOption, idrPeriod, ppsIds[9], numPps, rcFlag, mode8x8, pixPck;
    uint8_t fwOverride, engineOption, secondEngine, lowResOptionA, lowResOptionB, qpModOptionD, disableSkip;
    uint32_t lowResOptionE, meFullPel, meSubPel, meLowRes, mdInter, mdIntra, mdIntraOffset, maxSubMbRectSize;
    uint8_t lambdaMod, skipThreshold, disableIntra, avcModeFlag, qpMod, qpModOptionA, qpModRefresh, useCavlcBits;
    uint8_t disableBinCheck, contextSwitch;
    uint8_t qpModParams[1460];
    sAvcFlatArea flat, flatSaved;
    uint8_t extremeLuma, extremeLumaSaved;
    sAvcCadence cadence;
    sAvcCrop crop;
    uint32_t image[2][8];  // register image words 1, 4 and 5 of both contexts
    sAvcRegPair coeffFixed[14], coeff4[48], coeff8[192], roundI[14], roundPB[14], scale4[112], scale8[448];
    uint32_t mdKind[3][18][25], mdQpPair[64][2], quantKind[2][3], quantQp[64][3];
};

// The tables' defaults: every entry leaves its register alone.
void AvcTableDefaults(sAvcSetup& s);
// 0xEE0000, or 0xEE0005 (with a log line) for a flat-area or static-area
// combination the encoder does not run; the derived values, buffers,
// images, lists and tables.
uint32_t AvcSetup(const uint8_t* videoParams, const uint8_t* sps, const uint8_t* pps, bool pipeTranscodeOverlap,
                  sAvcSetup& s);

sAvcFlatArea AvcFlatArea(bool enabled, uint32_t chromaFormat, uint32_t bitRate, uint32_t Wmb, uint32_t Hmb,
                         uint32_t frameRate);
sAvcCrop AvcPicCrop(const uint8_t* sps, uint32_t Wmb, uint32_t Hmb);
// Static areas refused for this picture (map cells of one or 2x2 blocks).
bool AvcStaticAreasRefused(uint32_t Wmb, uint32_t Hmb, bool lowerQp4Mb);
sAvcCadence AvcCadence(uint32_t expectedRate, uint32_t nonDroppableRate);
void AvcCoeffCancelRegs(sAvcSetup& s, uint32_t qcoeffCancel, uint32_t skipMode, uint32_t skipModeB);
void AvcRoundingOffsetRegs(sAvcSetup& s, uint32_t set);
void AvcScalingListRegs(sAvcSetup& s, const uint8_t* sps);
