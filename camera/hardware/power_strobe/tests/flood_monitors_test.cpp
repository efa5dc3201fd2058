// The flood illuminator's monitors against the chip models on bus 1: which
// chip the probe finds, the coefficient code, CMurvane's state machine,
// measurements and parameter memory, CWendar's limits and cache, CPrink's
// serial rules, and the failure values of every path.
#include "camera/hardware/power_strobe/flood_monitors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/hardware/power_strobe/monitor_common.h"
#include "camera/hardware/motion/motion_capture.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/power_strobe/tests/monitor_rig.h"
#include "framework/environment/environment.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

using Monitors = MonitorRig;

// A parameter map a good part carries: project 5, integrator 0x33, its
// build, the NTC bytes and their counts, a serial from byte 6.
void goodMap(std::array<uint8_t, sim::MurvaneChip::kEepBytes>& m, uint8_t build, uint8_t counts) {
    // Clearing first means every byte not set below reads as zero, so a test can tell a decoded
    // value from leftover data. Bytes 0 to 3 are the ones the dump shows as "01 50 33 45" when
    // build is 0x45.
    m.fill(0);
    m[0] = 1;
    m[1] = 0x50;
    m[2] = 0x33;
    m[3] = build;
    // Two coefficients of two bytes each, at 118 and 120. With a count of 4 they decode to
    // 0.0006727 and 0.0002911, the values the tests below expect.
    const uint8_t ntc[4] = {0xB4, 0x8E, 0x96, 0xBE};
    std::copy(ntc, ntc + 4, m.begin() + 118);
    // One byte serves both coefficients: 0x44 gives each a count of 4, while 0x00 makes the driver
    // report both counts as zero.
    m[124] = counts;
    // These two bytes come back through GetResistance's second argument as 0x12 << 12 | 0x34 << 4,
    // which is 0x12340.
    m[126] = 0x12;
    m[127] = 0x34;
}

