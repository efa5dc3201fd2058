// The depth filter's split-PD use case on the camera board: a sensor
// frame with its left and right halves on pin 4 runs the engine once into
// the disparity (pool 7, or inside the frame in the embedded layout) and
// the score (pool 8), the results go into the frame's record and to the
// phase-detection filter's pin; the engine is set up again only when the
// frame's geometry changes; a frame whose geometry does not fit its
// buffer is declined with everything given back.
#include <string.h>

#include <string>

#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

// A phase-detection readout of 1024 samples a line, two bytes a sample,
// 512 line pairs (left and right halves alternating), and room past it
// for the embedded layout's disparity and block.
constexpr unsigned long kStride = 2048, kRows = 512, kFrameBytes = 2 * kStride * kRows + (512ul << 10);
constexpr unsigned long kOutBytes = 512ul << 10, kMetaBytes = sizeof(sMetaData), kAlign = 64, kNoStride = 0;
constexpr unsigned long kCh = 0;

struct EngineMemory {
    void* p;
    explicit EngineMemory(unsigned long bytes) : p(CPDEDrv::allocateAligneddMem(bytes, 64)) {}
    ~EngineMemory() { CPDEDrv::aligned_free(p); }
};

struct SplitPd {
    static constexpr unsigned long kFrames = 2, kOuts = 2, kSlack = 64;
    EngineMemory frameMemory{kFrames * (kFrameBytes + kSlack)}, outMemory{2 * kOuts * (kOutBytes + kSlack)};
    CBufferPoolStatic frames{"SpdFrames",  nullptr, frameMemory.p, kFrames*(kFrameBytes + kSlack), kFrames, 1,
                             &kFrameBytes, &kAlign, &kStride};
    CBufferPoolStatic dx{"SpdDx",    nullptr, outMemory.p, kOuts*(kOutBytes + kSlack), kOuts, 1,
                         &kOutBytes, &kAlign, &kNoStride};
    CBufferPoolStatic score{"SpdScore",
                            nullptr,
                            static_cast<uint8_t*>(outMemory.p) + kOuts*(kOutBytes + kSlack),
                            kOuts*(kOutBytes + kSlack),
                            kOuts,
                            1,
                            &kOutBytes,
                            &kAlign,
                            &kNoStride};
    CBufferPoolStatic metas{"SpdMeta", nullptr, 8, 1, &kMetaBytes, &kAlign, &kNoStride};
    CPipe in{"SPD2PDE", nullptr, 8}, pdaf;
    CObject reader{"Reader", nullptr};
    CPDEProc pde{"PDE", nullptr};

