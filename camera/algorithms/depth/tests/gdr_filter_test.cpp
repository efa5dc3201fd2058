// The GDR filter on the camera board's depth block: its output
// configuration and line, the passes of a request (rotation, pre-pass with
// and without temporal input, the QVGA result handed to the sink, the VGA
// pass), the ring and a channel stop.
#include <string.h>

#include <vector>

#include "camera/algorithms/depth/gdr_filter.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace gdr;

struct GdrBench {
    static constexpr unsigned long kAlign = 64, kStride = 0, kSmall = 256;
    // The planes' rows as the block's register image lays them for the 360
    // rows of a 3:2 output.
    static constexpr unsigned long kFrameSizes[2] = {1408 * 360, 19200 * 360};
    static constexpr unsigned long kFrameAligns[2] = {kAlign, kAlign}, kFrameStrides[2] = {0, 0};
    static constexpr unsigned long kVga = kVgaBytes;
    // The block reaches memory below 4 GiB only: the pools lie in the
    // memory the depth driver allocates (given back with the rig's heap).
    static void* Dram(unsigned long count, unsigned long n, const unsigned long* sizes, const unsigned long* aligns) {
        return CPDEDrv::allocateAligneddMem(CBufferPoolStatic::PoolSizeGet(count, n, sizes, aligns), 64);
    }
    static unsigned long Bytes(unsigned long count, unsigned long n, const unsigned long* sizes,
                               const unsigned long* aligns) {
        return CBufferPoolStatic::PoolSizeGet(count, n, sizes, aligns);
    }
    // Two frames over one memory (their content is not what is checked):
    // the region the block reaches is small.
    void* frameMemory = Dram(1, 2, kFrameSizes, kFrameAligns);
    CBufferPoolStatic framesA{"GdrFramesA", nullptr,      frameMemory,  Bytes(1, 2, kFrameSizes, kFrameAligns), 1, 2,
                              kFrameSizes,  kFrameAligns, kFrameStrides};
    CBufferPoolStatic framesB{"GdrFramesB", nullptr,      frameMemory,  Bytes(1, 2, kFrameSizes, kFrameAligns), 1, 2,
                              kFrameSizes,  kFrameAligns, kFrameStrides};
    CBuffer* Frame() {
        CBuffer* f = framesA.Get(0);
        return f ? f : framesB.Get(0);
    }
    long FramesIn() { return framesA.BufferInPoolGet() + framesB.BufferInPoolGet(); }
    CBufferPoolStatic disparities{
        "GdrDisp", nullptr, Dram(1, 1, &kVga, &kAlign), Bytes(1, 1, &kVga, &kAlign), 1, 1, &kVga, &kAlign, &kStride};
    CBufferPoolStatic outputs{"GdrOut", nullptr, Dram(1, 1, &kVga, &kAlign), Bytes(1, 1, &kVga, &kAlign), 1, 1, &kVga,
                              &kAlign,  &kStride};
    CBufferPoolStatic smalls{"GdrMeta", nullptr, 6, 1, &kSmall, &kAlign, &kStride};
    CPipe in{"PCE2GDR", nullptr, 16}, sink{"GDR2Sink", nullptr, 8};
    CObject consumer{"Sink", nullptr};
    CGDRProc gdr{"GDR", nullptr, 40};

