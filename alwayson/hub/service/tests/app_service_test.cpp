// The application service's host-facing checks: forwarding by id (host
// codes only), delays that must fit 32-bit microseconds, the nap and
// keep-awake counts, the debugging property's systick bit, command 38's DRAM
// hold, and the DRAM window and hold following the host's running state.
#include "alwayson/hub/service/app_service.h"
#include "alwayson/hub/service/dram_access.h"
#include "alwayson/sensors/support/systick.h"
#include "kernel/dev/force_wakeup.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "alwayson/hub/service/tests/hub_fixture.h"

namespace {

using namespace hub_test;

// Echoes the input of code 0 and refuses the rest with kQelUnsupported. The forwarding test
// expects that status nowhere, so the refusals it checks come from the application service and not
// from this target.
class Target : public QelService {
public:
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override {
        if (code != 0) return kQelUnsupported;
        std::memcpy(out, in, inLength);
        length->produced = inLength;
        return 0;
    }
};

struct Forward {
    uint32_t status;
    uint64_t length;
    uint8_t out[16];
};

// Command 39 takes three words (the id, the mode and the code to pass on), then the target's own
// input. On a little-endian core 0x64636261 lies in memory as 'a' 'b' 'c' 'd', so the echo is 4
// bytes, "abcd". f.length goes in as the room of out and comes back as the bytes produced.
Forward forward(QelServiceTableEntry* app, uint32_t id, uint32_t mode, uint32_t code) {
    uint32_t in[4] = {id, mode, code, 0x64636261};
    Forward f{};
    f.length = sizeof f.out;
    f.status = Qel_service_command(app, 39, qel_arg(in), sizeof in, qel_arg(f.out), qel_arg(&f.length), 0);
    return f;
}

TEST_F(Hub, ForwardingReachesServicesByIdWithHostCodesOnly) {
    static RuvinApp app;
    static Target target;
    static QelServiceTableEntry rows[] = {qel_row("QelApp", kQelRowFramework, &app), qel_row("target", 0, &target)};
    static Forward echoed, internal, unknown, bad_mode;
    run(rows, 2, [] {
        // The first two calls differ only in the code, so the code alone decides the second one's
        // refusal. The other two keep code 0 and change just the id or the mode.
        echoed = forward(&rows[0], rows[1].id, 2, 0);
        internal = forward(&rows[0], rows[1].id, 2, kQelCmdEndpointUp);
        unknown = forward(&rows[0], 0x7777, 2, 0);
        bad_mode = forward(&rows[0], rows[1].id, 3, 0);
    });
    EXPECT_EQ(echoed.status, 0u);
    EXPECT_EQ(echoed.length, 4u);
    EXPECT_EQ(std::memcmp(echoed.out, "abcd", 4), 0);
    EXPECT_EQ(internal.status, kQelNotPermitted);
    EXPECT_EQ(unknown.status, kQelNoDevice);
    EXPECT_EQ(bad_mode.status, kQelBadArgument);
}

TEST_F(Hub, DelaysBeyondThirtyTwoBitMicrosecondsAreRefused) {
    static RuvinApp app;
    static QelServiceTableEntry rows[] = {qel_row("QelApp", kQelRowFramework, &app)};
    static uint32_t wake_ok = 1, wake_long = 0, panic_long = 0, short_input = 0;
    run(rows, 1, [] {
        // 4294 seconds are 4,294,000,000 microseconds, just below 2^32 = 4,294,967,296; 4295
        // seconds are 4,295,000,000, just above. Kept in 32 bits, the second would wrap to 32,704,
        // a delay of some 33 milliseconds.
        uint32_t seconds = 4294;
        wake_ok = Qel_service_command(&rows[0], 33, qel_arg(&seconds), 4, 0, 0, 0);
        seconds = 4295;
        wake_long = Qel_service_command(&rows[0], 33, qel_arg(&seconds), 4, 0, 0, 0);
        panic_long = Qel_service_command(&rows[0], 32, qel_arg(&seconds), 4, 0, 0, 0);
        short_input = Qel_service_command(&rows[0], 33, qel_arg(&seconds), 2, 0, 0, 0);
    });
    EXPECT_EQ(wake_ok, 0u);
    EXPECT_EQ(wake_long, kQelBadArgument);
    EXPECT_EQ(panic_long, kQelBadArgument);
    EXPECT_EQ(short_input, kQelBadArgument);
}

TEST_F(Hub, NapPreventionIsCountedOnceAndKeepAwakeRequestsBalance) {
    static RuvinApp app;
    static QelServiceTableEntry rows[] = {qel_row("QelApp", kQelRowFramework, &app)};
    static uint32_t two = 0, nap_state = 0, keep = 0, bad_version = 0;
    run(rows, 1, [] {
        uint32_t one = 1, value_two = 2;
        // Setting 1 twice leaves the state at 1, so property 44 acts as a flag, while property 221
        // below adds up.
        Qel_service_set_property(&rows[0], 44, &one, 4, 0);
        Qel_service_set_property(&rows[0], 44, &one, 4, 0);
        two = Qel_service_set_property(&rows[0], 44, &value_two, 4, 0);
        nap_state = app.napPrevented();
        uint32_t on[2] = {1, 1}, off[2] = {1, 0}, wrong[2] = {2, 1};
        // The count runs 0, 1, 2, 1 over these four calls. Had the first release gone below zero,
        // the last value would be 0, so the final 1 also shows that a release at zero changes
        // nothing.
        Qel_service_set_property(&rows[0], 221, off, 8, 0);  // at 0: only logged
        Qel_service_set_property(&rows[0], 221, on, 8, 0);
        Qel_service_set_property(&rows[0], 221, on, 8, 0);
        Qel_service_set_property(&rows[0], 221, off, 8, 0);
        keep = app.keepAwakeCount();
        bad_version = Qel_service_set_property(&rows[0], 221, wrong, 8, 0);
    });
    EXPECT_EQ(two, kQelUnsupported);
    EXPECT_EQ(nap_state, 1u);
    EXPECT_EQ(keep, 1u);
    EXPECT_EQ(bad_version, kQelBadArgument);
}

}  // namespace

