// The images' scheduler calls: a priority change that leaves the reschedule
// to its caller, creation with attributes applied before the thread runs,
// and the thread table's preallocation.
#include "sched/tests/sched_test_util.h"
#include "sched/thread.h"
#include "ziv/lock.h"

namespace sched_test {
namespace {

constexpr uint64_t kReclaimUs = 20000;

using ThreadCalls = Fixture;

// H is created below init and raised above it: the call answers whether the
// effective priority moved, and H runs only at init's own reschedule.
TEST_F(ThreadCalls, SetPriorityAnswersTheChangeAndLeavesTheSwitchToTheCaller) {
    run([] {
        ziv_test::become_thread("init", 30);
        _ziv_thread* h = spawn(
            "H",
            +[](void*) {
                note("H runs");
                ziv_test::park();
            },
            10);
        note("raise " + std::to_string(_ziv_thread_set_priority(h, 50)));
        note("same " + std::to_string(_ziv_thread_set_priority(h, 50)));
        uint32_t past = _ziv_thread_set_priority(h, 64);
        note("past the run lists " + std::to_string(past) + ", base " +
             std::to_string(attribute(h, ZIV_THREAD_ATTR_BASE_PRIORITY)));
        note("before reschedule");
        _ziv_scheduler_reschedule();
        note("init again");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"raise 1", "same 0", "past the run lists 0, base 50",
                                               "before reschedule", "H runs", "init again"}));
}

// Every set-priority call refuses what lies past its range and leaves the
// thread where it was; a value that would wrap to a small priority in
// eight bits is refused too. The kernel's own change reaches 0 and 63.
TEST_F(ThreadCalls, EverySetPriorityCallRefusesPrioritiesPastItsRange) {
    run([] {
        ziv_test::become_thread("init", 30);
        _ziv_thread* t = spawn(
            "T", +[](void*) { ziv_test::park(); }, 20);
        for (uint32_t priority : {0u, 62u, 63u, 64u, 100u, 266u}) {
            std::string row = std::to_string(priority) + ":";
            ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY, 20);
            row += " attr " + ziv_test::hex(ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY, priority));
            row += " base " + std::to_string(attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY));
            ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY, 20);
            row += ", kernel " + ziv_test::hex(_ziv_thread_set_priority_and_yield(t, priority));
            row += " base " + std::to_string(attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY));
            ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY, 20);
            _ziv_thread_set_priority(t, priority);
            row += ", image base " + std::to_string(attribute(t, ZIV_THREAD_ATTR_BASE_PRIORITY));
            note(row);
        }
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "0: attr 0x80000001 base 20, kernel 0x0 base 0, image base 0",
                         "62: attr 0x0 base 62, kernel 0x0 base 62, image base 62",
                         "63: attr 0x80000001 base 20, kernel 0x0 base 63, image base 63",
                         "64: attr 0x80000001 base 20, kernel 0x80000001 base 20, image base 20",
                         "100: attr 0x80000001 base 20, kernel 0x80000001 base 20, image base 20",
                         "266: attr 0x80000001 base 20, kernel 0x80000001 base 20, image base 20",
                     }));
}

_ziv_lock g_lock;

// The owner of a lock that a priority-40 thread waits for runs at 40: a new
// base below that changes nothing effective (0); a base above it does (1).
TEST_F(ThreadCalls, SetPriorityOnALockOwnerKeepsTheInheritedPriority) {
    run([] {
        ziv_test::become_thread("init", 20);
        ZIV_lock_init(&g_lock);
        ZIV_lock_lock(&g_lock);
        spawn(
            "W",
            +[](void*) {
                ZIV_lock_lock(&g_lock);
                ziv_test::park();
            },
            40);
        for (uint32_t priority : {10, 50}) {
            uint32_t changed = _ziv_thread_set_priority(nullptr, priority);
            note("to " + std::to_string(priority) + ": " + std::to_string(changed) + ", runs at " +
                 std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY)));
        }
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"to 10: 0, runs at 40", "to 50: 1, runs at 50"}));
}

int g_argument;

void notified(uint32_t, void* argument) { note(argument == &g_argument ? "notified" : "notified, wrong argument"); }

// The new thread runs at once (above its creator), yet finds its attributes
// in place; unknown indices and refused values leave the defaults; its exit
// notification is called when the terminator reclaims it.
TEST_F(ThreadCalls, CreateWithAttributesAppliesThemBeforeTheThreadRuns) {
    static ziv_thread_exit_notify s_notify;
    run(
        [] {
            ziv_test::become_thread("init", 30);
            ziv_test::attach_terminator();
            s_notify = {notified, &g_argument};
            const uint32_t indices[] = {9, 10, 11, 4, 99};
            const uintptr_t values[] = {2, reinterpret_cast<uintptr_t>(&s_notify), 1, 5, 7};
            _ziv_thread* t = ZIV_thread_create_with_attributes(
                "A",
                +[](void*) {
                    note("A: policy " + std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_TIMESLICE)) + ", fpu " +
                         std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_FPU)) + ", priority " +
                         std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY)));
                },
                nullptr, nullptr, kStackBytes, 40, 5, indices, values);
            note(t ? "created" : "not created");
            const uint32_t refused[] = {9, 11};
            const uintptr_t refused_values[] = {3, 2};
            _ziv_thread* b = ZIV_thread_create_with_attributes(
                "B", +[](void*) { ziv_test::park(); }, nullptr, nullptr, kStackBytes, 10, 2, refused, refused_values);
            note("B: policy " + std::to_string(attribute(b, ZIV_THREAD_ATTR_TIMESLICE)) + ", fpu " +
                 std::to_string(attribute(b, ZIV_THREAD_ATTR_FPU)));
            note(ZIV_thread_create_with_attributes(
                     "C", +[](void*) {}, nullptr, nullptr, kStackBytes, 10, 1, nullptr, nullptr)
                     ? "C created"
                     : "C refused");
            ziv_test::park();
        },
        kReclaimUs);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A: policy 2, fpu 1, priority 40", "created", "B: policy 1, fpu 0",
                                               "C refused", "notified"}));
}

// The table grows to the asked size at once and keeps the threads in it; a
// smaller size changes nothing; new threads take the free slots in order.
// _ziv_scheduler_init after threads exist leaves their run lists alone.
TEST_F(ThreadCalls, PreallocateGrowsTheThreadTableOnce) {
    run([] {
        _ziv_scheduler_init();
        ziv_test::become_thread("init", 30);
        _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
        ziv_status_t grown = ZIV_thread_preallocate_thread_lists(20);
        note("grow " + hex(grown) + ", slots " + std::to_string(_ziv_thread_list_size) + ", init at " +
             std::to_string(self->id));
        ziv_status_t smaller = ZIV_thread_preallocate_thread_lists(4);
        note("smaller " + hex(smaller) + ", slots " + std::to_string(_ziv_thread_list_size));
        _ziv_scheduler_init();
        _ziv_thread* t = spawn(
            "T",
            +[](void*) {
                note("T runs");
                ziv_test::park();
            },
            10);
        note("T at " + std::to_string(t->id) + ", table still " + std::to_string(_ziv_thread_list_size));
        set_base_priority(5);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"grow 0x0, slots 20, init at 0", "smaller 0x0, slots 20",
                                               "T at 1, table still 20", "T runs"}));
}

}  // namespace
}  // namespace sched_test
