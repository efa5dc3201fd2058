// The AV service's enumeration: the EDID's elements, the colour modes of
// the sink's capabilities, Dolby Vision modes and channel layouts.
#include <string.h>

#include "display/av/displayid/lyx_av_displayid_delegate.h"
#include "display/av/elements/lyx_av_audio_element.h"
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/service/lyx_av_service_settings.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/value/lyx_av_value_set.h"

namespace {

constexpr uint32_t kTraceEnumeration = 0x8;
constexpr uint32_t kDisplayIDLooksLikeEDID = DisplayID::kStatusLooksLikeEDID;

// DisplayID sections read from the sink over DDC.
class LyxAVDDCDataSource final : public DisplayID::DataSource {
public:
    // Sections other than the first are read from DDC address 0x52, the first from 0x50;
    // readDisplayID makes that choice through the secondary flag.
    LyxAVDDCDataSource(LyxAVService& service, const LyxAVLogState& log, bool secondary)
        : service_(service), log_(log), address_(secondary ? 0x52 : 0x50) {}
    // The status of the DDC read goes back unchanged, so the parser sees a failed read as it
    // happened.
    uint32_t read(uint32_t offset, uint8_t* buffer, uint32_t length) override {
        uint32_t status = service_.ddcRead(address_, offset, buffer, length);
        LYX_AV_LOG(log_, 7, &service_, "datasource: read %zu bytes => 0x%08x", size_t(length), status);
        return status;
    }

private:
    LyxAVService& service_;
    // Held by reference, like the service, so a source must not outlive either; readDisplayID
    // keeps it on the stack for one parse.
    const LyxAVLogState& log_;
    uint32_t address_;
};
constexpr uint32_t kDP = 0, kHDMI = 3;
// Bits per component, indexed by bit position in the depth masks: a mask of 0x0E has bits 1, 2 and
// 3 set and so offers 8, 10 and 12 bits. LyxAVDepthIndex maps the other way.
constexpr uint32_t kDepths[5] = {6, 8, 10, 12, 16};

// The CEA-861 speaker-allocation bits each channel allocation code needs.
uint32_t allocationSpeakers(const LyxAVChannelLayout& layout) {
    // Left and right speakers of a pair share one bit, so a layout that uses either one needs the
    // whole pair. FL, FR, LFE and FC give 0b111.
    uint32_t bits = 0;
    for (uint32_t speaker : layout.speakers) {
        switch (speaker) {
            case kLyxAVSpeakerFL:
            case kLyxAVSpeakerFR: bits |= 1u << 0; break;
            case kLyxAVSpeakerLFE: bits |= 1u << 1; break;
            case kLyxAVSpeakerFC: bits |= 1u << 2; break;
            case kLyxAVSpeakerRL:
            case kLyxAVSpeakerRR: bits |= 1u << 3; break;
            case kLyxAVSpeakerRC: bits |= 1u << 4; break;
            case kLyxAVSpeakerFLC:
            case kLyxAVSpeakerFRC: bits |= 1u << 5; break;
            case kLyxAVSpeakerRLC:
            case kLyxAVSpeakerRRC: bits |= 1u << 6; break;
            case kLyxAVSpeakerFLW:
            case kLyxAVSpeakerFRW: bits |= 1u << 7; break;
            case kLyxAVSpeakerFLH:
            case kLyxAVSpeakerFRH: bits |= 1u << 8; break;
            case kLyxAVSpeakerTC: bits |= 1u << 9; break;
            case kLyxAVSpeakerFCH: bits |= 1u << 10; break;
            // A speaker value not listed sets no bit and therefore never bars a layout from being
            // offered.
            default: break;
        }
    }
    return bits;
}

// Gives null for a missing parent as well as a missing key, so callers can look up optional
// display attributes without checks of their own.
QumbDictionary* dictionaryNamed(QumbDictionary* in, const char* key) {
    return in ? qumb_cast<QumbDictionary>(in->getObject(key)) : nullptr;
}

// Exactly the encodings enumerateDolbyVisionColorElements builds. enumerateColorElements refuses
// them, which keeps the two paths from offering the same encoding.
bool isDolbyVision(uint32_t n) { return n == 4 || n == 5 || (n >= 8 && n <= 12); }

}  // namespace

