// Exception handlers and the fatal path, driven by bus errors on register
// accesses to an address nobody owns (the SError path, kind 10): skip and
// retry answers, the order handlers are offered a fault in, what counts as
// handled, registration, halting with reason 3, nested faults and the
// exception-stack check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "irq/exception.h"
#include "sim/core/bus.h"
#include "startup/image.h"
#include "testing/harness.h"
#include "ziv/abort.h"
#include "ziv/device.h"
#include "ziv/exception.h"

namespace {

// Nothing on the simulated bus owns this address, so an access to it ends in a bus error until
// install_block maps a device there. Tests add small offsets, so that the recorded fault address
// tells which access failed, such as 8 for a skipped access or 0x40 for a nested one.
constexpr uint64_t kUnowned = 0x2FEED0000ull;
// Exception class of an SError, held in bits 31 to 26 of the syndrome register. This is why the
// tests shift esr right by 26 before they compare: 0xBC000000 >> 26 is 0x2F.
constexpr uint32_t kEcSError = 0x2F;

// Host-side record of what firmware code saw; reset by each fixture.
struct Record {
    std::vector<std::string> events;
    int calls = 0;
    uint32_t kind = 0;
    uint32_t esr = 0;
    uint64_t far = 0;
    uint64_t value = 0;
};
// Handlers are plain function pointers without a context argument, so they leave their findings
// here or in function statics. The host side reads them once the simulated core has stopped
// running.
Record g;

void note(const std::string& event) { g.events.push_back(event); }

// Copies the values out of the frame instead of keeping its pointer. A second fault overwrites
// kind, esr and far, while calls goes on counting, so calls == 1 also shows that the other fields
// belong to the only fault offered.
void see(ziv_exception_frame* frame, uint32_t kind) {
    g.calls++;
    g.kind = kind;
    g.esr = frame->esr;
    g.far = frame->far;
}

// A register block the retry tests install from inside a handler.
class Block : public sim::MmioDevice {
public:
    // Offset and width are ignored. The fixed value differs from the all-ones answer of a skipped
    // read, so a test can tell a retried read from a skipped one.
    uint64_t read(uint64_t, unsigned) override { return 0x5A5A1234; }
    // Folds offset and value into one number, so one comparison checks both: writing 7 at offset
    // 0x20 leaves 0x27.
    void write(uint64_t offset, unsigned, uint64_t value) override { written = offset + value; }
    uint64_t written = 0;
};

class Exception : public ::testing::Test {
protected:
    // Clears the global record, which would otherwise carry events and counts over from the test
    // before, and publishes the fixture for handlers that can't capture it.
    void SetUp() override {
        g = Record{};
        s_fixture = this;
    }
    void TearDown() override { s_fixture = nullptr; }

    // Boots `body` as a thread of priority 30 and runs it to the end.
    void run(std::function<void()> body) {
        // The body is captured by copy. "after" is noted only when the body returns, so its
        // absence from the events shows that the faulting access never resumed. The final park
        // keeps the boot function from returning and lets the core go idle, which ends
        // run_until_idle below.
        h.boot([body] {
            ziv_test::become_thread("init", 30);
            body();
            note("after");
            ziv_test::park();
        });
        h.run_until_idle();
    }

public:
    // From inside a handler: the address gets an owner.
    void install_block() { h.soc().bus().map(kUnowned, 0x1000, &block); }

