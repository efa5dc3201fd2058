// The firmware's buffer messages carry a 44-bit address and a size in
// 4 KiB (type 1) or 1 MiB (type 2) units; the log itself comes from
// firmware memory and is checked by the reader before anything is used.
#include "sim/host/crashlog_peer.h"

#include <algorithm>
#include <vector>

#include "sim/core/dram.h"

namespace sim {

namespace {

enum : uint32_t { kBufferSmall = 1, kBufferLarge = 2 };
constexpr uint64_t kUnit4K = 0x1000, kUnit1M = 0x100000;
constexpr uint64_t kHostValueMask = 0x00FFFFFFFFFFFFFFull;
constexpr uint32_t kMagic = 0x434C4845;  // 'CLHE'

bool is_buffer_message(uint64_t payload) {
    return message_type(payload) == kBufferSmall || message_type(payload) == kBufferLarge;
}

// The answer to a buffer request: type 1 in 4 KiB units below 1 MiB, else
// type 2 in 1 MiB units; a size of 0 tells the firmware there is none.
uint64_t grant_message(uint64_t phys, uint64_t bytes) {
    bool small = bytes < kUnit1M;
    uint64_t unit = small ? kUnit4K : kUnit1M;
    uint64_t units = std::min<uint64_t>(bytes / unit, 0xFF);
    return uint64_t(small ? kBufferSmall : kBufferLarge) << kTypeShift | units << 44 | (phys & 0xFFFFFFFFFFFull);
}

}  // namespace

std::string describe_crashlog_message(bool from_host, uint64_t payload) {
    uint64_t value = payload & kHostValueMask;
    if (from_host) {
        if (value == CrashlogPeer::kCrashRequest) return "crash request";
        if (value == CrashlogPeer::kSnapshotRequest) return "snapshot request";
        if (value == CrashlogPeer::kLogTaken) return "log taken";
        if (is_buffer_message(payload))
            return host_format("buffer granted at 0x%llx, %llu bytes", ull(buffer_address(payload)),
                               ull(buffer_bytes(payload)));
        return host_format("value 0x%llx", ull(value));
    }
    if (!is_buffer_message(payload)) return host_format("type %u", message_type(payload));
    if (buffer_address(payload) == 0) return host_format("buffer request, %llu bytes", ull(buffer_bytes(payload)));
    return host_format("buffer at 0x%llx, %llu bytes", ull(buffer_address(payload)), ull(buffer_bytes(payload)));
}

void CrashlogPeer::on_message(uint64_t payload) {
    if (undefined_bits_set(payload))
        link_.say(host_format("# host: crash-log message 0x%016llx sets bits 56..63", ull(payload)));
    if (!is_buffer_message(payload)) {
        link_.say(host_format("# host: unexpected crashlog type %u", message_type(payload)));
        return;
    }
    if (buffer_address(payload) == 0) return grant(buffer_bytes(payload));
    on_buffer(buffer_address(payload), buffer_bytes(payload));
}

void CrashlogPeer::grant(uint64_t bytes) {
    requested_ = true;
    buffer_ = bytes_ = 0;
    if (refused_) {
        refused_ = false;
        ++asked_again_;
        link_.say("crashlog: the firmware asked again for the buffer it refused");
    }
    if (refuse_next_) {
        refuse_next_ = false;
        refused_ = true;
        uint64_t bad = unusable_grant_address(link_);
        link_.say(host_format("crashlog: the host grants an unusable buffer at 0x%llx first", ull(bad)));
        link_.send(kEndpoint, grant_message(bad, bytes));
        return;
    }
    uint64_t phys = 0;
    if (bytes == 0 || !link_.allocate(bytes, &phys)) {
        link_.say(host_format("# host: no crash-log buffer of %llu bytes", ull(bytes)));
        link_.send(kEndpoint, grant_message(0, 0));
        return;
    }
    buffer_ = phys;
    bytes_ = bytes;
    link_.send(kEndpoint, grant_message(phys, bytes));
}

// A buffer message for another address is the firmware announcing a buffer
// of its own; for the known one it reports a log (the size is its length,
// rounded up to the message's units). A buffer without a log in it is an
// announcement repeated after a low-power state.
void CrashlogPeer::on_buffer(uint64_t address, uint64_t bytes) {
    if (requested_ && (address != buffer_ || bytes_ == 0)) {
        link_.say(host_format("# host: a crash log at 0x%llx, outside the buffer the host granted", ull(address)));
        return;
    }
    if (address != buffer_ || bytes_ == 0) {
        buffer_ = address;
        bytes_ = bytes;
        link_.say(host_format("crashlog: the firmware's buffer at 0x%llx, %llu bytes", ull(address), ull(bytes)));
        return;
    }
    std::vector<uint8_t> dump(std::min(bytes, bytes_));
    if (!link_.read_memory(buffer_, dump.data(), dump.size())) {
        link_.say(host_format("# host: the crash-log buffer at 0x%llx cannot be read", ull(buffer_)));
        return;
    }
    uint32_t magic = 0;
    std::copy_n(dump.data(), std::min<size_t>(4, dump.size()), reinterpret_cast<uint8_t*>(&magic));
    if (magic != kMagic) return;
    Crashlog log;
    std::string error;
    if (!read_crashlog(dump, &log, &error)) {
        link_.say("# host: crash log: " + error);
        return;
    }
    // The notice's size is the log's length in its units (the whole buffer
    // after a second crash).
    if (bytes < log.bytes_used || bytes > bytes_)
        link_.say(host_format("# host: a crash log of %u bytes reported as %llu bytes", log.bytes_used, ull(bytes)));
    log_ = std::move(log);
    ++logs_;
    link_.say(host_format("crashlog: log of reason %u, %u bytes, %zu sections", log_.reason, log_.bytes_used,
                          log_.sections.size()));
    for (const std::string& line : log_.unaccounted) link_.say("crashlog: WRONG: " + line);
}

}  // namespace sim
