// The limits the pipe publishes for the host's framebuffer driver.
#include <map>
#include <string>

#include "display/framebuffer/object/rly_containers.h"
#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using Pipe = UPPipeLyx_Vardon;

// What the owner would have been handed, in order.
struct Published {
    std::string name;
    // Keyed by entry name, so two entries with one key in the same dictionary would collapse into
    // one; the size() checks below count distinct keys.
    std::map<std::string, std::pair<uint64_t, uint32_t>> numbers;  // value, bits
    // Stays -1 for a dictionary and becomes 0 or 1 for a flag, so an expected 0 can't be met by a
    // record that never was a boolean.
    int boolean = -1;
};

// Replaces both publishing hooks, so the pipe's own publish_caps() runs as it is while its output
// lands in one list that keeps the order of the calls.
class RecordingPipe : public Pipe {
public:
    std::vector<Published> published;

protected:
    // Takes over the caller's reference: the numbers are copied into the record first and the
    // dictionary is released last, so a record stays valid on its own. A null dictionary counts as
    // not published and leaves no record.
    bool publish_dictionary(const char* name, RlyDictionary* d) override {
        if (!d) return false;
        Published p{name, {}, -1};
        for (uint32_t i = 0; i < d->count(); ++i) {
            const auto* e = d->entryAt(i);
            // The cast is unchecked, so each entry has to be an RlyNumber. A dictionary with
            // strings or nested containers would need a type check here first.
            const auto* n = static_cast<const RlyNumber*>(e->object);
            p.numbers[std::string(e->key, e->keyLength)] = {n->value(), n->bits()};
        }
        published.push_back(p);
        d->release();
        return true;
    }
    void publish_boolean(const char* name, bool value) override { published.push_back({name, {}, value}); }
};

class PipeCaps : public pipe_test::PipeTest {};

TEST_F(PipeCaps, TheSourceLimitsFollowTheDisplayKind) {
    struct Case {
        bool external;
        uint64_t width, total;
    };
    // Each total is the width times the 4096 lines expected below: 5120 x 4096 = 20971520 and 6144
    // x 4096 = 25165824.
    const Case cases[] = {{false, 5120, 20971520}, {true, 6144, 25165824}};
    RecordingPipe pipes[2];
    uint32_t ws[2] = {}, hs[2] = {};
    bool exts[2] = {};
    run([&] {
        for (int i = 0; i < 2; ++i) {
            Pipe::Platform p;
            p.external = cases[i].external;
            // The platform goes in through init() before the limits are asked for, as both the
            // dictionary and source_limits() have to reflect the external flag.
            pipes[i].init(p);
            pipes[i].publish_caps();
            exts[i] = pipes[i].source_limits(&ws[i], &hs[i]);
        }
    });
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        const RecordingPipe& pipe = pipes[i];
        const uint32_t w = ws[i], h = hs[i];
        const bool ext = exts[i];
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 4096u);
        EXPECT_EQ(ext, c.external);
        const Published* pixels = nullptr;
        // Searches by name, not by position, so this test doesn't depend on the publishing order.
        // That order is pinned by the next test.
        for (const auto& p : pipe.published)
            if (p.name == "GLBMaxSrcPixels") pixels = &p;
        // Has to be an ASSERT, as the lines below dereference the pointer.
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->numbers.at("MaxSrcRectWidth"), std::make_pair(c.width, 32u));
        EXPECT_EQ(pixels->numbers.at("MaxSrcRectTotal"), std::make_pair(c.total, 32u));
        EXPECT_EQ(pixels->numbers.at("GLBMaxCompressedSizeInBytes").first, 0u);
        EXPECT_EQ(pixels->numbers.at("MaxSrcBufferHeight").first, 16384u);
        EXPECT_EQ(pixels->numbers.at("VideoClock").second, 64u);
        // Five of the eight keys are checked by name above; the count catches an entry added or
        // dropped among the rest.
        EXPECT_EQ(pixels->numbers.size(), 8u);
    }
}

TEST_F(PipeCaps, TheSecondAlignmentReplacesTheFirstAndTheFlagsFollow) {
    RecordingPipe pipe;
    run([&] {
        pipe.init({});
        pipe.publish_caps();
    });
    std::vector<std::string> names;
    for (const auto& p : pipe.published) names.push_back(p.name);
    // The alignment name appears twice, at positions 1 and 3. The comparison is an ASSERT because
    // everything after it indexes the list by these positions.
    const std::vector<std::string> expected = {"DisplayPipeStrideRequirements",
                                               "DisplayPipePlaneBaseAlignment",
                                               "GLBMaxSrcPixels",
                                               "DisplayPipePlaneBaseAlignment",
                                               "GLBScalingLimits",
                                               "GLBSupportsYFlip",
                                               "GLBSupportsXFlip",
                                               "ALSSSupported",
                                               "SPLCSupported"};
    ASSERT_EQ(names, expected);
    const auto& first = pipe.published[1].numbers;
    const auto& second = pipe.published[3].numbers;
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(first.at("PlaneBaseAlignmentLinear"), std::make_pair(uint64_t(64), 64u));
    EXPECT_EQ(second.size(), 4u);
    // Same value as in the first dictionary but published with 32 bits where the first has 64,
    // which is why the pairs are compared and not the values alone.
    EXPECT_EQ(second.at("PlaneBaseAlignmentLinear"), std::make_pair(uint64_t(64), 32u));
    EXPECT_EQ(second.at("DefaultStride").first, 0u);  // no host to answer
    EXPECT_EQ(pipe.published[0].numbers.at("StrideLinearHorizontal").first, 64u);
    EXPECT_EQ(pipe.published[4].numbers.at("RGBLayer_MinScaleFraction").first, 2u);
    EXPECT_EQ(pipe.published[4].numbers.at("YUVLayer_MaxScale").first, 4u);
    // Positions 5 to 8 of the list: both flips are supported, the last two features are not.
    const int flags[] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pipe.published[5 + i].boolean, flags[i]) << names[5 + i];
}

// Without the framebuffer's own service nothing is published, and the
// dictionaries that rest on "GLBMaxSrcPixels" are not even built.
class UnownedPipe : public Pipe {
public:
    using Pipe::publish_dictionary;
};

TEST_F(PipeCaps, WithoutAServiceNothingIsPublished) {
    UnownedPipe pipe;
    // Starts as true so that the false expected below can only come from the call.
    bool published = true;
    run([&] {
        pipe.init({});
        published = pipe.publish_dictionary("GLBMaxSrcPixels", RlyDictionary::withCapacity(1));
        pipe.publish_caps();
    });
    EXPECT_FALSE(published);
    // One line comes from the direct call and the other from publish_caps().
    EXPECT_EQ(qumb_test::lines_with("GLBMaxSrcPixels not published").size(), 2u);
    EXPECT_TRUE(qumb_test::lines_with("GLBScalingLimits not published").empty());
}

}  // namespace
