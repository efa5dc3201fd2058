// The E-EDID base block and the timing codes and descriptors it shares
// with the extensions.
#include <stdio.h>
#include <string.h>

#include "display/av/edid/lyx_av_edid.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/value/lyx_av_value_set.h"

namespace {

// Reads the base block into the sink description and the dictionaries, and turns its timing codes
// into timing elements. processStandard() runs top to bottom in an order that matters: version,
// colour and transport first, then the feature flags, and the timings last, because the timing
// helpers consult those flags. The standard, CVT and detailed readers take bare code bytes, so
// extension blocks can use them too. Each timing is looked up or computed by
// LyxAVVideoTimingElement and, if one results, handed to addElement().
constexpr uint32_t kColorSRGB = 1u << 10;
// Stands in for the sRGB bit: processStandard() keeps just one of the two set, according to the
// feature byte.
constexpr uint32_t kColorDefaultRGB = 1u << 16;
constexpr uint32_t kColor601 = 1u << 0;
constexpr uint32_t kColor709 = 1u << 1;

// A width of 0 marks a bit without a mode, which the readers skip.
struct Mode {
    uint16_t width, height;
    uint8_t hertz;
    // Passed on for the second table only, where two entries may differ in nothing else, such as
    // 1280x768 at 60 with 1 and with 2. addEstablished() ignores it and makes its own choice.
    uint8_t blanking;
};

// Established timings I and II by bit index (8 x byte + bit), 0: none.
constexpr Mode kEstablished[24] = {
    {800, 600, 60, 0},  {800, 600, 56, 0},  {640, 480, 75, 0}, {640, 480, 72, 0},   {640, 480, 67, 0},
    {640, 480, 60, 0},  {720, 400, 88, 0},  {720, 400, 70, 0}, {1280, 1024, 75, 0}, {1024, 768, 75, 0},
    {1024, 768, 70, 0}, {1024, 768, 60, 0}, {0, 0, 0, 0},      {832, 624, 75, 0},   {800, 600, 75, 0},
    {800, 600, 72, 0},  {0, 0, 0, 0},       {0, 0, 0, 0},      {0, 0, 0, 0},        {0, 0, 0, 0},
    {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0},      {1152, 870, 75, 0},
};

// Established timings III, bit 0 of byte 6 first.
constexpr Mode kEstablished3[48] = {
    {1152, 864, 75, 1},  {1024, 768, 85, 1},  {800, 600, 85, 1},   {848, 480, 60, 1},   {640, 480, 85, 1},
    {720, 400, 85, 1},   {640, 400, 85, 1},   {640, 350, 85, 1},   {1280, 1024, 85, 1}, {1280, 1024, 60, 1},
    {1280, 960, 85, 1},  {1280, 960, 60, 1},  {1280, 768, 85, 1},  {1280, 768, 75, 1},  {1280, 768, 60, 1},
    {1280, 768, 60, 2},  {1400, 1050, 75, 1}, {1400, 1050, 60, 1}, {1400, 1050, 60, 2}, {1440, 900, 85, 1},
    {1440, 900, 75, 1},  {1440, 900, 60, 1},  {1440, 900, 60, 2},  {1360, 768, 60, 1},  {1600, 1200, 70, 1},
    {1600, 1200, 65, 1}, {1600, 1200, 60, 1}, {1680, 1050, 85, 1}, {1680, 1050, 75, 1}, {1680, 1050, 60, 1},
    {1680, 1050, 60, 2}, {1400, 1050, 85, 1}, {1920, 1200, 60, 1}, {1920, 1200, 60, 2}, {1856, 1392, 75, 1},
    {1856, 1392, 60, 1}, {1792, 1344, 75, 1}, {1792, 1344, 60, 1}, {1600, 1200, 85, 1}, {1600, 1200, 75, 1},
    {0, 0, 0, 0},        {0, 0, 0, 0},        {0, 0, 0, 0},        {0, 0, 0, 0},        {1920, 1440, 75, 1},
    {1920, 1440, 60, 1}, {1920, 1200, 85, 1}, {1920, 1200, 75, 1},
};

// The code is (gamma x 100) - 100 and the result is 16.16: 120 gives 220 / 100 = 2.2, or 144179.
// 0xff means that no gamma is stated here, and the 0 returned makes pointDictionary() leave the
// key out.
uint32_t gammaOf(uint8_t code) { return code == 0xff ? 0 : uint32_t(((uint64_t(code) << 16) + (100u << 16)) / 100); }

QumbDictionary* pointDictionary(uint32_t x, uint32_t y, uint32_t gamma) {
    // A zero coordinate counts as no point at all, so callers must expect null.
    if (!x || !y) return nullptr;
    QumbDictionary* d = QumbDictionary::create();
    LyxAVDictionarySetNumber(d, "X", x);
    LyxAVDictionarySetNumber(d, "Y", y);
    if (gamma) LyxAVDictionarySetNumber(d, "Gamma", gamma);
    return d;
}

// Takes up to 13 bytes, ending at a line feed, and trims the spaces before it. Text that fills all
// 13 has no line feed, hence the length test before the byte test and the 14th byte for the
// terminator.
QumbString* descriptorString(const uint8_t* text) {
    char buffer[14];
    size_t n = 0;
    while (n < 13 && text[n] != 0x0a) {
        buffer[n] = char(text[n]);
        ++n;
    }
    while (n > 0 && buffer[n - 1] == ' ') --n;
    buffer[n] = 0;
    // Bytes after a NUL are dropped with it.
    return QumbString::withCString(buffer);
}

}  // namespace

