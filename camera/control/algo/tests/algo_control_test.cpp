// The algorithm-control filter on its task: a frame from the frame history
// runs one pass, reaches the preview flow as its request, comes back with
// its statistics and gives its request and buffers back; a channel without
// a free request waits until any channel returns one; the input queue,
// the flow and the hand-shake can fail; a stop releases everything.
//
// The flow here is a model written from the request and statistics
// layouts: it takes each request, checks its buffers and extra data,
// signals the hand-shake and returns the statistics message.
#include "camera/control/algo/algo_control.h"

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"

namespace camtest {
namespace {

using namespace algoctl;

constexpr uint32_t kChannels = 6;

// Hands out engine requests 0.. while it has free ones; keeps what came back.
struct TestAlgo : CAlgoControl {
    TestAlgo() : CAlgoControl("AlgoCtrl", nullptr, 40, 16, kChannels) { Start(); }
    void GetResource(uint64_t ch) override {
        sAlgoControlChDescr* d = Desc(ch);
        if (free <= 0) return void(d->resource = nullptr), void(d->requestIndex = -1);
        --free;
        d->resource = this, d->requestIndex = next++;
    }
    void ChannelProcess(uint64_t ch, sEntry* e) override {
        processed.push_back({ch, e->count});
        levels.push_back({TraceLevel(kTraceStill), TraceLevel(kTraceMultiPass), TraceLevel(kTraceGdc),
                          TraceLevel(kTraceNegStats), TraceLevel(kTraceTf)});
    }
    void CreateHWDriver(uint64_t ch) override { setup.push_back(10 + static_cast<int>(ch)); }
    void ChannelInit(uint64_t ch) override { setup.push_back(20 + static_cast<int>(ch)); }
    void ProcessingPipeInit(uint64_t ch) override { setup.push_back(30 + static_cast<int>(ch)); }
    void SendReqToFlow(uint64_t ch, sEntry*) override { job[ch] = Desc(ch)->requestIndex; }
    void SendReqToStillFlow(uint64_t ch, sEntry*) override { job[ch] = Desc(ch)->requestIndex; }
    void ReturnIspClientReq(uint64_t, int32_t request) override { returned.push_back(request), ++free; }
    void CompressedSizeProcess(uint64_t ch, sEntry*) override { finished.push_back(ch); }
    void ChannelStatProcess(uint64_t, CBuffer**, unsigned long, sEntry* e, const uint8_t*) override {
        uint8_t r[40];
        memcpy(r, e->ref.extra, sizeof r);
        records.push_back(std::vector<uint8_t>(r, r + sizeof r));
        // The entry's last two buffers: the units' headers (first and last
        // byte of each, 0 when absent).
        std::vector<int> h = {static_cast<int>(e->count)};
        for (uint64_t i = e->count >= 2 ? e->count - 2 : 0; i < e->count; ++i) {
            const CBuffer* b = e->ref.buffers[i];
            const uint8_t* p = b ? static_cast<const uint8_t*>(b->BlockAddress(0)) : nullptr;
            h.push_back(p ? p[0] : 0), h.push_back(p ? p[kStatHeaderBytes - 1] : 0);
        }
        headers.push_back(h);
    }
    void Flush(uint64_t ch) { FlushSentQueue(ch); }
    void MsTfStop(uint64_t ch, bool second) override { mstfStops.push_back({ch, second}); }
    void StillFlowWake(uint64_t ch) override { stillWakes.push_back(ch); }
    std::vector<uint64_t> stillWakes;
    std::vector<std::pair<uint64_t, bool>> mstfStops;
    int free = 4, next = 0;
    volatile int32_t job[kChannels] = {};
    std::vector<std::pair<uint64_t, uint64_t>> processed;
    std::vector<std::vector<int>> levels;  // still, multi-pass, distortion, negative statistics, temporal filter
    std::vector<int32_t> returned;
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::vector<int>> headers;
    std::vector<uint64_t> finished;  // channels of frames at their last pass and step
    std::vector<int> setup;          // 10 + ch drivers, 20 + ch init, 30 + ch pipe
};

// The preview flow: takes a request, signals the hand-shake (unless told
// not to) and returns the statistics (request index at 8, error at 12).
struct FlowModel : CFilter {
    FlowModel(TestAlgo& a, CBufferPoolStatic& stats)
        : CFilter("FlowVFlow", nullptr, 30, 1, 1, 0), algo(a), pool(stats) {
        Spawn(2048, 0, nullptr, true);
        Setup();
        Start();
    }
    ~FlowModel() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override {
        sRequest r = {static_cast<uint32_t>(count), static_cast<uint32_t>(extraLength), 0, {}};
        if (extra && extraLength >= 4) memcpy(&r.frame, extra, 4);
        if (count > 1 && buffers[1] && buffers[1]->BlockSize(0) >= sizeof(sMetaData))
            r.pyramidOutput = static_cast<const sMetaData*>(buffers[1]->BlockAddress(0))->pyramidOutput;
        if (extra && extraLength > 35) r.syncGroup = static_cast<const uint8_t*>(extra)[35];
        if (extra && extraLength > 32) r.pass = static_cast<const uint8_t*>(extra)[32];
        if (extra && extraLength > 38) r.flags = static_cast<const uint8_t*>(extra)[38];
        if (count > 1 && buffers[1] && buffers[1]->BlockSize(0) >= sizeof(sMetaData)) {
            const auto* m = static_cast<const sMetaData*>(buffers[1]->BlockAddress(0));
            memcpy(r.awbGains, m->awbGains, sizeof r.awbGains);
            r.hr = m->hrFlag, r.vhdr = m->hostCopy.vhdr;
        }
        for (unsigned long i = 0; i < count && i < 9; ++i) r.present[i] = buffers[i] != nullptr;
        requests.push_back(r);
        for (unsigned long i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->Release(false, false);
        if (silent) return;
        ruzPooledSemaphoreSignal(algo.FlowHandshake());
        if (!answer) return;
        answerNow();
    }
    // The statistics of the channel's last request.
    void answerNow() {
        uint8_t x[26] = {};
        const int32_t request = algo.job[channel];
        memcpy(x + 8, &request, 4);
        x[12] = error;
        memcpy(x + 20, &stepMode, 4);
        x[25] = step;
        CBuffer* s = pool.Get(0);
        ruzMsg m;
        m.SetBuffers(0, 1, &s, sizeof x, x);
        OutputPipe(0)->Post(&m, 0);
        if (s) s->Release(false, false);
    }
    struct sRequest {
        uint32_t count, extraLength, frame;
        bool present[9];
        uint8_t syncGroup = 0;         // the flow makes a sync buffer above 1
        uint8_t pyramidOutput = 0xFF;  // the metadata's mark, 0xFF without one
        uint8_t pass = 0;              // a still's pass index
        uint8_t flags = 0;             // byte 38: bit 4 a recovery frame's on the still flow
        uint16_t awbGains[4] = {};     // the frame's applied white balance
        uint8_t hr = 0, vhdr = 0;      // the record's recovery and video-HDR flags
    };
    TestAlgo& algo;
    CBufferPoolStatic& pool;
    std::vector<sRequest> requests;
    uint64_t channel = 4;
    bool silent = false, answer = true;
    uint8_t error = 0;
    uint32_t stepMode = 0;  // the completion's multi-step mode and step
    uint8_t step = 0;
};

struct Rig {
    explicit Rig(uint64_t ch = 4)
        : registry(CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr)),
          frames("Frames", nullptr, 80, 1, &kSize, &kAlign, &kStride),
          stats("Stats", nullptr, 8, 1, &kSize, &kAlign, &kStride),
          in("FrameVaultOut", nullptr, 32),
          req("AlgoOutVFlow", nullptr, 8),
          back("VFlowAlgDataOut", nullptr, 8),
          channel(ch) {
        algo = new TestAlgo;
        flow = new FlowModel(*algo, stats);
        flow->channel = ch;
        algo->BindInput(ch, 1, CAlgoControl::kInFrame, &in);
        algo->BindInput(ch, 0, CAlgoControl::kInVFlowStats, &back);
        algo->BindOutput(ch, 0, CAlgoControl::kOutFlow, &req);
        flow->BindInput(0, &req);
        flow->BindOutput(0, &back);
        algo->ChannelStart(ch);
    }
    ~Rig() {
        if (algo->ChannelRunning(channel)) algo->ChannelStop(channel, -1);
        algo->BindInput(channel, 1, CAlgoControl::kInFrame, nullptr);
        algo->BindInput(channel, 0, CAlgoControl::kInVFlowStats, nullptr);
        algo->BindOutput(channel, 0, CAlgoControl::kOutFlow, nullptr);
        delete flow;
        delete algo;
        delete registry;
    }
    // A frame of the frame history: raw, metadata, host metadata, and its
    // extra data (kind at 37).
    // `count` buffers (the first three those, the rest further outputs).
    void frame(uint32_t number, uint64_t metaChannel, uint8_t kind = 0, uint32_t syncWord = 0, uint32_t count = 3,
               uint32_t sideOutputMode = 0, bool primary = false, uint8_t pyramidOutput = 0, uint32_t passWord = 0) {
        CBuffer* b[12] = {};
        for (uint32_t i = 0; i < count && i < 12; ++i) b[i] = frames.Get(0);
        sMetaData m = {};
        m.frameNumber = number, m.channel = metaChannel, m.syncTag = syncWord, m.sideOutputMode = sideOutputMode;
        m.aeMaster = primary ? 1 : 0;
        m.pyramidOutput = pyramidOutput;
        m.multiPassWord = passWord;
        if (tweak) tweak(m);
        memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        uint8_t extra[40] = {};
        memcpy(extra, &number, 4);
        extra[37] = kind;
        ruzMsg msg;
        msg.SetBuffers(0, count, b, sizeof extra, extra);
        in.Post(&msg, 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
        settle();
    }
    static void settle() { ZIV_scheduler_pause(3000); }
    bool allBack() {
        return frames.BufferInPoolGet() == 80 && stats.BufferInPoolGet() == 8 && algo->EntriesHeld() == 0;
    }
    // A frame's buffers hold its whole metadata record.
    static constexpr unsigned long kSize = 8192, kAlign = 64, kStride = 0;
    static_assert(sizeof(sMetaData) <= kSize);
    // Sets further fields of each frame's record.
    std::function<void(sMetaData&)> tweak;
    CFSM* registry;
    CBufferPoolStatic frames, stats;
    CPipe in, req, back;
    uint64_t channel;
    TestAlgo* algo;
    FlowModel* flow;
};

TEST(AlgoControl, InputsAreNumberedGroupMajorAndAChannelStartOpensBothGroups) {
    Camera c;
    std::vector<unsigned long> numbers;
    std::vector<int> open, setup;
    int goAnswer = -1;
    std::vector<bool> started;
    c.run([&] {
        Rig r(2);
        TestAlgo& a = *r.algo;
        started = {a.IsChannelStarted(2), a.IsChannelStarted(3), a.IsChannelStarted(6)};
        a.DownstreamInit(2, nullptr, nullptr, nullptr);
        setup = a.setup;
        numbers = {a.InputIndexGet(2, 1, 6), a.InputChannelGet(126), a.InputPortGet(126), a.InputIndexGet(5, 0, 14)};
        for (unsigned long i = 0; i < a.Inputs(); ++i)
            if (a.InputEnabled(i)) open.push_back(static_cast<int>(i));
        fwtest::gPrinted.clear();
        goAnswer = a.ReProcessingGo(2);  // holds no still: answered at once
        a.ChannelStop(2, -1);
        started.push_back(a.IsChannelStarted(2));
        for (unsigned long i = 0; i < a.Inputs(); ++i)
            if (a.InputEnabled(i)) open.push_back(-1);
    });
    // Only the started channel, until its stop; a channel past the filter's
    // none.
    EXPECT_EQ(started, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(goAnswer, 0);
    EXPECT_EQ(Camera::count("ALGO ERR: re-processing go of ch 2 holding no frame\n"), 1u);
    EXPECT_EQ(numbers, (std::vector<unsigned long>{126, 2, 1, 89}));
    std::vector<int> want;
    for (int i = 30; i <= 44; ++i) want.push_back(i);
    for (int i = 120; i <= 134; ++i) want.push_back(i);
    EXPECT_EQ(open, want);  // and nothing after the stop
    // The start writes the tables; the downstream set-up makes the drivers,
    // then the pipe.
    EXPECT_EQ(setup, (std::vector<int>{22, 12, 32}));
}

TEST(AlgoControl, AFrameRunsOnePassToTheFlowAndComesBackWithItsRequest) {
    Camera c;
    std::vector<FlowModel::sRequest> requests;
    std::vector<std::vector<uint8_t>> records;
    std::vector<int32_t> returned;
    std::vector<std::pair<uint64_t, uint64_t>> processed;
    int state = -1;
    bool back = false;
    CAlgoControl::sCounts counts{};
    std::vector<uint64_t> finished;
    size_t finishedAtStep0 = 0, finishedAtStep1 = 0;
    c.run([&] {
        Rig r;
        for (uint32_t f = 0; f < 3; ++f) r.frame(100 + f, 4);
        r.settle();
        requests = r.flow->requests, records = r.algo->records, returned = r.algo->returned;
        processed = r.algo->processed;
        state = r.algo->ChannelState(4), counts = r.algo->Counts(4);
        back = r.allBack();
        finished = r.algo->finished;
        // A step that is not the frame's last leaves the frame unfinished.
        r.flow->stepMode = 2;
        r.frame(103, 4);
        finishedAtStep0 = r.algo->finished.size();
        r.flow->step = 1;
        r.frame(104, 4);
        finishedAtStep1 = r.algo->finished.size();
    });
    EXPECT_EQ(finished, (std::vector<uint64_t>{4, 4, 4}));
    EXPECT_EQ(finishedAtStep0, 3u);
    EXPECT_EQ(finishedAtStep1, 4u);
    ASSERT_EQ(requests.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].count, 9u);
        EXPECT_EQ(requests[i].extraLength, 40u);
        EXPECT_EQ(requests[i].frame, 100 + i);
        // raw and the metadata pair, raw again at 6; no HR, still or selector buffers
        EXPECT_EQ(std::vector<bool>(requests[i].present, requests[i].present + 9),
                  (std::vector<bool>{true, true, true, false, false, false, true, false, false}));
    }
    ASSERT_EQ(records.size(), 3u);
    for (const auto& rec : records) {
        EXPECT_EQ(rec[36], 0);
        EXPECT_EQ(rec[37], 0);
        // The rig's records carry no master flag: not a primary camera's
        // frame, so its fifth block flag (the primary role) is off.
        EXPECT_EQ(rec[39] & 0x3F, 0x0F);
    }
    EXPECT_EQ(records[1][0], 1);  // the pass's request index
    EXPECT_EQ(returned, (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(processed.size(), 3u);
    EXPECT_EQ(processed[0], (std::pair<uint64_t, uint64_t>{4, 3}));
    EXPECT_EQ(state, kChReady);
    EXPECT_EQ(counts.sentVideo, 3u);
    EXPECT_EQ(counts.lost, 0u);
    EXPECT_TRUE(back);
}

// The trace mask raises a category's level for the frame being processed
// (the still one only for stills, the multi-pass one only while passes
// are requested); the preview frame's statistics bring every category
// back to the filter's own level.
TEST(AlgoControl, TheTraceMaskRaisesItsCategoriesForAFrameUntilItsStatisticsReturn) {
    Camera c;
    std::vector<std::vector<int>> levels;
    int own = -1, afterStats = -1, afterStatsNeg = -1;
    c.run([&] {
        Rig r;
        TestAlgo& a = *r.algo;
        own = a.DbgLevel();
        for (uint32_t v : {0x100u, 0x101u, 0x104u, 0x107u, 0x10Au}) a.PropertyWrite(4, 0x1418, v);
        r.frame(100, 4);
        r.settle();
        afterStats = a.TraceLevel(CAlgoControl::kTraceGdc);
        afterStatsNeg = a.TraceLevel(CAlgoControl::kTraceNegStats);
        a.PropertyWrite(4, 0x1418, 0x004);  // distortion off again
        r.frame(101, 4);
        r.settle();
        levels = a.levels;
    });
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0], (std::vector<int>{own, own, 200, 255, 200}));
    EXPECT_EQ(levels[1], (std::vector<int>{own, own, own, 255, 200}));
    EXPECT_EQ(afterStats, own);
    EXPECT_EQ(afterStatsNeg, own);
}

// A unit turned on sends its header along: the frame's entry carries a
// copy of the unit's header as its last buffer (unit 0's before it), taken
// A frame's request carries the number of cameras of its synchronised
// group (bits 24-27 of its sync word), so that the flow makes a sync
// buffer for the depth engine when the group holds two or more.
// A preview frame whose buffer 10 is present carries the side output
// unless its record's mode is 1; the flag's change is kept with it.
TEST(AlgoControl, APreviewFramesBufferTenIsItsSideOutput) {
    Camera c;
    std::vector<std::pair<uint32_t, bool>> flags;
    bool back = false;
    c.run([&] {
        Rig r;
        const struct { uint32_t count, mode; } frames[] = {{11, 0}, {11, 0}, {11, 1}, {3, 0}, {12, 0}};
        uint32_t n = 100;
        for (const auto& f : frames) {
            r.frame(n++, 4, 0, 0, f.count, f.mode);
            const algoctl::sAlgoControlChDescr* d = r.algo->Descriptor(4);
            flags.emplace_back(d ? d->sideOutput : 9u, d && d->sideOutputChanged);
        }
        r.settle();
        back = r.allBack();
    });
    EXPECT_EQ(flags, (std::vector<std::pair<uint32_t, bool>>{{1, true}, {1, false}, {0, true}, {0, false}, {1, true}}));
    EXPECT_TRUE(back);
}

// The pyramid goes on to the detection filter from a preview primary
// frame of a channel with its auxiliary pyramid on: a secondary's frame,
// a still and a frame before the pyramid is on are marked off, whatever
// mark they came with.
TEST(AlgoControl, APreviewPrimaryFrameOfAPyramidChannelIsMarkedForThePyramidOutput) {
    Camera c;
    std::vector<uint32_t> marks;
    c.run([&] {
        CPipelineDecimationService decimation("Decimation", nullptr, 6, 32);
        Rig r;
        r.frame(100, 4, 0, 0, 3, 0, true, 1);  // the pyramid still off
        ASSERT_EQ(r.algo->AuxSclPyrConfig(4, true, false, 3, 18, 3), 0);
        r.frame(101, 4, 0, 0, 3, 0, true);
        r.frame(102, 4, 0, 0, 3, 0, false, 1);  // a secondary's
        r.frame(103, 4, 2, 0, 3, 0, true, 1);   // a still
        r.frame(104, 4, 0, 0, 3, 0, true);
        r.settle();
        for (const auto& q : r.flow->requests) marks.push_back(q.frame * 1000 + q.pyramidOutput);
    });
    EXPECT_EQ(marks, (std::vector<uint32_t>{100000, 101001, 102000, 103000, 104001}));
}

TEST(AlgoControl, AFramesRequestCarriesItsSyncGroupsSize) {
    Camera c;
    const uint32_t words[] = {0x00000005, 0x81000006, 0x82000007, 0x83FFFFFF, 0x8F000001};
    std::vector<uint8_t> got;
    c.run([&] {
        Rig r;
        for (uint32_t i = 0; i < 5; ++i) r.frame(200 + i, 4, 0, words[i]);
        r.settle();
        for (const FlowModel::sRequest& q : r.flow->requests) got.push_back(q.syncGroup);
    });
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 1, 2, 3, 15}));
}

