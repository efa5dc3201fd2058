/*
 * Builds the elements that describe an audio format and the channel layouts that go with them.
 * Audio elements all come from withLinkData, which copies a 32-byte link record and derives
 * whatever stream rate or channel limit the caller leaves at zero; the other audio factories
 * prepare such a record and end up there. Layout elements expand a CEA-861 allocation code into
 * speaker slots through a table. Both types compare by content, counting the virtual flag only on
 * request, and describe themselves in dictionaries.
 */
#include "display/av/elements/lyx_av_audio_element.h"

#include <string.h>

#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/value/lyx_av_value_set.h"

QUMB_DEFINE_CLASS(LyxAVAudioElement, LyxAVElement)
QUMB_DEFINE_CLASS(LyxAVAudioChannelLayoutElement, LyxAVElement)

namespace {

constexpr uint32_t kLPCM = 1, kAC3 = 2;
// Formats whose link rate differs from the audio rate: 13 to 15 run at four times it, 16 to 20 at
// one of two fixed rates. They also default to 8 channels.
bool compressedFamily(uint32_t format) { return format >= 13 && format <= 20; }

// CEA-861 channel allocation codes 0x00 to 0x31: the speaker of each slot,
// slot 0 first (FL, FR, LFE, FC, then the rear and the two last slots).
constexpr uint8_t X = kLyxAVSpeakerNone, FL = kLyxAVSpeakerFL, FR = kLyxAVSpeakerFR, LFE = kLyxAVSpeakerLFE,
                  FC = kLyxAVSpeakerFC, RL = kLyxAVSpeakerRL, RR = kLyxAVSpeakerRR, RC = kLyxAVSpeakerRC,
                  RLC = kLyxAVSpeakerRLC, RRC = kLyxAVSpeakerRRC, FLC = kLyxAVSpeakerFLC, FRC = kLyxAVSpeakerFRC,
                  FCH = kLyxAVSpeakerFCH, TC = kLyxAVSpeakerTC, FLH = kLyxAVSpeakerFLH, FRH = kLyxAVSpeakerFRH,
                  FLW = kLyxAVSpeakerFLW, FRW = kLyxAVSpeakerFRW;

// The row number is the allocation code, so rows can't be moved. Gaps matter too: code 2 leaves
// slot 2 empty and puts FC in slot 3, because a speaker keeps its slot whether or not its
// neighbours are present.
constexpr uint8_t kAllocations[50][8] = {
    {FL, FR, X, X, X, X, X, X},         {FL, FR, LFE, X, X, X, X, X},        {FL, FR, X, FC, X, X, X, X},
    {FL, FR, LFE, FC, X, X, X, X},      {FL, FR, X, X, RC, X, X, X},         {FL, FR, LFE, X, RC, X, X, X},
    {FL, FR, X, FC, RC, X, X, X},       {FL, FR, LFE, FC, RC, X, X, X},      {FL, FR, X, X, RL, RR, X, X},
    {FL, FR, LFE, X, RL, RR, X, X},     {FL, FR, X, FC, RL, RR, X, X},       {FL, FR, LFE, FC, RL, RR, X, X},
    {FL, FR, X, X, RL, RR, RC, X},      {FL, FR, LFE, X, RL, RR, RC, X},     {FL, FR, X, FC, RL, RR, RC, X},
    {FL, FR, LFE, FC, RL, RR, RC, X},   {FL, FR, X, X, RL, RR, RLC, RRC},    {FL, FR, LFE, X, RL, RR, RLC, RRC},
    {FL, FR, X, FC, RL, RR, RLC, RRC},  {FL, FR, LFE, FC, RL, RR, RLC, RRC}, {FL, FR, X, X, X, X, FLC, FRC},
    {FL, FR, LFE, X, X, X, FLC, FRC},   {FL, FR, X, FC, X, X, FLC, FRC},     {FL, FR, LFE, FC, X, X, FLC, FRC},
    {FL, FR, X, X, RC, X, FLC, FRC},    {FL, FR, LFE, X, RC, X, FLC, FRC},   {FL, FR, X, FC, RC, X, FLC, FRC},
    {FL, FR, LFE, FC, RC, X, FLC, FRC}, {FL, FR, X, X, RL, RR, FLC, FRC},    {FL, FR, LFE, X, RL, RR, FLC, FRC},
    {FL, FR, X, FC, RL, RR, FLC, FRC},  {FL, FR, LFE, FC, RL, RR, FLC, FRC}, {FL, FR, X, FC, RL, RR, FCH, X},
    {FL, FR, LFE, FC, RL, RR, FCH, X},  {FL, FR, X, FC, RL, RR, X, TC},      {FL, FR, LFE, FC, RL, RR, X, TC},
    {FL, FR, X, X, RL, RR, FLH, FRH},   {FL, FR, LFE, X, RL, RR, FLH, FRH},  {FL, FR, X, X, RL, RR, FLW, FRW},
    {FL, FR, LFE, X, RL, RR, FLW, FRW}, {FL, FR, X, FC, RL, RR, RC, TC},     {FL, FR, LFE, FC, RL, RR, RC, TC},
    {FL, FR, X, FC, RL, RR, RC, FCH},   {FL, FR, LFE, FC, RL, RR, RC, FCH},  {FL, FR, X, FC, RL, RR, FCH, TC},
    {FL, FR, LFE, FC, RL, RR, FCH, TC}, {FL, FR, X, FC, RL, RR, FLH, FRH},   {FL, FR, LFE, FC, RL, RR, FLH, FRH},
    {FL, FR, X, FC, RL, RR, FLW, FRW},  {FL, FR, LFE, FC, RL, RR, FLW, FRW},
};

// Looks up by speaker code, not by slot, so the names must stay in the order of the kLyxAVSpeaker
// values. A code past the end gives "Unknown".
const char* speakerName(uint32_t code) {
    static constexpr const char* kNames[] = {"None",
                                             "Front Left",
                                             "Front Center",
                                             "Front Right",
                                             "Front Left Center",
                                             "Front Right Center",
                                             "Rear Left",
                                             "Rear Center",
                                             "Rear Right",
                                             "Rear Left Center",
                                             "Rear Right Center",
                                             "Low Frequency Effects",
                                             "Front Left Wide",
                                             "Front Right Wide",
                                             "Front Left High",
                                             "Front Center High",
                                             "Front Right High",
                                             "Top Center"};
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "Unknown";
}

}  // namespace

