// The depth filter's queue: 14 waiting per use case, the fifteenth
// refused without touching the waiting ones, service in ring order from
// the cursor, and a flush that releases every held buffer.
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/depth/pde_queue.h"

namespace {

sPDEQueueEntry Request(uint64_t value, uint32_t buffers = 1) {
    sPDEQueueEntry e{};
    e.value = value;
    e.count = buffers;
    for (uint32_t b = 0; b < buffers && b < sPDEQueueEntry::kMaxBuffers; ++b)
        e.buffers[b] = reinterpret_cast<void*>(static_cast<uintptr_t>(value * 16 + b + 1));
    return e;
}

TEST(PDEFilterQueue, FifteenthRequestRefusedAndWaitingOnesKept) {
    CPDEFilterQueue q;
    for (uint64_t i = 0; i < 14; ++i) EXPECT_TRUE(q.Push(1, Request(i)));
    EXPECT_FALSE(q.Push(1, Request(99)));
    EXPECT_EQ(q.Waiting(1), 14u);
    EXPECT_FALSE(q.Push(5, Request(1)));  // no such use case
    EXPECT_FALSE(q.Push(0, Request(1, sPDEQueueEntry::kMaxBuffers + 1)));
    sPDEQueueEntry e;
    for (uint64_t i = 0; i < 14; ++i) {
        ASSERT_TRUE(q.Pop(e));
        EXPECT_EQ(e.value, i);  // oldest first, none overwritten
    }
    EXPECT_FALSE(q.Pop(e));
}

TEST(PDEFilterQueue, ServedInRingOrderFromTheCursor) {
    CPDEFilterQueue q;
    q.Push(3, Request(30));  // the only waiting one: the cursor moves to 3
    EXPECT_EQ(q.Cursor(), 3u);
    q.Push(0, Request(0));
    q.Push(3, Request(31));
    q.Push(4, Request(40));
    q.Push(1, Request(10));
    std::vector<uint64_t> order;
    sPDEQueueEntry e;
    uint32_t uc = 9;
    while (q.Pop(e, &uc)) order.push_back(e.value);
    EXPECT_EQ(order, (std::vector<uint64_t>{30, 40, 0, 10, 31}));
    EXPECT_EQ(uc, 3u);
}

TEST(PDEFilterQueue, FlushReleasesEveryHeldBuffer) {
    CPDEFilterQueue q;
    q.Push(0, Request(1, 3));
    q.Push(2, Request(2, 10));
    std::vector<void*> released;
    q.Flush([](void* b, void* u) { static_cast<std::vector<void*>*>(u)->push_back(b); }, &released);
    EXPECT_EQ(released.size(), 13u);
    EXPECT_EQ(q.Waiting(0) + q.Waiting(2), 0u);
    EXPECT_TRUE(q.Push(2, Request(3)));
}

}  // namespace
