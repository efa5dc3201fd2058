/*
 * Decodes and answers the report endpoint's messages. A buffer message sets buffer_ and bytes_,
 * and one without an address is a request that gets a grant. A group-added or updated message then
 * copies the buffer from DRAM, decodes it into report_ and prints from there, so a buffer message
 * has to come first. Until a usable buffer is known, buffer_ is 0 and reading fails with a line.
 * Protocol slips are printed and the conversation goes on.
 */
#include "sim/host/ioreport_peer.h"

#include <algorithm>
#include <vector>

#include "sim/core/dram.h"

namespace sim {

namespace {

// Types the firmware sends. The host's commands below have their own numbering, so 1 is a buffer
// request one way and an update request the other.
enum : uint32_t { kBufferSmall = 1, kBufferLarge = 2, kUpdated = 4, kGroupAdded = 8, kReset = 12 };
enum : uint32_t { kGrant = 0, kUpdateRequest = 1, kGroupAck = 2 };

// Unit of a grant's size field (bits 44 to 51): a field of 4 means 16 KiB with this bit set and
// 4096 KiB with it clear.
constexpr uint64_t kGrantIn4KiB = 1ull << 52;
constexpr uint64_t kRequestBytes = 4 * 0x1000;  // a request asks for four 4 KiB units

uint64_t command(uint32_t c, uint64_t fields = 0) { return uint64_t(c) << 54 | fields; }

}  // namespace

std::string describe_ioreport(bool from_host, uint64_t payload) {
    if (from_host) {
        uint32_t c = static_cast<uint32_t>(payload >> 54) & 3;
        if (c == kGrant)
            return host_format("buffer granted at 0x%llx, %llu KiB", ull(buffer_address(payload)),
                               ull((payload >> 44 & 0xFF) * ((payload & kGrantIn4KiB) ? 4 : 1024)));
        if (c == kUpdateRequest) return "update request";
        if (c == kGroupAck) return "group acknowledged";
        return host_format("command %u", message_type(payload));
    }
    switch (message_type(payload)) {
        case kBufferSmall:
        case kBufferLarge:
            if (buffer_address(payload) == 0)
                return host_format("buffer request, %llu bytes", ull(buffer_bytes(payload)));
            return host_format("buffer of its own at 0x%llx, %llu bytes", ull(buffer_address(payload)),
                               ull(buffer_bytes(payload)));
        case kUpdated: return "values updated";
        case kGroupAdded: return "group added";
        case kReset: return "report buffer reset";
        default: return host_format("type %u", message_type(payload));
    }
}

void IoReportPeer::on_message(uint64_t payload) {
    bool buffer_message = message_type(payload) == kBufferSmall || message_type(payload) == kBufferLarge;
    // Buffer messages carry a size and an address below the type, the others must have zeros
    // there. A stray bit is reported and the message is still handled.
    if (undefined_bits_set(payload) || (!buffer_message && (payload & ((1ull << kTypeShift) - 1)) != 0))
        link_.say(host_format("# host: report message 0x%016llx sets bits its type leaves unused", ull(payload)));
    switch (message_type(payload)) {
        case kBufferSmall:
        case kBufferLarge: return on_buffer(payload);
        case kGroupAdded:
            if (read_report() && !report_.groups.empty()) {
                const IoReportGroup& g = report_.groups.back();
                link_.say(host_format("ioreport: group 0x%llx \"%s\" kind %u, %u channels", ull(g.identifier),
                                      g.name.c_str(), g.kind, g.channel_count));
            }
            // Acknowledged even when the report could not be read or holds no group.
            link_.send(kEndpoint, command(kGroupAck));
            return;
        case kUpdated: ++updates_; return print_update();
        case kReset: return;
        default: link_.say(host_format("# host: unexpected ioreport type %u", message_type(payload)));
    }
}

// The summary: one line per group that holds values (its names, channel
// count, how many channels hold one and their sum), then the others' count.
void IoReportPeer::print_update() {
    if (!read_report()) return;
    if (!summary_) return link_.say_lines("ioreport: ", format_ioreport(report_));
    link_.say(host_format("ioreport: ticks %llu, %zu groups", ull(report_.ticks), report_.groups.size()));
    unsigned empty = 0;
    for (const IoReportGroup& g : report_.groups) {
        unsigned filled = 0;
        uint64_t total = 0;
        for (const IoReportChannel& c : g.channels) {
            // A channel counts when either value is nonzero, but the sum takes the first alone:
            // (0,5), (3,0), (0,0) gives 2 with values, sum 3.
            if (c.value || c.second) ++filled;
            total += c.value;
        }
        if (!filled) {
            ++empty;
            continue;
        }
        link_.say(host_format("ioreport:   \"%s\" \"%s\" kind %u, %u channels, %u with values, sum %llu",
                              g.name.c_str(), g.second_name.c_str(), g.kind, g.channel_count, filled, ull(total)));
    }
    if (empty) link_.say(host_format("ioreport:   %u groups without values", empty));
}

void IoReportPeer::request_update() { link_.send(kEndpoint, command(kUpdateRequest)); }

// A buffer with an address is the firmware's own (local mode).
void IoReportPeer::on_buffer(uint64_t payload) {
    // On a request this clears the old address, so a refused or failed grant leaves no stale
    // buffer to read.
    buffer_ = buffer_address(payload);
    bytes_ = buffer_bytes(payload);
    if (buffer_ == 0) on_request(payload);
}

void IoReportPeer::on_request(uint64_t payload) {
    if (message_type(payload) != kBufferSmall || bytes_ != kRequestBytes)
        link_.say(host_format("# host: a report buffer request of type %u for %llu bytes", message_type(payload),
                              ull(bytes_)));
    // Rounded up to whole 4 KiB units: 20000 becomes 20480. The cap is 255 units because the
    // grant's size field has 8 bits.
    if (grant_bytes_ > bytes_) bytes_ = (std::min(grant_bytes_, kMaxGrantBytes) + 0xFFF) / 0x1000 * 0x1000;
    if (refused_) {
        refused_ = false;
        ++asked_again_;
        link_.say("ioreport: the firmware asked again for the buffer it refused");
    }
    // Acts once. It returns with buffer_ still 0 and refused_ set, so the next request counts as
    // asking again.
    if (refuse_next_) {
        refuse_next_ = false;
        refused_ = true;
        uint64_t bad = unusable_grant_address(link_);
        link_.say(host_format("ioreport: the host grants an unusable buffer at 0x%llx first", ull(bad)));
        link_.send(kEndpoint, command(kGrant, kGrantIn4KiB | ((bytes_ / 0x1000) & 0xFF) << 44 | bad));
        return;
    }
    uint64_t phys = 0;
    if (!link_.allocate(bytes_, &phys)) {
        link_.say(host_format("# host: no memory for a report buffer of %llu bytes", ull(bytes_)));
        return;
    }
    buffer_ = phys;
    // For 16 KiB the size field is 4 and the word is 0x0010400000000000 with the address in the
    // low bits; the grant command itself is 0.
    link_.send(kEndpoint, command(kGrant, kGrantIn4KiB | ((bytes_ / 0x1000) & 0xFF) << 44 | phys));
}

bool IoReportPeer::read_report() {
    // The whole granted size is read, not just the records, so the decoder can check the bytes
    // after them.
    bytes_read_.resize(bytes_);
    if (buffer_ == 0 || !link_.read_memory(buffer_, bytes_read_.data(), bytes_read_.size())) {
        link_.say("# host: the report buffer cannot be read");
        return false;
    }
    // report_ is overwritten even on failure and then holds the groups decoded before the bad
    // record.
    IoReportStatus status = decode_ioreport(bytes_read_, &report_);
    if (status != IoReportStatus::kOk) {
        link_.say(host_format("# host: report buffer: %s", ioreport_status_text(status)));
        return false;
    }
    for (const std::string& line : report_.unaccounted) link_.say("ioreport: WRONG: " + line);
    return true;
}

}  // namespace sim
