// The panel temperature from the SMC's sensors: the grid model, one grid
// every sixth update, the substitute sensor, the override, and the records
// the bound compensators get.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/colour/temp_monitor.h"
#include "display/framebuffer/colour/tests/fake_smc.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/ref_counted.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using GLB::TempMonitorHandler;
using qumb_test::lines_with;

using Smc = colour_test::FakeSmc;

// Collects what the monitor hands on. set_sinks takes plain functions and a context pointer, so
// both callbacks are static and get the Sink back from self.
struct Sink {
    unsigned grids = 0;
    int32_t zones[18][18] = {};
    int32_t temperature = 0;
    static uint32_t grid(void* self, const int32_t z[18][18]) {
        auto* s = static_cast<Sink*>(self);
        ++s->grids;
        // The size is taken from the member because z has decayed to a pointer, and sizeof z would
        // give a row pointer's size instead of all 18 x 18 zones.
        std::memcpy(s->zones, z, sizeof s->zones);
        return 0;
    }
    static uint32_t panel(void* self, int32_t t) { return static_cast<Sink*>(self)->temperature = t, 0; }
};

class TempMonitor : public qumb_test::QumbTest {};

TEST_F(TempMonitor, TheGridModelEverySixthUpdate) {
    Sink sink;
    // The count after each call shows on which update a grid came out, not just how many there
    // were in the end.
    std::vector<unsigned> gridsAfter;
    run([&] {
        TempMonitorHandler t(nullptr, nullptr);
        t.set_sinks(Sink::grid, Sink::panel, &sink);
        float values[14];
        for (float& v : values) v = 25.0f;
        for (int i = 0; i < 6; ++i) {
            t.compute_2D_temperature(values);
            gridsAfter.push_back(sink.grids);
        }
    });
    // Five updates hand on nothing and the sixth hands on one grid.
    EXPECT_EQ(gridsAfter, (std::vector<unsigned>{0, 0, 0, 0, 0, 1}));
    // P33 = 0.892 x 25 + 2.31 = 24.61, in 16.16 truncated.
    EXPECT_EQ(sink.zones[3][3], int32_t(double(float(0.892 * 25 + 2.31)) * 65536));
    // The two outer corners repeat an inner zone: [0][0] takes the value of [1][1], and [17][17]
    // that of [5][5].
    EXPECT_EQ(sink.zones[0][0], sink.zones[1][1]);
    EXPECT_EQ(sink.zones[17][17], sink.zones[5][5]);
    // This zone is the mean of four modelled points, each rounded to float before the sum, and the
    // mean rounded again. At 25 degrees they are 23.985, 23.935, 23.7 and 24.61, so the mean is
    // about 24.0575. The last of them is the point checked at [3][3].
    EXPECT_EQ(sink.zones[2][2],
              int32_t(double(float((double(float(1.675 * 25 - 7.04 - 0.434 * 25)) +
                                    float(0.542 * 25 + 5.96 - 0.142 * 25 + 0.319 * 25) +
                                    float(0.331 * 25 - 1.75 + 0.53 * 25 + 0.157 * 25) + float(0.892 * 25 + 2.31)) /
                                   4)) *
                      65536));
}

