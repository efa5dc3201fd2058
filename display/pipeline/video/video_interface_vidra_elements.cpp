// The display's elements as the pipeline reads them, its attributes and
// the link values and attribute setters relayed to the AV interface.
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/video/video_interface_vidra.h"
#include "display/runtime/object/qumb_values.h"

namespace GLB {

namespace {
constexpr uint32_t kUpstream = kLyxAVSourceUpstream;

// The copy starts with one reference that goes to the caller. set_current and drop_lists each
// release the copies they were given, so nothing here keeps the pointer.
TimingElement* copy_timing(const LyxAVVideoTimingElement& t) {
    auto* copy = new TimingElement();
    copy->init();
    copy->id = uint32_t(t.getID());
    copy->refreshRate = t.getSyncRate(kLyxAVAxisVertical);
    copy->activeWidth = t.getActive(kLyxAVAxisHorizontal);
    copy->activeHeight = t.getActive(kLyxAVAxisVertical);
    copy->totals[0] = t.getTotal(kLyxAVAxisHorizontal);
    copy->totals[1] = t.getTotal(kLyxAVAxisVertical);
    copy->splitLink = t.isSplit();
    // The active size is stored a second time with the height first and the width second: 1920 by
    // 1080 gives values 1080, 1920.
    copy->values[0] = copy->activeHeight;
    copy->values[1] = copy->activeWidth;
    // The score is copied even when the element has none. A reader has to look at valid before it
    // compares priorities.
    copy->priority = t.getScore();
    copy->valid = t.hasScore();
    return copy;
}

ColorElement* copy_colour(const LyxAVVideoColorElement& c) {
    auto* copy = new ColorElement();
    copy->init();
    copy->id = uint32_t(c.getID());
    copy->encoding = c.getPixelEncoding();
    copy->dynamicRange = c.getDynamicRange();
    copy->colorimetry = c.getColorimetry();
    copy->depth = c.getDepth();
    // Both depth fields come from the same getDepth() value, so they agree in each copy.
    copy->bitsPerComponent = c.getDepth();
    copy->priority = c.getScore();
    copy->valid = c.hasScore();
    return copy;
}

// Takes over the caller's reference to value and releases the one held by the slot. Borrowed
// elements must therefore be retained before the call, while fresh copies are passed as they are.
// A null value just empties the slot.
template <class T>
void replace(T** slot, T* value) {
    if (*slot) (*slot)->release();
    *slot = value;
}

// A 16.16 number of a dictionary as a float.
bool coordinate(const QumbDictionary* d, const char* key, float* out) {
    // A missing dictionary, a missing key or a value of another type gives false and leaves out
    // untouched. A stored 32768 reads as 0.5.
    auto* n = d ? qumb_cast<QumbNumber>(d->getObject(key)) : nullptr;
    if (!n) return false;
    *out = float(uint32_t(n->getValue())) / 65536.0f;
    return true;
}

// X may already be written when Y turns out to be missing, so the caller reads into scratch space
// and checks the result first.
bool point(const QumbDictionary* d, float* xy) { return coordinate(d, "X", xy) && coordinate(d, "Y", xy + 1); }
}  // namespace

// The pipeline's records of an element stay while the element does.
void VideoInterfaceVidra::set_current(LyxAVVideoColorElement* colour, LyxAVVideoTimingElement* timing) {
    // Elements are compared by pointer. Setting the same element again keeps its copy, so a record
    // handed out by current_color_element() is not replaced.
    if (colour != colour_) {
        if (colour) colour->retain();
        replace(&colour_, colour);
        replace(&colourCopy_, colour ? copy_colour(*colour) : nullptr);
    }
    if (timing != timing_) {
        // The element is borrowed from a list that may go away before it does, so timing_ needs a
        // reference of its own.
        if (timing) timing->retain();
        replace(&timing_, timing);
        replace(&timingCopy_, timing ? copy_timing(*timing) : nullptr);
    }
    // A null timing leaves the last rate in place, and the rate is read again even when the
    // element has not changed.
    if (timing) {
        const uint32_t rate = timing->getSyncRate(kLyxAVAxisVertical);
        // Rates up to 0xFFFF are taken as whole numbers and moved to 16.16, so 60 becomes
        // 0x3C0000. Larger values count as 16.16 already and are kept.
        timingRate_ = rate <= 0xFFFF ? rate << 16 : rate;
    }
}

void VideoInterfaceVidra::copy_lists_gated() {
    // Releases the records element() gave out earlier. The caller must have set vidra_, which is
    // used here without a check.
    drop_lists();
    const QumbArray* lists[2] = {vidra_->copyTimingElements(), vidra_->copyColorElements()};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t count = lists[k] ? lists[k]->getCount() : 0;
        if (!count) continue;
        // Sized for the whole list, but entries of another type are skipped. listCounts_ counts
        // only the filled slots, which sit together at the front, and the other methods go by it.
        lists_[k] = new RefCounted*[count];
        for (uint32_t i = 0; i < count; ++i) {
            QumbObject* o = lists[k]->getObject(i);
            auto* t = k == 0 ? qumb_cast<LyxAVVideoTimingElement>(o) : nullptr;
            auto* c = k == 1 ? qumb_cast<LyxAVVideoColorElement>(o) : nullptr;
            if (t) lists_[k][listCounts_[k]++] = copy_timing(*t);
            if (c) lists_[k][listCounts_[k]++] = copy_colour(*c);
        }
    }
}

