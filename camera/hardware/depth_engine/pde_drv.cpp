// The depth engine driver's preparation and per-frame programming of the
// live window (the PIO-DMA copies are in pde_copy.cpp).
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/reg_field.h"
#include "camera/hardware/depth_engine/regs_update.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/device.h"

using namespace zuriri;

namespace {

constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'
// Indexed by the driver's read channel, giving the record in the window: channel 2 is record 3, so
// its words start at kRmaChannel0 + 3 * kRmaStride.
constexpr uint32_t kRmaRecord[5] = {0, 1, 3, 4, 5};
// Clears the low six bits, which leaves a 64-byte boundary: 0x1234 becomes 0x1200.
constexpr uint32_t kAddrMask = ~0x3Fu;

// How PrepareCfg treats one register-set type: scaled goes to scaledOutput, size picks how the
// picture sizes are derived, send 0 leaves the computed image unsent, and computeOnlyCached skips
// the computation unless the caller asks for caching.
struct sTypeRow {
    RUStage stage, stageKind12;  // the preset, and the one kinds 1 and 2 select
    uint8_t scaled, size, send, computeOnlyCached;
};
enum : uint8_t { kPlain, kRegistration, kPortrait };
// The index is the caller's type, so the order of the rows matters. Type 10 computes preset 18
// without sending it; SetSplitPDMode sends that preset once the split mode is set. Types 7, 11 and
// 20 compute only on a caching call and otherwise send the cached image.
constexpr sTypeRow kTypes[22] = {
    {1, 15, 1, kPlain, 1, 0},       {10, 10, 0, kPlain, 1, 0},    {2, 2, 1, kPlain, 1, 0},
    {8, 8, 0, kRegistration, 1, 0}, {0, 14, 1, kPlain, 1, 0},     {9, 9, 0, kPlain, 1, 0},
    {7, 7, 0, kRegistration, 1, 0}, {11, 11, 0, kPortrait, 1, 1}, {12, 12, 0, kPortrait, 1, 0},
    {13, 13, 0, kPortrait, 1, 0},   {18, 18, 0, kPlain, 0, 0},    {19, 19, 0, kPlain, 1, 1},
    {20, 20, 0, kPlain, 1, 0},      {21, 21, 0, kPlain, 1, 0},    {14, 14, 0, kPlain, 1, 0},
    {26, 26, 0, kPlain, 1, 0},      {25, 25, 0, kPlain, 1, 0},    {24, 24, 0, kPlain, 1, 0},
    {23, 23, 0, kPlain, 1, 0},      {19, 19, 0, kPlain, 1, 0},    {29, 29, 0, kPlain, 1, 1},
    {30, 30, 0, kPlain, 1, 0},
};

// Write channel by driver number: its block and whether it is tiled.
uint32_t wmaBlock(ePDEWMACh ch) {
    // Channels 0 to 4 have addresses of their own, while 5 to 14 lie 48 bytes apart: channel 8 is
    // 0x1F140 + 48 * 3 = 0x1F1D0. Above 14 the result is 0, so callers check the channel first.
    switch (ch) {
        case 0: return 0x1F074;
        case 1: return 0x1F040;
        case 2: return 0x1F0A8;
        case 3: return 0x1F0D8;
        case 4: return 0x1F10C;
        default: return ch <= 14 ? 0x1F140 + 48 * (ch - 5) : 0;
    }
}

// Fills the target, registration and output sizes. The cases are tried in order: a crop or a
// missing last coordinate wins over the platform, and the platform wins over portrait. Portrait
// replaces the output size at the end, whichever registration size was chosen.
void registrationSize(RUUserParams& u, unsigned width, unsigned height, bool crop, short xLast, short yLast, bool kqn,
                      bool portrait) {
    u.targetWidth = width;
    u.targetHeight = height;
    if (xLast == 0 || yLast == 0 || crop) {
        u.regWidth = 1920;
        // The ratio is height over width: 360 x 640 gives 1.78 and so 1080 lines, 480 x 640 gives
        // 1.33 and so 1440.
        u.regHeight = static_cast<double>(height) / width >= 1.5 ? 1080 : 1440;
    } else if (kqn) {
        u.regWidth = static_cast<uint16_t>(xLast);
        u.regHeight = static_cast<uint16_t>(yLast);
    } else if (portrait) {
        u.regWidth = 1471;
        u.regHeight = 1103;
    } else {
        // Scales the last coordinates down by 2.1 and truncates: 4032 x 3024 becomes 1920 x 1440.
        u.regWidth = static_cast<uint16_t>(static_cast<float>(xLast) / 2.1f);
        u.regHeight = static_cast<uint16_t>(static_cast<float>(yLast) / 2.1f);
    }
    u.outputWidth = static_cast<uint16_t>(width);
    u.outputHeight = static_cast<uint16_t>(height);
    if (portrait) {
        u.outputHeight = 640;
        // Here the ratio is width over height: 1920 x 1080 gives 1.78 and so 360, 640 x 480 gives
        // 1.33 and so 480.
        u.outputWidth = static_cast<double>(width) / height > 1.5 ? 360 : 480;
    }
}

// Whether [offset, offset + stride · rows) fits a buffer of `size` bytes
// and a row of `rowBytes` fits its stride.
bool fits(uint64_t size, uint64_t offset, uint64_t stride, uint64_t rows, uint64_t rowBytes) {
    if (stride < rowBytes) return false;
    // The offset is tested first because size - offset is unsigned and would wrap to a huge value.
    // With size 1000, offset 100, stride 320 and 3 rows, 960 bytes are needed and 900 are left, so
    // the answer is false.
    return offset <= size && stride * rows <= size - offset;
}

}  // namespace

