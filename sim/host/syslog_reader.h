// Host-side reader of a syslog ring: the firmware's entries as bytes
// (32-byte entry header, then the message), decoded without the kernel's
// headers. A ring is `count` entries of 32 + text size bytes each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct SyslogEntry {
    uint32_t index = 0;       // position in the ring
    uint32_t header = 0;      // the raw header word
    uint32_t level = 0;       // bits 0..2
    uint32_t categories = 0;  // bits 3..29, in place
    bool no_wait = false;     // bit 30
    bool truncated = false;   // bit 31
    std::string tag;          // "<file tail>:<line>"
    std::string text;
    // Empty when every byte of the entry is one of its fields: the word at
    // offset 4 zero, and the tag and text zero after their NUL; otherwise
    // what is not (the first such byte).
    std::string unaccounted;
};

constexpr uint32_t kSyslogEntryHeaderBytes = 32;
constexpr uint32_t kSyslogTagBytes = 24;
constexpr uint32_t kSyslogFreeEntry = 0xFFFFFFFFu;
constexpr uint32_t kSyslogGrantPageBytes = 4096;  // the host grants whole pages

// Decodes the used entries of a ring dump in ring order starting at
// `first` (the read index; 0 for a plain dump). The dump is the ring's own
// entries, or the whole buffer the host granted (whole pages, the ring at
// its start, the rest zero). False, with the reason in `error`, when the
// message size is 0 or not a multiple of 4, or the dump is neither. Strings stop at their NUL or at the end
// of their field, so an unterminated field cannot run into the next one.
bool decode_syslog_ring(const uint8_t* data, size_t size, uint32_t text_size, std::vector<SyslogEntry>* out,
                        std::string* error, uint32_t first = 0);

// One line per entry: "[index] L<level> <tag> <text>", with " (truncated)"
// when the message was cut and the category bits in hex when any are set.
std::string format_syslog_entry(const SyslogEntry& entry);

}  // namespace sim
