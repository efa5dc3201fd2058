#include "framework/sharedmem/shared_memory.h"

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/pools/rtos_pool.h"

CSharedMemory* CSharedMemory::instance;
uint64_t CSharedMemory::simPhysicalBase;
CSharedMemory::EncodeHandler CSharedMemory::encode_handler[2];

namespace {
int charCode(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 1);
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 1);
    if (c == '0') return 0;
    return -1;
}
}  // namespace

int CSharedMemory::EncodeLegacy(uint32_t tag, uint32_t* out, uint32_t mode) {
    if (mode != 0) {
        *out = tag;
        return -1;
    }
    *out = tag & 0x7FFFFFFFu;
    return 0;
}

int CSharedMemory::Encode5bPacking(uint32_t tag, uint32_t* out, uint32_t mode) {
    if (mode >= 15) {
        *out = tag;
        return -1;
    }
    uint32_t packed = 0x80000000u | mode << 20;
    int top = -1;
    for (int b = 3; b >= 0 && top < 0; --b)
        if ((tag >> (8 * b)) & 0xFF) top = b;
    for (int b = 0; b <= top; ++b) {
        const int code = charCode((tag >> (8 * b)) & 0xFF);
        if (code < 0) {
            *out = tag;
            return -1;
        }
        packed |= static_cast<uint32_t>(code) << (5 * b);
    }
    *out = packed;
    return 0;
}

bool CSharedMemory::AnswerUsable(uint64_t address, uint64_t length) {
    const uint64_t page = CMMU::wiringPageSize ? CMMU::wiringPageSize : 4096;
    return address % page == 0 && length != 0 && RuzInSharedRegion(address, length);
}

CSharedMemory::CSharedMemory(const char* name, CObject* parent, CChannelManager* manager, unsigned long index,
                             uint64_t physicalBase)
    : CObject(name, parent),
      mManager(manager),
      mIndex(index),
      mRing(nullptr),
      mAnswer(CSemaphorePool::instance ? CSemaphorePool::instance->Acquire() : nullptr),
      mMutex(CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr),
      mAllocations(0),
      mOutstanding(0) {
    if (mManager) mRing = mManager->RegisterByIndex(static_cast<uint32_t>(index), &Signal, this);
    simPhysicalBase = physicalBase;
    encode_handler[0] = &EncodeLegacy;
    encode_handler[1] = &Encode5bPacking;
    instance = this;
}

CSharedMemory::~CSharedMemory() {
    if (instance == this) instance = nullptr;
    if (mManager && mRing) mManager->Unregister(mRing);
    if (mAnswer) CSemaphorePool::instance->Return(mAnswer);
    if (mMutex) CResourcePool::instance->Return(mMutex);
}

void CSharedMemory::Signal(void* self) {
    auto* me = static_cast<CSharedMemory*>(self);
    if (me->mAnswer) ZIV_semaphore_signal(ruzSemaphore(me->mAnswer));
}

// Blocks are wired into CMMU's registry, verbose unless uncached (mode 1);
// a build whose CMMU wires nothing maps the pages at their own address.
bool CSharedMemory::WireBlock(uint64_t address, size_t bytes, uint32_t cacheMode, uint32_t tag) {
    if (!kRuzBuild.mmuWiring || !CMMU::instance) return RuzHostWire(address, bytes);
    return CMMU::instance->WireSharedVerbose(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes,
                                             static_cast<unsigned long>(-1), cacheMode != 1, 0, tag,
                                             false) == ZIV_ST_OK;
}

// The registry entry of a block that starts at `address` goes with it (its
// pages stay mapped: host-shared wirings are never removed).
void CSharedMemory::UnwireBlock(void* address) {
    if (!kRuzBuild.mmuWiring || !CMMU::instance) return;
    void* start = nullptr;
    int length = 0;
    if (CMMU::instance->IfWired(address, 1, &start, &length) > 0 && start == address && length > 0)
        CMMU::instance->UnwireShared(address, static_cast<size_t>(length), 0, 0);
}

size_t CSharedMemory::RoundToPage(size_t size) const {
    const size_t page = CMMU::wiringPageSize ? CMMU::wiringPageSize : 4096;
    return (size + page - 1) & ~(page - 1);
}

int CSharedMemory::Exchange(uint64_t address, uint32_t length, uint32_t argument, bool poll, uint64_t* answer,
                            uint32_t* answerLength, uint32_t* answerArgument) {
    if (!mRing) return -1;
    if (!poll && mAnswer) ZIV_semaphore_try(ruzSemaphore(mAnswer));  // a stale signal
    if (IOProcessorChannelSend(mRing, address, length, argument) != 0) return -1;
    for (;;) {
        if (IOProcessorChannelReceive(mRing, answer, answerLength, answerArgument) == 0) return 0;
        if (!poll && mAnswer) ZIV_semaphore_wait(ruzSemaphore(mAnswer));
    }
}

