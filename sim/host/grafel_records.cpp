/*
 * Turns the raw bytes of one firmware record, or of the recovery list with its header, into a
 * printable line and a list of failures. Each decoder ties a Checker to its result; a failed check
 * adds a failure and decoding goes on, so a line is produced even for a bad record. HostView works
 * both ways: its `now` bounds the times, and decode_stats and decode_event leave in it what
 * read_affected compares later.
 */
#include "sim/host/grafel_records.h"

#include <cstring>

#include "sim/host/host_link.h"

namespace sim::grafel_host {

namespace {

// A record's time is never later than the host's now, and the host reads
// each ring within this many ticks (64 ms) of the record being written.
constexpr uint64_t kFreshTicks = 64 * 24000;
// kMaxPairs keeps the pairs of a kind-1 event inside the record: they start at byte 22, and 22 + 2
// * 15 = 52 of 56 bytes.
constexpr uint32_t kStampSlots = 128, kLogChannels = 6, kMaxPairs = 15;

uint32_t u32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
// Copies with memcpy because the layouts put u64 values at offsets such as 4 and 12, which are not
// aligned for a direct load.
uint64_t u64(const uint8_t* p, uint32_t at) {
    uint64_t v;
    std::memcpy(&v, p + at, 8);
    return v;
}

struct Field {
    uint8_t at, bytes;
};
using Fields = std::vector<Field>;

// Collects failures of one record under its name.
class Checker {
public:
    // Keeps a reference to the result, so the Decoded must outlive the checker.
    Checker(const std::string& name, Decoded& out) : name_(name), out_(out) {}
    void expect(bool ok, const std::string& what) {
        if (!ok) out_.failures.push_back("gfx check: " + name_ + ": " + what + ": FAILED");
    }
    // Every byte in [from, to) outside `fields` is zero.
    void rest_zero(const uint8_t* e, uint32_t from, uint32_t to, const Fields& fields) {
        // Stops at the first stray byte, so a misplaced value yields one failure and not one per
        // byte. A field {12, 4} covers bytes 12 to 15.
        for (uint32_t b = from; b < to; ++b) {
            bool covered = false;
            for (const Field& f : fields) covered |= b >= f.at && b < f.at + f.bytes;
            if (!covered && e[b] != 0) {
                expect(false, host_format("byte %u is 0x%02x outside the layout", b, e[b]));
                return;
            }
        }
    }
    void time(uint64_t t, const HostView& view, const char* what) {
        if (!view.now) return;
        // Testing t <= now first keeps the unsigned subtraction from wrapping. kFreshTicks is
        // 1,536,000, so with now at 2,000,000 the times from 464,000 to 2,000,000 pass.
        expect(t <= view.now && view.now - t <= kFreshTicks,
               host_format("%s %llu is not within 64 ms before the host's %llu", what, ull(t), ull(view.now)));
    }
    void duration(uint64_t d, const HostView& view, const char* what) {
        if (!view.now) return;
        expect(d <= view.now, host_format("%s %llu exceeds the host's time %llu", what, ull(d), ull(view.now)));
    }

private:
    std::string name_;
    Decoded& out_;
};

// The statistics layouts by type: u32 values at their offsets, then the
// u64 ones; the values a decoded line prints in producer order.
struct StatsLayout {
    const char* name;
    Fields fields;
};

// Field order is the print order used by values(), not the offset order; rest_zero works with
// either. Types 1, 6 and 8, like those above 14, get a null name, which decode_stats takes as
// unknown. A field left out here would be reported as a stray byte as soon as it is non-zero.
StatsLayout stats_layout(uint32_t type) {
    switch (type) {
        case 0: return {"energy", {{28, 8}}};
        case 2: return {"powered-off time", {{4, 8}}};
        case 3: return {"powered-on time", {{4, 8}}};
        case 4: return {"utilisation", {{12, 4}, {16, 4}, {20, 4}, {24, 4}, {4, 8}}};
        case 5: return {"render events", {{24, 4}}};
        case 7: return {"recovery", {{20, 4}, {24, 4}}};
        case 9: return {"power model", {{4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}}};
        case 10: return {"thermal summary", {{12, 4}, {16, 4}, {20, 4}, {24, 4}}};
        case 11: return {"power state", {{20, 4}, {24, 4}, {28, 4}, {32, 4}, {40, 4}, {36, 4}, {4, 8}, {12, 8}}};
        case 12: return {"sleep and nap", {{12, 4}, {4, 8}}};
        case 13: return {"power model summary", {{12, 4}, {16, 4}, {20, 4}, {24, 4}}};
        case 14: return {"sensor temperature", {{8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}}};
        default: return {nullptr, {}};
    }
}

std::string values(const uint8_t* e, const Fields& fields) {
    std::string s;
    for (const Field& f : fields) {
        uint64_t v = f.bytes == 8 ? u64(e, f.at) : u32(e, f.at);
        s += host_format("%s0x%llx", s.empty() ? "" : " ", ull(v));
    }
    return s;
}

void check_stats_values(uint32_t type, const uint8_t* e, const HostView& view, Checker& c) {
    switch (type) {
        case 2:
        case 3: c.duration(u64(e, 4), view, "interval"); break;
        case 4:
            c.time(u64(e, 4), view, "time");
            for (uint32_t at = 12; at <= 24; at += 4)
                c.expect(u32(e, at) <= 100, host_format("utilisation at %u is %u%%", at, u32(e, at)));
            break;
        case 7: c.expect(u32(e, 20) == 0, "the header word it reports (0) at 20"); break;
        case 11:
            c.expect(u32(e, 20) <= 1, host_format("flag at 20 is %u", u32(e, 20)));
            c.time(u64(e, 4), view, "now");
            // Both times come from the record itself, so this check works even when the view has
            // no clock.
            c.expect(u64(e, 12) <= u64(e, 4),
                     host_format("period time %llu after now %llu", ull(u64(e, 12)), ull(u64(e, 4))));
            break;
        case 12: {
            uint32_t state = u32(e, 12);
            c.expect(state == 8 || state == 16 || state == 33, host_format("kernel power state %u", state));
            c.time(u64(e, 4), view, "time");
            break;
        }
        default: break;
    }
}

}  // namespace

Decoded decode_stats(const uint8_t* e, HostView& view) {
    Decoded out;
    uint32_t type = u32(e, 0);
    StatsLayout layout = stats_layout(type);
    Checker c(host_format("stats %u", type), out);
    // Without a layout there is nothing to compare the bytes with, so only the unknown type is
    // reported.
    if (!layout.name) {
        out.line = host_format("gfx stats %u (no producer)", type);
        c.expect(false, "a type this firmware does not send");
        return out;
    }
    c.rest_zero(e, 4, kStatsBytes, layout.fields);
    check_stats_values(type, e, view, c);
    // read_affected compares this with the process in the list header; a later type 7 record
    // replaces an earlier one.
    if (type == 7) view.stats_process = u32(e, 24);
    if (type == 4)
        out.line = host_format("gfx stats 4 (utilisation) at %llu: vertex %u%%, pixel %u%%, compute %u%%, all %u%%",
                               ull(u64(e, 4)), u32(e, 12), u32(e, 16), u32(e, 20), u32(e, 24));
    else if (type == 11)
        out.line = host_format(
            "gfx stats 11 (power state): flag %u, words 0x%x 0x%x 0x%x 0x%x 0x%x, now %llu, "
            "period %llu",
            u32(e, 20), u32(e, 24), u32(e, 28), u32(e, 32), u32(e, 40), u32(e, 36), ull(u64(e, 4)), ull(u64(e, 12)));
    else if (type == 12)
        out.line = host_format("gfx stats 12 (sleep and nap): state %u at %llu", u32(e, 12), ull(u64(e, 4)));
    else out.line = host_format("gfx stats %u (%s): %s", type, layout.name, values(e, layout.fields).c_str());
    return out;
}

Decoded decode_trace(const uint8_t* e, HostView& view) {
    Decoded out;
    // The top byte is the channel and the low 24 bits the trace number: 0x02000123 is trace 291 on
    // channel 2.
    uint32_t code = u32(e, 44);
    Checker c(host_format("trace %u", code & 0xFFFFFF), out);
    c.expect(u32(e, 0) == 5, host_format("kind %u", u32(e, 0)));
    c.expect((code >> 24) < kLogChannels, host_format("channel %u", code >> 24));
    c.time(u64(e, 4), view, "timestamp");
    c.rest_zero(e, 52, kTraceBytes, {});
    out.line = host_format("gfx trace %u (channel %u): 0x%x 0x%llx 0x%llx 0x%llx 0x%llx", code & 0xFFFFFF, code >> 24,
                           u32(e, 48), ull(u64(e, 12)), ull(u64(e, 20)), ull(u64(e, 28)), ull(u64(e, 36)));
    return out;
}

Decoded decode_event(const uint8_t* e, HostView& view) {
    Decoded out;
    uint32_t kind = u32(e, 0);
    Checker c(host_format("event %u", kind), out);
    if (kind == 1) {
        uint16_t pairs;
        std::memcpy(&pairs, e + 20, 2);
        c.expect(pairs <= kMaxPairs, host_format("%u pairs", pairs));
        // The count is capped so that a bad one cannot move the start past the record and skip the
        // zero check. Three pairs give 22 + 6 = 28, so bytes 28 to 55 must be zero.
        uint32_t used = 22 + 2 * (pairs <= kMaxPairs ? pairs : kMaxPairs);
        c.rest_zero(e, used, kEventBytes, {});
        c.expect(u64(e, 4) || u64(e, 12) || pairs, "neither a slot nor a context");
        // The u64 at 12 is printed before the one at 4, so the digits read as one 128-bit number
        // with its low half at 4.
        out.line = host_format("gfx event 1 (stamps): slots 0x%016llx%016llx, %u contexts", ull(u64(e, 12)),
                               ull(u64(e, 4)), pairs);
        for (uint32_t p = 0; p < pairs && p < kMaxPairs; ++p)
            out.line +=
                host_format("%s%u:%u", p ? " " : " (", e[22 + 2 * p], e[23 + 2 * p]) + (p + 1 == pairs ? ")" : "");
    } else if (kind == 4) {
        uint32_t failing = u32(e, 12);
        c.expect(failing == kNoCommand || failing < kStampSlots, host_format("failing command 0x%x", failing));
        c.rest_zero(e, 16, kEventBytes, {});
        // Stored even if a check above failed, and a later report replaces an earlier one.
        // Decoding never sets `report` back to false, so whoever reuses a view has to do that.
        view.report = true;
        view.report_sequence = u64(e, 4);
        view.report_failing = failing;
        out.line =
            host_format("gfx event 4 (recovery): sequence 0x%llx, failing command 0x%x", ull(u64(e, 4)), failing);
    } else if (kind == 8) {
        c.expect(u32(e, 8) == 1, host_format("word at 8 is %u", u32(e, 8)));
        c.expect(u32(e, 12) < kStampSlots, host_format("stamp slot %u", u32(e, 12)));
        // Starts at 4, not 8, so that the word between the kind and the first field is checked
        // too.
        c.rest_zero(e, 4, kEventBytes, {{8, 4}, {12, 4}, {16, 4}});
        out.line = host_format("gfx event 8 (render attention): stamp slot %u, value 0x%x", u32(e, 12), u32(e, 16));
    } else {
        out.line = host_format("gfx event %u", kind);
        c.expect(false, "a kind this firmware does not send");
    }
    return out;
}

Decoded decode_affected(const uint8_t* raw, const uint8_t* header, AffectedList* list) {
    Decoded out;
    Checker c("affected commands", out);
    *list = {};
    bool ended = false;
    for (uint32_t i = 0; i < kAffectedEntries; ++i) {
        uint32_t flags = u32(raw, 8 * i), value = u32(raw, 8 * i + 4);
        // Bit 0 marks a valid entry. The scan goes on after the first invalid one to find
        // leftovers; a valid entry after a gap is reported and still appended.
        if (!(flags & 1)) {
            ended = true;
            c.expect(flags == 0 && value == 0, host_format("entry %u is not valid but not cleared", i));
            continue;
        }
        c.expect(!ended, host_format("entry %u is valid after an entry that is not", i));
        c.expect((flags >> 10) == 0, host_format("entry %u flags 0x%x beyond bit 9", i, flags));
        // Bit 1 is guilty, bit 2 same-process and bits 3 to 9 the stamp slot. Flags 0x2B therefore
        // give a valid, guilty entry for slot 5 without the same-process mark.
        list->entries.push_back({true, (flags & 2) != 0, (flags & 4) != 0, (flags >> 3) & 0x7F, value});
    }
    list->active_slots = u32(header, 4);
    list->failing_process = u32(header, 12);
    list->error_byte = header[20];
    list->state_flags = u32(header, 24);
    c.expect(u32(header, 0) == 0 && u32(header, 8) == 0 && u32(header, 16) == 0, "header words 0, 8, 16 are not 0");
    c.expect((list->error_byte & 0xF0) == 0, host_format("header byte 20 is 0x%x", list->error_byte));
    c.rest_zero(header, 21, 24, {});
    // Only the low three bits of each of the three low bytes may be set: 0x010200 passes, 0x08
    // does not.
    c.expect((list->state_flags & ~0x070707u) == 0, host_format("header state flags 0x%x", list->state_flags));
    out.line = host_format(
        "gfx: affected commands: %zu entries, active slots %u, failing process 0x%x, "
        "error byte 0x%x, state flags 0x%x",
        list->entries.size(), list->active_slots, list->failing_process, list->error_byte, list->state_flags);
    // The # number counts appended entries, so it equals the raw index only when the list has no
    // gap.
    for (size_t i = 0; i < list->entries.size(); ++i) {
        const AffectedEntry& a = list->entries[i];
        out.line += host_format("; #%zu slot %u value 0x%x%s%s", i, a.stamp_slot, a.stamp_value,
                                a.guilty ? " guilty" : "", a.same_process ? " same-process" : "");
    }
    return out;
}

}  // namespace sim::grafel_host
