// The statistics filter as other filters reach it: its configuration
// interface packs each operation into a numbered command for the filter's
// task (queries answered on the caller's record, settings applied at once
// while idle or kept for the next armed frame), the capture's frames arm
// the unit and complete when their statistics have come, a stop waits for
// the frame or for the time-out, and input it cannot take goes back.
#include "camera/frame/stats/fe_stat_ridez.h"

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "framework/environment/environment.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "framework/timer/timer_manager.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace festat;

// A channel's filter on block 0's driver.
struct TestStat : CFEStatZoro {
    explicit TestStat(uint64_t ch = 0) : CFEStatZoro("FEStat0", nullptr, 40, 16, ch), drv("Stats", nullptr, 0, 0) {
        DriverBind(&drv);
    }
    ~TestStat() override {
        Stop();
        DriverBind(nullptr);
    }
    const uint8_t* Target() const { return StatsTarget(); }
    CFEStatsDrvRidez drv;
};

struct Rig {
    explicit Rig(uint64_t ch = 0)
        : registry(CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr)),
          pool("Frames", nullptr, 30, 1, &kSize, &kAlign, &kStride),
          pipe("ICStatOut0", nullptr, 16) {
        f = new TestStat(ch);
        f->BindInput(0, &pipe);
    }
    ~Rig() {
        f->BindInput(0, nullptr);
        delete f;
        delete registry;
    }
    // A capture frame: raw, metadata and host buffers, the armed and
    // skipped semaphores in its extra data.
    void frame(volatile unsigned long* armed = nullptr, volatile unsigned long* skipped = nullptr,
               uint32_t sensorMode = 0) {
        CBuffer* b[4] = {pool.Get(0), pool.Get(0), pool.Get(0), nullptr};
        sMetaData meta = {};
        meta.sensorMode = sensorMode;
        memcpy(b[1]->BlockAddress(0), &meta, sizeof meta);
        uint8_t extra[40] = {};
        const uint64_t a = reinterpret_cast<uintptr_t>(armed), s = reinterpret_cast<uintptr_t>(skipped);
        memcpy(extra + kExtraArmed, &a, 8);
        memcpy(extra + kExtraSkipped, &s, 8);
        ruzMsg m;
        m.SetBuffers(0, 4, b, sizeof extra, extra);
        pipe.Post(&m, 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
        settle();
    }
    void signal(CFEStatZoro::eSem s) {
        ruzPooledSemaphoreSignal(f->Semaphore(s));
        settle();
    }
    static void settle() { ZIV_scheduler_pause(2000); }
    static constexpr unsigned long kSize = 8192, kAlign = 64, kStride = 0;
    static_assert(sizeof(sMetaData) <= kSize);
    CFSM* registry;
    CBufferPoolStatic pool;
    CPipe pipe;
    TestStat* f;
};

// The interface alone, on a task that keeps what each command carried and
// answers the coefficient query.
struct Recorder : CFEStat {
    Recorder() : CFEStat("FEStatRec", nullptr, 40, 8, 0) {
        Spawn(1024, 0, nullptr, true);
        Setup();
    }
    int CmdProcessor(unsigned long cmd, unsigned long length, unsigned long, void* payload) override {
        auto* p = static_cast<uint8_t*>(payload);
        last = {static_cast<uint32_t>(cmd), static_cast<uint32_t>(length), {}};
        memcpy(last.bytes, p, length < sizeof last.bytes ? length : sizeof last.bytes);
        if (cmd == 44)
            for (int i = 0; i < 9; ++i) p[10 + 2 * i] = static_cast<uint8_t>(i + 1), p[11 + 2 * i] = 0;
        return 0;
    }
    struct sRecord {
        uint32_t cmd, length;
        uint8_t bytes[64];
    } last = {};
};

