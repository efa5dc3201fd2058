#include "camera/hardware/frontend/goc_lsc.h"

#include "camera/foundation/device/device_assert.h"
#include "ziv/device.h"

namespace {
constexpr uint64_t kBypass = 0x00, kRegionStart = 0x0C, kRegionEnd = 0x10;
constexpr uint64_t kGain = 0x14, kOffset1 = 0x24, kOffset2 = 0x34, kClipLow = 0x44, kClipHigh = 0x54, kCountLow = 0x64,
                   kCountHigh = 0x74;
constexpr uint64_t kFirstPixel = 0x14, kStepH = 0x18, kStepV = 0x1C, kSpacing = 0x20, kOffsetH = 0x24, kOffsetV = 0x28;
constexpr uint32_t kCorner = 0x1FFC, k17 = 0x1FFFF, k16 = 0xFFFF, k22 = 0x3FFFFF, k29 = 0x1FFFFFFF;

uint32_t Read(const void* base, uint64_t offset) { return ZIV_reg_read32(reinterpret_cast<uintptr_t>(base) + offset); }
void Write(const void* base, uint64_t offset, uint32_t value) {
    ZIV_reg_write32(reinterpret_cast<uintptr_t>(base) + offset, value);
}
void Modify(const void* base, uint64_t offset, uint32_t clear, uint32_t set) {
    Write(base, offset, (Read(base, offset) & ~clear) | set);
}
uint32_t Corner(uint32_t x, uint32_t y) { return (x & kCorner) | (y & kCorner) << 16; }

void SetRegion(const void* base, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Modify(base, kRegionStart, Corner(~0u, ~0u), Corner(x0, y0));
    Modify(base, kRegionEnd, Corner(~0u, ~0u), Corner(x1, y1));
}

void GetRegion(const void* base, sBTRect* rect) {
    if (!rect) return;
    const uint32_t s = Read(base, kRegionStart), e = Read(base, kRegionEnd);
    const uint32_t x0 = s & kCorner, y0 = (s >> 16) & kCorner, x1 = e & kCorner, y1 = (e >> 16) & kCorner;
    *rect = {x0, y0, x1 - x0, y1 - y0};
}

uint64_t ChannelOffset(uint64_t first, uint32_t channel) {
    DEVICE_ASSERT(channel < CGOCDrvRidez::kChannels);
    return first + 4ull * channel;
}

uint32_t GridStep(uint16_t interval) {
    const uint16_t cells = static_cast<uint16_t>(interval + 1);
    return cells ? static_cast<uint32_t>((1ull << 32) / cells) : 0;
}
}  // namespace

void CGOCDrvRidez::Enable(bool on) { Modify(mBanks.base, kBypass, 1, on ? 0 : 1); }

void CGOCDrvRidez::RegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    SetRegion(mBanks.base, x0, y0, x1, y1);
}

void CGOCDrvRidez::RegionGet(sBTRect* rect) { GetRegion(mBanks.base, rect); }

void CGOCDrvRidez::GainSet(uint32_t channel, uint16_t gain) {
    Modify(mBanks.base, ChannelOffset(kGain, channel), k16, gain);
}

void CGOCDrvRidez::OffsetsSet(uint32_t channel, uint32_t first, uint32_t second) {
    Modify(mBanks.base, ChannelOffset(kOffset1, channel), k17, first & k17);
    Modify(mBanks.base, ChannelOffset(kOffset2, channel), k17, second & k17);
}

void CGOCDrvRidez::ClipsSet(uint32_t channel, uint32_t low, uint32_t high) {
    Modify(mBanks.base, ChannelOffset(kClipLow, channel), k17, low & k17);
    Modify(mBanks.base, ChannelOffset(kClipHigh, channel), k16, high & k16);
}

uint32_t CGOCDrvRidez::GetLowCount(uint32_t channel) {
    return Read(mBanks.base, ChannelOffset(kCountLow, channel)) & k22;
}

uint32_t CGOCDrvRidez::GetHighCount(uint32_t channel) {
    return Read(mBanks.base, ChannelOffset(kCountHigh, channel)) & k22;
}

CLSCDrvRidez::CLSCDrvRidez(const char* name, CObject* parent, void* bank0, void* bank1, void* dma0, void* dma1)
    : CLSCDrv(name, parent, bank0, bank1, dma0, dma1), mTable(new CDMADrvRidezSrc("LSCDMA", this, dma0, dma1)) {
    mDMA = mTable;
}

CLSCDrvRidez::~CLSCDrvRidez() { delete mTable; }

