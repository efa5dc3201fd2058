/*
 * Programs two scalers, a warp path and an auxiliary pyramid through register writes, and fills in
 * the DMA channels that feed and drain them. Construction finds the register section, binds the
 * channels and then resets the block, in that order, because the reset already writes through the
 * section. Setting an output size leads from sizes to scaling steps and from those to coefficient
 * sets; the driver remembers which sets are loaded. All instances share one count under a lock,
 * and the first and last of them start and stop the microcontrollers.
 */
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"

#include <string.h>

#include <array>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/scaler_taps.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/reg_layout.h"
#include "framework/log/logger.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

uint32_t CISPBESProcDrvRidez::staticCount = 0;

namespace {

// One row per scaler. The registers of the two do not lie at a constant distance, so an address
// for scaler 1 cannot be computed from scaler 0's.
constexpr CISPBESProcDrvRidez::sRegs kRegs[2] = {
    {0x230034, 0x230038, 0x23003C, 0x230500, 0x230508, 0x230504, 0x23050C, 0x230044, 0x230164, 0x230284, 0x2303A4},
    {0x260000, 0x260004, 0x260008, 0x26000C, 0x260014, 0x260010, 0x260018, 0x26001C, 0x26013C, 0x26025C, 0x26037C},
};
// Sizes are two 13-bit fields, at bits 0 and 16. Steps carry 16 fraction bits, which makes the
// largest step, 0x40000, a reduction by 4.
constexpr uint32_t kSize13 = 0x1FFF | 0x1FFFu << 16, kStep = 0xFFFFFF, kMaxStep = 0x40000;
// Two 3-bit tap fields side by side, at bits 5 and 8.
constexpr uint32_t kTapFields = 0x7E0;

// Width low, height high: 640 x 480 packs to 0x01E00280. A value of 8192 or more loses its upper
// bits.
uint32_t Size13(uint32_t w, uint32_t h) { return (w & 0x1FFF) | (h & 0x1FFF) << 16; }

// round(in x 65536 / out) in integers, limited to 4.0; 0 for no output.
uint32_t Step(uint32_t in, uint32_t out) {
    if (!out) return 0;
    // Doubling before the division and halving after it rounds to nearest: 1 to 3 gives 43690,
    // then 43691 / 2 = 21845. The 64-bit product is needed because an input of 32768 already fills
    // 32 bits.
    const uint64_t v = ((uint64_t{in} * 131072) / out + 1) / 2;
    return v > kMaxStep - 1 ? kMaxStep : static_cast<uint32_t>(v);
}

struct sPair {
    uint32_t offset, value;
};

// Every word of scaler 1 (its tables too), 0x2604BC-0x2604C8, the pyramid's
// source words and 0x270028-0x2700D4: 0 but for the listed values.
constexpr std::array<sPair, CISPBESProcDrvRidez::kResetPairs> ResetTable() {
    std::array<sPair, CISPBESProcDrvRidez::kResetPairs> t{};
    uint32_t n = 0;
    // Offsets are entered in rising order, and Reset writes them in that order. More words than
    // kResetPairs would index past the array, which cannot compile in a constant expression.
    auto span = [&](uint32_t first, uint32_t last) {
        for (uint32_t o = first; o <= last; o += 4) t[n++] = {o, 0};
    };
    span(0x260000, 0x260498);
    span(0x2604BC, 0x2604C8);
    span(0x270000, 0x270004);
    span(0x270028, 0x2700D4);
    // Changes a word already entered by span and keeps its place; an offset outside the spans
    // would be ignored.
    auto set = [&](uint32_t offset, uint32_t value) {
        for (sPair& p : t)
            if (p.offset == offset) p.value = value;
    };
    set(0x260000, 0x7E1);
    set(0x260004, 0x01E00280);
    set(0x260008, 0x01E00280);
    set(0x260010, 0x10000);
    set(0x260018, 0x10000);
    set(0x2604C0, 0x12345678);
    set(0x270004, 0x01E00280);
    set(0x27002C, 0x12345678);
    set(0x270038, 1);
    set(0x270050, 1);
    for (uint32_t g = 0; g < 9; ++g) {
        // The first group stands apart: the others begin at 0x270054 and repeat every 16 bytes.
        // The word at base + 8 stays 0.
        const uint32_t base = g == 0 ? 0x27003C : 0x270054 + 16 * (g - 1);
        set(base, 0xFD8);
        set(base + 4, 0x916);
        set(base + 12, 0xFEFE);
    }
    return t;
}
constexpr std::array<sPair, CISPBESProcDrvRidez::kResetPairs> kReset = ResetTable();
// Catches a kResetPairs that is too large, which would leave zero pairs at the end and make Reset
// write to offset 0.
static_assert(kReset[CISPBESProcDrvRidez::kResetPairs - 1].offset == 0x2700D4);

// Made once, before any driver: a lock taken lazily and handed back by the
// last driver would race a driver made at that moment.
_ziv_lock gCountLock = {0};
// The thread holding the lock and how many times it has taken it; together they make the plain
// lock recursive.
_ziv_thread* gCountOwner = nullptr;
uint32_t gCountDepth = 0;

// The logical DMA ids the block binds, by its channel index.
struct sBinding {
    uint8_t index;
    uint8_t id;
};
// Indices 5 and 6 are scaler 0's luma and chroma outputs, 7 and 8 those of scaler 1. An index not
// listed here stays null in mDma.
constexpr sBinding kBindings[] = {{0, 151}, {1, 153}, {2, 157},  {5, 198}, {6, 199},
                                  {7, 184}, {8, 185}, {11, 152}, {12, 154}};

// Input selector codes, one row per scaler, indexed by source 0 to 4.
constexpr uint8_t kSourceCodes[2][5] = {{0x13, 0x1F, 0x20, 0x22, 0x24}, {0x13, 0x1F, 0x20, 0x00, 0x23}};

}  // namespace

