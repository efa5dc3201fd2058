// The framebuffer driver's swap calls as the host's framebuffer client
// sends them: ids from "A407", a swap submitted by "A408" and its refusals,
// "A409"'s categories, a swap on an active display reaching its "D589" and
// the "A479" count, and records too short.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "sim/host/glazon_memory_host.h"

namespace {

using driver_test::Client;
using driver_test::Driver;
using driver_test::through;
using Bytes = Client::Bytes;
using qumb_test::lines_with;

TEST_F(Driver, WithNoDisplayValidSwapsComeBackDropped) {
    std::vector<uint32_t> ids, signals;
    std::vector<std::pair<bool, uint32_t>> submits;
    run_driver([&](GLB::Glassboard&) {
        for (int i = 0; i < 3; ++i) ids.push_back(started());
        Client::Swap valid;
        valid.id = ids[0];
        valid.layers[0].surface = true;
        valid.layers[0].surface_id = 5;
        submits.push_back(submitted(valid));
        Client::Swap lacking;  // layer 1 requires a surface it lacks
        lacking.id = ids[1];
        lacking.enabled = 3;
        lacking.layers[1].required = true;
        submits.push_back(submitted(lacking));
        Client::Swap lost;
        lost.id = 77;
        submits.push_back(submitted(lost));
        signals = {signalled(ids[2], 3), signalled(99, 0), signalled(ids[2], 0)};
    });
    EXPECT_EQ(ids, std::vector<uint32_t>({1, 2, 3}));
    ASSERT_EQ(submits.size(), 3u);
    EXPECT_EQ(submits[0], std::make_pair(true, 0u));
    EXPECT_EQ(submits[1], std::make_pair(true, 4u));
    EXPECT_EQ(submits[2], std::make_pair(false, 1u));      // unknown id
    EXPECT_EQ(signals, std::vector<uint32_t>({4, 1, 0}));  // swap 3 is still pending
}

TEST_F(Driver, ASwapOnAnActiveDisplayReachesItsCompletion) {
    uint32_t count = 0;
    Bytes bothCounters;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        Client::Swap swap;
        swap.id = started();
        swap.completed = 0;
        swap.layers[0].surface = true;
        swap.layers[0].surface_id = 9;
        EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
        EXPECT_EQ(signalled(swap.id, 0), 0u);
        ASSERT_NE(driver.swaps().begin(), nullptr);
        EXPECT_EQ(driver.swaps().current()->body.completed, 1u);
        driver.swaps().programmed(0);
        driver.swaps().complete(true);
        EXPECT_EQ(driver.swaps().displayed(0).surface->id(), 9u);  // the call's copy, kept by the display
        count = client_.completed_count(through(client_.completed()));
        Client::Request both = client_.completed();
        both.input = {0, 0};
        bothCounters = through(both);
    });
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bothCounters, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(completions_->completes().size(), 1u);
    EXPECT_EQ(completions_->completes()[0].swap_id, 1u);
    EXPECT_TRUE(completions_->completes()[0].shown);
}

// The fullscreen option puts every enabled layer's rectangles on the whole
// display (a source too large for its surface no longer matters); the
// call's layer values travel with the swap.
TEST_F(Driver, TheFullscreenOptionAndTheLayerValues) {
    std::vector<std::pair<bool, uint32_t>> answers;
    GLB::SwapRect src = {}, dst = {};
    uint32_t value = 0;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        Client::Swap swap;
        swap.layers[0].surface = true;
        swap.layers[0].src[2] = 4000;  // wider than the surface
        swap.layers[0].dst[0] = 10;
        swap.layer_values[0] = 0xC0FFEE;
        swap.id = started();
        answers.push_back(submitted(swap));  // refused as it stands
        swap.options = 1;
        swap.id = started();
        answers.push_back(submitted(swap));
        const GLB::SwapRequest* r = driver.swaps().queued().head();
        ASSERT_NE(r, nullptr);
        src = r->body.src[0];
        dst = r->body.dst[0];
        value = r->body.layer_value_c[0];
    });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::make_pair(false, 4u));
    EXPECT_EQ(answers[1], std::make_pair(false, 0u));
    EXPECT_EQ(std::vector<int32_t>({src.x, src.y, src.width, src.height}), std::vector<int32_t>({0, 0, 1920, 1080}));
    EXPECT_EQ(std::vector<int32_t>({dst.x, dst.y, dst.width, dst.height}), std::vector<int32_t>({0, 0, 1920, 1080}));
    EXPECT_EQ(value, 0xC0FFEEu);
}

