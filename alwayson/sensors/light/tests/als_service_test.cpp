// Both light services against the board's two VD6286 models: probe,
// calibration, lux and colour temperature with automatic gain, full
// saturation, the property and register edges, and the power accounting.
#include <stdarg.h>
#include <stdio.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/hub/service/wakehint.h"
#include "alwayson/sensors/light/als_vd6286.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"

namespace {

using namespace hub_test;

// The fields of one light record that the tests check, as picked out of the payload by keep().
struct Report {
    uint32_t counter;
    uint32_t channels[5];
    float lux;
    uint32_t status;
    uint16_t gain;
    float kelvin;
    uint32_t integration;
};
// Index 0 belongs to "als2" (instance 1, board light 1) and index 1 to "als" (instance 2, board
// light 2).
std::vector<Report> g_reports[2];
// The contents are not used. The elements' addresses serve as client identity and as callback
// context.
int g_client[2];

template <typename T>
T at(const uint8_t* p, size_t offset) {
    // Copied byte by byte because the payload is packed: the counter, for example, sits at offset
    // 1, where a direct 32-bit read would be misaligned.
    T v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

// Data callback for both services. It drops records of another type, size or leading byte, so the
// fixed offsets below always lie inside the 69-byte payload.
void keep(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void* data,
          uint64_t length, uint32_t) {
    if (header->type != 196 || length != sizeof(QelRecordHeader) + 69) return;
    const auto* p = static_cast<const uint8_t*>(data) + sizeof(QelRecordHeader);
    if (p[0] != 0xEC) return;
    Report r;
    r.counter = at<uint32_t>(p, 1);
    // Five 32-bit channels fill bytes 13 to 32, and lux follows directly at 33.
    for (int c = 0; c < 5; ++c) r.channels[c] = at<uint32_t>(p, 13 + 4 * c);
    r.lux = at<float>(p, 33);
    r.status = at<uint32_t>(p, 47);
    r.gain = at<uint16_t>(p, 51);
    r.kelvin = at<float>(p, 53);
    r.integration = at<uint32_t>(p, 57);
    // The context is the address of an element of g_client, so subtracting the array's start gives
    // the service's index.
    g_reports[static_cast<int*>(context) - g_client].push_back(r);
}

// Tests set the simulated light first, then hand start() a body that configures the drivers and
// waits. What keep() collected can be checked in the body or after start() returns.
class Light : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        // The lists are global and would otherwise still hold the reports of the previous test.
        g_reports[0].clear();
        g_reports[1].clear();
    }
    void TearDown() override { board_.reset(); }
    // Both services ("als2" instance 1 on i2cm0, "als" instance 2 on i2cm1),
    // `body` on the core.
    void start(std::function<void(QelServiceTableEntry*, ALSVD6286**)> body, uint64_t us = 3000000) {
        // Static, so that the lambda below can use the array without capturing it.
        static ALSVD6286* drivers[2];
        drivers[0] = new ALSVD6286(1, "i2cm0", 0x39, 6, 7);
        drivers[1] = new ALSVD6286(2, "i2cm1", 0x29, 6, 7);
        auto* rows = new QelServiceTableEntry[3]{qel_row("als2", 0, drivers[0], 5), qel_row("als", 0, drivers[1], 6),
                                                 qel_row("wakehint", 0, new WakeHintService)};
        run(
            rows, 3,
            [rows, body] {
                // The callbacks are registered before the body runs, so the first report of a
                // newly enabled sensor is already collected.
                for (int i = 0; i < 2; ++i) Qel_service_register_data_callback(&rows[i], keep, &g_client[i], 10 + i);
                body(rows, drivers);
            },
            us, [] { ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr); });
    }
    std::unique_ptr<sim::WakrelBoard> board_;
};

// Sets a property on behalf of the first client, whichever service the row belongs to.
uint32_t set(QelServiceTableEntry* row, uint32_t id, const std::vector<uint8_t>& v) {
    return Qel_service_set_property(row, id, v.data(), v.size(), qel_arg(&g_client[0]));
}
// Sets property 0, the report interval in microseconds. An interval of 0 switches the sensor off,
// as the power checks in the tests show.
uint32_t interval(QelServiceTableEntry* row, uint32_t us) { return Qel_service_set_property(row, 0, &us, 4, 0); }

