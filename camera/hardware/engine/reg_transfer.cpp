// Moving shadow register content: copies between images and banks, the
// per-request linked PIO-DMA list, result read-back, reset, comparison,
// register-write packets and section power.
//
// Every submission is retried while the engine has no free slot (a
// bounded number of times) and every wait for a completion is bounded: a
// refused or lost command fails the copy with the engine's error log
// rather than leaving the task waiting for a completion that never comes.
#include <string.h>

#include "camera/hardware/engine/hw_state.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/device.h"
#include "ziv/thread.h"

using namespace ispreg;

namespace {

constexpr uint32_t kSubmitTries = 200;
constexpr int64_t kRetryPauseUs = 10;
constexpr int64_t kCompletionWaitUs = 200000;

uint64_t low32(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFull; }

CIspHWRegConfigRidez& ridez(CIspHWRegConfig& c) { return static_cast<CIspHWRegConfigRidez&>(c); }

uint32_t selectorOf(const sTable& d, uint32_t c, bool withMode) {
    const uint32_t mode = withMode ? kPortModeBit : 0;
    return d.components == 1 ? mode : mode | (c + 1) << kPortComponentShift;
}

}  // namespace

// Starts a command (retrying while the engine is full) and waits, bounded,
// for its completion.
bool CIspHWRegConfigRidez::submitAndWait(CPIODMA* engine, const void* list, uint32_t words, bool readBack) {
    if (!engine) {
        RUZ_ERR(__FILE__, "%s: no PIO-DMA engine\n", Name());
        return false;
    }
    const uint32_t errorsBefore = engine->ErrorCount();
    int started = -1;
    for (uint32_t i = 0; i < kSubmitTries && started != 0; ++i) {
        started = readBack ? engine->ReadbackPIO(list, words, mReadbackWord, 4, this, &PIOCompleteNotify2, true, true)
                           : engine->UpdatePIO(list, words, this, &PIOCompleteNotify, true);
        if (started != 0) ZIV_scheduler_pause(kRetryPauseUs);
    }
    if (started != 0) {
        RUZ_ERR(__FILE__, "%s: the PIO-DMA engine took no command\n", Name());
        return false;
    }
    const bool completed =
        ZIV_semaphore_wait_timeout(readBack ? &mReadDone : &mWriteDone, kCompletionWaitUs) == ZIV_ST_OK;
    if (completed && engine->ErrorCount() == errorsBefore) return true;
    RUZ_ERR(__FILE__, "%s: a PIO-DMA command %s\n", Name(), completed ? "met an error" : "did not complete");
    engine->PrintDebugInfo();
    return false;
}

// ---- section copies

void CIspHWRegConfigRidez::CopySectionFrom(CIspHWRegConfig& source, uint32_t section, bool last, bool allTables,
                                           bool force) {
    if (section >= kSections || &source == this) return;
    CIspHWRegConfigRidez& src = ridez(source);
    if (mHWBank && src.mHWBank) return;
    if (mHWBank) copyBankFromImage(src, section, last);
    else if (src.mHWBank) copyImageFromBank(src, section, last, force);
    else copyImageFromImage(src, section, allTables, force);
}

template <typename Fn>
bool CIspHWRegConfigRidez::eachCopyItem(uint32_t section, Fn fn) {
    SyncWholeSectionTableValueToRegSpace(section);
    const sIspRegSectionState& st = mSectionStates[section];
    for (uint32_t i = 0; i < st.itemCount; ++i) {
        const sIspRegCopyItem& item = st.items[i];
        if (item.bytes < 4) continue;
        const uint8_t* from = reinterpret_cast<uint8_t*>(mRegMemory) + (mPacked ? item.packed : item.unpacked);
        ZIV_cache_clean_invalidate(from, item.bytes);
        if (!fn(from, item)) return false;
    }
    return true;
}

