/*
 * Turns a load record into a program that can be run: it keeps a private copy of the record, maps
 * the sections, resolves operations and procedures and links each operation's TDs into a chain.
 * SetProgram drives this in a fixed order: mapping, operations, TD pass, procedures; a step that
 * fails leads to UnSetProgram and a result of 0. The lookup methods read the sections in place, so
 * they need a SetProgram that succeeded. All objects share two register images for the TD pass,
 * guarded by a global mutex and freed with the last object.
 */
#include "neural/programs/program_object.h"

#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "neural/controller/rpc_client.h"
#include "neural/drivers/td_drv.h"
#include "neural/drivers/vekt_trace.h"
#include "neural/programs/program_checker.h"

#define PERR(...) RUZ_ERR(__FILE_NAME__, __VA_ARGS__)

// Scratch images that the TD parse fills. They are allocated when first needed and kept for later
// loads until the last program object is destroyed.
VEKTRegs_t* CVektProgramRidez::pOutVekt[2];
// Marks an image as lent to a running SetProgram. The flag, not the mutex, keeps others off it
// during the TD pass.
bool CVektProgramRidez::sImageUsed[2];
uint32_t CVektProgramRidez::refCount;

namespace {

_ruz_mutex sGlobal;  // guards the reference count and the image pool
bool sGlobalMade;

void lockGlobal() {
    {
        // Covers just the one-time creation, so two tasks arriving together cannot both initialise
        // the mutex. The scope ends before ruzMutexGet, which may have to wait.
        CSpinSection s;
        if (!sGlobalMade) {
            ruzMutexInit(&sGlobal);
            sGlobalMade = true;
        }
    }
    ruzMutexGet(&sGlobal);
}
void unlockGlobal() { ruzMutexGive(&sGlobal); }

constexpr uint32_t kEventsMiddle = 0x400;
// Commit (0x2) and finish (0x20) on top of the 0x400 that middle TDs carry.
constexpr uint32_t kEventsLast = 0x422;
// Three bits here and three in kDbgEventsIds, so a TD with both sets adds six to the debug event
// total.
constexpr uint32_t kDbgEvents = 0x68;
constexpr uint32_t kDbgEventsIds = 0x3800;
constexpr uint32_t kEventCommit = 0x2, kEventFinish = 0x20, kEventsLastAllowed = 0x2422;

// Word 1, shift 16, width 8 reads the next-size field: 0x003F0000 gives 0x3F. The width must stay
// below 32, because the mask is built by shifting a 32-bit one.
uint32_t tdGet(const vekt_TD_HEADER_t& h, unsigned word, unsigned shift, unsigned bits) {
    return (h.w[word] >> shift) & ((1u << bits) - 1u);
}
// Replaces one field and keeps the other bits of the word. A value wider than the field is cut:
// 0x140 written to 8 bits stores 0x40.
void tdSet(vekt_TD_HEADER_t& h, unsigned word, unsigned shift, unsigned bits, uint32_t v) {
    const uint32_t mask = ((1u << bits) - 1u) << shift;
    h.w[word] = (h.w[word] & ~mask) | ((v << shift) & mask);
}

// The parse and header update of the TD driver; none when the engine side
// has not made one.
uint32_t parseTd(const void* td, unsigned long size, VEKTRegs_t* regs, vekt_TD_HEADER_t* h) {
    // Without a driver this gives 0, which callers take as a TD that does not parse, so the load
    // is refused.
    return CTrevTDDrv::pInstance ? CTrevTDDrv::pInstance->ParseTD(td, size, regs, h, false) : 0;
}
uint32_t updateTdHdr(void* td, unsigned long len, const vekt_TD_HEADER_t* h) {
    return CTrevTDDrv::pInstance ? CTrevTDDrv::pInstance->UpdateTDHdr(td, len, h, false) : 0;
}

// The host's trace of program objects coming and going (group 2).
void traceLife(uint32_t code) {
    if (CRPCClient::instance) CRPCClient::instance->TracePost2Host(2, code);
}
constexpr uint32_t kTraceObjectMade = 48, kTraceObjectGone = 49;

unsigned bits(uint32_t v) {
    unsigned n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: 0x68 takes three
    // rounds.
    for (; v; v &= v - 1) ++n;
    return n;
}

}  // namespace

