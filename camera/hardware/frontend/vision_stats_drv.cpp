/*
 * Programs the vision statistics block and its two resize units through register writes. The
 * constructor places each sub-driver at one offset in both bank windows, and bank selection here
 * is passed on to the DMA and resize children, so a bank must be chosen before the settings meant
 * for it. Single settings pass through Field, which changes only the named bits. Tables go through
 * Ports, behind an index and a data port, or through Consecutive, as plain adjacent registers;
 * both paths are cut to the table's size. Several enable calls write an inverted bit, because the
 * hardware bit is a bypass.
 */
#include "camera/hardware/frontend/vision_stats_drv.h"

#include <math.h>

#include "camera/foundation/device/device_assert.h"
#include "camera/hardware/frontend/fe_dma.h"
#include "framework/object/object.h"
#include "ziv/device.h"

namespace {

void* At(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

// Sub-drivers, offsets from each bank's window.
constexpr uint64_t kDmaIn = 0x804A8, kDmaOut = 0x90E64, kPipeResOut = 0x90DFC, kKeyResOut = 0x90E80, kPipeRes = 0x47C,
                   kKeyRes = 0x20134, kPdpAt = 0x3C;

// The block's registers.
constexpr uint64_t kInputSize = 0x000, kInputOption = 0x004, kDmaSelect = 0x008, kDefects = 0x130, kPre = 0x1E8,
                   kPreOffset = 0x1EC, kLumaCoeff = 0x1F0, kYgoc = 0x1F8, kYgocParams = 0x204, kRadial = 0x224,
                   kRadialParams = 0x230, kRadialIndex = 0x238, kRadialPort = 0x23C, kYgocB = 0x2A8,
                   kYgocBParams = 0x2B4, kLut = 0x2D4, kLutIndex = 0x2D8, kLutPort = 0x2DC, kVnf = 0x2E4,
                   kVnfSelect = 0x2F0, kVnfStdY = 0x2F4, kVnfDot = 0x378, kVnfCoeff = 0x3FC, kVnfParams = 0x460,
                   kMms = 0x4A4;
// The four registers form two separate pairs, so they are listed rather than computed as a base
// plus 4 * i.
constexpr uint64_t kHat[4] = {0x244, 0x248, 0x274, 0x278};

// The resize unit's registers.
constexpr uint64_t kResControl = 0x00, kResSrc = 0x04, kResOut = 0x08, kResOffsetX = 0x0C, kResOffsetY = 0x10,
                   kResStepX = 0x14, kResStepY = 0x18, kResInverseX = 0x1C, kResInverseY = 0x20;
// Field widths in bits. With 65536 standing for 1.0, a 19-bit step reaches just under 8.0.
constexpr uint32_t kSize13 = 0x1FFF, kField17 = 0x1FFFF, kField19 = 0x7FFFF;

// Width takes the low half and height starts at bit 16: 1920 x 1080 gives 0x04380780. Each side
// keeps 13 bits, so 8191 is the largest size that survives.
uint32_t Size13(uint32_t w, uint32_t h) { return (w & kSize13) | (h & kSize13) << 16; }
// Rounds halves away from zero, then keeps the low bits. Going through a signed 64-bit value
// preserves two's complement for negatives: an offset of -1.5 pixels is -12 eighths, which becomes
// 0x1FFF4 in 17 bits. Values too large for the mask wrap; they do not saturate.
uint32_t Nearest(double v, uint32_t mask) { return static_cast<uint32_t>(static_cast<int64_t>(lround(v))) & mask; }

}  // namespace

// ---- resize unit

void CVisionResDrvRidez::Enable(bool on) { RegModify32(kResControl, 1u, on ? 0 : 1u); }

// Only bit 0 of each argument counts: first lands in bit 4, second in bit 5. The enable state in
// bit 0 of the same register is left alone.
void CVisionResDrvRidez::SetResMode(uint32_t first, uint32_t second) {
    RegModify32(kResControl, 3u << 4, (first & 1) << 4 | (second & 1) << 5);
}

// Neither SetupRes overload writes this register, so the source size has to be set here as well.
void CVisionResDrvRidez::SetSrcSize(uint32_t width, uint16_t height) { RegWrite32(kResSrc, Size13(width, height)); }

// Derives the scaling from sizes: 1920 source pixels to 640 output pixels give a step of 3.0,
// written as 196608, and an inverse of 21845. Both the ratio and its inverse must stay below 8,
// since the 19-bit mask drops higher bits.
void CVisionResDrvRidez::SetupRes(float offsetX, float offsetY, float sourceWidth, float sourceHeight,
                                  uint32_t outWidth, uint32_t outHeight) {
    RegWrite32(kResOut, Size13(outWidth, outHeight));
    RegWrite32(kResOffsetX, Nearest(offsetX * 8.0, kField17));
    RegWrite32(kResOffsetY, Nearest(offsetY * 8.0, kField17));
    // An empty output or source has no step: the unit is left at none.
    const double sx = outWidth ? static_cast<double>(sourceWidth) / outWidth : 0,
                 sy = outHeight ? static_cast<double>(sourceHeight) / outHeight : 0;
    RegWrite32(kResStepX, Nearest(sx * 65536.0, kField19));
    RegWrite32(kResStepY, Nearest(sy * 65536.0, kField19));
    // The inverse comes from the exact ratio, not from the rounded step above. A zero ratio writes
    // 0 and so avoids the division.
    RegWrite32(kResInverseX, sx > 0 ? Nearest(65536.0 / sx, kField19) : 0);
    RegWrite32(kResInverseY, sy > 0 ? Nearest(65536.0 / sy, kField19) : 0);
}

// Chosen when the arguments are integers; nothing is scaled, only masked. Callers must already use
// the units of the other overload: offsets in eighths of a pixel, steps and inverses with 65536 as
// 1.0.
void CVisionResDrvRidez::SetupRes(uint32_t offsetX, uint32_t offsetY, uint32_t stepX, uint32_t stepY, uint32_t inverseX,
                                  uint32_t inverseY, uint32_t outWidth, uint32_t outHeight) {
    RegWrite32(kResOut, Size13(outWidth, outHeight));
    RegWrite32(kResOffsetX, offsetX & kField17);
    RegWrite32(kResOffsetY, offsetY & kField17);
    RegWrite32(kResStepX, stepX & kField19);
    RegWrite32(kResStepY, stepY & kField19);
    RegWrite32(kResInverseX, inverseX & kField19);
    RegWrite32(kResInverseY, inverseY & kField19);
}

// ---- vision statistics block

CDMADrv* CVisionStatsDrv::DMAGet(uint32_t index) const {
    DEVICE_ASSERT_TEXT(index < 2, "vision DMA index");
    // The base class leaves both entries null; the derived constructor fills them.
    return mDma[index];
}

// The mapping is not monotonic (4 gives 9, 15 gives 4) and has gaps such as 5, 6 and 8 to 10, so
// it has to remain a table of cases.
int32_t CVisionStatsDrvRidez::InputFormat(uint32_t index) {
    switch (index) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 4: return 9;
        case 7: return 18;
        case 11: return 16;
        case 14: return 10;
        case 15: return 4;
        default: return -1;
    }
}

