// The ISP back end's gated power domain as the register window sees it:
// while PMU domain 9 is off, the registers of the gated sections (18-21,
// 27-37, 39-41, 51, 52, both banks) read 0 and drop writes, and when it is
// back on they (and their tables) come back cleared. The window asks the
// gate first, then the table ports.
#pragma once
#include <cstdint>

#include "sim/devices/isp_table_ports.h"
#include "sim/devices/neural/register_file.h"
#include "sim/devices/pmu_domains.h"

namespace sim {

class IspPowerGate {
public:
    static constexpr unsigned kDomain = 9;
    static constexpr uint64_t kBankStride = 0x8000;

    IspPowerGate(PmuDomains& pmu, RegisterFile& space, IspTablePorts& ports);
    // True when the access (offset in the ISP window) hit a gated register
    // while the domain is off: a read gives 0, a write is dropped.
    bool access(uint64_t offset, bool write, uint32_t& value);
    // A register of a gated section, in either bank.
    static bool gated(uint64_t offset);
    // Power cycles the gate saw (off then on again).
    unsigned cycles() const { return cycles_; }

private:
    void follow(bool on);

    RegisterFile& space_;
    IspTablePorts& ports_;
    bool on_ = true;
    unsigned cycles_ = 0;
};

}  // namespace sim