CVektProgram* createCVektProgram(const char* name, CObject* parent) { return new CVektProgramRidez(name, parent); }

CVektProgramRidez::CVektProgramRidez(const char* name, CObject* parent)
    : CVektProgram(name, parent),
      pTdProp(nullptr),
      procNbr(0),
      operationNbr(0),
      procInfo{},
      singleOp{},
      opTable{},
      totDbgEvent(0xFFFFFFFFu),
      mFullEvent(false),
      mTdReadOnly(false),
      mReadOnlyCheck(false),
      mMapped(false) {
    traceLife(kTraceObjectMade);
    lockGlobal();
    ++refCount;
    unlockGlobal();
    // The object can exist without this record; SetProgram and MapProgram test the pointer and
    // report failure.
    prog = static_cast<sCTrevCmdProgramLoad*>(_ruzCalloc(1, sizeof(sCTrevCmdProgramLoad)));
}

CVektProgramRidez::~CVektProgramRidez() {
    traceLife(kTraceObjectGone);
    if (mMapped) UnMapProgram();
    lockGlobal();
    // The last object frees both images and clears the pointers, so an object made later allocates
    // them anew. The first test keeps the count from going below zero.
    if (refCount && --refCount == 0)
        for (int i = 0; i < 2; ++i) {
            _ruzFree(pOutVekt[i]);
            pOutVekt[i] = nullptr;
        }
    unlockGlobal();
    _ruzFree(prog);
}

// The sections the program object reads are wired at their own address;
// the window itself was checked before the load got here.
int CVektProgramRidez::MapProgram() {
    if (!prog) return 0;
    const sCTrevBufferDescriptor* required[] = {&prog->genericSection, &prog->tdSection, &prog->tdPropSection};
    const char* requiredNames[] = {"genericSection", "tdSection", "tdPropSection"};
    bool ok = true;
    // The loop does not stop at the first bad section, so one failed load can log every section
    // that could not be mapped.
    for (int i = 0; i < 3; ++i) {
        const auto& d = *required[i];
        if (d.size == 0 || !verifyWindow(d.buffer, d.size) || !RuzHostWire(d.buffer, d.size)) {
            if (DbgLevel() >= 10)
                PERR("Map %s failed (addr:0x%llx, size:0x%llx)\n", requiredNames[i],
                     static_cast<unsigned long long>(d.buffer), static_cast<unsigned long long>(d.size));
            ok = false;
        }
    }
    const sCTrevBufferDescriptor* optional[] = {&prog->operationSection, &prog->procedureSection,
                                                &prog->kernelPropSection};
    const char* optionalNames[] = {"operationSection", "procedureSection", "kernelPropSection"};
    for (int i = 0; i < 3; ++i) {
        const auto& d = *optional[i];
        // An absent section is no mapping failure. SetProgram still refuses a program without
        // operations or procedures, through parseOperation and parseProc, so the kernel property
        // section is the one that can really be left out.
        if (!d.buffer || !d.size) continue;
        if (!verifyWindow(d.buffer, d.size) || !RuzHostWire(d.buffer, d.size)) {
            if (DbgLevel() >= 10)
                PERR("Map %s failed (addr:0x%llx, size:0x%llx)\n", optionalNames[i],
                     static_cast<unsigned long long>(d.buffer), static_cast<unsigned long long>(d.size));
            ok = false;
        }
    }
    // Set on failure too; the caller's UnSetProgram takes it back.
    mMapped = true;
    return ok ? 1 : 0;
}

// Host-shared wirings stay mapped (the framework keeps them); only the
// object's own mark goes.
void CVektProgramRidez::UnMapProgram() { mMapped = false; }

// Points straight into the host's section and is null when it has no buffer, so SetProgram tests
// the buffer and the size before it reads the count through this.
const sCTrevCmdProgramTDSectionListHeader* CVektProgramRidez::tdProp() const {
    return reinterpret_cast<const sCTrevCmdProgramTDSectionListHeader*>(sectionBytes(prog->tdPropSection));
}

