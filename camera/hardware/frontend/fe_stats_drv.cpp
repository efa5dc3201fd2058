/*
 * Programs one front-end statistics block and reads its configuration and results back. The
 * constructor works out bank addresses, builds the sub-drivers for the pipeline stages and loads
 * defaults into both banks; from then on a call acts on whichever bank RegisterBankSelect chose,
 * for this driver and its sub-drivers alike. Registers in S go through the base class's
 * bank-relative accessors, while the output DMA and input side lie outside that window and are
 * reached by absolute address, indexed by mBankInUse. No shadow of the settings is kept: the
 * header fill and the enable queries read the registers, so they report the selected bank.
 */
#include "camera/hardware/frontend/fe_stats_drv.h"

#include <initializer_list>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/stats_window_regs.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "camera/hardware/frontend/goc_lsc.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/log/logger.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {

constexpr uint64_t kBank1 = 0x8000;
// The bases are 0x10000 apart while offsets in S run past 0x20000, so the two blocks' registers
// interleave: offset 0x20414 is at 0x22B940414 for block 0 and at 0x22B950414 for block 1, each
// with its bank 1 copy 0x8000 higher.
constexpr uint64_t kStats[2] = {0x22B920000ull, 0x22B930000ull};
constexpr uint64_t kInSide[2] = {0x22BB00208ull, 0x22BB002D8ull};
constexpr uint64_t kOutDma[2] = {0x22BB106ACull, 0x22BB109D0ull};
constexpr uint64_t kRawDma[2] = {0x22BB00178ull, 0x22BB001E4ull};
// The output DMA driver's own registers begin 0x1B0 into D, for both blocks.
constexpr uint64_t kOutDmaDrv[2] = {0x22BB1085Cull, 0x22BB10B80ull};
constexpr uint64_t kLscTable[2] = {0x22BB00224ull, 0x22BB002F4ull};
constexpr uint64_t kBlc = 0x254, kIblc = 0xC50, kAfIblc = 0x9A8, kLsc = 0xA30, kPdp = 0x94;
constexpr uint64_t kPowerControl = 0x22C1041A0ull;

// Registers in S.
constexpr uint64_t kFrameSize = 0x000, kFirstPixel = 0x004, kFirstPixel2 = 0x20004, kBeSrcSize = 0x20000;
constexpr uint64_t kColorHistCtl = 0x20188, kColorHistRegion = 0x20190;
// Arrays of eight words laid end to end: control, start, end, then the tile registers. An index of
// 8 would run into the next array (control 8 is window 0's start corner), hence the bounds checks
// in the methods that index them here.
constexpr uint64_t kAEAWBCtl = 0x20414, kAEAWBStart = 0x20434, kAEAWBEnd = 0x20454;
constexpr uint64_t kTileSelect = 0x20474, kTileStart = 0x20478, kTileEnd = 0x2047C, kTileInterval = 0x20480;
constexpr uint64_t kSumCtl = 0x20484, kRowSumStart = 0x20488;
constexpr uint64_t kAFCtl = 0x20490, kAFStart = 0x204D0, kAFEnd = 0x20510;
constexpr uint64_t kHistCtl = 0x20774, kHistRegion = 0x207C0, kHist0BCtl = 0x207C8, kHist0BRegion = 0x20814;
constexpr uint64_t kThumbCtl = 0x20928, kThumbRegion = 0x20940, kThumbDown = 0x20948, kThumbDown2 = 0x2094C,
                   kThumbRecip = 0x20950;
constexpr uint64_t kBlcClipMax = 0x2A8;
constexpr uint64_t kLocalHistCtl = 0x20954, kLocalHistRegion = 0x20958, kLocalHistBlock = 0x20960;
// Each memory gives a window four words, 16 bytes, so eight windows fill 0x80 bytes.
constexpr uint64_t kElemMemories[6] = {0x20A00, 0x20A80, 0x20B00, 0x20B80, 0x20D80, 0x20E00};
// AF memories: low and high halves of the sums, the two pairs of single
// words, the last seven words.
constexpr uint64_t kAFL0 = 0x21000, kAFH0 = 0x21200, kAFL1 = 0x21400, kAFH1 = 0x21600, kAFL2 = 0x21800, kAFH2 = 0x21A00,
                   kAFL3 = 0x21C00, kAFH3 = 0x21E00, kAFC0 = 0x22000, kAFC1 = 0x22080, kAFW = 0x22200;