uint32_t LyxAVDepthIndex(uint32_t depth) {
    switch (depth) {
        case 6: return 0;
        case 10: return 2;
        case 12: return 3;
        case 16: return 4;
        // 8 bits, and also the fallback for a depth not in the table: 7 gives index 1.
        default: return 1;
    }
}

// Answers 1 only if linkCapabilities_ has both the bit for the depth and the bit for the pixel
// format. Encoding 0 at 10 bits (index 2) tests bit 10, then bit 2. Takes a depth index, not a
// number of bits, and relies on enumerateElements having filled linkCapabilities_ first.
uint32_t LyxAVService::getDSCColorFlags(uint32_t encoding, uint32_t depthIndex, uint32_t location) const {
    // Only location 0 and 8, 10 or 12 bits can qualify; 6 and 16 bits always give 0.
    if (location != 0 || depthIndex < 1 || depthIndex > 3) return 0;
    uint32_t caps = linkCapabilities_.flags;
    if (!((caps >> (8 + depthIndex)) & 1)) return 0;
    uint32_t format;
    switch (encoding) {
        case 0:
        case 12: format = 2; break;
        case 1: format = 5; break;
        case 2:
        case 6:
        case 8:
        case 9: format = 4; break;
        case 3:
        case 11: format = 3; break;
        // An encoding without a format bit gets no DSC, even when its depth is supported.
        default: return 0;
    }
    return (caps >> format) & 1;
}

// The output is zeroed first, so a location other than 0 reports no capabilities rather than stale
// ones.
void LyxAVService::copyLinkCapabilities(uint32_t location, LyxAVLinkCapabilities* out) {
    *out = {};
    if (location == 0) copyDeviceLinkCapabilities(out);
}

// Empties the six derived lists but leaves elements_ alone; resetElements empties that too.
// Removal runs from the end, so no remaining entry has to move.
void LyxAVService::clearElements() {
    for (QumbArray* list : {published_, audio_, layouts_, timings_, colors_, static_cast<QumbArray*>(preferred_)})
        while (list->getCount()) list->removeObject(list->getCount() - 1);
}

void LyxAVService::resetElements() {
    clearElements();
    while (elements_->getCount()) elements_->removeObject(elements_->getCount() - 1);
}

// The number is created with a reference this method owns, hence the release once the property is
// set.
void LyxAVService::setServiceProperty(const char* key, uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    setProperty(key, n);
    n->release();
}

// Compares just the low 16 bits of the product ID. Without an EDID, or with either attribute
// missing, the answer is false, so workarounds and added timings stay off for an unidentified
// display.
bool LyxAVService::matchesDisplay(const char* manufacturer, uint32_t product) {
    QumbDictionary* p = edid_ ? edid_->productAttributes() : nullptr;
    QumbString* m = p ? qumb_cast<QumbString>(p->getObject("ManufacturerID")) : nullptr;
    QumbNumber* id = p ? qumb_cast<QumbNumber>(p->getObject("ProductID")) : nullptr;
    return m && id && m->isEqualTo(manufacturer) && (id->getValue() & 0xffff) == product;
}

// The header packs the type in bits 0 to 31, the length in bits 32 to 39 and the OUI in bits 40 to
// 63. 0x030C000500000081 is thus type 0x81, length 5, OUI 0x030c00, which passes even from
// DisplayPort to HDMI.
bool LyxAVService::supportsInfoFrame(uint64_t header) {
    uint32_t type = uint32_t(header), length = uint32_t(header >> 32) & 0xff, oui = uint32_t(header >> 40);
    uint32_t upstream = deviceTransport();
    if (upstream == kHDMI) return true;
    if (upstream != kDP) return false;
    // DisplayPort on both sides passes every frame. From DisplayPort to HDMI just the types tested
    // below get through, and other combinations get none.
    if (transmitterTransport_ == kDP) return true;
    if (transmitterTransport_ != kHDMI) return false;
    if (type == 0x82 || type == 0x84) return true;
    // The vendor frame of HDMI itself, OUI 00-0C-03 as held most significant byte first.
    return type == 0x81 && (length == 0 || length == 5) && oui == 0x030c00;
}

