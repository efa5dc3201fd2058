// The depth filter's rear pair on the camera board: rear frames sent on
// pin 1 of their channels as the video flow's sync output sends them are
// paired by sync tag (the first kept until its partner comes, an older
// frame dropped, a newer one from either camera replacing the kept half),
// the pair runs the engine once and its outputs reach the sink's pin; the
// pair's calibration is made from the lens pair's distortion model; the
// stereo calibration processor's answers are applied by the pair's rules.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

constexpr unsigned W = 640, H = 480;
// The engine's rear passes read 16-bit samples (the same read format as
// the unpacked infrared frames) at the models' sizes with their margins.
constexpr unsigned long kStride = 2 * 704, kRows = 544;
constexpr unsigned long kFrameBytes = kStride * kRows, kMetaBytes = sizeof(sMetaData);
constexpr unsigned long kOutBytes = 2ul * W * H, kOutStride = 2ul * W, kHostBytes = 1024, kAlign = 64, kNoStride = 0;
constexpr unsigned long kWide = 0, kTele = 1, kSuperWide = 4;

struct EngineMemory {
    void* p;
    explicit EngineMemory(unsigned long bytes) : p(CPDEDrv::allocateAligneddMem(bytes, 64)) {}
    ~EngineMemory() { CPDEDrv::aligned_free(p); }
};

struct Rear {
    static constexpr unsigned long kFrames = 6, kOuts = 2, kSlack = 64;
    EngineMemory frameMemory{kFrames * (kFrameBytes + kSlack)}, outMemory{3 * kOuts * (kOutBytes + kSlack)};
    CBufferPoolStatic frames{"RearFrames", nullptr, frameMemory.p, kFrames*(kFrameBytes + kSlack), kFrames, 1,
                             &kFrameBytes, &kAlign, &kStride};
    uint8_t* outBase = static_cast<uint8_t*>(outMemory.p);
    CBufferPoolStatic dx{"RearDx",   nullptr, outBase,    kOuts*(kOutBytes + kSlack), kOuts, 1,
                         &kOutBytes, &kAlign, &kOutStride};
    CBufferPoolStatic dy{
        "RearDy", nullptr,    outBase + kOuts*(kOutBytes + kSlack), kOuts*(kOutBytes + kSlack), kOuts, 1, &kOutBytes,
        &kAlign,  &kOutStride};
    CBufferPoolStatic normDx{"RearNormDx",
                             nullptr,
                             outBase + 2 * kOuts*(kOutBytes + kSlack),
                             kOuts*(kOutBytes + kSlack),
                             kOuts,
                             1,
                             &kOutBytes,
                             &kAlign,
                             &kOutStride};
    CBufferPoolStatic metas{"RearMeta", nullptr, 16, 1, &kMetaBytes, &kAlign, &kNoStride};
    CBufferPoolStatic hosts{"RearHost", nullptr, 16, 1, &kHostBytes, &kAlign, &kNoStride};
    CPipe in[5] = {{"VFlowSyncBufOut0", nullptr, 8},
                   {"VFlowSyncBufOut1", nullptr, 8},
                   {"unused", nullptr, 1},
                   {"unused", nullptr, 1},
                   {"VFlowSyncBufOut4", nullptr, 8}};
    CPipe sink{"PDE2Sink", nullptr, 8}, answers{"PCEALGO2PDE", nullptr, 4};
    CObject reader{"Reader", nullptr};
    CPDEProc pde{"PDE", nullptr};

    Rear() {
        sink.AttachFilter(&reader);
        for (unsigned long ch : {kWide, kTele, kSuperWide}) {
            pde.BindInput(ch, 0, 1, &in[ch]);
            pde.BindOutput(ch, 0, 0, &sink);
            pde.BindBufferPool(ch, 0, 0, &dx);
            pde.BindBufferPool(ch, 0, 1, &dy);
            pde.BindBufferPool(ch, 0, 3, &normDx);
            pde.ChannelStart(ch);
        }
        pde.BindInput(kWide, 0, 5, &answers);
    }
    ~Rear() {
        for (unsigned long ch : {kWide, kTele, kSuperWide}) {
            pde.ChannelStop(ch, -1);
            pde.BindInput(ch, 0, 1, nullptr);
            pde.BindOutput(ch, 0, 0, nullptr);
            for (unsigned long p : {0ul, 1ul, 3ul}) pde.BindBufferPool(ch, 0, p, nullptr);
        }
        pde.BindInput(kWide, 0, 5, nullptr);
        Drain();
    }
    bool ok() const { return frameMemory.p && outMemory.p; }
    static constexpr uint32_t kFirstSection = 240;
    uint32_t hostSections = 0;
    // What a camera's frame shows (kFrameBytes at kStride), when set; no
    // frame at all (as the sync output posts it without a vision picture).
    void (*picture)(unsigned long ch, uint8_t* frame) = nullptr;
    bool noPicture = false;
    // The host metadata's depth section (its offset at 196; 0 none), and
    // the host metadata of the sink's last message.
    uint32_t depthSectionAt = 0;
    uint32_t pceAreaAt = 0;  // the depth engine's input area (its offset at 148)
    std::vector<uint8_t> lastHost;
    // A camera's model as its record carries it: a 4:3 crop of a 4032 x
    // 3024 picture, 1.12 um pixels, the centre, a pin-hole focal length.
    struct Model {
        uint16_t crop[4] = {16, 12, 4000, 3000};
        float centre[2] = {2016, 1512};
        float pixelMm = 0.00112f;
        double focalMm = 4.25;
        bool tables = false;  // the GDC tables a rear pair camera's set-up publishes
        uint16_t calibrationId = 0, focusMoving = 0;
    };
    static void Fill(sMetaData& m, const Model& c) {
        memcpy(m.pdeCrop, c.crop, sizeof m.pdeCrop);
        m.principalPoint[0][0] = c.centre[0], m.principalPoint[0][1] = c.centre[1];
        m.pixelScale = c.pixelMm;
        m.focalLengthQ16[0] = static_cast<uint32_t>(c.focalMm * 65536);
        m.calibrationId = c.calibrationId, m.focusMoving = c.focusMoving;
        if (c.tables)
            for (uint32_t i = 0; i < sMetaData::kGdcEntries; ++i) {
                const float r = 10.0f * i;
                m.pdeGdcTableX[i] = r * (1 + 1e-8f * r * r), m.pdeGdcTableY[i] = r;
            }
    }
    // A rear frame as the sync output posts it: the frame, its record, the
    // host metadata.
    void Send(unsigned long ch, uint32_t tag, bool mp = false, const Model* model = nullptr,
              CBufferPool* hostPool = nullptr) {
        CBuffer* b[3] = {frames.Get(0), metas.Get(0), (hostPool ? hostPool : &hosts)->Get(0)};
        ASSERT_TRUE(b[0] && b[1] && b[2]);
        sMetaData m{};
        m.channel = ch;
        m.frameNumber = tag;
        m.syncTag = tag | 1u << 31;
        m.width = W, m.height = H;
        m.pairSelector = mp ? 1 : 0;
        if (model) Fill(m, *model);
        memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        memset(b[2]->BlockAddress(0), 0, b[2]->BlockSize(0));
        if (depthSectionAt) memcpy(static_cast<uint8_t*>(b[2]->BlockAddress(0)) + 196, &depthSectionAt, 4);
        if (pceAreaAt) memcpy(static_cast<uint8_t*>(b[2]->BlockAddress(0)) + 148, &pceAreaAt, 4);
        if (picture) picture(ch, static_cast<uint8_t*>(b[0]->BlockAddress(0)));
        if (hostSections) {
            // Sections as the host lays them out: the count, the first
            // section's offset and 780 bytes of it.
            uint8_t* h = static_cast<uint8_t*>(b[2]->BlockAddress(0));
            const uint32_t first = kFirstSection;
            memcpy(h + 16, &hostSections, 4);
            memcpy(h + 20, &first, 4);
            memset(h + first, 0x5A, 780);
        }
        if (noPicture) b[0]->Release(false, false), b[0] = nullptr;
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(tag, 3, b));
        ASSERT_EQ(in[ch].Post(&msg, 0), 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
    }
    static void settle(int rounds = 8) {
        for (int i = 0; i < rounds; ++i) ZIV_scheduler_pause(5000);
    }
    // The sink's messages: their count; the buffers given back.
    unsigned Drain() {
        unsigned n = 0;
        ruzMsg m;
        while (sink.Pend(&m, 0) == 0) {
            ++n;
            if (CBuffer* h = m.BufferCount() ? m.Buffers()[0] : nullptr; h && h->BlockAddress(0))
                lastHost.assign(static_cast<uint8_t*>(h->BlockAddress(0)),
                                static_cast<uint8_t*>(h->BlockAddress(0)) + h->BlockSize(0));
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        }
        return n;
    }
    bool AllBack() {
        return frames.BufferInPoolGet() == static_cast<long>(kFrames) && metas.BufferInPoolGet() == 16 &&
               hosts.BufferInPoolGet() == 16 && dx.BufferInPoolGet() == static_cast<long>(kOuts) &&
               dy.BufferInPoolGet() == static_cast<long>(kOuts) && normDx.BufferInPoolGet() == static_cast<long>(kOuts);
    }
};

