// Info frames from link data: the AVI frame's fields by encoding,
// colorimetry and range, the audio frame and the HDR frame's rules.
#include "display/av/link/lyx_av_info_frame.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Builds a 1920x1080 link at 60 Hz whose numbers agree: 1920 + 44 + 148 + 88 = 2200 pixels, 1080 +
// 5 + 36 + 4 = 1125 lines, and 2200 x 1125 x 60 = 148500000. The initializers are positional
// (total, active, sync width, back porch, front porch, rate, polarity, repetition), so reordering
// the struct's fields would change the mode.
LyxAVVideoLinkData video1080p(uint32_t encoding, uint32_t range, uint32_t colorimetry) {
    LyxAVVideoLinkData v{};
    v.color = {8, encoding, range, colorimetry, 0, 0, {0, 0}};
    v.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
    v.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    v.timing.pixelClock = 148500000;
    v.timing.aspectRatio = 15;
    return v;
}

uint8_t sum(const LyxAVInfoFrameRecord& f) {
    // The sum wraps modulo 256 by the casts. A well-formed frame comes to zero over header,
    // checksum and payload, which is what the tests compare against.
    uint8_t s = uint8_t(uint8_t(f.type) + f.version + f.length + f.checksum);
    for (uint32_t i = 0; i < f.length; ++i) s = uint8_t(s + f.payload[i]);
    return s;
}

class AVInfoFrameTest : public QumbTest {};

TEST_F(AVInfoFrameTest, AVIFrames) {
    run([] {
        // The checksum is kept apart from the payload, so pb1 is payload[0] and pb5 is payload[4].
        // The encoding is renumbered for the frame and placed from bit 5 up: link encoding 1
        // (4:2:0) becomes 3, and 3 << 5 | 0x12 = 0x72. RGB range appears in pb3 (0x04 limited,
        // 0x08 full), while the YCbCr rows keep those bits clear and show full range as 0x40 in
        // pb5.
        const struct {
            uint32_t encoding, range, colorimetry;
            uint8_t pb1, pb2, pb3, pb5;
        } cases[] = {{0, 1, 1, 0x12, 0xa8, 0x04, 0x00},   // RGB limited BT.709
                     {0, 0, 10, 0x12, 0x28, 0x08, 0x40},  // RGB full sRGB
                     {1, 0, 1, 0x72, 0xa8, 0x00, 0x40},   // 4:2:0 full
                     {3, 1, 7, 0x52, 0xe8, 0x60, 0x00},   // 4:4:4 limited BT.2020
                     {2, 1, 0, 0x32, 0x68, 0x00, 0x00}};  // 4:2:2 limited SMPTE 170M
        for (const auto& c : cases) {
            LyxAVInfoFrameRecord f;
            LyxAVBuildAVIInfoFrame(&f, video1080p(c.encoding, c.range, c.colorimetry), 0, 0);
            EXPECT_EQ(f.type, 0x82u);
            EXPECT_EQ(f.version, 2);
            EXPECT_EQ(f.length, 13);
            EXPECT_EQ(f.payload[0], c.pb1) << c.encoding;
            EXPECT_EQ(f.payload[1], c.pb2) << c.encoding;
            EXPECT_EQ(f.payload[2], c.pb3) << c.encoding;
            EXPECT_EQ(f.payload[3], 16) << c.encoding;  // VIC 16
            EXPECT_EQ(f.payload[4], c.pb5) << c.encoding;
            EXPECT_EQ(sum(f), 0);
        }
    });
}

TEST_F(AVInfoFrameTest, AudioFrames) {
    run([] {
        LyxAVAudioLinkData a{};
        a.Format = 1;
        a.ChannelCount = 2;
        // All ones stands for no explicit allocation: the byte then follows the channel count,
        // 0x00 for two channels and 0x01 for six. The value 0x13 set further down is passed
        // through as given. The low bits of payload[0] hold the channel count less one, so 8
        // channels give 7.
        a.speakerAllocation = 0xffffffff;
        LyxAVInfoFrameRecord f;
        LyxAVBuildAudioInfoFrame(&f, a);
        EXPECT_EQ(f.payload[0], 1);
        EXPECT_EQ(f.payload[3], 0x00);
        a.ChannelCount = 6;
        LyxAVBuildAudioInfoFrame(&f, a);
        EXPECT_EQ(f.payload[3], 0x01);
        a.ChannelCount = 8;
        a.speakerAllocation = 0x13;
        LyxAVBuildAudioInfoFrame(&f, a);
        EXPECT_EQ(f.payload[0], 7);
        EXPECT_EQ(f.payload[3], 0x13);
        a.Format = 2;  // AC-3: everything in the stream
        LyxAVBuildAudioInfoFrame(&f, a);
        EXPECT_EQ(f.payload[0], 0);
        EXPECT_EQ(sum(f), 0);
    });
}

