// Block memory against the host's memory relays: a host buffer rounded to
// 16 KiB, mapped here and for the engine, unmapped before it is freed; a
// window slice at an aligned device address that the host never hears of;
// and the refusals.
#include <memory>
#include <string>
#include <vector>

#include "display/pipeline/memory/iomem.h"
#include "display/runtime/testing/linked_test.h"
#include "sim/host/glazon_memory_host.h"

namespace {

constexpr uint64_t kLent = 0x00600000, kLentBytes = 0x100000;

class BlockMemory : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        memory_ = std::make_unique<sim::GlazonMemoryHost>(*peer_, kLent, kLentBytes);
    }
    void TearDown() override { EXPECT_EQ(memory_->problems(), std::vector<std::string>()); }
    std::unique_ptr<sim::GlazonMemoryHost> memory_;
};

TEST_F(BlockMemory, AHostBufferIsMappedForTheEngineAndUnmappedBeforeItGoes) {
    GLB::IOMemRecord r = {};
    uint32_t status = ~0u, freed = ~0u;
    uint32_t word = 0;
    run_linked([&] {
        status = GLB::iomem_alloc(&r, 1, true, nullptr);
        if (r.firmwareAddress) {
            *reinterpret_cast<volatile uint32_t*>(r.firmwareAddress) = 0x5EED;
            word = *reinterpret_cast<volatile uint32_t*>(r.firmwareAddress);
        }
        freed = GLB::iomem_free(&r);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(freed, 0u);
    EXPECT_EQ(word, 0x5EEDu);
    EXPECT_EQ(r.buffer, nullptr);
    EXPECT_EQ(r.mapped, 0u);
    EXPECT_EQ(r.deviceAddress, kLent);
    EXPECT_EQ(r.deviceLength, 16384u);
    EXPECT_EQ(memory_->log(), (std::vector<std::string>{"D451 buffer options 0x703 capacity 16384 alignment 16384",
                                                        "D201 map 1 option 0", "D202 unmap 1", "D456 free 1"}));
    EXPECT_EQ(memory_->live(), 0u);
}

TEST_F(BlockMemory, AWindowSliceIsAlignedAndTheHostNeverHearsOfIt) {
    GLB::ByteWindow window = {0x9000, 0x40000010, 0x1000};
    GLB::IOMemRecord r = {}, past = {};
    uint32_t status = ~0u, tooBig = 0, freed = ~0u;
    run_linked([&] {
        status = GLB::iomem_alloc(&r, 100, true, &window);
        tooBig = GLB::iomem_alloc(&past, 0x2000, true, &window);
        freed = GLB::iomem_free(&r);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(r.deviceAddress, 0x40000080u);
    EXPECT_EQ(r.firmwareAddress, 0x9070u);
    EXPECT_EQ(r.size, 100u);
    EXPECT_EQ(tooBig, 0x80000101u);
    EXPECT_EQ(freed, 0u);
    EXPECT_TRUE(memory_->log().empty());
    EXPECT_EQ(qumb_test::lines_with("iomem_alloc failed to allocate memory descriptor").size(), 1u);
}

TEST_F(BlockMemory, RefusalsAreReported) {
    uint32_t noRecord = 0, freeNone = 0, refused = 0, unmappedFree = ~0u;
    GLB::IOMemRecord r = {};
    run_linked([&] {
        noRecord = GLB::iomem_alloc(nullptr, 16, false, nullptr);
        freeNone = GLB::iomem_free(nullptr);
        memory_->refuse_next_buffer(0, 0);
        refused = GLB::iomem_alloc(&r, 16, false, nullptr);
        unmappedFree = GLB::iomem_free(&r);
    });
    EXPECT_EQ(noRecord, 0x80000001u);
    EXPECT_EQ(freeNone, 0x80000001u);
    EXPECT_EQ(refused, 0x80000101u);
    EXPECT_EQ(unmappedFree, 0u);
    EXPECT_EQ(memory_->log(),
              std::vector<std::string>{"D451 buffer options 0x80000703 capacity 16384 alignment 16384"});
}

}  // namespace