TEST(FEStatFilter, OperationsPackTheirArgumentsAtTheirOffsets) {
    struct Case {
        const char* name;
        uint32_t cmd, length;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;  // payload offset, value
    };
    Camera c;
    std::vector<Recorder::sRecord> got;
    short coefficients[9] = {};
    c.run([&] {
        Recorder r;
        const sBTRect zoom = {0x102, 0x304, 0x506, 0x708};
        r.TileIntervalSet(3, 5, false);
        got.push_back(r.last);
        r.AWBWindowEnable(2, true, true);
        got.push_back(r.last);
        r.StatZoomUpdate(1, 2, &zoom, 3, 4, nullptr, nullptr, nullptr, nullptr, 5, 6);
        got.push_back(r.last);
        r.DecimationConfig(1, 2);
        got.push_back(r.last);
        r.AF2DFilterCoefGet(1, 7, coefficients);
        got.push_back(r.last);
    });
    const std::vector<Case> cases = {
        {"TileIntervalSet", 20, 6, {{0, 0}, {2, 3}, {4, 5}}},
        {"AWBWindowEnable", 13, 12, {{0, 1}, {4, 2}, {8, 1}}},
        {"StatZoomUpdate",
         74,
         54,
         {{2, 1}, {6, 3}, {10, 0x02}, {11, 0x01}, {16, 0x08}, {17, 0x07}, {18, 0}, {50, 5}, {52, 6}}},
        {"DecimationConfig", 62, 3, {{0, 1}, {1, 1}, {2, 2}}},
        {"AF2DFilterCoefGet", 44, 28, {{4, 1}, {8, 7}}},
    };
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(got[i].cmd, cases[i].cmd);
        EXPECT_EQ(got[i].length, cases[i].length);
        for (auto [at, value] : cases[i].bytes) EXPECT_EQ(got[i].bytes[at], value) << "byte " << at;
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(coefficients[i], i + 1);
}

