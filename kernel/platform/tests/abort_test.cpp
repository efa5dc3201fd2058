// Fatal stops: ZIV_abort halts with reason 4 and its formatted message, with
// interrupts masked and nothing running after it; a returning main halts with
// reason 2; assertion texts name the source file without directory or
// extension and end in a newline.
#include "platform/tests/platform_test_util.h"
#include "sim/core/cpu.h"
#include "ziv/abort.h"
#include "ziv/thread.h"

namespace platform_test {
namespace {

using Abort = Fixture;

// T would wake 100 us later; after the stop nothing runs again.
TEST_F(Abort, HaltsWithReasonFourAndTheFormattedMessage) {
    run_to_stop(
        [] {
            // The empty log at the end carries weight because T's note is due at 100, well inside
            // the 1000 given to run_to_stop: a stop that let other threads go on would leave "T
            // wakes" behind.
            ziv_test::become_thread("init", 30);
            ZIV_thread_create(
                "T",
                +[](void*) {
                    ZIV_scheduler_pause(100);
                    note("T wakes");
                },
                nullptr, nullptr, 4096, 40);
            ZIV_abort("stop %d/%s/%#x", 7, "seven", 255);
        },
        1000);
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_EQ(h.halt_message(), "stop 7/seven/0xff");
    // The reason and message are read twice, from the simulated machine and from the kernel's own
    // record, so the two must agree.
    EXPECT_EQ(ZIV_halt_reason(), 4u);
    EXPECT_STREQ(ZIV_panic_message(), "stop 7/seven/0xff");
    // Comparing with both bits rather than testing for nonzero makes the check fail if just one of
    // the two interrupt masks is set.
    EXPECT_EQ(h.soc().cpu(0).daif & (sim::kDaifI | sim::kDaifF), sim::kDaifI | sim::kDaifF);
    EXPECT_TRUE(g_log.empty());
}

// The parameter says whether main becomes a thread before it returns; both ways must end in the
// same halt reason.
class MainReturns : public Fixture, public ::testing::WithParamInterface<bool> {};

TEST_P(MainReturns, HaltsWithReasonTwo) {
    static bool s_become_thread;
    // The lambda captures nothing, so the parameter reaches it through a static. It is assigned
    // apart from the declaration because a static's initializer runs once and would keep the first
    // parameter's value for the second.
    s_become_thread = GetParam();
    run_to_stop([] {
        if (s_become_thread) ziv_test::become_thread("init", 30);
    });
    EXPECT_EQ(h.halt_reason(), 2u);
}

INSTANTIATE_TEST_SUITE_P(From, MainReturns, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Thread" : "StartupContext"); });

// One assertion report and its expected text; a and b take part when two_values is set and are
// zero filler otherwise.
struct AssertCase {
    const char* name;
    const char* file;
    int line;
    const char* expr;
    bool two_values;
    unsigned long long a, b;
    const char* message;
};

class AssertionText : public Fixture, public ::testing::WithParamInterface<AssertCase> {};

TEST_P(AssertionText, NamesTheSourceWithoutDirectoryOrExtension) {
    static const AssertCase* s_case;
    s_case = &GetParam();
    std::string message = run_to_stop([] {
        const AssertCase& c = *s_case;
        // No else is needed as long as this call does not return; if it did, the one-value report
        // below would follow it.
        if (c.two_values) _ziv_assert_failed2(c.file, c.line, c.expr, c.a, c.b);
        _ziv_assert_failed(c.file, c.line, c.expr);
    });
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_EQ(message, GetParam().message);
}

// The one-value text puts the newline straight after the line number, while the two-value text has
// a colon and a space first. The values print in hex without a prefix, so 0x10 appears as "10".
INSTANTIATE_TEST_SUITE_P(
    Cases, AssertionText,
    ::testing::Values(AssertCase{"FullPath", "/work/main/kernel/sync/semaphore.cpp", 42, "sem != 0", false, 0, 0,
                                 "ASSERTION FAILED: semaphore:42\n\tsem != 0\n"},
                      AssertCase{"RelativePath", "kernel/sync/fifo.cpp", 7, "fifo->count <= fifo->depth", false, 0, 0,
                                 "ASSERTION FAILED: fifo:7\n\tfifo->count <= fifo->depth\n"},
                      AssertCase{"BareName", "heap.cpp", 1, "ok", false, 0, 0, "ASSERTION FAILED: heap:1\n\tok\n"},
                      AssertCase{"NoExtension", "kernel/sync/nub_manager", 3, "nub", false, 0, 0,
                                 "ASSERTION FAILED: nub_manager:3\n\tnub\n"},
                      AssertCase{"TwoValues", "/work/main/kernel/workloop/workloop.cpp", 99, "depth < limit", true,
                                 0x10, 0xdeadbeefcafeull,
                                 "ASSERTION FAILED: workloop:99: \n\tdepth < limit, 10, deadbeefcafe\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The macros themselves, from this file: its name without directory or
// extension, and the expression text as written.
TEST_F(Abort, AssertMacrosQuoteTheExpression) {
    static int s_line;
    std::string message = run_to_stop([] {
        int limit = 3;
        // The assertion has to stay on the very next line: a line inserted between the two makes
        // the expected number wrong.
        s_line = __LINE__ + 1;
        ZIV_ASSERT(limit > 128);
    });
    EXPECT_EQ(message, "ASSERTION FAILED: abort_test:" + std::to_string(s_line) + "\n\tlimit > 128\n");
}

TEST_F(Abort, TwoValueAssertMacroPrintsBothInHex) {
    static int s_line;
    std::string message = run_to_stop([] {
        int have = 255, want = 16;
        s_line = __LINE__ + 1;
        ZIV_ASSERT2(have == want, have, want);
    });
    // The operands 255 and 16 appear as ff and 10, after the expression as written rather than its
    // value.
    EXPECT_EQ(message, "ASSERTION FAILED: abort_test:" + std::to_string(s_line) + ": \n\thave == want, ff, 10\n");
}

}  // namespace
}  // namespace platform_test