uint32_t CPDEDrv::Rd(uint32_t offset) const {
    return ZIV_reg_read32(reinterpret_cast<uintptr_t>(RegisterBaseGet()) + offset);
}

void CPDEDrv::Wr(uint32_t offset, uint32_t value) {
    ZIV_reg_write32(reinterpret_cast<uintptr_t>(RegisterBaseGet()) + offset, value);
}

// Read-modify-write that keeps the bits outside lo to hi; a value too wide for the field is cut by
// the mask and cannot spill into its neighbours. The two accesses are not atomic, so nothing else
// may change the word in between.
void CPDEDrv::WrBits(uint32_t offset, unsigned lo, unsigned hi, uint32_t value) {
    const uint32_t mask = FieldMask(lo, hi);
    Wr(offset, (Rd(offset) & ~mask) | ((value << lo) & mask));
}

// Returns a block at the asked alignment, which must be a power of two, or null. The raw pointer
// is kept in the 8 bytes before the block, where aligned_free finds it, so the block must go back
// through aligned_free.
void* CPDEDrv::allocateAligneddMem(unsigned long size, unsigned long alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    auto* raw = static_cast<uint8_t*>(CIspHWRegConfigRidez::SharedAlloc(size + alignment + 8, kTagMisc));
    if (!raw) return nullptr;
    // Skips 8 bytes for the saved pointer before rounding up, so that it lies inside the
    // allocation. With raw 0x1004 and alignment 64, 0x104B rounds down to 0x1040 and the pointer
    // goes to 0x1038.
    const uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + 8 + alignment - 1) & ~(uintptr_t{alignment} - 1);
    memcpy(reinterpret_cast<void*>(block - 8), &raw, sizeof(raw));
    return reinterpret_cast<void*>(block);
}

void CPDEDrv::aligned_free(void* block) {
    if (!block) return;
    void* raw = nullptr;
    memcpy(&raw, static_cast<uint8_t*>(block) - 8, sizeof(raw));
    if (CSharedMemory::instance) CSharedMemory::instance->Free(raw);
}

// Stores settings for later; they reach the computation when CommonStart copies them into mUser.
// An unknown input format returns false and keeps the previous format, yet the switches and the
// depth scale are still taken. A null p changes nothing and returns true.
bool CPDEDrv::SetRuParams(const sRuParams* p) {
    if (!p) return true;
    bool known = true;
    if (const sRuInputFormat* f = p->inputFormat) {
        uint32_t depth = 0;
        uint8_t packed = 0;
        if (f->code == 1 && f->subCode == 0) {
            depth = 10;
            packed = 1;
        } else if (f->code == 1 && f->subCode == 1) {
            depth = 10;
        } else if (f->code == 15 && f->subCode == 1) {
            depth = 12;
        } else if (f->code == 3 && f->subCode == 1) {
            depth = 14;
        } else {
            known = false;
        }
        if (known) {
            mBitDepth = depth;
            mPacked = packed;
            mLineValue = f->lineBytes;
            mAltPacking = f->altPacking;
        }
    }
    mSwitch[0] = p->rgSelect;
    mSwitch[1] = p->longStages;
    mSwitch[2] = p->longStagesFullRange;
    mSwitch[3] = p->ignoreDistortion;
    mDepthScale = mKqn ? 3.15 : 2.5875;
    return known;
}

