// The IMX343 family driver against the family's chip model: the mode
// tables and lists, the link rate and its override, streaming by revision,
// and the per-frame controls.
#include <string.h>

#include <algorithm>
#include <vector>

#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx343_family_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx343FamilySensor;
using Sensor = CImageSensorIMX343;

// The channel's default output level is 350 mV.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, 0x10, [](sConnectivity& k) { k.hsOutputVoltage = 350; }) {}
};

void settle() { ZIV_scheduler_pause(2000); }

// A host module record: a KY-E module (flat layout), build byte 40,
// revision byte 30 (no late patch).
std::vector<uint8_t> moduleRecord() {
    std::vector<uint8_t> m(36 + 64, 0);
    const uint32_t size = 64;
    memcpy(m.data() + 32, &size, sizeof size);
    uint8_t* nvm = m.data() + 36;
    nvm[0] = 0x43, nvm[1] = 25, nvm[2] = 14, nvm[4] = 40, nvm[7] = 30;
    return m;
}

// A driver with the record, powered and its revision read (2: ES2), then
// `body`.
template <typename F>
void withSensor(Rig& r, F body, uint8_t revision = 2) {
    const std::vector<uint8_t> record = moduleRecord();
    r.run([&](CSMBusController* bus) {
        r.chip.set_powered(true);
        Sensor s("IMX343", nullptr, bus, record.data());
        s.SetVirtualChannel(0);
        s.RevisionSet(revision);
        body(s);
        settle();
        r.chip.set_powered(false);
    });
}

TEST(Imx343, GainCodesTakeTheLargestCodeNotAboveTheRequest) {
    struct Case {
        uint32_t gain, code, applied, digital;
    };
    const Case cases[] = {{256, 0, 256, 32}, {2048, 224, 2048, 255}, {4096, 224, 2048, 255},
                          {100, 0, 256, 12}, {300, 38, 300, 37},     {2047, 223, 1985, 255}};
    for (const Case& k : cases) {
        uint32_t g = k.gain;
        EXPECT_EQ(Sensor::GainCode(g), k.code) << k.gain;
        EXPECT_EQ(g, k.applied) << k.gain;
        EXPECT_EQ(Sensor::DigitalCode(k.gain), k.digital) << k.gain;
    }
}

TEST(Imx343, TheSameAnalogGainIsWrittenOnceUntilTheModeOrStreamChanges) {
    Camera c;
    Rig r(c);
    std::vector<size_t> writes;
    withSensor(r, [&](Sensor& s) {
        // The exposure path reads the gain the code applies, not the code.
        EXPECT_EQ(s.SensorAnalogGainQuery(300), 300u);
        EXPECT_EQ(s.SensorAnalogGainQuery(2047), 1985u);
        EXPECT_EQ(s.SensorAnalogGainQuery(100), 256u);
        auto count = [&] {
            settle();
            writes.push_back(r.chip.written_to(0x0149).size());
        };
        s.ConfigUpdate(0);
        EXPECT_EQ(s.AnalogGainUpdate(512), 0u);
        count();
        EXPECT_EQ(s.AnalogGainUpdate(512), 0u);
        count();
        s.ConfigUpdate(1);
        s.AnalogGainUpdate(512);
        count();
        s.StreamingStop();
        s.AnalogGainUpdate(512);
        count();
    });
    EXPECT_EQ(writes, (std::vector<size_t>{1, 1, 2, 3}));
    EXPECT_EQ(r.chip.reg(0x0149), 128);
}

TEST(Imx343, ModesKeepTheirMarginsMasksAndTimingAndARowPastTheTableIsRefused) {
    struct Case {
        int16_t mode;
        uint32_t margin, mask;
    };
    const Case cases[] = {{0, 14, 0x3FFFE}, {3, 24, 0x3FFFC}, {4, 14, 0x3FFFE}, {8, 24, 0x3FFFC}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withSensor(r, [&](Sensor& s) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u) << k.mode;
            EXPECT_EQ(s.IntegrationMargin(), k.margin) << k.mode;
            EXPECT_EQ(s.CoarseMask(), k.mask) << k.mode;
            EXPECT_EQ(s.ConfigSet(9), 1u);
            EXPECT_EQ(s.CurrentConfigGet(), k.mode);
        });
        const sSensorConfigEntry& row = imx343cfg::ModeTable(imx343cfg::eTable::Mhz792)[k.mode];
        EXPECT_EQ(r.chip.triple(0x0155), row.config.frameLength) << k.mode;
        EXPECT_EQ(r.chip.word(0x015A), row.config.minIntegration) << k.mode;
        EXPECT_EQ(r.chip.word(0x0178), row.config.width) << k.mode;
        EXPECT_EQ(r.chip.word(0x0528), 31080u) << k.mode;
    }
}

