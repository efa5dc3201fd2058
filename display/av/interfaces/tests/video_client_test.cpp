// The video interface's endpoint client through the host's AV peer: the
// host picks an element by ID, runs the link commands by source, reads
// the link back and copies the elements.
#include "display/av/endpoint/lyx_av_video_interface_ep_client.h"
#include "display/av/endpoint/tests/ep_fixture.h"
#include "display/av/interfaces/tests/interface_fixture.h"

namespace {

using avif_test::calls;
using avif_test::Link;
using ep_test::HostSide;
using ep_test::Peer;
using ep_test::word;
using qumb_test::QumbTest;

using ep_test::Wire;

// Plays the host's part against the video interface's endpoint client: messages built by the peer
// go in through handleCommand, and the answers collected on the host side are checked word by
// word. A message is a 64-byte header and a payload, so offsets are written as 64 plus the place
// in the payload. The sequence matters, since the interface has to be opened and given a timing
// before the link commands can work. Where a command reaches the service, the calls() log shows
// what arrived there.
class AVVideoClientTest : public QumbTest {};

TEST_F(AVVideoClientTest, TheHostDrivesTheLinkThroughTheCommands) {
    run(
        [] {
            calls().clear();
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            LyxAVEPClient* client = l.interface->endpointClient();
            ASSERT_NE(client, nullptr);
            HostSide host;
            Wire::connect(client, &host);
            // The client is told that the endpoint is ready before the first command is sent to
            // it.
            client->handleNotification(&host, kQumbEndpointReady, nullptr);
            static QumbEndpointCommand command;
            // Sends one message and waits for its answer. The answer may come after handleCommand
            // has returned, so the number of answers is noted first and polled for up to 100
            // pauses. With no answer the expectation fails and the last one, or an empty one, is
            // returned.
            auto send = [&](Peer::Bytes m) {
                Qumb_iovec v = {m.data(), m.size()};
                size_t before = host.answers.size();
                client->handleCommand(&host, &command, kLyxAVEPMessageType, 0, &v, 1);
                for (int i = 0; i < 100 && host.answers.size() == before; ++i) ZIV_scheduler_pause(1000);
                EXPECT_EQ(host.answers.size(), before + 1);
                return host.answers.empty() ? HostSide::Answer{} : host.answers.back();
            };
            auto* timing = qumb_cast<LyxAVVideoTimingElement>(l.interface->copyTimingElements()->getObject(0));
            ASSERT_NE(timing, nullptr);
            HostSide::Answer opened = send(Peer::value_command(6));  // Open
            // The result of an open is a truth value, so 1 is success here; the commands below
            // answer with a status, where 0 is success.
            EXPECT_EQ(word(opened.bytes, 64 + 16), 1u);
            EXPECT_TRUE(l.interface->isOpen(nullptr));
            // The host names a timing by its ID, not by a position in the list. The 48-byte
            // payload has its status at +32.
            Peer::Bytes choose = Peer::value_command(25, timing->getID(), 48);
            EXPECT_EQ(word(send(choose).bytes, 64 + 32), 0u);
            // The source sits at +256 and the status at +272 of the 288-byte payload. Left at 0,
            // the source is upstream.
            Peer::Bytes prepare = Peer::message(8, 288, 0, 64 + 288);
            EXPECT_EQ(word(send(prepare).bytes, 64 + 272), 0u);
            prepare[64 + 256] = 3;  // all sources: upstream is the one with changes
            EXPECT_EQ(word(send(prepare).bytes, 64 + 272), 0u);
            // One entry for each of the two prepares: asking for all sources did not add calls for
            // those without changes.
            EXPECT_EQ(calls(), (std::vector<std::string>{"0 3 1920", "0 3 1920"}));
            Peer::Bytes read = Peer::message(20, 288, 0, 64 + 288);
            // In the read command the two places are the other way round from prepare: source at
            // +272, status at +256.
            read[64 + 272] = 1;
            EXPECT_EQ(word(send(read).bytes, 64 + 256), 0xe00002c7u);  // the service reads upstream only
            // Commands 27 and 28 both come back as unsupported, but with the status at different
            // places in the payload, +0 and +16.
            HostSide::Answer rotation = send(Peer::value_command(27));
            EXPECT_EQ(word(rotation.bytes, 64), 0xe00002c7u);
            HostSide::Answer bounds = send(Peer::value_command(28));
            EXPECT_EQ(word(bounds.bytes, 64 + 16), 0xe00002c7u);
            Peer::Bytes copy = Peer::copy_command(31, 4096, 0);
            copy.resize(64 + 48);
            uint32_t length = 48;
            // The header's length at byte 8 is lowered together with the buffer, so the two still
            // agree on a payload of 48.
            memcpy(&copy[8], &length, 4);
            HostSide::Answer copied = send(copy);
            EXPECT_EQ(word(copied.bytes, 64 + 16), 0xe00002bdu);  // no room after +48 in a 48-byte payload
            Peer::Bytes roomy = Peer::copy_command(31, 4096);
            HostSide::Answer elements = send(roomy);
            sim::QumbValue object;
            std::string error;
            // The same command with its full room gives an object that can be decoded: an array
            // with the one timing the fixture offers.
            ASSERT_TRUE(Peer::copied_object(roomy, elements.bytes, &object, &error)) << error;
            EXPECT_EQ(object.kind, sim::QumbValue::kArray);
            EXPECT_EQ(object.members.size(), 1u);
        },
        500000);
}

}  // namespace