CVisionStatsDrvRidez::CVisionStatsDrvRidez(const char* name, CObject* parent, uint64_t bank0, uint64_t bank1)
    : CVisionStatsDrv(name, parent, At(bank0), At(bank1)) {
    // The same offset is applied to both windows, so a child finds its unit at the same place in
    // either bank.
    auto pair = [&](uint64_t off) { return std::pair<void*, void*>{At(bank0 + off), At(bank1 + off)}; };
    auto [in0, in1] = pair(kDmaIn);
    auto [out0, out1] = pair(kDmaOut);
    auto [po0, po1] = pair(kPipeResOut);
    auto [ko0, ko1] = pair(kKeyResOut);
    auto [pr0, pr1] = pair(kPipeRes);
    auto [kr0, kr1] = pair(kKeyRes);
    auto [pd0, pd1] = pair(kPdpAt);
    mDma[0] = new CDMADrvRidezSrc("ProcDMAIn", this, in0, in1);
    mDma[1] = new CDMADrvRidezDst("ProcDMAOut", this, out0, out1);
    mResOut[0] = new CDMADrvRidezDst("ProcPipe0ResOut", this, po0, po1);
    mResOut[1] = new CDMADrvRidezDst("ProcKeyResOut", this, ko0, ko1);
    mRes[0] = new CVisionResDrvRidez("ProcPipe0Res", this, pr0, pr1);
    mRes[1] = new CVisionResDrvRidez("ProcKeyRes", this, kr0, kr1);
    mPdp = new CPDPDrvRidez("PDP", this, pd0, pd1);
    // Must follow the allocations above, because the override dereferences the DMA and resize
    // children. During construction the call resolves to this class's version.
    RegisterBankSelect(0);
}