// Falls back to 1, DMT, while no continuous-frequency standard is known. The answer changes once
// the feature byte has been read, so that must happen before timings are made.
uint32_t LyxAVEDIDDecoder::frequencyStandard() const {
    return sink_.continuousFrequencyStandard ? sink_.continuousFrequencyStandard : 1;
}

// Nine bytes are exactly the hexadecimal form, eight characters and the terminator.
void LyxAVEDIDDecoder::formatManufacturerID(const uint8_t* v, bool asLetters, char text[9]) {
    if (asLetters) snprintf(text, 9, "%c%c%c", v[0], v[1], v[2]);
    else snprintf(text, 9, "%02x-%02x-%02x", v[2], v[1], v[0]);
}

void LyxAVEDIDDecoder::setManufacturerID(const uint8_t* v, bool asLetters) {
    char text[9];
    formatManufacturerID(v, asLetters, text);
    LyxAVDictionarySetString(productAttributes_, "ManufacturerID", text);
}

void LyxAVEDIDDecoder::addWhitePoint(uint32_t x, uint32_t y, uint32_t gamma, bool isDefault) {
    QumbDictionary* point = pointDictionary(x, y, gamma);
    if (!point) return;
    // The list is created with the first point. Once the dictionary holds it, the local reference
    // is released and the pointer stays usable through the dictionary's own.
    QumbArray* points = qumb_cast<QumbArray>(displayAttributes_->getObject("WhitePoints"));
    if (!points) {
        points = QumbArray::create();
        displayAttributes_->setObject("WhitePoints", points);
        points->release();
    }
    points->addObject(point);
    // The default is the same object as the list entry, not a second copy.
    if (isDefault) displayAttributes_->setObject("DefaultWhitePoint", point);
    point->release();
}

void LyxAVEDIDDecoder::setChromaticity(const char* key, const uint32_t* red, const uint32_t* green,
                                       const uint32_t* blue) {
    QumbDictionary* d = QumbDictionary::create();
    LyxAVDictionarySetObject(d, "Red", pointDictionary(red[0], red[1], 0));
    LyxAVDictionarySetObject(d, "Green", pointDictionary(green[0], green[1], 0));
    LyxAVDictionarySetObject(d, "Blue", pointDictionary(blue[0], blue[1], 0));
    LyxAVDictionarySetObject(displayAttributes_, key, d);
}

// Tries DMT with blanking 2, then DMT with blanking 1, then the sink's own frequency standard with
// blanking -1. The first match wins, and a mode that none of them knows is dropped silently.
void LyxAVEDIDDecoder::addEstablished(uint32_t w, uint32_t h, uint32_t hertz) {
    uint32_t rate = hertz << 16;
    LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withTimingStandard(w, h, rate, 0, 1, 2);
    if (!e) e = LyxAVVideoTimingElement::withTimingStandard(w, h, rate, 0, 1, 1);
    if (!e) e = LyxAVVideoTimingElement::withTimingStandard(w, h, rate, 0, frequencyStandard(), -1);
    if (!e) return;
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Adding established timing for %d x %d @ %d", int(w), int(h),
                 int(hertz));
    addElement(e);
}

