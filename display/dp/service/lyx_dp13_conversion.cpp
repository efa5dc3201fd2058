// The 1.3 service's two video links on a protocol converter: the
// DisplayPort link (source 0) and the converter's HDMI output (source 2),
// whether the pair is possible, the converter's conversion bits and its
// horizontal blanking expansion programmed from the pair.
#include <string.h>

#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_names.h"
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_service_variants.h"

namespace {
constexpr uint32_t kTraceConfigure = 0x1, kTraceValidate = 0x40;
constexpr uint32_t kConverterControl1 = 0x3051, kConverterControl2 = 0x3052, kBlankingExpansion = 0x3054;
// These sources are also the indices into linkData_ and linkDataValid_.
constexpr uint32_t kUpstream = 0, kDownstream = 2;
enum : uint32_t { kRGB = 0, k420 = 1, k422 = 2, k444 = 3, k422Tunnel = 6 };
constexpr uint32_t kBT709 = 1, kSRGB = 10;
// Bits of the difference masks: the first row is tested against LyxAVColorDiff, the second against
// LyxAVTimingDiff.
constexpr uint64_t kDiffDepth = 0x4, kDiffEncoding = 0x8, kDiffRange = 0x10, kDiffColorimetry = 0x20;
constexpr uint64_t kDiffHTotal = 0x2000, kDiffHSync = 0x10000, kDiffHBackPorch = 0x20000;
constexpr uint32_t kStatusOffline = 0xe00002d7;

const char* encodingName(uint32_t e) { return LyxAVPixelEncodingString(e)->getCStringNoCopy(); }

// A downstream depth the first port's maximum bits-per-component code allows.
bool depthAllowed(uint32_t depth, uint32_t code) {
    // Code 2, for example, allows 8, 10 and 12 bits but not 16. 8 bits passes with any code, and a
    // depth outside these four is refused.
    return depth == 8 || (depth == 10 && code >= 1) || (depth == 12 && code >= 2) || (depth == 16 && code >= 3);
}
}  // namespace

bool LyxDP13Service::supportsPassThroughYCbCr422() { return dpDevice()->dfpSupportsPassThroughYCbCr422(); }
bool LyxDP13Service::supportsPassThroughYCbCr420() { return dpDevice()->dfpSupportsPassThroughYCbCr420(); }
bool LyxDP13Service::supportsConversionToYCbCr422() { return dpDevice()->dfpSupportsConversionToYCbCr422(); }
bool LyxDP13Service::supportsConversionToYCbCr420() { return dpDevice()->dfpSupportsConversionToYCbCr420(); }
bool LyxDP13Service::supportsHorizontalBlankingExpansion() { return dpDevice()->supportsHorizontalBlankingExpansion(); }

// One kind of conversion is enough. The answer decides whether a downstream video link is offered
// at all, and whether configureConversions looks at colours.
bool LyxDP13Service::supportsColorFormatConversion() {
    return supportsConversionToYCbCr420() || supportsConversionToYCbCr422() || supportsColorDepthConversion() ||
           supportsRGBToYCbCrConversion();
}

// Switching off succeeds even though there is nothing to switch, so the off path of
// configureColorFormatConversion can call it unconditionally. Switching on is refused; the depth
// conversion below follows the same rule.
uint32_t LyxDP13Service::setConversionToYCbCr444(bool on, uint32_t) { return on ? kQumbUnsupported : 0; }
uint32_t LyxDP13Service::setColorDepthConversion(bool on, uint32_t) { return on ? kQumbUnsupported : 0; }

uint32_t LyxDP13Service::setConversionToYCbCr422(bool on) {
    // Without the feature, off counts as done and the register is left alone.
    if (!supportsConversionToYCbCr422()) return on ? kQumbUnsupported : 0;
    uint8_t value = 0;
    if (uint32_t status = readDPCD(kConverterControl2, &value, 1)) return status;
    // Read, modify, write: bit 0 is the switch and the other bits of the register keep their
    // values.
    value = uint8_t(on ? value | 1 : value & ~1);
    return writeDPCD(kConverterControl2, &value, 1);
}

uint32_t LyxDP13Service::setConversionToYCbCr420(bool on) {
    if (!supportsConversionToYCbCr420()) return on ? kQumbUnsupported : 0;
    uint8_t value = 0;
    // The same procedure as for 4:2:2, on the first control register instead of the second.
    if (uint32_t status = readDPCD(kConverterControl1, &value, 1)) return status;
    value = uint8_t(on ? value | 1 : value & ~1);
    return writeDPCD(kConverterControl1, &value, 1);
}

