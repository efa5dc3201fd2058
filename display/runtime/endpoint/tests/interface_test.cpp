// The mailbox shared-memory endpoint interface over a real adapter and
// transport whose transmit ring is small: what the host reads back.
#include <string.h>

#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace endpoint_test;
using qumb_test::QumbTest;

// Runs interfaces over a real adapter and checks ids, replies, termination and how a client finds
// its endpoint. The tests with traffic skip the handshake: they lay both rings in g_tx and g_rx,
// set the transport running, create an interface and then push packet() bytes through the
// adapter's handleMessage(). Replies land in g_tx, which read_answers() opens a second time as the
// host and decodes into g_answers. A client has to be opened on the interface before commands
// reach it.
alignas(64) uint8_t g_tx[1024];
alignas(64) uint8_t g_rx[1024];
// Filled while the firmware runs and checked after run() returns. It is not emptied here, so a
// second test that reads answers would have to clear it first.
std::vector<FakeTransport::Answer> g_answers;

// Reader and writer share the same memory in one process, so there is no cache to maintain and
// nobody to notify.
void no_cache(void*, const void*, size_t) {}
void no_notify(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// A ring failure on the host's side must not return, so it stops the run with the place that
// raised it.
[[noreturn]] void ring_abort(void*, const char* file, uint32_t line) { ZIV_abort("ring %s:%d", file, int(line)); }
const IopRingOps kHostOps = {no_cache, no_cache, no_notify, ring_abort};

// The host's reading of the firmware's transmit ring.
void read_answers() {
    iop_ringbuffer host;
    // A second view of the memory the firmware has already written, with the same size and layout
    // number as its ring, so that the messages in it can be drained.
    iop_ring_setup(&host, g_tx, sizeof g_tx, 64, kIopLayout7, false, &kHostOps, nullptr);
    // The callback captures nothing, which is why its results go to a global list.
    iop_ring_drain(
        &host,
        [](void*, uint32_t, const uint8_t* p, uint32_t n, uint32_t) {
            IOPSubPacketHeader h;
            if (n < 40) return;
            memcpy(&h, p + 16, sizeof h);
            uint32_t status = 0;
            memcpy(&status, p + 40, 4);
            if (h.category() == kQumbSubPacketCategory_Response)
                g_answers.push_back({status, h.packetType, h.sequence, h.payloadSize});
        },
        nullptr);
}

// Answers every command with more than the ring can hold.
class BigReplier : public QumbEndpointInterfaceClientBase {
public:
    BigReplier() : QumbEndpointInterfaceClientBase(nullptr) {}
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t, uint64_t,
                       const Qumb_iovec*, uint32_t) override {
        // 2000 bytes cannot fit a ring of 1024, headers aside. Being static keeps them off the
        // stack of whoever delivers the command.
        static uint8_t big[2000];
        Qumb_iovec v = {big, sizeof big};
        // Completes from inside the handler, so the reply is tried before handleMessage() returns
        // to the test.
        interface->completeCommand(command, 0, 0, &v, 1);
    }
};

class Interface : public QumbTest {};

