// The flash sequence: its table's roads from a request to the cool-off's
// end, the pin's edges and the LED's levels on the way, the cool-off's
// length, the resets and the bounds that keep the LED from staying lit; a
// filter's flash request refused while one runs.
#include <string>
#include <vector>

#include "camera/frame/capture/capture_flash.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

using F = CCaptureFlash;

// A strobe that notes what the sequence asks of it.
class CFlashStrobe : public CStrobeDriver {
public:
    CFlashStrobe() : CStrobeDriver("FlashStrobe", nullptr, nullptr, nullptr, 1) {}
    uint64_t IDGet() const override { return 0x3566; }
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return calls.push_back("standby"), lit = 0, 0; }
    void FlagSet(bool on) override { calls.push_back(on ? "done on" : "done off"); }
    void PowerOff() override { lit = 0; }
    uint32_t SetStrobe(uint16_t a, uint16_t b) override {
        calls.push_back("strobe " + std::to_string(a << 8 | b));
        return 0;
    }
    uint32_t DurationGet() override { return 0; }
    uint32_t GetCStrMax() override { return 0x5A5A; }
    uint32_t GetCPreMax() override { return 0x1212; }
    void PreFlashRegisterSet(uint32_t reg) override { calls.push_back("preflash " + std::to_string(reg)), lit = reg; }
    uint32_t PreFlashLevelLookup(uint32_t, uint32_t) override { return 640; }
    void FlashDurationGet(int32_t* a, uint32_t* b) const override { *a = dutyA, *b = dutyB; }
    void GetExtFlashParams(sExternalFlashParams* p) override { *p = ext; }
    std::vector<std::string> calls;
    uint32_t lit = 0;
    int32_t dutyA = 350;
    uint32_t dutyB = 10;
    sExternalFlashParams ext{};
};

// A sensor whose flash-out pin the test watches.
class CFlashSensor : public CImageSensorDummy {
public:
    CFlashSensor() : CImageSensorDummy("FlashSensor", nullptr) {}
    void FlashOutRequest(bool on) override { calls.push_back(on ? "hold" : "low"); }
    void FlashOutPulseConfig(uint32_t start, uint32_t length) override {
        calls.push_back("pulse " + std::to_string(static_cast<int32_t>(start)) + " " + std::to_string(length));
    }
    void FlashOutTrigger() override { calls.push_back("trigger"); }
    float ReadOutTimeGet(int32_t) const override { return 10000.0f; }
    std::vector<std::string> calls;
};

struct Host : CCaptureFlash::IHost {
    CStrobeDriver* FlashStrobe() override { return strobe; }
    CImageSensor* FlashSensor() override { return sensor; }
    bool FlashFocusDevice() override { return focus; }
    uint32_t FlashRateQ8() override { return rate; }
    void FlashTimerStart(uint32_t ms) override { timer = static_cast<int64_t>(ms); }
    void FlashTimerStop() override { timer = -1; }
    bool FlashLensController() override { return lens; }
    bool FlashLensMove(uint32_t mode, bool toFlash) override {
        moves.push_back({mode, toFlash});
        return true;
    }
    bool FlashStreamRuns() override { return runs; }
    const char* FlashName() override { return "TestIC"; }
    void FlashTrace(uint32_t) override {}
    uint64_t FlashNowUs() override { return 0; }
    int FlashDbgLevel() override { return 20; }
    CStrobeDriver* strobe = nullptr;
    CImageSensor* sensor = nullptr;
    bool focus = false;
    uint32_t rate = 7680;  // 30 fps
    int64_t timer = -1;    // the armed time-out (ms), -1 none
    bool lens = false, runs = false;
    std::vector<std::pair<uint32_t, bool>> moves;
};

// The sequence with its own machine registry when the rig has none.
template <typename Body>
void WithFlash(Body body) {
    Camera c;
    c.run([&] {
        CFSM* own = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            CFlashStrobe strobe;
            CFlashSensor sensor;
            Host h;
            h.strobe = &strobe;
            h.sensor = &sensor;
            F f(h);
            ASSERT_TRUE(f.Create("TestIC"));
            body(f, h, strobe, sensor);
        }
        delete own;
    });
}