// when the pass went out; a unit turned off sends none.
TEST(AlgoControl, AnEnabledUnitsHeaderTravelsWithTheFrame) {
    Camera c;
    std::vector<std::vector<int>> headers;
    bool back = false, sameHeader = false;
    c.run([&] {
        Rig r;
        uint8_t* h = r.algo->StatHeader(4, 1);
        sameHeader = h && h == r.algo->StatHeader(4, 1) && h != r.algo->StatHeader(4, 0) && !r.algo->StatHeader(6, 0);
        if (h) h[0] = 0x5A, h[CAlgoControl::kStatHeaderBytes - 1] = 0xA5;
        r.algo->StatEnable(4, 1, true);
        r.frame(100, 4);
        if (h) h[0] = 0x33;  // the copy went with the frame
        r.algo->StatEnable(4, 1, false);
        r.frame(101, 4);
        r.settle();
        headers = r.algo->headers;
        back = r.allBack();
    });
    EXPECT_TRUE(sameHeader);
    EXPECT_EQ(headers, (std::vector<std::vector<int>>{{5, 0, 0, 0x5A, 0xA5}, {5, 0, 0, 0, 0}}));
    EXPECT_TRUE(back);
}

TEST(AlgoControl, WithoutARequestAChannelWaitsAndTheSeventeenthFrameIsRefused) {
    Camera c;
    int waiting = -1, after = -1;
    CAlgoControl::sQueueSizes queued{}, left{};
    size_t requestsBefore = 0, requestsAfter = 0;
    bool back = false;
    c.run([&] {
        Rig r;
        r.algo->free = 0;
        fwtest::gPrinted.clear();
        for (uint32_t f = 0; f < 17; ++f) r.frame(f, 4);
        waiting = r.algo->ChannelState(4), queued = r.algo->QueueSizes(4);
        requestsBefore = r.flow->requests.size();
        // Statistics of no sent frame: nothing to return, yet the channel
        // may look for a request again.
        r.algo->free = 1;
        uint8_t x[26] = {};
        const int32_t bogus = 9;
        memcpy(x + 8, &bogus, 4);
        ruzMsg m;
        m.SetBuffers(0, 0, nullptr, sizeof x, x);
        r.back.Post(&m, 0);
        for (int i = 0; i < 20; ++i) r.settle();
        after = r.algo->ChannelState(4), left = r.algo->QueueSizes(4);
        requestsAfter = r.flow->requests.size();
        r.algo->ChannelStop(4, -1);
        back = r.allBack();
    });
    EXPECT_EQ(waiting, kChWaitResource);
    EXPECT_EQ(queued.in, 16u);
    EXPECT_EQ(Camera::count("Input queue full,ch=4,frame=16,still=0\n"), 1u);
    EXPECT_EQ(requestsBefore, 0u);
    EXPECT_EQ(Camera::count("for request 9, which no sent frame holds"), 1u);
    EXPECT_EQ(after, kChReady);
    EXPECT_EQ(left.in, 0u);
    EXPECT_EQ(requestsAfter, 16u);  // one request, reused frame after frame
    EXPECT_TRUE(back);
}

