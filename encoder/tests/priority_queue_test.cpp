// The clients' priority queue: the order of dispatch (priority, then age),
// B frames held until their anchor and reordered behind it, full queues,
// COMPLETE turning a held B frame into a P frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/flow/priority_queue.h"
#include "fixture.h"
#include "framework/log/logger.h"

namespace {

using fwtest::capturePrint;
using fwtest::captureVsnprint;
using fwtest::gPrinted;

constexpr uint32_t kHevc = 1;
// Static storage, because the queue keeps the payload pointer: drain() reads the frame number back
// through it, and Complete() writes the new type into the same bytes. Frames queued at the same
// time need different slots, or the later one overwrites the earlier.
uint8_t gFrames[8][orvo_cmd::kEncodeBytes];

// An HEVC encode command buffer for frame `n` of `type`.
void* frame(int slot, uint32_t n, uint32_t type) {
    // The slots are shared by all tests here, so a reused one may still hold another test's number
    // and type.
    std::memset(gFrames[slot], 0, sizeof gFrames[slot]);
    orvoPut32(gFrames[slot], orvo_cmd::kHevcFrameNumber, n);
    orvoPut32(gFrames[slot], orvo_cmd::kHevcFrameType, type);
    return gFrames[slot];
}

struct QueueRig {
    fwtest::Framework f;
    // The body runs inside the framework with a fresh queue. Tests copy what they need into locals
    // of their own and check them after run() returns, when the queue is gone.
    template <typename Body>
    void run(Body body) {
        f.run([&] {
            // The captured text is global; clearing it keeps a later find() from matching an
            // earlier test's message.
            gPrinted.clear();
            CLogger logger(&capturePrint, &captureVsnprint);
            auto* q = new CORVOPriorityQueue(false);
            body(*q);
            // Deleted while the logger, a local of this lambda, is still alive.
            delete q;
        });
    }
};

// The frame numbers (or, for other commands, 1000 + id) in dispatch order.
std::vector<uint32_t> drain(CORVOPriorityQueue& q) {
    // Stops when Peek finds nothing ready, which is not the same as an empty queue: held B frames
    // stay behind, so a test can drain, enqueue an anchor and drain again.
    std::vector<uint32_t> order;
    sCmdInformation c{};
    uint32_t codec, client, seq, id;
    void* payload;
    while (q.Peek(&codec, &client, &seq, &id, &payload) && q.Dequeue(&c))
        order.push_back(c.payload ? orvoGet32(c.payload, orvo_cmd::kHevcFrameNumber) : 1000 + c.cmdId);
    return order;
}

TEST(PriorityQueue, HigherPriorityFirstThenTheOlderHead) {
    QueueRig rig;
    std::vector<uint32_t> order;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(7, &index, kHevc);
        q.AddClient(8, &index, kHevc);
        q.SetClientPriority(8, 2);
        // The fourth argument selects the queue within the client, so q0 and q1 give client 7 two
        // separate heads to compare.
        CORVOPriorityQueue::FrameInfo q0(0, 0, 0, 0), q1(0, 0, 0, 1);
        q.Enqueue(7, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 10, 1), &q0);
        q.Enqueue(7, 2, CORVO_CMD_HEVC_ENCODE, frame(1, 11, 1), &q1);  // the second queue, younger
        q.Enqueue(8, 3, CORVO_CMD_HEVC_ENCODE, frame(2, 20, 1), &q0);
        q.Enqueue(7, 4, CORVO_CMD_STOP, nullptr, nullptr);
        order = drain(q);
    });
    // Client 8's frame was enqueued third but wins on priority. Client 7's commands then follow by
    // age: 10 (sequence 1), 11 (sequence 2) and the STOP (sequence 4).
    EXPECT_EQ(order, (std::vector<uint32_t>{20, 10, 11, 1000 + CORVO_CMD_STOP}));
}