TEST(PDERear, FramesPairBySyncTagAndThePairRunsOnce) {
    Engine e;
    e.run([&] {
        Rear r;
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        CPDEFrames* f = r.pde.Frames();
        // The wide frame waits for its tele partner; nothing runs.
        r.Send(kWide, 10);
        r.settle(1);
        EXPECT_TRUE(f->RearStored());
        EXPECT_EQ(f->RearStoredTag(), 10u);
        EXPECT_FALSE(f->Busy());
        // A tele frame older than the kept half is dropped at once.
        r.Send(kTele, 9);
        r.settle(1);
        EXPECT_EQ(f->Declined(), 1u);
        EXPECT_EQ(f->RearStoredTag(), 10u);
        EXPECT_EQ(r.frames.BufferInPoolGet(), static_cast<long>(Rear::kFrames) - 1);
        // Its partner completes the pair. The records bring no camera
        // model (no focal length or scale), so the engine's calibration
        // reader refuses the pair's models: the pair is declined and gives
        // back both frames and the outputs the first one took.
        fwtest::gPrinted.clear();
        r.Send(kTele, 10);
        r.settle();
        EXPECT_FALSE(f->RearStored());
        EXPECT_EQ(f->RunsStarted(), 0u);
        EXPECT_EQ(f->Declined(), 2u);
        EXPECT_EQ(Camera::count("depth calibration refused"), 1u);
        EXPECT_EQ(r.Drain(), 0u);
        EXPECT_TRUE(r.AllBack());
    });
}

TEST(PDERear, ANewerFrameReplacesTheKeptHalfAndAStrangerIsDeclined) {
    Engine e;
    e.run([&] {
        Rear r;
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        CPDEFrames* f = r.pde.Frames();
        // The kept wide frame's tele partner was lost: the next tele frame
        // takes its place; a newer one of the same camera replaces that
        // (the tags count modulo 2^24), then its own wide partner comes.
        r.Send(kWide, 0xFFFFFE);
        r.Send(kTele, 0xFFFFFF);
        r.settle(1);
        EXPECT_TRUE(f->RearStored());
        EXPECT_EQ(f->RearStoredChannel(), kTele);
        EXPECT_EQ(f->RearStoredTag(), 0xFFFFFFu);
        r.Send(kTele, 0);
        r.settle(1);
        EXPECT_EQ(f->RearStoredTag(), 0u);
        EXPECT_EQ(f->Declined(), 0u);
        r.Send(kWide, 0);
        r.settle();
        EXPECT_FALSE(f->RearStored());  // paired (and declined: no camera models)
        EXPECT_EQ(f->Declined(), 1u);
        // A wide frame of the wide/super-wide pair waits; a super-wide
        // frame of an older tag is declined and the wide one stays.
        r.Send(kWide, 31, true);
        r.Send(kSuperWide, 30);
        r.settle(1);
        EXPECT_TRUE(f->RearStored());
        EXPECT_EQ(f->RearStoredChannel(), kWide);
        EXPECT_EQ(f->RearStoredTag(), 31u);
        EXPECT_EQ(f->Declined(), 2u);
        // A stop gives back what the kept half holds.
        r.pde.ChannelStop(kWide, -1);
        EXPECT_FALSE(f->RearStored());
        EXPECT_TRUE(r.AllBack());
        r.pde.ChannelStart(kWide);
    });
}

TEST(PDERear, APairWithoutItsOutputsIsDeclinedAndGivesEverythingBack) {
    Engine e;
    e.run([&] {
        Rear r;
        ASSERT_TRUE(r.ok());
        CPDEFrames* f = r.pde.Frames();
        // No rear output configured.
        r.Send(kWide, 5);
        r.Send(kTele, 5);
        r.settle();
        EXPECT_EQ(f->RunsStarted(), 0u);
        EXPECT_EQ(f->Declined(), 1u);
        EXPECT_FALSE(f->RearStored());
        EXPECT_EQ(r.Drain(), 0u);
        EXPECT_TRUE(r.AllBack());
        // The wide/super-wide pair: the kept wide frame took the outputs,
        // its partner none; the declined pair gives them back at once.
        r.Send(kWide, 6, true);
        r.settle(1);
        EXPECT_LT(r.dx.BufferInPoolGet(), static_cast<long>(Rear::kOuts));
        r.Send(kSuperWide, 6);
        r.settle();
        EXPECT_EQ(f->Declined(), 2u);
        EXPECT_TRUE(r.AllBack());
        EXPECT_TRUE(r.AllBack());
    });
}

// The tele/wide calibration from the lens pair's model: the wide lens is
// lens 1, so with no rotation the translation between the lenses is the
// extrinsic's, turned into the engine's axes.
TEST(PDERear, TheTeleWideCalibrationComesFromTheDistortionModel) {
    Engine e;
    e.run([&] {
        CDistMultiDrv dm("DistMultiDrv");
        CDistMultiDrv* saved = CDistMultiDrv::ms_distMultiDrv;
        CDistMultiDrv::ms_distMultiDrv = &dm;
        sDistortionCompact c{};
        c.version = kDistCompact;
        c.efl = 4.0, c.radius = 3.0, c.pixelSize = 1.0;
        sDistortionCalData record;
        memcpy(&record, &c, sizeof record);
        sExtBaseCalData ext{};
        ext.version = kExtPairs;
        ext.pairs.transX[0] = 10, ext.pairs.transY[0] = -2, ext.pairs.transZ[0] = 0.5;
        ext.pairs.pairValid[0] = 1;
        dm.AddLensPair(LENS_PAIR_TELE_WIDE);
        dm.SetCalibrationData(DIST_CAM_TELE, &record, nullptr, &ext);
        dm.SetCalibrationData(DIST_CAM_WIDE, &record, nullptr, nullptr);
        {
            Rear r;
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);  // 4:3: the taller models
            r.Send(kTele, 3);
            r.settle(1);
            const uint8_t* cal = r.pde.Frames()->RearCalibration(0);
            ASSERT_TRUE(cal);
            uint32_t version;
            uint16_t width, grid;
            double rot[9], t[3], last;
            memcpy(&version, cal, 4);
            memcpy(&width, cal + 8544, 2);
            memcpy(&grid, cal + 8704, 2);
            memcpy(rot, cal + 8552, sizeof rot);
            memcpy(t, cal + 8624, sizeof t);
            memcpy(&last, cal + 4320 + 255 * 8, 8);
            EXPECT_EQ(version, 5u);
            EXPECT_EQ(width, 640u);
            EXPECT_EQ(grid, 16u);
            EXPECT_EQ(last, 1.0);
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(rot[i], i % 4 == 0 ? 1.0 : 0.0, 1e-6) << i;
            EXPECT_NEAR(t[0], -10, 1e-5);
            EXPECT_NEAR(t[1], 2, 1e-5);
            EXPECT_NEAR(t[2], -0.5, 1e-5);
            uint16_t height;
            memcpy(&height, cal + 8546, 2);
            EXPECT_EQ(height, 480u);
            // The wide frame sizes model B once.
            r.Send(kWide, 3);
            r.settle();
            memcpy(&width, r.pde.Frames()->RearCalibration(0) + 13000, 2);
            EXPECT_EQ(width, 672u);
            // The super-wide camera's model of the other pair: wider and taller.
            r.Send(kSuperWide, 4);
            r.settle(1);
            const uint8_t* wsw = r.pde.Frames()->RearCalibration(1);
            ASSERT_TRUE(wsw);
            memcpy(&width, wsw + 13000, 2);
            memcpy(&height, wsw + 13002, 2);
            EXPECT_EQ(width, 680u);
            EXPECT_EQ(height, 520u);
        }
        CDistMultiDrv::ms_distMultiDrv = saved;
    });
}

