// The NCC registration filter fed as image capture feeds it: a frame's
// record, the image to register and the host metadata on input 1, the
// mode and the image source as the message's extra words. No engine runs
// here, so the filter's operations are absent: what is pinned is the
// flow (pins, results, buffers back), the commands and the set-up maths.
#include <string.h>

#include <memory>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/algorithms/ncc/ncc_filter.h"
#include "camera/algorithms/ncc/ncc_resource.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace ncc;

constexpr uint32_t kW = 480, kH = 270;  // a quarter of 1080p

struct Probe : CNccProcRidez {
    Probe() : CNccProcRidez("NCC", nullptr, 40, 8, 6) {}
    using CNccProc::Post;
};

struct NccBench {
    // The ISP time code's rate the frame data take.
    std::unique_ptr<CConfigDrv> config{CConfigDrv::Instance(nullptr)};
    static constexpr unsigned long kMeta = 8192, kImage = 1024 * kH, kAlign = 64, kStride = 0;
    CBufferPoolStatic metas{"Meta", nullptr, 4, 1, &kMeta, &kAlign, &kStride};
    CBufferPoolStatic images{"Images", nullptr, 4, 1, &kImage, &kAlign, &kStride};
    CPipe in{"IC2NCC", nullptr, 4}, tf{"NCC2AlgoTf", nullptr, 8}, vhdr{"NCC2AlgoVhdr", nullptr, 8};
    CObject algo{"AlgoCtrl", nullptr};
    Probe ncc;

    NccBench() {
        ncc.BindInput(0, 0, 1, &in);
        ncc.BindOutput(0, 0, 0, &tf);
        ncc.BindOutput(0, 0, 1, &vhdr);
        tf.AttachFilter(&algo);
        vhdr.AttachFilter(&algo);
        ncc.Start();
        ncc.ChannelStart(0);
    }
    ~NccBench() {
        ncc.ChannelStop(0, -1);
        ncc.BindInput(0, 0, 1, nullptr);
        ncc.BindOutput(0, 0, 0, nullptr);
        ncc.BindOutput(0, 0, 1, nullptr);
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) ZIV_scheduler_pause(200);
    }
    // Posts a frame; `image` false leaves buffer [2] out.
    void Frame(uint32_t mode, uint32_t number, bool image = true, uint32_t registration = 0, uint32_t source = 0) {
        CBuffer* b[3] = {metas.Get(0), nullptr, image ? images.Get(0) : nullptr};
        auto* md = static_cast<sMetaData*>(b[0]->BlockAddress(0));
        memset(md, 0, sizeof *md);
        md->frameNumber = number;
        md->timeStamp = 1000000ull * (number + 1);
        md->registrationMode = registration;
        md->registrationWidth = kW, md->registrationHeight = kH;
        md->tfFrame = 1;
        const uint32_t extra[2] = {mode, source};
        ruzMsg m;
        m.SetBuffers(0, 3, b, sizeof extra, extra);
        in.Post(&m, 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
        settle();
    }
    // The next frame handed on at `out`, its record copied; false when none.
    bool Taken(CPipe& out, sMetaData* md) {
        ruzMsg m;
        if (out.Pend(&m, 0) != 0) return false;
        EXPECT_EQ(m.BufferCount(), 1u);
        memcpy(md, m.Buffers()[0]->BlockAddress(0), sizeof *md);
        m.Buffers()[0]->Release(false, false);
        return true;
    }
};

void ExpectIdentity(const float* h) {
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(h[i], kIdentity.h[i]) << i;
}