// A frame end as the filter posts it: the frame state, then the frame done.
void FrameEnd(F& f) {
    f.Post(F::evFlashState);
    f.Post(F::evFrameDone);
}

// Request to the armed main flash: preflash on a frame end, its exposure
// and white balance, the delay, the main flash's exposure and its
// settings on the sensor.
void ToMainArmed(F& f) {
    f.Post(F::evRequest);
    FrameEnd(f);
    f.Post(F::evAEUpdate);
    f.Post(F::evAWBDone);
    f.Post(F::evTimer);
    f.Post(F::evAEUpdate);
    f.Post(F::evAEApplied);
}

struct FlashRun {
    std::vector<int> states;
    std::vector<int> history;        // the main-flash frames' history mark at each state
    std::vector<uint32_t> aeStates;  // what the frames tell the exposure filter
    uint32_t flashFrames = 0;
    std::vector<std::string> strobe, pin;
    int64_t bound = -1, coolOff = -1;
    int afterCoolOff = -1;
};

// With `frames` main-flash frames at 30 fps.
FlashRun RunFlash(uint32_t frames, int32_t dutyA = 350, uint32_t dutyB = 10) {
    FlashRun r;
    WithFlash([&](F& f, Host& h, CFlashStrobe& s, CFlashSensor& sensor) {
        CStrobeDriver::strobe_hi_period_frames = frames;
        s.dutyA = dutyA, s.dutyB = dutyB;
        f.Post(F::evRequest);
        r.states.push_back(f.State()), r.history.push_back(f.MainFlashWithHistory());
        FrameEnd(f);
        r.states.push_back(f.State()), r.history.push_back(f.MainFlashWithHistory());
        r.aeStates.push_back(f.Record().aeFlashState);
        f.Post(F::evAEUpdate);
        r.aeStates.push_back(f.Record().aeFlashState);
        f.Post(F::evAWBDone);
        r.states.push_back(f.State()), r.history.push_back(f.MainFlashWithHistory());
        r.aeStates.push_back(f.Record().aeFlashState);
        f.Post(F::evTimer);
        r.states.push_back(f.State()), r.history.push_back(f.MainFlashWithHistory());
        r.aeStates.push_back(f.Record().aeFlashState);
        f.Post(F::evAEUpdate);
        r.states.push_back(f.State()), r.history.push_back(f.MainFlashWithHistory());
        f.Post(F::evAEApplied);
        r.states.push_back(f.State()), r.history.push_back(f.MainFlashWithHistory());
        f.Post(F::evRisingSync);
        r.states.push_back(f.State()), r.history.push_back(f.MainFlashWithHistory());
        r.bound = h.timer;
        for (uint32_t n = 0; n < 10 && f.State() != F::kCooling; ++n) {
            f.Post(F::evRisingSync);
            FrameEnd(f);
            ++r.flashFrames;
        }
        r.coolOff = h.timer;
        r.history.push_back(f.MainFlashWithHistory());
        r.aeStates.push_back(f.Record().aeFlashState);
        f.Post(F::evTimer);
        r.afterCoolOff = f.State();
        r.strobe = s.calls;
        r.pin = sensor.calls;
    });
    CStrobeDriver::strobe_hi_period_frames = 2;
    return r;
}