// Makes a single attempt, because the table entry already fixes the blanking. A failed lookup
// gives null, which addElement() ignores.
void LyxAVEDIDDecoder::addStandard(uint32_t w, uint32_t h, uint32_t hertz, uint32_t mode, int32_t blanking) {
    LyxAVVideoTimingElement* e =
        LyxAVVideoTimingElement::withTimingStandard(w, h, hertz << 16, mode, frequencyStandard(), blanking);
    addElement(e);
}

void LyxAVEDIDDecoder::processStandard(const uint8_t* b) {
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing base EDID");
    // Stored first: the depth, transport and frequency steps below test the version, as does the
    // legacy check at the end of process().
    sink_.edidVersion = b[18];
    sink_.edidRevision = b[19];
    sink_.ce.scan = sink_.it.scan = 2;

    // Only bytes 8-11 and 16-23 are copied. The serial number in 12-15 stays zero, so units that
    // differ in nothing but that number get the same UUID.
    uint8_t id[24] = {};
    memcpy(id + 8, b + 8, 4);
    memcpy(id + 16, b + 16, 8);
    char uuid[37];
    LyxAVFormatUUID(uuid, id);
    QumbString* text = QumbString::withCString(uuid);
    setInterfaceProperty("EDID UUID", text);
    qumb_release(text);

    // The vendor is stored high byte first, unlike the product code and serial number. It packs
    // three 5-bit letters with A as 1: 0x0443 holds 1, 2, 3, and OR with 0x40 gives "ABC".
    uint32_t vendor = uint32_t(b[8]) << 8 | b[9];
    uint8_t letters[3] = {uint8_t(((vendor >> 10) & 0x1f) | 0x40), uint8_t(((vendor >> 5) & 0x1f) | 0x40),
                          uint8_t((vendor & 0x1f) | 0x40)};
    setManufacturerID(letters, true);
    LyxAVDictionarySetNumber(productAttributes_, "LegacyManufacturerID", vendor);
    LyxAVDictionarySetNumber(productAttributes_, "ProductID", b[10] | b[11] << 8);
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    LyxAVDictionarySetNumber(productAttributes_, "SerialNumber",
                             b[12] | b[13] << 8 | b[14] << 16 | uint32_t(b[15]) << 24);
    // Week 0xff says that the year is a model year, so no week is published. Years count from
    // 1990: 30 is 2020.
    if (b[16] == 0xff) {
        LyxAVDictionarySetNumber(productAttributes_, "ModelYear", b[17] + 1990u);
    } else {
        LyxAVDictionarySetNumber(productAttributes_, "WeekOfManufacture", b[16]);
        LyxAVDictionarySetNumber(productAttributes_, "YearOfManufacture", b[17] + 1990u);
    }

    // The ratio is 16.16, width over height, rounded by adding half the divisor. With one size
    // zero the other byte is a ratio code: 79 alone in hSize is (79 + 99) / 100 = 1.78, and 79
    // alone in vSize is 100 / (79 + 99), about 0.56, a portrait screen.
    uint32_t hSize = b[21], vSize = b[22], ratio = 0;
    if (hSize && vSize) ratio = ((hSize << 16) + vSize / 2) / vSize;
    else if (hSize) ratio = ((hSize << 16) + (99u << 16) + 50) / 100;
    else if (vSize) ratio = ((100u << 16) + (vSize + 99) / 2) / (vSize + 99);
    if (ratio) {
        LyxAVDictionarySetNumber(displayAttributes_, "AspectRatio", LyxAVAspectRatioCode(ratio));
        LyxAVDictionarySetNumber(displayAttributes_, "PreciseAspectRatio", ratio);
        // Only a pair of nonzero bytes is a size in centimetres; a ratio code must not be
        // published as one.
        if (hSize && vSize) {
            LyxAVDictionarySetNumber(displayAttributes_, "MaxHorizontalImageSize", hSize);
            LyxAVDictionarySetNumber(displayAttributes_, "MaxVerticalImageSize", vSize);
        }
    }
    // Undoes the sRGB assumption made by reset(). The feature byte's sRGB bit, tested further
    // down, swaps it back.
    for (LyxAVColorCaps* caps : {&sink_.it, &sink_.ce})
        caps->colorimetries = (caps->colorimetries & ~kColorSRGB) | kColorDefaultRGB;

    // Joins a 10-bit fraction and aligns it to 16 bits: high 0x50 with low 0 gives 0x5000, and
    // 20480 / 65536 = 0.3125. The low pairs are packed four to a byte, red and green in byte 25,
    // blue and white in byte 26.
    auto coordinate = [](uint8_t high, uint8_t low) { return uint32_t(high) << 8 | uint32_t(low) << 6; };
    uint8_t lo1 = b[25], lo2 = b[26];
    uint32_t red[2] = {coordinate(b[27], lo1 >> 6), coordinate(b[28], (lo1 >> 4) & 3)};
    uint32_t green[2] = {coordinate(b[29], (lo1 >> 2) & 3), coordinate(b[30], lo1 & 3)};
    uint32_t blue[2] = {coordinate(b[31], lo2 >> 6), coordinate(b[32], (lo2 >> 4) & 3)};
    setChromaticity("Chromaticity", red, green, blue);
    // Added before the descriptors are read, so this point precedes any from a 0xfb descriptor and
    // is the one marked as default.
    addWhitePoint(coordinate(b[33], (lo2 >> 2) & 3), coordinate(b[34], lo2 & 3), gammaOf(b[23]), true);

    uint8_t input = b[20], feature = b[24];
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "videoInputDef=0x%02x feature=0x%02x digitalVideoInterface=%s", input,
                 feature, (input & 0x80) ? "YES" : "NO");
    bool srgb = (feature & 0x04) != 0;
    LyxAVDictionarySetBool(displayAttributes_, "DefaultColorSpaceIsSRGB", srgb);
    if (srgb)
        for (LyxAVColorCaps* caps : {&sink_.it, &sink_.ce})
            caps->colorimetries = (caps->colorimetries & ~kColorDefaultRGB) | kColorSRGB;

    // A VGA transport takes the analog branch even if the input byte claims to be digital.
    if ((input & 0x80) && sink_.sinkTransport != kLyxAVTransportVGA) {
        // Code 0, no depth stated, is taken as 8 bits. Code 7 gives 0, and then no depth bit is
        // set below.
        static constexpr uint32_t kBits[8] = {8, 6, 8, 10, 12, 14, 16, 0};
        uint32_t bits = kBits[(input >> 4) & 7];
        // Depths from 8 up to the stated one are offered, and 6 only for a 6-bit panel: 12 gives
        // 8, 10 and 12, while 14 gives the same three since 16 is too deep.
        uint32_t lower = bits < 8 ? bits : 8;
        sink_.it.encodings |= 1u << 0;
        sink_.it.ranges |= 1;
        bool v14 = sink_.edidVersion == 1 && sink_.edidRevision >= 4;
        uint32_t formats = (feature >> 3) & 3;
        // Tests the transport as it stood before the interface code below replaces it. An HDMI
        // port already demoted to DVI by process() therefore gets no YCbCr encodings from this
        // byte.
        if (v14 && formats &&
            (sink_.sinkTransport == kLyxAVTransportHDMI || sink_.sinkTransport == kLyxAVTransportDP)) {
            sink_.it.colorimetries |= kColor601 | kColor709;
            if (formats & 1) sink_.it.encodings |= 1u << 3;
            if (formats & 2) {
                sink_.it.encodings |= 1u << 2 | 1u << 6;
                if (delegate_.supportsHDMITunneling()) sink_.it.encodings |= 1u << 7;
            }
        }
        static constexpr uint32_t kDepths[5] = {6, 8, 10, 12, 16};
        for (uint32_t i = 0; i < 5; ++i) {
            if (kDepths[i] < lower) continue;
            if (kDepths[i] > bits) break;
            sink_.it.depths |= 1u << i;
            sink_.ce.depths |= 1u << i;
        }
        // From revision 4 on, the low four bits name the interface. Input 0xa5 is digital, 8 bits,
        // DisplayPort; codes 0 to 3, HDMI included, become DVI until an HDMI block says more.
        // Earlier revisions keep the transport already set.
        if (sink_.edidVersion > 1 || sink_.edidRevision >= 4) {
            uint32_t kind = input & 0xf;
            sink_.sinkTransport = kind <= 3 ? kLyxAVTransportDVI : kind == 5 ? kLyxAVTransportDP : kLyxAVTransportOther;
        }
    } else {
        // Applies to a VGA port as well as to an analog input byte. An unexpected display type is
        // just logged, and RGB at 8 bits is offered regardless.
        sink_.sinkTransport = kLyxAVTransportVGA;
        uint32_t displayType = (feature >> 3) & 3;
        if (!(input & 0x80) && displayType != 1)
            LYX_AV_LOG(log_, kLyxAVLogWarning, owner_,
                       "unexpected displayType=%u for analog connection: assuming RGB capable\n", displayType);
        sink_.it.encodings |= 1u << 0;
        sink_.it.ranges |= 1;
        sink_.it.depths |= 1u << 1;
    }

    // GTF before revision 1.4, CVT from then on. This has to be settled before the timings below,
    // which use it through frequencyStandard().
    if (feature & 0x01) sink_.continuousFrequencyStandard = (sink_.edidVersion < 2 && sink_.edidRevision < 4) ? 2 : 3;
    static constexpr const char* kStandards[] = {"None", "DMT", "GTF", "CVT", "CEA"};
    LyxAVDictionarySetString(
        displayAttributes_, "ContinuousFrequencySupport",
        sink_.continuousFrequencyStandard < 5 ? kStandards[sink_.continuousFrequencyStandard] : "Unknown");
    LyxAVDictionarySetBool(displayAttributes_, "SupportsStandby", (feature & 0x20) != 0);
    LyxAVDictionarySetBool(displayAttributes_, "SupportsSuspend", (feature & 0x40) != 0);
    LyxAVDictionarySetBool(displayAttributes_, "SupportsActiveOff", (feature & 0x80) != 0);
    // Needed before the detailed timings, where it decides the score of the preferred one.
    sink_.preferredTimingIsNative = (feature & 0x02) != 0;

    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "established=%02x established1=%02x established2=%02x", b[35], b[36],
                 b[37]);
    for (uint32_t index = 0; index < 24; ++index) {
        // Bits count from the lowest of byte 35: index 5 is its bit 5, 640x480 at 60, and index 23
        // is the top bit of byte 37, 1152x870 at 75.
        if (!((b[35 + index / 8] >> (index % 8)) & 1)) continue;
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "index=%d", int(index));
        const Mode& m = kEstablished[index];
        if (m.width) addEstablished(m.width, m.height, m.hertz);
    }
    processStandardTimings(b + 38, 16);
    // Four descriptors of 18 bytes at 54, 72, 90 and 108. Only the first can be the preferred
    // timing.
    for (uint32_t i = 0; i < 4; ++i) processDetailed(b + 54 + 18 * i, 1, i == 0);
}

