// The lens controller through its command facades, on the camera's kernel
// copy with a system configurator for its ISP timer: the channel
// handshake, the 1 kHz tick while a channel runs, dynamic voltage by
// platform, subscriptions, queued moves, the motion ring, refusals.
#include "camera/algorithms/lens/lens_controller.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/foundation/records/af_metadata.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/tests/ois_quiet.h"
#include "framework/debug/crc16.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/motion/tests/motion_rig.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/tests/camera_rig.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

struct Focus : CAutoFocusDevice {
    Focus() : CAutoFocusDevice("Focus", nullptr, 0, nullptr) { mStandbyState = 2; }
    uint32_t Standby(bool on) override { return mStandbyState = on ? 1 : 2, 0; }
    // The standby sequence: a wait of `parkWaitNs` first, when given.
    uint32_t InfinityToStandby(uint32_t* waitNs) override {
        *waitNs = parkWaitNs;
        parkWaitNs = 0;
        if (*waitNs) return 0;
        return Standby(true), 1;
    }
    uint32_t parkWaitNs = 0;
    uint32_t MoveToPosition(uint16_t p) override { return moves.push_back(p), CurrentPositionSet(p), 0; }
    void MoveToPosition(uint16_t p, uint32_t) override { moves.push_back(p), CurrentPositionSet(p); }
    float GetAFCurrent() override { return 0.01f; }
    float GetLensTemperture() override { return 41.7f; }
    std::vector<uint16_t> moves;
};

// A block in a buffer of its own (activated on a firmware thread before
// each hand-over).
struct Block {
    explicit Block(size_t bytes, uint8_t fill = 0) : data(bytes, fill) {
        const void* a[1] = {data.data()};
        const unsigned long sizes[1] = {data.size()}, strides[1] = {0};
        buffer.Assign(0, 1, a, sizes, strides);
    }
    template <typename T>
    T get(size_t at) const {
        T v;
        memcpy(&v, data.data() + at, sizeof v);
        return v;
    }
    std::vector<uint8_t> data;
    CBuffer buffer{nullptr, false};
};

// A host record with sections 0 and 3 where the header says (written from
// the record's layout: a 276-byte header of 64 section offsets from byte 20).
struct HostRecord : Block {
    static constexpr uint32_t kInput = 780, kAf = 3676;
    HostRecord(uint32_t input, uint32_t af, size_t bytes) : Block(bytes, 0xAA) {
        memset(data.data(), 0, 276);
        memcpy(data.data() + 20, &input, 4);
        memcpy(data.data() + 20 + 4 * 3, &af, 4);
    }
};

// The supply outputs the controller asks for.
struct Supply : CPowerSupply {
    Supply() : CPowerSupply("PowerSupply", nullptr, 0), previous(instance) { instance = this; }
    ~Supply() override { instance = previous; }
    uint32_t ConvertPowerRailBitfields(unsigned long, ePowerRail) override { return 0; }
    uint32_t MiscOutputSet(ePowerOutputSrc src, float value, int code, unsigned long ch) override {
        sets.push_back({src, value, code, ch});
        return 0;
    }
    struct Set {
        ePowerOutputSrc src;
        float value;
        int code;
        unsigned long ch;
    };
    std::vector<Set> sets;
    CPowerSupply* previous;
};