// The tolerance is relative, a hundred-thousandth of the expected value, because the cases run
// from 9.0 down to 0.0002911 and one absolute bound would not suit both ends.
TEST(FloodMonitors, DecimalCoefficientsScaleTheMantissa) {
    struct Case {
        uint8_t hi, lo;
        uint32_t count;
        float value;
    };
    // The top bit set means positive. The bits below it, shifted right by one, are a decimal
    // number with its point after the first digit, and the count moves that point left. So 0xB48E
    // loses its top bit to give 0x348E, halves to 6727, reads as 6.727, and with count 4 becomes
    // 0.0006727. Likewise 0x8014 gives 10, read as 1.0, and count 2 makes it 0.01.
    const Case cases[] = {
        {0xB4, 0x8E, 4, 0.0006727f}, {0x34, 0x8E, 4, -0.0006727f}, {0xB4, 0x8E, 0, 6.727f},
        {0x96, 0xBE, 4, 0.0002911f}, {0x80, 0x12, 0, 9.0f},        {0x80, 0x14, 2, 0.01f},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(DecimalCoefficient(k.hi, k.lo, k.count), k.value, std::fabs(k.value) * 1e-5) << int(k.hi);
}

TEST(FloodMonitors, ProbeFindsTheChipThatAnswers) {
    // The order matters: the temperature check below uses fit >= kNothing to pick the two cases
    // that have no chip on the bus.
    enum Fit { kMurvane, kWendar, kNothing, kRelayOnly };
    struct Case {
        Fit fit;
        uint8_t limit, ratio;
        const char* line;
        bool absent;
    };
    const Case cases[] = {
        {kMurvane, 70, 255, "Ostry Murvane loaded, ID: 0x4d56, unarmed", false},
        {kWendar, 74, 255, "Ostry Wendar loaded, unarmed", false},
        {kNothing, 70, 204, "No PRZK device detected.", true},
        {kRelayOnly, 70, 204, "PRZK device loaded ffff", false},
    };
    for (const Case& k : cases) {
        // Each case gets its own rig, and the log counts below are per case: the relay-only case
        // expects no "not available" line although the case before it printed one.
        Monitors m;
        sim::MurvaneChip murvane;
        sim::WendarChip wendar;
        if (k.fit == kMurvane) m.fit(murvane, murvane.kAddress);
        if (k.fit == kWendar) m.fit(wendar, wendar.kAddress);
        uint8_t limit = 0, ratio = 0, flags = 0;
        float temperature = 0;
        m.on([&](CSMBusController* smb) {
            // The relay has to exist before the probe runs, since its presence is what turns
            // "nothing detected" into a loaded device. In the other cases the pointer stays null
            // and the delete below does nothing.
            CMotionCaptureRadez* relay =
                k.fit == kRelayOnly ? new CMotionCaptureRadez("MotionCaptureRadez", nullptr, 40, 1, false) : nullptr;
            CFloodEFuse* flood = CFloodEFuse::IsAttached(smb, "Flood", nullptr, 3);
            limit = flood->OverheatLimitGet();
            ratio = flood->CurrentRatioByTemperatureGet();
            flags = flood->Flags();
            // False asks for a fresh reading rather than the cached one. The results are copied to
            // locals because the monitor is deleted before the expectations run.
            temperature = flood->GetTemperature(false);
            flood->SpecialFn(1, 4, 0, 0);
            delete flood;
            delete relay;
        });
        SCOPED_TRACE(k.line);
        EXPECT_EQ(Camera::count(k.line), 1u);
        EXPECT_EQ(limit, k.limit);
        EXPECT_EQ(ratio, k.ratio);
        EXPECT_EQ((flags & CFloodEFuse::kFlagAbsent) != 0, k.absent);
        EXPECT_EQ(Camera::count("Flood Efuse not available."), k.absent ? 1u : 0u);
        // Without a chip there is nothing to convert, so both the absent monitor and the relayed
        // one must answer the failure value instead of a plausible temperature.
        if (k.fit >= kNothing) {
            EXPECT_EQ(temperature, kMonitorTempFailed);
        }
    }
}

// Without a chip on the bus, the relay's module kind 2 in the channel's
// device data picks a relayed Wendar; any other channel a Prink.
TEST(FloodMonitors, RelayedProbeReadsTheChannelsModuleKind) {
    // The block sits 0x100 into the shared window, at 0x0E000100, so it fits the 32-bit boot
    // argument that points to it.
    constexpr uint64_t kShared = 0x0E000000ull, kSharedBytes = 0x10000, kBlock = kShared + 0x100;
    Monitors m;
    uint8_t block[44] = {};
    // Byte 8 is the module kind the probe looks at. The payload length goes in at offset 32, and
    // the 44 bytes leave exactly those 8 bytes after the length word.
    block[8] = 2;
    const uint32_t payload = 8;
    memcpy(block + 32, &payload, 4);
    m.board.kernel().soc().dram().write(kBlock, block, sizeof block);
    uint8_t limits[3] = {};
    m.on([&](CSMBusController* smb) {
        const uint64_t page = ZIV_mmu_page_for_address(kShared);
        // The window is mapped with equal virtual and physical addresses, so the firmware finds
        // the block where it was written into DRAM. The test for ~0, no translation, avoids
        // mapping a page that already has one.
        if (ZIV_mmu_virt_to_phys(page) == ~0ull)
            ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kSharedBytes), ZIV_VM_ATTR_IMAGE_DATA);
        CSystemConfigurator::hostSharedBase = kShared;
        CSystemConfigurator::hostSharedSize = kSharedBytes;
        auto* env = new CEnvironment("env", 64, true);
        // The argument has to be in place before BootArgsCopied announces the 64 bytes. Only
        // channel 2 gets a block address here.
        env->BootArgs()[6] = static_cast<uint32_t>(kBlock);  // slot 2
        env->BootArgsCopied(64);
        FW_platformID = 0xE4;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        CMotionCaptureRadez relay("MotionCaptureRadez", nullptr, 40, 1, false);
        // Channel 2 has the block, channel 3 has no block set up, and 99 is a number far beyond
        // the others. The last two must both fall back to a Prink.
        const unsigned long channels[3] = {2, 3, 99};
        for (unsigned i = 0; i < 3; ++i) {
            CFloodEFuse* flood = CFloodEFuse::IsAttached(smb, "Flood", nullptr, channels[i]);
            limits[i] = flood->DefaultOverheatLimitGet();
            delete flood;
        }
        delete sc;
        delete env;
    });
    // The default limit tells the types apart without asking for the class: 74 belongs to the
    // Wendar, 70 to the Prink. The log agrees, with one Wendar line and two lines for the relayed
    // Prinks.
    EXPECT_EQ(limits[0], 74);  // Wendar
    EXPECT_EQ(limits[1], 70);  // Prink
    EXPECT_EQ(limits[2], 70);
    EXPECT_EQ(Camera::count("Wendar loaded"), 1u);
    EXPECT_EQ(Camera::count("Wendar isn't accessible due to Radez endpoint issue."), 1u);
    EXPECT_EQ(Camera::count("PRZK device loaded ffff"), 2u);
}

