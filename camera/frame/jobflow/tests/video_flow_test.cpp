// The video flow's job cycle, on the played engine of video_flow_bench.h.
#include <string.h>

#include <vector>

#include "camera/control/algo/algo_control.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/frame/jobflow/stage_dma.h"
#include "camera/frame/jobflow/tests/video_flow_bench.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/environment/environment.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/task_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace jobflow;
using namespace flowbench;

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
        // Read where algorithm control reads a returned statistics message.
        int32_t request = -1;
        memcpy(&request, alg.Extra() + CAlgoControl::kStatRequestAt, 4);
        EXPECT_EQ(request, ax.reqIdx);
        EXPECT_GE(alg.Length() - kRuzMsgExtraOffset, CAlgoControl::kStatExtraBytes);
        static_assert(offsetof(sAlgDataExtra, dropped) == CAlgoControl::kStatErrorAt &&
                      offsetof(sAlgDataExtra, mpMode) == CAlgoControl::kStatPassModeAt &&
                      offsetof(sAlgDataExtra, msMode) == CAlgoControl::kStatStepModeAt &&
                      offsetof(sAlgDataExtra, passId) == CAlgoControl::kStatPassAt &&
                      offsetof(sAlgDataExtra, stepId) == CAlgoControl::kStatStepAt);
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
        b.flow.Info();
        EXPECT_EQ(Camera::count("seqNum=1, jobDoneCnt=1, jobPendingCnt=0, frameDropped=0, oppMissed=0 latency="), 1u)
            << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("dst:rscl0=0,bayer=0,clrFE=0,clrBE=0,bes=1,aux=0, VISPIPE0=0,VISSDET=0"), 1u);
        EXPECT_EQ(Camera::count("BesProc outStrm[0]:strmId=0, scl=0, width=640,height=480,x=0,y=0,dmaFmt=20,pType=0,"
                                "2Sink=1,cmp=0,sel=1"),
                  1u);
    });
}

TEST(VideoFlow, AJobRoutesItsSourceToTheBlocksOfItsPathSoTheirSectionsGoWithIt) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstBayer | 1u << kDstRscl0), 0);
        b.Request(1);
        ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
        const uint8_t* row = CIspEngineClientRidez::SectionRow(b.reqIdx, 5);
        ASSERT_NE(row, nullptr);
        // Raw scaler 0 (24), the Bayer block (27: white balance, lens
        // shading), the back-end scaler (35), and the source's own (11).
        for (uint32_t s : {11u, 24u, 27u, 35u}) EXPECT_EQ(row[s], 1u) << s;
        for (uint32_t s : {25u, 29u, 33u}) EXPECT_EQ(row[s], 0u) << s;
        b.Ack(b.flow.gos[0].jobId);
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
        ASSERT_EQ(b.Setup(0, 1u << kDstBes, false), 0);                   // no engine client: no DMA-manager slot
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

TEST(VideoFlow, PassAndStepModesKeepTheOutputSelectionOnlyWhileTheyStayTheSame) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        EXPECT_EQ(b.ch0()->outSel[0], 1u);
        ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(0, 1, 0, 1, 0), 0);
        EXPECT_EQ(b.ch0()->outSel[0], 1u);
        ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(1, 2, 0, 1, 0), 0);
        EXPECT_EQ(b.ch0()->outSel[0], 0u);
        EXPECT_EQ(b.ch0()->maxPass[1], 2u);
        EXPECT_EQ(b.flow.ConfigureMultiPassMultiStep(5, 1, 0, 1, 0), -1);  // no sixth pass mode
        EXPECT_EQ(b.ch0()->mpMode, 1u);
    });
}

TEST(VideoFlow, DebugLevelPropertiesSetTheChosenLevels) {
    struct Case {
        uint32_t id, value;
        CFlowBase::sLevels want;
    };
    const Case cases[] = {
        {0x2000, 0x20A, {20, 10, 20, 20}},  // bit 9: the command level alone
        {0x2100, 0x105, {5, 20, 20, 20}},   // the 0x21xx twin, bit 8: the dump level
        {0x2000, 0x80C, {20, 20, 20, 12}},  // bit 11: drop reports
        {0x2000, 0x07, {7, 7, 20, 20}},     // up to 255: dump and command
        {0x2003, 0x20A, {20, 20, 20, 20}},  // no effect
    };
    OnEngine([&] {
        for (const Case& k : cases) {
            Bench b;
            ASSERT_EQ(b.Setup(), 0);
            b.flow.DbgLevelSet(20);
            ASSERT_EQ(b.flow.PropertyWrite(0, k.id, k.value), 0);
            const CFlowBase::sLevels& l = b.flow.Levels();
            EXPECT_EQ(l.dump, k.want.dump) << std::hex << k.id << " " << k.value;
            EXPECT_EQ(l.command, k.want.command) << std::hex << k.id << " " << k.value;
            EXPECT_EQ(l.stage, k.want.stage) << std::hex << k.id << " " << k.value;
            EXPECT_EQ(l.dropReport, k.want.dropReport) << std::hex << k.id << " " << k.value;
        }
    });
}

TEST(VideoFlow, AboveDumpLevel200EachPreparationNamesItsSourceAndDestinations) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        b.Request(1);
        EXPECT_EQ(Camera::count(" -> \n"), 0u);  // the default level dumps nothing
        ASSERT_EQ(b.flow.PropertyWrite(0, 0x2000, 0x100 | 201), 0);
        b.Request(2);
        EXPECT_EQ(Camera::count("SENS0_DMA -> \n\t  BesProc,\n\t  Stats0,\n\n"), 1u) << fwtest::gPrinted;
        // Names past the lists: the source shows as unknown, bits past 22 none.
        b.flow.PrintSrcDst(37, 1u << 22 | 1u << 23);
        EXPECT_EQ(Camera::count("? -> \n\t  CVPipe1,\n\n"), 1u) << fwtest::gPrinted;
        b.flow.PrintSrcDst(36, 0);
        EXPECT_EQ(Camera::count("HUE_MAP_PIPE_DMA -> \n\n"), 1u);
        for (const Go& g : std::vector<Go>(b.flow.gos)) b.Ack(g.jobId);
    });
}

TEST(VideoFlow, AboveLevel20TheFrameOutLogsOncePerSecondOfFrames) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        b.flow.DbgLevelSet(21);
        for (uint32_t frame = 0; frame < 6; ++frame) {
            b.Request(frame, 0, 0, false, 3 * 256);  // 3 frames a second
            ASSERT_FALSE(b.flow.gos.empty());
            b.Ack(b.flow.gos.back().jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
        }
        EXPECT_EQ(Camera::count("FLOW: [0] ch=0, frame=3,0,latency="), 1u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("FLOW: [0] ch=0, frame=6,0,latency="), 1u);
        EXPECT_EQ(Camera::count("FLOW: [0] ch=0, frame="), 2u);
    });
}

TEST(VideoFlow, AnEmptyBesPoolDropsOnAChannelNeverCompletedAndWaitsOnceOneCompleted) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(0, 1u << kDstBes), 0);
        b.Request(1);
        b.Request(2);
        ASSERT_EQ(b.flow.gos.size(), 2u);
        b.Request(3);  // both BES buffers are out and nothing completed yet
        EXPECT_EQ(b.ch0()->frameDropped, 1u);
        EXPECT_EQ(b.ch0()->inFrameQ->Count(), 0u);
        EXPECT_EQ(Camera::count("can't get output yuv buf, dropped frame=2"), 1u) << fwtest::gPrinted;
        b.Ack(b.flow.gos[0].jobId);
        EXPECT_TRUE(TakeFrame(b.frameOut).got);
        Bench::DrainAlg(b.algOut);
        b.Request(4);  // takes the buffer that came back
        ASSERT_EQ(b.flow.gos.size(), 3u);
        b.Request(5);  // none left, but a job completed: try later
        EXPECT_EQ(b.ch0()->frameDropped, 1u);
        EXPECT_EQ(b.ch0()->oppMissed, 1u);
        EXPECT_EQ(b.ch0()->inFrameQ->Count(), 1u);
        b.Ack(b.flow.gos[1].jobId);
        TakeFrame(b.frameOut);  // the sink lets the picture go
        Bench::DrainAlg(b.algOut);
        b.Request(6);  // the next event prepares the waiting request first
        EXPECT_EQ(b.flow.gos.size(), 4u);
        EXPECT_EQ(b.ch0()->inFrameQ->Count(), 1u);
        EXPECT_EQ(b.ch0()->frameDropped, 1u);
    });
}

TEST(VideoFlow, AJobOfTwoStepsCompletesOnlyAfterBothAcknowledgements) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        // The statistics read the binned raw of SENS1_DMA (source pipe 1) in a step of their own.
        const sFlowBaseInputConfig binned = Bench::Input(6);
        ASSERT_EQ(b.flow.UpdateInputConfig(&binned, 0, 1), 0);
        b.Request(1, 0, 0, true);
        ASSERT_EQ(b.flow.gos.size(), 2u);
        EXPECT_EQ(b.flow.gos[0].source, 6u);
        EXPECT_EQ(b.flow.gos[1].source, 5u);
        EXPECT_EQ(b.flow.gos[1].jobId, b.flow.gos[0].jobId + 1);
        EXPECT_TRUE(b.flow.gos[0].chained && b.flow.gos[1].chained);
        EXPECT_NE(b.flow.gos[0].slot, b.flow.gos[1].slot);
        b.Ack(b.flow.gos[0].jobId);
        EXPECT_FALSE(TakeFrame(b.frameOut).got);
        EXPECT_EQ(b.ch0()->jobPendingCnt, 1u);
        EXPECT_EQ(b.ch0()->jobDoneCnt, 1u);
        b.Ack(b.flow.gos[1].jobId);
        EXPECT_TRUE(TakeFrame(b.frameOut).got);
        EXPECT_EQ(b.ch0()->jobPendingCnt, 0u);
        EXPECT_EQ(b.ch0()->dmaMgrQ->Count(), 7u);
    });
}

TEST(VideoFlow, PipelineMode3PutsFramesOutWithoutAnyEngineRequest) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(3, 1u << kDstBes), 0);
        EXPECT_EQ(b.ch0()->dataSource, 5u);
        b.Request(1);
        b.Request(2);
        EXPECT_TRUE(b.flow.gos.empty());
        EXPECT_TRUE(TakeFrame(b.frameOut).got);
        EXPECT_TRUE(TakeFrame(b.frameOut).got);
        EXPECT_EQ(b.ch0()->jobPendingCnt, 0u);
        EXPECT_EQ(b.ch0()->jobDoneCnt, 2u);
    });
}

TEST(VideoFlow, TheHueMapsChromaReadStartsAfterTheLumaRoundedUpTo64Bytes) {
    struct Case {
        uint32_t lines, stride;
        uint64_t offset;
    };
    for (const Case& k :
         {Case{1080, 1920, 1080ull * 1920}, Case{1081, 1000, 1081024}, Case{1, 64, 64}, Case{1, 65, 128}})
        EXPECT_EQ(CVideoFlowRidez::HueMapChromaAddress(0x10000, k.lines, k.stride) - 0x10000, k.offset)
            << k.lines << " x " << k.stride;
}

TEST(VideoFlow, ARequestWithAPassPastItsFiveIsDroppedWithItsLineAndGivesItsBuffersBack) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        b.Request(1, 5);
        EXPECT_TRUE(b.flow.gos.empty());
        EXPECT_EQ(Camera::count("FLOW ERR: "), 2u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("pass 5 step 0 (modes 0,0) out of range"), 1u);
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
        EXPECT_EQ(b.flow.JobsFree(), 20u);
        b.Request(2, 0, 3);  // a step past the job's three places
        EXPECT_TRUE(b.flow.gos.empty());
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
    });
}

TEST(VideoFlow, AnAcknowledgementThePipeCannotTakeIsKeptAndStillCompletesItsJob) {
    OnEngine([] {
        Bench b(false);  // no acknowledgement pipe: every completion takes the ring
        ASSERT_EQ(b.Setup(), 0);
        b.Request(1);
        ASSERT_EQ(b.flow.gos.size(), 1u);
        b.Ack(b.flow.gos[0].jobId);
        EXPECT_EQ(b.flow.AcksOverflowed(), 1u);
        EXPECT_TRUE(TakeFrame(b.frameOut).got);
        EXPECT_EQ(b.ch0()->jobPendingCnt, 0u);
    });
}

