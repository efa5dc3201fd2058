// The SMC service over its own mailbox pair, against the SMC model.
#include <cstring>

#include "display/runtime/platform/qumb_smc_service.h"
#include "display/runtime/platform/smc_link.h"
#include "display/runtime/platform/tests/smc_rig.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/vm.h"
#include "sim/devices/glazon_smc.h"

namespace {

using qumb_test::QumbTest;

// Packs four characters with the first in the top byte, so "BCLM" becomes 0x42434C4D. The array
// size of 5 includes the closing zero, so a literal of another length does not compile. The casts
// to uint8_t keep a negative char from spreading its sign into the upper bytes.
constexpr uint32_t key(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// A global because the thread functions below receive nothing but one pointer-sized argument.
QumbSMCService* g_smc;

class Smc : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // The model's shared window sits in the last 0x1000 bytes of DRAM. The tests read and fill
        // it there directly.
        shared_ = h.soc().dram().size() - 0x1000;
        smc_ = std::make_unique<sim::GlazonSmc>(h.board().intc(), h.soc().dram(), shared_);
        h.soc().bus().map(kSmcMailboxBase, sim::GlazonSmc::kWindowBytes, smc_.get());
    }
    // The model leaves the bus before the fixture's members are destroyed, since the bus holds
    // only its address.
    void TearDown() override { h.soc().bus().unmap(smc_.get()); }
    // The endpoint and the service under a provider of their own.
    static void make() {
        g_smc = smc_rig::start();
        ASSERT_NE(g_smc, nullptr);
    }
    uint64_t shared_ = 0;
    std::unique_ptr<sim::GlazonSmc> smc_;
};

// Counts up from first, wrapping at 256, so bytes that are shifted or swapped in a transfer do not
// compare equal.
std::vector<uint8_t> bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