void CLSCDrvRidez::Enable(bool on) {
    Modify(mBanks.base, kBypass, 1, on ? 0 : 1);
    if (!on) mTable->Enable(false);
}

void CLSCDrvRidez::ConfigFirstPix(uint32_t pixel) { Modify(mBanks.base, kFirstPixel, 3, pixel & 3); }

void CLSCDrvRidez::RegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Write(mBanks.base, kRegionStart, Corner(x0, y0));
    Write(mBanks.base, kRegionEnd, Corner(x1, y1));
}

void CLSCDrvRidez::RegionGet(sBTRect* rect) { GetRegion(mBanks.base, rect); }

void CLSCDrvRidez::GridIntervalSet(uint16_t h, uint16_t v, uint32_t) {
    Write(mBanks.base, kStepH, GridStep(h));
    Write(mBanks.base, kStepV, GridStep(v));
}

void CLSCDrvRidez::GridOffsetSet(uint32_t h, uint32_t v) {
    Modify(mBanks.base, kOffsetH, k29, h & k29);
    Modify(mBanks.base, kOffsetV, k29, v & k29);
}

void CLSCDrvRidez::GridSpacingSet(uint16_t h, uint16_t v) {
    Modify(mBanks.base, kSpacing, 3u | 3u << 16, (h & 3u) | (v & 3u) << 16);
}

void CLSCDrvRidez::LSCTableSet(uint64_t table, uint32_t stride) {
    mTable->DMAConfigBaseStride(table, static_cast<uint16_t>(stride & 0xFFFF));
    mTable->Enable(table != 0);
}

void CLSCDrvRidez::ConfigPixelFormat(uint32_t format, uint32_t pack) { mTable->ConfigFormat(format, pack, 0); }

void CLSCDrvRidez::RegisterBankSelect(uint32_t bank) {
    CLSCDrv::RegisterBankSelect(bank);
    mTable->RegisterBankSelect(bank);
}

// Positions carry 32 fraction bits; the window's first node is the odd or
// even node nearer the first pixel, its last the one nearer the last pixel.
sLSCWindow CLSCDrvRidez::AxisWindow(uint32_t step, uint32_t spacing, uint32_t offset, uint64_t first, uint64_t last) {
    const uint64_t base = uint64_t{offset} << 17 | 0x10000, s = uint64_t{spacing} << 31;
    const uint64_t p0 = base + uint64_t{step} * first, p1 = base + uint64_t{step} * last;
    auto odd = [s](uint64_t p) { return ((p - s) >> 32) | 1; };
    auto even = [](uint64_t p) { return static_cast<uint16_t>((p >> 33) << 1); };
    const uint64_t start = even(p0) > odd(p0) ? odd(p0) : even(p0);
    const uint64_t end = even(p1) < odd(p1) ? odd(p1) : even(p1);
    return {static_cast<uint16_t>(start), static_cast<uint16_t>(end - start + 3)};
}

void CLSCDrvRidez::GetLSCDMASetting(uint32_t stepX, uint32_t stepY, uint32_t spacingX, uint32_t spacingY,
                                    uint32_t offsetX, uint32_t offsetY, uint32_t x0, uint32_t y0, uint32_t width,
                                    uint32_t height, uint16_t* outWidth, uint16_t* outHeight, uint16_t* outStartX,
                                    uint16_t* outStartY) {
    const sLSCWindow h = AxisWindow(stepX, spacingX, offsetX, x0, uint64_t{x0} + width - 1);
    const sLSCWindow v = AxisWindow(stepY, spacingY, offsetY, y0, uint64_t{y0} + height - 1);
    if (outWidth) *outWidth = h.size;
    if (outHeight) *outHeight = v.size;
    if (outStartX) *outStartX = h.start;
    if (outStartY) *outStartY = v.start;
}

void CLSCDrvRidez::LSCDMASizeConfig() {
    const void* b = mBanks.base;
    const uint32_t start = Read(b, kRegionStart), end = Read(b, kRegionEnd), spacing = Read(b, kSpacing);
    const sLSCWindow h =
        AxisWindow(Read(b, kStepH), spacing & 3, Read(b, kOffsetH) & k29, start & kCorner, uint64_t{end & kCorner} - 1);
    const sLSCWindow v = AxisWindow(Read(b, kStepV), (spacing >> 16) & 3, Read(b, kOffsetV) & k29,
                                    (start >> 16) & kCorner, uint64_t{(end >> 16) & kCorner} - 1);
    mTable->SrcSizeSet(h.size, v.size);
    mTable->OffsetSet(h.start, v.start);
}
