/*
 * Answers a firmware's log transport: it grants or records a memory region per sink, reads each
 * announced buffer from it, and decodes the buffer into text entries. Decoding runs from chunks to
 * entries to payloads; a payload's arguments are parsed first and then put into a printf-style
 * format found by offset in the string section. A sink has to be registered before its buffers are
 * accepted. Decoded entries pile up in the peer, and a buffer goes back to the firmware at once
 * or, while holding is on, when the held ones are released.
 */
#include "sim/host/pklog_reader.h"

#include <cstring>
#include <optional>

#include "sim/core/dram.h"

namespace sim {

namespace {

// A transport word keeps an address, page number or offset in bits 0..35, a byte count in bits
// 36..55, the type in bits 56..59 and the sink in bits 60..63.
constexpr uint32_t kTypeShiftLog = 56, kSinkShift = 60;
constexpr uint32_t kRegister = 1, kBuffer = 2;
constexpr uint64_t kLow36 = 0xFFFFFFFFFull;
constexpr uint64_t kPage = 4096;
constexpr uint8_t kScalar = 0, kString = 2, kData = 3;

uint32_t type_of(uint64_t p) { return static_cast<uint32_t>(p >> kTypeShiftLog) & 0xF; }
uint32_t sink_of(uint64_t p) { return static_cast<uint32_t>(p >> kSinkShift) & 0xF; }
uint64_t low36(uint64_t p) { return p & kLow36; }
uint64_t bytes_field(uint64_t p) { return (p >> 36) & 0xFFFFF; }
// The byte count field stays zero in what the host sends. For example, type 2, sink 3 and low 0x40
// make 0x3200000000000040.
uint64_t message(uint32_t type, uint32_t sink, uint64_t low) {
    return uint64_t(sink & 0xF) << kSinkShift | uint64_t(type & 0xF) << kTypeShiftLog | (low & kLow36);
}

// Fewer than eight bytes are zero-extended and bytes past the eighth are ignored, so callers can
// pass a 7-byte header or a scalar of odd size.
uint64_t little_endian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// One argument as the entry carries it, strings resolved.
struct Arg {
    uint8_t type = kScalar;
    std::vector<uint8_t> bytes;  // scalar value, data bytes or string text
    uint64_t unsigned_value() const { return little_endian(bytes.data(), bytes.size()); }
    int64_t signed_value() const {
        size_t n = bytes.size() > 8 ? 8 : bytes.size();
        uint64_t v = unsigned_value();
        if (n == 0 || n == 8) return static_cast<int64_t>(v);
        // Sign extension from n bytes: for the single byte 0xFE, sign is 0x80, the xor gives 0x7E,
        // and taking 0x80 away leaves -2. Sizes 0 and 8 left above, as the shift for n = 0 would
        // be out of range.
        uint64_t sign = 1ull << (8 * n - 1);
        return static_cast<int64_t>((v ^ sign) - sign);
    }
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// Items first (the string section starts behind the last one), then the
// strings they name.
PklogStatus parse_arguments(std::span<const uint8_t> args, std::vector<Arg>* out) {
    // Byte 0, the summary, is not used; byte 1 is the item count.
    if (args.size() < 2) return PklogStatus::kShortPayload;
    uint32_t count = args[1];
    size_t at = 2;
    // A string item holds just a reference, and the section it points into begins where the last
    // item ends, so its text has to wait until all items are walked.
    struct Pending {
        Arg arg;
        uint32_t offset = 0, length = 0;
    };
    std::vector<Pending> items;
    for (uint32_t i = 0; i < count; ++i) {
        // The checks keep at within args.size(), so these subtractions cannot wrap.
        if (args.size() - at < 2) return PklogStatus::kBadItem;
        uint8_t type = args[at] >> 4;
        uint8_t size = args[at + 1];
        if (args.size() - at - 2 < size) return PklogStatus::kBadItem;
        const uint8_t* data = args.data() + at + 2;
        Pending p;
        p.arg.type = type;
        if (type == kString) {
            // The four bytes are a 16-bit offset and a 16-bit length: 05 00 03 00 names three
            // bytes from offset 5 of the string section.
            if (size != 4) return PklogStatus::kBadItem;
            p.offset = static_cast<uint32_t>(little_endian(data, 2));
            p.length = static_cast<uint32_t>(little_endian(data + 2, 2));
        } else {
            p.arg.bytes.assign(data, data + size);
        }
        items.push_back(std::move(p));
        at += 2 + size;
    }
    std::span<const uint8_t> strings = args.subspan(at);
    for (Pending& p : items) {
        if (p.arg.type == kString) {
            // The offset is compared first so that the subtraction after it cannot wrap. A
            // zero-length string right at the end of the section is accepted.
            if (p.offset > strings.size() || strings.size() - p.offset < p.length) return PklogStatus::kBadItem;
            p.arg.bytes.assign(strings.begin() + p.offset, strings.begin() + p.offset + p.length);
        }
        out->push_back(std::move(p.arg));
    }
    return PklogStatus::kOk;
}

// The NUL must lie inside the section, or there is no format. Since the text stops at the first
// NUL, the formatter's strchr tests never meet one, which they would count as a match. An empty
// format is still a valid result, distinct from nullopt.
std::optional<std::string> format_at(std::span<const uint8_t> strings, uint32_t offset) {
    if (offset >= strings.size()) return std::nullopt;
    const uint8_t* begin = strings.data() + offset;
    const void* end = std::memchr(begin, 0, strings.size() - offset);
    if (!end) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(begin), static_cast<const uint8_t*>(end) - begin);
}

// printf over the entry's arguments, one conversion at a time: each spec is
// handed to snprintf with the value widened to 64 bits.
class Formatter {
public:
    // The arguments are held by reference and must outlive the formatter. used_ is not reset, so
    // one formatter serves one run.
    explicit Formatter(const std::vector<Arg>& args) : args_(args) {}