    // Set only between SetUp and TearDown. A handler that goes through it must therefore run
    // inside a test of this fixture.
    static Exception* s_fixture;
    // Declared before the harness, so it is destroyed after it: members go in reverse order, and
    // the bus inside the harness may still hold the pointer that install_block gave it.
    Block block;
    ziv_test::KernelHarness h;
};
Exception* Exception::s_fixture;

// Used both on the simulated thread and on the host after a halt, when it shows the state as the
// fatal path left it.
ziv_exception_info exception_info() {
    ziv_exception_info info{};
    ZIV_crashlog_get_exception_info(&info);
    return info;
}

// Leaves the saved registers alone: the returned status is enough to make the kernel resume after
// the access.
ziv_status_t skip(ziv_exception_frame* frame, uint32_t kind) {
    see(frame, kind);
    return ZIV_EXC_SKIP;
}

// --- skip ---------------------------------------------------------------

struct AccessCase {
    const char* name;
    bool read;
    unsigned width;
    uint64_t skipped_read;  // what a skipped read answers
};
// Makes gtest print the case by its name in failure messages instead of dumping the bytes of the
// struct.
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class SkippedAccess : public Exception, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(SkippedAccess, ResumesAfterItWithAllOnesForAReadAndNoEffectForAWrite) {
    // Static, because the body and the handlers are lambdas without captures. The parameter is
    // copied in before the run starts, and again for each case.
    static AccessCase s_case;
    s_case = GetParam();
    run([] {
        ZIV_register_exception_handler(skip, ZIV_FAULT_SERROR);
        if (!s_case.read) {
            // Offset 8 is aligned for both widths, so the missing owner is the only cause of the
            // fault.
            s_case.width == 4 ? ZIV_reg_write32(kUnowned + 8, 1) : ZIV_reg_write64(kUnowned + 8, 1);
            return;
        }
        // The 32-bit case expects 0xFFFFFFFF and not 64 one bits: the upper half of the stored
        // value stays zero.
        g.value = s_case.width == 4 ? ZIV_reg_read32(kUnowned + 8) : ZIV_reg_read64(kUnowned + 8);
        ziv_exception_info info = exception_info();
        // Runs back on the thread, after the skipped read. The nesting depth has returned to 0,
        // while the last kind is kept after the fault is over. The result travels as an event
        // because the check happens on the simulated core.
        if (info.depth == 0 && info.last_kind == ZIV_FAULT_SERROR) note("depth restored");
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.kind, uint32_t(ZIV_FAULT_SERROR));
    EXPECT_EQ(g.esr >> 26, kEcSError);
    EXPECT_EQ(g.far, kUnowned + 8);
    if (GetParam().read) {
        EXPECT_EQ(g.value, GetParam().skipped_read);
        EXPECT_EQ(g.events, (std::vector<std::string>{"depth restored", "after"}));
    } else {
        EXPECT_EQ(g.events, (std::vector<std::string>{"after"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Accesses, SkippedAccess,
                         ::testing::Values(AccessCase{"Read32", true, 4, 0xFFFFFFFFull},
                                           AccessCase{"Read64", true, 8, ~0ull}, AccessCase{"Write32", false, 4, 0},
                                           AccessCase{"Write64", false, 8, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- retry ----------------------------------------------------------------

class RetriedAccess : public Exception, public ::testing::WithParamInterface<ziv_status_t> {};

// The handler makes the address answer (as a fix-up would map a page) and
// asks for the access again: the retried access reaches the new owner.
TEST_P(RetriedAccess, RepeatsTheAccessAfterTheHandlerFixedIt) {
    static ziv_status_t s_status;
    s_status = GetParam();
    run([] {
        ZIV_register_exception_handler(
            +[](ziv_exception_frame* frame, uint32_t kind) -> ziv_status_t {
                see(frame, kind);
                // The owner has to be in place before the handler answers. Without it the repeated
                // access would fault again and calls would pass 1.
                s_fixture->install_block();
                return s_status;
            },
            ZIV_FAULT_SERROR);
        // Faults once, then gets its value from the block: 0x5A5A1234 can't come from a skip,
        // which would give all ones.
        g.value = ZIV_reg_read32(kUnowned + 0x10);
        ZIV_reg_write32(kUnowned + 0x20, 7);  // owned now: no second fault
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.value, 0x5A5A1234u);
    EXPECT_EQ(block.written, 0x20u + 7);
}

INSTANTIATE_TEST_SUITE_P(Statuses, RetriedAccess, ::testing::Values(ZIV_EXC_RETRY, ZIV_EXC_RETRY_2));

// --- what counts as handled ---------------------------------------------

struct AnswerCase {
    const char* name;
    ziv_status_t status;  // the first handler's first answer; it skips afterwards
    int first_calls;      // 2: the access was retried
    int fallback_calls;   // 1: the fault was passed on
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class HandlerAnswer : public Exception, public ::testing::WithParamInterface<AnswerCase> {};

// Each case ends in a skip, so the value read is all ones throughout and the two counters tell the
// paths apart. With 0x10001 the access is repeated, faults again as nobody owns the address, and
// the first handler skips it: 2 and 0. With status 0 the same fault goes on to the second handler,
// which skips it: 1 and 1.
TEST_P(HandlerAnswer, DecidesBetweenRetrySkipAndPassingTheFaultOn) {
    static ziv_status_t s_status;
    static int s_first, s_fallback;
    s_status = GetParam().status;
    s_first = s_fallback = 0;
    run([] {
        // Only the first call gives the status under test. Answering a retry each time would
        // repeat the fault without end.
        ZIV_register_exception_handler(
            +[](ziv_exception_frame*, uint32_t) -> ziv_status_t { return s_first++ == 0 ? s_status : ZIV_EXC_SKIP; },
            ZIV_FAULT_SERROR);
        ZIV_register_exception_handler(
            +[](ziv_exception_frame*, uint32_t) -> ziv_status_t {
                s_fallback++;
                return ZIV_EXC_SKIP;
            },
            ZIV_FAULT_SERROR);
        g.value = ZIV_reg_read32(kUnowned);
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_first, GetParam().first_calls);
    EXPECT_EQ(s_fallback, GetParam().fallback_calls);
    EXPECT_EQ(g.value, 0xFFFFFFFFu);
}

// The cases vary one part of the status at a time. 0x10000, with no form in the low bits, acts as
// a retry. Bits 29 and 30 are ignored, so 0x60010003 still skips. Bit 31 makes 0x80010003 count as
// unhandled, and 0x20003 has the low bits of a skip but another group, so it is passed on too.
INSTANTIATE_TEST_SUITE_P(Statuses, HandlerAnswer,
                         ::testing::Values(AnswerCase{"Retry", 0x10001, 2, 0}, AnswerCase{"Retry2", 0x10002, 2, 0},
                                           AnswerCase{"HandledWithoutForm", 0x10000, 2, 0},
                                           AnswerCase{"Skip", 0x10003, 1, 0}, AnswerCase{"Skip2", 0x10004, 1, 0},
                                           AnswerCase{"SkipWithBits29And30", 0x60010003, 1, 0},
                                           AnswerCase{"Ok", 0, 1, 1}, AnswerCase{"Informational", 0x20001, 1, 1},
                                           AnswerCase{"ErrorBitSet", 0x80010003, 1, 1},
                                           AnswerCase{"OtherGroup", 0x20003, 1, 1},
                                           AnswerCase{"Error", 0x80000001, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exception, HandlersAreOfferedTheFaultInRegistrationOrderUntilOneHandlesIt) {
    run([] {
        ZIV_register_exception_handler(
            +[](ziv_exception_frame*, uint32_t) -> ziv_status_t {
                note("first");
                // A success status is not a claim to have handled the fault, so the second handler
                // gets its turn.
                return ZIV_ST_OK;
            },
            ZIV_FAULT_SERROR);
        ZIV_register_exception_handler(
            +[](ziv_exception_frame*, uint32_t) -> ziv_status_t {
                note("second");
                return ZIV_EXC_SKIP;
            },
            ZIV_FAULT_SERROR);
        // Would skip the fault as well, but must not be reached: its name in the events would mean
        // that the offer went on after the second handler's skip.
        ZIV_register_exception_handler(
            +[](ziv_exception_frame*, uint32_t) -> ziv_status_t {
                note("third");
                return ZIV_EXC_SKIP;
            },
            ZIV_FAULT_SERROR);
        ZIV_reg_read32(kUnowned);
    });
    EXPECT_EQ(g.events, (std::vector<std::string>{"first", "second", "after"}));
}

// --- registration -------------------------------------------------------

struct RegisterCase {
    const char* name;
    bool with_handler;
    uint32_t kind;
    ziv_status_t status;
};
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << c.name; }

class Registration : public Exception, public ::testing::WithParamInterface<RegisterCase> {};

// No fault is raised here; only the answer to the registration counts. Kinds 1 and 3 are refused
// as not supported, while 2, 9 and 0 are refused as invalid. The case without a handler uses kind
// 4, which is accepted otherwise, so the null pointer alone causes that refusal.
TEST_P(Registration, AcceptsTheKindsOfThisBuild) {
    static RegisterCase s_case;
    static ziv_status_t s_status;
    s_case = GetParam();
    run([] { s_status = ZIV_register_exception_handler(s_case.with_handler ? skip : nullptr, s_case.kind); });
    EXPECT_EQ(s_status, GetParam().status);
}

// The always-on build keeps one list, for data aborts and SErrors.
INSTANTIATE_TEST_SUITE_P(DebugBuild, Registration,
                         ::testing::Values(RegisterCase{"DataAbort", true, 4, ZIV_ST_OK},
                                           RegisterCase{"SError", true, 10, ZIV_ST_OK},
                                           RegisterCase{"Unknown", true, 1, ZIV_ST_NOT_SUPPORTED},
                                           RegisterCase{"InstructionAbort", true, 3, ZIV_ST_NOT_SUPPORTED},
                                           RegisterCase{"SupervisorCall", true, 2, ZIV_ST_INVALID_PARAMETER},
                                           RegisterCase{"Other", true, 9, ZIV_ST_INVALID_PARAMETER},
                                           RegisterCase{"Zero", true, 0, ZIV_ST_INVALID_PARAMETER},
                                           RegisterCase{"NoHandler", false, 4, ZIV_ST_INVALID_PARAMETER}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exception, DebugBuildOffersAnSErrorToAHandlerRegisteredForDataAborts) {
    run([] {
        ZIV_register_exception_handler(skip, ZIV_FAULT_DATA);
        ZIV_reg_read32(kUnowned);
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.calls, 1);
    // The handler is told the kind of the actual fault, not the kind it was registered for. A
    // handler for data aborts therefore has to check its argument in this build.
    EXPECT_EQ(g.kind, uint32_t(ZIV_FAULT_SERROR));
}

// --- fatal paths ----------------------------------------------------------

class UnhandledFault : public Exception, public ::testing::WithParamInterface<bool> {};

// Runs once without a handler and once with one that declines; both must end in the same halt. The
// access never returns, so the depth stays at 1 instead of dropping back to 0 as it does after a
// skip.
TEST_P(UnhandledFault, HaltsWithReasonThreeAndKeepsTheStateForTheCrashLog) {
    static bool s_with_handler;
    s_with_handler = GetParam();
    run([] {
        if (s_with_handler) {
            ZIV_register_exception_handler(
                +[](ziv_exception_frame* frame, uint32_t kind) -> ziv_status_t {
                    see(frame, kind);
                    return ZIV_ST_NOT_SUPPORTED;
                },
                ZIV_FAULT_SERROR);
        }
        ZIV_reg_write32(kUnowned + 4, 1);
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_EXCEPTION));
    EXPECT_EQ(ZIV_halt_reason(), uint64_t(ZIV_HALT_EXCEPTION));
    EXPECT_NE(h.halt_message().find("kind 10"), std::string::npos) << h.halt_message();
    EXPECT_EQ(g.calls, s_with_handler ? 1 : 0);
    // Not even "after" was noted: the thread did not get past the write.
    EXPECT_TRUE(g.events.empty());
    ziv_exception_info info = exception_info();
    EXPECT_EQ(info.depth, 1u);
    EXPECT_EQ(info.last_kind, uint32_t(ZIV_FAULT_SERROR));
    // The literal pins ZIV_EXCEPTION_FRAME_BYTES, so a change of that constant shows up here.
    EXPECT_EQ(info.frame_size, 828u);
    ASSERT_NE(info.last_frame, nullptr);
    EXPECT_EQ(info.last_frame->far, kUnowned + 4);
    EXPECT_EQ(info.last_frame->esr >> 26, kEcSError);
    EXPECT_EQ(info.last_frame->far_pa, ~0ull);  // nothing translates a register address
}

INSTANTIATE_TEST_SUITE_P(Handlers, UnhandledFault, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Declined" : "None"); });

// A fault inside a handler is never offered again, even to a handler that
// would skip it: it is fatal.
TEST_F(Exception, AFaultInsideAHandlerIsNotOfferedAndHalts) {
    run([] {
        ZIV_register_exception_handler(
            +[](ziv_exception_frame* frame, uint32_t kind) -> ziv_status_t {
                see(frame, kind);
                // The outer fault is still being handled, so this one raises the depth from 1 to
                // 2. The handler is not entered again, which keeps calls at 1, and the skip below
                // is never reached.
                ZIV_reg_read32(kUnowned + 0x40);
                return ZIV_EXC_SKIP;
            },
            ZIV_FAULT_SERROR);
        ZIV_reg_read32(kUnowned);
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_EXCEPTION));
    EXPECT_EQ(g.calls, 1);
    ziv_exception_info info = exception_info();
    EXPECT_EQ(info.depth, 2u);
    ASSERT_NE(info.last_frame, nullptr);
    // The last frame is the inner one: its address ends in 0x40, while the outer fault was at
    // offset 0.
    EXPECT_EQ(info.last_frame->far, kUnowned + 0x40);
    // The inner fault interrupted the handler, which runs in exception context, so its frame does
    // not count as a thread's.
    EXPECT_EQ(_ziv_arch_is_register_frame_in_thread_context(info.last_frame), 0u);
}

struct StackCase {
    const char* name;
    // The nested entry still pushes a frame below this point. At 0x100 the pointer itself lies
    // inside the stack, but only 256 bytes remain, fewer than the 828 recorded for a frame. At
    // 0x1000 past the top, going 828 bytes down still leaves it above the stack.
    int64_t from_base;  // SP_EL1 the handler leaves, relative to the interrupt stack's base
};
void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class ExceptionStack : public Exception, public ::testing::WithParamInterface<StackCase> {};

TEST_P(ExceptionStack, NestedEntryOutsideTheInterruptStackParksTheCore) {
    static int64_t s_from_base;
    s_from_base = GetParam().from_base;
    run([] {
        ZIV_register_exception_handler(
            +[](ziv_exception_frame* frame, uint32_t kind) -> ziv_status_t {
                see(frame, kind);
                uint64_t base = reinterpret_cast<uintptr_t>(_ziv_irq_stack_area);
                // Must happen inside the handler and before the next access, since the nested
                // entry takes its stack from SP_EL1. The first fault came from a thread, and the
                // stack check lets such entries through.
                ziv_cpu_sysreg_write(ZIV_SYSREG_SP_EL1, base + s_from_base);
                ZIV_reg_read32(kUnowned + 0x80);
                note("nested fault returned");
                return ZIV_EXC_SKIP;
            },
            ZIV_FAULT_SERROR);
        ZIV_reg_read32(kUnowned);
    });
    ASSERT_TRUE(h.halted());
    // Reason 0 tells this stop from the ordinary fatal path, which records ZIV_HALT_EXCEPTION: the
    // stack check parks the core before any halt reason is set.
    EXPECT_EQ(h.halt_reason(), 0u);
    EXPECT_EQ(ZIV_halt_reason(), 0u);
    EXPECT_NE(h.halt_message().find("exception stack pointer"), std::string::npos) << h.halt_message();
    EXPECT_EQ(g.calls, 1);
    // Neither the handler nor the thread went on after the nested access, so no note was left.
    EXPECT_TRUE(g.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Bounds, ExceptionStack,
                         ::testing::Values(StackCase{"BelowTheBase", 0x100},  // one frame down: below the base
                                           StackCase{"AboveTheTop", ZIV_CONFIG_IRQ_STACK_LEN + 0x1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