// A rear lens pair's model in the distortion manager, no rotation:
// tele/wide 10 mm apart along x (the extrinsics with the tele camera),
// wide/super-wide 10 mm along x and y, diagonally as the diagonal boards'
// passes take them (with the wide camera).
struct LensPairModel {
    CDistMultiDrv dm{"DistMultiDrv"};
    CDistMultiDrv* saved = CDistMultiDrv::ms_distMultiDrv;
    explicit LensPairModel(eLensPair pair = LENS_PAIR_TELE_WIDE) {
        CDistMultiDrv::ms_distMultiDrv = &dm;
        sDistortionCompact c{};
        c.version = kDistCompact;
        c.efl = 4.0, c.radius = 3.0, c.pixelSize = 1.0;
        sDistortionCalData record;
        memcpy(&record, &c, sizeof record);
        sExtBaseCalData ext{};
        ext.version = kExtPairs;
        ext.pairs.transX[pair] = 10;
        if (pair == LENS_PAIR_WIDE_SWIDE) ext.pairs.transY[pair] = 10;
        ext.pairs.pairValid[pair] = 1;
        dm.AddLensPair(pair);
        const bool tw = pair == LENS_PAIR_TELE_WIDE;
        dm.SetCalibrationData(tw ? DIST_CAM_TELE : DIST_CAM_WIDE, &record, nullptr, &ext);
        dm.SetCalibrationData(tw ? DIST_CAM_WIDE : DIST_CAM_SWIDE, &record, nullptr, nullptr);
    }
    ~LensPairModel() { CDistMultiDrv::ms_distMultiDrv = saved; }
};

double At(const uint8_t* c, uint32_t at) {
    double v;
    memcpy(&v, c + at, 8);
    return v;
}

// A completed tele/wide pair whose records carry their camera models runs
// the engine once over both frames, and its outputs reach the sink in one
// message; each camera's model is the record's: focal length, principal
// point less the crop's origin and scale in the pixel scale.
TEST(PDERear, ACompletedPairWithItsCameraModelsRunsTheEngineAndReachesTheSink) {
    Engine e;
    e.run([&] {
        LensPairModel pair;
        Rear r;
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        CPDEFrames* f = r.pde.Frames();
        const Rear::Model wide;
        Rear::Model tele;
        tele.focalMm = 6.8;
        tele.centre[0] = 2000;
        fwtest::gPrinted.clear();
        r.Send(kWide, 40, false, &wide);
        r.Send(kTele, 40, false, &tele);
        r.settle();
        EXPECT_EQ(Camera::count("depth calibration refused"), 0u) << fwtest::gPrinted;
        EXPECT_EQ(f->Declined(), 0u) << fwtest::gPrinted;
        EXPECT_EQ(f->RunsStarted(), 1u);
        EXPECT_EQ(f->RunsCompleted(), 1u);
        EXPECT_EQ(f->RearFrames(), 1u);
        const uint8_t* cal = f->RearCalibration(0);
        ASSERT_TRUE(cal);
        // Model A the tele camera (640 x 480), model B the wide (672 x 480).
        const double sxA = 640.0 / 4000, syA = 480.0 / 3000, sxB = 672.0 / 4000;
        EXPECT_NEAR(At(cal, 4296), 6.8, 1e-4);
        EXPECT_NEAR(At(cal, 4304), (2000 - 16) * 0.00112, 1e-6);
        EXPECT_NEAR(At(cal, 4312), (1512 - 12) * 0.00112, 1e-6);
        EXPECT_NEAR(At(cal, 4288), (sxA + syA) * 0.00112 / (2 * sxA * syA), 1e-9);
        EXPECT_NEAR(At(cal, 8752), 4.25, 1e-4);
        EXPECT_NEAR(At(cal, 8744), (sxB + syA) * 0.00112 / (2 * sxB * syA), 1e-9);
        // Tele/wide keeps its reset tables (no distortion).
        EXPECT_EQ(At(cal, 4320), 0.0);
        EXPECT_EQ(At(cal, 10824 + 255 * 8), 1.0);
        // One message on the sink's pin: the host metadata and the outputs.
        EXPECT_EQ(r.Drain(), 1u);
        EXPECT_TRUE(r.AllBack());
        // The next pair runs again.
        r.Send(kTele, 41, false, &tele);
        r.Send(kWide, 41, false, &wide);
        r.settle();
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(r.Drain(), 1u);
        EXPECT_TRUE(r.AllBack());
    });
}

// A rear pass sets its own register-update switches: the long stages an
// earlier general-process run with its option left do not leak into the
// pair's disparity factors (the tele/wide set's slope stays scaled by
// 1/32), nor the front pair's distortion switch into its calibration.
TEST(PDERear, ARearPassSetsItsOwnRegisterUpdateSwitches) {
    Engine e;
    e.run([&] {
        LensPairModel pair;
        Rear r;
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        CPDEFrames* f = r.pde.Frames();
        const Rear::Model wide;
        Rear::Model tele;
        tele.focalMm = 6.8;
        tele.centre[0] = 2000;
        double clean[2] = {}, after[2] = {};
        r.Send(kWide, 40, false, &wide);
        r.Send(kTele, 40, false, &tele);
        r.settle();
        ASSERT_EQ(f->RunsCompleted(), 1u) << fwtest::gPrinted;
        f->Driver()->GetNormalizedDxToCanoncialDisparity(&clean[0], &clean[1]);
        r.Drain();
        const sRuParams left{nullptr, 1, 1, 1, 1};
        ASSERT_TRUE(f->Driver()->SetRuParams(&left));
        f->ForceReprogram();
        r.Send(kWide, 41, false, &wide);
        r.Send(kTele, 41, false, &tele);
        r.settle();
        ASSERT_EQ(f->RunsCompleted(), 2u) << fwtest::gPrinted;
        f->Driver()->GetNormalizedDxToCanoncialDisparity(&after[0], &after[1]);
        const uint8_t* s = f->Driver()->RuSwitches();
        EXPECT_EQ(s[0] | s[1] | s[2] | s[3], 0);
        ASSERT_NE(clean[1], 0.0);
        EXPECT_DOUBLE_EQ(after[1], clean[1]);
        EXPECT_DOUBLE_EQ(after[0], clean[0]);
        EXPECT_EQ(r.Drain(), 1u);
        EXPECT_TRUE(r.AllBack());
    });
}