    explicit SplitPd(unsigned long pdafDepth = 8) : pdaf("PDE2PDAF", nullptr, pdafDepth) {
        pdaf.AttachFilter(&reader);
        pde.BindInput(kCh, 0, 4, &in);
        pde.BindOutput(kCh, 0, 5, &pdaf);
        pde.BindBufferPool(kCh, 0, 7, &dx);
        pde.BindBufferPool(kCh, 0, 8, &score);
        pde.ChannelStart(kCh);
    }
    ~SplitPd() {
        pde.ChannelStop(kCh, -1);
        pde.BindInput(kCh, 0, 4, nullptr);
        pde.BindOutput(kCh, 0, 5, nullptr);
        pde.BindBufferPool(kCh, 0, 7, nullptr);
        pde.BindBufferPool(kCh, 0, 8, nullptr);
        Drain();
    }
    bool ok() const { return frameMemory.p && outMemory.p; }
    // With `image`, the record names the readout only as the capture's
    // split-PD image (the depth block left empty).
    void Send(uint32_t frame, uint32_t height = kRows, uint32_t sensorMode = 0, uint32_t stride = kStride,
              bool image = false) {
        CBuffer* b[2] = {frames.Get(0), metas.Get(0)};
        ASSERT_TRUE(b[0] && b[1]);
        sMetaData m{};
        m.channel = kCh;
        m.frameNumber = frame;
        m.syncTag = 0x3000 + frame;
        m.timeStamp = 77;
        m.sensorMode = sensorMode;
        sMetaData::sSplitPdDepth& s = m.splitPdDepth;
        s.width = 1024, s.height = height, s.stride = stride;
        const uint16_t roi[4] = {64, 32, 896, 448};
        memcpy(s.roi, roi, sizeof roi);
        s.origin[0] = 8, s.origin[1] = 4;
        if (image) {
            s = {};
            m.splitPD = 1;
            m.splitPdImage.width = 1024, m.splitPdImage.height = height, m.splitPdImage.paddedLineSize = stride;
        }
        memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(frame, 2, b));
        ASSERT_EQ(in.Post(&msg, 0), 0);
        for (CBuffer* x : b) x->Release(false, false);
    }
    static void settle() {
        for (int i = 0; i < 8; ++i) ZIV_scheduler_pause(5000);
    }
    // The phase-detection filter's messages: each one's buffers, given back.
    struct Got {
        unsigned messages = 0;
        uint32_t type = 0;
        unsigned long disparityBytes = 0;
        sMetaData::sSplitPdDepth block{};
        sMetaData::sSplitPdDepth inFrame{};  // the embedded layout's copy
    };
    Got Drain() {
        Got g;
        ruzMsg m;
        while (pdaf.Pend(&m, 0) == 0) {
            ++g.messages;
            memcpy(&g.type, m.Extra(), 4);
            if (m.BufferCount() == 3 && m.Buffers()[0] && m.Buffers()[2]) {
                g.disparityBytes = m.Buffers()[0]->BlockSize(0);
                memcpy(&g.block, &static_cast<const sMetaData*>(m.Buffers()[2]->BlockAddress(0))->splitPdDepth,
                       sizeof g.block);
                constexpr unsigned long kBlockAt = (2 * kStride * kRows + 115200 + 63) / 64 * 64;
                if (g.disparityBytes == kFrameBytes)
                    memcpy(&g.inFrame, static_cast<const uint8_t*>(m.Buffers()[0]->BlockAddress(0)) + kBlockAt,
                           sizeof g.inFrame);
            }
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        }
        return g;
    }
    bool AllBack() {
        return frames.BufferInPoolGet() == static_cast<long>(kFrames) && metas.BufferInPoolGet() == 8 &&
               dx.BufferInPoolGet() == static_cast<long>(kOuts) && score.BufferInPoolGet() == static_cast<long>(kOuts);
    }
};

TEST(PDESplitPd, AFrameRunsOnceAndItsResultsReachThePhaseDetectionFilter) {
    Engine e;
    e.run([&] {
        SplitPd t;
        ASSERT_TRUE(t.ok());
        CPDEFrames* f = t.pde.Frames();
        fwtest::gPrinted.clear();
        t.Send(1);
        t.settle();
        EXPECT_EQ(f->RunsCompleted(), 1u) << fwtest::gPrinted;
        EXPECT_EQ(f->SplitPdFrames(), 1u);
        SplitPd::Got g = t.Drain();
        EXPECT_EQ(g.messages, 1u);
        EXPECT_EQ(g.type, 3u);
        EXPECT_EQ(g.disparityBytes, kOutBytes);  // pool 7's buffer
        EXPECT_EQ(g.block.dxOffset, 0u);
        // The region of interest shifted by its origin offset, past the
        // engine's margin.
        EXPECT_GT(g.block.result[0], 64u + 8);
        EXPECT_GT(g.block.result[4], 0u);
        EXPECT_TRUE(t.AllBack());
        // The same geometry sets nothing up again; another does.
        t.Send(2);
        t.settle();
        EXPECT_EQ(f->SplitPdReprograms(), 1u);
        t.Send(3, 600);
        t.settle();
        EXPECT_EQ(f->SplitPdReprograms(), 2u);
        EXPECT_EQ(f->RunsCompleted(), 3u);
        EXPECT_EQ(t.Drain().messages, 2u);
        EXPECT_TRUE(t.AllBack());
    });
}

