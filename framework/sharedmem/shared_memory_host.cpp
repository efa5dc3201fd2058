#include "framework/sharedmem/shared_memory_host.h"

#include <new>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "heap/heap.h"
#include "ziv/semaphore.h"

CSharedMemoryHeap* CSharedMemoryHeap::instance;
ZIVHeap* CSharedMemoryHeap::heap;
CSharedMemoryHost* CSharedMemoryHost::instance;
uint64_t CSharedMemoryHost::virtualBaseAddress;

namespace {

constexpr unsigned long kHostStackWords = 4096;
constexpr uint32_t kMiscTag = 0x4D495343u;  // 'MISC'
alignas(ZIVHeap) unsigned char sHeapStorage[sizeof(ZIVHeap)];

size_t wiringPage() { return CMMU::wiringPageSize ? CMMU::wiringPageSize : 4096; }

}  // namespace

CSharedMemoryHeap::CSharedMemoryHeap(const char* name, CObject* parent, void* base, size_t size)
    : CObject(name, parent), mBase(reinterpret_cast<uintptr_t>(base)), mSize(size) {
    heap = new (sHeapStorage) ZIVHeap();
    if (heap->addToPool(base, size) != ZIV_ST_OK) {
        CLogger::Print("ERR: %s: region %p (%zu bytes) refused\n", name, base, size);
        mSize = 0;
    }
    instance = this;
}

CSharedMemoryHeap::~CSharedMemoryHeap() {
    if (instance == this) instance = nullptr;
    heap = nullptr;
}

void* CSharedMemoryHeap::Malloc(size_t size, uint32_t, CObject*) {
    if (!heap || !mSize || !size) return nullptr;
    const size_t page = wiringPage();
    return heap->allocateAligned(page, (size + page - 1) & ~(page - 1));
}

void CSharedMemoryHeap::Free(void* p) {
    if (heap && p && Holds(reinterpret_cast<uintptr_t>(p))) heap->release(p);
}

CSharedMemoryHost::CSharedMemoryHost(const char* name, CObject* parent, unsigned long priority, bool hostRole,
                                     CChannelManager* manager, unsigned long index)
    : CObject(name, parent),
      mHostRole(hostRole),
      mManager(manager),
      mIndex(index),
      mRing(nullptr),
      mTask(nullptr),
      mStartSem(ruzPooledSemaphoreTake()),
      mDieSem(ruzPooledSemaphoreTake()),
      mRequestSem(ruzPooledSemaphoreTake()),
      mHeap(nullptr),
      mServed(0),
      mEnding(false) {
    instance = this;
    // The region is mapped at its own address, so host and firmware
    // addresses of a block are one.
    if (RuzHostWire(ruzhost::kLocalSharedBase, ruzhost::kLocalSharedSize)) {
        virtualBaseAddress = ruzhost::kLocalSharedBase;
        mHeap = new CSharedMemoryHeap(name, parent, reinterpret_cast<void*>(static_cast<uintptr_t>(virtualBaseAddress)),
                                      ruzhost::kLocalSharedSize);
    } else {
        CLogger::Print("ERR: %s: the shared region cannot be mapped\n", name);
    }
    mTask = CTaskPool::instance->Spawn(name, priority, CTaskPool::BuildStack(kHostStackWords), &Task, this, true);
    if (mTask) ruzPooledSemaphoreWait(mStartSem);  // registered
}

CSharedMemoryHost::~CSharedMemoryHost() {
    if (mTask) {
        mEnding = true;
        ruzPooledSemaphoreSignal(mDieSem);
        ruzPooledSemaphoreWait(mStartSem);  // the task's last signal
    }
    delete mHeap;
    ruzPooledSemaphoreGive(mStartSem);
    ruzPooledSemaphoreGive(mDieSem);
    ruzPooledSemaphoreGive(mRequestSem);
    if (instance == this) instance = nullptr;
}

void CSharedMemoryHost::Signal(void* self) {
    ruzPooledSemaphoreSignal(static_cast<CSharedMemoryHost*>(self)->mRequestSem);
}

void CSharedMemoryHost::Task() {
    auto* self = static_cast<CSharedMemoryHost*>(CTaskPool::instance->InqTaskArg(nullptr));
    if (self->mManager)
        self->mRing = self->mManager->RegisterByIndex(static_cast<uint32_t>(self->mIndex), &Signal, self);
    ruzPooledSemaphoreSignal(self->mStartSem);
    _ziv_semaphore* list[] = {ruzSemaphore(self->mRequestSem), ruzSemaphore(self->mDieSem), nullptr};
    for (;;) {
        _ziv_semaphore* got = nullptr;
        if (ZIV_semaphore_wait_multiple(&got, list) != ZIV_ST_OK || !got) continue;
        if (got == list[1] && self->mEnding) break;
        self->Serve();
    }
    if (self->mRing) self->mManager->Unregister(self->mRing);
    ruzPooledSemaphoreSignal(self->mStartSem);
    CTaskPool::instance->Terminate(nullptr);
}

// Every waiting request is answered in place: a non-zero address frees the
// block, a zero one allocates `length` bytes (0 when there is no room).
void CSharedMemoryHost::Serve() {
    uint64_t address = 0;
    uint32_t length = 0, argument = 0;
    while (mRing && IOProcessorChannelReceive(mRing, &address, &length, &argument) == 0) {
        uint64_t answer = 0;
        if (address) {
            if (mHeap && mHeap->Holds(address)) mHeap->Free(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
            else
                CLogger::Print("ERR: %s: free of 0x%llx outside the region\n", Name(),
                               static_cast<unsigned long long>(address));
        } else if (mHeap) {
            answer = reinterpret_cast<uintptr_t>(mHeap->Malloc(length, kMiscTag, this));
        }
        IOProcessorChannelSend(mRing, answer, 0, 0);
        ++mServed;
    }
}