TEST_F(TempMonitor, TheSubstituteSensorAndFailedReads) {
    Smc smc;
    std::vector<float> values(14, 0.0f);
    uint32_t failed = 0;
    run([&] {
        const char* keys[] = {"TR0P", "TBCT", "TCHP", "TPMP", "TIRP", "TKF0", "TMpT", "TPSP", "TW0P", "TIOP", "TDPT"};
        for (unsigned i = 0; i < 11; ++i) {
            uint32_t k = 0;
            // Packs the four characters with the first in the top byte. The cast to uint8_t keeps
            // a negative char from setting the bits above its own.
            for (int c = 0; c < 4; ++c) k = k << 8 | uint8_t(keys[i][c]);
            // Each key gets a different reading, 20 to 30 in list order, so a value landing in the
            // wrong slot would show. TDPT, the last, is the 30 expected in slot 10.
            smc.keys[k] = float(20 + i);
        }
        // With TTDs reading 0, the 35 stored under TB0T is expected in slots 11 and 13, and TTDa
        // must not be asked for.
        smc.keys[GLB::fourcc("TTDs")] = 0.0f;
        smc.keys[GLB::fourcc("TB0T")] = 35.0f;
        TempMonitorHandler t(Smc::read, &smc);
        EXPECT_EQ(t.get_2D_sensor_values(values.data()), 0u);
        // Removing the substitute's key makes the second pass fail. The values are checked after
        // that pass, so slots 11 and 13 must still hold 35 then.
        smc.keys.erase(GLB::fourcc("TB0T"));
        failed = t.get_2D_sensor_values(values.data());
    });
    EXPECT_EQ(values[11], 35.0f);
    EXPECT_EQ(values[13], 35.0f);
    EXPECT_EQ(values[10], 30.0f);
    for (uint32_t k : smc.reads) EXPECT_NE(k, GLB::fourcc("TTDa"));  // substituted, never read
    EXPECT_EQ(failed, GLB::kRefused);
    // One line in the whole run: the first pass logs no failure for this key and the second logs
    // it once, although two slots depend on it.
    EXPECT_EQ(lines_with("smc read failed for key: TB0T").size(), 1u);
}

TEST_F(TempMonitor, TheOverrideReadsNoSensor) {
    Smc smc;
    Sink sink;
    run([&] {
        // The handler gets a working reader, so the empty read list at the end shows that the
        // override bypassed it.
        TempMonitorHandler t(Smc::read, &smc);
        t.set_sinks(Sink::grid, Sink::panel, &sink);
        t.set_override(true, 42.5f);
        EXPECT_EQ(t.get_panel_temperature(nullptr), 0u);
        // Readings of 50 would give 0.892 x 50 + 2.31 = 46.91 at zone [3][3]. The flat 30 expected
        // below therefore comes neither from the model nor from the 42.5 of the override.
        const float values[14] = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
        for (int i = 0; i < 6; ++i) t.compute_2D_temperature(values);
    });
    EXPECT_EQ(sink.temperature, int32_t(42.5 * 65536));
    EXPECT_TRUE(smc.reads.empty());
    // The override leaves the cadence alone: six updates still produce one grid.
    EXPECT_EQ(sink.grids, 1u);
    for (unsigned r = 0; r < 18; ++r)
        for (unsigned c = 0; c < 18; ++c) EXPECT_EQ(sink.zones[r][c], 30 * 65536);
}

// The panel size the 2D compensator's axes end at.
struct Panel : GLB::Compensator2DListener {
    void attach(GLB::TableCompensator*) override {}
    void table_changed() override {}
    void key_changed() override {}
    void get_panel_size(uint32_t* w, uint32_t* h) override { *w = 2560, *h = 1600; }
};

