// The serial-link receiver's link half: bringing one camera's link up, the
// crossbar and controller helpers, the training waits a sensor driver
// uses, the lane-status report and the side-band data of a channel.
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/dpcd_registers.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/hardware/frontend/lpdp_ridez.h"
#include "framework/log/logger.h"
#include "ziv/device.h"

namespace {
// The training-pattern word that sends the link quality patterns.
constexpr uint32_t kLinkQualityPatterns = 0x40;
// Offsets in the crossbar. AUX lanes and data lanes each take two words, units 0..7 in the first
// and the rest in the second.
constexpr uint64_t kBeSource = 0x20, kAux0 = 0x24, kAux1 = 0x28, kLane0 = 0x2C, kLane1 = 0x30;
constexpr uint64_t kResetPulse = 0x10018, kLaneDisable = 0x10024, kLinkConfig = 0x10114, kConfig0 = 0x10118,
                   kConfig1 = 0x1011C, kBeRoute = 0x10180;
// kNone fills the whole 3-bit crossbar field and means that no controller is connected.
constexpr uint32_t kAllLanesOff = 63, kNone = 7, kTries = 100;
// DisplayPort counts the link rate of a lane in steps of 0.27 Gbps.
constexpr uint64_t kLinkRateUnit = 270000000;

uint32_t Rd(uint64_t a) { return ZIV_reg_read32(a); }
void Wr(uint64_t a, uint32_t v) { ZIV_reg_write32(a, v); }
// The 3-bit crossbar field of unit n in a word of eight.
uint32_t WithField(uint32_t word, uint32_t n, int controller) {
    // Each unit owns a nibble, of which only the low three bits change. Unit 9 with controller 2
    // puts 2 into bits 4..6 of its word; controller -1 is masked to 7, which is kNone.
    const uint32_t shift = 4 * (n % 8);
    return (word & ~(7u << shift)) | (static_cast<uint32_t>(controller) & kNone) << shift;
}
bool RealLane(int lane) { return lane >= 0 && lane < static_cast<int>(CLPDPRidez::kLanes); }
bool RealController(int c) { return c >= 0 && c < static_cast<int>(CLPDPRidez::kControllers); }
// Both methods that pulse kResetPulse end with this, so a controller comes out of them with no
// training pattern selected.
void ControllerDefaults(int controller) {
    Wr(CLPDPRidez::Dpcd(controller, dpcd::kTrainingPatternSet), 0);
    Wr(CLPDPRidez::Dpcd(controller, dpcd::kEdpConfigurationSet), 1);
    Wr(CLPDPRidez::Dpcd(controller, dpcd::kTestSink), 1);
}
}  // namespace

