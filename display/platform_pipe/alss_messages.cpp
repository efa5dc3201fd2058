/*
 * Turns the screen-sampling messages into calls on the pipe's sampler. Configure rebuilds the
 * message as a block record, start and stop pass straight through, and a callback is taken only
 * while the sampler is enabled and has none yet.
 */
#include "display/platform_pipe/alss_messages.h"

#include <string.h>

namespace {

constexpr const char* kWhere = "alss_handler";
constexpr uint32_t kNoSampler = 0x80010001u;

// The message carries at most 16 windows: a larger count takes those 16,
// the hardware's other windows stay off.
uint32_t configure(AlssSampler* sampler, const IORadezALSSConfiguration* config) {
    if (!config) return GLB::kBadArgument;
    const uint32_t count = config->windowCount < kAlssWindows ? config->windowCount : kAlssWindows;
    AlssRecord record;
    // Slots past the count stay zero and so not valid: with 3 windows only slots 0 to 2 are
    // marked, and a count of 20 fills all 16.
    memset(&record, 0, sizeof record);
    record.version = 1;
    for (uint32_t i = 0; i < count; ++i) {
        memcpy(record.slots[i].descriptor, config->windows[i], sizeof record.slots[i].descriptor);
        record.slots[i].valid = 1;
    }
    memcpy(record.regions, config->regions, sizeof record.regions);
    return sampler->configure(record);
}

}  // namespace

uint32_t alss_message(AlssSampler* sampler, IORadezFramebufferMessage message, const IORadezALSSConfiguration* config,
                      alssCallback callback, void* context, uint64_t now) {
    if (!sampler) return kNoSampler;
    switch (message) {
        case kAlssConfigure: return configure(sampler, config);
        case kAlssStart: sampler->start_capture(now); return GLB::kSuccess;
        case kAlssAbort: GLB_LOG("%s: ALSS capture aborted by Qel driver\n", kWhere); [[fallthrough]];
        case kAlssStop: sampler->stop_capture(); return GLB::kSuccess;
        case kAlssSetCallback:
            // A second callback or a disabled sampler also gets success, so the result does not
            // tell whether the callback was taken.
            if (!sampler->enabled() || sampler->has_callback()) return GLB::kSuccess;
            if (callback && context) {
                sampler->set_callback(callback, context);
                return GLB::kSuccess;
            }
            sampler->set_callback(nullptr, nullptr);
            GLB_LOG("%s: no ALS callback function\n", kWhere);
            return GLB::kNotFound;
        default: return GLB::kSuccess;
    }
}
