/*
 * Ranks, compares and exports colour modes. withData() copies the colour record, retains the
 * objects that describe the sink and computes a score; setDownstream() later attaches the mode a
 * converter produces and scores the pair anew. Equality and equivalence both build on
 * sameContent(). The retained objects are released in free(), which hands over to the base class
 * last.
 */
#include "display/av/elements/lyx_av_color_element.h"

#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/value/lyx_av_value_set.h"

QUMB_DEFINE_CLASS(LyxAVVideoColorElement, LyxAVElement)

namespace {

// Depth outweighs the other two parts: its steps are at least 200, while encoding and colorimetry
// together add at most 108. A depth with no case of its own, such as 8, gets 200.
uint32_t depthScore(uint32_t depth) {
    switch (depth) {
        case 6: return 0;
        case 10: return 400;
        case 12: return 600;
        case 16: return 800;
        default: return 200;
    }
}

uint32_t encodingScore(uint32_t encoding) {
    // Indexed by the encoding value. Unequal scores are at least 10 apart, more than the 8 that
    // colorimetry can add. The size check gives values past the table 0.
    static constexpr uint8_t kScores[] = {40, 0, 20, 30, 100, 90, 10, 10, 60, 50, 50, 70, 80};
    return encoding < sizeof kScores ? kScores[encoding] : 0;
}

uint32_t colorimetryScore(uint32_t colorimetry) {
    static constexpr uint8_t kScores[] = {1, 2, 5, 5, 3, 4, 7, 7, 0, 7, 2, 8, 8, 4, 6, 6, 0};
    return colorimetry < sizeof kScores ? kScores[colorimetry] : 0;
}

// Same object, or equal; a null here against a value there is unequal.
bool sameObject(const QumbObject* a, const QumbObject* b) {
    if (a == b) return true;
    return a && b && a->isEqualTo(b);
}

// Does not release what the field held, so it fits only a field that is null.
template <class T>
void retainInto(T*& field, T* value) {
    if (value) value->retain();
    field = value;
}

}  // namespace

uint32_t LyxAVColorScore(const LyxAVVideoColorData& c) {
    return depthScore(c.Depth) + encodingScore(c.PixelEncoding) + colorimetryScore(c.Colorimetry);
}

LyxAVVideoColorElement* LyxAVVideoColorElement::withData(const LyxAVVideoColorData* color, uint32_t standardType,
                                                         QumbDictionary* chromaticity, QumbDictionary* whitePoint,
                                                         QumbDictionary* luminance, QumbObject* hdrTypes) {
    LyxAVVideoColorElement* e = qumb_create<LyxAVVideoColorElement>("lyx_av_color_element");
    if (!color) {
        e->release();
        return nullptr;
    }
    retainInto(e->chromaticity_, chromaticity);
    retainInto(e->whitePoint_, whitePoint);
    retainInto(e->luminance_, luminance);
    retainInto(e->hdrTypes_, hdrTypes);
    e->color_ = *color;
    e->standardType_ = standardType;
    // Depth 10, encoding 4 and colorimetry 9 give 400 + 100 + 7 = 507, stored as 507999. The 999
    // puts a direct mode above a converted one with the same result.
    e->score_ = LyxAVColorScore(*color) * 1000 + 999;
    return e;
}

void LyxAVVideoColorElement::free() {
    qumb_release(downstream_);
    qumb_release(chromaticity_);
    qumb_release(whitePoint_);
    qumb_release(luminance_);
    qumb_release(hdrTypes_);
    LyxAVElement::free();
}

void LyxAVVideoColorElement::setDownstream(LyxAVVideoColorElement* element) {
    LyxAVVideoColorElement* old = downstream_;
    // The old element is released only after the new one is retained, so setting the same element
    // again cannot free it midway. Passing null or the element itself leaves no downstream.
    downstream_ = nullptr;
    if (element && element != this) retainInto(downstream_, element);
    if (old) old->release();
    // With a scored downstream, its result counts in thousands and the own mode breaks ties: a
    // downstream score of 507999 and an own score of 307 give 507307.
    uint32_t own = LyxAVColorScore(color_);
    if (!downstream_) score_ = own * 1000 + 999;
    else score_ = own + (downstream_->hasScore() ? downstream_->getScore() - 999 : uint32_t(-999));
}

bool LyxAVVideoColorElement::sameContent(const LyxAVVideoColorElement& other) const {
    // Luminance and HDR types are not compared, so modes that differ only there count as the same.
    return LyxAVColorDiff(other.color_, color_) == 0 && sameObject(chromaticity_, other.chromaticity_) &&
           sameObject(whitePoint_, other.whitePoint_) && sameObject(downstream_, other.downstream_);
}

bool LyxAVVideoColorElement::isEqualToElement(const QumbObject* other, bool compareVirtual) const {
    const LyxAVVideoColorElement* o = qumb_cast<LyxAVVideoColorElement>(other);
    if (!o || !sameContent(*o) || standardType_ != o->standardType_) return false;
    return !compareVirtual || isVirtual_ == o->isVirtual_;
}

bool LyxAVVideoColorElement::isEquivalentTo(const QumbObject* other, bool* preferThis) const {
    const LyxAVVideoColorElement* o = qumb_cast<LyxAVVideoColorElement>(other);
    if (!o || !sameContent(*o)) return false;
    // Written only for an equivalent pair. With equal flags and standards it becomes false, which
    // favours the other element.
    if (preferThis) {
        // A real mode beats a made-up one either way round; else the higher standard.
        if (isVirtual_ != o->isVirtual_) *preferThis = !isVirtual_;
        else *preferThis = standardType_ > o->standardType_;
    }
    return true;
}

QumbDictionary* LyxAVVideoColorElement::copyDictionary() const {
    QumbDictionary* d = LyxAVElement::copyDictionary();
    if (!d) return nullptr;
    LyxAVDictionarySetNumber(d, "ElementType", kLyxAVElementVideoColor);
    LyxAVDictionarySetData(d, "ElementData", &color_, sizeof color_);
    LyxAVDictionarySetNumber(d, "Depth", color_.Depth);
    LyxAVDictionarySetNumber(d, "PixelEncoding", color_.PixelEncoding);
    LyxAVDictionarySetNumber(d, "DynamicRange", color_.DynamicRange);
    LyxAVDictionarySetNumber(d, "EOTF", color_.EOTF);
    LyxAVDictionarySetNumber(d, "Colorimetry", color_.Colorimetry);
    LyxAVDictionarySetNumber(d, "SupportsDSC", supportsDSC() ? 1 : 0);
    LyxAVDictionarySetNumber(d, "StandardType", standardType_);
    if (downstream_) LyxAVDictionarySetObject(d, "DownstreamFormat", downstream_->copyDictionary());
    if (chromaticity_) d->setObject("Chromaticity", chromaticity_);
    if (whitePoint_) d->setObject("WhitePoint", whitePoint_);
    if (luminance_) d->setObject("DisplayLuminance", luminance_);
    if (hdrTypes_) d->setObject("HDRStaticMetadataTypes", hdrTypes_);
    return d;
}
