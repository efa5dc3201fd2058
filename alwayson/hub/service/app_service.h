// The application service "QelApp": the host's handle on the firmware as a
// whole (version text, log levels, nap control, forwarding to services by
// id, diagnostic timers, GPIO access), routed on "misc" sub-channel 0.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"

class RuvinApp : public QelService {
public:
    static constexpr uint16_t kScheduledWakeType = 208;
    static constexpr uint32_t kMaxDelaySeconds = 0xFFFFFFFFu / 1000000u;  // a 32-bit count of microseconds
    static constexpr uint32_t kMaxDramHoldSeconds = 9;
    // The systick client bit of property 228.
    static constexpr uint32_t kSystickDebugClient = 2;
    // Room for the version text (property 20): the banner, modules and
    // what-strings.
    static constexpr size_t kVersionTextBytes = 1024;

    uint32_t start(RunLoop* runLoop) override;
    uint32_t configure(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    void dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) override;

    // Power accounting, for tests.
    uint64_t timeIn(uint32_t state) const { return state == 16 ? sleepUs_ : state == 33 ? runUs_ : 0; }
    uint32_t napPrevented() const { return napState_; }
    uint32_t keepAwakeCount() const { return keepAwake_; }

private:
    static void onPower(void* context, uint32_t oldState, uint32_t newState);
    static uint32_t onScheduledWake(void* context);
    static uint32_t onScheduledPanic(void* context);
    static uint32_t onDramRequest(void* context);
    static uint32_t onDramRelease(void* context);
    static void onDramGranted(void* context);
    static void onDramHold(void* context);
    uint32_t dramHold(const void* in, uint64_t inLength);
    uint32_t spin(const uint8_t* in, uint64_t inLength);
    uint32_t testMode(const void* in, uint64_t inLength);
    uint32_t getPairedProperty(void* out, QelAnswerLength* length, uint64_t client);
    uint32_t getEntries(void* out, QelAnswerLength* length, uint64_t client);
    uint32_t setEntries(const void* data, uint64_t length, uint64_t client);
    static uint32_t onSpin(void* context);
    uint32_t versionText(char* out, QelAnswerLength* length);
    uint32_t forward(const uint8_t* in, uint64_t inLength, void* out, QelAnswerLength* length);
    uint32_t setNapPrevention(const void* data, uint64_t length);
    uint32_t keepAwake(const void* data, uint64_t length);
    uint32_t armSeconds(_ziv_eventsource_timer* timer, const void* in, uint64_t inLength);
    void sendScheduledWake();

    RunLoop* runLoop_ = nullptr;
    _ziv_eventsource_timer wake_ = {};
    _ziv_eventsource_timer panic_ = {};
    _ziv_eventsource_timer dramRequest_ = {};
    _ziv_eventsource_timer dramRelease_ = {};
    uint32_t dramHoldSeconds_ = 0;
    Callout spin_ = {};
    QelServiceTableEntry* spinHost_ = nullptr;
    uint32_t spinUs_ = 0;
    uint8_t spinMasked_ = 0;
    uint32_t testBits_ = 0;
    QelServiceTableEntry* haptics_ = nullptr;
    uint64_t lastTransitionUs_ = 0;
    uint64_t sleepUs_ = 0, runUs_ = 0;
    uint32_t sleepExits_ = 0, runExits_ = 0;
    uint32_t powerState_ = 33;
    bool powerSeen_ = false;
    uint32_t napState_ = 0;
    uint32_t keepAwake_ = 0;
};
