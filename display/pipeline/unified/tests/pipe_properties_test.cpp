// The pipe's runtime properties as its boot registers them: the defaults
// (the loader's arguments among them), the compensators' switches, the
// callbacks that need the register stream, the properties that clear
// themselves and the backlight's direct settings.
#include <algorithm>
#include <map>
#include <vector>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/blockmgr/block_request.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/lateral_leakage.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/colour/temp_monitor.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/startup/boot_args.h"

namespace {

using GLB::kBoolean;
using GLB::kIOFixed;
using GLB::kUInt32;
using qumb_test::lines_with;

constexpr uint32_t kNoStream = 0x80000104u, kUnsupported = 0x8000000bu, kPoweredOn = 0x80000006u;
constexpr uint32_t kNoLevel = 0xFFFFFFFFu;

// The slots a deriving pipe fills: each records the stream it was given.
struct SlotPipe : GLB::UPPipe, GLB::BacklightSetter {
    CorvaneRegisterStream* stream = nullptr;
    bool point = false, map = false;
    uint32_t answer = 0;  // what the filled slots answer
    std::vector<std::string> calls;
    std::vector<float> milliAmps;
    std::vector<uint32_t> dac;

    GLB::UnifiedPipeline* owner = nullptr;
    CorvaneRegisterStream* current_stream() override { return stream; }
    GLB::UnifiedPipeline* pipeline_owner() const override { return owner; }
    bool has_point_temp_sensor() override { return point; }
    bool has_2d_temp_map() override { return map; }
    uint32_t slot(const char* name, CorvaneRegisterStream* s) {
        calls.push_back(std::string(name) + (s == stream ? "" : " (other stream)"));
        return answer;
    }
    uint32_t omkv_enable_changed(CorvaneRegisterStream* s) override { return slot("enable", s); }
    uint32_t omkv_logs_changed(CorvaneRegisterStream* s) override { return slot("logs", s); }
    uint32_t omkv_fixed_rr_changed(CorvaneRegisterStream* s) override { return slot("fixed_rr", s); }
    uint32_t omkv_normal_mode_changed(CorvaneRegisterStream* s) override { return slot("normal_mode", s); }
    bool sizeKnown = false;
    bool active_size(uint32_t* width, uint32_t* height) override {
        *width = sizeKnown ? 800 : 0, *height = sizeKnown ? 600 : 0;
        return sizeKnown;
    }
    // BacklightSetter
    void set_backlight_level(uint32_t) override {}
    bool panel_visible() const override { return true; }
    bool display_asleep_now() override { return false; }
    void publish_brightness_scale(uint32_t) override {}
    uint32_t set_backlight_milliamps(float mA) override {
        milliAmps.push_back(mA);
        return 0;
    }
    uint32_t set_backlight_dac(uint32_t level) override {
        dac.push_back(level);
        return 0;
    }
};

// The owner's power flag, as its power sequence sets it.
struct PowerFlag : GLB::UnifiedPipeline {
    static void set(GLB::UnifiedPipeline* owner, bool on) {
        auto setter = &PowerFlag::set_power_states;
        (owner->*setter)(on, on);
    }
};

class PipeProperties : public driver_test::Driver {
protected:
    // A pipeline over a fresh pipe whose boot registered its properties.
    struct Rig {
        SlotPipe* pipe = nullptr;
        GLB::UnifiedPipeline* pipeline = nullptr;
        GLB::PropMgr* props = nullptr;
        void open(const std::function<void(SlotPipe&)>& prepare = {}) {
            GLB::registerFramebufferCallees();
            pipe = new SlotPipe();
            pipe->init();
            pipe->set_ready(true);
            pipe->set_backlight_setter(pipe);
            if (prepare) prepare(*pipe);
            pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
            ASSERT_NE(pipeline, nullptr);
            props = pipeline->props();
            pipe->owner = pipeline;
            pipe->add_runtime_properties(*props);
        }
        uint32_t value(GLB::RuntimeProperty id) const {
            // (unregistered: 0xDEAD)
            GLB::PropBase* p = props->find(id);
            return p ? p->value() : 0xDEADu;
        }
        void close() {
            pipeline->release();
            pipe->set_compensators(nullptr, nullptr);
            pipe->set_2d_compensator(nullptr);
            pipe->set_temperature_monitor(nullptr);
            pipe->release();
        }
    };
    void allow_boot_args() {
        std::vector<uint8_t> info(21, 0);
        info[0] = 3, info[16] = 1, info[20] = 1;
        ASSERT_TRUE(h.loader().patch("BtIn", info));
    }
};

constexpr const char* kArgs =
    "glb_omkv_cdfd=1 glb_omkv_prc=0 glb_omkv_ca=0 glb_pdc=0 glb_omkv_logs=1 glb_pcc_logs=1 glb_forced_rr=48 "
    "glb_panic_ca_oob=1 glb_panic_ca_imparity=1 glb_panic_stuck_polarity=1";
const std::map<uint32_t, uint32_t> kFromArgs = {{70, 1}, {71, 0},  {72, 0}, {109, 0}, {69, 1},
                                                {68, 1}, {67, 48}, {84, 1}, {85, 1},  {86, 1}};

std::map<uint32_t, uint32_t> read_values(const GLB::PropMgr& props, const std::map<uint32_t, uint32_t>& ids) {
    std::map<uint32_t, uint32_t> out;
    for (const auto& [id, v] : ids) {
        GLB::PropBase* p = props.find(GLB::RuntimeProperty(id));
        out[id] = p ? p->value() : 0xDEADu;
    }
    return out;
}

// Every row's default with nothing but the pipe; the loader's arguments
// count only while the loader allows them; the rows of absent handlers
// are not registered.
TEST_F(PipeProperties, RegistrationGivesEachDefault) {
    const std::map<uint32_t, uint32_t> plain = {
        {20, 0},       {19, 0},        {26, 0},        {25, 0},  {27, 0},   {28, 0}, {15, 0x10000}, {132, 1},
        {34, 0x10000}, {16, kNoLevel}, {17, kNoLevel}, {70, 0},  {71, 1},   {72, 1}, {81, 0},       {109, 1},
        {110, 1},      {111, 0},       {112, 1},       {113, 0}, {114, 0},  {74, 0}, {75, 0},       {69, 0},
        {68, 0},       {76, 0},        {67, 0},        {77, 1},  {78, 255}, {84, 0}, {85, 0},       {86, 0},
        {87, 0},       {82, 0},        {83, 0},        {80, 0},  {123, 0},
    };
    std::map<uint32_t, uint32_t> seen;
    bool leakage = true, overdrive = true;
    run_linked([&] {
        boot_args_set(kArgs, kBootArgsBytes);  // not allowed
        Rig rig;
        rig.open();
        seen = read_values(*rig.props, plain);
        leakage = rig.props->find(32) != nullptr;
        overdrive = rig.props->find(33) != nullptr;
        rig.close();
    });
    EXPECT_EQ(seen, plain);
    EXPECT_FALSE(leakage);
    EXPECT_FALSE(overdrive);
}

TEST_F(PipeProperties, TheLoadersArgumentsGiveTheirDefaults) {
    std::map<uint32_t, uint32_t> allowed;
    allow_boot_args();
    run_linked([&] {
        boot_args_set(kArgs, kBootArgsBytes);
        Rig rig;
        rig.open();
        allowed = read_values(*rig.props, kFromArgs);
        rig.close();
    });
    EXPECT_EQ(allowed, kFromArgs);
}

// The switches follow the compensators at boot and drive them after:
// "temperature-compensation" 2 leaves the 2D compensator on without a map,
// and registering its switch does not turn it off; the old id 25 logs
// itself deprecated and moves id 26.
TEST_F(PipeProperties, TheCompensatorSwitchesFollowAndDriveTheCompensators) {
    struct Case {
        bool twoDOn, map, point;
        uint32_t enable2D, defaultCorrection;
    };
    const Case cases[] = {
        {false, false, true, 0, 0},
        {true, true, false, 1, 1},
        {true, false, true, 1, 1},  // the value-2 case: the point sensor answers 27
        {true, false, false, 1, 0},
    };
    std::vector<std::vector<uint32_t>> got;
    std::vector<bool> stillOn;
    std::vector<uint32_t> statuses;
    bool twoDAfter25 = false, twoDAfter26 = true, temperatureAfter20 = true, monitorDefault = true;
    run_linked([&] {
        for (const Case& c : cases) {
            GLB::TemperatureCompensator temperature(nullptr);
            GLB::TemperatureCompensator2D twoD(nullptr);
            GLB::TempMonitorHandler monitor(nullptr, nullptr);
            twoD.set_enabled(c.twoDOn);
            Rig rig;
            rig.open([&](SlotPipe& p) {
                p.map = c.map, p.point = c.point;
                p.set_compensators(&temperature, nullptr);
                p.set_2d_compensator(&twoD);
                p.set_temperature_monitor(&monitor);
            });
            got.push_back({rig.value(20), rig.value(26), rig.value(25), rig.value(27)});
            stillOn.push_back(twoD.is_enabled());
            if (&c == &cases[1]) {
                monitorDefault = monitor.default_correction();
                statuses.push_back(rig.props->setProp<kBoolean>(26, 0));
                twoDAfter26 = twoD.is_enabled();
                statuses.push_back(rig.props->setProp<kBoolean>(25, 0));
                statuses.push_back(rig.props->setProp<kBoolean>(25, 1));
                twoDAfter25 = twoD.is_enabled();
                statuses.push_back(rig.props->setProp<kBoolean>(20, 0));
                temperatureAfter20 = temperature.is_enabled();
                statuses.push_back(rig.value(26));
            }
            rig.close();
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i], (std::vector<uint32_t>{1, c.enable2D, c.twoDOn, c.defaultCorrection})) << i;
        EXPECT_EQ(stillOn[i], c.twoDOn) << i;
    }
    EXPECT_TRUE(monitorDefault);
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0, 0, 0, 1}));
    EXPECT_FALSE(twoDAfter26);
    EXPECT_TRUE(twoDAfter25);
    EXPECT_FALSE(temperatureAfter20);
    // Only the host's uses of the old id, not its registration.
    EXPECT_EQ(lines_with("GLB UPPipe: using property enable2DUniformityCorrection, which is deprecated").size(), 2u);
}

