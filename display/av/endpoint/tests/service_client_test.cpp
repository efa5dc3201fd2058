// The AV service's endpoint client through the host's AV peer: byte
// counts the host declares are checked against the payload it sent.
#include <string.h>

#include "display/av/endpoint/lyx_av_service_ep_client.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace ep_test;
using qumb_test::QumbTest;

// Opens up the inherited interface pointer so that the test can put its own host side there.
class Client : public LyxAVServiceEPClient {
public:
    void setInterface(QumbEndpointInterface* i) { interface_ = i; }
};

class AVServiceClientTest : public QumbTest {};

// Checks declared byte counts for the EDID, dictionary and DDC read commands, then the location
// handling of info frames. An accepted message can still carry a refusal: the answer status stays
// 0 and the result is in the payload.
TEST_F(AVServiceClientTest, DeclaredLengthsBeyondThePayloadAreRefused) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
            LyxAVService* service = new LyxAVService();
            ASSERT_NE(provider->attachClient(service, nullptr), nullptr);
            Client* client = nullptr;
            ASSERT_TRUE(LyxAVCreateEPClient(service, new Client(), "lyxav-service-opux", "lyxav-service-ep", 0,
                                            reinterpret_cast<LyxAVEPClient**>(&client)));
            HostSide host;
            client->setInterface(&host);
            static QumbEndpointCommand command;
            // Sends one message and waits until its answer arrives, for at most 100 pauses of 1000
            // microseconds. The message is taken by value, so its bytes stay alive during that
            // wait.
            auto send = [&](std::vector<uint8_t> m) {
                Qumb_iovec v = {m.data(), m.size()};
                size_t before = host.answers.size();
                client->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
                for (int i = 0; i < 100 && host.answers.size() == before; ++i) ZIV_scheduler_pause(1000);
                EXPECT_EQ(host.answers.size(), before + 1);
                // If nothing was ever answered, back() would be invalid, so an empty answer is
                // returned and the caller's checks fail instead.
                return host.answers.empty() ? HostSide::Answer{} : host.answers.back();
            };
            Peer::Bytes edid(256, 0);
            // 32-byte payload that claims 4096 bytes: nothing read, refused.
            HostSide::Answer a = send(Peer::blob_command(8, 32, {}, 4096));
            EXPECT_EQ(a.status, 0u);
            EXPECT_EQ(word(a.bytes, 64), 0xe00002c2u);
            EXPECT_FALSE(service->virtualEDIDMode());
            // 256 bytes sent, 257 claimed.
            Peer::Bytes on = Peer::blob_command(8, 32, edid, 257);
            // The first payload byte asks for the mode to be switched on, so the check that it is
            // still off shows that the refused request changed nothing.
            on[64] = 1;
            a = send(on);
            EXPECT_EQ(word(a.bytes, 64), 0xe00002c2u);
            EXPECT_FALSE(service->virtualEDIDMode());
            // The count now equals the 256 bytes sent, the largest that may be claimed; one more
            // was refused above.
            on = Peer::blob_command(8, 32, edid, 256);
            on[64] = 1;
            a = send(on);
            EXPECT_EQ(word(a.bytes, 64), 1u);  // no status written: the mode byte as sent
            EXPECT_TRUE(service->virtualEDIDMode());

            Peer::Bytes dictionary = sim::qumb_encode_strings({{"EOTF", "PQ"}});
            // One byte more than was sent is enough for a refusal, even though the dictionary
            // itself is well formed.
            a = send(Peer::blob_command(22, 32, dictionary, uint32_t(dictionary.size()) + 1));
            EXPECT_EQ(word(a.bytes, 64), 0xe00002c2u);
            a = send(Peer::blob_command(22, 32, dictionary, uint32_t(dictionary.size())));
            EXPECT_EQ(word(a.bytes, 64), 0xe00002c7u);  // read, not applied
            Peer::Bytes number = sim::qumb_encode_number(5);
            // The length is right and the bytes decode, but to a number where a dictionary is
            // required.
            a = send(Peer::blob_command(22, 32, number, uint32_t(number.size())));
            EXPECT_EQ(word(a.bytes, 64), 0xe00002c2u);
            // Bytes that are no encoded object get a different status from an object of the wrong
            // type.
            a = send(Peer::blob_command(22, 32, {0xff, 0xff, 0xff, 0xff}, 4));
            EXPECT_EQ(word(a.bytes, 64), 0xe00002cau);

            // A DDC read of more than the payload holds after +64.
            Peer::Bytes read = Peer::message(11, 64, 0, 64 + 64);
            uint32_t address = 0x50, length = 16;
            memcpy(&read[64], &address, 4);
            // The length field is at payload offset 32 and the result at 48. Data would start at
            // offset 64, where this 64-byte payload ends, so no room is left for the 16 bytes
            // asked for.
            memcpy(&read[64 + 32], &length, 4);
            a = send(read);
            EXPECT_EQ(word(a.bytes, 64 + 48), 0xe00002c2u);
            // Info frames go to the service's device at location 0 (this service has none).
            Peer::Bytes frame = Peer::message(20, 80, 0, 64 + 80);
            frame[64] = 0x82;
            a = send(frame);
            EXPECT_EQ(a.status, 0u);
            EXPECT_EQ(word(a.bytes, 64 + 64), 0xe00002c0u);
            // Payload byte 48 selects the location. Location 0 gave 0xe00002c0, and location 1
            // gives another status for the same frame.
            frame[64 + 48] = 1;
            EXPECT_EQ(word(send(frame).bytes, 64 + 64), 0xe00002c7u);
            // Byte 4 is the low byte of the command code, so the frame, still set to location 1,
            // is sent again as another command.
            frame[4] = 21;  // StopInfoFrame, the same layout
            EXPECT_EQ(word(send(frame).bytes, 64 + 64), 0xe00002c7u);
            // The client is released while host, a local it points to, still exists.
            client->release();
        },
        200000);
}

}  // namespace
