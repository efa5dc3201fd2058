// The IMX514's per-frame updates of its two-exposure (SIFR) configurations
// against its chip model: both integrations less the fine part, their
// gains, the frame and sub-frame lengths, the skip ratio, the readout
// window by configuration, the geometry queries, binning, the context
// switch and the charge pump.
#include <functional>

#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx514_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx514Sensor;
using Sensor = CImageSensorIMX514;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::imx514::kAddress) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

constexpr uint32_t kLine = 4712, kBinnedLine = 4944, kFine = 3052, kBinnedFine = 3176;

// A driver streaming configuration `cfg`, then `body`.
void streaming(int16_t cfg, const std::function<void(Sensor&, Chip&)>& body) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX514", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(cfg), 0u);
        s->StreamingStart();
        settle();
        body(*s, r.chip);
        settle();
        delete s;
    });
}

TEST(Imx514Sifr, BothIntegrationsAreLinesPastTheFinePartWithinTheirFrames) {
    streaming(4, [](Sensor& s, Chip& chip) {
        EXPECT_EQ(s.ExposureWithTotalVUpdate(7216, 3601, kFine + kLine * 101, kFine + kLine * 51), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x014D), 100u);  // even
        EXPECT_EQ(chip.triple(0x0195), 50u);
        EXPECT_EQ(chip.triple(0x018D), 3600u);
        EXPECT_EQ(chip.triple(0x0155), 7216u);
        EXPECT_EQ(s.SifrLineOffset(), 3601u);
        // The second is bounded by the frame length's low 16 bits; too
        // short a time is two lines.
        EXPECT_EQ(s.ExposureWithTotalVUpdate(0x10000 + 200, 3000, kFine + kLine * 1000, kFine + kLine * 1000), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x014D), 1000u);
        EXPECT_EQ(chip.triple(0x0195), 200u - 32);
        EXPECT_EQ(chip.triple(0x0155), 0x10000u + 200);
        EXPECT_EQ(s.ExposureWithTotalVUpdate(7216, 0, 100, kFine + kLine * 9), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x014D), 2u);
        EXPECT_EQ(chip.triple(0x0195), 200u - 32);  // no sub-frame: the second is kept
        EXPECT_EQ(s.SifrLineOffset(), 3000u);
        EXPECT_EQ(s.ExposureWithTotalVUpdate(7216, 3600, kFine + kLine * 9000, 0), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x014D), 7216u - 32);
        // Two exposures of one frame: each within half of it.
        EXPECT_EQ(s.ExposureUpdate(kLine * 5000, 0), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x014D), 7216u / 2 - 32);
        EXPECT_EQ(chip.triple(0x0195), 200u - 32);
        EXPECT_EQ(s.ExposureUpdate(kLine * 11, kLine * 7), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x014D), 10u);
        EXPECT_EQ(chip.triple(0x0195), 6u);
    });
}

TEST(Imx514Sifr, GainsOfBothExposuresAreWrittenWhenTheyChange) {
    streaming(4, [](Sensor& s, Chip& chip) {
        EXPECT_EQ(s.AnalogGainUpdate(0x200, 0x400), 0u);
        settle();
        EXPECT_EQ(chip.reg(0x0149), 128u);
        EXPECT_EQ(chip.reg(0x0191), 192u);
        const size_t first = chip.written_to(0x0149).size(), second = chip.written_to(0x0191).size();
        EXPECT_EQ(s.AnalogGainUpdate(0x200, 0x400), 0u);
        EXPECT_EQ(s.AnalogGainUpdate(0x200, 0), 0u);
        settle();
        EXPECT_EQ(chip.written_to(0x0149).size(), first);
        EXPECT_EQ(chip.written_to(0x0191).size(), second);
        // One digital gain on a SIFR configuration serves both.
        EXPECT_EQ(s.DigitalGainUpdate(0x180), 0u);
        settle();
        EXPECT_EQ(chip.word(0x014A), 0x180u);
        EXPECT_EQ(chip.word(0x0192), 0x180u);
        EXPECT_EQ(s.DigitalGainUpdate(0x5000, 0), 0u);
        settle();
        EXPECT_EQ(chip.word(0x014A), 0x0FFFu);
        EXPECT_EQ(chip.word(0x0192), 0x180u);
        EXPECT_EQ(s.DigitalGainUpdate(0x100, 0x2000), 0u);
        settle();
        EXPECT_EQ(chip.word(0x0192), 0x0FFFu);
    });
    streaming(0, [](Sensor& s, Chip& chip) {
        EXPECT_EQ(s.DigitalGainUpdate(0x180), 0u);
        settle();
        EXPECT_TRUE(chip.written_to(0x0192).empty());
    });
}

