// A pass's hand-over to its flow, the video flow for a preview and the
// still flow for a still: the channel's first frame of the kind sets that
// flow up for the frame's input and starts it with the pass's request,
// later frames only update the request, and the channel's stop takes the
// flow back to ready so that the next start sets it up anew; a frame
// without a size sets nothing up, and the other flow is never touched. The
// input is the frame's size (its metadata record) in the capture's packed
// 14-bit format.
#include <string.h>

#include <vector>

#include "camera/control/algo/algo_ridez.h"
#include "camera/frame/blocksetup/main_dest.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

struct Probe : CAlgoControlRidez {
    Probe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) {}
    using CAlgoControlRidez::ChannelStopped;
    using CAlgoControlRidez::Desc;
    using CAlgoControlRidez::ResetDMAEnableState;
    using CAlgoControlRidez::SendReqToFlow;
    using CAlgoControlRidez::SendReqToStillFlow;
    void Send(bool still, uint64_t ch, sEntry* e) { still ? SendReqToStillFlow(ch, e) : SendReqToFlow(ch, e); }
    bool Started(bool still, uint64_t ch) const { return still ? StillFlowStarted(ch) : FlowStarted(ch); }
};

// A frame entry: raw and metadata buffers, the record naming its size.
CMsgQueue::sEntry Frame(CBufferPool& pool, uint16_t w, uint16_t h) {
    CMsgQueue::sEntry e{};
    e.kind = eCListMsgBuffRef;
    e.ref.extraLength = 40;
    e.count = 2;
    e.ref.buffers[0] = pool.Get(0);
    e.ref.buffers[1] = pool.Get(0);
    sMetaData m{};
    m.width = w, m.height = h;
    memcpy(e.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
    return e;
}

void Free(CMsgQueue::sEntry& e) {
    for (unsigned long i = 0; i < e.count; ++i) e.ref.buffers[i]->Release(false, false);
}

constexpr uint32_t kCh = 4;

// The flow of a kind and the other flow started on channel kCh, algorithm
// control bound to both, and frame buffers for the records.
struct Rig {
    CIspEngineClientRidez& client;
    Probe& algo;
    CVideoFlowRidez& flow;
    CVideoFlowRidez& other;
    CBufferPoolStatic& frames;
};

// Runs `body` on the rig, takes the rig down, then runs `after` (what must
// outlive the flows: request indices, frames). False when the engine did
// not come up.
template <typename Body, typename After>
bool WithFlows(bool still, Body body, After after) {
    Engine e;
    e.run_with_client(
        [&](CIspEngineClientRidez& client) {
            CVideoFlowRidez flow(still ? "SFlow" : "VFlow", nullptr, 40, 6, 6);
            CVideoFlowRidez other(still ? "VFlow" : "SFlow", nullptr, 40, 6, 6);
            for (CVideoFlowRidez* x : {&flow, &other}) x->Start(), x->ChannelStart(kCh);
            Probe algo;
            algo.Start();
            algo.DownstreamInit(kCh, still ? &other : &flow, still ? &flow : &other, &client);
            static constexpr unsigned long kSize = 8192, kAlign = 64, kStride = 0;
            static_assert(sizeof(sMetaData) <= kSize);
            CBufferPoolStatic frames("Frames", nullptr, 4, 1, &kSize, &kAlign, &kStride);
            Rig rig{client, algo, flow, other, frames};
            body(rig);
            flow.StopFlow(kCh);
            flow.ExitFlow(kCh, false);
            algo.Stop();
            for (CVideoFlowRidez* x : {&flow, &other}) x->ChannelStop(kCh, -1), x->Stop();
            after(rig);
        },
        8, 4);
    return e.ready;
}

// The rig with one 640 x 480 frame and one request index, given to the
// channel's descriptor; both go back after the rig is taken down.
template <typename Body>
bool WithOneFrame(bool still, Body body) {
    CMsgQueue::sEntry f{};
    uint32_t request = 0;
    return WithFlows(
        still,
        [&](Rig& rig) {
            f = Frame(rig.frames, 640, 480);
            request = rig.client.AllocateReqIndex();
            rig.algo.Desc(kCh)->requestIndex = static_cast<int32_t>(request);
            body(rig, f);
        },
        [&](Rig& rig) {
            rig.client.ReturnReqIndex(request);
            Free(f);
        });
}

TEST(RidezSendFlow, TheFirstFrameOfAKindSetsItsFlowUpAndStartsItLaterFramesUpdateTheRequest) {
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "still" : "preview");
        struct Seen {
            int afterEmpty = -1, afterFirst = -1, afterSecond = -1, afterStop = -1, afterRestart = -1;
            int16_t firstReq = -1, secondReq = -1, restartReq = -1, r1 = -1, r2 = -1;
            uint32_t width = 0, height = 0, source = 0, dmaFmt = 0, packType = 1, streams = 0, streamWidth = 0;
            uint8_t streamFlags = 0;
            bool started = false, stoppedFlag = true;
            int other = -1;
        } s;
        CMsgQueue::sEntry f{}, empty{};
        uint32_t r1 = 0, r2 = 0;
        const bool ready = WithFlows(
            still,
            [&](Rig& rig) {
                auto& [client, algo, flow, other, frames] = rig;
                constexpr uint32_t ch = kCh;
                auto* d = algo.Desc(ch);
                f = Frame(frames, 640, 480);
                r1 = client.AllocateReqIndex(), r2 = client.AllocateReqIndex();
                s.r1 = static_cast<int16_t>(r1), s.r2 = static_cast<int16_t>(r2);
                d->requestIndex = static_cast<int32_t>(r1);
                empty = Frame(frames, 0, 480);
                algo.Send(still, ch, &empty);
                CMsgQueue::sEntry bare = f;
                bare.count = 1;  // no metadata record: no size
                algo.Send(still, ch, &bare);
                s.afterEmpty = flow.State(ch);
                algo.Send(still, ch, &f);
                s.afterFirst = flow.State(ch);
                s.started = algo.Started(still, ch);
                const auto* c = flow.ChannelRidez(ch);
                s.firstReq = c->lastReqIdx;
                s.width = c->inStrm.width, s.height = c->inStrm.height;
                s.source = c->inStrm.source, s.dmaFmt = c->inStrm.dmaFmt, s.packType = c->inStrm.packType;
                s.streams = c->numBesOutStrm, s.streamWidth = c->outStrm[0][0].width;
                s.streamFlags = c->outStrm[0][0].flags;
                s.other = other.State(ch);
                d->requestIndex = static_cast<int32_t>(r2);
                algo.Send(still, ch, &f);
                s.afterSecond = flow.State(ch);
                s.secondReq = c->lastReqIdx;
                algo.ChannelStopped(ch);
                s.afterStop = flow.State(ch);
                s.stoppedFlag = algo.Started(still, ch);
                d->requestIndex = static_cast<int32_t>(r1);
                algo.Send(still, ch, &f);
                s.afterRestart = flow.State(ch);
                s.restartReq = c->lastReqIdx;
            },
            [&](Rig& rig) {
                rig.client.ReturnReqIndex(r1);
                rig.client.ReturnReqIndex(r2);
                Free(f);
                Free(empty);
            });
        ASSERT_TRUE(ready);
        EXPECT_EQ(s.afterEmpty, CFlowBase::kReady);  // an empty frame, or one without a record, sets nothing up
        EXPECT_EQ(s.afterFirst, CFlowBase::kRunning);
        EXPECT_TRUE(s.started);
        EXPECT_EQ(s.width, 640u);
        EXPECT_EQ(s.height, 480u);
        EXPECT_EQ(s.source, 9u);    // the channel's own raw source
        EXPECT_EQ(s.dmaFmt, 3u);    // RAW14
        EXPECT_EQ(s.packType, 0u);  // packed
        EXPECT_EQ(s.streams, 1u);
        EXPECT_EQ(s.streamWidth, 640u);
        EXPECT_TRUE(s.streamFlags & jobflow::kStrmToSink);
        EXPECT_EQ(s.other, CFlowBase::kReady);
        EXPECT_EQ(s.afterSecond, CFlowBase::kRunning);
        EXPECT_EQ(s.firstReq, s.r1);
        EXPECT_EQ(s.secondReq, s.r2);  // the update reached the flow
        EXPECT_EQ(s.afterStop, CFlowBase::kReady);
        EXPECT_FALSE(s.stoppedFlag);
        EXPECT_EQ(s.afterRestart, CFlowBase::kRunning);
        EXPECT_EQ(s.restartReq, s.r1);
    }
}

