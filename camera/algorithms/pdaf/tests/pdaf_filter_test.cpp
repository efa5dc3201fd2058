// The phase-detection filter on the simulated camera: its pixel-engine
// task pool, locally and through the host's remote procedures 14 and 15
// (the camera driver's back-channel peer), the channel's skip codes, and
// the filter's intake and publication of one result per AF-engine frame.
#include <math.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/environment/environment.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/profiled_events.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using PDAF::PixelEngine::Task;
using PDAF::PixelEngine::TaskPool;
namespace ctx = PDAF::PixelEngine::ctx;

constexpr unsigned long kAlign = 64, kZero = 0;

// Memory and buffers of the test's side: the update pool's block, frame
// records and AF-engine outputs, and the three completion signals.
struct Buffers {
    static constexpr unsigned long kMetaBytes = sizeof(sMetaData), kDataBytes = 4096;
    std::vector<uint8_t> updates = std::vector<uint8_t>(TaskPool::PoolBytes(3) + 64);
    CBufferPoolStatic meta{"Meta", nullptr, 8, 1, &kMetaBytes, &kAlign, &kZero};
    CBufferPoolStatic data{"AFEData", nullptr, 8, 1, &kDataBytes, &kAlign, &kZero};
    // Inputs the host can reach (host-shared), when the test has a host.
    std::unique_ptr<CBufferPoolStatic> shared;
    void* sharedBlock = nullptr;
    volatile unsigned long* signals[3] = {ruzPooledSemaphoreTake(), ruzPooledSemaphoreTake(), ruzPooledSemaphoreTake()};
    ~Buffers() {
        for (auto*& s : signals) ruzPooledSemaphoreGive(s);
        shared.reset();
        if (sharedBlock) CSharedMemory::instance->Free(sharedBlock);
    }
    void* memory() { return updates.data(); }
    void hostInputs() {
        const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(4, 1, &kDataBytes, &kAlign);
        sharedBlock = CSharedMemory::instance->Malloc(bytes, 0x54455354, nullptr, nullptr, 0, __FILE__, __LINE__);
        shared = std::make_unique<CBufferPoolStatic>("AFEData", nullptr, sharedBlock, bytes, 4, 1, &kDataBytes, &kAlign,
                                                     &kZero);
    }
    CBuffer* input() {
        CBuffer* b = shared ? shared->Get(0) : data.Get(0);
        b->PayloadSet(kDataBytes);
        return b;
    }
};

// Binds a task to a two-tile AFE update.
Task* bound(TaskPool& pool, unsigned channel, uint64_t frame) {
    Task* t = pool.getTask(channel, frame);
    if (!t) return nullptr;
    uint8_t* c = t->getUpdate(true) + PDAF::update::kContext;
    memset(c, 0, ctx::kBytes);
    camera_bytes::Put<uint32_t>(c, ctx::kMode, PDAF::PixelEngine::kModeAFE);
    camera_bytes::Put<uint16_t>(c, ctx::kTilesX, 2);
    camera_bytes::Put<uint16_t>(c, ctx::kTilesY, 1);
    // Single-tile windows with the texture check; no input geometry.
    camera_bytes::Put<int32_t>(c, ctx::kWindowSize, 1);
    c[ctx::kTextureCheck] = 1;
    return t;
}

PDAF::PixelEngine::TileResult tileOf(const Task& t, uint32_t i) {
    return reinterpret_cast<const PDAF::PixelEngine::Context*>(t.getUpdate(true) + PDAF::update::kContext)->Tile(i);
}

bool signalled(volatile unsigned long* s, int64_t us) {
    return ZIV_semaphore_wait_timeout(ruzSemaphore(s), us) == ZIV_ST_OK;
}

// The back channel with the camera driver's peer; the pool's memory is
// host-shared, as the remote runs need.
struct Remote {
    explicit Remote(Camera& c) : hostPtr(std::make_unique<T2hHost>(c.rig.f.h.board().soc().dram())), host(*hostPtr) {
        rpc = host.Client(TaskPool::kCapabilityMask | 1);
    }
    ~Remote() { delete rpc; }
    std::unique_ptr<T2hHost> hostPtr;
    T2hHost& host;
    CRPCClient* rpc;
};

std::vector<uint8_t> validTile(float defocus) {
    PDAF::PixelEngine::TileResult r = {};
    r.count = 40;
    r.defocus = defocus;
    r.flags = PDAF::PixelEngine::VALID;
    std::vector<uint8_t> b(sizeof r);
    memcpy(b.data(), &r, sizeof r);
    return b;
}

// Three tasks: a fourth getTask finds none; without a usable client the
// non-blocking protocol runs locally, at once, every tile NO_TEXTURE (the
// update names no input geometry), the input retained only while it runs.
TEST(PdafTaskPool, ThreeTasksAndALocalRunWithoutAClient) {
    Camera c;
    bool fourth = true, done = false;
    int retainDuring = 0, retainAfter = 0;
    uint8_t flags[2] = {};
    Task::State after = Task::RUNNING;
    c.run([&] {
        Buffers b;
        TaskPool pool(3, PDAF::PixelEngine::REMOTE_NON_BLOCKING);
        pool.initWith(nullptr, 3, b.signals, b.memory(), b.updates.size());
        Task* t[3] = {bound(pool, 0, 1), bound(pool, 0, 2), bound(pool, 1, 3)};
        fourth = pool.getTask(1, 4) != nullptr;
        CBuffer* in = b.input();
        retainDuring = in->GetRetain();
        done = t[0]->process(PDAF::PixelEngine::kModeAFE, &in);
        retainAfter = in->GetRetain();
        flags[0] = tileOf(*t[0], 0).flags;
        flags[1] = tileOf(*t[0], 1).flags;
        t[0]->setState(Task::FINALIZED);
        t[0]->reset();
        after = t[0]->state();
        EXPECT_NE(pool.getTask(2, 5), nullptr);  // the freed buffer serves again
        in->Release(false, false);
        pool.deinit();
        (void)t;
    });
    EXPECT_FALSE(fourth);
    EXPECT_TRUE(done);
    EXPECT_EQ(retainAfter, retainDuring);
    EXPECT_EQ(flags[0], PDAF::PixelEngine::NO_TEXTURE);
    EXPECT_EQ(flags[1], PDAF::PixelEngine::NO_TEXTURE);
    EXPECT_EQ(after, Task::IDLE);
}

// The non-blocking remote run: the host's completion raises the task's
// signal and hands the host's tiles over; a declined run (status 5) gives
// no result and returns the task; status 6 disables the pool.
TEST(PdafTaskPool, RemoteCompletionSignalsAndStatusSixDisablesThePool) {
    Camera c;
    struct Got {
        bool running = false, signalled = false, ok = false, released = true;
        uint8_t flags = 0;
        float defocus = 0;
        Task::State state = Task::UNINITIALIZED;
    } okRun, declined, tornDown;
    bool taskAfterTearDown = true, taskAfterDecline = false;
    uint32_t runs = 0;
    c.run(
        [&] {
            Remote r(c);
            Buffers b;
            TaskPool pool(3, PDAF::PixelEngine::REMOTE_NON_BLOCKING);
            pool.init(nullptr, 3, b.signals);
            b.hostInputs();
            auto run = [&](Got& g) {
                Task* t = bound(pool, 0, 7);
                if (!t) return;
                CBuffer* in = b.input();
                g.running = !t->process(PDAF::PixelEngine::kModeAFE, &in);
                in->Release(false, false);
                g.signalled = signalled(t->doneSignal(), 1000000);
                bool handled = t->handleSignal(t->doneSignal(), g.ok, g.released);
                EXPECT_TRUE(handled);
                if (t->getUpdate(true)) {
                    g.flags = tileOf(*t, 0).flags;
                    g.defocus = tileOf(*t, 0).defocus;
                }
                if (g.ok) {
                    t->setState(Task::FINALIZED);
                    t->reset();
                }
                g.state = t->state();
            };
            r.host.peer.pdaf_tiles = {validTile(1.5f)};
            run(okRun);
            r.host.peer.pdaf_tiles.clear();
            run(declined);
            taskAfterDecline = pool.getTask(0, 8) != nullptr;
            r.host.peer.pdaf_tiles = {validTile(2.0f)};
            r.host.peer.pdaf_status = 6;
            // The declined run dropped the client; a lookup within the
            // second finds none, so wait it out.
            ZIV_scheduler_pause(1100000);
            pool.getRPC(false);
            for (unsigned i = 0; i < 3; ++i)
                if (pool.task(i).state() == Task::IDLE && pool.task(i).channel() == 0) pool.task(i).reset();
            run(tornDown);
            taskAfterTearDown = pool.getTask(0, 9) != nullptr;
            runs = r.host.peer.pdaf_runs();
            pool.deinit();
        },
        5000000);
    EXPECT_TRUE(okRun.running);
    EXPECT_TRUE(okRun.signalled);
    EXPECT_TRUE(okRun.ok);
    EXPECT_FALSE(okRun.released);
    EXPECT_EQ(okRun.flags, PDAF::PixelEngine::VALID);
    EXPECT_FLOAT_EQ(okRun.defocus, 1.5f);
    EXPECT_EQ(okRun.state, Task::IDLE);
    EXPECT_TRUE(declined.signalled);
    EXPECT_FALSE(declined.ok);
    EXPECT_TRUE(declined.released);
    EXPECT_EQ(declined.state, Task::IDLE);
    EXPECT_TRUE(taskAfterDecline);
    EXPECT_TRUE(tornDown.running);
    EXPECT_FALSE(tornDown.ok);
    EXPECT_FALSE(taskAfterTearDown);
    EXPECT_EQ(runs, 3u);
}

// Aborting a running task cannot take its buffers back: released is false
// until the completion, which then gives no result and returns the task.
// In the blocking protocol a failed run gives no result either.
TEST(PdafTaskPool, AbortWhileRunningAndAFailedBlockingRunGiveNoResult) {
    Camera c;
    bool releasedAtAbort = true, ok = true, releasedAtEnd = false, blockingDone = true, blockingOk = false;
    Task::State end = Task::RUNNING, blockingState = Task::RUNNING;
    c.run(
        [&] {
            Remote r(c);
            Buffers b;
            TaskPool pool(3, PDAF::PixelEngine::REMOTE_NON_BLOCKING);
            pool.init(nullptr, 3, b.signals);
            b.hostInputs();
            r.host.peer.pdaf_tiles = {validTile(1.0f)};
            Task* t = bound(pool, 0, 1);
            CBuffer* in = b.input();
            t->process(PDAF::PixelEngine::kModeAFE, &in);
            t->abort(releasedAtAbort);
            signalled(t->doneSignal(), 1000000);
            t->handleSignal(t->doneSignal(), ok, releasedAtEnd);
            end = t->state();
            pool.protocol = PDAF::PixelEngine::REMOTE_BLOCKING;
            r.host.peer.pdaf_tiles.clear();  // declined: status 5
            Task* u = bound(pool, 0, 2);
            blockingDone = u->process(PDAF::PixelEngine::kModeAFE, &in);
            blockingState = u->state();
            ZIV_scheduler_pause(1100000);
            r.host.peer.pdaf_tiles = {validTile(1.0f)};
            Task* v = bound(pool, 0, 3);
            blockingOk = v && v->process(PDAF::PixelEngine::kModeAFE, &in);
            in->Release(false, false);
            pool.deinit();
        },
        5000000);
    EXPECT_FALSE(releasedAtAbort);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(releasedAtEnd);
    EXPECT_EQ(end, Task::IDLE);
    EXPECT_FALSE(blockingDone);
    EXPECT_EQ(blockingState, Task::IDLE);
    EXPECT_TRUE(blockingOk);
}

