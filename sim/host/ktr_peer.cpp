/*
 * Follows the firmware's event ring from the host side and turns its 32-byte slots into records,
 * with a text form for records and messages. KtrPeer stores the ring's address and size, checks
 * the slot count against them when the geometry arrives, and then sends the enable command.
 * Availability notices drive the reading from there: slots are fetched through the link, decoded
 * and appended to a bounded log. decode_ktr_ring applies the same decoding to a dump already in
 * memory.
 */
#include "sim/host/ktr_peer.h"

#include <algorithm>
#include <cstring>

#include "sim/core/bounded_log.h"
#include "sim/core/dram.h"

namespace sim {

namespace {

enum : uint32_t { kRingSmall = 1, kRingLarge = 2, kAvailable = 5, kGeometry = 8 };
// Ring indices are 24 bits wide: a notice holds the write index in bits 0..23 and the read index
// in bits 24..47, so 0x5000009 means 5..9.
constexpr uint64_t kIndexMask = 0xFFFFFF;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

uint32_t available_write(uint64_t payload) { return static_cast<uint32_t>(payload & kIndexMask); }
uint32_t available_read(uint64_t payload) { return static_cast<uint32_t>((payload >> 24) & kIndexMask); }

}  // namespace

KtrRecord decode_ktr_record(const uint8_t* bytes) {
    KtrRecord r;
    r.timestamp = le64(bytes);
    r.code = le32(bytes + 8);
    r.thread = le32(bytes + 12);
    for (int i = 0; i < 4; ++i) r.arguments[i] = le32(bytes + 16 + 4 * i);
    if (r.timestamp == 0) {
        bool blank = true;
        for (size_t i = 8; i < kKtrRecordBytes; ++i) blank = blank && bytes[i] == 0;
        // decode_ktr_ring compares against the first of these texts word for word to drop blank
        // slots, so the two places must change together.
        r.unaccounted =
            blank ? "no timestamp: the record was never written" : "no timestamp, yet bytes 8..31 are written";
    }
    return r;
}

bool decode_ktr_ring(const uint8_t* data, size_t size, std::vector<KtrRecord>* out, std::string* error, int64_t from,
                     int64_t to) {
    // An empty dump is refused as well, so there is at least one slot and the modulo below never
    // divides by zero.
    if (size == 0 || size % kKtrRecordBytes != 0) {
        *error = host_format("%zu bytes are not a whole number of %zu-byte records", size, kKtrRecordBytes);
        return false;
    }
    const int64_t slots = static_cast<int64_t>(size / kKtrRecordBytes);
    if ((from < 0) != (to < 0)) {
        *error = "a read index needs its write index";
        return false;
    }
    if (from >= slots || to >= slots) {
        *error = host_format("slots %lld..%lld do not lie in a ring of %lld", static_cast<long long>(from),
                             static_cast<long long>(to), static_cast<long long>(slots));
        return false;
    }
    // `out` is emptied only once the arguments have passed, so a refused call leaves its old
    // contents alone.
    out->clear();
    if (from >= 0) {
        // `to` is exclusive and the index wraps: in a ring of 4, from 3 to 1 yields slots 3 and 0,
        // and equal indices yield nothing. Slots without a timestamp are kept here.
        for (int64_t i = from; i != to; i = (i + 1) % slots) {
            out->push_back(decode_ktr_record(data + i * kKtrRecordBytes));
            out->back().slot = static_cast<uint32_t>(i);
        }
        return true;
    }
    for (int64_t i = 0; i < slots; ++i) {
        KtrRecord r = decode_ktr_record(data + i * kKtrRecordBytes);
        r.slot = static_cast<uint32_t>(i);
        if (r.timestamp != 0 || r.unaccounted != "no timestamp: the record was never written") out->push_back(r);
    }
    // Slots kept without a timestamp sort by 0 and so come first; the stable sort leaves them, and
    // records of equal time, in slot order.
    std::stable_sort(out->begin(), out->end(),
                     [](const KtrRecord& a, const KtrRecord& b) { return a.timestamp < b.timestamp; });
    return true;
}

std::string format_ktr_record(const KtrRecord& r) {
    return host_format("t=%llu code=0x%08x thread=%u args=0x%x 0x%x 0x%x 0x%x", ull(r.timestamp), r.code, r.thread,
                       r.arguments[0], r.arguments[1], r.arguments[2], r.arguments[3]);
}

std::string describe_ktr(bool from_host, uint64_t payload) {
    if (from_host) {
        switch (static_cast<uint32_t>(payload >> 52) & 0xF) {
            case KtrPeer::kAttach: return "attach";
            case KtrPeer::kEnable: return payload & 1 ? "enable" : "disable";
            case KtrPeer::kConsumed: return host_format("consumed up to %llu", ull(payload & kIndexMask));
            case KtrPeer::kFilter:
                if (payload & (1ull << 17))
                    return host_format("filter every class %s", payload & (1ull << 16) ? "on" : "off");
                return host_format("filter 0x%04llx %s", ull(payload & 0xFFFF), payload & (1ull << 16) ? "on" : "off");
            default: return host_format("command %u", static_cast<uint32_t>(payload >> 52) & 0xF);
        }
    }
    switch (message_type(payload)) {
        case kRingSmall:
        case kRingLarge:
            return host_format("ring at 0x%llx, %llu bytes", ull(buffer_address(payload)), ull(buffer_bytes(payload)));
        case kGeometry:
            return host_format("geometry %llu slots, time type %llu", ull(payload & 0xFFFFFFFF),
                               ull((payload >> 32) & 0xFFFFF));
        case kAvailable:
            return host_format("records available %u..%u", available_read(payload), available_write(payload));
        default: return host_format("type %u", message_type(payload));
    }
}

void KtrPeer::on_message(uint64_t payload) {
    switch (message_type(payload)) {
        case kRingSmall:
        case kRingLarge:
            ring_ = buffer_address(payload);
            ring_bytes_ = buffer_bytes(payload);
            return;
        case kGeometry: return on_geometry(payload);
        case kAvailable: return on_available(available_write(payload), available_read(payload));
        default: link_.say(host_format("# host: unexpected ktr type %u", message_type(payload)));
    }
}

// The description is complete with the geometry: the host starts reading.
void KtrPeer::on_geometry(uint64_t payload) {
    capacity_ = static_cast<uint32_t>(payload & 0xFFFFFFFF);
    time_type_ = static_cast<uint32_t>((payload >> 32) & 0xFFFFF);
    // The product is taken in 64 bits, since a 32-bit slot count times 32 could wrap. 1152 slots
    // need exactly 36864 bytes. Clearing capacity_ makes on_available turn notices down until a
    // fitting geometry arrives.
    if (ring_ == 0 || capacity_ == 0 || uint64_t(capacity_) * kKtrRecordBytes > ring_bytes_) {
        link_.say(host_format("# host: ktr ring of %u slots does not fit its %llu bytes", capacity_, ull(ring_bytes_)));
        capacity_ = 0;
        return;
    }
    // A repeated geometry message updates the capacity but does not send the enable command again.
    if (enabled_) return;
    enabled_ = true;
    set_enabled(true);
}

bool KtrPeer::read_slot(uint32_t index, KtrRecord* out) {
    uint8_t bytes[kKtrRecordBytes];
    if (!link_.read_memory(ring_ + uint64_t(index) * kKtrRecordBytes, bytes, sizeof bytes)) return false;
    *out = decode_ktr_record(bytes);
    out->slot = index;
    return true;
}

void KtrPeer::on_available(uint32_t write, uint32_t read) {
    // The loop below relies on this check: capacity_ must be nonzero for the modulo, and write
    // must be an index the wrapping walk can reach.
    if (capacity_ == 0 || write >= capacity_ || read >= capacity_) {
        link_.say(host_format("# host: ktr notice %u..%u outside the ring", read, write));
        return;
    }
    // A notice sent before the firmware took the last answer still names the
    // old read index: the host goes on from where it stopped.
    uint32_t from = reading_ ? read_ : read;
    reading_ = true;
    // A slot is claimed before it is filled, its timestamp last: one
    // without a timestamp is still being written, and the host stops there
    // until the next notice rather than take bytes nobody wrote yet.
    uint32_t upto = from;
    // With capacity 8, from 6 and write 1, slots 6, 7 and 0 are read; write itself is the first
    // slot not announced.
    for (; upto != write; upto = (upto + 1) % capacity_) {
        KtrRecord r;
        if (!read_slot(upto, &r)) {
            link_.say(host_format("# host: ktr ring at 0x%llx is not in DRAM", ull(ring_)));
            return;
        }
        if (!r.unaccounted.empty()) break;
        records_.push_back(r);
        ++read_count_;
        bound_log(records_, keep_);
    }
    if (from == upto) return;
    read_ = upto;
    // upto is the first slot not taken: reading 5..9 with no timestamp yet in slot 7 takes 5 and 6
    // and answers 7.
    send(kConsumed, upto);
}

}  // namespace sim
