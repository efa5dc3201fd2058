/*
 * Decodes the records of the proximity service, plays the camera's projector with its timed
 * windows, and queues the scenario steps that check both against the simulated board. A step runs
 * its action and then waits, either for an answer or for a span of simulated microseconds, so what
 * arrives during one wait is checked by the action of a later step. The steps share prox_from_,
 * the index of the first report the next check looks at, and many rely on the mode, distance or
 * light that earlier ones left. Their order is therefore part of the test.
 */
#include "sim/host/wakrel_proximity.h"

#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/board/wakrel_board.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {
constexpr uint16_t kReportType = 196;
constexpr uint8_t kReport160 = 0xA0;
constexpr unsigned kReport160Bytes = 48;
constexpr uint8_t kReport166 = 0xA6;
constexpr uint16_t kDictionaryType = 212, kEnableDictionary = 30;
constexpr uint8_t kKeyMode3Time = 25, kKeyNearSeconds = 28;
constexpr unsigned kReport166Bytes = 37;
}  // namespace

// A true result means that reports() has grown by one; dictionary entries and report 166 are
// stored too but return false. Each form must match its exact payload size, so a record of another
// size or category leaves the log unchanged.
bool WakrelProximityLog::take(const WakrelRecord& r) {
    if (r.type == kDictionaryType && r.category == 0 && r.payload.size() == 7 && r.payload[0] == 0x4A) {
        // After the 0x4A byte come the kind, the key and a little-endian 32-bit value: 4A 06 1C 00
        // 00 00 00 is stored as kind 6, key 28, value 0. Entries pile up in order of arrival and
        // are not cleared between steps.
        entries_.push_back({r.payload[1], r.payload[2], uint32_t(get_le(r.payload, 3, 4))});
        return false;
    }
    if (r.type != kReportType || r.category != 0 || r.payload.empty()) return false;
    if (r.payload[0] == kReport166 && r.payload.size() == kReport166Bytes) {
        // Each report 166 replaces the statistics of the one before. A fresh log also reads as
        // zeros here, and near_reports_ is what tells the two cases apart.
        near_.periods = uint32_t(get_le(r.payload, 16, 4));
        near_.over_10s = uint32_t(get_le(r.payload, 20, 4));
        near_.over_300s = uint32_t(get_le(r.payload, 24, 4));
        near_.last_ms = uint32_t(get_le(r.payload, 28, 4));
        near_.longest_ms = uint32_t(get_le(r.payload, 32, 4));
        near_.running = r.payload[36] != 0;
        ++near_reports_;
        return false;
    }
    if (r.payload.size() != kReport160Bytes || r.payload[0] != kReport160) return false;
    WakrelProximityReport p;
    p.at = r.timestamp;
    p.scan_start = get_le(r.payload, 8, 8);
    p.state = uint16_t(get_le(r.payload, 16, 2));
    // The 16 bits are taken as signed: the bytes FF FF give -1, not 65535.
    p.distance = int16_t(get_le(r.payload, 18, 2));
    p.baseline = uint32_t(get_le(r.payload, 28, 4));
    p.signal = uint32_t(get_le(r.payload, 32, 4));
    p.flags = uint32_t(get_le(r.payload, 36, 4));
    p.mode = uint32_t(get_le(r.payload, 44, 4));
    reports_.push_back(p);
    return true;
}

WakrelProjectorPeer::WakrelProjectorPeer(HostLink& link, WakrelBoard& board)
    : WakrelRingPeer(link, board, "projector", kLine), clock_(board.kernel().soc().clock()) {}

uint64_t WakrelProjectorPeer::now_us() const { return clock_.ticks_to_us(clock_.now()); }

// Commands are category 2 records without payload. The counter is raised before use, so the first
// command carries 1; being 16 bits wide, it returns to 0 after 65535.
void WakrelProjectorPeer::command(uint16_t code) { reply(wakrel_record(code, 2, ++commands_, {})); }

void WakrelProjectorPeer::on_record(const WakrelRecord& r) {
    if (r.type == kProjectorState) ++states_;
}