// The common list opens with the maker's access sequence; a KY-E module of
// a later build takes its patch and the later version.
TEST(Imx343, SettingsFollowTheModuleKindRevisionAndBuild) {
    using imx343cfg::eKind;
    struct Case {
        eKind kind;
        bool es1, mhz801;
        uint8_t build, revision;
        uint32_t version, modeWrites, patch;
        const char* label;
    };
    const Case cases[] = {
        {eKind::KyE, true, true, 40, 50, 0x000909, 98, 0, "KY ES1"},
        {eKind::Wy, true, false, 40, 50, 0x000909, 98, 0, "WY ES1"},
        {eKind::KyE, false, true, 40, 42, 0x030200, 274, 15, "KYE ES2"},
        {eKind::KyE, false, false, 40, 0x24, 0x030202, 274, 15, "KYE ES2"},
        {eKind::KyE, false, true, 48, 42, 0x020700, 274, 0, "KYE ES2"},
        {eKind::KyF, false, true, 40, 45, 0x020700, 274, 0, "KYF ES2"},
        {eKind::KyF, false, true, 40, 46, 0x030200, 274, 15, "KYF ES2"},
        {eKind::Wy, false, false, 47, 40, 0x030402, 274, 16, "WY ES2"},
    };
    for (const Case& k : cases) {
        const imx343cfg::sSettings s = imx343cfg::Settings(k.kind, k.es1, k.mhz801, k.build, k.revision);
        EXPECT_EQ(s.version, k.version) << k.label << int{k.revision};
        EXPECT_STREQ(s.label, k.label);
        EXPECT_EQ(s.table[0].count, k.modeWrites);
        EXPECT_EQ(s.table[imx343cfg::kCommon].count, k.es1 ? 556u : 403u);
        EXPECT_EQ(s.table[imx343cfg::kCommon].list[0].reg, 0x30EB);
        EXPECT_EQ(s.table[imx343cfg::kCommon].list[3].reg, 0x300B);
        EXPECT_EQ(s.patch ? s.patch->count : 0u, k.patch) << k.label << int{k.revision};
        if (k.es1) {
            EXPECT_EQ(s.table[8].list, s.table[3].list);
        }
    }
}

TEST(Imx343, Es1StreamsThrough71C3AndEs2Through0100) {
    for (const uint8_t revision : {1, 2}) {
        Camera c;
        Rig r(c);
        withSensor(
            r,
            [&](Sensor& s) {
                s.StreamingStart();
                settle();
                EXPECT_TRUE(s.IsStreaming());
                EXPECT_EQ(r.chip.reg(revision < 2 ? 0x71C3 : 0x0100), 1) << int{revision};
                EXPECT_EQ(r.chip.reg(revision < 2 ? 0x0100 : 0x71C3), 0) << int{revision};
                s.StreamingStop();
                EXPECT_FALSE(s.IsStreaming());
            },
            revision);
    }
}

// While streaming an override within 5 % of the rate in force is applied,
// one further off (up or down) refused; not streaming it is only logged.
TEST(Imx343, ALinkRateOverrideMustStayWithinFivePercentWhileStreaming) {
    struct Case {
        uint32_t code;
        bool applied;
    };
    const Case cases[] = {{32323, true}, {29837, true}, {32945, false}, {29215, false}};  // 31080 +-4 %, +-6 %
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        uint32_t idle = 9, busy = 9, overrideIdle = 9;
        withSensor(r, [&](Sensor& s) {
            idle = s.MipiFreqConfigSet(k.code);
            overrideIdle = s.LinkFreqOverrideGet();
            s.StreamingStart();
            busy = s.MipiFreqConfigSet(k.code);
            settle();
        });
        EXPECT_EQ(idle, 0u);
        EXPECT_EQ(overrideIdle, 0u);
        EXPECT_EQ(busy, k.applied ? 0u : 1u) << k.code;
        EXPECT_EQ(r.chip.word(0x0528) == k.code, k.applied) << k.code;
        EXPECT_EQ(Camera::count("ALPDP change > 5%, aborting change.\n"), k.applied ? 0u : 1u) << k.code;
    }
    Camera c;
    Rig r(c);
    withSensor(r, [&](Sensor& s) {
        EXPECT_EQ(s.MipiFreqConfigSet(4096), 1u);  // neither an index nor a rate code
        EXPECT_EQ(s.MipiFreqConfigSet(2), 0u);
        EXPECT_EQ(s.MipiFreqGet(), 30020u * 100000u);
        EXPECT_EQ(s.LpdpFreqGet(), 30020ull * 200000u);
    });
}

