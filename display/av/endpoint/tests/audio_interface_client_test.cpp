// The audio interface's endpoint client through the host's AV peer: the
// link commands reach the interface with their source, copies come back
// serialized, and termination sends the change report.
#include <string.h>

#include "display/av/endpoint/lyx_av_audio_interface_ep_client.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/av/interfaces/lyx_av_audio_interface.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace ep_test;
using qumb_test::QumbTest;

class Interface : public LyxAVAudioInterface {
public:
    std::vector<std::string> calls;
    uint32_t startLink(uint8_t* data, uint8_t source) override {
        uint32_t type;
        memcpy(&type, data + 8, 4);
        calls.push_back("start type " + std::to_string(type) + " source " + std::to_string(source));
        return 0x1234;
    }
    uint32_t getTransport(uint8_t location) override { return 3 + location; }
    QumbObject* copyEDIDUUID() override { return QumbString::withCString("00000000-0000-0000-0000-000000000000"); }
};

class Client : public LyxAVAudioInterfaceEPClient {
public:
    void setInterface(QumbEndpointInterface* i) { interface_ = i; }
};

class AVAudioInterfaceClientTest : public QumbTest {};

TEST_F(AVAudioInterfaceClientTest, CommandsReachTheInterface) {
    run(
        [] {
            Interface* audio = new Interface();
            audio->init(nullptr);
            audio->setWorkloop(QumbWorkloop::create(nullptr, "audio", 8192));
            Client* client = nullptr;
            ASSERT_TRUE(LyxAVCreateEPClient(audio, new Client(), "lyxav-audio-interface-opux", "lyxav-interface-ep", 0,
                                            reinterpret_cast<LyxAVEPClient**>(&client)));
            HostSide host;
            client->setInterface(&host);
            static QumbEndpointCommand command;
            auto send = [&](std::vector<uint8_t>& m) {
                Qumb_iovec v = {m.data(), m.size()};
                client->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
            };
            std::vector<uint8_t> start = Peer::message(9, 0x40, 0, 64 + 0x40);
            uint32_t audioType = 0;
            memcpy(&start[64 + 8], &audioType, 4);
            start[64 + 0x20] = 2;
            std::vector<uint8_t> transport = Peer::message(16, 0x30, 0, 64 + 0x30);
            transport[64 + 0x20] = 1;
            std::vector<uint8_t> uuid = Peer::copy_command(20, 128);
            std::vector<uint8_t> range = Peer::message(22, 0x40, 0, 64 + 0x40);
            for (auto* m : {&start, &transport, &uuid, &range}) send(*m);
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(audio->calls, (std::vector<std::string>{"start type 0 source 2"}));
            ASSERT_EQ(host.answers.size(), 4u);
            EXPECT_EQ(word(host.answers[0].bytes, 64 + 0x30), 0x1234u);
            EXPECT_EQ(word(host.answers[1].bytes, 64 + 0x10), 4u);
            sim::QumbValue object;
            std::string error;
            ASSERT_TRUE(Peer::copied_object(uuid, host.answers[2].bytes, &object, &error)) << error;
            EXPECT_EQ(object.text, "00000000-0000-0000-0000-000000000000");
            EXPECT_EQ(host.answers[3].status, 0xe0000001u);  // past the 22 rows

            client->handleNotification(&host, kQumbEndpointReady, nullptr);
            EXPECT_EQ(client->sendChangeReport(), 0u);
            ASSERT_EQ(host.reportBytes.size(), 1u);
            Peer::Report report;
            ASSERT_TRUE(Peer::decode_report(host.reportBytes[0], &report, &error)) << error;
            EXPECT_EQ(report.code, 1u);
            EXPECT_EQ(host.reportBytes[0].size(), 64u + 32);
            client->release();
        },
        100000);
}

}  // namespace