// Registers in D.
constexpr uint64_t kTileOut = 0x0EC, kMiscOut = 0x108, kDmaBaseA = 0x0FC, kDmaLenA = 0x100, kDmaBaseB = 0x118,
                   kDmaLenB = 0x11C, kDmaOffsets = 0x224, kHistCopy = 0x22C;
// FPNS statistics on (bit 0); thumbnail and local-histogram DMA: enable
// (bit 0), base, length in half-words.
constexpr uint64_t kFpnsOut = 0x000;
constexpr uint64_t kThumbOut = 0x178, kThumbBase = 0x188, kThumbLen = 0x18C;
constexpr uint64_t kLocalHistOut = 0x194, kLocalHistBase = 0x1A4, kLocalHistLen = 0x1A8;

// Bits of a window's control word: kValid marks the window as on, kLarge is collected into the
// header's AE/AWB mask.
constexpr uint32_t kValid = 1u << 31, kLarge = 1u << 30;
// kCoord keeps a 13-bit coordinate; kCorner also clears its low two bits, which rounds down to a
// multiple of 4.
constexpr uint32_t kCoord = 0x1FFF, kCorner = 0x1FFC;

// The block's power-on settings: every window and statistic off, the
// windows at (0, 0)-(100, 100), a tile grid of 64 x 64, the AF look-up
// table and the noise filter bypassed.
constexpr uint32_t kDefaults[] = {
    0x20560, 0x00000001, 0x22C30, 0x00000001, 0x20474, 0x00003111, 0x20478, 0x00000000, 0x2047C, 0x00000000,
    0x20480, 0x00400040, 0x20484, 0x00000000, 0x20434, 0x00000000, 0x20454, 0x00640064, 0x20438, 0x00000000,
    0x20458, 0x00640064, 0x2043C, 0x00000000, 0x2045C, 0x00640064, 0x20440, 0x00000000, 0x20460, 0x00640064,
    0x20414, 0x00003111, 0x20418, 0x00003111, 0x2041C, 0x00003111, 0x20420, 0x00003111,
};
constexpr uint32_t kInSideDefault[] = {0x0, 0x0};

void* At(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }
uint32_t CornerX(uint32_t reg) { return reg & kCoord; }
uint32_t CornerY(uint32_t reg) { return reg >> 16 & kCoord; }
// Rounds both coordinates down: (103, 7) becomes (100, 4), stored as 0x00040064.
uint32_t Corner(uint32_t x, uint32_t y) { return (x & kCorner) | (y & kCorner) << 16; }
// The end corner is exclusive, so (0, 0)-(100, 100) gives 0x00640064. The subtraction is unsigned,
// and an end before its start wraps within 16 bits instead of giving zero: from x = 100 to x = 0
// the width is 0xFF9C.
uint32_t SizeWord(uint32_t start, uint32_t end) {
    const uint32_t w = CornerX(end) - CornerX(start), h = CornerY(end) - CornerY(start);
    return (w & 0xFFFF) << 16 | (h & 0xFFFF);
}
// Tiles needed to cover a length, a partial tile counting as one: 100 at an interval of 64 gives
// 2. A zero interval yields 0 rather than a division by zero.
uint32_t Ceil(uint32_t a, uint32_t b) { return b ? (a + b - 1) / b : 0; }

}  // namespace