// Starts the parameters afresh for each preparation, so that a phase shift or crop of an earlier
// call does not carry over, then fills in what SetRuParams stored. It must run before a caller
// sets its own fields, which it would otherwise wipe.
void CPDEDrv::CommonStart() {
    if (!mUser) return;
    *mUser = RUUserParams{};
    mUser->inputPacked = mPacked;
    mUser->altPacking = mAltPacking;
    mUser->inputLineBytes = mLineValue;
    mUser->inputBitDepth = mBitDepth;
    mUser->rgSelect = mSwitch[0];
    mUser->longStages = mSwitch[1];
    mUser->longStagesFullRange = mSwitch[2];
    mUser->ignoreDistortion = mSwitch[3];
    mUser->depthScale = mDepthScale;
}

// Chooses the preset from type and kind, computes it if the row calls for that, caches it on
// request and sends it. When the computation is skipped the cached image is sent, so such a type
// needs an earlier successful call with cache set.
long CPDEDrv::PrepareCfg(const uint8_t* calib, size_t calibBytes, eCPDERegsType type, unsigned kind, unsigned width,
                         unsigned height, bool crop, short, short, short cropXLast, short cropYLast, bool cache) {
    if (!mUpdate || !mUser || !mUpdate->Allocated()) return kNoImage;
    CommonStart();
    // A type past the table is used as the preset number itself, with plain sizes and a send: type
    // 27 selects preset 27.
    sTypeRow row = type < 22 ? kTypes[type] : sTypeRow{type, type, 0, kPlain, 1, 0};
    const RUStage stage = (kind == 1 || kind == 2) ? row.stageKind12 : row.stage;
    const bool compute = !row.computeOnlyCached || cache;
    mUser->scaledOutput = row.scaled;
    if (row.size == kPlain) {
        mUser->outputWidth = static_cast<uint16_t>(width);
        mUser->outputHeight = static_cast<uint16_t>(height);
    } else {
        registrationSize(*mUser, width, height, crop, cropXLast, cropYLast, mKqn, row.size == kPortrait);
    }
    if (kind == 1 || kind == 2) {
        // Kinds 1 and 2 differ only in the sign of this quarter shift; both take stageKind12.
        mUser->phaseShift = kind == 1 ? -0.25 : 0.25;
        mUser->phaseShiftEnable = 1;
    }
    long result = 0;
    if (compute) {
        result = mUpdate->CreateRegistersList(calib, calibBytes, stage, *mUser);
        if (result != 0) {
            // The live window keeps the image it had: a failed computation
            // leaves only reset values, which the block must not run on.
            RUZ_ERR(__FILE__, "PrepareCfg: preset %u not computed (%ld), nothing sent\n", stage, result);
            return result;
        }
        // Reached only after a successful computation, so a failed one never replaces a cached
        // image.
        if (cache) mUpdate->CopyToCache(stage);
    }
    if (row.send) {
        const int copied =
            CopyToRegsPIODMA(static_cast<zuririRegs_t*>(RegisterBaseGet()), static_cast<int>(stage), !compute);
        if (copied != 0) return copied;
    }
    return result;
}

// Uses preset 27 whatever the type; the type matters only for 19, which also takes picRef as a yes
// or no. The image comes from the working set, as nothing is cached here.
long CPDEDrv::PrepareCfgP812(const uint8_t* calib, size_t calibBytes, eCPDERegsType type, unsigned width,
                             unsigned height, uint32_t picRef) {
    if (!mUpdate || !mUser || !mUpdate->Allocated()) return kNoImage;
    CommonStart();
    mUser->outputWidth = static_cast<uint16_t>(width);
    mUser->outputHeight = static_cast<uint16_t>(height);
    if (type == 19) mUser->picRefSelect = picRef != 0;
    const long result = mUpdate->CreateRegistersListP812(calib, calibBytes, 27, *mUser);
    if (result != 0) {
        RUZ_ERR(__FILE__, "PrepareCfgP812: preset 27 not computed (%ld), nothing sent\n", result);
        return result;
    }
    const int copied = CopyToRegsPIODMA(static_cast<zuririRegs_t*>(RegisterBaseGet()), 27, false);
    return copied != 0 ? copied : result;
}

