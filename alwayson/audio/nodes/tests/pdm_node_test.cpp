// 'pdm0' over the capture path's drivers (registers in memory) and the
// receive shim on the board's shim model: a low-power client walked up to
// 'runn' clocks the microphones from the crystal while the host is awake,
// configures the decimation path and reads what the shim received; a
// ratio that does not give the stream's rate refuses data; the graph's
// fixed words.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "alwayson/audio/drivers/pdm_path_drivers.h"
#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/nodes/pdm_node.h"
#include "alwayson/audio/nodes/tests/pdm_test_pads.h"
#include "alwayson/audio/nodes/tests/store_room.h"
#include "shim/tests/shim_fixture.h"
#include "ziv/thread.h"

using namespace af;
using namespace shim_test;
using S = AudioNodeState2;

namespace {

using pdm_test::kLpai;
using pdm_test::kMono;
using pdm_test::Pads;

struct Path {
    FakeRegisters clocks, power, config, pdmcRegs, dec[5];
    PdmPathDrivers drivers{
        PdmPathBlocks{clocks, power, config, pdmcRegs, {&dec[0], &dec[1], &dec[2], &dec[3], &dec[4]}}};
    Pads pads;
    ZIVMutex shimLock;
    ShimChannelNVXZ5540 shim{fourcc("p0rx"), &shimLock, &ZIV_shim0_rx15, &ZIV_shim0, false};
    static constexpr uint32_t kClients[1] = {kLpai};
    ClientInfo clients{kClients, 1};
    CorvaneRadezAudioPDMNode::Properties store;
    Node* none[1] = {};
    NodeList empty{none, 0};
    StreamFormat format;
    CorvaneRadezAudioPDMNode node{&store, &clients, &empty, &empty, format, drivers.stream(), shim};
    PdmLowPowerConfig lowPower{};

    explicit Path(uint8_t r0, uint8_t r1, uint8_t r2, StreamFormat f = kMono) : format(f) {
        power.powerStates = true;
        power.settleMask = config.settleMask = 0;
        pdmcRegs.settleMask = 3;
        pdmcRegs.words[PDMCZ5540::kCapabilities] = 5u << 16;
        pdmcRegs.words[PDMCZ5540::kStatus] = PDMCZ5540::kRxRunning;
        for (FakeRegisters& d : dec) d.settleMask = 0;
        node.registerClientManager(kLpai);
        node.setChannelMask(1);
        lowPower.clockSource = fourcc("plla");
        lowPower.pdmFrequency = 2400000;
        DecimatorFilterConfig filter{{}, {r0, r1, r2}, 0, {8, 8, 8}, 0, 0};
        memcpy(lowPower.filter, &filter, sizeof filter);
    }
    uint32_t walk(std::initializer_list<uint32_t> states) {
        for (uint32_t s : states) {
            bool pending = false;
            if (uint32_t status = node.requestStateChange(kLpai, s, &pending)) return status;
        }
        return kOk;
    }
};

class PdmNode : public shim_test::Fixture {};

std::vector<uint8_t> g_read;
uint32_t g_frames, g_status, g_divider, g_source;

TEST_F(PdmNode, LowPowerClientRunsTheCapturePath) {
    g_read.clear();
    run(
        [] {
            static Path p(5, 5, 6);  // 2.4 MHz / 150
            ASSERT_EQ(p.node.setProperty(kPdmLowPowerConfig, &p.lowPower, sizeof p.lowPower), kOk);
            EXPECT_EQ(p.node.setProperty(kPdmLowPowerConfig, &p.lowPower, 100), kBadArgument);
            ASSERT_EQ(p.walk({S::kPower0, S::kPower1}), kOk);
            // Host awake: the low-power frequency from the crystal (x2 / 20).
            g_divider = p.clocks.words[0x40310] & 0x2FF;
            g_source = p.node.policy().current().source;
            ASSERT_EQ(p.walk({S::kPowered, S::kPrimed, S::kRunning}), kOk);
            EXPECT_TRUE(p.node.paths().dataEnabled());
            shim().peripheral_send(15, counting_bytes(640));
            ZIV_scheduler_pause(8000);
            g_frames = p.node._inputFramesAvailable(nullptr);
            std::vector<uint8_t> buffer(640);
            uint64_t timestamp = 0, position = 0;
            g_status = p.node._readInputFrames(buffer.data(), 320, &timestamp, &position);
            g_read = buffer;
        },
        12000);
    EXPECT_EQ(g_divider, 20u);
    EXPECT_EQ(g_source, fourcc("xi0 "));
    EXPECT_EQ(g_frames, 320u);
    EXPECT_EQ(g_status, 0u);
    EXPECT_EQ(g_read, counting_bytes(640));
}

TEST_F(PdmNode, RatioThatMissesTheRateRefusesData) {
    run(
        [] {
            static Path p(4, 4, 4);  // 2.4 MHz / 64 is 37500 Hz
            ASSERT_EQ(p.node.setProperty(kPdmLowPowerConfig, &p.lowPower, sizeof p.lowPower), kOk);
            ASSERT_EQ(p.walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed}), kOk);
            g_status = p.walk({S::kRunning});
            EXPECT_FALSE(p.node.paths().dataEnabled());
        },
        12000);
    EXPECT_EQ(g_status, kNotPermitted);
}

uint32_t property32(CorvaneRadezAudioPDMNode& node, uint32_t id) {
    uint32_t value = 0xDEADBEEF;
    size_t size = sizeof value;
    return node.getProperty(id, &value, &size) == kOk && size == sizeof value ? value : 0xDEADBEEF;
}

uint32_t g_graph[2][3];

// The graph's words: 202 is 0, 203 the high-power configuration's third
// word ('main' by default), 205 the channels coming in, at most five.
TEST_F(PdmNode, GraphPropertiesNameTheRouteAndTheChannels) {
    run(
        [] {
            static Path five(5, 5, 6, StreamFormat{0x50434D4C, 16000, 5, 2});
            static Path eight(5, 5, 6, StreamFormat{0x50434D4C, 16000, 8, 2});
            Path* paths[2] = {&five, &eight};
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 3; ++j)
                    g_graph[i][j] = property32(paths[i]->node, std::array<uint32_t, 3>{202, 203, 205}[j]);
        },
        12000);
    EXPECT_EQ(g_graph[0][0], 0u);
    EXPECT_EQ(g_graph[0][1], fourcc("main"));
    EXPECT_EQ(g_graph[0][2], 5u);
    EXPECT_EQ(g_graph[1][2], 5u);
}

uint32_t g_room;

// The graph gives 'pdm0' 28 entries: the 23 it carries and five a host adds.
TEST_F(PdmNode, StoreHoldsTheGraphsTwentyEightProperties) {
    run(
        [] {
            static Path p(5, 5, 6);
            g_room = audio_test::storeRoom(p.node);
        },
        12000);
    EXPECT_EQ(g_room, 28u);
}

}  // namespace
