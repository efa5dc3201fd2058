/*
 * Turns status bits, enables and masks into interrupt line levels, and reports each change of
 * level through a callback. A fixed table gives every line its sources; raise() sets status bits,
 * on_write() clears them, and both end in update_lines(), which compares the table with the
 * current registers. The status bits held here are authoritative and are copied back to the
 * register storage, while enables are read from that storage.
 */
#include "sim/devices/fe_config_block.h"

#include <algorithm>

namespace sim {
namespace {

using Row = std::vector<FeConfigBlock::Entry>;

// Enable 4 below status, as most of the block's pairs are.
FeConfigBlock::Entry below(uint64_t status, uint32_t mask) { return {status, status - 4, mask}; }

std::vector<Row> build_rows() {
    std::vector<Row> rows;
    rows.push_back({{0x018, 0x014, 0x00FFFFFF}, {0x010, 0x00C, 0x003FFFFF}});  // 32
    const uint64_t sif[5] = {0x724, 0x774, 0x7C0, 0x7D4, 0x7E8};
    for (uint64_t s : sif) rows.push_back({below(s, 0x3FEF)});  // 33-37
    rows.push_back({{0x070, 0x06C, 0xFFFFFFFF}});               // 38
    for (unsigned i = 0; i < 5; ++i)                            // 39-43: side bands
        rows.push_back({below(0x7FC + 8 * i, 0x3FF), below(0x824 + 8 * i, 0x1F)});
    for (uint64_t s : sif) rows.push_back({below(s, 0x10)});        // 44-48
    rows.push_back({{0x96C, 0x968, 0xFF}, {0x090, 0x08C, 0x3C0}});  // 49
    // 50-75: statistics blocks 0 and 1 (block 1's registers 0x50 higher).
    const struct {
        uint64_t status;
        uint32_t mask;
    } stats[13] = {{0x740, 0xF},    {0x740, 0x4000}, {0x740, 0x2000}, {0x740, 0x1E00}, {0x738, 0x1FE},
                   {0x738, 0x1001}, {0x738, 0x800},  {0x738, 0x200},  {0x738, 0x400},  {0x740, 0x70},
                   {0x740, 0x80},   {0x740, 0x100},  {0x748, 0xFF}};
    for (const auto& s : stats) {
        rows.push_back({below(s.status, s.mask)});
        rows.push_back({below(s.status + 0x50, s.mask)});
    }
    // Here the enable sits 8 below its status, so below() does not fit.
    rows.push_back({{0x07C, 0x074, 0x2800}});                    // 76
    rows.push_back({{0x07C, 0x074, 0x5000}});                    // 77
    rows.push_back({below(0x8FC, 0x3), {0x07C, 0x074, 0x200}});  // 78
    rows.push_back({below(0x90C, 0x3), {0x07C, 0x074, 0x400}});  // 79
    rows.push_back({{0x090, 0x08C, 0x3F}});                      // 80
    rows.push_back({{0x07C, 0x074, 0x60000},
                    {0x07C, 0x074, 0x1F9801F},
                    {0x080, 0x078, 0x7FFFF},
                    {0x07C, 0x074, 0x20},
                    {0x07C, 0x074, 0x40},
                    {0x07C, 0x074, 0x80},
                    {0x07C, 0x074, 0x100}});                             // 81
    rows.push_back({{0x09C, 0x094, 0xFFFFFF}, {0x0A0, 0x098, 0x1FFF}});  // 82
    rows.push_back({below(0x9FC, 0xFF)});                                // 83
    rows.push_back({below(0x088, 0xF)});                                 // 84
    rows.push_back({below(0x0A8, 0x1)});                                 // 85
    const uint64_t dma[5] = {0x8AC, 0x8B4, 0x8BC, 0x8C4, 0x8CC};
    for (unsigned i = 0; i < 5; ++i) rows.push_back({below(0x89C, 1u << i), below(dma[i], 0xFFFFFFFF)});  // 86-90
    return rows;
}

}  // namespace

FeConfigBlock::FeConfigBlock(RegisterFile& isp, std::function<void(unsigned, bool)> line)
    : isp_(isp), line_(std::move(line)), rows_(build_rows()) {
    uint64_t first = ~uint64_t{0}, last = 0;
    for (const Row& r : rows_)
        for (const Entry& e : r) {
            // Having an entry is what makes on_write() treat an offset as write-one-to-clear.
            status_[e.status] = 0;
            first = std::min(first, e.enable);
            last = std::max(last, e.enable);
        }
    isp_.watch(first, last);
}

uint32_t FeConfigBlock::status(uint64_t offset) const {
    auto it = status_.find(offset);
    return it == status_.end() ? 0 : it->second;
}

// An offset no row names gains an entry here too, so later writes to it clear bits.
void FeConfigBlock::raise(uint64_t offset, uint32_t bits) {
    status_[offset] |= bits;
    isp_.poke(offset, status_[offset]);
    update_lines();
}

bool FeConfigBlock::on_write(uint64_t offset, uint32_t value) {
    if (auto it = status_.find(offset); it != status_.end()) {
        it->second &= ~value;
        // Storage must show the remaining bits, not the written word: 0x6 pending and 0x2 written
        // leaves 0x4.
        isp_.poke(offset, it->second);
        update_lines();
        return true;
    }
    // Sources 0-36 span 0x308 to 0x398; offset 0x310 is source 2.
    if (offset >= kGo0 && offset < kGo0 + 4 * kSources && offset % 4 == 0) {
        if ((value & 1) && on_go_ && on_go_(static_cast<unsigned>((offset - kGo0) / 4), value))
            isp_.poke(offset, value & ~1u);  // taken: no longer busy
        // Go writes end here even with bit 0 clear, so on_store_ does not see them.
        return true;
    }
    // An enable register may change a line; the lines are the same while no
    // store reached the enables since they were last derived.
    if (isp_.watched_changes() != derived_at_) update_lines();
    if (on_store_) on_store_(offset, value);
    return false;
}

void FeConfigBlock::update_lines() {
    derived_at_ = isp_.watched_changes();
    for (unsigned n = 0; n < kRows; ++n) {
        bool up = false;
        for (const Entry& e : rows_[n]) up = up || (status(e.status) & isp_.reg(e.enable) & e.mask) != 0;
        if (up == level_[n]) continue;
        // The level is stored before the callback, so a callback asking line() gets the new state.
        // A second source on a line already up adds no edge.
        level_[n] = up;
        if (up) ++edges_[n];
        if (line_) line_(kFirstLine + n, up);
    }
}

}  // namespace sim