TEST(PriorityQueue, BFramesWaitForTheirAnchorAndFollowIt) {
    QueueRig rig;
    std::vector<uint32_t> before, after;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        // This switches on the holding and reordering of B frames for the client; without it they
        // are dispatched as they come.
        q.SetClientUseFirmwareRC(1, true);
        CORVOPriorityQueue::FrameInfo info;
        q.Enqueue(1, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 0, 0), &info);
        q.Enqueue(1, 2, CORVO_CMD_HEVC_ENCODE, frame(1, 1, kOrvoFrameB), &info);
        q.Enqueue(1, 3, CORVO_CMD_HEVC_ENCODE, frame(2, 2, kOrvoFrameB), &info);
        before = drain(q);  // I0 only: B1 waits for its anchor
        // P3 is the anchor both held frames wait for. It goes ahead of them, and they keep their
        // own order: 3, 1, 2.
        q.Enqueue(1, 4, CORVO_CMD_HEVC_ENCODE, frame(3, 3, kOrvoFrameP), &info);
        after = drain(q);
    });
    EXPECT_EQ(before, (std::vector<uint32_t>{0}));
    EXPECT_EQ(after, (std::vector<uint32_t>{3, 1, 2}));
}

// A B frame at or before its queue's last anchor can never be released:
// the flow controller refuses it at receipt.
TEST(PriorityQueue, ABFrameNoAnchorCanReleaseIsKnown) {
    QueueRig rig;
    // Each flag starts at the opposite of its expected value, so a call that never ran would fail
    // the test.
    bool first = false, atAnchor = false, after = true, p = true, otherQueue = true, unordered = true;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        q.AddClient(2, &index, kHevc);
        q.SetClientUseFirmwareRC(1, true);
        first = q.WaitsForNoAnchor(1, 0, 0, kOrvoFrameNonRefB);  // before any anchor
        CORVOPriorityQueue::FrameInfo info;
        // The anchor counts from the moment it is enqueued: nothing is dequeued in this test, yet
        // the next answers already use frame 4.
        q.Enqueue(1, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 4, kOrvoFrameP), &info);
        atAnchor = q.WaitsForNoAnchor(1, 0, 4, kOrvoFrameB);
        after = q.WaitsForNoAnchor(1, 0, 5, kOrvoFrameB);
        // Frame 2 lies before anchor 4, but a P frame waits for no anchor, so its number does not
        // matter.
        p = q.WaitsForNoAnchor(1, 0, 2, kOrvoFrameP);
        // Had queue 0's anchor 4 applied here, frame 3 would be at or before it and the answer
        // would be true.
        otherQueue = q.WaitsForNoAnchor(1, 1, 3, kOrvoFrameB);  // queue 1 keeps its own anchors
        unordered = q.WaitsForNoAnchor(2, 0, 0, kOrvoFrameB);   // reordering off
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(atAnchor);
    EXPECT_FALSE(after);
    EXPECT_FALSE(p);
    EXPECT_FALSE(otherQueue);
    EXPECT_FALSE(unordered);
}

TEST(PriorityQueue, WithoutReorderingEveryCommandIsReadyInItsOrder) {
    QueueRig rig;
    std::vector<uint32_t> order;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        CORVOPriorityQueue::FrameInfo info;
        // No anchor precedes this B frame, yet it goes first, since the client never had
        // reordering switched on.
        q.Enqueue(1, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 1, kOrvoFrameB), &info);
        q.Enqueue(1, 2, CORVO_CMD_HEVC_ENCODE, frame(1, 2, kOrvoFrameNonRefB), &info);
        q.Enqueue(1, 3, CORVO_CMD_HEVC_ENCODE, frame(2, 3, kOrvoFrameP), &info);
        order = drain(q);
    });
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(PriorityQueue, AHeldHeadHoldsOnlyItsOwnQueue) {
    QueueRig rig;
    std::vector<uint32_t> order;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        q.AddClient(2, &index, kHevc);
        q.SetClientUseFirmwareRC(1, true);
        CORVOPriorityQueue::FrameInfo q0(0, 0, 0, 0), q1(0, 0, 0, 1);
        q.Enqueue(1, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 5, kOrvoFrameB), &q0);  // waits for its anchor
        q.Enqueue(1, 2, CORVO_CMD_HEVC_ENCODE, frame(1, 6, kOrvoFrameP), &q1);  // the other queue runs
        q.Enqueue(2, 3, CORVO_CMD_HEVC_ENCODE, frame(2, 7, kOrvoFrameP), &q0);  // and the other client
        order = drain(q);
    });
    // Frame 5 is missing because no anchor reached its queue; it is still held when the rig
    // deletes the queue.
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 7}));
}

