// Sequence channels against the block's sequencer model: a one-shot run
// writes one timestamped entry with the bus's answer and calls the
// completion, the timer runs the channel every period with a completion
// every `count` runs, a full ring is reported as an aborted batch, a pin
// trigger runs only the channel armed on it, and the methods refuse bad
// buffers, shapes and values.
#include "sensor/tests/scm_test_util.h"
#include "time/timebase.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/thread.h"

namespace scm_test {
namespace {

using chip_test::g_log;
using Sequence = Fixture;

// Answers each command word with the word plus 0x1000, and records runs.
class EchoBus : public sim::ScmBus {
public:
    // The results are appended in command order, one for each command word, so a run of three
    // words fills the three result words of an entry. Runs of all channels add to the same
    // counter, and last keeps the commands of the latest run.
    bool run(const std::vector<uint32_t>& commands, std::vector<uint32_t>& results) override {
        ++runs;
        last = commands;
        for (uint32_t w : commands) results.push_back(w + 0x1000);
        return !fail;
    }
    uint64_t word_ticks() const override { return 24; }  // one microsecond
    unsigned runs = 0;
    bool fail = false;
    std::vector<uint32_t> last;
};

// Gives the lambdas passed to run, which capture nothing, a way to the fixture's bus. It is valid
// between SetUp and TearDown.
EchoBus* g_bus = nullptr;

// Fetches the method in the given slot and calls it with the device as first argument. T has to be
// the signature that slot really has, and Args are converted to it at the call.
template <typename T, typename... Args>
ziv_status_t method(unsigned slot, Args... args) {
    return ZIV_DEVICE_METHOD(dev(), slot, T)(dev(), args...);
}
using Channel = ziv_status_t (*)(_ziv_device*, uint32_t);
using ChannelValue = ziv_status_t (*)(_ziv_device*, uint32_t, uint32_t);
using ChannelFlagValue = ziv_status_t (*)(_ziv_device*, uint32_t, uint32_t, uint32_t);
using ChannelOut = ziv_status_t (*)(_ziv_device*, uint32_t, uint32_t*);

// Prints the client's pointer too, so a log line shows that the argument given at registration
// comes back unchanged.
void note_completion(void* argument, uint32_t c, ziv_status_t status) {
    note("completion " + std::to_string(c) + " " + hex(status) + " arg " + hex(reinterpret_cast<uintptr_t>(argument)));
}

// The marker makes a call that fails without writing its output visible in the log, where a 0
// would look like an empty ring.
uint32_t entries_available(uint32_t c) {
    uint32_t n = 0xDEAD;
    method<ChannelOut>(ZIV_SCM_SEQ_AVAILABLE, c, &n);
    return n;
}

// An entry in ring is five words: two of timestamp, then three results.
struct Buffers {
    uint32_t* commands;
    uint32_t* ring;
};

// Three command words, a ring of `entries` entries of three result words.
Buffers prepare(uint32_t c, uint32_t entries, uint32_t per_completion) {
    // Allocation counts bytes while the method below counts words: four entries take 4 * 5 * 4 =
    // 80 bytes and are passed on as 20 words.
    Buffers b{static_cast<uint32_t*>(_ziv_libc_aligned_alloc(64, 64)),
              static_cast<uint32_t*>(_ziv_libc_aligned_alloc(64, 4 * 5 * entries))};
    for (uint32_t i = 0; i < 3; ++i) b.commands[i] = 0x100 + i;
    control(ZIV_DEV_START);
    method<ziv_scm_seq_commands_t>(ZIV_SCM_SEQ_COMMANDS, c, b.commands, 3u);
    method<ziv_scm_seq_results_t>(ZIV_SCM_SEQ_RESULTS, c, static_cast<void*>(b.ring), 5 * entries, 3u, entries);
    // The completion is called once per per_completion runs. The channel is left disabled, so the
    // caller can still choose a timer or a pin before enabling it.
    method<ziv_scm_seq_completion_set_t>(ZIV_SCM_SEQ_COMPLETION, c, ZIV_SCM_COMPLETION_COUNT, per_completion,
                                         &note_completion, reinterpret_cast<void*>(uintptr_t{0x77}));
    return b;
}

class SequenceFixture : public Fixture {
protected:
    // The base set-up comes first because the next line already uses the model.
    void SetUp() override {
        Fixture::SetUp();
        model_->sequencer().set_bus(&bus_);
        g_bus = &bus_;
    }
    void TearDown() override {
        g_bus = nullptr;
        Fixture::TearDown();
    }
    EchoBus bus_;
};

// With neither a timer nor a pin set, enabling the channel starts a single run.
TEST_F(SequenceFixture, OneShotRunWritesATimestampedEntryAndCompletes) {
    // These are static so that values taken inside the run can be checked after it.
    static uint32_t entry[5];
    static uint64_t before, after;
    run(
        [] {
            Buffers b = prepare(2, 4, 1);
            // Taken right before the enable and again after the pause, the two readings bracket
            // the timestamp written by the run.
            before = ziv_timebase_ticks();
            method<ChannelValue>(ZIV_SCM_SEQ_ENABLE, 2u, 1u);
            // Three words at one microsecond each finish well within this pause.
            ZIV_scheduler_pause(20);
            after = ziv_timebase_ticks();
            memcpy(entry, b.ring, sizeof entry);
            note("available " + std::to_string(entries_available(2)));
            // The two acknowledgements are separate statements because their order matters: taking
            // 2 of 1 entry must be refused and leave the entry for the second call.
            std::string too_many = hex(method<ChannelValue>(ZIV_SCM_SEQ_ACKNOWLEDGE, 2u, 2u));
            std::string one = hex(method<ChannelValue>(ZIV_SCM_SEQ_ACKNOWLEDGE, 2u, 1u));
            note("acknowledge 2 " + too_many + ", 1 " + one + ", left " + std::to_string(entries_available(2)));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"completion 2 0x0 arg 0x77", "available 1",
                                               "acknowledge 2 0x80000001, 1 0x0, left 0"}));
    EXPECT_EQ(bus_.last, (std::vector<uint32_t>{0x100, 0x101, 0x102}));
    // The first word holds the high part of the time under a mask and the second the low 32 bits.
    uint64_t stamp = (uint64_t(entry[0] & ZIV_SCM_SEQ_TIME_HIGH_MASK) << 32) | entry[1];
    EXPECT_GT(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(std::vector<uint32_t>(entry + 2, entry + 5), (std::vector<uint32_t>{0x1100, 0x1101, 0x1102}));
}

// Every second run ends a batch. Runs 1 to 4 fill the ring and give two good completions; runs 5
// to 8 still reach the bus but find no room, so their two batches report 0x80000011 and the
// available count stays at 4.
TEST_F(SequenceFixture, TimerRunsEveryPeriodAndAFullRingAbortsTheBatch) {
    run(
        [] {
            prepare(0, 4, 2);
            // 100 us periods at the sequencer's clock.
            uint64_t rate = 0;
            control(ZIV_SCM_OP_CLOCK_RATE, 0, &rate);
            note("clock " + std::to_string(rate));
            // The timer takes the period in clock ticks less one: 24000000 * 100 / 1000000 - 1 =
            // 2399.
            method<ChannelFlagValue>(ZIV_SCM_SEQ_TIMER, 0u, 1u, static_cast<uint32_t>(rate * 100 / 1000000 - 1));
            method<ChannelValue>(ZIV_SCM_SEQ_ENABLE, 0u, 1u);
            // Four periods of 100 us end within 450 us. The pause stops halfway through the fifth,
            // so small delays do not change the count.
            ZIV_scheduler_pause(450);
            note("runs " + std::to_string(g_bus->runs) + ", available " + std::to_string(entries_available(0)));
            // Nobody acknowledges: the ring of four fills and the next batch fails.
            ZIV_scheduler_pause(400);
            // Disabling the channel first keeps a further run from changing the counts noted next.
            method<ChannelValue>(ZIV_SCM_SEQ_ENABLE, 0u, 0u);
            note("runs " + std::to_string(g_bus->runs) + ", available " + std::to_string(entries_available(0)));
        },
        2000);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"clock 24000000", "completion 0 0x0 arg 0x77", "completion 0 0x0 arg 0x77",
                                        "runs 4, available 4", "completion 0 0x80000011 arg 0x77",
                                        "completion 0 0x80000011 arg 0x77", "runs 8, available 4"}));
}