// The groups are deleted in the reverse of their creation, while the parent object they were given
// still exists.
CVisionStatsDrvRidez::~CVisionStatsDrvRidez() {
    delete mPdp;
    for (CVisionResDrvRidez* r : mRes) delete r;
    for (CDMADrvRidezDst* d : mResOut) delete d;
    for (CDMADrv* d : mDma) delete d;
}

// Touches the input DMA's scale and offset only; the block's own registers keep their settings.
uint32_t CVisionStatsDrvRidez::Reset() {
    mDma[0]->PixelScaleOffsetConfig(0, 0, true);
    return 0;
}

// Switches this driver first, then its DMA and resize children, so that a following configuration
// call reaches the same bank in each of them.
void CVisionStatsDrvRidez::RegisterBankSelect(uint32_t bank) {
    CDeviceDriver::RegisterBankSelect(bank);
    for (CDMADrv* d : mDma) d->RegisterBankSelect(bank);
    for (CDMADrvRidezDst* d : mResOut) d->RegisterBankSelect(bank);
    for (CVisionResDrvRidez* r : mRes) r->RegisterBankSelect(bank);
}

// Excess value bits are cut, so they cannot spill into a neighbouring field: 5 in a 2-bit field is
// stored as 1. The separate case for 32 bits avoids shifting a 32-bit one by 32, which C++ leaves
// undefined.
void CVisionStatsDrvRidez::Field(uint64_t offset, uint32_t shift, uint32_t bits, uint32_t value) const {
    const uint32_t mask = (bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u) << shift;
    RegModify32(offset, mask, (value << shift) & mask);
}

// Sets the input DMA, the block's input size and the source selection together, so the DMA and the
// block agree on the image size. A null configuration changes nothing.
void CVisionStatsDrvRidez::InputConfig(const sVisionDrvIOConfig* c, uint32_t select, uint8_t pipe) {
    if (!c) return;
    mDma[0]->Config(c->width, c->height, static_cast<uint32_t>(InputFormat(c->format)), c->packType, 0);
    RegWrite32(kInputSize, static_cast<uint32_t>(c->width) | static_cast<uint32_t>(c->height) << 16);
    Field(kInputOption, 0, 2, c->option);
    // Pipe 1 uses the second select register, at 0x22B8006F4; any other pipe value uses the first.
    // These are absolute addresses outside the block's banks, hence the direct register access.
    // Only the low six bits are replaced.
    const uint64_t at = kConfigBase + kInputSelect[pipe == 1 ? 1 : 0];
    ZIV_reg_write32(at, (ZIV_reg_read32(at) & ~0x3Fu) | (select & 0x3F));
}

// The comparison matters: a selection of 2 passed straight through would be masked to 0 in this
// one-bit field.
void CVisionStatsDrvRidez::DAMOutputSel(uint32_t selection) { Field(kDmaSelect, 0, 1, selection != 0); }
// The arguments are in the opposite order to the bits: down takes bits 0-1 and type bits 2-3. Type
// 1 with down 2 gives 6.
void CVisionStatsDrvRidez::PreProcessingConfig(uint32_t type, uint32_t down) {
    Field(kPre, 0, 2, down);
    Field(kPre, 2, 2, type);
}
// Shares its register with PreProcessingConfig but uses other bits, so the two may be called in
// either order.
void CVisionStatsDrvRidez::PreProcessingSubsampleFactorSet(uint8_t a, uint8_t b, bool flag) {
    Field(kPre, 8, 2, a);
    Field(kPre, 10, 2, b);
    Field(kPre, 4, 1, flag);
}
// Three bits are kept of each value, so the usable range is 0 to 7.
void CVisionStatsDrvRidez::PreProcessingOffsetSet(uint16_t a, uint16_t b) {
    Field(kPreOffset, 0, 3, a);
    Field(kPreOffset, 4, 3, b);
}
// One byte per coefficient, a lowest: 77, 150 and 29 pack to 0x1D964D. The register's top byte is
// preserved.
void CVisionStatsDrvRidez::PreProcessingLumaCoeffSet(uint8_t a, uint8_t b, uint8_t c) {
    Field(kLumaCoeff, 0, 24, a | b << 8 | c << 16);
}

