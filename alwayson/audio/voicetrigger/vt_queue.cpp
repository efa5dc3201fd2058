#include "alwayson/audio/voicetrigger/vt_queue.h"

#include <new>

#include "alwayson/audio/framework/af_status.h"
#include "ziv/abort.h"

namespace {

alignas(16) uint8_t g_stack[CorvaneRadezVoiceTriggerZIVQueue::kStackBytes];
alignas(CorvaneRadezVoiceTriggerZIVQueue) uint8_t g_queueSlot[sizeof(CorvaneRadezVoiceTriggerZIVQueue)];
CorvaneRadezVoiceTriggerZIVQueue* g_queue = nullptr;

}  // namespace

CorvaneRadezVoiceTriggerZIVQueue& CorvaneRadezVoiceTriggerZIVQueue::instance() {
    // Created from the hub's main run loop only (the service's start).
    if (!g_queue) g_queue = new (g_queueSlot) CorvaneRadezVoiceTriggerZIVQueue();
    return *g_queue;
}

CorvaneRadezVoiceTriggerZIVQueue::CorvaneRadezVoiceTriggerZIVQueue() {
    ziv_status_t status = ZIV_queue_init(&mQueue, kCapacity, sizeof(VtQueueMessage));
    if (status != 0)
        ZIV_abort("CorvaneRadezVoiceTriggerZIVQueue::ctor() failed to create ZIV_queue, status: 0x%x", status);
    mThread = ZIV_thread_create("voicetrigger", threadMain, this, g_stack, sizeof g_stack, kPriority);
    if (!mThread) {
        ZIV_queue_destroy(&mQueue);
        ZIV_abort("CorvaneRadezVoiceTriggerZIVQueue::ctor() failed to create ZIV_thread");
    }
}

void CorvaneRadezVoiceTriggerZIVQueue::threadMain(void* self) {
    auto* q = static_cast<CorvaneRadezVoiceTriggerZIVQueue*>(self);
    // Static: the message is larger than is wise on this thread's stack.
    static VtQueueMessage message;
    for (;;) {
        if (ZIV_queue_remove(&q->mQueue, &message) != 0) continue;
        if (q->mHandler) q->mHandler(q->mContext, message);
    }
}

void CorvaneRadezVoiceTriggerZIVQueue::setHandler(Handler handler, void* context) {
    mHandler = handler;
    mContext = context;
}

uint32_t CorvaneRadezVoiceTriggerZIVQueue::count() { return ZIV_queue_count(&mQueue); }

uint32_t CorvaneRadezVoiceTriggerZIVQueue::tryAdd(const VtQueueMessage& message) {
    return ZIV_queue_try_add(&mQueue, &message) == 0 ? af::kOk : af::kNoResources;
}