// Recomputes the target-camera part of a preset for a new crop and writes it straight into the
// window through a WindowSink, not by PIO DMA. Nothing is written if the update fails, and the
// return value is 0 either way.
long CPDEDrv::SetDepthScaleCrop(const uint8_t* calib, size_t calibBytes, eCPDERegsType type, unsigned width,
                                unsigned height, bool crop, short cropXStart, short cropYStart, short cropXLast,
                                short cropYLast) {
    if (!mUpdate || !mUser) return 0;
    CommonStart();
    RUStage stage;
    // The same presets as the kTypes rows of these types for a kind other than 1 and 2, so the two
    // must be changed together. Other types leave the window alone.
    switch (type) {
        case 0: stage = 1; break;
        case 2: stage = 2; break;
        case 4: stage = 0; break;
        case 3: stage = 8; break;
        case 6: stage = 7; break;
        default: return 0;
    }
    if (type == 3 || type == 6) {
        registrationSize(*mUser, width, height, crop, cropXLast, cropYLast, mKqn, false);
    } else {
        mUser->scaledOutput = 1;
        mUser->outputWidth = static_cast<uint16_t>(width);
        mUser->outputHeight = static_cast<uint16_t>(height);
    }
    mUser->cropXStart = cropXStart;
    mUser->cropXLast = cropXLast;
    mUser->cropYStart = cropYStart;
    mUser->cropYLast = cropYLast;
    mUser->cropEnable = crop;
    if (mUpdate->UpdateRegistersForTargetCamera(calib, calibBytes, stage, *mUser) == 0) {
        WindowSink live(reinterpret_cast<uintptr_t>(RegisterBaseGet()));
        mUpdate->CopyToRegs(live, true);
    }
    return 0;
}

// Picks the split mode, passes it to the register update and sends preset 18 from the working
// image. Forced wins over all else and gives 2; a tall input of at least 1100 lines gives 1; the
// rest give 0. PrepareCfg with type 10 computes that preset and leaves the sending to this call.
int CPDEDrv::SetSplitPDMode(unsigned a, unsigned inputHeight, unsigned c, bool tall, unsigned d, unsigned e,
                            bool forced) {
    if (forced) {
        mSplitMode = 2;
    } else if (inputHeight >= 1100 && tall) {
        mSplitMode = 1;
    } else {
        mSplitMode = 0;
        // Only logged: mode 0 is still set and the preset still sent.
        if (inputHeight < 512)
            RUZ_ERR(__FILE__, "inputHeight is too small (%u), PCE does not support resolution smaller than 128x128\n",
                    inputHeight);
    }
    if (!mUpdate) return kCopyNoMemory;
    mUpdate->SetSplitPDMode(a, inputHeight, c, mSplitMode, d, e);
    return CopyToRegsPIODMA(static_cast<zuririRegs_t*>(RegisterBaseGet()), 18, false);
}

// Changes the stride of read channel 0 or 1 after checking it against the buffer size that
// SetRMAChannel recorded.
bool CPDEDrv::SetRMAStride(ePDERMACh ch, unsigned stride) {
    if (ch > 1) return false;
    const uint32_t rec = kRmaChannel0 + kRmaStride * kRmaRecord[ch];
    // Keeps the bits the stride field holds, which rounds down to a multiple of 64: 1000 becomes
    // 960.
    const uint32_t s = stride & FieldMask(6, 29);
    const uint32_t rows = GetField(Rd(rec + 28), 16, 29);
    // A size of 0 means that no buffer has been accepted for the channel yet, so there is nothing
    // to check against.
    if (mRmaSize[ch] && !fits(mRmaSize[ch], 0, s, rows, 0)) {
        RUZ_ERR(__FILE__, "read channel %u: stride %u x %u rows exceeds its buffer (%u)\n", ch, s, rows, mRmaSize[ch]);
        return false;
    }
    Wr(rec + 20, s);
    return true;
}

// Checks the buffer against the stride and row count already in the live window, so the preset's
// image must have been sent first. A refused buffer leaves both the address and the recorded size
// as they were.
bool CPDEDrv::SetRMAChannel(ePDERMACh ch, void* address, unsigned size) {
    if (ch > 4 || !address) return false;
    const uint32_t rec = kRmaChannel0 + kRmaStride * kRmaRecord[ch];
    const uint32_t stride = Rd(rec + 20) & FieldMask(6, 29);
    const uint32_t rows = GetField(Rd(rec + 28), 16, 29);
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (a > 0xFFFFFFFFu || (a & 0x3F) != 0 || !fits(size, 0, stride, rows, 0)) {
        RUZ_ERR(__FILE__, "read channel %u: buffer of %u bytes at 0x%llx cannot hold %u rows of %u bytes\n", ch, size,
                static_cast<unsigned long long>(a), rows, stride);
        return false;
    }
    mRmaSize[ch] = size;
    Wr(rec + 16, static_cast<uint32_t>(a) & kAddrMask);
    return true;
}

