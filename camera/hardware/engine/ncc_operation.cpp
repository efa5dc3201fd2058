/*
 * Runs one pass of a hardware block: it turns a configuration into a register image and two point
 * tables in PIO memory, binds the user's buffers to logical DMA channels, starts the run and waits
 * for its end. setConfig fills the image and tables and builds the five packets that carry them to
 * the registers, so it has to come before the run. Operate sorts the buffers by port, has
 * configDMA bind them and then waits, while ISRNccProcDone signals the pooled semaphore whose
 * address arrives as the cookie.
 */
#include <string.h>

#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/piodma.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/status.h"

namespace {
// Bits outside the mask keep their old value, and bits of value outside it are dropped: mask 3
// with value 6 stores 2.
void put(uint32_t* w, uint32_t mask, uint32_t value) { *w = (*w & ~mask) | (value & mask); }
uint64_t bus(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu; }
// A table is three leading words, the second being the entry count, followed by the entries.
// setConfig copies this many words to byte 292 and again to byte 8496; the 8204 bytes between them
// hold 2051 words, so a longer table would run into the second one.
constexpr uint32_t kTableWords = 3 + sCIspGeneralProcessGCPrimConf_NCC::kTableEntries;
constexpr uint32_t kTable1Byte = 292, kTable2Byte = 8496;

// The entry count of a point table, held to the table's size.
uint32_t entries(const uint32_t* table, const char* who) {
    const uint32_t n = table[1];
    if (n <= sCIspGeneralProcessGCPrimConf_NCC::kTableEntries) return n;
    RUZ_ERR(__FILE__, "%s: a point table of %u entries, cut to %u\n", who, n,
            sCIspGeneralProcessGCPrimConf_NCC::kTableEntries);
    return sCIspGeneralProcessGCPrimConf_NCC::kTableEntries;
}
}  // namespace

// PIO memory that is too small is handed to the base as null, and setConfig then returns without
// writing.
CIspOperationNccRidez::CIspOperationNccRidez(const char* name, CObject* parent,
                                             const sCIspGeneralProcessGCPrimConf_NCC* config, uint32_t* pio,
                                             uint32_t pioBytes)
    : CIspOperationRidez(name, parent, pioBytes >= kTotalBytes ? pio : nullptr, pio ? pioBytes : 0, kPacketBytes) {
    mKind = 11;
    mPacketCount = 5;
    const uint32_t sections[] = {kSection};
    setSections(kSource, sections, 1);
    if (!mPio) RUZ_ERR(__FILE__, "%s: PIO memory of %u bytes, %u needed\n", Name(), pioBytes, kTotalBytes);
    if (config) setConfig(*config);
}

void CIspOperationNccRidez::resetConfig(sCIspGeneralProcessGCPrimConf_NCC& c) { memset(&c, 0, sizeof c); }

