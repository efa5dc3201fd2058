// Audio elements by format and the channel layouts of the CEA-861 channel
// allocation codes.
#include "display/av/elements/lyx_av_audio_element.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Checks which audio formats and sample rates yield an element, what link rate and channel limit
// follow, and how channel allocation codes turn into speaker rows. Elements come from static
// factories and are released by hand, while those read out of a returned array are only borrowed
// from it. The fallback test ends on a live-instance count of zero, so a missed release there
// fails the test.
class AVAudioElementTest : public QumbTest {};

TEST_F(AVAudioElementTest, FormatsTheirLinkRatesAndChannelLimits) {
    run([] {
        LyxAVAudioElement* eac3 = LyxAVAudioElement::withFormat(13, 48000, 0, false);
        ASSERT_NE(eac3, nullptr);
        // The link runs at four times the stream rate for this format: 4 x 48000 = 192000. The
        // stream rate itself is kept apart and stays 48000.
        EXPECT_EQ(eac3->linkData().LinkSampleRate, 192000u);
        EXPECT_EQ(eac3->getMaxChannelCount(), 8u);
        EXPECT_EQ(eac3->getStreamSampleRate(), 48000u);
        // This format takes 96000 but not 64000, and an unsupported rate gives null instead of a
        // nearby one.
        EXPECT_EQ(LyxAVAudioElement::withFormat(18, 64000, 0, false), nullptr);
        LyxAVAudioElement* mat = LyxAVAudioElement::withFormat(18, 96000, 0, false);
        ASSERT_NE(mat, nullptr);
        // Here the factor depends on the rate: 96000 x 8 = 768000, while 176400 below needs only 4
        // to reach 705600. These are 16 x 48000 and 16 x 44100, one link rate for each rate
        // family.
        EXPECT_EQ(mat->linkData().LinkSampleRate, 768000u);
        EXPECT_EQ(mat->getStreamSampleRate(), 96000u);
        LyxAVAudioElement* mat44 = LyxAVAudioElement::withFormat(16, 176400, 0, true);
        EXPECT_EQ(mat44->linkData().LinkSampleRate, 705600u);
        EXPECT_EQ(LyxAVAudioElement::withFormat(1, 0, 0, false), nullptr);
        LyxAVAudioElement* ac3 = LyxAVAudioElement::withFormat(2, 48000, 0, false);
        // The channel argument was 0, so the limit of 6 comes from the format.
        EXPECT_EQ(ac3->getMaxChannelCount(), 6u);
        EXPECT_FALSE(ac3->hasScore());
        QumbDictionary* d = ac3->copyDictionary();
        // An element that has not been scored leaves the key out instead of writing 0.
        EXPECT_EQ(d->getObject("Score"), nullptr);
        EXPECT_EQ(qumb_cast<QumbNumber>(d->getObject("ElementType"))->getValue(), 2u);
        EXPECT_EQ(qumb_cast<QumbData>(d->getObject("ElementData"))->getLength(), 32u);
        d->release();
        for (LyxAVAudioElement* e : {eac3, mat, mat44, ac3}) e->release();
    });
}

TEST_F(AVAudioElementTest, BasicAndFallbackSets) {
    run([] {
        QumbArray* one = LyxAVAudioElement::copyBasicElements(true);
        ASSERT_EQ(one->getCount(), 1u);
        EXPECT_TRUE(qumb_cast<LyxAVAudioElement>(one->getObject(0))->isVirtual());
        QumbArray* three = LyxAVAudioElement::copyBasicElements(false);
        ASSERT_EQ(three->getCount(), 3u);
        // Order matters: 48000 comes first and 32000 last.
        EXPECT_EQ(qumb_cast<LyxAVAudioElement>(three->getObject(0))->linkData().LinkSampleRate, 48000u);
        EXPECT_EQ(qumb_cast<LyxAVAudioElement>(three->getObject(2))->linkData().LinkSampleRate, 32000u);
        EXPECT_EQ(LyxAVAudioElement::copyElementsForFormat(7), nullptr);
        QumbArray* ac3 = LyxAVAudioElement::copyElementsForFormat(2);
        ASSERT_EQ(ac3->getCount(), 1u);
        LyxAVAudioElement* e = qumb_cast<LyxAVAudioElement>(ac3->getObject(0));
        EXPECT_EQ(e->getMaxChannelCount(), 6u);
        EXPECT_TRUE(e->isVirtual());
        // Starts as true so that the false expected below shows the call really wrote it.
        bool prefer = true;
        LyxAVAudioElement* real = LyxAVAudioElement::withFormat(2, 48000, 6, false);
        EXPECT_TRUE(e->isEquivalentTo(real, &prefer));
        // The real element wins over the virtual one from whichever side the question is asked,
        // yet the two are not equal.
        EXPECT_FALSE(prefer);
        EXPECT_TRUE(real->isEquivalentTo(e, &prefer));
        EXPECT_TRUE(prefer);
        EXPECT_FALSE(real->isEqualTo(e));
        for (QumbObject* o : std::initializer_list<QumbObject*>{one, three, ac3, real}) o->release();
        // Holds only because the arrays were released too, as they keep the elements borrowed from
        // them alive.
        EXPECT_EQ(LyxAVAudioElement::classTypeName()->count, 0u);
    });
}

