// The serial-link receiver's PHY half: construction and reset, the power
// sequencing of the two PHYs and their lanes, per-lane configuration with
// its calibration checks, receiver equalisation, error counters, AUX lane
// power and the back ends.
#include <math.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/frontend/lpdp_ridez.h"
#include "framework/log/logger.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {
// Indexed by PHY: 0 carries lanes 0..5 and 1 carries lanes from 6 up.
constexpr uint64_t kPowerCtrl[2] = {CLPDPRidez::kPower + 0x28, CLPDPRidez::kPower + 0xBC};
constexpr uint64_t kCommon[2] = {0x22C351200ull, 0x22C391200ull};
// Requests and status share the power-control register: the first two bits are written here, while
// kResetReleased and kSleep are polled. A PHY is asleep once both kSleep bits read 0.
constexpr uint32_t kPhyOn = 1u << 0, kPhyConfigured = 1u << 8, kResetReleased = 1u << 21, kSleep = 1u << 19 | 1u << 17;
// kLaneHold is set on a channel's lanes while their PHY is powered and configured, and cleared on
// both ways out of PowerUp.
constexpr uint32_t kLaneOn = 1u << 0, kLaneMark = 1u << 6, kLaneHold = 1u << 22, kAckStatus = 1u << 24;
constexpr uint32_t kTries = 100;
constexpr int64_t kPauseUs = 1000;
constexpr uint32_t kResetMode = 3, kResetCtle1 = 10, kResetCtle2 = 15, kDefaultTrim = 8, kTrimLimit = 32;
constexpr uint32_t kChip13 = 13;

uint32_t Rd(uint64_t a) { return ZIV_reg_read32(a); }
void Wr(uint64_t a, uint32_t v) { ZIV_reg_write32(a, v); }
// Clears before it sets, so a bit named in both ends up set. The read and the write are separate
// accesses, so two threads must not change one register at the same time.
void Mod(uint64_t a, uint32_t clear, uint32_t set) { Wr(a, (Rd(a) & ~clear) | set); }
// A field of `bits` at `shift`.
void Field(uint64_t a, uint32_t shift, uint32_t bits, uint32_t value) {
    // The test for 32 avoids a shift by the full width, which C++ leaves undefined. Value bits
    // beyond the field are dropped: Field(a, 3, 3, 3) clears 0x38 and sets 0x18.
    const uint32_t mask = (bits >= 32 ? ~0u : (1u << bits) - 1) << shift;
    Mod(a, mask, (value << shift) & mask);
}
// Gray code changes one bit between neighbouring values; 5 becomes 7 and 10 becomes 15.
uint32_t Gray(uint32_t x) { return x ^ (x >> 1); }
// Inverts Gray by search, which covers values up to 255. The 4-bit codes read in this file are
// found within the first 16 steps.
uint32_t FromGray(uint32_t code) {
    for (uint32_t v = 0; v < 256; ++v)
        if (Gray(v) == code) return v;
    return 0xFFFFFFFFu;
}
bool RealLane(int lane) { return lane >= 0 && lane < static_cast<int>(CLPDPRidez::kLanes); }
// Puts 3 into bits 26..29 and 2 into bits 10..12, leaving the rest alone. The lane is not checked
// here, so callers have to pass a real one.
void AuxOff(int aux) { Mod(CLPDPRidez::Lane(aux) + 0x5010, ~0xC3FFE3FFu, 0x0C000800); }
}  // namespace

CLPDP* CLPDPRidezCreate(const char* name, CObject* parent, void* registerBase) {
    return new CLPDPRidez(name, parent, registerBase);
}

CLPDPRidez::CLPDPRidez(const char* name, CObject* parent, void* registerBase, int)
    : CLPDP(name, parent, registerBase, kDefaultTrim, kTrimLimit),
      mMode(kResetMode),
      mCtle1(kResetCtle1),
      mCtle2(kResetCtle2),
      mTaps{},
      mPreset(0),
      mAdaptive(0),
      mFromConnectivity(1),
      mResult{},
      mUse{},
      mExternalFilter(false),
      mWidth(kDefaultWidth),
      mHeight(kDefaultHeight),
      mBitWidth(0),
      mFrequencyOverride(0),
      mIn{},
      mOut{},
      mLock{} {
    // The mutex and the side-band engines have to exist before Reset, which calls into each
    // engine.
    ruzMutexInit(&mLock);
    for (uint32_t i = 0; i < kEngines; ++i) {
        mIn[i] = new CSideBandInDrvRidez("SideBandIn", this, i);
        mOut[i] = new CSideBandOutDrvRidez("SideBandOut", this, i);
    }
    Reset();
}

CLPDPRidez::~CLPDPRidez() {
    for (uint32_t i = 0; i < kEngines; ++i) {
        delete mIn[i];
        delete mOut[i];
    }
}

