// Completion records against the host's completion side on the link peer:
// "D589" with 0 to 8 entries, deferred completions batched into "D590"
// (a 257th sends the first 256 at once), the built-in, note, dropped and
// keep-on-screen records, and nothing before the link.
#include <vector>

#include "display/framebuffer/swap/completion_reporter.h"
#include "display/framebuffer/swap/tests/linked_completions.h"

namespace {

using qumb_test::lines_with;
using Completions = swap_test::LinkedCompletions;

TEST_F(Completions, ASwapCompleteCarriesUpToEightEntries) {
    run_linked([] {
        auto* reporter = new GLB::CompletionReporter();
        std::vector<uint8_t> entries(10 * 192);
        for (size_t i = 0; i < entries.size(); ++i) entries[i] = uint8_t(i / 192 + 1);
        reporter->swapComplete(5, true, {true, 0x11, 0x22}, 0xABCDEF, false, entries.data(), 8);
        reporter->swapComplete(6, false, {}, 0, true, nullptr, 0);
        reporter->swapComplete(7, true, {}, 0, false, entries.data(), 10);  // the pipeline's limit is 8
        delete reporter;
    });
    const auto& c = completions_->completes();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].swap_id, 5u);
    EXPECT_TRUE(c[0].shown);
    EXPECT_EQ(c[0].note, 0x2200000011ull);
    EXPECT_TRUE(c[0].note_pending);
    EXPECT_EQ(c[0].stamp, 0xABCDEFu);
    EXPECT_EQ(c[0].count, 8u);
    EXPECT_EQ(c[0].entries[7 * 192], 8);
    EXPECT_EQ(c[1].count, 0u);
    EXPECT_FALSE(c[1].shown);
    EXPECT_TRUE(c[1].no_attachment);
    EXPECT_EQ(c[2].count, 8u);
}

TEST_F(Completions, DeferredCompletionsGoInBatchesOf256) {
    uint32_t left = 1;
    run_linked([&] {
        auto* reporter = new GLB::CompletionReporter();
        for (uint32_t id = 1; id <= 256; ++id) reporter->defer(id, {id == 3, id, 0}, id * 10, false);
        reporter->sendBatch();                                                              // the display wakes
        for (uint32_t id = 1000; id <= 1256; ++id) reporter->defer(id, {}, 0, id == 1256);  // 257 while asleep
        left = reporter->deferredCount();
        reporter->sendBatch();
        reporter->sendBatch();  // nothing deferred: nothing sent
        delete reporter;
    });
    const auto& b = completions_->batches();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].size(), 256u);
    EXPECT_EQ(b[0][2].id, 3u);
    EXPECT_TRUE(b[0][2].note_pending);
    EXPECT_EQ(b[0][2].note, 3u);
    EXPECT_EQ(b[0][255].stamp, 2560u);
    EXPECT_EQ(b[0][0].flag, 1u);
    EXPECT_EQ(b[1].size(), 256u);  // the 257th sent the first 256 at once
    EXPECT_EQ(b[1][255].id, 1255u);
    ASSERT_EQ(b[2].size(), 1u);
    EXPECT_EQ(b[2][0].id, 1256u);
    EXPECT_TRUE(b[2][0].no_attachment);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(lines_with("256 completions deferred; sending them now").size(), 1u);
}

TEST_F(Completions, TheSmallerRecords) {
    run_linked([] {
        auto* reporter = new GLB::CompletionReporter();
        reporter->builtInComplete(9, true, 7, 1920, 1080);
        reporter->hostNote(3, 4);
        reporter->layerPresented(5, 1, false);
        reporter->layerPresented(6, 2, true);
        reporter->swapDropped(12);
        reporter->keepOnScreen(true);
        delete reporter;
    });
    EXPECT_EQ(completions_->log(),
              std::vector<std::string>({"D591 swap 9 shown 1 intent 7 display 1920x1080",
                                        "D581 swap 3 layer 4 presented", "D581 swap 5 layer 1 presented",
                                        "D581 swap 6 layer 2 failed", "D592 dropped 12", "D594 keep on screen 1"}));
    EXPECT_TRUE(completions_->problems().empty());
}

// Layers presented on a frame the pipe had moved past wait for the next
// completion; a ninth sends the eight held at once.
TEST_F(Completions, DeferredPresentedLayersAreSentTogether) {
    uint32_t held = 0, after = 1;
    run_linked([&] {
        auto* reporter = new GLB::CompletionReporter();
        for (uint32_t id = 1; id <= 9; ++id) reporter->deferLayerPresented(id, id % 3);
        held = reporter->deferredLayers();
        reporter->sendDeferredLayers();
        after = reporter->deferredLayers();
        reporter->sendDeferredLayers();  // none held: nothing sent
        delete reporter;
    });
    const auto& p = completions_->presented();
    ASSERT_EQ(p.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(p[i].swap_id, i + 1);
        EXPECT_EQ(p[i].layer, (i + 1) % 3);
        EXPECT_FALSE(p[i].failed);
    }
    EXPECT_EQ(held, 1u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(lines_with("8 presented layers deferred; sending them now").size(), 1u);
}

TEST_F(Completions, NothingIsSentBeforeTheLink) {
    uint32_t left = 1;
    run([&] {
        auto* reporter = new GLB::CompletionReporter();
        reporter->swapComplete(1, true, {}, 0, false, nullptr, 0);
        reporter->keepOnScreen(true);
        reporter->defer(2, {}, 0, false);
        reporter->sendBatch();
        left = reporter->deferredCount();
        delete reporter;
    });
    EXPECT_TRUE(completions_->log().empty());
    EXPECT_EQ(left, 0u);
}

}  // namespace
