// Stream attributes: drive-setting clamp, bandwidth, MSA and the
// colorimetry decision, high-bit-rate audio, the lane rate a stream needs
// and the downstream-port rate check.
#include <string.h>

#include "display/dp/link/lyx_dp_stream.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using qumb_test::QumbTest;

// The totals, 2200 x 1125, at 60 Hz (the rate is 16.16 fixed point) give a clock of 148.5 MHz.
// Everything not set here is zero, pixelClock included, so a test that relies on that field has to
// fill it in itself.
LyxAVVideoLinkData video1080p(uint32_t depth = 8, uint32_t encoding = 0) {
    LyxAVVideoLinkData v{};
    v.color.Depth = depth;
    v.color.PixelEncoding = encoding;
    v.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
    v.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    return v;
}

// Each level is limited to 3 and so is their sum. Pre-emphasis is limited first and kept, and the
// swing gives way: {2, 2} becomes {1, 2} and {3, 3} becomes {0, 3}. A negative input counts as a
// large unsigned value, so -1 ends at 3, not at 0.
TEST(DPStream, DriveSettingsAreMadeLegal) {
    const struct {
        LyxDPDriveSetting in, out;
    } cases[] = {{{3, 3}, {0, 3}}, {{2, 2}, {1, 2}},  {{5, 1}, {2, 1}}, {{0, 7}, {0, 3}},
                 {{1, 1}, {1, 1}}, {{-1, 0}, {3, 0}}, {{1, -2}, {0, 3}}};  // 0xFFFFFFFF and 0xFFFFFFFE are above 3
    // The row is copied because the clamp works in place and the table is const.
    for (auto c : cases) {
        LyxDPClampDriveSettings(&c.in);
        EXPECT_EQ(c.in.voltageSwing, c.out.voltageSwing);
        EXPECT_EQ(c.in.preEmphasis, c.out.preEmphasis);
    }
}

TEST(DPStream, BandwidthAndMSA) {
    LyxAVVideoLinkData v = video1080p();
    // 148.5 MHz times 24 bits per pixel (three components of 8).
    EXPECT_EQ(LyxDPGetVideoBandwidth(v), 3564000000ull);
    v.flags = 1;
    // The compressed rate is given in sixteenths of a bit: 128 is 8 bits per pixel, and 148.5 MHz
    // x 8 is 1,188,000,000. The colour depth no longer counts.
    v.dscBitsPerPixel = 128;
    EXPECT_EQ(LyxDPGetVideoBandwidth(v), 1188000000ull);

    LyxDPMSA msa{};
    // Filled in beforehand to show that the call clears the low 24 bits of m and leaves the top
    // byte alone.
    msa.m = 0xab123456;
    bool vsc = false;
    LyxAVVideoLinkData i = video1080p();
    i.timing.flags = kLyxAVTimingInterlaced;
    LyxDPComputeMSA(&msa, i, &vsc);
    EXPECT_EQ(msa.m, 0xab000000u);
    // An interlaced frame is sent as the lines of one field: 1125 / 2 rounds down to 562. Bit 0 of
    // misc1 tells this from a total of 1124, which also gives 562: it is set for the even total
    // only.
    EXPECT_EQ(msa.vTotal, 562);
    EXPECT_EQ(msa.misc1 & 1, 0);
    i.timing.vertical.Total = 1124;
    LyxDPComputeMSA(&msa, i, &vsc);
    EXPECT_EQ(msa.vTotal, 562);
    EXPECT_EQ(msa.misc1 & 1, 1);
    // The width sits above bit 0, which holds the polarity, so 44 is stored as 88.
    EXPECT_EQ(msa.hSync, 44u << 1);  // positive: HSP clear

    // The second and third rows differ in range alone: their misc0 bits are the same, but only the
    // full-range one needs the colorimetry packet.
    const struct {
        uint32_t encoding, colorimetry, range;
        uint8_t colourBits;
        bool vsc;
    } colours[] = {{0, 1, 0, 0x00, true},   {2, 1, 1, 0x1a, false}, {2, 1, 0, 0x1a, true},
                   {0, 10, 1, 0x08, false}, {3, 0, 1, 0x0c, false}, {1, 9, 1, 0x00, false}};
    // The same msa and vsc serve all rows, and the expected packet flag goes on, off and on again,
    // so a call that left an old value standing would fail.
    for (const auto& c : colours) {
        LyxAVVideoLinkData x = video1080p(8, c.encoding);
        x.color.Colorimetry = c.colorimetry;
        x.color.DynamicRange = c.range;
        LyxDPComputeMSA(&msa, x, &vsc);
        EXPECT_EQ(msa.misc0 & 0x1e, c.colourBits) << c.encoding << " " << c.colorimetry;
        EXPECT_EQ(msa.misc0 >> 5, 1);  // 8 bits
        EXPECT_EQ(vsc, c.vsc) << c.encoding << " " << c.colorimetry;
        // Bit 6 of misc1 has to agree with the flag returned through vsc; it tells the sink to
        // take the colorimetry from the packet.
        EXPECT_EQ((msa.misc1 >> 6) & 1, c.vsc ? 1 : 0);
    }
}