// Running this on empty lists changes nothing: the counts are 0 and delete[] accepts null.
void VideoInterfaceVidra::drop_lists() {
    for (uint32_t k = 0; k < 2; ++k) {
        for (uint32_t i = 0; i < listCounts_[k]; ++i) lists_[k][i]->release();
        delete[] lists_[k];
        lists_[k] = nullptr;
        listCounts_[k] = 0;
    }
}

// The records live until the display offers others (a plug) or goes.
uint32_t VideoInterfaceVidra::element_count(bool colour) {
    return gated([this, colour] { return listCounts_[colour ? 1 : 0]; });
}

RefCounted* VideoInterfaceVidra::element(bool colour, uint32_t index) {
    // The gated action returns only a number, so the pointer comes out through the captured
    // reference. An index past the count gives null, and no reference is added for the caller.
    RefCounted* e = nullptr;
    gated([this, colour, index, &e] {
        const uint32_t k = colour ? 1 : 0;
        e = index < listCounts_[k] ? lists_[k][index] : nullptr;
        return 0u;
    });
    return e;
}

TimingElement* VideoInterfaceVidra::current_timing_element() {
    TimingElement* t = nullptr;
    gated([this, &t] {
        t = timingCopy_;
        return 0u;
    });
    return t;
}

ColorElement* VideoInterfaceVidra::current_color_element() {
    ColorElement* c = nullptr;
    gated([this, &c] {
        c = colourCopy_;
        return 0u;
    });
    return c;
}

QumbArray* VideoInterfaceVidra::copy_element_list(bool colour) {
    QumbArray* copy = nullptr;
    gated([this, colour, &copy] {
        // The array holds the AV interface's own elements, not the pipeline's copies that
        // element() returns. Without an interface the result is null.
        const QumbArray* list = !vidra_ ? nullptr : colour ? vidra_->copyColorElements() : vidra_->copyTimingElements();
        if (list) copy = QumbArray::create(list);
        return 0u;
    });
    return copy;
}

uint32_t VideoInterfaceVidra::link_query() {
    // Gives kNoLink until both elements are chosen and the upstream link reports itself up.
    return gated(
        [this] { return colour_ && timing_ && av_link_ready() ? uint32_t(vidra_->getLinkQuality()) : kNoLink; });
}

uint32_t VideoInterfaceVidra::timing_record(uint8_t* out) {
    return gated([this, out] {
        // On refusal out is left as it was, so the caller must check the result before reading it.
        if (!vidra_ || !modeFlag_ || !out) return kNoAVLink;
        vidra_->copyLinkValue(kUpstream, out);
        return 0u;
    });
}

