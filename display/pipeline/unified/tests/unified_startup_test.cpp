// The pipeline's start for the host, its own host calls ("A350"-"A358"),
// chunked properties and the mode set, from the host's side through the
// link peer: the host model checks every record's layout.
#include <string.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include "display/backlight/brightness/brightness_util.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/video/tests/video_vidra_fixture.h"
#include "sim/host/glazon_memory_host.h"
#include "sim/host/glazon_opux.h"
#include "display/runtime/startup/boot_args.h"

namespace {

using driver_test::Driver;
using driver_test::through;
using qumb_test::lines_with;
using Bytes = std::vector<uint8_t>;

// The size is a constant, so a pipeline started on this pipe knows its display without any panel
// behind it. The swap test repeats the same 2560 by 1600 in setDisplay.
struct ReadyPipe : GLB::UPPipe {
    bool active_size(uint32_t* w, uint32_t* h) override {
        *w = 2560, *h = 1600;
        return true;
    }
};

// A video interface with one timing and one colour element.
struct TestVideo : GLB::VideoInterface {
    // The element members are created by their initialisers, so they exist before init runs. The
    // caller holds one reference and drops it with release, after detaching the interface from the
    // pipeline with set_video_interface(nullptr).
    static TestVideo* make() {
        auto* v = new TestVideo();
        v->init(nullptr, nullptr, nullptr, false);
        v->t_->init();
        v->c_->init();
        return v;
    }
    // Runs when the last reference goes. The elements are released before the base frees the
    // object, and the references timing and colour must not be used after that.
    void free() override {
        t_->release();
        c_->release();
        VideoInterface::free();
    }
    // Members are initialised in declaration order, so the two pointers must stay above the
    // references bound through them. Moved below, the references would be bound from pointers not
    // yet set.
    GLB::TimingElement* t_ = new GLB::TimingElement();
    GLB::ColorElement* c_ = new GLB::ColorElement();
    GLB::TimingElement& timing = *t_;
    GLB::ColorElement& colour = *c_;
    bool ready = true;
    // Counts the calls that reach set_mode, which lets a test tell a real mode set from a request
    // answered early.
    unsigned modeSets = 0;
    uint32_t power_on(uint32_t*, bool) override { return 0; }
    void enter_self_refresh() override {}
    void did_power_off(bool) override {}
    void disable_link_output() override {}
    bool is_link_ready() override { return ready; }
    uint32_t link_query() override { return 0; }
    bool is_plugged() override { return true; }
    // An id of 0 stands for "no current element" and gives null. Tests must therefore set a
    // non-zero id, or go through set_mode, before the pipeline can read the timing or the colour.
    GLB::TimingElement* current_timing_element() override { return timing.id ? &timing : nullptr; }
    GLB::ColorElement* current_color_element() override { return colour.id ? &colour : nullptr; }
    // The colour id comes first here, the reverse of the pipeline's set_digital_out_mode(4, 7),
    // where 4 is the timing and 7 the colour.
    bool set_mode(uint32_t colorId, uint32_t timingId, uint32_t* a, uint32_t* b, const QumbArray*,
                  const QumbArray*) override {
        ++modeSets;
        // Storing the ids is what makes the elements current. The two timing values then go out
        // through a and b without a null check, so the caller must pass real pointers.
        colour.id = colorId, timing.id = timingId;
        *a = timing.values[0], *b = timing.values[1];
        return true;
    }
};

// Reads four bytes at a byte offset, copied because the offset need not be aligned. A buffer that
// ends before at + 4 reads as 0, which equals a success status, so a test that cares about the
// reply's length checks the size separately.
uint32_t u32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    if (b.size() >= at + 4) memcpy(&v, b.data() + at, 4);
    return v;
}

// Packs the words back to back in the machine's byte order, four bytes each: {3, 1} becomes an
// 8-byte record with 3 at offset 0 and 1 at offset 4.
Bytes words(std::initializer_list<uint32_t> w) {
    Bytes b(w.size() * 4);
    size_t i = 0;
    for (uint32_t v : w) memcpy(&b[4 * i++], &v, 4);
    return b;
}

// The parameter is a reference to an array of five, four characters and the terminator, so a
// selector literal of another length does not compile.
uint32_t sel(const char (&s)[5]) { return GLB::fourcc(s); }

