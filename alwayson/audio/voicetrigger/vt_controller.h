// The voice trigger's state machine and work queue: host commands and
// properties, audio packets queued by the audio service's callback and
// detected on the "voicetrigger" thread, trigger records for the host.
// Every entry point runs under one process-wide kernel lock.
#pragma once
#include <stdint.h>

#include "alwayson/audio/framework/af_status.h"
#include "alwayson/audio/voicetrigger/vt_queue.h"
#include "alwayson/hub/service/run_loop.h"

enum VtProperty : uint32_t {
    kPropertyTag = 0,
    kPropertyState = 1,
    kPropertyConfigBufferSize = 2,
    kPropertyBytesPerSample = 3,
    kPropertyChannels = 4,
    kPropertySampleRate = 5,
    kPropertyEarlyEvents = 6,
    kPropertyFinalEvents = 7,
    kPropertyLastScore = 8,
    kPropertyPackets = 9,
    kPropertyBytes = 10,
    kPropertyThreadPriority = 11,
    kPropertyThreadStack = 12,
    kPropertyQueueDepth = 13,
    kPropertyBytesQueued = 14,
    kPropertyConfigBufferAddress = 15,
    kPropertyEngineInfo = 16,
    kPropertyBytesSinceEarly = 17,
    kPropertyDropped = 18,
    kPropertyDroppedBytes = 19,
    kPropertyTimeouts = 20,
    kPropertyCount = 21,
};

enum VtState : uint32_t {
    kVtNull = af::fourcc("null"),
    kVtInit = af::fourcc("init"),
    kVtReady = af::fourcc("redy"),
    kVtConfigured = af::fourcc("cnfg"),
    kVtRunning = af::fourcc("runn"),
};

enum VtCommand : uint32_t {
    kVtPing = 32,
    kVtHello = 33,
    kVtConfigure = 34,
    kVtStart = 35,
    kVtReset = 36,
    kVtTest = 37,
};

constexpr uint32_t kVtConfigBufferBytes = 40960;
constexpr uint32_t kVtPacketHeaderBytes = 36;

class CorvaneRadezVoiceTriggerController {
public:
    using SendFn = uint32_t (*)(void* context, uint32_t recordType, const void* payload, uint64_t size,
                                uint32_t eventNumber);

    CorvaneRadezVoiceTriggerController();

    void setStateInit() { mProperties[kPropertyState] = kVtInit; }
    uint32_t start(SendFn send, void* context);
    void systemReady(RunLoop* runLoop);
    uint32_t processCommand(uint32_t command, const void* in, uint64_t inSize, void* out, uint64_t* outSize);
    uint32_t getProperty(uint32_t id, uint32_t* out, uint32_t* size);
    uint32_t setProperty(uint32_t id, const void* data, uint64_t size);
    uint32_t queueAudioPacket(const void* packet, uint64_t bytes, uint64_t timestamp, uint64_t sampleTime);
    uint32_t SetAudioConfig(const void* config);

    uint32_t property(uint32_t id) const { return mProperties[id]; }
    static const char* versionText();
    static uint8_t* configBuffer();

private:
    struct TestHarness {
        CorvaneRadezVoiceTriggerController* mController;
        RunLoop* mRunLoop;
        TimerRunLoopEventSource mTriggerTimer;
        uint8_t mArmed;
    };

    uint32_t _ping(const void* in, uint64_t inSize, void* out, uint64_t* outSize);
    uint32_t _hello(void* out, uint64_t* outSize);
    uint32_t _configure(const void* in, uint64_t inSize, uint64_t* outSize);
    uint32_t _start();
    uint32_t _reset();
    uint32_t testCommand(const void* in, uint64_t inSize, void* out, uint64_t* outSize);
    uint32_t triggerAfter(uint8_t seconds);
    void clearCounters();

    static void processMsgEntry(void* context, const VtQueueMessage& message);
    void _processMsg(const VtQueueMessage& message);
    uint32_t _process(const VtQueueMessage& message);
    uint32_t _handleEvents(int32_t event, uint64_t timestamp, uint64_t sampleTime, uint32_t triggerLength);
    uint32_t _sendTriggerEvent(uint64_t timestamp, uint64_t sampleCount, uint32_t triggerLength);
    uint32_t _sendEarlyTriggerEvent(uint64_t timestamp, uint64_t sampleCount, uint32_t triggerLength);
    uint32_t _sendTriggerEventV2(uint64_t timestamp, uint64_t sampleCount, uint32_t triggerLength);
    uint32_t _sendTimeoutEvent(uint64_t timestamp, uint64_t sampleCount, uint32_t triggerLength);
    uint32_t sendEvent(int32_t type, uint32_t record, uint32_t counter, uint64_t timestamp, uint64_t sampleCount,
                       uint32_t triggerLength);
    static uint32_t autoShutoffEntry(void* context);
    static uint32_t triggerTimerEntry(void* context);

    RunLoop* mRunLoop = nullptr;
    TimerRunLoopEventSource mAutoShutoff{};
    uint32_t mProperties[kPropertyCount] = {};
    SendFn mSendTrigger = nullptr;
    void* mSendContext = nullptr;
    TestHarness mTestHarness{};
    bool mAutoShutoffAttached = false;
};
