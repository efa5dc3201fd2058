// The base of the always-on sensor services: per-client requests through
// the sensor's mux and handle, the power and sampling life cycle (power and
// start the chip for the first client, reconfigure as requests change,
// stop it after the last), and per-client delivery of the records the
// driver publishes. Drivers override the hardware operations.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/power_log.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/sensors/handle/sensor_handle.h"
#include "alwayson/sensors/pressure/bmp284_compensation.h"
#include "alwayson/sensors/reports/component_check.h"
#include "alwayson/sensors/reports/sensor_reports.h"

class RuvinSensor : public QelService {
public:
    RuvinSensor();

    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    // Binds the component check of the service's name and registers the
    // sensor's report channels.
    uint32_t configure(RunLoop* runLoop) override;

    // Driver operations.
    virtual uint32_t setPowered(bool) { return kQelUnsupported; }
    virtual uint32_t setHardwareEnabled(bool) { return kQelUnsupported; }
    virtual uint32_t setStreaming(bool) { return 0; }
    virtual uint32_t configureRate(uint32_t requestedInterval) { return kQelUnsupported; }
    virtual uint32_t readRegister(uint16_t, void*, uint32_t) { return kQelUnsupported; }
    virtual uint32_t writeRegister(uint16_t, const void*, uint32_t) { return kQelUnsupported; }
    // The rate and power mode read back from the chip (properties 51, 52).
    virtual uint32_t readCurrentInterval(uint32_t*) { return kQelUnsupported; }
    virtual uint32_t readCurrentMode(void*, QelAnswerLength*) { return kQelUnsupported; }
    // Registers shown by the register dump (property 56).
    virtual uint32_t getRegisterList(const uint16_t** list) {
        *list = nullptr;
        return 0;
    }
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    // Driver hook of a test-mode change (property 80); the whole property
    // value is the argument (its first word the new mode).
    virtual uint32_t testCommand(uint32_t currentMode, uint32_t newMode, const uint8_t* data, uint64_t size);
    uint32_t lookupRate(uint32_t interval, uint32_t* code) const;
    // A raw amplitude in 16.16 chip counts in the sample unit (16.16): the
    // dither of every delivery and the FingerID test's amplitude. 0: none.
    virtual int32_t rawToFixed(uint32_t) { return 0; }
    // Adds sensor-specific fields to a client's 36-byte list entry
    // (command 57), from byte 23 on.
    virtual void describeClient(const SensorMuxSlot&, uint8_t* /*entry*/) {}
    // Text reports 0-3 (properties 57-60): the characters written, at most
    // `room` - 1.
    virtual size_t writeTextReport(uint32_t index, char* text, size_t room);

    // The host's description of the sensor's input report (command 1) and
    // the lookup by usage (`Qel_service_find`), for a sensor that named
    // its report; others answer unsupported and match nothing.
    struct ReportKind {
        uint16_t usagePage;
        uint16_t usage;
        uint8_t bytes;  // the input report's length
    };
    static constexpr uint32_t kReportDescriptorBytes = 20;
    uint32_t describe(void* out, QelAnswerLength* length) override;
    uint32_t matches(uint32_t usagePage, uint32_t usage) override;

