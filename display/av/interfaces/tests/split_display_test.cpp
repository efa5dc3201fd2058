// The split display of a tiled display of two tiles: its slices, the
// timing divided among them, and a slice failure undone as a whole.
#include "display/av/interfaces/lyx_av_split_display.h"
#include "display/av/interfaces/tests/interface_fixture.h"
#include "ziv/thread.h"

namespace {

using avif_test::calls;
using avif_test::Holder;
using avif_test::Link;
using qumb_test::lines_with;
using qumb_test::QumbTest;

// Builds split displays out of simulated slice links and checks what reaches each slice's service.
// Tiled attaches two slices, creates the display from the left one and opens it for a client; the
// tests then drive the display itself or the interface it publishes for the host. Commands arrive
// in the shared calls() log as "tile command width", so both the order across slices and the
// divided width can be compared. Other tests take slices away, or leave one out, and watch the
// published interface and the list of terminated slices. Several of them sleep between a change
// and its check, to let the change be carried through.
class AVSplitDisplayTest : public QumbTest {};

using Slice = Link<LyxAVSliceVideoInterface>;

// A 7680 by 2160 timing at 60 Hz with figures that agree with each other: 7680 + 88 + 176 + 56 =
// 8000 across, 2160 + 5 + 53 + 4 = 2222 down, and 8000 * 2222 * 60 = 1066560000 for the pixel
// clock. Change one figure and the others, as well as the halves expected in the tests, must
// follow.
LyxAVLinkRecord splitTiming() {
    LyxAVLinkRecord link{};
    link.LinkType = kLyxAVLinkTypeVideo;
    LyxAVVideoTimingData& t = link.data.video.timing;
    t.flags = kLyxAVTimingSplit;
    // Every horizontal size here is even, so halving it for two tiles loses nothing.
    t.horizontal = {8000, 7680, 88, 176, 56, 0, 1, 0};
    t.vertical = {2222, 2160, 5, 53, 4, 60u << 16, 1, 0};
    t.pixelClock = 1066560000;
    return link;
}

// Two slices numbered 0 and 1 of one display, and the split display over them. The display pointer
// stays null until build() has matched and created it.
struct Tiled {
    Slice left{0, 2}, right{1, 2};
    LyxAVSplitDisplay* display = nullptr;
    Holder* client = new Holder();
    // The tiles' size and the display's topology (both slices report the same).
    void tileSize(uint32_t width, uint32_t height, char topology) {
        // Call this before build(), as the tests do, so that the slices attach with these values
        // in place. The topology byte has to be equal in both: a slice whose byte 8 differs from
        // the display's is not taken in.
        for (Slice* s : {&left, &right}) {
            memcpy(s->service->tiled + 24, &width, 4);
            memcpy(s->service->tiled + 28, &height, 4);
            s->service->tiled[8] = uint8_t(topology);
        }
    }
    // Attaches both slices before creating the display, so the display finds its set complete from
    // the start. It stops at the first step that fails and returns false, which is why callers
    // assert on it before using display.
    bool build() {
        LyxAVLogSetLevel("VidraVideoInterface", 6);
        if (!left.attach() || !right.attach()) return false;
        // Tile 0 is the one that may provide a split display, with a score of 30000; tile 1 scores
        // 0, so a pair of slices yields one display and not two.
        if (LyxAVSplitDisplayMatch(left.interface, nullptr) != 30000) return false;
        if (LyxAVSplitDisplayMatch(right.interface, nullptr) != 0) return false;
        display = static_cast<LyxAVSplitDisplay*>(LyxAVSplitDisplayCreate(left.interface, nullptr));
        return display && display->open(client);
    }
};

TEST_F(AVSplitDisplayTest, ASplitTimingIsDividedAmongTheSlices) {
    run(
        [] {
            // The log is shared by the tests, so what earlier ones left must go before the whole
            // list is compared.
            calls().clear();
            Tiled d;
            ASSERT_TRUE(d.build());
            EXPECT_EQ(d.display->sliceCount(), 2u);
            EXPECT_EQ(d.display->sliceInterfaces()->getCount(), 2u);
            // Both slices present: the host's interface is published at once.
            LyxAVSplitDisplayVideoInterface* host = d.display->clientInterface();
            ASSERT_NE(host, nullptr);
            EXPECT_GT(host->copyTimingElements()->getCount(), 0u);
            EXPECT_NE(host->endpointClient(), nullptr);
            LyxAVLinkRecord link = splitTiming();
            uint8_t data[256];
            EXPECT_EQ(d.display->getLinkData(data, 0), 0xe00002d7u);  // not started yet
            // Preparing is what divides the timing: the result is read from sliceLink() below,
            // while link itself stays the full-width record that is passed again to startLink.
            ASSERT_EQ(d.display->prepareLink(&link, 0), 0u);
            // Horizontal figures and pixel clock are halved, vertical ones kept. The half is a
            // whole timing again: 3840 + 44 + 88 + 28 = 4000, and 4000 * 2222 * 60 = 533280000, so
            // each tile still runs at 60 Hz.
            const LyxAVVideoTimingData& t = d.display->sliceLink().data.video.timing;
            EXPECT_EQ(t.horizontal.Active, 3840u);
            EXPECT_EQ(t.horizontal.Total, 4000u);
            EXPECT_EQ(t.horizontal.SyncWidth, 44u);
            EXPECT_EQ(t.horizontal.BackPorch, 88u);
            EXPECT_EQ(t.horizontal.FrontPorch, 28u);
            EXPECT_EQ(t.pixelClock, 533280000u);
            EXPECT_EQ(t.vertical.Active, 2160u);
            ASSERT_EQ(d.display->startLink(&link, 0), 0u);
            EXPECT_EQ(d.display->getLinkData(data, 0), 0u);
            // Command 3 goes to both slices before command 4 goes to either, and each slice is
            // given 3840, not the full 7680.
            EXPECT_EQ(calls(), (std::vector<std::string>{"0 3 3840", "1 3 3840", "0 4 3840", "1 4 3840"}));
        },
        500000);
}

TEST_F(AVSplitDisplayTest, TheHostsInterfaceAsksThePrimarySliceForHDRQualityAndLinkValue) {
    run(
        [] {
            Tiled d;
            ASSERT_TRUE(d.build());
            LyxAVSplitDisplayVideoInterface* host = d.display->clientInterface();
            ASSERT_NE(host, nullptr);
            QumbDictionary* hdr = QumbDictionary::create();
            QumbString* type = QumbString::withCString("CEA-861:Type1");
            hdr->setObject("Type", type);
            EXPECT_EQ(host->setHDRStaticMetadata(hdr), 0u);
            // The metadata set on the host's interface lands in the left slice's service alone;
            // the right one must stay without any.
            EXPECT_NE(d.left.service->hdrStaticMetadata(), nullptr);
            EXPECT_EQ(d.right.service->hdrStaticMetadata(), nullptr);
            EXPECT_EQ(host->getLinkQuality(), -1);
            uint8_t value[32] = {};
            host->copyLinkValue(0, value);
            EXPECT_EQ(value[0], 0xa0u);  // tile 0, source 0
            type->release();
            hdr->release();
        },
        500000);
}

TEST_F(AVSplitDisplayTest, ASliceFailureUndoesTheSlicesAlreadyDone) {
    run(
        [] {
            calls().clear();
            Tiled d;
            ASSERT_TRUE(d.build());
            LyxAVLinkRecord link = splitTiming();
            // Set after build(), so attaching is untouched and the first failure comes from the
            // prepare command.
            d.right.service->failCommand = 3;
            EXPECT_EQ(d.display->prepareLink(&link, 0), 0xe00002bcu);
            // The right slice refuses command 3, so the left, already prepared, is sent 9 to undo
            // it. The slice that failed gets no undo of its own.
            EXPECT_EQ(calls(), (std::vector<std::string>{"0 3 3840", "1 3 3840", "0 9 3840"}));
            calls().clear();
            // Now the right slice accepts command 3 and refuses 4. That the prepare succeeds also
            // shows that the undone attempt above left nothing in its way.
            d.right.service->failCommand = 4;
            ASSERT_EQ(d.display->prepareLink(&link, 0), 0u);
            EXPECT_EQ(d.display->startLink(&link, 0), 0xe00002bcu);
            // A failed start is undone with 8 where a failed prepare was undone with 9, and again
            // just on the left slice, the one that had got through.
            EXPECT_EQ(calls(), (std::vector<std::string>{"0 3 3840", "1 3 3840", "0 4 3840", "1 4 3840", "0 8 3840"}));
            uint8_t data[256];
            // After the undo the display answers as it does before a first start, so a
            // half-started display does not pass for a running one.
            EXPECT_EQ(d.display->getLinkData(data, 0), 0xe00002d7u);
        },
        500000);
}

TEST_F(AVSplitDisplayTest, AnIncompleteDisplayIsPublishedWhenTheWaitRunsOut) {
    run(
        [] {
            // Only tile 0 is attached, and the display is created by hand because Tiled::build()
            // would bring in the second slice.
            Slice left{0, 2};
            ASSERT_NE(left.attach(), nullptr);
            auto* display = static_cast<LyxAVSplitDisplay*>(LyxAVSplitDisplayCreate(left.interface, nullptr));
            ASSERT_NE(display, nullptr);
            EXPECT_EQ(display->clientInterface(), nullptr);
            // The two sleeps bracket the wait: at 5 s nothing may be published yet, at 6 s it must
            // be. A changed wait has to stay between these points or the sleeps have to move with
            // it.
            QumbSleepMilliseconds(5000);
            EXPECT_EQ(display->clientInterface(), nullptr);
            QumbSleepMilliseconds(1000);
            ASSERT_NE(display->clientInterface(), nullptr);  // after 5.6 s with the provider alone
            EXPECT_EQ(display->sliceInterfaces()->getCount(), 1u);
        },
        8000000);
}

TEST_F(AVSplitDisplayTest, OnlyASliceCanProvide) {
    run(
        [] {
            LyxAVLogSetLevel("VidraVideoInterface", 3);
            Link<LyxAVSimpleVideoInterface> simple;
            ASSERT_NE(simple.attach(), nullptr);
            // Made directly and not through the create function, so that the refusal checked next
            // comes from attaching and not from matching.
            LyxAVSplitDisplay* display = new LyxAVSplitDisplay();
            EXPECT_EQ(simple.interface->attachClient(display, nullptr), nullptr);
            EXPECT_EQ(lines_with("wrong provider LyxAVSimpleVideoInterface").size(), 1u);
            // The refused attach leaves the display with the reference taken at its creation,
            // which is dropped here.
            display->release();
            EXPECT_EQ(LyxAVSplitDisplayMatch(simple.interface, nullptr), 0u);
        },
        500000);
}

// The host's interface offers, beside each primary timing, one spanning
// both tiles; its score reflects how it fits the tile.
TEST_F(AVSplitDisplayTest, SpanningTimingsJoinTheHostsInterface) {
    // One size and topology of the tiles, with whether the spanning timing is expected to be
    // promoted for it.
    struct Case {
        uint32_t tileWidth, tileHeight;
        char topology;
        bool promoted;
    };
    run(
        [] {
            // Both sizes are 16:9 (3840/2160 = 1920/1080), so the score flag is expected in both
            // turns while promotion is expected for the smaller tile only. The topologies differ
            // so that slices of one turn do not count as tiles of the other's display.
            for (const Case& c : {Case{3840, 2160, 'A', false}, Case{1920, 1080, 'B', true}}) {
                Tiled d;
                d.tileSize(c.tileWidth, c.tileHeight, c.topology);
                ASSERT_TRUE(d.build());
                LyxAVSplitDisplayVideoInterface* host = d.display->clientInterface();
                ASSERT_NE(host, nullptr);
                QumbArray* timings = host->copyTimingElements();
                // The primary timing comes first and the spanning one made from it second; the two
                // lines below rely on that order.
                ASSERT_EQ(timings->getCount(), 2u);
                auto* primary = qumb_cast<LyxAVVideoTimingElement>(timings->getObject(0));
                auto* spanning = qumb_cast<LyxAVVideoTimingElement>(timings->getObject(1));
                ASSERT_NE(spanning, nullptr);
                EXPECT_EQ(spanning->getID(), 2000u);
                EXPECT_TRUE(spanning->isSplit());
                // Two tiles stand side by side, so width, total width and pixel clock double while
                // the height stays. Twice the clock over twice the total keeps the refresh rate of
                // the primary.
                EXPECT_EQ(spanning->getActive(0), 2 * primary->getActive(0));
                EXPECT_EQ(spanning->getActive(1), primary->getActive(1));
                EXPECT_EQ(spanning->getTimingData().horizontal.Total, 2 * primary->getTimingData().horizontal.Total);
                EXPECT_EQ(spanning->getPixelClock(), 2 * primary->getPixelClock());
                EXPECT_TRUE(spanning->getScoreFlags() & 0x8);  // 16:9 tiles
                EXPECT_EQ(spanning->isPromoted(), c.promoted);
                EXPECT_FALSE(spanning->isPreferred());  // promotion is not preference
                // The slices keep their own timings.
                EXPECT_EQ(d.left.interface->copyTimingElements()->getCount(), 1u);
            }
        },
        500000);
}

// A slice that goes takes the host's interface with it; the split display's
// close lets the slice go too.
TEST_F(AVSplitDisplayTest, ALostSliceTakesTheHostsInterfaceAndGoesAtTheClose) {
    run(
        [] {
            Tiled d;
            ASSERT_TRUE(d.build());
            ASSERT_NE(d.display->clientInterface(), nullptr);
            // Taken while both slices live, this count is the measure for the rest of the test:
            // equal means the lost slice still exists, one less means it has been freed.
            uint32_t slices = LyxAVSliceVideoInterface::classTypeName()->count;
            LyxAVSliceVideoInterface* right = d.right.interface;
            right->release();  // its service's children hold it
            right->terminate();
            QumbSleepMilliseconds(50);
            EXPECT_EQ(d.display->clientInterface(), nullptr);
            // The display is open, so the lost slice is moved to this list and kept alive there
            // until the close.
            EXPECT_EQ(d.display->terminatedInterfaces()->getCount(), 1u);
            EXPECT_EQ(LyxAVSliceVideoInterface::classTypeName()->count, slices);  // held open by the display
            // Closing drops the display's hold on the lost slice: the list empties and the live
            // count falls by one, with the left slice remaining.
            d.display->close(d.client);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(d.display->sliceInterfaces()->getCount(), 1u);
            EXPECT_EQ(d.display->terminatedInterfaces()->getCount(), 0u);
            EXPECT_EQ(LyxAVSliceVideoInterface::classTypeName()->count, slices - 1);
            // With the display not open, a lost slice leaves at once.
            Slice again{1, 2};
            // A new tile 1 joins the existing display, which was closed above, and brings the
            // slices back to two.
            ASSERT_NE(again.attach(), nullptr);
            QumbSleepMilliseconds(10);
            ASSERT_EQ(d.display->sliceInterfaces()->getCount(), 2u);  // it joined
            again.interface->release();
            again.interface->terminate();
            QumbSleepMilliseconds(50);
            EXPECT_EQ(d.display->sliceInterfaces()->getCount(), 1u);
            EXPECT_EQ(d.display->terminatedInterfaces()->getCount(), 0u);
            // The new slice raised the count back to its first value and its going lowers it
            // again, without a stay in the terminated list.
            EXPECT_EQ(LyxAVSliceVideoInterface::classTypeName()->count, slices - 1);
            // A slice of another display is not tracked.
            Slice other{1, 2};
            // Changed before the attach, so this slice comes up as a tile of another topology from
            // the start.
            other.service->tiled[8] = '2';
            ASSERT_NE(other.attach(), nullptr);
            other.interface->terminate();
            QumbSleepMilliseconds(50);
            EXPECT_EQ(d.display->terminatedInterfaces()->getCount(), 0u);
        },
        1000000);
}

// A slice that goes while its terminating thread holds the slice's own
// gate, as a link command holds the display's gate and waits for the
// slice's: the two gates are never taken the other way round, so both
// go on and the slice is still taken off.
bool g_terminated;
// Runs as a thread of its own. The action holds the slice's gate for 10 ms, long enough for the
// test to take the display's gate and queue up for this one, and then terminates from inside. Were
// the display's gate taken on that path, each thread would hold what the other waits for.
void terminate_holding_its_gate(void* argument) {
    auto* slice = static_cast<LyxAVSliceVideoInterface*>(argument);
    slice->getWorkloop()->runAction([slice]() -> uint32_t {
        QumbSleepMilliseconds(10);
        slice->terminate();
        return 0;
    });
    // Set after the action has returned, so a true value means that terminate() came back and the
    // slice's gate was given up.
    g_terminated = true;
}

TEST_F(AVSplitDisplayTest, ASliceLostInItsOwnGateNeverWaitsForTheDisplaysGate) {
    // Lives outside the lambda so that it can be checked after run() returns: if the command hung,
    // the expectations inside would not be reached, but the one at the end still could fail.
    bool commanded = false;
    run(
        [&] {
            Tiled d;
            ASSERT_TRUE(d.build());
            // With one workloop for both there would be a single gate and no order to get wrong,
            // so the test would show nothing.
            ASSERT_NE(d.display->getWorkloop(), d.right.interface->getWorkloop());
            g_terminated = false;
            LyxAVSliceVideoInterface* right = d.right.interface;
            right->release();  // its service's children hold it
            ZIV_thread_create("terminator", terminate_holding_its_gate, right, nullptr, 16384, 31);
            // Half of the thread's 10 ms: by 5 ms it should hold the slice's gate, and the command
            // below then takes the display's gate and has to wait until about 10 ms.
            QumbSleepMilliseconds(5);
            // A command on every slice: the display's gate, then each slice's.
            d.display->getWorkloop()->runAction(
                [right] { return right->getWorkloop()->runAction([] { return uint32_t(0); }); });
            commanded = true;
            QumbSleepMilliseconds(50);
            EXPECT_TRUE(g_terminated);
            EXPECT_EQ(d.display->clientInterface(), nullptr);
            // The display was opened by build(), so the slice is parked in this list and not
            // dropped.
            EXPECT_EQ(d.display->terminatedInterfaces()->getCount(), 1u);
        },
        1000000);
    EXPECT_TRUE(commanded);
}

}  // namespace
