/*
 * Recovers the interface number and register bank from the window address given at construction,
 * then programs that SIF and one attached FEP through masked register updates. AttachFEP has to
 * come before the FEP settings, because FepModify drops writes while no FEP is attached and
 * nothing replays them. BinConfig, SifDMAPacked and ThumbConfig share the packed bit of the FEP
 * control register, so the last call decides it. An address that fails the constructor's check
 * leaves the object without DMA drivers.
 */
#include "camera/hardware/frontend/sensor_interface.h"

#include "arch/cpu.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/resource_manager.h"
#include "framework/log/logger.h"
#include "ziv/device.h"

namespace {
constexpr uint64_t kInDma0 = 0x22BB000E8ull, kOutDma0 = 0x22BB10068ull, kThumbDma0 = 0x22BB10034ull,
                   kFepDma0 = 0x22BB100C4ull, kFepDmaStride = 0xE0, kLineIrq0 = 0x22BB1042Cull;
// The last step is 0x24 where the others are 0x48, so a table replaces a stride; kOutDmaOffset
// likewise ends on 0xAC after steps of 0xE0.
constexpr uint64_t kInDmaOffset[5] = {0x000, 0x048, 0x090, 0x0D8, 0x0FC};
constexpr uint64_t kOutDmaOffset[5] = {0x000, 0x0E0, 0x1C0, 0x2A0, 0x34C};
// SIF registers.
constexpr uint64_t kControl = 0x00, kSplit = 0x04, kInput = 0x08, kBandwidth = 0x30, kFormat = 0x34, kSize = 0x38,
                   kInfo2 = 0x3C, kInfo3 = 0x40;
// FEP registers.
constexpr uint64_t kFepControl = 0x000, kSrcSize = 0x004, kCropOrigin = 0x008, kCropSize = 0x00C, kPdm0 = 0x010,
                   kPdm1 = 0x050, kPdm2 = 0x090, kBinned = 0x0D8, kScale = 0x0DC, kThumb = 0x100, kThumbA = 0x104,
                   kThumbB = 0x108, kDown0 = 0x10C, kDown1 = 0x114, kClipLow = 0x118, kClipHigh = 0x128,
                   kClipCommon = 0x138;
constexpr uint32_t kFepOn = 1u << 6, kPacked = 1u << 0, kBinning = 3u << 2, kBit4 = 1u << 4;
constexpr uint32_t k14Pair = 0x3FFF | 0x3FFFu << 16;
constexpr uint32_t kLineIrqSlots = 32;  // 128 bytes per interface

// Each half keeps 14 bits, so 16384 wraps to 0; 1920 and 1080 give 0x04380780.
uint32_t Pair14(uint32_t low, uint32_t high) { return (low & 0x3FFF) | (high & 0x3FFF) << 16; }
void* At(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

uint32_t FormatCode(uint32_t format) {
    switch (format) {
        case 0: return 0;
        case 2: return 2;
        case 3: return 3;
        case 15: return 4;
        default: return 1;
    }
}

uint32_t Hundreds(uint32_t value) { return (value + 99) / 100; }
}  // namespace

CSensorInterfaceRidez::CSensorInterfaceRidez(const char* name, CObject* parent, void* first, void* second)
    : CSensorInterface(name, parent, first, second),
      mIndex(0),
      mFirstBank(0),
      mInDma(nullptr),
      mOutDma(nullptr),
      mThumbDma(nullptr),
      mFepDma(nullptr),
      mFepP(0),
      mFepQ(0),
      mDualBank(false) {
    const uint64_t address = reinterpret_cast<uintptr_t>(first);
    const uint64_t low = address & 0xFFFFF;
    // The lower bound is tested first because the unsigned subtraction would wrap below it. Ten
    // banks make five interfaces of two: 0x22B858000 has low 0x58000, so n is 3, mIndex 1 and
    // mFirstBank 0x8000.
    const bool exact = low >= 0x40000 && (low - 0x40000) % kBankStride == 0 && (low - 0x40000) / kBankStride < 10;
    if (!exact || (address & ~0xFFFFFull) != (kSifBase & ~0xFFFFFull)) {
        CLogger::Print("invalid sensor interface baseAddr\n");
        return;
    }
    const uint64_t n = (low - 0x40000) / kBankStride;
    mIndex = static_cast<uint32_t>(n / 2);
    mFirstBank = (address & kBankStride) ? kBankStride : 0;
    const uint64_t other = kBankStride - mFirstBank;
    const uint64_t in = kInDma0 + kInDmaOffset[mIndex], out = kOutDma0 + kOutDmaOffset[mIndex];
    mInDma = new CDMADrvRidezSrc("SIFDMAIn", this, At(in + mFirstBank), At(in + other));
    mOutDma = new CDMADrvRidezDst("SIFDMAOut", this, At(out + mFirstBank), At(out + other));
}

CSensorInterfaceRidez::~CSensorInterfaceRidez() {
    DettachFEP();
    delete mInDma;
    delete mOutDma;
}

void CSensorInterfaceRidez::SifModify(uint64_t offset, uint32_t clear, uint32_t set) const {
    RegModify32(offset, clear, set);
}

void CSensorInterfaceRidez::FepModify(uint64_t offset, uint32_t clear, uint32_t set, bool bothBanks) const {
    if (!mFepP) return;
    // Only P is read. Q receives P's whole merged word, so Q's bits outside clear are replaced as
    // well. set is not masked here; callers keep it within clear.
    const uint32_t value = (ZIV_reg_read32(mFepP + offset) & ~clear) | set;
    ZIV_reg_write32(mFepP + offset, value);
    if (bothBanks) ZIV_reg_write32(mFepQ + offset, value);
}

void CSensorInterfaceRidez::AttachFEP(uint64_t channel) {
    const uint32_t f = CIspRTResourceManager::instance
                           ? CIspRTResourceManager::instance->GetFEPIndex(static_cast<uint32_t>(channel))
                           : 0;
    // Tested before the detach, so a bad index leaves the present FEP attached. Without a resource
    // manager the index is 0.
    if (f >= kFeps) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("Invalid fepId %d ", static_cast<int>(f));
        return;
    }
    // Frees the earlier FEP's two DMA drivers, so pointers obtained from ThumbOutputDMAGet or
    // FEPOutputDMAGet are stale after a new attach.
    DettachFEP();
    const uint64_t other = kBankStride - mFirstBank, fep = kFepBase + kWindowStride * f;
    mFepP = fep + mFirstBank;
    mFepQ = fep + other;
    const uint64_t thumb = kThumbDma0 + kFepDmaStride * f, pixel = kFepDma0 + kFepDmaStride * f;
    mThumbDma = new CDMADrvRidezDst("ThumbDMAOut", this, At(thumb + mFirstBank), At(thumb + other));
    mFepDma = new CDMADrvRidezDst("FEPDMAOut", this, At(pixel + mFirstBank), At(pixel + other));
}

