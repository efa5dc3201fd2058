// The voice-trigger controller on the simulated core: its states and
// commands, its properties, and audio packets queued by the producer and
// detected on the "voicetrigger" thread with the test detector.
#include <gtest/gtest.h>
#include <math.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "alwayson/audio/framework/tests/on_core.h"
#include "alwayson/audio/voicetrigger/vt_controller.h"
#include "alwayson/audio/voicetrigger/vt_engine.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kBadArgument = 0xE00002C2, kNoResources = 0xE00002BE, kUnsupported = 0xE00002C7;

// Loaded once for the suite. Tests pass it to the controller or the engine, or damage a copy of
// it.
std::vector<uint8_t> g_blob;

struct Sent {
    uint32_t record, number;
    std::vector<uint8_t> event;
};
std::vector<Sent> g_sent;

uint32_t recordSend(void*, uint32_t record, const void* payload, uint64_t size, uint32_t number) {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    // The payload is copied, so a test can still look at its bytes after run() has returned.
    g_sent.push_back({record, number, std::vector<uint8_t>(p, p + size)});
    return 0;
}

// 20 ms packets as the audio service's data-callback node writes them.
std::vector<uint8_t> packet(const int16_t* samples, uint32_t count, uint32_t type = 1) {
    // A 36-byte header, then the samples. The type goes at offset 4, and the total at offset 28
    // counts the header too: 320 samples give 676 bytes.
    std::vector<uint8_t> p(36 + 2 * count, 0);
    uint32_t total = uint32_t(p.size());
    memcpy(&p[4], &type, 4);
    memcpy(&p[28], &total, 4);
    memcpy(&p[36], samples, 2 * count);
    return p;
}

// Noise, then a 1 kHz tone in noise, then noise (levels of the test detector).
std::vector<int16_t> scene(double noiseS, double toneS, double tailS, uint32_t seed) {
    // The seed is fixed by the caller, so repeated runs get the same noise and the expected
    // trigger does not vary.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 1000.0);
    std::vector<int16_t> x;
    auto total = size_t((noiseS + toneS + tailS) * 16000);
    for (size_t i = 0; i < total; i++) {
        double v = noise(gen);
        // With 2 s of noise and 1 s of tone, the tone covers samples 32000 to 47999.
        if (i >= noiseS * 16000 && i < (noiseS + toneS) * 16000) v += 6000.0 * sin(2 * M_PI * 1000.0 * i / 16000);
        // Clamped before the cast, since a peak outside 16 bits would otherwise wrap to the
        // opposite sign.
        x.push_back(int16_t(lrint(fmax(fmin(v, 32767.0), -32768.0))));
    }
    return x;
}

// `room` is the output capacity the controller is told, at most the 256 bytes of the buffer. `out`
// gets just the bytes reported back, so its length checks the answer's size as well.
uint32_t command(CorvaneRadezVoiceTriggerController& c, uint32_t code, const void* in, uint64_t inSize,
                 std::vector<uint8_t>* out = nullptr, uint64_t room = 64) {
    static uint8_t buffer[256];
    uint64_t size = room;
    uint32_t status = c.processCommand(code, in, inSize, buffer, &size);
    if (out) out->assign(buffer, buffer + size);
    return status;
}

class VoiceTriggerController : public audio_test::OnCore {
protected:
    // A file that cannot be opened leaves the blob empty, which the first test asserts against.
    static void SetUpTestSuite() {
        std::ifstream f(NDE_TEST_BLOB, std::ios::binary);
        g_blob.assign(std::istreambuf_iterator<char>(f), {});
    }
    // The record list is global, so each test has to start from an empty one for its counts to
    // hold.
    void SetUp() override { g_sent.clear(); }
};

