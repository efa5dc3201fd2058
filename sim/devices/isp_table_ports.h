// The ISP back end's 131 table ports, in both register banks. A port is
// two registers: the address register (bits 0-15 entry index, bit 16 a
// mode bit, bits 24-31 component select: 0 or 1 the first component, n
// the n-th) and the data register 4 bytes above it, whose every read or
// write reaches the selected entry of the table's own memory and then
// advances the index, wrapping at the table's entry count (the
// phase-detection tables' index names a gain table in bits 10-11). Bank 1's ports
// sit 0x8000 above bank 0's. The ports answer inside the ISP register
// window's storage (the window asks them first).
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/devices/neural/register_file.h"

namespace sim {

class IspTablePorts {
public:
    static constexpr unsigned kTables = 131;
    static constexpr uint64_t kBankStride = 0x8000;

    IspTablePorts();
    // True when the access (offset in the ISP window) was a port's; the
    // board's window asks the ports first.
    bool access(uint64_t offset, bool write, uint32_t& value);

    // Test access to a table's memory: entry of component c (0-based).
    uint32_t entry(unsigned bank, unsigned table, unsigned component, unsigned index) const;
    void set_entry(unsigned bank, unsigned table, unsigned component, unsigned index, uint32_t value);
    unsigned entries(unsigned table) const;
    uint32_t port(unsigned table) const;  // the address register's offset
    unsigned components(unsigned table) const;
    // Data-register writes into one bank's table since the start.
    uint64_t data_writes(unsigned bank, unsigned table) const { return ports_[bank][table].writes; }
    // Powers a set of tables off (content lost) or on.
    void clear(unsigned table);
    // A faulty cell: every read of it answers `value`, whatever was written.
    void stick(unsigned bank, unsigned table, unsigned component, unsigned index, uint32_t value);

private:
    struct Port {
        uint32_t index = 0, mode = 0, select = 0;
        uint64_t writes = 0;
        std::vector<std::vector<uint32_t>> memory;
    };
    uint32_t& cell(Port& p, unsigned table);

    static uint64_t stuck_key(unsigned bank, unsigned table, unsigned component, unsigned index) {
        return uint64_t(bank) << 48 | uint64_t(table) << 32 | uint64_t(component) << 24 | index;
    }
    std::map<uint32_t, unsigned> by_port_;  // address register offset -> table
    // A flag a word from the lowest port on: its address or data register.
    // Nearly every access of the ISP window is no port's, and is told so by
    // one load.
    std::vector<bool> port_word_;
    uint32_t first_port_ = 0;
    std::map<uint64_t, uint32_t> stuck_;
    Port ports_[2][kTables];
};

}  // namespace sim
