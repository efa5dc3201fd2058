// The synchronised group's frame bookkeeping: the group's frame is done at
// the last issued camera's source done; a slave's frame end after its
// master's is pending until its own or a late master frame end; a stopped
// camera holds nothing.
#include "camera/frame/capture/multi_sync_book.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kMaster = 0, kSlave = 1, kWide = 2;

CMultiSyncBook Group(std::initializer_list<uint32_t> streaming) {
    CMultiSyncBook b;
    for (uint32_t c : streaming) b.StreamingSet(c, true);
    return b;
}

// The group's frame ends at the last issued camera's source done, in
// either order; a skipped frame is a mismatch and is not waited for; a
// first frame (count 0) and camera 3 are never waited for; a source done
// nobody waits for ends nothing.
TEST(MultiSyncBook, TheGroupsFrameIsDoneAtTheLastIssuedSourceDone) {
    struct Case {
        const char* name;
        bool slaveIssues;
        bool masterSdFirst;
        bool doneAtFirst, doneAtSecond;
    };
    const Case cases[] = {
        {"master then slave", true, true, false, true},
        {"slave then master", true, false, false, true},
        {"slave skipped, master first", false, true, true, false},
        {"slave skipped, its source done first", false, false, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CMultiSyncBook b = Group({kMaster, kSlave});
        EXPECT_FALSE(b.RisingSync(kMaster, 5, true));
        EXPECT_EQ(b.RisingSync(kSlave, 5, k.slaveIssues), !k.slaveIssues);
        const uint32_t first = k.masterSdFirst ? kMaster : kSlave, second = k.masterSdFirst ? kSlave : kMaster;
        EXPECT_EQ(b.SourceDone(first, kMaster), k.doneAtFirst);
        EXPECT_EQ(b.SourceDone(second, kMaster), k.doneAtSecond);
    }
    CMultiSyncBook b = Group({kMaster, kSlave, 3});
    EXPECT_FALSE(b.RisingSync(kMaster, 0, true));
    EXPECT_FALSE(b.RisingSync(kSlave, 0, false));  // no frame counted yet: no mismatch
    EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
    EXPECT_FALSE(b.RisingSync(3, 7, true));
    EXPECT_EQ(b.Camera(3).sourceDonePending, 0u);
    EXPECT_FALSE(b.RisingSync(kMaster, 1, true));
    EXPECT_TRUE(b.SourceDone(kMaster, kMaster));
    EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
}

// A master frame end before the slave's marks the slave pending and the
// slave's own frame end completes it; one that came with both cameras'
// frames ended clears them. A slave whose frame ends only after the whole
// group was done at its source has hit a mismatch.
TEST(MultiSyncBook, AMasterFrameEndBeforeTheSlavesMarksItPending) {
    CMultiSyncBook b = Group({kMaster, kSlave, kWide});
    const bool issued[5] = {true, true, true, false, false};
    b.RisingSync(kMaster, 3, true);
    b.RisingSync(kSlave, 3, true);
    b.RisingSync(kWide, 3, true);
    EXPECT_FALSE(b.SlaveFrameEnd(kWide, kMaster, true, false).hitMismatch);
    EXPECT_TRUE(b.Camera(kWide).frameEndSeen);
    EXPECT_FALSE(b.MasterFrameEnd(kMaster, false, false, issued));
    EXPECT_TRUE(b.Camera(kSlave).slaveFrameEndPending);
    EXPECT_FALSE(b.Camera(kWide).slaveFrameEndPending);
    EXPECT_FALSE(b.Camera(kWide).vsyncSeen);
    EXPECT_TRUE(b.Camera(kMaster).masterFrameEndSeen);
    const CMultiSyncBook::sSlaveEnd r = b.SlaveFrameEnd(kSlave, kMaster, true, false);
    EXPECT_FALSE(r.hitMismatch);
    EXPECT_FALSE(b.Camera(kSlave).slaveFrameEndPending);
    EXPECT_FALSE(b.Camera(kSlave).vsyncSeen);
    EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
    EXPECT_FALSE(b.SourceDone(kSlave, kMaster));
    EXPECT_TRUE(b.SourceDone(kWide, kMaster));

    // The next frame (the wide camera skips it): every source done before the slave's frame end.
    b.RisingSync(kMaster, 4, true);
    b.RisingSync(kSlave, 4, true);
    b.MasterFrameEnd(kMaster, false, false, issued);
    EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
    EXPECT_TRUE(b.SourceDone(kSlave, kMaster));
    EXPECT_FALSE(b.Camera(kMaster).masterFrameEndSeen);
    EXPECT_TRUE(b.SlaveFrameEnd(kSlave, kMaster, true, false).hitMismatch);
    EXPECT_FALSE(b.SlaveFrameEnd(kSlave, kMaster, true, false).hitMismatch);  // pending only once
}

// A master frame end handled after the next frame started completes the
// slave's pending frame end at once and takes both source dones (the
// group's frame is done there); their signals, still to come, end nothing
// twice, and the next frame's group ends as ever. While stopping the
// slaves keep theirs for their own signals.
TEST(MultiSyncBook, ALateMasterFrameEndCompletesThePendingSlave) {
    const bool issued[5] = {true, true, false, false, false};
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stopping" : "streaming");
        CMultiSyncBook b = Group({kMaster, kSlave});
        b.RisingSync(kMaster, 8, true);
        b.RisingSync(kSlave, 8, true);
        b.RisingSync(kMaster, 9, true);  // the next frame started before the end was handled
        b.RisingSync(kSlave, 9, true);
        EXPECT_EQ(b.MasterFrameEnd(kMaster, true, stopping, issued), !stopping);
        EXPECT_FALSE(b.Camera(kMaster).sourceDonePending);
        EXPECT_EQ(b.Camera(kSlave).slaveFrameEndPending, stopping);
        EXPECT_EQ(b.Camera(kSlave).sourceDonePending, stopping);
        EXPECT_FALSE(b.SourceDone(kMaster, kMaster));  // taken already
        EXPECT_EQ(b.SourceDone(kSlave, kMaster), stopping);
        EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
        EXPECT_FALSE(b.SourceDone(kSlave, kMaster));
        b.RisingSync(kMaster, 10, true);
        b.RisingSync(kSlave, 10, true);
        EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
        EXPECT_TRUE(b.SourceDone(kSlave, kMaster));
    }
}

