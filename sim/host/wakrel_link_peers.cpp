/*
 * Answers the firmware over pairs of rings in host memory, as the SMC and as the camera. A
 * doorbell listener leads to on_doorbell, which drains the incoming ring, splits each packet into
 * records and hands them to the derived class's on_record. Answers go back through reply, which
 * writes a one-record packet to the other ring and then pulses the interrupt line. allocate must
 * succeed before doorbells or replies are of use, since it places both rings.
 */
#include "sim/host/wakrel_link_peers.h"

#include "sim/board/wakrel_board.h"

namespace sim {

namespace {

constexpr uint16_t kKeyRequest = 32;
constexpr uint16_t kOutOfQueueWrite = 33;
constexpr uint16_t kLinkReady = 233;
constexpr uint16_t kPowerState = 236;
constexpr uint8_t kRead = 16;
constexpr uint8_t kWrite = 17;
constexpr uint16_t kCameraResponse = 128;

// Stops at the end of v, so a size field larger than the data yields fewer digits and no read past
// the end.
std::string hex_bytes(const std::vector<uint8_t>& v, size_t from, size_t n) {
    std::string s;
    for (size_t i = from; i < from + n && i < v.size(); ++i) s += host_format("%02x", v[i]);
    return s;
}

}  // namespace

// Takes the top byte first, so 0x41424344 becomes "ABCD". The result has four characters whatever
// the bytes are, zeros included.
std::string wakrel_key_name(uint32_t key) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char((key >> shift) & 0xFF);
    return s;
}

// Keeps the name as a pointer, so the string must outlive the peer.
WakrelRingPeer::WakrelRingPeer(HostLink& link, WakrelBoard& board, const char* name, unsigned line)
    : link_(link), board_(board), name_(name), line_(line) {}

bool WakrelRingPeer::allocate() {
    uint64_t to = 0, from = 0;
    if (!link_.allocate(kRingBytes, &to) || !link_.allocate(kRingBytes, &from)) return false;
    to_peer_ = WakrelRing(link_.dram(), to, kRingBytes);
    from_peer_ = WakrelRing(link_.dram(), from, kRingBytes);
    from_peer_.initialise();
    return true;
}

// The doorbell's value is ignored because one ring may stand for several records. A read error is
// logged and whatever records were returned are still handled; a malformed packet is skipped
// without losing those after it.
void WakrelRingPeer::on_doorbell(uint32_t) {
    std::vector<WakrelRing::Record> records;
    std::string error;
    if (!to_peer_.read(&records, &error)) link_.say(host_format("# host: %s ring: %s", name_, error.c_str()));
    for (const auto& r : records) {
        std::vector<WakrelRecord> subs;
        uint16_t sequence = 0;
        if (!wakrel_parse_packet(r.payload, &subs, &sequence)) {
            link_.say(host_format("# host: %s: a record that is not a packet", name_));
            continue;
        }
        for (const WakrelRecord& sub : subs) on_record(sub);
    }
}

// The line is pulsed only after the record is in the ring, so the interrupt finds something to
// read. When the ring is full the reply is dropped without a pulse, though its sequence number is
// used up.
void WakrelRingPeer::reply(const WakrelRecord& record) {
    // The firmware laid this ring itself when it took the configuration.
    if (!from_peer_.write(0, wakrel_packet({record}, sequence_++))) {
        link_.say(host_format("# host: %s: its ring to the firmware is full", name_));
        return;
    }
    board_.pulse_line(line_);
}

WakrelSmcPeer::WakrelSmcPeer(HostLink& link, WakrelBoard& board)
    : WakrelRingPeer(link, board, "smc", WakrelBoard::kSmcLine) {
    // The listener holds this, so the peer must stay at its address for as long as the doorbell
    // can fire.
    board.smc_doorbell().set_listener([this](uint64_t, uint32_t value) { on_doorbell(value); });
}

void WakrelSmcPeer::link_ready() {
    link_.say("smc: link ready");
    reply(wakrel_record(kLinkReady, 0, 0, {}));
}