void CIspHWRegConfigRidez::copyBankFromImage(CIspHWRegConfigRidez& src, uint32_t section, bool last) {
    if (!src.mRegMemory || !mPacket) return;
    const bool copied = src.eachCopyItem(section, [this](const uint8_t* from, const sIspRegCopyItem& item) {
        CPIODMA::GeneratebackGenericPIO(mPacket, true, true, false, true, low32(from),
                                        mWindow - kBank0Window + item.unpacked, item.bytes & ~3u, 0);
        return submitAndWait(CPIODMA::pInstance, mPacket, piodma::kGenericWords, false);
    });
    if (!copied) return;
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t)
        if (!kTableList[t].readBack) CopyTableFrom(src, t, false, last);
}

void CIspHWRegConfigRidez::copyImageFromBank(CIspHWRegConfigRidez& bank, uint32_t section, bool last, bool force) {
    if (SectionValid(section) && mRegMemory &&
        (force || mPartVersions[section].version != bank.mPartVersions[section].version)) {
        const sSection& s = kSectionTable[section];
        for (uint32_t i = s.partBegin; i < s.partBegin + s.partCount; ++i)
            for (uint32_t r = kParts[i].first; r <= kParts[i].last; r += 4) {
                const uint32_t at = Position(r);
                if (at != kNoPosition) mRegMemory[at / 4] = ZIV_reg_read32(bank.mWindow + r);
            }
    }
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t) CopyTableFrom(bank, t, force, last);
    copyPipeSel(bank, section);
}

void CIspHWRegConfigRidez::copyImageFromImage(CIspHWRegConfigRidez& src, uint32_t section, bool allTables, bool force) {
    if (SectionValid(section) && mRegMemory && src.mRegMemory &&
        (force || mPartVersions[section].version != src.mPartVersions[section].version)) {
        const sSection& s = kSectionTable[section];
        for (uint32_t i = s.partBegin; i < s.partBegin + s.partCount; ++i) {
            const sPart& p = kParts[i];
            const uint32_t bytes = p.last - p.first + 4;
            uint8_t* to = reinterpret_cast<uint8_t*>(mRegMemory) + (mPacked ? p.packed : p.first);
            memcpy(to, reinterpret_cast<uint8_t*>(src.mRegMemory) + (src.mPacked ? p.packed : p.first), bytes);
            ZIV_dcache_invalidate(to, bytes);
        }
        mPartVersions[section].version = src.mPartVersions[section].version;
    }
    mSectionStates[section].dirtyFirst = kNoPosition;
    mSectionStates[section].dirtyLast = 0;
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t)
        if (allTables || !kTableList[t].readBack) shareTable(src, t);
    copyPipeSel(src, section);
}

void CIspHWRegConfigRidez::shareTable(CIspHWRegConfigRidez& src, uint32_t table) {
    sIspRegTableState& to = mTableStates[table];
    const sIspRegTableState& from = src.mTableStates[table];
    if (to.buffer == from.buffer || from.buffer == CIspRegPool::kNone || !ppTablePool[table]) return;
    ppTablePool[table]->Retain(from.buffer);
    ppTablePool[table]->Release(to.buffer);
    to.data = from.data;
    to.buffer = from.buffer;
    to.index = from.index;
    to.mode = from.mode;
    to.select = from.select;
    to.version = from.version;
    const uint32_t port = kTableList[table].port;
    WriteRawReg(0, port, src.ReadRawReg(port));
    WriteRawReg(0, port + 4, src.ReadRawReg(port + 4));
}

void CIspHWRegConfigRidez::copyPipeSel(const CIspHWRegConfig& src, uint32_t section) {
    for (uint8_t idx : kSectionTable[section].pipe)
        if (idx != kNoPipe) mPipeSel[idx] = src.PipeSelShadow(idx);
}

// ---- table copies

