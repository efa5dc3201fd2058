// The depth filter's general-process stereo use case on the camera board:
// a host's request (two 640 x 480 images, the parameter record with the
// depth configuration and a P812 calibration, the controller's descriptor
// of the outputs, the output record) on pin 6 runs the engine once per
// depth output, one after another, and its results leave on pin 8 (a
// second message past four outputs); a request that breaks a condition is
// refused with its text and everything given back.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/algorithms/depth/pde_proc.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/zuriri_regs.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

constexpr unsigned long kW = 640, kH = 480, kStride = 2 * kW, kImageBytes = kStride * kH, kAlign = 64;
constexpr unsigned long kParamBytes = 1024, kDescrBytes = 296, kRecordBytes = 64, kNoStride = 0, kCh = 0;
constexpr uint32_t kConfigAt = 64, kCalAt = 256, kFactorsAt = 16;

struct EngineMemory {
    void* p;
    explicit EngineMemory(unsigned long bytes) : p(CPDEDrv::allocateAligneddMem(bytes, 64)) {}
    ~EngineMemory() { CPDEDrv::aligned_free(p); }
};

// A P812 record: two cameras of focal length 500 px at the images' centre,
// 10 mm apart along x.
void P812(uint8_t* b) {
    auto put = [&](uint32_t at, double v) { memcpy(b + at, &v, 8); };
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at =
            (i < 2 ? p812cal::kIntrinsics0 : p812cal::kIntrinsics2) + p812cal::kIntrinsicsBytes * (i % 2);
        put(at + p812cal::kFocal, 500);
        put(at + p812cal::kCx, kW / 2.0);
        put(at + p812cal::kCy, kH / 2.0);
        const uint16_t w = kW, h = kH;
        memcpy(b + at + p812cal::kWidth, &w, 2);
        memcpy(b + at + p812cal::kHeight, &h, 2);
    }
    const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t i = 0; i < 9; ++i) put(p812cal::kExtrinsics0 + p812cal::kExtrinsicsBytes * k + 8 * i, R[i]);
    put(p812cal::kExtrinsics0 + p812cal::kExtrinsicsBytes + 72, 10);
}

struct GpStereo {
    static constexpr unsigned long kImages = 4, kOuts = 8, kSlack = 64;
    EngineMemory imageMemory{kImages * (kImageBytes + kSlack)}, outMemory{kOuts * (kImageBytes + kSlack)};
    CBufferPoolStatic images{"GpImages",   nullptr, imageMemory.p, kImages*(kImageBytes + kSlack), kImages, 1,
                             &kImageBytes, &kAlign, &kStride};
    CBufferPoolStatic outs{"GpOuts",     nullptr, outMemory.p, kOuts*(kImageBytes + kSlack), kOuts, 1,
                           &kImageBytes, &kAlign, &kStride};
    CBufferPoolStatic params{"GpParams", nullptr, 4, 1, &kParamBytes, &kAlign, &kNoStride};
    CBufferPoolStatic descriptors{"GpDescr", nullptr, 4, 1, &kDescrBytes, &kAlign, &kNoStride};
    CBufferPoolStatic records{"GpRecords", nullptr, 4, 1, &kRecordBytes, &kAlign, &kNoStride};
    CPipe in{"StereoDepthGPPipe", nullptr, 8}, results{"PDE2GP", nullptr, 8};
    CObject reader{"Reader", nullptr};
    CPDEProc pde{"PDE", nullptr};
    std::vector<CBuffer*> held;  // the outputs the controller keeps
    std::vector<uint8_t> record;

