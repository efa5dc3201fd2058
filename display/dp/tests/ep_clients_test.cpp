// The host's commands to the DisplayPort controller, device and service
// through the host's AV peer.
#include "display/av/endpoint/lyx_av_service_ep_client.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/dp/endpoint/lyx_dp_ep_clients.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using ep_test::HostSide;
using ep_test::Peer;
using ep_test::word;
using qumb_test::QumbTest;

using ep_test::Wire;

// One client's host side.
struct Host {
    // Borrowed from the controller, device or service that has it. Host never releases it, so the
    // Port must outlive the Host.
    LyxAVEPClient* client;
    HostSide side;
    // Connects first, then reports the endpoint ready, so the client has its host side before any
    // command arrives. Both calls pass the address of side, so a Host should stay where it was
    // built.
    explicit Host(LyxAVEPClient* c) : client(c) {
        Wire::connect(c, &side);
        c->handleNotification(&side, kQumbEndpointReady, nullptr);
    }
    // Delivers one message and waits for its answer, which may come after handleCommand returns.
    // The message is taken by value because the iovec points into it and it must last through the
    // wait. If no answer comes, the expectation fails and an empty Answer is returned.
    HostSide::Answer send(Peer::Bytes m) {
        // Shared by all sends and static, so its address stays valid after send returns. Commands
        // must therefore go one at a time.
        static QumbEndpointCommand command;
        Qumb_iovec v = {m.data(), m.size()};
        size_t before = side.answers.size();
        client->handleCommand(&side, &command, kLyxAVEPMessageType, 0, &v, 1);
        // Pausing lets other threads run and produce the answer. The limit of 1000 rounds turns a
        // lost answer into a test failure instead of a hang.
        for (int i = 0; i < 1000 && side.answers.size() == before; ++i) ZIV_scheduler_pause(1000);
        // Exactly one more than before: a second answer to the same command fails here too.
        EXPECT_EQ(side.answers.size(), before + 1);
        return side.answers.empty() ? HostSide::Answer{} : side.answers.back();
    }
};

class DPEPClientsTest : public QumbTest {};

// Listeners hear of the display once, with its start-up work done and its
// AV client serving the service.
TEST_F(DPEPClientsTest, TheServicePublishesItselfWithItsAVClient) {
    run(
        [] {
            std::vector<LyxDPService*> heard;
            bool readyWhenHeard = false;
            // The lambda holds references to heard and readyWhenHeard, so the notification has to
            // be removed before these locals go.
            QumbServiceNotification* n = QumbService::addNotification(
                QumbServiceNotification::Publish, [&](uint32_t, QumbService* s, QumbServiceNotification*) {
                    auto* dp = qumb_cast<LyxDPService>(s);
                    if (!dp) return true;
                    heard.push_back(dp);
                    QumbObject* sinks = dp->copyProperty("SinkCount");
                    // Judged inside the callback, since by the time startAll returns both would be
                    // present even if the service had been published too early.
                    readyWhenHeard = sinks && dp->avEndpointClient();
                    qumb_release(sinks);
                    return true;
                });
            heard.clear();  // services registered before this test are told at once
            Port p;
            ASSERT_TRUE(p.startAll());
            n->remove();
            n->release();
            // Comparing with a one-element list checks both that the service was heard once and
            // that it was this port's.
            EXPECT_EQ(heard, std::vector<LyxDPService*>{p.service});
            EXPECT_TRUE(readyWhenHeard);
            auto* av = qumb_cast<LyxAVServiceEPClient>(p.service->avEndpointClient());
            ASSERT_NE(av, nullptr);
            EXPECT_EQ(av->service(), p.service);
            EXPECT_NE(p.service->endpointClient(), p.service->avEndpointClient());
        },
        2000000);
}

// GetLocation and GetUnit answer the port's: an internal panel's clients
// say "Embedded" to the host.
TEST_F(DPEPClientsTest, ClientsAnswerTheLocationAndUnitOfTheirPort) {
    run(
        [] {
            for (uint32_t location : {0u, 1u}) {
                Port p;
                p.controller->location = location;
                // Gives units 2 and 3 for locations 0 and 1, so a client that mixed up the two
                // answers would fail. Both are set before startAll, and each location gets a fresh
                // Port.
                p.controller->unit = 2 + location;
                ASSERT_TRUE(p.startAll());
                EXPECT_EQ(p.service->getLocation(), location);
                for (LyxAVEPClient* client : {p.service->avEndpointClient(), p.service->endpointClient()}) {
                    Host h(client);
                    // The body starts at byte 64, with the call's result in its first word and the
                    // value 16 bytes on. The status field of the Answer is separate and tells
                    // whether the message itself was accepted.
                    HostSide::Answer a = h.send(Peer::message(4, 32, 0, 64 + 32));
                    EXPECT_EQ(a.status, 0u);
                    EXPECT_EQ(word(a.bytes, 64), 0u);
                    EXPECT_EQ(word(a.bytes, 64 + 16), location);
                    HostSide::Answer u = h.send(Peer::message(5, 32, 0, 64 + 32));
                    EXPECT_EQ(word(u.bytes, 64 + 16), 2 + location);
                }
            }
        },
        4000000);
}