// Just the low bit of `block` counts. With `swapBanks` set, the base class, the address pairs and
// the sub-drivers all take the upper window as bank 0, so one bank number means the same window
// everywhere.
CFEStatsDrvRidez::CFEStatsDrvRidez(const char* name, CObject* parent, uint32_t block, uint32_t swapBanks)
    : CFEStatsDrv(name, parent, At(kStats[block & 1] + (swapBanks ? kBank1 : 0)),
                  At(kStats[block & 1] + (swapBanks ? 0 : kBank1))),
      mBlock(block & 1) {
    // t is the step from bank 0 to bank 1. When swapped it is minus 0x8000 in unsigned arithmetic,
    // and adding it wraps to the lower window: for block 0, s is 0x22B928000 and s + t is
    // 0x22B920000.
    const uint64_t s = kStats[mBlock] + (swapBanks ? kBank1 : 0), t = swapBanks ? 0 - kBank1 : kBank1;
    mInSide[0] = kInSide[mBlock] + (swapBanks ? kBank1 : 0), mInSide[1] = mInSide[0] + t;
    mOutDma[0] = kOutDma[mBlock] + (swapBanks ? kBank1 : 0), mOutDma[1] = mOutDma[0] + t;
    char n[kObjectNameBytes];
    // Returns the shared buffer n, which the next call overwrites, so two names can't be in use at
    // once; each sub-driver is therefore named in its own statement.
    auto named = [&](const char* what) { return ObjectNameWith(n, what, "", mBlock), n; };
    const uint64_t raw = kRawDma[mBlock] + (swapBanks ? kBank1 : 0),
                   out = kOutDmaDrv[mBlock] + (swapBanks ? kBank1 : 0);
    const uint64_t lscTable = kLscTable[mBlock] + (swapBanks ? kBank1 : 0);
    mRawDMA = new CDMADrvRidezSrc(named("RawDMA"), this, At(raw), At(raw + t));
    mOutDMA = new CDMADrvRidezDst(named("OutDMA"), this, At(out), At(out + t));
    mBLC = new CGOCDrvRidez(named("BLC"), this, At(s + kBlc), At(s + t + kBlc));
    mIBLC = new CGOCDrvRidez(named("IBLC"), this, At(s + kIblc), At(s + t + kIblc));
    mAFIBLC = new CGOCDrvRidez(named("AFIBLC"), this, At(s + kAfIblc), At(s + t + kAfIblc));
    // Takes two bank pairs: its registers in S, and the table's read DMA on the input side.
    mLSC = new CLSCDrvRidez(named("LSC"), this, At(s + kLsc), At(s + t + kLsc), At(lscTable), At(lscTable + t));
    mPDP = new CPDPDrvRidez(named("PDP"), this, At(s + kPdp), At(s + t + kPdp));
    // Has to follow the creation of the sub-drivers: bank selection and LoadDefaults skip null
    // pointers, so run earlier they would leave lens shading and the raw DMA scale unset.
    for (uint32_t bank = 0; bank < 2; ++bank) {
        RegisterBankSelect(bank);
        LoadDefaults();
    }
    RegisterBankSelect(0);
    // The base constructor clears this static pointer each time a driver is built, so it is set
    // again here; both blocks share the one hook.
    resumeFunc = &Resume;
}

// Needs no driver object: it walks both blocks and both banks by absolute address, so neither the
// selected bank nor `swapBanks` matters. It loads the two tables alone, without the enables that
// LoadDefaults adds after them.
void CFEStatsDrvRidez::Resume() {
    for (uint32_t block = 0; block < 2; ++block)
        for (uint64_t bank : {uint64_t{0}, kBank1}) {
            RegisterSettingsLoad(At(kStats[block] + bank), kDefaults, sizeof kDefaults);
            RegisterSettingsLoad(At(kInSide[block] + bank), kInSideDefault, sizeof kInSideDefault);
        }
}

// The driver owns its seven sub-drivers. resumeFunc stays set, which holds because Resume is
// static and uses no instance.
CFEStatsDrvRidez::~CFEStatsDrvRidez() {
    delete mRawDMA;
    delete mOutDMA;
    delete mBLC;
    delete mIBLC;
    delete mAFIBLC;
    delete mLSC;
    delete mPDP;
}

// Works on the selected bank, so callers select one first and call it once per bank. The enables
// come after the tables because they change single fields on top of the loaded values.
void CFEStatsDrvRidez::LoadDefaults() {
    RegisterSettingsLoad(kDefaults, sizeof kDefaults);
    // The input side is outside S, so the base class's bank pair does not cover it and its address
    // is picked by hand.
    RegisterSettingsLoad(At(mInSide[mBankInUse & 1]), kInSideDefault, sizeof kInSideDefault);
    (void)RegRead32(kFrameSize);  // the load has landed before the enables
    if (mLSC) mLSC->Enable(false);
    LumaRowSumEnable(false);
    HistogramEnable(true);
    ColorHistogramEnable(true);
    if (mRawDMA) mRawDMA->PixelScaleOffsetConfig(0, 0, true);
}

// Restores the register image in both banks without pulsing the block's reset bit; that is
// ProcBlockReset.
uint32_t CFEStatsDrvRidez::Reset() {
    const uint32_t previous = mBankInUse;
    for (uint32_t bank = 0; bank < 2; ++bank) {
        RegisterBankSelect(bank);
        LoadDefaults();
    }
    // Going through the override puts the sub-drivers back on the caller's bank too.
    RegisterBankSelect(previous);
    return 0;
}

