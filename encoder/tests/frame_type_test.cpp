// The frame-type decision in display order: B runs closed by a P before a
// due IDR, IDR periods by count and key intervals by time, low-delay B,
// hierarchical-B positions and layers, and the adaptive B count's delay.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/codec/frame_type.h"
#include "fixture.h"

namespace {

sCFrameTypeInitParams params(uint32_t idrPeriod, uint32_t bFrames) {
    sCFrameTypeInitParams p{};
    p.idrPeriod = p.idrPeriodCopy = idrPeriod;
    p.bFrameCount = bFrames;
    return p;
}

struct Decided {
    std::vector<uint32_t> types;
    std::vector<uint16_t> layers;
    std::vector<uint32_t> positions;  // the picture-order word
};

// The decisions of frames 0 .. count-1; stamps (when given) at `step`
// units of `scale` per frame, plus the per-frame jitter.
Decided decide(const sCFrameTypeInitParams& p, uint32_t count, int32_t scale = 0, uint64_t step = 0,
               const std::vector<int64_t>& jitter = {}) {
    Decided d;
    fwtest::Framework f;
    f.run([&] {
        CFrameType ft;
        AdaptiveB adaptive;
        adaptive.Init(p.bFrameCount, 5, false, kRcCodecHevc);
        ft.init(&p);
        for (uint32_t n = 0; n < count; ++n) {
            RCFrameInfo info{};
            info.frameNumber = n;
            info.timeScale = scale;
            info.timeStamp = n * step + (jitter.empty() ? 0 : jitter[n % jitter.size()]);
            const sFrameTypeAnswer a = ft.FrameType(&info, nullptr, adaptive);
            d.types.push_back(a.frameType);
            d.layers.push_back(a.layerId);
            d.positions.push_back(info.gopPosition);
        }
    });
    return d;
}

constexpr uint32_t I = kFrameI, P = kFrameP, B = kFrameB, R = kFrameIdr, N = kFrameNonRefB;

TEST(FrameType, BRunsAndAnIdrThatWaitsBehindAP) {
    const Decided d = decide(params(30, 2), 36);
    EXPECT_EQ(d.types, (std::vector<uint32_t>{R, B, B, P, B, B, P, B, B, P, B, B, P, B, B, P, B, B,
                                              P, B, B, P, B, B, P, B, B, P, B, B, P, R, B, B, P, B}));
}

// The IDR period counts frames, whatever the stamps say.
TEST(FrameType, IdrPeriodByCountWhateverTheStamps) {
    const Decided d = decide(params(30, 0), 61, 90000, 3000, {0, 700, -400, 2500, 90});
    std::vector<uint32_t> idrs;
    for (uint32_t n = 0; n < d.types.size(); ++n) {
        if (d.types[n] == R) idrs.push_back(n);
        else EXPECT_EQ(d.types[n], P) << n;
    }
    EXPECT_EQ(idrs, (std::vector<uint32_t>{0, 30, 60}));
}

// Key frames by time: due once 2 s less 1/2000 of it have passed.
TEST(FrameType, KeyIntervalByTime) {
    sCFrameTypeInitParams p = params(kNoIdrPeriod, 0);
    p.keyIntervalTime = 20000;
    const Decided d = decide(p, 125, 90000, 3000);
    std::vector<uint32_t> keys;
    for (uint32_t n = 0; n < d.types.size(); ++n)
        if (d.types[n] != P) keys.push_back(n);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 60, 120}));  // 180000 >= 179910; 177000 is not
}

// The IDR period and the key interval both due: each mark keeps its grid,
// so an IDR that waited a frame behind a P (at 31) does not move the next
// one off the period's grid (60, not 62).
TEST(FrameType, AnIdrDueByCountAndTimeKeepsBothGrids) {
    sCFrameTypeInitParams p = params(30, 1);
    p.keyIntervalTime = 10000;  // 1 s, 30 frames of 3000 units
    const Decided d = decide(p, 95, 90000, 3000);
    std::vector<uint32_t> idrs;
    for (uint32_t n = 0; n < d.types.size(); ++n)
        if (d.types[n] == R) idrs.push_back(n);
    EXPECT_EQ(idrs, (std::vector<uint32_t>{0, 31, 60, 91}));
}

TEST(FrameType, LowDelayBFramesAfterEachKeyFrameP) {
    sCFrameTypeInitParams p = params(5, 0);
    p.lowDelay = 1;
    const Decided d = decide(p, 12);
    EXPECT_EQ(d.types, (std::vector<uint32_t>{R, P, B, B, B, R, P, B, B, B, R, P}));
}

