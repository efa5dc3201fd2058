// The camera's requests on service access point 0: descriptions, loads,
// unloads and procedure calls. The media bus's task only queues a request;
// the server's task checks and serves it and always answers, also when the
// request breaks a rule (then with the failure status), so that the
// camera's buffers come back.
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"
#include "neural/builtin/vekt_server.h"
#include "neural/programs/program_manager.h"
#include "neural/swengine/step_down.h"
#include "neural/bytes.h"

struct CVektServer::sRequest {
    sCDMediaBusManagerRecvBufMsg msg;
    uint8_t sub[kVektSubPacketMax];
    uint32_t delivered;  // the sub-packet's size as the media bus gave it
    uint16_t cmd;
    uint8_t* buffer(uint32_t i) const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(msg.address[i])); }
};

namespace {

using namespace neural_bytes;

bool tracing(const CObject* o) { return (o->DbgLevel() & 0x40000000) != 0; }

uint16_t answerFor(uint16_t cmd) {
    switch (cmd) {
        case CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION:
        case CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION2: return CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION_DONE;
        case CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM:
        case CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM2: return CVEKT_SUB_PACKET_CMD_LOAD_DONE;
        case CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM:
        case CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM2: return CVEKT_SUB_PACKET_CMD_UNLOAD_DONE;
        case CVEKT_SUB_PACKET_CMD_CALL:
        case CVEKT_SUB_PACKET_CMD_PROCEDURE_CALL: return CVEKT_SUB_PACKET_CMD_CALL_DONE;
        default: return cmd;
    }
}

void setStatus(uint8_t* sub, bool ok) {
    const uint32_t status = ok ? kVektSubPacketDone : kVektSubPacketFailed;
    memcpy(sub + kVektSubPacketStatusAt, &status, sizeof status);
}

bool isCall(uint16_t cmd) { return cmd == CVEKT_SUB_PACKET_CMD_CALL || cmd == CVEKT_SUB_PACKET_CMD_PROCEDURE_CALL; }

// A call's answer is its whole message; the others' the first 48 bytes.
uint32_t answerBytes(uint16_t cmd) { return isCall(cmd) ? kVektSubPacketCallBytes : kVektSubPacketAnswerBytes; }

// Buffer i as the engine sees it: a 32-bit address, at least `need` bytes.
bool engineBuffer(const sCDMediaBusManagerRecvBufMsg& m, uint32_t i, uint64_t need, const char*& why) {
    if (m.address[i] > 0xFFFFFFFFull || m.size[i] > 0x100000000ull - m.address[i]) {
        why = "a call buffer above the engine's 32-bit addresses";
        return false;
    }
    if (m.size[i] < need) {
        why = "a call buffer smaller than its descriptor";
        return false;
    }
    return true;
}

}  // namespace

int CVektServer::SAPServiceCallBackFunc(sCDMediaBusManagerRecvBufMsg* message, unsigned int, void* data,
                                        unsigned int dataLength, void* context) {
    auto* self = static_cast<CVektServer*>(context);
    if (!self || !message) return -1;  // "pContext"
    self->Trace(11);
    self->ProcessSubPacket(message, data, data ? dataLength : 0);
    return 0;
}

int CVektServer::ProcessSubPacket(const sCDMediaBusManagerRecvBufMsg* message, const void* subPacket, uint32_t size) {
    CBuffer* b = mCmdPool->Get(0);
    if (!b) {
        // Answering would be a command to the media bus from its own task;
        // the buffers come back when the endpoint is unset.
        ++mCounters.refused;
        RUZ_ERR(__FILE_NAME__, "%s: request dropped, all %d request buffers wait (__null != cmdBuf)\n", Name(), 4);
        return -1;
    }
    uint8_t* to = static_cast<uint8_t*>(b->BlockAddress(0));
    memset(to, 0, sizeof(sCDMediaBusManagerRecvBufMsg) + kVektSubPacketMax);
    memcpy(to, message, sizeof *message);
    memcpy(to, &size, sizeof size);  // in the record's unread head: the server checks it
    if (subPacket) memcpy(to + sizeof *message, subPacket, size < kVektSubPacketMax ? size : kVektSubPacketMax);
    b->PayloadSet(sizeof *message + kVektSubPacketMax);
    ruzMsg m{};
    m.SetBuffers(0, 1, &b);
    const int rc = mPipe->Post(&m, 0);
    b->Release(false, false);
    if (rc != 0) RUZ_ERR(__FILE_NAME__, "%s: request not queued (rc == 0)\n", Name());
    return rc;
}