// Lanes lie 0x8000 apart within a PHY: lane 7 is the second lane of PHY 1, at 0x22C39E000. As with
// the three methods below, the number must be a real lane.
uint64_t CLPDPRidez::Lane(int n) {
    return n < 6 ? 0x22C356000ull + 0x8000ull * n : 0x22C396000ull + 0x8000ull * (n - 6);
}

// The power block lays lanes out in groups, so there is no single stride. Lanes 6 and 7 keep
// control, config and status side by side, 12 bytes per lane: lane 7 has them at 0x9C, 0xA0 and
// 0xA4.
uint64_t CLPDPRidez::LaneControl(int n) {
    if (n <= 4) return kPower + 4ull * n;
    if (n == 5) return kPower + 0x60;
    if (n <= 7) return kPower + 0x90 + 12ull * (n - 6);
    return kPower + 0xC0 + 4ull * (n - 8);
}

uint64_t CLPDPRidez::LaneConfig(int n) {
    if (n <= 4) return kPower + 0x14 + 4ull * n;
    if (n == 5) return kPower + 0x64;
    if (n <= 7) return LaneControl(n) + 4;
    return kPower + 0xD0 + 4ull * (n - 8);
}

uint64_t CLPDPRidez::LaneStatus(int n) {
    if (n <= 4) return kPower + 0x30 + 4ull * n;
    if (n == 5) return kPower + 0x68;
    if (n <= 7) return LaneControl(n) + 8;
    return kPower + 0xE0 + 4ull * (n - 8);
}

// Only the board's channels: a reset walks all six, and asking for one the
// board does not have is logged as an error.
const sConnectivity* CLPDPRidez::Entry(uint64_t channel) const {
    // Also null before the configurator or its table exists. A negative channel becomes a huge
    // unsigned number and fails the bound check as well.
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!sc || !sc->Table() || channel >= sc->Table()->vcCount) return nullptr;
    return sc->ConnectivitiesGet(static_cast<uint32_t>(channel));
}

// Returns the tuning to its defaults and shuts the channels down. mUse and mPreset are kept, so a
// PHY still counted as used stays powered although the lanes of the board's channels are switched
// off. Takes no lock itself.
uint32_t CLPDPRidez::Reset() {
    mMode = kResetMode;
    mCtle1 = kResetCtle1;
    mCtle2 = kResetCtle2;
    for (uint32_t& t : mTaps) t = 0;
    mAdaptive = 0;
    mFromConnectivity = 1;
    for (uint32_t i = 0; i < kEngines; ++i) {
        mIn[i]->Reset();
        mOut[i]->Reset();
    }
    for (int n = 0; n < static_cast<int>(kLanes); ++n) {
        DPRX_PHY_ErrorCounterEnable(n);
        DPRX_PHY_ErrorCounterReset(n);
    }
    for (int ch = 0; ch < 6; ++ch) {
        DPRX_CTRL_Shutdown(ch);
        // Both PHYs are named, so each one with a use count of 0 is sent to sleep.
        DPRX_PHY_Shutdown(false, ch, true, true);
    }
    mFrequencyOverride = 0;
    return 0;
}

// Tells which PHYs a channel needs. The AUX lane counts too: lanes 4 and 5 with AUX 6 need both.
// Power-down passes log as false so that a bad index is not reported again.
CLPDPRidez::sUse CLPDPRidez::PhysUsed(const sConnectivity& e, bool log) const {
    sUse u{false, false};
    for (uint32_t slot = 0; slot < kLanes; ++slot) {
        const int lane = e.lanes[slot];
        if (lane == -1) continue;
        if (!RealLane(lane)) {
            if (log)
                CLogger::Print("%s: %s Unexpected lane index %i!!!\n", Name(), "PowerOnOff", static_cast<int>(slot));
            continue;
        }
        (lane < 6 ? u.rx0 : u.rx1) = true;
    }
    if (RealLane(e.AUX)) (e.AUX < 6 ? u.rx0 : u.rx1) = true;
    else if (e.AUX != kNoAux && log) CLogger::Print("%s: %s Unexpected AUX index %i!!!\n", Name(), "PowerOnOff", e.AUX);
    return u;
}

// A channel the board lacks is no error and returns 0. PowerUp and PowerDown rely on the lock
// taken here.
uint32_t CLPDPRidez::PowerOnOff(bool on, int channel) {
    const sConnectivity* e = Entry(channel);
    if (!e) return 0;
    Lock();
    const uint32_t result = on ? PowerUp(channel, *e) : PowerDown(channel, *e);
    Unlock();
    return result;
}

