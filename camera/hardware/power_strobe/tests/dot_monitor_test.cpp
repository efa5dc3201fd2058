// The dot projector's monitor: the probe's three answers, the genuineness
// codes, the capacitance thresholds and measurement paths, the parameter
// map in both layouts, and the NTC conversion with its failure value.
#include "camera/hardware/power_strobe/dot_monitor.h"

#include <cmath>

#include "camera/hardware/power_strobe/flood_monitors.h"
#include "camera/hardware/power_strobe/tests/monitor_rig.h"

namespace camtest {
namespace {

// The chip exists from the start but joins the bus only through fit(), so a test that skips fit()
// runs with an absent chip.
struct Dot : MonitorRig {
    sim::TollUpChip chip;
    void fit() { MonitorRig::fit(chip, chip.kAddress); }
};

// A flood monitor standing in for the chip the forwarding monitor asks.
struct FakeFlood : CFloodEFuse {
    FakeFlood() : CFloodEFuse("Flood", nullptr, nullptr, 0) {}
    int WriteByte(uint16_t, uint8_t) override { return 0; }
    int SeqRead(uint16_t, uint8_t*, uint8_t) override { return 0; }
    int64_t Status(uint32_t*) override { return 0; }
    float GetTemperature(bool) override { return 0; }
    void SetCalCurrent(unsigned, bool) override {}
    void SetFloodPrjSN(uint8_t*) override {}
    int GetMitigationPulses(int) override { return 0; }
    uint8_t DefaultOverheatLimitGet() const override { return 70; }
    bool isSafe(bool* first, bool* second) override {
        // The two flags are reported independently, which lets a test set armed without safe and
        // tell the forwarding monitor's codes apart.
        if (first) *first = armed;
        if (second) *second = safe;
        return safe;
    }
    int64_t GetResistance(bool, uint32_t*) override { return 4321; }
    void CalNTC(float* out, uint64_t count) override {
        // The coefficients are copied only when the caller has room for all three.
        if (count >= 3) std::copy(ntc, ntc + 3, out);
    }
    bool armed = false, safe = false;
    float ntc[3] = {0.0006727f, 0.0002911f, 0};
};

TEST(DotMonitor, ProbeBuildsTheChipTheStandInOrNothing) {
    enum Kind { kChip, kStandIn, kNone };
    struct Case {
        bool fitted;
        uint32_t identity, status;
        bool withFlood;
        Kind kind;
        const char* line;
    };
    const Case cases[] = {
        {true, CTollUp::kIdentity, 0x0, true, kChip, "TU unarmed: 0"},
        {true, CTollUp::kIdentity, 0xC, false, kChip, "TU armed: c"},  // arming 6
        {true, CTollUp::kIdentity, 0x6, true, kStandIn, "TU dummy"},   // arming 3
        {true, CTollUp::kIdentity, 0x6, false, kNone, nullptr},
        {true, 0x01595200, 0x0, true, kNone, "TU invalid: 1595200"},
        {false, 0, 0, true, kStandIn, "TU dummy"},
        {false, 0, 0, false, kNone, "WRN: Read TU status FAIL 1"},
    };
    for (const Case& k : cases) {
        Dot d;
        if (k.fitted) d.fit();
        d.chip.set_word(sim::TollUpChip::kIdentity, k.identity);
        d.chip.set_word(sim::TollUpChip::kStatus, k.status);
        Kind kind = kNone;
        // Starting at 1 makes the final check fail if the callback never stores the bus's count.
        uint32_t errors = 1;
        d.on([&](CSMBusController* smb) {
            FakeFlood flood;
            CDotEFuse* dot = CDotEFuse::IsAttached(smb, "Dot", nullptr, k.withFlood ? &flood : nullptr);
            // The chip answers its status word; the stand-in the flood monitor's code.
            if (dot) kind = dot->Status() == static_cast<int>(k.status) ? kChip : kStandIn;
            errors = smb->ErrorCountGet();
            // The probe hands over ownership, and the monitor has to go before the flood monitor
            // it may point to.
            delete dot;
        });
        SCOPED_TRACE(k.line ? k.line : "null");
        EXPECT_EQ(kind, k.kind);
        // The case without a line checks only the null result and the error count.
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u);
        }
        EXPECT_EQ(errors, 0u);  // an absent chip is no bus error, and the count never wraps
    }
}