// Destinations going to none (or back) set the running flow up anew; a
// change between two sets reaches it as its new path.
TEST(RidezSendFlow, DestinationsToNoneRestartTheFlowOtherChangesReachItsPath) {
    Engine e;
    uint32_t mode[3] = {}, path[3] = {};
    int state[3] = {};
    e.run_with_client(
        [&](CIspEngineClientRidez& client) {
            CVideoFlowRidez flow("VFlow", nullptr, 40, 6, 6);
            constexpr uint32_t ch = 4;
            flow.Start(), flow.ChannelStart(ch);
            Probe algo;
            algo.Start();
            algo.DownstreamInit(ch, &flow, nullptr, &client);
            static constexpr unsigned long kSize = 8192, kAlign = 64, kStride = 0;
            CBufferPoolStatic frames("Frames", nullptr, 4, 1, &kSize, &kAlign, &kStride);
            CMsgQueue::sEntry f = Frame(frames, 640, 480);
            const uint32_t r1 = client.AllocateReqIndex();
            algo.Desc(ch)->requestIndex = static_cast<int32_t>(r1);
            ridez::sBlockState& b = *algo.Blocks(ch);
            const auto* c = flow.ChannelRidez(ch);
            const uint32_t sets[3] = {ridez::kDestMain, ridez::kDestMain | ridez::kDestDualRaw, 0};
            for (uint32_t i = 0; i < 3; ++i) {
                b.outputFlags = sets[i];
                algo.Send(false, ch, &f);
                mode[i] = c->pplMode, path[i] = c->dstEn, state[i] = flow.State(ch);
            }
            flow.StopFlow(ch);
            flow.ExitFlow(ch, false);
            algo.Stop();
            flow.ChannelStop(ch, -1), flow.Stop();
            client.ReturnReqIndex(r1);
            Free(f);
        },
        8, 4);
    ASSERT_TRUE(e.ready);
    const uint32_t full = ridez::ProcessingPathWord(ridez::kDestMain, false, false);
    EXPECT_EQ(mode[0], 0u);
    EXPECT_EQ(path[0] & full, full);
    EXPECT_EQ(mode[1], 0u);
    EXPECT_TRUE(path[1] >> jobflow::kDstRscl1 & 1);  // the second raw scaler joined the running flow
    EXPECT_EQ(mode[2], 3u);                          // set up anew: nothing to process
    for (int s : state) EXPECT_EQ(s, CFlowBase::kRunning);
}

