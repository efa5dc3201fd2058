// The AV service's elements: distributed into typed lists, ranked against
// the preferred timings, validated against the link and filtered into the
// published list.
#include <string.h>

#include "display/av/elements/lyx_av_audio_element.h"
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/value/lyx_av_value_set.h"

namespace {

// Carries display elements from discovery to the list that gets published. addElement is the entry
// point: it rejects duplicates, assigns IDs and derives upstream variants. distributeElements then
// sorts elements_ into timings_, colors_, audio_ and layouts_, which processElements ranks and
// completes, so it needs those lists filled first. The validation methods test timing and color
// pairs and audio elements through validateLink and drop what cannot be carried. Finally
// copyFilteredVideoTimingElements merges equivalents and rebuilds published_ from the four lists.
constexpr uint32_t kTraceElements = 0x8, kTraceValidation = 0x40;
constexpr uint32_t kHDMI = 3, kDP = 0, kDVI = 2, kVGA = 1;
constexpr uint32_t kNoBandwidth = 0xe00002ec;

// Stricter than isCEATiming alone: the timing must also be a detailed or short-ID one.
// processElements uses this for scoring and promotion, but picks the scan information with the
// wider test.
bool isCETiming(const LyxAVVideoTimingElement* t) {
    return t->isCEATiming() &&
           (t->getTimingType() == kLyxAVTimingDetailed || t->getTimingType() == kLyxAVTimingShortID);
}

// Retaining before releasing keeps the object alive even if both names refer to the same array.
// The caller still owns its own reference and has to release it.
void replaceList(QumbArray*& list, QumbArray* with) {
    with->retain();
    list->release();
    list = with;
}

// The list with member `index` replaced by `object`.
void replaceMember(QumbArray*& list, uint32_t index, QumbObject* object) {
    // The copy keeps every other member at its old index, so callers can go on using positions
    // they found earlier.
    QumbArray* copy = QumbArray::create(list->getCount());
    for (uint32_t i = 0; i < list->getCount(); ++i) copy->addObject(i == index ? object : list->getObject(i));
    list->release();
    list = copy;
}

uint32_t defaultAllocation(uint32_t channels) {
    // Indexed by channel count: 2 channels give 0x00, 6 give 0x0b and 8 give 0x13. Counts of 0, 1
    // or above 8 yield 0xffffffff, meaning there is no default.
    static constexpr uint32_t kCodes[9] = {0xffffffff, 0xffffffff, 0x00, 0x01, 0x03, 0x07, 0x0b, 0x0f, 0x13};
    return channels < 9 ? kCodes[channels] : 0xffffffff;
}

// The first of equivalent elements stays unless a later one prefers itself.
void addUnlessEquivalent(QumbArray*& filtered, LyxAVElement* e) {
    for (uint32_t j = 0; j < filtered->getCount(); ++j) {
        bool prefer = false;
        // The search ends at the first equivalent member, whether or not that member gets
        // replaced.
        if (!e->isEquivalentTo(filtered->getObject(j), &prefer)) continue;
        if (prefer) replaceMember(filtered, j, e);
        return;
    }
    filtered->addObject(e);
}

}  // namespace

// Compares with isEqualTo rather than by pointer, so a separately built element with equal content
// counts as present. Without an elements_ list the answer is false.
bool LyxAVService::containsElement(const LyxAVElement* element) const {
    for (uint32_t i = 0; elements_ && i < elements_->getCount(); ++i) {
        QumbObject* member = elements_->getObject(i);
        if (!member) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "No element at index %u", i);
            continue;
        }
        if (element->isEqualTo(member)) return true;
    }
    return false;
}

// Adding can recurse: a timing or color may produce an upstream variant that is itself added here.
// The recursion ends because an upstream timing already has a downstream, and derived colors no
// longer use encoding 1.
void LyxAVService::addElement(LyxAVElement* element) {
    if (!element || !elements_) return;
    if (containsElement(element)) {
        LYX_AV_DEBUG(log_, kTraceValidation, this, "not adding existing element <%s:%p>.", element->className(),
                     static_cast<void*>(element));
        return;
    }
    elements_->addObject(element);
    // Taken after the append, so IDs start at 1 and equal the element's position plus one.
    element->setID(elements_->getCount());
    if (auto* t = qumb_cast<LyxAVVideoTimingElement>(element)) {
        // Preferred timings are collected on arrival, which is why processElements can test
        // preferred_ without searching for them.
        if (t->isPreferred()) preferred_->addObject(t);
        addUpstreamTiming(t);
    } else if (auto* c = qumb_cast<LyxAVVideoColorElement>(element)) {
        addUpstreamColors(c);
    }
}

