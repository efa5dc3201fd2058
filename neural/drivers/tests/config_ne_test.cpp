// The configuration driver behind the time helpers, its empty interrupt
// sources, the chip identity and the engine-core driver.
#include <type_traits>

#include "camera/foundation/device/camera_utils.h"
#include "engine_fixture.h"
#include "framework/environment/environment.h"
#include "framework/timer/timer_manager.h"
#include "neural/drivers/config_drv_kusk.h"
#include "neural/drivers/ne_drv.h"
#include "neural/drivers/vekt_trace.h"

namespace neuvar_test {
namespace {

void* engine() { return reinterpret_cast<void*>(kVektEngineBase); }

// The offset puts 5 in the upper half of the 64-bit time code; the lower half depends on the
// running counter, so only the upper half is compared. At a frequency of 24, 240 ticks convert to
// 240 / 24 = 10 microseconds.
TEST(ConfigDriver, TimeHelpersReadTheTimeBaseThroughTheSingleton) {
    Engine e;
    e.board.time_base().set_offset(0x500000000ull);
    uint32_t at24 = 0, at0 = 1, frequency = 0;
    uint64_t code = 0;
    const char* name = nullptr;
    bool same = false;
    e.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        name = drv->Name();
        same = CConfigDrv::Instance(nullptr) == drv;
        code = IspTimeCodeGet();
        frequency = IspTimestampFrequency();
        at24 = ClockToMicroSecondConvert(240);
        // With a frequency of 0 the conversion has no divisor and is expected to answer 0; `at0`
        // starts at 1 so that the 0 must come from the call.
        e.board.time_base().set_frequency(0);
        at0 = ClockToMicroSecondConvert(240);
        delete drv;
    });
    EXPECT_STREQ(name, "KuskConfigDrv");
    EXPECT_TRUE(same);
    EXPECT_EQ(code >> 32, 5u);
    EXPECT_EQ(frequency, 24u);
    EXPECT_EQ(at24, 10u);
    EXPECT_EQ(at0, 0u);
}

// Two unmasks and one mask leave source 3 with a use count of 1, and none of the calls may show up
// in the engine's register log.
TEST(ConfigDriver, SourcesCountUsesWriteNothingAndOnlySourceZeroTakesHandlers) {
    Engine e;
    uint32_t countAfter = 0, keys[17] = {}, again = 0, otherSource = 1;
    e.run([&] {
        auto* owned = new CConfigDrvKusk("KuskConfigDrv", nullptr, engine());
        CConfigDrvKusk& drv = *owned;
        // Drops whatever construction logged, so the empty log checked at the end speaks for the
        // calls below alone.
        e.board.engine_regs().clear_log();
        drv.Unmask(3);
        drv.Unmask(3);
        drv.Mask(3);
        countAfter = drv.UseCount(3);
        drv.IRQSet(7);
        drv.IRQEnable(7, ~0u);
        auto cb = [](void*, uint32_t, uint32_t) {};
        // Seventeen registrations against sixteen keys: the first gets 16, the sixteenth gets 1
        // and the last gets 0, the answer for no key.
        for (uint32_t& k : keys) k = drv.InterruptRegister(0, cb, nullptr);
        // With all keys taken, the one given back here is the only one the next registration can
        // receive.
        drv.InterruptUnregister(keys[4]);
        again = drv.InterruptRegister(0, cb, nullptr);
        otherSource = drv.InterruptRegister(1, cb, nullptr);
        delete owned;
    });
    EXPECT_EQ(countAfter, 1u);
    EXPECT_TRUE(e.board.engine_regs().log().empty());
    EXPECT_EQ(keys[0], 16u);  // the highest key heads the free list
    EXPECT_EQ(keys[15], 1u);
    EXPECT_EQ(keys[16], 0u);  // the seventeenth finds none
    EXPECT_EQ(again, keys[4]);
    EXPECT_EQ(otherSource, 0u);
}

