/*
 * Programs the autofocus processing block from a prepared record: input and crop, then the PDP,
 * GOC and AF engine sub-blocks, then the DMA that writes the result to a buffer. CAFEProcDrvRidez
 * owns the sequence: Setup takes each stage's settings or bypass from the record, while Bypass
 * turns the whole path off. The FPX, FPC and AFE stages share one control register, so their
 * setters change only their own bits and keep the rest.
 */
#include "camera/hardware/frontend/afe_drivers.h"

#include <stdio.h>

#include "camera/hardware/frontend/goc_lsc.h"
#include "framework/buffers/buffer.h"
#include "ziv/device.h"

namespace {

constexpr uint32_t k13 = 0x1FFF, k14 = 0x3FFF, k17 = 0x1FFFF;
constexpr uint32_t kXY = k13 | k13 << 16;

void* At(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

// The DMA's address register holds bits 6..31: a buffer elsewhere would be
// written at another address.
bool reachable(const void* p) {
    // Null, an address off a 64-byte boundary and one above 4 GB are refused. For example
    // 0x80001040 passes, while 0x80001050 fails on bit 4.
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return a && (a & 0x3F) == 0 && a <= 0xFFFFFFFFu;
}

// ---- PDP block registers
constexpr uint64_t kPdpControl = 0x00, kPdpBlackNeg = 0x04, kPdpBlack = 0x08, kPdpParams = 0x04,
                   kPdpTableAddress = 0x14, kPdpTableData = 0x18, kPdpParams2 = 0x1C, kPdpPatternA = 0x24,
                   kPdpPatternPos = 0x64, kPdpPatternC = 0xA4, kPdpParams3 = 0xE4;
constexpr uint32_t kPdpTables = 4, kPdpTableWords = 289, kPdpTableStride = 1024, kPatterns = 16;

// ---- AF engine registers
constexpr uint64_t kAfeControl = 0x000, kFpxTableAddress = 0x004, kFpxTableData = 0x008, kFpxParam = 0x00C,
                   kFpcParamsA = 0x010, kFpcParamsB = 0x038, kFpxParams = 0x1A4, kFpcParamsC = 0x1B0,
                   kAfeParams = 0x1C8, kAfeParams2 = 0x1E8, kAfeParams3 = 0x220, kAfeTableAddress = 0x234,
                   kAfeTableData = 0x238;
constexpr uint32_t kBypass = 1u << 0, kFpxOn = 1u << 2, kFpcOn = 1u << 3;
constexpr uint32_t kFpxTables = 16, kFpxTableWords = 81, kFpxTableStride = 256;

// ---- AF-processing block: windows by block and bank, sub-blocks inside
constexpr uint64_t kProcWindow[2] = {0x22B960000ull, 0x22B970000ull};
constexpr uint64_t kDmaWindow[2] = {0x22BB10910ull, 0x22BB10C34ull};
constexpr uint64_t kBank1 = 0x8000;
constexpr uint64_t kInputSelect = 0x00, kInputSize = 0x04, kCropSize = 0x38, kCropA = 0x3C, kCropC = 0x40,
                   kCropB = 0x44, kCropD = 0x48, kCropFlag = 0x4C;
constexpr uint64_t kPdpAt = 0x54, kGocAt = 0x148, kAfeAt = 0x1D0;
constexpr uint64_t kDmaEnable = 0x00, kDmaAddress = 0x10, kDmaSize = 0x14;
constexpr uint32_t kDmaAddressBits = 0xFFFFFFC0u, kDmaSizeBits = 0x3FFFFFF;
constexpr uint16_t kBypassCropWidth = 128, kBypassCropHeight = 64;

// The record's sections as the driver reads them.
constexpr uint32_t kGocSwitch = 0, kGocOrigin = 2, kGocSize = 3, kGocGain = 4, kGocOffset = 8, kGocOffset2 = 12,
                   kGocClipLow = 16, kGocClipHigh = 20;

}  // namespace

// ---- PDP

void CPDPDrvRidez::PDPBypass(bool on) { RegModify32(kPdpControl, 1, on ? 1 : 0); }

void CPDPDrvRidez::PDPSetParams(const PDAF::ISP::PDP& p, int dx, int dy) {
    // Writes the whole control word, bypass bit included. Setup comes here only when bit 0 is
    // clear, so this also ends an earlier bypass.
    RegWrite32(kPdpControl, p.w[0]);
    for (uint32_t i = 0; i < kPatterns; ++i) {
        RegWrite32(kPdpPatternA + 4 * i, p.w[1163 + i]);
        const uint32_t c = p.w[1179 + i];
        // Moves x in bits 0..12 and y in bits 16..28 separately, each wrapping at 8192 without a
        // carry into the other. With c = 0x00100005 and dx = -6, x becomes 0x1FFF and y stays
        // 0x10. The bits outside both fields are kept.
        const uint32_t x = (c + static_cast<uint32_t>(dx)) & k13;
        const uint32_t y = (c + (static_cast<uint32_t>(dy) << 16)) & (k13 << 16);
        RegWrite32(kPdpPatternPos + 4 * i, (c & ~kXY) | x | y);
        RegWrite32(kPdpPatternC + 4 * i, p.w[1195 + i]);
    }
    for (uint32_t i = 0; i < 4; ++i) RegWrite32(kPdpParams + 4 * i, p.w[1 + i]);
    RegWrite32(kPdpParams2, p.w[1161]);
    RegWrite32(kPdpParams2 + 4, p.w[1162]);
    for (uint32_t i = 0; i < 3; ++i) RegWrite32(kPdpParams3 + 4 * i, p.w[1211 + i]);
    // The tables fill record words 5 to 1160 (4 x 289), just before the two words at 1161. Each
    // table's start is selected once, then its words go through the single data register in order,
    // so no other table address may be written in between.
    for (uint32_t t = 0; t < kPdpTables; ++t) {
        RegWrite32(kPdpTableAddress, t * kPdpTableStride);
        for (uint32_t i = 0; i < kPdpTableWords; ++i) RegWrite32(kPdpTableData, p.w[5 + t * kPdpTableWords + i]);
    }
}

CPDPDrvRidez::~CPDPDrvRidez() { delete mRecord; }

// The record is allocated on first use, reused by later calls and freed by the destructor.
void CPDPDrvRidez::PDPSet(const PDAF::Sensor& sensor, const PDAF::ISP::PDP::Input& in) {
    if (!mRecord) mRecord = new PDAF::ISP::PDP();
    mRecord->Gen(sensor, in);
    PDPSetParams(*mRecord, 0, 0);
}

// Writes the level and its negative as 17-bit two's complement: 100 gives 0x64 and 0x1FF9C. Both
// registers are also the first two parameter words that PDPSetParams writes whole, so a level set
// before that call is lost. Widening to 32 bits first lets -32768 be negated.
void CPDPDrvRidez::PDPSetBlackLevel(int16_t level) {
    RegModify32(kPdpBlackNeg, k17, static_cast<uint32_t>(-static_cast<int32_t>(level)) & k17);
    RegModify32(kPdpBlack, k17, static_cast<uint32_t>(level) & k17);
}

// ---- AF engine

void CAFEDrvRidez::Enable(bool on) { RegModify32(kAfeControl, kBypass, on ? 0 : kBypass); }

// Table t starts at record word 1 + 81t, so the sixteenth ends at word 1296, and SetFPX takes up
// from 1297. The tables are loaded apart from the parameters, so a caller can leave those already
// loaded in place.
void CAFEDrvRidez::SetFPXTables(const PDAF::ISP::FPX& f) {
    for (uint32_t t = 0; t < kFpxTables; ++t) {
        RegWrite32(kFpxTableAddress, t * kFpxTableStride);
        for (uint32_t i = 0; i < kFpxTableWords; ++i) RegWrite32(kFpxTableData, f.w[1 + kFpxTableWords * t + i]);
    }
}

void CAFEDrvRidez::SetFPX(const PDAF::ISP::FPX& f) {
    RegModify32(kAfeControl, kFpxOn, (f.w[0] & 1) ? kFpxOn : 0);
    RegWrite32(kFpxParam, f.w[1297]);
    for (uint32_t i = 0; i < 3; ++i) RegWrite32(kFpxParams + 4 * i, f.w[1298 + i]);
}

void CAFEDrvRidez::BypassFPX() { RegModify32(kAfeControl, kFpxOn, 0); }

// Rebuilds control bits 1 and 3..21 from the record's first word, whose layout differs from the
// register's. Bit 0 (bypass), bit 2 (FPX) and bits 22 and up (the AFE mode) are kept, so the other
// setters' work survives. For example 0x1FE002 gives 0xFF008: bit 1 moves to the FPC enable at bit
// 3, and bits 13..20 move down by one.
void CAFEDrvRidez::SetFPC(const PDAF::ISP::FPC& c) {
    const uint32_t w = c.w[0];
    auto bit = [w](uint32_t from, uint32_t to) { return (w >> from & 1u) << to; };
    constexpr uint32_t kKept = 1u << 0 | 1u << 2 | 0xFFC00000u;
    uint32_t v = RegRead32(kAfeControl) & kKept;
    v |= w & (0x1Fu << 4 | 1u << 21);
    v |= bit(1, 3) | bit(9, 1) | bit(11, 10) | bit(12, 20) | bit(22, 11);
    v |= (w >> 13 & 0xFFu) << 12;
    RegWrite32(kAfeControl, v);
    for (uint32_t i = 0; i < 10; ++i) RegWrite32(kFpcParamsA + 4 * i, c.w[34 + i]);
    // These 91 words end at 0x1A4, exactly where the FPX parameters begin, so a larger count would
    // overwrite them. Record word 135 is passed over.
    for (uint32_t i = 0; i < 91; ++i) RegWrite32(kFpcParamsB + 4 * i, c.w[44 + i]);
    for (uint32_t i = 0; i < 6; ++i) RegWrite32(kFpcParamsC + 4 * i, c.w[136 + i]);
}

// Clears only the enable; the other FPC bits and parameters keep their last values.
void CAFEDrvRidez::BypassFPC() { RegModify32(kAfeControl, kFpcOn, 0); }

void CAFEDrvRidez::SetAFE(const PDAF::ISP::AFE& a) {
    const uint32_t m = a.Flags();
    constexpr uint32_t kMode = 0xFu << 22 | 1u << 26 | 3u << 28;
    // Flags 0..3 go to bits 22..25, flags 4..5 to bits 28..29 and flag 6 to bit 26. A value of
    // 0x51 thus sets bits 22, 28 and 26, or 0x14400000. Bit 27 is left as it was.
    RegModify32(kAfeControl, kMode, (m & 0xF) << 22 | (m >> 4 & 3) << 28 | (m >> 6 & 1) << 26);
    RegWrite32(kAfeTableAddress, 0);
    for (uint32_t i = 0; i < PDAF::ISP::AFE::kTableEntries; ++i)
        RegWrite32(kAfeTableData, a.w[PDAF::ISP::AFE::kTable + i]);
    for (uint32_t i = 0; i < 8; ++i) RegWrite32(kAfeParams + 4 * i, a.w[1 + i]);
    for (uint32_t i = 0; i < 14; ++i) RegWrite32(kAfeParams2 + 4 * i, a.w[9 + i]);
    for (uint32_t i = 0; i < 5; ++i) RegWrite32(kAfeParams3 + 4 * i, a.w[23 + i]);
}

void CAFEDrvRidez::BypassAFE() {
    // Bits 22 and 23 hold the two low flags, the same ones Setup tests to decide whether the
    // engine runs.
    RegModify32(kAfeControl, 3u << 22, 0);
    RegModify32(kAfeParams, kXY, 0);
    RegModify32(kAfeParams + 4, kXY, 0);
}

// ---- AF processing

CAFEProcDrvRidez::CAFEProcDrvRidez(const char* name, CObject* parent, uint32_t unit, uint32_t bank)
    : CDeviceDriver(name, parent, At(kProcWindow[unit & 1] + (bank == 1 ? kBank1 : 0))), mUnit(unit & 1), mBank(bank) {
    const uint64_t w = kProcWindow[mUnit] + (bank == 1 ? kBank1 : 0);
    char n[kObjectNameBytes];
    mPdp = new CPDPDrvRidez(NameAppend(n, "PDP"), this, At(w + kPdpAt));
    mGoc = new CGOCDrvRidez(NameAppend(n, "GOC"), this, At(w + kGocAt));
    mAfe = new CAFEDrvRidez(NameAppend(n, "AFE"), this, At(w + kAfeAt));
    // A bank above 1 gets the bank 0 register window but no DMA address, and the three DMA methods
    // then return without writing.
    if (bank <= 1) mDma = kDmaWindow[mUnit] + (bank ? kBank1 : 0);
}

void CAFEProcDrvRidez::SetInput(uint8_t select, uint16_t width, uint16_t height) {
    RegModify32(kInputSelect, 3, select & 3u);
    // Width takes 14 bits and height 13: 4032 x 3024 is written as 0x0BD00FC0.
    RegWrite32(kInputSize, (width & k14) | static_cast<uint32_t>(height & k13) << 16);
}

// The registers lie in the order a, c, b, d, not in the order of the arguments.
void CAFEProcDrvRidez::SetCrop(uint16_t w, uint16_t h, uint16_t a, uint16_t b, uint16_t c, uint16_t d, bool flag) {
    RegWrite32(kCropSize, w | static_cast<uint32_t>(h) << 16);
    RegWrite32(kCropA, a & k13);
    RegWrite32(kCropC, c & k13);
    RegWrite32(kCropB, b & k13);
    RegWrite32(kCropD, d & k13);
    RegModify32(kCropFlag, 1, flag ? 1 : 0);
}

void CAFEProcDrvRidez::SetFPXTables(const PDAF::ISP::FPX& f) { mAfe->SetFPXTables(f); }

void CAFEProcDrvRidez::AFEDMAEnable(bool on) {
    if (!mDma) return;
    ZIV_reg_write32(mDma + kDmaEnable, (ZIV_reg_read32(mDma + kDmaEnable) & ~1u) | (on ? 1 : 0));
}

void CAFEProcDrvRidez::AFEDMASetByteSize(uint64_t bytes) {
    if (!mDma) return;
    // The register counts 32-bit words in 26 bits, so 4096 bytes become 1024 and a remainder below
    // four bytes is dropped.
    ZIV_reg_write32(mDma + kDmaSize, static_cast<uint32_t>(bytes / 4) & kDmaSizeBits);
}

void CAFEProcDrvRidez::AFEDMASetDataPointer(void* data) {
    if (!mDma) return;
    // Address bits 0..5 and those above 31 are cut off here without an error, which is why Setup
    // tests the buffer with reachable first. The register's own low six bits are kept.
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)) & kDmaAddressBits;
    ZIV_reg_write32(mDma + kDmaAddress, (ZIV_reg_read32(mDma + kDmaAddress) & ~kDmaAddressBits) | a);
}

