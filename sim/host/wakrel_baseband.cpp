// The host's checks of the baseband link (with 'bbOn' patched): an echo
// request through "baseband" wakes the baseband (the wake message both
// ways), reaches it and is answered, the answer is kept for command 33,
// and the link then sleeps (the sleep message both ways); the baseband
// then wakes the hub on its wake line, the hub answers after its delay,
// echoes the baseband's request inverted and goes to sleep after the
// idle time-out. The link counters of property 208 count both wakes.
#include "sim/board/wakrel_board.h"
#include "sim/host/host_link.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint32_t kSubBaseband = 3;
constexpr uint16_t kSend = 0, kTypedSend = 32, kLastAnswer = 33, kGetProperty = 10;
constexpr uint32_t kStatistics = 208;
constexpr size_t kLinkCounters = 64;  // offset of the link counters in the statistics record
constexpr uint64_t kSettleUs = 30000, kSleepUs = 120000;

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::string hex_bytes(const std::vector<uint8_t>& v, size_t from) {
    std::string out;
    for (size_t i = from; i < v.size(); ++i) out += host_format(i == from ? "%02x" : " %02x", v[i]);
    return out;
}

}  // namespace

void WakrelPeer::add_baseband_steps() {
    BasebandPeer& modem = board_->baseband();
    steps_.push_back({"baseband echo request (command 0)",
                      [this] {
                          request(kMisc, kSubBaseband, kSend, {0x11, 0x22, 0x33});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kSend, tag_)) return false;
                          check(status_of(*r) == 0, "the baseband service queues the echo request");
                          return true;
                      }});
    steps_.push_back({"baseband typed send, too short (command 32)",
                      [this] { request(kMisc, kSubBaseband, kTypedSend, {0x41}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kTypedSend, tag_)) return false;
                          check(status_of(*r) == 0xE00002C2, "a typed send of one byte is refused with 0xe00002c2");
                          return true;
                      }});
    steps_.push_back({"baseband link wakes the baseband", [] {}, nullptr, kSettleUs});
    steps_.push_back({"baseband answer kept (command 33)", [this] { request(kMisc, kSubBaseband, kLastAnswer, {}); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kLastAnswer, tag_)) return false;
                          link_.say("wakrel: baseband echo answer " + hex_bytes(r->payload, 4));
                          check(status_of(*r) == 0 &&
                                    r->payload == std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xDD, 0xCC},
                                "command 33 returns the baseband's echo answer");
                          return true;
                      }});
    steps_.push_back({"baseband link goes to sleep", [] {}, nullptr, kSleepUs});
    steps_.push_back({"baseband wakes the hub",
                      [&modem] {
                          modem.wake_hub({BasebandPeer::Frame{BasebandPeer::kEcho, 1, 0, {0x5A, 0xA5}}});
                      },
                      nullptr, kSleepUs});
    steps_.push_back(
        {"baseband link counters (property 208)",
         [this] {
             request(kMisc, kSubBaseband, kGetProperty, {uint8_t(kStatistics), 0, 0, 0});
         },
         [this, &modem](uint32_t, const WakrelRecord* r, uint64_t) {
             if (!response(r, kGetProperty, tag_)) return false;
             link_.say("wakrel: baseband handshake " + joined(modem.events()));
             const std::vector<std::string> want = {"hub wake",     "answer wake", "echo",      "hub sleep",
                                                    "answer sleep", "hub wake",    "hub sleep", "answer sleep"};
             check(modem.events() == want, "the link wakes and sleeps with the baseband both ways");
             bool answered = false;
             for (const BasebandPeer::Frame& f : modem.received())
                 answered |=
                     f.type == BasebandPeer::kEchoAnswer && f.payload == std::vector<uint8_t>{0, 0, 0, 0, 0xA5, 0x5A};
             check(answered, "the hub answers the baseband's echo request inverted");
             const size_t at = 4 + kLinkCounters;
             bool ok = status_of(*r) == 0 && r->payload.size() == 4 + 88;
             uint32_t attempts = ok ? uint32_t(get_le(r->payload, at, 4)) : 0;
             uint32_t wakes = ok ? uint32_t(get_le(r->payload, at + 4, 4)) : 0;
             uint32_t peer_wakes = ok ? uint32_t(get_le(r->payload, at + 20, 4)) : 0;
             link_.say(host_format("wakrel: baseband wakes %u of %u, by the baseband %u", wakes, attempts, peer_wakes));
             check(ok && attempts == 1 && wakes == 1 && peer_wakes == 1, "the link counts one wake of each side");
             return true;
         }});
    steps_.push_back({"baseband typed send (command 32)",
                      [this] {
                          request(kMisc, kSubBaseband, kTypedSend, {uint8_t(BasebandPeer::kEcho), 0x44, 0x55});
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kTypedSend, tag_)) return false;
                          check(status_of(*r) == 0, "the baseband service queues a typed send");
                          return true;
                      }});
}

}  // namespace sim
