/*
 * Turns a key into a register image and a list of PIO packets, runs it on the engine and reads a
 * small result back. A key is built by configReset, then configRes and configMms, and setConfig
 * writes it into the operation's PIO memory, taking the stage settings from pipe 1. Operate then
 * binds the buffers through configDMA, starts the run and waits; the interrupt handler signals the
 * semaphore that ends the wait. The option bits set by setConfig decide whether Operate needs a
 * second output and what ReadAllResultFromHW reads, so a key has to be set before a run.
 */
#include <string.h>

#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/piodma.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/status.h"

namespace {
// Replaces bits hi to lo of a word and leaves the others; value bits that do not fit are dropped.
// put(w, 28, 16, 480) clears 13 bits and sets 0x01E00000. The full-width case stands apart because
// a shift by 32 is undefined.
void put(uint32_t* w, uint32_t hi, uint32_t lo, uint64_t value) {
    const uint32_t mask = (hi - lo == 31 ? ~0u : ((1u << (hi - lo + 1)) - 1)) << lo;
    *w = (*w & ~mask) | ((static_cast<uint32_t>(value) << lo) & mask);
}
// The field may be at most 63 bits wide, since a wider one would shift by 64. bits(0x1A8, 8, 7)
// gives 3.
uint64_t bits(uint64_t v, uint32_t hi, uint32_t lo) { return v >> lo & ((uint64_t{1} << (hi - lo + 1)) - 1); }
uint64_t bus(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu; }
// Byte offsets into the PIO memory, multiples of 4 because they index it as words. Each index word
// lies directly before its table. The next index word bounds the PDP table to (5940 - 1316) / 4 =
// 1156 words and the stage-2 table to (6972 - 5944) / 4 = 257.
constexpr uint32_t kPdpIndexByte = 1312, kPdpTableByte = 1316, kS2IndexByte = 5940, kS2TableByte = 5944;
constexpr uint32_t kS3IndexByte = 6972, kS3TableByte = 6976;

// Truncation toward zero into 32 unsigned bits; negative and NaN give 0.
uint32_t toFixed(float v) {
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // here.
    if (!(v > 0)) return 0;
    // 4294967040 is the largest float below 2^32; converting anything larger to 32 bits would be
    // undefined, so it is held at that value.
    return v >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(v);
}
uint32_t held(uint32_t length, uint32_t size, const char* who, const char* what) {
    if (length <= size) return length;
    RUZ_ERR(__FILE__, "%s: %s table of %u words, cut to %u\n", who, what, length, size);
    return size;
}
}  // namespace

// PIO memory smaller than kTotalBytes is passed on as null, which leaves the object in place but
// unusable: setConfig then returns at once and Operate fails with -1. The two packets counted here
// are the ones setConfig emits whatever the key holds.
CIspOperationVisPipeRidez::CIspOperationVisPipeRidez(const char* name, CObject* parent, const Key* key, uint32_t* pio,
                                                     uint32_t pioBytes)
    : CIspOperationRidez(name, parent, pioBytes >= kTotalBytes ? pio : nullptr, pio ? pioBytes : 0, kPacketBytes) {
    mKind = 6;
    mPacketCount = 2;
    const uint32_t sections[] = {kSection};
    setSections(kSource, sections, 1);
    if (!mPio) RUZ_ERR(__FILE__, "%s: PIO memory of %u bytes, %u needed\n", Name(), pioBytes, kTotalBytes);
    if (key) setConfig(*key);
}

uint32_t CIspOperationVisPipeRidez::GetPIOMemroySize(uint32_t* packetBytes, uint32_t* headerBytes) {
    if (packetBytes) *packetBytes = kPacketBytes;
    if (headerBytes) *headerBytes = kHeaderAreaBytes;
    return kTotalBytes;
}

// Converts sizes to fixed point: offsets in eighths, steps and their inverses with 16 fraction
// bits. A source width of 1280 for an output of 640 gives stepX = 2.0 * 65536 = 131072 and an
// inverse of 32768; an offset of 1.5 becomes 12.
void CIspOperationVisPipeRidez::getResizeConfig(ResizeConfig& out, const ResizeUserConfig& in) {
    out = {};
    out.inWidth = in.inWidth, out.inHeight = in.inHeight, out.outWidth = in.outWidth, out.outHeight = in.outHeight;
    // An empty output has no step: everything stays 0.
    const float stepX = in.outWidth ? static_cast<float>(static_cast<double>(in.sourceWidth) / in.outWidth) : 0.0f;
    const float stepY = in.outHeight ? static_cast<float>(static_cast<double>(in.sourceHeight) / in.outHeight) : 0.0f;
    out.offsetX = toFixed(in.offsetX * 8.0f);
    out.offsetY = toFixed(in.offsetY * 8.0f);
    out.stepX = toFixed(stepX * 65536.0f);
    out.stepY = toFixed(stepY * 65536.0f);
    out.inverseStepX = stepX > 0 ? toFixed(1.0f / stepX * 65536.0f) : 0;
    out.inverseStepY = stepY > 0 ? toFixed(1.0f / stepY * 65536.0f) : 0;
    // One decision for both axes: a step above 1 in either direction sets both flags.
    const uint8_t down = stepX > 1.0f || stepY > 1.0f;
    out.downscaleH = out.downscaleV = down;
}

