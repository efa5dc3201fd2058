// The visual-inertial filter on the camera board's engine: the host's
// lists through its facade, the engine resources of the first enable, and
// a frame: disabled or unconfigured frames go back untouched, a
// configured one runs its resource-key operation on the engine and comes
// out with the header, the blob and the input plane's copy.
#include "camera/algorithms/vio/vio_filter.h"

#include <string.h>

#include <string>
#include <vector>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_server.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/tests/profiled_events.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace vio;

constexpr uint32_t kCh = 1, kPlane = 128 * 16;

void Put(std::vector<uint8_t>& v, uint32_t at, uint32_t w) { memcpy(v.data() + at, &w, 4); }
void Put16(std::vector<uint8_t>& v, uint32_t at, uint16_t w) { memcpy(v.data() + at, &w, 2); }

// One local resource-key operation (no pool slot).
std::vector<uint8_t> Operations() {
    std::vector<uint8_t> l(8 + 16 + 256, 0);
    Put(l, 0, 1), Put(l, 4, 8);
    Put(l, 8, kNoPool), Put(l, 12, kKindResKey);
    Put(l, 8 + 16 + 4, 64), Put(l, 8 + 16 + 8, 16);  // width, height
    return l;
}

// One action on local operation 0: the input plane, then the blob start.
std::vector<uint8_t> Actions() {
    std::vector<uint8_t> l(8 + kActionEntryBytes, 0);
    Put(l, 0, 1), Put(l, 4, 8);
    const uint32_t a = 8;
    Put(l, a, kLocal | 0);
    Put(l, a + 4 * kActionCountWord, 2);
    const uint32_t b0 = a + 4 * kActionBuffersWord, b1 = b0 + 4 * kBufferWords;
    Put16(l, b0 + 8, 64), Put16(l, b0 + 10, 16), Put16(l, b0 + 12, 128), Put16(l, b0 + 14, 4);
    Put(l, b1, kPlacementBlob);
    Put16(l, b1 + 8, 64), Put16(l, b1 + 10, 1), Put16(l, b1 + 12, 64), Put16(l, b1 + 14, 8);
    return l;
}

struct VioBench {
    static constexpr unsigned long kAlign = 64, kStride = 0, kOut = 4096, kIn = kPlane, kMeta = 256;
    static void* Dram(unsigned long count, const unsigned long* size) {
        return CIspHWRegConfigRidez::SharedAlloc(CBufferPoolStatic::PoolSizeGet(count, 1, size, &kAlign), 0x56494F54);
    }
    CBufferPoolStatic outs{"VioOut", nullptr, Dram(2, &kOut), CBufferPoolStatic::PoolSizeGet(2, 1, &kOut, &kAlign),
                           2,        1,       &kOut,          &kAlign,
                           &kStride};
    // Two pyramid levels a frame.
    static constexpr unsigned long kIns[2] = {kIn, kIn}, kAligns[2] = {kAlign, kAlign}, kStrides[2] = {0, 0};
    static void* Dram2() {
        return CIspHWRegConfigRidez::SharedAlloc(CBufferPoolStatic::PoolSizeGet(2, 2, kIns, kAligns), 0x56494F54);
    }
    CBufferPoolStatic planes{"VioIn", nullptr, Dram2(), CBufferPoolStatic::PoolSizeGet(2, 2, kIns, kAligns), 2, 2,
                             kIns,    kAligns, kStrides};
    CBufferPoolStatic metas{"VioMeta", nullptr, 2, 1, &kMeta, &kAlign, &kStride};
    CPipe in{"VFlowVio", nullptr, 4}, sink{"Vio2Sink", nullptr, 4};
    CObject consumer{"Sink", nullptr};
    CVioProcRidez vio{"Vio", nullptr, 50, 96, 6};

    VioBench() {
        vio.BindInput(kCh, 0, 0, &in);
        vio.BindOutput(kCh, 0, 0, &sink);
        vio.BindBufferPool(kCh, 0, 0, &outs);
        sink.AttachFilter(&consumer);
        vio.Start();
        vio.ChannelStart(kCh);
    }
    ~VioBench() {
        vio.ChannelStop(kCh, -1);
        vio.SetEnable(kCh, 0);
        vio.BindInput(kCh, 0, 0, nullptr);
        vio.BindOutput(kCh, 0, 0, nullptr);
        vio.BindBufferPool(kCh, 0, 0, nullptr);
    }
    static void settle() {
        for (int i = 0; i < 10; ++i) ZIV_scheduler_pause(500);
    }
    // The video flow's extra: the frame number, the level's width and
    // height (16 bits each), the level at byte 8.
    void Frame(uint32_t number, uint8_t level = 0) {
        CBuffer* b[2] = {planes.Get(0), metas.Get(0)};
        for (uint32_t l = 0; l < 2; ++l) {
            auto* p = static_cast<uint8_t*>(b[0]->BlockAddress(l));
            for (uint32_t i = 0; i < kPlane; ++i) p[i] = static_cast<uint8_t>(i * (7 + 4 * l));
        }
        uint8_t extra[12] = {};
        const uint16_t size[2] = {64, 16};
        memcpy(extra, &number, 4), memcpy(extra + 4, size, 4), extra[8] = level;
        ruzMsg m;
        m.SetBuffers(0, 2, b, sizeof extra, extra);
        in.Post(&m, 0);
        for (CBuffer* x : b) x->Release(false, false);
        settle();
    }
    bool AllBack() {
        return outs.BufferInPoolGet() == 2 && planes.BufferInPoolGet() == 2 && metas.BufferInPoolGet() == 2;
    }
};

