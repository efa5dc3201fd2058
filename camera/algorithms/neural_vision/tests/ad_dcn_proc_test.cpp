// The attention filter "ADDcn" against the fake neural-engine service: a
// face frame through both attention networks into the attention section
// and on to exposure, the route by platform and by `forceOd`, depth frame
// sets, the four contexts with a fifth frame and a channel stop, and the
// properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/foundation/device/isp_utils.h"
#include "camera/algorithms/neural_vision/DCN/ad_dcn_proc.h"
#include "camera/algorithms/neural_vision/tests/vekt_service_fake.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace vekttest {
namespace {

using namespace fdmeta;
using namespace attnmeta;
using camtest::Camera;

struct Layout {
    uint32_t at[64] = {};
    uint32_t total = kHostHeaderBytes;
    Layout() {
        const std::pair<uint32_t, uint32_t> sections[] = {{kSectionFrame, kFrameBytes}, {kSectionFd, kFdBytes},
                                                          {kSectionAttn, kAttnBytes},   {kSectionAttnAux, 4},
                                                          {kSectionDepth, kDepthBytes}, {kSectionCrc, kCrcBytes}};
        for (auto [k, bytes] : sections) {
            at[k] = total;
            total += (bytes + 3) & ~3u;
        }
    }
};
const Layout kLayout;

constexpr unsigned long kAlign = 64, kZero = 0, kRawBytes = 4096, kMetaBytesRig = 12288;
constexpr unsigned long kImageStride = 432, kImageBytes = 256 * kImageStride;
// A depth frame set's image: 256 rows of 448 bytes, row r's depth 150 + 2r (16-bit, 3 fraction bits).
constexpr unsigned long kDepthStride = 448, kDepthImageBytes = 256 * kDepthStride;
uint32_t depthOfRow(uint32_t r) { return 150 + 2 * r; }

struct FrameSpec {
    uint32_t frame = 1;
    bool face = true;
    uint8_t depthValid = 1;
    uint16_t fpdPass = 1;
    uint32_t flow = 3;
};

struct Rig {
    CBufferPoolStatic raw{"Raw", nullptr, 8, 1, &kRawBytes, &kAlign, &kZero};
    CBufferPoolStatic meta{"FrameMeta", nullptr, 8, 1, &kMetaBytesRig, &kAlign, &kZero};
    const unsigned long hostBytes = kLayout.total;
    CBufferPoolStatic host{"HostMeta", nullptr, 8, 1, &hostBytes, &kAlign, &kZero};
    CBufferPoolStatic image{"NetImage", nullptr, 8, 1, &kImageBytes, &kAlign, &kImageStride};
    CBufferPoolStatic depthImage{"DepthImage", nullptr, 2, 1, &kDepthImageBytes, &kAlign, &kDepthStride};
    CPipe ir{"FDDCN", nullptr, 16}, depth{"FDDCN_D", nullptr, 16}, ae{"ADDCN-AE", nullptr, 16};
    CObject sink{"Sink", nullptr};
    std::unique_ptr<CDcnAttnRidez> ad;