// Leaves the stages disabled and scaleMode at 1; configRes sets the mode to 0 for the pipe it
// configures.
void CIspOperationVisPipeRidez::configReset(Key& key) {
    memset(&key, 0, sizeof key);
    for (Key::Pipe& p : key.pipe) {
        p.format = (p.format & ~uint64_t{0xF}) | 8;
        p.scaleMode = 1;
    }
}

// Any nonzero pipe number means pipe 1. The input size belongs to the key and not to a pipe, so
// the last call decides it. Of the format only the low four bits are replaced; the others keep
// what the key held.
void CIspOperationVisPipeRidez::configRes(Key& key, const ResizeConfig& r, uint32_t pipe) {
    pipe = pipe ? 1 : 0;
    key.inWidth = r.inWidth, key.inHeight = r.inHeight;
    key.pipeFlags |= pipe ? 2 : 1;
    Key::Pipe& p = key.pipe[pipe];
    p.format = (p.format & ~uint64_t{0xF}) | 8;
    p.scaleMode = 0;
    p.downscaleH = r.downscaleH, p.downscaleV = r.downscaleV;
    p.outWidth = r.outWidth, p.outHeight = r.outHeight;
    p.offsetX = r.offsetX, p.offsetY = r.offsetY;
    p.stepX = r.stepX, p.stepY = r.stepY;
    p.inverseStepX = r.inverseStepX, p.inverseStepY = r.inverseStepY;
}

// The word stays packed until setConfig takes it apart. Its bit 0 also makes Operate demand a
// second output.
void CIspOperationVisPipeRidez::configMms(Key& key, const sCIspGeneralProcessParamVisPipeMMS& m, uint32_t pipe) {
    Key::Pipe& p = key.pipe[pipe ? 1 : 0];
    p.mms = m.word;
    p.mmsParameter = m.parameter;
}

