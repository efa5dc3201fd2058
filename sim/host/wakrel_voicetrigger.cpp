// The host's side of "radez-voicetrigger": its commands (32 ping, 33
// hello, 34 configure with the test detector's blob in a host buffer, 35
// start, 36 reset, 37 the test trigger), its properties 0-20 and its
// trigger records 197-200, each held to its layout: a 24-byte header of
// the record's own (payload 156, version 2, the type, the event number,
// the time) and the 156-byte event (time, sample count, trigger length,
// state size 20 and the state).
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kGet = 10, kSet = 4;
constexpr uint16_t kPing = 32, kHello = 33, kConfigure = 34, kStart = 35, kReset = 36, kTest = 37;
constexpr uint32_t kNotReady = 0xE00002D8, kBadArgument = 0xE00002C2, kNotWritable = 0xE00002CF;
constexpr uint32_t kCallbackProperty = 106, kRefused = 0xE00002BC;
constexpr uint32_t kStateProperty = 1, kRateProperty = 5, kPacketsProperty = 9;
// Four ASCII letters packed with the first in the high byte: 0x72 0x65 0x64 0x79 is "redy" and
// 0x72 0x75 0x6E 0x6E is "runn".
constexpr uint32_t kReady = 0x72656479, kRunning = 0x72756E6E;
// The state area runs from offset 28 to the end of the event, 128 bytes, of which the state fills
// the first 20.
constexpr size_t kEventBytes = 156, kStateBytes = 20;
constexpr char kVersionPrefix[] = "CorvaneRadezVoiceTriggerController v11.5 built: ";

std::vector<uint8_t> word(uint32_t value) {
    std::vector<uint8_t> v;
    put_le(v, value);
    return v;
}

// The text of an answer after its status word, up to its terminator.
std::string text_of(const std::vector<uint8_t>& payload) {
    // Starts at 4 to skip the status word. A payload of four bytes or fewer gives an empty string.
    std::string s;
    for (size_t i = 4; i < payload.size() && payload[i] != 0; ++i) s += char(payload[i]);
    return s;
}

// The test detector the build writes (alwayson/audio/voicetrigger/tools).
std::vector<uint8_t> test_detector() {
    // The path is a macro set by the build. A file that cannot be opened gives an empty vector,
    // which send_test_detector reports. The stream-buffer iterator reads raw bytes and does not
    // skip whitespace values.
    std::ifstream f(WAKREL_TEST_DETECTOR, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// A trigger record of 197..200 on the voice-trigger endpoint, checked
// against its layout; the final ones are kept.
void WakrelPeer::keep_voicetrigger(uint32_t endpoint, const WakrelRecord& r) {
    // Other records are left alone without a complaint, so this can be handed records of any
    // endpoint and type.
    if (endpoint != kVoiceTrigger || r.category != 0 || r.type < 197 || r.type > 200) return;
    const std::vector<uint8_t>& p = r.payload;
    // The record's length counts the event alone, without the header, so it must equal the
    // payload's size.
    check(r.length == kEventBytes && p.size() == kEventBytes && r.version == 2 && r.flags == 0 && r.extra == 0,
          host_format("radez-voicetrigger: record %u is a 24-byte header and a 156-byte event", unsigned(r.type)));
    // The fields below are read at fixed offsets up to the last byte, so a record of another size
    // stops here after its failed check.
    if (p.size() != kEventBytes) return;
    // Three 64-bit fields at 0, 8 and 16, then the 32-bit state size at 24; the state itself
    // starts at 28.
    uint64_t timestamp = get_le(p, 0, 8), samples = get_le(p, 8, 8), length = get_le(p, 16, 8);
    uint32_t state_bytes = uint32_t(get_le(p, 24, 4));
    check(state_bytes == kStateBytes, "radez-voicetrigger: the event's state is 20 bytes");
    bool tail_zero = true;
    // From 28 + 20 = 48 up to 155: the 108 bytes the state does not use. Anything left over there
    // would be leaked memory or a wrong size.
    for (size_t i = 28 + kStateBytes; i < kEventBytes; ++i) tail_zero &= p[i] == 0;
    check(tail_zero, "radez-voicetrigger: the state area past the state is zero");
    // The casts match %llu, because uint64_t is a different type on different platforms.
    link_.say(host_format("wakrel: trigger record %u #%u at %llu us, sample %llu, length %llu", unsigned(r.type),
                          unsigned(r.value), (unsigned long long)timestamp, (unsigned long long)samples,
                          (unsigned long long)length));
    // The test trigger's step ends when this list is no longer empty, so that step depends on
    // records being kept.
    if (keeps_records()) triggers_.push_back(r);
}

// Command 34 with the test detector's blob in a host buffer.
void WakrelPeer::send_test_detector() {
    // Builds its packet by hand instead of going through request(), because the command's data
    // lies in host memory and the record carries just addresses and sizes. The script's detector
    // line sends it too.
    std::vector<uint8_t> blob = test_detector();
    uint64_t in = 0, out = 0;
    if (blob.empty()) return check(false, "radez-voicetrigger: no test detector blob");
    // The second buffer is not asked for when the first one fails. In either case nothing is sent.
    if (!link_.allocate(blob.size(), &in) || !link_.allocate(4096, &out))
        return link_.say("# host: no memory for the host buffers");
    // The blob must be in memory before the packet goes out, since the firmware may read it as
    // soon as the command arrives.
    link_.dram().write(in, blob.data(), blob.size());
    // The record's data is 28 bytes: four zero bytes, the address of the out buffer, that of the
    // blob, the number 64 and the blob's size. The out address comes before the in address.
    std::vector<uint8_t> p = {0, 0, 0, 0};
    put_le(p, out);
    put_le(p, in);
    put_le(p, uint32_t(64));
    put_le(p, uint32_t(blob.size()));
    Endpoint& e = endpoints_[kVoiceTrigger];
    // The tag is advanced here so that a matcher comparing with tag_ finds this command's answer.
    // The endpoint's sequence number moves on as well, for the packet after this one.
    send_packet(kVoiceTrigger, 0, wakrel_packet({wakrel_record(kConfigure, 3, ++tag_, p)}, e.sequence++));
}

void WakrelPeer::add_voicetrigger_configure_step(const std::string& what) {
    steps_.push_back({what, [this] { send_test_detector(); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kConfigure, tag_)) return false;
                          check(status_of(*r) == 0, "radez-voicetrigger: the test detector configures");
                          return true;
                      }});
}

