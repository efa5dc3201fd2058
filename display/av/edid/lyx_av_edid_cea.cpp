// CEA-861 extensions: the data block collection, short video and audio
// descriptors, speaker allocation, video capability, colorimetry, HDR
// static metadata, 4:2:0 blocks and the extension's detailed timings.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "display/av/edid/lyx_av_edid.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/value/lyx_av_value_set.h"

namespace {

// Size of the stack array in which processCEA3 parks video blocks; a fifth block in one extension
// is logged and dropped.
constexpr uint32_t kMaxDeferredVideoBlocks = 4;
constexpr uint32_t kEncodingRGB = 1u << 0, kEncoding420 = 1u << 1, kEncoding422 = 1u << 2, kEncoding444 = 1u << 3;
// processCEA2 sets these next to the plain 4:2:2 bit, and the HDMI one depends on the delegate
// supporting tunnelling.
constexpr uint32_t kEncoding422DP = 1u << 6, kEncoding422HDMI = 1u << 7;
constexpr uint32_t kDepth8 = 1u << 1;

// Packs an InfoFrame description into one key for supportsInfoFrame: type in the low 32 bits,
// length from bit 32, OUI from bit 40. Type 0x87, length 26 and OUI 0 give 0x1A00000087. The
// widening casts must come before the shifts, and a length above 255 would run into the OUI.
constexpr uint64_t infoFrameHeader(uint32_t type, uint32_t length, uint32_t oui) {
    return uint64_t(type) | uint64_t(length) << 32 | uint64_t(oui) << 40;
}

// 50 x 2^(cv / 32) cd/m2 in 16.16, to nearest.
uint32_t luminanceOf(uint32_t cv) { return uint32_t(lround(50.0 * pow(2.0, cv / 32.0) * 65536.0)); }

}  // namespace

// Dispatches on the revision byte. The handlers chain downwards, 3 to 2 to 1, so each revision
// also gets what the lower ones parse. Any other revision is counted but adds nothing else.
void LyxAVEDIDDecoder::processCEA(const uint8_t* block) {
    // Counted before parsing, because processCEAVideo compares the count with 1 to recognise the
    // first extension.
    ++sink_.ceaExtensionCount;
    // These are defaults for sinks not on DP. They are set before the blocks are read so that a
    // video capability block or the flags in processCEA2 can replace them.
    if (sink_.sinkTransport != kLyxAVTransportDP) sink_.ce.scan = sink_.it.scan = 1;
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA Extension");
    switch (block[1]) {
        case 3: processCEA3(block); break;
        case 2: processCEA2(block); break;
        case 1: processCEA1(block); break;
        default: break;
    }
}

