// The depth filter's front pair on the camera board: the infrared frame of
// tools/camera/depth_scene.py on channel 3's pin 1 runs the structured-light
// pass and waits with its outputs, the colour frame on channel 2's pin 1
// then runs the colour pass and the stereo pass; with the stereo passes
// off the infrared outputs reach the colour channel's sink pin; a colour
// frame or pass that cannot run gives every buffer of the pair back.
#include <string.h>

#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/algorithms/depth/zuriri_meta.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/zuriri_regs.h"
#include "camera/hardware/depth_engine/tests/depth_scene_files.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

#include "depth_scene/depth_scene.inc"

constexpr unsigned W = kSceneWidth, H = kSceneHeight, N = W * H;
constexpr unsigned long kFrameBytes = 2ul * N, kStride = 2ul * W, kMetaBytes = sizeof(sMetaData);
constexpr unsigned long kHostBytes = 1024, kSectionAt = 256, kAlign = 64, kNoStride = 0;
constexpr unsigned long kIr = 3, kColour = 2;

struct EngineMemory {
    void* p;
    explicit EngineMemory(unsigned long bytes) : p(CPDEDrv::allocateAligneddMem(bytes, 64)) {}
    ~EngineMemory() { CPDEDrv::aligned_free(p); }
};

struct Front {
    std::vector<uint16_t> image = LoadSceneFile<uint16_t>(kSceneDir, "image.u16", N);
    std::vector<uint8_t> calib = LoadSceneFile<uint8_t>(kSceneDir, "calibration.bin", 13128);
    uint8_t* ref = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kFrameBytes + 20, 64));
    static constexpr unsigned long kFrames = 4, kOuts = 2, kSlack = 64;
    EngineMemory frameMemory{kFrames * (kFrameBytes + kSlack)}, outMemory{3 * kOuts * (kFrameBytes + kSlack)};
    CBufferPoolStatic frames{"FrontFrames", nullptr, frameMemory.p, kFrames*(kFrameBytes + kSlack), kFrames, 1,
                             &kFrameBytes,  &kAlign, &kStride};
    uint8_t* outBase = static_cast<uint8_t*>(outMemory.p);
    CBufferPoolStatic depths{"FrontDepth", nullptr, outBase, kOuts*(kFrameBytes + kSlack), kOuts, 1,
                             &kFrameBytes, &kAlign, &kStride};
    CBufferPoolStatic slDx{"FrontSlDx",
                           nullptr,
                           outBase + kOuts*(kFrameBytes + kSlack),
                           kOuts*(kFrameBytes + kSlack),
                           kOuts,
                           1,
                           &kFrameBytes,
                           &kAlign,
                           &kStride};
    CBufferPoolStatic stereoDx{"FrontStereoDx",
                               nullptr,
                               outBase + 2 * kOuts*(kFrameBytes + kSlack),
                               kOuts*(kFrameBytes + kSlack),
                               kOuts,
                               1,
                               &kFrameBytes,
                               &kAlign,
                               &kStride};
    CBufferPoolStatic metas{"FrontMeta", nullptr, 8, 1, &kMetaBytes, &kAlign, &kNoStride};
    CBufferPoolStatic hosts{"FrontHost", nullptr, 8, 1, &kHostBytes, &kAlign, &kNoStride};
    CPipe irIn{"VFlowSyncBufOut3", nullptr, 8}, colourIn{"VFlowSyncBufOut2", nullptr, 8};
    CPipe sink{"PDE2Sink", nullptr, 8}, ic{"PDE2IC", nullptr, 16};
    CObject reader{"Reader", nullptr};
    CPDEProc pde{"PDE", nullptr};

    Front() {
        const std::vector<uint16_t> r = LoadSceneFile<uint16_t>(kSceneDir, "reference.u16", N);
        if (!r.empty() && ref) memcpy(ref, r.data(), kFrameBytes);
        const uint32_t index = 0, slot = 1, extra = 0;
        const double temperature = 30;
        memcpy(&ref[kFrameBytes], &index, 4);
        memcpy(&ref[kFrameBytes + 4], &slot, 4);
        memcpy(&ref[kFrameBytes + 8], &temperature, 8);
        memcpy(&ref[kFrameBytes + 16], &extra, 4);
        sink.AttachFilter(&reader);
        ic.AttachFilter(&reader);
        pde.BindInput(kIr, 0, 1, &irIn);
        pde.BindInput(kColour, 0, 1, &colourIn);
        pde.BindOutput(kColour, 0, 0, &sink);
        pde.BindOutput(kIr, 0, 1, &ic);
        pde.BindBufferPool(kIr, 0, 3, &slDx);
        pde.BindBufferPool(kIr, 0, 4, &depths);
        pde.BindBufferPool(kIr, 0, 6, &stereoDx);
        pde.ChannelStart(kIr);
        pde.ChannelStart(kColour);
    }
    ~Front() {
        pde.ChannelStop(kIr, -1);
        pde.ChannelStop(kColour, -1);
        pde.BindInput(kIr, 0, 1, nullptr);
        pde.BindInput(kColour, 0, 1, nullptr);
        pde.BindOutput(kColour, 0, 0, nullptr);
        pde.BindOutput(kIr, 0, 1, nullptr);
        for (unsigned long p : {3ul, 4ul, 6ul}) pde.BindBufferPool(kIr, 0, p, nullptr);
        Drain();
        CPDEDrv::aligned_free(ref);
    }
    bool ok() const { return ref && frameMemory.p && outMemory.p && !image.empty() && calib.size() == 13128; }
    void Load(uint32_t flags = 0) {
        ASSERT_EQ(pde.Zuriri()->SetCalib(calib.data(), static_cast<uint32_t>(calib.size()), "PDE"), 0);
        ASSERT_EQ(pde.Zuriri()->SetRef(256, ref, kFrameBytes + 20, "PDE"), 0);
        ASSERT_EQ(pde.OutputConfig(kIr, sPDEOutputConfig{4, W, H, flags}), 0);
    }
    // A frame of the pair as the video flow's sync output posts it: the
    // frame, its record, the host metadata with its depth section.
    void Send(unsigned long ch, uint32_t frame, uint32_t width = W, uint32_t height = H) {
        CBuffer* b[3] = {frames.Get(0), metas.Get(0), hosts.Get(0)};
        ASSERT_TRUE(b[0] && b[1] && b[2]);
        memcpy(b[0]->BlockAddress(0), image.data(), kFrameBytes);
        sMetaData m{};
        m.channel = static_cast<uint32_t>(ch);
        m.frameNumber = frame;
        m.timeStamp = 1000 + frame;
        m.width = width, m.height = height;
        m.projectorSubMode = 1;
        m.projectorTemperature = 30;
        m.bracketIndex = -1;
        m.pixelFormat = 1, m.pixelPacking = 1;
        memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        memset(b[2]->BlockAddress(0), 0, kHostBytes);
        const uint32_t at = kSectionAt;
        memcpy(static_cast<uint8_t*>(b[2]->BlockAddress(0)) + zuriri::kSectionOffsetAt, &at, 4);
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(frame, 3, b));
        ASSERT_EQ((ch == kIr ? irIn : colourIn).Post(&msg, 0), 0);
        for (CBuffer* x : b) x->Release(false, false);
    }
    static void settle(int rounds = 12) {
        for (int i = 0; i < rounds; ++i) ZIV_scheduler_pause(5000);
    }
    void Drain() {
        ruzMsg m;
        while (sink.Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        while (ic.Pend(&m, 0) == 0) {}
    }
    bool AllBack() {
        return frames.BufferInPoolGet() == static_cast<long>(kFrames) && metas.BufferInPoolGet() == 8 &&
               hosts.BufferInPoolGet() == 8 && depths.BufferInPoolGet() == static_cast<long>(kOuts) &&
               slDx.BufferInPoolGet() == static_cast<long>(kOuts) &&
               stereoDx.BufferInPoolGet() == static_cast<long>(kOuts);
    }
};