TEST(NccFilter, FramesGoOnTheirModesPinAndTheFirstAfterStartIsStatusFourIdentity) {
    Camera cam;
    cam.run([] {
        auto md = std::make_unique<sMetaData>();
        {
            NccBench b;
            // Mode 0: the temporal filter's path, result 0.
            b.Frame(0, 1);
            ASSERT_TRUE(b.Taken(b.tf, md.get()));
            EXPECT_EQ(md->registration[0].status, 4u);
            EXPECT_FLOAT_EQ(md->registration[0].confidence, 0);
            ExpectIdentity(md->registration[0].transform);
            EXPECT_FALSE(b.Taken(b.vhdr, md.get()));
            // The image stays the channel's previous one; the frame's buffers went back.
            EXPECT_NE(b.ncc.Res().Ch(0).previous, nullptr);
            EXPECT_EQ(b.metas.BufferInPoolGet(), 4);
            EXPECT_EQ(b.images.BufferInPoolGet(), 3);
            // Mode 1: the video HDR's path, result 1; the older image went back.
            b.Frame(1, 2);
            ASSERT_TRUE(b.Taken(b.vhdr, md.get()));
            EXPECT_EQ(md->registration[1].status, 4u);
            ExpectIdentity(md->registration[1].transform);
            EXPECT_EQ(b.images.BufferInPoolGet(), 3);
            // Another mode completes the frame without registration.
            b.Frame(7, 3);
            ASSERT_TRUE(b.Taken(b.vhdr, md.get()));
            EXPECT_EQ(md->registration[0].status, 0u);
            EXPECT_EQ(md->registration[1].status, 0u);
            EXPECT_EQ(b.ncc.Control().received, 3u);
            EXPECT_EQ(b.ncc.Control().completed, 3u);
        }
    });
}

TEST(NccFilter, DisabledWrongAndMotionOnlyFramesNeverHoldBuffers) {
    Camera cam;
    cam.run([] {
        auto md = std::make_unique<sMetaData>();
        NccBench b;
        // Disabled: passed through untouched, nothing posted.
        b.ncc.Control().disabled = true;
        b.Frame(0, 1);
        EXPECT_FALSE(b.Taken(b.tf, md.get()));
        EXPECT_EQ(b.metas.BufferInPoolGet(), 4);
        EXPECT_EQ(b.images.BufferInPoolGet(), 4);
        b.ncc.Control().disabled = false;
        // No image to register: refused, released.
        b.Frame(0, 2, false);
        EXPECT_FALSE(b.Taken(b.tf, md.get()));
        EXPECT_EQ(Camera::count("NCC: wrong input"), 1u) << fwtest::gPrinted;
        // A resized image asked for without a registration pool: refused too.
        b.Frame(0, 3, true, 0, 1);
        EXPECT_FALSE(b.Taken(b.tf, md.get()));
        EXPECT_EQ(Camera::count("NCC: wrong input"), 2u);
        EXPECT_EQ(b.images.BufferInPoolGet(), 4);
        // Motion sensors only, and no motion service: status 14, the identity.
        b.Frame(0, 4, false, 1);
        ASSERT_TRUE(b.Taken(b.tf, md.get()));
        EXPECT_EQ(md->registration[0].status, 14u);
        ExpectIdentity(md->registration[0].transform);
        EXPECT_EQ(b.metas.BufferInPoolGet(), 4);
        EXPECT_EQ(b.ncc.Control().received, 4u);
        EXPECT_EQ(b.ncc.Control().completed, 1u);
    });
}

TEST(NccFilter, KeypointsWithoutMatchesFallBackToThePrediction) {
    Camera cam;
    cam.run([] {
        NccBench b;
        b.Frame(0, 1);
        // A second image and 349 keypoints as the detector leaves them; the
        // NCC block does not run here, so no match survives.
        sChannelResource& c = b.ncc.Res().Ch(0);
        for (uint32_t i = 0; i < 349; ++i) c.list[kListKeys][i] = (40 + i % 19 * 20) | (40 + i / 19 * 12) << 11;
        c.keyCount = 349;
        CBuffer* image = b.images.Get(0);
        auto md = std::make_unique<sMetaData>();
        md->registrationWidth = kW, md->registrationHeight = kH;
        sMat3 H = kIdentity;
        float confidence = -1;
        uint32_t t1, t2;
        EXPECT_EQ(b.ncc.RunNccRansac(image, c.previous, *md, H, confidence, t1, t2, 0), 5u);
        EXPECT_FLOAT_EQ(confidence, 0);
        ExpectIdentity(H.h);
        // No keypoints: status 4, the prediction's transform.
        c.keyCount = 0;
        EXPECT_EQ(b.ncc.RunNccRansac(image, c.previous, *md, H, confidence, t1, t2, 0), 4u);
        image->Release(false, false);
    });
}

