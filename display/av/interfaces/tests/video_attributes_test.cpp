// The video interface attribute by attribute, the element matching what a
// source holds, and the self test a boot argument starts.
#include <string.h>

#include "display/av/interfaces/tests/interface_fixture.h"
#include "display/runtime/startup/boot_args.h"

namespace {

using avif_test::calls;
using avif_test::Link;
using qumb_test::QumbTest;

using Setter = void (LyxAVAbstractVideoInterface::*)(uint32_t, uint32_t, uint32_t);
using Getter = uint32_t (LyxAVAbstractVideoInterface::*)(uint32_t, uint32_t) const;

// Checks the video interface at the level of single attributes: what a setter stores, which change
// bits it marks for its source, and what bad axes, sources and pointers give. The prepare and
// matching tests build on that, as both depend on what a source holds compared with other sources
// or with the offered elements. The last two tests cover the self test, which a boot argument
// starts while the interface attaches. The argument is global state, so it is set just before an
// attach and cleared right after it.
class AVVideoAttributesTest : public QumbTest {};

// Each per-axis setter writes its field, marks its bit per axis, and
// ignores a bad axis or source; those of the blanking keep the total whole.
TEST_F(AVVideoAttributesTest, AxisSettersMarkTheirBitsAndKeepTotals) {
    // One setter and getter pair as member pointers, the change bit for each axis (0 horizontal, 1
    // vertical), and whether the axis total must grow with the value.
    struct Case {
        const char* name;
        Setter set;
        Getter get;
        uint64_t bits[2];
        bool totalFollows;
    };
    using I = LyxAVAbstractVideoInterface;
    // In each row the vertical bit is the horizontal one shifted left by 8, for example 0x8000 and
    // 0x800000.
    const Case cases[] = {
        {"back porch", &I::setBackPorch, &I::getBackPorch, {0x20000, 0x2000000}, true},
        {"front porch", &I::setFrontPorch, &I::getFrontPorch, {0x8000, 0x800000}, true},
        {"sync width", &I::setSyncWidth, &I::getSyncWidth, {0x10000, 0x1000000}, true},
        {"sync polarity", &I::setSyncPolarity, &I::getSyncPolarity, {0x80000, 0x8000000}, false},
        {"pixel repetition", &I::setPixelRepetition, &I::getPixelRepetition, {0x100000, 0x10000000}, false},
    };
    run(
        [&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                // A fresh interface for each row, so that the change bits start empty and can be
                // compared for equality.
                Link<LyxAVSimpleVideoInterface> l;
                ASSERT_NE(l.attach(), nullptr);
                LyxAVSimpleVideoInterface* i = l.interface;
                for (uint32_t axis = 0; axis < 2; ++axis) {
                    // Read before the set, as the expectation is about the difference: with a
                    // field that starts at 0, writing 7 must raise the total by 7, or leave it
                    // alone for polarity and repetition.
                    uint32_t before = i->getTotal(axis, 1);
                    (i->*c.set)(axis, 7, 1);
                    EXPECT_EQ((i->*c.get)(axis, 1), 7u);
                    EXPECT_TRUE(i->changes(1) & c.bits[axis]);
                    EXPECT_EQ(i->getTotal(axis, 1), c.totalFollows ? before + 7 : before);
                }
                // Equality and not a mask test: a total that moved along with a blanking field
                // must not mark a bit of its own, such as the 0x2000 that setTotal marks.
                EXPECT_EQ(i->changes(1), c.bits[0] | c.bits[1]);
                (i->*c.set)(2, 9, 1);
                (i->*c.set)(0, 9, 3);
                EXPECT_EQ(i->changes(1), c.bits[0] | c.bits[1]);
                // The refused calls tried to write 9, so the 7 still being there shows that axis 2
                // and source 3 did not spill into a valid slot. Reading with a bad index gives 0.
                EXPECT_EQ((i->*c.get)(0, 1), 7u);
                EXPECT_EQ((i->*c.get)(2, 1), 0u);
                EXPECT_EQ((i->*c.get)(0, 3), 0u);
            }
        },
        1000000);
}