// Without a register stream the stream's callbacks answer 0x80000104 and
// the value stays; with one each change reaches its slot once with that
// stream, a repeated value not at all, and the slot's status is answered
// (the base's unsupported slots keep the old value).
TEST_F(PipeProperties, StreamCallbacksNeedTheCurrentStream) {
    std::vector<uint32_t> without, values, with, sizes;
    std::vector<std::string> calls;
    run_linked([&] {
        Rig rig;
        rig.open();
        for (GLB::RuntimeProperty id : {70, 71, 72, 109, 110, 74, 69, 68, 77})
            without.push_back(rig.props->setProp<kBoolean>(id, !rig.value(id)));
        without.push_back(rig.props->setProp<kUInt32>(67, 30));
        without.push_back(rig.props->setProp<kUInt32>(78, 10));
        values = {rig.value(70), rig.value(71), rig.value(67), rig.value(78)};
        int dummy = 0;
        rig.pipe->stream = reinterpret_cast<CorvaneRegisterStream*>(&dummy);
        rig.pipe->calls.clear();
        with.push_back(rig.props->setProp<kBoolean>(70, 1));
        with.push_back(rig.props->setProp<kBoolean>(70, 1));  // unchanged
        with.push_back(rig.props->setProp<kBoolean>(69, 1));
        with.push_back(rig.props->setProp<kUInt32>(67, 30));
        const uint32_t widthBefore = rig.pipeline->display_width();
        rig.pipe->sizeKnown = true;
        with.push_back(rig.props->setProp<kBoolean>(76, 1));
        sizes = {widthBefore, rig.pipeline->display_width(), rig.pipeline->display_height()};
        rig.pipe->answer = 0x80000007u;
        with.push_back(rig.props->setProp<kBoolean>(109, 0));
        with.push_back(rig.props->setProp<kBoolean>(74, 1));  // the base's slot
        with.push_back(rig.value(109));
        with.push_back(rig.value(74));
        with.push_back(rig.value(70));
        calls = rig.pipe->calls;
        rig.close();
    });
    EXPECT_EQ(without, std::vector<uint32_t>(11, kNoStream));
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 1, 0, 255}));
    EXPECT_EQ(with, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0x80000007u, kUnsupported, 1, 0, 1}));
    EXPECT_EQ(calls, (std::vector<std::string>{"enable", "logs", "fixed_rr", "normal_mode", "enable"}));
    // Normal mode asks the owner to load its display size first.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{0, 800, 600}));
}

