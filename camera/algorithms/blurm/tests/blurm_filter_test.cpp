// The blur-metric filter on the simulated camera with the camera driver's
// back-channel peer: one "BlurM2CAF" output per pyramid frame carrying the
// frame's number and lens position, the host's procedure 18 giving the
// local run's scores (blocking and not), a host status 1-6 dropping the
// frame with its named line, the capability bit, the debug dumps into the
// host's file store, the properties, a stop that a silent host cannot
// hold for more than a second, and a late answer that finds no filter.
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/blurm/blurm_filter.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"
#include "framework/tests/rig.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr unsigned long kAlign = 64;
constexpr uint16_t kW = 640, kH = 480;  // levels 320 x 240, 160 x 120, 80 x 60
constexpr uint32_t kBlurBit = 1u << 18;

struct BlurRig {
    explicit BlurRig(Camera& c, uint32_t capability = kBlurBit | 1)
        : host(std::make_unique<T2hHost>(c.rig.f.h.board().soc().dram())) {
        rpc = host->Client(capability);
        const unsigned long sizes[3] = {320 * 240, 160 * 120, 80 * 60}, strides[3] = {320, 160, 80},
                            aligns[3] = {kAlign, kAlign, kAlign};
        const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(4, 3, sizes, aligns);
        pyramidMemory = CSharedMemory::instance->Malloc(bytes, 0x50595200, nullptr, nullptr, 0, __FILE__, __LINE__);
        pyramids =
            std::make_unique<CBufferPoolStatic>("Pyr", nullptr, pyramidMemory, bytes, 4, 3, sizes, aligns, strides);
        const unsigned long meta = sizeof(sMetaData), zero = 0;
        metas = std::make_unique<CBufferPoolStatic>("Meta", nullptr, 4, 1, &meta, &kAlign, &zero);
        out.AttachFilter(&consumer);
        f = new CBlurM("BlurM0", nullptr, 118, 0);
        f->BindInput(0, &in);
        f->BindOutput(0, &out);
        f->Start();
    }
    ~BlurRig() {
        f->Stop();
        take();
        delete f;
        pyramids.reset();
        CSharedMemory::instance->Free(pyramidMemory);
        delete rpc;
    }
    // A frame of vertical bars of period `period`, at lens position `lens`.
    void frame(uint32_t number, int16_t lens, int period = 4, bool wait = true,
               const std::function<void(sMetaData&)>& fill = {}) {
        CBuffer* p = pyramids->Get(0);
        for (unsigned k = 0; k < 3; ++k) {
            auto* d = static_cast<uint8_t*>(p->BlockAddress(k));
            const uint32_t w = p->BlockStride(k);
            for (uint32_t i = 0; i < p->BlockSize(k); ++i) d[i] = static_cast<uint8_t>((i % w) / period % 2 ? 210 : 30);
        }
        const void* at[3];
        unsigned long sizes[3], strides[3];
        for (unsigned k = 0; k < 3; ++k)
            at[k] = p->BlockAddress(k), sizes[k] = p->BlockSize(k), strides[k] = p->BlockStride(k);
        p->Link(p->Tag(), 3, at, sizes, strides, sizes);  // every plane's payload is its size
        CBuffer* m = metas->Get(0);
        auto* meta = static_cast<sMetaData*>(m->BlockAddress(0));
        memset(meta, 0, sizeof *meta);
        meta->channel = 0;
        meta->frameNumber = number;
        meta->lensPosition = lens;
        meta->lux = 120.5f;
        if (fill) fill(*meta);
        uint8_t trailer[8] = {};
        memcpy(trailer, &number, 4);
        memcpy(trailer + 4, &kW, 2);
        memcpy(trailer + 6, &kH, 2);
        CBuffer* b[2] = {p, m};
        ruzMsg msg;
        msg.SetBuffers(0, 2, b, sizeof trailer, trailer);
        in.Post(&msg, -1);
        p->Release(false, false);
        m->Release(false, false);
        if (wait) ZIV_scheduler_pause(200000);
    }
    std::vector<sBlurMOutput> take() {
        std::vector<sBlurMOutput> got;
        ruzMsg m;
        while (out.Pend(&m, 0) == 0)
            if (m.Kind() == eRuzMsgBuffers && m.BufferCount() == 1) {
                auto o = std::make_unique<sBlurMOutput>();
                memcpy(o.get(), m.Buffers()[0]->BlockAddress(0), sizeof *o);
                got.push_back(*o);
                m.Buffers()[0]->Release(false, false);
            }
        return got;
    }
    CFSM fsm{"FSMMan", nullptr};  // the image's registry of state machines
    std::unique_ptr<T2hHost> host;
    CRPCClient* rpc = nullptr;
    void* pyramidMemory = nullptr;
    std::unique_ptr<CBufferPoolStatic> pyramids, metas;
    CPipe in{"VFlowBlurMOut", nullptr, 4}, out{"BlurM2CAF", nullptr, 8};
    CObject consumer{"CAF", nullptr};
    CBlurM* f = nullptr;
};

