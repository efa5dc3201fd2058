// The bridge chip's driver on the SPMI controller and the chip's model,
// the power supply's task and rail bookkeeping, and the boards' power-up
// and bias DAC check, from the connectivity table through the GPIO map to
// the chips.
#include <string.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "camera/foundation/device/bias_dac.h"
#include "camera/foundation/device/board_gpio_drivers.h"
#include "camera/foundation/device/board_power_supplies.h"
#include "camera/foundation/device/board_tables.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "sim/devices/camera_power_chips.h"
#include "ziv/thread.h"
#include "ziv/timer.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

using Board = sim::ZizazozBoard;

// The SPMI block lies below the identity-mapped device window: the test
// maps it the way the image's SPMI set-up is given it.
CSpmiController* spmi(unsigned bus) {
    // Two controllers may be made in one test. The first call finds no translation, reported as
    // all ones, and maps the block; the second finds the page mapped and leaves it alone. Virtual
    // and physical addresses are the same, so the bases given to the controller below work as
    // plain pointers.
    const uint64_t page = ZIV_mmu_page_for_address(Board::kSpmiCsrBase);
    if (ZIV_mmu_virt_to_phys(page) == ~0ull)
        ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(0x30000), ZIV_VM_ATTR_DEVICE);
    // Both controllers get the same control block and interrupt line and differ in name, bus
    // number and bus base. The caller owns the result and must delete it after the drivers built
    // on it.
    auto* s = new CSpmiControllerRidez(bus ? "Spmi1" : "Spmi0", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[bus],
                                       bus, Board::kSpmiLine, 32);
    s->EnableInterrupt();
    return s;
}

// Microseconds on the platform's own time base, the clock the drivers' waits are measured against
// in these tests.
uint64_t nowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// Initialising a chip that already runs must be a pure read: revision, trim and line states are
// taken from it and nothing is written, so a restart of the camera side does not disturb live
// supplies.
TEST(GpioDriverVorod, BringUpOfAnActiveChipReadsItsLinesAndTrim) {
    Camera c;
    // The model's two arguments come back in the log: 0xC9 as the revision code, which the driver
    // classes as B0, and 5 as the trim.
    sim::VorodChip chip(0xC9, 0x05);
    chip.set_powered();
    chip.set_reg(0x1203, 1);  // line 20 on
    c.board.spmi(0).add_target(9, &chip);
    uint32_t st = 9, line20 = 9;
    bool on = false, b0 = false;
    c.run([&] {
        CSpmiController* s = spmi(0);
        auto* d = new CGPIODriverVorod("GPIODrvPMU1", nullptr, s);
        // Asked before Initialize, so the answer has to come from the chip and not from state that
        // Initialize would have set up.
        on = d->IsPoweredOn();
        st = d->Initialize();
        b0 = d->IsB0();
        line20 = d->GpioRead(20);
        EXPECT_EQ(d->TrimCodeGet(), 5);
        delete d;
        delete s;
    });
    EXPECT_TRUE(on);
    EXPECT_EQ(st, 0u);
    EXPECT_TRUE(b0);
    EXPECT_EQ(line20, 1u);
    EXPECT_EQ(Camera::count("GPIODrvPMU1: Initialize VOROD B0 chip rev code 0xc9"), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("GPIODrvPMU1: Initialize VOROD OTP trim value - 0x5"), 1u);
    EXPECT_EQ(Camera::count("Already ACTIVE, skip IDLE to ACTIVE wait"), 1u);
    EXPECT_TRUE(chip.writes().empty());
}

// The chip is never set powered here, so Reset polls for a state that does not come. It must give
// up with status 2 instead of blocking its caller for good.
TEST(GpioDriverVorod, AChipThatNeverReachesIdleEndsTheResetAfterTwentyMs) {
    Camera c;
    sim::VorodChip chip(0x81, 0);
    c.board.spmi(0).add_target(9, &chip);
    uint32_t st = 0;
    uint64_t took = 0;
    c.run([&] {
        CSpmiController* s = spmi(0);
        auto* d = new CGPIODriverVorod("GPIODrvPMU1", nullptr, s);
        const uint64_t t0 = nowUs();
        st = d->Reset(false);
        took = nowUs() - t0;
        delete d;
        delete s;
    });
    EXPECT_EQ(st, 2u);
    // The lower bound shows that the wait used its full time and did not fail on the first poll;
    // the upper one shows that it ended after a single period.
    EXPECT_GE(took, 20000u);
    EXPECT_LT(took, 30000u);  // and the bus accesses around the wait
}

TEST(GpioDriverVorod, VoltageSlotAndBuckCodes) {
    Camera c;
    // Revision code 0x00 makes this an A0 chip, which the slot and clock steps below depend on:
    // two power slots instead of three, and 8 mA as drive code 0.
    sim::VorodChip chip(0x00, 0);
    chip.set_powered();
    // All four low bits start set, so the later result 0x07 shows both that the buck mode change
    // clears bit 3 and that it leaves the lower three alone.
    chip.set_reg(0x230B, 0x0F);
    c.board.spmi(0).add_target(9, &chip);
    uint32_t badDelay = 0, slot2 = 0, clock = 9, gpioIrq = 0, voltage27 = 9;
    c.run([&] {
        CSpmiController* s = spmi(0);
        auto* d = new CGPIODriverVorod("GPIODrvPMU1", nullptr, s);
        d->Initialize();
        // The buck codes fit 3.125 mV steps from 1000 mV: 1500 mV gives 500 / 3.125 = 160. 1800 mV
        // would give 256, which does not fit the byte, so 255 is written.
        d->SetVoltage(17, 1500);
        d->SetVoltage(17, 1800);
        d->SetVoltage(20, 1800);
        d->SetVoltage(26, 1000);
        voltage27 = d->SetVoltage(27, 1000);
        // A delay of 1 has no code and is answered with 1. The delay of 8 on the next line becomes
        // code 4, stored in the upper four bits for slot 1: 4 << 4 = 0x40.
        badDelay = d->PowerOnOffSlotTimingConfigure(1, 0);
        d->PowerOnOffSlotTimingConfigure(8, 1);
        slot2 = d->PowerOnOffSlotConfigure(20, 2);  // A0 has no third slot
        d->PowerOnOffSlotConfigure(20, 1);
        d->BuckConfigure(17, 4, 0);
        clock = d->ClockConfigure(2, true, 8);
        d->Configure(12, 0x440, 0);  // an input: trigger code 0x10, pull 0x04
        d->Configure(6, 1, 0);       // an output
        gpioIrq = d->GpioInterruptRegister(6, reinterpret_cast<volatile unsigned long*>(&clock));
        delete d;
        delete s;
    });
    EXPECT_EQ(chip.written(0x2300), (std::vector<uint8_t>{160, 255}));
    EXPECT_EQ(chip.written(0x6300), (std::vector<uint8_t>{60}));
    EXPECT_EQ(chip.written(0x6900), (std::vector<uint8_t>{120}));
    EXPECT_EQ(voltage27, 0u);
    EXPECT_EQ(badDelay, 1u);
    EXPECT_EQ(chip.reg(0x1260), 0x40);  // code 4 in slot 1's half, written in test mode
    EXPECT_EQ(slot2, 1u);
    EXPECT_EQ(chip.reg(0x1264), 1);     // line 20's slot register
    EXPECT_EQ(chip.reg(0x230B), 0x07);  // attribute 4: the mode bits kept, bit 3 cleared
    // Slot timing is written in the chip's test mode. The mode must be off again even after the
    // refused delay, or later ordinary accesses would reach a chip still in that mode.
    EXPECT_FALSE(chip.test_mode());     // left on every path
    EXPECT_EQ(clock, 0u);
    EXPECT_EQ(chip.reg(0x1F02), 0x01);  // A0: 8 mA is code 0, enabled
    EXPECT_EQ(gpioIrq, 1u);
    // Trigger and pull are combined in one byte, 0x10 | 0x04 = 0x14, and the same byte must stand
    // in both registers of the line.
    EXPECT_EQ(chip.reg(0x1D01 + 3 * 8), 0x14);  // line 12's register A
    EXPECT_EQ(chip.reg(0x1D02 + 3 * 8), 0x14);  // and its register C
}

