// The logical-channel processors against instances that keep every command
// posted to them: a call through a processor must post exactly what the
// facade called directly with the mapped channel and component posts, to
// each bound instance, and join their results.
#include "camera/control/algo/algo_procs.h"

#include <string>
#include <tuple>
#include <vector>

#include "camera/control/algo/tests/algo_recorder.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(AlgoProcs, ComponentsAreTranslatedByEachProcessorsTable) {
    struct sCase {
        bool noiClr;
        int component, mapped;
    };
    // Every entry of both tables, and the numbers around them.
    constexpr int kB[19] = {1, 4, 5, 8, 11, 12, 4, 13, 2, 4, 3, 8, 9, 10, 15, 14, 17, 18, 19};
    constexpr int kN[23] = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 44, 38, 39, 40, 41, 42, 43};
    std::vector<sCase> cases = {{false, 0, 4}, {false, 20, 4}, {false, -3, 4},
                                {true, 0, 21}, {true, 24, 21}, {true, -1, 21}};
    for (int c = 1; c <= 19; ++c) cases.push_back({false, c, kB[c - 1]});
    for (int c = 1; c <= 23; ++c) cases.push_back({true, c, kN[c - 1]});
    // The cases the processors are known by.
    for (auto [noiClr, c, m] : {std::tuple{false, 7, 4}, {false, 2, 4}, {false, 10, 4}, {true, 17, 44}})
        EXPECT_EQ((noiClr ? kN : kB)[c - 1], m);
    Camera c;
    std::vector<std::string> got, want;
    c.run([&] {
        AlgoRecorder a("A");
        CAlgoControlBayerProc bayer("Bayer", nullptr, 6, kAlgoControlMapShared);
        CAlgoControlNoiClrProc noiClr("NoiClr", nullptr, 6, kAlgoControlMapShared);
        bayer.InitHandle(0, &a, nullptr), noiClr.InitHandle(0, &a, nullptr);
        const sBTRect r{4, 8, 640, 480};
        for (const sCase& k : cases) {
            CAlgoControlProcBase& p = k.noiClr ? static_cast<CAlgoControlProcBase&>(noiClr) : bayer;
            EXPECT_EQ(p.MapComponent(k.component), k.mapped) << k.component;
            a.posted.clear();
            p.ComponentEnable(3, k.component, true, false);
            p.ComponentRegionSet(3, k.component, &r, true);
            got.insert(got.end(), a.posted.begin(), a.posted.end());
            for (const std::string& s : FacadePosts([&](CAlgoControl& d) {
                     d.ComponentEnable(3, static_cast<uint32_t>(k.mapped), true, false);
                     d.ComponentRegionSet(3, static_cast<uint32_t>(k.mapped), &r, true);
                 }))
                want.push_back(s);
        }
        // The lock takes the noise/colour table too.
        a.posted.clear();
        noiClr.SubBlockLock(2, 17, true, false);
        got.insert(got.end(), a.posted.begin(), a.posted.end());
        for (const std::string& s : FacadePosts([](CAlgoControl& d) { d.SubBlockLock(2, 44, true, false); }))
            want.push_back(s);
    });
    EXPECT_EQ(got.size(), 2 * cases.size() + 1);
    EXPECT_EQ(got, want);
}

// The back-end scaler's processor has no components: nothing is posted.
// Its interleave takes the logical channel second: under the shared mapping
// instance 0 gets (5, 1).
TEST(AlgoProcs, BackEndScalerComponentsAndInterleave) {
    Camera c;
    std::vector<std::string> posted, want;
    int enable = -1, region = -1;
    c.run([&] {
        AlgoRecorder a("A");
        CAlgoControlBESProc bes("BES", nullptr, 6, kAlgoControlMapShared);
        bes.InitHandle(0, &a, nullptr);
        const sBTRect r{0, 0, 8, 8};
        enable = bes.ComponentEnable(1, 3, true, true);
        region = bes.ComponentRegionSet(1, 3, &r, true);
        EXPECT_TRUE(a.posted.empty());
        bes.InterleaveSet(5, 1);
        posted = a.posted;
        want = FacadePosts([](CAlgoControl& d) { d.InterleaveSet(5, 1); });
    });
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(region, 0);
    EXPECT_EQ(posted, want);
}

