// The host's side of "gesture" and "orientation" on "aggregate1" (sub-
// channels 0 and 1) while the board's motion chip plays a hand: a phone
// lying face up is lifted into portrait and later put face down, and the
// gesture events (8 bytes: 6, code, start pose, end pose, 1, endpoint on,
// orientation, 0) must say pre-detection (4), detected (1, portrait's
// poses and orientation code) and moved away (2), in that order; then,
// with orientation on for a tablet-sized form factor, the phone is tilted
// up into portrait and turned about its screen's normal through the other
// three edges, and each edge must come as a 10-byte orientation report {2,
// code, time} and as a "ttw" notification {face 0, vertical = the edge} in
// the motion log, and the cached report must read the last edge.
#include <memory>

#include "sim/board/wakrel_board.h"
#include "sim/devices/motion_scenario.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kSetProperty = 4, kMotionCommand = 32, kEventType = 196;
constexpr uint32_t kOrientationSub = 1;
constexpr uint8_t kStop = 0xA4, kStopped = 0x87, kStart = 0xA3, kStarted = 0x86;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kEmptyInput = 0xE00002C2;
constexpr uint16_t kHeldReport = 0x8000;
constexpr uint8_t kWakeRequest = 0x85;
constexpr uint32_t kGestureSub = 0;
constexpr uint8_t kControlMode = 5, kResetMode = 7;
constexpr uint64_t kGestureWakeReason = 7;
// Gesture events.
constexpr size_t kGestureBytes = 8;
constexpr uint8_t kGestureKind = 6, kPreDetect = 4, kDetected = 1, kMovedAway = 2;
constexpr uint8_t kFlat = 1, kPortrait = 1;  // start pose face up, end pose upright portrait
// Orientation reports and commands.
constexpr size_t kReportBytes = 10;
constexpr uint8_t kReportId = 2, kFaceUp = 5;
constexpr uint8_t kFormFactor = 4, kCachedReport = 2, kTablet = 3;
constexpr uint64_t kSettleUs = 3'000'000, kTurnUs = 500'000, kHoldUs = 2'500'000;

double seconds(uint64_t us) { return double(us) * 1e-6; }

std::unique_ptr<GeneratedMotion>& hand() {
    static std::unique_ptr<GeneratedMotion> held;
    return held;
}

}  // namespace

// An event record's header carries no value: the service's value word
// (the gesture's 0x70002) is the report's wake flag and wake reason, which
// the record header has no room for; its flags are 0 but for bit 15 on a
// report held while the endpoint was stopped.
void WakrelPeer::keep_pose_event(uint32_t endpoint, const WakrelRecord& r) {
    if (endpoint != kAggregate1 || r.type != kEventType || r.category != 0) return;
    check(r.value == 0 && (r.flags & ~kHeldReport) == 0 && r.extra == 0,
          host_format("aggregate1: an event record's value, flags and extra word are 0 (value 0x%x flags 0x%x)",
                      r.value, r.flags));
    if (!keeps_records()) return;
    pose_events_.push_back(r.payload);
    pose_flags_.push_back(r.flags);
}

WakrelPeer::Step WakrelPeer::stop_aggregate1(const std::string& what) {
    return {what, [this] { link_.send(kAggregate1, uint64_t(kStop) << 48); },
            [](uint32_t endpoint, const WakrelRecord*, uint64_t m) {
                return endpoint == kAggregate1 && uint8_t(m >> 48) == kStopped;
            }};
}