// Integration lines past the fine part, kept inside the limit less the
// margin, at least 2; the frame length only when it changes.
TEST(Imx343, ExposuresAndFrameLengthsAreQueuedWithinTheirLimits) {
    Camera c;
    Rig r(c);
    withSensor(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigUpdate(0), 0u);  // 4128 clocks a line, 3198 lines
        const uint32_t line = 4128;
        struct Case {
            uint32_t clocks, lines;
        };
        for (const Case& k : {Case{0, 2}, Case{2 * line, 2}, Case{3 * line + 5, 3 & 0x3FFFE}, Case{100 * line, 100},
                              Case{4000 * line, (3198 / 2 - 14) & ~1u}}) {
            EXPECT_EQ(s.ExposureUpdate(k.clocks), 0u);
            settle();
            EXPECT_EQ(r.chip.triple(0x014D), k.lines) << k.clocks;
        }
        EXPECT_EQ(s.ExposureWithTotalVUpdate(4000 * line, 4003), 0u);
        settle();
        EXPECT_EQ(r.chip.triple(0x014D), (4003u - 14) & 0x3FFFE);
        EXPECT_EQ(r.chip.triple(0x0155), 4002u);
        EXPECT_EQ(s.TotalVSizeGet(), 4003u);
        EXPECT_EQ(s.TotalVSizeSet(4002), 0u);
        settle();
        EXPECT_EQ(r.chip.triple(0x0155), 4002u);
        const size_t before = r.chip.bytes_written();
        EXPECT_EQ(s.TotalVSizeSet(4002), 0u);  // the length in force
        settle();
        EXPECT_EQ(r.chip.bytes_written(), before);
        // Above the mode's maximum rate: clamped, and the frame length follows.
        EXPECT_EQ(s.FrameRateSet(100 * 256), 15357u);
        EXPECT_EQ(s.TotalVSizeGet(), 792000000ull * 256 / (15357ull * 4128));
        // No SIFR in the IMX343's own modes: a skip ratio is refused.
        s.DbgLevelSet(10);
        s.SifrSkipRatioSet(2);
        EXPECT_FALSE(s.SifrOn());
        EXPECT_EQ(s.SifrSkipRatioGet(), 0xFFFFFFFFu);
    });
    EXPECT_EQ(Camera::count("Cfg num: 0 Sifr: 0 skipRatio: 2"), 1u);
}

// The thumbnails' records follow the mode and the factors (a zero factor
// gives no size); the IMX343's own modes have no SIFR, so no non-image data.
TEST(Imx343, ThumbnailsAreSizedFromTheModeAndTheirFactors) {
    Camera c;
    Rig r(c);
    withSensor(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x01D1), 16u << 8 | 12u);
        const sSensorDataTypeInfo& first = s.StreamInfoGet()->type[Sensor::kThumbFirst];
        EXPECT_EQ(first.width, 4224u / 16 / 2);
        EXPECT_EQ(first.height, 3024u / 12 / 2);
        EXPECT_EQ(first.size, (2 * (4224u / 16) & ~3u) * (3024u / 12 & ~1u));
        s.ThumbnailSet(0, 8);
        settle();
        EXPECT_EQ(s.StreamInfoGet()->type[Sensor::kThumbSecond].size, 0u);
        EXPECT_EQ(r.chip.word(0x01DD), 8u);
        s.ThumbnailEnable(Sensor::kThumbSecond, true);
        settle();
        EXPECT_EQ(r.chip.reg(0x01DC), 1);
        EXPECT_EQ(s.NonImageDataMaxSizeGet(), 0u);
        uint32_t h = 9, v = 9;
        s.ThumbnailGet(&h, &v);
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(v, 8u);
    });
}