// The tele/wide pass writes into the outputs its tele frame's request
// holds: the tele camera's pools, whichever camera comes first (a first
// wide frame gives its own back; a first tele frame keeps its own for the
// pair). Outputs laid on the wide camera's channel alone are none.
TEST(PDERear, TheTeleWidePassTakesItsOutputsFromTheTeleCamerasPools) {
    Engine e;
    e.run([&] {
        LensPairModel pair;
        Rear r;
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        CPDEFrames* f = r.pde.Frames();
        const Rear::Model model;
        auto only = [&](unsigned long ch) {
            for (unsigned long c : {kWide, kTele, kSuperWide}) {
                r.pde.BindBufferPool(c, 0, 0, c == ch ? &r.dx : nullptr);
                r.pde.BindBufferPool(c, 0, 1, c == ch ? &r.dy : nullptr);
                r.pde.BindBufferPool(c, 0, 3, c == ch ? &r.normDx : nullptr);
            }
        };
        only(kTele);
        r.Send(kWide, 50, false, &model);
        r.Send(kTele, 50, false, &model);
        r.settle();
        r.Send(kTele, 51, false, &model);
        r.Send(kWide, 51, false, &model);
        r.settle();
        EXPECT_EQ(f->Declined(), 0u) << fwtest::gPrinted;
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(r.Drain(), 2u);
        EXPECT_TRUE(r.AllBack());
        only(kWide);
        for (uint32_t tag : {52u, 53u}) {
            r.Send(tag == 52 ? kWide : kTele, tag, false, &model);
            r.Send(tag == 52 ? kTele : kWide, tag, false, &model);
            r.settle();
        }
        EXPECT_EQ(f->Declined(), 2u);
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(r.Drain(), 0u);
        EXPECT_TRUE(r.AllBack());
    });
}

// Pairs whose frames come without their picture (a sync record without
// the vision picture): declined, the first said, all counted, everything
// back.
TEST(PDERear, PairsWhoseFramesComeWithoutTheirPictureAreDeclinedAndCounted) {
    Engine e;
    e.run([&] {
        LensPairModel pair;
        Rear r;
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        CPDEFrames* f = r.pde.Frames();
        const Rear::Model model;
        r.noPicture = true;
        fwtest::gPrinted.clear();
        for (uint32_t tag = 7; tag < 10; ++tag) {
            r.Send(kWide, tag, false, &model), r.Send(kTele, tag, false, &model);
            r.settle(2);
        }
        EXPECT_EQ(f->RunsStarted(), 0u);
        EXPECT_EQ(f->RearFramesIn(), 6u);
        EXPECT_EQ(f->RearWithoutPicture(), 3u);
        EXPECT_EQ(Camera::count("rear pair 7: a frame without its picture: declined (further ones counted)"), 1u);
        EXPECT_EQ(Camera::count("without its picture"), 1u);
        EXPECT_EQ(r.Drain(), 0u);
        EXPECT_TRUE(r.AllBack());
        // With their pictures the next pair runs.
        r.noPicture = false;
        r.Send(kWide, 10, false, &model), r.Send(kTele, 10, false, &model);
        r.settle();
        EXPECT_EQ(f->RunsCompleted(), 1u);
        EXPECT_EQ(r.Drain(), 1u);
        EXPECT_TRUE(r.AllBack());
    });
}

// The depth engine's input into the host metadata's area (its offset at
// byte 148): each rear frame's picture after the area's first word, the
// pair's calibration 1438212 bytes in, in the request's (the tele
// frame's) host metadata; a buffer too short for either gets neither,
// and one without a depth section gets no shift word either.
TEST(PDERear, TheFramesPictureAndThePairsCalibrationGoIntoTheHostsInputArea) {
    Engine e;
    e.run([&] {
        LensPairModel pair;
        Rear r;
        ASSERT_TRUE(r.ok());
        static constexpr unsigned long kAreaAt = 4096, kBig = kAreaAt + 1438212 + 13128;
        CBufferPoolStatic big{"RearHostBig", nullptr, 4, 1, &kBig, &kAlign, &kNoStride};
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        CPDEFrames* f = r.pde.Frames();
        const Rear::Model model;
        r.pceAreaAt = kAreaAt;
        r.picture = [](unsigned long ch, uint8_t* p) { memset(p, ch == kTele ? 0x7E : 0x3C, kFrameBytes); };
        r.Send(kWide, 20, false, &model, &big), r.Send(kTele, 20, false, &model, &big);
        r.settle();
        ASSERT_EQ(f->RunsCompleted(), 1u);
        EXPECT_EQ(r.Drain(), 1u);
        ASSERT_EQ(r.lastHost.size(), kBig);
        const uint8_t* h = r.lastHost.data();
        EXPECT_TRUE(std::all_of(h + kAreaAt + 4, h + kAreaAt + 4 + kFrameBytes, [](uint8_t v) { return v == 0x7E; }));
        EXPECT_EQ(memcmp(h + kAreaAt + 1438212, f->RearCalibration(0), 13128), 0);
        // The fixture's 1024-byte host metadata holds neither, and an area
        // over the word naming it is none: both left alone.
        struct Case {
            uint32_t at;
            bool bigBuffer;
        };
        for (const Case c : {Case{kAreaAt, false}, Case{64, true}, Case{148, true}}) {
            r.lastHost.clear();
            r.pceAreaAt = c.at;
            CBufferPool* pool = c.bigBuffer ? &big : nullptr;
            r.Send(kWide, 21 + c.at, false, &model, pool), r.Send(kTele, 21 + c.at, false, &model, pool);
            r.settle();
            EXPECT_EQ(r.Drain(), 1u);
            ASSERT_EQ(r.lastHost.size(), c.bigBuffer ? kBig : 1024u);
            EXPECT_TRUE(std::all_of(r.lastHost.begin() + 152, r.lastHost.end(), [](uint8_t v) { return v == 0; }))
                << c.at;
        }
        EXPECT_TRUE(r.AllBack());
        EXPECT_EQ(big.BufferInPoolGet(), 4);
    });
}

// A wide/super-wide pair on a board of one pass with the stereo
// calibration processor's side bound: `lists` matched-point lists (pool 11
// of both cameras), two request buffers (pool 10), its pipe (pin 6).
struct GmsRig {
    static constexpr unsigned long kPointsBytes = 64064, kRequestBytes = 13160;
    LensPairModel lenses{LENS_PAIR_WIDE_SWIDE};
    Rear r;
    CBufferPoolStatic points, requests{"GmsRequests", nullptr, 2, 1, &kRequestBytes, &kAlign, &kNoStride};
    CPipe pce{"PDE2PCEAlgo", nullptr, 4};
    CObject reader{"PceReader", nullptr};
    Rear::Model model;
    explicit GmsRig(unsigned long lists) : points{"RearPoints", nullptr, lists, 1, &kPointsBytes, &kAlign, &kNoStride} {
        pce.AttachFilter(&reader);
        for (unsigned long ch : {kWide, kSuperWide}) r.pde.BindBufferPool(ch, 0, 11, &points);
        r.pde.BindBufferPool(kWide, 0, 10, &requests);
        r.pde.BindOutput(kWide, 0, 6, &pce);
        r.pde.Frames()->BoardSet(225);
        r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0});
        model.tables = true;
    }
    ~GmsRig() {
        r.pde.BindOutput(kWide, 0, 6, nullptr);
        for (unsigned long ch : {kWide, kSuperWide}) r.pde.BindBufferPool(ch, 0, 11, nullptr);
        r.pde.BindBufferPool(kWide, 0, 10, nullptr);
    }
};

