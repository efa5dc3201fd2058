#include "camera/algorithms/neural_vision/DCN/tavi_network_test.h"

#include <string.h>

#include <new>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/semaphore.h"

namespace {

// What NetDone reports to the run waiting for it.
struct sCompletion {
    volatile unsigned long* semaphore;
    uint32_t status;
    uint32_t callTag;
};
sCompletion gCompletion = {};

bool allocated(CAllocatorLinear* a) { return a && a->Count() > 0; }

}  // namespace

void taviMemCount(unsigned long& total, const char* name, unsigned long size) {
    CLogger::Log("[mem] %s, %zu\n", name ? name : "", static_cast<size_t>(size));
    total += size;
}

void CTaviNetworkTest::NetDone(void* record, unsigned length, void* context) {
    CLogger::Print("Network done\n");
    auto* c = static_cast<sCompletion*>(context);
    if (!c || !record || length < sizeof(sVektIpcProgramCallParam)) return;
    sVektIpcProgramCallParam call;
    memcpy(&call, record, sizeof call);
    c->status = call.message.status;
    c->callTag = call.message.callTag;
    if (c->semaphore) ZIV_semaphore_signal(ruzSemaphore(c->semaphore));
}

void CTaviNetworkTest::IpcDownCb(void*) { CLogger::Print("IPC released\n"); }

long CTaviNetworkTest::init(void*, unsigned builtinProgramId) {
    memset(&model, 0, sizeof model);
    model.builtinProgramId = static_cast<uint16_t>(builtinProgramId);
    model.userId = kUserId;
    model.context.programId = model.context.processId = ~0u;
    inputIndex = outputIndex = ~0u;
    CVektClient* client = CVektClient::instance;
    const bool registered = client && client->UserRegistered(kUserId, 0, &NetDone);
    if (CDcnProcRidez::NetInitialize(model, &NetDone, &gCompletion, &IpcDownCb, !registered) != 0) return -1;
    const uint32_t n = VektIoBufferCount(model.description);
    const sVektProcedureDesc& proc = model.description.procedures[0];
    for (uint32_t i = 0; i < n; ++i) {
        if (proc.buffers[i].type == 1) outputIndex = i;
        if (proc.buffers[i].type == 0) inputIndex = i;
    }
    if (n > kNetIoBuffersSent || inputIndex == ~0u || outputIndex == ~0u) {
        RUZ_ERR(__FILE__, "Net %u: %u buffers, input %d, output %d: not a test program\n", builtinProgramId, n,
                static_cast<int>(inputIndex), static_cast<int>(outputIndex));
        return -1;
    }
    allocator = new (std::nothrow) CAllocatorLinear(64, CAllocatorLinear::eIpc);
    if (!allocator) return -1;
    for (uint32_t i = 0; i < n; ++i) allocator->request(&bufferAddress[i], proc.buffers[i].size, 64);
    if (!allocated(allocator) || !allocator->allocate()) {
        RUZ_ERR(__FILE__, "Net %u: no shared memory for %llu bytes\n", builtinProgramId,
                static_cast<unsigned long long>(allocator->Total()));
        return -1;
    }
    shared = {bufferAddress[0] - allocator->Offset(0), allocator->Total(), allocator->IpcId()};
    return 0;
}

long CTaviNetworkTest::execute() {
    if (!CVektClient::Ready()) {
        RUZ_ERR(__FILE__, "vektclient not ready\n");
        return -1;
    }
    memset(&callParam, 0, sizeof callParam);
    const uint32_t n = VektIoBufferCount(model.description);
    const sVektProcedureDesc& proc = model.description.procedures[0];
    callParam.bufNbr = 1 + n;
    for (uint32_t i = 0; i < n && i < kNetIoBuffersSent; ++i) {
        callParam.handle[1 + i] = shared.handle;
        callParam.size[1 + i] = proc.buffers[i].size;
        callParam.address[1 + i] = bufferAddress[i];
    }
    callParam.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL;
    callParam.message.userId = model.userId;
    callParam.message.size = kVektMessageBytes;
    callParam.message.builtinProgramId = model.builtinProgramId;
    CVektClient::instance->CallProcedure(model.userId, 0, model.builtinProgramId, &callParam);
    return 0;
}

long CTaviNetworkTest::verifyOutput(const uint8_t* expected, unsigned length) {
    const sVektIoBufferDesc& out = model.description.procedures[0].buffers[outputIndex];
    const uint64_t size = out.size;
    auto* data = reinterpret_cast<const uint8_t*>(bufferAddress[outputIndex]);
    ZIV_dcache_invalidate(data, size);
    if (CRPCClient* rpc = CRPCClient::instance) {
        const uint32_t r = rpc->FileWrite(kOutputFile, static_cast<uint32_t>(strlen(kOutputFile)), data,
                                          static_cast<uint32_t>(size), 0);
        if (r != 0) CLogger::Print("FileWrite invalid file %s\n", kOutputFile);
    }
    const uint64_t compared = length < size ? length : size;
    differences = 0;
    for (uint64_t i = 0; i < compared; ++i) {
        const uint8_t want = expected ? expected[i] : StoredExpected(static_cast<uint32_t>(i));
        if (data[i] != want) ++differences;
    }
    CLogger::Print("Net %u output: %u of %llu bytes differ from the expected\n", model.builtinProgramId, differences,
                   static_cast<unsigned long long>(compared));
    return 0;
}

long CTaviNetworkTest::verifyNet(void* context, Param param) {
    // Its model is 48 KB: not on a task's stack; no memory fails the run.
    CTaviNetworkTest* t = new (std::nothrow) CTaviNetworkTest;
    if (!t) return -1;
    long rc = t->init(context, param.builtinProgramId);
    if (rc == 0) {
        const sVektIoBufferDesc& in = t->model.description.procedures[0].buffers[t->inputIndex];
        auto* to = reinterpret_cast<uint8_t*>(t->bufferAddress[t->inputIndex]);
        const uint64_t bytes = in.size;
        for (uint64_t i = 0; i < bytes; ++i)
            to[i] = param.input && i < kVectorBytes ? param.input[i] : StoredInput(static_cast<uint32_t>(i));
        ZIV_cache_clean(to, bytes);
        gCompletion.semaphore = ruzPooledSemaphoreTake();
        gCompletion.status = kVektStatusTimedOut;
        rc = gCompletion.semaphore ? t->execute() : -1;
        const bool done =
            rc == 0 && ZIV_semaphore_wait_timeout(ruzSemaphore(gCompletion.semaphore), kDoneWaitUs) == ZIV_ST_OK;
        volatile unsigned long* s = gCompletion.semaphore;
        gCompletion.semaphore = nullptr;
        ruzPooledSemaphoreGive(s);
        if (!done || gCompletion.status != kVektStatusDone) {
            RUZ_ERR(__FILE__, "Net %u: %s\n", param.builtinProgramId, done ? "the call failed" : "no completion");
            rc = -1;
        } else {
            rc = t->verifyOutput(param.expected, param.length);
        }
    }
    if (t->allocator) {
        t->allocator->deallocate();
        delete t->allocator;
    }
    delete t;
    return rc;
}

long TaviNetworkSelfTest(uint32_t value) {
    if (!value) return 0;
    const CTaviNetworkTest::Param param{0, CTaviNetworkTest::kVectorBytes, nullptr, nullptr};
    const long rc = CTaviNetworkTest::verifyNet(nullptr, param);
    CLogger::Print("Net self-test: %s\n", rc == 0 ? "output.raw written" : "failed");
    return rc;
}