TEST_F(VoiceTriggerController, StatesCommandsAndProperties) {
    ASSERT_FALSE(g_blob.empty());
    run([] {
        static CorvaneRadezVoiceTriggerController c;
        EXPECT_EQ(c.property(kPropertyState), kVtNull);
        c.setStateInit();
        ASSERT_EQ(c.start(recordSend, nullptr), 0u);
        // start() alone does not make the controller ready; until systemReady() a configuration is
        // answered as offline.
        EXPECT_EQ(command(c, kVtConfigure, g_blob.data(), g_blob.size()), 0xE00002D7u);  // offline
        c.systemReady(RunLoop::create("main", nullptr, 8192, 15));
        EXPECT_EQ(c.property(kPropertyState), kVtReady);
        // Ready but not configured yet, hence "not ready" and no change of state.
        EXPECT_EQ(command(c, kVtStart, nullptr, 0), 0xE00002D8u);
        // One byte over the shared buffer. The size is refused before any byte of the blob is
        // read.
        EXPECT_EQ(command(c, kVtConfigure, g_blob.data(), 40961), kNoResources);
        // This size passes the controller's limit and is refused by the engine. The state moves on
        // only after success, so it is still ready.
        EXPECT_EQ(command(c, kVtConfigure, g_blob.data(), 47), kNoResources);
        EXPECT_EQ(c.property(kPropertyState), kVtReady);
        EXPECT_EQ(command(c, kVtConfigure, g_blob.data(), g_blob.size()), 0u);
        EXPECT_EQ(c.property(kPropertyState), kVtConfigured);
        EXPECT_EQ(command(c, kVtStart, nullptr, 0), 0u);
        // Starting twice is accepted and leaves the controller running.
        EXPECT_EQ(command(c, kVtStart, nullptr, 0), 0u);
        EXPECT_EQ(c.property(kPropertyState), kVtRunning);
        // A running controller has to be reset before it takes another configuration.
        EXPECT_EQ(command(c, kVtConfigure, g_blob.data(), g_blob.size()), 0xE00002D5u);
        EXPECT_EQ(command(c, kVtReset, nullptr, 0), 0u);
        EXPECT_EQ(c.property(kPropertyState), kVtConfigured);
        // In place: the host wrote the blob into the shared buffer.
        memcpy(CorvaneRadezVoiceTriggerController::configBuffer(), g_blob.data(), g_blob.size());
        // A size of zero selects the shared buffer, and the engine is then handed all 40960 bytes
        // of it.
        EXPECT_EQ(command(c, kVtConfigure, nullptr, 0), 0u);

        std::vector<uint8_t> out;
        // The text is cut to the room given, without a terminator; with enough room, as in the
        // next call, the terminator is part of the answer.
        EXPECT_EQ(command(c, kVtHello, nullptr, 0, &out, 5), 0u);
        EXPECT_EQ(std::string(out.begin(), out.end()), "Corva");
        EXPECT_EQ(command(c, kVtHello, nullptr, 0, &out, 200), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())),
                  CorvaneRadezVoiceTriggerController::versionText());
        EXPECT_EQ(out.back(), 0);
        const uint8_t ping[3] = {1, 2, 3};
        // Three bytes into room for two: the echo is cut and the reported size is 2.
        EXPECT_EQ(command(c, kVtPing, ping, 3, &out, 2), 0u);
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
        EXPECT_EQ(command(c, 38, nullptr, 0), kUnsupported);
        const uint8_t test0[2] = {0, 0}, test9[2] = {9, 1};
        EXPECT_EQ(command(c, kVtTest, test0, 1), kBadArgument);  // no argument byte
        EXPECT_EQ(command(c, kVtTest, test9, 2), kBadArgument);
        // An argument of 0 cancels the test timer and arms nothing. The argument comes back
        // widened to a 32-bit word.
        EXPECT_EQ(command(c, kVtTest, test0, 2, &out, 4), 0u);
        EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0}));

        uint32_t value = 0, size = 3;
        // The size is checked before the id, so three bytes fail whatever the property.
        EXPECT_EQ(c.getProperty(kPropertySampleRate, &value, &size), kNoResources);
        size = 4;
        EXPECT_EQ(c.getProperty(kPropertyCount, &value, &size), kUnsupported);
        // Ids are plain numbers here, so a change in the property numbering fails the test. The
        // first value is the characters "bore".
        struct {
            uint32_t id, value;
        } expected[] = {{0, 0x626F7265}, {2, 40960}, {3, 2}, {4, 1}, {5, 16000}, {11, 13}, {12, 6144}, {13, 0}};
        for (auto e : expected) {
            size = 4;
            EXPECT_EQ(c.getProperty(e.id, &value, &size), 0u);
            EXPECT_EQ(value, e.value) << "property " << e.id;
        }
        // No property can be written. Ids up to 7 answer "not writable" and those above it "bad
        // argument".
        EXPECT_EQ(c.setProperty(7, &value, 4), 0xE00002CFu);
        EXPECT_EQ(c.setProperty(8, &value, 4), kBadArgument);
    });
}

