#include "neural/programs/debug_events.h"

#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "neural/controller/trace_buffer.h"
#include "neural/programs/program_checker.h"
#include "neural/programs/program_object.h"

CVektDebugEventsManager* CVektDebugEventsManager::instance;
CVektProgramInfo* CVektProgramInfo::instance;

namespace {

// Entry layout.
constexpr size_t kNid = 0, kFlags = 16, kTdCount = 20, kPerfWritten = 24, kPerfCapacity = 28, kFirstStartTid = 32,
                 kLastEndTid = 36, kFirstSwitchTid = 40, kFirstStartTick = 48, kLastEndTick = 56, kCounts = 64,
                 kFirstTids = 160, kStats = 256;
constexpr uint32_t kFlagOverflow = 1, kFlagFirstStart = 2, kFlagLastEnd = 4, kFlagFirstSwitch = 8;

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint64_t rd64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}
void wr64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }

const char* label(uint32_t type) {
    switch (type) {
        case 3: return "Start";
        case 5: return "End";
        case 6: return "Switch";
        default: return "";
    }
}

}  // namespace

CVektDebugEventsManager::CVektDebugEventsManager(const char* name, CObject* parent)
    : CObject(name, parent), mFlags(0), mUsed(0), mBase(nullptr), mEntries(0), mEntrySize(0) {
    VektTrace(this, "Creating VektDebugEventsManager");
    ruzMutexInit(&mMutex);
    initDbgEventMem(false);
    instance = this;
}

CVektDebugEventsManager::~CVektDebugEventsManager() {
    if (mBase && CSharedMemory::instance) CSharedMemory::instance->Free(mBase);
    if (instance == this) instance = nullptr;
}

int CVektDebugEventsManager::initDbgEventMem(bool perTd) {
    if (mUsed) {  // entries in use keep their memory
        VektTrace(this, "initDbgEventMem failed due to outstanding entries being used.");
        return 0;
    }
    if (mBase && CSharedMemory::instance) CSharedMemory::instance->Free(mBase);
    mBase = nullptr;
    mEntries = kDbgEventEntries;
    mEntrySize = kDbgEventHeaderBytes + kDbgEventRecordBytes * (perTd ? 3 * 65535 : 3 * kDbgEventDefaultTds);
    if (CSharedMemory::instance)
        mBase = static_cast<uint8_t*>(CSharedMemory::instance->Malloc(size_t{mEntries} * mEntrySize, 0x44505444u, this,
                                                                      nullptr, 0, __FILE_NAME__, __LINE__));
    if (!mBase) {
        RUZ_ERR(__FILE_NAME__, "no debug-event memory (%u bytes)", mEntries * mEntrySize);
        mEntries = 0;
        return 0;
    }
    VektTrace(this, "initDbgEventMem with dbgEventPerTd %d, entry size %d, total mem size %d", int(perTd),
              int(mEntrySize), int(mEntries * mEntrySize));
    return 1;
}

int CVektDebugEventsManager::propertyWrite(uint32_t id, uint32_t value) {
    CScopedLock lock(&mMutex);
    if (id != 0x1301) {
        if (DbgLevel() >= 10) RUZ_ERR(__FILE_NAME__, "Unknown property");
        return -1;
    }
    if (value == 1 && !(mFlags & 1)) {
        VektTrace(this, "CVektDebugEventsManager reallocate DbgEventMem");
        mFlags = (mFlags & ~1u) | (initDbgEventMem(true) ? 1u : 0u);
    } else {
        VektTrace(this, "No action since extra memory has already been allocated for VektDebugEventsManager.");
    }
    return 0;
}

uint8_t* CVektDebugEventsManager::Entry(int idx) const {
    if (!mBase || idx < 0 || static_cast<uint32_t>(idx) >= mEntries || !(mUsed & (1u << idx))) return nullptr;
    return mBase + size_t(idx) * mEntrySize;
}