void CIspHWRegConfigRidez::CopyTableFrom(CIspHWRegConfig& source, uint32_t table, bool force, bool) {
    if (table >= kTables || &source == this) return;
    CIspHWRegConfigRidez& src = ridez(source);
    const sTable& d = kTableList[table];
    sIspRegTableState& st = mTableStates[table];
    if (mHWBank && !src.mHWBank) {
        if (!src.mTableStates[table].data || !mPacket) return;
        if (!force && st.version == src.mTableStates[table].version) return;
        for (uint32_t c = 0; c < d.components; ++c) {
            setBankReg(d.port, selectorOf(d, c, true));
            const uint32_t* entries = src.component(table, c);
            ZIV_cache_clean_invalidate(entries, d.entries * 4ul);
            CPIODMA::GeneratebackGenericPIO(mPacket, true, false, false, true, low32(entries),
                                            mWindow - kBank0Window + d.port + 4, d.entries * 4, 0);
            if (!submitAndWait(CPIODMA::pInstance, mPacket, piodma::kGenericWords, false)) return;
        }
        st.version = src.mTableStates[table].version;
        ++tablesStreamed;
    } else if (!mHWBank && src.mHWBank) {
        if (!st.data || !mPacket || !privatise(table, false)) return;
        st.version = fresh();
        for (uint32_t c = 0; c < d.components; ++c) {
            src.setBankReg(d.port, selectorOf(d, c, true));
            uint32_t* entries = component(table, c);
            CPIODMA::GeneratebackGenericPIO(mPacket, true, false, false, true, low32(entries),
                                            src.mWindow - kBank0Window + d.port + 4, d.entries * 4, 0);
            ZIV_cache_clean_invalidate(entries, d.entries * 4ul);
            if (!submitAndWait(CPIODMA::pInstance, mPacket, piodma::kGenericWords, true)) return;
            ZIV_dcache_invalidate(entries, d.entries * 4ul);
        }
    } else if (!mHWBank) {
        if (force || st.version != src.mTableStates[table].version) shareTable(src, table);
    }
    SyncTableValueToRegSpace(table);
}

// ---- the linked list of one bank load

bool CIspHWRegConfigRidez::piodmaListAppend(bool bufferIncrements, bool targetIncrements, bool bufferIsPio,
                                            bool targetIsPio, uint64_t buffer, uint64_t target, uint32_t bytes,
                                            bool print) {
    piodmaGenericHeaderNode_t* list = pSharedMemoryPIODMA;
    if (!list || PIODMAList_Index >= PIODMAList_maxCount) {
        RUZ_ERR(__FILE__, "PIO-DMA list full at %u nodes\n", PIODMAList_Index);
        return false;
    }
    piodmaGenericHeaderNode_t* node = &list[PIODMAList_Index];
    memset(node, 0, sizeof *node);
    CPIODMA::GeneratebackGenericPIO(&node->piodmaHeaderCurr, bufferIncrements, targetIncrements, bufferIsPio,
                                    targetIsPio, buffer, target, bytes, 0);
    if (PIODMAList_Index > 0) {
        piodmaGenericHeaderNode_t* prev = node - 1;
        const uint64_t at = reinterpret_cast<uintptr_t>(node);
        prev->next.word0 = piodma::kLinkNext | static_cast<uint32_t>((at >> 32) & 0xF) << 28;
        prev->next.nextSrcAddrLo = static_cast<uint32_t>(at);
        ZIV_cache_clean(prev, sizeof *prev);
    } else {
        node->next.word0 = piodma::kLinkSingle;
    }
    ZIV_cache_clean(node, sizeof *node);
    ++PIODMAList_Index;
    if (print) CPIODMA::printGenericHeaderNode(node, 0);
    return true;
}