TEST(AlgoControl, AWaitingChannelWakesWhenAnotherChannelReturnsTheRequest) {
    Camera c;
    int before = -1, after = -1;
    size_t requests = 0;
    c.run(
        [&] {
            Rig r;  // the flow serves channel 4
            CPipe in0("FrameVaultOut0", nullptr, 8), req0("AlgoOutVFlow0", nullptr, 8);
            TestAlgo& a = *r.algo;
            a.BindInput(0, 1, CAlgoControl::kInFrame, &in0);
            a.BindOutput(0, 0, CAlgoControl::kOutFlow, &req0);
            a.ChannelStart(0);
            a.free = 1;
            r.flow->answer = false;  // channel 4's statistics come later
            r.frame(1, 4);
            // Channel 0's frame finds no request: channel 4 holds it.
            CBuffer* b[2] = {r.frames.Get(0), r.frames.Get(0)};
            sMetaData m = {};
            m.frameNumber = 7;
            memcpy(b[1]->BlockAddress(0), &m, sizeof m);
            uint8_t extra[40] = {};
            ruzMsg msg;
            msg.SetBuffers(0, 2, b, sizeof extra, extra);
            in0.Post(&msg, 0);
            for (CBuffer* x : b) x->Release(false, false);
            r.settle();
            before = a.ChannelState(0);
            uint8_t x[26] = {};
            const int32_t request = 0;
            memcpy(x + 8, &request, 4);
            ruzMsg s;
            s.SetBuffers(0, 0, nullptr, sizeof x, x);
            r.back.Post(&s, 0);
            for (int i = 0; i < 40; ++i) r.settle();
            after = a.ChannelState(0);
            for (const auto& p : a.processed) requests += p.first == 0;
            a.ChannelStop(0, -1);
            a.BindInput(0, 1, CAlgoControl::kInFrame, nullptr);
            a.BindOutput(0, 0, CAlgoControl::kOutFlow, nullptr);
        },
        2000000);
    EXPECT_EQ(before, kChWaitResource);
    EXPECT_EQ(after, kChReady);
    EXPECT_EQ(requests, 1u);
}

