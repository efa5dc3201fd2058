// This SoC's statistics filter on the board: a frame armed, measured by the
// statistics block model, its groups completed by the unit's interrupts,
// the AE and AWB windows copied into the frame's statistics and posted to
// their consumers; a lost completion ends at the stop's time-out; the
// interrupts are the filter's only while it runs.
#include "camera/frame/stats/fe_stat_ridez.h"

#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/tests/camera_rig.h"
#include "camera/frame/stats/tests/fe_stat_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "sim/devices/fe_stats_block.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

TEST(FEStatRidez, AFramesWindowsReachTheirConsumersOnTheUnitsInterrupts) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame frame = Uniform();
    uint32_t got[3] = {}, window0[16] = {}, completed = 0, armedSignals = 0, triggers = 0;
    std::vector<uint32_t> counts;
    std::string order[3];
    bool heldWhileRunning = false, heldAfter = true;
    long statsFree = 0, framesFree = 0;
    c.run([&] {
        Rig r;
        r.StartWithOneAwbWindow();
        heldWhileRunning = r.f->InterruptsHeld();
        volatile unsigned long* armed = ruzPooledSemaphoreTake();
        r.frame(armed);
        while (ZIV_semaphore_try(ruzSemaphore(armed)) == ZIV_ST_OK) ++armedSignals;
        block.frame(0, 0, frame);
        r.settle();
        completed = r.f->FramesCompleted();
        memcpy(got, r.c.got, sizeof got);
        memcpy(window0, r.c.window0, sizeof window0);
        counts = r.c.counts;
        for (int i = 0; i < 3; ++i) order[i] = r.c.order[i];
        triggers = r.f->Triggers();
        r.f->Stop();
        r.settle();
        heldAfter = r.f->InterruptsHeld();
        statsFree = r.stats.BufferInPoolGet(), framesFree = r.frames.BufferInPoolGet();
        ruzPooledSemaphoreGive(armed);
    });
    EXPECT_TRUE(heldWhileRunning);
    EXPECT_FALSE(heldAfter);
    EXPECT_EQ(armedSignals, 1u);
    EXPECT_EQ(got[0], 1u);  // AE
    EXPECT_EQ(got[1], 0u);  // no AF window: no AF group
    EXPECT_EQ(got[2], 1u);  // AWB
    EXPECT_EQ(counts, (std::vector<uint32_t>{5, 4}));
    // The exposure and white-balance filters' frame trigger follows their statistics.
    EXPECT_EQ(order[0], "bt");
    EXPECT_EQ(order[1], "");
    EXPECT_EQ(order[2], "bt");
    EXPECT_EQ(triggers, 2u);
    // 16 x 16 quads of a uniform frame: R, G and B sums and the count.
    constexpr uint32_t kQuads = 16 * 16;
    EXPECT_EQ(window0[0], kLevel8 * kQuads);
    EXPECT_EQ(window0[4], kLevel8 * kQuads);
    EXPECT_EQ(window0[8], kLevel8 * kQuads);
    EXPECT_EQ(window0[12], kQuads);
    EXPECT_EQ(completed, 1u);
    EXPECT_EQ(statsFree, 2);
    EXPECT_EQ(framesFree, 8);
}

// Under the pipeline decimation each statistic goes out on the frames its
// slot runs on (AE 5, AWB 7, at the frame's rate as the step), while every
// frame still completes; without a configured slot every frame goes out.
// Unmasking the unit's sources warns, at debug level 20 and above, where a
// delay may be needed (after the last DMA source, before the pipe's).
TEST(FEStatRidez, UnmaskingWarnsWhereADelayMayBeNeededAtDebugLevelTwenty) {
    Camera c;
    size_t quiet = 9, loud = 9;
    c.run([&] {
        {
            Rig r;
            r.f->DbgLevelSet(19);
            r.StartWithOneAwbWindow();
            r.f->Stop();
            r.settle();
            quiet = Camera::count("need some delay ?");
        }
        Rig r;
        r.f->DbgLevelSet(20);
        r.StartWithOneAwbWindow();
        loud = Camera::count(std::string(r.f->Name()) + ", need some delay ?");
        r.f->Stop();
        r.settle();
    });
    EXPECT_EQ(quiet, 0u);
    EXPECT_EQ(loud, 1u);
}

