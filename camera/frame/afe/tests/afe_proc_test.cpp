// The AF-engine filter on the AF-processing block's model: a frame is
// prepared, the block runs it after the data source's go and its pipe
// interrupt ends it; pool 0 takes at most thirty frames a second; a SIFR
// frame's first completion is swallowed; one frame is prepared ahead and
// any further input is dropped with its sender released.
#include "camera/frame/afe/afe_proc.h"

#include <string.h>

#include <memory>
#include <vector>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace camtest {
namespace {

struct TestAfe : CAFEProc {
    explicit TestAfe(uint64_t channel) : CAFEProc("AFEProc", nullptr, 40, channel) {}
    uint32_t AFEInterruptSource(uint32_t unit) const override { return unit == 1 ? 55 : 53; }
    uint32_t AFERTDma(uint32_t unit) const override { return unit == 1 ? 16 : 15; }
};

constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase;
constexpr uint64_t kGoSource0 = kIsp + 0x308;
constexpr uint64_t kFrameUs = 40000 + 5000;  // the block's frame, and some
constexpr uint16_t kWidth = 320, kHeight = 240;
constexpr uint64_t kOutputBytes = 16384;  // the engine writes 13,600

// Horizontal pairs on 8 x 8 cells: a window of 34 x 25 cells inside the
// margins, two 8-byte elements per cell.
const PDAF::SensorDescr& kDescr = *PDAF::SensorDescr::Get(PDAF::IN_IMX405_2x1HHC);
constexpr uint32_t kPositions = 34 * 25;

struct Rig {
    explicit Rig(uint64_t channel = 0, const PDAF::SensorUnit* unit = nullptr)
        : registry(CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr)),
          cfg(CConfigDrv::Instance(nullptr)),
          rm("RTResourceManager", nullptr),
          meta("ICMeta", nullptr, 8, 1, &kMetaBytes, &kAlign, &kZero),
          out("AFEOut", nullptr, reinterpret_cast<void*>(kShared), kSharedBytes, 2, 1, &kOutputBytes, &kAlign, &kZero),
          in("IC2AFEProc", nullptr, 8),
          toPdaf("AFEProc2PDAF", nullptr, 8) {
        release = ruzPooledSemaphoreTake();
        f = std::make_unique<TestAfe>(channel);
        f->BindInput(0, &in);
        f->BindOutput(0, &toPdaf);
        f->BindBufferPool(0, &out);
        const PDAF::Sensor s = {&kDescr, unit, {16, 8, kWidth, kHeight}, 1, 1};
        f->ConfigSensorSet(s);
    }
    ~Rig() {
        f.reset();
        ruzPooledSemaphoreGive(release);
        delete cfg;
        delete registry;
    }
    // A frame at `ms` on the ISP's clock, its record kept for the test; the
    // sender's releases are counted per frame (the semaphore keeps one).
    sMetaData* frame(uint64_t ms, bool sifr = false, const sMetaData* like = nullptr) {
        CBuffer* b = meta.Get(0);
        auto* m = static_cast<sMetaData*>(b->BlockAddress(0));
        memset(m, 0, sizeof *m);
        if (like) *m = *like;
        m->width = kWidth, m->height = kHeight;
        m->timeStamp = ms * CConfigDrv::tick_per_sec / 1000;
        m->sifr = sifr;
        m->analogGain = 256;
        uint8_t extra[24] = {};
        const sFrameExtraInfo info = {0, kWidth, kHeight, 0, 0};
        const uint64_t sem = reinterpret_cast<uintptr_t>(release);
        memcpy(extra, &info, sizeof info);
        memcpy(extra + sizeof info, &sem, sizeof sem);
        ruzMsg msg;
        msg.SetBuffers(0, 1, &b, sizeof extra, extra);
        in.Post(&msg, 0);
        b->Release(false, false);
        ZIV_scheduler_pause(2000);
        released += releases();
        return m;
    }
    // The data source's go, and a frame's time for the block.
    void go() {
        ZIV_reg_write32(kGoSource0, 1);
        ZIV_scheduler_pause(kFrameUs);
    }
    uint32_t releases() {
        uint32_t n = 0;
        while (ZIV_semaphore_try(ruzSemaphore(release)) == ZIV_ST_OK) ++n;
        return n;
    }
    static constexpr unsigned long kMetaBytes = sizeof(sMetaData), kAlign = 64, kZero = 0;
    CFSM* registry;
    CConfigDrv* cfg;
    CIspRTResourceManagerRidez rm;
    CBufferPoolStatic meta, out;
    CPipe in, toPdaf;
    volatile unsigned long* release;
    uint32_t released = 0;
    std::unique_ptr<TestAfe> f;
};