TEST(Imx343, OutputLevelsIn25MillivoltStepsFrom200To450OrTheChannelsDefault) {
    Camera c;
    Rig r(c);
    std::vector<uint32_t> refused;
    uint32_t code = 0;
    withSensor(r, [&](Sensor& s) {
        for (uint32_t mV = 190; mV <= 480; mV += 5)
            if (s.SensorHsOutputLevelSet(mV)) refused.push_back(mV);
        EXPECT_EQ(s.HsOutputLevel(), 450);
        s.SetHSOutputReg(s.HsOutputLevel());
        settle();
        code = r.chip.reg(0x051B);
        EXPECT_EQ(s.SensorHsOutputLevelSet(0xFFFF), 0u);
        EXPECT_EQ(s.HsOutputLevel(), 350);
    });
    std::vector<uint32_t> expected;
    for (uint32_t mV = 190; mV <= 480; mV += 5)
        if (mV < 200 || mV > 450 || mV % 25) expected.push_back(mV);
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(code, (450u - 100) / 25);
    EXPECT_EQ(Camera::count("ERROR: LPDP Illegal Set Output Level: 210 mV"), 1u);
    EXPECT_EQ(Camera::count("ERROR: LPDP Illegal Set Output Level: 475 mV"), 1u);
    EXPECT_EQ(Camera::count("LPDP output level == 0xFFFF: using default: 350 mV."), 1u);
}

// Training ends at the first lane status of 7; a receiver that never
// reports it costs the poll's 1002 reads and is logged; an AUX read of 16
// bytes sends its command but moves no data.
TEST(Imx343, FullTrainingPollsTheLaneStatusWithinItsBound) {
    {
        Camera c;
        Rig r(c);
        size_t requests = 0;
        withSensor(r, [&](Sensor& s) {
            ASSERT_EQ(s.ConfigSet(0), 0u);
            EXPECT_EQ(s.FullLinkTraining(), 0u);
            requests = r.chip.aux_requests();
            uint8_t out[16];
            memset(out, 0xEE, sizeof out);
            EXPECT_EQ(s.LPDPAuxRead(0x00202, 16, out), 0);
            EXPECT_EQ(out[0], 0xEE);
            EXPECT_EQ(r.chip.aux_requests(), requests + 1);
            uint8_t lane[2] = {};
            EXPECT_EQ(s.LPDPAuxRead(0x00202, 2, lane), 0);
            EXPECT_EQ(lane[0], 0x77);
            EXPECT_TRUE(r.chip.link_trained());
        });
        EXPECT_EQ(requests, 1u);
        EXPECT_EQ(r.chip.reg(0x0511), 0x83);  // two lanes
        EXPECT_EQ(Camera::count("LPDP full link training passed!"), 1u);
    }
    Camera c;
    Rig r(c);
    r.chip.set_dpcd([](uint32_t) -> uint8_t { return 0x03; });
    size_t requests = 0;
    withSensor(r, [&](Sensor& s) {
        s.DbgLevelSet(10);
        EXPECT_EQ(s.FullLinkTraining(), 0u);
        requests = r.chip.aux_requests();
    });
    EXPECT_EQ(requests, 1002u);
    EXPECT_EQ(Camera::count("LPDP full link training had failed: 0x03"), 1u);
}

TEST(Imx343, AuxTransfersNeedAReadyMaster) {
    Camera c;
    Rig r(c);
    std::vector<std::pair<uint32_t, uint8_t>> written;
    r.chip.set_dpcd_write([&](uint32_t a, uint8_t v) { written.emplace_back(a, v); });
    withSensor(r, [&](Sensor& s) {
        s.DbgLevelSet(10);
        uint8_t b[2] = {1, 2};
        EXPECT_EQ(s.LPDPAuxRead(0x00100, 2, b), -1);  // the link is not up
        EXPECT_EQ(s.LPDPAuxWrite(0x00100, 2, b), -1);
        EXPECT_EQ(r.chip.aux_requests(), 0u);
        s.FullLinkTraining();
        EXPECT_EQ(s.LPDPAuxWrite(0x00100, 2, b), 0);
    });
    EXPECT_EQ(written, (std::vector<std::pair<uint32_t, uint8_t>>{{0x100, 1}, {0x101, 2}}));
    EXPECT_EQ(Camera::count("LPDP:AUX channel is not ready for aux read!"), 1u);
}