struct Lens {
    explicit Lens(uint32_t platform = 0xE0) {
        FW_platformID = platform;
        if (!CFSM::instance) fsm = new CFSM("FSMMan", nullptr);
        sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, true);
        lc = new CLensControllerRidez("RidezLensController", nullptr, 30, 96, 5);
        lc->Start();
    }
    ~Lens() {
        delete lc;
        delete sc;
        delete fsm;
    }
    // Channel 0 with a lens and an AF driver, started.
    void start0() {
        ASSERT_EQ(lc->SetupLensDeviceByChannel(0, &focus, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(lc->ChannelStartAsync(0), 0);
        ASSERT_EQ(lc->WaitForChannelStartDone(0), 0);
    }
    void stop(uint64_t ch) {
        lc->ChannelStopAsync(ch);
        lc->WaitForChannelStopDone(ch);
    }
    CFSM* fsm = nullptr;
    Focus focus;
    CSystemConfiguratorRidez* sc;
    CLensControllerRidez* lc;
};

TEST(LensController, TicksAtOneKilohertzWhileAChannelRuns) {
    Camera c;
    uint64_t during = 0, after = 0, driver = 0;
    uint32_t rateOn = 0, rateOff = 1;
    uint8_t state = 9, stopped = 9;
    c.run(
        [&] {
            Lens l;
            l.start0();
            state = l.lc->State(0);
            rateOn = l.lc->TimerRate();
            const uint64_t t0 = l.lc->Ticks();
            ZIV_scheduler_pause(1000000);
            during = l.lc->Ticks() - t0;
            driver = l.lc->LensDriver(0)->Ticks();
            l.stop(0);
            stopped = l.lc->State(0);
            rateOff = l.lc->TimerRate();
            const uint64_t t1 = l.lc->Ticks();
            ZIV_scheduler_pause(100000);
            after = l.lc->Ticks() - t1;
        },
        3000000);
    EXPECT_EQ(state, CLensController::kStarted);
    EXPECT_EQ(rateOn, 1000u);
    EXPECT_NEAR(static_cast<double>(during), 1000.0, 1.0);
    EXPECT_GE(driver, during);
    EXPECT_EQ(stopped, CLensController::kStopped);
    EXPECT_EQ(rateOff, 0u);
    EXPECT_EQ(after, 0u);
}

// The handshake's ends: a stop with nothing started, a start without a
// lens, a lens without an AF driver (no stop report comes: done at once).
TEST(LensController, HandshakeEdges) {
    Camera c;
    uint8_t noLens = 9, noAf = 9;
    uint16_t running = 9;
    int stopIdle = -2;
    c.run([&] {
        Lens l;
        stopIdle = l.lc->ChannelStop(2, -1);
        l.lc->ChannelStartAsync(3);
        ZIV_scheduler_pause(2000);
        noLens = l.lc->State(3);
        int context = 1;
        ASSERT_EQ(l.lc->SetupLensDeviceByChannel(1, &l.focus, nullptr, nullptr, &context), 0);
        EXPECT_EQ(l.lc->AfDriver(1), nullptr);
        l.lc->ChannelStartAsync(1);
        l.lc->WaitForChannelStartDone(1);
        EXPECT_EQ(l.lc->State(1), CLensController::kStarted);
        l.stop(1);
        noAf = l.lc->State(1);
        running = l.lc->RunningChannels();
    });
    EXPECT_EQ(stopIdle, 0);
    EXPECT_EQ(noLens, CLensController::kStopped);
    EXPECT_EQ(noAf, CLensController::kStopped);
    EXPECT_EQ(running, 0u);
}

// The framework's own channel start and stop run the same handshake.
TEST(LensController, FrameworkChannelStartAndStop) {
    Camera c;
    uint8_t started = 9, stopped = 9;
    c.run([&] {
        Lens l;
        ASSERT_EQ(l.lc->SetupLensDeviceByChannel(0, &l.focus, nullptr, nullptr, nullptr), 0);
        l.lc->ChannelStart(0);
        ZIV_scheduler_pause(2000);
        started = l.lc->State(0);
        l.lc->ChannelStop(0, -1);
        stopped = l.lc->State(0);
    });
    EXPECT_EQ(started, CLensController::kStarted);
    EXPECT_EQ(stopped, CLensController::kStopped);
}

TEST(LensController, DynamicVoltageByPlatform) {
    struct Case {
        uint32_t platform;
        const char* line;
        bool sends;
    } cases[] = {{0xE4, "RidezLensController: platform ID 0xe4 is not support DVC feature\n", false},
                 {0xE0, nullptr, true}};
    for (const Case& k : cases) {
        Camera c;
        std::vector<Supply::Set> sets;
        c.run([&] {
            Lens l(k.platform);
            Supply supply;  // in the place of the configurator's until the end
            l.start0();
            ZIV_scheduler_pause(50000);
            l.stop(0);
            sets = supply.sets;
        });
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u) << k.platform;
        }
        if (!k.sends) {
            EXPECT_TRUE(sets.empty()) << k.platform;
            continue;
        }
        // The currents do not change: one level, sent once, in millivolts, for every channel.
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].src, ePowerOutputActuator);
        EXPECT_EQ(sets[0].code, -1);
        EXPECT_EQ(sets[0].ch, ~0ul);
        EXPECT_GE(sets[0].value, 1500.0f);
        EXPECT_LE(sets[0].value, 3285.0f);
    }
}

