// The placeholder sensor and the simulated core: the probe that always
// answers, the three modes and the refusal past them, the information
// record, and the core's ticks at each mode's rate, its stop between a
// start and an end, a stop without a start, and an idle core's end.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/foundation/calibration/calibration_records.h"
#include "camera/foundation/device/sensor_core.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"

namespace camtest {
namespace {

int drain(volatile unsigned long* s) {
    int n = 0;
    while (ZIV_semaphore_try(ruzSemaphore(s)) == ZIV_ST_OK) ++n;
    return n;
}

uint64_t nowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

TEST(PlaceholderSensor, TheProbeAlwaysAnswersWithADummySensorThatCarriesACore) {
    Camera c;
    std::string names[2];
    bool cores[2] = {};
    uint64_t ids[2] = {};
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        CImageSensor* a = CImageSensorDummy::IsAttached(nullptr, "X", nullptr, 0);
        CImageSensor* b = CImageSensorDummy::IsAttached(smb, nullptr, nullptr, 5);
        CImageSensor* s[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            names[i] = s[i] ? s[i]->Name() : "";
            cores[i] = s[i] && s[i]->Core();
            ids[i] = s[i] ? s[i]->IDGet() : 0;
        }
        delete a;
        delete b;
        delete smb;
    });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(names[i], "DummySensor");
        EXPECT_TRUE(cores[i]);
        EXPECT_EQ(ids[i], 0xBEEFu);
    }
}

TEST(PlaceholderSensor, ModesSetTheTimingAndOnesPastTheTableAreRefused) {
    Camera c;
    struct Row {
        int16_t mode;
        uint32_t status, totalH, totalV, clock, width;
        int16_t active;
    };
    const Row rows[] = {
        {0, 0, 2348, 3264, 7663872, 640, 0},    {1, 0, 4696, 6528, 15327744, 1280, 1},
        {2, 0, 4416, 5124, 678857143, 4032, 2}, {3, 1, 4416, 5124, 678857143, 0, 2},  // kept from the mode before
        {-2, 1, 4416, 5124, 678857143, 0, 2},
    };
    std::vector<Row> got;
    float line0 = 0;
    uint32_t h0 = 0, v0 = 0;
    c.run([&] {
        CImageSensorDummy s("DummySensor", nullptr);
        line0 = s.LineTimeGet();
        h0 = s.TotalHSizeGet();
        v0 = s.TotalVSizeGet();
        for (const Row& r : rows) {
            Row g{r.mode, s.ConfigSet(r.mode), s.TotalHSizeGet(), s.TotalVSizeGet(), s.PixelClockGet(), 0, 0};
            sCImageSensorConfig m{};
            if (s.ConfigGet(r.mode, &m) == 0) g.width = m.width;
            g.active = s.CurrentConfigGet();
            got.push_back(g);
        }
    });
    EXPECT_EQ(h0, 640u);
    EXPECT_EQ(v0, 480u);
    EXPECT_FLOAT_EQ(line0, 83.508705f);
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, rows[i].status) << i;
        EXPECT_EQ(got[i].totalH, rows[i].totalH) << i;
        EXPECT_EQ(got[i].totalV, rows[i].totalV) << i;
        EXPECT_EQ(got[i].clock, rows[i].clock) << i;
        EXPECT_EQ(got[i].width, rows[i].width) << i;
        EXPECT_EQ(got[i].active, rows[i].active) << i;
    }
}

TEST(PlaceholderSensor, TheInformationRecordCarriesTheModuleBlockAndItsMarks) {
    Camera c;
    uint8_t record[200];
    memset(record, 0xA5, sizeof record);
    uint32_t status = 9;
    c.run([&] {
        CImageSensorDummy s("DummySensor", nullptr);
        status = s.InfoGet(record);
    });
    auto u32 = [&](size_t at) {
        uint32_t v;
        memcpy(&v, record + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        memcpy(&v, record + at, 2);
        return v;
    };
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(u32(0), 0xBEEFu);
    EXPECT_EQ(u32(4), 400000u);
    EXPECT_EQ(u32(8), 0u);
    EXPECT_EQ(u32(12), 2u);
    EXPECT_EQ(u16(16), 2048u);
    EXPECT_EQ(u32(20), 0u);
    EXPECT_EQ(u16(188), 0xFFFFu);
    EXPECT_EQ(u32(192), 0u);
    EXPECT_EQ(record[196], 0xA5);  // nothing past the record
}

// A channel without a module has no lens record: both distortion sets
// answer with the whole record zeroed, and only a missing record fails.
TEST(PlaceholderSensor, BothDistortionRecordsAnswerZeroed) {
    Camera c;
    std::vector<uint8_t> record(sizeof(sDistortionCalData) + 4, 0xA5);
    uint32_t status[3] = {9, 9, 9};
    bool zero[2] = {};
    c.run([&] {
        CImageSensorDummy s("DummySensor", nullptr);
        status[0] = s.DistCalDataGet(record.data());
        zero[0] = std::all_of(record.begin(), record.end() - 4, [](uint8_t b) { return b == 0; });
        std::fill(record.begin(), record.end() - 4, 0x5A);
        status[1] = s.DistOverlayCalDataGet(record.data());
        zero[1] = std::all_of(record.begin(), record.end() - 4, [](uint8_t b) { return b == 0; });
        status[2] = s.DistCalDataGet(nullptr);
    });
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], 0u);
    EXPECT_EQ(status[2], 1u);
    EXPECT_TRUE(zero[0]);
    EXPECT_TRUE(zero[1]);
    EXPECT_EQ(record.back(), 0xA5);  // nothing past the record
}

