/*
 * Turns the raw bytes of a report buffer into an IoReport and prints one as text. decode_ioreport
 * walks the records in order: it sizes each from its kind and channel count, checks that it fits,
 * decodes it and moves on by that size. Structural errors stop the walk with a status. Oddities
 * that leave the layout readable are collected in `unaccounted` instead, and decoding still
 * succeeds.
 */
#include "sim/host/ioreport_reader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Copies with memcpy because the span promises no alignment for T. There is no bounds check: the
// caller must have made sure that offset + sizeof(T) lies inside.
template <typename T>
T load(std::span<const uint8_t> bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The limit of 16 keeps an unterminated name from running into the next field; such a name comes
// back with all 16 characters.
std::string fixed_name(std::span<const uint8_t> bytes, size_t offset) {
    const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(text, strnlen(text, 16));
}

// The default case serves kind 3, since decode_ioreport turns unknown kinds away before a record
// gets here.
bool channel_count_fits(uint32_t kind, uint32_t channels) {
    switch (kind) {
        case 1: return channels == 1;
        case 2: return channels >= 2;
        default: return channels >= 1;
    }
}

// A 16-byte name is at most 15 characters, the rest NUL.
bool name_padded(std::span<const uint8_t> bytes, size_t offset) {
    const uint8_t* p = bytes.data() + offset;
    const void* nul = std::memchr(p, 0, 16);
    if (!nul) return false;
    // Looks for leftovers behind the first NUL: "ab" followed by zeros passes, "ab", NUL, "c" does
    // not.
    for (const uint8_t* q = static_cast<const uint8_t*>(nul); q < p + 16; ++q)
        if (*q) return false;
    return true;
}

// A name code packs the name from the top byte down; the bytes after it are 0.
bool code_packed(uint64_t code) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        // At the first zero byte everything below must be zero too: 0x4142000000000000 ("AB")
        // passes, 0x4100420000000000 fails at shift 48. A code of 0 passes as an empty name.
        if (((code >> shift) & 0xFF) == 0) return (code & ((1ull << shift) - 1)) == 0;
    }
    return true;
}

// Adds a line to `out` for each oddity and never fails the decode.
void check_record(std::span<const uint8_t> record, const IoReportGroup& g, std::vector<std::string>* out) {
    char line[128];
    auto say = [&](const char* what) {
        std::snprintf(line, sizeof line, "group 0x%016" PRIx64 ": %s", g.identifier, what);
        out->push_back(line);
    };
    if (!name_padded(record, 16)) say("first name is not NUL-padded");
    if (!name_padded(record, 32)) say("second name is not NUL-padded");
    if (g.flags & ~1u) say("flags set bits other than bit 0");
    for (size_t i = 0; i < g.channels.size(); i++) {
        if (code_packed(g.channels[i].name_code)) continue;
        std::snprintf(line, sizeof line, "group 0x%016" PRIx64 ": channel %zu's name code has bytes after its end",
                      g.identifier, i);
        out->push_back(line);
    }
}

IoReportStatus decode_record(std::span<const uint8_t> record, IoReportGroup& g) {
    g.identifier = load<uint64_t>(record, 0);
    g.kind = load<uint32_t>(record, 8);
    g.word32 = load<uint32_t>(record, 12);
    g.name = fixed_name(record, 16);
    g.second_name = fixed_name(record, 32);
    g.word64 = load<uint64_t>(record, 48);
    g.callback = load<uint64_t>(record, 56);
    g.context = load<uint64_t>(record, 64);
    g.channel_count = load<uint32_t>(record, 72);
    g.flags = load<uint32_t>(record, 76);
    // Has to come before the loop. A kind 1 record is sized for one channel whatever its count
    // says, so a count of 5 would make the loop read past the record.
    if (!channel_count_fits(g.kind, g.channel_count)) return IoReportStatus::kBadChannelCount;
    // Bytes per channel: a value (kind 1), two values and a name code (kind 2), or a value and a
    // name code (kind 3). These must agree with ioreport_record_bytes, which sized the span.
    const size_t stride = g.kind == 1 ? 8 : g.kind == 2 ? 24 : 16;
    for (uint32_t i = 0; i < g.channel_count; i++) {
        const size_t at = kIoReportRecordBytes + stride * i;
        IoReportChannel c;
        c.value = load<uint64_t>(record, at);
        if (g.kind == 2) {
            c.second = load<uint64_t>(record, at + 8);
            c.name_code = load<uint64_t>(record, at + 16);
        } else if (g.kind == 3) {
            c.name_code = load<uint64_t>(record, at + 8);
        }
        c.name = ioreport_name_from_code(c.name_code);
        g.channels.push_back(c);
    }
    return IoReportStatus::kOk;
}

}  // namespace

