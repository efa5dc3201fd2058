// The wrapper interrupt controller through its method table, against the
// wrapper's controller model: a line masked while its handler runs, the
// self interrupt, identifier decoding, the clear-before-handling rule of
// triggers, hibernate and resume of the masks, the reset pulse and the
// controller failure on the fast interrupt.
#include "arch/cpu.h"
#include "dev/intc.h"
#include "dev/tests/chip_test_util.h"
#include "ziv/abort.h"

namespace chip_test {
namespace {

_ziv_device* icu() { return ZIV_dev_wrapper_icu; }

ziv_status_t attach(uint32_t id, ziv_interrupt_handler_t handler, void* context = nullptr) {
    return ZIV_DEVICE_METHOD(icu(), ZIV_INTC_ATTACH, ziv_intc_attach_t)(icu(), id, handler, context);
}
ziv_status_t configure(uint32_t id, uint32_t options) {
    return ZIV_DEVICE_METHOD(icu(), ZIV_INTC_CONFIGURE, ziv_intc_configure_t)(icu(), id, options);
}
uint32_t enable(uint32_t id, uint32_t on) {
    return ZIV_DEVICE_METHOD(icu(), ZIV_INTC_ENABLE, ziv_intc_enable_t)(icu(), id, on);
}
ziv_status_t trigger(uint32_t id) { return ZIV_DEVICE_METHOD(icu(), ZIV_INTC_RAISE, ziv_intc_raise_t)(icu(), id); }
uint32_t current() { return ZIV_DEVICE_METHOD(icu(), ZIV_INTC_CURRENT, ziv_intc_current_t)(icu()); }
uint32_t is_current(uint32_t id) {
    return ZIV_DEVICE_METHOD(icu(), ZIV_INTC_IS_CURRENT, ziv_intc_is_current_t)(icu(), id);
}
ziv_status_t control(uint32_t op, uint64_t argument, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(icu(), op, argument, out);
}

std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

constexpr unsigned kLineNumber = 40;
constexpr uint32_t kLine = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, kLineNumber);

using Kic = Fixture;

TEST_F(Kic, LineStaysMaskedUntilItsHandlerReturns) {
    run([] {
        attach(
            kLine, +[](void*) {
                note("handler: masked " + std::to_string(board().intc().line_masked(kLineNumber)) + ", current " +
                     hex(current()) + ", is current " + std::to_string(is_current(kLine)));
                board().intc().set_line(kLineNumber, false);  // the source is served
            });
        ZIV_interrupt_enable(kLine);
        board().intc().set_line(kLineNumber, true);
        ziv_cpu_poll_interrupts();
        note("after: masked " + std::to_string(board().intc().line_masked(kLineNumber)) + ", current " +
             hex(current()));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"handler: masked 1, current 0x10028, is current 1",
                                               "after: masked 0, current 0xffffffff"}));
}

TEST_F(Kic, HandlerThatDisablesItsOwnLineKeepsItMaskedUntilEnabledAgain) {
    static int calls;
    calls = 0;
    run([] {
        attach(
            kLine, +[](void*) {
                if (++calls == 1) {
                    ZIV_interrupt_disable(kLine);
                    return;
                }
                board().intc().set_line(kLineNumber, false);
            });
        ZIV_interrupt_enable(kLine);
        board().intc().set_line(kLineNumber, true);  // a level source still asking
        ziv_cpu_poll_interrupts();
        note("after disable: calls " + std::to_string(calls) + ", masked " +
             std::to_string(board().intc().line_masked(kLineNumber)));
        uint32_t was_masked = enable(kLine, 1);
        note("enable answered " + std::to_string(was_masked) + ", calls " + std::to_string(calls));
        note("enable again answered " + std::to_string(enable(kLine, 1)));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"after disable: calls 1, masked 1", "enable answered 1, calls 2",
                                               "enable again answered 0"}));
}