TEST_F(VoiceTriggerController, TriggerTimerSendsOneFinalRecord) {
    run(
        [] {
            // Static, because the timer fires after this lambda has returned and its context
            // points into the controller.
            static CorvaneRadezVoiceTriggerController c;
            c.setStateInit();
            ASSERT_EQ(c.start(recordSend, nullptr), 0u);
            c.systemReady(RunLoop::create("main", nullptr, 8192, 15));
            ASSERT_EQ(command(c, kVtConfigure, g_blob.data(), g_blob.size()), 0u);
            // Test command 0 with an argument of 1 second, so the timer interval becomes 1000000
            // microseconds.
            const uint8_t after1[2] = {0, 1};
            ASSERT_EQ(command(c, kVtTest, after1, 2), 0u);
        },
        1500000);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].record, 197u);
    // Numbers come from a counter raised before sending, so the first event is 1.
    EXPECT_EQ(g_sent[0].number, 1u);
    EXPECT_EQ(g_sent[0].event.size(), 156u);
}

// Plays `samples` as 20 ms packets, `burst` at a time through a ring of
// four slots that the producer overwrites after each callback, giving the
// detector thread time between bursts.
void play(CorvaneRadezVoiceTriggerController& c, const std::vector<int16_t>& samples, uint32_t burst) {
    static uint8_t ring[4][36 + 640];
    uint32_t slot = 0, n = 0;
    for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
        std::vector<uint8_t> p = packet(&samples[at], 320);
        memcpy(ring[slot], p.data(), p.size());
        // Stamped with the time and sample position the packet ends at.
        uint64_t end = at + 320;
        // The first packet ends at sample 320, which is 20 ms, and is stamped 1020000.
        EXPECT_EQ(c.queueAudioPacket(ring[slot], uint32_t(p.size()), 1000000 + end * 1000000 / 16000, end), 0u);
        slot = (slot + 1) % 4;
        // The pause lasts as long as the burst would in real time: 160000 microseconds for eight
        // packets.
        if (++n % burst == 0) ZIV_scheduler_pause(20000 * burst);
    }
    // Lets the detector thread finish the packets of a last, incomplete burst: 250 packets in
    // eights leave two.
    ZIV_scheduler_pause(100000);
}

TEST_F(VoiceTriggerController, ToneInNoiseTriggersOnceAndNoiseNever) {
    // Static so that the lambda, which captures nothing, can use them. Both scenes last 5 s, that
    // is 80000 samples or 250 packets.
    static std::vector<int16_t> toneScene = scene(2.0, 1.0, 2.0, 7), noise = scene(5.0, 0.0, 0.0, 8);
    // Results are carried out of the lambda in statics and checked once run() has returned.
    static uint32_t packets, dropped, noiseRecords, state[5], queuedBytes;
    run(
        [] {
            static CorvaneRadezVoiceTriggerController c;
            c.setStateInit();
            ASSERT_EQ(c.start(recordSend, nullptr), 0u);
            c.systemReady(RunLoop::create("main", nullptr, 8192, 15));
            ASSERT_EQ(command(c, kVtConfigure, g_blob.data(), g_blob.size()), 0u);
            ASSERT_EQ(command(c, kVtStart, nullptr, 0), 0u);
            // Shorter than the 36-byte header, so it is refused before it is queued and does not
            // show in the packet count.
            const uint8_t runt[20] = {};
            EXPECT_EQ(c.queueAudioPacket(runt, sizeof runt, 0, 0), kBadArgument);
            // Eight packets at a time: the ring of four is overwritten
            // before the detector reads them.
            play(c, toneScene, 8);
            // Counters and engine state have to be read before the reset below, which clears the
            // counters.
            packets = c.property(kPropertyPackets);
            queuedBytes = c.property(kPropertyBytesQueued);
            memcpy(state, CorvaneRadezVoiceTriggerEngine::Get().state(), sizeof state);
            dropped = c.property(kPropertyDropped);
            ASSERT_EQ(command(c, kVtReset, nullptr, 0), 0u);
            // A reset leaves the controller configured, and audio is ignored until it is started
            // again.
            ASSERT_EQ(command(c, kVtStart, nullptr, 0), 0u);
            size_t before = g_sent.size();
            play(c, noise, 1);
            noiseRecords = uint32_t(g_sent.size() - before);
        },
        30000000);
    EXPECT_EQ(packets, 250u);
    EXPECT_EQ(queuedBytes, 0u);  // what was queued while running has all been taken off
    // The detector saw every packet as it was sent, not the slot the
    // producer had written since: its state is that of a detector fed the
    // scene directly.
    static std::vector<uint8_t> copy = g_blob;
    // Padded to the size of the controller's buffer, while parse() and build() still get the
    // blob's real size.
    copy.resize(40960);
    static nde::Detector direct;
    nde::Container container;
    ASSERT_TRUE(nde::Container::parse(copy.data(), g_blob.size(), container));
    ASSERT_TRUE(direct.build(copy.data(), g_blob.size(), container));
    uint32_t want[5];
    // `want` is overwritten by each call, so what is compared is the state after the last packet.
    for (size_t at = 0; at + 320 <= toneScene.size(); at += 320) direct.process(&toneScene[at], 320, want);
    for (int i = 0; i < 5; i++) EXPECT_EQ(state[i], want[i]) << "state word " << i;
    EXPECT_EQ(dropped, 0u);
    // The list covers both scenes: one record from the tone and none from five seconds of noise.
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(noiseRecords, 0u);
    const Sent& s = g_sent[0];
    EXPECT_EQ(s.record, 197u);
    ASSERT_EQ(s.event.size(), 156u);
    uint64_t timestamp, sampleCount, length;
    uint32_t stateSize;
    // Layout of the event: timestamp at 0, sample count at 8, length at 16 and the size of the
    // state at 24. The size of 20 is the five state words.
    memcpy(&timestamp, &s.event[0], 8);
    memcpy(&sampleCount, &s.event[8], 8);
    memcpy(&length, &s.event[16], 8);
    memcpy(&stateSize, &s.event[24], 4);
    EXPECT_EQ(stateSize, 20u);
    // The event is moved back to the keyword's start, inside the tone (a
    // frame reaches a window of 25 ms before its sample).
    EXPECT_GE(sampleCount, 32000u - 400u);
    EXPECT_LT(sampleCount, 48000u);
    // Time and sample position must have moved back together: a start at sample 32000 has to carry
    // the timestamp 3000000.
    EXPECT_EQ(timestamp, 1000000 + sampleCount * 1000000 / 16000);
}

}  // namespace

