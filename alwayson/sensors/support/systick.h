// "systick": paces sensors without timing of their own and guards each
// paced sensor with a two-second watchdog. A sensor to be paced links its
// sampler record before the service's configure (only samplers present
// then are started). No sensor of this firmware registers one (each drains
// its chip on its own timer), so the list is empty in the image. While any
// client bit is set (bit 0: a sensor is held), the watchdogs are paused.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"

struct SystickSampler {
    // States: 0 idle, 1 paced by the sensor's own batches, 2 paced by
    // systick's timer.
    static constexpr uint8_t kIdle = 0, kBatches = 1, kPaced = 2;
    // Flags: bit 0 re-arm on the next batch, bit 1 set bit 0 when switching
    // to state 1, bit 2 arm the watchdog on every re-arm.
    static constexpr uint8_t kRearmNextBatch = 1, kRearmOnSwitch = 2, kWatchdog = 4;

    SystickSampler* next = nullptr;
    void (*rearm)(void* context, uint64_t time) = nullptr;
    void (*stateChanged)(void* context, uint8_t state) = nullptr;  // may be null
    void* context = nullptr;
    QelServiceTableEntry* sensor = nullptr;  // the source of its batch events
    uint8_t state = kIdle;
    uint64_t interval = 0;  // configured, microseconds
    uint64_t deadline = 0, nextDue = 0;
    uint8_t mode = 1, nextMode = 1, started = 0;
    uint8_t kind = 1;  // the state systick's own pacing takes: 1 or 2
    uint8_t flags = 0;
    uint32_t sensorPeriod = 0;
    TimerRunLoopEventSource pacing{};
    uint8_t watchdogActive = 1;
    TimerRunLoopEventSource watchdog{};
    uint64_t lastBatch = 0, lastRearm = 0;
};

class SystickService : public QelService {
public:
    static constexpr uint32_t kWatchdogUs = 2000000;

    SystickService();
    static SystickService* instance();
    // clear = false sets `bit`, true clears it (atomically). Setting one
    // pauses every watchdog; clearing the last resumes them.
    void setClient(bool clear, uint32_t bit);
    uint32_t clients() const { return __atomic_load_n(&clients_, __ATOMIC_ACQUIRE); }
    bool watchdogActive() const { return clients() == 0; }
    // Links a sampler at the tail; it starts at the next configure.
    void addSampler(SystickSampler* sampler);
    // Starts the samplers linked so far on `runLoop`; the service's
    // records stay on the hub.
    uint32_t configure(RunLoop* runLoop) override;
    // Op 2: a sensor's batch event {time}; op 1 goes to broadcastEvent.
    uint32_t broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client) override;
    // Code 64: a sensor's new sample period {period}.
    uint32_t broadcastEvent(uint64_t a, uint64_t b, uint64_t c, uint64_t client) override;
    static void rearm(SystickSampler* sampler, uint64_t time);

private:
    void batchEvent(uint64_t time, uint64_t client);
    void periodChanged(uint32_t period, uint64_t client);
    static uint32_t onPacing(void* context);
    static uint32_t onWatchdog(void* context);

    uint32_t clients_ = 0;
    RunLoop* runLoop_ = nullptr;
    SystickSampler* head_ = nullptr;
    SystickSampler** tail_ = &head_;
};

// The sensors' way to the one systick service (nothing when it is absent).
void Qel_systick_set_client(bool clear, uint32_t bit);
