// The top controller's machine through its request ring: the power-on
// makes it ready, STOP and RESET before a start are accepted, a start
// leaves RESET refused, each answer in its own entry with its status.
#include <cstring>
#include <string>
#include <vector>

#include "camera/control/controller/tests/isp_ring.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/tests/camera_rig.h"
#include "framework/timer/timer_manager.h"

namespace camtest {
namespace {

struct Step {
    uint16_t id;
    uint32_t length;  // 8: the header alone
    uint32_t word;
    uint16_t status;
    uint32_t answerLength;
};

struct Served {
    int stateBefore = -2, stateAfter = -2;
    uint32_t requested = 0, active = 0;
    bool machines = false;
    size_t marks = 0;
    std::string firstMark;  // "ISPFSM" and "ISPFSMCh00".."05" registered, channels idle
    std::vector<IspRing::Answer> answers;
    std::vector<std::pair<unsigned long, uint32_t>> railsOff;  // (channel, rail) the starts turned off
};

// Records the rails turned off; nothing reaches a board.
class RailLog : public CPowerSupply {
public:
    RailLog() : CPowerSupply("RailLog", nullptr, 0xffff) {}
    uint32_t ConvertPowerRailBitfields(unsigned long channel, ePowerRail) override {
        return static_cast<uint32_t>(channel << 24);
    }
    uint32_t GetPowerRail(unsigned long, ePowerRail, void**) override { return 0; }
    uint32_t TurnOffPower(unsigned long channel, ePowerRail rail) override {
        off.emplace_back(channel, static_cast<uint32_t>(rail));
        return 1;
    }
    std::vector<std::pair<unsigned long, uint32_t>> off;
};

bool registered(const char* name) {
    for (int i = 0; i < CFSM::instance->TotGet(); ++i) {
        const char* n = CFSM::instance->NameGet(CFSM::instance->FSMByIndexGet(i));
        if (n && std::strcmp(n, name) == 0) return true;
    }
    return false;
}

Served serve(const std::vector<Step>& steps, bool powerOn, bool print = true) {
    Served r;
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        auto* rails = new RailLog();
        CPowerSupply::instance = rails;
        IspRing ring;
        ASSERT_TRUE(ring.start());
        for (uint32_t i = 0; i < steps.size(); ++i) {
            uint8_t m[IspRing::kStride] = {};
            std::memcpy(m + 4, &steps[i].id, 2);
            m[6] = m[7] = 0xEE;
            std::memcpy(m + 8, &steps[i].word, 4);
            ring.post(i, m, steps[i].length, 64);
        }
        auto* isp = new CIspController("ISP", nullptr, CIspController::kPriority, &ring.manager, 0, nullptr, 0);
        CIspController::printEnabled = print;  // as after "CISP_CMD_PRINT_ENABLE" 1 (or 0)
        if (powerOn) isp->PowerOn();
        r.stateBefore = isp->State();
        r.machines = registered("ISPFSM") && registered("ISPFSMCh00") && registered("ISPFSMCh05") &&
                     !registered("ISPFSMCh06") && isp->ChannelState(5) == 0 && isp->ChannelState(6) == -1;
        ASSERT_TRUE(ring.serve(isp, static_cast<uint32_t>(steps.size() - 1)));
        for (uint32_t i = 0; i < steps.size(); ++i) r.answers.push_back(IspRing::answer(i));
        r.stateAfter = isp->State();
        for (int i = 0; CTimeProfiler::instance && i < CTimeProfiler::instance->Write(); ++i) {
            const std::string name = CTimeProfiler::instance->Event(i).name;
            if (name.rfind("CISP_CMD_", 0) == 0 || name == "UNKNOWN_COMMAND") {
                if (r.marks++ == 0) r.firstMark = name;
            }
        }
        r.requested = isp->RequestedMask();
        r.active = isp->ActiveMask();
        delete isp;
        r.railsOff = rails->off;
        CPowerSupply::instance = nullptr;
        delete rails;
        delete CConfigDrv::instance;
        delete registry;
    });
    return r;
}

void expectAnswers(const std::vector<Step>& steps, const Served& r) {
    ASSERT_EQ(r.answers.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const IspRing::Answer& a = r.answers[i];
        EXPECT_EQ(a.word, (fwtest::kMsg + IspRing::kStride * i) | ruzhost::kOwnerBit) << i;
        EXPECT_EQ(a.length, steps[i].answerLength) << i;
        EXPECT_EQ(a.bytes[6] | a.bytes[7] << 8, steps[i].status) << i;
    }
}

