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
#include "alwayson/audio/nodes/tests/pdm_test_pads.h"
#include "alwayson/audio/nodes/timer_io.h"
#include "alwayson/audio/voicetrigger/vt_controller.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/run_loop.h"

#include <fstream>
#include <iterator>
#include "shim/tests/shim_fixture.h"
#include "sim/devices/wakrel_audio.h"
#include "ziv/thread.h"

using namespace af;
using S = AudioNodeState2;

namespace {

using pdm_test::kLpai;
using pdm_test::kMono;
using pdm_test::Pads;

// Members are built in the order they stand: the drivers take the register blocks, the shim takes
// the lock's address, and the node takes the stores, the lists, the drivers' stream and the shim.
// A member moved below one that uses it would be handed over before it is constructed.
struct Capture {
    SoCBusHandler clocks{0x23D200000ull, 0x80000}, power{0x23D280000ull, 0x70028};
    SoCBusHandler config{0x24A800000ull, 0x308}, pdmc{0x24AA3C000ull, 0x1000};
    SoCBusHandler dec[5] = {{0x24A85C000ull, 0x1400},
                            {0x24A860000ull, 0x1400},
                            {0x24A864000ull, 0x1400},
                            {0x24A868000ull, 0x1400},
                            {0x24A86C000ull, 0x1400}};
    PdmPathDrivers drivers{PdmPathBlocks{clocks, power, config, pdmc, {&dec[0], &dec[1], &dec[2], &dec[3], &dec[4]}}};
    Pads pads;
    ZIVMutex shimLock;
    ShimChannelNVXZ5540 shim{fourcc("p0rx"), &shimLock, &ZIV_shim0_rx15, &ZIV_shim0, false};
    static constexpr uint32_t kClients[1] = {kLpai};
    ClientInfo clients{kClients, 1};
    PropertyStore<24> store;
    // An array cannot have zero length, so one null slot backs a list whose count is 0: this node
    // gets no neighbours on either side.
    Node* none[1] = {};
    NodeList empty{none, 0};
    CorvaneRadezAudioPDMNode node{&store, &clients, &empty, &empty, kMono, drivers.stream(), shim};

    // The three ratios multiply. With 5, 5 and 6 the microphone clock of 2400000 Hz is divided by
    // 150, which gives the stream's 16000 Hz; any other product gives another rate. Client,
    // channel mask and clock configuration are all set here, before the first state request.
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
    // Requests the states one after another and returns the first status that is not kOk, leaving
    // the later states unrequested. The caller must list each step of the climb or descent itself.
    uint32_t walk(std::initializer_list<uint32_t> states) {
        for (uint32_t s : states) {
            bool pending = false;
            if (uint32_t status = node.requestStateChange(kLpai, s, &pending)) return status;
        }
        return kOk;
    }
};

// The audio model sits on the simulated bus before any test body runs, so the drivers find it
// behind their register addresses. It keeps what decimator 0 emitted, and the tests compare the
// node's samples with that record.
class PdmCapture : public shim_test::Fixture {
protected:
    PdmCapture() : audio(h.soc().clock(), h.board().power_manager(), model) {
        audio.attach(h.soc().bus());
        audio.set_source(2, sim::pcm_sine(1000.0, 8000.0));  // decimator 0 takes microphone 2
    }
    sim::WakrelAudio audio;
    // A halted core ends the body early, and the expectations would then fail without a reason;
    // the halt message supplies it.
    void TearDown() override {
        if (h.halted()) printf("halt: %s\n", h.halt_message().c_str());
    }
};

// The bodies given to run() capture nothing, so they hand their results to the checks after it
// through these globals. A test that appends to one clears it first.
std::vector<int16_t> g_read;
uint32_t g_status, g_rate;
sim::WakrelAudio* g_audio;

TEST_F(PdmCapture, ToneReachesTheNodeBitForBit) {
    g_read.clear();
    g_audio = &audio;
    run(
        [] {
            // Static, so the node, its shim and its buffers outlive the body: the simulation may
            // go on to the end of its 200 ms after the body has returned.
            static Capture c(5, 5, 6);  // 2.4 MHz over 150
            ASSERT_EQ(c.walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}), kOk);
            // Read once the walk has reached running, when the clock and the ratios are
            // programmed.
            g_rate = g_audio->rate_hz();
            for (int pull = 0; pull < 5; pull++) {
                // At 16000 Hz a pause of 20 ms gathers about 320 frames, so five pulls bring about
                // 1600. The check for 1500 leaves room for samples still on their way.
                ZIV_scheduler_pause(20000);
                // The read asks for exactly the count reported here. The stream is mono, so one
                // int16_t holds one frame.
                uint32_t frames = c.node._inputFramesAvailable(nullptr);
                std::vector<int16_t> buffer(frames);
                uint64_t timestamp = 0, position = 0;
                // The statuses are ORed together, so a failure in one pull still shows after later
                // pulls succeed.
                g_status |= c.node._readInputFrames(buffer.data(), frames, &timestamp, &position);
                g_read.insert(g_read.end(), buffer.begin(), buffer.end());
            }
        },
        200000);
    EXPECT_EQ(g_rate, 16000u);
    EXPECT_EQ(g_status, 0u);
    const std::vector<int16_t>& sent = audio.emitted(0);
    ASSERT_GE(g_read.size(), 1500u);  // about 100 ms
    // This bound must hold before the comparison, because std::equal walks as many entries of sent
    // as g_read holds and does not check where sent ends.
    ASSERT_LE(g_read.size(), sent.size());
    EXPECT_TRUE(std::equal(g_read.begin(), g_read.end(), sent.begin()));
    EXPECT_EQ(model.overflows(), 0u);
}

