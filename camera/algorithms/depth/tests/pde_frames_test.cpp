// The depth filter's frame task on the camera board: structured-light
// frames of tools/camera/depth_scene.py sent on channel 3's pin as the
// flow sends them run one at a time through the engine (a second one waits
// and follows), the depth buffer gets the scene's depth, the host metadata
// its depth section and image capture a safety notice per frame; declined
// frames give every buffer back and still send their notice; a full ring
// refuses the fifteenth request and a stop releases what waits.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/algorithms/depth/zuriri_gmc.h"
#include "camera/algorithms/depth/zuriri_meta.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/tests/depth_scene_files.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

#include "depth_scene/depth_scene.inc"

template <typename T>
std::vector<T> load(const char* name, size_t count) {
    return LoadSceneFile<T>(kSceneDir, name, count);
}

constexpr unsigned W = kSceneWidth, H = kSceneHeight, N = W * H;
constexpr unsigned long kFrameBytes = 2ul * N, kStride = 2ul * W, kMetaBytes = sizeof(sMetaData);
constexpr unsigned long kHostBytes = 1024, kSectionAt = 256, kReprocessAt = 720, kAlign = 64, kNoStride = 0;
constexpr unsigned long kZ = 3;  // the structured-light channel

// Memory the engine reaches, given back after the pools laid in it.
struct EngineMemory {
    void* p;
    explicit EngineMemory(unsigned long bytes) : p(CPDEDrv::allocateAligneddMem(bytes, 64)) {}
    ~EngineMemory() { CPDEDrv::aligned_free(p); }
};

