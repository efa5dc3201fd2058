// The AF test script over a lens-control driver whose CS40L60 is both its
// focus actuator and its stabiliser: the line reader, the load with its
// refusals, the playback one command a bus event and the property that
// starts, stops and frees it.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "camera/foundation/device/system_configurator.h"
#include "camera/algorithms/lens/lens_host_metadata.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

constexpr uint64_t kShared = 0x0E000000ull, kSharedBytes = 0x10000;

TEST(LensTestScript, ParseScriptCmdReadsNumbersAndSkipsComments) {
    const struct {
        const char* line;
        int count;
        double first, second;
    } rows[] = {{"1 -1000 -1000 50", 4, 1, -1000},
                {"  \t# a comment 1 2", 0, 0, 0},
                {"/ 3 4", 0, 0, 0},
                {"", 0, 0, 0},
                {"   ", 0, 0, 0},
                {"-+2.5 7x9 3", 3, -2.5, 7},  // a sign run, the token ends at x
                {"+-2 1", 2, 2, 1},           // negative only from a leading minus
                {"1.25  2", 2, 1.25, 2},
                {"1 2 3 4 5 6 7 8 9 10", 8, 1, 2}};
    for (const auto& r : rows) {
        std::string text = r.line;
        double v[8] = {};
        EXPECT_EQ(CLensCtrlDrv::ParseScriptCmd(text.data(), v, 8, 10), r.count) << r.line;
        if (r.count < 2) continue;
        EXPECT_DOUBLE_EQ(v[0], r.first) << r.line;
        EXPECT_DOUBLE_EQ(v[1], r.second) << r.line;
    }
    std::string ints = "12 -7 3";
    int32_t w[3] = {};
    EXPECT_EQ(CLensCtrlDrv::ParseScriptCmd(ints.data(), w, 3, 0), 3);
    EXPECT_EQ(w[1], -7);
    EXPECT_EQ(CLensCtrlDrv::ParseScriptCmd(ints.data(), nullptr, 3, 16), 3);  // counted only
    EXPECT_EQ(CLensCtrlDrv::ParseScriptCmd(ints.data(), w, 0, 10), 0);
}

// Runs `body` with a driver over a CS40L60 as focus actuator and
// stabiliser, and `load(text)` placing a script in the shared window.
template <typename Body>
void withScriptDriver(Camera& c, Body body) {
    c.board.fit_cs40l60(0x12A2);
    c.run(
        [&] {
            const uint64_t page = ZIV_mmu_page_for_address(kShared);
            if (ZIV_mmu_virt_to_phys(page) == ~0ull)
                ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kSharedBytes), ZIV_VM_ATTR_IMAGE_DATA);
            CSystemConfigurator::hostSharedBase = kShared;
            CSystemConfigurator::hostSharedSize = kSharedBytes;
            Cs40l60Supply supply;
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusCS40L60* cs = CAutoFocusCS40L60::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
            ASSERT_TRUE(cs);
            cs->PowerOn();
            cs->Reset();
            _ziv_semaphore event;
            ZIV_semaphore_init(&event);
            {
                sApsCalData cal{};
                CApsCalibrationFixture().GetAPSCalData(&cal, 0);
                RecordSensor sensor(cal);
                CLensCtrlDrv drv("LensDrv0", nullptr, cs, cs, &sensor, nullptr,
                                 {reinterpret_cast<volatile unsigned long*>(&event), nullptr}, 0, 1000, nullptr);
                auto load = [&](const std::string& text, uint32_t append) {
                    memcpy(reinterpret_cast<void*>(kShared), text.data(), text.size());
                    return drv.CmdAFTestScriptSet(0, text.size(), static_cast<uint32_t>(kShared), append, false);
                };
                body(drv, load);
            }
            delete cs;
            delete smb;
            CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
        },
        1000000);
}

