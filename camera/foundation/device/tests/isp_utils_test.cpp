// The camera's small helpers: event names and the trace point, sizes,
// numbers, the linear allocator, the busy delay, timers, the memory dump
// and the event logger's report; the strobe base's turn-on
// permission, watchdog, override and limits; the GPIO base's defaults.
#include <cstring>

#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/event_logger.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"
#include "framework/timer/timer_manager.h"

namespace camtest {
namespace {

TEST(IspUtils, EventNamesCoverIds256To453) {
    EXPECT_EQ(GetString_eKTraceEventLog(255), nullptr);
    EXPECT_EQ(GetString_eKTraceEventLog(454), nullptr);
    EXPECT_STREQ(GetString_eKTraceEventLog(256), "KTRACE_EVENT_B_FD");
    EXPECT_STREQ(GetString_eKTraceEventLog(382), "KTRACE_EVENT_MSC_SMB_DONE");
    EXPECT_STREQ(GetString_eKTraceEventLog(419), "KTRACE_EVENT_CISP_CMD_START_Done");
    EXPECT_STREQ(GetString_eKTraceEventLog(453), "KTRACE_EVENT_CISP_CMD_TIMEOUT");
}

// Every id the camera records names the event its constant says.
TEST(IspUtils, EachEventIdNamesItsEvent) {
    const struct {
        uint32_t id;
        const char* name;
    } events[] = {
        {ktrace::kHWDriverCreated, "KTRACE_EVENT_HWDriverCreated"},
        {ktrace::kLcCreated, "KTRACE_EVENT_LC_CREATED"},
        {ktrace::kCbesbufferin, "KTRACE_EVENT_CBESBUFFERIN"},
        {ktrace::kBLSProfile, "KTRACE_EVENT_B_LSProfile"},
        {ktrace::kELSProfile, "KTRACE_EVENT_E_LSProfile"},
        {ktrace::kBAls, "KTRACE_EVENT_B_ALS"},
        {ktrace::kEAls, "KTRACE_EVENT_E_ALS"},
        {ktrace::kPdafCreated, "KTRACE_EVENT_PDAF_CREATED"},
        {ktrace::kBLtm, "KTRACE_EVENT_B_LTM"},
        {ktrace::kELtm, "KTRACE_EVENT_E_LTM"},
        {ktrace::kLtmCreated, "KTRACE_EVENT_LTM_CREATED"},
        {ktrace::kAfCreated, "KTRACE_EVENT_AF_CREATED"},
        {ktrace::kEAf, "KTRACE_EVENT_E_AF"},
        {ktrace::kBAf, "KTRACE_EVENT_B_AF"},
        {ktrace::kTonecurveCreated, "KTRACE_EVENT_TONECURVE_CREATED"},
        {ktrace::kBTonecurve, "KTRACE_EVENT_B_TONECURVE"},
        {ktrace::kETonecurve, "KTRACE_EVENT_E_TONECURVE"},
        {ktrace::kAwbCreated, "KTRACE_EVENT_AWB_CREATED"},
        {ktrace::kBAwb, "KTRACE_EVENT_B_AWB"},
        {ktrace::kEAwb, "KTRACE_EVENT_E_AWB"},
        {ktrace::kAeCreated, "KTRACE_EVENT_AE_CREATED"},
        {ktrace::kBLrs, "KTRACE_EVENT_B_LRS"},
        {ktrace::kELrs, "KTRACE_EVENT_E_LRS"},
        {ktrace::kBAe, "KTRACE_EVENT_B_AE"},
        {ktrace::kEAe, "KTRACE_EVENT_E_AE"},
        {ktrace::kAeBracketing, "KTRACE_EVENT_AE_BRACKETING"},
        {ktrace::kCvisoinbufferin, "KTRACE_EVENT_CVISOINBUFFERIN"},
        {ktrace::kStatin, "KTRACE_EVENT_STATIN"},
        {ktrace::kStatdma, "KTRACE_EVENT_STATDMA"},
        {ktrace::kStatmetaprocess, "KTRACE_EVENT_STATMETAPROCESS"},
        {ktrace::kStatprogrammed, "KTRACE_EVENT_STATPROGRAMMED"},
        {ktrace::kCollectedLsc, "KTRACE_EVENT_COLLECTED_LSC"},
        {ktrace::kCollectedHr, "KTRACE_EVENT_COLLECTED_HR"},
        {ktrace::kCollectedAe, "KTRACE_EVENT_COLLECTED_AE"},
        {ktrace::kCollectedAf, "KTRACE_EVENT_COLLECTED_AF"},
        {ktrace::kCollectedAwb, "KTRACE_EVENT_COLLECTED_AWB"},
        {ktrace::kIcSetup, "KTRACE_EVENT_IC_SETUP"},
        {ktrace::kIcwrapperChStarted, "KTRACE_EVENT_ICWRAPPER_CH_STARTED"},
        {ktrace::kGetafirq, "KTRACE_EVENT_GETAFIRQ"},
        {ktrace::kGetaeirq, "KTRACE_EVENT_GETAEIRQ"},
        {ktrace::kChStarted, "KTRACE_EVENT_CH_STARTED"},
        {ktrace::kMscSysconfigCreated, "KTRACE_EVENT_MSC_SYSCONFIG_CREATED"},
        {ktrace::kMscFsmCreated, "KTRACE_EVENT_MSC_FSM_CREATED"},
        {ktrace::kDscCreated, "KTRACE_EVENT_DSC_CREATED"},
        {ktrace::kComponentsCreated, "KTRACE_EVENT_COMPONENTS_CREATED"},
        {ktrace::kCDSControllerRiloStart, "KTRACE_EVENT_CDSControllerRilo_Start"},
        {ktrace::kCDSControllerRiloChannelStart, "KTRACE_EVENT_CDSControllerRilo_ChannelStart"},
        {ktrace::kCaptureStart, "KTRACE_EVENT_CaptureStart"},
        {ktrace::kDscFlowChannelsetup, "KTRACE_EVENT_DSC_FLOW_CHANNELSETUP"},
        {ktrace::kDscChbaseSetup, "KTRACE_EVENT_DSC_CHBASE_SETUP"},
        {ktrace::kDscDefaultConfig, "KTRACE_EVENT_DSC_DEFAULT_CONFIG"},
        {ktrace::kDscChSetupDone, "KTRACE_EVENT_DSC_CH_SETUP_DONE"},
        {ktrace::kDscStatInit, "KTRACE_EVENT_DSC_STAT_INIT"},
        {ktrace::kDscPpInit, "KTRACE_EVENT_DSC_PP_INIT"},
        {ktrace::kDscCtrlloopInit, "KTRACE_EVENT_DSC_CTRLLOOP_INIT"},
        {ktrace::kDsc3aEnable, "KTRACE_EVENT_DSC_3A_ENABLE"},
        {ktrace::kIspengineCreated, "KTRACE_EVENT_ISPENGINE_CREATED"},
        {ktrace::kMscConfigdrvAvailable, "KTRACE_EVENT_MSC_CONFIGDRV_AVAILABLE"},
        {ktrace::kMscTunableDone, "KTRACE_EVENT_MSC_TUNABLE_DONE"},
        {ktrace::kMscSmbDone, "KTRACE_EVENT_MSC_SMB_DONE"},
        {ktrace::kMscLpdpDone, "KTRACE_EVENT_MSC_LPDP_DONE"},
        {ktrace::kMotionCreated, "KTRACE_EVENT_MOTION_CREATED"},
        {ktrace::kLensControllerCreated, "KTRACE_EVENT_LensController_CREATED"},
        {ktrace::kFvltCreated, "KTRACE_EVENT_FVLT_CREATED"},
        {ktrace::kVideoflowCreated, "KTRACE_EVENT_VIDEOFLOW_CREATED"},
        {ktrace::kStillflowCreated, "KTRACE_EVENT_STILLFLOW_CREATED"},
        {ktrace::kUseragentCreated, "KTRACE_EVENT_USERAGENT_CREATED"},
        {ktrace::kKeyCreated, "KTRACE_EVENT_KEY_CREATED"},
        {ktrace::kFddcnCreated, "KTRACE_EVENT_FDDCN_CREATED"},
        {ktrace::kAddcnCreated, "KTRACE_EVENT_ADDCN_CREATED"},
        {ktrace::kDadivCreated, "KTRACE_EVENT_DADIV_CREATED"},
        {ktrace::kVioCreated, "KTRACE_EVENT_VIO_CREATED"},
        {ktrace::kPdeCreated, "KTRACE_EVENT_PDE_CREATED"},
        {ktrace::kPceAlgoCreated, "KTRACE_EVENT_PCE_ALGO_CREATED"},
        {ktrace::kGdrCreated, "KTRACE_EVENT_GDR_CREATED"},
        {ktrace::kFodCreated, "KTRACE_EVENT_FOD_CREATED"},
        {ktrace::kAlgoctrlCreated, "KTRACE_EVENT_ALGOCTRL_CREATED"},
        {ktrace::kBackendInited, "KTRACE_EVENT_BACKEND_INITED"},
        {ktrace::kImageflowSetupstart, "KTRACE_EVENT_IMAGEFLOW_SETUPSTART"},
        {ktrace::kCommonBufPoolCreated, "KTRACE_EVENT_COMMON_BUF_POOL_CREATED"},
        {ktrace::kFestatCreated, "KTRACE_EVENT_FESTAT_CREATED"},
        {ktrace::kVisresCreated, "KTRACE_EVENT_VISRES_CREATED"},
        {ktrace::kAlgofestatCreated, "KTRACE_EVENT_ALGOFESTAT_CREATED"},
        {ktrace::kIspengineclientCreated, "KTRACE_EVENT_ISPENGINECLIENT_CREATED"},
        {ktrace::kAlgoDownstreaminit, "KTRACE_EVENT_ALGO_DOWNSTREAMINIT"},
        {ktrace::kImageflowInited, "KTRACE_EVENT_IMAGEFLOW_INITED"},
        {ktrace::kChFestatStart, "KTRACE_EVENT_CH_FESTAT_START"},
        {ktrace::kChFestatStarted, "KTRACE_EVENT_CH_FESTAT_STARTED"},
        {ktrace::kChAlgoCtrlStart, "KTRACE_EVENT_CH_AlgoCtrl_START"},
        {ktrace::kChAlogCtrlStarted, "KTRACE_EVENT_CH_AlogCtrl_STARTED"},
        {ktrace::kChIcStart, "KTRACE_EVENT_CH_IC_START"},
        {ktrace::kProfileStart, "KTRACE_EVENT_PROFILE_START"},
        {ktrace::kCispCmdStartDone, "KTRACE_EVENT_CISP_CMD_START_Done"},
        {ktrace::kCispCmdChStart, "KTRACE_EVENT_CISP_CMD_CH_START"},
        {ktrace::kPowerOnStart, "KTRACE_EVENT_POWER_ON_START"},
        {ktrace::kDynpoolCreated, "KTRACE_EVENT_DYNPOOL_CREATED"},
        {ktrace::kMscReady, "KTRACE_EVENT_MSC_READY"},
        {ktrace::kImageflowHwStarted, "KTRACE_EVENT_IMAGEFLOW_HW_STARTED"},
        {ktrace::kMscServicesCreated, "KTRACE_EVENT_MSC_SERVICES_CREATED"},
        {ktrace::kImageflowSetupdone, "KTRACE_EVENT_IMAGEFLOW_SETUPDONE"},
        {ktrace::kDscConfigSelect, "KTRACE_EVENT_DSC_CONFIG_SELECT"},
        {ktrace::kDscChannelReset, "KTRACE_EVENT_DSC_CHANNEL_RESET"},
        {ktrace::kDscConfigSelectDone, "KTRACE_EVENT_DSC_CONFIG_SELECT_DONE"},
        {ktrace::kDscOutputconfigSet, "KTRACE_EVENT_DSC_OUTPUTCONFIG_SET"},
        {ktrace::kDscCropSet, "KTRACE_EVENT_DSC_CROP_SET"},
        {ktrace::kDscConfigApplied, "KTRACE_EVENT_DSC_CONFIG_APPLIED"},
        {ktrace::kMordenBootseqStart, "KTRACE_EVENT_MORDEN_BOOTSEQ_START"},
        {ktrace::kMordenBootseqDone, "KTRACE_EVENT_MORDEN_BOOTSEQ_DONE"},
        {ktrace::kParalleltaskJobStarted, "KTRACE_EVENT_PARALLELTASK_JOB_STARTED"},
        {ktrace::kParalleltaskJobDone, "KTRACE_EVENT_PARALLELTASK_JOB_DONE"},
        {ktrace::kPmuPoweronStart, "KTRACE_EVENT_PMU_POWERON_START"},
        {ktrace::kPmuPoweronDone, "KTRACE_EVENT_PMU_POWERON_DONE"},
        {ktrace::kPmuInitStart, "KTRACE_EVENT_PMU_INIT_START"},
        {ktrace::kPmuInitDone, "KTRACE_EVENT_PMU_INIT_DONE"},
        {ktrace::kSmbResetStart, "KTRACE_EVENT_SMB_RESET_START"},
        {ktrace::kSmbResetDone, "KTRACE_EVENT_SMB_RESET_DONE"},
        {ktrace::kGpioResetStart, "KTRACE_EVENT_GPIO_RESET_START"},
        {ktrace::kGpioResetDone, "KTRACE_EVENT_GPIO_RESET_DONE"},
        {ktrace::kImageflowSetupaestart, "KTRACE_EVENT_IMAGEFLOW_SETUPAESTART"},
        {ktrace::kImageflowSetupaeend, "KTRACE_EVENT_IMAGEFLOW_SETUPAEEND"},
        {ktrace::kImageflowSetupawbstart, "KTRACE_EVENT_IMAGEFLOW_SETUPAWBSTART"},
        {ktrace::kImageflowSetupawbend, "KTRACE_EVENT_IMAGEFLOW_SETUPAWBEND"},
        {ktrace::kCispCmdTimeout, "KTRACE_EVENT_CISP_CMD_TIMEOUT"},
    };
    for (const auto& e : events) EXPECT_STREQ(GetString_eKTraceEventLog(e.id), e.name) << e.id;
}

TEST(IspUtils, TracePointsRecordShortNamesOrUnknown) {
    Camera c;
    std::vector<std::string> names;
    c.run([&] {
        CTimeProfiler* p = ISPCTimeProfiler("prof", nullptr, 8);
        CTimeProfiler* before = CTimeProfiler::instance;
        CTimeProfiler::instance = p;
        p->ProfilingBegin();
        IspTracePoint(382);
        IspTracePoint(255);
        IspTracePoint(454);
        for (int i = p->First(); i != p->Write(); i = (i + 1) % 8) names.emplace_back(p->Event(i).name);
        CTimeProfiler::instance = before;
        delete p;
        delete CConfigDrv::instance;
    });
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[names.size() - 3], "MSC_SMB_DONE");
    EXPECT_EQ(names[names.size() - 2], "UNKNOWN_EVENT");
    EXPECT_EQ(names[names.size() - 1], "UNKNOWN_EVENT");
}

TEST(IspUtils, SizesAndNumbers) {
    EXPECT_EQ(RawImageBufferSizeGet(100, 10, 1, 0), 1280u);
    EXPECT_EQ(RawImageBufferSizeGet(100, 10, 1, 1), 2560u);
    EXPECT_EQ(RawImageBufferSizeGet(64, 2, 0, 0), 128u);
    EXPECT_EQ(RawImageBufferSizeGet(100, 10, 7, 0), 0u);
    EXPECT_EQ(NewAtoi("-0x1F"), -31);
    EXPECT_EQ(NewAtoi("+-12"), 12);
    EXPECT_EQ(NewAtoi("abc"), 0);
    EXPECT_EQ(NewAtoi("42z"), 42);
    EXPECT_EQ(NewAtoi("0XaB"), 0xAB);
    const uint32_t one = 0x12345678, two[2] = {0x12345678, 0x00010001};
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
    GenerateRangeExpansionCurve(curve, 3, 100, 2.0f);
    EXPECT_EQ(curve[0], 0u);
    EXPECT_EQ(curve[1], 65336u);  // 2 x (32768 - 100)
    EXPECT_EQ(curve[2], 65535u);
}

TEST(IspUtils, TheLinearAllocatorAlignsOffsetsAndRefusesA1001stRequest) {
    auto* a = new CAllocatorLinear(0, CAllocatorLinear::eShared);
    uint64_t p[1001] = {};
    EXPECT_EQ(a->request(&p[0], 10, 16), 1u);
    EXPECT_EQ(a->request(&p[1], 20, 64), 1u);
    EXPECT_EQ(a->Offset(0), 0u);
    EXPECT_EQ(a->Offset(1), 64u);  // aligned as asked, not at 16
    EXPECT_EQ(a->Total(), 128u);
    uint64_t unaligned = 0;
    auto* b = new CAllocatorLinear(0, CAllocatorLinear::eShared);
    b->request(&unaligned, 3, 1);
    b->request(&unaligned, 5, 0);  // no alignment: packed on
    EXPECT_EQ(b->Offset(1), 3u);
    EXPECT_EQ(b->Total(), 8u);
    delete b;
    EXPECT_EQ(a->request(nullptr, 4, 4), 0u);
    EXPECT_EQ(a->request(&p[2], 0xFFFFFFFFull, 1), 0u);  // past 4 GiB
    for (uint32_t i = 2; i < 1000; ++i) ASSERT_EQ(a->request(&p[i], 1, 1), 1u) << i;
    EXPECT_EQ(a->request(&p[1000], 1, 1), 0u);
    EXPECT_EQ(a->Count(), 1000u);
    EXPECT_EQ(a->allocate(), 0u);  // no host-shared memory here
    delete a;
}

// The neural-engine client's side of the IPC buffers.
struct FakeIpcSource : CIpcSharedBufferSource {
    uint8_t buffer[256] = {};
    uint64_t asked = 0;
    uint32_t returnedId = 0;
    void* returned = nullptr;
    bool refuse = false;
    void* GetIpcSharedBuffer(uint64_t size, uint32_t& id) override {
        asked = size;
        if (refuse) return nullptr;
        id = 42;
        return buffer;
    }
    void ReturnIpcSharedBuffer(void* address, uint32_t id) override {
        returned = address;
        returnedId = id;
    }
};

TEST(IspUtils, IpcRequestsAreBackedByTheClientsBufferAndGoBackToIt) {
    FakeIpcSource source;
    uint64_t p[2] = {7, 7};
    auto* a = new CAllocatorLinear(0, CAllocatorLinear::eIpc);
    a->request(&p[0], 10, 16);
    a->request(&p[1], 20, 64);
    EXPECT_EQ(a->allocate(), 0u);  // no client yet: nothing given out
    EXPECT_EQ(p[0], 7u);
    CIpcSharedBufferSource::instance = &source;
    source.refuse = true;
    EXPECT_EQ(a->allocate(), 0u);
    EXPECT_EQ(a->IpcId(), 0xFFFFFFFFu);
    source.refuse = false;
    EXPECT_EQ(a->allocate(), 1u);
    EXPECT_EQ(source.asked, 128u);
    EXPECT_EQ(a->IpcId(), 42u);
    EXPECT_EQ(p[0], reinterpret_cast<uint64_t>(source.buffer));
    EXPECT_EQ(p[1], reinterpret_cast<uint64_t>(source.buffer) + 64);
    delete a;
    EXPECT_EQ(source.returned, source.buffer);
    EXPECT_EQ(source.returnedId, 42u);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[1], 0u);
    CIpcSharedBufferSource::instance = nullptr;
}

