// Timing elements: detailed descriptors decoded from bytes, the standard
// look-ups, scores, equivalence, the element-array predicates and the
// colour-mode lists.
#include <string.h>

#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Pins down how timing elements are made, ranked, compared, searched and written out. Descriptors
// and standard look-ups are checked against known clocks and totals, then pairs of elements
// against the equivalence rules, which hang on a refresh threshold that the last test narrows by a
// boot argument. The colour-mode test follows one timing through setting, merging and removal,
// where each step relies on the lists left by the one before. Objects are released by hand, and
// several tests end by counting live instances.
class AVTimingElementTest : public QumbTest {};

// 1920x1080i: 74.25 MHz, 280 blanking pixels, 540 field lines with 22 of
// blanking, front porch 2 and sync 5 lines; separate sync, both positive.
constexpr uint8_t kInterlaced1080[18] = {0x01, 0x1D, 0x80, 0x18, 0x71, 0x1C, 0x16, 0x20, 0x58,
                                         0x2C, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9E};
// 1920x1080p at 148.5 MHz, 45 lines of blanking (front 4, sync 5).
constexpr uint8_t kProgressive1080[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                          0x2C, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E};

// Leaves flags, clock and porches at zero, so the result is progressive and only sizes, totals and
// the vertical rate take part in the tests.
LyxAVVideoTimingData progressive(uint32_t h, uint32_t v, uint32_t rate, uint32_t hTotal, uint32_t vTotal) {
    LyxAVVideoTimingData t{};
    t.horizontal.Active = h;
    t.horizontal.Total = hTotal;
    t.vertical.Active = v;
    t.vertical.Total = vTotal;
    t.vertical.SyncRate = rate;
    return t;
}

// 59.94 x 65536 = 3928227.84, cut to a whole number; it lies 3933 below 60 << 16.
constexpr uint32_t k5994 = 3928227;  // 59.94 Hz
constexpr uint32_t k60 = 60u << 16;

