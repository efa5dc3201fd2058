// The H.264 picture buffer: capacity by level, the intra refresh, the
// sliding window, the reordering of the chosen references and its
// refusals, non-reference pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encoder/dpb/h264_dpb.h"
#include "rig.h"

namespace {

constexpr uint32_t kNone = kDpbNoIndex;

std::vector<uint8_t> payload() {
    std::vector<uint8_t> vp(12968, 0);
    for (uint32_t i = 0; i < kDpbStores; ++i) {
        const uint32_t msb = 0x1000000 + i * 0x100000, lsb = msb + 0x80000;
        std::memcpy(&vp[orvo_refbuf::kAddr + 8 * i], &msb, 4);
        std::memcpy(&vp[orvo_refbuf::kAddr + 8 * i + 4], &lsb, 4);
    }
    return vp;
}
uint32_t store(uint32_t i) { return 0x1000000 + i * 0x100000; }

TEST(H264Dpb, CapacityFollowsTheLevel) {
    EXPECT_EQ(H264VideoEncoderDPB::Capacity(40, 120 * 67), 4u);
    EXPECT_EQ(H264VideoEncoderDPB::Capacity(30, 80 * 45), 2u);
    EXPECT_EQ(H264VideoEncoderDPB::Capacity(31, 22 * 18), 16u);
    EXPECT_EQ(H264VideoEncoderDPB::Capacity(9, 396), 2u);
    EXPECT_EQ(H264VideoEncoderDPB::Capacity(60, 396), 2u);
    EXPECT_EQ(H264VideoEncoderDPB::Capacity(40, 0), 16u);
    fwtest::Rig rig;
    uint32_t capacity = 0;
    rig.run([&] {
        H264VideoEncoderDPB dpb(1920, 1080, 100, 40, 0, false, 8);
        capacity = dpb.m_MaxDpbSizeForThisProfileAndLevel;
    });
    EXPECT_EQ(capacity, 4u);  // 1080 lines count 67 macroblock rows
}

struct Result {
    uint32_t position, rec, l0, reorderType[2], reorderValue[2], frameNumberFromIdr;
};

// An IDR, P pictures 1 .. before-1 each on the newest reference, then the
// picture `before` with the given references.
Result run(uint32_t refs, uint32_t before, uint32_t type, uint32_t L0a, uint32_t L0b) {
    Result out{};
    fwtest::Rig rig;
    rig.run([&] {
        H264VideoEncoderDPB dpb(352, 288, 100, 31, 0, false, 8);
        const std::vector<uint8_t> vp = payload();
        ASSERT_EQ(dpb.ProvideReferenceFrames(refs, vp.data(), 0), 0u);
        static uint8_t pic[orvo_refptr::kPicBytes];
        ReferenceFrameInfoData info{};
        dpb.ManageWithReferences(&info, 30, pic, 0, 3, kNone, kNone, kNone, false);
        for (uint32_t n = 1; n < before; ++n) dpb.ManageWithReferences(&info, 30, pic, n, 1, 0, kNone, kNone, false);
        info = {};
        out.position = dpb.ManageWithReferences(&info, 30, pic, before, type, L0a, L0b, kNone, false);
        out.rec = static_cast<uint32_t>(info.recMsb);
        out.l0 = static_cast<uint32_t>(info.refMsb[0][0]);
        for (int k = 0; k < 2; ++k) {
            out.reorderType[k] = info.reorderType[k];
            out.reorderValue[k] = info.reorderValue[k];
        }
        out.frameNumberFromIdr = dpb.m_ctx->FrameNumberFromIDR;
    });
    return out;
}

TEST(H264Dpb, TheChosenReferencesAreReorderedToTheFront) {
    // An IDR takes store 0 and hands out store 1.
    const Result idr = run(3, 0, 3, 0, kNone);
    EXPECT_EQ(idr.position, kNone);
    EXPECT_EQ(idr.rec, store(0));
    EXPECT_EQ(idr.l0, store(1));
    // P 4 on the third-newest of three (P1, picNum 1): 4 - 1 - 1.
    const Result third = run(3, 4, 1, 2, kNone);
    EXPECT_EQ(third.position, 2u);
    EXPECT_EQ(third.reorderType[0], 1u);
    EXPECT_EQ(third.reorderValue[0], 2u);
    EXPECT_EQ(third.reorderType[1], 0u);
    // A B picture with list-0 entry 0 not the newest: no reordering.
    const Result b = run(3, 4, 2, 2, kNone);
    EXPECT_EQ(b.reorderType[0], 0u);
    // The newest and the fourth-newest (P4 and P1): 5 - 4 - 1, then 4 - 1 - 1.
    const Result two = run(4, 5, 1, 0, 3);
    EXPECT_EQ((std::vector<uint32_t>{two.reorderType[0], two.reorderValue[0], two.reorderType[1], two.reorderValue[1]}),
              (std::vector<uint32_t>{1, 0, 1, 2}));
    // Both away from the front is refused; the count still advances.
    const Result refused = run(4, 5, 1, 1, 2);
    EXPECT_EQ(refused.position, kNone);
    EXPECT_EQ(refused.frameNumberFromIdr, 6u);
}

TEST(H264Dpb, ASlidingWindowAndNonReferencePictures) {
    fwtest::Rig rig;
    std::vector<uint32_t> recs, refs;
    rig.run([&] {
        H264VideoEncoderDPB dpb(352, 288, 100, 31, 0, false, 8);
        const std::vector<uint8_t> vp = payload();
        ASSERT_EQ(dpb.ProvideReferenceFrames(2, vp.data(), 0), 0u);
        static uint8_t pic[orvo_refptr::kPicBytes];
        ReferenceFrameInfoData info{};
        dpb.ManageWithReferences(&info, 30, pic, 0, 3, kNone, kNone, kNone, false);
        recs.push_back(static_cast<uint32_t>(info.recMsb));
        const bool nonRef[5] = {false, true, false, false, false};
        for (uint32_t n = 1; n <= 5; ++n) {
            dpb.ManageWithReferences(&info, 30, pic, n, 1, 0, kNone, kNone, nonRef[n - 1]);
            recs.push_back(static_cast<uint32_t>(info.recMsb));
            refs.push_back(static_cast<uint32_t>(info.refMsb[0][0]));
        }
    });
    // Two references and one free store, each picture into the free one:
    // frame 2 (non-reference) leaves its store free for frame 3, the
    // window lets the oldest go, and every P reads the newest kept.
    EXPECT_EQ(recs, (std::vector<uint32_t>{store(0), store(2), store(1), store(1), store(0), store(2)}));
    EXPECT_EQ(refs, (std::vector<uint32_t>{store(0), store(2), store(2), store(1), store(0)}));
}

// A list whose links were broken is reported each way before the
// references are resolved; the frame still counts.
TEST(H264Dpb, ABrokenListIsReportedAndTheFrameCounts) {
    struct Case {
        bool forward;
        const char* message;
    } cases[] = {{true, "DPBBuffer ERROR: next cannot be NULL.\n"},
                 {false, "DPBBuffer ERROR: previous cannot be NULL.\n"}};
    for (const Case& k : cases) {
        fwtest::Rig rig;
        bool clean = false, reported = false;
        uint32_t count = 0;
        rig.run([&] {
            H264VideoEncoderDPB dpb(352, 288, 100, 31, 0, false, 8);
            const std::vector<uint8_t> vp = payload();
            ASSERT_EQ(dpb.ProvideReferenceFrames(2, vp.data(), 0), 0u);
            static uint8_t pic[orvo_refptr::kPicBytes];
            ReferenceFrameInfoData info{};
            dpb.ManageWithReferences(&info, 30, pic, 0, 3, kNone, kNone, kNone, false);
            dpb.ManageWithReferences(&info, 30, pic, 1, 1, 0, kNone, kNone, false);
            clean = fwtest::gPrinted.find("cannot be NULL") == std::string::npos;
            DPBContext& c = dpb.ctx[0];
            DPBEntry& head = c.entries[c.head];
            if (k.forward) head.next = -1;
            else c.entries[c.entries[head.next].next].previous = -1;
            dpb.ManageWithReferences(&info, 30, pic, 2, 1, 0, kNone, kNone, false);
            reported = fwtest::gPrinted.find(k.message) != std::string::npos;
            count = c.FrameNumberFromIDR;
        });
        EXPECT_TRUE(clean) << k.message;
        EXPECT_TRUE(reported) << k.message;
        EXPECT_EQ(count, 3u) << k.message;
    }
}

}  // namespace
