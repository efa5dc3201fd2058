/*
 * Derives each engine's register addresses from its index once, at construction, and uses address
 * 0 to mean no engine. On the input side SpecialFn only stores a flag that the next StreamIDSelect
 * writes out, and Destination has to precede Go because it clears the start bit. The output side
 * programs its stream window and its DMA block separately.
 */
#include "camera/hardware/frontend/side_band.h"

#include "camera/foundation/device/config_drv.h"
#include "framework/log/logger.h"
#include "ziv/device.h"

namespace {
constexpr uint64_t kInWindow0 = 0x22B8D4000ull, kOutWindow0 = 0x22B8D0000ull, kStride = 0x10000;
constexpr uint64_t kGo0 = 0x22B800690ull, kGoStatus = 0x14, kTimeCode0 = 0x22B800124ull;
constexpr uint64_t kOutDma0 = 0x22BB100F8ull;
constexpr uint64_t kOutDmaOffset[5] = {0x000, 0x0E0, 0x1C0, 0x2A0, 0x318};
constexpr uint64_t kControl = 0x00, kStreamSelect0 = 0x04, kFrameState = 0x2C;
constexpr uint64_t kLatency = 0x10, kBandwidth = 0x28, kStreamSize = 0x2C, kDmaBase = 0x10, kDmaLength = 0x14;
constexpr uint32_t kInSource0 = 8, kOutSource0 = 9;

uint32_t Read(uint64_t a) { return ZIV_reg_read32(a); }
// Address 0 is dropped, so a bare mWindow, mGo or mDma needs no test by the caller. Once an offset
// is added the sum is no longer 0, so those callers test first.
void Modify(uint64_t a, uint32_t clear, uint32_t set) {
    if (a) ZIV_reg_write32(a, (ZIV_reg_read32(a) & ~clear) | set);
}
bool None(uint32_t destination) { return destination >= kSideBandNoDestination; }

void SourceMask(uint32_t source, bool unmask) {
    CConfigDrv* cfg = CConfigDrv::instance;
    if (!cfg) return;
    if (unmask) cfg->Unmask(source);
    else cfg->Mask(source);
}
}  // namespace

CSideBandInDrvRidez::CSideBandInDrvRidez(const char* name, CObject* parent, uint64_t index)
    : CSideBandInDrv(name, parent, index),
      mWindow(index < kEngines ? kInWindow0 + kStride * index : 0),
      mGo(index < kEngines ? kGo0 + 4 * index : 0) {}

uint32_t CSideBandInDrvRidez::Reset() {
    Modify(mWindow, 0, 1);
    return 0;
}

void CSideBandInDrvRidez::StreamIDSelect(bool enable, uint8_t slot, uint8_t streamId, uint32_t destination) {
    if (!mWindow || slot >= kStreamSelects) return;
    // Stream 5 to destination 2, enabled with mWord 0, gives 0x140 | 0x10 | 1 = 0x151. Without a
    // destination the field reads 7 and the enable bit stays 0. The mask leaves bit 1 alone.
    const uint32_t set =
        uint32_t{streamId} << 6 | (destination << 3 & 0x38) | (enable && !None(destination) ? 1 : 0) | (mWord & 1) << 2;
    Modify(mWindow + kStreamSelect0 + 4ull * slot, 0x3FFDu, set);
}

void CSideBandInDrvRidez::Destination(uint32_t destination) {
    if (!mGo) return;
    if (None(destination)) {
        Modify(mGo, 1u | 0x1Fu << 4, 0);
        return;
    }
    if (destination >= kEngines) return;
    // Destinations accumulate, one bit each: 1 and then 3 leave 0xA0. Only the "none" destination
    // clears them.
    Modify(mGo, 1u, 1u << (4 + destination));
}

void CSideBandInDrvRidez::Go() { Modify(mGo, 0, 1); }

void CSideBandInDrvRidez::Enable(bool on) {
    if (!mWindow) return;
    // Set whatever on says, as in Reset; only the interrupt source follows on.
    Modify(mWindow, 0, 1);
    SourceMask(kInSource0 + 2 * static_cast<uint32_t>(mIndex), on);
}

uint32_t CSideBandInDrvRidez::IsBusy() {
    if (!mGo) return 0;
    // The status words follow the five go words, so the same offset of 0x14 serves each engine.
    const uint32_t status = Read(mGo + kGoStatus);
    if (!(status & 1)) return 0;
    CLogger::Print("WRN: CSideBandInDrvRidez BUSY! Go %p, CURR %x FrmState %x\n",
                   reinterpret_cast<void*>(static_cast<uintptr_t>(mGo)), status, Read(mWindow + kFrameState));
    return 1;
}

unsigned long long CSideBandInDrvRidez::SpecialFn(unsigned long long, unsigned long long flag, unsigned long long,
                                                  unsigned long long) {
    mWord = static_cast<uint32_t>(flag);
    return 0;
}

CSideBandOutDrvRidez::CSideBandOutDrvRidez(const char* name, CObject* parent, uint32_t index)
    : CSideBandOutDrv(name, parent, index),
      mWindow(index < kEngines ? kOutWindow0 + kStride * index : 0),
      mDma(index < kEngines ? kOutDma0 + kOutDmaOffset[index] : 0) {}

uint32_t CSideBandOutDrvRidez::Reset() {
    Modify(mWindow, 1u << 9, 0);
    return 0;
}

void CSideBandOutDrvRidez::StreamSize(uint32_t bytes) {
    if (mWindow) Modify(mWindow + kStreamSize, 0xFFFFFF, (bytes >> 4) & 0xFFFFFF);
}

void CSideBandOutDrvRidez::UpdateBandwidth(uint32_t a, uint32_t b) {
    if (mWindow) Modify(mWindow + kBandwidth, 0x7F7F, (a & 0x7F) | (b & 0x7F) << 8);
}

void CSideBandOutDrvRidez::SetLatencyToleranceFactor(uint32_t factor) {
    // Zero is handled apart to avoid dividing by it. The quotient fits the 16-bit field from
    // factor 17 up; 64 gives 0x4000.
    if (mWindow) ZIV_reg_write32(mWindow + kLatency, factor ? (0x100000u / factor) & 0xFFFF : 0);
}

void CSideBandOutDrvRidez::OutputDMAConfig(uint64_t base, uint32_t length) {
    if (!mDma) return;
    // Only the low 32 bits of base are used, and its low six are dropped while the register keeps
    // its own. The length counts 8-byte units, so 4096 is stored as 512.
    Modify(mDma + kDmaBase, 0xFFFFFFC0u, static_cast<uint32_t>(base) & 0xFFFFFFC0u);
    Modify(mDma + kDmaLength, 0x3FFFFFF, (length >> 3) & 0x3FFFFFF);
}

void CSideBandOutDrvRidez::OutputDMAEnable(bool on) { Modify(mDma, 1, on ? 1 : 0); }

void CSideBandOutDrvRidez::Enable(bool on) {
    if (mWindow) SourceMask(kOutSource0 + 2 * mDestination, on);
}

uint64_t CSideBandOutDrvRidez::TimeCodeGet(uint32_t index) {
    if (index >= kEngines) return 0;
    const uint64_t at = kTimeCode0 + 8ull * index;
    const uint64_t low = Read(at);
    return low | uint64_t{Read(at + 4)} << 32;
}
