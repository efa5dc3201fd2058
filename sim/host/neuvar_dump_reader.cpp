#include "sim/host/neuvar_dump_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sim::neuvar_dump {

namespace {

uint32_t u32(const std::vector<uint8_t>& b, uint64_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}
uint64_t u64(const std::vector<uint8_t>& b, uint64_t at) {
    uint64_t v = 0;
    std::memcpy(&v, &b[at], 8);
    return v;
}
uint16_t u16(const std::vector<uint8_t>& b, uint64_t at) { return static_cast<uint16_t>(u32(b, at) & 0xFFFF); }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    return line;
}
unsigned long long ull(uint64_t v) { return v; }

// What a reader gives back: the lines so far, or the first broken rule.
struct Out {
    std::string* text;
    std::string* error;
    void line(const std::string& s) { *text += s + "\n"; }
    bool fail(const std::string& why) {
        *error = why;
        return false;
    }
};

// A buffer descriptor {0 flags (bit 0 valid), 4 index, 8 type, 24 address, 32 size}.
std::string descriptor(const std::vector<uint8_t>& b, uint64_t at) {
    return format("valid %u, index %u, type %u, at 0x%llx, %llu bytes", b[at] & 1u, u32(b, at + 4), u32(b, at + 8),
                  ull(u64(b, at + 24)), ull(u64(b, at + 32)));
}

constexpr uint32_t kDescriptorBytes = 48;

bool program(const std::vector<uint8_t>& b, Out o) {
    if (b.size() != 448) return o.fail(format("a program load record is 448 bytes, not %zu", b.size()));
    static const char* const kSections[] = {"generic",    "kernel", "td",    "operation", "procedure",
                                            "kernelProp", "tdProp", "opDbg", "procProp"};
    o.line(format("program load record: command 0x%x, status %u, program id 0x%x", u16(b, 4), u16(b, 6), u32(b, 440)));
    for (uint32_t i = 0; i < 9; ++i) o.line(format("  %s: %s", kSections[i], descriptor(b, 8 + 48 * i).c_str()));
    return true;
}

bool generic(const std::vector<uint8_t>& b, Out o) {
    constexpr uint32_t kHeader = 520, kMaxBuffers = 512;
    if (b.size() < kHeader)
        return o.fail(format("a generic section holds at least %u bytes, not %zu", kHeader, b.size()));
    const uint32_t n = u32(b, 516);
    o.line(format("generic section: maxVektUsed %u, nbrOfNe %u, %u buffers", u32(b, 0), u32(b, 4), n));
    if (n > kMaxBuffers || b.size() < kHeader + uint64_t{kDescriptorBytes} * n)
        return o.fail(format("%u buffers do not fit %zu bytes (at most %u)", n, b.size(), kMaxBuffers));
    for (uint32_t i = 0; i < n; ++i) o.line(format("  buffer %u: %s", i, descriptor(b, kHeader + 48 * i).c_str()));
    return true;
}

bool operations(const std::vector<uint8_t>& b, Out o) {
    constexpr uint32_t kEntry = 272, kMax = 128, kBars = 32;
    if (b.size() < 4) return o.fail("an operation section holds at least its count");
    const uint32_t tot = u32(b, 0);
    o.line(format("operations: %u", tot));
    // No operation listed is one operation: its entry is read all the same.
    const uint32_t n = tot ? tot : 1;
    if (tot > kMax || b.size() < 4 + uint64_t{kEntry} * n)
        return o.fail(format("%u operations do not fit %zu bytes (at most %u)", n, b.size(), kMax));
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t e = 4 + uint64_t{kEntry} * i;
        const uint32_t type = u32(b, e);
        if (type > 3) return o.fail(format("operation %u: type %u (0 to 3)", i, type));
        if (type != 0) {
            o.line(format("  operation %u: type %u", i, type));
            continue;
        }
        const uint32_t bars = u32(b, e + 12);
        if (bars > kBars) return o.fail(format("operation %u: %u BARs (at most %u)", i, bars, kBars));
        std::string list;
        for (uint32_t j = 0; j < bars; ++j) list += format(" %u<-%u", u32(b, e + 16 + 8 * j), u32(b, e + 20 + 8 * j));
        o.line(format("  operation %u: type 0 (engine), TDs %u..%u, NE %u, %u BARs%s", i, u16(b, e + 4), u16(b, e + 8),
                      u16(b, e + 10), bars, list.c_str()));
    }
    return true;
}