// kill waits at most a second for a host that does not answer, then the
// task is back in the pool; the late answer of that run is ignored.
TEST(PdafTaskPool, KillGivesUpOnASilentHostAfterOneSecond) {
    Camera c;
    uint64_t waitedUs = 0;
    Task::State state = Task::RUNNING;
    bool lateSignal = true, again = false;
    c.run(
        [&] {
            Remote r(c);
            Buffers b;
            TaskPool pool(3, PDAF::PixelEngine::REMOTE_NON_BLOCKING);
            pool.init(nullptr, 3, b.signals);
            b.hostInputs();
            r.host.peer.pdaf_tiles = {validTile(1.0f)};
            r.host.hold = true;
            Task* t = bound(pool, 0, 1);
            CBuffer* in = b.input();
            t->process(PDAF::PixelEngine::kModeAFE, &in);
            in->Release(false, false);
            const uint64_t t0 = TaskPool::NowUs();
            t->kill();
            waitedUs = TaskPool::NowUs() - t0;
            state = t->state();
            r.host.hold = false;
            T2hHost::Answer(&r.host);
            lateSignal = signalled(t->doneSignal(), 100000);
            again = bound(pool, 0, 2) != nullptr;
            pool.deinit();
        },
        5000000);
    EXPECT_GE(waitedUs, 1000000u);
    EXPECT_LT(waitedUs, 1100000u);
    EXPECT_EQ(state, Task::IDLE);
    EXPECT_FALSE(lateSignal);
    EXPECT_TRUE(again);
}

// ---- the filter

struct FilterRig {
    explicit FilterRig(Buffers& b, bool hostShared = false) {
        for (CPipe* p : {&caf[0], &caf[1], &depth[0], &depth[1], &toAfe[0], &toAfe[1]}) p->AttachFilter(&consumer);
        f = std::make_unique<CPDAF>("FlowPDAF", nullptr, 116, 6);
        for (unsigned long ch = 0; ch < 2; ++ch) {
            f->BindInput(ch, 0, CPDAF::kInAFE, &afe[ch]);
            f->BindInput(ch, 0, CPDAF::kInShiftMap, &pde[ch]);
            f->BindOutput(ch, 0, CPDAF::kOutCAF, &caf[ch]);
            f->BindOutput(ch, 0, CPDAF::kOutDepth, &depth[ch]);
            f->BindOutput(ch, 0, CPDAF::kOutAFEProc, &toAfe[ch]);
            f->BindBufferPool(ch, 0, 0, &results[ch]);
        }
        if (!hostShared)  // else the filter's start takes host-shared memory
            f->taskPool().initWith(f.get(), 3, const_cast<volatile unsigned long**>(signals()), b.memory(),
                                   b.updates.size());
        f->Start();
        for (unsigned long ch = 0; ch < 2; ++ch) f->ChannelStart(ch);
    }
    volatile unsigned long* const* signals() {
        for (unsigned long i = 0; i < 3; ++i) sig[i] = f->completionSignal(i);
        return sig;
    }
    ~FilterRig() {
        for (unsigned long ch = 0; ch < 2; ++ch) f->ChannelStop(ch, -1);
        f->Stop();
        drain();
        f.reset();
    }
    // The results posted so far on a channel, their buffers released.
    std::vector<CPDAFResult> take(unsigned long ch) {
        std::vector<CPDAFResult> out;
        ruzMsg m;
        while (caf[ch].Pend(&m, 0) == 0) {
            if (m.Kind() == eRuzMsgBuffers && m.BufferCount() == 1) {
                auto r = std::make_unique<CPDAFResult>();
                memcpy(r.get(), m.Buffers()[0]->BlockAddress(0), sizeof *r);
                out.push_back(*r);
                m.Buffers()[0]->Release(false, false);
            }
        }
        return out;
    }
    void drain() {
        for (unsigned long ch = 0; ch < 2; ++ch) {
            take(ch);
            ruzMsg m;
            while (depth[ch].Pend(&m, 0) == 0) {}
            while (toAfe[ch].Pend(&m, 0) == 0) {}
        }
    }
    // One AF-engine frame: [record, data], the record's engine windows set.
    void frame(Buffers& b, unsigned long ch, uint32_t number, uint32_t flashWord = 1, int16_t lens = 200,
               bool master = true, CBuffer* data = nullptr, const std::function<void(sMetaData&)>& edit = {}) {
        CBuffer* meta = b.meta.Get(0);
        auto* m = static_cast<sMetaData*>(meta->BlockAddress(0));
        memset(m, 0, sizeof *m);
        m->channel = ch;
        m->frameNumber = number;
        m->lensPosition = lens;
        m->analogGain = 256;
        m->aeFrameType = flashWord;
        m->aeMaster = master;
        m->lux = 200;
        m->frameRateQ8 = 30 << 8;
        const uint32_t window[4] = {0, 0, 4224, 3176};
        memcpy(m->afe.dmaWindow, window, sizeof window);
        memcpy(m->afe.procWindow, window, sizeof window);
        if (edit) edit(*m);
        meta->PayloadSet(sizeof *m);
        CBuffer* bufs[2] = {meta, data ? data : b.input()};
        ruzMsg msg;
        msg.SetBuffers(0, 2, bufs, 0, nullptr);
        afe[ch].Post(&msg, -1);
        for (CBuffer* k : bufs) k->Release(false, false);  // the pipe holds its own
        ZIV_scheduler_pause(20000);
    }
    // One shift map of the PDE filter: [map, record, record], the map of
    // 32 x 64 values (64 bytes a row) over the whole window, every value v
    // and the record's bias `bias`.
    void shiftMap(Buffers& b, unsigned long ch, uint32_t number, uint16_t v, uint16_t bias) {
        CBuffer* meta = b.meta.Get(0);
        auto* m = static_cast<sMetaData*>(meta->BlockAddress(0));
        memset(m, 0, sizeof *m);
        m->channel = ch;
        m->frameNumber = number;
        m->lensPosition = 100;
        m->analogGain = 256;
        m->aeFrameType = 1;
        m->aeMaster = 1;
        m->frameRateQ8 = 30 << 8;
        const uint16_t crop[4] = {0, 0, 4224, 3176};
        memcpy(m->crop, crop, sizeof crop);
        m->afe.hasShiftMap = 1;
        const uint16_t block[9] = {64, 0, 0, 4224, 3176, 32, 64, bias, 4096};
        memcpy(m->afe.shiftMap, block, sizeof block);
        meta->PayloadSet(sizeof *m);
        CBuffer* map = b.input();
        auto* values = static_cast<uint16_t*>(map->BlockAddress(0));
        for (unsigned i = 0; i < Buffers::kDataBytes / 2; ++i) values[i] = v;
        CBuffer* bufs[3] = {map, meta, meta};
        ruzMsg msg;
        msg.SetBuffers(0, 3, bufs, 0, nullptr);
        pde[ch].Post(&msg, -1);
        map->Release(false, false);
        meta->Release(false, false);
        ZIV_scheduler_pause(20000);
    }
    static constexpr unsigned long kResultBytes = CPDAFResult::kBytes;
    CPipe pde[2] = {{"PDEDxPDAF", nullptr, 8}, {"PDEDxPDAF", nullptr, 8}};
    CPipe afe[2] = {{"AFEProc2PDAF", nullptr, 8}, {"AFEProc2PDAF", nullptr, 8}};
    CPipe caf[2] = {{"ICPDAFToCAF", nullptr, 16}, {"ICPDAFToCAF", nullptr, 16}};
    CPipe depth[2] = {{"PDAFSpotDefocusToDepthProc", nullptr, 16}, {"PDAFSpotDefocusToDepthProc", nullptr, 16}};
    CPipe toAfe[2] = {{"PDAF2AFEProc", nullptr, 16}, {"PDAF2AFEProc", nullptr, 16}};
    // The last focus-area message to the AF-engine filter (empty: none).
    std::vector<uint8_t> lastFocusArea(unsigned long ch) {
        std::vector<uint8_t> last;
        ruzMsg m;
        while (toAfe[ch].Pend(&m, 0) == 0)
            if (m.Kind() == eRuzMsgData) last.assign(m.body, m.body + m.Length());
        return last;
    }
    CBufferPoolStatic results[2] = {{"PDAFMetadata", nullptr, 8, 1, &kResultBytes, &kAlign, &kZero},
                                    {"PDAFMetadata", nullptr, 8, 1, &kResultBytes, &kAlign, &kZero}};
    volatile unsigned long* sig[3] = {};
    CObject consumer{"Consumer", nullptr};  // the test reads the outputs
    std::unique_ptr<CPDAF> f;
};

const PDAF::SensorUnit kUnit = {};
PDAF::Sensor sensorOf(int32_t id) { return {PDAF::SensorDescr::Get(id), &kUnit, {0, 0, 4224, 3176}, 1, 1}; }

// The filter announces its own creation (event 281), not the focus
// filter's.
TEST(PdafFilter, ItsCreationIsTheFiltersOwnEvent) {
    Camera c;
    std::vector<std::string> names;
    c.run([&] { names = ProfiledEvents([] { CPDAF f("FlowPDAF", nullptr, 116, 6); }); });
    EXPECT_EQ(names, (std::vector<std::string>{"PDAF_CREATED"}));
}

// Channel 0 configured with descriptor 4: its configuration publishes the
// channel's (not available) output once, then every AF-engine frame one
// result with status NO_DATA and the frame's number; an unconfigured
// channel's frames, and a frame without its data, are released without a
// result.
TEST(PdafFilter, OneNoDataResultPerAfeFrameOfAConfiguredChannel) {
    Camera c;
    std::vector<CPDAFResult> ch0, ch1;
    bool enabled0 = false, enabled1 = true;
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            enabled0 = r.f->isEnabled(0);
            enabled1 = r.f->isEnabled(1);
            for (uint32_t n = 1; n <= 4; ++n) r.frame(b, 0, 100 + n);
            r.frame(b, 1, 7);
            CBuffer* alone = b.meta.Get(0);
            ruzMsg msg;
            msg.SetBuffers(0, 1, &alone, 0, nullptr);
            r.afe[0].Post(&msg, -1);
            alone->Release(false, false);
            ZIV_scheduler_pause(20000);
            ch0 = r.take(0);
            ch1 = r.take(1);
        },
        3000000);
    EXPECT_TRUE(enabled0);
    EXPECT_FALSE(enabled1);
    ASSERT_EQ(ch0.size(), 5u);  // the configuration's, then one per frame
    EXPECT_EQ(ch0[0].status(), PDAF::NA);
    for (uint32_t n = 1; n <= 4; ++n) {
        EXPECT_EQ(ch0[n].status(), PDAF::NO_DATA) << n;
        EXPECT_EQ(ch0[n].Get<uint32_t>(CPDAFResult::kFrame), 100 + n);
        EXPECT_EQ(ch0[n].Get<uint64_t>(CPDAFResult::kChannel), 0u);
        EXPECT_EQ(ch0[n].focusPos(), 200);
        EXPECT_EQ(ch0[n].Get<uint16_t>(CPDAFResult::kDebug), 0);  // no debug metadata: version 0
    }
    EXPECT_TRUE(ch1.empty());
}

