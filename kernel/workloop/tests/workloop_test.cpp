// Workloops and event sources on the simulated core: collapsing signals,
// actions that ask to be called again, the service order of ordered
// workloops, disabled and detached sources, the gate's exclusion and nesting,
// passes run from inside an action, queue sources and the terminator's
// workloop. "init" runs at 62, above every workloop, so whatever it does
// before parking happens before any workloop runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"
#include "time/timebase.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/workloop.h"

namespace {

using ziv_test::spawn;

constexpr size_t kStackBytes = 4096;
constexpr uint32_t kLoopPriority = 20;

std::vector<std::string> g_log;
_ziv_workloop g_loop;
_ziv_workloop g_other_loop;
_ziv_eventsource g_sources[4];
int g_calls[4];
int g_again[4];  // how many more times source i answers non-zero

void note(const std::string& line) { g_log.push_back(line); }
std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%#x", value);
    return text;
}

// Source i's action: logs its letter, answers non-zero while g_again[i] > 0.
uint32_t logging_action(void* context) {
    int i = static_cast<int>(reinterpret_cast<intptr_t>(context));
    g_calls[i]++;
    note(std::string(1, static_cast<char>('A' + i)));
    if (g_again[i] == 0) return 0;
    g_again[i]--;
    return 1;
}

_ziv_eventsource* source(int i) { return &g_sources[i]; }
void init_source(int i, uint8_t priority = ZIV_EVENTSOURCE_DEFAULT_PRIORITY,
                 ziv_eventsource_action_t action = logging_action) {
    ZIV_eventsource_init(source(i), action, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    source(i)->priority = priority;
}

void start_loop(_ziv_workloop* loop = &g_loop, uint32_t priority = kLoopPriority) {
    ASSERT_EQ(ZIV_workloop_init(loop, "loop", nullptr, kStackBytes, priority), ZIV_ST_OK);
}

class Workloop : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        g_loop = {};
        g_other_loop = {};
        for (auto& s : g_sources) s = {};
        for (int i = 0; i < 4; ++i) g_calls[i] = g_again[i] = 0;
    }
    // Boots with `body` running on "init" (62), then parks it; runs until
    // the core idles, or for `us` of virtual time when timers must fire.
    void run(std::function<void()> body, uint64_t us = 0) {
        h.run_as_thread(body, us, 62);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

TEST_F(Workloop, SignalsBeforeTheWorkloopRunsCallTheActionOnce) {
    run([] {
        start_loop();
        init_source(0);
        ASSERT_EQ(ZIV_workloop_add(&g_loop, source(0)), ZIV_ST_OK);
        for (int i = 0; i < 3; ++i) note("signal " + hex(ZIV_eventsource_signal(source(0))));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"signal 0", "signal 0", "signal 0", "A"}));
}

