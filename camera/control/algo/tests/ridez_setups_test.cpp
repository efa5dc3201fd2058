// The filter's side of the block set-ups: the drivers a channel set-up
// makes (by name, once, face detection anew), and a frame's pass writing
// its white-balance gains into the working configuration and, through the
// section copy, into the pass's request configuration.
#include "camera/control/algo/algo_ridez.h"

#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/tests/lens_pair_rig.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/algorithms/lens/stabilization/vis_ctrl_drv.h"
#include "camera/frame/lsc/lens_shading.h"
#include "camera/frame/lsc/lsc_filter.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/frame/stats/fe_stat.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "camera/hardware/tuning/sensor_tuning.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/tests/capture.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

struct Probe : CAlgoControlRidez {
    Probe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) {}
    using CAlgoControlRidez::AppliedBlocks;
    using CAlgoControlRidez::BufferProcessor;
    using CAlgoControlRidez::ChannelInit;
    using CAlgoControlRidez::ChannelStopped;
    using CAlgoControlRidez::CopyToRequest;
    using CAlgoControlRidez::CreateHWDriver;
    using CAlgoControlRidez::Desc;
    using CAlgoControlRidez::EnableComponent;
    using CAlgoControlRidez::ProcessingPipeInit;
    using CAlgoControlRidez::RunSetups;
    using CAlgoControlRidez::RunStepSetups;
    using CAlgoControlRidez::sAppliedBlocks;
    using CAlgoControlRidez::SetComponentRegion;
    using CAlgoControlRidez::VisCtrl;
    using CAlgoControlRidez::WarperPool;
    // The channel's drivers on the register image, which its frames'
    // set-ups then write; its block state.
    ridez::sBlockState& Drivers(uint64_t ch, CIspHWRegConfigRidez* img) {
        ridez::CreateDrivers(Blocks(ch)->drv, this, ch, img, true, Headers(ch));
        const_cast<ridez::sGenState*>(GenState(ch))->regConfig = img;
        return *Blocks(ch);
    }
    uint8_t* const* Headers(uint64_t ch) {
        headers[0] = StatHeader(ch, 0), headers[1] = StatHeader(ch, 1);
        return headers;
    }
    uint8_t* headers[2] = {};
};

TEST(RidezSetups, AChannelSetUpMakesItsDriversOnceAndFaceDetectionAnew) {
    Camera c;
    std::string names[4];
    bool kept = false, fdNew = false, subs = false;
    c.run([&] {
        Probe p;
        p.CreateHWDriver(4);
        ridez::sDrivers& d = p.Blocks(4)->drv;
        names[0] = d.rawProc->Name(), names[1] = d.besProc->Name();
        names[2] = d.feStats[0]->Name(), names[3] = d.fd->Name();
        CISPRawProcDrvRidez* raw = d.rawProc;
        CISPAHFDDrv* fd = d.fd;
        const lsc::CLensShadingZoro* ls = d.lensShading;
        p.CreateHWDriver(4);
        kept = d.rawProc == raw && ls && d.lensShading == ls && ls->Channel() == 4;
        fdNew = d.fd != fd;
        subs = d.wbg == raw->WBGGet() && d.blc[1] == raw->BLCGet(1) && d.statsLsc[1] == d.feStats[1]->GetLSCDrv();
    });
    EXPECT_EQ(names[0], "AlgoCtrlRawProcDrv04");
    EXPECT_EQ(names[1], "AlgoCtrlBESProcDrv04");
    EXPECT_EQ(names[2], "AlgoCtrlFEStatsProcDrv04");
    EXPECT_EQ(names[3], "AlgoCtrlFDDrv04");
    EXPECT_TRUE(kept);
    EXPECT_TRUE(fdNew);
    EXPECT_TRUE(subs);
}

// A channel set up loads the raw noise filter's radial gains: 1.0 until
// the host sets its own, then the host's, over whatever the driver's
// modulation had made of them.
TEST(RidezSetups, AChannelSetUpLoadsTheHostsRadialGains) {
    Camera c;
    uint16_t host[257], first[257] = {}, later[257] = {};
    for (uint32_t i = 0; i < 257; ++i) host[i] = static_cast<uint16_t>(2048 + 8 * i);
    int answer = -1;
    c.run([&] {
        Probe p;
        p.Start();
        p.CreateHWDriver(4);
        CISPRawProcDrvRidez* raw = p.Blocks(4)->drv.rawProc;
        raw->RNFRadialGainsInit(host);
        p.ChannelInit(4);
        memcpy(first, raw->RNFRadialGains(), sizeof first);
        answer = p.RNFRadialGainsInit(4, host);
        raw->RNFRadialGainsModulation(0);
        p.ChannelInit(4);
        memcpy(later, raw->RNFRadialGains(), sizeof later);
        p.Stop();
    });
    EXPECT_EQ(answer, 0);
    for (uint32_t i = 0; i < 257; ++i) {
        ASSERT_EQ(first[i], 4096u) << i;
        ASSERT_EQ(later[i], host[i]) << i;
    }
}

TEST(RidezSetups, APassWritesTheFramesGainsAndTheRequestTakesThem) {
    Engine e;
    uint32_t work[4] = {}, request[4] = {}, clip = 0, run = 0, noMeta = 0, source[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        auto* req = Engine::image("R");
        {
            Probe p;
            p.Drivers(4, img);
            const_cast<ridez::sChannel*>(p.Generation(4))->previewRequest = {0, req};
            const unsigned long size = 8192, align = 64, stride = 0;
            CBufferPoolStatic pool("Frames", nullptr, 2, 1, &size, &align, &stride);
            CMsgQueue::sEntry entry{};
            entry.count = 2;
            entry.ref.buffers[0] = pool.Get(0);
            entry.ref.buffers[1] = pool.Get(0);
            sMetaData m{};
            const uint16_t gains[4] = {6000, 4096, 4100, 8000};  // R, Gr, Gb, B
            memcpy(m.awbGains, gains, sizeof gains);
            m.width = 640, m.height = 480;
            memcpy(entry.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
            p.RunSetups(4, entry);
            run = p.Blocks(4)->setupsRun;
            p.CopyToRequest(4);
            for (uint32_t s = 0; s < 2; ++s) source[s] = req->ReadRawReg(CISPBESProcDrvRidez::Regs(s)->source);
            for (uint32_t c = 0; c < 4; ++c) {
                work[c] = img->ReadRawReg(CISPRawProcDrvRidez::kWbg + 20 + 4 * c);
                request[c] = req->ReadRawReg(CISPRawProcDrvRidez::kWbg + 20 + 4 * c);
            }
            clip = req->ReadRawReg(CISPRawProcDrvRidez::kWbg + 84);
            entry.count = 1;  // no metadata: nothing is set up
            p.RunSetups(4, entry);
            noMeta = p.Blocks(4)->setupsRun;
            for (CBuffer* b : {entry.ref.buffers[0], entry.ref.buffers[1]}) b->Release(false, false);
        }
        delete req;
        delete img;
    });
    ASSERT_TRUE(e.ready);
    const uint32_t want[4] = {4096, 6000, 8000, 4100};  // Gr, R, B, Gb
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(work[c], want[c]) << c;
        EXPECT_EQ(request[c], want[c]) << c;
    }
    EXPECT_EQ(clip, 57087u);
    // Both back-end scalers take the frame's size as their source.
    for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(source[s], 640u | 480u << 16) << s;
    EXPECT_GT(run, 30u);
    EXPECT_EQ(noMeta, 0u);
}

// A unit the host enabled is set up on the next frame, from the matrix the
// pipe's set-up read, and its sections go with the request; one it did not
// enable is left alone.
// A pass's entry: a frame buffer and the frame's metadata record.
struct FramePass {
    static constexpr unsigned long kBytes = 8192, kAlign = 64, kStride = 0;
    CBufferPoolStatic pool{"Frames", nullptr, 2, 1, &kBytes, &kAlign, &kStride};
    CMsgQueue::sEntry entry{};
    FramePass(uint32_t width, uint32_t height) {
        entry.count = 2;
        entry.ref.buffers[0] = pool.Get(0);
        entry.ref.buffers[1] = pool.Get(0);
        sMetaData m{};
        m.width = width, m.height = height;
        memcpy(entry.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
    }
    ~FramePass() {
        for (CBuffer* b : {entry.ref.buffers[0], entry.ref.buffers[1]}) b->Release(false, false);
    }
};

// A video frame's pass records its pyramid window in the frame's record of
// the window service (output 0's crop, its picture's size); a still's pass
// records nothing there.
TEST(RidezSetups, AVideoFramesPassRecordsItsPyramidWindowAndAStillsNone) {
    Engine e;
    std::vector<uint32_t> recorded, window;
    e.run([&] {
        auto* img = Engine::image("W");
        CProcWindowService pw("ProcWin", nullptr, 6);
        Probe p;
        p.Start();
        p.Drivers(4, img);
        p.ProcessingPipeInit(4);
        for (uint32_t frame : {5u, 6u}) {
            FramePass pass(640, 480);
            sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
            m->frameNumber = frame;
            if (frame == 6) pass.entry.ref.extra[CAlgoControl::kFrameKindAt] = CAlgoControl::kFrameStill;
            const uint32_t before = pw.Sets(4);
            p.RunSetups(4, pass.entry);
            recorded.push_back(pw.Sets(4) - before);
        }
        CProcWindowService::sRect r{};
        CProcWindowService::sSize z{};
        pw.ProcWindowAbsoluteCropGet(4, 10, &r, 5);
        pw.ProcWindowOutputSizeGet(4, 9, &z, 5);
        window = {r.x, r.y, r.width, r.height, z.width, z.height};
    });
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(window, (std::vector<uint32_t>{0, 0, 640, 480, 640, 480}));
}

TEST(RidezSetups, AnEnabledStatisticsUnitIsSetUpAndItsSectionsGoWithTheRequest) {
    constexpr uint32_t kUntouched = 0x00120034;
    Engine e;
    uint32_t size1 = 0, size0 = 0, ccm1 = 0, reqSize1 = 0, reqSize0 = 0;
    uint16_t tiles[2][2] = {};
    uint32_t bufferSize = 0, total = 1;
    bool active[2] = {true, false}, stale = true;
    e.run([&] {
        auto* img = Engine::image("W");
        auto* req = Engine::image("R");
        {
            Probe p;
            p.Start();
            ridez::sDrivers& d = p.Drivers(4, img).drv;
            const_cast<ridez::sChannel*>(p.Generation(4))->previewRequest = {0, req};
            const int16_t half[9] = {2048, 0, 0, 0, 2048, 0, 0, 0, 2048};
            d.feStats[1]->CCMCoefficientsSet(half);
            // The reset turns row sums on; a marked size shows unit 0 left alone.
            d.feStats[1]->LumaRowSumEnable(false);
            img->WriteRawReg(0, CISPFEStatsDrvRidez::kUnit0, kUntouched);
            img->WriteRawReg(0, CISPFEStatsDrvRidez::kUnit0 + 0x20000, kUntouched);
            p.ProcessingPipeInit(4);
            p.StatEnable(4, 1, true);
            // Both units' tile grids: 640 x 480 in tiles of 64 x 60.
            for (uint32_t unit : {CISPFEStatsDrvRidez::kUnit0, CISPFEStatsDrvRidez::kUnit1}) {
                img->WriteRawReg(0, unit + 0x2047C, 640u | 480u << 16);
                img->WriteRawReg(0, unit + 0x20480, 64u | 60u << 16);
            }
            FramePass pass(640, 480);
            CMsgQueue::sEntry& entry = pass.entry;
            p.RunSetups(4, entry);
            p.CopyToRequest(4);
            active[0] = p.Blocks(4)->stat[0].active, active[1] = p.Blocks(4)->stat[1].active;
            size1 = img->ReadRawReg(CISPFEStatsDrvRidez::kUnit1);
            size0 = img->ReadRawReg(CISPFEStatsDrvRidez::kUnit0);
            ccm1 = img->ReadRawReg(CISPFEStatsDrvRidez::kUnit1 + 0x20058);
            reqSize1 = req->ReadRawReg(CISPFEStatsDrvRidez::kUnit1 + 0x20000);
            reqSize0 = req->ReadRawReg(CISPFEStatsDrvRidez::kUnit0 + 0x20000);
            // The set-up fills algorithm control's own header of each unit.
            for (uint32_t u = 0; u < 2; ++u)
                if (const uint8_t* h = p.StatHeader(4, u)) memcpy(tiles[u], h + 0xC0, sizeof tiles[u]);
            bufferSize = p.Blocks(4)->stat[1].statsBufferSize;
            if (const uint8_t* h = p.StatHeader(4, 1)) memcpy(&total, h, 4);
            entry.count = 1;  // a pass without metadata sets no unit up
            p.RunSetups(4, entry);
            stale = p.Blocks(4)->stat[1].active;
            entry.count = 2;
            p.Stop();
        }
        delete req;
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_FALSE(active[0]);
    EXPECT_TRUE(active[1]);
    EXPECT_EQ(size1, 640u | 480u << 16);
    EXPECT_EQ(size0, kUntouched);
    // Half the matrix, times the unit column gains (16384 at 1.0) >> 14.
    EXPECT_EQ(ccm1 & 0xFFFF, 2048u);
    EXPECT_EQ(reqSize1, 640u | 480u << 16);
    EXPECT_NE(reqSize0, 640u | 480u << 16);
    EXPECT_NE(reqSize0, kUntouched);
    // Only the active unit's header is taken from its registers.
    EXPECT_EQ(tiles[1][0], 10u);
    EXPECT_EQ(tiles[1][1], 8u);
    EXPECT_EQ(tiles[0][0], 0u);
    // And laid out: on channel 4 without row or column sums the buffer is
    // the header's total.
    EXPECT_GT(bufferSize, 16488u);
    EXPECT_EQ(bufferSize, total);
    EXPECT_FALSE(stale);
}

// A preview frame with the depth engine asked for: its vision picture is
// decided on the frame's own back-end output, on the channel's first frame
// as on every later one. Made directly it comes from scaler 1, beside the
// picture scaler 0 writes (scaler 0 would take the picture's own DMAs);
// a quarter of a wider crop than the vision width goes through the resizer.
TEST(RidezSetups, TheVisionPictureOfTheFirstFrameIsDecidedOnItsOwnOutput) {
    struct sCase {
        uint32_t width, height;
        ridez::sVisionPipe0 want;
    };
    const sCase cases[] = {
        {640, 480, {true, true, true, 640, 480}},
        {4096, 3072, {true, false, false, 640, 480}},
    };
    Engine e;
    std::vector<ridez::sVisionPipe0> first, second;
    e.run([&] {
        auto* img = Engine::image("W");
        for (const sCase& k : cases) {
            Probe p;
            ridez::sBlockState& b = p.Drivers(4, img);
            const uint32_t vision[3] = {640, 480, 360};
            memcpy(b.visionSize, vision, sizeof vision);
            p.PropertyWrite(4, 0x1400, 1);  // the depth engine
            FramePass pass(k.width, k.height);
            p.RunSetups(4, pass.entry);
            first.push_back(b.visionPipe0);
            p.RunSetups(4, pass.entry);
            second.push_back(b.visionPipe0);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(first[i] == cases[i].want)
            << cases[i].width << ": direct " << first[i].direct << ", scaler 1 " << first[i].fromScaler1 << ", "
            << first[i].width << " x " << first[i].height;
        EXPECT_TRUE(second[i] == cases[i].want) << cases[i].width;
    }
}

// Channel 0's direct vision picture with the depth engine: its streaming
// frame takes the wide lens's static correction table from the wide/
// super-wide model (the model's own table, fetched once), and makes no
// mesh; without a distortion manager the table stays empty.
TEST(RidezSetups, ChannelZerosDirectPictureTakesTheWideLensTableFromItsPair) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        CDistMultiDrv multi("DistMultiDrv");
        CalibratePair(multi, LENS_PAIR_WIDE_SWIDE, DIST_CAM_WIDE, CompactDistortion(4.0, -0.02), DIST_CAM_SWIDE,
                      CompactDistortion(2.0, -0.05), PairExtrinsics({LENS_PAIR_WIDE_SWIDE}));
        CDistMultiDrv* saved = CDistMultiDrv::ms_distMultiDrv;
        for (bool managed : {false, true}) {
            SCOPED_TRACE(managed);
            CDistMultiDrv::ms_distMultiDrv = managed ? &multi : nullptr;
            Probe p;
            ridez::sBlockState& b = p.Drivers(0, img);
            const uint32_t vision[3] = {640, 480, 360};
            memcpy(b.visionSize, vision, sizeof vision);
            p.PropertyWrite(0, 0x1400, 1);  // the depth engine
            FramePass pass(640, 480);
            p.RunSetups(0, pass.entry);
            ASSERT_TRUE(b.visionPipe0.direct);
            EXPECT_EQ(b.pdeMesh.buffer, nullptr);
            EXPECT_FALSE(b.pdeMesh.valid);
            if (!managed) {
                EXPECT_EQ(b.pdeMesh.radius, 0u);
                continue;
            }
            CDistDrv* pair = multi.Pair(LENS_PAIR_WIDE_SWIDE);
            EXPECT_FALSE(pair->NewStaticGDCTable(0));
            int16_t want[ridez::kPdeGdcEntries];
            uint32_t radius = 0;
            ASSERT_GT(pair->GetStaticGDCMemTable(want, 0, &radius), 0);
            EXPECT_EQ(b.pdeMesh.radius, radius);
            EXPECT_EQ(memcmp(b.pdeMesh.table, want, sizeof want), 0);
        }
        CDistMultiDrv::ms_distMultiDrv = saved;
        delete img;
    });
    ASSERT_TRUE(e.ready);
}

// Channel 0's mesh holds a warper buffer from frame to frame; the stream's
// stop gives it back (a second stop gives nothing twice), the table stays
// for the next mesh, and the next stream's mesh takes a buffer again.
TEST(RidezSetups, TheStreamsStopGivesTheMeshBufferBack) {
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        CDistMultiDrv multi("DistMultiDrv");
        CalibratePair(multi, LENS_PAIR_WIDE_SWIDE, DIST_CAM_WIDE, CompactDistortion(4.0, -0.02), DIST_CAM_SWIDE,
                      CompactDistortion(2.0, -0.05), PairExtrinsics({LENS_PAIR_WIDE_SWIDE}));
        Probe p;
        ridez::CreateDrivers(p.Blocks(0)->drv, &p, 0, img, true, p.Headers(0));
        ridez::sBlockState& b = *p.Blocks(0);
        CBufferPool* pool = p.WarperPool();
        ASSERT_NE(pool, nullptr);
        const long full = pool->BufferInPoolGet();
        ASSERT_GT(full, 0);
        ridez::sPdeMeshFrame f{};
        f.streaming = true, f.meshOn = true;
        const uint16_t roi[4] = {0, 0, 4032, 3024};
        memcpy(f.roi, roi, sizeof roi);
        f.centre[0] = 2016, f.centre[1] = 1512;
        f.sensorWidth = f.inputWidth = 4032;
        const int32_t window[4] = {0, 0, 4032, 3024};
        memcpy(f.window, window, sizeof window);
        f.visionWidth = 640, f.visionHeight = 480;
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_TRUE(ridez::PdeMesh(f, b.pdeMesh, &multi, *b.drv.besProc, pool, 0));
            EXPECT_EQ(pool->BufferInPoolGet(), full - 1) << frame;
        }
        int16_t table[ridez::kPdeGdcEntries];
        memcpy(table, b.pdeMesh.table, sizeof table);
        for (int stop = 0; stop < 2; ++stop) {
            p.ChannelStopped(0);
            EXPECT_EQ(pool->BufferInPoolGet(), full) << stop;
            EXPECT_EQ(b.pdeMesh.buffer, nullptr);
            EXPECT_FALSE(b.pdeMesh.valid);
            EXPECT_EQ(b.pdeMesh.words, 0u);
        }
        EXPECT_EQ(memcmp(b.pdeMesh.table, table, sizeof table), 0);
        ASSERT_TRUE(ridez::PdeMesh(f, b.pdeMesh, &multi, *b.drv.besProc, pool, 0));
        EXPECT_EQ(pool->BufferInPoolGet(), full - 1);
        EXPECT_EQ(memcmp(b.pdeMesh.table, table, sizeof table), 0);
        p.ChannelStopped(0);
        EXPECT_EQ(pool->BufferInPoolGet(), full);
        delete img;
    });
    ASSERT_TRUE(e.ready);
}