TEST(AfeProc, PoolZeroTakesAFrameTwentyMillisecondsAfterTheLastWithoutOutput) {
    struct sCase {
        uint64_t apartMs;
        uint64_t outputs;
        uint8_t secondPool;
    };
    const sCase cases[] = {{20, 2, sAFEMetaData::kNoPool}, {40, 3, 0}};
    for (const sCase& k : cases) {
        Camera c2;
        uint64_t outputs = 0;
        uint8_t pool = 0x55, dma = 0x55;
        int state = -1;
        c2.run(
            [&] {
                mapShared();
                Rig r;
                r.f->Start();
                r.frame(100);
                r.go();
                sMetaData* second = r.frame(100 + k.apartMs);
                r.go();
                // Records are copied from frame to frame: a frame after one
                // without output still asks for it, and gets it.
                const sMetaData copy = *second;
                sMetaData* third = r.frame(200, false, &copy);
                r.go();
                EXPECT_EQ(third->afe.outputPool, 0);
                outputs = r.toPdaf.Posted();
                pool = second->afe.outputPool;
                dma = second->afe.dmaExpected;
                state = r.f->State();
                EXPECT_EQ(second->afe.prepared, 1);
                EXPECT_EQ(second->afe.afeId, 544u);
                EXPECT_EQ(r.released, 3u);
                r.f->Stop();
            },
            2000000);
        EXPECT_EQ(outputs, k.outputs) << k.apartMs << " ms apart";
        EXPECT_EQ(pool, k.secondPool) << k.apartMs << " ms apart";
        EXPECT_EQ(dma, k.outputs == 3 ? 1 : 0) << k.apartMs << " ms apart";
        EXPECT_EQ(state, CAFEProc::kReady);
    }
}

TEST(AfeProc, SifrFrameEndsOnItsSecondCompletion) {
    Camera c;
    int afterFirst = -1, afterSecond = -1;
    uint64_t outputs = 99;
    uint32_t otherBankSize = 0, ownBankSize = 0;
    c.run(
        [&] {
            mapShared();
            Rig r;
            r.f->Start();
            r.frame(100, true);
            r.go();
            afterFirst = r.f->State();
            outputs = r.toPdaf.Posted();
            r.go();
            afterSecond = r.f->State();
            otherBankSize = ZIV_reg_read32(0x22B968004ull);
            ownBankSize = ZIV_reg_read32(0x22B960004ull);
            EXPECT_EQ(r.toPdaf.Posted(), 1u);
            r.f->Stop();
        },
        2000000);
    EXPECT_EQ(afterFirst, CAFEProc::kBusy);
    EXPECT_EQ(outputs, 0u);
    EXPECT_EQ(afterSecond, CAFEProc::kReady);
    EXPECT_EQ(otherBankSize, kWidth | (kHeight / 2u) << 16);  // the pass-through of the first half
    EXPECT_EQ(ownBankSize, kWidth | (kHeight / 2u) << 16);
}