namespace {

TEST_F(VoiceTriggerController, EngineContainerChecksScoresAndEvents) {
    run([] {
        CorvaneRadezVoiceTriggerEngine& e = CorvaneRadezVoiceTriggerEngine::Get();
        // No controller is started in this test, so the engine is given its buffer directly.
        e.setConfigurationBuffer(CorvaneRadezVoiceTriggerController::configBuffer(), kVtConfigBufferBytes);
        // A negative score is reported as its magnitude in thousandths; a positive one or NaN
        // becomes 0.
        EXPECT_EQ(CorvaneRadezVoiceTriggerEngine::reportScore(-2.5f), 2500u);
        EXPECT_EQ(CorvaneRadezVoiceTriggerEngine::reportScore(0.75f), 0u);
        EXPECT_EQ(CorvaneRadezVoiceTriggerEngine::reportScore(NAN), 0u);
        ASSERT_EQ(e.Initialize(g_blob.data(), g_blob.size()), 0u);
        EXPECT_EQ(e.Initialize(g_blob.data(), 47), kNoResources);
        EXPECT_FALSE(e.invalidConfiguration());  // too short to be looked at
        // Unlike 47 bytes, 48 are enough for the engine to look at. The flipped bit then makes it
        // mark the configuration as invalid.
        std::vector<uint8_t> wrong(g_blob.begin(), g_blob.begin() + 48);
        wrong[0] ^= 1;
        EXPECT_EQ(e.Initialize(wrong.data(), wrong.size()), kNoResources);
        EXPECT_TRUE(e.invalidConfiguration());
        // With the flag set, processing succeeds and detects nothing.
        int16_t samples[320] = {};
        uint64_t ts = 5, st = 5;
        uint32_t length = 0, score = 0;
        // Starts at a value that is no expected result, so the check for 0 proves that Process()
        // wrote it.
        int32_t event = -7;
        EXPECT_EQ(e.Process(samples, 320, &ts, &st, &length, &event, &score), 0u);
        EXPECT_EQ(event, 0);
        EXPECT_EQ(e.Reset(), 0u);
        const void* record = nullptr;
        uint64_t size = 0;
        // Of the types tried here, only 2 yields an event.
        for (int32_t type : {1, 3, -1}) EXPECT_EQ(e.GetEvent(type, 0, 0, 0, &record, &size), kBadArgument);
        EXPECT_EQ(e.GetEvent(2, 1, 2, 3, &record, &size), 0u);
        EXPECT_EQ(size, 156u);
        // A good blob clears the invalid mark again, without a reset in between.
        ASSERT_EQ(e.Initialize(g_blob.data(), g_blob.size()), 0u);
        EXPECT_FALSE(e.invalidConfiguration());
    });
}

}  // namespace