    GdrBench() {
        gdr.BindInput(0, 0, 0, &in);
        gdr.BindOutput(0, 0, 0, &sink);
        sink.AttachFilter(&consumer);
        gdr.Start();
        gdr.ChannelStart(0);
    }
    ~GdrBench() {
        gdr.ChannelStop(0, -1);
        gdr.BindInput(0, 0, 0, nullptr);
        gdr.BindOutput(0, 0, 0, nullptr);
    }
    // Five passes of the block's 3 ms frames.
    static void settle() {
        for (int i = 0; i < 40; ++i) ZIV_scheduler_pause(1000);
    }
    // A request as the depth-engine filter hands it on: new buffers, or
    // `shared` ones the message takes a reference of.
    void Request(bool rotate, CBuffer* const* shared = nullptr, bool wait = true, uint32_t dumpFlags = 0,
                 uint32_t dumpPeriod = 0, uint32_t tag = 0x123456) {
        CBuffer* own[kRequestBuffers] = {Frame(),       disparities.Get(0), smalls.Get(0), nullptr, nullptr,
                                         smalls.Get(0), outputs.Get(0),     nullptr,       nullptr};
        CBuffer* const* b = shared ? shared : own;
        if (shared)
            for (CBuffer*& x : own)
                if (x) x->Release(false, false), x = nullptr;
        uint16_t* d = static_cast<uint16_t*>(b[kDisparity]->BlockAddress(0));
        for (uint32_t i = 0; i < kVgaBytes / 2; ++i) d[i] = static_cast<uint16_t>(i % 640);
        sRequestData data = {kCodeRequest, tag, 0, dumpFlags, dumpPeriod, static_cast<uint8_t>(rotate), {}};
        ruzMsg m;
        m.SetBuffers(0, kRequestBuffers, b, sizeof data, &data);
        in.Post(&m, 0);
        for (CBuffer* x : own)
            if (x) x->Release(false, false);
        if (wait) settle();
    }
    // The results on "GDR2Sink", released.
    uint32_t Results() {
        uint32_t n = 0;
        ruzMsg m;
        while (sink.Pend(&m, 0) == 0) {
            ++n;
            uint32_t code = 0;
            memcpy(&code, m.Extra(), sizeof code);
            EXPECT_EQ(code, kCodeResult);
            EXPECT_EQ(m.BufferCount(), 7u);
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        }
        return n;
    }
    bool AllBack() {
        return FramesIn() == 2 && disparities.BufferInPoolGet() == 1 && outputs.BufferInPoolGet() == 1 &&
               smalls.BufferInPoolGet() == 6;
    }
};

TEST(GdrFilter, TheFirstRequestAfterAStopHasNoTemporalInputTheSecondHas) {
    Engine e;
    e.run([&] {
        GdrBench b;
        ASSERT_EQ(b.gdr.OutputConfig(0, 960, 640, kRefineOutput), 0);
        ASSERT_TRUE(b.gdr.IsrRegistered());
        EXPECT_EQ(Camera::count("GDRProc Register ISR"), 1u);
        b.Request(false);
        EXPECT_EQ(b.gdr.Frames(), 1u);
        EXPECT_EQ(b.gdr.RunsStarted(), 3u);  // pre-pass, QVGA, VGA
        EXPECT_EQ(b.gdr.RunsCompleted(), 3u);
        EXPECT_EQ(b.gdr.PreTrigger(), 8u);
        EXPECT_FALSE(b.gdr.PreTemporal());
        EXPECT_EQ(b.Results(), 1u);
        EXPECT_TRUE(b.gdr.PreviousHeld());
        EXPECT_EQ(b.FramesIn(), 1);  // the frame is the next request's temporal input
        b.Request(false);
        EXPECT_EQ(b.gdr.Frames(), 2u);
        EXPECT_EQ(b.gdr.PreTrigger(), 7u);
        EXPECT_TRUE(b.gdr.PreTemporal());
        EXPECT_EQ(b.Results(), 1u);
        EXPECT_EQ(b.FramesIn(), 1);  // the older frame went back
        // A rotated request: the rotation first, its result the pre-pass's input.
        const uint32_t before = b.gdr.RunsStarted();
        b.Request(true);
        EXPECT_EQ(b.gdr.RunsStarted() - before, 4u);
        EXPECT_EQ(b.Results(), 1u);
        // A stop forgets the temporal input and gives its frame back.
        b.gdr.ChannelStop(0, -1);
        EXPECT_EQ(Camera::count("GDR ChannelStopped ch 0. masterChannelId 0"), 1u) << fwtest::gPrinted;
        EXPECT_TRUE(b.AllBack());
        b.gdr.ChannelStart(0);
        b.Request(false);
        EXPECT_EQ(b.gdr.PreTrigger(), 8u);
        EXPECT_EQ(b.Results(), 1u);
    });
}

TEST(GdrFilter, TheAspectChoosesThePassHeightAndWithoutRefinementTheLineAndRequestsGoBack) {
    Engine e;
    e.run([&] {
        GdrBench b;
        struct Case {
            uint16_t w, h;
            uint32_t height;
        };
        for (const Case& c : {Case{640, 480, 480}, Case{960, 640, 360}, Case{1920, 1080, 360}, Case{959, 640, 480}}) {
            ASSERT_EQ(b.gdr.OutputConfig(0, c.w, c.h, kRefineOutput), 0);
            EXPECT_EQ(b.gdr.Height(), c.height) << c.w << "x" << c.h;
        }
        EXPECT_EQ(Camera::count("GDRProc Register ISR"), 1u);  // registered once
        ASSERT_EQ(b.gdr.OutputConfig(0, 640, 480, 0), 0);
        EXPECT_FALSE(b.gdr.IsrRegistered());
        EXPECT_EQ(Camera::count("GDRProc UnRegister ISR"), 1u);
        b.Request(false);
        EXPECT_EQ(b.gdr.RunsStarted(), 0u);
        EXPECT_EQ(b.Results(), 0u);
        EXPECT_TRUE(b.AllBack());
    });
}

