// Procedure calls: a call record becomes an engine request (head-TD copy,
// TD count, BAR table, reporting options), goes to the engine client, and
// comes back through VektCallBack, which returns the call slot and reports
// to the host (program and debug events) or to the caller's callback.
// Every host word of a call is checked before it reaches the engine; a
// call that breaks a condition is refused with a failure event.
#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "neural/controller/rpc_client.h"
#include "neural/controller/trace_buffer.h"
#include "neural/exeloop/exe_loop.h"
#include "neural/programs/debug_events.h"
#include "neural/programs/program_checker.h"
#include "neural/programs/program_manager.h"
#include "ziv/thread.h"

namespace {

// Reverses the order of the host's priorities: 0 becomes 7 and 7 becomes 0. The table has no
// bounds check of its own, so RunProcInternal refuses a priority above 7 before it is used as the
// index.
constexpr uint8_t kPriorityMapping[8] = {7, 6, 5, 4, 3, 2, 1, 0};
// Procedure events of the diagnostics: 5 is never raised.
constexpr uint32_t kProgramEventCallStarted = 4, kProgramEventCallCompleted = 6;
// Event types in this range reach the host renumbered from zero: 11 is sent as 0 and 23 as 12.
constexpr uint32_t kDbgEventFirstType = 11, kDbgEventLastType = 23;
constexpr unsigned long kChecksumSteps = 512;
constexpr unsigned kChecksumStride = 8;
constexpr size_t kCallParaChecksumOffset = 216;

// Goes through memcpy so that the target needs no 4-byte alignment; the bytes land in the
// processor's own order.
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// The engine reaches a buffer only through 32-bit addresses, and the host
// may name only its shared region.
bool engineReachable(uint64_t buffer, uint64_t size) {
    // The end may touch 4 GiB but not pass it: 0xFFFFF000 with size 0x1000 ends at exactly
    // 0x100000000 and passes, one byte more fails. The request fields are 32 bits wide, and this
    // limit lets the address of a non-empty buffer be narrowed without loss.
    return RuzInSharedRegion(buffer, size) && buffer + size <= 0x100000000ull;
}

// TD property entry `index` when the list, as it stands, has it inside its section.
const sCTrevCmdProgramTDProperty* tdEntry(const sCTrevCmdProgramLoad* load, uint32_t index) {
    const auto* p = reinterpret_cast<const sCTrevCmdProgramTDSectionListHeader*>(sectionBytes(load->tdPropSection));
    // Computed in 64 bits, since a large index would wrap a 32-bit product and make the end look
    // small. The +1 demands that the whole entry fits, not just its start.
    const uint64_t end = kTdPropListHeaderBytes + uint64_t{sizeof(sCTrevCmdProgramTDProperty)} * (uint64_t{index} + 1);
    return p && index < p->tot && end <= load->tdPropSection.size ? &p->prop[index] : nullptr;
}

void vtrace(uint32_t level, const char* format, uint32_t a, uint32_t b, uint32_t c) {
    // Bit 30 of the level switches these messages on; without it, or without a trace buffer, the
    // message is dropped.
    if ((level & 0x40000000u) && CTraceBuffer::instance) CTraceBuffer::instance->addItem(level, format, a, b, c);
}

}  // namespace

// XORs every stride-th word and folds the result to 16 bits; the order of the sampled words does
// not matter. steps is both input and output: it is cut down when the samples would run past the
// buffer, and the caller reports the number really used.
uint16_t CVektProgramManagerKusk::CRC16Light(const uint32_t* words, unsigned long bytes, unsigned long& steps,
                                             unsigned stride) {
    const unsigned long whole = bytes / 4;
    // With 512 steps and stride 8 the samples span 4096 words. An 8000-byte output has 2000, so
    // steps drops to 250 and the last word read is 249 * 8 = 1992. Fewer than 8 words give 0 steps
    // and a checksum of 0.
    if (steps * stride > whole) steps = stride ? whole / stride : 0;
    uint32_t x = 0;
    for (unsigned long i = 0; i < steps; ++i) x ^= words[i * stride];
    // The upper half is XORed into the lower one: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
    return static_cast<uint16_t>((x ^ (x >> 16)) & 0xFFFF);
}