TEST_F(Kic, SelfInterruptOfAnyNumberIsTheOneIdentifier) {
    run([] {
        uint32_t self = 0;
        ziv_status_t st = control(ZIV_INTC_OP_SELF_ID, 0, &self);
        note("op 62 " + hex(st) + " " + hex(self));
        note("attach 0x60005 " + hex(attach(
                                     0x60005, +[](void*) {
                                         note("handler: current " + hex(current()) + ", is current 0x60abc " +
                                              std::to_string(is_current(0x60ABC)));
                                     })));
        note("trigger unconfigured " + hex(control(ZIV_INTC_OP_TRIGGER_SELF, 7)));
        note("configure 0x60123 " + hex(configure(0x60123, ZIV_INTC_OPT_CLEAR_BEFORE_HANDLING)));
        ZIV_interrupt_enable(0x60009);
        note("trigger 7 " + hex(control(ZIV_INTC_OP_TRIGGER_SELF, 7)));
        ziv_cpu_poll_interrupts();
        note("trigger 192 " + hex(control(ZIV_INTC_OP_TRIGGER_SELF, 192)));
        note("self masked " + std::to_string(board().intc().self_masked()) + ", pending " +
             std::to_string(board().intc().self_pending()));
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"op 62 0x0 0x60000", "attach 0x60005 0x0", "trigger unconfigured 0x8000000b",
                                        "configure 0x60123 0x0", "handler: current 0x60000, is current 0x60abc 1",
                                        "trigger 7 0x0", "trigger 192 0x80000001", "self masked 0, pending 0"}));
    EXPECT_EQ(h.board().intc().acknowledged(), (std::vector<uint32_t>{0x60000}));
}

TEST_F(Kic, IdentifiersOutsideTheirKindsRangeAreInvalid) {
    struct Case {
        uint32_t id;
        ziv_status_t attach;
    };
    static const Case kCases[] = {
        {0x00000, ZIV_ST_INVALID_PARAMETER},
        {0x20000, ZIV_ST_INVALID_PARAMETER},
        {0x30000, ZIV_ST_INVALID_PARAMETER},
        {0x50000, ZIV_ST_INVALID_PARAMETER},
        {0x100BF, ZIV_ST_OK},
        {0x100C0, ZIV_ST_INVALID_PARAMETER},
        {0x4000B, ZIV_ST_OK},
        {0x4000C, ZIV_ST_INVALID_PARAMETER},
        {0x603FF, ZIV_ST_OK},
        {0x7000F, ZIV_ST_OK},
        {0x70010, ZIV_ST_INVALID_PARAMETER},
    };
    static std::vector<ziv_status_t> answers;
    answers.clear();
    run([] {
        for (const Case& c : kCases)
            answers.push_back(attach(
                c.id, +[](void*) {}));
        // Kind 7 drops bits 0-2: 0x7000D shares the record of 0x70008.
        configure(0x7000D, ZIV_INTC_OPT_RECORD_MASK);
        answers.push_back(configure(0x70008, 0x0001));
    });
    ASSERT_EQ(answers.size(), std::size(kCases) + 1);
    for (size_t i = 0; i < std::size(kCases); ++i) EXPECT_EQ(answers[i], kCases[i].attach) << hex(kCases[i].id);
    EXPECT_EQ(answers.back(), ZIV_ST_NOT_SUPPORTED);
}

TEST_F(Kic, TriggerNeedsARecordThatClearsBeforeHandling) {
    static int calls;
    calls = 0;
    run([] {
        note("no record " + hex(trigger(kLine)));
        note("configure 0x100 " + hex(configure(kLine, 0x0100)));
        note("flag clear " + hex(trigger(kLine)));
        note("configure 0x201 " + hex(configure(kLine, 0x0201)));
        note("timer kind " + hex(trigger(ZIV_INTC_ID(ZIV_INTC_KIND_TIMER, 0))));
        note("internal kind " + hex(trigger(ZIV_INTC_ID(ZIV_INTC_KIND_INTERNAL, 1))));
        attach(
            kLine, +[](void*) { ++calls; });
        ZIV_interrupt_enable(kLine);
        note("flag set " + hex(trigger(kLine)));
        ziv_cpu_poll_interrupts();
        note("calls " + std::to_string(calls) + ", pending " +
             std::to_string(board().intc().line_soft_pending(kLineNumber)) + ", masked " +
             std::to_string(board().intc().line_masked(kLineNumber)));
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"no record 0x8000000b", "configure 0x100 0x0", "flag clear 0x8000000b",
                                        "configure 0x201 0x8000000b", "timer kind 0x80000001",
                                        "internal kind 0x80000001", "flag set 0x0", "calls 1, pending 0, masked 0"}));
}