uint32_t WordAt(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

TEST(VioFilter, AConfiguredFrameRunsItsOperationAndComesOutWithHeaderBlobAndCopy) {
    Engine e;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(2);
            {
                VioBench b;
                // Disabled: the frame goes back, nothing out, no trace.
                EXPECT_TRUE(ProfiledEvents([&] { b.Frame(1); }).empty());
                ruzMsg m;
                EXPECT_NE(b.sink.Pend(&m, 0), 0);
                EXPECT_TRUE(b.AllBack());
                EXPECT_EQ(b.vio.Frames(), 0u);
                ASSERT_EQ(b.vio.SetEnable(kCh, 1), 0);
                EXPECT_TRUE(b.vio.Initialised());
                // Enabled but without its lists: dropped, buffers back.
                b.Frame(2);
                EXPECT_NE(b.sink.Pend(&m, 0), 0);
                EXPECT_TRUE(b.AllBack());
                ASSERT_EQ(b.vio.SetBlobSize(kCh, 100), 0);
                ASSERT_EQ(b.vio.SetReserveSize(kCh, 0, 100), 0);
                EXPECT_EQ(b.vio.GetOutputSize(kCh), 64u * 2 + 2048 + 128 + 576);
                std::vector<uint8_t> ops = Operations(), acts = Actions();
                ASSERT_EQ(b.vio.SetConfig(kCh, CVioLists::kOperations, ops.data(), static_cast<uint32_t>(ops.size())),
                          0);
                ASSERT_EQ(b.vio.SetConfig(kCh, CVioLists::kActions, acts.data(), static_cast<uint32_t>(acts.size())),
                          0);
                // A list whose count runs past it is refused; the old one stays.
                std::vector<uint8_t> bad = acts;
                Put(bad, 0, 9);
                EXPECT_NE(b.vio.SetConfig(kCh, CVioLists::kActions, bad.data(), static_cast<uint32_t>(bad.size())), 0);
                EXPECT_EQ(b.vio.Lists(kCh).Size(CVioLists::kActions), acts.size());
                ASSERT_EQ(b.vio.SetParameters(kCh, 30, 0xFFFFFFFFu), 0);
                EXPECT_EQ(b.vio.FrameRate(kCh), 30);
                EXPECT_EQ(b.vio.Thresh(kCh), -1);  // -1 keeps the lists' thresholds
                // A frame taken in is traced to the host.
                const std::vector<std::string> traced = ProfiledEvents([&] { b.Frame(3); });
                EXPECT_EQ(traced, std::vector<std::string>{"CVISOINBUFFERIN"});
                ASSERT_EQ(b.sink.Pend(&m, 0), 0);
                ASSERT_EQ(m.BufferCount(), 2u);
                const uint8_t* out = static_cast<const uint8_t*>(m.Buffers()[0]->BlockAddress(0));
                EXPECT_EQ(WordAt(out, 0), 1u);
                EXPECT_EQ(WordAt(out, 4), 3u);
                EXPECT_EQ(WordAt(out, 12), 2880u);
                EXPECT_EQ(WordAt(out, 44), 128u);
                EXPECT_EQ(WordAt(out, 56), 576u + 128 + 2048);
                EXPECT_EQ(WordAt(out, 60), 128u);  // the dump's 128 of the plane's 2048
                EXPECT_EQ(WordAt(out, 64), 30u);
                EXPECT_EQ(out[576 + 128 + 2048 + 5], static_cast<uint8_t>(5 * 7));
                EXPECT_EQ(b.vio.Runs(), 1u) << fwtest::gPrinted;
                for (uint64_t i = 0; i < m.BufferCount(); ++i) m.Buffers()[i]->Release(false, false);
                EXPECT_TRUE(b.AllBack());
                // Level 1 asked: its plane is the one read and copied.
                b.Frame(4, 1);
                ASSERT_EQ(b.sink.Pend(&m, 0), 0);
                ASSERT_EQ(m.BufferCount(), 2u);
                out = static_cast<const uint8_t*>(m.Buffers()[0]->BlockAddress(0));
                EXPECT_EQ(WordAt(out, 4), 4u);
                EXPECT_EQ(out[576 + 128 + 2048 + 5], static_cast<uint8_t>(5 * 11));
                EXPECT_EQ(b.vio.Runs(), 2u) << fwtest::gPrinted;
                for (uint64_t i = 0; i < m.BufferCount(); ++i) m.Buffers()[i]->Release(false, false);
                EXPECT_TRUE(b.AllBack());
                // A level the frame does not carry (2 of two) reads level 0.
                b.Frame(5, 2);
                ASSERT_EQ(b.sink.Pend(&m, 0), 0);
                ASSERT_EQ(m.BufferCount(), 2u);
                out = static_cast<const uint8_t*>(m.Buffers()[0]->BlockAddress(0));
                EXPECT_EQ(WordAt(out, 60), 128u);
                EXPECT_EQ(out[576 + 128 + 2048 + 5], static_cast<uint8_t>(5 * 7));
                EXPECT_EQ(b.vio.Runs(), 3u) << fwtest::gPrinted;
                for (uint64_t i = 0; i < m.BufferCount(); ++i) m.Buffers()[i]->Release(false, false);
                EXPECT_TRUE(b.AllBack());
                // The last disable gives the engine resources back.
                ASSERT_EQ(b.vio.SetEnable(kCh, 0), 0);
                EXPECT_FALSE(b.vio.Initialised());
                EXPECT_EQ(b.vio.SetEnable(8, 1), -1);
            }
            ZIV_scheduler_pause(1000);
            CIspEngineClientRidez::DestroyShared();
        },
        6, 2);
    ASSERT_TRUE(e.ready);
}

}  // namespace
}  // namespace camtest