// The bit is a bypass, so switching the stage on clears it.
void CVisionStatsDrvRidez::YGOCEnable(bool on) { Field(kYgoc, 0, 1, !on); }
void CVisionStatsDrvRidez::YGOCBEnable(bool on) { Field(kYgocB, 0, 1, !on); }

// Fills five consecutive words. The first is shared by a, in bits 0-15, and b, in bits 20-22; c
// and d keep 17 bits each.
void CVisionStatsDrvRidez::YGOCConfig(uint16_t a, uint8_t b, uint32_t c, uint32_t d, uint16_t e, uint16_t f) {
    Field(kYgocParams, 0, 16, a);
    Field(kYgocParams, 20, 3, b);
    Field(kYgocParams + 4, 0, 17, c);
    Field(kYgocParams + 8, 0, 17, d);
    Field(kYgocParams + 12, 0, 16, e);
    Field(kYgocParams + 16, 0, 16, f);
}

// Same field layout as YGOCConfig at the second stage's own base; a change to one layout needs
// checking against the other.
void CVisionStatsDrvRidez::YGOCBConfig(uint16_t a, uint8_t b, uint32_t c, uint32_t d, uint16_t e, uint16_t f) {
    Field(kYgocBParams, 0, 16, a);
    Field(kYgocBParams, 20, 3, b);
    Field(kYgocBParams + 4, 0, 17, c);
    Field(kYgocBParams + 8, 0, 17, d);
    Field(kYgocBParams + 12, 0, 16, e);
    Field(kYgocBParams + 16, 0, 16, f);
}

// These bits are written as given, without the inversion used by the YGOC and RVC enables.
void CVisionStatsDrvRidez::HATEnable(bool a, bool b, bool c, bool d) {
    const bool on[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) Field(kHat[i], 0, 1, on[i]);
}

void CVisionStatsDrvRidez::RVCEnable(bool on) { Field(kRadial, 0, 1, !on); }
// Sits in bits 4-6 of the register that holds the bypass bit, so the scale can change without
// switching the stage.
void CVisionStatsDrvRidez::RVCRadScaleSet(uint8_t scale) { Field(kRadial, 4, 3, scale); }
void CVisionStatsDrvRidez::RVCConfig(uint8_t a, uint8_t b, uint16_t c, uint16_t d) {
    Field(kRadialParams, 0, 8, a);
    Field(kRadialParams, 16, 8, b);
    // The whole word is written here, so the bits outside the two 14-bit values become zero.
    RegWrite32(kRadialParams + 4, (c & 0x3FFFu) | static_cast<uint32_t>(d & 0x3FFFu) << 16);
}

// Entries through an index register and a data port, never past the
// table's end.
void CVisionStatsDrvRidez::Ports(uint64_t index, uint64_t port, uint32_t start, uint16_t* data, uint32_t count,
                                 bool write) const {
    // The index is written once while the loop stays on one port address, so it relies on the unit
    // stepping its index at each access. Another access to the same table in between would disturb
    // the sequence. With null data only the index is written.
    RegWrite32(index, start);
    for (uint32_t i = 0; data && i < count; ++i) {
        if (write) RegWrite32(port, data[i] & 0xFFFu);
        else data[i] = static_cast<uint16_t>(RegRead32(port) & 0xFFFu);
    }
}

// Start 1000 with count 100 transfers 24 entries. The early return also keeps the unsigned
// subtraction below from wrapping.
void CVisionStatsDrvRidez::RVCRadGainMemAccess(uint16_t* data, uint16_t start, uint16_t count, bool write) {
    if (start >= kRadialEntries) return;
    const uint32_t n = count < kRadialEntries - start ? count : kRadialEntries - start;
    Ports(kRadialIndex, kRadialPort, start, data, n, write);
}