void WakrelSmcPeer::power_state(uint16_t state, uint8_t flag) {
    link_.say(host_format("smc: power state %u, flag %u", state, flag));
    std::vector<uint8_t> p;
    put_le(p, state);
    p.push_back(flag);
    reply(wakrel_record(kPowerState, 4, 0, p));
}

// Key requests: {u8 command, 0, u8 size, 0, u32 key, data}; every request
// is answered with result 0 (a read with what was last written, or zeros).
void WakrelSmcPeer::on_record(const WakrelRecord& r) {
    // Eight bytes are the fixed header; requiring them here makes the reads of command, size and
    // key below valid, and also begin() + 8.
    if ((r.type != kKeyRequest && r.type != kOutOfQueueWrite) || r.payload.size() < 8) {
        link_.say(host_format("# host: smc: unexpected record type %u (%zu bytes)", r.type, r.payload.size()));
        return;
    }
    ++requests_;
    uint8_t command = r.payload[0], size = r.payload[2];
    std::string key = wakrel_key_name(uint32_t(get_le(r.payload, 4, 4)));
    if (command == kWrite) {
        // Stores all data after the header, whatever the size field says; size limits only the
        // logged bytes.
        keys_[key].assign(r.payload.begin() + 8, r.payload.end());
        ++writes_[key];
        link_.say(host_format("smc: key '%s' written, %u bytes %s (record %u, value %u)", key.c_str(), size,
                              hex_bytes(r.payload, 8, size).c_str(), r.type, r.value));
    } else {
        link_.say(host_format("smc: key '%s' read, %u bytes", key.c_str(), size));
    }
    // An out-of-queue write is stored and counted like any other but gets no reply.
    if (r.type == kOutOfQueueWrite) return;
    std::vector<uint8_t> answer = {0, 0, uint8_t(command == kRead ? size : 0), 0, 0, 0, 0, 0};
    if (command == kRead) {
        // Works on a copy, so fitting it to the requested size leaves the stored value alone. A
        // stored 01 02 read as four bytes gives 01 02 00 00, and read as one byte gives 01.
        // Looking up an unwritten key also adds an empty entry to keys_.
        std::vector<uint8_t> value = keys_[key];
        value.resize(size, 0);
        answer.insert(answer.end(), value.begin(), value.end());
    }
    // The request's type and value are echoed so that the answer can be matched to it.
    reply(wakrel_record(r.type, 2, r.value, answer));
}

WakrelCameraPeer::WakrelCameraPeer(HostLink& link, WakrelBoard& board)
    : WakrelRingPeer(link, board, "camera", WakrelBoard::kCameraLine) {
    // others_ is looked up at each doorbell, so it may be set after construction. Without it, or
    // when it declines, the doorbell counts as one for this ring.
    board.camera_doorbell().set_listener([this](uint64_t offset, uint32_t value) {
        if (!others_ || !others_(offset, value)) on_doorbell(value);
    });
}

// A command (type 0, category 1: u32 0 then the string) is answered with a
// response (type 128, category 2: u32 0 then "ack:" and the string).
void WakrelCameraPeer::on_record(const WakrelRecord& r) {
    if (r.type != 0 || r.category != 1 || r.payload.size() < 4) {
        link_.say(host_format("camera: record type %u category %u, %zu bytes", r.type, r.category, r.payload.size()));
        return;
    }
    ++commands_;
    std::string text(r.payload.begin() + 4, r.payload.end());
    link_.say(host_format("camera: command %u \"%s\"", r.value, text.c_str()));
    // For the text "ping" the payload is four zero bytes and then "ack:ping"; a command with no
    // text is answered with a bare "ack:".
    std::vector<uint8_t> p = {0, 0, 0, 0};
    std::string answer = "ack:" + text;
    p.insert(p.end(), answer.begin(), answer.end());
    reply(wakrel_record(kCameraResponse, 2, r.value, p));
}

}  // namespace sim
