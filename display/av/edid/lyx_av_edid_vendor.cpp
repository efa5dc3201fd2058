// Vendor-specific blocks of CEA-861 extensions: HDMI 1.4b, HDMI Forum,
// DolbyVision video and audio, and the per-display overrides.
#include <math.h>

#include "display/av/edid/lyx_av_edid.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/value/lyx_av_value_set.h"

namespace {

constexpr uint32_t kEncodingRGB = 1u << 0, kEncoding444 = 1u << 3;
// Bits of LyxAVDolbyVision::encodings. kDVNative is derived in publishDolbyVision; the others are
// set while the version-specific layouts are parsed.
constexpr uint32_t kDVNative = 1u << 4, kDVTunnel = 1u << 5, kLL422 = 1u << 8, kLL422DP = 1u << 9,
                   kLL422HDMI = 1u << 10, kLL444 = 1u << 11, kLLRGB = 1u << 12;
// Bounds in Hz that processH14bVSDB applies to the reported clock.
constexpr uint32_t kMaxHDMIClock = 340000000, kMinHDMIClock = 165000000;
// The D65 white point in 16.16: 0x500D is about 0.3127 and 0x5439 about 0.3290.
constexpr uint32_t kD65X = 0x500D, kD65Y = 0x5439;

constexpr uint64_t infoFrameHeader(uint32_t type, uint32_t length, uint32_t oui) {
    return uint64_t(type) | uint64_t(length) << 32 | uint64_t(oui) << 40;
}
// The three keys share type 0x81 and differ in OUI or length, so a delegate can support one
// without the others.
constexpr uint64_t kDolbyVSIF = infoFrameHeader(0x81, 27, 0x00d046);
constexpr uint64_t kHDMIDolbyVSIF = infoFrameHeader(0x81, 24, 0x000c03);
constexpr uint64_t kHDMIVICVSIF = infoFrameHeader(0x81, 5, 0x000c03);

}  // namespace

// Converts a 12-bit PQ code to cd/m2 in 16.16 with the ST 2084 curve. Code 0 gives 0, and 4095
// gives 10000 cd/m2, or 655360000, which still fits in 32 bits.
uint32_t LyxAVPQToLuminance(uint32_t code) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    double e = pow(code / 4095.0, 1.0 / m2);
    // Low codes make e smaller than c1. Without fmax, pow would get a negative base with a
    // fractional exponent and return NaN.
    double l = 10000.0 * pow(fmax(e - c1, 0.0) / (c2 - c3 * e), 1.0 / m1);
    return uint32_t(lround(l * 65536.0));
}

// Feeds fixed payloads for particular displays through the normal handlers, starting after the OUI
// as those handlers expect. The first applies only if the display sent no HF-VSDB of its own.
void LyxAVEDIDDecoder::overrideVendorSpecific() {
    if (delegate_.matchesDisplay("BNQ", 0x802D) && !sink_.hasHFVSDB) {
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Override HF-VSDB");
        static constexpr uint8_t kForum[4] = {0x01, 0x78, 0x80, 0x03};
        processHFVSDB(kForum, sizeof kForum);
    }
    // Applies even if the display sent this block itself, so the address and clock read earlier
    // are overwritten while the capability masks are merged.
    if (delegate_.matchesDisplay("SAM", 0x0F1C)) {
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Override H14b-VSDB");
        static constexpr uint8_t kH14b[4] = {0x10, 0x00, 0x80, 0x44};
        processH14bVSDB(kH14b, sizeof kH14b);
    }
}

