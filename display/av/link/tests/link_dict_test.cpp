// Link records as the host reads them, the change masks and the UUID text.
#include <string.h>

#include "display/av/link/lyx_av_link_dict.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

class AVLinkDictTest : public QumbTest {};

// A key that is absent or holds another type reads as all ones. No test expects that value, so
// such a key shows up as a mismatch and not as a plausible zero.
uint64_t number(QumbDictionary* d, const char* key) {
    QumbNumber* n = qumb_cast<QumbNumber>(d->getObject(key));
    return n ? n->getValue() : ~0ull;
}

// The returned text belongs to the string inside the dictionary and is not copied. Compare it
// before the dictionary is released.
const char* text(QumbDictionary* d, const char* key) {
    QumbString* s = qumb_cast<QumbString>(d->getObject(key));
    return s ? s->getCStringNoCopy() : "(none)";
}

// Returns a borrowed pointer: the nested dictionary lives as long as its parent, so it is not
// released by the tests.
QumbDictionary* sub(QumbDictionary* d, const char* key) { return qumb_cast<QumbDictionary>(d->getObject(key)); }

TEST_F(AVLinkDictTest, VideoLinkDictionaryNamesEveryField) {
    run([] {
        LyxAVLinkRecord record{};
        // Wider than 32 bits, so a truncated copy of the time would be noticed.
        record.LinkTime = 0x123456789ull;
        record.LinkType = kLyxAVLinkTypeVideo;
        LyxAVVideoLinkData& v = record.data.video;
        v.mode = 1;
        v.flags = 1;
        // The dictionary reports the low 12 bits: 0xf123 is read back as 0x123. The change mask
        // ignores the top four bits in the same way, as the linkID cases further down show.
        v.linkID = 0xf123;
        // The field counts sixteenths of a bit, 0x80 / 16 = 8, while the dictionary gives 16.16
        // fixed point. The expected value is therefore 8 << 16, a shift of 12 from the stored
        // number.
        v.dscBitsPerPixel = 0x80;  // 8 bits
        // Positional: depth, encoding, range, colorimetry, EOTF, flags. The codes 3, 1, 7 and 2
        // come back below as their names.
        v.color = {10, 3, 1, 7, 2, 0, {0, 0}};
        v.timing.flags = kLyxAVTimingSplit;
        // Just under 60 Hz, 3932160 - 100 = 3932060, to tell the two rate keys apart: SyncRate is
        // rounded to whole hertz and PreciseSyncRate keeps the stored value.
        v.timing.vertical.SyncRate = (60u << 16) - 100;
        v.timing.horizontal.Total = 2200;
        // Marks the last of the 128 parameter bytes, so a copy that stops early fails the check.
        v.dscParameters[127] = 0x5a;
        QumbDictionary* d = LyxAVCopyLinkDictionary(record);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(text(d, "LinkType"), "Video");
        EXPECT_EQ(number(d, "LinkTime"), 0x123456789ull);
        QumbDictionary* data = sub(d, "LinkData");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(number(data, "LinkID"), 0x123u);
        EXPECT_STREQ(text(data, "Mode"), "Capture");
        // Booleans are compared by pointer. The dictionary has to hold the shared true and false
        // objects, since a separate object with the same value would not compare equal.
        EXPECT_EQ(data->getObject("IsMirroring"), QumbTrueValue());
        EXPECT_EQ(data->getObject("DSCEnabled"), QumbTrueValue());
        EXPECT_EQ(number(data, "DSCBitsPerPixel"), 8u << 16);
        QumbData* pps = qumb_cast<QumbData>(data->getObject("DSCParameters"));
        ASSERT_NE(pps, nullptr);
        EXPECT_EQ(pps->getLength(), 128u);
        EXPECT_EQ(static_cast<const uint8_t*>(pps->getBytesNoCopy())[127], 0x5a);
        QumbDictionary* color = sub(data, "Color");
        EXPECT_EQ(number(color, "Depth"), 10u);
        EXPECT_STREQ(text(color, "PixelEncoding"), "YCbCr 4:4:4");
        EXPECT_STREQ(text(color, "DynamicRange"), "Limited");
        EXPECT_STREQ(text(color, "EOTF"), "SMPTE ST 2084 (PQ)");
        EXPECT_STREQ(text(color, "Colorimetry"), "BT.2020 (YCbCr)");
        QumbDictionary* timing = sub(data, "Timing");
        EXPECT_EQ(timing->getObject("IsInterlaced"), QumbFalseValue());
        EXPECT_EQ(timing->getObject("IsSplit"), QumbTrueValue());
        QumbDictionary* vertical = sub(timing, "VerticalAttributes");
        EXPECT_EQ(number(vertical, "SyncRate"), 60u << 16);
        EXPECT_EQ(number(vertical, "PreciseSyncRate"), (60u << 16) - 100);
        EXPECT_EQ(number(sub(timing, "HorizontalAttributes"), "Total"), 2200u);
        // The copy is owned by the caller. This release ends the life of data, color, timing and
        // the other borrowed pointers, which is why timing is looked up again from the next
        // dictionary.
        d->release();

        // The assignment replaces the split flag, so both booleans must swap. This shows that each
        // is read from its own bit.
        v.timing.flags = kLyxAVTimingInterlaced;
        d = LyxAVCopyLinkDictionary(record);
        timing = sub(sub(d, "LinkData"), "Timing");
        EXPECT_EQ(timing->getObject("IsInterlaced"), QumbTrueValue());
        EXPECT_EQ(timing->getObject("IsSplit"), QumbFalseValue());
        d->release();
    });
}