// The properties that clear themselves read false after being set, with
// their own refusals: a powered panel refuses the CA reset, a
// panel without self refresh refuses always-on timing.
TEST_F(PipeProperties, SelfClearingPropertiesReadFalseAfterASet) {
    std::vector<uint32_t> statuses, values;
    run_linked([&] {
        Rig rig;
        rig.open();
        for (GLB::RuntimeProperty id : {82, 83, 81}) {
            statuses.push_back(rig.props->setProp<kBoolean>(id, 1));
            values.push_back(rig.value(id));
        }
        PowerFlag::set(rig.pipeline, true);
        statuses.push_back(rig.props->setProp<kBoolean>(81, 1));
        values.push_back(rig.value(81));
        statuses.push_back(rig.props->setProp<kBoolean>(GLB::RuntimeProperties::AOTEnable, 1));
        values.push_back(rig.value(GLB::RuntimeProperties::AOTEnable));
        values.push_back(rig.pipe->aot_enable_requested());
        rig.close();
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0, 0, kPoweredOn, kUnsupported}));
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lines_with("GLB: AOT not supported.").size(), 1u);
}

// The backlight's current (16.16 mA) and DAC code go to the backlight
// service unless they are 0xFFFFFFFF; registration sends neither.
TEST_F(PipeProperties, TheBacklightsDirectSettingsSkipTheNoLevelValue) {
    std::vector<float> milliAmps;
    std::vector<uint32_t> dac, statuses;
    run_linked([&] {
        Rig rig;
        rig.open();
        statuses.push_back(rig.props->setProp<kIOFixed>(16, 0x28000));
        statuses.push_back(rig.props->setProp<kIOFixed>(16, kNoLevel));
        statuses.push_back(rig.props->setProp<kUInt32>(17, 700));
        statuses.push_back(rig.props->setProp<kUInt32>(17, kNoLevel));
        statuses.push_back(rig.props->setProp<kUInt32>(17, 0));
        milliAmps = rig.pipe->milliAmps;
        dac = rig.pipe->dac;
        rig.close();
    });
    EXPECT_EQ(statuses, std::vector<uint32_t>(5, 0));
    EXPECT_EQ(milliAmps, (std::vector<float>{2.5f}));
    EXPECT_EQ(dac, (std::vector<uint32_t>{700, 0}));
}

}  // namespace

