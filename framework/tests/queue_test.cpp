#include "fixture.h"
#include "framework/queue/os_mailbox.h"
#include "framework/queue/ruz_queue.h"
#include "ziv/thread.h"

namespace fwtest {
namespace {

TEST(RuzQueue, StartsFullAndSignalsRegisteredConditionsAtOnce) {
    Framework f;
    uint32_t count = 0;
    ziv_status_t full = 0, empty = 0, timeout = 0, notEmpty = 0, becameFull = 0, notFull = 0;
    uint64_t first = 0;
    f.run([&] {
        static uint64_t storage[3] = {7, 8, 9};
        static _ruz_queue q;
        ruzQueueInit(&q, sizeof(uint64_t), 3, storage, 3);
        count = ruzQueueCount(&q);
        uint64_t v = 1;
        full = ruzQueueEnqueue(&q, &v);
        static _ziv_semaphore s0, s1, s2;
        ZIV_semaphore_init(&s0);
        ZIV_semaphore_init(&s1);
        ZIV_semaphore_init(&s2);
        ruzQueueRegisterSema(&q, &s0, eRuzQueueNotEmpty);
        ruzQueueRegisterSema(&q, &s2, eRuzQueueBecameFull);
        ruzQueueRegisterSema(&q, &s1, eRuzQueueNotFull);
        notEmpty = ZIV_semaphore_try(&s0);
        becameFull = ZIV_semaphore_try(&s2);
        notFull = ZIV_semaphore_try(&s1);
        ruzQueueDequeue(&q, &first);
        while (ruzQueueDequeue(&q, &v) == ZIV_ST_OK) {}
        empty = ruzQueueDequeue(&q, &v);
        timeout = ruzQueueDequeuet(&q, &v, 2);
    });
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(full, ZIV_ST_FULL);
    EXPECT_EQ(notEmpty, ZIV_ST_OK);
    EXPECT_EQ(becameFull, ZIV_ST_OK);
    EXPECT_NE(notFull, ZIV_ST_OK);  // a full queue has no room to announce
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(empty, ZIV_ST_EMPTY);
    EXPECT_EQ(timeout, ZIV_ST_TIMEOUT);
}

// A waiting consumer is woken by the producer's element, in order.
TEST(RuzQueue, WaitingDequeueTakesWhatIsPut) {
    Framework f;
    static uint64_t got[3];
    f.run([&] {
        static uint64_t storage[2];
        static _ruz_queue q;
        ruzQueueInit(&q, sizeof(uint64_t), 2, storage, 0);
        ZIV_thread_create(
            "consumer",
            [](void*) {
                for (auto& g : got) ruzQueueDequeuew(&q, &g);
            },
            nullptr, nullptr, 4096, 40);
        for (uint64_t v = 1; v <= 3; ++v) ruzQueueEnqueuew(&q, &v);
        ZIV_scheduler_pause(1000);
    });
    EXPECT_EQ(got[0], 1u);
    EXPECT_EQ(got[1], 2u);
    EXPECT_EQ(got[2], 3u);
}

TEST(OsMailbox, SendAcknowledgeAndRefusals) {
    Framework f;
    ziv_status_t nulls[3] = {}, acked = 1, timedOut = 0;
    void* received = nullptr;
    static uint64_t message[4];
    f.run([&] {
        static OSMAILBOX mbox;
        static _ziv_semaphore notify, ack;
        ZIV_semaphore_init(&notify);
        ZIV_semaphore_init(&ack);
        nulls[0] = os_mailbox_queue_init(nullptr, 4);
        nulls[1] = os_mailbox_queue_send(&mbox, nullptr, 0);
        nulls[2] = os_mailbox_ack(nullptr);
        os_mailbox_queue_init(&mbox, 4);
        os_mailbox_defsema(&mbox, &notify);
        ZIV_thread_create(
            "receiver",
            [](void*) {
                void* m = nullptr;
                os_mailbox_queue_receivew(&mbox, &m);
                os_mailbox_ack(m);
            },
            nullptr, nullptr, 4096, 20);
        acked = os_mailbox_queue_sendt(&mbox, message, 10000, &ack);
        // Nobody receives now: the acknowledgement wait runs out.
        timedOut = os_mailbox_queue_sendt(&mbox, message, 500, &ack);
        os_mailbox_queue_receivew(&mbox, &received);
        os_mailbox_queue_destroy(&mbox);
    });
    for (ziv_status_t st : nulls) EXPECT_EQ(st, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(acked, ZIV_ST_OK);
    EXPECT_EQ(timedOut, ZIV_ST_TIMEOUT);
    EXPECT_EQ(received, static_cast<void*>(message));
}

}  // namespace
}  // namespace fwtest
