// The DBM block: what the boot left is kept and put back after a power
// cycle at the first shown frame; the switch and blank frames.
#include <memory>

#include "display/blocks/dbm/dbm.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using DBM = GLB::UPBlock_DBM;
namespace dbm = GLB::dbm;

// Starts out of normal mode, in which the block keeps and restores its registers. The tests flip
// the flag between calls, so the block has to ask again rather than remember an earlier answer.
struct FakeHost : DBM::Host {
    bool is_normal_mode() override { return normal; }
    bool normal = false;
};

class DbmBlock : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Built from the base fixture's board after its SetUp, and destroyed before the base's own
    // members because it belongs to the derived class.
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(DbmBlock, APowerCycleRestoresOnceAtTheFirstShownFrame) {
    // The counts start at values other than the expected ones. An ASSERT inside the lambda leaves
    // just the lambda, and the checks after it then still fail.
    size_t blankWrites = 1, restoreWrites = 0, laterWrites = 1, offWrites = 0;
    uint32_t table7 = 0, firstConfig = 0, offValue = 1, refusedEnable = 0;
    bool refusedStays = true;
    run([&] {
        Stream s;
        uint32_t config[6] = {0x10, 2, 3, 4, 5, 6}, table7In = 0xABCDE;
        s.stream.write(dbm::kConfig, config, 6);
        s.stream.write(dbm::kTable + 4 * 7, &table7In, 1);
        FakeHost host;
        DBM block;
        block.set_host(&host);
        ASSERT_TRUE(block.init(nullptr));
        ASSERT_TRUE(block.did_boot(&s.stream));
        // Drops the seeding writes, so that the counts below hold the block's own.
        s.recorder.writes.clear();
        block.will_power_off(&s.stream);
        // The blank frame must write nothing and must leave the restore pending for the shown
        // frame that follows.
        block.program_swap(&s.stream, nullptr, true);
        blankWrites = s.recorder.writes.size();
        block.program_swap(&s.stream, nullptr, false);
        restoreWrites = s.recorder.writes.size();
        table7 = s.recorder.last(dbm::kTable + 4 * 7);
        // The boot value 0x10 comes back as 0x11: the kept word with bit 0, the enable, set.
        firstConfig = s.recorder.last(dbm::kConfig);
        s.recorder.writes.clear();
        block.program_swap(&s.stream, nullptr, false);
        laterWrites = s.recorder.writes.size();
        block.set_enabled(false);
        block.program_swap(&s.stream, nullptr, false);
        // A second shown frame after the switch adds no write. The recorder is not cleared in
        // between, so the single write counted covers both frames.
        block.program_swap(&s.stream, nullptr, false);
        offWrites = s.recorder.writes.size();
        offValue = s.recorder.last(dbm::kConfig);
        host.normal = true;  // bypassed now: no enable
        refusedEnable = block.set_enabled(true);
        refusedStays = !block.enabled();
    });
    EXPECT_EQ(blankWrites, 0u);
    // The enable word, the six words, the table.
    EXPECT_EQ(restoreWrites, 1u + 6 + 8192);
    EXPECT_EQ(table7, 0xABCDEu);
    EXPECT_EQ(firstConfig, 0x11u);
    EXPECT_EQ(laterWrites, 0u);
    EXPECT_EQ(offWrites, 1u);
    EXPECT_EQ(offValue, 0u);
    EXPECT_EQ(refusedEnable, 0x8000000Bu);
    EXPECT_TRUE(refusedStays);
}

TEST_F(DbmBlock, ABypassedBootKeepsNothingAndNeverWrites) {
    size_t writes = 1;
    bool captured = true;
    run([&] {
        Stream s;
        FakeHost host;
        host.normal = true;
        DBM block;
        block.set_host(&host);
        ASSERT_TRUE(block.init(nullptr));
        ASSERT_TRUE(block.did_boot(&s.stream));
        // Leaves normal mode before the swap, so that the absence of writes comes from having
        // captured nothing at boot and not from a bypass still in force.
        host.normal = false;
        block.program_swap(&s.stream, nullptr, false);
        writes = s.recorder.writes.size();
        captured = block.captured();
    });
    EXPECT_EQ(writes, 0u);
    EXPECT_FALSE(captured);
}

}  // namespace
