// The wrapper-configuration device through its control operation, against
// the wrapper's sleep-control model: the setters, deep sleep on either
// control register, and hibernate/resume keeping what was last set.
#include "dev/tests/chip_test_util.h"
#include "ziv/platform_device.h"

namespace chip_test {
namespace {

constexpr uint64_t kControl = sim::WrapperConfig::kControl;
constexpr uint64_t kSecond = sim::WrapperConfig::kSecondControl;
constexpr uint64_t kGating = sim::WrapperConfig::kClockGating;

// The selector travels in the pointer argument as a plain integer and is never an address. Only
// the deep-sleep operation is given one here.
ziv_status_t control(uint32_t op, uint64_t argument, uintptr_t which = 0) {
    return ZIV_DEVICE_CONTROL(ZIV_dev_tyxo_config, op, argument, reinterpret_cast<void*>(which));
}

std::string regs() {
    char text[64];
    snprintf(text, sizeof text, "%06x %x", board().wrapper_config().reg(kControl),
             board().wrapper_config().reg(kSecond));
    return text;
}

using WrapperConfigDevice = Fixture;

// Each setter must leave the other fields alone. Setting A to 0x1AB turns 0a0401 into 0aab01, so
// only the low eight bits are taken; setting B to 0x15 gives 05ab01, without its bit 4. Deep sleep
// changes bit 0: selector 0 acts on the first register, 1 and 3 on the second, and 2 on neither.
// The argument 7 is stored as 1.
TEST_F(WrapperConfigDevice, SettersChangeTheirFieldsAndDeepSleepPicksItsRegister) {
    run([] {
        note("start " + regs());
        control(ZIV_TYXO_CONFIG_OP_CONFIG_A, 0x1AB);
        note("A " + regs());
        control(ZIV_TYXO_CONFIG_OP_CONFIG_B, 0x15);
        note("B " + regs());
        control(ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, 0, 0);
        note("deep off " + regs());
        control(ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, 7, 1);
        note("second on " + regs());
        control(ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, 0, 2);
        note("other selector " + regs());
        control(ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, 0, 3);
        note("second off " + regs());
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"start 0a0401 0", "A 0aab01 0", "B 05ab01 0", "deep off 05ab00 0",
                                        "second on 05ab00 1", "other selector 05ab00 1", "second off 05ab00 0"}));
}

TEST_F(WrapperConfigDevice, ResumeAppliesWhatHibernateReadAndWhatWasSetSince) {
    run([] {
        // Poked behind the device's back, so resume can know this value only if hibernate read the
        // register.
        board().wrapper_config().poke(kControl, 0x000C1201);  // as the wrapper holds it
        control(ZIV_DEV_HIBERNATE, 0);
        board().wrapper_config().poke(kControl, 0);  // lost with the wrapper's power
        board().wrapper_config().poke(kGating, 0);
        control(ZIV_DEV_RESUME, 0);
        // The gating figure is the result of the comparison, so 1 means the register again holds
        // the full 0x60000001.
        note("resumed " + regs() + " gating " + std::to_string(board().wrapper_config().reg(kGating) == 0x60000001));
        // A setter used between hibernate and resume has to change the kept value too. Otherwise
        // resume would write 0c1201 and turn deep sleep on again.
        control(ZIV_DEV_HIBERNATE, 0);
        control(ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, 0, 0);  // the power path's wake-up step
        control(ZIV_DEV_RESUME, 0);
        note("deep sleep stays off " + regs());
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"resumed 0c1201 0 gating 1", "deep sleep stays off 0c1200 0"}));
}

TEST_F(WrapperConfigDevice, RegisterAccessBeforeStartStops) {
    std::string message = run_to_stop([] {
        // Configures the register range but skips the start operation, so the first register
        // access must stop the kernel.
        ZIV_dev_configure_mmio(ZIV_dev_tyxo_config, sim::KernelBoard::kWrapperBase, 0x6C000);
        control(ZIV_TYXO_CONFIG_OP_CONFIG_A, 1);
    });
    // Both the device's name and the failed condition are checked, so a stop for another reason
    // does not pass.
    EXPECT_NE(message.find("ASSERTION FAILED: dev_tyxo_config:"), std::string::npos) << message;
    EXPECT_NE(message.find("(handle)->rdi_mapped"), std::string::npos) << message;
}

}  // namespace
}  // namespace chip_test
