// The stream controller of this generation: what its construction adds
// (the neural-engine client, the sanity checker on request, the records'
// defaults), the back end's controller pools, the generation's host pools
// of a set-up channel, and the local raw streaming buffer count.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_procs.h"
#include "camera/control/algo/tests/algo_recorder.h"
#include "camera/algorithms/visionres/vision_resize.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/hardware/engine/bes_agent.h"
#include "camera/hardware/engine/sanity_check.h"
#include "camera/control/controller/ds_controller_rilo_stats.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/algorithms/tof/tof_depth_filter.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/flow_base.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/stats/fe_stat.h"
#include "camera/control/controller/tests/fe_stat_probe.h"
#include "camera/foundation/device/tunables.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/environment/environment.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"

namespace camtest {
namespace {

TEST(StreamControllerRidez, ConstructionMakesTheClientAndTheSanityCheckerOnlyOnRequest) {
    Camera c;
    std::vector<bool> checker, client;
    bool goneAfter = false;
    sDSCChannelInfo r = {};
    c.run(
        [&] {
            for (uint32_t arg : {0u, 0x20u}) {
                CEnvironment env("env", 32, false);
                env.BootArgs()[16] = arg;
                env.BootArgsCopied(17);
                {
                    CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
                    checker.push_back(CIspEngineSanityCheckRidez::instance != nullptr);
                    client.push_back(CObject::GetByName("VektClient") != nullptr);
                    r = *msc.Channel(3);
                }
                goneAfter = !CObject::GetByName("VektClient") && !CIspEngineSanityCheckRidez::instance;
            }
        },
        2000000);
    EXPECT_EQ(checker, (std::vector<bool>{false, true}));
    EXPECT_EQ(client, (std::vector<bool>{true, true}));
    EXPECT_TRUE(goneAfter);
    EXPECT_EQ(r.flowTypeOverride, -1);
    EXPECT_EQ(r.statDecimationOverride, -1);
    EXPECT_EQ(r.flowType, 1u);
    EXPECT_EQ(r.sbsOverride, 0xFF);
    EXPECT_EQ(r.compressionOverride, 0xFF);
}

TEST(StreamControllerRidez, BackEndPoolsLiveFromInitToDeInit) {
    Camera c;
    std::vector<std::string> made, left;
    uint64_t dummyId = 0;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ProcessBackEndInit();  // once only
            for (const char* n : {"MSCControllerGenProIODescrBP", "BPVideoDummy", "MSCControllerGenProcInfo"})
                if (CObject::GetByName(n)) made.push_back(n);
            if (auto* d = static_cast<CBufferPoolDynamic*>(CObject::GetByName("BPVideoDummy"))) dummyId = d->PoolId();
            msc.ProcessBackEndDeInit();
            msc.ProcessBackEndDeInit();
            for (const std::string& n : made)
                if (CObject::GetByName(n.c_str())) left.push_back(n);
        },
        2000000);
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(dummyId, 33u);
    EXPECT_TRUE(left.empty());
}

TEST(StreamControllerRidez, ChannelSetupAddsTheGenerationPoolsAndTearDownTakesThemAway) {
    Camera c;
    std::vector<std::string> made, left, noise;
    uint64_t shiftId = 0;
    bool depthAbsent = false;
    int setup = -1;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            setup = msc.ChannelSetup(1);
            sDSCChannelInfo* r = msc.Channel(1);
            // What the Bayer processor gave algorithm control for the channel.
            if (const auto* algo = static_cast<const CAlgoControl*>(CObject::GetByName("AlgoCtrl")))
                if (const CAlgoControl::sBayerSettings* b = algo->Bayer(1)) {
                    noise.push_back("DPCEnable " + std::to_string(b->dpcEnable));
                    noise.push_back("RNFKnobSet " + std::to_string(b->rnfKnob));
                    std::string table = "RNFKnobGainAdaptationTableSet " + std::to_string(b->gainAdaptCount);
                    for (uint32_t i = 0; i < b->gainAdaptCount && i < 8; ++i)
                        table += " " + std::to_string(b->gainAdaptGain[i]) + ":" + std::to_string(b->gainAdaptKnob[i]);
                    noise.push_back(table);
                }
            for (const char* n : {"MSCPDEShifts12", "MSCPDEShifts17", "MSCCapturePDCRaw01", "MSCCaptureFPCData01",
                                  "MSCVIORaw01", "MSCDaDivSeg01"})
                if (CObject::GetByName(n)) made.push_back(n);
            shiftId = r->bufferPools[12] ? r->bufferPools[12]->PoolId() : 0;
            depthAbsent = r->bufferPools[29] == nullptr;
            msc.ChannelTearDown(1);
            for (const std::string& n : made)
                if (CObject::GetByName(n.c_str())) left.push_back(n);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(made.size(), 6u);
    EXPECT_EQ(shiftId, 34u + 12u);
    EXPECT_TRUE(depthAbsent);  // no "BackVavevo" camera on this board
    EXPECT_TRUE(left.empty());
    // Defect correction on and the raw noise filter at the default knob of
    // the generic tuning the capture registers for a channel without its
    // own (128) at every one of its eight gains.
    EXPECT_EQ(noise,
              (std::vector<std::string>{"DPCEnable 1", "RNFKnobSet 128",
                                        "RNFKnobGainAdaptationTableSet 8 256:128 256:128 256:128 256:128 256:128 "
                                        "256:128 256:128 256:128"}));
    (void)setup;
}

// While the host's buffers are recycled into their pools (recycling on,
// not only the empty ones) the channel's frames must not reach the host:
// the sink lets go of the channel's ten inputs, and takes them again when
// recycling stops; a buffer return in between keeps them let go. With
// only empty buffers recycled the sink keeps them.
TEST(StreamControllerRidez, RecyclingEveryBufferLetsTheSinkGoOfTheChannel) {
    Camera c;
    std::vector<uint32_t> bound;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ChannelSetup(1);
            sDSCChannelInfo* r = msc.Channel(1);
            CSyncSink* sink = msc.Flow() ? msc.Flow()->Sink() : nullptr;
            auto count = [&] {
                uint32_t n = 0;
                for (unsigned long i = 0; sink && i < CImageFlow::kSinkInputsPerChannel; ++i)
                    if (sink->InputPipe(sink->InputIndexGet(1, 0, i))) ++n;
                bound.push_back(n);
            };
            count();
            r->recycleEmptyOnly = 0;
            msc.BufferRecycleStart(r);
            count();
            msc.BufferReturn(r);
            count();
            msc.BufferRecycleStop(r);
            count();
            r->recycleEmptyOnly = 1;
            msc.BufferRecycleStart(r);
            count();
            msc.BufferRecycleStop(r);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(bound, (std::vector<uint32_t>{10, 0, 0, 10, 10}));
}

// The top controller's notification pipe of a set-up channel is the
// capture's output 3, where a frame-done time-out arrives as kind 0 with
// the channel (CaptureSignals), which the controller sends the host as
// 0x0E00 (IspWorkers). The pipe was never bound, so no time-out reached
// the host. Installing none unbinds it.
TEST(StreamControllerRidez, TheNotificationPipeIsTheCapturesNotificationOutput) {
    Camera c;
    bool bound = false, unbound = false;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ChannelSetup(1);
            CPipe pipe("NotifCh01", nullptr, 10);
            CObject consumer("Consumer", nullptr);
            pipe.AttachFilter(&consumer);
            EXPECT_EQ(msc.NotificationPipeInstall(1, &pipe), 0);
            auto* w = static_cast<CImageCaptureMultiCamWrapper*>(CObject::GetByName("ICWrapperMultiSyncCams"));
            CImageCaptureCoreRidez* ic = w ? w->Member(1) : nullptr;
            ASSERT_NE(ic, nullptr);
            bound = ic->OutputPipe(3) == &pipe;
            msc.NotificationPipeInstall(1, nullptr);
            unbound = ic->OutputPipe(3) == nullptr;
            pipe.AttachFilter(nullptr);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        6000000);
    EXPECT_TRUE(bound);
    EXPECT_TRUE(unbound);
}

// The stream controller's Info goes on to algorithm control's and to both
// job flows'; it stopped at its own lines and the channels'.
TEST(StreamControllerRidez, InfoShowsAlgorithmControlAndBothJobFlows) {
    Camera c;
    std::string video, still;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            ASSERT_NE(msc.ImageFlow()->VideoFlowGet(), nullptr);
            ASSERT_NE(msc.ImageFlow()->StillFlowGet(), nullptr);
            video = msc.ImageFlow()->VideoFlowGet()->Name();
            still = msc.ImageFlow()->StillFlowGet()->Name();
            msc.Info();
            msc.ProcessBackEndDeInit();
        },
        2000000);
    EXPECT_EQ(Camera::count("  Channels = 6"), 1u);
    EXPECT_EQ(Camera::count("Vnom="), 1u);
    EXPECT_EQ(Camera::count(("OBJECT: " + video + " ").c_str()), 1u);
    EXPECT_EQ(Camera::count(("OBJECT: " + still + " ").c_str()), 1u);
}

// A capture whose configuration 0 names a phase-detection correction raw
// and focus-pixel data (record words at 200, 204 and 208); its hardware
// record names a sensor, every other command succeeds.
class CCorrectionIC : public CICBase {
public:
    CCorrectionIC() : CICBase("CorrectionIC", nullptr, 40, 0, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n;
        std::memcpy(&n, cmd->msg.body, 4);
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        void* p = nullptr;
        if (n == 2) {
            std::memcpy(&p, a + 8, 8);
            const uint32_t words[] = {pdc[0], pdc[1], fpc, 0xFFFF};  // no context switch
            if (p) std::memcpy(static_cast<uint8_t*>(p) + 200, words, sizeof words);
        } else if (n == 26) {
            std::memcpy(&p, a, 8);
            if (p) std::memset(p, 0, 256);
            if (p) static_cast<uint8_t*>(p)[0] = 1;  // sensor data present
        }
        return 0;
    }
    uint32_t pdc[2] = {}, fpc = 0;
};

