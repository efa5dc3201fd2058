// The host's low-power audio input on "radez-audio": 'lai ' starts the
// capture, and 1.5 s later 'lpai' asks for the stream. What comes back is
// held to its layout: one history message (type 32: a framework header of
// command 5, then {last time, last byte position, length}, then the kept
// frames oldest first) and then a live record (type 238: {time, byte
// position, length}, a framework header of command 1 from 'in0 ' with the
// XOR of the frames' words, the frames) every 20 ms. History and live
// frames together must be the microphone model's output, with no gap or
// overlap; stopping ends the records, and a restart sends the history
// again (by then the full two seconds, wrapped).
#include <string>

#include "sim/board/wakrel_board.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kFramework = 32, kHistoryType = 32, kLiveType = 238;
constexpr uint32_t kNodeSet = 0xC3000005, kRequestProperty = 202;
constexpr uint32_t kLpai = 0x6C706169, kLai = 0x6C616920, kIn0 = 0x696E3020, kPdm0 = 0x70646D30;
constexpr uint32_t kPlla = 0x706C6C61, kLowPowerConfig = 200;
constexpr uint32_t kRunning = 0x72756E6E, kIdle = 0x69646C65;
constexpr size_t kSubPacket = 36, kHead = 20, kAllChannels = 5, kAllFrameBytes = 2 * kAllChannels;
constexpr size_t kPayloadLimit = 4224, kHistoryBytes = 320000;
constexpr uint64_t kBlockUs = 20000;

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t x : values) put_le(v, x);
    return v;
}

uint32_t payload_xor(const std::vector<uint8_t>& p, size_t from) {
    uint32_t sum = 0;
    for (size_t i = from; i + 4 <= p.size(); i += 4) sum ^= uint32_t(get_le(p, i, 4));
    return sum;
}

// 'pdm0''s low-power block (626 bytes): the clock source and frequency at
// 4 and 8, the decimator filter block at 34 (ratios 5, 5, 6: 2.4 MHz to
// 16 kHz; filter lengths 8; no coefficients), no settle time.
std::vector<uint8_t> low_power_config() {
    std::vector<uint8_t> block(626, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = uint8_t(v >> (8 * i));
    };
    put32(4, kPlla);
    put32(8, 2400000);
    const uint8_t filter[] = {0, 0, 0, 0, 5, 5, 6, 0, 8, 8, 8, 0};
    std::copy(std::begin(filter), std::end(filter), block.begin() + 34);
    return block;
}

}  // namespace

void WakrelPeer::keep_audio(uint32_t endpoint, const WakrelRecord& r) {
    if (endpoint == kAudio && keeps_records()) audio_records_.push_back(r);
}

void WakrelPeer::add_lp_input_step(const std::string& what, uint32_t input, uint32_t state) {
    steps_.push_back({what,
                      [this, input, state] {
                          std::vector<uint8_t> in = words({input, kRequestProperty, 4, state});
                          request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeSet, 40, in));
                      },
                      [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          check(status_of(*r) == 0 && r->payload.size() == 4, what + ": answers 0 and nothing else");
                          return true;
                      }});
}