void CSensorInterfaceRidez::DettachFEP() {
    // With the pointers nulled below, a repeated call does nothing. The FEP's on bit is not
    // cleared here, and afterwards FEPEnable can no longer reach it.
    mFepP = mFepQ = 0;
    delete mThumbDma;
    delete mFepDma;
    mThumbDma = mFepDma = nullptr;
}

void CSensorInterfaceRidez::Enable(bool enable, bool second) {
    // Both bits are rewritten on each call, so Enable(false, true) still leaves bit 4 set.
    SifModify(kControl, 1u | 1u << 4, (enable ? 1u : 0) | (second ? 1u << 4 : 0));
    FepModify(kFepControl, kFepOn, enable ? kFepOn : 0);
}

void CSensorInterfaceRidez::FEPEnable(bool on) { FepModify(kFepControl, kFepOn, on ? kFepOn : 0); }

void CSensorInterfaceRidez::Config(uint32_t width, uint32_t height, uint32_t format) {
    SifModify(kSize, k14Pair, Pair14(width, height));
    SifModify(kFormat, 0xFu << 8, FormatCode(format) << 8);
}

void CSensorInterfaceRidez::ConfigFEPSrcSize(uint16_t width, uint16_t height) {
    FepModify(kSrcSize, k14Pair, Pair14(width, height));
}

void CSensorInterfaceRidez::Crop(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    FepModify(kCropOrigin, k14Pair, Pair14(x, y));
    FepModify(kCropSize, k14Pair, Pair14(width, height));
}

void CSensorInterfaceRidez::PixelScaleOffsetConfig(uint16_t scale, uint16_t offset) {
    FepModify(kScale, 0xFFFFF, offset | (scale & 0xFu) << 16);
}

void CSensorInterfaceRidez::TimeCodeGet(uint32_t* low, uint32_t* high) {
    // One read split in two keeps both halves from the same instant.
    const uint64_t now = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTPCT_EL0);
    if (low) *low = static_cast<uint32_t>(now);
    if (high) *high = static_cast<uint32_t>(now >> 32);
}

void CSensorInterfaceRidez::BinConfig(bool enable, uint16_t a, uint16_t b) {
    // Enabling binning clears the packed bit and disabling sets it; bit 4 ends up clear either
    // way.
    FepModify(kFepControl, kPacked | kBinning | kBit4, enable ? kBinning : kPacked);
    FepModify(kBinned, 0xFFFFFFFFu, Pair14(a, b));
}

