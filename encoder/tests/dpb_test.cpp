// The HEVC picture buffer: plane sizes, the hand-over of the host's
// buffers and its refusals, the frame flow (intra refresh, references by
// list position, the sliding window, the picture parameters), data-rate
// limits, POC lists, a dropped frame undone, and the POC searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/dpb/hevc_dpb.h"
#include "encoder/hevc/hevc_rps.h"
#include "encoder/ratecontrol/rate_control.h"
#include "rig.h"

namespace {

using fwtest::gPrinted;

// One frame's records, as a controller holds them.
struct Frame {
    uint8_t fi[orvo_frameinfo::kBytes] = {};
    uint8_t rc[1824] = {};
    uint8_t pic[orvo_refptr::kPicBytes] = {};
    ReferenceFrameInfoData info{};
    uint32_t number = 0, stores[8] = {};
    H265ManageDPBBufferParams p{};

    Frame(CRateControlCore* rcm, uint32_t n, uint32_t type, int32_t poc = 0) {
        number = n;
        std::memcpy(fi + orvo_frameinfo::kFrameNumber, &n, 4);
        std::memcpy(fi + orvo_frameinfo::kFrameType, &type, 4);
        p.rc = rcm;
        p.CurrentFrameSettings = fi;
        p.rcUpdate = rc;
        p.info = &info;
        p.pic = pic;
        p.frameNumberOut = &number;
        for (int i = 0; i < 8; ++i) p.refStoreOut[i] = &stores[i];
        p.ui32IdrPeriod = 30;
        p.fpsFrameNumber = n;
        p.currentPoc = poc;
        for (int k = 0; k < 4; ++k) p.l0Pocs[k] = p.l1Pocs[k] = p.keepPocs[k] = -1;
    }
    uint32_t word(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, pic + at, 4);
        return v;
    }
};

// The payload's buffers: store i of pass 0 at 0x1000000 + i * 0x100000 (its
// lsb buffer 0x80000 above), low-resolution luma at 0x5000000 + i.
std::vector<uint8_t> payload() {
    std::vector<uint8_t> vp(12968, 0);
    for (uint32_t i = 0; i < kDpbStores; ++i) {
        const uint32_t msb = 0x1000000 + i * 0x100000, lsb = msb + 0x80000, low = 0x5000000 + i, colo = 0x6000000 + i;
        std::memcpy(&vp[orvo_refbuf::kAddr + 8 * i], &msb, 4);
        std::memcpy(&vp[orvo_refbuf::kAddr + 8 * i + 4], &lsb, 4);
        std::memcpy(&vp[orvo_refbuf::kLowResLuma + 4 * i], &low, 4);
        std::memcpy(&vp[orvo_refbuf::kColo + 4 * i], &colo, 4);
    }
    for (uint32_t k = 0; k < 11; ++k) {
        const uint32_t aux = 0x7000000 + k;
        std::memcpy(&vp[orvo_refbuf::kAux + 4 * k], &aux, 4);
    }
    return vp;
}

uint32_t store(uint32_t i) { return 0x1000000 + i * 0x100000; }

template <typename Body>
void withDpb(uint32_t refs, bool pocs, Body body) {
    fwtest::Rig rig;
    rig.run([&] {
        auto* rc = new CRateControlCore();
        sCRCInitParams params{};
        params.codecType = kRcCodecHevc;
        params.width = 1920;
        params.height = 1080;
        params.rcMode = ORVO_RC_ON;
        params.bitRate = 4000000;
        params.frameRate = params.nonDroppableFrameRate = 30;
        params.refCountP = 1;
        rc->Init(&params, true);
        // On the stack: the buffer's deleting destructor is the firmware's,
        // whose heap is not the one this test's own allocations come from.
        H265VideoEncoderDPB dpb(1920, 1080, 7, false, 8, pocs);
        const std::vector<uint8_t> vp = payload();
        ASSERT_EQ(dpb.ProvideReferenceFrames(refs, vp.data(), 0), 0u);
        body(dpb, rc);
        delete rc;
    });
}

TEST(HevcDpb, PlaneSizes) {
    EXPECT_EQ(CORVOCommonDPB::LumaMsbPlaneSize(1920, 1080, 8), 2088960u);
    EXPECT_EQ(CORVOCommonDPB::LumaLsbPlaneSize(1920, 1080), 131072u);
    EXPECT_EQ(CORVOCommonDPB::LumaLsbPlaneSize(64, 64), 256u);
}

