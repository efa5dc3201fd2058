// Ranging and detection as plain code: scans built for a chosen distance
// and signal go through the detector; unusable scans leave it untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "alwayson/sensors/proximity/zovaro_ranging.h"

namespace {

constexpr float kUnit = 1.0f / (13.09f * 64);
constexpr float kThermal = 44;

// A long-configuration scan whose decoded distance is `mm`, signal s1 and ambient s2.
ZovaroScanInputs scan(float mm, float s1, float s2 = 10) {
    ZovaroScanInputs in = {};
    in.thermal = kThermal;
    in.timeUnit = kUnit;
    in.a = 2048;
    in.b = 8;
    in.level = 18;
    in.r[6] = 100;
    double base = double(kUnit) * 2048 * 100;
    in.r[1] = 2 * 2048 * 100;
    in.r[0] = in.r[1] + uint32_t(std::lround(mm / (299704.66 * 0.5) / kUnit * 2048 * 100));
    in.r[2] = uint32_t(std::lround(s1 / 1000.0 * kThermal * 6 * base));
    in.r[4] = uint32_t(std::lround(s2 / 1000.0 * kThermal * kUnit * 4 * 256 * 100));
    in.r[3] = uint32_t(std::lround(6 * base));
    return in;
}

ZovaroDetectorContext context(uint64_t now, uint8_t mode = 3) {
    ZovaroDetectorContext c = {};
    c.now = now;
    c.mode = mode;
    c.reportGate = 0;
    c.nvmCalibration = true;
    c.frequencyIndex = 3;
    c.xtalkMode = 18;
    c.levelComp = true;
    c.baselineEnabled = true;
    c.levelBase = 10;
    c.levelOffset = 8;
    return c;
}

// Feeds `count` scans 16667 µs apart from `*now`.
void feed(ZovaroDetector& d, const ZovaroScanInputs& in, int count, uint64_t* now, uint8_t mode = 3) {
    for (int i = 0; i < count; ++i) {
        *now += 16667;
        ASSERT_TRUE(d.process(in, context(*now, mode)));
    }
}

TEST(ZovaroScan, ValuesFollowTheResult) {
    ZovaroScanValues v;
    ASSERT_TRUE(zovaro_scan_values(scan(40, 5000, 10), &v));
    EXPECT_NEAR(v.rangeRaw, 40, 0.05);
    EXPECT_NEAR(v.s1, 5000, 1);
    EXPECT_NEAR(v.s2, 10, 0.1);
    EXPECT_EQ(v.offsetCount, 2);
    EXPECT_NEAR(v.windowTime, kUnit * 6 * (2048 + 256) * 100, 1e-3);
}

TEST(ZovaroScan, AnUnusableScanCountsAsFailedAndLeavesTheDetectorAlone) {
    ZovaroDetector d;
    uint64_t now = 0;
    feed(d, scan(300, 80), 5, &now);
    feed(d, scan(30, 5000), 4, &now);
    ASSERT_TRUE(d.detected());
    uint8_t before[140], after[140];
    d.block(before);
    struct Bad {
        const char* why;
        ZovaroScanInputs in;
    };
    ZovaroScanInputs zeroThermal = scan(30, 5000), negThermal = zeroThermal, nanThermal = zeroThermal,
                     noPulses = zeroThermal, nanUnit = zeroThermal;
    zeroThermal.thermal = 0;
    negThermal.thermal = -3;
    nanThermal.thermal = NAN;
    noPulses.r[6] = 0;  // every rate divides by it
    nanUnit.timeUnit = INFINITY;
    for (const Bad& b : {Bad{"zero thermal", zeroThermal}, Bad{"negative thermal", negThermal},
                         Bad{"NaN thermal", nanThermal}, Bad{"no pulses", noPulses}, Bad{"infinite unit", nanUnit}}) {
        now += 16667;
        EXPECT_FALSE(d.process(b.in, context(now))) << b.why;
        d.block(after);
        EXPECT_EQ(0, memcmp(before, after, sizeof before)) << b.why;
        EXPECT_TRUE(d.detected()) << b.why;
    }
}

TEST(ZovaroScan, TheCorrectedDistanceIsClampedToTheRange) {
    struct Case {
        float mm, want;
        float c2, c3;
    };
    // Crosstalk mode bit 1: d = (x d - g c2 c3) / (x - g c2) with x = s1 g.
    for (Case c : {Case{20, 0, 100, 500}, Case{250, 300, 1000, -400}, Case{120, 120, 0, 0}}) {
        ZovaroDetector d;
        ZovaroWorkingCalibration cal;
        zovaro_default_calibration(&cal);
        cal.crosstalk[1] = c.c2;
        cal.crosstalk[2] = c.c3;
        d.setUp(cal);
        ASSERT_TRUE(d.process(scan(c.mm, 2000), context(16667)));
        EXPECT_NEAR(d.rawDistance(), c.want, 0.1) << c.mm;
    }
}

// The NVM calibration's range offset moves the distance (it may take it
// below 0); a factory calibration's offset of the frequency in use does
// instead once it is in force, never below 0.
TEST(ZovaroScan, TheRangeOffsetIsTheCalibrationsInForce) {
    struct Case {
        bool nvm;
        float nvmOffset, factoryOffset, mm, want;
    };
    for (Case c : {Case{true, 12.5f, 40, 100, 112.5f}, Case{true, -20, 0, 10, 0}, Case{false, 12.5f, -7, 100, 93},
                   Case{false, 0, -30, 20, 0}}) {
        ZovaroDetector d;
        ZovaroWorkingCalibration cal;
        zovaro_default_calibration(&cal);
        cal.offset[3] = c.factoryOffset;
        d.setUp(cal);
        ZovaroDetectorContext ctx = context(16667);
        ctx.nvmCalibration = c.nvm;
        ctx.rangeOffset = c.nvmOffset;
        ctx.xtalkMode = 0;
        ASSERT_TRUE(d.process(scan(c.mm, 2000), ctx));
        EXPECT_NEAR(d.rawDistance(), c.want, 0.1) << c.nvm << " " << c.mm;
    }
}

TEST(ZovaroDetect, ANearObjectIsDetectedAndClearsWhenItLeaves) {
    ZovaroDetector d;
    uint64_t now = 0;
    feed(d, scan(300, 80), 10, &now);  // the baseline settles far away
    EXPECT_FALSE(d.detected());
    EXPECT_NEAR(d.baseline(), 80, 1);
    feed(d, scan(40, 2000), 3, &now);
    EXPECT_LE(d.distance(), d.thresholdIn());
    EXPECT_TRUE(d.detected());
    // The baseline's own return (80 at 300 mm) is taken out of the distance.
    EXPECT_NEAR(d.distance(), (2000 * 40 - 80 * 300) / 1920.0, 1);
    EXPECT_TRUE(d.strongSignal());
    feed(d, scan(150, 400), 3, &now);  // above the exit threshold, still above the baseline
    EXPECT_GT(d.distance(), d.thresholdOut());
    EXPECT_FALSE(d.detected());
    feed(d, scan(300, 80), 3, &now);
    EXPECT_FALSE(d.detected());
    EXPECT_FALSE(d.strongSignal());
}

TEST(ZovaroDetect, AWeakSignalIsNotAnObject) {
    ZovaroDetector d;
    uint64_t now = 0;
    feed(d, scan(300, 80), 10, &now);
    feed(d, scan(30, 82), 5, &now);  // near but hardly above the baseline
    EXPECT_TRUE(d.weak());
    EXPECT_FALSE(d.detected());
    EXPECT_EQ(d.distance(), 300);
}

TEST(ZovaroDetect, TheRatioFlagHasHysteresis) {
    ZovaroDetector d;
    uint64_t now = 0;
    struct Step {
        float ratio;
        bool flag;
    };
    for (Step s : {Step{2.0f, false}, Step{0.49f, true}, Step{0.9f, true}, Step{1.01f, false}}) {
        feed(d, scan(300, 100 * s.ratio, 100), 1, &now);
        EXPECT_EQ(d.ratioFlag(), s.flag) << s.ratio;
    }
}

TEST(ZovaroDetect, Mode7OnlyRefreshesTheStrongSignal) {
    ZovaroDetector d;
    uint64_t now = 0;
    feed(d, scan(30, 5000), 3, &now, 7);
    EXPECT_TRUE(d.strongSignal());
    EXPECT_FALSE(d.detected());
    EXPECT_TRUE(d.calibrating());  // the baseline never ran
}

uint8_t* factory(uint8_t (&f)[144], uint16_t marker, uint16_t version) {
    memset(f, 0, sizeof f);
    f[0] = uint8_t(marker), f[1] = uint8_t(marker >> 8), f[2] = uint8_t(version), f[3] = uint8_t(version >> 8);
    float cal0 = 220, cal1 = 65;
    memcpy(f + 40, &cal0, 4);
    memcpy(f + 44, &cal1, 4);
    uint8_t sum = 0;
    for (unsigned i = 0; i < 143; ++i) sum = uint8_t(sum + f[i]);
    f[143] = uint8_t(-sum);
    return f;
}

TEST(ZovaroFactory, TheHeaderAndChecksumAreCheckedBeforeUse) {
    uint8_t f[144];
    ZovaroWorkingCalibration cal;
    zovaro_default_calibration(&cal);
    uint16_t bits = 0;
    EXPECT_EQ(zovaro_parse_factory(factory(f, 0x7A7F, 1024), 144, &cal, &bits), 0u);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(cal.format, 2);
    EXPECT_FLOAT_EQ(cal.cal1, 65);
    struct Case {
        uint16_t marker, version;
        int corrupt;
        uint16_t bits;
    };
    for (Case c :
         {Case{0x7A7E, 1024, 0, 4}, Case{0x7A7F, 511, 0, 4}, Case{0x7A7F, 1281, 0, 4}, Case{0x7A7F, 1024, 1, 4 | 32}}) {
        ZovaroWorkingCalibration kept;
        zovaro_default_calibration(&kept);
        factory(f, c.marker, c.version);
        f[100] = uint8_t(f[100] + c.corrupt);
        EXPECT_EQ(zovaro_parse_factory(f, 144, &kept, &bits), 0xE00002BCu);
        EXPECT_EQ(bits, c.bits);
        EXPECT_FLOAT_EQ(kept.cal1, 130);  // untouched
    }
    EXPECT_EQ(zovaro_parse_factory(f, 143, &cal, &bits), 0xE00002C2u);
}

TEST(ZovaroFactory, TheGainFollowsTheCalibration) {
    uint8_t f[144];
    ZovaroWorkingCalibration cal;
    uint16_t bits;
    ASSERT_EQ(zovaro_parse_factory(factory(f, 0x7A7F, 1280), 144, &cal, &bits), 0u);
    EXPECT_EQ(cal.format, 3);
    ZovaroDetector d;
    d.setUp(cal);
    EXPECT_FLOAT_EQ(d.gain(), 2.0f);
}

// A still object close by with little excess wears the budget down; the
// hold it ends in is told once (the statistics count it), not at every scan.
TEST(ZovaroDetect, ABudgetThatRunsOutIsAHoldToldOnce) {
    ZovaroDetector d;
    uint64_t now = 0;
    feed(d, scan(300, 80), 10, &now);
    feed(d, scan(10, 5000), 5, &now);  // e > 1000 and D < 15: the budget starts
    ASSERT_TRUE(d.detected());
    ASSERT_GT(d.budget(), 0);
    int scans = 0, holds = 0;
    while (scans < 20000 && holds == 0) {
        ASSERT_TRUE(d.process(scan(10, 80 + 100), context(now += 16667)));
        ++scans;
        if (d.holdEvent()) ++holds;
    }
    ASSERT_EQ(holds, 1) << "no hold after " << scans << " scans";
    EXPECT_GT(scans, 100);  // the budget lasted
    EXPECT_TRUE(d.holdFlag());
    // A hold's restart is flag bits 0 and 21; bit 9 is the host's request.
    EXPECT_EQ(d.flags() & (1u | 1u << 9 | 1u << 21), 1u | 1u << 21);
    ASSERT_TRUE(d.process(scan(10, 80 + 100), context(now += 16667)));
    EXPECT_EQ(d.holdEvent(), 0);
}

// A calibration asked for while an object is detected in a near mode runs
// at once: only a settled baseline is frozen by the detection.
TEST(ZovaroDetect, ACalibrationRunsWhileAnObjectIsDetected) {
    ZovaroDetector d;
    uint64_t now = 0;
    feed(d, scan(300, 80), 10, &now);
    feed(d, scan(40, 2000), 3, &now, 4);
    ASSERT_TRUE(d.detected());
    EXPECT_NEAR(d.baseline(), 80, 1);  // frozen while detected
    d.restartCalibration();
    ASSERT_TRUE(d.process(scan(40, 2000), context(now += 16667, 4)));
    EXPECT_EQ(d.flags() & (1u << 9 | 1u << 21 | 1u << 7), 1u << 9 | 1u << 21 | 1u << 7);
    EXPECT_NEAR(d.baseline(), 2000, 1);
}

// The one-second ring marks a rise of more than 53 over two steps that
// starts below 1000 (flag bit 19), wherever the step between lies.
TEST(ZovaroDetect, ARiseFromBelow1000IsMarked) {
    struct Case {
        float start, middle, end;
        bool marked;
    };
    for (Case c : {Case{990, 1010, 1050, true}, Case{990, 995, 1040, false}, Case{1000, 1010, 1060, false},
                   Case{900, 960, 955, true}}) {
        ZovaroDetector d;
        uint64_t now = 0;
        feed(d, scan(300, c.start), 10, &now);
        feed(d, scan(300, c.middle), 1, &now);
        feed(d, scan(300, c.end), 1, &now);
        EXPECT_EQ((d.flags() >> 19) & 1, c.marked ? 1u : 0u) << c.start << " " << c.middle << " " << c.end;
    }
}

TEST(ZovaroFilters, TheMedianAndTheExpectedSignal) {
    ZovaroMedian m = {};
    float rise = 0;
    EXPECT_FLOAT_EQ(m.push(10, &rise), 10);
    EXPECT_FLOAT_EQ(m.push(20, &rise), 15);
    EXPECT_FLOAT_EQ(m.push(100, &rise), 20);
    EXPECT_FLOAT_EQ(rise, 90);
    EXPECT_FLOAT_EQ(m.push(30, &rise), 30);
    EXPECT_FLOAT_EQ(zovaro_expected_signal(1, -5), 132.539f);
    EXPECT_FLOAT_EQ(zovaro_expected_signal(1, 250), 0.264f);
    EXPECT_NEAR(zovaro_expected_signal(0, 12.5f), (114.033f + 57.102f) / 2, 1e-3);
    ZovaroPileUp p;
    zovaro_default_pileup(&p);
    float corrected, rate, frac;
    zovaro_pileup_lookup(p, 9000, 100, &corrected, &rate, &frac);
    EXPECT_FLOAT_EQ(frac, 0.5034f);
    zovaro_pileup_lookup(p, 965.6f / 2, 100, &corrected, &rate, &frac);
    EXPECT_NEAR(frac, 0.0197f, 1e-4);
}

TEST(ZovaroLevel, ModesChooseTheirMasks) {
    ZovaroLevelChooser c;
    uint8_t counts[8] = {10, 20, 30, 40, 50, 5, 6, 7};
    c.setSegments(counts);
    EXPECT_EQ(c.choose(2, 0x5A, 0), 0x5A);
    EXPECT_EQ(c.choose(4, 0, 0), 0xFF);
    EXPECT_EQ(c.choose(0, 35, 0), 0x01 | 0x02 | 0x20);  // 10 + 20 + 5
    EXPECT_EQ(c.choose(3, 5, 0), 16);                   // nothing fits: segment 4
    c.restart();
    EXPECT_EQ(c.choose(1, 0, 10000), ZovaroLevelChooser::kMasks[11]);  // the first scan keeps the index
    c.choose(1, 0, 100);                                               // far too little: the level steps up
    EXPECT_GT(c.index(), 11);
    c.choose(1, 0, 60000);  // far too much: it steps down
    EXPECT_GE(c.index(), 3);
}

}  // namespace