TEST(FloodMonitors, MurvaneComesUpInStandbyWithItsMapDecoded) {
    Monitors m;
    sim::MurvaneChip chip;
    goodMap(chip.eeprom(), 0x45, 0x44);
    chip.set_reg(0x1D, 0x01);  // the pre-check applies to this part
    // Starting from all ones makes the later check for zero prove that the driver cleared this
    // register.
    chip.set_reg(0x46, 0xFF);
    m.fit(chip, chip.kAddress);
    // Starting at 1 shows that all three entries are written: the first two from the map, the
    // third as 0 because the part supplies only two coefficients.
    float coefficients[3] = {1, 1, 1};
    uint8_t build = 0;
    uint32_t nvm = 0;
    uint64_t length = 0;
    const uint8_t* map = nullptr;
    m.on([&](CSMBusController* smb) {
        CMurvane murvane("Flood", nullptr, smb);
        murvane.CalNTC(coefficients, 3);
        build = murvane.GetProjectorBuild();
        murvane.GetResistance(false, &nvm);
        // The map is inspected inside the callback, while the monitor that handed out the pointer
        // still exists.
        map = murvane.OTPDataGet(&length);
        EXPECT_EQ(map[124], 0x44);
        murvane.SpecialFn(6, 0, 0, 0);
    });
    EXPECT_EQ(chip.reg(0x46), 0);
    EXPECT_EQ(Camera::count("0x16    01 50 33 45"), 1u);  // the map's words 22 to 73
    EXPECT_EQ(Camera::count("0x49    "), 1u);
    // The 208 bytes are 52 words, so numbering from 22 ends at 22 + 52 - 1 = 73, or 0x49, and a
    // row 0x4a would mean the dump ran past the map.
    EXPECT_EQ(Camera::count("0x4a    "), 0u);
    EXPECT_EQ(chip.state(), 2u);
    // Exactly 52 words for the whole run means the memory was read once: the coefficients, the
    // build, the resistance call and the dump all use the copy the driver holds.
    EXPECT_EQ(chip.eeprom_words_read(), 52u);
    EXPECT_EQ(Camera::count("Murv NVM verify"), 0u);
    EXPECT_EQ(Camera::count("Murvane pre-check 4b-4b 0-0 60-60"), 1u);
    EXPECT_EQ(Camera::count("Murv OTP"), 0u);
    EXPECT_NEAR(coefficients[0], 0.0006727f, 1e-9);
    EXPECT_NEAR(coefficients[1], 0.0002911f, 1e-9);
    EXPECT_EQ(coefficients[2], 0.0f);
    EXPECT_EQ(build, 0x45);
    EXPECT_EQ(nvm, 0x12u << 12 | 0x34u << 4);
    EXPECT_EQ(length, 208u);
    EXPECT_EQ(Camera::count("Murv Project 0x50, Ostry-K"), 1u);
}

// The first two cases keep good coefficient bytes and lose only the counts, which become 4. The
// third blanks the coefficients themselves, and the driver substitutes fixed ones. All three end
// with the same two numbers, so the log lines are what shows which path was taken.
TEST(FloodMonitors, MurvaneMapFaultsFallBackToKnownCoefficients) {
    struct Case {
        uint8_t build, counts;
        bool blank;
        std::vector<const char*> lines;
        uint8_t answeredBuild;
    };
    const Case cases[] = {
        {0x45, 0x00, false, {"cnt a zero, set to 4", "cnt b zero, set to 4", "Murv OTP NTC coefficients zero!"}, 0x45},
        {0x62, 0x11, false, {"cnt a zero, set to 4", "cnt b zero, set to 4"}, 0x62},
        {0x45, 0x44, true, {"Murv 0 NTC Coefficient a", "Murv 0 NTC Coefficient b", "Murv OTP Project 0x0"}, 0x45},
    };
    for (const Case& k : cases) {
        Monitors m;
        sim::MurvaneChip chip;
        goodMap(chip.eeprom(), k.build, k.counts);
        // Bytes 118 to 121 hold both coefficient pairs. The project byte is cleared as well, yet
        // the build in byte 3 is still good and must be answered unchanged.
        if (k.blank) std::fill(chip.eeprom().begin() + 118, chip.eeprom().begin() + 122, 0);
        if (k.blank) chip.eeprom()[1] = 0;
        m.fit(chip, chip.kAddress);
        float c[3] = {};
        uint8_t build = 0;
        m.on([&](CSMBusController* smb) {
            CMurvane murvane("Flood", nullptr, smb);
            murvane.CalNTC(c, 3);
            build = murvane.GetProjectorBuild();
        });
        SCOPED_TRACE(int(k.build));
        for (const char* line : k.lines) EXPECT_EQ(Camera::count(line), 1u) << line;
        EXPECT_NEAR(c[0], 0.0006727f, 1e-9);
        EXPECT_NEAR(c[1], 0.0002911f, 1e-9);
        EXPECT_EQ(build, k.answeredBuild);
    }
}

