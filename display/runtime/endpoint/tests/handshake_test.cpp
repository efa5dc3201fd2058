// The mailbox handshake of a shared-memory endpoint, word by word: the
// remote-arbiter path the image uses, the remote non-arbiter path, stop
// and restart, shutdown, and the host words it refuses.
#include <string.h>

#include "display/runtime/endpoint/mailbox_shm_endpoint.h"
#include "display/runtime/testing/qumb_test.h"
#include "testing/mailbox_host.h"
#include "ziv/mbi.h"

namespace {

using qumb_test::QumbTest;

// Plays the host against a shared-memory endpoint, handing it mailbox words through dispatch() and
// comparing the words it posts and the events its listener hears. make() brings up the route and
// starts the endpoint, MailboxHost copies outgoing words to g_sent, and Listener fills g_heard;
// SetUp empties both lists, which the tests share. A tagged word carries its size in bits 16 to 31
// and its offset in bits 32 to 47, both in units of 64 bytes, so 512 stands for 32768 bytes. The
// table at the end holds word sequences that must halt the firmware.
constexpr uint32_t kRouting = ZIV_MBI_ENDPOINT_ID(0, 32);
constexpr uint64_t kHostBuffer = 0x00300000;
std::vector<uint64_t> g_sent;
std::vector<std::string> g_heard;

// States and power events go into the same list, so the tests also pin down their order relative
// to each other.
class Listener : public SharedMemoryEndpointListener {
public:
    bool init() override { return true; }
    void notifyState(uint32_t state) override { g_heard.push_back("state " + std::to_string(state)); }
    void handleMessage(uint32_t, const uint8_t*, uint32_t, uint32_t) override {}
    void endpointPowerStateChange(uint32_t event) override { g_heard.push_back(sharedMemoryEndpointEventName(event)); }
};

uint64_t word(uint32_t cmd, uint64_t argument) { return iopk_word(cmd, argument); }

class Handshake : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_sent.clear();
        g_heard.clear();
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [](uint32_t endpoint, uint64_t payload) {
            // Keeps the low 56 bits, which include the command at bits 48 to 55, and drops the top
            // byte, so expected words are written with 00 there. Words for other endpoints are
            // ignored.
            if (endpoint == 32) g_sent.push_back(payload & 0x00ffffffffffffffull);
        });
    }
    // The endpoint on 32, its route running and the host side started.
    static MailboxSharedMemoryEndpoint* make(bool arbiter) {
        // Route and endpoint are enabled before configureAndStart(), so the path is up before the
        // first word needs it.
        _ziv_mbi_route_set_enabled(0, 1);
        ZIV_mbi_endpoint_set_active(kRouting);
        // Static because the endpoint goes on calling its listener after make() has returned.
        static Listener listener;
        auto* e = new MailboxSharedMemoryEndpoint("test", 0, false, arbiter);
        e->setListener(&listener);
        e->setRouting(kRouting);
        e->configureAndStart();
        return e;
    }
    std::unique_ptr<ziv_test::MailboxHost> host_;
};

TEST_F(Handshake, ARemoteArbiterAsksForItsBufferLaysOutTheRingsAndStartsOnTheHostsStart) {
    uint32_t d = 0, layout = 0;
    run([&] {
        MailboxSharedMemoryEndpoint* e = make(true);
        // The argument 8 comes back in the acknowledgement 0x00A0...08, followed by the request
        // for 512 units, the 0x0089 word.
        e->dispatch(word(IOPK_IOP_READY, 8));
        // The address is answered with two ring registrations of 256 units each, at offsets 0 and
        // 256, which together fill the 32768 bytes.
        e->dispatch(word(IOPK_IOP_HERE_IS_YOUR_BUFFER, kHostBuffer));
        e->dispatch(word(IOPK_IOP_TX_QUEUE_START, 0));
        EXPECT_EQ(e->state(), uint32_t(kShmRunning));
        EXPECT_EQ(e->handshakeState(), 16u);
    });
    // Read from the board's memory and not through the endpoint, so this is what the host would
    // find. A ring opens with its data size, 16384 - 192 = 16192, and then its layout number.
    h.board().soc().dram().read(kHostBuffer, &d, 4);
    h.board().soc().dram().read(kHostBuffer + 4, &layout, 4);
    // The words as the host reads them: the receive ring (the queue the
    // host transmits in, 138) at +0, then the transmit ring (139) behind it.
    EXPECT_EQ(g_sent, (std::vector<uint64_t>{0x00a0000000000008ull, 0x008900000200CAFEull, 0x008A00000100CAFEull,
                                             0x008B01000100CAFEull, 0x0086000000000000ull}));
    EXPECT_EQ(d, 16384u - 192u) << "the receive ring laid out at the buffer's start";
    EXPECT_EQ(layout, kIopLayout7);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"kEndpointWillPowerOn", "kEndpointDidPowerOn", "state 0", "state 1"}));
}

