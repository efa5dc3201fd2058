// Pause and resume of a transfer, a no-map buffer copied through its own
// page slot, and the shim errors that end the firmware.
#include "dma_fixture.h"
#include "peripheral_io/dma/dma_endpoint.h"

namespace {

using namespace vorio_test;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed ^ (i * 5));
    return v;
}

class DmaControl : public DmaFixture {};

TEST_F(DmaControl, PauseHoldsTheTransferAndResumeFinishesIt) {
    static std::vector<uint8_t> data;
    static size_t at_pause, before_resume;
    data = pattern(1000, 9);
    run(
        [] {
            start_vorio();
            set_up_platform();
            host_put(kDataPa, data.data(), data.size());
            put_config(0, 64, 16, 8);
            put_descriptor(2, {{kDataPa, 1000}});
            host_send(word(kTxEndpoint, 1, 5, 0, 0));
            host_send(word(kTxEndpoint, 1, 6, 0, 2));
            wait_us(1000);
            host_send(word(kTxEndpoint, 2, 9, 0, 0));  // pause
            at_pause = g_shim->peripheral_received(0).size();
            wait_us(3000);
            before_resume = g_shim->peripheral_received(0).size();
            host_send(word(kTxEndpoint, 3, 9, 0, 0));   // a second pause: error 5 (state 4)
            host_send(word(kTxEndpoint, 4, 10, 0, 0));  // resume
            wait_us(8000);
        },
        20000);
    // What was in the FIFO still leaves it, nothing more is copied.
    EXPECT_LE(before_resume, at_pause + 64);
    EXPECT_LT(before_resume, data.size());
    EXPECT_EQ(g_shim->peripheral_received(0), data);
    std::vector<vorio::IoMessage> r = replies_of(kTxEndpoint);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[2].word(), word(kTxEndpoint, 2, 101, 0, 9));
    EXPECT_EQ(r[3].word(), word(kTxEndpoint, 3, 102, 5, 4));
    EXPECT_EQ(r[4].word(), word(kTxEndpoint, 4, 101, 0, 10));
    EXPECT_EQ(r[5].word(), word(kTxEndpoint, 1, 104, 0x80, 1000));
}

// Reprogramming a paused channel would drop its current page and leave
// the buffer unfinished for ever: the configure is refused as in state 3,
// and the resumed buffer is reported whole.
TEST_F(DmaControl, AConfigureWhilePausedIsRefusedAndTheBufferFinishesAfterTheResume) {
    static std::vector<uint8_t> data;
    data = pattern(1000, 4);
    run(
        [] {
            start_vorio();
            set_up_platform();
            host_put(kDataPa, data.data(), data.size());
            put_config(0, 64, 16, 8);
            put_descriptor(2, {{kDataPa, 1000}});
            host_send(word(kTxEndpoint, 1, 5, 0, 0));
            host_send(word(kTxEndpoint, 1, 6, 0, 2));
            wait_us(1000);
            host_send(word(kTxEndpoint, 2, 9, 0, 0));   // pause
            host_send(word(kTxEndpoint, 3, 5, 0, 0));   // configure: refused
            host_send(word(kTxEndpoint, 4, 10, 0, 0));  // resume
            wait_us(8000);
        },
        20000);
    std::vector<vorio::IoMessage> r = replies_of(kTxEndpoint);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[3].word(), word(kTxEndpoint, 3, 102, 5, 4));
    EXPECT_EQ(r[5].word(), word(kTxEndpoint, 1, 104, 0x80, 1000));
    EXPECT_EQ(g_shim->peripheral_received(0), data);
}

// A no-map buffer after fifteen mapped ones, so that its page takes the
// slot the first of them used: its own bytes reach the peripheral.
TEST_F(DmaControl, ANoMapBufferIsCopiedThroughItsOwnPages) {
    static std::vector<uint8_t> first, second;
    static vorio::PageRecord page;
    first = pattern(16, 1);
    second = pattern(64, 2);
    run(
        [] {
            start_vorio();
            set_up_platform();
            host_put(kDataPa, first.data(), first.size());
            host_put(kDataPa + 0x1000, second.data(), second.size());
            put_config(0, 64, 16, 8);
            put_descriptor(2, {{kDataPa, 16}});
            put_descriptor(10, {{kDataPa + 0x1000, 64}}, vorio::kDescriptorNoMap);
            host_send(word(kTxEndpoint, 1, 5, 0, 0));
            for (uint8_t tag = 1; tag <= 15; ++tag) host_send(word(kTxEndpoint, tag, 6, 0, 2));
            wait_us(5000);
            host_send(word(kTxEndpoint, 16, 6, 0, 10));
            wait_us(2000);
            page = static_cast<vorio::DmaEndpoint*>(vorio::endpointFor(kTxEndpoint))->pages[0];
        },
        10000);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 15; ++i) expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(g_shim->peripheral_received(0), expected);
    EXPECT_EQ(page.owner->tag, 16);
    EXPECT_EQ(page.noMap, 1);
    EXPECT_EQ(page.style, 0x41Bu);
    EXPECT_EQ(replies_of(kTxEndpoint, 104).size(), 16u);
}

TEST_F(DmaControl, AChannelTimeoutEndsTheFirmware) {
    std::string message = run_to_stop([] {
        start_vorio();
        set_up_platform();
        put_config(0, 64, 16, 8);
        host_send(word(kRxEndpoint, 1, 5, 0, 0));
        g_shim->set_timeout(sim::VorioShimBlock::kD2M, 0, true);
        wait_us(100);
    });
    EXPECT_NE(message.find("Shim UART0_RX(0) Timeout!"), std::string::npos) << message;
}

TEST_F(DmaControl, AnUnavailableChannelEndsTheFirmwareWithTheErrorWords) {
    std::string message = run_to_stop([] {
        start_vorio();
        set_up_platform();
        put_config(0, 64, 16, 8);
        host_send(word(kTxEndpoint, 1, 5, 0, 0));
        g_shim->set_raw_error(sim::VorioShimBlock::kM2D, 0, true);
        wait_us(100);
    });
    EXPECT_NE(message.find("Shim DMA unavailable error: MASK tx: 0x00000000 MASK rx: 0x00000000 RAW tx: 0x00000001"),
              std::string::npos)
        << message;
}

}  // namespace