// Logs the reason and nothing more: the caller still has to return its failure, and the host's
// event is sent by RunProc.
void CVektProgramManagerKusk::refuse(const sCTrevCmdProcedureCall* call, const char* reason) {
    RUZ_ERR(__FILE_NAME__, "procedure call of program %u process %u procedure %u refused: %s", call->programId,
            call->processId, call->procedureId, reason);
}

// The call's buffers as the engine would see them: whole, inside the
// shared region and below 4 GiB.
bool CVektProgramManagerKusk::callBuffersUsable(const sCTrevCmdProcedureCall* call) {
    // The count comes from the host and bounds loops over call->buffers here and in later steps,
    // so it is tested before the first descriptor is read.
    if (call->nbrOfBuffers < 1 || call->nbrOfBuffers > kMaxCallBuffers) {
        refuse(call, "call->nbfOfbuffers out of 1..64");
        return false;
    }
    // Every descriptor the count covers can end up in a BAR: all are checked.
    for (uint32_t i = 0; i < call->nbrOfBuffers; ++i) {
        const sCTrevBufferDescriptor& b = call->buffers[i];
        if (!engineReachable(b.buffer, b.size)) {
            RUZ_ERR(__FILE_NAME__, "call buffer[%u] 0x%llx size 0x%llx is outside the engine's reach", i,
                    static_cast<unsigned long long>(b.buffer), static_cast<unsigned long long>(b.size));
            refuse(call, "buffer outside the shared region or above 4 GiB");
            return false;
        }
    }
    return true;
}

// BAR[barIndex] := the call buffer with the entry's buffer index (the last
// one when several carry it); without one, the TD or the kernel section of
// that index.
bool CVektProgramManagerKusk::fillBars(const sCTrevCmdProcedureCall* call, const sCTrevCmdProgramLoad* load,
                                       const sCTrevCmdProgramVektOp& op, _sEngineRequest& request) {
    // The count bounds the loop over op.bar, so it is tested before the first entry is used.
    if (op.nbrOfLocalbarSetup > kKuskBarSlots) {
        refuse(call, "pOpItem->data.vektOp.nbrOfLocalbarSetup <= 32");
        return false;
    }
    for (uint32_t j = 0; j < op.nbrOfLocalbarSetup; ++j) {
        // Taken into locals so that the bar index tested below is the same one that later selects
        // the element of request.bar.
        const uint32_t bar = op.bar[j].barIndex, index = op.bar[j].bufferIndex;
        if (bar >= kKuskBarSlots) {
            refuse(call, "barIndex < 32");
            return false;
        }
        int found = 0;
        uint64_t address = 0;
        // The loop runs on after a match, which is how a later buffer wins: with buffer indexes 3,
        // 5, 3 an entry asking for 3 gets buffers[2] and found ends at 2. Below, found matters
        // only as zero or not.
        for (uint32_t k = 0; k < call->nbrOfBuffers; ++k)
            if (call->buffers[k].bufferIndex == index) {
                ++found;
                address = call->buffers[k].buffer;
            }
        // The program's own sections are a fallback, so a call buffer with the same index takes
        // precedence over them. The TD section is tried before the kernel section, and the kernel
        // section counts only when marked valid.
        if (!found && load->tdSection.bufferIndex == index) {
            vtrace(mDbgLevel, "BarIndex %d is for TD", bar, 0, 0);
            address = load->tdSection.buffer;
            found = 1;
        } else if (!found && load->kernelSection.valid && load->kernelSection.bufferIndex == index) {
            vtrace(mDbgLevel, "BarIndex %d is for Kernel", bar, 0, 0);
            address = load->kernelSection.buffer;
            found = 1;
        }
        // An index that nothing carries refuses the whole call, since the BAR would otherwise stay
        // zero. Both tables are printed first so that the log shows which index is missing on
        // which side.
        if (!found) {
            CLogger::Print("Error! The bufIdx in the operation doesn't exist\n");
            CLogger::Print("Total OP bar=%d, curr=%d, bufIdx=%d\n", int(op.nbrOfLocalbarSetup), int(j), int(index));
            CLogger::Print("Operation buffer, total=%d:\n", int(op.nbrOfLocalbarSetup));
            for (uint32_t k = 0; k < op.nbrOfLocalbarSetup; ++k)
                CLogger::Print("[%d] bufIdx=%d, barIdx=%d\n", int(k), int(op.bar[k].bufferIndex),
                               int(op.bar[k].barIndex));
            CLogger::Print("Procedure Call buffer, total=%d:\n", int(call->nbrOfBuffers));
            for (uint32_t k = 0; k < call->nbrOfBuffers; ++k)
                CLogger::Print("[%d] bufIdx=%d\n", int(k), int(call->buffers[k].bufferIndex));
            CLogger::Print("Kernel section: bufIdx=%d\n", int(load->kernelSection.bufferIndex));
            CLogger::Print("TD section:     bufIdx=%d\n", int(load->tdSection.bufferIndex));
            refuse(call, "found == 1");
            return false;
        }
        // When two entries name the same bar, the later one overwrites the earlier. Bars that no
        // entry names keep the zero the caller cleared the request to.
        request.bar[bar] = static_cast<uint32_t>(address);
        vtrace(mDbgLevel, "Bar[%d] has bufIndex %d with value 0x%x", bar, index, request.bar[bar]);
    }
    return true;
}