void LyxAVService::addElements(QumbArray* list) {
    for (uint32_t i = 0; list && i < list->getCount(); ++i)
        if (auto* e = qumb_cast<LyxAVElement>(list->getObject(i))) addElement(e);
}

void LyxAVService::addUpstreamTiming(LyxAVVideoTimingElement* t) {
    if (t->hasDownstream() || !supportsDownstreamTimings()) return;
    LyxAVVideoTimingElement* upstream = createUpstreamTimingElement(t);
    if (!upstream) return;
    // The downstream side is a copy, so the original timing stays in the list as an independent
    // element with its own ID.
    LyxAVVideoTimingElement* copy = LyxAVVideoTimingElement::withElement(t);
    if (!copy) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to create Downstream Timing element from element %llu",
                   static_cast<unsigned long long>(t->getID()));
        upstream->release();
        return;
    }
    // Must precede addElement, which would otherwise see a timing without a downstream and try to
    // derive another upstream from it.
    upstream->setDownstream(copy);
    addElement(upstream);
    // Needs the ID that addElement has just assigned. An upstream timing with ID 12 gives its
    // downstream copy ID 1012.
    copy->setID(upstream->getID() + 1000);
    LYX_AV_DEBUG(log_, kTraceValidation, this, "added timing ID %llu with downstream timingID %llu ",
                 static_cast<unsigned long long>(upstream->getID()), static_cast<unsigned long long>(copy->getID()));
    copy->release();
    upstream->release();
}

void LyxAVService::addUpstreamColors(LyxAVVideoColorElement* c) {
    constexpr uint32_t kVideo = 1, kDownstream = 2;
    // Colors of encoding 1 are the sole source for derived colors, and just where video conversion
    // at the downstream location is supported.
    if (c->getPixelEncoding() != 1 || !isLocationSupported(kVideo, kDownstream)) return;
    auto derive = [&](uint32_t depth, uint32_t encoding) {
        // Works on a copy of the color data, so range, colorimetry and EOTF carry over and just
        // depth, encoding and the DSC flags change.
        LyxAVVideoColorData d = c->getColorData();
        d.Depth = depth;
        d.PixelEncoding = encoding;
        d.flags = getDSCColorFlags(encoding, LyxAVDepthIndex(depth), kDownstream);
        LyxAVVideoColorElement* u =
            LyxAVVideoColorElement::withData(&d, c->getStandardType(), c->getChromaticity(), c->getWhitePoint(),
                                             c->getDisplayLuminance(), c->getHDRStaticMetadataTypes());
        if (!u) return;
        u->setVirtual(c->isVirtual());
        // Unlike timings, the source color itself becomes the downstream, so it is shared rather
        // than copied.
        u->setDownstream(c);
        addElement(u);
        u->release();
    };
    if (c->getDepth() >= 10 && supportsYCbCr420From422()) {
        // Raises the depth to at least 12: a 10-bit color is derived at 12, while a 16-bit one
        // stays at 16. Two variants follow, one for encoding 2 and one for encoding 6.
        uint32_t depth = c->getDepth() > 12 ? c->getDepth() : 12;
        derive(depth, 2);
        derive(depth, 6);
    } else if (c->getDepth() == 8 && supportsYCbCr420From444()) {
        derive(8, 3);
    }
}

// The cast selects the base-class overload. Without it this method would call itself forever.
void LyxAVService::addElement(LyxAVVideoTimingElement* element) { addElement(static_cast<LyxAVElement*>(element)); }

void LyxAVService::distributeElements() {
    // The typed lists are emptied first so that a repeated run does not duplicate entries.
    // Removing from the end avoids shifting the remaining members.
    for (QumbArray* list : {timings_, colors_, audio_, layouts_})
        while (list->getCount()) list->removeObject(list->getCount() - 1);
    for (uint32_t i = 0; i < elements_->getCount(); ++i) {
        QumbObject* e = elements_->getObject(i);
        if (auto* t = qumb_cast<LyxAVVideoTimingElement>(e)) {
            timings_->addObject(t);
        } else if (qumb_cast<LyxAVVideoColorElement>(e)) {
            colors_->addObject(e);
        } else if (qumb_cast<LyxAVAudioElement>(e)) {
            audio_->addObject(e);
        } else if (qumb_cast<LyxAVAudioChannelLayoutElement>(e)) {
            layouts_->addObject(e);
        } else {
            LYX_AV_DEBUG(log_, kTraceElements, this, "unexpected element type <%s:%p>.", e ? e->className() : "null",
                         static_cast<void*>(e));
        }
    }
}

