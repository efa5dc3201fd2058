// Zura's endpoint-32 words as the host driver model prints them, one line
// each, decoded by type and subtype (type-2 words by their command).
#include "sim/host/zura_peer.h"

#include "sim/devices/zura/pstate_map.h"

namespace sim {

namespace {

// Type and subtype are the two hex digits at bits 52-55 and 48-51. 0x0062000000000005 has type 6
// and subtype 2 and prints as battery sample 5 written. Bits 56-63 are ignored here.
uint32_t type_of(uint64_t w) { return uint32_t(w >> 52) & 0xF; }
uint32_t subtype_of(uint64_t w) { return uint32_t(w >> 48) & 0xF; }
// Takes count bits starting at bit first, shifted down to bit 0: bits(0x12345, 4, 8) is 0x34. The
// count must stay below 64, since a shift by the full width is undefined; the widest field read
// here is 48 bits.
uint64_t bits(uint64_t w, unsigned first, unsigned count) { return (w >> first) & ((1ull << count) - 1); }

std::string capabilities_text(uint64_t w) {
    uint32_t c = uint32_t(w);
    std::string text = host_format("capabilities 0x%x (%u telemetry rows", c, c & 3);
    if (c & (1u << 6)) text += ", sampler";
    if (c & (1u << 8)) text += ", peak";
    if (c & (1u << 9)) text += ", sustained";
    // Any set bit from 11 to 31 counts, not bit 11 alone. The cut to 32 bits above keeps the type
    // and subtype digits out of this test.
    if (c >> 11) text += ", HID report";
    return text + ")";
}

std::string control_text(bool from_host, uint64_t w) {
    switch (subtype_of(w)) {
        case 0: return "hello, " + capabilities_text(w);
        case 1: return host_format("init, pm_buffer at 0x%llx", ull(bits(w, 0, 48)));
        case 2: return host_format("init answer, EHUB page 0x%llx", ull(bits(w, 0, 26)));
        case 3:
            return host_format("property set, index %u to 0x%x", unsigned(bits(w, 32, 8)), unsigned(bits(w, 0, 32)));
        case 4:
            // All ones in the value field marks a refusal, so this test must come before the
            // accepted wording, which would otherwise print 0xffffffff as a value.
            if (bits(w, 0, 32) == 0xFFFFFFFF)
                return host_format("property answer, index %u refused", unsigned(bits(w, 32, 8)));
            return host_format("property answer, index %u accepted 0x%x", unsigned(bits(w, 32, 8)),
                               unsigned(bits(w, 0, 32)));
        case 5: return "ping";
        case 6: return "ping answer";
        default: return host_format("%s type 0 subtype %u", from_host ? "request" : "message", subtype_of(w));
    }
}

// Needs no direction flag: requests have even subtypes and their answers the next odd one. The
// node field at bits 42-47 sits directly above the 26-bit page at 16-41, so ring words carry one
// node number where the enable and disable words carry a 48-bit node mask.
std::string ehub_text(uint64_t w) {
    switch (subtype_of(w)) {
        case 0: return host_format("EHUB enable nodes 0x%llx", ull(bits(w, 0, 48)));
        case 1: return host_format("EHUB enabled, nodes 0x%llx", ull(bits(w, 0, 48)));
        case 2: return host_format("EHUB disable nodes 0x%llx", ull(bits(w, 0, 48)));
        case 3: return host_format("EHUB disabled, nodes 0x%llx", ull(bits(w, 0, 48)));
        case 4:
            return host_format("EHUB attach ring, node %u page 0x%llx, %u entries", unsigned(bits(w, 42, 6)),
                               ull(bits(w, 16, 26)), unsigned(bits(w, 0, 16)));
        case 5: return host_format("EHUB ring attached, node %u", unsigned(bits(w, 42, 6)));
        case 6:
            return host_format("EHUB detach ring, node %u page 0x%llx", unsigned(bits(w, 42, 6)), ull(bits(w, 16, 26)));
        case 7:
            return host_format("EHUB ring detached, node %u, last index %u", unsigned(bits(w, 42, 6)),
                               unsigned(bits(w, 0, 16)));
        default: return host_format("EHUB subtype %u", subtype_of(w));
    }
}

// Type 2: command in bits 44-51, domain 40-43, agent index 32-39, the
// high half 16-31 and the low half 0-15; an answer carries command + 1.
struct PerfFields {
    // The order here must match the initialiser in perf_fields and the bindings in both text
    // functions. All five are unsigned, so a swapped pair would still compile and print the wrong
    // field.
    unsigned command, domain, agent, high, low;
};

PerfFields perf_fields(uint64_t w) {
    return {unsigned(bits(w, 44, 8)), unsigned(bits(w, 40, 4)), unsigned(bits(w, 32, 8)), unsigned(bits(w, 16, 16)),
            unsigned(bits(w, 0, 16))};
}

// The 12-bit bank covers the bits that other commands use for domain and agent, and the offset
// covers both halves, so commands 0 and 1 read the raw word instead of PerfFields.
std::string bank_text(uint64_t w) {
    return host_format("bank %u offset 0x%x", unsigned(bits(w, 32, 12)), unsigned(bits(w, 0, 32)));
}

std::string perf_request_text(uint64_t w) {
    auto [command, domain, agent, high, low] = perf_fields(w);
    switch (command) {
        case 0: return "request registers at " + bank_text(w);
        case 2: return host_format("PM mode %u", high);
        case 4: return host_format("floor, domain %u level %u", domain, high);
        case 6: {
            // Bits 16-31 the window's low level, bits 0-15 how far below the top
            // its upper end lies: [low, count - high - 1]; out-of-range fields
            // count as 0, as the firmware takes them.
            unsigned count = domain < 4 ? kPstateDomainLevels[domain] : 0;
            // With a count of 8, a high half of 3 and a low half of 2 print levels 3..5. Both
            // values are clamped below the count, so the unsigned subtraction for the upper end
            // cannot wrap; a count of 0 leaves before it.
            unsigned from = high < count ? high : 0, below = low < count ? low : 0;
            if (count == 0) return host_format("window, domain %u (no such domain)", domain);
            return host_format("window, domain %u levels %u..%u", domain, from, count - below - 1);
        }
        case 8: return host_format("agent 0x%x %s", high, low ? "joins" : "leaves");
        case 10: return host_format("real-time bandwidth register %u for agent 0x%x", low, high);
        case 12: return host_format("clock request register %u for agent 0x%x", low, high);
        // Same fields as command 8, but the next number up, 15, is a request of its own and not
        // the answer to this one.
        case 14: return host_format("agent 0x%x %s, unanswered", high, low ? "joins" : "leaves");
        case 15: return host_format("constraint, agent %u domain %u level %u", agent, domain, high);
        case 16: return host_format("program device %u with 0x%x", high, low);
        default: return host_format("command %u, 0x%llx", command, ull(bits(w, 0, 44)));
    }
}

std::string perf_answer_text(uint64_t w) {
    auto [command, domain, agent, high, low] = perf_fields(w);
    switch (command) {
        case 1: return "request registers set, " + bank_text(w);
        case 3: return host_format("PM mode %u set", high);
        case 5: return host_format("floor reached, domain %u", domain);
        case 7: return host_format("window reached, domain %u", domain);
        case 9: return host_format("agent 0x%x %s", high, low ? "joined" : "left");
        case 11:
        case 13:
            // A refusal has both halves zero. Register 0 alone is a valid assignment: agent 0x5
            // with register 0 gives 0x50000 in the low 32 bits and prints as assigned.
            if (bits(w, 0, 32) == 0) return host_format("%s register refused", command == 11 ? "bandwidth" : "clock");
            return host_format("%s register %u assigned to agent 0x%x", command == 11 ? "real-time bandwidth" : "clock",
                               low, high);
        default: return host_format("answer %u, 0x%llx", command, ull(bits(w, 0, 44)));
    }
}

// The direction picks the table because the command number alone does not: 15 is a request
// although it is odd, and an answer number sent by the host falls to the default wording.
std::string perf_text(bool from_host, uint64_t w) {
    return "performance " + (from_host ? perf_request_text(w) : perf_answer_text(w));
}

// The subscribe flag and the row are bits 51 and 50, inside the subtype digit, so subtype_of is
// not used for this type. 0x004C000000000300 from the host prints as subscribe, row 1, mask 0x3.
std::string telemetry_text(bool from_host, uint64_t w) {
    bool subscribe = (w >> 51) & 1;
    unsigned row = unsigned(bits(w, 50, 1));
    if (from_host)
        return host_format("telemetry %s, row %u, mask 0x%llx", subscribe ? "subscribe" : "unsubscribe", row,
                           ull(bits(w, 8, 42)));
    if (!subscribe) return host_format("telemetry unsubscribed, row %u", row);
    return host_format("telemetry subscribed, row %u, accepted mask 0x%llx", row, ull(bits(w, 8, 42)));
}

// The whole request fits in the low 30 bits: 0x28000064 is a start for slot 1 with a period of 100
// us and hold mode 0.
std::string sampler_text(bool from_host, uint64_t w) {
    bool start = (w >> 29) & 1;
    unsigned slot = unsigned(bits(w, 27, 2)), period = unsigned(bits(w, 0, 24));
    if (from_host)
        return start ? host_format("sampler start, slot %u, period %u us, hold mode %u", slot, period,
                                   unsigned(bits(w, 25, 2)))
                     : host_format("sampler stop, slot %u", slot);
    // A period field of all ones means refused, whatever the start bit says, so it is tested
    // before that bit.
    if (period == 0xFFFFFF) return host_format("sampler slot %u refused", slot);
    return start ? host_format("sampler slot %u running, period %u us", slot, period)
                 : host_format("sampler slot %u stopped", slot);
}

std::string battery_text(uint64_t w) {
    switch (subtype_of(w)) {
        // The on/off flag is bit 32, just above the period, and the cast to unsigned keeps only
        // the 32 bits below it.
        case 0: return host_format("battery stream %s, period %u us", (w >> 32) & 1 ? "on" : "off", unsigned(w));
        case 1: return host_format("battery stream %s", (w >> 32) & 1 ? "enabled" : "disabled");
        case 2: return host_format("battery sample %u written", unsigned(w));
        default: return host_format("battery subtype %u", subtype_of(w));
    }
}

std::string fast_die_text(uint64_t w) {
    switch (subtype_of(w)) {
        case 0: return host_format("fast-die %s", w & 1 ? "start" : "stop");
        case 1: return host_format("fast-die %s", w & 1 ? "started" : "stopped");
        case 2: return "fast-die engaged";
        case 3: return "fast-die clear engaged";
        // The limit is signed with 16 fraction bits: 0x005F8000 prints 95.500. Going through
        // int32_t keeps negative limits negative, so 0xFFFF8000 prints -0.500.
        case 4: return host_format("fast-die limit %.3f degrees", int32_t(uint32_t(w)) / 65536.0);
        case 5: return "fast-die limit set";
        default: return host_format("fast-die subtype %u", subtype_of(w));
    }
}

std::string typed_text(bool from_host, uint64_t w) {
    uint32_t sub = subtype_of(w);
    switch (type_of(w)) {
        case 0: return control_text(from_host, w);
        case 1: return ehub_text(w);
        case 2: return perf_text(from_host, w);
        case 3:
            if (!from_host && sub == 0) return host_format("power monitor throttle output 0x%llx", ull(bits(w, 0, 48)));
            // Bit 50 marks a sample. The 18-bit stamp reaches up to bit 49 and so fills the two
            // low bits of the subtype digit, which means one kind of message shows up under
            // several subtypes and has to be told by this bit.
            if (!from_host && (w >> 50) & 1)
                return host_format("power monitor sample, stamp %u us, voltage %u, current %u",
                                   unsigned(bits(w, 32, 18)), unsigned(bits(w, 16, 16)), unsigned(bits(w, 0, 16)));
            return host_format("type 3 subtype %u", sub);
        case 4: return telemetry_text(from_host, w);
        case 5: return sampler_text(from_host, w);
        case 6: return battery_text(w);
        case 7: return fast_die_text(w);
        default: return host_format("type %u subtype %u", type_of(w), sub);
    }
}

}  // namespace

// Works from the word and its direction alone and keeps no state. Unknown types, subtypes and
// commands still get a line with their numbers, so every word yields text.
std::string describe_zura(bool from_host, uint64_t payload) { return "zura: " + typed_text(from_host, payload); }

}  // namespace sim
