// The internal pipe's panel temperature on the simulated board: boot makes
// the temperature and 2D compensators and the temperature monitor, the
// sensor grid of a panel with a 2D backlight, and after late_init the
// monitor carries the SMC's panel temperature into the temperature
// compensator's key once a second.
#include <cstring>
#include <vector>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/colour/temp_monitor.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/platform/tests/smc_rig.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

constexpr int32_t kOne = 0x10000;
constexpr GLB::RuntimeProperty kDisableTempComp = 99;

// A panel with a 2D backlight, as far as boot's sensor grid asks.
class GridPipe : public Pipe {
public:
    bool has_2d_backlight_alt() override { return true; }
};

class PipeTemperature : public pipe_test::FrameTest {};

// The 2560 x 1600 panel, with the silicon word boot checks on s.
Pipe::Platform panel(block_test::Stream& s, uint32_t silicon = 0xA010B) {
    s.stream.write(0x46020, &silicon, 1);
    Pipe::Platform platform;
    platform.displayWidth = 2560, platform.displayHeight = 1600;
    return platform;
}

bool boot(Pipe* pipe, block_test::Stream& s, const Pipe::Platform& platform) {
    return pipe->init(platform) && pipe->did_boot(&s.stream);
}

// Boot binds the monitor to both compensators, gives it the grid of the
// 2560 x 1600 panel (17 positions per axis: five sensors, the edge, eleven
// steps of about 16 pixels past it; a position before the panel's start is
// 0) and starts it with 30-second intervals; without a 2D backlight there
// is no grid. An external pipe has none of them.
TEST_F(PipeTemperature, BootMakesTheMonitorAndTheGridOfA2DBacklight) {
    std::vector<int32_t> x, y, plainX;
    bool started = false, bound = false, external = true, pointExternal = true;
    run_linked([&] {
        block_test::Stream s;
        Pipe::Platform platform = panel(s);
        auto* grid = new GridPipe();
        ASSERT_TRUE(boot(grid, s, platform));
        const GLB::TempMonitorHandler* m = grid->temperature_monitor();
        ASSERT_NE(m, nullptr);
        started = m->enabled() && m->interval() == 30.0f;
        bound = grid->compensator_2d() && grid->temperature_compensator() && grid->has_point_temp_sensor();
        x.assign(m->grid_axis(0), m->grid_axis(0) + 17);
        y.assign(m->grid_axis(1), m->grid_axis(1) + 17);
        grid->release();
        auto* plain = new Pipe();
        ASSERT_TRUE(boot(plain, s, platform));
        plainX.assign(plain->temperature_monitor()->grid_axis(0), plain->temperature_monitor()->grid_axis(0) + 17);
        plain->release();
        platform = panel(s, 0xB010B);
        platform.external = true;
        auto* ext = new Pipe();
        ASSERT_TRUE(boot(ext, s, platform));
        external = ext->temperature_monitor() || ext->compensator_2d() || ext->temperature_compensator();
        pointExternal = ext->has_point_temp_sensor();
        ext->release();
    });
    EXPECT_TRUE(started);
    EXPECT_TRUE(bound);
    // 10.393701 pixels a millimetre from the centre (1280, 800), in single
    // precision, truncated: -122.9 mm is 2.6 px, -89.8 mm is -133 px.
    EXPECT_EQ(x, (std::vector<int32_t>{2, 641, 1280, 1918, 2557, 2560, 2576, 2592, 2608, 2624, 2640, 2656, 2672, 2688,
                                       2704, 2720, 2736}));
    EXPECT_EQ(y, (std::vector<int32_t>{0, 333, 800, 1266, 1733, 1600, 1616, 1632, 1648, 1664, 1680, 1696, 1712, 1728,
                                       1744, 1760, 1776}));
    EXPECT_EQ(plainX, std::vector<int32_t>(17, 0));
    EXPECT_FALSE(external);
    EXPECT_FALSE(pointExternal);
    EXPECT_TRUE(lines_with("TempMonitorHandler init failed").empty());
}

