// Crash-log dumps come from firmware memory the host does not trust: every
// length is checked against the dump before it is used.
#include "sim/host/crashlog_reader.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kMagic = 0x434C4845;  // 'CLHE'
// The footer of a complete log has this size too, being a copy of the header.
constexpr uint32_t kHeaderBytes = 32;
// Tag, a reserved word, flags and length, 4 bytes each. The length includes these 16 bytes.
constexpr uint32_t kSectionHeader = 16;
// The fixed part: 44 bytes of numbers and a 28-byte name. The backtrace words follow it.
constexpr uint32_t kThreadRecord = 72;
constexpr uint32_t kFrameBytes = 828;
constexpr uint32_t kFramePcOffset = 32 * 8;  // x0..x30, sp, then the pc
constexpr uint32_t kFrameSpOffset = 31 * 8;
constexpr uint32_t kUuidBytes = 16;
// Two 64-bit counters and one byte.
constexpr uint32_t kPowerBytes = 17;
constexpr uint32_t kCoreRecordBytes = 48;
// Seven 32-bit words, of which the one at byte 20 has to be zero.
constexpr uint32_t kMailboxHeader = 28;
// Endpoint, payload and stamped time, 8 bytes each.
constexpr uint32_t kHistoryEntry = 24;
constexpr uint32_t kMappingRecord = 20;

// Copied because p may be unaligned: the second 20-byte mapping record starts its 64-bit field at
// byte 20. The caller checks that the bytes exist.
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t u64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::string host_hex2(uint8_t v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", v);
    return buf;
}

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// The first letter goes into the top byte, so "Cstr" is 0x43737472. Reads exactly four letters; no
// terminator is needed.
uint32_t crashlog_tag(const char letters[4]) {
    uint32_t tag = 0;
    for (int i = 0; i < 4; i++) tag = (tag << 8) | static_cast<uint8_t>(letters[i]);
    return tag;
}