// The statistics configuration that reaches algorithm control in its
// statistics mode (the input size, then tiles of 16 x 12 from (32, 24)
// over 512 x 384) programs the unit: the next pass's header has the 32 x
// 32 grid at that start, and the pass's request carries the grid. The
// black-level command's levels (at 16 bits) are the offsets the pass
// writes, with the frame's black-level delta of each colour added to the
// first; the frame's measured black (the pedestal, at 11 bits, which the
// command's level holds already) is not taken off again.
TEST(RidezSetups, TheTileSetUpCommandsGiveTheNextPassItsGrid) {
    Engine e;
    uint16_t grid[6] = {};
    uint32_t reqStart = 0, reqEnd = 0, reqInterval = 0, blcIn[2] = {}, blcOut[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        auto* req = Engine::image("R");
        {
            Probe p;
            p.Start();
            p.Drivers(4, img);
            const_cast<ridez::sChannel*>(p.Generation(4))->previewRequest = {0, req};
            p.StatEnable(4, 0, true);
            const sBTRect tiles = {32, 24, 512, 384};
            p.StatInputSizeConfig(4, 0, 640, 480);
            p.StatTileSetup(4, 0, 16, 12, &tiles);
            // R: black 64 and second level 2 of 10 bits.
            p.StatBLCConfig(4, 0, 1, 4096, 64, 2, 0, 0xFFFF, 1023, 10);
            {
                FramePass pass(640, 480);
                sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                m->blackLevel = 128;
                m->stat.blackLevelDelta[0] = 5;
                m->stat.blackLevelDelta[1] = 8;
                p.RunSetups(4, pass.entry);
            }
            p.CopyToRequest(4);
            // Width, height, across, down, start x and y.
            if (const uint8_t* h = p.StatHeader(4, 0)) memcpy(grid, h + 0xBC, sizeof grid);
            reqStart = req->ReadRawReg(CISPFEStatsDrvRidez::kUnit0 + 0x20478);
            reqEnd = req->ReadRawReg(CISPFEStatsDrvRidez::kUnit0 + 0x2047C);
            reqInterval = req->ReadRawReg(CISPFEStatsDrvRidez::kUnit0 + 0x20480);
            for (uint32_t c = 0; c < 2; ++c) {
                blcIn[c] = req->ReadRawReg(CISPFEStatsDrvRidez::kUnit0 + 0x254 + 0x24 + 4 * c);
                blcOut[c] = req->ReadRawReg(CISPFEStatsDrvRidez::kUnit0 + 0x254 + 0x34 + 4 * c);
            }
            p.Stop();
        }
        delete req;
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(grid[0], 512u);
    EXPECT_EQ(grid[1], 384u);
    EXPECT_EQ(grid[2], 32u);
    EXPECT_EQ(grid[3], 32u);
    EXPECT_EQ(grid[4], 32u);
    EXPECT_EQ(grid[5], 24u);
    EXPECT_EQ(reqStart, 32u | 24u << 16);
    EXPECT_EQ(reqEnd, 544u | 408u << 16);
    EXPECT_EQ(reqInterval, 16u | 12u << 16);
    EXPECT_EQ(blcIn[1], (0u - (4096 + 8)) & 0x1FFFF);
    EXPECT_EQ(blcOut[1], (0u - 128) & 0x1FFFF);
    EXPECT_EQ(blcIn[0], (0u - 5) & 0x1FFFF);  // Gr: no level kept, the frame's delta alone
    EXPECT_EQ(blcOut[0], 0u);
}

// A sensor whose tuning halves both axes of the statistics when asked
// with the force flag.
struct HalvingSensor : CSensorTuningParam {
    HalvingSensor() : CSensorTuningParam("Sensor", nullptr) {}
    void StatDecimationGet(uint16_t, uint16_t, uint8_t* x, uint8_t* y, bool force) override {
        *x = *y = 1, forced = force;
    }
    bool forced = false;
};

// The statistics set-up decides each active unit's decimation and window
// per frame: with the tuning's halving and the frame read out from (8, 8),
// the tile grid (16 x 12 cells from (32, 24) over 512 x 384) is measured
// from the window's origin, halved: start (12, 8), 32 cells of 8 across,
// 32 of 6 rounded to 4 down. The unit's source size is halved too, AWB
// window 2 (a face window) is parked, an AF window past the halved frame
// is pulled back inside it, and the unit keeps its tile flag and frame.
TEST(RidezSetups, TheStatisticsSetUpDecimatesTheUnitAndMeasuresFromTheWindow) {
    Engine e;
    uint32_t decimation = 0, start = 0, end = 0, interval = 0, src = 0, awb2 = 1, afEnd = 0;
    uint8_t shifts[2] = {}, tileFlag = 0;
    uint32_t frameWidth = 0;
    bool forced = false;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CTuningParamService tuning("tuning", nullptr);
            HalvingSensor sensor;
            tuning.TuningParamRegister(4, &sensor);
            Probe p;
            p.Start();
            p.Drivers(4, img);
            p.StatEnable(4, 0, true);
            const sBTRect tiles = {32, 24, 512, 384};
            p.StatInputSizeConfig(4, 0, 640, 480);
            p.StatTileSetup(4, 0, 16, 12, &tiles);
            CISPFEStatsDrvRidez& d = *p.Blocks(4)->drv.feStats[0];
            d.AWBAEWindowCongfig(2, 40, 40, 80, 80), d.AWBAECongfig(2, true);
            d.AFWindowCongfig(6, 300, 200, 400, 300), d.AFCongfig(6, true);
            const uint16_t afTiles[2] = {8, 8};  // AF tile grid counts left by an earlier frame
            memcpy(p.StatHeader(4, 0) + 528, afTiles, sizeof afTiles);
            {
                FramePass pass(640, 480);
                sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                m->readoutOrigin[0] = m->readoutOrigin[1] = 8;
                p.RunSetups(4, pass.entry);
            }
            const uint32_t u0 = CISPFEStatsDrvRidez::kUnit0;
            decimation = img->ReadRawReg(u0 + 0x240) & 7;
            start = img->ReadRawReg(u0 + 0x20478), end = img->ReadRawReg(u0 + 0x2047C);
            interval = img->ReadRawReg(u0 + 0x20480);
            src = img->ReadRawReg(u0 + 0x20000);
            awb2 = img->ReadRawReg(u0 + 0x20414 + 8) >> 31;
            afEnd = img->ReadRawReg(u0 + 0x20510 + 24);
            if (const uint8_t* h = p.StatHeader(4, 0)) memcpy(shifts, h + 0xB6, 2);
            forced = sensor.forced;
            tileFlag = p.StatUnit(4, 0)->afTileGrid;
            frameWidth = p.StatUnit(4, 0)->statFrameWidth;
            p.Stop();
            tuning.TuningParamUnregister(4);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(forced);
    EXPECT_EQ(decimation, 6u);
    EXPECT_EQ(shifts[0], 1u);
    EXPECT_EQ(shifts[1], 1u);
    EXPECT_EQ(start, 12u | 8u << 16);
    EXPECT_EQ(end, (12u + 32 * 8) | (8u + 32 * 4) << 16);
    EXPECT_EQ(interval, 8u | 4u << 16);
    EXPECT_EQ(src, 320u | 240u << 16);
    EXPECT_EQ(awb2, 0u);
    EXPECT_EQ(afEnd, 320u | 240u << 16);
    EXPECT_EQ(tileFlag, 0u);  // channel 4 has no dense AF grid: the header's layout clears the counts
    EXPECT_EQ(frameWidth, 640u);
}

// The statistics unit shades with the lens-shading filter's result that
// came with the frame: its base (unmodulated) grid, halved with the
// unit's decimation, over the window read out from (8, 8): a 17 x 13 grid
// of 250-pixel steps offset (24, 16) on a 4000 x 3000 frame gives steps of
// 125 (2^32 / 125 = 34359738) and offsets ((8 + 24) / 2 << 17) / 125 and
// ((8 + 16) / 2 << 17) / 125 in rounded 1/32768 steps: 4194 and 3146. The
// unit keeps the table fetch (the record's first table, whole) and the grid;
// a frame without a result, or with a grid whose table would pass the
// record's, turns the shading off and drops the fetch.
TEST(RidezSetups, TheStatisticsUnitShadesWithTheFramesBaseGrid) {
    Engine e;
    uint32_t on = 1, firstPix = 0, interval[2] = {}, offset[2] = {}, spacing = 1, offAfter = 0;
    bool applied = false, appliedAfter = true, oversized = true;
    ridez::sStatsLscDma dma{}, dmaAfter{};
    uint16_t grid[6] = {};
    const void* tableA = nullptr;
    const void* record = nullptr;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CTuningParamService tuning("tuning", nullptr);
            HalvingSensor sensor;
            tuning.TuningParamRegister(4, &sensor);
            Probe p;
            p.Start();
            ridez::sBlockState& b = p.Drivers(4, img);
            p.StatEnable(4, 1, true);
            b.drv.statsLsc[1]->RegionSet(0, 0, 2000, 1500);
            static constexpr unsigned long kBytes = sizeof(lscf::sLensShadingMeta), kAlign = 64, kStride = 0;
            CBufferPoolStatic results{"LSCPool", nullptr, 1, 1, &kBytes, &kAlign, &kStride};
            CBuffer* r = results.Get(0);
            auto* m = static_cast<lscf::sLensShadingMeta*>(r->BlockAddress(0));
            memset(m, 0, sizeof *m);
            m->baseConfig = {1, 249, 249, 24, 16, 0, 0, 17, 13, m->table[0], 128};
            m->adjustedConfig = {1, 99, 99, 0, 0, 0, 0, 41, 31, m->table[1], 192};
            tableA = m->table[0], record = r;
            FramePass pass(4000, 3000);
            auto* meta = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
            meta->readoutOrigin[0] = meta->readoutOrigin[1] = 8;
            meta->firstPixel = 2;
            pass.entry.count = 5;
            pass.entry.ref.buffers[4] = r;
            p.RunSetups(4, pass.entry);
            const uint32_t base = b.drv.statsLsc[1]->Base();
            on = img->ReadRawReg(base) & 1, firstPix = img->ReadRawReg(base + 20);
            interval[0] = img->ReadRawReg(base + 24), interval[1] = img->ReadRawReg(base + 28);
            spacing = img->ReadRawReg(base + 32);
            offset[0] = img->ReadRawReg(base + 36), offset[1] = img->ReadRawReg(base + 40);
            applied = b.stat[1].lscApplied, dma = b.stat[1].lscDma;
            memcpy(grid, p.StatUnit(4, 1)->lscGrid, sizeof grid);
            pass.entry.count = 2;
            p.RunSetups(4, pass.entry);
            offAfter = img->ReadRawReg(base) & 1;
            appliedAfter = b.stat[1].lscApplied, dmaAfter = b.stat[1].lscDma;
            // A grid whose table would run past the record's is refused.
            m->baseConfig.countY = 200;
            pass.entry.count = 5;
            p.RunSetups(4, pass.entry);
            oversized = b.stat[1].lscApplied || (img->ReadRawReg(base) & 1) == 0;
            pass.entry.count = 2;
            r->Release(false, false);
            p.Stop();
            tuning.TuningParamUnregister(4);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(on, 0u);  // 0: not bypassed
    EXPECT_EQ(firstPix, 2u);
    EXPECT_EQ(interval[0], 34359738u);
    EXPECT_EQ(interval[1], 34359738u);
    EXPECT_EQ(offset[0], 4194u);
    EXPECT_EQ(offset[1], 3146u);
    EXPECT_EQ(spacing, 0u);
    EXPECT_TRUE(applied);
    EXPECT_EQ(dma.buffer, record);
    EXPECT_EQ(dma.address, reinterpret_cast<uintptr_t>(tableA));
    EXPECT_EQ(dma.size, 2u * 128 * 13);
    EXPECT_EQ(dma.length, 0x9000u);
    // The halved region's window in grid nodes (width, height, start x, y).
    const uint16_t fetch[4] = {20, 16, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(dma.fetch[i], fetch[i]) << i;
    const uint16_t kept[6] = {249, 249, 24, 16, 0, 0};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(grid[i], kept[i]) << i;
    EXPECT_EQ(offAfter, 1u);
    EXPECT_FALSE(appliedAfter);
    EXPECT_EQ(dmaAfter.buffer, nullptr);
    EXPECT_EQ(dmaAfter.address, 0u);
    EXPECT_FALSE(oversized);
}

// The frame's black level on raw scaler 0: a measured black (at the
// capture's 11-bit scale: 128 is 4096 at 16 bits) is taken alone, and a
// colour measured as 0 (the sensor clamps) takes the level the channel's
// black-level command keeps, 64 of 10 bits for R, with its output offset;
// a colour with neither keeps its pedestal. The statistics unit's own
// level is not the picture's. The host's block switch turns the stage off.
TEST(RidezSetups, TheBlackLevelIsTheMeasuredBlackOrTheCommandsLevel) {
    Engine e;
    uint32_t gain[4] = {}, in = 0, out[4] = {}, on = 1, off = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Start();
            p.Drivers(4, img);
            // Each colour its own output offset (Gr, R, B, Gb: 3, 2, 4, 5 of
            // 10 bits); only R a level.
            p.BLCConfig(4, 0, 4096, 0, 3, 0, 1023, 10);
            p.BLCConfig(4, 1, 4096, 64, 2, 0, 1023, 10);
            p.BLCConfig(4, 2, 4096, 0, 4, 0, 1023, 10);
            p.BLCConfig(4, 3, 4096, 0, 5, 0, 1023, 10);
            p.StatBLCConfig(4, 0, 0, 4096, 32, 0, 0, 0xFFFF, 1023, 10);
            auto frame = [&] {
                FramePass pass(640, 480);
                sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                m->blackLevels[0][2] = m->blackLevels[0][3] = 128;
                m->blackLevels[0][1] = 0;
                p.RunSetups(4, pass.entry);
            };
            frame();
            for (uint32_t c = 0; c < 4; ++c) gain[c] = img->ReadRawReg(0x1A0220 + 20 + 4 * c);
            in = img->ReadRawReg(0x1A0220 + 36), on = img->ReadRawReg(0x1A0220) & 1;
            for (uint32_t c = 0; c < 4; ++c) out[c] = img->ReadRawReg(0x1A0220 + 52 + 4 * c);
            p.EnableComponent(4, 4, false);
            frame();
            off = img->ReadRawReg(0x1A0220) & 1;
            p.Stop();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(gain[0], 3567u) << "Gr: neither, its pedestal stays";
    EXPECT_EQ(gain[1], 3805u) << "R: the command's 4096";
    EXPECT_EQ(gain[2], 3805u) << "B: the measured 4096";
    EXPECT_EQ(gain[3], 3805u);
    EXPECT_EQ(in, (0u - 4096) & 0x1FFFF) << "channel 3's level on every input";
    const uint32_t offsets[4] = {3, 2, 4, 5};
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(out[c], (0u - 64 * offsets[c]) & 0x1FFFF) << "colour " << c;
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(off, 1u);
}

// The temporal filter's set-up on a streaming frame the host's filter
// takes: the tile stage from the kept (empty) multi-scale configuration
// (levels 0-0, run, group 0), pipe selection 29 = 55, and the channel's
// record marks the filter running; off the filter the tile stage keeps its
// reset word and nothing starts. The frame's destinations take the
// filter's tiles (bit 18) only on the frames it takes.
TEST(RidezSetups, TheTemporalFilterSetUpProgramsTheTileStageOnTheFramesItTakes) {
    Engine e;
    uint32_t tile[2] = {}, pipe[2] = {}, dest[2] = {};
    bool active[2] = {false, true};
    e.run([&] {
        for (uint32_t k = 0; k < 2; ++k) {
            auto* img = Engine::image("W");
            {
                Probe p;
                p.Start();
                p.Drivers(4, img);
                if (k == 0) p.TFEnable(4, true, false, 0, true);
                for (uint32_t frame = 0; frame < 2; ++frame) {
                    FramePass pass(640, 480);
                    p.RunSetups(4, pass.entry);
                }
                tile[k] = img->ReadRawReg(0x220000), pipe[k] = img->PipeSelShadow(29);
                dest[k] = p.Blocks(4)->outputFlags;
                active[k] = p.NoiseColour(4)->mstfActive[0];
                p.Stop();
            }
            delete img;
        }
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(tile[0], 0x101u) << "field 4 (not group 1) and field 3 (1), levels 0-0";
    EXPECT_EQ(pipe[0], 55u);
    EXPECT_TRUE(active[0]);
    EXPECT_EQ(dest[0] & 0x40000u, 0x40000u);
    EXPECT_EQ(dest[1] & 0x40000u, 0u);
    EXPECT_EQ(tile[1], 0x16Du) << "the reset word";
    EXPECT_NE(pipe[1], 55u);
    EXPECT_FALSE(active[1]);
}

// Component commands reach the black level (raw scaler 1 only when both
// run), the lens shading, the white-balance stage and the colour bits.
TEST(RidezSetups, ComponentCommandsReachTheProgrammedDrivers) {
    Engine e;
    uint32_t blc0 = 0, blc1 = 0, blc1Dual = 0, lsc = 0, wbgStart = 0, wbgEnd = 0, ltm = 0, localHist = 1, cpp = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            ridez::CreateDrivers(p.Blocks(4)->drv, &p, 4, img, true, p.Headers(4));
            p.EnableComponent(4, 4, false);
            blc0 = img->ReadRawReg(0x1A0220), blc1 = img->ReadRawReg(0x1B0220);
            const_cast<ridez::sChannel*>(p.Generation(4))->components.dualRawScaler = true;
            p.EnableComponent(4, 4, false);
            blc1Dual = img->ReadRawReg(0x1B0220);
            p.EnableComponent(4, 11, false);
            lsc = img->ReadRawReg(CISPRawProcDrvRidez::kLsc);
            const uint32_t rect[4] = {65530, 8, 10, 16};  // x + width past 65535
            p.SetComponentRegion(4, 12, rect);
            wbgStart = img->ReadRawReg(CISPRawProcDrvRidez::kWbg + 12);
            wbgEnd = img->ReadRawReg(CISPRawProcDrvRidez::kWbg + 16);
            p.EnableComponent(4, 29, false);  // LTM bypassed
            p.EnableComponent(4, 41, false);  // local histogram off
            p.EnableComponent(4, 44, true);   // hue/saturation table on, beside
            p.EnableComponent(4, 37, false);  // the CPP bypass in the same word
            ltm = img->ReadRawReg(0x240148), localHist = img->ReadRawReg(0x240310);
            cpp = img->ReadRawReg(0x250538);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(blc0 & 1, 1u);
    EXPECT_EQ(blc1 & 1, 0u);
    EXPECT_EQ(blc1Dual & 1, 1u);
    EXPECT_EQ(lsc & 1, 1u);
    EXPECT_EQ(wbgStart, (65530u & 0x1FFF) | 8u << 16);
    EXPECT_EQ(wbgEnd, ((65540u % 65536) & 0x1FFF) | 24u << 16);
    EXPECT_EQ(ltm & 1, 1u);
    EXPECT_EQ(localHist & 1, 0u);
    EXPECT_EQ(cpp, 1u | 1u << 18);
}

// A sensor whose noise and sharpening tuning, on streaming frames the
// temporal filter takes (as a sensor's own tuning answers), turns the raw
// noise filter on, gives its first and third override bytes, the MBNR
// strength, the sharpening strength and the local contrast's.
struct NrSensor : CSensorTuningParam {
    NrSensor() : CSensorTuningParam("Sensor", nullptr) {}
    void IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool still, bool noTemporal, uint32_t, uint32_t,
                            float) override {
        using T = sIspNrSharpeningTuning;
        if (still || noTemporal) return;
        auto set = [&](unsigned i, uint16_t v) { t->entry[i] = 1u << 16 | v; };
        set(T::kRnfSwitch, 1), set(T::kRnfOverride, 200), set(T::kRnfOverride + 2, 64);
        set(T::kMbnrStrength, 40), set(T::kSharpening, 0), set(T::kLceStrength, 255);
    }
};

struct StrengthMaths : AlgoMisc {
    void CalcMBNRNFCoeff(uint32_t, uint8_t strength, uint8_t, float, int, bool, int8_t*, int8_t*, bool) override {
        nfStrength = strength;
    }
    int nfStrength = -1;
};

// The noise set-ups on channel 4: the sensor's tuning registered, the MBNR
// maths recording the strength it is given, the raw noise filter and MBNR
// (strength 100) on over a radial falloff that shows each table's
// strength.
struct NrRig {
    static constexpr uint32_t kRadial = CISPRawProcDrvRidez::kRadialGains;
    CTuningParamService tuning{"tuning", nullptr};
    StrengthMaths maths;
    Probe p;
    CIspHWRegConfigRidez* img;
    ridez::sBlockState* b = nullptr;
    NrRig(CSensorTuningParam* sensor, CIspHWRegConfigRidez* image) : img(image) {
        tuning.TuningParamRegister(4, sensor);
        AlgoMisc::mpInstance = &maths;
        p.Start();
        b = &p.Drivers(4, img);
        uint16_t falloff[kRadial];
        for (uint32_t i = 0; i < kRadial; ++i) falloff[i] = static_cast<uint16_t>(4096 - 8 * i);
        b->drv.rawProc->RNFRadialGainsInit(falloff);
        p.EnableComponent(4, 8, true);
        p.MBNREnable(4, 1, true, 0);
        p.MBNRConfig(4, 100, 90, 0, 0);
    }
    ~NrRig() {
        p.Stop();
        AlgoMisc::mpInstance = nullptr;
        tuning.TuningParamUnregister(4);
    }
    // The demosaic's, MBNR's and fusion's radial tables.
    void Tables(uint16_t (&t)[3][kRadial]) const {
        const uint32_t ids[3] = {72, 89, 84};
        for (uint32_t k = 0; k < 3; ++k) img->AccessTable(ids[k], t[k], kRadial, 0, 0, false);
    }
};

// The multi-scale noise reducer's deviations come from the noise model of
// the frame's sensor, whichever slot the host gave it; a sensor without a
// model takes slot 0's. Channel 4's own slot holds another sensor's.
TEST(RidezSetups, TheNoiseModelIsTheFramesSensors) {
    struct DeviationMaths : StrengthMaths {
        void CalcMsMBNRinvStdMemValue(uint32_t* sigma, uint32_t*, uint16_t) override { seen.assign(sigma, sigma + 33); }
        std::vector<uint32_t> seen;
    };
    const sSensorNoiseModel quiet = {{0, 2u << 16, 1u << 16, 2u << 16}};
    const sSensorNoiseModel loud = {{0, 2u << 16, 3u << 16, 3u << 15}};
    const uint16_t sensors[3] = {0x248, 0x405, 0x999};
    std::vector<uint32_t> dev[3];
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CNoiseModel noise("NoiseModel", nullptr, 6);
            noise.SensorNoiseModelSet(4, 0x248, &quiet, 0, false);
            noise.SensorNoiseModelSet(0, 0x405, &loud, 0, false);
            CSensorTuningParam sensor("Sensor", nullptr);
            NrRig rig(&sensor, img);
            DeviationMaths maths;
            AlgoMisc::mpInstance = &maths;
            for (uint32_t i = 0; i < 3; ++i) {
                FramePass pass(1920, 1080);
                auto* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                m->sensorId = sensors[i], m->frameNumber = i;
                m->analogGain = 1024, m->digitalGain = 256, m->sensorDigitalGain = 256, m->ispGain = 256;
                pass.entry.ref.extra[CAlgoControl::kFrameFlagsAt] = 1u << 3;  // it feeds the temporal output
                maths.seen.clear();
                rig.p.RunSetups(4, pass.entry);
                dev[i] = maths.seen;
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(dev[0].size(), 33u) << "the reducer runs";
    EXPECT_NE(dev[0], dev[1]);
    EXPECT_EQ(dev[2], dev[1]);
}

// Three frames of channel 4 with the raw noise filter and MBNR on and a
// radial falloff: the first with the temporal filter, the next two
// without it (the sensor's tuning then gives nothing), the host sending a
// new MBNR record before the third. The tuning's switch runs the noise
// filter and stays after it; its override bytes set the demosaic's and
// fusion's radial tables (the MBNR's at 128), and fall back to 128. The
// MBNR strength stays the tuning's until the new record. The sharpening
// strength of 0 bypasses the stage from the next frame on; the local
// contrast runs at the tuning's strength on the first frame, the only one
// that feeds the temporal output, and is bypassed on the others.
TEST(RidezSetups, TheSensorsNoiseAndSharpeningTuningReachesItsBlocks) {
    Engine e;
    constexpr uint32_t kFrames = 3, kRadial = CISPRawProcDrvRidez::kRadialGains;
    uint32_t rnfBypass[kFrames] = {}, yshBypass[kFrames] = {}, lce[kFrames] = {}, lceAt[2] = {},
             lceBypass[kFrames] = {};
    int nf[kFrames] = {};
    bool tablesAsTuned = false, tablesNeutral = false, tablesDiffer = false;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            NrSensor sensor;
            NrRig rig(&sensor, img);
            Probe& p = rig.p;
            ridez::sBlockState& b = *rig.b;
            StrengthMaths& maths = rig.maths;
            auto tables = [&](uint16_t(&t)[3][kRadial]) { rig.Tables(t); };
            uint16_t seen[2][3][kRadial], want[3][kRadial];
            for (uint32_t frame = 0; frame < kFrames; ++frame) {
                p.TFEnable(4, frame == 0, false, 0, true);
                if (frame == 2) p.MBNRConfig(4, 70, 90, 0, 0);
                FramePass pass(1920, 1080);
                static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0))->frameNumber = frame;
                // The temporal filter's frame feeds the temporal output.
                if (frame == 0) pass.entry.ref.extra[CAlgoControl::kFrameFlagsAt] = 1u << 3;
                p.RunSetups(4, pass.entry);
                rnfBypass[frame] = img->ReadRawReg(CISPRawProcDrvRidez::kRnfControl) & 1;
                lceBypass[frame] = img->ReadRawReg(0x240680) & 1;
                yshBypass[frame] = img->ReadRawReg(0x2500C4) & 1;
                lce[frame] = img->ReadRawReg(0x2406F0) >> 16 & 0x3FF;
                nf[frame] = maths.nfStrength;
                if (frame < 2) tables(seen[frame]);
            }
            lceAt[0] = b.drv.clrProc->LCEProcess(255, 256), lceAt[1] = b.drv.clrProc->LCEProcess(128, 256);
            b.drv.rawProc->RNFApply(false, 200, 128, 64);
            tables(want);
            tablesAsTuned = memcmp(seen[0], want, sizeof want) == 0;
            tablesDiffer = memcmp(seen[0][0], seen[0][1], sizeof seen[0][0]) != 0;
            tablesNeutral = memcmp(seen[1][0], seen[1][1], sizeof seen[1][0]) == 0 &&
                            memcmp(seen[1][2], seen[1][1], sizeof seen[1][0]) == 0 &&
                            memcmp(seen[1][1], want[1], sizeof want[1]) == 0;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t f = 0; f < kFrames; ++f) EXPECT_EQ(rnfBypass[f], 0u) << "frame " << f << ": the switch stays";
    EXPECT_TRUE(tablesDiffer) << "the falloff shows the strengths";
    EXPECT_TRUE(tablesAsTuned) << "demosaic 200, MBNR 128, fusion 64";
    EXPECT_TRUE(tablesNeutral) << "no override: all three at 128";
    EXPECT_EQ(nf[0], 40);
    EXPECT_EQ(nf[1], 40) << "the tuned strength stands for the record's";
    EXPECT_EQ(nf[2], 70) << "the host's new record";
    EXPECT_EQ(yshBypass[0], 0u) << "on at the frame that tunes the strength to 0";
    EXPECT_EQ(yshBypass[1], 1u);
    EXPECT_EQ(yshBypass[2], 1u);
    EXPECT_NE(lceAt[0], lceAt[1]);
    for (uint32_t f = 0; f < kFrames; ++f) EXPECT_EQ(lce[f], lceAt[0]) << "frame " << f;
    // Local contrast runs only on the frame that feeds the temporal output.
    EXPECT_EQ(lceBypass[0], 0u);
    EXPECT_EQ(lceBypass[1], 1u);
    EXPECT_EQ(lceBypass[2], 1u);
}

// The sensors of the simulated boards' rear cameras, on a streaming frame
// the temporal filter takes: their own tunings' MBNR strength (86 and 80;
// the host record's 100 where the tuning gives none), sharpening strength
// (IMX372's 112, else the channel's 128) and override bytes of the radial
// tables (demosaic, MBNR, fusion).
TEST(RidezSetups, TheRearSensorsOwnTuningsReachTheirBlocks) {
    struct Case {
        const char* sensor;
        CSensorTuningParam* (*create)(const char*, CObject*);
        int nfStrength;
        uint8_t sharpening, overrides[3];
    };
    const Case cases[] = {
        {"IMX248", &CSensorTuningParamIMX248::Create, 86, 128, {187, 128, 128}},
        {"IMX364", &CSensorTuningParamIMX364::Create, 80, 128, {128, 128, 128}},
        {"IMX372", &CSensorTuningParamIMX372::Create, 100, 112, {130, 128, 160}},
    };
    constexpr uint32_t kRadial = CISPRawProcDrvRidez::kRadialGains;
    for (const Case& c : cases) {
        Engine e;
        int nf = -1;
        uint8_t sharpening = 0;
        bool tablesAsTuned = false;
        e.run([&] {
            auto* img = Engine::image("W");
            CSensorTuningParam* sensor = c.create("SensorTuning", nullptr);
            {
                NrRig rig(sensor, img);
                rig.p.TFEnable(4, true, false, 0, true);
                {
                    FramePass pass(1920, 1080);
                    rig.p.RunSetups(4, pass.entry);
                }
                nf = rig.maths.nfStrength, sharpening = rig.b->yshStrength;
                uint16_t seen[3][kRadial], want[3][kRadial];
                rig.Tables(seen);
                rig.b->drv.rawProc->RNFApply(false, c.overrides[0], c.overrides[1], c.overrides[2]);
                rig.Tables(want);
                tablesAsTuned = memcmp(seen, want, sizeof want) == 0;
            }
            delete sensor;
            delete img;
        });
        ASSERT_TRUE(e.ready) << c.sensor;
        EXPECT_EQ(nf, c.nfStrength) << c.sensor;
        EXPECT_EQ(sharpening, c.sharpening) << c.sensor;
        EXPECT_TRUE(tablesAsTuned) << c.sensor;
    }
}

// The host's radius scale (its radial-gain command, 5) reaches the noise
// filter on every frame the filter is due, and the demosaic at the
// channel's first frame. With decimation slot 3 running every other frame,
// a frame it skips leaves the filter as it was (here a radius put back to
// 0 behind the set-up's back) but for a still and the frame after one.
TEST(RidezSetups, TheNoiseFilterTakesTheHostsRadiusScaleOnTheFramesItIsDue) {
    struct Frame {
        bool still;
        uint32_t radius;
    } frames[] = {{false, 5}, {false, 0}, {false, 5}, {false, 0}, {true, 5}, {false, 5}, {false, 5}, {false, 0}};
    constexpr size_t kFrames = sizeof frames / sizeof *frames;
    Engine e;
    uint32_t radius[kFrames] = {}, demosaic = 0;
    int answer = -1;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CPipelineDecimationService dec("Decimation", nullptr, 6, 29);
            int unused = 0, table = 0;
            dec.AddOrModifyOneConfig(3, 4, 1, 2, unused, table);
            CSensorTuningParam sensor("Sensor", nullptr);
            NrRig rig(&sensor, img);
            answer = rig.p.RNFRadiusScaleSet(4, 5);
            for (uint32_t f = 0; f < kFrames; ++f) {
                rig.b->drv.rawProc->RNFRadiusScaleSet(0);
                FramePass pass(1920, 1080);
                static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0))->frameNumber = f;
                if (frames[f].still) pass.entry.ref.extra[CAlgoControl::kFrameKindAt] = CAlgoControl::kFrameStill;
                rig.p.RunSetups(4, pass.entry);
                radius[f] = img->ReadRawReg(CISPRawProcDrvRidez::kRnfControl) >> 8 & 7;
            }
            demosaic = img->ReadRawReg(CISPRawProcDrvRidez::kDemosaicRadius) >> 8 & 7;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(answer, 0);
    for (size_t f = 0; f < kFrames; ++f) EXPECT_EQ(radius[f], frames[f].radius) << "frame " << f;
    EXPECT_EQ(demosaic, 5u);
}