// A list of {offset, len} entries from `first`, `stride` apart, each
// inside the section and past the one before.
bool ranges(const std::vector<uint8_t>& b, Out& o, const char* what, uint64_t first, uint32_t stride, uint32_t range_at,
            uint32_t n) {
    if (b.size() < first + uint64_t{stride} * n)
        return o.fail(format("%u %s entries do not fit %zu bytes", n, what, b.size()));
    uint64_t end = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = u64(b, first + stride * i + range_at), len = u64(b, first + stride * i + range_at + 8);
        if (at < end || len > b.size() || at > b.size() - len)
            return o.fail(
                format("%s %u: 0x%llx+%llu outside the section or over the one before", what, i, ull(at), ull(len)));
        end = at + len;
    }
    return true;
}

bool procedures(const std::vector<uint8_t>& b, Out o) {
    constexpr uint32_t kMax = 128;
    if (b.size() < 8) return o.fail("a procedure section holds at least its count");
    const uint32_t tot = u32(b, 0);
    o.line(format("procedures: %u", tot));
    if (tot > kMax) return o.fail(format("%u procedures (at most %u)", tot, kMax));
    if (!ranges(b, o, "procedure", 8, 16, 0, tot)) return false;
    for (uint32_t i = 0; i < tot; ++i) {
        const uint64_t r = u64(b, 8 + 16 * i), len = u64(b, 16 + 16 * i);
        if (len < 8) return o.fail(format("procedure %u: a record of %llu bytes has no type", i, ull(len)));
        const uint32_t type = u32(b, r + 4);
        std::string what = format("  procedure %u: record at %llu, %llu bytes, type %u", i, ull(r), ull(len), type);
        if (type == 0 && len >= 32) {
            // Its first action, counted from byte 4 of the record, names the operation.
            const uint64_t action = r + 4 + u64(b, r + 24);
            if (action < r || action + 12 > r + len)
                return o.fail(format("procedure %u: its action lies outside its record", i));
            what += format(", event masks %u, runs operation %u", u32(b, r + 8), u32(b, action + 8));
        } else if (type == 2 && len >= 144) {
            what += format(", %u actions", u32(b, r + 140));
        } else if (type != 0 && type != 2) {
            return o.fail(format("procedure %u: type %u (0 or 2)", i, type));
        }
        o.line(what);
    }
    return true;
}

bool kernel_properties(const std::vector<uint8_t>& b, Out o) {
    if (b.size() < 8) return o.fail("a kernel property section holds at least its count");
    const uint32_t tot = u32(b, 0);
    o.line(format("kernel properties: %u", tot));
    if (!ranges(b, o, "kernel property", 8, 24, 8, tot)) return false;
    for (uint32_t i = 0; i < tot; ++i)
        o.line(format("  entry %u: offset 0x%llx, %llu bytes", i, ull(u64(b, 16 + 24 * i)), ull(u64(b, 24 + 24 * i))));
    return true;
}

bool td_properties(const std::vector<uint8_t>& b, Out o) {
    constexpr uint32_t kEntry = 48;
    if (b.size() < 4) return o.fail("a TD property section holds at least its count");
    const uint32_t tot = u32(b, 0);
    o.line(format("TD properties: %u", tot));
    if (b.size() < 4 + uint64_t{kEntry} * tot)
        return o.fail(format("%u TD entries do not fit %zu bytes", tot, b.size()));
    for (uint32_t i = 0; i < tot; ++i) {
        const uint64_t e = 4 + uint64_t{kEntry} * i;
        o.line(format("  TD %u: task id %u, offset 0x%x, %u bytes", i, u32(b, e), u32(b, e + 4), u32(b, e + 8)));
    }
    return true;
}

