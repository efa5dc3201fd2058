// The AV service's fallback elements, native dimensions, the virtual EDID
// mode and DDC reads.
#include <string.h>

#include "display/av/displayid/lyx_av_displayid_delegate.h"
#include "display/av/elements/lyx_av_audio_element.h"
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/service/lyx_av_service_settings.h"
#include "display/av/service/lyx_av_virtual_edid.h"

namespace {

// Supplies stand-by content when a display describes little or nothing itself. The three enumerate
// methods turn constant tables into color, timing and audio elements and pass them to addElement,
// marking entries beyond a small base set as virtual. Native pixel dimensions come from the sink
// description, DisplayID or the best-ranked preferred timing, and go into the EDID display
// attributes. Virtual EDID mode swaps in a stored EDID block that ddcRead then serves in place of
// the device, so switching it rebuilds elements and interfaces if interfaces already exist.
constexpr uint32_t kDP = 0, kVGA = 1, kDVI = 2, kHDMI = 3;
// The debug masks of the fallback sets and the virtual EDID mode, and of
// the EDID trace.
constexpr uint32_t kTraceBasic = 1u << 3, kTraceBasicEDID = 1u << 6;

struct BasicColor {
    uint32_t depth, encoding, range, colorimetry, eotf;
};
// Row order matters: the first two rows can be added as real elements, and the rows from index 2
// on are always marked virtual.
constexpr BasicColor kBasicColors[8] = {
    {8, 0, 0, 10, 0}, {8, 0, 1, 10, 0}, {8, 3, 1, 1, 0},  {8, 1, 1, 1, 0},
    {10, 1, 1, 7, 2}, {12, 2, 1, 7, 2}, {12, 6, 1, 7, 2}, {12, 7, 1, 7, 2},
};

struct BasicSize {
    uint16_t width, height;
    int8_t blanking;
};
// Order matters here too: indexes 0 to 2 can be real, and the 50 and 60 Hz passes with 12 sizes
// stop after 2048x1536, before the wider modes.
constexpr BasicSize kBasicSizes[18] = {
    {640, 480, 1},   {800, 600, 1},   {1024, 768, 1},  {1280, 720, 1},  {1280, 768, 1},  {1280, 1024, 1},
    {1400, 1050, 1}, {1680, 1050, 1}, {1600, 1200, 1}, {1920, 1080, 1}, {1920, 1200, 1}, {2048, 1536, 1},
    {2560, 1440, 1}, {2560, 1600, 1}, {3840, 2160, 1}, {4096, 2160, 3}, {5120, 2160, 3}, {5120, 2880, 2},
};

// The key packs 0x87 in the low word and 26 in the high word. The cast must come before the shift,
// since shifting a 32-bit value by 32 is undefined.
constexpr uint64_t kDRMInfoFrame = 0x87 | (uint64_t(26) << 32);

}  // namespace

void LyxAVService::enumerateBasicColorElements(uint32_t transport, bool isVirtual) {
    LYX_AV_DEBUG(log_, kTraceBasic, this, "Setting basic %scolor elements for %s", isVirtual ? "virtual " : "",
                 LyxAVTransportString(transport)->getCStringNoCopy());
    for (uint32_t i = 0; i < 8; ++i) {
        const BasicColor& row = kBasicColors[i];
        // Encoding 0 passes on every transport, while the others need HDMI or DP, and encoding 7
        // needs tunneling support as well. VGA and DVI therefore end up with rows 0 and 1 alone.
        bool encodingOK = row.encoding == 0 ||
                          ((transport == kHDMI || transport == kDP) && (row.encoding != 7 || supportsHDMITunneling()));
        bool eotfOK = row.eotf == 0 || supportsInfoFrame(kDRMInfoFrame);
        if (!encodingOK || !eotfOK) continue;
        LyxAVVideoColorData data{row.depth, row.encoding, row.range, row.colorimetry, row.eotf, 0, {0, 0}};
        LyxAVVideoColorElement* e =
            LyxAVVideoColorElement::withData(&data, row.range ? 2 : 1, nullptr, nullptr, nullptr, nullptr);
        if (!e) continue;
        e->setVirtual(isVirtual || i >= 2);
        addElement(e);
        e->release();
    }
}

