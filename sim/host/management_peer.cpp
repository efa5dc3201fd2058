/*
 * Plays the host's side of the management handshake, one step per incoming message, and describes
 * such messages as text. A hello gets a version reply, endpoint map blocks are recorded and
 * acknowledged, a running local power state is answered with the host's own, and its
 * acknowledgement leads to an echo request. Flags cleared by each hello keep the power steps from
 * running twice. The selected mode makes the peer depart from this at set points, which
 * misbehaved_ records.
 */
#include "sim/host/management_peer.h"

namespace sim {

namespace {

enum : uint32_t {
    kHello = 1,
    kHelloReply = 2,
    kEchoRequest = 3,
    kEchoReply = 4,
    kStartStop = 5,
    kLocalPowerRequest = 6,
    kLocalPowerAck = 7,
    kEndpointMap = 8,
    kNapControl = 10,
    kHostPower = 11,
    kUndefinedType = 9,
};

constexpr uint64_t kLastBlock = 1ull << 51;
constexpr uint32_t kWireRunning = 0x20;

uint32_t low32(uint64_t payload) { return static_cast<uint32_t>(payload); }
// The block number has six bits and a block covers 32 endpoints, so the highest endpoint a map can
// name is 63 * 32 + 31 = 2047.
uint32_t block_index(uint64_t payload) { return static_cast<uint32_t>(payload >> 32) & 63; }

template <typename... Args>
std::string format(const char* fmt, Args... args) {
    return host_format(fmt, args...);
}

struct ModeName {
    ManagementMode mode;
    const char* name;
};
constexpr ModeName kModeNames[] = {
    {ManagementMode::kFaithful, "faithful"},
    {ManagementMode::kWrongVersion, "wrong-version"},
    {ManagementMode::kRepeatPowerState, "repeat-power-state"},
    {ManagementMode::kUnknownType, "unknown-type"},
    {ManagementMode::kFlood, "flood"},
    {ManagementMode::kBadGrants, "bad-grants"},
};

// `what` must hold two long long conversions, the block first and the bitmap second, because both
// are passed through ull.
std::string describe_map(const char* what, uint64_t payload) {
    return format(what, ull(block_index(payload)), ull(low32(payload))) + ((payload & kLastBlock) ? " last" : "");
}

}  // namespace

std::optional<ManagementMode> management_mode_from_name(std::string_view name) {
    for (const ModeName& m : kModeNames)
        if (name == m.name) return m.mode;
    return std::nullopt;
}

const char* management_mode_name(ManagementMode mode) {
    for (const ModeName& m : kModeNames)
        if (m.mode == mode) return m.name;
    return "?";
}

std::string describe_management(bool from_host, uint64_t payload) {
    uint32_t type = message_type(payload);
    uint32_t v = low32(payload);
    // The same type can mean different things in each direction, so firmware messages get 0x100
    // added: type 1 is a power on request from the host, but 0x101 is the firmware's hello.
    switch (from_host ? type : type | 0x100) {
        case 0x100 | kHello: return format("hello versions %u..%u", v & 0xFFFF, v >> 16);
        case kHello: return "power on request";
        case kHelloReply:
            return format("hello reply versions %u..%u, host value 0x%llx", v & 0xFFFF, v >> 16,
                          ull((payload >> 32) & 0xFFFFF));
        case kEchoRequest: return format("echo request 0x%08x", v);
        case 0x100 | kEchoReply: return format("echo reply 0x%08x", v);
        case kStartStop:
            return format("endpoint %s %llu of route %llu",
                          v == 2   ? "start"
                          : v == 1 ? "stop"
                                   : "command?",
                          ull((payload >> 32) & 0xFF), ull((payload >> 40) & 7));
        case kLocalPowerRequest: return format("local power request 0x%x", v);
        case 0x100 | kLocalPowerAck: return format("local power acknowledgement 0x%x", v);
        case 0x100 | kEndpointMap: return describe_map("endpoint map block %llu 0x%08llx", payload);
        case kEndpointMap: return describe_map("endpoint map acknowledgement block %llu 0x%08llx", payload);
        case kNapControl: return v ? "naps allowed" : "naps forbidden";
        case kHostPower: return format("host power state 0x%x", v);
        case 0x100 | kHostPower: return format("host power acknowledgement 0x%x", v);
        default: return format("type %u 0x%llx", type, ull(payload & ((1ull << 52) - 1)));
    }
}

void ManagementPeer::send(uint32_t type, uint64_t fields) {
    link_.send(kEndpoint, uint64_t(type) << kTypeShift | fields);
}

void ManagementPeer::on_message(uint64_t payload) {
    switch (message_type(payload)) {
        case kHello: return on_hello(payload);
        case kEndpointMap: return on_endpoint_map(payload);
        case kLocalPowerAck: return on_local_power_ack(payload);
        case kHostPower: return on_host_power_ack(payload);
        case kEchoReply: return on_echo_reply(payload);
        default: link_.say(format("# host: unexpected management type %u", message_type(payload)));
    }
}

// A new hello means the firmware opened the link again (after a power
// cycle): everything learnt before is void.
void ManagementPeer::on_hello(uint64_t payload) {
    // Without this reset the power steps would be skipped after a reopened link. misbehaved_ and
    // the flood totals are not cleared, so they span hellos.
    host_state_sent_ = services_up_ = echo_answered_ = false;
    echoes_sent_ = 0;
    started_.clear();
    uint32_t low = low32(payload) & 0xFFFF, high = low32(payload) >> 16;
    // The offer must include kVersion: 10..12 passes, 12..13 does not, and then no reply is sent.
    if (low > kVersion || high < kVersion) {
        link_.say(format("# host: no common version with 11 (firmware offers %u..%u)", low, high));
        return;
    }
    // The wrong-version mode raises only the upper end of the range in the reply; the lower end
    // stays kVersion.
    uint32_t highest = mode_ == ManagementMode::kWrongVersion ? kVersion + 1 : kVersion;
    misbehaved_ = misbehaved_ || mode_ == ManagementMode::kWrongVersion;
    send(kHelloReply, uint64_t(kHostValue) << 32 | uint64_t(highest) << 16 | kVersion);
}

// The host serves every endpoint the firmware announces.
void ManagementPeer::on_endpoint_map(uint64_t payload) {
    uint32_t bitmap = low32(payload);
    uint32_t block = block_index(payload);
    for (uint32_t bit = 0; bit < 32; ++bit)
        if (bitmap >> bit & 1) started_.insert(block * 32 + bit);
    started_.erase(kEndpoint);
    // The acknowledgement repeats the block's number, bitmap and last flag. Bit 3 of block 1, for
    // instance, was recorded above as endpoint 35.
    send(kEndpointMap, (payload & kLastBlock) | uint64_t(block) << 32 | bitmap);
}

void ManagementPeer::on_local_power_ack(uint64_t payload) {
    // Only the first running acknowledgement after a hello sends the host's state; other states
    // and repeats are ignored.
    if (low32(payload) != kWireRunning || host_state_sent_) return;
    host_state_sent_ = true;
    send(kHostPower, kWireRunning);
    if (mode_ != ManagementMode::kRepeatPowerState) return;
    misbehaved_ = true;
    send(kHostPower, kWireRunning);
}

void ManagementPeer::on_host_power_ack(uint64_t payload) {
    // A second acknowledgement, which a repeated power state may bring, must not start another
    // round of echoes.
    if (low32(payload) != kWireRunning || services_up_) return;
    services_up_ = true;
    switch (mode_) {
        case ManagementMode::kUnknownType:
            misbehaved_ = true;
            send(kUndefinedType, 0);
            return;
        case ManagementMode::kFlood:
            misbehaved_ = true;
            // The count starts at 0 after a hello, so this sends kQueueDepth + 1 requests, one
            // more than the depth, with consecutive values from kEchoValue up.
            for (; echoes_sent_ <= kQueueDepth; ++echoes_sent_) send(kEchoRequest, kEchoValue + echoes_sent_);
            flood_sent_ += echoes_sent_;
            return;
        default: echoes_sent_ = 1; send(kEchoRequest, kEchoValue);
    }
}

// A flood's requests that the firmware's queue took are answered too: a
// reply to any echo value sent is the answer to its request.
void ManagementPeer::on_echo_reply(uint64_t payload) {
    const uint32_t value = low32(payload);
    // The unsigned subtraction tests both ends at once: a value below kEchoValue wraps to a huge
    // number and fails. With one request sent only kEchoValue itself matches, and with none sent
    // nothing does.
    if (value - kEchoValue < echoes_sent_) {
        echo_answered_ = true;
        if (mode_ == ManagementMode::kFlood) ++flood_answered_;
    } else link_.say(format("# host: echo reply 0x%08x answers no request", value));
}

}  // namespace sim