TEST(VideoFlow, OutputStreamCountsPastTheirTablesAreRefused) {
    OnEngine([] {
        Bench b;
        EXPECT_EQ(b.Setup(0, 1u << kDstBes, true, 3), -1);  // the set-up record holds two
        ASSERT_EQ(b.Setup(), 0);
        sFlowBaseOutStrmConfig cfg[3] = {};
        EXPECT_EQ(b.flow.ConfigOutStream(0, cfg, 4, 0), -1);
        EXPECT_EQ(b.flow.ConfigOutStream(1, cfg, 3, 0), -1);  // selects 1-4 hold two
        EXPECT_EQ(b.ch0()->numBesOutStrm, 1u);
        EXPECT_EQ(b.flow.ConfigOutStream(0, cfg, 0, 0), 0);
        EXPECT_EQ(b.ch0()->numBesOutStrm, 0u);
        EXPECT_EQ(b.ch0()->dmaEnable[kGrpBes] & 0x1F80u, 0u);
    });
}

TEST(VideoFlow, ASyncPairWhoseFirstWasDroppedSkipsTheSecond) {
    struct Case {
        uint32_t first, second;
        uint64_t posted;
    };
    OnEngine([&] {
        for (const Case& k :
             {Case{kSyncDropped, kSyncReady, 0}, Case{kSyncReady, kSyncReady, 2}, Case{kSyncReady, kSyncFilling, 1}}) {
            Bench b;
            ASSERT_EQ(b.Setup(), 0);
            ASSERT_EQ(b.flow.EnableSyncOutput(true, 0), 0);
            sFrameExtraInfo x{};
            sSyncBuffer* a = b.flow.GetSyncBuffer(&x, 0);
            sSyncBuffer* c = b.flow.GetSyncBuffer(&x, 0);
            ASSERT_TRUE(a && c);
            EXPECT_EQ(a->id, 0u);
            EXPECT_EQ(c->id, 1u);
            a->state = k.first;
            c->state = k.second;
            b.flow.CheckSyncBufferQ(nullptr);
            EXPECT_EQ(b.syncOut.Posted(), k.posted) << k.first << " " << k.second;
        }
    });
}

TEST(VideoFlow, ASyncDeliveryThePipeCannotTakeNamesItsFrameAndSyncTag) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        ASSERT_EQ(b.flow.EnableSyncOutput(true, 0), 0);
        sFrameExtraInfo x{};
        for (uint32_t k = 0; k < 5; ++k) {
            x.frameNumber = 3 + k;
            sSyncBuffer* s = b.flow.GetSyncBuffer(&x, 0);
            ASSERT_NE(s, nullptr);
            s->state = kSyncReady;
            if (k < 4) continue;
            CBuffer* meta = b.frames.Get(0);
            ASSERT_NE(meta, nullptr);
            sMetaData m{};
            m.syncTag = 0x12ABCDEF;  // two channels in sync, tag 0xABCDEF
            memcpy(meta->BlockAddress(0), &m, sizeof m);
            s->buffers[1] = meta;  // the record's own reference
        }
        b.flow.CheckSyncBufferQ(nullptr);
        EXPECT_EQ(b.syncOut.Posted(), 4u);  // the pipe holds four
        EXPECT_EQ(Camera::count("PDE can't catch up; drop frame=7,11259375 ch=0"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
    });
}

TEST(VideoFlow, AStopTheEngineNeverAnsweredKeepsTheJobsBuffersUntilTheLateReport) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        b.Request(1);
        ASSERT_EQ(b.flow.gos.size(), 1u);
        EXPECT_EQ(b.out.BufferInPoolGet(), 1);
        ASSERT_EQ(b.flow.StopFlow(0), 0);
        EXPECT_EQ(Camera::count("No response from ispEngine for ch=0!!!"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(b.flow.State(0), CFlowBase::kSetUp);
        EXPECT_EQ(b.out.BufferInPoolGet(), 1);  // the engine may still write it
        b.Ack(b.flow.gos[0].jobId);
        EXPECT_EQ(b.out.BufferInPoolGet(), 2);
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
        EXPECT_FALSE(TakeFrame(b.frameOut).got);
    });
}

// The engine answers 3 ms into the stop, from a task of its own: the
// stop's polls take the completions.
struct LateEngine {
    static inline CPipe* acks = nullptr;
    static inline uint32_t ids[2] = {};
    static void Answer() {
        ZIV_scheduler_pause(3000);
        for (uint32_t id : ids) {
            struct {
                uint64_t channel;
                uint32_t jobId;
            } ack{0, id};
            ruzMsg m;
            m.SetCmd(0, CFlowBase::kOpAck, sizeof ack, &ack);
            acks->Post(&m, 0);
        }
    }
};

TEST(VideoFlow, AStopWhoseRequestsAnswerWithinThePollsEndsSetUpWithoutTheError) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        b.Request(1);
        b.Request(2);
        ASSERT_EQ(b.flow.gos.size(), 2u);
        LateEngine::acks = &b.acks;
        LateEngine::ids[0] = b.flow.gos[0].jobId;
        LateEngine::ids[1] = b.flow.gos[1].jobId;
        ASSERT_NE(CTaskPool::instance->Spawn("LateEngine", 40, 2048, &LateEngine::Answer, nullptr, true), nullptr);
        ASSERT_EQ(b.flow.StopFlow(0), 0);
        EXPECT_EQ(Camera::count("No response"), 0u) << fwtest::gPrinted;
        EXPECT_EQ(b.flow.State(0), CFlowBase::kSetUp);
        EXPECT_EQ(b.ch0()->jobPendingCnt, 0u);
        EXPECT_EQ(b.ch0()->pplInfoQ->Count(), 0u);
        EXPECT_EQ(b.ch0()->dmaMgrQ->Count(), 7u);
        EXPECT_EQ(b.algOut.Posted(), 0u);  // retired while stopping: no algorithm data
        Bench::Drain(b.frameOut);
        EXPECT_EQ(b.out.BufferInPoolGet(), 2);
    });
}

TEST(VideoFlow, MultiStepMode3PutsOutStepOnesFrameWhenStepTwoCompletesAndDropsALoneStepTwo) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(0, 1, 3, 3, 0), 0);
        ASSERT_EQ(b.flow.ConfigOutStreamSelect(0, 0, 0, true, true), 0);  // the mode change cleared it
        for (uint8_t step = 0; step < 3; ++step) {
            b.Request(1, 0, step);
            ASSERT_EQ(b.flow.gos.size(), step + 1u);
            if (step < 2) {
                EXPECT_FALSE(TakeFrame(b.frameOut).got);
            }
            b.Ack(b.flow.gos.back().jobId);
            if (step == 1) {
                EXPECT_EQ(b.ch0()->heldPplInfoQ->Count(), 1u);  // step 1 waits for step 2
            }
        }
        const FrameOut f = TakeFrame(b.frameOut);
        ASSERT_TRUE(f.got);
        EXPECT_EQ(f.slots[0] ? f.slots[0]->Pool() : nullptr, &b.out);  // step 1's picture
        EXPECT_EQ(b.ch0()->heldPplInfoQ->Count(), 0u);
        EXPECT_FALSE(TakeFrame(b.frameOut).got);
        Bench::DrainAlg(b.algOut);
        EXPECT_EQ(b.out.BufferInPoolGet(), 2);
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
        b.Request(2, 0, 2);  // no step 1 of its frame: nothing to finish
        EXPECT_EQ(b.flow.gos.size(), 3u);
        EXPECT_EQ(b.ch0()->frameDropped, 1u);
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
    });
}

TEST(VideoFlow, AThirdBesStreamAndTheRawAuxiliaryOutputKeepPlacesOfTheirOwn) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        sFlowBaseOutStrmConfig bes[3] = {
            {0, 0, 640, 480, 20, 0, 1, 0, {}}, {0, 0, 320, 240, 20, 0, 1, 4, {}}, {0, 0, 160, 120, 20, 0, 1, 4, {}}};
        sFlowBaseOutStrmConfig aux = {0, 0, 640, 480, 14, 1, 1, 0, {}};
        ASSERT_EQ(b.flow.ConfigOutStream(0, bes, 3, 0), 0);
        ASSERT_EQ(b.flow.ConfigOutStream(1, &aux, 1, 0), 0);
        EXPECT_EQ(b.ch0()->outStrm[0][2].width, 160u);  // not replaced by the auxiliary output
        EXPECT_EQ(b.ch0()->outStrm[1][0].dmaFmt, 14u);
        EXPECT_EQ(b.ch0()->numBesOutStrm, 3u);
        EXPECT_EQ(b.ch0()->dmaEnable[kGrpBes] & 0x1F80u, 0x80u | 0x100u | 0x200u | 0x400u);  // ids 0 and 1, NV12
    });
}

TEST(VideoFlow, AStatisticsConfigurationWithoutABufferLetsGoOfTheOneItReplaces) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        sFlowBaseStatsBufferInfo with{};
        with.buffer = b.stats.Get(0);
        ASSERT_EQ(b.flow.StatsBufferConfig(&with, 0, 0), 0);
        with.buffer->Release(false, false);  // the channel holds it now
        EXPECT_EQ(b.stats.BufferInPoolGet(), 3);
        sFlowBaseStatsBufferInfo without{};
        ASSERT_EQ(b.flow.StatsBufferConfig(&without, 0, 0), 0);
        EXPECT_EQ(b.stats.BufferInPoolGet(), 4);
    });
}

// Fusion stopping with jobs still waiting: a job that took fusion in
// pipeline mode 0 loses its tile stage and fusion DMA, and its request's
// registers get the fusion bypasses and the non-fusion colour setting; a
// job queued before fusion started is left as it was.
TEST(VideoFlow, StoppingFusionTurnsItOffInTheWaitingJobsThatTookIt) {
    OnEngine([] {
        AlgoMisc::CreateInstance();
        {
            Bench b;
            const uint32_t dst = 1u << kDstBes | 1u << kDstTile;
            ASSERT_EQ(b.Setup(0, dst, false), 0);  // no engine client: the requests wait
            CIspHWRegConfig* cfg = CIspEngineClientRidez::ppReqList[b.reqIdx];
            ASSERT_NE(cfg, nullptr);
            cfg->WriteRegValue(0x1F07F0, 0x80);
            b.Request(1);
            const uint8_t dma[64] = {};
            ASSERT_EQ(b.flow.StartMSTF(dma, 0), 0);
            Bench::settle();
            b.Request(2);
            ASSERT_EQ(b.ch0()->inFrameQ->Count(), 2u);
            auto job = [&](uint32_t i) {
                sRequestExtra x{};
                memcpy(&x, b.ch0()->inFrameQ->PeekByIndex(i)->ref.extra, sizeof x);
                return static_cast<sIspPipelineInfoRidez*>(x.job);
            };
            sIspPipelineInfoRidez* before = job(0);
            sIspPipelineInfoRidez* with = job(1);
            ASSERT_TRUE(before && with);
            EXPECT_EQ(before->fusion, 0);
            EXPECT_EQ(with->fusion, 1);
            with->dmaEnable[kGrpMs] |= 1u << 17;
            ASSERT_EQ(b.flow.StopMSTF(0, true), 0);
            Bench::settle();
            EXPECT_EQ(with->fusion, 0);
            EXPECT_EQ(with->dstEn & 1u << kDstTile, 0u);
            EXPECT_EQ(with->dmaEnable[kGrpMs] >> 17 & 1, 0u);
            EXPECT_EQ(before->dstEn & dst, dst);
            struct Want {
                uint32_t reg, value;
            };
            const Want want[] = {
                {0x1F0060, 1},
                {0x1F068C, 1},
                {0x1F07F0, 0x81},
                {0x1F0624, 0},
                {0x1F0630, 1067},
                {0x1F0634, 2094},
                {0x1F0640, 0xFFFF & -1357},
                {0x1F0650, 0xFFFF & -333},
                {0x1F0654, 8448},
                {0x1F065C, 32768},
                {0x1F0660, 0},
                {0x1F0674, 0xFFFF},
                {0x1F0678, 0},
                {0x1F067C, 3568},
                {0x1F0680, 8448},
                {0x1F0684, 0},
                {0x1F0688, 0xFFFF},
                {0x1E0064, 4702},
                {0x1E0068, 0},
                {0x1E0074, 4702},
                {0x1E0084, 4702},
            };
            for (const Want& w : want) {
                uint32_t v = 0xDEAD;
                cfg->ReadRegValue(w.reg, v);
                EXPECT_EQ(v, w.value) << std::hex << w.reg;
            }
        }
        delete AlgoMisc::mpInstance;
        AlgoMisc::mpInstance = nullptr;
    });
}

