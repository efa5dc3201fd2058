#include "alwayson/audio/voicetrigger/vt_engine.h"

#include <math.h>
#include <new>
#include <string.h>

#include "alwayson/audio/framework/af_status.h"
#include "alwayson/audio/voicetrigger/vt_log.h"

namespace {

constexpr const char* kFile = "CorvaneRadezVoiceTriggerEngineNembra";
constexpr uint32_t kRate = 16000;

// One detector exists at a time: it is built in place here rather than
// taken from the heap.
alignas(nde::Detector) uint8_t g_detectorSlot[sizeof(nde::Detector)];

void put64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }

}  // namespace

uint32_t CorvaneRadezVoiceTriggerEngine::reportScore(float score) {
    float scaled = score * -1000.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 4294967040.0f) return UINT32_MAX;
    return uint32_t(scaled);
}

CorvaneRadezVoiceTriggerEngine& CorvaneRadezVoiceTriggerEngine::Get() {
    static CorvaneRadezVoiceTriggerEngine engine;
    return engine;
}

void CorvaneRadezVoiceTriggerEngine::destroy() {
    if (!mNDEHandle) return;
    mNDEHandle->~Detector();
    mNDEHandle = nullptr;
}

uint32_t CorvaneRadezVoiceTriggerEngine::Initialize(const uint8_t* buffer, uint64_t size) {
    if (!buffer) return VT_NULL(kFile, "inBuffer", af::kBadArgument);
    if (size == 0) return VT_COND(kFile, "!(0 == inBufferSize)", af::kBadArgument);
    if (!mConfigurationBuffer || size > mConfigurationBufferSize)
        return VT_COND(kFile, "!(inBufferSize > mConfigurationBufferSize)", af::kNoResources);
    destroy();
    if (buffer != mConfigurationBuffer) memmove(mConfigurationBuffer, buffer, size);
    memset(mConfigurationBuffer + size, 0, mConfigurationBufferSize - size);
    nde::Container container;
    if (size >= nde::kContainerBytes) {
        mInvalid = !nde::Container::parse(mConfigurationBuffer, size, container);
        if (!mInvalid) {
            nde::Detector* detector = new (g_detectorSlot) nde::Detector();
            // A blob whose parts do not hold what they claim (or whose work
            // area runs out) builds nothing rather than half a detector.
            if (detector->build(mConfigurationBuffer, size, container)) mNDEHandle = detector;
            else detector->~Detector();
        }
    }
    if (!mNDEHandle) return VT_NULL(kFile, "mNDEHandle", af::kNoResources);
    memset(mState, 0, sizeof mState);
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerEngine::GetState(void* out, uint32_t* size) {
    if (!out || !size || *size < kVtStateBytes)
        return VT_COND(kFile, "!(sizeof(mState) > inoutStateBufferSize)", af::kBadArgument);
    memcpy(out, mState, kVtStateBytes);
    *size = kVtStateBytes;
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerEngine::Reset() {
    if (mInvalid) return af::kOk;
    if (!mNDEHandle) return VT_COND(kFile, "!(-1 == nde_reset(mNDEHandle))", af::kInternal);
    mNDEHandle->reset();
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerEngine::Process(const int16_t* samples, int32_t count, uint64_t* timestamp,
                                                 uint64_t* sampleTime, uint32_t* triggerLength, int32_t* triggerEvent,
                                                 uint32_t* score) {
    *triggerEvent = kTriggerNone;
    float best;
    if (mInvalid) {
        memcpy(&best, &mState[3], 4);
        *score = reportScore(best);
        return af::kOk;
    }
    if (!samples || count < 0 || !mNDEHandle)
        return VT_COND(kFile,
                       "!(-1 == nde_process(mNDEHandle, inData, static_cast<int>(inNSamples), &outTriggered, "
                       "static_cast<void*>(&mState)))",
                       af::kInternal);
    bool triggered = mNDEHandle->process(samples, uint32_t(count), mState);
    memcpy(&best, &mState[3], 4);
    *score = reportScore(best);
    if (!triggered) return af::kOk;
    *triggerEvent = kTriggerFinal;
    uint32_t length = mState[0] - mState[1];
    *triggerLength = length;
    *sampleTime -= length;
    *timestamp -= uint64_t(length) * 1000000 / kRate;
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerEngine::GetEvent(int32_t type, uint64_t timestamp, uint64_t sampleCount,
                                                  uint64_t triggerLength, const void** event, uint64_t* eventSize) {
    if (type != kTriggerFinal) return VT_COND(kFile, "inEventType == kTriggerFinal", af::kBadArgument);
    put64(mEvent, timestamp);
    put64(mEvent + 8, sampleCount);
    put64(mEvent + 16, triggerLength);
    uint32_t size = kVtStateArea;
    GetState(mEvent + 28, &size);
    memcpy(mEvent + 24, &size, 4);
    *event = mEvent;
    *eventSize = kVtEventBytes;
    return af::kOk;
}

uint32_t CorvaneRadezVoiceTriggerEngine::SetAudioConfig(const void*) { return af::kUnsupported; }
