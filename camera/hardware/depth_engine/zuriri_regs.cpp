/*
 * Holds the tables of register blocks and the code that moves those blocks from an image into
 * another image, the live window or PIO-DMA packets. zuririResetValues clears an image and lays
 * the non-zero defaults over it. zuririRegs_memcpy hands blocks one by one to copyBlock, which
 * writes through a RegSink, so one routine serves both memory and registers. BuildPacketList turns
 * a block table into packet headers that point into the image. A word outside the listed blocks is
 * moved by neither path, whatever the image holds there.
 */
#include "camera/hardware/depth_engine/zuriri_regs.h"

#include <string.h>

#include <initializer_list>

#include "ziv/cache.h"
#include "ziv/device.h"

namespace zuriri {

namespace {

constexpr sBlock rd(uint32_t k) { return {kRmaChannel0 + kRmaStride * k, 40, true}; }
// The record's size depends on the channel: wr(0) at 0x1F040 is 13 words (52 bytes), wr(2) at
// 0x1F0A8 is 12 words (48 bytes).
constexpr sBlock wr(uint32_t n) { return {kWmaBlocks[n], WmaWords(kWmaBlocks[n]) * 4, true}; }
constexpr sBlock pp(uint32_t i) { return {kPp0 + kPpStride * i, 112, false}; }
constexpr sBlock topRecord(uint32_t i) { return {kTopRecord0 + kTopRecordStride * i, 20, false}; }
constexpr uint32_t gr(uint32_t i) { return kGR0 + kGRStride * i; }
constexpr uint32_t gw(uint32_t i) { return kGW0 + kGWStride * i; }
constexpr sBlock grBlock(uint32_t i) { return {gr(i), 40, true}; }
// Carries 11 words although records lie 48 bytes apart, so the twelfth word, which the reset sets
// to 3, stays out of copies and packets.
constexpr sBlock gwBlock(uint32_t i) { return {gw(i), 44, true}; }
constexpr sBlock rdCtl(uint32_t i) { return {kGdrRdCtl0 + kGdrRdCtlStride * i, 32, false}; }
constexpr sBlock gdrCtl(uint32_t i) { return {kGdrCtl2 + kGdrCtlStride * i, 16, false}; }

}  // namespace

// Top records 2 and 6 and read channels 2 and 6 have no entry, though the reset fills them, so a
// full copy and this packet list leave them alone. The position in the table is the packet's
// index: kDsc is packet 5. The table's size is kPcePackets: one entry too many doesn't compile,
// but one too few leaves a zero-length block at the end, so change the count together with the
// entries.
const sBlock kPceBlocks[kPcePackets] = {{kIscl0, 608, false},
                                        {kDr0, 596, false},
                                        {kIscl1, 608, false},
                                        {kDr1, 596, false},
                                        {kRg, 1028, false},
                                        {kDsc, 12336, false},
                                        {kDxc, 288, false},
                                        {kRgs0, 2224, false},
                                        {kRgs1, 2224, false},
                                        {kGms, 80, false},
                                        pp(0),
                                        pp(1),
                                        pp(2),
                                        pp(3),
                                        pp(4),
                                        pp(5),
                                        pp(6),
                                        pp(7),
                                        pp(8),
                                        pp(9),
                                        {kPpcommon, 112, false},
                                        {kPpcommonSel, 8, false},
                                        {kPrediction, 1280, false},
                                        {kAux0, 8, false},
                                        {kAux1, 8, false},
                                        {kTop, 152, false},
                                        topRecord(0),
                                        topRecord(1),
                                        topRecord(3),
                                        topRecord(4),
                                        topRecord(5),
                                        {kTopWide0, 36, false},
                                        {kTopWide1, 36, false},
                                        {kWmaCommon, 424, false},
                                        {kAux2, 48, false},
                                        {kAux2 + 0x800, 48, false},
                                        {kAux2 + 0x1000, 48, false},
                                        {kRmaCommon, 16, false},
                                        rd(0),
                                        rd(1),
                                        rd(3),
                                        rd(4),
                                        rd(5),
                                        wr(0),
                                        wr(1),
                                        wr(2),
                                        wr(3),
                                        wr(4),
                                        wr(5),
                                        wr(6),
                                        wr(7),
                                        wr(8),
                                        wr(9),
                                        wr(10),
                                        wr(11),
                                        wr(12),
                                        wr(13),
                                        wr(14)};

// Each of these seven is in kGdrBlocks too. Of the refinement channels only read 2, with its
// control block, and write 3 are moved by the CPU; the others travel by packet alone.
const sBlock kCopyGdrBlocks[7] = {{kGdr, 812, false}, {kGdrRmaCommon, 16, false}, {kGdrRmaCtl, 104, false},
                                  rdCtl(2),           {kGdrWmaCtl, 104, false},   {gr(2), 40, true},
                                  {gw(3), 44, true}};

const sBlock kGdrBlocks[kGdrPackets] = {{kGdr, 812, false},
                                        {kGdrRmaCommon, 16, false},
                                        {kGdrRmaCtl, 104, false},
                                        rdCtl(2),
                                        rdCtl(0),
                                        rdCtl(1),
                                        rdCtl(6),
                                        rdCtl(3),
                                        rdCtl(4),
                                        rdCtl(5),
                                        rdCtl(7),
                                        rdCtl(8),
                                        rdCtl(9),
                                        rdCtl(10),
                                        rdCtl(11),
                                        rdCtl(12),
                                        {kGdrWmaCtl, 104, false},
                                        {kGdrWmaWin, 28, false},
                                        grBlock(2),
                                        gwBlock(3),
                                        {kGdrCtl0, 16, false},
                                        {kGdrCtl1, 16, false},
                                        grBlock(0),
                                        grBlock(1),
                                        grBlock(3),
                                        grBlock(4),
                                        grBlock(5),
                                        grBlock(6),
                                        grBlock(7),
                                        grBlock(8),
                                        grBlock(9),
                                        grBlock(10),
                                        grBlock(11),
                                        grBlock(12),
                                        gwBlock(0),
                                        gwBlock(1),
                                        gwBlock(2),
                                        gwBlock(4),
                                        gwBlock(5),
                                        gwBlock(6),
                                        gdrCtl(0),
                                        gdrCtl(1),
                                        gdrCtl(2),
                                        {kGdrPost, 52, false}};

// Works on the image's own address for the range, so words the CPU has just written leave its
// cache and can be seen by a device that reads memory. The window sink needs no such step, as its
// writes go straight to registers.
void ImageSink::Clean(uint32_t offset, uint32_t bytes) { ZIV_cache_clean(&mImage->at(offset), bytes); }

uint32_t WindowSink::Read(uint32_t offset) { return ZIV_reg_read32(mBase + offset); }
void WindowSink::Write(uint32_t offset, uint32_t value) { ZIV_reg_write32(mBase + offset, value); }

// Writes one header for each block, so `packets` must have room for `count` of them. A header
// stores the address of the block's first word in the image, not the data, so the image must stay
// alive and in place until the packets have run. The `channel` flag isn't looked at here: words 1
// and 2 of a channel record are sent as the image holds them, so the live values must be put into
// the image before the packets run.
void BuildPacketList(PIODMA_Generic_PacketHeader_u* packets, const zuririRegs_t* image, const sBlock* blocks,
                     uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const sBlock& b = blocks[i];
        CPIODMA::GeneratebackGenericPIO(&packets[i], true, true, false, true,
                                        reinterpret_cast<uintptr_t>(&image->words[b.offset / 4]), b.offset, b.bytes,
                                        CPIODMA::ePioBar2);
    }
}

}  // namespace zuriri