// Arming a pin turns the enable into a wait, so no run happens until the trigger. Both channels
// are enabled, which leaves the pin number as the only thing that tells them apart.
TEST_F(SequenceFixture, OnlyTheChannelArmedOnThePinRunsOnItsTrigger) {
    run(
        [] {
            prepare(1, 4, 1);
            prepare(3, 4, 1);
            method<ChannelFlagValue>(ZIV_SCM_SEQ_TRIGGER, 1u, 1u, 5u);
            method<ChannelFlagValue>(ZIV_SCM_SEQ_TRIGGER, 3u, 1u, 6u);
            method<ChannelValue>(ZIV_SCM_SEQ_ENABLE, 1u, 1u);
            method<ChannelValue>(ZIV_SCM_SEQ_ENABLE, 3u, 1u);
            ZIV_scheduler_pause(20);
            note("armed, runs " + std::to_string(g_bus->runs));
            model().sequencer().trigger(5);
            ZIV_scheduler_pause(20);
            note("pin 5: channel 1 " + std::to_string(entries_available(1)) + ", channel 3 " +
                 std::to_string(entries_available(3)));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"armed, runs 0", "completion 1 0x0 arg 0x77",
                                               "pin 5: channel 1 1, channel 3 0"}));
}

// The refused calls sit next to accepted ones that differ in one argument where possible, so a
// refusal can be tied to that argument.
TEST_F(SequenceFixture, MethodsRefuseBadBuffersShapesAndValues) {
    run(
        [] {
            control(ZIV_DEV_START);
            auto* words = static_cast<uint32_t*>(_ziv_libc_aligned_alloc(64, 256));
            auto commands = [&](uint32_t c, const uint32_t* p, uint32_t n) {
                return hex(method<ziv_scm_seq_commands_t>(ZIV_SCM_SEQ_COMMANDS, c, p, n));
            };
            auto results = [&](void* p, uint32_t size, uint32_t per, uint32_t n) {
                return hex(method<ziv_scm_seq_results_t>(ZIV_SCM_SEQ_RESULTS, 0u, p, size, per, n));
            };
            // The unaligned pointer is two bytes past an aligned one, and channel 8 is one past
            // the last channel.
            note("commands: ok " + commands(0, words, 4) + " null " + commands(0, nullptr, 4) + " unaligned " +
                 commands(0, reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(words) + 2), 4) + " none " +
                 commands(0, words, 0) + " channel 8 " + commands(8, words, 4));
            // Two entries of three results need 2 * (2 + 3) = 10 words, so 9 is one word short.
            note("results: ok " + results(words, 10, 3, 2) + " small " + results(words, 9, 3, 2) + " no entries " +
                 results(words, 10, 3, 0));
            auto completion = [&](uint32_t mode, uint32_t count, ziv_scm_completion_t fn) {
                return hex(method<ziv_scm_seq_completion_set_t>(ZIV_SCM_SEQ_COMPLETION, 0u, mode, count, fn,
                                                                static_cast<void*>(nullptr)));
            };
            // Counts up to 255 are accepted. Mode 1 is refused even with a valid count and
            // handler, while mode 2 turns the completion off and needs neither.
            note("completion: ok " + completion(0, 255, &note_completion) + " count 256 " +
                 completion(0, 256, &note_completion) + " no handler " + completion(0, 1, nullptr) + " mode 1 " +
                 completion(1, 1, &note_completion) + " off " + completion(2, 0, nullptr));
            // Nothing has run on channel 0, so its ring has no entry and even one acknowledgement
            // is too many.
            note("pin 256 " + hex(method<ChannelFlagValue>(ZIV_SCM_SEQ_TRIGGER, 0u, 1u, 256u)) + ", acknowledge 1 " +
                 hex(method<ChannelValue>(ZIV_SCM_SEQ_ACKNOWLEDGE, 0u, 1u)));
            uint8_t request[ZIV_SCM_REQUEST_BYTES] = {};
            // Sets all three fields on every call, so a value from an earlier request cannot slip
            // into the next one.
            auto send = [&](uint8_t kind, uint8_t word, uint8_t reg) {
                request[ZIV_SCM_REQ_BUS_KIND] = kind;
                request[ZIV_SCM_REQ_WORD_BYTES] = word;
                request[ZIV_SCM_REQ_REGISTER_BYTES] = reg;
                return hex(_ziv_scm_send_request(dev(), 0, request));
            };
            // The valid request goes first and the three calls are separate statements, which
            // fixes their order for the word size check below.
            std::string i2c = send(1, 4, 2);
            std::string bus3 = send(3, 4, 1);
            std::string word3 = send(2, 3, 1);
            note("request: i2c " + i2c + " bus 3 " + bus3 + " word 3 " + word3);
            // The 4 comes from the accepted request; the refused one with a word size of 3 must
            // not have replaced it.
            note("word bytes " + std::to_string(channel(0).word_bytes));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "commands: ok 0x0 null 0x80000001 unaligned 0x80000001 none 0x80000001 channel 8 0x80000001",
                         "results: ok 0x0 small 0x80000001 no entries 0x80000001",
                         "completion: ok 0x0 count 256 0x80000001 no handler 0x80000001 mode 1 0x80000001 off 0x0",
                         "pin 256 0x80000001, acknowledge 1 0x80000001",
                         "request: i2c 0x0 bus 3 0x80000001 word 3 0x80000001", "word bytes 4"}));
}

}  // namespace
}  // namespace scm_test