// Powers one PHY and waits for its reset to be released before touching its common registers. On a
// timeout nothing further is written.
uint32_t CLPDPRidez::PowerUpPhy(uint32_t rx) {
    Mod(kPowerCtrl[rx], 0, kPhyOn);
    ZIV_scheduler_pause(kPauseUs);
    if (TimeoutPoll(kPower, kPowerCtrl[rx], kResetReleased, kResetReleased, kTries)) {
        CLogger::Print(rx ? "%s: LPDPRX1 PowerCtrl APB_RESET_N_STS not triggered on time"
                          : "%s: LPDPRX0 PowerCtrl APB_RESET_N_STS not triggered on time",
                       Name());
        return kPollTimeout;
    }
    Mod(kCommon[rx], 0x3FC00, 0x3C000);
    // The trim takes bits 2..6, so a trim of 8 writes 0x21 together with bit 0.
    Mod(kCommon[rx] + 4, 0x7C, (mITrim[rx] & 0x1F) << 2 | 1);
    // Switches off the AUX part of the PHY's six lanes; PHYLaneConfig later turns on the one the
    // channel uses.
    for (int n = 6 * static_cast<int>(rx); n < 6 * static_cast<int>(rx) + 6; ++n) {
        AuxOff(n);
        TogglePowerAux(false, n);
    }
    return 0;
}

uint32_t CLPDPRidez::PowerUp(int channel, const sConnectivity& e) {
    const sUse u = PhysUsed(e, true);
    // With no PHY in use, everything is shut down first to start from a known state. This has to
    // happen before the counts go up, as DPRX_PHY_Shutdown sends a PHY to sleep only while its
    // count is 0.
    if (mUse[0] == 0 && mUse[1] == 0) {
        DPRX_CTRL_Shutdown(channel);
        DPRX_PHY_Shutdown(true, channel, true, true);
    }
    if (u.rx0) ++mUse[0];
    if (u.rx1) ++mUse[1];
    for (int lane : e.lanes)
        if (RealLane(lane)) Mod(LaneControl(lane), 0, kLaneHold);
    // Only a count that has just gone from 0 to 1 needs the PHY powered; otherwise another channel
    // already has it running.
    const bool up0 = u.rx0 && mUse[0] == 1, up1 = u.rx1 && mUse[1] == 1;
    if ((up0 && PowerUpPhy(0)) || (up1 && PowerUpPhy(1))) {
        // Give the counts back: the next channel must power the PHY again.
        if (u.rx0) --mUse[0];
        if (u.rx1) --mUse[1];
        for (int lane : e.lanes)
            if (RealLane(lane)) Mod(LaneControl(lane), kLaneHold, 0);
        return kPollTimeout;
    }
    ConfigureLanes(e);
    DPRX_PHY_Tunables(e.lanes);
    // Marked as configured only after the lanes and the equaliser are set up, and only for a PHY
    // powered by this call.
    if (up0) Mod(kPowerCtrl[0], 0, kPhyOn | kPhyConfigured);
    if (up1) Mod(kPowerCtrl[1], 0, kPhyOn | kPhyConfigured);
    for (int lane : e.lanes)
        if (RealLane(lane)) Mod(LaneControl(lane), kLaneHold, 0);
    ZIV_scheduler_pause(kPauseUs);
    return 0;
}

// Writes the fixed per-lane settings. They depend on two things: whether the channel has an AUX
// lane, and whether the chip id is 13, which leaves some fields at their present value.
void CLPDPRidez::ConfigureLanes(const sConnectivity& e) {
    const bool aux = e.AUX != kNoAux, chip13 = ChipIDGet() == kChip13;
    for (int lane : e.lanes) {
        if (!RealLane(lane)) continue;
        const uint64_t L = Lane(lane);
        Mod(L + 0x2000, 3u << 30, 0);
        // With an AUX lane, bit 19 is set and bit 18 cleared; without one, bit 19 is set and bit
        // 18 keeps its value.
        if (aux) Field(L + 0x2014, 18, 2, 2);
        else Mod(L + 0x2014, 0, 1u << 19);
        Mod(L + 0x2040, 3u << 16, 0);
        Mod(L + 0x2108, 0, 3);
        Field(L + 0x2068, 3, 3, 3);
        Field(L + 0x2074, 0, 6, 0x3E);
        Field(L + 0x2038, 0, 16, 0x320);
        if (!chip13) Field(L + 0x4004, 12, 9, 0x102);
        Mod(L + 0x4028, 0, 3u << 9);
        Field(L + 0x402C, 4, 3, 5);
        Mod(L + 0x4030, 0, 1u << 13 | (chip13 ? 0 : 1u << 10));
        Mod(L + 0x403C, 0, 0x07006000);
        Field(L + 0x4044, 28, 4, 7);
        if (!aux) {
            Mod(L + 0x4004, 0, 3);
            Field(L + 0x5008, 12, 9, 0x2E);
            Mod(L + 0x5048, 0, 0x1F0);
        }
    }
    if (aux && RealLane(e.AUX)) AuxOff(e.AUX);
}