// Validates the call and fills the request under the lock, but sends nothing. It expects a zeroed
// request. Taking the call slot is the last step that can fail, so a refusal leaves no slot held;
// after a return of 0 the caller owns the slot and must give it back if the request does not reach
// the engine.
int CVektProgramManagerKusk::RunProcInternal(const sCTrevCmdProcedureCall* call, _sEngineRequest& request) {
    CScopedLock lock(&mMutex);
    if (!programUsed(call->programId)) {
        refuse(call, "progList[progId].used == 1");
        return -1;
    }
    const sProcess* pc = GetProcInfo(call->processId, call->programId);
    if (!pc || pc->state != eProcessState_running) {
        refuse(call, "the process is not running in this program");
        return -1;
    }
    // The table is indexed with the host's process id only after GetProcInfo has found that
    // process in this program.
    sProcess& proc = mProcesses[call->processId];
    CVektProgramRidez* prog = static_cast<CVektProgramRidez*>(mPrograms[call->programId].program);
    const sCTrevCmdProgramLoad* load = prog->prog;
    if (!load || !load->genericSection.buffer) {
        refuse(call, "myProg && myGeneral");
        return -1;
    }
    // Comes before verifyProcedure and fillBars, so both work on a call whose buffer count is
    // already within bounds.
    if (!callBuffersUsable(call)) return -1;
    // This check can be switched off by mCheck; the tests after it do not depend on it and run
    // either way.
    if (mCheck && !verifyProcedure(load, call)) {
        refuse(call, "verifyProcedure");
        return -1;
    }
    // Must precede the lookups below, which take the procedure id as their argument.
    if (call->procedureId >= prog->ProcedureCount()) {
        refuse(call, "call->procedureId < pProg->pProgram->procNbr");
        return -1;
    }
    const uint32_t opId = prog->OperationIndexOf(call->procedureId), ops = prog->OperationCount();
    // An operation index beyond the list becomes a null op, so both failures, a bad index and a
    // missing operation, end in the one refusal below.
    const sCTrevCmdProgramOperationProperty* op = opId < ops ? prog->getOp(opId) : nullptr;
    if (!op) {
        refuse(call, "opId < pProg->pProgram->operationNbr");
        return -1;
    }
    if (call->priority > 7) {
        refuse(call, "priority <= 7");
        return -1;
    }
    const uint32_t type = prog->getProcedureCallType(call->procedureId);
    const auto& v = op->data.vektOp;
    const bool type2 = type == eCTrevCmdProgramProcedureContentType_2;
    const sCTrevCmdProgramTDProperty* head = tdEntry(load, v.tdStart);
    // Type 2 must use operation 0 and may lack a head TD, because its first TD size is taken from
    // slotSize. For other types head is dereferenced below, so a null one has to stop here.
    if (type2 ? opId != 0 : !head) {
        refuse(call, type2 ? "opId should be zero" : "tdIndex < pTdProp->tot");
        return -1;
    }
    // The operation and TD lists of a program of several operations stay in
    // host memory: what the engine is given is checked again here, against
    // the process's copies made at its creation.
    const uint32_t firstTd = type2 ? proc.slotSize : head->len;
    // tdEnd is inclusive, so a value below tdStart would make the TD count wrap to a huge number.
    // The head TD must also fit the space reserved for one copy: with a slotSize of 0x200, a
    // length of 0x240 is refused.
    if (v.tdEnd < v.tdStart || !tdEntry(load, v.tdEnd) || firstTd > proc.slotSize) {
        refuse(call, "the operation's TDs no longer match the process's copies");
        return -1;
    }
    if (type == eCTrevCmdProgramProcedureContentType_2 && call->nbrOfBuffers >= kKuskBarSlots) {
        refuse(call, "call->nbfOfbuffers < (32)");
        return -1;
    }
    if (!fillBars(call, load, v, request)) return -1;
    // From here on the call holds a slot, so no refusal may be added below without returning it.
    // An empty pool refuses the call at once; nothing waits for a slot to come free.
    const unsigned long slot = proc.slots->Get();
    if (slot == CIndexPool::kNone) {
        CLogger::Print("WRN: No resource for new Procedure call.\n");
        refuse(call, "no free call slot");
        return -1;
    }
    if (mInfo) mInfo->reportProcedure(kProgramEventCallStarted);
    // The slot number doubles as the request id, and completion and releaseSlot return it to the
    // pool by that id.
    request.id = static_cast<uint32_t>(slot);
    // The head-TD copies lie in one row per slot, each row with one copy per operation. With 3
    // operations and a slotSize of 0x200, operation 1 in slot 2 is copy 1 + 3 * 2 = 7, at base +
    // 0xE00. Calls in flight thus have separate copies even when they run the same operation.
    request.hwSetInfo.tdAddr = proc.base + proc.slotSize * (opId + ops * static_cast<uint32_t>(slot));
    request.hwSetInfo.tdSectionSize = static_cast<uint32_t>(load->tdSection.size);
    // Both ends count: TDs 4 to 9 are 6.
    request.hwSetInfo.totTdNbr = uint32_t{v.tdEnd} - v.tdStart + 1;
    request.hwSetInfo.firstTdSize = firstTd;
    // The first buffer of type 1 is recorded as the output, and further ones are passed over.
    // Without one the address stays zero, which makes report skip the checksum.
    for (uint32_t k = 0; k < call->nbrOfBuffers; ++k)
        if (call->buffers[k].type == 1) {
            request.outputAddr = static_cast<uint32_t>(call->buffers[k].buffer);
            request.outputSize = static_cast<uint32_t>(call->buffers[k].size);
            request.outputBufIdx = call->buffers[k].bufferIndex;
            vtrace(mDbgLevel, "Found an output here 0x%x with size %d for bufIndex %d", request.outputAddr,
                   request.outputSize, request.outputBufIdx);
            break;
        }
    // VektCallBack is static and finds its manager through this pointer; a request without it is
    // dropped there, and its slot would not come back.
    request.owner = this;
    request.programId = call->programId;
    request.processId = call->processId;
    request.procedureId = call->procedureId;
    request.uuid = call->uuid;
    request.priority = kPriorityMapping[call->priority];
    request.callback = &VektCallBack;
    // Type 2 also carries its buffers as a table of index and address. Entries past the call's
    // count are filled with all ones, because zero could be taken for a real index.
    if (type == eCTrevCmdProgramProcedureContentType_2)
        for (uint32_t k = 0; k < kEngineBarSlots; ++k) {
            const bool given = k < call->nbrOfBuffers;
            request.bufTable[k].bufferIndex = given ? call->buffers[k].bufferIndex : 0xFFFFFFFFu;
            request.bufTable[k].address = given ? static_cast<uint32_t>(call->buffers[k].buffer) : 0xFFFFFFFFu;
        }
    return 0;
}