// The pointer must give 32 readable bytes, which are copied, so the caller's buffer may go
// afterwards. A null pointer returns null. Zero for streamRate or maxChannels means derive it from
// the record.
LyxAVAudioElement* LyxAVAudioElement::withLinkData(const uint8_t* linkData32, uint32_t streamRate, uint32_t maxChannels,
                                                   bool isVirtual) {
    if (!linkData32) return nullptr;
    LyxAVAudioElement* e = qumb_create<LyxAVAudioElement>("lyx_av_audio_element");
    memcpy(&e->data_, linkData32, 32);
    e->isVirtual_ = isVirtual;
    uint32_t format = e->data_.Format;
    // LPCM takes the record's own channel count, compressed formats 8 and AC-3 6. Any other format
    // keeps 0, meaning no limit is known.
    if (!maxChannels) {
        if (compressedFamily(format)) maxChannels = 8;
        else if (format == kLPCM) maxChannels = e->data_.ChannelCount;
        else if (format == kAC3) maxChannels = 6;
    }
    e->maxChannels_ = maxChannels;
    // A quarter of the link rate is right for formats 13 to 15: 192000 gives 48000. For 16 to 20 a
    // 768000 link would always give 192000, so withFormat passes the real rate itself.
    e->streamRate_ =
        streamRate ? streamRate : (compressedFamily(format) ? e->data_.LinkSampleRate / 4 : e->data_.LinkSampleRate);
    return e;
}

