// The agent's task and its text sink; the commands are in
// debug_agent_commands.cpp.
#include "framework/debug/debug_agent.h"

#include <stdarg.h>
#include <stdio.h>

#include "framework/boot/handshake.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "framework/pools/task_pool.h"
#include "ziv/cache.h"
#include "ziv/log_format.h"

char* CDebugAgent::debugBuffer;
size_t CDebugAgent::debugBufferAvailable;
size_t CDebugAgent::debugBufferFilled;

namespace {
constexpr unsigned long kAgentStackUnits = 4096;
}  // namespace

CDebugAgent::CDebugAgent(const char* name, CObject* parent, int priority, CChannelManager* manager,
                         unsigned long channel)
    : CObject(name, parent),
      mManager(manager),
      mChannel(channel),
      mTask(nullptr),
      mDataSem(nullptr),
      mStopSem(nullptr),
      mEnded{} {
    CRoot::Instance();  // the tree's root, which command 4 names
    ZIV_semaphore_init(&mEnded);
    if (!CSemaphorePool::instance || !CTaskPool::instance) return;
    mDataSem = CSemaphorePool::instance->Acquire();
    mStopSem = CSemaphorePool::instance->Acquire();
    if (!mDataSem || !mStopSem) return;
    // Priority and stack in the build's own units (words and framework
    // priorities, or bytes and kernel priorities in the video encoder).
    mTask = CTaskPool::instance->Spawn(Name(), static_cast<unsigned long>(priority), kAgentStackUnits, &TaskEntry, this,
                                       true);
}

CDebugAgent::~CDebugAgent() {
    if (mTask) {
        ZIV_semaphore_signal(ruzSemaphore(mStopSem));
        ZIV_semaphore_wait(&mEnded);
    }
    if (mDataSem) CSemaphorePool::instance->Return(mDataSem);
    if (mStopSem) CSemaphorePool::instance->Return(mStopSem);
}

int CDebugAgent::CustomCmdProcess(sCDebugAgentCmdHdr*, unsigned int, unsigned int*) { return eCDebugAgentNotHandled; }

void CDebugAgent::Signal(void* semaphore) {
    ZIV_semaphore_signal(ruzSemaphore(static_cast<volatile unsigned long*>(semaphore)));
}

int CDebugAgent::Print(const char* format, ...) {
    if (!debugBuffer || debugBufferAvailable == 0) return 0;
    va_list args;
    va_start(args, format);
    const int n = ZIV_vformat(debugBuffer + debugBufferFilled, debugBufferAvailable, format, args);
    va_end(args);
    if (n < 0) return 0;
    const size_t length = static_cast<size_t>(n);
    if (length < debugBufferAvailable) {
        debugBufferAvailable -= length;
        debugBufferFilled += length;
    } else {  // cut: the terminator took the last byte
        debugBufferFilled += debugBufferAvailable - 1;
        debugBufferAvailable = 0;
    }
    return n;
}

void CDebugAgent::TaskEntry() {
    auto* self = static_cast<CDebugAgent*>(CTaskPool::instance->InqTaskArg(nullptr));
    self->Serve();
    ZIV_semaphore_signal(&self->mEnded);
    CTaskPool::instance->Terminate(nullptr);
}

void CDebugAgent::Serve() {
    sIOPChannel* ring = mManager ? mManager->RegisterByIndex(static_cast<uint32_t>(mChannel), &Signal,
                                                             const_cast<unsigned long*>(mDataSem))
                                 : nullptr;
    _ziv_semaphore* waits[] = {ruzSemaphore(mDataSem), ruzSemaphore(mStopSem), nullptr};
    for (;;) {
        _ziv_semaphore* got = nullptr;
        if (ZIV_semaphore_wait_multiple(&got, waits) != ZIV_ST_OK || !got) continue;
        if (got == waits[1]) break;
        if (ring) Receive(ring);
    }
    if (ring) mManager->Unregister(ring);
}

// Every waiting request, in ring order. One outside the host-shared region
// is answered at once with nothing, so the answers behind it keep their order.
void CDebugAgent::Receive(sIOPChannel* ring) {
    uint64_t address = 0;
    uint32_t length = 0, argument = 0;
    while (IOProcessorChannelReceive(ring, &address, &length, &argument) == 0) {
        if (address == 0 || !RuzInSharedRegion(address, length) || !RuzHostWire(address, length)) {
            CLogger::Print("ERR: %s: request at 0x%llx (%u bytes) refused\n", Name(),
                           static_cast<unsigned long long>(address), length);
            IOProcessorChannelSend(ring, address, 0, argument);
            continue;
        }
        auto* message = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
        ZIV_dcache_invalidate(message, length);
        Execute(message, length, &argument);
        ZIV_cache_clean(message, length);
        IOProcessorChannelSend(ring, address, length, argument);
    }
}