bool CVektProgramRidez::parseOperation() {
    const auto& d = prog->operationSection;
    // Even an empty list is run as one operation: one whole entry must be there.
    if (!d.valid || !d.buffer || d.size < kOperationListHeaderBytes + sizeof(sCTrevCmdProgramOperationProperty)) {
        PERR("operation section too short for one operation (%llu bytes)", static_cast<unsigned long long>(d.size));
        return false;
    }
    auto* h = reinterpret_cast<sCTrevCmdProgramOperationSectionListHeader*>(static_cast<uintptr_t>(d.buffer));
    // The longest list, 128 operations, needs 4 + 128 * 272 = 34820 bytes. The product is made in
    // 64 bits, so a huge count cannot wrap past the size test.
    if (h->tot > maxOperationPerProgram ||
        d.size < kOperationListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramOperationProperty)} * h->tot) {
        PERR("operation section holds %u operations in %llu bytes", h->tot, static_cast<unsigned long long>(d.size));
        return false;
    }
    // Written into the host's section itself, so later readers of the list also find one
    // operation.
    if (h->tot == 0) h->tot = 1;
    if (h->tot == 1) {
        const auto* p = tdProp();
        if (!p || p->tot == 0) return false;
        operationNbr = 1;
        // Copied so that the TD range can be replaced without altering the host's entry.
        // opTable[0] then points at this private copy, not at the section.
        singleOp = h->ops[0];
        // A one-operation program always runs all of its TDs.
        singleOp.data.vektOp.tdStart = 0;
        // The end is inclusive: ten TDs give 0 to 9.
        singleOp.data.vektOp.tdEnd = static_cast<uint16_t>(p->tot - 1);
        opTable[0] = &singleOp;
        return true;
    }
    VektTrace(DbgLevel(), "Received an program whose has more than 1 operation : %d", int(h->tot));
    operationNbr = h->tot;
    // With several operations the table points into the section, so these entries are read from
    // host memory each time they are used.
    for (uint32_t i = 0; i < operationNbr; ++i) opTable[i] = &h->ops[i];
    return true;
}

// Needs operationNbr from parseOperation, because every procedure's operation index is checked
// against it.
bool CVektProgramRidez::parseProc() {
    const auto& d = prog->procedureSection;
    if (!d.valid || !d.buffer || d.size < kProcedureListHeaderBytes) return false;
    const auto* h = reinterpret_cast<const sCTrevCmdProgramProcedureSectionListHeader*>(sectionBytes(d));
    if (h->tot > maxProcPerProgram ||
        d.size < kProcedureListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramProcedureProperty)} * h->tot)
        return false;
    for (uint32_t i = 0; i < h->tot; ++i) {
        uint64_t len = 0;
        const uint8_t* rec = procedureRecord(i, &len);
        if (!rec) return false;
        uint32_t type = 0;
        // Bytes 4 to 7 are always there, since procedureRecord refuses records under 8 bytes.
        memcpy(&type, rec + 4, 4);
        if (type == eCTrevCmdProgramProcedureContentType_2) {
            // A type 2 procedure carries a list of actions instead of one operation; 0 is stored
            // as an index that passes the test below.
            procInfo[i] = 0;
        } else if (type == eCTrevCmdProgramProcedureContentType_0) {
            uint32_t masks = 0;
            uint64_t action = 0;
            memcpy(&masks, rec + kProcType0EventMaskOffset, 4);
            memcpy(&action, rec + kProcType0ActionOffset, 8);
            // The action is counted from byte 4 and its index takes bytes 8 to 11 of it, so 16
            // bytes must remain after the action value. A record of 44 bytes allows values up to
            // 28. Testing action > len first keeps the subtraction from wrapping.
            if (masks != 1 || action > len || len - action < 4 + kProcActionOperationIndex + 4) return false;
            memcpy(&procInfo[i], rec + 4 + action + kProcActionOperationIndex, 4);
        }
        // With a single operation the index in the record is ignored and every procedure runs
        // operation 0.
        if (operationNbr == 1) procInfo[i] = 0;
        if (procInfo[i] >= operationNbr) {
            PERR("procInfo[i].operationIndex < operationNbr");
            return false;
        }
    }
    // Set once all records have passed; after a failed parse it keeps the 0 that SetProgram gave
    // it.
    procNbr = h->tot;
    return true;
}

