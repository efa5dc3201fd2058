// The HEVC low-resolution search as a stage of its own: the run's
// programming (sizes, result buffers, descriptors, lambdas, rows), its done
// (next start row, the picture counted), the weights its histograms give
// the picture, and the computations behind them.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/hevc/hevc_lrme.h"
#include "flow_rig.h"

namespace enctest {
namespace {

constexpr uint32_t kClient = 2;
constexpr uint32_t kSlice = 24, kPic = 20864;
constexpr uint32_t kLowResSync = 11145, kSearchRange = 11136, kWeightedPrediction = 11224, kLowResLambda = 11456;

TEST(HevcLrme, SizesLambdasInverseWeightsAndPadding) {
    EXPECT_EQ(HevcLrmeResultSize(1920, 1080), 97920u);
    EXPECT_EQ(HevcLrmeResultSize(1280, 720), 46080u);
    EXPECT_EQ(HevcLowResPitch(1920), 7680u);
    EXPECT_EQ(HevcLowResPitch(1280), 5120u);
    struct Case {
        uint32_t lambda;
        int32_t qp;
        std::vector<uint32_t> words;
    } cases[] = {{256, 30, {0x20102, 0x1E000, 0x13000, 0x13000}},
                 {1024, 30, {0x40408, 0x60001, 0x34000, 0x1E000}},
                 {1024, 5, {0x101, 0x13000, 0x13000, 0x8000}}};  // below 12: L = 1
    for (const Case& k : cases) {
        const sHevcLrmeLambda w = HevcLrmeLambdaWords(k.lambda, k.qp);
        EXPECT_EQ((std::vector<uint32_t>{w.a, w.b, w.c, w.d}), k.words) << k.lambda << " " << k.qp;
    }
    EXPECT_EQ(HevcLrmeInverseWeight(64, -3, 6), 0x00030400u);
    EXPECT_EQ(HevcLrmeInverseWeight(0, 0, 6), 1024u);
    EXPECT_EQ(HevcLrmeInverseWeight(-32, 2, 5) & 0x3FFF, 0x3C00u);  // negative weights keep 14 bits
    // 352x288: an 88x72 quarter picture padded to 96x80 counts 1344
    // padding samples in bin 0; a bin holding fewer is left alone.
    EXPECT_EQ(HevcLrmePaddedBin0(0x01800000u | 2000, 352, 288), 0x01800000u | 656);
    EXPECT_EQ(HevcLrmePaddedBin0(1000, 352, 288), 1000u);
}

// A 1920x1080 client whose pictures run through their own search stage.
void lrmeClient(Flow& f, void (*more)(uint8_t*) = nullptr) {
    uint8_t* m = f.command(CORVO_CMD_CONFIG, kClient, kOrvoCodecHevc, orvo_cmd::kConfigBytes);
    m[orvo_cmd::kFastSim] = 1;
    f.post(orvo_cmd::kConfigBytes);
    m = f.command(CORVO_CMD_HEVC_INIT, kClient, kOrvoCodecHevc, orvo_cmd::kHevcInitBytes);
    uint8_t* vp = m + orvo_cmd::kPayload;
    for (auto [at, v] : {std::pair{0u, 1920u},
                         {4u, 1080u},
                         {orvo_init::kHevcSps + hevc_sps::kWidth, 1920u},
                         {orvo_init::kHevcSps + hevc_sps::kHeight, 1080u},
                         {orvo_init::kHevcSps + 580, 60u},
                         {orvo_init::kHevcSps + 584, 34u},
                         {orvo_init::kHevcSps + hevc_sps::kLog2MaxPocLsb, 4u},
                         {orvo_init::kHevcRps + hevc_rps::kNumShortTerm, 2u},
                         {kWeightedPrediction, 1u},
                         {kLowResLambda, 256u}})
        orvoPut32(vp, at, v);
    for (uint32_t i = 0; i < 5; ++i) orvoPut32(vp, 592 + 4 * i, 1u << 20);
    orvoPut32(vp, orvo_init::kHevcPps + hevc_pps::kInitQp, static_cast<uint32_t>(-4));
    vp[orvo_init::kHevcPps + hevc_pps::kWeightedPred] = 1;
    vp[kLowResSync] = 1;
    if (more) more(vp);
    f.post(orvo_cmd::kHevcInitBytes);
}

uint32_t gNumRefIdxL1 = ~0u;  // num_ref_idx_l1_active_minus1 of the pictures lrmeEncode sends

// A host-managed picture: its slice type, one list-0 reference in P
// pictures, its POC LSB (the histogram slot) and its reference's slot.
void lrmeEncode(Flow& f, uint32_t frame, uint32_t sliceType, uint32_t lsb, uint32_t refSlot, int32_t qpDelta = 8,
                uint32_t limitBytesASecond = 0) {
    uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
    // The data-rate limit A of the rate-control update: bytes over ticks
    // of 1/10000 s.
    orvoPut32(m, orvo_cmd::kHevcRcUpdate + 4, limitBytesASecond);
    orvoPut32(m, orvo_cmd::kHevcRcUpdate + 12, limitBytesASecond ? 10000 : 0);
    hevcSliceBuffers(m);
    orvoPut32(m, orvo_cmd::kHevcFrameNumber, frame);
    orvoPut32(m, orvo_cmd::kHevcFrameType, sliceType == 2 ? 3 : 1);
    orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
    orvoPut32(m, kSlice + hevc_slice::kSliceType, sliceType);
    orvoPut32(m, kSlice + hevc_slice::kPocLsb, lsb);
    orvoPut32(m, kSlice + hevc_slice::kNumRefIdxL0, sliceType == 2 ? ~0u : 0u);
    orvoPut32(m, kSlice + hevc_slice::kNumRefIdxL1, gNumRefIdxL1);
    orvoPut32(m, kSlice + hevc_slice::kQpDelta, static_cast<uint32_t>(qpDelta));
    m[kSlice + hevc_slice::kLumaDenom] = 6;
    orvoPut32(m, 23908 + 4, 1);  // the RPS block's set index
    orvoPut32(m, kPic + 2004, refSlot);
    orvoPut32(m, kPic + 1828 + 64, 0x40000000);  // the reference's low-resolution luma
    f.post(orvo_cmd::kEncodeBytes);
}

// The histogram of the 480x270 quarter picture spread evenly over `width`
// bins from `from`, with the 960 samples of its padding to 480x272 in bin
// 0, as the stage leaves it.
void pokeHistogram(sim::RegisterFile& regs, uint32_t from, uint32_t width) {
    for (uint32_t i = 0; i < 256; ++i) regs.poke(0x115019C + 4 * i, 0);
    for (uint32_t i = 0; i < width; ++i) regs.poke(0x115019C + 4 * (from + i), 129600 / width);
    regs.poke(0x115019C, regs.reg(0x115019C) + 960);
}

void finishPicture(Flow& f, sim::RegisterFile& regs) {
    regs.poke(0x112002C, 66u << 16);
    regs.poke(0x13F0484, 34);
    f.hardware(3);
    f.hardware(4);
}

TEST(HevcLrme, AStageRunProgramsTheSearchAndItsDoneMovesOn) {
    struct Case {
        const char* name;
        uint16_t searchRange;
        uint32_t doneRow;
        std::vector<uint32_t> descriptors;  // the two first, their valid, index and list bits
        uint32_t startRow, frames;
    } cases[] = {
        {"whole picture", 0, 67, {0xC0000000u, 0}, 0, 1},
        {"code 4 searches the one reference twice", 4, 67, {0xC0000000u, 0xC0000000u}, 0, 1},
        {"a run short of the last row", 0, 31, {0xC0000000u, 0}, 32, 0},
    };
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        sHevcLrme lrme{};
        std::vector<uint32_t> descriptors;
        static uint16_t range;
        range = k.searchRange;
        rig.run([&](Flow& f) {
            lrmeClient(f, [](uint8_t* vp) { memcpy(vp + kSearchRange, &range, 2); });
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            lrmeEncode(f, 0, 0, 0, 0);
            for (uint32_t d = 0; d < 2; ++d) descriptors.push_back(c->Program().descriptor[d] & 0xC00F0001u);
            regs.poke(0x112012C, k.doneRow << 16);
            f.hardware(5);
            lrme = c->LrmeState();
        });
        // 120 x 68 units, 97920-byte results of a 7680-byte pitch, the
        // whole picture's 68 rows from row 0; a stage run of its own.
        EXPECT_EQ(regs.reg(0x1110008), 68u << 16 | 120) << k.name;
        EXPECT_EQ(regs.reg(0x115010C), 68u << 16 | 120) << k.name;
        EXPECT_EQ(regs.reg(0x1130050), 97920u) << k.name;
        EXPECT_EQ(regs.reg(0x11205D0), 7680u) << k.name;
        EXPECT_EQ(regs.reg(0x11205CC), 0x40000000u) << k.name;
        EXPECT_EQ(regs.reg(0x1150104), 0u) << k.name;
        EXPECT_EQ(regs.reg(0x111010C), 68u) << k.name;
        EXPECT_EQ(regs.reg(0x1110120) & 8, 8u) << k.name;
        // QP 26 - 4 + 8 = 30 with lambda 256.
        EXPECT_EQ(regs.reg(0x1150134), 0x20102u) << k.name;
        EXPECT_EQ(regs.reg(0x1150164), 0x13000u) << k.name;
        EXPECT_EQ(descriptors, k.descriptors) << k.name;
        EXPECT_EQ(lrme.startRow, k.startRow) << k.name;
        EXPECT_EQ(lrme.frameCount, k.frames) << k.name;
    }
}

// Two pictures: an I picture, then a P picture 12 levels brighter whose
// reference is the first. The P picture's weight stays the unit, its
// offset takes the brightness, and its pipe programs them.
TEST(HevcLrme, ThePictureTakesItsWeightsFromTheHistograms) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    int32_t weight = 0, offset = 0, flag = 0, delta = -1;
    rig.run([&](Flow& f) {
        lrmeClient(f);
        auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        lrmeEncode(f, 0, 2, 3, 0);
        pokeHistogram(regs, 100, 20);
        regs.poke(0x112012C, 67u << 16);
        f.hardware(5);
        finishPicture(f, regs);
        lrmeEncode(f, 1, 0, 4, 3);
        pokeHistogram(regs, 112, 20);
        regs.poke(0x112012C, 67u << 16);
        f.hardware(5);
        const sHevcPipeState& s = c->PipeState();
        const sHevcPipeContext* p = s.ctx[s.lrmeContext & 1];
        if (!p) return;
        weight = static_cast<int8_t>(p->slice[495]);
        offset = static_cast<int8_t>(p->slice[527]);
        flag = p->slice[hevc_slice::kLumaFlagL0];
        delta = static_cast<int8_t>(p->slice[hevc_slice::kDeltaLumaWeightL0]);
    });
    EXPECT_EQ(weight, 64);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(delta, 0);
    // The pipe of the P picture: its slot's weight and offset, the stage's
    // inverse weight of the offset.
    EXPECT_EQ(regs.reg(0x13100D8), 12u << 16 | 64);
    EXPECT_EQ(regs.reg(0x11905D4), 0xF40400u);
}