// A still of another size reaches the running still flow as its input and
// its output stream; a change of the still's destinations as its path.
TEST(RidezSendFlow, ALaterStillOfAnotherSizeOrPathReachesTheRunningStillFlow) {
    uint32_t inWidth[2] = {}, outWidth[2] = {}, path[2] = {};
    int state = -1;
    CMsgQueue::sEntry big{}, small{};
    uint32_t r1 = 0;
    const bool ready = WithFlows(
        true,
        [&](Rig& rig) {
            auto& [client, algo, still, video, frames] = rig;
            constexpr uint32_t ch = kCh;
            big = Frame(frames, 640, 480), small = Frame(frames, 320, 240);
            r1 = client.AllocateReqIndex();
            algo.Desc(ch)->requestIndex = static_cast<int32_t>(r1);
            ridez::sBlockState& b = *algo.Blocks(ch);
            const auto* c = still.ChannelRidez(ch);
            b.stillOutputFlags = ridez::kDestMain;
            algo.Send(true, ch, &big);
            inWidth[0] = c->inStrm.width, outWidth[0] = c->outStrm[0][0].width, path[0] = c->dstEn;
            b.stillOutputFlags = ridez::kDestMain | ridez::kDestDualRaw;
            algo.Send(true, ch, &small);
            inWidth[1] = c->inStrm.width, outWidth[1] = c->outStrm[0][0].width, path[1] = c->dstEn;
            state = still.State(ch);
        },
        [&](Rig& rig) {
            rig.client.ReturnReqIndex(r1);
            Free(big);
            Free(small);
        });
    ASSERT_TRUE(ready);
    EXPECT_EQ(state, CFlowBase::kRunning);
    EXPECT_EQ(inWidth[0], 640u);
    EXPECT_EQ(outWidth[0], 640u);
    EXPECT_EQ(inWidth[1], 320u);
    EXPECT_EQ(outWidth[1], 320u);
    EXPECT_FALSE(path[0] >> jobflow::kDstRscl1 & 1);
    EXPECT_TRUE(path[1] >> jobflow::kDstRscl1 & 1);
}

