// One colour mode offered with a timing: the colour record, its standard
// and the sink's colour volume, optionally with the mode a converter makes
// of it downstream.
#pragma once
#include "display/av/elements/lyx_av_element.h"
#include "display/av/link/lyx_av_link_data.h"

// At most 908, so the score times 1000 fits easily in 32 bits and an own score never reaches the
// next thousand.
uint32_t LyxAVColorScore(const LyxAVVideoColorData& color);

// Holds a reference on the downstream element and on each of the four sink objects, any of which
// may be null; free() drops them.
class LyxAVVideoColorElement : public LyxAVElement {
    QUMB_DECLARE_CLASS(LyxAVVideoColorElement)
public:
    // Returns null when color is null. The record is copied, so the caller's may go away; the
    // objects are retained.
    static LyxAVVideoColorElement* withData(const LyxAVVideoColorData* color, uint32_t standardType,
                                            QumbDictionary* chromaticity, QumbDictionary* whitePoint,
                                            QumbDictionary* luminance, QumbObject* hdrTypes);
    QumbDictionary* copyDictionary() const override;
    bool isEqualToElement(const QumbObject* other, bool compareVirtual) const override;
    bool isEquivalentTo(const QumbObject* other, bool* preferThis) const override;

    virtual uint32_t getDepth() const { return color_.Depth; }
    virtual uint32_t getPixelEncoding() const { return color_.PixelEncoding; }
    virtual uint32_t getDynamicRange() const { return color_.DynamicRange; }
    virtual uint32_t getEOTF() const { return color_.EOTF; }
    virtual uint32_t getColorimetry() const { return color_.Colorimetry; }
    virtual const LyxAVVideoColorData& getColorData() const { return color_; }
    virtual uint32_t getStandardType() const { return standardType_; }
    // This getter and the three after it return the held object without a reference for the
    // caller, or null when withData() was given none.
    virtual QumbDictionary* getChromaticity() const { return chromaticity_; }
    virtual QumbDictionary* getWhitePoint() const { return whitePoint_; }
    virtual QumbDictionary* getDisplayLuminance() const { return luminance_; }
    virtual QumbObject* getHDRStaticMetadataTypes() const { return hdrTypes_; }
    virtual bool hasDownstream() const { return downstream_ != nullptr; }
    // Looks one step down only: a downstream of the downstream is not followed.
    virtual const LyxAVVideoColorElement* getEffectiveElement() const { return downstream_ ? downstream_ : this; }
    virtual void setDownstream(LyxAVVideoColorElement* element);
    virtual bool supportsDSC() const { return (color_.flags & 1) != 0; }
    void free() override;

protected:
    LyxAVVideoColorElement() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    // Leaves out the standard and the virtual flag, which the two public comparisons handle in
    // their own ways.
    bool sameContent(const LyxAVVideoColorElement& other) const;

    LyxAVVideoColorData color_{};
    uint32_t standardType_ = 0;
    LyxAVVideoColorElement* downstream_ = nullptr;
    QumbDictionary* chromaticity_ = nullptr;
    QumbDictionary* whitePoint_ = nullptr;
    QumbDictionary* luminance_ = nullptr;
    QumbObject* hdrTypes_ = nullptr;
};