// Image patterns at 0x0600 with their colours; PN31 is turned off before
// another pattern; the two other link patterns only while streaming.
TEST(Imx343, TestPatternsAndTheLinkPatternsGates) {
    Camera c;
    Rig r(c);
    withSensor(r, [&](Sensor& s) {
        s.TestPatternSet(3, true);
        EXPECT_EQ(r.chip.word(0x0600), 1u);
        EXPECT_EQ(r.chip.word(0x0604), 1023u);
        EXPECT_EQ(r.chip.word(0x0606), 0u);
        s.TestPatternSet(7, true);  // not streaming: only logged, remembered
        EXPECT_EQ(r.chip.reg(0xA543), 0);
        EXPECT_EQ(s.TestPattern(), 7u);
        s.TestPatternSet(6, true);
        EXPECT_EQ(r.chip.reg(0xB910), 2);
        s.StreamingStart();
        const size_t offs = r.chip.written_to(0xB910).size();
        s.TestPatternSet(8, true);  // PN31 off first, then D10.2
        EXPECT_EQ(r.chip.written_to(0xB910).size(), offs + 1);
        EXPECT_EQ(r.chip.reg(0xB910), 0);
        EXPECT_EQ(r.chip.reg(0xA543), 1);
        s.TestPatternSet(0, false);
        EXPECT_EQ(r.chip.reg(0x0550), 1);
        EXPECT_EQ(r.chip.reg(0xA543), 0);
        s.TestPatternSet(12, true);
        EXPECT_EQ(r.chip.word(0x0600), 12u);
        s.StreamingStop();
        s.TestPatternSet(0, false);  // stopped: off is remembered as off
        EXPECT_EQ(s.TestPattern(), 0u);
        EXPECT_EQ(r.chip.word(0x0600), 0u);
    });
    EXPECT_EQ(Camera::count("PRBS7 Test Pattern not available unless streaming started."), 1u);
    EXPECT_EQ(Camera::count("PN31 deselected."), 1u);
}

// Each image pattern's word at 0x0600 and its four colours at 0x0602.
TEST(Imx343, EachImagePatternWritesItsWordAndColours) {
    struct Case {
        uint32_t pattern, word;
        std::vector<uint32_t> colours;  // empty: left as they were
    };
    const std::vector<Case> cases = {{0, 2, {}},
                                     {1, 1, {0x200, 0x200, 0x200, 0x200}},
                                     {2, 1, {1023, 0, 0, 0}},
                                     {3, 1, {0, 1023, 0, 1023}},
                                     {4, 1, {0, 0, 1023, 0}},
                                     {5, 256, {}},
                                     {9, 9, {}}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withSensor(r, [&](Sensor& s) { s.TestPatternSet(k.pattern, true); });
        EXPECT_EQ(r.chip.word(0x0600), k.word) << k.pattern;
        for (size_t i = 0; i < k.colours.size(); ++i)
            EXPECT_EQ(r.chip.word(static_cast<uint16_t>(0x0602 + 2 * i)), k.colours[i]) << k.pattern << " " << i;
        if (k.colours.empty()) {
            EXPECT_TRUE(r.chip.written_to(0x0602).empty()) << k.pattern;
        }
    }
}

// Mode 0 at 792 MHz: 4128 clocks a line, 5.212 us; its line is 46 ticks
// of the 8.8 MHz input clock.
TEST(Imx343, TheStrobesPulseIsSetInLinesOfTheMode) {
    Camera c;
    Rig r(c);
    withSensor(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        settle();
        EXPECT_EQ(r.chip.reg(0x0347), 46);
        s.DbgLevelSet(10);
        s.FlashOutPulseConfig(1000, 5);  // a width under two lines is two
        settle();
        EXPECT_EQ(r.chip.triple(0x0359), 2u);
        EXPECT_EQ(r.chip.triple(0x0365), 1000u * 792 / 4128);
        EXPECT_EQ(r.chip.reg(0x034C), 2);       // ES2
        s.FlashOutPulseConfig(20000000, 1000);  // past the frame: logged, kept
        settle();
        EXPECT_EQ(r.chip.triple(0x0365), static_cast<uint32_t>(20000000.0f / s.LineTimeUs()) & 0x3FFFF);
        s.FlashOutRequest(true);
        settle();
        EXPECT_EQ(r.chip.reg(0x0340), 1);
        s.FlashOutRequest(false);
        settle();
        EXPECT_EQ(r.chip.reg(0x0340), 0);
    });
    EXPECT_EQ(Camera::count("Delay time too long"), 1u);
}