void* CSharedMemory::Malloc(size_t size, uint32_t tag, CObject*, uint32_t* hostArgument, uint32_t cacheMode,
                            const char*, int) {
    // The video encoder asks the size as given, with the raw tag.
    const bool raw = kRuzBuild.build == eRuzBuildVideoEncoder;
    const size_t rounded = raw ? size : RoundToPage(size);
    uint32_t argument = raw ? tag : 0;
    if (!raw && cacheMode < 2) encode_handler[cacheMode](tag, &argument, cacheMode);
    if (mMutex) ruzMutexGet(mMutex);
    uint64_t address = 0;
    uint32_t length = 0, hostArg = 0;
    const int r = Exchange(0, static_cast<uint32_t>(rounded), argument, false, &address, &length, &hostArg);
    void* block = nullptr;
    if (r == 0 && address) {
        if (AnswerUsable(address, rounded) && WireBlock(address, RoundToPage(rounded), cacheMode, tag)) {
            block = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
            ++mAllocations;
            ++mOutstanding;
            if (hostArgument) *hostArgument = hostArg;
        } else {
            CLogger::Print("ERR: %s: host block 0x%llx (%zu bytes) outside the shared region: no memory\n", Name(),
                           static_cast<unsigned long long>(address), rounded);
        }
    }
    if (mMutex) ruzMutexGive(mMutex);
    return block;
}

void CSharedMemory::Free(void* address, size_t) {
    if (!address) return;
    if (mMutex) ruzMutexGet(mMutex);
    UnwireBlock(address);
    uint64_t a = 0;
    uint32_t l = 0, g = 0;
    if (Exchange(reinterpret_cast<uintptr_t>(address), 0, 0, false, &a, &l, &g) == 0 && mOutstanding) --mOutstanding;
    if (mMutex) ruzMutexGive(mMutex);
}

void* CSharedMemory::Remap(uint32_t handle, size_t* size, CObject*, const char*, int) {
    if (size) *size = 0;
    if (mMutex) ruzMutexGet(mMutex);
    uint64_t address = 0;
    uint32_t length = 0, g = 0;
    void* mapping = nullptr;
    if (Exchange(0, 0, handle, false, &address, &length, &g) == 0 && address) {
        const size_t rounded = RoundToPage(length);
        if (AnswerUsable(address, rounded) && WireBlock(address, rounded, 0, 0)) {
            mapping = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
            if (size) *size = length;
            ++mAllocations;
            ++mOutstanding;
        } else {
            CLogger::Print("ERR: %s: host mapping 0x%llx (%u bytes) refused: no memory\n", Name(),
                           static_cast<unsigned long long>(address), length);
        }
    }
    if (mMutex) ruzMutexGive(mMutex);
    return mapping;
}

void CSharedMemory::UnRemap(void* address, size_t size) { Free(address, size); }

void* CSharedMemory::MallocSynchronous(size_t size, uint32_t tag) {
    const size_t rounded = RoundToPage(size);
    if (mMutex) ruzMutexGet(mMutex);
    uint64_t address = 0;
    uint32_t length = 0, g = 0;
    void* block = nullptr;
    if (Exchange(0, static_cast<uint32_t>(rounded), tag, true, &address, &length, &g) == 0 && address) {
        if (AnswerUsable(address, rounded) && WireBlock(address, rounded, 0, tag)) {
            block = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
            ++mAllocations;
            ++mOutstanding;
        }
    }
    if (mMutex) ruzMutexGive(mMutex);
    return block;
}

void CSharedMemory::FreeSynchronous(void* address) {
    if (!address) return;
    if (mMutex) ruzMutexGet(mMutex);
    UnwireBlock(address);
    uint64_t a = 0;
    uint32_t l = 0, g = 0;
    if (Exchange(reinterpret_cast<uintptr_t>(address), 0, 0, true, &a, &l, &g) == 0 && mOutstanding) --mOutstanding;
    if (mMutex) ruzMutexGive(mMutex);
}

void CSharedMemory::Info() const {
    CObject::Info();
    const RuzOutputter out = Out();
    out("  Total number of successful allocations = %zu\n", static_cast<size_t>(mAllocations));
    out("  Number of outstanding allocations = %zu\n", static_cast<size_t>(mOutstanding));
}
