/*
 * Holds the settings of a video link for three sources and takes that link through prepare, start,
 * update and stop. Elements chosen by pointer or by ID are written into links_ and marked in
 * changes_; the host's complete link data goes into links_ as well. Commands from either route
 * meet in runLinkCommandInternal, which checks them and calls a provider method supplied by a
 * subclass. In the slice and simple interfaces those methods go to service_, which handleStart
 * must set before it runs the base start. Prepare stores the data that the later commands use or
 * are compared with.
 */
#include "display/av/interfaces/lyx_av_video_interface.h"

#include <string.h>

#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/endpoint/lyx_av_video_interface_ep_client.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/workloop/qumb_workloop.h"

// The second argument names the direct base and has to agree with the class declaration in the
// header.
QUMB_DEFINE_CLASS(LyxAVAbstractVideoInterface, LyxAVInterface)
QUMB_DEFINE_CLASS(LyxAVSliceVideoInterface, LyxAVAbstractVideoInterface)
QUMB_DEFINE_CLASS(LyxAVVideoInterface, LyxAVAbstractVideoInterface)
QUMB_DEFINE_CLASS(LyxAVSimpleVideoInterface, LyxAVVideoInterface)

namespace {
// The category under which this code's debug traces are logged.
constexpr uint32_t kTraceState = 1;
// Each mask is the matching kLyxAVChanges mask plus the DSC bits 0x700: timing 0x1ffffe000 gives
// 0x1ffffe700, and colour 0xfc gives 0x7fc. The DSC marks must go here because clearTiming and
// clearColor also wipe the DSC data.
constexpr uint64_t kClearTiming = 0x1ffffe700ull, kClearColor = 0x7fc;
// The union of the three bits below: 0x4000 + 0x8000 + 0x400 = 0xc400. startLink needs a copy step
// for each bit in it, or an accepted change would never reach links_.
constexpr uint64_t kMutableWithDSC = 0xc400;
constexpr uint64_t kHActive = 0x4000, kHFrontPorch = 0x8000, kDSCParameters = 0x400;

// Takes any value, so traces can pass a source before it has been checked.
const char* sourceName(uint32_t source) {
    // Indexed by source number, with the value for all sources last.
    static const char* const kNames[] = {"Upstream", "Intermediate", "Downstream", "All"};
    return source < 4 ? kNames[source] : "Unknown";
}

// The DSC enable, the DSC bits per pixel to the end of the parameters.
void clearDSC(LyxAVVideoLinkData& v) {
    // Only bit 0 is the DSC enable; the other flag bits keep their values.
    v.flags &= uint8_t(~1u);
    // Wipes to the end of the structure, so a field added after dscBitsPerPixel would be cleared
    // along with the DSC data.
    memset(&v.dscBitsPerPixel, 0, sizeof v - offsetof(LyxAVVideoLinkData, dscBitsPerPixel));
}
}  // namespace

// Fails unless both element arrays are present and not empty and the attributes dictionary exists.
// With null properties the three lookups give null, so the first check already refuses.
bool LyxAVAbstractVideoInterface::init(QumbDictionary* properties) {
    if (!LyxAVInterface::init(properties)) return false;
    QumbArray* colors = properties ? qumb_cast<QumbArray>(properties->getObject("ColorElements")) : nullptr;
    QumbArray* timings = properties ? qumb_cast<QumbArray>(properties->getObject("TimingElements")) : nullptr;
    QumbDictionary* attributes =
        properties ? qumb_cast<QumbDictionary>(properties->getObject("DisplayAttributes")) : nullptr;
    // Loaded ahead of the checks because each of them logs its failure.
    log_.load("VidraVideoInterface");
    if (!colors || colors->getCount() == 0) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "no color elements or count is 0");
        return false;
    }
    if (!timings || timings->getCount() == 0) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "no timing elements or count is 0");
        return false;
    }
    if (!attributes) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "no video attributes");
        return false;
    }
    // The arrays are copied, so entries later added to or removed from the caller's arrays do not
    // show up here. The attributes dictionary below is only retained and stays shared with the
    // caller.
    colors_ = QumbArray::create(colors);
    timings_ = QumbArray::create(timings);
    attributes->retain();
    attributes_ = attributes;
    // Either array copy can fail. What was already taken by then stays in the members and is
    // released by free().
    return colors_ && timings_;
}

