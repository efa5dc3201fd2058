// Start-up's tracing set-up: the early buffer takes the first event when
// "lyx_ktr_mask" is set, the trace-kit buffer follows its size argument,
// and the framework log argument sets both masks.
#include "display/runtime/kernel_ext/ktr_setup.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/tracing.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/ktr.h"
#include "ziv/power.h"

namespace {

using qumb_test::QumbTest;

std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }

std::string hex(uint32_t v) {
    char t[16];
    snprintf(t, sizeof t, "0x%x", v);
    return t;
}

class Tracing : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
    }
};

TEST_F(Tracing, TheFirstEventLandsInTheEarlyBufferWhenTheMaskIsSet) {
    run([] {
        boot_args_set("lyx_ktr_mask=1 lyx_tracekit_buffer_kb=0x20 lyx_tracekit_control=7", kBootArgsBytes);
        LyxTracing t = lyx_tracing_setup();
        note(std::string("early ") + (t.early_buffer ? "yes" : "no") + ", trace kit " +
             std::to_string(t.tracekit_bytes) + ", control " + std::to_string(gLyxTracekitControl));
        ziv_status_t st = _ziv_ktr_record(kLyxKtrStartEvent, 1, 0);
        _ziv_ktr_record(0x31560002, 2, 5, 6);
        const _ziv_ktr_event* early = _ziv_ktr_state.local_ring;
        note("record " + hex(st) + ", slots " + std::to_string(_ziv_ktr_state.local_capacity) + ", first " +
             hex(early[0].code) + " args " + std::to_string(early[0].arguments[0]) + ", second " + hex(early[1].code) +
             " args " + std::to_string(early[1].arguments[0]) + "," + std::to_string(early[1].arguments[1]) +
             ", lost code " + hex(_ziv_ktr_state.lost_event_code));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"early yes, trace kit 32768, control 7",
                                                 "record 0x0, slots 4000, first 0x3156f001 args 0, second 0x31560002 "
                                                 "args 5,6, lost code 0x31ff0000"}));
}

// The recorder follows the host's power states, not this core's.
TEST_F(Tracing, TheRecordersCallbackIsOnTheHostPowerStateList) {
    auto holds = [](const _ziv_power_handlers& list, ziv_power_callback_t f, void* context) {
        for (uint32_t i = 0; i < list.count; ++i)
            if (list.callbacks[i].function == f && list.callbacks[i].context == context) return true;
        return false;
    };
    bool on_host = false, local = true;
    run([&] {
        lyx_tracing_setup();
        on_host = holds(_ziv_power_state.host, lyx_ktr_callback, &_ziv_ktr_state);
        local = holds(_ziv_power_state.local, ktrPowerCallback, &_ziv_ktr_state) ||
                holds(_ziv_power_state.local, lyx_ktr_callback, &_ziv_ktr_state);
    });
    EXPECT_TRUE(on_host);
    EXPECT_FALSE(local);
}

TEST_F(Tracing, WithoutTheMaskNothingIsKeptAndAZeroSizeLeavesNoTraceKitBuffer) {
    run([] {
        boot_args_set("lyx_tracekit_buffer_kb=0 other=1", kBootArgsBytes);
        LyxTracing t = lyx_tracing_setup();
        ziv_status_t st = _ziv_ktr_record(kLyxKtrStartEvent, 1, 0);
        note(std::string("early ") + (t.early_buffer ? "yes" : "no") + ", trace kit " +
             std::to_string(t.tracekit_bytes) + ", record " + hex(st));
        boot_args_set("x=1", kBootArgsBytes);
        note("default trace kit " + std::to_string(lyx_tracing_setup().tracekit_bytes));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"early no, trace kit 0, record 0x80000008", "default trace kit 16384"}));
}

TEST_F(Tracing, TheFrameworkLogArgumentSetsBothMasks) {
    run([] {
        note("initial " + hex(gQumbConfigLogMask) + " " + hex(gQumbConfigNoWaitMask));
        boot_args_set("glazon-qumb-log=0x80ff", kBootArgsBytes);
        note(std::string("other name ") + (lyx_read_log_masks("other") ? "taken" : "ignored"));
        bool taken = lyx_read_log_masks("glazon");
        note(std::string("own name ") + (taken ? "taken" : "ignored") + " " + hex(gQumbConfigLogMask) + " " +
             hex(gQumbConfigNoWaitMask));
        QUMB_DEBUG("test", "[Qumb]a trace line");
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"initial 0xa 0x80", "other name ignored", "own name taken 0xff 0x80"}));
    EXPECT_EQ(qumb_test::lines_with("a trace line"), (std::vector<std::string>{"7 [Qumb]a trace line"}));
}

}  // namespace