bool CPDEDrv::SetRMAChannelDR(ePDERMACh ch, void* address, unsigned size, unsigned stride) {
    const uint32_t rg = Rd(kRg + 0xB8);
    // The fields hold the size minus one: 239 and 319 mean 240 x 320.
    const uint32_t w = GetField(rg, 0, 9) + 1, h = GetField(rg, 16, 25) + 1;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (ch == 0 && (!address || a > 0xFFFFFFFFu || (a & 0x3F) != 0 || !fits(size, 0, stride, 2 * h, w))) {
        RUZ_ERR(__FILE__, "refinement read: %u bytes cannot hold %u rows of %u\n", size, 2 * h, stride);
        return false;
    }
    const uint32_t rec = kRmaChannel0;
    if (ch == 0) Wr(rec + 16, static_cast<uint32_t>(a) & kAddrMask);
    // Half the width goes in the low part and twice the height in the high part: 240 x 320 gives
    // 120 and 640, or 0x02800078. The same pair goes into kTop + 0xB0 below, and the two must
    // agree.
    Wr(rec + 28, (w / 2) | (2 * h) << 16);
    WrBits(kTop + 0xB0, 2, 11, w / 2);
    WrBits(kTop + 0xB0, 16, 31, 2 * h);
    Wr(rec + 20, stride);
    Wr(kPpcommon + 0x30, 0);
    WrBits(kTop + 0x74, 0, 3, 0xD);
    Wr(kIscl0, 0x40000001);
    return true;
}

// Clears, among others, the words at 0x000 and 0x07C in which WriteWma sets a bit per channel, so
// channels have to be set up again after this.
void CPDEDrv::ResetWMAChannels() {
    for (uint32_t o : {0x000u, 0x07Cu, 0x080u, 0x084u}) Wr(kWmaCommon + o, 0);
}

// Sends channels 0 and 1 to the tiled form and the rest to the plain one. Channels 3 and 4 are
// refused on this path, since the plain form has no case for them; they need a direct call to
// SetWMAChannelBufferTiled.
bool CPDEDrv::SetWMAChannel(ePDEWMACh ch, CBuffer* buffer, unsigned offset) {
    if (!buffer) return false;
    void* address = buffer->BlockAddress(0);
    const uint32_t stride = buffer->BlockStride(0), size = buffer->BlockSize(0);
    if (ch <= 1) return SetWMAChannelBufferTiled(ch, address, stride, size, offset);
    return SetWMAChannelBuffer(ch, address, stride, size, offset);
}

// Common end of both buffer setters; both checks come before the first write, so a refused buffer
// leaves the channel as it was. The alignment test applies to the sum: address 0x1020 with offset
// 0x20 starts at 0x1040 and passes.
bool CPDEDrv::WriteWma(ePDEWMACh ch, uint32_t address, uint32_t stride, uint32_t width, uint32_t height,
                       unsigned heightBits, unsigned size, unsigned offset, unsigned bytesPerPixel) {
    const uint32_t block = wmaBlock(ch);
    // A size of 0 skips the bounds check altogether. A bytesPerPixel of 0 skips just the test of
    // row against stride.
    if (size && !fits(size, offset, stride, height, uint64_t{width} * bytesPerPixel)) {
        RUZ_ERR(__FILE__, "write channel %u: %u rows of %u bytes at offset %u exceed its buffer (%u)\n", ch, height,
                stride, offset, size);
        return false;
    }
    // A start below the buffer (the block writes from a 64-byte boundary)
    // or beyond 32 bits is not the caller's buffer.
    if (uint64_t{address} + offset > 0xFFFFFFFFu || ((address + offset) & 0x3F) != 0) {
        RUZ_ERR(__FILE__, "write channel %u: start 0x%x + %u is not 64-byte aligned\n", ch, address, offset);
        return false;
    }
    WrBits(kWmaCommon + 0x000, ch, ch, 1);
    WrBits(kWmaCommon + 0x07C, ch, ch, 1);
    Wr(block, 1);
    Wr(block + 24, stride);
    // heightBits is the bit just above the height field, which begins at bit 16: 28 gives 12 bits
    // (up to 4095 rows), 27 gives 11 (up to 2047).
    Wr(block + 32, (width & FieldMask(0, 13)) | (height & FieldMask(0, heightBits - 17)) << 16);
    Wr(block + 20, (address + offset) & kAddrMask);
    return true;
}

bool CPDEDrv::SetWMAChannelBufferTiled(ePDEWMACh ch, void* address, unsigned stride, unsigned size, unsigned offset) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (!address || a > 0xFFFFFFFFu) return false;
    uint32_t w, h;
    if (ch == 0 || ch == 1) {
        const uint32_t s = Rd(kRgs1 + 0x08);
        w = GetField(s, 0, 9) + 1;
        h = GetField(s, 16, 25) + 1;
    } else if (ch == 3 || ch == 4) {
        // The refit's intermediate (3) and the front colour pass's (4).
        const uint32_t rg = Rd(kRg + 0xB8);
        const uint32_t rw = GetField(rg, 0, 9) + 1, rh = GetField(rg, 16, 25) + 1;
        w = rw / 2;
        h = 2 * rh;
        // The caller's stride is replaced by one derived from the width, cut to a multiple of 64:
        // a width of 240 gives 272 and so 256, which holds the 120 two-byte pixels of a row.
        stride = ((rw - 1) + 33) & 0x7C0;
    } else {
        return false;
    }
    if (!WriteWma(ch, static_cast<uint32_t>(a), stride, w, h, 28, size, offset, 2)) return false;
    if (ch == 3) WrBits(kWmaCommon + 0x02C, 0, 0, 1);
    return true;
}