TEST(PriorityQueue, TheSixtyFifthCommandIsRefused) {
    QueueRig rig;
    bool last = true, refused = true;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        // Each pass overwrites the result, so last is the answer for the 64th command, the one
        // that fills the queue.
        for (uint32_t i = 0; i < 64; ++i) last = q.Enqueue(1, i, CORVO_CMD_STOP, nullptr, nullptr);
        refused = q.Enqueue(1, 64, CORVO_CMD_STOP, nullptr, nullptr);
    });
    EXPECT_TRUE(last);
    EXPECT_FALSE(refused);
    EXPECT_NE(gPrinted.find("Enqueue failed: queue is full\n"), std::string::npos);
}

TEST(PriorityQueue, CompleteTurnsAHeldBFrameIntoAPFrame) {
    QueueRig rig;
    std::vector<uint32_t> order, untouched;
    uint32_t typeWritten = 0, converted = 0;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        q.SetClientUseFirmwareRC(1, true);
        CORVOPriorityQueue::FrameInfo info;
        q.Enqueue(1, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 0, 0), &info);
        q.Enqueue(1, 2, CORVO_CMD_HEVC_ENCODE, frame(1, 1, kOrvoFrameB), &info);
        q.Enqueue(1, 3, CORVO_CMD_HEVC_ENCODE, frame(2, 2, kOrvoFrameB), &info);
        untouched = drain(q);
        q.Complete(1, 7, 0);  // no such frame: nothing changes
        // Adds the size of a second drain, not a frame number. Of the two zeros expected in
        // untouched, the first is frame 0 and the second says that nothing was released.
        untouched.push_back(static_cast<uint32_t>(drain(q).size()));
        q.Complete(1, 2, 0);
        typeWritten = orvoGet32(gFrames[2], orvo_cmd::kHevcFrameType);
        sCmdInformation c{};
        // Dequeued by hand because drain() keeps frame numbers and would lose convertedToP.
        q.Dequeue(&c);
        converted = c.convertedToP;
        order.push_back(orvoGet32(c.payload, orvo_cmd::kHevcFrameNumber));
        for (uint32_t n : drain(q)) order.push_back(n);
    });
    EXPECT_EQ(untouched, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(typeWritten, kOrvoFrameP);
    EXPECT_EQ(converted, 1u);
    // Frame 2, now a P frame, serves as the anchor for B1 and so passes it.
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 1}));
}

TEST(PriorityQueue, TwelveClientsAtMost) {
    QueueRig rig;
    uint32_t added = 0, count = 0;
    bool thirteenth = true;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        for (uint32_t c = 0; c < 12; ++c) added += q.AddClient(100 + c, &index, c % 2) ? 1 : 0;
        thirteenth = q.AddClient(200, &index, 0);
        q.RemoveClient(105);
        q.AddClient(300, &index, 1);
        count = q.ClientCount();
        // Client 105 was the sixth added and held slot 5. The sum is 12 for the accepted clients
        // plus 100 for the reused slot, 112 in all.
        added += index == 5 ? 100 : 0;  // the freed slot is taken again
    });
    EXPECT_EQ(added, 112u);
    EXPECT_FALSE(thirteenth);
    EXPECT_EQ(count, 12u);
    EXPECT_NE(gPrinted.find("No more space for new client:200\n"), std::string::npos);
}

