// The host's side of the motion state's activity reports: the board's
// motion chip plays a device lying still, "zma" is configured for activity
// and step reports, and every activity packet (kind 3) and step packet
// (kind 4) is decoded by its layout: the verdict of a still device, the
// reports' sequence numbers and times, a step report at each decision
// point. Then a simulated walking verdict (motion command 19) and the
// reports turned off again, so the chip is left as the later steps expect.
#include <memory>

#include "sim/board/wakrel_board.h"
#include "sim/devices/motion_scenario.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kMotionCommand = 32;
constexpr uint8_t kConfigure = 6, kSimulate = 19;
constexpr size_t kConfigBytes = 49, kSimulateBytes = 6;
constexpr uint8_t kActivityKind = 3, kStepKind = 4;
constexpr uint8_t kEnableActivity = 1, kEnableSteps = 2;
// The classifier decides every 128 new 50 Hz samples once 256 are held.
constexpr uint64_t kFirstDecisionUs = 5120000, kDecisionEveryUs = 2560000;
constexpr uint64_t kStillPlayUs = kFirstDecisionUs + kDecisionEveryUs + 600000;
constexpr uint32_t kStill = 0x1, kLying = 0x2, kWalking = 0x10;

// The fields of an activity packet, by its layout.
struct ActivityReport {
  uint8_t confidence, mounted, quality;
  uint32_t type;
  uint8_t vehicular, moving;
  uint32_t sequence;
  uint64_t sent, stateTime;
  uint32_t secondaryType;
  uint8_t secondaryConfidence, flags, subKind;
};

ActivityReport activity_of(const std::vector<uint8_t>& p) {
  ActivityReport r{};
  r.confidence = p[1];
  r.mounted = p[2];
  r.quality = p[3];
  r.type = uint32_t(get_le(p, 4, 4));
  r.vehicular = p[9];
  r.moving = p[10];
  r.sequence = uint32_t(get_le(p, 12, 4));
  r.sent = get_le(p, 16, 8);
  r.stateTime = get_le(p, 24, 8);
  r.secondaryType = uint32_t(get_le(p, 32, 4));
  r.secondaryConfidence = p[36];
  r.flags = p[37];
  r.subKind = p[100];
  return r;
}

std::vector<uint8_t> reports(bool on) {
  std::vector<uint8_t> c(kConfigBytes, 0);
  c[0] = kConfigure;
  c[kEnableActivity] = on;
  c[kEnableSteps] = on;
  return c;
}

std::unique_ptr<MotionScenario>& scenario() {
  static std::unique_ptr<MotionScenario> held;
  return held;
}

}  // namespace

void WakrelPeer::add_zma_activity_steps() {
  auto from = std::make_shared<size_t>(0);
  auto of_kind = [=, this](uint8_t kind) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = *from; i < zma_packets_.size(); ++i)
      if (zma_packets_[i][0] == kind) out.push_back(zma_packets_[i]);
    return out;
  };
  auto command = [this](std::string what, std::vector<uint8_t> c) {
    steps_.push_back({what, [this, c] { request(kZma, 0, kMotionCommand, c); },
                      [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
                        if (!response(r, kMotionCommand, tag_)) return false;
                        check(status_of(*r) == 0, "zma: " + what + " is accepted");
                        return true;
                      }});
  };
  steps_.push_back({"zma activity: the device lies still", [=, this] {
                      GeneratedMotion::Story story;
                      story.accelNoise = 0.001;
                      scenario() = std::make_unique<GeneratedMotion>(story);
                      board_->motion().set_scenario(scenario().get());
                      *from = zma_packets_.size();
                    },
                    nullptr, 1});
  command("configure with activity and step reports", reports(true));
  steps_.push_back({"zma activity: still for 8.3 s", [] {}, nullptr, kStillPlayUs});
  steps_.push_back({"zma activity: still checked", [=, this] {
                      auto activity = of_kind(kActivityKind);
                      auto steps = of_kind(kStepKind);
                      link_.say(host_format("wakrel zma: %zu activity and %zu step reports", activity.size(),
                                            steps.size()));
                      check(activity.size() >= 2 && steps.size() == 2,
                            "zma: an activity and a step report at each of the two decision points");
                      bool ordered = !activity.empty(), timed = ordered;
                      for (size_t i = 0; i < activity.size(); ++i) {
                        ActivityReport r = activity_of(activity[i]);
                        ordered &= r.sequence == activity_of(activity[0]).sequence + i;
                        timed &= r.stateTime <= r.sent && (i == 0 || r.stateTime >= activity_of(activity[i - 1]).stateTime);
                      }
                      check(ordered, "zma: activity reports are numbered one after another");
                      check(timed, "zma: an activity report's state time is not later than its sending, nor earlier than the last");
                      if (activity.empty()) return;
                      ActivityReport last = activity_of(activity.back());
                      link_.say(host_format("wakrel zma: activity 0x%x confidence %u moving %u mounted %u", last.type,
                                            last.confidence, last.moving, last.mounted));
                      check((last.type == kStill || last.type == kLying) && last.moving == 0 && last.vehicular == 0 &&
                                last.subKind == 0,
                            "zma: a device lying still is reported static (0x1 or 0x2), not moving, not in a vehicle");
                      for (const auto& s : steps)
                        check(get_le(s, 4, 4) == 0 && s[36] == 0 && get_le(s, 44, 4) == 0,
                              "zma: a still device's step reports count no steps and no bout");
                      *from = zma_packets_.size();
                    },
                    nullptr, 1});
  std::vector<uint8_t> simulate(kSimulateBytes, 0);
  simulate[0] = kSimulate;
  simulate[1] = 1;
  simulate[2] = kWalking;
  command("a simulated walking verdict", simulate);
  steps_.push_back({"zma activity: simulated", [] {}, nullptr, 400000});
  steps_.push_back({"zma activity: simulated checked", [=, this] {
                      auto activity = of_kind(kActivityKind);
                      bool named = !activity.empty();
                      if (named) {
                        ActivityReport r = activity_of(activity.front());
                        named = r.type == kWalking && r.confidence == 2 && r.quality == 2 && r.subKind == 2 &&
                                r.secondaryConfidence == 2 && r.secondaryType == 0;
                      }
                      check(named, "zma: the simulated verdict is reported at once: walking, confidence 2, sub-kind 2");
                    },
                    nullptr, 1});
  simulate[1] = 0;
  command("simulation off", simulate);
  command("configure without reports", reports(false));
  steps_.push_back({"zma activity: the chip at rest again", [this] { board_->motion().set_scenario(nullptr); },
                    nullptr, 1});
}

}  // namespace sim