// Takes width and height from the geometry in the live window, so the image must be in place
// before a buffer is set. Channels without a case here are refused.
bool CPDEDrv::SetWMAChannelBuffer(ePDEWMACh ch, void* address, unsigned stride, unsigned size, unsigned offset) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (!address || a > 0xFFFFFFFFu) return false;
    const uint32_t rg = Rd(kRg + 0xB8), rgs = Rd(kRgs1 + 0x08);
    const uint32_t rgW = GetField(rg, 0, 9) + 1, rgH = GetField(rg, 16, 25) + 1;
    const uint32_t sW = GetField(rgs, 0, 9) + 1, sH = GetField(rgs, 16, 25) + 1;
    uint32_t w, h;
    switch (ch) {
        case 5:
            // The channel is written as a single row that leaves 64 bytes of the buffer unused. A
            // size of 4096 gives width 504 and stride 4032; the minimum of 128 gives 8 and 64.
            // Smaller sizes are turned away before the unsigned subtractions could wrap. The
            // bounds check then allows an offset of at most 64.
            if (size < 128) return false;
            w = size / 8 - 8;
            h = 1;
            stride = size - 64;
            return WriteWma(ch, static_cast<uint32_t>(a), stride, w, h, 27, size, offset, 0);
        case 8:
        case 9:
            w = rgW;
            h = rgH;
            break;
        case 10:
            // Dropping bit 0 of the stored width halves it, rounding up: a width of 240 is stored
            // as 239 and gives 120, while 241 gives 121. Channel 14 halves by division and rounds
            // down.
            w = GetField(rg, 1, 9) + 1;
            h = rgH;
            break;
        case 12:
        case 13:
            w = sW;
            h = sH;
            break;
        case 14:
            w = sW / 2;
            h = sH;
            break;
        default: return false;
    }
    return WriteWma(ch, static_cast<uint32_t>(a), stride, w, h, 27, size, offset, 2);
}

// Enables a tiled channel and changes just its address; stride and size keep what was programmed
// before. The shift by 6 here and the field's start at bit 6 cancel out, so the address lands in
// place without its low six bits.
void CPDEDrv::setMemForOutputTileWma(ePDEWMACh ch, unsigned long address) {
    if (ch != 0 && ch != 1 && ch != 3 && ch != 4) return;
    const uint32_t block = wmaBlock(ch);
    WrBits(kWmaCommon + 0x000, ch, ch, 1);
    WrBits(kWmaCommon + 0x07C, ch, ch, 1);
    Wr(block, 1);
    WrBits(block + 20, 6, 31, static_cast<uint32_t>(address) >> 6);
}

// Group 5 starts what groups 0 and 1 start singly, and group 6 writes three further triggers.
// Other numbers do nothing.
void CPDEDrv::DMATrigger(ePDERMACh group) {
    switch (group) {
        case 0: Wr(kTop + 0x3C, 1); break;
        case 1: Wr(kTop + 0x40, 1); break;
        case 5:
            Wr(kTop + 0x3C, 1);
            Wr(kTop + 0x40, 1);
            break;
        case 6:
            for (uint32_t o : {0x48u, 0x4Cu, 0x50u}) Wr(kTop + o, 1);
            break;
        default: break;
    }
}

// Writes the word that StoreRMADoneStatus reads, so a caller that needs those flags has to store
// them first.
void CPDEDrv::DMAResetStatus() {
    Wr(kWmaCommon + 0x0A8, ~0u);
    Wr(kWmaCommon + 0x0B0, ~0u);
    Wr(kTop + 0x2C, ~0u);
}

void CPDEDrv::StoreRMADoneStatus() { mSavedReadStatus = Rd(kTop + 0x2C); }

// Reports 0 for a channel whose enable bit is clear, so that an old count is not taken for new
// data. Channel 5 is returned whatever its enable bit says. The counters are 22 bits wide and 8
// bytes apart.
uint32_t CPDEDrv::GetWMADataCounter(ePDEWMACh ch) const {
    if (ch > 14) return 0;
    const uint32_t counter = GetField(Rd(kWmaCommon + 0x0E8 + 8 * ch), 0, 21);
    if (ch == 5) return counter;
    return GetField(Rd(kWmaCommon), ch, ch) ? counter : 0;
}