// Subscriptions: twice at one level changes nothing; the other level moves
// the follower's slot; channels past 5 and levels past 1 are refused.
TEST(LensController, SubscriptionsKeepOneLevelPerFollower) {
    Camera c;
    int first = 9, again = 9, other = 9, badChannel = 9, badLevel = 9, badSource = 9, notFollowing = 9, leave = 9;
    const sLCAfSharedData* slot0 = reinterpret_cast<const sLCAfSharedData*>(1);
    const sLCAfSharedData* slot1 = nullptr;
    const sLCAfSharedData* source = nullptr;
    uint32_t word = 0;
    c.run([&] {
        Lens l;
        l.lc->SetupLensDeviceByChannel(0, &l.focus, nullptr, nullptr, nullptr);
        l.lc->SetupLensDeviceByChannel(1, &l.focus, nullptr, nullptr, nullptr);
        first = l.lc->SubscribeToChannel(1, 0, 0);
        again = l.lc->SubscribeToChannel(1, 0, 0);
        other = l.lc->SubscribeToChannel(1, 0, 1);
        slot0 = l.lc->AfDriver(1)->Slot(0);
        slot1 = l.lc->AfDriver(1)->Slot(1);
        source = l.lc->SharedData(0);
        word = l.lc->PriorityWord(0);
        badChannel = l.lc->SubscribeToChannel(6, 0, 0);
        badLevel = l.lc->SubscribeToChannel(2, 0, 2);
        badSource = l.lc->SubscribeToChannel(2, 7, 0);
        notFollowing = l.lc->UnsubscribeFromChannel(3, 0);
        leave = l.lc->UnsubscribeFromChannel(1, 0);
        EXPECT_EQ(l.lc->AfDriver(1)->Slot(1), nullptr);
        EXPECT_EQ(l.lc->FollowerMask(0), 0u);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(again, -1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(slot0, nullptr);
    EXPECT_EQ(slot1, source);
    EXPECT_EQ(word, 1u << 2);
    EXPECT_EQ(badChannel, -1);
    EXPECT_EQ(badLevel, -1);
    EXPECT_EQ(badSource, -1);
    EXPECT_EQ(notFollowing, -1);
    EXPECT_EQ(leave, 0);
}

// A move while the channel's last one is still queued updates it: the
// record is never posted twice, so the newer position runs once (after the
// older one only when the task took that one first).
TEST(LensController, AQueuedMoveIsUpdatedNotPostedTwice) {
    Camera c;
    std::vector<uint16_t> moves;
    c.run([&] {
        Lens l;
        l.start0();
        for (uint16_t k = 0; k < 20; ++k) {
            l.lc->MoveToPosition(0, static_cast<uint16_t>(100 + 2 * k), 3);
            l.lc->MoveToPosition(0, static_cast<uint16_t>(101 + 2 * k), 5);
            ZIV_scheduler_pause(1000);
        }
        moves = l.focus.moves;
        l.stop(0);
    });
    ASSERT_FALSE(moves.empty());
    uint32_t updated = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        if (i) {
            EXPECT_GT(moves[i], moves[i - 1]) << i;  // nothing twice, nothing older after newer
        }
        updated += moves[i] % 2 == 1 && (i == 0 || moves[i - 1] != moves[i] - 1);
    }
    EXPECT_EQ(moves.back(), 139);
    EXPECT_EQ(moves.size() + updated, 40u);  // each pair: both moves, or the newer alone
}

TEST(LensController, CommandRefusalsAndAnswers) {
    Camera c;
    struct Row {
        uint32_t op;
        uint64_t ch;
        int result;
    } rows[] = {{6, 0, -1}, {63, 0, -1}, {86, 0, -1}, {200, 0, -1}, {76, 0, 0}, {4, 0, 0}, {10, 6, -1}, {23, 0, 0}};
    std::vector<int> got;
    int32_t temp = 0;
    int tempResult = 9, noFocus = 9;
    uint32_t readBack = 0;
    c.run([&] {
        Lens l;
        l.lc->SetupLensDeviceByChannel(0, &l.focus, nullptr, nullptr, nullptr);
        for (const Row& r : rows) got.push_back(l.lc->Command(r.op, r.ch));
        tempResult = l.lc->LensTemperatureGet(0, &temp);
        noFocus = l.lc->LensTemperatureGet(2, &temp);
        l.lc->PropertyWrite(0, 1364, 8);
        l.lc->PropertyRead(0, 1364, &readBack);
        l.lc->PropertyWrite(0, 1372, 3);
    });
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(got[i], rows[i].result) << rows[i].op;
    EXPECT_EQ(tempResult, 0);
    EXPECT_EQ(noFocus, 1);
    EXPECT_EQ(readBack, 8u);
    EXPECT_EQ(Camera::count("Unsupported command 86"), 1u);
}

// The lens-motion ring: every type-200 sample reaches the channel's drivers
// on the tick; a ring outside the shared region is refused.
TEST(LensController, MotionRingSamplesReachTheDrivers) {
    Camera c;
    int outside = 0, attached = -1;
    uint32_t lensSamples = 0, afSamples = 0, bad = 0;
    c.run([&] {
        mapShared();
        if (!RuzInSharedRegion(kShared, 0x200000)) RuzSharedRegionSet(kShared, 0x200000);
        aon::Ring ring;
        ring.init(at(kShared + 0x8000), 0x1000, 7);
        Lens l;
        outside = l.lc->InitRadezRingBuffer(0x08000000);
        attached = l.lc->InitRadezRingBuffer(kShared + 0x8000);
        l.start0();
        for (uint16_t s = 0; s < 5; ++s) ring.put(aon::sample(s));
        ring.put(aon::packet(4, 9, {1, 2, 3}));
        ZIV_scheduler_pause(3000);
        lensSamples = l.lc->LensDriver(0)->SamplesSeen();
        afSamples = l.lc->AfDriver(0)->SamplesSeen();
        bad = l.lc->Motion()->BadPackets();
        l.stop(0);
        l.lc->DeInitRadezRingBuffer();
    });
    EXPECT_EQ(outside, -1);
    EXPECT_EQ(attached, 0);
    EXPECT_EQ(lensSamples, 5u);
    EXPECT_EQ(afSamples, 5u);
    EXPECT_EQ(bad, 1u);
}

// A setter's values come back from its getters; the in-use APS mode follows
// the requested one, and in auto mode (8) the host's in-use property; the
// switches read back 0 or 1. The raw drive's getter answers the actuator's
// (none without a position sensor or open-loop model: the word untouched).
TEST(LensController, DriverOperationsKeepWhatTheirSettersGave) {
    Camera c;
    struct Pair {
        uint32_t set, get;
        uint64_t a, b;
    } pairs[] = {{10, 11, 2, 0}, {14, 15, 0xFFF6, 11}, {16, 17, 1, 0}, {23, 24, 6, 0},
                 {23, 25, 6, 0}, {28, 29, 0, 0},       {41, 42, 2, 0}, {74, 75, 1, 0}};
    std::vector<std::pair<uint64_t, uint64_t>> got;
    uint64_t before = 9;
    uint32_t requested = 0, inUse = 0, autoInUse = 0, notAuto = 0, boolean = 0, noLens = 77;
    c.run([&] {
        Lens l;
        l.lc->SetupLensDeviceByChannel(0, &l.focus, nullptr, nullptr, nullptr);
        before = static_cast<uint64_t>(l.lc->Query(27, 0, nullptr));  // no record: refused
        for (const Pair& p : pairs) {
            EXPECT_EQ(l.lc->Command(p.set, 0, p.a, p.b), 0) << p.set;
            uint64_t a = 0, b = 0;
            EXPECT_EQ(l.lc->Query(p.get, 0, &a, &b), 0) << p.get;
            got.push_back({a, b});
        }
        l.lc->PropertyWrite(0, 1364, 5);
        l.lc->PropertyWrite(0, 1365, 7);  // not in auto mode: no effect
        l.lc->PropertyRead(0, 1365, &notAuto);
        l.lc->PropertyWrite(0, 1364, 8);
        l.lc->PropertyWrite(0, 1365, 3);
        l.lc->PropertyRead(0, 1364, &requested);
        l.lc->PropertyRead(0, 1365, &autoInUse);
        uint64_t mode = 0;
        l.lc->Query(25, 0, &mode);
        inUse = static_cast<uint32_t>(mode);
        l.lc->PropertyWrite(0, 1473, 5);
        l.lc->PropertyRead(0, 1473, &boolean);
        l.lc->PropertyRead(3, 1473, &noLens);
    });
    EXPECT_EQ(static_cast<int64_t>(before), -1);
    for (size_t i = 0; i < std::size(pairs); ++i) {
        EXPECT_EQ(got[i].first, pairs[i].a) << pairs[i].get;
        EXPECT_EQ(got[i].second, pairs[i].b) << pairs[i].get;
    }
    EXPECT_EQ(notAuto, 5u);
    EXPECT_EQ(requested, 8u);
    EXPECT_EQ(autoInUse, 3u);
    EXPECT_EQ(inUse, 3u);
    EXPECT_EQ(boolean, 1u);
    EXPECT_EQ(noLens, 77u);  // left as it was
}

// The host's raw offsets (command 37, from 0x78A: W, E, the temperature
// x 256 and a fourth field packed in the first word, the raw drive, the
// stabiliser's X and Y) reach a position-sensing actuator as its own
// end-stop recalibration; an actuator without one is left alone.
TEST(LensController, RawOffsetsReachThePositionSensingActuator) {
    Camera c;
    struct ApsFocus : Focus {
        explicit ApsFocus(bool aps) { ApsAvailableSet(aps); }
        void SetRecalibratedApsRawOffsetValue(int16_t w, int16_t e, float t, int16_t raw, int32_t x, int32_t y,
                                              bool system) override {
            calls += std::to_string(w) + " " + std::to_string(e) + " " + std::to_string(t) + " " + std::to_string(raw) +
                     " " + std::to_string(x) + " " + std::to_string(y) + (system ? " system" : " own") + ";";
        }
        std::string calls;
    };
    std::string withAps, without;
    int answer = -1;
    c.run([&] {
        for (bool aps : {true, false}) {
            Lens l;
            ApsFocus f(aps);
            // The module's position-sensing record, so that the driver keeps the capability.
            RecordSensor sensor([] {
                sApsCalData a{};
                CApsCalibrationFixture().GetAPSCalData(&a, 0);
                return a;
            }());
            l.lc->SetupLensDeviceByChannel(0, &f, nullptr, &sensor, nullptr);
            const uint64_t offsets = uint64_t{0xFF9C} | uint64_t{200} << 16 | uint64_t{0x1980} << 32 | 7ull << 48;
            const int r =
                l.lc->Command4(37, 0, offsets, static_cast<uint16_t>(-5), static_cast<uint32_t>(-0x1A00), 0x1900);
            if (aps) answer = r, withAps = f.calls;
            else without = f.calls;
        }
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(withAps, "-100 200 25.500000 -5 -6656 6400 own;");
    EXPECT_EQ(without, "");
}

// The AF assist takes the host's version-5 record with its check word and
// gives it back with the record time of the import; a record whose size
// is not its version's, or whose check word is wrong, is dropped and
// changes nothing. Its properties reach it only through an AF driver.
TEST(LensController, AfAssistRecordAndProperties) {
    Camera c;
    int accepted = 9, tooLong = 9, badCrc = 9;
    uint32_t size = 0, resets = 0, tof = 0;
    uint16_t crc = 0;
    uint64_t when = 0;
    uint8_t flags = 9;
    std::vector<uint8_t> in(4089), out(4088);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
    in[0] = 5;
    in[3900] = 0, in[3904] = 0;  // the flags and exported bytes an export rewrites
    const uint16_t inCrc = CRC16Buff(in.data(), 4088, 0xFFFF);
    c.run([&] {
        Lens l;
        l.lc->SetupLensDeviceByChannel(0, &l.focus, nullptr, nullptr, nullptr);
        accepted = l.lc->AfAssistPFLCalibrationSet(0, in.data(), 4088, inCrc, 1000, 2000);
        std::vector<uint8_t> other(4089, 0x05);
        tooLong = l.lc->AfAssistPFLCalibrationSet(0, other.data(), 4087, CRC16Buff(other.data(), 4087, 0xFFFF), 5, 6);
        badCrc = l.lc->AfAssistPFLCalibrationSet(0, other.data(), 4088, 0x1111, 7, 8);
        l.lc->AfAssistPFLCalibrationGet(0, out.data(), 4088, &size, &crc, &when, &flags);
        l.lc->PropertyWrite(0, 1356, 0);
        l.lc->PropertyWrite(0, 1356, 1);
        l.lc->PropertyWrite(0, 1388, 2);
        l.lc->PropertyWrite(0, 1359, 4);
        resets = l.lc->AfDriver(0)->Assist()->Resets();
        tof = l.lc->AfDriver(0)->Assist()->TofMode();
    });
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(tooLong, -1);
    EXPECT_EQ(badCrc, -1);
    EXPECT_EQ(size, 4088u);
    EXPECT_EQ(crc, CRC16Buff(out.data(), 4088, 0xFFFF));
    EXPECT_EQ(when, 7u);  // the record time of the last import, kept even when it was dropped
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(out[3904], 1u);
    EXPECT_EQ(Camera::count("v 5 size mismatch, dropping"), 1u);
    EXPECT_EQ(Camera::count("v 5 invalid CRC, dropping"), 1u);
    EXPECT_TRUE(std::equal(out.begin() + 1, out.begin() + 3900, in.begin() + 1));
    EXPECT_EQ(resets, 1u);
    EXPECT_EQ(tof, 2u);
    EXPECT_EQ(Camera::count("DEBUFG SWT 1\n"), 1u);
}

// A frame's buffer set: the lens driver writes its fields into the host
// record where that record's header puts its sections, copies them into
// the second record (laid out elsewhere), writes the lens position into
// the focus frame's record and the object distance into the second AF
// record; a section the header puts past the record is left alone.
// The AF filter's request answered at once (here for the position the
// lens holds): its status, with the request's tag echoed, goes out at once,
// before the next frame begins, so that frame is measured. A move still
// settling is told with the frames, not before.
TEST(LensController, ARequestAnsweredAtOnceIsToldAtOnce) {
    Camera c;
    Block frame(sizeof(sMetaData)), afA(64), afB(64), record(sizeof(af::sAFMetaData));
    frame.data[offsetof(sMetaData, streamingMode)] = 1;
    std::vector<std::vector<uint8_t>> messages;
    size_t afterMove = 9;
    c.run([&] {
        Lens l;
        CPipe caf("LC2CAF", nullptr, 8);
        CObject consumer("CAF", nullptr);
        caf.AttachFilter(&consumer);
        l.lc->BindOutput(0, 0, 0, &caf);
        l.start0();
        l.lc->MoveToPosition(0, 120);
        ZIV_scheduler_pause(2000);
        CBuffer* set[6] = {&frame.buffer, nullptr, nullptr, &afA.buffer, &afB.buffer, nullptr};
        for (CBuffer* b : set)
            if (b) b->Activate();
        l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0), 6, set, 0, nullptr);
        auto drain = [&] {
            ruzMsg m{};
            while (caf.Pend(&m, 0) == 0) messages.emplace_back(m.body, m.body + 16);
        };
        drain();
        messages.clear();
        auto request = [&](uint16_t counter, uint16_t position) {
            af::sAFMetaData r{};
            r.status = 1, r.counter = counter, r.lensPosition = r.previousLensPosition = position;
            memcpy(record.data.data(), &r, sizeof r);
            CBuffer* in[1] = {&record.buffer};
            record.buffer.Activate();
            l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0) + 3, 1, in, 0, nullptr);
            drain();
        };
        request(1, 120);  // already there
        request(2, 90);   // a move that settles over frames
        afterMove = messages.size();
        l.stop(0);
        l.lc->BindOutput(0, 0, 0, nullptr);
    });
    ASSERT_EQ(afterMove, 1u);
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(messages[0][at] | messages[0][at + 1] << 8); };
    EXPECT_EQ(u16(0) & 0x7, 0);     // nothing pending
    EXPECT_EQ(u16(2) & 1, 1);       // the request seen
    EXPECT_EQ(u16(4), 1);           // its tag echoed
    EXPECT_EQ(u16(12), 120);        // the position it reports
    EXPECT_EQ(messages[0][15], 0);  // not moving
}

