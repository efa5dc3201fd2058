// Properties the driver publishes on the host's framebuffer entry, and the
// refresh intervals among them. A relay record carries a 64-byte key (cut
// to 63 characters) and the value in its form's field: the relay form of an
// array (1024 bytes) or a dictionary (4096), the binary serialization of
// any object (4096), a u64 number, a u32 boolean, a 64-byte text or a u32;
// then a u32 absent word for a value passed by pointer.
#include <string.h>

#include <memory>
#include <new>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace GLB {

namespace {

constexpr uint32_t kKeyBytes = 64, kTextBytes = 64, kArrayBytes = 1024, kLargeBytes = 4096;
constexpr uint64_t kSixtieth = 0x4444444, kTwentyFourth = 0xAAAAAAA;  // of a second, 32.32
constexpr uint64_t kSixtiethNs = 16666666;

enum Form : uint8_t { kArray, kObject, kDictionary, kNumber, kBoolean, kText, kWord };

struct RelayShape {
    Form form;
    bool keyed;
};

// In selector order.
constexpr RelayShape kShapes[Glassboard::kPropertyRelays] = {
    {kArray, true},   {kObject, true}, {kDictionary, true},  {kObject, true},  {kNumber, true}, {kNumber, true},
    {kBoolean, true}, {kText, true},   {kText, true},        {kArray, true},   {kObject, true}, {kDictionary, true},
    {kObject, true},  {kNumber, true}, {kNumber, true},      {kBoolean, true}, {kText, true},   {kText, true},
    {kText, true},    {kWord, true},   {kDictionary, false},
};

constexpr uint32_t value_bytes(Form form) {
    switch (form) {
        case kArray: return kArrayBytes;
        case kObject:
        case kDictionary: return kLargeBytes;
        case kNumber: return 8;
        case kText: return kTextBytes;
        default: return 4;
    }
}

bool can_call() { return link_is_up() && link_calls_allowed(); }

// Cut to one byte short of the field, NUL-terminated by the cleared record.
void put_text(uint8_t* field, uint32_t bytes, const char* text) {
    size_t length = text ? strnlen(text, bytes - 1) : 0;
    if (length) memcpy(field, text, length);
}

// The value into its field; false when the value is absent. A container
// too large for its field sets `unfit`: cut off, it would reach the host as
// another value.
bool put_value(const Glassboard* driver, Form form, uint8_t* field, const Glassboard::PropertyValue& v, bool* unfit) {
    switch (form) {
        case kArray:
            if (!v.array) return false;
            if (!serializeArray(field, kArrayBytes, v.array)) {
                GLB_LOG("RlyArray serialization failed [%p] [%p]\n", static_cast<const void*>(driver),
                        static_cast<const void*>(v.array));
                *unfit = true;
            }
            return true;
        case kDictionary:
            if (!v.dictionary) return false;
            if (!serializeDictionary(field, kLargeBytes, v.dictionary)) {
                GLB_LOG("RlyDictionary serialization failed [%p] [%p]\n", static_cast<const void*>(driver),
                        static_cast<const void*>(v.dictionary));
                *unfit = true;
            }
            return true;
        case kObject: {
            if (!v.object) return false;
            QumbSerialize* serializer = QumbSerialize::binarySerializer(field, kLargeBytes, 0);
            if (!serializer || !serializer->serialize(v.object))
                _ziv_log(kLogLevelWord, "LyxConversions", __LINE__, "GLB: failed to serialize QumbArray\n");
            if (serializer) serializer->release();
            return true;
        }
        case kNumber:
            if (v.number) memcpy(field, v.number, 8);
            return v.number != nullptr;
        case kBoolean: {
            uint32_t b = v.boolean && *v.boolean;
            memcpy(field, &b, 4);
            return v.boolean != nullptr;
        }
        case kText: put_text(field, kTextBytes, v.text); return true;
        case kWord: memcpy(field, &v.word, 4); return true;
    }
    return true;
}

}  // namespace

uint32_t Glassboard::relay_property(PropertyRelay relay, const char* key, const PropertyValue& value) {
    if (relay >= kPropertyRelays) return kBadArgument;
    if (!can_call()) return set_local_property(relay, key, value);
    const RelayShape shape = kShapes[relay];
    const uint32_t keyBytes = shape.keyed ? kKeyBytes : 0, fieldBytes = value_bytes(shape.form);
    const bool hasAbsent = shape.form != kText && shape.form != kWord;
    const uint32_t recordBytes = keyBytes + fieldBytes + (hasAbsent ? 4 : 0);
    std::unique_ptr<uint8_t[]> held(new (std::nothrow) uint8_t[recordBytes]());  // too large for a thread's stack
    uint8_t* record = held.get();
    if (!record) return kNoMemory;
    if (shape.keyed) put_text(record, kKeyBytes, key);
    bool unfit = false;
    uint32_t absent = !put_value(this, shape.form, record + keyBytes, value, &unfit);
    if (unfit) return kExhausted;
    if (hasAbsent) memcpy(record + keyBytes + fieldBytes, &absent, 4);
    uint32_t status = 0;
    const uint32_t number = 50 + relay;  // "D550"-"D570": decimal digits
    const uint32_t selector = fourcc("D500") | (number / 10) << 8 | number % 10;
    if (rpc_caller(selector, record, recordBytes, &status, sizeof status) != kLinkOk) return kAbsent;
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
        {"displayMinRefreshInterval", timing.minInterval},
        {"displayMinRefreshIntervalMachTime", timing.minIntervalTime},
        {"displayMaxRefreshInterval", timing.maxInterval},
        {"displayMaxRefreshIntervalMachTime", timing.maxIntervalTime},
        {"displayRefreshStep", timing.step},
        {"displayRefreshStepMachTime", timing.stepTime},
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
    if (hostStatus != kSuccess)
        GLB_LOG("GLB %s: swap %u surface %u: host status 0x%x\n", __func__, swapId, surfaceId, hostStatus);
    return kSuccess;
}

}  // namespace GLB