// p starts after the OUI. The block may stop at several lengths, and each check lets a short one
// keep what was read so far: address at 2 bytes, depth flags at 3, clock at 4, latency and video
// flags from 5.
void LyxAVEDIDDecoder::processH14bVSDB(const uint8_t* p, uint32_t length) {
    sink_.hasH14bVSDB = true;
    if (length < 2) return;
    // A sink taken for DVI is moved to the transmitter's transport once this block appears. It
    // happens before the clock limit below, which looks at the transport.
    if (sink_.sinkTransport == kLyxAVTransportDVI) sink_.sinkTransport = sink_.transmitterTransport;
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing H14b-VSDB");
    // High byte first: 0x10 0x00 is address 1.0.0.0.
    sink_.physicalAddress = uint16_t(p[0] << 8 | p[1]);
    sink_.physicalAddressValid = true;
    if (length == 2) return;
    LyxAVColorCaps& ce = sink_.ce;
    ce.encodings |= kEncodingRGB | ((p[2] & 0x08) ? kEncoding444 : 0);
    ce.depths |= 1u << 1;
    if (p[2] & 0x10) ce.depths |= 1u << 2;
    if (p[2] & 0x20) ce.depths |= 1u << 3;
    if (p[2] & 0x40) ce.depths |= 1u << 4;
    ce.ranges |= 3;
    // Bit 16 is cleared as bit 10 is set, here and in the it mask, so the two are not left set
    // together.
    ce.colorimetries = (ce.colorimetries & ~(1u << 16)) | 1u << 10 | 1u << 0 | 1u << 1;
    sink_.it.colorimetries = (sink_.it.colorimetries & ~(1u << 16)) | 1u << 10;
    if (length < 4) return;
    // The byte counts steps of 5 MHz, so 68 means 340 MHz.
    uint32_t clock = p[3] * 5000000u;
    if (clock > kMaxHDMIClock && sink_.sinkTransport != kLyxAVTransportDP) {
        LYX_AV_LOG(log_, kLyxAVLogError, owner_, "Limiting Max_TMDS_Clock to 340Mhz, reported as supporting %uHz",
                   clock);
        clock = kMaxHDMIClock;
    }
    // Zero is let through unchanged, as no rate was given; 1 to 32, which is 5 to 160 MHz, is
    // raised to 165 MHz.
    if (clock && clock < kMinHDMIClock) {
        LYX_AV_LOG(log_, kLyxAVLogError, owner_, "Probable invalid Max_TMDS_Clock of %uHz, limiting to 165Mhz", clock);
        clock = kMinHDMIClock;
    }
    sink_.maxTMDSClock = clock;
    delegate_.setServiceProperty("MaxTMDSClock", clock);
    if (length < 5) return;
    // Turns a code into milliseconds: 1 is 0 ms and 11 is 20 ms. Zero would wrap around, so each
    // caller tests for it first.
    auto latency = [](uint8_t v) { return (uint32_t(v) - 1) * 2; };
    // The optional latency fields push the video fields back. position + 3 indexes the byte with
    // the VIC count: p[6] without latency, p[8] with one pair and p[10] with the interlaced pair.
    uint32_t position = 3;
    if (p[4] & 0x80) {
        if (length < 7) return;
        if (p[5]) {
            setInterfaceNumber("VideoLatencyProgressiveMS", latency(p[5]));
            // The progressive figure also serves for interlaced video until the separate
            // interlaced fields below replace it.
            setInterfaceNumber("VideoLatencyInterlacedMS", latency(p[5]));
        }
        if (p[6]) {
            setInterfaceNumber("AudioLatencyProgressiveMS", latency(p[6]));
            setInterfaceNumber("AudioLatencyInterlacedMS", latency(p[6]));
        }
        position = 5;
    }
    if (p[4] & 0x40) {
        if (length < 9) return;
        if (p[7]) setInterfaceNumber("VideoLatencyInterlacedMS", latency(p[7]));
        if (p[8]) setInterfaceNumber("AudioLatencyInterlacedMS", latency(p[8]));
        position = 7;
    }
    if (!(p[4] & 0x20)) return;
    if (!delegate_.supportsInfoFrame(kHDMIVICVSIF)) {
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "H14b VSIF Not Supported.");
        return;
    }
    if (length < position + 4) return;
    // The count sits in the top three bits, so there are at most 7 entries; a list that does not
    // fit completely is ignored.
    uint32_t count = p[position + 3] >> 5;
    if (count == 0 || length < position + 4 + count) return;
    // Translates HDMI_VIC 1 to 4 into the matching CEA VIC. Entry 0 is a filler, as 0 is treated
    // as unknown below.
    static constexpr uint32_t kVICs[5] = {0, 95, 94, 93, 98};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = p[position + 4 + i];
        uint32_t vic = v < 5 ? kVICs[v] : 0;
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "H14b-VSDB HDMI_VIC_%u=%u, CEA VIC=%u", i + 1, v, vic);
        if (!vic) {
            LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "ignoring unknown HDMI_VIC %u", v);
            continue;
        }
        LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withCEAShortID(vic, false);
        if (!e) continue;
        e->retain();
        addElement(e);
        // Nothing was changed on the element, so there are no settings to copy. The result is null
        // when the rate is not fractional.
        LyxAVVideoTimingElement* twin = addTwinIfFractional(e, vic, false);
        qumb_release(twin);
        e->release();
    }
}