namespace {

using Settings = GLB::UPPipe::BootSettings;

bool same(const Settings& a, const Settings& b) {
    return a.bicsMode == b.bicsMode && a.latencyStats == b.latencyStats &&
           a.normalModeDisallowed == b.normalModeDisallowed && a.panicM3ErrDetect == b.panicM3ErrDetect &&
           a.rackDebug == b.rackDebug;
}

// "bics_mode" 5 is refused as secure mode 0 with its line; the others are
// taken as given; the owner's system type 2 gives BICS mode 1 and forbids
// normal mode unless an argument says otherwise. The mode is published.
TEST_F(PipeProperties, TheLoadersArgumentsChooseTheBicsModeAndThePipesFlags) {
    struct Case {
        const char* args;
        uint32_t systemType;
        Settings expected;
    };
    const Case cases[] = {
        {"", 0, {0, true, false, 0, 0}},
        {"", 2, {1, true, true, 0, 0}},
        {"bics_mode=5", 2, {0, true, true, 0, 0}},
        {"bics_mode=1 glb_latency_stats=0 glb_disallow_normal_mode=0", 2, {1, false, false, 0, 0}},
        {"glb_latency_stats=3 glb_disallow_normal_mode=7 glb_panic_m3_err_detect=4 glb_rack_debug=1",
         0,
         {0, true, true, 4, 1}},
    };
    std::vector<Settings> got;
    std::vector<bool> allowed;
    uint32_t published = 99;
    allow_boot_args();
    run_linked([&] {
        for (const Case& c : cases) {
            boot_args_set(c.args, kBootArgsBytes);
            SlotPipe pipe;
            pipe.init();
            pipe.read_boot_settings(c.systemType);
            got.push_back(pipe.boot_settings());
            allowed.push_back(pipe.normal_mode_allowed());
        }
        boot_args_set("bics_mode=1", kBootArgsBytes);
        Rig rig;
        rig.open();
        rig.pipe->init_boot_settings(rig.pipeline);
        rig.close();
    });
    auto found = pipeline_host_->numbers().find("bics_mode");
    if (found != pipeline_host_->numbers().end()) published = found->second;
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(same(got[i], cases[i].expected)) << cases[i].args << " / " << cases[i].systemType;
        EXPECT_EQ(allowed[i], !cases[i].expected.normalModeDisallowed) << i;
    }
    EXPECT_EQ(lines_with("GLB set_bics_mode: Illegal bics mode requested; setting secure mode").size(), 1u);
    EXPECT_EQ(published, 1u);
}