void LyxAVService::enumerateBasicTimingElements(uint32_t transport, bool isVirtual) {
    LYX_AV_DEBUG(log_, kTraceBasic, this, "Setting basic %stiming elements for %s", isVirtual ? "virtual " : "",
                 LyxAVTransportString(transport)->getCStringNoCopy());
    if (transport == kHDMI) {
        static constexpr uint32_t kFirst[] = {3, 4, 17, 19}, kSecond[] = {16, 31, 93, 94, 95, 96, 97};
        // Returns true just when the new element has a fractional rate, which makes the loops
        // below add the same ID again with `whole` set. A failed creation returns false and so
        // skips that second try.
        auto add = [&](uint32_t vic, bool virtualFlag, bool whole) {
            LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withCEAShortID(vic, whole);
            if (!e) return false;
            e->setVirtual(virtualFlag);
            e->setScanInformation(1);
            // Read before the release, because addElement may turn down a duplicate and the
            // release could then free the element.
            bool fractional = e->isFractionalRate();
            addElement(e);
            e->release();
            return fractional;
        };
        for (uint32_t vic : kFirst)
            if (add(vic, isVirtual, false)) add(vic, isVirtual, true);
        // This second group is virtual whatever the caller asked for.
        for (uint32_t vic : kSecond)
            if (add(vic, true, false)) add(vic, true, true);
        return;
    }
    if (transport != kDP && transport != kVGA && transport != kDVI) return;
    struct Pass {
        // The last field limits how many rows of kBasicSizes a pass tries, giving 12 + 12 + 18 +
        // 18 = 60 candidates before the clock limits.
        uint32_t hertz, mode, standard, sizes;
    } passes[4] = {{50, 1, 1, 12}, {60, 1, 1, 12}, {50, 2, 3, 18}, {60, 2, 3, 18}};
    for (const Pass& p : passes) {
        for (uint32_t i = 0; i < p.sizes; ++i) {
            const BasicSize& s = kBasicSizes[i];
            // The refresh rate is 16.16 fixed point, so 60 Hz is passed as 60 << 16 = 3932160.
            LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withTimingStandard(s.width, s.height, p.hertz << 16,
                                                                                     p.mode, p.standard, s.blanking);
            if (!e) continue;
            uint32_t clock = e->getPixelClock();
            // DP takes any clock, VGA stops at 165 MHz, and DVI stops at 165 MHz or, with dual
            // link, 330 MHz.
            bool used = transport == kDP || (transport == kVGA && clock <= 165000000) ||
                        (transport == kDVI && clock <= (dualLink_ ? 330000000u : 165000000u));
            if (used) {
                e->setVirtual(isVirtual || i >= 3);
                addElement(e);
            }
            e->release();
        }
    }
}

void LyxAVService::enumerateBasicAudioElements(uint32_t transport, bool isVirtual) {
    LYX_AV_DEBUG(log_, kTraceBasic, this, "Setting basic audio elements for %s",
                 LyxAVTransportString(transport)->getCStringNoCopy());
    // Audio exists here for HDMI alone, and noVirtualAudio_ also blocks the call when the whole
    // set would be virtual.
    if (transport != kHDMI || (isVirtual && noVirtualAudio_)) return;
    addBasicAudio(isVirtual);
    if (noVirtualAudio_) return;
    for (uint32_t format : {2u, 13u, 15u, 16u, 17u, 18u, 19u, 20u}) {
        QumbArray* fallback = LyxAVAudioElement::copyElementsForFormat(format);
        if (!fallback) break;
        // An entry that fails the cast becomes null, which addElement ignores.
        for (uint32_t i = 0; i < fallback->getCount(); ++i) addElement(qumb_cast<LyxAVElement>(fallback->getObject(i)));
        fallback->release();
    }
}

