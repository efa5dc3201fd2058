// Audio over the link: the channel status, Maud/Naud and channel mapping
// the delegate programs, high-bit-rate audio and the stop.
#include "display/dp/tx/audio/corvane_lyx_dptx_audio_link_delegate.h"
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

// Starts and stops audio links through the controller and reads back what the delegate programmed
// into the simulated core. Most tests plug in a sink, wait for the device, set four lanes and then
// start a link record built here, since the controller's calls need that device. Channel status,
// mapping, rates and packet slots are then taken from the core's registers. The channel status
// builder is also called directly on a plain buffer.
LyxAVLinkRecord audio(uint32_t format, uint32_t channels, uint32_t size, uint32_t rate) {
    LyxAVLinkRecord r = {};
    r.LinkType = kLyxAVLinkTypeAudio;
    r.data.audio.Format = format;
    r.data.audio.ChannelCount = channels;
    r.data.audio.SampleSize = size;
    r.data.audio.LinkSampleRate = rate;
    return r;
}

class Audio : public DPTXTest {
protected:
    // The device check is an EXPECT because gtest's ASSERT can only be used in a function
    // returning void; a null device is therefore reported but still passed on.
    LyxDPDevice* attachTrained() {
        build();
        plug(true, 600000);
        LyxDPDevice* device = controller->device();
        EXPECT_NE(device, nullptr);
        controller->setLaneCount(device, 4);
        return device;
    }
    std::vector<uint8_t> channelStatus() {
        std::vector<uint8_t> bytes;
        // Six 32-bit registers from 0x840 to 0x854 give 24 bytes, low byte first: byte 3 is the
        // top byte of 0x840 and byte 4 the low byte of 0x844.
        for (uint32_t i = 0; i < 24; i += 4)
            for (uint32_t b = 0; b < 4; ++b) bytes.push_back(uint8_t(core_.reg(0x840 + i) >> (8 * b)));
        return bytes;
    }
};

TEST_F(Audio, StereoPCMProgramsItsChannelStatusAndMapping) {
    uint32_t start = 1, mapping = 0, sizeCode = 9, enable = 0, hbr = 1;
    std::vector<uint8_t> status;
    run([&] {
        LyxDPDevice* device = attachTrained();
        LyxAVLinkRecord link = audio(1, 2, 16, 48000);
        EXPECT_EQ(controller->validateLink(device, &link), 0u);
        start = controller->startLink(device, &link);
        status = channelStatus();
        mapping = core_.reg(0x83C);
        sizeCode = (core_.reg(0x800) >> 13) & 3;
        // One register carries both flags: bit 0 enables audio and bit 2 marks high bit rate,
        // which must stay clear for PCM.
        enable = core_.reg(0x62C) & 1;
        hbr = core_.reg(0x62C) & 4;
    });
    EXPECT_EQ(start, 0u);
    std::vector<uint8_t> expected(24);
    expected[0] = 0x04, expected[1] = 0x01, expected[3] = 0x02, expected[4] = 0xD2;
    EXPECT_EQ(status, expected);
    // The mapping uses four bits a channel, counted from 1 and starting at the low end: two
    // channels give 0x21, eight give 0x87654321.
    EXPECT_EQ(mapping, 0x21u);
    EXPECT_EQ(sizeCode, 0u);
    EXPECT_EQ(enable, 1u);
    EXPECT_EQ(hbr, 0u);
}

TEST_F(Audio, HighBitRateAudioIsSentAsEightChannelsAtAQuarterOfTheRate) {
    uint32_t maud = 0, mapping = 0, hbr = 0, count = 0;
    std::vector<uint8_t> status;
    run([&] {
        LyxDPDevice* device = attachTrained();
        LyxAVLinkRecord link = audio(2, 8, 16, 192000);
        EXPECT_EQ(controller->startLink(device, &link), 0u);
        maud = core_.reg(0x82C);
        mapping = core_.reg(0x83C);
        hbr = core_.reg(0x62C) & 4;
        count = core_.reg(0x630) >> 24;
        status = channelStatus();
    });
    // 192000 / 4 = 48000, the rate at which the eight channels are sent.
    EXPECT_EQ(maud, 48000u);
    EXPECT_EQ(mapping, 0x87654321u);
    EXPECT_NE(hbr, 0u);
    // 0x17 is the flag 0x10 plus 7, the channel count less one.
    EXPECT_EQ(count, 0x17u);      // 8 channels, the high-bit-rate flag in bit 4
    EXPECT_EQ(status[3], 0x0Eu);  // the code of 192 kHz, as given
}

