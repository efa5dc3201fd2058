// Transfers through the UART shim model: a transmit endpoint's buffer
// reaches the peripheral and is reported with its response slot; a receive
// endpoint fills two buffers from the peripheral, answers a progress query
// mid-way and reports both after a stop; a query at and across a buffer's
// end names the first buffer still short of its length.
#include "dma_fixture.h"
#include "peripheral_io/dma/dma_endpoint.h"
#include "ziv/trace.h"

namespace {

using namespace vorio_test;
using vorio::DescriptorEntry;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

class DmaTransfer : public DmaFixture {};

// The receive endpoint configured (FIFO 64, trigger 32, limit 8) with two
// buffers of 32 bytes submitted: tags 1 and 2.
void two_receive_buffers() {
    start_vorio();
    set_up_platform();
    put_config(0, 64, 32, 8);
    put_descriptor(2, {{kDataPa, 32}});
    put_descriptor(10, {{kDataPa + 0x1000, 32}});
    host_send(word(kRxEndpoint, 9, 5, 0, 0));
    host_send(word(kRxEndpoint, 1, 6, 0, 2));
    host_send(word(kRxEndpoint, 2, 6, 0, 10));
}

// A buffer of two entries: 200 bytes starting 8 bytes before a cache line
// boundary (chunks of 8, whole lines, a partial tail) and 100 bytes more.
TEST_F(DmaTransfer, TransmitBufferReachesThePeripheralAndIsReportedWithItsResponseSlot) {
    static std::vector<uint8_t> data;
    static vorio::PageRecord pages[4];
    static uint64_t before_submit, after_submit, at_end;
    data = pattern(300, 3);
    run(
        [] {
            start_vorio();
            set_up_platform();
            host_put(kDataPa + 0x38, data.data(), 200);
            host_put(kDataPa + 0x2000, data.data() + 200, 100);
            put_config(0, 64, 16, 8);
            put_descriptor(2, {{kDataPa + 0x38, 200}, {kDataPa + 0x3000, 0}, {kDataPa + 0x2000, 100}});
            host_send(word(kTxEndpoint, 9, 5, 0, 0));  // configure
            before_submit = ZIV_tracekit_get_ticks();
            host_send(word(kTxEndpoint, 1, 6, 0, 2));  // submit, tag 1
            after_submit = ZIV_tracekit_get_ticks();
            wait_us(5000);
            at_end = ZIV_tracekit_get_ticks();
            auto* endpoint = static_cast<vorio::DmaEndpoint*>(vorio::endpointFor(kTxEndpoint));
            for (int i = 0; i < 4; ++i) pages[i] = endpoint->pages[i];
        },
        10000);
    EXPECT_EQ(g_shim->peripheral_received(0), data);
    // 8 bytes up to the line boundary, whole lines, the second entry's whole
    // line and its partial tail; the empty entry is skipped.
    const uint32_t lengths[] = {8, 192, 64, 36};
    const uint32_t styles[] = {0x41B, 0x2009, 0x2009, 0x41B};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages[i].length, lengths[i]) << i;
        EXPECT_EQ(pages[i].style, styles[i]) << i;
        EXPECT_EQ(pages[i].mapped, 0) << i;
    }
    std::vector<vorio::IoMessage> r = replies_of(kTxEndpoint);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].type, 101);
    EXPECT_EQ(r[1].type, 101);
    EXPECT_EQ(r[2].type, 104);
    EXPECT_EQ(r[2].tag, 1);
    EXPECT_EQ(r[2].subtype, 0x80);
    EXPECT_EQ(r[2].value, 300u);
    // The last page is handed back only once the FIFO has run empty.
    EXPECT_GE(g_reply_ticks.back(), g_shim->last_sink_time(0));
    // The slot's submit and completion times are timebase ticks, read
    // against the firmware's own clock.
    uint64_t times[2];
    host_get(kResponsePa + ((kTxEndpoint * 32) + 1 - 1) * 16, times, sizeof(times));
    EXPECT_GE(times[0], before_submit);
    EXPECT_LE(times[0], after_submit);
    EXPECT_GT(times[1], times[0]);
    EXPECT_LE(times[1], at_end);
}