struct Bench {
    std::vector<uint16_t> image = load<uint16_t>("image.u16", N);
    std::vector<float> truth = load<float>("truth.f32", N);
    std::vector<uint8_t> calib = load<uint8_t>("calibration.bin", 13128);
    // The scene's reference and its trailer, where the engine reads.
    uint8_t* ref = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kFrameBytes + 20, 64));
    // Frames and depth where the engine reads and writes.
    static constexpr unsigned long kFrames = 3, kDepths = 2, kSlack = 64;
    EngineMemory frameMemory{kFrames * (kFrameBytes + kSlack)}, depthMemory{kDepths * (kFrameBytes + kSlack)};
    CBufferPoolStatic frames{"IrFrames",   nullptr, frameMemory.p, kFrames*(kFrameBytes + kSlack), kFrames, 1,
                             &kFrameBytes, &kAlign, &kStride};
    CBufferPoolStatic depths{"IrDepth",    nullptr, depthMemory.p, kDepths*(kFrameBytes + kSlack), kDepths, 1,
                             &kFrameBytes, &kAlign, &kStride};
    CBufferPoolStatic metas{"IrMeta", nullptr, 16, 1, &kMetaBytes, &kAlign, &kNoStride};
    CBufferPoolStatic hosts{"IrHost", nullptr, 16, 1, &kHostBytes, &kAlign, &kNoStride};
    // Stand-ins for frames that only wait in the queue.
    CBufferPoolStatic spare{"IrSpare", nullptr, 16, 1, &kMetaBytes, &kAlign, &kNoStride};
    CPipe in{"VFlowFVRscl", nullptr, 32}, sink{"PDE2Sink", nullptr, 8}, ic{"PDE2IC", nullptr, 32};
    CObject reader{"Reader", nullptr};
    CPDEProc pde{"PDE", nullptr};

    Bench() {
        const std::vector<uint16_t> r = load<uint16_t>("reference.u16", N);
        if (!r.empty() && ref) memcpy(ref, r.data(), kFrameBytes);
        const uint32_t index = 0, slot = 1, extra = 0;
        const double temperature = 30;
        memcpy(&ref[kFrameBytes], &index, 4);
        memcpy(&ref[kFrameBytes + 4], &slot, 4);
        memcpy(&ref[kFrameBytes + 8], &temperature, 8);
        memcpy(&ref[kFrameBytes + 16], &extra, 4);
        sink.AttachFilter(&reader);
        ic.AttachFilter(&reader);
        pde.BindInput(kZ, 0, 0, &in);
        pde.BindOutput(kZ, 0, 0, &sink);
        pde.BindOutput(kZ, 0, 1, &ic);
        pde.BindBufferPool(kZ, 0, 4, &depths);
        pde.ChannelStart(kZ);
    }
    ~Bench() {
        pde.ChannelStop(kZ, -1);
        pde.BindInput(kZ, 0, 0, nullptr);
        pde.BindOutput(kZ, 0, 0, nullptr);
        pde.BindOutput(kZ, 0, 1, nullptr);
        pde.BindBufferPool(kZ, 0, 4, nullptr);
        ruzMsg m;
        while (sink.Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
        CPDEDrv::aligned_free(ref);
    }

    bool ok() const {
        return ref && frameMemory.p && depthMemory.p && !image.empty() && !truth.empty() && calib.size() == 13128;
    }
    void Load(bool configure = true) {
        ASSERT_EQ(pde.Zuriri()->SetCalib(calib.data(), static_cast<uint32_t>(calib.size()), "PDE"), 0);
        ASSERT_EQ(pde.Zuriri()->SetRef(256, ref, kFrameBytes + 20, "PDE"), 0);
        if (configure) {
            ASSERT_EQ(pde.OutputConfig(kZ, sPDEOutputConfig{4, W, H, 0}), 0);
        }
    }
    // One frame as the video flow posts it: the frame, its metadata and the
    // host metadata (with its depth section at kSectionAt).
    CBuffer* host = nullptr;
    uint16_t colour = 0;  // the next frames' colour-camera value
    int32_t bracket = -1;
    uint32_t kind = 0, subMode = 1, probe = 0, tag = 0;
    // A reprocess request: the section's kind (9 asks), whether the host
    // lends its depth buffer.
    uint8_t reprocessKind = 0;
    bool reprocessBuffer = true;
    uint16_t reprocessSize[2] = {W, H};
    void Send(uint32_t frame, bool withMeta = true, bool waits = false) {
        CBuffer* b[4] = {waits ? spare.Get(0) : frames.Get(0), withMeta ? metas.Get(0) : nullptr, hosts.Get(0),
                         reprocessKind && reprocessBuffer ? depths.Get(0) : nullptr};
        const uint32_t count = reprocessKind ? 4 : 3;
        ASSERT_TRUE(b[0] && b[2] && (b[1] || !withMeta));
        if (!waits) memcpy(b[0]->BlockAddress(0), image.data(), kFrameBytes);
        if (b[1]) {
            sMetaData m{};
            m.frameNumber = frame;
            m.timeStamp = 1000 + frame;
            m.width = W, m.height = H;
            m.projectorSubMode = subMode;
            m.probeMode = probe;
            m.projectorTemperature = 30;
            m.bracketIndex = bracket;
            m.depthFrameKind = kind;
            m.pixelFormat = 1, m.pixelPacking = 1;
            m.colourValue = colour;
            m.syncTag = tag;
            memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        }
        memset(b[2]->BlockAddress(0), 0, kHostBytes);
        const uint32_t at = kSectionAt;
        memcpy(static_cast<uint8_t*>(b[2]->BlockAddress(0)) + zuriri::kSectionOffsetAt, &at, 4);
        if (reprocessKind) {
            auto* h = static_cast<uint8_t*>(b[2]->BlockAddress(0));
            const uint32_t section = kReprocessAt;
            memcpy(h + zuriri::kReprocessOffsetAt, &section, 4);
            h[section + 2] = reprocessKind;
            memcpy(h + section + 4, reprocessSize, 4);
        }
        host = b[2];
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(frame, count, b));
        ASSERT_EQ(in.Post(&msg, 0), 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
    }
    static void settle(int rounds = 8) {
        for (int i = 0; i < rounds; ++i) ZIV_scheduler_pause(5000);
    }
    std::vector<zuriri::sSafetyNotice> Notices() {
        std::vector<zuriri::sSafetyNotice> v;
        ruzMsg m;
        while (ic.Pend(&m, 0) == 0) {
            zuriri::sSafetyNotice n;
            memcpy(&n, m.body, sizeof n);
            v.push_back(n);
        }
        return v;
    }
    // The outputs posted so far given back.
    void Drain() {
        ruzMsg m;
        while (sink.Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
    }
    bool AllBack() {
        return frames.BufferInPoolGet() == static_cast<long>(kFrames) && metas.BufferInPoolGet() == 16 &&
               hosts.BufferInPoolGet() == 16 && spare.BufferInPoolGet() == 16 &&
               depths.BufferInPoolGet() == static_cast<long>(kDepths);
    }
};

uint32_t U32(const uint8_t* p, size_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

TEST(PDEFrames, AStructuredLightFrameGivesTheScenesDepthAndOneWaitingFollows) {
    Engine e;
    e.run([&] {
        Bench b;
        ASSERT_TRUE(b.ok()) << "scene files in " << kSceneDir;
        b.Load();
        CPDEFrames* f = b.pde.Frames();
        b.Send(1);
        b.Send(2);  // arrives while the first runs
        ZIV_scheduler_pause(500);
        EXPECT_TRUE(f->Busy());
        EXPECT_EQ(f->Waiting(CPDEFrames::kZuririUC), 1u);
        b.settle();
        EXPECT_EQ(f->RunsStarted(), 2u);
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(f->Declined(), 0u);
        uint32_t powered = 0;
        EXPECT_EQ(b.pde.PropertyRead(0x4008, &powered), 0);
        EXPECT_EQ(powered, 1u);
        // Each frame's outputs, in order, with their depth section.
        ruzMsg m;
        for (uint32_t frame = 1; frame <= 2; ++frame) {
            ASSERT_EQ(b.sink.Pend(&m, 0), 0) << frame;
            ASSERT_EQ(m.BufferCount(), 6u);
            CBuffer* host = m.Buffers()[0];
            CBuffer* depth = m.Buffers()[5];
            ASSERT_TRUE(host && depth);
            const auto* s = static_cast<const uint8_t*>(host->BlockAddress(0)) + kSectionAt;
            EXPECT_EQ(U32(s, 0), zuriri::kDepthSectionTag);
            EXPECT_EQ(U32(s, 8), 256u);  // the reference used
            EXPECT_EQ(s[448], 1);        // the full record
            // The fronto-parallel plane's depth within 1 % (d in 1/32 px,
            // Z = f B / (p (Dmax - d))).
            const double dmax = (e.board.depth_window().word(0x16000 + 0x20) & 0x1FFFFF) / 1024.0;
            const auto* map = static_cast<const uint16_t*>(depth->BlockAddress(0));
            unsigned valid = 0, close = 0;
            for (unsigned y = 16; y < H - 16; ++y)
                for (unsigned x = 16; x < kColTilt - 16; ++x) {
                    const uint16_t d = map[y * W + x];  // 16352 and above: no match
                    if (d >= 16352 || dmax - d / 32.0 <= 0) continue;
                    const double z = kFocal * kBaseline / kPitch / (dmax - d / 32.0), t = b.truth[y * W + x];
                    ++valid;
                    close += fabs(z - t) <= 0.01 * t;
                }
            const unsigned area = (kColTilt - 32) * (H - 32);
            EXPECT_GE(valid, area * 95 / 100) << frame;
            EXPECT_GE(close, valid * 95 / 100) << frame;
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        }
        // Property 0x400E makes the next frame program the engine again.
        EXPECT_EQ(f->RegsType(), 2u);  // the refit's capture set: no refit ran
        EXPECT_EQ(b.pde.PropertyWrite(kZ, 0x400E, 0), 0);
        EXPECT_EQ(f->RegsType(), CPDEFrames::kNoRegs);
        b.Send(3);
        b.settle();
        EXPECT_EQ(f->RunsCompleted(), 3u);
        EXPECT_EQ(f->RegsType(), 2u);
        ASSERT_EQ(b.sink.Pend(&m, 0), 0);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        const auto n = b.Notices();
        ASSERT_EQ(n.size(), 3u);
        EXPECT_EQ(n[0].frame, 1u);
        EXPECT_EQ(n[1].frame, 2u);
        EXPECT_EQ(n[0].word & 0xFFFF, 1u);
        EXPECT_TRUE(b.AllBack());
    });
}

// Flags B bit 3 saves a structured-light frame's depth (no normalised
// disparity is bound) when the period is due; each frame counts for it.
TEST(PDEFrames, AStructuredLightFramesDepthIsDumpedAtItsPeriod) {
    Engine e;
    e.run([&] {
        Bench b;  // its engine memory laid before the host's shared memory exists
        ASSERT_TRUE(b.ok()) << "scene files in " << kSceneDir;
        b.Load();
        T2hHost host(e.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        {
            ASSERT_EQ(b.pde.PropertyWrite(kZ, 0x4015, 1u << 3), 0);
            ASSERT_EQ(b.pde.PropertyWrite(kZ, 0x4014, 2), 0);
            auto& files = host.peer.files();
            std::vector<uint32_t> sizes;
            for (uint32_t frame = 1; frame <= 3; ++frame) {
                b.tag = 0x1000100 + frame;
                b.Send(frame);
                b.settle();
                char name[64];
                snprintf(name, sizeof name, "PDE-Zuriri-%08x-Depth.raw", 0x100 + frame);
                sizes.push_back(files.count(name) ? static_cast<uint32_t>(files[name].size()) : 0);
                ruzMsg m;
                while (b.sink.Pend(&m, 0) == 0)
                    for (uint64_t i = 0; i < m.BufferCount(); ++i)
                        if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
            }
            // The counter is 0, 1, 2 at the three frames: the first and third are due.
            EXPECT_GT(sizes[0], 0u);
            EXPECT_EQ(sizes[1], 0u);
            EXPECT_EQ(sizes[2], sizes[0]);
            EXPECT_TRUE(b.AllBack());
        }
        delete rpc;
    });
}

// The share of the scene's plane whose depth in `map` is within 1 %.
double CloseShare(const Bench& b, const uint16_t* map, double dmax) {
    unsigned valid = 0, close = 0;
    for (unsigned y = 16; y < H - 16; ++y)
        for (unsigned x = 16; x < kColTilt - 16; ++x) {
            const uint16_t d = map[y * W + x];
            if (d >= 16352 || dmax - d / 32.0 <= 0) continue;
            const double z = kFocal * kBaseline / kPitch / (dmax - d / 32.0), t = b.truth[y * W + x];
            ++valid;
            close += fabs(z - t) <= 0.01 * t;
        }
    return static_cast<double>(close) / ((kColTilt - 32) * (H - 32));
}

// The host's reprocess request runs the frame again into the host's own
// depth buffer and sends it back in the face-detection form, without a
// safety notice (no new projector frame); a section of another kind is
// an ordinary frame; a request without the host's buffer is declined.
TEST(PDEFrames, AReprocessRequestFillsTheHostsDepthBuffer) {
    Engine e;
    e.run([&] {
        Bench b;
        ASSERT_TRUE(b.ok());
        b.Load();
        CPDEFrames* f = b.pde.Frames();
        b.reprocessKind = zuriri::kReprocessKind;
        b.Send(1);
        b.settle();
        EXPECT_EQ(f->RunsCompleted(), 1u);
        EXPECT_EQ(f->Gmc().State(), zuriri::kGmcRefitted);
        EXPECT_TRUE(b.Notices().empty());
        ruzMsg m;
        ASSERT_EQ(b.sink.Pend(&m, 0), 0);
        ASSERT_EQ(m.BufferCount(), 4u);
        uint32_t extra[3];
        memcpy(extra, m.body + kRuzMsgExtraOffset, sizeof extra);
        EXPECT_EQ(extra[0], 4u);
        EXPECT_EQ(extra[1], W);
        EXPECT_EQ(extra[2], H);
        CBuffer* depth = m.Buffers()[3];
        ASSERT_TRUE(depth);
        const double dmax = (e.board.depth_window().word(0x16000 + 0x20) & 0x1FFFFF) / 1024.0;
        EXPECT_GE(CloseShare(b, static_cast<const uint16_t*>(depth->BlockAddress(0)), dmax), 0.9);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        b.reprocessKind = 8;
        b.Send(2);
        b.settle();
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(b.Notices().size(), 1u);
        ASSERT_EQ(b.sink.Pend(&m, 0), 0);
        EXPECT_EQ(m.BufferCount(), 6u);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        b.reprocessKind = zuriri::kReprocessKind;
        b.reprocessBuffer = false;
        b.Send(3);
        b.settle();
        EXPECT_EQ(f->RunsStarted(), 2u);
        EXPECT_EQ(f->Declined(), 1u);
        EXPECT_TRUE(b.AllBack());
        // With the pattern detection possible (probe mode 1 or 2, property
        // 0x4011 clear) the reference is read first, the frame second.
        ASSERT_EQ(b.pde.PropertyWrite(kZ, 0x4011, 0), 0);
        b.reprocessBuffer = true;
        const uint32_t rma0 = 0x1E040 + 16;  // read channel 0's address word
        for (uint32_t probe : {0u, 1u, 2u}) {
            b.probe = probe;
            b.Send(4 + probe);
            b.settle();
            const uint32_t first = e.board.depth_window().word(rma0) & ~0x3Fu;
            const auto ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.ref)) & ~0x3Fu;
            EXPECT_EQ(first == ref, probe != 0) << "probe mode " << probe;
            b.Drain();
        }
        EXPECT_TRUE(b.AllBack());
        // The largest size a host can name, and none: no run past the
        // host's buffer, everything given back.
        b.probe = 0;
        const uint32_t completed = f->RunsCompleted();
        for (uint16_t size : {uint16_t{0xFFFF}, uint16_t{0}}) {
            b.reprocessSize[0] = b.reprocessSize[1] = size;
            b.Send(10 + size % 7);
            b.settle();
            b.Drain();
        }
        EXPECT_EQ(f->RunsCompleted(), completed);
        EXPECT_FALSE(f->Busy());
        EXPECT_TRUE(b.AllBack());
    });
}

// A reference for the frame's place that does not decode leaves the last
// good one in use, also after the engine took a new register set (which
// resets its read channels); after a power-down the engine holds none, so
// the frame is declined and gives everything back.
TEST(PDEFrames, AReferenceThatDoesNotDecodeLeavesTheLastGoodOneInUse) {
    Engine e;
    e.run([&] {
        Bench b;
        ASSERT_TRUE(b.ok());
        b.Load();
        CPDEFrames* f = b.pde.Frames();
        b.Send(1);
        b.settle();
        b.Drain();
        // A container whose block is no block, in the good one's place.
        std::vector<uint8_t> broken(64 + 256 + 20, 0xFF);
        const uint32_t head[4] = {0x765A7249, 1, kFrameBytes, 256};  // "IrZv", version, sizes
        memcpy(broken.data(), head, sizeof head);
        const uint32_t place[2] = {0, 1};  // index, slot
        const double temperature = 30;
        memcpy(&broken[64 + 256], place, sizeof place);
        memcpy(&broken[64 + 256 + 8], &temperature, 8);
        memset(&broken[64 + 256 + 16], 0, 4);
        ASSERT_EQ(b.pde.Zuriri()->SetRef(257, broken.data(), static_cast<uint32_t>(broken.size()), "PDE"), 0);
        fwtest::gPrinted.clear();
        EXPECT_EQ(b.pde.PropertyWrite(kZ, 0x400E, 0), 0);  // the next run programs the engine again
        b.Send(2);
        b.settle();
        EXPECT_EQ(Camera::count("ZuririSetSmartRef LZ4 Error=-5!"), 1u);
        EXPECT_EQ(f->RunsCompleted(), 2u);
        ruzMsg m;
        ASSERT_EQ(b.sink.Pend(&m, 0), 0);
        ASSERT_EQ(m.BufferCount(), 6u);
        CBuffer* host = m.Buffers()[0];
        CBuffer* depth = m.Buffers()[5];
        ASSERT_TRUE(host && depth);
        EXPECT_EQ(U32(static_cast<const uint8_t*>(host->BlockAddress(0)) + kSectionAt, 8), 256u);
        const double dmax = (e.board.depth_window().word(0x16000 + 0x20) & 0x1FFFFF) / 1024.0;
        EXPECT_GE(CloseShare(b, static_cast<const uint16_t*>(depth->BlockAddress(0)), dmax), 0.9);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        b.pde.ChannelStop(kZ, -1);
        b.pde.ChannelStart(kZ);
        b.Notices();
        b.Send(3);
        b.settle();
        EXPECT_EQ(f->RunsStarted(), 2u);
        EXPECT_EQ(f->Declined(), 1u);
        EXPECT_EQ(b.Notices().size(), 1u);
        EXPECT_TRUE(b.AllBack());
    });
}

// Each frame captured for the refit sends it to the host's procedure on
// the back channel; a host that fails it four times has it asked again
// with the next frame, the fifth failure gives up (state 2), after which
// no frame asks and the engine takes the plain register set, until the
// options property clears the refit.
TEST(PDEFrames, TheFifthFailedRefitGivesUpAndTheNextFrameAsksNoMore) {
    Engine e;
    e.run([&] {
        Bench b;  // its engine memory laid before the host's shared memory exists
        ASSERT_TRUE(b.ok());
        b.Load();
        CPDEFrames* f = b.pde.Frames();
        T2hHost host(e.rig.f.h.board().soc().dram());
        host.peer.refit.decline = true;  // the host's procedure fails
        CRPCClient* rpc = host.Client();
        for (uint32_t frame = 1; frame <= 5; ++frame) {
            b.Send(frame);
            b.settle();
            b.Drain();
            EXPECT_EQ(f->GmcSent(), frame);
            EXPECT_FALSE(f->GmcInFlight()) << frame;
            EXPECT_EQ(f->Gmc().Status(), zuriri::kStatusRpcFailed) << frame;
            EXPECT_EQ(f->Gmc().State(), frame < 5 ? zuriri::kGmcWanted : zuriri::kGmcFailed) << frame;
        }
        EXPECT_TRUE(host.saw("IO_T2H refit (procedure 13): answered status 5"));
        EXPECT_TRUE(host.peer.all_ok());
        b.Send(6);
        b.settle();
        b.Drain();
        EXPECT_EQ(f->GmcSent(), 5u);
        EXPECT_EQ(f->RunsCompleted(), 6u);
        EXPECT_EQ(f->RegsType(), 0u);
        EXPECT_EQ(b.Notices().size(), 6u);  // every run told image capture
        // The options property clears the refit: the next frame asks again.
        EXPECT_EQ(b.pde.PropertyWrite(kZ, 0x400F, 0), 0);
        b.Send(7);
        b.settle();
        b.Drain();
        EXPECT_EQ(f->GmcSent(), 6u);
        EXPECT_EQ(f->Gmc().Failures(), 1u);
        b.pde.ChannelStop(kZ, -1);
        delete rpc;
    });
}

// A bracket's refit frame holds the engine while the host fits: the
// bracket's projector frames wait, its fourth of another kind is dropped,
// a projector-off frame goes by; a failed fit around the (test) face runs
// the kept frame again at each of the scan's fifteen turns, the last turn
// gives up with the calibration's rotation restored, and only then the
// waiting frame runs.
TEST(PDEFrames, ABracketsRefitHoldsTheEngineThroughItsScanTurns) {
    Engine e;
    e.run([&] {
        Bench b;
        ASSERT_TRUE(b.ok());
        b.Load();
        // Point lists with room for 504 points: a short list.
        static constexpr unsigned long kListBytes = 4096;
        EngineMemory listMemory{2 * (kListBytes + 64)};
        CBufferPoolStatic lists{"IrPoints",  nullptr, listMemory.p, 2 * (kListBytes + 64), 2, 1,
                                &kListBytes, &kAlign, &kNoStride};
        b.pde.BindBufferPool(kZ, 0, 2, &lists);
        CPDEFrames* f = b.pde.Frames();
        T2hHost host(e.rig.f.h.board().soc().dram());
        host.hold = true;
        CRPCClient* rpc = host.Client();
        ASSERT_EQ(b.pde.PropertyWrite(kZ, 0x4010, 0xDEAD), 0);
        b.bracket = 1;
        b.kind = 13;
        b.Send(1);
        b.settle();
        EXPECT_EQ(f->SubCase(), 1u);
        EXPECT_TRUE(f->GmcInFlight());
        EXPECT_TRUE(f->Busy());
        EXPECT_TRUE(f->Holding());
        // Without pool buffers the capture wrote the side outputs into the
        // filter's own, at the lines the host reads them by.
        const auto& window = e.board.depth_window();
        EXPECT_EQ(window.word(0x1F1D0 + 24), 1216u);  // write channel 8
        EXPECT_EQ(window.word(0x1F200 + 24), 1216u);  // 9
        EXPECT_EQ(window.word(0x1F230 + 24), 448u);   // 10
        ruzMsg m;
        EXPECT_NE(b.sink.Pend(&m, 0), 0);  // held back with the frame
        b.kind = 0;
        b.bracket = 2;
        b.Send(2);
        b.bracket = 3;
        b.Send(3, true, true);
        b.bracket = 2;
        b.subMode = 0;
        b.Send(4, true, true);
        b.settle(1);
        EXPECT_EQ(f->Waiting(CPDEFrames::kZuririUC), 1u);
        EXPECT_EQ(f->Declined(), 2u);  // the dropped one and the projector-off one
        EXPECT_EQ(f->RunsStarted(), 1u);
        EXPECT_TRUE(f->Busy());
        host.peer.refit_controller = -1;
        host.hold = false;
        T2hHost::Answer(&host);
        b.settle(60);
        EXPECT_EQ(f->GmcSent(), 16u);
        EXPECT_EQ(f->RunsCompleted(), 17u);  // the frame, its fifteen turns, the waiting frame
        EXPECT_EQ(f->Gmc().State(), zuriri::kGmcFailed);
        EXPECT_EQ(f->Gmc().ScanStep(), 0u);
        EXPECT_FALSE(f->Holding());
        EXPECT_FALSE(f->Busy());
        const uint8_t* active = b.pde.Zuriri()->Calibration();
        ASSERT_TRUE(active);
        EXPECT_EQ(memcmp(active + zuriri::kRotationAt, b.calib.data() + zuriri::kRotationAt, 72), 0);
        unsigned posted = 0;
        while (b.sink.Pend(&m, 0) == 0) {
            ++posted;
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        }
        EXPECT_EQ(posted, 1u);
        // The short point list goes with the three side outputs.
        EXPECT_TRUE(host.saw("504 points, 6 entries, kind 0, step 15, face 1"));
        EXPECT_TRUE(host.peer.all_ok());
        b.pde.ChannelStop(kZ, -1);
        b.pde.BindBufferPool(kZ, 0, 2, nullptr);
        EXPECT_TRUE(b.AllBack());
        EXPECT_EQ(lists.BufferInPoolGet(), 2);
        delete rpc;
    });
}

// The refit fits around the newest face of the infrared camera's list
// (its normalised box in the frame's pixels), unless the list is older
// than property 0x4010 allows.
TEST(PDEFrames, TheRefitTakesTheNewestFaceOfTheFramesList) {
    struct Case {
        const char* what;
        uint64_t stamp;  // the list's; the frame's is 1000 + its number
        const char* line;
    } cases[] = {
        {"a fresh list", 900, "Face=1(V:1,C:350, x:"},
        {"a list too old", 1, "Face=0(V:0,C:0, x:0, y:0, w:0, h:0)"},
    };
    for (const Case& c : cases) {
        Engine e;
        e.run([&] {
            Bench b;
            ASSERT_TRUE(b.ok());
            b.Load();
            CROIService roi("ROI", nullptr, 8, 2);
            _sROIInfoNode n{};
            const uint32_t channel = kZ, count = 1;
            const float box[4] = {0.25f, 0.5f, 0.5f, 0.25f}, score = 350;
            memcpy(n.bytes + _sROIInfoNode::kHistoryChannelAt, &channel, 4);
            memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &c.stamp, 8);
            memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &count, 4);
            memcpy(n.bytes + _sROIInfoNode::kList1At, box, sizeof box);
            memcpy(n.bytes + _sROIInfoNode::kList1At + 52, &score, 4);
            ASSERT_EQ(roi.AddROI(2, &n), 0);
            ASSERT_EQ(b.pde.PropertyWrite(kZ, 0x4010, 500), 0);
            T2hHost host(e.rig.f.h.board().soc().dram());
            CRPCClient* rpc = host.Client();
            fwtest::gPrinted.clear();
            b.Send(1);
            b.settle();
            b.Drain();
            EXPECT_EQ(Camera::count(c.line), 1u) << c.what << fwtest::gPrinted;
            if (c.stamp == 900) {
                char want[96];
                snprintf(want, sizeof want, "x:%u, y:%u, w:%u, h:%u)", W / 4, H / 2, W / 2, H / 4);
                EXPECT_EQ(Camera::count(want), 1u) << c.what;
                EXPECT_TRUE(host.saw("entries, kind 0, step 0, face 1")) << c.what;
            }
            b.pde.ChannelStop(kZ, -1);
            delete rpc;
        });
    }
}

