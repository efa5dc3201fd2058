// The pixel engine's stages over one context: the AF engine's element
// streams and their tile statistics, the phase profiles and their cell
// correlation, the correlation tile results and their fusion, the defocus
// histograms with the window sets and the tile merge, the gain errors, the
// flare record, the weight map and the shift-map mode. The entry points
// (pdaf_pixel_engine.h) run them in order; they are declared here for the
// tests.
//
// Every read of an input buffer is checked against the buffer's size: a
// stream whose geometry runs past its buffer stops there and the tiles
// from the tile row it stopped in read NO_TEXTURE. Every context count
// (tiles, bands, cells, scratch buffers, the weight map) is held to its
// area, so no write leaves the context.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"

namespace PDAF {
namespace PixelEngine {

// More context offsets the stages read.
namespace ctx {
inline constexpr uint32_t kInputBytes = 48, kSmColStart = 244, kSmStride = 252, kSmOffset = 256, kSmTileCols = 260,
                          kMapWidth = 264, kMapX0 = 272, kBinWeightScale = 312, kVariation = 330, kRangeCheck = 352,
                          kWeakCheck = 364, kWeakBytes = 20, kGainErrorCheck = 404, kFusionEnable = 416,
                          kCrossInvalidate = 417, kConfidenceCurve = 420, kExponentCurvePhase = 484,
                          kExponentCurveCorr = 548, kNoiseGain = 624, kSaturationCheck = 628, kSaturationLevel = 632,
                          kSaturationLimit = 636, kAmbiguityCheck = 640, kSecondPeakTolerance = 644,
                          kTextureScale = 664, kCellValidation = 668, kCellTextureMin = 672, kCellConfidenceMin = 676,
                          kTileTextureHigh = 680, kTileConfidenceMin = 688, kShiftMapMinCount = 700,
                          kShiftMapPercent = 704, kShiftMapBias = 708, kShiftMapScale = 710, kShiftMapSpan = 712,
                          kWeightMapLow = 717, kWeightMapHigh = 718, kWeightMap = 719, kWeightMapBytes = 6144,
                          kFlarePercent = 6865, kFlareLevelLimits = 6872, kTileStatsBytes = 404, kCells = 58664,
                          kCellBytes = 360, kMaxCells = 512, kShiftMapHist = 427304, kShiftMapHistBytes = 112,
                          kBinHist = 441640, kBinHistBytes = 172, kGainWork = 463656;
// DirectionSetup fields.
inline constexpr uint32_t kBandsPerTile = 0, kBandSize = 8, kBandCount = 24, kFirstStart = 40, kEndLimit = 44,
                          kCellWidth = 48, kCellsPerBand = 52;
}  // namespace ctx

namespace out {
inline constexpr uint32_t kFlareValues = 4, kFlarePercentile = 516, kFlarePercent = 536, kFlareLevel = 544;
}  // namespace out

inline constexpr uint32_t kBins = 14, kChannels = 4, kRecords = 17;

// One AF-engine element (8 bytes, four little-endian words).
struct AFEElement {
    uint16_t w[4];
    static AFEElement Read(const uint8_t* p);
    bool gainSample() const { return w[0] & 1; }
    bool flat() const { return w[0] & 2; }
    bool excluded() const { return w[0] & 4; }
    int32_t D() const { return static_cast<int16_t>(w[0]) >> 3; }
    uint32_t cls() const { return w[1] & 7; }
    int32_t A() const { return static_cast<int16_t>(w[1]) >> 3; }
    uint32_t weightCode() const { return w[2] & 0xF; }
    uint32_t S() const { return w[2] >> 4; }
    uint32_t P() const { return w[3]; }
};

// Geometry of one input buffer (48 bytes of the context).
struct InputGeometry {
    int32_t cols, rows, x0, y0, x1, y1, typeA, typeB, rowPhaseMode;
    static InputGeometry Read(const Context& c, unsigned k);
};

// The iterator over one input buffer: stream A and stream B.
struct AFEStream {
    struct Sub {
        uint32_t reload;  // positions of this input in a line; 0: absent
        int32_t channel;  // -1: absent
        int32_t skip;
        int64_t at;  // byte offset of the current row from the buffer's start
    };
    uint32_t layout;
    int32_t rows;
    int64_t rowBytes;
    const uint8_t* base;
    size_t size;
    Sub a, b;
};

// Bytes per position of a layout (16 for the paired layouts).
uint32_t PositionBytes(uint32_t layout);
bool PairedLayout(uint32_t layout);
bool HasStreamB(uint32_t layout);

void InitStreams(const Context& c, const uint8_t* const inputs[2], const size_t sizes[2], AFEStream out[2]);
// Steps stream A (or B) of both inputs past one row.
void StepRow(AFEStream s[2], bool streamB);

// One tile's statistics (404 bytes of the context).
struct TileStats {
    struct Bin {
        int64_t mass, s1, s2;
    } bins[kBins];
    struct Channel {
        uint32_t count, sumRef, sumPix;
    } channel[kChannels];
    uint32_t n;
    int64_t sum, sumSq;
    static TileStats Read(const Context& c, uint32_t t);
    void Write(Context& c, uint32_t t) const;
    static TileStats ReadAt(const uint8_t* p);
    void WriteAt(uint8_t* p) const;
};

// The statistics of one position in channel `c` (single elements), or of a
// pair; `vector` applies the vector variant's weight and magnitude rules.
void AccumulateElement(TileStats& s, const AFEElement& e, int32_t c, uint32_t weightShift, bool vector);
void AccumulatePair(TileStats& s, const AFEElement& e0, const AFEElement& e1, uint32_t layout, int32_t c,
                    uint32_t weightShift, bool vector);
// Walks every line of both inputs into the tile statistics; false when a
// stream ran past its buffer (`stopRow`: the tile row it stopped in).
bool AccumulateTileStats(bool vector, Context* c, AFEStream streams[2], uint32_t* stopRow);

// Profiles and correlation.
struct Scratch {
    uint16_t* p[5];  // A, B, saturation, upsampled A, upsampled B
    uint32_t n[5];   // capacity in samples
    bool ok;
};
Scratch ScratchBuffers(Context* c);
// The horizontal bands (and vertical strips) into the cells; false on an
// overrun of a stream (`stopRow` as above).
bool CorrelateProfiles(bool vector, Context* c, const uint8_t* const inputs[2], const size_t sizes[2],
                       uint32_t* stopRow);

struct CorrelationCell {
    float rec[kRecords][5];  // SA, SAA, SB, SAB, SBB per shift
    uint32_t windowLength;
    float confidence, shift;
    uint32_t texture;
    uint8_t valid;
    uint8_t reserved[3];
};
static_assert(sizeof(CorrelationCell) == 360);
CorrelationCell ReadCell(const Context& c, uint32_t dir, uint32_t index);
void WriteCell(Context& c, uint32_t dir, uint32_t index, const CorrelationCell& cell);

struct DirectionSetup {
    uint32_t bandsPerTile, reserved;
    int32_t bandSize[4];
    uint32_t bandCount, profileLength, upsample, upsampledLength, firstStart, endLimit, cellWidth, cellsPerBand;
    static DirectionSetup Read(const Context& c, uint32_t dir);
};
static_assert(sizeof(DirectionSetup) == 56);

// Upsamples and correlates one band's profiles into its cells.
void CorrelateBand(bool vector, const DirectionSetup& d, int32_t shiftMin, int32_t shiftMax, const uint16_t* a,
                   const uint16_t* b, uint16_t* upA, uint16_t* upB, uint32_t upCapacity, CorrelationCell* cells,
                   uint32_t cellCount);
// Cell k of a band (`end`: the last cell's end, updated).
void CorrelateCell(bool vector, const DirectionSetup& d, uint32_t k, uint32_t& end, int32_t shiftMin, int32_t shiftMax,
                   const uint16_t* upA, const uint16_t* upB, uint32_t upCapacity, CorrelationCell& cell);
// The sums of eight consecutive shifts (b - 8 .. b - 1) over `length`
// samples; invalid pairs (0xFFFF) left out.
void CorrelateWindow8(uint32_t length, const uint16_t* a, const uint16_t* b, float rec[8][5]);

struct CorrelationTuning {
    int32_t shiftMin, shiftMax;
    uint8_t ambiguityCheck;
    float secondPeakTolerance, ambiguityMargin, sharpnessMargin, minContrast;
    static CorrelationTuning Read(const Context& c);
};
void EvaluateCorrelation(const CorrelationTuning& t, const CorrelationCell& cell, float* shift, float* confidence);
// Variance over mean of both zero-shift profiles, over the noise gain.
uint32_t CellTexture(const CorrelationCell& cell, int32_t noiseGain, float scale);
// Cell check and the correlation half of every tile.
void CorrelationResults(Context* c);
float CurveValue(const CurvePoint* curve, float v);
void Fuse(Context* c);

// Histograms, windows and merge.
struct BinHistogram {
    uint32_t mass[kBins], weight[kBins];
    int32_t value[kBins];
    uint8_t textured;
    uint8_t reserved[3];
};
static_assert(sizeof(BinHistogram) == 172);
struct WindowResult {
    uint32_t count, weight;
    int32_t defocus16;
    uint8_t texturedTiles;
    uint8_t reserved[3];
};
static_assert(sizeof(WindowResult) == 16);
struct GainRecord {
    uint32_t count[4], sumRef[4], sumPix[4];
};
static_assert(sizeof(GainRecord) == 48);

// The bin transform and the histogram of every tile; the working gain
// records.
void BuildHistograms(Context* c);
void ResolveHistogram(const BinHistogram& h, WindowResult* out, float asymmetryGain);
void ResolveWindows(Context* c);
void MergeTiles(Context* c);
float GainError(uint32_t layout, const GainRecord& g);
int CompareAscending(const float* a, const float* b);
// Output gain records and the flare record.
void GainAndFlare(Context* c);
void ApplyWeightMap(Context* c);
void ProcessShiftMap(const uint8_t* input, size_t size, Context* c);
void ProcessAFE(const uint8_t* const inputs[2], const size_t sizes[2], Context* c);

uint32_t TileCount(const Context& c);

}  // namespace PixelEngine
}  // namespace PDAF