// {u64 time, 2 unused, session type, kind, u32 period or duration}.
void WakrelProjectorPeer::send_event(uint8_t kind, uint32_t value) {
    std::vector<uint8_t> p;
    put_le(p, now_us());
    p.push_back(0);
    p.push_back(0);
    p.push_back(0);  // session type 0
    // Kind 1 starts a session and carries its period, 3 opens a window and carries its length, 2
    // closes the window and 0 ends the session, the last two with value 0. The payload comes to 16
    // bytes: 8 of time, 4 single bytes and 4 of value.
    p.push_back(kind);
    put_le(p, value);
    reply(wakrel_record(kProjectorRecord, 0, 0, p));
}

// The first window opens 2000 us after the session event. The new generation number disarms
// callbacks still scheduled from an earlier session, so a restart can't leave two chains of
// windows running. Those callbacks hold a bare this, so the peer must outlive them. Windows of
// earlier sessions stay in windows_.
void WakrelProjectorPeer::start_session(uint64_t period, uint64_t open) {
    period_ = period;
    open_ = open;
    running_ = true;
    send_event(1, uint32_t(period));
    uint64_t generation = ++generation_;
    clock_.schedule_after(clock_.us_to_ticks(2000), [this, generation] {
        if (generation == generation_) open_window();
    });
}

// Opens one window and schedules its close, which in turn schedules the next opening, so at most
// one callback of the current generation is pending. With period 33333 and open 16666 the window
// closes after 16666 us and the next opens 16667 us later. open_ must not exceed period_, because
// the rest of the period is an unsigned difference.
void WakrelProjectorPeer::open_window() {
    if (!running_) return;
    uint64_t start = now_us();
    send_event(3, uint32_t(open_));
    // The end is entered as planned, which lets stop() see that the window is still open; the real
    // time replaces it at the close.
    windows_.push_back({start, start + open_});
    uint64_t generation = generation_;
    clock_.schedule_after(clock_.us_to_ticks(open_), [this, generation] {
        if (generation != generation_) return;
        send_event(2, 0);
        // back() is still the window this callback belongs to, since the next one is pushed after
        // this close.
        windows_.back().second = now_us();
        clock_.schedule_after(clock_.us_to_ticks(period_ - open_), [this, generation] {
            if (generation == generation_) open_window();
        });
    });
}

// Raising the generation first cancels the pending close or opening, so the close has to be sent
// here. Stopped 10000 us into a 16666 us window, it sends kind 2 and shortens the entry to 10000
// us. A window already closed has its end in the past and gets no second close. Kind 0 goes last,
// and goes out even when no session is running.
void WakrelProjectorPeer::stop() {
    ++generation_;
    if (running_ && !windows_.empty() && windows_.back().second > now_us()) {
        send_event(2, 0);
        windows_.back().second = now_us();
    }
    running_ = false;
    send_event(0, 0);
}