// A frame with the colour camera's value rewrites the calibration's focal
// length (base + slope x (value - reference)) in the filter's own copy, a
// negative slope first replaced by its default; the host's file stays as
// loaded.
TEST(PDEFrames, TheColourRunRewritesTheFocalLengthInTheFiltersOwnCopy) {
    Engine e;
    e.run([&] {
        Bench b;
        ASSERT_TRUE(b.ok());
        auto put = [&](uint32_t at, double v) { memcpy(&b.calib[at], &v, 8); };
        auto get = [](const uint8_t* c, uint32_t at) {
            double v;
            memcpy(&v, c + at, 8);
            return v;
        };
        put(8720, 100), put(8728, 1.8), put(8736, -1);
        const double loadedFocal = get(b.calib.data(), 4296);
        b.Load();
        b.colour = 600;
        b.Send(1);
        b.settle();
        b.Drain();
        const uint8_t* active = b.pde.Zuriri()->Calibration();
        ASSERT_NE(active, b.calib.data());
        EXPECT_DOUBLE_EQ(get(active, 4296), 1.8 + 1.54e-4 * 500);
        EXPECT_DOUBLE_EQ(get(active, 8736), 1.54e-4);
        EXPECT_EQ(get(b.calib.data(), 4296), loadedFocal);
        EXPECT_EQ(b.pde.Frames()->RunsCompleted(), 1u);
        // Option bit 2 of 0x400F: no colour run.
        EXPECT_EQ(b.pde.PropertyWrite(kZ, 0x400F, 4), 0);
        b.colour = 1100;
        b.Send(2);
        b.settle();
        b.Drain();
        EXPECT_DOUBLE_EQ(get(b.pde.Zuriri()->Calibration(), 4296), 1.8 + 1.54e-4 * 500);
    });
}