// A frame the channel skips (its bypass flag set) logs its "OUT" line with
// the frame record's values: "DROPPED", its frame number, lens position
// and lens flag ("/").
TEST(PdafFilter, ADroppedFramesLineShowsTheRecordsLensFlag) {
    Camera c;
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.f->PropertyWrite(0, 1923, 1u << 4, -1);
            r.frame(b, 0, 42, 1, 123, true, nullptr, [](sMetaData& m) { m.afLensFlag = 1, m.pdaf.bypass[0] = 1; });
        },
        3000000);
    EXPECT_EQ(Camera::count("PDAF:CH0 OUT #0000042 DROPPED  123 > "), 1u);
    EXPECT_EQ(Camera::count("% -/"), 1u);
}

// With recordedROIs bit 0 every published result shows its in-focus
// rectangles on the ROI service's display 1 (window 0's pixels mapped to
// the overlay, as fractions of window 2: here one 4224 x 3176 frame no
// stage crops, so each entry is its rectangle in thousandths / 1000), the
// first coded 40; another mask sets an empty node; 0 leaves the display.
TEST(PdafFilter, PublishedRegionsReachTheRoiDisplay) {
    Camera c;
    std::vector<sROIDisplayNode> nodes;
    std::vector<CPDAFResult> results;
    c.run(
        [&] {
            CProcWindowService windows{"ProcWin", nullptr, 6};
            CROIService roi{"ROI", nullptr, 4, 0};
            windows.SensorCfgSet(0, 0, 4224, 3176, false, false);
            CProcWindowService::sRect rects[CProcWindowService::kRects];
            CProcWindowService::sSize sizes[CProcWindowService::kSizes];
            for (auto& q : rects) q = {0, 0, 4224, 3176};
            for (auto& z : sizes) z = {4224, 3176};
            windows.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            for (uint32_t mask : {1u, 2u, 0u}) {
                r.f->PropertyWrite(0, 1926, mask, -1);
                r.frame(b, 0, 10 + mask);
                sROIDisplayNode n{};
                roi.DisplayGetNode(0, 1, &n);
                nodes.push_back(n);
            }
            results = r.take(0);
        },
        3000000);
    ASSERT_EQ(nodes.size(), 3u);
    ASSERT_GE(results.size(), 3u);
    auto word = [](const sROIDisplayNode& n, uint32_t at) {
        uint32_t v;
        memcpy(&v, n.bytes + at, 4);
        return v;
    };
    EXPECT_EQ(word(nodes[0], 8), 11u);  // the result's frame
    ASSERT_GE(word(nodes[0], sROIDisplayNode::kCountAt), 1u);
    const CPDAFResult& shown = results[results.size() - 3];
    const auto rect = shown.Get<PDAF::Rect>(CPDAFResult::kRegionRects);
    ASSERT_GT(rect.w, 0);
    float v[4];
    memcpy(v, nodes[0].bytes + sROIDisplayNode::kRectsAt, sizeof v);
    EXPECT_NEAR(v[0], rect.x / 1000.0f, 1e-3f);
    EXPECT_NEAR(v[1], rect.y / 1000.0f, 1e-3f);
    EXPECT_NEAR(v[2], rect.w / 1000.0f, 1e-3f);
    EXPECT_NEAR(v[3], rect.h / 1000.0f, 1e-3f);
    EXPECT_EQ(word(nodes[0], sROIDisplayNode::kRectsAt + 16), 40u);
    EXPECT_EQ(word(nodes[1], 8), 12u);
    EXPECT_EQ(word(nodes[1], sROIDisplayNode::kCountAt), 0u);
    EXPECT_EQ(word(nodes[2], 8), 12u);  // untouched by the last result
}

// The display node's rectangles on a 2000 x 1000 frame no stage crops:
// a rectangle that cannot be mapped (no size) takes the one used before
// it shrunk by 10 on each side when that one is larger than 20 x 20, else
// it is left out; with mask bit 0 clear the node is empty.
TEST(PdafFilter, RegionDisplayNodeBorrowsOrDropsACollapsedRectangle) {
    struct Case {
        PDAF::Rect r0;
        uint32_t mask, count;
        float second[4];  // the second entry, when there is one
        uint32_t code;
    };
    const Case cases[] = {
        // The third (no size either) borrows the second in turn.
        {{100, 100, 500, 500}, 1, 3, {210.0f / 2000, 110.0f / 1000, 980.0f / 2000, 480.0f / 1000}, 27},
        {{100, 100, 11, 500}, 1, 2, {210.0f / 2000, 110.0f / 1000, 2.0f / 2000, 480.0f / 1000}, 27},
        {{100, 100, 10, 500}, 1, 1, {}, 0},   // 20 pixels wide: nothing to borrow
        {{100, 100, 500, 20}, 1, 1, {}, 0},   // 20 pixels high
        {{100, 100, 0, 0}, 1, 0, {}, 0},      // neither maps
        {{100, 100, 500, 500}, 2, 0, {}, 0},  // bit 0 clear
    };
    Camera c;
    std::vector<sROIDisplayNode> nodes;
    bool without = true;
    c.run([&] {
        sROIDisplayNode n{};
        without = CPDAF::RegionDisplayNode(0, 5, PDAF::InFocusRegion{}, 1, n);
        CProcWindowService windows{"ProcWin", nullptr, 6};
        windows.SensorCfgSet(0, 0, 2000, 1000, false, false);
        CProcWindowService::sRect rects[CProcWindowService::kRects];
        CProcWindowService::sSize sizes[CProcWindowService::kSizes];
        for (auto& q : rects) q = {0, 0, 2000, 1000};
        for (auto& z : sizes) z = {2000, 1000};
        windows.ProcWindowSet(0, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
        for (const Case& k : cases) {
            PDAF::InFocusRegion region{};
            region.rects[0] = k.r0;
            region.rects[1] = {300, 300, 0, 0};
            CPDAF::RegionDisplayNode(0, 5, region, k.mask, n);
            nodes.push_back(n);
        }
    });
    EXPECT_FALSE(without);
    ASSERT_EQ(nodes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        uint64_t count;
        memcpy(&count, nodes[i].bytes + sROIDisplayNode::kCountAt, 8);
        EXPECT_EQ(count, k.count) << i;
        if (count < 2) continue;
        float v[4];
        uint32_t code;
        memcpy(v, nodes[i].bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes, sizeof v);
        memcpy(&code, nodes[i].bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes + 16, 4);
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(v[j], k.second[j], 1e-6f) << i << " " << j;
        EXPECT_EQ(code, k.code) << i;
    }
}

// Behaviour 6 (all): channel 0 without usable phase detection (a tap
// region with no tile to trust) forces every
// configured channel's result to NO_DATA with the goal at the position and
// no percentages, and every channel controller is forced.
TEST(PdafFilter, AllBehaviourWithTheMasterUnavailableGivesNoDataEverywhere) {
    Camera c;
    std::vector<CPDAFResult> ch0, ch1;
    bool forced0 = false, forced1 = false;
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.f->configure(1, sensorOf(PDAF::AR_IMX613_2x1HHC));
            r.take(0);
            r.take(1);
            // Channel 0 looks at a tap region without tiles to trust: not
            // available (the correlation watcher does not run on taps).
            sCIspRectNormalized w[16] = {};
            uint8_t weights[16] = {};
            w[5] = {400, 400, 200, 200};
            weights[5] = 1;
            r.f->setUserDefinedROI(0, w, weights, true);
            r.f->setMultiCamBehavior(ALL);
            r.frame(b, 0, 11);
            r.frame(b, 1, 12);
            ch0 = r.take(0);
            ch1 = r.take(1);
            forced0 = r.f->channel(0)->controller.forced;
            forced1 = r.f->channel(1)->controller.forced;
        },
        3000000);
    ASSERT_EQ(ch0.size(), 2u);  // every frame publishes both channels
    ASSERT_EQ(ch1.size(), 2u);
    for (const CPDAFResult& r : {ch0[1], ch1[1]}) {
        EXPECT_EQ(r.status(), PDAF::NO_DATA);
        EXPECT_EQ(r.focusPosGoal(), r.focusPos());
        EXPECT_EQ(r.Get<uint16_t>(CPDAFResult::kValidPercent), 0);
        EXPECT_EQ(r.Get<uint16_t>(CPDAFResult::kSecondPercent), 0);
        EXPECT_EQ(r.bytes[CPDAFResult::kFocusStable], 0);
    }
    EXPECT_TRUE(forced0);
    EXPECT_TRUE(forced1);
}

// A host-run update: the frame publishes the channel's output at once, the
// host's completion signals the filter, which publishes the decision; the
// task returns to the pool.
TEST(PdafFilter, TheHostsCompletionSignalsTheFilterAndTheTaskReturns) {
    Camera c;
    std::vector<CPDAFResult> got;
    uint32_t runs = 0;
    bool idle = false;
    c.run(
        [&] {
            Remote host(c);
            host.host.peer.pdaf_tiles = {validTile(0.5f)};
            Buffers b;
            b.hostInputs();
            FilterRig r(b, true);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.frame(b, 0, 21);
            ZIV_scheduler_pause(50000);
            got = r.take(0);
            runs = host.host.peer.pdaf_runs();
            idle = true;
            for (unsigned i = 0; i < 3; ++i) idle = idle && r.f->taskPool().task(i).state() == Task::IDLE;
        },
        3000000);
    EXPECT_EQ(runs, 1u);
    ASSERT_EQ(got.size(), 3u);             // the configuration's, the frame's, the completion's
    EXPECT_EQ(got[1].status(), PDAF::NA);  // still running on the host
    EXPECT_EQ(got[2].status(), PDAF::NO_DATA);
    EXPECT_EQ(got[2].Get<uint32_t>(CPDAFResult::kFrame), 21u);
    EXPECT_TRUE(idle);
}

