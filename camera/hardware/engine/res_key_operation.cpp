/*
 * Programs one hardware block through a PIO packet buffer, feeds it from up to six DMA ports and
 * copies its scores back for the caller. setConfig packs a configuration into the register image
 * in mPio and builds the one or three packet headers that send it. Operate sorts the caller's
 * buffers by port, has configDMA bind them to channels, then runs the operation and waits.
 * ISRKeyProcDone signals the semaphore handed to it as a cookie, and ReadAllResultFromHW gathers
 * the result registers into the context buffer.
 */
#include <string.h>

#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/piodma.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/status.h"

namespace {
// Value bits outside the mask are dropped and word bits outside it survive, so callers may pass
// shifted fields without trimming the top one.
void put(uint32_t* w, uint32_t mask, uint32_t value) { *w = (*w & ~mask) | (value & mask); }
uint64_t bus(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu; }
// The table's 65 words follow the zero word directly and fill bytes 400 to 659.
constexpr uint32_t kZeroWordByte = 396, kTableByte = 400;

// Moves bits [hi:lo] of `from` to start at bit `to`.
uint32_t move(uint32_t from, uint32_t hi, uint32_t lo, uint32_t to) {
    // Holds for fields of up to 31 bits, since a 32-bit one would shift 1u by its full width. With
    // hi 3, lo 2 and to 4, 0xC becomes 0x30.
    return (from >> lo & ((1u << (hi - lo + 1)) - 1)) << to;
}
struct Move {
    uint8_t hi, lo, to;
};
// Fields lie side by side in the configuration word but have gaps in register 0x28: bits 17 to 19,
// for instance, land in bits 28 to 30.
constexpr Move kControlA[] = {{0, 0, 0},    {1, 1, 3},    {3, 2, 4},    {4, 4, 6},    {8, 5, 8},    {9, 9, 14},
                              {10, 10, 16}, {12, 11, 17}, {14, 13, 19}, {15, 15, 24}, {16, 16, 25}, {19, 17, 28}};
constexpr Move kControlB[] = {{1, 0, 0},    {2, 2, 4},    {5, 3, 8},    {7, 6, 11},  {9, 8, 13},
                              {10, 10, 16}, {11, 11, 17}, {12, 12, 20}, {18, 13, 21}};
template <size_t N>
void moveAll(uint32_t* w, const Move (&moves)[N], uint32_t from) {
    // Moving all ones yields the field's mask at its destination, so register bits that no entry
    // covers keep their value.
    for (const Move& m : moves) put(w, move(~0u, m.hi, m.lo, m.to), move(from, m.hi, m.lo, m.to));
}
}  // namespace

// A buffer smaller than kTotalBytes is passed on as null. Construction still completes after the
// error is logged, and setConfig then returns without doing anything.
CIspOperationResKeyRidez::CIspOperationResKeyRidez(const char* name, CObject* parent,
                                                   const sCIspGeneralProcessGCPrimConf_VadoruResKey* config,
                                                   uint32_t* pio, uint32_t pioBytes)
    : CIspOperationRidez(name, parent, pioBytes >= kTotalBytes ? pio : nullptr, pio ? pioBytes : 0, kPacketBytes) {
    mKind = 12;
    mPacketCount = 3;
    const uint32_t sections[] = {kSection};
    setSections(kSource, sections, 1);
    mPipeSel[7] = 43;
    if (!mPio) RUZ_ERR(__FILE__, "%s: PIO memory of %u bytes, %u needed\n", Name(), pioBytes, kTotalBytes);
    CommonInit(config);
}

// Bit 9 of controlA stays 0 here, so a configuration left at these values also sends the zero word
// and the table.
void CIspOperationResKeyRidez::resetConfig(sCIspGeneralProcessGCPrimConf_VadoruResKey& c) {
    memset(&c, 0, sizeof c);
    c.controlA |= 1;
    c.mode = 1;
}

uint32_t CIspOperationResKeyRidez::GetPIOMemroySize(uint32_t* packetBytes, uint32_t* headerBytes) {
    if (packetBytes) *packetBytes = kPacketBytes;
    if (headerBytes) *headerBytes = kHeaderAreaBytes;
    return kTotalBytes;
}

