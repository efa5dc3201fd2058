// The host's side of "radez-audio": its version and board-name properties,
// the framework command packet (command 32: a 36-byte header {destination,
// command, sequence, 0, u64 time, payload XOR, total length, spare} then
// the payload) for ping and the node id of index 0, the callback property
// read empty, an unknown command refused, a suspend and resume (39), and
// the endpoint stopped and started (the host asleep, then awake).
#include <string>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kGet = 10, kFramework = 32, kUnknown = 33, kSuspendResume = 39;
constexpr uint32_t kUnsupported = 0xE00002C7;
constexpr uint32_t kPing = 0xC3000000, kGetNodeId = 0xC3000001, kAttach = 0xC3000002, kDetach = 0xC3000003,
                   kNodeGet = 0xC3000004;
constexpr uint32_t kBusy = 0xE00002D5, kNodeCountProperty = 13;
// Identifiers are four-character codes with the first character in the top byte, so 0x6C706169 is
// 'lpai'; 'lai ' ends in a space (0x20) to fill its four bytes.
constexpr uint32_t kLpai = 0x6C706169, kLai = 0x6C616920, kHostClient = 0x686F7374, kOtherClient = 0x6F746872;
// The nine words that wakrel_framework_packet writes before the payload; the total length field
// counts them too.
constexpr size_t kHeaderBytes = 36;

void put_word(std::vector<uint8_t>& v, uint32_t value) { put_le(v, value); }

// A payload of one u32, such as a property id or a node index. Longer payloads start from it and
// grow with put_word.
std::vector<uint8_t> word(uint32_t value) {
    std::vector<uint8_t> v;
    put_word(v, value);
    return v;
}

}  // namespace

