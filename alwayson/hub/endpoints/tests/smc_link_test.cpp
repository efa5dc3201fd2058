// The SMC service's key requests: queued until the link is ready, one in
// flight, the first answer ending the oldest, a full queue refused at once,
// a late answer timed out; the power-state notification's 'okgo'.
#include "alwayson/hub/endpoints/smc_link.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/hub/service/tests/keeping_endpoint.h"
#include "alwayson/hub/buses/gpio_pins.h"
#include "kernel/power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"

namespace {

using namespace hub_test;

struct Answer {
    uint32_t status;
    std::vector<uint8_t> data;
};
// Kept outside the tests because the answer callback is a plain function and gets a null context
// here; a test clears what it uses before its run.
std::vector<Answer> g_answers;
std::vector<SentPacket> g_sent;

// A null data pointer is recorded as an empty vector, so a failed request can be checked by its
// data being empty.
void on_answer(void*, uint32_t status, const void* data, uint32_t length) {
    auto* p = static_cast<const uint8_t*>(data);
    g_answers.push_back({status, p ? std::vector<uint8_t>(p, p + length) : std::vector<uint8_t>{}});
}

// The array reference takes a key of exactly four characters and the terminator; a literal of
// another length does not compile.
SmcKeyRequest read_request(const char (&key)[5], uint64_t size) {
    return {on_answer, nullptr, smc_key(key), 0, {}, size};
}

uint32_t key_command(QelServiceTableEntry* row, SmcKeyRequest r) {
    return Qel_service_command(row, kSmcKeyCommand, qel_arg(&r), sizeof r, 0, 0, 0);
}

// The length argument stays 0, since the sub-packet carries its own length in the record header at
// its start.
void packet_command(QelServiceTableEntry* row, uint32_t code, const std::vector<uint8_t>& sub) {
    Qel_service_command(row, code, qel_arg(sub.data()), 0, 0, 0, 0);
}

TEST_F(Hub, KeyRequestsWaitForTheLinkAndEndInOrder) {
    static SmcService smc;
    static QelServiceTableEntry rows[] = {qel_row("smc", kQelRowFramework, &smc)};
    g_answers.clear();
    g_sent.clear();
    static uint32_t queued_before_ready = 0, sent_before_ready = 0;
    run(
        rows, 1,
        [] {
            auto* endpoint = new KeepingEndpoint(&g_sent, 4);
            endpoint->adapter()->attach(&rows[0], rows[0].id);
            Qel_service_command(&rows[0], kQelCmdConnectEndpoint, qel_arg(endpoint), 4, 0, 0, 0);
            // Four requests fill the queue while the link is down. The fifth is answered during
            // its own call, which is why its refusal is the first entry in g_answers although it
            // was made last.
            for (int i = 0; i < 4; ++i) key_command(&rows[0], read_request("B0AV", 8));
            key_command(&rows[0], read_request("FULL", 2));  // a fifth: refused at once
            queued_before_ready = smc.queued();
            sent_before_ready = uint32_t(g_sent.size());
            // Type 233 makes the link ready and the first request goes out. Each of the three
            // answers below then ends the request in flight and lets the next one go, so the
            // fourth is sent as well and left waiting.
            packet_command(&rows[0], kQelCmdPacketData, sub_packet(233, 0, {}));
            // A read of 8 answered with 4 bytes.
            packet_command(&rows[0], kQelCmdPacketCommand, sub_packet(0, 2, {0, 0, 4, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
            // An answer with a non-zero result byte.
            packet_command(&rows[0], kQelCmdPacketCommand, sub_packet(0, 2, {5, 0, 0, 0, 0, 0, 0, 0}));
            // An answer too short for its header.
            packet_command(&rows[0], kQelCmdPacketCommand, sub_packet(0, 2, {0, 0}));
        },
        1000000);  // the fourth request is never answered: it times out
    EXPECT_EQ(queued_before_ready, 4u);
    EXPECT_EQ(sent_before_ready, 0u);
    ASSERT_EQ(g_answers.size(), 5u);
    EXPECT_EQ(g_answers[0].status, kQelNoSpace);
    EXPECT_EQ(g_answers[1].status, 0u);
    // In the answer, byte 0 is the result, byte 2 the number of data bytes, and the data starts at
    // byte 8. The answer says 4 where the request asked for 8, and the 4 bytes that came are what
    // is delivered.
    EXPECT_EQ(g_answers[1].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(g_answers[2].status, kQelError);
    EXPECT_TRUE(g_answers[2].data.empty());
    EXPECT_EQ(g_answers[3].status, kQelError);
    EXPECT_EQ(g_answers[4].status, kQelTimeout);
    // Four were sent, not five: the refused request never reached the endpoint.
    ASSERT_EQ(g_sent.size(), 4u);
    QelRecordHeader first = g_sent[0].record();
    EXPECT_EQ(first.type, 32);
    EXPECT_EQ(qel_record_category(first), 1);
    std::vector<uint8_t> body = g_sent[0].payload();
    ASSERT_GE(body.size(), 8u);
    EXPECT_EQ(body[0], 16);  // read
    EXPECT_EQ(body[2], 8);   // size
    uint32_t key;
    std::memcpy(&key, body.data() + 4, 4);
    EXPECT_EQ(key, smc_key("B0AV"));
    // The record's value goes up by one from request to request.
    EXPECT_EQ(g_sent[1].record().value, first.value + 1);
}

// Power state 3 without its flag turns the always-on pads 0, 5, 6, 32 and
// 33 off (as a pad the test configures alike) and switches domain 49 off;
// with the flag, or another state, only 'okgo' goes. Every one is answered.
class SmcPower : public Hub {
protected:
    // The simulated board is built on the fixture's own board, so TearDown drops it while the
    // fixture still exists.
    void SetUp() override { board_ = std::make_unique<sim::WakrelBoard>(h.board()); }
    void TearDown() override { board_.reset(); }
    std::unique_ptr<sim::WakrelBoard> board_;
};

TEST_F(SmcPower, APowerStateNotificationIsAnsweredWithOkgo) {
    // The pads are judged by comparing their registers with that of pad 40, which saves the test
    // from knowing how a configuration is laid out in the register.
    static constexpr unsigned kPads[] = {0, 5, 6, 32, 33}, kReference = 40;
    struct Seen {
        uint32_t domain;
        std::vector<bool> padsOff;
    };
    // Each of the first four payloads misses the power-down by one thing: the third byte is set,
    // the state is 2, the second byte is set, or the third byte is absent. The last one meets all
    // the conditions and has to stay last, because the checks pick it by its position.
    static const std::vector<std::vector<uint8_t>> payloads = {{3, 0, 1}, {2, 0, 0}, {3, 1, 0}, {3, 0}, {3, 0, 0}};
    // These are static because the lambda given to run captures nothing; the values are cleared or
    // set anew before it starts.
    static std::vector<Seen> seen;
    static sim::WakrelBoard* board;
    static SmcService smc;
    static QelServiceTableEntry rows[] = {qel_row("smc", kQelRowFramework, &smc)};
    board = board_.get();
    seen.clear();
    g_sent.clear();
    run(rows, 1, [] {
        // The power manager and the GPIO device are started first, as the calls below go through
        // them.
        ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
        ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
        Qel_gpio_configure(kReference, 0x10040B);
        auto* endpoint = new KeepingEndpoint(&g_sent, 4);
        endpoint->adapter()->attach(&rows[0], rows[0].id);
        Qel_service_command(&rows[0], kQelCmdConnectEndpoint, qel_arg(endpoint), 4, 0, 0, 0);
        for (const std::vector<uint8_t>& payload : payloads) {
            // The domain and the pads are put back on before each payload, so that what is seen
            // afterwards comes from this notification and not from an earlier one.
            ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t)(ZIV_dev_pmgr, 49, 2);
            for (unsigned pad : kPads) Qel_gpio_configure(uint16_t(pad), ZIV_GPIO_MODE_OUTPUT);
            packet_command(&rows[0], kQelCmdPacketData, sub_packet(236, 4, payload));
            // 0xFF is neither of the expected states, 0 and 2, so a read that leaves the value
            // untouched fails the test.
            Seen s{0xFF, {}};
            ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_GET_POWER_STATE, ziv_pmgr_get_t)(ZIV_dev_pmgr, 49, &s.domain);
            for (unsigned pad : kPads)
                s.padsOff.push_back(board->always_on_gpio().pin_register(pad) ==
                                    board->always_on_gpio().pin_register(kReference));
            seen.push_back(s);
        }
    });
    ASSERT_EQ(seen.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        const bool down = i == payloads.size() - 1;  // state 3, flag 0
        EXPECT_EQ(seen[i].domain, down ? 0u : 2u) << "notification " << i;
        EXPECT_EQ(seen[i].padsOff, std::vector<bool>(5, down)) << "notification " << i;
    }
    // One reply for each notification, the two-byte one included.
    ASSERT_EQ(g_sent.size(), payloads.size());
    for (const SentPacket& sent : g_sent) {
        EXPECT_EQ(sent.record().type, 33);
        std::vector<uint8_t> body = sent.payload();
        ASSERT_GE(body.size(), 8u);
        uint32_t key;
        std::memcpy(&key, body.data() + 4, 4);
        EXPECT_EQ(key, smc_key("okgo"));
        // A reply has the layout of a key request: the operation in byte 0, here 17 where a read
        // has 16, the size in byte 2 and the key from byte 4.
        EXPECT_EQ(body[0], 17);
        EXPECT_EQ(body[2], 0);
    }
}

// The host's link set-up through "smc-control": an enable before the rings
// is refused; a set-up with both ring sizes 0 sets the interrupt alone, and
// a second set-up then is refused whole (the endpoint keeps its first
// interrupt, so its rings would run on the other record's line); a doorbell
// outside the SMC page still lays the rings.
using SmcEndpoint = EndpointWithAdapter<InterruptSharedMemoryEndpoint, 1, NoHeldReports>;

// The two rings lie one behind the other: with a size of 4096 the first covers 0x200000 to
// 0x200FFF and the second starts at 0x201000. A size of 0 gives a record that sets the interrupt
// alone.
std::vector<uint8_t> link_config(uint64_t doorbell, uint64_t size) {
    SmcLinkConfig c{};
    c.doorbellAddress = doorbell;
    c.doorbellValue = 1;
    c.toSmcAddress = 0x200000;
    c.toSmcSize = size;
    c.interrupt = 43;
    c.fromSmcAddress = 0x201000;
    c.fromSmcSize = size;
    // The bytes are copied into the vector, so the result does not depend on the local record.
    auto* b = reinterpret_cast<uint8_t*>(&c);
    return {b, b + sizeof c};
}

uint32_t set_link(QelServiceTableEntry* row, uint32_t id, const std::vector<uint8_t>& data) {
    return Qel_service_set_property(row, id, data.data(), data.size(), 0);
}

TEST_F(Hub, ALinkSetUpTakesTheInterruptOnceAndNoEnableBeforeTheRings) {
    static SmcService smc;
    static SmcControlService control(&smc);
    static QelServiceTableEntry rows[] = {qel_row("smc-control", kQelRowFramework, &control)};
    static SmcEndpoint* bare;
    static uint32_t early_enable, interrupt_only, again, short_record;
    static bool interrupt_set, rings_after_refusal;
    run(
        rows, 1,
        [] {
            const std::vector<uint8_t> enable = {1};
            early_enable = set_link(&rows[0], 208, enable);
            interrupt_only = set_link(&rows[0], 209, link_config(kSmcDoorbellPage + 0x10, 0));
            interrupt_set = bare->interruptSet();
            again = set_link(&rows[0], 209, link_config(kSmcDoorbellPage + 0x10, 4096));
            rings_after_refusal = bare->configured();
            auto record = link_config(kSmcDoorbellPage, 4096);
            // The record is one byte short and the interrupt is already set. The answer expected
            // is the bad argument, so the length has to be checked before the repeated set-up.
            short_record = set_link(&rows[0], 209, {record.begin(), record.end() - 1});
        },
        20000, [] { bare = new SmcEndpoint("smc", uint8_t(4)); });
    EXPECT_EQ(early_enable, kQelError);
    EXPECT_EQ(interrupt_only, 0u);
    EXPECT_TRUE(interrupt_set);
    EXPECT_EQ(again, kQelNotReady);
    // The refusal must come before any part of the second record is used, or the endpoint would
    // now have rings.
    EXPECT_FALSE(rings_after_refusal);
    EXPECT_EQ(short_record, kQelBadArgument);
}

TEST_F(Hub, ALinkWhoseDoorbellLiesOutsideTheSmcPageStillLaysItsRings) {
    static SmcService smc2;
    static SmcControlService control2(&smc2);
    static QelServiceTableEntry rows2[] = {qel_row("smc-control", kQelRowFramework, &control2)};
    static SmcEndpoint* laid;
    static uint32_t other_page, enabled;
    static bool configured;
    run(
        rows2, 1,
        [] {
            other_page = set_link(&rows2[0], 209, link_config(kSmcDoorbellPage + 0x1000, 4096));
            configured = laid->configured();
            // The same property that was refused before the rings in the test above is accepted
            // here, since the rings are laid despite the doorbell's page.
            enabled = set_link(&rows2[0], 208, {1});
        },
        20000, [] { laid = new SmcEndpoint("smc", uint8_t(4)); });
    EXPECT_EQ(other_page, 0u);
    EXPECT_TRUE(configured);
    EXPECT_EQ(enabled, 0u);
}

}  // namespace