// Sub-drivers hold their own bank selection, so it must be passed on to each of them; one left out
// would go on programming the other bank while S and D had moved. A new sub-driver has to be added
// here.
void CFEStatsDrvRidez::RegisterBankSelect(uint32_t bank) {
    CDeviceDriver::RegisterBankSelect(bank);
    for (CDMADrv* d : {mRawDMA, mOutDMA})
        if (d) d->RegisterBankSelect(bank);
    for (CGOCDrv* g : {mBLC, mIBLC, mAFIBLC})
        if (g) g->RegisterBankSelect(bank);
    if (mLSC) mLSC->RegisterBankSelect(bank);
    if (mPDP) mPDP->RegisterBankSelect(bank);
}

void CFEStatsDrvRidez::ProcBlockReset() {
    // Bit 16 for block 0, bit 17 for block 1. The register is shared, so the bit is set and
    // cleared by read-modify-write to leave the other block's bit alone.
    const uint32_t bit = 1u << (16 + mBlock);
    ZIV_reg_write32(kPowerControl, ZIV_reg_read32(kPowerControl) | bit);
    ZIV_reg_write32(kPowerControl, ZIV_reg_read32(kPowerControl) & ~bit);
    // The wait comes after the bit is released, so the block has time to come back before the
    // caller touches it.
    ZIV_scheduler_pause(1000);
}

// The two-bit first-pixel value lives in two registers, which are written together so that they
// agree.
void CFEStatsDrvRidez::Config(uint16_t width, uint16_t height, uint32_t firstPixel) {
    RegModify32(kFirstPixel, 3, firstPixel & 3);
    RegModify32(kFirstPixel2, 3, firstPixel & 3);
    // Width has 14 bits and height 13, and higher bits are dropped without notice: 1920 x 1080 is
    // stored as 0x04380780, while a width of 16384 would be stored as 0.
    RegWrite32(kFrameSize, (width & 0x3FFFu) | (height & 0x1FFFu) << 16);
}

void CFEStatsDrvRidez::StatBESrcFrameSizeSet(uint16_t width, uint16_t height) {
    RegWrite32(kBeSrcSize, (width & 0x3FFFu) | (height & 0x1FFFu) << 16);
}

// Sets addresses and sizes without starting anything; TileMiscStatDMAOutputEnable holds the
// switches. The pointer values are written untranslated, so they must already be addresses the
// engine can use.
void CFEStatsDrvRidez::StatsDMATransfer(const void* a, const void* b, uint64_t lenA, uint64_t lenB, uint64_t x,
                                        uint64_t y) {
    const uint64_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    // The low 32 bits of the address are kept and the low six cleared, so a buffer not aligned to
    // 64 bytes would be written from before its start.
    ZIV_reg_write32(Out(kDmaBaseA), static_cast<uint32_t>(pa) & ~63u);
    ZIV_reg_write32(Out(kDmaBaseB), static_cast<uint32_t>(pb) & ~63u);
    // Lengths arrive in bytes and are stored in 32-bit words; a remainder below four bytes is
    // dropped.
    ZIV_reg_write32(Out(kDmaLenA), static_cast<uint32_t>(lenA / 4));
    ZIV_reg_write32(Out(kDmaLenB), static_cast<uint32_t>(lenB / 4));
    // Byte offsets turned into 13-bit word offsets, x low and y high: x = 0x100 and y = 0x200 give
    // 0x00800040. The largest offset that fits is 32764 bytes.
    ZIV_reg_write32(Out(kDmaOffsets), static_cast<uint32_t>((x / 4) & 0x1FFF) | static_cast<uint32_t>((y / 4) & 0x1FFF)
                                                                                    << 16);
}

void CFEStatsDrvRidez::TileMiscStatDMAOutputEnable(bool on) {
    for (uint64_t r : {kTileOut, kMiscOut}) ZIV_reg_write32(Out(r), (ZIV_reg_read32(Out(r)) & ~1u) | (on ? 1u : 0u));
}

namespace {
// The first three arguments are absolute register addresses. The enable bit is written last, so a
// transfer being switched on finds its new base and length in place; a null buffer gets length 0
// and a cleared bit.
void AreaDma(uint64_t enable, uint64_t base, uint64_t length, const void* at, uint64_t bytes) {
    const uint64_t a = reinterpret_cast<uintptr_t>(at);
    ZIV_reg_write32(base, static_cast<uint32_t>(a));
    // Counted in half-words, so an odd last byte is dropped.
    ZIV_reg_write32(length, static_cast<uint32_t>(at ? bytes / 2 : 0));
    ZIV_reg_write32(enable, (ZIV_reg_read32(enable) & ~1u) | (at ? 1u : 0u));
}
}  // namespace