TEST_F(Smc, StartLearnsTheWindowAndKeysReadAndWrite) {
    smc_->set_key(key("BCLM"), {0x34, 0x12});
    smc_->set_key(key("LONG"), bytes(32, 0x40));
    smc_->set_key(key("HUGE"), bytes(121, 0));
    struct Read {
        uint32_t key;
        uint32_t buffer;
        uint32_t status;
        uint32_t length;  // afterwards
    };
    // buffer is the room offered and length is what the call leaves in its place. Only a
    // successful read changes it: 8 becomes 2 for the two-byte key, while every refused read keeps
    // the size it was given.
    std::vector<Read> reads = {
        {key("BCLM"), 8, 0, 2},
        {key("LONG"), 32, 0, 32},
        {key("LONG"), 16, kQumbBadArgument, 16},    // too small: left as it was
        {key("HUGE"), 200, kQumbBadArgument, 200},  // more than the window holds
        {key("NONE"), 8, 0xe0080084u, 8},
    };
    std::vector<std::vector<uint8_t>> values(reads.size());
    std::vector<uint32_t> statuses, lengths;
    uint8_t window_after_short_read[4] = {};
    uint32_t write_status = 1, write120_status = 1, window_attributes = 0;
    uint64_t window_physical = 0;
    std::vector<uint8_t> written = bytes(32, 0x80), full = bytes(120, 1);
    std::vector<uint8_t> fill(120, 0xAA);
    // The window is filled with a known pattern before the service starts. If 0xAA is still there
    // after the two-byte read, the value came in the answer itself and not through the window.
    h.soc().dram().write(shared_, fill.data(), fill.size());
    run([&] {
        make();
        uint64_t page = ZIV_mmu_page_for_ptr(const_cast<const uint8_t*>(g_smc->sharedWindow()));
        // Gives the physical page as a page number, not an address, which is why the check divides
        // the window's address by the page size.
        window_attributes = _ziv_mmu_get_attributes(page, &window_physical);
        for (size_t i = 0; i < reads.size(); ++i) {
            std::vector<uint8_t> buffer(reads[i].buffer);
            uint32_t length = reads[i].buffer;
            statuses.push_back(g_smc->readKey(reads[i].key, buffer.data(), &length));
            lengths.push_back(length);
            // Takes the smaller of the two sizes, so a wrong length from the service fails a check
            // instead of reading past the buffer.
            values[i].assign(buffer.begin(), buffer.begin() + std::min<uint32_t>(length, reads[i].buffer));
            // Must be sampled right after the first read, because the 32-byte value that follows
            // goes through the window and overwrites the pattern.
            if (i == 0) h.soc().dram().read(shared_, window_after_short_read, 4);
        }
        write_status = g_smc->writeKey(key("WRIT"), written.data(), 32);
        // 120 bytes is the largest write allowed; the next test shows that 121 stops the firmware.
        write120_status = g_smc->writeKey(key("FULL"), full.data(), 120);
    });
    ASSERT_EQ(statuses.size(), reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(statuses[i], reads[i].status) << i;
        EXPECT_EQ(lengths[i], reads[i].length) << i;
    }
    EXPECT_EQ(window_attributes & ZIV_VM_TYPE_MASK, ZIV_VM_TYPE_DEVICE) << "the SMC's window is device memory";
    EXPECT_EQ(window_physical, shared_ / ZIV_mmu_get_page_size());
    EXPECT_EQ(values[0], (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(values[1], bytes(32, 0x40));
    EXPECT_EQ(window_after_short_read[0], 0xAA) << "a 2-byte value does not touch the window";
    EXPECT_EQ(write_status, 0u);
    EXPECT_EQ(write120_status, 0u);
    ASSERT_TRUE(smc_->key(key("WRIT")));
    EXPECT_EQ(*smc_->key(key("WRIT")), written);
    EXPECT_EQ(*smc_->key(key("FULL")), full);
    ASSERT_FALSE(smc_->commands().empty());
    EXPECT_EQ(smc_->commands()[0].payload, 0x00080017u) << "the window's address is asked first";
    // The key fills the upper 32 bits, the size starts at bit 16 and the command is in the low
    // bits, giving 0x42434C4D00080010. The size sent is the caller's room of 8, not the value's
    // length of 2.
    EXPECT_EQ(smc_->commands()[1].payload, uint64_t(key("BCLM")) << 32 | 8u << 16 | 0x10u);
    EXPECT_EQ(smc_->commands()[0].endpoint, kSmcEndpointNumber);
}

TEST_F(Smc, AWriteOverTheWindowStopsTheFirmware) {
    std::string halt = run_to_halt([&] {
        make();
        uint8_t buffer[121] = {};
        g_smc->writeKey(key("OVER"), buffer, 121);
    });
    EXPECT_NE(halt.find("buffer && length <= 120"), std::string::npos) << halt;
    // The one command is the request for the window's address made at start, so the length is
    // checked before anything is sent for this write.
    EXPECT_EQ(smc_->commands().size(), 1u) << "nothing goes out";
}

// Threads of the concurrency tests.
uint32_t g_status[3];
void writer(void* argument) {
    // The argument is the writer's index itself, not a pointer to it. Adding it to the key changes
    // the last character, so writer 1 uses "W001", and its value starts with the same index.
    auto i = reinterpret_cast<uintptr_t>(argument);
    uint8_t value[2] = {uint8_t(i), 0};
    g_status[i] = g_smc->writeKey(key("W000") + uint32_t(i), value, 2);
}
void power_down(void*) {
    static const uint32_t target[1] = {QumbPowerTarget::TargetSystemLocal};
    // The pair is the previous state and the new one: from on to 5.
    static const uint32_t change[2] = {QumbPowerStateChange::StateOn, 5};
    g_smc->powerStateChange(target, change, nullptr);
    // Written only after the call has returned, so the mark shows whether the power-down is still
    // waiting.
    g_status[2] = 0x600d;
}

TEST_F(Smc, CommandsGoOutOneAtATime) {
    size_t sent_while_held = 0;
    run(
        [&] {
            make();
            // Answers are held back only after the start, which needs the reply with the window's
            // address.
            smc_->hold(true);
            g_status[0] = g_status[1] = 1;
            ziv_test::spawn("w0", writer, 40, reinterpret_cast<void*>(0));
            ziv_test::spawn("w1", writer, 40, reinterpret_cast<void*>(1));
            // Gives both writers time to get as far as they can: the first has sent its command
            // and waits for the answer, the second waits for its turn.
            ZIV_scheduler_pause(1000);
            sent_while_held = smc_->commands().size();
            smc_->hold(false);
            ZIV_scheduler_pause(1000);
        },
        20000);
    EXPECT_EQ(sent_while_held, 2u) << "the address and the first write only";
    EXPECT_EQ(smc_->commands().size(), 3u);
    EXPECT_EQ(g_status[0], 0u);
    EXPECT_EQ(g_status[1], 0u);
    // The queued writer leaves the window alone until its turn: each key
    // holds its own writer's value.
    ASSERT_TRUE(smc_->key(key("W000")) && smc_->key(key("W001")));
    EXPECT_EQ(*smc_->key(key("W000")), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(*smc_->key(key("W001")), (std::vector<uint8_t>{1, 0}));
}

// The power-down waits for the command in flight; the queued caller is
// woken too and refused, and so is every later command.
TEST_F(Smc, APowerDownWaitsForTheCommandInFlightAndReleasesTheQueue) {
    uint32_t before_release = 0, later = 0;
    run(
        [&] {
            make();
            smc_->hold(true);
            g_status[0] = g_status[1] = g_status[2] = 1;
            ziv_test::spawn("w0", writer, 40, reinterpret_cast<void*>(0));
            ziv_test::spawn("w1", writer, 40, reinterpret_cast<void*>(1));
            ZIV_scheduler_pause(1000);
            // Started only when one writer has a command in flight and the other is queued, so the
            // power-down meets both kinds of waiting caller.
            ziv_test::spawn("power", power_down, 40);
            ZIV_scheduler_pause(1000);
            // Sampled while the answer is still held back; it must still be 1, as the power-down
            // may not finish before the command does.
            before_release = g_status[2];
            smc_->hold(false);
            ZIV_scheduler_pause(2000);
            uint8_t value[2] = {};
            later = g_smc->writeKey(key("LATE"), value, 2);
        },
        20000);
    EXPECT_EQ(before_release, 1u) << "the power-down waits";
    EXPECT_EQ(g_status[2], 0x600du);
    EXPECT_EQ(g_status[0], 0u);
    EXPECT_EQ(g_status[1], kQumbLowPower) << "the queued caller returns instead of sleeping for ever";
    EXPECT_EQ(later, kQumbLowPower);
    // The address request and the first write. Neither the queued write nor the late one may reach
    // the SMC.
    EXPECT_EQ(smc_->commands().size(), 2u);
}

// What the SMC sends is checked: a message of another size fails the
// command in flight; an answer with no command waiting is dropped.
TEST_F(Smc, AMalformedAnswerFailsTheCommandAndAStrayOneIsDropped) {
    uint32_t stray = 0;
    run(
        [&] {
            make();
            smc_->hold(true);
            g_status[0] = 1;
            ziv_test::spawn("w0", writer, 40, reinterpret_cast<void*>(0));
            ZIV_scheduler_pause(1000);
            uint8_t four[4] = {};
            Qumb_iovec v{four, 4};
            // Handed straight to the service, past the held model, while the writer waits. The
            // four bytes have the wrong size, so the writer gets an error instead of a value made
            // from them.
            g_smc->receiveMessage(&v, 1, nullptr);
            ZIV_scheduler_pause(1000);
            smc_->hold(false);  // the real answer comes with no command waiting
            ZIV_scheduler_pause(1000);
            uint8_t eight[8] = {};
            Qumb_iovec w{eight, 8};
            // Eight bytes is an accepted size, so this message is refused only because no command
            // is waiting for it.
            stray = g_smc->receiveMessage(&w, 1, nullptr);
        },
        20000);
    EXPECT_EQ(g_status[0], kQumbError);
    EXPECT_EQ(stray, kQumbError);
    // One line for the model's late answer and one for the eight-byte message. The four-byte
    // message is not among them, since a command was waiting when it came.
    EXPECT_EQ(qumb_test::lines_with("SMC message without a command: dropped").size(), 2u);
}

// A change whose previous state is not "on" takes the new state but does
// not wait for the command in flight.
TEST_F(Smc, APowerChangeNotFromOnRecordsTheStateWithoutWaiting) {
    bool done = false;
    uint32_t state = 0, later = 0;
    run(
        [&] {
            make();
            smc_->hold(true);
            g_status[0] = 1;
            ziv_test::spawn("w0", writer, 40, reinterpret_cast<void*>(0));
            ZIV_scheduler_pause(1000);
            const uint32_t target[1] = {QumbPowerTarget::TargetSystemLocal};
            // From state 3 to state 2, so the previous state is not on.
            const uint32_t change[2] = {3, 2};
            // Called on the test's own thread while answers are held back. If it waited for the
            // command, the release below would never be reached.
            done = g_smc->handlePowerStateChange(target, change, nullptr);
            state = g_smc->currentPowerState();
            smc_->hold(false);
            ZIV_scheduler_pause(1000);
            uint8_t value[2] = {};
            later = g_smc->writeKey(key("LATE"), value, 2);
        },
        20000);
    EXPECT_TRUE(done);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(g_status[0], 0u) << "the command in flight still completes";
    // The recorded state is enough to refuse new commands, although this change did not wait for
    // the old one.
    EXPECT_EQ(later, kQumbLowPower);
}

}  // namespace
