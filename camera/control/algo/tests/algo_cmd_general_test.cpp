// The general channel commands through algorithm control's facades and
// task: what each stores in the channel's settings, the component hooks
// they call, the manual local-tone-map table's buffer, the refusals, and
// the manual white balance reaching a frame's gain registers. Expected
// values are worked by hand from the commands' rules.
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/control/algo/algo_ridez.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/decimation_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/timer/timer_manager.h"

namespace camtest {
namespace {

using sGeneral = CAlgoControl::sGeneral;

// Records the component hooks the commands call.
struct GenAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    void EnableComponent(uint64_t ch, uint32_t id, bool on) override { enables.push_back({ch, id, on}); }
    void SetComponentRegion(uint64_t ch, uint32_t id, const uint32_t* r) override {
        regions.push_back({ch, id, {r[0], r[1], r[2], r[3]}});
    }
    const sGeneral& G(uint64_t ch = kCh) const { return *General(ch); }
    struct sEnable {
        uint64_t ch;
        uint32_t id;
        bool on;
    };
    struct sRegion {
        uint64_t ch;
        uint32_t id;
        uint32_t r[4];
    };
    std::vector<sEnable> enables;
    std::vector<sRegion> regions;
};

template <typename Body>
void WithGen(Body body) {
    WithAlgo<GenAlgo>([&](GenAlgo& a, CIspHWRegConfigRidez*) { body(a); });
}

size_t Count(const std::string& text) {
    size_t n = 0;
    for (size_t at = fwtest::gPrinted.find(text); at != std::string::npos; at = fwtest::gPrinted.find(text, at + 1))
        ++n;
    return n;
}

TEST(AlgoGeneralCommands, SettersStoreTheirValuesInTheChannel) {
    WithGen([](GenAlgo& a) {
        // a, b, c, d in this order, each word / 65536.
        const uint32_t ca[5] = {0x18000, 0x10000, 0x8000, 0, 0x20000}, cb[5] = {1, 2, 3, 4, 5},
                       cc[3] = {0x4000, 0x30000, 6}, cd[3] = {7, 8, 0xFFFF0000};
        EXPECT_EQ(a.CTFParamSet(kCh, ca, cb, cc, cd), 0);
        const float ctf[16] = {1.5f,         1.0f,         0.5f,         0,     2.0f, 1 / 65536.0f, 2 / 65536.0f,
                               3 / 65536.0f, 4 / 65536.0f, 5 / 65536.0f, 0.25f, 3.0f, 6 / 65536.0f, 7 / 65536.0f,
                               8 / 65536.0f, 65535.0f};
        for (uint32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.G().ctf[i], ctf[i]) << i;
        EXPECT_TRUE(a.G().ctfUpdated);

        const sBTRect crop{10, 20, 300, 400};
        a.VisionResEnable(kCh, true, 3);
        a.VisionResCropSet(kCh, &crop, 2);
        a.VisionResSizeSet(kCh, 640, 480, 1);
        EXPECT_EQ(a.G().vision[3].enable, 1);
        EXPECT_EQ(a.G().vision[0].enable, 0);
        EXPECT_EQ(a.G().vision[2].crop.x, 10u);
        EXPECT_EQ(a.G().vision[2].crop.height, 400u);
        EXPECT_EQ(a.G().vision[1].width, 640u);
        EXPECT_EQ(a.G().vision[1].height, 480u);
        EXPECT_TRUE(a.G().visionSizeChanged);

        a.GDREnable(kCh, true), a.VIOEnable(kCh, true), a.SuspendAWB(kCh, true), a.RawPDPEnable(kCh, 2);
        a.SlaveCameraProcessingConfig(kCh, 3), a.CameraProcessingConfig(kCh, 7), a.AEMasterSlaveRatioSet(kCh, 0.75f);
        a.FocusPixelEnable(kCh, true, false, true, false, false, true, true);
        EXPECT_TRUE(a.G().gdrEnable && a.G().vioEnable && a.G().rawPdpEnable);
        EXPECT_EQ(a.G().awbSuspend, 1);
        EXPECT_EQ(a.G().slaveCamMode, 3u);
        EXPECT_EQ(a.G().camMode, 7u);
        EXPECT_FLOAT_EQ(a.G().aeMasterSlaveRatio, 0.75f);
        EXPECT_TRUE(a.G().focusPixel && a.G().focusPixelCopy);
        const bool flags[6] = {false, true, false, false, true, true};
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(a.G().focusPixelFlags[i], flags[i]) << i;

        // Another channel's settings stay as they were.
        EXPECT_FALSE(a.G(0).gdrEnable);
        EXPECT_EQ(a.G(0).ctf[0], 0.0f);
    });
}

// Binding the channel marks "HWDriverCreated" (kernel-trace event 271)
// between the driver creation and the pipe's set-up.
TEST(AlgoGeneralCommands, DownstreamInitMarksTheDriversCreated) {
    WithGen([](GenAlgo& a) {
        CTimeProfiler prof(
            "prof", nullptr, 8, [] { return 0ull; }, [] { return 1000u; }, [](unsigned int t) { return t; });
        CTimeProfiler* before = CTimeProfiler::instance;
        CTimeProfiler::instance = &prof;
        prof.ProfilingBegin();
        EXPECT_EQ(a.DownstreamInit(kCh, nullptr, nullptr, nullptr), 0);
        CTimeProfiler::instance = before;
        std::vector<std::string> names;
        for (int i = prof.First(); i != prof.Write(); i = (i + 1) % 8) names.emplace_back(prof.Event(i).name);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.back(), "HWDriverCreated");
    });
}