TEST(HevcDpb, TheHostsBuffersAndTheirRefusals) {
    fwtest::Rig rig;
    std::vector<uint32_t> answers;
    rig.run([&] {
        H265VideoEncoderDPB dpb(1920, 1080, 7, false, 8, false);
        const std::vector<uint8_t> vp = payload();
        answers = {dpb.ProvideReferenceFrames(4, vp.data(), 0), dpb.ProvideReferenceFrames(5, vp.data(), 0),
                   dpb.ProvideReferenceFrames(2, vp.data(), 2), dpb.ProvideReferenceFrames(2, nullptr, 0)};
        EXPECT_EQ(dpb.ctx[0].num_ref_frame, 4u);  // the refusals left the context alone
    });
    EXPECT_EQ(answers, (std::vector<uint32_t>{0, kDpbFailed, kDpbFailed, kDpbFailed}));
    EXPECT_NE(gPrinted.find("num_ref_frame (5) > m_MaxDpbSizeForThisProfileAndLevel (4)"), std::string::npos);
    EXPECT_NE(gPrinted.find("lookAheadPassIndex (2 )> ORVOVIDEOENCODER_LOOKAHEAD_MAX_PASSES (2)"), std::string::npos);
    EXPECT_NE(gPrinted.find("pInVideoParams == NULL"), std::string::npos);
}

// IDR then P frames with one reference: each P references the picture
// before it, the reconstruction takes the other store, and the picture
// parameters carry both (chroma at the plane size, co-located data).
TEST(HevcDpb, FramesReferenceThePictureBeforeAndSlideTheWindow) {
    std::vector<uint64_t> refs, recs;
    uint32_t chroma = 0, colo = 0, aux = 0, recColo = 0;
    withDpb(1, false, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
        for (uint32_t n = 0; n < 4; ++n) {
            auto f = std::make_unique<Frame>(rc, n, n ? 1 : 3);
            f->info = {};
            dpb.ManageDPBBuffer(&f->p, false);
            refs.push_back(f->info.refMsb[0][0]);
            recs.push_back(f->info.recMsb);
            if (n == 2) {
                chroma = f->word(orvo_refptr::kL0ChromaMsb);
                aux = f->word(orvo_refptr::kAuxRest);
                recColo = f->word(orvo_refptr::kColoRec);
                colo = f->word(orvo_refptr::kRecMsb);
            }
        }
    });
    EXPECT_EQ(recs, (std::vector<uint64_t>{store(0), store(1), store(0), store(1)}));
    EXPECT_EQ(refs, (std::vector<uint64_t>{0, store(0), store(1), store(0)}));
    EXPECT_EQ(chroma, store(1) + 2088960u);
    EXPECT_EQ(aux, 0x7000003u);
    EXPECT_EQ(colo, store(0));
    EXPECT_EQ(recColo, 0x6000000u);
}

// Without references every non-intra frame finds its one store taken.
TEST(HevcDpb, NoReferencesLeaveNoStoreForAPFrame) {
    withDpb(0, false, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
        auto idr = std::make_unique<Frame>(rc, 0, 3);
        dpb.ManageDPBBuffer(&idr->p, false);
        auto p = std::make_unique<Frame>(rc, 1, 1);
        EXPECT_EQ(dpb.ManageDPBBuffer(&p->p, false), kDpbNoIndex);
        EXPECT_EQ(dpb.ctx[0].FrameNumberFromIDR, 2u);  // advanced on the failure too
    });
    EXPECT_NE(gPrinted.find("DPBBuffer ERROR: m_rec->reference_type != Invalid"), std::string::npos);
}

