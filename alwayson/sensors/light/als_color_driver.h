// The colour ambient-light service, chip-independent half: properties, the
// 69-byte light report (type 196) and its descriptor, raw register access,
// the power-state accounting shown through one I/O-report state channel,
// and the wake hint that starts a one-shot measurement. The chip driver
// (ALSVD6286) supplies the chip operations.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/bus_device.h"
#include "alwayson/hub/service/qel_service.h"
#include "alwayson/hub/service/run_loop.h"
#include "ziv/lock.h"

struct QelRecordHeader;

class ALSRadezColorDriver : public QelService {
public:
    static constexpr uint32_t kReportBytes = 69;
    static constexpr uint8_t kReportId = 0xEC;
    static constexpr uint32_t kMaxRawBytes = 128;
    static constexpr uint64_t kReportGroup = 0x52534E5300000000ull;

    ALSRadezColorDriver(uint32_t instance, I2CSCMDevice* device) : instance_(instance), device_(device) {}

    uint32_t init(RunLoop* runLoop, QelServiceTableEntry* row) override;
    uint32_t configure(RunLoop* runLoop) override;  // systemReady
    uint32_t getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) override;
    uint32_t setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) override;
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    uint32_t matches(uint32_t usagePage, uint32_t usage) override;
    uint32_t describe(void* out, QelAnswerLength* length) override;

    virtual uint32_t handleInterrupt() { return 1; }
    virtual uint32_t getIntegrationTime() = 0;
    virtual void setDeviceInfo(uint32_t identifier, const char* codename, const char* part, const char* revision) = 0;
    virtual uint32_t loadALSCalibrationData(const void* data, uint64_t length) = 0;
    virtual uint32_t setSensorEnabled(bool on) = 0;
    virtual uint32_t setALSReportInterval(uint32_t intervalUs) = 0;
    virtual void updateGain() = 0;
    virtual void updatePowerState();
    virtual void alsWakeUpCallback() = 0;

    // The time spent in a state (0 off, 1 on) and the entries into it, the
    // current state brought up to now; false for another state.
    bool powerState(uint32_t state, uint64_t* timeUs, uint64_t* entries);
    bool powered() const { return powerOn_ != 0; }
    uint32_t logLevel() const { return logLevel_; }
    uint32_t samples() const { return sampleCounter_; }

protected:
    struct Sample {
        uint64_t timestamp;
        uint32_t channels[5];
        float lux;
        int16_t offsets[5];
        uint8_t status;
        uint16_t gain;
        float kelvin;
        uint32_t integrationUs;
    };
    void sendLightReport(const Sample& sample);

    uint32_t logLevel_ = 0;
    uint32_t instance_;
    I2CSCMDevice* device_;
    uint32_t deviceId_ = 0;
    const char* codename_ = "";
    const char* partName_ = "";
    const char* revision_ = "";
    uint8_t powerOn_ = 0;
    uint8_t wakeHintMode_ = 0;
    uint8_t rawReporting_ = 0, testMode_ = 0, mode_ = 0, dynamicRanging_ = 0;
    uint32_t sampleCounter_ = 0;
    uint32_t constant30_ = 1, constant46_ = 5;
    uint8_t channelCount_ = 5;
    uint16_t* overrideValues_ = nullptr;
    uint8_t* overrideFlags_ = nullptr;
    RunLoopEventSource wakeSource_{};

private:
    static void onWakeHint(void* context, QelServiceTableEntry* row, const QelRecordHeader* header,
                           uint32_t headerLength, const void* data, uint64_t dataLength, uint32_t flags);
    static uint32_t onWakeSource(void* argument, RunLoopEventSource* source);
    static uint64_t reportValue(void* context, uint32_t channel, uint64_t* second);
    void accrue(uint64_t now);

    _ziv_lock accountingLock_{};
    uint32_t accountingState_ = 0;
    uint64_t stateTime_[2] = {};
    uint64_t stateEntries_[2] = {};
    uint64_t lastChange_ = 0;
};
