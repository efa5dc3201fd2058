// Audio modes a sink accepts and the speaker placements of the CEA-861
// channel allocation codes.
#pragma once
#include "display/av/elements/lyx_av_element.h"
#include "display/av/link/lyx_av_link_data.h"

// Zero means no speaker, so a zeroed layout has all its slots empty. The values run on without
// gaps up to 17 for kLyxAVSpeakerTC; a name put in the middle would renumber those after it.
enum LyxAVSpeaker : uint32_t {
    kLyxAVSpeakerNone = 0,
    kLyxAVSpeakerFL,
    kLyxAVSpeakerFC,
    kLyxAVSpeakerFR,
    kLyxAVSpeakerFLC,
    kLyxAVSpeakerFRC,
    kLyxAVSpeakerRL,
    kLyxAVSpeakerRC,
    kLyxAVSpeakerRR,
    kLyxAVSpeakerRLC,
    kLyxAVSpeakerRRC,
    kLyxAVSpeakerLFE,
    kLyxAVSpeakerFLW,
    kLyxAVSpeakerFRW,
    kLyxAVSpeakerFLH,
    kLyxAVSpeakerFCH,
    kLyxAVSpeakerFRH,
    kLyxAVSpeakerTC,
};

// Ten 32-bit words, two counts and eight speaker slots, make the 40 bytes asserted below. A ninth
// slot or another field stops the build there until the size is revised.
struct LyxAVChannelLayout {
    uint32_t ChannelCount;
    uint32_t ActiveChannelCount;
    uint32_t speakers[8];
};
static_assert(sizeof(LyxAVChannelLayout) == 40);

class LyxAVAudioElement : public LyxAVElement {
    QUMB_DECLARE_CLASS(LyxAVAudioElement)
public:
    // The first 32 bytes of the audio link data.
    static LyxAVAudioElement* withLinkData(const uint8_t* linkData32, uint32_t streamSampleRate,
                                           uint32_t maxChannelCount, bool isVirtual);
    static LyxAVAudioElement* withFormat(uint32_t format, uint32_t sampleRate, uint32_t maxChannelCount,
                                         bool isVirtual);
    static QumbArray* copyBasicElements(bool isVirtual);
    static QumbArray* copyElementsForFormat(uint32_t format);

    QumbDictionary* copyDictionary() const override;
    bool isEqualToElement(const QumbObject* other, bool compareVirtual) const override;
    // Having no score, virtual or not, makes the base copyDictionary() leave out the Score key.
    bool hasScore() const override { return false; }
    bool isEquivalentTo(const QumbObject* other, bool* preferThis) const override;
    void free() override;

    // Refers into the element itself, so the reference lasts no longer than the element does.
    const LyxAVAudioLinkData& linkData() const { return data_; }
    uint32_t getMaxChannelCount() const { return maxChannels_; }
    uint32_t getStreamSampleRate() const { return streamRate_; }
    // Null until layouts are set; the caller gets no reference of its own.
    QumbArray* getChannelLayouts() const { return layouts_; }
    void setChannelLayouts(QumbArray* layouts);

protected:
    LyxAVAudioElement() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    LyxAVAudioLinkData data_{};  // only the first 32 bytes are kept
    QumbArray* layouts_ = nullptr;
    uint32_t maxChannels_ = 0;
    uint32_t streamRate_ = 0;
};

// Unlike the audio format, this class keeps the base hasScore(), so a layout that is not virtual
// reports a score.
class LyxAVAudioChannelLayoutElement : public LyxAVElement {
    QUMB_DECLARE_CLASS(LyxAVAudioChannelLayoutElement)
public:
    static LyxAVAudioChannelLayoutElement* withChannelAllocation(uint32_t code);
    // Replaces the base isEqualTo(), which would forward to isEqualToElement() with the virtual
    // flag compared.
    bool isEqualTo(const QumbObject* other) const override;
    bool isEqualToElement(const QumbObject* other, bool compareVirtual) const override;
    bool isEquivalentTo(const QumbObject* other, bool* preferThis) const override;
    QumbDictionary* copyDictionary() const override;
    const LyxAVChannelLayout& layout() const { return layout_; }
    uint32_t getChannelAllocation() const { return allocation_; }

protected:
    LyxAVAudioChannelLayoutElement() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    LyxAVChannelLayout layout_{};
    uint32_t allocation_ = 0;
};