// Works in order: make sure there is a preferred timing, score the real timings against it, thin
// out the audio list, then give LPCM elements their channel layouts. The scoring step depends on
// the first, since its match tests all ask preferred_.
void LyxAVService::processElements() {
    LYX_AV_DEBUG(log_, kTraceElements, this, "Processing elements");
    uint32_t transport = sinkTransport_;
    if (timings_->getCount() && preferred_->getCount() == 0) {
        LyxAVVideoTimingElement* first = nullptr;
        for (uint32_t i = 0; i < timings_->getCount() && !first; ++i) {
            auto* t = qumb_cast<LyxAVVideoTimingElement>(timings_->getObject(i));
            if (t && !t->isVirtual()) first = t;
        }
        if (first) {
            first->setPreferred(true, 0);
            preferred_->addObject(first);
            LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                       "No preferred timing element: using first non-virtual timing element (ID %llu).",
                       static_cast<unsigned long long>(first->getID()));
        } else if (LyxAVVideoTimingElement* vic16 = LyxAVVideoTimingElement::withCEAShortID(16, false)) {
            preferred_->addObject(vic16);
            vic16->release();
            LYX_AV_LOG(log_, kLyxAVLogWarning, this, "No preferred timing element: using 1080p@60 (CTA VIC 16)");
        }
    }
    for (uint32_t i = 0; i < timings_->getCount(); ++i) {
        auto* t = qumb_cast<LyxAVVideoTimingElement>(timings_->getObject(i));
        if (!t) continue;
        // A nonzero scanPreferred_ wins for preferred timings. Otherwise CEA timings take scanCE_
        // and the rest take scanIT_.
        uint32_t scan = (t->isPreferred() && scanPreferred_) ? scanPreferred_ : t->isCEATiming() ? scanCE_ : scanIT_;
        t->setScanInformation(scan);
        // Virtual timings receive scan information but no score. A nonzero score from an earlier
        // run is kept.
        if (t->isVirtual() || t->getScore()) continue;
        bool ce = isCETiming(t);
        bool matchingRate = preferred_->containsRefreshRate(t), matchingAspect = preferred_->containsAspectRatio(t);
        bool matchingSize = preferred_->containsActiveSize(t), matchingClass = preferred_->containsResolutionClass(t);
        bool lower = preferred_->containsLowerPixelRate(t);
        // The bits collected for computeScore are 1 for a CE timing on DP or HDMI, 4 for a
        // matching rate, 8 for a matching aspect, 16 for preferred and 32 for promoted. Bit 2
        // marks a preferred detailed timing without bit 1, or the 1024x768 promotion. A preferred
        // detailed CE timing on HDMI that matches rate and aspect gets 1 + 4 + 8 + 16 = 29.
        uint32_t flags = (ce && (transport == kDP || transport == kHDMI)) ? 1 : 0;
        if (matchingRate) flags |= 4;
        if (matchingAspect) flags |= 8;
        if (t->isPreferred()) {
            flags |= 16;
            if (t->getTimingType() == kLyxAVTimingDetailed && !(flags & 1)) flags |= 2;
        } else {
            // A matching active size is enough for promotion at any refresh rate. The other routes
            // below all require a matching rate.
            bool promote = matchingSize;
            // A CE timing on DP or HDMI needs nothing beyond the rate. On other transports it also
            // needs a matching aspect, a detailed descriptor or a matching resolution class.
            if (!promote && (flags & 4) && ce)
                promote = transport == kDP || transport == kHDMI || (flags & 8) ||
                          t->getTimingType() == kLyxAVTimingDetailed || matchingClass;
            if (!promote && (flags & 4) && !ce) promote = matchingClass;
            bool lowRes = false;
            if (!promote && (flags & 4) && (flags & 8) && t->getActive(0) == 1024 && t->getActive(1) == 768 && lower)
                promote = lowRes = true;
            if (promote) {
                t->setPromoted(true);
                // Promotion sets the aspect bit even when the aspect did not match, so a non-CE
                // timing promoted by size alone scores with 32 + 8 = 40.
                flags |= 32 | 8;
                if (lowRes) flags |= 2;
            }
        }
        t->computeScore(flags);
        LYX_AV_DEBUG(log_, kTraceValidation, this,
                     "Processing (%llu) %dx%d@%d%s score=%d matchingRate=%d matchingAspect=%d matchingDimension=%d "
                     "matchingITTimingSource=%d greaterPixelClock=%d",
                     static_cast<unsigned long long>(t->getID()), int(t->getActive(0)), int(t->getActive(1)),
                     int(t->getSyncRate(1) >> 16), t->isInterlaced() ? "i" : "p",
                     int(t->hasScore() ? t->getScore() : 0), matchingRate, matchingAspect, matchingSize, matchingClass,
                     lower);
    }
    // Audio: a real audio element makes a DVI sink its alternative transport;
    // 20-bit LPCM stays only beside a 24-bit one.
    QumbArray* kept = QumbArray::create();
    // 20-bit elements are held apart because a 24-bit one may come later in the list. If they are
    // kept, they move behind all the others.
    QumbArray* twenty = QumbArray::create();
    bool has24 = false;
    for (uint32_t i = 0; i < audio_->getCount(); ++i) {
        auto* a = qumb_cast<LyxAVAudioElement>(audio_->getObject(i));
        if (!a) continue;
        // Changes the member, so the later validation steps apply the alternative transport's
        // limits. The timing scores above were computed with the transport as it was before.
        if (!a->isVirtual() && sinkTransport_ == kDVI) sinkTransport_ = alternativeTransport_;
        if (a->linkData().SampleSize == 24) has24 = true;
        (a->linkData().SampleSize == 20 ? twenty : kept)->addObject(a);
    }
    if (has24)
        for (uint32_t i = 0; i < twenty->getCount(); ++i) kept->addObject(twenty->getObject(i));
    // An empty result leaves audio_ untouched, so a list made up solely of 20-bit elements
    // survives as it is.
    if (kept->getCount()) replaceList(audio_, kept);
    kept->release();
    twenty->release();
    for (uint32_t i = 0; i < audio_->getCount(); ++i) {
        auto* a = qumb_cast<LyxAVAudioElement>(audio_->getObject(i));
        if (!a || a->linkData().Format != 1) continue;
        QumbArray* matching = QumbArray::create();
        for (uint32_t j = 0; j < layouts_->getCount(); ++j) {
            auto* l = qumb_cast<LyxAVAudioChannelLayoutElement>(layouts_->getObject(j));
            // Layouts are matched by channel count alone, so one layout can serve several audio
            // elements.
            if (l && l->layout().ChannelCount == a->linkData().ChannelCount) matching->addObject(l);
        }
        if (!matching->getCount()) {
            if (auto* l = LyxAVAudioChannelLayoutElement::withChannelAllocation(
                    defaultAllocation(a->linkData().ChannelCount))) {
                l->setVirtual(true);
                // Distribution has already run, so the layout must be put in layouts_ by hand.
                // That also lets later audio elements with the same channel count find it, while
                // addElement records it in elements_.
                layouts_->addObject(l);
                addElement(l);
                matching->addObject(l);
                l->release();
            }
        }
        // If no default layout could be made either, the element receives an empty list.
        a->setChannelLayouts(matching);
        matching->release();
    }
}

