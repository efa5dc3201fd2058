// The engine the voice-trigger controller drives: it builds the keyword
// detector from the configuration blob in the shared configuration buffer,
// feeds it audio, keeps its five-word state and packs a trigger into the
// 156-byte event record sent to the host.
#pragma once
#include <stdint.h>

#include "alwayson/audio/voicetrigger/nde_detector.h"

constexpr uint32_t kVtEventBytes = 156;
constexpr uint32_t kVtStateBytes = 20;
constexpr uint32_t kVtStateArea = 128;

enum VtTriggerEvent : int32_t {
    kTriggerTimeout = -1,
    kTriggerNone = 0,
    kTriggerEarly = 1,
    kTriggerFinal = 2,
    kTriggerFinalV2 = 3,
};

class CorvaneRadezVoiceTriggerEngine {
public:
    static CorvaneRadezVoiceTriggerEngine& Get();

    void setConfigurationBuffer(uint8_t* buffer, uint64_t size) {
        mConfigurationBuffer = buffer;
        mConfigurationBufferSize = size;
    }
    uint32_t Initialize(const uint8_t* buffer, uint64_t size);
    uint32_t stateSize() const { return kVtStateBytes; }
    uint32_t GetState(void* out, uint32_t* size);
    uint32_t Reset();
    uint32_t Process(const int16_t* samples, int32_t count, uint64_t* timestamp, uint64_t* sampleTime,
                     uint32_t* triggerLength, int32_t* triggerEvent, uint32_t* score);
    uint32_t GetEvent(int32_t type, uint64_t timestamp, uint64_t sampleCount, uint64_t triggerLength,
                      const void** event, uint64_t* eventSize);
    uint32_t SetAudioConfig(const void* config);
    uint32_t GetInfo() const { return 0; }
    uint32_t GetAutoShutoffTime() const { return 0; }

    // Thousandths of the negated score; positive scores and NaN give 0.
    static uint32_t reportScore(float score);
    bool built() const { return mNDEHandle != nullptr; }
    bool invalidConfiguration() const { return mInvalid; }
    const uint32_t* state() const { return mState; }
    void destroy();

private:
    nde::Detector* mNDEHandle = nullptr;
    uint32_t mState[nde::kStateWords] = {};
    uint8_t* mConfigurationBuffer = nullptr;
    uint64_t mConfigurationBufferSize = 0;
    uint8_t mEvent[kVtEventBytes] = {};
    bool mInvalid = false;
};
