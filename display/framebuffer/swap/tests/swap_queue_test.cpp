// The swap path on a test pipe, with the host's completion side checking
// every record: a swap from start to a shown "D589", ids that wrap, the
// submission's refusals and drops, queue order by intent, signals and
// cancels, and completions not shown, not notified or deferred.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "display/framebuffer/swap/swap_queue.h"
#include "display/framebuffer/swap/tests/linked_completions.h"
#include "display/framebuffer/swap/tests/swap_rig.h"

namespace {

using GLB::SwapQueue;
using qumb_test::lines_with;
using Swaps = swap_test::LinkedCompletions;

constexpr uint32_t kBadArgument = 0x80000001, kUnknownSwap = 0x8000000A;
constexpr uint32_t kPassthrough = 0x3D3D3D31;  // "===1"

using swap_test::fullscreen;
using swap_test::Rig;
using swap_test::surface;
using swap_test::TestPipe;

// The calls follow the order a swap needs: submit, begin, programmed, complete. Reference counts
// are followed along the way: the queue's reference passes to the display on completion and is let
// go when swap 2 replaces the surface.
TEST_F(Swaps, ASwapGoesFromStartToAShownCompletion) {
    uint32_t firstRefs = 0, afterReplace = 0, state = 0, programmed = 0;
    run_linked([&] {
        Rig rig;
        rig.pipe.entries = 3;
        GLB::Surface* first = surface(41);
        // A failed ASSERT returns from the lambda only. The checks after run_linked() still run,
        // which is why they test the record count before indexing.
        ASSERT_EQ(rig.submit(fullscreen(0), first), 0u);
        EXPECT_EQ(rig.queue->queued().count(), 1u);
        EXPECT_EQ(rig.queue->pending().count(), 0u);
        EXPECT_EQ(rig.pipe.kicks, 1u);
        GLB::SwapRequest* current = rig.queue->begin();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(rig.queue->begin(), nullptr);  // one current swap at a time
        EXPECT_EQ(current->body.state, GLB::kSwapTaken);
        rig.queue->programmed(12);
        // programmed() files its value in the swap's history entry, where it can be read before
        // the completion.
        programmed = rig.queue->history().at(0).programmedValue;
        rig.queue->complete(true);
        state = rig.queue->history().at(0).state;
        EXPECT_EQ(rig.queue->displayed(0).surface, first);
        firstRefs = first->retainCount();  // the test's and the display's
        // With no entries from the pipe, the second completion must carry a count of 0, so nothing
        // of swap 1's three entries may linger.
        rig.pipe.entries = 0;
        ASSERT_EQ(rig.submit(fullscreen(0), surface(42)), 0u);
        rig.showNext();
        afterReplace = first->retainCount();
        EXPECT_EQ(rig.queue->displayed(0).surface->id(), 42u);
        EXPECT_EQ(rig.queue->completedCount(), 2u);
        first->release();
    });
    EXPECT_EQ(programmed, 12u);
    EXPECT_EQ(state, GLB::kSwapShown);
    EXPECT_EQ(firstRefs, 2u);
    EXPECT_EQ(afterReplace, 1u);
    const auto& c = completions_->completes();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].swap_id, 1u);
    EXPECT_TRUE(c[0].shown);
    ASSERT_EQ(c[0].count, 3u);
    // The entries lie end to end, 192 bytes each, so offset 384 is the first byte of the third.
    EXPECT_EQ(c[0].entries[2 * 192], 3);  // the third entry of swap 1
    EXPECT_EQ(c[1].swap_id, 2u);
    EXPECT_EQ(c[1].count, 0u);
}

// Starting from 0xFFFFFFFE, the next id is 0xFFFFFFFF and the one after would be 0. That value is
// skipped, and the count goes on with 1.
TEST_F(Swaps, IdsWrapPastZero) {
    std::vector<uint32_t> ids;
    run([&] {
        Rig rig;
        rig.queue->setLastSwapId(0xFFFFFFFE);
        for (int i = 0; i < 3; ++i) ids.push_back(rig.started());
    });
    EXPECT_EQ(ids, std::vector<uint32_t>({0xFFFFFFFF, 1, 2}));
}