void CIspOperationNccRidez::setConfig(const sCIspGeneralProcessGCPrimConf_NCC& c) {
    if (!mPio) return;
    mPacketCount = 5;
    put(Reg(0x00), 0x7FFFDFFFu, c.control);
    put(Reg(0x04), 3, c.enables);
    *Reg(0x08) = 0, *Reg(0x0C) = 0;
    *Reg(0x14) = c.param0;
    put(Reg(0x28), 3, c.mode);
    put(Reg(0x38), 1, c.corrControl);
    // With bit 0 set, these registers keep what an earlier call left in the image, and the first
    // packet still sends them.
    if (!(c.corrControl & 1)) {
        put(Reg(0x38), 0x10E, c.corrControl);
        // corrSizeB is cut to ten bits while its field is cleared over thirteen. Sizes 64 and 32
        // give 0x00400020.
        put(Reg(0x3C), 0x3FF0000u | 0x1FFF, uint32_t{c.corrSizeA} << 16 | (c.corrSizeB & 0x3FFu));
        for (uint32_t i = 0; i < 20; ++i) *Reg(0x40 + 4 * i) = c.corrWords[i];
    }
    // Input bit 19 moves to register bit 20 and register bit 19 ends up clear, so 0x80000 is
    // stored as 0x100000.
    put(Reg(0x94), 0x1F | 7u << 16 | 3u << 19,
        (c.outputControl & (0x1F | 7u << 16)) | (c.outputControl >> 19 & 1) << 20);
    put(Reg(0x98), 0xFFFF | 1u << 24, c.thresholdControl);
    put(Reg(0x9C), 0xF, c.selectA);
    put(Reg(0xA0), 3 | 1u << 16, c.selectB);
    put(Reg(0xA4), 0x1FFF | 0xFFFF0000u, (c.sizeLow & 0x1FFFu) | uint32_t{c.sizeHigh} << 16);
    *Reg(0xA8) = c.param1, *Reg(0xAC) = c.param2;
    put(Reg(0xB0), 0x7FF, c.limit);
    for (uint32_t i = 0; i < 7; ++i) *Reg(0xB4 + 4 * i) = c.param3[i];
    // The four words the block keeps from its last run.
    if (pHWBank[0])
        for (uint32_t r = 0x18; r <= 0x24; r += 4) pHWBank[0]->ReadRegValue(kBlock + r, *Reg(r));

    uint32_t* t1 = mPio + kTable1Byte / 4;
    uint32_t* t2 = mPio + kTable2Byte / 4;
    memcpy(t1, c.table1, kTableWords * 4);
    memcpy(t2, c.table2, kTableWords * 4);
    const uint32_t n1 = entries(c.table1, Name()), n2 = entries(c.table2, Name());
    // The copy brought the caller's counts along. Replacing them with the limited ones keeps the
    // count sent to the block equal to the entries its packet carries.
    t1[1] = n1, t2[1] = n2;
    PIODMA_Generic_PacketHeader_u* h = Headers();
    CPIODMA::GeneratebackGenericPIO(&h[0], true, true, false, true, bus(Reg(0)), kBlock, 212, 0);
    // Each table takes two packets. The three leading words go to consecutive registers, then the
    // entries all go to the one address behind them (0x9C + 12 = 0xA8), hence no target increment;
    // 100 entries make 400 bytes.
    CPIODMA::GeneratebackGenericPIO(&h[1], true, true, false, true, bus(t1), kPorts + 0x9C, 12, 0);
    CPIODMA::GeneratebackGenericPIO(&h[2], true, false, false, true, bus(t1 + 3), kPorts + 0xA8, 4 * n1, 0);
    CPIODMA::GeneratebackGenericPIO(&h[3], true, true, false, true, bus(t2), kPorts + 0x110, 12, 0);
    CPIODMA::GeneratebackGenericPIO(&h[4], true, false, false, true, bus(t2 + 3), kPorts + 0x11C, 4 * n2, 0);
}

int CIspOperationNccRidez::configDMA(CISPLogicalDMAManagerRidez* m, _sBufferInfo* const* infos, uint32_t count) {
    if (!m) return -1;
    m->DisableAllDMABySource(kSource);
    m->DisableAllDMABySection(kSection);
    int result = 0;
    for (uint32_t port = 0; port < 4; ++port) {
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
        if (flat) {
            // The 64-bit product is held to the largest multiple of 64 that fits 32 bits, so
            // rounding the stride up cannot wrap. A 100 by 3 buffer becomes width 300 with stride
            // 320.
            const uint64_t w = uint64_t{info.width} * info.height;
            info.width = w > 0xFFFFFFC0u ? 0xFFFFFFC0u : static_cast<uint32_t>(w);
            info.height = 1;
            info.stride = (info.width + 63) & ~63u;
        }
        if (flat) {
            // A flat channel counts its length, not lines: only its length
            // must hold the flattened buffer.
            const uint32_t width = info.width;
            info.width = width > 0xFFFF ? 0xFFFF : width;
            if (!ispop::BindChannel(*d, info, format, bpp, 1, Name())) {
                result = -1;
                continue;
            }
            d->length = width;
            continue;
        }
        if (!ispop::BindChannel(*d, info, format, bpp, 1, Name())) result = -1;
    }
    return result;
}

uint32_t CIspOperationNccRidez::Operate(CIspOperationRuntimeResourceRidez& r, sCIspBuffer** list, uint32_t count) {
    memset(mInfos, 0, sizeof mInfos);
    for (uint32_t i = 0; list && i < count; ++i) {
        if (!list[i]) continue;
        // Port 4 is accepted and filled in, but only ports 0 to 3 go on to configDMA.
        if (list[i]->port > 4) {
            RUZ_ERR(__FILE__, "%s: a buffer on port %u\n", Name(), list[i]->port);
            return ZIV_ST_INVALID_PARAMETER;
        }
        ispop::FillInfo(mInfos[list[i]->port], *list[i]);
    }
    _sBufferInfo* ports[4];
    for (uint32_t p = 0; p < 4; ++p) ports[p] = mInfos[p].valid ? &mInfos[p] : nullptr;
    if (configDMA(r.manager, ports, 4) != 0) return ZIV_ST_INVALID_PARAMETER;
    const uint32_t status = ispop::RunAndWait(r, *this, 0);
    if (status != ZIV_ST_OK) RUZ_ERR(__FILE__, "%s: no done within 100 ms (%u)\n", Name(), status);
    return status;
}

int CIspOperationNccRidez::ISRNccProcDone(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & 1u << 23) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}