TEST_F(DmaTransfer, ReceiveFillsTwoBuffersAnswersAQueryAndReportsBothAfterAStop) {
    static std::vector<uint8_t> data;
    data = pattern(40, 11);
    run(
        [] {
            two_receive_buffers();
            g_shim->peripheral_send(0, data);
            wait_us(2000);
            host_send(word(kRxEndpoint, 7, 7, 0, 0));  // query
            host_send(word(kRxEndpoint, 8, 8, 0, 0));  // stop
            wait_us(200);
        },
        10000);
    // Acknowledges of configure and both submits, the first buffer's report,
    // then the progress answer: the second buffer holds 8 bytes.
    std::vector<vorio::IoMessage> r = replies_of(kRxEndpoint);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[3].type, 104);
    EXPECT_EQ(r[3].tag, 1);
    EXPECT_EQ(r[3].value, 32u);
    EXPECT_EQ(r[4].type, 105);
    EXPECT_EQ(r[4].tag, 7);
    EXPECT_EQ(r[4].subtype, 2);
    EXPECT_EQ(r[4].value, 8u);
    // The stop is acknowledged and the partial buffer reported with its 8
    // bytes; no separate stop report.
    EXPECT_EQ(r[5].type, 101);
    EXPECT_EQ(r[5].value, 8u);
    EXPECT_EQ(r[6].type, 104);
    EXPECT_EQ(r[6].tag, 2);
    EXPECT_EQ(r[6].subtype, 0x80);
    EXPECT_EQ(r[6].value, 8u);
    std::vector<uint8_t> got(40);
    host_get(kDataPa, got.data(), 32);
    host_get(kDataPa + 0x1000, got.data() + 32, 8);
    EXPECT_EQ(got, data);
}

// The message word as the host lays it: endpoint, tag, type and subtype in
// bytes 0-3, the value in bytes 4-7.
uint64_t laid(uint8_t endpoint, uint8_t tag, uint8_t type, uint8_t subtype, uint32_t value) {
    return uint64_t(endpoint) | uint64_t(tag) << 8 | uint64_t(type) << 16 | uint64_t(subtype) << 24 |
           uint64_t(value) << 32;
}
std::vector<uint64_t> raw_replies(uint8_t endpoint, uint8_t type) {
    std::vector<uint64_t> out;
    for (uint64_t w : g_replies)
        if ((w & 0xff) == endpoint && ((w >> 16) & 0xff) == type) out.push_back(w);
    return out;
}

// A progress query while paused, over two receive buffers of 32 bytes: the
// bytes waiting in the FIFO land at the query, ending one byte short of the
// first buffer's end, exactly at it, inside the second, or at the second's
// end. The answer {endpoint, request tag, 105, buffer tag, bytes} names the
// first buffer still short of its length; a buffer the query itself
// completed is never it.
struct QueryCase {
    uint32_t bytes;
    uint8_t tag;
    uint32_t value;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.bytes << " bytes in the FIFO"; }
class DmaQueryAtBufferEnds : public DmaFixture, public ::testing::WithParamInterface<QueryCase> {};
TEST_P(DmaQueryAtBufferEnds, AnswersTheFirstBufferStillShortOfItsLength) {
    static std::vector<uint8_t> data;
    data = pattern(GetParam().bytes, 21);
    run([] {
        two_receive_buffers();
        host_send(word(kRxEndpoint, 3, 9, 0, 0));  // pause: the bytes wait in the FIFO
        g_shim->peripheral_send(0, data);
        wait_us(1000);
        host_send(word(kRxEndpoint, 7, 7, 0, 0));   // query
        host_send(word(kRxEndpoint, 4, 10, 0, 0));  // resume
        wait_us(500);
    });
    const QueryCase c = GetParam();
    EXPECT_EQ(raw_replies(kRxEndpoint, 105), std::vector<uint64_t>{laid(kRxEndpoint, 7, 105, c.tag, c.value)});
    // After the resume each whole buffer is reported once, with its 32 bytes.
    std::vector<uint64_t> whole;
    if (c.bytes >= 32) whole.push_back(laid(kRxEndpoint, 1, 104, 0x80, 32));
    if (c.bytes >= 64) whole.push_back(laid(kRxEndpoint, 2, 104, 0x80, 32));
    EXPECT_EQ(raw_replies(kRxEndpoint, 104), whole);
    std::vector<uint8_t> got(c.bytes);
    host_get(kDataPa, got.data(), c.bytes < 32 ? c.bytes : 32);
    if (c.bytes > 32) host_get(kDataPa + 0x1000, got.data() + 32, c.bytes - 32);
    EXPECT_EQ(got, data);
}