class Startup : public Driver {
protected:
    // The host lends memory, as its driver does: the start borrows a page.
    static constexpr uint64_t kLent = 0x00600000;
    void SetUp() override {
        // The base comes first because the memory host is built on its peer_.
        Driver::SetUp();
        memory_ = std::make_unique<sim::GlazonMemoryHost>(*peer_, kLent, 0x100000);
    }
    void TearDown() override {
        // The problems are read after the base has torn down, so a bad memory request made during
        // the teardown still fails the test.
        Driver::TearDown();
        EXPECT_EQ(memory_->problems(), std::vector<std::string>());
    }
    std::unique_ptr<sim::GlazonMemoryHost> memory_;
    // Framebuffer 0 on a pipe that knows its size, started before the body.
    void run_started(std::function<void(GLB::UnifiedPipeline&)> body) {
        // The body runs before any "A401" has been sent. A test that needs the start for the host
        // sends it itself, which also lets a test look at the pipeline beforehand.
        run_linked([body] {
            GLB::registerFramebufferCallees();
            GLB::UnifiedPipeline::registerPipelineCallees();
            auto* pipe = new ReadyPipe();
            pipe->init();
            pipe->set_ready(true);
            GLB::UnifiedPipeline* p = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
            // ASSERT leaves just this lambda. If it fails the body does not run, and the test goes
            // on to its own checks with its variables at their initial values.
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->init_velbo());
            body(*p);
            p->release();
            pipe->release();
        });
    }
    // Picks the seven calls of the start out of everything the host recorded. The comparison is on
    // text, which matches numeric order because the selectors all have four characters. The record
    // grows through the whole test, so a caller wanting one start's calls must cut off the earlier
    // ones.
    std::vector<std::string> startup_calls() const {
        std::vector<std::string> out;
        for (const std::string& c : pipeline_host_->calls())
            if (c == "D100" || c == "D116" || (c >= "D107" && c <= "D111")) out.push_back(c);
        return out;
    }
};

// Each case a pipeline of its own, started for the host after its boot.
TEST_F(Startup, TheStartForTheHostAsksItsServicesInOrder) {
    // absent is the call the host answers with false, and ok is the single byte "A401" is expected
    // to return.
    struct Case {
        const char* absent;
        uint8_t ok;
    } cases[] = {
        {"", 1},
        {"D109", 1},  // a missing PMU service still starts; "D100" goes out
        {"D116", 0},
    };
    // One order serves all three cases: a call answered with false does not cut the sequence
    // short, not even "D109", which comes before four of the others.
    const std::vector<std::string> order = {"D107", "D108", "D109", "D110", "D111", "D100", "D116"};
    std::vector<std::vector<std::string>> calls;
    std::vector<Bytes> started;
    std::vector<uint32_t> temperature;
    run_linked([&] {
        GLB::registerFramebufferCallees();
        GLB::UnifiedPipeline::registerPipelineCallees();
        for (const Case& c : cases) {
            // Answers stay set between rounds, so both go back to true first. Otherwise the false
            // "D109" of the second case would carry into the third, where "A358" is expected to
            // answer 1.
            for (const char* s : {"D109", "D116"}) pipeline_host_->set_answer(s, true);
            if (*c.absent) pipeline_host_->set_answer(c.absent, false);
            auto* pipe = new ReadyPipe();
            pipe->init();
            pipe->set_ready(true);
            GLB::UnifiedPipeline* p = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->init_velbo());
            // Marks where this round's calls begin, since startup_calls also returns those of the
            // earlier rounds.
            const size_t before = startup_calls().size();
            started.push_back(through({sel("A401"), {}, 1}));
            std::vector<std::string> all = startup_calls();
            calls.emplace_back(all.begin() + before, all.end());
            temperature.push_back(through({sel("A358"), {}, 1}).at(0));
            p->release();
            pipe->release();
        }
    });
    // An ASSERT inside the loop ends it early, so the count is checked before the lists are
    // indexed. The three lists are filled in step, one entry a round.
    ASSERT_EQ(started.size(), std::size(cases));
    for (size_t i = 0; i < started.size(); ++i) {
        const std::string absent = cases[i].absent;
        EXPECT_EQ(started[i], Bytes{cases[i].ok}) << absent;
        EXPECT_EQ(calls[i], order) << absent;
        // "A358": whether the start found a PMU service.
        EXPECT_EQ(temperature[i], absent == "D109" ? 0u : 1u) << absent;
    }
    EXPECT_EQ(answers_->calls().front(), "D597");
    EXPECT_EQ(lines_with("Could not find PMU service").size(), 1u);
}