// The commands: an opcode past 10 is refused; focus hints count to 9 and
// a channel whose hint bit is clear restarts at 0; two hints posted back
// to back both count (each post is copied); the union of the weighted
// windows is the focus rectangle, one or sixteen of them a tap.
TEST(PdafFilter, CommandsHintsAndUserRegions) {
    Camera c;
    int refused = 0;
    std::vector<uint64_t> hints;
    uint8_t oneType = 0, twoType = 0, allType = 0;
    PDAF::Rect two = {};
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            refused = r.f->CmdProcessor(11, 0, 0, nullptr);
            EXPECT_EQ(r.f->setUserDefinedROI(0, nullptr, std::vector<uint8_t>(16, 1).data(), true), -1);
            EXPECT_EQ(r.f->setUserDefinedROI(0, std::vector<sCIspRectNormalized>(16).data(), nullptr, true), -1);
            for (int i = 0; i < 11; ++i) {
                r.f->focusHint(0);
                if (i == 0) r.f->focusHint(0);  // back to back
                ZIV_scheduler_pause(1000);
                hints.push_back(r.f->hintCount(0));
            }
            sCIspRectNormalized w[16] = {};
            uint8_t weights[16] = {};
            w[3] = {100, 100, 50, 50};
            weights[3] = 1;
            r.f->setUserDefinedROI(0, w, weights, true);
            oneType = r.f->afRectType(0);
            w[9] = {300, 400, 100, 20};
            weights[9] = 2;
            r.f->setUserDefinedROI(0, w, weights, true);
            twoType = r.f->afRectType(0);
            two = r.f->afRect(0);
            for (uint8_t& k : weights) k = 1;
            r.f->setUserDefinedROI(0, w, weights, true);
            allType = r.f->afRectType(0);
        },
        3000000);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(hints, (std::vector<uint64_t>{2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}));
    EXPECT_EQ(oneType, PDAF::ROI_TAP);
    EXPECT_EQ(twoType, PDAF::ROI_DEFAULT);
    EXPECT_EQ(allType, PDAF::ROI_TAP);
    EXPECT_EQ(two.x, 100);
    EXPECT_EQ(two.y, 100);
    EXPECT_EQ(two.w, 300);
    EXPECT_EQ(two.h, 320);
}

// The frame's flash word is the exposure's frame type: 0 and 1 are normal
// frames (0 as PREFLASH, as the rule reads, would suspend every channel on
// the capture's frames, which carry 0), 2 and 4 pre-flash, 6 main flash.
// The frame description's noise terms are the sensor noise model's third,
// second and first words in 16.16 (defaults, and a warning only without a
// model, when they are 0); its gravity angles are those of the newest
// sample made unit length (the service keeps m/s^2), zero without one.
TEST(PdafChannel, FrameNoiseTermsAndGravityAngles) {
    Camera c;
    PDAF::FrameInfo none{}, zero{}, model{}, readNoise{}, gravity{};
    size_t warnings[2] = {};
    c.run([&] {
        PDAF::ROIManager roi;
        PDAF::Channel ch(1, roi);
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        sMetaData md{};
        md.channel = 1;
        fwtest::gPrinted.clear();
        ch.makeFrameInfo(md, nullptr, nullptr, none);
        warnings[0] = Camera::count("PDAF noise model not found for channel 1");
        CNoiseModel noise("NoiseModel", nullptr, 6);
        ch.makeFrameInfo(md, nullptr, nullptr, zero);
        const sSensorNoiseModel m = {{0x2000, 0x20000, 0x40000, 0}};
        noise.SensorNoiseModelSet(1, 0x405, &m, 0, false);
        ch.makeFrameInfo(md, nullptr, nullptr, model);
        const sSensorNoiseModel a = {{0, 0, 0x40000, 0}};  // the read-noise term alone is a model
        noise.SensorNoiseModelSet(1, 0x405, &a, 0, false);
        ch.makeFrameInfo(md, nullptr, nullptr, readNoise);
        warnings[1] = Camera::count("PDAF noise model not found");
        CMotionService motion("Motion", nullptr, 0, 0);
        sMotionDataMeta s{};
        s.packetType = 2;
        s.gravity[1] = -9.8f;
        ASSERT_EQ(motion.AddMotionData(&s), 0);
        ch.makeFrameInfo(md, nullptr, nullptr, gravity);
    });
    EXPECT_EQ(warnings[0], 1u);
    EXPECT_EQ(warnings[1], 1u);
    for (const PDAF::FrameInfo* f : {&none, &zero}) {
        EXPECT_FLOAT_EQ(f->noise[0], 1.0f);
        EXPECT_FLOAT_EQ(f->noise[1], 1.0f);
        EXPECT_FLOAT_EQ(f->noise[2], 0.1f);
        for (float a : f->gravityAngle) EXPECT_EQ(a, 0.0f);
    }
    EXPECT_FLOAT_EQ(model.noise[0], 4.0f);
    EXPECT_FLOAT_EQ(model.noise[1], 2.0f);
    EXPECT_FLOAT_EQ(model.noise[2], 0.125f);
    EXPECT_FLOAT_EQ(readNoise.noise[0], 4.0f);
    EXPECT_FLOAT_EQ(readNoise.noise[1], 0.0f);
    EXPECT_FLOAT_EQ(readNoise.noise[2], 0.0f);
    EXPECT_NEAR(gravity.gravityAngle[0], 90.0f, 1e-3f);
    EXPECT_NEAR(gravity.gravityAngle[1], 180.0f, 1e-3f);
    EXPECT_NEAR(gravity.gravityAngle[2], 90.0f, 1e-3f);
}

TEST(PdafChannel, FlashWordsOfNormalPreflashAndMainFlashFrames) {
    Camera c;
    std::vector<uint8_t> states;
    c.run([&] {
        PDAF::ROIManager roi;
        PDAF::Channel ch(0, roi);
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        sMetaData md{};
        PDAF::FrameInfo f;
        for (const uint32_t w : {0u, 1u, 2u, 3u, 4u, 6u, 7u}) {
            md.aeFrameType = w;
            ch.makeFrameInfo(md, nullptr, nullptr, f);
            states.push_back(f.flashState);
        }
    });
    EXPECT_EQ(states, (std::vector<uint8_t>{PDAF::FLASH_OFF, PDAF::FLASH_OFF, PDAF::FLASH_PREFLASH, PDAF::FLASH_OFF,
                                            PDAF::FLASH_PREFLASH, PDAF::FLASH_STROBE, PDAF::FLASH_OFF}));
}

// The lens of a frame is the lens service's last move at or before the
// frame's time, also when that move ended long before it (the lens rests
// there): only a frame older than every record reads the frame record's
// own position.
TEST(PdafChannel, TheFramesLensIsTheLastMoveBeforeIt) {
    Camera c;
    std::vector<uint16_t> positions, goals;
    c.run([&] {
        CLensService ls("lens", nullptr, 0, 0);
        PDAF::ROIManager roi;
        PDAF::Channel ch(0, roi);
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        auto move = [&](uint64_t at, uint16_t start, uint16_t target) {
            _sLenPositionZ z = {};
            z.start = start, z.target = target, z.timestamp = at;
            ASSERT_EQ(ls.AddLenZPos(&z, 0), 0);
        };
        move(1000, 0, 40);
        move(1100, 40, 40);
        move(5000, 40, 88);
        sMetaData md{};
        md.lensPosition = 7;
        PDAF::FrameInfo f;
        for (const uint64_t t : {500ull, 1050ull, 4000ull, 5000ull, 900000ull}) {
            md.timeStamp = t;
            ch.makeFrameInfo(md, nullptr, nullptr, f);
            positions.push_back(f.focusPos);
            goals.push_back(f.focusPosGoal);
        }
    });
    EXPECT_EQ(positions, (std::vector<uint16_t>{7, 0, 40, 40, 40}));
    EXPECT_EQ(goals, (std::vector<uint16_t>{7, 40, 40, 88, 88}));
}

// Each AF-engine frame tells the AF-engine filter the channel's focus area
// and vertical mode with that mode's focus window: mode 0 by default (the
// first window, 2560 x 1920 on descriptor 4), 1 once property 1931 asks
// for it (the second window, none).
TEST(PdafFilter, TheAfeFilterIsToldTheVerticalModeAndItsWindow) {
    Camera c;
    std::vector<uint8_t> first, second;
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.frame(b, 0, 1);
            first = r.lastFocusArea(0);
            r.f->PropertyWrite(0, 1931, 1, -1);
            r.frame(b, 0, 2);
            second = r.lastFocusArea(0);
        },
        3000000);
    ASSERT_EQ(first.size(), CPDAF::kFocusAreaBytes);
    ASSERT_EQ(second.size(), CPDAF::kFocusAreaBytes);
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(first.data(), 16), 0u);
    EXPECT_EQ(camera_bytes::Arg<int32_t>(first.data(), 20), 2560);
    EXPECT_EQ(camera_bytes::Arg<int32_t>(first.data(), 24), 1920);
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(second.data(), 16), 1u);
    EXPECT_EQ(camera_bytes::Arg<int32_t>(second.data(), 20), 0);
}

// A region of a single tile row is updated like any other.
TEST(PdafChannel, ARegionOfOneTileRowRuns) {
    Camera c;
    int code = -1;
    int32_t rows = -1;
    c.run([&] {
        Buffers b;
        TaskPool pool(3, PDAF::PixelEngine::LOCAL);
        pool.initWith(nullptr, 3, b.signals, b.memory(), b.updates.size());
        PDAF::ROIManager roi;
        PDAF::Channel ch(0, roi);
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        PDAF::FrameInfo f = {};
        f.pdafAllowed = 1;
        f.afe.dataRect = {0, 0, 4224, 3176};
        f.afe.activeRect = {0, 1540, 4224, 96};  // a band through the centre
        f.focusPos = 100;
        CBuffer* in = b.input();
        code = ch.process(f, PDAF::PixelEngine::kModeAFE, &in, pool);
        in->Release(false, false);
        rows = ch.scene().regions[0].tiles.y;
        pool.deinit();
    });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(code, PDAF::Channel::kDone);
}

// Shift maps on the PDE filter's pin run the engine's shift-map mode: the
// results say so; while a shift map served the channel in the last 500 ms,
// the AF-engine frames of shift-map frames rest (no result), and others
// still run. A shift map without its record is released with no result.
TEST(PdafFilter, ShiftMapsRunTheirModeAndTheAfeFramesOfShiftMapFramesRest) {
    Camera c;
    std::vector<uint8_t> flags;
    size_t afterShiftMapFrame = 99, afterPlainFrame = 0, withoutRecord = 0;
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.take(0);
            for (uint32_t n = 1; n <= 8; ++n) r.shiftMap(b, 0, n, 300, 300);
            for (const CPDAFResult& x : r.take(0)) flags.push_back(x.bytes[CPDAFResult::kShiftMap]);
            CBuffer* meta = b.meta.Get(0);
            auto* m = static_cast<sMetaData*>(meta->BlockAddress(0));
            r.frame(b, 0, 9);  // a plain frame: it runs
            afterPlainFrame = r.take(0).size();
            memset(m, 0, sizeof *m);
            meta->Release(false, false);
            // The same frame marked as having a shift map rests.
            CBuffer* rec = b.meta.Get(0);
            auto* mm = static_cast<sMetaData*>(rec->BlockAddress(0));
            memset(mm, 0, sizeof *mm);
            mm->channel = 0;
            mm->frameNumber = 10;
            mm->aeFrameType = 1;
            mm->aeMaster = 1;
            mm->afe.hasShiftMap = 1;
            const uint32_t window[4] = {0, 0, 4224, 3176};
            memcpy(mm->afe.dmaWindow, window, sizeof window);
            memcpy(mm->afe.procWindow, window, sizeof window);
            rec->PayloadSet(sizeof *mm);
            CBuffer* bufs[2] = {rec, b.input()};
            ruzMsg msg;
            msg.SetBuffers(0, 2, bufs, 0, nullptr);
            r.afe[0].Post(&msg, -1);
            for (CBuffer* k : bufs) k->Release(false, false);
            ZIV_scheduler_pause(20000);
            afterShiftMapFrame = r.take(0).size();
            // A map alone.
            CBuffer* map = b.input();
            CBuffer* one[1] = {map};
            ruzMsg lone;
            lone.SetBuffers(0, 1, one, 0, nullptr);
            r.pde[0].Post(&lone, -1);
            map->Release(false, false);
            ZIV_scheduler_pause(20000);
            withoutRecord = r.take(0).size();
        },
        3000000);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.back(), 1u);
    EXPECT_EQ(afterPlainFrame, 1u);
    EXPECT_EQ(afterShiftMapFrame, 0u);
    EXPECT_EQ(withoutRecord, 0u);
}