// Undoes PowerUp for one channel. A PHY shared with another channel loses only this channel's
// lanes and stays awake.
uint32_t CLPDPRidez::PowerDown(int channel, const sConnectivity& e) {
    const sUse u = PhysUsed(e, false);
    if (!u.rx0 && !u.rx1) return 0;
    // Has to run while the lanes are still powered, since it reads the converged coefficients from
    // them.
    if (mAdaptive) ReadAdaptationEqualizationCoefficients(channel, true);
    // The check keeps an unmatched power-down from wrapping the count. The counts drop before the
    // shutdown below, which tests them for 0.
    if (u.rx0 && mUse[0] > 0) --mUse[0];
    if (u.rx1 && mUse[1] > 0) --mUse[1];
    if (RealLane(e.AUX)) {
        AuxOff(e.AUX);
        TogglePowerAux(false, e.AUX);
    }
    DPRX_CTRL_Shutdown(channel);
    return DPRX_PHY_Shutdown(false, channel, u.rx0, u.rx1);
}

// Withdraws both requests, then waits for the sleep bits to clear. A timeout is logged and
// returned.
uint32_t CLPDPRidez::WaitSleep(uint32_t rx) {
    Mod(kPowerCtrl[rx], kPhyOn | kPhyConfigured, 0);
    if (!TimeoutPoll(kPower, kPowerCtrl[rx], kSleep, 0, kTries)) return 0;
    CLogger::Print(rx ? "%s: LPDPRX1 PowerCtrl SLEEP bits not triggered on time"
                      : "%s: LPDPRX0 PowerCtrl SLEEP bits not triggered on time",
                   Name());
    return kPollTimeout;
}

// Switches off all lanes, or only those of the channel, then puts to sleep each named PHY that no
// channel counts on. An unknown channel switches off no lane but still reaches the sleep step.
uint32_t CLPDPRidez::DPRX_PHY_Shutdown(bool all, int channel, bool rx0, bool rx1) {
    const sConnectivity* e = all ? nullptr : Entry(channel);
    for (int n = 0; n < static_cast<int>(kLanes); ++n) {
        bool of = all;
        if (e)
            for (int lane : e->lanes) of = of || lane == n;
        if (of) Mod(LaneControl(n), kLaneOn, 0);
    }
    uint32_t result = 0;
    if (mUse[0] == 0 && rx0) result = WaitSleep(0);
    if (mUse[1] == 0 && rx1) result = WaitSleep(1);
    return result;
}

// Disconnects a channel by passing controller -1 to the crossbar helpers, then turns off the lanes
// of its controller. A channel the board lacks is ignored.
void CLPDPRidez::DPRX_CTRL_Shutdown(int channel) {
    const sConnectivity* e = Entry(channel);
    if (!e) return;
    if (RealLane(e->AUX)) AuxControllerSelect(e->AUX, -1);
    LaneControllerSelect(e->lanes, -1);
    if (e->lpdpBackEnd >= 0 && e->lpdpBackEnd < static_cast<int>(kBackEnds)) BeSourceSelect(e->lpdpBackEnd, -1);
    if (e->lpdpRx >= 0 && e->lpdpRx < static_cast<int>(kControllers)) {
        Wr(Controller(e->lpdpRx) + 0x10024, 63);
        ControllerBeRouteSet(e->lpdpRx, 0);
    }
}

// Checks a lane after it is switched on. A missing acknowledge or a failed regulator calibration
// gives false; a failed check of register 0x2060 is logged and the lane goes on.
bool CLPDPRidez::ConfigureLane(int lane) {
    const uint64_t L = Lane(lane);
    if (TimeoutPoll(kPower, LaneStatus(lane), kAckStatus, kAckStatus, kTries)) {
        CLogger::Print("%s: IRQ ACK_STS not triggered on time", Name());
        return false;
    }
    const uint32_t waited = TimeoutPoll(kPower, L + 0x2060, 1, 1, kTries);
    // Bits 0, 1 and 2 are done, pass and fail, and bits 3..7 the code: 0x2D means done and failed
    // with code 5.
    const uint32_t s = Rd(L + 0x2060);
    if (waited || (s & 4)) {
        CLogger::Print("%s: STS REG5 failed with err 0x%x", Name(), waited);
        CLogger::Print("lane %d: done: %d pass: %d fail: %d ctlevos_code: 0x%02x", lane, s & 1, (s >> 1) & 1,
                       (s >> 2) & 1, (s >> 3) & 0x1F);
    }
    if (TimeoutPoll(kPower, L + 0x2078, 3u << 20, 3u << 20, kTries)) {
        CLogger::Print("%s: LPDPHY lane %d vreg cal failed 0x%x", Name(), lane, Rd(L + 0x2078));
        return false;
    }
    return true;
}