// Configuration selection lays out the phase-detection correction raw
// (pools 20 and 22: 2 bytes a pixel in 64-byte lines) and the focus-pixel
// data (pool 23) from the configuration's record; a configuration without
// them leaves the pools as they were.
TEST(StreamControllerRidez, ConfigSelectLaysOutTheCorrectionRawAndFocusPixelPools) {
    struct Layout {
        unsigned long planes, size, stride;
        bool operator==(const Layout&) const = default;
    };
    const auto layoutOf = [](const CBufferPool* p) {
        return p ? Layout{p->BlockCount(), p->BlockSizeGet(0), p->BlockStrideGet(0)} : Layout{9, 9, 9};
    };
    Camera c;
    std::vector<Layout> before, laid, kept;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ChannelSetup(1);
            sDSCChannelInfo* r = msc.Channel(1);
            CCorrectionIC ic;
            CICBase* const own = r->hIC;
            r->hIC = &ic;
            for (uint32_t k : {20u, 22u, 23u}) before.push_back(layoutOf(r->bufferPools[k]));
            ic.pdc[0] = 100;  // 200 bytes a line, 256 with the alignment
            ic.pdc[1] = 30;
            ic.fpc = 4096;
            msc.ChannelConfigSelect(1, 0, false, 0);
            for (uint32_t k : {20u, 22u, 23u}) laid.push_back(layoutOf(r->bufferPools[k]));
            ic.pdc[0] = ic.pdc[1] = ic.fpc = 0;
            msc.ChannelConfigSelect(1, 0, false, 0);
            for (uint32_t k : {20u, 22u, 23u}) kept.push_back(layoutOf(r->bufferPools[k]));
            r->hIC = own;
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(before, (std::vector<Layout>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(laid, (std::vector<Layout>{{1, 256 * 30, 256}, {1, 256 * 30, 256}, {1, 4096, 4096}}));
    EXPECT_EQ(kept, laid);
}

// The counts as the generation lays them: 6 buffers (5 with SIFR) plus the
// frame vault's depth, more above 59 and 120 frames a second; shared
// buffers add the partner's.
TEST(StreamControllerRidez, LocalStreamingBufferCountFollowsRateSifrAndSharing) {
    struct Case {
        uint32_t rate;
        uint8_t sifr, vhdr;
        bool shared;
        uint64_t total, fep, extra, sifrCount;
    };
    const Case cases[] = {
        {30 * 256, 0, 0, false, 6, 6, 0, 0},     //
        {60 * 256, 0, 0, false, 9, 9, 0, 0},     // 59 fps and more: 3 more, at least 8
        {120 * 256, 0, 0, false, 10, 10, 0, 0},  // 120 fps: 4 more
        {30 * 256, 1, 0, false, 5, 5, 0, 2},     // SIFR: 5, and the frame vault's 2
        {30 * 256, 0, 1, false, 6, 6, 0, 0},     // vHDR: 6
        {30 * 256, 0, 0, true, 12, 12, 6, 0},    // shared with one partner
    };
    Camera c;
    std::vector<std::vector<uint64_t>> got;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            sDSCChannelInfo* r = msc.Channel(0);
            for (const Case& k : cases) {
                r->frameRate = k.rate;
                r->dmaCropVerticalOff = k.sifr;
                r->vhdrEnabled = k.vhdr;
                r->sharingDivider = 1;
                uint64_t fep = 99, extra = 99, sifr = 0;
                const uint64_t total = msc.LocalStreamingBufferCountGet(r, k.shared, &fep, &extra, &sifr);
                got.push_back({total, fep, extra, sifr});
            }
        },
        2000000);
    ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& k = cases[i];
        EXPECT_EQ(got[i], (std::vector<uint64_t>{k.total, k.fep, k.extra, k.sifrCount})) << i;
    }
}

// The back end's overhead by rate band, and the level whose clock covers
// the total with 20 % margin where it fits, else 5 %, else the cap.
TEST(StreamControllerRidez, ClockLevelCoversTheRateWithMargin) {
    struct Case {
        uint64_t total;
        uint32_t level, hz;
        bool over;
    };
    const Case cases[] = {
        {280000000, 0, 300000000, false},     {300000000, 1, 360000000, false}, {380000000, 1, 399000000, false},
        {420000000, 2, 504000000, false},     {500000000, 2, 525000000, false}, {600000000, 2, 533000000, true},
        {20000000000ull, 2, 533000000, true},  // five channels' sums past 32 bits
    };
    for (const Case& k : cases) {
        uint32_t hz = 0;
        bool over = !k.over;
        EXPECT_EQ(CDSControllerRidez::PipelineClockLevel(k.total, &hz, &over), k.level) << k.total;
        EXPECT_NEAR(hz, k.hz, 64) << k.total;
        EXPECT_EQ(over, k.over) << k.total;
    }
    bool over = true;
    EXPECT_NEAR(CDSControllerRidez::BackEndClock(200000000, &over), 280900000, 64);
    EXPECT_FALSE(over);
    EXPECT_NEAR(CDSControllerRidez::BackEndClock(250000000, &over), 400500000, 64);
    EXPECT_NEAR(CDSControllerRidez::BackEndClock(300000000, &over), 500010000, 64);
    EXPECT_EQ(CDSControllerRidez::BackEndClock(320000001, &over), 533000000u);
    EXPECT_TRUE(over);
}

// The frame section's side-by-side byte is taken only when it lies inside
// the metadata; sections past the end are left alone.
TEST(StreamControllerRidez, ReprocessedFrameSectionsAreReadOnlyInsideTheMetadata) {
    Camera c;
    std::vector<uint8_t> sbs;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            sDSCChannelInfo* r = msc.Channel(0);
            std::vector<uint8_t> meta(1024, 0);
            const uint32_t frame = 100, far = 1000;
            std::memcpy(&meta[20], &frame, 4);
            meta[frame + 605] = 1;
            msc.RawReprocessConfigurationUpdate(r, meta.data(), meta.size(), false);
            sbs.push_back(r->sbsEnable);
            std::memcpy(&meta[20], &far, 4);  // byte 605 of it would lie past the end
            meta[0] = 0xFF, meta[1] = 0xFF;   // a version with use cases
            std::memcpy(&meta[48], &far, 4);
            r->sbsEnable = 0;
            msc.RawReprocessConfigurationUpdate(r, meta.data(), meta.size(), false);
            sbs.push_back(r->sbsEnable);
        },
        2000000);
    EXPECT_EQ(sbs, (std::vector<uint8_t>{1, 0}));
}

// One channel at 120 frames a second on a 4032 x 3024 window without
// binning needs level 2, level 0 when zoomed to a 2016 x 1512 sensor crop;
// its frame-skip ratio of 0 counts as no skipping.
// Boot argument 5 asks for no clock at all.
TEST(StreamControllerRidez, ClockRequestFollowsTheStreamingChannelsAndBootArgumentFive) {
    Camera c;
    std::vector<uint32_t> levels;
    std::vector<bool> configured;
    c.run(
        [&] {
            for (uint32_t arg5 : {0u, 1u}) {
                CEnvironment env("env", 64, true);
                env.BootArgs()[5] = arg5;
                env.BootArgsCopied(64);
                FW_platformID = 0xE4;
                CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
                configured.push_back(msc.Configured());
                if (!msc.Configured()) continue;
                CRPCClient* const rpc = CRPCClient::instance;
                CRPCClient::instance = reinterpret_cast<CRPCClient*>(&msc);  // only its presence is asked
                msc.Configurator()->DefaultISPClkControlSet(7, 0, false);
                sDSCChannelInfo* r = msc.Channel(0);
                r->streaming = 1;
                r->frameRate = 120 * 256;
                r->frameSkipRatio = 0;
                r->nonIRChannel = 1;
                r->sensorOutputRect = r->sensorCrop = {0, 0, 4032, 3024};
                r->fesOutputWidth = 2016;
                r->fesOutputHeight = 1512;
                msc.PipelineFrequencyRequest(r);
                levels.push_back(msc.Configurator()->DefaultISPClkControlGet());
                if (arg5 == 0) {
                    // At 2x zoom the pixels are the crop's: the back end's
                    // 91445760 a second at x1.4045 is level 0.
                    r->sensorCrop = {1008, 756, 2016, 1512};
                    r->fesOutputWidth = 1008;
                    r->fesOutputHeight = 756;
                    msc.PipelineFrequencyRequest(r);
                    levels.push_back(msc.Configurator()->DefaultISPClkControlGet());
                }
                r->streaming = 0;
                CRPCClient::instance = rpc;
            }
        },
        4000000);
    ASSERT_EQ(configured, (std::vector<bool>{true, true}));
    EXPECT_EQ(levels, (std::vector<uint32_t>{2, 0, 7}));
}

// One synchronised session of one channel pair shares the temporal-filter
// set (a depth member marked 1 not counting), only while a session lives;
// the statistics learn the phase-detection pixels unless the channel
// processes offline.
class SessionMsc : public CDSControllerRidez {
public:
    using Descriptor = sSessionDescriptor;
    SessionMsc() : CDSControllerRidez("MSC", nullptr, 40, false, nullptr, 6, false, true) {}
    void Sessions(uint32_t count, uint32_t sync, uint32_t mode, std::vector<Descriptor> d) {
        mSessionCount = count;
        mSyncSessionCount = sync;
        mSessionMode = mode;
        for (size_t i = 0; i < d.size() && i < 3; ++i) mSessionDescriptor[i] = d[i];
    }
    void flow(CImageFlow* f) { mImageFlow = f; }
};