// Conversions are requested without Initialize, so the trim has to be obtained from the chip by
// the constructor or by the read itself. Using bus 1 also covers a driver on the second
// controller.
TEST(GpioDriverVorod, TemperatureChannelsUseTheChipsTrim) {
    Camera c;
    sim::VorodChip chip(0x10, 0);
    chip.set_powered();
    // The trim is split over two registers with the high byte first: 0x08 and 0x00 make 0x800.
    chip.set_reg(0x4064, 0x08);
    chip.set_reg(0x4065, 0x00);  // trim 0x800
    chip.set_adc(93, 0x700);     // the last of a channel range
    chip.set_adc(4, 1000);
    chip.set_adc(26, 1000);
    c.board.spmi(1).add_target(9, &chip);
    float temperature = 0, mv = 0, unknown = 9, ldo = 0;
    c.run([&] {
        CSpmiController* s = spmi(1);
        auto* d = new CGPIODriverVorod("GPIODrvPMU2", nullptr, s);
        temperature = d->GetOutputs(93, true);
        mv = d->GetOutputs(4, false);
        ldo = d->GetOutputs(26, false);
        unknown = d->GetOutputs(7, false);
        delete d;
        delete s;
    });
    // The raw value falls as the chip warms. 0x700 is 256 counts below the trim, so the result is
    // 100 + 0.0894 * 256, about 122.9 degrees; a reading equal to the trim would mean 100.
    EXPECT_NEAR(temperature, 100.0f + 0.0894f * (0x800 - 0x700), 0.01f);
    EXPECT_NEAR(mv, 1221.0f, 0.01f);
    // The tight tolerance pins the scale for this channel at 1.221 mV a count. A factor of 5000 /
    // 4095 would give 1221.001, which passes the looser check on channel 4 but not this one.
    EXPECT_NEAR(ldo, 1221.0f, 0.0005f);
    // A channel outside the known ranges yields 0.0 with one complaint in the log, so a caller
    // cannot tell it from a true zero by the value alone.
    EXPECT_EQ(unknown, 0.0f);
    EXPECT_EQ(Camera::count("GPIODrvPMU2 unsupported ADC channel 7"), 1u);
}

// The diagnostics: code 1 shows the clock outputs' configuration and their
// lock, and with the confirmation writes the four bytes (the first to
// 0x1F00) between an unlock and a lock; 0xADC with 0xCA1B converts the 43
// channels 0-6, 18-39, 50, 88-93, 112-116, 153 and 154 in that order.
TEST(GpioDriverVorod, DiagnosticsShowAndWriteTheClockOutputsAndScanTheAdc) {
    Camera c;
    sim::VorodChip chip(0xC9, 0);
    chip.set_powered();
    // Each register holds the low byte of its own address, so the printed line reveals any swapped
    // or shifted read.
    for (uint16_t r = 0x1F00; r <= 0x1F04; ++r) chip.set_reg(r, static_cast<uint8_t>(r & 0xFF));
    chip.set_reg(0x1FFF, 0x07);
    c.board.spmi(0).add_target(9, &chip);
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    c.run([&] {
        CSpmiController* s = spmi(0);
        auto* d = new CGPIODriverVorod("GPIODrvPMU1", nullptr, s);
        // Without the confirmation word the call may only show the registers; the exact write list
        // compared below would expose a stray write from this first call.
        d->SpecialFn(1, 0, 0, 0);
        d->SpecialFn(1, 0x11223344, CGPIODriverVorod::kClockWriteConfirm, 0);
        // The list is copied before the ADC scan, so that accesses made by the conversions do not
        // enter the comparison.
        writes = chip.writes();
        d->SpecialFn(0xADC, 0xCA1B, 0, 0);
        delete d;
        delete s;
    });
    EXPECT_EQ(Camera::count("GPIODrvPMU1: CLKO Cfg {00, 01, 02, 03}, 04 lock 07"), 1u) << fwtest::gPrinted;
    // Unlocking clears bit 2 of the lock register, 0x07 to 0x03, and the last write puts it back.
    // The argument 0x11223344 is spent from its top byte down, 0x11 to 0x1F00 and 0x44 to 0x1F03.
    const std::vector<std::pair<uint16_t, uint8_t>> want = {{0x1FFF, 0x03}, {0x1F00, 0x11}, {0x1F01, 0x22},
                                                            {0x1F02, 0x33}, {0x1F03, 0x44}, {0x1FFF, 0x07}};
    EXPECT_EQ(writes, want);
    std::string order;
    for (size_t at = fwtest::gPrinted.find(" ADC read["); at != std::string::npos;
         at = fwtest::gPrinted.find(" ADC read[", at + 1)) {
        // The searched text is ten characters long, so the channel number starts at at + 10 and
        // runs to the next comma. Changing the log format means changing this offset too.
        const size_t from = at + 10;
        order += fwtest::gPrinted.substr(from, fwtest::gPrinted.find(',', from) - from) + " ";
    }
    std::string expected;
    for (int ch = 0; ch <= 6; ++ch) expected += std::to_string(ch) + " ";
    for (int ch = 18; ch <= 39; ++ch) expected += std::to_string(ch) + " ";
    expected += "50 ";
    for (int ch = 88; ch <= 93; ++ch) expected += std::to_string(ch) + " ";
    for (int ch = 112; ch <= 116; ++ch) expected += std::to_string(ch) + " ";
    expected += "153 154 ";
    EXPECT_EQ(order, expected);
}