TEST_F(Interface, CommandsBeforeOpenAndRepliesTheRingCannotTakeGetAStatus) {
    uint32_t in = 0, out = 0;
    run([&] {
        QumbDictionary* properties = QumbDictionary::create();
        QumbSharedMemoryEndpointConfig config = {33, "test", 0, false, true, 0, 0};
        auto* endpoint = new QumbMailboxRemoteSharedMemoryEndpoint(properties, config);
        endpoint->init(nullptr);
        MailboxSharedMemoryEndpoint* transport = endpoint->getSharedMemoryEndpoint();
        // Ring 2 is the one the firmware transmits in and ring 1 the one it receives on. Setting
        // them and the state by hand replaces the whole mailbox exchange.
        transport->setupRing(2, g_tx, sizeof g_tx, true);
        transport->setupRing(1, g_rx, sizeof g_rx, true);
        transport->setState(kShmRunning);
        transport->setDoorbellBatch(65535);  // no mailbox behind this one
        auto* interface = static_cast<QumbMailboxSharedMemoryEndpointInterface*>(endpoint->createInterface(nullptr));
        ASSERT_TRUE(interface);
        // The first interface without an id of its own gets 0, the id the packets below are
        // addressed to.
        EXPECT_EQ(interface->interfaceId(), 0u);
        std::vector<uint8_t> command = packet({{1, 0x40, 1, {0, 0, 0, 0, 'a'}}});
        // No client is open yet, so this command, sequence 1, has to be answered with
        // kQumbNotConnected instead of being left without a reply.
        endpoint->getAdapter()->handleMessage(0, command.data(), uint32_t(command.size()), 0);
        // Options bits 0 and 1 are not for callers.
        EXPECT_EQ(interface->sendReport(5, 0, nullptr, 0, 1), kQumbUnsupported);
        auto* client = new BigReplier();
        client->init(nullptr);
        ASSERT_TRUE(interface->open(client, nullptr));
        command = packet({{1, 0x41, 2, {0, 0, 0, 0, 'b'}}});
        // The client's 2000 bytes do not fit, so the host gets an answer with four bytes of
        // payload, the status kQumbNoMemory, and sequence 2 is not left hanging.
        endpoint->getAdapter()->handleMessage(0, command.data(), uint32_t(command.size()), 0);
        in = interface->commandsIn();
        // Both counters reach 2: the command refused before the open and the status sent in place
        // of the big reply count too.
        out = interface->responsesOut();
        read_answers();
    });
    ASSERT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(g_answers[0].status, kQumbNotConnected) << "no client yet";
    EXPECT_EQ(g_answers[0].sequence, 1);
    EXPECT_EQ(g_answers[1].status, kQumbNoMemory) << "too large for the ring: the status alone";
    EXPECT_EQ(g_answers[1].payload, 4u);
    EXPECT_EQ(in, 2u);
    EXPECT_EQ(out, 2u);
}

}  // namespace

namespace {

// Interface ids: an explicit number is kept and leaves the counter alone
// (the shared false value is the number 0, as the tree's
// "interface-id" entries use it); without one they count per endpoint.
TEST_F(Interface, IdsAreKeptOrCountedPerEndpoint) {
    std::vector<uint32_t> ids;
    run([&] {
        QumbSharedMemoryEndpointConfig config = {34, "ids", 0, false, true, 0, 0};
        auto* endpoint = new QumbMailboxRemoteSharedMemoryEndpoint(QumbDictionary::create(), config);
        endpoint->init(nullptr);
        QumbDictionary* explicit_id = QumbDictionary::create();
        QumbNumber* seven = QumbNumber::create(7);
        explicit_id->setObject(kQumbKeyInterfaceId(), seven);
        // The dictionary holds its own reference, so the creator's is dropped at once; the number
        // is still read from it later.
        seven->release();
        QumbDictionary* false_id = QumbDictionary::create();
        false_id->setObject(kQumbKeyInterfaceId(), QumbFalseValue());
        QumbDictionary* text_id = QumbDictionary::create();
        QumbString* text = QumbString::withCString("3");
        text_id->setObject(kQumbKeyInterfaceId(), text);
        text->release();
        // Traced through: no properties takes 0 from the counter, 7 is kept, false is the explicit
        // 0, the text "3" is no number and takes 1, and the last takes 2. The id 0 thus occurs
        // twice without a refusal.
        for (QumbDictionary* p : {static_cast<QumbDictionary*>(nullptr), explicit_id, false_id, text_id,
                                  static_cast<QumbDictionary*>(nullptr)}) {
            auto* i = static_cast<QumbMailboxSharedMemoryEndpointInterface*>(endpoint->createInterface(p));
            // 999 marks a creation that failed, so it shows in the comparison instead of stopping
            // the loop.
            ids.push_back(i ? i->interfaceId() : 999);
        }
        explicit_id->release();
        false_id->release();
        text_id->release();
    });
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 7, 0, 1, 2}));
}