// The caller owns the returned array and must release it. It stays empty when the display matches
// no row.
QumbArray* LyxAVService::copyWorkarounds() {
    struct Row {
        const char* manufacturer;
        uint32_t product;
        const char* key;
    };
    static constexpr Row kRows[] = {{"GSM", 23412, "DPSplitStreamDelayOverride"},
                                    {"GSM", 23313, "DPSplitStreamDelayOverride"}};
    QumbArray* keys = QumbArray::create();
    for (const Row& row : kRows) {
        if (!matchesDisplay(row.manufacturer, row.product)) continue;
        LyxAVArrayAddString(keys, row.key);
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "R357 / J918 detected, %s set", row.key);
    }
    return keys;
}

uint32_t LyxAVService::enableWorkarounds(QumbArray* workarounds) {
    if (!workarounds) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "workArounds must not be NULL");
        return kQumbBadArgument;
    }
    return deviceEnableWorkarounds(workarounds);
}

// Tries source locations 0 to 2 in order and returns the names of those that support the link
// type, in an array the caller must release.
QumbArray* LyxAVService::copySupportedSources(uint32_t linkType) {
    QumbArray* sources = QumbArray::create();
    for (uint32_t source = 0; source < 3; ++source)
        if (supportsLinkType(linkType, source)) sources->addObject(LyxAVSourceLocationString(source));
    return sources;
}

void LyxAVService::addAudioOffers(const LyxAVAudioOffer* offers, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const LyxAVAudioOffer& o = offers[i];
        LyxAVAudioElement* e = nullptr;
        // Formats 13 to 20 are built from format, rate and channels alone, so their sample size is
        // not used; the rest are described by link data.
        if (o.format >= 13 && o.format <= 20) {
            e = LyxAVAudioElement::withFormat(o.format, o.sampleRate, o.channels, false);
        } else {
            LyxAVAudioLinkData d{};
            d.Format = o.format;
            // AC-3 runs two 16-bit channels on the link whatever it carries.
            d.ChannelCount = o.format == 2 ? 2 : o.channels;
            d.SampleSize = o.sampleSize;
            d.LinkSampleRate = o.sampleRate;
            // The real channel count of AC-3 travels separately: a 6-channel offer has
            // ChannelCount 2 and passes 6 here. Other formats pass 0, their count being in the
            // link data already.
            e = LyxAVAudioElement::withLinkData(reinterpret_cast<const uint8_t*>(&d), 0, o.format == 2 ? o.channels : 0,
                                                false);
        }
        // An offer that yields no element is skipped, and the later ones are still tried.
        if (!e) continue;
        addElement(e);
        e->release();
    }
}

void LyxAVService::addBasicAudio(bool isVirtual) {
    QumbArray* basic = LyxAVAudioElement::copyBasicElements(isVirtual);
    // The array's elements are borrowed, so only the array is released, and not before the loop
    // has handed them all over.
    for (uint32_t i = 0; basic && i < basic->getCount(); ++i) addElement(qumb_cast<LyxAVElement>(basic->getObject(i)));
    qumb_release(basic);
}