// The wide/super-wide pair on a board of one pass: the records' models and
// GDC tables make the pair's calibration, the pair runs and reaches the
// sink, and its matched points go to the stereo calibration processor
// with the request; while that request is outstanding the next pair's is
// skipped, and the answer (its tag) lets the one after go.
TEST(PDERear, AWideSuperWidePairRunsAndAsksTheCalibrationProcessorOneRequestAtATime) {
    Engine e;
    e.run([&] {
        GmsRig g(3);
        ASSERT_TRUE(g.r.ok());
        Rear& r = g.r;
        CPipe& pce = g.pce;
        CPDEFrames* f = r.pde.Frames();
        Rear::Model& model = g.model;
        Rear::Model superWideModel = model;
        auto pair = [&](uint32_t tag) {
            r.Send(kWide, tag, true, &model);
            r.Send(kSuperWide, tag, false, &superWideModel);
            r.settle();
        };
        uint32_t dumps = ~0u;
        uint16_t shift = 0;
        auto takeRequest = [&](uint32_t& tag, uint16_t& height, uint8_t& pairFlag, uint16_t& width) {
            ruzMsg m;
            if (pce.Pend(&m, 0) != 0) return false;
            EXPECT_EQ(m.BufferCount(), 2u);
            const uint8_t* q = static_cast<const uint8_t*>(m.Buffers()[0]->BlockAddress(0));
            memcpy(&tag, q, 4);
            memcpy(&height, q + 16, 2);
            memcpy(&shift, q + 20, 2);
            pairFlag = q[22];
            memcpy(&width, q + 24 + 13000, 2);
            memcpy(&dumps, q + 13152, 4);
            for (uint64_t i = 0; i < m.BufferCount(); ++i) m.Buffers()[i]->Release(false, false);
            return true;
        };
        fwtest::gPrinted.clear();
        pair(50);
        EXPECT_EQ(f->RunsCompleted(), 1u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("Superwide overlap intrinsics not valid"), 1u);
        // The super-wide camera's tables: the record's, times its scale.
        const uint8_t* cal = f->RearCalibration(1);
        ASSERT_TRUE(cal);
        const double sx = 680.0 / 4000, sy = 520.0 / 3000, scale = (sx + sy) * 0.00112 / (2 * sx * sy);
        EXPECT_NEAR(At(cal, 8744), scale, 1e-9);
        EXPECT_NEAR(At(cal, 8776 + 8 * 100), 1000 * (1 + 1e-8 * 1e6) * scale, 1e-6);
        EXPECT_NEAR(At(cal, 10824 + 8 * 100), 1000 * scale, 1e-6);
        EXPECT_EQ(r.Drain(), 1u);
        uint32_t tag = 0;
        uint16_t height = 0, width = 0;
        uint8_t pairFlag = 9;
        ASSERT_TRUE(takeRequest(tag, height, pairFlag, width));
        EXPECT_EQ(tag, 50u);
        EXPECT_EQ(height, 480u);
        EXPECT_EQ(pairFlag, 0u);
        EXPECT_EQ(width, 680u);
        EXPECT_EQ(dumps, 0u);  // no dump flags
        // Outstanding: the next pair runs but asks nothing.
        pair(51);
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(f->GmsRequests(), 1u);
        EXPECT_EQ(f->GmsSkips(), 1u);
        EXPECT_FALSE(takeRequest(tag, height, pairFlag, width));
        // The answer for 50 ends it.
        uint8_t a[40] = {};
        const double inverse = 1.0;
        const uint16_t cid = 3;
        const uint32_t answered = 50, lensPair = 1;
        memcpy(a + 16, &inverse, 8);
        memcpy(a + 24, &cid, 2);
        memcpy(a + 28, &answered, 4);
        memcpy(a + 36, &lensPair, 4);
        ruzMsg m;
        ASSERT_TRUE(m.SetData(0, sizeof a, a));
        ASSERT_EQ(r.answers.Post(&m, 0), 0);
        r.settle(1);
        EXPECT_EQ(f->GmsTotals().cid, 3u);
        // With dump flags B due (period 0) the request carries them for
        // the processor's own dumps, and the trigger writes its line: the
        // super-wide crop, the wide crop, the wide focus, the shift.
        T2hHost host(e.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        const uint32_t flagsB = 1u << 12 | 1u << 17;
        ASSERT_EQ(r.pde.PropertyWrite(kWide, 0x4015, flagsB), 0);
        ASSERT_EQ(r.pde.PropertyWrite(kWide, 0x4014, 0), 0);
        superWideModel.crop[0] = 32, superWideModel.crop[1] = 24, superWideModel.crop[2] = 3968;
        superWideModel.crop[3] = 2976;
        pair(52);
        EXPECT_EQ(f->GmsRequests(), 2u);
        ASSERT_TRUE(takeRequest(tag, height, pairFlag, width));
        EXPECT_EQ(tag, 52u);
        EXPECT_EQ(dumps, flagsB);
        {
            auto& files = host.peer.files();
            ASSERT_EQ(files.count("PDE-SDOF-00000034-GMS.txt"), 1u);
            const std::vector<uint8_t>& t = files["PDE-SDOF-00000034-GMS.txt"];
            const std::string line(t.begin(), t.end());
            const std::string head =
                "Slave-CROP=32,24,3968,2976, Master-CROP=16,12,4000,3000 WideFOCUS=0, RefOffsetX " +
                std::to_string(static_cast<int16_t>(shift)) + ", A(offset)=";
            EXPECT_EQ(line.substr(0, head.size()), head) << line;
            EXPECT_NE(line.find(", B(multiplier)="), std::string::npos) << line;
            EXPECT_EQ(line.back(), '\n');
        }
        ASSERT_EQ(r.pde.PropertyWrite(kWide, 0x4015, 0), 0);
        ASSERT_EQ(r.pde.PropertyWrite(kWide, 0x4014, 4), 0);
        delete rpc;
        EXPECT_EQ(Camera::count("Superwide overlap intrinsics not valid"), 1u);  // said once
        EXPECT_EQ(r.Drain(), 2u);
        EXPECT_TRUE(r.AllBack());
        // 52 is outstanding; a stop powers the engine down and forgets it
        // (its answer may never come), so the next pair asks again.
        r.pde.ChannelStop(kSuperWide, -1);
        r.pde.ChannelStart(kSuperWide);
        EXPECT_EQ(f->GmsTotals().cid, 0u);
        pair(53);
        EXPECT_EQ(f->GmsRequests(), 3u);
        ASSERT_TRUE(takeRequest(tag, height, pairFlag, width));
        EXPECT_EQ(tag, 53u);
        EXPECT_EQ(r.Drain(), 1u);
        EXPECT_TRUE(r.AllBack());
    });
}

// The matched-point list goes with the request and is the processor's
// until it gives it back; a run meanwhile uses the filter's own list (and
// asks nothing), and the run after the list is back asks again.
TEST(PDERear, AListStillWithTheProcessorDoesNotStopTheGmsLoop) {
    Engine e;
    e.run([&] {
        GmsRig g(1);
        ASSERT_TRUE(g.r.ok());
        Rear& r = g.r;
        CPipe& pce = g.pce;
        CBufferPoolStatic& points = g.points;
        CPDEFrames* f = r.pde.Frames();
        Rear::Model& model = g.model;
        unsigned sunk = 0;
        auto pair = [&](uint32_t tag) {
            r.Send(kWide, tag, true, &model);
            r.Send(kSuperWide, tag, false, &model);
            r.settle();
            sunk += r.Drain();
        };
        auto answer = [&](uint32_t tag) {
            uint8_t a[40] = {};
            const double inverse = 1.0;
            const uint32_t lensPair = 1;
            memcpy(a + 16, &inverse, 8);
            memcpy(a + 28, &tag, 4);
            memcpy(a + 36, &lensPair, 4);
            ruzMsg m;
            ASSERT_TRUE(m.SetData(0, sizeof a, a));
            ASSERT_EQ(r.answers.Post(&m, 0), 0);
            r.settle(1);
        };
        pair(80);
        EXPECT_EQ(f->GmsRequests(), 1u);
        ruzMsg held;
        ASSERT_EQ(pce.Pend(&held, 0), 0);  // the processor keeps the list a while
        answer(80);
        pair(81);  // the pool's one list is away: the filter's own
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(f->GmsRequests(), 1u);
        for (uint64_t i = 0; i < held.BufferCount(); ++i) held.Buffers()[i]->Release(false, false);
        EXPECT_EQ(points.BufferInPoolGet(), 1);
        pair(82);
        EXPECT_EQ(f->RunsCompleted(), 3u);
        EXPECT_EQ(f->GmsRequests(), 2u);
        ruzMsg m;
        ASSERT_EQ(pce.Pend(&m, 0), 0);
        for (uint64_t i = 0; i < m.BufferCount(); ++i) m.Buffers()[i]->Release(false, false);
        EXPECT_EQ(sunk, 3u);
        EXPECT_TRUE(r.AllBack());
    });
}

// With output flag bit 3 the pair's normalised disparity goes into an
// internal buffer and on to the GDR filter of the wide camera's channel,
// with the frame, the record and the outputs (not to the sink). A
// diagonal board's first pass runs into the two tiled intermediates; its
// second pass cannot be computed from a rear calibration (its depth
// conversion takes the projector's baseline and the plane distance, which
// a rear calibration does not carry), so the pair ends declined and gives
// everything back.
TEST(PDERear, WithTheGdrFlagTheDisparityGoesToTheGdrFilterAndADiagonalPairStopsAfterItsFirstPass) {
    Engine e;
    e.run([&] {
        LensPairModel lenses(LENS_PAIR_WIDE_SWIDE);
        Rear r;
        ASSERT_TRUE(r.ok());
        constexpr unsigned long kNormDxBytes = 614400, kNormDxStride = 2 * W;
        EngineMemory internalMemory{2 * (kNormDxBytes + 64)};
        ASSERT_TRUE(internalMemory.p);
        CBufferPoolStatic internal{"NormDxInternal", nullptr, internalMemory.p, 2 * (kNormDxBytes + 64), 2, 1,
                                   &kNormDxBytes,    &kAlign, &kNormDxStride};
        CPipe gdr{"PDE2GDRProc", nullptr, 4};
        CObject reader{"GdrReader", nullptr};
        gdr.AttachFilter(&reader);
        r.pde.BindBufferPool(kWide, 0, 12, &internal);
        r.pde.BindOutput(kWide, 0, 7, &gdr);
        CPDEFrames* f = r.pde.Frames();
        f->BoardSet(225);
        Rear::Model model;
        model.tables = true;
        constexpr uint32_t kGdrFlag = 1u << 3;
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, kGdrFlag}), 0);
        // The GDR filter's dumps: flags A with the period of flags B.
        ASSERT_EQ(r.pde.PropertyWrite(kWide, 0x4013, 1u << 15), 0);
        ASSERT_EQ(r.pde.PropertyWrite(kWide, 0x4014, 3), 0);
        fwtest::gPrinted.clear();
        r.Send(kWide, 60, true, &model);
        r.Send(kSuperWide, 60, false, &model);
        r.settle();
        EXPECT_EQ(f->RunsCompleted(), 1u) << fwtest::gPrinted;
        EXPECT_EQ(r.Drain(), 0u);  // the sink hears from the GDR filter, not from here
        ruzMsg m;
        ASSERT_EQ(gdr.Pend(&m, 0), 0);
        ASSERT_EQ(m.BufferCount(), 9u);
        ASSERT_TRUE(m.Buffers()[0] && m.Buffers()[1] && m.Buffers()[2]);
        EXPECT_EQ(m.Buffers()[1]->BlockSize(0), kNormDxBytes);  // the internal disparity
        EXPECT_EQ(m.Buffers()[2]->BlockSize(0), kMetaBytes);    // the wide frame's record
        uint32_t code, tag;
        memcpy(&code, m.Extra(), 4);
        memcpy(&tag, m.Extra() + 4, 4);
        EXPECT_EQ(code, 9u);
        EXPECT_EQ(tag, 60u);
        uint32_t dumps[2];
        memcpy(dumps, m.Extra() + 12, sizeof dumps);
        EXPECT_EQ(dumps[0], 1u << 15);
        EXPECT_EQ(dumps[1], 3u);
        EXPECT_EQ(m.Extra()[20], 0u);  // one pass: not rotated
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        EXPECT_TRUE(r.AllBack());
        EXPECT_EQ(internal.BufferInPoolGet(), 2);
        // A diagonal board: the first pass runs, the second is refused.
        f->BoardSet(226);
        r.Send(kWide, 61, true, &model);
        r.Send(kSuperWide, 61, false, &model);
        r.settle();
        EXPECT_EQ(f->RunsStarted(), 2u);
        EXPECT_EQ(f->RunsCompleted(), 2u);
        EXPECT_EQ(f->Declined(), 1u);
        EXPECT_EQ(Camera::count("second diagonal pass of frame 61 not started"), 1u);
        EXPECT_EQ(r.Drain(), 0u);
        EXPECT_NE(gdr.Pend(&m, 0), 0);
        EXPECT_TRUE(r.AllBack());
        r.pde.BindOutput(kWide, 0, 7, nullptr);
        r.pde.BindBufferPool(kWide, 0, 12, nullptr);
    });
}