TEST(HevcDpb, DataRateLimitsCapTheBitRate) {
    struct Case {
        uint32_t bytes, ticks, bitRate;
        float duration, size;
    } cases[] = {{1000000, 20000, 4000000, 2.0f, 8e6f},
                 {1000000, 100000, 800000, 8.0f, 6.4e6f},
                 {1000000, 0, 9000000, 0.0f, 8e6f},
                 {0, 20000, 9000000, 2.0f, 0.0f}};
    for (const Case& k : cases) {
        uint32_t bitRate = 0;
        float duration = -1, size = -1;
        withDpb(1, false, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
            auto f = std::make_unique<Frame>(rc, 0, 3);
            const uint32_t rate = 9000000;
            std::memcpy(f->rc + orvo_rclimits::kBitRate, &rate, 4);
            std::memcpy(f->rc + orvo_rclimits::kLimitASizeBytes, &k.bytes, 4);
            std::memcpy(f->rc + orvo_rclimits::kLimitADurationTicks, &k.ticks, 4);
            dpb.ManageDPBBuffer(&f->p, false);
            std::memcpy(&bitRate, f->rc + orvo_rclimits::kBitRate, 4);
            std::memcpy(&duration, f->fi + orvo_frameinfo::kLimitADuration, 4);
            std::memcpy(&size, f->fi + orvo_frameinfo::kLimitASize, 4);
        });
        EXPECT_EQ(bitRate, k.bitRate) << k.bytes << " bytes over " << k.ticks;
        EXPECT_FLOAT_EQ(duration, k.duration);
        EXPECT_FLOAT_EQ(size, k.size);
    }
}

// POC lists: the named pictures stay, the others leave for the tail; a
// POC the list does not hold fails the frame and the encoder goes on.
TEST(HevcDpb, PocListsKeepTheNamedPictures) {
    withDpb(4, true, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
        auto idr = std::make_unique<Frame>(rc, 0, 3, 0);
        dpb.ManageDPBBuffer(&idr->p, false);
        for (uint32_t n = 1; n <= 3; ++n) {  // POCs 4, 8, 12
            auto f = std::make_unique<Frame>(rc, n, 1, static_cast<int32_t>(4 * n));
            f->p.l0Pocs[0] = static_cast<int32_t>(4 * (n - 1));
            dpb.ManageDPBBuffer(&f->p, false);
        }
        auto f = std::make_unique<Frame>(rc, 4, 1, 16);
        f->p.l0Pocs[0] = 8;
        f->p.keepPocs[0] = 4;
        EXPECT_EQ(dpb.ManageDPBBuffer(&f->p, false), 0u);  // POC 8 at the head after the clean-up
        EXPECT_EQ(f->info.refFrameId[0][0], 8u);
        std::vector<int32_t> kept;
        for (const DPBEntry& e : dpb.ctx[0].entries)
            if (e.reference_type == DPB_SHORT_TERM) kept.push_back(e.poc);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (std::vector<int32_t>{4, 8, 16}));
        auto missing = std::make_unique<Frame>(rc, 5, 1, 20);
        missing->p.l0Pocs[0] = 99;
        EXPECT_EQ(dpb.ManageDPBBuffer(&missing->p, false), kDpbNoIndex);
    });
    EXPECT_NE(gPrinted.find("DPBFindEntryFromPOC ERROR: finding entry for poc = 99"), std::string::npos);
}

// A dropped frame is undone: the next frame finds the list before it.
TEST(HevcDpb, ADroppedFramesSuccessorFindsTheListBeforeIt) {
    withDpb(2, false, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
        auto idr = std::make_unique<Frame>(rc, 0, 3);
        dpb.ManageDPBBuffer(&idr->p, false);
        dpb.DPBContextBookkeeping(false);
        auto kept = std::make_unique<Frame>(rc, 1, 1);
        dpb.ManageDPBBuffer(&kept->p, false);
        dpb.DPBContextBookkeeping(false);
        const DPBContext before = dpb.ctx[0];
        auto dropped = std::make_unique<Frame>(rc, 2, 1);
        dpb.ManageDPBBuffer(&dropped->p, false);
        dpb.DPBContextBookkeeping(true);
        EXPECT_EQ(std::memcmp(&before, &dpb.ctx[0], sizeof before), 0);
        auto next = std::make_unique<Frame>(rc, 3, 1);
        dpb.ManageDPBBuffer(&next->p, false);
        EXPECT_EQ(next->info.refMsb[0][0], kept->info.recMsb);
        EXPECT_EQ(next->info.recMsb, dropped->info.recMsb);  // the dropped frame's store is free again
    });
}