TEST_F(Kic, ShallowHibernateMasksEverythingAndResumeRestoresTheSavedMasks) {
    run([] {
        attach(
            kLine, +[](void*) {});
        ZIV_interrupt_enable(kLine);
        sim::WrapperIntc& intc = board().intc();
        uint32_t state = ZIV_disable_interrupts();
        control(ZIV_DEV_HIBERNATE, 16);  // deep: nothing is masked
        note("deep: line masked " + std::to_string(intc.line_masked(kLineNumber)) + ", timer " +
             std::to_string(intc.timer_enabled(0)));
        control(ZIV_DEV_HIBERNATE, 8);
        note("nap: line masked " + std::to_string(intc.line_masked(kLineNumber)) + ", line 41 masked " +
             std::to_string(intc.line_masked(41)) + ", timer " + std::to_string(intc.timer_enabled(0)));
        control(ZIV_DEV_RESUME, 0);
        note("resume: line masked " + std::to_string(intc.line_masked(kLineNumber)) + ", line 41 masked " +
             std::to_string(intc.line_masked(41)) + ", timer " + std::to_string(intc.timer_enabled(0)) + ", config " +
             std::to_string(intc.config_word(0)) + "/" + std::to_string(intc.config_word(1)));
        ZIV_restore_interrupts(state);
    });
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"deep: line masked 0, timer 1", "nap: line masked 1, line 41 masked 1, timer 0",
                                        "resume: line masked 0, line 41 masked 1, timer 1, config 10/10"}));
}

// The self interrupt's mask lives through a power-down of the wrapper as
// the external lines' do: unmasked stays unmasked, masked stays masked.
TEST_F(Kic, HibernateAndResumeKeepTheSelfInterruptsMask) {
    run([] {
        sim::WrapperIntc& intc = board().intc();
        uint32_t state = ZIV_disable_interrupts();
        for (bool enabled : {true, false}) {
            if (enabled) ZIV_interrupt_enable(ZIV_INTC_SELF_ID);
            else ZIV_interrupt_disable(ZIV_INTC_SELF_ID);
            control(ZIV_DEV_HIBERNATE, 1);
            intc.power_off();
            control(ZIV_DEV_RESUME, 1);
            note(std::string(enabled ? "enabled" : "disabled") + ": self masked " + std::to_string(intc.self_masked()));
        }
        ZIV_restore_interrupts(state);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"enabled: self masked 0", "disabled: self masked 1"}));
}

TEST_F(Kic, ResetPulseAndUnknownOperations) {
    run([] {
        ZIV_interrupt_enable(kLine);
        ziv_status_t st = control(ZIV_INTC_OP_RESET, 0);
        note("op 3 " + hex(st) + ", resets " + std::to_string(board().intc().resets()) + ", line masked " +
             std::to_string(board().intc().line_masked(kLineNumber)));
        note("op 2 " + hex(control(ZIV_DEV_STOP, 0)));
        note("op 6 " + hex(control(6, 0)));
        note("op 62 without out " + hex(control(ZIV_INTC_OP_SELF_ID, 0)));
        ziv_method_t slot2 = nullptr;
        control(ZIV_DEV_GET_METHOD, 2, &slot2);
        note(std::string("slot 2 ") + (slot2 == reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method) ? "bad" : "set"));
        note("slot 18 " + hex(control(ZIV_DEV_GET_METHOD, ZIV_INTC_SLOTS, &slot2)));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"op 3 0x0, resets 1, line masked 1", "op 2 0x0", "op 6 0x80000003",
                                               "op 62 without out 0x80000001", "slot 2 bad", "slot 18 0x80000001"}));
}

TEST_F(Kic, ControllerFailureOnTheFastInterruptHalts) {
    run_to_stop([] {
        board().intc().inject_failure(0);  // a fast interrupt without a failure is ignored
        ziv_cpu_poll_interrupts();
        note("spurious fast interrupt passed");
        board().intc().inject_failure(0x5A);
        ziv_cpu_poll_interrupts();
        note("not reached");
    });
    EXPECT_EQ(h.halt_reason(), ZIV_HALT_HOST_REQUEST);
    EXPECT_EQ(g_log, (std::vector<std::string>{"spurious fast interrupt passed"}));
}

}  // namespace
}  // namespace chip_test