TEST_F(Swaps, SubmissionRefusesAndDrops) {
    // The five flags set up the rig and the swap; the last three fields are what the submission
    // must give. `queued` includes the swap that the inheritNormal case puts there beforehand.
    struct Case {
        const char* name;
        bool active, verifies, requireLayer1, passthrough, inheritNormal;
        uint32_t status;
        bool dropped;
        unsigned queued;
    };
    // An inactive display drops the swap whether valid or not, but an invalid one still returns
    // its error. In the last case the new swap uses layer 0 alone and is refused for the ordinary
    // surface that the queued swap leaves on layer 1. The same passthrough surface is accepted
    // when nothing is queued before it.
    const Case cases[] = {
        {"valid, display inactive", false, true, false, false, false, 0, true, 0},
        {"invalid, display inactive", false, true, true, false, false, kBadArgument, true, 0},
        {"valid", true, true, false, false, false, 0, false, 1},
        {"layer 1 lacks its surface", true, true, true, false, false, kBadArgument, false, 0},
        {"the pipe refuses it", true, false, false, false, false, kBadArgument, false, 0},
        {"passthrough alone", true, true, false, true, false, 0, false, 1},
        {"passthrough over a queued surface", true, true, false, true, true, kBadArgument, false, 1},
    };
    struct Result {
        uint32_t status = 0, refs = 0;
        unsigned queued = 0, pending = 0;
        bool dropped = false;
    };
    std::vector<Result> results;
    run([&] {
        for (const Case& c : cases) {
            Rig rig;
            Result r;
            GLB::Surface* shown = surface(7, c.passthrough ? kPassthrough : 0x42475241);
            if (c.inheritNormal) {
                GLB::GLBSwap below = fullscreen(0, 2);  // a surface on layer 1 stays queued
                EXPECT_EQ(rig.submit(below, nullptr, surface(8)), 0u);
                rig.queue->queued().head()->body.surfaces[1]->release();  // the queue's reference remains
            }
            rig.queue->setDisplay({1920, 1080}, c.active);
            rig.pipe.verifies = c.verifies;
            GLB::GLBSwap swap = fullscreen(0, c.requireLayer1 ? 3 : 1);
            // Layer 1 is both enabled and required here, while the submission below passes a
            // surface for layer 0 only, and that is what gets the swap refused.
            swap.surface_required[1] = c.requireLayer1;
            r.status = rig.submit(swap, shown, nullptr, &r.dropped);
            r.queued = rig.queue->queued().count();
            r.pending = rig.queue->pending().count();
            // Counted while the test still holds its own reference: 2 means the queue kept one, 1
            // means a refused or dropped swap gave it back.
            r.refs = shown->retainCount();
            shown->release();
            results.push_back(r);
        }
    });
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        const Case& c = cases[i];
        const Result& r = results[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.dropped, c.dropped);
        EXPECT_EQ(r.queued, c.queued);
        EXPECT_EQ(r.pending, 0u);  // refused and dropped requests do not stay
        EXPECT_EQ(r.refs, c.status || c.dropped ? 1u : 2u);
    }
}

// Submission looks the id up among the started swaps. Id 5 was never started, and a swap submitted
// once has moved from there to the queue, so both attempts are lost and each logs a line.
TEST_F(Swaps, AnUnknownIdIsLost) {
    uint32_t status = 0, again = 0;
    run([&] {
        Rig rig;
        GLB::Surface* none[3] = {};
        status = rig.queue->submit(fullscreen(5), none, nullptr);
        GLB::GLBSwap swap = fullscreen(rig.started());
        ASSERT_EQ(rig.queue->submit(swap, none, nullptr), 0u);
        again = rig.queue->submit(swap, none, nullptr);  // already queued
    });
    EXPECT_EQ(status, kUnknownSwap);
    EXPECT_EQ(again, kUnknownSwap);
    EXPECT_EQ(lines_with("GLB_SWAP_SUBMIT_LOST").size(), 2u);
}