// The statistics buffer: its header, then the debug-event area the
// engine's debug events fill from byte 40.
bool CVektProgramManagerKusk::statsBuffer(const sCTrevCmdProcedureCall* call, _sEngineRequest& request) {
    const sCTrevBufferDescriptor& s = call->statsBuffer;
    // Statistics are optional: a call without a usable descriptor goes on, with statsAddr and
    // dbgEventArea left at zero.
    if (!s.valid || !s.buffer || !s.size) return true;
    // callBuffersUsable looks only at call->buffers, so this separate descriptor needs the same
    // test here.
    if (!engineReachable(s.buffer, s.size)) {
        refuse(call, "statistics buffer outside the shared region or above 4 GiB");
        return false;
    }
    // The header written below ends at byte 51, and the record count subtracts kStatsHeaderBytes
    // from an unsigned size; a smaller buffer would be overrun and the count would wrap.
    if (s.size < kStatsHeaderBytes) {
        CLogger::Print(
            "stats buffer size is not enough: size=%lld, statsData=%d, statsDescrptor=%d, "
            "statsDataDbgEvent=%d\n",
            static_cast<long long>(s.size), 32, 8, 12);
        refuse(call, "stats buffer size is not enough");
        return false;
    }
    // A buffer that cannot be mapped costs the call its statistics, not its run: the result is
    // still true and the request's statistics fields stay zero.
    if (!RuzHostWire(s.buffer, s.size)) {
        if (mDbgLevel >= 10)
            RUZ_ERR(__FILE_NAME__, "[Fail] Map StatsBuffer (addr:0x%llx, size:0x%llx)",
                    static_cast<unsigned long long>(s.buffer), static_cast<unsigned long long>(s.size));
        return true;
    }
    auto* b = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(s.buffer));
    const uint32_t size = static_cast<uint32_t>(s.size);
    const uint16_t magic = 0x0101;
    memcpy(b, &magic, 2);
    put32(b + 4, call->programId);
    put32(b + 8, call->processId);
    put32(b + 12, call->procedureId);
    put32(b + 16, static_cast<uint32_t>(call->uuid));
    put32(b + 20, static_cast<uint32_t>(call->uuid >> 32));
    put32(b + 24, call->priority);
    put32(b + 28, 1);
    put32(b + 32, kStatsDbgEventOffset);
    put32(b + 36, size - kStatsDbgEventOffset);
    vtrace(mDbgLevel, "debug event buffer: offset=%d, size=%d", kStatsDbgEventOffset, size - kStatsDbgEventOffset, 0);
    // These three words are the totalSpace, offered and written fields of
    // _sCVektStatsDataDbgEvent. The capacity is rounded down to whole records: with a 52-byte
    // header and 20-byte records, a 1052-byte buffer holds 50.
    put32(b + 40, (size - kStatsHeaderBytes) / kStatsRecordBytes);
    put32(b + 44, 0);
    put32(b + 48, 0);
    // Set once the header is complete. The engine gets the 32-bit address, while dbgEventArea is a
    // pointer for code that adds event copies.
    request.statsAddr = static_cast<uint32_t>(s.buffer);
    request.statsSize = size;
    request.dbgEventArea = b + kStatsDbgEventOffset;
    return true;
}

