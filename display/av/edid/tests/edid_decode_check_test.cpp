// Every test EDID read two ways: by the firmware's decoder on the core and
// by Debian's edid-decode on the host. The product attributes, the
// preferred detailed timing, the VICs, the LPCM descriptor, the physical
// address and the maximum TMDS clock (after the HDMI corrections) agree.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "display/av/edid/tests/edid_fixture.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace edid_test;
using qumb_test::QumbTest;

// Common form that both readers fill, so each field is compared with a plain equality. Zero or
// empty means the reader found no value, so a field missing on both sides counts as agreement. The
// sets drop order and repeats, which may differ between the two sources.
struct Reading {
    std::string manufacturer, name;
    uint64_t product = 0, serial = 0, week = 0, year = 0, modelYear = 0, hSize = 0, vSize = 0;
    uint32_t width = 0, height = 0, clockKHz = 0;
    std::set<uint32_t> vics;
    uint32_t lpcmChannels = 0;
    std::set<uint32_t> lpcmRates, lpcmSizes;
    std::string physical;
    uint32_t tmdsMHz = 0;
};

// Hands the tool a temporary file and returns its standard output and error text together. Any
// failure on the way returns an empty string, which fromTool turns into a blank Reading and the
// test then rejects by its empty manufacturer.
std::string run_edid_decode(const std::vector<uint8_t>& bytes) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/glz63_edidXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    // A short write counts as failure, or the tool would be judging a truncated EDID.
    bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    if (!written) {
        unlink(path);
        return "";
    }
    std::string command = std::string("edid-decode ") + path + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        // A line longer than the buffer arrives in pieces, and appending them to the output joins
        // it again.
        char line[512];
        while (fgets(line, sizeof line, p)) out += line;
        pclose(p);
    }
    unlink(path);
    return out;
}

// Reads the text line by line through one else-if chain, where the first pattern that matches
// takes the line. A heading indented by two spaces sets the section, and VIC lines count only
// inside the two video sections. VICs accumulate, while most other fields keep the last match.
Reading fromTool(const std::string& text) {
    Reading r;
    std::istringstream in(text);
    std::string line, section;
    std::smatch m;
    // Set by the first "DTD 1" line, so a later one can't replace the preferred timing.
    bool dtd1 = false;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, std::regex(R"(Manufacturer: (\S+))"))) r.manufacturer = m[1];
        else if (std::regex_search(line, m, std::regex(R"(Model: (\d+))"))) r.product = std::stoull(m[1]);
        else if (std::regex_search(line, m, std::regex(R"(Serial Number: (\d+))"))) r.serial = std::stoull(m[1]);
        else if (std::regex_search(line, m, std::regex(R"(Made in: week (\d+) of (\d+))"))) {
            r.week = std::stoull(m[1]);
            r.year = std::stoull(m[2]);
        } else if (std::regex_search(line, m, std::regex(R"(Model year: (\d+))"))) r.modelYear = std::stoull(m[1]);
        else if (std::regex_search(line, m, std::regex(R"(Maximum image size: (\d+) cm x (\d+) cm)"))) {
            r.hSize = std::stoull(m[1]);
            r.vSize = std::stoull(m[2]);
        } else if (std::regex_search(line, m, std::regex(R"(Display Product Name: '(.*)')"))) r.name = m[1];
        else if (!dtd1 &&
                 std::regex_search(line, m, std::regex(R"(DTD 1:\s+(\d+)x(\d+)\S*\s+[\d.]+ Hz.*\s([\d.]+) MHz)"))) {
            dtd1 = true;
            r.width = std::stoul(m[1]);
            r.height = std::stoul(m[2]);
            // Adding a half rounds to the nearest kHz: 148.5 MHz gives 148500.5, cut to 148500.
            // Without it a product just under a whole number would lose 1 kHz.
            r.clockKHz = uint32_t(std::stod(m[3]) * 1000 + 0.5);
        } else if (std::regex_search(line, m, std::regex(R"(^  (\S.*):$)"))) section = m[1];
        else if ((section == "Video Data Block" || section == "YCbCr 4:2:0 Video Data Block") &&
                 std::regex_search(line, m, std::regex(R"(VIC\s+(\d+):)")))
            r.vics.insert(std::stoul(m[1]));
        else if (std::regex_search(line, m, std::regex(R"(Source physical address: (\S+))"))) r.physical = m[1];
        else if (std::regex_search(line, m, std::regex(R"(Maximum TMDS clock: (\d+) MHz)")))
            r.tmdsMHz = std::stoul(m[1]);
        // Audio lines are handled after the chain because they need two levels of context: the
        // section, then the format heading indented by exactly four spaces. The details of a
        // format come on later lines, so the heading has to be remembered between passes of the
        // loop.
        if (section == "Audio Data Block") {
            static std::string format;
            if (std::regex_search(line, m, std::regex(R"(^    (\S.*):$)"))) format = m[1];
            // Details of other formats are dropped here, so their channel counts and rates never
            // mix with those of LPCM.
            if (format != "Linear PCM") continue;
            if (std::regex_search(line, m, std::regex(R"(Max channels: (\d+))"))) r.lpcmChannels = std::stoul(m[1]);
            // Numbers after the colon are read until one fails to parse. The rates are in kHz and
            // rounded to Hz, so 44.1 becomes 44100.
            if (line.find("sample rates") != std::string::npos) {
                std::istringstream rates(line.substr(line.find(':') + 1));
                double k;
                while (rates >> k) r.lpcmRates.insert(uint32_t(k * 1000 + 0.5));
            }
            if (line.find("sample sizes") != std::string::npos) {
                std::istringstream sizes(line.substr(line.find(':') + 1));
                uint32_t s;
                while (sizes >> s) r.lpcmSizes.insert(s);
            }
        }
    }
    return r;
}

