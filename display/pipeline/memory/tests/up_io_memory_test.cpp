// Memory relayed through the host, against the host's memory relays on the
// link peer: buffers lent and freed, refusals, local and relayed physical
// descriptors, address ranges, the map cache, host-shared and plain maps,
// and the two descriptor requests' statuses.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/runtime/testing/linked_test.h"
#include "sim/host/glazon_memory_host.h"

namespace {

using qumb_test::lines_with;
using qumb_test::QumbTest;

constexpr uint32_t kEndpoint = qumb_test::LinkedTest::kLinkEndpoint;
constexpr uint64_t kRegion = qumb_test::LinkedTest::kLinkRegion;
constexpr uint64_t kLent = 0x00600000;  // the host's buffers
constexpr uint64_t kLentBytes = 0x100000;
sim::GlazonLinkPeer* g_peer;
sim::GlazonMemoryHost* g_memory;

class RelayedMemory : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        memory_ = std::make_unique<sim::GlazonMemoryHost>(*peer_, kLent, kLentBytes);
        g_peer = peer_.get();
        g_memory = memory_.get();
    }
    void TearDown() override { EXPECT_EQ(memory_->problems(), std::vector<std::string>()); }
    std::unique_ptr<sim::GlazonMemoryHost> memory_;
};

TEST_F(RelayedMemory, ALentBufferIsMappedSharedAndGivenBack) {
    uint64_t address = 0, length = 0, host = 0;
    uint32_t id = 0;
    size_t liveWhileHeld = 0;
    run_linked([&] {
        GLB::BufferDescriptor* buffer = GLB::BufferDescriptor::withOptions(0x703, 0x8000, 4);
        ASSERT_NE(buffer, nullptr);
        address = buffer->getAddress();
        length = buffer->getLength();
        host = buffer->getHostAddress();
        id = buffer->getId();
        GLB::MemoryMap* map = buffer->map(0x700);
        auto* words = reinterpret_cast<uint32_t*>(map->getVirtualAddress());
        words[0] = 0xC0FFEE;
        words[0x1FFF] = 0xBEEF;
        EXPECT_TRUE(static_cast<ZIVMemoryMap*>(map)->remote());
        EXPECT_EQ(map->getHostAddress(), host);
        liveWhileHeld = g_memory->live();
        map->release();
        buffer->release();
    });
    EXPECT_EQ(address, kLent);
    EXPECT_EQ(length, 0x8000u);
    EXPECT_EQ(host, kLent);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(liveWhileHeld, 1u);
    EXPECT_EQ(g_memory->live(), 0u);
    uint32_t first = 0, last = 0;
    std::memcpy(&first, h.soc().dram().host(kLent, 4), 4);
    std::memcpy(&last, h.soc().dram().host(kLent + 0x7FFC, 4), 4);
    EXPECT_EQ(first, 0xC0FFEEu);  // the host sees what the firmware wrote
    EXPECT_EQ(last, 0xBEEFu);
    EXPECT_EQ(g_memory->log().back(), "D456 free 1");
}

TEST_F(RelayedMemory, RefusedBuffersGiveNullAndFreeOnlyWhatTheHostNamed) {
    std::vector<bool> null;
    run_linked([&] {
        g_memory->refuse_next_buffer(0, 0);
        null.push_back(GLB::BufferDescriptor::withOptions(0x703, 0x1000, 4) == nullptr);
        g_memory->refuse_next_buffer(5, 0);
        null.push_back(GLB::BufferDescriptor::withOptions(0x703, 0x1000, 4) == nullptr);
    });
    EXPECT_EQ(null, std::vector<bool>({true, true}));
    EXPECT_EQ(lines_with("MemDescRelay::allocate_buffer failed").size(), 2u);
    EXPECT_EQ(g_memory->log(),
              std::vector<std::string>({"D451 buffer options 0x703 capacity 4096 alignment 4",
                                        "D451 buffer options 0x703 capacity 4096 alignment 4", "D456 free 5"}));
}

TEST_F(RelayedMemory, PhysicalDescriptorsLocalOrRelayed) {
    std::vector<uint64_t> got;
    run_linked([&] {
        GLB::MemoryDescriptor* local = GLB::MemoryDescriptor::map_physical(0x700000, 0x2000, 0x80000003);
        got.push_back(local->getId());
        got.push_back(local->getHostAddress());
        local->release();  // nothing to free on the host
        GLB::MemoryDescriptor* relayed = GLB::MemoryDescriptor::map_physical(0x710000, 0x3000, 3);
        got.push_back(relayed->getId());
        got.push_back(relayed->getAddress());
        // One map per descriptor, made with the first call's options.
        GLB::MemoryMap* a = relayed->map(0);
        GLB::MemoryMap* b = relayed->map(0x700);
        got.push_back(a == b);
        got.push_back(static_cast<ZIVMemoryMap*>(a)->remote());
        got.push_back(a->cache_assume());
        a->release();
        b->release();
        relayed->release();
        GLB::MemoryDescriptor* range = GLB::MemoryDescriptor::withAddressRange(0x720000, 0x1000, 3, 77);
        got.push_back(range->getId());
        range->release();
    });
    EXPECT_EQ(got, std::vector<uint64_t>({0, 0x700000, 1, 0x710000, 1, 0, 0, 2}));
    EXPECT_EQ(lines_with("cache_assume() not supported").size(), 1u);
    EXPECT_EQ(g_memory->log(),
              std::vector<std::string>({"D452 range 0x710000 length 12288 options 0x3", "D456 free 1",
                                        "D453 range 0x720000 length 4096 options 0x3", "D456 free 2"}));
    EXPECT_EQ(g_memory->live(), 0u);
}