// Returns 0 when the link can be carried, otherwise the first error met. Sink limits come first,
// then the transport's own check, then the device's, and a failure skips the later stages.
uint32_t LyxAVService::validateLink(LyxAVLinkRequest* request, uint32_t location, bool skipSinkLimits) {
    uint32_t result = 0;
    LyxAVVideoLinkData video;
    // Copied before the link type is known, so request->data must hold at least this many bytes
    // for audio too. The copy is used just for video.
    memcpy(&video, request->data, sizeof video);
    bool isVideo = request->linkType == kLyxAVLinkTypeVideo;
    const LyxAVSinkDescription& sink = edid_->sink();
    if (isVideo && !skipSinkLimits) {
        uint32_t clock = LyxAVGetPixelClock(video.timing);
        uint64_t rate = LyxAVGetCharacterRate(video);
        // A limit of zero counts as not stated and is skipped, here and in the two tests that
        // follow.
        if (sink.maxPixelClock && clock > sink.maxPixelClock) {
            LYX_AV_DEBUG(log_, kTraceValidation, this, "***pixel clock (%u) exceeds max pixel clock (%u)", clock,
                         sink.maxPixelClock);
            result = kNoBandwidth;
        } else if (sink.maxTMDSCharacterRate && rate > sink.maxTMDSCharacterRate) {
            LYX_AV_DEBUG(log_, kTraceValidation, this,
                         "***HDMIRX character rate (%ucsc) exceeds max TMDS character rate (%ucsc)", uint32_t(rate),
                         sink.maxTMDSCharacterRate);
            result = kNoBandwidth;
        } else if (sink.maxTMDSClock) {
            // Above 340 MHz the clock runs at a quarter of the character rate, so 594000000 gives
            // 148500000. A sink whose maximum divisor is 1 is compared with the full 594000000
            // instead.
            uint32_t divisor = rate > 340000000 ? 4 : 1;
            if (divisor > sink.maxTMDSClockDivisor) divisor = sink.maxTMDSClockDivisor;
            // A sink divisor of 0 would divide by zero. The clock becomes 0 instead, which passes
            // the limit.
            uint64_t tmdsClock = divisor ? rate / divisor : 0;
            if (tmdsClock > sink.maxTMDSClock) {
                LYX_AV_DEBUG(log_, kTraceValidation, this, "***HDMIRX clock rate (%uHz) exceeds max TMDS clock(%uHz)",
                             uint32_t(tmdsClock), sink.maxTMDSClock);
                result = kNoBandwidth;
            }
        }
        // The SCDC probe is last in the condition, so it runs just for HDMI links above 340 MHz
        // that passed the other limits. A rate of exactly 340000000 does not need it.
        if (!result && (transmitterTransport_ == kHDMI || sinkTransport_ == kHDMI) && rate > 340000000 &&
            !probeSinkSupportsSCDC()) {
            LYX_AV_DEBUG(log_, kTraceValidation, this, "***HDMIRX does not support scrambling (required)");
            result = 0xe00002e6;
        }
    }
    if (!result) result = transportValidateLink(request, location, skipSinkLimits);
    // The device is consulted for location 0 alone. Other locations are settled by the transport's
    // answer.
    if (!result && location == 0) {
        result = deviceValidateLink(request);
        if (result) LYX_AV_DEBUG(log_, kTraceValidation, this, "device validateLink failed");
    }
    if (result && isVideo) {
        const LyxAVVideoTimingData& t = video.timing;
        const int32_t refresh = int32_t(t.vertical.SyncRate);
        // Negating as unsigned avoids overflow for the most negative value. The log then prints
        // four decimals from the low 16 bits: a raw rate of 3928227 has the fraction 61603, which
        // gives 9399 and prints as 59.9399.
        const uint32_t magnitude = refresh < 0 ? 0u - uint32_t(refresh) : uint32_t(refresh);
        LYX_AV_DEBUG(log_, kTraceValidation, this,
                     "ret=0x%08x source=%s %ux%u%c%d.%04uHz pixelRate=%d depth=%d encoding=[%s] maxTMDSClock=%d "
                     "maxTMDSCharacterRate=%d",
                     result, LyxAVSourceLocationString(location)->getCStringNoCopy(), t.horizontal.Active,
                     t.vertical.Active, (t.flags & kLyxAVTimingInterlaced) ? 'i' : 'p', int(refresh / 65536),
                     uint32_t(((magnitude & 0xffff) * 10000u) >> 16), int(t.pixelClock), int(video.color.Depth),
                     LyxAVPixelEncodingString(video.color.PixelEncoding)->getCStringNoCopy(), int(sink.maxTMDSClock),
                     int(sink.maxTMDSCharacterRate));
    }
    return result;
}

