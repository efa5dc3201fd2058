/*
 * Runs one pass of a two-pipe image block and holds the buffer, channel and wait helpers for such
 * operations. setConfig turns a configuration into a register image in PIO memory with two packet
 * headers that describe it. Operate then binds three buffers to DMA channels, starts the operation
 * through the engine client and sleeps on a semaphore, which ISRCvPipeDone signals.
 * ReadAllResultFromHW copies the measurements from the hardware bank to the address in the fourth
 * buffer. Bit 0 of the configuration's flags picks the pipe, and with it the section, source,
 * channels and register block.
 */
#include <string.h>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/piodma.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

namespace ispop {

// Codes below 4 are refused with both outputs left untouched. Codes 4 to 7 take two bytes per
// pixel, and 8 and up become format 0 with one byte.
bool MapFormat(uint16_t code, uint32_t& format, uint32_t& bytesPerPixel) {
    if (code < 4) return false;
    format = code >= 8 ? 0 : 8 - code;  // 4, 5, 6, 7 -> 4, 3, 2, 1
    bytesPerPixel = format ? 2 : 1;
    return true;
}

// Just the low six bits count: 0x45 gives 5, so format 3 with two bytes. Low values 1 and 4 both
// give format 4 and differ in bytes per pixel, so a caller needs both outputs.
bool MapVisPipeFormat(uint16_t code, uint32_t& format, uint32_t& bytesPerPixel) {
    const uint16_t low = code & 0x3F;
    if (low == 2 || low == 3) return false;
    if (low == 0 || low >= 8) {
        format = 0, bytesPerPixel = 1;
    } else if (low == 1) {
        format = 4, bytesPerPixel = 1;
    } else {
        format = 8 - low, bytesPerPixel = 2;
    }
    return true;
}

// False means the channel is off, either because the port has no buffer or because its format was
// refused. Only the refusal sets failed, and nothing here clears it, so a caller can start it at
// false and share it over several ports.
bool PortBuffer(CISPLogicalDMARidez& d, const CIspOperationRidez::_sBufferInfo* given, uint32_t channel,
                const char* who, CIspOperationRidez::_sBufferInfo& info, uint32_t& format, uint32_t& bytesPerPixel,
                bool& failed) {
    if (!given || !given->valid) {
        d.SetEnable(false);
        return false;
    }
    info = *given;
    format = 0;
    bytesPerPixel = 1;
    if (MapFormat(info.format, format, bytesPerPixel)) return true;
    RUZ_ERR(__FILE__, "%s: format %u refused for channel %u\n", who, info.format, channel);
    d.SetEnable(false);
    failed = true;
    return false;
}

bool BindChannel(CISPLogicalDMARidez& d, const CIspOperationRidez::_sBufferInfo& info, uint32_t format,
                 uint32_t bytesPerPixel, uint32_t packType, const char* who) {
    // The channel takes a 64-byte aligned address, and the remainder becomes a left border in
    // pixels. Address 0x1234 with two bytes per pixel gives base 0x1200, offset 52 and border 26.
    const uint32_t offset = static_cast<uint32_t>(info.address & 0x3F);
    // These limits protect the narrowing below: a wider address or size would be cut silently, and
    // an offset inside a pixel has no whole border.
    if (info.address >> 32 || offset % bytesPerPixel || info.width > 0xFFFF || info.height > 0xFFFF) {
        RUZ_ERR(__FILE__, "%s: buffer at 0x%llx (%ux%u) refused for channel %u\n", who,
                static_cast<unsigned long long>(info.address), info.width, info.height, d.Id());
        d.SetEnable(false);
        return false;
    }
    d.width = static_cast<uint16_t>(info.width);
    d.height = static_cast<uint16_t>(info.height);
    d.pixelFormat = format;
    d.formatBit = packType & 1;
    d.address = static_cast<uint32_t>(info.address) & ~0x3Fu;
    d.hBorder = offset / bytesPerPixel;
    d.vBorder = 0;
    d.stride = info.stride;
    d.rectX = d.rectY = 0;
    d.SetEnable(true);
    return true;
}

void FillInfo(CIspOperationRidez::_sBufferInfo& info, const sCIspBuffer& b) {
    info.stride = b.stride;
    info.address = b.address;
    info.format = b.format;
    info.width = b.width;
    info.height = b.height;
    info.valid = 1;
    info.flags[0] = b.flags[0];
    info.flags[1] = b.flags[1];
}

uint32_t RunAndWait(CIspOperationRuntimeResourceRidez& r, CIspOperationRidez& op, unsigned long context) {
    if (!r.client || !r.done) return ZIV_ST_INVALID_PARAMETER;
    _ziv_semaphore* s = ruzSemaphore(r.done);
    // Drains signals left from an earlier run, such as a done that came after its time-out; one
    // left over would end the new wait at once.
    while (ZIV_semaphore_try(s) == ZIV_ST_OK) {}
    if (r.client->StartAnOperatoin(&op, r.managerIndex, reinterpret_cast<unsigned long>(r.done), context, 0, 2,
                                   false) != 0)
        return ZIV_ST_INVALID_PARAMETER;
    return ZIV_semaphore_wait_timeout(s, kOperationWaitUs);
}

}  // namespace ispop