// On a streaming frame the temporal filter takes, two sensors raise the
// MBNR radial table's strength to make up for a weakened lens shading:
// 160 / strength, at most 200 (0x614) or 192 (0x372); other sensors, and
// the frames the temporal filter does not take, keep the tuning's 128.
TEST(RidezSetups, TwoSensorsRaiseTheNoiseStrengthUnderAWeakenedLensShading) {
    struct Case {
        uint16_t sensor;
        float lsStrength;
        bool temporal;
        uint8_t mbnr;
    } cases[] = {{0x614, 0.5f, true, 200}, {0x614, 1.0f, true, 160}, {0x614, 0.9f, true, 178},
                 {0x372, 0.8f, true, 192}, {0x372, 1.0f, true, 160}, {0x372, 0.0f, true, 192},
                 {0x364, 0.5f, true, 128}, {0x614, 0.5f, false, 128}};
    constexpr uint32_t kRadial = CISPRawProcDrvRidez::kRadialGains;
    for (const Case& c : cases) {
        Engine e;
        bool asWanted = false;
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CSensorTuningParam sensor("Sensor", nullptr);
                NrRig rig(&sensor, img);
                rig.p.TFEnable(4, c.temporal, false, 0, true);
                rig.b->lsStrength = c.lsStrength;
                FramePass pass(1920, 1080);
                static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0))->sensorId = c.sensor;
                rig.p.RunSetups(4, pass.entry);
                uint16_t seen[3][kRadial], want[3][kRadial];
                rig.Tables(seen);
                rig.b->drv.rawProc->RNFApply(false, 128, c.mbnr, 128);
                rig.Tables(want);
                asWanted = memcmp(seen, want, sizeof want) == 0;
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_TRUE(asWanted) << std::hex << c.sensor << std::dec << " at " << c.lsStrength << ": MBNR " << int{c.mbnr};
    }
}