bool LyxAVService::validateColorFormatConversion(const LyxAVVideoColorData& a, const LyxAVVideoColorData& b) {
    LYX_AV_DEBUG(log_, kTraceValidation, this,
                 "Validating color format conversion using default implemantation that does not allow any conversion");
    // Any difference between the two formats is a refusal, so a downstream color with another
    // encoding or depth fails under this rule.
    return LyxAVColorDiff(a, b) == 0;
}

// Builds a link request from one timing and one color and reports whether it can be carried.
// `safe` and `dsc` may be null, and they are written just on success, so callers must initialize
// them.
bool LyxAVService::validateVideoMode(LyxAVVideoTimingElement* t, LyxAVVideoColorElement* c, bool* safe, bool* dsc,
                                     uint32_t location) {
    LYX_AV_DEBUG(log_, kTraceValidation, this, "Validating %s timing ID=%llu%s%s color ID=%llu%s%s",
                 LyxAVSourceLocationString(location)->getCStringNoCopy(), static_cast<unsigned long long>(t->getID()),
                 t->isVirtual() ? "V" : "", t->hasDownstream() ? "C" : "", static_cast<unsigned long long>(c->getID()),
                 c->isVirtual() ? "V" : "", c->hasDownstream() ? "C" : "");
    LyxAVLinkRequest request{};
    request.linkType = kLyxAVLinkTypeVideo;
    LyxAVVideoLinkData video{};
    video.color = c->getColorData();
    video.timing = t->getTimingData();
    memcpy(request.data, &video, sizeof video);
    // Virtual elements and conversions bypass the sink's stated limits, but the transport check,
    // and at location 0 the device check, still run.
    bool skip = t->isVirtual() || c->isVirtual() || c->hasDownstream() || t->hasDownstream();
    if (validateLink(&request, location, skip) != 0) return false;
    // Read back because validation receives a mutable request. The character rate and the DSC bit
    // below come from the request as validation left it.
    memcpy(&video, request.data, sizeof video);
    if (safe) {
        uint32_t clock = LyxAVGetPixelClock(video.timing);
        // An unsafe mode is still valid. The limits are 340000000 characters per second for HDMI,
        // 165 or 330 MHz for DVI and 193250000 Hz for VGA, while other transports always report
        // safe.
        switch (sinkTransport_) {
            case kHDMI: *safe = LyxAVGetCharacterRate(video) < 340000001u; break;
            case kDVI: *safe = clock <= (dualLink_ ? 330000000u : 165000000u); break;
            case kVGA: *safe = clock < 193250001u; break;
            default: *safe = true; break;
        }
    }
    if (dsc) *dsc = (video.flags & 1) != 0;
    return true;
}

