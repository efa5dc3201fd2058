// The base block, its timing codes and descriptors, and the run's walk
// (HDMI demotion, DI-EXT, VTB).
#include "display/av/log/lyx_av_log.h"
#include "display/av/edid/tests/edid_fixture.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/av/log/tests/logged_text.h"

namespace {

using namespace edid_test;
using qumb_test::QumbTest;

// Feeds hand-made EDID blocks to LyxAVEDIDDecoder and checks the attribute dictionaries, the
// sink() fields and the timings that RecordingService collects. A test starts from baseBlock(),
// patches bytes at their EDID offsets and passes the result to decode(), which resets the decoder
// and then processes the bytes. The decoder starts over there but the service does not, so a test
// that counts timings after a further decode clears service.elements first. Expected values are
// worked out from the patched bytes, so the two have to change together.
class AVEDIDBaseTest : public QumbTest {};

// A missing key, or a value that is not a number, comes back as all ones, so an absent entry fails
// an equality check instead of passing for 0. The dictionary itself must not be null.
uint64_t number(QumbDictionary* d, const char* key) {
    QumbNumber* n = qumb_cast<QumbNumber>(d->getObject(key));
    return n ? n->getValue() : ~0ull;
}

// An absent entry gives "(none)", which keeps it apart from a string that is present but empty;
// the product name that begins with a newline relies on that difference.
std::string text(QumbDictionary* d, const char* key) {
    QumbString* s = qumb_cast<QumbString>(d->getObject(key));
    return s ? s->getCStringNoCopy() : "(none)";
}

// The reset has to precede process(), so that one decoder can serve several EDIDs in a test. The
// transport given here is a starting point: what the EDID says can still change sinkTransport.
void decode(LyxAVEDIDDecoder& decoder, const std::vector<uint8_t>& bytes, uint32_t transport = kLyxAVTransportDP) {
    decoder.reset(transport, false);
    decoder.process(bytes.data(), bytes.size());
}

TEST_F(AVEDIDBaseTest, ProductAttributesAndImageSize) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block base = baseBlock();
        setDescriptor(base, 1, 0xFC, "Glazon Panel\n");
        setDescriptor(base, 2, 0xFF, "SN0123456789A");
        decode(decoder, edidBytes({base}));
        QumbDictionary* product = decoder.productAttributes();
        EXPECT_EQ(text(product, "ManufacturerID"), "GLZ");
        // Three letters are packed in five bits each, with A as 1: G is 7, L is 12 and Z is 26, so
        // 7 x 1024 + 12 x 32 + 26 = 0x1D9A.
        EXPECT_EQ(number(product, "LegacyManufacturerID"), uint64_t('G' - 64) << 10 | ('L' - 64) << 5 | ('Z' - 64));
        EXPECT_EQ(number(product, "ProductID"), 0x1234u);
        EXPECT_EQ(number(product, "SerialNumber"), 0x01020304u);
        EXPECT_EQ(number(product, "WeekOfManufacture"), 12u);
        EXPECT_EQ(number(product, "YearOfManufacture"), 2020u);
        EXPECT_EQ(product->getObject("ModelYear"), nullptr);
        EXPECT_EQ(text(product, "ProductName"), "Glazon Panel");
        EXPECT_EQ(text(product, "AlphanumericSerialNumber"), "SN0123456789A");
        QumbDictionary* display = decoder.displayAttributes();
        EXPECT_EQ(number(display, "MaxHorizontalImageSize"), 60u);
        EXPECT_EQ(number(display, "MaxVerticalImageSize"), 34u);
        // A 16.16 fixed-point ratio rounded to nearest: 17 is half the divisor, so 60 / 34 gives
        // 115652, about 1.7647.
        EXPECT_EQ(number(display, "PreciseAspectRatio"), ((60u << 16) + 17) / 34);
        EXPECT_EQ(number(display, "AspectRatio"), 15u);
        EXPECT_EQ(display->getObject("DefaultColorSpaceIsSRGB"), QumbTrueValue());
        QumbDictionary* white = qumb_cast<QumbDictionary>(display->getObject("DefaultWhitePoint"));
        ASSERT_NE(white, nullptr);
        // EDID chromaticities are 10-bit fractions, and six more bits make them 16.16: 320 / 1024
        // = 0.3125 becomes 0x5000, and 337 / 1024 becomes 0x5440.
        EXPECT_EQ(number(white, "X"), 0x5000u);
        EXPECT_EQ(number(white, "Y"), 0x5440u);
        EXPECT_EQ(number(white, "Gamma"), (220u << 16) / 100);
        // The serial number is not part of the identifier.
        QumbString* uuid = qumb_cast<QumbString>(decoder.videoProperties()->getObject("EDID UUID"));
        ASSERT_NE(uuid, nullptr);
        // The digits follow the EDID bytes: 1D9A is the manufacturer, 3412 the product ID 0x1234
        // with its low byte first, 0C1E week 12 and year 1990 + 30. The tail holds version 1.4,
        // the input byte A5, the size 60 x 34 (3C 22) and the gamma byte 78, which is 120 for
        // 2.20.
        EXPECT_STREQ(uuid->getCStringNoCopy(), "1D9A3412-0000-0000-0C1E-0104A53C2278");

