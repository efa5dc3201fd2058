/*
 * Plays one end of a pair of message rings: it sends numbered requests, matches the answers that
 * come back, and keeps and acknowledges the messages the other end starts. remap, unmap and
 * send_buffers lay out a body and pass it to request, which fills the common header, writes the
 * ring and files the message in awaited_ under its transaction index. on_doorbell drains the
 * incoming ring and splits it by the flag at byte 26 between take_answer, which looks the index up
 * in awaited_, and take_delivery, which appends to deliveries_. check counts and reports a broken
 * rule but stops nothing, so its callers return by themselves.
 */
#include "sim/host/media_bus_camera_peer.h"

#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

constexpr uint32_t kMarker = 0x5A5AF0F0;
constexpr uint32_t kCmdHeader = 44, kPingBytes = 76, kRemapBytes = 56, kBufBytes = 212, kMaxBuffers = 8;
// Requests use indexes 0 to 63, so none of them can carry kNoAnswer.
constexpr uint16_t kNoAnswer = 0xFFFE, kIndexes = 64;

using media_bus_fields::get;
using media_bus_fields::put;

const char* name_of(uint32_t command) {
    static const char* const kNames[] = {"ping", "remap", "unmap", "buffer message"};
    return command < 4 ? kNames[command] : "unknown command";
}

}  // namespace

// The ring reader's lines arrive as "peer: ..." and leave as "camera: ...", with the six-character
// prefix cut off. That callback holds this object's address and uses say_, which is built after
// rings_, so it may run only once construction is done.
MediaBusCameraPeer::MediaBusCameraPeer(Dram& dram, const Layout& layout, std::function<void()> ring_neural,
                                       std::function<void(const std::string&)> say)
    : rings_(dram, {layout.region, layout.region_bytes, layout.to_camera, layout.to_neural, layout.ring_bytes, 0},
             [this](const std::string& line) { say_("camera: " + line.substr(line.rfind("peer: ", 0) == 0 ? 6 : 0)); }),
      ring_neural_(std::move(ring_neural)),
      say_(std::move(say)) {}

void MediaBusCameraPeer::check(bool holds, const std::string& what) {
    if (holds) return;
    ++wrong_;
    say_("camera: WRONG " + what);
}

unsigned MediaBusCameraPeer::answered(uint32_t command) const {
    const auto it = answered_.find(command);
    return it == answered_.end() ? 0 : it->second;
}

void MediaBusCameraPeer::request(uint32_t command, std::vector<uint8_t> m) {
    // Answers are matched by index, so one still awaited is passed over: with 5 next and 5
    // awaited, 6 is taken and the search starts at 7 next time.
    uint16_t index = next_index_;
    while (awaited_.count(index)) index = static_cast<uint16_t>((index + 1) % kIndexes);
    next_index_ = static_cast<uint16_t>((index + 1) % kIndexes);
    put<uint32_t>(m, 4, command);
    put<uint32_t>(m, 8, static_cast<uint32_t>(m.size()));
    put<uint32_t>(m, 12, ++sequence_);
    put<uint32_t>(m, 32, kMarker);
    put<uint16_t>(m, 36, index);
    const bool sent = rings_.send(m);
    check(sent, host_format("%s refused by a full ring", name_of(command)));
    if (!sent) return;
    // Filed before the doorbell, so an answer that arrives while ring_neural_ runs already finds
    // its request. A message the ring refused is not filed, as no answer can come for it.
    awaited_[index] = std::move(m);
    ring_neural_();
}

void MediaBusCameraPeer::remap(uint32_t handle, uint64_t size) {
    std::vector<uint8_t> m(kRemapBytes, 0);
    put<uint32_t>(m, 44, handle);
    put<uint64_t>(m, 48, size);
    request(kRemap, std::move(m));
}

void MediaBusCameraPeer::unmap(uint32_t handle, uint64_t size) {
    std::vector<uint8_t> m(kRemapBytes, 0);
    put<uint32_t>(m, 44, handle);
    put<uint64_t>(m, 48, size);
    request(kUnmap, std::move(m));
}

void MediaBusCameraPeer::send_buffers(uint32_t sap, const std::vector<Buffer>& buffers,
                                      const std::vector<uint8_t>& data) {
    std::vector<uint8_t> m(kBufBytes, 0);
    put<uint32_t>(m, 44, sap);
    put<uint32_t>(m, 48, static_cast<uint32_t>(buffers.size()));
    // Handles, offsets and sizes sit in three separate arrays of eight: buffer 2 has its handle at
    // 60, its offset at 100 and its size at 164.
    for (size_t i = 0; i < buffers.size() && i < kMaxBuffers; ++i) {
        put<uint32_t>(m, 52 + 4 * i, buffers[i].handle);
        put<uint64_t>(m, 84 + 8 * i, buffers[i].offset);
        put<uint64_t>(m, 148 + 8 * i, buffers[i].size);
    }
    m.insert(m.end(), data.begin(), data.end());
    request(kBuffers, std::move(m));
}

void MediaBusCameraPeer::on_doorbell() {
    bool answers_sent = false;
    for (std::vector<uint8_t> m; rings_.receive(&m);) {
        const uint32_t command = get<uint32_t>(m, 4), length = get<uint32_t>(m, 8);
        // get yields 0 past the end of a short message, so the fields can be read before the size
        // is known to be enough.
        const bool sound =
            m.size() >= kCmdHeader && get<uint32_t>(m, 32) == kMarker && length <= m.size() && length >= kCmdHeader;
        check(sound, host_format("message of %zu bytes (command %u, length %u) malformed", m.size(), command, length));
        if (!sound) continue;
        // From here the vector's size is the length the header declares, which is what the later
        // size checks compare.
        m.resize(length);
        if (get<uint16_t>(m, 26)) take_answer(m);
        else answers_sent = take_delivery(m) || answers_sent;
    }
    if (answers_sent) ring_neural_();
}