// Works in a fixed order: walk the data blocks, apply the per-display overrides, handle the parked
// video blocks, then hand over to processCEA2 for the flags and detailed timings. Video waits
// because the 4:2:0 capability map it consults may follow it in the collection.
void LyxAVEDIDDecoder::processCEA3(const uint8_t* block) {
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA Extension v3");
    struct Deferred {
        // Points into the caller's block rather than at a copy; the entries are used up before
        // processCEA3 returns.
        const uint8_t* payload;
        uint32_t length;
    } deferred[kMaxDeferredVideoBlocks];
    uint32_t deferredCount = 0;
    uint32_t d = block[2];
    bool complete = true;
    // d is the offset at which the data blocks end and the detailed timings begin. The blocks
    // start at byte 4, so 4 means there are none, and the upper bound keeps the walk inside the
    // 128-byte extension.
    if (d >= 5 && d <= 128) {
        uint32_t at = 4;
        while (at < d) {
            uint8_t h = block[at];
            // The header byte holds the tag in its top three bits and the payload length in the
            // low five: 0x47 is tag 2 with 7 bytes.
            uint32_t tag = h >> 5, length = h & 0x1f;
            // Bytes left after this header. With d = 20 and at = 12 there are 7, so a 7-byte
            // payload just fits, ending at byte 19.
            uint32_t left = d - at - 1;
            // A block that overruns the collection ends the walk. What was parsed before it stays,
            // and parked video blocks are still processed, but the overrides are skipped.
            if (length > left) {
                complete = false;
                break;
            }
            const uint8_t* payload = block + at + 1;
            traceDataBlock(tag, payload, length);
            switch (tag) {
                case 0:
                case 6:
                    LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "ignoring CEA data block with Reserved tag %u", tag);
                    break;
                case 1:
                    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA v3 Audio Data Block (ADB)");
                    // Each audio descriptor takes three bytes; one or two bytes left over at the
                    // end are ignored.
                    for (uint32_t i = 0; i + 3 <= length; i += 3) processCEAAudio(payload + i);
                    break;
                case 2:
                    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Deferring processing of CEA v3 Video Data Block");
                    if (deferredCount < kMaxDeferredVideoBlocks) {
                        deferred[deferredCount++] = {payload, length};
                    } else {
                        LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "ignoring Video Data Block beyond the first %u",
                                   kMaxDeferredVideoBlocks);
                    }
                    break;
                case 3:
                    if (length >= 3) {
                        // The OUI is stored low byte first, so the bytes 03 0c 00 read as
                        // 0x000c03.
                        uint32_t oui = payload[0] | payload[1] << 8 | uint32_t(payload[2]) << 16;
                        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_,
                                     "Processing CEA v3 Vendor-Specific Data Block (VSDB). IEEE OUI=%02X-%02X-%02X, "
                                     "length=%d",
                                     payload[2], payload[1], payload[0], int(length));
                        // Both handlers receive the payload with the OUI already removed, and a
                        // length to match. The Dolby handlers called from processCEAExtended get
                        // theirs with the OUI still in front.
                        if (oui == 0x000c03) processH14bVSDB(payload + 3, length - 3);
                        else if (oui == 0xc45dd8) processHFVSDB(payload + 3, length - 3);
                        else
                            LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Ignoring VSDB with unknown OUI %02X-%02X-%02X",
                                         payload[2], payload[1], payload[0]);
                    }
                    break;
                case 4:
                    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_,
                                 "Processing CEA v3 Speaker Allocation Data Block (SADB)");
                    // Bits are merged, so several speaker blocks add up. The second byte lands in
                    // bits 8 to 15, and further bytes are not read.
                    if (length >= 1) sink_.speakerAllocation |= payload[0];
                    if (length >= 2) sink_.speakerAllocation |= uint32_t(payload[1]) << 8;
                    break;
                case 7:
                    // Without at least one byte there is no extended tag to read, and
                    // processCEAExtended would compute a wrapped length.
                    if (length < 1) break;
                    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA v3 Extended Tag %u. length=%u",
                                 payload[0], length);
                    processCEAExtended(payload, length);
                    break;
                default:
                    LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "ignoring unsupported CEA data block with tag %u", tag);
                    break;
            }
            at += length + 1;
        }
        // Runs after the walk because one override depends on hasHFVSDB, which a block in this
        // collection may just have set.
        if (complete) overrideVendorSpecific();
    }
    // By now a capability map anywhere in the collection has been recorded, whatever its position
    // relative to the video blocks.
    for (uint32_t i = 0; i < deferredCount; ++i) processCEAVideo(deferred[i].payload, deferred[i].length, false);
    // The map points into this block, so it is dropped here; otherwise the next extension would
    // apply a map that does not belong to it.
    sink_.map420 = nullptr;
    sink_.map420Length = 0;
    sink_.map420Known = false;
    processCEA2(block);
}

// The block's tag, length and payload as blank-separated hex.
void LyxAVEDIDDecoder::traceDataBlock(uint32_t tag, const uint8_t* payload, uint32_t length) {
    // Leaves before the hex formatting when nobody would see the result.
    if (!log_.wantsDebug(kLyxAVEDIDTrace)) return;
    // 31 is the largest length a five-bit field can hold. The first byte prints two characters and
    // later ones three, so the text needs at most 92 plus the terminator.
    char hex[3 * 31 + 1] = {};
    for (uint32_t i = 0, at = 0; i < length && i < 31; ++i, at = uint32_t(strlen(hex)))
        snprintf(hex + at, sizeof hex - at, i ? " %02x" : "%02x", payload[i]);
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA v3 Data Block type %d, data[%u]={ %s }", int(tag),
                 length, hex);
}

