#include "neural/programs/program_object.h"

#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/core/ruz_lock.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "neural/drivers/td_drv.h"
#include "neural/programs/program_checker.h"

#define PERR(...) RUZ_ERR(__FILE_NAME__, __VA_ARGS__)

VEKTRegs_t* CVektProgramRidez::pOutVekt[2];
bool CVektProgramRidez::sImageUsed[2];
uint32_t CVektProgramRidez::refCount;

namespace {

_ruz_mutex sGlobal;  // guards the reference count and the image pool
bool sGlobalMade;

void lockGlobal() {
    {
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
constexpr uint32_t kEventsLast = 0x422;
constexpr uint32_t kDbgEvents = 0x68;
constexpr uint32_t kDbgEventsIds = 0x3800;

uint32_t tdGet(const vekt_TD_HEADER_t& h, unsigned word, unsigned shift, unsigned bits) {
    return (h.w[word] >> shift) & ((1u << bits) - 1u);
}
void tdSet(vekt_TD_HEADER_t& h, unsigned word, unsigned shift, unsigned bits, uint32_t v) {
    const uint32_t mask = ((1u << bits) - 1u) << shift;
    h.w[word] = (h.w[word] & ~mask) | ((v << shift) & mask);
}

// The parse and header update of the TD driver; none when the engine side
// has not made one.
uint32_t parseTd(const void* td, unsigned long size, VEKTRegs_t* regs, vekt_TD_HEADER_t* h) {
    return CTrevTDDrv::pInstance ? CTrevTDDrv::pInstance->ParseTD(td, size, regs, h, false) : 0;
}
uint32_t updateTdHdr(void* td, unsigned long len, const vekt_TD_HEADER_t* h) {
    return CTrevTDDrv::pInstance ? CTrevTDDrv::pInstance->UpdateTDHdr(td, len, h, false) : 0;
}

unsigned bits(uint32_t v) {
    unsigned n = 0;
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
    lockGlobal();
    ++refCount;
    unlockGlobal();
    prog = static_cast<sCTrevCmdProgramLoad*>(_ruzCalloc(1, sizeof(sCTrevCmdProgramLoad)));
}

CVektProgramRidez::~CVektProgramRidez() {
    if (mMapped) UnMapProgram();
    lockGlobal();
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
        if (!d.buffer || !d.size) continue;
        if (!verifyWindow(d.buffer, d.size) || !RuzHostWire(d.buffer, d.size)) {
            if (DbgLevel() >= 10)
                PERR("Map %s failed (addr:0x%llx, size:0x%llx)\n", optionalNames[i],
                     static_cast<unsigned long long>(d.buffer), static_cast<unsigned long long>(d.size));
            ok = false;
        }
    }
    mMapped = true;
    return ok ? 1 : 0;
}

// Host-shared wirings stay mapped (the framework keeps them); only the
// object's own mark goes.
void CVektProgramRidez::UnMapProgram() { mMapped = false; }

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
    if (h->tot > maxOperationPerProgram ||
        d.size < kOperationListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramOperationProperty)} * h->tot) {
        PERR("operation section holds %u operations in %llu bytes", h->tot, static_cast<unsigned long long>(d.size));
        return false;
    }
    if (h->tot == 0) h->tot = 1;
    if (h->tot == 1) {
        const auto* p = tdProp();
        if (!p || p->tot == 0) return false;
        operationNbr = 1;
        singleOp = h->ops[0];
        // A one-operation program always runs all of its TDs.
        singleOp.data.vektOp.tdStart = 0;
        singleOp.data.vektOp.tdEnd = static_cast<uint16_t>(p->tot - 1);
        opTable[0] = &singleOp;
        return true;
    }
    operationNbr = h->tot;
    for (uint32_t i = 0; i < operationNbr; ++i) opTable[i] = &h->ops[i];
    return true;
}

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
        memcpy(&type, rec + 4, 4);
        if (type == eCTrevCmdProgramProcedureContentType_2) {
            procInfo[i] = 0;
        } else if (type == eCTrevCmdProgramProcedureContentType_0) {
            uint32_t masks = 0;
            uint64_t action = 0;
            memcpy(&masks, rec + kProcType0EventMaskOffset, 4);
            memcpy(&action, rec + kProcType0ActionOffset, 8);
            if (masks != 1 || action > len || len - action < 4 + kProcActionOperationIndex + 4) return false;
            memcpy(&procInfo[i], rec + 4 + action + kProcActionOperationIndex, 4);
        }
        if (operationNbr == 1) procInfo[i] = 0;
        if (procInfo[i] >= operationNbr) {
            PERR("procInfo[i].operationIndex < operationNbr");
            return false;
        }
    }
    procNbr = h->tot;
    return true;
}