namespace {

// The budget's near flag N_d is D below a fixed 15 mm, whatever near
// distance the calibration carries (that one is the hold's weak floor).
TEST(ZovaroDetect, TheBudgetsNearTestIsAFixed15Millimetres) {
    struct Case {
        float mm;
        bool near;
    };
    for (const Case c : {Case{10, true}, Case{14, true}, Case{30, false}}) {
        ZovaroDetector d;
        ZovaroWorkingCalibration cal;
        zovaro_default_calibration(&cal);
        cal.nearDistance = 40;
        d.setUp(cal);
        uint64_t now = 0;
        feed(d, scan(300, 80), 10, &now);
        feed(d, scan(c.mm, 5000), 5, &now);  // e > 1000 (N_e)
        ASSERT_GT(d.excess(), 1000) << c.mm;
        EXPECT_EQ((d.flags() & (1u << 3)) != 0, c.near) << "D " << d.distance();
        EXPECT_EQ(d.budget() > 0, c.near) << "D " << d.distance();
    }
}

// A strong scan (sum - r1 above 20000) calibrates the baseline in the
// pile-up case: its signal corrected by the model at the scan's rate (the
// default model's last fraction, 0.5034, past 8690), a jump there taken at
// once with flag bit 11; which case finished is kept.
TEST(ZovaroDetect, StrongScansCalibrateTheBaselineThroughThePileUpModel) {
    ZovaroDetector d;
    uint64_t now = 0;
    feed(d, scan(300, 80), 10, &now);
    EXPECT_EQ(d.finishedCase(), kZovaroBaselinePlain);
    d.restartCalibration();
    const ZovaroScanInputs strong = scan(300, 80, 1000);
    ASSERT_TRUE(d.process(strong, context(now += 16667)));
    ASSERT_NE(d.flags() & (1u << 16), 0u) << "the scan is strong";
    ASSERT_GT(d.values().sum, 8690);
    EXPECT_NEAR(d.baseline(), d.values().s1 / (1 - 0.5034f), 0.5f);
    int scans = 1;
    while (d.calibrating() && scans < 1000) {
        ASSERT_TRUE(d.process(strong, context(now += 16667)));
        ++scans;
    }
    ASSERT_FALSE(d.calibrating());
    EXPECT_EQ(d.finishedCase(), kZovaroBaselinePileUp);
    EXPECT_EQ(d.finishedScans(), uint32_t(scans));
    EXPECT_NEAR(d.baseline(), d.values().s1 / (1 - 0.5034f), 0.5f);
    // A jump while calibrating in the pile-up case starts over from it.
    d.restartCalibration();
    ASSERT_TRUE(d.process(strong, context(now += 16667)));
    ASSERT_TRUE(d.calibrating()) << "one scan does not settle the baseline";
    ASSERT_TRUE(d.process(scan(300, 4000, 1000), context(now += 16667)));
    EXPECT_NE(d.flags() & (1u << 11), 0u);
    EXPECT_EQ(d.flags() & (1u << 10), 0u);
    EXPECT_NEAR(d.baseline(), d.values().s1 / (1 - 0.5034f), 2.0f);
}

}  // namespace