void CSensorInterfaceRidez::SifDMAPacked(bool packed) { FepModify(kFepControl, kPacked, packed ? kPacked : 0); }

void CSensorInterfaceRidez::InputSet(uint32_t interface, uint64_t connectivity) {
    uint32_t value = interface & 3;
    if (interface == 0) {
        // connectivity carries the address of a table entry of at least six 32-bit words. A null
        // entry selects input 0, and interfaces 1 to 3 never look at it.
        const auto* entry =
            reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(GetConnectivityMapping(connectivity)));
        value = entry && entry[5] == 1 ? 2 : 0;  // the entry's CSI-2 port 1 flag
    }
    RegWrite32(kInput, value);
}

void CSensorInterfaceRidez::UpdateBandwidth(uint32_t a, uint32_t b) {
    uint32_t second = Hundreds(b);
    // Doubles after the rounding up: b = 250 becomes 3, then 6. The fields hold seven bits, so a
    // result of 128 would be stored as 0.
    if (CPowerSupply::diagsImage) second *= 2;
    RegWrite32(kBandwidth, (Hundreds(a) & 0x7F) | (second & 0x7F) << 8);
}

void CSensorInterfaceRidez::ThumbConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d, bool second) {
    // Passes true so that the other bank is written even with dual-bank writing off.
    FepModify(kFepControl, kPacked, 0, true);
    FepModify(kThumb, 3u | 0xFu << 8, (enable ? 1u : 0) | (second ? 2u : 0) | 0x600u);
    FepModify(kThumbA, k14Pair, Pair14(a, b));
    FepModify(kThumbB, k14Pair, Pair14(c, d));
}

void CSensorInterfaceRidez::ThumbDownScaleSet(uint16_t a, uint16_t b) {
    FepModify(kDown0, 0xFFu | 0xFFu << 16, (a & 0xFFu) | (b & 0xFFu) << 16);
    // Holds twice the factor, cut to seven bits before doubling: a = 5 gives 5 in the first
    // register and 10 here.
    FepModify(kDown1, 0xFFu | 0xFFu << 16, (a & 0x7Fu) << 1 | ((b & 0x7Fu) << 1) << 16);
}

void CSensorInterfaceRidez::PreClipSet(uint16_t* low, uint16_t* high, uint16_t count, uint32_t common) {
    // Entries past the fourth are ignored. If either array is null both are skipped, yet the
    // common value is still written.
    for (uint32_t i = 0; i < count && i < 4 && low && high; ++i) {
        FepModify(kClipLow + 4 * i, 0xFFFF, low[i]);
        FepModify(kClipHigh + 4 * i, 0xFFFF, high[i]);
    }
    FepModify(kClipCommon, 0x3FFF, common & 0x3FFF);
}

void CSensorInterfaceRidez::PDMSetParams(const void* params) {
    if (!params) return;
    const auto* p = static_cast<const uint32_t*>(params);
    // Bits outside these masks keep their register values: bit 3 and bits 29 to 31 in the first
    // group, for instance. params has to supply all 48 words.
    constexpr uint32_t take0 = 0x1FFFFFF7u, take1 = 0x1FFF1FFFu, take2 = 0x07FF07FFu;
    for (uint32_t i = 0; i < 16; ++i) {
        FepModify(kPdm0 + 4 * i, take0, p[i] & take0);
        FepModify(kPdm1 + 4 * i, take1, p[16 + i] & take1);
        FepModify(kPdm2 + 4 * i, take2, p[32 + i] & take2);
    }
}

void CSensorInterfaceRidez::SifrSplitConfig(bool enable, uint16_t line) {
    SifModify(kControl, 1u << 16, enable ? 1u << 16 : 0);
    SifModify(kSplit, 0x3FFF, line & 0x3FFF);
}

void CSensorInterfaceRidez::GetConfigInfo(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
    if (a) *a = RegRead32(kFormat);
    if (b) *b = RegRead32(kSize);
    if (c) *c = RegRead32(kInfo2);
    if (d) *d = RegRead32(kInfo3);
}

void CSensorInterfaceRidez::DMALineIRQConfig(uint32_t bank, uint32_t slot, uint32_t line, bool enable) {
    // Slot 32 would fall on slot 0 of the next interface. bank is absolute here, not relative to
    // mFirstBank: bank 1, interface 2, slot 3 is 0x22BB18538.
    if (bank > 1 || slot >= kLineIrqSlots) return;
    const uint64_t reg = kLineIrq0 + (bank ? kBankStride : 0) + 128ull * mIndex + 4ull * slot;
    const uint32_t value = (ZIV_reg_read32(reg) & ~(1u | 0x3FFFu << 16)) | (enable ? 1u : 0) | (line & 0x3FFF) << 16;
    ZIV_reg_write32(reg, value);
}
