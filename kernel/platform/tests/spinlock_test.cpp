// The single-CPU spinlock: taking it masks interrupts and keeps the state to
// restore; a take with interrupts already masked is released without
// unmasking; a nested take on this CPU answers 0x20002 and leaves the outer
// holder's word alone; releasing a free spinlock stops the system.
#include "platform/tests/platform_test_util.h"
#include "ziv/lock.h"

namespace platform_test {
namespace {

_ziv_spinlock g_lock;

void note_take(const char* what) {
    ziv_status_t st = ZIV_spinlock_lock(&g_lock);
    note(std::string(what) + " " + hex(st) + ", word " + hex(g_lock.word) + ", " + irq_state());
}

void note_release(const char* what) {
    ZIV_spinlock_unlock(&g_lock);
    note(std::string(what) + " word " + hex(g_lock.word) + ", " + irq_state());
}

using Spinlock = Fixture;

TEST_F(Spinlock, TakeAndReleaseInAThread) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_spinlock_init(&g_lock);
        note("init word " + hex(g_lock.word));
        note_take("take");
        note_release("release");

        uint32_t irq = ZIV_disable_interrupts();
        note_take("masked take");
        note_release("masked release");
        ZIV_restore_interrupts(irq);

        note_take("outer take");
        note_take("nested take");
        note_release("outer release");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "init word 0xb0bed0ff", "take 0x0, word 0x1, masked", "release word 0xb0bed0ff, enabled",
                         "masked take 0x0, word 0xdeadc0de, masked", "masked release word 0xb0bed0ff, masked",
                         "outer take 0x0, word 0x1, masked", "nested take 0x20002, word 0x1, masked",
                         "outer release word 0xb0bed0ff, enabled"}));
}

// In a handler interrupts are masked already: the first take answers 0 and
// its release leaves them masked; the nested take answers 0x20002.
TEST_F(Spinlock, TakeAndNestedTakeInAnInterruptHandler) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_spinlock_init(&g_lock);
        attach_test_line(+[](void*) {
            note_take("take");
            note_take("nested take");
            note_release("release");
        });
        raise_test_line();
        note("thread " + irq_state());
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"take 0x0, word 0xdeadc0de, masked",
                                               "nested take 0x20002, word 0xdeadc0de, masked",
                                               "release word 0xb0bed0ff, masked", "thread enabled"}));
}

// A held spinlock holds off interrupts: one raised meanwhile is taken on
// release.
TEST_F(Spinlock, InterruptRaisedWhileHeldIsTakenOnRelease) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_spinlock_init(&g_lock);
        attach_test_line(+[](void*) { note("handler"); });
        ZIV_spinlock_lock(&g_lock);
        raise_test_line();
        note("held");
        ZIV_spinlock_unlock(&g_lock);
        note("released");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"held", "handler", "released"}));
}

TEST_F(Spinlock, ReleasingAFreeSpinlockStops) {
    std::string message = run_to_stop([] {
        ziv_test::become_thread("init", 30);
        ZIV_spinlock_init(&g_lock);
        ZIV_spinlock_unlock(&g_lock);
        note("returned");
        ziv_test::park();
    });
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_EQ(message, "SpUlck!Own");
    EXPECT_TRUE(g_log.empty());
}

}  // namespace
}  // namespace platform_test
