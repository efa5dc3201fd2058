/*
 * Keeps the tables of loaded programs and of the processes created on them, with one mutex around
 * the calls that change them. A load is checked, wired and parsed by a program object before its
 * id is taken. CreateProcess then copies that program's head TDs into a block of its own, and
 * TerminateProcess drains the calls still running before the block is freed. Each process is
 * counted on its program, and a program with a nonzero count cannot be deleted, so processes must
 * be terminated first. Properties written here steer later loads.
 */
#include "neural/programs/program_manager.h"

#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "neural/controller/rpc_client.h"
#include "neural/controller/trace_buffer.h"
#include "neural/programs/debug_events.h"
#include "neural/exeloop/exe_loop.h"
#include "neural/programs/program_checker.h"
#include "ziv/thread.h"

CVektProgramManagerKusk* CVektProgramManagerKusk::instance;

namespace {
constexpr uint32_t kTagProc = 0x50524F43u;  // 'PROC'
// TerminateProcess sleeps this long, with the lock released, between two abort requests.
constexpr int64_t kAbortPauseUs = 2000;

// The unchecked cast holds because the objects in the table come from createCVektProgram, which
// makes a CVektProgramRidez.
CVektProgramRidez* ridez(CVektProgram* p) { return static_cast<CVektProgramRidez*>(p); }
}  // namespace

void CVektProgramManagerKusk::trace(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
    if (CRPCClient::instance) CRPCClient::instance->TracePost2Host(2, code, a, b, c, d);
}

CVektProgramManagerKusk::CVektProgramManagerKusk(uint32_t, uint32_t, uint32_t)
    : mPrograms(nullptr),
      mProcesses(nullptr),
      mDbgLevel(20),
      mInfo(nullptr),
      mCheck(true),
      mSetProgram(true),
      mClient(nullptr),
      mMode(0),
      mFlags(kPmFlagBypass),
      mRunToTdStop(0xFFFFFFFFu) {
    if (instance) RUZ_ERR(__FILE_NAME__, "__null == instance");
    ruzMutexInit(&mMutex);
    mPrograms = static_cast<sProgram*>(_ruzCalloc(kMaxPrograms, sizeof(sProgram)));
    mProcesses = static_cast<sProcess*>(_ruzCalloc(kMaxProcesses, sizeof(sProcess)));
    // A zeroed entry would name program 0, which is a real id, so free entries get the invalid id
    // instead.
    for (uint32_t i = 0; mProcesses && i < kMaxProcesses; ++i) mProcesses[i].progId = ECTrevCmdId_Invalid;
    mInfo = createCVektProgramInfo();
    // Without an execution loop (a registry on its own) calls are refused.
    if (CVektEngineExeLoop::mInstance)
        mClient = new CVektEngineClient("this", nullptr, kMaxProcesses, 8, &VektCallBack);
    instance = this;
    trace(16);
}

CVektProgramManagerKusk::~CVektProgramManagerKusk() {
    trace(17);
    // Live processes are released before the tables, because the entries hold the only pointers to
    // their slot pools and shared-memory blocks.
    for (uint32_t i = 0; mProcesses && i < kMaxProcesses; ++i)
        if (mProcesses[i].used) freeProcess(mProcesses[i]);
    // This does not test used: an entry keeps its program object after DeleteProgram and after a
    // failed load. Entries that never had one hold null, which delete ignores.
    if (mPrograms)
        for (uint32_t i = 0; i < kMaxPrograms; ++i) delete mPrograms[i].program;
    _ruzFree(mPrograms);
    _ruzFree(mProcesses);
    delete mInfo;
    delete mClient;
    if (instance == this) instance = nullptr;
}

void CVektProgramManagerKusk::loadProgram() {
    if (CTraceBuffer::instance) CTraceBuffer::instance->addItem(mDbgLevel, "Received a Load Program request");
}

CVektProgram* CVektProgramManagerKusk::Program(uint32_t progId) const {
    return programUsed(progId) ? mPrograms[progId].program : nullptr;
}

