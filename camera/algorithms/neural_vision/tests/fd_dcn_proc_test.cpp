// The face filter "FDDcn" against the fake neural-engine service: the frame
// path to the face section and the forwarding, depth frames, the input
// checks, the eight contexts, the channel stop with frames in flight and
// their late answers, the release the end point asks for, the image plane
// bounds, and the properties.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/algorithms/neural_vision/DCN/fd_dcn_proc.h"
#include "camera/algorithms/neural_vision/tests/vekt_service_fake.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace vekttest {
namespace {

using namespace fdmeta;
using camtest::Camera;

// The host metadata the test lays out: the sections the filter uses, in
// section order after the 276-byte header.
struct Layout {
    uint32_t at[64] = {};
    uint32_t total = kHostHeaderBytes;
    Layout() {
        const std::pair<uint32_t, uint32_t> sections[] = {
            {kSectionFrame, kFrameBytes}, {kSectionExposure, kExposureBytes}, {kSectionProjector, kProjectorBytes},
            {kSectionFd, kFdBytes},       {kSectionFdDebug, kFdDebugBytes},   {kSectionDepth, kDepthBytes},
            {kSectionCrc, kCrcBytes}};
        for (auto [k, bytes] : sections) {
            at[k] = total;
            total += (bytes + 3) & ~3u;
        }
    }
};
const Layout kLayout;

constexpr unsigned long kAlign = 64, kZero = 0;
constexpr unsigned long kRawBytes = 4096, kMetaBytes = 12288;
constexpr unsigned long kImageStride = 432, kImageBytes = 256 * kImageStride, kImageBlock = 0x1D000;

struct FrameSpec {
    uint32_t frame = 1;
    uint32_t projector = 0;
    uint8_t pdeValid = 0;
    uint32_t request = 1;  // section 2's detection request
    bool image = true;
    unsigned long imageBytes = kImageBytes;  // what the plane claims
    uint32_t mmsWord = 0;                    // face section words another writer fills
    uint64_t mmsValue = 0;
};

// Pools of the four buffers of a frame set, and the pipes around the filter.
struct Rig {
    CBufferPoolStatic raw{"Raw", nullptr, 12, 1, &kRawBytes, &kAlign, &kZero};
    CBufferPoolStatic meta{"FrameMeta", nullptr, 12, 1, &kMetaBytes, &kAlign, &kZero};
    const unsigned long hostBytes = kLayout.total;
    CBufferPoolStatic host{"HostMeta", nullptr, 12, 1, &hostBytes, &kAlign, &kZero};
    CBufferPoolStatic image{"NetImage", nullptr, 12, 1, &kImageBlock, &kAlign, &kImageStride};
    CPipe ir{"IR", nullptr, 16}, depth{"Depth", nullptr, 16}, out{"FDDCN", nullptr, 16}, outD{"FDDCN_D", nullptr, 16};
    CObject sink{"Sink", nullptr};
    std::unique_ptr<CFDDcnProcRidez> fd;