TEST(IspUtils, TheDelayWaitsTheTimeCodeOfTheTimestampFrequency) {
    Camera c;
    uint64_t elapsed = 0;
    c.run([&] {
        CConfigDrv::Instance(nullptr);
        const uint64_t t0 = IspTimeCodeGet();
        ISP_delay(nullptr, 3);
        elapsed = IspTimeCodeGet() - t0;
        delete CConfigDrv::instance;
    });
    EXPECT_GE(elapsed, 3u * 24000 - 2400);
    EXPECT_LT(elapsed, 5u * 24000);
}

class CTestStrobe : public CStrobeDriver {
public:
    using CStrobeDriver::CStrobeDriver;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void PowerOff() override {}
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
};

TEST(StrobeDriver, ExternalFlashParametersAndClearedQueries) {
    Camera c;
    sExternalFlashParams initial{}, stored{};
    uint16_t torch[2] = {9, 9};
    uint32_t pde[2] = {9, 9}, pdeResult = 9;
    std::string line;
    c.run([&] {
        CTestStrobe s("strobe", nullptr, nullptr, nullptr, 1);
        CStrobeDriver::strobe_hi_period_frames = 7;
        CTestStrobe other("other", nullptr, nullptr, nullptr, 2);
        s.GetExtFlashParams(&initial);
        line = fwtest::gPrinted;
        const sExternalFlashParams p{0x1122334455667788ull, 0xABCD0123};
        s.SetExtFlashParams(&p);
        s.SetExtFlashParams(nullptr);  // nothing to store
        s.GetExtFlashParams(&stored);
        s.LEDTorchCurrentsGet(&torch[0], &torch[1]);
        pdeResult = s.IsPDECompatible(&pde[0], nullptr);
    });
    EXPECT_EQ(initial.word0, 1u);
    EXPECT_EQ(initial.word1, 1800u | 2400u << 16);
    EXPECT_NE(line.find("CStrobeDriver::GetExtFlashParams: L:1 extF=1800 intF=2400\n"), std::string::npos) << line;
    EXPECT_EQ(stored.word0, 0x1122334455667788ull);
    EXPECT_EQ(stored.word1, 0xABCD0123u);
    EXPECT_EQ(CStrobeDriver::strobe_hi_period_frames, 2u);  // every construction sets it
    EXPECT_EQ(torch[0], 0);
    EXPECT_EQ(torch[1], 0);
    EXPECT_EQ(pde[0], 0u);
    EXPECT_EQ(pdeResult, 0u);
}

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
        s.LEDTotalStrobeOverrideSet(0, 0x00400040);
        s.StrobeCurrentGet(&a, &b);
        low = s.LEDMainFlashCurrentLimitSet(0, 0x180);
        limit0 = s.MainFlashCurrentLimitGet(0);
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
        CTestGpio g("gpio", nullptr, 1, 8);
        seven = g.IsValidLine(7);
        eight = g.IsValidLine(8);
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
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(20), 12u);
    EXPECT_STREQ(CDMADrv::GetDMAPixelFormatString(20), "YCC4208_2Plane");
    EXPECT_STREQ(CDMADrv::GetDMAPixelFormatString(40), "Stats_AFCamYF1");
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(10), 64u);
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(32), 32u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(IspUtils, TimersSignalTheirSemaphoreAndARestartDropsAPendingSignal) {
    Camera c;
    int once = 0, periodic = 0, afterRestart = 0, afterStop = 0;
    std::string warned;
    c.run([&] {
        volatile unsigned long* s = ruzPooledSemaphoreTake();
        auto count = [s] {
            int n = 0;
            while (ZIV_semaphore_try(ruzSemaphore(s)) == ZIV_ST_OK) ++n;
            return n;
        };
        CTimer t{};
        TimerAcquire(&t);
        TimerStop(&t);  // not running: nothing
        TimerStart(&t, 2, s, false);
        ZIV_scheduler_pause(5000);
        once = count();
        TimerStart(&t, 2, s, true);
        for (int ms = 0; ms < 9; ++ms) {  // a look every millisecond: each firing seen once
            ZIV_scheduler_pause(1000);
            periodic += count();
        }
        TimerStart(&t, 2, s, true);
        ZIV_scheduler_pause(3000);     // one signal pending ...
        TimerStart(&t, 10, s, false);  // ... dropped by the restart
        afterRestart = count();
        TimerStop(&t);
        ZIV_scheduler_pause(20000);
        afterStop = count();
        TimerReturn(&t);
        ruzPooledSemaphoreGive(s);
        warned = fwtest::gPrinted;
    });
    EXPECT_EQ(once, 1);
    EXPECT_EQ(periodic, 4);
    EXPECT_EQ(afterRestart, 0);
    EXPECT_EQ(afterStop, 0);
    EXPECT_EQ(warned.find("ruzTimerStop() called without start"), std::string::npos);
}