// Index in the model's record of emitted samples at which the second session begins.
size_t g_restartAt;

// A capture stopped and started again carries only the new session's
// samples, from its first: what the controller still held for the shim
// when it stopped goes with its flush.
TEST_F(PdmCapture, ARestartedCaptureCarriesOnlyNewSamples) {
    g_read.clear();
    g_status = 0;
    g_audio = &audio;
    // Noise replaces the fixture's tone because a 1000 Hz tone at 16000 Hz repeats every 16
    // samples: 16 stale samples ahead of the new ones would line up again and go unnoticed.
    audio.set_source(2, sim::pcm_noise(5, 3000.0));
    run(
        [] {
            static Capture c(5, 5, 6);
            // Each round waits 20 ms and drains what has arrived, so three rounds bring about 960
            // samples. The lambda needs no capture, as c is static and the rest are globals.
            auto pull = [](int n) {
                for (int i = 0; i < n; i++) {
                    ZIV_scheduler_pause(20000);
                    uint32_t frames = c.node._inputFramesAvailable(nullptr);
                    std::vector<int16_t> buffer(frames);
                    uint64_t timestamp = 0, position = 0;
                    g_status |= c.node._readInputFrames(buffer.data(), frames, &timestamp, &position);
                    g_read.insert(g_read.end(), buffer.begin(), buffer.end());
                }
            };
            ASSERT_EQ(c.walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}), kOk);
            pull(3);
            // Seven milliseconds at 16000 Hz leave about 112 samples behind. They would head the
            // second session's data if stopping did not drop them.
            ZIV_scheduler_pause(7000);  // samples the first session leaves unread
            // The way down goes from running straight to powered and ends at idle, so the second
            // walk climbs the whole ladder again.
            ASSERT_EQ(c.walk({S::kPowered, S::kPower1, S::kPower0, S::kIdle}), kOk);
            g_read.clear();
            // Taken while the capture is stopped: nothing is emitted between this line and the
            // restart, so the size is the index of the new session's first sample.
            g_restartAt = g_audio->emitted(0).size();
            ASSERT_EQ(c.walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}), kOk);
            pull(3);
        },
        300000);
    EXPECT_EQ(g_status, 0u);
    const std::vector<int16_t>& sent = audio.emitted(0);
    ASSERT_GE(g_read.size(), 900u);
    ASSERT_LE(g_restartAt + g_read.size(), sent.size());
    // The offset ties the first sample read to the first one emitted after the restart. One
    // leftover sample at the front would shift the whole comparison and fail it.
    EXPECT_TRUE(std::equal(g_read.begin(), g_read.end(), sent.begin() + long(g_restartAt)));
}

// Ratios of 4, 4 and 4 divide 2400000 Hz by 64, which gives 37500 Hz instead of the stream's
// 16000. The walk hands back the status of the step that was refused, and that is what the check
// sees.
TEST_F(PdmCapture, ARatioThatMissesTheRateCarriesNothing) {
    g_audio = &audio;
    run(
        [] {
            static Capture c(4, 4, 4);
            g_status = c.walk({S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning});
            ZIV_scheduler_pause(20000);
        },
        100000);
    EXPECT_EQ(g_status, kNotPermitted);
}

// The voice path behind it: 'in0 ' pulls every 20 ms into 'vt0 ', whose
// packets carry the samples to the callback.
std::vector<int16_t> g_delivered;
// g_gaps counts packets whose position disagrees with the samples delivered so far. One lost
// stretch can therefore count many times, once for each packet after it.
uint64_t g_lastPosition, g_gaps;

// The samples start 36 bytes into the packet and take two bytes each: a packet of 676 bytes holds
// 320. Its sampleTime must equal the total after the packet is added, so 320 for a first packet of
// that size and 640 for the next.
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