// Each still hands the still flow its own lens-shading table, as a
// preview does the video flow: the second still's record replaces the
// first's (the flow set up by the first would otherwise keep fetching it).
TEST(RidezSendFlow, EachStillGivesTheStillFlowItsLensShadingTable) {
    const CBuffer* held[2] = {};
    uint32_t length[2] = {};
    CBuffer* tables[2] = {};
    CMsgQueue::sEntry f{};
    uint32_t r = 0;
    const bool ready = WithFlows(
        true,
        [&](Rig& rig) {
            auto& [client, algo, still, video, frames] = rig;
            f = Frame(frames, 640, 480);
            r = client.AllocateReqIndex();
            algo.Desc(kCh)->requestIndex = static_cast<int32_t>(r);
            ridez::sBlockState& b = *algo.Blocks(kCh);
            b.stillOutputFlags = ridez::kDestMain;
            const auto* c = still.ChannelRidez(kCh);
            for (uint32_t k = 0; k < 2; ++k) {
                tables[k] = frames.Get(0);
                b.lsc.applied = true;
                b.lsc.dma = {tables[k], 0x1000u + 0x100u * k, 0x900u + k, 0, 17, 13, 64};
                algo.Send(true, kCh, &f);
                held[k] = c->algData.buffer[jobflow::kAlgLscTable].buffer;
                length[k] = c->algData.buffer[jobflow::kAlgLscTable].length;
            }
        },
        [&](Rig& rig) {
            rig.client.ReturnReqIndex(r);
            Free(f);
            for (CBuffer* t : tables)
                if (t) t->Release(false, false);
        });
    ASSERT_TRUE(ready);
    EXPECT_EQ(held[0], tables[0]);
    EXPECT_EQ(length[0], 0x900u);
    EXPECT_EQ(held[1], tables[1]);
    EXPECT_EQ(length[1], 0x901u);
}

// The still's multi-pass mode reaches the still flow with its pass count,
// and the main stream goes out at the index of the pass that writes it
// (mode 2: 4, mode 4: 3); a multi-step frame writes nothing before its
// last step, which selects the main stream (index 0 with no passes).
TEST(RidezSendFlow, AStillsPassesAndStepsChooseWhereTheStillFlowWritesItsPicture) {
    struct Seen {
        uint32_t mp, ms, passes, steps;
        uint8_t sel[5];
    } seen[4] = {};
    const bool ready = WithOneFrame(true, [&](Rig& rig, CMsgQueue::sEntry& f) {
        auto& [client, algo, still, video, frames] = rig;
        algoctl::sAlgoControlChDescr& d = *algo.Desc(kCh);
        algo.Blocks(kCh)->stillOutputFlags = ridez::kDestMain;
        const auto* c = still.ChannelRidez(kCh);
        auto look = [&](Seen& s) {
            s = {c->mpMode, c->msMode, c->maxPass[c->mpMode], c->maxStep[c->msMode], {}};
            memcpy(s.sel, c->outSel, sizeof s.sel);
        };
        d.mpActive = true, d.mpMode = 2;
        algo.Send(true, kCh, &f);  // set up, then the passes
        look(seen[0]);
        d.mpMode = 4;
        algo.Send(true, kCh, &f);
        look(seen[1]);
        d.mpActive = false, d.mpMode = 0, d.msActive = true, d.msMode = 2, d.stepIndex = 0;
        algo.Send(true, kCh, &f);
        look(seen[2]);
        d.stepIndex = 1;
        algo.Send(true, kCh, &f);
        look(seen[3]);
        d.msActive = false, d.msMode = 0, d.stepIndex = 0;
    });
    ASSERT_TRUE(ready);
    EXPECT_EQ(seen[0].mp, 2u);
    EXPECT_EQ(seen[0].passes, 5u);
    EXPECT_EQ(seen[0].sel[4], 1u) << "main stream at pass 4";
    EXPECT_EQ(seen[1].mp, 4u);
    EXPECT_EQ(seen[1].passes, 4u);
    EXPECT_EQ(seen[1].sel[3], 1u) << "main stream at pass 3";
    EXPECT_EQ(seen[1].sel[4], 0u) << "a new mode starts with no selection";
    EXPECT_EQ(seen[2].mp, 0u);
    EXPECT_EQ(seen[2].ms, 2u);
    EXPECT_EQ(seen[2].steps, 2u);
    EXPECT_EQ(seen[2].sel[0], 0u) << "not the last step: nothing written";
    EXPECT_EQ(seen[3].sel[0], 1u) << "the last step writes the main stream";
}