TEST(DotMonitor, ValidateGenuineCodesFromThreeStatusReadings) {
    struct Case {
        std::vector<uint32_t> readings;
        int code;
    };
    // The position of a deviating reading matters: 0x6 in the middle of two 0x4 readings still
    // gives 0, but 0x6 as the third gives -1.
    const Case cases[] = {
        {{0x4}, 0}, {{0xC}, 1}, {{0x0}, 2}, {{0x5}, 2}, {{0x4, 0x4, 0x6}, -1}, {{0x4, 0x6, 0x4}, 0},
    };
    for (const Case& k : cases) {
        Dot d;
        d.fit();
        // The plain word serves the construction; the readings are queued after it so that
        // building the monitor cannot use them up.
        d.chip.set_word(sim::TollUpChip::kStatus, 0x4);
        int code = 9;
        unsigned reads = 0;
        d.on([&](CSMBusController* smb) {
            CTollUp tu("Dot", nullptr, nullptr, smb, 0x4);
            d.chip.queue_status(k.readings);
            // Taking the difference leaves out status reads made before the call, so the 3 checked
            // below belongs to ValidateGenuine alone.
            const unsigned before = d.chip.status_reads();
            code = tu.ValidateGenuine();
            reads = d.chip.status_reads() - before;
        });
        // The trace packs the number of readings and the last one: three readings ending in 0x6
        // show as 306.
        SCOPED_TRACE(k.readings.size() * 100 + k.readings.back());
        EXPECT_EQ(code, k.code);
        EXPECT_EQ(reads, 3u);
        EXPECT_EQ(Camera::count("ValidateGenuine TU errorCode"), k.code ? 1u : 0u);
    }
    // This rig is never fitted. The code starts at 0, the success value, so -1 can only come from
    // the call itself.
    Dot absent;
    int code = 0;
    absent.on([&](CSMBusController* smb) {
        CTollUp tu("Dot", nullptr, nullptr, smb, 0x4);
        code = tu.ValidateGenuine();
    });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(Camera::count("ValidateGenuine TU errorCode : -1"), 1u);
}

TEST(DotMonitor, ThresholdsAreConsecutiveTwentyBitFields) {
    Dot d;
    d.fit();
    d.chip.set_word(0x0080, 0x12345678);
    d.chip.set_word(0x00A0, 0x9ABCDEF0);
    d.chip.set_word(0x00C0, 0x00001111);
    uint32_t t[4] = {};
    d.on([&](CSMBusController* smb) {
        CTollUp tu("Dot", nullptr, nullptr, smb, 0x2);  // armed, not validated: no map, no measurement
        for (unsigned n = 0; n < 4; ++n) t[n] = tu.Threshold(n);
    });
    // The three words form one run of bits, lowest first. The second field joins 0x123 from the
    // top of the first word to 0xF0 from the bottom of the next, giving 0xF0123; the fourth joins
    // 0x9 to 0x1111, giving 0x11119.
    EXPECT_EQ(t[0], 0x45678u);
    EXPECT_EQ(t[1], 0xF0123u);
    EXPECT_EQ(t[2], 0xABCDEu);
    EXPECT_EQ(t[3], 0x11119u);
    EXPECT_EQ(Camera::count("TU CAP thresholds: 45678 f0123 abcde 11119"), 1u);
    EXPECT_TRUE(d.chip.word_writes().empty());  // an armed chip gets no command
}