// "1 -1000 -1000 50" on a channel with a stabiliser moves only the APS
// target, to 50 µm; the script plays once, a command a bus event, then stops.
TEST(LensTestScript, ACommandLineMovesOnlyTheApsTarget) {
    Camera c;
    withScriptDriver(c, [&](CLensCtrlDrv& d, auto load) {
        d.OisPositionSet(512, -768);
        ASSERT_EQ(load("# a test\r\n1 -1000 -1000 50\n/ skipped\n1 10 -20 -1000", 0), 0);
        EXPECT_EQ(d.ScriptCount(), 2u);
        EXPECT_EQ(d.Script()[1].a, 2560);
        EXPECT_EQ(d.Script()[1].b, -5120);
        EXPECT_EQ(d.Script()[1].c, -256000);
        EXPECT_EQ(d.PropertyAccess(1840, 0, false), 0);
        d.PropertyAccess(1840, 1, true);
        EXPECT_EQ(d.PropertyAccess(1840, 3, true), 1);
        d.I2CEvent(nullptr, 0);
        EXPECT_EQ(d.ApsTarget(), 12800);
        EXPECT_EQ(d.OisTarget()[0], 512);
        EXPECT_EQ(d.OisTarget()[1], -768);
        d.I2CEvent(nullptr, 0);  // the last command: OIS only, then the end
        EXPECT_EQ(d.ApsTarget(), 12800);
        EXPECT_EQ(d.OisTarget()[0], 2560);
        EXPECT_EQ(d.OisTarget()[1], -5120);
        EXPECT_EQ(d.PropertyAccess(1840, 0, false), 0);
        EXPECT_EQ(d.ScriptIndex(), 0u);
    });
}

// While a script plays, each OIS log sample's last four words of the
// actuator's record are the injected input and output disturbances.
TEST(LensTestScript, APlayingScriptsDisturbancesRideInTheOisLog) {
    Camera c;
    int32_t injected[4] = {9, 9, 9, 9};
    uint32_t logged = 0;
    withScriptDriver(c, [&](CLensCtrlDrv& d, auto load) {
        d.MetaDataEnable(13, true);
        d.ApsModeSet(1);
        ASSERT_EQ(load("3 1 2 -1000 -1000 -1000 -1000\n1 -1000 -1000 -1000\n", 0), 0);
        d.PropertyAccess(1840, 1, true);
        d.I2CEvent(nullptr, 0);
        ASSERT_NE(d.OisLog(), nullptr);
        logged = d.OisLog()->Count();
        ASSERT_GT(logged, 0u);
        memcpy(injected, d.OisLog()->Records() + (logged - 1) * 80 + 60, sizeof injected);
    });
    EXPECT_EQ(injected[0], 0);
    EXPECT_EQ(injected[1], 0);
    EXPECT_EQ(injected[2], 256);
    EXPECT_EQ(injected[3], 512);
}

TEST(LensTestScript, LoadRefusalsAppendAndTheProperty) {
    Camera c;
    withScriptDriver(c, [&](CLensCtrlDrv& d, auto load) {
        // Outside the shared window, or empty: invalid, nothing loaded.
        EXPECT_EQ(d.CmdAFTestScriptSet(0, 16, static_cast<uint32_t>(kShared + kSharedBytes - 8), 0, false), -5);
        EXPECT_EQ(d.CmdAFTestScriptSet(0, 0, static_cast<uint32_t>(kShared), 0, false), -5);
        EXPECT_EQ(d.CmdAFTestScriptSet(0, 4, 0, 0, false), -5);
        EXPECT_EQ(d.ScriptCount(), 0u);
        // Without commands a start would never end: it is not taken.
        d.PropertyAccess(1840, 1, true);
        EXPECT_EQ(d.PropertyAccess(1840, 3, true), 0);
        EXPECT_EQ(Camera::count("no script commands, not started."), 1u);
        // A last line without a line end still counts, and has its room.
        ASSERT_EQ(load("1 0 0 1\n1 0 0 2", 0), 0);
        EXPECT_EQ(d.ScriptCount(), 2u);
        // A zero byte ends a line too: three commands, and room for them.
        ASSERT_EQ(load(std::string("1 0 0 7\0"
                                   "1 0 0 8\0"
                                   "1 0 0 9",
                                   23),
                       0),
                  0);
        EXPECT_EQ(d.ScriptCount(), 3u);
        EXPECT_EQ(d.Script()[2].c, 9 * 256);
        ASSERT_EQ(load("1 0 0 1\n1 0 0 2", 0), 0);
        ASSERT_EQ(load("1 0 0 3\n", 1), 0);  // appended
        EXPECT_EQ(d.ScriptCount(), 3u);
        EXPECT_EQ(d.Script()[2].c, 3 * 256);
        fwtest::gPrinted.clear();
        ASSERT_EQ(load("1 0 0 4\n", 0), 0);  // a new load drops the old
        EXPECT_EQ(d.ScriptCount(), 1u);
        EXPECT_EQ(Camera::count("not cleared yet, will dump anyway."), 1u);
        d.PropertyAccess(1840, 1, true);
        EXPECT_EQ(load("1 0 0 5\n", 0), -2);  // running: kept as it was
        EXPECT_EQ(d.Script()[0].c, 4 * 256);
        d.PropertyAccess(1840, 0, true);  // running: only reported
        EXPECT_EQ(d.ScriptCount(), 1u);
        d.PropertyAccess(1840, 1, true);  // a restart from the first command
        EXPECT_EQ(Camera::count("Script is running already, will restart."), 1u);
        d.PropertyAccess(1840, 2, true);
        EXPECT_EQ(d.PropertyAccess(1840, 0, false), 0);
        EXPECT_EQ(d.PropertyAccess(1841, 1, true), 0);  // another id: nothing
        d.SettingSet(1336, 1);
        EXPECT_EQ(Camera::count("Property not supported: 0x538"), 1u);
        d.PropertyAccess(1840, 0, true);
        EXPECT_EQ(d.Script(), nullptr);
        EXPECT_EQ(d.ScriptCount(), 0u);
        // Disturbances and raw drives: the targets in whole µm after them.
        ASSERT_EQ(load("3 1 2 3 -1000 -1000 40\n2 0 0 0 -9999 -9999 300\n", 0), 0);
        d.PropertyAccess(1840, 1, true);
        d.I2CEvent(nullptr, 0);
        EXPECT_EQ(d.ApsTarget(), 40 * 256);
        d.I2CEvent(nullptr, 0);
        EXPECT_EQ(d.ApsModeGet(), 2u);  // the raw drive took the loop to the raw mode
    });
}