void CVektServer::BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long, void*) {
    for (unsigned long k = 0; k < count; ++k) {
        CBuffer* b = buffers[k];
        if (!b) continue;
        if (input == 0) {
            sRequest r{};
            memcpy(&r.msg, b->BlockAddress(0), sizeof r.msg + sizeof r.sub);
            b->Release(false, false);
            memcpy(&r.delivered, &r.msg, sizeof r.delivered);
            Serve(r);
        } else if (input == 1) {
            auto* para = static_cast<sVektCallPara*>(b->BlockAddress(0));
            CallDone(para, b, para->status == 0);
        } else {
            RUZ_ERR(__FILE_NAME__, "%s: buffer on input %lu\n", Name(), input);
            b->Release(false, false);
        }
    }
}

void CVektServer::Serve(sRequest& r) {
    r.cmd = static_cast<uint16_t>(r.sub[kVektSubPacketCmdAt] | r.sub[kVektSubPacketCmdAt + 1] << 8);
    const uint32_t size = get32(r.sub + kVektSubPacketSizeAt);
    const uint16_t answer = answerFor(r.cmd);
    const char* why = nullptr;
    if (r.delivered > kVektSubPacketMax || size > kVektSubPacketMax) {
        Answer(r, answer, answerBytes(r.cmd), false, "maxCmdBufSize >= sizeof(*pMsg) + pCmdHdr->size");
        return;
    }
    if (r.msg.count < 1 || r.msg.count > kDMBusBuffers) {
        Answer(r, answer, answerBytes(r.cmd), false, "pMsg->bufNbr >= 1");
        return;
    }
    const uint32_t id = get32(r.sub + kVektSubPacketProgramAt);
    const bool single = r.msg.count == 1;
    uint8_t* b0 = r.buffer(0);
    const uint64_t size0 = r.msg.size[0];
    bool ok = false;
    switch (r.cmd) {
        case CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION: {
            sVektProgramDescription d;
            if (!single) why = "pMsg->bufNbr == 1";
            else if (GetProgramDescription(id, d, why)) {
                if (size0 < offsetof(sVektProgramDescription, buffers) + uint64_t{48} * d.numIoBuffers) {
                    why = "buffer 0 cannot hold the description";
                } else {
                    if (size0 < sizeof d) d.version = 0;
                    memcpy(b0, &d, size0 < sizeof d ? size0 : sizeof d);
                    ok = true;
                }
            }
            break;
        }
        case CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION2: {
            static sVektProgramDescription2 d;  // 48 KiB: the server's task runs one request at a time
            if (!single) why = "pMsg->bufNbr == 1";
            else if (GetProgramDescription2(id, d, why)) {
                if (size0 < 8 + uint64_t{sizeof(sVektProcedureDescription)} * d.numProcedures) {
                    why = "buffer 0 cannot hold the description";
                } else {
                    if (size0 < sizeof d) d.version = 0;
                    memcpy(b0, &d, size0 < sizeof d ? size0 : sizeof d);
                    ok = true;
                }
            }
            break;
        }
        case CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM:
        case CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM:
        case CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM2:
        case CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM2: {
            const bool two = r.cmd >= CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION2;
            const uint64_t at = two ? sizeof(sVektProgramDescription2) : sizeof(sVektProgramDescription);
            sVektProgramContext ctx;
            if (!single) why = "pMsg->bufNbr == 1";
            else if (size0 < at + sizeof ctx) why = "buffer 0 holds no context";
            else {
                memcpy(&ctx, b0 + at, sizeof ctx);
                const bool load =
                    r.cmd == CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM || r.cmd == CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM2;
                ok = load ? LoadProgram(id, ctx, why) : UnloadProgram(id, ctx, why);
                if (ok) memcpy(b0 + at, &ctx, sizeof ctx);
            }
            break;
        }
        case CVEKT_SUB_PACKET_CMD_CALL:
            if (CallProcedure(r, why)) return;  // answered when the call is done
            break;
        case CVEKT_SUB_PACKET_CMD_PROCEDURE_CALL:
            if (CallProcedure2(r, why)) return;
            break;
        default:
            if (DbgLevel() > 9) CLogger::Print("ERROR: VektSever cmd %d not expected\n", int(r.cmd));
            why = "unknown command";
            break;
    }
    Answer(r, answer, answerBytes(r.cmd), ok, why);
}