TEST_F(Workloop, ActionAnsweringNonZeroIsCalledAgainTakingTurnsWithOthers) {
    run([] {
        start_loop();
        init_source(0);
        init_source(1);
        g_again[0] = 2;
        ZIV_workloop_add(&g_loop, source(0));
        ZIV_workloop_add(&g_loop, source(1));
        ZIV_eventsource_signal(source(0));
        ZIV_eventsource_signal(source(1));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B", "A", "A"}));
    EXPECT_EQ(g_sources[0].pending, 0);
}

TEST_F(Workloop, OrderedWorkloopServesHigherPriorityFirst) {
    run([] {
        start_loop();
        // Attached lowest first: the list must be reordered, equal
        // priorities keep their attach order.
        init_source(0, 10);
        init_source(1, ZIV_EVENTSOURCE_DEFAULT_PRIORITY);
        init_source(2, 20);
        init_source(3, 20);
        for (int i = 0; i < 4; ++i) ZIV_workloop_add(&g_loop, source(i));
        EXPECT_EQ(g_loop.ordered, 1);
        for (int i = 0; i < 4; ++i) ZIV_eventsource_signal(source(i));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"C", "D", "B", "A"}));
}

TEST_F(Workloop, OrderedWorkloopLetsASourceSignalledByAnActionOvertake) {
    // B (10) signals C (20) from its action; A (5) was pending before C, yet
    // C runs first because the pass restarts from the head after an action.
    run([] {
        start_loop();
        init_source(0, 5);
        init_source(
            1, 10, +[](void*) -> uint32_t {
                note("B");
                ZIV_eventsource_signal(source(2));
                return 0;
            });
        init_source(2, 20);
        for (int i = 0; i < 3; ++i) ZIV_workloop_add(&g_loop, source(i));
        ZIV_eventsource_signal(source(0));
        ZIV_eventsource_signal(source(1));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(Workloop, DisabledSourceRefusesSignalsAndKeepsOneGivenBefore) {
    run([] {
        start_loop();
        init_source(0);
        init_source(1);
        ZIV_workloop_add(&g_loop, source(0));
        ZIV_workloop_add(&g_loop, source(1));
        ZIV_eventsource_set_enabled(source(0), 0);
        note("disabled " + hex(ZIV_eventsource_signal(source(0))) + " pending " + std::to_string(source(0)->pending));
        ZIV_eventsource_set_enabled(source(0), 1);
        // B is signalled, then disabled before the workloop runs: the
        // signal waits for the enable, which comes from a later thread.
        ZIV_eventsource_signal(source(1));
        ZIV_eventsource_set_enabled(source(1), 0);
        spawn(
            "enabler",
            +[](void*) {
                note("enable");
                ZIV_eventsource_set_enabled(source(1), 1);
            },
            10);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"disabled 0x80000007 pending 0", "enable", "B"}));
    EXPECT_EQ(g_calls[0], 0);
}

TEST_F(Workloop, SignalWhileDetachedIsDeliveredOnAttach) {
    run([] {
        start_loop();
        init_source(0);
        note("signal " + hex(ZIV_eventsource_signal(source(0))));
        ZIV_workloop_add(&g_loop, source(0));
        note("attached");
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"signal 0", "attached", "A"}));
}

TEST_F(Workloop, AttachAnswers) {
    static ziv_status_t s_again, s_elsewhere, s_removed, s_remove_again, s_reattach, s_bad_thread;
    run([] {
        start_loop();
        start_loop(&g_other_loop);
        init_source(0);
        ZIV_workloop_add(&g_loop, source(0));
        s_again = ZIV_workloop_add(&g_loop, source(0));
        s_elsewhere = ZIV_workloop_add(&g_other_loop, source(0));
        s_removed = ZIV_workloop_remove(&g_loop, source(0));
        s_remove_again = ZIV_workloop_remove(&g_loop, source(0));
        s_reattach = ZIV_workloop_add(&g_other_loop, source(0));
        ZIV_eventsource_signal(source(0));
        _ziv_workloop bad{};
        s_bad_thread = ZIV_workloop_init(&bad, "bad", nullptr, kStackBytes, 0);
    });
    EXPECT_EQ(s_again, ZIV_ST_ALREADY_ATTACHED);
    EXPECT_EQ(s_elsewhere, ZIV_ST_ALREADY_ATTACHED);
    EXPECT_EQ(s_removed, ZIV_ST_OK);
    EXPECT_EQ(s_remove_again, ZIV_ST_NOT_FOUND);
    EXPECT_EQ(s_reattach, ZIV_ST_OK);
    EXPECT_EQ(s_bad_thread, ZIV_ST_NOT_AVAILABLE);
    EXPECT_EQ(g_sources[0].workloop, &g_other_loop);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A"}));
}

TEST_F(Workloop, ActionDetachingItsSourceDoesNotLoseTheRest) {
    run([] {
        start_loop();
        init_source(
            0, ZIV_EVENTSOURCE_DEFAULT_PRIORITY, +[](void*) -> uint32_t {
                note("A");
                ZIV_workloop_remove(&g_loop, source(0));
                return 0;
            });
        init_source(1);
        ZIV_workloop_add(&g_loop, source(0));
        ZIV_workloop_add(&g_loop, source(1));
        ZIV_eventsource_signal(source(0));
        ZIV_eventsource_signal(source(1));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(g_loop.head, &g_sources[1]);
}

TEST_F(Workloop, CurrentWorkloopAndSourceInsideAnAction) {
    static _ziv_workloop* s_outside;
    run([] {
        start_loop();
        init_source(
            0, ZIV_EVENTSOURCE_DEFAULT_PRIORITY, +[](void*) -> uint32_t {
                note(ZIV_workloop_get_current() == &g_loop ? "current" : "not current");
                note(g_loop.current == source(0) ? "source" : "not source");
                return 0;
            });
        ZIV_workloop_add(&g_loop, source(0));
        ZIV_eventsource_signal(source(0));
        s_outside = ZIV_workloop_get_current();
    });
    EXPECT_EQ(s_outside, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"current", "source"}));
    EXPECT_EQ(g_loop.current, nullptr);
}

// Gate exclusion: "gated" (priority 10) asks for the gate while the action
// blocks on a semaphore inside it; only "helper" (5) can release the action,
// and the gated function must still wait for the action to finish.
_ziv_semaphore g_release;

TEST_F(Workloop, GatedCallWaitsForTheRunningAction) {
    run([] {
        ZIV_semaphore_init(&g_release);
        start_loop();
        init_source(
            0, ZIV_EVENTSOURCE_DEFAULT_PRIORITY, +[](void*) -> uint32_t {
                note("action start");
                ZIV_semaphore_wait(&g_release);
                note("action end");
                return 0;
            });
        ZIV_workloop_add(&g_loop, source(0));
        spawn(
            "gated",
            +[](void*) {
                uint32_t result = ZIV_workloop_run_gated(
                    &g_loop,
                    +[](void*) -> uint32_t {
                        note("gated");
                        return 7;
                    },
                    nullptr);
                note("result " + std::to_string(result));
            },
            10);
        spawn(
            "helper",
            +[](void*) {
                note("release");
                ZIV_semaphore_signal(&g_release);
            },
            5);
        ZIV_eventsource_signal(source(0));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"action start", "release", "action end", "gated", "result 7"}));
}

TEST_F(Workloop, GatedCallFromOwnActionNests) {
    run([] {
        start_loop();
        init_source(
            0, ZIV_EVENTSOURCE_DEFAULT_PRIORITY, +[](void*) -> uint32_t {
                uint32_t result = ZIV_workloop_run_gated(
                    &g_loop,
                    +[](void*) -> uint32_t {
                        note("nested count " + std::to_string(g_loop.gate_count));
                        return 0x5A;
                    },
                    nullptr);
                note("result " + hex(result) + " count " + std::to_string(g_loop.gate_count));
                return 0;
            });
        ZIV_workloop_add(&g_loop, source(0));
        ZIV_eventsource_signal(source(0));
        // After the action the gate must be free for another thread.
        spawn(
            "after",
            +[](void*) {
                ZIV_workloop_run_gated(
                    &g_loop,
                    +[](void*) -> uint32_t {
                        note("after");
                        return 0;
                    },
                    nullptr);
            },
            10);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"nested count 2", "result 0x5a count 1", "after"}));
    EXPECT_EQ(g_loop.gate_count, 0u);
}

