// The depth engine's register image: reset values, the CPU block copy and
// the packet lists, and the field packing every fill uses.
#include <initializer_list>
#include <memory>
#include <set>

#include "camera/hardware/depth_engine/reg_field.h"
#include "camera/hardware/depth_engine/zuriri_regs.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace zuriri;

// The copy tests overwrite every word this gives them, so the reset values themselves matter only
// to the reset and packet tests.
std::unique_ptr<zuririRegs_t> resetImage() {
    auto r = std::make_unique<zuririRegs_t>();
    zuririResetValues(r.get());
    return r;
}

TEST(ZuririRegs, ResetValuesAreThoseTheLayoutGives) {
    auto r = resetImage();
    struct Case {
        uint32_t offset, value;
    };
    // Indexed blocks are probed at high indexes, where a wrong stride or index shows: read channel
    // 6 holds 0x40 in the low half of word 1 and 2 * 6 = 12 in the upper half. The last word of a
    // write channel is 3, at byte 48 in the 13-word block 0x1F040 (so 0x1F070) and at byte 44 in
    // the 12-word block 0x1F0A8. The zero entries check words the fills must not reach, such as
    // 0x90 just after the run 0x74-0x8C.
    const Case cases[] = {
        {0x1E040, 0x08000000},
        {0x1E044, 0x40},
        {0x1E040 + 40 * 6 + 4, 0x40 | 12 << 16},
        {0x1E04C, 0x400},
        {0x1E050, 0x80000000},
        {0x1E05C, 0x01E00280},
        {kGR0 + 40 * 12 + 4, 0x09 | 24 << 16},
        {kGR0 + 12, 0x400},
        {0x1F040, 0x08000000},
        {0x1F044, 0x08},
        {0x1F054, 0x80000000},
        {0x1F060, 0x01E00280},
        {0x1F070, 3},
        {0x1F0A8 + 4, 0x08 | 4 << 16},
        {0x1F0A8 + 44, 3},
        {0x1F2F0 + 4, 0x08 | 28 << 16},
        {kGW0 + 48 * 6 + 4, 0x12 | 12 << 16},
        {kGW0 + 44, 3},
        {0x0B0, 0x051E0450},
        {0x0B8, ~0u},
        {0x128, 0x051E0450},
        {0x13C, 0x051E0450},
        {0x168, ~0u},
        {kGdrRdCtl0 + 12, 0x051E0450},
        {kGdrRdCtl0 + 32 * 12 + 20, ~0u},
        {kPp0 + 0x10, 0x05000000},
        {kPp0 + 8 * 0x800 + 0x1C, 0x05000000},
        {kPp0 + 9 * 0x800 + 0x2C, 0x03FF0000},
        {kGdrPp1 + 0x20, 0x03FF0000},
        {0x74, 0x180},
        {0x7C, 0x100},
        {0x8C, 0x180},
        {0x90, 0},
        {0x94, 0x07FF07FF},
        {kRmaCommon + 4, 0xD53F},
        {kRmaCommon + 0x0C, 3},
        {kGdrRmaCommon + 4, 0xCD36},
        {kPpcommon + 0x20, 0x2201FF7C},
        {kPpcommon + 0x48, 4},
        {kPpcommon + 0x6C, 0x12345678},
        {kWmaCommon + 0xD0, 0x48008000},
        {kWmaCommon + 0xE4, 0x48008000},
        {kWmaCommon + 0x164, ~0u},
        {kIscl1 + 0x04, 0x03FF04FF},
        {kIscl0 + 0x10, 0x3FFDB6DB},
        {kIscl0 + 0x18, 0x00016DB7},
        {kIscl0 + 0x5C, 0x01010004},
        {kIscl0 + 0x00, 0},
        {kDr0 + 0x00, 0xFFF06000},
        {kDr1 + 0x0C, 0x83FF3FFF},
        {kDr0 + 0x24, 0x0101000B},
        {kDr1 + 0x1A0 + 36 * 4 + 28, 0x00401004},
        {kDr1 + 0x1A0 + 36 * 4 + 32, 4},
        {kDsc, 0},
        {kRgs1, 0},
        {kAux0, 0},
        {0x233FC, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(r->at(k.offset), k.value) << std::hex << "word 0x" << k.offset;
}

TEST(ZuririRegs, AFullCopyMovesEverySentBlockAndKeepsTheLiveTransferWords) {
    auto src = resetImage(), dst = std::make_unique<zuririRegs_t>();
    // An image has 36,096 words, so an index never reaches the top hex digit: that digit tells
    // which image a word came from, and the rest tells its position.
    for (uint32_t i = 0; i < kImageWords; ++i) src->words[i] = 0xA0000000 | i;
    for (uint32_t i = 0; i < kImageWords; ++i) dst->words[i] = 0x50000000 | i;
    Camera c;
    c.run([&] { RegsUpdateInternal::zuririRegs_memcpy(dst.get(), src.get(), false); });
    std::set<uint32_t> copied, live;
    // Bytes 4 and 8 of a channel record go to `live` and the rest to `copied`, the split copyBlock
    // makes. The sets come from the same tables the copy walks, so the fixed counts below are what
    // catches a changed table.
    for (const sBlock& b : kPceBlocks)
        for (uint32_t o = 0; o < b.bytes; o += 4)
            (b.channel && (o == 4 || o == 8) ? live : copied).insert(b.offset + o);
    for (const sBlock& b : kCopyGdrBlocks)
        for (uint32_t o = 0; o < b.bytes; o += 4)
            (b.channel && (o == 4 || o == 8) ? live : copied).insert(b.offset + o);
    // 6,242 words of the depth area plus 288 of the refinement area. Sets drop duplicates, so a
    // block listed twice would make the sum fall short.
    EXPECT_EQ(copied.size() + live.size(), 6530u);
    // Two words for each of 22 channel records: 5 depth reads, 15 depth writes, and one read and
    // one write of the refinement area.
    EXPECT_EQ(live.size(), 2u * 22);
    for (uint32_t o = 0; o < kImageBytes; o += 4) {
        ASSERT_EQ(dst->at(o), copied.count(o) ? src->at(o) : 0x50000000 | o / 4) << std::hex << "word 0x" << o;
    }
    // Never from the image: read channels 2 and 6, Top records 2 and 6, the
    // unnamed blocks.
    for (uint32_t o : {0x1E040u + 80, 0x1E040u + 240, 0x0D8u, 0x128u, 0x0C000u, 0x0C020u, 0x0E000u, 0x098u})
        EXPECT_FALSE(copied.count(o) || live.count(o)) << std::hex << o;
}

TEST(ZuririRegs, APartialCopyChangesOnlyRgs1AndPp8) {
    auto src = resetImage(), dst = std::make_unique<zuririRegs_t>();
    // The source is the complement of the destination, so the two differ in every word and a
    // missed or stray write can't go unseen.
    for (uint32_t i = 0; i < kImageWords; ++i) src->words[i] = ~i;
    for (uint32_t i = 0; i < kImageWords; ++i) dst->words[i] = i;
    Camera c;
    c.run([&] { RegsUpdateInternal::zuririRegs_memcpy(dst.get(), src.get(), true); });
    uint32_t changed = 0;
    for (uint32_t o = 0; o < kImageBytes; o += 4) {
        const bool inside = (o >= kRgs1 && o < kRgs1 + 2224) || (o >= kPp0 + 0x4000 && o < kPp0 + 0x4000 + 112);
        ASSERT_EQ(dst->at(o), inside ? ~(o / 4) : o / 4) << std::hex << o;
        changed += inside;
    }
    EXPECT_EQ(changed, 556u + 28u);
}

TEST(ZuririRegs, PacketListsAre58And44GenericPacketsOverTheirBlocks) {
    uint32_t pceBytes = 0, gdrBytes = 0;
    for (const sBlock& b : kPceBlocks) {
        EXPECT_LT(b.offset + b.bytes, kGdrArea + 1u);
        pceBytes += b.bytes;
    }
    for (const sBlock& b : kGdrBlocks) {
        EXPECT_GE(b.offset, kGdrArea);
        EXPECT_LE(b.offset + b.bytes, kImageBytes);
        gdrBytes += b.bytes;
    }
    EXPECT_EQ(kPceListWords, 232u);
    EXPECT_EQ(kGdrListWords, 176u);
    EXPECT_EQ(pceBytes, 4u * 6242);
    EXPECT_EQ(gdrBytes, 812u + 16 + 104 + 13 * 32 + 104 + 28 + 13 * 40 + 7 * 44 + 5 * 16 + 52);
    auto image = resetImage();
    PIODMA_Generic_PacketHeader_u packets[kPcePackets];
    BuildPacketList(packets, image.get(), kPceBlocks, kPcePackets);
    // Dsc: 12,336 bytes from the image's Dsc words to offset 0x10000 of base 1 (BAR2).
    const PIODMA_Generic_PacketHeader_u& dsc = packets[5];
    // The fields are picked out of the header by hand. The byte count is the upper half of word1.
    // The destination spans both words, its low 4 bits in bits 60-63 of word0 and the rest in the
    // lower half of word1. The source takes 36 bits of word0 from bit 24 up, so the pointer is cut
    // to 36 bits before comparing.
    EXPECT_EQ(dsc.word1 >> 32, 12336u);
    EXPECT_EQ((dsc.word0 >> 21) & 7, 2u);
    EXPECT_EQ(((dsc.word0 >> 60) | (dsc.word1 & 0xFFFFFFFF) << 4), 0x10000u);
    EXPECT_EQ((dsc.word0 >> 24) & 0xFFFFFFFFFull, reinterpret_cast<uintptr_t>(&image->at(kDsc)) & 0xFFFFFFFFFull);
    EXPECT_EQ(kDumpBytes, 144388u);
}

TEST(ZuririRegs, FieldsAreMaskedStoredInTwosComplementAndRoundedHalfAwayFromZero) {
    struct Case {
        unsigned lo, hi;
        double value;
        uint32_t before, after;
    };
    // A negative value is stored modulo the field's width: -262 in 11 bits is 2048 - 262 = 1786 =
    // 0x6FA. Where `before` has bits outside the field, `after` must show them unchanged.
    const Case cases[] = {
        {0, 10, -262, 0, 0x6FA},                   // an 11-bit tap
        {0, 29, -131072, 0xC0000000, 0xFFFE0000},  // 30-bit phase, bits 31-30 kept
        {0, 20, -1024000, 0, 0x106000},            // the Dsc limit's 21-bit code
        {0, 8, -1, 0xFFFFFE00, 0xFFFFFFFF},        // -1 in 9 bits
        {4, 7, 0x1F, 0, 0xF0},                     // too wide: masked
        {0, 4, 2.5, 0, 3},                         // half away from zero
        {0, 4, -2.5, 0, 0x1D},                     // -3
        {0, 4, 2.4999, 0, 2},
        {0, 7, -0.5, 0, 0xFF},  // -1
        {0, 7, 0.5, 0, 1},
        {16, 31, 65535.5, 0xFFFF, 0xFFFF},  // 65536 wraps to 0 in 16 bits
        {0, 31, -1, 0, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        uint32_t w = k.before;
        SetFieldRound(w, k.lo, k.hi, k.value);
        EXPECT_EQ(w, k.after) << k.value << " into bits " << k.hi << "-" << k.lo;
    }
    // NaN must come out as 0; converting it straight to an integer is undefined in C++.
    EXPECT_EQ(RoundHalfAway(0.0 / 0.0), 0);
}

}  // namespace
}  // namespace camtest