// The boot loader allows display boot arguments: the system type and the
// host's ownership of power come from them.
TEST_F(Startup, BootArgumentsChooseTheSystemTypeAndWhoPowersTheDisplay) {
    std::vector<uint8_t> info(21, 0);
    info[0] = 3, info[16] = 1, info[20] = 1;
    ASSERT_TRUE(h.loader().patch("BtIn", info));
    Bytes type;
    // 9 is a value no check expects, so the checks for 1 cannot pass unless the pipeline was
    // really read.
    uint32_t requested = 9, powered = 9;
    bool owns = false;
    run_linked([&] {
        // The arguments must be in place before the pipeline is created. That is why this test
        // builds its own pipeline: run_started hands over one that is already initialised.
        boot_args_set("glb_system_type=2 glb_handle_power=0", kBootArgsBytes);
        GLB::registerFramebufferCallees();
        GLB::UnifiedPipeline::registerPipelineCallees();
        auto* pipe = new ReadyPipe();
        pipe->init();
        pipe->set_ready(true);
        GLB::UnifiedPipeline* p = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->init_velbo());
        // glb_handle_power=0 is the setting that gives the power to the host.
        owns = p->host_owns_power();
        type = through({sel("A354"), {}, 1});
        // Every power request returns at once: the states stay on.
        p->inGate([p] { return p->power_request(0, 1, nullptr); });
        // The request just made was for state 0, yet both values are expected to be 1: with the
        // host owning the power, the request changes neither.
        requested = p->display_requested(), powered = p->power_on();
        p->release();
        pipe->release();
    });
    EXPECT_EQ(type, Bytes{2});
    EXPECT_TRUE(owns);
    EXPECT_EQ(requested, 1u);
    EXPECT_EQ(powered, 1u);
    EXPECT_EQ(lines_with("SystemTypeBootArg - Detecting system type 2").size(), 1u);
}

TEST_F(Startup, TheHostsCallsIntoThePipeline) {
    Bytes a352, a352Debug, a353, a354, a356;
    uint32_t debug = 0, read = 0;
    run_started([&](GLB::UnifiedPipeline& p) {
        through({sel("A401"), {}, 1});
        // The record is a property id followed by its value, here id 3 and value 1. The 4-byte
        // reply is the status.
        a352 = through({sel("A352"), words({3, 1}), 4});
        // "DebugUInt32" (39), one of the pipeline's own; the id's high bits are ignored.
        a352Debug = through({sel("A352"), words({0x100 | 39, 77}), 4});
        debug = p.debug_value();
        // The value is read back by a second route, so the test covers the property's getter as
        // well as the field the setter wrote.
        p.getProp(39, &read);
        a353 = through({sel("A353"), {}, 4});
        a354 = through({sel("A354"), {}, 1});
        // The word has no reply. Its effect shows at the host, which receives it as the number
        // "IdleCachingMethod".
        through({sel("A355"), words({2}), 0});
        through({sel("A357"), {}, 0});
        // The request is 49 bytes, 48 of payload and a last byte of 0. The 52-byte reply repeats
        // the 48 bytes and puts a status word at offset 48, so the filler shows that the payload
        // came back unchanged.
        Bytes record(49, 0x5A);
        record[48] = 0;
        a356 = through({sel("A356"), record, 52});
    });
    // Property 3 has no owner in this pipeline: a bad argument.
    EXPECT_EQ(u32(a352, 0), GLB::statusCategory(GLB::kBadArgument));
    EXPECT_EQ(u32(a352Debug, 0), 0u);
    EXPECT_EQ(debug, 77u);
    EXPECT_EQ(read, 77u);
    EXPECT_EQ(u32(a353, 0), 0u);
    ASSERT_EQ(a354.size(), 1u);
    EXPECT_EQ(a354[0], 0u);  // system type 0
    EXPECT_EQ(pipeline_host_->numbers().at("IdleCachingMethod"), 2u);
    ASSERT_EQ(a356.size(), 52u);
    EXPECT_EQ(Bytes(a356.begin(), a356.begin() + 48), Bytes(48, 0x5A));
    EXPECT_EQ(u32(a356, 48), GLB::statusCategory(GLB::kAbsent));
    // Two "A352" calls were sent, but one line is expected.
    EXPECT_EQ(lines_with("setting property").size(), 1u);
}