void CVektServer::Answer(sRequest& r, uint16_t answer, uint32_t bytes, bool ok, const char* why) {
    r.sub[kVektSubPacketCmdAt] = static_cast<uint8_t>(answer);
    r.sub[kVektSubPacketCmdAt + 1] = static_cast<uint8_t>(answer >> 8);
    setStatus(r.sub, ok);
    if (!ok) {
        ++mCounters.refused;
        RUZ_ERR(__FILE_NAME__, "%s: sub-packet cmd %d refused: %s\n", Name(), int(r.cmd), why ? why : "?");
    }
    if (!mBus) return;
    // A refused request gives back every buffer it brought.
    const uint32_t count = ok ? 1 : (r.msg.count <= kDMBusBuffers ? r.msg.count : kDMBusBuffers);
    void* addresses[kDMBusBuffers];
    unsigned long sizes[kDMBusBuffers];
    unsigned int tags[kDMBusBuffers];
    for (uint32_t i = 0; i < count; ++i) {
        addresses[i] = r.buffer(i);
        sizes[i] = static_cast<unsigned long>(r.msg.size[i]);
        tags[i] = r.msg.item[i];
    }
    mBus->SendBufMsg(r.msg.endpoint, r.msg.sap, r.sub, bytes, count, addresses, sizes, tags);
}

bool CVektServer::GenericEntries(uint32_t id, const uint32_t* entries, uint32_t n, sCTrevBufferDescriptor* to,
                                 const char*& why) const {
    const sCTrevBufferDescriptor& g = progIn[id].genericSection;
    if (!g.buffer || g.size < kGenericHeaderBytes) {
        why = "the program has no generic section";
        return false;
    }
    const uint8_t* sec = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(g.buffer));
    const uint32_t total = get32(sec + offsetof(sCTrevCmdProgramGenericSection, totalBufferNbr));
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t end = kGenericHeaderBytes + uint64_t{48} * (entries[k] + 1ull);
        if (entries[k] >= total || end > g.size) {
            why = "a buffer entry past the generic section";
            return false;
        }
        memcpy(&to[k], sec + kGenericHeaderBytes + 48ull * entries[k], sizeof to[k]);
    }
    return true;
}

bool CVektServer::GetProgramDescription(uint32_t id, sVektProgramDescription& d, const char*& why) {
    memset(&d, 0, sizeof d);
    if (id >= maxProgramServerSupported) {
        why = "builtinProgramId < maxProgramServerSupported";
        return false;
    }
    Trace(2, id);
    uint32_t entries[maxVektIpcProgCallBufNbr];
    uint32_t n = 0;
    auto list = [&](std::initializer_list<uint32_t> e) {
        for (uint32_t v : e) entries[n++] = v;
    };
    switch (id) {
        case VEKT_NET_ZERX_TRK_EX: list({0, 9, 10}); break;
        case VEKT_NET_ZERX2_TRK_EX: list({0, 19, 20}); break;
        case VEKT_NET_ZERX_TRK_XCORR: list({0, 13, 14, 15}); break;
        case VEKT_NET_ZERX2_TRK_XCORR: list({0, 28, 29, 30}); break;
        case VEKT_NET_ZERX_ATTR:
        case VEKT_NET_ZERX2_ATTR: list({0, 19, 20}); break;
        default: {
            const sCTrevBufferDescriptor& g = progIn[id].genericSection;
            if (!g.buffer || g.size < kGenericHeaderBytes) {
                why = "the program has no generic section";
                return false;
            }
            n = get32(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(g.buffer)) +
                      offsetof(sCTrevCmdProgramGenericSection, totalBufferNbr));
            if (n >= maxVektIpcProgCallBufNbr) {
                why = "pProgDesc->numIoBuffers < maxVektIpcProgCallBufNbr";
                return false;
            }
            for (uint32_t k = 0; k < n; ++k) entries[k] = k;
        }
    }
    if (!GenericEntries(id, entries, n, d.buffers, why)) return false;
    d.numIoBuffers = n;
    d.version = programVer[id];
    ++mCounters.descriptions;
    Trace(3, id, n);
    return true;
}

