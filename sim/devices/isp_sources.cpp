/*
 * Times a run for each accepted go and then completes it: copies the source's registers, tells the
 * observer, runs the block of an operation source, clears the go bit and raises the completion
 * bits. A clock event joins start() to finish(), and a hold can keep the completion back.
 * Different sources can overlap, while a second go of one source waits. The text helpers turn a
 * register copy into a log line.
 */
#include "sim/devices/isp_sources.h"

#include <cstdio>
#include <vector>

namespace sim {

namespace {

constexpr uint64_t kGo0 = 0x308, kTrigger = 0x070, kDone = 0x0A0, kFrontDone = 0x09C;
constexpr uint32_t kGoBit = 1, kBankBit = 2;

// Byte offsets with both ends included: 0x1C0000 to 0x1C0768 is 475 words.
struct Range {
    uint32_t first, last;
};
struct SourceSections {
    unsigned source;
    std::vector<Range> ranges;
};

// The register ranges of each back-end source's sections.
const std::vector<SourceSections>& sections() {
    static const std::vector<SourceSections> table = {
        {24, {{0x1C0000, 0x1C0768}, {0x340000, 0x340044}, {0x350000, 0x350080}}},
        {25, {{0x1D0000, 0x1D0108}, {0x340048, 0x34008C}, {0x350084, 0x3500B4}}},
        {26, {{0x1E0000, 0x1E0C88}, {0x340090, 0x3400F8}, {0x3500B8, 0x3500E8}}},
        {27, {{0x1F0000, 0x1F0860}, {0x340110, 0x340550}}},
        {28, {{0x1F0000, 0x1F0860}, {0x340110, 0x340550}}},
        {29, {{0x1F0000, 0x1F0860}, {0x340110, 0x340550}}},
        {30, {{0x240000, 0x240A44}, {0x340554, 0x3405E0}, {0x3506B8, 0x3506EC}}},
        {31, {{0x250000, 0x250744}, {0x320168, 0x3201EC}, {0x3300F4, 0x330258}, {0x3506F0, 0x3506F4}}},
        {32, {{0x3201F0, 0x320234}}},
        {33, {{0x230000, 0x230514}, {0x320014, 0x320164}, {0x330000, 0x3300F0}}},
        {34, {{0x230000, 0x230514}, {0x320014, 0x320164}, {0x330000, 0x3300F0}}},
        {35, {{0x270000, 0x2700D4}}},
        {36, {{0x030000, 0x030098}, {0x300048, 0x3000E4}, {0x310000, 0x310030}}},
    };
    return table;
}

}  // namespace

IspSources::~IspSources() {
    for (Clock::EventId e : events_)
        if (e) clock_.cancel(e);
}

// Returns false whether the go was started, queued or ignored.
bool IspSources::go(unsigned s, uint32_t word) {
    if ((s < kFirstBackEnd && !is_operation(s)) || s >= kSources) return false;
    if (running_[s]) {
        // The go of the other bank waits for the running one (one deep: a
        // further go meanwhile replaces it).
        queued_[s] = true;
        queued_word_[s] = word;
        return false;
    }
    start(s, word);
    return false;
}

void IspSources::start(unsigned s, uint32_t word) {
    running_[s] = true;
    bank_[s] = (word & kBankBit) ? 1 : 0;
    events_[s] = clock_.schedule_after(clock_.us_to_ticks(kRunUs), [this, s] {
        events_[s] = 0;
        // A held run stays in running_, so further gos queue until set_hold(s, false) finishes it.
        if (held_[s]) {
            pending_[s] = true;
            return;
        }
        finish(s);
    });
}

void IspSources::set_hold(unsigned s, bool on) {
    held_[s] = on;
    if (!on && pending_[s]) {
        pending_[s] = false;
        finish(s);
    }
}

void IspSources::finish(unsigned s) {
    auto& snap = snapshot_[s];
    snap.clear();
    for (const SourceSections& t : sections()) {
        if (t.source != s) continue;
        // Registers are read as the run ends, not as it starts. Bank 1 is read 0x8000 higher but
        // stored under the bank 0 offsets, so users of the copy need not adjust for the bank.
        for (const Range& r : t.ranges)
            for (uint32_t reg = r.first; reg <= r.last; reg += 4) snap[reg] = space_.reg(reg + bank_[s] * 0x8000ull);
    }
    running_[s] = false;
    ++runs_[s];
    if (observer_) observer_(s, bank_[s], snap);
    // The block runs before the go bit clears and the completion bits rise, so its work is done
    // when either is seen.
    if (block_ && is_operation(s)) block_(s, bank_[s]);
    if (after_block_ && is_operation(s)) after_block_(s, bank_[s]);
    const uint64_t go = kGo0 + 4 * s;
    space_.poke(go, space_.reg(go) & ~kGoBit);
    if (is_operation(s)) {
        config_.raise(kFrontDone, 1u << s);
    } else {
        // Source 24 raises trigger bit 19; source 36, the last in the table, raises bit 31.
        config_.raise(kTrigger, 1u << (s - 5));
        config_.raise(kDone, 1u << (s - kFirstBackEnd));
    }
    // Comes last, so one run's completion is raised before the next begins.
    if (queued_[s]) {
        queued_[s] = false;
        space_.poke(go, queued_word_[s]);  // the waiting go reads back busy again
        start(s, queued_word_[s]);
    }
}

// Channels are stored Gr, R, B, Gb but printed R first: R is c = 1, so its gain word is at byte 24
// of the block. A register not in the copy reads 0.
std::string IspSources::gain_stage(const char* name, uint32_t block, const std::map<uint32_t, uint32_t>& snap) {
    auto at = [&](uint32_t offset) {
        auto it = snap.find(block + offset);
        return it == snap.end() ? 0u : it->second;
    };
    // Sign-extends 17 bits: 0x1FFFF gives -1 and 0x10000 gives -65536.
    auto s17 = [](uint32_t v) {
        return (v & 0x10000) ? static_cast<int>(v & 0x1FFFF) - 0x20000 : static_cast<int>(v & 0x1FFFF);
    };
    char text[448];
    int n = std::snprintf(text, sizeof text, "%s %s", name, (at(0) & 1) ? "off" : "on");
    static constexpr struct {
        unsigned c;
        const char* name;
    } kOrder[] = {{1, "R"}, {2, "B"}, {0, "Gr"}, {3, "Gb"}};
    for (const auto& k : kOrder) {
        const uint32_t gain = at(20 + 4 * k.c);
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                           "%s %s gain %u shift %u offsets %d %d clips %d %u", k.c == 1 ? "" : ",", k.name,
                           gain & 0xFFFF, gain >> 20 & 7, s17(at(36 + 4 * k.c)), s17(at(52 + 4 * k.c)),
                           s17(at(68 + 4 * k.c)), at(84 + 4 * k.c) & 0xFFFF);
    }
    return text;
}

// These registers lie in source 24's first range; another source's copy lacks them and prints as
// on with zeros.
std::string IspSources::go_line(unsigned run, unsigned s, unsigned bank, const std::map<uint32_t, uint32_t>& snap) {
    constexpr uint32_t kWbg = 0x1C0608;
    return "engine: go " + std::to_string(run) + ": source " + std::to_string(s) + " bank " + std::to_string(bank) +
           " " + gain_stage("WBG", kWbg, snap);
}

}  // namespace sim