const CISPBESProcDrvRidez::sRegs* CISPBESProcDrvRidez::Regs(uint32_t s) { return s < 2 ? &kRegs[s] : nullptr; }

// A thread that already holds the lock only raises the depth; taking it again would otherwise
// block on itself. Each call needs its own CountUnlock.
void CISPBESProcDrvRidez::CountLock() {
    _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
    if (gCountDepth && gCountOwner == self) {
        ++gCountDepth;
        return;
    }
    ZIV_lock_lock(&gCountLock);
    gCountOwner = self;
    gCountDepth = 1;
}

void CISPBESProcDrvRidez::CountUnlock() {
    if (--gCountDepth) return;
    // The owner is cleared while the lock is still held. Done afterwards, it could wipe out the
    // entry of the next holder.
    gCountOwner = nullptr;
    ZIV_lock_unlock(&gCountLock);
}

CISPBESProcDrvRidez::CISPBESProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfigRidez* config,
                                         CISPLogicalDMAManagerRidez* dma)
    : CISPBESProcDrv(name, parent), mConfig(config) {
    memset(mSel, kNoSet, sizeof mSel);
    // Write passes this section with every register, so it has to be known before Reset runs
    // below.
    if (mConfig) mSection = mConfig->GetSectionIdFromOffset(kSectionProbe);
    suspendFunc = &CISPBESProcDrvRidez::Suspend;
    resumeFunc = &CISPBESProcDrvRidez::Resume;
    CountLock();
    // The load happens under the lock, so a second driver made at the same time waits until both
    // microcontrollers have been handled.
    if (++staticCount == 1) {
        LoadWarpM3();
        LoadSensorM3();
    }
    CountUnlock();
    SetRegConfig_private(config, dma);
    mGdcEnable = false;
    // Last, since it needs the configuration and section set above.
    Reset();
}

CISPBESProcDrvRidez::~CISPBESProcDrvRidez() {
    CountLock();
    // The test for zero keeps the count from wrapping. The stops run under the lock, so a driver
    // being constructed meanwhile waits and then loads again as the first one.
    if (staticCount && --staticCount == 0) {
        StopWarpM3();
        StopSensorM3();
    }
    CountUnlock();
}

