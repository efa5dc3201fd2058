// This generation's tunable tables. The rows the hardware documents (the
// first rows of the per-mode tables, the SMBus, CSI-2 and CPU-cache rows)
// are given as they stand; the rest of each table is generated here, in
// the table's size and at its block's registers, so that loads, restores
// and mode changes touch as many registers as the chip's would.
#include <array>

#include "camera/foundation/device/tunables.h"

namespace {

using Row32 = std::array<uint32_t, 3>;
using Row64 = std::array<uint64_t, 3>;

// This is 3 leading rows, 40 DMA rows and 483 quality-of-service rows. A core's first load records
// one entry per row, and the tests expect exactly 526 entries used, so a new size has to be
// carried over there.
constexpr uint32_t kModeTriples = 526;
constexpr uint32_t kDmaRows = 40;
// DumpDmaInfo finds the DMA rows in the mode table by comparing the mask column with this same
// number, so the two must change together.
constexpr uint32_t kDmaMask = 0x0F0000F0;
// Registers of the shared DMA blocks the generated rows land on.
constexpr uint32_t kDmaRow0 = 0x340000, kDmaRowStride = 0x28, kQosRow0 = 0x310000;

// Per-mode table: three leading rows, 40 DMA configuration rows, then
// quality-of-service rows. TAVI differs in the DMA priorities and the QoS
// values.
constexpr std::array<uint32_t, kModeTriples * 3> modeTable(uint32_t variant) {
    std::array<uint32_t, kModeTriples * 3> t{};
    const Row32 lead[3] = {{0x2E0040, 0x2, 0x0}, {0x2E0044, 0x7FF07FF, 0x8}, {0x2E0048, 0x1FF00FF, 0x2}};
    uint32_t at = 0;
    // Appends one {offset, mask, value} triple; at counts words, not rows.
    auto put = [&](Row32 r) {
        t[at++] = r[0];
        t[at++] = r[1];
        t[at++] = r[2];
    };
    for (const Row32& r : lead) put(r);
    // Row 1 lands on 0x340028 with 0x01000010 for variant 0 and 0x06000010 for variant 5. The
    // remainder keeps each number inside its four mask bits: row 12 with variant 5 gets (12 + 5) %
    // 16 = 1 in the upper field.
    for (uint32_t d = 0; d < kDmaRows; ++d)
        put({kDmaRow0 + kDmaRowStride * d, kDmaMask, ((d + variant) % 16) << 24 | (d % 16) << 4});
    // Fills what the rows above left free. As at moves by 3 and the size is a multiple of 3, the
    // loop stops exactly at the end. Row 1 holds 7 for variant 0 and 22 for variant 5; the values
    // wrap at 256, so row 37 of variant 0 holds 259 - 256 = 3.
    for (uint32_t i = 0; at < t.size(); ++i) put({kQosRow0 + 4 * i, 0xFF, (i * 7 + variant * 3) & 0xFF});
    return t;
}

// Builds rows at evenly spaced registers under one mask. The value is cut to the mask, so a row
// has no bits outside it: seed 0x302 with mask 0xFFFF gives 0x0302, then 0x0403. The unsigned sum
// may wrap, as it does in the 712-row table from row 255 on.
template <size_t Triples>
constexpr std::array<uint32_t, Triples * 3> blockTable(uint32_t first, uint32_t stride, uint32_t mask, uint32_t seed) {
    std::array<uint32_t, Triples * 3> t{};
    for (uint32_t i = 0; i < Triples; ++i) {
        t[3 * i] = first + stride * i;
        t[3 * i + 1] = mask;
        t[3 * i + 2] = (seed + 0x01010101u * i) & mask;
    }
    return t;
}

// These rows are for 64-bit registers, hence the step of 8. The mask covers the low 16 bits of
// each 32-bit half, and both halves count up with the row: row 1 writes 0x1001 above and 0x21
// below, at 0x108.
constexpr std::array<uint64_t, 24 * 3> sendra64() {
    std::array<uint64_t, 24 * 3> t{};
    for (uint64_t i = 0; i < 24; ++i) {
        t[3 * i] = 0x100 + 8 * i;
        t[3 * i + 1] = 0xFFFF0000FFFFull;
        t[3 * i + 2] = (0x1000ull + i) << 32 | (0x20 + i);
    }
    return t;
}

// The two mode tables share their offsets and masks and differ only in values, so loading one over
// the other replaces every field the other had set.
constexpr auto kDefault = modeTable(0);
constexpr auto kTAVI = modeTable(5);
constexpr auto kAISP = blockTable<712>(0x300000, 4, 0xFFFFFFFF, 0x00A10000);
constexpr std::array<uint32_t, 6> kSendra32 = {0x0, 0x3, 0x1, 0x4, 0xFF00, 0x2200};
constexpr auto kSendra64 = sendra64();
constexpr std::array<uint32_t, 6> kIspCtrl = {0x000, 0x1, 0x1, 0x010, 0xF0, 0x30};
constexpr auto kAxi2Af = blockTable<10>(0x0, 4, 0xFFFF, 0x0404);
// This table and the next are loaded at the same base. Their registers run from 0x1000 to 0x1324
// and from 0x2000 to 0x2134, so neither overwrites the other.
constexpr auto kZuririStatic = blockTable<202>(0x1000, 4, 0xFFFFFFFF, 0x0E000000);
constexpr auto kZuriri = blockTable<78>(0x2000, 4, 0x0000FFFF, 0x00000302);
// Both PIODMA tables use offsets from 0; the separate blocks come from the base addresses given at
// load time.
constexpr auto kPioDma0 = blockTable<6>(0x0, 4, 0xFFFFFFFF, 0x00001000);
constexpr auto kPioDma1 = blockTable<6>(0x0, 4, 0xFFFFFFFF, 0x00002000);
// One row serves four SMBus blocks, as ReLoadAllTunables applies it at each block's base.
constexpr std::array<uint32_t, 3> kSmb = {0x38, 0xFA0, 0x3A0};
constexpr std::array<uint32_t, 3> kMipi = {0x50, 0xFFFFFFFF, 0x2};
// The mask leaves out bits 1 and 2, so the register keeps whatever it holds there.
constexpr std::array<uint32_t, 3> kCac = {0x4, 0xFFFFFFF9, 0x1401401};

// A row's number is its index in the arrays below, not the channel: several rows can belong to one
// channel, and their bandwidths add up.
constexpr sRTDmaEntry row(uint32_t channel, uint8_t enabled, uint8_t read, uint32_t bwr) {
    return {channel, enabled, read, 0, bwr};
}

}  // namespace