INSTANTIATE_TEST_SUITE_P(FifoBytes, DmaQueryAtBufferEnds,
                         ::testing::Values(QueryCase{31, 1, 31}, QueryCase{32, 2, 0}, QueryCase{37, 2, 5},
                                           QueryCase{64, 0, 0}),
                         [](const ::testing::TestParamInfo<QueryCase>& i) { return std::to_string(i.param.bytes); });

TEST_F(DmaTransfer, ARepeatingBufferIsReportedOnlyByTheStopWithTheBytesOfItsRound) {
    static std::vector<uint8_t> data;
    static size_t sent_at_stop;
    data = pattern(16, 5);
    run([] {
        start_vorio();
        set_up_platform();
        host_put(kDataPa, data.data(), data.size());
        put_config(0, 64, 16, 8);
        put_descriptor(2, {{kDataPa, 16}});
        host_send(word(kTxEndpoint, 9, 5, 0, 0));
        host_send(word(kTxEndpoint, 1, 6, 0x04, 2));  // repeating
        wait_us(1000);
        sent_at_stop = g_shim->peripheral_received(0).size();
        host_send(word(kTxEndpoint, 8, 8, 0, 0));
        wait_us(1000);
    });
    std::vector<vorio::IoMessage> r = replies_of(kTxEndpoint);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2].word(), word(kTxEndpoint, 8, 101, 0, 8));
    EXPECT_EQ(r[3].type, 104);
    EXPECT_EQ(r[3].tag, 1);
    EXPECT_EQ(r[3].subtype, 0x80);
    EXPECT_LE(r[3].value, 16u);
    EXPECT_GE(sent_at_stop, 64u);  // several rounds went out before the stop
    const std::vector<uint8_t>& out = g_shim->peripheral_received(0);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], data[i % 16]) << i;
    // Every byte handed to the FIFO is counted once: whole rounds plus the
    // reported bytes of the last one.
    EXPECT_EQ(out.size() % 16, r[3].value % 16);
}

// A slow peripheral: the first buffer is written to the FIFO and reported
// while its bytes still wait there, the second's bytes behind them. The
// stop reports the second with what left the FIFO of it (none), never
// the FIFO's backlog taken from its count.
TEST_F(DmaTransfer, AStopWithBytesOfAReportedBufferInTheFifoReportsWhatMoved) {
    static size_t sent_at_stop;
    run([] {
        start_vorio();
        set_up_platform();
        g_shim->set_byte_ticks(24000);  // a byte a millisecond
        put_config(0, 64, 16, 8);
        put_descriptor(2, {{kDataPa, 16}});
        put_descriptor(10, {{kDataPa + 0x1000, 16}});
        host_send(word(kTxEndpoint, 9, 5, 0, 0));
        host_send(word(kTxEndpoint, 1, 6, 0, 2));
        host_send(word(kTxEndpoint, 2, 6, 0, 10));
        wait_us(2500);
        sent_at_stop = g_shim->peripheral_received(0).size();
        host_send(word(kTxEndpoint, 8, 8, 0, 0));
        wait_us(500);
    });
    ASSERT_LT(sent_at_stop, 16u);
    std::vector<vorio::IoMessage> reports = replies_of(kTxEndpoint, 104);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].word(), word(kTxEndpoint, 1, 104, 0x80, 16));
    EXPECT_EQ(reports[1].word(), word(kTxEndpoint, 2, 104, 0x80, 0));
    EXPECT_EQ(replies_of(kTxEndpoint, 101).back().word(), word(kTxEndpoint, 8, 101, 0, 8));
}

TEST_F(DmaTransfer, StopWithNothingOutstandingAcknowledgesThenSendsTheStopReport) {
    run([] {
        start_vorio();
        set_up_platform();
        put_config(0, 64, 16, 8);
        host_send(word(kTxEndpoint, 9, 5, 0, 0));
        host_send(word(kTxEndpoint, 4, 7, 0, 0));  // query in state 2
        host_send(word(kTxEndpoint, 5, 8, 0, 0));  // stop in state 2
    });
    std::vector<vorio::IoMessage> r = replies_of(kTxEndpoint);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].word(), word(kTxEndpoint, 4, 105, 0, 0));
    EXPECT_EQ(r[2].word(), word(kTxEndpoint, 5, 101, 0, 8));
    EXPECT_EQ(r[3].word(), word(kTxEndpoint, 0, 104, 0, 0));
}

}  // namespace
