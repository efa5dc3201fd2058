// Node log rings: what a host's attach must name before anything is
// registered, entries written and wrapping, detach answers.
#include "powermgmt/ehub/tests/ehub_fixture.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace zperf_test;

// A log ring is a run of entries in host DRAM that receives a record for each accounting of its
// channel. The tests attach rings by channel, page number and entry count, feed them through
// pm_ehub_account() on node 12, the GPU's node, and then read the slots straight from the
// simulated DRAM. An attached ring also holds one enable of its channel, so enable_count tells how
// many attaches were accepted. Detaching gives that enable back and answers the index of the last
// written slot.
constexpr uint64_t kRingPage = 0x500;  // DRAM at 0x500000
constexpr uint64_t kRingPa = kRingPage << 12;

class RingTest : public EhubFixture {
protected:
    // Reads slot i of the ring at kRingPage only. The entry is zeroed first, so a failed read
    // gives zeros besides the failure. EXPECT is used because ASSERT cannot return from a function
    // with a result.
    pm_ehub_ring_entry entry(uint32_t i) {
        pm_ehub_ring_entry e{};
        EXPECT_TRUE(h.soc().dram().read(kRingPa + i * sizeof e, &e, sizeof e));
        return e;
    }
};

TEST_F(RingTest, AttachedRingTakesEveryAccountingAndWraps) {
    run([] {
        ehub_up();
        pm_ehub_attach_ring(kChGpu, kRingPage, 3);
        g_host.values.push_back(pm_ehub.channels[kChGpu].enable_count);
        // Three slots and four accountings: i = 3 wraps onto slot 0 and replaces count 10 with 13,
        // while slot 1 keeps i = 1.
        for (uint32_t i = 0; i < 4; ++i) pm_ehub_account(12, 0, 10 + i, 100 + i, 1000, 2000 + i, 7, 8, 9);
        g_host.values.push_back(pm_ehub_detach_ring(kChGpu, kRingPage));
        g_host.values.push_back(pm_ehub.channels[kChGpu].enable_count);
        g_host.values.push_back(pm_ehub_detach_ring(kChGpu, kRingPage));  // gone already
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // The first detach answers 0 because the write index is 1 after the wrap. The second also
    // answers 0, for a ring no longer attached, so 0 alone does not tell the two apart.
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{1, 0, 0, 0}));
    pm_ehub_ring_entry first = entry(0), second = entry(1);
    EXPECT_EQ(first.count, 13u) << "the fourth entry took slot 0";
    EXPECT_EQ(first.timestamp, 103u);
    EXPECT_EQ(first.power_mw, 2003u);
    EXPECT_EQ(second.count, 11u);
    EXPECT_EQ(second.values[0], 7u);
    EXPECT_EQ(second.values[2], 9u);
}

TEST_F(RingTest, DetachAnswersTheWriteIndexMinusOneOrTheSize) {
    run([] {
        ehub_up();
        pm_ehub_attach_ring(kChGpu, kRingPage, 8);
        // Both rings belong to one channel, so each takes all of its accountings while attached:
        // three for the first, eight for the second.
        pm_ehub_attach_ring(kChGpu, kRingPage + 1, 8);
        for (uint32_t i = 0; i < 3; ++i) pm_ehub_account(12, 0, 1, 1, 1, 1, 0, 0, 0);
        g_host.values.push_back(pm_ehub_detach_ring(kChGpu, kRingPage));
        for (uint32_t i = 0; i < 5; ++i) pm_ehub_account(12, 0, 1, 1, 1, 1, 0, 0, 0);
        g_host.values.push_back(pm_ehub_detach_ring(kChGpu, kRingPage + 1));  // wrapped to 0
        g_host.values.push_back(pm_ehub_detach_ring(kChannels + 3, kRingPage));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // After three entries the answer is 3 - 1 = 2. Eight entries bring the second ring's index
    // back to 0, and the size takes its place: 8 - 1 = 7. A channel out of range answers 0.
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{2, 7, 0}));
}

// An attach that must be refused. The text serves both as the failure message and, cleaned up, as
// the test's name; the page is a 4 KiB page number.
struct BadAttach {
    const char* what;
    uint32_t channel;
    uint64_t page;
    uint32_t entries;
};

class RingRefused : public RingTest, public ::testing::WithParamInterface<BadAttach> {};

TEST_P(RingRefused, AttachesNothing) {
    static BadAttach c;
    c = GetParam();
    run([] {
        ehub_up();
        pm_ehub_attach_ring(c.channel, c.page, c.entries);
        // A channel out of range has no record to read, so 0 is pushed in its place and the array
        // is not indexed past its end.
        g_host.values.push_back(c.channel < kChannels ? pm_ehub.channels[c.channel].enable_count : 0);
        pm_ehub_account(12, 0, 5, 5, 5, 5, 5, 5, 5);
        g_host.values.push_back(pm_ehub_detach_ring(c.channel, c.page));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{0, 0})) << c.what;
    // Slot 0 of kRingPage is the target named by the first three cases; for the bad pages it is
    // the enable count that shows the refusal.
    EXPECT_EQ(entry(0).count, 0u) << c.what;
}

// The cases cover both ends of each argument. The ring running past DRAM begins on the last valid
// page, so checking only its first address would let it through.
INSTANTIATE_TEST_SUITE_P(HostInput, RingRefused,
                         ::testing::Values(BadAttach{"channel out of range", kChannels, kRingPage, 4},
                                           BadAttach{"channel far out of range", 63, kRingPage, 4},
                                           BadAttach{"zero entries", kChGpu, kRingPage, 0},
                                           BadAttach{"page 0", kChGpu, 0, 4},
                                           BadAttach{"page past DRAM", kChGpu, kDramBytes >> 12, 4},
                                           BadAttach{"ring running past DRAM", kChGpu, (kDramBytes >> 12) - 1, 200},
                                           BadAttach{"largest page number", kChGpu, 0x3FFFFFF, 4}),
                         [](const ::testing::TestParamInfo<BadAttach>& info) {
                             std::string name = info.param.what;
                             // Gtest names allow no spaces, so "page 0" becomes "page_0". The cast
                             // matters because isalnum() is undefined for negative char values.
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A channel has four ring slots. The fifth attach must leave the count at 4 and its page
// unwritten.
TEST_F(RingTest, FifthRingOfAChannelFindsNoSlot) {
    run([] {
        ehub_up();
        for (uint32_t i = 0; i < 5; ++i) pm_ehub_attach_ring(kChGpu, kRingPage + i, 4);
        g_host.values.push_back(pm_ehub.channels[kChGpu].enable_count);
        pm_ehub_account(12, 0, 5, 5, 5, 5, 5, 5, 5);
        // A second accounting makes the fourth ring answer 2 - 1 = 1, which differs from the 0
        // given for the ring that was never attached.
        pm_ehub_account(12, 0, 5, 5, 5, 5, 5, 5, 5);
        g_host.values.push_back(pm_ehub_detach_ring(kChGpu, kRingPage + 4));
        g_host.values.push_back(pm_ehub_detach_ring(kChGpu, kRingPage + 3));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{4, 0, 1}));
    pm_ehub_ring_entry e{};
    ASSERT_TRUE(h.soc().dram().read(kRingPa + 4 * 4096, &e, sizeof e));
    EXPECT_EQ(e.count, 0u);
}

}  // namespace