namespace {
// The host reads elements in their dictionary form.
QumbArray* copyDictionaries(const QumbArray* elements) {
    // Null elements, or an array that cannot be made, give a null result; the loop condition tests
    // out for that reason.
    QumbArray* out = elements ? QumbArray::create(elements->getCount()) : nullptr;
    for (uint32_t i = 0; out && i < elements->getCount(); ++i) {
        auto* e = qumb_cast<LyxAVElement>(elements->getObject(i));
        QumbDictionary* d = e ? e->copyDictionary() : nullptr;
        // Entries that are no LyxAVElement or yield no dictionary are skipped, so the result can
        // be shorter than the source and its indexes need not line up with it.
        if (!d) continue;
        out->addObject(d);
        // Gives up the reference from copyDictionary, leaving the array to hold the dictionary.
        d->release();
    }
    return out;
}
}  // namespace

QumbObject* LyxAVAbstractVideoInterface::copyTimingElementsObject() const { return copyDictionaries(timings_); }
QumbObject* LyxAVAbstractVideoInterface::copyColorElementsObject() const { return copyDictionaries(colors_); }
// Unlike the two methods above, this returns the interface's own dictionary with one more
// reference, not a newly built object.
QumbObject* LyxAVAbstractVideoInterface::copyDisplayAttributesObject() const {
    if (attributes_) attributes_->retain();
    return attributes_;
}

namespace {
// The copy is made before the old array is released. A failed copy therefore leaves the field as
// it was, and passing the array already held in the field works too.
bool replaceWithCopy(QumbArray*& field, const QumbArray* elements) {
    QumbArray* copy = elements ? QumbArray::create(elements) : nullptr;
    if (!copy) return false;
    qumb_release(field);
    field = copy;
    return true;
}
}  // namespace

bool LyxAVAbstractVideoInterface::setTimingElements(const QumbArray* elements) {
    return replaceWithCopy(timings_, elements);
}
bool LyxAVAbstractVideoInterface::setColorElements(const QumbArray* elements) {
    return replaceWithCopy(colors_, elements);
}

void LyxAVAbstractVideoInterface::free() {
    qumb_release(colors_);
    qumb_release(timings_);
    qumb_release(attributes_);
    LyxAVInterface::free();
}

// Takes over the link state the provider already has. getLinkData is virtual and depends on the
// service, so a subclass must have its provider in place before calling this.
bool LyxAVAbstractVideoInterface::handleStart(QumbService*) {
    log_.load("VidraVideoInterface");
    for (uint32_t source = 0; source < 3; ++source) {
        uint8_t buffer[256] = {};
        // A nonzero status leaves the source's record and marks untouched. If only source 0
        // answers, changes_ for 1 and 2 stays 0 and runLinkCommand for all sources passes over
        // them.
        if (getLinkData(buffer, source)) continue;
        // Marks timing, colour and DSC as set, so a later prepare keeps the loaded values instead
        // of filling in upstream ones.
        changes_[source] = kLyxAVChangesLoaded;
        links_[source].LinkTime = QumbSystemTimeMicroseconds();
        links_[source].LinkType = kLyxAVLinkTypeVideo;
        memcpy(links_[source].data.bytes, buffer, sizeof buffer);
    }
    QumbString* name = QumbString::withCString("lyxav-interface");
    // A name that cannot be made is not an error; the start goes on without the property.
    if (name) {
        setProperty("name", name);
        name->release();
    }
    return true;
}

// Returns the first element whose timing has no difference from source 0. The element is not
// retained for the caller, so it should not be kept beyond a setTimingElements call, which
// releases the array.
LyxAVVideoTimingElement* LyxAVAbstractVideoInterface::getMatchingTimingElement() {
    LyxAVVideoTimingElement* match = nullptr;
    for (uint32_t i = 0; timings_ && i < timings_->getCount() && !match; ++i) {
        auto* e = qumb_cast<LyxAVVideoTimingElement>(timings_->getObject(i));
        if (e && LyxAVTimingDiff(e->getTimingData(), links_[0].data.video.timing) == 0) match = e;
    }
    LYX_AV_DEBUG(log_, kTraceState, this, "matching=%p", static_cast<void*>(match));
    return match;
}

