// One video timing offered to the host: the timing record, the colour
// modes valid with it, where it came from, and optionally the timing a
// converter makes of it downstream.
#pragma once
#include "display/av/elements/lyx_av_element.h"
#include "display/av/link/lyx_av_link_data.h"

// Keeps one timing record together with its colour modes, and can build it from a descriptor, a
// short ID, a standard look-up or ready data. Callers use the static with functions, which give
// back null on bad input; the getters then read the stored record. Two lists of colour element IDs
// refer to the colour-mode list, so they have to be kept in step with it. Equivalence and score
// rank timings against each other, and a downstream element, once set, stands in for this one
// through getEffectiveElement.
class LyxAVVideoColorElement;

enum LyxAVTimingType : uint32_t {
    kLyxAVTimingEstablished = 0,
    kLyxAVTimingStandardID = 1,
    kLyxAVTimingFormula = 2,
    kLyxAVTimingDetailed = 3,
    kLyxAVTimingShortID = 4,
};

// Single bits, combined with OR and handed to computeScore. kLyxAVScorePreferred with
// kLyxAVScoreMatchingRate gives 11124 for 1920x1080 at 60 Hz, while no flags give 184.
enum LyxAVTimingScoreFlags : uint32_t {
    kLyxAVScoreFlag1 = 1,
    kLyxAVScoreFlag2 = 2,
    kLyxAVScoreMatchingRate = 4,
    kLyxAVScoreFlag8 = 8,
    kLyxAVScorePreferred = 16,
    kLyxAVScoreFlag32 = 32,
};

// "av_refresh_rate_threshold" (thousandths of a hertz) in 16.16 hertz.
uint32_t LyxAVRefreshRateThreshold();
// Takes the rate in 16.16 hertz: 3928227 (59.94 Hz) is fractional, 60 << 16 is not.
bool LyxAVIsFractionalRate(uint32_t verticalRate);

class LyxAVVideoTimingElement : public LyxAVElement {
    QUMB_DECLARE_CLASS(LyxAVVideoTimingElement)
public:
    static LyxAVVideoTimingElement* withTiming(const LyxAVVideoTimingData& timing, uint32_t standardType,
                                               uint32_t timingStandard);
    // The refresh is in 16.16 hertz. With timing standard 0 a failed look-up still yields an
    // element whose sizes are zero, so a non-null result does not prove that a timing was found.
    static LyxAVVideoTimingElement* withTimingStandard(uint32_t hActive, uint32_t vActive, uint32_t refresh,
                                                       uint32_t timingType, uint32_t timingStandard,
                                                       int32_t blankingClass);
    // With wholeRate false, a code such as 16 gives its fractional rate, 59.94 Hz instead of 60.
    static LyxAVVideoTimingElement* withCEAShortID(uint32_t vic, bool wholeRate);
    // Null when the clock is zero or when the blanking is too short to hold front porch and sync.
    static LyxAVVideoTimingElement* withDetailedTimingDescriptor(const uint8_t* descriptor, uint32_t standardType);
    static LyxAVVideoTimingElement* withElementReplacingHorizontalTimingAxis(const LyxAVVideoTimingElement* upstream,
                                                                             const LyxAVTimingAttributes& horizontal,
                                                                             uint32_t pixelClock);
    static LyxAVVideoTimingElement* withElement(const LyxAVVideoTimingElement* other);

    QumbDictionary* copyDictionary() const override;
    bool isEqualToElement(const QumbObject* other, bool compareVirtual) const override;
    // Looser than isEqualToElement: 60 Hz and 59.94 Hz versions of one size can match. preferThis,
    // which may be null, receives whether this element is the one to keep.
    bool isEquivalentTo(const QumbObject* other, bool* preferThis) const override;

    // Appends without looking for duplicates: one mode merged with two gives three, even when one
    // of them is in both lists.
    virtual void mergeColorModes(const LyxAVVideoTimingElement* other);
    // Drops a mode that needs DSC here when the other timing offers it without DSC, and prunes the
    // DSC list to match.
    virtual bool removeCoveredColorModes(const LyxAVVideoTimingElement* other);
    virtual bool initWithType(uint32_t timingType, uint32_t standardType, uint32_t timingStandard);
    virtual bool initWithTiming(const LyxAVVideoTimingData& timing, uint32_t standardType, uint32_t timingStandard);
    virtual bool initWithDetailedTimingDescriptor(const uint8_t* descriptor, uint32_t standardType);
    virtual bool initWithTimingStandard(uint32_t hActive, uint32_t vActive, uint32_t refresh, uint32_t timingType,
                                        uint32_t timingStandard, int32_t blankingClass);
    virtual bool initWithCEAShortID(uint32_t vic, bool wholeRate);
    virtual bool initWithElementData(const LyxAVVideoTimingElement* upstream, const LyxAVTimingAttributes& horizontal,
                                     uint32_t pixelClock);
    virtual bool initWithElement(const LyxAVVideoTimingElement* other);
    virtual void setColorModes(QumbArray* modes);