// Out-of-bound depth on the wide camera's channel: its host metadata is
// condensed into the pool-9 buffer (header, count, the first section
// right after the offsets, the depth section's place after it), which the
// pair's run then uses as its metadata, the frame's own given back; a
// section count the host metadata cannot hold condenses nothing.
TEST(PDERear, OutOfBoundDepthCondensesTheHostMetadataIntoItsOwnBuffer) {
    Engine e;
    e.run([&] {
        LensPairModel lenses(LENS_PAIR_WIDE_SWIDE);
        Rear r;
        ASSERT_TRUE(r.ok());
        constexpr unsigned long kBoundsBytes = 2048;
        CBufferPoolStatic bounds{"DepthMeta", nullptr, 4, 1, &kBoundsBytes, &kAlign, &kNoStride};
        for (unsigned long ch : {kWide, kSuperWide}) r.pde.BindBufferPool(ch, 0, 9, &bounds);
        CPDEFrames* f = r.pde.Frames();
        f->BoardSet(225);
        ASSERT_EQ(r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0}), 0);
        ASSERT_EQ(r.pde.EnableOutOfBoundDepth(kWide, true), 0);
        EXPECT_EQ(r.pde.EnableOutOfBoundDepth(6, true), -1);
        Rear::Model model;
        model.tables = true;
        r.hostSections = 50;  // the depth section's offset (at 196) among them
        r.Send(kWide, 70, true, &model);
        r.Send(kSuperWide, 70, false, &model);
        r.settle();
        EXPECT_EQ(f->RunsCompleted(), 1u);
        ruzMsg m;
        ASSERT_EQ(r.sink.Pend(&m, 0), 0);
        CBuffer* meta = m.Buffers()[0];
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->BlockSize(0), kBoundsBytes);  // the condensed copy
        EXPECT_EQ(meta, m.Buffers()[6]);
        const uint8_t* c = static_cast<const uint8_t*>(meta->BlockAddress(0));
        uint32_t count, first, depth;
        memcpy(&count, c + 16, 4);
        memcpy(&first, c + 20, 4);
        memcpy(&depth, c + 196, 4);
        EXPECT_EQ(count, 50u);
        EXPECT_EQ(first, 220u);
        EXPECT_EQ(depth, 1000u);
        EXPECT_EQ(c[220], 0x5A);
        EXPECT_EQ(c[220 + 779], 0x5A);
        EXPECT_NE(c[220 + 780], 0x5A);
        for (uint64_t i = 0; i < m.BufferCount(); ++i)
            if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
        EXPECT_TRUE(r.AllBack());
        EXPECT_EQ(bounds.BufferInPoolGet(), 4);
        // A count the host metadata cannot hold, or one without the depth
        // section's offset: its own metadata goes on.
        uint32_t tag = 71;
        for (uint32_t sections : {0x40000000u, 44u}) {
            r.hostSections = sections;
            fwtest::gPrinted.clear();
            r.Send(kWide, tag, true, &model);
            r.Send(kSuperWide, tag, false, &model);
            ++tag;
            r.settle();
            EXPECT_EQ(Camera::count("not condensed"), 1u) << sections;
            ASSERT_EQ(r.sink.Pend(&m, 0), 0);
            EXPECT_EQ(m.Buffers()[0]->BlockSize(0), kHostBytes);
            for (uint64_t i = 0; i < m.BufferCount(); ++i)
                if (CBuffer* x = m.Buffers()[i]) x->Release(false, false);
            EXPECT_TRUE(r.AllBack());
        }
        for (unsigned long ch : {kWide, kSuperWide}) r.pde.BindBufferPool(ch, 0, 9, nullptr);
    });
}