TEST_F(AVInfoFrameTest, HDRFrames) {
    run([] {
        LyxAVInfoFrameRecord f;
        LyxAVVideoLinkData sdr = video1080p(0, 1, 9);
        QumbDictionary* meta = QumbDictionary::create();
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 1, &sdr, meta), 0xe00002c2u);  // metadata on SDR
        // Success does not imply a frame. With SDR, no metadata and a second argument of 0 the
        // call returns 0 but leaves type 0, so a caller has to look at the type before sending.
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 0, &sdr, nullptr), 0u);
        EXPECT_EQ(f.type, 0u);  // no frame
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 1, &sdr, nullptr), 0u);
        EXPECT_EQ(f.type, 0x87u);  // the sink lists SDR: a frame saying so
        LyxAVVideoLinkData pq = sdr;
        pq.color.EOTF = 2;
        QumbString* type = QumbString::withCString("CEA-861:Type2");
        meta->setObject("Type", type);
        // The dictionary holds its own reference, so the local one is dropped at once; the later
        // calls still read the string through meta.
        type->release();
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 0, &pq, meta), 0xe00002c7u);
        type = QumbString::withCString("CEA-861:Type1");
        meta->setObject("Type", type);
        type->release();
        uint8_t bytes[24];
        for (uint8_t i = 0; i < 24; ++i) bytes[i] = i;
        // One byte short of the 24 that a Type1 descriptor needs. The refusal shares its code with
        // metadata on SDR, while the Type2 name above has a code of its own.
        QumbData* data = QumbData::withBytes(bytes, 23);
        meta->setObject("Data", data);
        data->release();
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 0, &pq, meta), 0xe00002c2u);
        // A marker byte is planted so that a builder which wrote part of the payload before
        // checking the length would be caught.
        f.payload[5] = 0x5a;
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 0, &pq, meta), 0xe00002c2u);
        EXPECT_EQ(f.payload[5], 0x5a);  // refused: the record is untouched
        data = QumbData::withBytes(bytes, 24);
        meta->setObject("Data", data);
        data->release();
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 0, &pq, meta), 0u);
        // The EOTF comes first and the 24 metadata bytes are copied in order from payload[2] to
        // payload[25], so source byte 0 lands at 2 and byte 23 at 25.
        EXPECT_EQ(f.payload[0], 2);
        EXPECT_EQ(f.payload[2], 0);
        EXPECT_EQ(f.payload[25], 23);
        EXPECT_EQ(sum(f), 0);
        LyxAVVideoLinkData dolby = pq;
        // Encoding 4 suppresses the HDR frame even though the EOTF is still 2 and the second
        // argument is 1.
        dolby.color.PixelEncoding = 4;
        EXPECT_EQ(LyxAVBuildHDRInfoFrame(&f, 1, &dolby, nullptr), 0u);
        EXPECT_EQ(f.type, 0u);
        meta->release();
    });
}

TEST_F(AVInfoFrameTest, VendorFrames) {
    run([] {
        // 3840x2160 at 30 Hz: VIC 95, HDMI_VIC 1.
        LyxAVVideoLinkData v{};
        v.color = {8, 2, 1, 1, 0, 0, {0, 0}};
        v.timing.horizontal = {4400, 3840, 88, 296, 176, 0, 1, 0};
        v.timing.vertical = {2250, 2160, 10, 72, 8, 30u << 16, 1, 0};
        // 4400 x 2250 x 30 = 297000000, so clock, totals and rate describe the same mode.
        v.timing.pixelClock = 297000000;
        v.timing.aspectRatio = 15;
        LyxAVInfoFrameRecord avi, vendor;
        LyxAVBuildAVIInfoFrame(&avi, v, 2, 3);
        EXPECT_EQ(avi.payload[3], 0);  // carried as HDMI_VIC
        EXPECT_EQ(LyxAVBuildHDMIVendorInfoFrame(&vendor, v, false), 95u);
        EXPECT_EQ(vendor.length, 5);
        // 0x20 is format 1 in the top three bits, which says that an HDMI_VIC follows in the next
        // byte. The return value is still the CEA code, 95, even though the AVI frame carries 0.
        EXPECT_EQ(vendor.payload[3], 0x20);
        EXPECT_EQ(vendor.payload[4], 1);
        EXPECT_EQ(sum(vendor), 0);
        v.color.PixelEncoding = 8;  // Dolby Vision low latency 4:2:2
        LyxAVBuildAVIInfoFrame(&avi, v, 2, 3);
        // With this encoding the code moves back into the AVI frame, and the vendor frame grows
        // from 5 to 24 bytes. The two builders must agree on this choice, or the mode would be
        // sent twice or not at all.
        EXPECT_EQ(avi.payload[3], 95);
        LyxAVBuildHDMIVendorInfoFrame(&vendor, v, false);
        EXPECT_EQ(vendor.length, 24);
        EXPECT_EQ(vendor.payload[4], 1);
        // Passing true for the last argument yields no vendor frame for the same link, again shown
        // by type 0.
        LyxAVBuildHDMIVendorInfoFrame(&vendor, v, true);
        EXPECT_EQ(vendor.type, 0u);
        LyxAVInfoFrameRecord dv;
        LyxAVBuildDolbyVisionInfoFrame(&dv, 5);
        EXPECT_EQ(dv.payload[3], 0x02);
        LyxAVBuildDolbyVisionInfoFrame(&dv, 10);
        EXPECT_EQ(dv.payload[3], 0x03);
        EXPECT_EQ(sum(dv), 0);
    });
}

}  // namespace