    GpStereo() {
        results.AttachFilter(&reader);
        pde.BindInput(kCh, 0, 6, &in);
        pde.BindOutput(kCh, 0, 8, &results);
        pde.ChannelStart(kCh);
    }
    ~GpStereo() {
        pde.ChannelStop(kCh, -1);
        pde.BindInput(kCh, 0, 6, nullptr);
        pde.BindOutput(kCh, 0, 8, nullptr);
        Drain();
        Give();
    }
    bool ok() const { return imageMemory.p && outMemory.p; }
    // A request of outputs of these types (0 marks an output without its
    // buffer); `buffers` of the five sent.
    struct Ask {
        std::vector<uint16_t> types;
        uint32_t buffers = 5, configAt = kConfigAt, calAt = kCalAt;
        uint16_t flags = 0;  // every output's configuration flags
    };
    void Send(const Ask& a) {
        CBuffer* b[5] = {images.Get(0), images.Get(0), params.Get(0), descriptors.Get(0), records.Get(0)};
        for (CBuffer* x : b) ASSERT_TRUE(x);
        auto* p = static_cast<uint8_t*>(b[2]->BlockAddress(0));
        memset(p, 0, kParamBytes);
        memcpy(p + 32, &a.configAt, 4);
        memcpy(p + 36, &a.calAt, 4);
        auto* d = static_cast<uint8_t*>(b[3]->BlockAddress(0));
        memset(d, 0, kDescrBytes);
        const uint32_t n = static_cast<uint32_t>(a.types.size());
        memcpy(d + 48, &n, 4);
        memcpy(p + kConfigAt, &n, 4);
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t type = a.types[i] ? a.types[i] : 3;
            memcpy(p + kConfigAt + 8 + 8 * i, &type, 2);
            memcpy(p + kConfigAt + 8 + 8 * i + 4, &a.flags, 2);
            const uint16_t size[2] = {kW, kH};
            memcpy(d + 72 + 40 * i, size, 4);
            CBuffer* o = a.types[i] ? outs.Get(0) : nullptr;
            if (o) held.push_back(o);
            memcpy(d + 72 + 40 * i + 16, &o, sizeof o);
        }
        P812(p + kCalAt);
        auto* r = static_cast<uint8_t*>(b[4]->BlockAddress(0));
        memset(r, 0x7F, kRecordBytes);  // the factors' place as nothing wrote it
        memcpy(r + 12, &kFactorsAt, 4);
        for (int i = 0; i < 2; ++i) memset(b[i]->BlockAddress(0), 0x20 + 8 * i, kImageBytes);
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(1, a.buffers, b));
        ASSERT_EQ(in.Post(&msg, 0), 0);
        for (CBuffer* x : b) x->Release(false, false);
        settle();
        record.assign(r, r + kRecordBytes);
    }
    static void settle() {
        for (int i = 0; i < 40; ++i) ZIV_scheduler_pause(5000);
    }
    // The results: each message's type and buffer count, given back.
    std::vector<std::pair<uint32_t, uint64_t>> Drain() {
        std::vector<std::pair<uint32_t, uint64_t>> got;
        ruzMsg m;
        while (results.Pend(&m, 0) == 0) {
            uint32_t type = 0;
            memcpy(&type, m.Extra(), 4);
            got.push_back({type, m.BufferCount()});
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        }
        return got;
    }
    // The controller gives its outputs back.
    void Give() {
        for (CBuffer* o : held) o->Release(false, false);
        held.clear();
    }
    bool AllBack() {
        return images.BufferInPoolGet() == static_cast<long>(kImages) &&
               outs.BufferInPoolGet() == static_cast<long>(kOuts) && params.BufferInPoolGet() == 4 &&
               descriptors.BufferInPoolGet() == 4 && records.BufferInPoolGet() == 4;
    }
};

// Six outputs, of which five are depth outputs (the third an unknown
// type): five runs one after another, the results in two messages (the
// images, descriptor and outputs 1-4, then outputs 5 and 6), the
// disparity factors in the output record, every buffer back.
TEST(PDEGpStereo, SixOutputsRunOneAfterAnotherAndTheirResultsGoInTwoMessages) {
    Engine e;
    std::vector<std::pair<uint32_t, uint64_t>> got;
    uint32_t runs = 0, requests = 0, completed = 0;
    bool back = false;
    double factors[2] = {}, zeroed[2] = {1, 1};
    e.run([&] {
        GpStereo t;
        ASSERT_TRUE(t.ok());
        CPDEFrames* f = t.pde.Frames();
        fwtest::gPrinted.clear();
        t.Send({{3, 4, 7, 3, 4, 3}});
        runs = f->GpStereoRuns(), requests = f->GpStereoRequests(), completed = f->RunsCompleted();
        got = t.Drain();
        // The last run (a normalised disparity) left its factors; a
        // request of the second kind alone then zeroes them.
        memcpy(factors, t.record.data() + kFactorsAt, sizeof factors);
        t.Give();
        t.Send({{4}});
        memcpy(zeroed, t.record.data() + kFactorsAt, sizeof zeroed);
        t.Drain();
        t.Give();
        back = t.AllBack();
    });
    EXPECT_EQ(runs, 5u) << fwtest::gPrinted;
    EXPECT_EQ(completed, 5u);
    EXPECT_EQ(requests, 1u);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint64_t>>{{8, 7}, {2, 2}}));
    EXPECT_NE(factors[1], 0.0);
    EXPECT_EQ(zeroed[0], 0.0);
    EXPECT_EQ(zeroed[1], 0.0);
    EXPECT_TRUE(back);
}