// Per-channel mapping: logical channel 2 is channel 0 of the pair bound at
// 2; both get the same command and the results are OR-ed; a channel past
// the count is refused and nothing is indexed or posted; unbound indices
// answer 0 and post nothing.
TEST(AlgoProcs, PerChannelMappingForwardsToBothAndRefusesPastTheCount) {
    Camera c;
    std::vector<std::string> primary, secondary, want;
    int both = 1, failing = 0, past = 0, unbound = 1, bindPast = 0;
    size_t pastPosts = 9;
    c.run([&] {
        AlgoRecorder p("P"), s("S", -1);
        CAlgoControlBayerProc bayer("Bayer", nullptr, 4, kAlgoControlMapPerChannel);
        bayer.InitHandle(2, &p, nullptr);
        both = bayer.DPCEnable(2, true, false);
        bayer.InitHandle(2, &p, &s);
        failing = bayer.RNFKnobSet(2, 9);
        primary = p.posted, secondary = s.posted;
        want = FacadePosts([](CAlgoControl& d) { d.DPCEnable(0, true, false), d.RNFKnobSet(0, 9); });
        p.posted.clear(), s.posted.clear();
        past = bayer.DPCEnable(4, true, false);
        past |= bayer.PropertyWrite(1u << 20, 0x802, 1) << 1;
        pastPosts = p.posted.size() + s.posted.size();
        unbound = bayer.RNFEnable(1, true, true);
        bindPast = bayer.InitHandle(4, &p, &s);
    });
    EXPECT_EQ(both, 0);
    EXPECT_EQ(failing, -1) << "the secondary's failure is OR-ed in";
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(primary, want);
    EXPECT_EQ(secondary, std::vector<std::string>{want[1]});
    EXPECT_EQ(past, -1);
    EXPECT_EQ(pastPosts, 0u);
    EXPECT_EQ(unbound, 0);
    EXPECT_EQ(bindPast, -1);
}

// Readers ask the primary alone: a property read on an unbound channel is
// -1 and leaves the value; a primary-only getter answers 0 without writing;
// a bound read takes the primary's answer, never the secondary's.
TEST(AlgoProcs, ReadersAskThePrimaryOnly) {
    Camera c;
    uint32_t value = 77, read = 0;
    uint8_t knob = 5;
    int unboundRead = 0, unboundKnob = 1, boundRead = 1;
    size_t secondaryPosts = 9, primaryPosts = 0;
    c.run([&] {
        AlgoRecorder p("P"), s("S");
        CAlgoControlBESProc bes("BES", nullptr, 6, kAlgoControlMapShared);
        CAlgoControlBayerProc bayer("Bayer", nullptr, 6, kAlgoControlMapShared);
        unboundRead = bes.PropertyRead(2, 0x802, &value);
        unboundKnob = bayer.RNFKnobGet(2, &knob);
        p.answerAt = 13, p.answerValue = 0x1234;
        s.answerAt = 13, s.answerValue = 0x9999;
        bes.InitHandle(0, &p, &s);
        boundRead = bes.PropertyRead(2, 0x802, &read);
        primaryPosts = p.posted.size(), secondaryPosts = s.posted.size();
    });
    EXPECT_EQ(unboundRead, -1);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(unboundKnob, 0);
    EXPECT_EQ(knob, 5);
    EXPECT_EQ(boundRead, 0);
    EXPECT_EQ(read, 0x1234u);
    EXPECT_EQ(primaryPosts, 1u);
    EXPECT_EQ(secondaryPosts, 0u);
}

}  // namespace
}  // namespace camtest