// A swap's extra block is read from the host memory it names through a
// mapping: relayed through the host once the link carries calls, locally
// before; memory outside what the host may lend is never read.
TEST_F(Driver, AnExtraBlockIsReadThroughAMapping) {
    constexpr uint64_t kLent = 0x00600000;
    sim::GlazonMemoryHost memory(*peer_, kLent, 0x100000);
    uint8_t* host = h.soc().dram().host(kLent, GLB::SwapRequest::kExtraBlockBytes);
    for (size_t i = 0; i < GLB::SwapRequest::kExtraBlockBytes; ++i) host[i] = uint8_t(i * 3 + 1);
    std::vector<std::vector<uint8_t>> blocks;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        auto submit = [&](uint64_t address) {
            GLB::GLBSwap swap = {};
            driver.swap_start(&swap.swapId, nullptr);
            swap.has_extra_block = 1;
            swap.extra_block = address;
            GLB::Surface* none[3] = {};
            EXPECT_EQ(driver.swap_submit_lyx(&swap, none, nullptr), 0u);
            const uint8_t* b = driver.swaps().queued().tail()->body.extra_block;
            blocks.emplace_back(b, b + GLB::SwapRequest::kExtraBlockBytes);
        };
        submit(kLent);  // relayed
        link_allow_calls(false);
        submit(kLent);            // local
        submit(0x7000000000ull);  // not the host's to lend
        link_allow_calls(true);
    });
    std::vector<uint8_t> want(host, host + GLB::SwapRequest::kExtraBlockBytes);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], want);
    EXPECT_EQ(blocks[1], want);
    EXPECT_EQ(blocks[2], std::vector<uint8_t>(GLB::SwapRequest::kExtraBlockBytes, 0));
    EXPECT_EQ(lines_with("extra block 0x7000000000 not read").size(), 1u);
    EXPECT_EQ(memory.problems(), std::vector<std::string>());
}

// A host that refuses to describe the extra block's memory fails that swap
// with 0x8000000B; the swap leaves at once and the next one is taken.
TEST_F(Driver, AnExtraBlockTheHostRefusesFailsTheSwap) {
    constexpr uint64_t kLent = 0x00600000;
    sim::GlazonMemoryHost memory(*peer_, kLent, 0x100000);
    std::vector<uint32_t> answers;
    unsigned queued = 9, pending = 9;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        for (bool refuse : {true, false}) {
            GLB::GLBSwap swap = {};
            driver.swap_start(&swap.swapId, nullptr);
            swap.has_extra_block = 1;
            swap.extra_block = kLent;
            if (refuse) memory.refuse_next_range("D452");
            GLB::Surface* none[3] = {};
            answers.push_back(driver.swap_submit_lyx(&swap, none, nullptr));
        }
        queued = driver.swaps().queued().count();
        pending = driver.swaps().pending().count();
    });
    EXPECT_EQ(answers, std::vector<uint32_t>({0x8000000B, 0}));
    EXPECT_EQ(queued, 1u);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(lines_with("MemDescRelay::map_physical refused by the host").size(), 1u);
    EXPECT_EQ(memory.problems(), std::vector<std::string>());
}