// Compare with the blank map above: a map that was read but holds zeros gets the known
// coefficients, while one that could not be read leaves the coefficients at 0. A build of 0 is
// answered as 0x62 so that callers still get a usable build.
TEST(FloodMonitors, MurvaneUnreadableMemoryKeepsAZeroMapAndBuild62) {
    Monitors m;
    sim::MurvaneChip chip;
    chip.set_eeprom_busy(true);
    m.fit(chip, chip.kAddress);
    float c[3] = {1, 1, 1};
    uint8_t build = 0;
    m.on([&](CSMBusController* smb) {
        CMurvane murvane("Flood", nullptr, smb);
        murvane.CalNTC(c, 3);
        build = murvane.GetProjectorBuild();
    });
    EXPECT_EQ(Camera::count("EEP Idle failed"), 1u);
    EXPECT_EQ(Camera::count("EEPROM read failed."), 1u);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[1], 0.0f);
    EXPECT_EQ(build, 0x62);
    EXPECT_EQ(Camera::count("Murv OTP build 0, assuming C6.2"), 1u);
}

TEST(FloodMonitors, MurvaneParameterMemoryRefusesReadsOutsideOrUnaligned) {
    Monitors m;
    sim::MurvaneChip chip;
    m.fit(chip, chip.kAddress);
    int results[5] = {};
    uint8_t buffer[208] = {};
    unsigned before = 0, after = 0;
    m.on([&](CSMBusController* smb) {
        CMurvane murvane("Flood", nullptr, smb);
        before = chip.eeprom_words_read();
        // 8 + 204 is 212, four bytes past the 208-byte memory, although the offset and the length
        // are each in range and aligned.
        results[0] = murvane.EEPRead(8, buffer, 204);
        // Six bytes would end in the middle of a word, and the memory is read in words of four.
        results[1] = murvane.EEPRead(0, buffer, 6);
        // Offset 208 is the first one past the end and is refused even for a length of zero.
        results[2] = murvane.EEPRead(208, buffer, 0);
        results[3] = murvane.EEPRead(4, nullptr, 4);
        // This count is taken before the one valid read, so an unchanged number proves that the
        // four refusals never touched the chip.
        after = chip.eeprom_words_read();
        // 200 + 8 ends exactly at 208, the last range allowed, and the return value is the number
        // of bytes read.
        results[4] = murvane.EEPRead(200, buffer, 8);
    });
    EXPECT_EQ(results[0], -1);
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(results[3], -1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(results[4], 8);
    EXPECT_EQ(Camera::count("addr 0x8 or len 204 exceeded NVM size 208"), 1u);
    EXPECT_EQ(Camera::count("Length of 6 and addr 0x0 should be 4-byte aligned."), 1u);
    EXPECT_EQ(Camera::count("NULL val"), 1u);
}

// State numbers are 0 for sleep, 1 for idle, 2 for standby and 3 for active. Active is refused
// from idle and standby is refused from sleep; a refused request logs a line and leaves the chip
// where it was.
TEST(FloodMonitors, MurvaneStateTransitionsFollowTheTable) {
    struct Case {
        uint8_t from;
        eMurvMainFsm target;
        uint8_t to;
        bool refused;
    };
    const Case cases[] = {
        {1, eMurvActive, 1, true}, {2, eMurvActive, 3, false}, {3, eMurvStandby, 2, false},
        {3, eMurvIdle, 1, false},  {2, eMurvSleep, 0, false},  {0, eMurvStandby, 0, true},
    };
    for (const Case& k : cases) {
        Monitors m;
        sim::MurvaneChip chip;
        m.fit(chip, chip.kAddress);
        m.on([&](CSMBusController* smb) {
            CMurvane murvane("Flood", nullptr, smb);
            // The driver starts in standby, so each setup step is a single permitted transition.
            // That matters because the refusal count below covers the whole run and must come from
            // the tested request alone.
            if (k.from == 3) murvane.Standby(false);  // from standby to active
            if (k.from == 1) murvane.TransitionState(eMurvIdle);
            if (k.from == 0) murvane.TransitionState(eMurvSleep);
            // Checked before the tested request, so that a failed setup is not mistaken for a
            // wrong transition.
            EXPECT_EQ(chip.state(), k.from);
            murvane.TransitionState(k.target);
        });
        SCOPED_TRACE(int(k.from) * 10 + k.target);
        EXPECT_EQ(chip.state(), k.to);
        EXPECT_EQ(Camera::count("Murv state transition not supported"), k.refused ? 1u : 0u);
    }
}

TEST(FloodMonitors, MurvaneMeasuresByStateAndRefusesWhatItCannotConvert) {
    struct Case {
        uint8_t state;
        uint16_t adc0, adc1;
        int wrongChannel;
        float celsius;
        int64_t ohm;
        bool outOfRange;
    };
    // T = (code * 1500 / 4095 - 978.5) / 3.612; R = (1.5 - x) * 402000 / x.
    const Case cases[] = {
        {2, 2048, 2800, -1, (2800 * 1500.0f / 4095 - 978.5f) / 3.612f, 401803, false},
        {2, 0, 2800, -1, (2800 * 1500.0f / 4095 - 978.5f) / 3.612f, 0, false},  // an open reading
        {2, 2048, 2800, 3, kMonitorTempFailed, 0, false},                       // the wrong channel answered
        {0, 2048, 2800, -1, kMonitorTempFailed, 0, true},
        {5, 2048, 2800, -1, (2800 * 1500.0f / 4095 - 978.5f) / 3.612f, 401803, false},  // armed: the ADC still
    };
    for (const Case& k : cases) {
        Monitors m;
        sim::MurvaneChip chip;
        chip.set_adc_code(0, k.adc0);
        chip.set_adc_code(1, k.adc1);
        m.fit(chip, chip.kAddress);
        float t = 0;
        // The start value is neither 0 nor a possible resistance, so an expected 0 shows that the
        // failure path returned it.
        int64_t r = -5;
        m.on([&](CSMBusController* smb) {
            CMurvane murvane("Flood", nullptr, smb);
            if (k.state == 0) murvane.TransitionState(eMurvSleep);
            // State 5 is set on the chip directly, not requested through the driver, and only
            // after construction, which expects to bring the part to standby.
            if (k.state == 5) chip.set_state(5);
            // Set after bring-up so that only the two measurements below meet the wrong channel,
            // one log line each. -1 leaves the channel answer normal.
            chip.set_adc_wrong_channel(k.wrongChannel);
            t = murvane.GetTemperature(false);
            r = murvane.GetResistance(false, nullptr);
        });
        SCOPED_TRACE(k.adc0);
        EXPECT_NEAR(t, k.celsius, 0.01);
        EXPECT_NEAR(static_cast<double>(r), static_cast<double>(k.ohm), 300.0);
        EXPECT_EQ(Camera::count("out of range value"), k.outOfRange ? 1u : 0u);
        EXPECT_EQ(Camera::count("ADC channel not requested channel"), k.wrongChannel >= 0 ? 2u : 0u);
    }
}

TEST(FloodMonitors, MurvaneContextChangesByState) {
    Monitors m;
    sim::MurvaneChip chip;
    // With all bits set beforehand, the final value shows what the change keeps: the top three
    // bits survive, the mode field is rewritten.
    chip.set_reg(0x62, 0xFF);
    m.fit(chip, chip.kAddress);
    uint32_t standbyMode = 9, activeMode = 9;
    uint8_t standbyControl = 0, context = 0;
    m.on([&](CSMBusController* smb) {
        CMurvane murvane("Flood", nullptr, smb);  // context mode 1 after its reset
        murvane.SetContext(eMurvModeFlood);
        standbyMode = murvane.ContextMode();
        standbyControl = chip.reg(0x60);
        murvane.Standby(false);
        // Changing the context while active must still end in active. The refusal count of zero
        // shows that the driver gets there and back through permitted transitions only.
        murvane.SetContext(eMurvModeDot);
        activeMode = murvane.ContextMode();
        context = chip.reg(0x62);
    });
    EXPECT_EQ(standbyMode, 0u);
    EXPECT_EQ(standbyControl & 1, 0);  // mode 0 copied into the control register
    EXPECT_EQ(activeMode, 1u);
    EXPECT_EQ(chip.state(), 3u);  // back to active after the change
    EXPECT_EQ(chip.reg(0x60) & 1, 1);
    EXPECT_EQ(context, 0xE3);
    // The bytes are the address 0x64 shifted left with the write bit clear, register 0x62, and the
    // value 0xE2. A separate write then adds bit 0 to give 0xE3, so the mode is in place before it
    // is triggered.
    const std::vector<uint8_t> select = {0xC8, 0x62, 0xE2};  // the mode select before its go bit
    EXPECT_EQ(std::count(chip.transfers().begin(), chip.transfers().end(), select), 1);
    EXPECT_EQ(Camera::count("Murv state transition not supported"), 0u);
}

TEST(FloodMonitors, MurvaneActiveStateReadsTheResultRegisters) {
    Monitors m;
    sim::MurvaneChip chip;
    // These codes are separate from those of set_adc_code: in the active state the chip offers
    // finished results, and the driver must read them rather than start a conversion.
    chip.set_state3_codes(1024, 3000);
    chip.set_reg(0x50, 1);
    chip.set_reg(0x71, 0x81);
    m.fit(chip, chip.kAddress);
    float t = 0;
    int64_t r = 0;
    // Both flags start at the opposite of what is expected, so the checks prove that isSafe wrote
    // them.
    bool first = true, second = false, safe = false;
    m.on([&](CSMBusController* smb) {
        CMurvane murvane("Flood", nullptr, smb);
        murvane.Standby(false);
        t = murvane.GetTemperature(false);
        r = murvane.GetResistance(false, nullptr);
        safe = murvane.isSafe(&first, &second);
    });
    EXPECT_EQ(chip.state(), 3u);
    EXPECT_NEAR(t, (3000 * 1500.0 / 4095 - 978.5) / 3.612, 0.01);
    const double x = 1024 * 1.5 / 4095;
    // 1024 gives x = 0.37509 and about 1205607 ohm. The tolerance is 1 ohm, against 300 in the
    // test that goes through the ADC.
    EXPECT_NEAR(static_cast<double>(r), (1.5 - x) * 402000 / x, 1.0);
    EXPECT_TRUE(safe);
    EXPECT_TRUE(second);
    EXPECT_FALSE(first);  // not in state 5
}

TEST(FloodMonitors, WendarProgramsBlankLimitsAndRefusesHighOverheatLimits) {
    Monitors m;
    sim::WendarChip chip;
    m.fit(chip, chip.kAddress);
    int refused = 0, accepted = 0;
    uint8_t limit = 0, defaultLimit = 0;
    uint16_t count = 0;
    uint32_t current = 0;
    m.on([&](CSMBusController* smb) {
        CWendar wendar("Flood", nullptr, CWendar::kIdentifier, smb);
        defaultLimit = wendar.OverheatLimitGet();
        count = wendar.OverheatCountGet();
        // 90 is the highest limit accepted. The refused 91 returns -1 and logs a line; the limit
        // read afterwards is the accepted 90.
        refused = wendar.SetTempLimit(91);
        accepted = wendar.SetTempLimit(90);
        limit = wendar.OverheatLimitGet();
        wendar.SetCalCurrent(1000, true);
        current = wendar.CalCurrentGet();
    });
    const uint8_t expected[13] = {0, 0, 0, 255, 255, 255, 244, 114, 41, 175, 0, 15, 255};
    // Index i stands for register 24 + i, so the 255 at index 3 is register 27, the one the armed
    // test below uses to see that nothing was programmed.
    for (unsigned i = 0; i < 13; ++i) EXPECT_EQ(chip.reg(static_cast<uint8_t>(24 + i)), expected[i]) << i;
    EXPECT_EQ(chip.reg(62), 101);
    EXPECT_EQ(Camera::count("OTP NVM empty or corrupted"), 0u);
    EXPECT_EQ(defaultLimit, 74);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(limit, 90);
    EXPECT_EQ(current, 1000u);
    EXPECT_EQ(Camera::count("Requested overheat limit bigger than allowed limit: 91 > 90, ignored."), 1u);
    EXPECT_EQ(Camera::count("Flood overheat temperature set to 90C"), 1u);
}

// Arming takes priority over the contents: even with limits the driver reports as corrupt, it
// writes none of its defaults, so register 27 stays 0 where the unarmed part gets 255.
TEST(FloodMonitors, WendarArmedChipKeepsItsLimitsAndReportsCorruptOnes) {
    Monitors m;
    sim::WendarChip chip;
    chip.set_reg(44, 1);  // armed: the limits are the chip's own
    chip.set_reg(45, 1);
    chip.set_reg(34, 0xFF);
    chip.set_reg(35, 0xF0);
    m.fit(chip, chip.kAddress);
    bool safe = false, first = false, second = false;
    m.on([&](CSMBusController* smb) {
        CWendar wendar("Flood", nullptr, CWendar::kIdentifier, smb);
        safe = wendar.isSafe(&first, &second);
    });
    EXPECT_EQ(chip.reg(27), 0);
    EXPECT_EQ(Camera::count("OTP NVM empty or corrupted, or Wendar not populated."), 1u);
    EXPECT_TRUE(safe && first && second);
}

TEST(FloodMonitors, WendarConvertsAndServesCachedReadingsWithoutTheBus) {
    Monitors m;
    sim::WendarChip chip;
    chip.set_code(0, 2048);
    chip.set_code(2, 3000);
    m.fit(chip, chip.kAddress);
    int64_t r = 0;
    float fresh = 0, cached = 0;
    size_t before = 0, after = 0;
    m.on([&](CSMBusController* smb) {
        CWendar wendar("Flood", nullptr, CWendar::kIdentifier, smb);
        wendar.Standby(false);
        r = wendar.GetResistance(false, nullptr);
        fresh = wendar.GetTemperature(false);
        // Counting transfers on either side of the cached call shows that it is answered from the
        // stored value, without a single bus access.
        before = chip.transfers().size();
        cached = wendar.GetTemperature(true);
        after = chip.transfers().size();
    });
    // The added 750 is half a code of the 1500 full scale. Code 2048 gives x = 750.18 and about
    // 10005 ohm; code 3000 gives about 143.54 degrees.
    const double x = (2048 * 1500.0 + 750) / 4096;
    EXPECT_NEAR(static_cast<double>(r), x * 10000 / (1500 - x), 1.0);
    EXPECT_NEAR(fresh, ((3000 * 1500.0 + 750) / 4.096 - 718000) / 2653, 0.01);
    EXPECT_EQ(cached, fresh);
    EXPECT_EQ(after, before);
    // One conversion was started for the resistance and one for the fresh temperature; the cached
    // reading started none.
    EXPECT_EQ(chip.kicks(), 2u);
    EXPECT_EQ(chip.reg(68), 1);
}

TEST(FloodMonitors, WendarResetAndDiagnostics) {
    Monitors m;
    sim::WendarChip chip;
    chip.set_code(2, 3000);
    chip.set_reg(49, 0x01);
    chip.set_reg(50, 0x02);
    chip.set_reg(51, 0x03);
    m.fit(chip, chip.kAddress);
    uint32_t reset = 9;
    unsigned long long fresh = 0, cached = 0, raw = 0, status = 0;
    unsigned kicksAfterFresh = 0, kicksAfterCached = 0;
    m.on([&](CSMBusController* smb) {
        CWendar wendar("Flood", nullptr, CWendar::kIdentifier, smb);
        wendar.Standby(false);
        reset = wendar.Reset();
        // The third argument picks the source: 1 takes a new reading, 2 returns the cached one,
        // and 0 applies a different conversion to the code. All three answer in hundredths of a
        // degree.
        fresh = wendar.SpecialFn(1, 5, 1, 0);
        kicksAfterFresh = chip.kicks();
        cached = wendar.SpecialFn(1, 5, 2, 0);
        kicksAfterCached = chip.kicks();
        raw = wendar.SpecialFn(1, 5, 0, 0);
        wendar.Standby(false);
        status = wendar.SpecialFn(1, 4, 0, 0);
        wendar.SpecialFn(2, 0x30, 0, 0);
        chip.set_fsm(7);  // past state 5 only the results may be read
        // Taken after the state is forced to 7, so the comparison isolates the next call, which
        // must not start a conversion.
        const unsigned kicks = chip.kicks();
        wendar.SpecialFn(1, 1, 4, 0);
        EXPECT_EQ(chip.kicks(), kicks);
    });
    EXPECT_EQ(Camera::count("Wendar REG Map:"), 1u);
    EXPECT_EQ(Camera::count("     30: a0 "), 1u);
    EXPECT_EQ(Camera::count("     68: "), 1u);
    // Rows start at 0x30 and eight rows of eight registers cover 0x40 of them, so the last row is
    // 68 and a row 70 must not appear.
    EXPECT_EQ(Camera::count("     70: "), 0u);  // eight rows of eight
    // The last pair, 0b b8, is 3000, the code set for channel 2, high byte first. The channels
    // left at zero fill the pairs before it.
    EXPECT_EQ(Camera::count("Wendar ADC read: 00 00 00 00 0b b8"), 1u);
    EXPECT_EQ(reset, 0u);
    EXPECT_EQ(chip.reg(60), 128);
    EXPECT_EQ(Camera::count("Wendar DS/VDDIO reg:  0x0"), 2u);  // construction and reset
    // The expected value goes through float and is then truncated, in that order, because the
    // integers are compared exactly and a different rounding could be off by one.
    const int centi = static_cast<int>(static_cast<float>(((3000 * 1500.0 + 750) / 4.096 - 718000) / 2653) * 100);
    EXPECT_EQ(static_cast<int>(fresh), centi);
    EXPECT_EQ(static_cast<int>(cached), centi);
    EXPECT_EQ(kicksAfterCached, kicksAfterFresh);
    EXPECT_EQ(static_cast<int>(raw), static_cast<int>(static_cast<float>((3000 * 1500.0 / 1023 - 711) / 2.817) * 100));
    // Registers 49, 50 and 51 are packed into one number with the first in the highest place.
    EXPECT_EQ(status, 0x010203u);
    EXPECT_EQ(Camera::count("Wendar FSM state: 1 @"), 1u);
}

// A self-test that never finishes costs a bounded wait and a log line, not the measurement: the
// resistance is still the one for code 2048.
TEST(FloodMonitors, MurvaneReportsABusySelfTestAndMeasuresAnyway) {
    Monitors m;
    sim::MurvaneChip chip;
    chip.set_adc_code(0, 2048);
    chip.set_reg(0x71, 0xC0);  // the self-test stays busy
    m.fit(chip, chip.kAddress);
    int64_t r = 0;
    m.on([&](CSMBusController* smb) {
        CMurvane murvane("Flood", nullptr, smb);
        r = murvane.GetResistance(false, nullptr);
    });
    EXPECT_EQ(Camera::count("Flood - BIST_BUSY 0xc0 for 4ms"), 1u);
    EXPECT_NEAR(static_cast<double>(r), 401803, 300.0);
}

TEST(FloodMonitors, WendarConversionFailuresGiveTheFailureValues) {
    struct Case {
        uint8_t fsm;
        bool stuck;
        const char* line;
    };
    const Case cases[] = {{0, true, "WN ADC read timeout."}, {11, false, "Flood: Invalid FSM state (11)."}};
    for (const Case& k : cases) {
        Monitors m;
        sim::WendarChip chip;
        chip.set_adc_stuck(k.stuck);
        m.fit(chip, chip.kAddress);
        // Both start at values other than the failure ones, so 0 ohm and kMonitorTempFailed must
        // come from the calls.
        int64_t r = -1;
        float t = 0;
        m.on([&](CSMBusController* smb) {
            CWendar wendar("Flood", nullptr, CWendar::kIdentifier, smb);
            // Forced after construction so that bring-up succeeds and the two readings alone meet
            // the fault. Each logs the line once, hence the count of 2.
            chip.set_fsm(k.fsm);
            r = wendar.GetResistance(false, nullptr);
            t = wendar.GetTemperature(false);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(t, kMonitorTempFailed);
        EXPECT_EQ(Camera::count(k.line), 2u) << k.line;
    }
}

TEST(FloodMonitors, PrinkTelmoSerialFixesPulseAndCurrent) {
    Monitors m;
    uint32_t pulse = 0, current = 0, plainCurrent = 0;
    int pulses = 0;
    m.on([&](CSMBusController*) {
        CMotionCaptureRadez relay("MotionCaptureRadez", nullptr, 40, 1, false);
        CPrink telmo("Flood", nullptr, CPrink::kChipId);
        // 17 letters and the terminator fill the 18 bytes. The second serial shares the first
        // eleven letters, so the part that marks this one as TELMO comes after them.
        uint8_t serial[18] = "ABCDEFGHIJKQOPAXY";
        telmo.SetFloodPrjSN(serial);
        // The 5 must be ignored here: this serial fixes the current at 1754000 and the pulse at
        // 2500. The plain monitor below keeps the same 5.
        telmo.SetCalCurrent(5, true);
        pulse = telmo.PulseWidthGet();
        current = telmo.CalCurrentGet();
        pulses = telmo.GetMitigationPulses(1000);
        CPrink plain("Flood2", nullptr, CPrink::kChipId);
        uint8_t other[19];
        // 19 bytes are copied without the terminator, so the driver has to stop by length. The log
        // must show A to Q and neither R nor S.
        memcpy(other, "ABCDEFGHIJKLMNOPQRS", sizeof other);  // no end within the serial's 17 characters
        plain.SetFloodPrjSN(other);
        plain.SetCalCurrent(5, true);
        plainCurrent = plain.CalCurrentGet();
    });
    EXPECT_EQ(pulse, 2500u);
    EXPECT_EQ(current, 1754000u);
    // 1000 * 1.66 / 256 is 6.48, truncated to 6.
    EXPECT_EQ(pulses, static_cast<int>(1000 * 1.66 / 256));
    EXPECT_EQ(plainCurrent, 5u);
    EXPECT_EQ(Camera::count("TELMO SN: ABCDEFGHIJKQOPAXY, cal current 1754000 uA pw 2500 uS"), 1u);
    // The serial line is logged when the serial is set, with the current still 0. Setting the
    // current afterwards must not print it again.
    EXPECT_EQ(Camera::count("DIRIZ SN: ABCDEFGHIJKLMNOPQ, cal current 5"), 0u);
    EXPECT_EQ(Camera::count("DIRIZ SN: ABCDEFGHIJKLMNOPQ, cal current 0 uA pw 9000 uS"), 1u);
    EXPECT_EQ(Camera::count("Cannot access prink"), 2u);  // the relay answers nothing
}

}  // namespace
}  // namespace camtest
