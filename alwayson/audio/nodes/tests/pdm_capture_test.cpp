// Capture end to end on the simulated SoC: 'pdm0' over the capture drivers
// on their real register blocks (the board's power manager, the audio
// blocks model) and the receive shim; a microphone playing a tone reaches
// the node bit for bit at the rate the clock and ratio give.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/drivers/pdm_path_drivers.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/nodes/data_callback.h"
#include "alwayson/audio/nodes/pdm_node.h"
#include "alwayson/audio/nodes/timer_io.h"
#include "alwayson/hub/service/run_loop.h"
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

// The voice path behind it: 'in0 ' pulls every 20 ms into 'vt0 ', whose
// packets carry the samples to the callback.
std::vector<int16_t> g_delivered;
uint64_t g_lastPosition, g_gaps;

uint32_t collect(uint64_t, const void* packet, uint32_t bytes, uint64_t, uint64_t sampleTime) {
    const auto* p = static_cast<const uint8_t*>(packet);
    size_t samples = (bytes - 36) / 2;
    size_t before = g_delivered.size();
    g_delivered.resize(before + samples);
    memcpy(&g_delivered[before], p + 36, samples * 2);
    if (sampleTime != g_delivered.size()) ++g_gaps;  // positions run with the samples
    g_lastPosition = sampleTime;
    return 0;
}

struct VoicePath {
    Capture capture{5, 5, 6};
    uint32_t loopKeys[2] = {};
    void* loopValues[2] = {};
    KeyTable loops;
    PropertyStore<16> cprops;
    AFCntl cntl{&cprops};
    static constexpr uint32_t kClients[1] = {kLpai};
    ClientInfo vtClients{kClients, 1}, ioClients{kClients, 1};
    PropertyStore<24> vtStore, ioStore;
    Node* upStore[1] = {};
    Node* downStore[1] = {};
    Node* ioUpStore[1] = {};
    NodeList vtUp{upStore, 1}, ioDown{downStore, 1}, ioUp{ioUpStore, 1};
    CorvaneRadezDataCallback vt{&vtStore, &vtClients, &vtUp, kMono};
    uint16_t staging[1600] = {};
    CorvaneRadezAudioTimerIO in0{&ioStore, &ioClients, &ioUp, kMono, &ioDown, kMono, staging, 1600u};
    VoicePath() {
        loops.init(loopKeys, loopValues, 2, false);
        vtUp.add(&in0);
        ioUp.add(&capture.node);
        ioDown.add(&vt);
        vt.registerClientManager(kLpai);
        in0.registerClientManager(kLpai);
    }
    static uint32_t walk(AudioNode& n) {
        for (uint32_t s : {S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}) {
            bool pending = false;
            if (uint32_t status = n.requestStateChange(kLpai, s, &pending)) return status;
        }
        return kOk;
    }
};

TEST_F(PdmCapture, VoicePathDeliversEverySampleOnceOverAMinute) {
    g_delivered.clear();
    g_gaps = 0;
    audio.set_source(2, sim::pcm_scene({{20.0, sim::pcm_noise(3, 2000.0)},
                                        {20.0, sim::pcm_chirp(100.0, 7000.0, 20.0, 9000.0)},
                                        {30.0, sim::pcm_sine(1000.0, 6000.0)}}));
    run([] {
        static VoicePath* v = new VoicePath();  // lives on: its nodes stay on the run loop
        RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
        ASSERT_EQ(v->cntl.init(nullptr, &v->loops, 0), kOk);
        ASSERT_EQ(v->cntl.setRunLoop(kRunLoopMain, main), kOk);
        for (Node* n : {static_cast<Node*>(&v->capture.node), static_cast<Node*>(&v->vt), static_cast<Node*>(&v->in0)}) {
            ASSERT_EQ(n->init(&v->cntl), kOk);
            ASSERT_EQ(n->systemReady(), kOk);
        }
        v->vt.installCallback(collect, 0);
        ASSERT_EQ(VoicePath::walk(v->capture.node), kOk);
        ASSERT_EQ(VoicePath::walk(v->vt), kOk);
        ASSERT_EQ(VoicePath::walk(v->in0), kOk);
    }, 60000000);
    const std::vector<int16_t>& sent = audio.emitted(0);
    // A minute at 16000 Hz, less what is still on its way (a pull or two).
    EXPECT_GE(g_delivered.size(), 60u * 16000u - 2000u);
    ASSERT_LE(g_delivered.size(), sent.size());
    EXPECT_TRUE(std::equal(g_delivered.begin(), g_delivered.end(), sent.begin()));
    EXPECT_EQ(g_gaps, 0u);
    EXPECT_EQ(model.overflows(), 0u);
}

}  // namespace