// A reprocessed frame's processing section sets the algorithm control:
// each noise-reduction use case's mode, enable and five level pairs, the
// raw noise filter's strength for the use case of the section at 24
// (byte 4188 clear: use case 0) and the side-by-side switch.
TEST(StreamControllerRidez, AReprocessedFramesProcessingSectionReachesTheAlgorithmControl) {
    Camera c;
    CAlgoControl::sIspMBNRConfigInfo mbnr[3] = {};
    uint8_t strength[3] = {};
    bool sbs = false;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            SessionMsc msc;
            msc.flow(&f);
            std::vector<uint8_t> meta(8192, 0);
            const uint16_t version = 1818;
            const uint32_t frame = 100, useCase = 1000, processing = 6000;
            std::memcpy(&meta[0], &version, 2);
            std::memcpy(&meta[20], &frame, 4);
            std::memcpy(&meta[24], &useCase, 4);
            std::memcpy(&meta[48], &processing, 4);
            meta[frame + 605] = 1;
            meta[processing + 66] = 9;
            const uint32_t modes[3] = {2, 0, 3};
            for (uint32_t i = 0; i < 3; ++i) {
                uint8_t* e = &meta[processing + 244 + 16 * i];
                std::memcpy(e, &modes[i], 4);
                e[4] = i == 0;
                for (uint32_t k = 0; k < 10; ++k) e[5 + k] = static_cast<uint8_t>(10 * i + k + 1);
            }
            msc.RawReprocessConfigurationUpdate(msc.Channel(0), meta.data(), meta.size(), false);
            const CAlgoControl::sBayerSettings* b = f.AlgoControlGet()->Bayer(0);
            std::memcpy(mbnr, b->mbnr, sizeof mbnr);
            std::memcpy(strength, b->rnfStrength, sizeof strength);
            sbs = b->sbsEnable;
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    const uint32_t modes[3] = {2, 0, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mbnr[i].mode, modes[i]) << i;
        EXPECT_EQ(mbnr[i].enable, i == 0) << i;
        for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(mbnr[i].pair[k / 2][k % 2], 10 * i + k + 1) << i << " " << k;
    }
    EXPECT_EQ(strength[0], 9);
    EXPECT_TRUE(sbs);
}

TEST(StreamControllerRidez, SharedTemporalFilterFollowsTheSessionsAndStatisticsLearnThePixels) {
    Camera c;
    std::vector<bool> shared;
    std::vector<uint32_t> pdp;
    c.run(
        [&] {
            SessionMsc msc;
            const SessionMsc::Descriptor pair{0, 0b11, 1}, depth{1, 0b100000, 1}, depthOther{2, 0b100000, 1};
            struct {
                uint32_t count, sync, mode;
                std::vector<SessionMsc::Descriptor> d;
            } cases[] = {{1, 1, 0, {pair}}, {2, 1, 0, {pair, depth}}, {2, 1, 0, {pair, depthOther}},
                         {1, 0, 0, {pair}}, {1, 1, 3, {pair}},        {0, 0, 3, {}}};
            for (auto& t : cases) {
                msc.Sessions(t.count, t.sync, t.mode, t.d);
                shared.push_back(msc.ShouldEnableSharedCTFPool(msc.Channel(0)));
                shared.push_back(msc.ShouldEnableSharedCTFPool(msc.Channel(4)));
            }
            ProbedFacade stat;
            msc.Channel(0)->pdafSensor[0] = 7;
            msc.FEStatPipeInit(0, 0, &stat.facade);
            msc.Channel(0)->camProcMode = 2;
            msc.FEStatPipeInit(0, 0, &stat.facade);
            pdp = {stat.probe.pdpSets, uint32_t{stat.probe.lastPdp0}};
        },
        2000000);
    EXPECT_EQ(shared,
              (std::vector<bool>{true, true, true, true, false, false, false, false, false, false, false, false}));
    EXPECT_EQ(pdp, (std::vector<uint32_t>{1, 7}));
}

// The processing windows: the Bayer processor's components on the sensor
// output with the noise filter's optical centre at its middle; the
// noise-and-colour processor's on the front end's output (its side-by-side
// half), components 18 and 12 narrowed to the tile window in thousandths.
class WindowMsc : public CDSControllerRidez {
public:
    WindowMsc() : CDSControllerRidez("MSC", nullptr, 40, false, nullptr, 6, false, true) {}
    ~WindowMsc() override { mBayerProc = nullptr, mNoiClrProc = nullptr; }
    void Procs(CAlgoControlBayerProc* b, CAlgoControlNoiClrProc* n) { mBayerProc = b, mNoiClrProc = n; }
};

TEST(StreamControllerRidez, TheProcessingWindowsFollowTheSensorAndFrontEndOutputs) {
    Camera c;
    struct Case {
        uint8_t sbs;
        uint32_t sensorWord;
        sBTRect r18, r48, r12;
    };
    const Case cases[] = {
        {0, 2, {192, 72, 1536, 1296}, {0, 0, 1920, 1440}, {192, 72, 1536, 1296}},
        {0, 0, {0, 0, 1920, 1440}, {0, 0, 1920, 1440}, {0, 0, 1920, 1440}},
        {1, 0, {0, 0, 4032, 3024}, {0, 0, 960, 720}, {0, 0, 960, 720}},
    };
    std::vector<std::vector<std::string>> got, want;
    c.run([&] {
        for (const Case& k : cases) {
            WindowMsc msc;
            AlgoRecorder bayerAlgo("BayerAlgo"), noiClrAlgo("NoiClrAlgo"), bw("BW"), nw("NW");
            CAlgoControlBayerProc b{"Bayer", nullptr, 6, kAlgoControlMapShared},
                bx{"BX", nullptr, 6, kAlgoControlMapShared};
            CAlgoControlNoiClrProc n{"NoiClr", nullptr, 6, kAlgoControlMapShared},
                nx{"NX", nullptr, 6, kAlgoControlMapShared};
            b.InitHandle(0, &bayerAlgo, nullptr), n.InitHandle(0, &noiClrAlgo, nullptr);
            bx.InitHandle(0, &bw, nullptr), nx.InitHandle(0, &nw, nullptr);
            msc.Procs(&b, &n);
            sDSCChannelInfo* r = msc.Channel(1);
            r->sensorOutputRect = {0, 0, 4032, 3024};
            r->fesOutputWidth = 1920, r->fesOutputHeight = 1440;
            r->sbsEnable = k.sbs;
            r->hwSensorWord = k.sensorWord;
            const uint16_t tile[4] = {100, 50, 800, 900};
            std::memcpy(msc.RiloChannel(1)->tileRect, tile, sizeof tile);
            msc.ProcWindowRegionSet(1, 0);
            got.push_back(bayerAlgo.posted), got.push_back(noiClrAlgo.posted);
            const sBTRect sensor{0, 0, 4032, 3024};
            for (int comp : {0, 6, 5, 3, 4}) bx.ComponentRegionSet(1, comp, &sensor, true);
            bx.RNFOptCenterSet(1, 2016, 1512);
            nx.ComponentRegionSet(1, 18, &k.r18, true);
            nx.ComponentRegionSet(1, 4, &k.r48, true);
            nx.ComponentRegionSet(1, 8, &k.r48, true);
            nx.ComponentRegionSet(1, 12, &k.r12, true);
            want.push_back(bw.posted), want.push_back(nw.posted);
        }
    });
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].size(), i % 2 ? 4u : 6u) << i;
        EXPECT_EQ(got[i], want[i]) << i;
    }
}

// A sensor-mode-1 channel's vision resizer without the host's size or crop
// takes 216 x 256 and the largest centred window of that shape: at
// 4032 x 3024 the scale is min(4032 / 216, 3024 / 256) = 11.8125, so
// 2551.5 x 3024 -> 2550 x 3024 at (741 -> 740, 0). A host's size and crop stay.
TEST(StreamControllerRidez, AVisionResizerWithoutTheHostsSizeOrCropGetsTheDefaults) {
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        WindowMsc msc;
        AlgoRecorder bayerAlgo("BayerAlgo"), noiClrAlgo("NoiClrAlgo");
        CAlgoControlBayerProc b{"Bayer", nullptr, 6, kAlgoControlMapShared};
        CAlgoControlNoiClrProc n{"NoiClr", nullptr, 6, kAlgoControlMapShared};
        b.InitHandle(0, &bayerAlgo, nullptr), n.InitHandle(0, &noiClrAlgo, nullptr);
        msc.Procs(&b, &n);
        CVisionResizeRidez vr("VisionRes1", nullptr, 40, 1, false);
        sDSCChannelInfo* r = msc.Channel(1);
        sDSCChannelInfoRilo* x = msc.RiloChannel(1);
        x->visionResize = &vr;
        r->sensorOutputRect = {0, 0, 4032, 3024};
        r->hwSensorMode = 1;
        msc.ProcWindowRegionSet(1, 0);
        const auto take = [&] {
            got.insert(got.end(), {vr.OutputWidth(), vr.OutputHeight(), vr.InputCrop().x, vr.InputCrop().y,
                                   vr.InputCrop().width, vr.InputCrop().height});
        };
        take();
        x->rawResizeOutWidth = 320, x->rawResizeOutHeight = 240;
        x->rawResizeInputCrop = {8, 8, 640, 480};
        vr.OutputSizeSet(320, 240);
        const sBTRect crop{8, 8, 640, 480};
        vr.InputCropSet(&crop);
        msc.ProcWindowRegionSet(1, 0);
        take();
        x->visionResize = nullptr;
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{216, 256, 740, 0, 2550, 3024, 320, 240, 8, 8, 640, 480}));
}

// The statistics outputs by the configured rate: below 120 frames a second
// the white balance takes the host metadata (byte 0); above it the outputs
// spread over four frames.
TEST(StreamControllerRidez, TheStatisticsOutputsFollowTheConfiguredRate) {
    Camera c;
    std::vector<std::vector<uint8_t>> got;
    c.run(
        [&] {
            SessionMsc msc;
            for (uint32_t rate : {0u, 25u * 256, 120u * 256, 240u * 256}) {
                ProbedFacade stat;
                msc.Channel(0)->frameRate = rate;
                msc.FEStatPipeInit(0, 0, &stat.facade);
                got.insert(got.end(), stat.probe.outConfigs.begin(), stat.probe.outConfigs.end());
            }
        },
        2000000);
    using B = std::vector<uint8_t>;
    EXPECT_EQ(got, (std::vector<B>{B{1, 0, 1, 0, 1, 0, 1, 0, 1}, B{1, 0, 1, 0, 1, 0, 1, 0, 1},
                                   B{0, 0, 1, 0, 1, 0, 1, 0, 1}, B{0, 0, 4, 0, 4, 2, 4, 3, 4}}));
}

