// What the HEVC pipe programming, the transcode and the completion keep
// between the initialisation and a picture's last run: the stream's
// buffers and switches taken at the set-up, the picture's buffers taken
// at its pipe start, the reference descriptors and the per-context
// register images of the picture page.
#pragma once
#include <stdint.h>

// Payload offsets of what the pipe programming and the transcode read.
namespace hevc_program_vp {
inline constexpr uint32_t kWidth = 0, kHeight = 4, kSelStats = 8, kFwOverride = 12, kOutputs = 572, kOutputSizes = 592,
                          kTempBuffers = 612, kTempSize = 620, kEntropySizes = 11056, kLowResOptionB = 11294,
                          kStitching = 11295, kNumFpCpuCand = 11164, kMaxRefFrames = 11212, kLowResOptionD = 11354,
                          kLowResOptionE = 11356, kAltSource = 11358, kLambdaMod = 11410, kQpModLambdaFlags = 12960,
                          kVerbose = 11128;
// The stages' and micro-CPUs' switches and parameters.
inline constexpr uint32_t kMaxMvs = 16, kMbInputCtrl = 13, kDisableIntra = 11139, kSkipThreshold = 11142,
                          kNoBipred = 11143, kSkipMode = 11152, kVisibleX = 11168, kVisibleY = 11172,
                          kVisibleWidth = 11176, kVisibleHeight = 11180, kSaoEnable = 11184, kSaoOffsetLuma = 11188,
                          kSaoOffsetChroma = 11192, kSaoEoBo = 11196, kInputBitDepth = 11200, kMdParamOption = 11216,
                          kHevcOption = 11220, kParamBlock = 11232, kSourceFormat = 11344, kLowResStatMode = 11353,
                          kExternalQp = 11371, kQpMod = 11408, kQpModChroma = 11409, kQpModOptionA = 11411,
                          kQpModOptionB = 11412, kQpModOptionC = 11413, kFlatArea = 11419, kFlatAreaOptionA = 11420,
                          kPerceptual = 11421, kMeFullPelLambda = 11448, kMeSubPelLambda = 11452,
                          kMeLowResLambda = 11456;
}  // namespace hevc_program_vp

// Picture-parameter offsets (ORVO_PICMGMT_PARAMS) the programming reads.
namespace hevc_pic {
inline constexpr uint32_t kRefAddr = 1828, kSrcColo = 1988, kDstLumaMsb = 2036, kDstLumaLsb = 2040,
                          kDstChromaMsb = 2044, kDstChromaLsb = 2048, kDstColo = 2052, kSrcLuma = 2056,
                          kSrcLumaStride = 2060, kSrcChroma = 2064, kSrcChromaStride = 2068, kFwData = 2072,
                          kStatsAddr = 2076, kSrcOffsetX = 2080, kSrcOffsetY = 2084, kPackedLuma = 2088,
                          kPackedLumaStride = 2092, kLumaAddX = 2098, kLumaAddY = 2100, kPackedLumaWord0 = 2108,
                          kPackedLumaWord1 = 2112, kPackedChroma = 2116, kPackedChromaStride = 2120, kChromaAddX = 2126,
                          kChromaAddY = 2128, kPackedChromaWord0 = 2136, kPackedChromaWord1 = 2140, kAltSrc = 2148,
                          kAltSrcStride = 2152, kNbrInfo = 2164, kNbrPixels = 2168, kXcRowData = 2172, kEntropy = 2180,
                          kOutputSizeGiven = 2244, kOutputIndex = 2248, kOutputCoded = 2252, kOutputSize = 2260,
                          kLowResScaled = 2264, kLowResResults = 2268, kFastPathAllowed = 3024,
                          kSingleTranscoder = 3025;
// A reference's addresses: one record a list, one word a reference in each row.
inline constexpr uint32_t kRefListBytes = 80, kRefLumaMsb = 0, kRefLumaLsb = 16, kRefChromaMsb = 32, kRefChromaLsb = 48,
                          kRefLowResAddr = 64;
// Of its rate-control update record (at 4).
inline constexpr uint32_t kRcCodingType = 4 + 1788, kRcOverride = 4 + 1800, kRcKeepLowRes = 4 + 1808,
                          kRcSrcPacked = 4 + 1819;
}  // namespace hevc_pic