// A pass whose statistics units were set up tells the flow, at set-up and
// with every later request, where each unit's kinds go: the layout of its
// header; a unit not active this pass sends nothing.
TEST(RidezSendFlow, EachActiveUnitGivesTheFlowItsHeadersLayout) {
    std::vector<uint8_t> header(ridez::kStatsHeader, 0);
    ridez::StatHdrBufferFill(header.data(), 4);
    const jobflow::sFlowBaseStatsBufferInfo want = ridez::StatsBufferInfo(header.data());
    uint32_t atSetup[9][2] = {}, later[9][2] = {}, other[9][2] = {};
    const bool ready = WithOneFrame(false, [&](Rig& rig, CMsgQueue::sEntry& f) {
        Probe& algo = rig.algo;
        CVideoFlowRidez& flow = rig.flow;
        constexpr uint32_t ch = kCh;
        ridez::sBlockState& b = *algo.Blocks(ch);
        b.feStatSetDone = true;
        b.stat[0].active = true;
        uint8_t* kept = b.drv.statsHeader[0];
        b.drv.statsHeader[0] = header.data();
        algo.Send(false, ch, &f);
        const auto* c = flow.ChannelRidez(ch);
        memcpy(atSetup, c->statsConfig[0].layout, sizeof atSetup);
        memcpy(other, c->statsConfig[1].layout, sizeof other);
        memset(const_cast<jobflow::sFlowBaseStatsBufferInfo*>(&c->statsConfig[0])->layout, 0, sizeof later);
        algo.Send(false, ch, &f);
        memcpy(later, c->statsConfig[0].layout, sizeof later);
        b.drv.statsHeader[0] = kept;
    });
    ASSERT_TRUE(ready);
    EXPECT_EQ(memcmp(atSetup, want.layout, sizeof atSetup), 0);
    EXPECT_EQ(memcmp(later, want.layout, sizeof later), 0);
    EXPECT_NE(want.layout[1][1], 0u);
    const uint32_t zero[9][2] = {};
    EXPECT_EQ(memcmp(other, zero, sizeof other), 0);
}

// The units' statistics DMA entries reach each flow as bits of its mask
// word 2, only as they change: at set-up, on a later frame, after a unit
// goes idle, again in full once the flow is set up anew after a stop, and
// all off once no unit was set up.
// The other flow keeps its own shadows and sees nothing. The stop turns
// both flows' enables off.
TEST(RidezSendFlow, StatisticsDmaEntriesSwitchTheirBitsOfMaskWordTwo) {
    constexpr uint32_t kStatBits = 1u << 1 | 1u << 7 | 1u << 8 | 7u << 9 | 3u << 12 | 1u << 30 | 1u << 15 | 3u << 19 |
                                   7u << 21 | 3u << 24 | 1u << 31;
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "still" : "preview");
        uint32_t seen[5] = {}, other = ~0u, shadowAfterStop = ~0u;
        int refused = 0;
        const bool ready = WithOneFrame(still, [&](Rig& rig, CMsgQueue::sEntry& f) {
            Probe& algo = rig.algo;
            CVideoFlowRidez& flow = rig.flow;
            constexpr uint32_t ch = kCh;
            shadowAfterStop = 0;
            ridez::sBlockState& b = *algo.Blocks(ch);
            b.feStatSetDone = true;
            b.stat[0].active = b.stat[1].active = true;
            const uint8_t u0[7] = {0, 1, 1, 0, 0, 0, 0}, u1[7] = {0, 0, 0, 0, 0, 1, 1};
            memcpy(b.statsDmaEnable[0], u0, 7), memcpy(b.statsDmaEnable[1], u1, 7);
            const auto* c = flow.ChannelRidez(ch);
            auto word = [&] { return c->dmaEnable[2] & kStatBits; };
            algo.Send(still, ch, &f);
            seen[0] = word();
            b.statsDmaEnable[0][3] = 1;  // thumbnails come on
            algo.Send(still, ch, &f);
            seen[1] = word();
            b.stat[1].active = false;
            algo.Send(still, ch, &f);
            seen[2] = word();
            algo.ChannelStopped(ch);
            // The stop leaves both flows' enables off; a fourth flow has none.
            for (uint32_t k = 0; k < 2; ++k)
                for (uint32_t u = 0; u < 2; ++u)
                    for (uint32_t e = 0; e < 7; ++e) shadowAfterStop += b.statsDmaShadow[k][u][e];
            refused = algo.ResetDMAEnableState(ch, 3);
            algo.Send(still, ch, &f);  // set up anew
            seen[3] = word();
            b.feStatSetDone = false;  // no unit set up: all off
            algo.Send(still, ch, &f);
            seen[4] = word();
            other = rig.other.ChannelRidez(ch)->dmaEnable[2] & kStatBits;
        });
        ASSERT_TRUE(ready);
        const uint32_t unit0 = 1u << 7 | 1u << 8, unit1 = 1u << 31 | 7u << 21;
        EXPECT_EQ(seen[0], unit0 | unit1);
        EXPECT_EQ(seen[1], unit0 | 1u << 12 | unit1);
        EXPECT_EQ(seen[2], unit0 | 1u << 12);
        EXPECT_EQ(seen[3], unit0 | 1u << 12);
        EXPECT_EQ(seen[4], 0u);
        EXPECT_EQ(other, 0u);
        EXPECT_EQ(shadowAfterStop, 0u);
        EXPECT_EQ(refused, -1);
    }
}

