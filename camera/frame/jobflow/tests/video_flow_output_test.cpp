// What a completed job's frame-out carries besides its pictures, and the
// pyramid dumps the flow's dump count asks for, on the played engine of
// video_flow_bench.h.
#include <string.h>

#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/jobflow/tests/video_flow_bench.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

using namespace jobflow;
using namespace flowbench;

// The extra's last word is the sync word's channels-in-sync field (bits
// 24-27); slot 4 is the raw the capture's effective frame type names: the
// sensor-interface raw (the request's seventh buffer) for type 1.
TEST(VideoFlowOutput, TheFrameOutCarriesItsSyncGroupAndTheRawTheCaptureTook) {
    struct Case {
        const char* what;
        uint32_t syncTag;
        uint8_t captureFrameType;
        uint32_t inSync;
        uint32_t rawAt;
    };
    const Case cases[] = {
        {"a camera alone", 0, 0, 0, 0},
        {"three cameras in sync", 3u << 24 | 0x123456, 0, 3, 0},
        {"the group bit beside them", 1u << 31 | 2u << 24 | 9, 0, 2, 0},
        {"a sensor-interface raw frame", 0, 1, 0, 6},
        {"another frame type", 0, 2, 0, 0},
    };
    OnEngine([&] {
        for (const Case& k : cases) {
            Bench b;
            b.sifRaw = true;
            ASSERT_EQ(b.Setup(), 0);
            sMetaData m{};
            m.syncTag = k.syncTag;
            m.captureFrameType = k.captureFrameType;
            b.Request(1, 0, 0, false, 30 * 256, &m);
            ASSERT_EQ(b.flow.gos.size(), 1u) << k.what;
            CBuffer* raw = b.posted[k.rawAt];
            b.Ack(b.flow.gos[0].jobId);
            const FrameOut f = TakeFrame(b.frameOut);
            ASSERT_TRUE(f.got) << k.what;
            EXPECT_EQ(f.extra.channelsInSync, k.inSync) << k.what;
            EXPECT_EQ(f.slots[4], raw) << k.what;
        }
    });
}

// The region service as the flow hands it a picture: which luma plane
// each rectangle went into.
class RecordingROI : public CROIService {
public:
    RecordingROI() : CROIService("ROI", nullptr, 35, 5) { instance = this; }
    ~RecordingROI() override { instance = nullptr; }
    std::vector<const uint8_t*> lumas;

protected:
    void DrawRect(const sFrame& f, const float*, uint32_t, bool) override { lumas.push_back(f.luma); }
};

// The overlays go into the first of the second stream's, the first
// stream's and the colour output's pictures that is not compressed.
TEST(VideoFlowOutput, TheRegionsAreDrawnIntoTheFirstUncompressedOutput) {
    struct Case {
        const char* what;
        uint8_t secondFlags;
        uint32_t drawnInto;  // the frame-out slot
    };
    const Case cases[] = {
        {"two streams", kStrmToSink, 2},
        {"the second compressed", kStrmToSink | kStrmCompressed, 0},
    };
    OnEngine([&] {
        CConfigDrv::Instance(nullptr);
        ZIV_scheduler_pause(100000);
        for (const Case& k : cases) {
            RecordingROI roi;
            roi.DisplayEnable(0, true);
            sROIDisplayNode n{};
            const uint64_t ts = IspTimeCodeGet() - CConfigDrv::tick_per_sec / 1000, count = 1;
            memcpy(n.bytes, &ts, 8);
            memcpy(n.bytes + sROIDisplayNode::kCountAt, &count, 8);
            const float r[4] = {0.25f, 0.25f, 0.5f, 0.5f};
            memcpy(n.bytes + sROIDisplayNode::kRectsAt, r, sizeof r);
            roi.DisplaySetNode(0, 0, n);
            Bench b;
            ASSERT_EQ(b.Setup(0, 1u << kDstBes | 1u << kDstStats0, true, 2), 0) << k.what;
            const sFlowBaseOutStrmConfig s[2] = {{0, 0, 640, 480, 20, 0, 1, kStrmToSink, {}},
                                                 {0, 0, 320, 240, 20, 0, 1, k.secondFlags, {}}};
            ASSERT_EQ(b.flow.ConfigOutStream(0, s, 2, 0), 0) << k.what;
            b.Request(1);
            ASSERT_EQ(b.flow.gos.size(), 1u) << k.what;
            b.Ack(b.flow.gos[0].jobId);
            const FrameOut f = TakeFrame(b.frameOut);
            ASSERT_TRUE(f.got && f.slots[0] && f.slots[2]) << k.what;
            ASSERT_EQ(roi.lumas.size(), 1u) << k.what;
            EXPECT_EQ(roi.lumas[0], f.slots[k.drawnInto]->BlockAddress(0)) << k.what;
        }
    });
}