// Hierarchical B frames: a B frame of a lower layer passes the held ones of
// higher layers, equal layers keep their order, and the anchor passes them all.
TEST(PriorityQueue, HeldBFramesFollowTheirLayersBehindTheAnchor) {
    QueueRig rig;
    std::vector<uint32_t> before, after;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        q.SetClientUseFirmwareRC(1, true);
        // The second argument is the layer.
        CORVOPriorityQueue::FrameInfo anchor, layer1(0, 1), layer2(0, 2);
        q.Enqueue(1, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 0, 0), &anchor);
        q.Enqueue(1, 2, CORVO_CMD_HEVC_ENCODE, frame(1, 1, kOrvoFrameB), &layer2);
        q.Enqueue(1, 3, CORVO_CMD_HEVC_ENCODE, frame(2, 2, kOrvoFrameNonRefB), &layer1);
        q.Enqueue(1, 4, CORVO_CMD_HEVC_ENCODE, frame(3, 3, kOrvoFrameB), &layer2);
        before = drain(q);
        q.Enqueue(1, 5, CORVO_CMD_HEVC_ENCODE, frame(4, 4, kOrvoFrameP), &anchor);
        after = drain(q);
    });
    EXPECT_EQ(before, (std::vector<uint32_t>{0}));
    // Layer 1's frame 2 passes frame 1, giving 2, 1; frame 3 shares layer 2 with frame 1 and stays
    // behind it, giving 2, 1, 3; anchor 4 then goes in front.
    EXPECT_EQ(after, (std::vector<uint32_t>{4, 2, 1, 3}));
}

// Restoring the last anchor: past the given frame it drops to one before the
// oldest queued B frame (or the frame), else it goes back to the previous one.
TEST(PriorityQueue, RestoringTheLastAnchorReopensItsBFrames) {
    QueueRig rig;
    bool held = false, afterDrop = true, atPrevious = false, pastPrevious = true;
    rig.run([&](CORVOPriorityQueue& q) {
        uint32_t index = 0;
        q.AddClient(1, &index, kHevc);
        q.SetClientUseFirmwareRC(1, true);
        CORVOPriorityQueue::FrameInfo info;
        q.Enqueue(1, 1, CORVO_CMD_HEVC_ENCODE, frame(0, 2, kOrvoFrameP), &info);
        // Must stay queued: as the oldest B frame it is the 3 in the minimum taken below, so this
        // test does not drain.
        q.Enqueue(1, 2, CORVO_CMD_HEVC_ENCODE, frame(1, 3, kOrvoFrameB), &info);
        q.Enqueue(1, 3, CORVO_CMD_HEVC_ENCODE, frame(2, 6, kOrvoFrameP), &info);  // anchor 6, previous 2
        held = q.WaitsForNoAnchor(1, 0, 1, kOrvoFrameB);
        q.RestoreClientLastNonBFrameNumber(1, 1);  // 6 > 1: min(1, 3) - 1 = 0
        // With the anchor down from 6 to 0, frame 1 lies after it and can be released again.
        afterDrop = q.WaitsForNoAnchor(1, 0, 1, kOrvoFrameB);
        q.RestoreClientLastNonBFrameNumber(1, 10);  // 0 <= 10: the previous anchor, 2
        atPrevious = q.WaitsForNoAnchor(1, 0, 2, kOrvoFrameB);
        pastPrevious = q.WaitsForNoAnchor(1, 0, 3, kOrvoFrameB);
    });
    EXPECT_TRUE(held);
    EXPECT_FALSE(afterDrop);
    EXPECT_TRUE(atPrevious);
    EXPECT_FALSE(pastPrevious);
}

}  // namespace