// The tuning's pre-scale record gives the flow type (its third word) and
// the statistics' pre-scale (its shifts); the host's override, the fake
// sensor and a channel without tuning keep theirs.
class PreScaleTuning : public CSensorTuningParam {
public:
    PreScaleTuning() : CSensorTuningParam("Tuning", nullptr) {}
    const uint32_t* IspConfigurationParamGet(uint16_t c) override {
        static constexpr uint32_t kHalfWide[3] = {1, 0, 1}, kPlain[3] = {0, 0, 3};
        return c == 2 ? kHalfWide : kPlain;
    }
};

TEST(StreamControllerRidez, FlowTypeAndStatisticsPreScaleFollowTheTuningsPreScaleRecord) {
    Camera c;
    std::vector<uint32_t> types;
    uint64_t fx = 0, fy = 0;
    size_t preScales = 0;
    c.run(
        [&] {
            SessionMsc msc;
            PreScaleTuning t;
            CTuningParamService::instance->TuningParamRegister(0, &t);
            sDSCChannelInfo* r = msc.Channel(0);
            r->sensorId = 0x603;
            r->configIndex = 2;
            r->sensorOutputRect = {0, 0, 640, 480};
            auto type = [&](sDSCChannelInfo* info) {
                msc.DetermineFlowType(info);
                types.push_back(info->flowType);
            };
            type(r);
            r->configIndex = 0;
            type(r);
            r->sensorId = 0xBEEF;
            r->configIndex = 2;
            type(r);
            r->sensorId = 0x603;
            r->flowTypeOverride = 0x12;
            type(r);
            r->flowTypeOverride = -1;
            msc.Channel(1)->configIndex = 2;
            CTuningParamService::instance->TuningParamUnregister(1);  // the capture's generic one
            type(msc.Channel(1));                                     // no tuning object
            ProbedFacade stat;
            msc.FEStatPipeInit(0, 0, &stat.facade);
            preScales = stat.probe.preScales.size();
            fx = stat.facade.PreScale().fx, fy = stat.facade.PreScale().fy;
            CTuningParamService::instance->TuningParamUnregister(0);
        },
        2000000);
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 3, 3, 2, 3}));
    EXPECT_EQ(preScales, 0u);  // kept by the interface
    EXPECT_EQ(fx, 0x8000u);
    EXPECT_EQ(fy, 0x10000u);
}

// Each flow decision tells algorithm control the channel's column shift
// and whether it is a colour channel (all but the infrared channel 3).
TEST(StreamControllerRidez, FlowTypeDecisionSetsTheDualRawScalers) {
    Camera c;
    std::vector<bool> got;
    c.run(
        [&] {
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            SessionMsc msc;
            msc.flow(&f);
            for (uint64_t ch : {0u, 3u}) {
                sDSCChannelInfo* r = msc.Channel(ch);
                r->fesHShift = ch == 0 ? 1 : 0;
                msc.DetermineFlowType(r);
                const CAlgoControl::sBayerSettings* b = f.AlgoControlGet()->Bayer(ch);
                got.push_back(b && b->dualRscl[0]);
                got.push_back(b && b->dualRscl[1]);
            }
            msc.flow(nullptr);
            f.DeleteProcessBackEnd();
        },
        2000000);
    EXPECT_EQ(got, (std::vector<bool>{true, true, false, false}));
}

// A capture facade that keeps what its secure-boot slot (124: size at 20,
// the script's host address at 24) was given, refusing an empty script as
// the capture does.
class BootIC : public CICBase {
public:
    explicit BootIC(uint64_t ch) : CICBase("BootIC", nullptr, 40, ch, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        if (cmd->msg.CmdType() == 199) ++calibrations;
        if (cmd->msg.CmdType() == 149) ++projectorParams;
        if (cmd->msg.CmdType() != 124) return 0;
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        std::memcpy(&size, a, 4);
        std::memcpy(&address, a + 4, 4);
        ++calls;
        return size && address ? 0 : -2;
    }
    uint32_t size = 0, address = 0, calls = 0, calibrations = 0, projectorParams = 0;
};

// "CISP_CMD_CH_DATA_FILE_LOAD": the file is taken only whole inside the
// shared region; a sensor boot sequence (type 5) goes to the capture with
// its size and address, type 18 becomes the channel's data-file word,
// types 1-4 are taken without effect (a file without an address as well),
// 8-15 and unknown ones refused, and the types whose owners are not built
// refused with a line.
TEST(StreamControllerRidez, DataFilesGoToTheirOwnersByType) {
    Camera c;
    struct Got {
        int result;
        uint32_t calls, size, address;
    };
    std::vector<Got> got;
    uint64_t word = 0;
    c.run(
        [&] {
            mapShared();
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.PrintEnable(true);
            BootIC ic(2);
            msc.Channel(2)->hIC = &ic;
            const uint32_t in = static_cast<uint32_t>(kShared + 0x100);
            const struct {
                uint32_t type, address, size, bytes;
            } files[] = {{5, in, 0x800, 24}, {5, in, kSharedBytes, 24},  // runs past the region
                         {5, 0, 0, 24},                                  // empty: the capture refuses it
                         {5, in, 0x800, 20},                             // short message
                         {3, in, 16, 24},    {9, in, 16, 24},
                         {7, in, 16, 24},    {2000, in, 16, 24},
                         {4, in, 16, 24},    {1, 0, 16, 24},    // no address: nothing to wire, the type's owner answers
                         {18, in, 0x40, 24}, {16, in, 16, 24},  // a lens script: taken without a lens controller
                         {530, in, 16, 24}};                    // an appended one
            for (const auto& f : files) {
                std::vector<uint8_t> m(f.bytes, 0);
                const uint16_t id = 0x118;
                const uint32_t words[] = {2, f.type, f.address, f.size};
                std::memcpy(&m[4], &id, 2);
                std::memcpy(&m[8], words, std::min<size_t>(sizeof words, f.bytes - 8));
                uint32_t reply = 8;
                uint16_t status = 0;
                ic.calls = 0;
                const int r = msc.ChannelCommand(m.data(), f.bytes, reply, status, false);
                got.push_back({r, ic.calls, ic.size, ic.address});
            }
            if (const sDSCChannelInfoRilo* x = msc.RiloChannel(2)) word = x->dataFileWord;
            msc.Channel(2)->hIC = nullptr;
            CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
        },
        2000000);
    ASSERT_EQ(got.size(), 13u);
    const uint32_t in = static_cast<uint32_t>(kShared + 0x100);
    EXPECT_EQ(got[0].result, 0);
    EXPECT_EQ(got[0].calls, 1u);
    EXPECT_EQ(got[0].size, 0x800u);
    EXPECT_EQ(got[0].address, in);
    EXPECT_EQ(got[1].result, -1);
    EXPECT_EQ(got[1].calls, 0u);
    EXPECT_NE(got[2].result, 0);  // the capture's refusal
    EXPECT_EQ(got[2].calls, 1u);
    EXPECT_EQ(got[3].result, -1);
    EXPECT_EQ(got[3].calls, 0u);
    const int rest[] = {0, -1, -1, -1, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(rest); ++i) {
        EXPECT_EQ(got[4 + i].result, rest[i]) << i;
        EXPECT_EQ(got[4 + i].calls, 0u) << i;
    }
    EXPECT_EQ(word, uint64_t{0x40} << 32 | in);
    EXPECT_EQ(Camera::count("data file at"), 1u);
    EXPECT_EQ(Camera::count("data file type 7: 16 bytes, 64 read"), 1u);  // every read inside the file
    EXPECT_EQ(Camera::count("Data File Load [5 2048]"), 1u);  // the refused ranges and lengths go no further
}

// The calibration blocks' targets by type (1024-1026 the modules 0-2, 1027
// and on none), the lens test scripts' last type 544 (545 refused), and
// types 1-4 with nothing but their "Data File Load" line. A block of no
// size, or one the manager refuses, is named with its type, size and
// address.
std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}
TEST(StreamControllerRidez, CalibrationTargetsLensScriptsAndIgnoredTypes) {
    Camera c;
    std::vector<int> results;
    size_t before = 0, after = 0;
    c.run(
        [&] {
            mapShared();
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.PrintEnable(true);
            auto* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kShared + 0x100));
            std::memset(data, 0, 64);  // a header of version 0
            auto load = [&](uint32_t type, uint32_t size = 16) {
                std::vector<uint8_t> m(24, 0);
                const uint16_t id = 0x118;
                const uint32_t words[] = {0, type, static_cast<uint32_t>(kShared + 0x100), size};
                std::memcpy(&m[4], &id, 2);
                std::memcpy(&m[8], words, sizeof words);
                uint32_t reply = 8;
                uint16_t status = 0;
                return msc.ChannelCommand(m.data(), 24, reply, status, false);
            };
            for (uint32_t t : {1024u, 1025u, 1026u, 1027u, 544u, 545u}) results.push_back(load(t));
            before = Camera::count("\n");
            for (uint32_t t : {1u, 2u, 3u, 4u}) results.push_back(load(t));
            after = Camera::count("\n");
            // A block of no size, and one cut before its header.
            results.push_back(load(1024, 0));
            results.push_back(load(1024, 1));
            CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, -1}));
    EXPECT_EQ(Camera::count("[MSC] Invalid data file param [1024 0] " + hex(kShared + 0x100)), 1u);
    EXPECT_EQ(Camera::count("[MSC] Failed to add SysCfg block [1024 1] " + hex(kShared + 0x100)), 1u);
    for (const char* t : {"target 0 ", "target 1 ", "target 2 ", "target 2147483647 "})
        EXPECT_EQ(Camera::count(std::string("AddSysCfgDataBlock: Block 0 ") + t), 1u) << t;
    for (const char* t : {"[1 16]", "[2 16]", "[3 16]", "[4 16]"})
        EXPECT_EQ(Camera::count(std::string("Data File Load ") + t), 1u) << t;
    EXPECT_EQ(after - before, 4u);  // one line each, nothing else
}