namespace scm_test {
namespace {

// A completion whose client masks the block's line (it wants no further
// interrupts for now) must not strand a DMA channel's data event that was
// pending with it: the rest of the block's sequence runs in the same pass.
void completion_masking_the_line(void*, uint32_t c, ziv_status_t status) {
    // The note comes before the masking, so the log shows the completion ahead of whatever the
    // rest of the pass does.
    note("completion " + std::to_string(c) + " " + hex(status));
    ZIV_interrupt_disable(block().interrupt);
}
void note_data(void*, uint32_t c) { note("data " + std::to_string(c) + ", waiting " + std::to_string(waiting(c))); }

// The handler must not look at the line's mask again after the completion, or the data line would
// be missing between the completion and the final note.
TEST_F(SequenceFixture, ACompletionAndADataEventPendingTogetherAreServedInOnePass) {
    run(
        [] {
            prepare(2, 4, 1);
            // Replaces the completion installed by prepare, keeping one call per run.
            method<ziv_scm_seq_completion_set_t>(ZIV_SCM_SEQ_COMPLETION, 2u, ZIV_SCM_COMPLETION_COUNT, 1u,
                                                 &completion_masking_the_line, nullptr);
            set_ring(0, kRingA, 8);
            set_callback(0, ZIV_SCM_KIND_DATA, note_data);
            interrupt_enable(0, ZIV_SCM_KIND_DATA);
            run_channel(0, 1);
            // With the line masked, neither event is served when it arrives, so both are pending
            // when it is enabled again.
            ZIV_interrupt_disable(block().interrupt);
            model().feed(0, counting(1, 8));  // fills channel 0's ring: its data event
            method<ChannelValue>(ZIV_SCM_SEQ_ENABLE, 2u, 1u);
            // Long enough for the eight ring words as well as the three-word sequence run.
            let_words_flow(20);
            note("both pending, line " + std::to_string(model().line()));
            ZIV_interrupt_enable(block().interrupt);
            // Polled once: both callbacks have to appear in the log before the note that follows.
            ziv_cpu_poll_interrupts();
            note("after one pass");
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"both pending, line 1", "completion 2 0x0", "data 0, waiting 8",
                                               "after one pass"}));
}

}  // namespace
}  // namespace scm_test
