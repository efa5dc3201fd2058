// The wireless-charging chip (the Tamrel part) on the always-on I2C bus of
// board item 13 ("i2cm1"): its constant configuration record, its report
// descriptor, the log sink its components format their lines for, and
// `TamrelAHBRegisterAccess`, which reads and writes the chip's internal
// memory bus (AHB) through the I2C frames of tamrel_frames.h, retrying a
// failed transfer once after 500 us.
#pragma once
#include <stdint.h>

#include "alwayson/hub/buses/bus_device.h"
#include "alwayson/hub/wireless/tamrel_frames.h"

struct TamrelChipConfig {
    uint32_t vendorId;
    uint32_t productId;
    const uint8_t* descriptor;
    uint64_t descriptorLength;
    const uint8_t* loggedInputIds;
    uint64_t loggedInputCount;
    const uint8_t* loggedFeatureIds;
    uint64_t loggedFeatureCount;
    uint64_t resetHoldUs;
    uint32_t spare;
    uint32_t maxBootloadAttempts;
    uint64_t downloadStartDelayUs;
    uint64_t downloadStepDelayUs;
    uint64_t coolingDelayS;
    uint64_t reportResponseDelayUs;
};
extern const TamrelChipConfig kTamrelChipConfig;
inline constexpr uint32_t kTamrelDescriptorBytes = 184;

// The chip's bus, address (7-bit) and register channel.
inline constexpr const char* kTamrelBus = "i2cm1";
inline constexpr uint8_t kTamrelAddress = 0x5B;
inline constexpr uint8_t kTamrelChannel = 5;

// Log lines are formatted into 217 bytes and handed to the sink.
inline constexpr uint32_t kTamrelLogBytes = 217;
struct TamrelLogSink {
    void (*function)(void* context, const char* text) = nullptr;
    void* context = nullptr;
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

class TamrelAHBRegisterAccess {
public:
    static constexpr uint64_t kRetryPauseUs = 500;

    TamrelAHBRegisterAccess(const char* bus, uint8_t address, uint8_t channel);
    virtual ~TamrelAHBRegisterAccess() = default;

    virtual uint32_t open();
    // Length 1..256 and data present, else 0xE00002C2.
    virtual uint32_t write(uint32_t address, const void* data, uint32_t length);
    virtual uint32_t read(uint32_t address, void* buffer, uint32_t length);
    virtual ScmSequence* secondChannel() { return device_.sequence(1); }

private:
    uint32_t transfer(const ScmSegment* segments, uint32_t count, void* output, uint32_t outputBytes);
    I2CSCMDevice device_;
};