bool CVektServer::GetProgramDescription2(uint32_t id, sVektProgramDescription2& d, const char*& why) {
    memset(&d, 0, sizeof d);
    if (id >= maxProgramServerSupported) {
        why = "builtinProgramId < maxProgramServerSupported";
        return false;
    }
    Trace(2, id);
    const uint32_t n = procedureCallCmdsNum[id];
    if (n > kVektMaxProcedures) {
        why = "more than 16 procedures";
        return false;
    }
    const auto* cmds = reinterpret_cast<const sCTrevCmdProcedureCall*>(static_cast<uintptr_t>(procedureCallCmds[id]));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t nb = cmds[i].nbrOfBuffers;
        if (nb > maxVektIpcProgCallBufNbr) {
            why = "a procedure with more than 64 buffers";
            return false;
        }
        d.procedures[i].numIoBuffers = nb;
        memcpy(d.procedures[i].buffers, cmds[i].buffers, sizeof(sCTrevBufferDescriptor) * nb);
    }
    d.numProcedures = n;
    d.version = programVer[id];
    ++mCounters.descriptions;
    Trace(3, id, n);
    return true;
}

bool CVektServer::LoadProgram(uint32_t id, sVektProgramContext& ctx, const char*& why) {
    if (id >= maxProgramServerSupported || !progProcInfo[id].valid) {
        why = "progProcInfo[builtinProgramId].valid";
        return false;
    }
    Trace(4, id);
    ctx.programId = progProcInfo[id].progId;
    ctx.processId = progProcInfo[id].procId;
    ++mCounters.loads;
    Trace(5, id, ctx.programId, ctx.processId);
    return true;
}

bool CVektServer::UnloadProgram(uint32_t id, sVektProgramContext& ctx, const char*& why) {
    if (id >= maxProgramServerSupported || !progProcInfo[id].valid) {
        why = "progProcInfo[builtinProgramId].valid";
        return false;
    }
    if (progProcInfo[id].progId != ctx.programId || progProcInfo[id].procId != ctx.processId) {
        why = "(int32_t) progProcInfo[builtinProgramId].progId == pCtx->programId";
        return false;
    }
    Trace(6, id, ctx.programId, ctx.processId);
    ctx.programId = ctx.processId = ECTrevCmdId_Invalid;
    ++mCounters.unloads;
    Trace(7, id);
    return true;
}

bool CVektServer::OwnContext(const sVektProgramContext& ctx) const {
    for (const sProgProcInfo& p : progProcInfo)
        if (p.valid && p.progId == ctx.programId && p.procId == ctx.processId) return true;
    return false;
}