void CIspHWRegConfigRidez::CopySectionFromPIODMAList(CIspHWRegConfig& source, uint32_t section, bool, bool, bool) {
    CIspHWRegConfigRidez& src = ridez(source);
    if (!mHWBank || src.mHWBank || section >= kSections || !src.mRegMemory) return;
    const bool appended = src.eachCopyItem(section, [this](const uint8_t* from, const sIspRegCopyItem& item) {
        return piodmaListAppend(true, true, false, true, low32(from), mWindow - kBank0Window + item.unpacked,
                                item.bytes & ~3u, false);
    });
    if (!appended) return;
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t)
        if (!kTableList[t].readBack && !CopyTableFromPIODMAList(src, t, false, false)) return;
}

bool CIspHWRegConfigRidez::CopyTableFromPIODMAList(CIspHWRegConfig& source, uint32_t table, bool force, bool) {
    CIspHWRegConfigRidez& src = ridez(source);
    if (!mHWBank || table >= kTables || !src.mTableStates[table].data) return true;
    if (!force && mTableStates[table].version == src.mTableStates[table].version) return true;
    const sTable& d = kTableList[table];
    // Two nodes a component: the selector word (kept in the 4 bytes after
    // the component's entries) to the address register, then the entries.
    if (PIODMAList_Index + 2 * d.components > PIODMAList_maxCount) {
        RUZ_ERR(__FILE__, "PIO-DMA list has no room for table %u\n", table);
        return false;
    }
    for (uint32_t c = 0; c < d.components; ++c) {
        uint32_t* entries = src.component(table, c);
        uint32_t* selector = entries + d.entries;
        *selector = selectorOf(d, c, false);
        ZIV_cache_clean(selector, 4);
        piodmaListAppend(true, true, false, true, low32(selector), mWindow - kBank0Window + d.port, 4, false);
        ZIV_cache_clean_invalidate(entries, d.entries * 4ul);
        piodmaListAppend(true, false, false, true, low32(entries), mWindow - kBank0Window + d.port + 4, d.entries * 4,
                         false);
    }
    mTableStates[table].version = src.mTableStates[table].version;
    ++tablesStreamed;
    return true;
}

bool CIspHWRegConfigRidez::piodmaListExecute() {
    piodmaGenericHeaderNode_t* list = pSharedMemoryPIODMA;
    if (!list || PIODMAList_Index == 0) return true;
    ZIV_cache_clean(list, PIODMAList_Index * sizeof *list);
    const bool ok = submitAndWait(CPIODMA::pInstance, list, piodma::kNodeWords, false);
    memset(list, 0, PIODMAList_maxCount * sizeof *list);
    PIODMAList_Index = 0;
    return ok;
}

bool CIspHWRegConfigRidez::CopySectionToHWBank(uint32_t section, uint32_t bank, bool last) {
    if (bank > 1 || !pHWBank[bank]) return false;
    CIspHWRegConfigRidez& view = ridez(*pHWBank[bank]);
    view.CopySectionFromPIODMAList(*this, section, true, true, true);
    return last ? view.piodmaListExecute() : true;
}

// ---- bank side

void CIspHWRegConfigRidez::WritePipeSelToHW(uint32_t section, uint32_t bank) {
    if (section >= kSections || bank > 1 || !pHWBank[bank]) return;
    // Without the power service the back end counts as powered.
    const bool powered = !CIspHWStateRidez::backEndPowered || CIspHWStateRidez::backEndPowered();
    for (uint8_t idx : kSectionTable[section].pipe) {
        if (idx == kNoPipe) continue;
        pHWBank[bank]->WriteRegValue(kPipeSelFirst[idx], mPipeSel[idx]);
        if (powered && kPipeSelSecond[idx] != kPipeSelFirst[idx])
            pHWBank[bank]->WriteRegValue(kPipeSelSecond[idx], mPipeSel[idx]);
    }
}