// The tile scores (the geometry copy names each frame).
bool sameScores(const sBlurMOutput& a, const sBlurMOutput& b) {
    return memcmp(a.bytes, b.bytes, sBlurMOutput::kGeometry) == 0;
}

TEST(BlurMFilter, EveryFrameScoredLocallyAndOnTheHostAlike) {
    Camera c;
    std::vector<sBlurMOutput> local, nonBlocking, blocking;
    uint32_t runs = 0;
    c.run(
        [&] {
            BlurRig r(c);
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 0, -1);
            r.frame(11, 100);
            r.frame(12, 101);
            local = r.take();
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 2, -1);
            r.frame(13, 102);
            nonBlocking = r.take();
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 1, -1);
            r.frame(14, 103);
            blocking = r.take();
            runs = r.host->peer.blur.runs;
        },
        5000000);
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[0].FrameNumber(), 11u);
    EXPECT_EQ(local[0].LensPosition(), 100);
    EXPECT_EQ(local[1].FrameNumber(), 12u);
    EXPECT_EQ(local[0].LevelUsed(), 0);
    EXPECT_EQ(local[0].TilesAcross(0, 0), 5);
    EXPECT_GT(local[0].Score(7, 0, 0), 0.0f);
    ASSERT_EQ(nonBlocking.size(), 1u);
    ASSERT_EQ(blocking.size(), 1u);
    EXPECT_EQ(nonBlocking[0].FrameNumber(), 13u);
    EXPECT_EQ(blocking[0].LensPosition(), 103);
    EXPECT_TRUE(sameScores(local[0], nonBlocking[0]));
    EXPECT_TRUE(sameScores(local[0], blocking[0]));
    EXPECT_EQ(runs, 2u);
}

// The record's face and tap windows and its lens-update flag reach the
// context: a face window (AF window 0) and a tap window (window 0 to 15)
// are scored beside the DEFAULT one; a tap window ending before it starts
// gives no tiles; a record without them scores the DEFAULT window alone.
TEST(BlurMFilter, TheRecordsFaceAndTapWindowsAreScored) {
    Camera c;
    std::vector<sBlurMOutput> got;
    c.run(
        [&] {
            BlurRig r(c);
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 0, -1);
            r.f->PropertyWrite(CBlurM::kPropLog, 1, -1);
            auto windows = [](uint16_t x15, uint16_t w15) {
                return [x15, w15](sMetaData& m) {
                    m.isDEFAULT = 1, m.isFD = 1, m.isTTF = 1, m.lensUpdate = 1;
                    m.afWindowX[0] = 100, m.afWindowY[0] = 150, m.afWindowWidth[0] = 300, m.afWindowHeight[0] = 300;
                    m.afWindowX[15] = x15, m.afWindowY[15] = 500, m.afWindowWidth[15] = w15, m.afWindowHeight[15] = 300;
                };
            };
            r.frame(30, 80, 3, true, windows(600, 300));
            r.frame(31, 80, 3, true, windows(20, 30));
            r.frame(32, 80, 3);
            got = r.take();
        },
        5000000);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Camera::count("BlurM: CH0 #00000030 POS  80 LUX  120.5 isDEFAULT=1 isFD=1 isTTF=1\n"), 1u);
    EXPECT_EQ(Camera::count("BlurM: WIN[15][sx,sy,ex,ey,w,h]=[600, 500, 900, 800, 300, 300]\n"), 1u);
    EXPECT_EQ(Camera::count("BlurM: WIN[0][sx,sy,ex,ey,w,h]=[100, 150, 400, 450, 300, 300]\n"), 2u);
    EXPECT_EQ(Camera::count("BlurM: WIN["), 48u);  // sixteen a frame
    // Each tile's trace shows both diagonal bands the noise is measured on.
    const size_t tiles = Camera::count("BlurM: height_l1 = ");
    EXPECT_GT(tiles, 0u);
    for (const char* line : {"BlurM: height_d1 = ", "BlurM: width_d1 = ", "BlurM: d1 = [\n",
                             "BlurM: height_d2 = ", "BlurM: width_d2 = ", "BlurM: d2 = [\n"})
        EXPECT_EQ(Camera::count(line), tiles) << line;
    const sBlurMOutput& both = got[0];
    EXPECT_TRUE(both.Wanted(1) && both.Wanted(2));
    EXPECT_EQ(both.bytes[0x1556], 1);  // the lens-update flag's copy
    EXPECT_EQ(both.Enabled(0, 1), 1u);
    EXPECT_EQ(both.Enabled(0, 2), 1u);
    // 320 x 240: the face 96 x 72 (steps 24 and 18, 4 x 4 tiles), the tap
    // window 32..288 x 36..192 (4 x 4).
    EXPECT_EQ(both.TilesAcross(0, 1), 4);
    EXPECT_EQ(both.TilesDown(0, 1), 4);
    EXPECT_EQ(both.TilesAcross(0, 2), 4);
    for (unsigned w : {0u, 1u, 2u}) {
        unsigned sharp = 0;
        for (unsigned t = 0; t < 16; ++t) sharp += both.Score(t, 0, w) > 0.0f;
        EXPECT_GE(sharp, 12u) << w;
    }
    EXPECT_EQ(got[1].Enabled(0, 2), 1u);
    EXPECT_EQ(got[1].TilesAcross(0, 2), 0);  // window 15 ends at x 16, left of window 0's start at 32
    EXPECT_EQ(got[1].Score(0, 0, 2), 0.0f);
    EXPECT_FALSE(got[2].Wanted(1) || got[2].Wanted(2));
    EXPECT_EQ(got[2].bytes[0x1556], 0);
    EXPECT_EQ(got[2].Enabled(0, 1), 0u);
    EXPECT_GT(got[2].Score(7, 0, 0), 0.0f);
}