    explicit Rig(uint32_t platform = 195) {
        ad = std::make_unique<CDcnAttnRidez>("ADDcn", nullptr, static_cast<int>(CTaskPool::BuildPriority(70)), 96, 6);
        ad->PlatformCodeSet(platform);
        ae.AttachFilter(&sink);
        ad->BindInput(3, 0, 0, &ir);
        ad->BindInput(3, 0, 1, &depth);
        ad->BindOutput(3, 0, 1, &ae);
        ad->Start();
        ad->ChannelStart(3);
    }
    ~Rig() {
        ad->ChannelStop(3, -1);
        ad->Stop();
        ad.reset();
        take(ae);
    }
    uint8_t* lastHost = nullptr;
    void post(const FrameSpec& s, bool toDepth = false) {
        CBuffer* b[4] = {raw.Get(0), meta.Get(0), host.Get(0), toDepth ? depthImage.Get(0) : image.Get(0)};
        ASSERT_TRUE(b[0] && b[1] && b[2] && b[3]);
        auto* m = static_cast<uint8_t*>(b[1]->BlockAddress(0));
        memset(m, 0, kMetaBytesRig);
        m[kMetaBracketAt] = 0xFF;
        Put32(m, kMetaFlowTypeAt, s.flow);
        auto* h = static_cast<uint8_t*>(b[2]->BlockAddress(0));
        memset(h, 0, kLayout.total);
        Put32(h, kHostFrameAt, s.frame);
        for (uint32_t k = 0; k < 64; ++k) Put32(h, kHostTableAt + 4 * k, kLayout.at[k]);
        uint8_t* fd = h + kLayout.at[kSectionFd];
        Put32(fd, kFdHeaderAt, kFdHeaderWord | kFdHeaderPresent);
        Put32(fd, kFdFrameFlagsAt, 1);
        if (s.face) {
            // One face of 800 x 800 (cut from the network image), upright, at 400.
            uint8_t* r = fd + kFdFacesAt;
            Put32(r, 0, 1 | 1 << 1);
            const float pose[4] = {0, 0, 0, 400}, b4[5] = {150, 250, 800, 800, 0.99f};
            memcpy(r + 4, pose, sizeof pose);
            memcpy(r + 20, b4, sizeof b4);
            Put32(fd, kFdFaceCountAt, 1);
        }
        uint8_t* d = h + kLayout.at[kSectionDepth];
        d[kDepthValidAt] = s.depthValid;
        d[kFpdPassAt] = static_cast<uint8_t>(s.fpdPass);
        lastHost = h;
        auto* px = static_cast<uint8_t*>(b[3]->BlockAddress(0));
        for (unsigned long i = 0; !toDepth && i < kImageBytes / 2; ++i) {
            const uint16_t v = static_cast<uint16_t>((i * 37) % 12000);
            memcpy(px + 2 * i, &v, 2);
        }
        for (uint32_t r = 0; toDepth && r < 256; ++r)
            for (uint32_t c = 0; c < kDepthStride / 2; ++c) {
                const uint16_t v = static_cast<uint16_t>(depthOfRow(r) << 3);
                memcpy(px + r * kDepthStride + 2 * c, &v, 2);
            }
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 4, b, 0, nullptr));
        ASSERT_EQ((toDepth ? depth : ir).Post(&msg, 0), 0);
        for (CBuffer* x : b) x->Release(false, false);
    }
    void settle(int ms = 200) { ZIV_scheduler_pause(ms * 1000); }
    int property(uint32_t id, uint32_t v, unsigned long ch = 3) { return ad->PropertyWrite(ch, id, v); }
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
        return raw.BufferInPoolGet() == 8 && meta.BufferInPoolGet() == 8 && host.BufferInPoolGet() == 8 &&
               image.BufferInPoolGet() == 8 && depthImage.BufferInPoolGet() == 2;
    }
    uint8_t* attn() { return lastHost + kLayout.at[kSectionAttn]; }
};

size_t calls(Service& s, uint32_t program) {
    size_t n = 0;
    for (const Request& r : s.seen()) n += r.cmd() == 11 && r.program() == program;
    return n;
}

// The attention network says eyes open; the landmark maps leave the face
// unoccluded (all cells alike).
void answers(Service& s) {
    s.ioBytes = 16384;
    s.outputByte = 0;
    s.write = [](uint32_t program, uint8_t* out) {
        if (program == CDcnAttnKusk::kProgramAttention) out[0] = 100, out[64] = static_cast<uint8_t>(-100);
    };
}

TEST(AdDcnProc, AFaceFrameFillsTheAttentionSectionAndGoesToExposure) {
    withClient(
        [](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            rig.post({});
            rig.settle();
            EXPECT_EQ(calls(s, 2), 1u);
            EXPECT_EQ(calls(s, 3), 1u);
            EXPECT_EQ(calls(s, 8), 0u);
            uint8_t* a = rig.attn();
            EXPECT_EQ(U32(a, kHeaderAt) & 0x7FFFF, kHeaderWord | kPresent | kEngaged);
            EXPECT_EQ(U32(a, kEntriesAt), 1u);
            EXPECT_EQ(U32(a, kEngagementAt), 0u);
            EXPECT_EQ(U64(a, kFrameFlagsAt), uint64_t{CDcnAttnKusk::kFlagAttention | CDcnAttnKusk::kFlagContext});
            EXPECT_EQ(U32(a, kBitsAt) & 1, 1u);  // attention present
            EXPECT_EQ(rig.lastHost[kLayout.at[kSectionAttnAux]], 10);
            const uint8_t* crc = rig.lastHost + kLayout.at[kSectionCrc];
            EXPECT_EQ(U32(crc, 4 * kSectionAttn) >> 16, 512u);
            EXPECT_EQ(U32(crc, 4 * kSectionAttn) & 0xFFFF,
                      CRC16Truncated(reinterpret_cast<const uint32_t*>(a), 512, 512));
            EXPECT_EQ(rig.take(rig.ae), 1);
            EXPECT_EQ(rig.ad->FramesToExposure(), 1u);
            EXPECT_TRUE(rig.ad->Control().engaged);
            EXPECT_EQ(Camera::count("scores flag 0 attn"), 1u);
            EXPECT_EQ(Camera::count("fr 1 I Engage 1 (Success 0)"), 1u);
            EXPECT_TRUE(rig.poolsFull());
            // Engaged: the next non-bracket frame of flow type 3 skips the
            // attention output (header bit 21, flags bit 1), the networks still run.
            rig.post({2});
            rig.settle();
            EXPECT_EQ(calls(s, 2), 2u);
            EXPECT_TRUE(U32(rig.attn(), kHeaderAt) & kSkip);
            EXPECT_TRUE(U64(rig.attn(), kFrameFlagsAt) & CDcnAttnKusk::kFlagSkip);
            EXPECT_EQ(rig.take(rig.ae), 1);
        },
        true);
}

