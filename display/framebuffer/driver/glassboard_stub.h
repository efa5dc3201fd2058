// What the framebuffer driver's host-call stubs share: the record sizes of
// a call, the driver of the call's instance, and the checks made before a
// record is read or written.
#pragma once
#include <string.h>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/runtime/link/ap_link.h"

namespace GLB::stub {

struct Call {
    const char* name;
    uint32_t inputBytes, outputBytes;
    uint32_t statusAt;  // where a refusal's category goes
};

inline Glassboard* driver_of(LinkState* link) {
    return InstanceTracker::instance<Glassboard>(InstanceTracker::kFramebuffer, link->instance);
}

template <class T>
T read(const void* input, uint32_t at) {
    T value;
    memcpy(&value, static_cast<const uint8_t*>(input) + at, sizeof value);
    return value;
}

inline void put_status(void* output, uint32_t at, uint32_t status) {
    uint32_t category = statusCategory(status);
    memcpy(static_cast<uint8_t*>(output) + at, &category, 4);
}

// A reply area shorter than its record is the host's mistake: what there
// is of it comes back zeroed (a status is always a record's last field, so
// none fits), the operation never runs, and the link answers the host with
// an error (kLinkReplyTooShort, the stub's answer).
inline uint32_t refuse_short_reply(const Call& call, void* output, uint32_t outputSize) {
    GLB_LOG("GLB %s: refused: reply of %u bytes of %u\n", call.name, outputSize, call.outputBytes);
    if (outputSize) memset(output, 0, outputSize);
    return kLinkReplyTooShort;
}

// The stub's answer to the link once `checked` refused the call.
inline uint32_t refusal(const Call& call, uint32_t outputSize) {
    return outputSize < call.outputBytes ? kLinkReplyTooShort : 0;
}

// False when the call was answered (or had no room for an answer).
inline bool checked(const Call& call, uint32_t inputSize, void* output, uint32_t outputSize, bool hasStatus = true) {
    if (outputSize < call.outputBytes) {
        refuse_short_reply(call, output, outputSize);
        return false;
    }
    if (inputSize >= call.inputBytes) return true;
    GLB_LOG("GLB %s: refused: %u input bytes of %u\n", call.name, inputSize, call.inputBytes);
    if (hasStatus) {
        memset(output, 0, call.outputBytes);
        put_status(output, call.statusAt, kBadArgument);
    }
    return false;
}

struct CalleeEntry {
    char selector[5];
    LinkHandler handler;
};

inline void registerCallees(const CalleeEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) link_register_callee(link_selector(entries[i].selector), entries[i].handler);
}

}  // namespace GLB::stub

namespace GLB {
// The driver's calls beyond the swap path.
void registerDriverCallees();
}  // namespace GLB