TEST(AfeProc, OneFrameIsPreparedAheadAndAThirdIsDroppedWithItsSenderReleased) {
    Camera c;
    int states[3] = {};
    uint32_t dropped = 0, releases = 0;
    long metaFree = -1;
    c.run(
        [&] {
            mapShared();
            Rig r;
            r.f->Start();
            r.frame(100);
            states[0] = r.f->State();
            r.frame(140);
            states[1] = r.f->State();
            sMetaData* third = r.frame(180);
            dropped = r.f->Dropped();
            releases = r.released;
            EXPECT_EQ(third->afe.prepared, 0);
            r.go();
            states[2] = r.f->State();  // the first done, the second runs
            r.go();
            EXPECT_EQ(r.f->State(), CAFEProc::kReady);
            EXPECT_EQ(r.toPdaf.Posted(), 2u);
            r.f->Stop();
            metaFree = r.meta.BufferInPoolGet();
        },
        2000000);
    EXPECT_EQ(states[0], CAFEProc::kBusy);
    EXPECT_EQ(states[1], CAFEProc::kBusyNext);
    EXPECT_EQ(states[2], CAFEProc::kBusy);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(releases, 3u);
    EXPECT_EQ(Camera::count("input dropped, state = busy, next queued\n"), 1u);
    EXPECT_EQ(metaFree, 8);
}

// A stop while the unit never ends its frames (no go) returns once the
// running frame and the one prepared ahead are given back, within the
// stop's bound: no record outlives the stop.
TEST(AfeProc, AStopGivesUpFramesTheUnitNeverEndsWithinItsBound) {
    Camera c;
    long freeAtStop = -1;
    int state = -1;
    uint64_t waited = 0;
    c.run(
        [&] {
            mapShared();
            Rig r;
            r.f->Start();
            r.frame(100);
            r.frame(140);
            const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
            r.f->Stop();
            waited = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
            state = r.f->State();
            freeAtStop = r.meta.BufferInPoolGet();
        },
        2000000);
    EXPECT_EQ(state, CAFEProc::kStandby);
    EXPECT_EQ(freeAtStop, 8);
    EXPECT_GE(waited, CAFEProc::kStopTimeoutUs);  // the timebase counts microseconds
    EXPECT_EQ(Camera::count("AFEProc: stopped without the unit's completion, 2 frames given up\n"), 1u);
}

// A stop whose frame ends within the bound waits for it: the unit's
// signal is taken while stopping and the frame goes out.
TEST(AfeProc, AStopWaitsForTheRunningFrame) {
    Camera d;
    int ended = -1;
    long freeAfter = -1;
    uint32_t outputs = 0;
    d.run(
        [&] {
            mapShared();
            Rig r;
            r.f->Start();
            r.frame(100);
            ZIV_reg_write32(kGoSource0, 1);  // the block ends it a frame later
            r.f->Stop();
            ended = r.f->State();
            freeAfter = r.meta.BufferInPoolGet();
            outputs = r.toPdaf.Posted();
        },
        2000000);
    EXPECT_EQ(ended, CAFEProc::kStandby);
    EXPECT_EQ(freeAfter, 8);
    EXPECT_EQ(outputs, 1u);
    EXPECT_EQ(Camera::count("given up"), 0u);
}

TEST(AfeProc, ADescriptionSentWhileBusyWaitsUntilTheFilterIsReady) {
    Camera c;
    uint8_t pools[3] = {};
    c.run(
        [&] {
            mapShared();
            Rig r;
            r.f->Start();
            sMetaData* first = r.frame(100);
            r.f->ConfigSensorSet(PDAF::Sensor{});  // no phase detection from now on
            sMetaData* second = r.frame(140);      // prepared ahead, still with the old one
            r.go();
            r.go();
            sMetaData* third = r.frame(180);
            r.go();
            pools[0] = first->afe.outputPool, pools[1] = second->afe.outputPool, pools[2] = third->afe.outputPool;
            EXPECT_EQ(r.toPdaf.Posted(), 2u);
            r.f->Stop();
        },
        2000000);
    EXPECT_EQ(pools[0], 0);
    EXPECT_EQ(pools[1], 0);
    EXPECT_EQ(pools[2], sAFEMetaData::kNoPool);
}