// A chip that is on is not reset through its ISP line; one that is off is,
// and the lines that follow the chip differ between reset and initialise.
TEST(GpioDriverVorod, BoardSequencesFollowTheChipsState) {
    // The reset field selects Reset or Initialize for the case. The two line values are compared
    // only for the second chip, so the zeros in the K9x row are placeholders that no check reads.
    struct {
        uint32_t id;
        bool secondChip, powered, reset;
        std::vector<unsigned> ispHigh;  // ISP lines driven high
        uint8_t line28, line18;         // the chip's lines 28 and 18 afterwards
    } const cases[] = {
        {226, true, true, true, {}, 1, 1},        // Y62B PMU2 reset: entries 50 and 43
        {226, true, true, false, {}, 1, 0},       // initialise: entry 50 only
        {226, true, false, false, {5}, 1, 0},     // off: its reset line (entry 3, ISP.5) first
        {84, false, false, false, {5, 6}, 0, 0},  // K9x PMU1 off: both bridge resets (entries 2, 3)
    };
    for (const auto& k : cases) {
        Camera c;
        sim::VorodChip chip(0xC9, 0);
        if (k.powered) chip.set_powered();
        c.board.spmi(k.secondChip ? 1 : 0).add_target(9, &chip);
        c.run([&] {
            CEnvironment env("env", 16, false);
            CConnectivityTable* t = BoardConnectivityTableCreate(k.id, nullptr);
            t->GpioMapInit(nullptr);
            CSpmiController* s = spmi(k.secondChip ? 1 : 0);
            // The two branches create unrelated pointer types, so one of them is cast to the
            // common base; otherwise the conditional expression would not compile.
            CGPIODriver* d = k.id == 226
                                 ? static_cast<CGPIODriver*>(new CGPIODriverY62BVorodPMU2("GPIODrvPMU2", nullptr, s))
                                 : new CGPIODriverK9xVorodPMU1("GPIODrvPMU1", nullptr, s);
            // The driver is entered in the table before its sequence runs, because the sequence
            // addresses lines by map entry, and entry 50 is a line of this very chip. Without the
            // driver in the table such a step would have nothing to act on.
            t->GpioDriverAppend(d);
            if (k.reset) d->Reset();
            else d->Initialize();
            delete d;
            delete s;
            delete t;
            // The ISP driver is a single shared instance that the table does not take with it. It
            // is deleted per case so that the next one starts with fresh line state.
            delete CGPIODriverISP::Instance();
        });
        std::vector<unsigned> high;
        // Lines are collected in rising order, so the expected lists in the cases have to be
        // sorted as well.
        for (unsigned line = 4; line < 20; ++line)
            if (c.board.isp_gpio().high(line)) high.push_back(line);
        EXPECT_EQ(high, k.ispHigh) << k.id << " " << k.reset;
        if (k.secondChip) {
            EXPECT_EQ(chip.reg(0x120C), k.line28) << k.reset;
            EXPECT_EQ(chip.reg(0x1201), k.line18) << k.reset;
        }
    }
}

// ---- the power supply's task and rail bookkeeping

constexpr uint32_t kRails3[3] = {ePowerRailSensor, ePowerRailFocus, ePowerRailStrobe};

// The smallest supply that can run the real command task. Run is called from this constructor and
// not from the base, because virtual calls made while the base is being built would miss the
// overrides below.
class CTestSupply : public CPowerSupply {
public:
    CTestSupply() : CPowerSupply("TestSupply", nullptr, 0xffff) { Run(); }
    // The command word carries the channel in its top byte and one bit per rail below. The mask
    // 0xD keeps rails 0, 2 and 3: channel 1 with all rails becomes 0x0100000D, while rail 1 leaves
    // just 0x01000000. ePowerRailAll is tested first because it is no shift count.
    uint32_t ConvertPowerRailBitfields(unsigned long channel, ePowerRail rail) override {
        const uint32_t mask = 0xD;
        return static_cast<uint32_t>(channel << 24) | (rail == ePowerRailAll ? mask : (1u << rail) & mask);
    }
    // A first initialisation adds 1 and a repeated one adds 10, so a total of 11 means one of each
    // and cannot arise from two of the same kind.
    void CmdInit(bool reinit) override { inits += reinit ? 10 : 1; }
    int inits = 0;
};

// A device that records its switching as a sign and a tag in a log shared with the other devices,
// so that the order across devices can be compared as one string. The log is borrowed and must
// outlive the device.
class CTestDevice : public CDeviceDriverPeripheral {
public:
    CTestDevice(std::string* log, const char* tag)
        : CDeviceDriverPeripheral("Dev", nullptr, kDeviceIdNone, nullptr), mLog(log), mTag(tag) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void PowerOn() override { *mLog += std::string("+") + mTag; }
    void PowerOff() override { *mLog += std::string("-") + mTag; }

private:
    std::string* mLog;
    const char* mTag;
};

TEST(PowerSupply, TheTaskSwitchesRegisteredDevicesInRailOrder) {
    Camera c;
    std::string log;
    bool allOn = false, afterOff = true, emptyChannel = false, resetClears = false, temporary = false;
    int inits = 0;
    c.run([&] {
        auto* ps = new CTestSupply();
        ps->WaitTaskReady();
        EXPECT_EQ(CPowerSupply::instance, ps);
        ps->Init();
        // The supply is handed the addresses of these stack objects. They live to the end of the
        // lambda, past the deletion of the supply, so the task does not meet a dead device.
        CTestDevice sensor(&log, "s"), strobe(&log, "f");
        ps->RegisterDevice(&sensor, 1, ePowerRailSensor);
        ps->RegisterDevice(&strobe, 1, ePowerRailStrobe);
        // Nothing is registered on channel 2, and the answer is yes: the question is whether any
        // registered device is still off, and an empty channel has none.
        emptyChannel = ps->IsPowerOn(2, ePowerRailAll);
        ps->TurnOnPower(1, ePowerRailAll);
        allOn = ps->IsPowerOn(1, ePowerRailAll) && ps->IsPowerOn(1, ePowerRailStrobe);
        ps->TurnOffPower(1, ePowerRailAll);
        afterOff = ps->IsPowerOn(1, ePowerRailSensor);
        // The top byte names channel 7, beyond the last channel, 5. The word is sent past the
        // checks of TurnOnPower, so the task itself has to drop it.
        ps->TurnOnDevicePower((7u << 24) | 1u);  // no such channel: dropped
        // Preset to true, so that reading false afterwards proves that the call stored the rail's
        // earlier state.
        bool was = true;
        ps->TurnOnRailTemporarily(&was, 1, ePowerRailSensor);
        temporary = !was && ps->IsPowerOn(1, ePowerRailSensor);
        // The saved state was off, so restoring switches the sensor off again. With a saved state
        // of on, the rail would have to stay on.
        ps->RestoreTemporaryRailState(was, 1, ePowerRailSensor);
        ps->TurnOnPower(1, ePowerRailSensor);
        ps->Reset();
        // Reset is carried out by the task, so its effects may be checked only after this wait.
        ps->WaitHWReady();
        resetClears = !ps->IsPowerOn(1, ePowerRailSensor) && ps->GetPowerOnTimeCode(3) == ~0ull;
        inits = ps->inits;
        delete ps;
        EXPECT_EQ(CPowerSupply::instance, nullptr);
    });
    EXPECT_TRUE(emptyChannel);
    EXPECT_TRUE(allOn);
    EXPECT_FALSE(afterOff);
    EXPECT_TRUE(temporary);
    EXPECT_TRUE(resetClears);
    // Traced by call: all on gives +s+f, all off -f-s in reverse, the temporary switch +s and its
    // restore -s, the last switch-on +s. Reset adds nothing: it forgets the on state without
    // calling PowerOff on the device.
    EXPECT_EQ(log, "+s+f-f-s+s-s+s");
    EXPECT_EQ(Camera::count("CmdTurnOnDevicePower: ch 7"), 0u);  // the task dropped it
    EXPECT_EQ(inits, 11);
}