// Finds a procedure's record and its length, or returns null and leaves len untouched. The bounds
// are tested on every call, because the list and the record both lie in memory the host can write.
const uint8_t* CVektProgramRidez::procedureRecord(uint32_t procedureId, uint64_t* len) {
    const auto& d = prog->procedureSection;
    if (!d.buffer || d.size < kProcedureListHeaderBytes) return nullptr;
    const auto* h = reinterpret_cast<const sCTrevCmdProgramProcedureSectionListHeader*>(sectionBytes(d));
    if (procedureId >= h->tot ||
        d.size < kProcedureListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramProcedureProperty)} * h->tot)
        return nullptr;
    const uint64_t off = h->proc[procedureId].offset, l = h->proc[procedureId].len;
    // Comparing the offset with the size first keeps the subtraction from wrapping. In a section
    // of 200 bytes, offset 180 with length 24 is refused because 20 bytes remain.
    if (off > d.size || l > d.size - off || l < 8) return nullptr;
    *len = l;
    return sectionBytes(d) + off;
}

// Chains the operation's TDs into one network: event enables, end of
// network, next pointers and sizes, network ids and debug events.
bool CVektProgramRidez::updateTdPropOneOperation(uint8_t* tdBase, uint64_t tdSize, VEKTRegs_t* image, uint32_t start,
                                                 uint32_t end, bool checkIds) {
    const auto* p = pTdProp;
    // end is inclusive, so it has to be an existing entry; that also makes the t + 1 lookup below
    // valid for every TD but the last.
    if (start > end || end >= p->tot) return false;
    VektTrace(DbgLevel(), "Td Prop Section : Tot %d", int(p->tot));
    // i counts within the operation and t within the whole list. For start 3 and end 5, i runs 0
    // to 2 while t runs 3 to 5.
    for (uint32_t i = 0; i <= end - start; ++i) {
        const uint32_t t = start + i;
        const auto& e = p->prop[t];
        VektTrace(DbgLevel(), "TD Property[%d] : taskId %d offset 0x%x len 0x%x", int(t), int(e.taskId), e.offset,
                  e.len);
        if (uint64_t{e.offset} + e.len > tdSize) return false;
        uint8_t* td = tdBase + e.offset;
        vekt_TD_HEADER_t h;
        // Fills the header copy h and the register image. The edits below change h alone; the TD
        // itself changes when updateTdHdr writes h back.
        if (!parseTd(td, e.len, image, &h)) {
            PERR("TD[%u] (offset 0x%x len %u) does not parse", t, e.offset, e.len);
            return false;
        }
        const bool last = t == end;
        if (!last) {
            const auto& next = p->prop[t + 1];
            tdSet(h, 2, 0, 24, kEventsMiddle);
            tdSet(h, 3, 0, 24, 0);
            tdSet(h, 0, 25, 1, 0);
            // A missing or different pointer in the TD is no error here. The property list
            // decides, and the mismatch is at most logged before the field is overwritten.
            if (!h.w[7]) VektTrace(DbgLevel(), "TD Next Pointer is NULL");
            else if (h.w[7] != next.offset && DbgLevel() >= 10)
                PERR("TD Next Pointer is not consistent with TD Prop 0x%x 0x%x", h.w[7], next.offset);
            h.w[7] = next.offset;
            // The field counts 32-bit words less one, so a next TD of 256 bytes is stored as 63.
            const uint32_t nextSize = next.len / 4 - 1;
            if (tdGet(h, 1, 16, 8) != nextSize && DbgLevel() >= 10)
                PERR("TD Next Size is not consistent with TD Prop 0x%x 0x%x", tdGet(h, 1, 16, 8), nextSize);
            tdSet(h, 1, 16, 8, nextSize);
        } else {
            // The last TD ends the network: finish and commit events on, no next pointer and bit
            // 25 of word 0 set. On the TDs before it that bit is cleared, or the chain would stop
            // early.
            tdSet(h, 2, 0, 24, kEventsLast);
            h.w[7] = 0;
            tdSet(h, 0, 25, 1, 1);
        }
        if (checkIds && !taskIdsAgree(h, e.taskId, i, "")) return false;
        // Every TD starts with network id 1 in bits 16 to 23. Bit 24 is clear on the operation's
        // first TD and set on the rest, and the read-only pass insists on the same pattern for
        // that bit.
        tdSet(h, 0, 16, 8, 1);
        tdSet(h, 0, 24, 1, i == 0 ? 0 : 1);
        // The first and last TD always get the basic events, the middle ones in full-event mode.
        // With five TDs, id checks on and full events off, the total grows by 6 + 3 * 3 + 6 = 21.
        uint32_t dbg = (mFullEvent || i == 0 || last) ? kDbgEvents : 0;
        if (checkIds) dbg |= kDbgEventsIds;
        tdSet(h, 4, 0, 24, dbg);
        totDbgEvent += bits(dbg);
        // Tested before the write-back, so the TD that fails keeps its old header; those before it
        // in the chain have already been rewritten.
        if (!engineCountAgrees(h, image, t)) return false;
        if (!updateTdHdr(td, e.len, &h)) return false;
    }
    netStat(start, end);
    return true;
}