// The header's reserved fields: 0 to 3, 16 to 23, 28 to 31, 38 to 43.
bool MediaBusCameraPeer::reserved_zero(const std::vector<uint8_t>& m) {
    // Each pair is a start and an end one past the last byte. The scan needs a message of at least
    // 44 bytes, which on_doorbell has made sure of, and stops at the first nonzero byte.
    static constexpr uint32_t kReserved[][2] = {{0, 4}, {16, 24}, {28, 32}, {38, 44}};
    for (const auto& r : kReserved)
        for (uint32_t i = r[0]; i < r[1]; ++i)
            if (m[i]) {
                check(false, host_format("reserved header byte %u is 0x%x", i, m[i]));
                return false;
            }
    return true;
}

void MediaBusCameraPeer::take_answer(const std::vector<uint8_t>& m) {
    const uint32_t command = get<uint32_t>(m, 4);
    const uint16_t index = get<uint16_t>(m, 36), status = get<uint16_t>(m, 24);
    const auto it = awaited_.find(index);
    check(it != awaited_.end(), host_format("answer with index %u not awaited", index));
    if (it == awaited_.end()) return;
    const uint32_t asked = get<uint32_t>(it->second, 4);
    check(asked == command, host_format("index %u asked %s, answered as %s", index, name_of(asked), name_of(command)));
    if (asked == command) check_answer(m, it->second);
    // Erased only after check_answer has read the request through the iterator. A wrong answer
    // ends the wait too, and the index is free again.
    awaited_.erase(it);
    ++answered_[command];
    if (command == kRemap || command == kUnmap) {
        if (command == kRemap && status != 0) ++refused_remaps_;
        say_(host_format("camera: %s of handle 0x%x answered, status %u", name_of(command),
                         m.size() >= kRemapBytes ? get<uint32_t>(m, 44) : 0, status));
    }
}

// An answer against the request it answers, by its command's layout.
void MediaBusCameraPeer::check_answer(const std::vector<uint8_t>& m, const std::vector<uint8_t>& request) {
    const uint32_t command = get<uint32_t>(m, 4);
    const uint32_t bytes = command == kPing ? kPingBytes : command == kBuffers ? kBufBytes : kRemapBytes;
    check(m.size() == bytes, host_format("%s answer of %zu bytes, not %u", name_of(command), m.size(), bytes));
    if (m.size() != bytes || !reserved_zero(m)) return;
    const uint16_t status = get<uint16_t>(m, 24);
    // Status 1 is accepted for a remap alone, where it means a refusal and not a broken rule.
    check(status == 0 || (command == kRemap && status == 1),
          host_format("%s answered status %u", name_of(command), status));
    if (command == kRemap || command == kUnmap) {
        check(get<uint32_t>(m, 44) == get<uint32_t>(request, 44),
              host_format("%s of handle 0x%x answered for handle 0x%x", name_of(command), get<uint32_t>(request, 44),
                          get<uint32_t>(m, 44)));
    } else if (command == kBuffers) {
        // Compares bytes 12 to 23 and 28 to 43. Length, status and the answer flag lie between and
        // may differ from the request.
        bool same = std::memcmp(&m[12], &request[12], 12) == 0 && std::memcmp(&m[28], &request[28], 16) == 0;
        for (uint32_t i = kCmdHeader; same && i < kBufBytes; ++i) same = m[i] == 0;
        check(same, "buffer message answer not the request's header with a zero body");
    } else {
        const char* text = reinterpret_cast<const char*>(&m[kCmdHeader]);
        check(strnlen(text, 32) < 32 && std::strcmp(text, "hello DMBus ACK\n") == 0, "ping answered without its text");
    }
}

// A buffer message of the firmware: kept, and answered in place; true when
// an answer went out.
bool MediaBusCameraPeer::take_delivery(std::vector<uint8_t>& m) {
    const uint32_t command = get<uint32_t>(m, 4);
    check(command == kBuffers, host_format("the firmware asked %s", name_of(command)));
    if (command != kBuffers) return false;
    reserved_zero(m);
    const uint32_t count = get<uint32_t>(m, 48);
    const bool fits = m.size() >= kBufBytes && count <= kMaxBuffers;
    check(fits, host_format("buffer message of %zu bytes with %u buffers", m.size(), count));
    if (!fits) return false;
    Delivery d{get<uint32_t>(m, 44), {}, std::vector<uint8_t>(m.begin() + kBufBytes, m.end())};
    for (uint32_t i = 0; i < count; ++i)
        d.buffers.push_back(
            {get<uint32_t>(m, 52 + 4 * i), get<uint64_t>(m, 84 + 8 * i), get<uint64_t>(m, 148 + 8 * i)});
    // Kept before the answer is built, because the same bytes are then cleared and reused. A
    // message marked kNoAnswer ends here.
    deliveries_.push_back(std::move(d));
    if (get<uint16_t>(m, 36) == kNoAnswer) return false;
    m.resize(kBufBytes);
    std::memset(&m[kCmdHeader], 0, kBufBytes - kCmdHeader);
    put<uint32_t>(m, 8, kBufBytes);
    put<uint16_t>(m, 26, 1);
    const bool sent = rings_.send(m);
    check(sent, "answer refused by a full ring");
    return sent;
}

}  // namespace sim