uint32_t U32(const uint8_t* p, size_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

// The pair's message: its type and buffers (released by the caller).
struct Out {
    uint32_t type = 0;
    std::vector<CBuffer*> buffers;
};
bool Take(CPipe& sink, Out& o) {
    ruzMsg m;
    if (sink.Pend(&m, 0) != 0) return false;
    memcpy(&o.type, m.body + kRuzMsgExtraOffset, 4);
    o.buffers.assign(m.Buffers(), m.Buffers() + m.BufferCount());
    return true;
}
void Release(Out& o) {
    for (CBuffer* b : o.buffers)
        if (b) b->Release(false, false);
    o.buffers.clear();
}

// The pair on the scene: the infrared pass gives the scene's depth and
// waits, the colour pass runs on the colour frame; the scene's calibration
// gives the stereo set no finite geometry (it has no colour camera), so
// the stereo pass is refused and the pair ends with every buffer of both
// frames back and nothing sent.
TEST(PDEFront, TheInfraredPassWaitsAndTheColourPassRunsOnTheScene) {
    Engine e;
    e.run([&] {
        Front f;
        ASSERT_TRUE(f.ok()) << "scene files in " << kSceneDir;
        f.Load();
        CPDEFrames* p = f.pde.Frames();
        f.Send(kIr, 1);
        f.Send(kColour, 1);  // waits for the infrared pass
        ZIV_scheduler_pause(500);
        EXPECT_EQ(p->Waiting(CPDEFrames::kFrontPortraitUC), 1u);
        f.settle();
        EXPECT_EQ(p->RunsStarted(), 2u);
        EXPECT_EQ(p->RunsCompleted(), 2u);
        EXPECT_EQ(p->RegsType(), CPDEFrames::kNoRegs);  // the stereo set refused
        // The colour pass's set stays live: its 10-bit colour frame, not
        // LSB-aligned, is read in the first pass's pack mode 3 (15 is the
        // alternate packing's).
        constexpr uint32_t kPictureInputMode = zuriri::kTop + 0x78;
        EXPECT_EQ(e.board.depth_window().word(kPictureInputMode) & 0xF, 3u);
        EXPECT_EQ(p->FrontState(), 0u);
        EXPECT_EQ(p->FrontFrames(), 0u);
        EXPECT_EQ(p->NoticesSent(), 1u);  // the infrared pass's safety notice
        Out o;
        EXPECT_FALSE(Take(f.sink, o));
        f.Drain();
        EXPECT_TRUE(f.AllBack());
    });
}

// The pair's dumps with the stereo passes off: flags A bit 21 the
// infrared frame, 23 the calibration used with it, 22 the colour frame;
// flags B bit 3 the structured-light disparity at the pair's end.
TEST(PDEFront, TheDumpFlagsSaveThePairsFramesCalibrationAndDisparity) {
    Engine e;
    e.run([&] {
        Front f;  // its engine memory laid before the host's shared memory exists
        ASSERT_TRUE(f.ok()) << "scene files in " << kSceneDir;
        f.Load(1u << 4);
        T2hHost host(e.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        for (const auto& [id, value] : {std::pair{0x4013u, 3u << 21}, {0x401Au, 0u}, {0x4015u, 1u << 3}, {0x4014u, 0u}})
            ASSERT_EQ(f.pde.PropertyWrite(kIr, id, value), 0);
        f.Send(kIr, 1);
        f.Send(kColour, 1);
        f.settle();
        auto& files = host.peer.files();
        EXPECT_EQ(files.count("PDE-IR-00000000.raw"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(files.count("PDE-FRONT_RGB-00000000.raw"), 1u);
        EXPECT_EQ(files.count("PDE-SDOF-00000000-NormDx.raw"), 1u);
        EXPECT_EQ(files.count("PDE-IR-00000000-PCECalib-RGB_IR.raw"), 0u);  // bit 23 clear
        f.Drain();
        // Bit 23 alone: the calibration and nothing else of flags A.
        files.clear();
        ASSERT_EQ(f.pde.PropertyWrite(kIr, 0x4013, 1u << 23), 0);
        ASSERT_EQ(f.pde.PropertyWrite(kIr, 0x4015, 0), 0);
        f.Send(kIr, 2);
        f.Send(kColour, 2);
        f.settle();
        ASSERT_EQ(files.count("PDE-IR-00000000-PCECalib-RGB_IR.raw"), 1u);
        EXPECT_EQ(files["PDE-IR-00000000-PCECalib-RGB_IR.raw"].size(), 13128u);
        EXPECT_EQ(files.size(), 1u);
        f.Drain();
        EXPECT_TRUE(f.AllBack());
        delete rpc;
    });
}

// A colour frame that cannot run ends the pair with every buffer back:
// none waiting before it, one over the size limit (1024 x 600), the
// stereo passes off (the infrared outputs go out alone).
TEST(PDEFront, AColourFrameThatCannotRunGivesThePairBack) {
    struct Case {
        const char* name;
        bool infrared;
        uint32_t width, height, flags;
        uint32_t runs, messages;
    };
    const Case cases[] = {
        {"no infrared frame", false, W, H, 0, 0, 0},
        {"1024 x 600", true, 1024, 600, 0, 1, 0},
        {"stereo off", true, W, H, 1u << 4, 1, 1},
    };
    for (const Case& c : cases) {
        Engine e;
        e.run([&] {
            Front f;
            ASSERT_TRUE(f.ok());
            f.Load(c.flags);
            CPDEFrames* p = f.pde.Frames();
            if (c.infrared) f.Send(kIr, 1);
            f.settle();
            EXPECT_EQ(p->FrontState(), c.infrared ? 1u : 0u) << c.name;
            f.Send(kColour, 1, c.width, c.height);
            f.settle();
            EXPECT_EQ(p->FrontState(), 0u) << c.name;
            EXPECT_EQ(p->RunsStarted(), c.runs) << c.name;
            Out o;
            uint32_t messages = 0;
            while (Take(f.sink, o)) {
                ++messages;
                EXPECT_EQ(o.type, 6u) << c.name;
                ASSERT_EQ(o.buffers.size(), 6u) << c.name;
                // The colour frame's host metadata carries the pair's fields.
                ASSERT_TRUE(o.buffers[0]) << c.name;
                EXPECT_TRUE(o.buffers[5]) << c.name;
                const auto* s = static_cast<const uint8_t*>(o.buffers[0]->BlockAddress(0)) + kSectionAt;
                EXPECT_EQ(U32(s, 0), zuriri::kDepthSectionTag) << c.name;
                EXPECT_EQ(U32(s, 364), 1u) << c.name;
                Release(o);
            }
            EXPECT_EQ(messages, c.messages) << c.name;
            f.Drain();
            EXPECT_TRUE(f.AllBack()) << c.name;
        });
    }
}

// A stop while the infrared frame waits for its partner gives it back.
TEST(PDEFront, AStopReleasesAWaitingInfraredFrame) {
    Engine e;
    e.run([&] {
        Front f;
        ASSERT_TRUE(f.ok());
        f.Load();
        f.Send(kIr, 1);
        f.settle();
        EXPECT_EQ(f.pde.Frames()->FrontState(), 1u);
        f.pde.ChannelStop(kIr, -1);
        f.settle();
        EXPECT_EQ(f.pde.Frames()->FrontState(), 0u);
        f.Drain();
        EXPECT_TRUE(f.AllBack());
    });
}

}  // namespace
}  // namespace camtest