// Old bindings are dropped first, even when there is no manager, so no channel of an earlier
// manager remains. The configuration itself was stored by the constructor.
void CISPBESProcDrvRidez::SetRegConfig_private(CIspHWRegConfigRidez*, CISPLogicalDMAManagerRidez* dma) {
    mManager = dma;
    for (CISPLogicalDMARidez*& d : mDma) d = nullptr;
    if (!dma) return;
    for (const sBinding& b : kBindings) mDma[b.index] = dma->GetDma(b.id, false);
}

// Without a configuration reads give 0 and writes are dropped.
uint32_t CISPBESProcDrvRidez::Read(uint32_t offset) const { return mConfig ? mConfig->ReadRawReg(offset) : 0; }

void CISPBESProcDrvRidez::Write(uint32_t offset, uint32_t value) {
    if (mConfig) mConfig->WriteRawReg(mSection, offset, value);
}

// The common scaler check: logs the operation's name and returns false for anything but 0 and 1,
// on which the callers return without writing.
bool CISPBESProcDrvRidez::Known(uint8_t s, const char* op) const {
    if (s < 2) return true;
    RUZ_ERR(__FILE__, "%s(): Scaler %d is not supported in Ridez's BES.\n", op, s);
    return false;
}

int CISPBESProcDrvRidez::Reset() {
    // This covers scaler 1 and the pyramid; of scaler 0 only the enable bit is changed, by the
    // call below.
    for (const sPair& p : kReset) Write(p.offset, p.value);
    EnableScaler(false, 0);
    EnableScaler(false, 1);
    // The table has just zeroed scaler 1's coefficients. Were the old selection kept, the next
    // size change with the same ratio would skip loading them.
    memset(mSel, kNoSet, sizeof mSel);
    mSelSpare = kNoSet;
    mWarpMode = 0;
    return 0;
}

// ---- DMA channels

void CISPBESProcDrvRidez::SetInputDMASize(uint16_t width, uint16_t height, uint32_t format, uint32_t index) {
    CISPLogicalDMARidez* d = Dma(index);
    if (!d) return;
    d->width = width, d->height = height, d->pixelFormat = format;
}

void CISPBESProcDrvRidez::SetInputDMAAddress(uint32_t address, uint16_t stride, uint32_t index) {
    CISPLogicalDMARidez* d = Dma(index);
    if (!d) return;
    // Clears a start position that an earlier use may have left, as the address is taken here as
    // given.
    d->address = address, d->stride = stride, d->hBorder = 0;
}

void CISPBESProcDrvRidez::EnableDMAInput(bool on, uint32_t index) {
    if (CISPLogicalDMARidez* d = Dma(index)) d->SetEnable(on);
}

// The address's offset within its 64-byte line goes to the channel's start
// position: bytes for luma, CbCr pairs (2 bytes) for chroma.
void CISPBESProcDrvRidez::SetDMATransferAddress(uint32_t luma, uint32_t chroma, uint32_t lumaStride,
                                                uint32_t chromaStride, uint8_t scaler) {
    CISPLogicalDMARidez* y = Dma(scaler == 0 ? 5 : 7);
    CISPLogicalDMARidez* c = Dma(scaler == 0 ? 6 : 8);
    // Luma 0x1234 becomes address 0x1200 with start 52; the same chroma address gives (0x1234 / 2)
    // % 32 = 26 pairs.
    if (y) y->address = luma & ~63u, y->stride = lumaStride, y->hBorder = luma % 64, y->kept2 = 0;
    if (c) c->address = chroma & ~63u, c->stride = chromaStride, c->hBorder = (chroma / 2) % 32, c->kept2 = 0;
}

void CISPBESProcDrvRidez::EnableDMAOutput(bool luma, bool chroma, uint8_t scaler) {
    if (CISPLogicalDMARidez* y = Dma(scaler == 0 ? 5 : 7)) y->SetEnable(luma);
    if (CISPLogicalDMARidez* c = Dma(scaler == 0 ? 6 : 8)) c->SetEnable(chroma);
}