// A move the focus run set after a frame's exposure ended did not move
// that frame: its host AF section reports where the lens stood, not
// moving; a frame whose exposure ended after the move reports the move's
// target.
TEST(LensController, AFramesAfSectionReportsTheLensItWasExposedAt) {
    struct Run {
        uint64_t exposureEnd;
        uint16_t reported;
    } runs[] = {{1, 120}, {~0ull >> 1, 90}};
    for (Run& r : runs) {
        Camera c;
        Block start(sizeof(sMetaData)), frame(sizeof(sMetaData)), afA(64), afB(64), record(sizeof(af::sAFMetaData));
        HostRecord host(276, 276 + HostRecord::kInput, 276 + HostRecord::kInput + HostRecord::kAf);
        start.data[offsetof(sMetaData, streamingMode)] = 1;
        sMetaData m{};
        m.streamingMode = 1, m.exposureStart = r.exposureEnd - 1, m.exposureEnd = r.exposureEnd;
        memcpy(frame.data.data(), &m, sizeof m);
        c.run([&] {
            Lens l;
            l.start0();
            l.lc->MoveToPosition(0, 120);
            ZIV_scheduler_pause(2000);
            CBuffer* first[6] = {&start.buffer, nullptr, nullptr, &afA.buffer, &afB.buffer, nullptr};
            for (CBuffer* b : first)
                if (b) b->Activate();
            l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0), 6, first, 0, nullptr);
            af::sAFMetaData q{};
            q.status = 1, q.counter = 1, q.lensPosition = q.previousLensPosition = 90;
            memcpy(record.data.data(), &q, sizeof q);
            CBuffer* in[1] = {&record.buffer};
            record.buffer.Activate();
            l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0) + 3, 1, in, 0, nullptr);
            CBuffer* set[6] = {&frame.buffer, nullptr, &host.buffer, &afA.buffer, &afB.buffer, nullptr};
            for (CBuffer* b : set)
                if (b) b->Activate();
            l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0), 6, set, 0, nullptr);
            l.stop(0);
        });
        const uint32_t af = host.get<uint32_t>(32);
        EXPECT_EQ(host.get<uint16_t>(af + 3390), r.reported) << r.exposureEnd;
        if (r.exposureEnd == 1) {
            EXPECT_EQ(host.get<uint16_t>(af + 2790), 0u);
        }
    }
}

