// The operating-system layer's tables: queues and semaphores by id, their
// limits, and the checks that refuse bad ids without stopping anything.
#include <gtest/gtest.h>

#include <string>

#include "framework/pools/rtos_pool.h"
#include "neural/oslayer/oslayer.h"
#include "ziv/timer.h"
#include "neural/testing/neural_rig.h"

namespace {

using fwtest::gPrinted;
using Rig = nvtest::NeuralRig;

TEST(OsLayer, QueueTableHoldsSixtyFourAndReusesIds) {
    Rig r;
    r.run(
        [&] {
            eispRuzInit();
            int ids[MAXMSGQNBR];
            for (uint32_t i = 0; i < MAXMSGQNBR; ++i) ASSERT_EQ(ids[i] = msgQCreate(16, 1), int(i));
            EXPECT_EQ(msgQCreate(16, 1), -1);
            msgQDelete(ids[17]);
            EXPECT_EQ(msgQCreate(16, 2), 17);
            eispRuzDeInit();
        },
        2000000);
}

TEST(OsLayer, QueueCarriesMessagesInOrderAndRefusesBadSizes) {
    Rig r;
    r.run([&] {
        eispRuzInit();
        const int q = msgQCreate(8, 2);
        uint8_t buf[8] = {};
        uint32_t size = sizeof buf;
        EXPECT_EQ(msgQRecv(q, buf, size), -1);  // empty: at once
        const uint64_t a = 1, b = 2;
        EXPECT_EQ(msgQSend(q, &a, 8), 0);
        EXPECT_EQ(msgQSend(q, &b, 8), 0);
        uint8_t big[9] = {};
        gPrinted.clear();
        EXPECT_EQ(msgQSend(q, big, 9), -1);  // wider than the queue
        EXPECT_NE(gPrinted.find("assertion failed"), std::string::npos);
        uint32_t small = 4;
        EXPECT_EQ(msgQRecv(q, buf, small), -1);  // a buffer narrower than the queue
        EXPECT_EQ(msgQRecv(q, buf, size), 0);
        EXPECT_EQ(buf[0], 1);
        EXPECT_EQ(msgQRecv(q, buf, size), 0);
        EXPECT_EQ(buf[0], 2);
        EXPECT_EQ(msgQSend(99, &a, 8), -1);
        EXPECT_EQ(msgQSend(40, &a, 8), -1);  // in range, not in use
        eispRuzDeInit();
    });
}

int sFullQueue;
bool sReceived;

// A sender on a full queue waits until a message is taken.
TEST(OsLayer, SendOnAFullQueueWaitsForRoom) {
    Rig r;
    r.run([&] {
        eispRuzInit();
        sFullQueue = msgQCreate(8, 1);
        sReceived = false;
        const uint64_t a = 1, b = 2;
        ASSERT_EQ(msgQSend(sFullQueue, &a, 8), 0);
        ziv_test::spawn(
            "taker",
            +[](void*) {
                thrd_sleep(1000);
                uint64_t v = 0;
                uint32_t size = 8;
                sReceived = msgQRecv(sFullQueue, &v, size) == 0 && v == 1;
                ziv_test::park();
            },
            29);
        EXPECT_EQ(msgQSend(sFullQueue, &b, 8), 0);  // returns once the taker made room
        thrd_sleep(100);                            // the taker finishes its receive
        EXPECT_TRUE(sReceived);
        uint64_t v = 0;
        uint32_t size = 8;
        EXPECT_EQ(msgQRecv(sFullQueue, &v, size), 0);
        EXPECT_EQ(v, 2u);
        eispRuzDeInit();
    });
}

TEST(OsLayer, SemaphoresCountAndGoBackToThePool) {
    Rig r;
    r.run([&] {
        eispRuzInit();
        const unsigned long before = CSemaphorePool::instance->Available();
        const uint32_t s = semaCreate(0);
        semaCreate(1);
        semaCreate(2);
        EXPECT_EQ(semaTake(s, false), -1);  // count 0: no wait
        EXPECT_EQ(semaGive(s), 0);
        EXPECT_EQ(semaTake(s, false), 0);
        EXPECT_EQ(semaTake(semaId_Invalid, false), -1);
        EXPECT_EQ(CSemaphorePool::instance->Available(), before - 3);
        semaDeInit();
        EXPECT_EQ(CSemaphorePool::instance->Available(), before);
        msgQDeInit();
    });
}

// A delete takes a give's signal still pending at once; without one it
// waits its 1000 timebase ticks (read as microseconds, as every wait of
// this firmware) before the semaphore goes back.
TEST(OsLayer, DeleteWaitsABoundedTimeForAPendingSignal) {
    Rig r;
    static uint64_t signalled, empty;
    r.run([&] {
        eispRuzInit();
        const uint32_t a = semaCreate(0), b = semaCreate(0);
        semaGive(a);
        uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        semaDelete(a);
        uint64_t t1 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        semaDelete(b);
        uint64_t t2 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        signalled = t1 - t0;
        empty = t2 - t1;
        semaDeInit();
        msgQDeInit();
    });
    EXPECT_LT(signalled, 20u);
    EXPECT_GE(empty, 1000u);
    EXPECT_LT(empty, 1100u);
}

}  // namespace
