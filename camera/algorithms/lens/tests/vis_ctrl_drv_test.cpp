// The per-frame stabilisation control: the strip layout by the frame's mode
// word and the height doubling, the first pause and the wait's cap, the
// hall context on OIS mode changes, the warper loaded only while
// stabilisation is on, and a layout the core refuses leaving it off.
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/foundation/parammaths/gdc_params.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/algorithms/lens/lens_motion.h"
#include "camera/algorithms/lens/stabilization/vis_ctrl_drv.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"

namespace camtest {
namespace {

constexpr uint64_t kHz = 24000000, kTicksPerMs = kHz / 1000;

// A host block with the input section (0) and the transform section (20).
struct HostBlock {
    // The vector starts zeroed, so the transform count reads 0 until something writes it. The
    // sizes leave 1024 bytes for the input section and 1736 for the transforms.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(hostmeta::kFirstSection + 1024 + 1736);
    HostBlock() {
        const uint32_t input = hostmeta::kFirstSection, xforms = input + 1024;
        memcpy(&bytes[hostmeta::kOffsetsAt], &input, 4);
        memcpy(&bytes[hostmeta::kOffsetsAt + 4 * 20], &xforms, 4);
    }
    void OisMode(uint32_t m) { memcpy(&bytes[hostmeta::kFirstSection + 0x1AC], &m, 4); }
    // The count is the transform section's second word; the first is the version, which the last
    // test expects to be 4.
    uint32_t Transforms() const {
        uint32_t n;
        memcpy(&n, &bytes[hostmeta::kFirstSection + 1024 + 4], 4);
        return n;
    }
};

// Runs `body` with the time base, the motion and lens services and a back
// end; the motion service holds 200 Hz still samples up to `until` ms.
void WithServices(const std::function<void(CVisCtrlDrv&, CMotionService&, CISPBESProcDrvRidez&)>& body) {
    Camera c;
    c.run([&] {
        auto* env = new CEnvironment("env", 64, true);
        // FW_platformID is a global, so the old value is put back at the end to keep this setting
        // from reaching later tests.
        const uint32_t platform = FW_platformID;
        FW_platformID = 0x100E3;
        auto* sc = new CSystemConfiguratorRidez("VisSysConfigurator", nullptr, false);
        LCClockSync().valid = -1;
        {
            // These four have their own scope so that they are destroyed, last built first, before
            // sc and env are deleted below.
            CMotionService ms("motion", nullptr, 0, 0);
            CLensService ls("lens", nullptr, 0, 0);
            CISPBESProcDrvRidez bes("BES", nullptr, nullptr);
            CVisCtrlDrv vis("VisCtrl0", nullptr, 0);
            body(vis, ms, bes);
        }
        delete sc;
        delete env;
        FW_platformID = platform;
    });
}

// Samples lie 5 ms apart with both ends included: 900 to 1200 gives 61. They share one orientation
// and gravity, so only the timestamps differ.
void AddSamples(CMotionService& ms, double fromMs, double toMs) {
    for (double t = fromMs; t <= toMs; t += 5) {
        sMotionDataMeta m{};
        m.receivedTime = static_cast<uint64_t>(t * kTicksPerMs);
        m.packetType = 2;
        m.quat[0] = 1;
        m.gravity[1] = -9.8f;
        ms.AddMotionData(&m);
    }
}

sVisFrameFacts Facts(double ms, uint32_t mode) {
    sVisFrameFacts f{};
    f.timeStamp = static_cast<uint64_t>(ms * kTicksPerMs);
    f.readoutUs = 16000;
    f.outputRows = 1080;
    f.modeWord = mode;
    f.exposureUs = 4000;
    f.sensorRows = 1080;
    return f;
}

// The output is the input over 1.1, rounded down to a multiple of 16 in width and 8 in height:
// 1920 x 1080 gives 1745 x 981, then 1744 x 976.
CVisCtrlDrv::sVisProcessFrameInfo Info(uint16_t w = 1920, uint16_t h = 1080) {
    const uint16_t ow = static_cast<uint16_t>(w * 10 / 11 / 16 * 16), oh = static_cast<uint16_t>(h * 10 / 11 / 8 * 8);
    return {w, h, ow, oh, ow, oh};
}

// By plain division 976 lines take 31 strips of 32, while 2160 lines would take 68; strips of 64
// bring that to 34. The first three cases keep one size and vary only the mode word.
TEST(VisCtrlDrv, TheModeWordSetsTheStripLayoutAndShortStripsDoubleToCoverTheOutput) {
    const struct {
        uint32_t mode;
        uint16_t outHeight;
        int32_t rows, strip;
    } kCases[] = {{0x7200, 976, 6, 32}, {0x7800, 976, 2, 128}, {0x7801, 976, 1, 128}, {0x7200, 2160, 6, 64}};
    for (const auto& c : kCases) {
        WithServices([&](CVisCtrlDrv& vis, CMotionService& ms, CISPBESProcDrvRidez& bes) {
            AddSamples(ms, 900, 1200);
            vis.PropertySet(1);
            HostBlock host;
            CVisCtrlDrv::sVisProcessFrameInfo info =
                Info(c.outHeight == 2160 ? 3840 : 1920, c.outHeight == 2160 ? 2376 : 1080);
            info.outHeight = info.destHeight = c.outHeight;
            // This starts away from 0 so that the 0 expected below shows Process wrote it;
            // property 1 asks for no debug dump.
            uint32_t result = 7;
            vis.Process(host.bytes.data(), host.bytes.size(), Facts(1000, c.mode), &bes, &info, &result, nullptr,
                        nullptr, nullptr);
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(vis.Options().rows, c.rows) << std::hex << c.mode;
            EXPECT_EQ(vis.Options().stripHeight, c.strip) << std::hex << c.mode;
            // The samples reach past what the frame needs: no wait.
            EXPECT_EQ(vis.LastPauses(), 0u);
            EXPECT_EQ(vis.WarperLoads(), 1u);
            // The host section receives at most 48 strips, even if the core's layout has more.
            EXPECT_EQ(host.Transforms(), static_cast<uint32_t>(std::min(vis.Core().strips, 48)));
            EXPECT_GT(host.Transforms(), 0u);
            // The info's widths come back as they went.
            EXPECT_EQ(info.inWidth, c.outHeight == 2160 ? 3840 : 1920);
        });
    }
}

TEST(VisCtrlDrv, TheFirstPauseAndTheSamplesWantedFollowHowLateTheMotionIs) {
    // Up to 4.5 the pause shrinks as d grows and one sample is enough; at 4.6 the pause jumps to
    // 10. The counts above 4.5 fit floor(d / 4.5) + 1, so 9 gives 3 and 100 gives 23. The 1e18 row
    // checks that the count stops at 128, since such a value does not fit 32 bits.
    const struct {
        double d;
        uint32_t pause, wanted;
    } kCases[] = {{0.0, 5, 1},  {0.5, 5, 1},  {4.0, 1, 1},     {4.5, 1, 1},
                  {4.6, 10, 2}, {9.0, 10, 3}, {100.0, 10, 23}, {1e18, 10, 128}};
    for (const auto& c : kCases) {
        EXPECT_EQ(CVisCtrlDrv::FirstPause(c.d), c.pause) << c.d;
        EXPECT_EQ(CVisCtrlDrv::WantedSamples(c.d), c.wanted) << c.d;
    }
}

TEST(VisCtrlDrv, LateMotionIsWaitedForAtMostTenUnits) {
    for (const double late : {3.5, 40.0}) {
        WithServices([&](CVisCtrlDrv& vis, CMotionService& ms, CISPBESProcDrvRidez& bes) {
            vis.PropertySet(1);
            CVisCtrlDrv::sVisProcessFrameInfo info = Info();
            // One row, the middle read row: readout 16 ms, zoom s = 1.1, so
            // the frame needs 16 / 2.2 + (1 - 1/1.1) 8 + 1000 + 3 - 2 ms.
            const sVisFrameFacts f = Facts(1000, 0x7801);
            // The terms come to 8 + 1001 = 1009 ms, so the newest sample lies at about 1005.5 or
            // 969 ms. A change to Info's ratio or to the readout in Facts must be carried into
            // this sum.
            const double needed = 16 / 2.2 + (1 - 1 / 1.1) * 8 + 1000 + 3 - 2;
            AddSamples(ms, needed - late - 100, needed - late);
            vis.Process(nullptr, 0, f, &bes, &info, nullptr, nullptr, nullptr, nullptr);
            // Nothing new comes: the first pause, then the extra ones to 10.
            EXPECT_EQ(vis.LastPauses(), late < 4.5 ? 6u : 10u) << late;
            EXPECT_LE(vis.LongestWait(), 10.0f);
            // Motion that never arrives delays the frame but does not drop it.
            EXPECT_EQ(vis.WarperLoads(), 1u);
        });
    }
}

TEST(VisCtrlDrv, DisabledTheWarperIsNotLoadedAndTheSectionsKeepTheirHeaders) {
    WithServices([&](CVisCtrlDrv& vis, CMotionService& ms, CISPBESProcDrvRidez& bes) {
        // The property is not set before these frames, so they run with the driver's default,
        // which is off.
        AddSamples(ms, 900, 1200);
        HostBlock host;
        CVisCtrlDrv::sVisProcessFrameInfo info = Info();
        for (int k = 0; k < 3; ++k)
            vis.Process(host.bytes.data(), host.bytes.size(), Facts(1000 + 33 * k, 0x7200), &bes, &info, nullptr,
                        nullptr, nullptr, nullptr);
        EXPECT_EQ(vis.WarperLoads(), 0u);
        EXPECT_FALSE(vis.Initialised());
        EXPECT_EQ(host.Transforms(), 0u);
        // The samples are still copied.
        EXPECT_GT(vis.RingEntries(), 0u);
        // Property 3 switches on both stabilisation and the debug dump, whereas 1 leaves the
        // result at 0 in the first test. With 31 strips the dump would answer 6 * 31 + 8 = 194.
        vis.PropertySet(3);
        EXPECT_EQ(vis.PropertyGet(), 3u);
        uint32_t result = 0;
        vis.Process(host.bytes.data(), host.bytes.size(), Facts(1100, 0x7200), &bes, &info, &result, nullptr, nullptr,
                    nullptr);
        EXPECT_EQ(vis.WarperLoads(), 1u);
        // The debug dump answers the back end's word count.
        EXPECT_EQ(result, 6u * static_cast<uint32_t>(vis.Core().strips) + 8);
    });
}

TEST(VisCtrlDrv, ALayoutTheCoreRefusesLeavesStabilisationOffUntilTheChannelStarts) {
    WithServices([&](CVisCtrlDrv& vis, CMotionService& ms, CISPBESProcDrvRidez& bes) {
        AddSamples(ms, 900, 1200);
        vis.PropertySet(1);
        // The core does not accept seven rows. Three frames are run so that the disabled state is
        // seen to hold.
        vis.RowsOverrideSet(7);
        CVisCtrlDrv::sVisProcessFrameInfo info = Info();
        for (int k = 0; k < 3; ++k)
            vis.Process(nullptr, 0, Facts(1000 + 33 * k, 0x7200), &bes, &info, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(vis.Disabled());
        EXPECT_EQ(vis.WarperLoads(), 0u);
        EXPECT_EQ(info.inWidth, 1920);
        // Both steps come before the next frame: -1 lets the mode word choose the layout again,
        // and ChannelStart ends the disabled state. With 7 still in force the core would refuse
        // once more.
        vis.RowsOverrideSet(-1);
        vis.ChannelStart();
        vis.Process(nullptr, 0, Facts(1100, 0x7200), &bes, &info, nullptr, nullptr, nullptr, nullptr);
        EXPECT_FALSE(vis.Disabled());
        EXPECT_EQ(vis.WarperLoads(), 1u);
    });
}

TEST(VisCtrlDrv, AnOisModeChangeSetsTheHallContext) {
    WithServices([&](CVisCtrlDrv& vis, CMotionService& ms, CISPBESProcDrvRidez& bes) {
        AddSamples(ms, 900, 1400);
        vis.PropertySet(1);
        HostBlock host;
        CVisCtrlDrv::sVisProcessFrameInfo info = Info();
        // Mode 1 sits between two modes with raw hall data, so the steps cover the change out of
        // raw and back into it. Only mode 1 expects a pending first sample.
        const struct {
            uint32_t mode;
            uint8_t pending, raw;
        } kSteps[] = {{5, 0, 1}, {1, 1, 0}, {9, 0, 1}};
        double t = 1000;
        for (const auto& s : kSteps) {
            host.OisMode(s.mode);
            vis.Process(host.bytes.data(), host.bytes.size(), Facts(t, 0x7200), &bes, &info, nullptr, nullptr, nullptr,
                        nullptr);
            t += 33;
            EXPECT_EQ(vis.LastOisMode(), static_cast<int32_t>(s.mode));
            EXPECT_EQ(vis.Core().hallRaw, s.raw) << s.mode;
            // A pending first sample stays pending: no lens records come.
            EXPECT_EQ(vis.Core().hallFirstPending, s.pending) << s.mode;
        }
    });
}

TEST(VisCtrlDrv, HallSamplesAreTheLensServiceRecordsNotYetRead) {
    WithServices([&](CVisCtrlDrv& vis, CMotionService& ms, CISPBESProcDrvRidez& bes) {
        AddSamples(ms, 900, 1400);
        CLensService* ls = CLensService::instance;
        // A failed ASSERT returns from this lambda only, so WithServices still runs its teardown.
        ASSERT_NE(ls, nullptr);
        const auto add = [&](uint64_t k) {
            _sLenPositionXY p{};
            p.x = 0.5f, p.y = -0.25f;
            p.timestamp = (k + 1) * kTicksPerMs;
            ls->AddLenXYPos(0, &p);
        };
        for (uint64_t k = 0; k < 130; ++k) add(k);
        vis.PropertySet(1);
        CVisCtrlDrv::sVisProcessFrameInfo info = Info();
        // The first frame finds 130 records and takes the newest 128. The second gets the 3 added
        // since, not 5, so the 2 oldest are passed over for good, and the third finds nothing new.
        const uint32_t expect[] = {128, 3, 0};
        for (int f = 0; f < 3; ++f) {
            vis.Process(nullptr, 0, Facts(1000 + 33 * f, 0x7200), &bes, &info, nullptr, nullptr, nullptr, nullptr);
            // The newest 128 of a longer history, then those added since.
            EXPECT_EQ(vis.Options().hall, 1);
            EXPECT_EQ(vis.FrameRecord().hallCount, expect[f]) << f;
            if (f == 0) {
                EXPECT_FLOAT_EQ(vis.FrameRecord().hall[127].x, 0.5f);
                // The last entry is the newest record, with its time in seconds: 130 * 24000 ticks
                // / 24000000 = 0.130.
                EXPECT_DOUBLE_EQ(vis.FrameRecord().hall[127].time, 130 * 0.001);
            }
            if (f == 0)
                for (uint64_t k = 130; k < 133; ++k) add(k);
        }
    });
}

TEST(VisCtrlDrv, UnderDistortionCorrectionTheValidInputIsACentred16By9Rectangle) {
    WithServices([&](CVisCtrlDrv& vis, CMotionService& ms, CISPBESProcDrvRidez& bes) {
        AddSamples(ms, 900, 1200);
        vis.PropertySet(1);
        CVisCtrlDrv::sVisProcessFrameInfo info = Info(4032, 3024);
        GDCHeader header{};
        GDCTable table{};
        sGdcMetaInfo gdc{};
        // The input is 4:3. At the full width of 4032, 16:9 needs 4032 * 9 / 16 = 2268 lines,
        // which leaves 378 above and below.
        gdc.outputWidth = 4032, gdc.outputHeight = 3024;
        vis.Process(nullptr, 0, Facts(1000, 0x7200), &bes, &info, nullptr, &header, &table, &gdc);
        // This is a reference to the core's own rectangle, which the second Process call changes,
        // so these checks must come before that call.
        const _sGvsRect& v = vis.Core().ctx.valid;
        EXPECT_EQ(v.width, 4032);
        EXPECT_EQ(v.height, 2268);
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.y, (3024 - 2268) / 2);
        EXPECT_EQ(vis.WarperLoads(), 1u);
        // Without the table the whole input.
        vis.Process(nullptr, 0, Facts(1033, 0x7200), &bes, &info, nullptr, &header, nullptr, &gdc);
        EXPECT_EQ(vis.Core().ctx.valid.height, 3024);
    });
}

TEST(VisCtrlDrv, WithoutTheMotionServiceTheSectionsGetTheirHeadersAndNothingIsWarped) {
    Camera c;
    // The starting values differ from the expected ones, so a body that did not run would fail the
    // checks. The results are copied out because vis and host are gone by then.
    uint32_t loads = 9, count = 9, version = 0;
    bool initialised = true;
    c.run([&] {
        // WithServices always builds a motion service, so its set-up is repeated here without one.
        auto* env = new CEnvironment("env", 64, true);
        const uint32_t platform = FW_platformID;
        FW_platformID = 0x100E3;
        auto* sc = new CSystemConfiguratorRidez("VisSysConfigurator", nullptr, false);
        {
            CISPBESProcDrvRidez bes("BES", nullptr, nullptr);
            CVisCtrlDrv vis("VisCtrl0", nullptr, 0);
            vis.PropertySet(1);
            HostBlock host;
            // A non-zero count beforehand shows that Process itself writes the 0 expected below.
            host.bytes[hostmeta::kFirstSection + 1024 + 4] = 0xEE;
            CVisCtrlDrv::sVisProcessFrameInfo info = Info();
            vis.Process(host.bytes.data(), host.bytes.size(), Facts(1000, 0x7801), &bes, &info, nullptr, nullptr,
                        nullptr, nullptr);
            loads = vis.WarperLoads(), count = host.Transforms(), initialised = vis.Initialised();
            memcpy(&version, &host.bytes[hostmeta::kFirstSection + 1024], 4);
        }
        delete sc;
        delete env;
        FW_platformID = platform;
    });
    EXPECT_EQ(loads, 0u);
    EXPECT_EQ(version, 4u);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(initialised);
}

}  // namespace
}  // namespace camtest