    Rig() {
        fd = std::make_unique<CFDDcnProcRidez>("FDDcn", nullptr, static_cast<int>(CTaskPool::BuildPriority(70)), 96, 6);
        out.AttachFilter(&sink);
        outD.AttachFilter(&sink);
        fd->BindInput(3, 0, 0, &ir);
        fd->BindInput(3, 0, 1, &depth);
        fd->BindOutput(3, 0, 0, &out);
        fd->BindOutput(3, 0, 1, &outD);
        fd->Start();
        fd->ChannelStart(3);
    }
    ~Rig() {
        fd->ChannelStop(3, -1);
        fd->Stop();
        fd.reset();
        uint64_t m, b;
        out.Drain(&m, &b);
        outD.Drain(&m, &b);
    }
    // The host metadata of the last frame posted (the buffers are reused in turn).
    uint8_t* lastHost = nullptr;
    void post(const FrameSpec& s, bool toDepth = false) {
        CBuffer* b[4] = {raw.Get(0), meta.Get(0), host.Get(0), s.image ? image.Get(0) : nullptr};
        ASSERT_TRUE(b[0] && b[1] && b[2]);
        auto* m = static_cast<uint8_t*>(b[1]->BlockAddress(0));
        memset(m, 0, kMetaBytes);
        Put32(m, kMetaProjectorAt, s.projector);
        m[kMetaPdeValidAt] = s.pdeValid;
        Put32(m, kMetaStrobeAt, 3);
        auto* h = static_cast<uint8_t*>(b[2]->BlockAddress(0));
        memset(h, 0xEE, kLayout.total);
        memset(h, 0, kHostHeaderBytes);
        Put32(h, kHostFrameAt, s.frame);
        for (uint32_t k = 0; k < 64; ++k) Put32(h, kHostTableAt + 4 * k, kLayout.at[k]);
        memset(h + kLayout.at[kSectionFrame], 0, kFrameBytes);
        Put32(h + kLayout.at[kSectionExposure], kDetectRequestAt, s.request);
        Put32(h + kLayout.at[kSectionFd], kFdMmsWordAt, s.mmsWord);
        Put64(h + kLayout.at[kSectionFd], kFdMmsValueAt, s.mmsValue);
        lastHost = h;
        if (b[3]) {
            b[3]->PayloadSet(s.imageBytes);
            memset(b[3]->BlockAddress(0), 0, kImageBlock);
        }
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 4, b, 0, nullptr));
        ASSERT_EQ((toDepth ? depth : ir).Post(&msg, 0), 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
    }
    void settle(int ms = 200) { ZIV_scheduler_pause(ms * 1000); }
    int property(uint32_t id, uint32_t v, unsigned long ch = 3) { return fd->PropertyWrite(ch, id, v); }
    // Frame sets forwarded on a pipe: taken, counted and released.
    int take(CPipe& p) {
        int n = 0;
        ruzMsg msg;
        while (p.Pend(&msg, 0) == 0) {
            ++n;
            for (uint64_t i = 0; i < msg.BufferCount(); ++i)
                if (CBuffer* x = msg.Buffers()[i]) x->Release(false, false);
        }
        return n;
    }
    bool poolsFull() {
        return raw.BufferInPoolGet() == 12 && meta.BufferInPoolGet() == 12 && host.BufferInPoolGet() == 12;
    }
};

uint8_t* fdOf(uint8_t* host) { return host + kLayout.at[kSectionFd]; }
float f32(const uint8_t* p, uint32_t at) {
    float v;
    memcpy(&v, p + at, 4);
    return v;
}

// One infrared frame with the fixed box: the face section holds it, the
// check values cover it, the frame set goes on over "FDDCN".
TEST(FdDcnProc, AFrameSetReachesTheFaceSectionAndGoesOn) {
    withClient(
        [](CVektClient&, Service& s) {
            Rig rig;
            rig.property(0x1807, 0x80804040);
            rig.post({});
            rig.settle();
            EXPECT_EQ(s.count(11), 1u);
            EXPECT_EQ(rig.take(rig.out), 1);
            uint8_t* fd = fdOf(rig.lastHost);
            EXPECT_EQ(U32(fd, kFdHeaderAt) & 0x3FFFF, kFdHeaderWord | kFdHeaderPresent);
            EXPECT_EQ(U32(fd, kFdPassedAt) & 0xFFFF, 1u);
            EXPECT_EQ(U32(fd, kFdFaceCountAt), 1u);
            EXPECT_EQ(U32(fd, kFdFrameFlagsAt), 1u);
            const uint8_t* face = fd + kFdFacesAt;
            EXPECT_EQ(U32(face, 0), 1u | 1u << 1 | 1u << 5);  // selected, upright, new track
            EXPECT_FLOAT_EQ(f32(face, 20), 552.0f);
            EXPECT_FLOAT_EQ(f32(face, 24), 656.0f);
            EXPECT_FLOAT_EQ(f32(face, 28), 276.0f);
            EXPECT_FLOAT_EQ(f32(face, 32), 328.0f);
            EXPECT_FLOAT_EQ(f32(face, 36), 0.995f);
            EXPECT_STREQ(reinterpret_cast<const char*>(fd + kFdModuleVersionAt), "4f2e303");
            EXPECT_STREQ(reinterpret_cast<const char*>(fd + kFdConfigVersionAt), "14.0");
            const uint8_t* crc = rig.lastHost + kLayout.at[kSectionCrc];
            const uint32_t* words = reinterpret_cast<const uint32_t*>(fd);
            EXPECT_EQ(U32(crc, 4 * kSectionFd), CRC16Truncated(words, 512, 512) | 512u << 16);
            EXPECT_EQ(U32(crc, 4 * kSectionFrame) >> 16, 512u);
            EXPECT_EQ(U32(crc, 4 * kSectionProjector) >> 16, 116u);
            EXPECT_EQ(Camera::count("fr 1 I Face 1/1"), 1u);
            EXPECT_TRUE(rig.poolsFull());
        },
        true);
}