// Bypass mode is the one route: there is no graph engine in this firmware,
// and the engine runs only type-0 procedures.
bool CVektProgramManagerKusk::dispatch(_sEngineRequest& request) {
    // A false result leaves the call slot and any kept copy with the caller, and both RunProc and
    // RunProc2 then release them.
    if (!(mFlags & kPmFlagBypass)) {
        RUZ_ERR(__FILE_NAME__, "no graph engine: calls need bypass mode");
        return false;
    }
    if (getProcedureCallType(request.programId, request.procedureId) != eCTrevCmdProgramProcedureContentType_0) {
        CLogger::Print("bypass mode only works for type0\n");
        return false;
    }
    return mClient && mClient->Request(&request, request.processId, request.priority);
}

// Runs a call for the host. Each failure after the null test ends in an aborted event as well as
// -1, whether the call was refused before it had a slot or failed later; in the second case the
// slot and the kept copy are released first.
int CVektProgramManagerKusk::RunProc(const sCTrevCmdProcedureCall* call, uint8_t reportStart, uint8_t reportEnd) {
    if (!call) return -1;
    trace(26, call->programId, call->processId, static_cast<uint32_t>(call->uuid >> 32),
          static_cast<uint32_t>(call->uuid));
    _sEngineRequest request;
    // Later steps rely on the zeros: kind 0 marks a host request, a null ownerCall means no copy
    // was kept, and unset addresses mean there is no output or statistics buffer.
    memset(&request, 0, sizeof request);
    bool ok = RunProcInternal(call, request) == 0;
    if (ok) {
        request.mode = mMode;
        request.flags = (reportStart ? kReqReportStart : 0) | (reportEnd ? kReqReportEnd : 0);
        request.runToTdStop = mRunToTdStop;
        // Each call keeps its own copy for its dumps: several may be in the
        // engine at once, and each completion describes its own.
        if (mFlags & (kPmFlagDumps | kPmFlagSaveStats) || mRunToTdStop != kEngineNoStop) keepCall(call, request);
        // Outputs are cleared so that a dump does not show data left by an earlier run. This has
        // to happen before dispatch, after which the engine may be writing them. A buffer that
        // cannot be mapped is left as it is.
        if (mFlags & kPmFlagDumps || mRunToTdStop != 0xFFFFFFFFu)
            for (uint32_t k = 0; k < call->nbrOfBuffers; ++k)
                if (call->buffers[k].valid && call->buffers[k].type == 1 &&
                    RuzHostWire(call->buffers[k].buffer, call->buffers[k].size))
                    memset(reinterpret_cast<void*>(static_cast<uintptr_t>(call->buffers[k].buffer)), 0,
                           call->buffers[k].size);
        // The statistics buffer goes first because dispatch hands the request on, and its
        // addresses have to be in it by then.
        ok = statsBuffer(call, request) && dispatch(request);
        if (!ok) {
            releaseSlot(request);
            dropCall(request);
        }
    }
    if (!ok) {
        // The host was told the call is queued: it hears the end from here.
        if (CRPCClient::instance)
            CRPCClient::instance->ProgramEvent(call->programId, call->processId, call->procedureId, call->uuid,
                                               eVektRequestCallBackEvent_aborted, nullptr);
        return -1;
    }
    trace(27, call->programId, call->processId, static_cast<uint32_t>(call->uuid >> 32),
          static_cast<uint32_t>(call->uuid));
    if (mInfo) mInfo->printCommandInfo(call);
    return 0;
}