// When the cast yields no number the result is 0, the value a Reading field also keeps when the
// tool prints no such line.
uint64_t number(QumbDictionary* d, const char* key) {
    QumbNumber* n = qumb_cast<QumbNumber>(d->getObject(key));
    return n ? n->getValue() : 0;
}

// The decoder's results arrive by two routes: timings and audio offers reach the service during
// process, while attributes and sink facts are read from the decoder afterwards. The decoder is
// local, so everything is copied into the Reading before it goes away. The reset comes first
// because it sets the transport.
Reading fromFirmware(const std::vector<uint8_t>& bytes, uint32_t transport, uint32_t* rawTMDSClock) {
    Reading r;
    RecordingService service;
    LyxAVEDIDDecoder decoder(nullptr, service);
    decoder.reset(transport, false);
    decoder.process(bytes.data(), bytes.size());
    QumbDictionary* p = decoder.productAttributes();
    if (QumbString* s = qumb_cast<QumbString>(p->getObject("ManufacturerID"))) r.manufacturer = s->getCStringNoCopy();
    if (QumbString* s = qumb_cast<QumbString>(p->getObject("ProductName"))) r.name = s->getCStringNoCopy();
    r.product = number(p, "ProductID");
    r.serial = number(p, "SerialNumber");
    r.week = number(p, "WeekOfManufacture");
    r.year = number(p, "YearOfManufacture");
    r.modelYear = number(p, "ModelYear");
    r.hSize = number(decoder.displayAttributes(), "MaxHorizontalImageSize");
    r.vSize = number(decoder.displayAttributes(), "MaxVerticalImageSize");
    for (const Added& a : service.elements) {
        // A width of 0 means no timing taken yet, so the first preferred detailed timing wins.
        if (a.preferred && a.type == kLyxAVTimingDetailed && !r.width) {
            r.width = a.width;
            r.height = a.height;
            // The clock is brought to the kHz of the tool's side: 148500000 becomes 148500.
            r.clockKHz = a.pixelClock / 1000;
        }
        // Virtual timings are left out of the VICs compared with the tool's list.
        if (a.type == kLyxAVTimingShortID && !a.isVirtual) r.vics.insert(a.vic);
    }
    for (const LyxAVAudioOffer& o : service.offers) {
        // Only format 1, LPCM, is compared. Its offers are folded into the largest channel count
        // and the sets of rates and sizes, the shape in which the tool's lines are read.
        if (o.format != 1) continue;
        r.lpcmChannels = std::max(r.lpcmChannels, o.channels);
        r.lpcmRates.insert(o.sampleRate);
        r.lpcmSizes.insert(o.sampleSize);
    }
    // Each nibble is one part of the dotted address: 0x2100 prints as 2.1.0.0. An address that
    // isn't valid leaves the string empty, as does tool output without that line.
    if (decoder.sink().physicalAddressValid) {
        uint16_t a = decoder.sink().physicalAddress;
        r.physical = std::to_string(a >> 12) + "." + std::to_string((a >> 8) & 15) + "." +
                     std::to_string((a >> 4) & 15) + "." + std::to_string(a & 15);
    }
    r.tmdsMHz = decoder.sink().maxTMDSClock / 1000000;
    (void)rawTMDSClock;
    return r;
}