// With "aggregate1" stopped, a detection still goes: the service's value
// word 0x70002 asks for a wake (bit 1) with reason 7 (its upper half), so
// the report is held, the host is woken with reason 7, and once it starts
// the endpoint the detection comes with the held flag.
void WakrelPeer::add_held_gesture_steps() {
    auto from = std::make_shared<size_t>(0);
    // Turned face up from face down is itself a lift (start pose 7): the
    // detector is reset (control mode 7) once the phone rests, before the
    // endpoint stops.
    steps_.push_back({"gesture: the phone lies face up again",
                      [=, this] {
                          hand().reset();
                          turn_hand({0, 0, 0}, 0);
                      },
                      nullptr, kSettleUs});
    steps_.push_back({"gesture: the detector reset (control mode 7)",
                      [this] {
                          request(kAggregate1, kGestureSub, kMotionCommand, {kControlMode, kResetMode, 0, 0});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kMotionCommand, tag_)) return false;
                          check(status_of(*r) == 0 && r->payload.size() == 8 && get_le(r->payload, 4, 4) == 1,
                                "gesture: control mode 7 answers 1");
                          return true;
                      }});
    steps_.push_back(stop_aggregate1("aggregate1: the host stops it before another lift"));
    steps_.push_back({"gesture: the phone rests while aggregate1 is stopped", [] {}, nullptr, kSettleUs});
    const uint64_t lift_us = 800'000;
    steps_.push_back({"gesture: lifted into portrait while aggregate1 is stopped",
                      [=, this] {
                          *from = pose_events_.size();
                          turn_hand({kPi / 2 / seconds(lift_us), 0, 0}, lift_us);
                      },
                      [this](uint32_t endpoint, const WakrelRecord*, uint64_t m) {
                          if (endpoint != kAggregate1 || uint8_t(m >> 48) != kWakeRequest || (m & 0xFFFF) < 3)
                              return false;
                          check((m & 0xFFFF) == kGestureWakeReason,
                                host_format("gesture: the detection wakes the host with reason 7 (reason %u)",
                                            unsigned(m & 0xFFFF)));
                          return true;
                      },
                      lift_us + 1'500'000});
    steps_.push_back({"gesture: the held detection replayed", [] {}, nullptr, 200'000});
    steps_.push_back({"gesture: the held detection checked",
                      [=, this] {
                          size_t held = 0, others = 0;
                          for (size_t i = *from; i < pose_events_.size(); ++i) {
                              const std::vector<uint8_t>& e = pose_events_[i];
                              if (e.size() != kGestureBytes || e[0] != kGestureKind) continue;
                              if (e[1] == kDetected && e[2] == kFlat && e[3] == kPortrait &&
                                  (pose_flags_[i] & kHeldReport))
                                  ++held;
                              else if (e[1] != kDetected) ++others;
                          }
                          link_.say(host_format("wakrel gesture: %zu held detections, %zu other events", held, others));
                          check(held == 1 && others == 0,
                                "gesture: while stopped, only the detection goes, held and replayed with flag bit 15");
                      },
                      nullptr, 1});
}

// Sub-command 3 schedules a notification value after a delay (u64 µs,
// counted from the previous entry's deadline): it comes as an event {6,
// value, 0, 0, 0, endpoint on, orientation, 0} once the delay has passed,
// and only once. The queue takes 15 entries (the 16th answers 0), and value
// 0 empties it, so none of those 15 comes.
void WakrelPeer::add_gesture_schedule_steps() {
    constexpr uint8_t kSchedule = 3, kValue = 9, kQueued = 15;
    constexpr uint64_t kDelayUs = 600'000;
    auto from = std::make_shared<size_t>(0);
    auto scheduled = [](uint8_t value, uint64_t delay) {
        std::vector<uint8_t> p = {kSchedule, value};
        put_le(p, delay, 8);
        return p;
    };
    auto answers = [this](uint32_t expected, std::string what) {
        return [this, expected, what](uint32_t, const WakrelRecord* r, uint64_t) {
            if (!response(r, kMotionCommand, tag_)) return false;
            check(status_of(*r) == 0 && r->payload.size() == 8 && get_le(r->payload, 4, 4) == expected,
                  host_format("%s (answer %u)", what.c_str(),
                              r->payload.size() == 8 ? unsigned(get_le(r->payload, 4, 4)) : 0xFFFFFFFFu));
            return true;
        };
    };
    auto scheduledEvents = [this, from](uint8_t value) {
        size_t n = 0;
        for (size_t i = *from; i < pose_events_.size(); ++i) {
            const std::vector<uint8_t>& e = pose_events_[i];
            if (e.size() >= 2 && e[0] == kGestureKind && e[1] == value) {
                check(e.size() == kGestureBytes && e[2] == 0 && e[3] == 0 && e[4] == 0 && e[5] == 1 && e[7] == 0,
                      "gesture: a scheduled notification is {6, value, 0, 0, 0, endpoint on, orientation, 0}");
                ++n;
            }
        }
        return n;
    };
    steps_.push_back({"gesture: a notification scheduled in 0.6 s (sub-command 3)",
                      [=, this] {
                          *from = pose_events_.size();
                          request(kAggregate1, kGestureSub, kMotionCommand, scheduled(kValue, kDelayUs));
                      },
                      answers(1, "gesture: a scheduled notification is taken")});
    steps_.push_back({"gesture: nothing before its time", [] {}, nullptr, kDelayUs / 2});
    steps_.push_back(
        {"gesture: nothing before its time, checked",
         [=, this] { check(scheduledEvents(kValue) == 0, "gesture: a scheduled notification waits its delay"); },
         nullptr, 1});
    steps_.push_back({"gesture: the notification comes once", [] {}, nullptr, kDelayUs});
    steps_.push_back({"gesture: the notification comes once, checked",
                      [=, this] {
                          const size_t n = scheduledEvents(kValue);
                          link_.say(host_format("wakrel gesture: %zu scheduled events of value %u", n, kValue));
                          check(n == 1, "gesture: a scheduled notification comes once after its delay");
                      },
                      nullptr, 1});
    for (uint8_t i = 0; i <= kQueued; ++i) {
        const bool room = i < kQueued;
        steps_.push_back({host_format("gesture: scheduled entry %u", i + 1),
                          [=, this] {
                              if (i == 0) *from = pose_events_.size();
                              request(kAggregate1, kGestureSub, kMotionCommand,
                                      scheduled(uint8_t(kValue + 1 + i), kDelayUs));
                          },
                          answers(room ? 1 : 0, room ? "gesture: the queue takes 15 entries"
                                                     : "gesture: the 16th entry finds the queue full")});
    }
    steps_.push_back({"gesture: value 0 empties the queue",
                      [=, this] { request(kAggregate1, kGestureSub, kMotionCommand, scheduled(0, 0)); },
                      answers(1, "gesture: value 0 empties the queue")});
    steps_.push_back({"gesture: the emptied queue's entries are due", [] {}, nullptr, 2 * kDelayUs});
    steps_.push_back({"gesture: the emptied queue sends nothing",
                      [=, this] {
                          size_t n = 0;
                          for (uint8_t i = 0; i < kQueued; ++i) n += scheduledEvents(uint8_t(kValue + 1 + i));
                          check(n == 0, "gesture: entries emptied by value 0 never come");
                      },
                      nullptr, 1});
}

// The hand turns from the attitude it holds now at `rate` (rad/s, device
// axes) for `turn_us`, then holds still.
void WakrelPeer::turn_hand(const Vec3& rate, uint64_t turn_us) {
    GeneratedMotion::Story story;
    story.kind = GeneratedMotion::Kind::kTurning;
    const double now = seconds(link_.now_us());
    if (hand()) story.start = hand()->truth(now).attitude;
    story.bodyRate = rate;
    story.turnFrom = now;
    story.turnFor = seconds(turn_us);
    story.accelNoise = 0.001;
    hand() = std::make_unique<GeneratedMotion>(story);
    board_->motion().set_scenario(hand().get());
}

void WakrelPeer::add_motion_pose_steps() {
    auto from = std::make_shared<size_t>(0);
    steps_.push_back(stop_aggregate1("aggregate1: the host stops it"));
    steps_.push_back({"aggregate1: the host starts it (gesture's endpoint on)",
                      [this] { link_.send(kAggregate1, uint64_t(kStart) << 48); },
                      [](uint32_t endpoint, const WakrelRecord*, uint64_t m) {
                          return endpoint == kAggregate1 && uint8_t(m >> 48) == kStarted;
                      }});
    // Laid down from the car's tilt, which may start a pre-detection that
    // aborts: the events counted start with the lift.
    steps_.push_back({"gesture: the phone lies face up",
                      [=, this] {
                          hand().reset();
                          turn_hand({0, 0, 0}, 0);
                      },
                      nullptr, kSettleUs});
    const uint64_t lift_us = 800'000, down_us = 600'000;
    steps_.push_back({"gesture: lifted into portrait in 0.8 s",
                      [=, this] {
                          *from = pose_events_.size();
                          turn_hand({kPi / 2 / seconds(lift_us), 0, 0}, lift_us);
                      },
                      nullptr, lift_us + 1'500'000});
    steps_.push_back({"gesture: put face down in 0.6 s",
                      [=, this] {
                          turn_hand({kPi / 2 / seconds(down_us), 0, 0}, down_us);
                      },
                      nullptr, down_us + 1'500'000});
    steps_.push_back(
        {"gesture: the events checked",
         [=, this] {
             std::vector<std::vector<uint8_t>> events;
             bool formed = true, hinted = false;
             for (size_t i = *from; i < pose_events_.size(); ++i) {
                 const std::vector<uint8_t>& e = pose_events_[i];
                 if (e.size() == kReportBytes && e[0] == kReportId) continue;  // orientation's
                 // The wake hint ("wakehint", one byte) goes ahead of a detection.
                 if (e.size() == 1) {
                     hinted |= events.size() == 1;
                     continue;
                 }
                 formed &= e.size() == kGestureBytes && e[0] == kGestureKind && e[4] == 1 && e[5] == 1 && e[7] == 0;
                 events.push_back(e);
             }
             std::string codes;
             for (const auto& e : events) {
                 codes += " {";
                 for (uint8_t b : e) codes += host_format(" %u", b);
                 codes += " }";
             }
             link_.say("wakrel gesture: events" + codes);
             check(formed, "gesture: every event is 8 bytes {6, code, start, end, 1, endpoint on, orientation, 0}");
             check(events.size() == 3 && events[0][1] == kPreDetect && events[1][1] == kDetected &&
                       events[2][1] == kMovedAway,
                   "gesture: a lift gives pre-detection (4), then detected (1); the put-down moved away (2)");
             check(hinted, "gesture: a wake hint goes ahead of the detection");
             if (events.size() < 2) return;
             check(events[0][2] == kFlat && events[1][2] == kFlat && events[1][3] == kPortrait && events[1][6] == 1,
                   "gesture: the detection names a lift from face up into portrait, orientation code 1");
         },
         nullptr, 1});
    add_held_gesture_steps();
    add_gesture_schedule_steps();

    // Orientation: a tablet-sized form factor, then on.
    steps_.push_back({"orientation: form factor 3, no cover (sub-command 4)",
                      [this] {
                          request(kAggregate1, kOrientationSub, kMotionCommand, {kFormFactor, kTablet, 0});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kMotionCommand, tag_)) return false;
                          check(status_of(*r) == 0 && r->payload.size() == 4,
                                "orientation: the form factor is taken, no answer bytes");
                          return true;
                      }});
    steps_.push_back({"orientation on (property 0)",
                      [=, this] {
                          *from = pose_events_.size();
                          orientation_log_from_ = zma_log_.size();
                          request(kAggregate1, kOrientationSub, kSetProperty, {0, 0, 0, 0, 1, 0, 0, 0});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          check(status_of(*r) == 0, "orientation: property 0 = 1 is accepted");
                          return true;
                      }});
    steps_.push_back({"orientation: the phone lies face up",
                      [=, this] {
                          hand().reset();
                          turn_hand({0, 0, 0}, 0);
                      },
                      nullptr, kSettleUs});
    add_orientation_edge_step(from, "tilted up into portrait", {kPi / 2 / seconds(kTurnUs), 0, 0}, kFaceUp, 1);
    const Vec3 quarter = {0, 0, kPi / 2 / seconds(kTurnUs)};  // about the screen's normal
    add_orientation_edge_step(from, "turned a quarter", quarter, 1, 3);
    add_orientation_edge_step(from, "turned another quarter", quarter, 3, 2);
    add_orientation_edge_step(from, "turned a third quarter", quarter, 2, 4);
    steps_.push_back({"orientation: the cached report (sub-command 2)",
                      [this] { request(kAggregate1, kOrientationSub, kMotionCommand, {kCachedReport}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kMotionCommand, tag_)) return false;
                          const std::vector<uint8_t>& p = r->payload;
                          check(status_of(*r) == 0 && p.size() == 4 + kReportBytes && p[4] == kReportId && p[5] == 4,
                                "orientation: the cached report is the last edge's 10 bytes");
                          return true;
                      }});
    steps_.push_back({"orientation off (property 0)",
                      [this] {
                          request(kAggregate1, kOrientationSub, kSetProperty, {0, 0, 0, 0, 0, 0, 0, 0});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSetProperty, tag_)) return false;
                          // "zma" refuses only "none" (an input of 0 bytes).
                          const std::string refused = host_format("notify zma failed %d", int32_t(kEmptyInput));
                          bool failed = false;
                          for (size_t i = orientation_log_from_; i < zma_log_.size(); ++i)
                              failed |= zma_log_[i].find("notifyTtw failed") != std::string::npos ||
                                        (zma_log_[i].find("notify zma failed") != std::string::npos &&
                                         zma_log_[i].find(refused) == std::string::npos);
                          check(!failed, "orientation: \"ttw\" and \"zma\" take every edge and face");
                          check(status_of(*r) == 0, "orientation: property 0 = 0 is accepted");
                          return true;
                      }});
}

