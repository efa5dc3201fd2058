/*
 * Presents link records to the host as dictionaries and compares two records into change masks.
 * LyxAVCopyLinkDictionary chooses the video or audio form by LinkType, and the video form nests
 * colour and timing dictionaries. LyxAVVideoLinkDataDiff likewise merges the colour and timing
 * masks with its own bits, so the three functions share one 64-bit layout in which no bit may be
 * used twice. Audio changes have a separate numbering. The masks cover some fields that the
 * dictionaries omit.
 */
#include "display/av/link/lyx_av_link_dict.h"

#include <stdio.h>
#include <string.h>

#include "display/av/log/lyx_av_names.h"
#include "display/av/value/lyx_av_value_set.h"

namespace {

void setName(QumbDictionary* d, const char* key, QumbStaticString* name) { d->setObject(key, name); }

QumbDictionary* colorDictionary(const LyxAVVideoColorData& c) {
    QumbDictionary* d = QumbDictionary::create();
    LyxAVDictionarySetNumber(d, "Depth", c.Depth);
    setName(d, "PixelEncoding", LyxAVPixelEncodingString(c.PixelEncoding));
    setName(d, "DynamicRange", LyxAVDynamicRangeString(c.DynamicRange));
    setName(d, "EOTF", LyxAVTransferFunctionString(c.EOTF));
    setName(d, "Colorimetry", LyxAVColorimetryString(c.Colorimetry));
    return d;
}

// The pixel clock, aspect ratio and scan information are not exported here, although
// LyxAVTimingDiff does compare them.
QumbDictionary* timingDictionary(const LyxAVVideoTimingData& t) {
    QumbDictionary* d = QumbDictionary::create();
    LyxAVDictionarySetObject(d, "HorizontalAttributes", LyxAVCopyTimingAttributesDictionary(t, kLyxAVAxisHorizontal));
    LyxAVDictionarySetObject(d, "VerticalAttributes", LyxAVCopyTimingAttributesDictionary(t, kLyxAVAxisVertical));
    LyxAVDictionarySetBool(d, "IsInterlaced", (t.flags & kLyxAVTimingInterlaced) != 0);
    LyxAVDictionarySetBool(d, "IsSplit", (t.flags & kLyxAVTimingSplit) != 0);
    return d;
}

uint64_t bit(bool differs, uint64_t mask) { return differs ? mask : 0; }

// Uses eight consecutive bits starting at first, in the order written here rather than the
// struct's field order. With first 0x2000, a changed SyncRate gives 0x2000 << 5 = 0x40000. The
// vertical axis starts at 0x200000, just above the last horizontal bit, so a ninth field would
// collide.
uint64_t axisDiff(const LyxAVTimingAttributes& a, const LyxAVTimingAttributes& b, uint64_t first) {
    return bit(a.Total != b.Total, first) | bit(a.Active != b.Active, first << 1) |
           bit(a.FrontPorch != b.FrontPorch, first << 2) | bit(a.SyncWidth != b.SyncWidth, first << 3) |
           bit(a.BackPorch != b.BackPorch, first << 4) | bit(a.SyncRate != b.SyncRate, first << 5) |
           bit(a.SyncPolarity != b.SyncPolarity, first << 6) | bit(a.PixelRepetition != b.PixelRepetition, first << 7);
}

}  // namespace

QumbStaticString* LyxAVDSCEnabledKey() { return QUMB_STATIC_OBJECT(QumbStaticString, "DSCEnabled"); }

QumbDictionary* LyxAVCopyTimingAttributesDictionary(const LyxAVVideoTimingData& t, uint32_t axis) {
    // Any axis value other than vertical reads the horizontal attributes.
    const LyxAVTimingAttributes& a = axis == kLyxAVAxisVertical ? t.vertical : t.horizontal;
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    LyxAVDictionarySetNumber(d, "Total", a.Total);
    LyxAVDictionarySetNumber(d, "FrontPorch", a.FrontPorch);
    LyxAVDictionarySetNumber(d, "SyncWidth", a.SyncWidth);
    LyxAVDictionarySetNumber(d, "BackPorch", a.BackPorch);
    LyxAVDictionarySetNumber(d, "Active", a.Active);
    // Rounds the 16.16 rate to a whole number: 59.94 Hz, 0x3bf0a4, becomes 0x3c0000, which is 60.
    // PreciseSyncRate keeps the fraction.
    LyxAVDictionarySetNumber(d, "SyncRate", (a.SyncRate + 0x8000) & ~0xffffu);
    LyxAVDictionarySetNumber(d, "PreciseSyncRate", a.SyncRate);
    LyxAVDictionarySetNumber(d, "SyncPolarity", a.SyncPolarity);
    LyxAVDictionarySetNumber(d, "PixelRepetition", a.PixelRepetition);
    return d;
}

QumbDictionary* LyxAVCopyVideoLinkDataDictionary(const LyxAVVideoLinkData& link) {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    // Only the low 12 bits identify the link; LyxAVVideoLinkDataDiff applies the same mask, so the
    // upper bits neither appear nor count as a change.
    LyxAVDictionarySetNumber(d, "LinkID", link.linkID & 0xfff);
    setName(d, "Mode", LyxAVLinkModeString(link.mode));
    LyxAVDictionarySetBool(d, "IsMirroring", link.mode == 1);
    LyxAVDictionarySetObject(d, "Color", colorDictionary(link.color));
    LyxAVDictionarySetObject(d, "Timing", timingDictionary(link.timing));
    LyxAVDictionarySetBool(d, "DSCEnabled", (link.flags & 1) != 0);
    // Converts 12.4 to 16.16: 8 bits per pixel is stored as 0x80 and exported as 0x80000.
    LyxAVDictionarySetNumber(d, "DSCBitsPerPixel", uint32_t(link.dscBitsPerPixel) << 12);
    LyxAVDictionarySetData(d, "DSCParameters", link.dscParameters, sizeof link.dscParameters);
    return d;
}

