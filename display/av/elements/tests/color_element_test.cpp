// Colour elements: scores by depth, encoding and colorimetry, the
// downstream rank, equality against equivalence, the dictionary form.
#include "display/av/elements/lyx_av_color_element.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Fixes the ranking of colour elements and the rules by which two of them count as the same. A
// score is built from depth, encoding and colorimetry, then combined with the score of a
// downstream element if one is linked. Equality also looks at the standard type, while equivalence
// ignores it and reports which side to keep. The last test checks which keys the dictionary form
// holds and which it leaves out.
class AVColorElementTest : public QumbTest {};

// Leaves all fields other than these three at zero, so a test that needs flags sets them
// afterwards.
LyxAVVideoColorData color(uint32_t depth, uint32_t encoding, uint32_t colorimetry) {
    return LyxAVVideoColorData{depth, encoding, 0, colorimetry, 0, 0, {0, 0}};
}

TEST(AVColorScore, PartsAddUp) {
    struct Case {
        // Expected totals, not parts. Depths 9 and 14 total 242, the same as depth 8 with the same
        // encoding and colorimetry, so they earn nothing extra.
        uint32_t depth, encoding, colorimetry, score;
    } cases[] = {
        {8, 0, 1, 242},   {10, 2, 7, 427},   {14, 0, 1, 242},  {9, 0, 1, 242},   {6, 1, 0, 1},
        {16, 4, 11, 908}, {12, 12, 14, 686}, {12, 5, 16, 690}, {10, 13, 8, 400}, {8, 3, 4, 233},
        {8, 7, 13, 214},  {8, 9, 5, 254},    {8, 11, 2, 275},  {8, 8, 17, 260},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LyxAVColorScore(color(c.depth, c.encoding, c.colorimetry)), c.score)
            << c.depth << "/" << c.encoding << "/" << c.colorimetry;
}