void CFEStatsDrvRidez::ThumbnailDMATransfer(const void* base, uint64_t length) {
    AreaDma(Out(kThumbOut), Out(kThumbBase), Out(kThumbLen), base, length);
}

void CFEStatsDrvRidez::LocalHistogramDMATransfer(const void* base, uint64_t length) {
    AreaDma(Out(kLocalHistOut), Out(kLocalHistBase), Out(kLocalHistLen), base, length);
}

void CFEStatsDrvRidez::DMAInfo() const {
    if (mRawDMA) mRawDMA->Info();
    if (mOutDMA) mOutDMA->Info();
    // The switch is in D but the grid is in S, so the counts are worked out from the corners and
    // interval: 1900 pixels at an interval of 64 print as 30 tiles.
    if (ZIV_reg_read32(Out(kTileOut)) & 1) {
        const uint32_t ts = RegRead32(kTileStart), te = RegRead32(kTileEnd), ti = RegRead32(kTileInterval);
        CLogger::Print(" TilesX: (#%04d), TilesY: (#%04d) \n",
                       static_cast<int>(Ceil(CornerX(te) - CornerX(ts), ti & 0xFFF)),
                       static_cast<int>(Ceil(CornerY(te) - CornerY(ts), ti >> 16 & 0xFFF)));
    }
    if (IsThumbnailDMAEnabled()) CLogger::Print(" Thumbnail enabled. \n");
    if (IsLocalHistogramDMAEnabled()) CLogger::Print(" LocalHist enabled. \n");
    if (ZIV_reg_read32(Out(kFpnsOut)) & 1) CLogger::Print(" FPNS enabled. \n");
}

bool CFEStatsDrvRidez::IsThumbnailDMAEnabled() const { return ZIV_reg_read32(Out(kThumbOut)) & 1; }
bool CFEStatsDrvRidez::IsLocalHistogramDMAEnabled() const { return ZIV_reg_read32(Out(kLocalHistOut)) & 1; }

// Register n + 6 would be the region's: indices past 5 are dropped.
void CFEStatsDrvRidez::ThumbnailEnable(uint32_t n, bool on) {
    if (n < kThumbnails) SetBit(kThumbCtl + 4 * n, 0, on);
}

void CFEStatsDrvRidez::ThumbnailConfig(uint32_t n, uint32_t generation, uint32_t input) {
    if (n >= kThumbnails) return;
    // Input goes to bits 8..10 and generation to bits 16..17, so generation 1 with input 2 sets
    // 0x10200. The enable in bit 0 is left as it was.
    RegModify32(kThumbCtl + 4 * n, 7u << 8 | 3u << 16, (input & 7u) << 8 | (generation & 3u) << 16);
}

void CFEStatsDrvRidez::ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegionWrite(kThumbRegion, x0, y0, x1, y1);
}

// The cell size in two encodings and the reciprocal of its area (2^34 /
// area, held at all ones where the smallest cells overflow it).
void CFEStatsDrvRidez::ThumbnailDownsampleFactorSet(uint16_t a, uint16_t b) {
    // Both factors with bit 0 cleared, b in the high half and a in the low: 8 x 8 gives
    // 0x00080008.
    RegWrite32(kThumbDown2, ((uint32_t{b} >> 1) << 17 | (a & 0x1FFFFu)) & 0x1FFE1FFEu);
    // Half of each factor, rounded up to an even number by adding one and clearing bit 0 in both
    // halves at once: 8 gives 4, while 10 gives 5 and then 6.
    RegWrite32(kThumbDown, (((uint32_t{b} >> 1) << 16 | ((uint32_t{a} >> 1) & 0x7FFFu)) + 0x10001u) & 0x1FFE1FFEu);
    // Uses the even factors the hardware was given, so 9 counts as 8. A factor below 2 makes the
    // area 0, and the reciprocal is then written as 0.
    const uint64_t area = uint64_t{a & 0xFFFEu} * (b & 0xFFFEu);
    const uint64_t recip = area ? (uint64_t{1} << 34) / area : 0;
    // An 8 x 8 cell gives 2^28. A 2 x 2 cell gives 2^32, one more than the register holds, and is
    // written as 0xFFFFFFFF.
    RegWrite32(kThumbRecip, recip > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(recip));
}