bool call(const std::vector<uint8_t>& b, Out o) {
    constexpr uint32_t kBytes = 3168, kMaxBuffers = 64;
    if (b.size() != kBytes) return o.fail(format("a procedure call record is %u bytes, not %zu", kBytes, b.size()));
    const uint32_t n = u32(b, 40);
    o.line(
        format("procedure call: command 0x%x, status %u, program %u, process %u, procedure %u, priority %u, uuid "
               "0x%llx, %u buffers",
               u16(b, 4), u16(b, 6), u32(b, 8), u32(b, 12), u32(b, 16), u32(b, 24), ull(u64(b, 32)), n));
    o.line("  statistics: " + descriptor(b, 48));
    if (n < 1 || n > kMaxBuffers) return o.fail(format("%u buffers (1 to %u)", n, kMaxBuffers));
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t d = 96 + uint64_t{kDescriptorBytes} * i;
        o.line(format("  buffer %u: %s%s", i, descriptor(b, d).c_str(), u32(b, d + 8) == 1 ? " (output)" : ""));
    }
    return true;
}

const char* event_name(uint32_t type) {
    switch (type) {
        case 1: return " (commit)";
        case 3: return " (start)";
        case 5: return " (finish)";
        case 6: return " (switch)";
        default: return "";
    }
}

// {0 u16 0x0101, 4 program, 8 process, 12 procedure, 16 uuid low, 20 uuid
// high, 24 priority, 28 1, 32 40, 36 size - 40, 40 capacity, 44 offered,
// 48 written}, then records of 20 bytes {TID, NID, type word, u64 tick}.
bool stats(const std::vector<uint8_t>& b, Out o) {
    constexpr uint32_t kHeader = 52, kRecord = 20, kArea = 40;
    if (b.size() < kHeader)
        return o.fail(format("a statistics buffer holds at least %u bytes, not %zu", kHeader, b.size()));
    const uint64_t uuid = uint64_t{u32(b, 20)} << 32 | u32(b, 16);
    o.line(format("statistics: program %u, process %u, procedure %u, uuid 0x%llx, priority %u", u32(b, 4), u32(b, 8),
                  u32(b, 12), ull(uuid), u32(b, 24)));
    const uint64_t capacity = (b.size() - kHeader) / kRecord;
    const uint32_t room = u32(b, 40), offered = u32(b, 44), written = u32(b, 48);
    o.line(format("  debug events at %u, %u bytes: room for %u, %u offered, %u written", u32(b, 32), u32(b, 36), room,
                  offered, written));
    if (u16(b, 0) != 0x0101) return o.fail(format("its first word is 0x%x, not 0x101", u16(b, 0)));
    if (u32(b, 28) != 1 || u32(b, 32) != kArea || u32(b, 36) != b.size() - kArea)
        return o.fail(format("%u descriptors, the area at %u of %u bytes: one at %u of %zu", u32(b, 28), u32(b, 32),
                             u32(b, 36), kArea, b.size() - kArea));
    if (room != capacity)
        return o.fail(format("room for %u records in %zu bytes, which hold %llu", room, b.size(), ull(capacity)));
    if (written != (offered < room ? offered : room))
        return o.fail(format("%u records written of %u offered, with room for %u", written, offered, room));
    for (uint32_t i = 0; i < written; ++i) {
        const uint64_t r = kHeader + uint64_t{kRecord} * i;
        const uint32_t type = u32(b, r + 8) & 0xFF;
        o.line(format("  event %u: TID %u, NID %u, type %u%s, tick %llu", i, u32(b, r), u32(b, r + 4), type,
                      event_name(type), ull(u64(b, r + 12))));
    }
    return true;
}

// The image from 0x4000 up to 0x26080 at the registers' own offsets: the
// task manager's words named, then every register that is not 0.
bool registers(const std::vector<uint8_t>& b, Out o) {
    constexpr uint32_t kFrom = 0x4000, kEnd = 0x26080;
    if (b.size() != kEnd) return o.fail(format("an engine register image is %u bytes, not %zu", kEnd, b.size()));
    const uint32_t last = u32(b, 0x24044);
    o.line(format("engine registers from 0x%x to 0x%x", kFrom, kEnd));
    o.line(format("  task manager: last committed NID %u TID %u, idle %u, interrupt status 0x%x, enables 0x%x",
                  (last >> 16) & 0xFF, last & 0xFFFF, u32(b, 0x24054) & 1, u32(b, 0x2406C), u32(b, 0x24070)));
    for (uint32_t off = kFrom; off < kEnd; off += 4)
        if (u32(b, off)) o.line(format("  0x%05x: 0x%08x", off, u32(b, off)));
    return true;
}

