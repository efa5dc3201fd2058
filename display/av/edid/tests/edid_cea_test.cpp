// CEA-861 extensions and their vendor blocks, from bytes.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/log/lyx_av_log.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/av/log/tests/logged_text.h"

namespace {

using namespace edid_test;
using qumb_test::QumbTest;

// Decodes EDIDs made of a base block and a CEA extension, and checks the timings, audio offers,
// sink fields, properties and log lines that follow. Payloads are wrapped by dataBlock(), chained
// by join() and placed in an extension by ceaBlock(); decode() then resets the decoder and runs it
// over the bytes. Video blocks are held back until the other data blocks have been walked, so the
// order of timings differs from the order of bytes. The service keeps its records between decodes,
// and log checks count lines, so a test sets the log level before it decodes.
class AVEDIDCEATest : public QumbTest {
protected:
    // Level 4: the warnings and failures are logged.
    static void logWarnings() { av_test::log_with("av_service_level=4"); }
};

// All ones stands for a missing or non-numeric entry, so it cannot be mistaken for a real 0, which
// the colorimetry test expects for one of its keys.
uint64_t number(QumbDictionary* d, const char* key) {
    QumbNumber* n = qumb_cast<QumbNumber>(d->getObject(key));
    return n ? n->getValue() : ~0ull;
}

// HDMI is the default link here, and most of the HDMI corrections depend on it; the DP case passes
// its transport explicitly. Resetting first keeps one EDID's sink fields out of the next.
void decode(LyxAVEDIDDecoder& decoder, const std::vector<uint8_t>& bytes, uint32_t transport = kLyxAVTransportHDMI) {
    decoder.reset(transport, false);
    decoder.process(bytes.data(), bytes.size());
}

// The base block of an HDMI sink: HDMI-a input.
Block hdmiBase() {
    Block k = baseBlock();
    // In binary 1 010 0010: digital, 8 bits per component, HDMI-a.
    k.b[20] = 0xA2;
    return k;
}

// Puts the identifier 00-0C-03 in front, low byte first, and wraps the result as a vendor block
// (tag 3). The payload therefore begins with the two physical address bytes, followed by the depth
// flags and the TMDS limit in units of 5 MHz. It is taken by value, so the insertion leaves the
// caller's vector alone.
std::vector<uint8_t> h14b(std::vector<uint8_t> payload) {
    payload.insert(payload.begin(), {0x03, 0x0C, 0x00});
    return dataBlock(3, payload);
}

TEST_F(AVEDIDCEATest, ShortVideoDescriptorsNativeScoresAndTwins) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        // 0x90: VIC 16 native; 0x84: VIC 4 native; VIC 31 at 50 Hz; 0xC1: VIC 193, not native.
        Block cea = ceaBlock(join({dataBlock(2, {0x90, 0x84, 31, 0x00, 0xC1}), dataBlock(2, {0x85})}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        std::vector<std::string> got;
        // Builds VIC@rate, a star if preferred, then the rank. The filter leaves out the base
        // block's detailed timing, which is not of the short ID type.
        for (const Added& a : service.elements)
            if (a.type == kLyxAVTimingShortID)
                got.push_back(std::to_string(a.vic) + "@" + std::to_string(a.rate) + (a.preferred ? "*" : "") +
                              std::to_string(a.rank));
        // Each 59.94 Hz format is followed by its whole-rate twin, preferred but unranked.
        std::vector<std::string> want = {"16@60*2000", "16@60*0",   "4@60*1999", "4@60*0",
                                         "31@50",      "5@60*2000", "5@60*0"};
        // Completes the entries written without a star by adding their rank of 0, so "31@50"
        // becomes "31@500": 50 Hz, rank 0. In the list, ranks fall from 2000 within a block and
        // start again at 2000 in the next, as VIC 5 shows; the 00 byte and VIC 193 add nothing.
        for (std::string& w : want)
            if (w.find('*') == std::string::npos) w += "0";
        EXPECT_EQ(got, want);
        EXPECT_EQ(decoder.sink().ceaExtensionCount, 1u);
        EXPECT_EQ(decoder.sink().ce.scan, 1u);  // CE formats overscanned on a non-DP sink
    });
}

