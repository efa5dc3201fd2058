// The HEVC low-resolution search: what the controller keeps between its
// runs (start rows, the result statistics, the reference descriptors'
// histogram slots, the search's statistics words and global motion), and
// the computations its programming makes, plain functions so the tests
// check them directly.
#pragma once
#include <stdint.h>

#include "encoder/codec/common_calc.h"
#include "encoder/hevc/hevc_pipe_start.h"

struct sHevcLrme {
    uint32_t startRow, prevStartRow[2], frameCount;
    uint32_t stats[4][8];    // per picture slot, the result channels' progress sums
    uint32_t results[4][8];  // the result buffers of each picture slot, for its pipe run
    uint32_t lowResSize[2];
    uint32_t statWords[256 + 22];  // the last run's histogram, then its global-motion words
    uint32_t histSlot, refHistSlot[3];
    uint32_t refBuf[2][16];  // luma addresses of each reference set's stores
    uint32_t keptContext1;   // second word of the stage's context pair
    uint8_t secondSet, weighted;
    sHevcSearch search;  // the picture's search codes, as its pipe start takes them
    sGlobalMotion motion[2];
    sLumaStats* hist;  // 16 slots by POC LSB, made at the first search
};

// The result buffers' size and the low-resolution pitch of a Wp x Hp picture.
uint32_t HevcLrmeResultSize(uint32_t Wp, uint32_t Hp);
// The four lambda words of the search for `lambda` (ME_LowResLambda) at QP
// (clamped to 12..51).
struct sHevcLrmeLambda {
    uint32_t a, b, c, d;
};
sHevcLrmeLambda HevcLrmeLambdaWords(uint32_t lambda, int32_t qp);
// The inverse-weight word of one descriptor (weight 0: the unit 1024).
uint32_t HevcLrmeInverseWeight(int32_t weight, int32_t offset, uint32_t log2Denom);
// Bin 0 of a w x h picture's quarter-size histogram less the samples its
// padding to whole 16x16 blocks counted there.
uint32_t HevcLrmePaddedBin0(uint32_t word0, uint32_t w, uint32_t h);
// The QP-modulation variance thresholds for the hardware: table A (16
// registers from 0x1170140) and B (8 from 0x1170180), scaled by
// `scale`/1024; counts past the register rows are held to them.
void HevcQpLutVarForHardware(uint32_t scale, bool external, uint32_t countA, uint32_t countB);
// The tables themselves (-1 marks an empty entry).
const int32_t* HevcQpLutTableA(bool external);
const int32_t* HevcQpLutTableB(bool external);
