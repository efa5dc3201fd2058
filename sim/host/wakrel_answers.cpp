// The most data an inline answer of the hub may carry after its status
// word, by the layouts of the requests the host model sends: a set
// property answers nothing, a dictionary, baseband or scheduling command
// nothing, property 48 a u32, the light sensors' mode property a byte, an
// echo what was sent. An answer longer than that carries bytes the
// service never wrote.
#include <limits>

#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr size_t kAny = std::numeric_limits<size_t>::max();
constexpr uint16_t kSet = 4, kGet = 10, kEcho = 0;
constexpr uint32_t kSubApp = 0, kSubBaseband = 3, kSubWakeHint = 2;
constexpr uint32_t kInstance = 48, kLightMode = 215;

// Dictionary codes: counts, sums, events, values (now or when due), flush
// and enable.
constexpr uint16_t kDictionaryCodes[] = {5, 8, 9, 19, 20, 21, 22, 23, 24, 30};
// The application's commands without output: scheduled panic and wake,
// DRAM hold, the one-second hold, test bits, the hook, the banner.
constexpr uint16_t kAppSilent[] = {32, 33, 34, 37, 38, 42, 45};
// The baseband service's sends (plain and typed) and its no-op.
constexpr uint16_t kBasebandSilent[] = {0, 29, 32};
constexpr uint16_t kAddBuffer = 25, kRemoveBuffer = 26;
// The voice trigger's ping, and its commands that answer nothing or a u32.
constexpr uint16_t kPing = 32, kVoiceConfigure = 34, kVoiceStart = 35, kVoiceReset = 36, kVoiceTest = 37;

// The audio service: command 32 carries a framework packet; ping answers
// nothing, a node id one u32, attach and detach nothing.
constexpr uint16_t kAudioUnknown = 33, kAudioSuspend = 39;
size_t framework_answer_limit(const std::vector<uint8_t>& packet) {
    if (packet.size() < 36) return 0;
    uint32_t command = uint32_t(get_le(packet, 4, 4));
    if (command == 0xC3000000) return 0;
    if (command == 0xC3000001) return 4;
    if (command == 0xC3000002 || command == 0xC3000003 || command == 0xC3000005) return 0;
    // Register access: a read answers what it read, a write nothing.
    if (command == 0xC3000006 && packet.size() >= 36 + 11) {
        size_t width = packet[36 + 4];
        if (packet[36 + 6] != 0) return 0;
        if (packet.size() >= 36 + 15 + width) return size_t(get_le(packet, 36 + 11 + width, 4));
    }
    return kAny;
}

template <size_t N>
bool among(uint16_t code, const uint16_t (&codes)[N]) {
    for (uint16_t c : codes)
        if (c == code) return true;
    return false;
}

}  // namespace

size_t wakrel_answer_limit(uint32_t endpoint, uint32_t sub_channel, uint16_t type, const std::vector<uint8_t>& data) {
    if (type == kSet || type == kAddBuffer || type == kRemoveBuffer) return 0;
    if (type == kGet && data.size() == 4) {
        uint32_t id = uint32_t(get_le(data, 0, 4));
        if (id == kInstance) return 4;
        bool light = endpoint == WakrelPeer::kAls || endpoint == WakrelPeer::kAls2;
        if (light && id == kLightMode) return 1;
        return kAny;
    }
    if (endpoint == WakrelPeer::kVoiceTrigger) {
        if (type == kPing) return data.size();
        if (type == kVoiceConfigure || type == kVoiceStart || type == kVoiceReset) return 0;
        if (type == kVoiceTest) return 4;
    }
    if (endpoint == WakrelPeer::kAudio) {
        if (type == kPing) return framework_answer_limit(data);
        if (type == kAudioSuspend || type == kAudioUnknown) return 0;
    }
    if (endpoint == WakrelPeer::kMisc && sub_channel == kSubApp) {
        if (type == kEcho) return data.size();
        if (among(type, kAppSilent)) return 0;
    }
    if (endpoint == WakrelPeer::kMisc && sub_channel == kSubBaseband && among(type, kBasebandSilent)) return 0;
    if (endpoint == WakrelPeer::kAggregate1 && sub_channel == kSubWakeHint && among(type, kDictionaryCodes)) return 0;
    return kAny;
}

}  // namespace sim