// The window check, then the full check over the wired sections, and only
// then the program object's parse and TD rewrite.
uint32_t CVektProgramManagerKusk::AddProgram(const sCTrevCmdProgramLoad* load) {
    if (!load || !mPrograms || !verifyProgramSection(load)) return ECTrevCmdId_Invalid;
    trace(22, load->programId);
    CScopedLock lock(&mMutex);
    if (mFlags & kPmFlagDumps) CVektProgram::SaveProgram(load);
    // The lowest free id; it is taken only when the load succeeds.
    uint32_t id = 0;
    while (id < kMaxPrograms && mPrograms[id].used) ++id;
    if (id == kMaxPrograms) return ECTrevCmdId_Invalid;
    sProgram& p = mPrograms[id];
    auto fail = [] { return ECTrevCmdId_Invalid; };
    // The object is made the first time an entry is picked and then stays with it, so a later load
    // under the same id reuses it. SetProgram therefore has to reset what the previous program
    // left.
    if (!p.program) p.program = createCVektProgram("prog", nullptr);
    if (!p.program) return fail();
    // Wire what the check reads: a copy of the record keeps the host from
    // moving the sections between the check and the parse.
    sCTrevCmdProgramLoad copy;
    memcpy(&copy, load, sizeof copy);
    const sCTrevBufferDescriptor* sections[] = {&copy.genericSection,   &copy.tdSection,
                                                &copy.tdPropSection,    &copy.operationSection,
                                                &copy.procedureSection, &copy.kernelPropSection};
    // An absent section is passed over here rather than refused; whether it may be absent is for
    // verifyProgram and the parse to decide.
    for (const auto* d : sections)
        if (d->buffer && d->size && !RuzHostWire(d->buffer, d->size)) return fail();
    if (!verifyProgram(&copy)) return fail();
    // Both settings must be in place before SetProgram, whose TD pass reads them to choose the
    // debug events and whether the TDs are rewritten, compared or left alone.
    p.program->enableFullEvent(mMode != 0 && mMode != 5);
    p.program->enableTDReadOnly(mFlags & kPmFlagTdReadOnly, mFlags & kPmFlagTdCheck);
    if (!p.program->SetProgram(&copy, mSetProgram)) return fail();
    // Every failure above returns before this line, so a refused load leaves the id free for the
    // next one.
    p.used = true;
    p.processes = 0;
    trace(23);
    if (mInfo) {
        mInfo->printCommandInfo(load);
        mInfo->reportProcedure(0);
    }
    return id;
}

// Returns -1 for an id not in use and for a program that still has processes. Those processes
// resolve their calls through the program, so it has to outlive them.
int CVektProgramManagerKusk::DeleteProgram(uint32_t progId) {
    trace(24, progId);
    CScopedLock lock(&mMutex);
    if (!programUsed(progId)) return -1;
    if (mPrograms[progId].processes) {
        CLogger::Print("nbr of proc=%d\n", int(mPrograms[progId].processes));
        return -1;
    }
    // Printed before UnSetProgram, which resets the mapping mark and the debug event count.
    if (mInfo) mInfo->printInfo(mPrograms[progId].program);
    mPrograms[progId].used = false;
    mPrograms[progId].program->UnSetProgram();
    trace(25, progId, 0);
    if (mInfo) mInfo->reportProcedure(1);
    return 0;
}