// A frame that keeps its pedestal bypasses the raw noise filter whatever
// the tuning says and runs the white balance at unit gains to the full
// range; the same frame without it runs both as the tuning and its gains
// say.
TEST(RidezSetups, AFrameKeepingItsPedestalBypassesTheNoiseFilterAndTheWhiteBalanceGains) {
    struct Seen {
        uint32_t rnfBypass;
        uint16_t gains[4];
        uint32_t high;
    } seen[2] = {};
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            NrSensor sensor;
            NrRig rig(&sensor, img);
            rig.p.TFEnable(4, true, false, 0, true);
            for (uint32_t k = 0; k < 2; ++k) {
                FramePass pass(1920, 1080);
                auto* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                m->pedestalPreserving = k == 0;
                for (uint16_t& g : m->awbGains) g = 8192;
                rig.p.RunSetups(4, pass.entry);
                seen[k].rnfBypass = img->ReadRawReg(CISPRawProcDrvRidez::kRnfControl) & 1;
                rig.b->drv.wbg->GainGet(seen[k].gains);
                int32_t low = 0;
                rig.b->drv.wbg->ClipsGet(1, low, seen[k].high);
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(seen[0].rnfBypass, 1u) << "the pedestal kept";
    EXPECT_EQ(seen[1].rnfBypass, 0u) << "the tuning's switch";
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(seen[0].gains[c], 4096u) << c;
        EXPECT_EQ(seen[1].gains[c], 8192u) << c;
    }
    EXPECT_EQ(seen[0].high, 65535u);
    EXPECT_EQ(seen[1].high, 57087u);
}

