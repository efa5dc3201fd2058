// The context window, the cache-maintenance ring and the free lists.
#include <string.h>

#include "grafel_fixture.h"
#include "graphics/host/host_window.h"
#include "graphics/core/state.h"
#include "graphics/mmu/context.h"

namespace {

using namespace grafel_test;

class Context : public PartFixture {
protected:
    void SetUp() override {
        PartFixture::SetUp();
        for (uint64_t id : {0, 3, 5}) {
            uint64_t entry = (0x6000000 + (id << 14)) | 1;
            dram().write(gh::kRootTablePhys + 16 * id, &entry, 8);
        }
    }
};

TEST_F(Context, NestedOpensNeedAsManyCloses) {
    static uint32_t contexts[3];
    static uint8_t mapped_after_first_close;
    run_fw([] {
        static uint8_t data[64];
        vrezHALMapContextVA(data, 3);
        vrezHALMapContextVA(data, 3);
        contexts[0] = _mmu_config_gfx.current_context;
        vrezHALUnmapContextVA(data, 3, sizeof data);
        mapped_after_first_close = vrez_window.mapped;
        contexts[1] = _mmu_config_gfx.current_context;
        vrezHALUnmapContextVA(data, 3, sizeof data);
        contexts[2] = _mmu_config_gfx.current_context;
    });
    EXPECT_EQ(contexts[0], 3u);
    EXPECT_EQ(mapped_after_first_close, 1);
    EXPECT_EQ(contexts[1], 3u);
    EXPECT_EQ(contexts[2], 0u);  // back to the firmware's own map
    ASSERT_EQ(board.gpu().context_commands().size(), 1u);
    EXPECT_EQ(board.gpu().context_commands()[0], 3ull << 32 | 0xF0000);
}

TEST_F(Context, OpeningForASecondContextStops) {
    std::string halt = run_fw_halting([] {
        static uint8_t data[8];
        vrezHALMapContextVA(data, 3);
        vrezHALMapContextVA(data, 5);
    });
    EXPECT_NE(halt.find("Attempting to create a GPU VA map before unmapping the previous one!"), std::string::npos)
        << halt;
}

// The ring is drained from the read index to the write index and the read
// index written once; equal indices (also 256 apart) are an empty ring.
TEST_F(Context, CacheRingDrainsToTheWriteIndex) {
    static uint32_t reads[3];
    run_fw([] {
        auto* control = vrezHostRecord<volatile vrez_layout::RingControl>(gh::va(gh::kCacheControl));
        auto* entries = vrezHostRecord<vrez_layout::CacheEntry>(gh::va(gh::kCacheEntries), 256);
        entries[250] = {0x10000, 0, 3, 1, 3};
        control->read = 250;
        control->write = 250 + 256;
        vrezHALSecureCacheFlush();
        reads[0] = control->read;
        control->write = 4;  // six entries, wrapping
        vrezHALSecureCacheFlush();
        reads[1] = control->read;
        vrezHALSecureCacheFlush();
        reads[2] = control->read;
    });
    EXPECT_EQ(std::vector<uint32_t>(reads, reads + 3), (std::vector<uint32_t>{250, 4, 4}));
}

// With the secure-flush feature on, each entry goes to the page-protection
// layer as a flush request of its context.
TEST_F(Context, SecureFlushHandsEachEntryToTheHandoffBlock) {
    uint32_t requested = 1;
    dram().write(gh::kHandoffPhys + 32 + 24 * 7, &requested, 4);
    gh::Options o;
    o.secure_flush = 1;
    run_fw(
        [] {
            auto* control = vrezHostRecord<volatile vrez_layout::RingControl>(gh::va(gh::kCacheControl));
            auto* entries = vrezHostRecord<vrez_layout::CacheEntry>(gh::va(gh::kCacheEntries), 256);
            entries[0] = {0x10000, 0, 7, 1, 0};
            control->write = 1;
            vrezHALSecureCacheFlush();
        },
        20000, o);
    uint32_t state = 0;
    dram().read(gh::kHandoffPhys + 32 + 24 * 7, &state, 4);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(word(gh::kCacheControl), 1u);
}

// Chunk sizes: 0x20000 gives four pages from the slot's first word, 0x10000
// two from each word, 0x18000 three from the first word; 0 and above
// 0x20000 nothing, while the consumed index still moves on.
struct Chunk {
    uint32_t bytes;
    std::vector<uint32_t> list;
};
void PrintTo(const Chunk& c, std::ostream* os) { *os << "chunk " << c.bytes; }
const Chunk kChunks[] = {
    {0x20000, {100, 101, 102, 103}},
    {0x10000, {100, 101, 200, 201}},
    {0x18000, {100, 101, 102}},
    {0, {}},
    {0x28000, {}},
};

class FreeList : public Context, public ::testing::WithParamInterface<Chunk> {};

constexpr uint64_t kRecord = 0x200000, kList = 0x201000, kRing = 0x202000, kProducer = 0x203000, kTable = 0x204000;

TEST_P(FreeList, RebuildTakesPagesByChunkSize) {
    static uint32_t chunk;
    chunk = GetParam().bytes;
    run_fw([] {
        uint64_t table = gh::va(kTable);
        memcpy(const_cast<uint8_t*>(vrezRuntimeField<uint8_t>(0x21c)), &table, 8);
        auto* r = vrezHostRecord<uint8_t>(gh::va(kRecord), vrez_pb::kRecordBytes);
        auto put32 = [r](uint32_t at, uint32_t v) { memcpy(r + at, &v, 4); };
        auto put64 = [r](uint32_t at, uint64_t v) { memcpy(r + at, &v, 8); };
        uint64_t list = reinterpret_cast<uint64_t>(vrezHostPtr(gh::va(kList), 64));
        uint64_t ring = reinterpret_cast<uint64_t>(vrezHostPtr(gh::va(kRing), 64));
        put32(vrez_pb::kRequestedSlot, 2);
        put32(vrez_pb::kHardwareSlot, 127);
        put64(vrez_pb::kFreeList, list);
        put64(vrez_pb::kSourceRing, ring);
        put32(vrez_pb::kRingSize, 4);
        put64(vrez_pb::kProducer, gh::va(kProducer));
        put32(vrez_pb::kChunkBytes, chunk);
        put32(vrez_pb::kThresholdB, 3);
        uint32_t slot_words[2] = {100, 200};
        memcpy(reinterpret_cast<void*>(ring), slot_words, 8);
        *vrezHostRecord<uint32_t>(gh::va(kProducer) + 4) = 1;  // the host wrote one ring slot
        VrezParameterBufferRebuild(r, 4, 3);
    });
    const std::vector<uint32_t>& want = GetParam().list;
    EXPECT_EQ(word(kRecord + vrez_pb::kEntryCount), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(word(kList + 4 * i), want[i]) << i;
    EXPECT_EQ(word(kRecord + vrez_pb::kConsumed), 1u);
    EXPECT_EQ(word(kRecord + vrez_pb::kHardwareSlot), 2u);
    EXPECT_EQ(word(kRecord + vrez_pb::kLowFlag), want.size() < 3 ? 1u : 0u);
    EXPECT_EQ(word(kTable + 16 * 2 + 4) & 0x3FFFFF, want.size());  // the slot's descriptor count
}
INSTANTIATE_TEST_SUITE_P(Grafel, FreeList, ::testing::ValuesIn(kChunks),
                         [](const auto& info) { return "chunk_" + std::to_string(info.param.bytes); });

}  // namespace

namespace {

using namespace grafel_test;

// The address translator never answering keeps the window's open waiting
// (the run's budget shows it) until the fault latch ends the wait.
TEST_F(Context, UnansweredContextCommandWaitsForTheFaultLatch) {
    static bool returned;
    board.gpu().hold(0x18038, 2);
    sim::Clock& clock = h.soc().clock();
    clock.schedule_after(clock.us_to_ticks(3000), [] { vrez.fault_latched = 1; });
    static uint64_t returned_at_us;
    run_fw([this] {
        static uint8_t data[8];
        vrezHALMapContextVA(data, 3);
        returned = true;
        returned_at_us = h.soc().now_us();
    });
    EXPECT_TRUE(returned);
    EXPECT_GE(returned_at_us, 3000u);
}

}  // namespace

namespace {

using namespace grafel_test;

// Appending with the hardware read position behind the write position adds
// at the write position and moves it; the ring's new slot is consumed.
TEST_F(Context, AppendAddsAtTheHardwareWritePosition) {
    static uint32_t added;
    run_fw([] {
        uint64_t table = gh::va(0x204000);
        memcpy(const_cast<uint8_t*>(vrezRuntimeField<uint8_t>(0x21c)), &table, 8);
        auto* r = vrezHostRecord<uint8_t>(gh::va(0x200000), vrez_pb::kRecordBytes);
        auto put32 = [r](uint32_t at, uint32_t v) { memcpy(r + at, &v, 4); };
        auto put64 = [r](uint32_t at, uint64_t v) { memcpy(r + at, &v, 8); };
        put32(vrez_pb::kRequestedSlot, 1);
        put32(vrez_pb::kHardwareSlot, 127);
        put64(vrez_pb::kFreeList, reinterpret_cast<uint64_t>(vrezHostPtr(gh::va(0x201000), 64)));
        put64(vrez_pb::kSourceRing, reinterpret_cast<uint64_t>(vrezHostPtr(gh::va(0x202000), 64)));
        put32(vrez_pb::kRingSize, 4);
        put64(vrez_pb::kProducer, gh::va(0x203000));
        put32(vrez_pb::kChunkBytes, 0x20000);
        put32(vrez_pb::kEntryCount, 4);
        put32(vrez_pb::kReadPosition, 2);
        put32(vrez_pb::kWritePosition, 4);
        put32(vrez_pb::kConsumed, 1);
        uint32_t slot1[2] = {500, 0};
        memcpy(vrezHostPtr(gh::va(0x202000) + 8, 8), slot1, 8);
        *vrezHostRecord<uint32_t>(gh::va(0x203000) + 4) = 2;
        added = VrezParameterBufferAppend(r, 3);
    });
    EXPECT_EQ(added, 4u);
    EXPECT_EQ(word(0x200000 + vrez_pb::kEntryCount), 8u);
    EXPECT_EQ(word(0x200000 + vrez_pb::kWritePosition), 8u);
    EXPECT_EQ(word(0x200000 + vrez_pb::kConsumed), 2u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(word(0x201000 + 4 * (4 + i)), 500 + i);
    EXPECT_EQ(word(0x204000 + 16 + 12) & 0x3FFFFF, 8u);  // slot 1's descriptor: write position
}

}  // namespace