        ASSERT_EQ(service.elements.size(), 1u);
        EXPECT_TRUE(service.elements[0].preferred);
        EXPECT_EQ(service.elements[0].rank, 3000u);  // preferred timing is native
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportDP));
        // Bit 1 of the depth mask stands for 8 bits per component, which is what the input byte A5
        // declares.
        EXPECT_EQ(decoder.sink().it.depths, 1u << 1);
    });
}

TEST_F(AVEDIDBaseTest, DatesSizesAndNames) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block base = baseBlock();
        // A week of 0xFF turns the year byte into a model year, 1990 + 33 = 2023, so neither a
        // week nor a year of manufacture may be reported.
        base.b[16] = 0xFF;
        base.b[17] = 33;
        base.b[21] = 0;
        base.b[22] = 0;
        // Thirteen characters fill the descriptor's text field and leave no room for the closing
        // newline, so the reader has to stop at the field's end.
        setDescriptor(base, 1, 0xFC, "ABCDEFGHIJKLM");
        setDescriptor(base, 2, 0xFD, "");
        decode(decoder, edidBytes({base}));
        QumbDictionary* product = decoder.productAttributes();
        EXPECT_EQ(number(product, "ModelYear"), 2023u);
        EXPECT_EQ(product->getObject("WeekOfManufacture"), nullptr);
        EXPECT_EQ(product->getObject("YearOfManufacture"), nullptr);
        EXPECT_EQ(text(product, "ProductName"), "ABCDEFGHIJKLM");
        EXPECT_EQ(decoder.displayAttributes()->getObject("AspectRatio"), nullptr);
        EXPECT_EQ(decoder.displayAttributes()->getObject("MaxHorizontalImageSize"), nullptr);
        EXPECT_EQ(decoder.sink().maxPixelClock, 0u);  // range limits are not read

        base.b[22] = 1;  // portrait: 100 / (1 + 99)
        // A newline ends the text, so one in first place gives a name that is present but empty,
        // and "hidden" must not show up.
        setDescriptor(base, 1, 0xFC, "\nhidden");
        decode(decoder, edidBytes({base}));
        EXPECT_EQ(number(decoder.displayAttributes(), "PreciseAspectRatio"), 0x10000u);
        // With the horizontal byte at zero, the vertical byte codes an aspect ratio and not
        // centimetres, so no size may be published from it.
        EXPECT_EQ(decoder.displayAttributes()->getObject("MaxVerticalImageSize"), nullptr);
        EXPECT_EQ(text(decoder.productAttributes(), "ProductName"), "");
    });
}