void CFEStatsDrvRidez::BLCClipMaxSet(uint32_t c, uint16_t max) {
    // The offset counts from S, not from the black-level driver's base, and the register's upper
    // half is kept.
    if (c < 4) RegModify32(kBlcClipMax + 4 * c, 0xFFFF, max);
}

void CFEStatsDrvRidez::LocalHistogramEnable(bool on) { Apply(statswin::LocalHistogramEnable(on)); }

void CFEStatsDrvRidez::LocalHistogramConfig(uint32_t input) { RegModify32(kLocalHistCtl, 7u << 8, (input & 7u) << 8); }

void CFEStatsDrvRidez::LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegionWrite(kLocalHistRegion, x0, y0, x1, y1);
}

void CFEStatsDrvRidez::LocalHistogramBlockSizeSet(uint16_t x, uint16_t y) {
    RegWrite32(kLocalHistBlock, uint32_t{x} | uint32_t{y} << 16);
}

// The shared window and tile code on this block's selected bank.
class CFEStatsDrvRidez::cRegs {
public:
    // Holds a reference to the driver, so an adapter is made for a single call and not stored.
    explicit cRegs(const CFEStatsDrvRidez& d) : mD(d) {}
    uint32_t Read(uint32_t offset) const { return mD.RegRead32(offset); }
    // Not const, although the driver reference is: setters therefore pass a named adapter, while
    // readers can pass a temporary.
    void Modify(uint32_t offset, uint32_t clear, uint32_t set) { mD.RegModify32(offset, clear, set); }

private:
    const CFEStatsDrvRidez& mD;
};

void CFEStatsDrvRidez::AWBAECongfig(uint32_t n, bool on) {
    cRegs r(*this);
    statswin::AWBAECongfig(r, n, on);
}

void CFEStatsDrvRidez::AWBAEPixelFilterSel(uint32_t n, uint8_t, uint8_t b, uint8_t c, uint8_t d) {
    if (n >= kAEAWBWindows) return;
    // The top nibble is fixed at 3 in place of the ignored argument; b = c = d = 1 gives 0x3111,
    // the value in the default table. The upper half, with the window's valid bit, is kept, so a
    // filter can be changed without switching the window.
    RegModify32(kAEAWBCtl + 4 * n, 0xFFFF, (d & 0xFu) | (c & 0xFu) << 4 | (b & 0xFu) << 8 | 3u << 12);
}

bool CFEStatsDrvRidez::IsAWBAEWindowEnable(uint32_t n) const { return statswin::IsAWBAEWindowEnable(cRegs(*this), n); }

void CFEStatsDrvRidez::AWBAEWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::AWBAEWindowCongfig(r, n, x0, y0, x1, y1);
}

void CFEStatsDrvRidez::AWBAEWindowGet(uint32_t n, sBTRect* rect) const {
    statswin::AWBAEWindowGet(cRegs(*this), n, rect);
}

void CFEStatsDrvRidez::AFCongfig(uint32_t n, bool on) {
    cRegs r(*this);
    statswin::AFCongfig(r, n, on);
}

bool CFEStatsDrvRidez::IsAFWindowEnable(uint32_t n) const {
    // The index is tested first, since control 16 would be window 0's start corner.
    return n < kAFWindows && (RegRead32(kAFCtl + 4 * n) & kValid);
}

// Sets the corners without enabling the window. Both are rounded down to multiples of 4, so x from
// 5 to 13 becomes 4 to 12 and an end can lose up to three pixels.
void CFEStatsDrvRidez::AFWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (n >= kAFWindows) return;
    RegWrite32(kAFStart + 4 * n, Corner(x0, y0));
    RegWrite32(kAFEnd + 4 * n, Corner(x1, y1));
}

// Expects the end register directly after the start one. Unlike Corner it keeps all 13 bits, so
// odd coordinates reach the register unrounded.
void CFEStatsDrvRidez::RegionWrite(uint64_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    RegWrite32(start, (x0 & kCoord) | (y0 & kCoord) << 16);
    RegWrite32(start + 4, (x1 & kCoord) | (y1 & kCoord) << 16);
}

void CFEStatsDrvRidez::TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::TileRegisonSet(r, x0, y0, x1, y1);
}

void CFEStatsDrvRidez::TileIntervalSet(uint16_t y, uint16_t x) {
    cRegs r(*this);
    statswin::TileIntervalSet(r, y, x);
}

void CFEStatsDrvRidez::TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // All four nibbles come from the caller here, unlike the AE/AWB selector with its fixed top
    // nibble.
    RegModify32(kTileSelect, 0xFFFF, (d & 0xFu) | (c & 0xFu) << 4 | (b & 0xFu) << 8 | (a & 0xFu) << 12);
}