// Connects the lanes to the controller, sets their rate and equaliser, then switches them on and
// checks them. The array must hold kLanes entries.
void CLPDPRidez::PHYLaneConfig(const int32_t* lanes, int aux, int controller, uint64_t frequency) {
    if (!lanes || controller < 0 || controller >= static_cast<int>(kControllers)) return;
    uint32_t map = 0;
    // One byte per link slot names the physical lane: {6, 7, -1, -1} gives 0x706. An empty slot
    // writes 0, the same as lane 0, so the lane count cannot be told from this word.
    for (uint32_t k = 0; k < kLinkLanes; ++k) map |= (lanes[k] == -1 ? 0u : lanes[k] & 0xFu) << (8 * k);
    Wr(kCrossbar + 4ull * controller, map);
    LaneControllerSelect(lanes, controller);
    // The lanes are off while rate and equaliser change and come back on together below.
    for (uint32_t s = 0; s < kLanes; ++s)
        if (RealLane(lanes[s])) Mod(LaneControl(lanes[s]), kLaneOn, 0);
    // Scales whole MHz to the register's unit: 1,620,000,000 gives 1620 * 0.9 * 256 / 106.66,
    // rounded to 3499.
    const uint32_t rate =
        static_cast<uint32_t>(lround(static_cast<double>(frequency / 1000000) * 0.9 * 256 / 106.65999755859374));
    for (uint32_t s = 0; s < kLanes; ++s)
        if (RealLane(lanes[s])) Field(Lane(lanes[s]) + 0x20A8, 16, 16, rate);
    for (uint32_t s = 0; s < kLanes; ++s)
        if (RealLane(lanes[s])) config_ctle_rc_override(lanes[s]);
    for (uint32_t s = 0; s < kLanes; ++s)
        if (RealLane(lanes[s])) Mod(LaneControl(lanes[s]), 0, kLaneOn);
    ZIV_scheduler_pause(kPauseUs);
    // The first lane to fail ends the setup, leaving the AUX lane off and the error counters
    // untouched. The caller learns of it only from the log.
    for (uint32_t s = 0; s < kLanes; ++s)
        if (RealLane(lanes[s]) && !ConfigureLane(lanes[s])) return;
    if (RealLane(aux)) TogglePowerAux(true, aux);
    for (uint32_t s = 0; s < kLanes; ++s) {
        if (!RealLane(lanes[s])) continue;
        DPRX_PHY_ErrorCounterEnable(lanes[s]);
        DPRX_PHY_ErrorCounterReset(lanes[s]);
        Mod(LaneConfig(lanes[s]), 0, 0x3C);
    }
}

void CLPDPRidez::SetupEyeScan(const int32_t* lanes) {
    CLogger::Print("LPDP: Set up eye scan for VM%d\n", mPreset);
    for (uint32_t s = 0; s < kLanes; ++s) {
        if (!RealLane(lanes[s])) continue;
        const uint64_t L = Lane(lanes[s]);
        if (mPreset == 0) Field(L + 0x4024, 30, 2, 2);
        Mod(L + 0x3098, 0, 0x300);
        Mod(L + 0x4018, 0, 0x3000000);
        Mod(L + 0x4024, 0, 0xC000);
    }
}

void CLPDPRidez::DPRX_PHY_Tunables(const int* lanes) {
    if (!lanes) return;
    if (mAdaptive) SetupEyeScan(lanes);
    auto each = [&](auto fn) {
        for (uint32_t s = 0; s < kLanes; ++s)
            if (RealLane(lanes[s])) fn(lanes[s]);
    };
    auto common = [&] {
        each([&](int n) {
            config_ctle_rc_override(n);
            Mod(Lane(n) + 0x0044, 0, 0x30000);
            lpdprx_lane_eq_common_settings(n);
            Wr(Lane(n) + 0x3048, 2);
        });
    };
    // Mode 0 uses fixed CTLE and tap values, 1 the common settings, 2 the chosen preset, and 3,
    // the default after Reset, preset 0. An unknown mode is handled like 1 and logged.
    switch (mMode) {
        case 0:
            each([&](int n) {
                config_ctle_rc_override(n);
                config_dfe_taps_override(n);
            });
            break;
        case 1: common(); break;
        case 2: lpdpphy_lane_eq_vm(mPreset, lanes); break;
        case 3: each([&](int n) { lpdpphy_lane_eq_vmN(0, n); }); break;
        default:
            common();
            CLogger::Print("Invalid LPDP equilization mode  %d\n", static_cast<int>(mMode));
            break;
    }
}

void CLPDPRidez::config_ctle_rc_override(int lane) {
    const uint64_t a = Lane(lane) + 0x4008;
    // Each 4-bit Gray code gets the bit just above it set, bits 4 and 18. The reset values 10 and
    // 15 become 0xF and 8, so these bits read 0x6001F.
    Wr(a, (Rd(a) & ~0x7C01Fu) | (Gray(mCtle1) & 0xF) | (Gray(mCtle2) & 0xF) << 14 | 0x40010);
}