// Tests every timing against every color and stores the accepted colors, with the unsafe and
// DSC-dependent IDs, on the timing. Timings left without a color are dropped, and so are colors
// that no timing accepted.
void LyxAVService::validateTimingElements() {
    // With no colors there is nothing to pair, so the timings stay unvalidated instead of all
    // being dropped.
    if (!colors_->getCount()) return;
    QumbArray* newTimings = QumbArray::create();
    QumbArray* allValid = QumbArray::create();
    if (!newTimings || !allValid) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to create validColorElementsForTiming");
        qumb_release(newTimings);
        qumb_release(allValid);
        return;
    }
    for (uint32_t i = 0; i < timings_->getCount(); ++i) {
        auto* t = qumb_cast<LyxAVVideoTimingElement>(timings_->getObject(i));
        if (!t) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Invalid object type in _timingElements");
            continue;
        }
        // Size, clock and encoding tests look at the effective element, while the flags and
        // results are stored on the listed timing.
        auto* e = const_cast<LyxAVVideoTimingElement*>(t->getEffectiveElement());
        if (!t->isVirtual()) {
            uint32_t h = e->getActive(0), v = e->getActive(1), clock = e->getPixelClock();
            // Both classes cap the size at 3840x2160 and differ in clock. That size at 594 MHz
            // fails lte30 and passes just if the sink supports 2160p60.
            bool lte30 = h <= 3840 && v <= 2160 && clock <= 297000000,
                 lte60 = h <= 3840 && v <= 2160 && clock <= 594000000;
            bool unsupported = !lte30 && (!sinkSupports2160p60_ || !lte60);
            if (h <= 1280 || e->isInterlaced() || unsupported) {
                LYX_AV_DEBUG(log_, kTraceValidation, this,
                             "timing ID %u does not support standard Dolby Vision (%ux%u interlaced=%u, pixelClock=%u, "
                             "lte1280=%d lte2160p30Hz=%d lte2160p60Hz=%d Supports_2160p60Hz=%d, unsupported=%d)",
                             uint32_t(t->getID()), h, v, uint32_t(e->isInterlaced()), clock, int(h <= 1280), int(lte30),
                             int(lte60), int(sinkSupports2160p60_), int(unsupported));
                t->setPixelEncodingValid(4, false);
                t->setPixelEncodingValid(5, false);
            }
            if (!supportsHDMITunneledEncodings()) {
                t->setPixelEncodingValid(7, false);
                t->setPixelEncodingValid(10, false);
            }
        }
        QumbArray* unsafe = QumbArray::create();
        QumbArray* dscIDs = QumbArray::create();
        QumbArray* valid = LyxAVElementArray::create();
        const char* missing = !unsafe   ? "Unable to create unsafeColorElementIDsForTiming"
                              : !dscIDs ? "Unable to create dscRequiredColorElementIDsForTiming"
                              : !valid  ? "Unable to create validColorElementsForTiming"
                                        : nullptr;
        if (missing) {
            // Both lists stay as they were.
            LYX_AV_LOG(log_, kLyxAVLogError, this, "%s", missing);
            // Timings handled before this point keep the color modes already set on them.
            for (QumbArray* list : {valid, unsafe, dscIDs, newTimings, allValid}) qumb_release(list);
            return;
        }
        for (uint32_t j = 0; j < colors_->getCount(); ++j) {
            auto* c = qumb_cast<LyxAVVideoColorElement>(colors_->getObject(j));
            if (!c) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "Invalid object type in _colorElements");
                continue;
            }
            auto* d = const_cast<LyxAVVideoColorElement*>(c->getEffectiveElement());
            uint32_t n = d->getPixelEncoding();
            // The range test must come first, since shifting a 32-bit mask by 32 or more is
            // undefined.
            if (n >= 32 || !((e->getValidPixelEncodings() >> n) & 1)) continue;
            // Encoding 1 is open to any timing on DP, but on HDMI just to short-ID timings with
            // one of the listed codes. Other transports refuse it.
            if (n == 1) {
                static constexpr uint32_t kVICs[] = {96, 97, 101, 102, 106, 107};
                bool vic420 = false;
                for (uint32_t vic : kVICs)
                    vic420 |= e->getTimingType() == kLyxAVTimingShortID && e->getCEAShortID() == vic;
                if (!(sinkTransport_ == kDP || (sinkTransport_ == kHDMI && vic420))) continue;
            } else if (n != 0) {
                if (sinkTransport_ != kDP && sinkTransport_ != kHDMI) continue;
            } else if (d->getDynamicRange() != 0 && !e->isCEATiming()) {
                continue;
            }
            bool safe = true, dsc = false;
            if (!validateVideoMode(t, c, &safe, &dsc, 0)) continue;
            // When a conversion is involved, the effective pair must pass at location 2 as well.
            // This call overwrites `safe`, so the downstream side decides that flag, while `dsc`
            // keeps the answer from location 0.
            if ((t->hasDownstream() || c->hasDownstream()) && !validateVideoMode(e, d, &safe, nullptr, 2)) continue;
            if (t->hasDownstream() &&
                !validateTimingConversion(t->getTimingData(), e->getTimingData(), c->getColorData()))
                continue;
            if (c->hasDownstream() && !validateColorFormatConversion(c->getColorData(), d->getColorData())) continue;
            valid->addObject(c);
            // The same color can suit many timings, so an identity test keeps it from entering the
            // new color list more than once.
            if (!allValid->containsIdentical(c)) allValid->addObject(c);
            if (!safe) LyxAVArrayAddNumber64(unsafe, c->getID());
            if (dsc) {
                LYX_AV_DEBUG(log_, kTraceValidation, this, "timing ID %llu colorID %llu require DSC",
                             static_cast<unsigned long long>(t->getID()), static_cast<unsigned long long>(c->getID()));
                LyxAVArrayAddNumber64(dscIDs, c->getID());
            }
        }
        t->setColorModes(valid);
        t->setUnsafeColorElementIDs(unsafe);
        t->setDSCRequiredColorElementIDs(dscIDs);
        if (valid->getCount()) newTimings->addObject(t);
        for (QumbArray* list : {valid, unsafe, dscIDs}) list->release();
    }
    // Swapped in after the loop, because the loop is still reading both old lists. Colors now
    // stand in the order in which a timing first accepted them.
    replaceList(timings_, newTimings);
    replaceList(colors_, allValid);
    newTimings->release();
    allValid->release();
}

