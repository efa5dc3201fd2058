// The AV controller's and device's endpoint clients through the host's
// AV peer.
#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/endpoint/lyx_av_controller_ep_client.h"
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
    uint32_t getPower(bool* on) override {
        *on = !powers.empty() && powers.back();
        return 0;
    }
    uint32_t setVirtualDeviceMode(bool) override { return 0xe00002c2; }
    bool participatesPowerManagement() override { return true; }
    uint8_t getDefaultPowerState() override { return 0xa5; }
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

// Each answer is checked by the host model: same size, header unchanged,
// only the status and the value written.
TEST_F(AVDeviceControllerClientTest, ControllerValuesAnswerZeroExtendedAndRefusesOtherProviders) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
            EXPECT_EQ(provider->attachClient(new LyxAVControllerEPClient(), nullptr), nullptr);

            Controller* controller = new Controller();
            ASSERT_NE(provider->attachClient(controller, nullptr), nullptr);
            LyxAVEPClient* client = controller->endpointClient();
            ASSERT_NE(qumb_cast<LyxAVControllerEPClient>(client), nullptr);
            HostSide host;
            Wire::connect(client, &host);
            struct Case {
                uint32_t code;
                uint64_t in;
                uint32_t status;
                uint64_t value;
            } cases[] = {
                {8, 1ull << 40, 0, 1ull << 40},  // a high bit alone counts as on; the value is left
                {9, ~0ull, 0, 1},                // the boolean replaces whatever the host sent
                {13, 1, 0xe00002c2, 1},
                {14, ~0ull, 0, 1},
                {15, ~0ull, 0, 0xa5},
            };
            for (const Case& c : cases) {
                Peer::Bytes sent = Peer::value_command(c.code, c.in);
                HostSide::Answer a = send(client, host, sent);
                Peer::Answer decoded;
                std::string why;
                ASSERT_TRUE(Peer::check_value_answer(sent, a.status, a.bytes, &decoded, &why)) << c.code << ": " << why;
                EXPECT_EQ(decoded.status, c.status) << c.code;
                EXPECT_EQ(decoded.value, c.value) << c.code;
            }
            EXPECT_EQ(controller->powers, (std::vector<int>{1}));
        },
        500000);
}

}  // namespace