// 22050 Hz is not in the table, so byte 3 becomes 0x01 and the high half of byte 4, 0xD at 48 kHz,
// is 0. The low half still gives the sample size: 0xB for 24 bits, where 16 bits gives 2.
TEST_F(Audio, ARateOutsideTheTableHasNoCode) {
    uint8_t status[24];
    LyxAVAudioLinkData a = audio(1, 2, 24, 22050).data.audio;
    CorvaneLyxDPTXAudioLinkDelegate::buildChannelStatus(a, status);
    EXPECT_EQ(status[3], 0x01u);
    EXPECT_EQ(status[4], 0x0Bu);
}

TEST_F(Audio, TheChannelCountOutlivesTheStopUntilTheCompletion) {
    uint32_t afterStop = 0, afterComplete = 1, latency = 0;
    run([&] {
        LyxDPDevice* device = attachTrained();
        LyxAVLinkRecord link = audio(1, 6, 24, 48000);
        controller->startLink(device, &link);
        controller->stopLink(device, &link);
        auto* delegate = controller->audioLinkDelegate();
        // The stop keeps the count of six; only completeLink sets it to 0.
        afterStop = delegate->getChannelCount(controller, device);
        controller->completeLink(device, &link);
        afterComplete = delegate->getChannelCount(controller, device);
        // The latency is asked for after completion and with a channel count of 0, and is still
        // 64.
        latency = delegate->getDataLatency(controller, device, audio(1, 0, 16, 48000).data.audio);
    });
    EXPECT_EQ(afterStop, 6u);
    EXPECT_EQ(afterComplete, 0u);
    EXPECT_EQ(latency, 64u);
}

// An unplug ends a running audio link: its completion takes the audio
// InfoFrame off the packet slots although the controller no longer holds
// the device.
TEST_F(Audio, AnUnplugTakesTheAudioInfoFrameOffTheSlots) {
    // Counts the slots that are enabled (bit 0 of the first word) and hold packet type 0x84, the
    // audio InfoFrame, in bits 8 to 15 of the second word. The twelve slots lie 0x30 apart.
    auto audioSlots = [this] {
        uint32_t n = 0;
        for (uint32_t i = 0; i < 12; ++i)
            if ((core_.reg(0x2000 + 0x30 * i) & 1) && ((core_.reg(0x2004 + 0x30 * i) >> 8) & 0xFF) == 0x84) ++n;
        return n;
    };
    uint32_t start = 1, playing = 0, unplugged = 1;
    run([&] {
        LyxDPDevice* device = attachTrained();
        LyxAVLinkRecord link = audio(1, 2, 16, 48000);
        start = controller->startLink(device, &link);
        playing = audioSlots();
        // The test itself neither stops nor completes the link, so the slot can only be freed by
        // the unplug handling.
        plug(false, 400000);
        EXPECT_EQ(controller->device(), nullptr);
        unplugged = audioSlots();
    });
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(playing, 1u);
    EXPECT_EQ(unplugged, 0u);
}

// An internal transmitter has no audio delegate, so validating an audio link returns 0xe00002c7
// even for a well-formed stereo record.
TEST_F(Audio, TheInternalPanelCarriesNoAudio) {
    bool delegate = true;
    uint32_t status = 0;
    run([&] {
        Options o;
        o.internal = true;
        build(o);
        plug(true, 10000);
        delegate = controller->audioLinkDelegate() != nullptr;
        LyxAVLinkRecord link = audio(1, 2, 16, 48000);
        status = controller->validateLink(controller->device(), &link);
    });
    EXPECT_FALSE(delegate);
    EXPECT_EQ(status, 0xe00002c7u);
}

}  // namespace
