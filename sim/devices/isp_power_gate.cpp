/*
 * Makes gated registers vanish while their power domain is off and clears them, with their tables,
 * when it returns. PMU notifications reach follow, which keeps on_, and access consults that flag
 * and the range table for each register access.
 */
#include "sim/devices/isp_power_gate.h"

namespace sim {

namespace {

// Both ends are inclusive: last is itself a gated offset.
struct Range {
    uint32_t first, last;
};

// The parts of the gated sections (bank 0 offsets), ascending.
constexpr Range kGated[] = {
    {0x120000, 0x12063C}, {0x120680, 0x120CD4}, {0x130000, 0x13063C}, {0x130680, 0x130CD4}, {0x140000, 0x1409E4},
    {0x140A00, 0x140E80}, {0x141000, 0x1410FC}, {0x141200, 0x1412FC}, {0x141400, 0x1420FC}, {0x142200, 0x142400},
    {0x142600, 0x14260C}, {0x142800, 0x14280C}, {0x142A00, 0x142A0C}, {0x142C00, 0x142DC4}, {0x150000, 0x1509E4},
    {0x150A00, 0x150E80}, {0x151000, 0x1510FC}, {0x151200, 0x1512FC}, {0x151400, 0x1520FC}, {0x152200, 0x152400},
    {0x152600, 0x15260C}, {0x152800, 0x15280C}, {0x152A00, 0x152A0C}, {0x152C00, 0x152DC4}, {0x1C0000, 0x1C0768},
    {0x1D0000, 0x1D0108}, {0x1E0000, 0x1E0C88}, {0x1F0000, 0x1F0860}, {0x200000, 0x2008A8}, {0x210000, 0x21000C},
    {0x220000, 0x220024}, {0x230000, 0x230514}, {0x240000, 0x240A44}, {0x250000, 0x250744}, {0x260000, 0x2604C8},
    {0x300208, 0x300284}, {0x3002D8, 0x300354}, {0x300470, 0x300490}, {0x3106AC, 0x310890}, {0x3108B0, 0x3108C8},
    {0x3108D0, 0x3108DC}, {0x3109D0, 0x310BB4}, {0x310BD4, 0x310BEC}, {0x310BF4, 0x310C00}, {0x320014, 0x320234},
    {0x330000, 0x330318}, {0x340000, 0x3400F8}, {0x340110, 0x340628}, {0x350000, 0x3506F4}, {0x350710, 0x350948},
};

// Bit 15 marks the second bank, so 0x128004 is looked up as 0x120004.
uint64_t bank0(uint64_t offset) { return offset & 0x8000 ? offset - 0x8000 : offset; }

}  // namespace

bool IspPowerGate::gated(uint64_t offset) {
    const uint64_t o = bank0(offset);
    for (const Range& r : kGated)
        if (o >= r.first && o <= r.last) return true;
    return false;
}

IspPowerGate::IspPowerGate(PmuDomains& pmu, RegisterFile& space, IspTablePorts& ports) : space_(space), ports_(ports) {
    // The callback captures this, so the gate must stay at its address while the PMU may call it.
    pmu.set_on_change([this](unsigned domain, bool on) {
        if (domain == kDomain) follow(on);
    });
}

// Follows the domain: coming back on clears what the gate kept away.
void IspPowerGate::follow(bool on) {
    // Only the change from off to on clears; a repeated on leaves the registers as they are.
    if (on && !on_) {
        ++cycles_;
        for (const Range& r : kGated) {
            space_.clear_range(r.first, r.last);
            space_.clear_range(r.first + kBankStride, r.last + kBankStride);
        }
        // Table contents are cleared through the ports, picked by whether a table's port offset is
        // gated.
        for (unsigned t = 0; t < IspTablePorts::kTables; ++t)
            if (gated(ports_.port(t))) ports_.clear(t);
    }
    on_ = on;
}

bool IspPowerGate::access(uint64_t offset, bool write, uint32_t& value) {
    // False passes the access on to the next handler; true means it ends here.
    if (on_ || !gated(offset)) return false;
    if (!write) value = 0;
    return true;
}

}  // namespace sim