// Runs a call for a caller inside the firmware. A failure is told by the return value alone: no
// event goes to the host and the callback is not invoked. Statistics and output clearing are left
// out as well.
int CVektProgramManagerKusk::RunProc2(sCTrevCmdProcedureCall* call, VektCallCallback callback, void* context,
                                      unsigned long arg) {
    if (!call) return -1;
    trace(28, call->programId, call->processId, static_cast<uint32_t>(call->uuid >> 32),
          static_cast<uint32_t>(call->uuid));
    _sEngineRequest request;
    memset(&request, 0, sizeof request);
    if (RunProcInternal(call, request) != 0) return -1;
    request.mode = mMode;
    request.runToTdStop = mRunToTdStop;
    request.flags = 0;
    request.kind = kEngineRequestKindCallback;
    // userData carries the callback through the engine: the marker 1 that report insists on, the
    // function, its context and its argument. When a checksum is asked for, report also takes a
    // nonzero argument as an address to store it at.
    request.userData[0] = 1;
    request.userData[1] = reinterpret_cast<uintptr_t>(callback);
    request.userData[2] = reinterpret_cast<uintptr_t>(context);
    request.userData[3] = arg;
    // All ones stands for no checksum yet. A real one cannot equal it, since at most 512 steps are
    // packed above 16 bits, giving 0x200FFFF at the highest.
    request.checksum = ~uint64_t{0};
    // A run that may stop keeps its call for the stop's dump.
    if (mRunToTdStop != kEngineNoStop) keepCall(call, request);
    if (!dispatch(request)) {
        releaseSlot(request);
        dropCall(request);
        return -1;
    }
    trace(29, call->programId, call->processId, static_cast<uint32_t>(call->uuid >> 32),
          static_cast<uint32_t>(call->uuid));
    return 0;
}

namespace {
// userData[0] of a callback request once a reset was reported to its caller.
constexpr uint64_t kCallbackToldByReset = 2;
}  // namespace

// Copies the whole call record onto the heap and makes the request its owner until dropCall. A
// failed allocation is logged and not fatal: ownerCall is null, the call still runs, and its dumps
// are skipped.
void CVektProgramManagerKusk::keepCall(const sCTrevCmdProcedureCall* call, _sEngineRequest& request) {
    void* copy = _ruzMalloc(sizeof *call);
    if (copy) memcpy(copy, call, sizeof *call);
    else
        RUZ_ERR(__FILE_NAME__, "no room to keep call 0x%llx for its dumps",
                static_cast<unsigned long long>(call->uuid));
    request.ownerCall = copy;
}

void CVektProgramManagerKusk::dropCall(_sEngineRequest& request) {
    _ruzFree(request.ownerCall);
    // Cleared so that a second dropCall on the same request does not free the copy twice.
    request.ownerCall = nullptr;
}