// The proximity steps of the host scenario: mode 3 at its period, a target
// the board's sensor brings near and takes away (the near mode and back),
// mode 2 and back, the dictionary's keys of the near period, a client
// message from the host refused, and the depth
// projector subscribed through its camera link with its windows respected.
void WakrelPeer::add_proximity_steps() {
    constexpr uint16_t kSetItem = 7, kClientMessage = 32;
    constexpr uint32_t kSubVaskel = 1;
    constexpr uint64_t kProjectorPeriod = 33333, kProjectorOpen = 16666, kSlackUs = 400;
    // The helpers below are copied into the steps, which run after this function has returned.
    // Capturing them or the local constants by reference would leave the steps with dangling
    // references.
    auto item = [this](std::vector<uint8_t> bytes) { request(kProx, 0, kSetItem, bytes); };
    auto answered = [this](const char* what, uint32_t want = 0) {
        return [this, what, want](uint32_t, const WakrelRecord* r, uint64_t) {
            // tag_ is read when a record arrives, not when the step is queued, so it is compared
            // with the tag current at that moment. A record that answers none of the listed
            // request types returns false and the step goes on waiting.
            if (!response(r, kSetItem, tag_) && !response(r, kClientMessage, tag_) && !response(r, 4, tag_) &&
                !response(r, kEnableDictionary, tag_))
                return false;
            // A wrong status fails the check but still counts as the answer, so the step ends
            // either way.
            check(status_of(*r) == want, what);
            return true;
        };
    };
    // Reports from `prox_from_` on: at least `n`, all in `mode`, one `period` apart.
    auto stream = [this](uint32_t mode, uint64_t period, size_t n, const std::string& what) {
        const auto& r = prox_.reports();
        size_t count = 0, bad = 0;
        for (size_t i = prox_from_; i < r.size(); ++i) {
            if (r[i].mode != mode) continue;
            ++count;
            // A gap is measured just between neighbours in the same mode, so the jump across a
            // mode change is not held against the period.
            if (i > prox_from_ && r[i - 1].mode == mode) {
                uint64_t gap = r[i].scan_start - r[i - 1].scan_start;
                // Adding 600 to the gap instead of taking it from the period keeps the unsigned
                // arithmetic from going below zero. For 16667 us, gaps from 16067 to 17267 pass. A
                // scan start that runs backwards wraps to a huge gap, or to a tiny sum, and is
                // counted as bad.
                if (gap + 600 < period || gap > period + 600) ++bad;
            }
        }
        link_.say(host_format("wakrel: prox: %zu reports in mode %u, %zu off the %llu us period", count, mode, bad,
                              (unsigned long long)period));
        check(count >= n && bad == 0, what);
    };
    steps_.push_back({"proximity reports every scan (item 82)",
                      [=] {
                          item({82, 1});
                      },
                      answered("the proximity service reports every scan")});
    steps_.push_back({"proximity reports 160 and 166 (item 81)",
                      [=] {
                          item({81, 0x41});
                      },
                      answered("the proximity service takes the report mask")});
    steps_.push_back({"proximity mode 3 (item 80)", [=] { item({80, 3}); }, answered("the host may ask for mode 3")});
    // The extra 1 leaves out the next report to arrive, so a scan from around the mode change does
    // not enter the period check.
    steps_.push_back({"proximity far for 0.3 s", [this] { prox_from_ = prox_.size() + 1; }, nullptr, 300000});
    steps_.push_back({"a target brought to 30 mm",
                      [=, this] {
                          // 300000 us hold about 18 scans of 16667 us; asking for 14 leaves room
                          // for the skipped report and the start-up.
                          stream(3, 16667, 14, "mode 3 reports every 16667 us");
                          // This starts true and would stay true with no reports, so it has
                          // meaning together with the count that stream() has just demanded from
                          // the same index.
                          bool far = true;
                          for (size_t i = prox_from_; i < prox_.size(); ++i)
                              far = far && prox_.reports()[i].state == 0 && prox_.reports()[i].distance >= 200;
                          check(far, "nothing is detected while the target is 300 mm away");
                          board_->proximity().set_distance_mm(30);
                          prox_from_ = prox_.size();
                      },
                      nullptr, 300000});
    steps_.push_back({"the target taken away",
                      [this] {
                          bool near = false;
                          for (size_t i = prox_from_; i < prox_.size(); ++i) {
                              const auto& p = prox_.reports()[i];
                              // One matching report is enough, because the first ones after the
                              // target arrives may still be in mode 3. The state must be exactly
                              // 33, with bits 0 and 5 set and no others.
                              if (p.mode == 4 && p.state == (1 | 32) && p.distance < 50) near = true;
                          }
                          link_.say(host_format("wakrel: prox: near %s", near ? "detected in mode 4" : "not detected"));
                          check(near, "a target at 30 mm is detected and moves the service to mode 4");
                          board_->proximity().set_distance_mm(300);
                          prox_from_ = prox_.size();
                      },
                      nullptr, 400000});
    steps_.push_back({"proximity mode 2 (item 80)",
                      [=, this] {
                          const auto& r = prox_.reports();
                          bool back = !r.empty() && r.back().mode == 3 && r.back().state == 0;
                          link_.say(host_format("wakrel: prox: back in mode %u, state %u",
                                                r.empty() ? 0 : r.back().mode, r.empty() ? 0 : r.back().state));
                          check(back, "the service returns to mode 3 with nothing detected once the target left");
                          // The target stayed 400 ms: one near period, ended, of about that length.
                          const WakrelNearStatistics& n = prox_.near();
                          link_.say(host_format("wakrel: prox: %u near periods, last %u ms, %s", n.periods, n.last_ms,
                                                n.running ? "running" : "ended"));
                          // Exactly one period is accepted, so a target that flickered between
                          // near and far would fail. The bounds of 250 and 550 ms leave room for
                          // the scans that notice the arrival and the departure.
                          check(prox_.near_reports() > 0 && n.periods == 1 && !n.running && n.last_ms >= 250 &&
                                    n.last_ms <= 550 && n.over_10s == 0,
                                "the near statistics show one period of about 400 ms");
                          item({80, 2});
                      },
                      answered("the host may ask for mode 2")});
    steps_.push_back({"proximity dictionary enabled (prox command 30)",
                      [=, this] { request(kProx, 0, kEnableDictionary, {}); },
                      answered("the proximity dictionary is enabled")});
    steps_.push_back({"proximity dictionary records for 0.1 s", [] {}, nullptr, 100000});
    steps_.push_back(
        {"proximity dictionary checked",
         [this] {
             // The near period left the ms spent in mode 3 before it (key 25) and its
             // length in seconds (key 28, 0 s: one occurrence).
             bool mode3 = false, seconds = false;
             for (const auto& e : prox_.entries()) {
                 // The far step kept mode 3 for about 300 ms, hence the range of 200 to 400. A
                 // single fitting entry anywhere in the log is enough.
                 mode3 = mode3 || (e.key == kKeyMode3Time && e.kind >= 6 && e.value >= 200 && e.value <= 400);
                 seconds = seconds || (e.key == kKeyNearSeconds && e.kind == 6 && e.value == 0);
             }
             link_.say(host_format("wakrel: prox: %zu dictionary records, mode-3 time %s, near length %s",
                                   prox_.entries().size(), mode3 ? "right" : "missing", seconds ? "right" : "missing"));
             check(mode3 && seconds, "the proximity dictionary sends the near period's keys 25 and 28");
         },
         nullptr, 1000});
    steps_.push_back({"proximity in mode 2 for 0.4 s", [this] { prox_from_ = prox_.size() + 1; }, nullptr, 400000});
    steps_.push_back({"proximity mode 3 again",
                      [=] {
                          // 400000 us hold 8 scans of 50000 us, of which 6 must be seen. This has
                          // to run before the request for mode 3, which ends the stream being
                          // measured.
                          stream(2, 50000, 6, "mode 2 reports every 50000 us");
                          item({80, 3});
                      },
                      answered("the host may ask for mode 3 again")});
    steps_.push_back({"proximity in mode 3 for 0.2 s", [this] { prox_from_ = prox_.size() + 1; }, nullptr, 200000});
    steps_.push_back({"a client message from the host (refused)",
                      [=, this] {
                          stream(3, 16667, 9, "mode 3 reports every 16667 us again");
                          std::vector<uint8_t> m = {0};
                          put_le(m, uint64_t(0x1000));  // an address the host made up
                          m.push_back(1);
                          request(kProx, 0, kClientMessage, m);
                      },
                      answered("a client message from the host is refused", 0xE00002C1)});
    steps_.push_back({"verbose proximity logging (item 181)",
                      [=] {
                          item({181, 1});
                      },
                      answered("the proximity service takes the verbose level")});
    steps_.push_back({"depth-projector link set-up (vaskelcontrol property 211, index 2)",
                      [this] {
                          if (!projector_->allocate()) return link_.say("# host: no memory for the projector rings");
                          std::vector<uint8_t> c;
                          // The fields are packed without padding and put_le writes as many bytes
                          // as its argument's type has, so the casts and the order of these lines
                          // are the layout. Changing a cast moves every field after it.
                          put_le(c, uint64_t(2));
                          put_le(c, WakrelBoard::kCameraDoorbellPage + WakrelProjectorPeer::kDoorbellOffset);
                          put_le(c, uint32_t(9));
                          put_le(c, uint32_t(0));
                          put_le(c, projector_->to_peer_address());
                          put_le(c, uint32_t(WakrelRingPeer::kRingBytes));
                          c.insert(c.end(), 16, 0);
                          put_le(c, uint32_t(projector_->line()));
                          put_le(c, projector_->from_peer_address());
                          put_le(c, uint32_t(WakrelRingPeer::kRingBytes));
                          put_le(c, uint32_t(0));
                          set_property(kSubVaskel, 211, c);
                      },
                      answered("the projector ring configuration is taken")});
    steps_.push_back({"depth-projector link enable (property 208)",
                      [this] {
                          // Two little-endian 32-bit words: 2, the index used in the set-up, then
                          // 1.
                          set_property(kSubVaskel, 208, {2, 0, 0, 0, 1, 0, 0, 0});
                      },
                      answered("the projector link is enabled")});
    steps_.push_back({"the camera subscribes the projector to the proximity state (ispzuriri command 32)",
                      [this] { projector_->command(32); }, nullptr, 100000});
    steps_.push_back({"a projector session with its windows for 0.5 s",
                      [this] {
                          // No report is skipped here, since the check leaves out scans from
                          // before the first window by their time.
                          prox_from_ = prox_.size();
                          projector_->start_session(kProjectorPeriod, kProjectorOpen);
                      },
                      nullptr, 500000});
    steps_.push_back({"the projector session ends",
                      [=, this] {
                          // stop() comes first so that the last window holds its real end. poll()
                          // then takes in the waiting records, and it must precede states(), which
                          // counts them.
                          projector_->stop();
                          projector_->poll();
                          const auto& w = projector_->windows();
                          // Windows every 33333 us over 500000 us come to about 15, so 13 scans
                          // inside are enough for the check below, while a single one outside
                          // fails it.
                          size_t inside = 0, outside = 0;
                          for (size_t i = prox_from_; i < prox_.size(); ++i) {
                              uint64_t t = prox_.reports()[i].scan_start;
                              if (w.empty() || t < w.front().first) continue;
                              bool in = false;
                              // A scan may start up to 400 us before its window but not after its
                              // end. If a window opens at 33333, a scan at 32933 is inside and one
                              // at 32932 is outside, unless another window covers it.
                              for (const auto& win : w) in = in || (t + kSlackUs >= win.first && t <= win.second);
                              ++(in ? inside : outside);
                          }
                          link_.say(
                              host_format("wakrel: prox: %zu scans inside %zu projector windows, %zu outside; %u state "
                                          "messages to the projector",
                                          inside, w.size(), outside, projector_->states()));
                          // One scan a window (the proximity period fits once in the projector's);
                          // the first may be discarded, the last window cut by the end.
                          check(inside + 2 >= w.size() && outside == 0,
                                "every scan of the session lies in a projector window");
                          check(projector_->states() >= 1, "the subscribed projector receives the proximity state");
                      },
                      nullptr, 100000});
    steps_.push_back({"the camera unsubscribes the projector (ispzuriri command 33)",
                      [this] { projector_->command(33); }, nullptr, 50000});
    // These steps are queued here because they need the service still in mode 3; the next step
    // asks for mode 1.
    add_proximity_sunlight_steps();
    steps_.push_back({"proximity mode 1 (item 80)", [=] { item({80, 1}); }, answered("the host may ask for mode 1")});
    steps_.push_back({"normal proximity logging (item 181)",
                      [=] {
                          item({181, 0});
                      },
                      answered("the proximity service takes the normal level")});
}