void CFEStatsDrvRidez::ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegionWrite(kColorHistRegion, x0, y0, x1, y1);
}
void CFEStatsDrvRidez::HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegionWrite(kHistRegion, x0, y0, x1, y1);
}
void CFEStatsDrvRidez::Histogram0BRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegionWrite(kHist0BRegion, x0, y0, x1, y1);
}

void CFEStatsDrvRidez::HistogramEnable(bool on) {
    Apply(statswin::HistogramEnable(on));
    // D carries a copy of the histogram control word. It is read back after the change, since
    // reading earlier would hand D the previous state.
    ZIV_reg_write32(Out(kHistCopy), RegRead32(kHistCtl));
}

void CFEStatsDrvRidez::Histogram0BEnable(bool on) { SetBit(kHist0BCtl, 0, on); }
void CFEStatsDrvRidez::ColorHistogramEnable(bool on) { Apply(statswin::ColorHistogramEnable(on)); }
void CFEStatsDrvRidez::LumaRowSumEnable(bool on) { Apply(statswin::LumaRowSumEnable(on)); }
// Column sums use bit 1 of the register whose bit 0 turns on row sums, and both cover the region
// LumaRowSumRegionSet writes.
void CFEStatsDrvRidez::LumaColSumEnable(bool on) { SetBit(kSumCtl, 1, on); }

void CFEStatsDrvRidez::LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    RegionWrite(kRowSumStart, x0, y0, x1, y1);
}

// A null element or a window past 7 leaves the output untouched.
void CFEStatsDrvRidez::AWBAEStatsGet(_AEAWB_Stat_Elem* elem, uint16_t n) const {
    if (!elem || n >= kAEAWBWindows) return;
    // Memory m fills words 4m to 4m + 3: for window 2, memory 1 is read from 0x20A80 + 32 =
    // 0x20AA0 into words 4 to 7.
    for (uint32_t m = 0; m < 6; ++m)
        for (uint32_t k = 0; k < 4; ++k) elem->words[4 * m + k] = RegRead32(kElemMemories[m] + 16 * n + 4 * k);
}

void CFEStatsDrvRidez::AFStatsGet(_AF_Stat_Elem_Ridez* elem, uint16_t n) const {
    if (!elem || n >= kAFWindows) return;
    uint32_t* w = elem->words;
    // Interleaves `count` sums from a low and a high memory into word pairs starting at `at`;
    // `stride` is the bytes per window in each memory.
    auto sums = [&](uint32_t at, uint64_t lo, uint64_t hi, uint32_t count, uint32_t stride) {
        for (uint32_t k = 0; k < count; ++k) {
            w[at + 2 * k] = RegRead32(lo + stride * n + 4 * k);
            w[at + 2 * k + 1] = RegRead32(hi + stride * n + 4 * k);
        }
    };
    sums(0, kAFL0, kAFH0, 4, 16);
    // The record does not follow memory order: the fourth pair of memories comes second, at words
    // 8 to 19, and the second and third pairs follow the single words at 28 and 40.
    sums(8, kAFL3, kAFH3, 6, 32);
    // These values have no high word and go to even places: 20 and 22 from the first memory, 24
    // and 26 from the second. A caller that reads them as 64-bit sums must clear the element
    // beforehand.
    for (uint32_t k = 0; k < 2; ++k) {
        w[20 + 2 * k] = RegRead32(kAFC0 + 8 * n + 4 * k);
        w[24 + 2 * k] = RegRead32(kAFC1 + 8 * n + 4 * k);
    }
    sums(28, kAFL1, kAFH1, 6, 32);
    sums(40, kAFL2, kAFH2, 6, 32);
    for (uint32_t k = 0; k < 7; ++k) w[52 + k] = RegRead32(kAFW + 32 * n + 4 * k);
}

