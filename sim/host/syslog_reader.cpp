/*
 * Decodes a memory image of a syslog ring into entries and formats an entry as one line. The
 * decoder first works out how many slots the image holds, then walks them from a given read index,
 * wrapping at the end and skipping free slots. Bytes that do not fit the layout are described
 * inside the entry and do not stop decoding, whereas a bad size, text size or read index fails the
 * whole call.
 */
#include "sim/host/syslog_reader.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A field with no NUL yields all its room bytes, so the read never leaves the field.
std::string bounded_string(const uint8_t* p, size_t room) {
    const void* nul = std::memchr(p, 0, room);
    size_t length = nul ? static_cast<const uint8_t*>(nul) - p : room;
    return std::string(reinterpret_cast<const char*>(p), length);
}

// True for a size of 0, which ring_entries relies on when the slots fill the buffer exactly.
bool all_zero(const uint8_t* p, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (p[i]) return false;
    return true;
}

// A NUL-terminated field of `room` bytes holds nothing after its NUL.
std::string field_accounted(const char* name, const uint8_t* p, size_t room, size_t offset) {
    const void* nul = std::memchr(p, 0, room);
    char why[96];
    if (!nul) {
        std::snprintf(why, sizeof why, "the %s is not NUL-terminated in its %zu bytes", name, room);
        return why;
    }
    // The offset is added so that the message gives the byte's place within the entry, not within
    // the field.
    for (size_t i = static_cast<const uint8_t*>(nul) - p + 1; i < room; ++i) {
        if (p[i] == 0) continue;
        std::snprintf(why, sizeof why, "byte %zu (after the %s's NUL) is 0x%02x", offset + i, name, p[i]);
        return why;
    }
    return "";
}

std::string entry_accounted(const uint8_t* e, uint32_t text_size) {
    char why[64];
    // Only the first irregularity is returned, in the order reserved word, tag, message.
    if (const uint32_t reserved = read_u32(e + 4)) {
        std::snprintf(why, sizeof why, "word 4 is 0x%08x, not 0", reserved);
        return why;
    }
    std::string tag = field_accounted("tag", e + 8, kSyslogTagBytes, 8);
    if (!tag.empty()) return tag;
    return field_accounted("message", e + kSyslogEntryHeaderBytes, text_size, kSyslogEntryHeaderBytes);
}

// The ring's entry count in a dump: the dump itself when it is whole
// entries; a buffer of whole pages (what the host granted, the ring at its
// start) ends the ring at the slot where the zero the firmware never wrote
// begins, since every ring slot holds a free marker or a tagged entry.
bool ring_entries(const uint8_t* data, size_t size, size_t stride, uint32_t* count, std::string* why) {
    if (size == 0) return *why = "dump is empty", false;
    if (size % kSyslogGrantPageBytes != 0) {
        if (size % stride != 0) return *why = "dump is neither a whole number of entries nor whole pages", false;
        *count = static_cast<uint32_t>(size / stride);
        return true;
    }
    // A 4096-byte buffer with a 96-byte stride has 42 whole slots and a tail of 64 bytes. The scan
    // stops at the first all-zero slot, and everything from there on, tail included, must be zero
    // as well.
    const size_t whole = size / stride;
    size_t slots = 0;
    while (slots < whole && !all_zero(data + slots * stride, stride)) ++slots;
    if (!all_zero(data + slots * stride, size - slots * stride))
        return *why = "bytes past the ring's last whole entry are not zero", false;
    if (slots == 0) return *why = "buffer holds no ring entries", false;
    *count = static_cast<uint32_t>(slots);
    return true;
}

}  // namespace

bool decode_syslog_ring(const uint8_t* data, size_t size, uint32_t text_size, std::vector<SyslogEntry>* out,
                        std::string* error, uint32_t first) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!out) return fail("no output");
    // Cleared before the other checks, so a failed call leaves no entries from an earlier one.
    out->clear();
    if (text_size == 0 || text_size % 4 != 0) return fail("text size must be a non-zero multiple of 4");
    const size_t stride = kSyslogEntryHeaderBytes + size_t(text_size);
    uint32_t count = 0;
    std::string why;
    if (!ring_entries(data, size, stride, &count, &why)) return fail(why);
    if (first >= count) return fail("read index outside the ring");
    for (uint32_t step = 0; step < count; ++step) {
        // With four slots and first = 2 the order is 2, 3, 0, 1. The index stored is the slot's
        // place in the ring, not its place in the output.
        const uint32_t index = (first + step) % count;
        const uint8_t* e = data + size_t(index) * stride;
        const uint32_t header = read_u32(e);
        if (header == kSyslogFreeEntry) continue;
        SyslogEntry entry;
        entry.index = index;
        entry.header = header;
        // The header holds the level in bits 0..2, categories in 3..29, no-wait in 30 and
        // truncated in 31. Categories stay unshifted: 0x8000000B gives level 3, categories 0x8 and
        // truncated.
        entry.level = header & 0x7u;
        entry.categories = header & 0x3FFFFFF8u;
        entry.no_wait = (header >> 30) & 1u;
        entry.truncated = (header >> 31) & 1u;
        entry.tag = bounded_string(e + 8, kSyslogTagBytes);
        entry.text = bounded_string(e + kSyslogEntryHeaderBytes, text_size);
        entry.unaccounted = entry_accounted(e, text_size);
        out->push_back(std::move(entry));
    }
    return true;
}

std::string format_syslog_entry(const SyslogEntry& entry) {
    char head[64];
    std::snprintf(head, sizeof head, "[%u] L%u ", entry.index, entry.level);
    std::string line = head + entry.tag + " " + entry.text;
    if (entry.truncated) line += " (truncated)";
    // Categories are shown only when some bit is set. The no_wait flag and the unaccounted text do
    // not appear in the line, so a caller that wants them reads the fields.
    if (entry.categories) {
        char cat[32];
        std::snprintf(cat, sizeof cat, " {categories 0x%x}", entry.categories);
        line += cat;
    }
    return line;
}

}  // namespace sim