// The sub-frame length only when given and changed; a failing trigger
// (none here) would keep both.
TEST(Imx514Sifr, FrameAndSubFrameLengthsAreQueuedWhenTheyChange) {
    streaming(4, [](Sensor& s, Chip& chip) {
        EXPECT_EQ(s.TotalVSizeSet(7300, 3651), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x0155), 7300u);
        EXPECT_EQ(chip.triple(0x018D), 3651u);
        EXPECT_EQ(s.SifrLineOffset(), 3651u);
        const size_t frames = chip.written_to(0x0157).size(), subs = chip.written_to(0x018F).size();
        EXPECT_EQ(s.TotalVSizeSet(7300, 3651), 0u);
        EXPECT_EQ(s.TotalVSizeSet(7300, 0), 0u);
        settle();
        EXPECT_EQ(chip.written_to(0x0157).size(), frames);
        EXPECT_EQ(chip.written_to(0x018F).size(), subs);
        EXPECT_EQ(s.TotalVSizeSet(7400, 3651), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x0155), 7400u);
        EXPECT_EQ(chip.written_to(0x018F).size(), subs);
    });
}

TEST(Imx514Sifr, TheSkipRatioNeedsASifrConfigurationAndRidesTheGainUpdate) {
    streaming(0, [](Sensor& s, Chip&) {
        EXPECT_EQ(s.SifrSkipRatioGet(), 0u);
        EXPECT_EQ(s.SIFRRatioGet(), 0x100u);
        s.DbgLevelSet(10);
        s.SifrSkipRatioSet(2);
        EXPECT_EQ(s.SifrSkipRatioGet(), 0u);
        EXPECT_FALSE(s.SifrOn());
        EXPECT_EQ(Camera::count("Cfg num: 0 Sifr: 0 skipRatio: 2"), 1u);
    });
    streaming(4, [](Sensor& s, Chip& chip) {
        EXPECT_EQ(s.SifrSkipRatioGet(), 1u);
        EXPECT_EQ(s.SIFRRatioGet(), 0x400u);
        EXPECT_EQ(s.AnalogGainUpdate(0x200, 0x200), 0u);
        settle();
        EXPECT_EQ(chip.reg(0x018A), 4u);  // the configuration's list
        s.SifrSkipRatioSet(0);
        EXPECT_FALSE(s.SifrOn());
        EXPECT_EQ(s.SIFRRatioGet(), 0x100u);
        EXPECT_EQ(s.AnalogGainUpdate(0x200, 0x200), 0u);  // same codes: the ratio alone
        settle();
        EXPECT_EQ(chip.reg(0x018A), 0u);
        s.SifrSkipRatioSet(3);
        EXPECT_EQ(s.AnalogGainUpdate(0x200, 0x200), 0u);
        settle();
        EXPECT_EQ(chip.reg(0x018A), 4u);
        EXPECT_EQ(s.SifrSkipRatioGet(), 3u);
        const size_t writes = chip.written_to(0x018A).size();
        EXPECT_EQ(s.AnalogGainUpdate(0x200, 0x200), 0u);
        settle();
        EXPECT_EQ(chip.written_to(0x018A).size(), writes);
    });
}