// Wires three nodes in a row: the capture node feeds 'in0 ', which feeds 'vt0 '. The lists and
// stores stand above the nodes that take their addresses, and the object must live as long as
// those nodes are on the run loop.
struct VoicePath {
    Capture capture{5, 5, 6};
    uint32_t loopKeys[2] = {};
    void* loopValues[2] = {};
    KeyTable loops;
    PropertyStore<16> cprops;
    AFCntl cntl{&cprops, &Qel_get_current_timestamp};
    static constexpr uint32_t kClients[1] = {kLpai};
    ClientInfo vtClients{kClients, 1}, ioClients{kClients, 1};
    PropertyStore<24> vtStore, ioStore;
    Node* upStore[1] = {};
    Node* downStore[1] = {};
    Node* ioUpStore[1] = {};
    NodeList vtUp{upStore, 1}, ioDown{downStore, 1}, ioUp{ioUpStore, 1};
    CorvaneRadezDataCallback vt{&vtStore, &vtClients, &vtUp, kMono};
    // The length passed to 'in0 ' below must match this array. At 16000 Hz mono, 1600 samples are
    // 100 ms, or five pulls of 20 ms.
    uint16_t staging[1600] = {};
    CorvaneRadezAudioTimerIO in0{&ioStore, &ioClients, &ioUp, kMono, &ioDown, kMono, staging, 1600u};
    // The key table gets its two slots here because startPath hands it to the controller. The
    // links are added while all nodes are still idle: 'in0 ' names the capture node upstream and
    // 'vt0 ' downstream, and 'vt0 ' names 'in0 ' upstream.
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

// Brings the path up in a fixed order: the controller and its main loop, then init and systemReady
// for each node, then the callback, and only then the walks to running. The first failing status
// ends it and goes back to the caller.
uint32_t startPath(VoicePath& v, DataCallbackFn callback, uint64_t context) {
    RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
    if (uint32_t status = v.cntl.init(nullptr, &v.loops, 0)) return status;
    if (uint32_t status = v.cntl.setRunLoop(kRunLoopMain, main)) return status;
    for (Node* n : {static_cast<Node*>(&v.capture.node), static_cast<Node*>(&v.vt), static_cast<Node*>(&v.in0)}) {
        if (uint32_t status = n->init(&v.cntl)) return status;
        if (uint32_t status = n->systemReady()) return status;
    }
    // Installed before any node runs, so the first packet already has somewhere to go.
    v.vt.installCallback(callback, context);
    // 'in0 ' is started last because it drives the pulls: by then its source is capturing and its
    // sink is ready to take samples.
    for (AudioNode* n :
         {static_cast<AudioNode*>(&v.capture.node), static_cast<AudioNode*>(&v.vt), static_cast<AudioNode*>(&v.in0)})
        if (uint32_t status = VoicePath::walk(*n)) return status;
    return kOk;
}

TEST_F(PdmCapture, VoicePathDeliversEverySampleOnceOverAMinute) {
    g_delivered.clear();
    g_gaps = 0;
    // The scenes add up to 70 seconds, so the source does not run dry within the 60 seconds
    // simulated.
    audio.set_source(2, sim::pcm_scene({{20.0, sim::pcm_noise(3, 2000.0)},
                                        {20.0, sim::pcm_chirp(100.0, 7000.0, 20.0, 9000.0)},
                                        {30.0, sim::pcm_sine(1000.0, 6000.0)}}));
    run(
        [] {
            VoicePath* v = new VoicePath();  // lives on: its nodes stay on the run loop
            ASSERT_EQ(startPath(*v, collect, 0), kOk);
        },
        60000000);
    const std::vector<int16_t>& sent = audio.emitted(0);
    // A minute at 16000 Hz, less what is still on its way (a pull or two).
    EXPECT_GE(g_delivered.size(), 60u * 16000u - 2000u);
    ASSERT_LE(g_delivered.size(), sent.size());
    EXPECT_TRUE(std::equal(g_delivered.begin(), g_delivered.end(), sent.begin()));
    EXPECT_EQ(g_gaps, 0u);
    EXPECT_EQ(model.overflows(), 0u);
}

// The voice trigger behind the path, with the test detector: the scene's
// tone gives one final trigger, noise none.
struct Trigger {
    // The event is kept as a copy of the payload bytes, so the checks after the run do not depend
    // on the pointer the callback was given.
    uint32_t record;
    std::vector<uint8_t> event;
};
std::vector<Trigger> g_triggers;

uint32_t recordTrigger(void*, uint32_t record, const void* payload, uint64_t size, uint32_t) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    g_triggers.push_back({record, std::vector<uint8_t>(p, p + size)});
    return 0;
}