void CIspOperationVisPipeRidez::setConfig(const Key& key) {
    if (!mPio) return;
    const Key::Pipe& p = key.pipe[1];
    // Bit 0 lets ReadAllResultFromHW read the result registers; bit 1 repeats bit 0 of the mms
    // word.
    mOptions = static_cast<uint8_t>(1 | (p.mms & 1) << 1);
    mClassicLength = 0;
    const uint32_t sections[] = {kSection};
    setSections(kSource, sections, 1);
    mPipeSel[6] = 42;

    // A disabled stage skips its block below, so its registers are cleared here; otherwise the
    // values of an earlier key would stay in the image. This has to come before the enable bits,
    // two of which lie at 0x2D4 and 0x2E4 inside the second range.
    for (uint32_t r = 0x224; r <= 0x240; r += 4) *Reg(r) = 0;
    for (uint32_t r = 0x2D4; r <= 0x478; r += 4) *Reg(r) = 0;
    // The register bit is the inverse of the key's enable: 1 means the stage is off.
    put(Reg(0x3C), 0, 0, ~p.pdpEnable & 1);
    put(Reg(0x1F8), 0, 0, ~p.s1Enable & 1);
    put(Reg(0x224), 0, 0, ~p.s2Enable & 1);
    put(Reg(0x2D4), 0, 0, ~p.s3Enable & 1);
    put(Reg(0x2E4), 0, 0, ~p.s4Enable & 1);
    *Reg(0x130) |= 1;
    *Reg(0x2A8) |= 1;
    put(Reg(0x04), 1, 0, key.inputMode);
    put(Reg(0x00), 13, 0, key.inWidth), put(Reg(0x00), 28, 16, key.inHeight);

    PIODMA_Generic_PacketHeader_u* h = Headers();
    uint32_t n = 0;
    // The headers hold addresses, not data, so the image may still be filled after this point. The
    // first packet carries the 8 bytes at 0x00 and 0x04, the second the 1176 bytes from 0x3C up to
    // 0x4D4.
    CPIODMA::GeneratebackGenericPIO(&h[n++], true, true, false, true, bus(Reg(0)), kBlock, 8, 0);
    CPIODMA::GeneratebackGenericPIO(&h[n++], true, true, false, true, bus(Reg(0x3C)), kBlock + 0x3C, 1176, 0);

    uint32_t* pdp = mPio + kPdpTableByte / 4;
    if (p.pdpEnable & 1) {
        // The 61 words reach from 0x3C to 0x12C. They replace the enable word written above as
        // well as 0x50 and 0x54, which is why those two are set after the loop.
        for (uint32_t i = 0; i < 61; ++i) *Reg(0x3C + 4 * i) = p.pdpRegs[i];
        mPio[kPdpIndexByte / 4] = 0;
        const uint32_t len = held(p.pdpTableLength, Key::kPdpTable, Name(), "PDP");
        memcpy(pdp, p.pdpTable, len * 4);
        // The register packet writes 0x50 and 0x54 too, so the image holds index 0 and the table's
        // first entry, in agreement with the table packets that follow it.
        put(Reg(0x50), 11, 0, 0);
        put(Reg(0x54), 19, 0, pdp[0]);
    }
    // The packed format is spread over two registers with gaps between the fields. For f = 0x1A8
    // the fields 3..2, 6..5 and 8..7 hold 2, 1 and 3, and the register at 0x1E8 gets 0x008 + 0x100
    // + 0xC00 = 0xD08.
    const uint64_t f = p.format;
    uint32_t* r1e8 = Reg(0x1E8);
    put(r1e8, 1, 0, bits(f, 1, 0)), put(r1e8, 3, 2, bits(f, 3, 2)), put(r1e8, 4, 4, bits(f, 4, 4));
    put(r1e8, 9, 8, bits(f, 6, 5)), put(r1e8, 11, 10, bits(f, 8, 7));
    put(Reg(0x1EC), 2, 0, bits(f, 11, 9)), put(Reg(0x1EC), 6, 4, bits(f, 14, 12));
    put(Reg(0x1F0), 23, 0, bits(f, 55, 32));

    if (p.s1Enable & 1) {
        put(Reg(0x1FC), 12, 0, p.s1Size[0]), put(Reg(0x1FC), 28, 16, p.s1Size[1]);
        put(Reg(0x204), 15, 0, p.s1Level), put(Reg(0x204), 22, 20, p.s1Mode);
        put(Reg(0x208), 16, 0, p.s1Gains[0]), put(Reg(0x20C), 16, 0, p.s1Gains[1]);
        put(Reg(0x210), 15, 0, p.s1Limits[0]), put(Reg(0x214), 15, 0, p.s1Limits[1]);
    }
    uint32_t* s2 = mPio + kS2TableByte / 4;
    if (p.s2Enable & 1) {
        // The bits above the enable bit form a field of their own: s2Enable = 5 turns the stage on
        // and puts 2 into bits 6..4. Stages 3 and 4 are packed the same way.
        put(Reg(0x224), 6, 4, p.s2Enable >> 1);
        put(Reg(0x228), 12, 0, p.s2Size[0]), put(Reg(0x228), 28, 16, p.s2Size[1]);
        put(Reg(0x230), 7, 0, p.s2Levels[0]), put(Reg(0x230), 23, 16, p.s2Levels[1]);
        put(Reg(0x234), 13, 0, p.s2Limits[0]), put(Reg(0x234), 29, 16, p.s2Limits[1]);
        mPio[kS2IndexByte / 4] = 0;
        memcpy(s2, p.s2Table, held(p.s2TableLength, Key::kStage2Table, Name(), "stage-2") * 4);
        put(Reg(0x238), 8, 0, 0), put(Reg(0x23C), 15, 0, s2[0]);
    }
    uint32_t* s3 = mPio + kS3TableByte / 4;
    if (p.s3Enable & 1) {
        put(Reg(0x2D4), 3, 1, p.s3Enable >> 1);
        mPio[kS3IndexByte / 4] = 0;
        memcpy(s3, p.s3Table, held(p.s3TableLength, Key::kStage3Table, Name(), "stage-3") * 4);
        put(Reg(0x2D8), 6, 0, 0), put(Reg(0x2DC), 11, 0, s3[0]);
    }
    if (p.s4Enable & 1) {
        put(Reg(0x2E4), 4, 1, p.s4Enable >> 1);
        put(Reg(0x2E8), 12, 0, p.s4Size[0]), put(Reg(0x2E8), 28, 16, p.s4Size[1]);
        put(Reg(0x2F0), 2, 0, p.s4Mode);
        put(Reg(0x460), 18, 16, p.s4Controls[0]), put(Reg(0x460), 9, 0, p.s4Controls[1]);
        put(Reg(0x464), 14, 0, p.s4Controls[2]), put(Reg(0x468), 11, 0, p.s4Controls[3]);
        put(Reg(0x46C), 11, 0, p.s4Controls[4]);
        // The three arrays adjoin: curve A ends at 0x374, curve B runs from 0x378 to 0x3F8, and
        // the kernel from 0x3FC to 0x45C, just below the controls at 0x460.
        for (uint32_t i = 0; i < 33; ++i) {
            put(Reg(0x2F4 + 4 * i), 11, 0, p.s4CurveA[i]);
            put(Reg(0x378 + 4 * i), 11, 0, p.s4CurveB[i]);
        }
        for (uint32_t i = 0; i < 25; ++i) *Reg(0x3FC + 4 * i) = p.s4Kernel[i];
    }
    put(Reg(0x47C), 0, 0, p.scaleMode), put(Reg(0x47C), 4, 4, p.downscaleH), put(Reg(0x47C), 5, 5, p.downscaleV);
    put(Reg(0x484), 12, 0, p.outWidth), put(Reg(0x484), 28, 16, p.outHeight);
    put(Reg(0x4A8), 11, 0, p.outWidth);
    put(Reg(0x488), 16, 0, p.offsetX), put(Reg(0x48C), 16, 0, p.offsetY);
    // Steps keep 19 bits, 16 of them fraction, so a step or an inverse step has to stay below 8.
    put(Reg(0x490), 18, 0, p.stepX), put(Reg(0x494), 18, 0, p.stepY);
    put(Reg(0x498), 18, 0, p.inverseStepX), put(Reg(0x49C), 18, 0, p.inverseStepY);
    put(Reg(0x4A4), 0, 0, p.mms & 1);
    put(Reg(0x4AC), 11, 0, bits(p.mms, 12, 1)), put(Reg(0x4AC), 28, 16, bits(p.mms, 25, 13));
    put(Reg(0x4B0), 11, 0, bits(p.mms, 43, 32)), put(Reg(0x4B0), 28, 16, bits(p.mms, 56, 44));
    *Reg(0x4B4) = p.mmsParameter;
    // The input size after the reductions the format asks for, each a power of two. With f = 0x1A8
    // a 1280 by 720 input becomes 1280 >> 1 = 640 by 720 >> 3 = 90.
    const uint32_t hShift = bits(f, 1, 0) ? 1 : 0;
    put(Reg(0x480), 12, 0, key.inWidth >> (hShift + bits(f, 4, 4) + bits(f, 6, 5)));
    put(Reg(0x480), 28, 16, key.inHeight >> (hShift + bits(f, 8, 7)));

    // Each enabled table adds two packets: the index word first, so that loading starts at entry
    // 0, then the data to the register after it. They follow the register block, which writes the
    // same registers.
    if (p.pdpEnable & 1) {
        CPIODMA::GeneratebackGenericPIO(&h[n++], true, true, false, true, bus(mPio + kPdpIndexByte / 4), kBlock + 0x50,
                                        4, 0);
        CPIODMA::GeneratebackGenericPIO(&h[n++], true, false, false, true, bus(pdp), kBlock + 0x54, 4 * Key::kPdpTable,
                                        0);
    }
    if (p.s2Enable & 1) {
        CPIODMA::GeneratebackGenericPIO(&h[n++], true, true, false, true, bus(mPio + kS2IndexByte / 4), kBlock + 0x238,
                                        4, 0);
        CPIODMA::GeneratebackGenericPIO(&h[n++], true, false, false, true, bus(s2), kBlock + 0x23C,
                                        4 * Key::kStage2Table, 0);
    }
    if (p.s3Enable & 1) {
        CPIODMA::GeneratebackGenericPIO(&h[n++], true, true, false, true, bus(mPio + kS3IndexByte / 4), kBlock + 0x2D8,
                                        4, 0);
        CPIODMA::GeneratebackGenericPIO(&h[n++], true, false, false, true, bus(s3), kBlock + 0x2DC,
                                        4 * Key::kStage3Table, 0);
    }
    // From 2 packets without tables to 8 with all three.
    mPacketCount = n;
}