// Only layers 0-2 can be signalled: a swap enabling any other bit without
// completing it could never begin and would hold every later swap behind
// it, so it is refused with its category and logged; completed, it is taken.
TEST_F(Driver, ASwapWhoseEnabledBitsCannotCompleteIsRefused) {
    struct Case {
        uint32_t enabled, completed, category;
    };
    const Case cases[] = {{0x80000001u, 1, 4}, {0x9u, 1, 4}, {0x40000000u, 0, 4}, {0x80000001u, 0x80000001u, 0}};
    std::vector<uint32_t> categories;
    bool begun = false;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        for (const Case& c : cases) {
            Client::Swap swap;
            swap.id = started();
            swap.enabled = c.enabled;
            swap.completed = c.completed;
            categories.push_back(submitted(swap).second);
        }
        begun = driver.swaps().begin() != nullptr && driver.swaps().queued().empty();
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(categories[i], cases[i].category) << i;
    EXPECT_TRUE(begun) << "the refused swaps hold nothing back";
    EXPECT_EQ(lines_with("that no signal can complete").size(), 3u);
    EXPECT_EQ(lines_with("swap 1 enables 0x80000000 that no signal can complete").size(), 1u);
}

// A layer showing the default framebuffer is refused while the host says
// none is allocated ("D595"), and taken once it is.
TEST_F(Driver, TheDefaultFramebufferShowsOnlyOnceTheHostAllocatedIt) {
    std::vector<uint32_t> categories;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        Bytes surface(533, 0);
        uint32_t id = 41, width = 640;
        memcpy(surface.data() + 53, &id, 4);
        memcpy(surface.data() + 516, &width, 4);
        through({GLB::fourcc("A473"), surface, 1});
        for (bool allocated : {false, true}) {
            answers_->default_allocated = allocated;
            for (uint32_t shown : {41u, 40u}) {
                Client::Swap swap;
                swap.id = started();
                swap.layers[0].surface = true;
                swap.layers[0].surface_id = shown;
                categories.push_back(submitted(swap).second);
            }
        }
    });
    EXPECT_EQ(categories, std::vector<uint32_t>({4, 0, 0, 0}));
    EXPECT_EQ(
        lines_with("trying to display default transaction when default framebuffer has not been allocated").size(), 1u);
}

TEST_F(Driver, AStartKeepsItsClientAndMayNotReturnItsId) {
    Bytes quiet;
    uint64_t handle = 0;
    bool hasOwner = false, second = false;
    uint8_t hasExtra = 0;
    run_driver([&](GLB::Glassboard& driver) {
        Client::Request r = client_.start(0x1122334455667788);
        r.input[0] = 0x55;   // the id's field
        r.input[17] = 1;     // has-extra
        r.input[20] = 1;     // swap id absent
        quiet = through(r);  // the request is made all the same
        const GLB::SwapRequest* made = driver.swaps().pending().head();
        ASSERT_NE(made, nullptr);
        handle = made->owner.handle;
        hasOwner = made->hasOwner;
        hasExtra = made->owner.hasExtra;
        Client::Request ownerless = client_.start(1);
        ownerless.input[21] = 1;
        through(ownerless);
        second = driver.swaps().pending().head()->next->hasOwner;
    });
    ASSERT_EQ(quiet.size(), 24u);
    EXPECT_EQ(quiet[0], 0x55);  // the host's own value comes back
    EXPECT_EQ(quiet[20], 0);
    EXPECT_EQ(handle, 0x1122334455667788u);
    EXPECT_TRUE(hasOwner);
    EXPECT_EQ(hasExtra, 1);
    EXPECT_FALSE(second);
}

TEST_F(Driver, ShortRecordsAnswerCategoryFour) {
    std::vector<Bytes> outs;
    run_driver([&](GLB::Glassboard&) {
        for (Client::Request r : {client_.start(1), client_.submit({}), client_.signal(1, 0), client_.completed()}) {
            r.input.pop_back();
            outs.push_back(through(r));
        }
    });
    ASSERT_EQ(outs.size(), 4u);
    EXPECT_EQ(outs[0][20], 4);
    EXPECT_EQ(outs[1][1], 4);
    EXPECT_EQ(outs[2][0], 4);
    EXPECT_EQ(outs[3], Bytes(8, 0xEE));  // nothing written
    EXPECT_EQ(lines_with("refused").size(), 4u);
}

}  // namespace