// Byte 16 holds the encoding in its high nibble and the colorimetry in the low one; byte 17 holds
// the depth code, with bit 7 for limited range. The first row, 4:2:0 with BT.2020 at 10 bits,
// gives 3 and 7, so 0x37, then 2 with bit 7 set, so 0x82.
TEST(DPStream, ColorimetryPacket) {
    const struct {
        uint32_t encoding, colorimetry, depth, range;
        uint8_t db16, db17;
    } cases[] = {
        {1, 7, 10, 1, 0x37, 0x82},    // 4:2:0 BT.2020, limited
        {0, 9, 10, 0, 0x06, 0x02},    // RGB BT.2020
        {0, 1, 8, 0, 0x05, 0x01},     // RGB with a YCbCr colorimetry
        {12, 14, 12, 0, 0x04, 0x03},  // low-latency RGB, DCI-P3
        {0, 11, 6, 0, 0x02, 0x00},    // scRGB, no depth code for 6 bits
        {3, 8, 16, 1, 0x10, 0x84},    // 4:4:4 beyond BT.2020: colorimetry 0
        {2, 0, 8, 0, 0x20, 0x01},     // 4:2:2 BT.601
        {13, 2, 14, 0, 0x22, 0x00},   // GRGB tunnelled
        {5, 1, 10, 1, 0x00, 0x01},    // HDMI tunnelled: depth 8 and nothing else
        {15, 1, 8, 1, 0x00, 0x81},    // unknown encoding
    };
    for (const auto& c : cases) {
        LyxAVVideoLinkData v = video1080p(c.depth, c.encoding);
        v.color.Colorimetry = c.colorimetry;
        v.color.DynamicRange = c.range;
        LyxDPVSCSDP packet;
        // The packet starts out as 0xee, so a byte that the builder does not write shows up in the
        // checks below.
        memset(&packet, 0xee, sizeof packet);
        LyxDPBuildVSCSDP(&packet, v);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&packet);
        EXPECT_EQ(bytes[0], 0x00);
        EXPECT_EQ(bytes[1], 0x07);
        EXPECT_EQ(bytes[2], 0x05);
        EXPECT_EQ(bytes[3], 0x13);
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(packet.data[i], i == 16 ? c.db16 : i == 17 ? c.db17 : 0) << c.encoding << " byte " << i;
    }
}

