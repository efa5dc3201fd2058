// The host's side of the motion alarms: the set-alarm command (motion
// command 3) by its layout, and the alarm packets (kind 5) that follow,
// each decoded and held to the armed trigger: one packet per arming, its
// elapsed time at least the armed duration, and its awake byte saying
// whether the host was listening when it fired.
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint8_t kSetAlarm = 3, kAlarmKind = 5, kWakeKind = 8;
constexpr size_t kSetAlarmBytes = 16;
constexpr uint8_t kStop = 0xA4, kStopped = 0x87;
constexpr uint16_t kMotionCommand = 32;

}  // namespace

std::vector<uint8_t> WakrelPeer::set_alarm(bool clear, uint32_t trigger, uint64_t duration_us) {
    std::vector<uint8_t> c = {kSetAlarm, uint8_t(clear), 0, 0};
    put_le(c, trigger);
    put_le(c, duration_us);
    if (c.size() != kSetAlarmBytes) link_.say("# host: the set-alarm command is not 16 bytes");
    return c;
}

// The alarm armed, then "zma" stopped as a host going to sleep does: the
// alarm's wake request starts it again (on_message).
void WakrelPeer::add_alarm_asleep_steps(uint32_t trigger, uint64_t duration_us) {
    add_accepted_step(host_format("zma: an alarm after %llu us (trigger %u)", (unsigned long long)duration_us, trigger),
                      kZma, kMotionCommand, set_alarm(false, trigger, duration_us));
    steps_.push_back({"the host sleeps: it stops \"zma\"", [this] { link_.send(kZma, uint64_t(kStop) << 48); },
                      [](uint32_t endpoint, const WakrelRecord*, uint64_t m) {
                          return endpoint == kZma && uint8_t(m >> 48) == kStopped;
                      }});
}

void WakrelPeer::check_alarm(size_t from, uint32_t trigger, uint64_t duration_us, uint64_t slack_us, bool awake) {
    auto alarms = zma_packets_of(from, kAlarmKind);
    auto wakes = zma_packets_of(from, kWakeKind);
    link_.say(host_format("wakrel zma: %zu alarm and %zu wake packets", alarms.size(), wakes.size()));
    check(alarms.size() == 1, host_format("zma: the alarm of trigger %u fires once", trigger));
    if (alarms.size() != 1) return;
    const std::vector<uint8_t>& p = alarms.front();
    const uint64_t elapsed = get_le(p, 8, 8);
    link_.say(host_format("wakrel zma: alarm trigger %u, awake %u, after %llu us", uint32_t(get_le(p, 4, 4)), p[1],
                          (unsigned long long)elapsed));
    check(p.size() == 16 && get_le(p, 2, 2) == 0 && get_le(p, 4, 4) == trigger,
          "zma: the alarm packet names its trigger, its reserved bytes zero");
    check(elapsed >= duration_us && elapsed <= duration_us + slack_us,
          "zma: the alarm's elapsed time is the armed duration, reached within a record");
    check(p[1] == (awake ? 1 : 0), awake ? "zma: an alarm to a listening host says it was awake"
                                         : "zma: an alarm to a sleeping host says it was asleep");
    if (awake) return check(wakes.empty(), "zma: an alarm to a listening host wakes nobody");
    check(wakes.size() == 1 && wakes[0] == std::vector<uint8_t>{kWakeKind, 1, 0, 0, 0, 0, 0, 0},
          "zma: an alarm to a sleeping host wakes it once, reason 1");
}

}  // namespace sim