// An output whose configuration flags carry the register-update option
// (bit 1) runs with the long-stage switch: its disparity factors' slope is
// not scaled down by 32, and the run's write-DMA common word 0x18 has its
// low bits set; without the option they are clear.
TEST(PDEGpStereo, TheOutputsRegisterUpdateOptionKeepsItsFactorsUnscaled) {
    Engine e;
    double plain[2] = {}, option[2] = {};
    uint32_t plainWord = 0, optionWord = 0;
    e.run([&] {
        GpStereo t;
        ASSERT_TRUE(t.ok());
        constexpr uint32_t kWmaCommonWord = zuriri::kWmaCommon + 0x18;
        t.Send({{3}});
        memcpy(plain, t.record.data() + kFactorsAt, sizeof plain);
        plainWord = e.board.depth_window().word(kWmaCommonWord);
        t.Drain();
        t.Give();
        GpStereo::Ask a{{3}};
        a.flags = 1u << 1;
        t.Send(a);
        memcpy(option, t.record.data() + kFactorsAt, sizeof option);
        optionWord = e.board.depth_window().word(kWmaCommonWord);
        t.Drain();
        t.Give();
        EXPECT_TRUE(t.AllBack());
    });
    ASSERT_NE(plain[1], 0.0);
    EXPECT_DOUBLE_EQ(option[1], 32 * plain[1]);
    EXPECT_DOUBLE_EQ(option[0], plain[0]);
    EXPECT_EQ(plainWord & 3, 0u);
    EXPECT_EQ(optionWord & 3, 3u);
}

// Dump flags A bit 20 save a request's two images and its 576-byte
// calibration, bit 3 each run's output, named by the debug frame counter,
// which each request moves on.
TEST(PDEGpStereo, TheDumpFlagsSaveTheInputsAndOutputsByTheFrameCounter) {
    Engine e;
    e.run([&] {
        GpStereo t;  // its engine memory laid before the host's shared memory exists
        ASSERT_TRUE(t.ok());
        T2hHost host(e.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        for (const auto& [id, value] : {std::pair{0x4013u, 1u << 20 | 1u << 3}, {0x401Au, 0u}})
            ASSERT_EQ(t.pde.PropertyWrite(0, id, value), 0);
        auto& files = host.peer.files();
        for (uint32_t request = 0; request < 2; ++request) {
            files.clear();
            t.Send({{3}});
            t.Drain();
            t.Give();
            char at[32];
            snprintf(at, sizeof at, "PDE-GPSTEREO-%08x-", request);
            const std::string p = at;
            EXPECT_EQ(files.count(p + "In0.raw"), 1u) << request;
            EXPECT_EQ(files.count(p + "In1.raw"), 1u);
            ASSERT_EQ(files.count(p + "Calib.raw"), 1u);
            EXPECT_EQ(files[p + "Calib.raw"].size(), 576u);
            EXPECT_EQ(files.count(p + "NormDx.raw"), 1u);
            EXPECT_EQ(files.size(), 4u);
        }
        EXPECT_TRUE(t.AllBack());
        delete rpc;
    });
}

// Each broken condition refuses the request with its text: nothing runs,
// nothing is sent, every buffer goes back.
TEST(PDEGpStereo, ABrokenRequestIsRefusedWithItsConditionAndGivesEverythingBack) {
    struct Case {
        GpStereo::Ask ask;
        const char* line;
    };
    const Case cases[] = {
        {{{3}, 4}, "refused: pIn->inputNumRefs == 5"},
        {{{3}, 5, 0}, "refused: pGPParam->offsets[CISP_GENERAL_PROCESS_PARAM_DEPTH_CONFIG] != 0"},
        {{{3}, 5, kConfigAt, 0}, "refused: pGPParam->offsets[CISP_GENERAL_PROCESS_PARAM_DEPTH_CAL_DATA] != 0"},
        {{{3}, 5, kConfigAt, 600}, "refused: calibration inside its record"},
        {{{3}, 5, 1012}, "refused: depth configuration inside its record"},
    };
    for (const Case& c : cases) {
        Engine e;
        uint32_t runs = 1;
        size_t sent = 1;
        bool back = false;
        e.run([&] {
            GpStereo t;
            ASSERT_TRUE(t.ok());
            fwtest::gPrinted.clear();
            t.Send(c.ask);
            runs = t.pde.Frames()->GpStereoRuns();
            sent = t.Drain().size();
            t.Give();
            back = t.AllBack();
        });
        EXPECT_EQ(runs, 0u) << c.line;
        EXPECT_EQ(sent, 0u) << c.line;
        EXPECT_TRUE(back) << c.line;
        EXPECT_EQ(Camera::count(c.line), 1u) << c.line;
    }
}

// An output without its buffer ends the request there: what ran before it
// is sent, nothing after it runs.
TEST(PDEGpStereo, AMissingOutputBufferEndsTheRequest) {
    Engine e;
    uint32_t runs = 0;
    std::vector<std::pair<uint32_t, uint64_t>> got;
    bool back = false;
    e.run([&] {
        GpStereo t;
        ASSERT_TRUE(t.ok());
        fwtest::gPrinted.clear();
        t.Send({{3, 0, 4}});
        runs = t.pde.Frames()->GpStereoRuns();
        got = t.Drain();
        t.Give();
        back = t.AllBack();
    });
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(Camera::count("no output buffer, i=1"), 1u);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint64_t>>{{8, 6}}));
    EXPECT_TRUE(back);
}

}  // namespace
}  // namespace camtest