void LyxAVEDIDDecoder::processStandardTimings(const uint8_t* codes, uint32_t length) {
    // Stops before an odd byte at the end, which cannot form a pair.
    for (uint32_t at = 0; at + 1 < length; at += 2) {
        uint8_t b0 = codes[at], b1 = codes[at + 1];
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "timingID=0x%04x", b0 | b1 << 8);
        // The pair 01 01 marks an unused slot.
        if (b0 == 0x01 && b1 == 0x01) continue;
        // 0xd1 0xc0 gives (209 + 31) x 8 = 1920 wide; the top two bits, 3, pick 9/16 for a height
        // of 1080, and the low six add 0 to 60 Hz.
        uint32_t width = (b0 + 31u) * 8;
        static constexpr uint32_t kNum[4] = {5, 3, 4, 9}, kDen[4] = {8, 4, 5, 16};
        uint32_t height = width * kNum[b1 >> 6] / kDen[b1 >> 6];
        uint32_t rate = ((b1 & 0x3fu) + 60) << 16;
        // The same order of attempts as in addEstablished(), but with mode 1. A code that matches
        // nothing moves on to the next pair.
        LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withTimingStandard(width, height, rate, 1, 1, 2);
        if (!e) e = LyxAVVideoTimingElement::withTimingStandard(width, height, rate, 1, 1, 1);
        if (!e) e = LyxAVVideoTimingElement::withTimingStandard(width, height, rate, 1, frequencyStandard(), -1);
        if (!e) continue;
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Adding standard timing for %d x %d @ %d", int(width), int(height),
                     int(rate >> 16));
        addElement(e);
    }
}