void CIspHWRegConfigRidez::ReadResultFromHW(uint32_t section, uint32_t bank) {
    if (mHWBank || section >= kSections || bank > 1 || !pHWBank[bank] || !pHWBank[bank]->IsHWBank()) return;
    const uint64_t window = pHWBank[bank]->Window();
    const sSpan span = kResultsOfSection[section];
    for (uint32_t i = 0; i < span.count; ++i) {
        const sRange& r = kResults[span.begin + i];
        for (uint32_t reg = r.first; reg <= r.last; reg += 4) {
            const uint32_t at = Position(reg);
            if (at != kNoPosition) mRegMemory[at / 4] = ZIV_reg_read32(window + reg);
        }
    }
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t)
        if (kTableList[t].readBack) CopyTableFrom(*pHWBank[bank], t, true, true);
}

// Moves a packet list between the bank-0 and bank-1 windows; only packets
// inside bank 0's window can move.
namespace {

bool walkPackets(uint32_t* packets, uint32_t words, uint32_t count, bool toBank1, bool check) {
    uint32_t at = 0;
    for (uint32_t n = 0; n < count && at < words; ++n) {
        PIODMA_PacketHeader_u h{packets[at]};
        const uint32_t span = h.f.countMinus1 + 2;
        if (check && (span > words - at || h.f.baseSelect != 0 || h.f.wordOffset >= kBankStride / 4)) return false;
        if (!check) h.f.wordOffset = static_cast<uint16_t>(h.f.wordOffset + (toBank1 ? 1 : -1) * (kBankStride / 4));
        packets[at] = h.word;
        at += span;
    }
    return true;
}

}  // namespace

bool CIspHWRegConfigRidez::WriteRegisterFromPIOPackets(uint32_t* packets, uint32_t words, uint32_t count, uint32_t) {
    if (!mHWBank || !packets || words == 0) return true;
    const bool move = mBank == 1;
    if (move && !walkPackets(packets, words, count, true, true)) {
        RUZ_ERR(__FILE__, "%s: packets outside bank 0's window cannot move to bank 1\n", Name());
        return false;
    }
    if (move) walkPackets(packets, words, count, true, false);
    const bool ok = submitAndWait(pPioDma, packets, words, false);
    if (move) walkPackets(packets, words, count, false, false);
    return ok;
}

// ---- reset and comparison

void CIspHWRegConfigRidez::ResetSection(uint32_t section) {
    if (mHWBank || !pDefaultHWRegValue || pDefaultHWRegValue->IsHWBank() || section >= kSections) return;
    CIspHWRegConfigRidez& def = ridez(*pDefaultHWRegValue);
    if (&def == this) return;
    for (const sSegment& g : kSegments)
        if (g.section == section && !g.keep)
            for (uint32_t r = g.first; r <= g.last; r += 4) WriteRawReg(0, r, def.ReadRawReg(r));
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t) {
        const sTable& d = kTableList[t];
        // A shared buffer is made private first: the other holders keep theirs.
        if (!mTableStates[t].data || !def.mTableStates[t].data || !privatise(t, false)) continue;
        memcpy(mTableStates[t].data, def.mTableStates[t].data, d.bytes() + 16 * (d.components - 1));
        mTableStates[t].version = fresh();
    }
}

bool CIspHWRegConfigRidez::CmpTableFrom(CIspHWRegConfig& other, uint32_t table) {
    CIspHWRegConfigRidez& o = ridez(other);
    if (mHWBank || o.mHWBank || table >= kTables) return true;
    if (!mTableStates[table].data || !o.mTableStates[table].data) return true;
    bool same = true;
    const sTable& d = kTableList[table];
    for (uint32_t c = 0; c < d.components; ++c)
        for (uint32_t i = 0; i < d.entries; ++i)
            if (component(table, c)[i] != o.component(table, c)[i]) {
                ZIV_scheduler_pause(1000);
                same = false;
            }
    return same;
}

bool CIspHWRegConfigRidez::CmpSegmentFrom(CIspHWRegConfig& other, uint32_t segment) {
    CIspHWRegConfigRidez& o = ridez(other);
    if (mHWBank || o.mHWBank || segment >= kSegmentCount) return true;
    bool same = true;
    for (uint32_t r = kSegments[segment].first; r <= kSegments[segment].last; r += 4)
        if (ReadRawReg(r) != o.ReadRawReg(r)) {
            ZIV_scheduler_pause(1000);
            same = false;
        }
    return same;
}