const uint8_t* CVektProgramRidez::procedureRecord(uint32_t procedureId, uint64_t* len) {
    const auto& d = prog->procedureSection;
    if (!d.buffer || d.size < kProcedureListHeaderBytes) return nullptr;
    const auto* h = reinterpret_cast<const sCTrevCmdProgramProcedureSectionListHeader*>(sectionBytes(d));
    if (procedureId >= h->tot ||
        d.size < kProcedureListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramProcedureProperty)} * h->tot)
        return nullptr;
    const uint64_t off = h->proc[procedureId].offset, l = h->proc[procedureId].len;
    if (off > d.size || l > d.size - off || l < 8) return nullptr;
    *len = l;
    return sectionBytes(d) + off;
}

// Chains the operation's TDs into one network: event enables, end of
// network, next pointers and sizes, network ids and debug events.
bool CVektProgramRidez::updateTdPropOneOperation(uint8_t* tdBase, uint64_t tdSize, VEKTRegs_t* image, uint32_t start,
                                                 uint32_t end, bool checkIds) {
    const auto* p = pTdProp;
    if (start > end || end >= p->tot) return false;
    for (uint32_t i = 0; i <= end - start; ++i) {
        const uint32_t t = start + i;
        const auto& e = p->prop[t];
        if (uint64_t{e.offset} + e.len > tdSize) return false;
        uint8_t* td = tdBase + e.offset;
        vekt_TD_HEADER_t h;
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
            if (h.w[7] != next.offset && h.w[7] && DbgLevel() >= 10)
                PERR("TD Next Pointer is not consistent with TD Prop 0x%x 0x%x", h.w[7], next.offset);
            h.w[7] = next.offset;
            const uint32_t nextSize = next.len / 4 - 1;
            if (tdGet(h, 1, 16, 8) != nextSize && DbgLevel() >= 10)
                PERR("TD Next Size is not consistent with TD Prop 0x%x 0x%x", tdGet(h, 1, 16, 8), nextSize);
            tdSet(h, 1, 16, 8, nextSize);
        } else {
            tdSet(h, 2, 0, 24, kEventsLast);
            h.w[7] = 0;
            tdSet(h, 0, 25, 1, 1);
        }
        if (checkIds && (tdGet(h, 0, 0, 16) != e.taskId || tdGet(h, 0, 0, 16) != i)) {
            PERR("TaskIDs are inconsisent between TD header and TDProp: %d vs %d", int(tdGet(h, 0, 0, 16)),
                 int(e.taskId));
            return false;
        }
        tdSet(h, 0, 16, 8, 1);
        tdSet(h, 0, 24, 1, i == 0 ? 0 : 1);
        uint32_t dbg = (mFullEvent || i == 0 || last) ? kDbgEvents : 0;
        if (checkIds) dbg |= kDbgEventsIds;
        tdSet(h, 4, 0, 24, dbg);
        totDbgEvent += bits(dbg);
        const uint32_t cfg = image->regs[kVektRegCommonCfg / 4];
        const uint32_t taskType = (cfg >> 4) & 7, activeNe = (cfg >> 19) & 7, ene = tdGet(h, 8, 24, 3);
        if ((ene && (ene != activeNe + 1 || taskType != 0)) || (!ene && taskType == 0)) {
            PERR("TD[%u] engine count %u disagrees with its registers (task type %u, active NE %u)", t, ene, taskType,
                 activeNe);
            return false;
        }
        if (!updateTdHdr(td, e.len, &h)) return false;
    }
    return true;
}

bool CVektProgramRidez::updateReadOnlyTdPropOneOperation(const uint8_t* tdBase, uint64_t tdSize, VEKTRegs_t* image,
                                                         uint32_t start, uint32_t end, bool checkIds) {
    const auto* p = pTdProp;
    if (start > end || end >= p->tot) return false;
    for (uint32_t i = 0; i <= end - start; ++i) {
        const uint32_t t = start + i;
        const auto& e = p->prop[t];
        if (uint64_t{e.offset} + e.len > tdSize) return false;
        vekt_TD_HEADER_t h;
        if (!parseTd(tdBase + e.offset, e.len, image, &h)) return false;
        const bool last = t == end;
        if (!last) {
            const auto& next = p->prop[t + 1];
            if (tdGet(h, 3, 0, 24) != 0 || tdGet(h, 0, 25, 1) != 0 || h.w[7] != next.offset ||
                tdGet(h, 1, 16, 8) != next.len / 4 - 1)
                return false;
        } else {
            const uint32_t ev = tdGet(h, 2, 0, 24);
            if (!(ev & 0x20) || (ev & ~0x2422u) || h.w[7] != 0 || tdGet(h, 0, 25, 1) != 1) return false;
        }
        if (checkIds && (tdGet(h, 0, 0, 16) != e.taskId || tdGet(h, 0, 0, 16) != i)) return false;
        if (tdGet(h, 0, 24, 1) != (i == 0 ? 0u : 1u)) return false;
        totDbgEvent += bits(tdGet(h, 4, 0, 24));
    }
    return true;
}