LyxAVVideoColorElement* LyxAVAbstractVideoInterface::getMatchingColorElement() {
    LyxAVVideoColorElement* match = nullptr;
    for (uint32_t i = 0; colors_ && i < colors_->getCount() && !match; ++i) {
        auto* e = qumb_cast<LyxAVVideoColorElement>(colors_->getObject(i));
        // The upstream colour has to match in any case; the downstream test below only narrows the
        // choice further.
        if (!e || LyxAVColorDiff(e->getColorData(), links_[0].data.video.color)) continue;
        // Two elements may share an upstream colour and differ only in what they send downstream.
        // An element without a downstream part matches on source 0 alone.
        if (!e->hasDownstream() || LyxAVColorDiff(e->getEffectiveElement()->getColorData(),
                                                  links_[kLyxAVSourceDownstream].data.video.color) == 0)
            match = e;
    }
    LYX_AV_DEBUG(log_, kTraceState, this, "matching=%p", static_cast<void*>(match));
    return match;
}

// The 0 returned for no match is also refused by setTimingElement(id), so it cannot select an
// element by accident.
uint64_t LyxAVAbstractVideoInterface::getMatchingTimingElementID() {
    LyxAVVideoTimingElement* e = getMatchingTimingElement();
    return e ? e->getID() : 0;
}

uint64_t LyxAVAbstractVideoInterface::getMatchingColorElementID() {
    LyxAVVideoColorElement* e = getMatchingColorElement();
    return e ? e->getID() : 0;
}

// Source 3 clears the three records, and any larger value clears none. Colour data and marks
// survive, but DSC goes too, so DSC settings have to be made after the timing and colour elements
// are chosen.
void LyxAVAbstractVideoInterface::clearTiming(uint32_t source) {
    for (uint32_t s = 0; s < 3; ++s) {
        if (source != kLyxAVSourceAll && s != source) continue;
        clearDSC(links_[s].data.video);
        memset(&links_[s].data.video.timing, 0, sizeof links_[s].data.video.timing);
        changes_[s] &= ~kClearTiming;
    }
}

// The colour counterpart of clearTiming. A source loaded at start goes from 0x1ffffe7ff to 0xff
// after clearTiming and to 0x3 after this. That is still nonzero, so runLinkCommand for all
// sources keeps driving it.
void LyxAVAbstractVideoInterface::clearColor(uint32_t source) {
    for (uint32_t s = 0; s < 3; ++s) {
        if (source != kLyxAVSourceAll && s != source) continue;
        clearDSC(links_[s].data.video);
        memset(&links_[s].data.video.color, 0, sizeof links_[s].data.video.color);
        changes_[s] &= ~kClearColor;
    }
}

uint32_t LyxAVAbstractVideoInterface::setTimingElement(LyxAVVideoTimingElement* element, uint32_t source) {
    // Checked before anything is cleared, so a bad call leaves the current settings alone.
    if (!element || source > kLyxAVSourceAll) return kQumbBadArgument;
    LYX_AV_DEBUG(log_, kTraceState, this, "element=%p source=%d (%s) ID=%llu", static_cast<void*>(element), int(source),
                 sourceName(source), (unsigned long long)element->getID());
    clearTiming(source);
    // For all sources, three records are cleared but only source 0 is written. Sources 1 and 2 are
    // left without timing marks, which makes prepare fill them from upstream.
    uint32_t target = source == kLyxAVSourceAll ? 0 : source;
    links_[target].data.video.timing = element->getTimingData();
    changes_[target] |= kLyxAVChangesTiming;
    // An element with a downstream part also sets source 2, replacing what was there even when the
    // caller named only source 0. The nested call has target 2, so it cannot recurse again.
    if (target == 0 && element->hasDownstream()) {
        auto* downstream = const_cast<LyxAVVideoTimingElement*>(element->getEffectiveElement());
        LYX_AV_DEBUG(log_, kTraceState, this, "downstreamID=%llu", (unsigned long long)downstream->getID());
        setTimingElement(downstream, kLyxAVSourceDownstream);
    }
    return 0;
}