// ---- scaler geometry

void CISPBESProcDrvRidez::SetScalerCropStart(int16_t x, int16_t y, uint8_t s) {
    const sRegs* r = Regs(s);
    if (!r) return;
    // The mask also covers the low 16 bits while the value leaves them 0, so setting a start
    // clears its fraction. A negative start is kept as 14-bit two's complement: -2 becomes 0x3FFE.
    constexpr uint32_t kInteger = 0x3FFFu << 16 | 0xFFFF;
    Field(r->cropX, kInteger, static_cast<uint32_t>(x & 0x3FFF) << 16);
    Field(r->cropY, kInteger, static_cast<uint32_t>(y & 0x3FFF) << 16);
}

void CISPBESProcDrvRidez::SetSrcSize(uint32_t w, uint32_t h, uint8_t s) {
    if (const sRegs* r = Regs(s)) Field(r->source, kSize13, Size13(w, h));
}

// 16 fraction bits: 0x10000 is 1:1 and 0x20000 halves the picture.
void CISPBESProcDrvRidez::SetDDAStep(uint32_t x, uint32_t y, uint8_t s) {
    const sRegs* r = Regs(s);
    if (!r) return;
    Field(r->ddaX, kStep, x);
    Field(r->ddaY, kStep, y);
}

void CISPBESProcDrvRidez::SetGridOffset(uint8_t x, uint8_t y, uint8_t) {
    Field(kGridOffset, 0x1F | 0x1Fu << 16, (x & 0x1Fu) | (y & 0x1Fu) << 16);
}

void CISPBESProcDrvRidez::EnableScaler(bool on, uint8_t s) {
    if (!Known(s, "EnableScaler")) return;
    // Bit 0 is a disable bit, hence the inverted value.
    Field(kRegs[s].control, 1, on ? 0 : 1);
}

void CISPBESProcDrvRidez::SetScalerVertNumTap(uint32_t taps, uint8_t s) {
    if (!Known(s, "SetScalerVertNumTap")) return;
    // The field holds the count less one, so 8 taps are stored as 7, the most it can hold. Both
    // fields get the same number.
    const uint32_t t = (taps - 1) & 7;
    Field(kRegs[s].control, kTapFields, t << 5 | t << 8);
}

// Copies one set of kCoeffs values either way, one coefficient per register word. Going out, the
// cast to 16 bits keeps a negative value from spreading into the upper half: -1 is written as
// 0xFFFF. Coming back, the low half regains its sign.
void CISPBESProcDrvRidez::Coefficients(uint32_t base, int16_t* table, bool write) {
    if (!table) return;
    for (uint32_t i = 0; i < kCoeffs; ++i) {
        if (write) Write(base + 4 * i, static_cast<uint16_t>(table[i]));
        else table[i] = static_cast<int16_t>(Read(base + 4 * i) & 0xFFFF);
    }
}

// The four accessors differ only in the table they address: luma or chroma, horizontal or
// vertical. With write false they fill the caller's array from the registers.
void CISPBESProcDrvRidez::ScalerCoeffYHorzAccess(int16_t* t, uint8_t s, bool write) {
    if (Known(s, "ScalerCoeffYHorzAccess")) Coefficients(kRegs[s].coeffYH, t, write);
}
void CISPBESProcDrvRidez::ScalerCoeffYVertAccess(int16_t* t, uint8_t s, bool write) {
    if (Known(s, "ScalerCoeffYVertAccess")) Coefficients(kRegs[s].coeffYV, t, write);
}
void CISPBESProcDrvRidez::ScalerCoeffCHHorzAccess(int16_t* t, uint8_t s, bool write) {
    if (Known(s, "ScalerCoeffCHHorzAccess")) Coefficients(kRegs[s].coeffCH, t, write);
}
void CISPBESProcDrvRidez::ScalerCoeffCHVertAccess(int16_t* t, uint8_t s, bool write) {
    if (Known(s, "ScalerCoeffCHVertAccess")) Coefficients(kRegs[s].coeffCV, t, write);
}