// Checks, without writing, that the TDs already carry the chain the
// update would give them.
bool CVektProgramRidez::updateReadOnlyTdPropOneOperation(const uint8_t* tdBase, uint64_t tdSize, VEKTRegs_t* image,
                                                         uint32_t start, uint32_t end, bool checkIds) {
    const auto* p = pTdProp;
    if (start > end || end >= p->tot) return false;
    for (uint32_t i = 0; i <= end - start; ++i) {
        const uint32_t t = start + i;
        const auto& e = p->prop[t];
        if (uint64_t{e.offset} + e.len > tdSize) return false;
        vekt_TD_HEADER_t h;
        if (!parseTd(tdBase + e.offset, e.len, image, &h)) {
            PERR("TD[%u] (offset 0x%x len %u) does not parse", t, e.offset, e.len);
            return false;
        }
        // Differences that the updating pass would correct are refused here, because this pass
        // never writes to a TD. A wrong next pointer or size therefore fails the load.
        const bool ok = t == end ? lastTdChained(h, t, start, end) : tdChainedTo(h, p->prop[t + 1]);
        if (!ok || (checkIds && !taskIdsAgree(h, e.taskId, i, "\n"))) return false;
        if (tdGet(h, 0, 24, 1) != (i == 0 ? 0u : 1u)) {
            PERR(i == 0 ? "outTd.r.Hdr0.f.LNID == 0" : "outTd.r.Hdr0.f.LNID == 1");
            return false;
        }
        if (!engineCountAgrees(h, image, t)) return false;
        // Counts the events the TD already carries, since none are assigned in this pass.
        totDbgEvent += bits(tdGet(h, 4, 0, 24));
    }
    netStat(start, end);
    return true;
}

bool CVektProgramRidez::tdChainedTo(const vekt_TD_HEADER_t& h, const sCTrevCmdProgramTDProperty& next) const {
    if (tdGet(h, 3, 0, 24) != 0) return failed("outTd.r.Hdr3.f.Exceptions == 0");
    if (tdGet(h, 0, 25, 1) != 0) return failed("outTd.r.Hdr0.f.EON == 0");
    // The two values are printed at debug level 10 and up; the failed condition is printed at any
    // level.
    if (h.w[7] != next.offset) {
        if (DbgLevel() >= 10) PERR("TD Next Pointer is not consistent with TD Prop 0x%x 0x%x", h.w[7], next.offset);
        return failed("outTd.r.Hdr7.f.NextPointer == pbuf->prop[i+1].offset");
    }
    if (tdGet(h, 1, 16, 8) != next.len / 4 - 1) {
        if (DbgLevel() >= 10)
            PERR("TD Next Size is not consistent with TD Prop 0x%x 0x%x", tdGet(h, 1, 16, 8), next.len / 4 - 1);
        return failed("outTd.r.Hdr1.f.NextSize == (pbuf->prop[i+1].len/4 -1 )");
    }
    return true;
}