void LyxAVService::validateAudioElements() {
    QumbArray* kept = QumbArray::create();
    for (uint32_t i = 0; i < audio_->getCount(); ++i) {
        auto* a = qumb_cast<LyxAVAudioElement>(audio_->getObject(i));
        if (!a) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Invalid object type in _audioElements");
            continue;
        }
        LyxAVLinkRequest request{};
        request.linkType = kLyxAVLinkTypeAudio;
        memcpy(request.data, &a->linkData(), 16);
        // The virtual flag matters just to the transport's check here, since the sink limits in
        // validateLink apply to video alone.
        if (validateLink(&request, 0, a->isVirtual()) == 0) kept->addObject(a);
    }
    // Replaced even when nothing passed, so audio_ can become empty, unlike in processElements.
    replaceList(audio_, kept);
    kept->release();
}

// Asks whether the timing could carry every color in the list, and one failure refuses the whole
// merge. A null or empty list counts as mergeable.
bool LyxAVService::canMergeColorModes(LyxAVVideoTimingElement* t, QumbArray* colors) {
    for (uint32_t i = 0; colors && i < colors->getCount(); ++i) {
        auto* c = qumb_cast<LyxAVVideoColorElement>(colors->getObject(i));
        if (!c || !validateVideoMode(t, c, nullptr, nullptr, 0)) return false;
    }
    return true;
}