// A host that refuses a range (id 0, or an id with length 0) has answered:
// no descriptor, a log line, and an id it named anyway given back.
TEST_F(RelayedMemory, ARefusedRangeGivesNoDescriptor) {
    std::vector<bool> null;
    run_linked([&] {
        g_memory->refuse_next_range("D452");
        null.push_back(GLB::MemoryDescriptor::map_physical(0x710000, 0x1000, 3) == nullptr);
        g_memory->refuse_next_range("D453", 9, 0);
        null.push_back(GLB::MemoryDescriptor::withAddressRange(0x720000, 0x1000, 3, 77) == nullptr);
        GLB::MemoryDescriptor* later = GLB::MemoryDescriptor::map_physical(0x730000, 0x1000, 3);
        null.push_back(later == nullptr);
        if (later) later->release();
    });
    EXPECT_EQ(null, std::vector<bool>({true, true, false}));
    EXPECT_EQ(lines_with("MemDescRelay::map_physical refused by the host (id 0, length 0)").size(), 1u);
    EXPECT_EQ(lines_with("MemDescRelay::withAddressRange refused by the host (id 9, length 0)").size(), 1u);
    EXPECT_EQ(g_memory->log(),
              std::vector<std::string>({"D452 range 0x710000 length 4096 options 0x3", "D452 refused",
                                        "D453 range 0x720000 length 4096 options 0x3", "D453 refused", "D456 free 9",
                                        "D452 range 0x730000 length 4096 options 0x3", "D456 free 1"}));
    EXPECT_EQ(g_memory->live(), 0u);
}

// A block request naming a host buffer the host will not describe fails
// with 0x8000000B and never reaches its handler; the next one is served.
TEST_F(RelayedMemory, ABlockRequestWhoseBufferTheHostRefusesFails) {
    static const BlockBufferDescriptor kBuffer[] = {{1, 48, 56}};
    static unsigned runs;
    runs = 0;
    std::vector<uint32_t> got;
    run_linked([&] {
        GLB::Lock lock;
        GLB::BlockManager manager(&lock, nullptr);
        auto set = [](void*, const void*, const uint32_t*, uint32_t, uint64_t, uint32_t) { return ++runs, 0u; };
        PBTBlockHandler* h = PBTBlockHandler::create({50, 0, 0, 64, kBuffer, 1, true}, nullptr, nullptr, set, nullptr);
        manager.add(h);
        h->release();
        std::vector<uint8_t> payload(64, 0);
        payload[0] = 1;
        const uint64_t address = kLent;
        const uint32_t length = 0x100;
        std::memcpy(payload.data() + 48, &address, 8);
        std::memcpy(payload.data() + 56, &length, 4);
        auto op = [](void*, PBTBlockHandlerGeneric* handler, uint64_t buffer, uint32_t bytes) {
            return handler->set(nullptr, 64, nullptr, 0, nullptr, buffer, bytes);
        };
        g_memory->refuse_next_range("D452");
        got.push_back(manager.getBlock(50, PBTBlockHandlerGeneric::kSet, 0, payload.data(), 64, op, nullptr));
        got.push_back(runs);
        got.push_back(manager.getBlock(50, PBTBlockHandlerGeneric::kSet, 0, payload.data(), 64, op, nullptr));
        got.push_back(runs);
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0x8000000B, 0, 0, 1}));
}

TEST_F(RelayedMemory, DescriptorRequestsMapTheHostsStatus) {
    std::vector<uint32_t> got;
    run_linked([&] {
        GLB::MemoryDescriptor* d = GLB::MemoryDescriptor::map_physical(0x710000, 0x1000, 3);
        for (uint32_t status : {0u, 4u, 11u, 18u, 19u, 200u}) {
            g_memory->set_request_status(status);
            got.push_back(d->hostRequestA(status));
        }
        got.push_back(d->hostRequestB(9));
        d->release();
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0, 0x80000001, 0x80000102, 0x80000015, 0, 0, 0}));
    EXPECT_EQ(g_memory->log()[1], "D454 id 1 argument 0");
}

TEST_F(RelayedMemory, ARequestBeforeTheLinkIsUpAnswersSuccess) {
    uint32_t status = 1;
    run([&] {
        GLB::MemoryDescriptor* local = GLB::MemoryDescriptor::map_physical(0x700000, 0x1000, 0x80000003);
        status = local->hostRequestA(1);
        local->release();
    });
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(g_memory->log().empty());
}

}  // namespace