// The frame's optional DMA entries switch their mask bits on the flow of
// the frame's kind (entry 13's two; none for an entry without a DMA), a
// changed entry again on a later frame, all of them again on a flow set
// up anew; the vision entries are left to their own set-up.
TEST(RidezSendFlow, OptionalDmaEntriesSwitchTheirMaskBits) {
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "still" : "preview");
        uint32_t first[12] = {}, second[12] = {}, anew[12] = {}, other[12] = {};
        const bool ready = WithOneFrame(still, [&](Rig& rig, CMsgQueue::sEntry& f) {
            Probe& algo = rig.algo;
            ridez::sBlockState& b = *algo.Blocks(kCh);
            const auto* c = rig.flow.ChannelRidez(kCh);
            auto copy = [&](const CVideoFlowRidez& flow, uint32_t* to) {
                memcpy(to, flow.ChannelRidez(kCh)->dmaEnable, sizeof(uint32_t) * 12);
            };
            static_assert(sizeof c->dmaEnable >= sizeof(uint32_t) * 12);
            for (uint32_t k : {0u, 5u, 6u, 11u, 17u, 18u, 38u, 39u, 41u, 15u}) b.dmaEnable[k] = 1;
            algo.Send(still, kCh, &f);
            copy(rig.flow, first);
            b.dmaEnable[5] = 0, b.dmaEnable[24] = 1;
            algo.Send(still, kCh, &f);
            copy(rig.flow, second);
            algo.ChannelStopped(kCh);
            algo.Send(still, kCh, &f);  // set up anew
            copy(rig.flow, anew);
            copy(rig.other, other);
        });
        ASSERT_TRUE(ready);
        // {word, bits} the table names for the entries switched on.
        const uint32_t w1 = 1u << 1 | 1u << 10 | 1u << 5, w3 = 1u << 4, w5 = 1u << 14 | 1u << 15 | 1u << 12,
                       w11 = 1u << 17;
        EXPECT_EQ(first[1] & 0x7FE, w1);
        EXPECT_EQ(first[3] & 0x1E, w3);
        EXPECT_EQ(first[5] & 0xD80C, w5);
        EXPECT_EQ(first[11] >> 17 & 1, 1u);
        EXPECT_EQ(first[8] >> 11 & 1, 0u) << "entry 15 is the keypoint list's own";
        EXPECT_EQ(second[5] >> 14 & 1, 0u);
        EXPECT_EQ(second[10] >> 4 & 1, 1u);
        EXPECT_EQ(anew[5] & 0xD80C, (w5 & ~(1u << 14)));
        EXPECT_EQ(anew[10] >> 4 & 1, 1u);
        EXPECT_EQ(anew[11] & w11, w11);
        EXPECT_EQ(other[5] & 0xD80C, 0u);
        EXPECT_EQ(other[11] & w11, 0u);
    }
}