// Runs both sensors at once under different light, so a mix-up between the two instances would
// give wrong lux or colour.
TEST_F(Light, BothSensorsReportLuxAndColourAfterACalibration) {
    board_->light(1).set_light(200, 4000);
    board_->light(2).set_light(50, 6500);
    start([](QelServiceTableEntry* rows, ALSVD6286** d) {
        ASSERT_TRUE(d[0]->found() && d[1]->found());
        std::vector<uint8_t> cal = sim::Vd6286Chip::calibration();
        for (int i = 0; i < 2; ++i) {
            // The calibration goes in before the interval, because a sensor without one reports
            // nothing outside test mode.
            EXPECT_EQ(set(&rows[i], 11, cal), 0u);
            EXPECT_EQ(interval(&rows[i], 100000), 0u);
            EXPECT_EQ(d[i]->integrationRegister(), 0xDD);
            EXPECT_TRUE(d[i]->powered());
        }
        // A little over ten intervals of 100 ms. The count is checked as 9 to 11, which leaves
        // room for the first and last sample.
        ZIV_scheduler_pause(1050000);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(interval(&rows[i], 0), 0u);
            EXPECT_FALSE(d[i]->powered());
        }
        uint32_t id = 0;
        // In and out: the room in the buffer goes in with the call.
        uint64_t n = 4;
        EXPECT_EQ(Qel_service_get_property(&rows[1], 17, &id, &n, 0), 0u);
        // The low half is the instance number, 2 for this row. The register test reads 0x62860001
        // from the other sensor.
        EXPECT_EQ(id, 0x62860002u);
    });
    const double want[2][2] = {{200, 4000}, {50, 6500}};
    for (int i = 0; i < 2; ++i) {
        const auto& r = g_reports[i];
        ASSERT_GE(r.size(), 9u) << i;
        EXPECT_LE(r.size(), 11u) << i;
        for (size_t k = 0; k < r.size(); ++k) {
            // Counting starts at 0 and has no gaps, so a lost or repeated report is noticed.
            EXPECT_EQ(r[k].counter, k);
            EXPECT_NEAR(r[k].lux, want[i][0], want[i][0] * 0.02) << i << " " << k;
            EXPECT_NEAR(r[k].kelvin, want[i][1], 40) << i << " " << k;
            // The report carries the gain as a multiplier, not as an index: gain 8 is 2 to the
            // power of 8, or 256.
            EXPECT_EQ(r[k].gain, 256);
            // 35 steps of 2780 us, the time that register 0xDD stands for.
            EXPECT_EQ(r[k].integration, 97300u);
        }
    }
}

// Bright light saturates the reference gain: the gain comes down until the
// channels fit and the lux stays right; dim light takes it back up.
TEST_F(Light, AutomaticGainFollowsTheLight) {
    board_->light(1).set_light(2000, 3000);
    start([this](QelServiceTableEntry* rows, ALSVD6286** d) {
        EXPECT_EQ(set(rows, 11, sim::Vd6286Chip::calibration()), 0u);
        EXPECT_EQ(interval(rows, 100000), 0u);
        ZIV_scheduler_pause(800000);
        // Two steps below the reference gain of 8, reached within the 800 ms, about eight samples.
        EXPECT_EQ(d[0]->ranging().gain, 6);
        board_->light(1).set_light(5, 3000);
        // Dropping the bright phase's reports makes the checks after the run cover the dim light
        // alone.
        g_reports[0].clear();
        ZIV_scheduler_pause(800000);
        EXPECT_EQ(d[0]->ranging().gain, 8);
    });
    ASSERT_GE(g_reports[0].size(), 3u);
    // The last report is used because the gain is still climbing during the earlier ones.
    const Report& last = g_reports[0].back();
    EXPECT_EQ(last.gain, 256);
    EXPECT_NEAR(last.lux, 5, 0.15);
    EXPECT_NEAR(last.kelvin, 3000, 60);
}

TEST_F(Light, FullSaturationAtTheLowestGainReportsTheMaximum) {
    // Bright enough that the channels still saturate at the minimum gain, so ranging has no step
    // left to take.
    board_->light(1).set_light(1e6, 5000);
    start([](QelServiceTableEntry* rows, ALSVD6286** d) {
        EXPECT_EQ(set(rows, 11, sim::Vd6286Chip::calibration()), 0u);
        EXPECT_EQ(interval(rows, 100000), 0u);
        ZIV_scheduler_pause(1000000);
        EXPECT_EQ(d[0]->ranging().gain, AlsRanging::kMinGain);
    });
    ASSERT_FALSE(g_reports[0].empty());
    const Report& r = g_reports[0].back();
    // Under full saturation fixed values replace the measurement: all ones in the channels, 150000
    // lux and 6504 kelvin.
    for (uint32_t c : r.channels) EXPECT_EQ(c, 0xFFFFFFFFu);
    EXPECT_EQ(r.lux, 150000.0f);
    EXPECT_EQ(r.kelvin, 6504.0f);
    // The minimum gain index is 4, and 2 to the power of 4 is 16.
    EXPECT_EQ(r.gain, 16);
}

