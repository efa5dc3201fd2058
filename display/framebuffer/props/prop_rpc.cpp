// The host's runtime-property calls, each addressed to the property relay of
// the call's instance. Every record is checked against its size before it
// is read or written, and the host's id against the enumeration: a setter
// whose input is short answers category 4; an output too short for its
// record comes back zeroed, logged, with nothing run; an id past the
// enumeration answers as an unregistered one ("A200"-"A202" not found,
// "A203" a bad argument); a getter answers 0.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {

constexpr uint32_t sel(const char (&text)[5]) { return fourcc(text); }

struct Call {
    const char* name;
    uint32_t inputBytes;  // the id at 0, a value at 4 when there is one
    uint32_t outputBytes;
};

PropMgr* manager_of(LinkState* link) {
    PropRelay* relay = InstanceTracker::instance<PropRelay>(InstanceTracker::kPropRelay, link->instance);
    return relay->manager();
}

void answer(void* output, uint32_t value, uint32_t bytes) { memcpy(output, &value, bytes); }

// Checks the record sizes and the id; false when the call was answered.
bool checked(const Call& call, const void* input, uint32_t inputSize, void* output, uint32_t outputSize, bool setter,
             RuntimeProperty* id) {
    if (outputSize < call.outputBytes) {
        GLB_LOG("GLB %s: refused: reply of %u bytes of %u\n", call.name, outputSize, call.outputBytes);
        if (outputSize) memset(output, 0, outputSize);
        return false;
    }
    uint8_t raw = inputSize ? *static_cast<const uint8_t*>(input) : 0;
    if (inputSize >= call.inputBytes && isRuntimeProperty(raw)) {
        *id = raw;
        return true;
    }
    GLB_LOG("GLB %s: refused: %u input bytes, property %u\n", call.name, inputSize, raw);
    // An id past the enumeration is a property nobody registered: the
    // typed setters answer it as not found, as for any unregistered id.
    const bool unknown = inputSize >= call.inputBytes;
    const uint32_t status = unknown && call.name[3] != '3' ? kAbsent : kBadArgument;
    answer(output, setter ? statusCategory(status) : 0, call.outputBytes);
    return false;
}

// A reply area too short for the record is answered as the host's error.
uint32_t refusal(const Call& call, uint32_t outputSize) {
    return outputSize < call.outputBytes ? kLinkReplyTooShort : 0;
}

uint32_t read_value(const void* input, uint32_t bytes) {
    uint32_t value = 0;
    memcpy(&value, static_cast<const uint8_t*>(input) + 4, bytes);
    return value;
}

template <RuntimePropertyType P>
uint32_t set_call(const Call& call, uint32_t valueBytes, LinkState* link, const void* input, uint32_t inputSize,
                  void* output, uint32_t outputSize) {
    RuntimeProperty id;
    if (!checked(call, input, inputSize, output, outputSize, true, &id)) return refusal(call, outputSize);
    PropMgr* manager = manager_of(link);
    uint32_t status = manager ? manager->setProp<P>(id, read_value(input, valueBytes)) : kAbsent;
    answer(output, statusCategory(status), 4);
    return 0;
}

template <RuntimePropertyType P>
uint32_t get_call(const Call& call, LinkState* link, const void* input, uint32_t inputSize, void* output,
                  uint32_t outputSize) {
    RuntimeProperty id;
    if (!checked(call, input, inputSize, output, outputSize, false, &id)) return refusal(call, outputSize);
    PropMgr* manager = manager_of(link);
    answer(output, manager ? manager->getVal<P>(id) : 0, call.outputBytes);
    return 0;
}

const Call kA200 = {"A200", 5, 4}, kA201 = {"A201", 8, 4}, kA202 = {"A202", 8, 4}, kA203 = {"A203", 8, 4};
const Call kA204 = {"A204", 1, 1}, kA205 = {"A205", 1, 4}, kA206 = {"A206", 1, 4};

uint32_t a200(LinkState* l, const void* in, uint32_t is, void* out, uint32_t os) {
    return set_call<kBoolean>(kA200, 1, l, in, is, out, os);
}
uint32_t a201(LinkState* l, const void* in, uint32_t is, void* out, uint32_t os) {
    return set_call<kUInt32>(kA201, 4, l, in, is, out, os);
}
uint32_t a202(LinkState* l, const void* in, uint32_t is, void* out, uint32_t os) {
    return set_call<kIOFixed>(kA202, 4, l, in, is, out, os);
}
uint32_t a203(LinkState* l, const void* in, uint32_t is, void* out, uint32_t os) {
    RuntimeProperty id;
    if (!checked(kA203, in, is, out, os, true, &id)) return refusal(kA203, os);
    PropMgr* manager = manager_of(l);
    answer(out, statusCategory(manager ? manager->applyProp(id, read_value(in, 4)) : kAbsent), 4);
    return 0;
}
uint32_t a204(LinkState* l, const void* in, uint32_t is, void* out, uint32_t os) {
    return get_call<kBoolean>(kA204, l, in, is, out, os);
}
uint32_t a205(LinkState* l, const void* in, uint32_t is, void* out, uint32_t os) {
    return get_call<kUInt32>(kA205, l, in, is, out, os);
}
uint32_t a206(LinkState* l, const void* in, uint32_t is, void* out, uint32_t os) {
    return get_call<kIOFixed>(kA206, l, in, is, out, os);
}

}  // namespace

void registerPropertyCallees() {
    const struct {
        uint32_t selector;
        LinkHandler handler;
    } callees[] = {{sel("A200"), a200}, {sel("A201"), a201}, {sel("A202"), a202}, {sel("A203"), a203},
                   {sel("A204"), a204}, {sel("A205"), a205}, {sel("A206"), a206}};
    for (const auto& callee : callees) link_register_callee(callee.selector, callee.handler);
}

}  // namespace GLB
