/*
 * Sorts the register space's word accesses into per-bank logs by comparing each offset with a
 * table of half-open windows, and follows the three cores' program loads from the same writes.
 * Reads and writes meet in record(), which first updates the reset countdown and the core state,
 * then appends to the logs. The register file asks answer() before it logs a read, so the log
 * holds the value the firmware got.
 */
#include "sim/devices/glazon_comp_banks.h"

namespace sim {

namespace {

struct Range {
    uint64_t begin, end;
};
struct BankRanges {
    const char* name;
    // Unused entries are 0 to 0, a window no offset falls in.
    Range ranges[4];
};
// The banks' windows in the display register space.
constexpr BankRanges kBanks[GlazonCompBanks::kBanks] = {
    {"PCC2D", {{0x17C000, 0x17D000}, {0x10544, 0x1054C}, {0x1A0C00, 0x1A0E00}, {0x1BDBD4, 0x1C0794}}},
    {"LTM", {{0x180000, 0x184000}, {0x1A0000, 0x1A1000}, {}, {}}},
    {"BLM", {{0x290000, 0x29E000}, {}, {}, {}}},
    {"LED", {{0x1DC000, 0x1E2000}, {0x1EC000, 0x1F3000}, {}, {}}},
    {"BRC", {{0x230000, 0x246000}, {0x390000, 0x3ADA20}, {}, {}}},
    {"PDC", {{0xAC000, 0xB6000}, {0xC25C, 0xC2D0}, {}, {}}},
    {"WPC", {{0x100000, 0x10E510}, {}, {}, {}}},
};

// Each core's control block, and its memories' windows (the programs' sizes).
struct McuWindows {
    uint64_t control, imem, imem_bytes, dmem, dmem_bytes;
};
constexpr McuWindows kMcuWindows[GlazonCompBanks::kMcus] = {
    {0x1D0000, 0x1A4000, 0x58AC, 0x1B8000, 0xBD24},
    {0x310000, 0x2F0000, 0x6E98, 0x2FC000, 0x71B8},
    {0x224000, 0x1F8000, 0x70F8, 0x20C000, 0xFEA4},
};

}  // namespace

void GlazonCompBanks::mcu_written(uint64_t offset, uint32_t value) {
    for (unsigned m = 0; m < kMcus; ++m) {
        const McuWindows& w = kMcuWindows[m];
        McuState& s = mcus_[m];
        if (offset == w.control + 0x08) {
            // Holding the core zeroes both counts, so the next start records what was loaded after
            // this point.
            if (value == 3) s.imem_words = s.dmem_words = 0;
            // Tested before run_control changes: a second 1 while running is no new start.
            if (value == 1 && !s.running()) s.starts.push_back({s.imem_words, s.dmem_words});
            s.run_control = value;
        } else if (offset >= w.imem && offset < w.imem + w.imem_bytes) {
            // Counts writes, not distinct words: loading one address twice adds two.
            ++s.imem_words;
            if (s.running()) ++s.imem_while_running;
        } else if (offset >= w.dmem && offset < w.dmem + w.dmem_bytes) {
            ++s.dmem_words;
        }
    }
}

const char* GlazonCompBanks::name(Bank bank) { return bank < kBanks ? sim::kBanks[bank].name : "?"; }

bool GlazonCompBanks::covers(Bank bank, uint64_t offset) {
    if (bank >= kBanks) return false;
    for (const Range& r : sim::kBanks[bank].ranges)
        if (offset >= r.begin && offset < r.end) return true;
    return false;
}

namespace {
constexpr uint64_t kLtmSoftReset = 0x180030;
}  // namespace

bool GlazonCompBanks::answer(uint64_t offset, uint32_t* value) {
    if (offset != kLtmSoftReset) return false;
    *value = reset_left_ ? 1 : 0;
    // With reset_reads_ at 2, the reads after a start give 1, 1, then 0.
    if (reset_left_) --reset_left_;
    return true;
}

void GlazonCompBanks::record(bool write, uint64_t offset, uint32_t value) {
    if (write && offset == kLtmSoftReset && (value & 1)) reset_left_ = reset_reads_;
    if (write) mcu_written(offset, value);
    // No stop at the first match: 0x1A0C00 lies in both the PCC2D and LTM windows and is logged in
    // each.
    for (unsigned b = 0; b < kBanks; ++b)
        if (covers(Bank(b), offset)) logs_[b].push_back({write, offset, value});
}

size_t GlazonCompBanks::writes(Bank bank) const {
    size_t n = 0;
    for (const Access& a : logs_[bank]) n += a.write;
    return n;
}

uint32_t GlazonCompBanks::last_write(Bank bank, uint64_t offset, uint32_t missing) const {
    const auto& log = logs_[bank];
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->write && it->offset == offset) return it->value;
    return missing;
}

// Empties the logs alone; load counts, recorded starts and the reset countdown carry on.
void GlazonCompBanks::clear() {
    for (auto& log : logs_) log.clear();
}

}  // namespace sim
