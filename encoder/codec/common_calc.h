// What the codec controllers compute alike at fixed points of a frame:
// the QP-modulation threshold tables, the count of blocks without coded
// coefficients, a macroblock's chroma samples, the global motion from the
// low-resolution statistics and its programming, and weighted prediction
// from luma histograms. Plain functions on their records.
#pragma once
#include <stdint.h>

// Tables A (16 entries) and B (8) of a level (0..8, higher taken as 8),
// scaled by `scale`/1024; entries past the counts are -1 and 0xFFFF.
void OrvoGenerateQpLut(int32_t scale, int32_t* tableA, int32_t* tableB, uint8_t level, uint8_t countA, uint8_t countB);
// The zero-coded-block count of a frame's flag words (mode 1: fields not
// 0, 2: fields with the upper bit, 3: fields equal to 3; other modes 0).
uint32_t OrvoCalcAccumCpb0(uint32_t mode, const uint64_t* frameFlags, const uint64_t* rowMask, uint32_t wordsPerRow,
                           uint32_t rows);
uint32_t OrvoMbChromaStride(uint32_t chromaFormat, uint32_t separateColourPlane);

struct sGlobalMotion {
    int32_t width, height;
    uint32_t searchRangeCode;
    int32_t sumX, sumY;
    uint32_t blockCount;
    int16_t candX[8], candY[8];
    uint32_t candCount[8];
    int16_t refineY, refineX, gmvY, gmvX;
};
// The statistics words of one set: X and Y sums, count, eight candidates.
void OrvoLoadGlobalMotion(sGlobalMotion& g, uint32_t xSum, uint32_t ySum, uint32_t count, const uint32_t* candidates);
void OrvoGlobalMv(sGlobalMotion& g);
// The two register words of a set (its descriptor and its refinement).
void OrvoGlobalMvWords(const sGlobalMotion& g, uint32_t set, uint32_t* wordA, uint32_t* wordB);
// Both sets' words into the motion-search blocks (a set only when valid).
void OrvoProgramGlobalMv(const sGlobalMotion* g, const bool* valid, bool secondEngine);

// A picture's luma histogram (256 statistics words; 10-bit pictures spread
// each over four bins), its mean and mean absolute deviation.
struct sLumaStats {
    uint32_t bins[1024];
    double mean, meanAbsDev;
};
void OrvoDeriveWpParams(const uint32_t* words, uint32_t bitDepth, sLumaStats& s);
// Weighted prediction in an HEVC slice record: the unit weights, the
// weights by the references' histograms (`refs`: four contexts, list 0 by
// position, list 1 from the third), and the header's deltas.
void OrvoInitWeights(uint8_t* slice, int32_t numL0Minus1, int32_t numL1Minus1);
void OrvoComputeWeights(uint32_t bitDepth, bool keepFineOffsets, const sLumaStats* const* refs, const sLumaStats& cur,
                        uint8_t* slice, uint32_t numL0Minus1, uint32_t numL1Minus1, uint32_t sliceType);
void OrvoFinalizeWeights(uint8_t* slice);