// A route with a table but no mailbox device of its own is the kernel's
// route 0.
TEST_F(Interface, ARouteWithoutADeviceIsTheKernelsRouteZero) {
    // The starting values tell failures apart: 99 means the property was not reached, 98 that it
    // is missing or not a number.
    uint64_t route = 99;
    run([&] {
        static const uint8_t table[1] = {};
        auto* r = new QumbMBIRoute(QumbDictionary::create(), table);
        r->init(nullptr);
        ASSERT_TRUE(r->start(nullptr));
        auto* n = qumb_cast<QumbNumber>(r->copyProperty("route"));
        route = n ? n->getValue() : 98;
        qumb_release(n);
    });
    EXPECT_EQ(route, 0u);
}

}  // namespace

namespace {

// Keeps the host's command unanswered.
class Holder : public QumbEndpointInterfaceClientBase {
public:
    Holder() : QumbEndpointInterfaceClientBase(nullptr) {}
    void handleCommand(QumbEndpointInterface*, QumbEndpointCommand* command, uint32_t, uint64_t, const Qumb_iovec*,
                       uint32_t) override {
        // Keeps the pointer without completing it, so the command stays open until the test
        // answers it.
        held = command;
    }
    QumbEndpointCommand* held = nullptr;
};

// The interface's termination waits for the answer to the host's command.
TEST_F(Interface, TerminationWaitsUntilTheHostsCommandIsAnswered) {
    uint32_t while_held = 0, after = 0;
    run(
        [&] {
            QumbSharedMemoryEndpointConfig config = {35, "defer", 0, false, true, 0, 0};
            auto* endpoint = new QumbMailboxRemoteSharedMemoryEndpoint(QumbDictionary::create(), config);
            endpoint->init(nullptr);
            QumbWorkloop* workloop = QumbWorkloop::create(nullptr, "ep", 8192);
            endpoint->setWorkloop(workloop);
            MailboxSharedMemoryEndpoint* transport = endpoint->getSharedMemoryEndpoint();
            transport->setupRing(2, g_tx, sizeof g_tx, true);
            transport->setupRing(1, g_rx, sizeof g_rx, true);
            transport->setState(kShmRunning);
            transport->setDoorbellBatch(65535);
            auto* interface =
                static_cast<QumbMailboxSharedMemoryEndpointInterface*>(endpoint->createInterface(nullptr));
            auto* client = new Holder();
            client->init(nullptr);
            ASSERT_TRUE(interface->open(client, nullptr));
            std::vector<uint8_t> command = packet({{1, 0x40, 1, {0, 0, 0, 0, 'a'}}});
            // Delivers the packet on the endpoint's workloop and not on the test's own thread;
            // runAction() has returned before held is looked at.
            workloop->runAction([&] {
                endpoint->getAdapter()->handleMessage(0, command.data(), uint32_t(command.size()), 0);
                return 0u;
            });
            ASSERT_TRUE(client->held);
            // The client is closed first, so what still holds up termination is the unanswered
            // command and not an open client.
            interface->close(client);
            interface->terminate();
            // Gives termination time to go as far as it can; without the pause an unfinished state
            // would prove nothing.
            ZIV_scheduler_pause(2000);
            while_held = interface->getState();
            // Answering works after the close and is what lets termination go on; the second pause
            // leaves time for it to finish.
            interface->completeCommand(client->held, 0, 0, nullptr, 0);
            ZIV_scheduler_pause(2000);
            after = interface->getState();
        },
        20000);
    // While the command is held the interface is marked deferred and not finalized; the finalized
    // bit comes after the answer.
    EXPECT_TRUE(while_held & kQumbServiceTerminationDeferred) << std::hex << while_held;
    EXPECT_FALSE(while_held & kQumbServiceFinalized) << std::hex << while_held;
    EXPECT_TRUE(after & kQumbServiceFinalized) << std::hex << after;
}

}  // namespace