// What a frame set's port and metadata make of it: a depth frame goes on
// over "FDDCN_D" with flags 2 and no request; a mismatch, a missing image
// and a frame the host asked no detection for are dropped (the last with
// its face section cleared), every buffer back.
TEST(FdDcnProc, PortsAndMetadataDecideWhatAFrameSetBecomes) {
    struct Case {
        const char* what;
        FrameSpec spec;
        bool depthPort;
        size_t calls, ir, depth;
        uint32_t header;   // face section header, bits 0-17
        const char* line;  // logged once
    };
    const Case cases[] = {
        {"infrared", {1, 0x1000, 0, 1, true}, false, 1, 1, 0, kFdHeaderWord | kFdHeaderPresent, "fr 1 I Face 0/0"},
        {"depth",
         {2, 0x2000, 1, 1, true},
         true,
         0,
         0,
         1,
         kFdHeaderWord | kFdHeaderPresent | kFdHeaderCopy,
         "fr 2 D Valid"},
        {"depth without projector",
         {3, 0x1000, 1, 1, true},
         true,
         0,
         0,
         0,
         kFdHeaderWord,
         "FD: invalid depth input prj mode 4096 validPDE 1"},
        {"infrared with valid depth",
         {4, 0, 1, 1, true},
         false,
         0,
         0,
         0,
         kFdHeaderWord,
         "FD: invalid IR input prj mode 0 validPDE 1"},
        {"no detection asked", {5, 0, 0, 0, true}, false, 0, 0, 0, kFdHeaderWord, "fr 5 N bracket 0 strobe 3"},
        {"no image", {6, 0, 0, 1, false}, false, 0, 0, 0, kFdHeaderWord, "FD frSkip: invalid inputs Raw"},
    };
    for (const Case& c : cases) {
        withClient(
            [&](CVektClient&, Service& s) {
                Rig rig;
                s.outputByte = 0;  // a dark map: no face
                rig.post(c.spec, c.depthPort);
                rig.settle();
                EXPECT_EQ(s.count(11), c.calls) << c.what;
                EXPECT_EQ(rig.take(rig.out), static_cast<int>(c.ir)) << c.what;
                EXPECT_EQ(rig.take(rig.outD), static_cast<int>(c.depth)) << c.what;
                EXPECT_EQ(U32(fdOf(rig.lastHost), kFdHeaderAt) & 0x3FFFF, c.header) << c.what;
                EXPECT_TRUE(rig.poolsFull()) << c.what;
                EXPECT_EQ(Camera::count(c.line), 1u) << c.what;
            },
            true);
    }
}