TEST_F(AVVideoAttributesTest, TheOtherSettersAndTheirRefusals) {
    run(
        [] {
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            LyxAVSimpleVideoInterface* i = l.interface;
            i->setActive(0, 1920, 0);
            i->setTotal(0, 2200, 0);
            i->setActive(1, 1080, 0);
            i->setTotal(1, 1125, 0);
            // The rate carries its whole part in the upper 16 bits, so 60 << 16 is 60 Hz.
            i->setSyncRate(1, 60 << 16, 0);
            EXPECT_EQ(i->getSyncRate(1, 0), uint32_t(60 << 16));
            EXPECT_TRUE(i->changes(0) & 0x4000000);
            i->setInterlaced(true, 0);
            EXPECT_TRUE(i->getInterlaced(0));
            // This bit lies above the low 32, so change masks have to be held in 64 bits; a 32-bit
            // copy would lose it.
            EXPECT_TRUE(i->changes(0) & 0x100000000ull);
            i->setColorDynamicRange(2, 0);
            i->setColorimetry(5, 0);
            EXPECT_EQ(i->getColorDynamicRange(0), 2u);
            EXPECT_EQ(i->getColorimetry(0), 5u);
            EXPECT_EQ(i->changes(0) & 0x30, 0x30u);
            // Captured after the setters above, so that the comparison shows the scan information
            // was stored without marking anything.
            uint64_t before = i->changes(0);
            i->setScanInformation(2, 0);  // no change bit
            EXPECT_EQ(i->linkRecord(0).data.video.timing.scanInformation, 2u);
            EXPECT_EQ(i->changes(0), before);
            EXPECT_EQ(i->setDSCBitsPerPixel(0x80, 0), 0u);
            EXPECT_EQ(i->getDSCBitsPerPixel(0), 0x80u);
            uint8_t pps[128];
            // Each of the 128 bytes has its own value, so a copy that is cut short or shifted
            // cannot compare equal.
            for (uint32_t b = 0; b < sizeof pps; ++b) pps[b] = uint8_t(b);
            EXPECT_EQ(i->setDSCParameters(pps, 0), 0u);
            uint8_t back[128] = {};
            i->getDSCParameters(back, 0);
            EXPECT_EQ(memcmp(back, pps, sizeof pps), 0);
            // The two bits together cover the bits per pixel and the parameter block set above.
            EXPECT_EQ(i->changes(0) & 0x600, 0x600u);
            EXPECT_EQ(i->setRequiresDSC(true, 0), 0u);
            EXPECT_TRUE(i->getRequiresDSC(0));
            // Refused sources write nothing.
            EXPECT_EQ(i->setDSCBitsPerPixel(0x90, 3), 0xe00002c2u);
            EXPECT_EQ(i->setDSCParameters(pps, 3), 0xe00002c2u);
            EXPECT_EQ(i->setDSCParameters(nullptr, 0), 0xe00002c2u);
            // Filled with 0xee first so that the zeros have to come from the getter: for a bad
            // source it clears the whole block, first byte to last, and does not leave the
            // caller's buffer as it was.
            memset(back, 0xee, sizeof back);
            i->getDSCParameters(back, 3);
            EXPECT_EQ(back[0], 0u);
            EXPECT_EQ(back[127], 0u);
            EXPECT_FALSE(i->getInterlaced(3));
            // A bad source reads as 10 here, not 0, unlike the other getters; callers cannot take
            // 0 as the sign of a refusal.
            EXPECT_EQ(i->getColorimetry(3), 10u);
        },
        1000000);
}

// A downstream source with nothing loaded takes upstream's timing at
// prepare, but keeps the colour it was given.
TEST_F(AVVideoAttributesTest, PrepareFillsOnlyWhatASourceLacks) {
    run(
        [] {
            Link<LyxAVSimpleVideoInterface> l;
            // Bits 0 and 2 stand for sources 0 and 2. Without bit 2 the service would not drive
            // the source prepared below.
            l.service->supportedSources = 0x5;  // upstream and downstream
            ASSERT_NE(l.attach(), nullptr);
            LyxAVSimpleVideoInterface* i = l.interface;
            avif_test::Holder* holder = new avif_test::Holder();
            // Link commands are refused while the interface is not open, so the holder has to open
            // it first.
            ASSERT_TRUE(i->open(holder, 0, nullptr));
            auto* t = qumb_cast<LyxAVVideoTimingElement>(i->copyTimingElements()->getObject(0));
            ASSERT_EQ(i->setTimingElement(t, 0), 0u);
            i->setColorDepth(10, 0);
            // Two depths, 10 upstream and 12 downstream, so that the check at the end can tell a
            // kept value from a copied one.
            i->setColorDepth(12, 2);
            // Source 2 has a colour change and no timing bit, which is the state in which prepare
            // should borrow the timing.
            EXPECT_EQ(i->changes(2), 0x4u);
            ASSERT_EQ(i->runLinkCommand(3, 2), 0u);
            EXPECT_EQ(i->getActive(0, 2), t->getActive(0));
            // Masked, because the bit of the colour depth stays set beside those of the borrowed
            // timing.
            EXPECT_EQ(i->changes(2) & kLyxAVChangesTiming, kLyxAVChangesTiming);
            EXPECT_EQ(i->getColorDepth(2), 12u);
            holder->release();
        },
        1000000);
}

