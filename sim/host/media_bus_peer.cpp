/*
 * Moves messages through two rings in shared DRAM and answers the requests that arrive. start
 * writes the ring headers; read and write take the data size and both offsets from those headers
 * each time, so the headers must be in place before either is called. on_doorbell loops over read,
 * lets serve check a request and rewrite it as its answer, and passes the result to write. serve
 * carries state between requests: the last sequence number and the table of remapped handles.
 * receive and send expose the ring traffic alone, without serve. A failed check is counted and
 * reported but does not itself stop the work.
 */
#include "sim/host/media_bus_peer.h"

#include <cstring>

#include "sim/core/dram.h"
#include "sim/host/host_link.h"

namespace sim {

namespace {

// Ring header and message layout.
constexpr uint32_t kHeaderBytes = 192, kReadAt = 64, kWriteAt = 128, kVersion = 0x00070000;
constexpr uint32_t kGranule = 64, kMessageHeader = 16;
// Endpoint commands.
constexpr uint32_t kMarker = 0x5A5AF0F0;
constexpr uint32_t kCmdHeader = 44, kPingBytes = 76, kRemapBytes = 56, kBufBytes = 212;
constexpr uint16_t kNoAnswer = 0xFFFE;
enum : uint32_t { kPing = 0, kRemap = 1, kUnmap = 2, kBuffers = 3 };

// The ring space of a message: its 16-byte header and payload, rounded up to 64. A 76-byte ping
// needs 92 bytes and takes 128; a 212-byte buffer message needs 228 and takes 256.
uint32_t size_of(uint32_t length) { return (length + kMessageHeader + kGranule - 1) / kGranule * kGranule; }

using media_bus_fields::get;
using media_bus_fields::put;

}  // namespace

MediaBusPeer::MediaBusPeer(Dram& dram, const Layout& layout, std::function<void(const std::string&)> say)
    : dram_(dram), layout_(layout), say_(std::move(say)) {}

uint32_t MediaBusPeer::rd32(uint64_t pa) const {
    uint32_t v = 0;
    dram_.read(pa, &v, 4);
    return v;
}
void MediaBusPeer::wr32(uint64_t pa, uint32_t v) { dram_.write(pa, &v, 4); }

void MediaBusPeer::check(bool holds, const std::string& what) {
    if (holds) return;
    ++wrong_;
    say_("peer: WRONG " + what);
}

// The owner writes both headers before the camera looks at them.
void MediaBusPeer::start() {
    for (uint64_t ring : {layout_.in_ring, layout_.out_ring}) {
        std::vector<uint8_t> zero(kHeaderBytes, 0);
        // Zeroing the header also sets the read and write offsets, at 64 and 128, to 0, which
        // makes the ring empty.
        dram_.write(ring, zero.data(), zero.size());
        wr32(ring, layout_.ring_bytes - kHeaderBytes);
        wr32(ring + 4, kVersion);
    }
    say_(host_format("peer: rings initialised, %u data bytes each", layout_.ring_bytes - kHeaderBytes));
}

bool MediaBusPeer::read(Message* m) {
    const uint64_t ring = layout_.in_ring;
    const uint32_t L = rd32(ring);
    uint32_t rd = rd32(ring + kReadAt);
    const uint32_t wr = rd32(ring + kWriteAt);
    // Equal offsets mean empty, so write must never let the write offset catch up with the read
    // offset from behind.
    if (rd == wr) return false;
    check(L == layout_.ring_bytes - kHeaderBytes && rd < L && wr < L && rd % kGranule == 0 && wr % kGranule == 0,
          host_format("ring offsets rd %u wr %u in %u", rd, wr, L));
    // Example with 1024 data bytes: a 212-byte message takes 256 and does not fit at 896, so the
    // writer leaves a marker of length 212 there and puts the message at 0. The reader finds 896 +
    // 256 beyond 1024 and goes on at 0. Only the length tells a marker from a message.
    if (rd > wr) {  // the writer wrapped: a marker, or too little room, sends the reader to 0
        const uint32_t at_rd = rd + kMessageHeader <= L ? rd32(ring + kHeaderBytes + rd + 4) : 0;
        if (rd + kMessageHeader > L || rd + size_of(at_rd) > L) {
            if (rd + kMessageHeader <= L) say_(host_format("peer: wrap marker at %u (length %u) skipped", rd, at_rd));
            rd = 0;
        }
    }
    const uint64_t at = ring + kHeaderBytes + rd;
    m->type = rd32(at);
    const uint32_t length = rd32(at + 4);
    m->argument = rd32(at + 8);
    const bool fits = length <= 1024 && rd + size_of(length) <= L;
    check(fits, host_format("message of %u bytes at %u", length, rd));
    if (!fits) {
        // Moving the read offset up to the write offset drops all that was pending, since the next
        // message's place follows from this one's length.
        wr32(ring + kReadAt, wr);  // nothing behind it can be read safely
        return false;
    }
    m->payload.assign(length, 0);
    dram_.read(at + kMessageHeader, m->payload.data(), length);
    rd += size_of(length);
    // A message that ends exactly at the end of the data leaves the offset at 0, as write does
    // with its own.
    wr32(ring + kReadAt, rd == L ? 0 : rd);
    return true;
}

bool MediaBusPeer::write(const std::vector<uint8_t>& payload) {
    const uint64_t ring = layout_.out_ring;
    const uint32_t L = rd32(ring), rd = rd32(ring + kReadAt);
    uint32_t wr = rd32(ring + kWriteAt);
    const uint32_t size = size_of(static_cast<uint32_t>(payload.size()));
    uint32_t next = 0;
    if (rd > wr) {
        // Equality is refused as well: with the read offset at 256 and the write offset at 0, a
        // message taking 256 would fill the gap and make the ring look empty.
        if (wr + size >= rd) return false;
        next = wr + size;
    } else if (wr + size < L) {
        next = wr + size;
    } else if (wr + size == L) {
        // The write offset would become 0 and meet a reader still at 0, which reads as empty.
        if (rd == 0) return false;
        next = 0;
    } else {
        // The message goes to the start, so it has to end below the read offset. This is tested
        // before the marker is written, so a refusal leaves the ring untouched.
        if (size >= rd) return false;
        if (wr + kMessageHeader <= L) {  // a marker whose length does not fit
            const uint32_t marker[3] = {0, static_cast<uint32_t>(payload.size()), 0};
            dram_.write(ring + kHeaderBytes + wr, marker, sizeof marker);
        }
        wr = 0;
        next = size;
    }
    const uint32_t header[4] = {0, static_cast<uint32_t>(payload.size()), 0, 0};
    dram_.write(ring + kHeaderBytes + wr, header, sizeof header);
    dram_.write(ring + kHeaderBytes + wr + kMessageHeader, payload.data(), payload.size());
    // Written last, so a reader that sees the new offset finds the whole message in place.
    wr32(ring + kWriteAt, next);
    return true;
}

bool MediaBusPeer::receive(std::vector<uint8_t>* payload) {
    Message m;
    if (!read(&m)) return false;
    *payload = std::move(m.payload);
    return true;
}

// Ignores the bits passed in and drains the ring. The result is one doorbell bit for the whole
// batch, or 0 when serve gave nothing to send back.
uint32_t MediaBusPeer::on_doorbell(uint32_t) {
    bool answered = false;
    for (Message m; read(&m);) {
        if (!serve(m.payload)) continue;
        check(write(m.payload), "answer refused by a full ring");
        answered = true;
    }
    return answered ? layout_.doorbell_bit : 0;
}

// Checks one request and turns it into its answer in place; false when no
// answer goes back.
bool MediaBusPeer::serve(std::vector<uint8_t>& m) {
    const uint32_t command = get<uint32_t>(m, 4), length = get<uint32_t>(m, 8), sequence = get<uint32_t>(m, 12);
    const uint16_t index = get<uint16_t>(m, 36);
    check(m.size() >= kCmdHeader && get<uint32_t>(m, 32) == kMarker && get<uint16_t>(m, 26) == 0,
          host_format("request header of command %u", command));
    check(length == m.size(), host_format("command %u says %u bytes in a %zu-byte message", command, length, m.size()));
    // The first request may start at any number; each later one must be one higher than the last,
    // whatever its command.
    check(!seen_ || sequence == last_sequence_ + 1, host_format("sequence %u after %u", sequence, last_sequence_));
    check(index != kNoAnswer, "a request that wants no answer");
    seen_ = true;
    last_sequence_ = sequence;
    std::string what;
    switch (command) {
        case kPing: {
            check(m.size() == kPingBytes, "ping length");
            const std::string text(reinterpret_cast<const char*>(&m[kCmdHeader]),
                                   strnlen(reinterpret_cast<const char*>(&m[kCmdHeader]), 32));
            check(text == "hello DMBus\n", "ping text");
            std::memset(&m[kCmdHeader], 0, 32);
            // Copies the 16 characters without a terminator; the zeros just written end the text.
            std::memcpy(&m[kCmdHeader], "hello DMBus ACK\n", 16);
            what = host_format("ping %u (index %u) answered", sequence, index);
            break;
        }
        case kRemap: {
            check(m.size() == kRemapBytes, "remap length");
            const uint32_t handle = get<uint32_t>(m, 44);
            const uint64_t size = get<uint64_t>(m, 48);
            // A handle counts 64-byte granules from the region's base: handle 3 is offset 192.
            // Handle 0 is reported as outside.
            const uint64_t offset = uint64_t{handle} * kGranule;
            check(offset >= kGranule && offset + size <= layout_.region_bytes,
                  host_format("handle 0x%x outside the region", handle));
            // The 33rd entry gets status 1 and is not stored. A full table is a normal answer, not
            // a broken rule.
            const bool room = items_.size() < kItems;
            if (room) items_.emplace_back(handle, size);
            put<uint16_t>(m, 24, room ? 0 : 1);
            what = host_format("remap of handle 0x%x (%llu bytes): %s, %zu remapped", handle, ull(size),
                               room ? "status 0" : "table full, status 1", items_.size());
            break;
        }
        case kUnmap: {
            const uint32_t handle = get<uint32_t>(m, 44);
            size_t before = items_.size();
            std::erase_if(items_, [handle](const auto& item) { return item.first == handle; });
            // Exactly one entry has to go, so a handle that was not in the table is reported.
            check(items_.size() + 1 == before, host_format("unmap of handle 0x%x never remapped", handle));
            what = host_format("unmap of handle 0x%x, %zu remapped", handle, items_.size());
            break;
        }
        case kBuffers: {
            const uint32_t sap = get<uint32_t>(m, 44), count = get<uint32_t>(m, 48);
            check(m.size() >= kBufBytes && count <= 8, "buffer message size or count");
            const std::string data(m.begin() + std::min<size_t>(kBufBytes, m.size()), m.end());
            what = host_format("buffer message to SAP %u: %u buffer(s), inline \"%s\"", sap, count, data.c_str());
            for (uint32_t i = 0; i < count && i < 8; ++i) {
                const uint32_t handle = get<uint32_t>(m, 52 + 4 * i);
                const uint64_t offset = get<uint64_t>(m, 84 + 8 * i), size = get<uint64_t>(m, 148 + 8 * i);
                const uint64_t at = layout_.region + uint64_t{handle} * kGranule + offset;
                char text[9] = {};
                const bool inside = uint64_t{handle} * kGranule + offset + size <= layout_.region_bytes;
                if (inside) dram_.read(at, text, 8);
                check(inside, host_format("buffer %u outside the region", i));
                what += host_format("; [%u] handle 0x%x offset %llu size %llu holds \"%s\"", i, handle, ull(offset),
                                    ull(size), text);
            }
            // Keeps the request's header, with its index and sequence for matching, drops the
            // inline data and clears the body.
            m.resize(kBufBytes);
            std::memset(&m[kCmdHeader], 0, kBufBytes - kCmdHeader);
            put<uint32_t>(m, 8, kBufBytes);
            break;
        }
        // Returns before the answer flag is set, so nothing goes back, though the sequence number
        // has been recorded.
        default: check(false, host_format("unknown command %u", command)); return false;
    }
    put<uint16_t>(m, 26, 1);
    say_("peer: " + what);
    return true;
}

}  // namespace sim