TEST_F(AVTimingElementTest, DetailedDescriptorsDecodeBothScanKinds) {
    run([] {
        LyxAVVideoTimingElement* i = LyxAVVideoTimingElement::withDetailedTimingDescriptor(kInterlaced1080, 1);
        ASSERT_NE(i, nullptr);
        const LyxAVVideoTimingData& t = i->getTimingData();
        EXPECT_TRUE(i->isInterlaced());
        EXPECT_EQ(t.pixelClock, 74250000u);
        EXPECT_EQ(t.horizontal.Total, 2200u);
        EXPECT_EQ(t.horizontal.FrontPorch, 88u);
        EXPECT_EQ(t.horizontal.SyncWidth, 44u);
        // What remains of the blanking: 280 - 88 - 44 = 148.
        EXPECT_EQ(t.horizontal.BackPorch, 148u);
        // The descriptor counts lines of one field, the element lines of a whole frame: 2 x 540.
        EXPECT_EQ(t.vertical.Active, 1080u);
        // Twice 22 is 44; interlacing adds one more line for the two half lines, giving 1080 + 45
        // = 1125.
        EXPECT_EQ(t.vertical.Total, 1125u);  // 45 lines of blanking
        // The odd line lands in the front porch, 2 x 2 + 1 = 5. Sync just doubles to 10, and the
        // back porch takes the rest, 45 - 5 - 10 = 30.
        EXPECT_EQ(t.vertical.FrontPorch, 5u);
        EXPECT_EQ(t.vertical.SyncWidth, 10u);
        EXPECT_EQ(t.vertical.BackPorch, 30u);
        // 74250000 / (2200 x 1125) is 30 frames a second, stored as 60 fields.
        EXPECT_EQ(t.vertical.SyncRate, k60);  // fields
        EXPECT_EQ(t.horizontal.SyncPolarity, 1u);
        EXPECT_EQ(t.vertical.SyncPolarity, 1u);
        EXPECT_EQ(t.aspectRatio, 15u);
        EXPECT_EQ(i->getTimingType(), uint32_t(kLyxAVTimingDetailed));
        EXPECT_EQ(i->getStandardType(), 1u);
        i->release();

        LyxAVVideoTimingElement* p = LyxAVVideoTimingElement::withDetailedTimingDescriptor(kProgressive1080, 2);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->isInterlaced());
        EXPECT_EQ(p->getTotal(kLyxAVAxisVertical), 1125u);
        EXPECT_EQ(p->getFrontPorch(kLyxAVAxisVertical), 4u);
        // No doubling for a progressive timing: 45 - 4 - 5 = 36.
        EXPECT_EQ(p->getBackPorch(kLyxAVAxisVertical), 36u);
        EXPECT_EQ(p->getSyncRate(kLyxAVAxisVertical), k60);
        EXPECT_EQ(p->getPixelClock(), 148500000u);
        p->release();

        uint8_t bad[18];
        // Each case starts from a fresh copy, so that one defect alone explains each null.
        memcpy(bad, kProgressive1080, sizeof bad);
        bad[3] = 0x80;  // blanking 128 < 88 + 44
        // The low half of this byte holds the upper bits of the horizontal blanking. Left at 1 it
        // would make the blanking 384, which is long enough to be accepted.
        bad[4] = 0x70;
        EXPECT_EQ(LyxAVVideoTimingElement::withDetailedTimingDescriptor(bad, 1), nullptr);
        memcpy(bad, kProgressive1080, sizeof bad);
        bad[0] = bad[1] = 0;  // no clock: no refresh
        EXPECT_EQ(LyxAVVideoTimingElement::withDetailedTimingDescriptor(bad, 1), nullptr);
        memcpy(bad, kProgressive1080, sizeof bad);
        bad[6] = 8;  // 8 lines of blanking < 4 + 5
        EXPECT_EQ(LyxAVVideoTimingElement::withDetailedTimingDescriptor(bad, 1), nullptr);
        // Composite sync: polarities stay negative.
        memcpy(bad, kProgressive1080, sizeof bad);
        // Keeps the two bits that mean positive polarity in 0x1E but drops the ones for separate
        // sync, so the decoder must check the sync kind before it reads them.
        bad[17] = 0x06;
        LyxAVVideoTimingElement* c = LyxAVVideoTimingElement::withDetailedTimingDescriptor(bad, 1);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getSyncPolarity(kLyxAVAxisHorizontal), 0u);
        EXPECT_EQ(c->getSyncPolarity(kLyxAVAxisVertical), 0u);
        c->release();
        EXPECT_EQ(LyxAVVideoTimingElement::classTypeName()->count, 0u);
    });
}