// The element offered that equals what source 0 holds, and none once it differs.
TEST_F(AVVideoAttributesTest, MatchingFollowsWhatSourceZeroHolds) {
    run(
        [] {
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            LyxAVSimpleVideoInterface* i = l.interface;
            auto* t = qumb_cast<LyxAVVideoTimingElement>(i->copyTimingElements()->getObject(0));
            auto* c = qumb_cast<LyxAVVideoColorElement>(i->copyColorElements()->getObject(0));
            ASSERT_NE(t, nullptr);
            ASSERT_NE(c, nullptr);
            // ID 0 stands for no match: nothing has been put into source 0 yet, although elements
            // are on offer.
            EXPECT_EQ(i->getMatchingTimingElementID(), 0u);
            ASSERT_EQ(i->setTimingElement(t, 0), 0u);
            ASSERT_EQ(i->setColorElement(c, 0), 0u);
            EXPECT_EQ(i->getMatchingTimingElement(), t);
            EXPECT_EQ(i->getMatchingTimingElementID(), t->getID());
            EXPECT_EQ(i->getMatchingColorElementID(), c->getID());
            // One changed field in each is enough to end the match. The selected element is not
            // remembered; the comparison is with the values the source holds now.
            i->setFrontPorch(0, 89, 0);
            i->setColorDepth(10, 0);
            EXPECT_EQ(i->getMatchingTimingElement(), nullptr);
            EXPECT_EQ(i->getMatchingColorElementID(), 0u);
            // Other sources play no part for an element without a downstream one.
            ASSERT_EQ(i->setTimingElement(t, 0), 0u);
            i->setFrontPorch(0, 89, 2);
            EXPECT_EQ(i->getMatchingTimingElement(), t);
            // Offered elements replaced by a copy: the match goes with them.
            QumbArray* none = QumbArray::create();
            // An empty array is a valid replacement and leaves no elements, while the null passed
            // further down is refused and leaves the offered colour in place.
            EXPECT_TRUE(i->setTimingElements(none));
            none->release();
            EXPECT_EQ(i->copyTimingElements()->getCount(), 0u);
            EXPECT_EQ(i->getMatchingTimingElement(), nullptr);
            EXPECT_FALSE(i->setColorElements(nullptr));
            EXPECT_EQ(i->copyColorElements()->getCount(), 1u);
        },
        1000000);
}

// The size includes the terminating zero. An empty string clears the argument again, so that
// interfaces attached later do not start a self test.
void withBistMode(const char* args) { boot_args_set(args, strlen(args) + 1); }

// A timing with a score and a colour mode: the self test's choice.
LyxAVSimpleVideoInterface* attachScored(Link<LyxAVSimpleVideoInterface>& l) {
    // The elements are changed inside the property dictionary before the attach, because the self
    // test picks its timing during the attach and a later change would come too late.
    QumbDictionary* props = avif_test::interfaceProperties();
    auto* timings = qumb_cast<QumbArray>(props->getObject("TimingElements"));
    auto* t = qumb_cast<LyxAVVideoTimingElement>(timings->getObject(0));
    // The timing needs both a colour mode and a score to be chosen; the colours offered by the
    // same properties serve as its modes.
    t->setColorModes(qumb_cast<QumbArray>(props->getObject("ColorElements")));
    t->setScore(1000);
    l.interface = new LyxAVSimpleVideoInterface();
    // A refused attach is reported as null, which the callers assert on.
    if (!l.service->attachClient(l.interface, props)) l.interface = nullptr;
    props->release();
    return l.interface;
}

TEST_F(AVVideoAttributesTest, TheSelfTestDrivesTheBestTimingAndStaysUnregistered) {
    run(
        [] {
            calls().clear();
            // Must be in place before the attach, which is where the argument takes effect.
            withBistMode("lyxav_bist_mode=5");
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(attachScored(l), nullptr);
            withBistMode("");
            // The attach alone has run commands 3, 4 and 5 in that order on the 1920 timing; the
            // test itself issued none.
            EXPECT_EQ(calls(), (std::vector<std::string>{"0 3 1920", "0 4 1920", "0 5 1920"}));
            EXPECT_EQ(l.interface->linkRecord(0).data.video.testMode, 5u);
            // An interface under self test is kept out of registration, so it is not offered to
            // others while the test drives the link.
            EXPECT_EQ(l.interface->getState() & kQumbServiceRegistered, 0u);
            // The test's own hold does not keep the interface past its termination.
            uint32_t live = LyxAVSimpleVideoInterface::classTypeName()->count;
            // Drops the test's own reference first. If the self test still held one after the
            // termination, the count would not fall by one below.
            l.interface->release();
            l.interface->terminate();
            QumbSleepMilliseconds(50);
            EXPECT_EQ(LyxAVSimpleVideoInterface::classTypeName()->count, live - 1);
            // The self test's open on the service has to end with the interface, too.
            EXPECT_FALSE(l.service->isOpen(nullptr));
            // Without the argument the interface is published and nothing runs.
            calls().clear();
            Link<LyxAVSimpleVideoInterface> plain;
            // The same scored timing, this time without the argument: nothing but the argument
            // decides whether the self test runs.
            ASSERT_NE(attachScored(plain), nullptr);
            EXPECT_TRUE(calls().empty());
            EXPECT_NE(plain.interface->getState() & kQumbServiceRegistered, 0u);
        },
        1000000);
}

TEST_F(AVVideoAttributesTest, TheSelfTestNeedsAScoredTimingWithAColourMode) {
    run(
        [] {
            calls().clear();
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            // The fixture's timing has no colour modes.
            EXPECT_FALSE(l.interface->startBist(1));
            EXPECT_TRUE(calls().empty());
        },
        1000000);
}

}  // namespace