// Started with the pipeline, the monitor reads the SMC's TVDz each second:
// a change of the panel's temperature reaches the temperature
// compensator's key within a second; `DisableTempComp` stops the readings.
TEST_F(PipeTemperature, ThePanelTemperatureReachesTheCompensatorEachSecond) {
    std::vector<int32_t> keys;
    size_t readsWhileDisabled = 99;
    uint32_t state = 99;
    auto commands = [this] {
        size_t n = 0;
        for (const sim::GlazonSmc::Command& c : board_->smc().commands())
            n += (c.payload & 0xff) == sim::GlazonSmc::kRead;
        return n;
    };
    run_linked(
        [&] {
            QumbSMCService* smc = smc_rig::start();
            ASSERT_NE(smc, nullptr);
            pipe_test::Session session;
            session.pipe = new Pipe();
            session.pipe->set_smc_service(smc);
            ASSERT_TRUE(session.open(session.pipe));
            Pipe& pipe = *session.pipe;
            state = pipe.temperature_monitor()->state();
            // Armed by late_init's choice: the first reading a second later.
            ZIV_scheduler_pause(1100000);
            keys.push_back(pipe.temperature_compensator()->key());
            board_->set_temperature("TVDz", 41.25f);
            ZIV_scheduler_pause(1000000);
            keys.push_back(pipe.temperature_compensator()->key());
            EXPECT_EQ(session.pipeline->props()->setProp<GLB::kBoolean>(kDisableTempComp, 1), 0u);
            const size_t before = commands();
            board_->set_temperature("TVDz", 10.0f);
            ZIV_scheduler_pause(3000000);
            readsWhileDisabled = commands() - before;
            keys.push_back(pipe.temperature_compensator()->key());
            session.close();
        },
        8000000);
    EXPECT_EQ(state, uint32_t(GLB::TempMonitorHandler::kPoint));
    EXPECT_EQ(keys, (std::vector<int32_t>{25 * kOne, int32_t(41.25 * kOne), int32_t(41.25 * kOne)}));
    EXPECT_EQ(readsWhileDisabled, 0u);
    EXPECT_TRUE(lines_with("get_0D_sensor_value failed").empty());
}

// Counts what the 2D compensator tells its listeners.
struct CountingListener : GLB::CompensatorListener {
    void attach(GLB::TableCompensator*) override {}
    void table_changed() override { ++tables; }
    void key_changed() override { ++keys; }
    int tables = 0, keys = 0;
};

int32_t word_at(const std::vector<uint8_t>& r, size_t offset) {
    int32_t v;
    std::memcpy(&v, &r[offset], 4);
    return v;
}

// Without a product service the second table's load answers false and
// leaves the 2D compensator as it was: a host table (the 2D record: version
// 1, flags bit 0, bounds 15.0 and 35.0 at 8 and 12, entries {key, R, G, B}
// from 28, count 3 at 348) stays in use and no listener is told.
TEST_F(PipeTemperature, WithoutAProductServiceTheSecondTableKeepsWhatItHas) {
    std::vector<uint8_t> before(1788), after(1788);
    bool loaded = true;
    int tables = -1, keys = -1;
    run_linked([&] {
        block_test::Stream s;
        auto* pipe = new Pipe();
        ASSERT_TRUE(boot(pipe, s, panel(s)));
        GLB::TemperatureCompensator2D* grid = pipe->compensator_2d();
        ASSERT_NE(grid, nullptr);
        std::vector<uint8_t> r(1788, 0);
        auto put = [&r](size_t offset, int32_t v) { std::memcpy(&r[offset], &v, 4); };
        put(0, 1);
        r[4] = 1;
        put(8, 15 * kOne), put(12, 35 * kOne), put(24, kOne);
        for (int32_t i = 0; i < 3; ++i) {
            put(28 + 16 * size_t(i), (10 + 10 * i) * kOne);
            for (size_t c = 1; c <= 3; ++c) put(28 + 16 * size_t(i) + 4 * c, kOne);
        }
        put(348, 3);
        EXPECT_EQ(grid->set_2d(r.data(), uint32_t(r.size())), 0u);
        grid->get_2d(before.data(), uint32_t(before.size()));
        CountingListener counter;
        grid->add_listener(&counter);
        loaded = pipe->load_compensation_table();
        tables = counter.tables, keys = counter.keys;
        grid->get_2d(after.data(), uint32_t(after.size()));
        pipe->release();
    });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(word_at(before, 348), 3) << "the host table took";
    EXPECT_EQ(word_at(after, 348), 3);
    EXPECT_EQ(word_at(after, 28 + 16), 20 * kOne) << "the host's second key, not the default's 4095.0";
    EXPECT_EQ(word_at(after, 8), 15 * kOne);
    EXPECT_EQ(word_at(after, 12), 35 * kOne);
    EXPECT_EQ(tables, 0);
    EXPECT_EQ(keys, 0);
}

}  // namespace
