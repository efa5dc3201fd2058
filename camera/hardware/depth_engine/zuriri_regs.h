// The depth engine's register image: an in-memory copy of the block's
// register window (the depth area 0x00000-0x1FFFF, the refinement area
// 0x20000-0x233FF), its reset values, the CPU block copy into a window and
// the two PIO-DMA packet lists that move an image into the hardware.
//
// Words are named by their byte offset in the window. Channel records'
// words 1 and 2 (the transfer configuration) belong to the live hardware:
// every copy keeps the destination's, every packet list carries the live
// window's.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/engine/piodma.h"

namespace zuriri {

inline constexpr uint32_t kImageBytes = 0x23400;
inline constexpr uint32_t kImageWords = kImageBytes / 4;
// A register dump reads one word more than an image holds.
inline constexpr uint32_t kDumpWords = kImageWords + 1, kDumpBytes = kDumpWords * 4;
inline constexpr uint64_t kWindowBase = 0x22C000000ull;
inline constexpr uint32_t kGdrArea = 0x20000;

// Depth-engine blocks.
inline constexpr uint32_t kTop = 0x00000, kIscl0 = 0x01000, kDr0 = 0x01800, kIscl1 = 0x02000, kDr1 = 0x02800,
                          kPp0 = 0x04000, kPpStride = 0x800, kRg = 0x09000, kPrediction = 0x0A000, kAux0 = 0x0B000,
                          kAux1 = 0x0B800, kDsc = 0x10000, kGms = 0x15000, kDxc = 0x16000, kRgs0 = 0x17000,
                          kPpcommonSel = 0x18000, kRgs1 = 0x19000, kWmaCommon = 0x1A000, kPpcommon = 0x1B000,
                          kAux2 = 0x1C000, kRmaCommon = 0x1E000, kRmaChannel0 = 0x1E040, kRmaStride = 40,
                          kTopRecord0 = 0x0B0, kTopRecordStride = 20, kTopWide0 = 0x13C, kTopWide1 = 0x160;
inline constexpr uint32_t kIsclWords = 152, kDrWords = 149, kRgsWords = 556, kPpWords = 28;
// Write channels in block order (the reset's address positions 0..14).
inline constexpr uint32_t kWmaBlocks[15] = {0x1F040, 0x1F074, 0x1F0A8, 0x1F0D8, 0x1F10C, 0x1F140, 0x1F170, 0x1F1A0,
                                            0x1F1D0, 0x1F200, 0x1F230, 0x1F260, 0x1F290, 0x1F2C0, 0x1F2F0};
inline constexpr uint32_t WmaWords(uint32_t block) { return block == 0x1F0A8 || block >= 0x1F140 ? 12 : 13; }

// Refinement blocks.
inline constexpr uint32_t kGdr = 0x20000, kGdrCtl0 = 0x20800, kGdrCtl1 = 0x20820, kGdrPp0 = 0x21000, kGdrPp1 = 0x21800,
                          kGdrRmaCommon = 0x22000, kGR0 = 0x22040, kGRStride = 40, kGW0 = 0x22440, kGWStride = 48,
                          kGdrPost = 0x22800, kGdrCtl2 = 0x22A00, kGdrCtlStride = 32, kGdrRmaCtl = 0x22C00,
                          kGdrRdCtl0 = 0x22C68, kGdrRdCtlStride = 32, kGdrWmaCtl = 0x23000, kGdrWmaWin = 0x23088;
inline constexpr uint32_t kGRCount = 13, kGWCount = 7;

inline constexpr uint32_t kPcePackets = 58, kGdrPackets = 44;
inline constexpr uint32_t kPceListWords = kPcePackets * 4, kGdrListWords = kGdrPackets * 4;

}  // namespace zuriri

struct zuririRegs_t {
    uint32_t words[zuriri::kImageWords];
    uint32_t& at(uint32_t offset) { return words[offset / 4]; }
    uint32_t at(uint32_t offset) const { return words[offset / 4]; }
};
static_assert(sizeof(zuririRegs_t) == 0x23400);

namespace zuriri {

// One block moved by a copy or a packet: offset, bytes, and whether it is
// a channel record (its words 1 and 2 belong to the live hardware).
struct sBlock {
    uint32_t offset, bytes;
    bool channel;
};
// The depth engine's 58 blocks in packet order (the full copy's order too).
extern const sBlock kPceBlocks[kPcePackets];
// The refinement blocks a full CPU copy also moves.
extern const sBlock kCopyGdrBlocks[7];
// The refinement area's 44 blocks in packet order.
extern const sBlock kGdrBlocks[kGdrPackets];

// Where a copy writes: an image in memory or the live register window.
class RegSink {
public:
    virtual uint32_t Read(uint32_t offset) = 0;
    virtual void Write(uint32_t offset, uint32_t value) = 0;
    virtual void Clean(uint32_t offset, uint32_t bytes) = 0;

protected:
    ~RegSink() = default;
};

class ImageSink final : public RegSink {
public:
    explicit ImageSink(zuririRegs_t* image) : mImage(image) {}
    uint32_t Read(uint32_t offset) override { return mImage->at(offset); }
    void Write(uint32_t offset, uint32_t value) override { mImage->at(offset) = value; }
    void Clean(uint32_t offset, uint32_t bytes) override;

private:
    zuririRegs_t* mImage;
};

// The block's register window through the bus accessors.
class WindowSink final : public RegSink {
public:
    explicit WindowSink(uint64_t base = kWindowBase) : mBase(base) {}
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    void Clean(uint32_t, uint32_t) override {}

private:
    uint64_t mBase;
};

// Fills the generic packets that copy `blocks` of `image` to base 1 (the
// window) at their offsets.
void BuildPacketList(PIODMA_Generic_PacketHeader_u* packets, const zuririRegs_t* image, const sBlock* blocks,
                     uint32_t count);

}  // namespace zuriri

void zuririResetValues(zuririRegs_t* image);

namespace RegsUpdateInternal {
// Copies the computed blocks of `src` into `dst`: a partial copy moves
// Rgs1 and Pp8 only; a full copy every sent block and seven refinement
// blocks. Channel records keep the destination's words 1 and 2.
void zuririRegs_memcpy(zuriri::RegSink& dst, const zuririRegs_t* src, bool partial);
void zuririRegs_memcpy(zuririRegs_t* dst, const zuririRegs_t* src, bool partial);
}  // namespace RegsUpdateInternal