int CVektDebugEventsManager::allocDbgEventIdx(uint32_t nid, uint32_t tdCount, uint32_t,
                                              _sCVektStatsDataDbgEvent* stats) {
    int idx = -1;
    {
        CScopedLock lock(&mMutex);
        for (uint32_t i = 0; i < mEntries && idx < 0; ++i)
            if (!(mUsed & (1u << i))) {
                mUsed |= 1u << i;
                idx = static_cast<int>(i);
            }
    }
    if (idx < 0 || tdCount > 0xFFFF) {
        if (idx >= 0) freeDbgEventPoolIdx(idx);
        return -1;
    }
    const uint32_t capacity = (tdCount <= kDbgEventDefaultTds || (mFlags & 1)) ? 3 * tdCount : 3 * kDbgEventDefaultTds;
    if (capacity < 3 * tdCount)
        VektTrace(this, "TD debug event record overflow may occur. b_debugEventPerTd %d, tdCount %d, default td num %d",
                  0, int(tdCount), int(kDbgEventDefaultTds));
    uint8_t* e = Entry(idx);
    memset(e, 0, kDbgEventHeaderBytes);
    wr32(e + kNid, nid);
    wr32(e + kTdCount, tdCount);
    wr32(e + kPerfCapacity, capacity);
    memset(e + kFirstTids, 0xFF, 4 * VEKT_TM_EVENT_MAX);
    if (stats && stats->totalSpace) {
        wr64(e + kStats, reinterpret_cast<uintptr_t>(stats));
        VektTrace(this, "debug event buffer: totalSpace=%d", int(stats->totalSpace));
        stats->offered = 0;
        stats->written = 0;
    }
    return idx;
}

void CVektDebugEventsManager::freeDbgEventPoolIdx(int idx) {
    CScopedLock lock(&mMutex);
    if (idx >= 0 && static_cast<uint32_t>(idx) < mEntries) mUsed &= ~(1u << idx);
}

void CVektDebugEventsManager::addEntry(int idx, const _sVektEventInfo* ev) {
    uint8_t* e = Entry(idx);
    if (!e || !ev) return;
    const uint32_t tid = ev->word & 0xFFFF, nid = (ev->word >> 16) & 0xFF, type = (ev->word >> 24) & 0xFF;
    if (nid != rd32(e + kNid) || type >= VEKT_TM_EVENT_MAX) return;
    const uint32_t count = rd32(e + kCounts + 4 * type);
    if (count == 0) wr32(e + kFirstTids + 4 * type, tid);
    auto* stats = reinterpret_cast<_sCVektStatsDataDbgEvent*>(static_cast<uintptr_t>(rd64(e + kStats)));
    if (stats) {
        if (stats->offered < stats->totalSpace) {
            auto& s = stats->events[stats->offered];
            s.tid = tid;
            s.nid = nid;
            s.type = (s.type & 0xFF000000u) | type | static_cast<uint32_t>((ev->word >> 32) & 0xF) << 16;
            s.tick = ev->tick;
            ++stats->written;
        }
        ++stats->offered;
    }
    wr32(e + kCounts + 4 * type, count + 1);
    if (type != 3 && type != 5 && type != 6) return;
    const uint32_t written = rd32(e + kPerfWritten), cap = rd32(e + kPerfCapacity);
    uint32_t flags = rd32(e + kFlags);
    if (written < cap) {
        uint8_t* r = e + kDbgEventHeaderBytes + size_t(written) * kDbgEventRecordBytes;
        wr64(r, ev->word);
        wr64(r + 16, ev->tick);
        wr32(e + kPerfWritten, written + 1);
    } else if (!(flags & kFlagOverflow)) {
        flags |= kFlagOverflow;
        VektTrace(this, "Event stats: perf debug event %d dropped for NID %d TID %d due to overflow.", int(type),
                  int(nid), int(tid));
    }
    if (type == 6 && !(flags & kFlagFirstSwitch)) {
        flags |= kFlagFirstSwitch;
        wr32(e + kFirstSwitchTid, tid);
    } else if (type == 3 && !(flags & kFlagFirstStart)) {
        flags |= kFlagFirstStart;
        wr32(e + kFirstStartTid, tid);
        wr64(e + kFirstStartTick, ev->tick);
    } else if (type == 5 && !(flags & kFlagLastEnd) && (flags & kFlagFirstStart) &&
               rd32(e + kFirstStartTid) + rd32(e + kTdCount) == tid + 1) {
        flags |= kFlagLastEnd;
        wr32(e + kLastEndTid, tid);
        wr64(e + kLastEndTick, ev->tick);
    }
    wr32(e + kFlags, flags);
}

