// The script's lines as the host's steps: each request sent as soon as the
// answer before it was read, its answer printed decoded by the request's
// layout ("wakrel: script: line N: ..."); a wait holds the host back while
// every record that comes is shown; motion and audio lines give the board's
// chips what they play from then on.
#include <sstream>

#include "sim/board/kernel_board.h"
#include "sim/board/wakrel_board.h"
#include "sim/devices/motion_scenario.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

// An answer the firmware owes within this; a later one is reported.
constexpr uint64_t kScriptAnswerUs = 200000;

// A recording played from the moment its line ran.
class ShiftedMotion : public MotionScenario {
public:
    ShiftedMotion(const std::string& csv, double from_s) : recorded_(csv), from_s_(from_s) {}
    MotionReading at(double seconds) override { return recorded_.at(seconds - from_s_); }
    MotionTruth truth(double) const override { return {}; }

private:
    RecordedMotion recorded_;
    double from_s_;
};

}  // namespace

void WakrelPeer::add_script_request(const WakrelScriptLine& line) {
    const std::string at = host_format("script: line %zu", line.number);
    steps_.push_back({at + ": " + line.text,
                      [this, line] {
                          if (line.detector) return send_test_detector();
                          request(line.endpoint, line.sub_channel, line.type, line.data);
                      },
                      [this, line, at](uint32_t endpoint, const WakrelRecord* r, uint64_t) {
                          if (endpoint != line.endpoint || !response(r, line.type, tag_)) return false;
                          for (const std::string& field : wakrel_decode_answer(line, r->payload))
                              link_.say("wakrel: " + at + ": " + field);
                          return true;
                      },
                      kScriptAnswerUs});
}

void WakrelPeer::add_script_steps() {
    link_.say(host_format("wakrel: script: %zu lines", script_.size()));
    for (const WakrelScriptLine& line : script_) {
        const std::string what = host_format("script: line %zu: ", line.number) + line.text;
        switch (line.kind) {
            case WakrelScriptLine::Kind::kGet:
            case WakrelScriptLine::Kind::kSet:
            case WakrelScriptLine::Kind::kCommand: add_script_request(line); break;
            case WakrelScriptLine::Kind::kWait: steps_.push_back({what, [] {}, nullptr, line.us}); break;
            case WakrelScriptLine::Kind::kMotion:
                steps_.push_back({what,
                                  [this, line] {
                                      Clock& clock = board_->kernel().soc().clock();
                                      const double now_s = double(clock.ticks_to_us(clock.now())) * 1e-6;
                                      script_motion_ = std::make_unique<ShiftedMotion>(line.motion, now_s);
                                      board_->motion().set_scenario(script_motion_.get());
                                      board_->barometer().set_scenario(script_motion_.get(), &clock);
                                  },
                                  nullptr, 1});
                break;
            case WakrelScriptLine::Kind::kAudio:
                steps_.push_back({what,
                                  [this, line] {
                                      for (unsigned mic = 0; mic < WakrelAudio::kMicrophones; ++mic)
                                          if (line.microphone < 0 || unsigned(line.microphone) == mic)
                                              board_->audio().set_source(mic, pcm_wav(line.path));
                                  },
                                  nullptr, 1});
                break;
        }
    }
}

}  // namespace sim