// The road of a flash of n frames: preflash at the preflash register, the
// main flash at the strobe's, the pin pulsed (held for 4); armed at a
// rising sync, the pin reaches the sensor with the next frame, so the
// frame of that sync ends unlit and n lit ones follow; then a cool-off of
// frames x 25,600,000 / (b x rate) ms; a count of 0 fires one frame
// rather than never ending.
TEST(CaptureFlash, AFlashRunsPreflashMainFlashAndCoolOff) {
    struct Case {
        uint32_t frames, lit;
        int64_t coolOff;
        bool held;
        uint32_t Ends() const { return lit + 1; }  // the unlit frame the pin was written in, then the lit ones
    };
    const Case cases[] = {
        {2, 2, 666, false}, {3, 3, 1000, false}, {4, 4, 1333, true}, {1, 1, 333, false}, {0, 1, 333, false}};
    for (const Case& c : cases) {
        const FlashRun r = RunFlash(c.frames);
        EXPECT_EQ(r.states, (std::vector<int>{F::kArmed, F::kPreflash1, F::kDelay, F::kMainFlashAE, F::kAEDoneFirst,
                                              F::kMainArmed, F::kFirstFrame}))
            << c.frames;
        EXPECT_EQ(r.flashFrames, c.Ends()) << c.frames;
        EXPECT_EQ(r.aeStates, (std::vector<uint32_t>{2, 3, 0, 6, 1})) << c.frames;
        // Only once the main flash's settings are applied; not while the
        // filter still computes them, nor after.
        EXPECT_EQ(r.history, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 0})) << c.frames;
        EXPECT_EQ(r.coolOff, c.coolOff) << c.frames;
        EXPECT_EQ(r.afterCoolOff, F::kOff) << c.frames;
        // The bound: the frames' time and 100 ms.
        EXPECT_EQ(r.bound, c.Ends() * 1000 / 30 + 100) << c.frames;
        ASSERT_GE(r.strobe.size(), 3u);
        EXPECT_EQ(r.strobe[0], "preflash " + std::to_string(0x1212));
        EXPECT_EQ(r.strobe[1], "standby");
        EXPECT_EQ(r.strobe[2], "strobe " + std::to_string(0x5A5A));
        // The flash's end: its standby without the flash-done control,
        // which is back on once the pin is low.
        ASSERT_GE(r.strobe.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(r.strobe.end() - 3, r.strobe.end()),
                  (std::vector<std::string>{"done off", "standby", "done on"}))
            << c.frames;
        const std::vector<std::string> pin = c.held
                                                 ? std::vector<std::string>{"low", "hold", "low"}
                                                 : std::vector<std::string>{"low", "pulse 0 14200", "trigger", "low"};
        EXPECT_EQ(r.pin, pin) << c.frames;
    }
}

// Without a duty pair (a = -1) the cool-off is 200 ms; a zero divisor none.
TEST(CaptureFlash, TheCoolOffFollowsTheStrobesDutyPair) {
    EXPECT_EQ(RunFlash(3, -1, 10).coolOff, 200);
    EXPECT_EQ(RunFlash(3, 350, 0).coolOff, 0);
    EXPECT_EQ(F::CoolOffTime(350, 10, 3, 7680), 1000u);
    EXPECT_EQ(F::CoolOffTime(350, 10, 3, 0), 0u);
}

// A reset from every state of the sequence leaves nothing lit or armed
// and no flash capture: the strobe in standby, the pin low, the timer
// stopped; from the cooling
// states the cool-off goes on (the timer stays), and the next request waits.
TEST(CaptureFlash, EveryResetPutsTheStrobeInStandbyAndThePinLow) {
    struct Case {
        const char* name;
        std::vector<int> road;
        int state, after;
    };
    const std::vector<int> armed = {F::evRequest, F::evFlashState, F::evFrameDone, F::evAEUpdate,
                                    F::evAWBDone, F::evTimer,      F::evAEUpdate};
    auto with = [&](std::vector<int> tail) {
        std::vector<int> r = armed;
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    };
    const Case cases[] = {
        {"armed", {F::evRequest}, F::kArmed, F::kOff},
        {"preflash", {F::evRequest, F::evFrameDone}, F::kPreflash1, F::kOff},
        {"delay", {F::evRequest, F::evFrameDone, F::evAWBDone}, F::kDelay, F::kOff},
        {"main AE", {F::evRequest, F::evFrameDone, F::evAWBDone, F::evTimer}, F::kMainFlashAE, F::kOff},
        {"AE done", armed, F::kAEDoneFirst, F::kOff},
        {"main armed", with({F::evAEApplied}), F::kMainArmed, F::kOff},
        {"first frame", with({F::evAEApplied, F::evRisingSync}), F::kFirstFrame, F::kOff},
        {"flash frames", with({F::evAEApplied, F::evRisingSync, F::evFlashState, F::evFlashState}), F::kFlashFrames,
         F::kOff},
        {"cooling",
         with({F::evAEApplied, F::evRisingSync, F::evFlashState, F::evFlashState, F::evFlashState, F::evFrameDone}),
         F::kCooling, F::kCooling},
        {"waiting",
         with({F::evAEApplied, F::evRisingSync, F::evFlashState, F::evFlashState, F::evFlashState, F::evFrameDone,
               F::evRequest}),
         F::kWaitCooling, F::kCooling},
    };
    for (const Case& c : cases) {
        WithFlash([&](F& f, Host& h, CFlashStrobe& s, CFlashSensor& sensor) {
            for (int e : c.road) f.Post(e);
            ASSERT_EQ(f.State(), c.state) << c.name;
            s.calls.clear();
            sensor.calls.clear();
            const int64_t timer = h.timer;
            f.Post(F::evReset);
            EXPECT_EQ(f.State(), c.after) << c.name;
            EXPECT_EQ(s.calls, std::vector<std::string>{"standby"}) << c.name;
            EXPECT_EQ(sensor.calls, std::vector<std::string>{"low"}) << c.name;
            EXPECT_EQ(h.timer, c.after == F::kCooling ? timer : -1) << c.name;
            EXPECT_FALSE(f.MainArmed()) << c.name;
            EXPECT_FALSE(f.FlashCapture()) << c.name;  // its frames are no flash's
            if (c.after == F::kCooling) {
                f.Post(F::evRequest);
                EXPECT_EQ(f.State(), F::kWaitCooling) << c.name;
            }
        });
    }
}