// The outputs after the frame-out, as the frame's metadata asks: the
// pyramid (4) and blur metric (6) of a job with a pyramid, the unscaled VIO
// input (5: BES stream 0's picture and the host metadata), and the
// pre-scaled frame for frame history (3) of a vision-use 1 frame that is a
// depth-engine frame or a history frame with a request index.
TEST(VideoFlow, TheFramesMetadataAsksForItsPyramidVioBlurAndPreScaledOutputs) {
    struct Case {
        const char* what;
        void (*set)(sMetaData&);
        bool pyramid;
        uint64_t posts[4];  // pins 3, 4, 5, 6
    };
    const Case cases[] = {
        {"nothing asked", [](sMetaData&) {}, true, {0, 0, 0, 0}},
        {"pyramid and blur",
         [](sMetaData& m) { m.pyramidOutput = m.blurOutput = m.blurMetric = 1; },
         true,
         {0, 1, 0, 1}},
        {"no pyramid buffers",
         [](sMetaData& m) { m.pyramidOutput = m.blurOutput = m.blurMetric = 1; },
         false,
         {0, 0, 0, 0}},
        {"blur without its enable", [](sMetaData& m) { m.blurOutput = 1; }, true, {0, 0, 0, 0}},
        {"VIO", [](sMetaData& m) { m.vioOutput = 1; }, false, {0, 0, 1, 0}},
        {"history with a request index", [](sMetaData& m) { m.visionUse = m.historyFlag = 1; }, false, {1, 0, 0, 0}},
        {"history without one",
         [](sMetaData& m) { m.visionUse = m.historyFlag = 1, m.requestIndex = -1; },
         false,
         {0, 0, 0, 0}},
        {"depth-engine frame",
         [](sMetaData& m) { m.visionUse = m.depthFrame = 1, m.requestIndex = -1; },
         false,
         {1, 0, 0, 0}},
        {"other vision use", [](sMetaData& m) { m.visionUse = 2, m.depthFrame = 1; }, false, {0, 0, 0, 0}},
    };
    OnEngine([&] {
        for (const Case& k : cases) {
            Bench b;
            CPipe pins[4] = {{"VFlowRscl", nullptr, 2},
                             {"VFlowFDPyr", nullptr, 2},
                             {"VFlowVIO", nullptr, 2},
                             {"VFlowBlur", nullptr, 2}};
            const unsigned long pin[4] = {3, 4, 5, 6};
            for (uint32_t i = 0; i < 4; ++i) {
                b.flow.BindOutput(0, 0, pin[i], &pins[i]);
                pins[i].AttachFilter(&b.reader);
            }
            ASSERT_EQ(b.Setup(), 0);
            ASSERT_EQ(b.flow.SetVIODownScaleFactor(0, 1024), 0);  // unscaled
            sMetaData m{};
            k.set(m);
            b.Request(1, 0, 0, false, 30 * 256, &m);
            ASSERT_EQ(b.flow.gos.size(), 1u) << k.what;
            CBuffer* luma = nullptr;
            if (k.pyramid) {
                auto* job = static_cast<sIspPipelineInfoRidez*>(b.ch0()->pplInfoQ->PeekByIndex(0));
                ASSERT_NE(job, nullptr);
                job->pyrLumaBuf = luma = b.alg.Get(0);  // the job releases it when freed
            }
            b.Ack(b.flow.gos[0].jobId);
            const FrameOut f = TakeFrame(b.frameOut);
            ASSERT_TRUE(f.got) << k.what;
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(pins[i].Posted(), k.posts[i]) << k.what << " pin " << pin[i];
                ruzMsg msg;
                if (pins[i].Pend(&msg, 0) != 0) continue;
                const uint64_t want[4] = {5, 4, 2, 2};
                EXPECT_EQ(msg.BufferCount(), want[i]) << k.what << " pin " << pin[i];
                CBuffer* const* got = msg.Buffers();
                const bool laid[4] = {got[0] && got[0]->Pool() == &b.frames && got[4] == f.slots[0],
                                      got[0] && !got[1] && got[2] == luma && !got[3],
                                      got[0] == f.slots[0] && got[1] == f.slots[1],
                                      got[0] == luma && got[1] && got[1]->Pool() == &b.frames};
                EXPECT_TRUE(laid[i]) << k.what << " pin " << pin[i];
                for (uint64_t j = 0; j < msg.BufferCount(); ++j)
                    if (CBuffer* x = msg.Buffers()[j]) x->Release(false, false);
            }
            for (uint32_t i = 0; i < 4; ++i) b.flow.BindOutput(0, 0, pin[i], nullptr);
        }
    });
}

// A scaled VIO input is the pyramid luma, its extra what the visual-inertial
// filter reads: the frame number, the level's width and height (16 bits
// each) and the level at byte 8. Factor 4 is level 1: 640x480 halved twice.
TEST(VideoFlow, TheVioInputsExtraGivesTheLevelsSizeAndTheLevelAtByte8) {
    OnEngine([] {
        Bench b;
        CPipe vio{"VFlowVIO", nullptr, 2};
        b.flow.BindOutput(0, 0, 5, &vio);
        vio.AttachFilter(&b.reader);
        ASSERT_EQ(b.Setup(), 0);
        sFlowBasePyramidConfig p{640, 480, 1, 0, 1, 0, 22, 1};
        ASSERT_EQ(b.flow.SetPyramidConfig(reinterpret_cast<const uint8_t*>(&p), 0), 0);
        ASSERT_EQ(b.flow.SetVIODownScaleFactor(0, 4 << 10), 0);
        sMetaData m{};
        m.vioOutput = 1;
        b.Request(7, 0, 0, false, 30 * 256, &m);
        ASSERT_EQ(b.flow.gos.size(), 1u);
        auto* job = static_cast<sIspPipelineInfoRidez*>(b.ch0()->pplInfoQ->PeekByIndex(0));
        ASSERT_NE(job, nullptr);
        CBuffer* luma = job->pyrLumaBuf = b.alg.Get(0);  // the job releases it when freed
        b.Ack(b.flow.gos[0].jobId);
        ASSERT_TRUE(TakeFrame(b.frameOut).got);
        ruzMsg msg;
        ASSERT_EQ(vio.Pend(&msg, 0), 0);
        ASSERT_EQ(msg.BufferCount(), 2u);
        EXPECT_EQ(msg.Buffers()[0], luma);
        uint32_t frame;
        uint16_t size[2];
        memcpy(&frame, msg.Extra(), 4), memcpy(size, msg.Extra() + 4, 4);
        EXPECT_EQ(frame, 7u);
        EXPECT_EQ(size[0], 160u);
        EXPECT_EQ(size[1], 120u);
        EXPECT_EQ(msg.Extra()[8], 1u);
        for (uint64_t j = 0; j < msg.BufferCount(); ++j)
            if (CBuffer* x = msg.Buffers()[j]) x->Release(false, false);
        Bench::DrainAlg(b.algOut);
        Bench::Drain(b.syncOut);
        b.flow.BindOutput(0, 0, 5, nullptr);
    });
}

TEST(VideoFlow, TheFirstFramesMetadataGivesTheChannelsFrameRate) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        EXPECT_EQ(b.ch0()->frameRate, 30u);
        b.Request(0, 0, 0, false, 60 * 256);
        EXPECT_EQ(b.ch0()->frameRate, 60u);
        b.Request(1, 0, 0, false, 15 * 256);  // only frame 0 sets it
        EXPECT_EQ(b.ch0()->frameRate, 60u);
    });
}