TEST(NccFilter, CommandsReachTheTaskAndForeignChannelsChangeNothing) {
    Camera cam;
    cam.run([] {
        NccBench b;
        EXPECT_EQ(b.ncc.PropertyWrite(0, kPropBitPerfect, 1), 0);
        EXPECT_TRUE(b.ncc.Control().bitPerfect);
        EXPECT_EQ(Camera::count("\t bitperfectTest 1"), 1u) << fwtest::gPrinted;
        EXPECT_EQ(b.ncc.PropertyWrite(9, kPropTrace, 1), 0);
        for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_FALSE(b.ncc.TraceEnabled(ch));
        EXPECT_EQ(b.ncc.PropertyWrite(2, kPropTrace, 1), 0);
        EXPECT_TRUE(b.ncc.TraceEnabled(2));
        EXPECT_EQ(b.ncc.PropertyWrite(2, kPropTrace, 0), 0);
        EXPECT_FALSE(b.ncc.TraceEnabled(2));
        EXPECT_EQ(b.ncc.PropertyWrite(0, kPropTripod, 1), 0);
        EXPECT_EQ(Camera::count("Enable NccProc TRIPOD Detection"), 1u);
        EXPECT_EQ(Camera::count("CMotionService::Instance() is not available yet!"), 1u);
        uint16_t gains[kGains];
        for (uint32_t i = 0; i < kGains; ++i) gains[i] = static_cast<uint16_t>(2048 + i);
        EXPECT_EQ(b.ncc.ResizeRadialGainInit(3, 1, gains), 0);
        EXPECT_EQ(b.ncc.Res().Ch(3).radialGain[256], 2048 + 256);
        EXPECT_EQ(b.ncc.Res().Ch(3).radialEnable, 1);
        EXPECT_EQ(b.ncc.ResizeRadialGainInit(8, 1, gains), 0);  // channel 8: not kept
        PDAF::Sensor s{};
        s.binX = 2;
        EXPECT_EQ(b.ncc.PDAFSensorInfoSet(1, s), 0);
        EXPECT_EQ(b.ncc.SensorInfo(1).binX, 2);
        uint8_t payload[96] = {};
        EXPECT_EQ(b.ncc.Post(5, payload, sizeof payload), -1);
        EXPECT_EQ(Camera::count("NccProc unrecognized cmd 5"), 1u);
        EXPECT_EQ(b.ncc.Post(1, payload, sizeof payload), 0);
    });
}