namespace {
// Read-modify-write of bits hi..lo of an image word.
void put(uint32_t* w, uint32_t hi, uint32_t lo, uint32_t value) {
    // A full 32-bit field is handled apart because shifting by 32 is undefined. For bits 6..4 the
    // mask is 0x70, so value 5 is stored as 0x50 and higher bits of a larger value are dropped.
    const uint32_t mask = (hi - lo == 31 ? ~0u : ((1u << (hi - lo + 1)) - 1)) << lo;
    *w = (*w & ~mask) | ((value << lo) & mask);
}
uint64_t bus(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu; }
}  // namespace

// Memory that is too small is passed on as null, and the methods here then refuse to work or do
// nothing. Without a configuration the operation stands on pipe 0.
CIspOperationCvPipeRidez::CIspOperationCvPipeRidez(const char* name, CObject* parent, const Config* config,
                                                   uint32_t* pio, uint32_t pioBytes)
    : CIspOperationRidez(name, parent, pioBytes >= kTotalBytes ? pio : nullptr, pio ? pioBytes : 0, kPacketBytes) {
    mKind = 0;
    mPacketCount = 2;
    const uint32_t sections[] = {kSectionOf[0]};
    setSections(kSourceOf[0], sections, 1);
    for (uint32_t i = 0; i < 3; ++i) mChannelIds[i] = kChannels[0][i];
    if (!mPio) RUZ_ERR(__FILE__, "%s: PIO memory of %u bytes, %u needed\n", Name(), pioBytes, kTotalBytes);
    if (config) setConfig(*config);
}

// The image closes the gap between the two register runs. Registers 0 and 4 sit in words 8 and 9,
// and 0x48 follows at (72 - 32) / 4 = word 10. An offset between 4 and 0x48 would land on word 9,
// so it must not be used.
uint32_t* CIspOperationCvPipeRidez::Reg(uint32_t reg) const {
    if (!mPio) return nullptr;
    if (reg < 0x48) return mPio + 8 + (reg ? 1 : 0);
    return mPio + (reg - 32) / 4;
}

void CIspOperationCvPipeRidez::resetConfig(Config& c) { memset(&c, 0, sizeof c); }

uint32_t CIspOperationCvPipeRidez::GetPIOMemroySize(uint32_t* packetBytes, uint32_t* headerBytes) {
    if (packetBytes) *packetBytes = kPacketBytes;
    if (headerBytes) *headerBytes = kHeaderAreaBytes;
    return kTotalBytes;
}