// Works as the timing overload does, on the colour fields: all means clear three and write source
// 0, and a downstream part goes to source 2.
uint32_t LyxAVAbstractVideoInterface::setColorElement(LyxAVVideoColorElement* element, uint32_t source) {
    if (!element || source > kLyxAVSourceAll) return kQumbBadArgument;
    clearColor(source);
    uint32_t target = source == kLyxAVSourceAll ? 0 : source;
    links_[target].data.video.color = element->getColorData();
    changes_[target] |= kLyxAVChangesColor;
    if (target == 0 && element->hasDownstream())
        setColorElement(const_cast<LyxAVVideoColorElement*>(element->getEffectiveElement()), kLyxAVSourceDownstream);
    return 0;
}

// An ID of 0 skips the search. That and an unknown ID both pass null on, which is refused as a bad
// argument with the link data unchanged.
uint32_t LyxAVAbstractVideoInterface::setTimingElement(uint64_t id, uint32_t source) {
    LyxAVVideoTimingElement* match = nullptr;
    for (uint32_t i = 0; id && timings_ && i < timings_->getCount() && !match; ++i) {
        auto* e = qumb_cast<LyxAVVideoTimingElement>(timings_->getObject(i));
        if (e && e->getID() == id) match = e;
    }
    if (id)
        LYX_AV_LOG(log_, kLyxAVLogDebug, this, "elementID=%lld matching=%p", (long long)id, static_cast<void*>(match));
    return setTimingElement(match, source);
}

// The same lookup among the colour elements; the first entry with the ID is used.
uint32_t LyxAVAbstractVideoInterface::setColorElement(uint64_t id, uint32_t source) {
    LyxAVVideoColorElement* match = nullptr;
    for (uint32_t i = 0; id && colors_ && i < colors_->getCount() && !match; ++i) {
        auto* e = qumb_cast<LyxAVVideoColorElement>(colors_->getObject(i));
        if (e && e->getID() == id) match = e;
    }
    if (id)
        LYX_AV_LOG(log_, kLyxAVLogDebug, this, "elementID=%lld matching=%p", (long long)id, static_cast<void*>(match));
    return setColorElement(match, source);
}