TEST(LensController, FrameBuffersCarryTheLensFields) {
    Camera c;
    Block frame(sizeof(sMetaData)), focus(sizeof(sMetaData)), afA(64), afB(64, 0x77);
    HostRecord host(276, 276 + HostRecord::kInput, 276 + HostRecord::kInput + HostRecord::kAf);
    HostRecord copy(276 + HostRecord::kAf, 276, 276 + HostRecord::kInput + HostRecord::kAf);
    HostRecord shortRecord(276, 276 + HostRecord::kInput, 276 + HostRecord::kInput);  // no room for its AF section
    HostRecord wild(0xFFFFFFF0u, 100, 276 + HostRecord::kInput + HostRecord::kAf);    // past the record; in the header
    uint32_t afFrames = 0, lensFrames = 0, posted = 0, length = 0;
    uint8_t message[16] = {};
    for (size_t i = 0; i < 16; ++i) afA.data[i] = static_cast<uint8_t>(0xC0 + i);
    c.run([&] {
        Lens l;
        CPipe caf("LC2CAF", nullptr, 4);
        CObject consumer("CAF", nullptr);
        caf.AttachFilter(&consumer);
        l.lc->BindOutput(0, 0, 0, &caf);
        l.start0();
        l.lc->MoveToPosition(0, 201);
        l.lc->Command(32, 0, 1234);
        ZIV_scheduler_pause(2000);
        CBuffer* set[6] = {&frame.buffer, &focus.buffer, &host.buffer, &afA.buffer, &afB.buffer, &copy.buffer};
        for (CBuffer* b : set) b->Activate();
        l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0), 6, set, 0, nullptr);
        CBuffer* shortSet[3] = {&frame.buffer, nullptr, &shortRecord.buffer};
        frame.buffer.Activate(), shortRecord.buffer.Activate();
        l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0), 3, shortSet, 0, nullptr);
        CBuffer* wildSet[3] = {&frame.buffer, nullptr, &wild.buffer};
        frame.buffer.Activate(), wild.buffer.Activate();
        l.lc->BufferProcessor(l.lc->InputIndexGet(0, 0, 0), 3, wildSet, 0, nullptr);
        afFrames = l.lc->AfDriver(0)->AfFrames();
        lensFrames = l.lc->LensDriver(0)->Frames();
        ruzMsg m{};
        while (caf.Pend(&m, 0) == 0) {
            ++posted, length = m.Length();
            memcpy(message, m.body, sizeof message);
        }
        l.stop(0);
        l.lc->BindOutput(0, 0, 0, nullptr);
    });
    EXPECT_EQ(posted, 1u);  // the second set has no AF records
    EXPECT_EQ(length, 16u);
    // The frame's lens status from the AF driver: nothing pending, the
    // position measured and reported, not moving.
    const uint8_t status[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 201, 0, 201, 0, 0, 0};
    EXPECT_TRUE(std::equal(message, message + 16, status));
    EXPECT_EQ(lensFrames, 3u);
    EXPECT_TRUE(std::all_of(wild.data.begin() + 276, wild.data.end(), [](uint8_t b) { return b == 0xAA; }));
    EXPECT_TRUE(std::all_of(wild.data.begin() + 32 + 4, wild.data.begin() + 276, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(afFrames, 1u);
    EXPECT_EQ(focus.get<int16_t>(offsetof(sMetaData, lensPosition)), 201);
    for (const HostRecord* r : {&host, &copy}) {
        const uint32_t in = r->get<uint32_t>(20), af = r->get<uint32_t>(32);
        EXPECT_EQ(r->get<int16_t>(in + 0x150), 41);
        EXPECT_EQ(r->get<uint32_t>(in + 0x1A4), 1u);  // no motion sample in the frame
        EXPECT_EQ(r->get<uint32_t>(in + 0x1A8), 0u);
        EXPECT_EQ(r->get<uint32_t>(in + 0x1D0), 0u);
        EXPECT_EQ(r->data[in + 0x306], 0u);
        EXPECT_EQ(r->data[af + 0xD40], 0u);
        EXPECT_EQ(r->get<uint16_t>(af + 3390), 201u);  // the AF driver's lens position, not moving
        EXPECT_EQ(r->get<uint16_t>(af + 2774), 201u);
        EXPECT_EQ(r->get<uint16_t>(af + 2790), 0u);
        EXPECT_EQ(r->get<uint32_t>(af + 2724), 0xDEADBEEFu);  // no request completed yet
        EXPECT_EQ(r->data[in + 0x151 + 1], 0xAA);             // nothing between the fields
    }
    EXPECT_EQ(shortRecord.get<int16_t>(276 + 0x150), 41);
    EXPECT_TRUE(std::all_of(shortRecord.data.begin() + 276 + HostRecord::kInput, shortRecord.data.end(),
                            [](uint8_t b) { return b == 0xAA; }));
    // The distance the lens was measured in focus at, not the one the host
    // asked for: no step has run.
    EXPECT_EQ(afB.get<int32_t>(0), 0);
    // Channel 0's from its actuator (uncalibrated: -1), the others' none.
    EXPECT_EQ(afB.get<int32_t>(4), -1);
    for (int s = 1; s < 6; ++s) EXPECT_EQ(afB.get<int32_t>(4 + 4 * s), 0) << s;
}

// A channel's stop parks its lens through the focus machine and completes
// only once the park has, the actuator's standby wait included (also when
// no frame began a focus run); a move on
// the stopped channel is refused and reaches no actuator.
TEST(LensController, AStopWaitsForThePark) {
    Camera c;
    std::vector<uint16_t> moves;
    bool timerBack = false;
    uint8_t state = 9;
    c.run([&] {
        Lens l;
        l.focus.parkWaitNs = 3000000;
        l.start0();
        l.lc->MoveToPosition(0, 120);
        ZIV_scheduler_pause(5000);
        l.stop(0);
        state = l.lc->State(0);
        timerBack = l.lc->AfDriver(0)->StepTimer() == nullptr;
        l.lc->MoveToPosition(0, 90);
        ZIV_scheduler_pause(5000);
        moves = l.focus.moves;
    });
    EXPECT_EQ(moves, (std::vector<uint16_t>{120, 0}));
    EXPECT_EQ(state, CLensController::kStopped);
    EXPECT_TRUE(timerBack);
    EXPECT_EQ(Camera::count("Unexpected focus still parking"), 0u);
}

// The AF driver's properties: the AF assist's tuning parameter (0-15,
// "Unsupported" before one is chosen), completion by time, sub-steps and
// the open-loop position reported.
TEST(LensController, AfDriverPropertiesReachTheDriver) {
    Camera c;
    uint32_t refusedParam = 0, param = 0;
    int32_t value = 0;
    bool byTime = true, subSteps = true, openLoop = false;
    c.run([&] {
        Lens l;
        l.start0();
        l.lc->PropertyWrite(0, 1380, 5);  // none chosen yet
        l.lc->PropertyWrite(0, 1379, 16);
        refusedParam = l.lc->AfDriver(0)->TuningParam();
        l.lc->PropertyWrite(0, 1379, 15);
        l.lc->PropertyWrite(0, 1380, static_cast<uint32_t>(-7));
        param = l.lc->AfDriver(0)->TuningParam();
        value = l.lc->AfDriver(0)->TuningValue();
        l.lc->PropertyWrite(0, 1387, 0);
        l.lc->PropertyWrite(0, 1473, 0);
        l.lc->PropertyWrite(0, 1474, 2);
        byTime = l.lc->AfDriver(0)->CompleteByTime();
        subSteps = l.lc->AfDriver(0)->SubStepEnabled();
        openLoop = l.lc->AfDriver(0)->ReportsOpenLoopPosition();
        l.stop(0);
    });
    EXPECT_EQ(Camera::count("TuningParamValueSet: Unsupported (5)"), 1u);
    EXPECT_EQ(Camera::count("TuningParamSelect: fParam 16 exceeds max 16"), 1u);
    EXPECT_EQ(refusedParam, 0x7FFFFFFEu);
    EXPECT_EQ(param, 15u);
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(byTime);
    EXPECT_FALSE(subSteps);
    EXPECT_TRUE(openLoop);
}

// Data on pin 0 switches the stabiliser's mode; pin 4's spot data reaches
// the AF assist; short data does nothing. SpecialFn posts only its three.
TEST(LensController, DataPinsAndSpecialFn) {
    Camera c;
    bool switching = false, exited = true;
    uint32_t mode = 0, spots = 9, status = 0;
    float median = 0;
    unsigned long long validate = 9, other = 9;
    c.run([&] {
        Lens l;
        l.lc->SetupLensDeviceByChannel(0, &l.focus, nullptr, nullptr, nullptr);
        uint8_t enter[5] = {3, 0, 0, 0, 1};
        l.lc->DataProcessor(l.lc->InputIndexGet(0, 0, 0), 5, enter);
        switching = l.lc->LensDriver(0)->OisSwitching();
        mode = l.lc->LensDriver(0)->OisModeBeforeSwitch();
        enter[4] = 0;
        l.lc->DataProcessor(l.lc->InputIndexGet(0, 0, 0), 4, enter);  // too short
        exited = !l.lc->LensDriver(0)->OisSwitching();
        uint8_t spot[9] = {2};
        const float m = 1.5f;
        memcpy(spot + 1, &m, 4);
        l.lc->DataProcessor(l.lc->InputIndexGet(0, 0, 4), 9, spot);
        l.lc->DataProcessor(l.lc->InputIndexGet(0, 0, 4), 3, spot);
        CLensCtrlAFAssist* a = l.lc->AfDriver(0)->Assist();
        spots = a->Spots(), status = a->SpotStatus(), median = a->SpotMedian();
        validate = l.lc->SpecialFn(0, 0, 0, 3);
        other = l.lc->SpecialFn(0, 0, 1, 3);
    });
    EXPECT_TRUE(switching);
    EXPECT_EQ(mode, 4u);  // the mode before the switch
    EXPECT_FALSE(exited);
    EXPECT_EQ(spots, 1u);
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(median, 1.5f);
    EXPECT_EQ(validate, 0u);  // full-rate data on this reader
    EXPECT_EQ(other, 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The sensor interface's vertical sync: each rise (bit 2) stamps the
// blanking end, from which the AF driver keeps the frame period; a stopped
// channel has given its interrupt back.
TEST(LensController, BlankingEndsGiveTheAfDriverItsFramePeriod) {
    Camera c;
    uint64_t period = 0, after = 0, expected = 0;
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        ASSERT_NE(drv, nullptr);
        {
            Lens l;
            l.start0();
            drv->Unmask(2);  // the capture's: it owns the interface
            for (int frame = 0; frame < 3; ++frame) {
                c.board.fe_config().raise(0x724, 1u << 2);
                ZIV_scheduler_pause(25000);
                c.board.fe_config().raise(0x724, 1u << 3);
                ZIV_scheduler_pause(8333);
            }
            period = l.lc->AfDriver(0)->FramePeriod();
            expected = 33333;  // µs
            l.stop(0);
            c.board.fe_config().raise(0x724, 1u << 2);
            ZIV_scheduler_pause(40000);
            after = l.lc->AfDriver(0)->FramePeriod();
            drv->Mask(2);
        }
    });
    EXPECT_NEAR(static_cast<double>(period), static_cast<double>(expected), expected / 100.0);
    EXPECT_EQ(after, period);
}

struct TempSensor : CImageSensorSim {
    TempSensor() : CImageSensorSim("TempSensor", nullptr, nullptr) {}
    float SensorTemperatureReadTrigger() override { return ++reads, 40.5f; }
    float SensorTemperatureGet() override { return 40.5f; }
    uint32_t reads = 0;
};

// Once a blanking end was seen, the channel's sensor is read every 250
// ticks (the first at once); none before.
TEST(LensController, SensorTemperatureIsReadEveryQuarterSecondOnceFramesRun) {
    Camera c;
    uint32_t before = 9, during = 0;
    float kept = 0;
    c.run(
        [&] {
            CConfigDrv* drv = CConfigDrv::Instance(nullptr);
            ASSERT_NE(drv, nullptr);
            TempSensor sensor;
            {
                Lens l;
                ASSERT_EQ(l.lc->SetupLensDeviceByChannel(0, &l.focus, nullptr, &sensor, nullptr), 0);
                l.lc->ChannelStartAsync(0);
                l.lc->WaitForChannelStartDone(0);
                drv->Unmask(2);
                ZIV_scheduler_pause(300000);
                before = sensor.reads;
                c.board.fe_config().raise(0x724, 1u << 2);
                ZIV_scheduler_pause(1000000);
                during = sensor.reads;
                kept = l.lc->LensDriver(0)->SensorTemperature();
                l.stop(0);
                drv->Mask(2);
            }
        },
        3000000);
    EXPECT_EQ(before, 0u);
    EXPECT_GE(during, 4u);
    EXPECT_LE(during, 5u);
    EXPECT_FLOAT_EQ(kept, 40.5f);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A stabiliser that logs what it is asked, with the time of each step.
struct Ois : OisQuiet {
    Ois() : OisQuiet("Ois") {}
    uint32_t Reset() override { return step("reset"), 0; }
    uint32_t Start() override { return step("start"), 0; }
    void SetOISBias(uint32_t on) override { step(on ? "bias on" : "bias off"); }
    uint32_t OisTriggerPositionRead() override { return step("read"), 0; }
    uint32_t OisGetPosition(int32_t* x, int32_t* y) override { return step("position"), *x = -5, *y = 7, 0; }
    void OisGetLastPositionWoFudge(int32_t*, int32_t*) override { step("last"); }
    void step(const char* what) { steps.push_back(what), times.push_back(IspTimeCodeGet()); }
    std::vector<std::string> steps;
    std::vector<uint64_t> times;
};

// The lens position is read once with the bias on, 5 ms after the start,
// and the stabiliser left reset with its bias off; none without one.
TEST(LensController, LensPositionReadsTheStabiliserOnce) {
    Camera c;
    uint64_t position = 0, none = 9;
    std::vector<std::string> steps;
    std::vector<uint64_t> times;
    uint64_t fiveMs = 0;
    c.run([&] {
        const CConfigDrv* drv = CConfigDrv::Instance(nullptr);  // the ISP's clock
        ASSERT_NE(drv, nullptr);
        fiveMs = 5000 * CConfigDrv::tick_per_sec / 1000000;
        {
            Ois ois;
            Lens l;
            l.lc->SetupLensDeviceByChannel(0, &l.focus, &ois, nullptr, nullptr);
            ois.steps.clear(), ois.times.clear();  // the driver's set-up reads the position once
            position = l.lc->GetLensPosition(0);
            none = l.lc->GetLensPosition(1);
            steps = ois.steps, times = ois.times;
        }
    });
    EXPECT_EQ(position, uint64_t{0xFFFFFFFBu} | uint64_t{7} << 32);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"reset", "bias on", "start", "read", "position", "last", "reset", "bias off"}));
    ASSERT_EQ(times.size(), 8u);
    EXPECT_GT(fiveMs, 0u);
    EXPECT_GE(times[3] - times[2], fiveMs);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The focus loop through the controller's own task: the mode and target