// length includes the extended tag byte and must be at least 1; n is what remains after it. The
// cases below test one or the other, so check which is meant before changing a bound.
void LyxAVEDIDDecoder::processCEAExtended(const uint8_t* payload, uint32_t length) {
    uint32_t tag = payload[0];
    const uint8_t* p = payload + 1;
    uint32_t n = length - 1;
    switch (tag) {
        case 0:
            if (length >= 2) {
                LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA v3 Video Capability Data Block (VCDB)");
                // These fields are assigned, not merged, so a later capability block replaces an
                // earlier one. For p[0] = 0x5A, YCC is not selectable, RGB is, and the scan values
                // are pt 1, it 2 and ce 2.
                sink_.yccQuantizationSelectable = (p[0] & 0x80) != 0;
                sink_.rgbQuantizationSelectable = (p[0] & 0x40) != 0;
                sink_.pt.scan = (p[0] >> 4) & 3;
                sink_.it.scan = (p[0] >> 2) & 3;
                sink_.ce.scan = p[0] & 3;
            }
            break;
        case 1:
            if (n >= 3) {
                uint32_t oui = p[0] | p[1] << 8 | uint32_t(p[2]) << 16;
                LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_,
                             "Processing CEA v3 Vendor-Specific Video Data Block (VSVDB). IEEE OUI=%02X-%02X-%02X, "
                             "length=%d",
                             p[2], p[1], p[0], int(n));
                // The OUI stays in front of the data here; the handler skips it and relies on n
                // being at least 3, as checked above.
                if (oui == 0x00d046) processDolbyVSVDB(p, n);
                else
                    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Ignoring VSVDB with unknown OUI %02X-%02X-%02X", p[2],
                                 p[1], p[0]);
            }
            break;
        case 5:
            if (length >= 3) {
                // Maps each bit of the descriptor to its bit in ce.colorimetries. A byte of 0xC0
                // has bits 6 and 7 set and adds 1 << 7 and 1 << 9, or 0x280. The first two entries
                // are zero because those capabilities are merely logged.
                static constexpr uint32_t kAdded[8] = {0, 0, 1u << 4, 1u << 5, 1u << 13, 1u << 6, 1u << 7, 1u << 9};
                static constexpr const char* kUnsupported[2] = {"xvYCC601", "xvYCC709"};
                LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA v3 Colorimetry Data Block. length=%u",
                             length);
                for (uint32_t bit = 0; bit < 2; ++bit)
                    if ((p[0] >> bit) & 1)
                        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "ignoring %s capability (not supported)",
                                     kUnsupported[bit]);
                for (uint32_t bit = 2; bit < 8; ++bit)
                    if ((p[0] >> bit) & 1) sink_.ce.colorimetries |= kAdded[bit];
                // The value passed is the masked bit itself, 512 here when set rather than 1. It
                // is taken from the accumulated mask, so support found earlier still counts.
                LyxAVDictionarySetNumber(displayAttributes_, "SupportsBT2020RGB", sink_.ce.colorimetries & (1u << 9));
                LyxAVDictionarySetNumber(displayAttributes_, "SupportsBT2020YCC", sink_.ce.colorimetries & (1u << 7));
                LyxAVDictionarySetNumber(displayAttributes_, "SupportsBT2020cYCC", sink_.ce.colorimetries & (1u << 6));
            }
            break;
        case 6:
            // Guarantees that p[0] and p[1] exist, which processHDRStaticMetadata reads without a
            // check of its own.
            if (length < 3) break;
            LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA v3 HDR Static Metadata Data Block. length=%u",
                         length);
            processHDRStaticMetadata(p, length);
            break;
        case 14:
            sink_.ce.encodings |= kEncoding420;
            sink_.ce.depths420 |= kDepth8;
            // Handled at once rather than parked, since timings from this block are limited to
            // 4:2:0 and never consult the map.
            processCEAVideo(p, n, true);
            break;
        case 15:
            LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_,
                         "Processing CEA v3 YCbCr 4:2:0 Capability Map Data Block (Y420CMDB)");
            sink_.ce.encodings |= kEncoding420;
            sink_.ce.depths420 |= kDepth8;
            // Kept as a pointer for the parked video blocks of the same extension. An empty map
            // has a meaning of its own, which is why map420Known exists beside the length.
            sink_.map420 = p;
            sink_.map420Length = n;
            sink_.map420Known = true;
            break;
        case 17:
            if (n >= 3) {
                uint32_t oui = p[0] | p[1] << 8 | uint32_t(p[2]) << 16;
                LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_,
                             "Processing CEA v3 Vendor-Specific Audio Data Block (VSADB). IEEE OUI=%02X-%02X-%02X, "
                             "length=%d",
                             p[2], p[1], p[0], int(n));
                if (oui == 0x00d046) processDolbyVSADB(p, n);
                else
                    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Ignoring VSADB with unknown OUI %02X-%02X-%02X", p[2],
                                 p[1], p[0]);
            }
            break;
        default:
            LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "ignoring unsupported CEA data block with extended tag %u", tag);
            break;
    }
}