// Crosses the five masks, where bit n stands for value n, and adds an element for each combination
// that survives the rules below. edid_ must already describe the sink, and sinkTransport_ must be
// final, as both decide which combinations are dropped.
void LyxAVService::enumerateColorElements(uint32_t standard, uint32_t encodings, uint32_t ranges,
                                          uint32_t colorimetries, uint32_t depths, uint32_t eotfs) {
    QumbDictionary* attributes = edid_->displayAttributes();
    QumbDictionary* luminance = dictionaryNamed(attributes, "Luminance");
    QumbDictionary* chromaticity = dictionaryNamed(attributes, "Chromaticity");
    QumbDictionary* white = dictionaryNamed(attributes, "DefaultWhitePoint");
    // With the filter on, EOTF 0 loses its 12 and 16-bit modes, and the other EOTFs lose the
    // colorimetries marked sdrOnly.
    bool filter = LyxAVServiceSettings::shared().av_filter_uncommon_modes;
    uint32_t transport = sinkTransport_;
    const char* standardName = LyxAVTimingStandardString(standard)->getCStringNoCopy();
    LYX_AV_DEBUG(log_, kTraceEnumeration, this, "Enumerating color elements for %s", standardName);
    // An empty mask would make the loop below skip every EOTF and leave the standard with no
    // colour elements at all.
    if (eotfs == 0) {
        LYX_AV_LOG(log_, 5, this, "%s: No specific EOTF support indicated; assuming traditional gamma (SDR)",
                   standardName);
        eotfs = 1;
    }
    bool dpOrHDMI = transport == kDP || transport == kHDMI;
    for (uint32_t e = 0; e < 4; ++e) {
        if (!((eotfs >> e) & 1)) continue;
        // EOTFs 2 and 3 need depth index 2, that is 10 bits or more.
        uint32_t minimum = (e == 2 || e == 3) ? 2 : 0;
        for (uint32_t d = 0; d < 5; ++d) {
            if (!((depths >> d) & 1)) continue;
            for (uint32_t n = 0; n < 15; ++n) {
                if (!((encodings >> n) & 1)) continue;
                if (isDolbyVision(n)) {
                    LYX_AV_LOG(log_, kLyxAVLogError, this, "Unexpected Dolby Vision encoding %s",
                               LyxAVPixelEncodingString(n)->getCStringNoCopy());
                    continue;
                }
                uint32_t depth = d;
                bool is422 = n == 2 || n == 6 || n == 7;
                // Transports other than DisplayPort and HDMI get encoding 0 only.
                if (n != 0 && !dpOrHDMI) continue;
                if (n == 7 && !supportsHDMITunneledEncodings()) {
                    LYX_AV_DEBUG(log_, kTraceEnumeration, this, "Skipping YCbCr422T_HDMI");
                    continue;
                }
                // HDMI carries 4:2:2 in a 12-bit container whatever the depth. It is therefore
                // taken once, from the 8-bit entry (d 1), and offered at index 3, 12 bits. Taking
                // it at each depth bit would repeat the same element. The minimum depth is not
                // tested here, since 12 bits meets it.
                if (is422 && transport == kHDMI) {
                    if (d != 1) continue;
                    depth = 3;
                } else if (is422 && (n == 6 || n == 7)) {
                    // Off HDMI, encodings 6 and 7 exist at 12 bits only, while encoding 2 follows
                    // the sink's depth mask.
                    if (d != 3 || d < minimum) continue;
                } else if (d < minimum) {
                    continue;
                }
                // Tests the depth after the 4:2:2 change, so 4:2:2 over HDMI with EOTF 0 is
                // filtered out as a 12-bit mode.
                if (filter && e == 0 && (depth == 3 || depth == 4)) continue;
                bool rgbLike = n == 0 || n == 13 || n == 14;
                for (uint32_t range = 0; range < 2; ++range) {
                    // Range 0 is offered only for the RGB-like encodings; the others take range 1
                    // alone.
                    if (!((ranges >> range) & 1) || (!rgbLike && range == 0)) continue;
                    for (uint32_t c = 0; c <= 16; ++c) {
                        if (!((colorimetries >> c) & 1) || c == 8) continue;
                        bool sdrOnly = c <= 5 || c == 10 || c == 13;
                        if (filter && e != 0 && sdrOnly) continue;
                        // These colorimetries need 10 bits or more. The test uses depth rather
                        // than d, so 4:2:2 over HDMI, with d 1 but depth 3, passes.
                        if ((c == 6 || c == 7 || c == 9) && depth < 2) continue;
                        // Colorimetries split by encoding: encoding 0 takes 9 and above, the YCbCr
                        // encodings 0 to 7.
                        if (n == 0 ? c < 9 : (rgbLike || c > 7)) continue;
                        LyxAVVideoColorData data{kDepths[depth], n, range, c, e, getDSCColorFlags(n, depth, 0), {0, 0}};
                        // Colorimetry 16 alone gets the chromaticity and white point from the
                        // EDID; luminance goes with every element.
                        LyxAVVideoColorElement* element = LyxAVVideoColorElement::withData(
                            &data, standard, c == 16 ? chromaticity : nullptr, c == 16 ? white : nullptr, luminance,
                            edid_->hdrStaticMetadataTypes());
                        addElement(element);
                        qumb_release(element);
                    }
                }
            }
        }
    }
}