// Bound by init (which needs all three), the monitor hands the point
// temperature to the temperature compensator as its key, the grid to the 2D
// compensator as zone axes (kept as given) and the zones as its zones.
TEST_F(TempMonitor, InitBindsTheCompensatorsToTheResults) {
    bool refused[3] = {}, started = false;
    int32_t key = 0, sensor = 0;
    std::vector<int32_t> x, y, kept;
    int32_t zone = 0;
    run([&] {
        // Only the address of this is used, as a pipe pointer that is not null.
        int pipe = 0;
        GLB::TemperatureCompensator temperature(nullptr);
        GLB::TemperatureCompensator2D twoD(nullptr);
        Panel panel;
        // Added before set_grid, because ending the axes at the panel's edge needs the panel's
        // size.
        twoD.add_2d_listener(&panel);
        TempMonitorHandler t(nullptr, nullptr);
        // Each refused call leaves out one argument. The complete call that follows on the same
        // object must still succeed, so a refusal may not leave it unusable.
        refused[0] = !t.init(nullptr, &twoD, &temperature);
        refused[1] = !t.init(&pipe, nullptr, &temperature);
        refused[2] = !t.init(&pipe, &twoD, nullptr);
        // A failed ASSERT only leaves the lambda, so the checks after run still execute and report
        // the untouched initial values.
        ASSERT_TRUE(t.init(&pipe, &twoD, &temperature));
        t.start(30.0f);
        started = t.enabled() && t.interval() == 30.0f && t.state() == TempMonitorHandler::kNone;
        // A reading passed in is used directly, which is why this handler can do without a sensor
        // reader.
        const float reading = 36.6f;
        EXPECT_EQ(t.get_panel_temperature(&reading), 0u);
        key = temperature.key();
        sensor = temperature.sensor(3);
        // The first five positions are the sensors', and the rest continue from the panel's edge
        // in steps of 16.
        const int32_t gx[17] = {2,    641,  1280, 1918, 2557, 2560, 2576, 2592, 2608,
                                2624, 2640, 2656, 2672, 2688, 2704, 2720, 2736};
        const int32_t gy[17] = {0,    333,  800,  1266, 1733, 1600, 1616, 1632, 1648,
                                1664, 1680, 1696, 1712, 1728, 1744, 1760, 1776};
        EXPECT_EQ(t.set_grid(gx, gy), 0u);
        x.assign(twoD.x_axis(), twoD.x_axis() + 17);
        y.assign(twoD.y_axis(), twoD.y_axis() + 17);
        kept.assign(t.grid_axis(1), t.grid_axis(1) + 17);
        float values[14];
        for (float& v : values) v = 25.0f;
        // Six calls, because the zones reach the 2D compensator only with the sixth.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.compute_2D_temperature(values), 0u);
        uint8_t record[GLB::record_2d::kBytes];
        twoD.get_2d(record, sizeof record);
        // Zone [3][3] lies 3 x 18 + 3 = 57 words, or 228 bytes, into the zone values. It is copied
        // out because the record is a plain byte array.
        std::memcpy(&zone, record + GLB::record_2d::kZoneValues + 4 * (3 * 18 + 3), 4);
    });
    EXPECT_TRUE(refused[0] && refused[1] && refused[2]);
    EXPECT_TRUE(started);
    EXPECT_EQ(key, int32_t(double(36.6f) * 65536));
    EXPECT_EQ(sensor, key) << "four copies of the key";
    // Each axis ends where it first reaches the panel, the rest at the
    // panel's edge: y's fifth sensor already lies past it.
    EXPECT_EQ(x, (std::vector<int32_t>{2, 641, 1280, 1918, 2557, 2560, 2560, 2560, 2560, 2560, 2560, 2560, 2560, 2560,
                                       2560, 2560, 2560}));
    EXPECT_EQ(y, (std::vector<int32_t>{0, 333, 800, 1266, 1733, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600,
                                       1600, 1600, 1600}));
    EXPECT_EQ(kept[5], 1600);
    EXPECT_EQ(zone, int32_t(double(float(0.892 * 25 + 2.31)) * 65536));
}

// The SMC's values are outside input: one that is not a number fails its
// read (logged, nothing handed on), one far out of range saturates.
TEST_F(TempMonitor, SensorValuesOutOfRangeNeitherWrapNorPass) {
    Smc smc;
    Sink sink;
    std::vector<uint32_t> statuses;
    std::vector<int32_t> temperatures;
    run([&] {
        TempMonitorHandler t(Smc::read, &smc);
        t.set_sinks(Sink::grid, Sink::panel, &sink);
        // The ordinary 20 comes last to show that neither the failed read nor the two saturated
        // ones affect a later reading.
        for (float v : {std::nanf(""), 1e30f, -1e30f, 20.0f}) {
            smc.keys[colour_test::key("TVDz")] = v;
            // Reset before each reading, so a 7 found afterwards means that nothing was handed on.
            sink.temperature = 7;
            statuses.push_back(t.get_panel_temperature(nullptr));
            temperatures.push_back(sink.temperature);
        }
    });
    // Saturation counts as success: only the NaN returns a failure, and the infinite-looking
    // extremes end at the limits of int32_t.
    EXPECT_EQ(statuses, (std::vector<uint32_t>{GLB::kRefused, 0, 0, 0}));
    EXPECT_EQ(temperatures, (std::vector<int32_t>{7, INT32_MAX, INT32_MIN, 20 * 65536}));
    EXPECT_EQ(lines_with("unable to retrieve SMC key").size(), 1u);
}

}  // namespace