    uint64_t getActiveSize() const;
    uint64_t getTotalSize() const;
    uint32_t getTotal(uint32_t axis) const { return axisOf(axis).Total; }
    uint32_t getActive(uint32_t axis) const { return axisOf(axis).Active; }
    uint32_t getBackPorch(uint32_t axis) const { return axisOf(axis).BackPorch; }
    uint32_t getFrontPorch(uint32_t axis) const { return axisOf(axis).FrontPorch; }
    uint32_t getSyncWidth(uint32_t axis) const { return axisOf(axis).SyncWidth; }
    uint32_t getPreciseSyncRate(uint32_t axis) const { return axisOf(axis).SyncRate; }
    // Adding half a hertz and clearing the fraction rounds to the nearest whole rate, still in
    // 16.16: 59.94 Hz (0x3BF0A3) becomes 0x3C0000, 60 Hz. Use getPreciseSyncRate where 59.94 and
    // 60 must stay apart.
    uint32_t getSyncRate(uint32_t axis) const { return (axisOf(axis).SyncRate + 0x8000) & ~0xffffu; }
    uint32_t getSyncPolarity(uint32_t axis) const { return axisOf(axis).SyncPolarity; }
    uint32_t getPixelRepetition(uint32_t axis) const { return axisOf(axis).PixelRepetition; }
    uint32_t getPixelClock(uint32_t* tolerance = nullptr) const;
    uint32_t getActivePixelRate() const;
    uint32_t getPreciseAspectRatio() const;
    // A code and not a quotient: 1920x1080 carries 15 and 1024x768 carries 11.
    uint32_t getAspectRatio() const { return timing_.aspectRatio; }
    bool isInterlaced() const { return (timing_.flags & kLyxAVTimingInterlaced) != 0; }
    // Lends the element's own array without adding a reference, so the caller must not release it.
    QumbArray* getColorModes() const { return colorModes_; }
    const LyxAVVideoTimingData& getTimingData() const { return timing_; }
    uint32_t getStandardType() const { return standardType_; }
    bool isSplit() const;
    void setSplit(bool split);
    void setScanInformation(uint32_t scan);
    uint32_t getScanInformation() const { return timing_.scanInformation; }
    // The flag is passed on to the downstream element but the rank stays here. Clearing the flag
    // also resets the rank to 0, whatever rank is passed.
    void setPreferred(bool preferred, uint32_t rank);
    bool isPreferred() const { return preferred_; }
    uint32_t getPreferenceRank() const { return preferenceRank_; }
    bool isCEATiming() const;
    uint32_t getTimingType() const { return timingType_; }
    uint32_t getTimingStandard() const { return timingStandard_; }
    uint32_t getCEAShortID() const { return ceaShortID_; }
    void setPromoted(bool promoted);
    bool isPromoted() const { return promoted_; }
    bool isFractionalRate() const { return LyxAVIsFractionalRate(timing_.vertical.SyncRate); }
    // A virtual element accepts every encoding, whatever mask is stored, so the tests below see
    // all bits set for it.
    uint32_t getValidPixelEncodings() const { return isVirtual_ ? 0xffffffffu : validPixelEncodings_; }
    void setValidPixelEncodings(uint32_t mask);
    void setPixelEncodingValid(uint32_t encoding, bool valid);
    bool supportsYCbCr420() const { return (getValidPixelEncodings() & 2) != 0; }
    // Needs bit 1 and no other, which means a virtual element does not qualify.
    bool supportsOnlyYCbCr420() const { return getValidPixelEncodings() == 2; }
    QumbArray* getUnsafeColorElementIDs() const { return unsafeIDs_; }
    void setUnsafeColorElementIDs(QumbArray* ids);
    bool isDSCRequiredForColorElement(const LyxAVVideoColorElement* color) const;
    QumbArray* getDSCRequiredColorElementIDs() const { return dscIDs_; }
    void setDSCRequiredColorElementIDs(QumbArray* ids);
    bool hasDownstream() const { return downstream_ != nullptr; }
    // Follows one link only and does not return null; without a downstream it is the element
    // itself.
    const LyxAVVideoTimingElement* getEffectiveElement() const { return downstream_ ? downstream_ : this; }
    void setDownstream(LyxAVVideoTimingElement* element);

    void computeScore(uint32_t flags);
    uint32_t getScoreFlags() const { return scoreFlags_; }
    void free() override;

protected:
    LyxAVVideoTimingElement() = default;
    // The constructor is protected, so qumb_create needs friendship to build an instance.
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    // Any value other than kLyxAVAxisVertical reads the horizontal axis; a bad axis is not
    // reported.
    const LyxAVTimingAttributes& axisOf(uint32_t axis) const {
        return axis == kLyxAVAxisVertical ? timing_.vertical : timing_.horizontal;
    }
    void deriveAspectRatio();
    bool createArrays();
    QumbArray* filterColorElementIDs(QumbArray* ids, QumbArray* modes) const;

    LyxAVVideoTimingData timing_{};
    QumbArray* colorModes_ = nullptr;
    QumbArray* unsafeIDs_ = nullptr;
    QumbArray* dscIDs_ = nullptr;
    // Bits 0 to 12 without bit 1, so YCbCr 4:2:0 is off until a setter turns it on.
    uint32_t validPixelEncodings_ = 0x1ffd;
    uint32_t standardType_ = 0;
    bool preferred_ = false;
    uint32_t preferenceRank_ = 0;
    bool promoted_ = false;
    uint32_t timingType_ = 0;
    LyxAVVideoTimingElement* downstream_ = nullptr;
    uint32_t timingStandard_ = 0;
    uint32_t ceaShortID_ = 0;
    uint32_t scoreFlags_ = 0;
};