TEST(NccSetup, GridGainsAndCurveFollowTheFrame) {
    struct Grid {
        uint32_t W, H, ch;
        sKeyGrid g;
    };
    const Grid grids[] = {
        // 460 / 30 = 15 cells of 30, centred: (480 - 450) / 2.
        {480, 270, 0, {15, 15, 30, 30, 15, 8, 6, 6}},
        // Channel 4: margins 160 and 180, cells of 20.
        {480, 270, 4, {80, 95, 20, 20, 16, 4, 4, 4}},
        // 4000 wide: more than 127 cells of 30, so 127 cells of L / 127.
        {4000, 270, 0, {31, 15, 31, 30, 127, 8, 6, 6}},
    };
    for (const Grid& k : grids) {
        const sKeyGrid g = KeyGrid(k.W, k.H, k.ch);
        EXPECT_EQ(g.cellWidth, k.g.cellWidth) << &k - grids;
        EXPECT_EQ(g.cellsAcross, k.g.cellsAcross) << &k - grids;
        EXPECT_EQ(g.offsetX, k.g.offsetX) << &k - grids;
        EXPECT_EQ(g.cellsDown, k.g.cellsDown) << &k - grids;
        EXPECT_EQ(g.offsetY, k.g.offsetY) << &k - grids;
        EXPECT_EQ(g.stepX, k.g.stepX) << &k - grids;
    }
    // The detector's score limit and floor, and the grid's cells and regions.
    sCIspGeneralProcessGCPrimConf_VadoruResKey key;
    KeyConfig(480, 270, 0, key);
    EXPECT_EQ(key.scoreLimit, 10000u);
    EXPECT_EQ(key.scoreFloor, 1800u);
    EXPECT_EQ(key.thresholdB, 0u);
    EXPECT_EQ(key.cellsAcross, 15);
    EXPECT_EQ(key.regionX, 15);
    EXPECT_EQ(key.regionLimits[0], 30);
    EXPECT_EQ(key.regionLimits[24], 30);
    EXPECT_EQ(RegistrationStride(480), 960u);
    EXPECT_EQ(RegistrationStride(481), 1024u);
    EXPECT_EQ(HardwareRadialGain(4096), 4096);
    EXPECT_EQ(HardwareRadialGain(2048), 8192);
    EXPECT_EQ(HardwareRadialGain(0), 4096);
    EXPECT_EQ(HardwareRadialGain(200), 65535);
    float k = 0;
    // Digital gain 2 (512 / 256): k = 1.25; black 64 of 65536.
    EXPECT_EQ(NormalisationGain(512, 64, 1.0f, &k), static_cast<uint32_t>(65536.0f / 65472.0f * 1.25f * 1024.0f));
    EXPECT_FLOAT_EQ(k, 1.25f);
    EXPECT_EQ(NormalisationGain(256 * 100, 0, 1.0f, &k), 26368u);  // k = 25.75
    EXPECT_EQ(NormalisationGain(256 * 300, 0, 1.0f, &k), 65535u);
    uint16_t curve[65];
    StabilisingCurve(1.0f, curve);
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[16], 2047);  // sqrt(0.25) of 4095, truncated
    EXPECT_EQ(curve[64], 4094);  // 65535 of 65536 at most
    // A digital gain of 5 (k = 2): the curve saturates from half the range on.
    StabilisingCurve(2.0f, curve);
    EXPECT_EQ(curve[16], 2895);  // sqrt(0.5)
    EXPECT_EQ(curve[32], 4095);
    EXPECT_EQ(curve[64], 4095);
    uint32_t f = 0;
    EXPECT_TRUE(VisPipeInputFormat(1, false, f));
    EXPECT_EQ(f, 0x47u);
    EXPECT_TRUE(VisPipeInputFormat(3, true, f));
    EXPECT_EQ(f, 5u);
    EXPECT_FALSE(VisPipeInputFormat(9, false, f));
}