void LyxAVService::copyFilteredAudioElements() {
    QumbArray* a = QumbArray::create();
    if (!a) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "unable to create new list");
        return;
    }
    for (uint32_t i = 0; i < audio_->getCount(); ++i) {
        auto* e = qumb_cast<LyxAVElement>(audio_->getObject(i));
        if (!e) continue;
        addUnlessEquivalent(a, e);
    }
    replaceList(audio_, a);
    a->release();
}

// Returns a new array that the caller must release, or null if it cannot be created. A null input
// gives an empty array.
QumbArray* LyxAVService::copyFilteredVideoColorElements(QumbArray* list) {
    QumbArray* filtered = QumbArray::create();
    if (!filtered) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "unable to create new list");
        return nullptr;
    }
    for (uint32_t i = 0; list && i < list->getCount(); ++i) {
        auto* c = qumb_cast<LyxAVVideoColorElement>(list->getObject(i));
        if (!c) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Invalid object type in elementArray");
            continue;
        }
        addUnlessEquivalent(filtered, c);
    }
    return filtered;
}

// Reduces equivalent timings to one entry where their color modes can be combined, then filters
// colors and audio and rebuilds the published list. Merging calls validateVideoMode again, so it
// belongs after validateTimingElements has set the color modes.
void LyxAVService::copyFilteredVideoTimingElements() {
    QumbArray* f = QumbArray::create();
    if (!f) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "unable to create new list");
        return;
    }
    for (uint32_t i = 0; i < timings_->getCount(); ++i) {
        auto* t = qumb_cast<LyxAVVideoTimingElement>(timings_->getObject(i));
        if (!t) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Invalid object type in elementArray");
            continue;
        }
        int at = -1;
        bool prefer = false;
        for (uint32_t j = 0; j < f->getCount(); ++j)
            if (t->isEquivalentTo(f->getObject(j), &prefer)) {
                at = int(j);
                break;
            }
        if (at < 0) {
            LYX_AV_DEBUG(log_, kTraceValidation, this, "Added %llu", static_cast<unsigned long long>(t->getID()));
            f->addObject(t);
            continue;
        }
        auto* existing = static_cast<LyxAVVideoTimingElement*>(f->getObject(uint32_t(at)));
        if (!prefer) {
            // The earlier timing stays. A false result drops this one outright. Otherwise its
            // modes move to the earlier timing if that can carry them all, and if not, both
            // timings are kept.
            if (!t->removeCoveredColorModes(existing)) continue;
            if (canMergeColorModes(existing, t->getColorModes())) existing->mergeColorModes(t);
            else f->addObject(t);
            continue;
        }
        // Here the new timing is preferred and should take the old one's place. If the old one has
        // modes the new one cannot carry, both stay so that no usable mode is lost.
        if (existing->removeCoveredColorModes(t) && !canMergeColorModes(t, existing->getColorModes())) {
            f->addObject(t);
            continue;
        }
        t->mergeColorModes(existing);
        LYX_AV_DEBUG(log_, kTraceValidation, this, "Replaced %llu with %llu",
                     static_cast<unsigned long long>(existing->getID()), static_cast<unsigned long long>(t->getID()));
        // The replacement takes over the old position, so the order of the filtered list does not
        // change.
        replaceMember(f, uint32_t(at), t);
    }
    replaceList(timings_, f);
    f->release();
    if (QumbArray* colors = copyFilteredVideoColorElements(colors_)) {
        replaceList(colors_, colors);
        colors->release();
    }
    copyFilteredAudioElements();
    // Runs after the merging above, which can bring equivalent colors together in one timing. If
    // the filtered copy cannot be made, the timing keeps its present modes.
    for (uint32_t i = 0; i < timings_->getCount(); ++i) {
        auto* t = static_cast<LyxAVVideoTimingElement*>(timings_->getObject(i));
        if (QumbArray* modes = copyFilteredVideoColorElements(t->getColorModes())) {
            t->setColorModes(modes);
            modes->release();
        }
    }
    // Rebuilt, not added to: each interface restart runs the filter again.
    published_->flushCollection();
    // Members are published grouped by kind: timings, colors, audio, then layouts, each in its
    // list's order.
    for (QumbArray* list : {timings_, colors_, audio_, layouts_})
        for (uint32_t i = 0; i < list->getCount(); ++i) published_->addObject(list->getObject(i));
}