TEST(AlgoGeneralCommands, KeyPointsComeBackAsSet) {
    WithGen([](GenAlgo& a) {
        a.KeyPointConfigSet(kCh, 1, 0xBEEF, 3, 0xFFFF);
        a.KeyPointEnableSet(kCh, true);
        uint16_t v[4] = {};
        bool on = false;
        EXPECT_EQ(a.KeyPointConfigGet(kCh, &v[0], &v[1], &v[2], &v[3]), 0);
        EXPECT_EQ(a.KeyPointEnableGet(kCh, &on), 0);
        EXPECT_EQ(v[0], 1);
        EXPECT_EQ(v[1], 0xBEEF);
        EXPECT_EQ(v[2], 3);
        EXPECT_EQ(v[3], 0xFFFF);
        EXPECT_TRUE(on);
        a.KeyPointEnableSet(kCh, false);
        a.KeyPointEnableGet(kCh, &on);
        EXPECT_FALSE(on);
    });
}

TEST(AlgoGeneralCommands, ManualControlsFillTheirTypesAndSets) {
    WithGen([](GenAlgo& a) {
        a.ManualControlEnable(kCh, 0, 2);
        a.ManualControlEnable(kCh, 5, 4);
        EXPECT_EQ(a.G().manualMode[0], 2u);
        EXPECT_EQ(a.G().manualMode[5], 4u);
        const uint16_t gains[3] = {10, 20, 30};
        a.ManualControlConfigWB(kCh, gains, true);
        const uint16_t first[4] = {10, 20, 20, 30}, zero[4] = {};
        EXPECT_EQ(memcmp(a.G().manualWb[0], first, sizeof first), 0);
        EXPECT_EQ(memcmp(a.G().manualWb[1], zero, sizeof zero), 0);
        const uint16_t other[3] = {1, 2, 3};
        a.ManualControlConfigWB(kCh, other, false);
        const uint16_t second[4] = {1, 2, 2, 3};
        EXPECT_EQ(memcmp(a.G().manualWb[1], second, sizeof second), 0);
        EXPECT_EQ(memcmp(a.G().manualWb[0], first, sizeof first), 0);

        const int16_t ccm[9] = {4096, -100, 0, 7, -32768, 32767, 1, 2, 3};
        a.ManualControlConfigCCM(kCh, ccm);
        EXPECT_EQ(memcmp(a.G().manualCcm, ccm, sizeof ccm), 0);
        uint16_t gtc[257], ltmGtc[257];
        for (uint16_t i = 0; i < 257; ++i) gtc[i] = static_cast<uint16_t>(i * 3), ltmGtc[i] = static_cast<uint16_t>(~i);
        a.ManualControlConfigGTC(kCh, gtc);
        a.ManualControlConfigLTMGTC(kCh, ltmGtc);
        EXPECT_EQ(a.G().manualGtc[256], 768);
        EXPECT_EQ(memcmp(a.G().manualGtc, gtc, sizeof gtc), 0);
        EXPECT_EQ(memcmp(a.G().manualLtmGtc, ltmGtc, sizeof ltmGtc), 0);

        std::vector<uint8_t> in(1352), out(1352, 0xEE);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 1);
        a.BracketingTuningSet(kCh, in.data());
        EXPECT_EQ(a.BracketingTuningGet(kCh, out.data()), 0);
        EXPECT_EQ(in, out);
    });
}

