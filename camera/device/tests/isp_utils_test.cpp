// The camera's small helpers: event names and the trace point, sizes,
// numbers, the linear allocator, the busy delay; the strobe base's turn-on
// permission, watchdog, override and limits; the GPIO base's defaults.
#include <cstring>

#include "camera/device/block_drivers.h"
#include "camera/device/camera_utils.h"
#include "camera/device/config_drv.h"
#include "camera/device/isp_utils.h"
#include "camera/device/strobe_driver.h"
#include "camera/tests/camera_rig.h"
#include "framework/timer/timer_manager.h"

namespace camtest {
namespace {

// The ids on both sides of the range must give null. The names inside it catch a table that has
// slipped by an entry.
TEST(IspUtils, EventNamesCoverIds256To453) {
    EXPECT_EQ(GetString_eKTraceEventLog(255), nullptr);
    EXPECT_EQ(GetString_eKTraceEventLog(454), nullptr);
    EXPECT_STREQ(GetString_eKTraceEventLog(256), "KTRACE_EVENT_B_FD");
    EXPECT_STREQ(GetString_eKTraceEventLog(382), "KTRACE_EVENT_MSC_SMB_DONE");
    EXPECT_STREQ(GetString_eKTraceEventLog(419), "KTRACE_EVENT_CISP_CMD_START_Done");
    EXPECT_STREQ(GetString_eKTraceEventLog(453), "KTRACE_EVENT_CISP_CMD_TIMEOUT");
}

TEST(IspUtils, TracePointsRecordShortNamesOrUnknown) {
    Camera c;
    std::vector<std::string> names;
    c.run([&] {
        CTimeProfiler* p = ISPCTimeProfiler("prof", nullptr, 8);
        // The profiler is a global that IspTracePoint writes to. The old one is kept and put back
        // before the test's own is deleted, so the global never points at freed memory.
        CTimeProfiler* before = CTimeProfiler::instance;
        CTimeProfiler::instance = p;
        p->ProfilingBegin();
        IspTracePoint(382);
        IspTracePoint(255);
        IspTracePoint(454);
        // The events lie in a ring of 8, so the walk wraps at 8 and ends at the write position.
        for (int i = p->First(); i != p->Write(); i = (i + 1) % 8) names.emplace_back(p->Event(i).name);
        CTimeProfiler::instance = before;
        delete p;
        delete CConfigDrv::instance;
    });
    ASSERT_GE(names.size(), 3u);
    // Names are checked from the end because the ring may hold earlier events. The recorded name
    // is the event's name without the KTRACE_EVENT_ prefix.
    EXPECT_EQ(names[names.size() - 3], "MSC_SMB_DONE");
    EXPECT_EQ(names[names.size() - 2], "UNKNOWN_EVENT");
    EXPECT_EQ(names[names.size() - 1], "UNKNOWN_EVENT");
}

TEST(IspUtils, SizesAndNumbers) {
    // Ten rows make 1280 bytes, so a row of 100 pixels takes 128. Setting the last argument
    // doubles the size, and a third argument of 7 gives 0.
    EXPECT_EQ(RawImageBufferSizeGet(100, 10, 1, 0), 1280u);
    EXPECT_EQ(RawImageBufferSizeGet(100, 10, 1, 1), 2560u);
    EXPECT_EQ(RawImageBufferSizeGet(64, 2, 0, 0), 128u);
    EXPECT_EQ(RawImageBufferSizeGet(100, 10, 7, 0), 0u);
    // Parsing stops at the first character that is no digit, so 42z is 42 and abc is 0. The 0x
    // prefix works in either case and after a minus sign, but a minus after a plus has no effect.
    EXPECT_EQ(NewAtoi("-0x1F"), -31);
    EXPECT_EQ(NewAtoi("+-12"), 12);
    EXPECT_EQ(NewAtoi("abc"), 0);
    EXPECT_EQ(NewAtoi("42z"), 42);
    EXPECT_EQ(NewAtoi("0XaB"), 0xAB);
    const uint32_t one = 0x12345678, two[2] = {0x12345678, 0x00010001};
    // The words are XORed together and the two halves of the result are XORed: 0x1234 ^ 0x5678 =
    // 0x444C. The smaller of the two lengths counts, in whole words, so a length of 3 covers no
    // word and gives 0.
    EXPECT_EQ(CRC16Truncated(&one, 4, 4), 0x444Cu);
    EXPECT_EQ(CRC16Truncated(two, 8, 3), 0u);
    EXPECT_EQ(CRC16Truncated(two, 4, 8), 0x444Cu);
    EXPECT_EQ(CRC16Truncated(two, 8, 8), 0x444Cu);  // 0x12355679 folds to 0x444C too
    EXPECT_EQ(BayerFirstPixelConvert(1), 0u);
    EXPECT_EQ(BayerFirstPixelConvert(2), 3u);
    EXPECT_EQ(BayerFirstPixelConvert(3), 2u);
    EXPECT_EQ(BayerFirstPixelConvert(9), 1u);
    EXPECT_EQ(DMAPixelCountGet(69, 1), 24u);
    EXPECT_EQ(DMAPixelCountGet(73, 2), 0u);
    EXPECT_EQ(GetSensorConfigMode(1, 0, 1, false, false, false), 5u);
    EXPECT_EQ(GetSensorConfigMode(0, 1, 4, false, false, false), 9u);
    EXPECT_EQ(GetSensorConfigMode(1, 1, 3, false, false, false), 12u);
    EXPECT_EQ(GetSensorConfigMode(1, 1, 2, false, true, false), 11u);
    uint32_t curve[3] = {};
    // Entry 0 would be 2 x (0 - 100), which is clamped to 0. The last would be near 131,000 and is
    // clamped to 65535.
    GenerateRangeExpansionCurve(curve, 3, 100, 2.0f);
    EXPECT_EQ(curve[0], 0u);
    EXPECT_EQ(curve[1], 65336u);  // 2 x (32768 - 100)
    EXPECT_EQ(curve[2], 65535u);
}

// Here 1 means success and 0 a refusal. The second block ends at 64 + 20 = 84, and the total is
// rounded up to 128.
TEST(IspUtils, TheLinearAllocatorAlignsOffsetsAndRefusesA1001stRequest) {
    auto* a = new CAllocatorLinear(0, CAllocatorLinear::eShared);
    uint64_t p[1001] = {};
    EXPECT_EQ(a->request(&p[0], 10, 16), 1u);
    EXPECT_EQ(a->request(&p[1], 20, 64), 1u);
    EXPECT_EQ(a->Offset(0), 0u);
    EXPECT_EQ(a->Offset(1), 64u);  // aligned as asked, not at 16
    EXPECT_EQ(a->Total(), 128u);
    EXPECT_EQ(a->request(nullptr, 4, 4), 0u);
    EXPECT_EQ(a->request(&p[2], 0xFFFFFFFFull, 1), 0u);  // past 4 GiB
    // The two refused requests used no slot, so 998 more fit after the first two and bring the
    // count to 1000.
    for (uint32_t i = 2; i < 1000; ++i) ASSERT_EQ(a->request(&p[i], 1, 1), 1u) << i;
    EXPECT_EQ(a->request(&p[1000], 1, 1), 0u);
    EXPECT_EQ(a->Count(), 1000u);
    EXPECT_EQ(a->allocate(), 0u);  // no host-shared memory here
    delete a;
}

TEST(IspUtils, TheDelayWaitsTheTimeCodeOfTheTimestampFrequency) {
    Camera c;
    uint64_t elapsed = 0;
    c.run([&] {
        // The configuration is created first because the delay takes its tick rate from it, and it
        // is deleted inside the same run.
        CConfigDrv::Instance(nullptr);
        const uint64_t t0 = IspTimeCodeGet();
        ISP_delay(nullptr, 3);
        elapsed = IspTimeCodeGet() - t0;
        delete CConfigDrv::instance;
    });
    // One unit of delay is 24000 ticks. The lower bound allows a tenth of a unit of slack, the
    // upper one two extra units for scheduling.
    EXPECT_GE(elapsed, 3u * 24000 - 2400);
    EXPECT_LT(elapsed, 5u * 24000);
}

class CTestStrobe : public CStrobeDriver {
public:
    using CStrobeDriver::CStrobeDriver;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
};

// The states are 1 for allowed, 0 for denied and -1 for locked down. A strobe starts denied, and
// after LockDown neither AllowOn nor DenyOn changes the -1.
TEST(StrobeDriver, PermissionNeverLeavesALockDown) {
    Camera c;
    std::vector<int32_t> seen;
    c.run([&] {
        CTestStrobe s("strobe", nullptr, nullptr, nullptr, 1);
        seen.push_back(s.Permission());
        s.DenyOn();
        seen.push_back(s.Permission());
        s.AllowOn();
        seen.push_back(s.Permission());
        s.DenyOn();
        seen.push_back(s.Permission());
        s.LockDown();
        s.AllowOn();
        seen.push_back(s.Permission());
        s.DenyOn();
        seen.push_back(s.Permission());
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 0, -1, -1}));
}

TEST(StrobeDriver, TheWatchdogExpiresOnlyWithAnIntervalOnceItHasPassed) {
    Camera c;
    uint32_t off = 9, early = 9, late = 9, reset = 9;
    c.run([&] {
        CConfigDrv::Instance(nullptr);
        CTestStrobe s("strobe", nullptr, nullptr, nullptr, 1);
        ZIV_scheduler_pause(5000);
        off = s.WDTExpired();
        s.SetWDTInterval(100);
        // Pauses are in microseconds and the interval in milliseconds. Even counted from
        // construction only about 95 ms have passed here, under the 100. The next pause takes the
        // time since the interval was set to 110 ms.
        ZIV_scheduler_pause(90000);
        early = s.WDTExpired();
        ZIV_scheduler_pause(20000);
        late = s.WDTExpired();
        s.ResetWDTimer();
        reset = s.WDTExpired();
        delete CConfigDrv::instance;
    });
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(early, 0u);
    EXPECT_EQ(late, 1u);
    EXPECT_EQ(reset, 0u);
}

TEST(StrobeDriver, OverrideAndLimits) {
    Camera c;
    uint16_t a = 0, b = 0, plainA = 0, plainB = 0;
    uint32_t limit0 = 0, limit1 = 0, kept = 0, low = 0;
    c.run([&] {
        CTestStrobe s("strobe", nullptr, nullptr, nullptr, 1);
        s.StrobeCurrentSet(300, 200);
        s.StrobeCurrentGet(&plainA, &plainB);
        // The override takes precedence over the 300 and 200 set before, so the getter now answers
        // 1000 and 500.
        s.LEDTotalStrobeOverrideSet(0, 0x00400040);
        s.StrobeCurrentGet(&a, &b);
        // The call returns only the low byte of the value, 0x80, while the stored limit is the
        // whole 0x180 times 256.
        low = s.LEDMainFlashCurrentLimitSet(0, 0x180);
        limit0 = s.MainFlashCurrentLimitGet(0);
        // A value of 16 is not taken and the limit stays at 0x10000; 17 is taken and becomes 17 x
        // 256.
        s.LEDMainFlashCurrentLimitSet(1, 16);
        kept = s.MainFlashCurrentLimitGet(1);
        s.LEDMainFlashCurrentLimitSet(1, 17);
        limit1 = s.MainFlashCurrentLimitGet(1);
    });
    EXPECT_EQ(plainA, 300);
    EXPECT_EQ(plainB, 200);
    EXPECT_EQ(a, 1000);
    EXPECT_EQ(b, 500);
    EXPECT_EQ(low, 0x80u);
    EXPECT_EQ(limit0, 0x180u * 256);
    EXPECT_EQ(kept, 0x10000u);
    EXPECT_EQ(limit1, 17u * 256);
}

class CTestGpio : public CGPIODriver {
public:
    using CGPIODriver::CGPIODriver;
    uint32_t GpioSet(uint32_t, bool) override { return 0; }
    uint32_t GpioRead(uint32_t) override { return 0; }
};

TEST(GPIODriver, LinesAndUnsupportedInterrupts) {
    Camera c;
    uint32_t seven = 9, eight = 9, irq = 0, count = 0;
    c.run([&] {
        // With 8 lines the valid numbers are 0 to 7, so 8 is the first one refused.
        CTestGpio g("gpio", nullptr, 1, 8);
        seven = g.IsValidLine(7);
        eight = g.IsValidLine(8);
        // Each of the three unsupported calls answers 1, so the sum must be 3.
        irq = g.GpioInterruptRegister(1, nullptr) + g.GpioInterruptUnregister(1, nullptr) + g.GpioInterruptClear(1);
        count = g.LineCountGet();
    });
    EXPECT_EQ(seven, 1u);
    EXPECT_EQ(eight, 0u);
    EXPECT_EQ(irq, 3u);
    EXPECT_EQ(count, 8u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(DMADrv, FormatNamesAndBits) {
    EXPECT_STREQ(CDMADrv::GetDMAPixelFormatString(5), "UNKNOWN");
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(5), 0u);
    // In 4:2:0 two chroma samples are shared by four pixels, so 8-bit data averages 8 + 4 = 12
    // bits per pixel.
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(20), 12u);
    EXPECT_STREQ(CDMADrv::GetDMAPixelFormatString(20), "YCC4208_2Plane");
    EXPECT_STREQ(CDMADrv::GetDMAPixelFormatString(40), "Stats_AFCamYF1");
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(10), 64u);
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(32), 32u);
}

}  // namespace
}  // namespace camtest