// A waits inside its action for B's work by serving its own workloop. B may
// be pending already when A starts (the wake signal standing for it was
// consumed by the outer pass), or be signalled later by "gated", which can
// only run if the sleeping pass gives the gate up.
uint8_t g_done;
bool g_b_pending_before_a;

void serve_until_b_is_done() {
    g_done = 0;
    start_loop();
    init_source(
        0, ZIV_EVENTSOURCE_DEFAULT_PRIORITY, +[](void*) -> uint32_t {
            note("A start");
            while (!g_done) _ziv_workloop_thread(&g_loop);
            note("A end count " + std::to_string(g_loop.gate_count));
            return 0;
        });
    init_source(
        1, ZIV_EVENTSOURCE_DEFAULT_PRIORITY, +[](void*) -> uint32_t {
            note("B");
            g_done = 1;
            return 0;
        });
    ZIV_workloop_add(&g_loop, source(0));
    ZIV_workloop_add(&g_loop, source(1));
    spawn(
        "gated",
        +[](void*) {
            ZIV_workloop_run_gated(
                &g_loop,
                +[](void*) -> uint32_t {
                    note("gated");
                    if (!g_b_pending_before_a) ZIV_eventsource_signal(source(1));
                    return 0;
                },
                nullptr);
        },
        10);
    ZIV_eventsource_signal(source(0));
    if (g_b_pending_before_a) ZIV_eventsource_signal(source(1));
}

TEST_F(Workloop, PassFromAnActionRunsSourcesAlreadyPending) {
    g_b_pending_before_a = true;
    run(serve_until_b_is_done);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A start", "B", "A end count 1", "gated"}));
}

TEST_F(Workloop, PassFromAnActionGivesUpTheGateWhileItSleeps) {
    g_b_pending_before_a = false;
    run(serve_until_b_is_done);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A start", "gated", "B", "A end count 1"}));
    EXPECT_EQ(g_loop.gate_count, 0u);
}

TEST_F(Workloop, StatisticsCountRunsAndTheirTime) {
    run(
        [] {
            start_loop();
            init_source(
                0, ZIV_EVENTSOURCE_DEFAULT_PRIORITY, +[](void*) -> uint32_t {
                    ZIV_scheduler_pause(100);
                    return 0;
                });
            _ziv_eventsource_alloc_stats(source(0));
            ZIV_workloop_add(&g_loop, source(0));
            ZIV_eventsource_signal(source(0));
            spawn(
                "again", +[](void*) { ZIV_eventsource_signal(source(0)); }, 10);
        },
        10000);
    const ziv_eventsource_stats* stats = g_sources[0].stats;
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->run_count, 2u);
    EXPECT_GE(stats->total_time, 2 * ziv_timebase_us_to_ticks(100));
    EXPECT_GE(stats->last_end, stats->run_start + ziv_timebase_us_to_ticks(100));
}