// Each way a frame is declined gives every buffer back (frame, metadata,
// host metadata and the depth buffer taken for it) and, once its
// metadata is read, tells image capture of the frame; the safety
// shortcut's frames report a hazard.
TEST(PDEFrames, DeclinedFramesGiveEveryBufferBackAndStillSendTheirNotice) {
    struct Case {
        const char* name;
        bool calibration, shortCalibration, configured, metadata;
        size_t notices;
        bool smallReference = false;
        int32_t bracket = -1;
        uint32_t kind = 0;
        bool hazard = false;
    };
    const Case cases[] = {
        {"no calibration", false, false, true, true, 1},
        {"a calibration one byte short", false, true, true, true, 1},
        {"no output configured", true, false, false, true, 1},
        {"no frame metadata", true, false, true, false, 0},
        {"a reference smaller than the frame", true, false, true, true, 1, true},
        // The safety shortcut: a bracket's first frame, and its fourth of kind 11.
        {"bracket 0", true, false, true, true, 1, false, 0, 0, true},
        {"bracket 3 of kind 11", true, false, true, true, 1, false, 3, 11, true},
        // A refit's frame is kept for its refit: declined, it is not.
        {"a refit frame without calibration", false, false, true, true, 1, false, -1, 13},
        {"a bracket's refit frame without calibration", false, false, true, true, 1, false, 1, 18},
    };
    for (const Case& c : cases) {
        Engine e;
        e.run([&] {
            Bench b;
            ASSERT_TRUE(b.ok());
            if (c.calibration) b.Load(c.configured);
            if (!c.calibration) {
                ASSERT_EQ(b.pde.Zuriri()->SetRef(256, b.ref, kFrameBytes + 20, "PDE"), 0);
                ASSERT_EQ(b.pde.OutputConfig(kZ, sPDEOutputConfig{4, W, H, 0}), 0);
            }
            if (c.smallReference) {
                // The same trailer behind a reference one line short.
                memmove(b.ref + kFrameBytes - kStride, b.ref + kFrameBytes, 20);
                ASSERT_EQ(b.pde.Zuriri()->SetRef(256, b.ref, kFrameBytes - kStride + 20, "PDE"), 0);
            }
            if (c.shortCalibration) {
                EXPECT_EQ(b.pde.Zuriri()->SetCalib(b.calib.data(), 13127, "PDE"), -1);
            }
            b.bracket = c.bracket;
            b.kind = c.kind;
            b.Send(1, c.metadata);
            b.settle();
            EXPECT_EQ(b.pde.Frames()->RunsStarted(), 0u) << c.name;
            EXPECT_EQ(b.pde.Frames()->Declined(), 1u) << c.name;
            EXPECT_FALSE(b.pde.Frames()->Busy()) << c.name;
            const auto n = b.Notices();
            EXPECT_EQ(n.size(), c.notices) << c.name;
            if (!n.empty()) {
                EXPECT_EQ((n[0].word >> 16) & 1, c.hazard ? 1u : 0u) << c.name;  // bit 16: too close
            }
            EXPECT_TRUE(b.AllBack()) << c.name;
        });
    }
}

