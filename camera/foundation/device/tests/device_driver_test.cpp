// The device-driver base: register tables, bank selection, the error
// count, and the Hz conversion of the camera profile.
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/device_driver.h"
#include "neural/drivers/tests/engine_fixture.h"

namespace neuvar_test {
namespace {

// The least a concrete driver needs: Standby records the requested state in the base's
// mStandbyState and writes no register, so the register log holds nothing but what the code under
// test writes.
class CTestDriver : public CDeviceDriver {
public:
    using CDeviceDriver::CDeviceDriver;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool on) override {
        mStandbyState = on ? eStandbyOn : eStandbyActive;
        return 0;
    }
};

void* engineAt(uint64_t offset) { return reinterpret_cast<void*>(kVektEngineBase + offset); }

TEST(DeviceDriver, RegisterTablesWriteWholePairsInListOrder) {
    struct Case {
        uint32_t length;
        std::vector<sim::RegisterFile::Access> writes;
    };
    // Offset and value pairs. Offset 0x10 comes twice, so a load that merged or sorted its entries
    // would fail.
    const uint32_t table[] = {0x10, 0xA, 0x8, 0xB, 0x10, 0xC};
    // Lengths are in bytes and a pair takes 8: 16 gives two pairs, while 4 covers an offset
    // without its value and writes nothing.
    const Case cases[] = {
        {0, {}},
        {3, {}},
        {4, {}},
        {16, {{0x1010, true, 0xA}, {0x1008, true, 0xB}}},
        {24, {{0x1010, true, 0xA}, {0x1008, true, 0xB}, {0x1010, true, 0xC}}},
    };
    for (const Case& c : cases) {
        Engine e;
        e.run([&] {
            auto* d = new CTestDriver("drv", nullptr, engineAt(0x1000));
            d->RegisterSettingsLoad(table, c.length);
            delete d;
        });
        EXPECT_EQ(e.board.engine_regs().log(), c.writes) << c.length;
    }
}

TEST(DeviceDriver, BankSelectionSetsTheBaseAndTheUpperBankFlag) {
    struct Case {
        uint64_t bank0, bank1;
        uint32_t select;
        bool upper;
    };
    // The flag is true when the selected bank's address is not below the other's: of 0x2000 and
    // 0x1000, bank 1 answers false and bank 0 true. Equal addresses answer true for both.
    const Case cases[] = {
        {0x2000, 0x1000, 1, false}, {0x2000, 0x1000, 0, true}, {0x1000, 0x1000, 0, true},
        {0x1000, 0x1000, 1, true},  {0x1000, 0x2000, 1, true},
    };
    Engine e;
    std::vector<std::pair<bool, void*>> got;
    bool constructedUpper = false, badBankStops = false;
    uint32_t errors = 0, standby = 0, idGet = 0;
    e.run([&] {
        for (const Case& c : cases) {
            auto* d = new CTestDriver("drv", nullptr, engineAt(c.bank0), engineAt(c.bank1));
            d->RegisterBankSelect(c.select);
            got.emplace_back(d->UpperBank(), d->RegisterBaseGet());
            delete d;
        }
        auto* d = new CTestDriver("drv", nullptr, engineAt(0x2000), engineAt(0x1000));
        // No bank has been selected yet, so construction itself must work out the flag for bank 0.
        constructedUpper = d->UpperBank();
        badBankStops = e.stops([d] { d->RegisterBankSelect(2); });
        d->ErrorCountAdd(3);
        d->ErrorCountAdd(4);
        errors = d->ErrorCountGet();
        auto* chip = new CTestDriver("chip", nullptr, uint64_t{0x42});
        standby = chip->StandbyStateGet();
        idGet = static_cast<uint32_t>(chip->IDGet());
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].first, cases[i].upper) << i;
        EXPECT_EQ(got[i].second, engineAt(cases[i].select ? cases[i].bank1 : cases[i].bank0)) << i;
    }
    EXPECT_TRUE(constructedUpper);
    EXPECT_TRUE(badBankStops);
    EXPECT_EQ(errors, 7u);
    EXPECT_EQ(standby, static_cast<uint32_t>(eStandbyOn));
    EXPECT_EQ(idGet, 0xFFFFFFFFu);
}

TEST(DeviceDriver, HertzConversionSaturatesAndAnswersZeroWithoutAFrequency) {
    Engine e;
    uint32_t one = 0, saturated = 0, none = 1;
    e.run([&] {
        CConfigDrv::tick_per_sec = 24000000;
        one = CConfigDrv::ClockToMicroSecondConvertHz(24);
        // 5000 seconds of ticks are 5,000,000,000 us, more than the 4,294,967,295 that 32 bits
        // hold.
        saturated = CConfigDrv::ClockToMicroSecondConvertHz(24000000ull * 5000);
        // The rate is a static member, so a conversion uses whatever was assigned last; at 0 it
        // must answer without dividing.
        CConfigDrv::tick_per_sec = 0;
        none = CConfigDrv::ClockToMicroSecondConvertHz(24);
    });
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(saturated, 0xFFFFFFFFu);
    EXPECT_EQ(none, 0u);
}

}  // namespace
}  // namespace neuvar_test