// The field's bit 0 is the bypass; its other three stay clear.
void CVisionStatsDrvRidez::GlobalLutConfig(bool on) { Field(kLut, 0, 4, on ? 0 : 1); }

// The start wraps within the 128 entries instead of being refused: 130 is treated as 2. The count
// is then cut to what remains, so start 120 with count 20 moves 8 entries.
void CVisionStatsDrvRidez::GlobalLutMemAccess(uint16_t* data, uint8_t start, uint8_t count, bool write) {
    const uint32_t first = start & 0x7Fu;
    const uint32_t n = count < kLutEntries - first ? count : kLutEntries - first;
    Ports(kLutIndex, kLutPort, first, data, n, write);
}

void CVisionStatsDrvRidez::VNFEnable(bool on) { Field(kVnf, 0, 1, !on); }

// The flags run downwards from bit 4 for a to bit 1 for d, leaving the bypass in bit 0 untouched.
void CVisionStatsDrvRidez::VNFConfig(uint8_t a, bool b, bool c, bool d) {
    Field(kVnf, 4, 1, a & 1);
    Field(kVnf, 3, 1, b);
    Field(kVnf, 2, 1, c);
    Field(kVnf, 1, 1, d);
}

// a has a register of its own, while b shares a word with c: c in bits 0-9, b in bits 16-18.
void CVisionStatsDrvRidez::VNFParamSet(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f) {
    Field(kVnfSelect, 0, 3, a);
    Field(kVnfParams, 0, 10, c);
    Field(kVnfParams, 16, 3, b);
    Field(kVnfParams + 4, 0, 15, d);
    Field(kVnfParams + 8, 0, 12, e);
    Field(kVnfParams + 12, 0, 12, f);
}

// Consecutive registers from `first`, at most `most` of them.
void CVisionStatsDrvRidez::Consecutive(uint64_t first, uint32_t most, uint32_t mask, uint32_t* words, uint16_t* halves,
                                       uint32_t count, bool write) const {
    // Entries of the caller's buffer beyond the limit are neither read nor filled.
    const uint32_t n = count < most ? count : most;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = first + 4ull * i;
        // One of the two buffers must be given; words wins when it is non-null, otherwise halves
        // is used.
        if (write) RegWrite32(at, (words ? words[i] : halves[i]) & mask);
        else if (words) words[i] = RegRead32(at) & mask;
        else halves[i] = static_cast<uint16_t>(RegRead32(at) & mask);
    }
}

// The capacity is the distance to the next register group: (0x378 - 0x2F4) / 4 = 33 entries.
// Changing either offset changes this limit.
void CVisionStatsDrvRidez::VNFStdYLutAccess(uint16_t* data, uint8_t count, bool write) {
    if (data) Consecutive(kVnfStdY, (kVnfDot - kVnfStdY) / 4, 0xFFF, nullptr, data, count, write);
}

void CVisionStatsDrvRidez::VNFDotDetectLutAccess(uint16_t* data, uint8_t count, bool write) {
    if (data) Consecutive(kVnfDot, (kVnfCoeff - kVnfDot) / 4, 0xFFF, nullptr, data, count, write);
}

// Full 32-bit entries, with room for (0x460 - 0x3FC) / 4 = 25 of them.
void CVisionStatsDrvRidez::VNFYCoeffAccess(uint32_t* data, uint8_t count, bool write) {
    if (data) Consecutive(kVnfCoeff, (kVnfParams - kVnfCoeff) / 4, 0xFFFFFFFFu, data, nullptr, count, write);
}

// Polarity differs between neighbours: this bit enables, while the one in DPREnable bypasses.
void CVisionStatsDrvRidez::MMSEnable(bool on) { Field(kMms, 0, 1, on); }
void CVisionStatsDrvRidez::DPREnable(bool on) { Field(kDefects, 0, 1, !on); }
void CVisionStatsDrvRidez::PDPEnable(bool on) { mPdp->PDPBypass(!on); }
