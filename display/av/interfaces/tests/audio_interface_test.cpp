// The audio interface: per-source audio link data and the link commands
// handed to the service, all sources from downstream up.
#include "display/av/interfaces/lyx_av_audio_interface.h"
#include "display/av/interfaces/tests/interface_fixture.h"

namespace {

using avif_test::Link;
using qumb_test::QumbTest;

// Checks the audio interface against the recording service of the shared fixture. Each test
// attaches an interface, sends link commands, and compares the returned status with the sources
// the service saw. That list grows with every command, so the tests clear it before a step whose
// own calls they want to see.
class AVAudioInterfaceTest : public QumbTest {};

// The caller owns the returned dictionary and releases it, as attachAudio does. The elements array
// stays empty.
QumbDictionary* audioProperties() {
    QumbDictionary* props = QumbDictionary::create();
    QumbArray* elements = QumbArray::create();
    QumbString* uuid = QumbString::withCString("00000000-0000-0000-0000-000000000001");
    props->setObject("AudioElements", elements);
    props->setObject("EDID UUID", uuid);
    elements->release();
    uuid->release();
    return props;
}

struct AudioLink : Link<LyxAVAudioInterface> {
    LyxAVAudioInterface* attachAudio() {
        QumbDictionary* props = audioProperties();
        interface = new LyxAVAudioInterface();
        // A refused attach turns the pointer to null, so the ASSERT_NE in each test stops before
        // the interface is used.
        if (!service->attachClient(interface, props)) interface = nullptr;
        props->release();
        return interface;
    }
};

TEST_F(AVAudioInterfaceTest, AllSourcesRunFromDownstreamAndStopAtTheFirstFailure) {
    run(
        [] {
            AudioLink l;
            ASSERT_NE(l.attachAudio(), nullptr);
            // Source 3 stands for all sources here, and command 3 reaches the service as
            // prepareLink, once per source from 2 down to 0.
            EXPECT_EQ(l.interface->runLinkCommand(3, 3), 0u);
            EXPECT_EQ(l.service->sources, (std::vector<uint32_t>{2, 1, 0}));
            l.service->sources.clear();
            // Source 2 succeeds and source 1 fails, so the run must end there with the service's
            // own status and source 0 must not be asked.
            l.service->failCommand = 3;
            l.service->failSource = 1;
            EXPECT_EQ(l.interface->runLinkCommand(3, 3), 0xe00002bcu);
            EXPECT_EQ(l.service->sources, (std::vector<uint32_t>{2, 1}));
            EXPECT_EQ(l.interface->runLinkCommand(6, 0), 0xe00002c2u);  // no UpdateLink
            // 3 is the highest source value accepted, so 4 is a bad argument.
            EXPECT_EQ(l.interface->runLinkCommand(3, 4), 0xe00002c2u);
        },
        500000);
}

TEST_F(AVAudioInterfaceTest, StartingWithOtherDataThanPreparedIsRefused) {
    run(
        [] {
            AudioLink l;
            ASSERT_NE(l.attachAudio(), nullptr);
            // Zeroed first so that the fields not set below have known values in the bytes handed
            // over.
            LyxAVAudioLinkData data{};
            data.Format = 1;
            data.ChannelCount = 2;
            data.SampleSize = 16;
            data.LinkSampleRate = 48000;
            uint8_t bytes[32];
            memcpy(bytes, &data, 32);
            ASSERT_EQ(l.interface->prepareLink(bytes, 0), 0u);
            EXPECT_EQ(l.interface->getLinkSampleRate(0), 48000u);
            // Drops the record left by prepareLink; otherwise the emptiness check below would see
            // it.
            l.service->sources.clear();
            data.LinkSampleRate = 44100;
            memcpy(bytes, &data, 32);
            EXPECT_EQ(l.interface->startLink(bytes, 0), 0xe00002c2u);
            // The mismatch, 44100 against the prepared 48000, has to be caught in the interface
            // before any command reaches the service.
            EXPECT_TRUE(l.service->sources.empty());
            data.LinkSampleRate = 48000;
            memcpy(bytes, &data, 32);
            // The same data as prepared is accepted, which also shows that the refused start did
            // not discard it.
            EXPECT_EQ(l.interface->startLink(bytes, 0), 0u);
            // Unlike runLinkCommand, startLink with data doesn't take 3 for all sources.
            EXPECT_EQ(l.interface->startLink(bytes, 3), 0xe00002c2u);
            // For a bad source the speaker allocation answers all ones, while the channel count
            // answers 0.
            EXPECT_EQ(l.interface->getSpeakerAllocation(3), 0xffffffffu);
            EXPECT_EQ(l.interface->getChannelCount(3), 0u);
            QumbObject* uuid = l.interface->copyEDIDUUID();
            ASSERT_NE(uuid, nullptr);
            uuid->release();
        },
        500000);
}

}  // namespace