// The last TD ends the network: finish execution on (commit only warned
// about), no events but commit, finish, bit 10 and bit 13.
bool CVektProgramRidez::lastTdChained(const vekt_TD_HEADER_t& h, uint32_t t, uint32_t start, uint32_t end) const {
    const uint32_t ev = tdGet(h, 2, 0, 24);
    // Prints but does not decide: the callers that refuse return false themselves, so a missing
    // commit event is reported and the check goes on.
    const auto wrong = [&](const char* what) {
        PERR("wrong LogEvent: i=%d, start=%d, end=%d, logEvent=0x%x", int(t), int(start), int(end), ev);
        PERR("%s", what);
    };
    if (!(ev & kEventFinish)) {
        wrong("VEKT_TM_EVENT_FINISH_EXECUTION is off\n");
        return false;
    }
    if (!(ev & kEventCommit)) wrong("VEKT_TM_EVENT_COMMIT is off\n");
    // 0x422 leaves nothing outside the mask and passes; 0x428 leaves 0x8 and is refused.
    if (ev & ~kEventsLastAllowed) {
        wrong("Should not have extra other events on\n");
        return false;
    }
    if (h.w[7] != 0) return failed("outTd.r.Hdr7.f.NextPointer == 0");
    if (tdGet(h, 0, 25, 1) != 1) return failed("outTd.r.Hdr0.f.EON == 1");
    return true;
}

// The id must match the property entry and also the TD's position in its own operation, so ids
// restart at 0 for each operation: with tdStart 3, list entry 4 must carry id 1. The end argument
// is text added to the message, not a TD index.
bool CVektProgramRidez::taskIdsAgree(const vekt_TD_HEADER_t& h, uint32_t propId, uint32_t index,
                                     const char* end) const {
    const int id = int(tdGet(h, 0, 0, 16));
    if (uint32_t(id) != propId) {
        PERR("TaskIDs are inconsisent between TD header and TDProp: %d vs %d%s", id, int(propId), end);
        return false;
    }
    if (uint32_t(id) != index) {
        PERR("TaskIDs are inconsisent between TD header and index in TDProp: %d vs %d%s", id, int(index), end);
        return false;
    }
    return true;
}

// An engine TD names its engine count one above the image's active NE and
// is of task type 0; a TD without one is of another type.
bool CVektProgramRidez::engineCountAgrees(const vekt_TD_HEADER_t& h, const VEKTRegs_t* image, uint32_t t) const {
    const uint32_t cfg = image->regs[kVektRegCommonCfg / 4];
    const uint32_t taskType = (cfg >> 4) & 7, activeNe = (cfg >> 19) & 7, ene = tdGet(h, 8, 24, 3);
    // An active NE field of 3 calls for an engine count of 4. A count of 0 skips this test and is
    // handled by the last one.
    if (ene && ene != activeNe + 1)
        return failed("outTd.r.Hdr8.f.ENE == (pOutVekt->ab.Common.r.Cfg.f.ActiveNE + 1)", t);
    if (ene && taskType != 0) return failed("pOutVekt->ab.Common.r.Cfg.f.TaskType == 0", t);
    if (!ene && taskType == 0) return failed("pOutVekt->ab.Common.r.Cfg.f.TaskType", t);
    return true;
}

// Always returns false, so a check can log and refuse in one return statement. A td of all ones
// means the condition is printed without a TD number.
bool CVektProgramRidez::failed(const char* condition, uint32_t td) const {
    if (td == ~0u) PERR("%s", condition);
    else PERR("TD[%u]: %s", td, condition);
    return false;
}

// How many of the operation's TDs ask for a task switch (Hdr6 bit 12).
void CVektProgramRidez::netStat(uint32_t start, uint32_t end) const {
    // The loop serves the trace line alone, so it is skipped when that trace is off.
    if (!(DbgLevel() & kVektTraceBit)) return;
    int switches = 0;
    const uint8_t* tdBase = sectionBytes(prog->tdSection);
    for (uint32_t t = start; t <= end; ++t) switches += (tdWord(tdBase + pTdProp->prop[t].offset, 6) >> 12) & 1;
    VektTrace(DbgLevel(), "NetStat numTSR %d nTd %d", switches, int(pTdProp->tot));
}

