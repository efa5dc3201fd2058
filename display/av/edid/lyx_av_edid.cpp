// The decoder's run: reset, the walk over the blocks, the small extension
// kinds (VTB, DI-EXT) and the dictionaries' helpers.
#include "display/av/edid/lyx_av_edid.h"

#include <stdio.h>
#include <string.h>

#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/value/lyx_av_value_set.h"

namespace {

// Walks an EDID in 128-byte blocks, sends each to the reader for its kind, and gathers the results
// in one sink description, a set of dictionaries and calls to the delegate. reset() must come
// before each new sink, because process() adds to whatever state is there. Blocks are handled in
// data order and later ones may overwrite the transport or clock limit set by earlier ones. Facts
// that depend on several blocks are therefore settled after the walk. Timings leave through
// addElement(), which filters them and uses up the caller's reference.
constexpr uint8_t kHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr uint32_t kBlockBytes = 128;

void emptyDictionary(QumbDictionary* d) {
    if (d) d->flushCollection();
}

}  // namespace

// The collections must exist before reset() runs, since it empties them. reset() also calls
// setServiceObject() on the delegate, so the delegate has to be usable while the decoder is still
// being constructed, and it must outlive the decoder, which holds it by reference.
LyxAVEDIDDecoder::LyxAVEDIDDecoder(const QumbObject* owner, LyxAVEDIDDelegate& delegate)
    : owner_(owner),
      delegate_(delegate),
      productAttributes_(QumbDictionary::create()),
      displayAttributes_(QumbDictionary::create()),
      videoProperties_(QumbDictionary::create()),
      audioProperties_(QumbDictionary::create()),
      audioAttributes_(QumbDictionary::create()),
      hdrTypes_(QumbArray::create()) {
    log_.load("VidraService");
    reset(kLyxAVTransportDP, false);
}

LyxAVEDIDDecoder::~LyxAVEDIDDecoder() {
    qumb_release(productAttributes_);
    qumb_release(displayAttributes_);
    qumb_release(videoProperties_);
    qumb_release(audioProperties_);
    qumb_release(audioAttributes_);
    qumb_release(hdrTypes_);
}

void LyxAVEDIDDecoder::reset(uint32_t transport, bool portDualLink) {
    while (hdrTypes_->getCount()) hdrTypes_->removeObject(hdrTypes_->getCount() - 1);
    // Dictionaries are emptied in place, not replaced, so pointers obtained from the accessors
    // stay valid across a reset.
    for (QumbDictionary* d :
         {displayAttributes_, videoProperties_, audioProperties_, audioAttributes_, productAttributes_})
        emptyDictionary(d);
    sink_ = LyxAVSinkDescription{};
    sink_.transmitterTransport = transport;
    sink_.sinkTransport = transport;
    sink_.physicalAddress = 0xffff;
    sink_.maxTMDSClockDivisor = 1;
    sink_.it.colorimetries = 1u << 10;
    sink_.ce.colorimetries = 1u << 10 | 1u << 0;
    // Just a DVI port passes on its dual-link flag; for other transports it stays false from the
    // clearing above, until a DI-EXT block sets it.
    if (transport == kLyxAVTransportDVI) sink_.dualLink = portDualLink;
    uint8_t zero[24] = {};
    char uuid[37];
    LyxAVFormatUUID(uuid, zero);
    QumbString* text = QumbString::withCString(uuid);
    setInterfaceProperty("EDID UUID", text);
    qumb_release(text);
    // Placeholders, overwritten by processStandard() when a base block is found. They have to be
    // set after the dictionaries are emptied.
    LyxAVDictionarySetNumber(productAttributes_, "LegacyManufacturerID", 0x756E6B6E);
    LyxAVDictionarySetNumber(productAttributes_, "ProductID", 0x717);
}

void LyxAVEDIDDecoder::process(const uint8_t* data, size_t length) {
    if (!data) return;
    // An HDMI port shows a DVI sink until an HDMI block says otherwise.
    if (sink_.transmitterTransport == kLyxAVTransportHDMI) {
        bool demote = true;
        // Looks at the extensions only. A base block alone, or with whole extensions whose tags
        // are not 0, is demoted; a zero tag or a cut-off block, such as the last 44 bytes of 300,
        // keeps HDMI.
        for (size_t at = kBlockBytes; at < length; at += kBlockBytes) {
            if (length - at < kBlockBytes || data[at] == 0) {
                demote = false;
                break;
            }
        }
        if (demote) sink_.sinkTransport = kLyxAVTransportDVI;
    }
    // A partial block at the end is left out: 300 bytes give blocks at 0 and 128.
    for (size_t at = 0; at + kBlockBytes <= length; at += kBlockBytes) {
        processBlock(data + at);
        LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processed EDID offset %d", int(at));
    }
    // Needs the whole walk, since an HF-VSDB found in a later block cancels the legacy mark.
    bool legacy = sink_.edidVersion == 1 && sink_.edidRevision == 3 && sink_.hasH14bVSDB && !sink_.hasHFVSDB;
    LyxAVDictionarySetBool(displayAttributes_, "HasHDMILegacyEDID", legacy);
    if (sink_.maxPixelClock) LyxAVDictionarySetNumber(videoProperties_, "MaxPixelClock", sink_.maxPixelClock);
    // The quantization flags and the Dolby data may arrive in either order, so these two encodings
    // can be withdrawn only once all blocks are read.
    if (!sink_.rgbQuantizationSelectable) sink_.dolby.encodings &= ~(1u << 5);
    if (!sink_.yccQuantizationSelectable) sink_.dolby.encodings &= ~(1u << 4);
}