// The low-resolution stage's search by frame number over every store.
TEST(HevcDpb, LowResolutionReferencesByFrameNumber) {
    struct Stored {
        uint32_t frame, type, lowRes;
    };
    struct Case {
        const char* what;
        uint32_t frame, type;
        std::vector<Stored> stores;
        uint32_t l0, l1;
        bool found0, found1;
    } cases[] = {
        {"P 10: 9 (P, free tail) is nearest", 10, 1, {{7, 1, 0x70}, {8, 2, 0x80}, {9, 1, 0x90}}, 0x90, 0, true, false},
        {"B 5: 4 before, 8 after", 5, 2, {{4, 1, 0x40}, {8, 1, 0x80}}, 0x40, 0x80, true, true},
        {"B 5: 105 is too far", 5, 2, {{4, 1, 0x40}, {105, 1, 0x105}}, 0x40, 0, true, false},
        {"no buffer: not found", 5, 2, {{4, 1, 0}, {8, 1, 0x80}}, 0, 0x80, false, true},
        {"type 11 after: only anchors", 5, 11, {{4, 1, 0x40}, {6, 11, 0x60}, {8, 1, 0x80}}, 0x40, 0x80, true, true},
    };
    for (const Case& c : cases) {
        bool found[2] = {!c.found0, !c.found1};
        uint64_t l0 = 1, l1 = 1;
        withDpb(4, false, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
            for (size_t i = 0; i < c.stores.size(); ++i) {
                DPBEntry& e = dpb.ctx[0].entries[i];
                e.frameNumber = c.stores[i].frame;
                e.frameType = c.stores[i].type;
                e.lowResLuma = c.stores[i].lowRes;
            }
            auto f = std::make_unique<Frame>(rc, c.frame, c.type);
            std::memcpy(f->pic + 0x920, &c.frame, 4);
            std::memcpy(f->pic + 0x924, &c.type, 4);
            f->p.CurrentFrameSettings = nullptr;  // the search alone
            dpb.ManageLrmeDPBBuffer(&f->p, found);
            l0 = f->info.refLowRes[0][0];
            l1 = f->info.refLowRes[1][0];
        });
        EXPECT_EQ(l0, c.l0) << c.what;
        EXPECT_EQ(l1, c.l1) << c.what;
        EXPECT_EQ(found[0], c.found0) << c.what;
        EXPECT_EQ(found[1], c.found1) << c.what;
    }
}

TEST(HevcDpb, PocSearches) {
    withDpb(4, true, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
        uint32_t b = 77, a = 77;
        EXPECT_EQ(dpb.getValidRefPoc(false, true, 8, 4, &b, 4, &a, 0), 0xFFFFFFFFu);  // empty list
        EXPECT_EQ(b, 77u);
        auto idr = std::make_unique<Frame>(rc, 0, 3, 8);
        dpb.ManageDPBBuffer(&idr->p, false);
        for (uint32_t n = 1; n <= 3; ++n) {  // POCs 9, 10, 11
            auto f = std::make_unique<Frame>(rc, n, 1, static_cast<int32_t>(8 + n));
            f->p.l0Pocs[0] = static_cast<int32_t>(7 + n);
            f->p.keepPocs[0] = 8;
            if (n == 3) f->p.keepPocs[1] = 9;
            dpb.ManageDPBBuffer(&f->p, false);
        }
        // The most recent first: 11, then 10; POC 9 is skipped with excludeOne.
        EXPECT_EQ(dpb.getValidRefPoc(false, true, 8, 4, &b, 4, &a, 0), 11u);
        EXPECT_EQ(dpb.getValidRefPoc(true, true, 10, 4, &b, 4, &a, 0), 0xFFFFFFFFu);
        EXPECT_EQ(dpb.getValidRefPoc(true, false, 10, 4, &b, 4, &a, 0), 8u);  // 9 excluded: the next is 8
        uint32_t layer = 5;
        EXPECT_EQ(dpb.getValidRefPocForP(false, 11, 0, &layer, 0, 0), 10u);
        EXPECT_EQ(layer, 0u);
        EXPECT_EQ(dpb.getValidRefPocForP(false, 11, 0, &layer, 0, 10), 10u);
        EXPECT_EQ(dpb.getValidRefPocForP(true, 11, 0, &layer, 0, 0), 9u);
    });
}