// Writes memory alone, so the values reach the pipe with the next operation started. Each field is
// cut to its register width without a report.
void CIspOperationCvPipeRidez::setConfig(const Config& c) {
    if (!mPio) return;
    const uint32_t pipe = c.flags & 1;
    // Bit 0 is the pipe, bit 1 measurement and bit 2 colour conversion; Operate reads bit 1 to
    // decide whether results are wanted.
    mOptions = static_cast<uint8_t>(pipe | (c.measureEnable & 1) << 1 | (c.cscEnable & 1) << 2);
    mClassicLength = 0;
    const uint32_t sections[] = {kSectionOf[pipe]};
    setSections(kSourceOf[pipe], sections, 1);
    for (uint32_t i = 0; i < 3; ++i) mChannelIds[i] = kChannels[pipe][i];
    mPipeSel[pipe ? 12 : 11] = pipe ? 47 : 45;

    uint32_t* r0 = Reg(0);
    put(r0, 1, 0, 0);
    put(r0, 6, 4, c.mode);
    put(r0, 7, 7, c.flags >> 1 & 1);
    put(Reg(0x04), 13, 0, c.inWidth), put(Reg(0x04), 28, 16, c.inHeight);
    put(Reg(0x48), 0, 0, 0);
    put(Reg(0x4C), 11, 0, c.outWidth), put(Reg(0x4C), 28, 16, c.outHeight);
    put(Reg(0xF0), 11, 0, c.outWidth);
    put(Reg(0x50), 12, 0, c.cropX), put(Reg(0x50), 28, 16, c.cropY);
    put(Reg(0x54), 13, 0, c.cropWidth), put(Reg(0x54), 28, 16, c.cropHeight);
    put(Reg(0x5C), 5, 0, c.resizeShift[0]), put(Reg(0x60), 5, 0, c.resizeShift[1]);
    put(Reg(0x5C), 21, 16, c.resizeShift[2]), put(Reg(0x60), 21, 16, c.resizeShift[3]);
    put(Reg(0x64), 15, 0, c.resizeFactor[0]), put(Reg(0x68), 15, 0, c.resizeFactor[1]);
    put(Reg(0x64), 31, 16, c.resizeFactor[2]), put(Reg(0x68), 31, 16, c.resizeFactor[3]);
    // The register bit is inverted: it is 1 when the conversion is off.
    put(Reg(0x70), 0, 0, ~c.cscEnable & 1);
    for (uint32_t k = 0; k < 3; ++k) {
        put(Reg(0x7C + 4 * k), 16, 0, c.inOffset[k]);
        put(Reg(0xAC + 4 * k), 16, 0, c.outOffset[k]);
        put(Reg(0xB8 + 4 * k), 16, 0, c.lowerLimit[k]);
        put(Reg(0xC4 + 4 * k), 15, 0, c.upperLimit[k]);
        put(Reg(0xFC + 4 * k), 15, 0, c.measLow[k]);
        put(Reg(0xFC + 4 * k), 31, 16, c.measHigh[k]);
    }
    for (uint32_t i = 0; i < 9; ++i) put(Reg(0x88 + 4 * i), 15, 0, static_cast<uint16_t>(c.matrix[i]));
    put(Reg(0xEC), 0, 0, c.measureEnable & 1);
    put(Reg(0xF4), 11, 0, c.measX0), put(Reg(0xF4), 28, 16, c.measY0);
    put(Reg(0xF8), 11, 0, c.measX1), put(Reg(0xF8), 28, 16, c.measY1);

    // The image holds no pipe-specific addresses; the block base enters only through the packet
    // targets.
    const uint32_t block = kBlock[pipe];
    // The lengths must match the layout in Reg: 8 bytes cover registers 0 and 4, and 268 bytes
    // cover the 67 words from 0x48 to 0x150.
    CPIODMA::GeneratebackGenericPIO(Headers(), true, true, false, true, bus(Reg(0)), block, 8, 0);
    CPIODMA::GeneratebackGenericPIO(Headers() + 1, true, true, false, true, bus(Reg(0x48)), block + 0x48, 268, 0);
    mPacketCount = 2;
}