// The dumps of a call that ended, from its own copy, outside the lock:
// the files go to the host one at a time, each waiting for its answer.
void CVektProgramManagerKusk::saveDumps(_sEngineRequest* request, uint32_t event, CVektProgram* stopped) {
    const auto* call = static_cast<const sCTrevCmdProcedureCall*>(request->ownerCall);
    const bool host = request->kind == 0;
    // Dumps of a finished run are made for host calls only; a copy kept for a callback request
    // serves the stop below.
    if (event == eVektRequestCallBackEvent_done && host && call) {
        if (mFlags & kPmFlagDumps) CVektProgram::SaveProcedureCall(call);
        if (mFlags & kPmFlagSaveStats) CVektProgram::SaveStatsBuffer(call);
    }
    if (event == eVektRequestCallBackEvent_stopped && stopped) {
        if (call) stopped->SaveRunToTdStop(call, request->runToTdStop);
        else RUZ_ERR(__FILE_NAME__, "TD %u stop of a call not kept: no dump", request->runToTdStop);
    }
    // Pushed and reset do not end the call, so its copy must survive them for the event that does.
    if (event == eVektRequestCallBackEvent_done || event == eVektRequestCallBackEvent_aborted ||
        event == eVektRequestCallBackEvent_stopped)
        dropCall(*request);
}

void CVektProgramManagerKusk::releaseSlot(const _sEngineRequest& request) {
    // Takes the lock itself, so it must be called after RunProcInternal has returned and let go of
    // it. If the process is no longer found, there is no pool to return the slot to and nothing is
    // done.
    CScopedLock lock(&mMutex);
    if (const sProcess* p = GetProcInfo(request.processId, request.programId)) p->slots->Return(request.id);
}

void CVektProgramManagerKusk::VektCallBack(_sEngineRequest* request, eEngineRequestCallBackEvent event, void* extra) {
    auto* self = request ? static_cast<CVektProgramManagerKusk*>(request->owner) : nullptr;
    if (!self || event >= eVektRequestCallBackEvent_max) {
        RUZ_ERR(__FILE_NAME__, "pRequest && eventIn < eVektRequestCallBackEvent_max");
        return;
    }
    self->completion(request, event, extra);
}

// The table part under the lock: the slot goes back on done, aborted and
// stopped; a stop at the run-to-TD index is reported as an abort.
void CVektProgramManagerKusk::completion(_sEngineRequest* request, uint32_t event, void* extra) {
    trace(30, request->programId, request->processId, static_cast<uint32_t>(request->uuid >> 32),
          static_cast<uint32_t>(request->uuid));
    // Two values are kept from here on: event decides what is cleaned up and dumped, reported is
    // what the listener is told. They differ for a stop.
    uint32_t reported = event;
    CVektProgram* stopped = nullptr;
    {
        CScopedLock lock(&mMutex);
        const sProcess* p = GetProcInfo(request->processId, request->programId);
        if (!p || request->id >= kCallSlotsPerProcess) {
            RUZ_ERR(__FILE_NAME__, "completion of an unknown call (program %u process %u slot %u)", request->programId,
                    request->processId, request->id);
            // This early return bypasses saveDumps, which normally frees the kept copy, so events
            // that end the call free it here.
            if (event != eVektRequestCallBackEvent_pushed && event != eVektRequestCallBackEvent_reset)
                dropCall(*request);
            return;
        }
        switch (event) {
            case eVektRequestCallBackEvent_done:
            case eVektRequestCallBackEvent_aborted: p->slots->Return(request->id); break;
            case eVektRequestCallBackEvent_reset:
                // For a reset, extra is the list of running records that report walks, so a null
                // one ends the handling here.
                if (!extra) {
                    RUZ_ERR(__FILE_NAME__, "extra");
                    return;
                }
                break;
            case eVektRequestCallBackEvent_stopped:
                stopped = Program(request->programId);
                // The stop is one-shot: clearing the index lets calls started afterwards run to
                // their end.
                mRunToTdStop = kEngineNoStop;
                p->slots->Return(request->id);
                reported = eVektRequestCallBackEvent_aborted;
                break;
            default: break;
        }
    }
    // Dumps come before the report, because a listener told of the end may reuse the buffers the
    // dumps are made from.
    saveDumps(request, event, stopped);
    report(request, event, reported, extra);
    if (event == eVektRequestCallBackEvent_done && mInfo) mInfo->reportProcedure(kProgramEventCallCompleted);
    if (event != eVektRequestCallBackEvent_reset || request->kind == kEngineRequestKindCallback)
        trace(31, request->programId, request->processId, static_cast<uint32_t>(request->uuid >> 32),
              static_cast<uint32_t>(request->uuid));
}

