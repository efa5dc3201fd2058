// The boards' GPIO sources and the bias DAC against the chip models on an
// ISP SMBus master: the ISP lines' registers, the expanders' register images
// and voltage codes, the one-line expanders' probes and queued voltage
// writes, and the DAC's probe, codes and enables.
#include "camera/foundation/device/bias_dac.h"
#include "camera/foundation/device/gpio_drivers.h"
#include "camera/tests/camera_rig.h"
#include "ziv/timer.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;

// Builds the expected store lists. The call's parentheses also keep the commas of a braced list
// from splitting the arguments of the test macros.
std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

TEST(GpioDriverISP, ClockLinesAreActiveLowBitsAndTheOthersWholeWords) {
    Camera c;
    c.board.control().poke(0x4198, 0xF1);
    c.board.isp_gpio().set_input(14, true);
    uint32_t read14 = 9, read5 = 9, set20 = 9, read20 = 9, read2 = 9;
    c.run([&] {
        auto* isp = new CGPIODriverISP("GPIODrvISP", nullptr);
        EXPECT_EQ(CGPIODriverISP::Instance(), isp);
        isp->GpioSet(2, true);
        read2 = isp->GpioRead(2);
        isp->GpioSet(5, false);
        read5 = isp->GpioRead(5);
        isp->GpioSetHiZ(14);
        read14 = isp->GpioRead(14);  // released: the board's level
        set20 = isp->GpioSet(20, true);
        read20 = isp->GpioRead(20);
        delete isp;
        // The destructor must clear the shared instance pointer, or later users would reach a
        // deleted driver.
        EXPECT_EQ(CGPIODriverISP::Instance(), nullptr);
    });
    EXPECT_EQ(c.board.control().reg(0x4198), 0xF0u);  // bit 0 cleared, the rest kept
    EXPECT_EQ(read2, 1u);
    EXPECT_EQ(c.board.isp_gpio().word(5), 0x40u);
    EXPECT_EQ(read5, 0u);
    EXPECT_EQ(c.board.isp_gpio().word(14), 0u);
    EXPECT_EQ(read14, 1u);
    EXPECT_EQ(set20, 0u);
    EXPECT_EQ(read20, 0u);
}

TEST(GpioDriverSN657098, VoltageCodesThePwmWordAndTheRegulationStatus) {
    Camera c;
    sim::LdoExpanderChip chip(0x05, 0x48, 0x98);
    chip.hold_faulty(0, true);
    // The chip has to be on the bus before the driver is built, because the identity line checked
    // at the end comes from reading it.
    c.board.smbus(kBus).add_target(0x48, &chip);
    uint32_t ldo2 = 9, read1 = 9, read2 = 9;
    size_t writesAfterSame = 0, writesBeforeSame = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        auto* d = new CGPIODriverSN657098("GPIODrvPMU", nullptr, smb);
        d->SetVoltage(1, 1700);
        writesBeforeSame = chip.stores().size();
        d->SetVoltage(1, 1700);  // unchanged: nothing sent
        writesAfterSame = chip.stores().size();
        d->SetVoltage(1, 800);
        ldo2 = d->SetVoltage(2, 1800);
        d->SetVoltage(0, 5000);  // kept until the line is switched
        d->GpioSet(0, true);
        d->GpioSet(1, true);
        d->GpioSet(2, true);
        read1 = d->GpioRead(1);  // enabled but out of regulation
        read2 = d->GpioRead(2);
        // The driver was given the bus, so it is deleted first, while the bus still exists.
        delete d;
        delete smb;
    });
    // Two stores for three calls: 1700 mV is code 34, the repeat sends nothing, and 800 mV ends at
    // code 0.
    EXPECT_EQ(chip.stored(0x06), bytes({34, 0}));
    EXPECT_EQ(writesAfterSame, writesBeforeSame);
    EXPECT_EQ(ldo2, 0u);
    EXPECT_EQ(chip.stored(0x0B), bytes({0xFF}));
    EXPECT_EQ(chip.stored(0x0C), bytes({0x03}));
    EXPECT_EQ(read1, 0u);
    EXPECT_EQ(read2, 1u);
    EXPECT_EQ(Camera::count("SN657098GPIO: DID 4898 num 6"), 1u) << fwtest::gPrinted;
}