// Every read of a projector or depth-calibration file lies inside it: the
// parameters' count at 60 past the file, or a depth calibration one byte
// short of its words at 8544, are refused with nothing sent; whole ones
// reach the capture (the depth calibration channel 2's, for channel 0).
TEST(StreamControllerRidez, ProjectorAndDepthFilesAreReadOnlyInside) {
    Camera c;
    std::vector<int> results;
    uint32_t params = 9, calibrations = 9;
    std::vector<uint32_t> paramsAfter, calibrationsAfter;
    c.run(
        [&] {
            mapShared();
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            BootIC ic(2);
            msc.Channel(0)->hIC = &ic;
            msc.Channel(2)->hIC = &ic;
            auto* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kShared + 0x100));
            std::memset(data, 0, 0x3000);
            auto load = [&](uint32_t type, uint32_t size) {
                std::vector<uint8_t> m(24, 0);
                const uint16_t id = 0x118;
                const uint32_t words[] = {0, type, static_cast<uint32_t>(kShared + 0x100), size};
                std::memcpy(&m[4], &id, 2);
                std::memcpy(&m[8], words, sizeof words);
                uint32_t reply = 8;
                uint16_t status = 0;
                return msc.ChannelCommand(m.data(), 24, reply, status, false);
            };
            const uint32_t one = 1;
            std::memcpy(data + 60, &one, 4);
            params = ic.projectorParams;
            results.push_back(load(7, 64));  // one parameter byte past the file
            paramsAfter.push_back(ic.projectorParams);
            results.push_back(load(7, 65));
            paramsAfter.push_back(ic.projectorParams);
            calibrations = ic.calibrations;
            results.push_back(load(255, 8547));
            calibrationsAfter.push_back(ic.calibrations);
            results.push_back(load(255, 8548));
            calibrationsAfter.push_back(ic.calibrations);
            msc.Channel(0)->hIC = msc.Channel(2)->hIC = nullptr;
            CSystemConfigurator::hostSharedBase = CSystemConfigurator::hostSharedSize = 0;
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{-1, 0, -1, -1}));  // the depth engine's part is not built
    EXPECT_EQ(paramsAfter, (std::vector<uint32_t>{params, params + 1}));
    EXPECT_EQ(calibrationsAfter, (std::vector<uint32_t>{calibrations, calibrations + 1}));
    EXPECT_EQ(Camera::count("data file type 7: 64 bytes, 65 read"), 1u);
    EXPECT_EQ(Camera::count("data file type 255: 8547 bytes, 8548 read"), 1u);
}

// The persistent files: a type other than 0 logs its line and
// "Unsupported" and answers -1; a load past 4096 bytes or past its
// message is refused; without a lens controller type 0 does nothing.
// The diagnosis prints the exposure filter in mode 2 only.
TEST(StreamControllerRidez, PersistentFilesAndTheDiagnosis) {
    Camera c;
    std::vector<int> results;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.PrintEnable(true);
            auto persist = [&](uint16_t id, uint32_t type, uint32_t size, uint32_t bytes) {
                std::vector<uint8_t> m(bytes, 0);
                std::memcpy(&m[4], &id, 2);
                std::memcpy(&m[12], &type, 4);
                std::memcpy(&m[36], &size, 4);
                uint32_t reply = 8;
                uint16_t status = 0;
                return msc.ChannelCommand(m.data(), bytes, reply, status, false);
            };
            results.push_back(persist(0x165, 1, 0, 42));
            results.push_back(persist(0x166, 0, 4097, 42 + 4097));
            results.push_back(persist(0x166, 0, 100, 42 + 99));
            results.push_back(persist(0x166, 0, 100, 42 + 100));
            results.push_back(persist(0x165, 0, 0, 42 + 4088));
            for (uint32_t mode : {2u, 0u}) {
                std::vector<uint8_t> d(16, 0);
                const uint16_t id = 0x155;
                std::memcpy(&d[4], &id, 2);
                std::memcpy(&d[12], &mode, 4);
                uint32_t reply = 8;
                uint16_t status = 0;
                results.push_back(msc.ChannelCommand(d.data(), 16, reply, status, false));
            }
        },
        2000000);
    EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, 0, 0, 0, -1}));
    EXPECT_EQ(Camera::count("Persist File Save[1 0] max size 4096"), 1u);
    EXPECT_EQ(Camera::count("MSC: SavePersistFile: Unsupported"), 1u);
    EXPECT_EQ(Camera::count("Persist File Load of 4097 bytes refused"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The black-level stages as a statistics filter is asked to set them.
class BlackLevelStat : public CFEStat {
public:
    BlackLevelStat() : CFEStat("BLStat", nullptr, 5, 4, 0) {}
    std::vector<std::string> calls;
    int BLCConfig(uint32_t c, uint16_t g, uint32_t a, uint32_t b, uint32_t lo, uint32_t hi, uint32_t w,
                  uint32_t n) override {
        return Note("BLC", {c, g, a, b, lo, hi, w, n});
    }
    int IBLCConfig(uint32_t c, uint16_t g, uint32_t a, uint32_t b, uint32_t lo, uint32_t hi) override {
        return Note("IBLC", {c, g, a, b, lo, hi});
    }
    int AFIBLCConfig(uint32_t c, uint16_t g, uint32_t a, uint32_t b, uint32_t lo, uint32_t hi) override {
        return Note("AFIBLC", {c, g, a, b, lo, hi});
    }
    int Hist1ConfigSet(const sCFEStatHist1Config* h) override {
        uint32_t v[6];
        std::memcpy(v, h->bytes, sizeof v);
        return Note("Hist1", {v[0], v[1], v[2], v[3], v[4], v[5]});
    }

private:
    int Note(const char* op, std::initializer_list<uint32_t> v) {
        std::string s = op;
        for (uint32_t x : v) s += " " + std::to_string(x);
        calls.push_back(s);
        return 0;
    }
};

// Every depth's black and white levels give the stages the same scale to
// 16 bits; depths the shifts cannot take and white at or under black
// leave the stages alone.
TEST(StatisticsBlackLevel, StagesScaleTheRangeAboveBlackToSixteenBits) {
    struct Case {
        uint32_t bits, black, white;
        int result;
        uint32_t lo, af, hist;
    };
    const Case cases[] = {{10, 64, 1023, 0, 4096, 3840, 1024},
                          {12, 256, 4095, 0, 4096, 3840, 4096},
                          {16, 4096, 65535, 0, 4096, 3840, 65536},
                          {8, 16, 255, 0, 4096, 3840, 256},
                          {10, 0, 1023, 0, 0, 4096, 1024},
                          {10, 512, 1023, 0, 32768, 2048, 1024},
                          {7, 8, 127, -1, 0, 0, 0},
                          {17, 64, 1023, -1, 0, 0, 0},
                          {10, 64, 64, -1, 0, 0, 0},
                          {10, 64, 0, -1, 0, 0, 0}};
    Camera c;
    c.run(
        [&] {
            for (const Case& k : cases) {
                BlackLevelStat s;
                EXPECT_EQ(FEStatBlackLevelInit(s, k.bits, k.black, k.white), k.result) << k.bits;
                if (k.result) {
                    EXPECT_TRUE(s.calls.empty());
                    continue;
                }
                std::vector<std::string> want;
                const std::string b = std::to_string(k.black), w = std::to_string(k.white), n = std::to_string(k.bits);
                for (uint32_t col = 0; col < 4; ++col) {
                    const std::string cs = std::to_string(col);
                    want.push_back("BLC " + cs + " 4096 " + b + " 0 130031 65407 " + w + " " + n);
                    want.push_back("IBLC " + cs + " 4096 0 7483 0 65535");
                    want.push_back("AFIBLC " + cs + " " + std::to_string(k.af) + " 0 " + std::to_string(k.lo) +
                                   " 0 65535");
                }
                const std::string h = std::to_string(k.hist);
                want.push_back("Hist1 " + h + " " + h + " " + h + " " + h + " 0 0");
                EXPECT_EQ(s.calls, want) << k.bits;
            }
        },
        2000000);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// This generation's rows reach their handlers at their lengths and are
// refused one byte short; a VIO configuration whose size passes the
// message is refused; the quiet ids answer 0 and the rest go down the
// layers (an id no layer names ends as the base's unknown command).
TEST(StreamControllerRidez, ItsSwitchRowsTakeTheirLengthsAndPassTheRestDown) {
    struct Case {
        uint16_t id;
        uint32_t bytes, size;  // size: the VIO configuration's, at 16
        int result;
    };
    const Case cases[] = {
        {0xD0E, 12, 0, 0},    {0xD11, 12, 0, 0},   {0xD12, 20, 0, 0},
        {0xD12, 19, 0, -1},   {0x3100, 20, 0, 0},  {0x3100, 40, 20, 0},
        {0x3100, 40, 21, -1}, {0x3100, 19, 0, -1}, {0x3100, 24, 0xFFFFFFF0u, -1},
        {0x3101, 16, 0, 0},   {0x3101, 15, 0, -1}, {0x3102, 20, 0, 0},
        {0x1000, 12, 0, 0},   {0x3007, 12, 0, 0},  {0x129, 12, 0, 0},
        {0x0211, 12, 0, -1},
    };
    Camera c;
    std::vector<int> results;
    uint32_t width = 0, bytes = 0;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            for (const Case& k : cases) {
                std::vector<uint8_t> m(k.bytes + 8, 0);
                std::memcpy(&m[4], &k.id, 2);
                if (k.bytes >= 20) std::memcpy(&m[16], &k.size, 4);
                uint32_t reply = 8;
                uint16_t status = 0;
                results.push_back(msc.ChannelCommand(m.data(), k.bytes, reply, status, false));
                if (k.id == 0xD12 && k.bytes == 20) {
                    std::memcpy(&width, &m[12], 4);
                    std::memcpy(&bytes, &m[16], 4);
                }
            }
        },
        2000000);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(results[i], cases[i].result) << i;
    EXPECT_EQ(width, 4096u);
    EXPECT_EQ(bytes, 512000u);
    EXPECT_EQ(Camera::count("VIO config of 21 bytes past the 40-byte message"), 1u);
    EXPECT_EQ(Camera::count("[MSC] CMD = 0x211: UNKNOWN COMMAND"), 1u);
}

// The rows past the detection network and the VIO configuration: each is
// refused one byte short of its fields, with its line, before it reads.
TEST(StreamControllerRidez, ItsOtherRowsAreRefusedOneByteShort) {
    struct Row {
        uint16_t id;
        uint32_t bytes;
    };
    const Row rows[] = {{0x12C, 13},  {0x1005, 20}, {0x2005, 13}, {0x2006, 13}, {0x3005, 14}, {0x3006, 14},
                        {0x3008, 13}, {0x3009, 20}, {0x3107, 15}, {0x5003, 14}, {0x5004, 28}, {0x5005, 16},
                        {0x5006, 16}, {0x500A, 20}, {0x500B, 13}, {0x500C, 20}, {0x500D, 13}, {0x3103, 16},
                        {0x3104, 20}, {0x3105, 16}, {0x3106, 28}, {0x3108, 16}};
    Camera c;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            for (const Row& k : rows) {
                std::vector<uint8_t> m(k.bytes, 0);
                std::memcpy(&m[4], &k.id, 2);
                uint32_t reply = 8;
                uint16_t status = 0;
                msc.ChannelCommand(m.data(), k.bytes - 1, reply, status, false);
            }
        },
        2000000);
    for (const Row& k : rows) {
        char line[64];
        std::snprintf(line, sizeof line, "CMD = %#04x: %u bytes, %u needed", k.id, k.bytes - 1, k.bytes);
        EXPECT_EQ(Camera::count(line), 1u) << line;
    }
}