void CISPBESProcDrvRidez::SetOutputPictureSizeFormat(uint16_t inW, uint16_t inH, uint16_t outW, uint16_t outH,
                                                     uint16_t extraLines, uint32_t format, uint8_t optionA,
                                                     uint8_t optionB, uint8_t s, bool updateCoeffs, uint8_t,
                                                     uint32_t dmaFormat, bool fourTap, uint8_t extraWidth,
                                                     uint8_t extraHeight) {
    const bool twoPlane = format >= 4 && format <= 6;
    // Scaler 0 refuses these one-plane formats before any register is touched.
    if (s == 0 && (format == 0 || format == 2)) {
        CLogger::Print("Does not support 1 plane for Halde WARP\n");
        return;
    }
    if (!Known(s, "SetOutputPictureSizeFormat")) return;
    const sRegs& r = kRegs[s];
    // Bit 1 marks two planes, bit 2 a dmaFormat of 20 or 21, bit 3 optionA and bit 4 optionB, the
    // last only with two planes. The mask 0x1E leaves the disable bit and the tap fields out.
    uint32_t bits = (twoPlane ? 2u : 0u) | ((dmaFormat & ~1u) == 20 ? 4u : 0u) | (optionA & 1u) << 3;
    if (twoPlane) bits |= (optionB & 1u) << 4;
    Field(r.control, 0x1E, bits);
    if (s == 1) Field(r.output, kSize13, Size13(outW, uint32_t{outH} + extraLines));
    else Field(r.output, kSize13, Size13(uint32_t{outW} + extraWidth, uint32_t{outH} + extraLines + extraHeight));
    // Without a coefficient update the steps keep their former values too; only format and output
    // size have changed.
    if (!updateCoeffs) return;
    const uint32_t h = Step(inW, outW), v = Step(inH, outH);
    SetDDAStep(h, v, s);
    AlgoMisc* misc = AlgoMisc::mpInstance;
    int8_t set = 0;
    // The set comes from AlgoMisc when an instance exists, otherwise from the built-in tables.
    // Both paths leave the set's number in set.
    const int16_t* table = misc ? misc->GetBESCoeffs(h, set) : scalertaps::BesSet(set = scalertaps::SetForRatio(h));
    int16_t copy[kCoeffs];
    // Luma and chroma share the horizontal set, so one remembered number covers both. The local
    // copy is needed because the accessors take a writable array.
    if (table && static_cast<uint8_t>(set) != mSel[0][s]) {
        memcpy(copy, table, sizeof copy);
        ScalerCoeffYHorzAccess(copy, s, true);
        ScalerCoeffCHHorzAccess(copy, s, true);
        mSel[0][s] = static_cast<uint8_t>(set);
    }
    int8_t vset = 0;
    if (fourTap) {
        table = misc ? misc->GetBESCoeffs4Taps(v, vset) : scalertaps::Bes4TapSet(vset = scalertaps::Set4TapForRatio(v));
    } else {
        table = misc ? misc->GetBESCoeffs(v, vset) : scalertaps::BesSet(vset = scalertaps::SetForRatio(v));
    }
    SetScalerVertNumTap(fourTap ? 3 : 8, s);
    // The vertical set is written each time, without comparing it with the one loaded.
    if (table) {
        memcpy(copy, table, sizeof copy);
        ScalerCoeffYVertAccess(copy, s, true);
        mSel[1][s] = static_cast<uint8_t>(vset);
    }
    if ((dmaFormat & ~1u) != 20 && twoPlane) {
        // For these two-plane formats the chroma set is chosen for twice the luma ratio: a luma
        // step of 0x10000 looks up 0x20000. Only the choice of set changes, not the step register.
        const uint32_t v2 = v * 2;
        table = misc ? misc->GetBESCoeffs(v2, vset) : scalertaps::BesSet(vset = scalertaps::SetForRatio(v2));
        if (table) memcpy(copy, table, sizeof copy);
    }
    // In the other cases table and copy still hold the luma vertical set, which chroma then
    // shares.
    if (table) {
        ScalerCoeffCHVertAccess(copy, s, true);
        mSel[2][s] = static_cast<uint8_t>(vset);
    }
}