// facades reach the channel's driver, the 1 kHz tick's reads complete on
// its event semaphore, and the lens settles at the host's 100 µm.
TEST(LensController, TheFocusLoopRunsOnTheControllersTask) {
    Camera c;
    int32_t measured = 0, device = 0, openLoop = 0, target = 0;
    int32_t distance = 0, optical = 0, expectDistance = 1, expectOptical = 1;
    int32_t sensorE = 0, sensorW = 0, zOffset = 1, expectZOffset = 0, temperature = 0;
    uint64_t mode = 0;
    double lensUm = 0;
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
            ASSERT_TRUE(af);
            af->Start();
            {
                sApsCalData lens{};
                CApsCalibrationFixture().GetAPSCalData(&lens, 0);
                RecordSensor sensor(lens);  // the simulated lens's module record
                Lens l;
                ASSERT_EQ(l.lc->SetupLensDeviceByChannel(0, af, nullptr, &sensor, nullptr), 0);
                ASSERT_EQ(l.lc->ChannelStartAsync(0), 0);
                ASSERT_EQ(l.lc->WaitForChannelStartDone(0), 0);
                EXPECT_EQ(l.lc->ApsRunModeSet(0, 1), 0);
                EXPECT_EQ(l.lc->ApsPositionSet(0, 25600), 0);
                ZIV_scheduler_pause(300000);
                CLensCtrlDrv::sApsPositionRecord p{};
                EXPECT_EQ(l.lc->ApsPositionGet(0, &p), 0);
                measured = p.measured, device = p.device, openLoop = p.openLoop, target = p.target;
                sensorE = p.sensorE, sensorW = p.sensorW, zOffset = p.zOffset, temperature = p.temperature;
                expectZOffset = af->APSGetZOffset();
                // The host's distance query: the last step's object
                // distance and optical focus position.
                uint64_t distances = 0, unused = 0;
                EXPECT_EQ(l.lc->Query(33, 0, &distances, &unused), 0);
                optical = static_cast<int32_t>(static_cast<uint32_t>(distances >> 32));
                distance = static_cast<int32_t>(static_cast<uint32_t>(distances));
                expectOptical = af->APSGetOpticalFocusPosition(measured);
                expectDistance = af->APSGetObjectDistance(expectOptical);
                l.lc->Query(25, 0, &mode);
                lensUm = c.board.lens().position_um();
                EXPECT_GE(l.lc->LensDriver(0)->CompletedReads(), 290u);
                l.stop(0);
            }
            delete af;
            delete smb;
        },
        1000000);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(target, 25600);
    EXPECT_NEAR(measured, 25600, 256);
    EXPECT_EQ(device, measured);
    EXPECT_NEAR(lensUm, 100, 1.0);
    EXPECT_EQ(optical, expectOptical);
    EXPECT_EQ(distance, expectDistance);
    // The record's other words: the lens away from its rest reads on both
    // sensors; the actuator's Z offset; no temperature read, so 25 °C.
    EXPECT_NE(sensorE, 0);
    EXPECT_NE(sensorW, 0);
    EXPECT_EQ(zOffset, expectZOffset);
    EXPECT_EQ(temperature, 25 * 256);
}

}  // namespace
}  // namespace camtest
