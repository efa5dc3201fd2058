/*
 * Serves the ISP's lookup tables through pairs of address and data registers, with a separate copy
 * of each table for each bank. The constructor lays out the memories from the fixed shape list and
 * flags the words that belong to a port, so access() can turn other offsets away quickly. A write
 * to an address register sets the entry and component; a data access then goes through cell(),
 * which picks the cell and steps the index, so the address must be set before a run of data.
 * entry() and set_entry() reach the same memory without moving that index.
 */
#include "sim/devices/isp_table_ports.h"

#include <algorithm>

namespace sim {

namespace {

// A row's place in the list below is its table number, which other code uses directly (the tone
// stage names 102 and 103), so rows must not be reordered or inserted between others. The port is
// the bank 0 offset.
struct TableShape {
    uint32_t port, entries, components;
};

// Address register, entries and components of tables 0 to 130.
constexpr TableShape kShapes[IspTablePorts::kTables] = {
    {0x120088, 257, 1},  {0x1200A8, 1156, 1}, {0x1203A8, 64, 1},   {0x120408, 257, 1},  {0x120BC8, 257, 1},
    {0x130088, 257, 1},  {0x1300A8, 1156, 1}, {0x1303A8, 64, 1},   {0x130408, 257, 1},  {0x130BC8, 257, 1},
    {0x1400B0, 257, 1},  {0x140274, 512, 1},  {0x140564, 257, 1},  {0x1408D4, 257, 1},  {0x1409CC, 4096, 1},
    {0x1409D4, 768, 1},  {0x1409DC, 768, 1},  {0x1500B0, 257, 1},  {0x150274, 512, 1},  {0x150564, 257, 1},
    {0x1508D4, 257, 1},  {0x1509CC, 4096, 1}, {0x1509D4, 768, 1},  {0x1509DC, 768, 1},  {0x160068, 1156, 1},
    {0x1601D4, 1296, 1}, {0x160404, 65, 1},   {0x16043C, 257, 1},  {0x170068, 1156, 1}, {0x1701D4, 1296, 1},
    {0x170404, 65, 1},   {0x17043C, 257, 1},  {0x1A0090, 257, 1},  {0x1A00FC, 129, 1},  {0x1A0104, 65, 1},
    {0x1A010C, 64, 1},   {0x1A0140, 1156, 1}, {0x1A044C, 33, 1},   {0x1A0454, 33, 1},   {0x1A045C, 33, 1},
    {0x1A0468, 33, 1},   {0x1A0470, 33, 1},   {0x1A0478, 33, 1},   {0x1A0480, 33, 1},   {0x1A0768, 1296, 1},
    {0x1A0774, 33, 1},   {0x1A0AD4, 240, 1},  {0x1B0090, 257, 1},  {0x1B00FC, 129, 1},  {0x1B0104, 65, 1},
    {0x1B010C, 64, 1},   {0x1B0140, 1156, 1}, {0x1B044C, 33, 1},   {0x1B0454, 33, 1},   {0x1B045C, 33, 1},
    {0x1B0468, 33, 1},   {0x1B0470, 33, 1},   {0x1B0478, 33, 1},   {0x1B0480, 33, 1},   {0x1B0768, 1296, 1},
    {0x1B0774, 33, 1},   {0x1B0AD4, 240, 1},  {0x1C005C, 257, 1},  {0x1C013C, 33, 4},   {0x1C045C, 33, 1},
    {0x1C06D8, 65, 1},   {0x1C06E4, 129, 1},  {0x1C06EC, 129, 1},  {0x1C06F4, 17, 1},   {0x1C06FC, 325, 1},
    {0x1C0718, 1089, 1}, {0x1C0760, 257, 1},  {0x1D00D0, 257, 1},  {0x1E00CC, 257, 1},  {0x1E0B78, 129, 1},
    {0x1E0B84, 129, 1},  {0x1E0B90, 129, 1},  {0x1E0B9C, 32, 1},   {0x1F061C, 257, 1},  {0x1F06D4, 257, 1},
    {0x1F076C, 33, 1},   {0x1F07E4, 257, 1},  {0x1F0818, 257, 1},  {0x1F0834, 33, 1},   {0x1F0858, 257, 1},
    {0x20015C, 33, 1},   {0x20034C, 257, 1},  {0x200594, 33, 1},   {0x2006CC, 33, 1},   {0x2006F8, 257, 1},
    {0x200760, 33, 1},   {0x200878, 257, 1},  {0x2008A0, 35, 1},   {0x2400C0, 257, 1},  {0x240174, 257, 1},
    {0x2401C8, 257, 1},  {0x24020C, 65, 1},   {0x240214, 65, 1},   {0x24021C, 81, 1},   {0x240358, 1024, 1},
    {0x240460, 4913, 3}, {0x240468, 65, 1},   {0x2404F4, 257, 3},  {0x24052C, 1024, 1}, {0x2405EC, 1024, 1},
    {0x2406F4, 65, 1},   {0x240704, 257, 1},  {0x2408D0, 33, 1},   {0x250054, 35, 1},   {0x25007C, 257, 1},
    {0x2501BC, 257, 1},  {0x2501C8, 129, 1},  {0x2501D4, 65, 1},   {0x2501E0, 65, 1},   {0x2503C0, 33, 1},
    {0x250544, 257, 1},  {0x250550, 289, 1},  {0x250558, 257, 1},  {0x250588, 768, 1},  {0x250638, 257, 3},
    {0x280050, 1156, 1}, {0x280238, 257, 1},  {0x2802D8, 65, 1},   {0x290050, 1156, 1}, {0x290238, 257, 1},
    {0x2902D8, 65, 1},   {0x2A0034, 65, 1},   {0x2E0034, 2048, 1}, {0x2E00A4, 2048, 1}, {0x2E0118, 2048, 1},
    {0x2E0180, 2048, 1},
};

// The phase-detection stages' tables: four gain tables of 17 x 17 nodes
// one after the other, table t addressed at 1024 t (index bits 10-11 the
// table, bits 0-9 its node); the index advances through the nodes and on
// into the next table.
constexpr uint32_t kPdpEntries = 1156, kPdpNodes = 289, kPdpStride = 1024;

// Turns the register's sparse index into a dense place in memory: 1029 is table 1, node 5, so 289
// + 5 = 294. Bits above 11 drop out. A node number past 288 runs on into the next table, and the
// last modulo keeps the result below 1156.
uint32_t pdp_position(uint32_t index) {
    return (index / kPdpStride % 4 * kPdpNodes + index % kPdpStride) % kPdpEntries;
}
// The inverse for places below 1156: 294 gives 1024 + 5 = 1029, and the step from 288 to 289 shows
// as a jump from index 288 to 1024.
uint32_t pdp_index(uint32_t position) { return position / kPdpNodes * kPdpStride + position % kPdpNodes; }

}  // namespace

IspTablePorts::IspTablePorts() {
    for (unsigned t = 0; t < kTables; ++t) {
        by_port_[kShapes[t].port] = t;
        const uint32_t port = kShapes[t].port;
        // The first table seeds the minimum; the member's initial 0 would otherwise win every
        // comparison.
        first_port_ = t == 0 ? port : std::min(first_port_, port);
        for (auto& bank : ports_)
            bank[t].memory.assign(kShapes[t].components, std::vector<uint32_t>(kShapes[t].entries, 0));
    }
    for (const auto& [port, table] : by_port_)
        for (uint32_t at : {port, port + 4}) {
            // Words count from the lowest port, so the vector ends at the highest data register
            // and its size serves as the upper bound in access().
            const size_t word = (at - first_port_) / 4;
            if (word >= port_word_.size()) port_word_.resize(word + 1);
            port_word_[word] = true;
        }
}

unsigned IspTablePorts::entries(unsigned table) const { return kShapes[table].entries; }
unsigned IspTablePorts::components(unsigned table) const { return kShapes[table].components; }

// at() throws for a component or index out of range, but bank and table are not checked and must
// be valid.
uint32_t IspTablePorts::entry(unsigned bank, unsigned table, unsigned component, unsigned index) const {
    return ports_[bank][table].memory.at(component).at(index);
}

void IspTablePorts::set_entry(unsigned bank, unsigned table, unsigned component, unsigned index, uint32_t value) {
    ports_[bank][table].memory.at(component).at(index) = value;
}

uint32_t IspTablePorts::port(unsigned table) const { return table < kTables ? kShapes[table].port : 0; }

// Zeroes the contents in both banks. The ports' index, mode, select and write count stay, and so
// do stuck cells.
void IspTablePorts::clear(unsigned table) {
    for (auto& bank : ports_)
        for (auto& c : bank[table].memory) std::fill(c.begin(), c.end(), 0);
}

uint32_t& IspTablePorts::cell(Port& p, unsigned table) {
    // Selects 0 and 1 both mean the first component, 2 the second; a select beyond the table's
    // components falls back to the first.
    const unsigned c = p.select == 0 ? 0 : p.select - 1;
    auto& memory = p.memory[c < p.memory.size() ? c : 0];
    // The address register accepts any 16-bit index, so it is reduced here: 300 in a 257-entry
    // table reaches entry 43 and leaves the index at 44.
    uint32_t& at = memory[p.index % kShapes[table].entries];
    p.index = (p.index + 1) % kShapes[table].entries;
    return at;
}

bool IspTablePorts::access(uint64_t offset, bool write, uint32_t& value) {
    // No port in the list has the 0x8000 bit set in its offset, so that bit alone tells the bank
    // and can be stripped.
    const unsigned bank = (offset & kBankStride) ? 1 : 0;
    const uint64_t reg = offset & ~kBankStride;
    // The lower bound must be tested first, as the unsigned subtractions after it would wrap.
    if (reg < first_port_ || (reg - first_port_) % 4 || (reg - first_port_) / 4 >= port_word_.size() ||
        !port_word_[(reg - first_port_) / 4])
        return false;
    // The entry before the upper bound is the greatest port at or below the offset, which finds
    // the same table for the address register and for the data register 4 above it.
    auto it = by_port_.upper_bound(static_cast<uint32_t>(reg));
    if (it == by_port_.begin()) return false;
    --it;
    const uint32_t port = it->first;
    if (reg != port && reg != port + 4) return false;
    Port& p = ports_[bank][it->second];
    // The entry count alone marks a phase-detection table; any table added with 1156 entries would
    // get the same index mapping.
    const bool pdp = kShapes[it->second].entries == kPdpEntries;
    if (reg == port) {
        if (write) {
            // For these tables p.index holds the dense place, so cell() can step and wrap it as
            // for the others; only the register's view is converted.
            p.index = pdp ? pdp_position(value & 0xFFFF) : value & 0xFFFF;
            p.mode = (value >> 16) & 1;
            p.select = value >> 24;
        } else {
            // Reads back the index as data accesses have advanced it, not as it was written.
            value = (pdp ? pdp_index(p.index) : p.index) | p.mode << 16 | p.select << 24;
        }
        return true;
    }
    const unsigned table = it->second;
    // Must be built before cell() steps the index, or the fault lookup would name the following
    // entry.
    const uint64_t key = stuck_key(bank, table, p.select == 0 ? 0 : p.select - 1, p.index % kShapes[table].entries);
    uint32_t& c = cell(p, table);
    const auto fault = stuck_.empty() ? stuck_.end() : stuck_.find(key);
    if (write) {
        // A write to a stuck cell still lands in memory, where entry() sees it; only reads through
        // the data register give the stuck value.
        c = value;
        ++p.writes;
    } else {
        value = fault != stuck_.end() ? fault->second : c;
    }
    return true;
}

// Needs the 0-based component, not the select value. Sticking the same cell again replaces its
// value.
void IspTablePorts::stick(unsigned bank, unsigned table, unsigned component, unsigned index, uint32_t value) {
    stuck_[stuck_key(bank, table, component, index)] = value;
}

}  // namespace sim