TEST(VideoFlow, ARequestOnAChannelNotSetUpIsDroppedAtOnceAndTheSetUpThenTakesTheChannel) {
    OnEngine([] {
        Bench b;
        b.Request(1);  // nothing to run it with, and no stop would free it
        EXPECT_EQ(Camera::count("ch=0 not set up for frame=1, dropped"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
        EXPECT_EQ(b.flow.JobsFree(), 20u);
        ASSERT_EQ(b.Setup(), 0);
        EXPECT_TRUE(b.flow.gos.empty());
        b.Request(2);  // the set-up's own frames run
        EXPECT_EQ(b.flow.gos.size(), 1u);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {
using namespace jobflow;
using namespace flowbench;

// A channel whose engine client goes before its exit ran (a start left
// half-made) gives the client back its done interrupts and DMA-manager
// slots first and forgets it: the later exit and the flow's own
// destruction no longer reach the deleted client.
TEST(VideoFlow, AnEngineClientGoingBeforeTheExitIsGivenBackAndForgotten) {
    int32_t enabled = -1, after = -1;
    uint32_t slots = 0, slotsAfter = 9;
    bool forgotten = false;
    int exited = -9;
    OnEngine([&] {
        Bench b;
        auto* gone = new CIspEngineClientRidez("Gone", nullptr, 2);
        sFlowBaseSetupInfo s{};
        s.input = Bench::Input();
        s.passes = 1;
        s.numOutStrm = 1;
        s.engineClient = gone;
        s.dstEn = 1u << kDstBes;
        s.outStrm[0] = {0, 0, 640, 480, 20, 0, 1, 0, {}};
        ASSERT_EQ(b.flow.SetupFlow(&s, 0), 0);
        enabled = gone->EnableCount(kDoneSourceA);
        slots = b.ch0()->slotCount;
        b.flow.EngineClientGone(gone);
        after = gone->EnableCount(kDoneSourceA);
        slotsAfter = b.ch0()->slotCount;
        forgotten = b.ch0()->engineClient == nullptr;
        delete gone;
        exited = b.flow.ExitFlow(0, false);
    });
    EXPECT_GT(enabled, 0);
    EXPECT_GT(slots, 0u);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(slotsAfter, 0u);
    EXPECT_TRUE(forgotten);
    EXPECT_EQ(exited, 0);
}

// An empty statistics pool turns the pipe's statistics off for the job,
// with its line; the job runs and leaves as ever.
TEST(VideoFlow, AnEmptyStatisticsPoolTurnsThePipeOffAndTheJobStillRuns) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        std::vector<CBuffer*> taken;
        while (CBuffer* x = b.stats.Get(0)) taken.push_back(x);
        b.Request(1);
        ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("ch=0: no statistics buffer for stats pipe 0, its DMAs and routes off"), 1u)
            << fwtest::gPrinted;
        b.Ack(b.flow.gos[0].jobId);
        EXPECT_TRUE(TakeFrame(b.frameOut).got);
        ruzMsg alg;
        ASSERT_EQ(b.algOut.Pend(&alg, 0), 0);
        sAlgDataRecord rec{};
        memcpy(&rec, alg.Buffers()[0]->BlockAddress(0), sizeof rec);
        EXPECT_EQ(rec.buffers[3], nullptr);
        for (CBuffer* x : rec.buffers)
            if (x) x->Release(false, false);
        alg.Buffers()[0]->Release(false, false);
        for (CBuffer* x : taken) x->Release(false, false);
        EXPECT_EQ(b.stats.BufferInPoolGet(), 4);
        EXPECT_EQ(b.frames.BufferInPoolGet(), 40);
    });
}

// Pipe 0's kinds at their layout places (the dense-AF kinds 9-11 a quarter
// of their layout length); with only Stats1, pipe 1 alone takes a buffer.
TEST(VideoFlow, StatisticsKindsGoWhereTheLayoutPutsThemAndOnlyTheAskedPipesTakeABuffer) {
    OnEngine([] {
        struct Case {
            uint32_t pipeBit;
            uint32_t kindBit, dma, dmaOther;
        };
        for (const Case k : {Case{kDstStats0, 7, 37, 50}, Case{kDstStats1, 19, 50, 37}}) {
            Bench b;
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << k.pipeBit), 0);
            const uint32_t pipe = k.pipeBit == kDstStats1;
            const uint32_t quarterBits[3] = {pipe ? 21u : 9u, pipe ? 23u : 11u, pipe ? 22u : 10u};
            for (uint32_t bit : {k.kindBit, quarterBits[0], quarterBits[1], quarterBits[2]})
                ASSERT_EQ(b.flow.EnableDma(kGrpStat, bit, true, 0), 0);
            sFlowBaseStatsBufferInfo layout{};
            layout.layout[1][0] = 0x100;
            layout.layout[1][1] = 100;
            for (uint32_t kind = 6; kind < 9; ++kind)
                layout.layout[kind][0] = 0x1000 * kind, layout.layout[kind][1] = 4096;
            ASSERT_EQ(b.flow.StatsBufferConfig(&layout, 0, pipe), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            EXPECT_EQ(b.stats.BufferInPoolGet(), 3) << pipe;  // one buffer for the one pipe
            CISPLogicalDMARidez* first = StepDma(b, g, k.dma);
            ASSERT_NE(first, nullptr);
            EXPECT_TRUE(first->Enabled());
            EXPECT_EQ(first->length, 100u);
            const uint32_t quarterDma[3] = {pipe ? 53u : 40u, pipe ? 54u : 41u, pipe ? 55u : 42u};
            for (uint32_t i = 0; i < 3; ++i) {
                CISPLogicalDMARidez* d = StepDma(b, g, quarterDma[i]);
                ASSERT_NE(d, nullptr);
                EXPECT_TRUE(d->Enabled()) << quarterDma[i];
                EXPECT_EQ(d->length, 1024u) << quarterDma[i];
                EXPECT_EQ(d->address - first->address, 0x1000u * (6 + i) - 0x100u) << quarterDma[i];
            }
            EXPECT_FALSE(StepDma(b, g, k.dmaOther)->Enabled());  // the other pipe's kind stays off
            b.Ack(g.jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
            EXPECT_EQ(b.stats.BufferInPoolGet(), 4);
        }
    });
}

// The dual raw scaler: the source's read takes region 0 and DMA 76 region
// 1 of the same buffer; without a raw buffer both stay off.
TEST(VideoFlow, TheDualRawScalerReadsBothRegionsOfOneBuffer) {
    OnEngine([] {
        for (bool withRaw : {true, false}) {
            Bench b;
            sFlowBaseSetupInfo s{};
            s.input = Bench::Input();
            s.input.dualRscl = 1;
            s.input.region[0] = {0, 0, 336, 480};
            s.input.region[1] = {304, 0, 336, 480};
            s.passes = 1;
            s.numOutStrm = 1;
            s.engineClient = &b.client;
            s.dstEn = 1u << kDstBes | 1u << kDstRscl0;
            s.outStrm[0] = {0, 0, 640, 480, 20, 0, 1, 0, {}};
            ASSERT_EQ(b.flow.SetupFlow(&s, 0), 0);
            b.flow.ConfigOutStreamSelect(0, 0, 0, true, true);
            ASSERT_EQ(b.flow.StartFlow(static_cast<int16_t>(b.reqIdx), 0, nullptr, 0), 0);
            if (withRaw) {
                b.Request(1);
            } else {
                CBuffer* m[2] = {nullptr, b.frames.Get(0)};
                sMetaData meta{};
                meta.frameNumber = 1;
                memcpy(m[1]->BlockAddress(0), &meta, sizeof meta);
                sFrameExtraInfo x{};
                x.frameNumber = 1;
                ruzMsg msg;
                msg.SetBuffers(0, 2, m, sizeof x, &x);
                b.requests.Post(&msg, 0);
                m[1]->Release(false, false);
                Bench::settle();
            }
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* r0 = StepDma(b, g, 75);
            CISPLogicalDMARidez* r1 = StepDma(b, g, 76);
            ASSERT_TRUE(r0 && r1);
            EXPECT_EQ(r0->Enabled(), withRaw);
            EXPECT_EQ(r1->Enabled(), withRaw);
            if (withRaw) {
                EXPECT_EQ(r0->width, 336u);
                EXPECT_EQ(r0->hBorder, 0u);
                EXPECT_EQ(r1->width, 336u);
                EXPECT_EQ(r1->hBorder, 304u);
                EXPECT_EQ(r0->address, r1->address);
                EXPECT_TRUE(Routed(b, 560));
                EXPECT_TRUE(Routed(b, 562));
            } else {
                EXPECT_EQ(Camera::count("No Input buffer provided,frame=1!"), 1u) << fwtest::gPrinted;
            }
            b.Ack(g.jobId);
        }
    });
}

// An image-compressed scaler stream is written at its pool's type-2
// layout: each plane's picture offset, line pitch, header and coded size.
TEST(VideoFlow, ACompressedScalerStreamWritesAtItsPoolsLayout) {
    OnEngine([] {
        unsigned long sizes[2] = {kPlane, kPlane / 2}, aligns[2] = {kAlign, kAlign}, strides[2] = {kStride, kStride};
        CBufferPoolStatic ic{"OutIc", nullptr, 2, 2, sizes, aligns, strides};
        CBufferPool::sCompressBufferConfig layout[2] = {{{0x40, 512, 0, 0x1000, 0x800, 318, 237, 0}, 2, 0},
                                                        {{0x20, 256, 0, 0x800, 0x400, 159, 118, 0}, 2, 0}};
        ic.ConfigureInternal(2, sizes, aligns, strides, layout);
        Bench b;
        b.flow.BindBufferPool(0, 0, 0, &ic);
        ASSERT_EQ(b.Setup(), 0);
        sFlowBaseOutStrmConfig bes = {0, 0, 320, 240, 20, 0, 1, kStrmToSink | kStrmCompressed, {}};
        ASSERT_EQ(b.flow.ConfigOutStream(0, &bes, 1, 0), 0);
        b.Request(1);
        ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
        const Go g = b.flow.gos[0];
        CISPLogicalDMARidez* luma = StepDma(b, g, 198);
        CISPLogicalDMARidez* chroma = StepDma(b, g, 199);
        ASSERT_TRUE(luma && chroma);
        ASSERT_TRUE(luma->Enabled() && chroma->Enabled());
        ASSERT_NE(luma->icBuffer, 0u);
        const uint32_t p0 = luma->icBuffer - 0x40, p1 = chroma->icBuffer - 0x20;
        EXPECT_EQ(luma->address, p0 + 0x1000);
        EXPECT_EQ(luma->stride, 512u);
        EXPECT_EQ(luma->icSize[0], 320u);  // whole 8 x 4 blocks
        EXPECT_EQ(luma->icSize[1], 240u);
        EXPECT_EQ(chroma->address, p1 + 0x800);
        EXPECT_EQ(chroma->stride, 256u);
        EXPECT_EQ(chroma->icSize[0], 160u);
        EXPECT_EQ(chroma->icSize[1], 120u);
        b.Ack(g.jobId);
    });
}

// Three BES streams on scalers 0, 1, 1: stream 0 writes the first buffer
// through 198/199, the others the second through 201/202 (the later stream
// stays); 4:2:0 (format 20) halves the chroma's y offset, 4:2:2 (18) only x.
TEST(VideoFlow, ThreeBesStreamsShareTheAuxiliaryScalerAndChromaOffsetsFollowTheFormat) {
    OnEngine([] {
        struct Case {
            uint32_t fmt;
            bool crop;  // stream 0's window a crop of its picture
        };
        for (const Case k : {Case{20, false}, Case{18, false}, Case{20, true}, Case{18, true}}) {
            const uint32_t fmt = k.fmt;
            Bench b;
            ASSERT_EQ(b.Setup(), 0);
            const uint8_t toSink = kStrmToSink, scaler1 = 1u << 4;
            const uint8_t first = static_cast<uint8_t>(toSink | (k.crop ? kStrmCrop : 0));
            // Stream 0 fits its buffer's planes at its place, 4:2:2's
            // chroma (every line, in an NV12-laid plane of 240 lines) too.
            sFlowBaseOutStrmConfig bes[3] = {{8, 6, 320, 200, fmt, 0, 1, first, {}},
                                             {10, 20, 320, 240, fmt, 0, 1, scaler1, {}},
                                             {12, 40, 160, 120, fmt, 0, 1, scaler1, {}}};
            ASSERT_EQ(b.flow.ConfigOutStream(0, bes, 3, 0), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* l0 = StepDma(b, g, 198);
            CISPLogicalDMARidez* c0 = StepDma(b, g, 199);
            CISPLogicalDMARidez* l1 = StepDma(b, g, 201);
            CISPLogicalDMARidez* c1 = StepDma(b, g, 202);
            ASSERT_TRUE(l0 && c0 && l1 && c1);
            for (CISPLogicalDMARidez* d : {l0, c0, l1, c1}) EXPECT_TRUE(d->Enabled()) << fmt;
            EXPECT_EQ(l0->width, 320u);
            EXPECT_EQ(l1->width, 160u);  // the third stream's programming stays
            EXPECT_NE(l0->address, l1->address);
            EXPECT_EQ(l1->hBorder, 12u);
            EXPECT_EQ(l1->vBorder, 40u);
            EXPECT_EQ(c1->hBorder, 6u);
            EXPECT_EQ(c1->vBorder, fmt == 20 ? 20u : 40u);
            if (!k.crop) {
                EXPECT_EQ(c0->vBorder, fmt == 20 ? 3u : 6u);
                EXPECT_EQ(l0->rectWidth, 0u);
            } else {
                // At offset 0, the window cut: the chroma's halved across,
                // and down for 4:2:0.
                EXPECT_EQ(l0->hBorder, 0u);
                EXPECT_EQ(c0->vBorder, 0u);
                EXPECT_EQ(l0->rectX, 8u);
                EXPECT_EQ(l0->rectHeight, 206u);
                EXPECT_EQ(c0->rectX, 4u);
                EXPECT_EQ(c0->rectWidth, 164u);
                EXPECT_EQ(c0->rectY, fmt == 20 ? 3u : 6u);
                EXPECT_EQ(c0->rectHeight, fmt == 20 ? 103u : 206u);
            }
            b.Ack(g.jobId);
        }
    });
}

// A BES stream's picture leaves with its planes' payloads once the engine
// is done; a stream larger than the host's planes (its lines past the
// stride, or past the plane) is logged, its DMAs stay off (they would write
// past the planes) and its picture leaves empty.
TEST(VideoFlow, AFinishedStreamsPictureLeavesWithItsPayloadsAndAnOversizedOneEmpty) {
    OnEngine([] {
        struct Case {
            const char* name;
            uint16_t x, y, width, height;
            bool reported;
        };
        const Case cases[] = {
            {"the planes' own size", 0, 0, 640, 480, true},
            {"a smaller window inside", 8, 6, 320, 240, true},
            {"the sensor's size in 640-byte lines", 0, 0, 4224, 3024, false},
            {"a whole picture moved past the lines' end", 8, 6, 640, 480, false},
        };
        for (const Case& k : cases) {
            Bench b;
            ASSERT_EQ(b.Setup(), 0) << k.name;
            b.flow.DbgLevelSet(10);
            const sFlowBaseOutStrmConfig s[1] = {{k.x, k.y, k.width, k.height, 20, 0, 1, kStrmToSink, {}}};
            ASSERT_EQ(b.flow.ConfigOutStream(0, s, 1, 0), 0) << k.name;
            const size_t before = Camera::count("is larger than its buffer");
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << k.name << fwtest::gPrinted;
            CISPLogicalDMARidez* luma = StepDma(b, b.flow.gos[0], 198);
            CISPLogicalDMARidez* chroma = StepDma(b, b.flow.gos[0], 199);
            ASSERT_TRUE(luma && chroma) << k.name;
            EXPECT_EQ(luma->Enabled(), k.reported) << k.name;
            EXPECT_EQ(chroma->Enabled(), k.reported) << k.name;
            b.Ack(b.flow.gos[0].jobId);
            const FrameOut f = TakeFrame(b.frameOut);
            ASSERT_TRUE(f.got && f.slots[0]) << k.name;
            EXPECT_EQ(f.slots[0]->BlockPayload(0), k.reported ? kPlane : 0u) << k.name;
            EXPECT_EQ(f.slots[0]->BlockPayload(1), k.reported ? kPlane / 2 : 0u) << k.name;
            EXPECT_EQ(Camera::count("is larger than its buffer") - before, k.reported ? 0u : 1u) << k.name;
        }
    });
}

// Streams 1 and 2 on the auxiliary scaler share the second buffer and
// DMAs 201/202, whose later programming stays: an oversized last stream
// leaves the buffer unwritten though the stream before it fitted, and a
// fitting last stream writes it though the one before did not fit.
TEST(VideoFlow, TheLastStreamOnTheAuxiliaryScalerDecidesWhetherItsSharedBufferIsWritten) {
    OnEngine([] {
        struct Case {
            const char* name;
            uint16_t width1, height1, width2, height2;
            bool written;
        };
        const Case cases[] = {
            {"the last stream oversized", 320, 240, 4224, 3024, false},
            {"the one before oversized", 4224, 3024, 320, 240, true},
        };
        for (const Case& k : cases) {
            Bench b;
            ASSERT_EQ(b.Setup(), 0) << k.name;
            const uint8_t toSink = kStrmToSink, scaler1 = 1u << 4;
            const sFlowBaseOutStrmConfig s[3] = {{0, 0, 640, 480, 20, 0, 1, toSink, {}},
                                                 {0, 0, k.width1, k.height1, 20, 0, 1, toSink | scaler1, {}},
                                                 {0, 0, k.width2, k.height2, 20, 0, 1, scaler1, {}}};
            ASSERT_EQ(b.flow.ConfigOutStream(0, s, 3, 0), 0) << k.name;
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << k.name << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* l0 = StepDma(b, g, 198);
            CISPLogicalDMARidez* l1 = StepDma(b, g, 201);
            CISPLogicalDMARidez* c1 = StepDma(b, g, 202);
            ASSERT_TRUE(l0 && l1 && c1) << k.name;
            EXPECT_TRUE(l0->Enabled()) << k.name;
            EXPECT_EQ(l1->Enabled(), k.written) << k.name;
            EXPECT_EQ(c1->Enabled(), k.written) << k.name;
            b.Ack(g.jobId);
            const FrameOut f = TakeFrame(b.frameOut);
            ASSERT_TRUE(f.got && f.slots[0] && f.slots[2]) << k.name;
            EXPECT_EQ(f.slots[0]->BlockPayload(0), kPlane) << k.name;
            EXPECT_EQ(f.slots[2]->BlockPayload(0), k.written ? kPlane : 0u) << k.name;
            EXPECT_EQ(f.slots[2]->BlockPayload(1), k.written ? kPlane / 2 : 0u) << k.name;
        }
    });
}

// The vision pipes: the vision-processing picture from the auxiliary
// scaler beside vision pipe 0, both from pool 15 and both back with the
// job; the keypoint buffer starts 192 bytes into its 64-byte alignment and
// never runs past its end; an empty pool turns its output off, logged.
TEST(VideoFlow, TheVisionPipesTakeTheirBuffersAndGiveThemAllBack) {
    OnEngine([] {
        struct Case {
            unsigned long keySize;
            uint32_t keyLength;
            bool emptyVision;
        };
        // Lengths in words: the pool's 16,580 bytes hold the 4096, an 8 KiB or
        // 1 KiB buffer what is left of it past the 192.
        for (const Case k : {Case{16580, 4096, false}, Case{0x2000, (0x2000 - 192) / 4, false},
                             Case{1024, (1024 - 192) / 4, false}, Case{0x2000, (0x2000 - 192) / 4, true}}) {
            unsigned long visSize = 0x4000, align = 64, stride = 0, keySize = k.keySize;
            CBufferPoolStatic vision{"Vision", nullptr, 3, 1, &visSize, &align, &stride};
            CBufferPoolStatic keys{"Keys", nullptr, 2, 1, &keySize, &align, &stride};
            Bench b;
            b.flow.BindBufferPool(0, 0, 15, &vision);
            b.flow.BindBufferPool(0, 0, 17, &keys);
            std::vector<CBuffer*> held;
            if (k.emptyVision)
                while (CBuffer* x = vision.Get(0)) held.push_back(x);
            const uint32_t dst = 1u << kDstBes | 1u << kDstVis0 | 1u << kDstVisSDet;
            ASSERT_EQ(b.Setup(0, dst), 0);
            sFlowBaseVisProcDmaDstConfigInfo v{};
            v.visFmt = 16;
            v.visSize = 216 | 256u << 16;
            v.visKeyFmt = 4;
            v.visKeySize = 64 | 16u << 16;
            v.visProcEnable = 1;
            v.visAuxScaler = 1;
            ASSERT_EQ(b.flow.SetVisProcDmaDstConfig(&v, 0), 0);
            for (uint32_t bit : {8u, 11u}) ASSERT_EQ(b.flow.EnableDma(kGrpVis, bit, true, 0), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* proc = StepDma(b, g, 201);
            CISPLogicalDMARidez* pipe0 = StepDma(b, g, 24);
            CISPLogicalDMARidez* key = StepDma(b, g, 58);
            ASSERT_TRUE(proc && pipe0 && key);
            EXPECT_EQ(proc->Enabled(), !k.emptyVision);
            EXPECT_EQ(pipe0->Enabled(), !k.emptyVision);
            if (k.emptyVision) {
                EXPECT_EQ(Camera::count("ch=0: no buffer in pool 15 for the vision-processing picture, its output off"),
                          1u)
                    << fwtest::gPrinted;
            } else {
                EXPECT_EQ(proc->width, 216u);
                EXPECT_EQ(proc->height, 256u);
                EXPECT_NE(proc->address, pipe0->address);
                EXPECT_EQ(vision.BufferInPoolGet(), 1);  // two taken, one for each picture
            }
            EXPECT_TRUE(key->Enabled());
            EXPECT_EQ(key->address % 64, 0u);
            EXPECT_EQ(key->length, k.keyLength) << k.keySize;
            b.Ack(g.jobId);
            Bench::Drain(b.frameOut);
            ruzMsg alg;
            ASSERT_EQ(b.algOut.Pend(&alg, 0), 0);
            sAlgDataRecord rec{};
            memcpy(&rec, alg.Buffers()[0]->BlockAddress(0), sizeof rec);
            ASSERT_NE(rec.buffers[9], nullptr);  // the keypoint buffer
            EXPECT_EQ(
                key->address - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec.buffers[9]->BlockAddress(0))),
                192u);
            for (CBuffer* x : rec.buffers)
                if (x) x->Release(false, false);
            alg.Buffers()[0]->Release(false, false);
            Bench::Drain(b.syncOut);
            for (CBuffer* x : held) x->Release(false, false);
            EXPECT_EQ(vision.BufferInPoolGet(), 3);
            EXPECT_EQ(keys.BufferInPoolGet(), 2);
            b.flow.BindBufferPool(0, 0, 15, nullptr);
            b.flow.BindBufferPool(0, 0, 17, nullptr);
        }
    });
}

// The job types that start from a YUV picture or pass a raw frame on:
// YUV-to-YUV reads its input through DMA 155 and writes the stream at its
// offsets; SIF-to-BES reads the raw frame and writes both planes of the
// first stream, the chroma at half height.
TEST(VideoFlow, YuvToYuvAndSifToBesJobsProgramTheirReadsAndTheStream) {
    OnEngine([] {
        for (uint32_t mode : {1u, 6u}) {
            Bench b;
            ASSERT_EQ(b.Setup(mode, 1u << kDstBes), 0) << mode;
            // The bit-perfect job's colour image output, at the input's size.
            ASSERT_EQ(b.flow.EnableDma(kGrpClr, 11, true, 0), 0);
            sFlowBaseAlgDataInfo alg{};
            CBuffer* image = b.alg.Get(0);
            alg.buffer[kAlgClrImage] = {image, 0, 0, 0, 1280, 0, 0x1000};
            ASSERT_EQ(b.flow.UpdateAlgData(static_cast<int16_t>(b.reqIdx), 0, &alg, nullptr, 0), 0);
            image->Release(false, false);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << mode << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            if (mode == 6) {
                CISPLogicalDMARidez* clr = StepDma(b, g, 142);
                ASSERT_TRUE(clr && clr->Enabled());
                EXPECT_EQ(clr->width, 640u);
                EXPECT_EQ(clr->height, 480u);
                EXPECT_EQ(clr->address, stage::Address(image, 0));
                EXPECT_EQ(clr->stride, 1280u);
                EXPECT_EQ(clr->length, 0x1000u);
                EXPECT_EQ(clr->formatBit, 1u);
            }
            CISPLogicalDMARidez* read = StepDma(b, g, mode == 1 ? 155 : 70 + g.source);  // 76 for source 6
            CISPLogicalDMARidez* luma = StepDma(b, g, 198);
            CISPLogicalDMARidez* chroma = StepDma(b, g, 199);
            ASSERT_TRUE(read && luma && chroma);
            EXPECT_TRUE(read->Enabled()) << mode;
            EXPECT_EQ(read->width, 640u);
            EXPECT_EQ(read->height, 480u);
            EXPECT_TRUE(luma->Enabled());
            EXPECT_TRUE(chroma->Enabled());
            EXPECT_EQ(luma->height, 480u);
            EXPECT_EQ(chroma->height, mode == 6 ? 240u : 480u);  // no halving when re-scaling
            EXPECT_NE(luma->address, chroma->address);
            b.Ack(g.jobId);
        }
    });
}

// A YUV replay reads the output picture it replays (the first stream's
// buffer through 153/154) and the BES skips the scaler that wrote it.
TEST(VideoFlow, AYuvReplayReadsItsPictureAndSkipsTheScalerThatWroteIt) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(4, 1u << kDstBes), 0);
        b.Request(1);
        ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
        const Go g = b.flow.gos[0];
        CISPLogicalDMARidez* luma = StepDma(b, g, 153);
        CISPLogicalDMARidez* chroma = StepDma(b, g, 154);
        CISPLogicalDMARidez* out = StepDma(b, g, 198);
        ASSERT_TRUE(luma && chroma && out);
        EXPECT_TRUE(luma->Enabled());
        EXPECT_TRUE(chroma->Enabled());  // the replay's BES word asks for its chroma
        EXPECT_NE(luma->address, chroma->address);
        EXPECT_FALSE(out->Enabled());  // scaler 0 wrote the picture being read
        EXPECT_FALSE(StepDma(b, g, 151)->Enabled());
        b.Ack(g.jobId);
    });
}