// Stop: the queue waits for the next start, the listener sees 2 and 1
// but not 0 again. Shutdown: the buffer goes back and a new ready starts
// everything over.
TEST_F(Handshake, StopRestartsWithoutANewReadyAndShutdownNeedsOne) {
    run([&] {
        MailboxSharedMemoryEndpoint* e = make(true);
        e->dispatch(word(IOPK_IOP_READY, 8));
        e->dispatch(word(IOPK_IOP_HERE_IS_YOUR_BUFFER, kHostBuffer));
        e->dispatch(word(IOPK_IOP_TX_QUEUE_START, 0));
        // Drops the words and events of the first start, so the lists below begin with the stop.
        g_sent.clear();
        g_heard.clear();
        e->dispatch(word(IOPK_IOP_TX_QUEUE_STOP, 0));
        EXPECT_EQ(e->handshakeState(), 11u);
        e->dispatch(word(IOPK_IOP_TX_QUEUE_START, 0));
        e->dispatch(word(IOPK_IOP_SHUTDOWN, 0));
        EXPECT_EQ(e->handshakeState(), 1u);
        EXPECT_EQ(e->state(), uint32_t(kShmNotStarted));
        // With the buffer forgotten, the next ready has to lead to a new request instead of
        // reusing the old address.
        EXPECT_EQ(e->bufferAddress(), nullptr);
        e->dispatch(word(IOPK_IOP_READY, 8));
        EXPECT_EQ(e->handshakeState(), 7u) << "asks for a buffer again";
    });
    // The start after the stop is answered with its done word alone: no buffer request and no ring
    // registration comes between, so the rings outlive a stop. After the shutdown, ready brings
    // the request for 512 units again.
    EXPECT_EQ(g_sent, (std::vector<uint64_t>{word(IOPK_TX_QUEUE_STOP_ACK, 0), word(IOPK_IOP_TX_QUEUE_START_DONE, 0),
                                             word(IOPK_SHUTDOWN_ACK, 0), word(IOPK_IOP_READY_ACK, 8),
                                             iopk_tagged(IOPK_IOP_REQUEST_BUFFER_TAGGED, 512, 0)}));
    // The stop gives the first three entries and the restart the next three. The closing states 2
    // and 3 come with no power event around them.
    EXPECT_EQ(g_heard, (std::vector<std::string>{"kEndpointWillPowerOff", "state 2", "kEndpointDidPowerOff",
                                                 "kEndpointWillPowerOn", "kEndpointDidPowerOn", "state 1", "state 2",
                                                 "state 3"}));
}

// The host provides the buffer and lays out the rings; a second size or
// address does not overwrite the first.
TEST_F(Handshake, ARemoteNonArbiterTakesTheHostsBufferAndRingsAndStartsTheQueue) {
    // This side takes over rings that already exist, so both headers must be in memory before the
    // registration words arrive.
    for (uint32_t offset : {0u, 16384u}) {
        uint32_t header[2] = {16384 - 192, kIopLayout7};
        h.board().soc().dram().write(kHostBuffer + offset, header, sizeof header);
    }
    run([&] {
        MailboxSharedMemoryEndpoint* e = make(false);
        e->dispatch(word(IOPK_IOP_READY, 8));
        e->dispatch(word(IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE, 512));
        // Were this size taken, the buffer would shrink to 64 bytes; bufferSize() below still
        // gives 512 * 64 = 32768.
        e->dispatch(word(IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE, 1));
        e->dispatch(word(IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR, kHostBuffer));
        EXPECT_EQ(e->bufferSize(), 32768u);
        e->dispatch(0x008B00000100CAFEull);  // 139: the ring we receive on, at +0
        e->dispatch(0x008A01000100CAFEull);  // 138: the ring we transmit in, at +16 KiB
        // The start runs the other way here: once it has the rings the endpoint posts the start
        // itself, and the host's done word sets it running.
        e->dispatch(word(IOPK_IOP_TX_QUEUE_START_DONE, 0));
        EXPECT_EQ(e->state(), uint32_t(kShmRunning));
        EXPECT_TRUE(e->transmitReady() && e->receiveReady());
        EXPECT_EQ(e->receiveRing().memory, e->bufferAddress());
        EXPECT_EQ(e->transmitRing().memory, static_cast<uint8_t*>(e->bufferAddress()) + 16384);
    });
    EXPECT_EQ(g_sent, (std::vector<uint64_t>{word(IOPK_IOP_READY_ACK, 8), word(IOPK_IOP_TX_QUEUE_START, 0)}));
}