// The registration image's source is the front end's frame as capture
// lays it (RAW14 packed, 28 bytes for 16 pixels, on a 64-byte stride);
// the key normalises and curves it whatever the frame.
TEST(NccSetup, TheVisionPipeReadsTheFrameAsLaidAndNormalisesIt) {
    const struct {
        uint32_t format, width;
        uint64_t line;
    } lines[] = {{0x45, 960, 1680}, {0x46, 20, 48}, {0x47, 1920, 2400}, {5, 960, 1920}, {4, 100, 200}, {8, 100, 100}};
    for (const auto& l : lines) EXPECT_EQ(VisPipeSourceLine(l.format, l.width), l.line) << l.format;

    auto md = std::make_unique<sMetaData>();
    memset(md.get(), 0, sizeof *md);
    md->width = 1920, md->height = 1080, md->sifBinned[0] = md->sifBinned[1] = 1;
    md->fepStride = 1728;
    uint32_t format = 0;
    ASSERT_TRUE(VisPipeInputFormat(3, false, format));
    const uint64_t exact = 1728ull * 539 + 1680;
    sVisSource in = {};
    ASSERT_TRUE(VisPipeSource(*md, format, exact, 4096, in));
    EXPECT_EQ(in.width, 960u);
    EXPECT_EQ(in.height, 540u);
    EXPECT_EQ(in.stride, 1728u);  // the record's, not the buffer's
    EXPECT_EQ(in.format, 0x45u);
    EXPECT_FALSE(VisPipeSource(*md, format, exact - 1, 4096, in));
    md->fepStride = 0;  // no stride recorded: the buffer's own
    EXPECT_TRUE(VisPipeSource(*md, format, exact, 1728, in));
    EXPECT_FALSE(VisPipeSource(*md, format, exact, 1664, in));  // below a line
    md->fepStride = 1728;
    EXPECT_FALSE(VisPipeSource(*md, 5, exact, 0, in));  // two bytes a pixel need 1920 a line
    md->width = 0;
    EXPECT_FALSE(VisPipeSource(*md, format, exact, 1728, in));

    md->width = 1920;
    md->blackLevel = 256;
    md->digitalGain = 512;
    sChannelResource c = {};
    for (uint16_t& g : c.radialGain) g = 2048;
    c.radialEnable = 1;
    ASSERT_TRUE(VisPipeSource(*md, format, exact, 0, in));
    auto key = std::make_unique<sCIspGeneralProcessGCPrimConf_VisPipesKey>();
    VisPipeKey(in, c, *md, 480, 270, *key);
    const auto& p = key->pipe[1];
    EXPECT_EQ(key->inWidth, 960u);
    EXPECT_EQ(key->inHeight, 540u);
    EXPECT_EQ(p.outWidth, 480u);
    EXPECT_EQ(p.format, 8u);  // the buffer carries the source's format, not the block
    EXPECT_EQ(p.s1Enable, 1u);
    float k = 0;
    EXPECT_EQ(p.s1Gains[0], NormalisationGain(512, 256, 1.0f, &k));
    EXPECT_EQ(p.s1Gains[1], 0x1FF00u);  // -256 in 17 bits
    EXPECT_EQ(p.s2Enable, 1u);
    EXPECT_EQ(p.s2Table[256], 8192u);
    EXPECT_EQ(p.s3Enable, 1u);
    EXPECT_EQ(p.s3TableLength, 65u);
    uint16_t curve[65];
    StabilisingCurve(k, curve);
    EXPECT_EQ(p.s3Table[16], curve[16]);
    EXPECT_EQ(p.s4Enable, 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// With an engine the filter makes its operations: a mode-0 frame runs the
// keypoint detector on the engine, which answers (no keypoints in a flat
// image: status 4), and a resized source asks the vision pipe, whose
// missing registration buffer refuses the frame.
TEST(NccFilter, OnTheEngineTheDetectorRunsAndTheFrameGoesOn) {
    Engine e;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(2);
            {
                auto md = std::make_unique<sMetaData>();
                NccBench b;
                EXPECT_TRUE(b.ncc.Res().Engine());
                b.Frame(0, 1);
                ASSERT_TRUE(b.Taken(b.tf, md.get()));
                EXPECT_EQ(md->registration[0].status, 4u);
                EXPECT_EQ(b.ncc.Res().Ch(0).keyCount, 0u);
                b.Frame(0, 2, true, 0, 1);
                EXPECT_FALSE(b.Taken(b.tf, md.get()));
                EXPECT_EQ(b.images.BufferInPoolGet(), 3);  // frame 1's image, the previous, stays
            }
            ZIV_scheduler_pause(1000);
            CIspEngineClientRidez::DestroyShared();
        },
        6, 2);
    ASSERT_TRUE(e.ready);
}

