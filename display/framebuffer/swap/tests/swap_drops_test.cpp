// Swaps leaving the queue unprogrammed, with the host hearing each: the
// no-op head completed at once, obsolete swaps by their target times,
// superseded and paced swaps, a flush, cancels from a time, and whether a
// surface is free.
#include <string>
#include <vector>

#include "display/framebuffer/swap/tests/linked_completions.h"
#include "display/framebuffer/swap/tests/swap_rig.h"

namespace {

using swap_test::fullscreen;
using swap_test::Rig;
using swap_test::surface;
using Swaps = swap_test::LinkedCompletions;

constexpr uint64_t kMs = 1000000;  // the test pipe's time units are nanoseconds

// Ids of the queued swaps, head first.
std::vector<uint32_t> queued_ids(const GLB::SwapQueue& queue) {
    // Follows the live links from the head, so call it while the Rig still exists. The returned
    // ids are copies and can be compared after the rig is gone.
    std::vector<uint32_t> ids;
    for (const GLB::SwapRequest* r = queue.queued().head(); r; r = r->next) ids.push_back(r->body.swapId);
    return ids;
}

// What the host heard, but for the swaps shown to set a case up.
std::vector<std::string> heard_after(const std::vector<std::string>& log, size_t from) {
    // The caller reads log().size() just before the step under test and passes it as `from`. It
    // must not exceed the log's present size, or the iterator range is invalid.
    return std::vector<std::string>(log.begin() + long(from), log.end());
}

// Each case shows surface 5, submits a second swap that differs in one respect, and asks the queue
// to complete it without programming it. The hold flag is then tried on a swap identical to the
// shown one, which the first case proves would otherwise complete.
TEST_F(Swaps, ANoopHeadIsCompletedAtOnce) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture. The surface id
        // comes by reference because the surface is made only after the change has run.
        void (*change)(GLB::GLBSwap&, uint32_t& surfaceId);
        bool completed;
    };
    const Case cases[] = {
        {"the same again", [](GLB::GLBSwap&, uint32_t&) {}, true},
        {"another surface", [](GLB::GLBSwap&, uint32_t& id) { id = 6; }, false},
        {"another source", [](GLB::GLBSwap& s, uint32_t&) { s.src[0].width = 960; }, false},
        {"a layer incomplete", [](GLB::GLBSwap& s, uint32_t&) { s.completed = 0; }, false},
        {"another intent", [](GLB::GLBSwap& s, uint32_t&) { s.intent = 3; }, false},
        {"forced", [](GLB::GLBSwap& s, uint32_t&) { s.force_update = 1; }, false},
        {"a request value not carried", [](GLB::GLBSwap& s, uint32_t&) { s.request_value = 5; }, true},
        {"a new request value carried",
         [](GLB::GLBSwap& s, uint32_t&) {
             s.request_value = 5;
             s.enabled |= GLB::kSwapCarriesRequestValue;
             // Marks the added bit complete too. Otherwise the swap would count as incomplete, as
             // in the case with completed 0, and the new request value would not be what keeps it
             // from being a no-op.
             s.completed = s.enabled;
         },
         false},
    };
    std::vector<bool> done;
    std::vector<uint32_t> states;
    bool held = true;
    run_linked([&] {
        for (const Case& c : cases) {
            Rig rig;
            GLB::Surface* shown = surface(5);
            rig.submit(fullscreen(0), shown);
            rig.showNext();
            GLB::GLBSwap again = fullscreen(0);
            uint32_t id = 5;
            c.change(again, id);
            GLB::Surface* next = surface(id);
            EXPECT_EQ(rig.submit(again, next), 0u) << c.what;
            done.push_back(rig.queue->completeNoopHead());
            // Read straight after the attempt, while entry 0 is still the repeated swap: 8 if it
            // was completed as a no-op, 1 if it stays queued.
            states.push_back(rig.queue->history().at(0).state);
            next->release();
            shown->release();
        }
        Rig rig;
        GLB::Surface* shown = surface(5);
        rig.submit(fullscreen(0), shown);
        rig.showNext();
        rig.submit(fullscreen(0), shown);
        // Set after the submission but before the attempt. The swap matches the shown one, so only
        // the hold can make completeNoopHead() return false.
        rig.queue->setHoldNoopCompletion(true);
        held = !rig.queue->completeNoopHead();
        shown->release();
    });
    // Guards the indexing below: if the linked run ended early, the vectors would be shorter than
    // the case table.
    ASSERT_EQ(done.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(done[i], cases[i].completed) << cases[i].what;
        EXPECT_EQ(states[i], cases[i].completed ? 8u : 1u) << cases[i].what << ": the history keeps state 8";
    }
    EXPECT_TRUE(held) << "a held no-op completion waits";
}