TEST(DotMonitor, CapacitanceStartsReadsOrTimesOut) {
    Dot d;
    d.fit();
    // The upper twelve bits are set on purpose: the result is right only if they are masked off.
    d.chip.set_word(sim::TollUpChip::kCount, 0xFFF00010);  // z = 16 (low 20 bits)
    // The calibration word holds two ten-bit values, 200 in the low bits and 300 above them, which
    // are x and y in the expected formula.
    d.chip.set_word(sim::TollUpChip::kCalibration, 300u << 10 | 200u);
    int64_t measured = 0, started = 9, early = 9, armed = 9;
    d.on([&](CSMBusController* smb) {
        CTollUp tu("Dot", nullptr, nullptr, smb, 0x0);
        measured = tu.Capacitance(eTUCapMeasure);
        // Clearing the done word and stopping the chip from finishing means the result request
        // finds no measurement and has to time out.
        d.chip.set_word(sim::TollUpChip::kDone, 0);
        d.chip.set_measure_finishes(false);
        started = tu.Capacitance(eTUCapStart);
        early = tu.Capacitance(eTUCapResult);
        CTollUp locked("Dot2", nullptr, nullptr, smb, 0x2);
        armed = locked.Capacitance(eTUCapMeasure);
    });
    const double x = 200, y = 300;
    // With these inputs the formula gives about 290.99, and the cast truncates it to 290.
    EXPECT_EQ(measured,
              static_cast<int64_t>((x * 0.04 + ((y * 0.989 - x) * 0.04 / 600) * 200) * 1.957842912754752 * 16));
    EXPECT_EQ(started, 0);
    EXPECT_EQ(early, 0);
    EXPECT_EQ(armed, 0);
    EXPECT_EQ(Camera::count("capacitance measurement timeout. Bricked? 0"), 1u);
    size_t measures = 0;
    for (auto [reg, value] : d.chip.word_writes()) measures += reg == sim::TollUpChip::kControlB && value == 3;
    // The total also shows that neither asking for the result nor the armed monitor starts a
    // measurement.
    EXPECT_EQ(measures, 3u);  // construction, the measurement, the start
}

TEST(DotMonitor, OlderMapDecodesAtItsOffsetsWithUndividedCounts) {
    Dot d;
    d.fit();
    auto& m = d.chip.map();
    // The version in byte 0 selects the layout; 4 takes the older offsets.
    m[0] = 4;
    m[28] = 0x21;
    const uint8_t ntc[8] = {0xB4, 0x8E, 0x96, 0xBE, 0x80, 0x14, 0x04, 0x20};
    std::copy(ntc, ntc + 8, m.begin() + 52);
    m[60] = 0x45;  // first zone: CWL 945.67 nm
    m[61] = 0x67;
    m[29] = 0x07;
    m[37] = 'B';
    m[7] = 0x11;
    m[168] = 0x22;
    m[169] = 0x33;
    float a = 0, b = 0, c = 0;
    uint8_t build = 0;
    unsigned bytes = 0;
    d.on([&](CSMBusController* smb) {
        CTollUp tu("Dot", nullptr, nullptr, smb, 0x0);
        tu.CoefficientsGet(&a, &b, &c);
        build = tu.GetProjectorBuild();
        // Taken after two getters, and the EEPROM line is expected once, so the map is read a
        // single time and then served from memory.
        bytes = d.chip.map_bytes_read();
        tu.OTPDataGet(nullptr);
    });
    // The count is a power of ten to divide by: 4 turns 2.911 into 0.0002911 and 2 turns 1 into
    // 0.01, while 0 leaves 6.727 as it is.
    EXPECT_NEAR(a, 6.727f, 1e-5);      // count 0: normalised, not divided
    EXPECT_NEAR(b, 0.0002911f, 1e-9);  // count 4
    EXPECT_NEAR(c, 0.01f, 1e-7);       // count 2
    EXPECT_EQ(build, 0x21);
    EXPECT_EQ(bytes, 216u);
    EXPECT_EQ(Camera::count("read from EEPROM"), 1u);
    EXPECT_EQ(Camera::count("read from FDR Build: C21, Version:4"), 1u);
    EXPECT_EQ(Camera::count("[RIVARA] - LHD:  PTOT 0000 mW, CWL 945.67 nm"), 1u);
    EXPECT_EQ(Camera::count("[RIVARA] - HCS:"), 1u);
    // The name joins the build byte 0x21, byte 29 as 07 and the letter from byte 37.
    EXPECT_EQ(Camera::count("[RIVARA] - Config Name: C2107B"), 1u);
    EXPECT_EQ(Camera::count("[RIVARA] - FOL Number: 1122330000ABCDEF"), 1u);
}

TEST(DotMonitor, NewerMapIsReadInThreeRows) {
    Dot d;
    d.fit();
    auto& m = d.chip.map();
    // Version 6 moves the build to byte 11 and the coefficients to byte 64. The first two
    // coefficient bytes match the older map's, but the count is now 4, so the value comes out as
    // 0.0006727 instead of 6.727.
    m[0] = 6;
    m[11] = 0x33;
    m[64] = 0xB4;
    m[65] = 0x8E;
    m[70] = 0x40;
    uint8_t build = 0;
    float a = 0;
    d.on([&](CSMBusController* smb) {
        CTollUp tu("Dot", nullptr, nullptr, smb, 0x0);
        build = tu.GetProjectorBuild();
        // Null pointers are accepted for coefficients the caller does not want.
        tu.CoefficientsGet(&a, nullptr, nullptr);
    });
    // Three rows of 64 bytes, against 216 bytes for the older map.
    EXPECT_EQ(d.chip.map_bytes_read(), 192u);
    EXPECT_EQ(build, 0x33);
    EXPECT_NEAR(a, 0.0006727f, 1e-9);
}