void LyxAVEDIDDecoder::processCVTTimings(const uint8_t* codes, uint32_t length) {
    static constexpr uint32_t kRates[4] = {50, 60, 75, 85};
    static constexpr uint8_t kSupported[4] = {0x10, 0x08, 0x04, 0x02};
    for (uint32_t at = 0; at + 2 < length; at += 3) {
        uint8_t c0 = codes[at], c1 = codes[at + 1], c2 = codes[at + 2];
        // The 12-bit count is half the lines less one: c0 = 0x1b with 2 in the top of c1 is 539,
        // and 539 x 2 + 2 = 1080.
        uint32_t lines = ((uint32_t(c1 >> 4) << 8) | c0) * 2 + 2;
        static constexpr uint32_t kNum[4] = {4, 16, 16, 15}, kDen[4] = {3, 9, 10, 9};
        uint32_t aspect = (c1 >> 2) & 3;
        // The width is rounded down to a multiple of 8: 768 lines at 16:9 give 1365, then 1360.
        uint32_t width = lines * kNum[aspect] / kDen[aspect] / 8 * 8;
        uint32_t preferred = (c2 >> 5) & 3;
        // Only the preferred rate becomes a timing, and only if its own support bit is set too.
        // With c2 = 0x28, index 1 selects 60 Hz and bit 0x08 confirms it. A code of three zero
        // bytes fails this test and is skipped.
        if (!(c2 & kSupported[preferred])) continue;
        LyxAVVideoTimingElement* e =
            LyxAVVideoTimingElement::withTimingStandard(width, lines, kRates[preferred] << 16, 2, 3, 1);
        if (!e) continue;
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Adding CVT timing for %d x %d @ %d", int(width), int(lines),
                     int(kRates[preferred]));
        addElement(e);
    }
}