TEST(AfeProc, EachChannelsUnitEndsItsFramesOnItsOwnPipeBit) {
    struct sCase {
        uint64_t channel;
        int32_t unit;
        unsigned block;
    };
    for (const sCase& k : {sCase{0, 0, 0}, sCase{1, 1, 1}}) {
        Camera c;
        int32_t unit = -2;
        uint64_t outputs = 0;
        c.run(
            [&] {
                mapShared();
                Rig r(k.channel);
                r.f->Start();
                unit = r.f->Unit();
                r.frame(100);
                r.go();
                outputs = r.toPdaf.Posted();
                r.f->Stop();
                EXPECT_EQ(r.f->Unit(), -1);  // standby gives the unit back
            },
            2000000);
        EXPECT_EQ(unit, k.unit) << "channel " << k.channel;
        EXPECT_EQ(outputs, 1u) << "channel " << k.channel;
        EXPECT_EQ(c.board.afe().completions(k.block), 1u) << "channel " << k.channel;
        EXPECT_EQ(c.board.afe().runs(k.block ^ 1), 0u) << "channel " << k.channel;
        // The engine's phase elements (paired: a left and a right element
        // per cell of the window) in the output buffer: each right element
        // of class 1 with strength 2048 and weight code 15; nothing past them.
        std::vector<uint16_t> words((2 * kPositions + 1) * 4);
        const sim::Dram& dram = c.board.kernel().soc().dram();
        dram.read(kShared, words.data(), words.size() * 2);
        uint32_t phase = 0;
        for (uint32_t i = 0; i < kPositions; ++i)
            phase += (words[4 * (2 * i + 1) + 1] & 7) == 1 && words[4 * (2 * i + 1) + 2] == 0x800F;
        EXPECT_EQ(phase, kPositions);
        EXPECT_EQ(words[4 * 2 * kPositions + 2], 0u);
        EXPECT_EQ(c.board.afe().dma_faults(), 0u);
    }
}