TEST_F(Workloop, SourceWithoutActionStops) {
    h.boot([] {
        ziv_test::become_thread("init", 62);
        ZIV_eventsource_init(source(0), nullptr, nullptr);
        ziv_test::park();
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_NE(h.halt_message().find("ASSERTION FAILED: workloop:"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("\tcheck != NULL"), std::string::npos) << h.halt_message();
}

// Queue sources.

_ziv_eventsource_queue g_queue;
std::vector<uint64_t> g_delivered;

void record_element(void* element, void* context) {
    g_delivered.push_back(*static_cast<uint64_t*>(element));
    EXPECT_EQ(context, &g_delivered);
}

class QueueSource : public Workloop {
protected:
    void SetUp() override {
        Workloop::SetUp();
        g_queue = {};
        g_delivered.clear();
    }
};

TEST_F(QueueSource, CapacityOneRefusesASecondElementUntilPumped) {
    static ziv_status_t s_first, s_second, s_third;
    run([] {
        start_loop();
        ASSERT_EQ(ZIV_eventsource_queue_init(&g_queue, 1, 8, record_element, &g_delivered), ZIV_ST_OK);
        ZIV_workloop_add(&g_loop, &g_queue.source);
        uint64_t first = 0x1111, second = 0x2222;
        s_first = ZIV_eventsource_queue_add(&g_queue, &first);
        s_second = ZIV_eventsource_queue_try_add(&g_queue, &second);
        spawn(
            "later",
            +[](void*) {
                uint64_t third = 0x3333;
                s_third = ZIV_eventsource_queue_try_add(&g_queue, &third);
            },
            10);
    });
    EXPECT_EQ(s_first, ZIV_ST_OK);
    EXPECT_EQ(s_second, ZIV_ST_FULL);
    EXPECT_EQ(s_third, ZIV_ST_OK);
    EXPECT_EQ(g_delivered, (std::vector<uint64_t>{0x1111, 0x3333}));
}

TEST_F(QueueSource, BlockingAddWaitsForRoomAndKeepsOrder) {
    // The producer outranks the workloop, so every add after the second
    // finds the queue full and must wait for the pump.
    run([] {
        start_loop();
        ZIV_eventsource_queue_init(&g_queue, 2, 8, record_element, &g_delivered);
        ZIV_workloop_add(&g_loop, &g_queue.source);
        spawn(
            "producer",
            +[](void*) {
                for (uint64_t v = 1; v <= 6; ++v) ASSERT_EQ(ZIV_eventsource_queue_add(&g_queue, &v), ZIV_ST_OK);
            },
            30);
    });
    EXPECT_EQ(g_delivered, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(QueueSource, DisabledSourceTakesNoElements) {
    static ziv_status_t s_try, s_add;
    static uint32_t s_count;
    run([] {
        start_loop();
        ZIV_eventsource_queue_init(&g_queue, 2, 8, record_element, &g_delivered);
        ZIV_workloop_add(&g_loop, &g_queue.source);
        ZIV_eventsource_set_enabled(&g_queue.source, 0);
        uint64_t v = 9;
        s_try = ZIV_eventsource_queue_try_add(&g_queue, &v);
        s_add = ZIV_eventsource_queue_add(&g_queue, &v);
        s_count = ZIV_queue_count(&g_queue.queue);
        ZIV_eventsource_set_enabled(&g_queue.source, 1);
    });
    EXPECT_EQ(s_try, ZIV_ST_NOT_ACTIVE);
    EXPECT_EQ(s_add, ZIV_ST_NOT_ACTIVE);
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(s_count, 0u);
}

TEST_F(QueueSource, InitRefusesMissingSourceOrCallback) {
    static ziv_status_t s_no_source, s_no_callback;
    run([] {
        s_no_source = ZIV_eventsource_queue_init(nullptr, 1, 8, record_element, nullptr);
        s_no_callback = ZIV_eventsource_queue_init(&g_queue, 1, 8, nullptr, nullptr);
    });
    EXPECT_EQ(s_no_source, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(s_no_callback, ZIV_ST_INVALID_PARAMETER);
}

// The terminator's own workloop reclaims an ended thread, which releases
// its joiner.
TEST_F(Workloop, TerminatorWorkloopReclaimsEndedThreads) {
    static ziv_status_t s_init, s_join;
    static bool s_named;
    run(
        [] {
            s_init = ZIV_terminator_thread_init(nullptr, kStackBytes, 62);
            _ziv_thread* ending = spawn(
                "ending", +[](void*) { note("ending runs"); }, 10);
            s_join = ZIV_thread_join(ending);
            note("joined");
            for (uint32_t id = 0; id < 16; ++id) {
                _ziv_thread* t = _ziv_thread_from_id(id);
                if (t && std::string(t->name) == "Terminator") s_named = true;
            }
        },
        10000);
    EXPECT_EQ(s_init, ZIV_ST_OK);
    EXPECT_EQ(s_join, ZIV_ST_OK);
    EXPECT_TRUE(s_named);
    EXPECT_EQ(g_log, (std::vector<std::string>{"ending runs", "joined"}));
}

}  // namespace