// A run of the sample sequence with nothing new (status 0) reports nothing;
// without a calibration nothing is reported outside test mode.
TEST_F(Light, OnlyNewSamplesOfACalibratedOrTestedSensorAreReported) {
    start([this](QelServiceTableEntry* rows, ALSVD6286**) {
        EXPECT_EQ(interval(rows, 100000), 0u);
        ZIV_scheduler_pause(300000);
        // The sensor has an interval and time for about three samples, yet without a calibration
        // none of them goes out.
        EXPECT_TRUE(g_reports[0].empty());
        // Property 13 turns test mode on, which lets raw samples through without a calibration.
        EXPECT_EQ(set(rows, 13, {1}), 0u);
        ZIV_scheduler_pause(300000);
        size_t before = g_reports[0].size();
        EXPECT_GE(before, 2u);
        for (int i = 0; i < 3; ++i) {
            // Starts the sample sequence by hand while the sensor has no new measurement, so it
            // reads status 0 and must not report.
            board_->scm(0).sequencer().trigger(0);
            ZIV_scheduler_pause(2000);
        }
        EXPECT_EQ(g_reports[0].size(), before);
    });
    EXPECT_EQ(g_reports[0].back().lux, 0.0f);  // raw counts only
}

// A wake hint starts a calibrated sensor that is off at the calibration's
// wake interval; the host's interval is ignored until the first report.
TEST_F(Light, AWakeHintStartsAOneShotMeasurement) {
    // The light is set before the start because the single measurement comes soon after the hint.
    board_->light(1).set_light(300, 5000);
    start([](QelServiceTableEntry* rows, ALSVD6286** d) {
        // The first hint arrives before the calibration and must leave the sensor off. The same
        // call after the calibration powers it.
        wakehint_notify();
        ZIV_scheduler_pause(200000);
        EXPECT_FALSE(d[0]->powered());  // not calibrated yet
        EXPECT_EQ(set(rows, 11, sim::Vd6286Chip::calibration()), 0u);
        wakehint_notify();
        ZIV_scheduler_pause(1000);
        EXPECT_TRUE(d[0]->powered());
        EXPECT_EQ(d[0]->integrationRegister(), ALSVD6286::kShortIntegration);  // 20 ms: mode 1
        // The call succeeds, but the register checked next shows that the running measurement
        // keeps its own integration time.
        EXPECT_EQ(interval(rows, 500000), 0u);
        EXPECT_EQ(d[0]->integrationRegister(), ALSVD6286::kShortIntegration);
        ZIV_scheduler_pause(150000);
        // 150 ms would fit several 20 ms intervals, so exactly one report proves the measurement
        // is one-shot.
        EXPECT_EQ(g_reports[0].size(), 1u);
        EXPECT_EQ(interval(rows, 500000), 0u);  // taken once the wake hint's report went out
        // 500000 / 2780 gives 179 whole steps, and the register holds 256 minus that.
        EXPECT_EQ(d[0]->integrationRegister(), 256 - 179);
        EXPECT_EQ(interval(rows, 0), 0u);
    });
    ASSERT_FALSE(g_reports[0].empty());
    EXPECT_NEAR(g_reports[0][0].lux, 300, 6);
}

// The kernel log's lines, kept while a test body runs.
std::vector<std::string> g_lines;
ZIV_dev_syslog_mbi g_capture;
// A private copy of the log device's method table, so that one slot can be replaced without
// touching the real one.
ziv_method_t g_methods[ZIV_SYSLOG_SLOTS];

// Takes the place of the log device's output method. The text is formatted at once because the
// argument list is valid only during the call. Lines longer than 511 characters are cut.
ziv_status_t put(ZIV_dev_syslog_mbi*, uint32_t, const char*, uint32_t, const char* format, va_list arguments) {
    char text[512];
    vsnprintf(text, sizeof text, format, arguments);
    g_lines.push_back(text);
    return 0;
}