void CLPDPRidez::config_dfe_taps_override(int lane) {
    const uint64_t L = Lane(lane);
    // Tap 0 has 6 bits, the others 5, and each field has the bit above it set as well. A value of
    // 6 in tap 1 is Gray 5 and lands as 0x28. Bits beyond a field are dropped.
    Wr(L + 0x4024, (Rd(L + 0x4024) & 0xC07FFFFF) | (Gray(mTaps[0]) & 0x3F) << 23 | 0x20000000);
    Wr(L + 0x4028, (Rd(L + 0x4028) & 0xFE060607) | (Gray(mTaps[1]) & 0x1F) << 3 | (Gray(mTaps[2]) & 0x1F) << 11 |
                       (Gray(mTaps[3]) & 0x1F) << 19 | 0x01010100);
    Wr(L + 0x402C,
       (Rd(L + 0x402C) & 0xFFE0607F) | (Gray(mTaps[4]) & 0x1F) << 7 | (Gray(mTaps[5]) & 0x1F) << 15 | 0x00101000);
}

void CLPDPRidez::lpdprx_lane_eq_common_settings(int lane) {
    const uint64_t L = Lane(lane);
    // These are the bits config_dfe_taps_override uses for tap 0, so the later writer wins.
    // DPRX_PHY_Tunables runs only one of the two for a given mode.
    Field(L + 0x4024, 23, 6, 0x10);
    Mod(L + 0x30A4, 0, 0xFFFF);
    Field(L + 0x3004, 0, 4, 9);
    for (uint64_t r = 0x3008; r <= 0x3014; r += 4) Field(L + r, 0, 4, 7);
    Mod(L + 0x3090, 0, 0x11);
    Field(L + 0x3018, 14, 2, 1);
    Field(L + 0x3018, 0, 4, 6);
    Mod(L + 0x301C, 0, 0x3F3F);
    Mod(L + 0x3024, 1, 0);
    Field(L + 0x3088, 12, 2, 2);
    Field(L + 0x30E8, 16, 9, 0x0F);
    Field(L + 0x30D4, 4, 9, 0x0F);
}

uint32_t CLPDPRidez::lpdpphy_lane_eq_vm(uint32_t preset, const int32_t* lanes) {
    // Preset 0 is refused here; mode 3 reaches it by calling lpdpphy_lane_eq_vmN directly, without
    // the common settings. On a refusal no lane is written.
    if (preset < 1 || preset > 7) {
        CLogger::Print("ispdev: lpdp: unsupported EQ VM mode %d\n", static_cast<int>(preset));
        return 0xFFFFFFFFu;
    }
    for (uint32_t s = 0; s < kLanes; ++s) {
        if (!RealLane(lanes[s])) continue;
        lpdprx_lane_eq_common_settings(lanes[s]);
        lpdpphy_lane_eq_vmN(preset, lanes[s]);
    }
    return 0;
}

// One preset's fields: -1 leaves a field alone.
void CLPDPRidez::lpdpphy_lane_eq_vmN(uint32_t vm, int lane) {
    struct sPreset {
        // Members are named after the lane register they go to. r3048Bits is the width written to
        // 0x3048, where 0 leaves the register alone: preset 5 writes 0x124 in 12 bits, preset 1
        // writes 0x21 in 8.
        int32_t r3000, r3020, r3024, r302C, r3034, r3048Bits, r3048, r3050, r3080, r308C, r3094;
        bool ctle;
    };
    // r3050: 0x3F written to bits 11:0, or -2 for bits 11:6 cleared and 0x403F set.
    static constexpr sPreset kPresets[8] = {
        {-1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, true},
        {0x10, 0x14, 3, 0x1F, 0x32, 8, 0x21, 0x3F, -1, -1, -1, false},
        {0x32, -1, -1, 0x10, -1, 8, 0x24, -2, -1, 0xB7, 0x30DD, false},
        {0x32, -1, -1, 0x1F, -1, 4, 2, 0x3F, -1, -1, -1, true},
        {0x10, 0x14, 3, 0x10, 0x32, 8, 0x12, 0x3F, -1, -1, -1, false},
        {0x10, 0x14, 3, 0x10, 0x32, 12, 0x124, -2, -1, 0xB7, 0x30DD, false},
        {0x10, 0x14, 3, 0x10, 0x32, 12, 0x212, 0x3F, -1, -1, -1, false},
        {0x32, -1, -1, -1, -1, 8, 0x23, -2, 0x8C, -1, -1, false},
    };
    if (vm > 7) return;
    const sPreset& p = kPresets[vm];
    const uint64_t L = Lane(lane);
    Field(L + 0x2000, 25, 6, vm == 0 ? 0x11 : 0x01);
    if (p.r3000 >= 0) Field(L + 0x3000, 9, 6, p.r3000);
    if (p.r3020 >= 0) Field(L + 0x3020, 0, 8, p.r3020);
    if (p.r3024 >= 0) Field(L + 0x3024, 1, 3, p.r3024);
    if (p.r302C >= 0) Field(L + 0x302C, 10, 5, p.r302C);
    if (p.r3034 >= 0) Field(L + 0x3034, 0, 11, p.r3034);
    if (p.r3048Bits) Field(L + 0x3048, 0, p.r3048Bits, p.r3048);
    if (p.r3050 == -2) Mod(L + 0x3050, 0xFC0, 0x403F);
    else if (p.r3050 >= 0) Field(L + 0x3050, 0, 12, p.r3050);
    if (vm) Field(L + 0x307C, 0, 12, 0x1F4);
    if (p.r3080 >= 0) Field(L + 0x3080, 0, 12, p.r3080);
    if (p.r308C >= 0) Field(L + 0x308C, 0, 12, p.r308C);
    if (p.r3094 >= 0) Field(L + 0x3094, 0, 14, p.r3094);
    if (vm) Mod(L + 0x3098, 0, 0x33F);
    // Presets 0 and 3 are the ones that apply the stored CTLE values.
    if (p.ctle) config_ctle_rc_override(lane);
    if (vm) {
        Mod(L + 0x4018, 0, 0x3000000);
        Field(L + 0x4024, 30, 2, 2);
        Field(L + 0x4024, 14, 2, 3);
    }
}

