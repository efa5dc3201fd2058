// The sensors' serial-link block as the drivers name it and as the sensor
// models read it: each side keeps its own map, so a register misread on
// either shows here as a mismatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/hardware/sensors/sensor_link_registers.h"
#include "sim/devices/imx405_regs.h"
#include "sim/devices/imx414_regs.h"
#include "sim/devices/imx514_sensor.h"
#include "sim/devices/imx603_regs.h"
#include "sim/devices/imx614_sensor.h"
#include "sim/devices/lpdp_aux_window.h"
#include "sim/devices/lpdp_link_regs.h"

namespace {

struct sPair {
    const char* name;
    uint32_t firmware, model;
};

std::vector<std::string> Mismatches(std::initializer_list<sPair> pairs) {
    std::vector<std::string> wrong;
    for (const sPair& p : pairs)
        if (p.firmware != p.model) wrong.push_back(p.name);
    return wrong;
}

TEST(SensorLinkRegisters, DriversAndTheSharedModelBlocksAgree) {
    namespace sl = sensorlink;
    namespace ml = sim::lpdp_link;
    namespace ma = sim::lpdp_aux;
    const auto wrong = Mismatches({
        {"reset", sl::kReset, ml::kLinkReset},
        {"enable", sl::kEnable, ml::kLinkEcho},
        {"lanes", sl::kLanes, ml::kLaneSetting},
        {"output swing", sl::kHsOutput, ml::kHsOutput},
        {"rate apply", sl::kRateApply, ml::kRateApply},
        {"rate", sl::kRate, ml::kLinkFreq},
        {"training start", sl::kTrainingStart, ml::kTrainingStart},
        {"training phase", sl::kTrainingPhase, ml::kTrainingPhase},
        {"ALPM enable", sl::kAlpmEnable, ml::kAlpmEnable},
        {"link state", sl::kLinkState, ml::kLinkState},
        {"link error", sl::kLinkError, ml::kLinkError},
        {"state up", sl::kLinkStateUp, ml::kStateTrained},
        {"polarity swap", sl::kPolaritySwap, ml::kPolaritySwap},
        {"AUX address", sl::kAuxAddress, ma::kAddress},
        {"AUX request", sl::kAuxRequest, ma::kRequest},
        {"AUX status", sl::kAuxStatus, ma::kStatus},
        {"AUX ready", sl::kAuxReady, ma::kReady},
        {"AUX data", sl::kAuxData, ma::kData},
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(SensorLinkRegisters, DriversAndEveryPartsModelAgree) {
    namespace sl = sensorlink;
    const auto wrong = Mismatches({
        {"IMX405 reset", sl::kReset, imx405::kLinkReset},
        {"IMX405 enable", sl::kEnable, imx405::kLinkEcho},
        {"IMX405 lanes", sl::kLanes, imx405::kLinkLanes},
        {"IMX405 swing", sl::kHsOutput, imx405::kHsOutput},
        {"IMX405 rate apply", sl::kRateApply, imx405::kAlpmSelect},
        {"IMX405 rate", sl::kRate, imx405::kLinkFreq},
        {"IMX405 ALPM", sl::kAlpmEnable, imx405::kAlpmEnable},
        {"IMX405 training start", sl::kTrainingStart, imx405::kTrainingStart},
        {"IMX405 state", sl::kLinkState, imx405::kLinkState},
        {"IMX405 polarity", sl::kPolaritySwap, imx405::kPolaritySwap},
        {"IMX405 AUX request", sl::kAuxRequest, imx405::kAuxRequest},
        {"IMX405 AUX data", sl::kAuxData, imx405::kAuxData},
        {"IMX414 reset", sl::kReset, imx414::kLinkReset},
        {"IMX414 enable", sl::kEnable, imx414::kLinkEcho},
        {"IMX414 lanes", sl::kLanes, imx414::kLaneControl},
        {"IMX414 swing", sl::kHsOutput, imx414::kHsOutput},
        {"IMX414 rate apply", sl::kRateApply, imx414::kLinkApply},
        {"IMX414 rate", sl::kRate, imx414::kLinkFreq},
        {"IMX414 training start", sl::kTrainingStart, imx414::kTrainingStart},
        {"IMX414 ALPM", sl::kAlpmEnable, imx414::kAlpmEnable},
        {"IMX414 state", sl::kLinkState, imx414::kLinkStatus},
        {"IMX414 AUX status", sl::kAuxStatus, imx414::kAuxStatus},
        {"IMX514 reset", sl::kReset, sim::imx514::kLinkReset},
        {"IMX514 enable", sl::kEnable, sim::imx514::kLinkEcho},
        {"IMX514 lanes", sl::kLanes, sim::imx514::kLaneSetting},
        {"IMX514 rate", sl::kRate, sim::imx514::kLinkFreq},
        {"IMX514 training start", sl::kTrainingStart, sim::imx514::kTrainingStart},
        {"IMX514 training phase", sl::kTrainingPhase, sim::imx514::kTrainingPhase},
        {"IMX514 state", sl::kLinkState, sim::imx514::kLinkState},
        {"IMX514 error", sl::kLinkError, sim::imx514::kLinkError},
        {"IMX514 AUX request", sl::kAuxRequest, sim::imx514::kAuxRequest},
        {"IMX514 AUX ready", sl::kAuxReady, sim::imx514::kAuxReady},
        {"IMX614 training phase", sl::kTrainingPhase, sim::imx614::kTrainingPhase},
        {"IMX614 error", sl::kLinkError, sim::imx614::kLinkError},
        {"IMX603 reset", sl::kReset, imx603::kLinkReset},
        {"IMX603 enable", sl::kEnable, imx603::kLinkEcho},
        {"IMX603 lanes", sl::kLanes, imx603::kLinkStatus},
        {"IMX603 swing", sl::kHsOutput, imx603::kHsOutput},
        {"IMX603 rate apply", sl::kRateApply, imx603::kAlpmEnable},
        {"IMX603 rate", sl::kRate, imx603::kLinkFreq},
        {"IMX603 training start", sl::kTrainingStart, imx603::kTrainingStart},
        {"IMX603 training phase", sl::kTrainingPhase, imx603::kLinkMode},
        {"IMX603 ALPM", sl::kAlpmEnable, imx603::kAlpdMode},
        {"IMX603 control", sl::kLinkCtrl, imx603::kLinkReg1},
        {"IMX603 control copy", sl::kLinkCtrlCopy, imx603::kLinkReg2},
        {"IMX603 state", sl::kLinkState, imx603::kLinkState},
        {"IMX603 error", sl::kLinkError, imx603::kLinkError},
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