// Now 100 ms, a 16 ms refresh, 8 ms either way: late is a target before
// 108 ms, early one after 124 ms.
TEST_F(Swaps, ObsoleteSwapsAreDroppedByTheirTargetTimes) {
    // One queue, listed in submission order. `targets` and `droppable` run in parallel, and `left`
    // holds indices into them rather than swap ids.
    struct Case {
        const char* what;
        std::vector<uint64_t> targets;  // ms, 0 none
        std::vector<bool> droppable;
        uint32_t status;
        std::vector<size_t> left;  // indices still queued
    };
    // The queue is worked from its head and stops at the first swap that may not go. With targets
    // 10, 50 and 110, the first two lie before 108 and go, while 110 is on time and stays. With
    // 200 at the head, the late 10 behind it is not reached. A head without a target stops it in
    // the same way, but with status 0. The last swap stays however late it is, and an empty queue
    // answers 0x80000001.
    const Case cases[] = {
        {"late, late, on time", {10, 50, 110}, {true, true, true}, 0, {2}},
        {"late but kept", {10, 50, 110}, {true, false, true}, 0, {1, 2}},
        {"all late: the last stays", {10, 20}, {true, true}, 0, {1}},
        {"late then early", {10, 200}, {true, true}, 0x80000007, {1}},
        {"head early", {200, 10}, {true, true}, 0x80000007, {0, 1}},
        {"head without target", {0, 10}, {true, true}, 0, {0, 1}},
        {"one alone", {10}, {true}, 0, {0}},
        {"none", {}, {}, 0x80000001, {}},
    };
    std::vector<uint32_t> statuses;
    std::vector<std::vector<uint32_t>> left, want;
    // Starts at a value that differs from the expected 0, so a call that was never reached cannot
    // pass.
    uint32_t offStatus = 9;
    size_t offCount = 0;
    run_linked([&] {
        for (const Case& c : cases) {
            Rig rig;
            rig.pipe.now = 100 * kMs;
            rig.pipe.refresh = 16 * kMs;
            // Dropping has to be switched on for each queue. The rig after the loop omits this
            // call and keeps its late swap.
            rig.queue->setDropRules(true, true);
            std::vector<uint32_t> ids;
            for (size_t i = 0; i < c.targets.size(); ++i) {
                GLB::GLBSwap s = fullscreen(0);
                // Scales milliseconds to the pipe's nanoseconds. A 0 stays 0 and so still means no
                // target.
                s.target_time = c.targets[i] * kMs;
                s.droppable = c.droppable[i];
                rig.submit(s, nullptr);
                ids.push_back(rig.queue->lastSwapId());
            }
            statuses.push_back(rig.queue->dropObsolete());
            left.push_back(queued_ids(*rig.queue));
            want.emplace_back();
            // Turns the expected indices into the ids this rig handed out, so the table does not
            // depend on the numbering.
            for (size_t i : c.left) want.back().push_back(ids[i]);
        }
        Rig rig;  // the rule off
        GLB::GLBSwap late = fullscreen(0);
        late.target_time = 1;
        late.droppable = 1;
        rig.pipe.now = 100 * kMs;
        rig.submit(late, nullptr);
        // A second swap behind the late one, so that the late one is not kept merely for being the
        // last in the queue.
        rig.submit(fullscreen(0), nullptr);
        offStatus = rig.queue->dropObsolete();
        offCount = rig.queue->queued().count();
    });
    ASSERT_EQ(statuses.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(statuses[i], cases[i].status) << cases[i].what;
        EXPECT_EQ(left[i], want[i]) << cases[i].what;
    }
    EXPECT_EQ(offStatus, 0u);
    EXPECT_EQ(offCount, 2u);
}