TEST(BlurMFilter, AHostStatusDropsTheFrameWithItsName) {
    const char* names[] = {"",
                           "TIMEOUT",
                           "RUN_ERROR_NO_RESOURCE",
                           "RUN_ERROR_PARAMETER",
                           "RUN_ERROR_FILE_ACCESS",
                           "RUN_ERROR_OTHERS",
                           "RUN_ERROR_ISP_TEAR_DOWN"};
    for (uint32_t status = 1; status <= 6; ++status) {
        Camera c;
        size_t got = 99, after = 0;
        int state = -1;
        c.run(
            [&] {
                BlurRig r(c);
                r.f->PropertyWrite(CBlurM::kPropRpcMode, 2, -1);
                r.host->peer.blur.status = status;
                r.frame(20, 50);
                got = r.take().size();
                state = r.f->State();
                r.host->peer.blur.status = 0;
                r.frame(21, 50);
                after = r.take().size();
            },
            3000000);
        EXPECT_EQ(got, 0u) << status;
        EXPECT_EQ(Camera::count(std::string("RPC ERROR: BLURM RPC_STATUS=") + names[status] + "!!!"), 1u) << status;
        // Tear-down returns the filter to standby: the next frame is dropped there.
        EXPECT_EQ(state, status == 6 ? CRemoteFrameFilter::kStandby : CRemoteFrameFilter::kReady) << status;
        EXPECT_EQ(after, status == 6 ? 0u : 1u) << status;
    }
}

TEST(BlurMFilter, WithoutTheCapabilityBitTheRunIsLocal) {
    Camera c;
    size_t got = 0;
    uint32_t runs = 1;
    c.run(
        [&] {
            BlurRig r(c, 1);
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 2, -1);
            r.frame(5, 10);
            got = r.take().size();
            runs = r.host->peer.blur.runs;
        },
        3000000);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(runs, 0u);
}

TEST(BlurMFilter, DumpsOfTwoFramesIntoTheHostsFiles) {
    Camera c;
    std::vector<std::string> names;
    size_t contextBytes = 0, level0Bytes = 0;
    c.run(
        [&] {
            BlurRig r(c);
            r.f->PropertyWrite(CBlurM::kPropWrite, 2, -1);
            for (uint32_t n = 30; n < 33; ++n) r.frame(n, 77);
            for (const auto& [name, bytes] : r.host->peer.files()) {
                names.push_back(name);
                if (name == "CH0-00000030-pos77.ctx") contextBytes = bytes.size();
                if (name == "CH0-00000030-pos77.640x480.0.320x240-320.pyr") level0Bytes = bytes.size();
            }
        },
        4000000);
    EXPECT_EQ(names.size(), 8u);  // two frames: three levels and the context each
    EXPECT_EQ(contextBytes, BlurM::kContextBytes);
    EXPECT_EQ(level0Bytes, 320u * 240);
    EXPECT_EQ(Camera::count("BlurM: CH0 finished writing #00000030 (1 to go)"), 1u);
    EXPECT_EQ(Camera::count("BlurM: CH0 finished writing #00000031 (done)"), 1u);
    EXPECT_EQ(Camera::count("#00000032"), 0u);
}