// A multi-pass frame's first pass leaves its auxiliary output with the
// channel and the last pass's frame-out carries it in slot 7; without the
// multi-pass word's bit 16 the output goes back with its pass.
TEST(VideoFlowOutput, AMultiPassFramesFirstPassAuxiliaryOutputLeavesWithTheLastPass) {
    OnEngine([] {
        for (const bool multiPass : {true, false}) {
            Bench b;
            ASSERT_EQ(b.Setup(), 0);
            ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(1, 2, 0, 1, 0), 0);
            sMetaData m{};
            m.multiPassWord = multiPass ? 1u << 16 : 0;
            b.Request(1, 0, 0, false, 30 * 256, &m);
            ASSERT_EQ(b.flow.gos.size(), 1u) << multiPass;
            auto* job = static_cast<sIspPipelineInfoRidez*>(b.ch0()->pplInfoQ->PeekByIndex(0));
            ASSERT_NE(job, nullptr);
            CBuffer* aux = b.alg.Get(0);
            job->bufOutAux = aux;  // the pass releases it when freed
            b.Ack(b.flow.gos[0].jobId);
            EXPECT_FALSE(TakeFrame(b.frameOut).got) << multiPass;  // the first pass puts out nothing
            EXPECT_EQ(b.ch0()->heldAux, multiPass ? aux : nullptr);
            b.Request(1, 1, 0, false, 30 * 256, &m);
            ASSERT_EQ(b.flow.gos.size(), 2u) << multiPass;
            b.Ack(b.flow.gos[1].jobId);
            const FrameOut f = TakeFrame(b.frameOut);
            ASSERT_TRUE(f.got) << multiPass;
            EXPECT_EQ(f.slots[7], multiPass ? aux : nullptr);
            EXPECT_EQ(b.ch0()->heldAux, nullptr);
            Bench::DrainAlg(b.algOut);
            EXPECT_EQ(b.alg.BufferInPoolGet(), 8);  // every reference given back
        }
    });
}

// A first pass without an auxiliary output takes the one an earlier
// frame's first pass left (that frame's last pass never came): the frame's
// last pass carries none, and the earlier output goes back.
TEST(VideoFlowOutput, AFirstPassWithoutAnAuxiliaryOutputLetsAnEarlierFramesGo) {
    OnEngine([] {
        Bench b;
        ASSERT_EQ(b.Setup(), 0);
        ASSERT_EQ(b.flow.ConfigureMultiPassMultiStep(1, 2, 0, 1, 0), 0);
        sMetaData m{};
        m.multiPassWord = 1u << 16;
        b.Request(1, 0, 0, false, 30 * 256, &m);
        ASSERT_EQ(b.flow.gos.size(), 1u);
        auto* job = static_cast<sIspPipelineInfoRidez*>(b.ch0()->pplInfoQ->PeekByIndex(0));
        ASSERT_NE(job, nullptr);
        job->bufOutAux = b.alg.Get(0);
        b.Ack(b.flow.gos[0].jobId);
        ASSERT_NE(b.ch0()->heldAux, nullptr);
        b.Request(2, 0, 0, false, 30 * 256, &m);  // frame 2's first pass, no auxiliary output
        ASSERT_EQ(b.flow.gos.size(), 2u);
        b.Ack(b.flow.gos[1].jobId);
        EXPECT_EQ(b.ch0()->heldAux, nullptr);
        Bench::DrainAlg(b.algOut);
        EXPECT_EQ(b.alg.BufferInPoolGet(), 8);  // frame 1's output back
        b.Request(2, 1, 0, false, 30 * 256, &m);
        ASSERT_EQ(b.flow.gos.size(), 3u);
        b.Ack(b.flow.gos[2].jobId);
        const FrameOut f = TakeFrame(b.frameOut);
        ASSERT_TRUE(f.got);
        EXPECT_EQ(f.slots[7], nullptr);
        Bench::DrainAlg(b.algOut);
    });
}