// A reply area shorter than its record (one byte short, or none) comes
// back zeroed and logged; the call runs nothing and the firmware goes on.
TEST_F(Startup, TheHostsCallsRefuseRepliesTooShort) {
    // in is the full size of the request and out the full size of the reply, so the reply area is
    // the one thing made too short below.
    struct Case {
        char selector[5];
        uint32_t in, out;
    };
    const Case cases[] = {{"A350", 0, 4}, {"A351", 0, 4},   {"A352", 8, 4}, {"A353", 0, 4},
                          {"A354", 0, 1}, {"A356", 49, 52}, {"A358", 0, 1}};
    // Mismatches are gathered as text such as "A352 in 3", so one run names every selector and
    // size that went wrong.
    std::vector<std::string> wrong;
    uint32_t debug = 0;
    run_started([&](GLB::UnifiedPipeline& p) {
        through({sel("A401"), {}, 1});
        // Each selector is tried with out - 1 bytes and with none. Where out is 1 both sizes are
        // 0, and the call is simply made twice, so the count of two refusals holds for every row.
        for (const Case& c : cases)
            for (uint32_t room : {c.out - 1, 0u}) {
                // The one request of 8 bytes is a valid setter. Had it run despite the short
                // reply, the debug value would now be 77, which the check after the loop would
                // catch.
                Bytes in = c.in == 8 ? words({39, 77}) : Bytes(c.in, 0x5A);  // "DebugUInt32" set to 77
                if (through({sel(c.selector), in, room}, kLinkCopyFailed) != Bytes(room, 0))
                    wrong.push_back(std::string(c.selector) + " in " + std::to_string(room));
            }
        debug = p.debug_value();
    });
    EXPECT_EQ(wrong, std::vector<std::string>());
    EXPECT_NE(debug, 77u) << "the refused setter set nothing";
    for (const Case& c : cases)
        EXPECT_EQ(lines_with(std::string("GLB ") + c.selector + ": refused: reply of").size(), 2u) << c.selector;
}

// The start for the host borrows one page for the status mirrors: the
// host reads, from its own memory, word 0 the power state and word 1 the
// swaps completed, each written as it changes.
TEST_F(Startup, TheStatusMirrorsAreInTheHostsMemory) {
    // The words are read straight from the memory at the lent address, not by asking the pipeline,
    // so a value kept just inside the firmware would not pass.
    const uint8_t* host = h.soc().dram().host(kLent, 8);
    // Reads afresh at each call, so the same word can be sampled before and after a change.
    auto word = [host](size_t i) {
        uint32_t v;
        memcpy(&v, host + 4 * i, 4);
        return v;
    };
    std::vector<uint32_t> seen;
    // Starts as true, so the later check for false needs a real answer from the pipeline.
    bool before = true;
    run_started([&](GLB::UnifiedPipeline& p) {
        before = p.has_status_mirrors();
        EXPECT_EQ(through({sel("A401"), {}, 1}), Bytes{1});
        seen = {word(0), word(1)};
        p.inGate([&] { return p.power_request(0, 1, nullptr); });
        seen.push_back(word(0));
        p.inGate([&] { return p.power_request(1, 1, nullptr); });
        seen.push_back(word(0));
        uint32_t id = 0;
        p.swaps().setDisplay({2560, 1600}, true);
        // start hands out the id that the submitted swap must carry.
        EXPECT_EQ(p.swaps().start(&id, nullptr), 0u);
        GLB::GLBSwap swap = {};
        swap.swapId = id;
        GLB::Surface* none[3] = {};
        EXPECT_EQ(p.swaps().submit(swap, none, nullptr), 0u);
        // The swap is completed by hand, as no frame ends on this pipe. swap_done is called just
        // when begin took a swap, so the count rises by one for the one submitted.
        p.inGate([&] {
            if (p.swaps().begin()) p.swap_done();
            return 0u;
        });
        seen.push_back(word(1));
        seen.push_back(p.status_mirror(GLB::UnifiedPipeline::kSwapCountMirror));
    });
    EXPECT_FALSE(before);
    // In order: power 1 and swaps 0 after the start, power 0 after the request for state 0, power
    // 1 after the request for state 1, then one swap as seen by the host and the same count as
    // seen by the pipeline.
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 0, 0, 1, 1, 1}));
    const std::vector<std::string> log = memory_->log();
    EXPECT_NE(std::find(log.begin(), log.end(), "D451 buffer options 0x703 capacity 4096 alignment 4096"), log.end());
}