// A source done that never came (a frame not read) holds the group no
// longer than the camera's next frame start.
TEST(MultiSyncBook, ALostSourceDoneHoldsTheGroupOneFrameAtMost) {
    CMultiSyncBook b = Group({kMaster, kSlave});
    b.RisingSync(kMaster, 4, true);
    b.RisingSync(kSlave, 4, true);
    EXPECT_FALSE(b.SourceDone(kMaster, kMaster));  // the slave's never comes
    b.RisingSync(kMaster, 5, true);
    b.RisingSync(kSlave, 5, true);
    EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
    EXPECT_TRUE(b.SourceDone(kSlave, kMaster));
}

// A slave's late frame end takes its source done at once; its signal, when
// it comes, ends nothing twice. A camera whose capture ends is not waited for.
TEST(MultiSyncBook, ALateSlaveFrameEndAndAStoppedCamera) {
    CMultiSyncBook b = Group({kMaster, kSlave});
    b.RisingSync(kMaster, 2, true);
    b.RisingSync(kSlave, 2, true);
    EXPECT_FALSE(b.SourceDone(kMaster, kMaster));
    EXPECT_TRUE(b.SlaveFrameEnd(kSlave, kMaster, true, true).groupDone);
    EXPECT_EQ(b.Camera(kSlave).sourceDoneHandled, 1u);
    EXPECT_FALSE(b.SourceDone(kSlave, kMaster));
    EXPECT_EQ(b.Camera(kSlave).sourceDoneHandled, 0u);

    b.RisingSync(kMaster, 3, true);
    b.RisingSync(kSlave, 3, true);
    b.MasterFrameEnd(kMaster, false, false, nullptr);
    b.CaptureEnd(kSlave);
    EXPECT_FALSE(b.Camera(kSlave).slaveFrameEndPending);
    EXPECT_TRUE(b.SourceDone(kMaster, kMaster));
    // Out of range: nothing.
    EXPECT_FALSE(b.RisingSync(CMultiSyncBook::kCameras, 5, false));
    EXPECT_FALSE(b.SourceDone(CMultiSyncBook::kCameras, kMaster));
    EXPECT_FALSE(b.MasterFrameEnd(CMultiSyncBook::kCameras, true, false, nullptr));
}

}  // namespace