// Tail intents are appended, while head intents and the front_of_queue flag put a swap before all
// others. The later of two head insertions therefore comes first: 3 gives {3, 1, 2}, 4 gives {4,
// 3, 1, 2}, and 8 ends up before them all.
TEST_F(Swaps, IntentsAndTheFrontOfQueueOrderTheQueue) {
    std::vector<uint32_t> order;
    run([&] {
        Rig rig;
        GLB::Surface* none[3] = {};
        auto add = [&](uint32_t intent, bool front) {
            // started() hands out the id and leaves the swap pending, which submit() needs in
            // order to find it.
            GLB::GLBSwap swap = fullscreen(rig.started(), 1, intent);
            swap.front_of_queue = front;
            ASSERT_EQ(rig.queue->submit(swap, none, nullptr), 0u);
        };
        add(0, false);   // 1
        add(2, false);   // 2, at the tail
        add(3, false);   // 3, at the head
        add(0, true);    // 4, at the head
        add(12, false);  // 5, at the tail
        add(13, false);  // 6, at the tail
        add(9, false);   // 7, at the tail
        add(14, false);  // 8, at the head
        for (GLB::SwapRequest* r = rig.queue->queued().head(); r; r = r->next) order.push_back(r->body.swapId);
    });
    EXPECT_EQ(order, std::vector<uint32_t>({8, 4, 3, 1, 2, 5, 6, 7}));
}

TEST_F(Swaps, SignalsAndCancels) {
    std::vector<uint32_t> status;
    uint32_t completed = 0, left = 0;
    run_linked([&] {
        Rig rig;
        GLB::Surface* none[3] = {};
        GLB::GLBSwap queued = fullscreen(rig.started(), 3);
        // Cleared so that the completed mask read later shows only what signal() has set.
        queued.completed = 0;
        ASSERT_EQ(rig.queue->submit(queued, none, nullptr), 0u);
        uint32_t pending = rig.started();
        // A braced list is evaluated from left to right, so the signals reach both swaps before
        // the cancels do. Swap 1 enables layers 0 and 1, so layers 3 and 2 are refused and layer 1
        // is taken. The pending swap accepts layer 2. An unknown id gives different errors:
        // signal() answers kUnknownSwap, cancel() kBadArgument.
        status = {rig.queue->signal(1, 3),    rig.queue->signal(99, 0),      rig.queue->signal(1, 2),
                  rig.queue->signal(1, 1),    rig.queue->signal(pending, 2), rig.queue->cancel(99),
                  rig.queue->cancel(pending), rig.queue->cancel(1)};
        // Swap 1 has been cancelled by now but is still the head: cancel() only marks a queued
        // swap, and dropCancelled() takes it out. Reading the head after that call would find an
        // empty queue.
        completed = rig.queue->queued().head()->body.completed;
        EXPECT_EQ(rig.queue->dropCancelled(), 0x80000005u);
        left = rig.queue->queued().count() + rig.queue->pending().count();
    });
    EXPECT_EQ(status, std::vector<uint32_t>({kBadArgument, kUnknownSwap, kBadArgument, 0, 0, kBadArgument, 0, 0}));
    // Signalling layer 1 sets bit 1, so the mask is 1 << 1 = 2.
    EXPECT_EQ(completed, 2u);
    EXPECT_EQ(left, 0u);
    // Only the swap that had reached the queue is reported dropped.
    EXPECT_EQ(completions_->log(), std::vector<std::string>({"D592 dropped 1"}));
}

