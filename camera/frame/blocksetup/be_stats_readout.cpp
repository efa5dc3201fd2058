// The back-end statistics unit's results, read from the read register
// configuration into the records the 3A cores take, and its tables.
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/frontend/fe_stats_drv.h"

namespace {
// Each bank holds 16 bytes per window, so window 3's second word in the third bank is at 0x20B00 +
// 48 + 4 = 0x20B34 and goes to words[9].
constexpr uint32_t kAeAwbBanks[6] = {0x20A00, 0x20A80, 0x20B00, 0x20B80, 0x20D80, 0x20E00};
// An H bank lies 0x200 above its L bank and holds the upper words of the same sums.
constexpr uint32_t kL0 = 0x21000, kH0 = 0x21200, kL1 = 0x21400, kH1 = 0x21600, kL2 = 0x21800, kH2 = 0x21A00,
                   kL3 = 0x21C00, kH3 = 0x21E00, kC0 = 0x22000, kC1 = 0x22080, kW = 0x22200;
// Tables of the first unit, then of the second.
constexpr uint32_t kAfLutTable[2] = {12, 19}, kColorHistTable[2] = {14, 21}, kComponentHistTable[2] = {15, 22};
}  // namespace

void CISPFEStatsDrvRidez::AWBAEStatsGet(_AEAWB_Stat_Elem* e, uint16_t w) {
    if (!e) return;
    // Register reads go to the read configuration until the earlier one is put back at the end.
    // The null test stands before the swap so that an early return cannot leave it switched.
    CIspHWRegConfig* was = SwapConfig(mRead);
    for (uint32_t b = 0; b < 6; ++b)
        for (uint32_t k = 0; k < 4; ++k) e->words[4 * b + k] = readReg32(kAeAwbBanks[b] + 16u * w + 4 * k);
    SwapConfig(was);
}

void CISPFEStatsDrvRidez::AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Ridez* e, uint16_t w) {
    if (!e) return;
    CIspHWRegConfig* was = SwapConfig(mRead);
    uint32_t* out = e->words;
    // Packs the banks without gaps, so the order of the calls below is the record's layout: 33
    // words, lower words only.
    auto take = [&](uint32_t bank, uint32_t stride, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) *out++ = readReg32(bank + stride * w + 4 * k);
    };
    take(kL0, 16, 4), take(kL3, 32, 6), take(kC0, 8, 2), take(kC1, 8, 2), take(kL1, 32, 6), take(kL2, 32, 6),
        take(kW, 32, 7);
    SwapConfig(was);
}

void CISPFEStatsDrvRidez::AFStatsGet(_AF_Stat_Elem_Ridez* e, uint16_t w) {
    if (!e) return;
    CIspHWRegConfig* was = SwapConfig(mRead);
    uint32_t* out = e->words;
    // Interleaves lower and upper words. For window 2, k = 1 of the first bank, 0x21024 goes to
    // out[2] and 0x21224 to out[3].
    auto sums = [&](uint32_t at, uint32_t low, uint32_t high, uint32_t stride, uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
            out[at + 2 * k] = readReg32(low + stride * w + 4 * k);
            out[at + 2 * k + 1] = readReg32(high + stride * w + 4 * k);
        }
    };
    sums(0, kL0, kH0, 16, 4);
    sums(8, kL3, kH3, 32, 6);
    // C0 and C1 are 32-bit: their upper words are not written.
    out[20] = readReg32(kC0 + 8u * w), out[22] = readReg32(kC0 + 8u * w + 4);
    out[24] = readReg32(kC1 + 8u * w), out[26] = readReg32(kC1 + 8u * w + 4);
    sums(28, kL1, kH1, 32, 6);
    sums(40, kL2, kH2, 32, 6);
    for (uint32_t k = 0; k < 7; ++k) out[52 + k] = readReg32(kW + 32u * w + 4 * k);
    SwapConfig(was);
}

void CISPFEStatsDrvRidez::Table(uint32_t table, uint32_t* data, uint32_t count, uint32_t index, bool write) {
    // Writes go to the block's own configuration, reads come from the read configuration. Without
    // data or that configuration nothing happens.
    CIspHWRegConfig* config = write ? CISPBlockDrvRidez::Config() : mRead;
    if (!data || !config) return;
    config->AccessTable(table, data, count, index, 0, write);
}

void CISPFEStatsDrvRidez::AFLutMemAccess(uint32_t* data, uint32_t index, uint32_t count, bool write) {
    // The comparison picks entry 1 for the second unit and entry 0 otherwise. Table takes count
    // before index, the reverse of this method's parameters.
    Table(kAfLutTable[Base() == kUnit1], data, count, index, write);
}
void CISPFEStatsDrvRidez::ColorHistMemAccess(uint32_t* data, uint32_t index, uint32_t count, bool write) {
    Table(kColorHistTable[Base() == kUnit1], data, count, index, write);
}
void CISPFEStatsDrvRidez::ComponentHistMemAccess(uint32_t* data, uint32_t index, uint32_t count, bool write) {
    Table(kComponentHistTable[Base() == kUnit1], data, count, index, write);
}