bool CIspHWRegConfigRidez::CmpSectionFrom(CIspHWRegConfig& other, uint32_t section, bool allSegments) {
    if (mHWBank || other.IsHWBank() || section >= kSections) return true;
    bool same = true;
    for (uint32_t g = 0; g < kSegmentCount; ++g)
        if (kSegments[g].section == section && (allSegments || !kSegments[g].keep)) same &= CmpSegmentFrom(other, g);
    const sSection& s = kSectionTable[section];
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t) same &= CmpTableFrom(other, t);
    return same;
}

// ---- register-write packets

uint32_t CIspHWRegConfigRidez::GenTablePIOCfg(uint32_t table, uint32_t& packets, uint32_t* out, uint32_t capacity) {
    packets = 0;
    if (table >= kTables || !out || !mTableStates[table].data) return 0;
    const sTable& d = kTableList[table];
    if (d.port + 4 >= kBankStride) {
        RUZ_ERR(__FILE__, "table %u's port 0x%x is beyond the packets' reach\n", table, d.port);
        return 0;
    }
    uint32_t used = 0;
    for (uint32_t c = 0; c < d.components; ++c) {
        const uint32_t need = 2 + d.entries + (d.entries + piodma::kMaxValues - 1) / piodma::kMaxValues;
        if (need > capacity - used) {
            RUZ_ERR(__FILE__, "table %u does not fit in %u words\n", table, capacity);
            return used * 4;
        }
        PIODMA_PacketHeader_u h;
        CPIODMA::GeneratebackPIO(1, d.port, 1, 0, &h, 0);
        out[used++] = h.word;
        out[used++] = selectorOf(d, c, true);
        ++packets;
        const uint32_t* entries = component(table, c);
        for (uint32_t done = 0; done < d.entries;) {
            const uint32_t n = d.entries - done < piodma::kMaxValues ? d.entries - done : piodma::kMaxValues;
            CPIODMA::GeneratebackPIO(n, d.port + 4, 0, 0, &h, 0);
            out[used++] = h.word;
            memcpy(out + used, entries + done, n * 4ul);
            used += n;
            done += n;
            ++packets;
        }
    }
    return used * 4;
}

uint32_t CIspHWRegConfigRidez::GenSectionPIOCfg(uint32_t section, uint32_t& packets, uint32_t* out, uint32_t capacity) {
    packets = 0;
    if (!SectionValid(section) || !out || !mRegMemory) return 0;
    const sSection& s = kSectionTable[section];
    uint32_t used = 0;
    for (uint32_t i = s.partBegin; i < s.partBegin + s.partCount; ++i) {
        const sPart& p = kParts[i];
        const uint32_t n = (p.last - p.first) / 4 + 1;
        if (p.last >= kBankStride) {
            RUZ_ERR(__FILE__, "part 0x%x-0x%x is beyond the packets' reach\n", p.first, p.last);
            continue;
        }
        if (n + 1 > capacity - used) {
            RUZ_ERR(__FILE__, "section %u does not fit in %u words\n", section, capacity);
            return used * 4;
        }
        PIODMA_PacketHeader_u h;
        CPIODMA::GeneratebackPIO(n, p.first, 1, 0, &h, 0);
        out[used++] = h.word;
        for (uint32_t r = p.first; r <= p.last; r += 4) out[used++] = ReadRawReg(r);
        ++packets;
    }
    for (uint32_t t = s.tableBegin; t < s.tableBegin + s.tableCount; ++t) {
        uint32_t n = 0;
        used += GenTablePIOCfg(t, n, out + used, capacity - used) / 4;
        packets += n;
    }
    return used * 4;
}