// A local arbiter carves its buffer from the region, tells the host the
// region and registers its rings at their offsets in it.
TEST_F(Handshake, ALocalArbiterCarvesItsBufferAndTellsTheHostTheRegion) {
    // Room for three buffers of 32768 bytes: the first counts as taken, the second goes to this
    // endpoint.
    alignas(4096) static uint8_t region[3 * 32768];
    run([&] {
        _ziv_mbi_route_set_enabled(0, 1);
        ZIV_mbi_endpoint_set_active(kRouting);
        static Listener listener;
        EndpointSharedMemoryAllocator allocator(region, sizeof region, 0x4000000);
        allocator._offset = 32768;  // another endpoint took the first buffer
        // Built by hand and not with make(), because the allocator has to be set before
        // configureAndStart(), which books the space.
        auto* e = new MailboxSharedMemoryEndpoint("local", 0, true, true);
        e->setListener(&listener);
        e->setRouting(kRouting);
        e->setAllocator(&allocator);
        e->configureAndStart();
        // The size is booked at configuration, before any word is exchanged; the buffer's address
        // is looked at after the host's acknowledgement.
        EXPECT_EQ(allocator.requested, 32768u);
        e->startAsync(QumbWorkloop::create(nullptr, "ep", 8192));  // opens with the firmware's own ready
        e->dispatch(word(IOPK_IOP_READY_ACK, 8));
        EXPECT_EQ(e->bufferAddress(), region + 32768);
        e->dispatch(word(IOPK_IOP_TX_QUEUE_START, 0));
        EXPECT_EQ(e->state(), uint32_t(kShmRunning));
    });
    // The host is told the whole region, 3 * 512 units at its base, so ring offsets count from
    // there and not from this endpoint's buffer: 0x200 is 512 * 64 = 32768 and 0x300 is 49152.
    EXPECT_EQ(g_sent, (std::vector<uint64_t>{word(IOPK_IOP_READY, 8), word(IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE, 3 * 512),
                                             word(IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR, 0x4000000), 0x008A02000100CAFEull,
                                             0x008B03000100CAFEull, word(IOPK_IOP_TX_QUEUE_START_DONE, 0)}));
}

struct Refusal {
    const char* what;
    bool arbiter;
    std::vector<uint64_t> words;
    const char* stop;
};
// Each row names the condition expected in the halt text. The queue outside the buffer has size
// 256 at offset 300, and 556 exceeds the 512 units given. The empty queue at offset 0 would pass
// that bound, so it depends on a condition of its own.
const Refusal kRefusals[] = {
    {"StartBeforeReady", true, {word(IOPK_IOP_TX_QUEUE_START, 0)}, "cmd == IOPK_IOP_READY"},
    {"AddressBeforeSize",
     false,
     {word(IOPK_IOP_READY, 8), word(IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR, kHostBuffer)},
     "_bufferSize && _bufferPhysAddr"},
    {"BufferAddressZero", true, {word(IOPK_IOP_READY, 8), word(IOPK_IOP_HERE_IS_YOUR_BUFFER, 0)}, "_bufferPhysAddr"},
    {"QueueOutsideTheBuffer",
     false,
     {word(IOPK_IOP_READY, 8), word(IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE, 512),
      word(IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR, kHostBuffer), iopk_tagged(IOPK_IOP_RX_QUEUE_REGISTER_TAGGED, 256, 300)},
     "offset + size <= _bufferSize"},
    {"EmptyQueue",
     false,
     {word(IOPK_IOP_READY, 8), word(IOPK_IOP_HERE_IS_YOUR_BUFFER_SIZE, 512),
      word(IOPK_IOP_HERE_IS_YOUR_BUFFER_ADDR, kHostBuffer), iopk_tagged(IOPK_IOP_TX_QUEUE_REGISTER_TAGGED, 0, 0)},
     "size != 0"},
};

// GoogleTest finds this by its name and prints the case's label instead of the raw bytes of the
// struct.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }

class RefusedHandshake : public Handshake, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedHandshake, StopsWithTheCheckThatFailed) {
    const Refusal r = GetParam();
    // Feeds the words in order until one halts the firmware and returns the halt's text, which is
    // searched for the condition, so the text around it may differ.
    std::string halt = run_to_halt([r] {
        MailboxSharedMemoryEndpoint* e = make(r.arbiter);
        for (uint64_t w : r.words) e->dispatch(w);
    });
    EXPECT_NE(halt.find(r.stop), std::string::npos) << halt;
}

// The labels become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Words, RefusedHandshake, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