// Which network a frame runs: the object network without a face where the
// platform has one (code 80), the attention path elsewhere (code 11: no
// face, pre-processing fails, flags 0x408); `forceOd` always the object one.
TEST(AdDcnProc, ThePlatformAndForceOdChooseTheNetworks) {
    struct Case {
        const char* what;
        uint32_t platform;
        bool face, forceOd;
        size_t attention, object;
        uint64_t flags;
        uint32_t engagement;
        bool objectBit;
    };
    using F = CDcnAttnKusk;
    const Case cases[] = {
        {"object platform, no face", 80, false, false, 0, 1, F::kFlagContext | F::kFlagObject | F::kFlagNoFace,
         kEngNoFace | kEngCamObs, true},
        {"attention platform, no face", 11, false, false, 0, 0, F::kFlagContext | F::kFlagPreFailed, kEngNoFace, false},
        {"object platform, a face", 80, true, false, 1, 0, F::kFlagContext | F::kFlagAttention, 0, false},
        {"forced object, a face", 195, true, true, 0, 1, F::kFlagContext | F::kFlagObject, 0, true},
    };
    for (const Case& c : cases) {
        withClient(
            [&](CVektClient&, Service& s) {
                answers(s);
                Rig rig(c.platform);
                if (c.forceOd) rig.property(0x1912, 1);
                rig.post({1, c.face});
                rig.settle();
                EXPECT_EQ(calls(s, 2), c.attention) << c.what;
                EXPECT_EQ(calls(s, 8), c.object) << c.what;
                EXPECT_EQ(U64(rig.attn(), kFrameFlagsAt), c.flags) << c.what;
                EXPECT_EQ(U32(rig.attn(), kEngagementAt) & 0xFF, c.engagement) << c.what;
                EXPECT_EQ((U32(rig.attn(), kHeaderAt) & kObject) != 0, c.objectBit) << c.what;
                EXPECT_EQ(rig.take(rig.ae), 1) << c.what;
                EXPECT_TRUE(rig.poolsFull()) << c.what;
            },
            true);
    }
}

// A depth frame set is kept only with `storeDepth`; a fpdPass of 0 marks
// the section (bits 16 and 20, UX code 0x100) and the status 2. A frame
// numbered 0 forgets it.
TEST(AdDcnProc, DepthFrameSetsLeaveTheirImageForTheUxFeedback) {
    withClient(
        [](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            rig.post({5, false, 1, 0}, true);
            rig.settle(50);
            EXPECT_EQ(rig.ad->DepthStatus(), 0u);
            EXPECT_EQ(U32(rig.attn(), kHeaderAt), 0u);
            rig.property(0x1911, 1);
            rig.post({6, false, 1, 0}, true);
            rig.settle(50);
            EXPECT_EQ(rig.ad->DepthStatus(), 2u);
            EXPECT_EQ(U32(rig.attn(), kHeaderAt), kPresent | kNoDepthPass);
            EXPECT_EQ(U32(rig.attn(), kUxCodeAt), 0x100u);
            EXPECT_EQ(U32(rig.attn(), kDepthFrameAt), 6u);
            rig.post({7, true});
            rig.settle();
            EXPECT_EQ(U32(rig.attn(), kDepthFrameAt), 6u);
            EXPECT_TRUE(U32(rig.attn(), kEngagementAt) & kEngNA);  // the stored status 2
            rig.post({0, true});
            rig.settle();
            EXPECT_EQ(rig.ad->DepthStatus(), 0u);
            EXPECT_EQ(rig.take(rig.ae), 2);  // depth frame sets do not go on
            EXPECT_TRUE(rig.poolsFull());
        },
        true);
}