// Eight frames in flight take the eight contexts; the ninth is dropped with
// its log entry marked. A channel stop releases all eight (bit 9), whether
// their answers come (the client's time-out ends them) or not; an answer
// whose tag names no frame in flight is ignored.
TEST(FdDcnProc, ChannelStopReleasesFramesInFlightAndIgnoresStaleAnswers) {
    withClient(
        [](CVektClient&, Service& s) {
            Rig rig;
            rig.property(0x1808, 1);  // the network set up before the engine holds its answers
            s.hold = true;
            for (uint32_t f = 1; f <= 9; ++f) rig.post({f});
            rig.settle(20);
            EXPECT_EQ(rig.fd->ContextsInUse(), 8u);
            EXPECT_EQ(Camera::count("FD frSkip no ctx"), 1u);
            EXPECT_TRUE(rig.fd->LogAt(8).flags & CFDDcnProcKusk::kLogNoContext);
            rig.fd->ChannelStop(3, -1);
            EXPECT_EQ(rig.fd->ContextsInUse(), 0u);
            EXPECT_TRUE(rig.poolsFull());
            for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(rig.fd->LogAt(i).flags & CFDDcnProcKusk::kLogAborted) << i;
            EXPECT_EQ(rig.take(rig.out), 0);
            // Frame 3's answer after its context went back: no frame in flight.
            sVektIpcProgramCallParam late{};
            late.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE;
            late.message.callTag = dcn_runner::CallTag(2, 3);
            CFDDcnProcKusk::NetProcDone(&late, sizeof late, rig.fd.get());
            rig.fd->ChannelStart(3);
            rig.post({10});
            rig.settle(20);
            late.message.callTag = dcn_runner::CallTag(0, 1);  // context 0 is frame 10's now
            CFDDcnProcKusk::NetProcDone(&late, sizeof late, rig.fd.get());
            EXPECT_EQ(Camera::count("names no frame in flight: ignored"), 2u);
            EXPECT_EQ(rig.fd->ContextsInUse(), 1u);
            s.hold = false;
            rig.settle();
            EXPECT_EQ(rig.take(rig.out), 1);
        },
        true, 30000000);
}

// The end point going down with a frame in flight: the release waits for
// the frame, which completes; the next frame set sets the resources up again.
TEST(FdDcnProc, TheEndPointsReleaseWaitsForTheFrameInFlight) {
    withClient(
        [](CVektClient&, Service& s) {
            Rig rig;
            rig.property(0x1808, 1);
            s.hold = true;
            rig.post({1});
            rig.settle(20);
            CFDDcnProcKusk::IpcDownCb(rig.fd.get());
            rig.settle(20);
            EXPECT_TRUE(rig.fd->ResourcesReady());
            s.hold = false;
            rig.settle(100);
            EXPECT_EQ(rig.take(rig.out), 1);
            EXPECT_FALSE(rig.fd->ResourcesReady());
            // The next frame set sets them up again (the rig's host region
            // gives its blocks once, so here that fails and the set is dropped).
            rig.post({2});
            rig.settle();
            EXPECT_EQ(Camera::count("FDDCN: initialize at first frame"), 1u);
            EXPECT_TRUE(rig.poolsFull());
        },
        true);
}

// The image plane: too small to hold 256 rows of 216 pixels is refused
// (no call, nothing forwarded), and so is one past its block; larger
// than 0x1C000 bytes is no network input (no call) and reports no face.
TEST(FdDcnProc, TheImagePlaneIsBoundedBothWays) {
    withClient(
        [](CVektClient&, Service& s) {
            Rig rig;
            FrameSpec small{1};
            small.imageBytes = 255 * kImageStride + 431;
            rig.post(small);
            rig.settle();
            EXPECT_EQ(s.count(11), 0u);
            EXPECT_EQ(rig.take(rig.out), 0);
            EXPECT_TRUE(rig.poolsFull());
            EXPECT_EQ(Camera::count("not 256 rows of 216 pixels"), 1u);
            FrameSpec large{2};
            large.imageBytes = 0x1C001;
            rig.post(large);
            rig.settle();
            EXPECT_EQ(s.count(11), 0u);
            EXPECT_EQ(rig.take(rig.out), 1);
            EXPECT_EQ(U32(fdOf(rig.lastHost), kFdFaceCountAt), 0u);
            EXPECT_EQ(U32(fdOf(rig.lastHost), kFdHeaderAt) & 0x3FFFF, kFdHeaderWord | kFdHeaderPresent);
            FrameSpec past{3};
            past.imageBytes = kImageBlock + 1;  // more than its block holds
            rig.post(past);
            rig.settle();
            EXPECT_EQ(s.count(11), 0u);
            EXPECT_EQ(rig.take(rig.out), 0);
            EXPECT_EQ(Camera::count("not 256 rows of 216 pixels"), 2u);
            EXPECT_TRUE(rig.poolsFull());
        },
        true);
}

