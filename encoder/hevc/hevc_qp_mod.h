// The HEVC QP modulation's per-picture decisions for the micro-CPUs: the
// running activity and its variance thresholds, the QP floor, flat-area
// QP and share, de-ringing level, modulation strength, block-share class
// and mapped QP, the 10-bit level table; and what the data collection
// after each pipe run keeps for them. Plain functions on the blocks, so
// the configuration and its tests share them.
#pragma once
#include <stdint.h>

#include "encoder/hevc/hevc_pipe_start.h"

// Kept between pictures.
struct sHevcQpModState {
    // From the data collection (per rate-control context where two).
    uint32_t picStats[2][5];  // Seb5 0x58..0x68: c1, flat bias (signed), c2, c3, c4 as running halves
    uint32_t flatCount[2];    // Seb5 0x54 of the last finished picture
    uint32_t varSumLast[2];   // the last picture's luma variance sum
    uint32_t intraCount[2];
    uint32_t adaptiveB, adaptiveC, adaptiveFactor;  // the adaptive offset's inputs and factor
    int32_t adaptiveOffset;
    uint8_t levelTable[256], savedTable[256], savedTableSet;
    // The configuration's running values.
    uint32_t activity[2], flatQp[2], flatRefQp, rateValue, activityClass, staticBaseQp[2];
    // Per rate-control context: the QP of the picture before the current
    // one, and the current one's.
    uint32_t prevQp[2], pictureQp[2];
    float deringLevel;
};

// Static areas between pictures (modes 1 and 2): the sampling positions,
// the sampling counter, the step delta (adapted after each picture coded
// with a map) and the last step given, whether the last picture was
// intra and whether a map went out.
struct sHevcStaticAreaState {
    sIbSampling at;
    uint32_t mode, counter, lower, samples;  // samples: of the measurement folded so far (mode 1)
    int32_t delta;
    uint8_t prevIntra, hierarchical, firstSample, mapSent;
    uint32_t borderFirst[3], borderLast[3];  // the map's first and last column, a bit a row
};

// What the lower-QP decision of a picture reads.
struct sHevcStaticAreaPicture {
    bool intra, pSlice, resetRc;
    uint32_t frameNumber, temporalId, anchorDistance;
};
enum : uint32_t { kStaticAreaNone = 0, kStaticAreaIntraMap = 1, kStaticAreaNewMap = 2, kStaticAreaKeep = 3 };
// 0 no step; 1 an intra picture sends the map it has with the delta; 2 a
// P picture after a measurement takes a new map; 3 a P picture keeps the
// last step.
uint32_t HevcStaticAreaAction(const sHevcStaticAreaState& s, const sHevcStaticAreaPicture& p);
// The motion search's static-area QP limit (MotionEst 112): 63, or from
// the P and B rate factors once the context's slots hold two P and two B
// pictures (classes P 0, B 1 of the counts and factors).
struct sCRCContext;
uint32_t HevcStaticAreaQpLimit(const sCRCContext* rc, bool intra);
// A lower-QP map's first and last column (`lastColumn`) as masks of its
// first `rows` rows (at most 96; bit r row r) into first[3] and last[3];
// the map holds 1088 words.
void HevcStaticBorder(const uint32_t* map, uint32_t rows, uint32_t wordsPerRow, uint32_t lastColumn, uint32_t* first,
                      uint32_t* last);
// The step delta bounded: 0..12, or with data-rate limits 0 up to the cap
// of the picture's start QP (QP + bit-depth offset, 0..63).
int32_t HevcStaticAreaBoundStep(int32_t step, bool dataRateLimits, int32_t startQp);

// What one picture's decisions read.
struct sHevcQpModInputs {
    uint32_t qp, qpBdOffset, blocks;  // blocks: the valid 16x16 block count
    uint32_t la, frameNumber, transfer;
    int32_t activityHint;  // rate-control update word 1624 (-1: the controller's own)
    bool tenBit, resetRc, intra, external, flatArea, perceptual, optionB, fixedPRps;
    uint32_t drl;  // u: the data-rate-limit level or the buffer-fullness step
    bool lowRateVariant;
    float bitsPerPixel;
    uint32_t rateA, rateB, rateC;  // rate control's values for the running rate
};

// Steps on the MbInput, MotionEst and Md5 blocks (720, 1128, 72 bytes):
// activity and thresholds, limits, flat area, de-ringing, strength. The
// counts A and B and the scale the hardware thresholds take go back.
struct sHevcQpModCounts {
    uint32_t countA, countB, scale;
};
sHevcQpModCounts HevcQpModulation(const sHevcQpModInputs& in, sHevcQpModState& s, uint8_t* mb, uint8_t* me,
                                  uint8_t* md);
// The 10-bit level table into MbInput 204..459 (averaged with the last
// picture's once a picture past the first has set it).
void HevcLevelTable(sHevcQpModState& s, uint32_t frameNumber, uint8_t* mb);
// The level table of the run from the in-loop filter's 256-bin table
// (515 words: values at 3.., counts at 259..).
void HevcLevelTableFromBins(const uint32_t* bef, uint8_t* table);
// The adaptive offset from the reconstruction's three inputs.
void HevcAdaptiveOffset(sHevcQpModState& s, uint32_t a, uint32_t b, uint32_t c, uint32_t pictures, uint32_t blocks8x8,
                        bool deep, uint32_t transfer, int32_t qpStep);
// The picture statistics of a rate-control context: taken on a first or
// reset picture, otherwise halves of old and new (the third the new).
void HevcTakePictureStats(uint32_t* stats, const uint32_t* seb, bool fresh);
// The regions of interest of a confidence above 600 (at most ten) into
// the MotionEst block: their records, rectangles, count and bounding box
// (its start preset in the block).
void HevcSelectRegions(const uint8_t* rects, const sZerxRect* blocks, uint32_t count, uint8_t* me);