// The video flow's sync output (the synchronised rear frames the depth
// engine pairs) follows the depth-engine enables, whichever rear
// channel's frame comes next: it needs channel 0's and channel 1's or 4's
// (the infrared camera's or channel 0's alone leave it off); switched off
// it stays on while the channel runs (the flow's rule), and a flow set up
// anew (destinations to none and back) is off without the pair of enables
// and on again with it.
TEST(RidezSendFlow, TheSyncOutputFollowsTheRearCamerasDepthEngineEnables) {
    struct Step {
        uint64_t pdeChannel;
        bool enable, restart, want;
    };
    const Step steps[] = {{kCh, false, false, false}, {3, true, false, false},   {0, true, false, false},
                          {kCh, true, false, true},   {kCh, false, false, true}, {kCh, false, true, false},
                          {1, true, false, true},     {0, false, false, true},   {0, true, true, true},
                          {1, false, true, false}};
    std::vector<bool> got;
    const bool ready = WithOneFrame(false, [&](Rig& rig, CMsgQueue::sEntry& f) {
        ridez::sBlockState& b = *rig.algo.Blocks(kCh);
        const uint32_t flags = ridez::kDestMain;
        b.outputFlags = flags;
        for (const Step& s : steps) {
            rig.algo.PDEEnable(s.pdeChannel, s.enable, false);
            if (s.restart) {
                b.outputFlags = 0;
                rig.algo.Send(false, kCh, &f);
                b.outputFlags = flags;
            }
            rig.algo.Send(false, kCh, &f);
            got.push_back(rig.flow.SyncOutput());
        }
    });
    ASSERT_TRUE(ready);
    std::vector<bool> want;
    for (const Step& s : steps) want.push_back(s.want);
    EXPECT_EQ(got, want);
}

// The still flow's sync output takes the still half of the switch: the
// depth engine's second flags of channel 0 and of channel 1 or 4, not the
// preview enables (on alone they leave it off, off they do not keep it
// off).
TEST(RidezSendFlow, TheStillFlowsSyncOutputFollowsTheStillDepthEngineFlags) {
    struct Step {
        uint64_t pdeChannel;
        bool enable, second, want;
    };
    const Step steps[] = {
        {0, true, false, false}, {kCh, true, false, false}, {0, true, true, false}, {kCh, false, true, true}};
    std::vector<bool> got;
    const bool ready = WithOneFrame(true, [&](Rig& rig, CMsgQueue::sEntry& f) {
        for (const Step& s : steps) {
            rig.algo.PDEEnable(s.pdeChannel, s.enable, s.second);
            rig.algo.Send(true, kCh, &f);
            got.push_back(rig.flow.SyncOutput());
        }
    });
    ASSERT_TRUE(ready);
    std::vector<bool> want;
    for (const Step& s : steps) want.push_back(s.want);
    EXPECT_EQ(got, want);
}