// Property 0x4018 = n dumps the next n frames: each one's sensor output
// (width x height x 2 bytes), disparity and score at the engine's strides
// and sizes, and its text line; the count goes down by one a frame.
TEST(PDESplitPd, TheDumpCountSavesEachFramesInputOutputsAndLine) {
    Engine e;
    e.run([&] {
        SplitPd t;  // its engine memory laid before the host's shared memory exists
        ASSERT_TRUE(t.ok());
        T2hHost host(e.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        ASSERT_EQ(t.pde.PropertyWrite(kCh, 0x4018, 1), 0);
        t.Send(1);
        t.settle();
        const SplitPd::Got g = t.Drain();
        ASSERT_EQ(g.messages, 1u);
        const uint16_t* r = g.block.result;
        auto& files = host.peer.files();
        ASSERT_EQ(files.count("PDE-SPLITPD-Sensor-output-00003001.raw"), 1u);
        EXPECT_EQ(files["PDE-SPLITPD-Sensor-output-00003001.raw"].size(), 1024u * kRows * 2);
        ASSERT_EQ(files.count("PDE-SPLITPD-Dx-00003001.raw"), 1u);
        EXPECT_EQ(files["PDE-SPLITPD-Dx-00003001.raw"].size(), size_t{r[6]} * r[5]);
        ASSERT_EQ(files.count("PDE-SPLITPD-Score-00003001.raw"), 1u);
        EXPECT_EQ(files["PDE-SPLITPD-Score-00003001.raw"].size(), size_t{r[7]} * r[5]);
        ASSERT_EQ(files.count("PDE-SplitPD-00003001-Meta.txt"), 1u);
        const std::vector<uint8_t>& text = files["PDE-SplitPD-00003001-Meta.txt"];
        const std::string want =
            "TS=77\nInput: WHS 1024,512,2048 RO ROI XYWH=64,32,896,448, OffsetToOrigin XY=8,4. "
            "\nOutput: startX " +
            std::to_string(r[0]) + ", startY " + std::to_string(r[1]);
        EXPECT_EQ(std::string(text.begin(), text.end()).substr(0, want.size()), want);
        uint32_t left = 9;
        ASSERT_EQ(t.pde.PropertyRead(0x4018, &left), 0);
        EXPECT_EQ(left, 0u);
        files.clear();
        t.Send(2);
        t.settle();
        t.Drain();
        EXPECT_TRUE(files.empty());
        EXPECT_TRUE(t.AllBack());
        delete rpc;
    });
}

TEST(PDESplitPd, TheEmbeddedLayoutCarriesItsDisparityAndBlockInsideTheSensorFrame) {
    Engine e;
    e.run([&] {
        SplitPd t;
        ASSERT_TRUE(t.ok());
        constexpr uint32_t kEmbeddedMode = 34 * 2 + 26;
        t.Send(1, kRows, kEmbeddedMode);
        t.settle();
        SplitPd::Got g = t.Drain();
        EXPECT_EQ(g.messages, 1u);
        EXPECT_EQ(g.disparityBytes, kFrameBytes);  // the sensor frame itself
        EXPECT_EQ(g.block.dxOffset, 2 * kStride * kRows);
        EXPECT_EQ(memcmp(&g.inFrame, &g.block, sizeof g.block), 0);            // the block rides in the frame
        EXPECT_EQ(t.dx.BufferInPoolGet(), static_cast<long>(SplitPd::kOuts));  // no pool-7 buffer taken
        EXPECT_TRUE(t.AllBack());
    });
}

// A frame whose record describes the readout only as the capture's
// split-PD image runs at that geometry (width, line pairs, padded line)
// from the origin.
TEST(PDESplitPd, TheCapturesSplitPdImageNamesTheReadoutWithoutADepthBlock) {
    Engine e;
    e.run([&] {
        SplitPd t;
        ASSERT_TRUE(t.ok());
        CPDEFrames* f = t.pde.Frames();
        t.Send(1, kRows, 0, kStride, true);
        t.settle();
        EXPECT_EQ(f->RunsCompleted(), 1u);
        SplitPd::Got g = t.Drain();
        EXPECT_EQ(g.messages, 1u);
        EXPECT_EQ(g.block.width, 1024u);
        EXPECT_EQ(g.block.height, kRows);
        EXPECT_EQ(g.block.stride, kStride);
        EXPECT_TRUE(t.AllBack());
    });
}

// A readout that fills its buffer exactly runs: the right half starts a
// line in and its rows end with the data.
TEST(PDESplitPd, AReadoutFillingItsBufferExactlyRuns) {
    Engine e;
    e.run([&] {
        SplitPd t;
        ASSERT_TRUE(t.ok());
        constexpr uint32_t kFullRows = kFrameBytes / (2 * kStride);
        static_assert(2 * kStride * kFullRows == kFrameBytes);
        t.Send(1, kFullRows);
        t.settle();
        EXPECT_EQ(t.pde.Frames()->RunsCompleted(), 1u) << fwtest::gPrinted;
        EXPECT_EQ(t.Drain().messages, 1u);
        EXPECT_TRUE(t.AllBack());
    });
}

// The split-PD set-up clears the register-update switches an earlier use
// case left (a general-process run's long stages, the front pair's
// distortion switch).
TEST(PDESplitPd, ItsSetUpClearsTheSwitchesAnEarlierUseCaseLeft) {
    Engine e;
    e.run([&] {
        SplitPd t;
        ASSERT_TRUE(t.ok());
        CPDEFrames* f = t.pde.Frames();
        const sRuParams left{nullptr, 1, 1, 1, 1};
        ASSERT_TRUE(f->Driver()->SetRuParams(&left));
        t.Send(1);
        t.settle();
        EXPECT_EQ(f->RunsCompleted(), 1u);
        const uint8_t* s = f->Driver()->RuSwitches();
        EXPECT_EQ(s[0] | s[1] | s[2] | s[3], 0) << int(s[0]) << int(s[1]) << int(s[2]) << int(s[3]);
        EXPECT_EQ(t.Drain().messages, 1u);
        EXPECT_TRUE(t.AllBack());
    });
}

// A phase-detection filter that lags loses the frame: the line names the
// frame's time code, now and the frame's age; the buffers all come back.
TEST(PDESplitPd, AFullPhaseDetectionPipeDropsTheFrameWithItsAge) {
    Engine e;
    e.run([&] {
        SplitPd t(1);
        ASSERT_TRUE(t.ok());
        t.pde.Frames()->DbgLevelSet(kDbgLevelError);
        fwtest::gPrinted.clear();
        t.Send(1);
        t.settle();
        EXPECT_EQ(fwtest::gPrinted.find("PDE2PDAF full"), std::string::npos);
        t.Send(2);
        t.settle();
        const size_t at = fwtest::gPrinted.find("PDE2PDAF full, ic 4d now ");
        ASSERT_NE(at, std::string::npos) << fwtest::gPrinted;
        const std::string line = fwtest::gPrinted.substr(at, fwtest::gPrinted.find('\n', at) - at);
        EXPECT_EQ(line.substr(line.size() - 3), "ms!") << line;
        EXPECT_EQ(t.Drain().messages, 1u);
        EXPECT_TRUE(t.AllBack());
        // Below the error level the loss is silent.
        t.pde.Frames()->DbgLevelSet(0);
        fwtest::gPrinted.clear();
        t.Send(3);
        t.settle();
        t.Send(4);
        t.settle();
        EXPECT_EQ(fwtest::gPrinted.find("PDE2PDAF full"), std::string::npos);
        EXPECT_EQ(t.Drain().messages, 1u);
        EXPECT_TRUE(t.AllBack());
    });
}

TEST(PDESplitPd, AFrameWhoseGeometryDoesNotFitItsBufferIsDeclined) {
    Engine e;
    e.run([&] {
        SplitPd t;
        ASSERT_TRUE(t.ok());
        CPDEFrames* f = t.pde.Frames();
        struct Case {
            uint32_t height, stride;
        };
        for (const Case& k : {Case{1024, kStride}, Case{kRows, 1000}, Case{0, kStride}}) {
            t.Send(9, k.height, 0, k.stride);
            t.settle();
        }
        EXPECT_EQ(f->RunsStarted(), 0u);
        EXPECT_EQ(f->Declined(), 3u);
        EXPECT_EQ(t.Drain().messages, 0u);
        EXPECT_TRUE(t.AllBack());
    });
}

}  // namespace
}  // namespace camtest
