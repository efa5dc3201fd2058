// Capture end to end on the simulated SoC: 'pdm0' over the capture drivers
// on their real register blocks (the board's power manager, the audio
// blocks model) and the receive shim; a microphone playing a tone reaches
// the node bit for bit at the rate the clock and ratio give.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/drivers/pdm_path_drivers.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/nodes/pdm_node.h"
#include "shim/tests/shim_fixture.h"
#include "sim/devices/wakrel_audio.h"
#include "ziv/thread.h"

using namespace af;
using S = AudioNodeState2;

namespace {

constexpr uint32_t kLpai = fourcc("lpai");
constexpr StreamFormat kMono{0x50434D4C, 16000, 1, 2};

struct Pads : GPIONVXZ5540 {
    ZIVMutex mutex;
    Pads() : GPIONVXZ5540(&mutex) {}
    uint32_t _doSetMode(uint16_t, uint32_t) override { return kOk; }
};

struct Capture {
    SoCBusHandler clocks{0x23D200000ull, 0x80000}, power{0x23D280000ull, 0x70028};
    SoCBusHandler config{0x24A800000ull, 0x308}, pdmc{0x24AA3C000ull, 0x1000};
    SoCBusHandler dec[5] = {{0x24A85C000ull, 0x1400}, {0x24A860000ull, 0x1400}, {0x24A864000ull, 0x1400},
                            {0x24A868000ull, 0x1400}, {0x24A86C000ull, 0x1400}};
    PdmPathDrivers drivers{PdmPathBlocks{clocks, power, config, pdmc, {&dec[0], &dec[1], &dec[2], &dec[3], &dec[4]}}};
    Pads pads;
    ZIVMutex shimLock;
    ShimChannelNVXZ5540 shim{fourcc("p0rx"), &shimLock, &ZIV_shim0_rx15, &ZIV_shim0, false};
    static constexpr uint32_t kClients[1] = {kLpai};
    ClientInfo clients{kClients, 1};
    PropertyStore<24> store;
    Node* none[1] = {};
    NodeList empty{none, 0};
    CorvaneRadezAudioPDMNode node{&store, &clients, &empty, &empty, kMono, drivers.stream(), shim};

    Capture(uint8_t r0, uint8_t r1, uint8_t r2) {
        node.registerClientManager(kLpai);
        node.setChannelMask(1);
        PdmLowPowerConfig lowPower{};
        lowPower.clockSource = fourcc("plla");
        lowPower.pdmFrequency = 2400000;
        DecimatorFilterConfig filter{{}, {r0, r1, r2}, 0, {8, 8, 8}, 0, 0};
        memcpy(lowPower.filter, &filter, sizeof filter);
        EXPECT_EQ(node.setProperty(kPdmLowPowerConfig, &lowPower, sizeof lowPower), kOk);
    }
    uint32_t walk(std::initializer_list<uint32_t> states) {
        for (uint32_t s : states) {
            bool pending = false;
            if (uint32_t status = node.requestStateChange(kLpai, s, &pending)) return status;
        }
        return kOk;
    }
};

class PdmCapture : public shim_test::Fixture {
protected:
    PdmCapture() : audio(h.soc().clock(), h.board().power_manager(), model) {
        audio.attach(h.soc().bus());
        audio.set_source(2, sim::pcm_sine(1000.0, 8000.0));  // decimator 0 takes microphone 2
    }
    sim::WakrelAudio audio;
    void TearDown() override {
        if (h.halted()) printf("halt: %s\n", h.halt_message().c_str());
    }
};

std::vector<int16_t> g_read;
uint32_t g_status, g_rate;
sim::WakrelAudio* g_audio;

TEST_F(PdmCapture, ToneReachesTheNodeBitForBit) {
    g_read.clear();
    g_audio = &audio;
    run([] {
        static Capture c(5, 5, 6);  // 2.4 MHz over 150
        ASSERT_EQ(c.walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}), kOk);
        g_rate = g_audio->rate_hz();
        for (int pull = 0; pull < 5; pull++) {
            ZIV_scheduler_pause(20000);
            uint32_t frames = c.node._inputFramesAvailable(nullptr);
            std::vector<int16_t> buffer(frames);
            uint64_t timestamp = 0, position = 0;
            g_status |= c.node._readInputFrames(buffer.data(), frames, &timestamp, &position);
            g_read.insert(g_read.end(), buffer.begin(), buffer.end());
        }
    }, 200000);
    EXPECT_EQ(g_rate, 16000u);
    EXPECT_EQ(g_status, 0u);
    const std::vector<int16_t>& sent = audio.emitted(0);
    ASSERT_GE(g_read.size(), 1500u);  // about 100 ms
    ASSERT_LE(g_read.size(), sent.size());
    EXPECT_TRUE(std::equal(g_read.begin(), g_read.end(), sent.begin()));
    EXPECT_EQ(model.overflows(), 0u);
}

TEST_F(PdmCapture, ARatioThatMissesTheRateCarriesNothing) {
    g_audio = &audio;
    run([] {
        static Capture c(4, 4, 4);
        g_status = c.walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning});
        ZIV_scheduler_pause(20000);
    }, 100000);
    EXPECT_EQ(g_status, kNotPermitted);
}

}  // namespace
