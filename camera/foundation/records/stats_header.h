// The statistics buffer of one frame: a 16,488-byte header that says where
// every statistic lies and how the block was set up, then the areas the
// block's DMA writes (tiles, misc, thumbnails, local histogram, FPNS, AF
// tiles), each 64-byte aligned. The host and the 3A filters read it, so
// the offsets are a fixed format; size words are (width << 16) | height.
#pragma once
#include <stdint.h>
#include <string.h>

struct _FE_3A_Stats_Ridez {
    static constexpr uint32_t kBytes = 16488;
    uint8_t bytes[kBytes];

    uint32_t u32(uint32_t at) const { return Get<uint32_t>(at); }
    uint16_t u16(uint32_t at) const { return Get<uint16_t>(at); }
    uint8_t u8(uint32_t at) const { return bytes[at]; }
    void u32(uint32_t at, uint32_t v) { Set(at, v); }
    void u16(uint32_t at, uint16_t v) { Set(at, v); }
    void u8(uint32_t at, uint8_t v) { bytes[at] = v; }

private:
    template <typename T>
    T Get(uint32_t at) const {
        T v;
        memcpy(&v, bytes + at, sizeof v);
        return v;
    }
    template <typename T>
    void Set(uint32_t at, T v) {
        memcpy(bytes + at, &v, sizeof v);
    }
};
static_assert(sizeof(_FE_3A_Stats_Ridez) == 16488);

// Byte offsets of the header's fields.
namespace stathdr {
constexpr uint32_t kTotalSize = 0;
constexpr uint32_t kAEWindowSize = 4, kAWBWindowSize = 36, kAFWindowSize = 68;  // u32[8], u32[8], u32[16]
constexpr uint32_t kAEWindowEnable = 132, kAWBWindowEnable = 140, kAFWindowEnable = 148;
constexpr uint32_t kAEActive = 164, kAFActive = 165, kAWBActive = 166;
constexpr uint32_t kRowSumEnable = 168, kRowSumHeight = 170, kColorHistEnable = 172, kHistEnable = 174,
                   kHist1Enable = 180;
constexpr uint32_t kDecimationX = 182, kDecimationY = 183;
// The tile grid: its region's width and height (not one tile's), its counts.
constexpr uint32_t kTileWidth = 188, kTileHeight = 190, kTilesAcross = 192, kTilesDown = 194;
constexpr uint32_t kTileX = 196, kTileY = 198, kCropScaleW = 200, kCropScaleH = 202;
constexpr uint32_t kThumbnailSize = 204, kThumbnailX = 208, kThumbnailY = 210, kThumbnailEnable = 212,
                   kThumbnailDownX = 224, kThumbnailDownY = 226, kThumbnailCount = 228;
constexpr uint32_t kLocalHistSize = 232, kLocalHistEnable = 236, kLocalHistBins = 238, kLocalHistBlockW = 240,
                   kLocalHistBlockH = 242;
constexpr uint32_t kFPNSSize = 244, kFPNSEnable = 248;
// The face and floating AF windows the auto-focus core reads (0xFFFF none).
constexpr uint32_t kFaceAFIndex = 250, kFloatingAFIndex = 256;
constexpr uint32_t kAEAWBMask = 264, kAFMaskA = 266, kAFMaskB = 268, kAFMaskC = 270;
constexpr uint32_t kDenseAFTiles = 528;  // two u16 counts
constexpr uint32_t kDenseAFWords = 540;  // u32[4]
constexpr uint32_t kMiscOffset = 16272, kMiscAreaSize = 16276, kTileOffset = 16288, kTileSize = 16292;
constexpr uint32_t kThumbnailOffset = 16304, kThumbnailBytes = 16308, kLocalHistOffset = 16320, kLocalHistBytes = 16324,
                   kFPNSOffset = 16336, kFPNSBytes = 16340;
constexpr uint32_t kPreScaleX = 16124, kPreScaleY = 16128;
constexpr uint32_t kAFWindowX = 16132, kAFWindowY = 16196;  // u32[16] each
constexpr uint32_t kRawAFTileOffset = 16352, kBayerYAFTileOffset = 16368, kCamYAFTileOffset = 16384;
// The AF band-pass filters' gain ranges (u8[4]) and their freeze byte:
// this firmware's own place, in header space no other field takes.
constexpr uint32_t kAFFilterRanges = 284, kAFFilterFreeze = 288;
constexpr uint32_t kMiscSize = 16392, kColSumEnable = 16402, kColSumWidth = 16404, kHist0BEnable = 16408;
}  // namespace stathdr