// The Bayer block's spare raw output: with a free pool-18 buffer and no
// rescale-1 output, DMA 159 writes the whole input into it at the input's
// offsets (also over a requested auxiliary output, whose programming it
// replaces) and the frame-out carries it; an empty pool leaves 159 off.
TEST(VideoFlow, TheSpareRawOutputTakesAPool18BufferOnlyWhenOneIsFree) {
    OnEngine([] {
        struct Case {
            bool freeSpare, auxOut;
        };
        for (const Case k : {Case{true, false}, Case{false, false}, Case{true, true}}) {
            unsigned long size = kPlane * 2, align = kAlign, stride = kStride * 2;
            CBufferPoolStatic spare{"Spare", nullptr, 1, 1, &size, &align, &stride};
            CBufferPoolStatic auxPool{"Aux", nullptr, 1, 1, &size, &align, &stride};
            Bench b;
            b.flow.BindBufferPool(0, 0, 18, &spare);
            b.flow.BindBufferPool(0, 0, 4, &auxPool);
            CBuffer* held = k.freeSpare ? nullptr : spare.Get(0);
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstBayer), 0);
            if (k.auxOut) {
                sFlowBaseOutStrmConfig aux = {16, 8, 320, 240, 14, 1, 1, 0, {}};
                ASSERT_EQ(b.flow.ConfigOutStream(1, &aux, 1, 0), 0);
                ASSERT_EQ(b.flow.ConfigOutStreamSelect(1, 0, 0, true, false), 0);
            }
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* d = StepDma(b, g, 159);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Enabled(), k.freeSpare) << k.freeSpare << k.auxOut;
            if (k.freeSpare) {
                EXPECT_EQ(d->width, 640u);  // the whole input, uncropped
                EXPECT_EQ(d->rectWidth, 0u);
                EXPECT_EQ(spare.BufferInPoolGet(), 0);
            }
            b.Ack(g.jobId);
            const FrameOut f = TakeFrame(b.frameOut);
            ASSERT_TRUE(f.got) << fwtest::gPrinted;
            EXPECT_EQ(f.slots[5] ? f.slots[5]->Pool() : nullptr, k.freeSpare ? &spare : nullptr);
            Bench::DrainAlg(b.algOut);
            if (held) held->Release(false, false);
            EXPECT_EQ(spare.BufferInPoolGet(), 1);
            EXPECT_EQ(auxPool.BufferInPoolGet(), 1);
            b.flow.BindBufferPool(0, 0, 18, nullptr);
            b.flow.BindBufferPool(0, 0, 4, nullptr);
        }
    });
}

// Statistics of another sensor's raw frame: their read and DMAs run in a
// step of their own on its manager (source 6, its read DMA 76), and the job
// goes on in a second step with its own source; a statistics source equal
// to 255 keeps one step.
// The separate read takes the statistics picture's start and pack; the
// image output (84) writes its algorithm-data buffer as pack type 1 at the
// buffer's offsets.
TEST(VideoFlow, AStatisticsSourceOfItsOwnAddsAStepThatReadsItsRawFrame) {
    OnEngine([] {
        for (uint32_t source : {6u, 255u}) {
            Bench b;
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstStats0), 0);
            sFlowBaseInputConfig stats = Bench::Input(source);
            stats.x = 16;
            stats.y = 8;
            stats.width = 320;
            stats.height = 240;
            stats.packType = 1;
            ASSERT_EQ(b.flow.UpdateInputConfig(&stats, 0, 1), 0);
            for (uint32_t bit : {1u, 7u}) ASSERT_EQ(b.flow.EnableDma(kGrpStat, bit, true, 0), 0);
            sFlowBaseStatsBufferInfo layout{};
            layout.layout[1][1] = 64;
            ASSERT_EQ(b.flow.StatsBufferConfig(&layout, 0, 0), 0);
            sFlowBaseAlgDataInfo alg{};
            CBuffer* image = b.alg.Get(0);
            alg.buffer[kAlgStatsImage0] = {image, 64u << 16 | 48u, 4, 2, 128, 0, 0x1800};
            ASSERT_EQ(b.flow.UpdateAlgData(static_cast<int16_t>(b.reqIdx), 0, &alg, nullptr, 0), 0);
            image->Release(false, false);  // the channel holds it now
            b.Request(1, 0, 0, true);
            const size_t steps = source == 255 ? 1 : 2;
            ASSERT_EQ(b.flow.gos.size(), steps) << source << fwtest::gPrinted;
            const Go first = b.flow.gos[0];
            EXPECT_EQ(first.source, source == 255 ? 5u : 6u);
            EXPECT_TRUE(StepDma(b, first, 37)->Enabled());
            CISPLogicalDMARidez* out = StepDma(b, first, 84);
            ASSERT_NE(out, nullptr);
            EXPECT_TRUE(out->Enabled());
            EXPECT_EQ(out->width, 64u);  // the size word swapped: width high
            EXPECT_EQ(out->height, 48u);
            EXPECT_EQ(out->pixelFormat, 4u);
            EXPECT_EQ(out->formatBit, 1u);
            EXPECT_EQ(out->hBorder, 4u);
            EXPECT_EQ(out->vBorder, 2u);
            EXPECT_EQ(out->stride, 128u);
            EXPECT_EQ(out->length, 0x1800u);
            if (steps == 2) {
                EXPECT_EQ(b.flow.gos[1].source, 5u);
                EXPECT_NE(b.flow.gos[1].slot, first.slot);
                CISPLogicalDMARidez* read = StepDma(b, first, 76);
                ASSERT_NE(read, nullptr);
                EXPECT_TRUE(read->Enabled());
                EXPECT_EQ(read->width, 320u);
                EXPECT_EQ(read->hBorder, 16u);
                EXPECT_EQ(read->vBorder, 8u);
                EXPECT_EQ(read->formatBit, 1u);
            }
            for (const Go& g : b.flow.gos) b.Ack(g.jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
        }
    });
}