TEST(AlgoControl, AFailedPostOrAMissedHandshakeReturnsTheRequestAtOnce) {
    Camera c;
    std::vector<int32_t> returnedNoPipe, returnedSilent;
    CAlgoControl::sCounts noPipe{}, silent{};
    CAlgoControl::sQueueSizes sent{};
    bool back = false;
    c.run(
        [&] {
            Rig r;
            r.algo->BindOutput(4, 0, CAlgoControl::kOutFlow, nullptr);
            fwtest::gPrinted.clear();
            r.frame(1, 4);
            returnedNoPipe = r.algo->returned, noPipe = r.algo->Counts(4);
            r.algo->BindOutput(4, 0, CAlgoControl::kOutFlow, &r.req);
            r.flow->silent = true;
            r.frame(2, 4);
            for (int i = 0; i < 40; ++i) r.settle();
            returnedSilent = r.algo->returned, silent = r.algo->Counts(4), sent = r.algo->QueueSizes(4);
            back = r.allBack();
        },
        1000000);
    EXPECT_EQ(Camera::count("AlgoCtrl CAlgoControl to CFLow pipe full\n"), 1u);
    EXPECT_EQ(returnedNoPipe, (std::vector<int32_t>{0}));
    EXPECT_EQ(noPipe.lost, 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: ch 4: the flow did not take frame 2\n"), 1u);
    EXPECT_EQ(returnedSilent, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(silent.lost, 2u);
    EXPECT_EQ(sent.sent, 0u);
    EXPECT_TRUE(back);
}

TEST(AlgoControl, AStopReleasesQueuedSentAndHeldFramesAndTheirRequests) {
    Camera c;
    std::vector<int32_t> returned;
    bool back = false;
    int state = -1;
    c.run([&] {
        Rig r;
        r.algo->free = 1;
        r.flow->answer = false;  // the first frame stays sent, the others queued
        for (uint32_t f = 0; f < 4; ++f) r.frame(f, 4);
        r.algo->ChannelStop(4, -1);
        state = r.algo->ChannelState(4);
        returned = r.algo->returned;
        fwtest::gPrinted.clear();
        r.algo->Info();
        back = r.allBack();
    });
    EXPECT_EQ(state, kChStopped);
    EXPECT_EQ(returned, (std::vector<int32_t>{0}));
    EXPECT_EQ(Camera::count("  QueueSize:IN=0,STILL=0,SENT=0\n"), kChannels);
    EXPECT_EQ(Camera::count("  mpMode=0,frame=-1,passId=0,dataExp=0,dataAct=0,going=0\n"), kChannels);
    EXPECT_TRUE(back);
}

// A stream that stops with the preview flow's temporal filter running
// stops the filter on the flow and no longer reports it; a stop without
// it asks the flow for nothing.
TEST(AlgoControl, AStopEndsThePreviewFlowsTemporalFilter) {
    Camera c;
    std::vector<std::pair<uint64_t, bool>> stops;
    std::vector<bool> active;
    c.run([&] {
        Rig r;
        TestAlgo& a = *r.algo;
        a.MstfActiveSet(4, true);
        a.ChannelStop(4, -1);
        active.push_back(a.NoiseColour(4)->mstfActive[0]);
        a.ChannelStart(4);
        a.ChannelStop(4, -1);
        active.push_back(a.NoiseColour(4)->mstfActive[0]);
        stops = a.mstfStops;
    });
    EXPECT_EQ(stops, (std::vector<std::pair<uint64_t, bool>>{{4, false}}));
    EXPECT_EQ(active, (std::vector<bool>{false, false}));
}

// Each channel's report carries its block settings as the commands left
// them, in the report's order, the vision sizes only with the vision
// output on; a channel left alone reports its defaults.
TEST(AlgoControl, InfoReportsEachChannelsBlockSettings) {
    Camera c;
    std::string info;
    c.run([&] {
        Rig r;
        TestAlgo& a = *r.algo;
        a.SBSEnable(4, true);
        a.StatEnable(4, 1, true);
        a.CameraProcessingConfig(4, 2);
        a.DPCEnable(4, true, true);
        a.MBNREnable(4, 1, true, 1);
        a.MBNRConfig(4, 40, 9, 0, 0);
        a.RNFStrengthSet(4, 7, 1);
        a.DualRsclEnable(4, true, false);
        a.CAREnable(4, true);
        a.ClrProcOutputFormatSet(4, 3, true);
        a.OutputSizeSet(4, 1920, 1080, 0, 0, 0, 0);
        a.OutputSizeSet(4, 1280, 720, 0, 0, 0, 1);
        a.OutputFormatSet(4, 5, 0, 1, false);
        a.AuxSclPyrConfig(4, true, false, 2, 0, 0);
        a.TileGDCStrengthSet(4, 0.25f, 0.75f);
        a.GDREnable(4, true);
        a.KeyPointEnableSet(4, true);
        a.PDEEnable(4, false, true);
        a.PropertyWrite(4, 0x1401, 1);
        a.PropertyWrite(4, 0x140c, 1);
        a.VisionResEnable(4, true, 1);
        a.VisionResSizeSet(4, 640, 480, 0);
        a.VisionResSizeSet(4, 320, 240, 2);
        fwtest::gPrinted.clear();
        a.Info();
        info = fwtest::gPrinted;
    });
    const std::string ch4 = "  CH 4\n";
    const std::vector<std::string> lines = {
        "  QueueSize:IN=0,STILL=0,SENT=0\n",
        "  SBS=1,fscl=0,stats0En=0,stats1En=1,camProcMode=2\n",
        "  mpMode=0,frame=-1,passId=0,dataExp=0,dataAct=0,going=0\n",
        "  msMode=0,frame=-1,stepId=0,going=0\n",
        "  DPCEn=1,MBNR HW En=0,1 DualRscl=1, CAREn=1\n",
        "  Noi: MSTFEn=0,0\n",
        " ClrProc: format=3, bCmp=1, bUseLtmRgbGTC=0, YCCEn=0\n",
        "  BES[0]:outW=1920,outH=1080,outFormat=0,En=0,visOn=0x2,",
        "  BES[1]:outW=1280,outH=720,outFormat=5,En=0,AuxPYR=1,0,tileGDC=0,0,0,0,bVIOReplay=0\n",
        "  GDCStrength=0.25, 0.75\n",
        "  BES[2]:outW=0,outH=0,outFormat=0,En=0\n",
        "  dpmEn=1,pdeEnPreview=0,pdeEnStill=1,GDR=1,FD=0, Key=1,rawResize=0\n",
        "  OutVisPipe0:w=640,h=480, OutVisSDet:w=0,h=0, DPM:w=320,h=240\n",
        "  MBNR(preview):mbnrMode=0, chEn=0, lumaStrength[0]=40, rnfStrength=0\n",
        "  MBNR(still):mbnrMode=1, chEn=1, lumaStrength[0]=0, rnfStrength=7\n",
    };
    size_t at = info.find(ch4);
    ASSERT_NE(at, std::string::npos) << info;
    for (const std::string& line : lines) {
        const size_t next = info.find(line, at);
        EXPECT_NE(next, std::string::npos) << "missing or out of order: " << line << info.substr(at);
        if (next != std::string::npos) at = next;
    }
    // Channel 0 has no vision output and its defaults.
    EXPECT_EQ(Camera::count("OutVisPipe0:"), 1u);
    EXPECT_EQ(Camera::count("  DPCEn=0,MBNR HW En="), kChannels - 1);
}

// Two synchronised cameras (channels 2 and 3): channel 2's frame A is
// tagged first but waits for an engine request, so channel 3's frame B
// completes first; B is held until A goes, and the flow gets them in tag
// order.
TEST(AlgoControl, SynchronisedChannelsReachTheFlowInTagOrder) {
    Camera c;
    std::vector<uint32_t> sent, sentBeforeA;
    bool back = false;
    c.run([&] {
        Rig r(2);
        TestAlgo& a = *r.algo;
        a.ChannelStart(3);
        a.BindOutput(3, 0, CAlgoControl::kOutFlow, &r.req);
        for (uint64_t ch : {2, 3}) a.PropertyWrite(ch, 0x1400, 1);
        a.free = 1;
        r.flow->answer = false;
        r.frame(1, 2);  // in turn: out with the only request
        r.frame(2, 2);  // frame A: waits for a request
        a.free = 1;
        r.frame(3, 3);  // frame B: completes before A
        for (const auto& q : r.flow->requests) sentBeforeA.push_back(q.frame);
        r.flow->answerNow();  // frame 1's request back: A runs
        r.settle();
        for (const auto& q : r.flow->requests) sent.push_back(q.frame);
        a.ChannelStop(3, -1);
        a.ChannelStop(2, -1);
        a.BindOutput(3, 0, CAlgoControl::kOutFlow, nullptr);
        back = r.allBack();
    });
    EXPECT_EQ(sentBeforeA, (std::vector<uint32_t>{1}));
    EXPECT_EQ(sent, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(back);
}

// With multi-sensor control on, the pair's frames of a group of two start
// in turn: channel 1's frame of tag 5, come before channel 0's, waits
// until channel 0's frame of that tag has gone to the flow, then goes.
TEST(AlgoControl, APairsSecondaryFrameWaitsForThePrimarysTag) {
    Camera c;
    std::vector<uint64_t> order, beforePrimary;
    bool back = false;
    c.run([&] {
        Rig r(1);
        TestAlgo& a = *r.algo;
        a.ChannelStart(0);
        a.BindOutput(0, 0, CAlgoControl::kOutFlow, &r.req);
        a.MSControlEnable(3);
        r.flow->answer = false;
        a.free = 8;
        r.frame(20, 0, 0, 0x82000004, 3, 0, true);  // the primary's tag 4
        r.frame(8, 1, 0, 0x82000004);
        r.frame(9, 1, 0, 0x82000005);  // before the primary's tag 5
        for (const auto& p : a.processed) beforePrimary.push_back(p.first);
        r.frame(21, 0, 0, 0x82000005, 3, 0, true);
        r.settle();
        for (const auto& p : a.processed) order.push_back(p.first);
        a.ChannelStop(0, -1);
        a.ChannelStop(1, -1);
        a.BindOutput(0, 0, CAlgoControl::kOutFlow, nullptr);
        back = r.allBack();
    });
    EXPECT_EQ(beforePrimary, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 0, 1}));
    EXPECT_TRUE(back);
}

// Channel 0 started and both channels bound to a still flow (only its
// presence counts here).
constexpr unsigned long kResultBytes = 68608;

void BindStillPair(Rig& r) {
    static int stillFlow;
    CFlowBase* const flow = reinterpret_cast<CFlowBase*>(&stillFlow);
    r.algo->ChannelStart(0);
    for (uint64_t ch : {0, 1}) {
        r.algo->DownstreamInit(ch, nullptr, flow, nullptr);
        r.algo->BindOutput(ch, 0, CAlgoControl::kOutFlowStill, &r.req);
    }
}

// A still of a group of three or more in a pair: the follower's goes once
// the primary's is done, and the group's done mask starts again once
// every member of the multi-sensor control (the stills name no group of
// their own) is done, so the next capture goes the same way.
TEST(AlgoControl, AGroupsStillsFollowThePrimarysAndTheNextCaptureStartsAgain) {
    Camera c;
    std::vector<uint32_t> sent;
    bool back = false;
    c.run([&] {
        Rig r(1);
        TestAlgo& a = *r.algo;
        BindStillPair(r);
        a.MSControlEnable(3);
        r.flow->answer = false;
        a.free = 8;
        r.frame(30, 0, 2, 0x83000007, 3, 0, true);
        r.frame(10, 1, 2, 0x83000007);
        r.frame(31, 0, 2, 0x83000008, 3, 0, true);
        r.frame(11, 1, 2, 0x83000008);
        r.settle();
        for (const auto& q : r.flow->requests) sent.push_back(q.frame);
        a.ChannelStop(0, -1);
        a.ChannelStop(1, -1);
        for (uint64_t ch : {0, 1}) a.BindOutput(ch, 0, CAlgoControl::kOutFlowStill, nullptr);
        back = r.allBack();
    });
    EXPECT_EQ(sent, (std::vector<uint32_t>{30, 10, 31, 11}));
    EXPECT_TRUE(back);
}

// A result for channel 4 on its group-1 input: white balance (1), the
// local tone map (0) or the tone curve (3), for `frame`.
void Result(CPipe& to, CBufferPoolStatic& pool, uint32_t input, uint32_t frame, void (*fill)(uint8_t*) = nullptr) {
    CBuffer* b = pool.Get(0);
    ASSERT_NE(b, nullptr);
    auto* p = static_cast<uint8_t*>(b->BlockAddress(0));
    memset(p, 0, b->BlockSize(0));
    if (fill) fill(p);
    uint8_t extra[16] = {};
    if (input == 1) memcpy(p + 908, &frame, 4);
    if (input == 0) p[67792] = 1, memcpy(p + 68576, &frame, 4);
    if (input == 3) memcpy(extra + 12, &frame, 4);
    ruzMsg m;
    m.SetBuffers(0, 1, &b, sizeof extra, extra);
    to.Post(&m, 0);
    b->Release(false, false);
    Rig::settle();
}

// A still whose pass word names multi-pass mode 2 (bits 12-15), on a
// channel without statistics headers, runs passes 2, 3 and 4: pass 2
// waits for the frame's white balance, 3 for its local tone map, 4 for
// its tone curve; a result for another frame leaves the pass waiting, and
// the next still goes once the last pass is out. A mode-3 still runs
// passes 1 and 2, its second waiting for the tone map, until more than
// two previews have gone meanwhile: then it goes on without it. A result
// the channel was never sent is not waited for.
TEST(AlgoControl, AMultiPassStillRunsItsPassesAsItsResultsArrive) {
    Camera c;
    std::vector<uint32_t> sent, sent3, alone;
    std::vector<size_t> counts;
    bool back = false;
    c.run([&] {
        static int stillFlow;
        CBufferPoolStatic results("Results", nullptr, 4, 1, &kResultBytes, &Rig::kAlign, &Rig::kStride);
        CPipe awb("AWB", nullptr, 4), ltm("LTM", nullptr, 4), tone("Tone", nullptr, 4);
        Rig r;
        TestAlgo& a = *r.algo;
        a.DownstreamInit(4, nullptr, reinterpret_cast<CFlowBase*>(&stillFlow), nullptr);
        a.BindOutput(4, 0, CAlgoControl::kOutFlowStill, &r.req);
        auto log = [&](std::vector<uint32_t>& v) {
            v.clear();
            for (const auto& q : r.flow->requests) v.push_back(q.frame * 10 + q.pass);
            r.flow->requests.clear();
        };
        // No producer has answered yet: the mode-2 still runs its passes at once.
        r.frame(40, 4, 2, 0, 3, 0, true, 0, 0x2001);
        log(alone);
        a.BindInput(4, 1, CAlgoControl::kInAWB, &awb);
        a.BindInput(4, 1, CAlgoControl::kInLTM, &ltm);
        a.BindInput(4, 1, CAlgoControl::kInGamma, &tone);
        for (uint32_t in : {1u, 0u, 3u}) Result(in == 1 ? awb : in == 0 ? ltm : tone, results, in, 41);
        r.frame(50, 4, 2, 0, 3, 0, true, 0, 0x2001);
        counts.push_back(r.flow->requests.size());
        r.frame(51, 4, 2, 0, 3, 0, true, 0, 0);  // the next still waits for the last pass
        Result(awb, results, 1, 49);             // another frame's
        counts.push_back(r.flow->requests.size());
        Result(awb, results, 1, 50);
        counts.push_back(r.flow->requests.size());
        Result(ltm, results, 0, 50);
        counts.push_back(r.flow->requests.size());
        // The tone curve's answer for the frame carries no curve: the pass
        // goes on, and says so at debug level 10.
        a.DbgLevelSet(kDbgLevelError);
        {
            uint8_t extra[16] = {};
            const uint32_t frame = 50;
            memcpy(extra + 12, &frame, 4);
            CBuffer* none = nullptr;
            ruzMsg m;
            m.SetBuffers(0, 1, &none, sizeof extra, extra);
            tone.Post(&m, 0);
            Rig::settle();
        }
        a.DbgLevelSet(0);
        log(sent);
        r.frame(60, 4, 2, 0, 3, 0, true, 0, 0x3001);
        for (uint32_t f = 70; f < 73; ++f) r.frame(f, 4);
        log(sent3);
        a.ChannelStop(4, -1);
        for (uint32_t in : {CAlgoControl::kInAWB, CAlgoControl::kInLTM, CAlgoControl::kInGamma})
            a.BindInput(4, 1, in, nullptr);
        a.BindOutput(4, 0, CAlgoControl::kOutFlowStill, nullptr);
        back = r.allBack() && results.BufferInPoolGet() == 4;
    });
    EXPECT_EQ(alone, (std::vector<uint32_t>{402, 403, 404}));
    EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 1, 2}));
    EXPECT_EQ(sent, (std::vector<uint32_t>{502, 503, 504, 510}));
    EXPECT_EQ(sent3, (std::vector<uint32_t>{601, 700, 710, 602, 720}));
    EXPECT_EQ(Camera::count("ALGO ERR: ch 4: frame 60's pass 2 had no result 0x1 in 2 frames, going on without it\n"),
              1u);
    EXPECT_EQ(Camera::count("ch=4,No ToneCurve updated for frame=50"), 1u);
    EXPECT_TRUE(back);
}