struct sHevcProgram {
    // From the set-up.
    uint32_t width, height;  // the payload's picture size: every pitch follows it
    uint32_t outputs[5], outputSizes[5], entropySizes[4];
    uint64_t tempBuffers[2];
    uint32_t tempSize;
    uint32_t selStats, numFpCpuCand, maxRefFrames, lowResOptionE, qpModLambdaFlags;
    uint32_t ppsIds[9], numPps;
    uint8_t fwOverride, lowResOptionB, lowResOptionD, altSource, lambdaMod, stitching, lambdaTablesWritten;
    // The stages' parameter pages.
    uint8_t qpMod, mbInputCtrl, externalQp, visibleDiffers, noBipred, disableIntra, perMbLumaVar, lowResStatMode;
    uint32_t mdParamOption, skipMode, meLowResLambda, meFullPelLambda, meSubPelLambda, inputBitDepth;
    uint32_t saoEnable, saoEoBo, saoOffsetLuma, saoOffsetChroma, paramBlock[15];
    uint16_t mdCostIntra, mdCostInter;  // the mode decision's cost offsets, for the reconstruction
    // The micro-CPUs' blocks.
    uint8_t skipThreshold, qpModChroma, flatArea, perceptual, qpModOptionA, qpModOptionB, qpModOptionC, flatAreaOptionA;
    uint32_t maxMvs, hwVersion, visibleX, visibleY, visibleWidth, visibleHeight, hevcOption, sourceFormat;
    // The picture's buffers, from its pipe start.
    uint32_t lowResResults[8], dstColo, fwData, statsAddr, nbrInfo, nbrPixels;
    uint32_t entropy[2][2], entropyLength[2][2];  // [ctx][pair]
    uint8_t keepLowRes, overrideByte;
    // The reference descriptors and the slots' channel control words.
    uint32_t descriptor[4], lumaControl[4], chromaControl[4];
    uint32_t ppsIndex;
    uint32_t image[2][128];  // each context's picture page
};

// What one picture's parameter pages read.
struct sHevcStageInputs {
    uint32_t qp, sliceType, mergeCand, row, codingType, refFlags, scalingType;
    int32_t sliceQp;
    bool pcm, bypass;
};
// Row `row` (mcpuSliceParam) of the mode decision's SSE lambdas at QP;
// the motion search's lambda scale at QP (clamped to 12..51).
uint32_t HevcMdLambdaSse(uint32_t row, uint32_t qp);
uint32_t HevcMdLambdaSad(uint32_t row, uint32_t qp);
uint32_t HevcMeLambdaScale(uint32_t qp);

// The MbInput block's QP strength: QP above the bit depth's offset up to
// 15, 15 to 20 above it, falling to 0 at 35 above.
uint32_t HevcQpStrength(uint32_t qp, uint32_t qpBdOffset);

// The luma, chroma and low-resolution pitches of a `width`-wide payload.
uint32_t HevcLumaPitch(uint32_t width, uint32_t bitDepth);
uint32_t HevcChromaPitch(uint32_t width, uint32_t bitDepth, uint32_t chromaFormat);
uint32_t HevcLowResPitch(uint32_t width);
// The inverse weight and its scale of one weighted-prediction slot.
struct sHevcInverseWeight {
    uint32_t m, k;
};
sHevcInverseWeight HevcInverseWeight(int32_t weight, int32_t offset, uint32_t log2Denom);
// The position in `pps_ids` of the slice's PPS id; `count` (and a log
// line) when none matches.
uint32_t HevcPpsIndex(const uint32_t* ids, uint32_t count, uint32_t id);

// The transcode of one picture, from its first run's start to its last
// run's done.
struct sHevcTranscode {
    uint32_t ctx;
    uint64_t dst, outputStart, rowData;
    uint32_t outputSize, bytesToRemove, lastPosition, runBytes, earlierBytes, runRows;
    uint8_t single, failed;
    uint32_t savedState[39], savedWord;
};

// The slice segments of a run of `rows` CTU rows from CTU row `first` in
// row mode: one starts at the run's first row, where the map entry (of
// run row r: `map`[r]) changes, and at every multiple of `rowsPerSlice`.
struct sHevcRunSlice {
    uint32_t row, rows;
};
inline constexpr uint32_t kRunRows = 512;  // CTU rows of the tallest picture (a map entry covers two)
uint32_t HevcRunSlices(const uint8_t* map, uint32_t mapInUse, uint32_t rowsPerSlice, uint32_t first, uint32_t rows,
                       sHevcRunSlice* out, uint32_t capacity);
// Entry points of one row-mode slice from its row sizes: the count, the
// offsets (every row but the last) and offset_len_minus1 (-1 for none).
uint32_t HevcEntryPoints(const uint32_t* sizes, uint32_t rows, uint32_t* offsets, int32_t* offsetLenMinus1);

// The visible picture in blocks from the conformance window (its right
// and bottom offsets): 16x16 blocks rounded down, 8x8 blocks rounded up,
// and which of the two ends falls inside a 16-pixel block.
struct sHevcCrop {
    uint32_t mapWidthMbs, mapHeightMbs, blocks, width8, height8, enabled, flags;
};
sHevcCrop HevcPicCropInfo(const uint8_t* sps);
