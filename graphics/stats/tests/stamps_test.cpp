// Completion stamps over a list in host memory: stamps written up to the
// first element without a stamp point, finished elements unlinked, kind-1
// event records with the slots and the pending contexts, and addresses
// outside host memory refused.
#include <string.h>

#include "grafel_fixture.h"
#include "graphics/host/host_window.h"
#include "graphics/stats/stamps.h"

namespace {

using namespace grafel_test;

constexpr uint64_t kHead = 0x300000, kFirst = 0x300100, kSecond = 0x300200, kStamp = 0x300400, kTarget = 0x300500;

class Stamps : public PartFixture {
protected:
    // Lays head → first → second; the first has one kind-A stamp of slot
    // 9 and is complete; the second has no stamp point (runs on the core).
    static void lay_list(uint64_t stamp_address, uint32_t second_retired) {
        auto* head = vrezHostRecord<uint8_t>(gh::va(kHead), 20);
        auto* a = vrezHostRecord<uint8_t>(gh::va(kFirst), 164);
        auto* b = vrezHostRecord<uint8_t>(gh::va(kSecond), 164);
        auto* s = vrezHostRecord<uint8_t>(gh::va(kStamp), 32);
        auto put32 = [](uint8_t* p, uint32_t at, uint32_t v) { memcpy(p + at, &v, 4); };
        auto put64 = [](uint8_t* p, uint32_t at, uint64_t v) { memcpy(p + at, &v, 8); };
        put64(head, 0, gh::va(kFirst));
        put64(head, 8, gh::va(kSecond) + 148);
        put32(a, 0, 0x45);  // ordering number: flush selector 5
        put32(a, 4, 2);     // context
        put32(a, 8, 1);     // submitted
        put32(a, 12, 1);    // retired
        put32(a, 16, 1);    // total
        put32(a, 20, 1);    // progress A reached the total
        put32(a, 36, 1);
        put64(a, 40, gh::va(kStamp));
        put32(a, 144, 1);
        put64(a, 148, gh::va(kSecond));
        put64(a, 156, gh::va(kHead));
        put32(b, 8, 2);
        put32(b, 12, second_retired);
        put32(b, 16, 5);
        put32(b, 36, 1);
        put64(b, 40, gh::va(kStamp));
        put32(b, 144, 1);
        put64(b, 156, gh::va(kFirst) + 148);
        put64(s, 0, stamp_address);
        put32(s, 16, 0xABCD);
        put32(s, 20, 9);
    }
};

TEST_F(Stamps, WritesUpToTheFirstElementWithoutAStampPoint) {
    run_fw([] {
        vrez_host.stamp_option = 1;
        lay_list(gh::va(kTarget), 0);
        vrezPendingContexts = 0;
        vrezWriteCompletionStamps(gh::va(kHead), 0);
    });
    EXPECT_EQ(word(kTarget), 0xABCDu);
    // The context's cache flush first: context 2, selector 5, the flush bits.
    ASSERT_FALSE(board.gpu().context_commands().empty());
    EXPECT_EQ(board.gpu().context_commands().front(), 2ull << 32 | 5u << 24 | 0x70000u);
    EXPECT_EQ(read64(kHead), gh::va(kSecond));  // the finished first element is unlinked
    EXPECT_EQ(word(kFirst + 144), 0u);
    EXPECT_EQ(word(kSecond + 36), 1u);  // the second keeps its stamp
    std::vector<std::string> events = gh::read_events(dram());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "gfx event 1 (stamps): slots 0x00000000000000000000000000000200, 0 contexts");
}

TEST_F(Stamps, TwentyPendingContextsTakeTwoRecords) {
    run_fw([] {
        vrez_host.stamp_option = 1;
        lay_list(gh::va(kTarget), 0);
        vrezPendingContexts = (1ull << 20) - 1;
        vrezWriteCompletionStamps(gh::va(kHead), 0);
    });
    std::vector<std::string> events = gh::read_events(dram());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("slots 0x00000000000000000000000000000200, 15 contexts"), std::string::npos);
    EXPECT_NE(events[1].find("slots 0x00000000000000000000000000000000, 5 contexts"), std::string::npos);
}

TEST_F(Stamps, StampAddressOutsideHostMemoryIsRefused) {
    static uint32_t refused;
    run_fw([] {
        vrez_host.stamp_option = 1;
        lay_list(0x1234000, 0);
        vrezWriteCompletionStamps(gh::va(kHead), 0);
        refused = vrezStampsRefused;
    });
    EXPECT_EQ(refused, 1u);
    EXPECT_TRUE(gh::read_events(dram()).empty());
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("stamp address 0x1234000 outside host memory: not written"), std::string::npos);
}

// A looping list ends at the walk's bound instead of running for ever.
TEST_F(Stamps, LoopingListEndsAtTheBound) {
    static bool walked;
    run_fw([] {
        vrez_host.stamp_option = 0;  // every element at a stamp point
        auto* head = vrezHostRecord<uint8_t>(gh::va(kHead), 20);
        auto* a = vrezHostRecord<uint8_t>(gh::va(kFirst), 164);
        uint64_t self = gh::va(kFirst);
        memcpy(head, &self, 8);
        uint32_t retired = 1;
        memcpy(a + 12, &retired, 4);  // never equal to submitted: stays on the list
        memcpy(a + 148, &self, 8);    // next is itself
        vrezWriteCompletionStamps(gh::va(kHead), 0);
        walked = true;
    });
    EXPECT_TRUE(walked);
}

}  // namespace