// The frame log holds 500 entries: its index saturates at 499, and every
// frame set past the 500th overwrites that last entry, never one beyond.
TEST(FdDcnProc, TheFrameLogSaturatesAtItsLastEntry) {
    withClient(
        [](CVektClient&, Service&) {
            Rig rig;
            const struct {
                uint32_t frames;  // frame sets posted so far
                uint16_t index;
            } kRows[] = {{499, 498}, {500, 499}, {501, 499}, {520, 499}};
            uint32_t posted = 0;
            for (const auto& row : kRows) {
                while (posted < row.frames) {
                    FrameSpec s{++posted};
                    s.image = false;  // logged, then dropped: no network call
                    rig.post(s);
                    if (posted % 8 == 0) rig.settle(1);
                }
                rig.settle(1);
                EXPECT_EQ(rig.fd->LogIndex(), row.index) << row.frames;
                EXPECT_EQ(rig.fd->LogAt(row.index).frame, row.frames) << row.frames;
            }
            EXPECT_TRUE(rig.poolsFull());
        },
        true, 30000000);
}

// Without the client the frame set is dropped, not waited on for ever.
TEST(FdDcnProc, AFrameSetWithoutTheClientIsDropped) {
    withClient(
        [](CVektClient&, Service&) {
            Rig rig;
            rig.post({1});
            rig.settle();
            EXPECT_FALSE(rig.fd->ResourcesReady());
            EXPECT_TRUE(rig.poolsFull());
            EXPECT_EQ(Camera::count("VektIpc not initialized, frame 1 dropped"), 1u);
            // The property set-ups give up after their tries and say so,
            // never that the models are enabled.
            rig.property(0x1808, 1);
            rig.property(0x18B0, 0);
            EXPECT_FALSE(rig.fd->ResourcesReady());
            EXPECT_EQ(Camera::count("VektIpc not initialized, delay 3ms to re-try"), 40u);
            EXPECT_EQ(Camera::count("FD: the models could not be enabled"), 2u);
            EXPECT_EQ(Camera::count("FD: enabled models"), 0u);
            EXPECT_EQ(Camera::count("FD PCSet: init FD"), 0u);
        },
        false);
}

// Property writes: channel 0 or 3 only; the field of view's packing and
// its bound; the property set's bits; the debug levels' order.
TEST(FdDcnProc, PropertiesWriteTheControlBlock) {
    withClient(
        [](CVektClient&, Service&) {
            Rig rig;
            const CFDDcnProcKusk::ControlBlock& cb = rig.fd->Control();
            rig.property(0x1811, 520656330);
            EXPECT_FLOAT_EQ(cb.fov.x, 520.0f);
            EXPECT_FLOAT_EQ(cb.fov.y, 656.0f);
            EXPECT_FLOAT_EQ(cb.fov.radius, 330.0f);
            rig.property(0x1811, 999999999);
            EXPECT_FLOAT_EQ(cb.fov.radius, 999.0f);
            rig.property(0x1811, 1000000000);
            EXPECT_FLOAT_EQ(cb.fov.x, 999.0f);
            EXPECT_EQ(Camera::count("FD: max supported center (999, 999), Radius (999)"), 1u);
            rig.property(0x1807, 5, 1);
            EXPECT_EQ(cb.fakeBox, 0u);
            rig.property(0x1807, 0xC0808080);  // x 0.75 + width 0.5 of the image
            rig.property(0x1807, 0x40818080);  // y 0.5 + 1/256 + height 0.5
            EXPECT_EQ(cb.fakeBox, 0u);
            EXPECT_EQ(Camera::count("lies outside the image: refused"), 2u);
            rig.property(0x1807, 0x80808080);  // to the corner: inside
            EXPECT_EQ(cb.fakeBox, 0x80808080u);
            rig.property(0x1807, 0);
            EXPECT_EQ(Camera::count("FD Propertywrite only for ch. 3"), 1u);
            rig.property(0x18B0, 0x41, 0);
            EXPECT_EQ(cb.singleFrameMode, 1);
            EXPECT_EQ(cb.fakeBox, 0x30308080u);
            EXPECT_EQ(cb.bypass, 0);
            EXPECT_FALSE(cb.disableFov);
            rig.property(0x18B0, 0x80);
            EXPECT_EQ(cb.bypass, 1);
            EXPECT_EQ(cb.fakeBox, 0u);
            rig.property(0x18B0, 0x10);  // the field of view off, the rest cleared
            EXPECT_TRUE(cb.disableFov);
            EXPECT_EQ(cb.bypass, 0);
            rig.property(0x1802, 0);
            EXPECT_EQ(cb.outputDisconnected, 1);
            rig.property(0x180C, 2);
            EXPECT_EQ(cb.flowType, 2);
            // The levels reach the debug utility too (its file saves go by it).
            CDebugUtility utility("DebugUtility", nullptr);
            const struct { uint32_t v, level; } levels[] = {{3, 40}, {0x401, 20}, {4, 20}};
            for (const auto& l : levels) {
                rig.property(0x18B1, l.v);
                EXPECT_EQ(rig.fd->DbgLevel(), l.level) << l.v;
                EXPECT_EQ(utility.DbgLevel(), static_cast<int>(l.level)) << l.v;
            }
        },
        true);
}