// Brings the link up to the point where training can start; it waits for no training status, which
// is left to the DPRXC polls. Returns 0, 1 when the channel has no usable controller, or the error
// of PowerUp.
uint32_t CLPDPRidez::LinkTraining(int channel, eFEPixelFormat format) {
    const sConnectivity* e = Entry(channel);
    if (!e || !RealController(e->lpdpRx)) {
        CLogger::Print("%s: %s: channel %d has no link controller\n", Name(), "LinkTraining", channel);
        return 1;
    }
    // Guards the use counts, the tuning fields and the read-modify-write register accesses below.
    // PowerOnOff takes the same lock, so PowerUp is called directly here, and each return from
    // here on has to unlock.
    Lock();
    // Has to come before PowerUp, which writes these values into the lanes. While
    // mFromConnectivity is set, the board's entry replaces a mode, CTLE pair and preset stored by
    // PHYAdaptiveEqualization. The DFE taps are not part of the entry and stay as they are.
    if (mFromConnectivity) {
        mMode = e->phyTuning[0];
        mCtle2 = e->phyTuning[1];
        mCtle1 = e->phyTuning[2];
        mPreset = static_cast<uint8_t>(e->phyTuning[3]);
    }
    // Read before PowerUp, which raises the counts.
    const bool first = mUse[0] == 0 && mUse[1] == 0;
    const uint32_t up = PowerUp(channel, *e);
    if (up) {
        CLogger::Print("%s: LPDP power on failed", "LinkTraining");
        Unlock();
        return up;
    }
    const int c = e->lpdpRx;
    // Only the first user may switch off the lanes of all the controllers; for a later channel
    // this would cut links that are already running. ControllerLaneEnable reopens the lanes of
    // this channel below.
    if (first)
        for (int i = 0; i < static_cast<int>(kControllers); ++i) Wr(Controller(i) + kLaneDisable, kAllLanesOff);
    BeSourceSelect(e->lpdpBackEnd, c);
    if (e->AUX != kNoAux) AuxControllerSelect(e->AUX, c);
    // A nonzero override takes the place of the board's link rate, in the same unit, bits per
    // second.
    const uint64_t frequency = mFrequencyOverride ? mFrequencyOverride : e->linkRate;
    CLogger::Print("CLPDPRidez::%s() with freq: %llu\n", "LinkTraining", static_cast<unsigned long long>(frequency));
    PHYLaneConfig(e->lanes, e->AUX, c, frequency);
    ControllerLaneEnable(e->lanes, c);
    // Rounds up to whole units: 1,620,000,000 gives 6, while 2,500,000,000 gives 10 rather than 9.
    Wr(Dpcd(c, dpcd::kLinkBwSet), static_cast<uint32_t>((frequency + kLinkRateUnit - 1) / kLinkRateUnit) & 0xFF);
    ControllerReset(c);
    BEProgramming(e->lpdpBackEnd);
    ControllerBeRouteSet(c, e->lpdpBackEnd);
    Wr(Controller(c) + kLinkConfig, Rd(Controller(c) + kLinkConfig) | 0x20);
    // Has to precede MainLinkProgramming, which writes mBitWidth into the back end.
    mBitWidth = MapSensorPixelFormatToLPDPBitWidth(format);
    MainLinkProgramming(e->lpdpBackEnd, channel);
    AlpmConfig(c, true);
    // For a link without an AUX lane the lane count is written here, as the number of occupied
    // slots among the first kLinkLanes, together with the enhanced-framing flag.
    if (e->AUX == kNoAux) {
        uint32_t used = 0;
        for (uint32_t k = 0; k < kLinkLanes; ++k) used += e->lanes[k] != -1;
        Wr(Dpcd(c, dpcd::kLaneCountSet), dpcd::kEnhancedFrameEn | used);
    }
    Unlock();
    return 0;
}

// Lanes 2 and 3 go into the high byte: 0x77 in both registers reads as 0x7777. A controller out of
// range gives 0, the same as a link on which no lane has reported anything.
uint32_t CLPDPRidez::LinkTrainingStatusGet(int controller) {
    if (!RealController(controller)) return 0;
    return (Rd(Dpcd(controller, dpcd::kLane23Status)) & 0xFF) << 8 | (Rd(Dpcd(controller, dpcd::kLaneStatus)) & 0xFF);
}

// Controller -1 disconnects the back end. For a back end out of range the word is written back
// unchanged.
void CLPDPRidez::BeSourceSelect(int backEnd, int controller) {
    const uint32_t word = Rd(kCrossbar + kBeSource);
    const bool real = backEnd >= 0 && backEnd < static_cast<int>(kBackEnds);
    Wr(kCrossbar + kBeSource, real ? WithField(word, backEnd, controller) : word);
}

void CLPDPRidez::AuxControllerSelect(int aux, int controller) {
    if (!RealLane(aux)) return;
    // AUX 3 is field 3 of the first word and AUX 9 is field 1 of the second.
    const uint64_t at = kCrossbar + (aux < 8 ? kAux0 : kAux1);
    Wr(at, WithField(Rd(at), aux, controller));
}

void CLPDPRidez::LaneControllerSelect(const int32_t* lanes, int controller) {
    if (!lanes) return;
    // Changes are gathered in two local words and written once each, so the crossbar takes all the
    // lanes of a word together. The array must hold kLanes entries; those that are not real lanes,
    // such as -1, are skipped.
    uint32_t low = Rd(kCrossbar + kLane0), high = Rd(kCrossbar + kLane1);
    for (uint32_t s = 0; s < kLanes; ++s) {
        const int n = lanes[s];
        if (!RealLane(n)) continue;
        uint32_t& word = n < 8 ? low : high;
        word = WithField(word, n, controller);
    }
    Wr(kCrossbar + kLane0, low);
    Wr(kCrossbar + kLane1, high);
}