TEST_F(AVTimingElementTest, StandardLookUpsByTypeAndStandard) {
    run([] {
        LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withTimingStandard(1024, 768, k60, 0, 1, 1);
        ASSERT_NE(e, nullptr);
        // Timing standard 1 asks for DMT alone, and 65 MHz is its clock for this size at 60 Hz.
        EXPECT_EQ(e->getPixelClock(), 65000000u);  // DMT
        EXPECT_EQ(e->getAspectRatio(), 11u);
        e->release();
        // Formula timings skip DMT.
        e = LyxAVVideoTimingElement::withTimingStandard(1920, 1080, k60, 2, 3, 1);
        ASSERT_NE(e, nullptr);
        // DMT has this size and rate at 148.5 MHz, so 173 MHz shows that timing type 2 went
        // straight to standard 3.
        EXPECT_EQ(e->getPixelClock(), 173000000u);
        e->release();
        // Standard 0 takes the size without a timing; DMT only refuses a size it lacks.
        e = LyxAVVideoTimingElement::withTimingStandard(1920, 1080, 75u << 16, 1, 0, -1);
        ASSERT_NE(e, nullptr);
        // The element exists but its record is empty; callers that need a real timing have to look
        // at the size.
        EXPECT_EQ(e->getActive(kLyxAVAxisHorizontal), 0u);
        e->release();
        EXPECT_EQ(LyxAVVideoTimingElement::withTimingStandard(1920, 1080, 75u << 16, 1, 1, -1), nullptr);
        EXPECT_EQ(LyxAVVideoTimingElement::withTimingStandard(1920, 1080, 75u << 16, 1, 3, -1), nullptr);
        // DMT has 1920x1080 only with plain blanking; GTF then looks up its own class.
        e = LyxAVVideoTimingElement::withTimingStandard(1920, 1080, k60, 1, 2, 3);
        ASSERT_NE(e, nullptr);
        // Blanking class 3 misses the DMT entry and falls through to GTF at 172.8 MHz. The same
        // call with class 1 stops at DMT and gets 148.5 MHz.
        EXPECT_EQ(e->getPixelClock(), 172800000u);
        e->release();
        e = LyxAVVideoTimingElement::withTimingStandard(1920, 1080, k60, 1, 2, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getPixelClock(), 148500000u);  // DMT 52h
        e->release();

        e = LyxAVVideoTimingElement::withCEAShortID(16, false);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getTimingType(), uint32_t(kLyxAVTimingShortID));
        // The short ID factory fills in both the standard type and the timing standard; the caller
        // passes neither.
        EXPECT_EQ(e->getStandardType(), 2u);
        EXPECT_EQ(e->getTimingStandard(), 4u);
        EXPECT_EQ(e->getCEAShortID(), 16u);
        // wholeRate was false, so code 16 comes out at 59.94 Hz.
        EXPECT_TRUE(e->isFractionalRate());
        EXPECT_TRUE(e->isCEATiming());
        QumbDictionary* d = e->copyDictionary();
        EXPECT_EQ(qumb_cast<QumbNumber>(d->getObject("CEAShortID"))->getValue(), 16u);
        EXPECT_EQ(qumb_cast<QumbNumber>(d->getObject("TimingStandard"))->getValue(), 4u);
        // The whole timing record goes out as one block of 80 bytes, so a change to its layout
        // shows up here.
        EXPECT_EQ(qumb_cast<QumbData>(d->getObject("ElementData"))->getLength(), 80u);
        d->release();
        e->release();
        // A code that the look-up does not know gives null, not an empty timing as standard 0
        // does.
        EXPECT_EQ(LyxAVVideoTimingElement::withCEAShortID(110, false), nullptr);
    });
}

TEST_F(AVTimingElementTest, ScoreRatesAndEquivalence) {
    run([] {
        LyxAVVideoTimingElement* a =
            LyxAVVideoTimingElement::withTiming(progressive(1920, 1080, k60, 2200, 1125), 1, 0);
        LyxAVVideoTimingElement* b =
            LyxAVVideoTimingElement::withTiming(progressive(1920, 1080, k5994, 2200, 1125), 1, 0);
        ASSERT_TRUE(a && b);
        a->computeScore(kLyxAVScorePreferred | kLyxAVScoreMatchingRate);
        // 1920 x 1080 x 60 is 124.4 million active pixels a second, which matches the 124 at the
        // end. The two flags account for the other 11000.
        EXPECT_EQ(a->getScore(), 11124u);
        a->computeScore(0);
        // Without flags the refresh rate is added instead, 124 + 60 = 184. The second call
        // replaces the earlier score and does not add to it.
        EXPECT_EQ(a->getScore(), 124u + 60);
        EXPECT_FALSE(a->isFractionalRate());
        EXPECT_TRUE(b->isFractionalRate());
        bool prefer = false;
        // The two rates are 0.06 Hz apart, which is within the default threshold.
        EXPECT_TRUE(b->isEquivalentTo(a, &prefer));
        EXPECT_TRUE(prefer);  // 59.94 Hz wins at equal types
        EXPECT_TRUE(a->isEquivalentTo(b, &prefer));
        EXPECT_FALSE(prefer);
        // Equality has no such tolerance.
        EXPECT_FALSE(a->isEqualTo(b));

        LyxAVVideoTimingElement* i = LyxAVVideoTimingElement::withDetailedTimingDescriptor(kInterlaced1080, 1);
        // Same size and same nominal rate, but an interlaced timing does not stand in for a
        // progressive one.
        EXPECT_FALSE(a->isEquivalentTo(i, nullptr));
        LyxAVVideoTimingElement* v = LyxAVVideoTimingElement::withElement(a);
        v->setVirtual(true);
        // Colour elements differ here: there a real and a virtual one are equivalent and the real
        // one is preferred. For timings the virtual state alone keeps the two apart.
        EXPECT_FALSE(a->isEquivalentTo(v, nullptr));
        EXPECT_EQ(v->getValidPixelEncodings(), 0xffffffffu);
        QumbDictionary* d = v->copyDictionary();
        // The dictionary reports the mask as the getter gives it, all ones for a virtual element,
        // and not the stored one.
        EXPECT_EQ(qumb_cast<QumbNumber>(d->getObject("ValidPixelEncodings"))->getValue(), 0xffffffffu);
        EXPECT_EQ(d->getObject("Score"), nullptr);
        d->release();
        // The copy was made virtual, not the original, which still has its default mask with bit 1
        // clear.
        EXPECT_EQ(a->getValidPixelEncodings(), 0x1ffdu);
        EXPECT_FALSE(a->supportsYCbCr420());

        // A short ID outranks a detailed timing.
        LyxAVVideoTimingElement* vic = LyxAVVideoTimingElement::withCEAShortID(16, true);
        EXPECT_TRUE(vic->isEquivalentTo(a, &prefer));
        EXPECT_TRUE(prefer);

        // Linking an element to itself leaves it without a downstream instead of making a loop.
        a->setDownstream(a);
        EXPECT_FALSE(a->hasDownstream());
        a->setDownstream(b);
        EXPECT_EQ(a->getEffectiveElement(), b);
        a->setPreferred(true, 3000);
        // The flag reached b through the link although only a was set; the rank did not follow.
        EXPECT_TRUE(b->isPreferred());
        EXPECT_EQ(b->getPreferenceRank(), 0u);
        EXPECT_EQ(a->getPreferenceRank(), 3000u);
        // The rank of 3000 is ignored because the flag is being cleared.
        a->setPreferred(false, 3000);
        EXPECT_EQ(a->getPreferenceRank(), 0u);
        for (LyxAVVideoTimingElement* e : {a, b, i, v, vic}) e->release();
    });
}