// With the engine held in its run, fourteen requests wait, the fifteenth
// is refused and given back at once, none overwritten; the channel's stop
// gives back every waiting one and the run's own.
TEST(PDEFrames, AFullRingRefusesTheFifteenthAndAStopReleasesEverything) {
    Engine e;
    e.run([&] {
        Bench b;
        ASSERT_TRUE(b.ok());
        b.Load();
        e.board.depth_window().set_stall(true);
        b.Send(1);
        b.settle(2);
        ASSERT_TRUE(b.pde.Frames()->Busy());
        for (uint32_t f = 2; f <= 16; ++f) b.Send(f, true, true);
        b.settle(2);
        EXPECT_EQ(b.pde.Frames()->Waiting(CPDEFrames::kZuririUC), 14u);
        EXPECT_EQ(b.spare.BufferInPoolGet(), 2);  // 15 taken, the refused one back
        b.pde.ChannelStop(kZ, -1);
        EXPECT_EQ(b.pde.Frames()->Waiting(CPDEFrames::kZuririUC), 0u);
        EXPECT_FALSE(b.pde.Frames()->Powered());
        EXPECT_TRUE(b.AllBack());
        // The run the stop gave up on still tells the projector's budget
        // of its frame, as a hazard (its outcome unknown).
        const auto n = b.Notices();
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].frame, 1u);
        EXPECT_EQ(n[0].word, 1u << 16 | 1u);
    });
}

// A channel stop while a structured-light run is in the engine: the run
// finishes before the domain goes off and its frame's safety notice goes
// out with the engine's verdict, though its outputs are given back.
TEST(PDEFrames, AStopDuringARunStillSendsTheFramesNotice) {
    Engine e;
    e.run([&] {
        Bench b;
        ASSERT_TRUE(b.ok());
        b.Load();
        CPDEFrames* f = b.pde.Frames();
        b.Send(1);
        b.settle(1);
        b.Drain();
        const size_t before = b.Notices().size();
        b.Send(2);
        ZIV_scheduler_pause(500);
        ASSERT_TRUE(f->Busy());
        b.pde.ChannelStop(kZ, -1);
        EXPECT_EQ(f->RunsStarted(), f->RunsCompleted());
        EXPECT_EQ(f->NoticesSent(), before + 1);
        const auto n = b.Notices();
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].frame, 2u);
        EXPECT_EQ(n[0].word, 1u);  // sub-mode 1, no hazard
        b.Drain();
        EXPECT_TRUE(b.AllBack());
    });
}

}  // namespace
}  // namespace camtest