// Works in the opposite direction to withLinkData, from audio rate to link rate. Returns null for
// a zero rate or one with no link rate.
LyxAVAudioElement* LyxAVAudioElement::withFormat(uint32_t format, uint32_t rate, uint32_t maxChannels, bool isVirtual) {
    if (!rate) return nullptr;
    uint32_t linkRate = rate;
    if (format >= 16 && format <= 20) {
        uint32_t code = LyxAVSampleRateCode(rate);
        // The link rate depends only on the rate's family: codes 2, 5 and 8 use 705600, codes 3, 6
        // and 9 use 768000. Any other code leaves 0, which is refused below.
        linkRate = (code == 2 || code == 5 || code == 8) ? 705600 : (code == 3 || code == 6 || code == 9) ? 768000 : 0;
    } else if (format >= 13 && format <= 15) {
        // The mask clears the top two bits so that multiplying by 4 can't overflow 32 bits; 48000
        // gives 192000.
        linkRate = (rate & 0x3fffffff) * 4;
    }
    if (!linkRate) return nullptr;
    LyxAVAudioLinkData data{};
    data.Format = format;
    // The record describes the link with two 16-bit channels whatever the format; the sink's
    // channel limit travels separately in maxChannels.
    data.ChannelCount = 2;
    data.SampleSize = 16;
    data.LinkSampleRate = linkRate;
    return withLinkData(reinterpret_cast<const uint8_t*>(&data), rate, maxChannels, isVirtual);
}

// Two-channel, 16-bit LPCM at 48000, 44100 and 32000 when real, but at 48000 alone when virtual.
QumbArray* LyxAVAudioElement::copyBasicElements(bool isVirtual) {
    QumbArray* array = QumbArray::create();
    for (uint32_t rate : {48000u, 44100u, 32000u}) {
        // This relies on 48000 coming first in the list; with another order a virtual request
        // would stop before adding it.
        if (rate != 48000 && isVirtual) break;
        LyxAVAudioLinkData data{};
        data.Format = kLPCM;
        data.ChannelCount = 2;
        data.SampleSize = 16;
        data.LinkSampleRate = rate;
        LyxAVArrayAddObject(
            array, withLinkData(reinterpret_cast<const uint8_t*>(&data), rate, 2, rate == 48000 ? isVirtual : false));
    }
    if (array->getCount() == 0) qumb_release(array);
    return array;
}

// Gives an array with a single virtual element at 48000, for when only the format is known. A
// format outside LPCM, AC-3 and 13 to 20 returns null.
QumbArray* LyxAVAudioElement::copyElementsForFormat(uint32_t format) {
    LyxAVAudioElement* e = nullptr;
    if (compressedFamily(format)) {
        e = withFormat(format, 48000, 8, true);
    } else if (format == kLPCM || format == kAC3) {
        LyxAVAudioLinkData data{};
        data.Format = format;
        data.ChannelCount = 2;
        data.SampleSize = 16;
        data.LinkSampleRate = 48000;
        e = withLinkData(reinterpret_cast<const uint8_t*>(&data), 48000, format == kLPCM ? 2 : 6, true);
    }
    // Checked before the array is made, so callers get null and not an empty array.
    if (!e) return nullptr;
    QumbArray* array = QumbArray::create();
    LyxAVArrayAddObject(array, e);
    return array;
}

void LyxAVAudioElement::setChannelLayouts(QumbArray* layouts) {
    // Retain comes before release: if the same array is set again, releasing first could drop its
    // last reference. Passing null clears the layouts.
    if (layouts) layouts->retain();
    qumb_release(layouts_);
    layouts_ = layouts;
}

void LyxAVAudioElement::free() {
    // Gives up the reference taken in setChannelLayouts, before the base class frees the object.
    qumb_release(layouts_);
    LyxAVElement::free();
}

// Adds the audio entries to those the base class wrote, and passes on its null.
QumbDictionary* LyxAVAudioElement::copyDictionary() const {
    QumbDictionary* d = LyxAVElement::copyDictionary();
    if (!d) return nullptr;
    LyxAVDictionarySetNumber(d, "ElementType", kLyxAVElementAudio);
    // The raw record, in the same 32-byte form that withLinkData takes.
    LyxAVDictionarySetData(d, "ElementData", &data_, 32);
    LyxAVDictionarySetNumber(d, "Format", data_.Format);
    LyxAVDictionarySetNumber(d, "ChannelCount", data_.ChannelCount);
    LyxAVDictionarySetNumber(d, "MaxChannelCount", maxChannels_);
    LyxAVDictionarySetNumber(d, "LinkSampleRate", data_.LinkSampleRate);
    LyxAVDictionarySetNumber(d, "StreamSampleRate", streamRate_);
    LyxAVDictionarySetNumber(d, "SampleSize", data_.SampleSize);
    if (layouts_) d->setObject("AudioChannelLayoutElements", layouts_);
    return d;
}