int CVektProgramRidez::SetProgram(const sCTrevCmdProgramLoad* load, bool checkIds) {
    if (!load || !prog) return 0;
    memcpy(prog, load, kProgramLoadCopyBytes);
    // The object may have held another program before, so its counts and list pointer are cleared
    // before anything can fail.
    procNbr = operationNbr = 0;
    pTdProp = nullptr;
    // The host may have changed the lists since the check: each is read
    // only as far as its section holds it.
    const auto& tp = prog->tdPropSection;
    // The order matters. The section is mapped and known to hold the count before the count is
    // read, and parseOperation comes last because a one-operation program takes its TD range from
    // this list.
    if (!MapProgram() || !tp.buffer || tp.size < kTdPropListHeaderBytes ||
        tp.size < kTdPropListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramTDProperty)} * tdProp()->tot ||
        !parseOperation()) {
        UnSetProgram();
        return 0;
    }
    pTdProp = tdProp();
    int slot = -1;
    lockGlobal();
    // Takes the first free image and allocates it if needed; if that allocation fails, the other
    // one is tried. When neither can be had the load fails at once instead of waiting.
    for (int i = 0; i < 2 && slot < 0; ++i)
        if (!sImageUsed[i]) {
            if (!pOutVekt[i]) pOutVekt[i] = static_cast<VEKTRegs_t*>(_ruzMalloc(sizeof(VEKTRegs_t)));
            if (pOutVekt[i]) {
                sImageUsed[i] = true;
                slot = i;
            }
        }
    // The lock is given up before the TD pass, so two loads can work at the same time, each on its
    // own image.
    unlockGlobal();
    if (slot < 0) {
        PERR("no register image for the TD update");
        UnSetProgram();
        return 0;
    }
    bool ok = true;
    // The TD passes add to this total, so it has to leave its all-ones idle value first.
    totDbgEvent = 0;
    auto* tdBase = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(prog->tdSection.buffer));
    for (uint32_t i = 0; i < operationNbr && ok; ++i) {
        const auto& op = *opTable[i];
        // Operations of other types are not chained and do not count as failures.
        if (op.opType != 0) continue;
        // Read-only mode without the check touches no TD, and the debug event total then stays 0.
        if (!mTdReadOnly)
            ok = updateTdPropOneOperation(tdBase, prog->tdSection.size, pOutVekt[slot], op.data.vektOp.tdStart,
                                          op.data.vektOp.tdEnd, checkIds);
        else if (mReadOnlyCheck)
            ok = updateReadOnlyTdPropOneOperation(tdBase, prog->tdSection.size, pOutVekt[slot], op.data.vektOp.tdStart,
                                                  op.data.vektOp.tdEnd, checkIds);
    }
    lockGlobal();
    // Given back before the result is looked at, so a failed pass returns its image as well.
    sImageUsed[slot] = false;
    unlockGlobal();
    if (!ok || !parseProc()) {
        UnSetProgram();
        return 0;
    }
    return 1;
}

int CVektProgramRidez::UnSetProgram() {
    UnMapProgram();
    totDbgEvent = 0xFFFFFFFFu;
    return 1;
}

// All ones stands both for a missing record and for a type other than 0 or 2. It equals
// ECTrevCmdId_Invalid, so the manager can pass it on unchanged.
uint32_t CVektProgramRidez::getProcedureCallType(uint32_t procedureId) {
    uint64_t len = 0;
    const uint8_t* rec = procedureRecord(procedureId, &len);
    if (!rec) {
        PERR("getProcedureCallType(): invalid procedureId=%d, tot=%d\n", int(procedureId), int(procNbr));
        return ~0u;
    }
    uint32_t type = 0;
    memcpy(&type, rec + 4, 4);
    if (type != eCTrevCmdProgramProcedureContentType_0 && type != eCTrevCmdProgramProcedureContentType_2) {
        PERR("getProcedureCallType(): invalid procedureType=%d\n", int(type));
        return ~0u;
    }
    VektTrace(DbgLevel(), "procedureType=%d, addr=0x%llx", int(type), static_cast<unsigned long long>(uintptr_t(rec)));
    return type;
}

