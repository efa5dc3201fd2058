// An interface's end: a termination waits for the client holding it, the
// host's hold goes with the interface, and a stop waits 5 s at most for a
// client; afterwards the interface and its endpoint client are freed.
#include "display/av/endpoint/lyx_av_video_interface_ep_client.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/av/interfaces/tests/interface_fixture.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"

namespace {

using avif_test::Holder;
using avif_test::Link;
using ep_test::HostSide;
using ep_test::Peer;
using ep_test::Wire;
using ep_test::word;
using qumb_test::QumbTest;

// Tests how a simple video interface comes to its end, by counting live objects before and after.
// Two tests terminate the interface, held once by a local client and once by the host through the
// endpoint client, and expect both counts to return to their starting values. The other two call
// stop directly and measure how long it waits. Teardown goes on after terminate returns, so the
// tests sleep briefly before they look.
uint32_t live_interfaces() { return LyxAVSimpleVideoInterface::classTypeName()->count; }
uint32_t live_clients() { return LyxAVVideoInterfaceEPClient::classTypeName()->count; }

class AVInterfaceLifecycleTest : public QumbTest {};

TEST_F(AVInterfaceLifecycleTest, ATerminationWaitsForTheClientsClose) {
    run(
        [] {
            Link<LyxAVSimpleVideoInterface> l;
            // Taken before the attach, so the final counts must come back to exactly these values.
            uint32_t interfaces = live_interfaces(), clients = live_clients();
            ASSERT_NE(l.attach(), nullptr);
            l.interface->release();  // the service's children hold it
            Holder* holder = new Holder();
            ASSERT_TRUE(l.interface->open(holder, 0, nullptr));
            // An open on the interface is passed on: the interface in turn holds its service open
            // until its client has closed.
            EXPECT_TRUE(l.service->isOpen(l.interface));
            l.interface->terminate();
            QumbSleepMilliseconds(50);
            EXPECT_EQ(live_interfaces(), interfaces + 1);  // deferred while held
            EXPECT_TRUE(l.service->isOpen(l.interface));
            // The holder's close is what lets the deferred termination finish; until then the
            // interface pointer is still good to use.
            l.interface->close(holder, 0);
            QumbSleepMilliseconds(50);
            // Asks with null rather than the interface, which should already be freed at this
            // point.
            EXPECT_FALSE(l.service->isOpen(nullptr));
            EXPECT_EQ(live_interfaces(), interfaces);
            EXPECT_EQ(live_clients(), clients);
            holder->release();
        },
        1000000);
}

TEST_F(AVInterfaceLifecycleTest, TheHostsHoldGoesWithTheInterface) {
    run(
        [] {
            endpoint_test::FakeEndpoint endpoint;
            endpoint.init(nullptr);
            HostSide host;
            host.init(nullptr);
            host.attach(&endpoint);
            {
                Link<LyxAVSimpleVideoInterface> l;
                uint32_t interfaces = live_interfaces(), clients = live_clients();
                ASSERT_NE(l.attach(), nullptr);
                l.interface->release();
                LyxAVEPClient* client = l.interface->endpointClient();
                ASSERT_NE(client, nullptr);
                Wire::connect(client, &host);
                client->handleNotification(&host, kQumbEndpointReady, nullptr);
                Peer::Bytes open = Peer::value_command(6);
                Qumb_iovec v = {open.data(), open.size()};
                // Static, so that the command is still there if it is answered after handleCommand
                // has returned.
                static QumbEndpointCommand command;
                client->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
                QumbSleepMilliseconds(10);
                ASSERT_EQ(host.answers.size(), 1u);
                ASSERT_EQ(word(host.answers[0].bytes, 64 + 16), 1u);
                // Shows that the host's open made the endpoint client the holder, which is the
                // state the termination has to deal with.
                ASSERT_TRUE(l.interface->isOpen(client));
                // No close comes from the host here, unlike in the test above: terminating must
                // itself give up the endpoint client's hold.
                l.interface->terminate();
                QumbSleepMilliseconds(50);
                EXPECT_FALSE(l.service->isOpen(nullptr));
                EXPECT_EQ(live_interfaces(), interfaces);
                EXPECT_EQ(live_clients(), clients);
            }
            host.detach(&endpoint);
        },
        1000000);
}

// A stop with a client still there: woken by its close, or on its way after 5 s.
void stopWithTheClientThere(uint64_t closeAfterMs, uint64_t stopMs, bool timedOut) {
    // Sets the log level for this category, because the timeout is checked further down by
    // searching the log lines.
    LyxAVLogSetLevel("VidraVideoInterface", 3);
    Link<LyxAVSimpleVideoInterface> l;
    ASSERT_NE(l.attach(), nullptr);
    Holder* holder = new Holder();
    ASSERT_TRUE(l.interface->open(holder, 0, nullptr));
    LyxAVSimpleVideoInterface* i = l.interface;
    // 0 means that the client doesn't close at all, leaving the stop to run into its time limit.
    if (closeAfterMs)
        QumbDispatchQueue::create("closer", 8192)->dispatchAsync([i, holder, closeAfterMs] {
            // Sleeps on a queue of its own, since the stop occupies the workloop meanwhile. The
            // pointers are captured by value because the block runs later, on its own.
            QumbSleepMilliseconds(closeAfterMs);
            i->close(holder, 0);
            return true;
        });
    uint64_t begun = QumbSystemTimeMicroseconds();
    // The stop runs as a workloop action, and the time measured around it is the length of its
    // wait.
    l.service->getWorkloop()->runAction([&] {
        i->stop(l.service);
        return 0u;
    });
    uint64_t tookMs = (QumbSystemTimeMicroseconds() - begun) / 1000;
    EXPECT_GE(tookMs, stopMs);
    // Bounds the wait from both sides: for a close after 1000 ms, 1000 to 1099 pass. A stop that
    // ignored the close would take 5 s and fail here.
    EXPECT_LT(tookMs, stopMs + 100);
    // The message must appear once after a timeout and not at all when the close woke the stop.
    EXPECT_EQ(qumb_test::lines_with("timeout while waiting for service close").size(), timedOut ? 1u : 0u);
    EXPECT_EQ(i->endpointClient(), nullptr);  // let go
}

TEST_F(AVInterfaceLifecycleTest, AStopIsWokenByTheClientsClose) {
    run([] { stopWithTheClientThere(1000, 1000, false); }, 10000000);
}

TEST_F(AVInterfaceLifecycleTest, AStopGoesOnAfterFiveSeconds) {
    run([] { stopWithTheClientThere(0, 5000, true); }, 10000000);
}

}  // namespace
