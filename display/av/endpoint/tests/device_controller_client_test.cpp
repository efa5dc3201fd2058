// The AV controller's and device's endpoint clients through the host's
// AV peer.
#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace ep_test;
using qumb_test::QumbTest;

using ep_test::Wire;

class Controller : public LyxAVController {
public:
    std::vector<int> powers;
    uint32_t setPower(bool on) override {
        powers.push_back(on);
        return 0;
    }
};

HostSide::Answer send(LyxAVEPClient* client, HostSide& host, std::vector<uint8_t> m) {
    static QumbEndpointCommand command;
    Qumb_iovec v = {m.data(), m.size()};
    size_t before = host.answers.size();
    client->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
    for (int i = 0; i < 100 && host.answers.size() == before; ++i) ZIV_scheduler_pause(1000);
    EXPECT_EQ(host.answers.size(), before + 1);
    return host.answers.empty() ? HostSide::Answer{} : host.answers.back();
}

class AVDeviceControllerClientTest : public QumbTest {};

TEST_F(AVDeviceControllerClientTest, PowerHotPlugAndLinkData) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
            Controller* controller = new Controller();
            ASSERT_NE(provider->attachClient(controller, nullptr), nullptr);
            HostSide host;
            Wire::connect(controller->endpointClient(), &host);
            EXPECT_EQ(word(send(controller->endpointClient(), host, Peer::value_command(8, 2)).bytes, 64), 0u);
            EXPECT_EQ(controller->powers, (std::vector<int>{1}));  // 2 counts as on
            EXPECT_EQ(word(send(controller->endpointClient(), host, Peer::message(12, 16, 0, 80)).bytes, 64), 0u);

            LyxAVDevice* device = new LyxAVDevice();
            device->init(nullptr);
            ASSERT_TRUE(controller->addDevice(device));
            HostSide deviceHost;
            Wire::connect(device->endpointClient(), &deviceHost);
            EXPECT_EQ(send(device->endpointClient(), deviceHost, Peer::message(12, 320, 0, 64 + 320)).status,
                      0xe0000001u);  // the row is 304 bytes
            HostSide::Answer data = send(device->endpointClient(), deviceHost, Peer::message(12, 304, 0, 64 + 304));
            EXPECT_EQ(data.status, 0u);
            Peer::Bytes read = Peer::message(8, 64, 0, 64 + 64);
            uint32_t address = 0x50, length = 8;
            memcpy(&read[64], &address, 4);
            memcpy(&read[64 + 32], &length, 4);
            EXPECT_EQ(word(send(device->endpointClient(), deviceHost, read).bytes, 64 + 48), 0xe00002c2u);
        },
        500000);
}

}  // namespace