bool CVektServer::CallProcedure(sRequest& r, const char*& why) {
    static sVektProgramDescription d;
    sVektProgramContext ctx;
    if (r.msg.size[0] < sizeof d + sizeof ctx) {
        why = "buffer 0 holds no description and context";
        return false;
    }
    memcpy(&d, r.buffer(0), sizeof d);
    memcpy(&ctx, r.buffer(0) + sizeof d, sizeof ctx);
    if (!OwnContext(ctx)) {
        why = "the context names no program of this server";
        return false;
    }
    const uint32_t proc = r.sub[kVektSubPacketProcedureAt];
    for (uint32_t k = 0; k < VEKT_NET_TOT; ++k) {
        if (!progProcInfo[k].valid || progProcInfo[k].progId != ctx.programId) continue;
        uint32_t entries[4], n = 0, limit = 0;
        const char* family = "";
        if (k == VEKT_NET_ZERX_ATTR || k == VEKT_NET_ZERX2_ATTR) {
            family = "zerx attr";
            limit = 9;
            entries[0] = 0, entries[1] = 2 * proc + 1, entries[2] = 2 * proc + 2, n = 3;
        } else if (k == VEKT_NET_ZERX_TRK_EX || k == VEKT_NET_ZERX2_TRK_EX) {
            family = "zerx trk E";
            limit = k == VEKT_NET_ZERX_TRK_EX ? 4 : 9;
            entries[0] = 0, entries[1] = 2 * proc + 1, entries[2] = 2 * proc + 2, n = 3;
        } else if (k == VEKT_NET_ZERX_TRK_XCORR || k == VEKT_NET_ZERX2_TRK_XCORR) {
            family = "zerx trk X";
            limit = k == VEKT_NET_ZERX_TRK_XCORR ? 4 : 9;
            entries[0] = 0, entries[1] = 3 * proc + 1, entries[2] = 3 * proc + 2, entries[3] = 3 * proc + 3, n = 4;
        }
        if (n == 0) break;
        if (proc > limit) {
            if (DbgLevel() > 9) CLogger::Print("%s procedureId is out of range %d\n", family, int(proc));
            why = "procedureId <= tempMaxProcedure";
            return false;
        }
        memset(d.buffers, 0, sizeof d.buffers);
        if (!GenericEntries(k, entries, n, d.buffers, why)) return false;
        d.numIoBuffers = n;
        break;
    }
    if (d.numIoBuffers >= maxVektIpcProgCallBufNbr || r.msg.count != 1 + d.numIoBuffers) {
        why = "pMsg->bufNbr == 1 + progDesc.numIoBuffers";
        return false;
    }
    for (uint32_t i = 0; i < d.numIoBuffers; ++i) {
        if (!engineBuffer(r.msg, i + 1, d.buffers[i].size, why)) return false;
        d.buffers[i].buffer = static_cast<uint32_t>(r.msg.address[i + 1]);
    }
    return RunCall(r, ctx, proc, d.numIoBuffers, d.buffers, why);
}

bool CVektServer::CallProcedure2(sRequest& r, const char*& why) {
    const uint32_t proc = r.sub[kVektSubPacketProcedureAt];
    sVektProgramContext ctx;
    if (proc >= kVektMaxProcedures) {
        why = "procedureId below 16";
        return false;
    }
    if (r.msg.size[0] < sizeof(sVektProgramDescription2) + sizeof ctx) {
        why = "buffer 0 holds no description and context";
        return false;
    }
    auto* d2 = reinterpret_cast<sVektProgramDescription2*>(r.buffer(0));
    memcpy(&ctx, r.buffer(0) + sizeof(sVektProgramDescription2), sizeof ctx);
    if (!OwnContext(ctx)) {
        why = "the context names no program of this server";
        return false;
    }
    static sVektProcedureDescription p;
    memcpy(&p, &d2->procedures[proc], sizeof p);
    if (p.numIoBuffers >= maxVektIpcProgCallBufNbr || r.msg.count != 1 + p.numIoBuffers) {
        why = "pMsg->bufNbr == 1 + pProgDesc->procedures[pProgCallSubPacket->procedureId].numIoBuffers";
        return false;
    }
    if (tracing(this))
        CLogger::Print(" CVEKT_SUB_PACKET_CMD_PROCEDURE_CALL program id %d, procedureId %d, numIoBuffers %d\n",
                       int(get32(r.sub + kVektSubPacketProgramAt)), int(proc), int(p.numIoBuffers));
    for (uint32_t i = 0; i < p.numIoBuffers; ++i) {
        if (!engineBuffer(r.msg, i + 1, p.buffers[i].size, why)) return false;
        p.buffers[i].buffer = static_cast<uint32_t>(r.msg.address[i + 1]);
        d2->procedures[proc].buffers[i].buffer = p.buffers[i].buffer;
    }
    return RunCall(r, ctx, proc, p.numIoBuffers, p.buffers, why);
}