const char* ioreport_status_text(IoReportStatus status) {
    switch (status) {
        case IoReportStatus::kOk: return "ok";
        case IoReportStatus::kTooShort: return "buffer shorter than its header";
        case IoReportStatus::kBadMagic: return "no 'IORb' magic";
        case IoReportStatus::kBadKind: return "record of an unknown kind";
        case IoReportStatus::kRecordOverrun: return "record runs past the buffer";
        case IoReportStatus::kBadChannelCount: return "channel count does not fit the kind";
    }
    return "unknown status";
}

// Answers 0 for an unknown kind, which the caller takes as an error. The 64-bit factors keep a
// huge count from wrapping to a small size that would seem to fit: 0xFFFFFFFF channels of kind 2
// come to about 103 GB.
uint64_t ioreport_record_bytes(uint32_t kind, uint32_t channels) {
    switch (kind) {
        case 1: return kIoReportRecordBytes + 8;
        case 2: return kIoReportRecordBytes + 24ull * channels;
        case 3: return kIoReportRecordBytes + 16ull * channels;
        default: return 0;
    }
}

// Reads from the top byte down to the first zero byte, at most 8 characters: 0x4142000000000000
// gives "AB".
std::string ioreport_name_from_code(uint64_t code) {
    std::string name;
    for (int shift = 56; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        if (c == '\0') break;
        name.push_back(c);
    }
    return name;
}

// Replaces *out at once. After an error it keeps the ticks, if the header was good, and the
// records before the bad one.
IoReportStatus decode_ioreport(std::span<const uint8_t> bytes, IoReport* out) {
    *out = IoReport{};
    if (bytes.size() < kIoReportHeaderBytes) return IoReportStatus::kTooShort;
    if (load<uint32_t>(bytes, 0) != kIoReportMagic) return IoReportStatus::kBadMagic;
    const uint32_t groups = load<uint32_t>(bytes, 4);
    out->ticks = load<uint64_t>(bytes, 8);
    size_t offset = kIoReportHeaderBytes;
    for (uint32_t n = 0; n < groups; n++) {
        // The fixed part first: kind and count decide the record's length.
        if (bytes.size() - offset < kIoReportRecordBytes) return IoReportStatus::kRecordOverrun;
        const uint64_t size =
            ioreport_record_bytes(load<uint32_t>(bytes, offset + 8), load<uint32_t>(bytes, offset + 72));
        if (size == 0) return IoReportStatus::kBadKind;
        // Compared with what is left rather than as offset + size, which a large size could not
        // then overflow. offset never passes the end, so the subtraction cannot wrap.
        if (size > bytes.size() - offset) return IoReportStatus::kRecordOverrun;
        IoReportGroup g;
        IoReportStatus status = decode_record(bytes.subspan(offset, size), g);
        if (status != IoReportStatus::kOk) return status;
        // Must precede the push_back, which moves g's contents away.
        check_record(bytes.subspan(offset, size), g, &out->unaccounted);
        out->groups.push_back(std::move(g));
        offset += size;
    }
    // The rest of the buffer should be zero. Reporting stops at the first byte that is not, so a
    // large dirty tail costs one line.
    for (size_t at = offset; at < bytes.size(); ++at) {
        if (bytes[at] == 0) continue;
        char line[96];
        std::snprintf(line, sizeof line, "byte %zu, after the last record, is 0x%02x", at, bytes[at]);
        out->unaccounted.push_back(line);
        break;
    }
    return IoReportStatus::kOk;
}

std::string format_ioreport(const IoReport& report) {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "ticks %" PRIu64 ", %zu groups\n", report.ticks, report.groups.size());
    text += line;
    for (const IoReportGroup& g : report.groups) {
        std::snprintf(line, sizeof line,
                      "group 0x%016" PRIx64 " kind %u \"%s\" \"%s\" words 0x%08x 0x%016" PRIx64 " channels %u%s\n",
                      g.identifier, g.kind, g.name.c_str(), g.second_name.c_str(), g.word32, g.word64, g.channel_count,
                      (g.flags & 1) ? " names-changed" : "");
        text += line;
        for (size_t i = 0; i < g.channels.size(); i++) {
            const IoReportChannel& c = g.channels[i];
            // Kind 2 is the one kind with a second value to print.
            if (g.kind == 2)
                std::snprintf(line, sizeof line, "  [%zu] %-8s %" PRIu64 " %" PRIu64 "\n", i, c.name.c_str(), c.value,
                              c.second);
            else std::snprintf(line, sizeof line, "  [%zu] %-8s %" PRIu64 "\n", i, c.name.c_str(), c.value);
            text += line;
        }
    }
    return text;
}

}  // namespace sim