    std::string run(const std::string& format) {
        std::string out;
        for (size_t i = 0; i < format.size();) {
            if (format[i] != '%') {
                out += format[i++];
                continue;
            }
            i = conversion(format, i, &out);
        }
        return out;
    }

private:
    const Arg* next() { return used_ < args_.size() ? &args_[used_++] : nullptr; }

    // Flags, width, precision and length of the conversion at `i`; the index after it.
    size_t conversion(const std::string& f, size_t i, std::string* out) {
        // Length modifiers are skipped and never reach spec, because put adds one that fits the
        // widened value: %08lx is handed to snprintf as %08llx.
        size_t start = i++;
        std::string spec = "%";
        while (i < f.size() && std::strchr("-+ #0", f[i])) spec += f[i++];
        number_or_star(f, &i, &spec);
        if (i < f.size() && f[i] == '.') {
            spec += f[i++];
            number_or_star(f, &i, &spec);
        }
        while (i < f.size() && std::strchr("hlzjtLq", f[i])) ++i;
        // The format ended inside a conversion, so the unfinished piece is printed as it stands.
        if (i >= f.size()) {
            *out += f.substr(start);
            return i;
        }
        put(f[i], spec, out);
        return i + 1;
    }

    void number_or_star(const std::string& f, size_t* i, std::string* spec) {
        if (*i < f.size() && f[*i] == '*') {
            // A star takes its argument before the value does, as in printf. A width of -8 gives
            // %-8, which is left-justified, and a lacking argument counts as 0.
            const Arg* a = next();
            *spec += std::to_string(a ? static_cast<int>(a->signed_value()) : 0);
            ++*i;
            return;
        }
        while (*i < f.size() && f[*i] >= '0' && f[*i] <= '9') *spec += f[(*i)++];
    }

    void put(char c, const std::string& spec, std::string* out) {
        if (c == '%') {
            *out += '%';
            return;
        }
        // An unsupported letter is echoed and takes no argument, so the next conversion gets the
        // one that was due.
        if (!std::strchr("diuxXocsp", c)) {
            *out += spec + c;
            return;
        }
        const Arg* a = next();
        if (!a) {
            *out += "<?>";
            return;
        }
        switch (c) {
            case 'd':
            case 'i': *out += host_format((spec + "lld").c_str(), static_cast<long long>(a->signed_value())); return;
            case 'c': *out += host_format((spec + "c").c_str(), static_cast<int>(a->unsigned_value() & 0xFF)); return;
            // A scalar has no text to show, so %s prints the placeholder for it. Other text goes
            // through c_str and ends at its first NUL.
            case 's': *out += host_format((spec + "s").c_str(), a->type == kScalar ? "<?>" : a->text().c_str()); return;
            // The # flag adds the prefix, so 0x1000 prints as 0x1000, but zero prints as a bare 0.
            case 'p': *out += host_format((spec + "#llx").c_str(), ull(a->unsigned_value())); return;
            default: *out += host_format((spec + "ll" + c).c_str(), ull(a->unsigned_value())); return;
        }
    }

