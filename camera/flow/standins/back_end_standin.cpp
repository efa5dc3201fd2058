#include "camera/flow/standins/back_end_standin.h"

#include <string.h>

#include <initializer_list>

#include "camera/capture/host_metadata.h"
#include "camera/engine/engine_client.h"
#include "camera/engine/logical_dma.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool_manager.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace {
constexpr uint32_t kBackEndDone = 62;  // the engine's back-end source done
constexpr uint32_t kPinMask = 0x0FFFFFFFu;
constexpr uint32_t kInvalid = 0xFFFFFFFFu;
}  // namespace

CBackEndStandin::CBackEndStandin(const char* name, CObject* parent, int priority, uint64_t channel,
                                 CIspEngineClientRidez* client, CBufferPoolDynamicManager* manager)
    : CFilter(name, parent, priority, 1, 0, 0), mChannel(channel), mClient(client), mManager(manager) {
    if (CSignalPool::instance && CSignalPool::instance->Acquire()) mDone = ruzPooledSemaphoreTake();
    if (mClient) {
        mSlot = mClient->AllocateReqIndex();
        mDmaIndex = mClient->AllocateLogicalDMAManager(&mDma);
        mKey = mClient->InterruptRegister(kBackEndDone, &Done, this);
        mClient->Unmask(kBackEndDone);
    }
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    Start();
}

CBackEndStandin::~CBackEndStandin() {
    Stop();
    TearDown();
    if (mClient) {
        mClient->Mask(kBackEndDone);
        if (mKey) mClient->InterruptUnregister(mKey);
        if (mDmaIndex != kInvalid) mClient->ReturnLogicalDMAManager(mDmaIndex);
        if (mSlot != kInvalid) mClient->ReturnReqIndex(mSlot);
    }
    if (mDone) {
        ruzPooledSemaphoreGive(mDone);
        if (CSignalPool::instance) CSignalPool::instance->Return();
    }
}

// The engine's completion, on its loop's task: only the wake-up here.
int CBackEndStandin::Done(void* user, unsigned, uint32_t, unsigned, unsigned long cookie) {
    auto* self = static_cast<CBackEndStandin*>(user);
    self->mDoneCookie = cookie;
    ruzPooledSemaphoreSignal(self->mDone);
    return 1;
}

bool CBackEndStandin::Run(CBuffer* raw, uint32_t frame) {
    if (!mClient || mSlot == kInvalid || !mDma || !raw || !raw->BlockCount()) return false;
    CISPLogicalDMARidez* dma = mDma->GetDma(kRawDma, false);
    if (!dma) return false;
    const auto address = reinterpret_cast<uintptr_t>(raw->BlockAddress(0));
    dma->address = static_cast<uint32_t>(address);
    dma->SetEnable(true);
    if (mDone) ZIV_semaphore_try(ruzSemaphore(mDone));  // a late completion of an earlier frame
    const unsigned long cookie = frame + 1ul;
    ++mRequests;
    if (mClient->SourceGo(kSource, mSlot, mDmaIndex, cookie, 0, 1, false) != 0) return false;
    mLastRaw = static_cast<uint32_t>(address);
    while (mDone && ZIV_semaphore_wait_timeout(ruzSemaphore(mDone), kRequestWaitUs) == ZIV_ST_OK)
        if (mDoneCookie == cookie) return ++mCompleted, true;
    CLogger::Print("%s: frame %u: source %u did not complete\n", Name(), frame, kSource);
    return false;
}

void CBackEndStandin::GiveToHost(CBuffer** buffers, unsigned long count, uint32_t frame) {
    CBuffer* host[2] = {};
    unsigned long n = 0;
    for (uint32_t e : {kEntryHostMeta, kEntryHostMeta2})
        if (e < count && buffers[e]) host[n++] = buffers[e];
    if (!n || !mManager) return;
    if (mManager->GiveAccessToHost(frame & kPinMask, n, host, 0, nullptr) == 0) ++mGiven;
}

void CBackEndStandin::BufferProcessor(unsigned long, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                                      void* extra) {
    uint64_t code = 0;
    if (extra && extraLength >= sizeof code) memcpy(&code, extra, sizeof code);
    if (code == kCodeFrame && count > kEntryHostMeta) {
        uint32_t frame = 0;
        if (CBuffer* h = buffers[kEntryHostMeta]; h && h->BlockCount() && h->BlockSize(0) >= hostmeta::kFirstSection)
            memcpy(&frame, static_cast<const uint8_t*>(h->BlockAddress(0)) + hostmeta::kFrameAt, sizeof frame);
        Run(buffers[kEntryRaw], frame);
        GiveToHost(buffers, count, frame);
    }
    for (unsigned long i = 0; i < count; ++i)
        if (buffers[i]) buffers[i]->Release(false, false);
}