// The stored depth image is read with its rows of 448 bytes: the face's
// depth distance is the median of the 28 x 28 grid over the face's inner
// box, here of rows alone (row r holds 150 + 2r).
TEST(AdDcnProc, TheStoredDepthImageGivesTheFaceItsDistance) {
    // The face of the rig: (150, 250, 800, 800) in the 1104 x 1312 image.
    const double ey = 256.0 / 1312, m = 0.3578125, y0 = ey * (250 + m * 800), y1 = ey * 1050 - ey * m * 800;
    std::vector<uint32_t> taken;
    for (uint32_t j = 0; j < 28; ++j)
        for (uint32_t k = 0; k < 28; ++k)
            taken.push_back(depthOfRow(static_cast<uint32_t>(std::lround(y0 + j * (y1 - y0) / 27))));
    std::sort(taken.begin(), taken.end());
    const float want = (taken[391] + taken[392]) / 2.0f;
    withClient(
        [&](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            rig.property(0x1911, 1);
            rig.post({5, false, 1, 1}, true);
            rig.settle(2);  // the face frame follows within a track's gap of the depth frame
            EXPECT_EQ(rig.ad->DepthStatus(), 1u);
            rig.post({6, true});
            rig.settle();
            float depth;
            memcpy(&depth, rig.attn() + 1096, 4);
            EXPECT_FLOAT_EQ(depth, want);
            EXPECT_EQ(rig.take(rig.ae), 1);
            EXPECT_TRUE(rig.poolsFull());
        },
        true);
}

// The bit-exact test (0x1910): the test outputs stand in for the networks'
// (which say "eyes open" here): both logits 0 give the eyes-closed score
// 0.5, no attention; the landmarks are the test blob's peaks in the crop.
TEST(AdDcnProc, TheBitExactTestReplacesTheNetworkOutputs) {
    withClient(
        [](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            rig.property(0x1910, 1);
            rig.post({1});
            rig.settle();
            const uint8_t* a = rig.attn();
            EXPECT_EQ(U32(a, kBitsAt) & 1, 0u);
            float score, lm[21];
            int16_t crop[4];
            memcpy(&score, a + kScoreAt, 4);
            memcpy(crop, a + 604, sizeof crop);
            memcpy(lm, a + 628, sizeof lm);
            EXPECT_FLOAT_EQ(score, 0.5f);
            for (uint32_t c = 0; c < 7; ++c) {
                EXPECT_NEAR(lm[3 * c], crop[0] + (2.0 * (4 + c) + 1) / 32 * crop[2], 0.05) << c;
                EXPECT_NEAR(lm[3 * c + 1], crop[1] + (2.0 * (5 + c / 2) + 1) / 32 * crop[3], 0.05) << c;
            }
            EXPECT_EQ(rig.take(rig.ae), 1);
        },
        true);
}

// Sub-output 0 stays silent while `output0Disabled` is set (as no command
// clears it); cleared, it carries each frame set on, held until its
// consumer gives it back, and the frame still goes to exposure.
TEST(AdDcnProc, SubOutputZeroPassesTheFrameSetOn) {
    withClient(
        [](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            CPipe out0{"ADDCN", nullptr, 16};
            out0.AttachFilter(&rig.sink);
            rig.ad->BindOutput(3, 0, 0, &out0);
            rig.post({1});
            rig.settle();
            EXPECT_EQ(rig.take(out0), 0);
            rig.ad->Control().output0Disabled = 0;
            rig.post({2});
            rig.settle();
            ruzMsg msg;
            ASSERT_EQ(out0.Pend(&msg, 0), 0);
            EXPECT_EQ(msg.BufferCount(), 4u);
            for (uint64_t i = 0; i < msg.BufferCount(); ++i) ASSERT_NE(msg.Buffers()[i], nullptr);
            EXPECT_EQ(U32(static_cast<uint8_t*>(msg.Buffers()[2]->BlockAddress(0)), kHostFrameAt), 2u);
            // In their order: raw frame, frame metadata, host metadata, network image.
            const unsigned long sizes[4] = {kRawBytes, kMetaBytesRig, rig.hostBytes, kImageBytes};
            for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(msg.Buffers()[i]->BlockSize(0), sizes[i]) << i;
            EXPECT_FALSE(rig.poolsFull());  // the consumer still holds the set
            for (uint64_t i = 0; i < msg.BufferCount(); ++i) msg.Buffers()[i]->Release(false, false);
            EXPECT_EQ(rig.take(rig.ae), 2);
            EXPECT_TRUE(rig.poolsFull());
            rig.ad->BindOutput(3, 0, 0, nullptr);
        },
        true);
}