// The extra and speakerAllocation fields are left out, so LyxAVAudioLinkDataDiff can report a
// change that leaves this dictionary the same.
QumbDictionary* LyxAVCopyAudioLinkDataDictionary(const LyxAVAudioLinkData& link) {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    setName(d, "Format", LyxAVAudioFormatString(link.Format));
    LyxAVDictionarySetNumber(d, "ChannelCount", link.ChannelCount);
    LyxAVDictionarySetNumber(d, "SampleSize", link.SampleSize);
    LyxAVDictionarySetNumber(d, "LinkSampleRate", link.LinkSampleRate);
    return d;
}

QumbDictionary* LyxAVCopyLinkDictionary(const LyxAVLinkRecord& record) {
    QumbDictionary* d = QumbDictionary::create();
    if (!d) return nullptr;
    setName(d, "LinkType", LyxAVLinkTypeString(record.LinkType));
    LyxAVDictionarySetNumber64(d, "LinkTime", record.LinkTime);
    // LinkType decides which union member is valid. An unknown type is exported as the raw 256
    // bytes under the same key, so a reader has to check LinkType before using LinkData.
    if (record.LinkType == kLyxAVLinkTypeVideo)
        LyxAVDictionarySetObject(d, "LinkData", LyxAVCopyVideoLinkDataDictionary(record.data.video));
    else if (record.LinkType == kLyxAVLinkTypeAudio)
        LyxAVDictionarySetObject(d, "LinkData", LyxAVCopyAudioLinkDataDictionary(record.data.audio));
    else LyxAVDictionarySetData(d, "LinkData", record.data.bytes, sizeof record.data.bytes);
    return d;
}

// The text buffer must hold 37 bytes: 32 digits, four hyphens and the terminator. The record must
// have at least 24 bytes.
void LyxAVFormatUUID(char* text, const uint8_t* record) {
    // Reads n bytes, at most four, with the most significant first: 12 34 56 78 becomes 0x12345678
    // on any host. This limit is why the last twelve digits are printed from two reads.
    auto be = [record](uint32_t at, uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v = v << 8 | record[8 + at + i];
        return v;
    };
    snprintf(text, 37, "%08X-%04X-%04X-%04X-%04X%08X", be(0, 4), be(4, 2), be(6, 2), be(8, 2), be(10, 2), be(12, 4));
}

// Of the flags, only the split and interlaced bits are compared. The interlaced change sits at bit
// 32, so storing the result in 32 bits would lose it.
uint64_t LyxAVTimingDiff(const LyxAVVideoTimingData& a, const LyxAVVideoTimingData& b) {
    return bit((a.flags ^ b.flags) & kLyxAVTimingSplit, 0x800) | axisDiff(a.horizontal, b.horizontal, 0x2000) |
           axisDiff(a.vertical, b.vertical, 0x200000) | bit(a.pixelClock != b.pixelClock, 0x20000000) |
           bit(a.aspectRatio != b.aspectRatio, 0x40000000) | bit(a.scanInformation != b.scanInformation, 0x80000000) |
           bit((a.flags ^ b.flags) & kLyxAVTimingInterlaced, 0x100000000);
}

// Occupies bits 2 to 7 of the shared mask. A depth change from 8 to 10 together with a new EOTF
// gives 0x4 | 0x40 = 0x44. The reserved words are ignored.
uint64_t LyxAVColorDiff(const LyxAVVideoColorData& a, const LyxAVVideoColorData& b) {
    return bit(a.Depth != b.Depth, 0x4) | bit(a.PixelEncoding != b.PixelEncoding, 0x8) |
           bit(a.DynamicRange != b.DynamicRange, 0x10) | bit(a.Colorimetry != b.Colorimetry, 0x20) |
           bit(a.EOTF != b.EOTF, 0x40) | bit((a.flags ^ b.flags) & 1, 0x80);
}

uint64_t LyxAVVideoLinkDataDiff(const LyxAVVideoLinkData& a, const LyxAVVideoLinkData& b) {
    // Bit 0x100 is the link's DSC switch, distinct from the colour mode's DSC flag at 0x80. The
    // DSC parameters are compared even when DSC is off on both sides.
    return bit(a.mode != b.mode, 0x1) | bit(a.testMode != b.testMode, 0x2) | LyxAVColorDiff(a.color, b.color) |
           bit((a.flags ^ b.flags) & 1, 0x100) | bit(a.dscBitsPerPixel != b.dscBitsPerPixel, 0x200) |
           bit(memcmp(a.dscParameters, b.dscParameters, sizeof a.dscParameters) != 0, 0x400) |
           bit(((a.linkID ^ b.linkID) & 0xfff) != 0, 0x1000) | LyxAVTimingDiff(a.timing, b.timing);
}

uint32_t LyxAVAudioLinkDataDiff(const LyxAVAudioLinkData& a, const LyxAVAudioLinkData& b) {
    return uint32_t(bit(a.Format != b.Format, 0x1) | bit(a.ChannelCount != b.ChannelCount, 0x2) |
                    bit(a.SampleSize != b.SampleSize, 0x4) | bit(a.LinkSampleRate != b.LinkSampleRate, 0x8) |
                    bit(a.extra != b.extra, 0x10) | bit(a.speakerAllocation != b.speakerAllocation, 0x20));
}
