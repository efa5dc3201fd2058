// Properties the driver publishes on the host's framebuffer entry, and the
// refresh intervals among them. A relay record carries a 64-byte key (cut
// to 63 characters) and the value's relay form; while the link is down the
// local setter takes the value instead.
#include <string.h>

#include <memory>
#include <new>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

constexpr uint32_t kKeyBytes = 64;
constexpr uint32_t kDictionaryBytes = 4096;
constexpr uint64_t kSixtieth = 0x4444444, kTwentyFourth = 0xAAAAAAA;  // of a second, 32.32
constexpr uint64_t kSixtiethNs = 16666666;

bool can_call() { return link_is_up() && link_calls_allowed(); }

void put_key(uint8_t* record, const char* key) {
    size_t length = key ? strnlen(key, kKeyBytes - 1) : 0;
    if (length) memcpy(record, key, length);
}

}  // namespace

uint32_t Glassboard::relay_dictionary(const char* key, const RlyDictionary* value) {
    if (!can_call()) return set_local_dictionary(key, value);
    constexpr uint32_t kRecordBytes = kKeyBytes + kDictionaryBytes + 4;
    std::unique_ptr<uint8_t[]> held(new (std::nothrow) uint8_t[kRecordBytes]());  // too large for a thread's stack
    uint8_t* record = held.get();
    if (!record) return kNoMemory;
    put_key(record, key);
    uint32_t absent = value == nullptr;
    if (value && !serializeDictionary(record + kKeyBytes, kDictionaryBytes, value))
        ZIV_abort("RlyDictionary serialization failed [%p] [%p]\n", static_cast<void*>(this), static_cast<const void*>(value));
    memcpy(record + kKeyBytes + kDictionaryBytes, &absent, 4);
    uint32_t status = 0;
    if (rpc_caller(fourcc("D561"), record, kRecordBytes, &status, sizeof status) != kLinkOk) return kAbsent;
    return status;
}

bool Glassboard::get_default_frame_timing(FrameTiming* timing, bool fixed) {
    timing->minInterval = kSixtieth;
    timing->minIntervalTime = toTimeUnits(kSixtiethNs);
    timing->maxInterval = fixed ? kSixtieth : kTwentyFourth;
    timing->maxIntervalTime = toTimeUnits((timing->maxInterval * 1000000000ull) >> 32);
    timing->step = 0;
    timing->stepTime = toTimeUnits(0);
    return true;
}

bool Glassboard::setDisplayRefreshProperties() {
    FrameTiming timing;
    if (!get_default_frame_timing(&timing, fixed_refresh())) {
        GLB_LOG("%s: get_timing_attributes_gated failed\n", __func__);
        return false;
    }
    const struct {
        const char* key;
        uint64_t value;
    } entries[] = {
        {"displayMinRefreshInterval", timing.minInterval}, {"displayMinRefreshIntervalMachTime", timing.minIntervalTime},
        {"displayMaxRefreshInterval", timing.maxInterval}, {"displayMaxRefreshIntervalMachTime", timing.maxIntervalTime},
        {"displayRefreshStep", timing.step},               {"displayRefreshStepMachTime", timing.stepTime},
    };
    RlyDictionary* dictionary = RlyDictionary::withCapacity(6);
    bool ok = dictionary != nullptr;
    for (const auto& entry : entries) {
        if (!ok) break;
        RlyNumber* number = RlyNumber::withNumber(entry.value, 64);
        ok = number && dictionary->setObject(entry.key, strlen(entry.key), number);
        if (number) number->release();
    }
    if (ok) relay_dictionary("GLBDisplayRefresh", dictionary);
    else GLB_LOG("%s: failed to allocate RlyDictionary\n", __func__);
    if (dictionary) dictionary->release();
    return ok;
}

uint32_t Glassboard::notify_layer_done(uint32_t swapId, uint32_t surfaceId, uint32_t, uint32_t hostStatus) {
    const SwapEventHistory& history = swaps().history();
    bool known = false;  // ids are never 0: a record of id 0 is no swap's
    for (unsigned i = 0; swapId && i < history.count() && !known; ++i) known = history.at(i).swapId == swapId;
    if (!known) {
        GLB_LOG("GLB %s: no swap %u\n", __func__, swapId);
        return kBadArgument;
    }
    if (hostStatus != kSuccess) GLB_LOG("GLB %s: swap %u surface %u: host status 0x%x\n", __func__, swapId, surfaceId, hostStatus);
    return kSuccess;
}

}  // namespace GLB