// A P picture's set names a picture never coded (POC 10) and a held one
// it does not use (POC 4): its own set keeps POC 4 and puts the nearest
// held picture (POC 8) before it as the one it reads; a set of held
// pictures stands.
TEST(HevcDpb, ASetNamingAPictureNeverCodedTakesTheHeldOnes) {
    using namespace hevc_rps;
    uint8_t named[kSetBytes] = {}, own[kSetBytes] = {}, held[kSetBytes] = {};
    bool replaced = false, kept = true;
    std::vector<uint32_t> got;
    withDpb(4, true, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
        auto idr = std::make_unique<Frame>(rc, 0, 3, 0);
        dpb.ManageDPBBuffer(&idr->p, false);
        for (uint32_t n = 1; n <= 2; ++n) {  // POCs 4 and 8, each keeping the ones before
            auto f = std::make_unique<Frame>(rc, n, 1, static_cast<int32_t>(4 * n));
            f->p.l0Pocs[0] = static_cast<int32_t>(4 * (n - 1));
            if (n == 2) f->p.keepPocs[0] = 0;
            dpb.ManageDPBBuffer(&f->p, false);
        }
        sHevcRpsState s{};
        s.currentPoc = 12;
        std::memcpy(named + kNumNegative, "\x02", 1);
        const uint32_t deltas[2] = {1, 5};  // POC 10 (used), POC 4 (not used)
        std::memcpy(named + kDeltaS0, deltas, sizeof deltas);
        named[kUsedS0] = 1;
        replaced = HevcKeepHeldReferences(s, 0, named, own, &dpb);
        std::memcpy(held + kNumNegative, "\x01", 1);
        const uint32_t one = 3;  // POC 8
        std::memcpy(held + kDeltaS0, &one, 4);
        held[kUsedS0] = 1;
        uint8_t untouched[kSetBytes] = {};
        kept = !HevcKeepHeldReferences(s, 0, held, untouched, &dpb);
    });
    for (uint32_t at : {kNumNegative, kNumPositive, kDeltaS0, kDeltaS0 + 4}) {
        uint32_t v;
        std::memcpy(&v, own + at, 4);
        got.push_back(v);
    }
    got.push_back(own[kUsedS0]);
    got.push_back(own[kUsedS0 + 1]);
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(kept);
    EXPECT_EQ(got, (std::vector<uint32_t>{2, 0, 3, 3, 1, 0}));
}

// A P picture (POC 8) whose set names four held pictures it does not use
// (POC 3 four times over: a delta of 2^32 - 1 wraps back onto it) and one
// never coded after it (POC 9): its side is full, so the nearest held
// picture (POC 4) takes the farthest one's place as the one it reads;
// nothing spills into the other side, which stays empty.
TEST(HevcDpb, AFullSideOfUnusedPicturesGivesItsFarthestToTheNearestHeld) {
    using namespace hevc_rps;
    uint8_t named[kSetBytes] = {}, own[kSetBytes] = {};
    bool replaced = false;
    std::vector<uint32_t> got;
    withDpb(4, true, [&](H265VideoEncoderDPB& dpb, CRateControlCore* rc) {
        auto idr = std::make_unique<Frame>(rc, 0, 3, 0);
        dpb.ManageDPBBuffer(&idr->p, false);
        for (uint32_t n = 1; n <= 4; ++n) {  // POCs 1 to 4, each keeping all before
            auto f = std::make_unique<Frame>(rc, n, 1, static_cast<int32_t>(n));
            for (uint32_t k = 0; k < n; ++k) f->p.l0Pocs[k] = static_cast<int32_t>(n - 1 - k);
            dpb.ManageDPBBuffer(&f->p, false);
        }
        for (int32_t poc = 1; poc <= 4; ++poc) ASSERT_TRUE(dpb.holdsPoc(poc)) << poc;
        sHevcRpsState s{};
        s.currentPoc = 8;
        const uint32_t counts[2] = {4, 1};
        std::memcpy(named + kNumNegative, &counts[0], 4);
        std::memcpy(named + kNumPositive, &counts[1], 4);
        const uint32_t deltas[4] = {4, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};  // POC 3, none used
        std::memcpy(named + kDeltaS0, deltas, sizeof deltas);
        named[kUsedS1] = 1;  // POC 9, never coded
        replaced = HevcKeepHeldReferences(s, 0, named, own, &dpb);
    });
    for (uint32_t at : {kNumNegative, kNumPositive, kDeltaS0, kDeltaS0 + 4, kDeltaS0 + 8, kDeltaS0 + 12}) {
        uint32_t v;
        std::memcpy(&v, own + at, 4);
        got.push_back(v);
    }
    for (uint32_t i = 0; i < 4; ++i) got.push_back(own[kUsedS0 + i]);
    EXPECT_TRUE(replaced);
    // POCs 4 (used), 3, 3, 3.
    EXPECT_EQ(got, (std::vector<uint32_t>{4, 0, 3, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0, 0}));
}

}  // namespace