// The per-frame line ends with (u64 at 9332 x u32 at 9324) / 55296 of the
// face section. At trace level the set-up names the platform code, an
// identifier of 0 and a code the modules do not support; the
// post-processing self-test names an unsupported code whatever the level.
TEST(FdDcnProc, TheFrameLineAndThePlatformLines) {
    const uint32_t saved = FW_platformID;
    const struct {
        uint32_t platform;
        const char* code;
        bool unknown, unsupported;
    } cases[] = {{0x1000D, "0xd", false, true}, {0x10050, "0x50", false, false}, {0x99, "0x99", true, true}};
    for (const auto& c : cases) {
        withClient(
            [&](CVektClient&, Service&) {
                FW_platformID = c.platform;  // the boot sets the board's
                Rig rig;
                rig.fd->DbgLevelSet(30);
                rig.property(0x1807, 0x80804040);
                FrameSpec spec;
                spec.mmsWord = 27648;
                spec.mmsValue = 5;
                rig.post(spec);
                rig.settle();
                EXPECT_EQ(rig.take(rig.out), 1) << c.code;
                EXPECT_EQ(Camera::count(" MMS 2.5\n"), 1u) << c.code;
                const std::string platform = std::string("ERR: Fw platform ") + c.code;
                EXPECT_EQ(Camera::count(platform + "\n"), 1u) << c.code;
                EXPECT_EQ(Camera::count("ERR: Fw platform 0\n"), c.unknown ? 1u : 0u) << c.code;
                EXPECT_EQ(Camera::count(platform + " not supported\n"), c.unsupported ? 1u : 0u) << c.code;
                rig.fd->DbgLevelSet(20);
                EXPECT_EQ(rig.fd->PostProcSelfTest(1), 0);
                EXPECT_EQ(Camera::count(platform + " not supported\n"), c.unsupported ? 2u : 0u) << c.code;
            },
            true, 60000000);
    }
    FW_platformID = saved;
}

// The report and check rows: the memory report's totals, the shared
// buffer filled and given back, the post-processing self-test run, and a
// frame set's trace event.
TEST(FdDcnProc, ReportAndCheckRows) {
    withClient(
        [](CVektClient&, Service&) {
            Rig rig;
            rig.property(0x18A0, 0);
            EXPECT_EQ(Camera::count("FD Debug Meta data size: 148024"), 1u);
            EXPECT_EQ(Camera::count("[mem] FD Resource Obj, 1951440"), 1u);
            EXPECT_EQ(Camera::count("FD: mem 3387736 test 181708"), 1u);  // shared memory 0 before the set-up
            rig.property(0x1814, 0);
            EXPECT_EQ(Camera::count("FD: testIpc"), 1u);
            EXPECT_EQ(Camera::count("no shared buffer from the client"), 0u);
            EXPECT_EQ(rig.fd->PostProcSelfTest(3), 0);
            rig.property(0x18A3, 0);
            EXPECT_EQ(Camera::count("FD: test postprocessing"), 1u);
        },
        true, 60000000);
}

}  // namespace
}  // namespace vekttest
