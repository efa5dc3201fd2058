// The release images' interrupt calls on the simulated core: unmasking the
// fast interrupt alone, and detaching a line's handler.
#include "arch/cpu.h"
#include "platform/tests/platform_test_util.h"
#include "ziv/thread.h"

namespace platform_test {
namespace {

using InterruptCalls = Fixture;

std::string mask_bits() {
    uint32_t daif = ziv_cpu_daif();
    return std::string((daif & ZIV_DAIF_I) ? "I" : "-") + ((daif & ZIV_DAIF_F) ? "F" : "-");
}

TEST_F(InterruptCalls, EnableFiqUnmasksOnlyTheFastInterrupt) {
    run([] {
        ziv_test::become_thread("init", 30);
        ziv_cpu_daif_set(ZIV_DAIF_I | ZIV_DAIF_F);
        ZIV_enable_fiq();
        note("masked IRQ: " + mask_bits());
        ZIV_enable_all_interrupts();
        ziv_cpu_daif_set(ZIV_DAIF_F);
        ZIV_enable_fiq();
        note("open IRQ: " + mask_bits());
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"masked IRQ: I-", "open IRQ: --"}));
}

// After the detach the line stays masked and, enabled again, no longer
// reaches the old handler; an identifier the controller does not have is
// refused.
TEST_F(InterruptCalls, DetachMasksTheLineAndDropsItsHandler) {
    run([] {
        ziv_test::become_thread("init", 30);
        attach_test_line(+[](void*) { note("handler"); });
        raise_test_line();
        ziv_status_t st = ZIV_interrupt_detach(kTestLine);
        note("detach " + hex(st));
        raise_test_line();
        note("raised while detached");
        ZIV_interrupt_enable(kTestLine);
        raise_test_line();
        note("raised after enable");
        note("unknown line " + hex(ZIV_interrupt_detach(0xFFFFFu)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"handler", "detach 0x0", "raised while detached", "raised after enable",
                                               "unknown line 0x80000001"}));
}

}  // namespace
}  // namespace platform_test
