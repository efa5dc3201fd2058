// The counted buffer families: a family only grows to its maximum and is
// emptied as a whole, once its pool has every buffer back.
#include "camera/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "ziv/thread_mutex.h"

namespace {

constexpr uint32_t kMaxSide = 16384;  // past the pipeline's reach: a bad host configuration
constexpr uint32_t kRegistrationBuffers = 8;

uint64_t align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

}  // namespace

bool CImageFlowRidez::WaitPoolBack(CBufferPoolDiscrete* pool, const char* what) {
    if (!pool) return true;
    const long all = static_cast<long>(pool->Added());
    for (int i = 0; pool->BufferInPoolGet() < all; ++i) {
        if (i == kPoolWaitTries) {
            CLogger::Print("%s: %s still lends %ld of %ld buffers: kept\n", Name(), what,
                           all - pool->BufferInPoolGet(), all);
            return false;
        }
        thrd_sleep(kPoolWaitStepUs);
    }
    return true;
}

int CImageFlowRidez::RequestFusionRegistrationBuffers(uint32_t width, uint32_t height, uint32_t mode) {
    auto* pool = static_cast<CBufferPoolDiscrete*>(mCommon[kPoolRegistration]);
    if (!descrCommon || !pool) return -1;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        CLogger::Print("%s: registration buffers of %ux%u refused\n", Name(), width, height);
        return -1;
    }
    sFlowCommonDescrRidez& d = *descrCommon;
    const uint32_t want = mode < 2 ? 6 : kRegistrationBuffers;
    const unsigned long stride = align(2ull * width, 64), size = stride * align(height, 16), alignment = 64;
    const unsigned long bytes = CBufferPoolDiscrete::BufferSizeGet(1, &size, &alignment);
    int result = 0;
    for (uint32_t i = d.registrationCount; i < want; ++i) {
        void* b = sharedMemory.malloc(bytes, FlowTag("VREG"), this, 1);
        if (!b) {
            CLogger::Print("Shared Malloc failed for registration buf: mallocSize=%ld, %dth buffer\n",
                           static_cast<long>(bytes), static_cast<int>(i));
            result = -1;
            break;
        }
        if (i == 0) pool->Configure(1, &size, &alignment, &stride);
        d.registrationBuffer[i] = b;
        pool->Add(b, FlowTag("VREG"));
        d.registrationCount = i + 1;
    }
    return result;
}

int CImageFlowRidez::ReleaseFusionRegistrationBuffers() {
    auto* pool = static_cast<CBufferPoolDiscrete*>(mCommon[kPoolRegistration]);
    if (!descrCommon || !pool) return 0;
    if (!WaitPoolBack(pool, "Registration")) return -1;
    const unsigned long zero = 0;
    pool->Configure(1, &zero, &zero, &zero);
    sFlowCommonDescrRidez& d = *descrCommon;
    for (void*& b : d.registrationBuffer)
        if (b) {
            sharedMemory.free(b);
            b = nullptr;
        }
    d.registrationCount = 0;
    return 0;
}