using namespace zuriri;

namespace {

// The end is included: 0x74 to 0x8C writes seven words.
void setWords(zuririRegs_t* r, uint32_t from, uint32_t to, uint32_t value) {
    for (uint32_t o = from; o <= to; o += 4) r->at(o) = value;
}

// Replaces one 16-bit half of a word and keeps the other. Bit 1 of the offset picks the half:
// offset 4 gives shift 0, offset 6 gives shift 16 in the same word.
void setHalf(zuririRegs_t* r, uint32_t offset, uint16_t value) {
    uint32_t& w = r->at(offset & ~3u);
    const unsigned shift = (offset & 2) * 8;
    w = (w & ~(0xFFFFu << shift)) | uint32_t{value} << shift;
}

// Expects a cleared image, since words it doesn't name must stay 0. Word 1 joins `burst` with
// twice the channel's index in the upper half: index 6 with 0x40 gives 0x000C0040.
void resetReadChannel(zuririRegs_t* r, uint32_t base, uint32_t i, uint32_t burst) {
    r->at(base) = 0x08000000;
    r->at(base + 4) = burst | (2 * i) << 16;
    r->at(base + 12) = 0x400;
    r->at(base + 16) = 0x80000000;
    r->at(base + 28) = 0x01E00280;
}

// The fourth and fifth values sit one word later than their equals in a read channel. The final 3
// goes into the record's last word, so `words` must be the true record length: 13 puts it at byte
// 48, and 12 at byte 44.
void resetWriteChannel(zuririRegs_t* r, uint32_t base, uint32_t n, uint32_t words, uint32_t burst) {
    r->at(base) = 0x08000000;
    r->at(base + 4) = burst | (2 * n) << 16;
    r->at(base + 20) = 0x80000000;
    r->at(base + 32) = 0x01E00280;
    r->at(base + 4 * (words - 1)) = 3;
}

void resetPp(zuririRegs_t* r, uint32_t base) {
    setWords(r, base + 0x10, base + 0x1C, 0x05000000);
    setWords(r, base + 0x20, base + 0x2C, 0x03FF0000);
}

void resetIscl(zuririRegs_t* r, uint32_t b) {
    r->at(b + 0x04) = 0x03FF04FF;
    r->at(b + 0x08) = 0x059906FF;
    r->at(b + 0x0C) = r->at(b + 0x10) = 0x3FFDB6DB;
    r->at(b + 0x14) = r->at(b + 0x18) = 0x00016DB7;
    r->at(b + 0x1C) = 0x03FF0000;
    r->at(b + 0x24) = r->at(b + 0x28) = 0x01010000;
    r->at(b + 0x5C) = 0x01010004;
}

// Ends with five groups of nine words, eight alike and then a 4. The last group starts at 0x1A0 +
// 144 = 0x230 and ends at byte 596, which is exactly the block's 149 words; a sixth group would
// run past the block.
void resetDr(zuririRegs_t* r, uint32_t b) {
    r->at(b + 0x00) = 0xFFF06000;
    r->at(b + 0x04) = 0x99;
    r->at(b + 0x08) = r->at(b + 0x0C) = 0x83FF3FFF;
    r->at(b + 0x20) = 0x03FF050F;
    r->at(b + 0x24) = 0x0101000B;
    for (uint32_t g = 0; g < 5; ++g) {
        const uint32_t at = b + 0x1A0 + 36 * g;
        setWords(r, at, at + 28, 0x00401004);
        r->at(at + 32) = 0x4;
    }
}

// Moves one block and, for a channel record, puts back the two words the destination held before.
// For read channel 0 at 0x1E040, the words at 0x1E044 and 0x1E048 survive.
void copyBlock(RegSink& dst, const zuririRegs_t* src, const sBlock& b) {
    uint32_t live1 = 0, live2 = 0;
    if (b.channel) {
        // These must be read before the loop, which writes the whole block, these two words
        // included.
        live1 = dst.Read(b.offset + 4);
        live2 = dst.Read(b.offset + 8);
    }
    for (uint32_t o = 0; o < b.bytes; o += 4) dst.Write(b.offset + o, src->at(b.offset + o));
    if (b.channel) {
        dst.Write(b.offset + 4, live1);
        dst.Write(b.offset + 8, live2);
    }
    // Comes last, so that the range cleaned already holds the restored words.
    dst.Clean(b.offset, b.bytes);
}

}  // namespace

