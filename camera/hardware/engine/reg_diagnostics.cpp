// Diagnostics of a register configuration: the table-port self-test of a
// bank view, and the dump of an image or a bank (its first register block
// and every table) into a debug bundle for the host.
#include <stdio.h>
#include <string.h>

#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_pool.h"
#include "framework/debug/bundle.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/device.h"
#include "ziv/thread.h"

using namespace ispreg;

namespace {

constexpr uint32_t kPauseTicks = 2000;
constexpr uint32_t kExtraValue = 0x5A, kPatternMask = 0x7F;
constexpr uint32_t kBankDumpBytes = 0x10000;
enum : uint32_t { kTagTable, kTagComponents, kTagEntries, kTagPort, kTagReadBack };

uint32_t pattern(uint32_t i) { return (i * i) & kPatternMask; }
uint32_t selectorOf(const sTable& d, uint32_t c) {
    return d.components == 1 ? kPortModeBit : kPortModeBit | (c + 1) << kPortComponentShift;
}

}  // namespace

// The test writes the tables' ports, so their content afterwards is the
// pattern: the bank's table versions are renewed and the next request
// reloads them.
void CIspHWRegConfigRidez::CheckTableInfo() {
    if (!mHWBank) return;  // a self-test of the hardware's ports
    for (uint32_t t = 0; t < kTables; ++t) {
        const sTable& d = kTableList[t];
        if (d.readBack) continue;
        for (uint32_t c = 0; c < d.components; ++c) CheckTablePort(t, c, false);
        for (uint32_t c = 0; c < d.components; ++c) CheckTablePort(t, c, true);
        mTableStates[t].version = fresh();
    }
}

void CIspHWRegConfigRidez::CheckTablePort(uint32_t t, uint32_t c, bool extra) {
    const sTable& d = kTableList[t];
    const uint32_t selector = selectorOf(d, c);
    setBankReg(d.port, selector);
    for (uint32_t i = 0; i < d.entries; ++i) setBankReg(d.port + 4, pattern(i));
    if (extra) setBankReg(d.port + 4, kExtraValue);
    setBankReg(d.port, selector);
    bool firstExtra = false, lastExtra = false;
    for (uint32_t i = 0; i < d.entries; ++i) {
        uint32_t v = 0;
        bankReg(d.port + 4, v);
        // The extra write lands on entry 0 when the index wraps, or stays
        // on the last entry when it does not.
        const bool allowed = extra && v == kExtraValue && (i == 0 || i + 1 == d.entries);
        if (allowed) (i == 0 ? firstExtra : lastExtra) = true;
        if (v == pattern(i) || allowed) continue;
        CLogger::Print("table %d comp %d item %d (0x%x 0x%x)\n", t, c, i, v, pattern(i));
        ZIV_scheduler_pause(kPauseTicks);
    }
    if (!extra || firstExtra || lastExtra) return;
    uint32_t v = 0;
    bankReg(d.port + 4, v);
    if (v != kExtraValue) return;
    CLogger::Print("Extra : table %d Comp %d item %d (0x%x 0x%x)\n", t, c, d.entries, kExtraValue, kExtraValue);
    ZIV_scheduler_pause(kPauseTicks);
}

void CIspHWRegConfigRidez::DumpConfig(CBundle* bundle) {
    if (!bundle) return;
    const int dir = bundle->CreateDir("RidezConfig", 11, 0);
    if (dir < 0) return;
    auto* words = static_cast<uint32_t*>(_ruzMalloc(kBankDumpBytes));
    if (!words) return;
    // The memory as it is: a bank's registers, an image's words (packed or
    // not, as far as the image reaches).
    memset(words, 0, kBankDumpBytes);
    CIspRegPool* pool = mPacked ? pPackRegPool : pRegPool;
    const unsigned long imageBytes = mRegMemory && pool ? pool->ElementBytes() : 0;
    for (uint32_t o = 0; o < kBankDumpBytes; o += 4) {
        if (mHWBank) bankReg(o, words[o / 4]);
        else if (o + 4 <= imageBytes) words[o / 4] = mRegMemory[o / 4];
    }
    const int bank = bundle->CreateFile("Bank", 4, kBankDumpBytes, static_cast<unsigned>(dir), 0);
    if (bank >= 0) bundle->WriteFile(static_cast<unsigned>(bank), kBankDumpBytes, reinterpret_cast<char*>(words), 0, 0);
    _ruzFree(words);
    char name[16];
    for (uint32_t t = 0; t < kTables; ++t) {
        const sTable& d = kTableList[t];
        snprintf(name, sizeof name, "Table_%u", t);
        const int file =
            bundle->CreateFile(name, static_cast<unsigned>(strlen(name)), d.bytes(), static_cast<unsigned>(dir), 0);
        if (file < 0) continue;  // the bundle is full: the tables after it are left out
        const uint32_t values[] = {t, d.components, d.entries, d.port, d.readBack ? 1u : 0u};
        for (uint32_t tag = kTagTable; tag <= kTagReadBack; ++tag)
            bundle->SetTag(static_cast<unsigned>(file), tag, values[tag]);
        auto* entries = static_cast<uint32_t*>(_ruzMalloc(d.entries * 4ul));
        if (!entries) continue;
        for (uint32_t c = 0; c < d.components; ++c) {
            const uint32_t got = AccessTable(t, entries, d.entries, 0, d.components == 1 ? 0 : c + 1, false);
            if (got < d.entries) memset(entries + got, 0, (d.entries - got) * 4ul);
            bundle->WriteFile(static_cast<unsigned>(file), d.entries * 4, reinterpret_cast<char*>(entries),
                              c * d.entries * 4, 0);
        }
        _ruzFree(entries);
    }
    bundle->FlushAll();
}

// ---- compander stream ids

namespace {
constexpr uint32_t kStreamIdShift = 8, kStreamIdBits = 0xFF00;
}  // namespace

uint32_t CIspHWRegConfigRidez::CmpnDmaId(uint32_t index) { return CISPLogicalDMARidez::CmpnDmaId(index); }

void CIspHWRegConfigRidez::cmpnDmaDsidReset(uint32_t index, uint32_t bank, int32_t streamId) {
    const CISPLogicalDMARidez::sInfo* info = CISPLogicalDMAManagerRidez::InfoOf(CmpnDmaId(index));
    if (!info || !mHWBank || streamId < 0) return;
    (void)bank;  // this view is the bank's
    uint32_t control = 0;
    if (!bankReg(info->block, control)) return;
    if (((control & kStreamIdBits) >> kStreamIdShift) != (static_cast<uint32_t>(streamId) & 0xFF)) return;
    setBankReg(info->block, control & ~kStreamIdBits);
}