// The routes follow what each stage asks for: pipe 1's statistics alone
// route to 547 and 549; the vision stage routes its pipes, the route-only
// record to 572, and the auxiliary scaler's picture to 573.
TEST(VideoFlow, EachStageRoutesOnlyTheDestinationsItAsksFor) {
    OnEngine([] {
        struct Case {
            uint32_t dstEn;
            uint8_t routeOnly, procEnable, auxScaler;
            std::vector<uint32_t> routed, notRouted;
        };
        const Case cases[] = {
            {1u << kDstStats1, 0, 0, 0, {547, 549}, {546, 548, 572}},
            {1u << kDstVis1 | 1u << kDstVisSDet, 1, 0, 0, {553, 554, 572}, {552, 573}},
            {1u << kDstVis1, 0, 1, 1, {553, 573}, {572, 554}},
        };
        for (const Case& k : cases) {
            unsigned long visSize = 0x4000, align = 64, stride = 0;
            CBufferPoolStatic vision{"Vision", nullptr, 2, 1, &visSize, &align, &stride};
            Bench b;
            b.flow.BindBufferPool(0, 0, 15, &vision);
            ASSERT_EQ(b.Setup(0, k.dstEn), 0);
            sFlowBaseVisProcDmaDstConfigInfo v{};
            v.visSize = 216 | 256u << 16;
            v.visRouteOnly = k.routeOnly;
            v.visProcEnable = k.procEnable;
            v.visAuxScaler = k.auxScaler;
            ASSERT_EQ(b.flow.SetVisProcDmaDstConfig(&v, 0), 0);
            ASSERT_EQ(b.flow.EnableDma(kGrpBes, 7, true, 0), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << &k - cases << fwtest::gPrinted;
            for (uint32_t d : k.routed) EXPECT_TRUE(Routed(b, d)) << &k - cases << " " << d;
            for (uint32_t d : k.notRouted) EXPECT_FALSE(Routed(b, d)) << &k - cases << " " << d;
            b.Ack(b.flow.gos[0].jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
            Bench::Drain(b.syncOut);
            EXPECT_EQ(vision.BufferInPoolGet(), 2);
            b.flow.BindBufferPool(0, 0, 15, nullptr);
        }
    });
}

// The rescale algorithm-data outputs take even lengths: 1001 goes up to
// 1002, 1000 stays; a buffer too small for the rounding gets 1000.
TEST(VideoFlow, RescaleAlgorithmDataLengthsAreEven) {
    OnEngine([] {
        unsigned long small = 1001, align = 64, stride = 0;
        CBufferPoolStatic tiny{"Tiny", nullptr, 1, 1, &small, &align, &stride};
        Bench b;
        ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstRscl0 | 1u << kDstRscl1), 0);
        for (uint32_t bit : {1u, 4u}) ASSERT_EQ(b.flow.EnableDma(kGrpRscl, bit, true, 0), 0);
        CBuffer* tinyBuffer = tiny.Get(0);
        struct Case {
            CBuffer* buffer;
            uint32_t length, want;
        };
        for (const Case k : {Case{b.alg.Get(0), 1001, 1002}, Case{tinyBuffer, 1001, 1000}}) {
            sFlowBaseAlgDataInfo alg{};
            alg.buffer[kAlgRscl0] = {k.buffer, 0, 0, 0, 0, 0, k.length};
            alg.buffer[kAlgRscl1] = {k.buffer, 0, 0, 0, 0, 0, 1000};
            ASSERT_EQ(b.flow.UpdateAlgData(static_cast<int16_t>(b.reqIdx), 0, &alg, nullptr, 0), 0);
            k.buffer->Release(false, false);  // the channel holds it now
            b.flow.gos.clear();
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            EXPECT_EQ(StepDma(b, g, 100)->length, k.want) << k.length;
            EXPECT_TRUE(StepDma(b, g, 100)->Enabled());
            EXPECT_EQ(StepDma(b, g, 103)->length, 1000u);
            b.Ack(g.jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
        }
    });
}

// The auxiliary pyramid: each luma slot asked for takes the next level and
// plane (184 off: 186 is level 0), chroma's 187 is level 1 and the next
// slot goes on from 2, a level count of 0 makes one level, the auxiliary
// output is the configured size; the frame's metadata says the levels'
// depth; an empty luma pool turns the levels off (logged) and the job
// still runs; every buffer goes back with the job.
TEST(VideoFlow, ThePyramidsSlotsTakeTheirLevelsAndPlanesInOrder) {
    OnEngine([] {
        struct Level {
            uint32_t dma;
            bool on;
            uint32_t plane, width, height;
        };
        struct Case {
            uint8_t levels, chroma, auxOut;
            uint32_t fmt;
            std::vector<uint32_t> bits;
            bool emptyLuma;
            std::vector<Level> want;
        };
        const Case cases[] = {
            {3,
             1,
             1,
             22,
             {3, 5, 7, 6, 8},
             false,
             {{184, true, 0, 320, 240},
              {186, true, 1, 160, 120},
              {188, true, 2, 80, 60},
              {187, true, 1, 160, 120},
              {189, true, 2, 80, 60},
              {183, true, 0, 640, 480}}},
            {2, 0, 0, 20, {5, 7}, false, {{186, true, 0, 320, 240}, {188, true, 1, 160, 120}, {184, false, 0, 0, 0}}},
            {0, 0, 0, 22, {3, 5}, false, {{184, true, 0, 320, 240}, {186, false, 0, 0, 0}}},
            {3, 0, 0, 22, {3, 5}, true, {{184, false, 0, 0, 0}, {186, false, 0, 0, 0}}},
        };
        for (const Case& k : cases) {
            unsigned long sizes[5] = {0x20000, 0x8000, 0x2000, 0x800, 0x200}, aligns[5] = {64, 64, 64, 64, 64},
                          strides[5] = {384, 256, 128, 128, 128};
            unsigned long auxSize = kPlane, auxAlign = kAlign, auxStride = kStride;
            CBufferPoolStatic luma{"PyrY", nullptr, 1, 5, sizes, aligns, strides};
            CBufferPoolStatic chroma{"PyrUV", nullptr, 1, 5, sizes, aligns, strides};
            CBufferPoolStatic aux{"PyrS0", nullptr, 1, 1, &auxSize, &auxAlign, &auxStride};
            Bench b;
            b.flow.BindBufferPool(0, 0, 26, &luma);
            b.flow.BindBufferPool(0, 0, 27, &chroma);
            b.flow.BindBufferPool(0, 0, 28, &aux);
            CBuffer* held = k.emptyLuma ? luma.Get(0) : nullptr;
            ASSERT_EQ(b.Setup(), 0);
            sFlowBasePyramidConfig p{640, 480, 1, k.chroma, k.levels, k.auxOut, k.fmt, 1};
            ASSERT_EQ(b.flow.SetPyramidConfig(reinterpret_cast<const uint8_t*>(&p), 0), 0);
            for (uint32_t bit : k.bits) ASSERT_EQ(b.flow.EnableDma(kGrpAux, bit, true, 0), 0);
            // The request by hand, to read its metadata afterwards.
            CBuffer* r[3] = {b.frames.Get(0), b.frames.Get(0), b.frames.Get(0)};
            const void* metaAt = r[1]->BlockAddress(0);
            memset(r[1]->BlockAddress(0), 0, sizeof(sMetaData));
            sFrameExtraInfo x{};
            x.frameNumber = 1;
            ruzMsg req;
            req.SetBuffers(0, 3, r, sizeof x, &x);
            b.requests.Post(&req, 0);
            for (CBuffer* q : r) q->Release(false, false);
            Bench::settle();
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            sMetaData meta{};
            memcpy(&meta, metaAt, sizeof meta);
            EXPECT_EQ(meta.pyramidBitDepth, k.fmt == 22 ? 8 : 10);
            EXPECT_EQ(meta.pyramidPackType, 1);
            for (const Level& l : k.want) {
                CISPLogicalDMARidez* d = StepDma(b, g, l.dma);
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->Enabled(), l.on) << l.dma << " levels " << int{k.levels};
                if (!l.on) continue;
                EXPECT_EQ(d->width, l.width) << l.dma;
                EXPECT_EQ(d->height, l.height) << l.dma;
                EXPECT_EQ(d->pixelFormat, k.fmt);
                // The plane by its size (each differs); the pool's one
                // buffer is the job's while it runs.
                CBufferPoolStatic& pool = l.dma == 183 ? aux : l.dma % 2 ? chroma : luma;
                EXPECT_EQ(pool.BufferInPoolGet(), 0);
                EXPECT_EQ(d->length, l.dma == 183 ? auxSize : sizes[l.plane]) << l.dma;
            }
            EXPECT_TRUE(Routed(b, 574));
            if (k.emptyLuma) {
                EXPECT_EQ(Camera::count("ch=0: no buffer in pool 26 for the pyramid luma, its DMAs off"), 1u)
                    << fwtest::gPrinted;
            }
            b.Ack(g.jobId);
            EXPECT_TRUE(TakeFrame(b.frameOut).got) << fwtest::gPrinted;
            Bench::DrainAlg(b.algOut);
            Bench::Drain(b.syncOut);
            if (held) held->Release(false, false);
            EXPECT_EQ(luma.BufferInPoolGet(), 1);
            EXPECT_EQ(chroma.BufferInPoolGet(), 1);
            EXPECT_EQ(aux.BufferInPoolGet(), 1);
            for (unsigned long pool : {26ul, 27ul, 28ul}) b.flow.BindBufferPool(0, 0, pool, nullptr);
        }
    });
}

// The colour block's output cut to its stream: the luma at the window,
// the chroma halved across, and down too for 4:2:0 (format 20), not for
// 4:2:2 (18); a luma-only format leaves the chroma off; an
// image-compressed stream goes through the compression channels instead.
TEST(VideoFlow, TheColourOutputsChromaCropFollowsItsFormat) {
    OnEngine([] {
        struct Case {
            uint32_t fmt;
            uint8_t flags;
            bool luma, chroma;
            uint16_t cx0, cy0, cx1, cy1;
        };
        for (const Case k :
             {Case{20, 0, true, true, 4, 3, 164, 123}, Case{18, 0, true, true, 4, 6, 164, 246},
              Case{16, 0, true, false, 0, 0, 0, 0}, Case{20, kStrmCompressed, false, false, 0, 0, 0, 0}}) {
            Bench b;
            b.flow.BindBufferPool(0, 0, 3, &b.out);
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstClrBE), 0);
            sFlowBaseOutStrmConfig clr = {8, 6, 320, 240, k.fmt, 0, 1, k.flags, {}};
            ASSERT_EQ(b.flow.ConfigOutStream(2, &clr, 1, 0), 0);
            ASSERT_EQ(b.flow.ConfigOutStreamSelect(2, 0, 0, true, false), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* luma = StepDma(b, g, 194);
            CISPLogicalDMARidez* chroma = StepDma(b, g, 195);
            ASSERT_TRUE(luma && chroma);
            EXPECT_EQ(luma->Enabled(), k.luma) << k.fmt;
            EXPECT_EQ(chroma->Enabled(), k.chroma) << k.fmt;
            if (k.luma) {
                EXPECT_EQ(luma->width, 320u);
                EXPECT_EQ(luma->rectX, 8u);
                EXPECT_EQ(luma->rectY, 6u);
                EXPECT_EQ(luma->rectWidth, 328u);
                EXPECT_EQ(luma->rectHeight, 246u);
            }
            if (k.chroma) {
                EXPECT_EQ(chroma->rectX, k.cx0) << k.fmt;
                EXPECT_EQ(chroma->rectY, k.cy0) << k.fmt;
                EXPECT_EQ(chroma->rectWidth, k.cx1) << k.fmt;
                EXPECT_EQ(chroma->rectHeight, k.cy1) << k.fmt;
                EXPECT_EQ(chroma->length, kPlane / 2);
            }
            if (k.flags) {
                // Image-compressed: the compression channels, the crop's
                // sizes in whole blocks, the picture's own stride.
                CISPLogicalDMARidez* icLuma = StepDma(b, g, 196);
                CISPLogicalDMARidez* icChroma = StepDma(b, g, 197);
                ASSERT_TRUE(icLuma && icChroma);
                EXPECT_TRUE(icLuma->Enabled());
                EXPECT_TRUE(icChroma->Enabled());
                EXPECT_EQ(icLuma->rectWidth, 8u + 320u);
                EXPECT_EQ(icChroma->rectX, 4u);
                EXPECT_EQ(icChroma->rectY, 3u);
                EXPECT_EQ(icChroma->rectHeight, 3u + 120u);
                EXPECT_EQ(icLuma->stride, kStride);
            }
            EXPECT_TRUE(Routed(b, 571));
            b.Ack(g.jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
            Bench::Drain(b.syncOut);
            EXPECT_EQ(b.out.BufferInPoolGet(), 2);
            b.flow.BindBufferPool(0, 0, 3, nullptr);
        }
    });
}

