// The exposure filter's multi-camera brackets in a synchronised pair: a
// camera the request leaves out follows the requesting camera's block and
// the blocks' frame times are matched.
#include <string.h>

#include <functional>
#include <vector>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace aerig;

// Two channels of one sync group with the simulated sensor's timing, a few
// settled frames, then `ask` (which may run frames of both) and two frames
// of each; the first channel's results from `ask` on.
using Frames = std::function<void(int, uint32_t)>;  // count, exposure frame type
std::vector<Result> PairBursts(uint64_t a, uint64_t b, const std::function<void(CAECorvane&, const Frames&)>& ask) {
    std::vector<Result> got;
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        Inputs in;
        const unsigned long outBytes = 8448;
        CBufferPoolStatic outA("AEFLASHDATA", nullptr, 4, 1, &outBytes, &kAlign, &kZero),
            outB("AEFLASHDATA1", nullptr, 4, 1, &outBytes, &kAlign, &kZero);
        CPipe statA("Algo2AE", nullptr, 8), statB("Algo2AE1", nullptr, 8), icA("AE2IC", nullptr, 8),
            icB("AE2IC1", nullptr, 8);
        Recorder rec(&icA);
        Sink drain(&icB, false);
        {
            CAECorvane ae("AE0", nullptr, 40, 5);
            const uint64_t ch[2] = {a, b};
            CPipe* stats[2] = {&statA, &statB};
            CPipe* ics[2] = {&icA, &icB};
            CBufferPool* pools[2] = {&outA, &outB};
            const aecore::sEITParams mode = CAEChannel::SimulatedSensorMode();
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(ae.BindInput(ch[i], 0, 0, stats[i]), 0);
                EXPECT_EQ(ae.BindOutput(ch[i], 0, 0, ics[i]), 0);
                EXPECT_EQ(ae.BindBufferPool(ch[i], 0, 0, pools[i]), 0);
                EXPECT_EQ(ae.ChannelStart(ch[i]), 0);
            }
            uint8_t groups[aefilter::kChannels];
            memset(groups, 0xFF, sizeof groups);
            groups[a] = groups[b] = 3;
            ASSERT_EQ(ae.MultiCamSessionSet(0, aefilter::kChannels, groups), 0);
            for (uint64_t k : ch) ASSERT_EQ(ae.EITBoundariesSet(k, 0, &mode, true), 0);
            ae.DbgLevelSet(20);
            uint32_t n[2] = {};
            const Frames frames = [&](int count, uint32_t type) {
                in.frameType = type;
                for (int i = 0; i < count; ++i)
                    for (int j : {1, 0}) {
                        in.aeCounter = ae.Record(ch[j])->updateCounter;
                        in.Post(*stats[j], ++n[j], 30);
                        ZIV_scheduler_pause(3000);
                    }
            };
            frames(3, aefsm::kFrameNormal);
            rec.got.clear();
            ask(ae, frames);
            frames(2, aefsm::kFrameNormal);
            got = rec.got;
            for (uint64_t k : ch) ae.ChannelStop(k, -1);
        }
        delete registry;
    });
    return got;
}

std::vector<uint8_t> MultiChannel(std::initializer_list<int32_t> channels) {
    aecore::sAEMultiChUnifiedBracketingParams p{};
    p.type = aefsm::kModeMultiChannel;
    p.cameras = static_cast<uint16_t>(channels.size());
    p.frames = 2;
    uint32_t j = 0;
    for (int32_t k : channels) {
        p.slots[j].kind = k;
        p.slots[j].f[0].ev = -256;
        p.slots[j].f[1].ev = 256;
        p.slots[j].f[0].frameTag = 7;
        p.slots[j].f[1].frameTag = 9;
        ++j;
    }
    std::vector<uint8_t> m(CAEBase::kMultiChBracketingBytes);
    memcpy(m.data(), &p, sizeof p);
    return m;
}

const Result* Burst(const std::vector<Result>& got, uint8_t mode) {
    for (const Result& r : got)
        if (r.rec.bracketActive && r.rec.bracketMode == mode) return &r;
    return nullptr;
}

// A list naming only the requesting camera: its partner follows as an
// extra block (its own channel, its flags cleared, the index kept), and
// per bracket every block's frame is the longest frame time in its lines,
// the requesting camera's 4 lines longer so that it ends last.
TEST(AEFilterBrackets, AMultiCameraBracketDerivesTheUnlistedPartnerAndMatchesFrameTimes) {
    const std::vector<uint8_t> m = MultiChannel({0});
    const std::vector<Result> got = PairBursts(0, 1, [&](CAECorvane& ae, const Frames&) {
        EXPECT_EQ(ae.MultiChUnifiedBracketingParamsSet(0, m.data(), true), 0);
    });
    const Result* r = Burst(got, aefsm::kModeMultiChannel);
    ASSERT_TRUE(r);
    const sAEMetaData& rec = r->rec;
    ASSERT_EQ(rec.cameraBlockCount, 2);
    EXPECT_EQ(rec.cameraBlocks[0].channel, 0u);
    EXPECT_EQ(rec.cameraBlocks[1].channel, 1u);
    ASSERT_EQ(rec.cameraBlocks[1].entryCount, 2);
    for (int j = 0; j < 2; ++j) {
        const EITUpdateParams& own = rec.cameraBlocks[0].entries[j];
        const EITUpdateParams& derived = rec.cameraBlocks[1].entries[j];
        EXPECT_GT(derived.exposure, 0u) << j;
        EXPECT_EQ(derived.bracketIndex, j);
        EXPECT_EQ(derived.bracketMarks, 0) << j;
        EXPECT_EQ(own.bracketMarks, j == 0 ? 1 : 2) << j;
        // Both run the simulated mode: the same line time.
        EXPECT_EQ(own.frameLength, derived.frameLength + 4) << j;
        EXPECT_GE(derived.frameLength, 2000u) << j;
    }
}

