// The link controllers' DPCD registers as the firmware names them and as
// the simulated receiver keeps them: each side has its own reading of the
// map, so a misread on either shows here as a mismatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/foundation/device/dpcd_registers.h"
#include "camera/hardware/frontend/lpdp_ridez.h"
#include "sim/devices/serial_link_receiver.h"

namespace {

using Rx = sim::SerialLinkReceiver;

TEST(DpcdRegisters, TheStandardsAddressesAreTheOnesTheLinksUse) {
    // The registers the link training names by address.
    const struct {
        const char* name;
        uint32_t named, address;
    } kRegisters[] = {
        {"link rate", dpcd::kLinkBwSet, 0x100},
        {"lane count", dpcd::kLaneCountSet, 0x101},
        {"training pattern", dpcd::kTrainingPatternSet, 0x102},
        {"lane 0 drive", dpcd::kTrainingLaneSet, 0x103},
        {"lane 0 quality pattern", dpcd::kLinkQualLaneSet, 0x10B},
        {"ALPM configuration", dpcd::kReceiverAlpmConfig, 0x116},
        {"lanes 0-1 status", dpcd::kLaneStatus, 0x202},
        {"lanes 2-3 status", dpcd::kLane23Status, 0x203},
        {"lane alignment", dpcd::kLaneAlignStatusUpdated, 0x204},
    };
    std::vector<std::string> wrong;
    for (const auto& r : kRegisters)
        if (r.named != r.address) wrong.push_back(r.name);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(DpcdRegisters, FirmwareAndSimulatedReceiverAgreeOnEveryControllersStatusRegisters) {
    EXPECT_EQ(dpcd::kLaneStatus, Rx::kDpcdLane01Status);
    EXPECT_EQ(dpcd::kLane23Status, Rx::kDpcdLane23Status);
    EXPECT_EQ(dpcd::kLaneAlignStatusUpdated, Rx::kDpcdLaneAlignStatus);
    EXPECT_EQ(dpcd::kLaneTrained, Rx::kLaneTrained);
    EXPECT_EQ(dpcd::kLaneCrDone, Rx::kLaneClockRecovered);
    EXPECT_EQ(dpcd::kInterlaneAlignDone, Rx::kInterlaneAligned);
    std::vector<std::string> wrong;
    const uint32_t kRegisters[] = {dpcd::kLinkBwSet,  dpcd::kLaneCountSet,      dpcd::kTrainingPatternSet,
                                   dpcd::kLaneStatus, dpcd::kLane23Status,      dpcd::kLaneAlignStatusUpdated,
                                   dpcd::kTestSink,   dpcd::kReceiverAlpmConfig};
    for (unsigned c = 0; c < CLPDPRidez::kControllers; ++c)
        for (uint32_t r : kRegisters)
            if (CLPDPRidez::Dpcd(static_cast<int>(c), r) != Rx::dpcd(c, r))
                wrong.push_back("controller " + std::to_string(c) + " register " + std::to_string(r));
    // Two trained lanes in one status register, as the sensors and the
    // polls read them.
    EXPECT_EQ(dpcd::BothLanes(dpcd::kLaneTrained), 0x77);
    EXPECT_EQ(dpcd::BothLanes(dpcd::kLaneCrDone), 0x11);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