// Swaps the kernel log for the capturing device and returns the previous one. The caller has to
// put that back when it is done, since the device pointer is global.
ZIV_dev_syslog_mbi* capture_log() {
    g_lines.clear();
    for (unsigned i = 0; i < ZIV_SYSLOG_SLOTS; ++i) g_methods[i] = ZIV_dev_syslog_mbi_dispatch[i];
    // Replaced after the loop, which would otherwise overwrite it with the original method.
    g_methods[3] = reinterpret_cast<ziv_method_t>(put);
    g_capture = ZIV_dev_syslog_mbi{};
    g_capture.device.methods = g_methods;
    g_capture.started = 1;
    ZIV_dev_syslog_mbi* before = _ziv_syslog_device;
    // Published last, when the methods and the started flag are in place, because log calls can
    // use the device from here on.
    _ziv_syslog_device = &g_capture;
    return before;
}

// Counts the lines that contain the text, so a line with two matches counts once.
size_t logged(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : g_lines) n += line.find(text) != std::string::npos;
    return n;
}

// At log level 7 the calibration prints each channel's gain factors, an
// interval its thresholds and every sample its compensation and lux.
TEST_F(Light, DebugLinesNameTheCalibrationThresholdsAndLux) {
    board_->light(1).set_light(200, 4000);
    start([](QelServiceTableEntry* rows, ALSVD6286**) {
        ZIV_power_enable(false);
        ZIV_power_report_host_state(33);  // kernel-log lines are written while the host runs
        ZIV_scheduler_pause(2000);
        ZIV_dev_syslog_mbi* before = capture_log();
        // Property 225 takes the log level as a little-endian 32-bit word. It is set before the
        // calibration, whose lines are among those checked.
        EXPECT_EQ(set(rows, 225, {7, 0, 0, 0}), 0u);
        EXPECT_EQ(set(rows, 11, sim::Vd6286Chip::calibration()), 0u);
        EXPECT_EQ(interval(rows, 100000), 0u);
        ZIV_scheduler_pause(300000);
        EXPECT_EQ(interval(rows, 0), 0u);
        // Restored inside the body, so nothing logged after it goes to the capture and the lines
        // stay fixed for the checks below.
        _ziv_syslog_device = before;
    });
    // The model's gain steps are exact doublings.
    EXPECT_EQ(logged("[ALS1] loadALSCalibrationData: Gain[1x->"), 45u);
    // Factors are printed in thousandths, so 2000/1000 is a factor of 2. Five channels with nine
    // gains above 1x make the 45 lines counted above.
    EXPECT_EQ(logged("[ALS1] loadALSCalibrationData: Gain[1x->2x] scale factor channel[0]: 2000/1000"), 1u);
    EXPECT_EQ(logged("[ALS1] loadALSCalibrationData: Gain[1x->512x] scale factor channel[4]: 512000/1000"), 1u);
    // The interval's thresholds come between its integration time and its enable.
    auto index = [](const std::string& text) {
        for (size_t i = 0; i < g_lines.size(); ++i)
            if (g_lines[i].find(text) != std::string::npos) return i;
        // A text that is not found gives the number of lines, which is larger than any real index.
        return g_lines.size();
    };
    // The reference gain is in use, so the low threshold is its plain 40.
    size_t thresholds = index("[ALS1] updateDynamicGainThresholds: high threshold=58982, low threshold=40 ");
    EXPECT_LT(index("[ALS1] setALSReportInterval: setting report interval 100000 us"), thresholds);
    EXPECT_LT(thresholds, index("[ALS1] setALSReportInterval: _integTimeReg = 0xdd"));
    EXPECT_LT(thresholds, g_lines.size());
    // 100 ms is the short integration (35 steps), the model's reference time too.
    const size_t reports = g_reports[0].size();
    // The line counts below are compared with the number of reports, so each report must have
    // logged its compensation and its lux exactly once.
    ASSERT_GE(reports, 2u);
    EXPECT_EQ(logged("[ALS1] luxCalculation: integCycles=35 referenceIntegCycles=35 scaleForIntegrationTime=1000/1000"),
              reports);
    EXPECT_EQ(logged("[ALS1] luxCalculation: lux="), reports);
    size_t lux = index("[ALS1] luxCalculation: lux=");
    ASSERT_LT(lux, g_lines.size());
    int milli = 0, ch[5] = {};
    // Skips the prefix, because the scan format starts at "lux=".
    const char* text = strstr(g_lines[lux].c_str(), "lux=");
    // Six conversions, the lux and five channels. Stopping here on a mismatch keeps the zeros from
    // being compared as if they had been read.
    ASSERT_EQ(sscanf(text, "lux=%d (CH0=%d CH1=%d CH2=%d CH3=%d CH4=%d)/1000", &milli, &ch[0], &ch[1], &ch[2], &ch[3],
                     &ch[4]),
              6);
    EXPECT_NEAR(milli, g_reports[0][0].lux * 1000, 2);
    // The report holds whole counts while the log prints thousandths, so the two may differ by up
    // to one count, or 1000.
    for (int c = 0; c < 5; ++c) EXPECT_NEAR(ch[c], double(g_reports[0][0].channels[c]) * 1000, 1000) << c;
}

