// The attention filter's property commands (command 1 on its task): channel
// 0 or 3, identifiers 0x18B0 to 0x1930; the others are ignored.
#include <string.h>

#include <utility>

#include "camera/algorithms/neural_vision/DCN/ad_dcn_proc.h"

#include <new>

#include "camera/foundation/device/debug_utility.h"
#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/engine_server.h"
#include "framework/sharedmem/shared_memory.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_test_values.h"
#include "camera/algorithms/neural_vision/DCN/tavi_network_test.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kVisTag = 0x414C4F43;  // 'ALOC'
constexpr uint16_t kVisSide = 512, kVisFormat = 8;
constexpr uint64_t kVisBlock = 256 * 1024;

// One run: the run-time resource and the operation, made over PIO memory
// that a linear allocator gives beside the two 256 KiB blocks.
bool VisPipeRun(uint32_t pioBytes) {
    auto* rt = new (std::nothrow) CIspOperationRuntimeResourceRidez();
    auto* alloc = new (std::nothrow) CAllocatorLinear(64, CAllocatorLinear::eShared);
    auto* key = new (std::nothrow) CIspOperationVisPipeRidez::Key;
    uint64_t in = 0, out = 0, pio = 0;
    bool ok = rt && alloc && key && rt->Acquire(&CIspOperationVisPipeRidez::ISRVisPipeDone) == 0 &&
              alloc->request(&in, kVisBlock, 64) && alloc->request(&out, kVisBlock, 64) &&
              alloc->request(&pio, pioBytes, 64) && alloc->allocate();
    CIspOperationVisPipeRidez* op =
        ok ? new CIspOperationVisPipeRidez("resizeTest", nullptr, nullptr,
                                           reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(pio)), pioBytes)
           : nullptr;
    ok = op != nullptr;
    if (ok) {
        op->DbgLevelSet(255);
        const ResizeUserConfig user = {kVisSide, kVisSide, kVisSide, kVisSide, 0, 0, kVisSide, kVisSide};
        ResizeConfig resize;
        CIspOperationVisPipeRidez::getResizeConfig(resize, user);
        CIspOperationVisPipeRidez::configReset(*key);
        CIspOperationVisPipeRidez::configRes(*key, resize, 1);
        op->setConfig(*key);
        CLogger::Print("Vispipe Operation starts\n");
        const sCIspBuffer input = {in, 0, kVisSide, kVisSide, kVisSide, kVisFormat, 0, {1, 0}};
        sCIspBuffer output = {out, 0, kVisSide, kVisSide, kVisSide, kVisFormat, 0, {1, 0}};
        const sCIspBuffer* inputs[1] = {&input};
        sCIspBuffer* outputs[1] = {&output};
        ok = op->Operate(*rt, inputs, outputs, 1, 1) == 0;
        CLogger::Print("Vispipe Operation ends\n");
    }
    if (rt) rt->Release();
    delete rt;
    delete op;
    if (alloc) alloc->deallocate();
    delete alloc;
    delete key;
    return ok;
}

}  // namespace

uint32_t AttnVisPipeTest(uint32_t rounds) {
    // The operation and its run-time resource work through the engine's
    // server; without it there is nothing to run.
    if (!CIspEngineServerRidez::instance || !CSharedMemory::instance) {
        CLogger::Print("ERR: Vispipe test: no ISP engine\n");
        return 0;
    }
    const uint32_t pioBytes = CIspOperationVisPipeRidez::GetPIOMemroySize(nullptr, nullptr);
    uint32_t done = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        {
            CIspOperationRuntimeResourceRidez probe;
            probe.Acquire(&CIspOperationVisPipeRidez::ISRVisPipeDone);
            probe.Release();
        }
        if (void* m = CSharedMemory::instance->Malloc(pioBytes, kVisTag, nullptr, nullptr, 0, __FILE__, __LINE__)) {
            delete new CIspOperationVisPipeRidez("test", nullptr, nullptr, static_cast<uint32_t*>(m), pioBytes);
            CSharedMemory::instance->Free(m);
        }
        if (CDebugUtility::instance) CDebugUtility::instance->DbgLevelSet(255);
        done += VisPipeRun(pioBytes) ? 1 : 0;
    }
    return done;
}

int32_t CDcnAttnKusk::SetPropertyWithRetry() {
    if (mResourcesReady) return 0;
    // Bounded: a property must not hold the task (and its caller) for ever.
    for (uint32_t tries = 0; tries < kInitTries; ++tries) {
        if (Initialize() == 0) {
            mResourcesReady = true;
            return 0;
        }
        ZIV_scheduler_pause(3000);
        CLogger::Print("VektIpc not initialized, delay 3ms to re-try\n");
    }
    mDisabled = true;
    CLogger::Print("ERR: AD: the models could not be enabled: the filter stays disabled\n");
    return -1;
}