// Reads one 32-bit property and lets ok judge the value; what serves both as the step's name and
// as the text of its check.
void WakrelPeer::add_voicetrigger_property_step(const std::string& what, uint32_t id,
                                                std::function<bool(uint32_t)> ok) {
    // ok is captured by copy, as the step runs long after the caller's function object is gone.
    steps_.push_back({what, [this, id] { request(kVoiceTrigger, 0, kGet, word(id)); },
                      [this, what, ok](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kGet, tag_)) return false;
                          // Eight bytes are the status word and the value. The size is tested
                          // before the value is read, so ok is not called on a shorter answer,
                          // which fails the check.
                          bool four = r->payload.size() == 8;
                          check(status_of(*r) == 0 && four && ok(uint32_t(get_le(r->payload, 4, 4))), what);
                          return true;
                      }});
}

// The steps follow the service through its states, and each counts on the one before: start is
// refused until the detector is configured, the state reads 'runn' after start, and the test
// trigger is sent while running.
void WakrelPeer::add_voicetrigger_steps() {
    steps_.push_back({"radez-voicetrigger _hello (33)", [this] { request(kVoiceTrigger, 0, kHello, {}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kHello, tag_)) return false;
                          std::string text = text_of(r->payload);
                          link_.say("wakrel: voice trigger \"" + text + "\"");
                          // The prefix, "Mmm dd yyyy hh:mm:ss", then the terminator.
                          size_t prefix = sizeof kVersionPrefix - 1;
                          // sizeof counts the literal's terminator, hence the - 1: prefix is 48
                          // and the payload 4 + 48 + 20 + 1 = 73 bytes. "Mmm dd yyyy" takes 11
                          // characters, so a space stands at prefix + 11 and, after two digits of
                          // the hour, a colon at prefix + 14.
                          bool ok = status_of(*r) == 0 && r->payload.size() == 4 + prefix + 20 + 1 &&
                                    text.rfind(kVersionPrefix, 0) == 0 && r->payload.back() == 0 &&
                                    text[prefix + 11] == ' ' && text[prefix + 14] == ':';
                          check(ok, "radez-voicetrigger: _hello answers its version text and build time");
                          return true;
                      }});
    // Must stay ahead of the configure step, after which the same command is accepted.
    steps_.push_back({"radez-voicetrigger _start before _configure", [this] { request(kVoiceTrigger, 0, kStart, {}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kStart, tag_)) return false;
                          check(status_of(*r) == kNotReady,
                                "radez-voicetrigger: _start unconfigured answers 0xe00002d8");
                          return true;
                      }});
    // Read after the refused start, so it also shows that the refusal did not change the state.
    add_voicetrigger_property_step("radez-voicetrigger: property 1 reads 'redy'", kStateProperty,
                                   [](uint32_t v) { return v == kReady; });
    steps_.push_back({"radez-voicetrigger set property 3",
                      [this] {
                          // Eight bytes, the property number 3 and the value 4: well formed, so
                          // that the refusal concerns the write and not the length.
                          std::vector<uint8_t> data = word(3);
                          put_le(data, uint32_t(4));
                          request(kVoiceTrigger, 0, kSet, data);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSet, tag_)) return false;
                          check(status_of(*r) == kNotWritable, "radez-voicetrigger: its properties take no writes");
                          return true;
                      }});
    // One byte short of the two that the accepted test command further down sends.
    steps_.push_back({"radez-voicetrigger one-byte test command", [this] { request(kVoiceTrigger, 0, kTest, {0}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kTest, tag_)) return false;
                          check(status_of(*r) == kBadArgument,
                                "radez-voicetrigger: a one-byte test command is refused");
                          return true;
                      }});
    add_voicetrigger_configure_step("radez-voicetrigger _configure the test detector (34, host buffer)");
    add_accepted_step("radez-voicetrigger _start (35)", kVoiceTrigger, kStart, {});
    add_voicetrigger_property_step("radez-voicetrigger: property 1 reads 'runn'", kStateProperty,
                                   [](uint32_t v) { return v == kRunning; });
    add_voicetrigger_property_step("radez-voicetrigger: property 5 reads 16000", kRateProperty,
                                   [](uint32_t v) { return v == 16000; });
    steps_.push_back({"radez-voicetrigger ping (32)",
                      [this] {
                          request(kVoiceTrigger, 0, kPing, {7, 8, 9});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kPing, tag_)) return false;
                          // The answer is the four status bytes followed by the three bytes sent,
                          // seven in all.
                          check(status_of(*r) == 0 && r->payload == std::vector<uint8_t>({0, 0, 0, 0, 7, 8, 9}),
                                "radez-voicetrigger: ping answers what was sent");
                          return true;
                      }});
    // The test command: a final trigger one second later, as if detected.
    steps_.push_back({"radez-voicetrigger test trigger after 1 s (37)",
                      [this] {
                          // Cleared before the request so that a trigger kept earlier cannot end
                          // this step or upset the count of one.
                          triggers_.clear();
                          request(kVoiceTrigger, 0, kTest, {0, 1});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          // The answer is checked but does not end the step. The second byte sent,
                          // 1, comes back as a 32-bit number after the status word: 01 00 00 00.
                          if (response(r, kTest, tag_))
                              check(status_of(*r) == 0 && r->payload == std::vector<uint8_t>({0, 0, 0, 0, 1, 0, 0, 0}),
                                    "radez-voicetrigger: the test command answers its argument");
                          // keep_voicetrigger fills this list. The time allowed, 1.5 s, covers the
                          // one-second delay and leaves half a second to spare.
                          return !triggers_.empty();
                      },
                      1500000});
    steps_.push_back({"radez-voicetrigger test trigger record",
                      [this] {
                          // The count is tested first because triggers_[0] exists only if a record
                          // was kept. Two records fail as well as none.
                          bool one = triggers_.size() == 1;
                          check(one && triggers_[0].type == 197 && triggers_[0].value == 1,
                                "radez-voicetrigger: the test trigger is final trigger record 197 number 1");
                          link_.say("wakrel: voice trigger records checked");
                      },
                      nullptr, 1000});
    add_accepted_step("radez-voicetrigger _reset (36)", kVoiceTrigger, kReset, {});
    // The audio service's callback property takes a function the firmware
    // calls: from the host it is refused, whatever the record holds.
    steps_.push_back({"radez-audio property 106 from the host",
                      [this] {
                          std::vector<uint8_t> data = word(kCallbackProperty);
                          // resize fills just the new bytes, so the property number stays in front
                          // of sixteen bytes of 0x41, 20 bytes in all.
                          data.resize(4 + 16, 0x41);
                          request(kAudio, 0, kSet, data);
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSet, tag_)) return false;
                          check(status_of(*r) == kRefused, "radez-audio: property 106 from the host is refused");
                          return true;
                      }});
    // The service had been started before, so a count of 0 here shows that the reset cleared it.
    add_voicetrigger_property_step("radez-voicetrigger: property 9 reads 0 after the reset", kPacketsProperty,
                                   [](uint32_t v) { return v == 0; });
}

}  // namespace sim