// Each case boots its own engine with another chip id register value. `rev` starts at 9, so the
// expected 0 has to be written by ChipRevGet.
TEST(ChipIdentity, TheEngineReadsItsOwnRegisterAndAnOlderChipStops) {
    struct Case {
        uint32_t reg;
        uint32_t id;
    };
    // The ids do not simply count up: 0xA gives 11 and 0xB gives 13. The 0x1234 in the lower half
    // of one value must not change its id.
    const Case cases[] = {{0x00080000, 9}, {0x00090000, 10}, {0x000A0000, 11}, {0x000B1234, 13}, {0x000C0000, 14}};
    for (const Case& c : cases) {
        Engine e;
        e.board.control().set_chip_id(c.reg);
        uint32_t id = 0, rev = 9;
        e.run([&] {
            id = ChipIDGet();
            rev = ChipRevGet();
        });
        EXPECT_EQ(id, c.id) << std::hex << c.reg;
        EXPECT_EQ(rev, 0u) << std::hex << c.reg;
    }
    Engine e;
    e.board.control().set_chip_id(0x00070000);
    bool stops = false;
    // The call runs in a thread of its own because the fatal assertion does not return; the body
    // itself can then finish.
    e.run([&] { stops = e.stops([] { ChipIDGet(); }); });
    EXPECT_TRUE(stops);
    EXPECT_NE(fwtest::gPrinted.find("Pre-Halde is not supported !!!"), std::string::npos);
}

// Uses two drivers because the revision is fixed at construction: `zero` is built before any boot
// arguments are set and sees revision 0, `ne` after them and sees 3.
TEST(EngineCore, ResetPulsesAndRewindModeAsksTheKernelConfigOnlyPastRevisionZero) {
    Engine e;
    bool rev0 = true, keep = false, drop = true;
    uint32_t revision = 0;
    bool readAtRev0 = true;
    e.run([&] {
        VektTraceSinkSet(&captureTrace);
        CTrevNEDrv zero("TrevNEDrv", nullptr, engine());
        zero.DbgLevelSet(kVektTraceBit | 20);
        zero.Reset();
        // Clears the log just before the question, so a single register read by isRewindMode at
        // revision 0 would be noticed.
        e.board.engine_regs().clear_log();
        rev0 = zero.isRewindMode();
        readAtRev0 = !e.board.engine_regs().log().empty();
        // Chip 13 on minor revision 3, as the boot arguments say.
        CEnvironment env("stirn", 64, true);
        // The revision sits from bit 24 upwards, so 3u << 24 is read back as 3.
        env.BootArgs()[32] = (3u << 24) | 1;
        env.BootArgsCopied(33);
        CTrevNEDrv ne("TrevNEDrv2", nullptr, engine());
        ne.DbgLevelSet(kVektTraceBit | 20);
        revision = ne.ChipRevision();
        // Both bits together make the 0x5000 that the trace text is checked for.
        ZIV_reg_write32(kVektEngineBase + kVektRegKernelCfg, kKernelCfgKeepKernel | kKernelCfgUsePrevKernel);
        keep = ne.isRewindMode();
        // UsePrevKernel alone must not count as rewind mode.
        ZIV_reg_write32(kVektEngineBase + kVektRegKernelCfg, kKernelCfgUsePrevKernel);
        drop = ne.isRewindMode();
        VektTraceSinkSet(nullptr);
    });
    // The pulse lands in the control block's registers, not the engine's, and the order 4 then 0
    // matters.
    EXPECT_EQ(e.board.control().regs().writes(0x4), (std::vector<uint32_t>{4, 0}));
    EXPECT_FALSE(rev0);
    EXPECT_FALSE(readAtRev0);
    EXPECT_EQ(revision, 3u);
    EXPECT_TRUE(keep);
    EXPECT_FALSE(drop);
    EXPECT_TRUE(traced("kernelCfg 0x5000 KeepKernel 1 UsePrevKernel 1"));
}

}  // namespace
}  // namespace neuvar_test

// The time helpers are the framework profiler's time sources as they stand.
static_assert(std::is_same_v<decltype(&IspTimeCodeGet), CTimeProfiler::Now>);
static_assert(std::is_same_v<decltype(&IspTimestampFrequency), CTimeProfiler::Rate>);
static_assert(std::is_same_v<decltype(&ClockToMicroSecondConvert), CTimeProfiler::ToMicroseconds>);