TEST(FEStatFilter, CommandsRoundTripThroughTheTask) {
    Camera c;
    sBTRect got = {};
    sCFEStatConfig config = {};
    uint32_t mode = 0;
    std::vector<int> results;
    uint64_t issued = 0;
    c.run([&] {
        Rig r;
        const sBTRect window = {64, 32, 128, 96};
        results.push_back(r.f->AWBWindowSet(2, &window, true));
        results.push_back(r.f->AWBWindowGet(2, &got));
        results.push_back(r.f->ModeSet(2, true));
        results.push_back(r.f->ModeGet(&mode));
        results.push_back(r.f->ConfigGet(&config));
        // No handler here: the post itself succeeds, the block is untouched.
        results.push_back(r.f->AEPixelThresholdSet(1, 2, true));
        issued = r.f->FacadeCommands();
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(got.x, 64u);
    EXPECT_EQ(got.y, 32u);
    EXPECT_EQ(got.width, 128u);
    EXPECT_EQ(got.height, 96u);
    EXPECT_EQ(mode, 2u);
    EXPECT_GT(config.size, 0u);
    EXPECT_EQ(config.alignment, 64u);
    EXPECT_EQ(issued, 6u);
}

TEST(FEStatFilter, AFrameArmsCompletesAndGivesItsBuffersBack) {
    Camera c;
    std::vector<int> states;
    long freeAfter = 0, statsFree = 0;
    uint32_t armedSignals = 0, skippedSignals = 0, completed = 0, skippedFrames = 0;
    c.run([&] {
        Rig r;
        const unsigned long bytes = 128 << 10, align = 64, stride = 0;
        CBufferPoolStatic stats("FEStatsAll", nullptr, 2, 1, &bytes, &align, &stride);
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, &stats);
        volatile unsigned long *armed = ruzPooledSemaphoreTake(), *skipped = ruzPooledSemaphoreTake();
        r.f->Start();
        states.push_back(r.f->State());
        for (int k = 0; k < 2; ++k) {
            r.frame(armed, skipped);
            states.push_back(r.f->State());
            while (ZIV_semaphore_try(ruzSemaphore(armed)) == ZIV_ST_OK) ++armedSignals;
            while (ZIV_semaphore_try(ruzSemaphore(skipped)) == ZIV_ST_OK) ++skippedSignals;
            // No AF: the frame waits for AE, AWB and the end of the statistics.
            for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
            states.push_back(r.f->State());
            // The second frame finds no statistics buffer: skipped, and still completed.
            r.f->BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
        }
        completed = r.f->FramesCompleted(), skippedFrames = r.f->FramesSkipped();
        freeAfter = r.pool.BufferInPoolGet(), statsFree = stats.BufferInPoolGet();
        r.f->Stop();
        r.settle();
        states.push_back(r.f->State());
        ruzPooledSemaphoreGive(armed);
        ruzPooledSemaphoreGive(skipped);
    });
    EXPECT_EQ(states, (std::vector<int>{kStReady, kStCollecting, kStReady, kStCollecting, kStReady, kStStopped}));
    EXPECT_EQ(armedSignals, 1u);
    EXPECT_EQ(skippedSignals, 1u);
    EXPECT_EQ(completed, 2u);
    EXPECT_EQ(skippedFrames, 1u);
    EXPECT_EQ(freeAfter, 30);
    EXPECT_EQ(statsFree, 2);
}

// Each armed frame's header names the face and floating AF windows as the
// commands left them, 0xFFFF for none (0 would make window 0 the floating
// one, which the AF scores leave out of the frame's score).
TEST(FEStatFilter, TheHeaderNamesTheFaceAndFloatingAFWindows) {
    Camera c;
    std::vector<uint32_t> words;
    c.run([&] {
        Rig r;
        const unsigned long bytes = 128 << 10, align = 64, stride = 0;
        CBufferPoolStatic stats("FEStatsAll", nullptr, 2, 1, &bytes, &align, &stride);
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, &stats);
        r.f->Start();
        auto frame = [&] {
            r.frame();
            const uint8_t* h = r.f->Target();
            uint16_t face = 0, floating = 0;
            if (h) memcpy(&face, h + 250, 2), memcpy(&floating, h + 256, 2);
            words.push_back(face), words.push_back(floating);
            for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
        };
        frame();
        r.f->AFFloatingWindowSet(0x0C, true);  // the lowest bit set: window 2
        r.f->AF4FDWindowSet(5, 4096, true);
        frame();
        r.f->Stop();
        r.settle();
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
    });
    EXPECT_EQ(words, (std::vector<uint32_t>{0xFFFF, 0xFFFF, 5, 2}));
}

// Double-banked, the capture's third frame comes while the second waits
// armed ahead: it is armed (and the capture told) as soon as the first is
// done, not a frame later.
TEST(FEStatFilter, DoubleBankedAFrameBehindTheOneArmedAheadIsArmedWhenTheFirstIsDone) {
    Camera c;
    std::vector<int> states;
    std::vector<uint32_t> signals;
    c.run([&] {
        Rig r;
        const unsigned long bytes = 128 << 10, align = 64, stride = 0;
        CBufferPoolStatic stats("FEStatsAll", nullptr, 3, 1, &bytes, &align, &stride);
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, &stats);
        r.f->RegisterBankOpModeSet(1);
        volatile unsigned long* armed[3] = {ruzPooledSemaphoreTake(), ruzPooledSemaphoreTake(),
                                            ruzPooledSemaphoreTake()};
        auto count = [&] {
            uint32_t n = 0;
            for (uint32_t i = 0; i < 3; ++i)
                while (ZIV_semaphore_try(ruzSemaphore(armed[i])) == ZIV_ST_OK) n = n * 10 + i + 1;
            return n;
        };
        r.f->Start();
        for (auto* a : armed) r.frame(a);
        signals.push_back(count());  // the first two
        states.push_back(r.f->State());
        for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
        signals.push_back(count());  // the third, now
        states.push_back(r.f->State());
        for (int k = 0; k < 2; ++k)
            for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
        states.push_back(r.f->State());
        signals.push_back(r.f->FramesCompleted());
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
        for (auto* a : armed) ruzPooledSemaphoreGive(a);
    });
    EXPECT_EQ(signals, (std::vector<uint32_t>{12, 3, 3}));
    EXPECT_EQ(states, (std::vector<int>{kStCollectingNext, kStCollectingNext, kStReady}));
}