// The single gate to the provider methods. An interface that is not open is refused before the
// arguments are looked at; after that the source must be 0 to 2 and supported, and the command
// must lie between prepare and complete.
uint32_t LyxAVAbstractVideoInterface::runLinkCommandInternal(uint32_t command, uint32_t source) {
    uint64_t t0 = QumbSystemTimeMicroseconds();
    uint32_t result = kQumbBadArgument;
    if (!isOpen(nullptr)) {
        result = kLyxAVStatusNotOpen;
    } else if (source > 2 || !isSourceSupported(source) || command < kLyxAVCommandPrepareLink ||
               command > kLyxAVCommandCompleteLink) {
        result = kQumbBadArgument;
    } else if (command == kLyxAVCommandPrepareLink) {
        if (source != 0) {
            // One timing bit is enough to count as specified: a source with a single timing
            // attribute set keeps its whole timing block, and nothing is merged from upstream.
            if (!(changes_[source] & kLyxAVChangesTiming)) {
                LYX_AV_DEBUG(log_, kTraceState, this, "%s timing data unspecified, using upstream values",
                             sourceName(source));
                links_[source].data.video.timing = links_[0].data.video.timing;
                // Passes on only the timing marks that upstream has, so a source does not appear
                // set when upstream is not. DSC data and marks are not inherited.
                changes_[source] |= changes_[0] & kLyxAVChangesTiming;
            }
            if (!(changes_[source] & kLyxAVChangesColor)) {
                LYX_AV_DEBUG(log_, kTraceState, this, "%s color data unspecified, using upstream values",
                             sourceName(source));
                links_[source].data.video.color = links_[0].data.video.color;
                changes_[source] |= changes_[0] & kLyxAVChangesColor;
            }
        }
        // Stamps the three records even though one source is being prepared. When prepare runs for
        // several sources, the time traced below counts from the last of them.
        for (LyxAVLinkRecord& r : links_) {
            r.LinkTime = t0;
            r.LinkType = kLyxAVLinkTypeVideo;
        }
        const uint8_t* tiled = getTiledDisplayInfo();
        const uint32_t* tile = getTileLocation();
        if (tiled && tile) {
            uint32_t columns;
            // The column count sits at byte 32 of a plain byte block; memcpy reads it without
            // assuming alignment.
            memcpy(&columns, tiled + 32, sizeof columns);
            // Numbers the tiles row by row: with 2 columns, tile {1, 1} gives 1 + 1 * 2 = 3. The
            // result is cut to 12 bits.
            uint32_t id = (tile[0] + tile[1] * columns) & 0xfff;
            // Replaces the low 12 bits and keeps the rest, so 0x5000 with tile 3 becomes 0x5003.
            // Without tile information linkID stays as it was.
            links_[source].data.video.linkID = (links_[source].data.video.linkID & ~0xfffu) | id;
        }
        // The provider receives the stored record itself, so whatever it changes stays in links_,
        // where prepareLink picks it up.
        result = providerPrepareLink(&links_[source], source);
    } else {
        using Step = uint32_t (LyxAVAbstractVideoInterface::*)(LyxAVLinkRecord*, uint32_t);
        // Indexed by the distance from kLyxAVCommandStartLink, so the entries must follow the
        // order of the command values. The pointers refer to virtual methods, so the subclass's
        // override is what runs.
        static constexpr Step kSteps[] = {
            &LyxAVAbstractVideoInterface::providerStartLink,  &LyxAVAbstractVideoInterface::providerDidStartLink,
            &LyxAVAbstractVideoInterface::providerUpdateLink, &LyxAVAbstractVideoInterface::providerWillStopLink,
            &LyxAVAbstractVideoInterface::providerStopLink,   &LyxAVAbstractVideoInterface::providerCompleteLink};
        result = (this->*kSteps[command - kLyxAVCommandStartLink])(&links_[source], source);
    }
    uint64_t now = QumbSystemTimeMicroseconds();
    // This is also reached with a source above 2, hence the guard before LinkTime is read.
    LYX_AV_DEBUG(log_, kTraceState, this, "command=%s source=%s ret=0x%08x time=%llu ms, since prepareLink()=%llu ms",
                 LyxAVCommandString(command)->getCStringNoCopy(), sourceName(source), result,
                 (unsigned long long)((now - t0) / 1000),
                 (unsigned long long)(source <= 2 ? (now - links_[source].LinkTime) / 1000 : 0));
    return result;
}

// A single source is run without regard to its marks; only the run over all sources looks at
// changes_.
uint32_t LyxAVAbstractVideoInterface::runLinkCommand(uint32_t command, uint32_t source) {
    if (source <= 2) return runLinkCommandInternal(command, source);
    if (source != kLyxAVSourceAll) return kQumbBadArgument;
    uint32_t result = kQumbBadArgument;
    // Goes from downstream to upstream. With marks on sources 0 and 2 only, it runs 2 and then 0.
    // The first failure ends the run, and sources already handled are not undone.
    for (int32_t s = 2; s >= 0; --s) {
        // If no source has marks, nothing runs and the initial kQumbBadArgument is returned.
        if (changes_[s] == 0) continue;
        result = runLinkCommandInternal(command, uint32_t(s));
        if (result) break;
    }
    return result;
}

uint32_t LyxAVAbstractVideoInterface::prepareLink(LyxAVVideoLinkData* data, uint32_t source) {
    if (!data || source > 2) return kQumbBadArgument;
    LyxAVVideoLinkData& v = links_[source].data.video;
    // Stored first because the command works on links_, not on the host's buffer. The new data
    // stays there even if the command is refused.
    memcpy(&v, data, sizeof v);
    uint32_t result = runLinkCommandInternal(kLyxAVCommandPrepareLink, source);
    if (result) return result;
    // The tile number, the DSC enable and the DSC bits per pixel may have been changed by the
    // prepare. They are written back so that the host's data still agrees with links_ when
    // startLink compares the two.
    data->linkID = (data->linkID & ~0xfffu) | (v.linkID & 0xfff);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr dsc enable in link data from %d to %d", data->flags & 1,
               v.flags & 1);
    data->flags = uint8_t((data->flags & ~1u) | (v.flags & 1));
    // The value has 4 fraction bits: 0x84 is 132, printed as 132 / 16 = 8 and 4 * 1000 / 16 = 250,
    // so 8.250.
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr dsc bpp in link data from %u.%03u to %u.%03u",
               uint32_t(data->dscBitsPerPixel >> 4), uint32_t(data->dscBitsPerPixel & 0xf) * 1000 / 16,
               uint32_t(v.dscBitsPerPixel >> 4), uint32_t(v.dscBitsPerPixel & 0xf) * 1000 / 16);
    data->dscBitsPerPixel = v.dscBitsPerPixel;
    return 0;
}