// The channel limit and the layouts are not compared, so elements that differ only there count as
// equal.
bool LyxAVAudioElement::isEqualToElement(const QumbObject* other, bool compareVirtual) const {
    const LyxAVAudioElement* o = qumb_cast<LyxAVAudioElement>(other);
    if (!o || o->streamRate_ != streamRate_ || LyxAVAudioLinkDataDiff(data_, o->data_) != 0) return false;
    return !compareVirtual || o->isVirtual_ == isVirtual_;
}

bool LyxAVAudioElement::isEquivalentTo(const QumbObject* other, bool* preferThis) const {
    if (!isEqualToElement(other, false)) return false;
    // Written only when the two match. A real element is preferred over a virtual one; if both are
    // of the same kind the answer is false. The cast relies on the type check already made by
    // isEqualToElement.
    if (preferThis) *preferThis = !isVirtual_ && static_cast<const LyxAVElement*>(other)->isVirtual();
    return true;
}

// All ones means no allocation and returns null. A code of 50 or more still makes an element that
// keeps the code, but no speakers are filled in.
LyxAVAudioChannelLayoutElement* LyxAVAudioChannelLayoutElement::withChannelAllocation(uint32_t code) {
    if (code == 0xffffffff) return nullptr;
    LyxAVAudioChannelLayoutElement* e = qumb_create<LyxAVAudioChannelLayoutElement>("lyx_av_audio_element");
    e->allocation_ = code;
    if (code < 50) {
        for (uint32_t slot = 0; slot < 8; ++slot) {
            uint32_t speaker = kAllocations[code][slot];
            e->layout_.speakers[slot] = speaker;
            if (!speaker) continue;
            ++e->layout_.ActiveChannelCount;
            // ChannelCount reaches to the last used slot and so includes gaps, while
            // ActiveChannelCount doesn't. Code 2 (FL, FR, none, FC) gives 4 and 3.
            e->layout_.ChannelCount = slot + 1;
        }
    }
    return e;
}

// Compares the resulting layout, not the allocation code it came from.
bool LyxAVAudioChannelLayoutElement::isEqualTo(const QumbObject* other) const {
    const LyxAVAudioChannelLayoutElement* o = qumb_cast<LyxAVAudioChannelLayoutElement>(other);
    return o && memcmp(&o->layout_, &layout_, sizeof layout_) == 0;
}

bool LyxAVAudioChannelLayoutElement::isEqualToElement(const QumbObject* other, bool compareVirtual) const {
    const LyxAVAudioChannelLayoutElement* o = qumb_cast<LyxAVAudioChannelLayoutElement>(other);
    return o && isEqualTo(o) && (!compareVirtual || o->isVirtual_ == isVirtual_);
}

// Follows the same preference rule as the audio element: real over virtual, and preferThis is left
// untouched when the layouts differ.
bool LyxAVAudioChannelLayoutElement::isEquivalentTo(const QumbObject* other, bool* preferThis) const {
    if (!isEqualToElement(other, false)) return false;
    if (preferThis) *preferThis = !isVirtual_ && static_cast<const LyxAVElement*>(other)->isVirtual();
    return true;
}

QumbDictionary* LyxAVAudioChannelLayoutElement::copyDictionary() const {
    QumbDictionary* d = LyxAVElement::copyDictionary();
    if (!d) return nullptr;
    LyxAVDictionarySetNumber(d, "ElementType", kLyxAVElementAudioChannelLayout);
    LyxAVDictionarySetData(d, "ElementData", &layout_, sizeof layout_);
    LyxAVDictionarySetNumber(d, "ActiveChannelCount", layout_.ActiveChannelCount);
    LyxAVDictionarySetNumber(d, "ChannelCount", layout_.ChannelCount);
    QumbArray* names = QumbArray::create();
    // Gaps are written as "None" so that a name's index stays its slot: code 2 lists Front Left,
    // Front Right, None, Front Center. The limit of 8 keeps the read inside the slots.
    for (uint32_t slot = 0; slot < layout_.ChannelCount && slot < 8; ++slot)
        LyxAVArrayAddString(names, speakerName(layout_.speakers[slot]));
    LyxAVDictionarySetObject(d, "ChannelLayout", names);
    // The code is reported even when it lies outside the table and the list of names is empty.
    LyxAVDictionarySetNumber(d, "ChannelAllocation", allocation_);
    return d;
}