TEST_F(AVTimingElementTest, ArrayPredicates) {
    run([] {
        auto make = [](uint32_t h, uint32_t v, uint32_t rate, uint32_t ht = 0, uint32_t vt = 0) {
            // Totals default to 100 extra pixels and 40 extra lines, enough for the queries that
            // look at active size only.
            return LyxAVVideoTimingElement::withTiming(progressive(h, v, rate, ht ? ht : h + 100, vt ? vt : v + 40), 1,
                                                       0);
        };
        LyxAVElementArray* array = LyxAVElementArray::create();
        LyxAVVideoTimingElement* fhd = make(1920, 1080, k60);
        // An empty array matches nothing.
        EXPECT_FALSE(array->containsActiveSize(fhd));
        LyxAVVideoTimingElement* wuxga = make(1920, 1200, k5994);
        array->addObject(wuxga);
        EXPECT_FALSE(array->containsResolutionClass(fhd));  // 21 against 10
        EXPECT_TRUE(array->containsRefreshRate(fhd));       // 59.94 rounds to 60
        // 1920x1200 is 16:10, so the 16:9 timing finds no partner until 1280x720 is added.
        EXPECT_FALSE(array->containsAspectRatio(fhd));
        LyxAVVideoTimingElement* hd = make(1280, 720, k60);
        array->addObject(hd);
        EXPECT_FALSE(array->containsResolutionClass(fhd));  // 19
        EXPECT_TRUE(array->containsAspectRatio(fhd));
        // 1280 x 720 x 60 is 55.3 million active pixels a second, below the 124.4 million of
        // 1920x1080.
        EXPECT_TRUE(array->containsLowerPixelRate(fhd));
        LyxAVVideoTimingElement* qhd = make(2560, 1440, k60);
        LyxAVElementArray* other = LyxAVElementArray::create();
        LyxAVVideoTimingElement* wqxga = make(2304, 1440, k60);
        other->addObject(wqxga);
        QumbNumber* stranger = QumbNumber::create(1);
        // The array takes any object, so the queries have to cope with entries that are not
        // timings.
        other->addObject(stranger);
        EXPECT_TRUE(other->containsResolutionClass(qhd));  // both 24
        // Active pixels only: more blanking is not a lower rate.
        LyxAVElementArray* same = LyxAVElementArray::create();
        LyxAVVideoTimingElement* wide = make(1920, 1080, k60, 2600, 1200);
        same->addObject(wide);
        // The active pixels and the rate are the same on both sides, and an equal rate does not
        // count as lower.
        EXPECT_FALSE(same->containsLowerPixelRate(fhd));
        EXPECT_TRUE(same->containsActiveSize(fhd));
        // An element array is still a QumbArray and can be passed wherever one is wanted.
        EXPECT_NE(qumb_cast<QumbArray>(same), nullptr);
        for (QumbObject* o :
             std::initializer_list<QumbObject*>{array, other, same, fhd, wuxga, hd, qhd, wqxga, wide, stranger})
            o->release();
    });
}