TEST_F(AVEDIDCEATest, YCbCr420MapAppliesToEarlierVideoBlocks) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        // The video block comes first; the map (VIC 97 only) after it.
        Block cea = ceaBlock(join({dataBlock(2, {31, 97, 96}), dataBlock(7, {15, 0x02})}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        std::vector<uint32_t> capable;
        // Bit 1 of an encoding mask, value 2, stands for YCbCr 4:2:0.
        for (const Added& a : service.elements)
            if (a.type == kLyxAVTimingShortID && (a.encodings & 2)) capable.push_back(a.vic);
        // Map bits follow the order of the short descriptors, so 0x02 picks the second one, VIC
        // 97. It appears twice because its whole-rate twin must inherit the encoding.
        EXPECT_EQ(capable, (std::vector<uint32_t>{97, 97}));
        EXPECT_TRUE(decoder.sink().ce.encodings & 2);

        // An empty map marks every VIC; 4:2:0-only VICs get that encoding alone.
        service.elements.clear();
        cea = ceaBlock(join({dataBlock(2, {31, 96}), dataBlock(7, {15}), dataBlock(7, {14, 97})}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        // One timing from the base block, VIC 97 with its twin, then VICs 31 and 96, which are 50
        // Hz formats and have no twin. The 4:2:0-only block is last in the bytes, yet its timings
        // are added before those of the held-back video block.
        ASSERT_EQ(service.elements.size(), 1u + 2 + 2);
        EXPECT_EQ(service.elements[1].vic, 97u);
        EXPECT_EQ(service.elements[1].encodings, 2u);
        EXPECT_EQ(service.elements[3].vic, 31u);
        EXPECT_TRUE(service.elements[3].encodings & 2);
        EXPECT_TRUE(service.elements[4].encodings & 2);
    });
}

TEST_F(AVEDIDCEATest, AudioDescriptorsAndSpeakerAllocation) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        // LPCM, 8 channels, 44.1 and 48 kHz, 16 and 24 bits; AC-3 6 channels at 48 kHz; a reserved format.
        Block cea = ceaBlock(join(
            {dataBlock(1, {0x0F, 0x06, 0x05, 0x15, 0x04, 0x50, 0x78, 0x04, 0x00}), dataBlock(4, {0x4F, 0x01, 0x00})}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        // LPCM is offered for every channel count from 2 to 8: 7 counts x 2 rates x 2 sizes = 28.
        // AC-3 makes a batch of one, and the reserved format 15 (0x78 >> 3) makes no batch, not
        // even an empty one.
        ASSERT_EQ(service.offerBatches, (std::vector<uint32_t>{28, 1}));
        EXPECT_EQ(service.offers[0].sampleRate, 48000u);
        EXPECT_EQ(service.offers[0].channels, 2u);
        EXPECT_EQ(service.offers[27].sampleRate, 44100u);
        EXPECT_EQ(service.offers[27].sampleSize, 24u);
        EXPECT_EQ(service.offers[27].channels, 8u);
        EXPECT_EQ(service.offers[28].format, 2u);
        EXPECT_EQ(service.offers[28].channels, 6u);
        // The allocation bytes are read low byte first: 4F 01 gives 0x14F.
        EXPECT_EQ(decoder.sink().speakerAllocation, 0x14Fu);
        EXPECT_EQ(service.basicAudio, 1u);  // flags 0x70 declare basic audio
    });
}