// Accepts the host's data if it equals what prepare stored, apart from a few fields that may move
// when DSC is on. Those are taken over into links_ before the start command runs.
uint32_t LyxAVAbstractVideoInterface::startLink(const LyxAVVideoLinkData* data, uint32_t source) {
    if (!data || source > 2) return kQumbBadArgument;
    LyxAVVideoLinkData& v = links_[source].data.video;
    uint64_t changes = LyxAVVideoLinkDataDiff(*data, v);
    // Whether changes are allowed depends on the DSC enable in the host's data, not in the stored
    // record. Without it no difference at all is accepted.
    uint64_t mutableBits = (data->flags & 1) ? kMutableWithDSC : 0;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr changes 0x%08llx mutable 0x%08llx", (unsigned long long)changes,
               (unsigned long long)mutableBits);
    // With DSC, a difference of 0xc000 (active width and front porch) passes and both are copied
    // below; 0xc001 is refused because of the one extra bit, and nothing is copied.
    if (changes & ~mutableBits) return kQumbBadArgument;
    if (changes & kHActive) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr hActive in _linkData[%u] from %u to %u", source,
                   v.timing.horizontal.Active, data->timing.horizontal.Active);
        v.timing.horizontal.Active = data->timing.horizontal.Active;
    }
    if (changes & kHFrontPorch) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr hFrontPorch in _linkData[%u] from %u to %u", source,
                   v.timing.horizontal.FrontPorch, data->timing.horizontal.FrontPorch);
        v.timing.horizontal.FrontPorch = data->timing.horizontal.FrontPorch;
    }
    if (changes & kDSCParameters) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "Video attr dsc pps in linkData[%u] from 0x%02x to 0x%02x", source,
                   v.dscParameters[0], data->dscParameters[0]);
        // After these copies the stored record agrees with the host's data, which didStartLink
        // then requires.
        memcpy(v.dscParameters, data->dscParameters, sizeof v.dscParameters);
    }
    return runLinkCommandInternal(kLyxAVCommandStartLink, source);
}

// Never alters links_. With mustMatch set, null data or any difference from the stored record is
// refused before the provider hears of the command.
uint32_t LyxAVAbstractVideoInterface::runUnchanged(uint32_t command, const LyxAVVideoLinkData* data, uint32_t source,
                                                   bool mustMatch) {
    if (source > 2) return kQumbBadArgument;
    if (mustMatch && (!data || LyxAVVideoLinkDataDiff(*data, links_[source].data.video))) return kQumbBadArgument;
    return runLinkCommandInternal(command, source);
}

// This and updateLink act on a running configuration, so they insist on the data that was started.
uint32_t LyxAVAbstractVideoInterface::didStartLink(const LyxAVVideoLinkData* d, uint32_t s) {
    return runUnchanged(kLyxAVCommandDidStartLink, d, s, true);
}
uint32_t LyxAVAbstractVideoInterface::updateLink(const LyxAVVideoLinkData* d, uint32_t s) {
    return runUnchanged(kLyxAVCommandUpdateLink, d, s, true);
}
// The three commands that take a link down ignore the data, so the host can still issue them with
// null or outdated data.
uint32_t LyxAVAbstractVideoInterface::willStopLink(const LyxAVVideoLinkData* d, uint32_t s) {
    return runUnchanged(kLyxAVCommandWillStopLink, d, s, false);
}
uint32_t LyxAVAbstractVideoInterface::stopLink(const LyxAVVideoLinkData* d, uint32_t s) {
    return runUnchanged(kLyxAVCommandStopLink, d, s, false);
}
uint32_t LyxAVAbstractVideoInterface::completeLink(const LyxAVVideoLinkData* d, uint32_t s) {
    return runUnchanged(kLyxAVCommandCompleteLink, d, s, false);
}