namespace {

using namespace hub_test;

// Command 41 takes three words, 12 bytes in all, with the name right behind them. name_bytes
// decides whether the terminator goes along: for "QelApp" 6 leaves it out and 7 includes it.
uint32_t spin_command(QelServiceTableEntry* app, uint32_t period, const char* name, size_t name_bytes) {
    std::vector<uint8_t> in(12 + name_bytes);
    uint32_t words[3] = {period, 10, 0};
    std::memcpy(in.data(), words, sizeof words);
    std::memcpy(in.data() + 12, name, name_bytes);
    return Qel_service_command(app, 41, qel_arg(in.data()), in.size(), 0, 0, 0);
}

TEST_F(Hub, TheSpinCommandChecksItsNameAndStopsOnPeriodZero) {
    static RuvinApp app;
    static QelServiceTableEntry rows[] = {qel_row("QelApp", kQelRowFramework, &app)};
    static uint32_t unterminated = 0, nobody = 0, started = 1, stopped = 1;
    run(rows, 1, [] {
        unterminated = spin_command(&rows[0], 1000, "QelApp", 6);
        nobody = spin_command(&rows[0], 1000, "nobody", 7);
        started = spin_command(&rows[0], 1000, "QelApp", 7);
        // The pause lets the started spin run before it is stopped. Period 0 then succeeds without
        // any name bytes, so stopping doesn't need the service named again.
        ZIV_scheduler_pause(5000);
        stopped = spin_command(&rows[0], 0, "", 0);
    });
    EXPECT_EQ(unterminated, kQelBadArgument);
    EXPECT_EQ(nobody, kQelNotFound);
    EXPECT_EQ(started, 0u);
    EXPECT_EQ(stopped, 0u);
}

// Leaves the watchdog off, so a test that wants to see a hold turn it off has to turn it on first.
// Both users call this from the `before` hook, ahead of the service walk.
void start_dram() {
    ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_DEV_START, 0, nullptr);
    ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_FWAKE_OP_WATCHDOG_ENABLE, 0, nullptr);
}

TEST_F(Hub, DebuggingPausesTheSamplersWatchdogsAndCommand38HoldsDram) {
    static RuvinApp app;
    static SystickService* systick;
    static QelServiceTableEntry rows[] = {qel_row("QelApp", kQelRowFramework, &app),
                                          qel_row("systick", kQelRowFramework, nullptr)};
    static uint32_t during = 0, after = 1, held = 0, released = 1;
    run(
        rows, 2,
        [] {
            Qel_dram_attach(RunLoop::main());
            uint32_t on = 1, off = 0;
            Qel_service_set_property(&rows[0], 228, &on, 4, 0);
            during = systick->clients();
            Qel_service_set_property(&rows[0], 228, &off, 4, 0);
            after = systick->clients();
            // The word gives the wanted bits, so sending 0 lets go of bit 1. The checks mask with
            // 2 because bit 0 follows the host's running state and is not this command's concern
            // here.
            uint32_t bits = 2;
            Qel_service_command(&rows[0], 38, qel_arg(&bits), 4, 0, 0, 0);
            held = Qel_dram_hold_word();
            bits = 0;
            Qel_service_command(&rows[0], 38, qel_arg(&bits), 4, 0, 0, 0);
            released = Qel_dram_hold_word();
        },
        20000,
        [] {
            // Both steps come before the walk: the systick row is declared with a null object and
            // has to hold the real one by the time Qel_init goes over the rows.
            start_dram();
            rows[1].object = systick = new SystickService;  // the one service systick's users reach
        });
    EXPECT_EQ(during, 1u << 2);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(held & 2u, 2u);
    EXPECT_EQ(released & 2u, 0u);
}