// The colour block's side outputs: the image outputs 142 and 143 (the
// second parameters, into the same buffer) and the back end's 149 into
// their algorithm-data buffers; the thumbnails (181) and local histograms
// (182) at the algorithm data's places in one pool-8 buffer, which reaches
// algorithm control in the record's first place and comes back with it. A
// place past the buffer, or no pool-8 buffer, turns its output off,
// logged, and the job runs.
TEST(VideoFlow, TheColourBlocksSideOutputsWriteTheirBuffersAndTheHistogramsOnePool8Buffer) {
    OnEngine([] {
        constexpr unsigned long kHith = 20992;  // the HITH buffer's layout
        struct Case {
            const char* name;
            uint16_t localLength;
            bool pool;
            bool thumbs, local;
        };
        for (const Case k :
             {Case{"both fit", 6144, true, true, true}, Case{"local past the end", 10241, true, true, false},
              Case{"no pool-8 buffer", 6144, false, false, false}}) {
            unsigned long size = kHith, align = 64, stride = 0;
            CBufferPoolStatic hith{"VFlowhithStat", nullptr, 2, 1, &size, &align, &stride};
            Bench b;
            b.flow.BindBufferPool(0, 0, 8, k.pool ? &hith : nullptr);
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstClrFE | 1u << kDstClrBE), 0);
            for (uint32_t bit : {3u, 11u, 12u, 14u, 15u}) ASSERT_EQ(b.flow.EnableDma(kGrpClr, bit, true, 0), 0);
            sFlowBaseAlgDataInfo alg{};
            CBuffer* image = b.alg.Get(0);
            CBuffer* back = b.alg.Get(0);
            alg.buffer[kAlgClrImage] = {image, 320u << 16 | 240u, 4, 2, 640, 0, 0x3000};
            alg.clrImage2 = {nullptr, 160u << 16 | 120u, 0, 0, 320, 0, 0x800};
            alg.buffer[kAlgClrBe] = {back, 64u | 48u << 16, 8, 6, 128, 0, 0};
            alg.hith = {{128, 10752}, {10608, k.localLength}};
            ASSERT_EQ(b.flow.UpdateAlgData(static_cast<int16_t>(b.reqIdx), 0, &alg, nullptr, 0), 0);
            image->Release(false, false), back->Release(false, false);  // the channel holds them now
            fwtest::gPrinted.clear();
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << k.name << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* d142 = StepDma(b, g, 142);
            ASSERT_TRUE(d142 && d142->Enabled()) << k.name;
            EXPECT_EQ(d142->width, 320u);
            EXPECT_EQ(d142->height, 240u);
            EXPECT_EQ(d142->address, stage::Address(image, 0));
            EXPECT_EQ(d142->stride, 640u);
            EXPECT_EQ(d142->hBorder, 4u);
            EXPECT_EQ(d142->vBorder, 2u);
            EXPECT_EQ(d142->length, 0x3000u);
            EXPECT_EQ(d142->pixelFormat, 4u);
            EXPECT_EQ(d142->formatBit, 1u);
            CISPLogicalDMARidez* d143 = StepDma(b, g, 143);
            ASSERT_TRUE(d143 && d143->Enabled());
            EXPECT_EQ(d143->width, 160u);
            EXPECT_EQ(d143->address, stage::Address(image, 0));
            EXPECT_EQ(d143->length, 0x800u);
            CISPLogicalDMARidez* d149 = StepDma(b, g, 149);
            ASSERT_TRUE(d149 && d149->Enabled());
            EXPECT_EQ(d149->width, 64u);  // the width in the low half here
            EXPECT_EQ(d149->height, 48u);
            EXPECT_EQ(d149->address, stage::Address(back, 0));
            EXPECT_EQ(d149->length, 0x4000u);
            EXPECT_EQ(d149->hBorder, 8u);
            EXPECT_EQ(d149->vBorder, 6u);
            CISPLogicalDMARidez* thumbs = StepDma(b, g, 181);
            CISPLogicalDMARidez* local = StepDma(b, g, 182);
            ASSERT_TRUE(thumbs && local);
            EXPECT_EQ(thumbs->Enabled(), k.thumbs) << k.name;
            EXPECT_EQ(local->Enabled(), k.local) << k.name;
            if (k.thumbs) {
                EXPECT_EQ(thumbs->width, 640u);
                EXPECT_EQ(thumbs->height, 480u);
                EXPECT_EQ(thumbs->stride, 0u);
                EXPECT_EQ(thumbs->length, 10608u);
                EXPECT_EQ(hith.BufferInPoolGet(), 1);  // one buffer for both
            }
            if (k.local) {
                EXPECT_EQ(local->address, thumbs->address - 128u + 10752u);
                EXPECT_EQ(local->length, 6144u);
            }
            if (k.pool && !k.local) {
                EXPECT_NE(fwtest::gPrinted.find("histogram output 1"), std::string::npos);
            }
            if (!k.pool) {
                EXPECT_NE(fwtest::gPrinted.find("pool 8"), std::string::npos);
            }
            b.Ack(g.jobId);
            Bench::Drain(b.frameOut);
            ruzMsg m;
            ASSERT_EQ(b.algOut.Pend(&m, 0), 0) << k.name;
            sAlgDataRecord rec{};
            memcpy(&rec, m.Buffers()[0]->BlockAddress(0), sizeof rec);
            if (k.pool) {
                ASSERT_NE(rec.buffers[0], nullptr) << k.name;
                EXPECT_EQ(stage::Address(rec.buffers[0], 0) + 128u, thumbs->address);
            } else {
                EXPECT_EQ(rec.buffers[0], nullptr);
            }
            for (CBuffer* x : rec.buffers)
                if (x) x->Release(false, false);
            m.Buffers()[0]->Release(false, false);
            EXPECT_EQ(hith.BufferInPoolGet(), 2) << k.name;
            b.flow.StopFlow(0);
            b.flow.BindBufferPool(0, 0, 8, nullptr);
        }
    });
}

// The rescale outputs: the rescaled picture of select 4 through DMA 64 cut
// to its window, select 3's through 67 at its offsets, the side output
// into a pool-10 buffer (back with the job); without pool 10 the side
// output stays off, logged, and the job still runs.
TEST(VideoFlow, TheRescaleOutputsWriteTheirBuffersAndAMissingSidePoolTurnsItsOutputOff) {
    OnEngine([] {
        for (const bool sidePool : {true, false}) {
            unsigned long size = kPlane, align = kAlign, stride = kStride;
            CBufferPoolStatic rscl0{"Rscl0", nullptr, 1, 1, &size, &align, &stride};
            CBufferPoolStatic rscl1{"Rscl1", nullptr, 1, 1, &size, &align, &stride};
            CBufferPoolStatic side{"Side", nullptr, 1, 1, &size, &align, &stride};
            Bench b;
            b.flow.BindBufferPool(0, 0, 29, &rscl0);
            b.flow.BindBufferPool(0, 0, 18, &rscl1);
            if (sidePool) b.flow.BindBufferPool(0, 0, 10, &side);
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstRscl0 | 1u << kDstRscl1), 0);
            sFlowBaseOutStrmConfig out0 = {16, 8, 320, 240, 14, 1, 1, 0, {}};
            sFlowBaseOutStrmConfig out1 = {4, 2, 160, 120, 14, 0, 1, 0, {}};
            ASSERT_EQ(b.flow.ConfigOutStream(4, &out0, 1, 0), 0);
            ASSERT_EQ(b.flow.ConfigOutStreamSelect(4, 0, 0, true, false), 0);
            ASSERT_EQ(b.flow.ConfigOutStream(3, &out1, 1, 0), 0);
            ASSERT_EQ(b.flow.ConfigOutStreamSelect(3, 0, 0, true, false), 0);
            ASSERT_EQ(b.flow.EnableDma(kGrpRscl, 6, true, 0), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            CISPLogicalDMARidez* d64 = StepDma(b, g, 64);
            CISPLogicalDMARidez* d67 = StepDma(b, g, 67);
            CISPLogicalDMARidez* d63 = StepDma(b, g, 63);
            ASSERT_TRUE(d64 && d67 && d63);
            EXPECT_TRUE(d64->Enabled());
            EXPECT_EQ(d64->width, 640u);  // the rescale input
            EXPECT_EQ(d64->rectX, 16u);
            EXPECT_EQ(d64->rectWidth, 336u);
            EXPECT_EQ(d64->rectHeight, 248u);
            EXPECT_EQ(d64->lineControlFlag, 0u);
            EXPECT_TRUE(d67->Enabled());
            EXPECT_EQ(d67->width, 160u);
            EXPECT_EQ(d67->hBorder, 4u);
            EXPECT_EQ(d67->vBorder, 2u);
            EXPECT_EQ(d63->Enabled(), sidePool);
            if (sidePool) {
                EXPECT_EQ(side.BufferInPoolGet(), 0);
            } else {
                EXPECT_EQ(Camera::count("ch=0: no buffer in pool 10 for rescale 0's side output, its DMA off"), 1u)
                    << fwtest::gPrinted;
            }
            EXPECT_TRUE(Routed(b, 560));
            EXPECT_TRUE(Routed(b, 561));
            b.Ack(g.jobId);
            EXPECT_TRUE(TakeFrame(b.frameOut).got) << fwtest::gPrinted;
            Bench::DrainAlg(b.algOut);
            Bench::Drain(b.syncOut);
            EXPECT_EQ(side.BufferInPoolGet(), 1);
            EXPECT_EQ(rscl0.BufferInPoolGet(), 1);
            EXPECT_EQ(rscl1.BufferInPoolGet(), 1);
            for (unsigned long pool : {29ul, 18ul, 10ul}) b.flow.BindBufferPool(0, 0, pool, nullptr);
        }
    });
}

// Step 2 of multi-step mode 3 makes only the pyramid, for step 1's frame:
// the held job takes the new levels (its own go back) and nothing is
// left over once the frame is out.
TEST(VideoFlow, MultiStepMode3sSecondStepGivesItsPyramidToTheHeldFirstStep) {
    OnEngine([] {
        unsigned long sizes[1] = {0x20000}, aligns[1] = {64}, strides[1] = {384};
        CBufferPoolStatic luma{"PyrY", nullptr, 2, 1, sizes, aligns, strides};
        Bench b;
        b.flow.BindBufferPool(0, 0, 26, &luma);
        ASSERT_EQ(b.Setup(), 0);
        ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(0, 1, 3, 3, 0), 0);
        ASSERT_EQ(b.flow.ConfigOutStreamSelect(0, 0, 0, true, true), 0);
        sFlowBasePyramidConfig p{640, 480, 1, 0, 1, 0, 22, 1};
        ASSERT_EQ(b.flow.SetPyramidConfig(reinterpret_cast<const uint8_t*>(&p), 0), 0);
        ASSERT_EQ(b.flow.EnableDma(kGrpAux, 3, true, 0), 0);
        for (uint8_t step = 0; step < 3; ++step) {
            b.Request(1, 0, step);
            ASSERT_EQ(b.flow.gos.size(), step + 1u) << fwtest::gPrinted;
            if (step == 2) {
                auto* held = static_cast<sIspPipelineInfoRidez*>(b.ch0()->heldPplInfoQ->PeekByIndex(0));
                ASSERT_NE(held, nullptr);
                ASSERT_NE(held->pyrLumaBuf, nullptr);
                EXPECT_EQ(luma.BufferInPoolGet(), 1);  // step 1's own levels went back
                CISPLogicalDMARidez* d = StepDma(b, b.flow.gos.back(), 184);
                ASSERT_NE(d, nullptr);
                EXPECT_TRUE(d->Enabled());
                EXPECT_EQ(d->address,
                          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(held->pyrLumaBuf->BlockAddress(0))));
                EXPECT_TRUE(Routed(b, 574));
            }
            b.Ack(b.flow.gos.back().jobId);
        }
        EXPECT_TRUE(TakeFrame(b.frameOut).got) << fwtest::gPrinted;
        Bench::DrainAlg(b.algOut);
        Bench::Drain(b.syncOut);
        EXPECT_EQ(luma.BufferInPoolGet(), 2);
        b.flow.BindBufferPool(0, 0, 26, nullptr);
    });
}