// ---- the focus map

// A frame asking for the map, the AF engine's data over the whole window.
PDAF::FrameInfo mapFrame(uint16_t lens, uint32_t index) {
    PDAF::FrameInfo f = {};
    f.pdafAllowed = 1;
    f.focusMapRequest = 1;
    f.afe.dataRect = f.afe.activeRect = {0, 0, 4224, 3176};
    f.focusPos = lens;
    f.frameIndex = index;
    f.crop = {0, 0, 4224, 3176};
    return f;
}

// A finished map update of a 4 x 2 grid: the chunk's columns, the lens,
// the context's defocus gain and its tiles' results.
std::vector<uint8_t> mapUpdate(int32_t first, int32_t width, uint16_t lens, float gain,
                               const std::vector<PDAF::PixelEngine::TileResult>& tiles) {
    using camera_bytes::Put;
    std::vector<uint8_t> u(PDAF::update::kBytes, 0);
    const int32_t t[4] = {first, 0, width, 2};
    for (int i = 0; i < 4; ++i) Put<int32_t>(u.data(), PDAF::update::kTiles + 4 * i, t[i]);
    Put(u.data(), PDAF::update::kRegionRect, PDAF::Rect{1088, 820, 2048, 1536});
    Put<int32_t>(u.data(), PDAF::update::kTileSize, 512);
    Put<int32_t>(u.data(), PDAF::update::kTileSize + 4, 768);
    Put<int32_t>(u.data(), PDAF::update::kRegionTiles, 4);
    Put<int32_t>(u.data(), PDAF::update::kRegionTiles + 4, 2);
    PDAF::FrameInfo f = mapFrame(lens, 9);
    memcpy(u.data() + PDAF::update::kFrameInfo, &f, sizeof f);
    uint8_t* c = u.data() + PDAF::update::kContext;
    Put<float>(c, ctx::kDefocusGain, gain);
    Put<float>(c, ctx::kDefocusScale, 1.5f);
    for (size_t i = 0; i < tiles.size(); ++i)
        memcpy(c + ctx::kOutput + PDAF::PixelEngine::out::kTiles + sizeof tiles[0] * i, &tiles[i], sizeof tiles[0]);
    return u;
}

PDAF::PixelEngine::TileResult mapTile(float defocus, int32_t weight, uint32_t count, uint8_t flags, float gainError) {
    PDAF::PixelEngine::TileResult r = {};
    r.defocus = defocus;
    r.weight = static_cast<uint32_t>(weight);
    r.count = count;
    r.flags = flags;
    r.gainError = gainError;
    return r;
}

std::vector<uint8_t> cellOf(const PDAF::Channel& ch, int i) {
    const uint8_t* p = ch.focusMap() + 48 + 8 * i;
    return std::vector<uint8_t>(p, p + 8);
}

int16_t defocusOf(const PDAF::Channel& ch, int i) { return camera_bytes::Arg<int16_t>(ch.focusMap(), 48 + 8 * i); }

// Frames asking for the map measure it one chunk at a time in slot 2 on
// the pool's task; a frame whose AF-engine mode differs, or whose data miss
// the map's window, leaves the block alone and takes no task; a frame not
// asking clears it, and so does a reset (the next map starts at column 0).
TEST(PdafFocusMap, ChunksOnRequestedFramesAndWhatLeavesTheBlock) {
    Camera c;
    std::vector<int> codes;
    std::vector<bool> valid, unchanged, slotFree;
    std::vector<uint8_t> columns, firstColumns, widths;
    unsigned rows = 0;
    uint32_t index = 0;
    uint16_t lens = 0, window[2] = {};
    c.run([&] {
        Buffers b;
        TaskPool pool(3, PDAF::PixelEngine::LOCAL);
        pool.initWith(nullptr, 3, b.signals, b.memory(), b.updates.size());
        PDAF::ROIManager roi;
        PDAF::Channel ch(0, roi);
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        CBuffer* in = b.input();
        codes.push_back(ch.processFocusMap(mapFrame(120, 7), PDAF::PixelEngine::kModeAFE, &in, pool));
        valid.push_back(ch.focusMapValid());
        slotFree.push_back(ch.slot(PDAF::Channel::kSlotFocusMap) == nullptr);
        index = camera_bytes::Arg<uint32_t>(ch.focusMap(), 4);
        lens = camera_bytes::Arg<uint16_t>(ch.focusMap(), 8);
        window[0] = camera_bytes::Arg<uint16_t>(ch.focusMap(), 10);
        window[1] = camera_bytes::Arg<uint16_t>(ch.focusMap(), 12);
        columns.push_back(ch.focusMap()[34]);
        rows = ch.focusMap()[35];
        firstColumns.push_back(ch.focusMap()[36]);
        widths.push_back(ch.focusMap()[38]);
        // The next chunk moves on along the columns.
        ch.processFocusMap(mapFrame(120, 8), PDAF::PixelEngine::kModeAFE, &in, pool);
        firstColumns.push_back(ch.focusMap()[36]);
        std::vector<uint8_t> before(ch.focusMap(), ch.focusMap() + PDAF::Channel::kFocusMapBytes);
        PDAF::FrameInfo other = mapFrame(120, 10);
        other.afe.rowPhaseMode = 1;
        codes.push_back(ch.processFocusMap(other, PDAF::PixelEngine::kModeAFE, &in, pool));
        unchanged.push_back(memcmp(before.data(), ch.focusMap(), before.size()) == 0);
        slotFree.push_back(ch.slot(PDAF::Channel::kSlotFocusMap) == nullptr);
        PDAF::FrameInfo outside = mapFrame(120, 11);
        outside.afe.dataRect = {0, 0, 256, 256};  // no tile of the centred map
        codes.push_back(ch.processFocusMap(outside, PDAF::PixelEngine::kModeAFE, &in, pool));
        unchanged.push_back(memcmp(before.data(), ch.focusMap(), before.size()) == 0);
        slotFree.push_back(ch.slot(PDAF::Channel::kSlotFocusMap) == nullptr);
        PDAF::FrameInfo none = mapFrame(120, 12);
        none.focusMapRequest = 0;
        ch.processFocusMap(none, PDAF::PixelEngine::kModeAFE, &in, pool);
        valid.push_back(ch.focusMapValid());
        // One tile a chunk: columns as narrow as the chunks go.
        ch.focusMapMaxWorkload = 0;
        ch.processFocusMap(mapFrame(120, 13), PDAF::PixelEngine::kModeAFE, &in, pool);
        widths.push_back(ch.focusMap()[38]);
        firstColumns.push_back(ch.focusMap()[36]);
        ch.processFocusMap(mapFrame(120, 14), PDAF::PixelEngine::kModeAFE, &in, pool);
        firstColumns.push_back(ch.focusMap()[36]);
        ch.reset();
        valid.push_back(ch.focusMapValid());
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        ch.focusMapMaxWorkload = 0;
        ch.processFocusMap(mapFrame(120, 15), PDAF::PixelEngine::kModeAFE, &in, pool);
        firstColumns.push_back(ch.focusMap()[36]);
        in->Release(false, false);
        pool.deinit();
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(valid, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(unchanged, (std::vector<bool>{true, true}));
    EXPECT_EQ(slotFree, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(lens, 120u);
    EXPECT_EQ(window[0], 4224u);
    EXPECT_EQ(window[1], 3176u);
    ASSERT_EQ(columns.size(), 1u);
    // The 2048 x 1536 map in 13 x 10 tiles (at most 512); the tuning's 32
    // tiles a chunk give three columns, one tile a chunk a column.
    EXPECT_EQ(columns[0], 13u);
    EXPECT_EQ(rows, 10u);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0], 3u);
    EXPECT_EQ(widths[1], 1u);
    ASSERT_EQ(firstColumns.size(), 5u);
    EXPECT_EQ(firstColumns[0], 0u);
    EXPECT_EQ(firstColumns[1], widths[0]);
    EXPECT_EQ(firstColumns[3], (firstColumns[2] + 1) % columns[0]);  // one column further
    EXPECT_EQ(firstColumns[4], 0u);                                  // the reset starts at column 0
}

// A map chunk run on the host keeps slot 2 until its completion comes;
// the completion stores the host's tiles as cells and frees the slot, while
// the region update of slot 0 is free to run beside it.
TEST(PdafFocusMap, AChunkOnTheHostIsStoredWhenItsCompletionComes) {
    Camera c;
    int code = -1;
    bool busy = false, handled = false, done = false, freed = false, valid = false, staleStored = true;
    std::vector<uint8_t> first;
    c.run(
        [&] {
            Remote r(c);
            Buffers b;
            TaskPool pool(3, PDAF::PixelEngine::REMOTE_NON_BLOCKING);
            pool.init(nullptr, 3, b.signals);
            b.hostInputs();
            PDAF::ROIManager roi;
            PDAF::Channel ch(0, roi);
            ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.host.peer.pdaf_tiles = {validTile(1.5f)};
            CBuffer* in = b.input();
            code = ch.processFocusMap(mapFrame(120, 3), PDAF::PixelEngine::kModeAFE, &in, pool);
            in->Release(false, false);
            Task* t = ch.slot(PDAF::Channel::kSlotFocusMap);
            busy = t != nullptr && !ch.focusMapValid();
            if (t && signalled(t->doneSignal(), 1000000)) handled = ch.handleSignal(t->doneSignal(), done);
            freed = ch.slot(PDAF::Channel::kSlotFocusMap) == nullptr;
            valid = ch.focusMapValid();
            first = cellOf(ch, 0);
            // A completion that comes after the frames stopped asking for
            // the map stores nothing: the map stays cleared.
            in = b.input();
            ch.processFocusMap(mapFrame(120, 4), PDAF::PixelEngine::kModeAFE, &in, pool);
            t = ch.slot(PDAF::Channel::kSlotFocusMap);
            PDAF::FrameInfo stop = mapFrame(120, 5);
            stop.focusMapRequest = 0;
            ch.processFocusMap(stop, PDAF::PixelEngine::kModeAFE, &in, pool);
            in->Release(false, false);
            bool late = false;
            if (t && signalled(t->doneSignal(), 1000000)) ch.handleSignal(t->doneSignal(), late);
            staleStored = ch.focusMapValid();
            pool.deinit();
        },
        5000000);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(done);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(valid);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_NE(first[0] | first[1] << 8, 0);  // the host's 1.5 steps
    EXPECT_EQ(first[4], 1u);                 // valid
    EXPECT_FALSE(staleStored);
}

// Cells from the tile results: defocus x 256 / defocusGain rounded half
// away from zero and clamped, weight / 64 and count / 8 rounded up (a
// negative weight 0), the valid, no-texture and source bytes, the gain
// error x 800; a lens move of +4 with defocusGain 2 takes 512 off every
// stored cell before the new chunk is written, and defocusGain 0 stores
// defocus x 256.
TEST(PdafFocusMap, CellsAndTheLensMoveOfStoredCells) {
    using PDAF::PixelEngine::NO_TEXTURE;
    using PDAF::PixelEngine::VALID;
    Camera c;
    std::vector<std::vector<uint8_t>> cells;
    std::vector<int16_t> moved, gainless;
    uint8_t subset[4] = {};
    bool carried = false;
    uint8_t invalidHead[2] = {};
    std::vector<int16_t> unreadable;
    uint8_t unreadableGain = 0;
    c.run([&] {
        Buffers b;
        TaskPool pool(3, PDAF::PixelEngine::LOCAL);
        pool.initWith(nullptr, 3, b.signals, b.memory(), b.updates.size());
        PDAF::ROIManager roi;
        PDAF::Channel ch(0, roi);
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        CBuffer* in = b.input();
        ch.processFocusMap(mapFrame(100, 1), PDAF::PixelEngine::kModeAFE, &in, pool);  // the map active
        in->Release(false, false);
        const std::vector<PDAF::PixelEngine::TileResult> tiles = {mapTile(1.5f, 100, 9, VALID | 0x80, 0.1f),
                                                                  mapTile(-1.0f, -5, 0, NO_TEXTURE, -1.0f),
                                                                  mapTile(300.0f, 70000, 4000, VALID | 0x40, 1.0f),
                                                                  mapTile(-300.0f, 64, 8, 0, 0.0f),
                                                                  mapTile(0.00390625f, 0, 1, VALID, 0.00125f),
                                                                  mapTile(-0.00390625f, 1, 7, 0, 0.3f),
                                                                  mapTile(2.0f, 128, 16, VALID, 0.2f),
                                                                  mapTile(-2.0f, 129, 17, VALID, 0.25f)};
        ch.processDoneFocusMap(mapUpdate(0, 4, 100, 2.0f, tiles).data());
        for (int i = 0; i < 8; ++i) cells.push_back(cellOf(ch, i));
        memcpy(subset, ch.focusMap() + 36, 4);
        // Column 0 anew with the lens 4 further: the other cells 512 less.
        ch.processDoneFocusMap(
            mapUpdate(0, 1, 104, 2.0f, {mapTile(1.0f, 64, 8, VALID, 0), mapTile(0, 0, 0, 0, 0)}).data());
        for (int i = 0; i < 8; ++i) moved.push_back(defocusOf(ch, i));
        ch.processDoneFocusMap(mapUpdate(0, 4, 104, 0.0f, tiles).data());
        for (int i = 0; i < 2; ++i) gainless.push_back(defocusOf(ch, i));
        // A host's results that are not numbers: a gain that is none reads
        // as 0, a defocus that is none as 0, an infinite one held.
        ch.processDoneFocusMap(mapUpdate(0, 4, 104, NAN,
                                         {mapTile(NAN, 0, 0, 0, NAN), mapTile(INFINITY, 0, 0, 0, INFINITY),
                                          mapTile(-INFINITY, 0, 0, 0, 0), mapTile(1.0f, 0, 0, 0, 0)})
                                   .data());
        for (int i = 0; i < 4; ++i) unreadable.push_back(defocusOf(ch, i));
        unreadableGain = cellOf(ch, 1)[7];
        // The result carries the block whole; without a valid one only its
        // first byte, 0.
        auto r = std::make_unique<CPDAFResult>();
        memset(r->bytes, 0xEE, sizeof r->bytes);
        CPDAF::FillResult(*r, 0, ch.getOutput(), false, nullptr, ch.focusMap());
        carried = memcmp(r->bytes + CPDAFResult::kFocusMap, ch.focusMap(), CPDAFResult::kFocusMapBytes) == 0;
        ch.reset();
        memset(r->bytes, 0xEE, sizeof r->bytes);
        CPDAF::FillResult(*r, 0, ch.getOutput(), false, nullptr, ch.focusMap());
        invalidHead[0] = r->bytes[CPDAFResult::kFocusMap];
        invalidHead[1] = r->bytes[CPDAFResult::kFocusMap + 1];
        pool.deinit();
    });
    const std::vector<std::vector<uint8_t>> want = {
        {192, 0, 2, 2, 1, 0, 2, 80},    {0x80, 0xFF, 0, 0, 0, 1, 0, 0},  {0xFF, 0x7F, 255, 255, 1, 0, 1, 255},
        {0x00, 0x80, 1, 1, 0, 0, 0, 0}, {1, 0, 0, 1, 1, 0, 0, 1},        {0xFF, 0xFF, 1, 1, 0, 0, 0, 240},
        {0, 1, 2, 2, 1, 0, 0, 160},     {0x00, 0xFF, 3, 3, 1, 0, 0, 200}};
    EXPECT_EQ(cells, want);
    EXPECT_EQ(std::vector<uint8_t>(subset, subset + 4), (std::vector<uint8_t>{0, 0, 4, 2}));
    // Cells 0 and 4 (column 0) newly written, the others moved by -512.
    EXPECT_EQ(moved, (std::vector<int16_t>{128, -640, 32255, 32256, 0, -513, -256, -768}));  // 16 bits, wrapping
    EXPECT_EQ(gainless, (std::vector<int16_t>{384, -256}));
    EXPECT_EQ(unreadable, (std::vector<int16_t>{0, 32767, -32768, 256}));
    EXPECT_EQ(unreadableGain, 255u);
    EXPECT_TRUE(carried);
    EXPECT_EQ(invalidHead[0], 0u);
    EXPECT_EQ(invalidHead[1], 0xEEu);
}

// A master's pre-flash frame suspends every channel with its scene kept,
// until a master frame carries another word; under MASTER_ONLY a frame
// without the master flag suspends its channel.
TEST(PdafFilter, PreflashAndMasterOnlySuspendChannels) {
    Camera c;
    std::vector<bool> suspended;
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.f->configure(1, sensorOf(PDAF::AR_IMX613_2x1HHC));
            r.frame(b, 0, 1, 4);  // pre-flash on the master
            suspended.push_back(r.f->channel(0)->suspended());
            suspended.push_back(r.f->channel(1)->suspended());
            r.frame(b, 0, 2, 1);
            suspended.push_back(r.f->channel(0)->suspended());
            r.frame(b, 1, 3, 1, 200, false);  // channel 1 is not the master
            suspended.push_back(r.f->channel(1)->suspended());
        },
        3000000);
    EXPECT_EQ(suspended, (std::vector<bool>{true, true, false, true}));
}