// HRD follows the host's switch (component 10), but a frame under
// highlight recovery runs it with the switch off.
TEST(RidezSetups, HrdRunsUnderHighlightRecoveryWhateverTheSwitch) {
    struct Case {
        bool component, hr;
        uint32_t bypass;
    } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}, {true, true, 0}};
    for (const Case& c : cases) {
        Engine e;
        uint32_t bypass = 9;
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CSensorTuningParam sensor("Sensor", nullptr);
                NrRig rig(&sensor, img);
                rig.p.EnableComponent(4, 10, c.component);
                FramePass pass(1920, 1080);
                static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0))->hrFlag = c.hr;
                rig.p.RunSetups(4, pass.entry);
                bypass = img->ReadRawReg(CISPRawProcDrvRidez::kHrdControl) & 1;
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ(bypass, c.bypass) << "switch " << c.component << ", recovery " << c.hr;
    }
}

// The sharpening strength over the gain is the frame's sensor's: at a gain
// of 4 the IMX364 takes its own curve (0.85), the IMX405 and IMX614 the
// common one raised (x 1.25 and x 1.1), any other sensor the common one
// (0.7819); table 111's top entry scales with it.
TEST(RidezSetups, TheSharpeningCurveIsTheFramesSensors) {
    struct Case {
        uint16_t sensor;
        double strength;
    };
    const Case cases[] = {{0x248, 0.7819}, {0x364, 0.85}, {0x405, 0.7819 * 1.25}, {0x614, 0.7819 * 1.1}};
    int32_t top[4] = {};
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CPipelineDecimationService dec("Decimation", nullptr, 6, 29);  // every frame due
            CSensorTuningParam sensor("Sensor", nullptr);
            NrRig rig(&sensor, img);
            for (uint32_t i = 0; i < 4; ++i) {
                FramePass pass(1920, 1080);
                auto* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                m->gainFactor = 4 * 256, m->sensorId = cases[i].sensor, m->frameNumber = i;
                rig.p.RunSetups(4, pass.entry);
                uint32_t table[129] = {};
                img->AccessTable(111, table, 129, 0, 0, false);
                top[i] = static_cast<int32_t>(table[128]);
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_GT(top[0], 1000) << "the stage runs";
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_NEAR(static_cast<double>(top[i]) / top[0], cases[i].strength / cases[0].strength, 0.002)
            << std::hex << cases[i].sensor;
}

// Sharpening takes the channel's strength on the frames it is due: the
// first, a still, the frame after one and those decimation slot 12 gives
// (here every other); without the decimation service none past the first.
// A frame not due keeps the stage as the last due one left it (table 111's
// top entry follows the strength, 40 + 20 a frame here).
TEST(RidezSetups, SharpeningTakesItsStrengthOnTheFramesItIsDue) {
    struct Frame {
        bool still;
        int from;  // the frame whose strength the stage holds
    };
    const Frame withService[] = {{false, 0}, {false, 0}, {false, 2}, {true, 3}, {false, 4}, {false, 4}, {false, 6}};
    const Frame without[] = {{false, 0}, {false, 0}, {true, 2}, {false, 3}, {false, 3}};
    for (bool service : {true, false}) {
        const Frame* frames = service ? withService : without;
        const size_t count = service ? std::size(withService) : std::size(without);
        std::vector<int32_t> top(count), at(count);
        Engine e;
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CPipelineDecimationService* dec =
                    service ? new CPipelineDecimationService("Decimation", nullptr, 6, 29) : nullptr;
                int unused = 0, table = 0;
                if (dec) dec->AddOrModifyOneConfig(12, 4, 1, 2, unused, table);
                CSensorTuningParam sensor("Sensor", nullptr);
                NrRig rig(&sensor, img);
                for (uint32_t f = 0; f < count; ++f) {
                    rig.b->yshStrength = static_cast<uint8_t>(40 + 20 * f);
                    FramePass pass(1920, 1080);
                    auto* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                    m->gainFactor = 4 * 256, m->frameNumber = f;
                    if (frames[f].still) pass.entry.ref.extra[CAlgoControl::kFrameKindAt] = CAlgoControl::kFrameStill;
                    rig.p.RunSetups(4, pass.entry);
                    uint32_t t[129] = {};
                    img->AccessTable(111, t, 129, 0, 0, false);
                    top[f] = static_cast<int32_t>(t[128]);
                }
                delete dec;
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        for (size_t f = 0; f < count; ++f) {
            EXPECT_EQ(top[f], top[static_cast<size_t>(frames[f].from)]) << (service ? "" : "no service: ") << f;
            if (f && frames[f].from == static_cast<int>(f)) {
                EXPECT_NE(top[f], top[f - 1]) << (service ? "" : "no service: ") << f << ": the stage took it";
            }
        }
    }
}

// The tone-curve set-up: without a curve from the filter the gamma stage
// is bypassed and the frame's tone-curve section zeros; a result's curve
// goes into table 102 (all three components) and its host section into
// every later frame's section, also once the channel let the record go
// (local tone-map data came); the next result replaces both.
TEST(RidezSetups, TheToneCurveSetUpLoadsEachNewCurveAndReportsTheOneInTheStage) {
    Engine e;
    struct Seen {
        uint32_t bypass;
        uint16_t entries[3];  // entry 7 of R, G, B
        uint8_t section[24];
    };
    std::vector<Seen> seen;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            // The pool outlives the filter, which holds the last records.
            const unsigned long size = 8192, align = 64, stride = 0;
            CBufferPoolStatic pool("Frames", nullptr, 6, 1, &size, &align, &stride);
            Probe p;
            ridez::CreateDrivers(p.Blocks(4)->drv, &p, 4, img, true, p.Headers(4));
            CMsgQueue::sEntry entry{};
            entry.count = 3;
            for (uint32_t i = 0; i < 3; ++i) entry.ref.buffers[i] = pool.Get(0);
            sMetaData m{};
            m.width = 640, m.height = 480;
            memcpy(entry.ref.buffers[1]->BlockAddress(0), &m, sizeof m);
            auto* host = static_cast<uint8_t*>(entry.ref.buffers[2]->BlockAddress(0));
            constexpr uint32_t kSection = 4000;
            auto frame = [&] {
                memset(host, 0xEE, size);
                memcpy(host + 0x28, &kSection, 4);
                p.RunSetups(4, entry);
                Seen s{};
                s.bypass = img->ReadRawReg(CISPCLRProcDrvRidez::kGammaControl) & 1;
                for (uint32_t c = 0; c < 3; ++c) {
                    uint16_t t[tonecurve::kGammaEntries] = {};
                    img->AccessTable(CISPCLRProcDrvRidez::kGammaTable, t, tonecurve::kGammaEntries, 0, c + 1, false);
                    s.entries[c] = t[7];
                }
                memcpy(s.section, host + kSection, sizeof s.section);
                seen.push_back(s);
            };
            auto result = [&](uint16_t step, int16_t black) {
                CBuffer* r = pool.Get(0);
                auto* rec = static_cast<tonecurve::sToneCurveRecord*>(r->BlockAddress(0));
                memset(rec, 0, sizeof *rec);
                for (uint32_t k = 0; k < tonecurve::kGammaEntries; ++k) rec->curve[k] = static_cast<uint16_t>(k * step);
                rec->hostValid = 1;
                rec->host.changed = 1, rec->host.black = black;
                const tonecurve::sToneCurveResult trailer{1, {}, 1, 1, 1, {}, 9};
                p.BufferProcessor(p.InputIndexGet(4, 1, CAlgoControl::kInGamma), 1, &r, sizeof trailer,
                                  const_cast<tonecurve::sToneCurveResult*>(&trailer));
            };
            frame();
            result(100, 17);
            frame();
            CBuffer* ltm = pool.Get(0);  // local tone-map data: the record is let go
            p.BufferProcessor(p.InputIndexGet(4, 1, CAlgoControl::kInLTM), 1, &ltm, 0, nullptr);
            frame();
            result(200, -3);
            frame();
            for (uint32_t i = 0; i < 3; ++i) entry.ref.buffers[i]->Release(false, false);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(seen.size(), 4u);
    const uint8_t zeros[24] = {};
    EXPECT_EQ(seen[0].bypass, 1u) << "no curve yet";
    EXPECT_EQ(memcmp(seen[0].section, zeros, 24), 0) << "a section of zeros";
    for (uint32_t f : {1u, 2u}) {
        EXPECT_EQ(seen[f].bypass, 0u) << f;
        for (uint16_t v : seen[f].entries) EXPECT_EQ(v, 700) << f;
        EXPECT_EQ(seen[f].section[0], 1) << f;
        EXPECT_EQ(seen[f].section[4], 17) << f;
    }
    for (uint16_t v : seen[3].entries) EXPECT_EQ(v, 1400);
    EXPECT_EQ(static_cast<int8_t>(seen[3].section[4]), -3);
}

// The right strip's step: strip GDC only, on one raw scaler from then on;
// a full step of mode 4 leaves the statistics set-up out. A frame that
// feeds the temporal output does so in its full steps, not in the right
// strip's or the hue map's.
TEST(RidezSetups, StepsOfAMultiStepFrame) {
    Camera c;
    uint32_t stripRun = 0, fullRun = 0;
    bool dualAfter = true, feDone = true, stripTemporal = true, fullTemporal = false, hueTemporal = true;
    c.run([&] {
        Probe p;
        const unsigned long size = 8192, align = 64, stride = 0;
        CBufferPoolStatic pool("Frames", nullptr, 2, 1, &size, &align, &stride);
        CMsgQueue::sEntry entry{};
        entry.count = 2;
        entry.ref.buffers[0] = pool.Get(0);
        entry.ref.buffers[1] = pool.Get(0);
        memset(entry.ref.buffers[1]->BlockAddress(0), 0, sizeof(sMetaData));
        auto* d = const_cast<algoctl::sAlgoControlChDescr*>(p.Descriptor(4));
        const_cast<ridez::sChannel*>(p.Generation(4))->components.dualRawScaler = true;
        entry.ref.extra[CAlgoControl::kFrameFlagsAt] = 1u << 3;
        d->msActive = true, d->msMode = 5, d->stepIndex = 2;
        p.RunStepSetups(4, entry);
        stripRun = p.Blocks(4)->setupsRun;
        dualAfter = p.Generation(4)->components.dualRawScaler;
        stripTemporal = p.Blocks(4)->groups.temporal;
        d->msMode = 4, d->stepIndex = 1;
        p.RunStepSetups(4, entry);
        fullRun = p.Blocks(4)->setupsRun;
        feDone = p.Blocks(4)->feStatSetDone;
        fullTemporal = p.Blocks(4)->groups.temporal;
        d->msMode = 2, d->stepIndex = 0;
        p.RunStepSetups(4, entry);
        hueTemporal = p.Blocks(4)->groups.temporal;
        for (CBuffer* b : {entry.ref.buffers[0], entry.ref.buffers[1]}) b->Release(false, false);
    });
    EXPECT_EQ(stripRun, 5u);  // image size, strip GDC, destinations, host metadata, window
    EXPECT_FALSE(dualAfter);
    EXPECT_EQ(fullRun, 1u + 17u + 8u + 1u + 3u);
    EXPECT_FALSE(feDone);
    EXPECT_FALSE(stripTemporal);
    EXPECT_TRUE(fullTemporal);
    EXPECT_FALSE(hueTemporal);
}

namespace camtest {
namespace {

// The host's defect switch and table reach the raw scaler on the next
// pass (the table cut to the frame and kept while the frame stays); the
// host's colour matrix reaches the colour block and a holding mode writes
// it again; sharpening runs at the channel's strength.
TEST(RidezSetups, TheHostsDefectTableAndColourMatrixReachTheFrame) {
    Engine e;
    uint32_t pdc[3] = {}, count[2] = {}, entries[2] = {}, ccm[3] = {}, ccmBypass[3] = {}, ysh = 0;
    const CBuffer* kept[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Start();
            ridez::sDrivers& d = p.Drivers(4, img).drv;
            // The firmware's pool is host-shared memory; here the test's.
            const unsigned long bytes = 2404, align = 64, stride = 0;
            CBufferPoolStatic tables("Tables", nullptr, 2, 1, &bytes, &align, &stride);
            d.staticDpcPool = &tables;
            FramePass pass(640, 480);
            auto frame = [&](uint32_t k) {
                p.RunSetups(4, pass.entry);
                pdc[k] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x2A8) & 7;
                ccm[k] = img->ReadRawReg(CISPCLRProcDrvRidez::kCCM.matrix);
                ccmBypass[k] = img->ReadRawReg(CISPCLRProcDrvRidez::kCCM.bypass) & 1;
            };
            frame(0);
            // The frame cut 8 columns into the readout: two defects inside
            // it, one past its right edge.
            static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0))->crop[0] = 8;
            const uint32_t table[] = {479u << 13 | 647u, 11u << 13 | 650u, 10u << 13 | 20u};
            p.DefectivePixelTableConfig(4, table, sizeof table, 0, 0);
            p.DPCEnable(4, true, false);
            const int16_t m[9] = {5000, -500, -404, -600, 5200, -504, -100, -800, 4996};
            p.ManualControlConfigCCM(4, m);
            p.ManualControlEnable(4, 1, 2);
            frame(1);
            count[0] = d.staticDpc.count[0], kept[0] = d.staticDpc.buffer[0];
            if (kept[0]) entries[0] = static_cast<const uint32_t*>(kept[0]->BlockAddress(0))[1];
            p.ManualControlEnable(4, 1, 1);  // hold
            frame(2);
            count[1] = d.staticDpc.count[0], kept[1] = d.staticDpc.buffer[0];
            ysh = img->ReadRawReg(0x2500C4) & 1;
            ridez::StaticDpcRelease(d.staticDpc);
            d.staticDpcPool = nullptr;
            p.Stop();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(pdc[0] & 1, 1u);  // bypassed until the host's switch
    EXPECT_EQ(pdc[1], 6u);      // on, with its static table
    EXPECT_EQ(count[0], 2u);
    EXPECT_EQ(entries[0], 479u << 13 | 639u);
    EXPECT_EQ(count[1], 2u);
    EXPECT_EQ(kept[1], kept[0]);  // the same frame: the table kept
    EXPECT_EQ(ccmBypass[0], 1u);
    EXPECT_EQ(ccmBypass[1], 0u);
    EXPECT_EQ(ccm[1] & 0xFFFF, 5000u);
    EXPECT_EQ(ccmBypass[2], 0u);
    EXPECT_EQ(ccm[2], ccm[1]);
    EXPECT_EQ(ysh, 0u);
}

// With the correction on, a frame without the filter's settings takes its
// own (unity gains in good light: the first kernel pair) and the control
// word with its static table, mapped into the scaler's control: bits 2-5
// in place, 10-15 into 6-11, 17-19 into 19-21; the dynamic-defect output
// runs at unity gain. Without a table the word drops the static
// correction.
TEST(RidezSetups, TheDefectCorrectionTakesTheFramesSettingsAndControlWord) {
    Engine e;
    uint32_t control[2] = {}, nibbles[4] = {}, kernel[24] = {}, count = 0, outputGain = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Start();
            ridez::sDrivers& d = p.Drivers(4, img).drv;
            const unsigned long bytes = 2404, align = 64, stride = 0;
            CBufferPoolStatic tables("Tables", nullptr, 2, 1, &bytes, &align, &stride);
            d.staticDpcPool = &tables;
            FramePass pass(640, 480);
            auto* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
            m->analogGain = m->digitalGain = m->sensorDigitalGain = m->ispGain = 256;
            m->lux = 100, m->firstPixel = 1;
            for (uint16_t& g : m->awbGains) g = 4096;
            const uint32_t table[] = {11u << 13 | 50u, 10u << 13 | 20u};
            p.DefectivePixelTableConfig(4, table, sizeof table, 0, 0);
            p.DPCEnable(4, true, false);
            p.RunSetups(4, pass.entry);
            control[0] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x2A8);
            outputGain = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x2B8);
            for (uint32_t c = 0; c < 4; ++c) nibbles[c] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x43C + 4 * c);
            for (uint32_t k = 0; k < 24; ++k) kernel[k] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x2BC + 4 * k);
            count = d.staticDpc.count[0];
            p.DefectivePixelTableConfig(4, nullptr, 0, 0, 0);
            p.RunSetups(4, pass.entry);
            control[1] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x2A8);
            ridez::StaticDpcRelease(d.staticDpc);
            d.staticDpcPool = nullptr;
            p.Stop();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // 0x2157e: bits 1-5 and the options 5 (bits 6-11) and 1 (bits 19-21);
    // bit 1 kept from the static table's set-up.
    EXPECT_EQ(control[0] & 0x3807FF, 0x8017Eu);
    EXPECT_EQ(outputGain, 4096u) << "the dynamic-defect output at unity gain";
    EXPECT_EQ(count, 2u);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(nibbles[c], 0x057u) << c;
    const int16_t t0[24] = {-21, -21, -21, -21, -21, -21, 107, 43,  107, -21, -21, 43,
                            43,  -21, -21, 107, 43,  107, -21, -21, -21, -21, -21, -21};
    for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(kernel[k], static_cast<uint16_t>(t0[k]) & 0xFFFu) << k;
    // 0x21578: no static correction, the table's fetch (bit 2) off.
    EXPECT_EQ(control[1] & 0x3807FD, 0x80178u);
}