// The white balance a mode-2 still's pass waits for is written into the
// held still: its gains (R, G, G, B at byte 10) as they stand, or, with
// the result's secondary-copy byte (924) set and the still not a
// secondary's, the channel's matched gains of slave entry 4 (byte 38 +
// 4 x 112: valid, channel, then R, G, B matched and the gains g0, g1, g3),
// applied raw: g0, g1, g1, g3.
TEST(AlgoControl, AMultiPassStillTakesItsWhiteBalanceOrTheMatchedGains) {
    Camera c;
    std::vector<std::vector<uint16_t>> gains;
    c.run([&] {
        static int stillFlow;
        CBufferPoolStatic results("Results", nullptr, 4, 1, &kResultBytes, &Rig::kAlign, &Rig::kStride);
        CPipe awb("AWB", nullptr, 4);
        Rig r;
        TestAlgo& a = *r.algo;
        a.DownstreamInit(4, nullptr, reinterpret_cast<CFlowBase*>(&stillFlow), nullptr);
        a.BindOutput(4, 0, CAlgoControl::kOutFlowStill, &r.req);
        a.BindInput(4, 1, CAlgoControl::kInAWB, &awb);
        Result(awb, results, 1, 41);
        for (uint32_t f : {80u, 81u}) {
            r.frame(f, 4, 2, 0, 3, 0, true, 0, 0x2001);
            Result(awb, results, 1, f, f == 80 ? +[](uint8_t* p) {
                const uint16_t g[4] = {0x1100, 0x1000, 0x1000, 0x1900};
                memcpy(p + 10, g, sizeof g);
            } : +[](uint8_t* p) {
                const uint16_t g[4] = {0x1100, 0x1000, 0x1000, 0x1900};
                memcpy(p + 10, g, sizeof g);
                p[924] = 1;
                uint8_t* e = p + 38 + 4 * 112;
                e[0] = 1, e[1] = 4;
                const uint16_t raw[3] = {0x1800, 0x1000, 0x2000};
                memcpy(e + 16, raw, sizeof raw);
            });
        }
        for (const auto& q : r.flow->requests)
            if (q.frame >= 80) gains.push_back(std::vector<uint16_t>(q.awbGains, q.awbGains + 4));
        a.ChannelStop(4, -1);
        a.BindInput(4, 1, CAlgoControl::kInAWB, nullptr);
        a.BindOutput(4, 0, CAlgoControl::kOutFlowStill, nullptr);
    });
    ASSERT_EQ(gains.size(), 6u);  // three passes each
    EXPECT_EQ(gains[0], (std::vector<uint16_t>{0x1100, 0x1000, 0x1000, 0x1900}));
    EXPECT_EQ(gains[3], (std::vector<uint16_t>{0x1800, 0x1000, 0x1000, 0x2000}));
}