// A framework command packet to no node in particular, its XOR over the
// payload's whole words.
std::vector<uint8_t> wakrel_framework_packet(uint32_t command, uint32_t sequence, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p;
    uint32_t sum = 0;
    // Bytes past the last whole word are sent but do not enter the XOR, and an empty payload gives
    // 0. For the payload {'lpai', 300, 4} the sum is 0x6C706169 ^ 0x12C ^ 4 = 0x6C706041.
    for (size_t i = 0; i + 4 <= payload.size(); i += 4) sum ^= uint32_t(get_le(payload, i, 4));
    // The order of these calls is the wire layout: the command lands at byte 4, where
    // framework_answer_limit reads it, the XOR at byte 24 and the total length at byte 28. A word
    // added or dropped here shifts all that follow.
    put_word(p, 0xFFFFFFFF);
    put_word(p, command);
    put_word(p, sequence);
    put_word(p, 0);
    // This zero and the next are the two halves of the u64 time.
    put_word(p, 0);
    put_word(p, 0);
    put_word(p, sum);
    // Header and payload together: 36 for a ping without payload, 48 for a node property read with
    // its three words.
    put_word(p, uint32_t(payload.size() + kHeaderBytes));
    put_word(p, 0);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Only queues steps; nothing is sent while this runs. A step holds its description, the action
// that sends, and a matcher that sees incoming messages. The matchers return false for a message
// that is not the awaited one and true once it came, even when check() got a failed result, so a
// wrong answer does not hold up the steps after it. The order matters: later steps use the node
// ids and attachments that earlier ones left.
void WakrelPeer::add_audio_steps() {
    struct TextProperty {
        uint32_t id;
        // Bytes expected after the status word, zero padding included: 6 for "19.11" and its NUL,
        // 16 for "tabrik4" and nine zeros. It must not be less than the text's length, or the copy
        // into the expected bytes would run past their end.
        size_t size;
        const char* text;
    };
    // The version with its terminator; the board name in its 16-byte buffer.
    static const TextProperty kTexts[] = {{103, 6, "19.11"}, {105, 16, "tabrik4"}};
    // The lambdas run after this loop has ended, so they hold copies of t and what; a reference to
    // what would dangle.
    for (const TextProperty& t : kTexts) {
        std::string what = "radez-audio: property " + std::to_string(t.id) + " reads \"" + t.text + "\"";
        steps_.push_back({what, [this, t] { request(kAudio, 0, kGet, word(t.id)); },
                          [this, what, t](uint32_t, const WakrelRecord* r, uint64_t) {
                              // tag_ is read through this when the message arrives, so it is the
                              // value at that time and not the one from when the step was queued.
                              if (!response(r, kGet, tag_)) return false;
                              std::vector<uint8_t> expected(t.size, 0);
                              std::string text = t.text;
                              std::copy(text.begin(), text.end(), expected.begin());
                              // The size is compared first because taking begin() + 4 of a shorter
                              // payload would be undefined. Property 103 must answer 4 + 6 = 10
                              // bytes and property 105 4 + 16 = 20.
                              bool ok = status_of(*r) == 0 && r->payload.size() == 4 + t.size &&
                                        std::vector<uint8_t>(r->payload.begin() + 4, r->payload.end()) == expected;
                              check(ok, what);
                              if (ok) link_.say(what);
                              return true;
                          }});
    }
    steps_.push_back({"radez-audio: property 106 reads nothing", [this] { request(kAudio, 0, kGet, word(106)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kGet, tag_)) return false;
                          // Four bytes are the status word alone, so this property has to succeed
                          // without carrying a value.
                          check(status_of(*r) == 0 && r->payload.size() == 4,
                                "radez-audio: property 106 reads nothing");
                          return true;
                      }});
    steps_.push_back({"radez-audio: framework ping",
                      [this] { request(kAudio, 0, kFramework, wakrel_framework_packet(kPing, 1, {})); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          bool ok = status_of(*r) == 0 && r->payload.size() == 4;
                          check(ok, "radez-audio: the framework ping answers with nothing");
                          if (ok) link_.say("wakrel: radez-audio framework ping answered");
                          return true;
                      }});
    // Back to back with a header claiming more than the packet carries.
    steps_.push_back({"radez-audio: node id of index 0",
                      [this] {
                          std::vector<uint8_t> overlong = wakrel_framework_packet(kPing, 2, {});
                          // Byte 28 is the low byte of the total length. A ping without payload
                          // has 36 (0x24) there; 0xFF makes the header claim 255 bytes while 36
                          // are sent.
                          overlong[28] = 0xFF;
                          request(kAudio, 0, kFramework, overlong);
                          // Must stay the second request of this step: the matcher takes tag_ for
                          // this one and tag_ - 1 for the overlong packet.
                          request(kAudio, 0, kFramework, wakrel_framework_packet(kGetNodeId, 3, word(0)));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          // The refusal is checked in passing and does not end the step, which
                          // goes on waiting for the node id. r is tested here because it is read
                          // before response() is asked. The cast keeps the difference in 16 bits,
                          // so a tag_ of 0 gives 0xFFFF.
                          if (r && r->category == 2 && r->value == uint16_t(tag_ - 1))
                              check(status_of(*r) == 0xE00002C2, "radez-audio: an overlong packet is refused");
                          if (!response(r, kFramework, tag_)) return false;
                          bool ok = status_of(*r) == 0 && r->payload.size() == 8 && get_le(r->payload, 4, 4) != 0;
                          // A four-character code is a u32 whose first character is its top byte.
                          std::string id;
                          // With ok false the loop body never runs, so a short payload is not
                          // read. The shifts 24, 16, 8 and 0 turn 0x61707372 into "apsr"; shift
                          // has to be signed for the loop to end below 0.
                          for (int shift = 24; ok && shift >= 0; shift -= 8)
                              id += char(get_le(r->payload, 4, 4) >> shift);
                          check(ok, "radez-audio: the node id of index 0 is a four-character code");
                          if (ok) link_.say("wakrel: radez-audio node 0 is '" + id + "'");
                          return true;
                      }});
    steps_.push_back({"radez-audio: command 33 is unknown", [this] { request(kAudio, 0, kUnknown, word(0)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kUnknown, tag_)) return false;
                          // A refusal too must be the bare status word, with no stray bytes after
                          // it.
                          bool ok = status_of(*r) == kUnsupported && r->payload.size() == 4;
                          check(ok, "radez-audio: command 33 answers 0xe00002c7 and nothing else");
                          if (ok) link_.say("wakrel: radez-audio command 33 refused");
                          return true;
                      }});
    // The graph: sixteen nodes, the driver information first (the lowest id),
    // the two low-power inputs among them.
    steps_.push_back({"radez-audio: node count", [this] { request(kAudio, 0, kGet, word(kNodeCountProperty)); },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kGet, tag_)) return false;
                          bool ok = status_of(*r) == 0 && r->payload.size() == 8 && get_le(r->payload, 4, 4) == 16;
                          check(ok, "radez-audio: the framework holds sixteen nodes");
                          return true;
                      }});
    for (uint32_t index = 0; index < 12 + 4; ++index)
        steps_.push_back({"radez-audio: node id " + std::to_string(index),
                          [this, index] {
                              // Sequences 10 to 25. Some numbers come again in later steps, which
                              // does no harm to the matching here, as it goes by tag_ and not by
                              // the sequence.
                              request(kAudio, 0, kFramework,
                                      wakrel_framework_packet(kGetNodeId, 10 + index, word(index)));
                          },
                          [this](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kFramework, tag_)) return false;
                              bool ok = status_of(*r) == 0 && r->payload.size() == 8;
                              check(ok, "radez-audio: a node id answers one u32");
                              // Appended in the order of the index, which the sorting check below
                              // relies on. A failed answer adds nothing, so later ids then sit one
                              // place lower than their index.
                              if (ok) audio_nodes_.push_back(uint32_t(get_le(r->payload, 4, 4)));
                              return true;
                          }});
    steps_.push_back({"radez-audio: the low-power inputs are nodes",
                      [this] {
                          // This step sends nothing and has no matcher. The checks sit in its
                          // action because audio_nodes_ is filled only as the steps before it run.
                          bool lpai = false, lai = false;
                          for (uint32_t id : audio_nodes_) {
                              lpai |= id == kLpai;
                              lai |= id == kLai;
                          }
                          check(lpai && lai, "radez-audio: 'lpai' and 'lai ' are in the graph");
                          // The table is sorted by identifier: the power source 'apsr' first.
                          bool sorted = !audio_nodes_.empty(), dvif = false;
                          for (size_t i = 0; i < audio_nodes_.size(); ++i) {
                              // The test for i == 0 comes first so that i - 1 cannot wrap. The
                              // comparison is strict, so a duplicate id fails as well. With the
                              // first character on top, numeric order is alphabetical: 'apsr'
                              // 0x61707372 is below 'dvif' 0x64766966.
                              sorted &= i == 0 || audio_nodes_[i - 1] < audio_nodes_[i];
                              dvif |= audio_nodes_[i] == 0x64766966;
                          }
                          // sorted starts false for an empty list, which keeps audio_nodes_[0]
                          // from being read when no id was collected.
                          check(sorted && dvif && audio_nodes_[0] == 0x61707372,
                                "radez-audio: the nodes by index are sorted, 'apsr' first, 'dvif' among them");
                          if (lpai && lai) link_.say("wakrel: radez-audio low-power inputs listed");
                      },
                      nullptr, 1000});
    // 'lpai' is the host's: its flag reads 1; one client attaches, a second is
    // refused until the first lets go.
    steps_.push_back({"radez-audio: 'lpai' flag",
                      [this] {
                          // A property read carries three words: the node, the property and the
                          // size of the value asked for. The answer is the status, the size
                          // returned and the value, here 4 + 4 + 4 = 12 bytes.
                          std::vector<uint8_t> in = word(kLpai);
                          put_word(in, 300);
                          put_word(in, 4);
                          request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeGet, 20, in));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          bool ok = status_of(*r) == 0 && r->payload.size() == 12 && get_le(r->payload, 4, 4) == 4 &&
                                    get_le(r->payload, 8, 4) == 1;
                          check(ok, "radez-audio: 'lpai' property 300 reads {size 4, 1}");
                          return true;
                      }});
    // The chip name: ten bytes, "Z5540" and zeros.
    steps_.push_back({"radez-audio: 'dvif' chip name",
                      [this] {
                          std::vector<uint8_t> in = word(0x64766966);
                          put_word(in, 201);
                          // Asks for 16 bytes, more than the name has; the answer's size word must
                          // give the 10 actually returned.
                          put_word(in, 16);
                          request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeGet, 21, in));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          std::vector<uint8_t> chip = {'Z', '5', '5', '4', '0', 0, 0, 0, 0, 0};
                          // The whole answer is 4 + 4 + 10 = 18 bytes, and that is tested before
                          // the bytes from offset 8 on are compared.
                          bool ok = status_of(*r) == 0 && r->payload.size() == 8 + chip.size() &&
                                    get_le(r->payload, 4, 4) == chip.size() &&
                                    std::vector<uint8_t>(r->payload.begin() + 8, r->payload.end()) == chip;
                          check(ok, "radez-audio: 'dvif' property 201 reads the 10-byte chip name");
                          return true;
                      }});
    struct Attach {
        // client is sent with an attach only and stays 0 in the detach rows; status is the answer
        // the row expects.
        uint32_t command, client, status;
        const char* what;
    };
    // The rows depend on each other and run in this order: the busy answer needs the host's attach
    // before it, and the fourth row needs the detach. The last row leaves 'lpai' with no client.
    static const Attach kAttachments[] = {{kAttach, kHostClient, 0, "radez-audio: the host attaches 'lpai'"},
                                          {kAttach, kOtherClient, kBusy, "radez-audio: a second client is refused"},
                                          {kDetach, 0, 0, "radez-audio: the host detaches 'lpai'"},
                                          {kAttach, kOtherClient, 0, "radez-audio: 'lpai' free again"},
                                          {kDetach, 0, 0, "radez-audio: 'lpai' detached"}};
    for (const Attach& a : kAttachments)
        steps_.push_back({a.what,
                          [this, a] {
                              std::vector<uint8_t> in = word(kLpai);
                              // An attach has a payload of two words, 44 bytes in total with the
                              // header; a detach names the node alone, 40 bytes.
                              if (a.command == kAttach) put_word(in, a.client);
                              request(kAudio, 0, kFramework, wakrel_framework_packet(a.command, 30, in));
                          },
                          [this, a](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kFramework, tag_)) return false;
                              check(status_of(*r) == a.status && r->payload.size() == 4, a.what);
                              return true;
                          }});
    for (uint32_t value : {0u, 1u}) {
        std::string what = "radez-audio: suspend/resume (39) value " + std::to_string(value);
        steps_.push_back({what, [this, value] { request(kAudio, 0, kSuspendResume, word(value)); },
                          [this, what](uint32_t, const WakrelRecord* r, uint64_t) {
                              if (!response(r, kSuspendResume, tag_)) return false;
                              check(status_of(*r) == 0 && r->payload.size() == 4, what);
                              return true;
                          }});
    }
    // The endpoint stopped and started again: the firmware hears the host
    // go to sleep and wake, and its microphones' clock policy with it.
    struct Transition {
        // Message codes, carried in bits 48 to 55 of the 64-bit message: the one the host sends
        // and the one that must come back.
        uint8_t send, answer;
        const char* what;
    };
    // Stop comes before start, so the endpoint is running again when these steps are done.
    static const Transition kTransitions[] = {{0xA4, 0x87, "the host stops \"radez-audio\""},
                                              {0xA3, 0x86, "the host starts \"radez-audio\" again"}};
    // These go out as bare messages through link_.send, not as requests, so there is no tag to
    // match. The code is widened to 64 bits before the shift, as a shift by 48 does not fit an
    // int.
    for (const Transition& t : kTransitions)
        steps_.push_back({t.what, [this, t] { link_.send(kAudio, uint64_t(t.send) << 48); },
                          [t](uint32_t endpoint, const WakrelRecord*, uint64_t m) {
                              // Both the endpoint and the code must match, so a message from
                              // another endpoint cannot end the step. The cast drops the bits
                              // above 55.
                              return endpoint == kAudio && uint8_t(m >> 48) == t.answer;
                          }});
}

}  // namespace sim