// Lines past the map warn; from 101 up the image is printed as kept and as
// read back, eight registers a line.
TEST(GpioDriverSN657098, HighLinesWarnOrDumpTheRegisters) {
    Camera c;
    sim::LdoExpanderChip chip(0x05, 0x48, 0x98);
    c.board.smbus(kBus).add_target(0x48, &chip);
    float six = 9, dump = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        auto* d = new CGPIODriverSN657098("GPIODrvPMU", nullptr, smb);
        d->DbgLevelSet(20);
        // The driver reports six lines, 0 to 5, so 6 is the first one past the map.
        six = d->GetOutputs(6, true);
        // Puts a recognisable code into the image, so the dump can be checked beyond the identity
        // bytes.
        d->SetVoltage(1, 1700);
        dump = d->GetOutputs(101, false);
        delete d;
        delete smb;
    });
    EXPECT_EQ(six, 0.0f);
    EXPECT_EQ(dump, 0.0f);
    EXPECT_EQ(Camera::count("GPIODrvPMU GetOutputs: unsupported channel 6\n"), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("GPIODrvPMU buf 0x00: 48 98 "), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("GPIODrvPMU buf 0x08: "), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("GPIODrvPMU reg 0x00: 48 98 "), 1u) << fwtest::gPrinted;
    // LDO1's code 34 (0x22) at register 0x06, kept and on the chip.
    EXPECT_EQ(Camera::count(" 22 00\nGPIODrvPMU buf 0x08"), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count(" 22 00\nGPIODrvPMU reg 0x08"), 1u) << fwtest::gPrinted;
}

TEST(GpioDriverNCP6904, LdoFourStaysOnAndVoltagesClampBeforeCoding) {
    Camera c;
    sim::LdoExpanderChip chip(0x01, 0x69, 0x00);
    c.board.smbus(kBus).add_target(0x10, &chip);
    float mv = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        auto* d = new CGPIODriverNCP6904("GPIODrvPMU", nullptr, smb);
        d->SetVoltage(2, 5000);
        d->GpioSet(0, false);
        d->GpioSet(1, true);
        d->GpioSet(4, false);
        mv = d->GetOutputs(2, false);  // LDO2 off: 0
        d->GpioSet(2, true);
        mv = d->GetOutputs(2, true);
        delete d;
        delete smb;
    });
    // 5000 mV is held to 3300 mV before coding, and 3300 mV is code 100; the readback below gives
    // the same 3300.
    EXPECT_EQ(chip.stored(0x03), bytes({100}));
    EXPECT_EQ(chip.stored(0x01), bytes({0x09, 0x09, 0x0B}));
    EXPECT_FLOAT_EQ(mv, 3300.0f);
    EXPECT_EQ(Camera::count("GPIODrvPMU: i2c write 08 - 0000\n"), 1u) << fwtest::gPrinted;  // the PWM word
}

TEST(GpioDriverQuav, ProbeVoltageQueueAndRetriedReset) {
    Camera c;
    sim::QuavChip chip;
    uint32_t low = 9, ok = 9, reset = 9, errors = 9;
    bool absent = false;
    uint64_t took = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        // Probed before the chip is attached. The probe must answer null and leave the bus's error
        // count at 0, since a board without this part is a normal case.
        absent = CGPIODriverQuav::IsAttached("GPIODrvQuav", nullptr, smb) == nullptr;
        errors = smb->ErrorCountGet();
        c.board.smbus(kBus).add_target(0x75, &chip);
        CGPIODriverQuav* q = CGPIODriverQuav::IsAttached("GPIODrvQuav", nullptr, smb);
        // Inside the lambda this assertion leaves the lambda alone, so the checks after the run
        // still execute.
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(CGPIODriverQuav::Instance(), q);
        ok = q->SetVoltage(0, 1800);
        q->SetVoltage(0, 3400);
        low = q->SetVoltage(0, 1000);
        ZIV_scheduler_pause(2000);  // the queued writes go out on the bus's task
        // This has to follow the pause, otherwise the queued voltage writes would meet the absent
        // chip and use up its failed tries.
        chip.absent_for(3 * 5);     // three reads, each tried five times by the controller
        const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        reset = q->Reset(false);
        took = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
        delete q;
        delete smb;
    });
    EXPECT_TRUE(absent);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(Camera::count("Quav detection failed"), 1u);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(low, 0u);
    std::vector<uint8_t> codes;
    // A voltage write is three bytes, the register address 0x2000 high byte first and then the
    // code; other writes to the chip are filtered out.
    for (const auto& w : chip.writes())
        if (w.size() == 3 && w[0] == 0x20 && w[1] == 0x00) codes.push_back(w[2]);
    // 1800 mV is code 48 and 3400 mV ends at the top code, 255.
    EXPECT_EQ(codes, bytes({48, 255}));  // the refused 1000 mV wrote nothing
    EXPECT_EQ(reset, 0u);
    // The reset reads, fails and pauses three times before the chip answers, so it can't finish in
    // less than 3 x 1000 us.
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 5000u);                 // three 1000 us pauses and the bus time of the failed tries
    EXPECT_EQ(chip.reg(0x1111) & 0x02, 0);  // cleared at initialisation
    EXPECT_EQ(chip.reg(0x1800) & 0x01, 1);
}