// Records [from, to): the history first, then live records only.
void WakrelPeer::check_audio_run(size_t from, size_t to, const std::string& what, size_t channels) {
    const size_t kFrameBytes = 2 * channels, kChannels = channels;
    auto fail = [&](const std::string& why) { check(false, what + ": " + why); };
    if (to <= from || audio_records_[from].type != kHistoryType) return fail("the history comes first");
    const WakrelRecord& h = audio_records_[from];
    const std::vector<uint8_t>& hp = h.payload;
    if (hp.size() < kSubPacket + kHead) return fail("the history holds its two headers");
    if (get_le(hp, 0, 4) != 0 || get_le(hp, 4, 4) != 5 || get_le(hp, 12, 4) != 0 || get_le(hp, 24, 4) != 0 ||
        get_le(hp, 28, 4) != kSubPacket)
        return fail("the history's framework header is {0, 5, sequence, 0, time, 0, 36}");
    size_t held = hp.size() - kSubPacket - kHead;
    if (get_le(hp, 52, 4) != held + kHead || held % kFrameBytes || held > kHistoryBytes)
        return fail("the history's length field and size fit its frames");
    uint64_t position = get_le(hp, 44, 8);
    std::vector<uint8_t> frames(hp.begin() + long(kSubPacket + kHead), hp.end());
    uint32_t sequence = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const WakrelRecord& r = audio_records_[i];
        const std::vector<uint8_t>& p = r.payload;
        std::string n = " (record " + std::to_string(i - from) + ")";
        if (r.type != kLiveType) return fail("one history only, then live records" + n);
        if (p.size() < kHead + kSubPacket || get_le(p, 16, 4) != p.size()) return fail("a live record's length" + n);
        size_t bytes = p.size() - kHead - kSubPacket;
        if (bytes == 0 || bytes > kPayloadLimit || bytes % kFrameBytes)
            return fail("a live payload of whole frames" + n);
        uint64_t t = get_le(p, 0, 8);
        if (get_le(p, 20, 4) != kIn0 || get_le(p, 24, 4) != 1 || get_le(p, 32, 4) != 0 || get_le(p, 36, 8) != t ||
            get_le(p, 48, 4) != bytes + kSubPacket || r.timestamp != t)
            return fail("a live framework header is {'in0 ', 1, sequence, 0, time, xor, total}" + n);
        if (get_le(p, 44, 4) != payload_xor(p, kHead + kSubPacket)) return fail("a live record's XOR" + n);
        uint32_t s = uint32_t(get_le(p, 28, 4));
        if (i > from + 1 && s != sequence + 1) return fail("live sequence numbers run on" + n);
        sequence = s;
        if (get_le(p, 8, 8) != position + bytes) return fail("stream positions run on without gap or overlap" + n);
        position += bytes;
        frames.insert(frames.end(), p.begin() + long(kHead + kSubPacket), p.end());
    }
    // Against what each decimator sent the shim: one stretch of it.
    const WakrelAudio& audio = board_->audio();
    size_t n = frames.size() / kFrameBytes;
    auto sample = [&](size_t frame, size_t c) { return int16_t(get_le(frames, frame * kFrameBytes + 2 * c, 2)); };
    const std::vector<int16_t>& probe = audio.emitted(kChannels - 1);
    size_t start = SIZE_MAX;
    for (size_t k = 0; n >= 32 && k + n <= probe.size() && start == SIZE_MAX; ++k) {
        bool match = true;
        for (size_t i = 0; i < 32 && match; ++i) match = probe[k + i] == sample(i, kChannels - 1);
        if (match) start = k;
    }
    if (start == SIZE_MAX) return fail("the frames are found in the microphones' output");
    for (size_t c = 0; c < kChannels; ++c) {
        const std::vector<int16_t>& e = audio.emitted(unsigned(c));
        for (size_t i = 0; i < n; ++i)
            if (start + i >= e.size() || e[start + i] != sample(i, c))
                return fail("frame " + std::to_string(i) + " channel " + std::to_string(c) + " is the microphones'");
    }
    link_.say(host_format("wakrel: %s: history of %zu frames then %zu live records, %zu frames as the microphones gave",
                          what.c_str(), held / kFrameBytes, to - from - 1, n));
}