uint32_t CVektProgramRidez::getNbrOfAction(uint32_t procedureId) {
    uint64_t len = 0;
    const uint8_t* rec = procedureRecord(procedureId, &len);
    // The length test ensures that the count at byte 140 lies inside the record and that the
    // subtraction below cannot wrap.
    if (!rec || getProcedureCallType(procedureId) != eCTrevCmdProgramProcedureContentType_2 || len < kProcType2Actions)
        return 0;
    uint32_t n = 0;
    memcpy(&n, rec + kProcType2ActionCount, 4);
    // Gives the smaller of the stated count and the entries that fit. A record of 176 bytes has
    // room for (176 - 144) / 8 = 4, so a stated 10 becomes 4.
    return (len - kProcType2Actions) / 8 < n ? static_cast<uint32_t>((len - kProcType2Actions) / 8) : n;
}

const uint8_t* CVektProgramRidez::getActionProperty(uint32_t procedureId, uint32_t actionId) {
    uint64_t len = 0;
    const uint8_t* rec = procedureRecord(procedureId, &len);
    if (!rec || actionId >= getNbrOfAction(procedureId)) {
        PERR("getActionProperty(): invalid actionId=%d, tot=%d\n", int(actionId), int(getNbrOfAction(procedureId)));
        return nullptr;
    }
    uint32_t off = 0;
    // Entry 2 lies at 144 + 2 * 8 = 160. The index test above has shown that the whole entry is
    // inside the record.
    memcpy(&off, rec + kProcType2Actions + 8ull * actionId, 4);
    return off < len ? rec + off : nullptr;
}

// Accepts operation types 0 to 3. Callers must handle null, which comes back both for an index out
// of range and for any higher type.
const sCTrevCmdProgramOperationProperty* CVektProgramRidez::getOp(uint32_t opId) {
    if (opId >= operationNbr) {
        PERR("getOpType(): invalid opId=%d, tot=%d\n", int(opId), int(operationNbr));
        return nullptr;
    }
    if (opTable[opId]->opType > 3) {
        PERR("getOpType(): invalid opType=%d, max=%d\n", int(opTable[opId]->opType), 4);
        return nullptr;
    }
    return opTable[opId];
}

uint32_t CVektProgramRidez::getOpType(uint32_t opId) {
    const auto* op = getOp(opId);
    return op ? op->opType : ~0u;
}

const uint8_t* CVektProgramRidez::getSoftOpTaskDesc(uint32_t opId, uint32_t task) {
    const auto* op = getOp(opId);
    if (!op || !pTdProp) return nullptr;
    // task counts from the operation's first TD: with tdStart 3, task 2 is list entry 5, and that
    // entry must itself carry task id 2.
    const uint32_t t = uint32_t{op->data.vektOp.tdStart} + task;
    if (t >= pTdProp->tot || pTdProp->prop[t].taskId != task) {
        PERR("getSoftOpTaskDesc(): taskId is %d, tdAddr is %d\n", int(task), int(t));
        return nullptr;
    }
    const auto& e = pTdProp->prop[t];
    // Tested at each lookup because the entry is read from the host's list, which may differ from
    // what the load saw.
    if (prog->tdSection.size < uint64_t{e.offset} + e.len) return nullptr;
    return sectionBytes(prog->tdSection) + e.offset;
}

uint32_t CVektProgramRidez::getOpTaskType(uint32_t opId, uint32_t task) {
    const uint8_t* td = getSoftOpTaskDesc(opId, task);
    // Gives the whole second header word without picking out a field, or all ones when the TD
    // cannot be found.
    return td ? tdWord(td, 1) : ~0u;
}

uint32_t CVektProgramRidez::getTDSize(uint32_t taskId) {
    // The id serves directly as list index, and the entry there must carry that same id. Where ids
    // restart with a second operation, the entries no longer match and the result is 0.
    if (!pTdProp || taskId >= pTdProp->tot || pTdProp->prop[taskId].taskId != taskId) {
        PERR("getSoftOpTaskDesc(): taskId is %d, tdAddr is %d\n", int(taskId), int(taskId));
        return 0;
    }
    return pTdProp->prop[taskId].len;
}