// The multi-camera enable of before the sessions: the first channel
// lays the groups (channels 2 and 3 against 0, 1 and 4; channel 5 in
// none), each later one joins the group masks, a channel in no group
// joins none; a disable leaves the session; an active session ignores it.
TEST(StreamControllerRidez, TheOldMultiCameraEnableLaysTheGroupsFromItsFirstChannel) {
    Camera c;
    std::vector<uint32_t> groups, masks;
    uint32_t session = 0, afterDisable = 0, inSession = 9, ignored = 0;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            auto enable = [&](uint32_t ch, uint8_t on) {
                std::vector<uint8_t> m(13, 0);
                const uint16_t id = 0x12C;
                std::memcpy(&m[4], &id, 2);
                std::memcpy(&m[8], &ch, 4);
                m[12] = on;
                uint32_t reply = 8;
                uint16_t status = 0;
                return msc.ChannelCommand(m.data(), 13, reply, status, false);
            };
            enable(2, 1);
            enable(0, 1);
            enable(5, 1);
            for (uint32_t ch = 0; ch < 6; ++ch) groups.push_back(msc.SyncGroupGet(ch));
            for (uint32_t g = 0; g < 3; ++g) masks.push_back(msc.SyncGroupMaskGet(g));
            session = msc.SessionChannelMask();
            enable(0, 0);
            afterDisable = msc.SessionChannelMask();
            msc.EnableMultiCamSession(true, nullptr);
            inSession = msc.SessionChannelMask();
            enable(1, 1);
            ignored = msc.SessionChannelMask();
            msc.EnableMultiCamSession(false, nullptr);
        },
        2000000);
    EXPECT_EQ(groups, (std::vector<uint32_t>{1, 1, 0, 0, 1, 0xFF}));
    EXPECT_EQ(masks, (std::vector<uint32_t>{0x4, 0x1, 0}));
    EXPECT_EQ(session, 0x25u);
    EXPECT_EQ(afterDisable, 0x24u);
    EXPECT_EQ(ignored, inSession);
    EXPECT_EQ(Camera::count("MultiCamSession Active, ignore old API"), 1u);
}

// The VIO down-scale factor: 1, 2, 4, 8 or 16 in 6.10 fixed point, any
// other taken as 2 and written back; the pyramid's levels follow it
// unless the pyramid is on, 4 with the face-detection flag.
TEST(StreamControllerRidez, TheVioDownScaleFactorSetsThePyramidLevels) {
    struct Case {
        uint16_t factor;
        uint8_t fd, pyramidOn;
        uint16_t kept;
        uint8_t levels;
    };
    const Case cases[] = {{0x1000, 0, 0, 0x1000, 2},
                          {0xC00, 0, 0, 0x800, 1},
                          {0x400, 1, 0, 0x400, 4},
                          {0x4000, 0, 0, 0x4000, 4},
                          {0x2000, 0, 1, 0x2000, 7}};
    Camera c;
    std::vector<uint16_t> kept, written;
    std::vector<uint8_t> levels;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            for (const Case& k : cases) {
                sDSCChannelInfo* r = msc.Channel(0);
                r->auxPyramidEnable = k.pyramidOn;
                r->auxPyramidLevels = 7;
                std::vector<uint8_t> m(15, 0);
                const uint16_t id = 0x3107;
                std::memcpy(&m[4], &id, 2);
                std::memcpy(&m[12], &k.factor, 2);
                m[14] = k.fd;
                uint32_t reply = 8;
                uint16_t status = 0;
                msc.ChannelCommand(m.data(), 15, reply, status, false);
                kept.push_back(r->vioMode);
                uint16_t w;
                std::memcpy(&w, &m[12], 2);
                written.push_back(w);
                levels.push_back(r->auxPyramidLevels);
            }
        },
        2000000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(kept[i], cases[i].kept) << i;
        EXPECT_EQ(written[i], cases[i].kept) << i;
        EXPECT_EQ(levels[i], cases[i].levels) << i;
    }
    EXPECT_EQ(Camera::count("unsupported downscale factor=0xc00,3!"), 1u);
}