void LyxAVEDIDDecoder::processBlock(const uint8_t* block) {
    if (!block) return;
    LYX_AV_DEBUG_DUMP(log_, kLyxAVEDIDTrace, owner_, block, kBlockBytes, "Processing EDID:");
    // The header is tested before the tag because it starts with 0x00, which the switch would
    // report as an unknown extension.
    if (memcmp(block, kHeader, sizeof kHeader) == 0) {
        processStandard(block);
        return;
    }
    switch (block[0]) {
        case 0x02: processCEA(block); break;
        case 0x10: processVTB(block); break;
        case 0x40: processDIEXT(block); break;
        case 0x70:
            // DisplayID sections inside the EDID are read by the DisplayID parser.
            LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing DisplayID Extension");
            delegate_.processDisplayIDExtension(block);
            break;
        default: LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "Unknown EDID extension type %u", block[0]); break;
    }
}

// The three lists lie back to back: w detailed timings of 18 bytes, y CVT codes of 3 and z
// standard codes of 2. They share 122 bytes, the block less its 5-byte header and checksum.
void LyxAVEDIDDecoder::processVTB(const uint8_t* block) {
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing VTB Extension");
    if (block[1] != 1) return;
    uint32_t w = block[2], y = block[3], z = block[4];
    if (!w && !y && !z) return;
    const uint8_t* data = block + 5;
    constexpr uint32_t kArea = 122;
    uint32_t o = 0;
    for (; w > 0; --w, o += 18) {
        // 104 is the last offset where 18 bytes fit in 122. With w = 7 the six timings at 0 to 90
        // are added, then 108 ends the block and the other lists are not read.
        if (o > 104) return;
        processDetailed(data + o, 1, false);
    }
    if (y > 0) {
        // o is at most 108 here, so the subtraction cannot wrap. With w = 2, o is 36 and up to 28
        // CVT codes fit in the remaining 86 bytes.
        if (3 * y > kArea - o) return;
        processCVTTimings(data + o, 3 * y);
        o += 3 * y;
    }
    if (z > 0 && 2 * z <= kArea - o) processStandardTimings(data + o, 2 * z);
}

void LyxAVEDIDDecoder::processDIEXT(const uint8_t* block) {
    LYX_AV_DEBUG(log_, kLyxAVEDIDTrace, owner_, "Processing DI-EXT");
    uint32_t s = block[2];
    // Megahertz, low byte first: 0xa5 0x00 is 165 MHz, doubled to 330 MHz on a dual link. 64 bits
    // are needed because 65535 MHz twice over is far past 32 bits.
    uint64_t hertz = uint64_t(block[10] | block[11] << 8) * 1000000u;
    if (s == 2 || s == 4 || s == 5) {
        sink_.sinkTransport = kLyxAVTransportDVI;
        if (sink_.dualLink) hertz *= 2;
    } else if (s == 3) {
        sink_.dualLink = true;
        sink_.sinkTransport = kLyxAVTransportDVI;
        hertz *= 2;
    } else {
        sink_.sinkTransport = kLyxAVTransportOther;
    }
    // A limit past 4.29 GHz would wrap to a small one and refuse every mode.
    sink_.maxPixelClock = hertz > UINT32_MAX ? UINT32_MAX : uint32_t(hertz);
}

// One object is shared by both dictionaries and the service. The caller keeps its own reference
// and releases it afterwards, as setInterfaceNumber() does.
void LyxAVEDIDDecoder::setInterfaceProperty(const char* key, QumbObject* value) {
    if (!value) return;
    videoProperties_->setObject(key, value);
    audioProperties_->setObject(key, value);
    delegate_.setServiceObject(key, value);
}

void LyxAVEDIDDecoder::setInterfaceNumber(const char* key, uint32_t value) {
    QumbNumber* n = QumbNumber::create(value);
    setInterfaceProperty(key, n);
    qumb_release(n);
}

// A timing with no active size or a rate below 1 Hz (a descriptor of
// zeros or wild totals) is no mode: later steps would divide by it.
void LyxAVEDIDDecoder::addElement(LyxAVVideoTimingElement* element) {
    if (!element) return;
    // Rates are 16.16 fixed point, so the shift leaves whole hertz: 59.94 Hz counts as 59 and 0.9
    // Hz as 0.
    if (element->getActive(0) && element->getActive(1) && (element->getSyncRate(1) >> 16))
        delegate_.addElement(element);
    else
        LYX_AV_LOG(log_, kLyxAVLogWarning, owner_, "EDID timing %ux%u at %u Hz skipped", element->getActive(0),
                   element->getActive(1), element->getSyncRate(1) >> 16);
    // The reference is given up whether the timing was accepted or skipped, so a caller must not
    // touch the element after this call.
    element->release();
}
