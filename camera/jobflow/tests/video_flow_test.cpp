// The video flow's job cycle against a played engine: the test takes the
// place of the engine's requests (each recorded) and of its completions
// (the flow's own callback), and reads what leaves the flow's pins 0 and 1
// as a sink and algorithm control would.
#include <string.h>

#include <vector>

#include "camera/engine/engine_client.h"
#include "camera/engine/tests/engine_rig.h"
#include "camera/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace jobflow;

struct Go {
    uint32_t source, reqIdx, slot, jobId;
    bool chained;
};

class PlayedFlow : public CVideoFlowRidez {
public:
    using CVideoFlowRidez::CVideoFlowRidez;
    int EngineGo(sChannelInfoBase*, uint32_t source, uint32_t reqIdx, uint32_t slot, uint32_t jobId,
                 bool chained) override {
        gos.push_back({source, reqIdx, slot, jobId, chained});
        return 0;
    }
    std::vector<Go> gos;
};

constexpr unsigned long kPlane = 640 * 480, kAlign = 64, kStride = 640;

struct Bench {
    CIspEngineClientRidez client{"Client", nullptr, 2};
    unsigned long nv12Sizes[2] = {kPlane, kPlane / 2}, nv12Aligns[2] = {kAlign, kAlign}, nv12Strides[2] = {kStride, kStride};
    unsigned long oneSize = 0x4000, oneAlign = kAlign, oneStride = 0;
    CBufferPoolStatic out{"Out", nullptr, 2, 2, nv12Sizes, nv12Aligns, nv12Strides};
    CBufferPoolStatic frames{"Frames", nullptr, 40, 1, &oneSize, &oneAlign, &oneStride};
    CBufferPoolStatic alg{"Alg", nullptr, 8, 1, &oneSize, &oneAlign, &oneStride};
    CBufferPoolStatic stats{"Stats", nullptr, 4, 1, &oneSize, &oneAlign, &oneStride};
    CPipe requests{"AlgoOutVFlow", nullptr, 12}, acks{"ISPEngeVFlowACK", nullptr, 6};
    CPipe frameOut{"VFlowFrameOut", nullptr, 8}, algOut{"VFlowAlgDataOut", nullptr, 8}, syncOut{"VFlowSyncBufOut", nullptr, 4};
    CObject reader{"Reader", nullptr};
    PlayedFlow flow{"VFlow", nullptr, 40, 2, 2};
    uint32_t reqIdx = client.AllocateReqIndex();

    explicit Bench(bool bindAcks = true) {
        flow.BindInput(0, 0, 0, &requests);
        if (bindAcks) flow.BindInput(0, 0, 1, &acks);
        flow.BindOutput(0, 0, 0, &frameOut);
        flow.BindOutput(0, 0, 1, &algOut);
        flow.BindOutput(0, 0, 2, &syncOut);
        for (CPipe* p : {&frameOut, &algOut, &syncOut}) p->AttachFilter(&reader);
        flow.BindBufferPool(0, 0, 0, &out);
        flow.BindBufferPool(0, 0, 6, &alg);
        flow.BindBufferPool(0, 0, 12, &stats);
        flow.Start();
        flow.ChannelStart(0);
    }
    ~Bench() {
        flow.ChannelStop(0, -1);
        for (unsigned long pin = 0; pin < 3; ++pin) flow.BindInput(0, 0, pin, nullptr);
        for (unsigned long pin = 0; pin < 3; ++pin) flow.BindOutput(0, 0, pin, nullptr);
        Drain(frameOut);
        Drain(algOut);
        Drain(syncOut);
        client.ReturnReqIndex(reqIdx);
    }
    static void Drain(CPipe& p) {
        ruzMsg m;
        while (p.Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount() && i < 14; ++i)
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
    }
    // Set-up and start of channel 0: one NV12 stream to the sink.
    int Setup(uint32_t pplMode = 0, uint32_t dstEn = 1u << kDstBes | 1u << kDstStats0, bool withClient = true,
              uint8_t streams = 1) {
        sFlowBaseSetupInfo s{};
        s.input = {0, 0, 640, 480, 14, 0, 255, 0, 0, 0, {}, 0, 0, 640, 480, 255, {}};
        s.pplMode = pplMode;
        s.passes = 1;
        s.numOutStrm = streams;
        s.engineClient = withClient ? &client : nullptr;
        s.dstEn = dstEn;
        s.outStrm[0] = {0, 0, 640, 480, 20, 0, 1, 0, {}};
        s.outStrm[1] = s.outStrm[0];
        const int r = flow.SetupFlow(&s, 0);
        if (r) return r;
        flow.ConfigOutStreamSelect(0, 0, 0, true, true);
        return flow.StartFlow(static_cast<int16_t>(reqIdx), 0, nullptr, 0);
    }
    // A request of three buffers (raw, metadata, host metadata) and the raw
    // statistics input at position 7 when asked.
    void Request(uint32_t frame, uint8_t pass = 0, uint8_t step = 0, bool statsRaw = false) {
        CBuffer* b[8] = {frames.Get(0), frames.Get(0), frames.Get(0)};
        if (statsRaw) b[7] = frames.Get(0);
        sFrameExtraInfo x{};
        x.frameNumber = frame;
        x.passIndex = pass;
        x.stepIndex = step;
        ruzMsg m;
        m.SetBuffers(0, statsRaw ? 8 : 3, b, sizeof x, &x);
        requests.Post(&m, 0);
        for (CBuffer* p : b)
            if (p) p->Release(false, false);  // the pipe holds them now
        settle();
    }
    void Ack(uint32_t jobId) {
        EXPECT_EQ(CFlowBase::IspEngineCallback(&flow, 0, kDoneSourceB, reqIdx, jobId), 0);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) ZIV_scheduler_pause(200);
    }
    sChannelInfoRidez* ch0() const { return flow.ChannelRidez(0); }
};