TEST(AlgoGeneralCommands, TheLocalToneMapTableReusesALargerBuffer) {
    WithGen([](GenAlgo& a) {
        std::vector<uint16_t> t(600);
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(i + 1);
        a.ManualControlConfigLTM(kCh, true, 100, t.data());
        const uint16_t* first = a.G().ltmData;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(a.G().ltmCapacity, 600u);
        EXPECT_EQ(a.G().ltmCount, 100);
        EXPECT_TRUE(a.G().ltmEnable && a.G().ltmUpdated);
        EXPECT_EQ(first[299], 300);

        a.ManualControlConfigLTM(kCh, false, 50, t.data() + 10);
        EXPECT_EQ(a.G().ltmData, first);
        EXPECT_EQ(a.G().ltmCapacity, 600u);
        EXPECT_EQ(a.G().ltmCount, 50);
        EXPECT_FALSE(a.G().ltmEnable);
        EXPECT_EQ(a.G().ltmData[0], 11);
        EXPECT_EQ(a.G().ltmData[299], 300);  // past the 150 values given: the old table's

        a.ManualControlConfigLTM(kCh, true, 200, t.data());
        EXPECT_EQ(a.G().ltmCapacity, 1200u);
        EXPECT_EQ(a.G().ltmCount, 200);
        EXPECT_EQ(a.G().ltmData[599], 600);
    });
}

// A larger table the heap cannot give leaves the old one whole: its
// buffer, capacity, count, enable and entries, with the update flag as the
// old table left it, and a line; once the heap is back the larger table goes in.
TEST(AlgoGeneralCommands, ALargerToneMapTableTheHeapCannotGiveKeepsTheOldOne) {
    WithGen([](GenAlgo& a) {
        std::vector<uint16_t> t(3 * 4000 + 5);
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(i + 1);
        a.ManualControlConfigLTM(kCh, true, 100, t.data());
        const uint16_t* first = a.G().ltmData;
        ASSERT_NE(first, nullptr);
        std::vector<void*> held;
        for (size_t block : {size_t{65536}, size_t{1024}, size_t{16}, size_t{1}})
            while (void* p = _ruzMalloc(block)) held.push_back(p);
        fwtest::gPrinted.clear();
        a.ManualControlConfigLTM(kCh, false, 4000, t.data() + 5);
        for (void* p : held) _ruzFree(p);
        EXPECT_EQ(Count("no memory for 4000 entries"), 1u);
        EXPECT_EQ(a.G().ltmData, first);
        EXPECT_EQ(a.G().ltmCapacity, 600u);
        EXPECT_EQ(a.G().ltmCount, 100);
        EXPECT_TRUE(a.G().ltmEnable);
        EXPECT_EQ(a.G().ltmData[0], 1);
        EXPECT_EQ(a.G().ltmData[299], 300);
        a.ManualControlConfigLTM(kCh, false, 4000, t.data() + 5);
        EXPECT_EQ(a.G().ltmCapacity, 24000u);
        EXPECT_EQ(a.G().ltmCount, 4000);
        EXPECT_EQ(a.G().ltmData[11999], 12005);
    });
}