void CISPBESProcDrvRidez::SetupWarpConfig(uint32_t, uint32_t, uint32_t, uint32_t a4, uint32_t a5, uint32_t, uint32_t,
                                          uint32_t a8, uint32_t a9, uint32_t, uint32_t a11, uint32_t a12) {
    // The range is tested before narrowing to 8 bits; 256 would otherwise turn into scaler 0.
    if (a8 > 0xFF || !Known(static_cast<uint8_t>(a8), "SetupWarpConfig")) {
        if (a8 > 0xFF) Known(0xFF, "SetupWarpConfig");
        return;
    }
    // Here the tap field is taken as given, not as a count less one as in SetScalerVertNumTap.
    const uint32_t t = a4 % 8;
    if (a8 == 1) {
        Field(kRegs[1].control, kTapFields, t << 5 | t << 8);
        return;
    }
    // Scaler 0 has further fields above the taps: a5 in bits 11-12 and a9 in bit 13. Scaler 1
    // returned earlier with its taps alone.
    Field(kRegs[0].control, 0x3FE0, t << 5 | t << 8 | (a5 % 4) << 11 | (a9 % 2) << 13);
    Field(kWarpOptions, 7, (a11 % 4) | (a12 % 2) << 2);
}

// Replaces the whole control word, the disable bit included, so a value from GetWarpConfig can be
// put back unchanged.
void CISPBESProcDrvRidez::SetWarpConfig(uint32_t word) { Write(kRegs[0].control, word); }
uint32_t CISPBESProcDrvRidez::GetWarpConfig() const { return Read(kRegs[0].control); }

void CISPBESProcDrvRidez::ConfigInputSource(uint8_t s, uint8_t source) {
    if (!Known(s, "ConfigInputSource")) return;
    // A source above 4 selects code 0.
    const uint32_t code = source <= 4 ? kSourceCodes[s][source] : 0;
    if (mConfig) mConfig->WriteRegValue(ispreg::kPipeSelFirst[s == 0 ? 22 : 21], code);
}

// ---- auxiliary pyramid

void CISPBESProcDrvRidez::SetAuxPyrProcSrcSize(uint32_t w, uint32_t h, uint32_t, uint32_t) {
    Field(kAuxPyramid + 4, kSize13, Size13(w, h));
}

void CISPBESProcDrvRidez::AuxPyrProcInputConfig(bool, bool, uint32_t select) { Field(kAuxPyramid, 3, select % 4); }

void CISPBESProcDrvRidez::SetAuxPyrProcConfig(bool a, bool b, uint32_t levels, uint32_t) {
    // Bit 2 is set when b is false.
    Field(kAuxPyramid, 4, b ? 0 : 4);
    // This bit is cleared only when a is set and there is at least one level; the one at + 0x50
    // needs at least two.
    Field(kAuxPyramid + 0x38, 1, (!a || levels == 0) ? 1 : 0);
    // Counts levels from 2 upward in two bits: 2 gives 0, 3 gives 1, 5 gives 3, and 6 wraps to 0.
    const uint32_t high = levels >= 2 ? ((levels + 2) % 4) << 9 : 0;
    Field(kAuxPyramid + 0x50, 1 | 3u << 9, ((!a || levels < 2) ? 1u : 0u) | high);
}

// This and GDCLUTAccess write no register; they only log, and only at error level or above.
void CISPBESProcDrvRidez::SetGDCOpticalCenter(uint32_t, uint32_t) {
    if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE__, "Obsolete function, use SetGDCM3Buffer() instead");
}

void CISPBESProcDrvRidez::GDCLUTAccess(int16_t*, bool) {
    if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE__, "Obsolete function, use SetGDCM3Buffer() instead");
}