// Works from the sink's Dolby Vision description instead of the general masks. Elements all get
// standard 2 and EOTF 2, and a sink with no Dolby Vision encodings set gets none.
void LyxAVService::enumerateDolbyVisionColorElements() {
    const LyxAVDolbyVision& dv = edid_->sink().dolby;
    QumbDictionary* attributes = edid_->displayAttributes();
    QumbDictionary* chromaticity = dictionaryNamed(attributes, "DolbyVisionChromaticity");
    QumbDictionary* white = dictionaryNamed(attributes, "DolbyVisionWhitePoint");
    QumbDictionary* luminance = dictionaryNamed(attributes, "DolbyVisionLuminance");
    // Depth comes in bits here, so it is turned into an index for the DSC lookup.
    auto add = [&](uint32_t depth, uint32_t encoding, uint32_t range, uint32_t colorimetry) {
        uint32_t flags = getDSCColorFlags(encoding, LyxAVDepthIndex(depth), 0);
        LyxAVVideoColorData data{depth, encoding, range, colorimetry, 2, flags, {0, 0}};
        LyxAVVideoColorElement* e = LyxAVVideoColorElement::withData(&data, 2, chromaticity, white, luminance, nullptr);
        addElement(e);
        qumb_release(e);
    };
    // Encodings 4 and 5 are always 12-bit in range 0, with the colorimetry the sink reports;
    // dv.depths has no say.
    for (uint32_t encoding : {4u, 5u})
        if ((dv.encodings >> encoding) & 1) add(12, encoding, 0, dv.colorimetry);
    LYX_AV_DEBUG(log_, kTraceEnumeration, this, "LL DolbyVision color depth mask=0x%08X, colorEncodingMask=0x%08x",
                 dv.depths, dv.encodings);
    // Low-latency modes follow the sink's depth mask at 10 and 12 bits. Depths 0x0C with encodings
    // 11 and 12 both set give four elements.
    for (uint32_t index : {2u, 3u}) {
        if (!((dv.depths >> index) & 1)) continue;
        if ((dv.encodings >> 11) & 1) add(kDepths[index], 11, 1, 7);
        if ((dv.encodings >> 12) & 1) add(kDepths[index], 12, 1, 9);
    }
    for (uint32_t encoding : {8u, 9u, 10u}) {
        // Encoding 10 needs the same tunnelling support as encoding 7 in enumerateColorElements.
        if (encoding == 10 && !supportsHDMITunneledEncodings()) continue;
        if ((dv.encodings >> encoding) & 1) add(12, encoding, 1, 7);
    }
}

