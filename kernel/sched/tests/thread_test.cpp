// Threads on the simulated core: creation and its refusals, the thread table,
// stack watermarks, ending through the trampoline and the terminator,
// joining, waking waiters on an object, suspend and resume, and the stops on
// contract violations.
#include <cstring>

#include "sched/sched.h"
#include "sched/tests/sched_test_util.h"
#include "sched/thread.h"

extern "C" void _ziv_thread_trampoline_entry(void* argument, ziv_thread_entry_t entry);

namespace sched_test {
namespace {

// The terminator polls an ending thread every millisecond.
constexpr uint64_t kReclaimUs = 20000;

int g_object, g_other, g_unused;
alignas(16) uint8_t g_stack[1024];

void parks(void*) { ziv_test::park(); }

void ran_and_parks(void*) {
    note("ran");
    ziv_test::park();
}

uint32_t live_threads() {
    uint32_t n = 0;
    for (uint32_t id = 0; id < _ziv_thread_list_size; ++id) n += _ziv_thread_list[id] != nullptr;
    return n;
}

using Thread = Fixture;

struct CreateCase {
    const char* name;
    size_t size;
    uint8_t* stack;
    uint32_t priority;
    std::vector<std::string> log;
};

class Create : public Fixture, public ::testing::WithParamInterface<CreateCase> {};

// init runs at 30, so a created thread runs at once above it or once init
// parks below it.
TEST_P(Create, AnswersThreadOrNull) {
    static const CreateCase* s_case;
    s_case = &GetParam();
    run([] {
        ziv_test::become_thread("init", 30);
        _ziv_thread* t = ZIV_thread_create("t", ran_and_parks, nullptr, s_case->stack, s_case->size, s_case->priority);
        note(t ? "created" : "null");
        ziv_test::park();
    });
    EXPECT_EQ(g_log, GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Cases, Create,
                         ::testing::Values(CreateCase{"Priority0", kStackBytes, nullptr, 0, {"null"}},
                                           CreateCase{"Priority63", kStackBytes, nullptr, 63, {"null"}},
                                           CreateCase{"Priority1", kStackBytes, nullptr, 1, {"created", "ran"}},
                                           CreateCase{"Priority62", kStackBytes, nullptr, 62, {"ran", "created"}},
                                           CreateCase{"Size136", 136, nullptr, 40, {"null"}},
                                           CreateCase{"Size0AfterFirstThread", 0, nullptr, 40, {"null"}},
                                           CreateCase{"MisalignedStack", 256, g_stack + 8, 40, {"null"}},
                                           CreateCase{"Size144", 144, nullptr, 40, {"ran", "created"}},
                                           CreateCase{"Size144CallerStack", 144, g_stack, 40, {"ran", "created"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table grows by eight slots when the ninth thread is live; a reclaimed
// thread's slot, and so its id, goes to the next creation.
TEST_F(Thread, TableGrowsByEightAndReclaimedIdIsReused) {
    run(
        [] {
            ziv_test::become_thread("init", 62);
            ziv_test::attach_terminator();
            while (live_threads() < 8) spawn("filler", parks, 10);
            note("8 live, table " + std::to_string(_ziv_thread_list_size));
            _ziv_thread* ninth = spawn("ninth", parks, 10);
            note("ninth id " + std::to_string(ninth->id) + ", table " + std::to_string(_ziv_thread_list_size));
            _ziv_thread* ender = spawn(
                "ender", +[](void*) {}, 40);
            note("ender id " + std::to_string(ender->id));
            note("join " + hex(ZIV_thread_join(ender)));
            note(_ziv_thread_from_id(9) == nullptr ? "slot 9 free" : "slot 9 taken");
            note("next id " + std::to_string(spawn("next", parks, 10)->id));
            ziv_test::park();
        },
        kReclaimUs);
    EXPECT_EQ(g_log, (std::vector<std::string>{"8 live, table 8", "ninth id 8, table 16", "ender id 9", "join 0x0",
                                               "slot 9 free", "next id 9"}));
}

// A kernel-allocated stack is fully marked when the thread is created; what
// a thread writes from the top down no longer counts as unused. The start-up
// context becomes a thread on its init stack of the configured size, marked
// below the live part at adoption and measured like any other: what the
// start-up flow used so far no longer counts as unused.
TEST_F(Thread, UnusedStackIsTheMarkedRunFromTheStackBase) {
    static bool s_caller_stack_marked;
    static uint32_t s_kernel_flag, s_caller_flag;
    memset(g_stack, 0, sizeof g_stack);
    run([] {
        ziv_test::become_thread("init", 62);
        uint64_t unused = attribute(nullptr, ZIV_THREAD_ATTR_STACK_UNUSED);
        note("init " + std::to_string(attribute(nullptr, ZIV_THREAD_ATTR_STACK_SIZE)));
        note(unused > 0 && unused < ZIV_CONFIG_INIT_STACK_LEN ? "init measured"
                                                              : "init unused " + std::to_string(unused));
        _ziv_thread* t = ZIV_thread_create("t", parks, nullptr, nullptr, 1024, 10);
        note("fresh " + std::to_string(attribute(t, ZIV_THREAD_ATTR_STACK_SIZE)) + " unused " +
             std::to_string(attribute(t, ZIV_THREAD_ATTR_STACK_UNUSED)));
        memset(t->stack_base + 1024 - 200, 0xA5, 200);  // what a thread uses
        note("used 200, unused " + std::to_string(attribute(t, ZIV_THREAD_ATTR_STACK_UNUSED)));
        s_kernel_flag = t->flags & ZIV_THREAD_FLAG_KERNEL_STACK;
        _ziv_thread* c = ZIV_thread_create("c", parks, nullptr, g_stack, sizeof g_stack, 10);
        s_caller_flag = c->flags & ZIV_THREAD_FLAG_KERNEL_STACK;
        s_caller_stack_marked = true;
        for (size_t off = 0; off < sizeof g_stack; off += 8)
            s_caller_stack_marked &= memcmp(g_stack + off, "NVXSTACK", 8) == 0;
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"init " + std::to_string(ZIV_CONFIG_INIT_STACK_LEN), "init measured",
                                               "fresh 1024 unused 1024", "used 200, unused 824"}));
    EXPECT_TRUE(s_caller_stack_marked);
    EXPECT_EQ(s_kernel_flag, ZIV_THREAD_FLAG_KERNEL_STACK);
    EXPECT_EQ(s_caller_flag, 0u);
}

// A new thread's saved frame resumes at the trampoline with the entry and
// its argument in x0/x1, the start-up frame-pointer sentinel, the stack top
// rounded down to 16, EL1 on SP_EL0 with interrupts enabled and the FPU on.
TEST_F(Thread, NewThreadFrameStartsAtTheTrampoline) {
    static ziv_exception_frame s_frame;
    static uint64_t s_stack_top;
    run([] {
        ziv_test::become_thread("init", 62);
        _ziv_thread* t = ZIV_thread_create("t", parks, &g_other, g_stack, 512, 10);
        s_frame = *t->context;
        s_stack_top = reinterpret_cast<uintptr_t>(g_stack) + 512;
        ziv_test::park();
    });
    EXPECT_EQ(s_frame.x[0], reinterpret_cast<uintptr_t>(&g_other));
    EXPECT_EQ(s_frame.x[1], reinterpret_cast<uintptr_t>(&parks));
    EXPECT_EQ(s_frame.x[29], 0x7777777777777700ull);
    EXPECT_EQ(s_frame.sp, s_stack_top & ~15ull);
    EXPECT_EQ(s_frame.elr, reinterpret_cast<uintptr_t>(&_ziv_thread_trampoline_entry));
    EXPECT_EQ(s_frame.spsr, 4u);
    EXPECT_EQ(s_frame.cpacr, 0x300000u);
}

// Without a terminator an ended thread stays suspended; should it be resumed
// its trampoline finds itself running past its end and stops the system.
TEST_F(Thread, ResumedEndedThreadStopsInTheTrampoline) {
    static uint32_t s_id;
    std::string message = run_to_stop([] {
        ziv_test::become_thread("init", 30);
        _ziv_thread* t = spawn(
            "X", +[](void*) { note("X returns"); }, 40);
        s_id = t->id;
        note("X state " + std::to_string(attribute(t, ZIV_THREAD_ATTR_STATE)));
        ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_RUNNABLE);
        note("init continues");
        ziv_test::park();
    });
    EXPECT_EQ(message, "ThEx:" + std::to_string(s_id));
    EXPECT_EQ(g_log, (std::vector<std::string>{"X returns", "X state 1"}));
}

_ziv_thread* g_ending;

void exit_hook(_ziv_thread* t) {
    note(std::string("hook ") + (t == g_ending ? "X" : "?") + " state " + std::to_string(t->rt_state));
}

void exit_notified(uint32_t id, void* argument) {
    note("notify id " + std::to_string(id) + (argument == &g_other ? " with argument" : " without"));
}

// Returning from the entry ends the thread: it suspends, the terminator calls
// the exit hook, frees it (not its caller-provided stack), calls the exit
// notification and wakes the joiner.
TEST_F(Thread, ReturningThreadIsReclaimedByTheTerminator) {
    static uint32_t s_id;
    run(
        [] {
            ziv_test::become_thread("init", 62);
            ziv_test::attach_terminator();
            ZIV_thread_exit_hook = exit_hook;
            g_ending = ZIV_thread_create(
                "X",
                +[](void*) {
                    ziv_thread_exit_notify notify{exit_notified, &g_other};
                    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_EXIT_NOTIFY,
                                             reinterpret_cast<uintptr_t>(&notify));
                    note("X returns");
                },
                nullptr, g_stack, sizeof g_stack, 40);
            s_id = g_ending->id;
            ziv_status_t st = ZIV_thread_join(g_ending);
            note("joined " + hex(st) + (_ziv_thread_from_id(s_id) ? ", slot taken" : ", slot free"));
            ziv_test::park();
        },
        kReclaimUs);
    EXPECT_EQ(g_log, (std::vector<std::string>{"X returns", "hook X state 1",
                                               "notify id " + std::to_string(s_id) + " with argument",
                                               "joined 0x0, slot free"}));
}

// NULL and the caller are refused; a second joiner is refused while the
// first waits; a thread already reclaimed is joined at once (the lower L
// does not get to run in between).
TEST_F(Thread, JoinAnswers) {
    static _ziv_thread* s_x;
    run(
        [] {
            ziv_test::become_thread("init", 62);
            ziv_test::attach_terminator();
            note("null " + hex(ZIV_thread_join(nullptr)) + ", self " +
                 hex(ZIV_thread_join(_ziv_thread_get_current_thread_pointer())));
            s_x = spawn(
                "X",
                +[](void*) {
                    block_on(&g_object);
                    note("X ends");
                },
                10);
            spawn(
                "J1",
                +[](void*) {
                    ziv_status_t st = ZIV_thread_join(s_x);
                    note("J1 joined " + hex(st));
                    ziv_test::park();
                },
                40);
            spawn(
                "J2",
                +[](void*) {
                    note("J2 join " + hex(ZIV_thread_join(s_x)));
                    ziv_test::park();
                },
                40);
            set_base_priority(5);  // J1 waits for X, J2 is refused, X blocks
            // L exists before X is freed, so it cannot take X's address; it is
            // held until X is gone and would run should the join block.
            _ziv_thread* l = spawn(
                "L",
                +[](void*) {
                    note("L runs");
                    ziv_test::park();
                },
                3);
            ZIV_thread_set_attribute(l, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
            _ziv_thread_wake_waiters(&g_object);
            ZIV_scheduler_pause(5000);  // the terminator reclaims X meanwhile
            ZIV_thread_set_attribute(l, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_RUNNABLE);
            note("again " + hex(ZIV_thread_join(s_x)));
            ziv_test::park();
        },
        kReclaimUs);
    EXPECT_EQ(g_log, (std::vector<std::string>{"null 0x80000001, self 0x80000001", "J2 join 0x8000000d", "X ends",
                                               "J1 joined 0x0", "again 0x0", "L runs"}));
}

TEST_F(Thread, StartupContextHasNoIdAndCannotEnd) {
    run([] {
        note("id " + hex(ZIV_thread_get_current_id()) + ", pointer id " +
             hex(ZIV_thread_get_id_from_thread_pointer(ZIV_THREAD_INIT_THREAD)));
        note("terminate " + hex(_ziv_thread_terminate_self()));
        ziv_test::become_thread("init", 30);
        note("thread id " + std::to_string(ZIV_thread_get_current_id()) +
             (_ziv_thread_from_id(0) == _ziv_thread_get_current_thread_pointer() ? ", found" : ", missing") +
             (_ziv_thread_from_id(_ziv_thread_list_size) == nullptr ? ", none beyond" : ", beyond"));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"id 0xffffffff, pointer id 0xffffffff", "terminate 0x80000008",
                                               "thread id 0, found, none beyond"}));
}

struct Waiter {
    const char* name;
    void* object;
};

void waits_then_notes(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    block_on(w->object);
    note(std::string(w->name) + " woken");
    ziv_test::park();
}

// Every waiter on the object wakes, in blocking order; a waiter on another
// object stays; a runnable thread still naming the object forgets it.
TEST_F(Thread, WakeWaitersReadiesEveryWaiterOfTheObject) {
    static Waiter s_waiters[] = {{"A1", &g_object}, {"A2", &g_object}, {"B", &g_other}};
    run([] {
        ziv_test::become_thread("init", 62);
        _ziv_thread* b = nullptr;
        for (Waiter& w : s_waiters) {
            _ziv_thread* t = spawn(w.name, waits_then_notes, 20, &w);
            if (w.object == &g_other) b = t;
        }
        _ziv_thread* r = spawn("R", parks, 1);
        ZIV_thread_set_attribute(r, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(&g_object));
        set_base_priority(5);  // the three block
        note("none " + hex(_ziv_thread_wake_waiters(&g_unused)));
        ziv_status_t st = _ziv_thread_wake_waiters(&g_object);
        note("woke " + hex(st));
        bool on_its_object = attribute(b, ZIV_THREAD_ATTR_WAIT_OBJECT) == reinterpret_cast<uintptr_t>(&g_other);
        note("B state " + std::to_string(attribute(b, ZIV_THREAD_ATTR_STATE)) +
             (on_its_object ? " on its object" : " elsewhere"));
        note("R state " + std::to_string(attribute(r, ZIV_THREAD_ATTR_STATE)) + " object " +
             hex(attribute(r, ZIV_THREAD_ATTR_WAIT_OBJECT)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"none 0x20001", "A1 woken", "A2 woken", "woke 0x0",
                                               "B state 2 on its object", "R state 0 object 0x0"}));
}

// Suspend takes a runnable thread off the processor until it is resumed;
// resuming a waiting thread ends its wait; a thread marked ended never runs.
TEST_F(Thread, SuspendResumeAndMarkEnded) {
    run([] {
        ziv_test::become_thread("init", 30);
        _ziv_thread* s = spawn("S", ran_and_parks, 20);
        ziv_status_t st = ZIV_thread_set_attribute(s, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
        note("suspend " + hex(st) + ", state " + std::to_string(attribute(s, ZIV_THREAD_ATTR_STATE)));
        set_base_priority(5);
        note("init at 5, again " + hex(ZIV_thread_set_attribute(s, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED)));
        ZIV_thread_set_attribute(s, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_RUNNABLE);
        note("S resumed");
        _ziv_thread* w = spawn(
            "W",
            +[](void*) {
                block_on(&g_object);
                note("W runs, object " + hex(attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT)));
                ziv_test::park();
            },
            20);
        ZIV_thread_set_attribute(w, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_RUNNABLE);
        note("wake after resume " + hex(_ziv_thread_wake_waiters(&g_object)));
        _ziv_thread* e = spawn(
            "E", +[](void*) { note("E runs"); }, 4);
        st = ZIV_thread_set_attribute(e, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_ENDED);
        note("end " + hex(st) + ", state " + std::to_string(attribute(e, ZIV_THREAD_ATTR_STATE)));
        ziv_test::park();  // E must not run once init waits
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"suspend 0x0, state 1", "init at 5, again 0x0", "ran", "S resumed",
                                               "W runs, object 0x0", "wake after resume 0x20001", "end 0x0, state 5"}));
}

struct ViolationCase {
    const char* name;
    void (*body)();
    const char* expr;
};

class Violation : public Fixture, public ::testing::WithParamInterface<ViolationCase> {};

// Contract violations stop the system with an assertion of the thread
// object, whichever of its files checks it.
TEST_P(Violation, StopsWithThreadAssertion) {
    static void (*s_body)();
    s_body = GetParam().body;
    std::string message = run_to_stop([] {
        s_body();
        note("returned");
        ziv_test::park();
    });
    EXPECT_TRUE(is_assertion(message, "thread", GetParam().expr)) << message;
    EXPECT_TRUE(g_log.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Violation,
    ::testing::Values(ViolationCase{"Stack128",
                                    [] {
                                        ziv_test::become_thread("init", 30);
                                        ZIV_thread_create("t", parks, nullptr, nullptr, 128, 10);
                                    },
                                    "stack_size > 128"},
                      ViolationCase{"NullEntry",
                                    [] {
                                        ziv_test::become_thread("init", 30);
                                        ZIV_thread_create("t", nullptr, nullptr, nullptr, kStackBytes, 10);
                                    },
                                    "entrypoint != NULL"},
                      ViolationCase{"WakeNullObject",
                                    [] {
                                        ziv_test::become_thread("init", 30);
                                        _ziv_thread_wake_waiters(nullptr);
                                    },
                                    "wait_obj != 0"},
                      ViolationCase{"SuspendWaitingThread",
                                    [] {
                                        ziv_test::become_thread("init", 30);
                                        _ziv_thread* w = spawn(
                                            "W", +[](void*) { block_on(&g_object); }, 40);
                                        ZIV_thread_set_attribute(w, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
                                    },
                                    "ZIV_THRSTATE_RUNNABLE == thread->rt_state"},
                      ViolationCase{"BlockAnotherThread",
                                    [] {
                                        ziv_test::become_thread("init", 30);
                                        _ziv_thread* t = spawn("T", parks, 10);
                                        ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_WAIT_OBJECT,
                                                                 reinterpret_cast<uintptr_t>(&g_object));
                                        ZIV_thread_set_attribute(t, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_WAIT_OBJECT);
                                    },
                                    "thread == self_thread"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sched_test