TEST_F(Startup, APropertyTravelsInChunksOf4096Bytes) {
    // The lengths sit around the chunk size. 5000 bytes make two "D122" calls, 4096 and 904 bytes;
    // exactly 4096 make one, with no empty chunk after it; a single byte still takes the whole
    // sequence of three.
    struct Case {
        const char* name;
        uint32_t length;
        std::vector<std::string> calls;
    } cases[] = {
        {"TimingElements", 5000, {"D121", "D122", "D122", "D123"}},
        {"ColorElements", 4096, {"D121", "D122", "D123"}},
        {"Transport", 1, {"D121", "D122", "D123"}},
    };
    std::vector<Bytes> values;
    std::vector<std::vector<std::string>> chunked;
    run_started([&](GLB::UnifiedPipeline& p) {
        through({sel("A401"), {}, 1});
        for (const Case& c : cases) {
            Bytes value(c.length);
            // Neighbouring bytes differ, so a byte lost or shifted where chunks are joined shows
            // up in the comparison.
            for (uint32_t i = 0; i < c.length; ++i) value[i] = uint8_t(i * 7 + 1);
            values.push_back(value);
            const size_t before = pipeline_host_->calls().size();
            // The property is set inside the gate, whose callback returns a uint32_t, hence the
            // cast of the result.
            EXPECT_TRUE(p.inGate([&] { return uint32_t(p.set_av_property(c.name, value.data(), c.length)); }));
            chunked.emplace_back(pipeline_host_->calls().begin() + before, pipeline_host_->calls().end());
        }
    });
    ASSERT_EQ(chunked.size(), std::size(cases));
    for (size_t i = 0; i < chunked.size(); ++i) {
        EXPECT_EQ(chunked[i], cases[i].calls) << cases[i].length;
        EXPECT_EQ(pipeline_host_->av_properties().at(cases[i].name), values[i]);
    }
}

