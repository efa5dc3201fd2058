// What the auto-focus core reads of a frame's statistics buffer: the
// header's AF words and the sixteen 236-byte AF window records that lie
// behind the optional blocks the header announces. Every read is checked
// against the buffer's length; a buffer too short for the window records
// is refused whole.
#pragma once
#include <stdint.h>

struct _FE_3A_Stats_Ridez;

namespace af {

// Header places of the AF words. The AF window sizes and enables and the
// face and floating places are the statistics set-up's; the percentage
// mask, window descriptors, active window index, PDAF-region flag, tile
// count and block offsets are this firmware's own, in header space no
// other field takes.
namespace afhdr {
constexpr uint32_t kWindowSize = 68, kWindowEnable = 148;  // u32[16], u8[16]
constexpr uint32_t kFaceIndex = 250, kFloatingIndex = 256, kFaceWindowSize = 280;
constexpr uint32_t kPercentMask = 292, kDescriptors = 294, kActiveWindow = 298, kPdafRegion = 300, kTileCount = 304,
                   kBlockOffsets = 308;  // u16, u16[2], u16, u32, u16, u32[3]
// The optional blocks in front of the window records: presence words and
// sizes.
constexpr uint32_t kBlockA = 0xA8, kBlockASize = 0xAA, kBlockB = 0x4012, kBlockBSize = 0x4014;
constexpr uint32_t kBlockC = 0xAC, kBlockD = 0xAE, kBlockE = 0x4018, kBlockF = 0xB4, kVariable = 0x3F90;
constexpr uint32_t kWindowRecords = 0x14C0, kWindowRecord = 236, kHeaderBytes = 16488;
constexpr uint16_t kNone = 0xFFFF;
// The AF tiles, as the statistics set-up lays them: per object (the AF
// regions) its enable and sub-window count, the dense grid's first and
// last x and its tile size, per sub-window its four corner tiles (1-based
// column and row: top left, top right, bottom left, bottom right; 64
// columns and 128 rows per object) and its width and height in pixels;
// then where the raw (colour-plane) and Bayer-Y (luma) tile areas lie.
constexpr uint32_t kTileEnable = 0x21C, kTileSubWindows = 0x2EC;  // u32[4] each
constexpr uint32_t kTileGridFirstX = 0x22C, kTileGridLastX = 0x234, kTileWidth = 0x23C, kTileHeight = 0x240;
constexpr uint32_t kCornerX[4] = {0x2FC, 0xEFC, 0x1AFC, 0x26FC}, kCornerY[4] = {0x6FC, 0x12FC, 0x1EFC, 0x2AFC};
constexpr uint32_t kSubWidth = 0x32FC, kSubHeight = 0x36FC;
constexpr uint32_t kColumnTable = 256, kRowTable = 512;       // bytes per object
constexpr uint32_t kColourArea = 0x3FE0, kLumaArea = 0x3FF0;  // u32 offset, u32 size
constexpr uint32_t kColourEntry = 40, kLumaEntry = 56;
}  // namespace afhdr

// One window record as the core reads it.
struct AFWindowRecord {
    uint64_t filter[8];  // colour planes 0..3, then luma filters 0..3
    uint32_t focusValue[4];
    uint64_t sum[5], sumSquares[5];  // planes 0..3, luma
    uint32_t planeCount[4], validCount;
};

// A statistics buffer and where its window records lie.
struct AFStatsBuffer {
    const uint8_t* data = nullptr;
    uint64_t bytes = 0;
    uint64_t windows = 0;  // offset of window record 0

    bool Present() const { return data != nullptr; }
    uint16_t U16(uint32_t at) const;
    uint32_t U32(uint32_t at) const;
    uint32_t WindowSize(unsigned w) const { return U32(afhdr::kWindowSize + 4 * w); }
    AFWindowRecord Window(unsigned w) const;
    // The u64 at `at`, 0 past the buffer.
    uint64_t U64At(uint64_t at) const;
};

// False (out left empty) for a buffer shorter than its header or than the
// window records its optional blocks push back.
bool AFStatsBufferOf(const _FE_3A_Stats_Ridez* stats, uint64_t bytes, AFStatsBuffer& out);

}  // namespace af
