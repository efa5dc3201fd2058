// The voice trigger's work queue: eight messages, one thread
// ("voicetrigger", priority 13, a 6144-byte stack of its own) that takes
// them in order and hands each to the controller. A message carries its
// packet's bytes: the producer reuses its packet slots four packets later,
// so the detector never reads audio the producer has overwritten.
#pragma once
#include <stdint.h>

#include "ziv/queue.h"
#include "ziv/thread.h"

struct VtQueueMessage {
    uint64_t timestamp;
    uint64_t sampleTime;
    uint64_t packetBytes;
    uint8_t packet[880];  // the producer's slot size
};

class CorvaneRadezVoiceTriggerZIVQueue {
public:
    static constexpr uint32_t kCapacity = 8;
    static constexpr uint32_t kStackBytes = 6144;
    static constexpr uint32_t kPriority = 13;
    using Handler = void (*)(void* context, const VtQueueMessage& message);

    // Created once, on first use; a queue or thread that cannot be had
    // stops the core.
    static CorvaneRadezVoiceTriggerZIVQueue& instance();

    void setHandler(Handler handler, void* context);
    uint32_t stackSize() const { return kStackBytes; }
    uint32_t priority() const { return kPriority; }
    uint32_t count();
    // 0xE00002BE when full.
    uint32_t tryAdd(const VtQueueMessage& message);

private:
    CorvaneRadezVoiceTriggerZIVQueue();
    static void threadMain(void* self);

    Handler mHandler = nullptr;
    void* mContext = nullptr;
    _ziv_queue mQueue{};
    _ziv_thread* mThread = nullptr;
};