// The time-out's line is an error's: a filter asking for less stays quiet.
TEST(FEStatFilter, AStopWithoutTheStatisticsEndsAtTheTimeOut) {
    for (const int level : {kDbgLevelError, kDbgLevelError - 1}) {
        fwtest::gPrinted.clear();
        Camera c;
        std::vector<int> states;
        long freeAfter = 0;
        c.run(
            [&] {
                Rig r;
                r.f->DbgLevelSet(level);
                r.f->Start();
                r.frame();
                r.f->Stop();  // waits out the unit's 250 ms
                r.settle();
                states.push_back(r.f->State());
                freeAfter = r.pool.BufferInPoolGet();
            },
            2000000);
        EXPECT_EQ(states, (std::vector<int>{kStIdle})) << level;
        EXPECT_EQ(freeAfter, 30) << level;
        EXPECT_EQ(Camera::count("FEStat HW timeout, forcing stop"), level >= kDbgLevelError ? 1u : 0u) << level;
        // The timer that ran out had been started.
        EXPECT_EQ(fwtest::gPrinted.find("ruzTimerStop() called without start"), std::string::npos) << level;
    }
}

TEST(FEStatFilter, FramesBeyondTheQueueGoBackAndSignalTheirSkip) {
    Camera c;
    uint32_t skipped = 0, refused = 0;
    long freeAfter = 0;
    c.run(
        [&] {
            Rig r;
            volatile unsigned long* skip = ruzPooledSemaphoreTake();
            r.f->Start();
            // One collected and seven waiting hold the input's eight
            // records: the ninth finds no room.
            for (int i = 0; i < 9; ++i) r.frame(nullptr, skip);
            while (ZIV_semaphore_try(ruzSemaphore(skip)) == ZIV_ST_OK) ++skipped;
            refused = r.f->FramesRefused();
            r.f->Stop();
            freeAfter = r.pool.BufferInPoolGet();
            ruzPooledSemaphoreGive(skip);
        },
        2000000);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(freeAfter, 30);
}