// Switches off the source's and section's channels first, so no binding from an earlier pass stays
// live. A refused port does not stop the loop: the result is -1, but ports that were accepted
// remain enabled.
int CIspOperationCvPipeRidez::configDMA(CISPLogicalDMAManagerRidez* m, _sBufferInfo* const* infos, uint32_t count,
                                        uint32_t packType) {
    if (!m) return -1;
    m->DisableAllDMABySource(mSource);
    for (uint32_t i = 0; i < mSectionCount; ++i) m->DisableAllDMABySection(mSectionList[i]);
    int result = 0;
    for (uint32_t port = 0; port < 3; ++port) {
        CISPLogicalDMARidez* d = m->GetDma(mChannelIds[port], false);
        if (!d) continue;
        const _sBufferInfo* info = port < count ? infos[port] : nullptr;
        if (!info || !info->valid) {
            d->SetEnable(false);
            continue;
        }
        // The pipe takes the buffer's format code as it stands.
        if (!ispop::BindChannel(*d, *info, info->format, 1, port < 2 ? packType : 1, Name())) result = -1;
    }
    return result;
}

// Needs an array of four buffers, since all four are read even with measurement off. The first
// three feed the ports; the fourth carries the result address.
int CIspOperationCvPipeRidez::Operate(CIspOperationRuntimeResourceRidez& r, sCIspBuffer* buffers, uint32_t packType) {
    if (!buffers || !mPio) return -1;
    _sBufferInfo infos[4] = {};
    for (uint32_t i = 0; i < 4; ++i) ispop::FillInfo(infos[i], buffers[i]);
    _sBufferInfo* list[3] = {&infos[0], &infos[1], &infos[2]};
    if (configDMA(r.manager, list, 3, packType) != 0) return -1;
    // The context points into the caller's array, which must therefore stay alive until the
    // operation has ended.
    const unsigned long context = (mOptions & 2) ? reinterpret_cast<unsigned long>(&buffers[3]) : 0;
    const uint32_t status = ispop::RunAndWait(r, *this, context);
    // An aborted wait also returns 0, so 0 alone does not prove that the pass finished.
    if (status != ZIV_ST_OK && status != ispop::kWaitAborted) {
        RUZ_ERR(__FILE__, "CvPipe timeout after 100ms %d\n", static_cast<int>(status));
        return static_cast<int>(status);
    }
    return 0;
}

// A null context means no measurement was asked for. Otherwise it is the buffer passed by Operate,
// whose address is used directly as a CPU pointer and must have room for a whole Result.
void CIspOperationCvPipeRidez::ReadAllResultFromHW(uint32_t bank, void* context) {
    if (!context) return;
    if (bank > 1 || !pHWBank[bank]) {
        RUZ_ERR(__FILE__, "NULL != pHw (bank %u)\n", bank);
        return;
    }
    auto* out = reinterpret_cast<Result*>(static_cast<uintptr_t>(static_cast<const sCIspBuffer*>(context)->address));
    if (!out) return;
    CIspHWRegConfig& hw = *pHWBank[bank];
    const uint32_t block = kBlock[Pipe()];
    auto rd = [&](uint32_t reg) {
        uint32_t v = 0;
        hw.ReadRegValue(block + reg, v);
        return v;
    };
    Result res = {};
    for (uint32_t k = 0; k < 3; ++k) {
        res.value[k] = rd(0x108 + 4 * k);
        // One register packs two values: 0x00200010 gives low 0x10 and high 0x20.
        const uint32_t half = rd(0x114 + 4 * k);
        res.low[k] = static_cast<uint16_t>(half), res.high[k] = static_cast<uint16_t>(half >> 16);
        // The 64-bit sums come as separate low and high words; for k = 1 they are at 0x124 and
        // 0x130.
        res.first[k] = rd(0x120 + 4 * k) | uint64_t{rd(0x12C + 4 * k)} << 32;
        res.second[k] = rd(0x138 + 4 * k) | uint64_t{rd(0x144 + 4 * k)} << 32;
    }
    memcpy(out, &res, sizeof res);
}

// The cookie must be the pooled semaphore the waiter sleeps on. It is signalled when status bit 16
// or 17 is set; other causes leave the waiter asleep, and the return is 1 either way.
int CIspOperationCvPipeRidez::ISRCvPipeDone(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & (3u << 16)) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}