// Every block has a rig of its own, whose ids start at 1, so the expected lists can be read as
// submission order. The surface is shared by the later blocks and released once after them.
TEST_F(Swaps, SupersededAndPacedSwapsLeaveTheQueue) {
    std::vector<uint32_t> superseded, future, paced, incomplete, single;
    std::vector<std::string> supersededHeard;
    uint32_t emptyPaced = 0;
    bool pacedFlag = false;
    size_t heardFrom = 0;
    run_linked([&] {
        {
            Rig rig;  // intent 1 does not display, 2 is never superseded, 0 displays
            for (uint32_t intent : {1u, 2u, 0u}) rig.submit(fullscreen(0, 1, intent), nullptr);
            // Taken after the three submissions, so only what dropSuperseded() itself reports is
            // compared.
            heardFrom = completions_->log().size();
            rig.queue->dropSuperseded();
            superseded = queued_ids(*rig.queue);
            supersededHeard = heard_after(completions_->log(), heardFrom);
        }
        {
            Rig rig;  // the displaying swap's target is two refreshes away
            rig.submit(fullscreen(0, 1, 1), nullptr);
            GLB::GLBSwap later = fullscreen(0);
            // The target is what sets this pair apart from the block above: a displaying swap due
            // 40 ms from now does not yet supersede the intent 1 swap before it, and both stay.
            later.target_time = rig.pipe.now + 40 * kMs;
            rig.submit(later, nullptr);
            rig.queue->dropSuperseded();
            future = queued_ids(*rig.queue);
        }
        // `completed` is a layer mask: 1 marks layer 0 as ready, 0 leaves the swap waiting for it.
        auto pacedSwap = [](uint32_t completed) {
            GLB::GLBSwap s = fullscreen(0);
            s.frame_pacing = 1;
            s.completed = completed;
            return s;
        };
        GLB::Surface* shown = surface(5);
        {
            Rig rig;  // the newest is complete: the paced ones before it go
            rig.submit(pacedSwap(1), shown);
            // An unpaced swap in the middle is passed over and does not end the search. Of ids 1
            // to 4, the paced 1 and 3 go, the unpaced 2 stays, and 4 stays as the newest.
            rig.submit(fullscreen(0), shown);
            rig.submit(pacedSwap(1), shown);
            rig.submit(pacedSwap(1), shown);
            EXPECT_EQ(rig.queue->dropPaced(), 0u);
            paced = queued_ids(*rig.queue);
            pacedFlag = rig.queue->pacedSwapDropped();
        }
        {
            Rig rig;  // the newest still waits for its layer
            rig.submit(pacedSwap(1), shown);
            // Since the newest swap is not complete, the complete one before it must stay, or
            // there would be nothing ready to show.
            rig.submit(pacedSwap(0), shown);
            rig.queue->dropPaced();
            incomplete = queued_ids(*rig.queue);
            // The unnamed Rig lives to the end of this full expression, so its queue still exists
            // during the call. An empty queue answers 0xE00002C2.
            emptyPaced = Rig().queue->dropPaced();
        }
        {
            Rig rig;  // one queued behind the current swap
            rig.submit(fullscreen(0), shown);
            rig.submit(pacedSwap(1), shown);
            // Makes swap 1 current and takes it off the queue. Swap 2 is then alone there and is
            // dropped although it is the newest, unlike in the blocks above, where no swap is
            // current.
            rig.queue->begin();
            rig.queue->dropPaced();
            single = queued_ids(*rig.queue);
        }
        shown->release();
    });
    EXPECT_EQ(superseded, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(supersededHeard, std::vector<std::string>{}) << "intent 1 tells nothing";
    EXPECT_EQ(future, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(paced, (std::vector<uint32_t>{2, 4}));
    EXPECT_TRUE(pacedFlag);
    EXPECT_EQ(incomplete, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(emptyPaced, 0xE00002C2u);
    EXPECT_TRUE(single.empty());
}

// The two submissions take ids 1 and 2, so the swap 3 in the expected log is one that the flush
// itself starts. It counts like the others, which is why the pipe's flushes and the completed
// count both rise by three.
TEST_F(Swaps, AFlushCompletesEverySwapUnshown) {
    size_t heardFrom = 0;
    unsigned flushed = 0, flushedAgain = 0, completedBefore = 0, completedAfter = 0;
    bool nothing = false;
    run_linked([&] {
        Rig rig;
        GLB::Surface* s = surface(5);
        rig.submit(fullscreen(0), s);
        rig.submit(fullscreen(0), s);
        heardFrom = completions_->log().size();
        completedBefore = rig.queue->completedCount();
        rig.queue->flush();
        flushed = rig.pipe.flushes;
        completedAfter = rig.queue->completedCount();
        // Must be read before the second flush, which relies on this state: nothing queued,
        // nothing current and nothing displayed on layer 0.
        nothing = rig.queue->queued().empty() && !rig.queue->current() && !rig.queue->displayed(0).surface;
        rig.queue->flush();  // nothing on its way: nothing happens
        flushedAgain = rig.pipe.flushes - flushed;
        s->release();
    });
    EXPECT_EQ(flushed, 3u);
    EXPECT_EQ(flushedAgain, 0u);
    EXPECT_EQ(completedAfter - completedBefore, 3u);
    EXPECT_TRUE(nothing);
    // The log is compared after both flushes, so exactly three lines also prove that the second
    // flush told the host nothing.
    EXPECT_EQ(heard_after(completions_->log(), heardFrom),
              (std::vector<std::string>{"D589 swap 1 dropped entries 0", "D589 swap 2 dropped entries 0",
                                        "D589 swap 3 dropped entries 0"}));
}

// Swaps 1 and 2 have intent 0 and targets 10 and 50, swap 3 has intent 3 and target 60, and a
// fourth is started but not submitted.
TEST_F(Swaps, CancelsFromATimeTakeSwapsOfIntentZero) {
    std::vector<uint32_t> queued;
    unsigned pending = 9;
    size_t heardFrom = 0;
    run_linked([&] {
        Rig rig;
        for (uint64_t target : {10u, 50u, 60u}) {
            GLB::GLBSwap s = fullscreen(0, 1, target == 60 ? 3 : 0);
            s.target_time = target;
            rig.submit(s, nullptr);
        }
        rig.started();  // pending, intent 0
        heardFrom = completions_->log().size();
        EXPECT_EQ(rig.queue->cancelFrom(40), 0u);
        queued = queued_ids(*rig.queue);
        pending = rig.queue->pending().count();
    });
    // Intent 3 went to the head, so the cancel runs from there.
    EXPECT_EQ(queued, (std::vector<uint32_t>{3}));
    // The started swap is cancelled as well, but since it was never queued the host gets no line
    // for it.
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(heard_after(completions_->log(), heardFrom),
              (std::vector<std::string>{"D592 dropped 1", "D592 dropped 2"}));
}

TEST_F(Swaps, ASurfaceIsFreeWhenNothingWillShowIt) {
    struct Case {
        uint32_t id;
        bool free;
    };
    // 5 shown on layer 0 and replaced by 7 queued there; 6 current on layer 1.
    const Case cases[] = {{5, true}, {6, false}, {7, false}, {9, true}};
    std::vector<bool> free;
    uint32_t null = 0;
    run_linked([&] {
        Rig rig;
        GLB::Surface* s[3] = {surface(5), surface(6), surface(7)};
        rig.submit(fullscreen(0), s[0]);
        // The order builds the three states: 5 is shown first, the swap with 6 is begun so that it
        // becomes current, and 7 is submitted last so that it stays queued.
        rig.showNext();
        rig.submit(fullscreen(0, 2), nullptr, s[1]);
        rig.queue->begin();
        rig.submit(fullscreen(0), s[2]);
        for (const Case& c : cases) {
            // Preset to the wrong answer, so a call that returns 0 without writing the flag fails
            // the check.
            bool f = !c.free;
            EXPECT_EQ(rig.queue->isSurfaceFree(c.id, &f), 0u);
            free.push_back(f);
        }
        null = rig.queue->isSurfaceFree(5, nullptr);
        for (GLB::Surface* surface : s) surface->release();
    });
    ASSERT_EQ(free.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(free[i], cases[i].free) << cases[i].id;
    EXPECT_EQ(null, 0x80000001u);
}

}  // namespace

namespace {

// Held swaps (the host's hold flag, a benchmark): with others queued a
// submitted swap is dropped, valid or not when the caller can hear it,
// valid only when it cannot; the first one still queues.
TEST_F(Swaps, HeldSwapsAreDroppedBehindAQueuedOne) {
    // What the caller sees of one submission. The last two entries are made without a dropped
    // flag, so their `dropped` is a filler and is not checked.
    struct Result {
        uint32_t status;
        bool dropped;
    };
    std::vector<Result> got;
    unsigned queued = 0, pending = 9;
    run_linked([&] {
        Rig rig;
        rig.queue->setSwapsHeld(true);
        GLB::Surface* s = surface(5);
        GLB::GLBSwap lacking = fullscreen(0);
        // Layer 0 now demands a surface, so submitting this swap with a null one makes it invalid.
        lacking.surface_required[0] = 1;
        for (int i = 0; i < 3; ++i) {
            bool dropped = false;
            // Passing &dropped is what makes this a caller that can hear of a drop. The third
            // round submits the invalid swap and gets both the error status and the flag.
            uint32_t status = rig.submit(i == 2 ? lacking : fullscreen(0), i == 2 ? nullptr : s, nullptr, &dropped);
            got.push_back({status, dropped});
        }
        got.push_back({rig.submit(fullscreen(0), s), false});  // valid, no one to tell
        got.push_back({rig.submit(lacking, nullptr), false});  // refused as usual
        queued = rig.queue->queued().count();
        pending = rig.queue->pending().count();
        s->release();
    });
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].status, 0u);
    EXPECT_FALSE(got[0].dropped) << "the first queues";
    EXPECT_EQ(got[1].status, 0u);
    EXPECT_TRUE(got[1].dropped);
    EXPECT_EQ(got[2].status, 0x80000001u);
    EXPECT_TRUE(got[2].dropped);
    EXPECT_EQ(got[3].status, 0u);
    EXPECT_EQ(got[4].status, 0x80000001u);
    // The fourth submission returned 0 yet is not in the queue: it was dropped without the caller
    // being told.
    EXPECT_EQ(queued, 1u);
    EXPECT_EQ(pending, 0u);
}

}  // namespace