    uint32_t effectiveInterval() const { return effectiveInterval_; }
    uint32_t testMode() const { return testMode_; }
    bool held() const { return hold_; }
    // The clients' rate value (property 89's override, else the smallest
    // per-client property 4 over active clients), for the drivers.
    uint32_t clientRateValue() const { return clientRateValue_; }
    // Sets refused while held (every one but 53) or in test mode 2 (but 53
    // and 80, which ends it).
    bool setRefused(uint32_t id) const { return (hold_ && id != 53) || (testHold_ && id != 53 && id != 80); }
    // Sensors held now (any of them pauses the sample watchdog: systick
    // client bit 0).
    static uint32_t heldSensors();
    ComponentCheck* componentCheck() const { return check_; }
    const SensorReports& reports() const { return reports_; }
    uint32_t enableState() const { return enableState_; }
    SensorHandle& handle() { return *handle_; }
    // 1: every sample reported as it comes; 2: batched.
    uint32_t reportMode() const { return reportMode_; }
    // The period the driver reports its batches at, and the host client's
    // samples per batch (its doorbell count).
    uint32_t batchPeriod() const { return batchPeriod_; }
    uint32_t hostSamplesPerBatch() const { return hostSamplesPerBatch_; }
    // The states of the "power mode" (0 off, 1 streaming, 2 batched) and
    // "batch interval" channels.
    uint32_t powerModeState() const { return powerMode_.current(); }
    uint32_t batchIntervalState() const { return batchInterval_.current(); }
    // The report latency in force (the handle's fastest latency).
    uint32_t latency() const { return latency_; }

protected:
    ReportKind report_ = {};  // usage page 0: none
    // Sets the rate the chip runs at (clients keep their phase), the sample
    // interval bucket of `latency` and the report mode (1 streaming, 2
    // batched).
    void applyRate(uint32_t interval, uint32_t latency, uint32_t reportMode);
    // The driver's batch period: the "batch interval" channel, and the host
    // client's samples per batch, told to its endpoint as the doorbell count.
    void updateConfiguration(uint32_t batchPeriod);
    // statusWord = value, broadcast to every service (kind 1, code 64).
    void broadcastStatus(uint32_t value);
    // After each batch: its time to "systick" (op 2), which paces on it.
    void sendEventToTarget(uint64_t timestamp);
    // After each batch: rings the host for the records the doorbell count
    // still holds back.
    void endBatch();
    bool isSampleDue(uint64_t timestamp);
    // Hands a record to every client whose next sample is due; event
    // records (index 1) reach every client and move no due time.
    void publish(uint16_t type, uint64_t timestamp, const void* payload, uint32_t length, bool event = false);
    // A subclass's own handle over the sensor's mux, in place of the plain
    // one, installed before the sensor starts.
    void installHandle(SensorHandle* handle) { handle_ = handle; }
    uint16_t nextSequence() { return uint16_t(sampleCount_); }

    const char* vendor_ = nullptr;
    const char* part_ = nullptr;
    const char* variant_ = nullptr;  // properties 18, 19; no chip here names one
    uint8_t sensorId_ = 0;
    const SensorRate* rates_ = nullptr;  // longest interval first
    uint32_t rateCount_ = 0;
    uint32_t settleTime_ = 0;
    uint32_t enableState_ = 2;
    uint32_t testMode_ = 0;

private:
    uint32_t setTestMode(const uint8_t* data, uint64_t length);
    uint32_t registerDump(void* out, QelAnswerLength* length);
    uint32_t setHold(bool on);
    void beginHold();
    uint32_t endHold();
    uint32_t ratesInHz(void* out, QelAnswerLength* length);
    uint32_t clientList(const void* in, uint64_t inLength, void* out, QelAnswerLength* length);
    void clientName(uint64_t client, char name[12]) const;
    uint32_t setClientLatency(uint32_t latency, uint64_t client);
    uint32_t enableForClient(uint32_t interval, uint64_t client);
    uint32_t clientFacingValue() const;
    uint32_t refreshClientRate();
    void releaseActive(uint8_t bits);
    ComponentCheckCounters counters() const;
    void recordCheck(uint32_t index);
    uint32_t textReport(uint32_t index, void* out, QelAnswerLength* length);

    // Every sensor's slots carry the motion settings, so the accelerometer
    // keeps its per-client thresholds in the common mux.
    SensorMuxStorage<MotionMuxSlot> mux_;
    SensorHandle plainHandle_{mux_};
    SensorHandle* handle_ = &plainHandle_;
    PowerLogState power_{2};
    PowerLogState powerMode_{3};
    PowerLogState sampleInterval_{PowerLogState::kMaxStates};
    PowerLogState batchInterval_{kSensorBatchBuckets + 1};
    SensorReports reports_;
    ComponentCheck* check_ = nullptr;
    uint32_t hostInterval_ = 0;
    uint32_t auxFlag_ = 0;
    // Property 61: 0 reports samples only while the platform flag is set.
    uint32_t reportWhenAsleep_ = 1;
    uint32_t clientRateValue_ = 0;
    uint32_t clientRateOverride_ = 0;  // property 89
    uint32_t latency_ = 0;
    uint32_t statusWord_ = 0;
    uint32_t reportMode_ = 1;
    uint32_t batchPeriod_ = 0;
    uint32_t hostSamplesPerBatch_ = 0;
    bool hold_ = false;
    bool testHold_ = false;  // test mode 2
    uint64_t settleDeadline_ = 0;
    uint32_t effectiveInterval_ = 0;
    uint32_t sampleCount_ = 0;
    uint8_t activeMask_ = 0;
};