uint32_t CVektDebugEventsManager::getDebugEventCount(int idx, uint32_t type) const {
    const uint8_t* e = Entry(idx);
    return e && type < VEKT_TM_EVENT_MAX ? rd32(e + kCounts + 4 * type) : 0;
}
uint32_t CVektDebugEventsManager::getDebugEventFirstTID(int idx, uint32_t type) const {
    const uint8_t* e = Entry(idx);
    return e && type < VEKT_TM_EVENT_MAX ? rd32(e + kFirstTids + 4 * type) : ~0u;
}

// The network's timing report, by the request's mode.
void CVektDebugEventsManager::print(int idx, uint32_t form) {
    uint8_t* e = Entry(idx);
    if (!e || form == 0) return;
    const uint32_t n = rd32(e + kPerfWritten), flags = rd32(e + kFlags), nid = rd32(e + kNid), tds = rd32(e + kTdCount);
    if (n == 0) {
        CLogger::Print("No Event Received yet!\n");
        return;
    }
    if (flags & kFlagOverflow) {
        CLogger::Print(
            "Debug event manager detected overflow number of perf events for TDs, max event number "
            "allowed: %d\n",
            int(rd32(e + kPerfCapacity)));
        CLogger::Print("If perf event per TD is required, please use PROPERTY WRITE 0x%x\n", 0x1301);
        return;
    }
    uint8_t* recs = e + kDbgEventHeaderBytes;
    auto word = [&](uint32_t i) { return rd64(recs + size_t(i) * kDbgEventRecordBytes); };
    auto tick = [&](uint32_t i) { return rd64(recs + size_t(i) * kDbgEventRecordBytes + 16); };
    if (form != 5) {
        const bool byTid = form != 2;
        // Insertion sort keeps equal keys in arrival order.
        for (uint32_t i = 1; i < n; ++i)
            for (uint32_t j = i; j > 0; --j) {
                const uint64_t a = word(j - 1) & 0xFFFF, b = word(j) & 0xFFFF;
                const bool swap = byTid ? (a > b || (a == b && tick(j - 1) > tick(j))) : tick(j - 1) > tick(j);
                if (!swap) break;
                uint8_t tmp[kDbgEventRecordBytes];
                memcpy(tmp, recs + size_t(j - 1) * kDbgEventRecordBytes, sizeof tmp);
                memcpy(recs + size_t(j - 1) * kDbgEventRecordBytes, recs + size_t(j) * kDbgEventRecordBytes,
                       sizeof tmp);
                memcpy(recs + size_t(j) * kDbgEventRecordBytes, tmp, sizeof tmp);
            }
    }
    const auto total = [&] {
        if ((flags & kFlagFirstStart) && (flags & kFlagLastEnd)) {
            const uint64_t d = rd64(e + kLastEndTick) - rd64(e + kFirstStartTick);
            CLogger::Print("******** Total time: %llu ticks, %d us ********\n", static_cast<unsigned long long>(d),
                           int(ClockToMicroSecondConvert(d)));
        } else {
            CLogger::Print("Network Profilng incomplete. b_firstTdStartValid %d, b_lastTdEndValid %d\n",
                           int(!!(flags & kFlagFirstStart)), int(!!(flags & kFlagLastEnd)));
        }
    };
    switch (form) {
        case 1:
        case 2:
            CLogger::Print("Net ID : %d\n", int(nid));
            CLogger::Print(" TID         Event           Tick\n---------------------------------------\n");
            for (uint32_t i = 0; i < n; ++i)
                CLogger::Print(" %5d     %7s     %12lld\n", int(word(i) & 0xFFFF), label((word(i) >> 24) & 0xFF),
                               static_cast<long long>(tick(i)));
            if (form == 2)
                CLogger::Print("\n******** Total time: %d ticks, %d us ********\n\n", int(tick(n - 1) - tick(0)),
                               int(ClockToMicroSecondConvert(tick(n - 1) - tick(0))));
            break;
        case 3: {
            CLogger::Print("Net performance stats for %d TDs\n", int(tds));
            CLogger::Print("    TDs,      Start,        End,      Time(in us)\n");
            int open = -1;
            uint64_t start = 0;
            for (uint32_t i = 0; i < n; ++i) {
                const int tid = int(word(i) & 0xFFFF), type = int((word(i) >> 24) & 0xFF);
                if (type == 3) {
                    if (open >= 0) CLogger::Print("Profilng incomplete for task %d: no finish execution event\n", open);
                    open = tid;
                    start = tick(i);
                } else if (type == 5) {
                    if (open != tid) {
                        CLogger::Print("Profilng incomplete for task %d: no start execution event\n", tid);
                        continue;
                    }
                    CLogger::Print("TD[%5d],%12lld,%12lld,%5d\n", tid, static_cast<long long>(start),
                                   static_cast<long long>(tick(i)), int(ClockToMicroSecondConvert(tick(i) - start)));
                    open = -1;
                }
            }
            total();
            break;
        }
        case 4: {
            uint32_t switches = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (((word(i) >> 24) & 0xFF) != 6) continue;
                ++switches;
                if ((word(i) & 0xFFFF) != rd32(e + kFirstSwitchTid))
                    CLogger::Print("TaskSwitchEvent to TD[%5d] (nTd %d), %12lld\n", int(word(i) & 0xFFFF), int(tds),
                                   static_cast<long long>(tick(i)));
            }
            CLogger::Print("TaskSwitchStat: %d times for Net %d\n", int(switches), int(nid));
            break;
        }
        case 5:
            CLogger::Print("Net ID : %d\n", int(nid));
            CLogger::Print("Net performance stats for %d TDs\n", int(tds));
            CLogger::Print(" TID         Event       Ticks\n--------------------------------------------\n");
            if (flags & kFlagFirstStart)
                CLogger::Print(" %5d       %7s       %12lld\n", int(rd32(e + kFirstStartTid)), "Start",
                               static_cast<long long>(rd64(e + kFirstStartTick)));
            if (flags & kFlagLastEnd)
                CLogger::Print(" %5d       %7s       %12lld\n", int(rd32(e + kLastEndTid)), "End",
                               static_cast<long long>(rd64(e + kLastEndTick)));
            total();
            break;
        default: break;
    }
}