// Checks the pair against what the converter reports it can do. Tests run from general to
// specific, and the first that fails logs its reason and refuses.
bool LyxDP13Service::validateColorFormatConversion(const LyxAVVideoColorData& u, const LyxAVVideoColorData& d) {
    auto refuse = [this](const char* why, uint32_t value = 0) {
        LYX_AV_DEBUG(log_, kTraceValidate, this, why, value);
        return false;
    };
    uint64_t diff = LyxAVColorDiff(u, d);
    // Identical colours are accepted at once, so the depth and pass-through checks below apply to
    // pairs that differ somewhere.
    if (diff == 0) return true;
    uint32_t code = dpDevice()->getDownstreamPort(0).maxBPCCode;
    if ((diff & kDiffDepth) && !supportsColorDepthConversion()) return refuse("color depth conversion not supported");
    // The downstream depth must fit the port even when both depths are equal and another attribute
    // differs.
    if (!depthAllowed(d.Depth, code)) return refuse("unsupported downstream color depth (%u)", d.Depth);
    // With equal encodings the converter passes the pixels through, so range and colorimetry can't
    // change on the way. A different depth is still possible if the checks above allowed it.
    if (!(diff & kDiffEncoding)) {
        if (diff & kDiffRange) return refuse("range has to match if encoding is the same");
        if (diff & kDiffColorimetry) return refuse("colorimetry has to match if encoding is the same");
        if (u.PixelEncoding == k420 && !supportsPassThroughYCbCr420())
            return refuse("unsupported pass through YCbCr420");
        if (u.PixelEncoding == k422 && !supportsPassThroughYCbCr422())
            return refuse("unsupported pass through YCbCr422");
    } else {
        LYX_AV_DEBUG(log_, kTraceValidate, this, "Validating %s -> %s", encodingName(u.PixelEncoding),
                     encodingName(d.PixelEncoding));
        switch (u.PixelEncoding) {
            case kRGB:
                if (!supportsRGBToYCbCrConversion()) return refuse("unsupported conversion RGB to YCbCr");
                // Conversion from RGB is accepted for one combination of colorimetries, sRGB in
                // and BT.709 out.
                if (u.Colorimetry != kSRGB) return refuse("upstream must be sRGB");
                if (d.Colorimetry != kBT709) return refuse("downsteam must be BT.709");
                // RGB is first turned into 4:4:4, so the subsampling limits of a 4:4:4 upstream
                // apply to it as well. RGB to 4:2:0 therefore needs both conversions.
                [[fallthrough]];
            case k444:
                if (d.PixelEncoding == k420 && !supportsConversionToYCbCr420())
                    return refuse("unsupported conversion YCbCr444 to YCbCr420");
                if (d.PixelEncoding == k422 && !supportsConversionToYCbCr422())
                    return refuse("unsupported conversion YCbCr444 to YCbCr422");
                break;
            case k420: return refuse("YCbCr420 can't be converted");
            case k422:
            case k422Tunnel:
                // From 4:2:2 the one change of encoding accepted is to 4:2:0, which has a
                // capability of its own, separate from 4:4:4 to 4:2:0.
                if (d.PixelEncoding != k420) return refuse("downstream must be YCbCr420");
                if (!supportsYCbCr420From422()) return refuse("unsupported conversion YCbCr422 to YCbCr420");
                break;
            default: return refuse("upstream must be RGB or YCbCr");
        }
    }
    // A last check after the generic rules; a nonzero answer means refusal.
    if (checkColorFormatConversion(u, d)) return refuse("Unsupported format conversion");
    return true;
}