// Fills the whole output with zeros. The service routes fall back to this when there is no
// service, so the caller's buffer is still written.
void LyxAVAbstractVideoInterface::copyLinkValue(uint32_t, uint8_t out[32]) { memset(out, 0, 32); }

// The slice and simple interfaces hand their commands to their AV service.
#define LYX_AV_DEFINE_SERVICE_ROUTES(Class, Base, startOption)                                                       \
    bool Class::handleStart(QumbService* provider) {                                                                 \
        service_ = qumb_cast<LyxAVService>(provider);                                                                \
        return service_ && Base::handleStart(provider);                                                              \
    }                                                                                                                \
    uint32_t Class::providerPrepareLink(LyxAVLinkRecord* l, uint32_t s) { return service_->prepareLink(l, s, 0); }   \
    uint32_t Class::providerStartLink(LyxAVLinkRecord* l, uint32_t s) {                                              \
        return service_->startLink(l, s, (startOption));                                                             \
    }                                                                                                                \
    uint32_t Class::providerDidStartLink(LyxAVLinkRecord* l, uint32_t s) { return service_->didStartLink(l, s, 0); } \
    uint32_t Class::providerWillStopLink(LyxAVLinkRecord* l, uint32_t s) { return service_->willStopLink(l, s, 0); } \
    uint32_t Class::providerStopLink(LyxAVLinkRecord* l, uint32_t s) { return service_->stopLink(l, s, 0); }         \
    uint32_t Class::providerCompleteLink(LyxAVLinkRecord* l, uint32_t s) { return service_->completeLink(l, s, 0); } \
    bool Class::isSourceSupported(uint32_t s) { return service_ && service_->isSourceSupported(1, s); }              \
    uint32_t Class::getLinkData(uint8_t* out, uint32_t s) {                                                          \
        LyxAVLinkRecord record{};                                                                                    \
        uint32_t status = service_ ? service_->getLinkData(1, &record, s) : kLyxAVStatusNoDevice;                    \
        if (status == 0) memcpy(out, record.data.bytes, sizeof record.data.bytes);                                   \
        return status;                                                                                               \
    }                                                                                                                \
    const uint8_t* Class::getTiledDisplayInfo() { return service_ ? service_->getTiledDisplayInfo() : nullptr; }     \
    uint32_t Class::getUnit() { return service_ ? uint32_t(service_->getUnit()) : 0; }                               \
    bool Class::getLinkStatus(uint32_t type, uint32_t s) {                                                           \
        return type <= 1 && s <= 2 && service_ && service_->getLinkStatus(type, s);                                  \
    }                                                                                                                \
    uint32_t Class::getTransport(uint32_t end) { return service_ ? service_->getTransport(end) : 0; }                \
    uint32_t Class::getLocation() { return service_ ? service_->getLocation() : 0; }                                 \
    uint32_t Class::setScreenVirtualTemperature(uint32_t v) {                                                        \
        return service_ ? service_->setScreenVirtualTemperature(v) : kLyxAVStatusNoDevice;                           \
    }                                                                                                                \
    uint32_t Class::setHDRStaticMetadata(QumbObject* m) {                                                            \
        return service_ ? service_->setHDRStaticMetadata(m) : kLyxAVStatusNoDevice;                                  \
    }                                                                                                                \
    int32_t Class::getLinkQuality() { return service_ ? service_->getLinkQuality() : -3; }                           \
    void Class::copyLinkValue(uint32_t s, uint8_t out[32]) {                                                         \
        if (service_) service_->copyLinkValue(s, out);                                                               \
        else LyxAVAbstractVideoInterface::copyLinkValue(s, out);                                                     \
    }