// Only channels 0 and 1 have a size word; others give 0 x 0. Either pointer may be null.
void CPDEDrv::GetRMASize(ePDERMACh ch, unsigned short* width, unsigned short* height) const {
    uint32_t word = 0;
    if (ch == 0) word = Rd(kTop + 0x0B0);
    if (ch == 1) word = Rd(kTop + 0x0C4);
    if (width) *width = static_cast<unsigned short>(word & 0xFFFF);
    if (height) *height = static_cast<unsigned short>(word >> 16);
}

void CPDEDrv::GetRGSize(unsigned short* width, unsigned short* height) const {
    const uint32_t rg = Rd(kRg + 0xB8);
    if (width) *width = static_cast<unsigned short>(GetField(rg, 0, 9) + 1);
    if (height) *height = static_cast<unsigned short>(GetField(rg, 16, 25) + 1);
}

// The origin is the words' field at bits 16-25 (312 for a 640-wide
// picture): the whole words would put every matched point on one side of
// it, and the line fit's region test would never pass.
void CPDEDrv::GetRgROI0(unsigned* x, unsigned* y) const {
    if (x) *x = GetField(Rd(kRg + 0xB0), 16, 25);
    if (y) *y = GetField(Rd(kRg + 0xB4), 16, 25);
}

uint32_t CPDEDrv::GetPSBDepthBin0() const { return Rd(kPp0 + 8 * kPpStride + 0x50); }

// If no parameters are available, mShift keeps its previous bytes, which are zero at first.
void CPDEDrv::SetShiftParams() {
    sShiftParams p{};
    if (mUpdate && mUpdate->getShiftParams(p)) memcpy(mShift, p.bytes, sizeof(mShift));
}

// Derives the region from the size and strides programmed in write channels 8 and 10, so those
// must be set up before the call. Any output pointer may be null, and results are cut to 16 bits.
void CPDEDrv::GetSplitPdMetaData(uint16_t a, uint16_t b, uint16_t* x0, uint16_t* y0, uint16_t* x1, uint16_t* y1,
                                 uint16_t* w, uint16_t* h, uint16_t* stride8, uint16_t* stride10, uint16_t* shift,
                                 uint16_t* scale) const {
    const bool big = GetField(Rd(kIscl0), 8, 10) == 7;
    // f is the picture step per output cell and m the margin added to the start. With a = 0 and 40
    // cells, the small case gives x0 = 60 and x1 = 40 * 16 + 60 = 700; the big one gives 120 and
    // 1400.
    const uint32_t f = big ? 32 : 16, m = big ? 120 : 60;
    const uint32_t size8 = Rd(wmaBlock(8) + 32);
    const uint16_t ww = static_cast<uint16_t>(GetField(size8, 0, 13)),
                   hh = static_cast<uint16_t>(GetField(size8, 16, 29));
    const uint16_t xx = static_cast<uint16_t>(a + m), yy = static_cast<uint16_t>(b + m);
    if (x0) *x0 = xx;
    if (y0) *y0 = yy;
    if (w) *w = ww;
    if (h) *h = hh;
    if (x1) *x1 = static_cast<uint16_t>(ww * f + xx);
    if (y1) *y1 = static_cast<uint16_t>(hh * f + yy);
    if (stride8) *stride8 = static_cast<uint16_t>(Rd(wmaBlock(8) + 24));
    if (stride10) *stride10 = static_cast<uint16_t>(Rd(wmaBlock(10) + 24));
    // A register value of 0 gives 16. A value of 1 gives 65520, which is -16 when read as a signed
    // 16-bit number.
    if (shift) *shift = static_cast<uint16_t>(16 - 32 * Rd(kRg + 0xCC));
    if (scale) *scale = big ? 16384 : 8192;
}

void CPDEDrv::FillDepthConfig(PCEDepthConfig& out) const {
    if (mUpdate) mUpdate->FillDepthConfig(out);
}

double CPDEDrv::GetNormalizedDxToCanoncialDisparity(double* offset, double* slope) const {
    return mUpdate ? mUpdate->GetNormalizedDxToCanonicalDisparity(offset, slope) : 0;
}

// ---- the refinement block

namespace {

// eGDRRMACh → GR record; 7, 8 and above 14 name none.
constexpr int8_t kGrOf[15] = {2, 5, 6, 0, 3, 1, 4, -1, -1, 7, 8, 9, 10, 11, 12};
// eGDRWMACh → GW record.
constexpr uint8_t kGwOf[7] = {1, 2, 3, 4, 5, 6, 0};

}  // namespace

uint32_t CGDRDrv::Rd(uint32_t offset) const {
    return ZIV_reg_read32(reinterpret_cast<uintptr_t>(RegisterBaseGet()) + offset);
}

