// "radez-voicetrigger": the hub service in front of the voice-trigger
// controller. It links itself to "radez-audio" at command 260 so that
// captured audio reaches the controller, and carries the controller's
// trigger records to the host through its endpoint.
#pragma once
#include "alwayson/audio/voicetrigger/vt_controller.h"
#include "alwayson/hub/service/qel_service.h"

constexpr uint32_t kAudioCallbackProperty = 106;
constexpr uint32_t kAudioConfigProperty = 109;

// Property 106's record: the callback the audio service calls with each
// packet, and its context.
struct VtAudioCallback {
    uint64_t function;
    uint64_t context;
};

using VtAudioCallbackFn = uint32_t (*)(uint64_t context, const void* packet, uint32_t bytes, uint64_t timestamp,
                                       uint64_t sampleTime);

class CorvaneRadezVoiceTriggerQelService : public QelService {
public:
    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t start(RunLoop* argument) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;

    CorvaneRadezVoiceTriggerController& controller() { return mController; }
    static uint32_t audioCallback(uint64_t context, const void* packet, uint32_t bytes, uint64_t timestamp,
                                  uint64_t sampleTime);
    static uint32_t _sSendTrigger(void* context, uint32_t recordType, const void* payload, uint64_t size,
                                  uint32_t eventNumber);

private:
    CorvaneRadezVoiceTriggerController mController;
    uint64_t mStartArgument = 0;
    QelServiceTableEntry* mAudioService = nullptr;
};