// Opens as many link lanes as the array has entries before its first -1, then resets the
// controller and restores its defaults.
void CLPDPRidez::ControllerLaneEnable(const int32_t* lanes, int controller) {
    if (!lanes || !RealController(controller)) return;
    // A set bit keeps a link lane off. Lanes {3, 4, -1, -1} have their first empty slot at 2,
    // giving 0xC, so link lanes 0 and 1 run. Slots must be filled from 0 without gaps: {3, -1, 4,
    // -1} would open one lane only.
    static constexpr uint32_t kMaskByFirstEmpty[kLinkLanes + 1] = {0xF, 0xE, 0xC, 0x8, 0};
    uint32_t firstEmpty = 0;
    while (firstEmpty < kLinkLanes && lanes[firstEmpty] != -1) ++firstEmpty;
    const uint64_t C = Controller(controller);
    Wr(C + kLaneDisable, kMaskByFirstEmpty[firstEmpty]);
    Wr(C + kResetPulse, 7), Wr(C + kResetPulse, 0);
    Wr(C + kConfig1, 255);
    ControllerDefaults(controller);
}

// Pulses 3 where ControllerLaneEnable pulses 7, and writes kConfig0 instead of kConfig1. The
// lane-disable mask is not written here.
void CLPDPRidez::ControllerReset(int controller) {
    if (!RealController(controller)) return;
    const uint64_t C = Controller(controller);
    Wr(C + kResetPulse, 3), Wr(C + kResetPulse, 0);
    Wr(C + kConfig0, 255);
    ControllerDefaults(controller);
}

void CLPDPRidez::ControllerBeRouteSet(int controller, int backEnd) {
    // The route is one bit per back end, so back end 2 writes 4. The write replaces the whole
    // word, leaving a controller with a single route.
    if (RealController(controller) && backEnd >= 0 && backEnd < static_cast<int>(kBackEnds))
        Wr(Controller(controller) + kBeRoute, 1u << backEnd);
}

void CLPDPRidez::LinkQualityPatternSet(int controller) {
    if (!RealController(controller)) return;
    Wr(Dpcd(controller, dpcd::kTrainingPatternSet), kLinkQualityPatterns);
    // All the link lanes get the pattern, whether or not the channel uses them.
    for (uint32_t lane = 0; lane < kLinkLanes; ++lane) Wr(Dpcd(controller, dpcd::kLinkQualLaneSet + lane), 2);
}

// Returns 1 when the channel has no controller, otherwise 0.
uint32_t CLPDPRidez::DPRXCSetupTrainingPattern(uint64_t channel, uint8_t pattern) const {
    const sConnectivity* e = Entry(channel);
    if (!e || !RealController(e->lpdpRx)) return 1;
    // A nonzero pattern goes out with scrambling disabled. Pattern 0 ends training and clears that
    // flag too, so normal scrambled data can follow.
    Wr(Dpcd(e->lpdpRx, dpcd::kTrainingPatternSet), pattern ? pattern | uint32_t{dpcd::kScramblingDisable} : 0);
    // Lanes 0-2 only, as the controller's training always did.
    for (uint32_t lane = 0; lane < 3; ++lane) Wr(Dpcd(e->lpdpRx, dpcd::kTrainingLaneSet + lane), 3);
    return 0;
}

// Lanes 0 and 1 report in DPCD 0x202, lanes 2 and 3 in 0x203, a nibble each.
uint32_t CLPDPRidez::LaneStatusPoll(uint64_t channel, uint8_t lanes, uint32_t ms, uint32_t two, uint32_t one,
                                    const char* label) const {
    // A channel without a controller gives the same result as a timeout, so a caller cannot tell
    // the two apart by the return value.
    const sConnectivity* e = Entry(channel);
    if (!e || !RealController(e->lpdpRx)) return kPollTimeout;
    const uint64_t s01 = Dpcd(e->lpdpRx, dpcd::kLaneStatus), s23 = Dpcd(e->lpdpRx, dpcd::kLane23Status);
    uint32_t result = 0;
    // With three lanes, the first register must show both its lanes and the second only the lower
    // one. A count of 0 is handled like 1.
    const uint32_t m01 = lanes >= 2 ? two : one;
    if (TimeoutPoll(Controller(e->lpdpRx), s01, m01, m01, ms)) {
        CLogger::Print("%s: %s: timeout after %u ms LANE0_1_STATUS: %#x", Name(), label, ms, Rd(s01));
        result = kPollTimeout;
    }
    // Runs even after the first poll has failed, so that both registers get logged. Each poll has
    // its own limit, so the call can take about twice ms.
    if (lanes >= 3) {
        const uint32_t m23 = lanes >= 4 ? two : one;
        if (TimeoutPoll(Controller(e->lpdpRx), s23, m23, m23, ms)) {
            CLogger::Print("%s: %s: timeout after %u ms LANE2_3_STATUS: %#x", Name(), label, ms, Rd(s23));
            result = kPollTimeout;
        }
    }
    return result;
}

