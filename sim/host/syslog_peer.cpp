/*
 * Plays the host's part in the syslog conversation: it learns the ring's geometry, grants or
 * adopts a ring, then reads, prints and acknowledges each announced entry. The geometry has to
 * come first, because both the size check on a ring request and the address of an entry are
 * computed from it. The ring address is the main shared state: zero means there is no usable ring,
 * and announcements are then rejected. A test of the firmware's recovery can arm one deliberately
 * bad grant.
 */
#include "sim/host/syslog_peer.h"

#include "sim/core/dram.h"

namespace sim {

namespace {

enum : uint32_t { kBufferSmall = 1, kBufferLarge = 2, kEntryWritten = 5, kGeometry = 8 };
enum : uint32_t { kGrant = 0, kConsumed = 1, kSettings = 2 };

uint32_t command_of(uint64_t payload) { return static_cast<uint32_t>(payload >> 54) & 3; }
// The command sits in bits 54..55 above its fields: consuming entry 5 gives 0x40000000000005, from
// which command_of reads 1.
uint64_t command(uint32_t c, uint64_t fields) { return uint64_t(c) << 54 | fields; }

}  // namespace

std::string describe_syslog(bool from_host, uint64_t payload) {
    uint32_t v = static_cast<uint32_t>(payload);
    if (from_host) {
        switch (command_of(payload)) {
            case kGrant: return host_format("ring granted at 0x%llx", ull(buffer_address(payload)));
            case kConsumed: return host_format("entry %u consumed", v);
            case kSettings: return host_format("settings level %u mask 0x%x", v & 7, v & ~7u);
            default: return "command 3";
        }
    }
    switch (message_type(payload)) {
        case kBufferSmall:
        case kBufferLarge:
            if (buffer_address(payload) == 0)
                return host_format("ring request, %llu bytes", ull(buffer_bytes(payload)));
            return host_format("ring of its own at 0x%llx, %llu bytes", ull(buffer_address(payload)),
                               ull(buffer_bytes(payload)));
        case kEntryWritten: return host_format("entry %u written", v);
        case kGeometry:
            return host_format("geometry %llu entries of %llu text bytes", ull(payload & 0xFFFFFF),
                               ull((payload >> 24) & 0xFFFFFF));
        default: return host_format("type %u", message_type(payload));
    }
}

void SyslogPeer::on_message(uint64_t payload) {
    // Stray high bits are reported, and the message is then handled as usual.
    if (undefined_bits_set(payload))
        link_.say(host_format("# host: syslog message 0x%016llx sets bits 56..63", ull(payload)));
    switch (message_type(payload)) {
        case kBufferSmall:
        case kBufferLarge: return on_buffer(payload);
        case kEntryWritten: return on_entry(payload);
        case kGeometry: return on_geometry(payload);
        default: link_.say(host_format("# host: unexpected syslog type %u", message_type(payload)));
    }
}

// Bits 0..23 entry count, 24..47 text size (a multiple of 4); 48..51 unused.
void SyslogPeer::on_geometry(uint64_t payload) {
    // For example, 0x40000010 announces 0x10 = 16 entries of 0x40 = 64 text bytes. A malformed
    // geometry is reported but still stored.
    count_ = static_cast<uint32_t>(payload & 0xFFFFFF);
    text_size_ = static_cast<uint32_t>(payload >> 24) & 0xFFFFFF;
    if ((payload >> 48 & 0xF) != 0 || count_ == 0 || text_size_ % 4 != 0)
        link_.say(host_format("# host: syslog geometry 0x%016llx is malformed", ull(payload)));
}

// A buffer with an address is the firmware's own (shared) ring.
void SyslogPeer::on_buffer(uint64_t payload) {
    if (buffer_address(payload) == 0) return on_request(payload);
    // The firmware's own ring is adopted without a reply.
    ring_ = buffer_address(payload);
}

// A request follows the geometry and asks for whole pages of its entries,
// in the units its type gives.
void SyslogPeer::on_request(uint64_t payload) {
    // Any earlier ring is dropped first, so if this request ends in a refusal or a failed
    // allocation, on_entry rejects what is announced afterwards.
    ring_ = 0;
    uint64_t entries = uint64_t(count_) * (kSyslogEntryHeaderBytes + text_size_);
    // Rounds up to whole pages: 0x1234 bytes of entries need 0x2000. A request under 1 MiB must
    // use the small type and match this exactly; a larger one must use the large type and may
    // exceed it. A mismatch is only reported, and the grant goes on.
    uint64_t expected = (entries + 0xFFF) / 0x1000 * 0x1000;
    bool small = buffer_bytes(payload) < 0x100000;
    if (count_ == 0 || (message_type(payload) == kBufferSmall) != small ||
        (small && buffer_bytes(payload) != expected) || buffer_bytes(payload) < expected)
        link_.say(host_format("# host: syslog ring request of %llu bytes for %u entries of %u text bytes",
                              ull(buffer_bytes(payload)), count_, text_size_));
    // This runs before the refuse_next_ test, so a refusal armed again in the meantime counts this
    // request and then refuses it too.
    if (refused_) {
        refused_ = false;
        ++asked_again_;
        link_.say("syslog: the firmware asked again for the ring it refused");
    }
    if (refuse_next_) {
        refuse_next_ = false;
        refused_ = true;
        // ring_ stays 0 here, so entries announced into the bad ring are reported as outside it.
        uint64_t bad = unusable_grant_address(link_);
        link_.say(host_format("syslog: the host grants an unusable ring at 0x%llx first", ull(bad)));
        link_.send(kEndpoint, command(kGrant, bad));
        return;
    }
    uint64_t phys = 0;
    if (!link_.allocate(buffer_bytes(payload), &phys)) {
        link_.say(host_format("# host: no memory for a syslog ring of %llu bytes", ull(buffer_bytes(payload))));
        return;
    }
    ring_ = phys;
    link_.send(kEndpoint, command(kGrant, phys));
}

// Bits 0..31 the index; 32..51 unused. An announcement into a ring the
// host never granted (or one it granted unusable) is the firmware's fault.
void SyslogPeer::on_entry(uint64_t payload) {
    uint32_t index = static_cast<uint32_t>(payload);
    if ((payload >> 32 & 0xFFFFF) != 0)
        link_.say(host_format("# host: syslog announcement 0x%016llx sets bits 32..51", ull(payload)));
    // The index check keeps the read below within the geometry's entries.
    if (ring_ == 0 || index >= count_) {
        link_.say(host_format("# host: syslog entry %u lies outside the ring", index));
        return;
    }
    // The buffer is exactly one entry long, so its size is also the stride that turns the index
    // into an address.
    std::vector<uint8_t> bytes(kSyslogEntryHeaderBytes + text_size_);
    std::vector<SyslogEntry> decoded;
    std::string error;
    if (!link_.read_memory(ring_ + uint64_t(index) * bytes.size(), bytes.data(), bytes.size()) ||
        !decode_syslog_ring(bytes.data(), bytes.size(), text_size_, &decoded, &error)) {
        link_.say(host_format("# host: syslog entry %u unreadable: %s", index, error.c_str()));
        return;
    }
    // Handing back a free entry would be a protocol error of the host's.
    if (decoded.empty()) {
        link_.say(host_format("# host: syslog entry %u announced but free", index));
        return;
    }
    // The decoder saw a ring of one entry and numbered it 0, so the real index is put back before
    // printing.
    decoded[0].index = index;
    link_.say("syslog: " + format_syslog_entry(decoded[0]));
    if (!decoded[0].unaccounted.empty())
        link_.say(host_format("syslog: entry %u WRONG: %s", index, decoded[0].unaccounted.c_str()));
    // An entry with unaccounted bytes is still recorded and acknowledged; the free, unreadable and
    // out-of-range ones returned earlier without an acknowledgement.
    entries_.push_back(decoded[0]);
    link_.send(kEndpoint, command(kConsumed, index));
}

}  // namespace sim