// Sunlight on the sensor: an ambient rate that piles up the counts. The
// baseline calibrated then (item 161 bit 1) takes the signal through the
// pile-up model, at its top fraction 0.5034 at such a rate; indoors again
// a new calibration takes the signal as it is.
void WakrelPeer::add_proximity_sunlight_steps() {
    constexpr uint16_t kSetItem = 7;
    constexpr uint32_t kStrongBit = 1u << 16, kCalibratingBit = 1u << 7, kPiledJumpBit = 1u << 11;
    constexpr double kPiledShare = 1 - 0.5034;
    // Queues two steps: the change of light with the request, and a wait of 0.3 s for the new
    // baseline.
    auto restart = [this](std::string what, double ambient) {
        steps_.push_back({what,
                          [this, ambient] {
                              board_->proximity().set_ambient(ambient);
                              request(kProx, 0, kSetItem, {161, 1});
                          },
                          [this](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kSetItem, tag_)) return false;
                              check(status_of(*r) == 0, "the proximity service restarts its baseline (item 161)");
                              // The index is set on the answer, not on the request, so reports
                              // that came in between are not taken for results of the new
                              // calibration.
                              prox_from_ = prox_.size();
                              return true;
                          }});
        steps_.push_back({what + ": 0.3 s", [] {}, nullptr, 300000});
    };
    auto last = [this](const char* what) {
        const auto& r = prox_.reports();
        // Without a report since the restart an all-zero one is returned, whose flags fail the
        // sunlight checks. The result is a copy, so it stays valid when the log grows.
        if (r.size() <= prox_from_) return WakrelProximityReport{};
        const WakrelProximityReport& p = r.back();
        link_.say(
            host_format("wakrel: prox: %s: baseline %u, signal %u, flags 0x%x", what, p.baseline, p.signal, p.flags));
        return p;
    };
    restart("sunlight on the proximity sensor", 1000);
    steps_.push_back({"sunlight checked, a target brought to 30 mm",
                      [=, this] {
                          WakrelProximityReport p = last("sunlight");
                          check(p.flags & kStrongBit, "sunlight makes the scans strong (flag bit 16)");
                          check(p.flags & kCalibratingBit, "the baseline is still calibrating in sunlight's noise");
                          // The signal is a whole number, so its fraction may have been lost, and
                          // the baseline is checked against a range. A signal of 1000 divided by
                          // 0.4966 gives 2013.7 and 1001 gives 2015.7, so 2014 and 2015 pass.
                          check(p.baseline >= p.signal / kPiledShare && p.baseline <= (p.signal + 1) / kPiledShare,
                                "the sunlit baseline is the signal over 1 - 0.5034, the pile-up model's top fraction");
                          board_->proximity().set_distance_mm(30);
                          prox_from_ = prox_.size();
                      },
                      nullptr, 50000});
    steps_.push_back({"the target taken away in sunlight",
                      [=, this] {
                          bool jumped = false;
                          // The jump flag may show in any one of the few scans that fit in the
                          // 50000 us wait, so they are all searched instead of just the newest.
                          for (size_t i = prox_from_; i < prox_.size(); ++i)
                              jumped = jumped || (prox_.reports()[i].flags & kPiledJumpBit) != 0;
                          check(jumped,
                                "a target coming near during the sunlit calibration is taken at once (flag "
                                "bit 11, not 10)");
                          board_->proximity().set_distance_mm(300);
                      },
                      nullptr, 100000});
    restart("indoor light again", 10);
    steps_.push_back({"indoor light checked",
                      [=, this] {
                          WakrelProximityReport p = last("indoors");
                          check(!(p.flags & kStrongBit), "indoor light leaves the scans plain");
                          // The two may differ by 1 either way: a signal of 500 accepts 499 to
                          // 501. Adding on both sides avoids subtracting from an unsigned zero.
                          check(p.baseline + 1 >= p.signal && p.baseline <= p.signal + 1,
                                "the indoor baseline is the signal itself");
                      },
                      nullptr, 1});
}

}  // namespace sim