// ---- Program diagnostics ----
CVektProgramInfo::CVektProgramInfo()
    : mProc{},
      mAbort{},
      mBufferSave(false),
      mCommandPrint(false),
      mSectionPrint(false),
      mTdPrint1(false),
      mTdPrint2(false) {
    instance = this;
}
CVektProgramInfo::~CVektProgramInfo() {
    if (instance == this) instance = nullptr;
}
CVektProgramInfo* createCVektProgramInfo() { return CVektProgramInfo::instance ? nullptr : new CVektProgramInfo(); }

void CVektProgramInfo::reportProcedure(uint32_t type) {
    if (type < eProgramProcedureEvent_max) ++mProc[type];
}
void CVektProgramInfo::reportAbort(uint32_t type, uint32_t n) {
    if (type < eProcedureAbort_max) mAbort[type] += n ? n : 1;
}

void CVektProgramInfo::print(uint32_t value) {
    switch (value) {
        case 2:
        case 3: mCommandPrint = value == 2; break;
        case 4:
        case 5: mSectionPrint = value == 4; break;
        case 6:
        case 7: mTdPrint1 = value == 6; break;
        case 8:
        case 9: mTdPrint2 = value == 8; break;
        default: break;
    }
}

void CVektProgramInfo::printCommandInfo(const void* cmd) {
    if (!mCommandPrint || !cmd) return;
    uint16_t id = 0;
    memcpy(&id, static_cast<const uint8_t*>(cmd) + 4, 2);
    if (id == 0x200) {
        printProgramSection(static_cast<const sCTrevCmdProgramLoad*>(cmd));
    } else if (id == 0x204) {
        const auto* call = static_cast<const sCTrevCmdProcedureCall*>(cmd);
        const uint32_t n = call->nbrOfBuffers < kMaxCallBuffers ? call->nbrOfBuffers : kMaxCallBuffers;
        for (uint32_t i = 0; i < n; ++i) PrintBufDesc(call->buffers[i], "procBuf");
    }
}