// With a calibration unit the frame's generated PDP and AF-engine images
// reach the block: its gain tables, regions, table mapping and the engine's
// registers read back word for word. Equal left and right gains leave the
// block's phase data at the optics' disparity; a right gain a quarter
// higher (64 in the fields) moves it by 4 x -64 / 256 = -1 pixel.
TEST(AfeProc, GeneratedImagesReachTheBlockWordForWord) {
    for (int16_t extra : {int16_t{0}, int16_t{256}}) {
        auto unit = std::make_unique<PDAF::SensorUnit>();
        for (int t = 0; t < 2; ++t)
            for (int r = 0; r < 17; ++r)
                for (int k = 0; k < 17; ++k)
                    unit->nvm.gain[t][r][k] = static_cast<int16_t>(1024 + 16 * r + k + (t == 1 ? extra : 0));
        unit->nvm.xtalk[PDAF::H0][PDAF::RIGHT][4][4] = -3;
        Camera c;
        auto record = std::make_unique<PDAF::ISP::AFEProc>();
        std::vector<uint32_t> regs;
        constexpr uint64_t kBlock = 0x22B960000ull, kPdpAt = kBlock + 0x54, kAfeAt = kBlock + 0x1D0;
        // What the block tells of the frame it wrote is that frame's data.
        std::vector<sim::AfeBlock::Written> told;
        std::vector<bool> same;
        c.board.afe().set_on_written([&](const sim::AfeBlock::Written& w) {
            std::vector<uint8_t> again(w.size);
            sim::AfeBlock::phase_data(again.data(), w.size, w.layout, w.cols, sim::AfeBlock::kPositionPixels,
                                      w.disparity, w.frame);
            same.push_back(w.size > 0 && memcmp(again.data(), w.bytes, w.size) == 0);
            told.push_back(w);
        });
        c.run(
            [&] {
                mapShared();
                Rig r(0, unit.get());
                r.f->Start();
                r.frame(100);
                r.go();
                *record = r.f->Params();
                for (uint32_t i = 0; i < 16; ++i)
                    for (uint64_t at : {kPdpAt + 0x24, kPdpAt + 0x64, kPdpAt + 0xA4})
                        regs.push_back(ZIV_reg_read32(at + 4 * i));
                for (uint32_t i = 0; i < 3; ++i) regs.push_back(ZIV_reg_read32(kPdpAt + 0xE4 + 4 * i));
                for (uint32_t i = 0; i < 8; ++i) regs.push_back(ZIV_reg_read32(kAfeAt + 0x1C8 + 4 * i));
                for (uint32_t i = 0; i < 14; ++i) regs.push_back(ZIV_reg_read32(kAfeAt + 0x1E8 + 4 * i));
                for (uint32_t i = 0; i < 5; ++i) regs.push_back(ZIV_reg_read32(kAfeAt + 0x220 + 4 * i));
                r.f->Stop();
            },
            2000000);
        const PDAF::ISP::PDP& pdp = record->pdp;
        ASSERT_EQ(pdp.w[0] & 1, 0u);  // the stage is on
        EXPECT_EQ(pdp.w[PDAF::ISP::PDP::kTable0] & 0x3FF, 256u);
        const auto& tables = c.board.afe().pdp_tables(0, 0);
        for (uint32_t i = 0; i < 4 * PDAF::ISP::PDP::kTableWords; ++i)
            ASSERT_EQ(tables[i], pdp.w[PDAF::ISP::PDP::kTable0 + i]) << "table word " << i;
        std::vector<uint32_t> want;
        for (uint32_t i = 0; i < 16; ++i)
            for (uint32_t base : {PDAF::ISP::PDP::kRegionA, PDAF::ISP::PDP::kRegionB, PDAF::ISP::PDP::kRegionC})
                want.push_back(pdp.w[base + i]);
        for (uint32_t i = 0; i < 3; ++i) want.push_back(pdp.w[PDAF::ISP::PDP::kStepX + i]);
        for (uint32_t i = 1; i <= 27; ++i) want.push_back(record->afe.w[i]);
        EXPECT_EQ(regs, want);
        EXPECT_EQ(record->afe.Flags() & 3, 1u);
        EXPECT_NEAR(c.board.afe().last_disparity(), sim::AfeBlock::kSharpDisparity - (extra ? 1.0 : 0.0), 1e-9)
            << extra;
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().block, 0u);
        EXPECT_GT(told.back().cols, 0u);
        EXPECT_EQ(told.back().disparity, c.board.afe().last_disparity());
        EXPECT_EQ(same, std::vector<bool>(told.size(), true));
    }
}

TEST(AfeProc, AFrameWithoutARecordComesBackAndTheFilterStaysReady) {
    Camera c;
    c.run(
        [&] {
            mapShared();
            Rig r;
            r.f->Start();
            const unsigned long small = sizeof(sMetaData) - 8, align = 64, zero = 0;
            CBufferPoolStatic tiny("Tiny", nullptr, 2, 1, &small, &align, &zero);
            CBuffer* b = tiny.Get(0);
            uint8_t extra[24] = {};
            const uint64_t sem = reinterpret_cast<uintptr_t>(r.release);
            memcpy(extra + 16, &sem, sizeof sem);
            ruzMsg msg;
            msg.SetBuffers(0, 1, &b, sizeof extra, extra);
            r.in.Post(&msg, 0);
            b->Release(false, false);
            ZIV_scheduler_pause(2000);
            EXPECT_EQ(r.releases(), 1u);  // the sender does not wait
            EXPECT_EQ(r.f->State(), CAFEProc::kReady);
            EXPECT_EQ(tiny.BufferInPoolGet(), 2);
            r.frame(100);  // the next frame runs as ever
            r.go();
            EXPECT_EQ(r.toPdaf.Posted(), 1u);
            r.f->Stop();
        },
        2000000);
}