// Only stores the values; they reach the lanes at the next PowerUp. Setting mAdaptive also makes
// PowerUp prepare the eye scan and PowerDown read back the coefficients, until Reset clears it.
void CLPDPRidez::PHYAdaptiveEqualization(uint16_t mode, uint32_t ctle1, uint32_t ctle2, uint32_t tap1, uint32_t tap2,
                                         uint32_t tap3, uint32_t tap4, uint32_t tap5, uint16_t preset, uint16_t) {
    mMode = mode;
    mCtle1 = ctle1;
    mCtle2 = ctle2;
    const uint32_t taps[5] = {tap1, tap2, tap3, tap4, tap5};
    // The taps start at index 1; mTaps[0] is not set by this call.
    for (uint32_t i = 0; i < 5; ++i) mTaps[1 + i] = taps[i];
    mPreset = static_cast<uint8_t>(preset);
    mAdaptive = 1;
}

void CLPDPRidez::PHYCheckEqualizationBypass(int channel) {
    const sConnectivity* e = Entry(channel);
    if (!e) {
        CLogger::Print("%s: Could not find channel %i mapping\n", Name(), channel);
        return;
    }
    // A bad preset in mode 2 stops before any lane is written, while a mode above 3 is only logged
    // and the bit is still set.
    if (mMode == 2 && (mPreset < 1 || mPreset > 7)) {
        CLogger::Print("%s: Invalid ADAPT DFE VM mode %u\n", Name(), mPreset);
        return;
    }
    if (mMode > 3) CLogger::Print("%s: Invalid LPDP equalization mode  %d\n", Name(), static_cast<int>(mMode));
    for (int lane : e->lanes)
        if (RealLane(lane)) Mod(Lane(lane), 0, 1u << 29);
}

void CLPDPRidez::ReadAdaptationEqualizationCoefficients(uint64_t channel, bool mark) {
    const sConnectivity* e = Entry(channel);
    if (!e) return;
    for (int lane : e->lanes) {
        if (!RealLane(lane)) continue;
        const uint64_t L = Lane(lane);
        if (mark) Mod(LaneControl(lane), 0, kLaneMark);
        Field(L + 0x1144, 0, 4, 5);
        // Bit 0 is pulsed for one pause before the results are read, and the other bits are put
        // back as they were.
        const uint32_t w = Rd(L + 0x119C);
        Wr(L + 0x119C, w | 1);
        ZIV_scheduler_pause(kPauseUs);
        Wr(L + 0x119C, w & ~1u);
        const uint32_t t = Rd(L + 0x11A0), c = Rd(L + 0x2198);
        // The two CTLE codes are Gray and need converting; the tap values are used as read. h0 has
        // 6 bits, h1 has 5 and h2..h5 have 4 each.
        const uint32_t v[8] = {FromGray(c & 0xF), FromGray((c >> 4) & 0xF), t & 0x3F,        (t >> 6) & 0x1F,
                               (t >> 11) & 0xF,   (t >> 15) & 0xF,          (t >> 19) & 0xF, (t >> 23) & 0xF};
        // Indexed by coefficient, then by physical lane, not by the channel's slot.
        for (uint32_t k = 0; k < 8; ++k) mResult[k][lane] = v[k];
        CLogger::Print("%s: coeffs: lane %d: init: R: %u C: %u\n", Name(), lane, mCtle2, mCtle1);
        CLogger::Print("%s: converged: R: %u C: %u h0: %u h1: %u h2: %u h3: %u h4: %u, h5: %u\n", Name(), v[0], v[1],
                       v[2], v[3], v[4], v[5], v[6], v[7]);
    }
}

void CLPDPRidez::GetAdaptiveEqualizationCoefficients(uint32_t* r, uint32_t* c, uint32_t* h0, uint32_t* h1, uint32_t* h2,
                                                     uint32_t* h3, uint32_t* h4, uint32_t* h5) {
    // Each non-null pointer must have room for kLanes values; null ones are skipped. Lanes that
    // were never read back give 0.
    uint32_t* out[8] = {r, c, h0, h1, h2, h3, h4, h5};
    for (uint32_t k = 0; k < 8; ++k)
        if (out[k])
            for (uint32_t n = 0; n < kLanes; ++n) out[k][n] = mResult[k][n];
}