// The frame record's phase-detection fields: either bypass flag keeps the
// frame from phase detection; the scale bytes are one less than the
// scales; the time offset, focus-map byte, lens flag and method code (4:
// the fourth code's method, 1) are the record's.
TEST(PdafChannel, TheFrameRecordsBypassScalesAndAFBytes) {
    Camera c;
    std::vector<uint8_t> allowed;
    PDAF::FrameInfo f = {};
    c.run([&] {
        PDAF::ROIManager roi;
        PDAF::Channel ch(0, roi);
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        sMetaData md{};
        md.aeFrameType = 1;
        for (const auto& b : {std::pair<int, int>{0, 0}, {1, 0}, {0, 1}}) {
            md.pdaf.bypass[0] = static_cast<uint8_t>(b.first);
            md.pdaf.bypass[1] = static_cast<uint8_t>(b.second);
            ch.makeFrameInfo(md, nullptr, nullptr, f);
            allowed.push_back(f.pdafAllowed);
        }
        md.pdaf = {};
        md.pdaf.scale[0] = 1, md.pdaf.scale[1] = 3;
        md.pdaf.timeOffset = 77;
        md.afFocusMap = 1, md.afLensFlag = 1, md.afMethod = 4;
        ch.makeFrameInfo(md, nullptr, nullptr, f);
    });
    EXPECT_EQ(allowed, (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(f.scale[0], 2u);
    EXPECT_EQ(f.scale[1], 4u);
    EXPECT_EQ(f.timeOffset, 77u);
    EXPECT_EQ(f.focusMapRequest, 1);
    EXPECT_EQ(f.lensFlag, 1);
    EXPECT_EQ(f.focusMethod, 1);
}

// Channel 1 of a synchronised set with no faces of its own takes camera
// 0's fresh face (through the record's scale, 0 to 1); not synchronised
// it has none.
TEST(PdafFilter, ASynchronisedCameraLendsItsObjects) {
    for (const bool synced : {true, false}) {
        Camera c;
        int objects = -1;
        c.run(
            [&] {
                auto* env = new CEnvironment("env", 64, true);
                const uint32_t platform = FW_platformID;
                FW_platformID = 0x100E3;
                auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
                sc->MSSyncSet(synced, 1);
                {
                    CROIService roi("ROI", nullptr, 35, 5);
                    CProcWindowService pw("ProcWin", nullptr, 6);
                    const CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {{4224, 3176}};
                    for (uint32_t k = 0; k < 2; ++k)
                        pw.ProcWindowSet(k, 0, nullptr, sizes, false, 0, 1, 1, 1, false, false, true, true);
                    _sROIInfoNode n = {};
                    const uint32_t cam = 0, count = 1;
                    const uint64_t ts = IspTimeCodeGet();
                    memcpy(n.bytes + _sROIInfoNode::kHistoryChannelAt, &cam, 4);
                    memcpy(n.bytes + _sROIInfoNode::kChannelAt, &cam, 4);
                    memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &ts, 8);
                    memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &count, 4);
                    const float face[4] = {0.25f, 0.25f, 0.25f, 0.25f};
                    memcpy(n.bytes + _sROIInfoNode::kList1At, face, sizeof face);
                    ASSERT_EQ(roi.AddROI(1, &n), 0);
                    Buffers b;
                    FilterRig r(b);
                    r.f->configure(1, sensorOf(PDAF::AR_IMX613_2x1HHC));
                    r.frame(b, 1, 1, 1, 200, true);
                    objects = r.f->roiManager(1).objectCount();
                }
                delete sc;
                FW_platformID = platform;
                delete env;
            },
            3000000);
        EXPECT_EQ(objects, synced ? 1 : 0) << synced;
    }
}

