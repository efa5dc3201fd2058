// The control endpoint against the host: its replies and error codes, the
// write-once items and their limits, response slots kept inside what the
// host registered, device register ranges, tunables applied to the fabric
// device, and interrupts forwarded once.
#include "peripheral_io/core/control_endpoint.h"
#include "sim/devices/vorio_fabric.h"
#include "sim/devices/vorio_irq_forward.h"
#include "vorio_fixture.h"

namespace {

using namespace vorio_test;

constexpr uint64_t kFabricBase = 0x250000000ull, kPmgrBase = 0x250100000ull, kForwardBase = 0x250200000ull;
constexpr uint64_t kWindow = 0x1000;
constexpr uint64_t kRangesPa = 0x02000000, kTunablesPa = 0x02001000, kForwardPa = 0x02002000;
constexpr uint64_t kResponsePa = 0x02010000;

uint32_t page(uint64_t pa) { return static_cast<uint32_t>(pa >> 12); }
uint64_t set_item(uint8_t tag, uint8_t item, uint32_t value) { return word(0, tag, 3, item, value); }
uint64_t ack(uint8_t tag, uint8_t type) { return word(0, tag, 101, 0, type); }
uint64_t error(uint8_t tag, uint8_t code) { return word(0, tag, 102, code, 0); }

struct Exchange {
    uint64_t request;
    uint64_t reply;
};

class EndpointNames : public Fixture {};

// The table is built by a start-up constructor, so it is read on the core.
TEST_F(EndpointNames, FollowThePortTable) {
    static const std::pair<uint32_t, const char*> cases[] = {
        {0, "Control"},   {3, "Perf"},           {20, "SPI0_TX"},   {29, "SPI4_RX"},          {41, "MCA0_RX"},
        {59, "MCA9_RX"},  {77, "UART8_RX"},      {91, "PDM0_RX"},   {90, "Unknown"},          {108, "DPA4_TX"},
        {109, "Unknown"}, {120, "MCA10_TX"},     {123, "MCA11_RX"}, {165, "RADEZ_ULKA12_RX"}, {211, "RADEZ_PDM0_RX"},
        {219, "Unknown"}, {220, "Out Of Range"},
    };
    static std::vector<std::string> names;
    names.clear();
    run([] {
        for (auto [index, name] : cases) names.push_back(vorio::endpointName(index));
    });
    ASSERT_EQ(names.size(), std::size(cases));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], cases[i].second) << cases[i].first;
}

class ControlEndpoint : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        fabric.attach(h.board().soc().bus(), kFabricBase);
        pmgr.attach(h.board().soc().bus(), kPmgrBase);
        forward.attach(h.board().soc().bus(), kForwardBase);
        g_fabric = &fabric;
    }
    void put_ranges() {
        uint64_t ranges[10] = {kPmgrBase, kWindow, 0, 0, 0, 0, kFabricBase, kWindow, kForwardBase, kWindow};
        host_put(kRangesPa, ranges, sizeof ranges);
    }
    sim::VorioFabric fabric, pmgr;
    sim::VorioIrqForward forward;
    static inline sim::VorioFabric* g_fabric;
};

TEST_F(ControlEndpoint, AnswersRequestsAndRefusesRepeatedOrOversizedItems) {
    static const Exchange script[] = {
        {word(0, 1, 1, 0, 0), ack(1, 1)},              // hello
        {word(0, 2, 2, 0, 0), word(0, 2, 103, 0, 9)},  // version
        {word(0, 3, 2, 5, 0), error(3, 3)},            // version, other subtype
        {word(0, 4, 7, 0, 0), error(4, 2)},            // not a control request
        {set_item(5, 2, 87382), error(5, 3)},          // beyond 1 MiB of units
        {set_item(6, 2, 87381), ack(6, 3)},
        {set_item(7, 2, 10), error(7, 3)},  // already set
        {set_item(8, 2, 0), ack(8, 3)},     // 0 stores nothing
        {set_item(9, 12, 65537), error(9, 3)},
        {set_item(10, 12, 65536), ack(10, 3)},
        {set_item(11, 50, 1), error(11, 3)},  // no such item
        {set_item(12, 28, 0x3000), ack(12, 3)},
        {set_item(13, 28, 0x3000), error(13, 3)},  // a second device-type table
    };
    run([] {
        start_vorio();
        for (const Exchange& e : script) host_send(e.request);
    });
    std::vector<uint64_t> expected;
    for (const Exchange& e : script) expected.push_back(e.reply);
    EXPECT_EQ(g_replies, expected);
}

TEST_F(ControlEndpoint, ResponseSlotsStayInsideTheRegisteredSlots) {
    static uintptr_t before, last, beyond, base;
    run([] {
        start_vorio();
        before = reinterpret_cast<uintptr_t>(vorio::responseSlot(1, 1));
        host_send(set_item(1, 11, page(kResponsePa)));
        host_send(set_item(2, 12, 64));  // endpoints 0 and 1, every tag
        base = reinterpret_cast<uintptr_t>(vorio::responseBufferBase());
        last = reinterpret_cast<uintptr_t>(vorio::responseSlot(1, 32));
        beyond = reinterpret_cast<uintptr_t>(vorio::responseSlot(2, 1));
    });
    EXPECT_EQ(before, 0u);
    ASSERT_NE(base, 0u);
    EXPECT_EQ(last, base + 63 * 16);
    EXPECT_EQ(beyond, 0u);
}