// With on false, switches off every conversion and ignores both links. With on true, chains up to
// three steps: RGB to 4:4:4, then subsampling, then depth.
uint32_t LyxDP13Service::configureColorFormatConversion(const LyxAVVideoLinkData& ul, const LyxAVVideoLinkData& dl,
                                                        bool on) {
    // Logs the failed step and hands its status back, so a caller can log and return in one
    // statement.
    auto fail = [this](const char* what, uint32_t status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "%s", what);
        return status;
    };
    if (!on) {
        // The first step that can't be switched off ends the sequence, and the later ones are not
        // attempted.
        if (uint32_t s = setConversionToYCbCr444(false, kBT709))
            return fail("Failed to disable conversion to YCbCr444", s);
        if (uint32_t s = setConversionToYCbCr422(false)) return fail("Failed to disable conversion to YCbCr422", s);
        if (uint32_t s = setConversionToYCbCr420(false)) return fail("Failed to disable conversion to YCbCr420", s);
        if (uint32_t s = setColorDepthConversion(false, 0)) return fail("Failed to disable color depth conversion", s);
        return 0;
    }
    LYX_AV_DEBUG(log_, kTraceConfigure, this, "Configuring Color Format Conversion");
    // The result starts as unsupported and becomes 0 only where a branch below handles the pair.
    // 4:4:4 to RGB matches none and stays refused.
    uint32_t u = ul.color.PixelEncoding, d = dl.color.PixelEncoding, result = kQumbUnsupported;
    auto to420 = [&] {
        LYX_AV_DEBUG(log_, kTraceConfigure, this, "Converting %s -> %s", encodingName(u), encodingName(d));
        uint32_t s = setConversionToYCbCr420(true);
        return s ? fail("Failed to enable conversion to YCbCr420", s) : 0u;
    };
    // Marks that the pixels are 4:4:4 at this stage, either as received or after the RGB step. RGB
    // to 4:2:2 thus enables the 4:4:4 conversion first and the 4:2:2 conversion second.
    bool from444 = u == k444;
    if (u == kRGB) {
        if (d != k420 && d != k422 && d != k444) return kQumbUnsupported;
        LYX_AV_DEBUG(log_, kTraceConfigure, this, "Converting RGB444 -> YCbCr444");
        if (uint32_t s = setConversionToYCbCr444(true, ul.color.Colorimetry))
            return fail("Failed to enable conversion to YCbCr444", s);
        from444 = true;
    }
    if (from444) {
        if (d == k420) {
            if ((result = to420()) != 0) return result;
        } else if (d == k422) {
            LYX_AV_DEBUG(log_, kTraceConfigure, this, "Converting %s -> %s", encodingName(u), encodingName(d));
            if ((result = setConversionToYCbCr422(true)) != 0)
                return fail("Failed to enable conversion to YCbCr422", result);
        } else if (d == k444) {
            // Nothing is left to program: the pixels already have the downstream encoding.
            result = 0;
        }
    } else if (u == k422) {
        // 4:2:2 either passes unchanged or goes to 4:2:0; another target leaves the result
        // refused.
        if (d == k422) result = 0;
        else if (d == k420 && (result = to420()) != 0) return result;
    } else if ((u == 4 || u == 5 || (u >= 8 && u <= 12))) {
        // These encodings are carried without conversion, so both sides must be the same.
        if (d != u) return kQumbUnsupported;
        result = 0;
    }
    // A pair the converter cannot carry stays refused, whatever the depth step answers.
    if (result) return result;
    if (dl.color.Depth != ul.color.Depth) {
        LYX_AV_DEBUG(log_, kTraceConfigure, this, "Converting output color depth %d -> %d", int(ul.color.Depth),
                     int(dl.color.Depth));
        // The result of the depth step becomes the result of the whole call. Where
        // setColorDepthConversion refuses to switch on, a pair with different depths fails here.
        result = setColorDepthConversion(true, LyxAVDepthIndex(dl.color.Depth));
        if (result) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to enable color depth conversion");
    }
    return result;
}