// The modes' windows as their lists leave them; the output sizes set by
// every list, the defaults only where none sets a register.
TEST(Imx343, EachModesRegisterValuesComeFromItsLists) {
    Camera c;
    Rig r(c);
    withSensor(r, [&](Sensor& s) {
        s.GetRegisterValues();
        EXPECT_EQ(s.ModeRegValue(1, 2), 96u);    // 0x015C: mode 1's first column
        EXPECT_EQ(s.ModeRegValue(1, 3), 4127u);  // 0x015E
        EXPECT_EQ(s.ModeRegValue(2, 4), 324u);   // 0x0160
        EXPECT_EQ(s.ModeRegValue(2, 5), 2699u);  // 0x0162
        EXPECT_EQ(s.ModeRegValue(3, 1), 2u);     // 0x0176: the crop row
        EXPECT_EQ(s.ModeRegValue(8, 6), 2112u);  // 0x0178
        EXPECT_EQ(s.ModeRegValue(8, 7), 1512u);  // 0x017A
        EXPECT_EQ(s.ModeRegValue(9, 0), 0u);     // no tenth mode
    });
}

// The sync writes of a master, a slave and a sensor running alone.
TEST(Imx343, MultiDeviceSyncWritesByMode) {
    struct Case {
        uint32_t mode;
        uint8_t select, enable;
        uint32_t offset;
        uint8_t line;
        int margin;  // -1: not written
    };
    const Case cases[] = {{1, 2, 1, 40, 1, 14}, {2, 3, 0, 0, 0, -1}, {3, 3, 0, 0, 0, -1}, {0, 0, 0, 0, 0, 15}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withSensor(r, [&](Sensor& s) {
            s.SetSyncMode(k.mode);
            EXPECT_EQ(s.MultiDeviceSyncConfig(), 0u);
            settle();
        });
        EXPECT_EQ(r.chip.reg(0x0108), k.select) << k.mode;
        EXPECT_EQ(r.chip.reg(0x0109), k.enable) << k.mode;
        EXPECT_EQ(r.chip.triple(0x0151), k.offset) << k.mode;
        EXPECT_EQ(r.chip.reg(0x4125), k.line) << k.mode;
        const std::vector<uint8_t> margin = r.chip.written_to(0x4126);
        EXPECT_EQ(margin.empty() ? -1 : int{margin.back()}, k.margin) << k.mode;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The coded defect stream over a host image: `sections` lists (section,
// raw entry) in stream order, each section's count set and each from a
// fresh byte.
std::vector<uint8_t> streamRecord(const std::vector<std::pair<uint32_t, uint32_t>>& entries, uint32_t extraCount5 = 0) {
    static constexpr uint32_t kBits[11] = {25, 27, 27, 26, 25, 25, 0, 25, 25, 25, 25};
    DefectImage img;
    img.bytes.assign(4096, 0);
    img.bytes[0] = 0x43;
    img.at(0xB0B);
    for (uint32_t section = 0; section < 11; ++section) {
        uint32_t n = 0;
        for (const auto& [sec, entry] : entries) {
            if (sec != section) continue;
            if (n++ == 0) img.align();
            img.put(entry, kBits[section]);
        }
        if (section == 5) {
            n += extraCount5;
            img.bytes[0xB05] = static_cast<uint8_t>(n >> 8), img.bytes[0xB06] = static_cast<uint8_t>(n);
        } else if (section != 6) {
            img.bytes[0xB00 + section] = static_cast<uint8_t>(n);
        }
    }
    std::vector<uint8_t> m(36 + 4096, 0);
    const uint32_t size = 4096;
    memcpy(m.data() + 32, &size, sizeof size);
    std::copy(img.bytes.begin(), img.bytes.end(), m.begin() + 36);
    return m;
}

// Column field 13 bits above the 12-bit row field (the type in the row
// field's low bits), or the type lowest with the row and column above it.
uint32_t columnHigh(uint32_t c, uint32_t r) { return c << 12 | r; }
uint32_t typeLow(uint32_t c, uint32_t r, uint32_t type, uint32_t typeBits) { return (c << 12 | r) << typeBits | type; }

// Pixels as {row, column}, offsets 8 (column) and 12 (row).
TEST(Imx343, CodedDefectSectionsDeriveTheirPixels) {
    using P = std::pair<uint16_t, uint16_t>;
    using S = CImageSensorIMX343::eStreamSplit;
    struct Case {
        const char* what;
        S split;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        std::vector<P> want;
    };
    const Case cases[] = {
        {"all counts 0", S::eTypeLow, {}, {}},
        {"a block of 2 x 4",
         S::eColumnHigh,
         {{0, columnHigh(18, 32)}},
         {{20, 10}, {20, 11}, {21, 10}, {21, 11}, {22, 10}, {22, 11}, {23, 10}, {23, 11}}},
        // The row field 35 carries type 3: the pair's second pixel lies at
        // column -2 and is dropped.
        {"type 3 at column 0", S::eColumnHigh, {{1, columnHigh(8, 35)}}, {{23, 0}}},
        {"type 3 at column 0 (low type)", S::eTypeLow, {{1, typeLow(8, 32, 3, 2)}}, {{20, 0}}},
        {"pairs at 2 and 4 by type",
         S::eTypeLow,
         {{1, typeLow(18, 32, 1, 2)}, {2, typeLow(28, 42, 2, 2)}},
         {{20, 10}, {22, 12}, {30, 20}, {34, 20}}},
        {"pairs of types 0 and 3",
         S::eTypeLow,
         {{1, typeLow(18, 32, 0, 2)}, {2, typeLow(28, 42, 3, 2)}},
         {{20, 10}, {20, 12}, {30, 20}, {34, 16}}},
        {"section 3 apart by 6",
         S::eTypeLow,
         {{3, typeLow(18, 32, 1, 1)}, {3, typeLow(38, 52, 0, 1)}},
         {{20, 10}, {20, 16}, {40, 30}, {46, 30}}},
        // Read back to back: a section read at another width shifts every later one.
        {"a pixel in each single section",
         S::eColumnHigh,
         {{4, columnHigh(18, 32)},
          {5, columnHigh(19, 33)},
          {7, columnHigh(20, 34)},
          {8, columnHigh(21, 35)},
          {9, columnHigh(22, 36)},
          {10, columnHigh(23, 37)}},
         {{20, 10}, {21, 11}, {22, 12}, {23, 13}, {24, 14}, {25, 15}}},
        {"one pixel named twice",
         S::eColumnHigh,
         {{4, columnHigh(18, 32)}, {7, columnHigh(18, 32)}, {10, columnHigh(19, 32)}},
         {{20, 10}, {20, 11}}},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        const std::vector<uint8_t> record = streamRecord(k.entries);
        std::vector<P> got;
        uint32_t dropped = 9;
        r.run([&](CSMBusController* bus) {
            Sensor s("IMX343", nullptr, bus, record.data());
            dropped = s.LoadDefectStream(0, k.split, 8, 12);
            for (uint32_t i = 0; i < s.DefectCount(); ++i) got.emplace_back(s.DefectAt(i).row, s.DefectAt(i).column);
        });
        EXPECT_EQ(dropped, 0u) << k.what;
        EXPECT_EQ(got, k.want) << k.what;
    }
}

// The list stops at its 500 pixels (the 63rd block of 8 fills it; 7
// blocks are not read), and a count past the image's end at the end (406
// entries of 25 bits fit after 0xB0B): each drop counted and logged.
TEST(Imx343, CodedDefectsStopAtTheListsRoomAndTheImagesEnd) {
    struct Case {
        uint32_t section, entries, extra, kept, dropped;
    };
    const Case cases[] = {{0, 70, 0, 500, 7}, {5, 10, 60000, 10, 60010 - (4096 - 0xB0B) * 8 / 25}};
    for (const Case& k : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        for (uint32_t i = 0; i < k.entries; ++i)
            entries.emplace_back(k.section, columnHigh(8 + 2 * (i % 50), 12 + 4 * (i / 50)));
        Camera c;
        Rig r(c);
        const std::vector<uint8_t> record = streamRecord(entries, k.extra);
        uint32_t count = 0, dropped = 0;
        r.run([&](CSMBusController* bus) {
            Sensor s("IMX343", nullptr, bus, record.data());
            dropped = s.LoadDefectStream(0, CImageSensorIMX343::eStreamSplit::eColumnHigh, 8, 12);
            count = s.DefectCount();
        });
        EXPECT_EQ(count, k.kept) << k.section;
        EXPECT_EQ(dropped, k.dropped) << k.section;
        EXPECT_EQ(Camera::count("coded defects dropped"), 1u);
    }
}

// A flat module's position-sensor record read by `sApsCalData`'s names, as
// the lens code reads it: the project (14 counts as 25), version and build;
// the peaks (the words at 58 and 60, plus 1024 but on project 26, byte
// swapped on 24) and their scale; the controller (4 on KY, 6 or 7 on 26 by
// the resonance at 1208, 90.5 Hz here; none on others) and the focus
// drive's first and last steps (the words at 1219 and 1221, the layout byte
// 0x43 naming the late map), the nominal chart distances and a field of
// each fixed-point form. The lens code
// takes the record when it names a project and a controller.
TEST(Imx343, AFlatModulesPositionRecordReachesTheLensCodeByName) {
    struct Case {
        uint8_t project, module;
        int16_t infinity, macro;
        float scale;
        uint32_t controller;
        uint16_t start, end, bias;
    };
    const Case cases[] = {
        {25, 25, 0x123 + 1024, 0x234 + 1024, 100, 4, 0x0100 + 1024, 0x0010 + 1024, 0x1234},
        {14, 25, 0x123 + 1024, 0x234 + 1024, 100, 4, 0x0100 + 1024, 0x0010 + 1024, 0x1234},
        {26, 26, 0x123, 0x234, 400, 7, 0x0100, 0x0010, 0x3412},
        {24, 24, 0x2301 + 1024, 0x3402 + 1024, 400, 33, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        constexpr uint32_t kSize = 2400;
        std::vector<uint8_t> record(36 + kSize, 0);
        memcpy(record.data() + 32, &kSize, sizeof kSize);
        uint8_t* nvm = record.data() + 36;
        nvm[0] = 0x43, nvm[1] = k.project, nvm[2] = 14, nvm[4] = 40, nvm[7] = 30;
        nvm[58] = 0x01, nvm[59] = 0x23, nvm[60] = 0x02, nvm[61] = 0x34;
        nvm[900] = 0x21, nvm[1208] = 90, nvm[1209] = 128, nvm[1214] = 50;
        nvm[1216] = 0x12, nvm[1217] = 0x34, nvm[1219] = 0x01, nvm[1222] = 0x10;
        // Fixed-point words: 4.12 1.5 at 2120, 10.6 5.0 at 1266, 24-bit
        // 4.20 2.5 at 1404 and 10.14 3.0 at 1457, a quarter 4000 at 1322,
        // the focal length's sign-and-magnitude 1.30 of 1 over 4 at 1658.
        nvm[2120] = 0x18, nvm[1266] = 0x01, nvm[1267] = 0x40, nvm[1404] = 0x28, nvm[1458] = 0xC0;
        nvm[1322] = 0x0F, nvm[1323] = 0xA0, nvm[1658] = 0xC0;
        sApsCalData a{};
        r.run([&](CSMBusController* bus) {
            Sensor s("IMX343", nullptr, bus, record.data());
            s.ModuleInfoGetWY();
            EXPECT_EQ(s.ApsCalDataGet(&a), 0u);
        });
        EXPECT_EQ(a.cameraModule, k.module) << int(k.project);
        EXPECT_EQ(a.cameraVer, 14);
        EXPECT_EQ(a.cameraBuild, 40);
        EXPECT_EQ(a.infdPeak, k.infinity) << int(k.project);
        EXPECT_EQ(a.mcupPeak, k.macro) << int(k.project);
        EXPECT_EQ(a.pflErrorOffset, k.scale) << int(k.project);
        EXPECT_EQ(a.controllerVersion, k.controller) << int(k.project);
        EXPECT_EQ(a.controllerVersionIL, 33u);
        EXPECT_EQ(a.controllerVersionIDOL, 33u);
        EXPECT_EQ(a.vcmStartStepDac, k.start) << int(k.project);
        EXPECT_EQ(a.vcmEndStepDac, k.end) << int(k.project);
        EXPECT_EQ(a.apsCurrentBiasReg, k.bias) << int(k.project);
        EXPECT_EQ(a.afResFreqHz, 90.5f);
        EXPECT_EQ(a.oisBiasReg, 0x21);
        EXPECT_EQ(a.microsToBCalculated, 50);
        EXPECT_EQ(a.dynamicDistortionFactor_b, 1.5f);
        EXPECT_EQ(a.APS_Delta_C[0], 5.0f);
        EXPECT_EQ(a.vcmSensitivityUmPerMa, 2.5f);
        EXPECT_EQ(a.vcmHigherPrecision, 2.5f);
        EXPECT_EQ(a.aps_vcm_d_Delta[0], 3.0f);
        EXPECT_EQ(a.pflChartDistance, 1000.0f);
        EXPECT_EQ(a.EFL, k.module == 25 ? 5 * 65536 : 0) << int(k.project);  // 5 mm on KY modules
        // On project 26 the five chart words (zero here) are sign and
        // magnitude 7.8 over the nominal distances: -1/256 each.
        const float charts[5] = {400, 700, 1000, 1500, 2000}, off = k.project == 26 ? -1 / 256.0f : 0;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a.distCoeffs[i], charts[i] + off);
        EXPECT_EQ(a.distChartDistanceMm, charts[4] + off);
    }
}

}  // namespace
}  // namespace camtest