// Properties 0x802 and 0x80b reach the channel's drivers as they are
// written: the vision control's two report flags, the back end's option
// word; a channel without drivers only stores them.
TEST(RidezSetups, TheVisionControlAndBackEndOptionPropertiesReachTheirDrivers) {
    Camera c;
    uint32_t before = 9, flags = 9, option = 9, stored = 0;
    c.run([&] {
        Probe p;
        p.Start();
        p.CreateHWDriver(4);
        before = p.VisCtrl(4)->PropertyGet();
        p.PropertyWrite(4, 0x802, 3);
        flags = p.VisCtrl(4)->PropertyGet();
        p.PropertyWrite(4, 0x80b, 0x55);
        option = p.Blocks(4)->drv.besProc->Option();
        p.PropertyWrite(2, 0x80b, 7);
        p.PropertyRead(2, 0x80b, &stored);
        p.Stop();
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(option, 0x55u);
    EXPECT_EQ(stored, 7u);
}

// The host's manual balance: a frame without flash takes the set given
// with the flag clear (the one given with it set is the flash frames');
// what the blocks took reads back for the host metadata: the gains, the
// matrix (the identity while its stage is bypassed, then the host's) and
// the colour block's switches.
TEST(RidezSetups, TheManualBalanceOfAFrameWithoutFlashAndWhatTheBlocksApplied) {
    Engine e;
    Probe::sAppliedBlocks got[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Start();
            p.Drivers(4, img);
            FramePass pass(1920, 1080);
            const uint16_t flash[3] = {5000, 4096, 7000}, normal[3] = {6000, 4000, 8000};
            p.ManualControlConfigWB(4, flash, true);
            p.ManualControlConfigWB(4, normal, false);
            p.ManualControlEnable(4, 0, 2);
            p.RunSetups(4, pass.entry);
            p.AppliedBlocks(4, &got[0]);
            const int16_t m[9] = {5000, -500, -404, -600, 5200, -504, -100, -800, 4996};
            p.ManualControlConfigCCM(4, m);
            p.ManualControlEnable(4, 1, 2);
            p.RunSetups(4, pass.entry);
            p.AppliedBlocks(4, &got[1]);
            p.Stop();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(got[0].wbSet && got[0].ccmSet && got[0].colourSet);
    EXPECT_EQ(std::vector<uint16_t>(got[0].wb, got[0].wb + 4), (std::vector<uint16_t>{6000, 4000, 4000, 8000}));
    EXPECT_EQ(std::vector<int16_t>(got[0].ccm, got[0].ccm + 9),
              (std::vector<int16_t>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
    EXPECT_EQ(std::vector<int16_t>(got[1].ccm, got[1].ccm + 9),
              (std::vector<int16_t>{5000, -500, -404, -600, 5200, -504, -100, -800, 4996}));
    // No tone-map result: its stage and the colour look-up stay off.
    EXPECT_FALSE(got[1].ltcEnable);
    EXPECT_TRUE(got[1].clutBypass);
}

// The host's CAR switch runs the stage over the frame with the parameter
// maths' offset grid in a buffer of the channel's CAR pool: 640 x 480 has
// 21 x 16 nodes; the grid is made once per sensor mode (a frame of the same
// mode leaves the buffer alone, a new mode makes it again); a pool buffer
// too small for the grid, or none, leaves the stage bypassed with a line.
TEST(RidezSetups, TheCarStageRunsOnItsGridFromTheParameterMaths) {
    Engine e;
    uint32_t bypass[4] = {}, grid = 0;
    uint32_t tableBytes = 0, smallBytes = 9;
    uint8_t kept = 0, remade = 0xFF;
    bool sameBuffer = false, sameTable = false, smallBypassed = false, noPoolBypassed = false;
    int noPoolLines = 0;
    uint16_t result[4] = {9, 9, 9, 9};
    bool noMathsBypassed = false;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            const bool own = AlgoMisc::mpInstance == nullptr;
            AlgoMisc* maths = own ? AlgoMisc::CreateInstance() : AlgoMisc::mpInstance;
            Probe p;
            p.Start();
            p.Drivers(4, img);
            const unsigned long bytes = 58176, small = 1024, align = 64, stride = 0;
            CBufferPoolStatic pool("Car", nullptr, 2, 1, &bytes, &align, &stride);
            CBufferPoolStatic tiny("CarTiny", nullptr, 1, 1, &small, &align, &stride);
            p.BindBufferPool(4, 0, 5, &pool);
            FramePass pass(640, 480);
            sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
            auto frame = [&](uint32_t k) {
                p.RunSetups(4, pass.entry);
                bypass[k] = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x9B8) & 1;
            };
            frame(0);
            p.CAREnable(4, true);
            frame(1);
            grid = img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0xA5C);
            const ridez::sBlockState& b = *p.Blocks(4);
            tableBytes = b.carTableBytes;
            for (uint32_t k = 0; k < 4; ++k) result[k] = b.carResult[k][0];
            const CBuffer* first = b.carTable;
            if (first) {
                sCARGridCalcConfig g{};
                g.width = 640, g.height = 480;
                std::string direct(bytes, '\0');
                uint16_t pitch = 0;
                const size_t n = maths->GetCAROffsetGridTable(&g, direct.data(), bytes, pitch);
                sameTable =
                    n == tableBytes && pitch == b.carPitch && memcmp(direct.data(), first->BlockAddress(0), n) == 0;
                memset(first->BlockAddress(0), 0x5A, tableBytes);
            }
            frame(2);  // the same mode: the grid is not made again
            if (first) kept = static_cast<const uint8_t*>(first->BlockAddress(0))[0];
            m->sensorMode = 3;
            frame(3);
            sameBuffer = b.carTable == first;
            if (first) remade = static_cast<const uint8_t*>(first->BlockAddress(0))[0];
            // Another channel whose pool's buffers are too small for the grid.
            p.Drivers(2, img);
            p.BindBufferPool(2, 0, 5, &tiny);
            p.CAREnable(2, true);
            p.RunSetups(2, pass.entry);
            smallBytes = p.Blocks(2)->carTableBytes;
            smallBypassed = (img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x9B8) & 1) == 1;
            // A channel without a CAR pool: bypassed, said once.
            p.Drivers(3, img);
            p.CAREnable(3, true);
            const size_t said = fwtest::gPrinted.size();
            for (int k = 0; k < 2; ++k) p.RunSetups(3, pass.entry);
            noPoolBypassed = (img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x9B8) & 1) == 1;
            const std::string after = fwtest::gPrinted.substr(said);
            for (size_t at = after.find("ALGO ERR: ch 3: CAR: no grid buffer"); at != std::string::npos;
                 at = after.find("ALGO ERR: ch 3: CAR: no grid buffer", at + 1))
                ++noPoolLines;
            // Without the parameter maths: bypassed with a line.
            AlgoMisc* kept = AlgoMisc::mpInstance;
            AlgoMisc::mpInstance = nullptr;
            p.Drivers(1, img);
            p.BindBufferPool(1, 0, 5, &pool);
            p.CAREnable(1, true);
            p.RunSetups(1, pass.entry);
            noMathsBypassed = (img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + 0x9B8) & 1) == 1;
            AlgoMisc::mpInstance = kept;
            for (uint64_t ch : {1u, 2u, 4u})
                if (CBuffer*& t = p.Blocks(ch)->carTable) t->Release(false, false), t = nullptr;
            p.Stop();
            if (own) {
                delete AlgoMisc::mpInstance;
                AlgoMisc::mpInstance = nullptr;
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(bypass[0], 1u);  // until the host's switch
    EXPECT_EQ(bypass[1], 0u);
    EXPECT_EQ(grid, 21u | 16u << 16);
    // The raw scaler's answers: columns x 2, rows, the first column x 2 and row.
    EXPECT_EQ(result[0], 42u);
    EXPECT_EQ(result[1], 16u);
    EXPECT_EQ(result[2], 0u);
    EXPECT_EQ(result[3], 0u);
    EXPECT_EQ(tableBytes, 16u * 128u);  // 21 nodes of 4 bytes a row, rows padded to 128 bytes
    EXPECT_TRUE(sameTable);
    EXPECT_EQ(bypass[2], 0u);
    EXPECT_EQ(kept, 0x5A);
    EXPECT_TRUE(sameBuffer);
    EXPECT_EQ(remade, 0u);  // no calibration: the zero grid
    EXPECT_EQ(bypass[3], 0u);
    EXPECT_EQ(smallBytes, 0u);
    EXPECT_TRUE(smallBypassed);
    EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: ch 2: CAR: no grid for 640 x 480 in 1024 bytes"), std::string::npos);
    EXPECT_TRUE(noPoolBypassed);
    EXPECT_EQ(noPoolLines, 1);
    EXPECT_TRUE(noMathsBypassed);
    EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: ch 1: CAR: no parameter maths"), std::string::npos);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The raw section's part of a frame: its Bayer phase and sizes from the
// frame, the demosaic's gain curve once at its start, the vertical
// filter bypassed even with the host's component switch on.
TEST(RidezSetups, TheRawSectionTakesTheFramesPhaseAndSizeAndKeepsTheVerticalFilterBypassed) {
    Engine e;
    uint32_t phase[2] = {}, size = 0, curve = 0, rvf[2] = {}, curveKept = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Drivers(4, img);
            FramePass pass(1920, 1080);
            sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
            m->firstPixel = 2;
            p.RunSetups(4, pass.entry);
            phase[0] = img->ReadRawReg(0x1D0008) & 3, phase[1] = img->ReadRawReg(0x1B000C) & 3;
            size = img->ReadRawReg(0x1C0000);
            curve = img->ReadRawReg(0x1D0040 + 4 * 8);
            rvf[0] = img->ReadRawReg(CISPRawProcDrvRidez::kRvfControl) & 1;
            img->WriteRawReg(0, 0x1D0040 + 4 * 8, 7);
            p.EnableComponent(4, 9, true);
            p.RunSetups(4, pass.entry);
            rvf[1] = img->ReadRawReg(CISPRawProcDrvRidez::kRvfControl) & 1;
            curveKept = img->ReadRawReg(0x1D0040 + 4 * 8);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(phase[0], 2u);
    EXPECT_EQ(phase[1], 2u);
    EXPECT_EQ(size, 1920u | 1080u << 16);
    EXPECT_EQ(curve, 512u);
    EXPECT_EQ(curveKept, 7u) << "the curve only at the demosaic's start";
    EXPECT_EQ(rvf[0], 1u);
    EXPECT_EQ(rvf[1], 1u);
}

// Highlight recovery runs on a frame that asks for it and keeps no
// pedestal: clip levels are the white level under each gain (held at
// 1.0), the recovery ratio the white level over the normalisation gain,
// the grid's cells half the frame over the down-scale. Otherwise bypassed.
TEST(RidezSetups, HighlightRecoveryRunsOnTheFramesThatAskForIt) {
    Engine e;
    uint32_t bypass[3] = {9, 9, 9}, clip[4] = {}, ratio = 0, gainWord = 0, clipWord = 0, cells = 0, blend = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Drivers(4, img);
            FramePass pass(1920, 1080);
            sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
            const uint16_t gains[4] = {8192, 4096, 4096, 2048};  // R 2.0, G 1.0, B 0.5
            memcpy(m->awbGains, gains, sizeof gains);
            p.RunSetups(4, pass.entry);
            bypass[0] = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl) & 1;
            m->hrFlag = 1, m->lsNormGain = 16384;  // 2.0
            m->hr.strength = 2.0f, m->hr.recovery = 0.5f, m->hr.downScale[0] = m->hr.downScale[1] = 64;
            m->hr.driverValue = 1023;
            p.RunSetups(4, pass.entry);
            bypass[1] = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl) & 1;
            for (uint32_t i = 0; i < 4; ++i) clip[i] = img->ReadRawReg(0x1C069C + 4 * i) & 0xFFFF;
            ratio = img->ReadRawReg(0x1C06D4) & 0xFFFF;
            gainWord = img->ReadRawReg(0x1C0714) & 0xFFFF, clipWord = img->ReadRawReg(0x1C0710) & 0xFFFF;
            cells = img->ReadRawReg(0x1C06BC), blend = img->ReadRawReg(0x1C06E0) & 0xFFF;
            m->pedestalPreserving = 1;
            p.RunSetups(4, pass.entry);
            bypass[2] = img->ReadRawReg(CISPRawProcDrvRidez::kHrControl) & 1;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(bypass[0], 1u) << "no flag";
    EXPECT_EQ(bypass[1], 0u);
    EXPECT_EQ(bypass[2], 1u) << "the pedestal kept";
    EXPECT_EQ(clip[0], 1023u);
    EXPECT_EQ(clip[1], 1023u) << "red's gain of 2 held at 1.0";
    EXPECT_EQ(clip[2], 512u) << "round(0.5 x 1023)";
    EXPECT_EQ(clip[3], 1023u);
    EXPECT_EQ(ratio, 512u) << "round(1023 / 2)";
    EXPECT_EQ(gainWord, 4096u) << "2 x 4096 / 2";
    EXPECT_EQ(clipWord, 8192u);
    EXPECT_EQ(cells, 15u | 8u << 16) << "960 / 64, 540 / 64";
    EXPECT_EQ(blend, 2048u);
}