// Mode 2 runs at 29.97 frames a second: a start every 33 ms (30 + 3).
TEST(SimulatedCore, ModeTwoTicksAtItsRateAndAStopBetweenTicksEndsTheFrameOnce) {
    Camera c;
    int starts = 0, ends = 0, afterStop = 0, idle = 0;
    c.run([&] {
        volatile unsigned long* a = ruzPooledSemaphoreTake();
        volatile unsigned long* b = ruzPooledSemaphoreTake();
        volatile unsigned long* d = ruzPooledSemaphoreTake();
        auto* core = new CImageSensorDummyCore("fakeSensorCore", nullptr);
        EXPECT_EQ(core->ConfigSet(2), 0u);
        core->AttachSema(a, b, d);
        core->StreamingStart();
        // starts at 5, 38, 71, 104; ends at 35, 68, 101. A look every
        // millisecond sees each signal once.
        int dmas = 0;
        for (int ms = 0; ms < 110; ++ms) {
            ZIV_scheduler_pause(1000);
            starts += drain(a);
            ends += drain(b);
            dmas += drain(d);
        }
        EXPECT_EQ(dmas, ends);
        core->StreamingStop();
        afterStop = drain(b) + drain(d);
        ZIV_scheduler_pause(200000);
        idle = drain(a) + drain(b) + drain(d);
        delete core;
        ruzPooledSemaphoreGive(a);
        ruzPooledSemaphoreGive(b);
        ruzPooledSemaphoreGive(d);
    });
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(afterStop, 2);
    EXPECT_EQ(idle, 0);
}

TEST(SimulatedCore, AStopWithoutAStartWarnsWaitsAndSignalsNothing) {
    Camera c;
    uint64_t took = 0;
    int signalled = 9;
    bool ended = false;
    uint64_t priority = 0;
    c.run([&] {
        volatile unsigned long* a = ruzPooledSemaphoreTake();
        auto* core = new CImageSensorDummyCore("fakeSensorCore", nullptr);
        for (int i = 0; i < CTaskPool::instance->SlotCount(); ++i) {
            const sTaskSlot* slot = CTaskPool::instance->Slot(i);
            if (slot && slot->inUse && std::string(slot->name) == "fakeSensorCore") priority = slot->priority;
        }
        core->AttachSema(a, a, a);
        const uint64_t t0 = nowUs();
        core->StreamingStop();
        took = nowUs() - t0;
        signalled = drain(a);
        delete core;  // never streamed: its task still ends
        ended = true;
        ruzPooledSemaphoreGive(a);
    });
    EXPECT_EQ(priority, 7u);  // the task's 112 in the kernel's terms
    EXPECT_GE(took, 30000u);
    EXPECT_EQ(signalled, 0);
    EXPECT_TRUE(ended);
    EXPECT_GE(Camera::count("WRN: ruzTimerStop() called without start from"), 1u);
}

// A stop right after a frame's end (tick count even) ends nothing more.
TEST(SimulatedCore, AStopAfterAFrameEndedSignalsNoExtraEnd) {
    Camera c;
    int ends = 0, afterStop = 9;
    c.run(
        [&] {
            volatile unsigned long* a = ruzPooledSemaphoreTake();
            volatile unsigned long* b = ruzPooledSemaphoreTake();
            auto* core = new CImageSensorDummyCore("fakeSensorCore", nullptr);
            core->AttachSema(a, b, a);
            core->StreamingStart();
            ZIV_scheduler_pause(503000);  // started at 5 ms, ended at 502 ms
            ends = drain(b);
            core->StreamingStop();
            afterStop = drain(b);
            delete core;
            ruzPooledSemaphoreGive(a);
            ruzPooledSemaphoreGive(b);
        },
        1000000);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(afterStop, 0);
}

}  // namespace
}  // namespace camtest
