#include "alwayson/sensors/reports/component_check.h"

#include <stdio.h>

namespace {

ComponentCheck* gChecks = nullptr;
const char* const kLabels[kCheckCount] = {"enable", "disabl", "ap en", "ap dis", "lockup", "recvr", "now"};
constexpr uint64_t kStallUs = 250000;

size_t put(char* out, size_t room, size_t at, const char* text, size_t n) {
    for (size_t i = 0; i < n && at + 1 < room; ++i) out[at++] = text[i];
    if (room) out[at < room ? at : room - 1] = 0;
    return at;
}

}  // namespace

ComponentCheck::ComponentCheck(const char* name) : name_(name) {
    // Built at static construction on one core: a plain push is enough.
    next_ = gChecks;
    gChecks = this;
}

ComponentCheck::~ComponentCheck() {
    for (ComponentCheck** link = &gChecks; *link; link = &(*link)->next_)
        if (*link == this) {
            *link = next_;
            break;
        }
}

ComponentCheck* ComponentCheck::find(const char* name) {
    for (ComponentCheck* c = gChecks; c; c = c->next_) {
        const char* a = c->name_;
        const char* b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return c;
    }
    return nullptr;
}

bool ComponentCheck::record(uint32_t index, uint64_t time, const ComponentCheckCounters& counters) {
    if (index >= kCheckCount) return false;
    checks_[index] = {time, counters};
    return true;
}

void ComponentCheck::checkpoint(uint64_t time, bool streaming, uint32_t period,
                                const ComponentCheckCounters& counters) {
    if (stall_) {
        record(kCheckRecover, time, counters);
        stall_ = false;
        return;
    }
    if (streaming && previous_ && previous_ < time && time - previous_ > kStallUs + 2ull * period) {
        record(kCheckLockup, time, counters);
        stall_ = true;
    }
    previous_ = time;
}

size_t ComponentCheck::print(uint32_t index, char* out, size_t room) const {
    if (index >= kCheckCount || room == 0) return 0;
    char line[65];
    const Check& c = checks_[index];
    int n = snprintf(line, sizeof line, "%-6s: ts=%llu samples=%u/%u last=%llu\n", kLabels[index],
                     (unsigned long long)c.time, c.counters.sensor, c.counters.handle,
                     (unsigned long long)c.counters.samples);
    size_t len = n < 0 ? 0 : size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
    return put(out, room, 0, line, len);
}

size_t component_check_power_text(uint32_t power, char* out, size_t room) {
    char text[24];
    int n = snprintf(text, sizeof text, "power=[%u]", power);
    return put(out, room, 0, text, n < 0 ? 0 : size_t(n));
}

size_t ComponentCheck::writeTextReport(uint32_t index, uint64_t now, const ComponentCheckCounters& counters,
                                       uint32_t power, char* out, size_t room) {
    size_t at = 0;
    auto line = [&](uint32_t i) { at += print(i, out + at, room > at ? room - at : 0); };
    switch (index) {
        case 0: line(kCheckEnable), line(kCheckDisable); break;
        case 1: line(kCheckHostEnable), line(kCheckHostDisable); break;
        case 2: line(kCheckLockup), line(kCheckRecover); break;
        case 3:
            record(kCheckNow, now, counters);
            line(kCheckNow);
            at += component_check_power_text(power, out + at, room > at ? room - at : 0);
            break;
        default: break;
    }
    return at;
}