// Not allowed: every argument is ignored, and the system type alone
// chooses.
TEST_F(PipeProperties, WithoutTheLoadersPermissionTheSystemTypeChooses) {
    std::vector<Settings> got;
    run_linked([&] {
        boot_args_set("bics_mode=1 glb_latency_stats=0 glb_rack_debug=1", kBootArgsBytes);
        for (uint32_t type : {0u, 2u}) {
            SlotPipe pipe;
            pipe.init();
            pipe.read_boot_settings(type);
            got.push_back(pipe.boot_settings());
        }
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(same(got[0], {0, true, false, 0, 0}));
    EXPECT_TRUE(same(got[1], {1, true, true, 0, 0}));
}

}  // namespace

namespace {

// A pipe with a lateral-leakage handler and a block manager of its own.
struct LeakagePipe : SlotPipe {
    GLB::LateralLeakageHandler handler;
    GLB::Lock lock;
    unsigned notified = 0;
    LeakagePipe() {
        blockManager_ = new GLB::BlockManager(&lock, nullptr);
        handler.set_listener([](void* c) { ++static_cast<LeakagePipe*>(c)->notified; }, this);
    }
    ~LeakagePipe() override { delete blockManager_; }
    GLB::LateralLeakageHandler* lateral_leakage() const override {
        return const_cast<GLB::LateralLeakageHandler*>(&handler);
    }
};

uint32_t block_call(GLB::BlockManager* manager, uint32_t direction, int32_t type, uint32_t size,
                    const std::vector<uint8_t>& data, std::vector<uint8_t>* out = nullptr) {
    GLB::BlockRequest r = {};
    r.type = type;
    r.size = size;
    std::vector<uint8_t> area(GLB::BlockRequest::kDataBytes, 0);
    std::copy(data.begin(), data.end(), area.begin());
    r.data = area.data();
    std::vector<uint8_t> reply(GLB::BlockRequest::kDataBytes, 0xEE);
    const uint32_t status = GLB::run_block_request(manager, direction, r, direction == 0 ? reply.data() : nullptr);
    if (out) *out = reply;
    return status;
}

// With a lateral-leakage handler: `enableLatLeakComp` (default true) sets
// the handler's enable and tells its listener on every change; block type
// 36 reads the handler's state, 35 takes a curve record whose blob the
// buffer descriptor (key 1, address at 344, length at 352) names, and
// refuses one that names none.
TEST_F(PipeProperties, TheLateralLeakageHandlerHasItsSwitchAndItsBlockTypes) {
    uint32_t initial = 0, statusOff = 99, noBlob = 0, wrongSize = 0, noGet = 0, noSet = 0;
    unsigned notifiedAtBoot = 0, notifiedAfter = 0;
    std::vector<uint8_t> stateOn, stateOff;
    run_linked([&] {
        auto* pipe = new LeakagePipe();
        pipe->init();
        GLB::PropMgr props(nullptr, nullptr);
        pipe->add_runtime_properties(props);
        initial = props.getVal<kBoolean>(32);
        notifiedAtBoot = pipe->notified;
        int dummy = 0;
        pipe->did_power_on(reinterpret_cast<CorvaneRegisterStream*>(&dummy));
        GLB::BlockManager* m = pipe->block_manager();
        block_call(m, 0, 36, 64, {}, &stateOn);
        statusOff = props.setProp<kBoolean>(32, 0);
        notifiedAfter = pipe->notified;
        block_call(m, 0, 36, 64, {}, &stateOff);
        std::vector<uint8_t> curve(360, 0);
        curve[0] = 1;  // key 1, but no address or length
        noBlob = block_call(m, 1, 35, 360, curve);
        wrongSize = block_call(m, 1, 35, 359, curve);
        noGet = block_call(m, 0, 35, 360, curve);
        noSet = block_call(m, 1, 36, 64, {});
        pipe->release();
    });
    EXPECT_EQ(initial, 1u);
    EXPECT_EQ(notifiedAtBoot, 1u);
    EXPECT_EQ(statusOff, 0u);
    EXPECT_EQ(notifiedAfter, 2u);
    ASSERT_GE(stateOn.size(), 64u);
    EXPECT_EQ(stateOn[0], 1u);  // version 1
    EXPECT_EQ(stateOn[4], 1u);  // enabled
    EXPECT_EQ(stateOff[4], 0u);
    for (size_t i = 64; i < stateOn.size(); ++i) ASSERT_EQ(stateOn[i], 0u) << i;
    EXPECT_EQ(noBlob, 0x80000001u);
    EXPECT_EQ(wrongSize, 0x80000001u);
    EXPECT_EQ(noGet, 0x8000000bu);
    EXPECT_EQ(noSet, 0x8000000bu);
}

}  // namespace