using R = RidezTunableManager;
// Defines the table pointer and its size together. The size is in bytes, so loaders divide by 4,
// or by 8 for the 64-bit table: the default table's 6312 bytes are 1578 words. decltype takes over
// the declared pointer type, which lets one macro serve both widths.
#define ZIV_TUNABLE_TABLE(member, array)          \
    decltype(R::member) R::member = array.data(); \
    const size_t R::member##Size = sizeof(array);
ZIV_TUNABLE_TABLE(mTunableTableDefault, kDefault)
ZIV_TUNABLE_TABLE(mTunableTableTAVI, kTAVI)
ZIV_TUNABLE_TABLE(mTunableTableStatic_AISP, kAISP)
ZIV_TUNABLE_TABLE(mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA32, kSendra32)
ZIV_TUNABLE_TABLE(mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA64, kSendra64)
ZIV_TUNABLE_TABLE(mTunableTableStatic_ISPCTRL, kIspCtrl)
ZIV_TUNABLE_TABLE(mTunableTableStatic_ISP_AXI2AF, kAxi2Af)
ZIV_TUNABLE_TABLE(mTunableTableStatic_ISP_ZURIRI, kZuririStatic)
ZIV_TUNABLE_TABLE(mTunableTableZuriri, kZuriri)
ZIV_TUNABLE_TABLE(mTunableTableStatic_ISP_PIODMA_0, kPioDma0)
ZIV_TUNABLE_TABLE(mTunableTableStatic_ISP_PIODMA_1, kPioDma1)
ZIV_TUNABLE_TABLE(mTunableTableStatic_ISP_SMB, kSmb)
ZIV_TUNABLE_TABLE(mTunableTableStatic_MIPICSI2ISP, kMipi)
ZIV_TUNABLE_TABLE(mTunableTableStatic_SISP_CPU_CAC, kCac)
#undef ZIV_TUNABLE_TABLE

const sRTDmaEntry R::mRTDmaConfigDefault[R::kRTDmaRows] = {row(0, 1, 0, 2981),
                                                           row(1, 1, 0, 2289),
                                                           row(2, 1, 0, 1290),
                                                           row(3, 1, 0, 229),
                                                           row(4, 1, 0, 2981),
                                                           row(0, 1, 0, 33),
                                                           row(1, 1, 0, 33),
                                                           row(2, 1, 0, 10),
                                                           row(3, 1, 0, 10),
                                                           row(0, 0, 1, 68),
                                                           row(1, 0, 1, 68),
                                                           row(0, 0, 0, 160),
                                                           row(0, 0, 0, 516),
                                                           row(1, 0, 0, 490),
                                                           row(1, 0, 0, 516),
                                                           row(0, 1, 0, 595),
                                                           row(1, 1, 0, 198),
                                                           {},
                                                           {},
                                                           {},
                                                           {},
                                                           {}};

// Only row 12 differs from the default rows: it is enabled here, which raises channel 0 from 2981
// + 33 + 595 = 3609 to 4125. The empty rows at the end carry channel 0 and are disabled.
const sRTDmaEntry R::mRTDmaConfigTAVI[R::kRTDmaRows] = {row(0, 1, 0, 2981),
                                                        row(1, 1, 0, 2289),
                                                        row(2, 1, 0, 1290),
                                                        row(3, 1, 0, 229),
                                                        row(4, 1, 0, 2981),
                                                        row(0, 1, 0, 33),
                                                        row(1, 1, 0, 33),
                                                        row(2, 1, 0, 10),
                                                        row(3, 1, 0, 10),
                                                        row(0, 0, 1, 68),
                                                        row(1, 0, 1, 68),
                                                        row(0, 0, 0, 160),
                                                        row(0, 1, 0, 516),
                                                        row(1, 0, 0, 490),
                                                        row(1, 0, 0, 516),
                                                        row(0, 1, 0, 595),
                                                        row(1, 1, 0, 198),
                                                        {},
                                                        {},
                                                        {},
                                                        {},
                                                        {}};
