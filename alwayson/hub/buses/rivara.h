// "rivara": the board-to-board connector on main-processor GPIO pin 14. An
// unplug is reported as a record that wakes the host; properties force or
// set the reported state.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/gpio_source.h"
#include "alwayson/hub/service/qel_service.h"

class RivaraService : public QelService {
public:
    static constexpr uint16_t kLinePin = 0x800E;
    static constexpr uint16_t kRecordType = 229;
    static constexpr uint32_t kWakeReason = 25;
    static constexpr uint64_t kReReportUs = 5000000;

    uint32_t start(RunLoop* runLoop) override;
    uint32_t ready(RunLoop* runLoop) override;
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    virtual uint32_t eventIdentifier() const { return kWakeReason; }

    bool unplugged() const { return unplugged_ != 0; }

private:
    static uint32_t onLine(void* argument, RunLoopEventSource* source);
    static uint32_t onReReport(void* context);
    static uint32_t onForcedUnplug(void* context);
    void report(uint8_t state);

    uint64_t eventUs_ = 0;
    uint8_t unplugged_ = 0;
    uint8_t reported_ = 0;
    GpioRunLoopEventSource line_ = {};
    TimerRunLoopEventSource reReport_ = {};
    TimerRunLoopEventSource forced_ = {};
};