// The memset must come first, because the fills below name only non-zero words and setHalf keeps
// whatever the other half holds.
void zuririResetValues(zuririRegs_t* r) {
    memset(r, 0, sizeof(*r));
    for (uint32_t i = 0; i < 7; ++i) resetReadChannel(r, kRmaChannel0 + kRmaStride * i, i, 0x40);
    for (uint32_t i = 0; i < kGRCount; ++i) resetReadChannel(r, kGR0 + kGRStride * i, i, 0x09);
    for (uint32_t n = 0; n < 15; ++n) resetWriteChannel(r, kWmaBlocks[n], n, WmaWords(kWmaBlocks[n]), 0x08);
    for (uint32_t n = 0; n < kGWCount; ++n) resetWriteChannel(r, kGW0 + kGWStride * n, n, 12, 0x12);
    // Fills all seven records, including the two that no table sends. The last one starts at 0x128
    // and ends at 0x13C, where kTopWide0 begins.
    for (uint32_t i = 0; i < 7; ++i) {
        r->at(kTopRecord0 + kTopRecordStride * i) = 0x051E0450;
        r->at(kTopRecord0 + kTopRecordStride * i + 8) = ~0u;
    }
    for (uint32_t wide : {kTopWide0, kTopWide1}) {
        r->at(wide) = 0x051E0450;
        r->at(wide + 8) = ~0u;
    }
    // The same two values as in the Top records, here at bytes 12 and 20 of each control block.
    for (uint32_t i = 0; i < kGRCount; ++i) {
        r->at(kGdrRdCtl0 + kGdrRdCtlStride * i + 12) = 0x051E0450;
        r->at(kGdrRdCtl0 + kGdrRdCtlStride * i + 20) = ~0u;
    }
    for (uint32_t i = 0; i < 10; ++i) resetPp(r, kPp0 + kPpStride * i);
    resetPp(r, kGdrPp0);
    resetPp(r, kGdrPp1);
    setWords(r, 0x74, 0x8C, 0x180);
    // Replaces one word inside the run just written, so it must follow that run.
    r->at(0x7C) = 0x100;
    r->at(0x94) = 0x07FF07FF;
    setHalf(r, kRmaCommon + 4, 0xD53F);
    r->at(kRmaCommon + 0x0C) = 3;
    setHalf(r, kGdrRmaCommon + 4, 0xCD36);
    r->at(kGdrRmaCommon + 0x0C) = 3;
    r->at(kPpcommon + 0x20) = 0x2201FF7C;
    r->at(kPpcommon + 0x28) = r->at(kPpcommon + 0x2C) = r->at(kPpcommon + 0x48) = 4;
    r->at(kPpcommon + 0x6C) = 0x12345678;
    setWords(r, kWmaCommon + 0xD0, kWmaCommon + 0xE4, 0x48008000);
    r->at(kWmaCommon + 0x164) = ~0u;
    resetIscl(r, kIscl0);
    resetIscl(r, kIscl1);
    resetDr(r, kDr0);
    resetDr(r, kDr1);
}

namespace RegsUpdateInternal {

// A partial copy names its two blocks here instead of looking them up, so their sizes must agree
// with the table: 556 * 4 = 2,224 and 28 * 4 = 112 bytes. Neither is a channel record, so nothing
// is read back from the destination. A full copy takes the depth blocks first and then the
// refinement ones.
void zuririRegs_memcpy(RegSink& dst, const zuririRegs_t* src, bool partial) {
    if (partial) {
        copyBlock(dst, src, {kRgs1, kRgsWords * 4, false});
        copyBlock(dst, src, {kPp0 + 8 * kPpStride, kPpWords * 4, false});
        return;
    }
    for (const sBlock& b : kPceBlocks) copyBlock(dst, src, b);
    for (const sBlock& b : kCopyGdrBlocks) copyBlock(dst, src, b);
}

// The sink only borrows `dst` and lives for this call.
void zuririRegs_memcpy(zuririRegs_t* dst, const zuririRegs_t* src, bool partial) {
    ImageSink sink(dst);
    zuririRegs_memcpy(sink, src, partial);
}

}  // namespace RegsUpdateInternal