TEST(BlurMFilter, PropertiesReadWhatWasWritten) {
    Camera c;
    uint32_t write = 9, log = 9, mode = 9, modeAfter = 9, unknown = 5;
    int unknownResult = -1;
    c.run(
        [&] {
            BlurRig r(c);
            r.f->PropertyRead(CBlurM::kPropWrite, &write);
            r.f->PropertyWrite(CBlurM::kPropLog, 0x10, -1);
            r.f->PropertyRead(CBlurM::kPropLog, &log);
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 1, -1);
            r.f->PropertyRead(CBlurM::kPropRpcMode, &mode);
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 3, -1);
            r.f->PropertyRead(CBlurM::kPropRpcMode, &modeAfter);
            unknownResult = r.f->PropertyRead(0x6704, &unknown);
        },
        2000000);
    EXPECT_EQ(write, 0u);
    EXPECT_EQ(log, 0x10u);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(modeAfter, 1u);
    EXPECT_EQ(Camera::count("BlurM: set ISP_PROPERTY_BLURM_RPC_MODE = 3"), 1u);
    EXPECT_EQ(Camera::count("BlurM: invalid RPC mode (3), property ISP_PROPERTY_BLURM_RPC_MODE not set"), 1u);
    EXPECT_EQ(unknownResult, 0);
    EXPECT_EQ(unknown, 5u);
    EXPECT_EQ(Camera::count("unexpected property with id = 0x00006704"), 1u);
}

// A second input while a frame is on the host is dropped; a stop then
// waits at most a second for the silent host, posts nothing and leaves
// the filter in standby; the late answer is ignored.
TEST(BlurMFilter, AStopWaitsForASilentHostAtMostOneSecond) {
    Camera c;
    uint64_t waitedUs = 0;
    int state = -1;
    size_t got = 9;
    c.run(
        [&] {
            BlurRig r(c);
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 2, -1);
            r.host->hold = true;
            r.frame(40, 60);
            r.frame(41, 60);
            const uint64_t t0 = IspTimeCodeGet();
            r.f->Stop();
            waitedUs = (IspTimeCodeGet() - t0) * 1000000 / IspTimestampFrequency();
            state = r.f->State();
            r.host->hold = false;
            T2hHost::Answer(r.host.get());
            ZIV_scheduler_pause(100000);
            got = r.take().size();
            r.f->Start();
        },
        5000000);
    EXPECT_GE(waitedUs, 1000000u);
    EXPECT_LT(waitedUs, 1200000u);
    EXPECT_EQ(state, CRemoteFrameFilter::kStandby);
    EXPECT_EQ(got, 0u);
}

// A filter built where a destroyed one lived must not take that one's late
// answer for its own: its frame waits for its own run.
TEST(BlurMFilter, ALateAnswerForADestroyedFilterIsNoOtherFiltersAnswer) {
    Camera c;
    int stateAfterFirstAnswer = -1;
    size_t earlyOutputs = 9;
    std::vector<sBlurMOutput> remote, local;
    c.run(
        [&] {
            BlurRig r(c);
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 2, -1);
            r.host->hold = true;
            r.frame(40, 60);
            r.f->Stop();  // gives the silent run up after 1 s
            delete r.f;
            r.f = new CBlurM("BlurM0", nullptr, 118, 0);
            r.f->BindInput(0, &r.in);
            r.f->BindOutput(0, &r.out);
            r.f->Start();
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 2, -1);
            r.frame(41, 61, 8, false);
            ZIV_scheduler_pause(1000);
            T2hHost::AnswerOldest(r.host.get());  // the first run only
            ZIV_scheduler_pause(100000);
            stateAfterFirstAnswer = r.f->State();
            earlyOutputs = r.take().size();
            r.host->hold = false;
            T2hHost::Answer(r.host.get());
            ZIV_scheduler_pause(100000);
            remote = r.take();
            r.f->PropertyWrite(CBlurM::kPropRpcMode, 0, -1);
            r.frame(42, 61, 8);
            local = r.take();
        },
        6000000);
    EXPECT_EQ(stateAfterFirstAnswer, CRemoteFrameFilter::kProcessing);
    EXPECT_EQ(earlyOutputs, 0u);
    ASSERT_EQ(remote.size(), 1u);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(remote[0].FrameNumber(), 41u);
    EXPECT_TRUE(sameScores(remote[0], local[0]));
}

}  // namespace
}  // namespace camtest