// The host entering its running state (33) takes one window reference and
// hold bit 0, however often it is told; leaving gives both back.
TEST_F(Hub, TheDramWindowAndHoldFollowTheHostsRunningState) {
    static RuvinApp app;
    static QelServiceTableEntry rows[] = {qel_row("QelApp", kQelRowFramework, &app)};
    static uint32_t before = 9, running = 0, twice = 0, hold = 0, asleep = 9, released = 9;
    static uint8_t watchdog_before = 0, watchdog_held = 9, watchdog_after = 9;
    run(
        rows, 1,
        [] {
            Qel_dram_attach(RunLoop::main());
            before = Qel_dram_window_count();
            // start_dram() left the watchdog off, so it is turned on here; otherwise the 0 read
            // under the hold would prove nothing.
            ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_FWAKE_OP_WATCHDOG_ENABLE, 1, nullptr);
            watchdog_before = ZIV_dev_force_wakeup_dram.state.watchdog_enabled;
            ZIV_power_report_host_state(33);
            // The power thread passes the state on, so each report is followed by a pause that
            // lets it run before the counters are read.
            ZIV_scheduler_pause(2000);
            running = Qel_dram_window_count();
            hold = Qel_dram_hold_word();
            watchdog_held = ZIV_dev_force_wakeup_dram.state.watchdog_enabled;
            // Leaving and entering again must end one above the start. A reference not given back
            // here would make the next reading before + 2.
            ZIV_power_report_host_state(16);
            ZIV_scheduler_pause(2000);
            ZIV_power_report_host_state(33);
            ZIV_scheduler_pause(2000);
            twice = Qel_dram_window_count();
            ZIV_power_report_host_state(16);
            ZIV_scheduler_pause(2000);
            asleep = Qel_dram_window_count();
            released = Qel_dram_hold_word();
            watchdog_after = ZIV_dev_force_wakeup_dram.state.watchdog_enabled;
        },
        40000,
        [] {
            start_dram();
            ZIV_power_enable(false);  // the power thread tells the host's list
        });
    EXPECT_EQ(running, before + 1);
    EXPECT_EQ(hold & 1u, 1u);
    EXPECT_EQ(twice, before + 1);
    EXPECT_EQ(asleep, before);
    EXPECT_EQ(released & 1u, 0u);
    // The first hold turns the forced wake-up's watchdog off, and the last
    // release leaves it off.
    EXPECT_EQ(watchdog_before, 1u);
    EXPECT_EQ(watchdog_held, 0u);
    EXPECT_EQ(watchdog_after, 0u);
}

}  // namespace

namespace {

// The text is a byte vector because the cases need a terminator at the front, in the middle or
// missing, which a plain C string can't express. stop is the part looked for in the halt message.
struct PanicCase {
    const char* name;
    std::vector<uint8_t> text;
    const char* stop;
};

class UserPanic : public hub_test::Hub, public ::testing::WithParamInterface<PanicCase> {};

// Command 121 stops the core with the host's text, or "<unknown>" when the
// text is empty or runs past the input without its terminator.
TEST_P(UserPanic, StopsTheCoreNamingTheHostsTextOrUnknown) {
    static RuvinApp app;
    static QelServiceTableEntry rows[] = {qel_row("QelApp", kQelRowFramework, &app)};
    static std::vector<uint8_t> text;
    text = GetParam().text;
    // Starts the core directly, because Hub::run() fails the test when the core halts, and here
    // the halt is the expected end.
    h.run_as_thread(
        [] {
            RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
            RunLoop::setMain(main);
            Qel_set_tables({rows, 1, nullptr});
            Qel_init(main);
            uint64_t length = 0;
            Qel_service_command(&rows[0], 121, qel_arg(text.data()), text.size(), 0, qel_arg(&length), 0);
        },
        20000);
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find(GetParam().stop), std::string::npos) << h.halt_message();
}

// "Empty" has bytes after a leading terminator, so an empty text counts as unknown even when the
// input is not empty; "Nothing" has no input at all. The name field becomes part of the test's
// name, so it must be unique and valid there.
INSTANTIATE_TEST_SUITE_P(Texts, UserPanic,
                         ::testing::Values(PanicCase{"Named", {'o', 'o', 'p', 's', 0}, "user panic: oops"},
                                           PanicCase{"Empty", {0, 'x', 0}, "user panic: <unknown>"},
                                           PanicCase{"Unterminated", {'o', 'o', 'p', 's'}, "user panic: <unknown>"},
                                           PanicCase{"Nothing", {}, "user panic: <unknown>"}),
                         [](const ::testing::TestParamInfo<PanicCase>& info) { return std::string(info.param.name); });

}  // namespace