// A display whose EDID leaves out the 1920x1080 modes it runs.
void LyxAVService::addKnownDisplayTimings() {
    if (!matchesDisplay("KZW", 47381)) return;
    struct Row {
        uint32_t frontPorch, total, rate, clock;
    };
    // Rates are 16.16 fixed point: 0x3bf0a0 is about 59.94 Hz, and 134745000 / (2000 * 1124) gives
    // the same. The three rows differ mainly in front porch, which lowers the rate at a nearly
    // constant pixel clock. Total, porch, rate and clock must change together: 1080 + 30 + 8 + 6 =
    // 1124.
    static constexpr Row kRows[] = {
        {30, 1124, 0x3bf0a0, 134745000}, {253, 1347, 0x320000, 134700000}, {311, 1405, 0x2ff3b3, 134745000}};
    for (const Row& row : kRows) {
        LyxAVVideoTimingData t{};
        t.horizontal = {2000, 1920, 32, 40, 8, 0, 1, 0};
        t.vertical = {row.total, 1080, 8, 6, row.frontPorch, row.rate, 0, 0};
        t.pixelClock = row.clock;
        LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withTiming(t, 0, 0);
        if (!e) continue;
        addElement(e);
        e->release();
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Added 1920x1080 timings for Kallix");
}

void LyxAVService::resetEDIDProperties() {
    if (displayID_) displayID_->reset();
    for (const char* key :
         {"EDID", "EDID UUID", "Physical Address", "MaxTMDSClock", "MaxTMDSCharacterRate", "MaxTMDSClockDivisor"})
        setProperty(key, nullptr);
    // Has to follow the loop, which touches this key too and would otherwise undo the divisor of
    // 1.
    setServiceProperty("MaxTMDSClockDivisor", 1);
}

// Hands out the virtual EDID with a reference the caller must release. Without virtual mode or its
// data the output is null and the status kQumbUnsupported, which sends enumerateEDIDElements to
// its basic sets.
uint32_t LyxAVService::copyEDID(QumbData** out) {
    if (!out) return kQumbBadArgument;
    *out = nullptr;
    if (!virtualEDIDMode_ || !virtualEDIDData_) return kQumbUnsupported;
    *out = static_cast<QumbData*>(virtualEDIDData_->retain());
    return 0;
}

uint32_t LyxAVService::readDisplayID(uint32_t section) {
    // A nonzero status makes enumerateElements go on to the EDID when there is no DisplayID object
    // to fill.
    if (!displayID_) return DisplayID::kStatusMalformed;
    LyxAVDDCDataSource source(*this, log_, section != 0);
    return DisplayID::Parser(&source, displayID_).parse();
}

// Picks the DisplayID attributes if there are any, else those of the EDID, and carries the legacy
// manufacturer ID across so both agree. The result is borrowed, not retained.
QumbDictionary* LyxAVService::updateProductAttributes() {
    QumbDictionary* edid = edid_->productAttributes();
    QumbDictionary* displayID = displayID_ ? displayID_->productAttributes() : nullptr;
    auto* legacy = qumb_cast<QumbNumber>(edid->getObject("LegacyManufacturerID"));
    uint32_t id = legacy ? uint32_t(legacy->getValue()) : 0;
    // A tiled display is marked by bit 15 of the legacy ID, so 0x1234 becomes 0x9234; the two IDs
    // named here are left as they are. Setting the bit again changes nothing, so repeated calls
    // are harmless.
    if (legacy && id != 0x2f57 && id != 0x756E6B6E && displayID_ && displayID_->tiledDisplay().present) {
        id |= 0x8000;
        LyxAVDictionarySetNumber(edid, "LegacyManufacturerID", id);
    }
    if (!displayID || displayID->getCount() == 0) return edid;
    if (legacy) LyxAVDictionarySetNumber(displayID, "LegacyManufacturerID", id);
    return displayID;
}

void LyxAVService::enumerateEDIDElements() {
    QumbData* data = nullptr;
    uint32_t status = copyEDID(&data);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "copyEDID failure, ret=0x%08x", status);
    edidRead_ = status == 0 && data;
    if (edidRead_) {
        // The basic sets go in first, as virtual offers beside the sink's own.
        edid_->setInterfaceProperty("EDID", data);
        enumerateBasicColorElements(sinkTransport_, true);
        enumerateBasicTimingElements(sinkTransport_, true);
        edid_->process(static_cast<const uint8_t*>(data->getBytesNoCopy()), data->getLength());
        // From here the sink type is the one the EDID gave. The basic colour and timing sets above
        // used the transmitter's type, while the audio set below uses the new one.
        sinkTransport_ = edid_->sink().sinkTransport;
        enumerateBasicAudioElements(sinkTransport_, true);
        // Must follow process, since the display is matched by product attributes taken from the
        // EDID.
        addKnownDisplayTimings();
        if (edid_->sink().physicalAddressValid) setPhysicalAddress(edid_->sink().physicalAddress);
    } else {
        LYX_AV_DEBUG(log_, kTraceEnumeration, this, "Enumerating basic elements due to EDID read errors.");
        enumerateBasicAudioElements(sinkTransport_, false);
        enumerateBasicColorElements(sinkTransport_, false);
        enumerateBasicTimingElements(sinkTransport_, false);
    }
    qumb_release(data);
    // The second DisplayID section is read whether or not the EDID was, and its status is only
    // logged, so a failure does not affect the elements.
    if (transmitterTransport_ == kDP) {
        uint32_t read = readDisplayID(1);
        LYX_AV_DEBUG(log_, kTraceEnumeration, this, "DisplayID::Parser::readDisplayID(1) err 0x%08x", read);
    }
}