TEST_F(DPEPClientsTest, TheDeviceReadsAndWritesOnlyWhatTheMessageCarries) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            Host host(p.device->endpointClient());
            // 16 bytes of room after +64, 16 asked.
            Peer::Bytes read = Peer::message(8, 80, Peer::kVariable, 64 + 80);
            uint32_t length = 16, budget = 500;
            // A read carries its length at +16 and its budget at +32, with the result at +48 and
            // the data from +64. No address is filled in, and the first byte back is register 0.
            memcpy(&read[64 + 16], &length, 4);
            memcpy(&read[64 + 32], &budget, 4);
            HostSide::Answer a = host.send(read);
            EXPECT_EQ(word(a.bytes, 64 + 48), 0u);
            EXPECT_EQ(a.bytes[64 + 64], 0x12);  // DPCD_REV
            // One byte more than the 80 - 64 = 16 the message has room for, so the read is refused
            // through the result word.
            length = 17;
            memcpy(&read[64 + 16], &length, 4);
            EXPECT_EQ(word(host.send(read).bytes, 64 + 48), 0xe00002c2u);
            // A write is laid out differently: address at +16, length at +32, data from +64 and
            // the result at +0. A body of 66 bytes thus carries 2 bytes of data.
            Peer::Bytes write = Peer::message(9, 66, Peer::kVariable, 64 + 66);
            uint32_t address = 0x260, two = 2;
            memcpy(&write[64 + 16], &address, 4);
            memcpy(&write[64 + 32], &two, 4);
            write[64 + 64] = 0x01;
            write[64 + 65] = 0xee;
            EXPECT_EQ(word(host.send(write).bytes, 64), 0u);
            // The second byte lands at 0x260 + 1, and it is written just once.
            EXPECT_EQ(writes(p.controller->sink, 0x261), (std::vector<uint8_t>{0xee}));
            // Asks for 3 bytes where the message still carries 2.
            uint32_t three = 3;
            memcpy(&write[64 + 32], &three, 4);
            EXPECT_EQ(word(host.send(write).bytes, 64), 0xe00002c2u);
            EXPECT_EQ(word(host.send(Peer::value_command(12, 0)).bytes, 64), 0u);  // power off
            EXPECT_EQ(p.controller->sink.dpcd(0x600), 2);
            // A 48-byte body ends just before the result word at +48, so the refusal can only come
            // as the status of the answer.
            Peer::Bytes shortRead = Peer::message(8, 48, 0, 64 + 48);
            EXPECT_EQ(host.send(shortRead).status, 0xe0000001u);
        },
        2000000);
}

TEST_F(DPEPClientsTest, TheServiceRetrainsAndTheControllerTakesItsSettings) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            Host service(p.service->endpointClient());
            Peer::Bytes retrain = Peer::message(8, 128, 0, 64 + 128);
            LyxDPLinkTrainingData asked{};
            asked.laneCount = 1;
            asked.linkRate = 0x06;
            memcpy(&retrain[64 + 16], &asked, sizeof asked);
            EXPECT_EQ(word(service.send(retrain).bytes, 64), 0u);  // +112 is 0: the data is not used
            EXPECT_EQ(p.service->currentTrainingData().laneCount, 4u);
            // Only this flag differs from the message before, so the drop from 4 lanes to 1 shows
            // that the data at +16 is now used.
            retrain[64 + 112] = 1;
            EXPECT_EQ(word(service.send(retrain).bytes, 64), 0u);
            EXPECT_EQ(p.service->currentTrainingData().laneCount, 1u);
            HostSide::Answer sinks = service.send(Peer::value_command(10));
            EXPECT_EQ(word(sinks.bytes, 64 + 16), 1u);

            Host controller(p.controller->endpointClient());
            // The low 32 bits are 0, so the setting can only have come from the upper half of the
            // value.
            EXPECT_EQ(word(controller.send(Peer::value_command(16, 0x100000000ull)).bytes, 64), 0u);
            EXPECT_TRUE(p.controller->isScramblingInhibited());
            EXPECT_EQ(word(controller.send(Peer::value_command(13, 0xff1e)).bytes, 64), 0u);
            // Of 0xff1e only the low byte is kept as the rate.
            EXPECT_EQ(p.controller->rate, 0x1eu);
            EXPECT_EQ(word(controller.send(Peer::value_command(11, 2)).bytes, 64), 0xe00002c7u);
        },
        2000000);
}

}  // namespace