// Tells whether the converter can widen the upstream's blanking to the downstream timing. Its
// buffer limits how much shorter the upstream line may be.
bool LyxDP13Service::validateHorizontalBlankingExpansion(const LyxAVVideoTimingData& ut, const LyxAVVideoTimingData& dt,
                                                         const LyxAVVideoColorData& uc) {
    if (!supportsHorizontalBlankingExpansion()) {
        LYX_AV_DEBUG(log_, kTraceValidate, this, "HorizontalBlankingExpansion not supported");
        return false;
    }
    // The buffer's size in pixels depends on the upstream colours, because more bits per pixel
    // leave room for fewer of them.
    uint32_t size =
        dpDevice()->getHorizontalBlankingExpansionBufferSize(LyxAVGetBitsPerPixel(uc.Depth, uc.PixelEncoding));
    LYX_AV_DEBUG(log_, kTraceValidate, this, "HorizontalBlankingExpansion buffer size is %d pixels", int(size));
    if (size == 0) return false;
    uint64_t diff = LyxAVTimingDiff(ut, dt);
    // Equal timings need no expansion and are accepted once a buffer is known to exist.
    if (diff == 0) return true;
    // Timings that differ, but not in horizontal total, sync or back porch, are refused: expansion
    // has nothing to adjust between them.
    if (!(diff & (kDiffHTotal | kDiffHSync | kDiffHBackPorch))) {
        LYX_AV_DEBUG(log_, kTraceValidate, this, "HorizontalBlankingExpansion attributes are the same");
        return false;
    }
    // Guards the division below.
    if (dt.horizontal.Active == 0) {
        LYX_AV_DEBUG(log_, kTraceValidate, this, "Horizontal Active param is 0");
        return false;
    }
    // The upstream line may fall short by the share size / Active of the downstream total. With
    // total 4400, active 3840 and 100 pixels of buffer, that is 440000 / 3840 = 114, so the
    // upstream needs at least 4286.
    uint32_t min = dt.horizontal.Total - uint32_t(dt.horizontal.Total * size) / dt.horizontal.Active;
    if (ut.horizontal.Total >= min) return true;
    LYX_AV_DEBUG(log_, kTraceValidate, this, "***HTotal (%u) is less than min (%u)", ut.horizontal.Total, min);
    return false;
}

uint32_t LyxDP13Service::setHorizontalBlankingExpansion(const LyxAVVideoLinkData& ul, const LyxAVVideoLinkData& dl,
                                                        bool on) {
    return configureHorizontalBlankingExpansion(ul, dl, on);
}

// Describes the downstream timing to the converter in six bytes. Switching off writes six zeros
// and needs neither link's data nor the capability.
uint32_t LyxDP13Service::configureHorizontalBlankingExpansion(const LyxAVVideoLinkData&, const LyxAVVideoLinkData& dl,
                                                              bool on) {
    uint8_t bytes[6] = {};
    if (on) {
        if (!dpDevice()->supportsHorizontalBlankingExpansion()) return kQumbUnsupported;
        const LyxAVTimingAttributes& h = dl.timing.horizontal;
        // The start of the active pixels is counted from the start of sync, hence sync width plus
        // back porch.
        uint16_t total = uint16_t(h.Total), start = uint16_t(h.SyncWidth + h.BackPorch), sync = uint16_t(h.SyncWidth);
        bool negative = h.SyncPolarity == 0;
        // Values go low byte first. Total 4400, sync 88 and back porch 296 give a start of 384 and
        // the bytes 30 11 80 01 58 00.
        bytes[0] = uint8_t(total);
        bytes[1] = uint8_t(total >> 8);
        bytes[2] = uint8_t(start);
        bytes[3] = uint8_t(start >> 8);
        bytes[4] = uint8_t(sync);
        // The top bit carries the polarity, which leaves 15 bits for the sync width. Negative sync
        // would turn the last byte of that example into 80.
        bytes[5] = uint8_t(((sync >> 8) & 0x7f) | (negative ? 0x80 : 0));
        LYX_AV_DEBUG(
            log_, kTraceConfigure, this,
            "Enabling HorizontalBlankingExpansion with HTotal: %u  HStart: %u  HSyncWidth: %u  HSyncPolarity: %u",
            total, start, sync, negative ? 1u : 0u);
    }
    return writeDPCD(kBlankingExpansion, bytes, sizeof bytes);
}

// Derives a timing with reduced horizontal blanking for the link into the converter. It returns
// null for a null element, a converter without expansion, or a mode other than 96 and 97.
LyxAVVideoTimingElement* LyxDP13Service::createHorizontalBlankingExpansionTiming(LyxAVVideoTimingElement* e) {
    if (!e || !supportsHorizontalBlankingExpansion()) return nullptr;
    if (e->getCEAShortID() != 96 && e->getCEAShortID() != 97) return nullptr;
    const LyxAVTimingAttributes& h = e->getTimingData().horizontal;
    uint32_t total = h.Total;
    // 4382 is 502 + 3840 + 8 + 32. A smaller total would make the unsigned back porch wrap around.
    if (total < 4382) return nullptr;  // no room for the reduced blanking
    // 3840 active, sync 8, front porch 32: the back porch takes what is left.
    LyxAVTimingAttributes reduced{total - 502, 3840, 8, total - 4382, 32, 0, h.SyncPolarity, 0};
    return LyxAVVideoTimingElement::withElementReplacingHorizontalTimingAxis(e, reduced, 0);
}