TEST(GpioDriverBrannik, LimitsFromTheChipBoundTheVoltage) {
    Camera c;
    sim::BrannikChip chip;
    chip.set_reg(0x2000, 0);  // at 1240 mV, so 1800 mV is a change
    c.board.smbus(kBus).add_target(0x76, &chip);
    uint32_t ok = 9, high = 9, unlimited = 9;
    int lo = 0, hi = 0;
    size_t writesBeforeLimits = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        CGPIODriverBrannik* b = CGPIODriverBrannik::IsAttached("GPIODrvBrannik", nullptr, smb);
        ASSERT_NE(b, nullptr);
        // Until Initialize has read the limits there is no range to check against, so even a level
        // that is valid later is refused.
        unlimited = b->SetVoltage(0, 1800);  // no limits read yet
        // Long enough for a queued write to reach the chip, so the count of 0 means that nothing
        // was queued, not that it was still waiting.
        ZIV_scheduler_pause(2000);
        writesBeforeLimits = 0;
        for (const auto& w : chip.writes()) writesBeforeLimits += w.size() == 3 && w[0] == 0x20 && w[1] == 0x00;
        b->Initialize();
        lo = b->MinimumGet();
        hi = b->MaximumGet();
        ok = b->SetVoltage(0, 1800);
        // The limit is 3790, so this is refused by 5 mV and not rounded down to the maximum.
        high = b->SetVoltage(0, 3795);
        b->GpioSet(0, true);
        b->ConfigureCurrentSense(true, true);
        delete b;
        delete smb;
    });
    EXPECT_EQ(lo, 1240);
    // An eight-bit code in 10 mV steps from 1240 mV ends at 1240 + 255 x 10 = 3790.
    EXPECT_EQ(hi, 3790);
    EXPECT_EQ(unlimited, 0u);
    EXPECT_EQ(writesBeforeLimits, 0u);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(high, 0u);
    // (1800 - 1240) / 10 = 56.
    EXPECT_EQ(chip.reg(0x2000), 56u);  // the refused level left 1800 mV in place
    EXPECT_EQ(chip.reg(0x2004), 0x80);
    EXPECT_EQ(chip.reg(0x2008), 0x03);
}

TEST(BiasDac, ProbeCodesEnablesAndStatus) {
    Camera c;
    sim::Cd3710Chip chip;
    chip.set_reg(0x55, 0xA0);
    c.board.smbus(kBus).add_target(0x40, &chip);
    bool pos = false, same = false, neg = false, other = true;
    uint32_t status = 0, absentReset = 0, errors = 9;
    size_t before = 0, after = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        auto* dac = new CCD3710("VSPAD", nullptr, smb);
        pos = dac->SetVoutLevel(4, 5000);
        before = chip.stores().size();
        same = dac->SetVoutLevel(4, 5000);
        after = chip.stores().size();
        neg = dac->SetVoutLevel(5, -17000);
        // Levels exist on outputs 4 and 5; output 3 must answer false and store nothing.
        other = dac->SetVoutLevel(3, 1);
        dac->SetVoutLevel(4, 1e30f);               // past the chip's limit: the limit
        dac->SetVoutLevel(5, __builtin_nanf(""));  // no level: code 0
        dac->MiscOutputParamGet(1, &status);
        // Taken away after the last level, so the reset's probe fails: it answers 1 and prints the
        // one detection line, and the bus's error count stays at 0.
        chip.set_present(false);
        absentReset = dac->Reset();
        errors = smb->ErrorCountGet();
        delete dac;
        delete smb;
    });
    EXPECT_TRUE(pos);
    EXPECT_TRUE(same);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(neg);
    EXPECT_FALSE(other);
    // 5000 is code 5 and the huge level is cut to 0x50; the repeated 5000 left no store.
    EXPECT_EQ(chip.stored(0x1F), bytes({5, 0x50}));
    // -17000 is code 37, and the NaN ends as 0, because converting a NaN straight to an integer is
    // undefined.
    EXPECT_EQ(chip.stored(0x26), bytes({37, 0}));
    // The enable register starts at 0x3F; the first level on output 4 adds bit 7 for 0xBF and the
    // one on output 5 adds bit 6 for 0xFF. The last two levels write 0xFF again, and the repeated
    // and refused calls add no store.
    EXPECT_EQ(chip.stored(0x28), bytes({0x3F, 0xBF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(chip.stored(0x4A) == bytes({2}) && chip.reg(0x4A) == 2);  // written while unlocked
    EXPECT_EQ(chip.reg(0x43), 0);                                         // the start-up fault cleared
    // The status is the top three bits of register 0x55: 0xA0 shifted right by 5 is 5.
    EXPECT_EQ(status, 5u);
    EXPECT_EQ(absentReset, 1u);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(Camera::count("CD3710 VOVO VSPAD not detected!"), 1u);
}

}  // namespace
}  // namespace camtest