// p starts after the OUI. Fewer than 4 bytes still mark the block as present, which is enough to
// stop the override in overrideVendorSpecific.
void LyxAVEDIDDecoder::processHFVSDB(const uint8_t* p, uint32_t length) {
    sink_.hasHFVSDB = true;
    if (length < 4) return;
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing HF-VSDB");
    // Steps of 5 MHz again: 120 means 600 MHz.
    sink_.maxTMDSCharacterRate = p[1] * 5000000u;
    delegate_.setServiceProperty("MaxTMDSCharacterRate", sink_.maxTMDSCharacterRate);
    sink_.maxTMDSClockDivisor = 4;
    delegate_.setServiceProperty("MaxTMDSClockDivisor", 4);
    sink_.lte340McscScramble = (p[2] & 0x08) != 0;
    sink_.rrCapable = (p[2] & 0x40) != 0;
    sink_.scdcPresent = (p[2] & 0x80) != 0;
    // The low three bits become depth bits 2 to 4, the positions processH14bVSDB uses in
    // ce.depths, but here they apply to 4:2:0.
    if (p[3] & 1) sink_.ce.depths420 |= 1u << 2;
    if (p[3] & 2) sink_.ce.depths420 |= 1u << 3;
    if (p[3] & 4) sink_.ce.depths420 |= 1u << 4;
}