// Search range 7 keeps the stage's results: the second picture's global
// motion reaches its slots' descriptors in the picture page and in the
// reconstruction stage's page. Set 0's candidate (12, 2) on 1500 of the
// 2040 32x32 blocks of the 1920x1088 search gives (3, 1) in units of
// four; a list-1 reference takes set 1's, (8, -4) giving (2, -1), with
// list bit 1, in the second word of the reconstruction's page.
TEST(HevcLrme, TheStagesGlobalMotionReachesTheSlotsDescriptors) {
    for (const bool withL1 : {false, true}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        rig.run([&](Flow& f) {
            lrmeClient(f, [](uint8_t* vp) {
                const uint16_t range = 7;
                memcpy(vp + kSearchRange, &range, 2);
            });
            ASSERT_NE(f.orvo->ClientController(kClient), nullptr);
            lrmeEncode(f, 0, 2, 3, 0);
            regs.poke(0x112012C, 67u << 16);
            f.hardware(5);
            finishPicture(f, regs);
            gNumRefIdxL1 = withL1 ? 0 : ~0u;
            lrmeEncode(f, 1, 0, 4, 3);
            gNumRefIdxL1 = ~0u;
            for (uint32_t i = 0; i < 22; ++i) regs.poke(0x115059C + 4 * i, 0);
            for (uint32_t set = 0; set < 2; ++set) {
                const uint32_t cand = set ? 0x3Cu << 8 | 8 : 2u << 8 | 12;
                regs.poke(0x115059C + 44 * set + 8, 2040);                 // the set's blocks
                regs.poke(0x115059C + 44 * set + 12, 1500u << 16 | cand);  // its first candidate
            }
            regs.poke(0x112012C, 67u << 16);
            f.hardware(5);
        });
        const uint32_t d0 = 0xC0000000u | 1u << 25 | 3u << 20, d1 = 0xC0000001u | 0xFu << 25 | 2u << 20;
        EXPECT_EQ(regs.reg(0x131003C), d0) << withL1;
        EXPECT_EQ(regs.reg(0x133003C), d0) << withL1;
        EXPECT_EQ(regs.reg(0x11E000C), d0) << withL1;  // the search's own word, from the stage's motion
        if (!withL1) continue;
        EXPECT_EQ(regs.reg(0x1310040), d1);
        EXPECT_EQ(regs.reg(0x1330040), d1);
    }
}