TEST(AlgoGeneralCommands, ComponentCommandsReachTheHardwareHooks) {
    WithGen([](GenAlgo& a) {
        const sBTRect r{5, 6, 700, 800};
        a.ComponentEnable(kCh, 12, true, false);
        a.ComponentEnable(0, 40, false, true);
        a.ComponentRegionSet(kCh, 41, &r, true);
        uint8_t raw[9 + 20] = {};
        raw[0] = kCh;
        raw[9] = 9;
        memcpy(raw + 13, &r, sizeof r);
        a.Raw(5, raw, sizeof raw);  // 5 runs 4's handler
        ASSERT_EQ(a.enables.size(), 2u);
        EXPECT_EQ(a.enables[0].ch, kCh);
        EXPECT_EQ(a.enables[0].id, 12u);
        EXPECT_TRUE(a.enables[0].on);
        EXPECT_EQ(a.enables[1].ch, 0u);
        EXPECT_EQ(a.enables[1].id, 40u);
        EXPECT_FALSE(a.enables[1].on);
        ASSERT_EQ(a.regions.size(), 2u);
        const uint32_t want[4] = {5, 6, 700, 800};
        EXPECT_EQ(a.regions[0].id, 41u);
        EXPECT_EQ(a.regions[1].id, 9u);
        for (const auto& g : a.regions) EXPECT_EQ(memcmp(g.r, want, sizeof want), 0);
    });
}

TEST(AlgoGeneralCommands, DepthEngineAndFaceDetectionFlags) {
    WithGen([](GenAlgo& a) {
        // No pipeline decimation service here: only the flags change.
        ASSERT_EQ(CPipelineDecimationService::instance, nullptr);
        a.PDEEnable(kCh, true, false);
        EXPECT_TRUE(a.G().pdeEnable);
        EXPECT_FALSE(a.G().pdeSecond);
        a.PDEEnable(kCh, false, true);
        EXPECT_FALSE(a.G().pdeEnable);
        EXPECT_TRUE(a.G().pdeSecond);
        // One flag for the whole filter.
        a.FDSuspend(true);
        EXPECT_TRUE(a.G(0).fdSuspend && a.G(1).fdSuspend);
        a.FDSuspend(false);
        EXPECT_FALSE(a.G(0).fdSuspend || a.G(1).fdSuspend);
    });
}

TEST(AlgoGeneralCommands, TheDepthEngineSetsItsDecimationSlot) {
    WithGen([](GenAlgo& a) {
        CPipelineDecimationService dec("Decimation", nullptr, 1, 20);
        CPipelineDecimationService::instance = &dec;
        uint32_t mask = 0, period = 0, offMask = 0, offPeriod = 0;
        int unused = 0, table = 0;
        a.PDEEnable(kCh, true, true);
        dec.GetConfigSetting(16, kCh, unused, table, &mask, &period);
        a.PDEEnable(kCh, false, true);
        dec.GetConfigSetting(16, kCh, unused, table, &offMask, &offPeriod);
        CPipelineDecimationService::instance = nullptr;
        // Every other frame while the depth engine is on, every frame while off.
        EXPECT_EQ(mask, 1u);
        EXPECT_EQ(period, 2u);
        EXPECT_EQ(offMask, 1u);
        EXPECT_EQ(offPeriod, 1u);
    });
}

TEST(AlgoGeneralCommands, ResetReturnsTheGeneralSettingsToTheirDefaults) {
    WithGen([](GenAlgo& a) {
        const uint16_t gains[3] = {10, 20, 30}, table[6] = {1, 2, 3, 4, 5, 6};
        a.ManualControlEnable(kCh, 0, 2);
        a.ManualControlConfigWB(kCh, gains, true);
        a.ManualControlConfigLTM(kCh, true, 2, table);
        a.KeyPointEnableSet(kCh, true);
        a.GDREnable(0, true);
        EXPECT_EQ(a.Reset(kCh), 0);
        EXPECT_EQ(a.G().manualMode[0], 0u);
        EXPECT_EQ(a.G().manualWb[0][0], 0);
        EXPECT_EQ(a.G().ltmData, nullptr);
        EXPECT_EQ(a.G().ltmCapacity, 0u);
        EXPECT_EQ(a.G().ltmCount, 0);
        EXPECT_FALSE(a.G().keyPointEnable);
        EXPECT_TRUE(a.G(0).gdrEnable);  // another channel's stay
    });
}

