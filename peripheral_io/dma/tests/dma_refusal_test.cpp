// Host input the DMA side refuses: structures that leave the segment list,
// descriptors without entries, device-type tables that name channels beyond
// 63, shim-block windows that cannot hold a block's registers, and
// submissions after an overflow.
#include "dma_fixture.h"
#include "peripheral_io/core/dma_hooks.h"
#include "peripheral_io/shim/device_allocation.h"

namespace {

using namespace vorio_test;

class DmaRefusal : public DmaFixture {};

TEST_F(DmaRefusal, DescriptorsAndConfigurationsOutsideTheSegmentListAreRefusedWithError3) {
    run([] {
        start_vorio();
        set_up_platform();
        put_config(0, 64, 16, 8);
        host_send(word(kTxEndpoint, 1, 5, 0, kSegmentUnits - 1));  // second unit past the list
        host_send(word(kTxEndpoint, 2, 5, 0, 0));
        put_descriptor(2, {});  // no entries
        host_send(word(kTxEndpoint, 3, 6, 0, 2));
        put_descriptor(kSegmentUnits - 7, {{kDataPa, 16}, {kDataPa, 16}});  // entries past the list
        host_send(word(kTxEndpoint, 4, 6, 0, kSegmentUnits - 7));
        host_send(word(kTxEndpoint, 5, 6, 0, kSegmentUnits - 4));  // header past the list
    });
    std::vector<vorio::IoMessage> r = replies_of(kTxEndpoint);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].word(), word(kTxEndpoint, 1, 102, 3, 0));
    EXPECT_EQ(r[1].type, 101);
    EXPECT_EQ(r[2].word(), word(kTxEndpoint, 3, 102, 3, 0));
    EXPECT_EQ(r[3].word(), word(kTxEndpoint, 4, 102, 3, 0));
    EXPECT_EQ(r[4].word(), word(kTxEndpoint, 5, 102, 3, 0));
}

TEST_F(DmaRefusal, ADeviceTableNamingChannel64CreatesNoEndpoint) {
    static bool refused;
    static vorio::Endpoint* at60;
    run([] {
        start_vorio();
        set_up_platform(2, 63);  // channels 63 and 64
        refused = vorio::deviceTableRefused();
        at60 = vorio::endpointFor(kTxEndpoint);
        host_send(word(kTxEndpoint, 1, 1, 0, 0));
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(at60->index, 0u);  // still the default endpoint: no reply
    EXPECT_TRUE(replies_of(kTxEndpoint).empty());
    // The item that ran the allocation (the table's size, item 29) is
    // answered with error 3.
    bool item29_refused = false;
    for (const auto& r : replies_of(0))
        if (r.type == 102 && r.word() == word(0, 0, 102, 3, 0)) item29_refused = true;
    EXPECT_TRUE(item29_refused);
}

// Channels below 64 are the host's to lay out: a block's channels past its
// 32 interrupt bits are created and answer (UART ports 0..14 on channels
// 20..34 of block 1).
TEST_F(DmaRefusal, ADeviceTableWhoseBlockRunsPast32ChannelsIsAccepted) {
    static bool refused;
    run([] {
        start_vorio();
        set_up_platform(15, 20);
        refused = vorio::deviceTableRefused();
        put_config(0, 64, 16, 8);
        host_send(word(88, 1, 1, 0, 0));  // port 14, channel 34
        host_send(word(88, 2, 5, 0, 0));
        host_send(word(kTxEndpoint, 3, 1, 0, 0));
    });
    EXPECT_FALSE(refused);
    std::vector<uint64_t> at88;
    for (const auto& r : replies_of(88)) at88.push_back(r.word());
    EXPECT_EQ(at88, (std::vector<uint64_t>{word(88, 1, 101, 0, 1), word(88, 2, 101, 0, 5)}));
    EXPECT_EQ(replies_of(kTxEndpoint).size(), 1u);
    for (const auto& r : replies_of(0)) EXPECT_NE(r.type, 102) << std::hex << r.word();
}

// A block's window must be page-aligned and hold its 1 MiB register map
// (the bring-up writes reach 0xFD284), and no more than 16 MiB: otherwise
// the item is answered with error 3 and the block stays absent.
struct BadWindow {
    const char* what;
    uint64_t base, size;
};
class ShimWindowRefusal : public DmaFixture, public ::testing::WithParamInterface<BadWindow> {};

TEST_P(ShimWindowRefusal, IsAnsweredWithError3AndLeavesTheBlockAbsent) {
    static BadWindow bad;
    static bool mapped;
    bad = GetParam();
    run([] {
        start_vorio();
        struct {
            uint64_t base, size;
            uint32_t unavailable, timeout, service, capacity;
        } blocks[2] = {};
        blocks[1] = {bad.base, bad.size, kShimLines.unavailable, kShimLines.timeout, kShimLines.service, 0x1000};
        host_put(kTablesPa, blocks, sizeof(blocks));
        set_item(34, uint32_t(kTablesPa >> 12));
        set_item(35, sizeof(blocks));
        wait_us(1000);
        mapped = vorio::shimBlockUsable(1);
    });
    EXPECT_FALSE(mapped);
    std::vector<vorio::IoMessage> at0 = replies_of(0);
    ASSERT_EQ(at0.size(), 2u);
    EXPECT_EQ(at0[0].type, 101);
    EXPECT_EQ(at0[1].word(), word(0, 0, 102, 3, 0)) << "the item completing the table";
}
void PrintTo(const BadWindow& w, std::ostream* os) { *os << w.what; }

const BadWindow kBadWindows[] = {
    {"OnePage", kShimBase, 0x1000},
    {"JustShortOfTheBlockRegisters", kShimBase, 0xFD000},
    {"Unaligned", kShimBase + 0x3C, 0x100000},
    {"AboveSixteenMiB", kShimBase, 0x1000001},
};
INSTANTIATE_TEST_SUITE_P(HostInput, ShimWindowRefusal, ::testing::ValuesIn(kBadWindows),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(DmaRefusal, After31OutstandingBuffersEverySubmitIsRefusedUntilOneClearsTheLatch) {
    run(
        [] {
            start_vorio();
            set_up_platform();
            put_config(0, 64, 16, 8);
            put_descriptor(2, {{kDataPa, 4096}});
            host_send(word(kTxEndpoint, 1, 5, 0, 0));
            host_send(word(kTxEndpoint, 1, 9, 0, 0));  // pause in state 2: error 5
            for (int tag = 1; tag <= 33; ++tag) host_send(word(kTxEndpoint, uint8_t(tag), 6, 0, 2));
        },
        60000);
    std::vector<vorio::IoMessage> r = replies_of(kTxEndpoint);
    ASSERT_GE(r.size(), 35u);
    EXPECT_EQ(r[1].word(), word(kTxEndpoint, 1, 102, 5, 2));
    for (int i = 2; i < 33; ++i) EXPECT_EQ(r[i].type, 101) << i;
    EXPECT_EQ(r[33].word(), word(kTxEndpoint, 32, 102, 8, 0));
    EXPECT_EQ(r[34].word(), word(kTxEndpoint, 33, 102, 8, 0));
}

}  // namespace