// A replayed picture into the pyramid (source 35): the scaler stream's
// buffer is read through 145/146 at the stream's window; a selection with
// neither a scaler stream nor the colour output leaves them off, logged.
TEST(VideoFlow, APictureReplayedIntoThePyramidIsReadThroughItsInputs) {
    OnEngine([] {
        unsigned long sizes[1] = {0x20000}, aligns[1] = {64}, strides[1] = {384};
        for (const bool scaler : {true, false}) {
            CBufferPoolStatic luma{"PyrY", nullptr, 1, 1, sizes, aligns, strides};
            Bench b;
            b.flow.BindBufferPool(0, 0, 26, &luma);
            sFlowBaseSetupInfo s{};
            s.input = Bench::Input(35);
            s.pplMode = 4;
            s.passes = 1;
            s.numOutStrm = 1;
            s.engineClient = &b.client;
            s.dstEn = 1u << kDstAux;
            s.outStrm[0] = {16, 8, 320, 240, 20, 0, 1, kStrmToSink, {}};
            ASSERT_EQ(b.flow.SetupFlow(&s, 0), 0);
            ASSERT_EQ(b.flow.ConfigOutStreamSelect(0, 0, 0, scaler, true), 0);
            ASSERT_EQ(b.flow.StartFlow(static_cast<int16_t>(b.reqIdx), 0, nullptr, 0), 0);
            sFlowBasePyramidConfig p{320, 240, 1, 0, 1, 0, 22, 1};
            ASSERT_EQ(b.flow.SetPyramidConfig(reinterpret_cast<const uint8_t*>(&p), 0), 0);
            ASSERT_EQ(b.flow.EnableDma(kGrpAux, 3, true, 0), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            const Go g = b.flow.gos[0];
            EXPECT_EQ(g.source, 35u);
            CISPLogicalDMARidez* in0 = StepDma(b, g, 145);
            CISPLogicalDMARidez* in1 = StepDma(b, g, 146);
            ASSERT_TRUE(in0 && in1);
            EXPECT_EQ(in0->Enabled(), scaler);
            EXPECT_EQ(in1->Enabled(), scaler);
            if (scaler) {
                EXPECT_EQ(in0->width, 320u);
                EXPECT_EQ(in0->hBorder, 16u);
                EXPECT_EQ(in0->vBorder, 8u);
                EXPECT_EQ(in0->pixelFormat, 22u);
                EXPECT_EQ(in1->length, kPlane / 2);
            } else {
                EXPECT_EQ(Camera::count("ch=0: no picture selected for the pyramid's input"), 1u) << fwtest::gPrinted;
            }
            EXPECT_TRUE(StepDma(b, g, 184)->Enabled());
            b.Ack(g.jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
            Bench::Drain(b.syncOut);
            EXPECT_EQ(luma.BufferInPoolGet(), 1);
            EXPECT_EQ(b.out.BufferInPoolGet(), 2);
            b.flow.BindBufferPool(0, 0, 26, nullptr);
        }
    });
}

// Without a scaler stream the pyramid follows the request's pipe select
// 23 (register 0xB0C): the BES raster (33) routes the job's source to the
// auxiliary scaler, the pyramid's own source (35) to the BES.
TEST(VideoFlow, WithoutAScalerStreamThePyramidsRouteFollowsPipeSelect23) {
    OnEngine([] {
        struct Case {
            uint32_t select, routed, notRouted;
        };
        for (const Case k : {Case{33, 573, 572}, Case{35, 572, 573}}) {
            unsigned long sizes[1] = {0x20000}, aligns[1] = {64}, strides[1] = {384};
            CBufferPoolStatic luma{"PyrY", nullptr, 1, 1, sizes, aligns, strides};
            Bench b;
            b.flow.BindBufferPool(0, 0, 26, &luma);
            ASSERT_EQ(b.Setup(0, 1u << kDstStats0), 0);
            ASSERT_EQ(b.flow.ConfigOutStreamSelect(0, 0, 0, false, true), 0);
            ASSERT_NE(CIspEngineClientRidez::ppReqList, nullptr);
            CIspHWRegConfigRidez* r = CIspEngineClientRidez::ppReqList[b.reqIdx];
            ASSERT_NE(r, nullptr);
            r->WriteRegValue(0xB0C, k.select);
            sFlowBasePyramidConfig p{320, 240, 1, 0, 1, 0, 22, 1};
            ASSERT_EQ(b.flow.SetPyramidConfig(reinterpret_cast<const uint8_t*>(&p), 0), 0);
            ASSERT_EQ(b.flow.EnableDma(kGrpAux, 3, true, 0), 0);
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            EXPECT_TRUE(Routed(b, k.routed)) << k.select;
            EXPECT_FALSE(Routed(b, k.notRouted)) << k.select;
            EXPECT_TRUE(Routed(b, 574));
            b.Ack(b.flow.gos[0].jobId);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
            Bench::Drain(b.syncOut);
            r->WriteRegValue(0xB0C, 0);
            b.flow.BindBufferPool(0, 0, 26, nullptr);
        }
    });
}

// Command 28 naming a channel the flow does not have is refused, and its
// record reaches no channel.
TEST(VideoFlow, AVisionRecordForAChannelTheFlowLacksIsRefused) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        sFlowBaseVisProcDmaDstConfigInfo v{};
        v.visSize = 0x12345678;
        EXPECT_NE(b.flow.SetVisProcDmaDstConfig(&v, 9), 0);
        uint32_t size = 0;
        memcpy(&size, b.ch0()->visProcDmaDst + offsetof(sFlowBaseVisProcDmaDstConfigInfo, visSize), 4);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(b.flow.SetVisProcDmaDstConfig(&v, 0), 0);
        memcpy(&size, b.ch0()->visProcDmaDst + offsetof(sFlowBaseVisProcDmaDstConfigInfo, visSize), 4);
        EXPECT_EQ(size, 0x12345678u);
    });
}

// Tiled distortion correction. In a step of its own (below chip revision
// 3, or with the channel's second flag): the colour block writes the
// picture into the job's pool-31 buffer, compressed at its layout and with
// the channel's line counts, in the first step, where the auxiliary
// scaler's stream goes too (pipe select 21 names the colour back end);
// the scaler reads it back through 155/156 in the appended step of source
// 34, which waits in the cached queue until the first is done. In
// companion mode (revision 3 on, no second flag) both run in one step
// with mode 3 and bit 17 in their companion words, and the scaler is also
// routed to 578. Both buffers return with the job.
TEST(VideoFlow, TiledDistortionCorrectionReadsTheColourOutputBack) {
    OnEngine([] {
        struct Case {
            uint32_t revision;
            uint8_t ownStep;
            bool companion;
        };
        for (const Case k : {Case{2, 0, false}, Case{3, 1, false}, Case{3, 0, true}}) {
            CEnvironment env("env", 64, true);
            env.BootArgs()[32] = k.revision << 24 | 1;
            env.BootArgsCopied(64);
            ASSERT_EQ(ChipRevGet(), k.revision);
            unsigned long sizes[2] = {0x40000, 0x20000}, aligns[2] = {64, 64}, strides[2] = {512, 512};
            CBufferPoolStatic tiles{"ClrBeTile", nullptr, 2, 2, sizes, aligns, strides};
            CBufferPool::sCompressBufferConfig layout[2] = {{{0x40, 512, 0, 0x1000, 0x800, 320, 240, 0}, 2, 0},
                                                            {{0x20, 512, 0, 0x800, 0x400, 160, 120, 0}, 2, 0}};
            tiles.ConfigureInternal(2, sizes, aligns, strides, layout);
            Bench b;
            b.flow.BindBufferPool(0, 0, 31, &tiles);
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstAux | 1u << kDstClrBE, true, 2), 0);
            sFlowBaseOutStrmConfig streams[2] = {{0, 0, 640, 480, 20, 0, 1, 0, {}},
                                                 {0, 0, 320, 240, 20, 0, 1, 0x10, {}}};
            ASSERT_EQ(b.flow.ConfigOutStream(0, streams, 2, 0), 0);
            sFlowBaseOutStrmConfig clr = {8, 6, 320, 240, 20, 1, 1, kStrmCompressed, {}};
            ASSERT_EQ(b.flow.ConfigOutStream(2, &clr, 1, 0), 0);
            struct {
                uint64_t ch;
                uint8_t on, ownStep;
            } tile{0, 1, k.ownStep};
            ASSERT_EQ(b.flow.Post(CFlowBase::kOpTileGdc, &tile, sizeof tile), 0);
            struct {
                uint64_t ch;
                uint32_t word, group;
            } lines{0, 16 | 8u << 16, 0};
            ASSERT_EQ(b.flow.Post(CFlowBase::kOpCompanion, &lines, sizeof lines), 0);
            CIspHWRegConfigRidez* r = CIspEngineClientRidez::ppReqList[b.reqIdx];
            ASSERT_NE(r, nullptr);
            r->WriteRegValue(0xB04, 31);  // pipe select 21
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << fwtest::gPrinted;
            ASSERT_EQ(tiles.BufferInPoolGet(), 1);
            const Go first = b.flow.gos[0];
            EXPECT_EQ(first.source, 5u);
            const uint32_t mode = (b.flow.FlowNumber() & 1) << 2 | (k.companion ? 3u | 1u << 17 : 0u);
            CISPLogicalDMARidez* luma = StepDma(b, first, 196);
            CISPLogicalDMARidez* chroma = StepDma(b, first, 197);
            ASSERT_TRUE(luma && chroma);
            EXPECT_FALSE(StepDma(b, first, 194)->Enabled());
            ASSERT_TRUE(luma->Enabled() && chroma->Enabled());
            const uint32_t t0 = luma->icBuffer - 0x40;  // the tile buffer's plane 0
            EXPECT_EQ(luma->address, t0 + 0x1000);
            EXPECT_EQ(luma->cmpnParams[0], 16u << 3 | mode) << k.revision;
            EXPECT_EQ(chroma->cmpnParams[0], 8u << 3 | mode);
            EXPECT_EQ(chroma->rectY, 3u);  // 4:2:0: the chroma's y halved
            EXPECT_EQ(luma->streamId, 1);
            EXPECT_TRUE(StepDma(b, first, 201)->Enabled());  // the auxiliary stream in the colour step
            Go second = first;
            if (!k.companion) {
                b.Ack(first.jobId);
                EXPECT_FALSE(TakeFrame(b.frameOut).got);
                ASSERT_EQ(b.flow.gos.size(), 2u) << fwtest::gPrinted;
                second = b.flow.gos[1];
                EXPECT_EQ(second.source, 34u);
                EXPECT_EQ(second.jobId, first.jobId + 1);
            }
            EXPECT_TRUE(StepDma(b, second, 198)->Enabled());
            CISPLogicalDMARidez* readLuma = StepDma(b, second, 155);
            CISPLogicalDMARidez* readChroma = StepDma(b, second, 156);
            ASSERT_TRUE(readLuma && readChroma);
            ASSERT_TRUE(readLuma->Enabled() && readChroma->Enabled());
            EXPECT_EQ(readLuma->address, t0 + 0x1000);
            EXPECT_EQ(readLuma->width, 320u);
            EXPECT_EQ(readLuma->hBorder, 8u);
            EXPECT_EQ(readLuma->vBorder, 6u);
            EXPECT_EQ(readChroma->hBorder, 4u);
            EXPECT_EQ(readChroma->vBorder, 3u);
            EXPECT_EQ(readChroma->icSize[1], 120u);
            EXPECT_EQ(readLuma->outputSelect, 1);
            EXPECT_EQ(readChroma->cmpnParams[0], 8u << 3 | mode);
            EXPECT_EQ(Routed(b, 578), k.companion) << k.revision;
            b.Ack(second.jobId);
            EXPECT_EQ(b.flow.gos.size(), k.companion ? 1u : 2u);
            Bench::Drain(b.frameOut);
            Bench::DrainAlg(b.algOut);
            Bench::Drain(b.syncOut);
            EXPECT_EQ(tiles.BufferInPoolGet(), 2);
            EXPECT_EQ(b.out.BufferInPoolGet(), 2);
            r->WriteRegValue(0xB04, 0);
            b.flow.BindBufferPool(0, 0, 31, nullptr);
        }
    });
}

}  // namespace
}  // namespace camtest