// The depth engine's output switch: either output lays its buffers,
// bypasses registration and reaches the frame history with both flags;
// both off clear the enable but leave the bypass.
TEST(StreamControllerRidez, TheDepthOutputSwitchReachesTheFrameHistoryAndKeepsTheBypass) {
    Camera c;
    std::vector<int> results;
    std::vector<uint32_t> enables, bypasses, history;
    c.run(
        [&] {
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            CFrameVault* fv = msc.ImageFlow() ? msc.ImageFlow()->FrameVaultGet() : nullptr;
            ASSERT_NE(fv, nullptr);
            for (auto ab : {std::pair<uint8_t, uint8_t>{0, 1}, {0, 0}}) {
                std::vector<uint8_t> m(14, 0);
                const uint16_t id = 0x5003;
                std::memcpy(&m[4], &id, 2);
                const uint32_t ch = 1;
                std::memcpy(&m[8], &ch, 4);
                m[12] = ab.first, m[13] = ab.second;
                uint32_t reply = 8;
                uint16_t status = 0;
                results.push_back(msc.ChannelCommand(m.data(), 14, reply, status, false));
                enables.push_back(msc.Channel(1)->pdeOutputEnable);
                bypasses.push_back(msc.Channel(1)->registrationBypass);
                history.push_back(fv->Channel(1).pdeEnable);
            }
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    EXPECT_EQ(enables, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(bypasses, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(history, (std::vector<uint32_t>{0, 0}));  // the first flag alone is the history's
}

// A tunable table of its own: {register, mask, value} triples.
class TableTunables : public TunableManager {
public:
    explicit TableTunables(std::vector<uint32_t> t) : TunableManager("Tunables", nullptr, 1, 4), table(std::move(t)) {}
    void LoadTunables(uint32_t, uint32_t) override {}
    void ReLoadAllTunables() override { ++reloads; }
    void ReLoadStaticTunables(uint32_t) override {}
    const uint32_t* GetTunableTable(uint32_t& words, uint32_t) const override {
        words = static_cast<uint32_t>(table.size());
        return table.empty() ? nullptr : table.data();
    }
    std::vector<uint32_t> table;
    int reloads = 0;
};

// The resume reloads the tunables and rewrites each listed register's
// masked bits of its default value, the others kept; an empty table writes
// nothing.
TEST(StreamControllerRidez, TheResumeSetsTheTunablesMaskedBitsOfTheDefaultRegisters) {
    constexpr uint32_t kReg = 0x3000E8, kOther = 0x3000EC;
    Engine e;
    uint32_t got = 0, other = 0, untouched = 0;
    int reloads = 0;
    e.run([&] {
        CIspHWRegConfig* regs = CIspHWRegConfig::pDefaultHWRegValue;
        ASSERT_NE(regs, nullptr);
        regs->WriteRegValue(kReg, 0xAAAA5555u);
        regs->WriteRegValue(kOther, 0x12345678u);
        CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
        {
            TableTunables t({kReg, 0x0000FFFFu, 0x0000BEEFu, kOther, 0xFF000000u, 0x9A000000u});
            msc.SuspendHook(true);
            reloads = t.reloads;
            regs->ReadRegValue(kReg, got);
            regs->ReadRegValue(kOther, other);
        }
        TableTunables empty({});
        msc.SuspendHook(true);
        regs->ReadRegValue(kReg, untouched);
    });
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(got, 0xAAAABEEFu);
    EXPECT_EQ(other, 0x9A345678u);
    EXPECT_EQ(untouched, 0xAAAABEEFu);
}

// The generic request, written from its layout: three lists {address,
// size, identifier} at 20, 36 and 52, n at 16, 72-byte outputs from 88
// (type at +0, planes {address, size, third} at +12 and +32, identifier at
// +24), the flags answered at 14. A failed request holds no buffer; one
// the user agent takes carries every buffer in its descriptor.
namespace generic {

struct Output {
    uint16_t type;
    uint32_t size0, size1;
};

std::vector<uint8_t> request(uint16_t n, const std::vector<Output>& outs, uint32_t opSize, uint32_t meta) {
    std::vector<uint8_t> m(88 + 72 * outs.size(), 0);
    const uint16_t id = 0x139;
    const uint32_t ch = 1;
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); };
    auto put64 = [&](size_t at, uint64_t v) { std::memcpy(&m[at], &v, 8); };
    std::memcpy(&m[4], &id, 2);
    put32(8, ch);
    std::memcpy(&m[16], &n, 2);
    put32(20, static_cast<uint32_t>(kShared));
    put32(24, opSize);
    put64(28, 0xA1);
    put32(36, static_cast<uint32_t>(kShared + 0x1000));
    put32(40, 0x100);
    put64(44, 0xA2);
    put32(52, meta);
    put32(56, 0x100);
    put64(60, 0xA3);
    for (size_t k = 0; k < outs.size(); ++k) {
        const size_t e = 88 + 72 * k;
        std::memcpy(&m[e], &outs[k].type, 2);
        put32(e + 12, static_cast<uint32_t>(kShared + 0x2000 + 0x600 * k));
        put32(e + 16, outs[k].size0);
        put32(e + 20, 64);
        put64(e + 24, 0xB0 + k);
        put32(e + 32, static_cast<uint32_t>(kShared + 0x2400 + 0x600 * k));
        put32(e + 36, outs[k].size1);
        put32(e + 40, 64);
    }
    return m;
}

}  // namespace generic

TEST(StreamControllerRidez, TheGenericRequestLinksOnlyWholeSharedRangesAndHoldsNothingWhenItFails) {
    using generic::Output;
    const Output two = {0, 0x400, 0x200}, one = {1, 0x400, 0};
    struct Case {
        const char* what;
        uint16_t n;
        std::vector<Output> outs;
        uint32_t opSize, meta, cut;  // cut: bytes taken off the message
        int result;
        uint16_t flags;
    };
    const uint32_t meta = static_cast<uint32_t>(kShared + 0x1800);
    // The whole requests find the user agent not running the channel: told
    // by flag 1, their buffers back.
    const Case cases[] = {
        {"two outputs", 2, {two, one}, 0x100, meta, 0, 0, 1},
        {"sixteen outputs", 16, std::vector<Output>(16, one), 0x100, 0, 0, 0, 1},
        {"seventeen outputs", 17, std::vector<Output>(17, one), 0x100, 0, 0, 0, 2},
        {"count past the message", 2, {two, one}, 0x100, 0, 1, 0, 2},
        {"output of type 2", 2, {one, {2, 0x400, 0}}, 0x100, meta, 0, 0, 3},
        {"list past the pool", 1, {one}, 0x10001, 0, 0, 0, 1},
        {"plane 1 past the pool", 1, {{0, 0x400, 0xE000}}, 0x100, 0, 0, 0, 1},
        {"metadata outside", 0, {}, 0x100, 0x0D000000, 0, 0, 1},
        {"short of the fields", 0, {}, 0x100, 0, 1, -1, 0},
        // One-plane types with a second plane past the pool: linked whole
        // only when their first plane alone is taken.
        {"every layout",
         9,
         {{0, 0x400, 0x200},
          {18, 0x400, 0x200},
          {19, 0x400, 0x200},
          {25, 0x400, 0x200},
          {26, 0x400, 0x200},
          {27, 0x400, 0x200},
          {1, 0x400, 0xE000},
          {3, 0x400, 0xE000},
          {16, 0x400, 0xE000}},
         0x100,
         0,
         0,
         0,
         1},
        {"type 17", 1, {{17, 0x400, 0x200}}, 0x100, 0, 0, 0, 3},
        {"type 28", 1, {{28, 0x400, 0x200}}, 0x100, 0, 0, 0, 3},
    };
    Camera c;
    std::vector<int> results;
    std::vector<uint16_t> flags;
    std::vector<long> dummyLeft, videoLeft;
    uint64_t posted = 0;
    uint32_t takenN = 0;
    std::vector<uint64_t> takenTags;
    const void* takenMeta = nullptr;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            mapShared();
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ChannelSetup(1);
            auto* dummy = static_cast<CBufferPoolDynamic*>(CObject::GetByName("MSCBPDummy"));
            auto* video = static_cast<CBufferPoolDynamic*>(CObject::GetByName("BPVideoDummy"));
            const long dummyFull = dummy ? dummy->ReserveCount() : -1, videoFull = video ? video->ReserveCount() : -1;
            CPipe* ua = msc.Channel(1)->pipeUserAgentGP;
            for (const Case& k : cases) {
                std::vector<uint8_t> m = generic::request(k.n, k.outs, k.opSize, k.meta);
                const uint32_t length = static_cast<uint32_t>(m.size()) - k.cut;
                uint32_t reply = 8;
                uint16_t status = 0, f = 0xFFFF;
                results.push_back(msc.ChannelCommand(m.data(), length, reply, status, false));
                std::memcpy(&f, &m[14], 2);
                flags.push_back(f);
                dummyLeft.push_back(dummy ? dummyFull - dummy->ReserveCount() : -1);
                videoLeft.push_back(video ? videoFull - video->ReserveCount() : -1);
            }
            posted = ua ? ua->Posted() : 0;
            // A user agent that runs the channel and takes the request finds
            // every buffer in it (the node marked running, its task unbound:
            // the request stays in the pipe for the test).
            CObject agent("TestUserAgent", nullptr);
            CIspEngineAgentRidez* node = msc.Flow() ? msc.Flow()->UserAgentGet() : nullptr;
            if (node) node->CBoundFilter::ChannelStart(1), node->BindInput(1, 0, 1, nullptr);
            if (ua) ua->AttachFilter(&agent);
            std::vector<uint8_t> m = generic::request(2, {two, one}, 0x100, meta);
            uint32_t reply = 8;
            uint16_t status = 0;
            msc.ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), reply, status, false);
            ruzMsg got = {};
            if (ua && ua->Pend(&got, 0) == 0) {
                CBuffer* d = got.Buffers()[0];
                struct {
                    uint32_t reserved, n;
                    CBuffer *op, *act, *meta;
                    uint64_t time, reserved2;
                    CBuffer* out[16];
                } g;
                std::memcpy(&g, d->BlockAddress(0), sizeof g);
                takenN = g.n;
                for (CBuffer* b : {g.op, g.act, g.out[0], g.out[1]}) takenTags.push_back(b ? b->Tag() : 0);
                takenMeta = g.meta ? g.meta->BlockAddress(0) : nullptr;
                for (CBuffer* b : {g.op, g.act, g.meta, g.out[0], g.out[1]})
                    if (b) b->Release(false, false);
                d->Release(false, false);
            }
            if (ua) ua->AttachFilter(nullptr);
            if (node) node->CBoundFilter::ChannelStop(1, 0);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << cases[i].what;
        if (cases[i].result == 0) {
            EXPECT_EQ(flags[i], cases[i].flags) << cases[i].what;
        }
        EXPECT_EQ(dummyLeft[i], 0) << cases[i].what;
        EXPECT_EQ(videoLeft[i], 0) << cases[i].what;
    }
    EXPECT_EQ(posted, 0u);  // none while the user agent does not run the channel
    EXPECT_EQ(Camera::count("MSC: ch 1: the user agent is not running"), 3u);
    EXPECT_EQ(takenN, 2u);
    EXPECT_EQ(takenTags, (std::vector<uint64_t>{0xA1, 0xA2, 0xB0, 0xB1}));
    EXPECT_EQ(takenMeta, reinterpret_cast<const void*>(static_cast<uintptr_t>(meta)));
    EXPECT_EQ(Camera::count("MSC: pOutputBuffer[1] == 0"), 1u);
    EXPECT_EQ(Camera::count("MSC: operationList == 0"), 1u);
    EXPECT_EQ(Camera::count("MSC: pOutputBuffer[0] == 0"), 3u);  // a plane past the pool, types 17 and 28
    EXPECT_EQ(Camera::count("MSC: outputMetaData == 0"), 1u);
    EXPECT_EQ(Camera::count("CMD = 0x139: 87 bytes, 88 needed"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A channel command of `bytes` with the words from 12.
std::vector<uint8_t> vioCommand(uint16_t id, uint32_t ch, std::vector<uint32_t> words, uint32_t bytes) {
    std::vector<uint8_t> m(bytes, 0);
    std::memcpy(&m[4], &id, 2);
    std::memcpy(&m[8], &ch, 4);
    for (size_t i = 0; i < words.size() && 12 + 4 * i + 4 <= bytes; ++i) std::memcpy(&m[12 + 4 * i], &words[i], 4);
    return m;
}

// The flow's host blocks from this process's heap while it lives.
struct HeapBlocks {
    HeapBlocks() : saved(CImageFlowRidez::sharedMemory) { CImageFlowRidez::sharedMemory = {&Malloc, &Free}; }
    ~HeapBlocks() { CImageFlowRidez::sharedMemory = saved; }
    static void* Malloc(size_t bytes, uint32_t, CObject*, uint32_t) {
        return std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096);
    }
    static void Free(void* p) { std::free(p); }
    CImageFlowRidez::sSharedMemory saved;
};

uint32_t wordAt(const std::vector<uint8_t>& m, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, &m[at], 4);
    return v;
}