TEST_F(Light, PropertyAndRegisterEdges) {
    start([this](QelServiceTableEntry* rows, ALSVD6286** d) {
        // The service object is called directly here, which lets a null pointer with length 0
        // reach setProperty itself.
        QelService* s = rows[0].object;
        EXPECT_EQ(s->setProperty(10, nullptr, 0, 0), 0xE00002C2u);
        EXPECT_EQ(set(rows, 223, {0x34, 0x12}), 0u);  // five channels: never stored
        EXPECT_EQ(set(rows, 222, {0x34, 0x12}), 0u);
        char name[8] = {};
        // Four bytes of room hold the three letters and their terminating zero.
        uint64_t n = 4;
        EXPECT_EQ(Qel_service_get_property(rows, 15, name, &n, 0), 0u);
        EXPECT_EQ(n, 4u);
        EXPECT_STREQ(name, "Pyr");
        uint32_t word = 0;
        n = 4;
        EXPECT_EQ(Qel_service_get_property(rows, 48, &word, &n, 0), 0u);
        EXPECT_EQ(word, 5u);
        // Raw register access: at most 128 bytes.
        uint8_t in[3] = {0xE0, 0, 129}, out[160];
        // In and out: the buffer's size goes in and the number of bytes read comes back.
        uint64_t length = sizeof out;
        EXPECT_EQ(Qel_service_command(rows, 2, qel_arg(in), 3, qel_arg(out), qel_arg(&length), 0), 0xE00002C2u);
        // The length is set again because the command takes its address and may have changed it.
        in[2] = 128, length = sizeof out;
        EXPECT_EQ(Qel_service_command(rows, 2, qel_arg(in), 3, qel_arg(out), qel_arg(&length), 0), 0u);
        EXPECT_EQ(length, 128u);
        EXPECT_EQ(out[0], 0x01);
        EXPECT_EQ(out[1], 0x00);  // 0x62860001, little-endian
        // Test mode: property 7 picks the highest gain bit.
        EXPECT_EQ(set(rows, 13, {1}), 0u);
        // 0x300 has bits 8 and 9 set and selects 9. 0x001 selects 0, which lies below the minimum
        // that automatic ranging stops at.
        const std::pair<uint32_t, uint8_t> masks[] = {{0x300, 9}, {0x001, 0}, {0x010, 4}};
        for (auto [mask, gain] : masks) {
            EXPECT_EQ(Qel_service_set_property(rows, 7, &mask, 4, 0), 0u);
            EXPECT_EQ(d[0]->ranging().gain, gain);
            // Checked in the chip model as well, so the choice must have been written to the
            // register and not just remembered.
            EXPECT_EQ(board_->light(1).reg(sim::Vd6286Chip::kGain), gain);
        }
        // The accounting: on for the time the sensor ran, state 2 nothing.
        EXPECT_EQ(interval(rows, 100000), 0u);
        ZIV_scheduler_pause(500000);
        EXPECT_EQ(interval(rows, 0), 0u);
        uint64_t on = 0, entries = 0;
        // State 1 is the powered state. Its time must match the 500 ms pause within 20 ms, with a
        // single entry because the sensor was switched on once.
        EXPECT_TRUE(d[0]->powerState(1, &on, &entries));
        EXPECT_NEAR(double(on), 500000, 20000);
        EXPECT_EQ(entries, 1u);
        // State 2 is not accounted for, so the call returns false.
        EXPECT_FALSE(d[0]->powerState(2, &on, &entries));
    });
}

}  // namespace
