// The camera services: the registry's singletons and orientation table,
// the tuning-object registry and the frame decimation tables.
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/classifier_service.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/host_metadata_service.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/registry/services.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/engine/power_control.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/foundation/services/depth_service.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/tests/camera_rig.h"

#include <set>

namespace camtest {
namespace {

TEST(CameraServices, RegistryMakesEveryServiceAndReusesTheProcessWideOnes) {
    Camera c;
    bool allSet = false, reused = false, cleared = false, survivorKept = false;
    std::string decimationName;
    c.run([&] {
        auto* first = new CServices("MSCServices", nullptr);
        allSet = CMotionService::instance && CLensService::instance && CNoiseModel::instance &&
                 CTuningParamService::instance && CPipelineDecimationService::instance &&
                 CHostMetaDataService::instance && CClassifierService::instance && CROIService::instance &&
                 CProcWindowService::instance && CPowerControlService::instance && CDepthService::ms_depthService &&
                 COverlayService::instance;
        decimationName = CPipelineDecimationService::instance->Name();
        CDepthService* depth = CDepthService::ms_depthService;
        COverlayService* overlay = COverlayService::instance;
        auto* second = new CServices("Second", nullptr);
        reused = CDepthService::ms_depthService == depth && COverlayService::instance == overlay;
        delete first;
        // The second registry's own services live on; the shared ones went
        // with the first and are not deleted twice.
        survivorKept = CMotionService::instance && CTuningParamService::instance;
        delete second;
        cleared = !CMotionService::instance && !CTuningParamService::instance &&
                  !CPipelineDecimationService::instance && !CDepthService::ms_depthService &&
                  !COverlayService::instance && !CPowerControlService::instance;
    });
    EXPECT_TRUE(allSet);
    EXPECT_EQ(decimationName, "MSCServicesDecimation");
    EXPECT_TRUE(reused);
    EXPECT_TRUE(survivorKept);
    EXPECT_TRUE(cleared);
}

TEST(CameraServices, OrientationFollowsThePlatformTable) {
    struct Row {
        uint32_t platform;
        std::vector<int> perChannel;
    };
    const std::vector<Row> rows = {
        {1, {1, 0, 0, 0, 0, 0}},   {245, {1, 0, 0, 0, 0, 0}}, {11, {0, 0, 1, 1, 1, 1}},  {82, {0, 0, 1, 1, 1, 1}},
        {229, {0, 0, 1, 1, 1, 1}}, {84, {0, 0, 1, 1, 0, 1}},  {234, {0, 0, 1, 1, 0, 1}}, {0x100E4, {0, 1, 1, 1, 1, 1}},
    };
    Camera c;
    std::vector<std::vector<int>> got;
    size_t warnings = 0;
    std::vector<std::string> everyListed;
    c.run([&] {
        const uint32_t saved = FW_platformID;
        for (const Row& r : rows) {
            FW_platformID = r.platform;
            std::vector<int> line;
            for (uint64_t ch = 0; ch < 6; ++ch) line.push_back(CServices::GetCameraOrientationByChannelId(ch));
            got.push_back(line);
        }
        // Every identifier of each group answers its group's pattern.
        const std::vector<std::vector<uint32_t>> groups = {
            {1, 2, 3, 245},
            {11, 12, 26, 27, 80, 81, 82, 83, 144, 145, 146, 160, 161, 162, 164, 167, 168, 169, 170, 194, 195, 228, 229},
            {84, 85, 86, 87, 172, 173, 175, 224, 225, 226, 227, 231, 232, 233, 234}};
        for (const auto& group : groups) {
            std::set<std::string> patterns;
            for (uint32_t id : group) {
                FW_platformID = id;
                std::string p;
                for (uint64_t ch = 0; ch < 6; ++ch)
                    p += static_cast<char>('0' + CServices::GetCameraOrientationByChannelId(ch));
                patterns.insert(p);
            }
            everyListed.push_back(patterns.size() == 1 ? *patterns.begin() : "mixed");
        }
        FW_platformID = saved;
        warnings = Camera::count("unknown FW_platformID: 65764");
    });
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(got[i], rows[i].perChannel) << rows[i].platform;
    EXPECT_EQ(everyListed, (std::vector<std::string>{"100000", "001111", "001101"}));
    EXPECT_EQ(Camera::count("WRN: CServices, 242: [0] unknown FW_platformID: 65764"), 1u);
    EXPECT_EQ(Camera::count("unknown FW_platformID: 65764"), 6u);  // once per call
    EXPECT_EQ(warnings, 6u);
}

class IdTuning : public CSensorTuningParam {
public:
    IdTuning(const char* name, uint32_t id) : CSensorTuningParam(name, nullptr), mId(id) {}
    uint32_t IDGet() const override { return mId; }

private:
    uint32_t mId;
};

TEST(CameraServices, TuningObjectsAreFoundBySensorIdElseTheDefault) {
    Camera c;
    std::vector<CSensorTuningParam*> got;
    CSensorTuningParam *def = nullptr, *a = nullptr, *b = nullptr;
    c.run([&] {
        CTuningParamService s("tuning", nullptr);
        got.push_back(s.TuningParamsByID(7));  // nothing registered: the null default
        def = new IdTuning("Default", 1);
        a = new IdTuning("A", 7);
        b = new IdTuning("B", 7);
        s.DefaultTuningParamRegister(def);
        s.TuningParamRegister(3, b);
        s.TuningParamRegister(1, a);
        s.TuningParamRegister(6, a);           // past the channels: refused
        got.push_back(s.TuningParamsByID(7));  // the lowest channel wins
        got.push_back(s.TuningParamsByID(9));
        s.TuningParamUnregister(1);
        got.push_back(s.TuningParamsByID(7));
        delete def;
        delete a;
        delete b;
    });
    EXPECT_EQ(got, (std::vector<CSensorTuningParam*>{nullptr, a, def, b}));
}

// A tuning that does not register (as the IMX248's and IMX364's).
class NoRegistrationTuning : public CSensorTuningParam {
public:
    NoRegistrationTuning() : CSensorTuningParam("NoRegistration", nullptr) {}
    uint32_t isRegistrationSupported() override { return 0; }
};

// The real-time resources' registration mode asks the channel's tuning
// while the service exists: channel 0 registers by motion sensors (1),
// the others by their image (2); channels 2, 3 and 5, a channel without
// a tuning or whose tuning says no, and every channel once the service is
// gone, none.
TEST(CameraServices, TheRegistrationModeIsTheChannelsTuningsAnswer) {
    Camera c;
    std::vector<uint32_t> with, without;
    c.run([&] {
        CIspRTResourceManagerRidez m("MSCResourceMgr", nullptr);
        CSensorTuningParam yes("Yes", nullptr);
        NoRegistrationTuning no;
        {
            CTuningParamService s("tuning", nullptr);
            for (uint32_t ch : {0u, 2u, 3u, 4u, 5u}) s.TuningParamRegister(ch, &yes);
            s.TuningParamRegister(1, &no);
            for (uint32_t ch = 0; ch < 7; ++ch) with.push_back(m.GetRegistrationMode(ch));
        }
        without.push_back(m.GetRegistrationMode(4));
    });
    EXPECT_EQ(with, (std::vector<uint32_t>{1, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(without, (std::vector<uint32_t>{0}));
}

// Which of frames 0..n-1 the slot runs on.
std::vector<uint32_t> runs(CPipelineDecimationService& d, uint32_t slot, uint32_t ch, float step, uint32_t n,
                           std::vector<float>* rates = nullptr) {
    std::vector<uint32_t> frames;
    for (uint32_t f = 0; f < n; ++f) {
        float rate = 0;
        int unused = 0;
        if (d.IsSlotReadyToRun(slot, ch, f, rate, unused, step)) {
            frames.push_back(f);
            if (rates) rates->push_back(rate);
        }
    }
    return frames;
}

TEST(CameraServices, DecimationRunsOnThePhasesOfItsMask) {
    Camera c;
    std::vector<uint32_t> step1, step2, twoBits, afterTable;
    std::vector<float> rates, unconfiguredRates;
    bool sameAgain = false, sameAgainTwice = false;
    c.run([&] {
        CPipelineDecimationService d("Decimation", nullptr, 6, 29);
        int unused = 0, table = -1;
        ASSERT_EQ(d.AddOrModifyOneConfig(5, 2, 0b0001, 4, unused, table), 0);
        EXPECT_EQ(table, 0);  // the current table, written back
        step1 = runs(d, 5, 2, 1.0f, 10, &rates);
        ASSERT_EQ(d.AddOrModifyOneConfig(5, 2, 0b0001, 4, unused, table), 0);  // restarts the slot
        step2 = runs(d, 5, 2, 2.0f, 8);
        table = 0;
        ASSERT_EQ(d.AddOrModifyOneConfig(6, 2, 0b0101, 6, unused, table), 0);
        twoBits = runs(d, 6, 2, 1.0f, 12);
        // The same frame asked again answers as before without advancing.
        float rate = 0;
        table = -1;
        d.AddOrModifyOneConfig(7, 1, 0b0001, 2, unused, table);
        sameAgain = d.IsSlotReadyToRun(7, 1, 4, rate, unused, 1.0f);
        sameAgainTwice = d.IsSlotReadyToRun(7, 1, 4, rate, unused, 1.0f);
        EXPECT_FALSE(d.IsSlotReadyToRun(7, 1, 5, rate, unused, 1.0f));
        EXPECT_FALSE(d.IsSlotReadyToRun(7, 1, 5, rate, unused, 1.0f));
        runs(d, 0, 0, 1.0f, 3, &unconfiguredRates);
        // Another table: its slots are its own, and choosing it restarts them.
        const _sDecimationTableConfig cfg = {120.0f};
        EXPECT_EQ(d.ChooseCurConfigTable(2, 3, cfg), 0);
        EXPECT_EQ(*d.GetCurConfigTable(2), 120.0f);
        afterTable = runs(d, 5, 2, 1.0f, 3);
        uint32_t mask = 0, period = 0;
        table = 0;
        EXPECT_EQ(d.GetConfigSetting(6, 2, unused, table, &mask, &period), 0);
        EXPECT_EQ(mask, 0b0101u);
        EXPECT_EQ(period, 6u);
    });
    EXPECT_EQ(step1, (std::vector<uint32_t>{0, 4, 8}));
    EXPECT_EQ(rates, (std::vector<float>{4.0f, 4.0f, 4.0f}));
    EXPECT_EQ(step2, (std::vector<uint32_t>{0, 2, 4, 6}));
    EXPECT_EQ(twoBits, (std::vector<uint32_t>{0, 2, 6, 8}));
    EXPECT_TRUE(sameAgain);
    EXPECT_TRUE(sameAgainTwice);
    EXPECT_EQ(unconfiguredRates, (std::vector<float>{-1.0f, -1.0f, -1.0f}));
    EXPECT_EQ(afterTable, (std::vector<uint32_t>{0, 1, 2}));  // table 3 has nothing configured
}

TEST(CameraServices, DecimationRefusesWhatHasNoRateOrNoEntry) {
    struct Case {
        uint32_t slot, ch, mask, period;
        int table;
    };
    const std::vector<Case> bad = {
        {0, 0, 0, 4, 0},   // no bits: no finite rate
        {0, 0, 1, 0, 0},   // no phases: a division by 0 when tested
        {0, 0, 1, 4, 6},   // table past the channel's tables
        {0, 6, 1, 4, 0},   // channel past the six
        {29, 0, 1, 4, 0},  // slot past the table
    };
    Camera c;
    std::vector<int> results;
    bool stillRuns = false;
    float rate = 0, hugeStepRate = 0;
    int chooseBad = 0;
    c.run([&] {
        CPipelineDecimationService d("Decimation", nullptr, 6, 29);
        for (Case k : bad) {
            int unused = 0;
            results.push_back(d.AddOrModifyOneConfig(k.slot, k.ch, k.mask, k.period, unused, k.table));
        }
        int unused = 0, table = 7;
        stillRuns = d.IsSlotReadyToRun(0, 0, 3, rate, unused, 1.0f, table);
        chooseBad = d.ChooseCurConfigTable(0, 6, {30.0f}) | d.ChooseCurConfigTable(6, 0, {30.0f});
        // A huge step ends after one cycle instead of counting phases for ever.
        table = -1;
        d.AddOrModifyOneConfig(1, 0, 0b10, 2, unused, table);
        EXPECT_TRUE(d.IsSlotReadyToRun(1, 0, 1, hugeStepRate, unused, 3.0e9f));
        EXPECT_EQ(hugeStepRate, 2.0f);
    });
    EXPECT_EQ(results, std::vector<int>(bad.size(), -1));
    EXPECT_TRUE(stillRuns);
    EXPECT_EQ(rate, -1.0f);
    EXPECT_EQ(chooseBad, -1);
}

}  // namespace
}  // namespace camtest