TEST(FrameType, HierarchicalBPositionsAndLayers) {
    sCFrameTypeInitParams p = params(kNoIdrPeriod, 3);
    p.hierarchicalMode = HIER_B;
    const Decided d = decide(p, 16);
    EXPECT_EQ(std::vector<uint32_t>(d.types.begin() + 8, d.types.end()),
              (std::vector<uint32_t>{P, B, N, B, P, B, N, B}));
    EXPECT_EQ(std::vector<uint16_t>(d.layers.begin() + 8, d.layers.end()),
              (std::vector<uint16_t>{0, 3, 2, 3, 1, 3, 2, 3}));
    EXPECT_EQ(d.types[0], R);
}

// A key frame that is no IDR starts the group again, but the pictures
// after it keep counting their order from it, with time stamps or without.
TEST(FrameType, PicturesAfterAnIOfAPyramidGoOnInOrder) {
    sCFrameTypeInitParams p = params(8, 3);
    p.hierarchicalMode = HIER_B;
    p.expectedFrameRate = 30;
    std::vector<uint32_t> order(17);
    for (uint32_t n = 0; n < 17; ++n) order[n] = n;
    for (const auto& [scale, step] : {std::pair<int32_t, uint64_t>{0, 0}, {90000, 3000}}) {
        const Decided d = decide(p, 17, scale, step);
        EXPECT_EQ(d.types, (std::vector<uint32_t>{R, B, N, B, P, B, N, B, I, B, N, B, P, B, N, B, I})) << scale;
        EXPECT_EQ(d.positions, order) << scale;
        EXPECT_EQ(std::vector<uint16_t>(d.layers.begin() + 8, d.layers.end()),
                  (std::vector<uint16_t>{0, 3, 2, 3, 1, 3, 2, 3, 0}))
            << scale;
    }
}

// Without a frame rate a pyramid measures its frames' spacing in the
// first group after the key frame: a key frame by time is due one frame's
// spacing early (3000 units at 90000 a second: frame 29, not 30).
TEST(FrameType, APyramidWithoutARateMeasuresItsFrameSpacing) {
    sCFrameTypeInitParams p = params(kNoIdrPeriod, 3);
    p.hierarchicalMode = HIER_B;
    p.keyIntervalTime = 10000;
    const Decided d = decide(p, 40, 90000, 3000);
    std::vector<uint32_t> keys;
    for (uint32_t n = 0; n < d.types.size(); ++n)
        if (d.types[n] == I || d.types[n] == R) keys.push_back(n);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 29}));
}

// A request forces a key frame: 2 an IDR, any other value an I.
TEST(FrameType, RequestsForceKeyFrames) {
    std::vector<uint32_t> types;
    fwtest::Framework f;
    f.run([&] {
        CFrameType ft;
        AdaptiveB adaptive;
        const sCFrameTypeInitParams p = params(kNoIdrPeriod, 0);
        ft.init(&p);
        for (uint32_t n = 0; n < 6; ++n) {
            RCFrameInfo info{};
            info.frameNumber = n;
            info.frameTypeRequest = n == 2 ? 2 : n == 4 ? 1 : 0;
            types.push_back(ft.FrameType(&info, nullptr, adaptive).frameType);
        }
        EXPECT_EQ(ft.FrameType(nullptr, nullptr, adaptive).frameType, kFrameNone);
    });
    EXPECT_EQ(types, (std::vector<uint32_t>{R, P, R, P, I, P}));
}

// A change of the adaptive B count decided at frame 100 applies at 105.
TEST(FrameType, AnAdaptiveDecisionAppliesFiveFramesLater) {
    fwtest::Framework f;
    f.run([&] {
        AdaptiveB a;
        a.Init(2, 5, true, kRcCodecHevc);
        a.UpdateStats(SLICE_P, 1, 10, 100, 100, 100, 0, 97);  // quiet: B frames stay
        EXPECT_EQ(a.currentBFrames, 2u);
        a.UpdateStats(SLICE_P, 1, 10, 9000, 9000, 100, 0, 100);  // 30 a unit of weight: above 17 and 26
        EXPECT_EQ(a.currentBFrames, 0u);
        uint32_t granted = 99;
        EXPECT_FALSE(a.TakeDue(104, &granted));
        EXPECT_TRUE(a.TakeDue(105, &granted));
        EXPECT_EQ(granted, 0u);
        AdaptiveB off;
        off.Init(2, 5, false, kRcCodecHevc);
        off.UpdateStats(SLICE_P, 1, 10, 9000, 9000, 100, 0, 100);
        EXPECT_EQ(off.currentBFrames, 2u);
    });
}

}  // namespace