TEST_F(AVEDIDBaseTest, EstablishedStandardAndCVTCodes) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block base = baseBlock();
        base.b[35] = 0x20;  // 640x480 at 60
        base.b[36] = 0x18;  // 1024x768 at 60 and the empty bit 12
        base.b[37] = 0xFF;  // bits 16 to 22: none; bit 23 1152x870 at 75, no DMT timing
        // Byte pairs: 01 01 marks an unused slot, D1 C0 is (0xD1 + 31) x 8 = 1920 wide at 16:9 and
        // 60 Hz, and the pair that starts with 00 adds no timing.
        const uint8_t codes[6] = {0x01, 0x01, 0xD1, 0xC0, 0x00, 0x40};
        memcpy(base.b + 38, codes, sizeof codes);
        // CVT codes: 1080 lines 16:9 preferring 60 Hz (supported), then 720 lines preferring 50 Hz (not supported).
        uint8_t* d = base.b + 72;
        // Clears the second 18-byte slot (54 + 18 = 72). Its first two bytes must stay zero,
        // because a nonzero pixel clock there would make it a detailed timing instead of a
        // descriptor.
        memset(d, 0, 18);
        d[3] = 0xF8;
        d[5] = 0x01;
        // The line count is stored as half of it less one, in 12 bits: 1B with the high digit of
        // 24 is 0x21B = 539, and (539 + 1) x 2 = 1080. In the second code 0x167 gives 720, but 0E
        // prefers 50 Hz without setting the 50 Hz support bit, so it adds nothing.
        const uint8_t cvt[6] = {0x1B, 0x24, 0x28, 0x67, 0x14, 0x0E};
        memcpy(d + 6, cvt, sizeof cvt);
        decode(decoder, edidBytes({base}));
        std::vector<std::string> got;
        for (const Added& a : service.elements)
            got.push_back(std::to_string(a.width) + "x" + std::to_string(a.height) + "@" + std::to_string(a.rate) +
                          "/" + std::to_string(a.type) + "/" + std::to_string(a.pixelClock));
        // Entries read size@rate/type/pixel clock, in the order the timings were added.
        // Established and standard timings come first, then the descriptors by slot, which puts
        // the detailed timing (3) ahead of the CVT code (2).
        std::vector<std::string> want = {"640x480@60/0/25175000",    "1024x768@60/0/65000000",
                                         "1152x870@75/0/100000000",  "1920x1080@60/1/148500000",
                                         "1920x1080@60/3/148500000", "1920x1080@60/2/173000000"};
        EXPECT_EQ(got, want);
    });
}

// With the EDID trace on: the base block's established bytes and each set
// bit's index; an established-timings III descriptor's six bytes and every
// one of its 48 bits with its mask in the byte.
TEST_F(AVEDIDBaseTest, EstablishedTimingsAreTraced) {
    run([] {
        // The trace has to be switched on before the decode, since the checks below read the lines
        // it writes.
        av_test::log_with("av_service_level=7 av_service_mask=64");
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block base = baseBlock();
        base.b[35] = 0x20;  // 640x480 at 60
        base.b[36] = 0x08;  // 1024x768 at 60
        base.b[37] = 0x00;
        uint8_t* d = base.b + 72;
        memset(d, 0, 18);
        d[3] = 0xF7;
        d[5] = 0x0A;
        d[6] = 0x01;  // 1152x864 at 75
        // Bits are numbered from the lowest of the first byte, so the top bit of the sixth byte is
        // 5 x 8 + 7 = 47.
        d[11] = 0x80;
        decode(decoder, edidBytes({base}));
        std::vector<std::string> baseIndexes;
        // The descriptor's lines carry an index too, but with a mask beside it; leaving those out
        // keeps the base block's lines.
        for (const std::string& line : qumb_test::lines_with("index="))
            if (line.find("mask=") == std::string::npos) baseIndexes.push_back(line.substr(line.find("index=")));
        EXPECT_EQ(qumb_test::lines_with("established=20 established1=08 established2=00").size(), 1u);
        EXPECT_EQ(baseIndexes, (std::vector<std::string>{"index=5", "index=11"}));
        // The six bytes' line, which the log writes in pieces.
        std::string all;
        // Drops each line's first word and joins the rest, so that text split between two log
        // lines can be found. A line with no space is kept whole, as npos + 1 wraps to 0.
        for (const std::string& line : qumb_test::lines_with("")) all += line.substr(line.find(' ') + 1);
        EXPECT_NE(all.find("established=01 established1=00 established2=00 established3=00 established4=00 "
                           "established5=80"),
                  std::string::npos);
        // Clear bits are traced as well: 6 bytes x 8 bits = 48 lines, although the descriptor sets
        // two bits.
        EXPECT_EQ(qumb_test::lines_with("mask=").size(), 48u);
        EXPECT_EQ(qumb_test::lines_with("index=0 mask=00000001").size(), 1u);
        EXPECT_EQ(qumb_test::lines_with("index=47 mask=00000080").size(), 1u);
        // Empties the boot arguments and rebuilds the log from them, so the trace setting does not
        // carry over into later tests.
        boot_args_set("", 1);
        LyxAVLogRebuildForTesting();
    });
}