// data still begins with the OUI, so n must be at least 3. The top three bits of q[0] pick one of
// three layouts; each checks its length and InfoFrame support before touching sink_.dolby, and an
// early return skips publishing.
void LyxAVEDIDDecoder::processDolbyVSVDB(const uint8_t* data, uint32_t n) {
    const uint8_t* q = data + 3;
    uint32_t m = n - 3;
    if (m == 0) return;
    uint32_t version = q[0] >> 5;
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing DolbyVision VSVDB (Version %u)", version);
    LyxAVDolbyVision& dv = sink_.dolby;
    bool tunnelling = delegate_.supportsHDMITunneling();
    auto lowLatency = [&] { dv.encodings |= kLL422 | kLL422DP | (tunnelling ? kLL422HDMI : 0); };
    auto d65 = [&] {
        dv.whiteX = kD65X;
        dv.whiteY = kD65Y;
    };
    if (version == 2) {
        if (m < 7) {
            LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "Ignoring short DolbyVision VSVDB (Version 2).");
            return;
        }
        if (!delegate_.supportsInfoFrame(kDolbyVSIF)) {
            LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Dolby VSIF Not Supported.");
            return;
        }
        dv.usesDolbyInfoFrame = true;
        lowLatency();
        // Puts 2 plus the three-bit field into the high nibble: field 0 gives 0x20 and field 2
        // gives 0x40.
        dv.dmVersion = uint8_t((2 + ((q[0] >> 2) & 7)) << 4);
        dv.supports2160p60 = true;
        dv.backlightControl = (q[0] >> 1) & 1;
        dv.yuv422TwelveBit = q[0] & 1;
        dv.globalDimming = (q[1] >> 2) & 1;
        // Five-bit fields scaled to PQ codes: the minimum spans 0 to 620 and the maximum 2055 to
        // 4070, both within 12 bits.
        dv.minLuminance = LyxAVPQToLuminance(20u * (q[1] >> 3));
        dv.maxLuminance = LyxAVPQToLuminance(2055u + 65u * (q[2] >> 3));
        // Two bits choose 25, 50, 75 or 100 cd/m2, stored in 16.16.
        dv.backlightMinLuminance = (25u + 25u * (q[1] & 3)) << 16;
        if (q[2] & 1) dv.encodings |= kLL444 | kLLRGB;
        if (q[2] & 2) dv.encodings |= kDVTunnel;
        // The depth code is split over two bytes, with the high bit in q[3]. Codes 0 and 3 add no
        // depth.
        uint32_t depth = (q[4] & 1) | (q[3] & 1) << 1;
        if (depth == 1) dv.depths |= 1u << 2;
        if (depth == 2) dv.depths |= 1u << 3;
        // Each primary is a base plus a few bits in steps of 1/256, in 16.16. With q[5] >> 3 equal
        // to 12, red X is 0xAC00, about 0.672.
        dv.redX = 0xA000 + ((q[5] >> 3) << 8);
        dv.redY = 0x4000 + ((q[6] >> 3) << 8);
        dv.greenX = (q[3] >> 1) << 8;
        dv.greenY = 0x8000 + ((q[4] >> 1) << 8);
        dv.blueX = 0x2000 + ((q[5] & 7) << 8);
        dv.blueY = 0x0800 + ((q[6] & 7) << 8);
        d65();
        // 8 tells publishDolbyVision that the primaries are filled in.
        dv.colorimetry = 8;
    } else if (version == 1) {
        if (m < 3) {
            LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "Ignoring short DolbyVision VSVDB (Version 1).");
            return;
        }
        // The length test must come first, since q[3] does not exist when m is 3.
        if (m == 3 || (q[3] & 3) == 0) {
            if (!delegate_.supportsInfoFrame(kHDMIDolbyVSIF)) {
                LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "H14b Dolby VSIF Not Supported.");
                return;
            }
            dv.usesDolbyInfoFrame = false;
            dv.encodings |= kDVTunnel;
        } else {
            if (!delegate_.supportsInfoFrame(kDolbyVSIF)) {
                LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Dolby VSIF Not Supported.");
                return;
            }
            dv.usesDolbyInfoFrame = true;
            dv.encodings |= kDVTunnel;
            lowLatency();
        }
        dv.dmVersion = uint8_t((2 + ((q[0] >> 2) & 7)) << 4);
        dv.supports2160p60 = (q[0] >> 1) & 1;
        dv.yuv422TwelveBit = q[0] & 1;
        dv.globalDimming = q[1] & 1;
        // Seven bits in steps of 50 cd/m2 above 100, so a field of 18 means 1000 cd/m2.
        dv.maxLuminance = (100u + 50u * (q[1] >> 1)) << 16;
        uint64_t v = q[2] >> 1;
        // (v / 127) squared in 16.16, as 16129 is 127 squared; v = 127 gives exactly 1 cd/m2.
        dv.minLuminance = uint32_t(v * v * 65536 / 16129);
        if (m == 7) {
            dv.redX = 0xA000 + ((q[6] >> 3) << 8);
            // Red Y is gathered from three bytes: bit 0 from q[4], bit 1 from q[5] and the upper
            // three bits from q[6].
            dv.redY = 0x4000 + (((q[4] & 1) | (q[5] & 1) << 1 | (q[6] & 7) << 2) << 8);
            dv.greenX = (q[4] >> 1) << 8;
            dv.greenY = 0x8000 + ((q[5] >> 1) << 8);
            dv.blueX = 0x2000 + ((q[3] >> 5) << 8);
            dv.blueY = 0x0800 + (((q[3] >> 2) & 7) << 8);
            dv.colorimetry = 8;
            d65();
        } else if (m < 10) {
            // These lengths carry no primaries, so the colorimetry is not 8 and no chromaticity is
            // published.
            dv.colorimetry = (q[2] & 1) ? 14 : 1;
        } else {
            // The long form spends a whole byte on each coordinate, q[4] to q[9], with no base to
            // add.
            uint32_t* primaries[6] = {&dv.redX, &dv.redY, &dv.greenX, &dv.greenY, &dv.blueX, &dv.blueY};
            for (uint32_t i = 0; i < 6; ++i) *primaries[i] = uint32_t(q[4 + i]) << 8;
            dv.colorimetry = 8;
            d65();
        }
    } else if (version == 0) {
        if (m < 17) {
            LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "Ignoring short DolbyVision VSVDB (Version 0).");
            return;
        }
        if (!delegate_.supportsInfoFrame(kHDMIDolbyVSIF)) {
            LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "H14b Dolby VSIF Not Supported.");
            return;
        }
        dv.usesDolbyInfoFrame = false;
        dv.encodings |= kDVTunnel;
        dv.globalDimming = (q[0] >> 2) & 1;
        dv.supports2160p60 = (q[0] >> 1) & 1;
        dv.yuv422TwelveBit = q[0] & 1;
        // Coordinates have 12 bits: a byte of their own plus a nibble shared by the X and Y pair.
        // With q[1] = 0x5C, q[2] = 0xA8 and q[3] = 0x54, red is 0xA850, 0x54C0.
        auto x = [q](int hi, int lo) { return uint32_t(q[hi]) << 8 | (q[lo] & 0xf0); };
        auto y = [q](int hi, int lo) { return uint32_t(q[hi]) << 8 | uint32_t(q[lo] & 0x0f) << 4; };
        dv.redX = x(2, 1);
        dv.redY = y(3, 1);
        dv.greenX = x(5, 4);
        dv.greenY = y(6, 4);
        dv.blueX = x(8, 7);
        dv.blueY = y(9, 7);
        dv.whiteX = x(11, 10);
        dv.whiteY = y(12, 10);
        // q[13] holds the low nibbles of both PQ codes, the minimum's in its upper half and the
        // maximum's in its lower half.
        dv.minLuminance = LyxAVPQToLuminance((q[13] >> 4) | uint32_t(q[14]) << 4);
        dv.maxLuminance = LyxAVPQToLuminance((q[13] & 0xf) | uint32_t(q[15]) << 4);
        dv.dmVersion = q[16];
        dv.colorimetry = 8;
    } else {
        LYX_AV_LOG(log_, kLyxAVLogWarning, owner_,
                   "Ignoring DolbyVision VSVDB (Version %u) with unknown version number.", version);
        return;
    }
    publishDolbyVision();
}

