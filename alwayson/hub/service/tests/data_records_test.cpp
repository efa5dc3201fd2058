// Record delivery to data callbacks: the inline limit, the event flag, one
// record per identical registration, the fatal oversized payload, and the
// records the endpoint forwarder keeps from the host.
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/hub/service/tests/keeping_endpoint.h"
#include "ziv/device.h"

namespace {

using namespace hub_test;

// length is what the callback was handed, payload_length what the record's header says. They
// differ for an inline record: a payload of 232 bytes arrives with a length of 256.
struct Delivery {
    uint16_t type;
    uint64_t length;
    uint32_t flags;
    uint32_t payload_length;
};
std::vector<Delivery> g_seen;

void note(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t, const void*, uint64_t length,
          uint32_t flags) {
    g_seen.push_back({header->type, length, flags, header->length});
}

// Only its address matters: it is the context that, with the row, the function and the owner,
// makes two registrations identical.
int g_context;

TEST_F(Hub, RecordsUpToTheInlineLimitArriveWholeAndEventsCarryTheirFlag) {
    static Recording producer;
    static QelServiceTableEntry rows[] = {qel_row("producer", 0, &producer)};
    static uint32_t first = 1, again = 1, in_use = 0;
    g_seen.clear();
    run(rows, 1, [] {
        // Both identical calls succeed, yet one record is in use. With two, the four sends below
        // would leave eight entries in g_seen instead of four.
        first = Qel_service_register_data_callback(&rows[0], note, &g_context, 1);
        again = Qel_service_register_data_callback(&rows[0], note, &g_context, 1);
        in_use = Qel_data_callbacks_in_use();
        static uint8_t payload[300];
        Qel_service_send_data(&rows[0], 100, 0, 5, payload, 232);
        Qel_service_send_event(&rows[0], 0, 6, payload, 1);
        Qel_service_send_data(&rows[0], 191, 0, 7, payload, 1);
        Qel_service_send_data(&rows[0], 224, 0, 8, payload, 300);  // by reference: any length
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(in_use, 1u);
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].length, 256u);
    EXPECT_EQ(g_seen[0].payload_length, 232u);
    EXPECT_EQ(g_seen[1].type, kQelEventType);
    EXPECT_TRUE(g_seen[1].flags & 0x80);
    EXPECT_FALSE(g_seen[2].flags & 0x80);
    EXPECT_EQ(g_seen[3].length, 300u);
}

TEST_F(Hub, APayloadPastTheInlineLimitStopsTheCore) {
    static Recording producer;
    static QelServiceTableEntry rows[] = {qel_row("producer", 0, &producer)};
    // Bypasses run(), which would report the expected halt as a failure. The 233 bytes sent are
    // one past the largest inline payload, 232.
    h.run_as_thread(
        [] {
            RunLoop* main = RunLoop::create("main", nullptr, 8192, 15);
            RunLoop::setMain(main);
            Qel_set_tables({rows, 1, nullptr});
            Qel_init(main);
            static uint8_t payload[233];
            Qel_service_send_data(&rows[0], 100, 0, 0, payload, 233);
        },
        5000);
    EXPECT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("assert"), std::string::npos) << h.halt_message();
}

TEST_F(Hub, RegistrationRefusesNullArguments) {
    static Recording producer;
    static QelServiceTableEntry rows[] = {qel_row("producer", 0, &producer)};
    static uint32_t no_row = 0, no_function = 0, no_owner = 0;
    run(rows, 1, [] {
        // Each call spoils one argument and keeps the others good, so each refusal has a single
        // cause; an owner of 0 counts as null.
        no_row = Qel_service_register_data_callback(nullptr, note, &g_context, 1);
        no_function = Qel_service_register_data_callback(&rows[0], nullptr, &g_context, 1);
        no_owner = Qel_service_register_data_callback(&rows[0], note, &g_context, 0);
    });
    EXPECT_EQ(no_row, kQelBadArgument);
    EXPECT_EQ(no_function, kQelBadArgument);
    EXPECT_EQ(no_owner, kQelBadArgument);
}

TEST_F(Hub, TheForwarderKeepsTheLocalRecordTypesFromTheHost) {
    static Recording producer;
    static QelServiceTableEntry rows[] = {qel_row("producer", 0, &producer)};
    static std::vector<SentPacket> sent;
    sent.clear();
    run(rows, 1, [] {
        auto* endpoint = new KeepingEndpoint(&sent);
        endpoint->adapter()->attach(&rows[0], 0);
        Qel_service_register_data_callback(&rows[0], Qel_endpoint_forwarder, endpoint, qel_arg(endpoint));
        static uint8_t payload[22];
        // 211, 213 and 244 stay local. The forwarded 193 and 194 stand at the two ends, so the
        // second also shows that forwarding goes on after records were kept back.
        for (uint16_t type : {193, 211, 213, 244, 194})
            Qel_service_send_data(&rows[0], type, 0, 1, payload, sizeof payload);
    });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record().type, 193);
    EXPECT_EQ(sent[1].record().type, 194);
}

// Each callback record counts its deliveries in timebase ticks (24 per
// microsecond): the calls, the longest, the total and the last one's span.
uint32_t g_delay_us[] = {100, 300, 50};
unsigned g_delivered;

// Makes each delivery last for the next delay in the table, so 100 microseconds become 2400 ticks.
// The remainder keeps the index within the three entries, and the test resets the count so that it
// starts at the first.
void slow(void*, QelServiceTableEntry*, const QelRecordHeader*, uint32_t, const void*, uint64_t, uint32_t) {
    ZIV_delay_ticks(int64_t(g_delay_us[g_delivered++ % 3]) * 24);
}

TEST_F(Hub, EachCallbackRecordCountsItsDeliveries) {
    static Recording producer;
    static QelServiceTableEntry rows[] = {qel_row("producer", 0, &producer)};
    static QelDeliveryStatistics stats;
    static bool none_before = false;
    g_delivered = 0;
    run(rows, 1, [] {
        none_before = Qel_data_callback_statistics(1) == nullptr;
        Qel_service_register_data_callback(&rows[0], slow, &g_context, 1);
        static uint8_t payload[4];
        for (int i = 0; i < 3; ++i) Qel_service_send_data(&rows[0], 100, 0, 0, payload, sizeof payload);
        // Copied on the core for the checks after the run. If no record is found, stats stays zero
        // and the check for three calls fails.
        if (const QelDeliveryStatistics* s = Qel_data_callback_statistics(1)) stats = *s;
    });
    EXPECT_TRUE(none_before);
    EXPECT_EQ(stats.calls, 3u);
    // Delays of 100, 300 and 50 microseconds give a longest of at least 7200 ticks and a total of
    // at least 10,800; the upper bounds leave 10 and 20 microseconds for the delivery itself. The
    // shortest delay comes last, so a last span below the longest shows that the two are kept
    // apart.
    EXPECT_GE(stats.longest, 300u * 24);
    EXPECT_LT(stats.longest, 310u * 24);
    EXPECT_GE(stats.total, 450u * 24);
    EXPECT_LT(stats.total, 470u * 24);
    EXPECT_GE(stats.lastEnd - stats.lastStart, 50u * 24);
    EXPECT_LT(stats.lastEnd - stats.lastStart, stats.longest);
}

}  // namespace