std::string crashlog_tag_text(uint32_t tag) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Bytes outside printable ASCII become '?', so two different tags can have the same text.
        char c = static_cast<char>((tag >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Returns the first match when several sections share a tag. The pointer leads into sections and
// goes stale when that vector changes.
const CrashlogSection* Crashlog::find(const std::string& tag) const {
    for (const auto& s : sections)
        if (s.tag_text == tag) return &s;
    return nullptr;
}

namespace {

// The reason byte and the three flags read_crashlog decodes: being written, second crash and
// truncated.
constexpr uint32_t kHeaderFlagBits = 0xFF | 0x100 | 0x200 | 0x800;

// Where the bytes that are data end: past that, a section holds its zero
// padding. `size` for a section whose every byte may be data.
size_t after_string(const std::vector<uint8_t>& d, size_t from) {
    // A section too short to hold the string counts as all data, which also keeps the search
    // within the vector.
    if (from >= d.size()) return d.size();
    const void* nul = std::memchr(d.data() + from, 0, d.size() - from);
    // The terminator belongs to the data: with the string "ok" from byte 4, the zero is byte 6 and
    // the padding starts at 7.
    return nul ? static_cast<const uint8_t*>(nul) - d.data() + 1 : d.size();
}

// The end of the last record of `stride` bytes that is not all zero.
size_t after_records(const std::vector<uint8_t>& d, size_t from, size_t stride) {
    // Zero records between used ones count as data. With 48 bytes, a stride of 20 and only the
    // first record used, the result is 20, and the last 8 bytes, too few for a record, are padding
    // as well.
    size_t end = from;
    for (size_t at = from; at + stride <= d.size(); at += stride) {
        for (size_t i = at; i < at + stride; ++i)
            if (d[i]) end = at + stride;
    }
    return end;
}

// Thread records: 72 bytes and their backtrace words; a name is copied and
// zero-padded. The padding follows the last record (a backtrace that runs
// past the section leaves nothing to check).
size_t after_threads(const std::vector<uint8_t>& d, std::vector<std::string>* out) {
    size_t at = 0;
    while (at + kThreadRecord <= d.size()) {
        const uint8_t* r = d.data() + at;
        // Id, word count and stack size all zero mark the start of the padding. crashlog_threads
        // stops on the same test, and the two must agree.
        if (u32(r) == 0 && u32(r + 40) == 0 && u64(r + 24) == 0) break;
        const void* nul = std::memchr(r + 44, 0, 28);
        // A name that fills all 28 bytes has no terminator, so q starts at the end and there is
        // nothing to check.
        for (const uint8_t* q = nul ? static_cast<const uint8_t*>(nul) : r + 72; q < r + 72; ++q) {
            if (*q == 0) continue;
            out->push_back("Cnvx: thread " + std::to_string(u32(r) & 0x7FFFFFFF) + "'s name is not zero-padded");
            break;
        }
        const uint64_t words = u32(r + 40);
        // The loop condition keeps the subtraction from wrapping. With 88 bytes left, 16 follow
        // the record, so 2 words fit and a count of 3 ends the walk.
        if (words > (d.size() - at - kThreadRecord) / 8) return d.size();
        at += kThreadRecord + 8 * words;
    }
    return at;
}

// The bytes of a known section that hold its data; past them, zero.
size_t section_data_end(const CrashlogSection& s, std::vector<std::string>* out) {
    // The result can lie past the end of a short section, as the fixed sizes below do not look at
    // d; the caller's loop then checks nothing.
    const std::vector<uint8_t>& d = s.data;
    if (s.tag_text == "Cstr") return d.size() < 4 ? d.size() : after_string(d, 4);
    if (s.tag_text == "Cver") return after_string(d, kUuidBytes);
    if (s.tag_text == "Ctim") return 8;
    // The frame ends at byte 836. Section data comes in multiples of 16, so it takes at least 848
    // bytes, and the last 12 of those must be zero.
    if (s.tag_text == "Crg8") return d.empty() ? 0 : 8 + kFrameBytes;
    if (s.tag_text == "Csta") return kPowerBytes;
    if (s.tag_text == "Ctyx") return kCoreRecordBytes;
    if (s.tag_text == "Ccdp") return after_records(d, 0, kMappingRecord);
    if (s.tag_text == "Cnvx") return after_threads(d, out);
    if (s.tag_text == "Cmbx") {
        // crashlog_mailbox does not decode this word, so a value in it would otherwise go
        // unnoticed.
        if (d.size() >= kMailboxHeader && u32(d.data() + 20) != 0) out->push_back("Cmbx: word 20 is not 0");
        // Whole entries count as data even when zero. Of 96 bytes, 68 follow the header and hold
        // two entries, so data ends at 76 and 20 bytes of padding remain.
        return d.size() < kMailboxHeader ? d.size()
                                         : kMailboxHeader + (d.size() - kMailboxHeader) / kHistoryEntry * kHistoryEntry;
    }
    return d.size();  // a section whose layout the host does not know
}

// Notes what the decoders would pass over in silence. The findings go into log->unaccounted and do
// not make the log invalid.
void check_accounted(uint32_t flags, Crashlog* log) {
    std::vector<std::string>& out = log->unaccounted;
    // Flags of 0x405 are reported as 0x400, since the low byte is the reason.
    if (flags & ~kHeaderFlagBits) out.push_back("header: flag bits " + hex(flags & ~kHeaderFlagBits) + " set");
    if (!log->second_crash && (log->second_pc || log->second_reason))
        out.push_back("header: a second crash's pc or reason without a second crash");
    for (const CrashlogSection& s : log->sections) {
        if (s.reserved)
            out.push_back(s.tag_text + " at " + hex(s.offset) + ": word 4 is " + hex(s.reserved) + ", not 0");
        // i counts from the start of the section's data, while s.offset is where its 16-byte
        // header lies in the dump. The first stray byte ends the loop, so a section yields one
        // such line at most.
        for (size_t i = section_data_end(s, &out); i < s.data.size(); ++i) {
            if (s.data[i] == 0) continue;
            out.push_back(s.tag_text + " at " + hex(s.offset) + ": byte " + std::to_string(i) + " of its padding is " +
                          hex(s.data[i]));
            break;
        }
    }
}

}  // namespace

// Clears out first, so after a failure it holds what was read up to that point and nothing from an
// earlier log. The sections are copies, so the dump may be dropped afterwards.
bool read_crashlog(const std::vector<uint8_t>& dump, Crashlog* out, std::string* error) {
    *out = Crashlog{};
    // error may be null when the caller does not want the reason.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Makes the fixed header reads below stay inside the dump.
    if (dump.size() < kHeaderBytes) return fail("shorter than a header");
    const uint8_t* p = dump.data();
    if (u32(p) != kMagic) return fail("no crash log (magic " + hex(u32(p)) + ")");
    out->version = u32(p + 4);
    out->bytes_used = u32(p + 8);
    uint32_t flags = u32(p + 12);
    out->reason = flags & 0xFF;
    out->writing = (flags & 0x100) != 0;
    out->second_crash = (flags & 0x200) != 0;
    out->truncated = (flags & 0x800) != 0;
    out->second_pc = u64(p + 16);
    out->second_reason = u32(p + 24);
    out->complete = u32(p + 28) == 0;
    // The checks from here on use bytes_used, so it must not exceed the dump. Bytes behind it are
    // ignored.
    if (out->bytes_used < kHeaderBytes || out->bytes_used > dump.size()) return fail("bytes used out of range");

    // A complete log ends in the footer; one being written ends at its last section.
    uint32_t end = out->bytes_used;
    if (out->complete) {
        // With fewer than 64 bytes the footer would overlap the header. Exactly 64 is a log
        // without sections.
        if (end < 2 * kHeaderBytes) return fail("complete log without room for its footer");
        end -= kHeaderBytes;
        // A footer that differs is recorded for the caller and does not stop the parse.
        out->footer_matches = std::memcmp(p, p + end, kHeaderBytes) == 0;
    }
    for (uint32_t at = kHeaderBytes; at < end;) {
        // at is below end here, so the subtraction cannot wrap.
        if (end - at < kSectionHeader) return fail("section header past the end at " + hex(at));
        CrashlogSection s;
        s.tag = u32(p + at);
        s.tag_text = crashlog_tag_text(s.tag);
        s.reserved = u32(p + at + 4);
        s.flags = u32(p + at + 8);
        s.offset = at;
        uint32_t length = u32(p + at + 12);
        // The minimum of 16 also makes the loop advance; a length of 0 would keep it in place
        // forever. Comparing with end - at avoids a sum that could overflow: with at 32 and end
        // 96, a length of 64 fits and 80 fails.
        if (length < kSectionHeader || length % 16 != 0 || length > end - at)
            return fail("section " + s.tag_text + " at " + hex(at) + " has a bad length " + hex(length));
        // Data excludes the section header, so a length of 16 gives an empty vector, and every
        // decoder has to check the size before it reads.
        s.data.assign(p + at + kSectionHeader, p + at + length);
        out->sections.push_back(std::move(s));
        at += length;
    }
    // Takes the raw flags because the log keeps only the decoded ones, and unknown bits would be
    // lost.
    check_accounted(flags, out);
    return true;
}

bool crashlog_message(const CrashlogSection& s, std::string* message) {
    // The leading word must be 1, and at least one byte of text must follow it.
    if (s.data.size() < 5 || u32(s.data.data()) != 1) return false;
    // The text may lack a terminator, so strnlen stops at the section's end.
    const char* text = reinterpret_cast<const char*>(s.data.data() + 4);
    *message = std::string(text, strnlen(text, s.data.size() - 4));
    return true;
}

bool crashlog_time(const CrashlogSection& s, uint64_t* ticks) {
    if (s.data.size() < 8) return false;
    *ticks = u64(s.data.data());
    return true;
}

// Fails when a backtrace runs past the section; the threads before that one stay in out.
bool crashlog_threads(const CrashlogSection& s, std::vector<CrashlogThread>* out) {
    out->clear();
    const uint8_t* p = s.data.data();
    size_t size = s.data.size();
    for (size_t at = 0; at + kThreadRecord <= size;) {
        CrashlogThread t;
        uint32_t id = u32(p + at);
        uint32_t words = u32(p + at + 40);
        if (id == 0 && words == 0 && u64(p + at + 24) == 0) break;  // the zero padding
        // The top bit marks the current thread: 0x80000003 is thread 3, running.
        t.id = id & 0x7FFFFFFF;
        t.current = (id & 0x80000000u) != 0;
        t.base_priority = u32(p + at + 4);
        t.priority = u32(p + at + 8);
        t.state = u32(p + at + 12);
        t.wait_object = u64(p + at + 16);
        t.stack_size = u64(p + at + 24);
        t.stack_unused = u64(p + at + 32);
        const char* name = reinterpret_cast<const char*>(p + at + 44);
        // A name of the full 28 characters has no terminator.
        t.name = std::string(name, strnlen(name, 28));
        at += kThreadRecord;
        // Dividing the space left avoids words * 8, which would wrap in 32 bits: 0x20000000 words
        // would come out as 0 bytes.
        if (words > (size - at) / 8) return false;
        for (uint32_t i = 0; i < words; i++, at += 8) t.backtrace.push_back(u64(p + at));
        out->push_back(std::move(t));
    }
    return true;
}

bool crashlog_frame(const CrashlogSection& s, uint32_t* reason, uint64_t* pc, uint64_t* sp) {
    // The second word must give the frame size this reader knows; with another one the pc and sp
    // offsets would not apply. The outputs are left alone on failure.
    if (s.data.size() < 8 + kFrameBytes || u32(s.data.data() + 4) != kFrameBytes) return false;
    *reason = u32(s.data.data());
    *pc = u64(s.data.data() + 8 + kFramePcOffset);
    *sp = u64(s.data.data() + 8 + kFrameSpOffset);
    return true;
}

bool crashlog_version(const CrashlogSection& s, CrashlogVersion* out) {
    // An id with no byte after it is refused, so the banner below has at least one byte to read.
    if (s.data.size() <= kUuidBytes) return false;
    out->uuid.assign(s.data.begin(), s.data.begin() + kUuidBytes);
    const char* text = reinterpret_cast<const char*>(s.data.data() + kUuidBytes);
    out->banner = std::string(text, strnlen(text, s.data.size() - kUuidBytes));
    return true;
}

bool crashlog_stack(const CrashlogSection& s, CrashlogStack* out) {
    if (s.data.size() < 8) return false;
    out->thread_id = u32(s.data.data());
    out->flags = u32(s.data.data() + 4);
    out->return_addresses.clear();
    // Takes every whole word, padding included. The zeros at the end are then removed, but one
    // between addresses stays: 0x10, 0, 0x20, 0 leaves three entries.
    for (size_t at = 8; at + 8 <= s.data.size(); at += 8) out->return_addresses.push_back(u64(s.data.data() + at));
    while (!out->return_addresses.empty() && out->return_addresses.back() == 0) out->return_addresses.pop_back();
    return true;
}

bool crashlog_core(const CrashlogSection& s, CrashlogCore* out) {
    if (s.data.size() < kCoreRecordBytes) return false;
    for (int i = 0; i < 3; i++) {
        // Three error words at bytes 0, 8 and 16, then three fault words at 24, 32 and 40.
        out->error[i] = u64(s.data.data() + 8 * i);
        out->fault[i] = u64(s.data.data() + 24 + 8 * i);
    }
    return true;
}

bool crashlog_power(const CrashlogSection& s, CrashlogPower* out) {
    if (s.data.size() < kPowerBytes) return false;
    out->sleeps = u64(s.data.data());
    out->wakes = u64(s.data.data() + 8);
    out->duty_cycle = s.data[16];
    return true;
}

bool crashlog_mailbox(const CrashlogSection& s, CrashlogMailbox* out) {
    if (s.data.size() < kMailboxHeader) return false;
    const uint8_t* p = s.data.data();
    out->inbox_status = u32(p);
    out->inbox_mask = u32(p + 4);
    out->outbox_status = u32(p + 8);
    out->outbox_query = u32(p + 12);
    out->access = u32(p + 16);
    // Skips the word at byte 20, which section_data_end checks.
    out->route = u32(p + 24);
    out->history.clear();
    // Does not stop at a zero entry, unlike the thread and mapping readers, so unused entries
    // appear in the history too.
    for (size_t at = kMailboxHeader; at + kHistoryEntry <= s.data.size(); at += kHistoryEntry) {
        CrashlogMessage m;
        m.endpoint = u64(p + at);
        m.payload = u64(p + at + 8);
        uint64_t stamped = u64(p + at + 16);
        // The low two bits of the stamp hold the direction and the rest the time: 0x1001 is a
        // message received at 0x1000.
        m.received = (stamped & 3) == 1;
        m.ticks = stamped & ~3ull;
        out->history.push_back(m);
    }
    return true;
}

// Always returns true; an empty or too short section gives an empty list.
bool crashlog_memory_map(const CrashlogSection& s, std::vector<CrashlogMapping>* out) {
    out->clear();
    const uint8_t* p = s.data.data();
    for (size_t at = 0; at + kMappingRecord <= s.data.size(); at += kMappingRecord) {
        CrashlogMapping m{u64(p + at), u64(p + at + 8), u32(p + at + 16)};
        if (m.virtual_address == 0 && m.physical == 0 && m.size == 0) break;  // the zero padding
        out->push_back(m);
    }
    return true;
}

namespace {

// A template because line is a lambda in describe_crashlog, whose type cannot be named here. The
// other describe helpers do the same, and those whose decoder fails print nothing.
template <typename Line>
void describe_version(const CrashlogSection& s, Line& line) {
    CrashlogVersion v;
    if (!crashlog_version(s, &v)) return;
    std::string uuid;
    for (uint8_t b : v.uuid) uuid += host_hex2(b);
    line("  uuid " + uuid);
    line("  version: " + v.banner);
}

template <typename Line>
void describe_stack(const CrashlogSection& s, Line& line) {
    CrashlogStack st;
    if (!crashlog_stack(s, &st)) return;
    // An id of all ones is shown as no thread.
    line("  thread " + (st.thread_id == 0xFFFFFFFFu ? std::string("none") : std::to_string(st.thread_id)) + " flags " +
         hex(st.flags) + ", " + std::to_string(st.return_addresses.size()) + " return addresses");
    for (uint64_t a : st.return_addresses) line("    " + hex(a));
}

template <typename Line>
void describe_core(const CrashlogSection& s, Line& line) {
    CrashlogCore c;
    if (!crashlog_core(s, &c)) return;
    line("  error " + hex(c.error[0]) + " " + hex(c.error[1]) + " " + hex(c.error[2]) + ", fault " + hex(c.fault[0]) +
         " " + hex(c.fault[1]) + " " + hex(c.fault[2]));
}

template <typename Line>
void describe_power(const CrashlogSection& s, Line& line) {
    CrashlogPower pw;
    if (!crashlog_power(s, &pw)) return;
    line("  sleeps " + std::to_string(pw.sleeps) + ", wakes " + std::to_string(pw.wakes) + ", duty cycle " +
         std::to_string(pw.duty_cycle) + "%");
}

template <typename Line>
void describe_mailbox(const CrashlogSection& s, Line& line) {
    CrashlogMailbox mb;
    if (!crashlog_mailbox(s, &mb)) return;
    line("  route " + std::to_string(mb.route) + ": inbox status " + hex(mb.inbox_status) + " mask " +
         hex(mb.inbox_mask) + ", outbox status " + hex(mb.outbox_status) + ", access " + hex(mb.access));
    for (const CrashlogMessage& m : mb.history)
        line(std::string("    ") + (m.received ? "received" : "sent") + " endpoint " + std::to_string(m.endpoint) +
             " " + hex(m.payload) + " at " + std::to_string(m.ticks));
}

template <typename Line>
void describe_memory_map(const CrashlogSection& s, Line& line) {
    std::vector<CrashlogMapping> map;
    // The result needs no check, as this decoder cannot fail.
    crashlog_memory_map(s, &map);
    for (const CrashlogMapping& m : map)
        line("  " + hex(m.virtual_address) + " -> " + hex(m.physical) + ", " + std::to_string(m.size) + " bytes");
}

}  // namespace

std::string describe_crashlog(const Crashlog& log) {
    std::string text;
    auto line = [&](const std::string& l) { text += l + "\n"; };
    line("crash log version " + hex(log.version) + ", " + std::to_string(log.bytes_used) + " bytes");
    line("reason " + std::to_string(log.reason) + (log.complete ? ", complete" : ", incomplete") +
         (log.truncated ? ", truncated" : "") + (log.footer_matches ? "" : ", footer differs"));
    if (log.second_crash)
        line("second crash: reason " + std::to_string(log.second_reason) + " at pc " + hex(log.second_pc));
    for (const auto& s : log.sections) {
        // Printed for unknown and undecodable sections too. The size counts the padding but not
        // the 16-byte section header.
        line("section " + s.tag_text + " flags " + hex(s.flags) + ", " + std::to_string(s.data.size()) + " bytes");
        std::string message;
        // Left unset on purpose of the order below: the tag is compared first, then the decoder
        // runs, and the values are read only if it returned true.
        uint64_t ticks, pc, sp;
        uint32_t reason;
        std::vector<CrashlogThread> threads;
        if (s.tag_text == "Cstr" && crashlog_message(s, &message)) {
            line("  message: " + message);
        } else if (s.tag_text == "Ctim" && crashlog_time(s, &ticks)) {
            line("  timebase: " + std::to_string(ticks));
        } else if (s.tag_text == "Crg8" && crashlog_frame(s, &reason, &pc, &sp)) {
            line("  frame of reason " + std::to_string(reason) + ": pc " + hex(pc) + " sp " + hex(sp));
        } else if (s.tag_text == "Cver") {
            describe_version(s, line);
        } else if (s.tag_text == "Ccst") {
            describe_stack(s, line);
        } else if (s.tag_text == "Ctyx") {
            describe_core(s, line);
        } else if (s.tag_text == "Csta") {
            describe_power(s, line);
        } else if (s.tag_text == "Cmbx") {
            describe_mailbox(s, line);
        } else if (s.tag_text == "Ccdp") {
            describe_memory_map(s, line);
        } else if (s.tag_text == "Cnvx" && crashlog_threads(s, &threads)) {
            // Reached only when all records decoded, so one bad backtrace leaves out the whole
            // thread list.
            for (const auto& t : threads) {
                // A star marks the current thread. The pairs are present priority over base
                // priority, and unused stack over its full size.
                line("  thread " + std::to_string(t.id) + (t.current ? "*" : "") + " '" + t.name + "' priority " +
                     std::to_string(t.priority) + "/" + std::to_string(t.base_priority) + " state " +
                     std::to_string(t.state) + " stack " + std::to_string(t.stack_unused) + "/" +
                     std::to_string(t.stack_size) + " free, " + std::to_string(t.backtrace.size()) + " frames");
            }
        }
    }
    return text;
}

}  // namespace sim