// The callback's 64-bit context carries the controller's address, put there when the path is
// started. The status of the queue call goes back unchanged to whoever delivered the packet.
uint32_t toController(uint64_t context, const void* packet, uint32_t bytes, uint64_t timestamp, uint64_t sampleTime) {
    auto* c = reinterpret_cast<CorvaneRadezVoiceTriggerController*>(static_cast<uintptr_t>(context));
    return c->queueAudioPacket(packet, bytes, timestamp, sampleTime);
}

std::vector<uint8_t> g_blob;
CorvaneRadezVoiceTriggerController* g_controller;
uint32_t g_packets, g_dropped, g_state;

// Runs the path into the voice trigger for `us` of virtual time.
void runVoiceTrigger(shim_test::Fixture&, std::function<void(std::function<void()>, uint64_t)> run, uint64_t us) {
    // A file that cannot be opened leaves the blob empty, and the check below then stops the run
    // before a controller exists.
    std::ifstream f(NDE_TEST_BLOB, std::ios::binary);
    g_blob.assign(std::istreambuf_iterator<char>(f), {});
    ASSERT_FALSE(g_blob.empty());
    g_triggers.clear();
    run(
        [] {
            g_controller = new CorvaneRadezVoiceTriggerController();  // lives on with its thread
            CorvaneRadezVoiceTriggerController& c = *g_controller;
            // The controller is initialised, started, given its run loop, configured from the blob
            // and told to start, all before the path is built, so it is already running when the
            // first packet arrives.
            c.setStateInit();
            ASSERT_EQ(c.start(recordTrigger, nullptr), kOk);
            c.systemReady(RunLoop::create("vtmain", nullptr, 8192, 15));
            uint64_t none = 0;
            ASSERT_EQ(c.processCommand(kVtConfigure, g_blob.data(), g_blob.size(), nullptr, &none), kOk);
            ASSERT_EQ(c.processCommand(kVtStart, nullptr, 0, nullptr, &none), kOk);
            VoicePath* v = new VoicePath();  // lives on: its nodes stay on the run loop
            ASSERT_EQ(startPath(*v, toController, reinterpret_cast<uintptr_t>(&c)), kOk);
        },
        us);
    // Read after the simulated time is over, so the counters cover the whole run. The controller
    // was never deleted and can still be asked.
    g_packets = g_controller->property(kPropertyPackets);
    g_dropped = g_controller->property(kPropertyDropped);
    g_state = g_controller->property(kPropertyState);
}

TEST_F(PdmCapture, ToneInTheSceneTriggersOnceWithinIt) {
    // Two seconds of noise, one of tone, two of noise: at 16000 Hz the tone covers samples 32000
    // up to 48000. The run lasts 5.1 seconds, a little past the end of the scene.
    audio.set_source(2, sim::pcm_scene({{2.0, sim::pcm_noise(21, 1000.0)},
                                        {1.0, sim::pcm_sine(1000.0, 6000.0)},
                                        {2.0, sim::pcm_noise(23, 1000.0)}}));
    runVoiceTrigger(
        *this, [this](std::function<void()> body, uint64_t us) { run(body, us); }, 5100000);
    EXPECT_EQ(g_state, kVtRunning);
    // One packet every 20 ms for the five seconds (the first pull may be short).
    EXPECT_GE(g_packets, 248u);
    // 5.1 seconds hold 255 periods of 20 ms, just under this limit.
    EXPECT_LE(g_packets, 256u);
    EXPECT_EQ(g_dropped, 0u);
    ASSERT_EQ(g_triggers.size(), 1u);
    EXPECT_EQ(g_triggers[0].record, 197u);
    ASSERT_EQ(g_triggers[0].event.size(), 156u);
    uint64_t samples;
    // The size check above guarantees that bytes 8 to 15 exist; memcpy reads the 64-bit count
    // without relying on the alignment of a byte vector.
    memcpy(&samples, &g_triggers[0].event[8], 8);
    EXPECT_GE(samples, 32000u - 400u);  // a frame reaches its window back
    EXPECT_LT(samples, 48000u);
}

TEST_F(PdmCapture, NoiseAloneNeverTriggers) {
    audio.set_source(2, sim::pcm_noise(24, 1000.0));
    runVoiceTrigger(
        *this, [this](std::function<void()> body, uint64_t us) { run(body, us); }, 5100000);
    // Without this bound the empty trigger list would prove little: it shows that the noise did
    // reach the controller.
    EXPECT_GE(g_packets, 248u);
    EXPECT_EQ(g_dropped, 0u);
    EXPECT_TRUE(g_triggers.empty());
}

}  // namespace
