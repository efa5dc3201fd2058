#include <string>

#include "framework/buffers/buffer_pool.h"
#include "framework/containers/fifo.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "rig.h"
#include "ziv/thread.h"

namespace fwtest {
namespace {

ruzMsg dataMsg(uint8_t v) {
    ruzMsg m{};
    m.SetData(0, 1, &v);
    return m;
}

TEST(Pipe, DepthNoConsumerAndKindRefusals) {
    Rig r;
    r.run([&] {
        CPipe pipe("Pipe", nullptr, 2);
        ruzMsg m = dataMsg(1);
        EXPECT_EQ(pipe.Post(&m, 0), 0);  // no consumer: dropped, still counted
        EXPECT_EQ(pipe.Posted(), 1u);
        EXPECT_EQ(pipe.InPipe(), 0u);
        ruzMsg got{};
        EXPECT_EQ(pipe.Pend(&got, 0), -1);

        CObject consumer("Consumer", nullptr);
        pipe.AttachFilter(&consumer);
        EXPECT_EQ(pipe.Post(&m, 0), 0);
        m = dataMsg(2);
        EXPECT_EQ(pipe.Post(&m, 0), 0);
        EXPECT_EQ(pipe.Post(&m, 0), -1);
        EXPECT_EQ(pipe.Post(&m, 3), -1);  // after the time-out
        gPrinted.clear();
        pipe.Info(&CLogger::Print);
        EXPECT_NE(gPrinted.find("    free = 0\n"), std::string::npos) << gPrinted;
        EXPECT_NE(gPrinted.find("  downstream filter = "), std::string::npos);

        ruzMsg odd = dataMsg(3);
        odd.SetHeader(0x03, 0, 1);
        EXPECT_EQ(pipe.Post(&odd, 0), -1);
        ruzMsg tooMany{};
        tooMany.SetHeader(eRuzMsgBuffers, 0, 120);
        uint64_t count = kRuzMsgMaxBuffers + 1;
        memcpy(tooMany.body, &count, sizeof count);
        EXPECT_EQ(pipe.Post(&tooMany, 0), -1);  // more pointers than the body holds

        EXPECT_EQ(pipe.Pend(&got, 0), 0);
        EXPECT_EQ(got.body[0], 1);
        EXPECT_EQ(pipe.Pend(&got, 0), 0);
        EXPECT_EQ(got.body[0], 2);
        EXPECT_EQ(pipe.Exchanged(), 2u);
        EXPECT_EQ(pipe.Watermark(), 2u);
        pipe.AttachFilter(nullptr);
    });
}

// Carried buffers are reserved in the pipe (nulls skipped); a refused post
// gives them back to the sender; a pipe destroyed with messages in it
// releases what they carry.
TEST(Pipe, CarriedBuffersAreReservedAndGivenBack) {
    Rig r;
    r.run([&] {
        const unsigned long sizes[] = {64}, aligns[] = {0};
        CBufferPoolStatic pool("Pool", nullptr, 2, 1, sizes, aligns, nullptr);
        CBuffer* a = pool.Get(0);
        CBuffer* b = pool.Get(0);
        CObject consumer("Consumer", nullptr);
        {
            CPipe pipe("Pipe", nullptr, 1);
            pipe.AttachFilter(&consumer);
            CBuffer* list[] = {a, nullptr, b};
            const uint8_t extra[4] = {9, 8, 7, 6};
            ruzMsg m{};
            ASSERT_TRUE(m.SetBuffers(7, 3, list, sizeof extra, extra));
            EXPECT_EQ(m.Length(), 124u);
            EXPECT_EQ(pipe.Post(&m, 0), 0);
            EXPECT_EQ(a->GetRetain(), 2);
            EXPECT_EQ(b->GetRetain(), 2);
            EXPECT_EQ(pipe.BuffersInPipe(), 2u);
            EXPECT_EQ(pipe.Post(&m, 0), -1);  // full: the second reservation is undone
            EXPECT_EQ(a->GetRetain(), 2);
            EXPECT_EQ(pipe.BuffersInPipe(), 2u);

            ruzMsg got{};
            EXPECT_EQ(pipe.Pend(&got, 0), 0);
            EXPECT_EQ(got.Sequence(), 7u);
            EXPECT_EQ(got.Buffers()[1], nullptr);
            EXPECT_EQ(got.Extra()[3], 6);
            EXPECT_EQ(pipe.BuffersExchanged(), 2u);
            EXPECT_EQ(pipe.BuffersInPipe(), 0u);
            got.Buffers()[0]->Release(false, false);
            got.Buffers()[2]->Release(false, false);
            EXPECT_EQ(pipe.Post(&m, 0), 0);
            a->Release(false, false);
            b->Release(false, false);
            EXPECT_EQ(pool.BufferInPoolGet(), 0);  // the pipe still holds both
        }
        EXPECT_EQ(pool.BufferInPoolGet(), 2);
    });
}

// A poster waiting for room does not hold up its consumer's unbinding:
// once the consumer is gone the waiting message is dropped as posted and
// its buffer stays with the sender only.
TEST(Pipe, UnbindingWakesAWaitingPoster) {
    Rig r;
    static CPipe* pipe;
    static CBuffer* buffer;
    static int posted;
    r.run([&] {
        const unsigned long sizes[] = {64}, aligns[] = {0};
        CBufferPoolStatic pool("Pool", nullptr, 1, 1, sizes, aligns, nullptr);
        CObject consumer("Consumer", nullptr);
        CPipe p("Pipe", nullptr, 1);
        pipe = &p;
        p.AttachFilter(&consumer);
        ruzMsg m = dataMsg(1);
        p.Post(&m, 0);
        buffer = pool.Get(0);
        posted = 1;
        ZIV_thread_create(
            "poster",
            [](void*) {
                ruzMsg b{};
                b.SetBuffers(0, 1, &buffer);
                posted = pipe->Post(&b, -1);
            },
            nullptr, nullptr, 8192, 40);
        ZIV_scheduler_pause(2000);
        EXPECT_EQ(posted, 1);  // still waiting for room
        p.AttachFilter(nullptr);
        ZIV_scheduler_pause(2000);
        EXPECT_EQ(posted, 0);
        EXPECT_EQ(buffer->GetRetain(), 1);
        EXPECT_EQ(p.BuffersInPipe(), 0u);
        buffer->Release(false, false);
    });
}

TEST(MsgQueue, KindsOrderAndExhaustion) {
    Rig r;
    r.run([&] {
        CPool entries(2, sizeof(CMsgQueue::sEntry), 8);
        static std::string handled;
        handled.clear();
        CMsgQueue q(&entries, &handled, 4);
        CBuffer* none[1] = {nullptr};
        EXPECT_EQ(q.Put(3, 1, none, 0, nullptr), 0);
        EXPECT_EQ(q.Put(42, 2, "ab",
                        [](void* c, unsigned long cmd, unsigned long len, const void* p) {
                            *static_cast<std::string*>(c) +=
                                std::to_string(cmd) + ":" + std::string(static_cast<const char*>(p), len);
                        }),
                  0);
        EXPECT_EQ(q.Put(43, 0, nullptr, nullptr), -1);  // the entry pool is exhausted
        EXPECT_EQ(q.GetCmd(), nullptr);                 // the oldest is a buffer reference: both stay
        EXPECT_EQ(q.Count(), 2u);
        EXPECT_EQ(q.PeekByIndex(2), nullptr);
        eCListMsgCmdType kind = eCListMsgCmd;
        CMsgQueue::sEntry* ref = q.Get(&kind);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(kind, eCListMsgBuffRef);
        EXPECT_EQ(ref->id, 3u);
        entries.Return(ref);
        q.ProcessCmd();
        EXPECT_EQ(handled, "42:ab");
        EXPECT_EQ(q.Count(), 0u);
        EXPECT_EQ(entries.Balance(), 0);

        // A full queue (not pool) gives the entry back.
        CPool more(3, sizeof(CMsgQueue::sEntry), 8);
        CMsgQueue small(&more, nullptr, 1);
        EXPECT_EQ(small.Put(1, 0, nullptr, nullptr), 0);
        EXPECT_EQ(small.Put(2, 0, nullptr, nullptr), -1);
        EXPECT_EQ(more.Balance(), -1);  // only the queued entry is out
        small.ProcessCmd();
    });
}

}  // namespace
}  // namespace fwtest