// Looks at the clock-recovery bit alone, which is the first thing a lane reaches in training.
uint32_t CLPDPRidez::DPRXCLaneClockRecoveryDonePoll(uint64_t channel, uint8_t lanes, uint32_t ms) const {
    return LaneStatusPoll(channel, lanes, ms, dpcd::BothLanes(dpcd::kLaneCrDone), dpcd::kLaneCrDone,
                          "DPRXCLaneClockRecoveryDonePoll");
}

// Same wait as for clock recovery, but for the full set of bits in kLaneTrained on each lane.
uint32_t CLPDPRidez::DPRXCLaneLinkTrainDonePoll(uint64_t channel, uint8_t lanes, uint32_t ms) const {
    return LaneStatusPoll(channel, lanes, ms, dpcd::BothLanes(dpcd::kLaneTrained), dpcd::kLaneTrained,
                          "DPRXCLaneLinkTrainDonePoll");
}

// Alignment is a single bit for the whole link, so no lane count is needed. Returns 0 once it is
// set, kPollTimeout otherwise.
uint32_t CLPDPRidez::DPRXCInterLaneAlignDonePoll(uint64_t channel, uint32_t ms) const {
    const sConnectivity* e = Entry(channel);
    if (!e || !RealController(e->lpdpRx)) return kPollTimeout;
    const uint64_t at = Dpcd(e->lpdpRx, dpcd::kLaneAlignStatusUpdated);
    if (!TimeoutPoll(Controller(e->lpdpRx), at, dpcd::kInterlaneAlignDone, dpcd::kInterlaneAlignDone, ms)) return 0;
    CLogger::Print("%s: %s: poll timeout after %u ms LANE_ALIGN_STATUS_UPDATED: %#x", Name(),
                   "DPRXCInterLaneAlignDonePoll", ms, Rd(at));
    return kPollTimeout;
}

void CLPDPRidez::DPRXCPrintLaneStatus(uint64_t channel, const char* label, uint32_t line) const {
    const sConnectivity* e = Entry(channel);
    if (!e || !RealController(e->lpdpRx)) return;
    const char* l = label ? label : "";
    // The formats share one argument list, name, label, line, address and value, so a new row must
    // take the same arguments in the same order.
    static constexpr struct {
        uint32_t reg;
        const char* format;
    } kLines[] = {{dpcd::kLaneStatus, "%s: %s: L:%u reg: %#zx DPCD_LANE0_1_STATUS: %#x\n"},
                  {dpcd::kLane23Status, "%s: %s: L:%u reg: %#zx DPCD_LANE2_3_STATUS: %#x\n"},
                  {dpcd::kLaneAlignStatusUpdated, "%s: %s: L:%u reg: %#zx DPCD_LANE_ALIGN_DONE: %#x\n"}};
    for (const auto& k : kLines) {
        // Each register is read on its own, so the printed values can come from slightly different
        // moments.
        const uint64_t at = Dpcd(e->lpdpRx, k.reg);
        CLogger::Print(k.format, Name(), l, line, static_cast<size_t>(at), Rd(at));
    }
}

// ---- side-band data

int CLPDPRidez::OutIndex(const sConnectivity& e, eImageSensorSideBandDataType type) const {
    // Gives -1 both for a type other than these two and for a board without an engine for it;
    // callers need only test for a negative result.
    if (type != eSideBandPrimary && type != eSideBandAlternate) return -1;
    const int out = type == eSideBandPrimary ? e.sideBand : e.sideBandAlt;
    return out >= 0 && out < static_cast<int>(kEngines) ? out : -1;
}

CSideBandInDrvRidez* CLPDPRidez::InEngine(const sConnectivity& e) const {
    return e.sideBandIn >= 0 && e.sideBandIn < static_cast<int>(kEngines) ? mIn[e.sideBandIn] : nullptr;
}

CSideBandOutDrvRidez* CLPDPRidez::OutEngine(const sConnectivity& e, eImageSensorSideBandDataType type) const {
    const int out = OutIndex(e, type);
    return out < 0 ? nullptr : mOut[out];
}