// Channel layouts whose speakers the sink has; front left and right always.
void LyxAVService::enumerateAudioChannelLayoutElements() {
    // Bit 0 is forced on, so plain stereo is offered even if the sink reports no speakers.
    uint32_t mask = edid_->sink().speakerAllocation | 1;
    QumbArray* layouts = QumbArray::create();
    for (uint32_t code = 0; layouts && code < 50; ++code) {
        LyxAVAudioChannelLayoutElement* layout = LyxAVAudioChannelLayoutElement::withChannelAllocation(code);
        if (!layout) continue;
        // Keeps a layout only if it needs no speaker the sink lacks. With a mask of 0b011 (front
        // pair and LFE), a layout that also uses FC needs 0b111; 0b100 is left over and it is
        // dropped.
        if ((allocationSpeakers(layout->layout()) & ~mask) == 0) layouts->addObject(layout);
        layout->release();
    }
    if (!layouts || !layouts->getCount()) LYX_AV_LOG(log_, kLyxAVLogError, this, "unable to create layoutElements");
    addElements(layouts);
    qumb_release(layouts);
}

// Order matters: link capabilities come first because the colour elements read them for DSC, then
// old sink state is reset, then the sink is read, and only then are colours and layouts derived
// from it. The element lists are not emptied here; resetElements does that.
void LyxAVService::enumerateElements() {
    LYX_AV_DEBUG(log_, kTraceEnumeration, this, "Enumerating elements");
    copyLinkCapabilities(0, &linkCapabilities_);
    resetEDIDProperties();
    edid_->reset(transmitterTransport_, dualLink_);
    sinkTransport_ = transmitterTransport_;
    LYX_AV_DEBUG(log_, kTraceEnumeration, this, "Downstream port type is %s; initial downstream sink type is %s",
                 LyxAVTransportString(transmitterTransport_)->getCStringNoCopy(),
                 LyxAVTransportString(sinkTransport_)->getCStringNoCopy());
    edidRead_ = false;
    linkQualityState_ = 0;
    scdcProbed_ = scdcProbedSupported_ = false;
    // A DisplayPort sink may describe itself in DisplayID where its EDID
    // would be; only a DisplayID actually read stands in for the EDID (a
    // failed read, or zeros from a sink not ready yet, still lets the
    // EDID copy with its retries run).
    bool describedByDisplayID = false;
    if (transmitterTransport_ == kDP) {
        uint32_t status = readDisplayID(0);
        // A sink that answers with an EDID at this address is the ordinary case, so that status is
        // not logged. It still counts as not described by DisplayID.
        if (status != kDisplayIDLooksLikeEDID)
            LYX_AV_DEBUG(log_, kTraceEnumeration, this, "DisplayID::Parser::readDisplayID(0) err 0x%08x", status);
        describedByDisplayID = status == 0;
    }
    if (!describedByDisplayID) enumerateEDIDElements();
    processNativeFormatPixelDimensions();
    updateProductAttributes();
    const LyxAVSinkDescription& sink = edid_->sink();
    LYX_AV_DEBUG(log_, kTraceEnumeration, this, "Enumerating color elements");
    enumerateColorElements(1, sink.it.encodings, sink.it.ranges, sink.it.colorimetries, sink.it.depths, sink.it.eotfs);
    // Encoding 1, 4:2:0, is masked out because it has a depth mask of its own and follows in a
    // separate pass. Encodings of 0x0F become 0x0D here, then 2 below; in a single pass 4:2:0
    // would be offered at depths meant for the other encodings.
    enumerateColorElements(2, sink.ce.encodings & ~2u, sink.ce.ranges, sink.ce.colorimetries, sink.ce.depths,
                           sink.ce.eotfs);
    if (sink.ce.encodings & 2)
        enumerateColorElements(2, 2, sink.ce.ranges, sink.ce.colorimetries, sink.ce.depths420, sink.ce.eotfs);
    enumerateDolbyVisionColorElements();
    enumerateAudioChannelLayoutElements();
    LYX_AV_DEBUG(log_, kTraceEnumeration, this, "Final downstream type is %s",
                 LyxAVTransportString(sinkTransport_)->getCStringNoCopy());
}
