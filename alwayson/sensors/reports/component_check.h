// A sensor's component check: the moments it was enabled and disabled (by
// anyone and by the host), lost its samples ("lockup": a gap above 250 ms
// plus two sample periods while streaming) and came back ("recvr"), each
// with the sensor's counters then, printed in its text reports. Checks are
// global, found by the sensor's name. Plain code: times are passed in.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum ComponentCheckIndex : uint32_t {
    kCheckEnable = 0,
    kCheckDisable = 1,
    kCheckHostEnable = 2,
    kCheckHostDisable = 3,
    kCheckLockup = 4,
    kCheckRecover = 5,
    kCheckNow = 6,
    kCheckCount = 7,
};

struct ComponentCheckCounters {
    uint64_t samples;
    uint32_t sensor, handle;
};

class ComponentCheck {
public:
    explicit ComponentCheck(const char* name);
    // A check that goes (a test's, say) leaves the list: find() never
    // walks into it.
    ~ComponentCheck();
    ComponentCheck(const ComponentCheck&) = delete;
    ComponentCheck& operator=(const ComponentCheck&) = delete;

    static ComponentCheck* find(const char* name);
    const char* name() const { return name_; }

    // false for an index out of range (nothing recorded).
    bool record(uint32_t index, uint64_t time, const ComponentCheckCounters& counters);
    // Every sample's time: records a lockup after a gap, a recovery at the
    // next sample. `period` is the sample period (microseconds).
    void checkpoint(uint64_t time, bool streaming, uint32_t period, const ComponentCheckCounters& counters);
    // One line for the check (at most 64 characters, cut to `room`, always
    // terminated); answers the characters written.
    size_t print(uint32_t index, char* out, size_t room) const;
    // Text report 0-3 (0 enable/disable, 1 host enable/disable, 2 lockup/
    // recovery, 3 "now" and after it), then for 3 "power=[n]".
    size_t writeTextReport(uint32_t index, uint64_t now, const ComponentCheckCounters& counters, uint32_t power,
                           char* out, size_t room);

    uint64_t time(uint32_t index) const { return index < kCheckCount ? checks_[index].time : 0; }
    bool stalled() const { return stall_; }

private:
    struct Check {
        uint64_t time;
        ComponentCheckCounters counters;
    };
    const char* name_;
    Check checks_[kCheckCount] = {};
    bool stall_ = false;
    uint64_t previous_ = 0;
    ComponentCheck* next_ = nullptr;
};

// Without a check, text report 3 is the power text alone.
size_t component_check_power_text(uint32_t power, char* out, size_t room);