void LyxAVService::processNativeFormatPixelDimensions() {
    LyxAVSinkDescription& sink = edid_->sink();
    uint32_t width = sink.nativePixelWidth, height = sink.nativePixelHeight;
    // DisplayID overrides the sink's size only when both of its dimensions are nonzero, so the two
    // sources are not mixed.
    if (displayID_ && displayID_->nativeWidth() && displayID_->nativeHeight()) {
        width = displayID_->nativeWidth();
        height = displayID_->nativeHeight();
    }
    if (!width || !height) {
        LYX_AV_DEBUG(log_, kTraceBasicEDID, this, "%s%snative format dimensions not available, using preferred mode",
                     width ? "" : "H ", height ? "" : "V ");
        uint32_t best = 0;
        for (uint32_t i = 0; i < preferred_->getCount(); ++i) {
            auto* t = qumb_cast<LyxAVVideoTimingElement>(preferred_->getObject(i));
            // Starting from 0 means a timing of rank 0 is not chosen, and on equal ranks the
            // earlier one stays. Width and height are replaced together, even if one was known.
            if (!t || t->getPreferenceRank() <= best) continue;
            best = t->getPreferenceRank();
            width = t->getActive(0);
            height = t->getActive(1);
        }
    }
    if (width && height) {
        QumbNumber* w = QumbNumber::create(width);
        QumbNumber* h = QumbNumber::create(height);
        edid_->displayAttributes()->setObject("NativeFormatHorizontalPixels", w);
        edid_->displayAttributes()->setObject("NativeFormatVerticalPixels", h);
        w->release();
        h->release();
    } else {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Native format pixel dimensions not found");
    }
}

uint32_t LyxAVService::setVirtualEDIDMode(bool enable, QumbData* data) {
    if (enable) {
        qumb_release(virtualEDIDData_);
        if (data) {
            // Takes a reference for the service, so both branches leave one owned reference to
            // store.
            data->retain();
        } else {
            const uint8_t* bytes =
                transmitterTransport_ == kDP ? kLyxAVVirtualEDIDMonitor : kLyxAVVirtualEDIDTelevision;
            data = QumbData::withBytesNoCopy(bytes, 256);
            if (!data) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", kQumbNoMemory);
                return kQumbNoMemory;
            }
        }
        virtualEDIDData_ = data;
    }
    // Disabling leaves the stored data in place. ddcRead tests the mode first, so that data is
    // then not served.
    virtualEDIDMode_ = enable;
    LYX_AV_DEBUG(log_, kTraceBasic, this, "virtual EDID mode %s, _virtualEDIDData=%p", enable ? "enabled" : "disabled",
                 static_cast<void*>(virtualEDIDData_));
    if (hasInterfaces_) {
        LYX_AV_DEBUG(log_, kTraceBasic, this, "re-enumerating interfaces");
        // Old elements and interfaces must go before the new enumeration, and interfaces come back
        // last so that they are built on the new elements.
        resetElements();
        removeInterfaces();
        enumerateElements();
        addInterfaces();
    }
    return 0;
}

uint32_t LyxAVService::ddcRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) {
    if (!(virtualEDIDMode_ && address == 0x50)) return deviceDDCRead(address, offset, out, length);
    if (!out || !virtualEDIDData_) return kQumbBadArgument;
    // The sum is 64-bit because offset 0xfffffff0 plus length 0x20 would wrap to 0x10 in 32 bits
    // and pass the test. An end equal to the data length is allowed, such as offset 128 and length
    // 128 in 256 bytes.
    uint64_t end = uint64_t(offset) + length;
    if (end > virtualEDIDData_->getLength()) return kQumbBadArgument;
    memcpy(out, static_cast<const uint8_t*>(virtualEDIDData_->getBytesNoCopy()) + offset, length);
    return 0;
}
