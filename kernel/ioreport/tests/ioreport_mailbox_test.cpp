// I/O reporting over the real endpoint calls and the mailbox model, on the
// harness's application endpoint 32 (its table has no endpoint 4): the
// host answers a buffer request with a grant and each new group with an
// acknowledgement as soon as it reads them, and an update request arrives
// through the mailbox interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/cpu.h"
#include "dev/tests/chip_test_util.h"
#include "sim/host/ioreport_reader.h"
#include "ziv/ioreport.h"
#include "ziv/mbi.h"
#include "ziv/workloop.h"

namespace {

using chip_test::board;
using chip_test::note;
using ziv_test::hex;

constexpr uint32_t kMisc = 32;
constexpr uint64_t kHostPa = 0x00300000;
// A grant carries the buffer's physical address in the low bits, its size in 4 KiB units from bit
// 44 and message type 1 from bit 52: 0x300000, 4 and 1 give 0x0010400000300000.
constexpr uint64_t kGrant16K = kHostPa | (4ull << 44) | (1ull << 52);

sim::Mailbox& host() { return board().mailbox(); }
// The type is bits 52 to 55, so an acknowledgement, 2 << 54, reads as 8 and an update request, 1
// << 54, reads as 4.
uint32_t type_of(uint64_t payload) { return static_cast<uint32_t>((payload >> 52) & 0xF); }

constexpr _ziv_ioreport_transport kEndpointCalls = {ZIV_mbi_endpoint_send_msg, ZIV_mbi_endpoint_receive_msg,
                                                    ZIV_mbi_endpoint_attach};
_ziv_workloop s_loop;
uint64_t s_value;

class IoReportMailbox : public chip_test::Fixture {};

TEST_F(IoReportMailbox, GrantAcknowledgementAndUpdateTravelThroughTheMailbox) {
    run([] {
        note("route " + hex(_ziv_mbi_route_set_enabled(0, 1)));
        ZIV_mbi_endpoint_set_active(kMisc);
        // Must be installed before the power hook runs, because the buffer request the hook sends
        // is answered from inside the send.
        host().on_send = [](const sim::Mailbox::Message& m) {
            note("sent " + std::to_string(type_of(m.payload)));
            if (type_of(m.payload) == ZIV_IOREPORT_MSG_BUFFER_REQUEST) host().host_write(kMisc, kGrant16K);
            if (type_of(m.payload) == ZIV_IOREPORT_MSG_GROUP_ADDED) host().host_write(kMisc, 2ull << 54);
        };
        ZIV_workloop_init(&s_loop, "ziv_ep_work", nullptr, 2048, 57);
        note("setup " + hex(_ziv_ioreport_endpoint_setup_on(ZIV_MBI_ENDPOINT_ID(0, kMisc), &s_loop, &kEndpointCalls)));
        _ziv_ioreport_power_hook(nullptr, 0, 33);
        _ziv_ioreport_group one{0x42, "counter", nullptr, 0, 0, 1, 0};
        s_value = 5;
        note("add " + hex(ZIV_ioreport_add_simple(
                          &one, +[](void*) { return s_value; }, nullptr)));
        // The value changes after registration, so the 9 expected in the report can only come from
        // the update calling the callback again; at registration it was 5.
        s_value = 9;
        host().host_write(kMisc, 1ull << 54);
        // The update waits in the mailbox until the interrupt is taken; polling here lets "sent 4"
        // enter the log ahead of "end".
        ziv_cpu_poll_interrupts();
        note("end");
    });
    // The order is part of the check: message 12 follows the answered request, and "add" is noted
    // only once the group message 8 has gone out.
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"route 0x0", "setup 0x0", "sent 1", "sent 12", "sent 8",
                                                          "add 0x0", "sent 4", "end"}));
    std::vector<uint8_t> raw(ZIV_IOREPORT_BUFFER_BYTES);
    // Read by physical address and not through the firmware's mapping, so the check fails if the
    // kernel wrote anywhere but into the granted memory.
    ASSERT_TRUE(h.soc().dram().read(kHostPa, raw.data(), raw.size()));
    sim::IoReport report;
    ASSERT_EQ(sim::decode_ioreport(raw, &report), sim::IoReportStatus::kOk);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].name, "counter");
    EXPECT_EQ(report.groups[0].channels[0].value, 9u);
}

// Host sequences the protocol leaves open. The host answers the first
// buffer request with `s_answer` and any later one with a good grant; a
// grant it sends unasked must not answer a later request, and a grant that
// cannot be used gets the request again, whose good grant is mapped.
constexpr uint64_t kStrayPa = 0x00500000;
// Lies 2 MiB above the good buffer, so the two 16 KiB ranges cannot overlap and a write through
// the wrong grant shows.
constexpr uint64_t kStrayGrant = kStrayPa | (4ull << 44) | (1ull << 52);
uint64_t s_answer;
unsigned s_requests;

