// The back end's stand-in on "ICOut": a frame message runs one request of
// back-end source 24 whose bank holds the frame's raw buffer in logical
// DMA channel 119, and every buffer of the frame goes back once the
// request completed; a message that is not a frame only gives its
// buffers back.
#include <vector>

#include "camera/engine/engine_client.h"
#include "camera/engine/tests/engine_rig.h"
#include "camera/flow/standins/back_end_standin.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr uint32_t kChannel119Address = 0x340000 + 16;

struct Frames {
    uint32_t requests = 0, completed = 0, rawAddress = 0, snapshotAddress = 0, freeAfter = 0, runs = 0;
};

Frames RunFrames(Engine& e, uint64_t code) {
    Frames f;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(3);
            {
                CIspEngineClientRidez client("IspEngClient", nullptr, 2);
                const unsigned long size = 0x10000, alignment = 64, stride = 0;
                CBufferPoolStatic pool("Frames", nullptr, 3, 1, &size, &alignment, &stride);
                CPipe pipe("ICOut", nullptr, 4);
                CBackEndStandin b("BackEnd", nullptr, 40, 4, &client, nullptr);
                b.BindInput(0, &pipe);
                CBuffer* raw = pool.Get(0);
                CBuffer* meta = pool.Get(0);
                CBuffer* host = pool.Get(0);
                f.rawAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(raw->BlockAddress(0)));
                CBuffer* entries[11] = {raw, meta, host};
                ruzMsg m;
                m.SetBuffers(0, 11, entries, sizeof code, &code);
                pipe.Post(&m, 0);
                for (CBuffer* x : {raw, meta, host}) x->Release(false, false);  // the pipe holds them now
                for (int i = 0; i < 100 && pool.BufferInPoolGet() < 3; ++i) ZIV_scheduler_pause(100);
                f.freeAfter = static_cast<uint32_t>(pool.BufferInPoolGet());
                f.requests = b.Requests();
                f.completed = b.Completed();
                f.runs = e.board.sources().runs(CBackEndStandin::kSource);
                const auto& snap = e.board.sources().snapshot(CBackEndStandin::kSource);
                if (auto it = snap.find(kChannel119Address); it != snap.end()) f.snapshotAddress = it->second;
                b.BindInput(0, nullptr);
            }
            CIspEngineClientRidez::DestroyShared();
        },
        8, 4);
    return f;
}

TEST(BackEndStandin, AFrameRunsSource24OverItsRawBufferThenGivesEveryBufferBack) {
    Engine e;
    const Frames f = RunFrames(e, CBackEndStandin::kCodeFrame);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(f.requests, 1u);
    EXPECT_EQ(f.completed, 1u);
    EXPECT_EQ(f.runs, 1u);
    EXPECT_EQ(f.snapshotAddress, f.rawAddress & ~0x3Fu);  // the bank's channel-119 address word
    EXPECT_NE(f.rawAddress, 0u);
    EXPECT_EQ(f.freeAfter, 3u);
}

TEST(BackEndStandin, AMessageThatIsNoFrameOnlyGivesItsBuffersBack) {
    Engine e;
    const Frames f = RunFrames(e, 7);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(f.requests, 0u);
    EXPECT_EQ(f.runs, 0u);
    EXPECT_EQ(f.freeAfter, 3u);
}

}  // namespace
}  // namespace camtest