TEST_F(AVAudioElementTest, ChannelAllocationsPlaceTheSpeakers) {
    struct Case {
        // count includes empty slots and active does not. Code 0x02 has four slots, 1, 3, 0, 2, of
        // which the 0 is empty, so three are active; 0x22 has two empty slots in eight.
        uint32_t code, count, active;
        std::vector<uint32_t> speakers;
    } cases[] = {
        {0x00, 2, 2, {1, 3}},
        {0x02, 4, 3, {1, 3, 0, 2}},
        {0x0b, 6, 6, {1, 3, 11, 2, 6, 8}},
        {0x13, 8, 8, {1, 3, 11, 2, 6, 8, 9, 10}},
        {0x22, 8, 6, {1, 3, 0, 2, 6, 8, 0, 17}},
        {0x31, 8, 8, {1, 3, 11, 2, 6, 8, 12, 13}},
        {0x32, 0, 0, {}},
    };
    run([&] {
        for (const Case& c : cases) {
            LyxAVAudioChannelLayoutElement* e = LyxAVAudioChannelLayoutElement::withChannelAllocation(c.code);
            // Code 0x32 has no speakers but still gives an element, with a count of 0; only
            // 0xffffffff, tested below, gives null.
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->layout().ChannelCount, c.count) << c.code;
            EXPECT_EQ(e->layout().ActiveChannelCount, c.active) << c.code;
            std::vector<uint32_t> got(e->layout().speakers, e->layout().speakers + c.count);
            EXPECT_EQ(got, c.speakers) << c.code;
            e->release();
        }
        EXPECT_EQ(LyxAVAudioChannelLayoutElement::withChannelAllocation(0xffffffff), nullptr);
        LyxAVAudioChannelLayoutElement* wide = LyxAVAudioChannelLayoutElement::withChannelAllocation(0x31);
        QumbDictionary* d = wide->copyDictionary();
        QumbArray* names = qumb_cast<QumbArray>(d->getObject("ChannelLayout"));
        ASSERT_EQ(names->getCount(), 8u);
        // Names follow slot order: slots 6 and 7 of code 0x31 hold speakers 12 and 13, the wide
        // pair.
        EXPECT_TRUE(qumb_cast<QumbString>(names->getObject(6))->isEqualTo("Front Left Wide"));
        EXPECT_TRUE(qumb_cast<QumbString>(names->getObject(7))->isEqualTo("Front Right Wide"));
        // Unlike an unscored audio element, a layout writes its score even when it is 0.
        EXPECT_EQ(qumb_cast<QumbNumber>(d->getObject("Score"))->getValue(), 0u);
        d->release();
        // Same rows, different codes: equal.
        LyxAVAudioChannelLayoutElement* a = LyxAVAudioChannelLayoutElement::withChannelAllocation(0x32);
        LyxAVAudioChannelLayoutElement* b = LyxAVAudioChannelLayoutElement::withChannelAllocation(0x40);
        // Both codes give an empty row, and equality compares the row and not the code it came
        // from.
        EXPECT_TRUE(a->isEqualTo(b));
        EXPECT_FALSE(a->isEqualTo(wide));
        for (QumbObject* o : std::initializer_list<QumbObject*>{wide, a, b}) o->release();
    });
}

}  // namespace