void CLPDPRidez::DPRX_PHY_ErrorCounterEnable(int lane) {
    if (RealLane(lane)) Wr(Lane(lane) + 0x3040, 3);
}

void CLPDPRidez::DPRX_PHY_ErrorCounterReset(int lane) {
    if (!RealLane(lane)) return;
    // Dropping bit 0 and raising it again restarts the counter and leaves it enabled.
    Wr(Lane(lane) + 0x3040, 2);
    Wr(Lane(lane) + 0x3040, 3);
}

uint32_t CLPDPRidez::DPRX_PHY_ErrorCounterRead(int lane) {
    if (!RealLane(lane)) return 0;
    // Bit 2 is pulsed before the count is read, and the counter stays enabled. The count is 16
    // bits wide.
    Wr(Lane(lane) + 0x3040, 7);
    Wr(Lane(lane) + 0x3040, 3);
    return Rd(Lane(lane) + 0x3044) & 0xFFFF;
}

// Adds up the counters of the channel's lanes. Empty slots add 0, and an unknown channel also
// returns 0, just like a link without errors.
uint32_t CLPDPRidez::ErrorCheck(int channel) {
    const sConnectivity* e = Entry(channel);
    uint32_t sum = 0;
    if (e)
        for (int lane : e->lanes) sum += DPRX_PHY_ErrorCounterRead(lane);
    return sum;
}

void CLPDPRidez::TogglePowerAux(bool on, int aux) {
    if (!RealLane(aux)) return;
    // On and off are opposite bit patterns, 01 and 10 here, 0101 and 1010 below.
    Field(Lane(aux) + 0x500C, 0, 2, on ? 1 : 2);
    Field(Lane(aux) + 0x5014, 0, 4, on ? 5 : 10);
}

// A mask of 0 means all sources: enabling writes all ones, and InterruptDisable writes 0.
void CLPDPRidez::InterruptEnable(eCLPDPIntSrc mask) { RegWrite32(0x10, mask ? RegRead32(0x10) | mask : ~0u); }

void CLPDPRidez::InterruptDisable(eCLPDPIntSrc mask) { RegWrite32(0x10, mask ? RegRead32(0x10) & ~mask : 0u); }

void CLPDPRidez::BEProgramming(int backEnd) {
    if (backEnd < 0 || backEnd >= static_cast<int>(kBackEnds)) return;
    const uint64_t B = BackEnd(backEnd);
    Wr(B + 0x80, 0), Wr(B + 0x84, 127), Wr(B + 0x88, 255), Wr(B + 0x8C, 3);
}

void CLPDPRidez::MainLinkProgramming(int backEnd, int channel) {
    if (backEnd < 0 || backEnd >= static_cast<int>(kBackEnds)) return;
    const uint64_t B = BackEnd(backEnd);
    const sSysConfig* s = CSystemConfigurator::instance ? CSystemConfigurator::instance->SysConfigGet() : nullptr;
    // The bound of 32 keeps the shift within the width of the channel bits.
    const bool flagged = s && channel >= 0 && channel < 32 && ((s->camChIFPEnableBits >> channel) & 1);
    Wr(B + 0x34, flagged ? 0x50F : 0x10F);
    // Sizes are split into a high and a low register: a width of 1920 writes 7 and 0x80.
    Wr(B + 0xD0, mWidth >> 8), Wr(B + 0xD4, mWidth & 0xFF);
    Wr(B + 0xD8, mHeight >> 8), Wr(B + 0xDC, mHeight & 0xFF);
    Wr(B + 0xE0, mBitWidth | 2), Wr(B + 0xE4, 128);
}

void CLPDPRidez::GetControllerBeRxInfo(uint64_t backEnd, uint32_t* a, uint32_t* b) {
    if (backEnd >= kBackEnds) return;
    const uint64_t B = BackEnd(static_cast<int>(backEnd));
    // Joins a high and a low register into one value; either pointer may be null.
    if (a) *a = Rd(B + 0x00) << 8 | (Rd(B + 0x04) & 0xFF);
    if (b) *b = Rd(B + 0x08) << 8 | (Rd(B + 0x0C) & 0xFF);
}

// Only stored; the back end receives the size at the next MainLinkProgramming, so it has to be set
// before LinkTraining.
void CLPDPRidez::ResolSet(uint32_t width, uint32_t height) {
    mWidth = width;
    mHeight = height;
}

void CLPDPRidez::AlpmConfig(int controller, bool enable) {
    if (controller >= 0 && controller < static_cast<int>(kControllers))
        Wr(Dpcd(controller, dpcd::kReceiverAlpmConfig), enable ? 1 : 0);
}