// A white balance copied for the pair's secondary (byte 924) also serves
// the primary multi-sensor channel: channel 0's mode-2 still waits for its
// white balance, and channel 1's result naming frame 80 for the primary
// (byte 920; its own frame at 908 another) lets its passes go, the still
// taking channel 0's matched gains (slave entry 0); one naming another
// frame leaves it waiting.
TEST(AlgoControl, ASecondarysWhiteBalanceServesThePrimarysWaitingStill) {
    Camera c;
    size_t waiting = 99;
    std::vector<uint32_t> passes;
    std::vector<uint16_t> gains;
    bool back = false;
    c.run([&] {
        CBufferPoolStatic results("Results", nullptr, 4, 1, &kResultBytes, &Rig::kAlign, &Rig::kStride);
        CPipe awb0("AWB0", nullptr, 4), awb1("AWB1", nullptr, 4);
        Rig r(1);
        TestAlgo& a = *r.algo;
        BindStillPair(r);
        a.MSControlEnable(3);
        a.BindInput(0, 1, CAlgoControl::kInAWB, &awb0);
        a.BindInput(1, 1, CAlgoControl::kInAWB, &awb1);
        Result(awb0, results, 1, 41);     // channel 0 takes white balance
        r.frame(5, 0, 0, 0, 3, 0, true);  // channel 0 the recorded primary
        r.frame(80, 0, 2, 0, 3, 0, true, 0, 0x2001);
        // A copy naming another frame for the primary leaves its pass waiting.
        Result(
            awb1, results, 1, 7, +[](uint8_t* p) {
                p[924] = 1;
                const uint32_t otherFrame = 79;
                memcpy(p + 920, &otherFrame, 4);
            });
        waiting = 0;
        for (const auto& q : r.flow->requests) waiting += q.frame == 80;
        Result(
            awb1, results, 1, 7, +[](uint8_t* p) {
                p[924] = 1;
                const uint32_t primaryFrame = 80;
                memcpy(p + 920, &primaryFrame, 4);
                uint8_t* e = p + 38;  // slave entry 0: channel 0's matched gains
                e[0] = 1, e[1] = 0;
                const uint16_t raw[3] = {0x1800, 0x1000, 0x2000};
                memcpy(e + 16, raw, sizeof raw);
            });
        for (const auto& q : r.flow->requests)
            if (q.frame == 80) passes.push_back(q.pass), gains.assign(q.awbGains, q.awbGains + 4);
        a.ChannelStop(0, -1);
        a.ChannelStop(1, -1);
        for (uint64_t ch : {0, 1}) {
            a.BindInput(ch, 1, CAlgoControl::kInAWB, nullptr);
            a.BindOutput(ch, 0, CAlgoControl::kOutFlowStill, nullptr);
        }
        back = r.allBack() && results.BufferInPoolGet() == 4;
    });
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(passes, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(gains, (std::vector<uint16_t>{0x1800, 0x1000, 0x1000, 0x2000}));
    EXPECT_TRUE(back);
}

// Channel 1's tags name no channel of its own (bit 24: not channel 1), so
// with synchronised delivery its complete frame waits in the hold queue
// for the channel whose turn it is, and holds back the channel's next
// frame; the stop returns the held frame's request and frees it.
TEST(AlgoControl, AHeldSynchronisedFrameWaitsAndIsReturnedAtTheStop) {
    Camera c;
    std::vector<int32_t> returned;
    size_t requests = 9, processed = 9;
    bool back = false;
    c.run([&] {
        Rig r(1);
        r.algo->PropertyWrite(1, 0x1400, 1);  // the depth engine: synchronised delivery on
        r.frame(0, 1, 0, 0x00000001);
        r.frame(1, 1, 0, 0x00000002);
        r.settle();
        requests = r.flow->requests.size(), processed = r.algo->processed.size();
        r.algo->ChannelStart(4);
        r.algo->ChannelStop(4, -1);  // an unsynchronised channel's stop leaves the hold alone
        fwtest::gPrinted.clear();
        r.algo->Info();
        r.algo->ChannelStop(1, -1);
        returned = r.algo->returned;
        back = r.allBack();
    });
    EXPECT_EQ(requests, 0u);
    EXPECT_EQ(processed, 1u);  // the second frame waits for the held one
    EXPECT_EQ(Camera::count("Vnom=0, stillInQ=0,outGoingQ=1,0\n"), 1u);
    EXPECT_EQ(returned, (std::vector<int32_t>{0}));
    EXPECT_TRUE(back);
}

// A still of channel 1 held after channel 0's: once the held tag is more
// than 10 behind channel 0's last still tag, channel 1's next still
// flushes it to the still flow and then runs itself (and is held in its
// turn, until the stop).
TEST(AlgoControl, AHeldStillFarBehindChannelZerosIsFlushedByTheNextStill) {
    Camera c;
    std::vector<uint32_t> sent;
    size_t processed = 0;
    bool back = false;
    c.run([&] {
        Rig r(1);
        TestAlgo& a = *r.algo;
        BindStillPair(r);
        for (uint64_t ch : {0, 1}) a.PropertyWrite(ch, 0x1400, 1);
        a.DbgLevelSet(10);
        r.flow->answer = false;
        a.free = 8;
        fwtest::gPrinted.clear();
        r.frame(11, 0, 2, 0x02000010, 3, 0, true);  // channel 0's, tag 16: in turn
        r.frame(10, 1, 2, 0x02000005);              // held: channel 1's tags never name it
        r.frame(12, 1, 2, 0x02000006);              // 5 is more than 10 behind 16
        r.settle();
        for (const auto& q : r.flow->requests) sent.push_back(q.frame);
        processed = a.processed.size();
        a.ChannelStop(0, -1);
        a.ChannelStop(1, -1);
        for (uint64_t ch : {0, 1}) a.BindOutput(ch, 0, CAlgoControl::kOutFlowStill, nullptr);
        back = r.allBack();
    });
    EXPECT_EQ(sent, (std::vector<uint32_t>{11, 10}));
    EXPECT_EQ(processed, 3u);  // the third still ran after the flush
    EXPECT_EQ(Camera::count("Flush outgoing Q: ch=1, frame=10, tag=5,16\n"), 1u);
    EXPECT_TRUE(back);
}

TEST(AlgoControl, FramesForAStoppedChannelAndMessagesItDoesNotTakeGiveTheirBuffersBack) {
    Camera c;
    bool back = false;
    uint32_t refused = 0;
    c.run([&] {
        Rig r;
        fwtest::gPrinted.clear();
        r.frame(5, 1);   // names channel 1, which is not started
        r.frame(6, 99);  // names no channel
        CPipe odd("Odd", nullptr, 4);
        r.algo->BindInput(4, 1, 10, &odd);  // an input the filter does not handle
        CBuffer* b = r.frames.Get(0);
        ruzMsg m;
        m.SetBuffers(0, 1, &b);
        odd.Post(&m, 0);
        b->Release(false, false);
        r.settle();
        r.algo->BindInput(4, 1, 10, nullptr);
        refused = r.algo->Counts(1).refused + r.algo->Counts(4).refused;
        back = r.allBack();
    });
    EXPECT_EQ(Camera::count("AlgoCtrl: Channel 1 has stopped! Drop frame 5 bStillCap 0\n"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: frame on ch 4 without a channel's metadata\n"), 1u);
    EXPECT_EQ(refused, 2u);
    EXPECT_TRUE(back);
}

// Highlight recovery runs on a SIFR frame with its map and frame buffers
// (7 and 3) and the channel's switch for the frame's kind; the flow then
// gets both. A recovery or video-HDR frame without SIFR loses both flags.
TEST(AlgoControl, HighlightRecoveryGoesToTheFlowOnlyOnASifrFrameWithItsBuffersAndSwitch) {
    struct Case {
        const char* name;
        uint8_t sifr, hr, vhdr;
        uint32_t buffers;
        bool switchOn;
        bool sent;  // buffers 4 and 5 of the request, the record's flag
        bool warned;
    };
    const Case cases[] = {
        {"SIFR, buffers and switch", 1, 1, 0, 8, true, true, false},
        {"switch off", 1, 1, 0, 8, false, false, false},
        {"no buffer 7", 1, 1, 0, 7, true, false, false},
        {"no SIFR", 0, 1, 0, 8, true, false, true},
        {"video HDR without SIFR", 0, 0, 1, 8, true, false, true},
    };
    for (const Case& k : cases) {
        Camera c;
        FlowModel::sRequest got{};
        bool back = false;
        c.run([&] {
            Rig r;
            r.algo->HREnable(4, k.switchOn, 0);
            r.tweak = [&](sMetaData& m) { m.sifr = k.sifr, m.hrFlag = k.hr, m.hostCopy.vhdr = k.vhdr; };
            fwtest::gPrinted.clear();
            r.frame(10, 4, 0, 0, k.buffers);
            r.settle();
            if (!r.flow->requests.empty()) got = r.flow->requests.back();
            back = r.allBack();
        });
        EXPECT_EQ(got.present[4] && got.present[5], k.sent) << k.name;
        EXPECT_EQ(got.hr != 0, k.sent) << k.name;
        EXPECT_EQ(got.vhdr, k.sifr ? k.vhdr : 0) << k.name;
        EXPECT_EQ(Camera::count("ch 4 HR/vHDR cannot be on for non SIFR config!!\n"), k.warned ? 1u : 0u) << k.name;
        EXPECT_TRUE(back) << k.name;
    }
}

// A still says what it joins its queue with: its roles, tag, flash and
// recovery flags, the channel's state and requests, its modes and the
// stills in flight.
TEST(AlgoControl, AStillSaysWhatItJoinsItsQueueWith) {
    Camera c;
    c.run([&] {
        Rig r;
        r.tweak = [](sMetaData& m) { m.flashCapture = 1; };
        fwtest::gPrinted.clear();
        r.frame(7, 4, CAlgoControl::kFrameStill, 0x2000123, 3, 0, true, 0, 2u << 12);
        r.settle();
    });
    EXPECT_EQ(Camera::count("Algo: ch=4,frame=7,sMS=0,pMS=1,syncTag=291,flash=1,hrOn=0,state=1,mpOn=0,msOn=0,mp=2,"
                            "ms=0,s=1\n"),
              1u)
        << fwtest::gPrinted;
}

// Returned statistics wake the still flow while a still is in flight:
// the flow of the channel whose next frame starts, else the returning
// one's; with no still in flight none is woken.
TEST(AlgoControl, ReturnedStatisticsWakeTheStillFlowWhileAStillIsInFlight) {
    Camera c;
    std::vector<uint64_t> afterPreview, afterStill;
    c.run([&] {
        Rig r;
        r.frame(20, 4);
        r.settle();
        afterPreview = r.algo->stillWakes;
        r.frame(21, 4, CAlgoControl::kFrameStill);
        r.settle();
        afterStill = r.algo->stillWakes;
    });
    EXPECT_TRUE(afterPreview.empty());
    EXPECT_EQ(afterStill, (std::vector<uint64_t>{4}));
}

// A registration's warp matrix wakes the filter; with the temporal
// filter's trace bit on it is printed with its frame, channel, status and
// rows (result 0 on input 13, result 1 on input 14).
TEST(AlgoControl, AWarpMatrixIsPrintedWhileTheTemporalFiltersTraceBitIsOn) {
    Camera c;
    std::string quiet;
    bool back = false;
    c.run([&] {
        Rig r;
        CPipe tf("NCC2AlgoTf", nullptr, 4), vhdr("NCC2AlgoVhdr", nullptr, 4);
        r.algo->BindInput(4, 1, CAlgoControl::kInWarpTf, &tf);
        r.algo->BindInput(4, 1, CAlgoControl::kInWarpVhdr, &vhdr);
        const auto post = [&](CPipe& p) {
            CBuffer* b = r.frames.Get(0);
            sMetaData m = {};
            m.frameNumber = 31, m.channel = 4;
            m.registration[0] = {{1, 0, 2, 0, 1, 3, 0, 0, 1}, 14, 0.5f, {}};
            m.registration[1] = {{2, 0, 0, 0, 2, 0, 0, 0, 1}, 4, 0.25f, {}};
            memcpy(b->BlockAddress(0), &m, sizeof m);
            ruzMsg msg;
            msg.SetBuffers(0, 1, &b);
            p.Post(&msg, 0);
            b->Release(false, false);
            r.settle();
        };
        fwtest::gPrinted.clear();
        post(tf);
        quiet = fwtest::gPrinted;
        r.algo->PropertyWrite(4, 0x1418, 0x10A);
        fwtest::gPrinted.clear();
        post(tf);
        post(vhdr);
        r.algo->BindInput(4, 1, CAlgoControl::kInWarpTf, nullptr);
        r.algo->BindInput(4, 1, CAlgoControl::kInWarpVhdr, nullptr);
        back = r.allBack();
    });
    EXPECT_EQ(quiet.find("warp matrix"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("AlgoCtrl receive warp matrix frame=31,ch=4 status=14 (vHDR EV0 / TF step)\n"
                                    "[1.000000 0.000000 2.000000]\n[0.000000 1.000000 3.000000]\n"
                                    "[0.000000 0.000000 1.000000]\n"),
              std::string::npos)
        << fwtest::gPrinted;
    EXPECT_NE(fwtest::gPrinted.find("AlgoCtrl receive warp matrix frame=31,ch=4 status=4 (vHDR EVm step)\n"
                                    "[2.000000 0.000000 0.000000]\n"),
              std::string::npos)
        << fwtest::gPrinted;
    EXPECT_TRUE(back);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(AlgoControl, BuiltCommandsSetTheirStateAndRefuseWhatTheirTablesDoNotHold) {
    Camera c;
    uint32_t mask = 0, members = 0;
    std::vector<uint64_t> required;
    bool still = false;
    std::vector<bool> units;
    c.run([&] {
        Rig r;
        TestAlgo& a = *r.algo;
        a.free = 0;
        r.frame(1, 4);  // waits in channel 4's queue
        fwtest::gPrinted.clear();
        a.MSControlEnable(0b10101);
        mask = a.MsMask(), members = a.MsMembers();
        a.SetMetaDataRequired(4, 3, true, 1);
        a.SetMetaDataRequired(4, 69, true, 1);  // kind modulo 64: bit 5
        a.SetMetaDataRequired(4, 3, false, 1);
        a.SetMetaDataRequired(4, 7, true, 2);  // no use case 2
        a.SetMetaDataRequired(9, 7, true, 0);  // no channel 9
        required = {a.MetaDataRequired(4, 0), a.MetaDataRequired(4, 1)};
        a.PropertyWrite(4, 0x1417, 1);
        a.PropertyWrite(4, 0x1400, 1);
        still = a.CaptureType5AsStill();
        a.StatEnable(4, 1, true);
        a.StatEnable(4, 2, true);  // no unit 2
        units = {a.StatUnitEnabled(4, 0), a.StatUnitEnabled(4, 1), a.StatUnitEnabled(3, 1)};
        a.StatEnable(4, 1, false);
        units.push_back(a.StatUnitEnabled(4, 1));
        a.ChannelStop(4, -1);
    });
    EXPECT_EQ(mask, 0b10101u);
    EXPECT_EQ(members, 3u);
    EXPECT_EQ(Camera::count("WRN: there are frames pending in the preview input queue, ch=4\n"), 1u);
    EXPECT_EQ(Camera::count("pending in the"), 1u);
    EXPECT_EQ(required, (std::vector<uint64_t>{0, 1ull << 5}));
    EXPECT_EQ(Camera::count("ALGO ERR: metadata use case 2 of ch 4\n"), 1u);
    EXPECT_EQ(Camera::count("ALGO ERR: command 204 for no channel (9)\n"), 1u);
    EXPECT_TRUE(still);
    EXPECT_EQ(Camera::count("not built yet"), 0u);
    EXPECT_EQ(units, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(Camera::count("ALGO ERR: statistics unit 2 of ch 4\n"), 1u);
}

// A finger-occlusion result is due on the members of the synchronised
// processing (their pair flags unset) and on no other channel; a stop of
// the members' processing leaves the next result due nowhere.
TEST(AlgoControl, FingerOcclusionResultIsDueOnTheSynchronisedMembers) {
    Camera c;
    std::vector<bool> due;
    c.run([&] {
        Rig r;
        TestAlgo& a = *r.algo;
        const struct {
            int32_t value;
            float score;
            uint8_t result, pad[3];
        } res{200, 0.8f, 1, {}};
        a.MSControlEnable(0b11);
        a.FODDataProcess(0, &res, sizeof res);
        for (uint64_t ch : {0, 1, 4}) due.push_back(a.FODReportPending(ch));
        r.algo->StreamStopParamReset(0);
        r.algo->StreamStopParamReset(1);
        a.MSControlEnable(0);
        a.FODDataProcess(0, &res, sizeof res);
        for (uint64_t ch : {0, 1, 4}) due.push_back(a.FODReportPending(ch));
    });
    EXPECT_EQ(due, (std::vector<bool>{true, true, false, false, false, false}));
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The task's wake-up semaphore comes with its signal: a filter gone leaves
// both pools as they were.
TEST(AlgoControl, AFilterGoneGivesBackItsSemaphoreAndSignal) {
    Camera c;
    std::vector<uint64_t> before, after;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        constexpr int kHeld = 32;  // others' signals out: one given back too many shows
        for (int i = 0; i < kHeld; ++i) CSignalPool::instance->Acquire();
        auto counts = [] {
            return std::vector<uint64_t>{CSignalPool::instance->Free(), CSemaphorePool::instance->Available()};
        };
        before = counts();
        for (int i = 0; i < 2; ++i) delete new TestAlgo;
        after = counts();
        for (int i = 0; i < kHeld; ++i) CSignalPool::instance->Return();
        delete registry;
    });
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A flush returns every sent frame's request and releases its buffers.
TEST(AlgoControl, FlushSentQueueReturnsEverySentRequest) {
    Camera c;
    std::vector<int32_t> returned;
    CAlgoControl::sQueueSizes sent{};
    bool back = false;
    c.run([&] {
        Rig r;
        r.flow->answer = false;  // the frames stay sent
        r.frame(1, 4);
        r.frame(2, 4);
        r.algo->Stop();  // nothing else runs on the filter meanwhile
        r.algo->Flush(4);
        sent = r.algo->QueueSizes(4);
        returned = r.algo->returned;
        r.algo->Start();
        back = r.allBack();
    });
    EXPECT_EQ(returned, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(sent.sent, 0u);
    EXPECT_TRUE(back);
}

// An output change waits for the frames in flight at its call: at once
// with none, else until the last of them is back with its statistics.
TEST(AlgoControl, AnOutputChangeWaitReturnsOnceTheFramesInFlightAreBack) {
    Camera c;
    static TestAlgo* algo = nullptr;
    static volatile int done = 0;
    int atOnce = -1;
    bool held = false, released = false;
    c.run([&] {
        Rig r;
        atOnce = r.algo->WaitOutputStreamChangeReady(4);
        r.flow->answer = false;
        r.frame(100, 4);
        algo = r.algo;
        done = 0;
        ZIV_thread_create(
            "waiter", [](void*) { done = algo->WaitOutputStreamChangeReady(4) == 0 ? 1 : 2; }, nullptr, nullptr, 8192,
            25);
        r.settle();
        held = done == 0 && r.algo->OutputChangeWaiting();
        r.flow->answerNow();
        r.settle();
        released = done == 1 && !r.algo->OutputChangeWaiting();
    });
    EXPECT_EQ(atOnce, 0);
    EXPECT_TRUE(held);
    EXPECT_TRUE(released);
}

// A wait whose frames never come back gives up within the controller's
// 2 s watchdog (-1), not never; the channel's stop then ends the wait.
TEST(AlgoControl, AnOutputChangeWaitThatNeverCompletesIsBounded) {
    Camera c;
    static TestAlgo* algo = nullptr;
    static volatile int done = 0;
    bool heldAtOneAndAHalf = false, gaveUpBeforeTwo = false, waitingAfterStop = true;
    c.run(
        [&] {
            Rig r;
            r.flow->answer = false;
            r.frame(100, 4);
            algo = r.algo;
            done = 0;
            ZIV_thread_create(
                "waiter", [](void*) { done = algo->WaitOutputStreamChangeReady(4) == 0 ? 1 : 2; }, nullptr, nullptr,
                8192, 25);
            r.settle();
            thrd_sleep(1500000);
            heldAtOneAndAHalf = done == 0;
            thrd_sleep(400000);
            gaveUpBeforeTwo = done == 2;
            r.algo->ChannelStop(4, -1);
            waitingAfterStop = r.algo->OutputChangeWaiting();
            r.flow->answerNow();
            r.settle();
        },
        4000000);
    EXPECT_TRUE(heldAtOneAndAHalf);
    EXPECT_TRUE(gaveUpBeforeTwo);
    EXPECT_FALSE(waitingAfterStop);
}

}  // namespace
}  // namespace camtest