// Fills just the AF part of the header, so it can be refreshed by itself; StatsHdrGet calls it for
// the full one.
void CFEStatsDrvRidez::StatsAFHdrUpdate(_FE_3A_Stats_Ridez* h) const {
    if (!h) return;
    uint16_t a = 0, b = 0, c = 0;
    for (uint32_t i = 0; i < kAFWindows; ++i) {
        const uint32_t ctl = RegRead32(kAFCtl + 4 * i), s = RegRead32(kAFStart + 4 * i), e = RegRead32(kAFEnd + 4 * i);
        const bool valid = ctl & kValid;
        h->u8(stathdr::kAFWindowEnable + i, valid);
        // A window that is off reports size 0, but its corners are still stored, so readers should
        // go by the enable byte or the size.
        h->u32(stathdr::kAFWindowSize + 4 * i, valid ? SizeWord(s, e) : 0);
        h->u32(stathdr::kAFWindowX + 4 * i, CornerX(s));
        h->u32(stathdr::kAFWindowY + 4 * i, CornerY(s));
        // Each mask has one bit per window, collected whether or not the window is on: bit 24 of
        // window 3's control sets 0x0008 in the first mask.
        if (ctl & 1u << 24) a |= 1u << i;
        if (ctl & 1u << 25) b |= 1u << i;
        // Either of bits 26 and 27 is enough to set the window's bit.
        if (ctl & 3u << 26) c |= 1u << i;
    }
    h->u16(stathdr::kAFMaskA, a);
    h->u16(stathdr::kAFMaskB, b);
    h->u16(stathdr::kAFMaskC, c);
}

// Describes the selected bank as it stands at the call, so it must run while that bank still holds
// the settings the statistics were measured with.
void CFEStatsDrvRidez::StatsHdrGet(_FE_3A_Stats_Ridez* h) const {
    if (!h) return;
    uint16_t large = 0;
    for (uint32_t w = 0; w < kAEAWBWindows; ++w) {
        const uint32_t ctl = RegRead32(kAEAWBCtl + 4 * w);
        const bool valid = ctl & kValid;
        const uint32_t size = valid ? SizeWord(RegRead32(kAEAWBStart + 4 * w), RegRead32(kAEAWBEnd + 4 * w)) : 0;
        // AE and AWB share the same hardware windows, so both sets of header fields get identical
        // values.
        h->u32(stathdr::kAEWindowSize + 4 * w, size);
        h->u32(stathdr::kAWBWindowSize + 4 * w, size);
        h->u8(stathdr::kAEWindowEnable + w, valid);
        h->u8(stathdr::kAWBWindowEnable + w, valid);
        if (ctl & kLarge) large |= 1u << w;
    }
    h->u16(stathdr::kAEAWBMask, large);
    StatsAFHdrUpdate(h);
    // With the default image both tile corners are 0, so size and counts come out as 0 even though
    // the interval is 64 x 64.
    const uint32_t ts = RegRead32(kTileStart), te = RegRead32(kTileEnd), ti = RegRead32(kTileInterval);
    const uint32_t tw = CornerX(te) - CornerX(ts), th = CornerY(te) - CornerY(ts);
    h->u16(stathdr::kTileWidth, static_cast<uint16_t>(tw));
    h->u16(stathdr::kTileHeight, static_cast<uint16_t>(th));
    h->u16(stathdr::kTilesAcross, static_cast<uint16_t>(Ceil(tw, ti & 0xFFF)));
    h->u16(stathdr::kTilesDown, static_cast<uint16_t>(Ceil(th, ti >> 16 & 0xFFF)));
    h->u16(stathdr::kHistEnable, RegRead32(kHistCtl) & 1);
    h->u16(stathdr::kHist0BEnable, RegRead32(kHist0BCtl) & 1);
    h->u16(stathdr::kColorHistEnable, RegRead32(kColorHistCtl) & 1);
    const uint32_t sums = RegRead32(kSumCtl);
    h->u16(stathdr::kRowSumEnable, sums & 1);
    h->u16(stathdr::kColSumEnable, sums >> 1 & 1);
    // Starts at zero, then takes the one region shared by both sums: its height gives the number
    // of rows and its width the number of columns.
    sBTRect rows{};
    RegionGet(kRowSum, &rows);
    h->u16(stathdr::kRowSumHeight, static_cast<uint16_t>(rows.height));
    h->u16(stathdr::kColSumWidth, static_cast<uint16_t>(rows.width));
}

// Components 1 and 2 belong to the black-level sub-drivers, which answer from their own selected
// bank; other numbers are looked up among this block's start/end register pairs. A null rectangle
// is ignored.
void CFEStatsDrvRidez::RegionGet(uint32_t component, sBTRect* rect) const {
    if (!rect) return;
    switch (component) {
        case 1: mBLC->RegionGet(rect); return;
        case 2:
            mIBLC->RegionGet(rect);
            mAFIBLC->RegionGet(rect);
            return;
        default: statswin::RegionRead(cRegs(*this), component, rect); return;
    }
}
