// The rate controller: its set-up (contexts, start QP, limits, data-rate
// limits), the frame QP (fixed modes, rate changes, ramps, the clamp
// around the previous QP, floors), accounting (the first frame's discount,
// the CAVLC correction, frame drop) and the reference questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "encoder/ratecontrol/rate_control.h"
#include "rig.h"

namespace {

sCRCInitParams hevcParams(uint32_t width = 320, uint32_t height = 240, uint32_t bitRate = 4000000) {
    sCRCInitParams p{};
    p.codecType = kRcCodecHevc;
    p.width = width;
    p.height = height;
    p.rcMode = ORVO_RC_ON;
    p.bitRate = bitRate;
    p.frameRate = 30;
    p.nonDroppableFrameRate = 30;
    p.idrPeriod = 30;
    p.minQp = 0;
    p.maxQp = 51;
    return p;
}

// Runs body(rc) on the rate-control model in the framework.
void withRc(const std::function<void(CRateControlCore&)>& body) {
    fwtest::Rig rig;
    rig.run([&] {
        auto* rc = new CRateControlCore();
        body(*rc);
        delete rc;
    });
}

// One frame's information into the context, as the controller hands it.
RCFrameInfo frame(CRateControlCore& rc, uint32_t n, uint32_t bitRate = 0, int32_t timeScale = 0, uint64_t stamp = 0) {
    RCFrameInfo info{};
    info.frameNumber = n;
    info.timeScale = timeScale;
    info.timeStamp = stamp;
    info.bitRate = bitRate;
    rc.setRateControlFrameInfo(&info, nullptr, 0);
    rc.updatePTS(&info);
    rc.calcFPSinstantaneous(&info, n, 0);
    return info;
}

uint32_t qpOf(CRateControlCore& rc, uint32_t n, SliceType type, bool ramp = false, int32_t floorRaise = 1) {
    return rc.ProcessRateControl(1, type, n, n, false, 0, ramp, false, false, 0, floorRaise);
}

sCRCStatPerFrame stats(uint32_t transcode, uint32_t cavlc = 0, uint32_t source = 1, uint32_t complexity = 0) {
    sCRCStatPerFrame s{};
    s.bitsFromTranscode = transcode;
    s.bitsFromCAVLC = cavlc;
    s.bitSource = source;
    s.complexitySumA = s.complexitySumB = complexity;
    return s;
}

TEST(RateControl, StartQpFollowsThePictureSizeAndBitsPerMacroblock) {
    struct Case {
        uint32_t codec, width, height, bitRate, frameRate;
        uint8_t shortBuffer;
        uint32_t want;
    } cases[] = {
        {kRcCodecAvc, 320, 240, 1000000, 30, 0, 20},     // at most 603 macroblocks
        {kRcCodecAvc, 640, 480, 1000000, 30, 0, 21},     // 1200
        {kRcCodecAvc, 1280, 720, 1000000, 30, 0, 22},    // 3600
        {kRcCodecAvc, 1920, 1088, 1000000, 30, 0, 23},   // 8160
        {kRcCodecAvc, 3840, 2160, 1000000, 30, 0, 24},   // 32400
        {kRcCodecAvc, 1280, 720, 100000000, 30, 0, 20},  // 926 bits per macroblock
        {kRcCodecAvc, 1280, 720, 1000000, 0, 0, 20},     // no frame rate: no bound
        {kRcCodecAvc, 1280, 720, 1000000, 30, 1, 26},    // short buffer
        {kRcCodecHevc, 1280, 720, 6000000, 30, 0, 25},   // HEVC: 22 + 3, 0.7 of the bits
        {kRcCodecHevc, 1280, 720, 1000000, 30, 0, 29},   // HEVC at low rate (mode 3): 26 + 3
    };
    for (const Case& c : cases) {
        uint32_t qp = 0, frameRate = 0;
        withRc([&](CRateControlCore& rc) {
            sCRCInitParams p = hevcParams(c.width, c.height, c.bitRate);
            p.codecType = c.codec;
            p.frameRate = c.frameRate;
            p.shortBufferMode = c.shortBuffer;
            rc.Init(&p, true);
            qp = rc.contexts[0].initialQpI;
            frameRate = rc.contexts[0].frameRate;
        });
        EXPECT_EQ(qp, c.want) << c.width << "x" << c.height << " at " << c.bitRate;
        EXPECT_EQ(frameRate, 30u);
    }
}

TEST(RateControl, ContextsAndLimitsOfEachSetUp) {
    withRc([](CRateControlCore& rc) {
        RCFrameInfo before{};
        rc.Reset(&before);  // before Init: nothing
        EXPECT_EQ(rc.frameBase, 0u);
        EXPECT_EQ(rc.contexts[0].initialQpI, 0u);

        sCRCInitParams p = hevcParams();
        p.qpBdOffset = 12;
        p.lookaheadDepth = 8;
        p.minQp = 10;
        p.maxQp = 40;
        rc.Init(&p, true);
        EXPECT_EQ(rc.isSinglePass, 0);
        EXPECT_EQ(rc.contexts[0].curMinQp, 22u);  // relative limits: + qpBdOffset
        EXPECT_EQ(rc.contexts[0].curMaxQp, 52u);
        EXPECT_EQ(rc.contexts[1].curMinQp, 26u);  // the look-ahead pass: 14..48
        EXPECT_EQ(rc.contexts[1].curMaxQp, 60u);
        EXPECT_EQ(rc.contexts[1].maxQpAbs, 63u);

        // Fixed QP sets up the final pass only, whatever the look-ahead.
        auto* other = new CRateControlCore();
        p.rcMode = ORVO_RC_FIXQP;
        p.cqp = 30;
        other->Init(&p, true);
        EXPECT_EQ(other->contexts[0].returnedQp, 30u);
        EXPECT_EQ(other->contexts[1].maxQpAbs, 0u);
        delete other;

        // H.264 takes no bit-depth offset and no data-rate limits.
        auto* avc = new CRateControlCore();
        sCRCInitParams a = hevcParams();
        a.codecType = kRcCodecAvc;
        a.qpBdOffset = 12;
        a.dataRateLimits = 1;
        a.limitADuration = 1.0f;
        a.limitASize = 1e6f;
        avc->Init(&a, true);
        EXPECT_EQ(avc->contexts[0].qpBdOffset, 0);
        EXPECT_EQ(avc->contexts[0].dataRateLimitMode, 0);
        EXPECT_EQ(avc->contexts[0].maxQpAbs, 51u);
        delete avc;
    });
}

// A limit shorter than the frame pattern's least window (3 frames with two
// B frames) is stretched, its size in proportion.
TEST(RateControl, DataRateLimitsShorterThanTheFramePatternAreStretched) {
    withRc([](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams(1920, 1080, 20000000);
        p.dataRateLimits = 1;
        p.allowFrameReordering = 1;
        p.bFrameCount = 2;
        rc.Init(&p, true);
        uint8_t host[orvo_frameinfo::kBytes] = {};
        const float values[4] = {1.0f, 0.05f, 8e6f, 4e5f};  // durations A, B; sizes A, B
        memcpy(host + orvo_frameinfo::kLimitADuration, values, sizeof values);
        RCFrameInfo info{};
        rc.setRateControlFrameInfo(&info, host, 0);
        const sCRCContext& c = rc.contexts[0];
        EXPECT_FLOAT_EQ(c.limitADuration, 1.0f);
        EXPECT_FLOAT_EQ(c.limitASize, 8e6f);
        EXPECT_NEAR(c.limitBDuration, 0.1f, 1e-6f);
        EXPECT_NEAR(c.limitBSize, 8e5f, 1.0f);
        EXPECT_EQ(c.bitRate, 8000000u);  // the tighter 8 Mbit/s of both limits
        EXPECT_GT(c.vbvSeconds, 0.0f);
    });
}

TEST(RateControl, FixedQpAnswersTheIntraQpForTheFirstFrame) {
    std::vector<uint32_t> qps;
    withRc([&](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams();
        p.rcMode = ORVO_RC_FIXQP;
        p.initialQpI = 22;
        p.initialQpP = 27;
        p.initialQpB = 31;
        rc.Init(&p, true);
        for (uint32_t n = 0; n < 4; ++n) {
            frame(rc, n);
            qps.push_back(qpOf(rc, n, n == 3 ? SLICE_B : SLICE_P));
        }
        // Mode 0: the constant QP, and nothing accumulated.
        p.rcMode = ORVO_RC_OFF;
        p.cqp = 33;
        rc.Init(&p, true);
        qps.push_back(qpOf(rc, 1, SLICE_P));
        const sCRCStatPerFrame s = stats(1000);
        rc.ProcessAccumulate(SLICE_P, 1, 1, &s, 0);
        EXPECT_EQ(rc.contexts[0].producedBits, 0.0f);
    });
    EXPECT_EQ(qps, (std::vector<uint32_t>{22, 27, 27, 31, 33}));
}

// An immediate bit-rate change moves the QP by the 9/8 rule, held to 5.
TEST(RateControl, AnImmediateRateChangeMovesTheQpByFiveAtMost) {
    struct Case {
        uint32_t from, to;
        int32_t step;
    } cases[] = {{4000000, 8000000, -5}, {8000000, 4000000, 5}, {4000000, 40000000, -5}, {4000000, 4400000, 0}};
    for (const Case& k : cases) {
        uint32_t first = 0, second = 0;
        withRc([&](CRateControlCore& rc) {
            sCRCInitParams p = hevcParams(320, 240, k.from);
            rc.Init(&p, true);
            frame(rc, 0);
            first = qpOf(rc, 0, SLICE_I);
            frame(rc, 1, k.to);
            second = qpOf(rc, 1, SLICE_P);
        });
        EXPECT_EQ(first, 23u);
        EXPECT_EQ(static_cast<int32_t>(second) - static_cast<int32_t>(first), k.step) << k.from << " -> " << k.to;
    }
}

// A ramped change starts at the next I frame and moves the rate a tenth
// of the difference per frame.
TEST(RateControl, ARampReachesItsTargetInTenOrElevenSteps) {
    struct Case {
        uint32_t from, to;
        int32_t step;
        int steps;
    } cases[] = {{5000000, 10000000, 500000, 10}, {10000000, 5000000, -499999, 11}};
    for (const Case& k : cases) {
        std::vector<uint32_t> rates;
        int32_t step = 0;
        withRc([&](CRateControlCore& rc) {
            sCRCInitParams p = hevcParams(320, 240, k.from);
            rc.Init(&p, true);
            frame(rc, 0);
            qpOf(rc, 0, SLICE_I, true);
            frame(rc, 1, k.to);
            qpOf(rc, 1, SLICE_P, true);  // taken: pending until an I frame
            step = rc.contexts[0].rampStep;
            for (uint32_t n = 2; n < 16; ++n) {
                frame(rc, n, k.to);
                qpOf(rc, n, n == 2 ? SLICE_I : SLICE_P, true);
                rates.push_back(rc.contexts[0].bitRate);
            }
        });
        EXPECT_EQ(step, k.step);
        ASSERT_EQ(rates.size(), 14u);
        const auto reached = std::find(rates.begin(), rates.end(), k.to);
        EXPECT_EQ(reached - rates.begin() + 1, k.steps) << k.from << " -> " << k.to;
        EXPECT_EQ(rates.back(), k.to);
        if (k.to > k.from) {
            EXPECT_EQ(rates[0], k.from + 500000);
        }
    }
}

// However full the buffer, a flat stream's QP moves by at most 3 a frame:
// ten frames of twenty times their share, then thirty of almost nothing.
TEST(RateControl, TheModelQpMovesByThreeAtMostPerFrame) {
    std::vector<uint32_t> qps;
    withRc([&](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams(320, 240, 4000000);
        rc.Init(&p, true);
        for (uint32_t n = 0; n < 40; ++n) {
            frame(rc, n);
            qps.push_back(qpOf(rc, n, n ? SLICE_P : SLICE_I));
            const sCRCStatPerFrame s = stats(n < 10 ? 20 * 4000000 / 30 : 1000, 0, 1, 90000);
            rc.ProcessAccumulate(n ? SLICE_P : SLICE_I, n, n, &s, 0);
        }
    });
    for (size_t i = 1; i < qps.size(); ++i) EXPECT_LE(std::abs(int(qps[i]) - int(qps[i - 1])), 3) << i;
    const uint32_t top = *std::max_element(qps.begin(), qps.end());
    EXPECT_GT(top, qps[0]);      // the overspend is felt
    EXPECT_LT(qps.back(), top);  // and the underspend
}

TEST(RateControl, FloorsOfTheBitRateAndTheCallersRaise) {
    withRc([](CRateControlCore& rc) {
        // 0 bits per macroblock: 29 before the complexity term.
        sCRCInitParams p = hevcParams(320, 240, 0);
        p.bitRate = 1;  // a rate to divide by, 0 per macroblock
        rc.Init(&p, true);
        frame(rc, 0);
        qpOf(rc, 0, SLICE_I);
        frame(rc, 1);
        rc.contexts[0].complexity = -10.0f;  // takes the complexity term out
        qpOf(rc, 1, SLICE_P);
        EXPECT_EQ(rc.contexts[0].qpFloor, 26u);  // 29, held to the floor's 26
        // 12000 bits per macroblock and more: no bit-rate floor.
        p = hevcParams(320, 240, 12000 * 300);
        rc.Init(&p, true);
        rc.contexts[0].qpFloor = 77;
        frame(rc, 0);
        qpOf(rc, 0, SLICE_I);
        frame(rc, 1);
        qpOf(rc, 1, SLICE_P);
        EXPECT_EQ(rc.contexts[0].qpFloor, 77u);
    });
    struct Case {
        int32_t raise;
        uint32_t floor;
    } cases[] = {{1, 12}, {0, 13}, {-2, 14}, {-5, 15}, {-7, 17}};
    for (const Case& k : cases) {
        uint32_t qp = 0;
        withRc([&](CRateControlCore& rc) {
            sCRCInitParams p = hevcParams(320, 240, 12000 * 300);
            p.externalQpControl = 1;
            rc.Init(&p, true);
            rc.contexts[0].initialQpI = 0;  // the floor decides
            frame(rc, 0);
            qp = qpOf(rc, 0, SLICE_I, false, k.raise);
        });
        EXPECT_EQ(qp, k.floor) << "raise " << k.raise;
    }
}

TEST(RateControl, TheFirstFrameIsChargedInPartAndCavlcChargesAreCorrected) {
    struct Case {
        uint32_t bitRate;
        float produced;
    } cases[] = {{4000000, 670.0f}, {400000, 780.0f}};  // 1400 bits per macroblock: 420000
    for (const Case& k : cases) {
        float produced = 0;
        withRc([&](CRateControlCore& rc) {
            sCRCInitParams p = hevcParams(320, 240, k.bitRate);
            rc.Init(&p, true);
            const sCRCStatPerFrame s = stats(1000);
            rc.ProcessAccumulate(SLICE_I, 0, 0, &s, 0);
            produced = rc.contexts[0].producedBits;
        });
        EXPECT_FLOAT_EQ(produced, k.produced);
    }
    std::vector<float> produced;
    float ratio = 0;
    withRc([&](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams(320, 240, 4000000);
        p.useCavlcEstimate = 1;
        rc.Init(&p, true);
        for (uint32_t n = 0; n < 3; ++n) {
            const sCRCStatPerFrame s = stats(0, 1000, 0);
            rc.ProcessUpdateBits(n, &s, ENGINE_CAVLC, 0);  // after the pipe
            rc.ProcessAccumulate(n ? SLICE_P : SLICE_I, n, n, &s, 0);
            produced.push_back(rc.contexts[0].producedBits);
            const sCRCStatPerFrame t = stats(1200);
            rc.ProcessUpdateBits(n, &t, ENGINE_TRANSCODE, 0);  // after the transcode
        }
        ratio = rc.contexts[0].cavlcToFinalRatio;
    });
    // Frame 2 brings frame 0's 200 bits more and a ratio of 1.1.
    EXPECT_EQ(produced, (std::vector<float>{670.0f, 1670.0f, 2970.0f}));
    EXPECT_FLOAT_EQ(ratio, 1.1f);
}

// A rate controller made with its debug switch on traces each decision and
// each accounting under its class name.
TEST(RateControl, TheTraceLinesNameTheRateController) {
    fwtest::Rig rig;
    rig.run([&] {
        auto* rc = new CRateControlCore(true);
        sCRCInitParams p = hevcParams();
        rc->Init(&p, true);
        frame(*rc, 0);
        qpOf(*rc, 0, SLICE_I);
        const sCRCStatPerFrame s = stats(1000);
        rc->ProcessAccumulate(SLICE_I, 0, 0, &s, 0);
        delete rc;
    });
    for (const char* line :
         {"+ CRateControl::ProcessRateControl rcIndex 0 isSinglePass 1 slice_type 2 eo 0 do 0 mode 1\n",
          "- CRateControl::ProcessRateControl\n", "+ CRateControl::ProcessAccumulate: rcIndex 0 isSinglePass 1\n",
          "- CRateControl::ProcessAccumulate\n"})
        EXPECT_NE(fwtest::gPrinted.find(line), std::string::npos) << line;
}

// With a data-rate limit the stream cannot keep, frames are dropped, but
// never the first, never an I frame, and never six in a row.
TEST(RateControl, FiveDroppedFramesForceTheSixth) {
    std::vector<int> dropped;
    float bufferBefore = 0, bufferAfter = 0, producedBefore = 0, producedAfter = 0;
    uint32_t qpBefore = 0, qpAfter = 0;
    withRc([&](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams(320, 240, 1000000);
        p.dataRateLimits = 1;
        p.useFrameDrop = 1;
        p.limitADuration = 1.0f;
        p.limitASize = 100000.0f;
        rc.Init(&p, true);
        for (uint32_t n = 0; n < 10; ++n) {
            const SliceType type = n == 3 ? SLICE_I : SLICE_P;
            frame(rc, n);
            const uint32_t qp = qpOf(rc, n, type);
            const sCRCStatPerFrame s = stats(2000000);
            if (n == 4) {
                bufferBefore = rc.contexts[0].drlBufferBits;
                producedBefore = rc.contexts[0].producedBits;
                qpBefore = rc.contexts[0].prevReturnedQp;
            }
            rc.ProcessAccumulate(type, n, n, &s, 0);
            if (n == 4) {
                bufferAfter = rc.contexts[0].drlBufferBits;
                producedAfter = rc.contexts[0].producedBits;
                qpAfter = rc.contexts[0].returnedQp;
                EXPECT_NE(qp, 0u);
            }
            dropped.push_back(rc.contexts[0].frameDropped);
        }
    });
    EXPECT_EQ(dropped, (std::vector<int>{0, 1, 1, 0, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(producedAfter, producedBefore);
    EXPECT_NEAR(bufferAfter, bufferBefore - 1000000.0f / 30.0f, 1.0f);
    EXPECT_EQ(qpAfter, qpBefore);
}

// At 60 frames per second with a non-droppable rate of 30, every other
// frame is droppable; hierarchical B makes every B frame one, flags aside.
TEST(RateControl, NonReferenceMarking) {
    std::vector<bool> marks;
    int flags = 0, hierFlags = 0;
    bool hierB = false;
    withRc([&](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams();
        p.frameRate = 60;
        p.nonDroppableFrameRate = 30;
        rc.Init(&p, true);
        for (uint32_t n = 0; n < 7; ++n) {
            RCFrameInfo info = frame(rc, n, 0, 60000, 1000ull * n);
            info.frameType = n ? 1 : 3;
            marks.push_back(rc.getIsThisFrameMarkedAsNonReference(&info, &flags));
        }
        p.frameRate = p.nonDroppableFrameRate = 30;
        p.allowFrameReordering = p.hierB3 = 1;
        rc.Init(&p, true);
        EXPECT_EQ(rc.getHierarchicalMode(), HIER_B);
        RCFrameInfo b{};
        b.frameType = 2;
        hierB = rc.getIsThisFrameMarkedAsNonReference(&b, &hierFlags);
    });
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false, true, false, true, false}));
    EXPECT_EQ(flags, 1);
    EXPECT_TRUE(hierB);
    EXPECT_EQ(hierFlags, 0);
}

// The lookups name no reference beyond the configured counts.
TEST(RateControl, LookupsBeyondTheConfiguredCountsNameNoReference) {
    std::vector<uint32_t> got;
    withRc([&](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams();
        p.refCountP = 1;
        p.refCountBL0 = 1;
        p.refCountBL1 = 1;
        rc.Init(&p, true);
        RCFrameInfo idr{}, pf{}, bf{};
        idr.frameType = 3;
        pf.frameType = 1;
        bf.frameType = 2;
        got.push_back(rc.getFrameIndexReferenceFrameL00(&idr));
        got.push_back(rc.getFrameIndexReferenceFrameL01(&idr));
        for (int i = 0; i < 4; ++i) {
            got.push_back(rc.getFrameIndexReferenceFrameL00(&pf));
            got.push_back(rc.getFrameIndexReferenceFrameL01(&pf));
            got.push_back(rc.getFrameIndexReferenceFrameL02(&pf));
            got.push_back(rc.getFrameIndexReferenceFrameL03(&pf));
        }
        got.push_back(rc.getFrameIndexReferenceFrameL00(&bf));
        got.push_back(rc.getFrameIndexReferenceFrameL10(&bf));
        got.push_back(rc.getFrameIndexReferenceFrameL11(&bf));
        got.push_back(rc.getFrameIndexReferenceFrameL01(&bf));
        got.push_back(rc.getFrameIndexReferenceFrameL10(&pf));
        // Four P references configured: the entries follow the P count.
        rc.contexts[0].refCountP = 4;
        got.push_back(rc.getFrameIndexReferenceFrameL01(&pf));
        got.push_back(rc.getFrameIndexReferenceFrameL02(&pf));
        got.push_back(rc.getFrameIndexReferenceFrameL03(&pf));
    });
    const uint32_t X = kOrvoNoReference;
    EXPECT_EQ(got,
              (std::vector<uint32_t>{0, X, 0, X, X, X, 0, X, X, X, 0, X, X, X, 0, X, X, X, 1, 0, X, X, X, 1, 2, 3}));
}

// Inside a run of reference B frames, list-1 entry 1 steps past the B
// frames since the anchor.
TEST(RateControl, ListOneEntriesInsideAReferenceBRun) {
    std::vector<uint32_t> got;
    withRc([&](CRateControlCore& rc) {
        sCRCInitParams p = hevcParams();
        p.refCountBL1 = 4;
        rc.Init(&p, true);
        RCFrameInfo idr{}, pf{}, bf{};
        idr.frameType = 3;
        pf.frameType = 1;
        bf.frameType = 2;
        rc.getFrameIndexReferenceFrameL00(&idr);
        rc.getFrameIndexReferenceFrameL01(&idr);
        rc.getFrameIndexReferenceFrameL00(&pf);
        rc.getFrameIndexReferenceFrameL01(&pf);
        for (int i = 0; i < 2; ++i) {
            rc.getFrameIndexReferenceFrameL00(&bf);
            got.push_back(rc.getFrameIndexReferenceFrameL11(&bf));
        }
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));
}

}  // namespace