// The skip codes a frame can meet before a task is taken, and the output
// a suspended channel reads.
TEST(PdafChannel, SkipCodesAndTheSuspendedOutput) {
    Camera c;
    std::vector<int> codes;
    PDAF::Output suspended = {};
    int workload = 0;
    PDAF::InFocusRegion inFocus = {};
    PDAF::Output narrow = {};
    c.run([&] {
        Buffers b;
        TaskPool pool(3, PDAF::PixelEngine::LOCAL);
        pool.initWith(nullptr, 3, b.signals, b.memory(), b.updates.size());
        PDAF::ROIManager roi;
        PDAF::Channel ch(0, roi);
        PDAF::FrameInfo f = {};
        f.pdafAllowed = 1;
        f.afe.dataRect = f.afe.activeRect = {0, 0, 4224, 3176};
        f.focusPos = 321;
        codes.push_back(ch.process(f, 9, nullptr, pool));                            // no such mode
        codes.push_back(ch.process(f, PDAF::PixelEngine::kModeAFE, nullptr, pool));  // not configured
        ch.configure(sensorOf(PDAF::IN_IMX405_2x1HHC));
        PDAF::FrameInfo empty = f;
        empty.afe.dataRect.w = 0;
        codes.push_back(ch.process(empty, PDAF::PixelEngine::kModeAFE, nullptr, pool));
        PDAF::FrameInfo bypassed = f;
        bypassed.pdafAllowed = 0;
        codes.push_back(ch.process(bypassed, PDAF::PixelEngine::kModeAFE, nullptr, pool));
        PDAF::FrameInfo tiny = f;
        tiny.afe.activeRect = {0, 0, 4, 4};  // no tile fits: no region
        codes.push_back(ch.process(tiny, PDAF::PixelEngine::kModeAFE, nullptr, pool));
        Task* held[3] = {pool.getTask(5, 1), pool.getTask(5, 2), pool.getTask(5, 3)};
        codes.push_back(ch.process(f, PDAF::PixelEngine::kModeAFE, nullptr, pool));  // pool empty
        for (Task* t : held) t->reset();
        CBuffer* in = b.input();
        codes.push_back(ch.process(f, PDAF::PixelEngine::kModeAFE, &in, pool));  // done, locally
        in->Release(false, false);
        workload = ch.lastWorkload;  // a local run: one tile per chunk, whatever the power table says
        PDAF::FrameInfo thin = f;
        thin.afe.dataRect.w = 1;  // one column is data
        codes.push_back(ch.process(thin, PDAF::PixelEngine::kModeAFE, nullptr, pool));
        inFocus = ch.getOutput().inFocus;
        ch.suspend(true);
        codes.push_back(ch.process(f, PDAF::PixelEngine::kModeAFE, nullptr, pool));
        suspended = ch.getOutput();
        // A window one pixel wide counts as one: the rectangles saturate at 1000.
        PDAF::ROIManager roi1;
        PDAF::Channel one(1, roi1);
        one.configure({PDAF::SensorDescr::Get(4), &kUnit, {0, 0, 1, 1}, 1, 1});
        narrow = one.getOutput();
        pool.deinit();
    });
    // A data area of one column holds no region's tiles: no region.
    EXPECT_EQ(codes, (std::vector<int>{3, 6, 3, 5, 9, 8, 0, 9, 4}));
    EXPECT_EQ(workload, 1);
    // The default window (1024 x 768, widened to whole tiles) about the
    // centre, in thousandths of the 4224 x 3176 window.
    EXPECT_NEAR(inFocus.rects[0].x + inFocus.rects[0].w / 2.0, 500, 2);
    EXPECT_NEAR(inFocus.rects[0].y + inFocus.rects[0].h / 2.0, 500, 2);
    EXPECT_EQ(inFocus.rects[0].w, 1120 * 1000 / 4224);
    EXPECT_EQ(inFocus.index, -1);
    EXPECT_EQ(narrow.inFocus.rects[0].w, 1000);
    EXPECT_EQ(narrow.inFocus.rects[0].h, 1000);
    EXPECT_EQ(suspended.status, 0u);
    EXPECT_EQ(suspended.focusPos, 9999u);
    EXPECT_EQ(suspended.focusPosGoal, 9999u);
}

std::vector<uint8_t> weightedTile(float defocus, uint32_t weight) {
    std::vector<uint8_t> b = validTile(defocus);
    camera_bytes::Put<uint32_t>(b.data(), 4, weight);
    return b;
}

// Canned host answers of 20 steps on every tile: the regions fill chunk by
// chunk and the result tracks with the target 20 steps above the lens;
// the result carries debug metadata of version 542 once the debug switch
// is on, and the scene's spot record follows the frame.
TEST(PdafFilter, HostTilesOfTwentyStepsTrackTwentyAboveTheLens) {
    Camera c;
    std::vector<CPDAFResult> got;
    std::vector<uint8_t> head;
    uint8_t tapOverride = 0xFF;
    c.run(
        [&] {
            Remote host(c);
            host.host.peer.pdaf_tiles.assign(128, weightedTile(20.0f, 2000));
            Buffers b;
            b.hostInputs();
            FilterRig r(b, true);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            r.f->setDebug(0, 1, true);
            for (uint32_t n = 1; n <= 24; ++n) {
                r.frame(b, 0, n, 1, 120);
                ZIV_scheduler_pause(20000);
                for (const CPDAFResult& k : r.take(0)) got.push_back(k);
            }
            head = host.host.peer.pdaf_context_head;
            sCIspRectNormalized w[16] = {};
            uint8_t weights[16] = {};
            w[0] = {400, 400, 200, 200};
            weights[0] = 1;
            r.f->setUserDefinedROI(0, w, weights, true);
            r.frame(b, 0, 25, 1, 120);
            ZIV_scheduler_pause(20000);
            r.take(0);
            tapOverride = host.host.peer.pdaf_context_head.size() > ctx::kOverrideInvalid
                              ? host.host.peer.pdaf_context_head[ctx::kOverrideInvalid]
                              : 0xFF;
        },
        8000000);
    ASSERT_GT(got.size(), 20u);
    // The context the host was handed: descriptor 4's layout (pattern 2),
    // a chunk of one column of the default window's 5 rows, its tiles of
    // 20 x 20 focus cells, the lens, the phase scales, the fixed checks.
    using camera_bytes::Arg;
    ASSERT_EQ(head.size(), 1024u);
    EXPECT_EQ(Arg<uint32_t>(head.data(), ctx::kMode), PDAF::PixelEngine::kModeAFE);
    EXPECT_EQ(Arg<int32_t>(head.data(), ctx::kLayout), 2);
    EXPECT_EQ(Arg<int32_t>(head.data(), ctx::kTileWidth), 20);
    EXPECT_EQ(Arg<int32_t>(head.data(), ctx::kTileHeight), 20);
    EXPECT_EQ(Arg<int32_t>(head.data(), ctx::kLineLength), 20);
    EXPECT_EQ(Arg<uint16_t>(head.data(), ctx::kTilesY), 5);
    EXPECT_EQ(Arg<int32_t>(head.data(), ctx::kFocusPosition), 120);
    EXPECT_FLOAT_EQ(Arg<float>(head.data(), ctx::kDisparityOffset), 0.428f);
    EXPECT_FLOAT_EQ(Arg<float>(head.data(), ctx::kDefocusGain), 5.0f);
    EXPECT_EQ(head[ctx::kOverrideInvalid], 0);  // an ordinary region
    EXPECT_EQ(Arg<int32_t>(head.data(), ctx::kShiftMin), -8);
    EXPECT_EQ(Arg<int32_t>(head.data(), ctx::kMinPosition + 4), 2147483647);
    EXPECT_EQ(tapOverride, 1);  // a tap region's invalid results may be replaced
    const CPDAFResult& last = got.back();
    EXPECT_EQ(last.status(), PDAF::TRACKING);
    EXPECT_EQ(last.focusPos(), 120);
    EXPECT_NEAR(last.focusPosTarget(), 140.0f, 0.01f);
    EXPECT_EQ(last.regionType(), PDAF::ROI_DEFAULT);
    EXPECT_EQ(last.Get<uint16_t>(CPDAFResult::kDebug), 542);
    EXPECT_GT(last.Get<uint16_t>(CPDAFResult::kValidPercent), 0);
}

// The focus loop closed by hand: the host's tiles read P - L (P = 150,
// L the frame's lens position) and the lens goes each frame to the
// result's target, at most the result's maximum step, as the focus filter
// moves it. After a lock-when-done focus-now from lens 60 the lens is at
// P within 2 steps within 10 frames, and the result locks once the scan
// has covered its tiles and the lens has stayed on target.
TEST(PdafFilter, FocusNowWithTilesFollowingTheLensWalksToFocusAndLocks) {
    Camera c;
    std::vector<int> lensAfter;
    std::vector<uint32_t> statuses;
    c.run(
        [&] {
            Remote host(c);
            host.host.peer.pdaf_follow = {128, 1.0, 2000};
            host.host.peer.pdaf_focus = [] { return 150.0; };
            Buffers b;
            b.hostInputs();
            FilterRig r(b, true);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            int lens = 60;
            uint32_t n = 0;
            auto step = [&] {
                r.frame(b, 0, ++n, 1, static_cast<int16_t>(lens));
                ZIV_scheduler_pause(20000);
                for (const CPDAFResult& k : r.take(0)) {
                    if (k.status() != PDAF::TRACKING && k.status() != PDAF::PENDING) continue;
                    const float t = k.focusPosTarget();
                    const int goal = static_cast<int>(t + 0.5f), most = k.maxStep();
                    lens = goal > lens + most ? lens + most : goal < lens - most ? lens - most : goal;
                }
            };
            for (int i = 0; i < 12; ++i) step();  // the regions fill; the lens held
            lens = 60;
            uint8_t rec[44] = {};
            rec[12] = 1;  // phase detection
            rec[13] = 1;  // lock when done
            camera_bytes::Put<uint32_t>(rec, 16, 3000);
            camera_bytes::Put<uint32_t>(rec, 24, 1);
            r.f->focusNow(0, rec);
            for (int i = 0; i < 30; ++i) {
                step();
                lensAfter.push_back(lens);
                const PDAF::Output o = r.f->channel(0)->getOutput();
                statuses.push_back(o.status);
            }
        },
        8000000);
    ASSERT_EQ(lensAfter.size(), 30u);
    EXPECT_NEAR(lensAfter[9], 150, 2);
    EXPECT_EQ(statuses.front(), PDAF::PENDING);
    EXPECT_EQ(statuses.back(), PDAF::LOCKED);
}

// The AF engine's paired elements (IMX405, one position per 8 x 8 cell)
// over the 4224 x 3176 window: a target whose left and right images are
// displaced by d pixels, each flagged element's difference the gradient
// times d / 4.
void phaseData(uint8_t* out, uint32_t cols, uint32_t rows, double d) {
    const double t = 2 * 3.14159265358979323846 / 8;
    auto put = [](uint8_t* p, int32_t D, int32_t A, uint32_t cls, uint32_t sw, int32_t P) {
        const uint16_t w[4] = {static_cast<uint16_t>(static_cast<uint32_t>(D) << 3),
                               static_cast<uint16_t>(static_cast<uint32_t>(A) << 3 | cls), static_cast<uint16_t>(sw),
                               static_cast<uint16_t>(P)};
        for (int i = 0; i < 4; ++i) camera_bytes::put16(p + 2 * i, w[i]);
    };
    std::vector<uint8_t> line(size_t{cols} * 16);
    for (uint32_t x = 0; x < cols; ++x) {
        const int32_t l = static_cast<int32_t>(lround(2000 + 1500 * sin(t * (x - d / 16))));
        const int32_t r = static_cast<int32_t>(lround(2000 + 1500 * sin(t * (x + d / 16))));
        const int32_t A = static_cast<int32_t>(lround(2 * 1500 * t * cos(t * x) / 8));
        put(line.data() + 16 * x, (l + r) / 2 - l, 0, 0, 0, l);
        put(line.data() + 16 * x + 8, static_cast<int32_t>(lround(A * d / 4)), A, 1, 2048 << 4 | 15, r);
    }
    for (uint32_t y = 0; y < rows; ++y) memcpy(out + size_t{y} * line.size(), line.data(), line.size());
}

