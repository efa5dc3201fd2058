// The "FAST_DIE" property provider: id = (controller << 16) | (sensor << 8)
// | parameter, 255 meaning "none" in the controller or sensor byte.
#include <stdio.h>

#include "powermgmt/config/names.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/props/props.h"
#include "powermgmt/thermal/fast_die.h"

namespace {

// The order matters: a parameter's value indexes the name table, everything from kEngageDelta up
// feeds the alarm thresholds, and kOffset stays last because the values below it, kTs apart,
// belong to a whole controller.
enum : uint32_t { kKi, kKp, kTs, kCeMin, kCeMax, kIntMax, kEngageDelta, kHsTarget, kOffset, kParameters };
const char* const* const kNames = &pm_param_names[kPmNameFastDieParams];
constexpr uint32_t kNone = 255, kInvalid = 0xFFFFFFFF;
constexpr uint32_t kMaxIds = 96;
constexpr uint32_t kMinTs = 1u << 16;  // the step timer needs a whole microsecond

uint32_t s_ids[kMaxIds];

// Controller 1, no sensor, parameter 7 gives 0x01FF07.
constexpr uint32_t make_id(uint32_t controller, uint32_t sensor, uint32_t parameter) {
    return (controller << 16) | (sensor << 8) | parameter;
}

// What an id resolves to. A null controller marks the shared time step and a null sensor marks a
// controller parameter; name_of picks its format from these two.
struct target {
    pm_fd_controller* controller;
    pm_sensor_entry* sensor;
    uint32_t parameter;
};

// The controller and sensor an id names, checked against the table.
bool resolve(uint32_t id, target& t) {
    pm_fast_die_config* f = pm_config.fast_die;
    uint32_t c = (id >> 16) & 0xFF, s = (id >> 8) & 0xFF;
    // Filled before the checks, so a refused id still leaves both pointers null.
    t = {nullptr, nullptr, id & 0xFF};
    if (!f || (id >> 24) || t.parameter >= kParameters) return false;
    // Accepted with no controller set, so callers must handle kTs before they call field().
    if (t.parameter == kTs) return c == kNone && s == kNone;
    if (c >= f->controller_count) return false;
    t.controller = &f->controllers[c];
    if (t.parameter != kOffset) return s == kNone;
    if (s >= t.controller->sensor_count) return false;
    t.sensor = &t.controller->sensors[s];
    return true;
}

// Needs a target that resolve() accepted and whose parameter is not kTs: the result is
// dereferenced unchecked, and for kTs it would be null.
int32_t* field(const target& t) {
    pm_fd_controller* c = t.controller;
    switch (t.parameter) {
        case kKi: return &c->ki;
        case kKp: return &c->kp;
        case kCeMin: return &c->ce_min;
        case kCeMax: return &c->ce_max;
        case kIntMax: return &c->int_max;
        case kEngageDelta: return &c->engage_delta;
        case kHsTarget: return &c->hs_target;
        case kOffset: return &t.sensor->offset;
        default: return nullptr;
    }
}

void name_of(uint32_t id, char* text, uint32_t size) {
    target t;
    if (!resolve(id, t)) {
        if (size) text[0] = 0;
        return;
    }
    const char* p = kNames[t.parameter];
    if (!t.controller) snprintf(text, size, "fast-die-%s", p);
    else if (!t.sensor) snprintf(text, size, "fast-die-%s-%s", t.controller->name, p);
    else snprintf(text, size, "fast-die-%s-%s-%s", t.controller->name, t.sensor->name, p);
}

// Signed fields come back as their two's complement bits, so a host limit below zero reads as a
// large unsigned number.
uint32_t get(uint32_t id) {
    target t;
    if (!resolve(id, t)) return kInvalid;
    if (t.parameter == kTs) return pm_config.fast_die->ts;
    return uint32_t(*field(t));
}

// Runs with the fast-die lock held by set(). A value below one microsecond is refused before
// anything changes; otherwise each controller's ki_ts is derived again, since the step uses that
// cached product and not ts itself.
uint32_t set_ts(uint32_t value) {
    pm_fast_die_config* f = pm_config.fast_die;
    if (value < kMinTs) return kInvalid;
    f->ts = value;
    for (uint32_t i = 0; i < f->controller_count; ++i)
        f->controllers[i].ki_ts = pm_fast_die_ki_ts(f->controllers[i].ki, value);
    return value;
}

uint32_t set(uint32_t id, uint32_t value) {
    target t;
    if (!resolve(id, t)) return kInvalid;
    // Held over the store and everything derived from it, so that a gain and its ki_ts, or a
    // target and its thresholds, change together.
    pm_fast_die_lock();
    uint32_t result = value;
    if (t.parameter == kTs) {
        result = set_ts(value);
    } else {
        *field(t) = int32_t(value);
        if (t.parameter == kKi) t.controller->ki_ts = pm_fast_die_ki_ts(t.controller->ki, pm_config.fast_die->ts);
        // Engage-delta, hs-target and offset all enter the threshold. Setting hs-target to 70
        // degrees with a delta of 5 and no offset moves the alarm to 65, provided the host limit
        // is not lower.
        if (t.parameter >= kEngageDelta) pm_fast_die_retarget(*t.controller);
    }
    pm_fast_die_unlock();
    return result;
}

// Lists the time step first, then for each controller its seven own parameters and one offset per
// sensor. Two controllers with two sensors each give 1 + 2 x (7 + 2) = 19 ids. Ids past kMaxIds
// are dropped, and index 255 is not listed because it means "none".
uint32_t build_ids(const pm_fast_die_config& f) {
    uint32_t n = 0;
    s_ids[n++] = make_id(kNone, kNone, kTs);
    for (uint32_t c = 0; c < f.controller_count && c < kNone; ++c) {
        for (uint32_t p = 0; p < kOffset; ++p)
            if (p != kTs && n < kMaxIds) s_ids[n++] = make_id(c, kNone, p);
        for (uint32_t s = 0; s < f.controllers[c].sensor_count && s < kNone; ++s)
            if (n < kMaxIds) s_ids[n++] = make_id(c, s, kOffset);
    }
    return n;
}

// The count stays 0 until registration has built the id list.
pm_provider s_provider = {"FAST_DIE", 1, 0, s_ids, name_of, get, set};

}  // namespace

// Needs a fast-die configuration, as the pointer is used unchecked. The ids are built and
// published in the configuration before the provider is registered, so its count is already final
// by then.
void pm_fast_die_register_provider() {
    pm_fast_die_config* f = pm_config.fast_die;
    s_provider.count = build_ids(*f);
    f->ids = s_ids;
    f->id_count = s_provider.count;
    pm_provider_register(&s_provider);
}

uint32_t pm_fast_die_property_id(uint32_t controller, uint32_t sensor, uint32_t parameter) {
    return make_id(controller, sensor, parameter);
}
uint32_t pm_fast_die_property_get(uint32_t id) { return get(id); }
uint32_t pm_fast_die_property_set(uint32_t id, uint32_t value) { return set(id, value); }
