// The always-on processor's ambient-light screen-sampling messages as the
// pipe hands them to its sampling block: configure, start, stop, abort and
// the callback that takes the samples.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/glb_log.h"

enum IORadezFramebufferMessage : uint32_t { kAlssConfigure, kAlssStart, kAlssStop, kAlssAbort, kAlssSetCallback };

constexpr uint32_t kAlssWindows = 16;

// The message's configuration: three region sizes, the window count, then
// one 16-byte descriptor per window.
struct IORadezALSSConfiguration {
    uint32_t regions[3];
    uint32_t windowCount;
    uint8_t windows[kAlssWindows][16];
};
static_assert(sizeof(IORadezALSSConfiguration) == 272);

// The block's configuration record: version 1, 16 window slots of the
// descriptor and a valid byte from byte 8, the region sizes at 328.
#pragma pack(push, 4)
struct AlssRecord {
    uint32_t version, reserved;
    struct Slot {
        uint8_t descriptor[16];
        uint8_t valid, pad[3];
    } slots[kAlssWindows];
    uint32_t regions[3];
    uint8_t rest[864 - 340];
};
#pragma pack(pop)
static_assert(sizeof(AlssRecord) == 864 && __builtin_offsetof(AlssRecord, regions) == 328);

// kind 0 with a sample (time, frame, a value per window), kind 1 with none
// when capture was aborted.
using alssCallback = void (*)(void* context, uint32_t kind, const void* sample, uint64_t reserved);

// What the pipe needs of the sampling block (slot 11).
class AlssSampler {
public:
    virtual uint32_t configure(const AlssRecord& record) = 0;
    virtual void start_capture(uint64_t now) = 0;
    virtual void stop_capture() = 0;
    virtual bool enabled() const = 0;
    virtual bool has_callback() const = 0;
    // Null callback and context clear it.
    virtual void set_callback(alssCallback callback, void* context) = 0;

protected:
    ~AlssSampler() = default;
};

// The pipe's part of a message; 0x80010001 without a sampler.
uint32_t alss_message(AlssSampler* sampler, IORadezFramebufferMessage message, const IORadezALSSConfiguration* config,
                      alssCallback callback, void* context, uint64_t now);