// The flash's frame ends stop coming: its bound ends it, with the pin low
// and the cool-off started, whether it stopped on its first frame or later.
TEST(CaptureFlash, TheMainFlashEndsAtItsBoundWithoutFrameEnds) {
    for (const int frameEnds : {0, 1}) {
        WithFlash([&](F& f, Host& h, CFlashStrobe& s, CFlashSensor& sensor) {
            CStrobeDriver::strobe_hi_period_frames = 4;
            ToMainArmed(f);
            f.Post(F::evRisingSync);
            for (int n = 0; n < frameEnds; ++n) FrameEnd(f);
            EXPECT_EQ(h.timer, (4 + 1) * 1000 / 30 + 100);  // the unlit frame the pin was written in, then 4
            sensor.calls.clear();
            f.Post(F::evTimer);
            EXPECT_EQ(f.State(), F::kCooling) << frameEnds;
            EXPECT_EQ(sensor.calls, std::vector<std::string>{"low"}) << frameEnds;
            ASSERT_GE(s.calls.size(), 2u);
            EXPECT_EQ(s.calls[s.calls.size() - 2], "standby") << frameEnds;
            EXPECT_EQ(s.calls.back(), "done on") << frameEnds;
            EXPECT_EQ(h.timer, 1333) << frameEnds;  // four frames' cool-off
        });
        CStrobeDriver::strobe_hi_period_frames = 2;
        EXPECT_EQ(Camera::count("main flash ended by its bound"), 1u) << frameEnds;
    }
}

// A request while cooling waits in state 3 with its line and arms the
// flash when the cool-off ends; a sequence without a strobe ends at once
// after its main flash, with no cool-off.
TEST(CaptureFlash, ARequestWhileCoolingWaitsAndNoStrobeSkipsTheCoolOff) {
    WithFlash([&](F& f, Host&, CFlashStrobe&, CFlashSensor&) {
        ToMainArmed(f);
        f.Post(F::evRisingSync);
        FrameEnd(f);  // the frame the pin was written in
        FrameEnd(f);
        FrameEnd(f);
        ASSERT_EQ(f.State(), F::kCooling);
        EXPECT_FALSE(f.Busy());
        f.Post(F::evRequest);
        EXPECT_EQ(f.State(), F::kWaitCooling);
        EXPECT_TRUE(f.Busy());
        FrameEnd(f);
        EXPECT_EQ(f.State(), F::kWaitCooling);
        f.Post(F::evTimer);
        EXPECT_EQ(f.State(), F::kArmed);
    });
    EXPECT_EQ(Camera::count("TestIC:CIC_CMD_DO_FLASH: Waiting for strobe cool off. Expect delay."), 1u);
    WithFlash([&](F& f, Host& h, CFlashStrobe&, CFlashSensor&) {
        h.strobe = nullptr;
        ToMainArmed(f);
        f.Post(F::evRisingSync);
        FrameEnd(f);  // the frame the pin was written in
        FrameEnd(f);
        FrameEnd(f);
        EXPECT_EQ(f.State(), F::kOff);
        EXPECT_EQ(f.Record().preflashLevel, 256u);
        EXPECT_EQ(f.Record().aeFlashState, 1u);
    });
}