// Each refused command logs and leaves every setting of every channel.
TEST(AlgoGeneralCommands, BadInputChangesNothing) {
    WithGen([](GenAlgo& a) {
        uint8_t before[2][sizeof(sGeneral)];
        for (uint64_t c = 0; c < 2; ++c) memcpy(before[c], &a.G(c), sizeof(sGeneral));
        const sBTRect r{1, 2, 3, 4};
        const uint16_t gains[3] = {1, 2, 3};
        a.VisionResEnable(kCh, true, 4);
        a.VisionResCropSet(kCh, &r, 4);
        a.VisionResSizeSet(kCh, 1, 2, 4);  // outputs 0-3
        a.ManualControlEnable(kCh, 6, 2);
        a.ManualControlConfigGTC(kCh, nullptr);
        a.ManualControlConfigLTMGTC(kCh, nullptr);
        a.BracketingTuningSet(kCh, nullptr);
        a.ManualControlConfigLTM(kCh, true, 5, nullptr);
        a.ManualControlConfigWB(2, gains, true);  // no channel 2
        a.GDREnable(99, true);
        uint8_t shortVio[9] = {kCh};
        a.Raw(218, shortVio, sizeof shortVio);
        uint8_t shortCtf[9 + 63] = {kCh};
        a.Raw(73, shortCtf, sizeof shortCtf);
        a.Raw(184, nullptr, 0);
        uint8_t shortLtmGtc[9 + 7] = {kCh};  // an address is 8 bytes
        a.Raw(211, shortLtmGtc, sizeof shortLtmGtc);
        EXPECT_EQ(Count("ALGO ERR: general command"), 14u);
        EXPECT_EQ(Count("refused (vision output;"), 3u);
        EXPECT_EQ(Count("refused (control type;"), 1u);
        EXPECT_EQ(Count("refused (no table;"), 4u);
        EXPECT_EQ(Count("refused (no channel;"), 2u);
        EXPECT_EQ(Count("refused (short payload"), 4u);
        EXPECT_TRUE(a.enables.empty());
        for (uint64_t c = 0; c < 2; ++c) EXPECT_EQ(memcmp(before[c], &a.G(c), sizeof(sGeneral)), 0) << c;
        // An empty manual table needs no entries.
        a.ManualControlConfigLTM(kCh, true, 0, nullptr);
        EXPECT_EQ(a.G().ltmCount, 0);
        EXPECT_TRUE(a.G().ltmUpdated);
    });
}

// The manual white balance reaches the frame (a normal frame the set given
// without the flash flag): the gains are written Gr, R, B, Gb; 4096 is 1.0
// and the lens-shading multiplier is 1.0.
struct WbProbe : CAlgoControlRidez {
    WbProbe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) { Start(); }
    ~WbProbe() override { Stop(); }
    using CAlgoControlRidez::FillHITHInfo;
    using CAlgoControlRidez::LtmGeometry;
    using CAlgoControlRidez::RunSetups;
    uint8_t* const* Headers(uint64_t ch) {
        headers[0] = StatHeader(ch, 0), headers[1] = StatHeader(ch, 1);
        return headers;
    }
    uint8_t* headers[2] = {};
};

