/*
 * Answers the driver's PHY power and lane control writes with the statuses it polls, and decides
 * from the stored registers whether a sensor's link can lock. The write hook keeps the PHY power
 * state; lanes_agree() combines it with the routing, lane map and rate words. train() builds on
 * that check and leaves its result in the DPCD statuses, which Port::carries() reads after
 * checking the setup again. Power, routing and rate must therefore be in place before training.
 */
#include "sim/devices/serial_link_receiver.h"

#include <cmath>

namespace sim {
namespace {
constexpr uint64_t kPowerWord[2] = {0x28, 0xBC};
constexpr uint32_t kOn = 1u << 0, kResetReleased = 1u << 21, kAwake = 1u << 19 | 1u << 17;
constexpr uint32_t kAck = 1u << 24, kCalDone = 1u << 0, kCalPass = 1u << 1, kCalFail = 1u << 2, kRegulator = 3u << 20;
constexpr uint64_t kP = 0x22C344000ull, kX = 0x22C340000ull;
constexpr uint64_t kLaneDisable = 0x10024, kRateWord = 0x20A8, kAuxPower = 0x500C;
uint64_t controller_base(unsigned c) { return 0x22C220000ull + 0x30000ull * c; }
// The 3-bit crossbar field of lane (or AUX lane) n in the pair of words at `low`.
unsigned crossbar(const SerialLinkReceiver& rx, uint64_t low, unsigned n) {
    // Lanes 0-7 sit in the first word and 8-11 in the next; lane 9, for example, is bits 6:4 of
    // the word at low + 4.
    return n < 8 ? rx.reg(low) >> (4 * n) & 7 : rx.reg(low + 4) >> (4 * (n - 8)) & 7;
}
}  // namespace

SerialLinkReceiver::SerialLinkReceiver() {
    regs_.set_on_write([this](uint64_t offset, uint32_t value) { on_write(offset, value); });
    // Out of reset the crossbar connects nothing (every field 7).
    for (uint64_t at = kX + 0x20; at <= kX + 0x30; at += 4) regs_.poke(at - kBase, 0x77777777u);
}

uint64_t SerialLinkReceiver::lane_block(unsigned n) {
    return n < 6 ? 0x22C356000ull + 0x8000ull * n : 0x22C396000ull + 0x8000ull * (n - 6);
}

uint64_t SerialLinkReceiver::lane_control(unsigned n) {
    if (n <= 4) return kP + 4ull * n;
    if (n == 5) return kP + 0x60;
    if (n <= 7) return kP + 0x90 + 12ull * (n - 6);
    return kP + 0xC0 + 4ull * (n - 8);
}

uint64_t SerialLinkReceiver::lane_status(unsigned n) {
    if (n <= 4) return kP + 0x30 + 4ull * n;
    if (n == 5) return kP + 0x68;
    if (n <= 7) return lane_control(n) + 8;
    return kP + 0xE0 + 4ull * (n - 8);
}

uint64_t SerialLinkReceiver::lane_config(unsigned n) {
    if (n <= 4) return kP + 0x14 + 4ull * n;
    if (n == 5) return kP + 0x64;
    if (n <= 7) return lane_control(n) + 4;
    return kP + 0xD0 + 4ull * (n - 8);
}

void SerialLinkReceiver::on_write(uint64_t offset, uint32_t value) {
    for (unsigned rx = 0; rx < 2; ++rx) {
        const uint64_t at = kPower + kPowerWord[rx];
        if (offset != at) continue;
        // The three report bits are stripped from the written value first, so the driver reads
        // back the model's state and not its own write.
        uint32_t v = value & ~(kResetReleased | kAwake);
        if (value & kOn) {
            if (!stuck_reset_[rx]) v |= kResetReleased;
            v |= kAwake;
        }
        // This has to come before powered_ is updated: only a change from off to on counts, and
        // rewriting the word with bit 0 still set does not.
        if ((value & kOn) && !powered_[rx]) ++power_ups_[rx];
        powered_[rx] = value & kOn;
        regs_.poke(at, v);
        return;
    }
    for (unsigned n = 0; n < kLanes; ++n) {
        if (offset != lane_control(n) - kBase) continue;
        const uint64_t status = lane_status(n) - kBase, block = lane_block(n) - kBase;
        const bool on = value & kOn;
        regs_.poke(status, on && !no_ack_[n] ? regs_.reg(status) | kAck : regs_.reg(status) & ~kAck);
        // Switching a lane off drops its acknowledge above but leaves the calibration words as the
        // last switch-on set them.
        if (on) {
            regs_.poke(block + 0x2060, kCalDone | (cal_fail_[n] ? kCalFail : kCalPass));
            regs_.poke(block + 0x2078, vreg_fail_[n] ? regs_.reg(block + 0x2078) & ~kRegulator
                                                     : regs_.reg(block + 0x2078) | kRegulator);
        }
        return;
    }
}

// The controller's lane-disable word (+0x10024): bit k off enables link lane k.
unsigned SerialLinkReceiver::controller_lanes(unsigned c) const {
    const uint32_t disabled = reg(0x22C220000ull + 0x30000ull * c + 0x10024);
    unsigned n = 0;
    for (unsigned k = 0; k < 4; ++k) n += !(disabled >> k & 1);
    return n;
}

uint32_t SerialLinkReceiver::rate_code(uint64_t rate_hz) {
    // The integer division drops any part below 1 MHz before scaling. For 400000000 the result is
    // 400 * 0.9 * 256 / 106.66, about 864.05, rounded to 864.
    return static_cast<uint32_t>(std::lround(static_cast<double>(rate_hz / 1000000) * 0.9 * 256 / 106.65999755859374));
}

bool SerialLinkReceiver::lanes_agree(unsigned c, unsigned lanes, uint64_t rate_hz) const {
    if (c > 4 || lanes == 0 || lanes > 4) return false;
    // The match is exact, so a surplus enabled lane fails as well as a missing one. For two lanes
    // the disable bits must read 0xC.
    if ((reg(controller_base(c) + kLaneDisable) & 0xF) != ((0xFu << lanes) & 0xF)) return false;
    const uint32_t map = reg(kX + 4ull * c);
    for (unsigned k = 0; k < lanes; ++k) {
        const unsigned p = map >> (8 * k) & 0xF;
        // The range test comes first because the map's nibble can hold 12-15, which would index
        // past the lanes in the tests that follow.
        if (p >= kLanes || crossbar(*this, kX + 0x2C, p) != c || !(reg(lane_control(p)) & kOn) ||
            !powered_[p < 6 ? 0 : 1])
            return false;
        if ((reg(lane_block(p) + kRateWord) >> 16) != rate_code(rate_hz)) return false;
    }
    return true;
}

bool SerialLinkReceiver::aux_connected(unsigned c) const {
    for (unsigned n = 0; n < kLanes; ++n)
        if (crossbar(*this, kX + 0x24, n) == c && (reg(lane_block(n) + kAuxPower) & 3) == 1 && powered_[n < 6 ? 0 : 1])
            return true;
    return false;
}

bool SerialLinkReceiver::train(unsigned c, Phase phase, unsigned lanes, uint64_t rate_hz, unsigned stuck) {
    if (c > 4) return false;
    const bool agree = lanes_agree(c, lanes, rate_hz);
    // Idle has no lock value, so training in that phase clears the statuses and returns false.
    const uint32_t done = phase == Phase::Equalised       ? kLaneTrained
                          : phase == Phase::ClockRecovery ? kLaneClockRecovered
                                                          : 0;
    uint32_t status[2] = {};
    bool all = agree && done != 0;
    for (unsigned k = 0; k < lanes && k < 4; ++k) {
        const bool locks = agree && !(stuck >> k & 1);
        all = all && locks;
        // Each status word carries two lanes, four bits apiece: lane 3 goes to bits 7:4 of the
        // second word, and two equalised lanes make the first word 0x77.
        if (locks) status[k / 2] |= done << (4 * (k % 2));
    }
    // The statuses are written on failure too, so a failed training wipes the result of an earlier
    // good one.
    regs_.poke(dpcd(c, kDpcdLane01Status) - kBase, status[0]);
    regs_.poke(dpcd(c, kDpcdLane23Status) - kBase, status[1]);
    regs_.poke(dpcd(c, kDpcdLaneAlignStatus) - kBase, all && phase == Phase::Equalised ? kInterlaneAligned : 0);
    return all;
}

bool SerialLinkReceiver::Port::carries(unsigned lanes, uint64_t rate_hz) const {
    // Checking the setup again stops frames when, say, the PHY was powered down after training,
    // although the statuses still read as trained. It also limits lanes to 1-4 for the loop below.
    if (!rx_.lanes_agree(c_, lanes, rate_hz) || !(rx_.reg(dpcd(c_, kDpcdLaneAlignStatus)) & kInterlaneAligned))
        return false;
    for (unsigned k = 0; k < lanes; ++k)
        if ((rx_.reg(dpcd(c_, kDpcdLane01Status + k / 2)) >> (4 * (k % 2)) & kLaneTrained) != kLaneTrained)
            return false;
    return true;
}

}  // namespace sim