uint32_t VideoInterfaceVidra::link_bits_per_pixel(uint16_t* out) {
    return gated([this, out] {
        if (!vidra_ || !modeFlag_ || !out) return kNoAVLink;
        *out = vidra_->getDSCBitsPerPixel(kUpstream);
        return 0u;
    });
}

uint32_t VideoInterfaceVidra::set_link_record(const uint8_t* record) {
    return gated([this, record] {
        if (!vidra_ || !modeFlag_ || !record) return kNoAVLink;
        return vidra_->setDSCParameters(record, kUpstream);
    });
}

QumbObject* VideoInterfaceVidra::copy_display_property(const char* name) {
    QumbObject* value = nullptr;
    gated([this, name, &value] {
        // This one property can be read before modeFlag_ is set; other names give null until then.
        // The name goes straight to strcmp and must not be null.
        const bool always = !__builtin_strcmp(name, "DisplayAttributes");
        if (vidra_ && (always || modeFlag_)) value = vidra_->copyProperty(name);
        return 0u;
    });
    return value;
}

bool VideoInterfaceVidra::chromaticities(bool hdr, float* primaries, float* white) {
    QumbObject* attributes = copy_display_property("DisplayAttributes");
    auto* d = qumb_cast<QumbDictionary>(attributes);
    auto* chroma =
        d ? qumb_cast<QumbDictionary>(d->getObject(hdr ? "DolbyVisionChromaticity" : "Chromaticity")) : nullptr;
    auto* whitePoint =
        d ? qumb_cast<QumbDictionary>(d->getObject(hdr ? "DolbyVisionWhitePoint" : "DefaultWhitePoint")) : nullptr;
    // Entries 0 to 5 hold the X and Y of red, green and blue, and 6 and 7 the white point. The
    // outputs are written only after all eight are read, so a partial set never reaches the
    // caller.
    float values[8];
    bool ok = chroma && point(whitePoint, values + 6);
    const char* keys[3] = {"Red", "Green", "Blue"};
    for (uint32_t i = 0; ok && i < 3; ++i)
        ok = point(qumb_cast<QumbDictionary>(chroma->getObject(keys[i])), values + 2 * i);
    if (ok && primaries && white) {
        __builtin_memcpy(primaries, values, 6 * sizeof(float));
        __builtin_memcpy(white, values + 6, 2 * sizeof(float));
    }
    // The inner dictionaries belong to attributes, so it is released only after the last of them
    // has been read.
    if (attributes) attributes->release();
    return ok;
}

void VideoInterfaceVidra::set_link_parameter(uint32_t value) {
    gated([this, value] {
        // Kept even with no display plugged, because start_link_gated sends the stored value at
        // each link start.
        linkParameter_ = value;
        if (vidra_ && plugged_) vidra_->setScreenVirtualTemperature(value);
        return 0u;
    });
}

uint32_t VideoInterfaceVidra::forward_value(uint32_t value) {
    return gated([this, value] { return vidra_ && modeFlag_ ? vidra_->passThrough6(value) : 0u; });
}

void VideoInterfaceVidra::set_link_flag(uint32_t which, bool on) {
    gated([this, which, on] {
        // Selectors 0, 1 and 2 go to passThrough4, passThrough7 and passThrough9. Others are
        // ignored, as is any call while the link is down.
        if (!av_link_ready() || which > 2) return 0u;
        if (which == 0) return vidra_->passThrough4(on);
        return which == 1 ? vidra_->passThrough7(on) : vidra_->passThrough9(on);
    });
}

void VideoInterfaceVidra::set_link_level(uint16_t level) {
    // Nothing is stored here, unlike in set_link_parameter: a level given while the link is down
    // is lost and a later start does not send it.
    gated([this, level] { return av_link_ready() ? vidra_->passThrough8(level) : 0u; });
}

void VideoInterfaceVidra::set_link_byte(uint8_t value) {
    gated([this, value] { return av_link_ready() ? vidra_->passThrough5(value) : 0u; });
}

}  // namespace GLB