// A frame of two buffers from a pool of its own, the second holding the
// frame's record; both go back with it.
struct RecordFrame {
    RecordFrame(unsigned long bytes, const sMetaData& m)
        : size(bytes), pool("Frames", nullptr, 2, 1, &size, &align, &stride) {
        entry.count = 2;
        entry.ref.buffers[0] = pool.Get(0);
        entry.ref.buffers[1] = pool.Get(0);
        memcpy(entry.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
    }
    ~RecordFrame() {
        for (CBuffer* b : {entry.ref.buffers[0], entry.ref.buffers[1]}) b->Release(false, false);
    }
    unsigned long size, align = 64, stride = 0;
    CBufferPoolStatic pool;
    CMsgQueue::sEntry entry{};
};

TEST(AlgoGeneralCommands, ManualWhiteBalanceAndProcessingModeReachTheFrame) {
    Engine e;
    uint32_t autoGains[4] = {}, manual[4] = {}, rawOnly = 99, none = 99, full = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            WbProbe p;
            ridez::CreateDrivers(p.Blocks(4)->drv, &p, 4, img, true, p.Headers(4));
            const_cast<ridez::sGenState*>(p.GenState(4))->regConfig = img;
            sMetaData m{};
            const uint16_t frame[4] = {6000, 4096, 4100, 8000};  // R, Gr, Gb, B
            memcpy(m.awbGains, frame, sizeof frame);
            m.width = 640, m.height = 480;
            RecordFrame f(8192, m);
            CMsgQueue::sEntry& entry = f.entry;
            auto read = [&](uint32_t* out) {
                for (uint32_t c = 0; c < 4; ++c) out[c] = img->ReadRawReg(CISPRawProcDrvRidez::kWbg + 20 + 4 * c);
            };
            p.RunSetups(4, entry);
            read(autoGains);
            full = p.Blocks(4)->outputFlags;
            // The set given with the flag clear is a normal frame's; the
            // one given with it set is the flash frames'.
            const uint16_t gains[3] = {5000, 4200, 7000}, flash[3] = {100, 200, 300};  // R, G, B
            p.ManualControlConfigWB(4, gains, false);
            p.ManualControlConfigWB(4, flash, true);
            p.ManualControlEnable(4, 0, 2);
            p.RunSetups(4, entry);
            read(manual);
            // The camera processing mode reaches the frame's destinations:
            // 1 raw only, 2 none.
            p.CameraProcessingConfig(4, 1);
            p.RunSetups(4, entry);
            rawOnly = p.Blocks(4)->outputFlags;
            p.CameraProcessingConfig(4, 2);
            p.RunSetups(4, entry);
            none = p.Blocks(4)->outputFlags;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    const uint32_t wantAuto[4] = {4096, 6000, 8000, 4100}, wantManual[4] = {4200, 5000, 7000, 4200};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(autoGains[c], wantAuto[c]) << c;
        EXPECT_EQ(manual[c], wantManual[c]) << c;
    }
    EXPECT_NE(full, 0u);
    EXPECT_EQ(rawOnly, 1u);
    EXPECT_EQ(none, 0u);
}

// A still asks its own depth-engine picture (the enable's second flag)
// through the resizer, 672 wide on channel 0; the preview's picture is
// its own enable's and a still leaves it as the last preview set it.
TEST(AlgoGeneralCommands, AStillAsksItsOwnDepthEnginePicture) {
    Engine e;
    ridez::sVisionPipe0 still[3] = {}, preview{};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            WbProbe p;
            ridez::CreateDrivers(p.Blocks(0)->drv, &p, 0, img, true, p.Headers(0));
            const_cast<ridez::sGenState*>(p.GenState(0))->regConfig = img;
            sMetaData m{};
            m.width = 4032, m.height = 3024;
            RecordFrame f(16384, m);
            CMsgQueue::sEntry& entry = f.entry;
            const ridez::sVisionPipe0 kept{true, false, false, 640, 480};
            p.Blocks(0)->visionPipe0 = kept;
            entry.ref.extra[CAlgoControl::kFrameKindAt] = CAlgoControl::kFrameStill;
            p.PDEEnable(0, true, false);
            p.RunSetups(0, entry);
            still[0] = p.Blocks(0)->stillVisionPipe0;
            p.PDEEnable(0, false, true);
            p.RunSetups(0, entry);
            still[1] = p.Blocks(0)->stillVisionPipe0;
            preview = p.Blocks(0)->visionPipe0;
            p.PDEEnable(0, false, false);
            p.RunSetups(0, entry);
            still[2] = p.Blocks(0)->stillVisionPipe0;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(still[0], ridez::sVisionPipe0{}) << "the preview's enable asks nothing of a still";
    EXPECT_EQ(still[1], (ridez::sVisionPipe0{true, false, false, 672, 480}));
    EXPECT_EQ(still[2], ridez::sVisionPipe0{});
    EXPECT_EQ(preview, (ridez::sVisionPipe0{true, false, false, 640, 480}));
}

