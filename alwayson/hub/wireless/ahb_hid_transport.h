// HID reports with the wireless-charging chip's firmware: `YbrnHIDTransport`
// is the transport interface, `TamrelAHBHIDOverI2C` its implementation over
// the chip's AHB mailbox, whose addresses the host gives in its address
// book; until then every report operation fails with 0xE00002BC. The
// chip's interrupt pin (board item 2) delivers input reports.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/gpio_source.h"
#include "alwayson/hub/wireless/tamrel_ahb.h"

class RunLoop;

class YbrnHIDTransport {
public:
    enum ReportType : uint32_t { kInput = 0, kFeature = 2 };
    using InputReport = void (*)(void* context, uint64_t timestamp, const uint8_t* data, uint32_t length);
    using InputFailure = void (*)(void* context, uint64_t timestamp, uint32_t status);

    virtual ~YbrnHIDTransport() = default;
    virtual uint32_t init(RunLoop* runLoop, InputReport input, InputFailure failure, TamrelLogSink log,
                          void* context) = 0;
    virtual uint32_t getReportDescriptor(void* buffer, uint64_t* size) = 0;
    virtual uint16_t getVendorID() = 0;
    virtual uint16_t getProductID() = 0;
    virtual uint32_t setReport(uint32_t type, uint8_t id, const uint8_t* data, uint32_t length) = 0;
    virtual uint32_t getReport(uint32_t type, uint8_t id, uint8_t* buffer, uint32_t* length) = 0;
    virtual uint32_t setAddressBook(const void* record, uint64_t length) = 0;
    virtual uint32_t operation7(uint32_t value) = 0;
    virtual uint32_t checkFirmware() = 0;
    virtual void enableInterrupt() = 0;
    virtual void disableInterrupt() = 0;
};

class TamrelAHBHIDOverI2C : public YbrnHIDTransport {
public:
    static constexpr uint32_t kCheckAttempts = 5;
    static constexpr uint8_t kFirmwareReport = 0xBB;
    static constexpr uint32_t kInterruptBytes = 64;

    TamrelAHBHIDOverI2C(TamrelAHBRegisterAccess* access, const TamrelChipConfig* config, uint16_t interruptPin)
        : access_(access), config_(config), pin_(interruptPin) {}

    uint32_t init(RunLoop* runLoop, InputReport input, InputFailure failure, TamrelLogSink log, void* context) override;
    uint32_t getReportDescriptor(void* buffer, uint64_t* size) override;
    uint16_t getVendorID() override { return uint16_t(config_->vendorId); }
    uint16_t getProductID() override { return uint16_t(config_->productId); }
    // `data[0]` is the report identifier, the rest the payload.
    uint32_t setReport(uint32_t type, uint8_t id, const uint8_t* data, uint32_t length) override;
    uint32_t getReport(uint32_t type, uint8_t id, uint8_t* buffer, uint32_t* length) override;
    uint32_t setAddressBook(const void* record, uint64_t length) override;
    uint32_t operation7(uint32_t) override { return 0xE00002BC; }
    uint32_t checkFirmware() override;
    void enableInterrupt() override {
        interruptWanted_ = true;
        GpioRunLoopEventSource::arm(&interrupt_);
    }
    void disableInterrupt() override {
        interruptWanted_ = false;
        GpioRunLoopEventSource::disarm(&interrupt_);
    }

    bool hasAddressBook() const { return addressBook_ != 0; }

private:
    bool logged(const uint8_t* ids, uint64_t count, uint8_t id) const;
    void logPayload(const char* what, uint8_t id, uint32_t type, uint8_t status, uint32_t size, const uint8_t* bytes,
                    uint32_t length);
    static uint32_t onInterrupt(void* argument, RunLoopEventSource* source);

    TamrelAHBRegisterAccess* access_;
    const TamrelChipConfig* config_;
    uint16_t pin_;
    uint8_t addressBook_ = 0;
    // Re-armed after an interrupt only while wanted: a failure's bootload
    // disables it, and a line held high would otherwise interrupt at once.
    bool interruptWanted_ = false;
    uint32_t writeAddr_ = 0, readStatusAddr_ = 0, readLengthAddr_ = 0, readPayloadAddr_ = 0, endAddr_ = 0;
    GpioRunLoopEventSource interrupt_{};
    InputReport input_ = nullptr;
    InputFailure failure_ = nullptr;
    void* context_ = nullptr;
    TamrelLogSink log_;
};
