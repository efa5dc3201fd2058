// The video interface: per-source configuration, element selection and
// link commands run through the provider.
#include "display/av/interfaces/tests/interface_fixture.h"
#include "display/av/link/lyx_av_timing.h"

namespace {

using avif_test::calls;
using avif_test::Holder;
using avif_test::Link;
using qumb_test::QumbTest;

// Covers the rules for driving a link through the video interface, with the simple and the slice
// variant side by side where they differ. A client opens the interface, gives a source its
// configuration through an element, a setter or link data, and then runs commands, which the
// interface checks before passing them to its service. Refused commands must leave no trace in the
// calls() log, so the log is compared whole. Source 3 stands for all sources in link commands and
// element selection, but is out of range for the single attribute setters.
class AVVideoInterfaceTest : public QumbTest {};

TEST_F(AVVideoInterfaceTest, LinkCommandsNeedAnOpenInterfaceAndASupportedSource) {
    run(
        [] {
            calls().clear();
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            // The interface is asked before a client has opened it, and this refusal has a code of
            // its own, different from the one for bad arguments below.
            EXPECT_EQ(l.interface->runLinkCommand(3, 0), 0xe00002cdu);  // not open
            Holder* client = new Holder();
            ASSERT_TRUE(l.interface->open(client, 0, nullptr));
            Holder* other = new Holder();
            EXPECT_FALSE(l.interface->open(other, 0, nullptr));  // one client at a time
            // No source has anything set (the service had no link data to load).
            EXPECT_EQ(l.interface->runLinkCommand(3, 3), 0xe00002c2u);
            // Past the last value: 0 to 2 are single sources, 3 is all of them, and 4 is nothing.
            EXPECT_EQ(l.interface->runLinkCommand(3, 4), 0xe00002c2u);
            EXPECT_EQ(l.interface->runLinkCommand(3, 1), 0xe00002c2u);  // the service drives upstream only
            EXPECT_EQ(l.interface->runLinkCommand(10, 0), 0xe00002c2u);
            // The refusals so far were made by the interface itself, before the service was asked.
            EXPECT_TRUE(calls().empty());
            LyxAVVideoLinkData data{};
            EXPECT_EQ(l.interface->prepareLink(&data, 3), 0xe00002c2u);
            // The cast selects the overload that takes an ID, not the one that takes an element.
            ASSERT_EQ(l.interface->setTimingElement(uint64_t(7), 3), 0xe00002c2u);  // no element has ID 7
            auto* t = qumb_cast<LyxAVVideoTimingElement>(l.interface->copyTimingElements()->getObject(0));
            ASSERT_EQ(l.interface->setTimingElement(t, 3), 0u);
            // Choosing a timing element marks the full set of timing bits and nothing else, so no
            // colour counts as set.
            EXPECT_EQ(l.interface->changes(0), kLyxAVChangesTiming);
            EXPECT_EQ(l.interface->runLinkCommand(3, 3), 0u);
            // The same command that was refused for source 3 now passes, as upstream has something
            // to apply. One call is logged, since the service drives no other source.
            EXPECT_EQ(calls(), (std::vector<std::string>{"0 3 1920"}));
            l.interface->close(client, 0);
            // The holder refused earlier gets in once the first has closed, so the refusal was
            // about the slot being taken, not about that holder.
            EXPECT_TRUE(l.interface->open(other, 0, nullptr));
            other->release();
            client->release();
        },
        500000);
}

TEST_F(AVVideoInterfaceTest, AttributeSettersMarkWhatWasSet) {
    run(
        [] {
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            l.interface->setTotal(0, 2200, 0);
            // The bit for the horizontal total by itself. The test keeps comparing the whole mask,
            // so a stray bit from the later calls would show.
            EXPECT_EQ(l.interface->changes(0), 0x2000u);
            EXPECT_EQ(l.interface->getTotal(0, 0), 2200u);
            l.interface->setColorDepth(10, 2);
            // Sources keep their marks apart: the depth set on source 2 appears there and leaves
            // the mask of source 0 as it was.
            EXPECT_EQ(l.interface->changes(2), 0x4u);
            l.interface->setTotal(2, 100, 0);   // a bad axis is ignored
            l.interface->setColorDepth(12, 3);  // so is a bad source
            EXPECT_EQ(l.interface->changes(0), 0x2000u);
            // Bad sources read as 10 for colorimetry and 0 for a total, so the value returned
            // depends on the getter.
            EXPECT_EQ(l.interface->getColorimetry(5), 10u);
            EXPECT_EQ(l.interface->getTotal(0, 3), 0u);
            // This setter returns a status, so the bad source is reported and not silently ignored
            // like those above.
            EXPECT_EQ(l.interface->setRequiresDSC(true, 3), 0xe00002c2u);
        },
        500000);
}

TEST_F(AVVideoInterfaceTest, StartWithDataAcceptsOnlyTheMutableChangesUnderDSC) {
    run(
        [] {
            calls().clear();
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            Holder* client = new Holder();
            ASSERT_TRUE(l.interface->open(client, 0, nullptr));
            auto* t = qumb_cast<LyxAVVideoTimingElement>(l.interface->copyTimingElements()->getObject(0));
            LyxAVVideoLinkData data{};
            data.timing = t->getTimingData();
            // Preparing loads the data into source 0; the starts below are compared with what was
            // loaded here.
            ASSERT_EQ(l.interface->prepareLink(&data, 0), 0u);
            LyxAVVideoLinkData changed = data;
            changed.timing.horizontal.Active = 1900;
            // Without DSC the active width must be the one prepared: going from 1920 to 1900 is
            // refused, and no start reaches the service.
            EXPECT_EQ(l.interface->startLink(&changed, 0), 0xe00002c2u);
            changed.flags |= 1;  // with DSC the active width may move
            LyxAVVideoLinkData withDSC = l.interface->linkRecord(0).data.video;
            withDSC.flags |= 1;
            // The interface has to require DSC as well as the data passed in, so that the flag is
            // not itself a difference between them.
            l.interface->setRequiresDSC(true, 0);
            // Takes the timing the interface holds and then changes one field, so that the active
            // width is the sole difference in the timing when the start is judged.
            changed.timing = withDSC.timing;
            changed.timing.horizontal.Active = 1900;
            EXPECT_EQ(l.interface->startLink(&changed, 0), 0u);
            // An accepted start writes the new width back to the source, and the next check
            // depends on that.
            EXPECT_EQ(l.interface->getActive(0, 0), 1900u);
            // data still says 1920 while the link runs at 1900, so it is refused as a description
            // of the running link.
            EXPECT_EQ(l.interface->didStartLink(&data, 0), 0xe00002c2u);  // differs from what runs
            // Two entries for three attempts: the refused start is absent, and the accepted one
            // went out with the new width.
            EXPECT_EQ(calls(), (std::vector<std::string>{"0 3 1920", "0 4 1900"}));
            client->release();
        },
        500000);
}

TEST_F(AVVideoInterfaceTest, ASliceMarksSplitTimingsOnStart) {
    run(
        [] {
            Link<LyxAVSliceVideoInterface> slice;
            Link<LyxAVSimpleVideoInterface> simple;
            ASSERT_NE(slice.attach(), nullptr);
            ASSERT_NE(simple.attach(), nullptr);
            // Both variants go through the same steps by way of their common base, with equal
            // data, so a difference in the results comes from the class.
            for (LyxAVAbstractVideoInterface* i : {static_cast<LyxAVAbstractVideoInterface*>(slice.interface),
                                                   static_cast<LyxAVAbstractVideoInterface*>(simple.interface)}) {
                Holder* client = new Holder();
                ASSERT_TRUE(i->open(client, 0, nullptr));
                LyxAVVideoLinkData data{};
                data.timing.flags = kLyxAVTimingSplit;
                data.timing.horizontal.Active = 1920;
                ASSERT_EQ(i->prepareLink(&data, 0), 0u);
                ASSERT_EQ(i->startLink(&data, 0), 0u);
                // Cleared after the start so that the log holds nothing but what the update
                // command adds.
                calls().clear();
                bool isSlice = qumb_cast<LyxAVSliceVideoInterface>(i) != nullptr;
                // UpdateLink reaches the service of the display's only link, never a slice's.
                EXPECT_EQ(i->runLinkCommand(6, 0), isSlice ? 0xe00002c7u : 0u);
                EXPECT_EQ(calls(), isSlice ? std::vector<std::string>{} : std::vector<std::string>{"0 6 1920"});
                client->release();
            }
            // For the same split timing the slice's service is started with option 0x40000 and the
            // simple one's with none.
            EXPECT_EQ(slice.service->startOptions, 0x40000u);
            EXPECT_EQ(simple.service->startOptions, 0u);
            // A slice is not a LyxAVVideoInterface, so code that looks for that class finds the
            // simple interface and passes over the slices.
            EXPECT_EQ(qumb_cast<LyxAVVideoInterface>(slice.interface), nullptr);
            EXPECT_NE(qumb_cast<LyxAVVideoInterface>(simple.interface), nullptr);
        },
        500000);
}

// The simple interface relays the pass-throughs and the source query to
// its service (whose base answers 0 for the first, unsupported for the rest).
TEST_F(AVVideoInterfaceTest, TheSimpleInterfaceRelaysThePassThroughs) {
    run(
        [] {
            Link<LyxAVSimpleVideoInterface> l;
            ASSERT_NE(l.attach(), nullptr);
            LyxAVSimpleVideoInterface* i = l.interface;
            EXPECT_EQ(i->passThrough5(0x81), 0u);
            // The argument arrives unchanged and once, which shows that the 0 returned above came
            // from the service and not from the interface alone.
            EXPECT_EQ(l.service->passed, (std::vector<uint32_t>{0x81}));
            EXPECT_EQ(i->passThrough1(), 0u);
            EXPECT_EQ(i->passThrough2(), 0xe00002c7u);
            EXPECT_EQ(i->passThrough9(1), 0xe00002c7u);
            EXPECT_EQ(i->setScreenVirtualTemperature(30), 0xe00002c7u);
            // The service drives upstream only, yet this query is true for source 2 and false for
            // 0: it is a question of its own and does not mirror the supported sources.
            EXPECT_TRUE(i->queryProviderSource(2));
            EXPECT_FALSE(i->queryProviderSource(0));
            Link<LyxAVSliceVideoInterface> slice;
            ASSERT_NE(slice.attach(), nullptr);
            EXPECT_FALSE(slice.interface->queryProviderSource(2));  // a slice does not ask
            // HDR metadata, link quality and the link value are the service's.
            QumbDictionary* hdr = QumbDictionary::create();
            QumbString* type = QumbString::withCString("CEA-861:Type1");
            hdr->setObject("Type", type);
            // These three are shared by both variants, unlike the source query above, so one loop
            // checks them through the base class.
            for (LyxAVAbstractVideoInterface* v : {static_cast<LyxAVAbstractVideoInterface*>(i),
                                                   static_cast<LyxAVAbstractVideoInterface*>(slice.interface)}) {
                EXPECT_EQ(v->setHDRStaticMetadata(hdr), 0u);
                // A string in place of the dictionary is refused as a bad argument, so the type of
                // the object is checked before it is taken.
                EXPECT_EQ(v->setHDRStaticMetadata(type), 0xe00002c2u);
                EXPECT_EQ(v->getLinkQuality(), -1);  // no video link
                uint8_t value[32] = {};
                v->copyLinkValue(2, value);
                // The low digit is the source asked for, 2. Looking at the last of the 32 bytes
                // shows that the value was filled to its end.
                EXPECT_EQ(value[31], 0xa2u);
            }
            // Each interface passed the metadata to its own service, so both have to hold it by
            // now.
            EXPECT_NE(l.service->hdrStaticMetadata(), nullptr);
            EXPECT_NE(slice.service->hdrStaticMetadata(), nullptr);
            type->release();
            hdr->release();
        },
        500000);
}

}  // namespace