// A process gets 32 copies of the head TD of every operation, each copy
// in a slot as large as the largest head TD rounded up to 1 KiB.
uint32_t CVektProgramManagerKusk::CreateProcess(uint32_t progId, const void* cmd) {
    trace(18, progId);
    CScopedLock lock(&mMutex);
    if (!programUsed(progId)) return ECTrevCmdId_Invalid;
    CVektProgramRidez* prog = ridez(mPrograms[progId].program);
    const sCTrevCmdProgramLoad* load = prog->prog;
    // 1..128: the load's check and parse refused any other count.
    const uint32_t ops = prog->OperationCount();
    if (!load || !load->tdSection.size) return ECTrevCmdId_Invalid;
    const auto* tdProp =
        reinterpret_cast<const sCTrevCmdProgramTDSectionListHeader*>(sectionBytes(load->tdPropSection));
    if (!tdProp || !tdProp->tot) return ECTrevCmdId_Invalid;
    uint32_t slot = 0;
    for (uint32_t i = 0; i < ops; ++i) {
        const auto* op = prog->getOp(i);
        // The byte just past the head TD's property entry, counted in the list section. With
        // tdStart 2 it is 4 + 48 * 3 = 148. A null op is treated as index 0 here so the expression
        // can be evaluated; the test below then refuses it.
        const uint64_t entryEnd = kTdPropListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramTDProperty)} *
                                                               (uint64_t{op ? op->data.vektOp.tdStart : 0u} + 1);
        if (!op || op->data.vektOp.tdStart >= tdProp->tot || entryEnd > load->tdPropSection.size)
            return ECTrevCmdId_Invalid;
        const auto& e = tdProp->prop[op->data.vektOp.tdStart];
        // Added in 64 bits, so a large offset and length cannot wrap round to a small sum.
        if (uint64_t{e.offset} + e.len > load->tdSection.size) return ECTrevCmdId_Invalid;
        if (e.len > slot) slot = e.len;
    }
    if (!slot) return ECTrevCmdId_Invalid;
    // Rounds up to a multiple of 1024: 1500 becomes 2048, while 1024 stays as it is.
    slot = (slot + 1023) & ~1023u;
    uint32_t id = 0;
    while (id < kMaxProcesses && mProcesses[id].used) ++id;
    if (id == kMaxProcesses) {
        CLogger::Print("Create Process failed to allocate from pool\n");
        return ECTrevCmdId_Invalid;
    }
    sProcess& p = mProcesses[id];
    // Clearing also sets progId to 0, a real program id, which is why the failure path below puts
    // the invalid id back.
    p = {};
    // The extra 1024 bytes leave room to move the base up to a 1 KiB boundary. Two operations with
    // 2048-byte slots need 2 * 2048 * 32 + 1024 = 132096 bytes.
    const uint64_t bytes = uint64_t{ops} * slot * kCallSlotsPerProcess + 1024;
    void* block = CSharedMemory::instance
                      ? CSharedMemory::instance->Malloc(bytes, kTagProc, nullptr, nullptr, 0, __FILE_NAME__, __LINE__)
                      : nullptr;
    const uint64_t at = reinterpret_cast<uintptr_t>(block);
    // A block at 0x10000410 gets base 0x10000800; one already on a 1 KiB boundary keeps its
    // address.
    const uint64_t base = (at + 1023) & ~uint64_t{1023};
    // The engine takes 32-bit addresses: a block it cannot reach is no use.
    if (!block || base + uint64_t{ops} * slot * kCallSlotsPerProcess > 0x100000000ull) {
        RUZ_ERR(__FILE_NAME__, "no TD-copy block of %llu bytes for program %u", static_cast<unsigned long long>(bytes),
                progId);
        if (block) CSharedMemory::instance->Free(block);
        p.progId = ECTrevCmdId_Invalid;
        return ECTrevCmdId_Invalid;
    }
    const uint8_t* tds = sectionBytes(load->tdSection);
    // Copies are grouped by call, then by operation. With two operations and 2048-byte slots, call
    // 3 of operation 1 has index 2 * 3 + 1 = 7 and lies 14336 bytes above the base. Code that
    // picks a call's head TD must use the same formula.
    for (uint32_t c = 0; c < kCallSlotsPerProcess; ++c)
        for (uint32_t i = 0; i < ops; ++i) {
            const auto& e = tdProp->prop[prog->getOp(i)->data.vektOp.tdStart];
            memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(base + (uint64_t{ops} * c + i) * slot)),
                   tds + e.offset, e.len);
        }
    // Flushed after the last copy and before the process is marked used, so no call can be started
    // on a copy that has not reached memory.
    ruzCacheFlush(block, bytes);
    p.slots = new CIndexPool(kCallSlotsPerProcess);
    // The address as allocated is kept beside the rounded base because Free has to be given the
    // former.
    p.block = at;
    // Nothing is lost in the narrowing: the range test above refused any block ending beyond 4
    // GiB.
    p.base = static_cast<uint32_t>(base);
    p.slotSize = slot;
    p.progId = progId;
    p.state = eProcessState_running;
    p.used = true;
    ++mPrograms[progId].processes;
    trace(19, progId);
    if (mInfo) {
        mInfo->reportProcedure(2);
        mInfo->printCommandInfo(cmd);
    }
    return id;
}

// Releases the entry's own resources but leaves the program's process count to the caller.
// TerminateProcess calls it once no slot is in use, since it deletes the pool the slots come from.
void CVektProgramManagerKusk::freeProcess(sProcess& p) {
    delete p.slots;
    if (p.block && CSharedMemory::instance) CSharedMemory::instance->Free(reinterpret_cast<void*>(p.block));
    p = {};
    p.progId = ECTrevCmdId_Invalid;
}

// The process's calls still in the engine are aborted and their slots come
// back through the completions; the lock is given up while they do.
int CVektProgramManagerKusk::TerminateProcess(uint32_t progId, uint32_t procId) {
    trace(20, progId, procId);
    ruzMutexGet(&mMutex);
    if (!programUsed(progId) || !GetProcInfo(procId, progId) || mProcesses[procId].state != eProcessState_running) {
        ruzMutexGive(&mMutex);
        return -1;
    }
    sProcess& p = mProcesses[procId];
    // Set while the lock is still held. A second TerminateProcess arriving during the wait finds a
    // state other than running and returns -1 instead of freeing the entry twice.
    p.state = eProcessState_terminating;
    // Tested with the lock held on every round. The program cannot be deleted while the lock is
    // given up, because this process is still in its count.
    while (p.slots->InUse()) {
        ruzMutexGive(&mMutex);
        // There is no graph engine: the engine client is the abort's route
        // whether or not bypass mode is on.
        if (mClient) mClient->RequestAbort(procId);
        ZIV_scheduler_pause(kAbortPauseUs);
        ruzMutexGet(&mMutex);
    }
    freeProcess(p);
    // Lowered after the block is gone; from here DeleteProgram may accept the program.
    --mPrograms[progId].processes;
    ruzMutexGive(&mMutex);
    trace(21, progId, procId);
    if (mInfo) mInfo->reportProcedure(3);
    return 0;
}

