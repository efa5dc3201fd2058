// Start-up's tracing set-up: the early buffer takes the first event when
// "lyx_ktr_mask" is set, the trace-kit buffer follows its size argument,
// and the framework log argument sets both masks.
#include "display/runtime/kernel_ext/ktr_setup.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/tracing.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/device.h"
#include "ziv/ktr.h"
#include "ziv/power.h"

namespace {

using qumb_test::QumbTest;

// Filled inside run() and compared once it has returned.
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
        // 0x20 is 32 kB, so the trace kit gets 32 * 1024 = 32768 bytes.
        boot_args_set("lyx_ktr_mask=1 lyx_tracekit_buffer_kb=0x20 lyx_tracekit_control=7", kBootArgsBytes);
        LyxTracing t = lyx_tracing_setup();
        note(std::string("early ") + (t.early_buffer ? "yes" : "no") + ", trace kit " +
             std::to_string(t.tracekit_bytes) + ", control " + std::to_string(gLyxTracekitControl));
        // The number after the code counts the arguments that follow: one here, the value 0, and
        // two in the next call.
        ziv_status_t st = _ziv_ktr_record(kLyxKtrStartEvent, 1, 0);
        _ziv_ktr_record(0x31560002, 2, 5, 6);
        // The early buffer serves as the recorder's local ring, so both events can be read back
        // from its first two slots, in the order they were recorded.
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
    // Function and context have to match in the same entry: the same callback registered for
    // another object does not count.
    auto holds = [](const _ziv_power_handlers& list, ziv_power_callback_t f, void* context) {
        for (uint32_t i = 0; i < list.count; ++i)
            if (list.callbacks[i].function == f && list.callbacks[i].context == context) return true;
        return false;
    };
    // Both start at the failing value, so the test cannot pass if the body never runs.
    bool on_host = false, local = true;
    run([&] {
        lyx_tracing_setup();
        on_host = holds(_ziv_power_state.host, lyx_ktr_callback, &_ziv_ktr_state);
        // Looks for either callback, since neither belongs on this core's own list.
        local = holds(_ziv_power_state.local, ktrPowerCallback, &_ziv_ktr_state) ||
                holds(_ziv_power_state.local, lyx_ktr_callback, &_ziv_ktr_state);
    });
    EXPECT_TRUE(on_host);
    EXPECT_FALSE(local);
}

std::vector<uint32_t> g_device_ops;
// Takes the place of the device's control method: it notes the operation, ignores the rest and
// reports success.
ziv_status_t record_control(_ziv_device*, uint32_t op, uint64_t, void*) {
    g_device_ops.push_back(op);
    return ZIV_ST_OK;
}
// A single-entry table, so a control call on the device lands in record_control().
const ziv_method_t kRecordingMethods[] = {ZIV_METHOD(&record_control)};
_ziv_device g_recording_device = {kRecordingMethods, {}};

// The host asleep is state 8 or below, on is 33; other changes leave the ring.
TEST_F(Tracing, TheRecorderResumesAndSuspendsWithTheHost) {
    // The rows probe both limits: 8 counts as asleep and 9 does not, while 32 does not count as
    // on. A change from 8 to 32 or between 32 and 33 therefore sends nothing.
    struct Change {
        uint32_t previous, state, op;  // op 0: nothing
    } changes[] = {{8, 33, ZIV_DEV_RESUME},
                   {0, 33, ZIV_DEV_RESUME},
                   {9, 33, 0},
                   {16, 33, 0},
                   {33, 8, ZIV_DEV_HIBERNATE},
                   {33, 0, ZIV_DEV_HIBERNATE},
                   {33, 9, 0},
                   {33, 32, 0},
                   {32, 33, 0},
                   {8, 32, 0}};
    std::vector<uint32_t> seen, expected;
    run([&] {
        KtrState state = {};
        state.device = &g_recording_device;
        for (const Change& c : changes) {
            g_device_ops.clear();
            lyx_ktr_callback(&state, c.previous, c.state);
            seen.push_back(g_device_ops.empty() ? 0 : g_device_ops[0]);
        }
        // 8 to 33 would resume a real recorder, so the null pointer alone has to stop it.
        lyx_ktr_callback(nullptr, 8, 33);  // no recorder: nothing
    });
    for (const Change& c : changes) expected.push_back(c.op);
    EXPECT_EQ(seen, expected);
}

TEST_F(Tracing, WithoutTheMaskNothingIsKeptAndAZeroSizeLeavesNoTraceKitBuffer) {
    run([] {
        // An explicit 0 turns the trace-kit buffer off; below, with the argument missing, the
        // default of 16 gives 16 * 1024 = 16384 bytes.
        boot_args_set("lyx_tracekit_buffer_kb=0 other=1", kBootArgsBytes);
        LyxTracing t = lyx_tracing_setup();
        // With no buffer to take it, the event is refused with an error status.
        ziv_status_t st = _ziv_ktr_record(kLyxKtrStartEvent, 1, 0);
        note(std::string("early ") + (t.early_buffer ? "yes" : "no") + ", trace kit " +
             std::to_string(t.tracekit_bytes) + ", record " + hex(st));
        boot_args_set("x=1", kBootArgsBytes);
        note("default trace kit " + std::to_string(lyx_tracing_setup().tracekit_bytes));
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"early no, trace kit 0, record 0x80000008", "default trace kit 16384"}));
}

TEST_F(Tracing, TheFrameworkLogArgumentSetsBothMasks) {
    run([] {
        note("initial " + hex(gQumbConfigLogMask) + " " + hex(gQumbConfigNoWaitMask));
        // The low byte 0xff becomes the log mask and the second byte 0x80 the no-wait mask.
        boot_args_set("glazon-qumb-log=0x80ff", kBootArgsBytes);
        // Looks for "other-qumb-log", which the text does not hold, so the masks stay as they
        // were.
        note(std::string("other name ") + (lyx_read_log_masks("other") ? "taken" : "ignored"));
        bool taken = lyx_read_log_masks("glazon");
        note(std::string("own name ") + (taken ? "taken" : "ignored") + " " + hex(gQumbConfigLogMask) + " " +
             hex(gQumbConfigNoWaitMask));
        // Logged only after the mask became 0xff; the last check expects to find exactly this one
        // line.
        QUMB_DEBUG("test", "[Qumb]a trace line");
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"initial 0xa 0x80", "other name ignored", "own name taken 0xff 0x80"}));
    EXPECT_EQ(qumb_test::lines_with("a trace line"), (std::vector<std::string>{"7 [Qumb]a trace line"}));
}

}  // namespace