// Four frames in flight take the four contexts; the fifth is completed at
// once with flags 4 and still goes to exposure. A channel stop releases
// the four; the answers that come after make nothing of them.
TEST(AdDcnProc, AFifthFrameAndAChannelStopWithFramesInFlight) {
    withClient(
        [](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            rig.property(0x1908, 1);
            s.hold = true;
            for (uint32_t f = 1; f <= 5; ++f) rig.post({f});
            rig.settle(50);
            EXPECT_EQ(rig.ad->ContextsInUse(), 4u);
            EXPECT_EQ(Camera::count("AD frSkip: proc. context not avail. 4"), 1u);
            EXPECT_EQ(U64(rig.attn(), kFrameFlagsAt), uint64_t{CDcnAttnKusk::kFlagNoContext});
            EXPECT_EQ(rig.take(rig.ae), 1);
            rig.ad->ChannelStop(3, -1);
            EXPECT_EQ(rig.ad->ContextsInUse(), 0u);
            EXPECT_TRUE(rig.poolsFull());
            s.hold = false;
            rig.settle(100);
            EXPECT_EQ(rig.take(rig.ae), 0);
            EXPECT_TRUE(rig.poolsFull());
            // A late answer of frame 1 for context 0, which frame 10 holds now:
            // not frame 10's, ignored; frame 10 completes with its own.
            rig.ad->ChannelStart(3);
            s.hold = true;
            rig.post({10});
            rig.settle(20);
            sVektIpcProgramCallParam late{};
            late.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE;
            late.message.builtinProgramId = CDcnAttnKusk::kProgramAttention;
            late.message.callTag = dcn_runner::CallTag(0, 1);
            CDcnAttnKusk::AttnNetProcDone(&late, sizeof late, rig.ad.get());
            late.message.builtinProgramId = CDcnAttnKusk::kProgramLandmarks;
            CDcnAttnKusk::AttnNetProcDone(&late, sizeof late, rig.ad.get());
            rig.settle(20);
            EXPECT_EQ(Camera::count("AD: answer tag 0x1 names no frame in flight: ignored"), 2u);
            EXPECT_EQ(rig.ad->ContextsInUse(), 1u);
            EXPECT_EQ(rig.take(rig.ae), 0);
            s.hold = false;
            rig.settle();
            EXPECT_EQ(rig.take(rig.ae), 1);
            EXPECT_TRUE(rig.poolsFull());
        },
        true, 30000000);
}

TEST(AdDcnProc, PropertiesWriteTheControlBlock) {
    withClient(
        [](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            const CDcnAttnKusk::ControlBlock& cb = rig.ad->Control();
            rig.property(0x18B0, 0x41);
            EXPECT_EQ(cb.singleFrameMode, 1);
            EXPECT_EQ(cb.fakeAttention, 1);
            EXPECT_EQ(cb.adNetsSkipped, 0);
            rig.property(0x18B0, 0x08);
            EXPECT_EQ(cb.adNetsSkipped, 1);
            EXPECT_EQ(cb.singleFrameMode, 0);
            rig.property(0x1909, 5);
            EXPECT_EQ(cb.adNetsSkipped, 0);
            rig.property(0x1909, 0);
            EXPECT_EQ(cb.adNetsSkipped, 1);
            rig.property(0x1913, 0);
            EXPECT_EQ(cb.disablePdp, 1);
            rig.property(0x1913, 2);
            EXPECT_EQ(cb.disablePdp, 1);
            rig.property(0x18B1, 3);
            EXPECT_EQ(rig.ad->DbgLevel(), 40u);
            rig.property(0x18B1, 0x401);
            EXPECT_EQ(rig.ad->DbgLevel(), 20u);
            rig.property(0x190A, 2);
            rig.property(0x190C, 3, 0);  // channel 0 as channel 3
            EXPECT_EQ(cb.retryType, 2u);
            EXPECT_EQ(cb.flowType, 3u);
            rig.property(0x190C, 1, 5);
            EXPECT_EQ(cb.flowType, 3u);
            EXPECT_EQ(Camera::count("DCN Propertywrite only for ch. 3"), 1u);
            rig.property(0x1914, 0);
            EXPECT_EQ(Camera::count("[mem] AD Filter Obj, 608"), 1u);
            EXPECT_EQ(Camera::count("[mem] AD Proc"), 0u);  // no container before the set-up
            rig.property(0x1908, 1);
            rig.property(0x1914, 0);
            // The container's items follow the filter's (twice reported by now).
            const struct {
                const char* line;
                unsigned times;
            } items[] = {{"[mem] AD Algo Container Obj, 11808\n", 2},
                         {"[mem] AD Proc, 2488\n", 1},
                         {"[mem] AD Cfg, 1264\n", 1},
                         {"[mem] AD testVector, 172160\n", 1},
                         {"[mem] OD Config., 232\n", 1},
                         {"[mem] OD testVector, 32836\n", 1}};
            for (const auto& i : items) EXPECT_EQ(Camera::count(i.line), i.times) << i.line;
            rig.property(0x18B0, 0x80);
            rig.post({1});
            rig.settle(50);
            EXPECT_EQ(rig.take(rig.ae), 0);  // bypass drops the frame set
            EXPECT_TRUE(rig.poolsFull());
        },
        true);
}