// Lines in steps of 8 around each configuration's output: rows doubled
// where binned, halved in SIFR.
TEST(Imx514Sifr, TheReadoutWindowFollowsTheConfiguration) {
    struct Case {
        int16_t cfg;
        uint32_t start, end, height;
    };
    const Case cases[] = {{0, 0, 3023, 3024},   {1, 336, 2687, 2352}, {2, 376, 2647, 2272},
                          {3, 376, 2647, 1136}, {4, 0, 3023, 3024},   {9, 376, 2647, 1136}};
    for (const Case& k : cases) {
        streaming(k.cfg, [&](Sensor& s, Chip& chip) {
            EXPECT_EQ(s.ReadoutLines(), k.end - k.start + 1) << k.cfg;
            EXPECT_EQ(chip.word(0x0164), k.start) << k.cfg;
            EXPECT_EQ(chip.word(0x0166), k.end) << k.cfg;
            EXPECT_EQ(chip.word(0x0176), 0u) << k.cfg;
            // The output size follows: SIFR halves its rows.
            EXPECT_EQ(chip.word(0x017A), k.height) << k.cfg;
        });
    }
    streaming(0, [](Sensor& s, Chip& chip) {
        s.ReadOutSizeSet(true, 0, 0, 101, 2000, 1900, false);
        settle();
        EXPECT_EQ(s.ReadoutLines(), 2007u - 96 + 1);
        EXPECT_EQ(chip.word(0x0164), 96u);
        EXPECT_EQ(chip.word(0x0166), 2007u);
        EXPECT_EQ(chip.word(0x017A), 1900u);
        const size_t writes = chip.written_to(0x0166).size();
        s.ReadOutSizeSet(true, 0, 0, 96, 2001, 1900, false);  // the same lines
        settle();
        EXPECT_EQ(chip.written_to(0x0166).size(), writes);
        EXPECT_EQ(s.IsReadOutWindowSupported(), 0u);
    });
    streaming(3, [](Sensor& s, Chip&) {
        s.ReadOutSizeSet(true, 0, 0, 0, 500, 500, false);  // binned rows: no custom window
        EXPECT_EQ(s.ReadoutLines(), 2272u);
    });  // The capture's slot: its rows as a custom window, the output their span.
    streaming(4, [](Sensor& s, Chip& chip) {
        CImageSensor& capture = s;
        capture.ReadOutSizeSet(101, 1612);
        settle();
        EXPECT_EQ(chip.word(0x0164), 96u);
        EXPECT_EQ(chip.word(0x0166), 1615u);
        EXPECT_EQ(chip.word(0x017A), 1512u);
        const size_t writes = chip.written_to(0x0166).size();
        capture.ReadOutSizeSet(1612, 101);  // no rows
        settle();
        EXPECT_EQ(chip.written_to(0x0166).size(), writes);
    });
}

TEST(Imx514Sifr, GeometryQueriesByConfiguration) {
    struct Case {
        int16_t cfg;
        uint32_t fine, minEit, maxUs, sifrOffset, binning, divider, nonImage, regionHeight;
    };
    const Case cases[] = {
        {0, kFine, kFine + 4 * kLine, 1210993, 3024 + 116, 0, 8, 0, 3024},
        {3, kBinnedFine, kBinnedFine + 4 * kBinnedLine, 1270617, 2272 + 104, 3, 2, 0, 1136},
        {4, kFine, kFine + 4 * kLine, 1210993, 3024 + 116, 0, 8, 762048, 3024},
        {8, kBinnedFine, kBinnedFine + 4 * kBinnedLine, 1270617, 3024 + 104, 3, 2, 3048192, 1512},
    };
    for (const Case& k : cases) {
        streaming(k.cfg, [&](Sensor& s, Chip&) {
            EXPECT_EQ(s.FineIntegrationGet(), k.fine) << k.cfg;
            EXPECT_EQ(s.MinEITGet(-1), k.minEit) << k.cfg;
            EXPECT_EQ(s.MaxIntegrationTimeGet(k.cfg), k.maxUs) << k.cfg;
            EXPECT_EQ(s.OffsetForSifrRDHeight(k.cfg), k.sifrOffset) << k.cfg;
            // Only a SIFR configuration answers the offset to the exposure's record.
            EXPECT_EQ(s.OffsetForSifrRDHeightGet(-1), s.IsSifrOn(k.cfg) ? k.sifrOffset : 0u) << k.cfg;
            uint32_t binning = 9, divX = 0, divY = 0;
            s.BinningModeSupportGet(&binning);
            EXPECT_EQ(binning, k.binning) << k.cfg;
            s.ThumbnailGet(&divX, &divY);
            EXPECT_EQ(divX, k.divider) << k.cfg;
            EXPECT_EQ(divY, k.divider) << k.cfg;
            EXPECT_EQ(s.NonImageDataMaxSizeGet(), k.nonImage) << k.cfg;
            sSensorRect region{};
            ASSERT_EQ(s.ImageDataRegionGet(-1, &region), 0u);
            EXPECT_EQ(region.height, k.regionHeight) << k.cfg;
            uint16_t x = 9, y = 9;
            s.SensorDigitalCropGet(&x, &y);
            EXPECT_EQ(x + y, 0);
        });
    }
    streaming(0, [](Sensor& s, Chip&) {
        EXPECT_EQ(s.FineIntegration(10), 0u);
        EXPECT_EQ(s.MinEITGet(10), 0u);
        sSensorRect region{};
        EXPECT_EQ(s.ImageDataRegionGet(10, &region), 1u);
        // Shutter values: whole groups of four lines past the fine part.
        EXPECT_EQ(s.SensorShutterValueQuery(kFine + kLine * 7 + 5), kFine + 4 * kLine);
        EXPECT_EQ(s.SensorShutterValueQuery(100), kFine + 4 * kLine);
        EXPECT_EQ(s.SensorShutterValueQuery(kFine + kLine * 9), kFine + 8 * kLine);
        EXPECT_EQ(s.IntegrationTimeQuery(7), 8u);
        EXPECT_EQ(s.SifrReadoutOffsetQuery(8), 8u);
        EXPECT_EQ(s.FrameSizeRound(3609), 3608u);
    });
}