// `length` is the data block's length: the payload after the extended tag is length - 1.
void LyxAVEDIDDecoder::processHDRStaticMetadata(const uint8_t* p, uint32_t length) {
    // When the DRM InfoFrame is not supported, the whole block is dropped and no HDR capability is
    // recorded or published.
    if (!delegate_.supportsInfoFrame(infoFrameHeader(0x87, 26, 0))) {
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "DRM InfoFrame Not Supported.");
        return;
    }
    // The sink's mask accumulates over blocks, while the three booleans published below reflect
    // this block alone.
    sink_.ce.eotfs |= p[0] & 0xf;
    LyxAVDictionarySetBool(displayAttributes_, "SupportsHDRGammaEOTF", (p[0] & 2) != 0);
    LyxAVDictionarySetBool(displayAttributes_, "SupportsPQEOTF", (p[0] & 4) != 0);
    LyxAVDictionarySetBool(displayAttributes_, "SupportsHLGEOTF", (p[0] & 8) != 0);
    if ((p[0] & 0xf) == 0) LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "No supported EOTF advertised");
    if (p[1] & 1) hdrTypes_->addObject(QUMB_STATIC_OBJECT(QumbStaticString, "CEA-861:Type1"));
    LyxAVDictionarySetBool(displayAttributes_, "SupportsHDRStaticMetadataType1", (p[1] & 1) != 0);
    QumbDictionary* luminance = QumbDictionary::create();
    // length counts the extended tag, so p[2] exists from length 4 on, p[3] from 5 and p[4] from
    // 6. A zero code means no value was given.
    if (length >= 4 && p[2]) {
        // Code 32 gives 50 x 2 = 100 cd/m2, stored as 6553600.
        sink_.maxLuminance = luminanceOf(p[2]);
        LyxAVDictionarySetNumber(luminance, "Max", sink_.maxLuminance);
    }
    if (length >= 5 && p[3]) {
        sink_.maxFrameAverageLuminance = luminanceOf(p[3]);
        LyxAVDictionarySetNumber(luminance, "MaxFrameAverage", sink_.maxFrameAverageLuminance);
    }
    if (length >= 6 && p[4] && sink_.maxLuminance) {
        uint64_t cv = p[4];
        // Computes max x (cv / 255)^2 / 100 in 16.16, where 65025 is 255 squared; it therefore
        // needs a non-zero maximum. With a maximum of 100 cd/m2, cv = 51 gives 2621, about 0.04
        // cd/m2. The product needs 64 bits.
        sink_.minLuminance = uint32_t(((uint64_t(sink_.maxLuminance) * ((cv * cv * 65536) / 65025)) >> 16) / 100);
        LyxAVDictionarySetNumber(luminance, "Min", sink_.minLuminance);
    }
    if (luminance->getCount()) displayAttributes_->setObject("Luminance", luminance);
    luminance->release();
}

// Adds the companion timing for a VIC whose vertical rate is fractional. Returns null if the rate
// is not fractional or no such timing exists; otherwise the caller owns a reference and must
// release it.
LyxAVVideoTimingElement* LyxAVEDIDDecoder::addTwinIfFractional(LyxAVVideoTimingElement* element, uint32_t vic,
                                                               bool copySettings) {
    if (!LyxAVIsFractionalRate(element->getPreciseSyncRate(kLyxAVAxisVertical))) return nullptr;
    LyxAVVideoTimingElement* twin = LyxAVVideoTimingElement::withCEAShortID(vic, true);
    if (!twin) return nullptr;
    if (copySettings) {
        twin->setValidPixelEncodings(element->getValidPixelEncodings());
        // The twin inherits the preferred flag but gets score 0, not the score of the original
        // element.
        twin->setPreferred(element->isPreferred(), 0);
        twin->setVirtual(element->isVirtual());
    }
    // One reference accompanies addElement and the other is returned, the same pattern callers use
    // for their own elements.
    twin->retain();
    addElement(twin);
    return twin;
}