void CAFEProcDrvRidez::Bypass(uint8_t select, uint16_t width, uint16_t height) {
    SetInput(select, width, height);
    SetCrop(width, height, 0, 0, kBypassCropWidth, kBypassCropHeight, true);
    mPdp->PDPBypass(true);
    mGoc->Enable(false);
    mGoc->RegionSet(0, 0, kBypassCropWidth, kBypassCropHeight);
    mAfe->Enable(false);
    // The stage enables are cleared as well as the engine being bypassed, so a later Enable(true)
    // does not bring back an old stage.
    mAfe->BypassFPX();
    mAfe->BypassFPC();
    mAfe->BypassAFE();
    AFEDMASetByteSize(0);
    AFEDMASetDataPointer(nullptr);
    AFEDMAEnable(false);
}

// Applies one record. On return dmaOn tells the caller whether the result will be written to out;
// loadTables false keeps the FPX tables already in the hardware.
void CAFEProcDrvRidez::Setup(const PDAF::ISP::AFEProc& p, CBuffer* out, bool& dmaOn, bool loadTables) {
    const uint32_t size = p.head[1], crop = p.head[2];
    SetInput(static_cast<uint8_t>(p.head[0] & 3), size & k14, size >> 16 & k13);
    // Words 4 and 5 are passed crosswise to match SetCrop's register order, so record words 3 to 6
    // land in consecutive registers.
    SetCrop(crop & k14, crop >> 16 & k13, p.head[3] & k13, p.head[5] & k13, p.head[4] & k13, p.head[6] & k13,
            p.head[7] & 1);
    if (p.pdp.w[0] & 1) mPdp->PDPBypass(true);
    else mPdp->PDPSetParams(p.pdp, 0, 0);
    const uint32_t* g = p.goc;
    // Bit 0 of this word means off, as in the PDP's first word, hence the inversion.
    mGoc->Enable(!(g[kGocSwitch] & 1));
    mGoc->RegionSet(g[kGocOrigin] & k13, g[kGocOrigin] >> 16 & k13, g[kGocSize] & k13, g[kGocSize] >> 16 & k13);
    for (uint32_t c = 0; c < CGOCDrvRidez::kChannels; ++c) {
        mGoc->GainSet(c, static_cast<uint16_t>(g[kGocGain + c]));
        mGoc->OffsetsSet(c, g[kGocOffset + c], g[kGocOffset2 + c]);
        mGoc->ClipsSet(c, g[kGocClipLow + c] & k17, g[kGocClipHigh + c]);
    }
    dmaOn = false;
    const bool fpc = (p.fpc.w[0] >> 1 & 1) != 0, engine = (p.afe.Flags() & 3) != 0;
    if (p.fpx.w[0] & 1) {
        mAfe->Enable(true);
        if (loadTables) mAfe->SetFPXTables(p.fpx);
        mAfe->SetFPX(p.fpx);
    } else {
        // Without FPX the engine is enabled only if FPC or the AFE needs it; otherwise it is
        // bypassed whole.
        mAfe->Enable(engine || fpc);
        mAfe->BypassFPX();
    }
    if (fpc) mAfe->SetFPC(p.fpc);
    else mAfe->BypassFPC();
    const uint32_t bytes = p.afe.w[PDAF::ISP::AFE::kDmaSize];
    if (engine) {
        mAfe->SetAFE(p.afe);
        // A null buffer, a zero size, no block, an unreachable address or a block that is too
        // small turns off only the DMA; the engine stays set up.
        dmaOn = out && bytes && out->BlockCount() && reachable(out->BlockAddress(0)) && out->BlockSize(0) >= bytes;
    } else {
        mAfe->BypassAFE();
    }
    AFEDMAEnable(dmaOn);
    // Zeroing size and address leaves no earlier buffer's address in the registers.
    if (!dmaOn) {
        AFEDMASetByteSize(0);
        AFEDMASetDataPointer(nullptr);
        return;
    }
    AFEDMASetByteSize(bytes);
    AFEDMASetDataPointer(out->BlockAddress(0));
    // The payload is the size the record asks for, set at programming time and not measured from
    // what the hardware wrote.
    out->PayloadSet(bytes);
}