struct FrameOut {
    bool got = false;
    CBuffer* slots[8] = {};
    sFrameOutExtra extra{};
};

FrameOut TakeFrame(CPipe& p) {
    FrameOut f;
    ruzMsg m;
    if (p.Pend(&m, 0) != 0) return f;
    f.got = m.BufferCount() == 8;
    memcpy(f.slots, m.Buffers(), sizeof f.slots);
    memcpy(&f.extra, m.Extra(), sizeof f.extra);
    for (CBuffer* b : f.slots)
        if (b) b->Release(false, false);
    return f;
}

template <typename Body>
void OnEngine(Body body) {
    Engine e;
    e.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            CIspEngineClientRidez::InitShared(3);
            body();
            CIspEngineClientRidez::DestroyShared();
            delete registry;
        },
        3, 1);
    ASSERT_TRUE(e.ready);
    if (::testing::Test::HasFailure()) fprintf(stderr, "%s\n", fwtest::gPrinted.c_str());
}

TEST(VideoFlow, AFrameRunsOneRequestAndLeavesOnItsAcknowledgementThenEveryBufferGoesBack) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        EXPECT_EQ(b.flow.State(0), CFlowBase::kRunning);
        b.Request(1);
        ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
        const Go g = b.flow.gos[0];
        EXPECT_EQ(g.source, 5u);  // SENS0_DMA: channel 0's raw frame from memory
        EXPECT_EQ(g.reqIdx, b.reqIdx);
        EXPECT_FALSE(g.chained);
        EXPECT_EQ(g.jobId, JobId(b.flow.FlowNumber(), 0, 0, 0, 0));
        EXPECT_EQ(b.ch0()->jobPendingCnt, 1u);
        EXPECT_FALSE(TakeFrame(b.frameOut).got);  // nothing before the engine is done

        b.Ack(g.jobId);
        const FrameOut f = TakeFrame(b.frameOut);
        if (!f.got) b.flow.Info();
        ASSERT_TRUE(f.got) << fwtest::gPrinted << b.frameOut.Posted() << " " << b.acks.Posted();
        EXPECT_NE(f.slots[0], nullptr);  // the BES picture, marked to the sink
        EXPECT_EQ(f.slots[0]->Pool(), &b.out);
        EXPECT_EQ(f.slots[4]->Pool(), &b.frames);  // the raw input
        EXPECT_EQ(f.extra.frameNumber, 1u);
        EXPECT_EQ(f.extra.width, 640u);
        EXPECT_EQ(f.extra.height, 480u);
        ruzMsg alg;
        ASSERT_EQ(b.algOut.Pend(&alg, 0), 0);
        ASSERT_EQ(alg.BufferCount(), 1u);
        sAlgDataExtra ax{};
        memcpy(&ax, alg.Extra(), sizeof ax);
        EXPECT_EQ(ax.frameNumber, 1u);
        EXPECT_EQ(ax.dropped, 0u);
        CBuffer* record = alg.Buffers()[0];
        sAlgDataRecord rec{};
        memcpy(&rec, record->BlockAddress(0), sizeof rec);
        EXPECT_EQ(rec.buffers[3] ? rec.buffers[3]->Pool() : nullptr, &b.stats);  // statsBuf0 of pipe 0
        for (CBuffer* x : rec.buffers)
            if (x) x->Release(false, false);
        record->Release(false, false);
        EXPECT_EQ(b.ch0()->jobPendingCnt, 0u);
        EXPECT_EQ(b.ch0()->jobDoneCnt, 1u);
        EXPECT_EQ(b.out.BufferInPoolGet(), 2);
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
        EXPECT_EQ(b.stats.BufferInPoolGet(), 4);
        EXPECT_EQ(b.ch0()->dmaMgrQ->Count(), 7u);
        EXPECT_EQ(b.flow.JobsFree(), 20u);
    });
}

TEST(VideoFlow, AnAcknowledgementNamingTheOtherFlowIsRefusedAndNotPosted) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        const uint64_t before = b.acks.Posted();
        const uint32_t other = JobId(b.flow.FlowNumber() ^ 1, 0, 0, 0, 0);
        EXPECT_EQ(CFlowBase::IspEngineCallback(&b.flow, 0, kDoneSourceA, 0, other), 1);
        EXPECT_EQ(b.acks.Posted(), before);
    });
}

TEST(VideoFlow, WithoutAFreeSlotAndNothingInFlightTheChannelWaitsAndTheTenthRequestDropsTheOldest) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(0, 1u << kDstBes, false), 0);  // no engine client: no DMA-manager slot
        ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(1, 2, 0, 1, 0), 0);  // pass 0 of 2: not final
        for (uint32_t f = 1; f <= 9; ++f) b.Request(f);
        EXPECT_EQ(b.ch0()->inFrameQ->Count(), 9u);
        EXPECT_EQ(b.ch0()->framesInFlight, 0u);
        EXPECT_EQ(Camera::count("inputFrameBufQ is full"), 0u);
        b.Request(10);
        EXPECT_EQ(b.ch0()->inFrameQ->Count(), 9u);
        EXPECT_EQ(Camera::count("inputFrameBufQ is full (0,10), drop frame=1 (0) 0 0"), 1u) << fwtest::gPrinted;
        EXPECT_TRUE(b.flow.gos.empty());
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40 - 27);  // the dropped request gave its three back
    });
}

}  // namespace
}  // namespace camtest