TEST(Imx514Sifr, BinningContextSwitchAndChargePump) {
    streaming(0, [](Sensor& s, Chip& chip) {
        EXPECT_EQ(s.SetBinningMode(1), 0u);
        EXPECT_EQ(s.SetBinningMode(2), 0u);
        EXPECT_EQ(s.SetBinningMode(0), 1u);
        EXPECT_EQ(s.SetBinningMode(3), 1u);
        EXPECT_EQ(s.InverseBinningGainFactorSet(0x40), 0u);
        EXPECT_EQ(s.BinningFactor(), 2u);
        EXPECT_EQ(s.InverseBinningGainFactorSet(0x77), 0u);
        EXPECT_EQ(s.BinningFactor(), 1u);
        // Only 0 and 4 pair up; the pair has no partner row, so a switch
        // keeps the active configuration.
        sCImageSensorConfig four{}, out{};
        ASSERT_EQ(s.ConfigGet(4, &four), 0u);
        EXPECT_EQ(s.IsContextSwitchRequired(&four, &out), 0u);
        EXPECT_EQ(out.index, 4u);
        sCImageSensorConfig one{};
        ASSERT_EQ(s.ConfigGet(1, &one), 0u);
        EXPECT_EQ(s.IsContextSwitchRequired(&one, &out), Sensor::kNoContextSwitch);
        EXPECT_EQ(out.index, 0u);
        s.ContextSwitch(4);
        EXPECT_EQ(s.CurrentConfigGet(), 0);
        EXPECT_FALSE(s.ContextActive());
        EXPECT_TRUE(chip.written_to(0x0140).empty());
        EXPECT_EQ(s.ChargePumpFreqConfigSet(1), 1u);
        EXPECT_EQ(s.ChargePumpFreqConfigSet(0), 0u);
        EXPECT_EQ(s.ChargePumpFreqGet(), 31875000u);
    });
}

TEST(Imx514Sifr, StreamingWithExposuresSetsBothThenStreams) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX514", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(4), 0u);
        EXPECT_EQ(s->TotalVSizeSet(7216, 3610), 0u);
        EXPECT_EQ(s->StreamingStart(7216, kFine + kLine * 41, 0x200, kFine + kLine * 21, 0x400), 0u);
        settle();
        EXPECT_TRUE(r.chip.streaming());
        EXPECT_EQ(r.chip.triple(0x014D), 40u);
        EXPECT_EQ(r.chip.triple(0x0195), 20u);
        EXPECT_EQ(r.chip.triple(0x018D), 3610u);
        EXPECT_EQ(r.chip.reg(0x0149), 128u);
        EXPECT_EQ(r.chip.reg(0x0191), 192u);
        s->StreamingStop();
        ASSERT_EQ(s->ConfigSet(0), 0u);
        EXPECT_EQ(s->StreamingStart(3608, kLine * 41, 0x200, 0, 0), 0u);
        settle();
        EXPECT_EQ(r.chip.triple(0x014D), 40u);
        EXPECT_EQ(r.chip.triple(0x0155), 3608u);
        delete s;
    });
}

}  // namespace
}  // namespace camtest