TEST(PowerSupply, TokenListsMapAndSwitchTheirLines) {
    Camera c;
    sPowerRailInfo info;
    // Filling with ones marks the fields no token has set; an untouched 16-bit field then reads
    // 0xFFFF, which cannot be confused with an entry number used here.
    memset(&info, 0xFF, sizeof info);
    c.run([&] {
        auto* ps = new CTestSupply();
        // The unknown token stands between valid ones to show that it is reported and skipped
        // without ending the list, whereas kRailEnd does end it even though another entry follows.
        const sPowerRailDescr list[] = {{RailToken(1), 7},  {0x12345678, 9}, {RailToken(2), 13},
                                        {RailToken(9), 32}, {kRailEnd, 0},   {RailToken(3), 99}};
        ps->PowerRailMapping(list, &info);
        delete ps;
    });
    EXPECT_EQ(info.line1, 7);
    EXPECT_EQ(info.line2, 13);
    EXPECT_EQ(info.line9, 32);
    EXPECT_EQ(info.line3, 0xFFFF);  // after the end mark: not taken
    EXPECT_EQ(Camera::count("Unsupported power rail token 12345678"), 1u);
}

// A device whose power-on takes a while, so that senders pile up.
class CSlowDevice : public CDeviceDriverPeripheral {
public:
    CSlowDevice() : CDeviceDriverPeripheral("Slow", nullptr, kDeviceIdNone, nullptr) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    // The pause gives up the processor while the command is still running, which lets the other
    // senders queue their own commands behind it.
    void PowerOn() override { ZIV_scheduler_pause(2000); }
};

// Nine senders, eight reply semaphores: each returns only after its own
// command ran, the ninth after waiting for a free one.
TEST(PowerSupply, ConcurrentSendersEachWaitForTheirOwnCommand) {
    Camera c;
    // These are static because the thread body is converted to a plain function pointer and so
    // cannot capture locals.
    static CTestSupply* ps;
    static volatile int done;
    static volatile bool ownDone[9];
    c.run([&] {
        CSlowDevice devices[9];
        ps = new CTestSupply();
        ps->WaitTaskReady();
        done = 0;
        for (int i = 0; i < 9; ++i) {
            ownDone[i] = false;
            // Nine different pairs of channel and rail: sender 5, for example, gets channel 5 / 3
            // = 1 and rail index 5 % 3 = 2, the strobe. Since no two share a rail, one sender's
            // success cannot hide another's early return.
            ps->RegisterDevice(&devices[i], i / 3, static_cast<ePowerRail>(kRails3[i % 3]));
        }
        // The index travels by value inside the pointer argument; passing the address of i would
        // let a thread read a number the loop has since changed.
        for (intptr_t i = 0; i < 9; ++i)
            ZIV_thread_create(
                "sender",
                [](void* arg) {
                    const int k = static_cast<int>(reinterpret_cast<intptr_t>(arg));
                    const auto rail = static_cast<ePowerRail>(kRails3[k % 3]);
                    ps->TurnOnPower(k / 3, rail);
                    // Read at once after the call returns. Had the sender been woken by the reply
                    // to someone else's command, its own rail could still be off here.
                    ownDone[k] = ps->IsPowerOn(k / 3, rail);
                    __atomic_add_fetch(&done, 1, __ATOMIC_ACQ_REL);
                },
                reinterpret_cast<void*>(i), nullptr, 4096, static_cast<int>(30 + 2 * i));  // later senders rank higher
        // Waits in steps of 1000 us, at most 200 of them, against at least 18 ms for nine
        // power-ons of 2 ms. The limit turns a lost reply into a failed count instead of a hang.
        for (int t = 0; t < 200 && done < 9; ++t) ZIV_scheduler_pause(1000);
        delete ps;
    });
    EXPECT_EQ(done, 9);
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(ownDone[i]) << i;
}

// All rails on reaches every registered device channel by channel (the
// all-ones word would name channel 255), then the hook; all off in reverse
// rail order per channel.
TEST(PowerSupply, AllRailsSwitchEveryRegisteredDevice) {
    Camera c;
    std::string log;
    bool allOn = false, noneAfter = false;
    c.run([&] {
        auto* ps = new CTestSupply();
        ps->WaitTaskReady();
        CTestDevice a(&log, "0s"), b(&log, "0f"), d(&log, "5s");
        ps->RegisterDevice(&a, 0, ePowerRailSensor);
        ps->RegisterDevice(&b, 0, ePowerRailStrobe);
        ps->RegisterDevice(&d, 5, ePowerRailSensor);
        ps->TurnOnAllRail();
        // Switching all rails on does not by itself promise completion, so the state is read only
        // after this wait.
        ps->WaitHWReady();
        allOn = ps->IsPowerOn(0, ePowerRailAll) && ps->IsPowerOn(5, ePowerRailSensor);
        ps->TurnOffAllRail();
        noneAfter = !ps->IsPowerOn(0, ePowerRailSensor) && !ps->IsPowerOn(5, ePowerRailSensor);
        delete ps;
    });
    EXPECT_TRUE(allOn);
    EXPECT_TRUE(noneAfter);
    // Channels go upwards in both directions; only the rails within a channel are reversed.
    // Channel 0 therefore ends with -0f-0s before channel 5 is switched off.
    EXPECT_EQ(log, "+0s+0f+5s-0f-0s-5s");
    EXPECT_EQ(Camera::count("CmdTurnOnDevicePower: ch 255"), 0u);
}

// A channel whose record names channel 2's rails is switched on as channel 2
// and off as itself.
TEST(PowerSupply, AnAliasedChannelIsPoweredThroughTheChannelItNames) {
    Camera c;
    std::string log;
    bool aliasOn = false, ownOn = true;
    c.run([&] {
        auto* table = new CConnectivityTable("Table", nullptr);
        // The alias is set in the record of channel 1 before the supply exists, and the table is
        // deleted after it, because the supply consults this record when it switches the channel
        // on.
        table->vcList[1].connectivity.powerChannel = 0x0D1AC002;
        auto* ps = new CTestSupply();
        ps->WaitTaskReady();
        CTestDevice two(&log, "2"), one(&log, "1");
        ps->RegisterDevice(&two, 2, ePowerRailSensor);
        ps->RegisterDevice(&one, 1, ePowerRailSensor);
        ps->TurnOnPower(1, ePowerRailAll);
        aliasOn = ps->IsPowerOn(2, ePowerRailSensor);
        ownOn = ps->IsPowerOn(1, ePowerRailSensor);
        ps->TurnOffPower(1, ePowerRailAll);
        delete ps;
        delete table;
    });
    EXPECT_TRUE(aliasOn);
    EXPECT_FALSE(ownOn);
    // The two directions do not cancel out: channel 2 is switched on and stays on, while the
    // device of channel 1 gets a PowerOff without ever having had a PowerOn.
    EXPECT_EQ(log, "+2-1");
}