// The processed frame's histogram-thumbnail summary: the thumbnails the
// colour block was given, its global (bit 6) and local (bit 7) histogram
// enables (both on from the start), the thumbnail and local-tone-map
// regions' sizes; the bytes around it are left to the record.
TEST(AlgoGeneralCommands, HistogramThumbnailSummaryOfAProcessedFrame) {
    Engine e;
    std::vector<uint8_t> first, second;
    e.run([&] {
        WbProbe p;
        algoctl::sAlgoControlProcessedFrame r;
        memset(r.bytes, 0x77, sizeof r.bytes);
        p.FillHITHInfo(4, &r);
        first.assign(r.bytes + 11, r.bytes + 37);
        for (uint16_t id : {0, 5}) {
            const CAlgoControl::sCLRProcHITHThumbnailConfig t{id, 1, 0, 0};
            p.ThumbnailConfigSet(4, &t, true);
        }
        p.ComponentEnable(4, 41, false, true);
        const sBTRect thumbs{0, 0, 320, 240}, ltm{8, 4, 1904, 1072};
        p.ComponentRegionSet(4, 40, &thumbs, true);
        p.ComponentRegionSet(4, 29, &ltm, true);
        p.FillHITHInfo(4, &r);
        second.assign(r.bytes + 11, r.bytes + 37);
        p.FillHITHInfo(9, nullptr);  // no channel, no record: nothing
    });
    ASSERT_TRUE(e.ready);
    std::vector<uint8_t> want(26, 0);
    want.front() = want.back() = 0x77;
    want[1] = 0x40 | 0x80;  // both histograms are on from the start
    EXPECT_EQ(first, want);
    want[1] = 0x21 | 0x40;
    const uint16_t sizes[4] = {320, 240, 1904, 1072};
    memcpy(&want[5], sizes, sizeof sizes);
    EXPECT_EQ(second, want);
}

// Once the local tone map's set-up has a statistics geometry (a 1080p
// window: a 1904 x 1040 HITH window of 56 x 40 bins, 34 x 26 of them), the
// summary takes its thumbnail region, bin size, the frame's statistics
// sizes (two thumbnails) and the thumbnail in bins.
TEST(AlgoGeneralCommands, HistogramThumbnailSummaryFromTheStatisticsGeometry) {
    Engine e;
    std::vector<uint8_t> got;
    e.run([&] {
        WbProbe p;
        // No geometry before the set-up computes one: no grid section.
        EXPECT_EQ(p.LtmGeometry(4), nullptr);
        ridez::sLtmStats& t = p.Blocks(4)->ltmStats;
        const sBTRect window{0, 0, 1920, 1080};
        AlgoMiscRidez misc;
        ASSERT_EQ(misc.CalcLTMandHITHSizes(&window, 0.5f, &t.size), 0);
        t.geometry = true, t.thumbStatSize = 2 * 34 * 26, t.histStatSize = 3072;
        algoctl::sAlgoControlProcessedFrame r;
        memset(r.bytes, 0x77, sizeof r.bytes);
        p.FillHITHInfo(4, &r);
        got.assign(r.bytes + 12, r.bytes + 36);
        EXPECT_EQ(p.LtmGeometry(4), &t.size);
        EXPECT_EQ(p.LtmGeometry(6), nullptr);
    });
    ASSERT_TRUE(e.ready);
    std::vector<uint8_t> want(24, 0);
    want[0] = 0x40 | 0x80, want[1] = 56, want[2] = 40;
    const uint16_t sizes[2] = {1904, 1040}, bins[2] = {34, 26};
    memcpy(&want[4], sizes, sizeof sizes);
    const uint64_t config = 2 * 34 * 26 | uint64_t{3072} << 32;
    memcpy(&want[12], &config, sizeof config);
    memcpy(&want[20], bins, sizeof bins);
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace camtest