// A firmware-managed stream under a data-rate limit its P picture breaks:
// the dropped picture leaves the stage's own picture buffer as it was
// after the IDR, as it leaves the main one, so the next search cannot
// refer to a picture that was never coded.
TEST(HevcLrme, ADroppedPictureLeavesTheStagesOwnBufferToo) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    int dropped = -1, restored = -1;
    rig.run([&](Flow& f) {
        lrmeClient(f, [](uint8_t* vp) {
            orvoPut32(vp, 11404, 1);        // ui32RCFlag: firmware-managed
            vp[11370] = 1;                  // bDataRateLimits
            vp[11418] = 1;                  // bUseFrameDrop
            orvoPut32(vp, 11376, 1000000);  // ui32Bitrate
            orvoPut32(vp, 11400, 30);       // ui32ExpectedFrameRate
        });
        auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        regs.poke(0x13F0220, 50000);  // each picture's transcoded bytes
        lrmeEncode(f, 0, 2, 0, 0, 8, 1000);
        regs.poke(0x112012C, 67u << 16);
        f.hardware(5);
        finishPicture(f, regs);
        const H265VideoEncoderDPB* d = c->LrmeDpb();
        ASSERT_NE(d, nullptr);
        DPBContext before[kDpbPasses];
        memcpy(before, d->ctx, sizeof before);
        lrmeEncode(f, 1, 0, 1, 0, 8, 1000);
        regs.poke(0x112012C, 67u << 16);
        f.hardware(5);
        finishPicture(f, regs);
        dropped = c->PipeState().frameDropped;
        restored = memcmp(before, d->ctx, sizeof before) == 0;
    });
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(restored, 1);
}

TEST(HevcLrme, QpThresholdsForTheHardware) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    rig.run([&](Flow& f) {
        lrmeClient(f);
        HevcQpLutVarForHardware(1024, false, 5, 3);
    });
    std::vector<uint32_t> a, b;
    for (uint32_t i = 0; i < 16; ++i) a.push_back(regs.reg(0x1170140 + 4 * i));
    for (uint32_t j = 0; j < 8; ++j) b.push_back(regs.reg(0x1170180 + 4 * j));
    std::vector<uint32_t> wantA = {593, 365, 237, 161, 114};
    wantA.resize(16, 0x1FFFFF);
    EXPECT_EQ(a, wantA);
    EXPECT_EQ(b, (std::vector<uint32_t>{1889, 3756, 8124, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
}

}  // namespace
}  // namespace enctest