TEST(FEStatRidez, DecimationSlotsChooseTheFramesEachStatisticGoesOutOn) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame frame = Uniform();
    std::vector<uint32_t> ae, awb;
    uint32_t completed = 0;
    c.run([&] {
        CPipelineDecimationService dec("Decimation", nullptr, 6, 29);
        int row = -1, table = 0;
        dec.AddOrModifyOneConfig(CFEStatRidez::kSlotAE, 0, 0b0001, 2, row, table);
        dec.AddOrModifyOneConfig(CFEStatRidez::kSlotAWB, 0, 0b0110, 4, row, table);
        Rig r;
        r.next.frameRateQ8 = 256;  // one phase a frame
        r.StartWithOneAwbWindow();
        for (int i = 0; i < 4; ++i) {
            const uint32_t before[3] = {r.c.got[0], r.c.got[1], r.c.got[2]};
            r.frame(nullptr);
            block.frame(0, 0, frame);
            r.settle();
            ae.push_back(r.c.got[0] - before[0]);
            awb.push_back(r.c.got[2] - before[2]);
        }
        completed = r.f->FramesCompleted();
        r.f->Stop();
        r.settle();
    });
    EXPECT_EQ(ae, (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_EQ(awb, (std::vector<uint32_t>{0, 1, 1, 0}));
    EXPECT_EQ(completed, 4u);
}

// With slots that do not run on the frame, only the record's flags send a
// statistic out: AE on forced processing 1 or a secondary frame's AE flag,
// AWB on AWB-always (a secondary frame's only with AWB-enable), AF on
// either AF force or bracket capture.
TEST(FEStatRidez, TheFrameRecordsFlagsForceStatisticsOut) {
    struct Case {
        const char* name;
        sStatFrameMeta flags;
        uint32_t ae, af, awb;
    };
    auto with = [](auto set) {
        sStatFrameMeta m = {};
        set(m);
        return m;
    };
    const Case cases[] = {
        {"none", {}, 0, 0, 0},
        {"forced 1", with([](sStatFrameMeta& m) { m.forcedProcessing = 1; }), 1, 0, 0},
        {"forced 2", with([](sStatFrameMeta& m) { m.forcedProcessing = 2; }), 0, 0, 0},
        {"secondary AE", with([](sStatFrameMeta& m) { m.secondaryFrame = m.secondaryFrameAE = 1; }), 1, 0, 0},
        {"AE flag of a primary", with([](sStatFrameMeta& m) { m.secondaryFrameAE = 1; }), 0, 0, 0},
        {"AWB always", with([](sStatFrameMeta& m) { m.awbAlways = 1; }), 0, 0, 1},
        {"AWB always, secondary", with([](sStatFrameMeta& m) { m.awbAlways = m.secondaryFrame = 1; }), 0, 0, 0},
        {"AWB always, secondary, enabled",
         with([](sStatFrameMeta& m) { m.awbAlways = m.secondaryFrame = m.awbEnable = 1; }), 0, 0, 1},
        {"AF force 0", with([](sStatFrameMeta& m) { m.afForce[0] = 1; }), 0, 1, 0},
        {"AF force 1", with([](sStatFrameMeta& m) { m.afForce[1] = 1; }), 0, 1, 0},
        {"bracket", with([](sStatFrameMeta& m) { m.bracketCapture = 1; }), 0, 1, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        sim::FeStatsBlock& block = c.board.fe_stats();
        const sim::SensorFrame frame = Uniform();
        uint32_t got[3] = {9, 9, 9}, completed = 0;
        c.run([&] {
            CPipelineDecimationService dec("Decimation", nullptr, 6, 29);
            int row = -1, table = 0;
            for (uint32_t slot : {CFEStatRidez::kSlotAE, CFEStatRidez::kSlotAF, CFEStatRidez::kSlotAWB})
                dec.AddOrModifyOneConfig(slot, 0, 0b10, 2, row, table);  // not on frame 0
            Rig r;
            r.next.frameRateQ8 = 256;
            r.next.stat = k.flags;
            r.drv.AFWindowCongfig(3, 8, 4, 40, 36);
            r.drv.AFCongfig(3, true);
            r.StartWithOneAwbWindow();
            r.frame(nullptr);
            block.frame(0, 0, frame);
            r.settle();
            memcpy(got, r.c.got, sizeof got);
            completed = r.f->FramesCompleted();
            r.f->Stop();
            r.settle();
        });
        EXPECT_EQ((std::vector<uint32_t>{got[0], got[1], got[2]}), (std::vector<uint32_t>{k.ae, k.af, k.awb}))
            << k.name;
        EXPECT_EQ(completed, 1u) << k.name;
    }
}

// A SIFR frame (its SIFR flag with the SIFR-configured flag) of bank 0 cuts
// the unit's other bank down: its size, every window and statistic off, the
// idle windows at (0, 0, 100, 100), and its raw input, in memory (mode 1,
// format code 11), read by the raw DMA; a SIFR flag alone is no SIFR frame,
// and a raw input of mode 0 leaves the raw DMA alone.
TEST(FEStatRidez, ASifrFrameCutsTheUnitDownToItsRawInput) {
    struct Case {
        const char* name;
        uint8_t configured;
        uint64_t mode;
        bool cut, rawOn;
    };
    const Case cases[] = {{"SIFR, raw mode 1", 1, 1, true, true},
                          {"SIFR flag alone", 0, 1, false, false},
                          {"SIFR, raw mode 0", 1, 0, true, false}};
    constexpr uint64_t kS1 = 0x128000, kRaw1 = 0x300178 + 0x8000;
    for (const Case& k : cases) {
        Camera c;
        auto& isp = c.board.isp();
        std::vector<uint32_t> got;
        uint32_t rawBase = 0, rawWant = 0;
        c.run([&] {
            Rig r;
            r.next.sifr = 1;
            r.next.stat.sifrConfigured = k.configured;
            r.next.rawFormat = k.mode | uint64_t{11} << 16 | uint64_t{2} << 32;
            r.size[0] = kW, r.size[1] = kH;
            r.withRaw = true;
            r.StartWithOneAwbWindow();
            r.frame(nullptr);
            auto bit = [&](uint64_t at, uint32_t b) { return isp.reg(kS1 + at) >> b & 1; };
            got = {isp.reg(kS1 + 0x20000), bit(0x20414, 31), isp.reg(kS1 + 0x20434), isp.reg(kS1 + 0x20454),
                   bit(0x20188, 0),        bit(0x20774, 0),  bit(0x20560, 0),        isp.reg(kRaw1) & 1};
            rawBase = isp.reg(kRaw1 + 0x10) & ~63u;
            rawWant = static_cast<uint32_t>(r.rawAt) & ~63u;
            r.f->Stop();
            r.settle();
        });
        const uint32_t size = kW | kH << 16, idle = 100 | 100 << 16;
        if (k.cut)
            EXPECT_EQ(got, (std::vector<uint32_t>{size, 0, 0, idle, 0, 0, 1, k.rawOn})) << k.name;  // AF table bypassed
        else EXPECT_EQ(got[4], 1u) << k.name;  // the colour histogram's default stays on
        EXPECT_EQ(got[7], k.rawOn ? 1u : 0u) << k.name;
        if (k.rawOn) {
            EXPECT_EQ(rawBase, rawWant) << k.name;
        }
    }
}

TEST(FEStatRidez, ALostCompletionEndsAtTheStopsTimeOut) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame frame = Uniform();
    uint32_t got[3] = {1, 1, 1}, completed = 9;
    int state = -1;
    long statsFree = 0;
    c.run(
        [&] {
            Rig r;
            r.f->Start();
            r.settle();
            r.frame(nullptr);
            block.drop_next_completion();
            block.frame(0, 0, frame);
            r.settle();
            r.f->Stop();  // waits out the unit's 250 ms
            r.settle();
            memcpy(got, r.c.got, sizeof got);
            completed = r.f->FramesCompleted(), state = r.f->State();
            statsFree = r.stats.BufferInPoolGet();
        },
        2000000);
    EXPECT_EQ(got[0] + got[1] + got[2], 0u);  // nothing delivered
    EXPECT_EQ(completed, 1u);                 // the time-out ended the frame
    EXPECT_EQ(state, kStIdle);
    EXPECT_EQ(statsFree, 2);
    EXPECT_EQ(Camera::count("FEStat HW timeout, forcing stop"), 1u);
}

// The whole path on the board: the armed frame's interface routed into the
// unit (its go carries the destination, the unit's input the interface's
// pixel path), the interface's frame measured by the unit, its statistics
// collected and posted.
TEST(FEStatRidez, AnInterfacesFrameRoutedIntoTheUnitIsMeasuredAndPosted) {
    Camera c;
    uint32_t got[3] = {}, window0[16] = {}, routed = 0;
    c.run([&] {
        Rig r;
        CSensorInterfaceRidez sif("Sif0", nullptr, reinterpret_cast<void*>(uintptr_t{0x22B840000}),
                                  reinterpret_cast<void*>(uintptr_t{0x22B848000}));
        sif.Config(kW, kH, 1);
        sif.InputSet(0, 0);
        sif.Enable(true, false);
        r.cfg->InSel(0, 540);  // pixel path 0 follows interface 0
        r.StartWithOneAwbWindow();
        r.frame(nullptr, 0);  // armed: interface 0 routed into unit 0
        r.cfg->SourceGo(0, 0, 255);
        sim::SensorFrame f = Uniform();
        f.line_ticks = 1;
        const unsigned before = c.board.fe_stats().frames(0);
        c.board.sifs().frame(sim::SensorInterfaceBlock::kCsiPort0, f);
        r.settle();
        routed = c.board.fe_stats().frames(0) - before;
        memcpy(got, r.c.got, sizeof got);
        memcpy(window0, r.c.window0, sizeof window0);
        r.f->Stop();
        r.settle();
    });
    EXPECT_EQ(routed, 1u);
    EXPECT_EQ(got[0], 1u);
    EXPECT_EQ(got[2], 1u);
    EXPECT_EQ(window0[0], kLevel8 * 16 * 16);
    EXPECT_EQ(window0[12], 16u * 16);
}

// A frame with a thumbnail and the local histogram on waits for their
// groups too; the unit writes both areas where the frame's header says,
// and their transfers are off again once the frame is done.
TEST(FEStatRidez, ThumbnailsAndTheLocalHistogramLandWhereTheHeaderSays) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame frame = Uniform();
    uint32_t got[3] = {}, completed = 0;
    std::vector<std::vector<uint32_t>> areas;
    bool dmaAfter = true;
    unsigned faults = 9;
    std::string info;
    c.run([&] {
        Rig r;
        // Statistics buffers the unit can reach, as the host's memory is.
        mapEngineRegion();
        auto* memory = reinterpret_cast<uint8_t*>(kEngineRegion);
        memset(memory, 0xEE, 2 * Rig::kStatsBytes);
        CBufferPoolStatic reachable("FEStatsAll", nullptr, memory, 2 * Rig::kStatsBytes, 2, 1, &Rig::kStatsBytes,
                                    &Rig::kAlign, &Rig::kStride);
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, &reachable);
        const sBTRect region = {0, 0, 32, 32};
        r.f->ComponentRegionSet(9, &region, true);
        r.f->ThumbnailDownsampleSet(8, 8, true);
        sCFEStatThumbnailConfig t{};
        t.bytes[0] = 3, t.bytes[2] = 1, t.bytes[4] = 1, t.bytes[8] = 2;  // thumbnail 3 on
        r.f->ThumbnailConfigSet(&t, true);
        r.f->ComponentRegionSet(10, &region, true);
        sCFEStatLocalhistConfig l{};
        l.bytes[0] = 3, l.bytes[4] = 16, l.bytes[6] = 16;
        r.f->LocalhistConfigSet(&l, true);
        r.f->ComponentEnable(10, true, true);
        r.f->Start();
        r.settle();
        r.frame(nullptr);
        fwtest::gPrinted.clear();
        r.f->DMAInfo();
        info = fwtest::gPrinted;
        block.frame(0, 0, frame);
        r.settle();
        completed = r.f->FramesCompleted();
        memcpy(got, r.c.got, sizeof got);
        areas = r.c.areas;
        dmaAfter = r.drv.IsThumbnailDMAEnabled() || r.drv.IsLocalHistogramDMAEnabled();
        r.f->Stop();
        r.settle();
        faults = block.dma_faults();
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
    });
    EXPECT_EQ(completed, 1u);
    EXPECT_EQ(got[0], 1u);
    // 4 x 4 cells of 2 bytes; 2 x 2 blocks of 64 two-byte bins.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (std::vector<uint32_t>{32, 0, 15, 0xEE}));
    EXPECT_EQ(areas[1], (std::vector<uint32_t>{512, 0, 255, 0xEE}));
    EXPECT_FALSE(dmaAfter);
    EXPECT_EQ(faults, 0u);
    for (const char* line : {" TilesX: (#0000), TilesY: (#0000) \n", " Thumbnail enabled. \n", " LocalHist enabled. \n",
                             " FEStat00: misc 19456 tile 65536, thumbnail 32, localhist 512, fpns 0\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line << info;
    EXPECT_EQ(info.find("FPNS enabled"), std::string::npos);
}

// Each armed frame takes the kept black levels off again and clips just
// below white, whatever the stage held before it.
TEST(FEStatRidez, EachFrameSetsTheBlackLevelStage) {
    Camera c;
    auto& isp = c.board.isp();
    constexpr uint64_t kBlc = 0x120000 + 0x254;
    std::vector<uint32_t> got;
    c.run([&] {
        Rig r;
        for (uint32_t col = 0; col < 4; ++col) r.f->BLCConfig(col, 0x8000, 64 + col, 16, 0, 0xFFFF, 1023, 10);
        for (uint32_t col = 0; col < 4; ++col) {
            isp.poke(kBlc + 0x24 + 4 * col, 0x1234);
            isp.poke(kBlc + 0x34 + 4 * col, 0x1234);
            isp.poke(kBlc + 0x54 + 4 * col, 0x1234);
        }
        r.f->Start();
        r.settle();
        r.frame(nullptr);
        for (uint32_t col = 0; col < 4; ++col)
            got.insert(got.end(), {isp.reg(kBlc + 0x24 + 4 * col), isp.reg(kBlc + 0x34 + 4 * col) & 0x1FFFF,
                                   isp.reg(kBlc + 0x54 + 4 * col) & 0xFFFF});
        r.f->Stop();
        r.settle();
    });
    std::vector<uint32_t> want;
    // 10 bits: black (64 + c) << 6 and 16 << 6 taken off as 17-bit values.
    for (uint32_t col = 0; col < 4; ++col) want.insert(want.end(), {(0x20000 - ((64 + col) << 6)), 0x1FC00, 0xFFBF});
    EXPECT_EQ(got, want);
}

// The frame's own black-level deltas join the kept levels, and a secondary
// frame that asks for the clip takes the lower one; the clip flag of a
// primary frame changes nothing.
TEST(FEStatRidez, TheFrameRecordsDeltasAndClipReachTheBlackLevelStage) {
    struct Case {
        uint8_t secondary, clip;
        int16_t delta;
        uint32_t high;
    };
    const Case cases[] = {{0, 0, 0, 0xFFBF}, {1, 1, 0, 0xFA1E},   {0, 1, 0, 0xFFBF},
                          {1, 0, 0, 0xFFBF}, {0, 0, 100, 0xFFBF}, {0, 0, -64, 0xFFBF}};
    for (const Case& k : cases) {
        Camera c;
        auto& isp = c.board.isp();
        constexpr uint64_t kBlc = 0x120000 + 0x254;
        std::vector<uint32_t> got, want;
        c.run([&] {
            Rig r;
            for (uint32_t col = 0; col < 4; ++col) r.f->BLCConfig(col, 0x8000, 64, 16, 0, 0xFFFF, 1023, 10);
            r.next.stat.secondaryFrame = k.secondary;
            r.next.stat.clip = k.clip;
            for (uint32_t col = 0; col < 4; ++col)
                r.next.stat.blackLevelDelta[col] = static_cast<int16_t>(k.delta + col);
            r.f->Start();
            r.settle();
            r.frame(nullptr);
            for (uint32_t col = 0; col < 4; ++col)
                got.insert(got.end(),
                           {isp.reg(kBlc + 0x24 + 4 * col) & 0x1FFFF, isp.reg(kBlc + 0x54 + 4 * col) & 0xFFFF});
            r.f->Stop();
            r.settle();
        });
        for (int32_t col = 0; col < 4; ++col)
            want.insert(want.end(), {static_cast<uint32_t>(-((64 << 6) + k.delta + col)) & 0x1FFFF, k.high});
        EXPECT_EQ(got, want) << int{k.secondary} << int{k.clip} << k.delta;
    }
}

// An AF window on: the frame waits for the AF group too, and its consumer
// finds the window's sums in its slot. On a frame of 8-bit code x + 2y
// each site of a quad differs from the same site of its neighbours by 2
// across and 4 down: each colour-plane filter of the 16 x 16 quads is
// 16 x 15 x 2 + 15 x 16 x 4.
TEST(FEStatRidez, AnAFWindowAddsTheAFGroupAndItsSums) {
    Camera c;
    sim::SensorFrame frame = Uniform();
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) frame.pixels[y * kW + x] = static_cast<uint16_t>(4 * (x + 2 * y));
    uint32_t got[3] = {}, control = 0;
    uint64_t af[4] = {};
    c.run([&] {
        Rig r;
        r.drv.AFWindowCongfig(3, 8, 4, 40, 36);
        r.drv.AFCongfig(3, true);
        r.f->Start();
        r.settle();
        r.frame(nullptr);
        control = r.f->Control();
        c.board.fe_stats().frame(0, 0, frame);
        r.settle();
        memcpy(got, r.c.got, sizeof got);
        memcpy(af, r.c.af3, sizeof af);
        r.f->Stop();
        r.settle();
    });
    EXPECT_EQ(control, 0x27u);
    EXPECT_EQ((std::vector<uint32_t>{got[0], got[1], got[2]}), (std::vector<uint32_t>{1, 1, 1}));
    constexpr uint64_t kPlane = 16 * 15 * 2 + 15 * 16 * 4;
    EXPECT_EQ((std::vector<uint64_t>(af, af + 4)), (std::vector<uint64_t>(4, kPlane)));
}

