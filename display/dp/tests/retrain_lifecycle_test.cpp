// Interfaces published again at every retraining: the old ones, their
// endpoint clients and the clients' drain threads go, also while the host
// holds the video interface open, and the firmware heap stays as it was;
// an unplugged sink's objects all go.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/endpoint/lyx_av_video_interface_ep_client.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/dp/endpoint/lyx_dp_ep_clients.h"
#include "display/dp/tests/dp_fixture.h"
#include "kernel/sched/thread.h"
#include "ziv/heap.h"

namespace {

using dp_test::Port;
using ep_test::HostSide;
using ep_test::Peer;
using ep_test::Wire;
using ep_test::word;
using qumb_test::QumbTest;

uint32_t live_threads() {
    uint32_t n = 0;
    for (uint32_t id = 0; id < _ziv_thread_list_size; ++id) n += _ziv_thread_list[id] != nullptr;
    return n;
}

uint32_t live_interfaces() { return LyxAVSimpleVideoInterface::classTypeName()->count; }
uint32_t live_clients() { return LyxAVVideoInterfaceEPClient::classTypeName()->count; }

// The host's side of the video interface now published, opened when asked;
// an endpoint's interface, as the clients' tear-down expects.
struct VideoHost {
    endpoint_test::FakeEndpoint endpoint;
    HostSide side;
    LyxAVEPClient* client = nullptr;
    VideoHost() {
        endpoint.init(nullptr);
        side.init(nullptr);
        side.attach(&endpoint);
    }
    ~VideoHost() { side.detach(&endpoint); }
    uint32_t open(LyxDPService* service) {
        auto* video = qumb_cast<LyxAVVideoInterface>(service->interface("VidraVideoInterface"));
        client = video ? video->endpointClient() : nullptr;
        if (!client) return ~0u;
        Wire::connect(client, &side);
        client->handleNotification(&side, kQumbEndpointReady, nullptr);
        Peer::Bytes m = Peer::value_command(6);  // Open
        Qumb_iovec v = {m.data(), m.size()};
        static QumbEndpointCommand command;
        size_t before = side.answers.size();
        client->handleCommand(&side, &command, kLyxAVEPMessageType, 0, &v, 1);
        for (int i = 0; i < 100 && side.answers.size() == before; ++i) ZIV_scheduler_pause(1000);
        return side.answers.size() == before + 1 ? word(side.answers.back().bytes, 64 + 16) : ~0u;
    }
};

class DPRetrainLifecycleTest : public QumbTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DPRetrainLifecycleTest, RetrainingsLeaveThreadsAndObjectsFlat) {
    const bool hostOpens = GetParam();
    run(
        [hostOpens] {
            ziv_test::attach_terminator();  // ended threads are reclaimed, as in the image
            Port p;
            p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock()}));
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            LyxDPService* service = p.startServiceOf<LyxDPService>();
            ASSERT_NE(service, nullptr);
            VideoHost host;
            if (hostOpens) {
                ASSERT_EQ(host.open(service), 1u);
            }
            ASSERT_EQ(service->retrainLink(nullptr), 0u);  // the first brings the termination queue
            QumbSleepMilliseconds(100);
            if (hostOpens) {
                ASSERT_EQ(host.open(service), 1u);
            }
            // Past the event logs' capacity, so that what they keep no longer grows.
            for (int i = 0; i < 40; ++i) {
                ASSERT_EQ(service->retrainLink(nullptr), 0u);
                QumbSleepMilliseconds(60);
            }
            if (hostOpens) {
                ASSERT_EQ(host.open(service), 1u);
            }
            uint32_t threads = live_threads(), interfaces = live_interfaces(), clients = live_clients();
            size_t heap = ZIV_heap_free();
            uint32_t published = service->publishedElements()->getCount();
            for (int i = 0; i < 20; ++i) {
                ASSERT_EQ(service->retrainLink(nullptr), 0u);
                QumbSleepMilliseconds(100);
                if (hostOpens) {
                    ASSERT_EQ(host.open(service), 1u) << "retraining " << i;
                }
            }
            EXPECT_EQ(live_threads(), threads);
            EXPECT_EQ(service->publishedElements()->getCount(), published);
            EXPECT_LT(int64_t(heap) - int64_t(ZIV_heap_free()), 512) << "firmware heap taken by 20 retrainings";
            EXPECT_EQ(live_interfaces(), interfaces);
            EXPECT_EQ(live_clients(), clients);
            EXPECT_EQ(interfaces, 1u);
            // The host's side goes with this body; the client reports on (the
            // service's link events) after it.
            if (host.client) Wire::connect(host.client, nullptr);
        },
        60000000);
}

INSTANTIATE_TEST_SUITE_P(HostHolds, DPRetrainLifecycleTest, ::testing::Bool());

}  // namespace

namespace {

// A sink that goes takes its device, service, interfaces and every
// endpoint client with it.
TEST_F(DPRetrainLifecycleTest, AnUnpluggedSinksObjectsGo) {
    run(
        [] {
            ziv_test::attach_terminator();
            Port p;
            p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock()}));
            ASSERT_TRUE(p.startController());
            uint32_t threads = live_threads();
            uint32_t devices = LyxDPDevice::classTypeName()->count, services = LyxDPService::classTypeName()->count;
            auto clientCount = [] {
                return LyxDPDeviceEPClient::classTypeName()->count + LyxDPServiceEPClient::classTypeName()->count +
                       live_clients();
            };
            uint32_t clients = clientCount();
            ASSERT_TRUE(p.startDevice());
            LyxDPService* service = p.startServiceOf<LyxDPService>();
            ASSERT_NE(service, nullptr);
            ASSERT_EQ(live_interfaces(), 1u);
            service->release();   // the device's children hold it
            p.device->release();  // the controller holds it
            p.controller->removeDevice(p.device);
            p.device = nullptr;
            QumbSleepMilliseconds(100);
            EXPECT_EQ(LyxDPDevice::classTypeName()->count, devices);
            EXPECT_EQ(LyxDPService::classTypeName()->count, services);
            EXPECT_EQ(live_interfaces(), 0u);
            EXPECT_EQ(clientCount(), clients);
            EXPECT_LE(live_threads(), threads + 1);  // the termination queue's
        },
        5000000);
}

}  // namespace