// The firmware's corrections of an HDMI sink's Max_TMDS_Clock.
uint32_t corrected(uint32_t mhz, bool dp) {
    // The upper limit spares DisplayPort: 400 becomes 340 on HDMI and stays 400 with dp set.
    if (mhz > 340 && !dp) return 340;
    // A clock of 0 means none was given and stays 0; 100 is raised to 165 on either transport.
    if (mhz && mhz < 165) return 165;
    return mhz;
}

// The argument counts steps of 5 MHz: 0x50 is 80 steps, or 400 MHz, and 0x14 is 20 steps, or 100
// MHz. These two fall on either side of the range that corrected leaves alone.
std::vector<uint8_t> hdmiTV(uint8_t tmdsByte) {
    Block base = baseBlock();
    base.b[20] = 0xA2;
    // Replaces the lowest byte of the serial, which becomes 0x01020378.
    base.b[12] = 0x78;
    setDescriptor(base, 1, 0xFC, "Glazon TV\n");
    Block cea =
        ceaBlock(join({dataBlock(2, {0x90, 0x84, 31, 97, 96}), dataBlock(7, {14, 102}),
                       dataBlock(1, {0x0F, 0x06, 0x05, 0x15, 0x04, 0x50}),
                       dataBlock(3, {0x03, 0x0C, 0x00, 0x21, 0x00, 0x78, tmdsByte}), dataBlock(4, {0x0F, 0, 0})}));
    return edidBytes({base, cea});
}

std::vector<uint8_t> monitor() {
    Block base = baseBlock();
    // Week 0xFF turns the next byte into a model year counted from 1990, so 32 means 2022.
    base.b[16] = 0xFF;
    base.b[17] = 32;
    // Thirteen characters fill the text field exactly, so the name has no newline to end it.
    setDescriptor(base, 1, 0xFC, "ABCDEFGHIJKLM");
    return edidBytes({base});
}

class AVEDIDCrossCheck : public QumbTest {};

TEST_F(AVEDIDCrossCheck, FirmwareAndEdidDecodeAgree) {
    if (system("command -v edid-decode >/dev/null 2>&1") != 0) GTEST_SKIP() << "edid-decode is not installed";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t transport;
    } cases[] = {
        {"HDMI television, 400 MHz", hdmiTV(0x50), kLyxAVTransportHDMI},
        {"HDMI television, 100 MHz", hdmiTV(0x14), kLyxAVTransportHDMI},
        {"DisplayPort monitor with a model year", monitor(), kLyxAVTransportDP},
        {"the DisplayPort sink of the link tests", edidBytes({baseBlock(), ceaBlock({})}), kLyxAVTransportDP},
    };
    constexpr int kCases = sizeof cases / sizeof cases[0];
    Reading readings[kCases];
    // All firmware decoding happens inside run and only fills readings; the tool is started
    // afterwards, outside it.
    run([&] {
        for (int i = 0; i < kCases; ++i) readings[i] = fromFirmware(cases[i].bytes, cases[i].transport, nullptr);
    });
    for (int i = 0; i < kCases; ++i) {
        const Case& c = cases[i];
        const Reading& firmware = readings[i];
        Reading tool = fromTool(run_edid_decode(c.bytes));
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firmware.manufacturer, tool.manufacturer);
        EXPECT_EQ(firmware.product, tool.product);
        EXPECT_EQ(firmware.serial, tool.serial);
        EXPECT_EQ(firmware.week, tool.week);
        EXPECT_EQ(firmware.year, tool.year);
        EXPECT_EQ(firmware.modelYear, tool.modelYear);
        EXPECT_EQ(firmware.hSize, tool.hSize);
        EXPECT_EQ(firmware.vSize, tool.vSize);
        EXPECT_EQ(firmware.name, tool.name);
        EXPECT_EQ(firmware.width, tool.width);
        EXPECT_EQ(firmware.height, tool.height);
        EXPECT_EQ(firmware.clockKHz, tool.clockKHz);
        EXPECT_EQ(firmware.vics, tool.vics);
        EXPECT_EQ(firmware.lpcmChannels, tool.lpcmChannels);
        EXPECT_EQ(firmware.lpcmRates, tool.lpcmRates);
        EXPECT_EQ(firmware.lpcmSizes, tool.lpcmSizes);
        EXPECT_EQ(firmware.physical, tool.physical);
        // The tool prints the clock as the sink states it, so the corrections are applied to its
        // value before comparing.
        EXPECT_EQ(firmware.tmdsMHz, corrected(tool.tmdsMHz, c.transport == kLyxAVTransportDP));
        // Two blank Readings would agree on everything, so this catches a tool that gave no usable
        // output.
        EXPECT_FALSE(tool.manufacturer.empty());
    }
}

}  // namespace