TEST(IspMachine, StartStopAndResetFollowTheControllerStates) {
    const std::vector<Step> steps = {
        {0x0001, 12, 0x00, 0, 64},  // STOP before any start: nothing to stop
        {0x0002, 8, 0, 0, 64},      // RESET while ready
        {0x0200, 12, 0, 2, 64},     // AE_START while ready: invalid at this time
        {0x0107, 12, 0, 1, 64},     // CAMERA_CONFIG_SELECT while ready: channel not ready
        {0x0104, 12, 0, 0, 64},     // BUFFER_RETURN, applied now: nothing lent, done at once
        {0x0000, 12, 0x11, 0, 64},  // START, mode 1, channel 0
        {0x0002, 8, 0, 2, 64},      // RESET after a start: no transition
        {0x020F, 12, 0, 2, 64},     // AE_INTEGRATION_TIME_SET only while streaming
        {0x0501, 12, 0, 1, 64},     // SENSOR_NVM_GET on an idle channel: not ready
        {0x0100, 12, 0, 2, 64},     // CH_START on an idle channel: no transition
        {0x0102, 12, 0, 2, 64},     // CH_RESET on an idle channel: no transition
        {0x0000, 12, 0x31, 0, 64},  // START again, channels 0 and 1
        {0x0001, 12, 0x21, 0, 64},  // STOP of channel 1
        {0x0000, 8, 0, 2, 64},      // START without its word
        {0x0003, 8, 0, 0, 28},      // the next answer still lands in its own entry
    };
    fwtest::gPrinted.clear();
    const Served r = serve(steps, true);
    EXPECT_EQ(r.stateBefore, CIspController::eStateReady);
    EXPECT_EQ(r.stateAfter, CIspController::eStateStarted);  // a stop keeps it started
    EXPECT_EQ(r.requested, 0x2u);
    EXPECT_EQ(r.active, 0u);  // no sensor: nothing was set up
    expectAnswers(steps, r);
    EXPECT_EQ(Camera::count("[ISP] CTRL READY\n"), 1u);
    EXPECT_EQ(Camera::count("INVALID AT THIS TIME"), 1u);
    EXPECT_EQ(Camera::count("CH = 0 NOT READY, CMD = 0x107"), 1u);
    EXPECT_EQ(Camera::count("CH = 0 NOT READY, CMD = 0x501"), 1u);
    EXPECT_EQ(Camera::count("UNKNOWN COMMAND"), 0u);
    EXPECT_TRUE(r.machines);
    // One profiling mark per command, by name, and the channel start's
    // trace mark beside its own.
    EXPECT_EQ(r.marks, steps.size() + 1);
    EXPECT_EQ(Camera::count("[ISP] Channel 0 Start takes total "), 1u);
    EXPECT_EQ(r.firstMark, "CISP_CMD_STOP");
    EXPECT_EQ(Camera::count("\"ch[0] sensor not available\""), 2u);
    EXPECT_EQ(Camera::count("\"ch[1] sensor not available\""), 1u);
    EXPECT_EQ(Camera::count("\"ch[2] sensor not available\""), 0u);
    // Each start turns every rail of its requested channels off.
    const std::vector<std::pair<unsigned long, uint32_t>> off = {{0, 6}, {0, 6}, {1, 6}};
    EXPECT_EQ(r.railsOff, off);
}

// With printing off a channel's start and stop print no command line;
// the time each took is logged all the same.
TEST(IspMachine, WithPrintingOffAChannelStartAndStopLogOnlyTheirTimes) {
    const std::vector<Step> steps = {
        {0x0000, 12, 0x11, 0, 64},  // START, channel 0
        {0x0100, 12, 0, 2, 64},     // CH_START on an idle channel
        {0x0101, 12, 0, 0, 64},     // CH_STOP on an idle channel
        {0x0003, 8, 0, 0, 28},
    };
    fwtest::gPrinted.clear();
    const bool printing = CIspController::printEnabled;
    const Served r = serve(steps, true, false);
    CIspController::printEnabled = printing;
    expectAnswers(steps, r);
    EXPECT_EQ(Camera::count("[ISP] Channel 0 Start takes total "), 1u);
    EXPECT_EQ(Camera::count("[ISP] Channel 0 Stop takes total "), 1u);
    EXPECT_EQ(Camera::count("CMD = 0x100 [CISP_CMD_CH_START]"), 0u);
    EXPECT_EQ(Camera::count("CMD = 0x101 [CISP_CMD_CH_STOP]"), 0u);
}

TEST(IspMachine, BeforeThePowerOnTheMachineCommandsAreRefused) {
    const std::vector<Step> steps = {
        {0x0000, 12, 0x11, 2, 64},
        {0x0001, 12, 0x11, 2, 64},
        {0x0002, 8, 0, 2, 64},
    };
    const Served r = serve(steps, false);
    EXPECT_EQ(r.stateBefore, CIspController::eStateOff);
    EXPECT_EQ(r.stateAfter, CIspController::eStateOff);
    expectAnswers(steps, r);
}

}  // namespace
// The channel commands that run on a channel not set up: each listed one
// (buffer return and recycling, configuration and information reads, the
// channel bus, pool layout, data files, skipping ratio, hardware
// information, sensor install and configuration) and no neighbour.
TEST(IspMachine, TheAppliedNowCommandsAreExactlyTheListedOnes) {
    const uint32_t listed[] = {0x0104, 0x0105, 0x0106, 0x010B, 0x010C, 0x010D, 0x010E, 0x010F, 0x0110,
                               0x0116, 0x0117, 0x0118, 0x0153, 0x0154, 0x015A, 0x050B, 0x0510};
    for (uint32_t id : listed) EXPECT_TRUE(CIspController::IsCommandAppliedNow(id)) << std::hex << id;
    const uint32_t others[] = {0x0100, 0x0103, 0x0107, 0x0111, 0x0115, 0x0119, 0x0152,  0x0155,
                               0x0159, 0x015B, 0x050A, 0x050C, 0x050F, 0x0511, 0x1015A, 0};
    for (uint32_t id : others) EXPECT_FALSE(CIspController::IsCommandAppliedNow(id)) << std::hex << id;
}

}  // namespace camtest