namespace {

class Watcher : public QumbEndpointInterfaceClientBase {
public:
    Watcher() : QumbEndpointInterfaceClientBase(nullptr) {}
    void handleNotification(QumbEndpointInterface*, uint32_t type, void*) override { seen.push_back(type); }
    std::vector<uint32_t> seen;
};

// The host's reports 0x12 and 0x13 open and close its side.
TEST_F(Interface, TheHostsOpenAndCloseReportsSetRemoteOpen) {
    std::vector<uint32_t> seen;
    // Both start as the opposite of what is expected, so a run that ends early cannot pass.
    bool open_after_12 = false, open_after_13 = true;
    run([&] {
        QumbSharedMemoryEndpointConfig config = {36, "remote", 0, false, true, 0, 0};
        auto* endpoint = new QumbMailboxRemoteSharedMemoryEndpoint(QumbDictionary::create(), config);
        endpoint->init(nullptr);
        MailboxSharedMemoryEndpoint* transport = endpoint->getSharedMemoryEndpoint();
        transport->setupRing(2, g_tx, sizeof g_tx, true);
        transport->setupRing(1, g_rx, sizeof g_rx, true);
        transport->setState(kShmRunning);
        transport->setDoorbellBatch(65535);
        auto* interface = endpoint->createInterface(nullptr);
        auto* client = new Watcher();
        client->init(nullptr);
        ASSERT_TRUE(interface->open(client, nullptr));
        for (uint16_t type : {kIOPPacketTypeRemoteOpen, kIOPPacketTypeRemoteClose}) {
            // A report with category 0 and no payload: the type alone carries the meaning.
            std::vector<uint8_t> report = packet({{0, type, 0, {}}});
            endpoint->getAdapter()->handleMessage(0, report.data(), uint32_t(report.size()), 0);
            // The property is compared by identity with the shared true object, and the reference
            // the copy returned is released after that.
            QumbObject* open = interface->copyProperty("remote-open");
            (type == kIOPPacketTypeRemoteOpen ? open_after_12 : open_after_13) = open == QumbTrueValue();
            qumb_release(open);
        }
        seen = client->seen;
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{kQumbEndpointRemoteOpen, kQumbEndpointRemoteClose}));
    EXPECT_TRUE(open_after_12);
    EXPECT_FALSE(open_after_13);
}

// Without "endpoint-name", "endpoint" 7 finds the endpoint whose phandle is 7.
TEST_F(Interface, AClientFindsItsEndpointByPhandle) {
    std::vector<std::string> asked_of_7, asked_of_8;
    run([&] {
        // Their adapter pointers stay null, so createInterface() logs the request and returns
        // null. The log is enough to tell which endpoint was asked.
        FakeEndpoint* endpoints[2];
        for (uint32_t i = 0; i < 2; ++i) {
            endpoints[i] = new FakeEndpoint();
            endpoints[i]->init(nullptr);
            QumbNumber* phandle = QumbNumber::create(7 + i);
            endpoints[i]->setProperty(kQumbKeyPhandle(), phandle, nullptr);
            phandle->release();
            // Registered once the phandle is set, so the lookup finds an endpoint that already
            // carries it.
            endpoints[i]->registerService(0);
        }
        QumbDictionary* properties = QumbDictionary::create();
        QumbNumber* seven = QumbNumber::create(7);
        properties->setObject(kQumbKeyEndpoint(), seven);
        seven->release();
        auto* client = new Watcher();
        // Called on the endpoint with phandle 8 while the properties ask for 7, so the request has
        // to be passed on: one creation is logged on the first endpoint and none on this one.
        ASSERT_TRUE(endpoints[1]->attachClient(client, properties));  // provided by the other one
        properties->release();
        asked_of_7 = endpoints[0]->created;
        asked_of_8 = endpoints[1]->created;
    });
    EXPECT_EQ(asked_of_7.size(), 1u);
    EXPECT_TRUE(asked_of_8.empty());
}

}  // namespace