struct StopCase {
    const char* name;
    uint32_t index, tag;
    const char* message;
};

class ResponseSlotStop : public ControlEndpoint, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ResponseSlotStop, EndsTheFirmware) {
    static StopCase c;
    c = GetParam();
    std::string message = run_to_stop([] { vorio::responseSlot(c.index, c.tag); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseSlotStop,
                         ::testing::Values(StopCase{"TagZero", 0, 0, "Endpoint Tag 0 Overflows Response Buffer."},
                                           StopCase{"Tag33", 5, 33, "Endpoint Tag 33 Overflows Response Buffer."},
                                           StopCase{"Index220", 220, 1,
                                                    "Endpoint Index 220 Overflows Response Buffer."}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TunableEntry {
    uint32_t offset, width;
    uint64_t mask, value;
};

TEST_F(ControlEndpoint, TunablesChangeOnlyMaskedBitsThatDiffer) {
    fabric.preset(0x10, 0xF0);
    fabric.preset(0x20, 0xA0);
    static const TunableEntry table[] = {
        {0x10, 4, 0xF0, 0xF0},  // already equal: no write
        {0x20, 4, 0x0F, 0x05},  // 0xA0 -> 0xA5
        {0x30, 8, 0xFFFF00000000ull, 0x123400000000ull},
        {0x40, 0, ~0ull, 1},  // width 0: skipped
    };
    put_ranges();
    host_put(kTunablesPa, table, sizeof table);
    run([] {
        start_vorio();
        host_send(set_item(1, 26, page(kRangesPa)));
        host_send(set_item(2, 27, 80));
        host_send(set_item(3, 32, page(kTunablesPa)));
        host_send(set_item(4, 33, sizeof table));
        host_send(set_item(5, 27, 80));  // repeated: refused, the mapped windows kept
        // Sleep lost the register: the wake applies the table again.
        g_fabric->preset(0x20, 0xA0);
        vorio::onPowerStateTunables(nullptr, 8, 33);
    });
    std::vector<sim::VorioFabric::Write> expected = {{0x20, 4, 0xA5}, {0x30, 8, 0x123400000000ull}, {0x20, 4, 0xA5}};
    EXPECT_EQ(fabric.writes(), expected);
    EXPECT_EQ(g_replies.back(), error(5, 3));
}

struct BadTunables {
    const char* name;
    TunableEntry entry;
    uint32_t size;
    const char* message;
};

class TunablesStop : public ControlEndpoint, public ::testing::WithParamInterface<BadTunables> {};

TEST_P(TunablesStop, EndsTheFirmware) {
    static BadTunables c;
    c = GetParam();
    put_ranges();
    host_put(kTunablesPa, &c.entry, sizeof c.entry);
    std::string message = run_to_stop([] {
        start_vorio();
        host_send(set_item(1, 26, page(kRangesPa)));
        host_send(set_item(2, 27, 80));
        host_send(set_item(3, 32, page(kTunablesPa)));
        host_send(set_item(4, 33, c.size));
    });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_TRUE(fabric.writes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TunablesStop,
    ::testing::Values(BadTunables{"Width3", {0x10, 3, 1, 1}, 24, "Invalid tunable size: 3"},
                      BadTunables{"SizeNotWhole", {0x10, 4, 1, 1}, 25, "Invalid tunable buffer size: 25"},
                      BadTunables{"OutsideWindow", {0xFFC, 8, 1, 1}, 24, "Invalid tunable offset: 0xffc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlEndpoint, AForwardedInterruptIsRaisedOnceAndNeverEnabledAgain) {
    static const uint32_t table[] = {40, 7, 41, 300};  // the second names no forwarded line
    put_ranges();
    host_put(kForwardPa, table, sizeof table);
    run([] {
        start_vorio();
        host_send(set_item(1, 26, page(kRangesPa)));
        host_send(set_item(2, 27, 80));
        host_send(set_item(3, 38, page(kForwardPa)));
        host_send(set_item(4, 39, sizeof table));
        for (int round = 0; round < 2; ++round) {
            g_board->intc().set_line(40, true);
            ziv_cpu_poll_interrupts();
            ZIV_scheduler_pause(50);
            g_board->intc().set_line(40, false);
        }
        host_send(set_item(5, 38, page(kForwardPa)));  // repeated: refused, nothing enabled again
        g_board->intc().set_line(40, true);
        ziv_cpu_poll_interrupts();
        ZIV_scheduler_pause(50);
    });
    EXPECT_TRUE(forward.enabled());
    EXPECT_EQ(forward.options(7), 0x200u);
    EXPECT_EQ(forward.raised(), std::vector<uint32_t>{7});
    EXPECT_EQ(g_replies.back(), error(5, 3));
}

}  // namespace
