/*
 * Models a CSI-2 receive port on top of the register storage that holds its two windows. Test
 * clock edges in PHY writes are decoded into code and value pairs, and the value kept for the
 * range code joins the stored enables, resets and lane count when accepts() judges a frame.
 * Interrupt and error status live in the model, are copied back to storage after a change, and
 * drive the line callback together with the stored interrupt enable.
 */
#include "sim/devices/csi2_port.h"

namespace sim {
namespace {

constexpr uint32_t kTestClock = 1u << 1, kTestEnable = 1u << 16, kTestData = 0xFF;

// Lower bound of each range in Mbit/s and its code; the last holds to the top.
constexpr struct {
    uint32_t mbps, code;
} kRanges[] = {{0, 0},     {90, 16},   {100, 32},  {110, 48},  {120, 1},   {130, 17},  {140, 33},  {150, 49},
               {160, 2},   {170, 18},  {180, 34},  {190, 50},  {205, 3},   {220, 19},  {235, 35},  {250, 51},
               {275, 4},   {300, 20},  {325, 37},  {350, 53},  {400, 5},   {450, 22},  {500, 38},  {550, 55},
               {600, 7},   {650, 24},  {700, 40},  {750, 57},  {800, 9},   {850, 25},  {900, 41},  {950, 58},
               {1000, 10}, {1050, 26}, {1100, 42}, {1150, 59}, {1200, 11}, {1250, 27}, {1300, 43}, {1350, 60},
               {1400, 12}, {1450, 28}, {1500, 44}, {1550, 61}, {1600, 13}, {1650, 29}, {1700, 46}, {1750, 62},
               {1800, 14}, {1850, 30}, {1900, 47}, {1950, 63}, {2000, 15}};

}  // namespace

Csi2Port::Csi2Port(RegisterFile& phy, uint64_t phy_at, RegisterFile& ctrl, uint64_t ctrl_at,
                   std::function<void(bool)> line)
    : phy_(phy), phy_at_(phy_at), ctrl_(ctrl), ctrl_at_(ctrl_at), line_(std::move(line)) {}

uint32_t Csi2Port::range_code(uint64_t lane_bps) {
    uint32_t code = 0;
    // No early exit: the bounds ascend, so the last one not above the rate wins; 449 Mbit/s stops
    // at 400 and gives 5, 450 gives 22.
    for (const auto& r : kRanges)
        if (lane_bps >= uint64_t{r.mbps} * 1000000) code = r.code;
    return code;
}

uint32_t Csi2Port::test_value(uint32_t code) const {
    auto it = values_.find(code);
    return it == values_.end() ? 0 : it->second;
}

bool Csi2Port::accepts(unsigned lanes, uint64_t lane_bps) const {
    const bool on = (ctrl(kEnable) & 1) && (phy(kPhyOn) & 1) && phy(kReset0) == 1 && phy(kReset1) == 1;
    const bool lanes_match = (phy(kLanes) & 3) + 1 == lanes;
    // Looked up directly because test_value() gives 0 for a code never written, which would match
    // the range of a rate under 90 Mbit/s.
    const auto range = values_.find(kRangeCode);
    return on && lanes_match && range != values_.end() && range->second == range_code(lane_bps);
}

void Csi2Port::clock_edge(bool rising) {
    // Data and enable come from storage, so test control 1 has to be set before the write that
    // moves the clock.
    const uint32_t t1 = phy(kTest1), data = t1 & kTestData;
    const bool enable = t1 & kTestEnable;
    if (!rising && enable) {
        if (data == 0 && written_) {
            high_next_ = true;  // a 0 after a write announces the high part
            written_ = false;
            return;
        }
        code_ = (code_ & 0xF00) | data;
        latched_ = true;
        return;
    }
    if (!rising || enable) return;
    if (high_next_) {
        code_ = (data & 0xF) << 8;
        high_next_ = false;
        return;
    }
    if (!latched_) return;
    values_[code_] = data;
    test_writes_.push_back({code_, data});
    latched_ = false;
    written_ = true;
}

bool Csi2Port::on_phy_write(uint64_t offset, uint32_t value) {
    if (offset >= kPhyBytes) return false;
    if (offset == kTest0) {
        const bool clock = value & kTestClock;
        if (clock != clock_) clock_edge(clock);
        clock_ = clock;
    }
    return true;
}

bool Csi2Port::on_ctrl_write(uint64_t offset, uint32_t value) {
    if (offset >= kCtrlBytes) return false;
    if (offset == kIntStatus) {
        // Written ones clear: status 5 with 4 written leaves 1, and the poke stores what remains.
        status_ &= ~value;
        ctrl_.poke(ctrl_at_ + kIntStatus, status_);
    } else if (offset == kErrStatus) {
        error_ &= ~value;
        ctrl_.poke(ctrl_at_ + kErrStatus, error_);
    }
    // Runs for every offset, since a write to the interrupt enable can move the line too.
    update_line();
    return true;
}

void Csi2Port::inject(uint32_t status, uint32_t error) {
    status_ |= status;
    error_ |= error;
    ctrl_.poke(ctrl_at_ + kIntStatus, status_);
    ctrl_.poke(ctrl_at_ + kErrStatus, error_);
    update_line();
}

void Csi2Port::update_line() {
    const bool up = (status_ & ctrl(kIntEnable)) != 0;
    if (up == level_) return;
    // Set before the callback, so that line() already gives the new level inside it.
    level_ = up;
    if (line_) line_(up);
}

}  // namespace sim
