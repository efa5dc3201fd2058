// The block manager and its handlers: one handler per type and direction,
// the request shape checks, callbacks on the owner's workloop, and host
// buffers used only through a mapping (before the link: host memory only,
// never more than the kernel can map).
#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/pipeline/workloop/testing/gated_loop.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/workloop_wait.h"

namespace {

using qumb_test::lines_with;
using qumb_test::QumbTest;

constexpr uint64_t kHostBuffer = 0x00600000;  // host DRAM the host names in a request
constexpr BlockBufferDescriptor kNamesBuffer[] = {{1, 48, 56}};

std::vector<std::string> g_notes;
GLB::UPWorkloop* g_loop;

uint32_t note_set(void* context, const void*, const uint32_t*, uint32_t count, uint64_t buffer, uint32_t length) {
    std::string seen = buffer ? std::string(reinterpret_cast<const char*>(buffer), 5) : "no buffer";
    bool gated = g_loop && ZIV_workloop_in_gate(g_loop->kernelWorkloop());
    g_notes.push_back(std::string(static_cast<const char*>(context)) + " set " + std::to_string(count) + " " + seen +
                      " " + std::to_string(length) + (gated ? " gated" : ""));
    return 0;
}

uint32_t fill_get(void*, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
    if (buffer) std::memcpy(reinterpret_cast<void*>(buffer), "filled", length < 6 ? length : 6);
    g_notes.push_back("get " + std::to_string(length));
    return 0;
}

// A handler that maps the range itself: it notes what it was given.
uint32_t note_range(void*, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
    char line[64];
    snprintf(line, sizeof line, "range 0x%llx %u", (unsigned long long)buffer, length);
    g_notes.push_back(line);
    return 0;
}

// What a pipe's block request does on the handler it was given.
struct Request {
    uint32_t direction;
    std::vector<uint8_t> payload;
    std::vector<uint32_t> params;
};

uint32_t run_request(void* context, PBTBlockHandlerGeneric* handler, uint64_t buffer, uint32_t length) {
    auto* r = static_cast<Request*>(context);
    auto* loop = g_loop ? g_loop->kernelWorkloop() : nullptr;
    uint32_t size = uint32_t(r->payload.size()), count = uint32_t(r->params.size());
    switch (r->direction) {
        case PBTBlockHandlerGeneric::kGet:
            return handler->get(r->payload.data(), size, r->params.data(), count, loop, buffer, length);
        case PBTBlockHandlerGeneric::kSet:
            return handler->set(r->payload.data(), size, r->params.data(), count, loop, buffer, length);
        default: return handler->bufferedGet(r->payload.data(), size, r->params.data(), count, loop, buffer, length);
    }
}

std::vector<uint8_t> curve_payload(uint64_t address, uint32_t length) {
    std::vector<uint8_t> p(64, 0);
    p[0] = 1;  // the descriptor key: a host buffer at 48, its length at 56
    std::memcpy(p.data() + 48, &address, 8);
    std::memcpy(p.data() + 56, &length, 4);
    return p;
}

PBTBlockHandler* handler(int32_t type, const char* name, bool withGet, bool withSet) {
    PBTBlockHandler::Shape shape = {type, 4, 4, 64, kNamesBuffer, 1, false};
    return PBTBlockHandler::create(shape, (void*)name, withGet ? fill_get : nullptr, withSet ? note_set : nullptr,
                                   nullptr);
}

class BlockManagerTest : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
        g_loop = nullptr;
    }
};

TEST_F(BlockManagerTest, OneHandlerPerTypeAndDirection) {
    std::vector<std::string> got;
    run([&] {
        glb_test::GatedLoop g = glb_test::make_gated_loop("glb_driver", 16);
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, g.loop);
        for (PBTBlockHandler* h :
             {handler(9, "first", false, true), handler(9, "second", false, true), handler(27, "table", true, false)}) {
            manager->add(h);
            h->release();
        }
        auto name = [&](int32_t type, uint32_t direction) -> std::string {
            PBTBlockHandlerGeneric* h = manager->find(type, direction);
            if (!h) return "none";
            h->release();
            return h->blockType() == 9 ? "type 9" : "type 27";
        };
        got = {name(9, 1), name(27, 0), name(27, 1), name(27, 2), name(9, 0)};
        Request r = {1, curve_payload(0, 0), {0, 1, 2, 3}};
        manager->getBlock(9, 1, 0, r.payload.data(), 64, run_request, &r);  // the first answers
        uint32_t missing = manager->getBlock(12, 0, 0, r.payload.data(), 64, run_request, &r);
        got.push_back(std::to_string(missing));
        delete manager;
    });
    EXPECT_EQ(got, std::vector<std::string>({"type 9", "type 27", "none", "none", "none", std::to_string(0x8000000B)}));
    EXPECT_EQ(g_notes, std::vector<std::string>({"first set 4 no buffer 0"}));
    EXPECT_EQ(lines_with("Redundant handler for block type 9 (ignored)").size(), 1u);
}