// The generated provider methods use service_ without a null test. They rely on
// runLinkCommandInternal asking isSourceSupported first, which is false without a service, so they
// should be reached that way. A slice passes start option 0x40000 when the stored timing has the
// split flag, otherwise 0; the simple interface passes 0.
LYX_AV_DEFINE_SERVICE_ROUTES(LyxAVSliceVideoInterface, LyxAVAbstractVideoInterface,
                             (l->data.video.timing.flags & kLyxAVTimingSplit) ? 0x40000u : 0u)
LYX_AV_DEFINE_SERVICE_ROUTES(LyxAVSimpleVideoInterface, LyxAVVideoInterface, 0u)

void LyxAVVideoInterface::free() {
    // Releases the client before the base class frees its own members.
    qumb_release(client_);
    LyxAVAbstractVideoInterface::free();
}

void LyxAVVideoInterface::handleStop(QumbService* provider) {
    // The client holds this interface while the interface holds the client. Unless one reference
    // is dropped at stop, free() would not be reached.
    qumb_release(client_);
    LyxAVAbstractVideoInterface::handleStop(provider);
}

// The base start comes first so that link data is loaded before the client is created. getUnit()
// is virtual and already answers from the subclass's service here. A client that cannot be created
// fails the whole start.
bool LyxAVVideoInterface::handleStart(QumbService* provider) {
    if (!LyxAVAbstractVideoInterface::handleStart(provider)) return false;
    setProperty("LyxAVVideoInterfaceUserInterfaceSupported", QumbTrueValue());
    return LyxAVCreateEPClient(this, new LyxAVVideoInterfaceEPClient(), "lyxav-video-interface-opux",
                               "lyxav-interface-ep", getUnit(), &client_);
}

// A null result makes prepare leave linkID alone.
const uint32_t* LyxAVSliceVideoInterface::getTileLocation() { return service_ ? service_->getTileLocation() : nullptr; }
// Gives 0 when there is no service.
uint32_t LyxAVSliceVideoInterface::getMaxSplitIndex() { return service_ ? service_->getMaxSplitIndex() : 0; }
// Asks about the video link type only, and answers false without a service.
bool LyxAVSimpleVideoInterface::queryProviderSource(uint32_t s) {
    return service_ && service_->queryProviderSource(kLyxAVLinkTypeVideo, s);
}

// The slice has no update: the split display drives its slices' links.
uint32_t LyxAVSimpleVideoInterface::providerUpdateLink(LyxAVLinkRecord* l, uint32_t s) {
    // Update is not among the shared service routes, so it needs its own null test; the fallback
    // is the same answer the base class gives.
    return service_ ? service_->updateLink(l, s, 0) : kQumbUnsupported;
}

// Pastes the number into both names, so each method forwards to the service method of the same
// number.
#define LYX_AV_PASS_THROUGH(N)                                               \
    uint32_t LyxAVSimpleVideoInterface::passThrough##N() {                   \
        return service_ ? service_->passThrough##N() : kLyxAVStatusNoDevice; \
    }
// The same forwarding for methods that take one value and hand it on unchanged.
#define LYX_AV_PASS_THROUGH_VALUE(N)                                          \
    uint32_t LyxAVSimpleVideoInterface::passThrough##N(uint32_t v) {          \
        return service_ ? service_->passThrough##N(v) : kLyxAVStatusNoDevice; \
    }
// Numbers 1 to 3 take no argument and 4 to 9 take one, as the header declares them. Without a
// service these return kLyxAVStatusNoDevice, while the base class versions return
// kQumbUnsupported.
LYX_AV_PASS_THROUGH(1)
LYX_AV_PASS_THROUGH(2)
LYX_AV_PASS_THROUGH(3)
LYX_AV_PASS_THROUGH_VALUE(4)
LYX_AV_PASS_THROUGH_VALUE(5)
LYX_AV_PASS_THROUGH_VALUE(6)
LYX_AV_PASS_THROUGH_VALUE(7)
LYX_AV_PASS_THROUGH_VALUE(8)
LYX_AV_PASS_THROUGH_VALUE(9)
#undef LYX_AV_PASS_THROUGH
#undef LYX_AV_PASS_THROUGH_VALUE

const uint32_t* LyxAVSimpleVideoInterface::getTileLocation() {
    // Together with the tiled display information this decides the tile number that prepare puts
    // into linkID.
    return service_ ? service_->getTileLocation() : nullptr;
}