// With focus during the preflash the white balance's result starts the
// second preflash and the focus time-out; the time-out is logged and the
// preflash measured again; its white balance ends the preflash.
TEST(CaptureFlash, FocusDuringThePreflashRunsTheSecondPreflash) {
    WithFlash([&](F& f, Host& h, CFlashStrobe& s, CFlashSensor&) {
        h.focus = true;
        f.Settings().focusDuringPreflash = true;
        f.Post(F::evRequest);
        FrameEnd(f);
        f.Post(F::evAWBDone);
        EXPECT_EQ(f.State(), F::kPreflash2);
        EXPECT_EQ(h.timer, 4000);
        EXPECT_EQ(f.Record().oneShotAF, 1u);
        f.Post(F::evAEUpdate);
        EXPECT_EQ(f.Record().aeFlashState, 5u);
        s.calls.clear();
        f.Post(F::evTimer);
        EXPECT_EQ(h.timer, -1);
        EXPECT_EQ(s.calls, std::vector<std::string>{"preflash " + std::to_string(0x1212)});
        EXPECT_EQ(f.Record().aeFlashState, 4u);
        f.Post(F::evAWBDone);
        EXPECT_EQ(f.State(), F::kDelay);
        EXPECT_EQ(f.Record().aeFlashState, 0u);
    });
    EXPECT_EQ(Camera::count("TestIC:CIC_CMD_DO_FLASH: Flash focus timeout!"), 1u);
}

// The pulse's lead and extra time: 1800 and 2400 us, the strobe's own
// when it names them (flag B alone), or when longer (both flags).
TEST(CaptureFlash, ThePulseTakesTheStrobesLeadAndExtraByItsFlags) {
    struct Case {
        uint64_t flags;
        uint32_t lead, extra;
        const char* pulse;
    };
    const Case cases[] = {
        {0x0000, 500, 3000, "pulse 0 14200"},  {0x0100, 500, 3000, "pulse 0 13500"},
        {0x0101, 500, 3000, "pulse 0 14800"},  {0x0101, 2000, 100, "pulse 0 14400"},
        {0x0001, 2000, 3000, "pulse 0 14200"},
    };
    for (const Case& c : cases) {
        WithFlash([&](F& f, Host&, CFlashStrobe& s, CFlashSensor& sensor) {
            s.ext.word0 = c.flags;
            s.ext.word1 = c.lead | c.extra << 16;
            ToMainArmed(f);
            ASSERT_EQ(sensor.calls.size(), 3u);
            EXPECT_EQ(sensor.calls[1], c.pulse) << std::hex << c.flags;
        });
    }
}

struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 0, nullptr, false) {}
    using CImageCaptureCore::Initialization;
    void Streaming() { mStreamingStarted = true; }
    void SensorSet(CImageSensor* s) {
        mSensor = s;
        mExposure.SensorSet(s);
    }
    size_t Queued() { return mAeQueues[0].UpdateQueueSize(); }
};