// Sixteen bytes a line; a run of lines like the one before shows as "*".
bool raw(const std::vector<uint8_t>& b, Out o) {
    o.line(format("%zu bytes", b.size()));
    bool starred = false;
    for (size_t at = 0; at < b.size(); at += 16) {
        const size_t n = b.size() - at < 16 ? b.size() - at : 16;
        if (at >= 16 && n == 16 && std::memcmp(&b[at], &b[at - 16], 16) == 0) {
            if (!starred) o.line("*");
            starred = true;
            continue;
        }
        starred = false;
        std::string hex, text;
        for (size_t i = 0; i < 16; ++i) {
            hex += i < n ? format(" %02x", b[at + i]) : "   ";
            if (i < n) text += (b[at + i] >= 0x20 && b[at + i] < 0x7F) ? char(b[at + i]) : '.';
        }
        o.line(format("%08zx %s  |%s|", at, hex.c_str(), text.c_str()));
    }
    return true;
}

struct Word {
    const char* word;
    Kind kind;
};
constexpr Word kWords[] = {{"program", Kind::Program},
                           {"generic", Kind::Generic},
                           {"operation", Kind::Operation},
                           {"procedure", Kind::Procedure},
                           {"kernelprop", Kind::KernelProp},
                           {"tdprop", Kind::TdProp},
                           {"call", Kind::Call},
                           {"stats", Kind::Stats},
                           {"registers", Kind::Registers},
                           {"raw", Kind::Raw}};

}  // namespace

bool kind_of_word(const std::string& word, Kind* kind) {
    for (const Word& w : kWords)
        if (word == w.word) {
            *kind = w.kind;
            return true;
        }
    return false;
}

const std::vector<std::string>& kind_words() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> v;
        for (const Word& w : kWords) v.push_back(w.word);
        return v;
    }();
    return words;
}

bool kind_of_name(const std::string& path, Kind* kind) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct Name {
        const char* name;
        bool prefix;
        Kind kind;
    };
    static constexpr Name kNames[] = {{"program.bin", false, Kind::Program},
                                      {"generic.bin", false, Kind::Generic},
                                      {"operation.bin", false, Kind::Operation},
                                      {"procedure.bin", false, Kind::Procedure},
                                      {"kernelProp.bin", false, Kind::KernelProp},
                                      {"tdProp.bin", false, Kind::TdProp},
                                      {"cmdprocedurecall.bin", false, Kind::Call},
                                      {"statsbuf", true, Kind::Stats},
                                      {"vekt_reg_", true, Kind::Registers},
                                      {"td.bin", false, Kind::Raw},
                                      {"kernel.bin", false, Kind::Raw},
                                      {"opDbg.bin", false, Kind::Raw},
                                      {"procProp.bin", false, Kind::Raw},
                                      {"iobuf", true, Kind::Raw},
                                      {"kmem_", true, Kind::Raw},
                                      {"l2_", true, Kind::Raw}};
    for (const Name& n : kNames)
        if (n.prefix ? name.rfind(n.name, 0) == 0 : name == n.name) {
            *kind = n.kind;
            return true;
        }
    return false;
}

bool describe(Kind kind, const std::vector<uint8_t>& bytes, std::string* text, std::string* error) {
    text->clear();
    error->clear();
    const Out o{text, error};
    switch (kind) {
        case Kind::Program: return program(bytes, o);
        case Kind::Generic: return generic(bytes, o);
        case Kind::Operation: return operations(bytes, o);
        case Kind::Procedure: return procedures(bytes, o);
        case Kind::KernelProp: return kernel_properties(bytes, o);
        case Kind::TdProp: return td_properties(bytes, o);
        case Kind::Call: return call(bytes, o);
        case Kind::Stats: return stats(bytes, o);
        case Kind::Registers: return registers(bytes, o);
        case Kind::Raw: return raw(bytes, o);
    }
    return false;
}

}  // namespace sim::neuvar_dump