// Out-of-range channels and rails change nothing; the SN657095 probe.
TEST(PowerSupply, OutOfRangeNumbersAreRefusedAndTheCompanionIsProbed) {
    Camera c;
    std::string log;
    sim::PowerChip8 companion;
    companion.set_reg(0x00, 0x84);
    c.board.smbus(1).add_target(0x48, &companion);
    uint32_t badRegister = 9, badRail = 9;
    bool found = false, wrongId = true, absent = true;
    // The odd start value shows whether a failed probe writes to the caller's address; it must
    // still be 0x11 after both failures.
    uint8_t address = 0, untouched = 0x11;
    uint32_t errors = 9;
    c.run([&] {
        auto* ps = new CTestSupply();
        CTestDevice sensor(&log, "s");
        ps->RegisterDevice(&sensor, 0, ePowerRailSensor);
        // Channel 6 is one past the last, and ePowerRailAll names no single rail to register
        // under. Each call returns 0 when refused, so the sum is 0 only if both were.
        badRegister = ps->RegisterDevice(&sensor, 6, ePowerRailSensor) + ps->RegisterDevice(&sensor, 0, ePowerRailAll);
        ps->TurnOnPower(0, static_cast<ePowerRail>(7));
        // This calls the command body directly on the test's thread, bypassing the queue, so the
        // body needs its own range check on the rail.
        badRail = ps->CmdTurnOnPower(0, static_cast<ePowerRail>(0x80000000u));
        ps->TurnOnDevicePower(0xFF00000Fu);  // channel 255
        // The word for channel 255 is only queued by the line above; without the wait the empty
        // log could merely mean that the task had not reached it yet.
        ps->WaitHWReady();
        CSMBusController* smb = Camera::bus(1);
        found = CPowerSupplySN657095::IsPresent(smb, &address);
        // A chip that answers with another identity must be refused just like one that does not
        // answer, or an unrelated device at this address would pass for the companion.
        companion.set_reg(0x00, 0x85);
        wrongId = CPowerSupplySN657095::IsPresent(smb, &untouched);
        companion.set_present(false);
        absent = CPowerSupplySN657095::IsPresent(smb, &untouched);
        errors = smb->ErrorCountGet();
        delete smb;
        delete ps;
    });
    EXPECT_EQ(badRegister, 0u);
    EXPECT_EQ(badRail, 0u);
    EXPECT_EQ(log, "");
    EXPECT_TRUE(found);
    EXPECT_EQ(address, 0x48);
    EXPECT_FALSE(wrongId);
    EXPECT_FALSE(absent);
    EXPECT_EQ(untouched, 0x11);
    // An absent companion is a normal outcome, so probing for it must not count as a bus error.
    EXPECT_EQ(errors, 0u);
}

// ---- boards

// The board's table and map, its bridge drivers on the chips of both SPMI
// buses (brought up as already on), then its power supply, initialised.
template <class Pmu1, class Pmu2>
void onPowerBoard(Camera& c, uint32_t id, uint32_t rev, const std::function<void(CPowerSupply*)>& body) {
    c.run(
        [&] {
            CEnvironment env("env", 16, false);
            // The revision is boot argument 12, counted from 0, so 13 words have to be declared as
            // copied for it to be seen. This must happen before the table and the supply are made,
            // as their steps depend on the revision.
            env.BootArgs()[12] = rev;
            env.BootArgsCopied(13);
            CConnectivityTable* t = BoardConnectivityTableCreate(id, nullptr);
            t->GpioMapInit(nullptr);
            CSpmiController* s0 = spmi(0);
            CSpmiController* s1 = spmi(1);
            CGPIODriver* p1 = new Pmu1("GPIODrvPMU1", nullptr, s0);
            CGPIODriver* p2 = nullptr;
            // The void case stands for a board with one bridge chip. The discarded branch is not
            // instantiated, which it has to be, since an object of type void cannot be created.
            if constexpr (!std::is_same_v<Pmu2, void>) p2 = new Pmu2("GPIODrvPMU2", nullptr, s1);
            for (CGPIODriver* d : {p1, p2}) {
                if (!d) continue;
                d->DbgLevelSet(20);  // warnings on
                d->Initialize();
                t->GpioDriverAppend(d);
            }
            // The name passed in has no effect, as the board's supply chooses its own. All drivers
            // are already in the table, because the power-up steps look them up there.
            CPowerSupply* ps = t->PowerDiscover("ignored", nullptr);
            ps->WaitTaskReady();
            ps->Init();
            body(ps);
            // Teardown runs against the order of use: the supply and its task first, then the
            // drivers, then the controllers the drivers talk through, and the table last of these.
            delete ps;
            delete p2;
            delete p1;
            delete s1;
            delete s0;
            delete t;
            delete CGPIODriverISP::Instance();
        },
        2000000);
}

TEST(BoardPower, K9xOverwritesOnlyTheChipsWhoseTrimAsksForIt) {
    // The cases sit on both sides of each chip's limit: trim 5 is left alone and 4 overwritten on
    // the first chip, 3 left alone and 2 overwritten on the second. Code 128 is 1000 + 128 * 3.125
    // = 1400 mV.
    struct {
        uint8_t trim1, trim2;
        std::vector<uint8_t> buck1, buck2;
    } const cases[] = {
        {5, 3, {}, {}},
        {4, 2, {128}, {128}},
        {5, 0, {}, {128}},
    };
    for (const auto& k : cases) {
        Camera c;
        sim::VorodChip chip1(0xC9, k.trim1), chip2(0xC9, k.trim2);
        chip1.set_powered();
        chip2.set_powered();
        c.board.spmi(0).add_target(9, &chip1);
        c.board.spmi(1).add_target(9, &chip2);
        onPowerBoard<CGPIODriverK9xVorodPMU1, CGPIODriverK9xVorodPMU2>(c, 84, 0, [](CPowerSupply*) {});
        EXPECT_EQ(chip1.written(0x2300), k.buck1) << int(k.trim1);
        EXPECT_EQ(chip2.written(0x2300), k.buck2) << int(k.trim2);
        // The final switches run whatever the trims: entries 16 and 39, the two bucks.
        EXPECT_EQ(chip1.reg(0x1200), 1) << int(k.trim1);
        EXPECT_EQ(chip2.reg(0x1200), 1);
        EXPECT_EQ(Camera::count("Vorod PMU1 OTP Overwrite. trimcode 4"), k.trim1 == 4 ? 1u : 0u);
        EXPECT_EQ(Camera::count("K9x CmdInit: TS: "), 1u) << fwtest::gPrinted;
    }
}

// The power-up steps and the GPIO maps come from separate tables: no step
// may ask a bridge line for what that line cannot do (a voltage of a
// non-regulator, a clock of a non-clock, a slot of a clock, a buck mode of
// an LDO).
template <class Pmu1, class Pmu2>
void expectStepsFitTheirLines(uint32_t id, uint32_t rev) {
    Camera c;
    sim::VorodChip chip1(0xC9, 0), chip2(0xC9, 0);  // trim 0: every overwrite step runs
    chip1.set_powered();
    chip2.set_powered();
    c.board.spmi(0).add_target(9, &chip1);
    c.board.spmi(1).add_target(9, &chip2);
    onPowerBoard<Pmu1, Pmu2>(c, id, rev, [](CPowerSupply*) {});
    // These counts mean something only because onPowerBoard raises the drivers' debug level first;
    // at a level that hides warnings they would be 0 for a wrong table as well.
    for (const char* complaint : {"unable to set voltage", "unable to set clk drive strength", "unable to set buck",
                                  "is not POWERONOFF_SLOT configurable", "unsupported for index"})
        EXPECT_EQ(Camera::count(complaint), 0u) << id << ": " << complaint << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("CmdInit Missing GPIO LUT"), 0u) << id;
}