int CVektProgramRidez::SetProgram(const sCTrevCmdProgramLoad* load, bool checkIds) {
    if (!load || !prog) return 0;
    memcpy(prog, load, kProgramLoadCopyBytes);
    procNbr = operationNbr = 0;
    pTdProp = nullptr;
    // The host may have changed the lists since the check: each is read
    // only as far as its section holds it.
    const auto& tp = prog->tdPropSection;
    if (!MapProgram() || !tp.buffer || tp.size < kTdPropListHeaderBytes ||
        tp.size < kTdPropListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramTDProperty)} * tdProp()->tot ||
        !parseOperation()) {
        UnSetProgram();
        return 0;
    }
    pTdProp = tdProp();
    int slot = -1;
    lockGlobal();
    for (int i = 0; i < 2 && slot < 0; ++i)
        if (!sImageUsed[i]) {
            if (!pOutVekt[i]) pOutVekt[i] = static_cast<VEKTRegs_t*>(_ruzMalloc(sizeof(VEKTRegs_t)));
            if (pOutVekt[i]) {
                sImageUsed[i] = true;
                slot = i;
            }
        }
    unlockGlobal();
    if (slot < 0) {
        PERR("no register image for the TD update");
        UnSetProgram();
        return 0;
    }
    bool ok = true;
    totDbgEvent = 0;
    auto* tdBase = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(prog->tdSection.buffer));
    for (uint32_t i = 0; i < operationNbr && ok; ++i) {
        const auto& op = *opTable[i];
        if (op.opType != 0) continue;
        if (!mTdReadOnly)
            ok = updateTdPropOneOperation(tdBase, prog->tdSection.size, pOutVekt[slot], op.data.vektOp.tdStart,
                                          op.data.vektOp.tdEnd, checkIds);
        else if (mReadOnlyCheck)
            ok = updateReadOnlyTdPropOneOperation(tdBase, prog->tdSection.size, pOutVekt[slot], op.data.vektOp.tdStart,
                                                  op.data.vektOp.tdEnd, checkIds);
    }
    lockGlobal();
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

uint32_t CVektProgramRidez::getProcedureCallType(uint32_t procedureId) {
    uint64_t len = 0;
    const uint8_t* rec = procedureRecord(procedureId, &len);
    if (!rec) {
        PERR("getProcedureCallType(): invalid procedureId=%d, tot=%d\n", int(procedureId), int(procNbr));
        return ~0u;
    }
    uint32_t type = 0;
    memcpy(&type, rec + 4, 4);
    return type;
}

uint32_t CVektProgramRidez::getNbrOfAction(uint32_t procedureId) {
    uint64_t len = 0;
    const uint8_t* rec = procedureRecord(procedureId, &len);
    if (!rec || getProcedureCallType(procedureId) != eCTrevCmdProgramProcedureContentType_2 || len < kProcType2Actions)
        return 0;
    uint32_t n = 0;
    memcpy(&n, rec + kProcType2ActionCount, 4);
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
    memcpy(&off, rec + kProcType2Actions + 8ull * actionId, 4);
    return off < len ? rec + off : nullptr;
}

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
    const uint32_t t = uint32_t{op->data.vektOp.tdStart} + task;
    if (t >= pTdProp->tot || pTdProp->prop[t].taskId != task) {
        PERR("getSoftOpTaskDesc(): taskId is %d, tdAddr is %d\n", int(task), int(t));
        return nullptr;
    }
    const auto& e = pTdProp->prop[t];
    if (prog->tdSection.size < uint64_t{e.offset} + e.len) return nullptr;
    return sectionBytes(prog->tdSection) + e.offset;
}

uint32_t CVektProgramRidez::getOpTaskType(uint32_t opId, uint32_t task) {
    const uint8_t* td = getSoftOpTaskDesc(opId, task);
    return td ? tdWord(td, 1) : ~0u;
}

uint32_t CVektProgramRidez::getTDSize(uint32_t taskId) {
    if (!pTdProp || taskId >= pTdProp->tot || pTdProp->prop[taskId].taskId != taskId) {
        PERR("getSoftOpTaskDesc(): taskId is %d, tdAddr is %d\n", int(taskId), int(taskId));
        return 0;
    }
    return pTdProp->prop[taskId].len;
}