// The pass's sizes at the raw block and the back end, at K71x's rear frame:
// a channel that bins side by side demosaics half the width and the back
// end takes 2112 x 3176, the zoom's crop (in the front end's output) taken
// one to one; two-pipe mode gives raw scaler 0 half the width and the
// overlap; a still takes the whole source.
TEST(RidezSetups, ABinnedFrameGivesTheDemosaicAndTheBackEndHalfItsWidth) {
    struct Case {
        bool binning, twoPipe, still;
        uint32_t rscl, demosaic, source, cropX, stepX;
    } cases[] = {
        {false, false, false, 4224, 4224, 4224, 192, 59578}, {true, false, false, 4224, 2112, 2112, 96, 29789},
        {true, true, false, 2176, 2112, 2112, 96, 29789},    {false, true, false, 2176, 4224, 4224, 192, 59578},
        {true, true, true, 4224, 2112, 2112, 0, 0x8000},  // no two pipes for a still, no zoom crop
    };
    for (const Case& c : cases) {
        Engine e;
        uint32_t rscl = 0, demosaic = 0, source[2] = {}, cropX = 0, stepX = 0;
        e.run([&] {
            auto* img = Engine::image("W");
            {
                Probe p;
                p.Start();
                p.Drivers(0, img);
                p.DualRsclEnable(0, c.binning, c.twoPipe);
                FramePass pass(4224, 3176);
                sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                // The zoom's 2.0x crop in the front end's output, which
                // the controller keeps at the binned width.
                const uint16_t shift = c.binning ? 1 : 0;
                m->backEndFrame[0] = 4224 >> shift, m->backEndFrame[1] = 3176;
                const uint16_t crop[4] = {static_cast<uint16_t>(192 >> shift), 144,
                                          static_cast<uint16_t>(3840 >> shift), 2888};
                for (uint32_t i = 0; i < 4; ++i) m->backEndCrop[0][i] = crop[i];
                if (c.still) pass.entry.ref.extra[CAlgoControl::kFrameKindAt] = CAlgoControl::kFrameStill;
                p.RunSetups(0, pass.entry);
                rscl = img->ReadRawReg(0x1A0000) & 0x1FFF;
                demosaic = img->ReadRawReg(0x1D0000);
                for (uint32_t s = 0; s < 2; ++s) source[s] = img->ReadRawReg(CISPBESProcDrvRidez::Regs(s)->source);
                cropX = img->ReadRawReg(CISPBESProcDrvRidez::Regs(0)->cropX) >> 16 & 0x3FFF;
                stepX = img->ReadRawReg(CISPBESProcDrvRidez::Regs(0)->ddaX) & 0xFFFFFF;
                p.Stop();
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        const std::string what = std::to_string(c.binning) + std::to_string(c.twoPipe) + std::to_string(c.still);
        EXPECT_EQ(rscl, c.rscl) << what;
        EXPECT_EQ(demosaic, c.demosaic | 3176u << 16) << what;
        for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(source[s], c.source | 3176u << 16) << what << s;
        EXPECT_EQ(cropX, c.cropX) << what;
        EXPECT_EQ(stepX, c.stepX) << what;
    }
}

// The full-resolution scaler on a 4032 x 3024 stream, frame by frame as the
// host's front-scaler commands come: until an output size it passes the
// frame; then it scales the host's crop (to the frame's edge) to 1080p; a
// still keeps the frame; a crop of the output's size is a crop alone, which
// the scaler must still be switched to; a crop that leaves the frame is
// refused with one line however many frames keep it, the whole frame then
// scaled, as is the frame for a crop of no height; an output size past the
// registers' 13 bits scales nothing, one at their end is taken. The
// noise reducer's scale per axis is the scaler's crop over output (63 is
// 1:1).
TEST(RidezSetups, TheFullResolutionScalerTakesTheHostsCropAndOutputSize) {
    struct Step {
        sBTRect crop;
        uint16_t out[2];  // 0: no size command
        bool still;
        uint32_t x, y, outSize, stepX, stepY, mode, mbnrScale;
    } steps[] = {
        {{}, {}, false, 0, 0, 4032u | 3024u << 16, 0x10000, 0x10000, 0, 63u | 63u << 16},
        {{0, 378, 4032, 2268}, {1920, 1080}, false, 0, 378, 1920u | 1080u << 16, 137626, 137626, 1, 133u | 133u << 16},
        {{0, 378, 4032, 2268}, {1920, 1080}, true, 0, 0, 4032u | 3024u << 16, 0x10000, 0x10000, 0, 63u | 63u << 16},
        {{0, 0, 1920, 1080}, {1920, 1080}, false, 0, 0, 1920u | 1080u << 16, 0x10000, 0x10000, 1, 63u | 63u << 16},
        {{1056, 972, 1920, 1080},
         {1920, 1080},
         false,
         1056,
         972,
         1920u | 1080u << 16,
         0x10000,
         0x10000,
         1,
         63u | 63u << 16},
        {{3000, 0, 1920, 1080}, {1920, 1080}, false, 0, 0, 1920u | 1080u << 16, 137626, 183501, 1, 133u | 178u << 16},
        {{3000, 0, 1920, 1080}, {1920, 1080}, false, 0, 0, 1920u | 1080u << 16, 137626, 183501, 1, 133u | 178u << 16},
        {{0, 0, 4032, 3024}, {8192, 3024}, false, 0, 0, 4032u | 3024u << 16, 0x10000, 0x10000, 0, 63u | 63u << 16},
        {{0, 0, 4032, 3024}, {8191, 3024}, false, 0, 0, 8191u | 3024u << 16, 32260, 0x10000, 1, 31u | 63u << 16},
        {{0, 0, 4032, 0}, {1920, 1080}, false, 0, 0, 1920u | 1080u << 16, 137626, 183501, 1, 133u | 178u << 16},
    };
    constexpr size_t kSteps = sizeof steps / sizeof *steps;
    Engine e;
    uint32_t got[kSteps][7] = {};
    size_t lines[kSteps] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Start();
            p.Drivers(4, img);
            FramePass pass(4032, 3024);
            p.MBNREnable(4, 0, true, 0);
            p.MBNREnable(4, 0, true, 1);
            const std::string refused = "ALGO ERR: ch 4: FSCL: crop [";
            for (size_t k = 0; k < kSteps; ++k) {
                const Step& s = steps[k];
                if (s.out[0]) {
                    p.FSCLCropSet(4, &s.crop);
                    p.FSCLOutputSizeSet(4, s.out[0], s.out[1]);
                }
                pass.entry.ref.extra[CAlgoControl::kFrameKindAt] = s.still ? CAlgoControl::kFrameStill : 0;
                const size_t said = fwtest::gPrinted.size();
                p.RunSetups(4, pass.entry);
                const std::string after = fwtest::gPrinted.substr(said);
                for (size_t at = after.find(refused); at != std::string::npos; at = after.find(refused, at + 1))
                    ++lines[k];
                got[k][0] = img->ReadRawReg(0x1E0A64) >> 16, got[k][1] = img->ReadRawReg(0x1E0A68) >> 16;
                got[k][2] = img->ReadRawReg(0x1E0A60), got[k][3] = img->ReadRawReg(0x1E0A6C);
                got[k][4] = img->ReadRawReg(0x1E0A70);
                got[k][5] = img->ReadRawReg(CISPRawProcDrvRidez::kFsclControl) >> 1 & 3;
                got[k][6] = img->ReadRawReg(0x2006F4) & 0x00FF00FF;
            }
            p.Stop();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (size_t k = 0; k < kSteps; ++k) {
        const Step& s = steps[k];
        EXPECT_EQ(got[k][0], s.x) << k;
        EXPECT_EQ(got[k][1], s.y) << k;
        EXPECT_EQ(got[k][2], s.outSize) << k;
        EXPECT_EQ(got[k][3], s.stepX) << k;
        EXPECT_EQ(got[k][4], s.stepY) << k;
        EXPECT_EQ(got[k][5], s.mode) << k;
        EXPECT_EQ(got[k][6], s.mbnrScale) << k;
    }
    const size_t wantLines[kSteps] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 1};
    for (size_t k = 0; k < kSteps; ++k) EXPECT_EQ(lines[k], wantLines[k]) << k;
}

// The full-resolution scaler's chroma suppression per pass of a 1080p
// stream: on for a preview and a still of one pass, off for every pass of
// a multi-pass type 0 and for type 4's pass 3 alone; its dot fix on for
// every frame, even one whose control word had it off; its pipe
// selections 15 and 16 at 19 and 21 on every frame; with SBM off its
// passing picture keeps the setting's chroma coefficients.
TEST(RidezSetups, TheFullResolutionScalerSuppressesChromaButOnTheRawPassesOfAMultiPassStill) {
    struct Step {
        bool still, multiPass;
        uint32_t mode, pass;
        bool chroma;
    } steps[] = {
        {false, false, 0, 0, true}, {true, true, 0, 0, false}, {true, true, 0, 1, false}, {true, true, 4, 2, true},
        {true, true, 4, 3, false},  {true, true, 2, 3, true},  {true, false, 0, 0, true}, {false, false, 0, 0, true},
    };
    constexpr size_t kSteps = sizeof steps / sizeof *steps;
    constexpr uint32_t kChroma = 1u << 3, kDotFix = 1u << 4;
    Engine e;
    uint32_t got[kSteps] = {}, pipes[kSteps][2] = {}, chroma[kSteps] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Start();
            CISPRawProcDrvRidez& raw = *p.Drivers(4, img).drv.rawProc;
            FramePass pass(1920, 1080);
            for (size_t k = 0; k < kSteps; ++k) {
                const Step& s = steps[k];
                algoctl::sAlgoControlChDescr& d = *p.Desc(4);
                d.mpActive = s.multiPass, d.mpMode = s.mode, d.passIndex = static_cast<uint16_t>(s.pass);
                pass.entry.ref.extra[CAlgoControl::kFrameKindAt] = s.still ? CAlgoControl::kFrameStill : 0;
                raw.FSCLDotFixEnable(false);
                p.RunSetups(4, pass.entry);
                got[k] = img->ReadRawReg(CISPRawProcDrvRidez::kFsclControl);
                pipes[k][0] = img->PipeSelShadow(15), pipes[k][1] = img->PipeSelShadow(16);
                chroma[k] = img->ReadRawReg(0x1E0B10);
            }
            p.Desc(4)->mpActive = false;
            p.Stop();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (size_t k = 0; k < kSteps; ++k) {
        EXPECT_EQ((got[k] & kChroma) != 0, steps[k].chroma) << k;
        EXPECT_NE(got[k] & kDotFix, 0u) << k;
        EXPECT_EQ(pipes[k][0], 19u) << k;
        EXPECT_EQ(pipes[k][1], 21u) << k;
        EXPECT_EQ(chroma[k], 0u) << k;  // no SBM: the kept (untuned) coefficients, not the default 8
    }
}

// A 1080p pass with a lens-shading result of a 17 x 13 grid at the given
// strength (256 = 1.0) beside it, on the channel's host-shared table; the
// pass's own entry carries no result.
struct LscResultPass {
    static constexpr unsigned long kBytes = lscf::kRecordBytes, kSmall = 4096, kAlign = 64, kStride = 0;
    ridez::sBlockState& b;
    std::vector<uint16_t> table = std::vector<uint16_t>(lscf::kTableBytes / 2);
    CBufferPoolStatic records{"Lsc", nullptr, 1, 1, &kBytes, &kAlign, &kStride};
    CBufferPoolStatic host{"Host", nullptr, 2, 1, &kSmall, &kAlign, &kStride};
    FramePass pass{1920, 1080};
    CBuffer* record = records.Get(0);
    CMsgQueue::sEntry with = pass.entry;
    LscResultPass(ridez::sBlockState& state, uint16_t strength) : b(state) {
        b.drv.lscTable = table.data();
        auto* r = static_cast<lscf::sLensShadingMeta*>(record->BlockAddress(0));
        memset(r, 0, sizeof *r);
        r->adjustedConfig.pitchX1 = 119, r->adjustedConfig.pitchY1 = 89;
        r->adjustedConfig.countX = 17, r->adjustedConfig.countY = 13, r->adjustedConfig.strideBytes = 64;
        r->state.strength = strength;
        with.count = 5;
        with.ref.buffers[2] = host.Get(0), with.ref.buffers[3] = host.Get(0), with.ref.buffers[4] = record;
    }
    ~LscResultPass() {
        b.drv.lscTable = nullptr;
        for (uint32_t i = 2; i < 5; ++i) with.ref.buffers[i]->Release(false, false);
    }
};

// The lens-shading block on the host's switch (component 11) with the
// filter's result on every 1080p frame: off while the switch was never
// given (the stream controller gives it at the channel's reset), on once
// the host turns it on, off again for every frame after the host turns it
// off (the grid and the fetch set up all the while); without a result it
// is off whatever the switch.
TEST(RidezSetups, TheLensShadingBlockFollowsTheHostsSwitch) {
    struct Step {
        int component;  // -1: no command
        bool result;
        bool applied;
    } steps[] = {{-1, true, false}, {1, true, true},   {-1, true, true},
                 {0, true, false},  {-1, true, false}, {1, false, false}};
    constexpr size_t kSteps = sizeof steps / sizeof *steps;
    Engine e;
    uint32_t bypass[kSteps] = {}, interval[kSteps] = {};
    bool applied[kSteps] = {}, fetch[kSteps] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            ridez::sBlockState& b = p.Drivers(4, img);
            LscResultPass lsc(b, 256);
            FramePass& pass = lsc.pass;
            CMsgQueue::sEntry& with = lsc.with;
            CBuffer* record = lsc.record;
            for (size_t k = 0; k < kSteps; ++k) {
                const Step& s = steps[k];
                if (s.component >= 0) p.EnableComponent(4, 11, s.component != 0);
                p.RunSetups(4, s.result ? with : pass.entry);
                bypass[k] = img->ReadRawReg(CISPRawProcDrvRidez::kLsc) & 1;
                applied[k] = b.lsc.applied, interval[k] = b.lsc.intervalX, fetch[k] = b.lsc.dma.buffer == record;
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (size_t k = 0; k < kSteps; ++k) {
        EXPECT_EQ(applied[k], steps[k].applied) << k;
        EXPECT_EQ(bypass[k], steps[k].applied ? 0u : 1u) << k;
        EXPECT_EQ(interval[k], steps[k].result ? (1ull << 32) / 120 : 0u) << k;
        EXPECT_EQ(fetch[k], steps[k].result) << k;
    }
}

// A lens-shading result at half strength moves the noise filter's radial
// gains half way to 1.0 and leaves its strength for the next frame's
// noise filter; a frame without a result keeps both as they were.
TEST(RidezSetups, TheLensShadingStrengthModulatesTheNoiseFiltersRadialGains) {
    constexpr uint32_t kRadial = CISPRawProcDrvRidez::kRadialGains;
    Engine e;
    float strength[2] = {};
    bool modulated = false, kept = false, moved = false;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            ridez::sBlockState& b = p.Drivers(4, img);
            uint16_t falloff[kRadial], want[kRadial];
            for (uint32_t i = 0; i < kRadial; ++i) falloff[i] = static_cast<uint16_t>(4096 + 16 * i);
            b.drv.rawProc->RNFRadialGainsInit(falloff);
            b.drv.rawProc->RNFRadialGainsModulation(128);
            memcpy(want, b.drv.rawProc->RNFRadialGains(), sizeof want);
            b.drv.rawProc->RNFRadialGainsInit(falloff);
            LscResultPass lsc(b, 128);
            FramePass& pass = lsc.pass;
            CMsgQueue::sEntry& with = lsc.with;
            p.RunSetups(4, with);
            strength[0] = b.lsStrength;
            modulated = memcmp(b.drv.rawProc->RNFRadialGains(), want, sizeof want) == 0;
            moved = memcmp(want, falloff, sizeof want) != 0;
            p.RunSetups(4, pass.entry);
            strength[1] = b.lsStrength;
            kept = memcmp(b.drv.rawProc->RNFRadialGains(), want, sizeof want) == 0;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(moved) << "half strength changes the gains";
    EXPECT_TRUE(modulated);
    EXPECT_TRUE(kept);
    EXPECT_FLOAT_EQ(strength[0], 0.5f);
    EXPECT_FLOAT_EQ(strength[1], 0.5f);
}

// The phase-pixel set-ups through a pass: with the Bayer processor's
// description (the IMX503's descriptor over a 640 x 480 window), the
// component on and both focus-pixel corrections allowed, raw scaler 0's
// PDP runs with the layout's regions and its PDC with both corrections,
// and an enabled statistics unit given the description runs its PDP;
// with the component off again both PDP stages are bypassed.
TEST(RidezSetups, ThePhasePixelSetUpsFollowTheChannelsDescriptionAndSwitches) {
    Engine e;
    uint32_t pdp[2] = {}, region = 0, pdc = 0, unit[2] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            p.Start();
            ridez::CreateDrivers(p.Blocks(4)->drv, &p, 4, img, true, p.Headers(4));
            p.ProcessingPipeInit(4);
            PDAF::Sensor sensor{};
            sensor.descr = PDAF::SensorDescr::Get(PDAF::ON_IMX503_1x1HVD);
            sensor.window = {1000, 1000, 640, 480};
            sensor.binX = sensor.binY = 1;
            sPDAFSensor blob;
            memcpy(blob.bytes, &sensor, sizeof blob.bytes);
            p.PDAFSensorSet(4, blob);
            p.StatPDPInfoSet(4, 1, blob);
            p.StatEnable(4, 1, true);
            p.EnableComponent(4, 3, true);
            p.FocusPixelEnable(4, true, true, true, false, false, false, false);
            FramePass pass(640, 480);
            p.RunSetups(4, pass.entry);
            pdp[0] = img->ReadRawReg(0x1A012C), region = img->ReadRawReg(0x1A012C + 0x24);
            pdc = img->ReadRawReg(0x1A02A8), unit[0] = img->ReadRawReg(CISPFEStatsDrvRidez::kUnit1 + 0x94);
            p.EnableComponent(4, 3, false);
            p.RunSetups(4, pass.entry);
            pdp[1] = img->ReadRawReg(0x1A012C), unit[1] = img->ReadRawReg(CISPFEStatsDrvRidez::kUnit1 + 0x94);
            p.Stop();
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(pdp[0] & 1, 0u);
    EXPECT_EQ(region & 1, 1u);
    EXPECT_EQ(pdc & 0x3001, 0x3000u);
    EXPECT_EQ(unit[0] & 1, 0u);
    EXPECT_EQ(pdp[1] & 1, 1u);
    EXPECT_EQ(unit[1] & 1, 1u);
}

}  // namespace
}  // namespace camtest

// The colour block's sizes of a 1922 x 1082 pass: its input and output,
// the tone map over the whole colour size, both histograms on multiples of
// 4, and the demosaic's centre at the middle; with the sensor's
// high-quality raw region (101, 50) 1600 x 900 the histograms start
// rounded up and end rounded down inside it.
struct RegionSensor : CSensorTuningParam {
    RegionSensor() : CSensorTuningParam("Sensor", nullptr) {}
    uint32_t GetHighQualitySensorRawRegion(uint16_t, sBTRect* r) override {
        *r = region;
        return region.width != 0;
    }
    sBTRect region{};
};

TEST(RidezSetups, TheColourBlockTakesTheColourSizeAndItsHistogramsTheHighQualityRegion) {
    // The frame's record takes the colour size's pixels and half the
    // histogram region's.
    struct Case {
        sBTRect hq;
        CISPCLRProcDrvRidez::sRect hist, bright;
        uint32_t histPixels;
    } cases[] = {
        {{}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1036800},
        {{101, 50, 1600, 900}, {104, 52, 1596, 896}, {104, 52, 1596, 896}, 715008},
        {{3000, 2000, 100, 100}, {3000, 2000, 0, 0}, {3000, 2000, 0, 0}, 0},  // past the frame: empty, not wrapped
    };
    for (const Case& c : cases) {
        Engine e;
        uint32_t io[3] = {}, centre = 0, colourPixels = 0, histPixels = 1;
        CISPCLRProcDrvRidez::sRect ltm{}, hist{}, bright{};
        e.run([&] {
            auto* img = Engine::image("W");
            {
                CTuningParamService tuning("tuning", nullptr);
                RegionSensor sensor;
                sensor.region = c.hq;
                tuning.TuningParamRegister(4, &sensor);
                Probe p;
                ridez::sDrivers& d = p.Drivers(4, img).drv;
                FramePass pass(1922, 1082);
                p.RunSetups(4, pass.entry);
                io[0] = img->ReadRawReg(0x240004), io[1] = img->ReadRawReg(0x250000), io[2] = img->ReadRawReg(0x250004);
                centre = img->ReadRawReg(0x1D00C8);
                ltm = d.clrProc->LTMRegionGet(), hist = d.clrProc->HistRegionGet(),
                bright = d.clrProc->BHistRegionGet();
                sMetaData m;
                memcpy(&m, pass.entry.ref.buffers[1]->BlockAddress(0), sizeof m);
                colourPixels = m.colourPixelCount, histPixels = m.histPixelCount;
                tuning.TuningParamUnregister(4);
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        const std::string what = std::to_string(c.hq.x);
        for (uint32_t r : io) EXPECT_EQ(r, 1922u | 1082u << 16) << what;
        EXPECT_EQ(centre & 0x3FFF3FFF, 961u | 541u << 16) << what;
        EXPECT_EQ(ltm.width, 1922u) << what;
        EXPECT_EQ(ltm.height, 1082u) << what;
        EXPECT_EQ(colourPixels, 1922u * 1082u) << what;
        EXPECT_EQ(histPixels, c.histPixels) << what;
        const CISPCLRProcDrvRidez::sRect got[2] = {hist, bright}, want[2] = {c.hist, c.bright};
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(got[k].x, want[k].x) << what << k;
            EXPECT_EQ(got[k].y, want[k].y) << what << k;
            EXPECT_EQ(got[k].width, want[k].width) << what << k;
            EXPECT_EQ(got[k].height, want[k].height) << what << k;
        }
    }
}

// A 1922 x 1082 statistics frame records its tone-map statistics geometry:
// c = 28, h = 20 (margins 112 and 80), the HITH window (8, 20) 1904 x 1040
// of 336 x 240 cells, the grid (64, 60) 1792 x 960; a streaming frame
// leaves the flag clear.
TEST(RidezSetups, TheToneMapsStatisticsGeometryReachesTheFrameRecord) {
    Engine e;
    sMetaData::sLtmStatsGeometry g{};
    g.flag = 9;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            AlgoMiscRidez maths;
            AlgoMisc::mpInstance = &maths;
            Probe p;
            p.Drivers(4, img);
            FramePass pass(1922, 1082);
            auto* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
            m->ltmStatsGeometry.flag = 1;
            p.RunSetups(4, pass.entry);
            g = m->ltmStatsGeometry;
            AlgoMisc::mpInstance = nullptr;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    using V = std::vector<uint32_t>;
    EXPECT_EQ(g.flag, 0);
    EXPECT_EQ(V({g.thumbStart[0], g.thumbStart[1], g.thumbSize[0], g.thumbSize[1]}), V({8, 20, 1904, 1040}));
    EXPECT_EQ(V({g.histStart[0], g.histStart[1], g.histBlock[0], g.histBlock[1]}), V({8, 20, 336, 240}));
    EXPECT_EQ(V(g.ltmRegion, g.ltmRegion + 4), V({64, 60, 1792, 960}));
}

// A group frame of three cameras: the master's host buffer is held (its
// pool cannot give it out again) until both other cameras have filled
// their slots of its section 0x9C in arrival order, then it goes back;
// a slave frame of another group frame and a slave seen twice fill
// nothing.
TEST(RidezSetups, TheMastersHostBufferTakesEachSlavesSummaryThenGoesBack) {
    constexpr uint32_t kSlots = 0x400, kSlotBytes = 452, kGroupOf3 = 3u << 24;
    Engine e;
    std::vector<uint32_t> slots;
    bool heldWhileFilling = false, backAfter = false, bareFree = false;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Probe p;
            for (uint64_t ch : {0, 1, 2, 4}) {
                p.Drivers(ch, img);
            }
            const unsigned long bytes = 4096, align = 64, stride = 0;
            CBufferPoolStatic hostPool("Host", nullptr, 1, 1, &bytes, &align, &stride);
            CBufferPoolStatic ownPool("Own", nullptr, 1, 1, &bytes, &align, &stride);
            CBuffer* master = hostPool.Get(0);
            CBuffer* own = ownPool.Get(0);
            for (CBuffer* b : {master, own}) {
                memset(b->BlockAddress(0), 0, bytes);
                memcpy(static_cast<uint8_t*>(b->BlockAddress(0)) + 0x9C, &kSlots, 4);
            }
            auto frame = [&](uint64_t ch, CBuffer* host, uint32_t tag, bool isMaster) {
                FramePass pass(640, 480);
                sMetaData* m = static_cast<sMetaData*>(pass.entry.ref.buffers[1]->BlockAddress(0));
                m->syncTag = kGroupOf3 | tag, m->aeMaster = isMaster;
                pass.entry.count = 3, pass.entry.ref.buffers[2] = host;
                p.RunSetups(ch, pass.entry);
                pass.entry.count = 2;
            };
            // A master buffer without the summaries' section is not held.
            CBufferPoolStatic barePool("Bare", nullptr, 1, 1, &bytes, &align, &stride);
            CBuffer* bare = barePool.Get(0);
            memset(bare->BlockAddress(0), 0, bytes);
            frame(0, bare, 6, true);
            bare->Release(false, false);
            CBuffer* bareAgain = barePool.Get(0);
            bareFree = bareAgain == bare;
            if (bareAgain) bareAgain->Release(false, false);
            frame(0, master, 7, true);
            master->Release(false, false);  // the frame's own reference goes
            frame(1, own, 6, false);        // another group frame's
            frame(1, own, 7, false);
            frame(1, own, 7, false);
            heldWhileFilling = hostPool.Get(0) == nullptr;
            frame(4, own, 7, false);
            CBuffer* again = hostPool.Get(0);
            backAfter = again == master;
            const uint8_t* h = static_cast<const uint8_t*>(master->BlockAddress(0)) + kSlots;
            for (uint32_t k = 0; k < 3; ++k) {
                uint16_t valid = 0, ch = 0;
                memcpy(&valid, h + k * kSlotBytes, 2), memcpy(&ch, h + k * kSlotBytes + 0x1B2, 2);
                slots.insert(slots.end(), {valid, ch});
            }
            if (again) again->Release(false, false);
            own->Release(false, false);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(bareFree);
    EXPECT_TRUE(heldWhileFilling);
    EXPECT_TRUE(backAfter);
    EXPECT_EQ(slots, (std::vector<uint32_t>{1, 1, 1, 4, 0, 0}));
}

}  // namespace
}  // namespace camtest