// The nine sections and, for each that is there, its checker; a failing
// section is reported, not fatal: the load path has refused such a
// program already.
void CVektProgramInfo::printProgramSection(const sCTrevCmdProgramLoad* load) {
    if (!load) return;
    const sCTrevBufferDescriptor* all[] = {&load->genericSection,   &load->kernelSection,    &load->tdSection,
                                           &load->operationSection, &load->procedureSection, &load->kernelPropSection,
                                           &load->tdPropSection,    &load->opDbgSection,     &load->procPropSection};
    static const char* const names[] = {"genericSection",   "kernelSection",    "tdSection",
                                        "operationSection", "procedureSection", "kernelPropSection",
                                        "tdPropSection",    "opDbgSection",     "procPropSection"};
    for (int i = 0; i < 9; ++i) PrintBufDesc(*all[i], names[i]);
    auto there = [](const sCTrevBufferDescriptor& d) { return d.valid && d.buffer && verifyWindow(d.buffer, d.size); };
    const auto& g = load->genericSection;
    if (there(g) &&
        !verifyGenericSection(reinterpret_cast<const sCTrevCmdProgramGenericSection*>(sectionBytes(g)), g.size))
        CLogger::Print("MSG: [Fail] Generic section sanity check\n");
    const auto& o = load->operationSection;
    if (there(o) && !verifyOperationSection(
                        reinterpret_cast<const sCTrevCmdProgramOperationSectionListHeader*>(sectionBytes(o)), o.size))
        CLogger::Print("MSG: [Fail] Operation section sanity check\n");
    const auto& p = load->procedureSection;
    if (there(p) && !verifyProcedureSection(
                        reinterpret_cast<const sCTrevCmdProgramProcedureSectionListHeader*>(sectionBytes(p)), p.size))
        CLogger::Print("MSG: [Fail] Procedure section sanity check\n");
    const auto& k = load->kernelPropSection;
    if (there(k) && !verifyKernelPropSection(
                        reinterpret_cast<const sCTrevCmdProgramKernelSectionListHeader*>(sectionBytes(k)), k.size))
        CLogger::Print("MSG: [Fail] KernelProp section sanity check\n");
    const auto& t = load->tdPropSection;
    if (there(t) && there(load->tdSection) &&
        !verifyTdSection(reinterpret_cast<const sCTrevCmdProgramTDSectionListHeader*>(sectionBytes(t)), t.size,
                         sectionBytes(load->tdSection), load->tdSection.size))
        CLogger::Print("MSG: [Fail] TdProp section sanity check\n");
    if (there(g) && g.size >= kGenericHeaderBytes) {
        const auto* gs = reinterpret_cast<const sCTrevCmdProgramGenericSection*>(sectionBytes(g));
        const uint64_t n = gs->totalBufferNbr <= ECTrevProgramMaxBuf ? gs->totalBufferNbr : 0;
        if (kGenericHeaderBytes + 48 * n <= g.size)
            for (uint64_t i = 0; i < n; ++i) PrintBufDesc(gs->buffers[i], "genericBuffer");
    }
}

// Saves the buffer as "<name>.bin" when buffer saving is on; nothing in
// this firmware turns it on.
void CVektProgramInfo::PrintBufDesc(const sCTrevBufferDescriptor& d, const char* name) {
    if (!mBufferSave || !name || !d.valid || !d.buffer || !d.size) return;
    if (!CDebugUtility::instance) {
        RUZ_ERR(__FILE_NAME__, "CDebugUtility null");
        return;
    }
    if (!verifyWindow(d.buffer, d.size) || d.size > 0xFFFFFFFFu) return;
    CDebugUtility::instance->fileWrite(sectionBytes(d), static_cast<uint32_t>(d.size), "%.63s.bin", name);
}

void CVektProgramInfo::printInfo(const CVektProgram* program) {
    if (!program || !program->prog) return;
    if (mSectionPrint) printProgramSection(program->prog);
}