// The rate is channels x bits x sample rate: 8 x 16 x 48000 is 6,144,000, the limit itself, and 24
// bits give 9,216,000. The last check keeps that higher rate and changes only the format, so LPCM
// is exempt whatever its rate.
TEST(DPStream, HighBitRateAudio) {
    LyxAVAudioLinkData a{};
    a.Format = 2;  // AC-3
    a.ChannelCount = 8;
    a.SampleSize = 16;
    a.LinkSampleRate = 48000;
    EXPECT_FALSE(LyxDPRequiresHighBitRateAudio(a));  // 6,144,000 is not above
    a.SampleSize = 24;
    EXPECT_TRUE(LyxDPRequiresHighBitRateAudio(a));
    a.Format = 1;  // LPCM
    EXPECT_FALSE(LyxDPRequiresHighBitRateAudio(a));
}

class DPStreamRigTest : public QumbTest {};

TEST_F(DPStreamRigTest, LaneRateAndDownstreamRate) {
    run(
        [] {
            Port p;
            p.controller->sink.set_dpcd(0x005, 0x13);  // present, VGA, detailed
            // The division is on integers: 165 / 8 is 20, which is why the port reports 160 MHz
            // and not 165.
            p.controller->sink.set_dpcd(0x080, {0x01, 165 / 8, 0x00, 0x00});
            ASSERT_TRUE(p.startAll());
            LyxAVVideoLinkData v = video1080p();
            // 3,564,000,000 bit/s of video need 10/8 of that on the link: 4,455,000,000 on a
            // single lane. With at least four lanes each carries a quarter, 1,113,750,000.
            EXPECT_EQ(p.controller->getRequiredLaneRate(p.device, v), 4455000000ull);
            p.controller->minLanes = 4;
            EXPECT_EQ(p.controller->getRequiredLaneRate(p.device, v), 1113750000ull);
            LyxAVLinkRecord link{};
            link.LinkType = kLyxAVLinkTypeVideo;
            link.data.video = v;
            link.data.video.color.Colorimetry = 10;  // sRGB: no colorimetry packet needed
            // VGA at 160 MHz (20 x 8): the 148.5 MHz clock fits.
            EXPECT_EQ(p.device->getDFPMaxClockRate(), 160000000u);
            EXPECT_EQ(p.service->checkVideoLinkRate(&link, false, 0), 0u);
            link.data.video.color.Colorimetry = 1;  // RGB BT.709 needs a packet the sink cannot take
            EXPECT_EQ(p.service->checkVideoLinkRate(&link, false, 0), 0xe00002c7u);
            // The same link as in the line before, refused there because of the packet, is
            // accepted when the second argument is true.
            EXPECT_EQ(p.service->checkVideoLinkRate(&link, true, 0), 0u);
        },
        2000000);
}

// At 12 bits the character rate is 1.5 times the pixel clock, 222.75 MHz against the port's 165
// MHz. At 8 bits it equals the pixel clock, 148.5 MHz, and fits. The refusal has its own code,
// distinct from the one for a missing colorimetry packet.
TEST_F(DPStreamRigTest, ADVIPortBelowTheCharacterRateRefusesTheLink) {
    run(
        [] {
            Port p;
            p.controller->sink.set_dpcd(0x005, 0x11);
            p.controller->sink.set_dpcd(0x080, {0x02, 66, 0x00, 0x00});  // DVI, 66 x 2.5 = 165 MHz
            ASSERT_TRUE(p.startAll());
            LyxAVLinkRecord link{};
            link.LinkType = kLyxAVLinkTypeVideo;
            link.data.video = video1080p(12, 3);
            link.data.video.timing.pixelClock = 148500000;
            EXPECT_EQ(p.service->checkVideoLinkRate(&link, true, 0), 0xe00002ecu);  // 222.75 MHz characters
            // This replaces the whole video record and so puts pixelClock back to zero; it has to
            // be set again.
            link.data.video = video1080p(8, 3);
            link.data.video.timing.pixelClock = 148500000;
            EXPECT_EQ(p.service->checkVideoLinkRate(&link, true, 0), 0u);
        },
        2000000);
}

}  // namespace