TEST_F(AVLinkDictTest, AudioAndOtherLinkData) {
    run([] {
        LyxAVLinkRecord record{};
        record.LinkType = kLyxAVLinkTypeAudio;
        record.data.audio.Format = 1;
        record.data.audio.ChannelCount = 8;
        record.data.audio.SampleSize = 24;
        record.data.audio.LinkSampleRate = 48000;
        QumbDictionary* d = LyxAVCopyLinkDictionary(record);
        QumbDictionary* audio = sub(d, "LinkData");
        EXPECT_STREQ(text(audio, "Format"), "LinearPCM");
        EXPECT_EQ(number(audio, "ChannelCount"), 8u);
        EXPECT_EQ(number(audio, "SampleSize"), 24u);
        EXPECT_EQ(number(audio, "LinkSampleRate"), 48000u);
        d->release();

        // A link type without a name still yields a dictionary: the type reads "Unknown" and the
        // data comes back as one raw block of 256 bytes instead of named fields.
        record.LinkType = 5;
        d = LyxAVCopyLinkDictionary(record);
        EXPECT_STREQ(text(d, "LinkType"), "Unknown");
        QumbData* raw = qumb_cast<QumbData>(d->getObject("LinkData"));
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->getLength(), 256u);
        d->release();
        // The shared key object must spell the same text as the entry in the video dictionary,
        // because a host looks the entry up by that text.
        EXPECT_TRUE(LyxAVDSCEnabledKey()->isEqualTo("DSCEnabled"));
    });
}