// Callback requests go to their caller, which holds buffers until it
// hears the end: an aborted one is told too, unless an engine reset
// already told it (the reset marks the request). The host's get their
// start, debug and program events as their flags ask.
void CVektProgramManagerKusk::report(_sEngineRequest* r, uint32_t received, uint32_t reported, void* extra) {
    if (r->kind == kEngineRequestKindCallback) {
        auto cb = reinterpret_cast<VektCallCallback>(static_cast<uintptr_t>(r->userData[1]));
        if (r->userData[0] == kCallbackToldByReset && received == eVektRequestCallBackEvent_aborted) return;
        if (r->userData[0] != 1 || !cb) {
            RUZ_ERR(__FILE_NAME__, "auxInfo->userData[0] == 1 && auxInfo->userData[1]");
            return;
        }
        // Marked before the callback runs, so that the aborted event following the reset finds the
        // mark and is not delivered a second time.
        if (received == eVektRequestCallBackEvent_reset) r->userData[0] = kCallbackToldByReset;
        if (received == eVektRequestCallBackEvent_done && (r->flags & kReqChecksum) && r->outputAddr) {
            unsigned long steps = kChecksumSteps;
            const uint16_t crc = CRC16Light(reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(r->outputAddr)),
                                            r->outputSize, steps, kChecksumStride);
            CLogger::Print("WRN: Net steps %zu crc %d\n", size_t(steps), int(crc));
            // Step count above, checksum in the low 16 bits: 250 steps with 0x444C give 0xFA444C.
            // This lets a reader see how much of the output was sampled.
            r->checksum = uint64_t{steps} << 16 | crc;
            if (r->userData[3])
                memcpy(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(r->userData[3])) + kCallParaChecksumOffset,
                       &r->checksum, 8);
        }
        // The caller gets the reported value, so a run halted at its stop TD arrives as aborted.
        cb(r->programId, r->processId, r->procedureId, r->uuid, reported,
           reinterpret_cast<void*>(static_cast<uintptr_t>(r->userData[2])), static_cast<unsigned long>(r->userData[3]));
        return;
    }
    if (r->kind != 0) {
        RUZ_ERR(__FILE_NAME__, "request kind %u", r->kind);
        return;
    }
    CRPCClient* rpc = CRPCClient::instance;
    if (!rpc) return;
    CBelowBackChannel below;
    if (received == eVektRequestCallBackEvent_pushed) {
        if (r->flags & kReqReportStart)
            rpc->ProgramEvent(r->programId, r->processId, r->procedureId, r->uuid, 0, nullptr);
        return;
    }
    if (received == eVektRequestCallBackEvent_reset) {
        uint16_t ids[16];
        // The loop's 16 running records, each beginning with its request.
        auto* const* list = static_cast<_sEngineRequest* const*>(extra);
        // Free places are sent as 0xFFFF, so position i in the notice still matches running record
        // i.
        for (uint32_t i = 0; i < 16; ++i) ids[i] = list[i] ? static_cast<uint16_t>(list[i]->programId) : 0xFFFF;
        rpc->signalResetNotification(true, true, ids);
        return;
    }
    // Without this flag the host hears neither the debug events nor the end of the call.
    if (!(r->flags & kReqReportEnd)) return;
    // Each type that occurred is sent once, with the TID it was first seen on. The program event
    // comes last, so the host has the debug events by the time it learns that the call ended.
    for (uint32_t t = kDbgEventFirstType; t <= kDbgEventLastType; ++t)
        if (r->dbgEventCount[t])
            rpc->DbgEvent(r->programId, r->processId, r->procedureId, r->dbgEventFirstTid[t], r->uuid,
                          t - kDbgEventFirstType, nullptr);
    rpc->ProgramEvent(r->programId, r->processId, r->procedureId, r->uuid, reported, nullptr);
}