TEST_F(AVEDIDCEATest, HDMIBlocksAndTheirCorrections) {
    run([] {
        logWarnings();
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block cea = ceaBlock(h14b({0x10, 0x00, 0x78, 0x50}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        EXPECT_EQ(decoder.sink().sinkTransport, uint32_t(kLyxAVTransportHDMI));
        EXPECT_EQ(decoder.sink().physicalAddress, 0x1000u);
        EXPECT_TRUE(decoder.sink().physicalAddressValid);
        EXPECT_EQ(decoder.sink().maxTMDSClock, 340000000u);
        EXPECT_EQ(service.property("MaxTMDSClock"), 340000000u);
        EXPECT_EQ(qumb_test::lines_with("Limiting Max_TMDS_Clock to 340Mhz, reported as supporting 400000000Hz").size(),
                  1u);
        EXPECT_EQ(decoder.sink().ce.depths, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4));

        // 0x14 is 20 x 5 = 100 MHz, less than the 165 MHz floor, so it is raised to that.
        decode(decoder, edidBytes({hdmiBase(), ceaBlock(h14b({0x10, 0x00, 0x00, 0x14}))}));
        EXPECT_EQ(decoder.sink().maxTMDSClock, 165000000u);
        // Zero means that no limit was given, so it must stay 0 and not be lifted to the floor.
        decode(decoder, edidBytes({hdmiBase(), ceaBlock(h14b({0x10, 0x00, 0x00, 0x00}))}));
        EXPECT_EQ(service.property("MaxTMDSClock"), 0u);
        decode(decoder, edidBytes({baseBlock(), ceaBlock(h14b({0x10, 0x00, 0x00, 0x50}))}), kLyxAVTransportDP);
        EXPECT_EQ(decoder.sink().maxTMDSClock, 400000000u);  // no HDMI limit on a DP sink

        // A short HDMI Forum block still counts as one.
        Block forum = ceaBlock(join({h14b({0x10, 0x00}), dataBlock(3, {0xD8, 0x5D, 0xC4, 0x01})}));
        Block legacy = hdmiBase();
        // An EDID of revision 3 counts as legacy HDMI unless a Forum block is present, so the same
        // base gives false here and true once that block is left out.
        legacy.b[19] = 3;
        decode(decoder, edidBytes({legacy, forum}));
        EXPECT_TRUE(decoder.sink().hasHFVSDB);
        EXPECT_EQ(decoder.sink().maxTMDSCharacterRate, 0u);
        EXPECT_EQ(decoder.displayAttributes()->getObject("HasHDMILegacyEDID"), QumbFalseValue());
        decode(decoder, edidBytes({legacy, ceaBlock(h14b({0x10, 0x00}))}));
        EXPECT_EQ(decoder.displayAttributes()->getObject("HasHDMILegacyEDID"), QumbTrueValue());

        // 0x78 is 120 x 5 = 600 MHz. In 0x88 the top bit announces SCDC and bit 3 scrambling at
        // low rates, and 0x03 adds 10 and 12-bit 4:2:0. At that rate the TMDS clock runs at a
        // quarter of the character rate, hence the divisor of 4.
        Block full = ceaBlock(join({h14b({0x10, 0x00}), dataBlock(3, {0xD8, 0x5D, 0xC4, 0x01, 0x78, 0x88, 0x03})}));
        decode(decoder, edidBytes({hdmiBase(), full}));
        EXPECT_EQ(decoder.sink().maxTMDSCharacterRate, 600000000u);
        EXPECT_EQ(decoder.sink().maxTMDSClockDivisor, 4u);
        EXPECT_TRUE(decoder.sink().scdcPresent);
        EXPECT_TRUE(decoder.sink().lte340McscScramble);
        EXPECT_EQ(decoder.sink().ce.depths420, (1u << 2) | (1u << 3));
    });
}

TEST_F(AVEDIDCEATest, MalformedCollectionsAndAFifthVideoBlock) {
    run([] {
        logWarnings();
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        // d = 4: no data blocks; the descriptors start at byte 4.
        Block empty = ceaBlock({});
        // With no data blocks, the detailed timing sits directly behind the four header bytes and
        // must still be read.
        memcpy(empty.b + 4, kDTD1080p, 18);
        decode(decoder, edidBytes({hdmiBase(), empty}));
        EXPECT_EQ(service.elements.size(), 2u);
        EXPECT_EQ(decoder.sink().nativeDTDCount, 0u);

        // A block running past the collection ends the walk; what came before stays.
        service.elements.clear();
        // 0x45 announces a video block (tag 2) of five bytes, but a single one is left. The whole
        // block is dropped, so VIC 31 does not appear, while VIC 16 and its twin remain.
        std::vector<uint8_t> blocks = join({dataBlock(2, {16}), {0x45, 31}});
        decode(decoder, edidBytes({hdmiBase(), ceaBlock(blocks)}));
        ASSERT_EQ(service.elements.size(), 1u + 2);

        service.elements.clear();
        // Five video blocks with one VIC each, then a reserved and an unsupported tag. The fifth
        // block, VIC 18, is ignored. Neither of the last two tags ends the walk, since both get
        // their own warning; VIC 17 is a 50 Hz format and so is listed once.
        blocks = join({dataBlock(2, {1}), dataBlock(2, {2}), dataBlock(2, {3}), dataBlock(2, {17}), dataBlock(2, {18}),
                       dataBlock(0, {}), dataBlock(5, {1})});
        decode(decoder, edidBytes({hdmiBase(), ceaBlock(blocks)}));
        std::vector<uint32_t> vics;
        for (const Added& a : service.elements)
            if (a.type == kLyxAVTimingShortID) vics.push_back(a.vic);
        EXPECT_EQ(vics, (std::vector<uint32_t>{1, 1, 2, 2, 3, 3, 17}));
        EXPECT_EQ(qumb_test::lines_with("ignoring Video Data Block beyond the first 4").size(), 1u);
        EXPECT_EQ(qumb_test::lines_with("ignoring CEA data block with Reserved tag 0").size(), 1u);
        EXPECT_EQ(qumb_test::lines_with("ignoring unsupported CEA data block with tag 5").size(), 1u);
    });
}

// With the EDID trace on, the walk names each data block with its payload
// and what it processes, the extended blocks by kind, and each short
// video descriptor.
TEST_F(AVEDIDCEATest, TheWalkIsTraced) {
    run([] {
        // Level 7 with this mask opens the trace lines, which the warning level used by the other
        // tests would not show.
        av_test::log_with("av_service_level=7 av_service_mask=64");
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        Block cea = ceaBlock(join({dataBlock(2, {16, 0x84}), dataBlock(1, {0x09, 0x07, 0x07}), dataBlock(4, {0x01}),
                                   dataBlock(3, {0x03, 0x0C, 0x00, 0x10, 0x00}), dataBlock(7, {0, 0x40}),
                                   dataBlock(7, {5, 0x03, 0x00}), dataBlock(7, {6, 0x05, 0x01}), dataBlock(7, {15}),
                                   dataBlock(7, {1, 0x46, 0xD0, 0x00, 0x41}), dataBlock(7, {14, 97})}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        // Elements are numbered from 1 as added; the base block's come first.
        auto idOf = [&](uint32_t vic, uint32_t nth) {
            // Finds the nth timing of a VIC, counted from 0. The decrement comes last in the
            // condition, so it runs on matches alone: with nth = 1 the first match lowers it to 0
            // and the second returns its number. It reads service.elements and so must be called
            // after the decode.
            for (size_t i = 0; i < service.elements.size(); ++i)
                if (service.elements[i].type == kLyxAVTimingShortID && service.elements[i].vic == vic && !nth--)
                    return std::to_string(i + 1);
            return std::string("none");
        };
        // Each format here is a 1000/1001 one, so its whole-rate twin follows; the
        // empty capability map makes every video block format 4:2:0 capable.
        const std::string added[] = {
            "Added(" + idOf(97, 0) + ") CEA VIC 97 timing for 3840x2160@60 opt (420 only)",
            "Added(" + idOf(97, 1) + ") CEA VIC 97 timing for 3840x2160@60 nom (420 only)",
            "Added(" + idOf(16, 0) + ") native CEA VIC 16 timing for 1920x1080@60 opt (420 capable)",
            "Added(" + idOf(16, 1) + ") native CEA VIC 16 timing for 1920x1080@60 nom (420 capable)",
            "Added(" + idOf(4, 0) + ") native CEA VIC 4 timing for 1280x720@60 opt (420 capable)",
            "Added(" + idOf(4, 1) + ") native CEA VIC 4 timing for 1280x720@60 nom (420 capable)",
        };
        // A wrong number or wording, or a line logged twice, gives a count other than 1. When
        // idOf() finds nothing, the text holds "none" and matches no line.
        for (const std::string& line : added) EXPECT_EQ(qumb_test::lines_with(line).size(), 1u) << line;
        // The audio descriptor's own bytes, apart from the block's dump.
        size_t descriptorLines = 0;
        // The block's dump holds the same bytes but closes with a brace, so matching the end of
        // the line tells the two apart. The size test keeps line.size() - 9 from wrapping on a
        // shorter line.
        for (const std::string& line : qumb_test::lines_with("09 07 07"))
            descriptorLines += line.size() >= 9 && line.compare(line.size() - 9, 9, " 09 07 07") == 0;
        EXPECT_EQ(descriptorLines, 1u);
        // The list checks that each line is logged once, not the order of the lines. Lengths count
        // the identifier and the extended tag byte, and descriptor 132 is the raw byte 0x84, VIC 4
        // with its native bit still in place.
        const char* const want[] = {
            "Processing CEA v3 Data Block type 2, data[2]={ 10 84 }",
            "Deferring processing of CEA v3 Video Data Block",
            "Processing CEA v3 Data Block type 1, data[3]={ 09 07 07 }",
            "Processing CEA v3 Audio Data Block (ADB)",
            "Processing CEA v3 Speaker Allocation Data Block (SADB)",
            "Processing CEA v3 Vendor-Specific Data Block (VSDB). IEEE OUI=00-0C-03, length=5",
            "Processing H14b-VSDB",
            "Processing CEA v3 Extended Tag 0. length=2",
            "Processing CEA v3 Video Capability Data Block (VCDB)",
            "Processing CEA v3 Colorimetry Data Block. length=3",
            "ignoring xvYCC601 capability (not supported)",
            "ignoring xvYCC709 capability (not supported)",
            "Processing CEA v3 HDR Static Metadata Data Block. length=3",
            "Processing CEA v3 YCbCr 4:2:0 Capability Map Data Block (Y420CMDB)",
            "Processing DolbyVision VSVDB (Version 2)",
            "Processing CEA v3 Video Data Block (VDB)",
            "Processing CEA Short Video Descriptor 16",
            "Processing CEA Short Video Descriptor 132",
        };
        for (const char* line : want) EXPECT_EQ(qumb_test::lines_with(line).size(), 1u) << line;
        // Puts the log back to what empty boot arguments give, so that the trace does not spill
        // into the tests after this one.
        boot_args_set("", 1);
        LyxAVLogRebuildForTesting();
    });
}

TEST_F(AVEDIDCEATest, HDRStaticMetadataAndColorimetry) {
    run([] {
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        // In the HDR block 0x05 sets bits 0 and 2, SDR and PQ, and leaves the HLG bit clear; 0x01
        // declares one metadata type. The last three bytes code the maximum, frame-average and
        // minimum luminance.
        Block cea = ceaBlock(join({dataBlock(7, {6, 0x05, 0x01, 0x60, 0x40, 0x10}), dataBlock(7, {5, 0xC0, 0x00})}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        QumbDictionary* display = decoder.displayAttributes();
        EXPECT_EQ(display->getObject("SupportsPQEOTF"), QumbTrueValue());
        EXPECT_EQ(display->getObject("SupportsHLGEOTF"), QumbFalseValue());
        EXPECT_EQ(decoder.hdrStaticMetadataTypes()->getCount(), 1u);
        QumbDictionary* luminance = qumb_cast<QumbDictionary>(display->getObject("Luminance"));
        ASSERT_NE(luminance, nullptr);
        // 50 x 2^(96/32) = 400 and 50 x 2^(64/32) = 200 cd/m2; min 400 x (16/255)^2 / 100.
        EXPECT_EQ(number(luminance, "Max"), 400u << 16);
        EXPECT_EQ(number(luminance, "MaxFrameAverage"), 200u << 16);
        // Repeats the 16.16 integer steps, because rounding elsewhere would change the last
        // digits: (16 / 255)^2 is cut to 258, 400 x 258 = 103200, and a hundredth of that is 1032,
        // about 0.0157 cd/m2. The 64-bit cast is needed, as the product before the shift exceeds
        // 32 bits.
        uint64_t min = ((uint64_t(400u << 16) * ((16 * 16 * 65536) / 65025)) >> 16) / 100;
        EXPECT_EQ(number(luminance, "Min"), min);
        // Bits 7 and 6 of 0xC0 announce the RGB and YCC forms. Bit 5 is clear, so the cYCC entry
        // is present with the value 0 and not left out.
        EXPECT_EQ(number(display, "SupportsBT2020RGB"), 512u);
        EXPECT_EQ(number(display, "SupportsBT2020YCC"), 128u);
        EXPECT_EQ(number(display, "SupportsBT2020cYCC"), 0u);

        // The same bytes again, with a service that cannot send the info frames. What the sink
        // declares is then of no use, so the luminance and the transfer functions must go,
        // including those of the first decode.
        service.infoFrames = false;
        decode(decoder, edidBytes({hdmiBase(), cea}));
        EXPECT_EQ(decoder.displayAttributes()->getObject("Luminance"), nullptr);
        EXPECT_EQ(decoder.sink().ce.eotfs, 0u);
    });
}

TEST_F(AVEDIDCEATest, DolbyVisionNeedsItsInfoFrame) {
    run([] {
        logWarnings();
        RecordingService service;
        LyxAVEDIDDecoder decoder(nullptr, service);
        // Version 2, 7 bytes after the OUI; 2160p60 always.
        Block cea = ceaBlock(dataBlock(7, {1, 0x46, 0xD0, 0x00, 0x41, 0x09, 0x70, 0x01, 0x00, 0x00, 0x00}));
        decode(decoder, edidBytes({hdmiBase(), cea}));
        EXPECT_TRUE(decoder.sink().dolby.usesDolbyInfoFrame);
        EXPECT_EQ(decoder.sink().dolby.dmVersion, 0x20u);
        EXPECT_NE(decoder.displayAttributes()->getObject("DolbyVisionSupports2160p60Hz"), nullptr);
        size_t virtualVICs = 0;
        // Adds 1 for each matching timing. The extension has no video block, so these VICs can
        // come from the Dolby Vision block alone, and they are marked virtual.
        for (const Added& a : service.elements) virtualVICs += a.isVirtual && (a.vic == 96 || a.vic == 97);
        EXPECT_EQ(virtualVICs, 3u);  // 96 at 50 Hz, 97 and its whole-rate twin

        // Without the info frame the Dolby Vision block gives neither the 2160p60 attribute nor
        // any encodings, though its bytes are well formed.
        service.infoFrames = false;
        decode(decoder, edidBytes({hdmiBase(), cea}));
        EXPECT_EQ(decoder.displayAttributes()->getObject("DolbyVisionSupports2160p60Hz"), nullptr);
        EXPECT_EQ(decoder.sink().dolby.encodings, 0u);

        // One byte after the identifier is enough to tell the version but not to hold a version 2
        // payload. The info frames are still off here, so the length warning does not depend on
        // them.
        Block shortBlock = ceaBlock(dataBlock(7, {1, 0x46, 0xD0, 0x00, 0x41}));
        decode(decoder, edidBytes({hdmiBase(), shortBlock}));
        EXPECT_EQ(qumb_test::lines_with("Ignoring short DolbyVision VSVDB (Version 2).").size(), 1u);
    });
}

}  // namespace
