// Algorithm control's output side: the flow request of a pass for either
// flow, the sent queue matched by request index out of order, and what
// becomes of an entry the queue cannot keep or whose post failed.
#include "camera/control/algo/algo_output.h"

#include <string.h>

#include <vector>

#include "camera/frame/jobflow/flow_records.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pools/rtos_pool.h"

namespace camtest {
namespace {

using namespace algoctl;

// A pool that only counts the buffers given back to it.
struct CountingPool : CBufferPool {
    CountingPool() : CBufferPool("AlgoCounting", nullptr, false, 1) {}
    void Return(CBuffer*) override { ++returns; }
    int returns = 0;
};

struct Frame {
    explicit Frame(CountingPool& pool) {
        for (auto*& b : buffers) b = new CBuffer(&pool, false), b->Activate();
    }
    ~Frame() {
        for (auto* b : buffers) delete b;
    }
    // An output entry of `count` buffers with a record naming `request`.
    sEntry entry(uint16_t request, uint64_t count = 12, uint8_t byte38 = 0) {
        sEntry e{};
        e.kind = eCListMsgBuffRef;
        e.count = count;
        for (uint64_t i = 0; i < count; ++i) e.ref.buffers[i] = buffers[i];
        e.ref.extraLength = kRecordBytes;
        memcpy(e.ref.extra, &request, 2);
        e.ref.extra[8] = 0x11, e.ref.extra[9] = 0x22, e.ref.extra[10] = 0x33, e.ref.extra[11] = 0x44;
        e.ref.extra[38] = byte38;
        return e;
    }
    CBuffer* buffers[12];
};

std::vector<int> slots(ruzMsg& m, const Frame& f) {
    std::vector<int> out;
    for (uint64_t i = 0; i < m.BufferCount(); ++i) {
        int at = -1;
        for (int k = 0; k < 12; ++k)
            if (m.Buffers()[i] == f.buffers[k]) at = k;
        out.push_back(at);
    }
    return out;
}

TEST(AlgoOutput, FlowRequestsOfPreviewAndStill) {
    Camera c;
    std::vector<int> preview, still, step1, refused;
    std::vector<int> previewExtra, stillExtra;
    c.run([&] {
        CountingPool pool;
        Frame f(pool);
        static sAlgoControlChDescr d;
        ParamReset(d, 2);
        ruzMsg m{};
        sEntry e = f.entry(5, 12, 0x01 | 0x02 | 1 << 6);  // selector 1: buffer 10 goes along
        const sFlowFrame plain = {77, 0, false, false, 2, 0, true};
        BuildFlowRequest(false, e, d, plain, 1, m);
        preview = slots(m, f);
        const uint8_t* x = m.Extra();
        previewExtra = {x[0], x[4], x[5], x[6], x[7], x[32], x[33], x[35], x[37], x[38]};
        const sFlowFrame hrStill = {78, 5, true, false, 3, 2, true};
        d.mpActive = true, d.passIndex = 2;
        BuildFlowRequest(true, e, d, hrStill, 2, m);
        still = slots(m, f);
        x = m.Extra();
        stillExtra = {x[0], x[32], x[35], x[37], x[38]};
        d.mpActive = false, d.msActive = true, d.msMode = 4, d.stepIndex = 1;
        BuildFlowRequest(false, e, d, plain, 3, m);  // vHDR step 1: buffer 8 first
        step1 = slots(m, f);
        sEntry cmd{};
        refused = {BuildFlowRequest(false, cmd, d, plain, 4, m)};
    });
    EXPECT_EQ(preview, (std::vector<int>{0, 1, 2, -1, -1, -1, 0, 10, 11}));
    EXPECT_EQ(previewExtra, (std::vector<int>{77, 0x11, 0x22, 0x33, 0x44, 0, 0, 2, 0, 0x09}));
    EXPECT_EQ(still, (std::vector<int>{0, 1, 2, 5, 7, 3, 6, -1, 11}));
    EXPECT_EQ(stillExtra, (std::vector<int>{78, 2, 3, 2, 0x19}));
    EXPECT_EQ(step1[0], 8);
    EXPECT_EQ(refused, (std::vector<int>{0}));
}

// The flow asks for its read-back buffer (pool 20) on bit 3 of the
// request's flag byte, which is the record's per-frame output bit (record
// bit 1); the record's own bit 3 is the low bit of its frame kind, and the
// input frame's temporal-output mark stays with the per-frame set-ups.
TEST(AlgoOutput, OnlyTheRecordsOutputBitAsksTheFlowForItsReadBackBuffer) {
    struct sCase {
        uint8_t kind;
        bool outputBit;
        uint8_t inputFlags;
        bool readBack;
    };
    const sCase cases[] = {
        {1, false, 0, false},     // kind 1 lays record bit 3
        {0, false, 0x08, false},  // the input's temporal-output mark
        {0, true, 0, true},      {2, true, 0x08, true}, {7, false, 0x0F, false},
    };
    Camera c;
    std::vector<int> got, want, kinds;
    c.run([&] {
        CountingPool pool;
        Frame f(pool);
        static sAlgoControlChDescr d;
        for (const sCase& k : cases) {
            ParamReset(d, 0);
            d.outputBit = k.outputBit;
            uint8_t extra[40] = {};
            extra[38] = k.inputFlags;
            sAlgoControlProcessedFrame r;
            FillProcessedFrameRecord(d, {5, extra, k.kind, 0}, r);
            sEntry e = f.entry(5);
            memcpy(e.ref.extra, r.bytes, kRecordBytes);
            const sFlowFrame frame = {9, 0, false, false, 1, static_cast<uint8_t>(e.ref.extra[38] >> 3 & 7), true};
            ruzMsg m{};
            BuildFlowRequest(false, e, d, frame, 1, m);
            jobflow::sFrameExtraInfo info{};
            memcpy(&info, m.Extra(), sizeof info);
            got.push_back((info.flags & jobflow::kExtraPool20) != 0);
            want.push_back(k.readBack);
            kinds.push_back(info.frameKind);
        }
    });
    EXPECT_EQ(got, want);
    EXPECT_EQ(kinds, (std::vector<int>{1, 0, 0, 2, 7}));
}

struct Returned {
    std::vector<int32_t> requests;
    static void back(void* c, uint64_t, int32_t r) { static_cast<Returned*>(c)->requests.push_back(r); }
};

TEST(AlgoOutput, SentQueueMatchesByRequestAndNeverHoldsALostEntry) {
    Camera c;
    std::vector<int32_t> taken, order;
    std::vector<int> results;
    Returned returned;
    int bufferReturns = 0, entriesOut = 0, retainLeft = 0;
    uint32_t lost = 0;
    c.run([&] {
        CountingPool pool;
        Frame f(pool);
        CPool entries(8, sizeof(sEntry), 8);
        CMsgQueue queue(&entries, nullptr, 8);
        sSentQueue s{&queue, &entries, 3, 0, &Returned::back, &returned};
        auto put = [&](uint16_t request, bool posted) {
            auto* e = static_cast<sEntry*>(entries.Get());
            *e = f.entry(request, 1);
            f.buffers[0]->Retain(false, false);  // each output entry holds the frame's buffer
            return SentQueueRecord(s, 4, e, posted);
        };
        results = {put(10, true), put(11, true), put(12, true), put(13, true), put(14, false)};
        sEntry* e = SentQueueTake(s, 11);  // out of order
        taken.push_back(e ? EntryRequestIndex(*e) : -2);
        BuffRefFree(entries, e);
        taken.push_back(SentQueueTake(s, 99) ? 1 : 0);  // nobody holds 99
        for (unsigned long i = 0; i < queue.Count(); ++i) order.push_back(EntryRequestIndex(*queue.PeekByIndex(i)));
        SentQueueFlush(s, 4);
        lost = s.lost;
        bufferReturns = pool.returns;
        retainLeft = f.buffers[0]->GetRetain();
        entriesOut = entries.Balance();
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, -1}));
    EXPECT_EQ(taken, (std::vector<int32_t>{11, 0}));
    EXPECT_EQ(order, (std::vector<int32_t>{10, 12}));
    // 13 (queue full) and 14 (post failed) at once, then 10 and 12 by the flush.
    EXPECT_EQ(returned.requests, (std::vector<int32_t>{13, 14, 10, 12}));
    EXPECT_EQ(lost, 2u);
    EXPECT_EQ(retainLeft, 1);  // every entry's hold released; the frame's own stays
    EXPECT_EQ(bufferReturns, 0);
    EXPECT_EQ(entriesOut, 0);
}

// Synchronised delivery of two cameras (channels 2 and 3, tagged 2 then 3
// per frame): whichever completes first, the flows get the frames in tag
// order, and every entry is delivered or held, never dropped.
struct SyncRig {
    SyncRig(unsigned long tagRoom, unsigned long holdRoom)
        : entries(16, sizeof(sEntry), 8), tags(tagRoom), held(&entries, nullptr, holdRoom), order{&tags, &held} {}
    sEntry* entry(uint64_t channel, uint32_t frame) {
        auto* e = static_cast<sEntry*>(entries.Get());
        *e = {};
        e->kind = eCListMsgBuffRef, e->id = channel, e->count = frame;  // the count names the frame here
        return e;
    }
    // Completes channel `ch`'s frame and lists what goes, as 10 * ch + frame.
    void complete(uint64_t ch, uint32_t frame) {
        sEntry* go[2] = {};
        const uint32_t n = SyncFrameComplete(order, static_cast<uint8_t>(ch), entry(ch, frame), go);
        for (uint32_t i = 0; i < n; ++i) {
            delivered.push_back(static_cast<int>(10 * go[i]->id + go[i]->count));
            entries.Return(go[i]);
        }
    }
    CPool entries;
    CList tags;
    CMsgQueue held;
    sSyncOrder order;
    std::vector<int> delivered;
};

TEST(AlgoOutput, SynchronisedFramesGoInTagOrderWhateverOrderTheyComplete) {
    Camera c;
    std::vector<int> delivered;
    unsigned long tagsLeft = 9, heldLeft = 9;
    int entriesOut = -1;
    c.run([&] {
        SyncRig r(32, 6);
        for (uint32_t f = 1; f <= 3; ++f) SyncTagPut(r.order, 0x02000000u | f), SyncTagPut(r.order, 0x03000000u | f);
        r.complete(3, 1);  // before its turn: held
        r.complete(2, 1);  // its turn, then the held one with the next tag
        r.complete(2, 2);  // in turn, nothing held
        r.complete(3, 2);
        r.complete(3, 3);
        r.complete(2, 3);
        delivered = r.delivered;
        tagsLeft = r.tags.Count(), heldLeft = r.held.Count();
        entriesOut = r.entries.Balance();
    });
    EXPECT_EQ(delivered, (std::vector<int>{21, 31, 22, 32, 23, 33}));
    EXPECT_EQ(tagsLeft, 0u);
    EXPECT_EQ(heldLeft, 0u);
    EXPECT_EQ(entriesOut, 0);
}

TEST(AlgoOutput, AFullTagFifoOrHoldQueueDeliversUnsynchronisedAndLosesNothing) {
    Camera c;
    std::vector<bool> put;
    std::vector<int> delivered, taken;
    unsigned long tagsAfterTake = 0, tagsAfterFlush = 9;
    int entriesOut = -1;
    c.run([&] {
        SyncRig r(3, 1);
        // Tag 0 (channel 0, tag 0) is a null item: still counted and kept.
        put = {SyncTagPut(r.order, 0), SyncTagPut(r.order, 0x02000005), SyncTagPut(r.order, 0x03000005),
               SyncTagPut(r.order, 0x03000006)};
        r.complete(3, 5);  // held: channel 0's turn
        r.complete(3, 6);  // the hold queue is full: out at once
        // Channel 2's own next frame is not the held head's channel.
        taken.push_back(SyncHeldTake(r.order, 2, 2) ? 1 : 0);
        sEntry* e = SyncHeldTake(r.order, 3, 3);  // channel 3's next frame takes it, with its tag
        taken.push_back(e ? static_cast<int>(e->count) : -1);
        if (e) r.entries.Return(e);
        tagsAfterTake = r.tags.Count();
        r.complete(0, 7);
        delivered = r.delivered;
        SyncTagsFlush(r.order);
        tagsAfterFlush = r.tags.Count();
        entriesOut = r.entries.Balance();
    });
    EXPECT_EQ(put, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(Camera::count("ALGO ERR: sync FIFO full (3 tags), tag 0x3000006 goes unsynchronised\n"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: hold queue full (1), ch 3's frame goes unsynchronised\n"), 1u);
    EXPECT_EQ(taken, (std::vector<int>{0, 5}));
    EXPECT_EQ(tagsAfterTake, 2u);  // tag 0 and channel 2's
    EXPECT_EQ(delivered, (std::vector<int>{36, 7}));
    EXPECT_EQ(tagsAfterFlush, 0u);
    EXPECT_EQ(entriesOut, 0);
}

TEST(AlgoOutput, TheHandshakeWaitIsBounded) {
    Camera c;
    sim::Clock& clock = c.board.kernel().soc().clock();
    std::vector<bool> got;
    uint64_t waitedUs = 0;
    c.run([&] {
        volatile unsigned long* sem = ruzPooledSemaphoreTake();
        ASSERT_NE(sem, nullptr);
        ruzPooledSemaphoreSignal(sem);  // the flow took the request
        got.push_back(HandshakeWait(sem));
        const uint64_t t0 = clock.ticks_to_us(clock.now());
        got.push_back(HandshakeWait(sem));  // nobody signals: 100 ms, then a miss
        waitedUs = clock.ticks_to_us(clock.now()) - t0;
        got.push_back(HandshakeWait(nullptr));
        ruzPooledSemaphoreGive(sem);
    });
    EXPECT_EQ(got, (std::vector<bool>{true, false, true}));
    EXPECT_GE(waitedUs, 100000u);
    EXPECT_LT(waitedUs, 110000u);
}

}  // namespace
}  // namespace camtest