// The depth engine's vision picture reaches the running flow as the block
// set-up leaves it: its size and 16-bit luma format (4) in the vision record,
// the back-end scaler's direct output (with scaler 1's DMAs when chosen)
// or vision pipe 0 switched on, the other off; a size change alone gives
// the record again; a flow set up anew gets it again.
TEST(RidezSendFlow, TheVisionPictureReachesTheFlowAsTheSetUpLeavesIt) {
    struct Step {
        const char* what;
        ridez::sVisionPipe0 p;
        bool restart;
    };
    const Step steps[] = {
        {"off", {}, false},
        {"through vision pipe 0 at 640 x 480", {true, false, false, 640, 480}, false},
        {"direct from scaler 1", {true, true, true, 640, 480}, false},
        {"direct, a height of 360", {true, true, true, 640, 360}, false},
        {"direct from scaler 0 at 1920 x 1080", {true, true, false, 1920, 1080}, false},
        {"off again", {}, false},
        {"direct, the flow set up anew", {true, true, true, 640, 480}, true},
    };
    struct Seen {
        bool direct, pipe0;
        jobflow::sFlowBaseVisProcDmaDstConfigInfo v;
    };
    std::vector<Seen> got;
    const bool ready = WithOneFrame(false, [&](Rig& rig, CMsgQueue::sEntry& f) {
        ridez::sBlockState& b = *rig.algo.Blocks(kCh);
        const uint32_t flags = ridez::kDestMain;
        b.outputFlags = flags;
        const auto* c = rig.flow.ChannelRidez(kCh);
        for (const Step& s : steps) {
            if (s.restart) {
                b.outputFlags = 0;
                rig.algo.Send(false, kCh, &f);
                b.outputFlags = flags;
            }
            b.visionPipe0 = s.p;
            rig.algo.Send(false, kCh, &f);
            Seen x{};
            x.direct = c->dmaEnable[6] >> 7 & 1;
            x.pipe0 = c->dmaEnable[8] >> 8 & 1;
            memcpy(&x.v, c->visProcDmaDst, sizeof x.v);
            got.push_back(x);
        }
    });
    ASSERT_TRUE(ready);
    ASSERT_EQ(got.size(), std::size(steps));
    for (size_t i = 0; i < got.size(); ++i) {
        const ridez::sVisionPipe0& p = steps[i].p;
        const Seen& x = got[i];
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(x.direct, p.on && p.direct);
        EXPECT_EQ(x.pipe0, p.on && !p.direct);
        EXPECT_EQ(x.v.visSize, p.on ? p.width | p.height << 16 : 0u);
        EXPECT_EQ(x.v.visFmt, p.on ? 4u : 0u) << "the depth engine's 16-bit samples";
        EXPECT_EQ(x.v.visProcEnable, p.on && p.direct);
        EXPECT_EQ(x.v.visAuxScaler, p.on && p.fromScaler1);
        // Nothing changed before the first picture: no record yet.
        EXPECT_EQ(x.v.visKeySize, i ? 4096u | 1u << 16 : 0u) << "the keypoint list keeps its size";
    }
}

// A still's depth-engine picture reaches the still flow: given with the
// flow's set-up when the first still already has one, then as later
// stills change it; always vision pipe 0 (never a scaler's direct output)
// and no keypoint list. The preview flow is left alone.
TEST(RidezSendFlow, AStillsVisionPictureReachesTheStillFlowThroughVisionPipe0) {
    const ridez::sVisionPipe0 steps[] = {{true, false, false, 672, 480},
                                         {true, false, false, 672, 480},
                                         {true, false, false, 640, 360},
                                         {},
                                         {true, false, false, 640, 480}};
    struct Seen {
        bool direct, pipe0;
        jobflow::sFlowBaseVisProcDmaDstConfigInfo v;
        bool previewPipe0;
    };
    std::vector<Seen> got;
    const bool ready = WithOneFrame(true, [&](Rig& rig, CMsgQueue::sEntry& f) {
        ridez::sBlockState& b = *rig.algo.Blocks(kCh);
        b.stillOutputFlags = ridez::kDestMain;
        const auto* c = rig.flow.ChannelRidez(kCh);
        const auto* preview = rig.other.ChannelRidez(kCh);
        for (const ridez::sVisionPipe0& p : steps) {
            b.stillVisionPipe0 = p;
            rig.algo.Send(true, kCh, &f);
            Seen x{};
            x.direct = c->dmaEnable[6] >> 7 & 1;
            x.pipe0 = c->dmaEnable[8] >> 8 & 1;
            memcpy(&x.v, c->visProcDmaDst, sizeof x.v);
            x.previewPipe0 = preview && preview->dmaEnable[8] >> 8 & 1;
            got.push_back(x);
        }
        EXPECT_TRUE(rig.algo.Started(true, kCh));
    });
    ASSERT_TRUE(ready);
    ASSERT_EQ(got.size(), std::size(steps));
    for (size_t i = 0; i < got.size(); ++i) {
        const ridez::sVisionPipe0& p = steps[i];
        const Seen& x = got[i];
        SCOPED_TRACE(i);
        EXPECT_FALSE(x.direct);
        EXPECT_EQ(x.pipe0, p.on);
        EXPECT_EQ(x.v.visSize, p.on ? p.width | p.height << 16 : 0u);
        EXPECT_EQ(x.v.visFmt, p.on ? 4u : 0u) << "the depth engine's 16-bit samples";
        EXPECT_FALSE(x.v.visProcEnable);
        EXPECT_EQ(x.v.visKeySize, 0u);
        EXPECT_FALSE(x.previewPipe0);
    }
}

}  // namespace
}  // namespace camtest