TEST(AVLinkDiff, EachFieldHasItsBit) {
    LyxAVVideoLinkData base{};
    // Pairs one edit with the bits it must raise. The captureless lambdas convert to plain
    // function pointers. Two rows expect 0: bit 1 of the color flags and the top four bits of
    // linkID are not reported as changes. The two timing flags are far apart, split at 0x800 and
    // interlaced at bit 32, so the mask does not fit in 32 bits.
    struct Case {
        void (*change)(LyxAVVideoLinkData&);
        uint64_t mask;
    } cases[] = {
        {[](LyxAVVideoLinkData& v) { v.mode = 3; }, 0x1},
        {[](LyxAVVideoLinkData& v) { v.testMode = 1; }, 0x2},
        {[](LyxAVVideoLinkData& v) { v.color.Depth = 8; }, 0x4},
        {[](LyxAVVideoLinkData& v) { v.color.PixelEncoding = 2; }, 0x8},
        {[](LyxAVVideoLinkData& v) { v.color.DynamicRange = 1; }, 0x10},
        {[](LyxAVVideoLinkData& v) { v.color.Colorimetry = 1; }, 0x20},
        {[](LyxAVVideoLinkData& v) { v.color.EOTF = 2; }, 0x40},
        {[](LyxAVVideoLinkData& v) { v.color.flags = 1; }, 0x80},
        {[](LyxAVVideoLinkData& v) { v.color.flags = 2; }, 0x0},
        {[](LyxAVVideoLinkData& v) { v.flags = 1; }, 0x100},
        {[](LyxAVVideoLinkData& v) { v.dscBitsPerPixel = 1; }, 0x200},
        {[](LyxAVVideoLinkData& v) { v.dscParameters[64] = 1; }, 0x400},
        {[](LyxAVVideoLinkData& v) { v.timing.flags = kLyxAVTimingSplit; }, 0x800},
        {[](LyxAVVideoLinkData& v) { v.linkID = 0x1000; }, 0x0},
        {[](LyxAVVideoLinkData& v) { v.linkID = 0x001; }, 0x1000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.Total = 1; }, 0x2000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.Active = 1; }, 0x4000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.FrontPorch = 1; }, 0x8000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.SyncWidth = 1; }, 0x10000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.BackPorch = 1; }, 0x20000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.SyncRate = 1; }, 0x40000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.SyncPolarity = 1; }, 0x80000},
        {[](LyxAVVideoLinkData& v) { v.timing.horizontal.PixelRepetition = 1; }, 0x100000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.Total = 1; }, 0x200000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.Active = 1; }, 0x400000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.FrontPorch = 1; }, 0x800000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.SyncWidth = 1; }, 0x1000000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.BackPorch = 1; }, 0x2000000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.SyncRate = 1; }, 0x4000000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.SyncPolarity = 1; }, 0x8000000},
        {[](LyxAVVideoLinkData& v) { v.timing.vertical.PixelRepetition = 1; }, 0x10000000},
        {[](LyxAVVideoLinkData& v) { v.timing.pixelClock = 1; }, 0x20000000},
        {[](LyxAVVideoLinkData& v) { v.timing.aspectRatio = 1; }, 0x40000000},
        {[](LyxAVVideoLinkData& v) { v.timing.scanInformation = 1; }, 0x80000000},
        {[](LyxAVVideoLinkData& v) { v.timing.flags = kLyxAVTimingInterlaced; }, 0x100000000},
    };
    for (const Case& c : cases) {
        // Starting again from the base keeps the edits from adding up, so any extra bit in the
        // result belongs to this one edit.
        LyxAVVideoLinkData changed = base;
        c.change(changed);
        EXPECT_EQ(LyxAVVideoLinkDataDiff(base, changed), c.mask) << std::hex << c.mask;
        // Swapping the arguments must give the same mask: the diff tells which fields differ, not
        // the direction of the change.
        EXPECT_EQ(LyxAVVideoLinkDataDiff(changed, base), c.mask) << std::hex << c.mask;
    }
    LyxAVVideoLinkData a{}, b{};
    b.color.Depth = 8;
    b.timing.pixelClock = 5;
    // The partial diffs use the same bit positions as the whole-link mask, 0x4 for depth and
    // 0x20000000 for the pixel clock, so their results can be combined with it without shifting.
    EXPECT_EQ(LyxAVColorDiff(a.color, b.color), 0x4u);
    EXPECT_EQ(LyxAVTimingDiff(a.timing, b.timing), 0x20000000u);

    LyxAVAudioLinkData x{}, y{};
    y.Format = 1;
    y.LinkSampleRate = 48000;
    y.speakerAllocation = 0xff;
    // Audio has a numbering of its own, starting again from bit 0. Three changed fields give 0x20
    // + 0x8 + 0x1 = 0x29.
    EXPECT_EQ(LyxAVAudioLinkDataDiff(x, y), 0x29u);
    // Clears the first three edits. The other three fields then give 0x10 + 0x4 + 0x2 = 0x16, and
    // the two masks together fill 0x3f with no overlap.
    y = x;
    y.extra = 1;
    y.ChannelCount = 2;
    y.SampleSize = 16;
    EXPECT_EQ(LyxAVAudioLinkDataDiff(x, y), 0x16u);
}

TEST(AVLinkDiff, UUIDGroupsReadBigEndian) {
    uint8_t record[24] = {};
    // The identifier starts at byte 8 of the record. Byte 0 is set to 0xff as a decoy, so a
    // formatter that read from the start would print FF first.
    for (int i = 0; i < 16; ++i) record[8 + i] = uint8_t(0xa0 + i);
    record[0] = 0xff;
    // 32 hex digits, four hyphens and the terminating zero make 37. The bytes are printed in
    // stored order with upper-case digits.
    char text[37];
    LyxAVFormatUUID(text, record);
    EXPECT_STREQ(text, "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
}

}  // namespace
