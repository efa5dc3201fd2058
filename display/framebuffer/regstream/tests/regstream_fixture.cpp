/*
 * Runs the register stream and its DMA engine on a simulated board and gives the tests their
 * handles to it. SetUp builds the mailbox host, link peer, memory host and board in that order and
 * points the globals at them; run and run_to_halt then map a fresh arena inside the firmware
 * before the test's body. Streams bind through a descriptor whose allocator takes its memory from
 * that arena. Whoever makes a stream must unbind it, since the engine would otherwise stay in the
 * shared list.
 */
#include "display/framebuffer/regstream/tests/regstream_fixture.h"

#include <cstring>
#include <initializer_list>

#include "display/runtime/link/ap_link.h"
#include "sim/host/glazon_bytes.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace regstream_test {

sim::GlazonDisplayRegisters* g_space;
GLB::RegisterMap g_map = {kSpace, kSpaceBytes};
// Successful allocations left; 0 makes the platform refuse, so that a test can force the host's
// memory to be used.
unsigned g_allocation_budget;
sim::GlazonMemoryHost* g_memory;
namespace {
constexpr uint32_t kLinkEndpoint = 33;  // the tests' kernel copy has no 55
constexpr uint64_t kLinkRegion = 0x00300000;
constexpr uint64_t kLent = 0x00600000;
sim::GlazonLinkPeer* g_peer;
sim::Dram* g_dram;
constexpr uint64_t kArena = 0x800000;
constexpr uint64_t kArenaBytes = 0x400000;
constexpr uint64_t kStep = 16384;
uint64_t g_arena_va, g_arena_used;

// Starts the arena afresh: there is no call that gives memory back, so its 4 MiB, 256 steps of 16
// KiB, have to last for one body.
void map_arena() {
    g_arena_va = ZIV_vm_map_memory(kArena, kArenaBytes);
    g_arena_used = 0;
}
}  // namespace

bool dram_allocate(void*, uint32_t bytes, uint64_t* device, void** cpu) {
    // Rounds up to whole steps: 8004 bytes take 16384 and 16385 take 32768. A refused request uses
    // up neither budget nor arena.
    uint64_t rounded = (uint64_t(bytes) + kStep - 1) & ~(kStep - 1);
    if (!g_arena_va || g_allocation_budget == 0 || g_arena_used + rounded > kArenaBytes) return false;
    --g_allocation_budget;
    *device = kArena + g_arena_used;
    *cpu = reinterpret_cast<void*>(g_arena_va + g_arena_used);
    std::memset(*cpu, 0, rounded);
    g_arena_used += rounded;
    return true;
}

GLBCorvaneRegStmQPIODMA::Descriptor descriptor(const Options& o) {
    GLBCorvaneRegStmQPIODMA::Descriptor d = {};
    d.registerMap = &g_map;
    d.registerOffset = kEngineOffset;
    d.interruptProvider = ZIV_dev_wrapper_icu;
    d.interruptIndex = kEngineLine;
    d.relativeAddressing = o.relative;
    d.commandBufferWords = o.words;
    d.registerValueMode = o.registerValue;
    d.noAutoFlush = o.noAutoFlush;
    d.allocate = dram_allocate;
    return d;
}

CorvaneRegisterStream stream(const Options& options, uint32_t baseOffset) {
    CorvaneRegisterStream s;
    s.window = kSpace;
    s.baseOffset = baseOffset;
    s.registerMap = &g_map;
    auto d = descriptor(options);
    s.withDescriptor(&d);
    // The stream has no destructor, so its engine reference lasts until unbind() or clearEngine()
    // drops it.
    return s;
}

void unbind(CorvaneRegisterStream& s) {
    // Two references mean this stream and the list. With another stream still bound the count is 3
    // or more, and only this stream's own reference is dropped.
    if (s.engine && s.engine->retainCount() == 2) {
        GLBCorvaneRegStmQPIODMA* engine = s.engine;
        s.clearEngine();
        engine->release();  // the list's reference: the engine goes
        return;
    }
    s.clearEngine();
}

uint32_t engine_reg(uint32_t offset) { return ZIV_reg_read32(kSpace + kEngineOffset + offset); }
void set_engine_reg(uint32_t offset, uint32_t value) { ZIV_reg_write32(kSpace + kEngineOffset + offset, value); }

uint32_t dram_word(uint64_t address) {
    uint32_t word;
    std::memcpy(&word, g_dram->host(address, 4), 4);
    return word;
}

const std::vector<std::pair<uint64_t, uint32_t>>& kicks() { return g_space->engine().kicks(); }
// The length is a 22-bit field from bit 8: a command word of (7 << 8) | 1 gives 7.
uint32_t kick_length(size_t i) { return kicks().at(i).second >> 8 & 0x3FFFFF; }

std::vector<uint32_t> ramp(uint32_t count, uint32_t first) {
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) values[i] = first + i;
    return values;
}

void complete(unsigned n) {
    g_space->engine().complete(n);
    // The model only raises the interrupt; polling lets the firmware take it.
    ziv_cpu_poll_interrupts();
}

void bring_up_link() {
    _ziv_mbi_route_set_enabled(0, 1);
    ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(0, kLinkEndpoint));
    link_allow_calls(true);
    link_setup(kLinkEndpoint);
    // Waits for the peer for at most 400 pauses of 50.
    for (int i = 0; i < 400 && !g_peer->up(); ++i) ZIV_scheduler_pause(50);
}

void RegStreamTest::SetUp() {
    QumbTest::SetUp();
    host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t payload) {
        // peer_ is made after this callback, which is fine because it is looked up when a message
        // arrives. Messages for other endpoints are dropped.
        if (endpoint == kLinkEndpoint) peer_->on_message(payload);
    });
    peer_ = std::make_unique<sim::GlazonLinkPeer>(*host_, kLinkRegion, 64, kLinkEndpoint);
    memory_ = std::make_unique<sim::GlazonMemoryHost>(*peer_, kLent, 0x100000);
    g_peer = peer_.get();
    // The pipe's boot tells the host about its compensators; the host nods.
    for (const char* name : {"D206", "D207"})
        peer_->handle(sim::glazon_selector(name), [](const sim::GlazonLinkPeer::Bytes& in, uint32_t out) {
            sim::GlazonLinkPeer::Answer a;
            // Only a call with no input and four bytes of output gets the value 1, low byte first;
            // others get an empty answer.
            if (in.empty() && out == 4) a.output = {1, 0, 0, 0};
            return a;
        });
    g_memory = memory_.get();
    GLB::RefCounted::resetRecordsForTesting();
    board_ = std::make_unique<sim::GlazonBoard>(h.board());
    g_space = &board_->display();
    g_dram = &h.soc().dram();
    g_allocation_budget = ~0u;
}

void RegStreamTest::run(std::function<void()> body, uint64_t us) {
    QumbTest::run(
        [body] {
            // Done inside the body because the mapping is made by the running kernel.
            map_arena();
            body();
        },
        us);
}

std::string RegStreamTest::run_to_halt(std::function<void()> body) {
    return QumbTest::run_to_halt([body] {
        map_arena();
        body();
    });
}

void RegStreamTest::TearDown() {
    EXPECT_EQ(memory_->problems(), std::vector<std::string>());
    // Cleared first, as it points into the board destroyed next.
    g_space = nullptr;
    board_.reset();
}

}  // namespace regstream_test