TEST_F(AVTimingElementTest, ColourModeListsKeepTheirIDsInStep) {
    run([] {
        LyxAVVideoColorData rgb{8, 0, 0, 1, 0, 0, {0, 0}};
        LyxAVVideoColorData ycc{10, 2, 1, 7, 0, 1, {0, 0}};
        LyxAVVideoColorElement* c1 = LyxAVVideoColorElement::withData(&rgb, 1, nullptr, nullptr, nullptr, nullptr);
        LyxAVVideoColorElement* c2 = LyxAVVideoColorElement::withData(&ycc, 2, nullptr, nullptr, nullptr, nullptr);
        c1->setID(1);
        c2->setID(2);
        LyxAVVideoTimingElement* t =
            LyxAVVideoTimingElement::withTiming(progressive(1920, 1080, k60, 2200, 1125), 1, 0);
        QumbArray* modes = QumbArray::create();
        modes->addObject(c1);
        modes->addObject(c2);
        t->setColorModes(modes);
        QumbArray* ids = QumbArray::create();
        // ID 2 belongs to c2; ID 7 belongs to no mode and has to go when the list is pruned.
        for (uint64_t id : {2ull, 7ull}) {
            QumbNumber* n = QumbNumber::create(id);
            ids->addObject(n);
            // The array holds its own reference, so the local one is given up at once.
            n->release();
        }
        t->setDSCRequiredColorElementIDs(ids);
        EXPECT_TRUE(t->isDSCRequiredForColorElement(c2));
        EXPECT_FALSE(t->isDSCRequiredForColorElement(c1));
        // A new list prunes the IDs to the modes now present.
        QumbArray* only = QumbArray::create();
        only->addObject(c2);
        t->setColorModes(only);
        // Only ID 2 is left, because c2 is the only mode in the new list.
        ASSERT_EQ(t->getDSCRequiredColorElementIDs()->getCount(), 1u);

        // Merging appends the other's modes; a mode covered elsewhere
        // without DSC goes when this timing needs DSC for it.
        LyxAVVideoTimingElement* u =
            LyxAVVideoTimingElement::withTiming(progressive(1920, 1080, k60, 2200, 1125), 1, 0);
        u->setColorModes(modes);
        u->setPreferred(true, 5);
        t->mergeColorModes(u);
        EXPECT_TRUE(t->isPreferred());
        // The merge takes over the preferred flag but not the rank of 5.
        EXPECT_EQ(t->getPreferenceRank(), 0u);
        // The list is now c2, c1, c2: the modes of the other timing are appended even where one is
        // already there.
        EXPECT_EQ(t->getColorModes()->getCount(), 3u);
        // The test passed in a plain QumbArray, so the list held after the merge is the element's
        // own and not the caller's array.
        EXPECT_NE(qumb_cast<LyxAVElementArray>(t->getColorModes()), nullptr);
        // The other needs DSC for the RGB mode: this one keeps it.
        QumbArray* rgbID = QumbArray::create();
        QumbNumber* one = QumbNumber::create(1);
        rgbID->addObject(one);
        one->release();
        // From here each timing needs DSC for a different mode: t for ID 2, u for ID 1.
        u->setDSCRequiredColorElementIDs(rgbID);
        rgbID->release();
        // Both c2 entries go, since u offers that mode without DSC while t needs it. c1 stays,
        // because t is the one that offers it without DSC.
        EXPECT_TRUE(t->removeCoveredColorModes(u));
        ASSERT_EQ(t->getColorModes()->getCount(), 1u);
        EXPECT_EQ(t->getColorModes()->getObject(0), c1);
        // ID 2 left the DSC list together with the last c2.
        EXPECT_EQ(t->getDSCRequiredColorElementIDs()->getCount(), 0u);
        EXPECT_FALSE(u->removeCoveredColorModes(u));  // every mode covered, none needing DSC here only
        for (QumbObject* o : std::initializer_list<QumbObject*>{c1, c2, t, u, modes, ids, only}) o->release();
        // Timings, arrays and the test each hold references to the colour modes; the count reaches
        // zero only when all have let go.
        EXPECT_EQ(LyxAVVideoColorElement::classTypeName()->count, 0u);
        EXPECT_EQ(LyxAVVideoTimingElement::classTypeName()->count, 0u);
    });
}