// Connects input engine `in` to output engine `out` and switches both on or off. Returns 1, with
// nothing written, when either index is out of range.
uint32_t CLPDPRidez::SidebandDataLinkEnable(uint32_t in, uint32_t out, bool enable, uint32_t bandwidth,
                                            uint32_t limit) {
    if (in >= kEngines || out >= kEngines) return 1;
    if (CConfigDrv* cfg = CConfigDrv::instance) {
        // Output engine 1 takes queue 7, and both chain slots get the same queue. Without a
        // resource manager the queue is 0.
        const uint64_t queue =
            CIspRTResourceManager::instance ? CIspRTResourceManager::instance->SIFQueueGet(out + 6) : 0;
        cfg->SidebandQChainSet(out, 0, queue);
        cfg->SidebandQChainSet(out, 1, queue);
    }
    mIn[in]->Destination(out);
    mIn[in]->Enable(enable);
    mOut[out]->Enable(enable);
    // A limit of 0 stands for 127.
    mOut[out]->UpdateBandwidth(bandwidth, limit ? limit : 127);
    return 0;
}

void CLPDPRidez::SidebandDataConfigure(int channel, eImageSensorSideBandDataType type, uint16_t streamId, bool enable) {
    const sConnectivity* e = Entry(channel);
    if (!e || !InEngine(*e) || OutIndex(*e, type) < 0) return;
    const int out = OutIndex(*e, type);
    // The type doubles as the selector slot, so primary and alternate data do not overwrite each
    // other's selection. Only the low 8 bits of the stream id are kept.
    InEngine(*e)->StreamIDSelect(true, static_cast<uint8_t>(type), static_cast<uint8_t>(streamId), out);
    SidebandDataLinkEnable(e->sideBandIn, out, enable, 0, 0);  // every board's side-band bandwidth is 0, 0
}

void CLPDPRidez::SidebandDataConfigure(int channel, bool enable, eImageSensorSideBandDataType type,
                                       sStreamIDSel* selectors, int count) {
    const sConnectivity* e = Entry(channel);
    // A count of 0 is allowed with null selectors; the call then only switches the link.
    if (!e || !InEngine(*e) || OutIndex(*e, type) < 0 || (count > 0 && !selectors)) return;
    const int out = OutIndex(*e, type);
    CSideBandInDrvRidez* in = InEngine(*e);
    for (int i = 0; i < count; ++i) {
        const sStreamIDSel& s = selectors[i];
        // A disabled selector is still written, with no destination, so that its slot stops
        // routing an earlier stream.
        const uint32_t destination = s.enable ? static_cast<uint32_t>(out) : kSideBandNoDestination;
        in->StreamIDSelect(true, s.slot, s.streamId, destination);
        CLogger::Print("%s: en %d inx %d id %x, dst %x\n", in->Name(), s.enable, s.slot, s.streamId, destination);
    }
    SidebandDataLinkEnable(e->sideBandIn, out, enable, 0, 0);
}

// Returns the index of the output engine, which is what SidebandLatencyToleranceFactorSet expects,
// or -1 when the channel has none. The size is cut to 32 bits.
int32_t CLPDPRidez::SidebandDMAConfig(int channel, eImageSensorSideBandDataType type, uint64_t size, void* buffer) {
    const sConnectivity* e = Entry(channel);
    CSideBandOutDrvRidez* out = e ? OutEngine(*e, type) : nullptr;
    if (!out) return -1;
    out->OutputDMAConfig(reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size));
    out->StreamSize(static_cast<uint32_t>(size));
    return OutIndex(*e, type);
}

void CLPDPRidez::SidebandDMAEnable(int channel, eImageSensorSideBandDataType type, bool enable) {
    const sConnectivity* e = Entry(channel);
    if (CSideBandOutDrvRidez* out = e ? OutEngine(*e, type) : nullptr) out->OutputDMAEnable(enable);
}

void CLPDPRidez::SidebandDataGo(int channel) {
    const sConnectivity* e = Entry(channel);
    if (CSideBandInDrvRidez* in = e ? InEngine(*e) : nullptr) in->Go();
}

// Takes an engine index, not a channel. Larger factors are held at the 32-bit maximum; a plain
// cast would turn 0x100000000 into 0.
void CLPDPRidez::SidebandLatencyToleranceFactorSet(int out, uint64_t factor) {
    if (out >= 0 && out < static_cast<int>(kEngines))
        mOut[out]->SetLatencyToleranceFactor(factor > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(factor));
}

uint32_t CLPDPRidez::SidebandBusy(int channel) {
    const sConnectivity* e = Entry(channel);
    CSideBandInDrvRidez* in = e ? InEngine(*e) : nullptr;
    // A channel without an input engine counts as idle.
    return in ? in->IsBusy() : 0;
}