void bring_up_endpoint() {
    _ziv_mbi_route_set_enabled(0, 1);
    ZIV_mbi_endpoint_set_active(kMisc);
    host().on_send = [](const sim::Mailbox::Message& m) {
        if (type_of(m.payload) == ZIV_IOREPORT_MSG_BUFFER_REQUEST) {
            host().host_write(kMisc, s_answer);
            // Replaced only after the first answer has gone out: a sequence that starts with a bad
            // grant sees it refused once, and the repeated request then finds a good one.
            s_answer = kGrant16K;
            ++s_requests;
        }
        if (type_of(m.payload) == ZIV_IOREPORT_MSG_GROUP_ADDED) host().host_write(kMisc, 2ull << 54);
    };
    ZIV_workloop_init(&s_loop, "ziv_ep_work", nullptr, 2048, 57);
    _ziv_ioreport_endpoint_setup_on(ZIV_MBI_ENDPOINT_ID(0, kMisc), &s_loop, &kEndpointCalls);
}
void host_grants_unasked() {
    host().host_write(kMisc, kStrayGrant);
    // Takes the interrupt at once, so the stray grant is handled before the next power transition.
    ziv_cpu_poll_interrupts();
}
void add_counter() {
    static _ziv_ioreport_group one{0x42, "counter", nullptr, 0, 0, 1, 0};
    note("add " + hex(ZIV_ioreport_add_simple(
                      &one, +[](void*) { return s_value; }, nullptr)));
}

struct GrantSequence {
    const char* name;
    uint64_t answer;
    void (*body)();
    const char* added;  // status of the registration after the sequence
    // Buffer requests the host should count: one for each entry into running, and one more when
    // the first grant is refused.
    unsigned requests = 1;
};
void PrintTo(const GrantSequence& c, std::ostream* os) { *os << c.name; }
const GrantSequence kGrantSequences[] = {
    {"GrantWithNothingRequested", kGrant16K,
     [] {
         host_grants_unasked();
         _ziv_ioreport_power_hook(nullptr, 0, 33);
     },
     "add 0x0"},
    {"SecondGrantThenADeepStateAndBack", kGrant16K,
     [] {
         // The entries from 0 and from 32 into 33 each ask for a buffer, hence the 2 below. The
         // stray grant between them must not serve as the answer to the second request.
         _ziv_ioreport_power_hook(nullptr, 0, 33);
         host_grants_unasked();
         _ziv_ioreport_power_hook(nullptr, 33, 32);
         _ziv_ioreport_power_hook(nullptr, 32, 33);
     },
     "add 0x0", 2},
    {"GrantNotPageAligned", (kHostPa + 0x80) | (4ull << 44) | (1ull << 52),
     [] { _ziv_ioreport_power_hook(nullptr, 0, 33); }, "add 0x0", 2},
    {"GrantOutsideDram", 0x7FF0000000ull | (4ull << 44) | (1ull << 52),
     [] { _ziv_ioreport_power_hook(nullptr, 0, 33); }, "add 0x0", 2},
    {"GrantReachingPastDram", (ZIV_CONFIG_DRAM_SIZE - 0x1000) | (4ull << 44) | (1ull << 52),
     [] { _ziv_ioreport_power_hook(nullptr, 0, 33); }, "add 0x0", 2},
};

class IoReportGrants : public chip_test::Fixture, public ::testing::WithParamInterface<GrantSequence> {};

TEST_P(IoReportGrants, OnlyTheAnswerToARequestIsMappedAndARefusedOneIsAskedAgain) {
    // A static local can be used in the lambda below without a capture.
    static void (*s_body)();
    s_body = GetParam().body;
    s_answer = GetParam().answer;
    // The count and the answer are globals that outlive a case, so both are set again before the
    // endpoint comes up.
    s_requests = 0;
    run([] {
        bring_up_endpoint();
        s_body();
        s_value = 7;
        add_counter();
        note("end");
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{GetParam().added, "end"}));
    std::vector<uint8_t> stray(ZIV_IOREPORT_BUFFER_BYTES);
    // A report written here would start with a non-zero magic, so all zeros show that the stray
    // grant was not used.
    ASSERT_TRUE(h.soc().dram().read(kStrayPa, stray.data(), stray.size()));
    EXPECT_EQ(stray, std::vector<uint8_t>(stray.size(), 0)) << "an unasked grant's memory was written";
    EXPECT_EQ(s_requests, GetParam().requests);
    std::vector<uint8_t> raw(ZIV_IOREPORT_BUFFER_BYTES);
    ASSERT_TRUE(h.soc().dram().read(kHostPa, raw.data(), raw.size()));
    sim::IoReport report;
    ASSERT_EQ(sim::decode_ioreport(raw, &report), sim::IoReportStatus::kOk);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].channels[0].value, 7u);
}

INSTANTIATE_TEST_SUITE_P(Host, IoReportGrants, ::testing::ValuesIn(kGrantSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