TEST(AfeProc, InputBeforeTheStartComesBackAndOtherCommandsAreRefused) {
    Camera c;
    long metaFree = 0;
    c.run([&] {
        mapShared();
        Rig r;
        r.frame(100);
        metaFree = r.meta.BufferInPoolGet();
        const uint32_t word = 0;
        r.f->Command(5, &word, sizeof word, -1);
        EXPECT_EQ(r.f->State(), CAFEProc::kStandby);
    });
    EXPECT_EQ(Camera::count("unexpected command with id = 5\n"), 1u);
    for (const std::string& l : c.rig.f.h.console()) printf("CON %s\n", l.c_str());
    EXPECT_EQ(metaFree, 8);
    EXPECT_EQ(Camera::count("unexpected command with id = 5\n"), 1u);
}

TEST(AfeProc, FocusModelsDistancesAndFrameTimes) {
    const int want[10] = {0, 1, 0, -1, 0, -1, 2, 2, -1, 0};
    for (uint32_t mode = 0; mode < 10; ++mode) EXPECT_EQ(CAFEProc::FocusModelFor(mode), want[mode]) << mode;
    EXPECT_EQ(CAFEProc::FocusModelFor(42), 0);
    // Models 0, 1, 2 with slopes 1000, 2000, 3000 from infinity 100 at 0
    // degrees and ten times that at 90; the distance is 2^24 / (slope x
    // (position - infinity)): 90 degrees (gz 0) takes the second point.
    PDAF::SensorDescr d = {};
    for (int m = 0; m < 3; ++m) {
        d.focusDistance[m].count = 2;
        d.focusDistance[m].points[0] = {0, static_cast<int16_t>(1000 * (m + 1)), 100};
        d.focusDistance[m].points[1] = {90, static_cast<int16_t>(10000 * (m + 1)), 100};
    }
    const PDAF::Sensor s = {&d, nullptr, {0, 0, 640, 480}, 1, 1};
    EXPECT_EQ(CAFEProc::FocusDistance(s, 0, 1.0f, 110), 1677);  // 0 degrees, slope 1000
    EXPECT_EQ(CAFEProc::FocusDistance(s, 1, 1.0f, 110), 838);
    EXPECT_EQ(CAFEProc::FocusDistance(s, 7, 1.0f, 110), 559);
    EXPECT_EQ(CAFEProc::FocusDistance(s, 0, 0.0f, 110), 167);   // 90 degrees, slope 10000
    EXPECT_EQ(CAFEProc::FocusDistance(s, 5, 1.0f, 110), 0);     // no model for run mode 5
    EXPECT_EQ(CAFEProc::FocusDistance(s, 0, 1.5f, 110), 1677);  // beyond 1: 0 degrees
    EXPECT_EQ(CAFEProc::FocusDistance(PDAF::Sensor{}, 0, 1.0f, 110), 0);
    EXPECT_TRUE(CAFEProc::OutputDue(0, 5));
    EXPECT_FALSE(CAFEProc::OutputDue(100000, 120000));
    EXPECT_TRUE(CAFEProc::OutputDue(100000, 140000));
    EXPECT_TRUE(CAFEProc::OutputDue(140000, 100000));   // time went back: take it
    EXPECT_FALSE(CAFEProc::OutputDue(100000, 132800));  // 31.99 thirtieths: rounds to 31
    EXPECT_TRUE(CAFEProc::OutputDue(100000, 132813));
}

