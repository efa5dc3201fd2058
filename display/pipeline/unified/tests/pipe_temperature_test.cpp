// The pipe's panel temperature: "temperature-compensation" choosing the
// temperature and 2D compensators at boot, and the sensor monitor of
// late_init reading what `DisableTempComp` leaves it once a second, on
// virtual time, through the temperature monitor into the compensators.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/colour/temp_monitor.h"
#include "display/framebuffer/colour/tests/fake_smc.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/tests/service_host_fixture.h"
#include "display/pipeline/unified/unified_pipeline.h"

namespace {

using qumb_test::lines_with;

constexpr int32_t kOne = 0x10000;
constexpr GLB::RuntimeProperty kEnable2D = 26, kDisableTempComp = 99;

using colour_test::key;

// The pipe's sensor answers, as a platform pipe gives them.
struct SensorPipe : GLB::UPPipe {
    bool point = false, map = false;
    uint32_t target = 0;
    bool has_point_temp_sensor() override { return point; }
    bool has_2d_temp_map() override { return map; }
    uint32_t get_tunables_target() override { return target; }
};

using Smc = colour_test::FakeSmc;

class PipeTemperature : public unified_test::ServiceHostDriver {
protected:
    size_t asked(const std::string& selector) const {
        size_t n = 0;
        for (const std::string& c : answers_->calls()) n += c == selector;
        return n;
    }
};

// Value 2 turns the temperature compensator off and the 2D one on; the 2D
// one is on with a 2D map whatever the value; absent counts as 0. "D206"
// follows each boot without a PMU service.
TEST_F(PipeTemperature, TheTemperatureCompensationValueChoosesTheCompensators) {
    struct Case {
        const char* tag;
        int64_t value;  // -1: absent
        bool map;
        bool temperatureOn, twoDOn;
    };
    const Case cases[] = {
        {"GLBS", -1, false, true, false},
        {"PROV", 0, true, true, true},
        {"PROD", 2, false, false, true},
        {"PMUS", 1, false, true, false},
    };
    for (const Case& c : cases)
        if (c.value >= 0) services_->set_number(key(c.tag), "temperature-compensation", uint64_t(c.value));
    std::vector<std::pair<bool, bool>> enabled;
    run_linked([&] {
        for (const Case& c : cases) {
            SensorPipe pipe;
            pipe.init();
            pipe.map = c.map;
            GLB::TemperatureCompensator temperature(nullptr);
            GLB::TemperatureCompensator2D twoD(nullptr);
            pipe.set_compensators(&temperature, nullptr);
            pipe.set_2d_compensator(&twoD);
            GLB::UPIOSvcProxy* product = GLB::UPIOSvcProxy::withService(key(c.tag));
            pipe.init_compensators(product, nullptr);
            enabled.push_back({temperature.is_enabled(), twoD.is_enabled()});
            product->release();
            pipe.set_compensators(nullptr, nullptr);
            pipe.set_2d_compensator(nullptr);
        }
    });
    ASSERT_EQ(enabled.size(), std::size(cases));
    for (size_t i = 0; i < enabled.size(); ++i) {
        EXPECT_EQ(enabled[i].first, cases[i].temperatureOn) << cases[i].tag;
        EXPECT_EQ(enabled[i].second, cases[i].twoDOn) << cases[i].tag;
    }
    EXPECT_EQ(asked("D206"), std::size(cases));
}

// The pipeline with a sensor pipe whose monitor late_init's share started.
struct Rig {
    SensorPipe* pipe = nullptr;
    GLB::UnifiedPipeline* pipeline = nullptr;
    GLB::TemperatureCompensator temperature{nullptr};
    GLB::TemperatureCompensator2D twoD{nullptr};
    GLB::TempMonitorHandler* monitor = nullptr;
    Smc smc;