// One turn to `edge` from `before`: the reports during it end in the edge,
// after the report of `before`, each well formed and later than the last,
// and the motion log shows the "ttw" notification of that edge.
void WakrelPeer::add_orientation_edge_step(std::shared_ptr<size_t> from, const std::string& what, const Vec3& rate,
                                           uint8_t before, uint8_t edge) {
    auto log_from = std::make_shared<size_t>(0);
    steps_.push_back({"orientation: " + what,
                      [=, this] {
                          *from = pose_events_.size();
                          *log_from = zma_log_.size();
                          turn_hand(rate, kTurnUs);
                      },
                      nullptr, kTurnUs + kHoldUs});
    steps_.push_back({"orientation: " + what + ", checked",
                      [=, this] {
                          std::vector<std::vector<uint8_t>> reports;
                          for (size_t i = *from; i < pose_events_.size(); ++i)
                              if (!pose_events_[i].empty() && pose_events_[i][0] == kReportId)
                                  reports.push_back(pose_events_[i]);
                          std::string codes;
                          bool formed = true, ordered = true;
                          for (size_t i = 0; i < reports.size(); ++i) {
                              formed &= reports[i].size() == kReportBytes && reports[i][1] <= 6;
                              if (i > 0 && formed) ordered &= get_le(reports[i], 2, 8) > get_le(reports[i - 1], 2, 8);
                              if (reports[i].size() >= 2) codes += host_format(" %u", reports[i][1]);
                          }
                          link_.say(host_format("wakrel orientation: from %u, reports", before) + codes);
                          check(formed && ordered,
                                "orientation: each report is {2, code 0..6, a later time}, 10 bytes");
                          check(!reports.empty() && reports.back()[1] == edge,
                                host_format("orientation: turning from %u to edge %u reports %u", before, edge, edge));
                          const std::string ttw = host_format("Face,0, Vertical,%u", edge);
                          bool told = false;
                          for (size_t i = *log_from; i < zma_log_.size(); ++i)
                              told |= zma_log_[i].find("[Orientation] TTW Gross,") == 0 &&
                                      zma_log_[i].find(ttw) != std::string::npos;
                          check(told, host_format("orientation: \"ttw\" is told face 0, vertical %u", edge));
                      },
                      nullptr, 1});
}

}  // namespace sim
