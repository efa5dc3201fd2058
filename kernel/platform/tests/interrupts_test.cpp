// Interrupt masking on the simulated core: the answers of disable, restore
// that unmasks only for a non-zero state, nesting, and when a pending
// interrupt is taken; what code in an interrupt handler sees of its context.
#include "platform/tests/platform_test_util.h"
#include "ziv/thread.h"

namespace platform_test {
namespace {

using InterruptMask = Fixture;

// Disabling answers 1 when it did the masking and 0 when interrupts were masked already. The whole
// log is compared, so the order of the steps counts as well as their states.
TEST_F(InterruptMask, DisableAnswersThePreviousStateAndRestoreZeroKeepsTheMask) {
    run([] {
        ziv_test::become_thread("init", 30);
        uint32_t outer = ZIV_disable_interrupts();
        uint32_t inner = ZIV_disable_interrupts();
        note("disable " + std::to_string(outer) + " then " + std::to_string(inner) + ", " + irq_state());
        // inner is 0 because the outer call had already masked, so this restore leaves the mask in
        // place. Only outer, which is 1, unmasks.
        ZIV_restore_interrupts(inner);
        note("inner restore " + irq_state());
        ZIV_restore_interrupts(0);
        note("restore 0 " + irq_state());
        ZIV_restore_interrupts(outer);
        note("outer restore " + irq_state());
        // A zero state does not mask either: with interrupts enabled, restoring 0 changes nothing.
        ZIV_restore_interrupts(0);
        note("restore 0 while enabled " + irq_state());
        uint32_t all = ZIV_disable_all_interrupts();
        note("disable all " + std::to_string(all) + ", " + irq_state());
        ZIV_restore_all_interrupts(all);
        note("restore all " + irq_state());
        // The answer is dropped on purpose of the next call, which unmasks without being given a
        // state.
        ZIV_disable_interrupts();
        ZIV_enable_all_interrupts();
        note("enable all " + irq_state());
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"disable 1 then 0, masked", "inner restore masked", "restore 0 masked",
                                               "outer restore enabled", "restore 0 while enabled enabled",
                                               "disable all 1, masked", "restore all enabled", "enable all enabled"}));
}

// An interrupt raised under two nested masks is taken only when the
// outermost restore unmasks.
TEST_F(InterruptMask, PendingInterruptIsTakenAtTheOutermostRestore) {
    run([] {
        ziv_test::become_thread("init", 30);
        // The unary plus turns the captureless lambda into a plain function pointer.
        attach_test_line(+[](void*) { note("handler"); });
        uint32_t outer = ZIV_disable_interrupts();
        uint32_t inner = ZIV_disable_interrupts();
        raise_test_line();
        note("raised");
        ZIV_restore_interrupts(inner);
        ZIV_restore_interrupts(0);
        note("inner restores");
        // The handler runs inside this call, so "handler" is logged before "outer restore".
        ZIV_restore_interrupts(outer);
        note("outer restore");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"raised", "inner restores", "handler", "outer restore"}));
}

TEST_F(InterruptMask, HandlerRunsMaskedOutsideThreadContext) {
    run([] {
        ziv_test::become_thread("init", 30);
        note("thread context " + std::to_string(ZIV_arch_in_thread_context()));
        attach_test_line(+[](void*) {
            note("handler thread context " + std::to_string(ZIV_arch_in_thread_context()) + ", " + irq_state() +
                 ", may block " + std::to_string(_ziv_thread_may_block()));
        });
        // Interrupts are unmasked here, so the handler's line comes before "after enabled". That
        // last line also shows that the handler's mask does not outlast it.
        raise_test_line();
        note("after " + irq_state());
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"thread context 1", "handler thread context 0, masked, may block 0",
                                               "after enabled"}));
}

}  // namespace
}  // namespace platform_test