// Publishes what processDolbyVSVDB collected and adds the 2160p timings. With no encoding recorded
// it does nothing.
void LyxAVEDIDDecoder::publishDolbyVision() {
    LyxAVDolbyVision& dv = sink_.dolby;
    if (!dv.encodings) return;
    LyxAVDictionarySetBool(displayAttributes_, "DolbyVisionSupports2160p60Hz", dv.supports2160p60);
    QumbDictionary* luminance = QumbDictionary::create();
    LyxAVDictionarySetNumber(luminance, "Max", dv.maxLuminance);
    LyxAVDictionarySetNumber(luminance, "Min", dv.minLuminance);
    // The same key that processHDRStaticMetadata writes, so the two blocks share one entry.
    LyxAVDictionarySetObject(displayAttributes_, "Luminance", luminance);
    LyxAVDictionarySetBool(displayAttributes_, "DolbyVisionGlobalDimming", dv.globalDimming);
    LyxAVDictionarySetBool(displayAttributes_, "DolbyVisionSupportsBacklightControl", dv.backlightControl);
    LyxAVDictionarySetNumber(displayAttributes_, "DolbyVisionBacklightMinLuminance", dv.backlightMinLuminance);
    // Has to follow the parsing, since it combines the 12-bit flag with the tunnel bit, which the
    // layouts set separately.
    if (dv.yuv422TwelveBit && (dv.encodings & kDVTunnel)) dv.encodings |= kDVNative;
    if (dv.colorimetry == 8) {
        uint32_t red[2] = {dv.redX, dv.redY}, green[2] = {dv.greenX, dv.greenY}, blue[2] = {dv.blueX, dv.blueY};
        setChromaticity("DolbyVisionChromaticity", red, green, blue);
        if (dv.whiteX || dv.whiteY) {
            QumbDictionary* white = QumbDictionary::create();
            LyxAVDictionarySetNumber(white, "X", dv.whiteX);
            LyxAVDictionarySetNumber(white, "Y", dv.whiteY);
            LyxAVDictionarySetObject(displayAttributes_, "DolbyVisionWhitePoint", white);
        }
    }
    if (!dv.supports2160p60) return;
    // CEA VICs 96 and 97 are 3840x2160 at 50 and 60 Hz.
    for (uint32_t vic : {96u, 97u}) {
        LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withCEAShortID(vic, false);
        if (!e) continue;
        e->setValidPixelEncodings(kDVNative | kDVTunnel);
        e->setVirtual(true);
        e->retain();
        addElement(e);
        // Copying is requested so the twin is also virtual and limited to the same two encodings.
        LyxAVVideoTimingElement* twin = addTwinIfFractional(e, vic, true);
        qumb_release(twin);
        e->release();
    }
}

// data begins with the OUI and the caller guarantees n is at least 3; a smaller n would wrap in
// the subtraction. Two bytes must follow the OUI.
void LyxAVEDIDDecoder::processDolbyVSADB(const uint8_t* data, uint32_t n) {
    if (n - 3 < 2) {
        LYX_AV_LOG(log_, kLyxAVLogError, owner_, "Invalid size %d for VSADB block", int(n - 3));
        return;
    }
    const uint8_t* q = data + 3;
    LyxAVDictionarySetNumber(audioAttributes_, "AudioDolbyPropertiesVersion", q[0] & 7);
    LyxAVDictionarySetBool(audioAttributes_, "AudioDolbyPropertiesOutputConfigCenter", (q[0] >> 4) & 1);
    LyxAVDictionarySetBool(audioAttributes_, "AudioDolbyPropertiesOutputConfigSurround", (q[0] >> 5) & 1);
    LyxAVDictionarySetBool(audioAttributes_, "AudioDolbyPropertiesOutputConfigHeight", (q[0] >> 6) & 1);
    LyxAVDictionarySetBool(audioAttributes_, "AudioDolbyPropertiesHeadphone", (q[0] >> 7) & 1);
    if (q[1] & 1) {
        // Fields are format, channels, sample size and rate: format 20, 8 channels at 48 kHz, with
        // size 0 as for the non-PCM offers of processCEAAudio.
        LyxAVAudioOffer atmos{20, 8, 0, 48000};
        delegate_.addAudioOffers(&atmos, 1);
    }
}