void WakrelPeer::add_audio_stream_steps() {
    // The links as the nodes give them (a count, then the identifiers):
    // 'pdm0' has no upstream node, 'in0 ' feeds 'mbx0' then 'vt0 '.
    struct Links {
        uint32_t node, id;
        std::vector<uint32_t> nodes;
        const char* what;
    };
    static const Links kLinks[] = {
        {kPdm0, 150, {}, "radez-audio: 'pdm0' has no upstream node"},
        {kIn0, 151, {0x6D627830, 0x76743020}, "radez-audio: 'in0 ' feeds 'mbx0' then 'vt0 '"}};
    for (const Links& l : kLinks)
        steps_.push_back({l.what,
                          [this, l] {
                              std::vector<uint8_t> in = words({l.node, l.id, 64});
                              request(kAudio, 0, kFramework, wakrel_framework_packet(0xC3000004, 43, in));
                          },
                          [this, l](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kFramework, tag_)) return false;
                              const std::vector<uint8_t>& p = r->payload;
                              size_t bytes = 4 * (1 + l.nodes.size());
                              bool ok = status_of(*r) == 0 && p.size() == 8 + bytes && get_le(p, 4, 4) == bytes &&
                                        get_le(p, 8, 4) == l.nodes.size();
                              for (size_t i = 0; ok && i < l.nodes.size(); ++i)
                                  ok = get_le(p, 12 + 4 * i, 4) == l.nodes[i];
                              check(ok, l.what);
                              return true;
                          }});
    steps_.push_back(
        {"radez-audio: five microphones play",
         [this] {
             WakrelAudio& audio = board_->audio();
             audio.set_source(0, pcm_sine(300, 3000));
             audio.set_source(1, pcm_sine(500, 2000));
             // The voice trigger's microphone: the keyword's tone
             // while 'lpai' streams.
             audio.set_source(
                 2, pcm_scene({{1.6, pcm_noise(21, 1000)}, {1.0, pcm_sine(1000, 6000)}, {10.0, pcm_noise(23, 1000)}}));
             audio.set_source(3, pcm_sine(700, 4000));
             audio.set_source(4, pcm_noise(11, 5000));
         },
         nullptr, 1});
    steps_.push_back({"radez-audio: 'pdm0' takes its low-power block",
                      [this] {
                          std::vector<uint8_t> in = words({kPdm0, kLowPowerConfig, 626});
                          std::vector<uint8_t> block = low_power_config();
                          in.insert(in.end(), block.begin(), block.end());
                          request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeSet, 41, in));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          check(status_of(*r) == 0 && r->payload.size() == 4, "radez-audio: 'pdm0' takes its block");
                          return true;
                      }});
    add_voicetrigger_configure_step("radez-audio: the voice trigger takes its detector again");
    add_accepted_step("radez-audio: the voice trigger starts", kVoiceTrigger, 35, {});
    steps_.push_back({"radez-audio: no trigger yet", [this] { triggers_.clear(); }, nullptr, 1});
    add_lp_input_step("radez-audio: 'lai ' starts the capture", kLai, kRunning);
    steps_.push_back({"radez-audio: 1.5 s of capture", [] {}, nullptr, 1500000});
    struct Run {
        const char* what;
        size_t min_frames, max_frames;
    };
    // The first history: the 1.5 s since the capture began (less its settle
    // time); the second: the full two seconds.
    static const Run kRuns[] = {{"radez-audio: 'lpai' streams", 22400, 24000 + 320},
                                {"radez-audio: 'lpai' streams again", 32000, 32000}};
    for (const Run& run : kRuns) {
        steps_.push_back({std::string(run.what) + " (asked)",
                          [this] {
                              audio_run_from_ = audio_records_.size();
                              if (lpai_asked_us_ == 0) lpai_asked_us_ = link_.now_us();
                          },
                          nullptr, 1});
        add_lp_input_step(run.what, kLpai, kRunning);
        steps_.push_back({std::string(run.what) + " for 0.6 s", [] {}, nullptr, 600000});
        add_lp_input_step(std::string(run.what) + ": 'lpai' stops", kLpai, kIdle);
        steps_.push_back(
            {std::string(run.what) + ": stopped", [this] { audio_stop_at_ = audio_records_.size(); }, nullptr, 100000});
        steps_.push_back({std::string(run.what) + ": checked",
                          [this, run] {
                              std::string what = run.what;
                              check(audio_records_.size() == audio_stop_at_, what + ": no record after the stop");
                              size_t live = audio_stop_at_ - audio_run_from_;
                              check(live >= 600000 / kBlockUs - 2 && live <= 600000 / kBlockUs + 3,
                                    what + ": a live record every 20 ms");
                              if (audio_stop_at_ > audio_run_from_) {
                                  const WakrelRecord& h = audio_records_[audio_run_from_];
                                  size_t held = h.payload.size() >= kSubPacket + kHead
                                                    ? h.payload.size() - kSubPacket - kHead
                                                    : 0;
                                  check(h.type == kHistoryType && held / kAllFrameBytes >= run.min_frames &&
                                            held / kAllFrameBytes <= run.max_frames,
                                        what + ": the history holds the seconds before");
                              }
                              check_audio_run(audio_run_from_, audio_stop_at_, what, kAllChannels);
                          },
                          nullptr, 1});
    }
    steps_.push_back({"radez-audio: the voice trigger heard the tone",
                      [this] {
                          bool one =
                              triggers_.size() == 1 && triggers_[0].type == 197 && triggers_[0].payload.size() >= 16;
                          check(one, "radez-audio: one trigger record 197 from the capture 'lai ' runs");
                          if (!one) return;
                          // The tone plays from 1.6 s to 2.6 s of the capture, 'lpai' streams from 1.5 s.
                          uint64_t at = get_le(triggers_[0].payload, 0, 8), sample = get_le(triggers_[0].payload, 8, 8);
                          check(at > lpai_asked_us_ && sample >= 16000 * 14 / 10 && sample <= 16000 * 26 / 10,
                                "radez-audio: the trigger's keyword lies in the tone and comes while 'lpai' streams");
                          if (one)
                              link_.say("wakrel: radez-audio: the voice trigger heard the tone while 'lpai' streamed");
                      },
                      nullptr, 1});
    add_lp_input_step("radez-audio: 'lai ' stops the capture", kLai, kIdle);
    add_accepted_step("radez-audio: the voice trigger is reset", kVoiceTrigger, 36, {});
    // Two microphones: the channel control of 'lpai' ({available, enabled,
    // voice trigger, host}) taken while the capture is stopped (refused
    // while it runs); a second capture session carries them, and only its
    // own samples.
    auto control = [this](const std::string& what, std::vector<uint32_t> c, uint32_t status) {
        steps_.push_back({what,
                          [this, c] {
                              std::vector<uint8_t> in = words({kLpai, 301, 16});
                              for (uint32_t v : c) put_le(in, v);
                              request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeSet, 42, in));
                          },
                          [this, what, status](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kFramework, tag_)) return false;
                              check(status_of(*r) == status && r->payload.size() == 4, what);
                              return true;
                          }});
    };
    control("radez-audio: two microphones for the host", {0x1F, 0x03, 0x02, 0x03}, 0);
    add_lp_input_step("radez-audio: 'lai ' captures two microphones", kLai, kRunning);
    control("radez-audio: no channel control while the capture runs", {0x1F, 0x1F, 0x1, 0x1F}, 0xE00002D5);
    steps_.push_back({"radez-audio: 0.5 s of two microphones", [] {}, nullptr, 500000});
    steps_.push_back(
        {"radez-audio: two microphones (asked)", [this] { audio_run_from_ = audio_records_.size(); }, nullptr, 1});
    add_lp_input_step("radez-audio: 'lpai' streams two microphones", kLpai, kRunning);
    steps_.push_back({"radez-audio: two microphones for 0.3 s", [] {}, nullptr, 300000});
    add_lp_input_step("radez-audio: 'lpai' stops the two", kLpai, kIdle);
    steps_.push_back({"radez-audio: two microphones checked",
                      [this] {
                          audio_stop_at_ = audio_records_.size();
                          check_audio_run(audio_run_from_, audio_stop_at_, "radez-audio: two microphones", 2);
                      },
                      nullptr, 1});
    add_lp_input_step("radez-audio: 'lai ' stops the two", kLai, kIdle);
    control("radez-audio: every microphone again", {0x1F, 0x1F, 0x1, 0x1F}, 0);
}

}  // namespace sim
