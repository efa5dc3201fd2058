// What a host-side protocol peer may do: send a message to the firmware,
// take host memory in DRAM, read and write it, and print a line of the
// conversation. The host driver gives each peer one of these.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/core/dram.h"

namespace sim {

class Dram;

class HostLink {
public:
    virtual ~HostLink() = default;
    // Queued for the inbox after the host's reply latency, in order.
    virtual void send(uint32_t endpoint, uint64_t payload) = 0;
    // Page-aligned host memory; false when it does not fit.
    virtual bool allocate(uint64_t bytes, uint64_t* phys) = 0;
    virtual Dram& dram() = 0;
    // Reads physical memory the host can see: DRAM, and where the host
    // driver knows it, the image's own memory (the firmware's own buffers,
    // announced in local modes, live there). False outside both.
    virtual bool read_memory(uint64_t phys, void* out, size_t bytes) { return dram().read(phys, out, bytes); }
    virtual void say(const std::string& line) = 0;
    // Each line of a multi-line text, after `prefix`.
    void say_lines(const std::string& prefix, const std::string& text) {
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            say(prefix + text.substr(start, end - start));
            start = end + 1;
        }
    }
    virtual uint64_t now_us() const = 0;
    // The image's host scenario is complete (`as_expected`: every answer was).
    virtual void scenario_done(bool as_expected) { (void)as_expected; }
};

// Fields shared by the buffer messages of the syslog, crash-log and
// I/O-reporting endpoints.
inline constexpr uint64_t kTypeShift = 52;
inline uint32_t message_type(uint64_t payload) { return static_cast<uint32_t>(payload >> kTypeShift) & 0xF; }
inline uint64_t buffer_address(uint64_t payload) { return payload & 0xFFFFFFFFFFFull; }
// The size a type 1 (4 KiB units) or type 2 (1 MiB units) buffer message gives.
inline uint64_t buffer_bytes(uint64_t payload) {
    uint64_t units = (payload >> 44) & 0xFF;
    return units * (message_type(payload) == 2 ? 0x100000ull : 0x1000ull);
}

// Where a host that makes a mistake grants a buffer: page-aligned and
// inside the 44-bit address field, but beyond the end of DRAM, so no
// firmware may take it.
inline uint64_t unusable_grant_address(HostLink& link) { return (link.dram().size() + 0x10000000ull) & ~0xFFFull; }

// Bits above the type field: no message of these endpoints defines them.
inline bool undefined_bits_set(uint64_t payload) { return (payload >> 56) != 0; }

// printf into a std::string, for the lines the peers print.
template <typename... Args>
std::string host_format(const char* fmt, Args... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, fmt, args...);
    return text;
}
inline unsigned long long ull(uint64_t v) { return v; }

}  // namespace sim
