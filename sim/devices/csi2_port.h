// One MIPI CSI-2 receive port: its D-PHY (window P) and its controller
// (window C), both plain storage the model is told of on every write.
//
// PHY (offsets in P): 0x04 data lanes - 1 (bits 0-1); 0x08 bit 0 PHY on;
// 0x0C, 0x10 the two reset releases (1 = released); 0x30 test control 0
// (bit 1 test clock), 0x34 test control 1 (bits 0-7 test data, bit 16 test
// enable). Test codes are 12 bits: with test enable up a falling clock
// latches the data as the code's low byte, except a 0 right after a write,
// which announces the code's high part, taken from the data on the next
// rising clock with test enable down; a rising clock with test enable down
// then writes the data to the code. The model records one write per code
// latch (later rising clocks before the next latch repeat it) and keeps
// the last value of each code; code 0x002 holds the data-rate range.
//
// Controller (offsets in C): 0x00 bit 0 receiver on; 0x0C interrupt status
// (write one to clear); 0x10 interrupt enable; 0x1C error status (write
// one to clear); 0x28 bits 0-7 data format code; 0x30 frame size (width
// bits 0-13, height 16-29). The port's line is up while status & enable.
//
// A frame passes when the receiver and PHY are on with both resets
// released, the lane count is the sensor's and the range code is the one
// that holds the sensor's lane rate; otherwise it is counted as dropped.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/devices/neural/register_file.h"

namespace sim {

class Csi2Port {
public:
    static constexpr uint64_t kPhyBytes = 0x400, kCtrlBytes = 0x1000;
    static constexpr uint64_t kLanes = 0x04, kPhyOn = 0x08, kReset0 = 0x0C, kReset1 = 0x10, kTest0 = 0x30,
                              kTest1 = 0x34;
    static constexpr uint64_t kEnable = 0x00, kIntStatus = 0x0C, kIntEnable = 0x10, kErrStatus = 0x1C, kFormat = 0x28,
                              kFrameSize = 0x30;
    static constexpr uint32_t kRangeCode = 0x002;

    // phy/phy_at and ctrl/ctrl_at: the storage and each window's offset in it.
    Csi2Port(RegisterFile& phy, uint64_t phy_at, RegisterFile& ctrl, uint64_t ctrl_at, std::function<void(bool)> line);

    bool on_phy_write(uint64_t offset, uint32_t value);
    bool on_ctrl_write(uint64_t offset, uint32_t value);

    // The range code this model expects for a lane rate (bits per second).
    static uint32_t range_code(uint64_t lane_bps);
    // True when a frame from a sensor of `lanes` lanes at `lane_bps` passes.
    bool accepts(unsigned lanes, uint64_t lane_bps) const;
    void count_frame(bool passed) { ++(passed ? passed_ : dropped_); }
    unsigned passed() const { return passed_; }
    unsigned dropped() const { return dropped_; }

    // Reports an error: interrupt status and error status bits.
    void inject(uint32_t status, uint32_t error);

    const std::vector<std::pair<uint32_t, uint32_t>>& test_writes() const { return test_writes_; }
    void clear_test_writes() { test_writes_.clear(); }
    uint32_t test_value(uint32_t code) const;
    uint32_t phy(uint64_t offset) const { return phy_.reg(phy_at_ + offset); }
    uint32_t ctrl(uint64_t offset) const { return ctrl_.reg(ctrl_at_ + offset); }
    bool line() const { return level_; }

private:
    void clock_edge(bool rising);
    void update_line();

    RegisterFile& phy_;
    uint64_t phy_at_;
    RegisterFile& ctrl_;
    uint64_t ctrl_at_;
    std::function<void(bool)> line_;
    uint32_t status_ = 0, error_ = 0;
    bool clock_ = false, level_ = false;
    bool high_next_ = false, latched_ = false, written_ = true;
    uint32_t code_ = 0;
    std::map<uint32_t, uint32_t> values_;
    std::vector<std::pair<uint32_t, uint32_t>> test_writes_;
    unsigned passed_ = 0, dropped_ = 0;
};

}  // namespace sim
