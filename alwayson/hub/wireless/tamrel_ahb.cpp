#include "alwayson/hub/wireless/tamrel_ahb.h"

#include <stdarg.h>
#include <stdio.h>

#include "alwayson/hub/service/qel_types.h"
#include "ziv/thread.h"
#include "ziv/log_format.h"

namespace {

// Usage page 0xFF00, usage 0x36, application; inside, usage 0x25 physical
// with one input item per report identifier; then usage 0x0B, an empty
// application collection.
constexpr uint8_t kReportIds[10] = {0x90, 0x81, 0x13, 0xA0, 0x21, 0x09, 0x0A, 0x91, 0x82, 0x39};

struct Descriptor {
    uint8_t bytes[kTamrelDescriptorBytes];
    constexpr Descriptor() : bytes() {
        const uint8_t head[14] = {0x06, 0x00, 0xFF, 0x09, 0x36, 0xA1, 0x01, 0x06, 0x00, 0xFF, 0x09, 0x25, 0xA1, 0x00};
        const uint8_t item[16] = {0x06, 0x00, 0xFF, 0x09, 0x25, 0x85, 0x00, 0x95,
                                  0x01, 0x77, 0x00, 0x00, 0x01, 0x00, 0x81, 0x02};
        const uint8_t tail[10] = {0xC0, 0x06, 0x00, 0xFF, 0x09, 0x0B, 0xA1, 0x01, 0xC0, 0xC0};
        unsigned n = 0;
        for (uint8_t b : head) bytes[n++] = b;
        for (uint8_t id : kReportIds)
            for (unsigned i = 0; i < 16; ++i) bytes[n++] = i == 6 ? id : item[i];
        for (uint8_t b : tail) bytes[n++] = b;
    }
};
constexpr Descriptor kDescriptor;
constexpr uint8_t kLoggedInput[4] = {0x81, 0x90, 0x91, 0xA1};
constexpr uint8_t kLoggedFeature[6] = {0x81, 0x84, 0x91, 0x92, 0x93, 0x96};

}  // namespace

const TamrelChipConfig kTamrelChipConfig = {
    0x5A56, 0x0C31, kDescriptor.bytes, kTamrelDescriptorBytes, kLoggedInput, 4, kLoggedFeature, 6, 1, 50, 10, 1000, 10,
    120,    500,
};

void TamrelLogSink::operator()(const char* format, ...) const {
    if (function == nullptr) return;
    char text[kTamrelLogBytes];
    va_list args;
    va_start(args, format);
    ZIV_vformat(text, sizeof text, format, args);
    va_end(args);
    function(context, text);
}

TamrelAHBRegisterAccess::TamrelAHBRegisterAccess(const char* bus, uint8_t address, uint8_t channel)
    : device_(bus, uint8_t(address << 1), channel, I2CSCMDevice::kNoChannel, 0xFFFF, 0) {}

uint32_t TamrelAHBRegisterAccess::open() { return device_.open(); }

uint32_t TamrelAHBRegisterAccess::transfer(const ScmSegment* segments, uint32_t count, void* output,
                                           uint32_t outputBytes) {
    uint32_t status = I2CDevice::transfer(&device_, segments, count, output, outputBytes);
    if (status == 0) return 0;
    ZIV_scheduler_pause(kRetryPauseUs);
    return I2CDevice::transfer(&device_, segments, count, output, outputBytes);
}

uint32_t TamrelAHBRegisterAccess::write(uint32_t address, const void* data, uint32_t length) {
    uint8_t frame[kTamrelAhbMaxBytes + kTamrelAhbHeader];
    uint32_t n = tamrel_ahb_write_frame(address, static_cast<const uint8_t*>(data), length, frame);
    if (n == 0) return kQelBadArgument;
    const ScmSegment segment = ScmSegment::write(frame, uint16_t(n));
    return transfer(&segment, 1, nullptr, 0);
}

uint32_t TamrelAHBRegisterAccess::read(uint32_t address, void* buffer, uint32_t length) {
    uint8_t frame[kTamrelAhbHeader];
    if (buffer == nullptr || !tamrel_ahb_read_frame(address, length, frame)) return kQelBadArgument;
    const ScmSegment segments[2] = {ScmSegment::write(frame, kTamrelAhbHeader),
                                    ScmSegment::read(buffer, uint16_t(length))};
    return transfer(segments, 2, buffer, length);
}