bool CVektServer::RunCall(sRequest& r, const sVektProgramContext& ctx, uint32_t procedureId, uint32_t numIoBuffers,
                          const sCTrevBufferDescriptor* buffers, const char*& why) {
    CBuffer* cb = mCallParaPool->Get(0);
    if (!cb) {
        why = "all four calls in flight (__null != callParaBuf)";
        return false;
    }
    auto* para = static_cast<sVektCallPara*>(cb->BlockAddress(0));
    memset(para, 0, sizeof *para);
    para->bufNbr = r.msg.count;
    memcpy(para->address, r.msg.address, sizeof para->address);
    memcpy(para->size, r.msg.size, sizeof para->size);
    memcpy(para->tag, r.msg.item, sizeof para->tag);
    memcpy(para->subPacket, r.sub, sizeof para->subPacket);
    para->buffer = cb;
    if (tracing(this)) CLogger::Print("[ipc] callProc %llu\n", IspTimeCodeGet());
    static sCTrevCmdProcedureCall call;
    memset(&call, 0, sizeof call);
    call.programId = ctx.programId;
    call.processId = ctx.processId;
    call.procedureId = procedureId;
    call.priority = 0;
    call.nbrOfBuffers = numIoBuffers;
    memcpy(call.buffers, buffers, sizeof(sCTrevBufferDescriptor) * numIoBuffers);
    ++mCounters.callsStarted;
    Trace(10, ctx.programId, ctx.processId, numIoBuffers);
    CVektProgramManagerKusk* pm = CVektProgramManagerKusk::instance;
    if (!pm || pm->RunProc2(&call, &myProcCb, this, reinterpret_cast<unsigned long>(para)) != 0) {
        --mCounters.callsStarted;
        cb->Release(false, false);
        why = "the program manager refused the call (rc == 0)";
        return false;
    }
    return true;
}

void CVektServer::myProcCb(uint32_t programId, uint32_t processId, uint32_t procedureId, uint64_t uuid, uint32_t event,
                           void* context, unsigned long userData) {
    auto* self = static_cast<CVektServer*>(context);
    auto* para = reinterpret_cast<sVektCallPara*>(userData);
    if (!self || !para || !para->buffer) return;
    CBuffer* cb = para->buffer;
    if (tracing(self))
        CLogger::Print("Events Received in Server: %d %d %d %llu 0x%x\n", int(programId), int(processId),
                       int(procedureId), static_cast<unsigned long long>(uuid), event);
    if (event == 0) return;  // started
    // Done, or ended without result (aborted, engine reset, stopped): the
    // camera gets its buffers back either way.
    para->status = event == 1 ? 0 : 1;
    ruzMsg m{};
    m.SetBuffers(0, 1, &cb);
    if (self->mPipeCb->Post(&m, 0) != 0) RUZ_ERR(__FILE_NAME__, "%s: completion not queued\n", self->Name());
    cb->Release(false, false);
}

void CVektServer::CallDone(sVektCallPara* para, CBuffer* cb, bool ok) {
    para->subPacket[kVektSubPacketCmdAt] = CVEKT_SUB_PACKET_CMD_CALL_DONE;
    para->subPacket[kVektSubPacketCmdAt + 1] = 0;
    setStatus(para->subPacket, ok);
    const uint32_t count = para->bufNbr <= kDMBusBuffers ? para->bufNbr : kDMBusBuffers;
    void* addresses[kDMBusBuffers];
    unsigned long sizes[kDMBusBuffers];
    for (uint32_t i = 0; i < count; ++i) {
        addresses[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(para->address[i]));
        sizes[i] = static_cast<unsigned long>(para->size[i]);
    }
    // Counted before the answer leaves: whoever hears it sees the count.
    ++mCounters.callsDone;
    if (mBus) mBus->SendBufMsg(0, 0, para->subPacket, kVektSubPacketCallBytes, count, addresses, sizes, para->tag);
    if (tracing(this)) CLogger::Print("VEKT processCallProc+ %zu\n", static_cast<size_t>(mCounters.callsDone));
    cb->Release(false, false);
}
