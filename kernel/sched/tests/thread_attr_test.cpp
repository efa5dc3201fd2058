// Thread attributes: what get reads from a thread, which values set accepts
// and refuses (and that a refusal changes nothing), the caller-only ones,
// and the stop when the start-up context asks about itself.
#include "sched/tests/sched_test_util.h"
#include "ziv/semaphore.h"

namespace sched_test {
namespace {

// Thread bodies run on the simulated core inside run() or run_to_stop(), and the expectations are
// checked on the host side once that call returns. The bodies are lambdas without captures, so
// results travel through globals, static locals and the note() log. In the first three tests the
// start-up context first becomes init at priority 62, which keeps lower threads from running until
// init lowers itself or parks. The last test skips that step on purpose.
constexpr char kWorkerName[] = "worker";
constexpr uint32_t kWorkerPriority = 10;
constexpr size_t kWorkerStack = 512;
// Marks rows whose index is not read back. No row expects all ones as a real value.
constexpr uint64_t kNoReadback = ~0ull;

_ziv_thread* g_worker;
_ziv_semaphore g_sem;
int g_argument;
std::vector<uint64_t> g_values;

void parks(void*) { ziv_test::park(); }
// Only its address matters here: init parks instead of ending, so the notification is not called.
void notified(uint32_t, void*) {}

uintptr_t as_word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

using ThreadAttributes = Fixture;

TEST_F(ThreadAttributes, GetReadsTheThread) {
    static _ziv_thread *s_init, *s_waiter;
    static uint64_t s_unknown;
    static ziv_status_t s_unknown_status;
    g_values.clear();
    run([] {
        ziv_test::become_thread("init", 62);
        s_init = _ziv_thread_get_current_thread_pointer();
        g_worker = ZIV_thread_create(kWorkerName, parks, nullptr, nullptr, kWorkerStack, kWorkerPriority);
        // Index 10 is left out because it fills a whole ziv_thread_exit_notify, not one word; 1 is
        // tried below as unknown. Both stack figures read 512 since the worker has not run yet.
        for (uint32_t index : {0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}) g_values.push_back(attribute(g_worker, index));
        // A null thread means the caller, so this must give init's own pointer.
        g_values.push_back(attribute(nullptr, ZIV_THREAD_ATTR_HANDLE));
        // A pattern no call should overwrite: a write through any of the three unknown indices
        // would show in the final check.
        s_unknown = 0x5555;
        s_unknown_status = ZIV_thread_get_attribute(g_worker, 1, &s_unknown);
        ZIV_thread_get_attribute(g_worker, 13, &s_unknown);
        ZIV_thread_get_attribute(g_worker, 99, &s_unknown);
        s_waiter = spawn(
            "sem",
            +[](void*) {
                ZIV_semaphore_wait(&g_sem);
                ziv_test::park();
            },
            40);
        // At 5, init falls below the waiter (40) and the worker (10), so both run until they block
        // before init reads on. Without the drop the waiter would still be runnable.
        set_base_priority(5);  // the waiter blocks in the semaphore
        g_values.push_back(attribute(s_waiter, ZIV_THREAD_ATTR_STATE));
        g_values.push_back(attribute(s_waiter, ZIV_THREAD_ATTR_IN_SEMAPHORE));
        ziv_test::park();
    });
    EXPECT_EQ(g_values, (std::vector<uint64_t>{as_word(g_worker), kWorkerStack, kWorkerStack, kWorkerPriority,
                                               kWorkerPriority, ZIV_THRSTATE_RUNNABLE, 0, as_word(kWorkerName), 1, 0, 0,
                                               as_word(s_init), ZIV_THRSTATE_WAIT_SEMAPHORE, 1}));
    EXPECT_EQ(s_unknown_status, ZIV_ST_OK);
    EXPECT_EQ(s_unknown, 0x5555u) << "unknown indices are ignored";
}

// One set call and its outcome. For a refused value, readback is what the attribute held before,
// so it depends on the rows above.
struct SetRow {
    bool self;  // on the caller, else on the worker
    uint32_t index;
    uintptr_t value;
    ziv_status_t status;
    uint64_t readback;  // the same index read afterwards
};

// Formats both the expected and the seen outcome, so a mismatch names its row. The first row gives
// "worker 4=0: 0x80000001, reads 10".
std::string describe(const SetRow& row, ziv_status_t status, uint64_t readback) {
    std::string who = row.self ? "self " : "worker ";
    std::string text = who + std::to_string(row.index) + "=" + std::to_string(row.value) + ": " + hex(status);
    if (row.readback != kNoReadback) text += ", reads " + std::to_string(readback);
    return text;
}

constexpr ziv_status_t kBad = ZIV_ST_INVALID_PARAMETER;

// In order, on the worker (priority 10, runnable, never run) unless marked
// self; init runs at 62, so no change here lets the worker run.
const SetRow kSetRows[] = {
    {false, 4, 0, kBad, 10},
    {false, 4, 63, kBad, 10},
    {false, 4, 62, 0, 62},
    {false, 4, 1, 0, 1},
    {false, 4, 10, 0, 10},
    {false, 5, 30, kBad, 10},
    {false, 6, 3, kBad, 0},
    {false, 6, 4, kBad, 0},
    {false, 6, 6, kBad, 0},
    {false, 6, 0, 0, 0},
    {false, 7, 0x1230, 0, 0x1230},
    {false, 7, 0, 0, 0},
    {false, 8, 1, kBad, kNoReadback},
    {false, 9, 0, kBad, 1},
    {false, 9, 3, kBad, 1},
    {false, 9, 2, 0, 2},
    {false, 9, 1, 0, 1},
    {false, 10, 0, kBad, kNoReadback},
    {false, 11, 1, kBad, 0},
    {false, 0, 1, kBad, kNoReadback},
    {false, 1, 0, kBad, kNoReadback},
    {false, 2, 16, kBad, kWorkerStack},
    {false, 3, 16, kBad, kWorkerStack},
    {false, 12, 1, kBad, 0},
    {false, 13, 1, kBad, kNoReadback},
    {false, 99, 1, kBad, kNoReadback},
    {true, 11, 1, 0, 1},
    {true, 11, 2, kBad, 1},
    {true, 11, 0, 0, 0},
};

TEST_F(ThreadAttributes, SetAcceptsTheTableAndRefusesTheRest) {
    static std::vector<std::string> s_seen;
    s_seen.clear();
    run([] {
        ziv_test::become_thread("init", 62);
        g_worker = ZIV_thread_create(kWorkerName, parks, nullptr, nullptr, kWorkerStack, kWorkerPriority);
        // Rows share one worker and build on each other: priority goes 62, 1, then back to 10,
        // which later rows and the check after the loop rely on.
        for (const SetRow& row : kSetRows) {
            _ziv_thread* t = row.self ? nullptr : g_worker;
            ziv_status_t st = ZIV_thread_set_attribute(t, row.index, row.value);
            // The 0 is a filler that describe() leaves out of the text.
            uint64_t readback = row.readback == kNoReadback ? 0 : attribute(t, row.index);
            s_seen.push_back(describe(row, st, readback));
        }
        note(attribute(g_worker, ZIV_THREAD_ATTR_EFFECTIVE_PRIORITY) == kWorkerPriority ? "worker back at 10"
                                                                                        : "worker moved");
        ziv_test::park();
    });
    std::vector<std::string> expected;
    for (const SetRow& row : kSetRows) expected.push_back(describe(row, row.status, row.readback));
    EXPECT_EQ(s_seen, expected);
    EXPECT_EQ(g_log, (std::vector<std::string>{"worker back at 10"}));
}

TEST_F(ThreadAttributes, ExitNotificationIsCopiedInAndOut) {
    static ziv_thread_exit_notify s_read;
    run([] {
        ziv_test::become_thread("init", 62);
        ziv_thread_exit_notify notify{notified, &g_argument};
        note("set " + hex(ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_EXIT_NOTIFY, as_word(&notify))));
        // Clearing the local first makes the read meaningful: had only its address been kept,
        // s_read would come back empty.
        notify = {};  // the kernel keeps its own copy
        ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_EXIT_NOTIFY, &s_read);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"set 0x0"}));
    EXPECT_EQ(s_read.function, &notified);
    EXPECT_EQ(s_read.argument, &g_argument);
}

class StartupContextAttribute : public Fixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StartupContextAttribute, Stops) {
    static bool s_get;
    // The lambda cannot capture the test object, so the parameter goes through a static.
    s_get = GetParam();
    std::string message = run_to_stop([] {
        uint64_t value = 0;
        if (s_get) ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, &value);
        else ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, 10);
        // Reached only if the call comes back; the empty log below proves it did not.
        note("returned");
    });
    EXPECT_TRUE(is_assertion(message, "thread", "")) << message;
    EXPECT_TRUE(g_log.empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, StartupContextAttribute, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Get" : "Set"); });

}  // namespace
}  // namespace sched_test