TEST(BoardPower, PowerUpStepsFitTheLinesTheyDrive) {
    // Each call pairs a board id with its own driver classes and a revision. A new board needs a
    // line here, or its steps are not compared with its map.
    expectStepsFitTheirLines<CGPIODriverVorodPMUKaltro1, CGPIODriverVorodPMUKaltro2>(65763, 0);
    expectStepsFitTheirLines<CGPIODriverY61AVorodPMU1, void>(224, 0);
    expectStepsFitTheirLines<CGPIODriverY62AVorodPMU1, CGPIODriverY62AVorodPMU2>(225, 0x10);
    expectStepsFitTheirLines<CGPIODriverY62BVorodPMU1, CGPIODriverY62BVorodPMU2>(226, 0x10);
    expectStepsFitTheirLines<CGPIODriverY63BVorodPMU1, CGPIODriverY63BVorodPMU2>(227, 0x21);
    expectStepsFitTheirLines<CGPIODriverK9xVorodPMU1, CGPIODriverK9xVorodPMU2>(84, 0);
}

TEST(BoardPower, Y63BRevisionsTradeTheBuckVoltages) {
    // Revision 0x31 and the older two exchange the roles of the bucks: the one that is written
    // twice starts at code 201, and the on states change sides with it. The trims 0, 2 and 4 cover
    // the inside and both outsides of the range 1 to 3.
    struct {
        uint32_t rev;
        uint8_t trim;
        std::vector<uint8_t> buck1, buck2;
        uint8_t on1, on2, ldo28;
    } const cases[] = {
        {0x31, 0, {201, 96}, {201}, 1, 0, 126},
        {0x21, 2, {201, 201}, {96}, 0, 1, 125},
        {0x11, 4, {201, 201}, {96}, 0, 1, 126},
    };
    for (const auto& k : cases) {
        Camera c;
        sim::VorodChip chip1(0xC9, k.trim), chip2(0xC9, 0);
        chip1.set_powered();
        chip2.set_powered();
        // Bit 3 starts set on both chips so that its clearing by mode 4 can be seen; from a zero
        // register the step would leave no trace.
        chip1.set_reg(0x230B, 0x08);
        chip2.set_reg(0x230B, 0x08);
        c.board.spmi(0).add_target(9, &chip1);
        c.board.spmi(1).add_target(9, &chip2);
        uint32_t railLines[3] = {};
        onPowerBoard<CGPIODriverY63BVorodPMU1, CGPIODriverY63BVorodPMU2>(c, 227, k.rev, [&](CPowerSupply* ps) {
            void* list = nullptr;
            sPowerRailInfo info;
            memset(&info, 0xFF, sizeof info);
            // If the board had no list for this rail, info would keep its 0xFFFF marks and the
            // entry numbers compared below would fail.
            if (ps->GetPowerRail(0, ePowerRailSensor, &list)) ps->PowerRailMapping(list, &info);
            railLines[0] = info.line1;
            railLines[1] = info.line4;
            railLines[2] = info.line5;
            // This runs after power-up and writes the same LDO register again. The register's
            // final value therefore tests the raised level, while the first recorded write tests
            // the power-up level.
            ps->MiscOutputSet(ePowerOutputAnalog2, 0, 1, 0);  // the wide camera's raised second supply
        });
        // In 10 mV steps from 1200 mV, (2750 - 1200) / 10 = 155, used for trims 1 to 3; other
        // trims get one step more, 156.
        EXPECT_EQ(chip1.reg(0x6700), k.trim >= 1 && k.trim <= 3 ? 155 : 156) << int(k.trim);  // 2750 / 2760 mV
        EXPECT_EQ(railLines[0], 33u);  // channel 0: clock, second analog, digital
        EXPECT_EQ(railLines[1], 28u);
        EXPECT_EQ(railLines[2], 42u);
        // Mode 2 for the buck that starts low, then mode 4 (bit 3 cleared) for both.
        const bool swapped = k.rev != 0x31;
        // From 0x08, mode 2 sets the low bits to 2 and mode 4 then clears bit 3, leaving 0x02. The
        // chip that gets mode 4 alone goes from 0x08 to 0x00.
        EXPECT_EQ(chip1.reg(0x230B), swapped ? 0x02 : 0x00) << std::hex << k.rev;
        EXPECT_EQ(chip2.reg(0x230B), swapped ? 0x00 : 0x02) << std::hex << k.rev;
        EXPECT_EQ(chip1.written(0x2300), k.buck1) << std::hex << k.rev;
        EXPECT_EQ(chip2.written(0x2300), k.buck2) << std::hex << k.rev;
        EXPECT_EQ(chip1.reg(0x1200), k.on1) << std::hex << k.rev;  // entry 21
        EXPECT_EQ(chip2.reg(0x1200), k.on2) << std::hex << k.rev;  // entry 42
        // The first write is the power-up level on the same scale: 125 is 2450 mV for trim 2, and
        // 126 is 2460 mV for trims 0 and 4.
        EXPECT_EQ(chip1.written(0x6700).at(0), k.ldo28) << std::hex << k.rev;
        // The second chip's sequencing slots are timed first.
        EXPECT_EQ(chip2.reg(0x1260), 0x87);
    }
}

TEST(BoardPower, Y61APowerUpProgramsItsOneBridgeChip) {
    Camera c;
    sim::VorodChip chip(0x81, 0);
    chip.set_powered();
    c.board.spmi(0).add_target(9, &chip);
    onPowerBoard<CGPIODriverY61AVorodPMU1, void>(c, 224, 0, [](CPowerSupply*) {});
    // (1300 - 1000) / 3.125 = 96. A single entry in the list also shows that power-up writes this
    // buck once and does not step through another voltage.
    EXPECT_EQ(chip.written(0x2300), (std::vector<uint8_t>{96}));  // entry 21, the buck: 1300 mV
    EXPECT_EQ(chip.reg(0x6300), 60);                              // entry 24, LDO line 20: 1800 mV
    EXPECT_EQ(chip.reg(0x1270), 1);                               // entry 10 (line 6) in slot 1
    EXPECT_EQ(chip.reg(0x1F02), 0x00);                            // entry 7, clock 2, off
    EXPECT_EQ(chip.reg(0x120C), 1);                               // entry 31 switched on
    EXPECT_EQ(Camera::count("Missing GPIO LUT or driver"), 0u) << fwtest::gPrinted;
}