// The time-of-flight depth filter's tuning pair (0x663 selects, 0x664 sets
// the selected parameter) reaches the filter; without one the write says so.
TEST(StreamControllerRidez, TheDepthFiltersTuningPropertiesReachTheFilter) {
    constexpr uint32_t kCh = 1;
    Camera c;
    uint32_t selected = 0, value = 0;
    int readSelected = -1, readValue = -1;
    c.run([&] {
        HeapBlocks heap;
        CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
        msc.ProcessBackEndInit();
        CImageFlowRidez* f = msc.Flow();
        f->Setup();
        ASSERT_EQ(msc.ChannelSetup(kCh), 0);
        CDepthProcTof* tof = f->DepthProcTofGet();
        ASSERT_NE(tof, nullptr);
        EXPECT_EQ(msc.PropertyWrite(kCh, 0x663, 1), 0);
        EXPECT_EQ(msc.PropertyWrite(kCh, 0x664, 77), 0);
        readSelected = tof->PropertyRead(0x663, kCh, &selected);
        readValue = tof->PropertyRead(0x664, kCh, &value);
        msc.ChannelTearDown(kCh);
        msc.ProcessBackEndDeInit();
    });
    EXPECT_EQ(readSelected, 0);
    EXPECT_EQ(selected, 1u);
    EXPECT_EQ(readValue, 0);
    EXPECT_EQ(value, 77u);  // parameter 1 is kept as it is written
}

// The VIO rows on a set-up channel: the output size is the filter's and
// lays the "VIORaw" pool; the enable binds the filter and the video
// flow's output to it, the suspend (0x3108) and property 0x6090 let go of
// the output and bind it again, the disable leaves nothing bound; the
// run-time rate reaches the decimation (0 taken as 1); the input
// configuration reads the stride of the factor's pyramid level, or the
// preview's for factor 1.
TEST(StreamControllerRidez, TheVioRowsSizeBindSuspendAndDescribeTheFiltersInput) {
    constexpr uint32_t kCh = 1, kVioOut = 5, kBlob = 0x12340;
    Camera c;
    std::vector<int> results;
    std::vector<std::string> out;
    uint32_t size = 0, poolSize = 0, poolStride = 0;
    std::vector<uint32_t> periods;
    std::vector<uint32_t> strides, wantStrides, dims, kept;
    std::vector<int> inputResults;
    c.run(
        [&] {
            HeapBlocks heap;
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            CImageFlowRidez* f = msc.Flow();
            f->Setup();  // the flow-wide pools the pyramid grows in
            ASSERT_EQ(msc.ChannelSetup(kCh), 0);
            const auto run = [&](std::vector<uint8_t>& m) {
                uint32_t reply = 8;
                uint16_t status = 0;
                results.push_back(msc.ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), reply, status, false));
            };
            const auto send = [&](uint16_t id, std::vector<uint32_t> w, uint32_t bytes) {
                std::vector<uint8_t> m = vioCommand(id, kCh, std::move(w), bytes);
                run(m);
                return m;
            };
            const auto note = [&](const char* step) {
                auto* vf = static_cast<CMultiFilter*>(f->VideoFlowGet());
                const void* p = vf->OutputPipe(vf->OutputIndexGet(kCh, 0, kVioOut));
                CVioProcRidez* vio = f->VioGet();
                const void* in = vio->InputPipe(vio->InputIndexGet(kCh, 0, 0));
                const void* pipe = f->PipeOf(kCh, FILTER_VIDEOFLOW, kVioOut);
                out.push_back(std::string(step) + (pipe && p == pipe ? " out" : " -") +
                              (pipe && in == pipe ? " in" : " -"));
            };
            send(0x3101, {kBlob}, 16);
            size = wordAt(send(0x3103, {0x77}, 16), 12);
            const CBufferPoolDynamic* pool = msc.Channel(kCh)->bufferPools[24];
            poolSize = pool ? static_cast<uint32_t>(pool->BlockSizeGet(0)) : 0;
            poolStride = pool ? static_cast<uint32_t>(pool->BlockStrideGet(0)) : 0;
            const auto factor = [&](uint16_t f16) {
                std::vector<uint8_t> m(15, 0);
                const uint16_t id = 0x3107;
                std::memcpy(&m[4], &id, 2);
                std::memcpy(&m[8], &kCh, 4);
                std::memcpy(&m[12], &f16, 2);
                run(m);
            };
            factor(0x4000);  // four pyramid levels, which the enable lays
            send(0x3105, {1}, 16);
            note("enable");
            send(0x3108, {1}, 16);
            note("suspend");
            send(0x3108, {0}, 16);
            note("resume");
            msc.PropertyWrite(kCh, 0x6090, 1);
            note("property 1");
            msc.PropertyWrite(kCh, 0x6090, 0);
            note("property 0");
            send(0x3105, {0}, 16);
            note("disable");
            CPipelineDecimationService* d = CPipelineDecimationService::instance;
            ASSERT_NE(d, nullptr);
            const auto periodOf = [&](uint32_t slot) {
                int unused = -1, table = -1;
                uint32_t mask = 0, p = 0;
                d->GetConfigSetting(slot, kCh, unused, table, &mask, &p);
                return p;
            };
            const auto slot21 = [&](uint32_t mask, uint32_t p) {
                int unused = -1, table = -1;
                d->AddOrModifyOneConfig(21, kCh, mask, p, unused, table);
            };
            send(0x3104, {0, 9}, 20);
            periods.push_back(periodOf(21));  // the set-up's duty cycle, 1 of 1: its rate is not above 1
            periods.push_back(periodOf(22));
            slot21(0x2, 2);  // runs at a rate of 2: not above 4, kept
            send(0x3104, {4, 9}, 20);
            periods.push_back(periodOf(21));
            periods.push_back(periodOf(22));
            slot21(0x2, 32);  // a rate of 32, above 4: the new period
            send(0x3104, {4, 9}, 20);
            periods.push_back(periodOf(21));
            if (CBufferPoolDynamic* preview = msc.Channel(kCh)->bufferPools[1]) {
                const unsigned long bytes = 1920 * 1088, alignment = 64, stride = 1920;
                preview->Configure(1, &bytes, &alignment, &stride);
            }
            for (uint16_t f16 : {0x1000, 0x2000, 0x800, 0x400}) {
                factor(f16);
                const std::vector<uint8_t> m = send(0x3106, {3, 0x77777777u, 0x77777777u, 0x77777777u}, 28);
                strides.push_back(wordAt(m, 20));
                dims.push_back(wordAt(m, 16));
                dims.push_back(wordAt(m, 24));
                kept.push_back(wordAt(m, 12));
                inputResults.push_back(results.back());
            }
            wantStrides = {static_cast<uint32_t>(f->AuxSclPYRYOutputStrideGet(1)),
                           static_cast<uint32_t>(f->AuxSclPYRYOutputStrideGet(2)),
                           static_cast<uint32_t>(f->AuxSclPYRYOutputStrideGet(0)),
                           static_cast<uint32_t>(f->PreviewOutputStrideGet(kCh, msc.Channel(kCh)->previewScaler))};
            msc.ChannelTearDown(kCh);
            f->TearDown();
            msc.ProcessBackEndDeInit();
        },
        4000000);
    // The filter's output: its 576-byte header, then the blob (no reserve or dump set).
    EXPECT_EQ(size, kBlob + 576);
    EXPECT_EQ(poolSize, kBlob + 576);
    EXPECT_EQ(poolStride, kBlob + 576);
    EXPECT_EQ(out, (std::vector<std::string>{"enable out in", "suspend - in", "resume out in", "property 1 - in",
                                             "property 0 out in", "disable - -"}));
    EXPECT_EQ(periods, (std::vector<uint32_t>{1, 1, 2, 4, 4}));
    EXPECT_EQ(strides, wantStrides);
    // No pyramid output is on: the query fails with 0 x 0, the word at 12 kept.
    EXPECT_EQ(dims, std::vector<uint32_t>(8, 0));
    EXPECT_EQ(kept, std::vector<uint32_t>(4, 3));
    EXPECT_EQ(inputResults, std::vector<int>(4, -1));
    EXPECT_NE(strides[0], strides[1]);  // levels 1 and 2 of a laid pyramid
    EXPECT_NE(strides[0], 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// 0x15C: the compression configuration (3,592 bytes after the header) is
// taken from the message when all of it is there or in the host-shared
// region the message is in, and refused (nothing changed) otherwise.
TEST(StreamControllerRidez, TheCompressionConfigurationIsTakenOnlyWhereItLiesWhole) {
    constexpr uint32_t kBytes = sizeof(sCIspCmdChGeneralProcessCompressConfig);
    auto header = [](uint8_t* m) {
        const uint16_t id = 0x15C;
        const uint32_t ch = 1;
        std::memcpy(m + 4, &id, 2);
        std::memcpy(m + 8, &ch, 4);
    };
    Camera c;
    int whole = -1, inShared = -1, cut = 0;
    uint16_t afterWhole = 0, afterShared = 0, afterCut = 0;
    fwtest::gPrinted.clear();
    c.run([&] {
        mapShared();
        CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
        msc.ProcessBackEndInit();
        msc.ChannelSetup(1);
        CIspEngineAgentRidez* node = msc.Flow() ? msc.Flow()->UserAgentGet() : nullptr;
        ASSERT_NE(node, nullptr);
        auto value = [&] { return node->Agent()->Bes()->CompressConfig().value; };
        uint32_t reply = 8;
        uint16_t status = 0;
        std::vector<uint8_t> m(12 + kBytes, 0);
        header(m.data());
        m[12] = 0x77;
        whole = msc.ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), reply, status, false);
        afterWhole = value();
        // A header alone in the shared region, the configuration after it.
        auto* s = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kShared + 0x8000));
        std::memset(s, 0, 12 + kBytes);
        header(s);
        s[12] = 0x55;
        inShared = msc.ChannelCommand(s, 12, reply, status, false);
        afterShared = value();
        // A header alone outside it.
        std::vector<uint8_t> h(12, 0);
        header(h.data());
        cut = msc.ChannelCommand(h.data(), 12, reply, status, false);
        afterCut = value();
        msc.ChannelTearDown(1);
        msc.ProcessBackEndDeInit();
    });
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(afterWhole, 0x77u);
    EXPECT_EQ(inShared, 0);
    EXPECT_EQ(afterShared, 0x55u);
    EXPECT_EQ(cut, -1);
    EXPECT_EQ(afterCut, 0x55u);
    EXPECT_EQ(Camera::count("compression configuration past the message and the shared region"), 1u);
}

}  // namespace
}  // namespace camtest