// On the engine the vision pipe reads the front end's frame as the record
// names it, packed RAW14 on its stride or two bytes a pixel: columns of
// 4-pixel bars (14-bit codes) come out as their curved levels, bar by bar
// (a misread column would mix the bars).
TEST(NccFilter, OnTheEngineTheRegistrationImageIsTheFramesColumns) {
    constexpr uint32_t W = 128, H = 64, outW = 32, outH = 16;
    auto bar = [](uint32_t x) { return static_cast<uint16_t>(1000 + 400 * (x / 4)); };
    uint16_t curve[65];
    StabilisingCurve(1.0f, curve);
    auto level = [&](uint16_t code) {  // the curve at the code taken to 16 bits
        const double v = code * 4.0;
        const uint32_t i = static_cast<uint32_t>(v) / 1024;
        return curve[i] + (curve[i + 1] - curve[i]) * (v - 1024.0 * i) / 1024.0;
    };
    const struct {
        uint8_t packing;
        uint16_t stride;
    } cases[] = {{0, 256}, {1, 320}};  // 224 bytes a line packed, 256 two bytes a pixel
    for (const auto& k : cases) {
        Engine e;
        std::vector<uint16_t> got;
        bool ran = false, written = false;
        e.run(
            [&] {
                CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
                CIspEngineClientRidez::InitShared(2);
                {
                    // In the engine's memory: its DMAs take 32-bit addresses.
                    static constexpr unsigned long kSource = 320 * H, kImage = 64 * outH, kAlign = 64, kStride = 0;
                    void* memory = CIspHWRegConfigRidez::SharedAlloc(kSource + kImage + 256, 0x54534554);
                    auto* bytes = static_cast<uint8_t*>(memory);
                    CBufferPoolStatic sources{"Sources", nullptr,  memory,  kSource + 128, 1,
                                              1,         &kSource, &kAlign, &kStride};
                    CBufferPoolStatic images{"Images", nullptr, bytes + kSource + 128, kImage + 128, 1, 1, &kImage,
                                             &kAlign,  &kStride};
                    CBuffer* source = sources.Get(0);
                    CBuffer* image = images.Get(0);
                    bytes = static_cast<uint8_t*>(source->BlockAddress(0));
                    for (uint32_t y = 0; y < H; ++y)
                        for (uint32_t g = 0; g < W / 4; ++g) {
                            uint8_t* at = bytes + y * k.stride;
                            const uint16_t v = bar(4 * g);
                            if (k.packing) {
                                for (uint32_t j = 0; j < 4; ++j) memcpy(at + 2 * (4 * g + j), &v, 2);
                                continue;
                            }
                            // Four pixels in seven bytes: the high bytes, then the low six bits of each.
                            uint32_t lows = 0;
                            for (uint32_t j = 0; j < 4; ++j) at[7 * g + j] = static_cast<uint8_t>(v >> 6);
                            for (uint32_t j = 0; j < 4; ++j) lows |= uint32_t{v & 0x3Fu} << (6 * j);
                            for (uint32_t j = 0; j < 3; ++j) at[7 * g + 4 + j] = static_cast<uint8_t>(lows >> (8 * j));
                        }
                    auto md = std::make_unique<sMetaData>();
                    memset(md.get(), 0, sizeof *md);
                    md->width = W, md->height = H;
                    md->pixelFormat = 3, md->pixelPacking = k.packing, md->fepStride = k.stride;
                    md->digitalGain = 256;  // k = 1: the curve above
                    md->registrationWidth = outW, md->registrationHeight = outH;
                    Resource res;
                    if (res.Initialize(1) && res.Engine()) {
                        ran = res.RunVisPipe(0, *source, *image, *md, 0);
                        written = e.board.vision_pipe().last().written;
                        const auto* out = static_cast<const uint16_t*>(image->BlockAddress(0));
                        for (uint32_t x = 0; x < outW; ++x)
                            got.push_back(out[(outH / 2) * RegistrationStride(outW) / 2 + x]);
                    }
                    res.Release();
                    source->Release(false, false);
                    image->Release(false, false);
                }
                ZIV_scheduler_pause(1000);
                CIspEngineClientRidez::DestroyShared();
            },
            6, 2);
        ASSERT_TRUE(e.ready);
        EXPECT_TRUE(ran) << int{k.packing};
        EXPECT_TRUE(written) << int{k.packing};
        ASSERT_EQ(got.size(), outW) << int{k.packing};
        for (uint32_t x = 0; x < outW; ++x) EXPECT_NEAR(got[x], level(bar(4 * x)), 1.0) << int{k.packing} << " " << x;
    }
}

}  // namespace
}  // namespace camtest