TEST(BoardPower, K9xBiasDacCheckPassesAndReportsFaults) {
    Camera c;
    sim::VorodChip chip1(0xC9, 5), chip2(0xC9, 5);
    chip1.set_powered();
    chip2.set_powered();
    c.board.spmi(0).add_target(9, &chip1);
    c.board.spmi(1).add_target(9, &chip2);
    sim::Cd3710Chip dac;
    c.board.smbus(1).add_target(0x40, &dac);
    uint32_t healthy = 9, faulty = 0, missing = 0, fsm = 0;
    bool named = false;
    CSMBusController* smb = nullptr;
    onPowerBoard<CGPIODriverK9xVorodPMU1, CGPIODriverK9xVorodPMU2>(c, 84, 0, [&](CPowerSupply* ps) {
        // The supply made its DAC at its first initialisation; the bus comes
        // now, so initialise again.
        smb = Camera::bus(1);
        // Channel 10 is where the supply looks for the DAC's bus; the rig's bus 1, which carries
        // the chip model, is put in its place.
        SMBusInstanceSet(10, smb);
        ps->Reset();
        ps->WaitHWReady();
        auto* board = static_cast<CPowerSupplyBoard*>(ps);
        named = board->BiasDac() && std::string(board->BiasDac()->Name()) == "CPowerSupplyK9xVSPAD";
        // The healthy check comes first, since the faults set up afterwards would otherwise have
        // no clean result to be compared with.
        healthy = ps->ValidateConfig();
        dac.set_reg(0x55, 0x80);
        fsm = ps->ValidateConfig();
        // Setting bit 3 again ends the state machine fault, so the next result can come only from
        // the fault bit raised on the following line.
        dac.set_reg(0x55, 0x88);
        dac.raise(1, 0x08);
        faulty = ps->ValidateConfig();
        // Taking the channel away stands for a bus that was never set up. The check must report it
        // as missing and not call through a null pointer.
        SMBusInstanceSet(10, nullptr);
        missing = ps->ValidateConfig();
        delete smb;  // the DAC keeps the pointer but is not used again
    });
    EXPECT_TRUE(named);
    EXPECT_EQ(dac.reg(0x1F), 41);   // 6800 mV
    EXPECT_EQ(dac.reg(0x26), 175);  // -19750 mV
    EXPECT_EQ(healthy, 0u) << fwtest::gPrinted;
    EXPECT_EQ(fsm, 0x80000u);
    EXPECT_EQ(Camera::count("VOVO FSM Fault!"), 1u);
    // All three failures return the same bit, 0x80000, so only the log messages tell a state
    // machine fault, a decoded fault and a missing bus apart.
    EXPECT_EQ(faulty, 0x80000u);
    EXPECT_EQ(Camera::count("VOVO Fault Decode 0x44 bit 3: VNEG_UV (Under-voltage)"), 1u);
    EXPECT_EQ(missing, 0x80000u);
    EXPECT_EQ(Camera::count("VOVO I2C Missing!"), 1u);
}

// The rail lists and the GPIO maps come from separate tables: every line a
// rail list names must be of the kind its token says (by the net's name).
TEST(BoardPower, RailListsNameLinesOfTheirKind) {
    auto fits = [](uint32_t kind, const std::string& net) {
        auto has = [&](const char* part) { return net.find(part) != std::string::npos; };
        auto ends = [&](const char* tail) {
            const std::string t(tail);
            // The length is compared first because the subtraction is unsigned: for a net shorter
            // than the tail it would wrap to a huge position and compare would throw.
            return net.size() >= t.size() && net.compare(net.size() - t.size(), t.size(), t) == 0;
        };
        switch (kind) {
            case 1: return has("CLK");
            case 2: return ends("SHDN") || ends("SHUTDOWN") || ends("SHTDWN") || ends("FTCAM_RESET");
            case 4: return has("AVDD");
            case 9: return has("VCM");
            case 10: return has("VOVO_EN");
            case 3:
            case 5:
            case 7: return true;    // supplies and enables go by many names
            default: return false;  // no board uses another kind
        }
    };
    // Each id gets a fresh camera, environment and table, since the supply and several drivers are
    // single instances that would otherwise carry over from the board before.
    for (uint32_t id : {65763u, 224u, 225u, 226u, 227u, 228u, 11u, 84u, 1u, 2u, 245u}) {
        Camera c;
        c.run([&] {
            CEnvironment env("env", 16, false);
            CConnectivityTable* t = BoardConnectivityTableCreate(id, nullptr);
            t->GpioMapInit(nullptr);
            CPowerSupply* ps = t->PowerDiscover("ignored", nullptr);
            size_t lines = 0;
            for (unsigned long ch = 0; ch < 6; ++ch) {
                for (uint32_t rail = 0; rail < 6; ++rail) {
                    void* list = nullptr;
                    if (!ps->GetPowerRail(ch, static_cast<ePowerRail>(rail), &list)) continue;
                    for (auto* p = static_cast<const sPowerRailDescr*>(list); p->token != kRailEnd; ++p, ++lines) {
                        const sGpioMapEntry* e = t->GpioEntryGet(p->value);
                        // A null entry would be dereferenced by the next check, so this one leaves
                        // the lambda at once instead of continuing.
                        ASSERT_NE(e, nullptr) << id << " ch " << ch << " entry " << p->value;
                        // The kind is the low 16 bits of the token; the rest only marks the word
                        // as a token and is not compared.
                        EXPECT_TRUE(fits(p->token & 0xFFFF, e->net))
                            << id << " ch " << ch << " rail " << rail << " kind " << (p->token & 0xFFFF) << " "
                            << e->net;
                    }
                }
            }
            // Both sides are truth values, so this fails in two ways: when another board's lists
            // turn out empty, and when Kaltro gains entries without this line being changed.
            EXPECT_EQ(lines == 0, id == 65763u) << id;  // Kaltro's lists are empty
            delete ps;
            delete CGPIODriverNCP6904::Instance();
            delete CGPIODriverSN657098::Instance();
            delete t;
            delete CGPIODriverISP::Instance();
        });
    }
}

TEST(BoardPower, Y61AActuatorSupplyOnTheBusSevenExpander) {
    Camera c;
    sim::QuavChip quav;
    c.board.smbus(3).add_target(0x75, &quav);
    uint32_t set = 0, level = 0, refused = 9, unknown = 9, analog = 0;
    c.run([&] {
        CEnvironment env("env", 16, false);
        CSMBusController* smb = Camera::bus(3);
        // The bus is published as channel 7 before the map is built, so that the expander's driver
        // can find it when the map is appended.
        SMBusInstanceSet(7, smb);
        CConnectivityTable* t = BoardConnectivityTableCreate(224, nullptr);
        t->GpioMapInit(nullptr);
        t->GpioMapAppend(nullptr);
        CPowerSupply* ps = t->PowerDiscover("ignored", nullptr);
        ps->WaitTaskReady();
        set = ps->MiscOutputSet(ePowerOutputActuator, 1800.0f, 0, 0);
        level = ps->MiscOutputSet(ePowerOutputActuatorLevel, 0, 1, 0);  // the raised level, 2900 mV
        // A negative voltage has no code and must be refused before it is converted. The exact
        // list of two codes below also proves that this call wrote nothing.
        refused = ps->MiscOutputSet(ePowerOutputActuator, -5.0f, 0, 0);
        unknown = ps->MiscOutputSet(static_cast<ePowerOutputSrc>(9), 0, 0, 0);
        analog = ps->MiscOutputSet(ePowerOutputAnalog2, 0, 1, 3);  // channel 3 has no second supply
        ZIV_scheduler_pause(2000);
        delete ps;
        delete CGPIODriverQuav::Instance();
        delete t;
        delete CGPIODriverISP::Instance();
        delete smb;
    });
    std::vector<uint8_t> codes;
    // Filters the expander's traffic down to one register: a three-byte write consists of the two
    // address bytes 0x20 and 0x00 and then the code.
    for (const auto& w : quav.writes())
        if (w.size() == 3 && w[0] == 0x20 && w[1] == 0x00) codes.push_back(w[2]);
    EXPECT_EQ(codes, (std::vector<uint8_t>{48, 194}));
    EXPECT_EQ(set, 1u);
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(unknown, 0u);
    EXPECT_EQ(analog, 0u);
}