int CDcnAttnKusk::CmdPropertyWrite(void*, unsigned long, unsigned long length, const void* arguments) {
    const auto* a = static_cast<const uint8_t*>(arguments);
    if (!a || length < 24) return -1;
    uint64_t channel;
    uint32_t id, v;
    memcpy(&channel, a, sizeof channel);
    memcpy(&id, a + 16, sizeof id);
    memcpy(&v, a + 20, sizeof v);
    if (channel != 0 && channel != 3) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("ERR: DCN Propertywrite only for ch. 3 (0 as well for historial reasons\n");
        return -1;
    }
    ControlBlock& cb = mControl;
    switch (id) {
        case 0x18B0:
            CLogger::Print("AD PCSet: single frame mode %d\n", static_cast<int>(v & 1));
            cb.singleFrameMode = v & 1;
            CLogger::Print("AD PCSet: save intermediate outputs %d\n", static_cast<int>(v & 4));
            cb.saveIntermediate = (v & 4) != 0;
            CLogger::Print("AD PCSet: skip AD Nets %d\n", static_cast<int>(v & 8));
            cb.adNetsSkipped = (v & 8) != 0;
            CLogger::Print("AD PCSet: disable Pdp %d\n", static_cast<int>(v >> 5 & 1));
            cb.disablePdp = v >> 5 & 1;
            CLogger::Print("AD PCSet: fake output %d\n", static_cast<int>(v & 0x40));
            cb.fakeAttention = (v & 0x40) != 0;
            CLogger::Print("AD PCSet: bypass VEKT %d\n", static_cast<int>(v >> 7 & 1));
            cb.bypass = v >> 7 & 1;
            CLogger::Print("AD PCSet: force usability %d\n", static_cast<int>(v >> 8 & 1));
            cb.forceUsability = v >> 8 & 1;
            break;
        case 0x18B1:
            for (const auto& [bit, level] : {std::pair<uint32_t, uint32_t>{1, 30}, {2, 40}, {0x400, 20}})
                if (v & bit) DbgLevelSet(level);
            break;
        case 0x18B2:
            cb.useDummyAttention = getDummyADResult(cb.dummyAttention) ? 1 : 0;
            if (!cb.useDummyAttention)
                CLogger::Print("Fail:Check if dummy result file is in device, or its format is correct\n");
            break;
        case 0x18B4:
            // Carried out on this task once no frame is in flight.
            mReleaseAsked = true;
            ReleaseWhenIdle();
            break;
        case 0x1902:
            if (DbgLevel() >= kDbgLevelWarning) CLogger::Print("WRN: Attn: output mode for A0 obsolete\n");
            break;
        case 0x1906:
            cb.perfTest = v != 0;
            CLogger::Print("Attn: Perf Test %d\n", cb.perfTest);
            break;
        case 0x1907:
            cb.fakeAttention = v != 0;
            CLogger::Print("Attn: fake attn %d\n", cb.fakeAttention);
            break;
        case 0x1908:
            if (v == 1 && !cb.bypass) {
                mDisabled = false;
                const int32_t res = SetPropertyWithRetry();
                if (res == 0) CLogger::Print("AD: enabled models\n");
                return res;
            }
            break;
        case 0x1909:
            cb.adNetsSkipped = v == 0;
            CLogger::Print("Attn: enable %d, AD nets skipped %d\n", static_cast<int>(v), cb.adNetsSkipped);
            break;
        case 0x190A:
            cb.retryType = v;
            CLogger::Print("Attn: RetryType %d\n", static_cast<int>(v));
            break;
        case 0x190B: cb.saveIntermediate = 1; break;
        case 0x190C:
            cb.flowType = v;
            cb.engaged = 0;
            CLogger::Print("Attn: FlowType %d Reset Engagement\n", static_cast<int>(v));
            break;
        case 0x190D: CLogger::Print("Attn: TAVI stopped\n"); break;
        case 0x1910:
            cb.bitPerfect = cb.bitPerfectOd = v != 0;
            CLogger::Print("Attn: bit Perfect Test %d\n", cb.bitPerfect);
            break;
        case 0x1911: cb.storeDepth = v != 0; break;
        case 0x1912:
            cb.forceOd = v != 0;
            CLogger::Print("Attn: force OD %d\n", cb.forceOd);
            break;
        case 0x1913:
            if (v == 0) cb.disablePdp = 1;
            else if (v == 1) cb.disablePdp = 0;
            break;
        case 0x1914: {
            unsigned long total = 0;
            taviMemCount(total, "AD Filter Obj", 608);
            taviMemCount(total, "AD Resource Obj", 169400);
            taviMemCount(total, "AD ControlBlock Obj", 1208);
            taviMemCount(total, "AD shared memory Obj", SharedTotal());
            taviMemCount(total, "AD Algo Container Obj", 11808);
            ContainerMemCount();
            break;
        }
        case 0x1930: AttnVisPipeTest(3); break;
        default: break;
    }
    return 0;
}