// A dump count of 2 covers the next two jobs with a pyramid output; a job
// without one leaves it, and after the two it stays 0.
TEST(VideoFlowOutput, APyramidDumpCountCoversTheNextTwoPyramidOutputsThenStops) {
    OnEngine([] {
        Bench b;
        CPipe pyramid{"VFlowFDPyr", nullptr, 4};
        b.flow.BindOutput(0, 0, 4, &pyramid);
        pyramid.AttachFilter(&b.reader);
        ASSERT_EQ(b.Setup(), 0);
        ASSERT_EQ(b.flow.PropertyWrite(0, 0x2009, 2), 0);
        b.settle();
        const struct {
            bool output;
            uint32_t left;
        } frames[] = {{false, 2}, {true, 1}, {true, 0}, {true, 0}};
        uint32_t frame = 1;
        for (const auto& k : frames) {
            sMetaData m{};
            m.pyramidOutput = k.output;
            const size_t before = b.flow.gos.size();
            b.Request(frame, 0, 0, false, 30 * 256, &m);
            ASSERT_EQ(b.flow.gos.size(), before + 1) << frame;
            auto* job = static_cast<sIspPipelineInfoRidez*>(b.ch0()->pplInfoQ->PeekByIndex(0));
            ASSERT_NE(job, nullptr);
            job->pyrLumaBuf = b.alg.Get(0);  // the job releases it when freed
            b.Ack(b.flow.gos.back().jobId);
            Bench::Drain(b.frameOut);
            Bench::Drain(pyramid);
            EXPECT_EQ(b.ch0()->pyrDumpCount, k.left) << frame;
            ++frame;
        }
        EXPECT_EQ(pyramid.Posted(), 3u);
        b.flow.BindOutput(0, 0, 4, nullptr);
    });
}

// The pyramid for the detection filter: the request's metadata, none, the
// luma and chroma levels, and the extra the filter reads its frame from
// (bytes 0-3) and the pyramid's input size from (bytes 4 and 6), which it
// halves for level 0.
TEST(VideoFlowOutput, ThePyramidMessageCarriesTheFrameAndThePyramidsInputSize) {
    OnEngine([] {
        Bench b;
        CPipe pyramid{"VFlowPYROut", nullptr, 4};
        b.flow.BindOutput(0, 0, 4, &pyramid);
        pyramid.AttachFilter(&b.reader);
        ASSERT_EQ(b.Setup(), 0);
        sFlowBasePyramidConfig p{1920, 1080, 0, 1, 3, 0, 22, 1};
        ASSERT_EQ(b.flow.SetPyramidConfig(reinterpret_cast<const uint8_t*>(&p), 0), 0);
        b.settle();
        sMetaData m{};
        m.pyramidOutput = 1;
        b.Request(7, 0, 0, false, 30 * 256, &m);
        ASSERT_EQ(b.flow.gos.size(), 1u);
        auto* job = static_cast<sIspPipelineInfoRidez*>(b.ch0()->pplInfoQ->PeekByIndex(0));
        ASSERT_NE(job, nullptr);
        CBuffer* luma = job->pyrLumaBuf = b.alg.Get(0);
        CBuffer* chroma = job->pyrChromaBuf = b.alg.Get(0);
        b.Ack(b.flow.gos[0].jobId);
        Bench::Drain(b.frameOut);
        ruzMsg out;
        ASSERT_EQ(pyramid.Pend(&out, 0), 0);
        ASSERT_EQ(out.BufferCount(), 4u);
        EXPECT_NE(out.Buffers()[0], nullptr);
        EXPECT_EQ(out.Buffers()[1], nullptr);
        EXPECT_EQ(out.Buffers()[2], luma);
        EXPECT_EQ(out.Buffers()[3], chroma);
        uint32_t frame = 0;
        uint16_t size[2] = {};
        memcpy(&frame, out.Extra(), 4);
        memcpy(size, out.Extra() + 4, 4);
        EXPECT_EQ(frame, 7u);
        EXPECT_EQ(size[0], 1920);
        EXPECT_EQ(size[1], 1080);
        for (uint64_t i = 0; i < out.BufferCount(); ++i)
            if (CBuffer* x = out.Buffers()[i]) x->Release(false, false);
        b.flow.BindOutput(0, 0, 4, nullptr);
    });
}

}  // namespace
}  // namespace camtest