// A timing element reaches the host as its dictionary: its colour modes
// in their own dictionary form, so the whole of it serializes and reads
// back.
TEST_F(AVTimingElementTest, TheDictionaryFormSerializesWithItsColourModes) {
    run([] {
        LyxAVVideoColorData rgb{8, 0, 0, 1, 0, 0, {0, 0}};
        LyxAVVideoColorElement* c = LyxAVVideoColorElement::withData(&rgb, 1, nullptr, nullptr, nullptr, nullptr);
        // A recognizable ID, to be found again after the round trip.
        c->setID(5);
        LyxAVVideoTimingElement* t =
            LyxAVVideoTimingElement::withTiming(progressive(1920, 1080, k60, 2200, 1125), 1, 0);
        QumbArray* modes = QumbArray::create();
        modes->addObject(c);
        t->setColorModes(modes);
        QumbDictionary* d = t->copyDictionary();
        QumbSerialize* s = QumbSerialize::binarySerializer(4096, 0);
        ASSERT_TRUE(s->serialize(d));
        // Builds new objects from the bytes, so what is read below cannot be the original element
        // by accident.
        QumbObject* back = QumbSerialize::unserializeBinary(s->getBytes(), s->getLength());
        auto* read = qumb_cast<QumbDictionary>(back);
        ASSERT_NE(read, nullptr);
        auto* list = qumb_cast<QumbArray>(read->getObject("ColorModes"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), 1u);
        // The mode comes back as a dictionary and not as a colour element, so readers have to look
        // up its values by key.
        auto* mode = qumb_cast<QumbDictionary>(list->getObject(0));
        ASSERT_NE(mode, nullptr);
        auto* id = qumb_cast<QumbNumber>(mode->getObject("ID"));
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->getValue(), 5u);
        for (QumbObject* o : std::initializer_list<QumbObject*>{back, s, d, modes, t, c}) o->release();
    });
}

// Changes the threshold through the boot arguments. ScoreRatesAndEquivalence expects the same pair
// of timings to match and so depends on the default.
class AVRefreshThresholdTest : public QumbTest {};

TEST_F(AVRefreshThresholdTest, BootArgumentNarrowsEquivalence) {
    run([] {
        const char args[] = "av_refresh_rate_threshold=50";
        // sizeof counts the closing zero byte of the string as well.
        boot_args_set(args, sizeof args);
        // One thousandth of a hertz is 65536 / 1000 = 8192 / 125 in 16.16, and adding 62 rounds to
        // nearest: 409662 / 125 gives 3277.
        EXPECT_EQ(LyxAVRefreshRateThreshold(), uint32_t((50 * 8192 + 62) / 125));
        LyxAVVideoTimingElement* a =
            LyxAVVideoTimingElement::withTiming(progressive(1920, 1080, k60, 2200, 1125), 1, 0);
        LyxAVVideoTimingElement* b =
            LyxAVVideoTimingElement::withTiming(progressive(1920, 1080, k5994, 2200, 1125), 1, 0);
        // The rates lie 3933 apart in 16.16, more than the 3277 now allowed.
        EXPECT_FALSE(a->isEquivalentTo(b, nullptr));
        a->release();
        b->release();
    });
}

}  // namespace