// The areas' fixed places and sizes.
namespace statlayout {
constexpr uint32_t kTileOffset = 16512, kTileSize = 65536, kMiscOffset = 82048;
constexpr uint32_t kMiscBase = 4928;  // the misc area beyond the enabled parts, before the window records
constexpr uint32_t kColorHist = 16384, kHist = 3072, kHist0B = 3072, kHist1 = 4096;
constexpr uint32_t kAEAWBSmall = 64, kAEAWBLarge = 96, kAFBase = 112, kAFLarge = 160, kAFExtB = 48, kAFExtC = 28;
constexpr uint32_t kThumbnailGap = 4607;
constexpr uint32_t kAlign = 64;
}  // namespace statlayout

// Recomputes the misc size (and the misc area size) from the header's
// enables and windows.
void StatsMiscSizeUpdate(_FE_3A_Stats_Ridez& h);
// Lays out the areas behind the header (the driver has filled its
// configuration words) and answers the total size. A thumbnail
// down-sampling or local-histogram block size of 0 (not set yet) gives that
// area a size of 0.
uint32_t StatsLayoutFill(_FE_3A_Stats_Ridez& h);

// The statistics groups a frame waits for: per group the status bits that
// complete it (AE, AWB, AF: interrupt bits low, DMA bits high; LTM, HR: DMA
// bits), and the set of groups that end the frame.
struct sStatGroups {
    enum : uint32_t { kAE = 0x1, kAWB = 0x2, kAF = 0x4, kLTM = 0x8, kHR = 0x10, kAll = 0x20 };
    uint64_t ae = 0, awb = 0, af = 0, ltm = 0, hr = 0;
    uint32_t control = 0;
};
// Also marks the header's AE-, AF- and AWB-active bytes. Bank mode 1 adds
// the compacted DMA's bit to each group with an active window.
sStatGroups StatGroupsSelect(_FE_3A_Stats_Ridez& h, bool bankMode1);

// What the statistics interrupts have delivered of a frame's groups. The
// routines OR their status bits in; a group whose expected word is set and
// fully collected completes once (its collected word cleared).
struct sStatCollect {
    enum eGroup : uint32_t { kAE, kAWB, kAF, kLTM, kHR, kGroups };
    uint64_t collected[kGroups];
    bool spareFirst, spareSecond;  // DMA bits 13 and 12 seen
};
// The statistics interrupt (status bits of AE, AWB and AF windows): the
// groups completed now, as sStatGroups bits.
uint32_t StatIrqCollect(sStatCollect& c, const sStatGroups& g, uint32_t bits);
// The statistics DMA interrupt.
uint32_t StatDmaIrqCollect(sStatCollect& c, const sStatGroups& g, uint32_t bits);
// The front-end pipe interrupt: the unit's frame is done.
bool StatPipeDone(uint32_t unit, uint32_t bits);

// Where a frame's statistics go inside its host metadata: the statistics
// section's offset rounded up to 64, when the section exists and the
// statistics fit behind it in the buffer; 0 when they must go elsewhere.
uint32_t HostStatsOffset(uint32_t sectionOffset, uint32_t bufferBytes, uint32_t statsBytes);

// The interrupt sources of a statistics unit, in registration order, with
// the routine each feeds and the status bits it delivers (the unit-1
// number is the unit-0 number + 1).
struct sStatSource {
    enum eRoutine : uint8_t { kStatIrq, kStatDmaIrq, kPipeIrq };
    uint32_t unit0;
    eRoutine routine;
    uint32_t bits;  // unit 0's; the pipe source's unit-1 bits are one higher
};
inline constexpr sStatSource kStatSources[9] = {
    {33, sStatSource::kStatIrq, 0x1FE},     {35, sStatSource::kStatIrq, 0x1001},
    {27, sStatSource::kStatDmaIrq, 0x4000}, {29, sStatSource::kStatDmaIrq, 0x2000},
    {31, sStatSource::kStatDmaIrq, 0x1E00}, {47, sStatSource::kStatDmaIrq, 0x100},
    {45, sStatSource::kStatDmaIrq, 0x80},   {25, sStatSource::kStatDmaIrq, 0xF},
    {51, sStatSource::kPipeIrq, 0x2800},
};
// The order in which the unit's sources are masked and unmasked.
inline constexpr uint32_t kStatMaskOrder[9] = {33, 35, 27, 29, 31, 45, 47, 51, 25};