// The processor's answers: applied with the pair's channels started and a
// new CID; a short answer refused.
TEST(PDERear, GmsAnswersFollowThePairsChannelsAndTheirCid) {
    Engine e;
    e.run([&] {
        Rear r;
        CPDEFrames* f = r.pde.Frames();
        auto answer = [&](double ppx, uint16_t cid, uint32_t lensPair, unsigned long bytes = 40) {
            uint8_t a[40] = {};
            const double ppy = -1.5, inverse = 0.5;
            memcpy(a, &ppx, 8);
            memcpy(a + 8, &ppy, 8);
            memcpy(a + 16, &inverse, 8);
            memcpy(a + 24, &cid, 2);
            memcpy(a + 36, &lensPair, 4);
            ruzMsg m;
            ASSERT_TRUE(m.SetData(0, bytes, a));
            ASSERT_EQ(r.answers.Post(&m, 0), 0);
            r.settle(1);
        };
        answer(0.25, 7, 0);
        EXPECT_EQ(f->GmsTotals().cid, 7u);
        EXPECT_DOUBLE_EQ(f->GmsTotals().ppx, 0.25);
        EXPECT_DOUBLE_EQ(f->GmsTotals().efl, 2.0);
        answer(0.5, 7, 0);  // the same CID: nothing new
        EXPECT_DOUBLE_EQ(f->GmsTotals().ppx, 0.25);
        answer(0.5, 8, 0, 39);  // short
        EXPECT_EQ(f->GmsTotals().cid, 7u);
        r.pde.ChannelStop(kSuperWide, -1);  // the wide/super-wide pair is not running
        answer(0.5, 9, 1);
        EXPECT_EQ(f->GmsTotals().cid, 7u);
        r.pde.ChannelStart(kSuperWide);
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The tele/wide pair's drift, fitted along lines from the engine's matched
// points: the wide picture shows the tele's 12 pixels across and, down the
// rows, 1 + s·(y - 240) rows lower (a vertical offset and a focal scale
// between the two), so the fit moves PPY by 0.6 of the offset and EFL by
// 0.6 of the scale, and the totals with the new calibration id go to
// image capture. A pair whose wide frame was made for another calibration
// id, or whose focus moves, fits nothing; one made for the new id fits
// again.
struct LineFitRig {
    static constexpr unsigned long kPointsBytes = 64064;
    static constexpr double kSlope = 0.01;
    LensPairModel lenses;
    Rear r;
    EngineMemory pointMemory{2 * (kPointsBytes + 64)};
    CBufferPoolStatic points{"RearPoints",  nullptr, pointMemory.p, 2 * (kPointsBytes + 64), 2, 1,
                             &kPointsBytes, &kAlign, &kNoStride};
    CPipe ic{"PDE2IC", nullptr, 4};
    CObject icReader{"IcReader", nullptr};
    Rear::Model model;
    LineFitRig() {
        ic.AttachFilter(&icReader);
        for (unsigned long ch : {kWide, kTele}) r.pde.BindBufferPool(ch, 0, 11, &points);
        r.pde.BindOutput(kWide, 0, 1, &ic);
        r.pde.OutputConfig(kWide, sPDEOutputConfig{3, W, H, 0});
        // Both cameras alike, the picture's own pixels: a 640 x 480 crop from
        // the origin, the centre, a focal length of 500 pixels.
        model.crop[0] = model.crop[1] = 0;
        model.crop[2] = W, model.crop[3] = H;
        model.centre[0] = W / 2.0f, model.centre[1] = H / 2.0f;
        model.pixelMm = 1;
        model.focalMm = 500;
        r.picture = [](unsigned long ch, uint8_t* p) {
            for (unsigned y = 0; y < kRows; ++y) {
                const double row = ch == kWide ? y - (1 + kSlope * (double(y) - 240)) : y;
                for (unsigned x = 0; x < kStride / 2; ++x) {
                    const unsigned u = ch == kWide ? (x < 12 ? 0 : x - 12) : x;
                    // Columns of a texture over a ramp down the rows.
                    const double t = (u * 37u + u * u * 7u / 5u) * 13u % 251u % 128 * 4 + 2 * std::max(0.0, row);
                    const uint16_t v = static_cast<uint16_t>(lround(t));
                    memcpy(p + y * kStride + 2 * x, &v, 2);
                }
            }
        };
    }
    ~LineFitRig() {
        for (unsigned long ch : {kWide, kTele}) r.pde.BindBufferPool(ch, 0, 11, nullptr);
        r.pde.BindOutput(kWide, 0, 1, nullptr);
    }
    struct Notice {
        double ppx, ppy, efl;
        uint16_t cid;
    };
    // A pair, then image capture's notices.
    std::vector<Notice> Pair(uint32_t tag, uint16_t cid, uint16_t wideFocusMoving = 0) {
        model.calibrationId = cid;
        model.focusMoving = wideFocusMoving;
        r.Send(kWide, tag, false, &model);
        model.focusMoving = 0;
        r.Send(kTele, tag, false, &model);
        r.settle();
        r.Drain();
        return Notices();
    }
    std::vector<Notice> Notices() {
        std::vector<Notice> out;
        ruzMsg m;
        while (ic.Pend(&m, 0) == 0) {
            EXPECT_EQ(m.Kind(), 1u);  // data
            Notice n;
            memcpy(&n.ppx, m.body, 8), memcpy(&n.ppy, m.body + 8, 8), memcpy(&n.efl, m.body + 16, 8);
            memcpy(&n.cid, m.body + 24, 2);
            out.push_back(n);
        }
        return out;
    }
};

TEST(PDERear, TheTeleWideLineFitOnTheEnginesMatchedPointsCorrectsPpyAndEfl) {
    Engine e;
    e.run([&] {
        LineFitRig g;
        ASSERT_TRUE(g.r.ok());
        CPDEFrames* f = g.r.pde.Frames();
        g.r.depthSectionAt = 512;
        const std::vector<LineFitRig::Notice> first = g.Pair(40, 0);
        EXPECT_EQ(f->RunsCompleted(), 1u);
        // The request's depth section: the factors from the normalised
        // disparity to the canonical one of the set programmed (the
        // engine's map holds Dmax - D in 1/32 pixel), the tele/wide shift.
        ASSERT_GE(g.r.lastHost.size(), 512u + 452u);
        double factors[2];
        int16_t shift;
        memcpy(factors, g.r.lastHost.data() + 512 + 348, sizeof factors);
        memcpy(&shift, g.r.lastHost.data() + 512 + 418, 2);
        EXPECT_TRUE(std::isfinite(factors[0]) && factors[0] > 0) << factors[0];
        EXPECT_TRUE(std::isfinite(factors[1]) && factors[1] < 0) << factors[1];
        EXPECT_EQ(shift, -56);
        EXPECT_GT(e.board.depth_window().word(0x1A0E8 + 8 * 5) / 8, 800u);  // the engine's list
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].cid, 1u);
        EXPECT_EQ(first[0].ppx, 0.0);
        EXPECT_NEAR(first[0].ppy, 0.6, 0.06);
        EXPECT_NEAR(first[0].efl, 1 + 0.6 * LineFitRig::kSlope, 0.6 * 0.002);
        // The wide frame made for calibration id 0, then a moving focus:
        // no fit, nothing sent. The same set gives the same factors; a
        // section that does not fit its buffer is not written.
        EXPECT_TRUE(g.Pair(41, 0).empty());
        EXPECT_EQ(memcmp(g.r.lastHost.data() + 512 + 348, factors, sizeof factors), 0);
        g.r.depthSectionAt = 600;
        EXPECT_TRUE(g.Pair(42, 1, 1).empty());
        ASSERT_GE(g.r.lastHost.size(), 600u + 348u + 16u);
        EXPECT_TRUE(std::all_of(g.r.lastHost.begin() + 600 + 348, g.r.lastHost.begin() + 600 + 348 + 16,
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(f->GmsLineFits(), 1u);
        // Made for id 1: the next fit adds to the totals.
        const std::vector<LineFitRig::Notice> again = g.Pair(43, 1);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].cid, 2u);
        EXPECT_NEAR(again[0].ppy, 1.2, 0.12);
        EXPECT_NEAR(again[0].efl, first[0].efl * first[0].efl, 0.003);
        EXPECT_EQ(f->RunsCompleted(), 4u);
        EXPECT_TRUE(g.r.AllBack());
    });
}

// The tele camera stops and starts while the wide one streams on: the
// power-down clears the totals and tells image capture (id 0 at the start
// totals), whose later frames then name id 0 and are fitted; frames still
// naming the id of before are never fitted again.
TEST(PDERear, APowerDownTellsImageCaptureTheTotalsAreResetAndTheFitResumes) {
    Engine e;
    e.run([&] {
        LineFitRig g;
        ASSERT_TRUE(g.r.ok());
        CPDEFrames* f = g.r.pde.Frames();
        ASSERT_EQ(g.Pair(40, 0).size(), 1u);
        ASSERT_EQ(g.Pair(41, 1).size(), 1u);
        EXPECT_EQ(f->GmsTotals().cid, 2u);
        g.r.pde.ChannelStop(kTele, -1);
        g.r.settle(1);
        const std::vector<LineFitRig::Notice> reset = g.Notices();
        ASSERT_EQ(reset.size(), 1u);
        EXPECT_EQ(reset[0].cid, 0u);
        EXPECT_EQ(reset[0].ppx, 0.0);
        EXPECT_EQ(reset[0].ppy, 0.0);
        EXPECT_EQ(reset[0].efl, 1.0);
        g.r.pde.ChannelStart(kTele);
        EXPECT_TRUE(g.Pair(42, 2).empty());
        const std::vector<LineFitRig::Notice> again = g.Pair(43, 0);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].cid, 1u);
        EXPECT_NEAR(again[0].ppy, 0.6, 0.06);
        EXPECT_EQ(f->GmsLineFits(), 3u);
        // A second stop finds the engine down already: nothing more is sent.
        g.r.pde.ChannelStop(kTele, -1);
        g.r.pde.ChannelStop(kSuperWide, -1);
        g.r.settle(1);
        EXPECT_EQ(g.Notices().size(), 1u);
        g.r.pde.ChannelStart(kTele);
        g.r.pde.ChannelStart(kSuperWide);
        EXPECT_TRUE(g.r.AllBack());
    });
}