// The engine's input from the services: the channel's noise model with
// each 0 word defaulted, its newest stabiliser position (x 128, within 16
// bits), and the focus distance from gravity, the run mode and the newest
// focus target (the frame's lens position without one); without the
// services, the defaults, no shift and distance 0.
TEST(AfeProc, NoiseLensAndMotionInputsComeFromTheServices) {
    Camera c;
    struct Got {
        uint32_t noise[3];
        int16_t x, y;
        uint16_t distance;
    };
    Got none{}, all{}, noZ{}, noGravity{}, zeroSample{}, tilted{};
    uint16_t at45 = 0, at0 = 0;
    c.run([&] {
        Rig r;
        PDAF::SensorDescr d = {};
        d.id = 7;
        for (int m = 0; m < 3; ++m) {
            d.focusDistance[m].count = 2;
            d.focusDistance[m].points[0] = {0, static_cast<int16_t>(1000 * (m + 1)), 100};
            d.focusDistance[m].points[1] = {90, static_cast<int16_t>(10000 * (m + 1)), 100};
        }
        r.f->ConfigSensorSet(PDAF::Sensor{&d, nullptr, {16, 8, kWidth, kHeight}, 1, 1});
        sMetaData m{};
        m.lensPosition = 102;
        auto take = [&](Got& g) {
            PDAF::ISP::AFEProc::Input in{};
            r.f->NoiseInput(in.noise);
            r.f->LensInput(m, in);
            memcpy(g.noise, in.noise, sizeof g.noise);
            g.x = in.oisX, g.y = in.oisY, g.distance = in.focusDistance;
        };
        take(none);
        CNoiseModel noise("NoiseModel", nullptr, 6);
        CLensService lens("lens", nullptr, 0, 0);
        const sSensorNoiseModel model = {{1, 0, 0x50000, 0}};
        noise.SensorNoiseModelSet(0, 0x603, &model, 0, false);
        _sLenPositionXY xy{};
        xy.x = 200.0f, xy.y = -300.0f, xy.timestamp = 5;
        lens.AddLenXYPos(0, &xy);
        take(noGravity);
        CMotionService motion("motion", nullptr, 0, 0);
        sMotionDataMeta sample{};
        sample.packetType = 2;
        lens.SetApsRunMode(0, 1);                              // model 1
        take(zeroSample);                                      // a sample of no length is no gravity
        sample.gravity[1] = 6.93f, sample.gravity[2] = 6.93f;  // m/s^2, 45 degrees
        motion.AddMotionData(&sample);
        take(tilted);
        at45 = CAFEProc::FocusDistance(PDAF::Sensor{&d, nullptr, {}, 1, 1}, 1, 0.70711f, 102);
        at0 = CAFEProc::FocusDistance(PDAF::Sensor{&d, nullptr, {}, 1, 1}, 1, 1.0f, 102);
        sample.gravity[1] = 9.81f, sample.gravity[2] = 0.0f;  // 90 degrees
        motion.AddMotionData(&sample);
        take(noZ);
        _sLenPositionZ z{};
        z.start = 100, z.target = 110, z.timestamp = 9;
        lens.AddLenZPos(&z, 0);
        take(all);
    });
    EXPECT_EQ(none.noise[0], 0x40000u);
    EXPECT_EQ(none.noise[1], 0x20000u);
    EXPECT_EQ(none.noise[2], 8192u);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.distance, 0);
    EXPECT_EQ(noGravity.noise[0], 0x50000u);
    EXPECT_EQ(noGravity.noise[1], 0x20000u);
    EXPECT_EQ(noGravity.noise[2], 8192u);
    EXPECT_EQ(noGravity.x, 25600);
    EXPECT_EQ(noGravity.y, -32768);
    EXPECT_EQ(noGravity.distance, 0);
    EXPECT_EQ(zeroSample.distance, 0);
    // The sample's m/s^2 as a unit vector: 45 degrees, not a clamped 0.
    EXPECT_EQ(tilted.distance, at45);
    EXPECT_NE(at45, at0);
    EXPECT_EQ(noZ.distance, 419);  // model 1 at 90 degrees: slope 20000, the frame's 102 is 2 past 100
    EXPECT_EQ(all.distance, 83);   // the focus target 110: 10 past
}

}  // namespace
}  // namespace camtest