// A colour-histogram capture holds its caller until a frame's AWB
// collection brings the histogram (the misc area's first part), which is
// then in the destination; a capture still waiting when another command
// comes is dropped, its destination left alone.
namespace capture {
CFEStatRidez* filter;
uint32_t* dest;
bool done;
void Run(void*) {
    filter->ColorHistCapture(dest);
    done = true;
}
}  // namespace capture

TEST(FEStatRidez, AColourHistogramCaptureWaitsForTheFramesHistogram) {
    Camera c;
    static uint32_t first[4096], second[4096], seen[4096];
    memset(first, 0xEE, sizeof first), memset(second, 0xEE, sizeof second);
    bool before = true, after = false, droppedReturned = false;
    c.run([&] {
        Rig r;
        r.StartWithOneAwbWindow();
        capture::filter = r.f, capture::dest = first, capture::done = false;
        ZIV_thread_create("capture", capture::Run, nullptr, nullptr, 8192, 35);
        r.settle();
        before = capture::done;
        r.frame(nullptr);
        c.board.fe_stats().frame(0, 0, Uniform());
        r.settle();
        after = capture::done;
        memcpy(seen, r.c.colorHist, sizeof seen);
        capture::dest = second, capture::done = false;
        ZIV_thread_create("capture", capture::Run, nullptr, nullptr, 8192, 35);
        r.settle();
        r.f->AWBWindowEnable(0, true, true);
        r.settle();
        droppedReturned = capture::done;
        r.frame(nullptr);
        c.board.fe_stats().frame(0, 0, Uniform());
        r.settle();
        r.f->Stop();
        r.settle();
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(std::vector<uint32_t>(first, first + 4096), std::vector<uint32_t>(seen, seen + 4096));
    EXPECT_NE(first[0], 0xEEEEEEEEu);
    EXPECT_TRUE(droppedReturned);
    EXPECT_EQ(second[0], 0xEEEEEEEEu);
    EXPECT_EQ(Camera::count("colour histogram capture dropped"), 1u);
}

// The programmed AF windows reach the host metadata's AF section (its
// offset at byte 32) at 2844, in sensor coordinates, the saved windows at
// 3104; a section whose arrays would pass the buffer is left alone.
TEST(FEStatRidez, TheAFWindowsReachTheHostMetadata) {
    Camera c;
    std::vector<uint32_t> window3, saved, untouched, kept;
    c.run([&] {
        Rig r;
        static const unsigned long kHost = 8192;
        CBufferPoolStatic hosts("Host", nullptr, 2, 1, &kHost, &Rig::kAlign, &Rig::kStride);
        r.f->PreScaleSet(0x8000, 0x8000, 0, 0);  // the statistics at half size
        r.f->Start();
        r.settle();
        r.drv.AFWindowCongfig(3, 8, 4, 40, 36);
        for (uint32_t section : {276u, 8192u - 3000u}) {
            CBuffer* h = hosts.Get(0);
            auto* p = static_cast<uint8_t*>(h->BlockAddress(0));
            memset(p, 0xEE, kHost);
            memcpy(p + 32, &section, 4);
            r.frame(nullptr, -1, h);
            auto word = [&](uint32_t at) {
                uint32_t v;
                memcpy(&v, p + section + at, 4);
                return v;
            };
            if (section == 276) {
                for (uint32_t k = 0; k < 4; ++k) window3.push_back(word(2844 + 48 + 4 * k));
                for (uint32_t k = 0; k < 64; ++k) saved.push_back(word(3104 + 4 * k));
            } else {
                untouched.push_back(word(2844 + 48));
            }
            c.board.fe_stats().frame(0, 0, Uniform());
            r.settle();
        }
        // A frame with the AF-control flag saves its windows; the next one,
        // whose window 3 has moved, still hands the host the saved ones.
        for (uint8_t control : {1, 0}) {
            CBuffer* h = hosts.Get(0);
            auto* p = static_cast<uint8_t*>(h->BlockAddress(0));
            const uint32_t section = 276;
            memcpy(p + 32, &section, 4);
            r.next.stat.afControl = control;
            r.frame(nullptr, -1, h);
            for (uint32_t at : {2844u + 48, 3104u + 48}) {
                uint32_t v;
                memcpy(&v, p + section + at, 4);
                kept.push_back(v);
            }
            c.board.fe_stats().frame(0, 0, Uniform());
            r.settle();
            r.drv.AFWindowCongfig(3, 20, 4, 40, 36);
        }
        r.f->Stop();
        r.settle();
    });
    EXPECT_EQ(window3, (std::vector<uint32_t>{16, 8, 64, 64}));
    EXPECT_EQ(saved, std::vector<uint32_t>(64, 0u));
    EXPECT_EQ(untouched, (std::vector<uint32_t>{0xEEEEEEEE}));
    EXPECT_EQ(kept, (std::vector<uint32_t>{16, 16, 40, 16}));  // x now, x saved: at half size
}

// Binding the driver (and each reset after) takes the block's AF Bayer-Y
// colour coefficients and horizontal filter coefficients into the
// filter's copies.
TEST(FEStatRidez, TheBlocksAFCoefficientsAreReadBack) {
    Camera c;
    for (uint32_t k = 0; k < 3; ++k) c.board.isp().poke(0x120000 + 0x205AC + 4 * k, 0xFFF0 + k);
    for (uint32_t k = 0; k < 16; ++k) c.board.isp().poke(0x120000 + 0x2056C + 4 * k, 100 + k);
    std::vector<int> got;
    c.run([&] {
        Rig r;
        r.settle();
        const festat::sStatCmdState& s = r.f->CommandState();
        got.assign(s.afBayerYCoeff, s.afBayerYCoeff + 3);
        got.insert(got.end(), s.afHorzCoeff, s.afHorzCoeff + 16);
    });
    std::vector<int> want = {-16, -15, -14};
    for (int k = 0; k < 16; ++k) want.push_back(100 + k);
    EXPECT_EQ(got, want);
}

// A reset command while the filter is not streaming resets the filter: its
// kept windows and the block's go back to their defaults.
TEST(FEStatRidez, AResetCommandResetsTheFilterWhenNotStreaming) {
    Camera c;
    uint32_t before = 0, after = 9, block = 9;
    c.run([&] {
        Rig r;
        const sBTRect w = {8, 4, 32, 32};
        r.f->AWBWindowSet(0, &w, true);
        r.settle();
        before = r.f->CommandState().aeAwbWindow[0].width;
        r.f->CFEStat::Reset(false);
        r.settle();
        after = r.f->CommandState().aeAwbWindow[0].width;
        block = c.board.isp().reg(0x120000 + 0x20454);  // window 0's end, as the block's defaults have it
    });
    EXPECT_EQ(before, 32u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(block, 0x00640064u);
}

// A dense AF grid on channel 0: the frame also waits for the AF group,
// which the unit's AF tile DMAs complete, and the AF consumer gets it.
TEST(FEStatRidez, ADenseAFGridAddsTheAFGroup) {
    Camera c;
    uint32_t got[3] = {}, control = 0;
    c.run([&] {
        Rig r;
        const sBTRect region = {0, 0, 64, 48};
        r.f->AFTileSetup(&region, true);
        r.f->Start();
        r.settle();
        r.frame(nullptr);
        control = r.f->Control();
        c.board.fe_stats().frame(0, 0, Uniform());
        r.settle();
        memcpy(got, r.c.got, sizeof got);
        r.f->Stop();
        r.settle();
    });
    EXPECT_EQ(control, 0x27u);
    EXPECT_EQ((std::vector<uint32_t>{got[0], got[1], got[2]}), (std::vector<uint32_t>{1, 1, 1}));
}

// Channels 1 and 4 share a unit and bank outside a session: channel 4,
// which lays out no AF tile areas, arms and ends its frames on the unit
// without touching its AF tile DMAs, so the dense grid's frame still gets
// its AF group (with channel 4's arming switching them off, it waited for
// them until a stop's time-out).
TEST(FEStatRidez, ASharingChannelLeavesTheDenseAFGridsDMAsAlone) {
    Camera c;
    uint32_t got[3] = {}, dmas = 0;
    c.run([&] {
        Rig r;
        CBufferPoolStatic stats("FEStatsAll4", nullptr, 2, 1, &Rig::kStatsBytes, &Rig::kAlign, &Rig::kStride);
        CPipe in("ICStatOut4", nullptr, 8);
        TestStat other(&r.drv, 4);
        other.BindInput(0, &in);
        other.BindBufferPool(CFEStatZoro::kPoolStats, &stats);
        const sBTRect region = {0, 0, 64, 48};
        r.f->AFTileSetup(&region, true);
        r.f->Start();
        other.Start();
        r.settle();
        r.frame(nullptr);
        CBuffer* b[4] = {nullptr, r.frames.Get(0), r.frames.Get(0), nullptr};
        memcpy(b[1]->BlockAddress(0), &r.next, sizeof r.next);
        uint8_t extra[40] = {};
        ruzMsg m;
        m.SetBuffers(0, 4, b, sizeof extra, extra);
        in.Post(&m, 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
        r.settle();
        for (uint64_t at : {0x124u, 0x140u, 0x15Cu}) dmas += c.board.isp().reg(0x3106AC + at) & 1;
        c.board.fe_stats().frame(0, 0, Uniform());
        r.settle();
        memcpy(got, r.c.got, sizeof got);
        other.Stop();
        r.f->Stop();
        r.settle();
        other.BindInput(0, nullptr);
        other.BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
    });
    EXPECT_EQ(dmas, 3u);
    EXPECT_EQ(got[1], 1u);  // the AF consumer has the dense grid's frame
}

// Double-banked AF: behind AE window 0's 64-byte and AWB window 2's
// 96-byte elements, each AF window's 112 bytes, window 1 with its first
// extension (48 bytes at 112 of its slot), window 4 with its third (28 at
// 208).
TEST(FEStatRidez, CompactedAFElementsLandInTheirSlots) {
    Camera c;
    static _FE_3A_Stats_Ridez h;
    memset(&h, 0, sizeof h);
    h.u32(stathdr::kMiscOffset, statlayout::kMiscOffset);
    h.u8(stathdr::kAEWindowEnable + 0, 1);
    h.u8(stathdr::kAWBWindowEnable + 2, 1);
    h.u16(stathdr::kAEAWBMask, 0x4);  // window 2 large
    h.u16(stathdr::kAFMaskA, 0x2);
    h.u16(stathdr::kAFMaskC, 0x10);
    std::vector<uint8_t> stats(CFEStatRidez::AFSlot(h, 16), 0xEE);
    const uint32_t landing = CFEStatRidez::AEAWBSlot(h, 0) - CFEStatRidez::kLandingBytes;
    for (uint32_t k = 0; k < CFEStatRidez::kLandingBytes; ++k) stats[landing + k] = static_cast<uint8_t>(k / 4);
    c.run([&] { CFEStatRidez::LandingCopyAF(stats.data(), h); });
    auto at = [&](uint32_t n, uint32_t off) { return stats[CFEStatRidez::AFSlot(h, n) + off]; };
    constexpr uint32_t kAEAWB = 64 + 96;
    EXPECT_EQ(at(0, 0), kAEAWB / 4);
    EXPECT_EQ(at(0, 112), 0xEE);  // no extension: the slot's rest as it was
    EXPECT_EQ(at(1, 0), (kAEAWB + 112) / 4);
    EXPECT_EQ(at(1, 112), (kAEAWB + 224) / 4);
    EXPECT_EQ(at(1, 160), 0xEE);
    EXPECT_EQ(at(2, 0), (kAEAWB + 272) / 4);
    EXPECT_EQ(at(4, 208), (kAEAWB + 272 + 3 * 112) / 4);
    EXPECT_EQ(at(5, 0), static_cast<uint8_t>((kAEAWB + 272 + 3 * 112 + 28) / 4));
}

// Double-banked read-out: window 0's 64-byte element, then window 1's
// 96-byte one, compacted in the landing area, each into its slot.
TEST(FEStatRidez, CompactedElementsLandInTheirSlots) {
    Camera c;
    static _FE_3A_Stats_Ridez h;
    memset(&h, 0, sizeof h);
    h.u32(stathdr::kMiscOffset, statlayout::kMiscOffset);
    h.u16(stathdr::kAEAWBMask, 0x2);  // window 1 large
    std::vector<uint8_t> stats(CFEStatRidez::AEAWBSlot(h, 8), 0xEE);
    const uint32_t landing = CFEStatRidez::AEAWBSlot(h, 0) - CFEStatRidez::kLandingBytes;
    for (uint32_t k = 0; k < 160; ++k) stats[landing + k] = static_cast<uint8_t>(k);
    const uint8_t* slot0 = &stats[CFEStatRidez::AEAWBSlot(h, 0)];
    const uint8_t* slot1 = &stats[CFEStatRidez::AEAWBSlot(h, 1)];
    const uint8_t* slot2 = &stats[CFEStatRidez::AEAWBSlot(h, 2)];
    std::vector<uint32_t> named, behindEmpty;
    c.run([&] {
        CFEStatRidez::LandingCopy(stats.data(), h, 0x1u << 1 | 0x1u << 2);  // windows 0 and 1
        named = {slot0[0], slot0[63], slot0[64], slot1[0], slot1[95]};
        // Window 0 on but empty (no expected bit): the block still wrote
        // its element, so window 1's and window 2's come behind it.
        std::fill(stats.begin() + CFEStatRidez::AEAWBSlot(h, 0), stats.end(), 0xEE);
        for (uint32_t n : {0u, 1u, 2u}) h.u8(stathdr::kAWBWindowEnable + n, 1);
        for (uint32_t k = 0; k < 224; ++k) stats[landing + k] = static_cast<uint8_t>(k);
        CFEStatRidez::LandingCopy(stats.data(), h, 0x1u << 2 | 0x1u << 3);  // windows 1 and 2
        behindEmpty = {slot0[0], slot1[0], slot2[0]};
    });
    // A 64-byte element leaves the rest of its slot; window 1 from landing offset 64.
    EXPECT_EQ(named, (std::vector<uint32_t>{0, 63, 0xEE, 64, 159}));
    EXPECT_EQ(behindEmpty, (std::vector<uint32_t>{0xEE, 64, 160}));
}

// A frame that carries two images (the record's split flag) while the
// switch is on: the second is armed on the other bank with statistics of
// its own, headed as the first; its message follows the AE message with
// bit 6 of the flag byte, which the frame's AWB message carries too.
TEST(FEStatRidez, ASplitFramesSecondImageIsArmedOnTheOtherBankAndPosted) {
    struct Case {
        const char* name;
        bool on;
        uint8_t split;
        bool poolShort;  // the statistics pool has no buffer left for the second image
        bool second;
    };
    const Case cases[] = {{"split, switch on", true, 1, false, true},
                          {"split, switch off", false, 1, false, false},
                          {"one image, switch on", true, 0, false, false},
                          {"split, no second buffer", true, 1, true, false}};
    constexpr uint64_t kS1 = 0x128000, kMiscDma1 = 0x3106AC + 0x8000 + 0x108;
    for (const Case& k : cases) {
        Camera c;
        sim::FeStatsBlock& block = c.board.fe_stats();
        auto& isp = c.board.isp();
        const sim::SensorFrame frame = Uniform();
        std::vector<uint8_t> aeFlags, awbFlags, passes;
        std::vector<uint32_t> counts;
        std::vector<bool> same;
        std::vector<const uint8_t*> at;
        const uint8_t* second = nullptr;
        uint32_t size1 = 0, dma1 = 0, posted = 0, completed = 0;
        long statsFree = 0;
        c.run([&] {
            Rig r;
            r.f->SecondImage(k.on);
            r.next.sifrSplit = k.split;
            r.size[0] = kW, r.size[1] = kH;
            r.StartWithOneAwbWindow();
            isp.poke(kS1, 0);
            CBuffer* held = k.poolShort ? r.stats.Get(0) : nullptr;
            r.frame(nullptr);
            size1 = isp.reg(kS1), dma1 = isp.reg(kMiscDma1) & 1;
            second = r.f->SecondAt();
            block.frame(0, 0, frame);
            r.settle();
            aeFlags = r.c.flags[0], awbFlags = r.c.flags[2], passes = r.c.passes;
            counts = r.c.counts, same = r.c.sameHeader, at = r.c.statsAt;
            posted = r.f->SecondImagesPosted(), completed = r.f->FramesCompleted();
            r.f->Stop();
            r.settle();
            if (held) held->Release(false, false);
            statsFree = r.stats.BufferInPoolGet();
        });
        EXPECT_EQ(completed, 1u) << k.name;
        EXPECT_EQ(statsFree, 2) << k.name;  // both statistics buffers back
        EXPECT_EQ(awbFlags, (std::vector<uint8_t>{static_cast<uint8_t>(k.second ? 0x40 : 0)})) << k.name;
        // Without a buffer the second image's size alone is programmed.
        EXPECT_EQ(size1, k.second || k.poolShort ? kW | kH << 16 : 0u) << k.name;
        EXPECT_EQ(dma1, k.second ? 1u : 0u) << k.name;
        EXPECT_EQ(posted, k.second ? 1u : 0u) << k.name;
        if (k.second) {
            EXPECT_EQ(aeFlags, (std::vector<uint8_t>{0, 0x40})) << k.name;
            EXPECT_EQ(passes, (std::vector<uint8_t>{1, 1, 1})) << k.name;  // AE, second image, AWB
            EXPECT_EQ(counts, (std::vector<uint32_t>{5, 5, 4})) << k.name;
            ASSERT_EQ(at.size(), 2u) << k.name;
            EXPECT_NE(at[0], at[1]) << k.name;
            EXPECT_EQ(at[1], second) << k.name;
            EXPECT_TRUE(same[1]) << k.name;  // the second's header is the first's
        } else {
            EXPECT_EQ(aeFlags, (std::vector<uint8_t>{0})) << k.name;
            EXPECT_EQ(passes, (std::vector<uint8_t>(2, k.poolShort ? 1 : 0))) << k.name;
            EXPECT_EQ(second, nullptr) << k.name;
        }
    }
}

}  // namespace
}  // namespace camtest