void LyxAVEDIDDecoder::processDetailed(const uint8_t* d, uint32_t source, bool preferred) {
    // The first two bytes are the pixel clock. Zero in both means that this is no timing but a
    // descriptor whose kind is in byte 3.
    if (d[0] || d[1]) {
        LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withDetailedTimingDescriptor(d, source);
        if (!e) return;
        // The score is higher when the feature byte says that the preferred timing is the panel's
        // native one.
        if (preferred) e->setPreferred(true, sink_.preferredTimingIsNative ? 3000 : 1000);
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Adding %sdetailed timing for %d x %d @ %d%s",
                     preferred ? "preferred " : "", int(e->getActive(0)), int(e->getActive(1)),
                     int(e->getSyncRate(1) >> 16), e->isInterlaced() ? "i" : "");
        addElement(e);
        return;
    }
    if (d[2] != 0) return;
    switch (d[3]) {
        case 0xf7:
            LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_,
                         "established=%02x established1=%02x established2=%02x established3=%02x "
                         "established4=%02x established5=%02x",
                         d[6], d[7], d[8], d[9], d[10], d[11]);
            for (uint32_t bit = 0; bit < 48; ++bit) {
                // The bit's mask within its byte.
                const uint32_t mask = 1u << (bit % 8);
                LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "index=%d mask=%08x", int(bit), mask);
                if (!(d[6 + bit / 8] & mask)) continue;
                const Mode& m = kEstablished3[bit];
                // Entries 40 to 43 have no mode, so their bits are passed over.
                if (m.width) addStandard(m.width, m.height, m.hertz, 0, m.blanking);
            }
            break;
        // Four 3-byte codes from byte 6 on; the standard timings below are six 2-byte codes
        // starting one byte earlier.
        case 0xf8: processCVTTimings(d + 6, 12); break;
        case 0xfa: processStandardTimings(d + 5, 12); break;
        case 0xfb:
            // Two records of five bytes: index, low bits of x and y, x, y, gamma. Index 0 marks an
            // empty record.
            for (const uint8_t* p : {d + 5, d + 10}) {
                if (p[0] == 0) continue;
                uint32_t x = uint32_t(p[2]) << 8 | uint32_t((p[1] >> 2) & 3) << 6;
                uint32_t y = uint32_t(p[3]) << 8 | uint32_t(p[1] & 3) << 6;
                addWhitePoint(x, y, gammaOf(p[4]), false);
            }
            break;
        // The text runs from byte 5 to 17, the last of the descriptor, which is the 13 bytes that
        // descriptorString() may read.
        case 0xfc: LyxAVDictionarySetObject(productAttributes_, "ProductName", descriptorString(d + 5)); break;
        case 0xff:
            LyxAVDictionarySetObject(productAttributes_, "AlphanumericSerialNumber", descriptorString(d + 5));
            break;
        default: break;
    }
}