    const std::vector<Arg>& args_;
    size_t used_ = 0;
};

}  // namespace

const char* pklog_status_text(PklogStatus status) {
    switch (status) {
        case PklogStatus::kOk: return "ok";
        case PklogStatus::kShortChunk: return "chunk runs past the buffer";
        case PklogStatus::kShortPayload: return "payload shorter than its arguments";
        case PklogStatus::kBadItem: return "argument item outside the payload";
        case PklogStatus::kUnknownFormat: return "format offset outside the string section";
    }
    return "?";
}

PklogStatus format_pklog_payload(std::span<const uint8_t> payload, std::span<const uint8_t> strings, std::string* text,
                                 uint32_t* format_offset) {
    if (payload.size() < 4) return PklogStatus::kShortPayload;
    uint32_t offset = static_cast<uint32_t>(little_endian(payload.data(), 4));
    // Stored before the arguments are parsed, so the caller has the offset even when a later step
    // fails; text is written on success alone.
    if (format_offset) *format_offset = offset;
    std::vector<Arg> args;
    PklogStatus status = parse_arguments(payload.subspan(4), &args);
    if (status != PklogStatus::kOk) return status;
    std::optional<std::string> format = format_at(strings, offset);
    if (!format) return PklogStatus::kUnknownFormat;
    *text = Formatter(args).run(*format);
    return PklogStatus::kOk;
}

PklogStatus decode_pklog_buffer(std::span<const uint8_t> buffer, std::span<const uint8_t> strings,
                                std::vector<PklogEntry>* out) {
    size_t at = 0;
    while (at < buffer.size()) {
        if (buffer.size() - at < kPklogChunkHeaderBytes) return PklogStatus::kShortChunk;
        uint8_t source = buffer[at], subsystem = buffer[at + 1];
        uint32_t count = static_cast<uint32_t>(little_endian(buffer.data() + at + 2, 4));
        at += kPklogChunkHeaderBytes;
        // The count comes from the buffer and reserves nothing; a count that is too large ends at
        // the size checks below.
        for (uint32_t i = 0; i < count; ++i) {
            if (buffer.size() - at < kPklogHeaderBytes) return PklogStatus::kShortChunk;
            // The seven bytes are fully used: 3 bits of level, 44 of timestamp and 9 of size, so a
            // payload has at most 511 bytes.
            uint64_t header = little_endian(buffer.data() + at, kPklogHeaderBytes);
            uint32_t size = static_cast<uint32_t>((header >> 47) & 0x1FF);
            if (buffer.size() - at - kPklogHeaderBytes < size) return PklogStatus::kShortChunk;
            PklogEntry e;
            e.source_id = source;
            e.subsystem_id = subsystem;
            e.level = static_cast<uint32_t>(header & 7);
            e.ticks = (header >> 3) & 0xFFFFFFFFFFFull;
            PklogStatus status =
                format_pklog_payload(buffer.subspan(at + kPklogHeaderBytes, size), strings, &e.text, &e.format_offset);
            if (status != PklogStatus::kOk) return status;
            out->push_back(std::move(e));
            at += kPklogHeaderBytes + size;
        }
    }
    return PklogStatus::kOk;
}

std::string describe_log_transport(bool from_host, uint64_t payload) {
    uint32_t type = type_of(payload), sink = sink_of(payload);
    if (from_host) {
        // The host's word counts 4096-byte pages, so 0x12 is shown as 0x12000.
        if (type == kRegister) return host_format("log sink %u: region at 0x%llx", sink, ull(low36(payload) << 12));
        if (type == kBuffer)
            return host_format("log sink %u: buffer at +0x%llx consumed", sink, ull(payload & 0xFFFFFFFF));
        return host_format("log sink %u: type %u", sink, type);
    }
    if (type == kRegister)
        return host_format("log sink %u registered, %llu bytes, own buffer page 0x%llx", sink,
                           ull(bytes_field(payload)), ull(low36(payload)));
    if (type == kBuffer)
        return host_format("log sink %u: buffer at +0x%llx ready, %llu bytes", sink, ull(low36(payload)),
                           ull(bytes_field(payload)));
    return host_format("log sink %u: type %u", sink, type);
}

void PklogPeer::on_message(uint64_t payload) {
    uint32_t sink = sink_of(payload);
    switch (type_of(payload)) {
        case kRegister: return on_register(sink, payload);
        case kBuffer: return on_buffer(sink, payload);
        default: link_.say(host_format("# host: unexpected log transport type %u", type_of(payload)));
    }
}

void PklogPeer::on_register(uint32_t sink, uint64_t payload) {
    // sink_of yields four bits, so the index stays within the kMaxSinks entries.
    Sink& s = sinks_[sink];
    s.bytes = bytes_field(payload);
    if (low36(payload) != 0) {  // the sink brought a buffer of its own
        s.region = low36(payload) << 12;
        return;
    }
    // Rounded up to whole pages: 5000 bytes become 8192. s.bytes keeps the size asked for, and
    // on_buffer checks against that, not the rounded size. A request for 0 bytes stays 0 and is
    // refused.
    uint64_t bytes = (s.bytes + kPage - 1) / kPage * kPage;
    uint64_t phys = 0;
    if (bytes == 0 || !link_.allocate(bytes, &phys)) {
        link_.say(host_format("# host: no memory for a log region of %llu bytes", ull(s.bytes)));
        return;
    }
    s.region = phys;
    // The grant travels as a page number, so the allocated address has to be page-aligned to
    // survive the division.
    link_.send(kEndpoint, message(kRegister, sink, phys / kPage));
}

void PklogPeer::on_buffer(uint32_t sink, uint64_t payload) {
    const Sink& s = sinks_[sink];
    uint64_t offset = low36(payload), used = bytes_field(payload);
    // A zero region means the sink has none yet. With 0x1000 bytes, offset 0xF00 and 0x100 used
    // bytes just fit; 0x101 do not. Testing the offset first keeps the subtraction from wrapping.
    if (s.region == 0 || offset > s.bytes || s.bytes - offset < used) {
        link_.say(host_format("# host: log buffer +0x%llx (%llu bytes) outside sink %u's region", ull(offset),
                              ull(used), sink));
        return;
    }
    std::vector<uint8_t> bytes(used);
    if (!link_.read_memory(s.region + offset, bytes.data(), bytes.size())) {
        link_.say("# host: the log buffer cannot be read");
        return;
    }
    ++buffers_read_;
    // entries_ also holds earlier buffers' entries, so printing starts at the first new one. Those
    // decoded before a fault are printed too.
    size_t first = entries_.size();
    PklogStatus status = decode_pklog_buffer(bytes, strings_, &entries_);
    for (size_t i = first; i < entries_.size(); ++i) link_.say("pklog: " + entries_[i].text);
    if (status != PklogStatus::kOk) link_.say(host_format("# host: log buffer: %s", pklog_status_text(status)));
    // A buffer with a decoding fault is still handed back, now or later; one that is out of range
    // or unreadable returned above and is not.
    if (hold_) {
        held_.emplace_back(sink, offset);
        return;
    }
    consume(sink, offset);
}

void PklogPeer::consume(uint32_t sink, uint64_t offset) {
    link_.send(kEndpoint, message(kBuffer, sink, offset & 0xFFFFFFFF));
}

void PklogPeer::release_held() {
    std::vector<std::pair<uint32_t, uint64_t>> held;
    // The list is emptied before anything is sent, so the loop walks a private copy. The hold
    // setting itself is unchanged, and later buffers are still held if it is on.
    held.swap(held_);
    for (auto& [sink, offset] : held) consume(sink, offset);
}

}  // namespace sim