// Link types other than video exist on the DisplayPort side alone. The HDMI side takes video, and
// only if the converter can change colours.
bool LyxDP13Service::supportsLinkType(uint32_t type, uint32_t source) {
    if (type != kLyxAVLinkTypeVideo) return source == kUpstream;
    return source == kUpstream || (source == kDownstream && supportsColorFormatConversion());
}

bool LyxDP13Service::isLinkActive(uint32_t type, uint32_t source) {
    // The downstream link is known just from the flag kept here; the upstream state comes from the
    // base class.
    if (type == kLyxAVLinkTypeVideo && source == kDownstream) return linkDataValid_[kDownstream];
    return source == kUpstream && LyxDPService::isLinkActive(type, source);
}

uint32_t LyxDP13Service::getLinkData(uint32_t type, LyxAVLinkRecord* out, uint32_t source) {
    if (!out) return kQumbBadArgument;
    if (source == kUpstream) return LyxDPService::getLinkData(type, out, source);
    if (type != kLyxAVLinkTypeVideo || source != kDownstream) return kQumbUnsupported;
    // The stored data may be from a link that has since stopped, so it is handed out only while
    // the flag is set.
    if (!linkDataValid_[kDownstream]) return kStatusOffline;
    // The rest of the record is zeroed, so the caller sees no leftovers beyond the type and the
    // video data.
    memset(out, 0, sizeof *out);
    out->LinkType = kLyxAVLinkTypeVideo;
    out->data.video = linkData_[kDownstream];
    return 0;
}

uint32_t LyxDP13Service::deviceStartLink(LyxAVLinkRecord* link, uint32_t source) {
    if (!link || source > kDownstream) return kQumbBadArgument;
    // The upstream link must start in the base class before its data is recorded; a failure leaves
    // the stored pair unchanged.
    if (source == kUpstream)
        if (uint32_t status = LyxDPService::deviceStartLink(link, source)) return status;
    if (link->LinkType != kLyxAVLinkTypeVideo) return 0;
    // Recorded before configureConversions, which reads both slots to decide whether a pair
    // exists.
    linkData_[source] = link->data.video;
    linkDataValid_[source] = true;
    uint32_t status = configureConversions(source);
    // A link whose pair can't be programmed doesn't count as present, so a later start of the
    // other side won't be paired with it.
    if (status) linkDataValid_[source] = false;
    return status;
}

// Steps 5 to 8 of a start: the pair validated and programmed, or switched off.
uint32_t LyxDP13Service::configureConversions(uint32_t source) {
    const LyxAVVideoLinkData &up = linkData_[kUpstream], &down = linkData_[kDownstream];
    // The two links may start in either order. The first finds no partner and switches the
    // conversions off; the second completes the pair and has it validated and programmed.
    bool both = linkDataValid_[kUpstream] && linkDataValid_[kDownstream];
    if (supportsColorFormatConversion()) {
        if (both && !validateColorFormatConversion(up.color, down.color)) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Second color format conversion validation failed");
            return kQumbUnsupported;
        }
        // The same call serves both cases: with both false it clears the conversions and doesn't
        // look at the colours.
        if (uint32_t status = configureColorFormatConversion(up, down, both)) return status;
    }
    if (!supportsHorizontalBlankingExpansion()) return 0;
    if (!both) return setHorizontalBlankingExpansion(up, down, false);
    // On a converter with blanking expansion, a complete pair has to pass this check too, even
    // when the colours were accepted. Equal timings pass it if there is a buffer.
    if (!validateHorizontalBlankingExpansion(up.timing, down.timing, up.color)) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Timing format conversion validation failed");
        return kQumbUnsupported;
    }
    return setHorizontalBlankingExpansion(up, down, true);
}

uint32_t LyxDP13Service::deviceStopLink(LyxAVLinkRecord* link, uint32_t source) {
    if (!link) return kQumbBadArgument;
    if (source == kDownstream) {
        // Just the flag is cleared and no register is written. The next video start finds the pair
        // incomplete and switches the conversions off then.
        if (link->LinkType == kLyxAVLinkTypeVideo) linkDataValid_[kDownstream] = false;
        return 0;
    }
    if (source != kUpstream) return 0;
    // If the base class can't stop the link, the flag stays set and the upstream still counts as
    // present.
    if (uint32_t status = LyxDPService::deviceStopLink(link, source)) return status;
    if (link->LinkType == kLyxAVLinkTypeVideo) linkDataValid_[kUpstream] = false;
    return 0;
}
