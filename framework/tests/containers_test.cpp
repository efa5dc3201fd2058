/*
 * Takes the fixed-capacity containers and the text buffer to their edges: full, empty, a single
 * item, an index out of range. Each test works inside Framework::run and carries out plain
 * results, because the containers and the locals they point to are gone when the checks run. The
 * index pool test also reads the log text of its refusals through the capturing logger.
 */
#include "capture.h"
#include "fixture.h"
#include "framework/containers/fifo.h"
#include "framework/log/logger.h"

namespace fwtest {
namespace {

TEST(Containers, FifoRefusesBeyondItsCapacityAndFlushStopsAfterNull) {
    Framework f;
    int puts[5] = {};
    void* got = nullptr;
    unsigned long leftAfterFlush = 0;
    void* firstLeft = nullptr;
    f.run([&] {
        int a, b, c, d;
        CFifo fifo(3);
        puts[0] = fifo.Put(&a);
        puts[1] = fifo.Put(&b);
        puts[2] = fifo.Put(&c);
        // The fourth Put into a capacity of three returns -1. After one Get there is room, and the
        // same Put succeeds.
        puts[3] = fifo.Put(&d);
        got = fifo.Get();
        puts[4] = fifo.Put(&d);
        CFifo nulls(4);
        nulls.Put(&a);
        nulls.Put(nullptr);
        nulls.Put(&b);
        // Flush takes items until it gets a null, and a stored null looks the same as an empty
        // fifo. It removes &a and the null, then stops, leaving &b.
        nulls.Flush();
        leftAfterFlush = nulls.Count();
        firstLeft = nulls.PeekByIndex(0);
        // Compared here because b no longer exists after the body; outside, only null or not null
        // is tested.
        if (firstLeft != &b) firstLeft = nullptr;
    });
    EXPECT_EQ(puts[0] | puts[1] | puts[2], 0);
    EXPECT_EQ(puts[3], -1);
    EXPECT_NE(got, nullptr);
    EXPECT_EQ(puts[4], 0);
    EXPECT_EQ(leftAfterFlush, 1u);
    EXPECT_NE(firstLeft, nullptr);
}

TEST(Containers, ListRemovesFromTheMiddleAndTheOnlyItem) {
    Framework f;
    std::vector<long> order;
    bool emptied = false, headAndTail = false;
    f.run([&] {
        long v[4] = {10, 20, 30, 40};
        CList list(4);
        for (long& x : v) list.Put(&x);
        list.RemoveByEntry(&v[1]);  // middle
        // With 20 gone the list is 10, 30, 40, so index 2 is the tail. Putting 40 back next shows
        // that the tail was moved correctly.
        list.RemoveByIndex(2);      // tail (40)
        list.Put(&v[3]);
        while (void* p = list.Get()) order.push_back(*static_cast<long*>(p));
        CList one(2);
        one.Put(&v[0]);
        // Removing the only item must reset both ends of the list; the Put that follows is then
        // found by index and by Get, exactly once.
        emptied = one.RemoveByIndex(0) == &v[0] && one.Count() == 0 && one.Get() == nullptr;
        one.Put(&v[1]);
        headAndTail = one.PeekByIndex(0) == &v[1] && one.Get() == &v[1] && one.Get() == nullptr;
    });
    EXPECT_EQ(order, (std::vector<long>{10, 30, 40}));
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(headAndTail);
}

TEST(Containers, PoolHandsOutAlignedBlocksOnceEach) {
    Framework f;
    uintptr_t blocks[4] = {};
    int balance = 0;
    f.run([&] {
        // Three blocks of 10 bytes aligned to 8: each takes 16 bytes, hence the distances checked
        // below.
        CPool pool(3, 10, 8);
        for (auto& b : blocks) b = reinterpret_cast<uintptr_t>(pool.Get());
        balance = pool.Balance();
    });
    EXPECT_EQ(blocks[1] - blocks[0], 16u);
    EXPECT_EQ(blocks[2] - blocks[1], 16u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(blocks[i] % 8, 0u);
    EXPECT_EQ(blocks[3], 0u);
    // Three blocks are out; the fourth Get returned null and does not count.
    EXPECT_EQ(balance, -3);
}

TEST(Containers, IndexPoolOrderAndRefusals) {
    Framework f;
    std::vector<unsigned long> got;
    int badIndex = 0, noneIndex = 0;
    f.run([&] {
        gPrinted.clear();
        CLogger logger(&capturePrint, &captureVsnprint);
        CIndexPool pool(4);
        // Indices come out in order, 0 to 3, and the fifth Get returns kNone.
        for (int i = 0; i < 5; ++i) got.push_back(pool.Get());
        pool.Return(2);
        got.push_back(pool.Get());
        // 4 is one past the last index, and kNone is no index at all; each is refused with its own
        // message.
        badIndex = pool.Return(4);
        noneIndex = pool.Return(CIndexPool::kNone);
    });
    EXPECT_EQ(got, (std::vector<unsigned long>{0, 1, 2, 3, CIndexPool::kNone, 2}));
    EXPECT_EQ(badIndex, -1);
    EXPECT_EQ(noneIndex, -1);
    EXPECT_NE(gPrinted.find("index exceed the entries range : 4 4\n"), std::string::npos) << gPrinted;
    EXPECT_NE(gPrinted.find("Invalid Index\n"), std::string::npos) << gPrinted;
}

TEST(Containers, FilePrintsOnlyWhatFits) {
    Framework f;
    int n[3] = {};
    std::string text;
    int room = -1;
    f.run([&] {
        char buffer[10] = {};
        CFile file(buffer, 10);
        n[0] = file.Print("%s", "abcdef");  // fits
        n[1] = file.Print("%s", "12345");   // 5 > 4 left: nothing
        n[2] = file.Print("%s", "wxyz");    // exactly the room: the NUL takes the last place
        text = buffer;
        room = file.Room();
    });
    EXPECT_EQ(n[0], 6);
    EXPECT_EQ(n[1], 0);
    // Returns 4 although the NUL replaced the z: nine characters and the NUL fill the ten bytes,
    // leaving no room.
    EXPECT_EQ(n[2], 4);
    EXPECT_EQ(text, "abcdefwxy");
    EXPECT_EQ(room, 0);
}

}  // namespace
}  // namespace fwtest