TEST(IspUtils, AMemoryDumpWithoutHostMemoryIsNoSingleton) {
    Camera c;
    bool cleared = false;
    uint64_t length = 0;
    c.run([&] {
        CMemoryDump d("dump", nullptr, 100);
        cleared = CMemoryDump::instance == nullptr && d.Buffer() == nullptr;
        length = d.Length();
    });
    EXPECT_TRUE(cleared);
    EXPECT_EQ(length, 128u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Fills pages as a recorder would: one page per frame.
class CFilledLogger : public EventLogger {
public:
    CFilledLogger() : EventLogger("frames", nullptr, 4, 3, false) {}
    void Name(uint32_t type, const char* name) { strncpy(mTypes[type].name, name, 31); }
    void Page(uint32_t id, std::vector<std::pair<uint32_t, uint32_t>> events) {
        sPageInfo& p = mPages[mNextPage];
        p.pageId = id;
        p.used = static_cast<uint32_t>(events.size());
        for (size_t k = 0; k < events.size(); ++k) p.first[k] = {events[k].first, events[k].second, 0};
        mNextPage = (mNextPage + 1) % mPageCount;
        ++mPagesRecorded;
    }
};

TEST(EventLogger, TheReportListsPagesFromTheOldestWithTheirTimes) {
    Camera c;
    std::string none, one, report, states;
    c.run([&] {
        CConfigDrv::Instance(nullptr);  // 24 ticks a microsecond
        CFilledLogger l;
        l.Report();
        none = fwtest::gPrinted;
        l.Start();
        l.Start();
        l.Name(0, "SOF");
        l.Name(1, "EOF");
        fwtest::gPrinted.clear();
        l.Page(1, {{0, 2400}, {1, 4800}});
        l.Report();
        one = fwtest::gPrinted;
        // Four frames in three pages: the first is overwritten.
        l.Page(2, {{0, 26400}, {1, 31200}});
        l.Page(3, {{0, 50400}, {1, 52800}});
        l.Page(4, {{0, 74400}, {1, 76800}});
        fwtest::gPrinted.clear();
        l.Report();
        report = fwtest::gPrinted;
        fwtest::gPrinted.clear();
        l.Stop();
        l.Stop();
        EventLogger::ShowEventLoggerList();
        states = fwtest::gPrinted;
        delete CConfigDrv::instance;
    });
    EXPECT_NE(none.find("No event is recorded yet!"), std::string::npos);
    EXPECT_NE(one.find("pageId=0x1 SOF @100 us, inFrmDelta=0 us"), std::string::npos) << one;
    EXPECT_NE(one.find("\t EOF @200 us delta=100 us, diff=100 us"), std::string::npos) << one;
    EXPECT_NE(report.find("::ReportStart frames ():"), std::string::npos) << report;
    EXPECT_NE(report.find("pageId=0x2 SOF @1100 us procTime=200 us, inFrmDelta=0 us, outFrmDelta=0 us"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("pageId=0x3 SOF @2100 us procTime=100 us, inFrmDelta=1000 us, outFrmDelta=900 us"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("pageId=0x4 SOF @3100 us, inFrmDelta=1000 us"), std::string::npos) << report;
    EXPECT_EQ(report.find("pageId=0x1"), std::string::npos);
    EXPECT_NE(report.find("::ReportEnd Processing Time Stat: 4 Recvd, AveProcTime=150 us, AveOutFrmDelta=900 us, "
                          "WorstProcTime=200 us"),
              std::string::npos)
        << report;
    EXPECT_NE(states.find("frames stopped"), std::string::npos);
    EXPECT_NE(states.find("frames is not started yet"), std::string::npos);
    EXPECT_NE(states.find("EventLogger is not enabled!"), std::string::npos);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(IspUtils, TheNoiseCurveAndAModelWithoutItsRoots) {
    const sSensorNoiseModel model = {{0, 2 * 65536, 3 * 65536, 4 * 65536}};
    const uint16_t levels[3] = {0, 100, 1000};
    uint32_t out[3] = {};
    computeNoiseModelCurve(&model, 512, 4, levels, 3, out);
    EXPECT_EQ(out[0], 209u);
    EXPECT_EQ(out[1], 382u);
    EXPECT_EQ(out[2], 1033u);
    // b 0 and a 1: the second root's term is negative; a gain of 0 divides nothing.
    const sSensorNoiseModel odd = {{0, 65536, 65536, 0}};
    computeNoiseModelCurve(&odd, 0, 0, levels, 3, out);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[2], 0u);
    computeNoiseModelCurve(&odd, 256, 0, levels, 3, out);
    EXPECT_EQ(out[1], 10u);  // sqrt(100 + 1.0168) + 0.5
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(IspUtils, TheProfilerCountsAndNamesItsNodesOnce) {
    Camera c;
    CProfileUtility::sNode node{}, updated{};
    int current = 9;
    bool outside = true;
    c.run([&] {
        CConfigDrv::Instance(nullptr);
        CProfileUtility p;
        p.startNode(3, "a-rather-long-node-name");
        ZIV_scheduler_pause(1000);
        p.stopNode(3);
        p.startNode(3, "renamed");
        p.stopNode(3);
        node = *p.node(3);
        current = p.current();
        p.updateNode(4, "upd", 480);
        p.updateNode(4, "again", 20);
        updated = *p.node(4);
        p.startNode(20, "past");
        outside = p.node(20) == nullptr && p.current() == 3;
        delete CConfigDrv::instance;
    });
    EXPECT_STREQ(node.name, "a-rather-long-");  // 14 characters, named the first time
    EXPECT_EQ(node.count, 2u);
    EXPECT_GE(node.total, 24000u);
    EXPECT_EQ(node.flags, 2u);  // named, not running
    EXPECT_EQ(current, 3);
    EXPECT_STREQ(updated.name, "upd");
    EXPECT_EQ(updated.count, 2u);
    EXPECT_EQ(updated.total, 500u);
    EXPECT_TRUE(outside);
}

class CTestGoc : public CGOCDrv {
public:
    using CGOCDrv::CGOCDrv;
    void Enable(bool) override {}
    void RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void RegionGet(sBTRect*) override {}
    void GainSet(uint32_t, uint16_t) override {}
    void OffsetsSet(uint32_t, uint32_t, uint32_t) override {}
    void ClipsSet(uint32_t, uint32_t, uint32_t) override {}
    uint32_t GetLowCount(uint32_t) override { return 0; }
    uint32_t GetHighCount(uint32_t) override { return 0; }
};

TEST(DMADrv, BlockBanksSwitchTheBaseAndABadBankStops) {
    Camera c;
    void *b0 = nullptr, *b1 = nullptr, *single = nullptr;
    bool stops = false;
    c.run([&] {
        int x = 0, y = 0;
        CTestGoc goc("goc", nullptr, &x, &y);
        goc.RegisterBankSelect(1);
        b1 = goc.RegisterBaseGet();
        goc.RegisterBankSelect(0);
        b0 = goc.RegisterBaseGet();
        CTestGoc one("one", nullptr, &y);
        single = one.RegisterBaseGet();
        // A fatal assertion stops the calling task: run it in a task of its own.
        static CTestGoc* target;
        static volatile bool returned;
        target = &goc;
        returned = false;
        ZIV_thread_create(
            "asserting",
            [](void*) {
                target->RegisterBankSelect(2);
                returned = true;
            },
            nullptr, nullptr, 16384, 40);
        ZIV_scheduler_pause(2000);
        stops = !returned;
        b0 = b0 == &x ? b0 : nullptr;
        b1 = b1 == &y ? b1 : nullptr;
        single = single == &y ? single : nullptr;
    });
    EXPECT_NE(b0, nullptr);
    EXPECT_NE(b1, nullptr);
    EXPECT_NE(single, nullptr);
    EXPECT_TRUE(stops);
}

}  // namespace
}  // namespace camtest