TEST(DotMonitor, ForwardingMonitorAsksTheFloodMonitor) {
    Dot d;
    int safe = 0, armed = 0, unsafe = 0, none = 0;
    int64_t capacitance = 9;
    // A nonzero start shows that OTPDataGet clears the length as well as returning null.
    uint64_t length = 7;
    d.on([&](CSMBusController*) {
        FakeFlood flood;
        CDotEFuse dot("Dot", nullptr, nullptr, &flood);
        // One monitor is asked three times while the flags change under it, so each answer must
        // come from a fresh query: 21 for safe, 28 for armed, 17 for neither.
        flood.safe = true;
        safe = dot.Status();
        flood.safe = false;
        flood.armed = true;
        armed = dot.Status();
        flood.armed = false;
        unsafe = dot.Status();
        capacitance = dot.Capacitance(eTUCapMeasure);
        EXPECT_EQ(dot.OTPDataGet(&length), nullptr);
        // Without a flood monitor the status is -1, and the null parameter block produces the log
        // line checked last.
        CDotEFuse alone("Dot2", nullptr, nullptr, nullptr);
        none = alone.Status();
        alone.SetRivaraParams(nullptr, 0);
    });
    EXPECT_EQ(safe, 21);
    EXPECT_EQ(armed, 28);
    EXPECT_EQ(unsafe, 17);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(capacitance, 0);
    EXPECT_EQ(length, 0u);
    // The capacitance request returns 0 but logs the flood monitor's resistance, here the fake's
    // 4321.
    EXPECT_EQ(Camera::count("Dot - Capacitance depracated for Ostry ... Res:4321"), 1u);
    EXPECT_EQ(Camera::count("Can't update NVM"), 1u);
}

TEST(DotMonitor, NtcConversionRefusesReadingsAndCoefficientsItCannotUse) {
    Dot d;
    float mid = 0, low = 0, high = 0, past = 0, zero = 0, example = 0;
    d.on([&](CSMBusController*) {
        FakeFlood flood;
        CDotEFuse dot("Dot", nullptr, nullptr, &flood);
        mid = dot.TemperatureCal(512);
        // The resistance is 8500 / (1024 / s - 1): zero has no quotient, 1024 makes the divisor
        // zero, and larger readings turn it negative, where a logarithm is undefined.
        low = dot.TemperatureCal(0);
        high = dot.TemperatureCal(1024);
        past = dot.TemperatureCal(2000);
        // Clearing the first two coefficients makes a valid reading unusable; they are restored
        // afterwards for the last conversion.
        flood.ntc[0] = flood.ntc[1] = 0;
        zero = dot.TemperatureCal(512);
        flood.ntc[0] = 0.0006727f;
        flood.ntc[1] = 0.0002911f;
        // A nonzero third coefficient brings the cubic term into play, which the first conversion
        // leaves at zero.
        flood.ntc[2] = 1e-7f;
        example = dot.TemperatureCal(700);
    });
    // 512 of 1024 is the series resistance itself: 8500 ohm.
    EXPECT_NEAR(mid, 1.0 / (0.0006727 + 0.0002911 * std::log(8500.0)) - 273.15, 0.01);
    EXPECT_EQ(low, kNtcUnusable);
    EXPECT_EQ(high, kNtcUnusable);
    EXPECT_EQ(past, kNtcUnusable);
    EXPECT_EQ(zero, kNtcUnusable);
    // The cast matters: the expected resistance is cut to whole ohms before the logarithm, 18364.2
    // to 18364, which leads to about 2.7 C.
    const double l = std::log(static_cast<int>(8500 / (1024.0 / 700 - 1)));
    EXPECT_NEAR(example, 1.0 / (0.0006727 + 0.0002911 * l + 1e-7 * l * l * l) - 273.15, 0.01);
}

}  // namespace
}  // namespace camtest