TEST_F(BlockManagerTest, RequestsOfTheWrongShapeNeverReachTheCallback) {
    std::vector<uint32_t> got;
    run([&] {
        PBTBlockHandler* h = handler(49, "m", false, true);
        std::vector<uint8_t> payload(64, 0), shortPayload(60, 0);
        uint32_t params[5] = {};
        got.push_back(h->set(payload.data(), 64, params, 3, nullptr, 0, 0));
        got.push_back(h->set(payload.data(), 64, params, 5, nullptr, 0, 0));
        got.push_back(h->set(shortPayload.data(), 60, params, 4, nullptr, 0, 0));
        got.push_back(h->get(payload.data(), 64, params, 4, nullptr, 0, 0));  // no get callback
        got.push_back(h->set(payload.data(), 64, params, 4, nullptr, 0, 0));
        h->release();
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0x80000001, 0x80000001, 0x80000001, 0x8000000B, 0}));
    EXPECT_EQ(g_notes.size(), 1u);
}

// Before the link the host's buffer is mapped locally: the set reads what
// the host wrote there, the get writes what the host then reads.
TEST_F(BlockManagerTest, AHostBufferIsUsedThroughAMapping) {
    std::memcpy(h.soc().dram().host(kHostBuffer, 8), "curve!!!", 8);
    run([&] {
        glb_test::GatedLoop g = glb_test::make_gated_loop("glb_driver", 16);
        g_loop = g.loop;
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, g.loop);
        PBTBlockHandler* both = handler(50, "curve", true, true);
        manager->add(both);
        both->release();
        Request set = {1, curve_payload(kHostBuffer, 8), {0, 1, 2, 3}};
        manager->getBlock(50, 1, 0, set.payload.data(), 64, run_request, &set);
        Request get = {0, curve_payload(kHostBuffer + 0x100, 16), {0, 1, 2, 3}};
        manager->getBlock(50, 0, 0, get.payload.data(), 64, run_request, &get);
        // Outside host memory, or named past the payload's end: no buffer.
        Request foreign = {1, curve_payload(0x7000000000ull, 8), {0, 1, 2, 3}};
        manager->getBlock(50, 1, 0, foreign.payload.data(), 64, run_request, &foreign);
        Request empty = {1, curve_payload(kHostBuffer, 0), {0, 1, 2, 3}};  // a length of 0 names nothing
        manager->getBlock(50, 1, 0, empty.payload.data(), 64, run_request, &empty);
        Request cut = {1, curve_payload(kHostBuffer, 8), {0, 1, 2, 3}};
        manager->getBlock(50, 1, 0, cut.payload.data(), 56, run_request, &cut);  // its length lies past 56 bytes
        // A mapping argument needs the host's relay, not up yet.
        manager->getBlock(50, 1, 0x10, set.payload.data(), 64, run_request, &set);
        // More than the kernel has table pages left to map.
        Request huge = {1, curve_payload(kHostBuffer + 0x1000, 12u << 20), {0, 1, 2, 3}};
        manager->getBlock(50, 1, 0, huge.payload.data(), 64, run_request, &huge);
        manager->getBlock(50, 1, 0, set.payload.data(), 64, run_request, &set);
        delete manager;
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_notes, std::vector<std::string>({"curve set 4 curve 8 gated", "get 16", "curve set 4 no buffer 0 gated",
                                                 "curve set 4 no buffer 0 gated", "curve set 4 no buffer 0 gated",
                                                 "curve set 4 no buffer 0 gated", "curve set 4 no buffer 0 gated",
                                                 "curve set 4 curve 8 gated"}));
    EXPECT_EQ(lines_with("with mapping 0x10 refused before the link").size(), 1u);
    EXPECT_EQ(std::memcmp(h.soc().dram().host(kHostBuffer + 0x100, 6), "filled", 6), 0);
    EXPECT_EQ(lines_with("host buffer 0x7000000000 (8 bytes) refused").size(), 1u);
    EXPECT_TRUE(lines_with("(0 bytes)").empty());  // a length of 0 is no buffer at all, not a refused one
}

// Asked for the address, a request hands the handler the range it names as
// it is (no mapping), when it is one the host may lend; a foreign range, a
// length of 0 or a range past the payload's end gives none.
TEST_F(BlockManagerTest, WithTheAddressWantedTheHandlerGetsTheRangeItself) {
    run([&] {
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, nullptr);
        PBTBlockHandler::Shape shape = {50, 4, 4, 64, kNamesBuffer, 1, true};
        PBTBlockHandler* ranged = PBTBlockHandler::create(shape, nullptr, nullptr, note_range, nullptr);
        manager->add(ranged);
        ranged->release();
        const struct {
            uint64_t address;
            uint32_t length, payloadSize;
        } cases[] = {
            {kHostBuffer + 0x40, 24, 64}, {0x7000000000ull, 8, 64}, {kHostBuffer, 0, 64}, {kHostBuffer, 8, 56}};
        for (const auto& c : cases) {
            Request set = {1, curve_payload(c.address, c.length), {0, 1, 2, 3}};
            manager->getBlock(50, 1, 0, set.payload.data(), c.payloadSize, run_request, &set, true);
        }
        delete manager;
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_notes, std::vector<std::string>({"range 0x600040 24", "range 0x0 0", "range 0x0 0", "range 0x0 0"}));
    EXPECT_EQ(lines_with("host buffer 0x7000000000 (8 bytes) refused").size(), 1u);
}

}  // namespace