TEST_F(AVEDIDBaseTest, InputKindsSetTheSinkTransport) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block base = baseBlock();
        base.b[19] = 3;  // EDID 1.3: the interface nibble means nothing
        decode(decoder, edidBytes({base}), kLyxAVTransportHDMI);
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportDVI));  // no HDMI block
        decode(decoder, edidBytes({base}), kLyxAVTransportDP);
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportDP));
        decode(decoder, edidBytes({base}), kLyxAVTransportVGA);
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportVGA));
        EXPECT_EQ(decoder.sink().it.depths, 1u << 1);
        base.b[19] = 4;
        // In binary 1 011 0010: digital, 10 bits, HDMI-a. The input byte overrides the DP
        // transport passed in, and with no HDMI vendor block to back it the sink ends up as DVI.
        base.b[20] = 0xB2;  // 10 bits, HDMI-a
        base.b[24] = 0x1E;  // YCbCr 4:4:4 and 4:2:2 as well
        decode(decoder, edidBytes({base}), kLyxAVTransportDP);
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportDVI));
        EXPECT_EQ(decoder.sink().it.depths, (1u << 1) | (1u << 2));
        EXPECT_EQ(decoder.sink().it.encodings, 1u | 1u << 2 | 1u << 3 | 1u << 6);
        // With the top bit clear the low digit is no interface code, so the 2 must not be read as
        // HDMI-a; the sink becomes VGA.
        base.b[20] = 0x52;  // analog
        base.b[24] = 0x00;
        decode(decoder, edidBytes({base}), kLyxAVTransportDP);
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportVGA));
    });
}

TEST_F(AVEDIDBaseTest, InterfaceExtensions) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block di;
        di.b[0] = 0x40;
        di.b[2] = 3;  // dual link
        // The limit is in MHz per link, low byte first, so two links give 2 x 165 = 330 MHz and
        // the single link below gives 165 MHz.
        di.b[10] = 165;
        decode(decoder, edidBytes({baseBlock(), di}), kLyxAVTransportDVI);
        EXPECT_EQ(decoder.sink().maxPixelClock, 330000000u);
        EXPECT_TRUE(decoder.sink().dualLink);
        EXPECT_EQ(number(decoder.videoProperties(), "MaxPixelClock"), 330000000u);
        di.b[2] = 2;
        decode(decoder, edidBytes({baseBlock(), di}), kLyxAVTransportDVI);
        EXPECT_EQ(decoder.sink().maxPixelClock, 165000000u);
        di.b[2] = 9;
        decode(decoder, edidBytes({baseBlock(), di}), kLyxAVTransportDVI);
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportOther));
        // The largest limit the field holds, 65535 MHz on two links, does not wrap.
        di.b[2] = 3;
        // 2 x 65535 MHz is 131,070,000,000 Hz, far beyond 32 bits, so the result is held at the
        // largest 32-bit value.
        di.b[10] = di.b[11] = 0xFF;
        decode(decoder, edidBytes({baseBlock(), di}), kLyxAVTransportDVI);
        EXPECT_EQ(decoder.sink().maxPixelClock, 0xFFFFFFFFu);

        // Seven detailed timings do not fit: six are read, and nothing after them.
        Block full;
        full.b[0] = 0x10;
        full.b[1] = 1;
        // Timings start at byte 5 and take 18 bytes: six end at byte 113, while a seventh would
        // need 131 of the block's 128. The CVT and standard counts set below would come after it,
        // so they must add nothing.
        full.b[2] = 7;
        full.b[3] = 1;
        full.b[4] = 1;
        for (int i = 0; i < 6; ++i) memcpy(full.b + 5 + 18 * i, kDTD1080p, 18);
        // The service keeps timings from earlier decodes, and the count below is for this one
        // alone: one from the base block and six from the extension.
        service.elements.clear();
        decode(decoder, edidBytes({baseBlock(), full}));
        EXPECT_EQ(service.elements.size(), 1u + 6);

        Block vtb;
        vtb.b[0] = 0x10;
        vtb.b[1] = 1;
        vtb.b[2] = 1;
        vtb.b[4] = 1;
        memcpy(vtb.b + 5, kDTD1080p, 18);
        // The standard timings follow the detailed ones, so with one of those they begin at 5 + 18
        // = 23.
        vtb.b[23] = 0x81;  // (0x81 + 31) x 8 = 1280 wide, 16:10, 60 Hz
        vtb.b[24] = 0x00;
        service.elements.clear();
        decode(decoder, edidBytes({baseBlock(), vtb}));
        ASSERT_EQ(service.elements.size(), 3u);
        // The extension's detailed timing is added as an ordinary one; the preferred mark stays
        // with the base block's.
        EXPECT_FALSE(service.elements[1].preferred);
        EXPECT_EQ(service.elements[2].width, 1280u);
        EXPECT_EQ(service.elements[2].height, 800u);
    });
}

}  // namespace