// The focus loop closed by hand on the camera processor's own engine: each
// frame's AF-engine data follow the lens (d = 0.428 + 0.08 (150 - L)
// pixels, so the defocus reads 150 - L) and the lens goes to each
// result's target, at most its maximum step. After a lock-when-done
// focus-now from lens 40 the lens is at 150 within 2 steps within 10
// frames and the result locks; the same from 220 down to 60.
TEST(PdafFilter, LocalEngineOnDataFollowingTheLensWalksToFocusAndLocks) {
    for (const int from : {40, 220}) {
        const int focus = from == 40 ? 150 : 60;
        SCOPED_TRACE(from);
        Camera c;
        std::vector<int> lensAfter;
        std::vector<uint32_t> statuses;
        c.run(
            [&] {
                Buffers b;
                const PDAF::Sensor s = sensorOf(PDAF::IN_IMX405_2x1HHC);
                const uint32_t cols = 4224 / 8, rows = 3176 / 8;
                const unsigned long bytes = s.descr->afeBufferBytes(4224, 3176);
                ASSERT_EQ(bytes, cols * rows * 16ul);
                CBufferPoolStatic big("AFEData", nullptr, 1, 1, &bytes, &kAlign, &kZero);
                FilterRig r(b);
                r.f->configure(0, s);
                int lens = from;
                uint32_t n = 0;
                auto step = [&] {
                    CBuffer* data = big.Get(0);
                    ASSERT_NE(data, nullptr);
                    phaseData(static_cast<uint8_t*>(data->BlockAddress(0)), cols, rows, 0.428 + 0.08 * (focus - lens));
                    data->PayloadSet(bytes);
                    r.frame(b, 0, ++n, 1, static_cast<int16_t>(lens), true, data);
                    ZIV_scheduler_pause(20000);
                    for (const CPDAFResult& k : r.take(0)) {
                        if (k.status() != PDAF::TRACKING && k.status() != PDAF::PENDING) continue;
                        const float t = k.focusPosTarget();
                        const int goal = static_cast<int>(t + 0.5f), most = k.maxStep();
                        lens = goal > lens + most ? lens + most : goal < lens - most ? lens - most : goal;
                    }
                };
                for (int i = 0; i < 12; ++i) {  // the regions fill; the lens held
                    step();
                    lens = from;
                }
                uint8_t rec[44] = {};
                rec[12] = 1;  // phase detection
                rec[13] = 1;  // lock when done
                camera_bytes::Put<uint32_t>(rec, 16, 3000);
                camera_bytes::Put<uint32_t>(rec, 24, 1);
                r.f->focusNow(0, rec);
                for (int i = 0; i < 30; ++i) {
                    step();
                    lensAfter.push_back(lens);
                    statuses.push_back(r.f->channel(0)->getOutput().status);
                }
            },
            20000000);
        ASSERT_EQ(lensAfter.size(), 30u);
        EXPECT_NEAR(lensAfter[9], focus, 2);
        EXPECT_NEAR(lensAfter.back(), focus, 2);
        EXPECT_EQ(statuses.front(), PDAF::PENDING);
        EXPECT_EQ(statuses.back(), PDAF::LOCKED);
    }
}

// Traces 0x5 print, after each decided frame, the channel's record and
// then, once the map is measured, the focus map: the map closes each
// frame's trace.
TEST(PdafFilter, TheChannelsTraceComesBeforeTheFocusMap) {
    Camera c;
    size_t maps = 0, records = 0, firstMap = 0, firstRecord = 0, lastMap = 0, lastRecord = 0;
    c.run([&] {
        Buffers b;
        FilterRig r(b);
        r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
        r.f->PropertyWrite(0, 1929, 5, -1);
        const size_t from = fwtest::gPrinted.size();
        for (uint32_t n = 1; n <= 16; ++n) {
            r.frame(b, 0, n, 1, 120, true, nullptr, [](sMetaData& m) { m.afFocusMap = 1; });
            r.take(0);
        }
        const std::string printed = fwtest::gPrinted.substr(from);
        for (size_t at = printed.find("\"type\":\"focusmap\""); at != std::string::npos;
             at = printed.find("\"type\":\"focusmap\"", at + 1))
            firstMap = maps++ ? firstMap : at, lastMap = at;
        for (size_t at = printed.find("\"type\":\"channel\""); at != std::string::npos;
             at = printed.find("\"type\":\"channel\"", at + 1))
            firstRecord = records++ ? firstRecord : at, lastRecord = at;
    });
    ASSERT_GT(maps, 0u);
    EXPECT_EQ(records, maps);  // the map is measured from the first frame
    EXPECT_LT(firstRecord, firstMap);
    EXPECT_GT(lastMap, lastRecord);
}

// Byte 12 of the first trace record in `text` (its sample: 0 flow, 1
// correlation), from the record's first base64 line; -1 when none.
int TraceSample(const std::string& text) {
    const size_t head = text.find("\"type\":\"channel\"");
    const size_t line = head == std::string::npos ? head : text.find(":pdaf:..", head);
    if (line == std::string::npos || text.size() < line + 8 + 20) return -1;
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t a = kAlphabet.find(text[line + 8 + 16]), b = kAlphabet.find(text[line + 8 + 17]);
    return a == std::string::npos || b == std::string::npos ? -1 : static_cast<int>((a << 2 | b >> 4) & 0xFF);
}

// Trace bit 0 prints the flow record, bit 1 the correlation record, bit 2
// the focus map under its frame index.
TEST(PdafFilter, EachTraceBitPrintsItsRecord) {
    struct Phase {
        uint32_t mask;
        size_t records, maps;
        int sample;
        bool indexShown;
    };
    Phase phases[] = {{1, 0, 0, -1, false}, {2, 0, 0, -1, false}, {4, 0, 0, -1, false}};
    Camera c;
    c.run([&] {
        Buffers b;
        FilterRig r(b);
        r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
        uint32_t n = 0;
        for (Phase& p : phases) {
            r.f->PropertyWrite(0, 1929, p.mask, -1);
            const size_t from = fwtest::gPrinted.size();
            for (int i = 0; i < 3; ++i) {
                r.frame(b, 0, ++n, 1, 120, true, nullptr, [](sMetaData& m) { m.afFocusMap = 1; });
                r.take(0);
            }
            const std::string printed = fwtest::gPrinted.substr(from);
            for (size_t at = printed.find("\"type\":\"channel\""); at != std::string::npos;
                 at = printed.find("\"type\":\"channel\"", at + 1))
                ++p.records;
            for (size_t at = printed.find("\"type\":\"focusmap\""); at != std::string::npos;
                 at = printed.find("\"type\":\"focusmap\"", at + 1))
                ++p.maps;
            p.sample = TraceSample(printed);
            const PDAF::Channel* ch = r.f->channel(0);
            if (ch && ch->focusMapValid()) {
                const std::string index =
                    "\"index\":" + std::to_string(camera_bytes::Arg<uint32_t>(ch->focusMap(), 4)) +
                    ",\"type\":\"focusmap\"";
                p.indexShown = printed.find(index) != std::string::npos;
            }
        }
    });
    EXPECT_EQ(phases[0].records, 3u);
    EXPECT_EQ(phases[0].maps, 0u);
    EXPECT_EQ(phases[0].sample, 0);
    EXPECT_EQ(phases[1].records, 3u);
    EXPECT_EQ(phases[1].maps, 0u);
    EXPECT_EQ(phases[1].sample, 1);
    EXPECT_EQ(phases[2].records, 0u);
    EXPECT_EQ(phases[2].maps, 3u);
    EXPECT_TRUE(phases[2].indexShown);
}

// Property 1931 indexes one of the two focus windows: only -1, 0 and 1
// are taken; the tile limits are clamped; the target override unpacks.
TEST(PdafFilter, PropertiesRefuseOrClampWhatTheyCannotHold) {
    Camera c;
    std::vector<int32_t> modes;
    int32_t roiTiles = 0, mapTiles = 0;
    uint32_t latched = 0, behaviourRead = 0;
    uint64_t kindsOn = 0, kindsAuto = 0;
    int32_t intentVideo = -1, intentAuto = -1;
    PDAF::FocusTuning::Scene::Location location = {};
    c.run(
        [&] {
            Buffers b;
            FilterRig r(b);
            r.f->configure(0, sensorOf(PDAF::IN_IMX405_2x1HHC));
            for (const int32_t v : {1, 2, -2, 0, 7, -1}) {
                r.f->PropertyWrite(0, 1931, static_cast<uint32_t>(v), -1);
                modes.push_back(r.f->channel(0)->afeVerticalMode);
            }
            r.f->PropertyWrite(0, 1943, 0, -1);
            roiTiles = r.f->channel(0)->focusRoiMaxTiles;
            r.f->PropertyWrite(0, 1942, 1000, -1);
            mapTiles = r.f->channel(0)->focusMapMaxTiles;
            r.f->PropertyWrite(9, 1925, 5, -1);  // no such channel: refused
            r.f->PropertyWrite(0, 1924, 7, -1);  // out of range: ignored
            behaviourRead = 0;
            r.f->PropertyRead(0, 1924, &behaviourRead);
            r.f->PropertyWrite(0, 1936, 0xFF01, -1);  // every category forced on
            kindsOn = r.f->roiManager(3).enabledKinds & 0xF;
            r.f->PropertyWrite(0, 1936, 0x0200, -1);  // category 2 automatic: the bits stay
            kindsAuto = r.f->roiManager(3).enabledKinds & 0xF;
            r.f->PropertyWrite(0, 1937, 1, -1);
            intentVideo = r.f->channel(0)->intent;
            r.f->PropertyWrite(0, 1937, 0, -1);  // auto: the channel keeps its intent
            intentAuto = r.f->channel(0)->intent;
            r.f->PropertyWrite(0, 1941, 0x1E5AFB02, -1);
            r.frame(b, 0, 31, 1, 77);
            location = r.f->channel(0)->scene().location;
            r.f->PropertyWrite(0, 1939, 0, -1);  // kind 0 latches the spot record
            r.f->PropertyWrite(0, 1939, 5, -1);  // then the lens position of it
            r.f->PropertyRead(0, 1940, &latched);
        },
        3000000);
    EXPECT_EQ(modes, (std::vector<int32_t>{1, 1, 1, 0, 0, -1}));
    EXPECT_EQ(roiTiles, 128);
    EXPECT_EQ(mapTiles, 512);
    EXPECT_EQ(latched, 77u);
    EXPECT_EQ(behaviourRead, 0xFFFFFFFFu);  // still unset
    EXPECT_EQ(kindsOn, 0xFu);
    EXPECT_EQ(kindsAuto, 0xFu);
    EXPECT_EQ(intentVideo, PDAF::INTENT_VIDEO);
    EXPECT_EQ(intentAuto, PDAF::INTENT_VIDEO);
    EXPECT_EQ(location.enable, 1);
    EXPECT_EQ(location.lowPercentile, 30);
    EXPECT_EQ(location.highPercentile, 90);
    EXPECT_EQ(location.mixPercent, -5);
    EXPECT_EQ(location.offset, 2);
}

}  // namespace
}  // namespace camtest