TEST(BoardPower, MeasurementReadsGoToTheirBridgeChip) {
    Camera c;
    sim::VorodChip chip1(0xC9, 5), chip2(0xC9, 5);
    chip1.set_powered();
    chip2.set_powered();
    // The same channel holds different values on the two chips, so a read sent to the wrong bridge
    // gives the other's result: 1000 counts make 1221 mV, 2000 make 2442.
    chip1.set_adc(4, 1000);
    chip2.set_adc(4, 2000);
    c.board.spmi(0).add_target(9, &chip1);
    c.board.spmi(1).add_target(9, &chip2);
    uint32_t first = 0, second = 0, other = 0, listing = 9, notListing = 9;
    onPowerBoard<CGPIODriverK9xVorodPMU1, CGPIODriverK9xVorodPMU2>(c, 84, 0, [&](CPowerSupply* ps) {
        first = ps->ManualConversionRead(4, 0);
        second = ps->ManualConversionRead(4, 1);
        other = ps->ManualConversionRead(4, 16);  // K9x has no actuator supply reading
        sPowerSupplyMeasurements m{};
        // The first field acts as a selector: -1 asks for the GPIO listing and returns 1, while 0
        // prints no listing and returns 0.
        m.first = -1;
        listing = ps->MeasurementsReadGet(&m);
        m.first = 0;
        notListing = ps->MeasurementsReadGet(&m);
    });
    EXPECT_EQ(first, 1221u);
    EXPECT_EQ(second, 2442u);
    EXPECT_EQ(other, 0xFFFFu);
    EXPECT_EQ(listing, 1u);
    EXPECT_EQ(notListing, 0u);
    EXPECT_NE(fwtest::gPrinted.find("K9x_PP1V8_CAM_PMU2_IO_SW"), std::string::npos);  // the GPIO listing
}

TEST(BoardPower, KaltroSwitchesItsDevicesAndSkipsMissingDrivers) {
    Camera c;
    std::string log;
    c.run([&] {
        CEnvironment env("env", 16, false);
        CConnectivityTable* t = BoardConnectivityTableCreate(65763, nullptr);
        t->GpioMapInit(nullptr);
        CPowerSupply* ps = t->PowerDiscover("ignored", nullptr);
        ps->WaitTaskReady();
        ps->Init();  // no bridge drivers: every bridge step is skipped
        CTestDevice sensor(&log, "s"), strobe(&log, "f"), focus(&log, "a");
        ps->RegisterDevice(&sensor, 0, ePowerRailSensor);
        ps->RegisterDevice(&focus, 0, ePowerRailFocus);
        ps->RegisterDevice(&strobe, 0, ePowerRailStrobe);
        ps->TurnOnPower(0, ePowerRailAll);
        ps->TurnOffPower(0, ePowerRailAll);
        EXPECT_EQ(std::string(ps->Name()), "CPowerSupplyKaltroBoard");
        delete ps;
        delete t;
        delete CGPIODriverISP::Instance();
    });
    // The focus device is registered too but stays out of the log, because this board's word for
    // all rails does not reach it.
    EXPECT_EQ(log, "+s+f-s-f");  // rails 0 and 3 only, the sensor first both ways
    EXPECT_EQ(Camera::count("CmdTurnOnDevicePower: 0x:d TS: "), 1u);
    EXPECT_EQ(Camera::count("Enable WIDE_SHUTDOWN="), 1u) << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("Disable WIDE_SHUTDOWN="), 1u);
    // Entry 27 (a line of the first bridge chip) has a voltage step and two switch steps.
    EXPECT_EQ(Camera::count("CPowerSupplyKaltroBoard: CmdInit Missing GPIO LUT or driver for GPIO 27"), 3u);
    EXPECT_EQ(Camera::count("Missing GPIO LUT or driver for GPIO 10\n"), 1u);  // its last step: it ran to the end
}

TEST(BoardPower, SingleCameraPowerUpFitsTheExpanderLines) {
    for (uint32_t id : {2u, 245u}) {
        Camera c;
        sim::LdoExpanderChip chip(0x05, 0x48, 0x98);
        c.board.smbus(2).add_target(0x48, &chip);
        c.run([&] {
            CSMBusController* smb = Camera::bus(2);
            // The bus has to be in place before GpioMapInit, as the expander's driver is made with
            // the map and is already used three lines further on.
            SMBusInstanceSet(2, smb);
            CConnectivityTable* t = BoardConnectivityTableCreate(id, nullptr);
            t->GpioMapInit(nullptr);
            t->gpioDrivers[1]->DbgLevelSet(20);
            CPowerSupply* ps = t->PowerDiscover("ignored", nullptr);
            ps->WaitTaskReady();
            ps->Init();
            delete ps;
            // The table holds this driver but does not delete it. It goes after the supply, whose
            // task may still use it, and before its bus.
            delete t->gpioDrivers[1];
            delete t;
            delete CGPIODriverISP::Instance();
            delete smb;
        });
        EXPECT_EQ(chip.stored(0x06), (std::vector<uint8_t>{36}))
            << id;                                     // entry 8: LDO1 1800 mV, (1800 - 1600) / 50 + 32
        // Only the two low bits belong to the clock check; the mask keeps the register's other
        // bits from deciding the result.
        EXPECT_EQ(chip.reg(0x03) & 0x03, 0x01) << id;  // entry 11: the clock on
        EXPECT_EQ(Camera::count("cannot set voltage"), 0u) << id;
        EXPECT_EQ(Camera::count("not supported!"), 0u) << id;
    }
}

TEST(BoardPower, K704PowerUpProgramsItsExpander) {
    Camera c;
    sim::LdoExpanderChip chip(0x01, 0x69, 0x00);
    c.board.smbus(2).add_target(0x10, &chip);
    uint32_t bits = 0, outside = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(2);
        SMBusInstanceSet(2, smb);
        CConnectivityTable* t = BoardConnectivityTableCreate(1, nullptr);
        t->GpioMapInit(nullptr);
        CPowerSupply* ps = t->PowerDiscover("ignored", nullptr);
        ps->WaitTaskReady();
        ps->Init();
        bits = ps->ConvertPowerRailBitfields(0, ePowerRailAll);
        outside = ps->ConvertPowerRailBitfields(1, ePowerRailSensor);
        delete ps;
        delete CGPIODriverK704::Instance();
        delete t;
        delete CGPIODriverISP::Instance();
        delete smb;
    });
    // The three LDO codes fit 25 mV steps from 800 mV: 1200 gives 400 / 25 = 16, 2800 gives 80 and
    // 1800 gives 40.
    EXPECT_EQ(chip.stored(0x02), (std::vector<uint8_t>{16}));  // entry 8: LDO1 1200 mV
    EXPECT_EQ(chip.stored(0x03), (std::vector<uint8_t>{80}));  // entry 9: LDO2 2800 mV
    EXPECT_EQ(chip.stored(0x04), (std::vector<uint8_t>{40}));  // entry 10: LDO3 1800 mV
    EXPECT_EQ(chip.stored(0x06), (std::vector<uint8_t>{0}));   // entry 13: the clock off
    EXPECT_EQ(bits, 1u);
    // A channel this board does not have yields a whole zero word, without even the channel in its
    // top byte, so the command names no device at all.
    EXPECT_EQ(outside, 0u);
}

}  // namespace
}  // namespace camtest
