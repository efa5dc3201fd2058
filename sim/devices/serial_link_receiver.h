// The sensors' serial-link receiver (window 0x22C210000 up to its last lane
// block): plain storage for its controllers, crossbar, back ends and lane
// blocks, plus the statuses its driver polls.
//   power block P = 0x22C344000: PHY RX0 power word P + 0x28, RX1 P + 0xBC;
//     bit 0 powers the PHY; the model then reports bit 21 (register-bus
//     reset released) and the awake bits 19 and 17, and clears all three
//     when bit 0 goes down.
//   lane n's control word (P + 4n for 0-4, P + 0x60 for 5, P + 0x90 +
//     12 (n - 6) for 6-7, P + 0xC0 + 4 (n - 8) for 8-11) with its status
//     word (P + 0x30 + 4n, P + 0x68, control + 8, P + 0xE0 + 4 (n - 8)):
//     bit 0 on gives status bit 24 (interrupt acknowledge), the lane
//     block's calibration status L + 0x2060 done and pass (bits 0, 1) and
//     the regulator calibration L + 0x2078 bits 21:20.
//   lane block L(n) = 0x22C356000 + 0x8000 n (0-5), 0x22C396000 + 0x8000
//     (n - 6) (6-11).
// The crossbar (X = 0x22C340000) comes out of reset with every field 7,
// nothing connected. Failures to inject: a PHY that stays in reset, a lane without its
// acknowledge, a lane whose calibration fails, a regulator that does not
// calibrate.
//
// A sensor's link locks only where the receiver was set up for it: the
// controller's lane-disable word (C + 0x10024) enables exactly the link's
// lanes, the lane map (X + 4c) names for each logical lane a physical lane
// routed to the controller (X + 0x2C/0x30), powered (C_n bit 0) on a
// powered PHY, whose rate code (L + 0x20A8 bits 31:16) is the one of the
// link's bit rate. Its AUX channel needs an AUX lane routed to the
// controller (X + 0x24/0x28) and switched on (L + 0x500C bits 1:0 = 1).
// The sensor's training phases then set the controller's DPCD lane
// statuses (0x202-0x203: 1 per lane after clock recovery, 7 after
// equalisation; 0x204 bit 0 once all are aligned) for the lanes that lock.
#pragma once
#include <array>
#include <cstdint>

#include "sim/devices/neural/register_file.h"

namespace sim {

class SerialLinkReceiver {
public:
    static constexpr uint64_t kBase = 0x22C210000ull, kEnd = 0x22C3D0000ull;
    static constexpr uint64_t kPower = 0x22C344000ull - kBase;
    static constexpr unsigned kLanes = 12;

    SerialLinkReceiver();
    void attach(Bus& bus) { regs_.attach(bus, kBase, {{0, kEnd - kBase}}); }
    void detach(Bus& bus) { regs_.detach(bus); }
    RegisterFile& regs() { return regs_; }  // offsets from kBase
    uint32_t reg(uint64_t address) const { return regs_.reg(address - kBase); }
    void poke(uint64_t address, uint32_t value) { regs_.poke(address - kBase, value); }

    void hold_reset(unsigned rx, bool held) { stuck_reset_.at(rx) = held; }
    void drop_ack(unsigned lane, bool dropped) { no_ack_.at(lane) = dropped; }
    void fail_calibration(unsigned lane, bool failed) { cal_fail_.at(lane) = failed; }
    void fail_regulator(unsigned lane, bool failed) { vreg_fail_.at(lane) = failed; }
    unsigned phy_power_ups(unsigned rx) const { return power_ups_.at(rx); }
    bool phy_powered(unsigned rx) const { return powered_.at(rx); }
    // The DPCD lane statuses the training sets (the standard's addresses).
    static constexpr uint32_t kDpcdLane01Status = 0x202, kDpcdLane23Status = 0x203, kDpcdLaneAlignStatus = 0x204;
    static constexpr uint32_t kLaneTrained = 7, kLaneClockRecovered = 1, kInterlaneAligned = 1;
    static constexpr uint64_t kControllerBase = 0x22C220000ull, kControllerStride = 0x30000ull;
    // Controller c's DPCD register r (absolute) and the lanes it has enabled.
    static uint64_t dpcd(unsigned c, uint32_t r) { return kControllerBase + kControllerStride * c + 4ull * r; }
    unsigned controller_lanes(unsigned c) const;

    // The link-side view of one controller, as a sensor model uses it.
    enum class Phase { Idle, ClockRecovery, Equalised };
    class Port {
    public:
        Port(SerialLinkReceiver& rx, unsigned controller) : rx_(rx), c_(controller) {}
        bool aux_connected() const { return rx_.aux_connected(c_); }
        uint8_t dpcd_read(uint32_t r) const { return static_cast<uint8_t>(rx_.reg(dpcd(c_, r))); }
        void dpcd_write(uint32_t r, uint8_t v) { rx_.poke(dpcd(c_, r), v); }
        // The sensor trains `lanes` lanes at `rate_hz` (lanes in `stuck` never
        // lock); true when all of them locked.
        bool train(Phase phase, unsigned lanes, uint64_t rate_hz, unsigned stuck = 0) {
            return rx_.train(c_, phase, lanes, rate_hz, stuck);
        }
        // Frames cross: the lanes still agree and all of them are equalised.
        bool carries(unsigned lanes, uint64_t rate_hz) const;

    private:
        SerialLinkReceiver& rx_;
        unsigned c_;
    };
    bool lanes_agree(unsigned c, unsigned lanes, uint64_t rate_hz) const;
    bool aux_connected(unsigned c) const;
    bool train(unsigned c, Phase phase, unsigned lanes, uint64_t rate_hz, unsigned stuck);
    // The lane rate code the driver writes for a link of `rate_hz`.
    static uint32_t rate_code(uint64_t rate_hz);

    static uint64_t lane_block(unsigned n);  // absolute
    static uint64_t lane_control(unsigned n);
    static uint64_t lane_status(unsigned n);
    // Lane n's configuration word: P + 0x14 + 4n (0-4), P + 0x64 (5), control
    // + 4 (6-7), P + 0xD0 + 4 (n - 8) (8-11).
    static uint64_t lane_config(unsigned n);

private:
    void on_write(uint64_t offset, uint32_t value);

    RegisterFile regs_;
    std::array<bool, 2> stuck_reset_{};
    std::array<unsigned, 2> power_ups_{};
    std::array<bool, 2> powered_{};
    std::array<bool, kLanes> no_ack_{}, cal_fail_{}, vreg_fail_{};
};

}  // namespace sim