// A property record is 24 bytes (channel, type, identifier, value): a
// shorter one is refused whole, its value never read past its end.
TEST(AdDcnProc, AShortPropertyRecordIsRefused) {
    withClient(
        [](CVektClient&, Service& s) {
            answers(s);
            Rig rig;
            const CDcnAttnKusk::ControlBlock& cb = rig.ad->Control();
            struct {
                uint64_t channel, type;
                uint32_t id, value;
            } p{3, 1, 0x1906, 1};  // the performance test on
            static_assert(sizeof p == 24);
            const struct {
                unsigned long length;
                int result;
                bool on;
            } kRows[] = {{0, -1, false}, {16, -1, false}, {20, -1, false}, {23, -1, false}, {24, 0, true}};
            for (const auto& row : kRows) {
                EXPECT_EQ(rig.ad->CmdPropertyWrite(nullptr, 1, row.length, &p), row.result) << row.length;
                EXPECT_EQ(cb.perfTest != 0, row.on) << row.length;
            }
        },
        true);
}

}  // namespace
}  // namespace vekttest

namespace vekttest {
namespace {

// Without the client the one set-up fails and the filter stays disabled:
// later frame sets are dropped without trying again; 0x1908 tries again
// and claims the models enabled only once they are.
TEST(AdDcnProc, AFailedSetUpLeavesTheFilterDisabled) {
    withClient(
        [](CVektClient& client, Service& s) {
            answers(s);
            Rig rig;
            rig.post({1});
            rig.post({2});
            rig.settle(50);
            EXPECT_TRUE(rig.ad->Disabled());
            EXPECT_EQ(Camera::count("AD: the attention networks could not be set up: the filter stays disabled"), 1u);
            EXPECT_EQ(rig.take(rig.ae), 0);
            EXPECT_TRUE(rig.poolsFull());
            rig.property(0x1908, 1);  // still no client: no success claimed
            EXPECT_EQ(Camera::count("AD: the models could not be enabled"), 1u);
            EXPECT_EQ(Camera::count("AD: enabled models"), 0u);
            ASSERT_EQ(s.connect(client), 0);
            rig.property(0x1908, 1);
            EXPECT_EQ(Camera::count("AD: enabled models"), 1u);
            EXPECT_TRUE(rig.ad->ResourcesReady());
            EXPECT_FALSE(rig.ad->Disabled());
            rig.post({3});
            rig.settle();
            EXPECT_EQ(rig.take(rig.ae), 1);
        },
        false);
}

// The vision-pipe check (0x1930): three 512 x 512 resizes through vision
// pipe 1 on the engine model, each between its two lines; without the
// engine nothing runs.
TEST(AdDcnProc, TheVisionPipeCheckRunsThreeResizesOnTheEngine) {
    camtest::Engine e;
    uint32_t without = 9, done = 9;
    e.run(
        [&] {
            fwtest::SharedMemoryHost shared;
            without = AttnVisPipeTest(3);
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(2);
            done = AttnVisPipeTest(3);
            ZIV_scheduler_pause(1000);
            CIspEngineClientRidez::DestroyShared();
        },
        6, 2);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(without, 0u);
    EXPECT_EQ(Camera::count("Vispipe test: no ISP engine"), 1u);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(Camera::count("Vispipe Operation starts\n"), 3u);
    EXPECT_EQ(Camera::count("Vispipe Operation ends\n"), 3u);
}

}  // namespace
}  // namespace vekttest