// A pair's main flash: the partner's flash frames in their own block, and
// per frame the requesting camera's 4 lines longer than the partner's.
TEST(AEFilterBrackets, APairsMainFlashFramesAreMatched) {
    const std::vector<Result> got = PairBursts(0, 1, [&](CAECorvane& ae, const Frames& frames) {
        const auto phase = [&](uint32_t type, int done) {
            for (int i = 0; i < 8 && ae.MachineState(0) != done; ++i) frames(1, type);
        };
        phase(aefsm::kFramePreflash1, aefsm::kPreflash1Done);
        frames(1, aefsm::kFramePreflash1End);
        phase(aefsm::kFramePreflash2, aefsm::kPreflash2Done);
        frames(1, aefsm::kFrameMainFlash);
    });
    const Result* r = Burst(got, 101);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rec.cameraBlockCount, 2);
    ASSERT_EQ(r->rec.cameraBlocks[1].channel, 1u);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(r->rec.cameraBlocks[0].entries[j].frameLength, r->rec.cameraBlocks[1].entries[j].frameLength + 4)
            << j;
}

// A multi-camera bracket's and a pair's main flash's history: for each
// camera the record names, an entry per frame of its block (the frame's
// settings, the bracket's type, counters on from the record's), and the
// multi-camera one then the camera's entry from before the bracket one
// counter past its last frame; a flash goes back by its own result.
TEST(AEFilterBrackets, ABracketsHistoryHoldsEveryFrameOfEveryCamera) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t frames;
        bool restore;
    };
    for (const Case k : {Case{"multi-camera", aefsm::kModeMultiChannel, 2, true},
                         Case{"main flash", aefsm::kModeFlashSequence, 3, false}}) {
        aefilter::CAEHistory before[2], after[2];
        const std::vector<uint8_t> m = MultiChannel({0, 1});
        const std::vector<Result> got = PairBursts(0, 1, [&](CAECorvane& ae, const Frames& frames) {
            if (k.kind == aefsm::kModeFlashSequence) {
                const auto phase = [&](uint32_t type, int done) {
                    for (int i = 0; i < 8 && ae.MachineState(0) != done; ++i) frames(1, type);
                };
                phase(aefsm::kFramePreflash1, aefsm::kPreflash1Done);
                frames(1, aefsm::kFramePreflash1End);
                phase(aefsm::kFramePreflash2, aefsm::kPreflash2Done);
            } else {
                EXPECT_EQ(ae.MultiChUnifiedBracketingParamsSet(0, m.data(), true), 0);
            }
            for (uint64_t c : {0, 1}) before[c] = ae.Record(c)->history;
            frames(1, k.kind == aefsm::kModeFlashSequence ? aefsm::kFrameMainFlash : aefsm::kFrameNormal);
            for (uint64_t c : {0, 1}) after[c] = ae.Record(c)->history;
        });
        const Result* r = Burst(got, k.kind);
        ASSERT_TRUE(r) << k.what;
        ASSERT_EQ(r->rec.cameraBlockCount, 2) << k.what;
        EXPECT_GE(Camera::count("ch 1, bkt histCnt "), k.frames) << k.what;
        EXPECT_GE(Camera::count(k.restore ? "ch 0, restore histCnt " : "ch 0 flash bracketing, isSlowSync 0"), 1u)
            << k.what;
        for (uint32_t b = 0; b < 2; ++b) {
            const sAEMetaData::sCameraBlock& block = r->rec.cameraBlocks[b];
            const uint64_t c = block.channel;
            ASSERT_LT(c, 2u) << k.what;
            // The partner's own result of this round comes first (its
            // frame goes first); the requesting camera's result is the
            // round's last, so its entries are each camera's newest.
            const uint32_t added = k.frames + (k.restore ? 1 : 0);
            ASSERT_GT(before[c].Count(), 0u) << k.what;
            ASSERT_GE(after[c].Count(), before[c].Count() + added) << k.what << " ch " << c;
            const uint32_t first = after[c].Count() - added;
            for (uint32_t j = 0; j < k.frames; ++j) {
                const aefilter::sAEHistoryEntry& e = after[c].At(first + j);
                EXPECT_EQ(e.bracket, k.kind) << k.what << " ch " << c << " frame " << j;
                EXPECT_EQ(e.counter, static_cast<uint16_t>(r->rec.aeCounter + j)) << k.what << " " << j;
                EXPECT_EQ(e.exposure, block.entries[j].exposure) << k.what << " " << j;
                EXPECT_EQ(e.frameLength, block.entries[j].frameLength) << k.what << " " << j;
                EXPECT_EQ(e.analogGain, block.entries[j].analogGain) << k.what << " " << j;
                EXPECT_EQ(e.request, r->rec.updateFlags) << k.what << " " << j;
            }
            if (!k.restore) continue;
            const aefilter::sAEHistoryEntry& was = after[c].At(first - 1);
            const aefilter::sAEHistoryEntry& back = *after[c].Newest();
            EXPECT_EQ(back.counter, static_cast<uint16_t>(r->rec.aeCounter + k.frames)) << k.what;
            EXPECT_EQ(back.exposure, was.exposure) << k.what;
            EXPECT_EQ(back.frameLength, was.frameLength) << k.what;
            EXPECT_EQ(back.bracket, was.bracket) << k.what;
            EXPECT_EQ(back.bracket, aefilter::CAEHistory::kNoBracket) << k.what;
        }
    }
}

}  // namespace
}  // namespace camtest
