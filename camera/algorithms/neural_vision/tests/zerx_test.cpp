// The detection filter "DADiv": the pyramid's level and detector sizes and
// its pipe jobs, the procedure choice, the metadata block and the ROI
// reports of a hand-made result, and whole frames against the fake
// neural-engine service: the block posted for the host, decimation,
// properties, the metadata size and a network that never answers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera/foundation/device/debug_utility.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_input.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_meta.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_proc.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_resource.h"
#include "camera/algorithms/neural_vision/tests/vekt_service_fake.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pools/dynamic_pool.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

namespace vekttest {
namespace {

using camtest::Camera;

template <typename T>
T at(const uint8_t* p, uint32_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// ---- pyramid sizes and pipe jobs ----

AcFrameInput inputOf(uint32_t w, uint32_t h, uint8_t depth = 8) {
    AcFrameInput in = {};
    in.fullWidth = w, in.fullHeight = h, in.bitDepth = depth;
    in.pyramid.numLevels = 3;
    zerxinput::LevelSizes(w, h, in.pyramid.width, in.pyramid.height);
    zerxinput::DetectorSize(w, h, &in.detectorWidth, &in.detectorHeight);
    for (uint32_t L = 0; L < 3; ++L) {
        in.pyramid.stride[L][0] = in.pyramid.stride[L][1] = (in.pyramid.width[L] + 63) & ~63u;
        in.lumaSize[L] = uint64_t{in.pyramid.stride[L][0]} * in.pyramid.height[L];
        in.chromaSize[L] = in.lumaSize[L] / 2 + in.pyramid.stride[L][1];
        in.lumaAddress[L] = 0x10000000u + 0x1000000u * L;
        in.chromaAddress[L] = 0x20000000u + 0x1000000u * L;
    }
    return in;
}

TEST(ZerxInput, LevelsDetectorSizeAndScalingStep) {
    struct Case {
        uint32_t w, h, lw[3], lh[3], level, step, dw, dh;
    };
    const Case cases[] = {
        {4032, 3024, {2016, 1008, 504}, {1512, 756, 378}, 1, 27648, 597, 448},
        {1920, 1080, {960, 480, 240}, {540, 270, 135}, 0, 25869, 608, 342},
        {3001, 2001, {1501, 751, 376}, {1001, 501, 251}, 1, 20237, 608, 405},
        // A first level one pixel past 1,216: the next one is scaled.
        {2434, 1000, {1217, 609, 305}, {500, 250, 125}, 1, 16410, 608, 249},
        // No level narrow enough: the smallest one is scaled.
        {12000, 2000, {6000, 3000, 1500}, {1000, 500, 250}, 2, 40421, 608, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const AcFrameInput in = inputOf(c.w, c.h);
        for (uint32_t L = 0; L < 3; ++L) {
            EXPECT_EQ(in.pyramid.width[L], c.lw[L]);
            EXPECT_EQ(in.pyramid.height[L], c.lh[L]);
        }
        EXPECT_EQ(in.detectorWidth, c.dw);
        EXPECT_EQ(in.detectorHeight, c.dh);
        CIspOperationCvPipeRidez::Config cfg = {};
        EXPECT_EQ(zerxinput::DetectorJob(in, cfg), c.level);
        EXPECT_EQ(cfg.resizeFactor[0], c.step);
        EXPECT_EQ(cfg.resizeFactor[2], c.step);
        EXPECT_EQ(cfg.resizeFactor[1], c.step >> 1);
        EXPECT_EQ(cfg.inWidth, c.lw[c.level] & ~3u);
        EXPECT_EQ(cfg.inHeight, c.lh[c.level] & ~1u);
        EXPECT_EQ(cfg.outWidth, 608);
        EXPECT_EQ(cfg.outHeight, 448);
        // The colour conversion every job carries.
        EXPECT_EQ(cfg.flags & 3, 2u);
        EXPECT_EQ(cfg.mode, 4);
        EXPECT_EQ(cfg.cscEnable, 1u);
        EXPECT_EQ(cfg.inOffset[1], 0xFFFF8000u);
        EXPECT_EQ(cfg.upperLimit[2], 65535u);
        EXPECT_EQ(cfg.matrix[2], 5743);
        EXPECT_EQ(cfg.matrix[7], 7285);
        EXPECT_EQ(cfg.matrix[8], 0);  // blue takes no Cr
    }
}

TEST(ZerxInput, DescriptorsAndCropJobs) {
    AcFrameInput in = inputOf(1920, 1080, 10);
    sCIspBuffer d[4];
    zerxinput::Descriptors(in, 1, 64, 32, 100, 50, 0x5000, 60, 40, zerxinput::CropStride(60), d);
    EXPECT_EQ(d[0].address, in.lumaAddress[1] + 64);
    EXPECT_EQ(d[1].address, in.chromaAddress[1] + 32);
    EXPECT_EQ(d[0].format, 21);  // 10-bit samples
    EXPECT_EQ(d[1].stride, in.pyramid.stride[1][0]);
    EXPECT_EQ(d[2].format, 9);
    EXPECT_EQ(d[2].stride, 256u);  // 240 bytes rounded to 64
    EXPECT_EQ(d[3].width, 128u);

    AcCropResizeCfg crop = {};
    crop.isCrop = 1, crop.level = 1, crop.srcWidth = 101, crop.srcHeight = 80, crop.originX = 3, crop.originY = 2;
    crop.dstWidth = 64, crop.dstHeight = 64, crop.stepX = 5000, crop.stepY = 4000;
    CIspOperationCvPipeRidez::Config c = {};
    ASSERT_TRUE(zerxinput::CropJob(crop, in, c));
    EXPECT_EQ(c.inWidth, 100);
    EXPECT_EQ(c.cropWidth, 97);
    EXPECT_EQ(c.cropHeight, 78);
    EXPECT_EQ(c.cropX, 3);
    EXPECT_EQ(c.resizeFactor[0], 5000);
    EXPECT_EQ(c.resizeFactor[2], 4000);
    // Not a crop, a level past the pyramid, an origin off the source or on
    // its edge, and a window past the level's plane are refused.
    AcCropResizeCfg bad = crop;
    bad.isCrop = 0;
    EXPECT_FALSE(zerxinput::CropJob(bad, in, c));
    bad = crop, bad.level = 4;
    EXPECT_FALSE(zerxinput::CropJob(bad, in, c));
    bad = crop, bad.originX = -1;
    EXPECT_FALSE(zerxinput::CropJob(bad, in, c));
    bad = crop, bad.originX = 100;  // the source's last even column: nothing left to crop
    EXPECT_FALSE(zerxinput::CropJob(bad, in, c));
    bad = crop, bad.originY = 80;
    EXPECT_FALSE(zerxinput::CropJob(bad, in, c));
    bad = crop, bad.lumaOffset = static_cast<uint32_t>(in.lumaSize[1]);
    EXPECT_FALSE(zerxinput::CropJob(bad, in, c));
}

// A replay block is host data: its sections and level records are used
// only when they lie in the bytes the file filled.
TEST(ZerxInput, ReplayBlocksAndTheirRefusals) {
    const uint32_t debugAt = zerxmeta::kBlockBytes, total = debugAt + 3006592;
    std::vector<uint8_t> block(total, 0);
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
    put(0, zerxmeta::kVersion);
    put(zerxmeta::kDebugOffsetAt, debugAt);
    const uint32_t offsets[3] = {256, 1966400, 2457984};
    for (uint32_t L = 0; L < 3; ++L) {
        put(debugAt + 8 + 8 * L, zerxmeta::kSectionSizes[L]);
        put(debugAt + 12 + 8 * L, offsets[L]);
        const uint32_t w = 960 >> L, h = 540 >> L, stride = (w + 63) & ~63u;
        const uint32_t rec[8] = {w, h, stride, 0, w, (h + 1) / 2, stride, 0};
        std::memcpy(&block[debugAt + offsets[L] + zerxmeta::kLevelRecordAt[L]], rec, sizeof rec);
    }
    AcFrameInput in = inputOf(640, 480);
    ASSERT_EQ(zerxinput::ReplayLoad(block.data(), block.size(), in), 0);
    EXPECT_EQ(in.fullWidth, 1920u);
    EXPECT_EQ(in.fullHeight, 1080u);
    EXPECT_EQ(in.detectorHeight, 342u);
    EXPECT_EQ(in.pyramid.width[2], 240u);
    EXPECT_EQ(in.lumaAddress[1], reinterpret_cast<uintptr_t>(&block[debugAt + offsets[1]]));
    EXPECT_EQ(in.chromaAddress[1], reinterpret_cast<uintptr_t>(&block[debugAt + offsets[1] + 327680]));
    EXPECT_EQ(in.lumaSize[0], 960u * 540);
    // Refused, the input left as it was: a block shorter than its sections,
    // a debug offset past the block, a level larger than its section.
    const AcFrameInput before = in;
    EXPECT_EQ(zerxinput::ReplayLoad(block.data(), debugAt + offsets[2] + 100, in), -1);
    EXPECT_EQ(zerxinput::ReplayLoad(block.data(), 1000, in), -1);
    put(zerxmeta::kDebugOffsetAt, total);
    EXPECT_EQ(zerxinput::ReplayLoad(block.data(), block.size(), in), -1);
    put(zerxmeta::kDebugOffsetAt, debugAt);
    const uint32_t huge[3] = {4096, 1000, 4096};
    std::memcpy(&block[debugAt + offsets[0] + zerxmeta::kLevelRecordAt[0]], huge, sizeof huge);
    EXPECT_EQ(zerxinput::ReplayLoad(block.data(), block.size(), in), -1);
    EXPECT_EQ(std::memcmp(&in, &before, sizeof in), 0);
}

// The frame input from a message: every plane of the three levels must be
// there and hold its level's rows.
TEST(ZerxInput, TheFrameInputRefusesMissingOrShortPlanes) {
    Camera cam;
    cam.run([] {
        uint32_t w[3], h[3];
        zerxinput::LevelSizes(320, 240, w, h);
        unsigned long ys[3], cs[4] = {64}, ystr[3], cstr[4] = {64}, a[4] = {64, 64, 64, 64};
        for (uint32_t L = 0; L < 3; ++L) {
            ys[L] = (ystr[L] = cstr[L + 1] = (w[L] + 63) & ~63u) * h[L];
            cs[L + 1] = cstr[L + 1] * ((h[L] + 1) / 2);
        }
        CBufferPoolStatic y3{"Y3", nullptr, 1, 3, ys, a, ystr}, y2{"Y2", nullptr, 1, 2, ys, a, ystr};
        CBufferPoolStatic c4{"C4", nullptr, 1, 4, cs, a, cstr};
        unsigned long shortC[4] = {64, cs[1] - 2 * cstr[1], cs[2], cs[3]};  // a row short
        CBufferPoolStatic cShort{"CShort", nullptr, 1, 4, shortC, a, cstr};
        const uint16_t info[4] = {0, 0, 320, 240};
        struct Case {
            CBufferPoolStatic* luma;
            CBufferPoolStatic* chroma;
            int rc;
        };
        const Case cases[] = {{&y3, &c4, 0}, {&y2, &c4, -1}, {&y3, &cShort, -1}};
        for (const Case& c : cases) {
            CBuffer* b[4] = {nullptr, nullptr, c.luma->Get(0), c.chroma->Get(0)};
            AcFrameInput in = {};
            EXPECT_EQ(in.Initialize(0, 4, b, 0, const_cast<uint16_t*>(info)), c.rc)
                << c.luma->Name() << c.chroma->Name();
            if (c.rc == 0) {
                EXPECT_EQ(in.pyramid.width[2], 40u);
                EXPECT_EQ(in.lumaAddress[2], reinterpret_cast<uintptr_t>(b[2]->BlockAddress(2)));
                EXPECT_EQ(in.chromaAddress[0], reinterpret_cast<uintptr_t>(b[3]->BlockAddress(1)));
                EXPECT_EQ(in.detectorWidth, 597u);
            }
            b[2]->Release(false, false), b[3]->Release(false, false);
        }
        AcFrameInput in = {};
        CBuffer* none[4] = {};
        EXPECT_EQ(in.Initialize(0, 4, none, 0, const_cast<uint16_t*>(info)), -1);
    });
}

TEST(ZerxProc, ProcedureChoiceUnderTheMasks) {
    struct Case {
        uint32_t n;
        uint16_t mask;
        uint32_t procedure;
    };
    const Case cases[] = {{3, 0x3FF, 2}, {3, 0x010, 4},  {3, 0x003, 1}, {0, 0x3FF, 0}, {0, 0x010, 4},
                          {3, 0, 9},     {12, 0x3FF, 9}, {1, 0x400, 9}, {10, 0x001, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CAICamProcZerx2::ProcedureFor(c.n, c.mask), c.procedure) << c.n << " " << c.mask;
}

TEST(ZerxProc, OrientationFromGravityAndTheCameraMounting) {
    struct Case {
        float gx, gy;
        int camera;
        uint32_t orientation;
    };
    const Case cases[] = {{9.8f, 1, 1, 0}, {9.8f, 1, 0, 2}, {-9.8f, 1, 0, 0}, {-9.8f, 1, 1, 2}, {0, -9.8f, 0, 1},
                          {0, 9.8f, 1, 3}, {0, 0, 0, 3},    {2, -2, 1, 1},    {2.1f, -2, 0, 2}, {-2.1f, 2, 5, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(CAICamProcZerx2::OrientationFor(c.gx, c.gy, c.camera), c.orientation)
            << c.gx << " " << c.gy << " " << c.camera;
}

// ---- the metadata block ----

AcResult twoFaces() {
    AcResult r = {};
    r.numFaces = 2;
    r.faces[0] = {};
    r.faces[0].classId = 3;
    r.faces[0].x = 10, r.faces[0].y = 20, r.faces[0].width = 30, r.faces[0].height = 40;
    AcFace& f = r.faces[1];
    f.id = 7, f.classId = 0, f.x = -5, f.y = 100, f.width = 60, f.height = -8;
    f.confidence = 900, f.roll = -30, f.yaw = 15, f.smile = 0x12345, f.blink[0] = 3, f.blink[1] = -8;
    f.eyeRect[0] = {100, 110, 10, 6};
    f.eyeRect[1] = {130, 110, 10, 6};
    f.attrValid[1] = 1, f.isClassOne = 1, f.isTracked = 5;
    r.numObjects = 3;
    r.objects[0] = {1, 2, 300, 200, 50, 40, 700, 1};
    r.objects[1] = {2, 7, 0, 0, 10, 10, 500, 0};  // class 7: not written
    r.objects[2] = {3, 5, 0, 0, 10, 10, 400, 0};
    r.numSaliencyObjects = 1;
    r.saliencyObject = {9, 6, 100, 100, 200, 100, 800, 0};
    r.saliencyMapWidth = 76, r.saliencyMapHeight = 56, r.saliencyMapStride = 80, r.saliencyMapValid = 1;
    r.saliencyMap[0] = 0x44, r.saliencyMap[4479] = 0x55;
    std::strcpy(r.modelInfo.modelNames[0], "face");
    return r;
}

struct MetaRig {
    unsigned long sizes[1] = {zerxmeta::kBlockBytes + 3019264}, aligns[1] = {64}, strides[1] = {0};
    unsigned long metaBytes[1] = {12928};
    CBufferPoolStatic pool{"ZerxMeta", nullptr, 2, 1, sizes, aligns, strides};
    CBufferPoolStatic frames{"FrameMeta", nullptr, 2, 1, metaBytes, aligns, strides};
    CBuffer* frame = frames.Get(0);
    MetaRig() {
        std::memset(frame->BlockAddress(0), 0, metaBytes[0]);
        auto* m = static_cast<sMetaData*>(frame->BlockAddress(0));
        m->frameNumber = 41;
        m->timeStamp = 123456789;
        // What sits where another layout keeps those fields must not be read.
        m->streamingMode = m->firstPixel = 1;
    }
    ~MetaRig() { frame->Release(false, false); }
};

// The preview is the detector frame scaled by 2 (1216 x 896); with no
// processing windows the rectangles normalise to 0.
TEST(ZerxMeta, TheBlockOfTwoFacesObjectsAndTheSaliencyMap) {
    Camera cam;
    cam.run([] {
        CProcWindowService* saved = CProcWindowService::instance;
        CProcWindowService::instance = nullptr;
        MetaRig rig;
        CAICamMetaZerx2 w;
        w.Initialize(rig.frame, nullptr, 20);
        EXPECT_EQ(w.AcquireZerxMeta(&rig.pool, false), 0);
        const AcResult r = twoFaces();
        sCIspFDProcMsgExtraInfo extra = {};
        EXPECT_EQ(w.WriteResult(r, &extra, 0), 0);
        const uint8_t* p = w.Block();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(at<uint32_t>(p, 0), 0x20080000u);
        EXPECT_EQ(at<uint32_t>(p, 4), 41u);
        EXPECT_EQ(at<uint64_t>(p, 8), 123456789u);
        EXPECT_EQ(at<uint32_t>(p, 24), 1u);  // the class-3 face is left out
        EXPECT_EQ(at<uint32_t>(p, 28), 3300u);
        EXPECT_EQ(at<uint32_t>(p, 32), 0xFFFFFFFFu);
        EXPECT_EQ(at<uint32_t>(p, 36), 0u);
        EXPECT_EQ(at<uint32_t>(p, 40), 1u);  // the second attribute valid
        EXPECT_EQ(at<uint32_t>(p, 48), 0u);  // no debug block
        // Record 0 is the second face; negative x and height give 0.
        const uint8_t* f = p + 52;
        EXPECT_EQ(at<int32_t>(f, 0), 0);
        EXPECT_EQ(at<uint32_t>(f, 12), 0u);
        EXPECT_EQ(at<uint16_t>(f, 72), 1);
        EXPECT_EQ(at<uint16_t>(f, 74), 0x2345);
        EXPECT_EQ(at<int32_t>(f, 76), -2);  // (3 - 8) / 2 toward zero
        EXPECT_EQ(at<int32_t>(f, 88), -30);
        EXPECT_EQ(at<uint32_t>(f, 96), 900u);
        EXPECT_EQ(at<uint32_t>(f, 100), 7u);
        EXPECT_EQ(at<int32_t>(p, 6712 + 4), 5);  // tracked by result index
        EXPECT_EQ(at<int32_t>(p, 6712), 0);
        // The second array: record 0 the second face's data with the first
        // face's detector boxes, record 1 the second face's boxes over zeros.
        const uint8_t* g = p + 3380;
        EXPECT_EQ(at<int32_t>(g, 0), 10);
        EXPECT_EQ(at<uint32_t>(g, 12), 40u);
        EXPECT_EQ(at<uint32_t>(g, 100), 7u);
        EXPECT_EQ(at<int32_t>(g + 104, 0), 0);
        EXPECT_EQ(at<int32_t>(g + 104, 4), 100);
        EXPECT_EQ(at<int32_t>(g + 104, 16), 100);
        EXPECT_EQ(at<uint32_t>(g + 104, 100), 0u);
        EXPECT_EQ(std::memcmp(p + 6840, &r.modelInfo, 213), 0);
        // Objects of classes 1 to 5 only.
        EXPECT_EQ(at<uint32_t>(p, 7096), 2u);
        EXPECT_EQ(at<uint32_t>(p + 7100, 32), 2u);
        EXPECT_EQ(at<uint32_t>(p + 7140, 32), 5u);
        EXPECT_EQ(at<uint32_t>(p, 7500), 1u);
        EXPECT_EQ(at<uint32_t>(p + 7504, 32), 6u);
        EXPECT_EQ(at<uint16_t>(p, 7544), 76);
        EXPECT_EQ(at<uint16_t>(p, 7548), 80);
        EXPECT_EQ(p[7550], 1);
        EXPECT_EQ(p[7552], 0x44);
        EXPECT_EQ(p[7552 + 4479], 0x55);
        for (uint32_t i = 12032; i < 12672; ++i) ASSERT_EQ(p[i], 0) << i;
        EXPECT_EQ(extra.frameNumber, 41u);
        EXPECT_EQ(extra.faceCount, 1u);
        w.MetaBuffer()->Release(false, false);
        CProcWindowService::instance = saved;
    });
}

TEST(ZerxMeta, TheDebugBlockPlanAndItsRefusals) {
    Camera cam;
    cam.run([] {
        MetaRig rig;
        CAICamMetaZerx2 w;
        w.Initialize(rig.frame, nullptr, 20);
        EXPECT_EQ(CAICamMetaZerx2::ZerxDebugDataSize(), 3006592u);
        const uint32_t offsets[5] = {256, 1966400, 2457984, 2588608, 2637824};
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(w.PlanSection(k).offset, offsets[k]) << k;
        EXPECT_EQ(w.PlanSection(5).offset, 0u);
        ASSERT_EQ(w.AcquireZerxMeta(&rig.pool, true), 0);
        const uint8_t* p = w.Block();
        EXPECT_EQ(at<uint32_t>(p, 48), 12672u);
        EXPECT_EQ(at<uint32_t>(p + 12672, 4), 3006592u);
        EXPECT_EQ(at<uint32_t>(p + 12672, 8 + 8 * 4), 368768u);
        EXPECT_EQ(at<uint32_t>(p + 12672, 12 + 8 * 4), 2637824u);
        EXPECT_EQ(w.DebugSection(4), p + 12672 + 2637824);
        w.MetaBuffer()->Release(false, false);
        // A pool of smaller buffers gives no metadata at all; an empty pool none.
        unsigned long small[1] = {4096}, a[1] = {64}, s[1] = {0};
        CBufferPoolStatic tiny{"Tiny", nullptr, 1, 1, small, a, s};
        CAICamMetaZerx2 v;
        EXPECT_EQ(v.AcquireZerxMeta(&tiny, false), -1);
        EXPECT_EQ(tiny.BufferInPoolGet(), 1);
        EXPECT_EQ(v.AcquireZerxMeta(nullptr, false), -1);
        EXPECT_EQ(v.WriteResult(twoFaces(), nullptr, 0), -1);
        EXPECT_EQ(v.FrameNumber(), ~0u);
    });
}

// The preview is the detector frame scaled by 2: 1216 x 896, every window
// of the channel the same.
TEST(ZerxMeta, TheRoiReportsInPreviewPixels) {
    Camera cam;
    cam.run([] {
        CProcWindowService pw("ProcWin", nullptr, 6);
        CProcWindowService::sRect rects[CProcWindowService::kRects];
        CProcWindowService::sSize sizes[CProcWindowService::kSizes];
        for (auto& w : rects) w = {0, 0, 1216, 896};
        for (auto& z : sizes) z = {1216, 896};
        pw.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
        CProcWindowService* saved = CProcWindowService::instance;
        CProcWindowService::instance = &pw;
        MetaRig rig;
        CAICamMetaZerx2 w;
        w.Initialize(rig.frame, nullptr, 20);
        AcResult r = {};
        r.numFaces = 5;
        const float boxes[5][4] = {
            {10, 20, 50, 40}, {700, 10, 20, 20}, {100, 100, 200, 200}, {300, 300, 100, 100}, {5, 5, 5, 5}};
        const uint8_t classOne[5] = {1, 1, 0, 1, 1};
        for (uint32_t k = 0; k < 5; ++k) {
            AcFace& f = r.faces[k];
            f.id = static_cast<int32_t>(10 + k), f.x = boxes[k][0], f.y = boxes[k][1];
            f.width = boxes[k][2], f.height = boxes[k][3], f.isClassOne = classOne[k], f.confidence = 500;
        }
        r.faces[4].classId = 2;  // not a face
        r.numObjects = 3;
        r.objects[0] = {1, 2, 10, 10, 20, 20, 700, 1};
        r.objects[1] = {2, 7, 0, 0, 300, 300, 500, 0};
        r.objects[2] = {3, 5, 100, 100, 100, 50, 400, 0};
        r.numSaliencyObjects = 1;
        r.saliencyObject = {9, 6, 100, 100, 200, 100, 800, 0};
        r.saliencyMapWidth = 76, r.saliencyMapHeight = 56, r.saliencyMapStride = 80, r.saliencyMapValid = 1;
        r.saliencyMap[7] = 0x77;
        EXPECT_EQ(w.ReportROI(r, 0), 0);
        const uint8_t* n = w.RoiNode().bytes;
        EXPECT_EQ(n[0], 1);
        EXPECT_EQ(at<uint32_t>(n, 16), 41u);
        EXPECT_EQ(at<uint32_t>(n, 20), 3u);  // past the preview and not-a-face left out
        EXPECT_EQ(at<int32_t>(n, 24), 2);    // the class-one face of the largest area
        const uint8_t* e0 = n + 56;
        EXPECT_EQ(at<int32_t>(e0, 72), 10);
        EXPECT_FLOAT_EQ(at<float>(e0, 16), 20.0f / 1216);  // preview-relative x
        EXPECT_FLOAT_EQ(at<float>(e0, 24), 98.0f / 1216);  // (50 - 1) x 2
        EXPECT_FLOAT_EQ(at<float>(e0, 28), 78.0f / 896);
        EXPECT_EQ(at<uint32_t>(e0, 84), 2u);
        EXPECT_EQ(at<uint32_t>(n + 56 + 100, 84), 13u);
        EXPECT_EQ(at<int32_t>(n + 56 + 200, 72), 13);
        EXPECT_EQ(e0[48], 1);
        EXPECT_FLOAT_EQ(at<float>(e0, 52), 500.0f);
        // Objects of classes 1 to 5; the largest by area.
        EXPECT_EQ(at<uint32_t>(n, 1728), 2u);
        EXPECT_EQ(at<int32_t>(n, 1724), 1);
        EXPECT_EQ(at<uint32_t>(n + 1732, 48), 21u);
        EXPECT_EQ(at<uint32_t>(n + 1732 + 52, 48), 29u);
        const uint8_t* sal = w.SaliencyNode().bytes;
        EXPECT_EQ(at<uint32_t>(sal, 20), 1u);
        EXPECT_EQ(at<uint32_t>(sal, 64), 6u);
        EXPECT_EQ(at<uint32_t>(sal, 76), 12u);
        EXPECT_FLOAT_EQ(at<float>(sal, 44), 200.0f / 1216);
        EXPECT_EQ(sal[sROISaliencyNode::kMapAt + 7], 0x77);
        // The block in preview pixels: scale 2, the first face at (20, 40).
        ASSERT_EQ(w.AcquireZerxMeta(&rig.pool, false), 0);
        EXPECT_EQ(w.WriteResult(r, nullptr, 0), 0);
        const uint8_t* p = w.Block();
        EXPECT_EQ(at<uint32_t>(p, 16), 1216u);
        EXPECT_EQ(at<uint32_t>(p, 20), 896u);
        EXPECT_FLOAT_EQ(at<float>(p, 6708), 2.0f);
        EXPECT_EQ(at<uint32_t>(p, 24), 4u);  // the face past the preview is still written
        EXPECT_EQ(at<int32_t>(p + 52, 0), 20);
        EXPECT_EQ(at<uint32_t>(p + 52, 8), 100u);
        EXPECT_EQ(at<int32_t>(p + 52 + 104, 0), 1400);
        w.MetaBuffer()->Release(false, false);
        CAICamProcZerx2::WindowInfo(0, 41, 49);
        EXPECT_EQ(Camera::count("WindowCrop Info"), 0u);
        CAICamProcZerx2::WindowInfo(0, 41, 200);
        EXPECT_EQ(Camera::count("WindowCrop Info ch 0 fr 41"), 1u);
        EXPECT_EQ(Camera::count("             Preview Rect (   0    0 1216  896) Size (1216  896)"), 1u);
        CProcWindowService::instance = saved;
    });
}

// An injected frame is its own preview; a channel whose flow records its
// windows keeps them.
TEST(ZerxProc, AnInjectedFrameIsItsOwnPreviewUnlessItsChannelRecordsWindows) {
    Camera cam;
    cam.run([] {
        CProcWindowService pw("ProcWin", nullptr, 6);
        CProcWindowService* saved = CProcWindowService::instance;
        CProcWindowService::instance = &pw;
        CProcWindowService::sWindowSet own = {};
        own.frame = 7, own.record = own.valid = true, own.sizeMask = 1u << 9 | 1u;
        own.sizes[9] = own.sizes[0] = {1920, 1080};
        pw.ProcWindowSet(1, own);
        {
            CAICamProcZerx2 f("DADiv", nullptr, static_cast<int>(CTaskPool::BuildPriority(70)), 96, 6);
            f.InjectWindows(0, 7, 640, 360);
            f.InjectWindows(1, 7, 640, 360);
            CProcWindowService::sSize z = {};
            pw.ProcWindowOutputSizeGet(0, 9, &z, 7);
            EXPECT_EQ(z.width, 640u);
            EXPECT_EQ(z.height, 360u);
            CProcWindowService::sRect raw = {}, in = {64, 36, 320, 180};
            CProcWindowService::sFloatRect n = {};
            ASSERT_EQ(pw.MapAbsoluteRect(0, 12, 0, &in, &raw, 7, false, true, false), 0);
            EXPECT_EQ(raw.x, 64u);
            EXPECT_EQ(raw.width, 320u);
            pw.NormalizeRawRect(0, &raw, &n, 7);
            EXPECT_FLOAT_EQ(n.x, 0.1f);
            EXPECT_FLOAT_EQ(n.height, 0.5f);
            // Every window is the whole frame, the sensor's first among them.
            for (uint32_t k : {0u, 10u, 15u}) {
                CProcWindowService::sRect w = {};
                pw.ProcWindowAbsoluteCropGet(0, k, &w, 7);
                EXPECT_EQ(w.width, 640u) << k;
                EXPECT_EQ(w.height, 360u) << k;
            }
            pw.ProcWindowOutputSizeGet(1, 9, &z, 7);
            EXPECT_EQ(z.width, 1920u);
            // The injector's channel follows its frames' sizes.
            f.InjectWindows(0, 8, 320, 240);
            pw.ProcWindowOutputSizeGet(0, 9, &z, 8);
            EXPECT_EQ(z.width, 320u);
            pw.ProcWindowOutputSizeGet(0, 9, &z, 7);
            EXPECT_EQ(z.width, 640u);
        }
        CProcWindowService::instance = saved;
    });
}

// ---- whole frames ----

constexpr uint32_t kW = 320, kH = 240;

struct FrameRig {
    unsigned long a1[1] = {64}, s1[1] = {0};
    unsigned long metaBytes[1] = {12928};
    unsigned long lumaSizes[3], chromaSizes[4], lumaStrides[3], chromaStrides[4], a3[3] = {64, 64, 64},
                                                                                  a4[4] = {64, 64, 64, 64};
    unsigned long blockBytes[1];
    std::unique_ptr<CBufferPoolStatic> frames, luma, chroma, out;
    CPipe in{"Pyramids", nullptr, 8}, host{"ZerxOut", nullptr, 16};
    CObject sink{"Sink", nullptr};
    std::unique_ptr<CAICamProcZerx2> f;
    unsigned long ch, outs;

    explicit FrameRig(unsigned long channel = 1, bool track = false, unsigned long outBytes = 12672,
                      unsigned long outCount = 4)
        : ch(channel), outs(outCount) {
        uint32_t w[3], h[3];
        zerxinput::LevelSizes(kW, kH, w, h);
        chromaSizes[0] = 64, chromaStrides[0] = 64;
        for (uint32_t L = 0; L < 3; ++L) {
            lumaStrides[L] = chromaStrides[L + 1] = (w[L] + 63) & ~63u;
            lumaSizes[L] = lumaStrides[L] * h[L];
            chromaSizes[L + 1] = chromaStrides[L + 1] * ((h[L] + 1) / 2);
        }
        blockBytes[0] = outBytes;
        frames = std::make_unique<CBufferPoolStatic>("FrameMeta", nullptr, 8, 1, metaBytes, a1, s1);
        luma = std::make_unique<CBufferPoolStatic>("PyrY", nullptr, 8, 3, lumaSizes, a3, lumaStrides);
        chroma = std::make_unique<CBufferPoolStatic>("PyrUV", nullptr, 8, 4, chromaSizes, a4, chromaStrides);
        out = std::make_unique<CBufferPoolStatic>("ZerxMeta", nullptr, outs, 1, blockBytes, a1, s1);
        f = std::make_unique<CAICamProcZerx2>("DADiv", nullptr, static_cast<int>(CTaskPool::BuildPriority(70)), 96, 6);
        // The rig's shared memory holds the tracking buffers of one channel.
        for (unsigned long other = 0; other < 6; ++other)
            if (other != ch || !track) f->PropertyWrite(other, 0x1B15, 0);
        host.AttachFilter(&sink);
        f->BindInput(ch, 0, 0, &in);
        f->BindOutput(ch, 0, 0, &host);
        f->BindBufferPool(ch, 0, 0, out.get());
        f->Start();
        f->ChannelStart(ch);
    }
    ~FrameRig() {
        f->ChannelStop(ch, -1);
        f->Stop();
        f.reset();
        take();
    }
    void post(uint32_t frame, bool chromaMissing = false, unsigned count = 4) {
        CBuffer* b[4] = {frames->Get(0), nullptr, luma->Get(0), chromaMissing ? nullptr : chroma->Get(0)};
        std::memset(b[0]->BlockAddress(0), 0, metaBytes[0]);
        auto* m = static_cast<sMetaData*>(b[0]->BlockAddress(0));
        m->frameNumber = frame;
        m->streamingMode = m->firstPixel = 1;
        const uint16_t info[4] = {0, 0, kW, kH};
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, count, b, sizeof info, info));
        ASSERT_EQ(in.Post(&msg, 0), 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
    }
    void settle(int ms = 100) { ZIV_scheduler_pause(ms * 1000); }
    int property(uint32_t id, uint32_t v) { return f->PropertyWrite(ch, id, v); }
    // The posted blocks' frame numbers (each buffer given back).
    std::vector<uint32_t> take(std::vector<std::vector<uint8_t>>* blocks = nullptr) {
        std::vector<uint32_t> frames;
        ruzMsg msg;
        while (host.Pend(&msg, 0) == 0) {
            for (uint64_t i = 0; i < msg.BufferCount(); ++i) {
                CBuffer* x = msg.Buffers()[i];
                if (!x) continue;
                const auto* p = static_cast<const uint8_t*>(x->BlockAddress(0));
                frames.push_back(at<uint32_t>(p, 4));
                if (blocks) blocks->emplace_back(p, p + zerxmeta::kBlockBytes);
                x->Release(false, false);
            }
        }
        return frames;
    }
    bool poolsFull() {
        return frames->BufferInPoolGet() == 8 && luma->BufferInPoolGet() == 8 && chroma->BufferInPoolGet() == 8 &&
               out->BufferInPoolGet() == static_cast<long>(outs);
    }
};

size_t calls(Service& s, uint32_t program) {
    size_t n = 0;
    for (const Request& r : s.seen()) n += r.cmd() == 11 && r.program() == program;
    return n;
}

TEST(ZerxProc, FramesBecomeBlocksForTheHost) {
    withClient(
        [](CVektClient&, Service& s) {
            s.outputByte = 0;
            s.version = 0x05080702;
            FrameRig rig;
            rig.post(1);
            rig.settle(300);
            ASSERT_TRUE(rig.f->Enabled());
            std::vector<std::vector<uint8_t>> blocks;
            EXPECT_EQ(rig.take(&blocks), std::vector<uint32_t>{1});
            ASSERT_EQ(blocks.size(), 1u);
            const uint8_t* p = blocks[0].data();
            EXPECT_EQ(at<uint32_t>(p, 0), 0x20080000u);
            EXPECT_EQ(at<uint32_t>(p, 28), 3300u);
            EXPECT_EQ(at<uint32_t>(p, 32), 0xFFFFFFFFu);
            EXPECT_EQ(calls(s, 9), 1u);
            EXPECT_EQ(calls(s, 13), 1u);  // saliency on the first frame after the start
            EXPECT_EQ(s.count(9), 5u);    // the five networks loaded
            // The second frame skips saliency and the third runs it again.
            // Saving the detector input needs the debug utility: without one
            // the frames go on and the count is kept.
            rig.property(0x1B05, 2);
            rig.post(2);
            rig.settle();
            rig.post(3);
            rig.settle();
            EXPECT_EQ(rig.take(), (std::vector<uint32_t>{2, 3}));
            EXPECT_EQ(rig.f->Control(rig.ch)->saveInputCount, CDebugUtility::instance ? 0u : 2u);
            EXPECT_EQ(calls(s, 13), 2u);
            EXPECT_EQ(calls(s, 9), 3u);
            EXPECT_TRUE(rig.poolsFull());
        },
        true, 6000000);
}

TEST(ZerxProc, DecimationAndBadInputsDropFrames) {
    withClient(
        [](CVektClient&, Service& s) {
            s.outputByte = 0;
            FrameRig rig;
            EXPECT_EQ(rig.property(0x1B0B, 3), 0);
            std::vector<uint32_t> blocks;
            for (uint32_t k = 1; k <= 9; ++k) {
                rig.post(k);
                rig.settle(50);
                for (uint32_t n : rig.take()) blocks.push_back(n);
            }
            EXPECT_EQ(blocks, (std::vector<uint32_t>{1, 2, 4, 5, 7, 8}));
            EXPECT_EQ(Camera::count("frameDecimation = 3"), 1u);
            EXPECT_TRUE(rig.poolsFull());
            rig.property(0x1B0B, 0);
            rig.post(20, true);
            rig.post(21, false, 3);
            rig.settle(200);
            EXPECT_TRUE(rig.take().empty());
            EXPECT_EQ(Camera::count("DADiv: got a null DADIV_BUF_PYRUV"), 1u);
            EXPECT_EQ(Camera::count("DADiv: wrong input 3"), 1u);
            EXPECT_TRUE(rig.poolsFull());
        },
        true, 6000000);
}

// The neural engine stops answering: the frame is dropped after 1 s with
// notification 10 (when asked for), and the next frame is processed.
TEST(ZerxProc, ANetworkThatNeverAnswersDropsTheFrameAndTheFilterGoesOn) {
    withClient(
        [](CVektClient&, Service& s) {
            s.outputByte = 0;
            FrameRig rig;
            rig.property(0x1B0F, 1);
            rig.property(0x1B0C, 1);
            ASSERT_TRUE(rig.f->Enabled());
            s.completeCalls = false;
            rig.post(1);
            rig.settle(1200);
            EXPECT_TRUE(rig.take().empty());
            EXPECT_EQ(Camera::count("detNet timeout"), 1u);
            EXPECT_EQ(rig.f->Control(1)->timeouts, 1u);
            EXPECT_TRUE(rig.poolsFull());
            s.completeCalls = true;
            rig.post(2);
            rig.settle(300);
            EXPECT_EQ(rig.take(), std::vector<uint32_t>{2});
        },
        true, 8000000);
}

TEST(ZerxProc, PropertiesAndTheMetadataSize) {
    withClient(
        [](CVektClient&, Service&) {
            FrameRig rig(2);
            const CAICamProcZerx2::ControlBlock& cb = *rig.f->Control(2);
            EXPECT_EQ(rig.f->MetaDataSize(), 12672u);
            rig.property(0x1B02, 1u << 3);
            EXPECT_EQ(rig.f->MetaDataSize(), 3019264u);
            EXPECT_EQ(rig.f->Control(0)->metaEnableReplay, 1);
            rig.property(0x1B02, 0);
            EXPECT_EQ(rig.f->MetaDataSize(), 12672u);
            // Saliency: 255 turns both switches off; 0 keeps the network on.
            rig.property(0x1B18, 255);
            EXPECT_EQ(cb.enableSaliency + cb.enableSaliencyHW, 0);
            rig.property(0x1B18, 0);
            EXPECT_EQ(cb.enableSaliency, 0);
            EXPECT_EQ(cb.enableSaliencyHW, 1);
            // The attribute switch is the offline test's while that runs.
            rig.property(0x1B08, 0x6);
            EXPECT_EQ(cb.enableAttrOfflineTest, 1);
            EXPECT_EQ(cb.enableAttr, 1);
            rig.property(0x1B14, 0);
            EXPECT_EQ(cb.enableAttr, 1);
            rig.property(0x1B08, 0);
            EXPECT_EQ(cb.enableAttr, 1);
            rig.property(0x1B14, 0);
            EXPECT_EQ(cb.enableAttr, 0);
            // Tracking modes only switch on.
            rig.property(0x1B02, 1u << 9);
            EXPECT_EQ(cb.enableTrk + cb.enableDaOnly + cb.restart, 3);
            rig.property(0x1B02, 0);
            EXPECT_EQ(cb.enableDaOnly, 1);
            rig.property(0x1B01, 2);
            EXPECT_EQ(cb.bypass, 1);
            rig.property(0x1B01, 1);
            EXPECT_EQ(cb.bypass, 0);
            EXPECT_EQ(cb.modeOne, 1);
            // A mask written before the models load is lost at the load.
            rig.property(0x1B15, 0);  // the rig's shared memory has no room for tracking
            rig.property(0x1B0D, 0x010);
            EXPECT_EQ(cb.attrMpEn, 0x010);
            rig.property(0x1B0C, 1);
            EXPECT_TRUE(rig.f->Enabled());
            EXPECT_EQ(cb.attrMpEn, 0x3FF);
            // A channel past the filter's is refused.
            EXPECT_EQ(rig.f->PropertyWrite(6, 0x1B0B, 2), 0);
            EXPECT_EQ(Camera::count("DADiv: property 0x1b0b for channel 6 refused"), 1u);
        },
        true, 6000000);
}

// The engine's link goes down: the filter's task releases the resources at
// its next frame and drops frames until a channel start rebuilds them. The
// rig's host never reuses shared memory it gave out, so the rebuild finds
// none: the frames after it are dropped too, the task goes on.
TEST(ZerxProc, ALinkDownDropsFramesUntilTheNextChannelStart) {
    withClient(
        [](CVektClient&, Service& s) {
            s.outputByte = 0;
            FrameRig rig;
            rig.property(0x1B0C, 1);
            ASSERT_TRUE(rig.f->Enabled());
            CAICamProcZerx2::IpcDownCb(rig.f.get());
            EXPECT_TRUE(rig.f->Res()->initialised);  // nothing freed on the caller's task
            rig.post(1);
            rig.settle();
            EXPECT_TRUE(rig.take().empty());
            EXPECT_FALSE(rig.f->Res()->initialised);
            EXPECT_EQ(Camera::count("DADiv: model not init."), 1u);
            rig.post(2);
            rig.settle();
            EXPECT_TRUE(rig.take().empty());
            EXPECT_TRUE(rig.poolsFull());
            rig.f->ChannelStop(rig.ch, -1);
            rig.f->ChannelStart(rig.ch);
            EXPECT_TRUE(rig.f->ReloadRequested());  // tried again at the next start
            EXPECT_FALSE(rig.f->Res()->initialised);
            EXPECT_EQ(Camera::count("DADiv: no shared memory for the network buffers"), 1u);
            rig.post(3);
            rig.settle(300);
            EXPECT_TRUE(rig.take().empty());
            EXPECT_TRUE(rig.poolsFull());
        },
        true, 6000000);
}

// An answer that names no call in flight (a late one, or another frame's)
// signals nothing; the attribute outputs follow the procedure.
TEST(ZerxProc, AnswersOfNoCallInFlightAndTheAttributeOutputs) {
    withClient(
        [](CVektClient&, Service&) {
            FrameRig rig;
            rig.property(0x1B0C, 1);
            CAICamProcZerx2::Resource& r = *rig.f->Res();
            sVektIpcProgramCallParam call = {};
            call.message.builtinProgramId = 9;
            call.message.callTag = 5;
            r.expectProgram[CAICamProcZerx2::Resource::kWaitDet] = 9;
            r.expectTag[CAICamProcZerx2::Resource::kWaitDet] = 6;
            CAICamProcZerx2::NetProcDone(&call, sizeof call, rig.f.get());
            EXPECT_NE(ZIV_semaphore_try(ruzSemaphore(r.semDet)), ZIV_ST_OK);
            EXPECT_EQ(Camera::count("answer of program 9 tag 0x5 names no call in flight"), 1u);
            call.message.callTag = 6;
            CAICamProcZerx2::NetProcDone(&call, sizeof call, rig.f.get());
            EXPECT_EQ(ZIV_semaphore_try(ruzSemaphore(r.semDet)), ZIV_ST_OK);
            CAICamProcZerx2::NetProcDone(&call, sizeof call, rig.f.get());  // the same answer twice
            EXPECT_NE(ZIV_semaphore_try(ruzSemaphore(r.semDet)), ZIV_ST_OK);
            rig.property(0x1B0D, 0x010);
            EXPECT_EQ(rig.f->AttrSetNetOutputSym(3, rig.ch), 4u);
            const sCIspSymbolBuffer& a = *r.attrSym[rig.ch];
            EXPECT_EQ(a.count, 7u);
            EXPECT_EQ(a.entries[0].size, 5u * 128);
            EXPECT_EQ(a.entries[4].size, 5u * 640);
            EXPECT_EQ(a.entries[4].offset, 0x18000u);
            EXPECT_EQ(a.entries[6].offset, 0u);
            EXPECT_EQ(rig.f->Container(rig.ch)->AttrMemory().offsets[1], 0x4000u);
        },
        true, 4000000);
}

// With replay data on, the block carries its debug block: the offset at
// 48, the section table, the snapshots taken around the networks and the
// pyramid's level records; the buffer's payload is the whole size.
TEST(ZerxProc, TheReplayDataFollowsTheBlock) {
    withClient(
        [](CVektClient&, Service& s) {
            s.outputByte = 0;
            FrameRig rig(0, false, 3019264, 1);
            rig.property(0x1B02, 1u << 3);
            EXPECT_EQ(rig.f->MetaDataSize(), 3019264u);
            rig.post(1);
            rig.settle(300);
            ruzMsg msg;
            ASSERT_EQ(rig.host.Pend(&msg, 0), 0);
            ASSERT_EQ(msg.BufferCount(), 1u);
            CBuffer* b = msg.Buffers()[0];
            EXPECT_EQ(b->BlockPayload(0), 3019264u);
            const auto* p = static_cast<const uint8_t*>(b->BlockAddress(0));
            EXPECT_EQ(at<uint32_t>(p, 48), 12672u);
            const uint8_t* d = p + 12672;
            EXPECT_EQ(at<uint32_t>(d, 0), 1u);  // the pyramid written
            EXPECT_EQ(at<uint32_t>(d, 4), 3006592u);
            EXPECT_EQ(at<uint32_t>(d, 8 + 8 * 3 + 4), 2588608u);
            const uint8_t* snap = d + 2588608;
            EXPECT_EQ(std::vector<uint8_t>(snap, snap + 6), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));
            const uint8_t* level0 = d + 256 + 1966080;
            const uint32_t record[8] = {160, 120, 192, 0, 160, 60, 192, 0};
            for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(at<uint32_t>(level0, 4 * i), record[i]) << i;
            const uint8_t* level2 = d + 2457984 + 130560;
            EXPECT_EQ(at<uint32_t>(level2, 0), 40u);
            EXPECT_EQ(at<uint32_t>(level2, 20), 15u);
            b->Release(false, false);
            EXPECT_TRUE(rig.poolsFull());
        },
        true, 6000000);
}

// The neural engine's client never comes up: the load is tried three
// times, 5 ms apart, the frame is dropped with its buffers, and the next
// frame tries again.
TEST(ZerxProc, NoClientDropsTheFrameAfterBoundedTries) {
    withClient(
        [](CVektClient&, Service&) {
            FrameRig rig;
            rig.post(1);
            rig.settle(100);
            EXPECT_FALSE(rig.f->Enabled());
            EXPECT_EQ(Camera::count("DADiv delay 5ms to re-try initialization"), 2u);
            EXPECT_EQ(Camera::count("DADiv: model not init."), 1u);
            rig.post(2);
            rig.settle(100);
            EXPECT_EQ(Camera::count("DADiv: model not init."), 2u);
            EXPECT_TRUE(rig.take().empty());
            EXPECT_TRUE(rig.poolsFull());
        },
        false, 3000000);
}

// A pyramid level larger than its debug section is not copied (its level
// record still is): the sections hold a 2560 x 2048 frame's levels, so a
// 4032 x 3024 frame's are all left out, a 1080p frame's all copied.
TEST(ZerxMeta, AReplayLevelLargerThanItsSectionIsNotCopied) {
    Camera cam;
    cam.run([] {
        MetaRig rig;
        CAICamMetaZerx2 w;
        w.Initialize(rig.frame, nullptr, 20);
        ASSERT_EQ(w.AcquireZerxMeta(&rig.pool, true), 0);
        AcFrameInput in = inputOf(4032, 3024);
        EXPECT_EQ(w.WriteReplayData(in, in.pyramid), 0);
        EXPECT_EQ(Camera::count("ZERX: pyramid level 0 (2016x1512) not copied: no room"), 1u);
        EXPECT_EQ(Camera::count("ZERX: pyramid level 2 (504x378) not copied: no room"), 1u);
        const AcFrameInput hd = inputOf(1920, 1080);
        EXPECT_EQ(w.WriteReplayData(hd, hd.pyramid), 0);
        EXPECT_EQ(Camera::count("not copied: no room"), 3u);
        EXPECT_EQ(w.WriteReplayData(in, in.pyramid), 0);
        const uint8_t* d = w.Block() + zerxmeta::kBlockBytes;
        EXPECT_EQ(at<uint32_t>(d, 0), 1u);
        EXPECT_EQ(at<uint32_t>(d + 256 + 1966080, 0), 2016u);
        EXPECT_EQ(at<uint32_t>(d + 256 + 1966080, 20), 756u);
        w.MetaBuffer()->Release(false, false);
        CAICamMetaZerx2 none;
        EXPECT_EQ(none.WriteReplayData(in, in.pyramid), -1);
    });
}

// The container's saliency schedule and the tracker state it saves for a
// replay: run, skip, run after a start; a save and a restore leave the
// tracker's memory as it was; a record is refused when null or when its
// regions would run past its data.
TEST(ZerxContainer, SaliencyScheduleAndTrackerStateRoundTrip) {
    Camera cam;
    cam.run([] {
        AcAlgorithmContainer c(false);
        ASSERT_EQ(c.StartDet(), 0);
        ASSERT_EQ(c.StartTrk(), 0);
        AcSalScheduleInfo info = {};
        std::vector<int> runs;
        for (int i = 0; i < 5; ++i) {
            c.GetSalScheduleInfo(info);
            runs.push_back(info.runSaliency);
        }
        EXPECT_EQ(runs, (std::vector<int>{1, 0, 1, 0, 1}));
        c.StartDet();
        c.GetSalScheduleInfo(info);
        EXPECT_EQ(info.runSaliency, 1);
        AcTrkNetBufferPointers& m = c.TrkMemory();
        std::vector<uint8_t> exemplar(m.exemplar.size, 0x11), kernel(m.kernel.size, 0x22);
        m.exemplar.data = exemplar.data(), m.kernel.data = kernel.data();
        auto* record = static_cast<sCIspZerxDebugTrkExtState*>(::operator new(sizeof(sCIspZerxDebugTrkExtState)));
        std::memset(record, 0xCC, sizeof *record);
        ASSERT_EQ(c.TrkSaveExtState(record), 0);
        EXPECT_GE(record->count, 2u);
        EXPECT_EQ(record->entries[0].offset, 0u);
        EXPECT_EQ(record->entries[1].offset, record->entries[0].size);
        const std::vector<uint8_t> state(reinterpret_cast<const uint8_t*>(c.TrkState()),
                                         reinterpret_cast<const uint8_t*>(c.TrkState()) + sizeof(AcTrkNodeState));
        std::fill(exemplar.begin(), exemplar.end(), 0);
        std::fill(kernel.begin(), kernel.end(), 0);
        ASSERT_EQ(c.TrkRestoreExtState(record), 0);
        EXPECT_EQ(exemplar, std::vector<uint8_t>(m.exemplar.size, 0x11));
        EXPECT_EQ(kernel, std::vector<uint8_t>(m.kernel.size, 0x22));
        EXPECT_EQ(std::memcmp(c.TrkState(), state.data(), state.size()), 0);
        EXPECT_EQ(c.TrkSaveExtState(nullptr), kAcErrArgument);
        EXPECT_EQ(c.TrkRestoreExtState(nullptr), kAcErrArgument);
        // A saved record from elsewhere whose region starts near the end:
        // refused, nothing copied.
        record->entries[1].offset = sCIspZerxDebugTrkExtState::kDataBytes - 8;
        std::fill(kernel.begin(), kernel.end(), 0);
        std::fill(exemplar.begin(), exemplar.end(), 0);
        EXPECT_EQ(c.TrkRestoreExtState(record), kAcErrArgument);
        EXPECT_EQ(exemplar, std::vector<uint8_t>(m.exemplar.size, 0));
        ::operator delete(record);
        // Detection with no network output at all: the node is told of none.
        AcResult r = {};
        sCIspSymbolBuffer det = {}, sal = {};
        det.count = 42, sal.count = 1;
        const AcDetControl control = {608, 448, 0};
        EXPECT_EQ(c.DetPostProcess(control, r, det, sal, true), 0);
        EXPECT_EQ(r.numFaces, 0u);
        c.StopTrk();
        c.StopDet();
        c.StopAttr();
    });
}

// The controller sizes each channel's detection pool with the filter's
// metadata size, and again when the host's property 0x1B02 asks for replay
// data (bit 3): 12,672 bytes, then 3,019,264.
TEST(ZerxProc, TheControllerResizesTheDetectionPool) {
    Camera c;
    std::vector<unsigned long> sizes;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            sDSCChannelInfo* r = msc.Channel(0);
            ASSERT_NE(r, nullptr);
            msc.ChannelSetupBase(r);
            CBufferPoolDynamic* pool = r->bufferPools ? r->bufferPools[2] : nullptr;
            ASSERT_NE(pool, nullptr);
            sizes.push_back(pool->BlockSizeGet(0));
            EXPECT_EQ(msc.PropertyWrite(0, 0x1B02, 1u << 3), 0);
            sizes.push_back(pool->BlockSizeGet(0));
            EXPECT_EQ(msc.Flow()->DetectionNetworkGet()->MetaDataSize(), 3019264u);
            EXPECT_EQ(msc.PropertyWrite(0, 0x1B02, 0), 0);
            sizes.push_back(pool->BlockSizeGet(0));
            msc.ChannelTearDownBase(r);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(sizes, (std::vector<unsigned long>{12672, 3019264, 12672}));
}

}  // namespace
}  // namespace vekttest