// Takes the buffers by position: 0 is the input and 2 the output. All channels of this source and
// section are disabled first, so none stays active from an earlier run. A missing buffer just
// leaves its channel off; a refused format or binding gives -1, though the other channel is still
// tried.
int CIspOperationVisPipeRidez::configDMA(CISPLogicalDMAManagerRidez* m, _sBufferInfo* const* infos, uint32_t count) {
    if (!m) return -1;
    m->DisableAllDMABySource(kSource);
    m->DisableAllDMABySection(kSection);
    int result = 0;
    auto bind = [&](uint32_t channel, const _sBufferInfo* info, bool input) {
        CISPLogicalDMARidez* d = m->GetDma(channel, false);
        if (!d) return;
        if (!info || !info->valid) {
            d->SetEnable(false);
            return;
        }
        uint32_t format = 0, bpp = 1;
        if (!ispop::MapVisPipeFormat(info->format, format, bpp)) {
            RUZ_ERR(__FILE__, "%s: format %u refused for channel %u\n", Name(), info->format, channel);
            d->SetEnable(false);
            result = -1;
            return;
        }
        const uint32_t pack = input && (info->format & 0x40) ? 0 : 1;
        if (!ispop::BindChannel(*d, *info, format, bpp, pack, Name())) {
            result = -1;
            return;
        }
        if (input) {
            d->setCompEn(info->flags[0] != 0);
            d->DMARasterTileConfig(info->flags[1] != 0);
        }
    };
    bind(kInputChannel, count > 0 ? infos[0] : nullptr, true);
    bind(kOutputChannel, count > 2 ? infos[2] : nullptr, false);
    return result;
}