void CGDRDrv::Wr(uint32_t offset, uint32_t value) {
    ZIV_reg_write32(reinterpret_cast<uintptr_t>(RegisterBaseGet()) + offset, value);
}

// The block reads and writes whole rows at the programmed stride from the
// address down to its 64-byte boundary: the buffer must start there, lie
// below 4 GiB and hold stride × rows.
bool CGDRDrv::bufferFits(const char* what, uint32_t ch, void* address, unsigned size, uint32_t stride, uint32_t rows) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (a && a <= 0xFFFFFFFFu && (a & 0x3F) == 0 && fits(size, 0, stride, rows, 0)) return true;
    RUZ_ERR(__FILE__, "%s channel %u: buffer 0x%llx of %u bytes cannot hold %u x %u\n", what, ch,
            static_cast<unsigned long long>(a), size, stride, rows);
    return false;
}

// The range test has to come before the table lookup, which has 15 entries. Stride and rows come
// from the live record, so the refinement image must be sent before buffers are set. Channel 3,
// for example, is record 0.
bool CGDRDrv::GDRSetRMAChannel(uint32_t ch, void* address, unsigned size) {
    if (ch > 14 || kGrOf[ch] < 0) return false;
    const uint32_t rec = kGR0 + kGRStride * kGrOf[ch];
    if (!bufferFits("refinement read", ch, address, size, Rd(rec + 20) & FieldMask(6, 29),
                    GetField(Rd(rec + 28), 16, 29)))
        return false;
    Wr(rec + 16, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) & kAddrMask);
    return true;
}

// The write records keep their stride at +24, rows at +32 and address at +20, where the read
// records use +20, +28 and +16.
bool CGDRDrv::GDRSetWMAChannel(uint32_t ch, void* address, unsigned size) {
    if (ch > 6) return false;
    const uint32_t rec = kGW0 + kGWStride * kGwOf[ch];
    if (!bufferFits("refinement write", ch, address, size, Rd(rec + 24) & FieldMask(6, 29),
                    GetField(Rd(rec + 32), 16, 31)))
        return false;
    Wr(rec + 20, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) & kAddrMask);
    return true;
}

void CGDRDrv::DMATrigger(uint32_t group) {
    // The entries are read-control numbers, started in the order listed: group 7 starts 6 before
    // 3. Group 8 is the first four of group 7.
    static constexpr uint8_t k0[] = {2}, k7[] = {0, 1, 2, 6, 3, 4, 5}, k8[] = {0, 1, 2, 6}, k15[] = {7, 8, 10, 11},
                             k16[] = {7, 8, 9, 10, 11, 12};
    auto run = [&](const uint8_t* list, size_t n) {
        for (size_t i = 0; i < n; ++i) Wr(kGdrRdCtl0 + kGdrRdCtlStride * list[i], 1);
    };
    switch (group) {
        case 0: run(k0, std::size(k0)); break;
        case 7: run(k7, std::size(k7)); break;
        case 8: run(k8, std::size(k8)); break;
        case 15: run(k15, std::size(k15)); break;
        case 16: run(k16, std::size(k16)); break;
        default: break;
    }
}

// The read words at 0x3C and 0x44 are the ones GDRStoreRMADoneStatus saves, so store them before
// this call if they are needed.
void CGDRDrv::GDRDMAResetStatus() {
    for (uint32_t o : {0x38u, 0x40u, 0x48u, 0x50u, 0x58u}) Wr(kGdrWmaCtl + o, ~0u);
    for (uint32_t o : {0x34u, 0x3Cu, 0x44u, 0x4Cu, 0x54u}) Wr(kGdrRmaCtl + o, ~0u);
}

void CGDRDrv::GDRStoreRMADoneStatus() {
    mSaved[0] = Rd(kGdrRmaCtl + 0x3C);
    mSaved[1] = Rd(kGdrRmaCtl + 0x44);
}

// Types 0 to 6 are reordered, so type 1 gives preset 4 and type 4 gives preset 1. Larger types
// fall back to preset 0.
uint32_t CGDRDrv::GdrStageOf(uint32_t type) {
    static constexpr uint8_t kStage[7] = {0, 4, 5, 6, 1, 2, 3};
    return type < 7 ? kStage[type] : 0;
}

// The alternative use case matters only for boards 226 and 227; boards outside 224 to 227 get 3
// either way.
uint32_t CGDRDrv::UseCaseOf(uint32_t board, bool alt) {
    if (board == 224 || board == 225) return 0;
    if (board == 226) return alt ? 1 : 0;
    if (board == 227) return alt ? 2 : 0;
    return 3;
}