TEST(FEStatFilter, ADeferredCommandWaitsForTheStopThenApplies) {
    Camera c;
    sBTRect before = {}, after = {};
    c.run(
        [&] {
            Rig r;
            r.f->Start();
            r.frame();
            const sBTRect window = {8, 8, 64, 64};
            r.f->AWBWindowSet(0, &window, false);  // parked while collecting
            r.f->AWBWindowGet(0, &before);
            for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
            r.f->Stop();
            r.f->AWBWindowGet(0, &after);
        },
        2000000);
    EXPECT_NE(before.width, 64u);
    EXPECT_EQ(after.width, 64u);
    EXPECT_EQ(after.x, 8u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The filter's task holds nine semaphores, each with its signal; a filter
// gone gives every one back (the task's end returns both).
TEST(FEStatFilter, AFilterGoneGivesBackItsSemaphoresAndSignals) {
    Camera c;
    std::vector<uint64_t> before, after;
    c.run([&] {
        auto counts = [] {
            return std::vector<uint64_t>{CSignalPool::instance ? CSignalPool::instance->Free() : 0,
                                         CSemaphorePool::instance ? CSemaphorePool::instance->Available() : 0};
        };
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        // Others' signals out, so that one given back too many would show.
        constexpr int kHeld = 32;
        for (int i = 0; i < kHeld; ++i) CSignalPool::instance->Acquire();
        before = counts();
        for (int i = 0; i < 2; ++i) delete new TestStat;
        after = counts();
        for (int i = 0; i < kHeld; ++i) CSignalPool::instance->Return();
        delete registry;
    });
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The consumers' side: counts the messages of each output and the buffers
// each carried.
struct Outputs : CFilter {
    Outputs() : CFilter("StatConsumers", nullptr, 30, 7, 0, 0) {
        Spawn(1024, 0, nullptr, true);
        Setup();
        Start();
    }
    ~Outputs() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long, void*) override {
        if (input < 7) ++got[input], buffers_[input] = static_cast<uint32_t>(count);
        for (unsigned long i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->Release(false, false);
    }
    uint32_t got[7] = {}, buffers_[7] = {};
};

// With a thumbnail on, a frame waits for the local-tone-map and HR groups
// too; each goes to its consumer when it completes (LSC: the statistics
// buffer, the metadata, no host metadata beside a pool buffer; HDR: the AE
// message), each marked by its trace event after the frame's arming.
TEST(FEStatFilter, LocalToneMapAndHrStatisticsGoToTheirConsumers) {
    Camera c;
    std::vector<uint32_t> got, counts;
    std::vector<int> states;
    std::vector<std::string> traced;
    c.run([&] {
        constexpr int kTraces = 16;
        CTimeProfiler prof(
            "prof", nullptr, kTraces, [] { return 0ull; }, [] { return 1000u; }, [](unsigned int t) { return t; });
        CTimeProfiler* before = CTimeProfiler::instance;
        CTimeProfiler::instance = &prof;
        prof.ProfilingBegin();
        Rig r;
        const unsigned long bytes = 128 << 10, align = 64, stride = 0;
        CBufferPoolStatic stats("FEStatsAll", nullptr, 2, 1, &bytes, &align, &stride);
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, &stats);
        Outputs out;
        std::vector<CPipe*> pipes;
        for (uint32_t o = 0; o < 7; ++o) {
            pipes.push_back(new CPipe("StatOut", nullptr, 4));
            r.f->BindOutput(o, pipes.back());
            out.BindInput(o, pipes.back());
        }
        sCFEStatThumbnailConfig t = {};
        t.bytes[2] = 1;  // thumbnail 0 on
        r.f->ThumbnailConfigSet(&t, true);
        r.f->ThumbnailDownsampleSet(16, 16, true);
        r.f->Start();
        r.frame();
        states.push_back(r.f->State());
        for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
        states.push_back(r.f->State());  // still waiting for LTM and HR
        for (auto s : {CFEStatZoro::kSemLTM, CFEStatZoro::kSemHR}) r.signal(s);
        states.push_back(r.f->State());
        got.assign(out.got, out.got + 7);
        counts = {out.buffers_[CFEStatZoro::kOutLSC], out.buffers_[CFEStatZoro::kOutHDR]};
        CTimeProfiler::instance = before;
        for (int i = prof.First(); i != prof.Write(); i = (i + 1) % kTraces) traced.emplace_back(prof.Event(i).name);
        r.f->Stop();
        r.settle();
        for (uint32_t o = 0; o < 7; ++o) r.f->BindOutput(o, nullptr), out.BindInput(o, nullptr);
        for (CPipe* p : pipes) delete p;
    });
    EXPECT_EQ(states, (std::vector<int>{kStCollecting, kStCollecting, kStReady}));
    // Only LSC and HDR: AE, AF and AWB are the hardware generation's to post.
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(traced, (std::vector<std::string>{"STATIN", "STATDMA", "STATMETAPROCESS", "STATPROGRAMMED",
                                                "COLLECTED_LSC", "COLLECTED_HR"}));
}

// The diagnostics while a frame is collected and after it: the groups
// and collected, the windows set, the buffers it holds.
TEST(FEStatFilter, InfoTellsTheFrameItsGroupsWindowsAndBuffers) {
    Camera c;
    std::string during, after;
    c.run([&] {
        Rig r;
        const unsigned long bytes = 128 << 10, align = 64, stride = 0;
        CBufferPoolStatic stats("FEStatsAll", nullptr, 2, 1, &bytes, &align, &stride);
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, &stats);
        const sBTRect w = {16, 16, 32, 32};
        r.f->AWBWindowSet(1, &w, true);
        r.f->AWBWindowEnable(1, true, true);
        r.f->Start();
        r.frame();
        fwtest::gPrinted.clear();
        r.f->Info();
        r.f->DMAInfo();
        during = fwtest::gPrinted;
        for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
        fwtest::gPrinted.clear();
        r.f->Info();
        after = fwtest::gPrinted;
        r.f->Stop();
        r.settle();
        r.f->BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
    });
    for (const char* line : {"  inputMode ", "  completedControl 0x0, control 0x23 \n",
                             "  Collected AWB: 0000000000000000, expected 0x00280000000004\n",
                             "  Collected AF: 0000000000000000, expected 0000000000000000\n",
                             "  AWB window [1]: w(32), h(32), enable (YES) \n", "  In use Buffers:\n", "    stats: 0x",
                             ", BP = FEStatsAll [0x", "    Input buffers: 3\n", "      [2]: 0x",
                             " FEStat0: misc 19520 tile 65536, thumbnail 0, localhist 0, fpns 0\n"})
        EXPECT_NE(during.find(line), std::string::npos) << line;
    // AE and AWB share the window; the block's histograms are on from reset.
    EXPECT_NE(during.find("  AE window [1]: w(32), h(32), enable (YES)\n"), std::string::npos);
    for (const char* line : {"    stats: NONE\n", "    Input buffers: NONE\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line;
}

// Under multi-sensor synchronisation channels 0 and 1 hand a frame whose
// sensor marks it (role 2) to the pairing consumer once its statistics are
// all in: the statistics buffer and the metadata. Other frames, channels
// or unsynchronised channels post nothing there.
TEST(FEStatFilter, SynchronisedFramesGoToThePairingConsumer) {
    struct Case {
        const char* what;
        uint64_t channel;
        bool synced;
        uint32_t sensorMode;
        uint32_t posts, buffers;
    };
    const Case cases[] = {
        {"channel 1, synchronised, role 2", 1, true, 2u << 24 | 0x1234, 1, 2},
        {"role 1", 1, true, 1u << 24, 0, 0},
        {"not synchronised", 0, false, 2u << 24, 0, 0},
        {"channel 2", 2, true, 2u << 24, 0, 0},
    };
    for (const Case& k : cases) {
        Camera c;
        uint32_t posts = 9, buffers = 9;
        bool synced = !k.synced;
        c.run([&] {
            auto* env = new CEnvironment("env", 64, true);
            const uint32_t platform = FW_platformID;
            FW_platformID = 0x100E3;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            sc->MSSyncSet(k.synced, static_cast<uint32_t>(k.channel));
            synced = sc->MSSyncGet(static_cast<uint32_t>(k.channel)) != 0;
            {
                Rig r(k.channel);
                const unsigned long bytes = 128 << 10, align = 64, stride = 0;
                CBufferPoolStatic stats("FEStatsAll", nullptr, 2, 1, &bytes, &align, &stride);
                r.f->BindBufferPool(CFEStatZoro::kPoolStats, &stats);
                Outputs out;
                CPipe fod("StatOutFOD", nullptr, 4);
                r.f->BindOutput(CFEStatZoro::kOutFOD, &fod);
                out.BindInput(CFEStatZoro::kOutFOD, &fod);
                r.f->Start();
                r.frame(nullptr, nullptr, k.sensorMode);
                for (auto s : {CFEStatZoro::kSemAE, CFEStatZoro::kSemAWB, CFEStatZoro::kSemAll}) r.signal(s);
                posts = out.got[CFEStatZoro::kOutFOD], buffers = out.buffers_[CFEStatZoro::kOutFOD];
                r.f->Stop();
                r.settle();
                r.f->BindOutput(CFEStatZoro::kOutFOD, nullptr), out.BindInput(CFEStatZoro::kOutFOD, nullptr);
                r.f->BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
            }
            delete sc;
            delete env;
            FW_platformID = platform;
        });
        EXPECT_EQ(synced, k.synced) << k.what;
        EXPECT_EQ(posts, k.posts) << k.what;
        EXPECT_EQ(buffers, k.buffers) << k.what;
    }
}

}  // namespace
}  // namespace camtest