// The rate is cut from 16.16 to whole hertz, so the caller's label, " opt" or " nom", helps tell
// an element from its twin in the log.
void LyxAVEDIDDecoder::traceAddedVIC(const LyxAVVideoTimingElement* element, uint32_t vic, bool native,
                                     const char* rate) {
    const char* form = element->supportsOnlyYCbCr420() ? " (420 only)"
                       : element->supportsYCbCr420()   ? " (420 capable)"
                                                       : "";
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Added(%llu) %sCEA VIC %d timing for %dx%d@%d%s%s",
                 static_cast<unsigned long long>(element->getID()), native ? "native " : "", int(vic),
                 int(element->getActive(0)), int(element->getActive(1)), int(element->getSyncRate(1) >> 16), rate,
                 form);
}

void LyxAVEDIDDecoder::processCEAVideo(const uint8_t* descriptors, uint32_t length, bool only420) {
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA v3 %sVideo Data Block (%sVDB)",
                 only420 ? "YCbCr 4:2:0 " : "", only420 ? "Y420" : "");
    // Counts down for each native timing, so those listed earlier in the block score higher.
    uint32_t score = 2000;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t s = descriptors[i];
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA Short Video Descriptor %d", int(s));
        // Skipped codes still advance i, which keeps later descriptors lined up with their bits in
        // the 4:2:0 map.
        if (s == 0x00 || s == 0x80 || s == 0xfe || s == 0xff) continue;
        bool nativeFlag = (s & 0x7f) >= 1 && (s & 0x7f) <= 64 && (s & 0x80);
        // The top bit is a native flag only when the low seven bits are 1 to 64; otherwise the
        // whole byte is the VIC. 0x90 is native VIC 16, 0x61 is VIC 97, and 0xC1 is VIC 193 with
        // no flag.
        uint32_t vic = ((s & 0x7f) >= 1 && (s & 0x7f) <= 64) ? s & 0x7fu : s;
        LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withCEAShortID(vic, false);
        if (!e) continue;
        bool native = false;
        if (!only420) {
            // The first descriptor of the first extension counts as native even without the flag.
            native = nativeFlag || (i == 0 && sink_.ceaExtensionCount == 1) || i < sink_.nativeDTDCount;
            if (native) e->setPreferred(true, score--);
            else e->setPreferred(false, 0);
            if (sink_.map420Known) {
                // An empty map enables 4:2:0 for the descriptor at any position. Otherwise
                // position i uses bit i % 8 of byte i / 8, so i = 10 reads bit 2 of byte 1, and
                // positions past the map's end are left alone.
                if (sink_.map420Length == 0) e->setPixelEncodingValid(1, true);
                else if (i / 8 < sink_.map420Length) e->setPixelEncodingValid(1, (sink_.map420[i / 8] >> (i % 8)) & 1);
            }
        } else {
            // Replaces the whole mask, so the timing offers no other encoding.
            e->setValidPixelEncodings(kEncoding420);
        }
        bool fractional = LyxAVIsFractionalRate(e->getPreciseSyncRate(kLyxAVAxisVertical));
        e->retain();
        addElement(e);
        traceAddedVIC(e, vic, native, fractional ? " opt" : "");
        // The twin comes last because it copies the encodings and preference settled above.
        if (LyxAVVideoTimingElement* twin = addTwinIfFractional(e, vic, true)) {
            traceAddedVIC(twin, vic, native, " nom");
            twin->release();
        }
        e->release();
    }
}