void CIspOperationResKeyRidez::setConfig(const sCIspGeneralProcessGCPrimConf_VadoruResKey& c) {
    if (!mPio) return;
    // Bit 9 of controlA set means registers only. mPacketCount must agree with the number of
    // headers filled at the end: one without the tables, three with them.
    const bool tables = !(c.controlA >> 9 & 1);
    mPacketCount = tables ? 3 : 1;
    put(Reg(0x00), 0x1FFF | 0x1FFF0000u, (c.width & 0x1FFF) | c.height << 16);
    // This register keeps 14 bits of height where 0x00 and 0x138 keep 13: a height of 0x2000
    // survives here and becomes 0 there.
    put(Reg(0x30), 0x1FFF | 0x3FFF0000u, (c.width & 0x1FFF) | c.height << 16);
    put(Reg(0x138), 0x1FFF | 0x1FFF0000u, (c.width & 0x1FFF) | c.height << 16);
    moveAll(Reg(0x28), kControlA, c.controlA);
    moveAll(Reg(0x2C), kControlB, c.controlB);
    put(Reg(0x3C), 0x7FF | 0xFFF0000u, (c.gridX & 0x7FFu) | uint32_t{c.gridY} << 16);
    put(Reg(0x40), 0x1FF | 0x3FF0000u, (c.regionWidth & 0x1FFu) | uint32_t{c.regionHeight} << 16);
    for (uint32_t i = 0; i < 25; ++i) put(Reg(0x44 + 4 * i), 0xFFFF, c.regionLimits[i]);
    // thresholdB is split over two registers, the low 10 bits here and the next 4 in 0x114. 0x1234
    // gives 0x234 here and 4 there.
    put(Reg(0x110), 0xFFFFF, (c.thresholdA & 0x3FFu) | (c.thresholdB & 0x3FF) << 10);
    put(Reg(0x114), 0xF, c.thresholdB >> 10);
    put(Reg(0x118), 0xFFFFF, c.scoreLimit);
    put(Reg(0x11C), 0x7FF, c.scoreFloor);
    put(Reg(0x124), 0x7FF | 0xFFF0000u, (c.regionX & 0x7FFu) | uint32_t{c.regionY} << 16);
    put(Reg(0x128), 0xFFF | 0x1FFF0000u, (c.cellWidth & 0xFFFu) | uint32_t{c.cellHeight} << 16);
    put(Reg(0x12C), 0x7F | 0x7F00, (c.cellsAcross & 0x7Fu) | (c.cellsDown & 0x7Fu) << 8);
    *Reg(0x04) |= 1;
    *Reg(0x134) |= 1;
    // The first packet writes the whole run from 0x00 to 0x158, so registers 0x08 to 0x14, which
    // the configuration does not supply, are first read from bank 0 to be written back with their
    // current values.
    if (pHWBank[0])
        for (uint32_t r = 0x08; r <= 0x14; r += 4) pHWBank[0]->ReadRegValue(kBlock + r, *Reg(r));
    uint32_t* zero = mPio + kZeroWordByte / 4;
    uint32_t* table = mPio + kTableByte / 4;
    *zero = 0;
    for (uint32_t i = 0; i < 65; ++i) table[i] = c.lut[i];
    PIODMA_Generic_PacketHeader_u* h = Headers();
    CPIODMA::GeneratebackGenericPIO(&h[0], true, true, false, true, bus(Reg(0)), kBlock, 348, 0);
    if (tables) {
        CPIODMA::GeneratebackGenericPIO(&h[1], true, true, false, true, bus(zero), kBlock + 0x34, 4, 0);
        // The table goes to the port's data register: an incrementing
        // target would write it over the registers 0x3C on.
        CPIODMA::GeneratebackGenericPIO(&h[2], true, false, false, true, bus(table), kBlock + 0x38, 260, 0);
    }
}