// The rear dumps to the host's files: property 0x401D = 1 dumps the next
// two rear frames' pictures and the pair's normalised disparity; with no
// flags nothing is dumped; the flags at period 0 dump every pair's
// pictures, outputs and texts (the metadata line, the line fit's line),
// the wide/super-wide calibration only once it is made (not for a
// tele/wide pair).
TEST(PDERear, TheDumpsFollowTheFlagsAndTheArmedCount) {
    Engine e;
    e.run([&] {
        LineFitRig g;
        ASSERT_TRUE(g.r.ok());
        T2hHost host(e.rig.f.h.board().soc().dram());
        CRPCClient* rpc = host.Client();
        std::vector<std::string> written;  // the host's lines of the last files() asked
        auto files = [&] {
            std::vector<std::string> names;
            written.clear();
            for (const std::string& l : host.lines) {
                const size_t at = l.find("file write \"PDE-SDOF-");
                if (at == std::string::npos) continue;
                const size_t from = at + 12, to = l.find('"', from);
                names.push_back(l.substr(from, to - from));
                written.push_back(l);
            }
            host.lines.clear();
            return names;
        };
        auto wrote = [&](const std::string& text) {
            for (const std::string& l : written)
                if (l.find(text) != std::string::npos) return true;
            return false;
        };
        ASSERT_EQ(g.r.pde.PropertyWrite(kWide, 0x401D, 1), 0);
        g.Pair(40, 0);
        EXPECT_EQ(files(),
                  (std::vector<std::string>{"PDE-SDOF-00000028-Wide-Y-Channel.raw",
                                            "PDE-SDOF-00000028-Tele-Y-Channel.raw", "PDE-SDOF-00000028-NormDX.raw"}));
        g.Pair(41, 1);
        EXPECT_TRUE(files().empty());
        // Every frame due (period 1) but no flag: still nothing.
        ASSERT_EQ(g.r.pde.PropertyWrite(kWide, 0x401A, 1), 0);
        ASSERT_EQ(g.r.pde.PropertyWrite(kWide, 0x4014, 1), 0);
        g.Pair(141, 2);
        EXPECT_TRUE(files().empty());
        const uint32_t flagsB = 1u << 2 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 11 | 1u << 14 | 1u << 17;
        for (const auto& [id, value] : {std::pair{0x4013u, 0xBu}, {0x401Au, 0u}, {0x4015u, flagsB}, {0x4014u, 0u}})
            ASSERT_EQ(g.r.pde.PropertyWrite(kWide, id, value), 0);
        g.Pair(42, 3);
        EXPECT_EQ(files(),
                  (std::vector<std::string>{
                      "PDE-SDOF-0000002a-Wide-Y-Channel.raw", "PDE-SDOF-0000002a-Tele-Y-Channel.raw",
                      "PDE-SDOF-0000002a-Meta.txt", "PDE-SDOF-0000002a-NormDX.raw", "PDE-SDOF-0000002a-DX.raw",
                      "PDE-SDOF-0000002a-DY.raw", "PDE-SDOF-0000002a-GMC.raw", "PDE-SDOF-0000002a-ShiftParams.raw",
                      "PDE-SDOF-0000002a-PCECalib-WT.raw", "PDE-SDOF-0000002a-GMS.txt"}));
        // Each at its size: a 640-wide 16-bit picture and map, the list's
        // header and points, the shift parameters, the calibration.
        EXPECT_TRUE(wrote("Wide-Y-Channel.raw\", 765952 bytes"));
        EXPECT_TRUE(wrote("NormDX.raw\", 614400 bytes"));
        EXPECT_TRUE(wrote("ShiftParams.raw\", 28 bytes"));
        EXPECT_TRUE(wrote("PCECalib-WT.raw\", 13128 bytes"));
        const uint32_t points = e.board.depth_window().word(0x1A0E8 + 8 * 5) / 8;
        EXPECT_TRUE(wrote("GMC.raw\", " + std::to_string(64 + 8 * points) + " bytes"));
        // Flags A bit 19: the registers of each reprogramming (0x400E
        // forces one), 144384 bytes named by the frame's tag and the set.
        for (const auto& [id, value] : {std::pair{0x4013u, 1u << 19}, {0x4015u, 0u}, {0x400Eu, 0u}})
            ASSERT_EQ(g.r.pde.PropertyWrite(kWide, id, value), 0);
        host.peer.files().clear();
        g.Pair(43, 4);
        size_t regs = 0;
        for (const auto& [name, bytes] : host.peer.files())
            if (name.rfind("PDE-REGS-0000002b-", 0) == 0 && name.size() > 22 &&
                name.substr(name.size() - 4) == ".bin") {
                ++regs;
                EXPECT_EQ(bytes.size(), 144384u) << name;
            }
        EXPECT_EQ(regs, 1u);
        EXPECT_TRUE(g.r.AllBack());
        delete rpc;
    });
}

}  // namespace
}  // namespace camtest