// The pipe cancels the swap from inside its verification, when submit() has already begun but the
// swap is not yet queued. The submission must then notice the cancel, return 0x80000103 and give
// the surface reference back, leaving only the test's.
TEST_F(Swaps, ACancelDuringItsSubmissionRetiresTheSwap) {
    uint32_t status = 0, left = 1, refs = 0;
    run_linked([&] {
        Rig rig;
        rig.pipe.cancelWhileVerifying = rig.queue;
        GLB::Surface* s = surface(3);
        status = rig.submit(fullscreen(0), s);
        left = rig.queue->queued().count() + rig.queue->pending().count();
        refs = s->retainCount();
        s->release();
    });
    EXPECT_EQ(status, 0x80000103u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(refs, 1u);
    EXPECT_TRUE(completions_->log().empty());  // never queued: no "D592"
}

// The flag takes effect when a swap carrying it is shown, not when it is submitted. Intent 3 is
// therefore tried only after showNext(), and the second keep swap changes nothing that the host
// would need to hear.
TEST_F(Swaps, KeepOnScreenAllowsOneLayerAndIsReportedOnChange) {
    std::vector<uint32_t> status;
    run_linked([&] {
        Rig rig;
        GLB::GLBSwap keep = fullscreen(0);
        keep.KeepOnScreen = 1;
        GLB::GLBSwap blended = fullscreen(0, 3);
        blended.KeepOnScreen = 1;
        status.push_back(rig.submit(blended, surface(1), surface(2)));  // blending
        status.push_back(rig.submit(keep, surface(3)));
        rig.showNext();
        status.push_back(rig.submit(fullscreen(0, 1, 3), nullptr));  // only intent 0 while kept
        status.push_back(rig.submit(keep, surface(4)));
        rig.showNext();  // unchanged: nothing sent
    });
    EXPECT_EQ(status, std::vector<uint32_t>({kBadArgument, 0, kBadArgument, 0}));
    EXPECT_EQ(lines_with("cannot use flag KeepOnScreen when blending").size(), 1u);
    std::vector<std::string> keeps;
    // rfind() with position 0 can match only at the start of the line, so this is a prefix test.
    for (const std::string& line : completions_->log())
        if (line.rfind("D594", 0) == 0) keeps.push_back(line);
    EXPECT_EQ(keeps, std::vector<std::string>({"D594 keep on screen 1"}));
}

// Only a swap that reached the glass keeps the screen: a dropped one
// leaves the state, the host untold and other intents allowed.
TEST_F(Swaps, ADroppedKeepOnScreenSwapKeepsNothing) {
    std::vector<uint32_t> status;
    bool kept = true;
    run_linked([&] {
        Rig rig;
        GLB::GLBSwap keep = fullscreen(0);
        keep.KeepOnScreen = 1;
        status.push_back(rig.submit(keep, surface(3)));
        // Completes the swap as not shown, the one difference from the test above, where the same
        // flag then blocks intent 3.
        rig.showNext(false);
        kept = rig.queue->keepOnScreen();
        status.push_back(rig.submit(fullscreen(0, 1, 3), nullptr));
    });
    EXPECT_EQ(status, std::vector<uint32_t>({0, 0}));
    EXPECT_FALSE(kept);
    for (const std::string& line : completions_->log()) EXPECT_NE(line.rfind("D594", 0), 0u) << line;
}

// Four swaps end in four ways: 1 shown, 2 not shown, 3 shown without telling the host, 4 deferred
// while the pipe sleeps. Only 1 and 2 arrive as single completions; 4 arrives in a batch.
TEST_F(Swaps, CompletionsNotShownNotNotifiedOrDeferred) {
    uint32_t firstRefs = 0, states[3] = {};
    bool kept = false;
    run_linked([&] {
        Rig rig;
        GLB::Surface* first = surface(1);
        ASSERT_EQ(rig.submit(fullscreen(0), first), 0u);
        rig.showNext();
        ASSERT_EQ(rig.submit(fullscreen(0), surface(2)), 0u);
        rig.showNext(false);  // its own surface goes back; the display keeps the first
        states[0] = rig.queue->history().at(0).state;
        kept = rig.queue->displayed(0).surface == first;
        GLB::GLBSwap quiet = fullscreen(0);
        // This silences the report only: the history still says shown, and the display still
        // changes, giving up the first surface.
        quiet.no_host_notify = 1;
        ASSERT_EQ(rig.submit(quiet, nullptr), 0u);
        rig.showNext();
        states[1] = rig.queue->history().at(0).state;
        firstRefs = first->retainCount();
        rig.pipe.asleep = true;
        ASSERT_EQ(rig.submit(fullscreen(0, 1, 8), nullptr), 0u);  // intent 8 is never shown
        rig.showNext();
        states[2] = rig.queue->history().at(0).state;
        EXPECT_EQ(rig.reporter->deferredCount(), 1u);
        // Deferred completions wait in the reporter until a batch is sent, so without this call
        // the host would hear nothing of swap 4.
        rig.reporter->sendBatch();
        first->release();
    });
    EXPECT_EQ(states[0], GLB::kSwapDropped);
    EXPECT_TRUE(kept);
    EXPECT_EQ(states[1], GLB::kSwapShown);
    EXPECT_EQ(firstRefs, 1u);  // an empty layer 0 took it off the display
    EXPECT_EQ(states[2], GLB::kSwapDropped);
    const auto& c = completions_->completes();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c[0].shown);
    EXPECT_FALSE(c[1].shown);
    ASSERT_EQ(completions_->batches().size(), 1u);
    EXPECT_EQ(completions_->batches()[0][0].id, 4u);
}

}  // namespace
