// Shim channels and the device allocation: thresholds from a channel
// configuration, FIFO reconfiguration, channel numbering across blocks and
// the paging of a buffer one byte longer than a page.
#include "dma_fixture.h"
#include "peripheral_io/dma/dma_endpoint.h"
#include "peripheral_io/shim/shim_channel.h"

namespace {

using namespace vorio_test;

class Shim : public DmaFixture {};

// The first four fields are what the test sends to the firmware; offset and threshold are the
// results it must derive from them.
struct ThresholdCase {
    uint8_t endpoint;
    uint32_t size, trigger, limit;
    uint32_t offset, threshold;
};
// The two transmit rows reach 48 by different arms: 48 > 64 - 48 = 16 keeps the trigger itself,
// while 16 <= 64 - 16 = 48 takes the difference. The receive row takes the smaller of 32 and 8.
const ThresholdCase kThresholdCases[] = {
    {kTxEndpoint, 64, 48, 16, 44, 48},  // T > S - T
    {kTxEndpoint, 64, 16, 8, 44, 48},   // T <= S - T
    {kRxEndpoint, 64, 32, 8, 0, 8},     // D2M: min(T, L)
};

class ShimThresholds : public DmaFixture, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ShimThresholds, ConfigurationSetsLevelOffsetAndThreshold) {
    // The body passed to run is a lambda without captures, so it can share only static locals with
    // the test; c is assigned anew before each run because it outlives the case.
    static ThresholdCase c;
    static uint32_t offset, threshold;
    c = GetParam();
    run([] {
        start_vorio();
        set_up_platform();
        put_config(0, c.size, c.trigger, c.limit);
        host_send(word(c.endpoint, 1, 5, 0, 0));
        vorio::ShimChannel* ch = vorio::shimChannel(0, c.endpoint == kTxEndpoint ? 1 : 0);
        offset = ch->levelOffset;
        threshold = ch->threshold;
    });
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(threshold, c.threshold);
    // The registers are read back from the peripheral model, so a threshold computed in the
    // channel object but not written out fails here.
    auto d = c.endpoint == kTxEndpoint ? sim::VorioShimBlock::kM2D : sim::VorioShimBlock::kD2M;
    EXPECT_EQ(g_shim->channel_register(d, 0, sim::VorioShimBlock::kThreshold), c.threshold);
    // The FIFO size sits in the upper half in units of 4 bytes: 64 bytes give 16 << 16 = 0x100000.
    EXPECT_EQ(g_shim->channel_register(d, 0, sim::VorioShimBlock::kPlacement), (c.size / 4) << 16);
    EXPECT_EQ(g_shim->channel_register(d, 0, sim::VorioShimBlock::kEnable), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShimThresholds, ::testing::ValuesIn(kThresholdCases));

TEST_F(Shim, ReconfiguringWithTheSameFifoSizeKeepsTheFifo) {
    static uint32_t placements[2];
    run([] {
        start_vorio();
        set_up_platform();
        put_config(0, 64, 16, 8);
        host_send(word(kTxEndpoint, 1, 5, 0, 0));
        placements[0] = vorio::shimChannel(0, 1)->placement;
        // Only trigger and limit change; the size stays 64, which is what lets the second
        // configure pass and be acknowledged.
        put_config(0, 64, 32, 16);
        host_send(word(kTxEndpoint, 2, 5, 0, 0));
        placements[1] = vorio::shimChannel(0, 1)->placement;
    });
    EXPECT_EQ(placements[0], placements[1]);
    EXPECT_EQ(replies_of(kTxEndpoint, 101).size(), 2u);
}

TEST_F(Shim, ReconfiguringWithAnotherFifoSizeEndsTheFirmware) {
    std::string message = run_to_stop([] {
        start_vorio();
        set_up_platform();
        put_config(0, 64, 16, 8);
        host_send(word(kTxEndpoint, 1, 5, 0, 0));
        // The same configuration unit is overwritten with a larger size, and the next configure
        // message ends the firmware.
        put_config(0, 128, 16, 8);
        host_send(word(kTxEndpoint, 2, 5, 0, 0));
    });
    EXPECT_NE(message.find("Attempt to reconfigure Shim UART0_TX(0) fifo size"), std::string::npos) << message;
}

TEST_F(Shim, SpiPortsTakeTheFirstChannelsAndUartStartsAtTheSpiBlocksEnd) {
    static std::vector<uint32_t> indices;
    static std::vector<uint32_t> channels;
    static std::string uartName;
    run([] {
        start_vorio();
        // Three type 0 ports take channels 0 to 2, so their block ends at 3 and the type 1 port
        // becomes channel 3.
        set_up_platform(1, 0, 3);
        // The vectors are static and would keep the entries of an earlier run when the test is
        // repeated in one process.
        indices.clear();
        channels.clear();
        // Port i of type 0 has its transmit endpoint at 20 + 2 * i and its receive endpoint one
        // above, so three ports fill 20 to 25.
        for (uint32_t i = 20; i <= 25; ++i) indices.push_back(vorio::endpointFor(i)->index);
        // A channel that does not exist is recorded as 99, which shows up as a mismatch instead of
        // a null dereference.
        for (uint32_t c = 0; c < 4; ++c)
            channels.push_back(vorio::shimChannel(c, 1) ? vorio::shimChannel(c, 1)->type : 99);
        uartName = vorio::shimChannel(3, 1)->name;
    });
    EXPECT_EQ(indices, (std::vector<uint32_t>{20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(channels, (std::vector<uint32_t>{0, 0, 0, 1}));
    EXPECT_EQ(uartName, "UART0_TX");
}

TEST_F(Shim, ABufferOneByteLongerThanAPageIsPagedAsAPageAndOnePartialLine) {
    static vorio::PageRecord pages[2];
    static std::vector<uint8_t> data(4097);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    run(
        [] {
            start_vorio();
            set_up_platform();
            host_put(kDataPa, data.data(), data.size());
            put_config(0, 64, 16, 8);
            put_descriptor(2, {{kDataPa, 4097}});
            host_send(word(kTxEndpoint, 1, 5, 0, 0));
            host_send(word(kTxEndpoint, 1, 6, 0, 2));
            // The body has to outlast the transfer of all 4097 bytes, hence the run limit of 40000
            // above this wait.
            wait_us(30000);
            auto* endpoint = static_cast<vorio::DmaEndpoint*>(vorio::endpointFor(kTxEndpoint));
            pages[0] = endpoint->pages[0];
            pages[1] = endpoint->pages[1];
        },
        40000);
    EXPECT_EQ(pages[0].length, 4096u);
    EXPECT_EQ(pages[0].style, 0x2009u);
    EXPECT_EQ(pages[1].length, 1u);
    EXPECT_EQ(pages[1].style, 0x41Bu);
    EXPECT_EQ(g_shim->peripheral_received(0), data);
    std::vector<vorio::IoMessage> reports = replies_of(kTxEndpoint, 104);
    // Two pages still make one report, carrying the sum 4096 + 1.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, 4097u);
}

}  // namespace