    void open(bool point, bool map, bool register2D, uint32_t target = 0) {
        GLB::registerFramebufferCallees();
        pipe = new SensorPipe();
        pipe->init();
        pipe->point = point, pipe->map = map, pipe->target = target;
        pipe->set_ready(true);
        pipeline = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
        ASSERT_NE(pipeline, nullptr);
        monitor = new GLB::TempMonitorHandler(Smc::read, &smc);
        ASSERT_TRUE(monitor->init(pipe, &twoD, &temperature));
        monitor->start(30.0f);
        pipe->set_compensators(&temperature, nullptr);
        pipe->set_2d_compensator(&twoD);
        pipe->set_temperature_monitor(monitor);
        if (register2D) pipeline->props()->addTypedProp<GLB::kBoolean>(kEnable2D, 0, nullptr, nullptr, nullptr);
        pipe->start_temperature_monitor(pipeline->props(), pipeline->event_manager());
    }
    uint32_t choose(bool disabled) { return pipeline->props()->setProp<GLB::kBoolean>(kDisableTempComp, disabled); }
    void close() {
        pipeline->release();  // its monitors go with it
        pipe->set_compensators(nullptr, nullptr);
        pipe->set_2d_compensator(nullptr);
        pipe->set_temperature_monitor(nullptr);
        pipe->release();
        delete monitor;
    }
};

// Without a sensor there is no monitor and no `DisableTempComp`; a 2D map
// counts only once `enable2DTemperatureCorrection` is registered.
TEST_F(PipeTemperature, NoSensorNoMonitor) {
    bool none = true, mapUnregistered = true, mapRegistered = false;
    run_linked([&] {
        for (int i = 0; i < 3; ++i) {
            Rig rig;
            rig.open(false, i > 0, i == 2);
            const bool registered = rig.pipeline->props()->find(kDisableTempComp) != nullptr;
            (i == 0 ? none : i == 1 ? mapUnregistered : mapRegistered) = registered;
            rig.close();
        }
    });
    EXPECT_FALSE(none);
    EXPECT_FALSE(mapUnregistered);
    EXPECT_TRUE(mapRegistered);
}

// The point sensor: the property's registration chooses it, and each
// second's reading becomes the temperature compensator's key; a failed
// read is logged and leaves the last key; `DisableTempComp` set stops the
// readings.
TEST_F(PipeTemperature, EachSecondThePointSensorMovesTheTemperatureKey) {
    std::vector<int32_t> keys;
    std::vector<uint32_t> states;
    size_t readsWhileDisabled = 99;
    run_linked(
        [&] {
            Rig rig;
            rig.open(true, false, false);
            rig.smc.keys[GLB::fourcc("TVDz")] = 25.0f;
            states.push_back(rig.monitor->state());
            ZIV_scheduler_pause(900000);
            keys.push_back(rig.temperature.key());  // not yet a second
            ZIV_scheduler_pause(200000);
            keys.push_back(rig.temperature.key());
            rig.smc.keys[GLB::fourcc("TVDz")] = 40.5f;
            ZIV_scheduler_pause(1000000);
            keys.push_back(rig.temperature.key());
            rig.smc.keys.erase(GLB::fourcc("TVDz"));
            ZIV_scheduler_pause(1000000);
            keys.push_back(rig.temperature.key());
            EXPECT_EQ(rig.choose(true), 0u);
            states.push_back(rig.monitor->state());
            const size_t before = rig.smc.reads.size();
            rig.smc.keys[GLB::fourcc("TVDz")] = 10.0f;
            ZIV_scheduler_pause(3000000);
            readsWhileDisabled = rig.smc.reads.size() - before;
            keys.push_back(rig.temperature.key());
            rig.close();
        },
        9000000);
    EXPECT_EQ(keys,
              (std::vector<int32_t>{0, 25 * kOne, int32_t(40.5 * kOne), int32_t(40.5 * kOne), int32_t(40.5 * kOne)}));
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(readsWhileDisabled, 0u);
    EXPECT_EQ(lines_with("GLB: TempMonitorHandler: using 0D").size(), 1u);
    EXPECT_EQ(lines_with("GLB: TempMonitorHandler: state is 1").size(), 1u);
    EXPECT_EQ(lines_with("GLB: TempMonitorHandler: state is 0").size(), 1u);
    EXPECT_EQ(lines_with("GLB: TempMonitorHandler::get_0D_sensor_value failed with 0x8000000a").size(), 1u);
}

// Both sensors: the point key each second and, from the sixth reading of
// the grid sensors, the 2D compensator's zones.
TEST_F(PipeTemperature, BothSensorsFeedBothCompensators) {
    int32_t key = 0;
    uint32_t state = 0;
    uint8_t record[GLB::record_2d::kBytes] = {};
    bool zonesAfterFive = true;
    run_linked(
        [&] {
            Rig rig;
            rig.open(true, true, true);
            rig.smc.keys[GLB::fourcc("TVDz")] = 30.0f;
            rig.smc.all_grid_sensors(25.0f);
            state = rig.monitor->state();
            ZIV_scheduler_pause(5500000);
            zonesAfterFive = rig.twoD.flags() & GLB::TableCompensator::kKeyPresent;
            ZIV_scheduler_pause(1000000);
            key = rig.temperature.key();
            rig.twoD.get_2d(record, sizeof record);
            rig.close();
        },
        9000000);
    EXPECT_EQ(state, 3u);
    EXPECT_EQ(key, 30 * kOne);
    EXPECT_FALSE(zonesAfterFive);
    int32_t p33 = 0;
    std::memcpy(&p33, record + GLB::record_2d::kZoneValues + 4 * (3 * 18 + 3), 4);
    EXPECT_EQ(p33, int32_t(double(float(0.892 * 25 + 2.31)) * 65536));
    EXPECT_EQ(lines_with("GLB: TempMonitorHandler: using both 0D and 2D").size(), 1u);
}

// The 2D map alone reads no point sensor, and a failed grid read is
// logged; on display target 6 the point sensor is TVL1 (and stays so for
// every monitor after).
TEST_F(PipeTemperature, TheMapAloneAndTheAlternatePointSensor) {
    std::vector<uint32_t> mapReads, targetReads;
    run_linked(
        [&] {
            {
                Rig rig;
                rig.open(false, true, true);
                rig.smc.all_grid_sensors(25.0f);
                ZIV_scheduler_pause(1100000);
                mapReads = rig.smc.reads;
                rig.smc.keys.erase(key("TTDs"));
                ZIV_scheduler_pause(1000000);
                rig.close();
            }
            Rig rig;
            rig.open(true, false, false, 6);
            rig.smc.keys[GLB::fourcc("TVL1")] = 33.0f;
            ZIV_scheduler_pause(1100000);
            targetReads = rig.smc.reads;
            EXPECT_EQ(rig.temperature.key(), 33 * kOne);
            rig.close();
        },
        5000000);
    EXPECT_EQ(mapReads.size(), 15u);  // TTDs and the fourteen sensors
    for (uint32_t k : mapReads) EXPECT_NE(k, GLB::fourcc("TVDz"));
    EXPECT_EQ(targetReads, std::vector<uint32_t>{GLB::fourcc("TVL1")});
    EXPECT_EQ(lines_with("GLB: TempMonitorHandler: using 2D").size(), 1u);
    EXPECT_EQ(lines_with("GLB: TempMonitorHandler::get_2D_sensor_value failed with 0x8000000a").size(), 1u);
}

// A pipe that goes before the manager holding its monitor takes the
// monitor along: the manager is left with nothing of it to free or run.
TEST_F(PipeTemperature, APipeThatGoesFirstTakesItsMonitorAlong) {
    bool freed = false;
    run_linked(
        [&] {
            Rig rig;
            rig.open(false, false, false);  // the pipeline's pipe: no monitor
            auto* events = new GLB::UPEvtMgr(rig.pipeline->gate(), rig.pipeline->getWorkloop());
            auto* pipe = new SensorPipe();
            pipe->init();
            pipe->point = true;
            GLB::TempMonitorHandler monitor(Smc::read, &rig.smc);
            ASSERT_TRUE(monitor.init(pipe, &rig.twoD, &rig.temperature));
            pipe->set_temperature_monitor(&monitor);
            GLB::PropMgr props(rig.pipeline->gate(), nullptr);
            pipe->start_temperature_monitor(&props, events);
            auto* probe = new GLB::UPEvtMon(6, nullptr, nullptr);  // slot 6 is taken while the pipe lives
            freed = events->add(probe) != 0;
            pipe->release();
            freed = freed && events->add(probe) == 0;
            ZIV_scheduler_pause(2500000);
            delete events;  // and the probe with it
            rig.close();
        },
        4000000);
    EXPECT_TRUE(freed);
}

}  // namespace