// A filter's flash request arms its sequence and is refused (-1, with its
// line) while it runs; the stream's stop resets it.
// The flash's stabiliser mode (1 or 8) is switched on through the lens
// controller at the preflash's end, stretching a 20 ms delay to 50, and
// switched back at the first frame end after the main flash; without the
// lens controller, a running stream or such a mode the delay stays.
TEST(CaptureFlash, TheStabiliserModeSwitchStretchesTheDelayAndIsUndone) {
    struct Case {
        uint32_t mode;
        bool lens, runs;
        int64_t delay;
        std::vector<std::pair<uint32_t, bool>> moves;
    };
    const Case cases[] = {{1, true, true, 50, {{1, true}, {1, false}}},
                          {8, true, true, 50, {{8, true}, {8, false}}},
                          {1, false, true, 20, {}},
                          {1, true, false, 20, {}},
                          {4, true, true, 20, {}}};
    for (const Case& c : cases) {
        WithFlash([&](F& f, Host& h, CFlashStrobe&, CFlashSensor&) {
            h.lens = c.lens, h.runs = c.runs;
            f.Settings().focusMode = c.mode;
            f.Settings().delayMs = 20;
            f.Post(F::evRequest);
            FrameEnd(f);
            f.Post(F::evAEUpdate);
            f.Post(F::evAWBDone);
            EXPECT_EQ(f.State(), F::kDelay) << c.mode;
            EXPECT_EQ(h.timer, c.delay) << c.mode << c.lens << c.runs;
            f.Post(F::evTimer);
            f.Post(F::evAEUpdate);
            f.Post(F::evAEApplied);
            for (uint32_t n = 0; n < 10 && f.State() != F::kCooling; ++n) {
                f.Post(F::evRisingSync);
                FrameEnd(f);
            }
            FrameEnd(f);  // the cool-off's first frame end switches it back
            EXPECT_EQ(h.moves, c.moves) << c.mode << c.lens << c.runs;
            FrameEnd(f);
            EXPECT_EQ(h.moves, c.moves) << "once";
        });
    }
    // An abort after the switch switches it back.
    WithFlash([&](F& f, Host& h, CFlashStrobe&, CFlashSensor&) {
        h.lens = h.runs = true;
        f.Settings().focusMode = 1;
        f.Post(F::evRequest);
        FrameEnd(f);
        f.Post(F::evAEUpdate);
        f.Post(F::evAWBDone);
        f.Post(F::evReset);
        EXPECT_EQ(f.State(), F::kOff);
        EXPECT_EQ(h.moves, (std::vector<std::pair<uint32_t, bool>>{{1, true}, {1, false}}));
    });
}

TEST(CaptureFlash, AFiltersFlashRequestIsRefusedWhileAFlashRuns) {
    int first = 1, second = 1, stateAfter = -1;
    Camera c;
    c.run([&] {
        CFSM* own = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            Filter f;
            f.Initialization();
            ASSERT_NE(f.Flash(), nullptr);
            uint8_t k[160] = {};
            first = f.CmdProcessor(36, 48, 0, k);
            second = f.CmdProcessor(36, 48, 0, k);
            f.Flash()->Post(F::evReset);
            stateAfter = f.Flash()->State();
            delete drv;
        }
        delete own;
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(stateAfter, F::kOff);
    EXPECT_EQ(Camera::count("TestIC:CIC_CMD_DO_FLASH fail: previous flash in progress Armed"), 1u);
}

// The host's manual exposures (18, 93) while a flash request is under way
// are left, and still succeed; once the flash is off they are queued.
TEST(CaptureFlash, AManualExposureDuringAFlashRequestIsLeft) {
    size_t queuedDuring = 9, queuedAfter = 0;
    Camera c;
    c.run([&] {
        CFSM* own = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            CFlashSensor sensor;
            Filter f;
            f.Initialization();
            f.SensorSet(&sensor);
            f.Streaming();
            ASSERT_NE(f.Flash(), nullptr);
            uint8_t request[160] = {};
            EXPECT_EQ(f.CmdProcessor(36, 48, 0, request), 0);
            uint8_t manual[160] = {};
            const uint32_t us = 10000;
            memcpy(manual + 16, &us, sizeof us);
            EXPECT_EQ(f.CmdProcessor(18, 48, 0, manual), 0);
            EXPECT_EQ(f.CmdProcessor(93, 60, 0, manual), 0);
            queuedDuring = f.Queued();
            f.Flash()->Post(F::evReset);
            EXPECT_EQ(f.CmdProcessor(93, 60, 0, manual), 0);
            queuedAfter = f.Queued();
            f.SensorSet(nullptr);
            delete drv;
        }
        delete own;
    });
    EXPECT_EQ(queuedDuring, 0u);
    EXPECT_GT(queuedAfter, 0u);
    EXPECT_EQ(Camera::count("manual exposure (command 18) left: a flash request is under way"), 1u);
    EXPECT_EQ(Camera::count("manual exposure (command 93) left: a flash request is under way"), 1u);
}

}  // namespace
}  // namespace camtest