// Every field of a line is kept (the eighth too); the sentinels leave their
// targets and drives alone; a script that is not running plays nothing.
TEST(LensTestScript, FieldsSentinelsAndAStoppedScript) {
    Camera c;
    withScriptDriver(c, [&](CLensCtrlDrv& d, auto load) {
        ASSERT_EQ(load("3 1 2 3 4 5 6 7\n2 0 0 0 -9999 -9999 -9999\n1 0 0 -1000\n", 0), 0);
        const CLensCtrlDrv::sLCScriptCmd& f = d.Script()[0];
        EXPECT_EQ(f.code, 3u);
        EXPECT_EQ(f.a, 256);
        EXPECT_EQ(f.d, 4);
        EXPECT_EQ(f.e, 5);
        EXPECT_EQ(f.f, 6);
        EXPECT_EQ(f.g, 7);
        d.ApsModeSet(1);
        d.ApsPositionSet(7777);
        // Loaded but not started: nothing plays.
        d.RunAFTestScript(nullptr);
        EXPECT_EQ(d.ScriptIndex(), 0u);
        EXPECT_EQ(d.ApsTarget(), 7777);
        d.PropertyAccess(1840, 1, true);
        d.RunAFTestScript(nullptr);  // the disturbance line, then the target 6 µm
        EXPECT_EQ(d.ApsTarget(), 6 * 256);
        d.RunAFTestScript(nullptr);  // -9999 everywhere: no raw drive, the loop's mode stays
        EXPECT_EQ(d.ApsModeGet(), 1u);
        d.RunAFTestScript(nullptr);  // -1000 µm: the APS target stays
        EXPECT_EQ(d.ApsTarget(), 6 * 256);
        EXPECT_EQ(d.PropertyAccess(1840, 0, false), 0);
    });
}

// The field calibration's edge finder: fewer than 14 values give 10; the
// sweep's metric, a ramp until the lens meets its end stop and flat after
// it, has its edge where the filtered slope falls to a quarter of its
// range (the index plus 10), whichever way the ramp runs.
TEST(LensFieldEdge, ConvolutionFindsTheEndOfTheRamp) {
    Camera c;
    int few = 0, down = 0, up = 0;
    c.run(
        [&] {
            std::vector<float> v(13, 1.0f);
            few = CLensCtrlDrv::Convolution(v.data(), 13, -0.7327797f);
            std::vector<float> ramp(60);
            for (int i = 0; i < 60; ++i) ramp[i] = i < 30 ? 100.0f - 3.0f * static_cast<float>(i) : 10.0f;
            down = CLensCtrlDrv::Convolution(ramp.data(), 60, -0.7327797f);
            for (float& x : ramp) x = 200.0f - x;
            up = CLensCtrlDrv::Convolution(ramp.data(), 60, -0.7327797f);
        },
        1000000);
    EXPECT_EQ(few, 10);
    EXPECT_EQ(down, up);
    EXPECT_GE(down, 30 + 10 - 3);
    EXPECT_LE(down, 30 + 10 + 3);
}

}  // namespace
}  // namespace camtest