TEST_F(AVColorElementTest, DownstreamRankDecidesAndOwnRankBreaksTies) {
    run([] {
        LyxAVVideoColorData rgb = color(8, 0, 1), ycc = color(10, 2, 7);
        LyxAVVideoColorElement* up = LyxAVVideoColorElement::withData(&ycc, 2, nullptr, nullptr, nullptr, nullptr);
        LyxAVVideoColorElement* down = LyxAVVideoColorElement::withData(&rgb, 1, nullptr, nullptr, nullptr, nullptr);
        // Without a downstream the element's own score takes the thousands and 999 fills the rest:
        // 242 x 1000 + 999.
        EXPECT_EQ(down->getScore(), 242999u);
        up->setDownstream(down);
        // Now the downstream score leads and the own score only breaks ties: 242 x 1000 + 427. A
        // richer upstream mode cannot outrank a better downstream one.
        EXPECT_EQ(up->getScore(), 242427u);
        EXPECT_EQ(up->getEffectiveElement(), down);
        down->setVirtual(true);
        // Linked again after the change so that the score of up takes in the virtual state of
        // down.
        up->setDownstream(down);
        // The sum is -572, compared in its unsigned form 4294966724.
        EXPECT_EQ(up->getScore(), uint32_t(427 - 999));
        // An element cannot be its own downstream: the call clears the link, and the score returns
        // to 427 x 1000 + 999.
        up->setDownstream(up);
        EXPECT_FALSE(up->hasDownstream());
        EXPECT_EQ(up->getScore(), 427999u);
        EXPECT_EQ(LyxAVVideoColorElement::withData(nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
        up->release();
        down->release();
        EXPECT_EQ(LyxAVVideoColorElement::classTypeName()->count, 0u);
    });
}

TEST_F(AVColorElementTest, StandardTypeMakesEquivalentNotEqual) {
    run([] {
        LyxAVVideoColorData rgb = color(8, 0, 1);
        // Same colour data on both; only the standard type differs, 1 against 2, and the higher
        // one is preferred.
        LyxAVVideoColorElement* vesa = LyxAVVideoColorElement::withData(&rgb, 1, nullptr, nullptr, nullptr, nullptr);
        LyxAVVideoColorElement* cea = LyxAVVideoColorElement::withData(&rgb, 2, nullptr, nullptr, nullptr, nullptr);
        EXPECT_FALSE(vesa->isEqualTo(cea));
        bool prefer = true;
        EXPECT_TRUE(vesa->isEquivalentTo(cea, &prefer));
        EXPECT_FALSE(prefer);
        EXPECT_TRUE(cea->isEquivalentTo(vesa, &prefer));
        EXPECT_TRUE(prefer);
        cea->setVirtual(true);
        EXPECT_TRUE(vesa->isEquivalentTo(cea, &prefer));
        EXPECT_TRUE(prefer);  // the real one wins over the higher standard
        EXPECT_TRUE(cea->isEquivalentTo(vesa, &prefer));
        EXPECT_FALSE(prefer);

        // Even an empty dictionary counts: one side having chromaticity and the other none is
        // enough to break equivalence, in both directions. The null second argument shows that the
        // preference need not be asked for.
        QumbDictionary* chroma = QumbDictionary::create();
        LyxAVVideoColorElement* tinted = LyxAVVideoColorElement::withData(&rgb, 1, chroma, nullptr, nullptr, nullptr);
        EXPECT_FALSE(vesa->isEquivalentTo(tinted, nullptr));
        EXPECT_FALSE(tinted->isEquivalentTo(vesa, nullptr));
        LyxAVVideoColorData ten = color(10, 0, 1);
        LyxAVVideoColorElement* deeper = LyxAVVideoColorElement::withData(&ten, 1, nullptr, nullptr, nullptr, nullptr);
        EXPECT_FALSE(vesa->isEquivalentTo(deeper, nullptr));
        for (QumbObject* o : std::initializer_list<QumbObject*>{vesa, cea, chroma, tinted, deeper}) o->release();
    });
}

TEST_F(AVColorElementTest, DictionaryForm) {
    run([] {
        LyxAVVideoColorData dsc = color(10, 3, 1);
        // Bit 0 of the flags is what the dictionary reports as SupportsDSC.
        dsc.flags = 1;
        QumbDictionary* luminance = QumbDictionary::create();
        LyxAVVideoColorElement* e = LyxAVVideoColorElement::withData(&dsc, 2, nullptr, nullptr, luminance, nullptr);
        e->setID(7);
        QumbDictionary* d = e->copyDictionary();
        auto number = [d](const char* key) {
            QumbNumber* n = qumb_cast<QumbNumber>(d->getObject(key));
            // A missing key or a value of another type gives all ones, which matches none of the
            // numbers expected below.
            return n ? n->getValue() : ~0ull;
        };
        EXPECT_EQ(number("ElementType"), 1u);
        EXPECT_EQ(number("ID"), 7u);
        // 432 x 1000 + 999, as there is no downstream.
        EXPECT_EQ(number("Score"), 432999u);
        EXPECT_EQ(number("SupportsDSC"), 1u);
        // The flag is written as the number 1 and not as the shared true object, so a reader must
        // expect a number.
        EXPECT_NE(d->getObject("SupportsDSC"), QumbTrueValue());
        EXPECT_EQ(number("PixelEncoding"), 3u);
        EXPECT_EQ(number("StandardType"), 2u);
        // The dictionary holds the very same luminance object, not a copy.
        EXPECT_EQ(d->getObject("DisplayLuminance"), luminance);
        // Parts that were passed as null leave no key at all.
        EXPECT_EQ(d->getObject("Chromaticity"), nullptr);
        EXPECT_EQ(d->getObject("DownstreamFormat"), nullptr);
        EXPECT_EQ(qumb_cast<QumbData>(d->getObject("ElementData"))->getLength(), 32u);
        d->release();
        e->release();
        luminance->release();
    });
}

}  // namespace