// The buffers go into the positions configDMA expects. The second output is not bound to a
// channel: it is the context, the place for the result, and it is null unless option bit 1 is set.
// Bad arguments and refused buffers return -1, a timeout its status, and an aborted wait counts as
// success.
int CIspOperationVisPipeRidez::Operate(CIspOperationRuntimeResourceRidez& r, const sCIspBuffer** inputs,
                                       sCIspBuffer** outputs, uint32_t, uint32_t) {
    if (!inputs || !outputs || !inputs[0] || !outputs[0] || !mPio) return -1;
    _sBufferInfo infos[7] = {};
    ispop::FillInfo(infos[0], *inputs[0]);
    ispop::FillInfo(infos[2], *outputs[0]);
    sCIspBuffer* context = nullptr;
    if (mOptions & 2) {
        if (!outputs[1]) return -1;
        ispop::FillInfo(infos[4], *outputs[1]);
        context = outputs[1];
    }
    _sBufferInfo* list[7];
    for (uint32_t i = 0; i < 7; ++i) list[i] = infos[i].valid ? &infos[i] : nullptr;
    if (configDMA(r.manager, list, 7) != 0) return -1;
    const uint32_t status = ispop::RunAndWait(r, *this, reinterpret_cast<unsigned long>(context));
    if (status != ZIV_ST_OK && status != ispop::kWaitAborted) {
        RUZ_ERR(__FILE__, "VisPipe timeout after 100ms %d\n", static_cast<int>(status));
        RUZ_ERR(__FILE__, "VisPipe lastbank %d bankCount (%d %d)\n", static_cast<int>(mLastBank),
                static_cast<int>(mRuns[0]), static_cast<int>(mRuns[1]));
        return static_cast<int>(status);
    }
    return 0;
}

// The context is the sCIspBuffer that Operate handed over, and its address is used as a CPU
// pointer. The result is gathered in a local and copied whole, so fields that were not read arrive
// as zero.
void CIspOperationVisPipeRidez::ReadAllResultFromHW(uint32_t bank, void* context) {
    if (!context) return;
    if (bank > 1 || !pHWBank[bank]) {
        RUZ_ERR(__FILE__, "NULL != pHw (bank %u)\n", bank);
        return;
    }
    auto* out = reinterpret_cast<Result*>(static_cast<uintptr_t>(static_cast<const sCIspBuffer*>(context)->address));
    if (!out) return;
    Result res = {};
    if (mOptions & 1) {
        CIspHWRegConfig& hw = *pHWBank[bank];
        auto rd = [&](uint32_t reg) {
            uint32_t v = 0;
            hw.ReadRegValue(kBlock + reg, v);
            return v;
        };
        res.word = rd(0x4B8);
        const uint32_t half = rd(0x4BC);
        res.low = static_cast<uint16_t>(half), res.high = static_cast<uint16_t>(half >> 16);
        // The upper word is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        res.first = rd(0x4C0) | uint64_t{rd(0x4C4)} << 32;
        res.second = rd(0x4C8) | uint64_t{rd(0x4CC)} << 32;
    }
    memcpy(out, &res, sizeof res);
}

// The cookie is the pooled semaphore of the waiting run; bit 18 or bit 19 of the status signals
// it.
int CIspOperationVisPipeRidez::ISRVisPipeDone(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & (3u << 18)) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}