// Expects three readable bytes: format and channel count, a bit mask of rates, and a byte whose
// meaning depends on the format. 0x09 in the first byte is format 1 with 2 channels.
void LyxAVEDIDDecoder::processCEAAudio(const uint8_t* b) {
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "%02x %02x %02x", b[0], b[1], b[2]);
    uint32_t format = (b[0] >> 3) & 0xf, channels = (b[0] & 7) + 1u;
    if (format == 0 || format == 15) return;
    static constexpr uint32_t kRates[7] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
    static constexpr uint32_t kSizes[3] = {16, 20, 24};
    // Room for the largest case, format 1 with 7 rates, 3 sample sizes and channel counts 2 to 8,
    // which is 147 offers.
    LyxAVAudioOffer offers[7 * 3 * 7];
    uint32_t count = 0;
    auto add = [&](uint32_t f, uint32_t c, uint32_t size, uint32_t rate) {
        if (count < sizeof offers / sizeof offers[0]) offers[count++] = {f, c, size, rate};
    };
    // Runs from the highest rate down, so offers are handed over in descending order of rate.
    for (int bit = 6; bit >= 0; --bit) {
        if (!((b[1] >> bit) & 1)) continue;
        uint32_t rate = kRates[bit];
        switch (format) {
            case 1:
                // Format 1 is expanded into each channel count from 2 to the advertised one. Eight
                // channels, three rates and three sizes make 7 x 3 x 3 = 63 offers.
                for (uint32_t sizeBit = 0; sizeBit < 3; ++sizeBit)
                    if ((b[2] >> sizeBit) & 1)
                        for (uint32_t c = 2; c <= channels; ++c) add(1, c, kSizes[sizeBit], rate);
                break;
            case 2: add(2, channels, 16, rate); break;
            case 10:
                // From here the offer's format number differs from the descriptor's: 13 is added
                // for each rate, 14 and 15 only if their bits are set. Size 0 is passed since
                // these formats carry no sample size here.
                add(13, channels, 0, rate);
                if (b[2] & 1) add(14, channels, 0, rate);
                if (b[2] & 2) add(15, channels, 0, rate);
                break;
            case 12:
                // The low two bits select the offer: 1 and 3 bring a second format at rates below
                // 176400, while 0 and 2 fall to the default.
                switch (b[2] & 3) {
                    case 1:
                        add(17, channels, 0, rate);
                        if (rate < 176400) add(18, channels, 0, rate);
                        break;
                    case 3:
                        add(19, channels, 0, rate);
                        if (rate < 176400) add(20, channels, 0, rate);
                        break;
                    default: add(16, channels, 0, rate); break;
                }
                break;
            // Other formats produce no offers, so count can stay 0 and the delegate is then not
            // called.
            default: break;
        }
    }
    if (count) delegate_.addAudioOffers(offers, count);
}

// Reads the flag byte shared by revisions 2 and 3, then continues with the detailed timings. For
// revision 3 it runs after the data blocks.
void LyxAVEDIDDecoder::processCEA2(const uint8_t* block) {
    uint8_t flags = block[3];
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA Extension v2: detailedFlags=0x%08x", flags);
    sink_.ce.encodings |= kEncodingRGB;
    sink_.nativeDTDCount = flags & 0xf;
    if (flags & 0x10) {
        sink_.ce.encodings |= kEncoding422 | kEncoding422DP;
        if (delegate_.supportsHDMITunneling()) sink_.ce.encodings |= kEncoding422HDMI;
    }
    if (flags & 0x20) sink_.ce.encodings |= kEncoding444;
    if (flags & 0x40) delegate_.addBasicAudio(false);
    // In a revision 3 extension this replaces an it.scan value set by the video capability block.
    if (flags & 0x80) sink_.it.scan = 2;
    // The baseline added for each revision 2 or 3 extension, whatever its flags say.
    sink_.ce.depths |= kDepth8;
    sink_.ce.ranges |= 3;
    sink_.ce.colorimetries |= 1u << 0 | 1u << 1;
    processCEA1(block);
}

void LyxAVEDIDDecoder::processCEA1(const uint8_t* block) {
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing CEA Extension v1");
    uint32_t d = block[2];
    // An offset below 4 would point into the header, so it is taken to mean no detailed timings.
    if (d < 4) return;
    // A timing must end before byte 127, the checksum. From d = 4, six timings fit, the last
    // starting at 94.
    for (uint32_t at = d; at + 18 <= 127; at += 18) processDetailed(block + at, 2, false);
}