// Takes no lock of its own; TerminateProcess calls it with the mutex held. An entry in use by
// another program is logged and gives null, just as an unused one does.
const CVektProgramManagerKusk::sProcess* CVektProgramManagerKusk::GetProcInfo(uint32_t procId, uint32_t progId) {
    if (procId >= kMaxProcesses || !mProcesses[procId].used) return nullptr;
    if (mProcesses[procId].progId != progId) {
        CLogger::Print("processList[%d].progId %d vs. %d\n", int(procId), int(mProcesses[procId].progId), int(progId));
        CLogger::Print("Rsvd Inconsistent programId in VEKT request.\n");
        return nullptr;
    }
    return &mProcesses[procId];
}

uint32_t CVektProgramManagerKusk::getProcedureCallType(uint32_t progId, uint32_t procedureId) {
    CScopedLock lock(&mMutex);
    if (!programUsed(progId) || procedureId >= ridez(mPrograms[progId].program)->ProcedureCount())
        return ECTrevCmdId_Invalid;
    return mPrograms[progId].program->getProcedureCallType(procedureId);
}

uint32_t CVektProgramManagerKusk::statsBufferSizeGet(uint32_t progId, uint32_t totDbgEvent) {
    CScopedLock lock(&mMutex);
    uint32_t n = totDbgEvent;
    // All ones asks for the program's own event count; with any other value progId is not looked
    // at.
    if (n == 0xFFFFFFFFu) {
        if (!programUsed(progId)) return 0;
        n = mPrograms[progId].program->getTotalDbgEvent();
    }
    // Ten events give 20 * 10 + 52 = 252 bytes. The sum is made in 64 bits, and a size that does
    // not fit the 32-bit result is returned as 0.
    const uint64_t size = uint64_t{kStatsRecordBytes} * n + kStatsHeaderBytes;
    return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

int CVektProgramManagerKusk::propertyWrite(uint32_t id, uint32_t value) {
    CScopedLock lock(&mMutex);
    // Flag properties look at bit 0 alone, so writing 2 clears the flag. The properties that
    // compare with zero, such as 0x10A6, take 2 as on.
    auto bit = [&](uint32_t b) { mFlags = (mFlags & ~b) | ((value & 1) ? b : 0); };
    CVektEngineExeLoop* exe = CVektEngineExeLoop::mInstance;
    switch (id) {
        case 0x10A0: mDbgLevel = value; return 0;
        case 0x10A1: mMode = value; return 0;
        case 0x10A2: CVektEngineExeLoop::dbgEventPrintOn = value != 0; return 0;
        case 0x10A3: bit(kPmFlagDumps); return 0;
        case 0x10A4: bit(kPmFlagTdReadOnly); return 0;
        case 0x10A5:
            if (mInfo) mInfo->print(value);
            return 0;
        case 0x10A6: mCheck = value != 0; return 0;
        case 0x10A7: bit(kPmFlagSaveStats); return 0;
        case 0x10A8: mRunToTdStop = value; return 0;
        case 0x10A9: bit(kPmFlagTdCheck); return 0;
        case 0x10B0: mSetProgram = value != 0; return 0;
        case 0x10C0: bit(kPmFlagBypass); return 0;
        case 0x1201:
        case 0x1202:
        case 0x1203:
            // These three settings live in the execution loop, so without one the write is
            // refused.
            if (!exe) return -1;
            if (id == 0x1201) exe->setAbortMode(static_cast<uint8_t>(value));
            else if (id == 0x1202) exe->setResetMode(static_cast<uint8_t>(value));
            else exe->setTaskSwitchEventDisp(static_cast<uint8_t>(value));
            return 0;
        default:
            if (mDbgLevel >= 10) RUZ_ERR(__FILE_NAME__, "Unknown property");
            return -1;
    }
}

uint32_t CVektProgramManagerKusk::ProgramsLoaded() const {
    uint32_t n = 0;
    for (uint32_t i = 0; mPrograms && i < kMaxPrograms; ++i) n += mPrograms[i].used;
    return n;
}
uint32_t CVektProgramManagerKusk::ProcessesLive() const {
    uint32_t n = 0;
    for (uint32_t i = 0; mProcesses && i < kMaxProcesses; ++i) n += mProcesses[i].used;
    return n;
}
// An unknown or unused process gives 0, the same answer as an idle one.
uint32_t CVektProgramManagerKusk::CallsInFlight(uint32_t procId) const {
    if (procId >= kMaxProcesses || !mProcesses[procId].used) return 0;
    return static_cast<uint32_t>(mProcesses[procId].slots->InUse());
}