// Drops the channels still enabled for this source and section before binding new ones. A port
// that fails makes the result -1, but the remaining ports are still handled.
int CIspOperationResKeyRidez::configDMA(CISPLogicalDMAManagerRidez* m, _sBufferInfo* const* infos, uint32_t count) {
    if (!m) return -1;
    m->DisableAllDMABySource(kSource);
    m->DisableAllDMABySection(kSection);
    int result = 0;
    for (uint32_t port = 0; port < 6; ++port) {
        CISPLogicalDMARidez* d = m->GetDma(kChannels[port], false);
        if (!d) continue;
        _sBufferInfo info;
        uint32_t format = 0, bpp = 1;
        bool failed = false;
        if (!ispop::PortBuffer(*d, port < count ? infos[port] : nullptr, kChannels[port], Name(), info, format, bpp,
                               failed)) {
            if (failed) result = -1;
            continue;
        }
        const bool flat = kChannels[port] == kFlatChannel;
        uint32_t flatStride = 0;
        if (flat) {
            // The flat channel treats the image as a single line. The product is taken in 64 bits
            // and capped at 0xFFFFFFC0, the largest value that rounding up to 64 cannot wrap. 100
            // by 3 gives 300, a stride of 320 and a length of 80 words.
            const uint64_t w = uint64_t{info.width} * info.height;
            const uint32_t width = w > 0xFFFFFFC0u ? 0xFFFFFFC0u : static_cast<uint32_t>(w);
            flatStride = (width + 63) & ~63u;
            // Only the width is limited to 16 bits; the stride, and the length derived from it,
            // keep the full size.
            info.width = width > 0xFFFF ? 0xFFFF : width;
            info.height = 1;
            info.stride = flatStride;
        }
        if (!ispop::BindChannel(*d, info, format, bpp, 1, Name())) {
            result = -1;
            continue;
        }
        // Set after the bind so that this word count is the value that stands.
        if (flat) d->length = flatStride / 4;
    }
    return result;
}

// Null list entries are skipped, and a null list leaves every port empty. If several buffers name
// the context port, the last one becomes the context.
uint32_t CIspOperationResKeyRidez::Operate(CIspOperationRuntimeResourceRidez& r, sCIspBuffer** list, uint32_t count) {
    memset(mInfos, 0, sizeof mInfos);
    sCIspBuffer* context = nullptr;
    for (uint32_t i = 0; list && i < count; ++i) {
        if (!list[i]) continue;
        // Checked before the port is used as an index into mInfos.
        if (list[i]->port > kContextPort) {
            RUZ_ERR(__FILE__, "%s: a buffer on port %u\n", Name(), list[i]->port);
            return ZIV_ST_INVALID_PARAMETER;
        }
        ispop::FillInfo(mInfos[list[i]->port], *list[i]);
        if (list[i]->port == kContextPort) context = list[i];
    }
    _sBufferInfo* ports[6];
    for (uint32_t p = 0; p < 6; ++p) ports[p] = mInfos[p].valid ? &mInfos[p] : nullptr;
    if (configDMA(r.manager, ports, 6) != 0) return ZIV_ST_INVALID_PARAMETER;
    const uint32_t status = ispop::RunAndWait(r, *this, reinterpret_cast<unsigned long>(context));
    if (status != ZIV_ST_OK) RUZ_ERR(__FILE__, "%s: no done within 100 ms (%u)\n", Name(), status);
    return status;
}

// The context is an sCIspBuffer whose address field points to the Result to fill. A missing
// context, bank or address ends the call with the output untouched.
void CIspOperationResKeyRidez::ReadAllResultFromHW(uint32_t bank, void* context) {
    if (!context) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("Readback context is null\n");
        return;
    }
    if (bank > 1 || !pHWBank[bank]) {
        RUZ_ERR(__FILE__, "NULL != pHw (bank %u)\n", bank);
        return;
    }
    auto* out = reinterpret_cast<Result*>(static_cast<uintptr_t>(static_cast<const sCIspBuffer*>(context)->address));
    if (!out) return;
    CIspHWRegConfig& hw = *pHWBank[bank];
    auto rd = [&](uint32_t reg) {
        uint32_t v = 0;
        hw.ReadRegValue(kBlock + reg, v);
        return v;
    };
    Result res = {};
    res.score = rd(0x120);
    res.count = rd(0x10C);
    // The registers run row by row while regions is stored column by column: row 1, column 2 is
    // read from 0xC4 and goes to regions[11].
    for (uint32_t row = 0; row < 5; ++row)
        for (uint32_t col = 0; col < 5; ++col)
            res.regions[5 * col + row] = static_cast<uint16_t>(rd(0xA8 + 0x14 * row + 4 * col));
    memcpy(out, &res, sizeof res);
}

// The cookie is the semaphore's address as an integer. Only status bit 20 signals it; the return
// value is 1 either way.
int CIspOperationResKeyRidez::ISRKeyProcDone(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & 1u << 20) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}