TEST_F(Startup, TheColourElementChoosesThePipesOutput) {
    // The first four columns go into the colour element and the rest are the output settings
    // expected from it. Range picks between neighbouring matrices: with BT.709, full range gives 7
    // and limited gives 8. The unknown colorimetry 5 is full range, so it lands on 7.
    struct Case {
        uint32_t encoding, range, colorimetry, depth;
        uint32_t matrix, format, transfer, sub, flag;
        uint8_t channels[3];
        bool deep;
    } cases[] = {
        {0, 0, 1, 0, 0, 0, 25, 0, 0, {0, 1, 2}, false},   // RGB full
        {0, 1, 1, 2, 9, 0, 25, 0, 0, {0, 1, 2}, true},    // RGB limited, deep
        {2, 1, 7, 0, 18, 4, 26, 0, 0, {0, 1, 2}, false},  // limited BT.2020
        {2, 0, 0, 0, 5, 4, 25, 0, 0, {0, 1, 2}, false},   // full BT.601
        {2, 1, 1, 0, 8, 4, 25, 0, 0, {0, 1, 2}, false},   // limited BT.709
        {2, 0, 5, 0, 7, 4, 25, 0, 0, {0, 1, 2}, false},   // unknown colorimetry: 709
        {3, 0, 1, 0, 7, 3, 25, 0, 0, {2, 0, 1}, false},   // no link configured: 2, 0, 1
        {4, 0, 1, 0, 30, 4, 29, 1, 0, {0, 1, 2}, false}, {6, 1, 0, 0, 6, 1, 25, 0, 1, {3, 3, 3}, false},
        {8, 0, 1, 0, 7, 4, 0, 0, 0, {2, 0, 1}, false},    // the HDR query: no metadata
        {20, 0, 1, 0, 0, 0, 25, 0, 0, {0, 1, 2}, false},  // unknown: RGB
    };
    std::vector<GLB::UPPipe::OutputSettings> seen;
    run_started([&](GLB::UnifiedPipeline& p) {
        auto* video = TestVideo::make();
        // The ids are set by hand because mode_set_gated is called directly here. With an id of 0
        // the interface would report no current timing or colour.
        video->timing.id = 4, video->timing.refreshRate = 60;
        video->timing.activeWidth = 1920, video->timing.activeHeight = 1080;
        p.set_video_interface(video);
        for (const Case& c : cases) {
            video->colour.id = 7;
            video->colour.encoding = c.encoding, video->colour.dynamicRange = c.range;
            video->colour.colorimetry = c.colorimetry, video->colour.depth = c.depth;
            p.inGate([&] { return p.mode_set_gated(4, 7); });
            // Each case's settings are copied out at once, since the next mode set on the same
            // pipe replaces them.
            seen.push_back(p.pipe()->output());
        }
        // The pipeline lets go of the interface before the test drops its own reference.
        p.set_video_interface(nullptr);
        video->release();
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        const auto& o = seen[i];
        EXPECT_EQ(o.matrix, c.matrix) << "case " << i;
        EXPECT_EQ(o.format, c.format) << "case " << i;
        EXPECT_EQ(o.transfer, c.transfer) << "case " << i;
        EXPECT_EQ(o.subsampled, c.sub) << "case " << i;
        EXPECT_EQ(o.chromaFlag, c.flag) << "case " << i;
        EXPECT_EQ(o.deep, c.deep) << "case " << i;
        EXPECT_EQ(Bytes(o.channels, o.channels + 3), Bytes(c.channels, c.channels + 3)) << "case " << i;
    }
    EXPECT_EQ(lines_with("unknown color coefficient (5), using 709").size(), 1u);
    EXPECT_EQ(lines_with("unknown color space (20), defaulting to RGB").size(), 1u);
}

TEST_F(Startup, AModeSetTakesTheTimingAndAnsweredOnce) {
    uint32_t first = 0, again = 0, none = 0, sixty = 0, fixed = 0;
    unsigned modeSets = 0;
    uint32_t width = 0, height = 0;
    run_started([&](GLB::UnifiedPipeline& p) {
        through({sel("A401"), {}, 1});
        auto* video = TestVideo::make();
        // A plain 60 is converted to 16.16, giving 60 << 16 = 0x003C0000. The later 0x3BF0A3 is
        // already in that form (59 + 0xF0A3 / 65536, about 59.94) and is expected back unchanged.
        video->timing.refreshRate = 60;
        video->timing.activeWidth = 1920, video->timing.activeHeight = 1200;
        // Two different values, so the answers of "A351" (the first) and "A350" (the second)
        // cannot be mixed up unnoticed.
        video->timing.values[0] = 0x11, video->timing.values[1] = 0x22;
        p.set_video_interface(video);
        // No frame ends on this pipe: the mode set waits its bound out.
        first = p.set_digital_out_mode(4, 7);
        sixty = p.refresh_rate();
        width = p.display_width(), height = p.display_height();
        // The same ids again: answered at once, no mode set.
        again = u32(through({sel("A412"), words({4, 7}), 4}), 0);
        // Taken after both requests and before the direct gated calls, so a count of 1 shows that
        // the repeated request did not reach the interface.
        modeSets = video->modeSets;
        video->timing.refreshRate = 0x3BF0A3;  // 59.94 in 16.16
        p.inGate([&] { return p.mode_set_gated(4, 7); });
        fixed = p.refresh_rate();
        // Takes the current timing away, so the gated mode set has nothing to read and must
        // refuse.
        video->timing.id = 0;
        none = p.inGate([&] { return p.mode_set_gated(5, 7); });
        // Asked after the refusal: the values handed out by the successful mode set are still the
        // ones reported.
        EXPECT_EQ(u32(through({sel("A351"), {}, 4}), 0), 0x11u);
        EXPECT_EQ(u32(through({sel("A350"), {}, 4}), 0), 0x22u);
        p.set_video_interface(nullptr);
        video->release();
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(sixty, 0x003C0000u);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1200u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(modeSets, 1u);
    EXPECT_EQ(lines_with("no frame ended within 100 ms of the mode set").size(), 1u);
    EXPECT_EQ(lines_with("Already set to timingID: 4 colorID: 7").size(), 1u);
    EXPECT_EQ(fixed, 0x3BF0A3u);
    EXPECT_EQ(none, GLB::kRefused);
    EXPECT_EQ(pipeline_host_->numbers().at("DisplayWidth"), 1920u);
    // Still 4, so the refused timing 5 was not announced to the host.
    EXPECT_EQ(pipeline_host_->numbers().at("DPTimingModeId"), 4u);
}

TEST_F(Startup, TheStubReportsEveryModeDoneAtOnce) {
    std::vector<uint32_t> events;
    // Each flag starts at the opposite of what is expected, so none of the checks can pass on an
    // initial value.
    bool ready = false, readyAfterUnplug = true, plugged = false;
    uint32_t link = 0;
    run_linked([&] {
        auto* stub = new GLB::VideoInterfaceStub();
        // The lambda captures nothing, so it converts to the plain callback pointer. The list
        // travels through ref instead and must outlive the stub.
        auto report = [](void* ref, uint32_t event, uint64_t, uint64_t) -> uint32_t {
            static_cast<std::vector<uint32_t>*>(ref)->push_back(event);
            return 0;
        };
        ASSERT_TRUE(stub->init(nullptr, report, &events, false));
        ready = stub->is_link_ready();
        // The stub accepts null for both out values and ids that belong to no published mode.
        EXPECT_TRUE(stub->set_mode(99, 12345, nullptr, nullptr));
        stub->power_on(nullptr, false);
        link = stub->link_query();
        plugged = stub->is_plugged();
        stub->unplug();
        readyAfterUnplug = stub->is_link_ready();
        stub->release();
    });
    EXPECT_TRUE(ready);
    // The list covers the stub's whole life, so these two reports are all it made: nothing of
    // another kind came from the mode set or the unplug.
    EXPECT_EQ(events, (std::vector<uint32_t>{GLB::VideoInterface::kLinkReady, GLB::VideoInterface::kLinkReady}));
    EXPECT_EQ(link, 0x80000000u);
    EXPECT_TRUE(plugged);
    EXPECT_FALSE(readyAfterUnplug);
    EXPECT_EQ(lines_with("Calling into the Stub with colorID 99, timingID 12345").size(), 1u);
    EXPECT_EQ(lines_with("GLB using stub Video Interface adapter").size(), 1u);
}

// Without "glb_vistub" the start makes the AV model's interface; one on a
// published AV interface reports to the pipeline, which sets its modes.
TEST_F(Startup, TheAVModelsInterfaceTakesOverAndItsEventsReachThePipeline) {
    using vidra_test::calls;
    uint32_t type = 0, width = 0, height = 0, again = 0;
    // Starts at the largest value, so the limit below can be met just by a wait that was really
    // timed.
    uint64_t waited = ~0ull;
    std::vector<std::string> plug, modeSet, unplug;
    run_started([&](GLB::UnifiedPipeline& p) {
        through({sel("A401"), {}, 1});
        // Read before the test puts in its own interface, so this is the type of the one made by
        // the start.
        type = p.video_interface() ? p.video_interface()->getType() : 0;
        auto* vidra = new vidra_test::TestVidra();  // opened for a client of its own
        ASSERT_TRUE(vidra->init(p.getProviderService(), GLB::UnifiedPipeline::videointerface_callback, &p, false));
        p.set_video_interface(vidra);
        // The test gives up its reference at once and goes on using the object, relying on the
        // pipeline to keep it alive from set_video_interface on.
        vidra->release();
        // calls() is one shared list. It is cleared before each step and copied after, so each
        // copy holds that step's calls alone.
        calls().clear();
        vidra_test::Panel panel;
        // Colour 4 is 4:2:0, which this pipe does not drive.
        panel.publish(vidra_test::panelProperties({{1, 5, true}, {2, 9, true}}, {{3, 1, true}, {4, 2, true, 1}}));
        // Lets the events of the publication run before their calls are copied.
        vidra_test::settle();
        plug = calls();
        calls().clear();
        EXPECT_EQ(p.set_digital_out_mode(1, 3), 0u);  // no frame ends here: waits its bound out
        modeSet = calls();
        width = p.display_width(), height = p.display_height();
        again = u32(through({sel("A412"), words({1, 3}), 4}), 0);
        // The unplug may make the pipeline drop the interface, so the test holds its own reference
        // until the timed wait is over.
        vidra->retain();
        vidra->did_power_off(true);  // plugged: a power-off waits for the unplug
        // Cleared after the power-off, so the list for the unplug does not include what the
        // power-off itself did.
        calls().clear();
        panel.interface->terminate();
        vidra_test::settle();
        unplug = calls();
        const uint64_t t0 = QumbSystemTimeMicroseconds();
        vidra->wait_for_unplug_notif();  // the pipeline's unplug event ended the wait
        waited = QumbSystemTimeMicroseconds() - t0;
        vidra->release();
    });
    EXPECT_EQ(type, GLB::fourcc("VIDI"));
    // The host's link is up: the first plug brings the link up and reports.
    EXPECT_EQ(plug, (std::vector<std::string>{"0 3 1920", "0 4 1920", "0 5 1920"}));
    // The plug's event filtered the lists and sent them.
    const auto& sent = pipeline_host_->av_properties();
    // Two timings were published and two are sent. Of the two colours one is left, as the 4:2:0
    // one was filtered out.
    for (const auto& [name, members] : {std::pair<std::string, size_t>{"TimingElements", 2}, {"ColorElements", 1}}) {
        ASSERT_EQ(sent.count(name), 1u) << name;
        sim::QumbValue value;
        std::string error;
        ASSERT_TRUE(sim::qumb_decode(sent.at(name).data(), sent.at(name).size(), &value, &error)) << error;
        EXPECT_EQ(value.kind, sim::QumbValue::kArray) << name;
        EXPECT_EQ(value.members.size(), members) << name;
    }
    EXPECT_EQ(sent.count("DisplayAttributes"), 1u);
    // The last three entries repeat the sequence of the first plug, here after entries 7, 8 and 9.
    EXPECT_EQ(modeSet,
              (std::vector<std::string>{"0 7 1920", "0 8 1920", "0 9 1920", "0 3 1920", "0 4 1920", "0 5 1920"}));
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(lines_with("Already set to timingID: 1 colorID: 3").size(), 1u);
    EXPECT_EQ(pipeline_host_->numbers().at("DPTimingModeId"), 1u);
    EXPECT_EQ(unplug, std::vector<std::string>{});  // the power-off took the link down already
    // The time is in microseconds, so the wait must end within 100 ms.
    EXPECT_LT(waited, 100000u);
    const std::vector<std::string>& removed = pipeline_host_->removed();
    EXPECT_NE(std::find(removed.begin(), removed.end(), "TimingElements"), removed.end());
}

TEST_F(Startup, AnInternalPanelWithoutAVideoInterfaceRefusesTheMode) {
    uint32_t refused = 0;
    run_started([&](GLB::UnifiedPipeline&) {
        through({sel("A401"), {}, 1});
        // The refusal arrives in the reply word as a status category, where a direct call such as
        // mode_set_gated returns kRefused itself.
        refused = u32(through({sel("A412"), words({1, 1}), 4}), 0);
    });
    EXPECT_EQ(refused, GLB::statusCategory(GLB::kRefused));
}

}  // namespace

namespace {

// The first published brightness service as the pipeline finds it.
struct FakeBrightness : BrightnessUtil {
    FakeBrightness() : BrightnessUtil(nullptr) {}
    // The setters record their arguments in order and report success, so a test can check both
    // what was sent and what was held back.
    uint32_t setNits(float n) override {
        nits.push_back(n);
        return 0;
    }
    uint32_t setBacklightEnabled(bool on) override {
        enables.push_back(on);
        return 0;
    }
    std::vector<float> nits;
    std::vector<bool> enables;
};

TEST_F(Startup, TheBacklightFollowsThePanelAndALateServiceIsSwitchedOn) {
    std::vector<float> nits;
    std::vector<bool> enables;
    bool found = false;
    run_started([&](GLB::UnifiedPipeline& p) {
        auto* video = TestVideo::make();
        p.set_video_interface(video);
        // Called while no service is published. The pipeline must pick up the later registration
        // without being asked again.
        p.find_brightness_util();
        p.set_backlight_level(80u << 16);  // no service, no panel: nothing
        p.inGate([&] {
            // The panel becomes visible before there is a service to tell. The first true in
            // enables therefore comes from the service's arrival, which has to catch up with the
            // panel's state.
            p.apply_panel_visible_gated(true);
            return 0u;
        });
        auto* util = new FakeBrightness();
        util->init(nullptr);
        util->registerService(0);
        found = p.brightness_util() == util;
        // Levels are nits in 16.16, so 300 << 16 reaches the service as 300.0f.
        p.set_backlight_level(300u << 16);
        p.set_backlight_level(310u << 16);
        p.inGate([&] {
            p.apply_panel_visible_gated(false);
            return 0u;
        });
        p.set_backlight_level(50u << 16);  // the panel is dark: kept back
        nits = util->nits;
        enables = util->enables;
        p.set_video_interface(nullptr);
        video->release();
    });
    EXPECT_TRUE(found);
    // Of the four levels set, 80, 300, 310 and 50, two arrive: 80 came before the service and is
    // not replayed to it, and 50 came after the panel went dark.
    EXPECT_EQ(nits, (std::vector<float>{300.0f, 310.0f}));
    EXPECT_EQ(enables, (std::vector<bool>{true, false}));
    EXPECT_EQ(lines_with("GLB: BrightnessUtil published").size(), 1u);
}

}  // namespace