TEST(GdrFilter, AFullRingDropsTheRequestAndAStopGivesEveryBufferBack) {
    Engine e;
    e.run([&] {
        GdrBench b;
        ASSERT_EQ(b.gdr.OutputConfig(0, 960, 640, kRefineOutput), 0);
        // The block never finishes: the first request holds the filter,
        // fourteen wait, the sixteenth is dropped. All share one frame.
        e.board.depth_window().set_stall(true);
        CBuffer* set[kRequestBuffers] = {b.Frame(),       b.disparities.Get(0), b.smalls.Get(0), nullptr, nullptr,
                                         b.smalls.Get(0), b.outputs.Get(0),     nullptr,         nullptr};
        for (int i = 0; i < 16; ++i) b.Request(false, set, false);
        GdrBench::settle();
        EXPECT_TRUE(b.gdr.Busy());
        EXPECT_EQ(b.gdr.Queued(), 14u);
        EXPECT_EQ(Camera::count("GDR Busy. GDR Queue is full!"), 1u);
        b.gdr.ChannelStop(0, -1);
        EXPECT_EQ(Camera::count("GDR ChannelStopped, wait completed, total delay 500"), 1u) << fwtest::gPrinted;
        e.board.depth_window().set_stall(false);
        EXPECT_FALSE(b.gdr.Busy());
        EXPECT_EQ(b.gdr.Queued(), 0u);
        for (CBuffer* x : set)
            if (x) {
                EXPECT_EQ(x->GetRetain(), 1);
                x->Release(false, false);
            }
        EXPECT_TRUE(b.AllBack());
    });
}

TEST(GdrFilter, TheDumpsFollowTheRequestsFlagsAndPeriodNamedByItsTag) {
    Engine e;
    e.run([&] {
        GdrBench b;
        T2hHost host(e.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        auto files = [&] {
            std::vector<std::string> lines;
            for (const std::string& l : host.lines)
                if (l.find("file write \"PDE-SDOF-") != std::string::npos) lines.push_back(l);
            host.lines.clear();
            return lines;
        };
        auto wrote = [](const std::vector<std::string>& lines, const std::string& text) {
            for (const std::string& l : lines)
                if (l.find(text) != std::string::npos) return true;
            return false;
        };
        ASSERT_EQ(b.gdr.OutputConfig(0, 960, 640, kRefineOutput), 0);
        constexpr uint32_t kAll = 1u << 3 | 1u << 15 | 1u << 16;
        // A rotated request with all three flags: the rotated disparity,
        // the QVGA result and the VGA result, each whole.
        b.Request(true, nullptr, true, kAll, 0, 0x2A);
        std::vector<std::string> f = files();
        ASSERT_EQ(f.size(), 3u) << fwtest::gPrinted;
        EXPECT_TRUE(wrote(f, "\"PDE-SDOF-0000002a-NormDX.raw\", 614400 bytes")) << f[0];
        EXPECT_TRUE(wrote(f, "\"PDE-SDOF-0000002a-GDR-NormDX.raw\", 614400 bytes")) << f[1];
        EXPECT_TRUE(wrote(f, "\"PDE-SDOF-0000002a-GDR-NormDX-VGA.raw\", 614400 bytes")) << f[2];
        EXPECT_EQ(b.Results(), 1u);
        // Unrotated, each flag alone: no rotation to dump.
        b.Request(false, nullptr, true, 1u << 3);
        EXPECT_TRUE(files().empty());
        EXPECT_EQ(b.Results(), 1u);
        b.Request(false, nullptr, true, 1u << 16, 0, 0x2B);
        EXPECT_EQ(b.Results(), 1u);
        f = files();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(wrote(f, "PDE-SDOF-0000002b-GDR-NormDX-VGA.raw"));
        // Period 2: frame 3 is not due, frame 4 is.
        b.Request(false, nullptr, true, 1u << 15, 2, 0x2C);
        EXPECT_TRUE(files().empty());
        EXPECT_EQ(b.Results(), 1u);
        b.Request(false, nullptr, true, 1u << 15, 2, 0x2D);
        f = files();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(wrote(f, "PDE-SDOF-0000002d-GDR-NormDX.raw"));
        EXPECT_EQ(b.Results(), 1u);
        delete rpc;
    });
}

}  // namespace
}  // namespace camtest
