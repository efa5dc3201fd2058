// The H.264 pipe start and programming on the flow controller: a picture
// whose references are none of the stream's buffers is refused unrun; a
// sound one programs its size, rows, references, QP, lambdas and weight
// scaling and starts the pipe.
#include <gtest/gtest.h>

#include <string.h>

#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "encoder/avc/avc_slice_headers.h"
#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/dpb/static_area.h"
#include "encoder/codec/init_payload.h"
#include "encoder/ratecontrol/rate_control.h"
#include "flow_rig.h"

namespace enctest {
namespace {

constexpr uint32_t kClient = 3, kSlice = 24, kPic = 2464, kContext = 5496;
constexpr uint32_t kStore0 = 0x9000000;

// A 352x288 H.264 client (22 x 18 macroblocks), its reconstruction stores
// at kStore0 + 0x100000 i.
uint8_t gQpModOptionD = 0, gQpModRefresh = 0, gStaticAreas = 0, gAdaptiveB = 0, gCabac = 0, gNoBinCheck = 0;
// Overrides for a wide all-intra stream (0: the 352x288 client's values).
uint32_t gWidthMbs = 0, gIdrPeriod = 0, gChromaFormat = 1, gHeight = 288;
// A firmware-managed stream at 2 Mbit/s and 30 pictures a second (1), its
// search a stage of its own ahead of the pipe (2), and rate control fed
// by the CAVLC estimate (3).
uint8_t gStageRc = 0;
uint32_t gPass = 0;  // the pictures' look-ahead pass

void avcClient(Flow& f, bool units = false) {
    uint8_t* m = f.command(CORVO_CMD_CONFIG, kClient, kOrvoCodecAvc, orvo_cmd::kConfigBytes);
    m[orvo_cmd::kFastSim] = units ? 0 : 1;
    m[orvo_cmd::kUseMcpu] = units;
    f.post(orvo_cmd::kConfigBytes);
    m = f.command(CORVO_CMD_AVC_INIT, kClient, kOrvoCodecAvc, orvo_cmd::kAvcInitBytes);
    uint8_t* vp = m + orvo_cmd::kPayload;
    orvoPut32(vp, 0, gWidthMbs ? 16 * gWidthMbs : 352);
    orvoPut32(vp, 4, gHeight);
    if (gIdrPeriod) orvoPut32(vp, 11380, gIdrPeriod);  // ui32IdrPeriod
    for (uint32_t i = 0; i < 16; ++i) orvoPut32(vp, 36 + 8 * i, kStore0 + 0x100000 * i);
    orvoPut32(vp, 11448, 64);  // ME_FullPelLambda
    orvoPut32(vp, 11452, 32);  // ME_SubPelLambda
    uint8_t* sps = vp + orvo_init::kAvcSps;
    orvoPut32(sps, h264_sps::kProfile, 100);
    orvoPut32(sps, h264_sps::kLevel, 31);
    orvoPut32(sps, h264_sps::kChromaFormat, gChromaFormat);
    orvoPut32(sps, h264_sps::kWidthMbs, gWidthMbs ? gWidthMbs - 1 : 21);
    orvoPut32(sps, h264_sps::kHeightMapUnits, 17);
    orvoPut32(sps, h264_sps::kFrameMbsOnly, 1);
    orvoPut32(vp + orvo_init::kAvcPps, h264_pps::kInitQp, static_cast<uint32_t>(-4));
    orvoPut32(vp + orvo_init::kAvcPps, h264_pps::kEntropyCoding, gCabac);
    vp[15] = gNoBinCheck;  // bDisableBinCountsInNALunitCheck
    if (gAdaptiveB) {
        orvoPut32(vp, 24, 3);  // BFrames
        vp[29] = 1;            // bAdaptiveBFrames
    }
    vp[11414] = gQpModOptionD;
    vp[11408] = vp[11416] = gQpModRefresh;  // bEnableQPMod, bEnableQPModRefresh
    if (gStaticAreas) {
        orvoPut32(vp, 11424, gStaticAreas);  // eStaticAreasLowQpSel
        vp[11408] = 1;
    }
    if (gStageRc) {
        orvoPut32(vp, 11404, 1);  // ui32RCFlag
        orvoPut32(vp, 11376, 2000000);
        orvoPut32(vp, 11400, 30);
        orvoPut32(vp, 11436, 51);
        for (uint32_t at : {11476u, 11480u, 11484u}) orvoPut32(vp, at, 30);  // initial QPs
        vp[11145] = gStageRc >= 2;                                           // low_res_pipe_sync_mode
        vp[11417] = gStageRc == 3;                                           // bUseCAVLCBits
    }
    f.post(orvo_cmd::kAvcInitBytes);
}

struct Picture {
    uint32_t frame, type, sliceType;
    int32_t l0Minus1, l1Minus1;
    uint32_t ref;  // list-0 reference 0's luma address (list 1's the third store, or none)
    int32_t qpDelta;
    uint32_t contextHeight;
    uint8_t weight;
    bool list1 = true;
    bool header = false;  // the firmware writes the slice header
};

void avcEncode(Flow& f, const Picture& p) {
    uint8_t* m = f.command(CORVO_CMD_AVC_ENCODE, kClient, kOrvoCodecAvc, orvo_cmd::kAvcEncodeBytes);
    orvoPut32(m, orvo_cmd::kAvcFrameNumber, p.frame);
    orvoPut32(m, orvo_cmd::kAvcFrameType, p.type);
    orvoPut32(m, orvo_cmd::kAvcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
    uint8_t* sh = m + kSlice;
    orvoPut32(sh, h264_slice::kSliceType, p.sliceType);
    orvoPut32(sh, h264_slice::kNumRefIdxL0, static_cast<uint32_t>(p.l0Minus1));
    orvoPut32(sh, h264_slice::kNumRefIdxL1, static_cast<uint32_t>(p.l1Minus1));
    orvoPut32(sh, h264_slice::kQpDelta, static_cast<uint32_t>(p.qpDelta));
    sh[h264_slice::kLumaWeightL0] = p.weight;
    if (p.header) {
        sh[h264_slice::kFwCreatesHeader] = 1;
        orvoPut32(sh, h264_slice::kNalRefIdc, 3);
        orvoPut32(sh, h264_slice::kNalUnitType, 5);
    }
    orvoPut32(m + kPic, 1828, p.ref);
    if (p.list1) orvoPut32(m + kPic, 1828 + 80, kStore0 + 0x200000);
    orvoPut32(m + kContext, 0, p.contextHeight);
    orvoPut32(m + kPic + 4, 1804, gPass);
    f.post(orvo_cmd::kAvcEncodeBytes);
}

struct Seen {
    std::optional<uint32_t> status;
    std::vector<uint32_t> regs;
};

Seen run(const Picture& p, std::initializer_list<uint32_t> offsets, bool units = false) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    Seen seen;
    rig.run([&](Flow& f) {
        avcClient(f, units);
        avcEncode(f, p);
        for (const Note& n : f.notes())
            if (n.id == CORVO_CMD_ENCODE_DONE) seen.status = n.status;
    });
    for (uint32_t o : offsets) seen.regs.push_back(regs.reg(o));
    return seen;
}

TEST(AvcPipe, APictureOnAForeignReferenceIsRefusedUnrun) {
    const Seen p = run({1, 1, 0, 0, -1, 0x1234000, 0, 0, 0, false}, {0x1110150, 0x1110120});
    EXPECT_EQ(p.status, std::optional<uint32_t>{NOTIFY_STATUS_FAILED});
    EXPECT_EQ(p.regs, (std::vector<uint32_t>{0, 0}));
    // An IDR is not checked: it runs (no ENCODE_DONE before its hardware).
    const Seen i = run({0, 3, 2, -1, -1, 0x1234000, 0, 0, 0}, {0x1110150, 0x1110004, 0x1110118, 0x111011C});
    EXPECT_EQ(i.status, std::nullopt);
    EXPECT_EQ(i.regs, (std::vector<uint32_t>{1, 22u | 18u << 16, 20, 1}));  // the whole 18 rows, rounded to 20
}

// The pipe reset of a picture wider than 4096 in an all-intra stream turns
// its reconstruction off: the luma stage always, the chroma stage only
// when the picture has chroma.
TEST(AvcPipe, ALargeAllIntraPictureTurnsOffOnlyTheReconstructionItHas) {
    for (const uint32_t chroma : {1u, 0u}) {
        gWidthMbs = 288;  // 4608 pixels
        gIdrPeriod = 1;
        gChromaFormat = chroma;
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        rig.run([&](Flow& f) {
            avcClient(f);
            regs.clear_log();
            avcEncode(f, {0, 3, 2, -1, -1, 0x1234000, 0, 0, 0});
        });
        gWidthMbs = gIdrPeriod = 0;
        gChromaFormat = 1;
        std::vector<uint32_t> luma, chromaWrites;
        for (const auto& a : regs.log()) {
            if (a.write && a.offset == 0x1130240) luma.push_back(a.value);
            if (a.write && a.offset == 0x1130300) chromaWrites.push_back(a.value);
        }
        EXPECT_EQ(luma, std::vector<uint32_t>{0x60}) << "chroma format " << chroma;
        EXPECT_EQ(chromaWrites, chroma ? std::vector<uint32_t>{0x60} : std::vector<uint32_t>{})
            << "chroma format " << chroma;
    }
}

TEST(AvcPipe, ReferencesQpLambdasAndWeightScaling) {
    struct Case {
        const char* name;
        Picture p;
        std::vector<uint32_t> want;  // descriptors 0 and 1, QP, the full-pel lambda, MESATDSCALING 0
    } cases[] = {
        // One of each list; QP 26 - 4 + 8 = 30: scale 8, nq 128, lambda (64 x 128 + 512) >> 10 = 8.
        {"B one and one", {2, 2, 1, 0, 0, kStore0, 8, 16, 0}, {0xC0000000u, 0xC0000001u, 30, 8, 0x100}},
        // Two of list 0: no list-1 reference; weight 64 at denominator 0
        // scales by 16, its inverse 0x4000.
        {"B two of list 0", {2, 2, 1, 1, 0, kStore0, 8, 16, 64}, {0xC0000000u, 0xC0010000u, 30, 8, 0x4000}},
        // QP 10 takes the scale of 12 (1): nq 16, lambda 1.
        {"low QP", {1, 1, 0, 0, -1, kStore0, -12, 16, 0}, {0xC0000000u, 0, 10, 1, 0x100}},
    };
    for (const Case& k : cases) {
        const Seen s = run(k.p, {0x111000C, 0x1110010, 0x124A1C8, 0x1190500, 0x126A08C});
        EXPECT_EQ(s.status, std::nullopt) << k.name;
        EXPECT_EQ(s.regs, k.want) << k.name;
    }
}

// Six list-0 references: the four slots the block has are programmed, the
// last with index 3; nothing is written for the fifth and sixth.
TEST(AvcPipe, ReferencesPastFourSlotsAreNotProgrammed) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    rig.run([&](Flow& f) {
        avcClient(f);
        avcEncode(f, {1, 1, 0, 5, -1, kStore0, 8, 16, 0, false});
    });
    EXPECT_EQ(regs.reg(0x11E000C + 4 * 3), 0xC0030000u);
    EXPECT_TRUE(regs.writes(0x11E000C + 4 * 4).empty());
    EXPECT_TRUE(regs.writes(0x1190110 + 4 * 4).empty());
    EXPECT_TRUE(regs.writes(0x1190110 + 4 * 5).empty());
}

// The in-pipe search of a B picture with one reference a list: both its
// descriptors, the second channel with the first one's control word; a
// P picture of three list-0 references searches the first two.
TEST(AvcPipe, TheSearchTakesAtMostTwoReferences) {
    const Seen b = run({2, 2, 1, 0, 0, kStore0, 8, 16, 0}, {0x1150114, 0x1150118, 0x11205C0, 0x1120600, 0x1130050});
    EXPECT_EQ(b.regs, (std::vector<uint32_t>{0xC0000000u, 0xC0000000u, 0x84030001u, 0x84030001u,
                                             ((22 * 24 + 63) & ~63u) * ((18 + 3) / 4)}));
    const Seen p = run({1, 1, 0, 2, -1, kStore0, 8, 16, 0}, {0x1150118, 0x113006C + 0x200, 0x1130040 + 0x200});
    EXPECT_EQ(p.regs[0], 0xC0000000u);
    EXPECT_EQ(p.regs[2], 0u);  // no third reference's result channels
}

// With qpModOptionD the MbInput unit takes the picture's per-block QP
// bytes and the fixed pattern; with bEnableQPModRefresh the thresholds the
// picture brings.
TEST(AvcPipe, TheMbInputUnitsPerPictureInputs) {
    gQpModOptionD = gQpModRefresh = 1;
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    rig.run([&](Flow& f) {
        avcClient(f, true);
        uint8_t* m = f.command(CORVO_CMD_AVC_ENCODE, kClient, kOrvoCodecAvc, orvo_cmd::kAvcEncodeBytes);
        orvoPut32(m, orvo_cmd::kAvcFrameNumber, 0);
        orvoPut32(m, orvo_cmd::kAvcFrameType, 3);
        orvoPut32(m, orvo_cmd::kAvcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
        orvoPut32(m + kSlice, h264_slice::kSliceType, 2);
        uint8_t* rc = m + kPic + 4;
        for (uint32_t i = 0; i < 16; ++i) rc[1736 + i] = static_cast<uint8_t>(0x10 + i);
        orvoPut32(rc, 1752, 0xABCD);
        rc[1628] = 1;
        orvoPut32(rc, 1672, 77);  // the first refresh threshold
        orvoPut32(rc, 1640, 88);
        rc[1800] = 1;
        orvoPut32(m + kPic, 2072, 0x7700000);  // encoder_addr_fw_data
        f.post(orvo_cmd::kAvcEncodeBytes);
    });
    gQpModOptionD = gQpModRefresh = 0;
    EXPECT_EQ(regs.reg(0x1408000 + 4 * 149), 0x13121110u);
    EXPECT_EQ(regs.reg(0x1408000 + 4 * 153), 0xABCDu);
    EXPECT_EQ(regs.reg(0x1408000 + 4 * 156), 0xB068D800u);  // 0, 216, 104, 176
    EXPECT_EQ(regs.reg(0x1408000 + 4 * 157), 0x60B808D0u);  // 208, 8, 184, 96
    for (uint32_t i = 156; i < 220; ++i) EXPECT_EQ(regs.reg(0x1408000 + 4 * i) & 0x07070707u, 0u) << i;
    // The picture's override byte takes its own override data, even with
    // the per-block QP buffer of qpModOptionD.
    EXPECT_EQ(regs.reg(0x1120B0C), 0x7700000u);
    EXPECT_EQ(regs.reg(0x1120B18), 16u);
    EXPECT_EQ(regs.reg(0x1408000 + 4 * 86), 77u);
    EXPECT_EQ(regs.reg(0x1408000 + 4 * 102), 88u);
}

// The hardware's part of a whole 18-row picture: the search, the pipe to
// row 17, the transcode with its slice positions and bytes.
void finishPicture(Flow& f, sim::RegisterFile& regs, std::vector<uint32_t> positions, uint32_t bytes, bool error) {
    regs.poke(0x112012C, 19u << 16);
    f.hardware(5);
    regs.poke(0x112002C, 17u << 16);
    f.hardware(0);
    for (uint32_t i = 0; i < positions.size(); ++i) regs.poke(0x12EA0B4 + 4 * i, positions[i]);
    regs.poke(0x12EA0F8, static_cast<uint32_t>(positions.size()));
    regs.poke(0x12EA098, bytes);
    regs.poke(0x12EA08C, error ? 1u << 24 : 0);
    f.hardware(1);
}

// Transcode done: the status (overflow, transcoder error), one slice record
// a position up to the next, the last up to the run's bytes, the picture's
// words of the coded-data header.
TEST(AvcPipe, TheCompletionRecordsTheSlicesAndItsStatus) {
    struct Case {
        const char* name;
        std::vector<uint32_t> positions;
        uint32_t bytes;
        bool error;
        uint32_t status;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"three slices", {0, 3000, 7000}, 9000, false, NOTIFY_STATUS_OK, {3000, 4000, 2000, 0}},
        {"transcoder error", {0}, 500, true, 0xEE0007, {500, 0}},
        {"past the output", {0}, 2000000, false, NOTIFY_STATUS_OVERFLOW, {2000000, 0}},
    };
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::optional<uint32_t> status;
        std::vector<uint32_t> sizes;
        uint32_t frame = 0, type = 0;
        rig.run([&](Flow& f) {
            auto* hdr = reinterpret_cast<uint8_t*>(kCodedHeaders);
            memset(hdr, 0, 184 + 536 * 4);
            avcClient(f);
            uint8_t* m = f.command(CORVO_CMD_AVC_ENCODE, kClient, kOrvoCodecAvc, orvo_cmd::kAvcEncodeBytes);
            orvoPut32(m, orvo_cmd::kAvcFrameNumber, 7);
            orvoPut32(m, orvo_cmd::kAvcFrameType, 3);
            orvoPut32(m, orvo_cmd::kAvcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
            orvoPut32(m + kSlice, h264_slice::kSliceType, 2);
            orvoPut32(m + kPic, 2244, 1);         // outputSizeGiven
            orvoPut32(m + kPic, 2260, 1u << 20);  // outputSize
            f.post(orvo_cmd::kAvcEncodeBytes);
            finishPicture(f, regs, k.positions, k.bytes, k.error);
            for (const Note& n : f.notes())
                if (n.id == CORVO_CMD_ENCODE_DONE) status = n.status;
            for (uint32_t i = 0; i < k.sizes.size(); ++i) sizes.push_back(orvoGet32(hdr, 184 + 536 * i));
            frame = orvoGet32(hdr, 72);
            type = orvoGet32(hdr, 76);
        });
        EXPECT_EQ(status, std::optional<uint32_t>{k.status}) << k.name;
        EXPECT_EQ(sizes, k.sizes) << k.name;
        EXPECT_EQ(frame, 7u) << k.name;
        EXPECT_EQ(type, 3u) << k.name;
    }
}

// The transcoder's block takes the context's whole register image: the
// picture size in word 1, zeros past word 7 (word 31 preset to catch a
// short copy).
TEST(AvcPipe, TheTranscodeTakesTheWholeRegisterImage) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    rig.run([&](Flow& f) {
        avcClient(f);
        for (uint32_t i = 8; i < 32; ++i) regs.poke(0x12EA000 + 4 * i, 0xFFFFFFFF);
        avcEncode(f, {0, 3, 2, -1, -1, 0, 0, 0, 0, false});
        finishPicture(f, regs, {0}, 1000, false);
    });
    EXPECT_EQ(regs.reg(0x12EA004), 22u | 18u << 16);
    EXPECT_EQ(regs.reg(0x12EA080), 3u);  // the start, after the image
    for (uint32_t i = 8; i < 32; ++i) EXPECT_EQ(regs.reg(0x12EA000 + 4 * i), 0u) << i;
}

// The CAVLC unit's counts into the coded-data header, added to what the
// host left there; the parameter sets' bits, frame number and type set.
TEST(AvcPipe, TheCodedDataHeaderTakesTheUnitsCounts) {
    constexpr uint32_t kCavlc = 0x14C8000;
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    std::vector<uint32_t> words;
    uint32_t headerBits = 0, bits = 0, frame = 0, type = 0;
    rig.run([&](Flow& f) {
        auto* hdr = reinterpret_cast<uint8_t*>(kCodedHeaders);
        memset(hdr, 0, 184 + 536 * 4);
        orvoPut32(hdr, 0, 5);  // the host's own start
        avcClient(f);
        avcEncode(f, {6, 3, 2, -1, -1, 0, 0, 0, 0, false});
        for (uint32_t i = 18; i <= 32; ++i) regs.poke(kCavlc + 4 * i, 1000 + i);
        finishPicture(f, regs, {0}, 1000, false);
        for (uint32_t at : {0u, 4u, 12u, 20u, 24u, 28u, 32u, 36u, 52u, 56u, 60u}) words.push_back(orvoGet32(hdr, at));
        bits = orvoGet32(hdr, 64);
        frame = orvoGet32(hdr, 72);
        type = orvoGet32(hdr, 76);
        if (auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient))) headerBits = c->HeaderBits();
    });
    // Intra, inter, skipped counts; best inter, best intra, non-skipped
    // inter SATD; inter, intra SATD; residual bits; inter, intra QP sums.
    EXPECT_EQ(words, (std::vector<uint32_t>{5 + 1023, 1024, 1032, 1021, 1020, 1022, 1031, 1030, 1019, 1026, 1025}));
    EXPECT_EQ(bits, headerBits);
    EXPECT_EQ(frame, 6u);
    EXPECT_EQ(type, 3u);
}

// CABAC: a picture whose bins pass 32/3 bins a byte of its slices plus
// 3072/32 a macroblock (4:2:0) asks the host for a 3-byte zero word per
// 32 bins over, and one more; at or under the limit, with the check off,
// or before the last row nothing is asked.
TEST(AvcPipe, TheCabacBinLimitAsksForZeroWords) {
    constexpr uint32_t kBytes = 3000, kMax = 32 * kBytes / 3 + 22 * 18 * 3072 / 32;
    struct Case {
        const char* name;
        uint32_t bins, row;
        bool off;
        uint32_t words;
    } cases[] = {{"at the limit", kMax, 18, false, 0},
                 {"10 over", kMax + 10, 18, false, 1},
                 {"32 over", kMax + 32, 18, false, 2},
                 {"check off", kMax + 32, 18, true, 0},
                 {"row 17 of 18", kMax + 32, 17, false, 0}};
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        uint32_t words = 99;
        rig.run([&](Flow& f) {
            auto* hdr = reinterpret_cast<uint8_t*>(kCodedHeaders);
            memset(hdr, 0, 184 + 536 * 4);
            gCabac = 1;
            gNoBinCheck = k.off;
            avcClient(f);
            gCabac = gNoBinCheck = 0;
            avcEncode(f, {0, 3, 2, -1, -1, 0, 0, 0, 0, false});
            regs.poke(0x12EA09C, k.bins);
            regs.poke(0x12EA114, k.row);
            finishPicture(f, regs, {0}, kBytes, false);
            words = orvoGet32(hdr, 68);
        });
        EXPECT_EQ(words, k.words) << k.name;
    }
}

// The pipe's statistics by rate-control context: a look-ahead picture's
// variance sum starts from its own pass's zero, whatever the other pass
// gathered; the adaptive B decision takes the CAVLC unit's intra count
// over its intra and inter counts.
TEST(AvcPipe, TheRunStatisticsByPassAndTheIntraShare) {
    constexpr uint32_t kMbs = 22 * 18, kVarSum = 0x1408000 + 4 * 68, kCavlc = 0x14C8000;
    {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::vector<uint32_t> average;
        rig.run([&](Flow& f) {
            avcClient(f);
            for (uint32_t frame = 0; frame < 3; ++frame) {
                uint8_t* m = f.command(CORVO_CMD_AVC_ENCODE, kClient, kOrvoCodecAvc, orvo_cmd::kAvcEncodeBytes);
                orvoPut32(m, orvo_cmd::kAvcFrameNumber, frame);
                orvoPut32(m, orvo_cmd::kAvcFrameType, 3);
                orvoPut32(m, orvo_cmd::kAvcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
                orvoPut32(m + kSlice, h264_slice::kSliceType, 2);
                orvoPut32(m + kPic + 4, 1804, frame ? 1 : 0);  // lookAheadPass: the second and third
                f.post(orvo_cmd::kAvcEncodeBytes);
                regs.poke(kVarSum, kMbs * (10 + 10 * frame));
                finishPicture(f, regs, {0}, 1000, false);
                average.push_back(orvoGet32(reinterpret_cast<uint8_t*>(kCodedHeaders), 172));
            }
        });
        EXPECT_EQ(average, (std::vector<uint32_t>{10, 20, 30}));
    }
    struct Case {
        uint32_t intra, inter, bFrames;
    } cases[] = {{90, 10, 0}, {10, 90, 1}};  // 90 %: no B frames; 10 %: one
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        uint32_t now = 99;
        rig.run([&](Flow& f) {
            gAdaptiveB = 1;
            avcClient(f);
            gAdaptiveB = 0;
            avcEncode(f, {0, 3, 2, -1, -1, 0, 0, 0, 0, false});
            finishPicture(f, regs, {0}, 1000, false);
            avcEncode(f, {1, 1, 0, 0, -1, kStore0, 0, 0, 0, false});
            regs.poke(kCavlc + 4 * 23, k.intra);
            regs.poke(kCavlc + 4 * 24, k.inter);
            finishPicture(f, regs, {0}, 1000, false);
            if (auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient)))
                now = c->AdaptiveBFrames().currentBFrames;
        });
        EXPECT_EQ(now, k.bFrames) << k.intra;
    }
}

// The stage ahead of the pipe sets each new picture up (its frame type,
// its references from the stage's picture buffer) and the rate accounting
// takes the slice types it set up, in order: an IDR and two P pictures are
// counted one intra and two P. A P first picture is an IDR to the stage
// as to the pipe, and a P picture's search takes its reference.
TEST(AvcPipe, TheRateAccountingTakesTheStagesSliceTypes) {
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t firstType;
        std::vector<uint32_t> counts;  // P, B, intra
    } cases[] = {{"IDR first", 2, 3, {2, 0, 1}}, {"P first", 2, 1, {2, 0, 1}}, {"in-pipe search", 1, 3, {2, 0, 1}}};
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::vector<uint32_t> counts(3), stageMode, stageControl;
        rig.run([&](Flow& f) {
            gStageRc = k.mode;
            avcClient(f);
            gStageRc = 0;
            auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            for (uint32_t frame = 0; frame < 3; ++frame) {
                avcEncode(f, {frame, frame ? 1 : k.firstType, 2, -1, -1, kStore0, 0, 0, 0, false});
                stageMode.push_back(regs.reg(0x1110110) >> 4 & 3);
                stageControl.push_back(regs.reg(0x11205C0) & 1);
                finishPicture(f, regs, {0}, 1000, false);
            }
            EXPECT_EQ(c->SliceTypeHistory().pictures, k.mode == 2 ? 3u : 0u) << k.name;  // the stage set each up
            const CRateControl* rc = c->RateController();
            ASSERT_NE(rc, nullptr);
            for (uint32_t cls = 0; cls < 3; ++cls)
                for (uint32_t slot = 0; slot < 3; ++slot) counts[cls] += rc->ctx().classSlotCounts[cls][slot];
        });
        EXPECT_EQ(stageMode, (std::vector<uint32_t>{2, 0, 0})) << k.name;  // slice types I, P, P
        EXPECT_EQ(stageControl, (std::vector<uint32_t>{0, 1, 1})) << k.name;
        EXPECT_EQ(counts, k.counts) << k.name;
    }
}

// A search stage of its own leaves each picture the sums of its result
// channels' progress; the pipe's result channels take them as their
// offsets. The in-pipe search starts them at 0.
TEST(AvcPipe, AStagesResultOffsetsReachThePipesResultChannels) {
    for (uint8_t mode : {2, 1}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::vector<uint32_t> offsets;
        rig.run([&](Flow& f) {
            gStageRc = mode;
            avcClient(f);
            gStageRc = 0;
            avcEncode(f, {0, 3, 2, -1, -1, kStore0, 0, 0, 0, false});
            for (uint32_t k = 0; k < 8; ++k) regs.poke(0x1130054 + 0x40 * k, 100 + k);
            regs.poke(0x112012C, 19u << 16);
            f.hardware(5);
            for (uint32_t j = 0; j < 8; ++j) offsets.push_back(regs.reg(0x11206D4 + 0x40 * j));
        });
        std::vector<uint32_t> want(8, 0);
        if (mode == 2)
            for (uint32_t j = 0; j < 8; ++j) want[j] = 100 + j;
        EXPECT_EQ(offsets, want) << "mode " << int{mode};
    }
}

// With the CAVLC estimate every pipe run is accounted: an IDR coded in two
// runs of 8 and 10 rows counts twice as intra, and the P pictures after it
// still take their own slice types.
TEST(AvcPipe, ARunOfAPictureKeepsItsSliceTypeForTheAccounting) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    std::vector<std::vector<uint32_t>> counts;  // P, B, intra after each picture
    rig.run([&](Flow& f) {
        gStageRc = 3;
        avcClient(f);
        gStageRc = 0;
        auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        avcEncode(f, {0, 3, 2, -1, -1, kStore0, 0, 8, 0, false});
        regs.poke(0x112012C, 7u << 16);
        f.hardware(5);
        regs.poke(0x112002C, 7u << 16);
        f.hardware(0);
        regs.poke(0x12EA0B4, 0);
        regs.poke(0x12EA0F8, 1);
        regs.poke(0x12EA098, 500);
        regs.poke(0x12EA08C, 0);
        f.hardware(1);
        const CRateControl* rc = c->RateController();
        ASSERT_NE(rc, nullptr);
        auto count = [&] {
            std::vector<uint32_t> n(3);
            for (uint32_t cls = 0; cls < 3; ++cls)
                for (uint32_t slot = 0; slot < 3; ++slot) n[cls] += rc->ctx().classSlotCounts[cls][slot];
            counts.push_back(n);
        };
        finishPicture(f, regs, {0}, 1000, false);
        count();
        for (uint32_t frame = 1; frame < 3; ++frame) {
            avcEncode(f, {frame, 1, 0, -1, -1, kStore0, 0, 0, 0, false});
            finishPicture(f, regs, {0}, 1000, false);
            count();
        }
        EXPECT_EQ(c->PipeState().encodeOrder, 3u);
    });
    EXPECT_EQ(counts, (std::vector<std::vector<uint32_t>>{{0, 0, 2}, {1, 0, 2}, {2, 0, 2}}));
}

// The blocks the chroma reconstruction unit left out of a picture (its
// word 37) reach rate control with the next picture's frame information,
// through the pipe's picture buffer and the stage's alike, each the count
// of the pictures' own look-ahead pass.
TEST(AvcPipe, TheExcludedBlocksReachRateControl) {
    for (auto [mode, pass] : {std::pair<uint8_t, uint32_t>{1, 0}, {2, 0}, {1, 1}, {2, 1}}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        uint32_t excluded = 0;
        rig.run([&](Flow& f) {
            gStageRc = mode;
            gPass = pass;
            avcClient(f);
            gStageRc = 0;
            auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            avcEncode(f, {0, 3, 2, -1, -1, kStore0, 0, 0, 0, false});
            regs.poke(0x14A8000 + 4 * 37, 40);
            finishPicture(f, regs, {0}, 1000, false);
            avcEncode(f, {1, 1, 0, -1, -1, kStore0, 0, 0, 0, false});
            gPass = 0;
            // The picture buffers hand it to the first rate-control context.
            if (const CRateControl* rc = c->RateController()) excluded = rc->contexts[0].excludedBlockCount;
        });
        EXPECT_EQ(excluded, 40u) << int{mode} << " pass " << pass;
    }
}

// Each look-ahead pass keeps its own previous QP: a look-ahead picture
// after a final-pass one compares with the look-ahead pass's last QP
// (none yet), not with the final-pass picture's.
TEST(AvcPipe, EachPassKeepsItsOwnPreviousQp) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    uint32_t qp0 = 0, previous1 = 0xFF;
    rig.run([&](Flow& f) {
        gStageRc = 1;
        avcClient(f);
        gStageRc = 0;
        auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        avcEncode(f, {0, 3, 2, -1, -1, kStore0, 0, 0, 0, false});
        qp0 = c->PipeState().qp;
        finishPicture(f, regs, {0}, 1000, false);
        gPass = 1;
        avcEncode(f, {0, 3, 2, -1, -1, kStore0, 0, 0, 0, false});
        gPass = 0;
        previous1 = c->PipeState().prevQp[1];
    });
    EXPECT_GT(qp0, 0u);
    EXPECT_EQ(previous1, 0u);
}

// A packed source 280 lines high (18 macroblock rows): the search reads
// its 352 x 280 samples, not the 288 lines of whole macroblocks.
TEST(AvcPipe, ThePackedSourceSearchReadsTheSourcesOwnLines) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    rig.run([&](Flow& f) {
        gHeight = 280;
        avcClient(f);
        gHeight = 288;
        uint8_t* m = f.command(CORVO_CMD_AVC_ENCODE, kClient, kOrvoCodecAvc, orvo_cmd::kAvcEncodeBytes);
        orvoPut32(m, orvo_cmd::kAvcFrameType, 3);
        orvoPut32(m, orvo_cmd::kAvcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
        orvoPut32(m + kSlice, h264_slice::kSliceType, 2);
        m[kPic + 4 + 1819] = 1;  // srcPacked
        f.post(orvo_cmd::kAvcEncodeBytes);
    });
    EXPECT_EQ(regs.reg(0x1120124), 352u);
    EXPECT_EQ(regs.reg(0x1120128), 280u);
    EXPECT_EQ(regs.reg(0x1120118), 0x72005u);
}

// With micro-CPUs the CAVLC unit gets the picture's header: rev(NAL byte)
// in word 0, its length in bits in word 1, the reversed bytes from word 2.
TEST(AvcPipe, TheCavlcUnitGetsTheHeader) {
    Picture idr{0, 3, 2, -1, -1, 0, 0, 0, 0, false};
    idr.header = true;
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    uint32_t bits = 0;
    uint8_t first[2] = {};
    rig.run([&](Flow& f) {
        avcClient(f, true);
        auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        avcEncode(f, idr);
        const sAvcPipeContext* p = c->PipeState().ctx[0];
        ASSERT_NE(p, nullptr);
        bits = orvoGet32(p->slice, h264_slice::kHeaderLen);
        memcpy(first, p->slice + h264_slice::kHeaderData, 2);
    });
    EXPECT_EQ(regs.reg(0x14C8000), 0xA6u);
    EXPECT_GT(bits, 0u);
    EXPECT_EQ(regs.reg(0x14C8004), bits);
    EXPECT_EQ(regs.reg(0x14C8008) & 0xFFFF, uint32_t{AvcBitReverse(first[0])} | uint32_t{AvcBitReverse(first[1])} << 8);
}

// The programming's writes from `from` to the stages' start (0x12BA080).
std::string programmingTrace(const sim::RegisterFile& regs, size_t from) {
    std::string t;
    char line[32];
    for (size_t i = from; i < regs.log().size(); ++i) {
        const auto& a = regs.log()[i];
        if (!a.write) continue;
        snprintf(line, sizeof line, "%07llx %08x\n", static_cast<unsigned long long>(a.offset), a.value);
        t += line;
        if (a.offset == 0x12BA080 && a.value == 3) break;
    }
    return t;
}

// The micro-CPU blocks' words that are not zero, unit by unit.
std::string unitBlocks(const sim::RegisterFile& regs) {
    struct Unit {
        uint32_t base, words;
    } units[] = {{0x1408000, 156}, {0x1428000, 588}, {0x1448000, 474}, {0x1468000, 620},
                 {0x1488000, 159}, {0x14A8000, 403}, {0x14C8000, 316}};
    std::string t;
    char line[32];
    for (const Unit& u : units)
        for (uint32_t w = 0; w < u.words; ++w)
            if (const uint32_t v = regs.reg(u.base + 4 * w)) {
                snprintf(line, sizeof line, "%07x %08x\n", u.base + 4 * w, v);
                t += line;
            }
    return t;
}

// Compares with a trace kept in encoder/tests/golden (ENCOVO_GOLDEN_WRITE=1
// writes it instead).
void expectGolden(const std::string& trace, const char* name) {
    const std::string path = std::string(ENCOVO_GOLDEN_DIR) + "/" + name;
    if (getenv("ENCOVO_GOLDEN_WRITE")) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f) << path;
        fputs(trace.c_str(), f);
        fclose(f);
        return;
    }
    std::string want;
    if (FILE* f = fopen(path.c_str(), "r")) {
        for (int c; (c = fgetc(f)) != EOF;) want += static_cast<char>(c);
        fclose(f);
    }
    ASSERT_FALSE(want.empty()) << path;
    EXPECT_EQ(trace, want) << name;
}

// Golden traces of an IDR's and a P picture's programming, and the P
// picture's micro-CPU blocks (firmware headers, micro-CPUs in use).
TEST(AvcPipe, GoldenTracesOfTheProgrammingAndTheUnitsBlocks) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    size_t at[2] = {};
    std::string blocks;
    rig.run([&](Flow& f) {
        avcClient(f, true);
        Picture idr{0, 3, 2, -1, -1, 0, 0, 16, 0, false};
        idr.header = true;
        at[0] = regs.log().size();
        avcEncode(f, idr);
        finishPicture(f, regs, {0}, 4000, false);
        Picture p{1, 1, 0, 0, -1, kStore0, 2, 16, 0, false};
        p.header = true;
        at[1] = regs.log().size();
        avcEncode(f, p);
        blocks = unitBlocks(regs);
    });
    expectGolden(programmingTrace(regs, at[0]), "avc_setpipe_idr.txt");
    expectGolden(programmingTrace(regs, at[1]), "avc_setpipe_p.txt");
    expectGolden(blocks, "avc_units_p.txt");
}

// Static-area mode 2: the controller holds one task with the stream's map
// shape, kept across a second initialisation; other modes hold none.
TEST(AvcPipe, StaticAreaModeTwoHoldsOneTaskAcrossInitialisations) {
    const void* first = nullptr;
    const void* second = nullptr;
    bool none = false;
    uint32_t w = 0, h = 0, words = 0;
    {
        FlowRig rig;
        rig.run([&](Flow& f) {
            gStaticAreas = 2;
            avcClient(f);
            auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            first = c->StaticAreaWorker();
            avcClient(f);
            c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            second = c->StaticAreaWorker();
            if (const sStaticAreaWorker* s = c->StaticAreaWorker()) {
                w = s->params.mapWidthMbs;
                h = s->params.mapHeightMbs;
                words = s->params.mapWordsPerRow;
            }
            gStaticAreas = 0;
        });
    }
    {
        FlowRig plain;
        plain.run([&](Flow& f) {
            avcClient(f);
            auto* c = static_cast<CAVCController*>(f.orvo->ClientController(kClient));
            none = c && !c->StaticAreaWorker();
        });
    }
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(w, 22u);
    EXPECT_EQ(h, 18u);
    EXPECT_EQ(words, 1u);
    EXPECT_TRUE(none);
}

// Static-area mode 3: each picture's own mode. Mode 1 restarts the
// counts, each picture folds its cbp0 map in, and the header counts the
// macroblocks static in all three samples; mode 2 computes the map into
// the lower-QP registers with the host's step, none when the map flags
// more than the host's share.
TEST(AvcPipe, StaticAreaModeThreeFollowsThePicturesOwnMode) {
    struct Case {
        uint32_t share, hostStep, step;
    } cases[] = {{100, 5, 5}, {50, 5, 0}, {100, 0x10000, 0x10000}};
    std::vector<std::vector<uint32_t>> thresholds;
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::vector<uint32_t> zeroBlocks;
        uint32_t count = 0;
        rig.run([&](Flow& f) {
            auto* hdr = reinterpret_cast<uint8_t*>(kCodedHeaders);
            gStaticAreas = 3;
            avcClient(f, true);
            gStaticAreas = 0;
            for (uint32_t frame = 0; frame < 4; ++frame) {
                memset(hdr, 0, 137464);
                uint8_t* m = f.command(CORVO_CMD_AVC_ENCODE, kClient, kOrvoCodecAvc, orvo_cmd::kAvcEncodeBytes);
                orvoPut32(m, orvo_cmd::kAvcFrameNumber, frame);
                orvoPut32(m, orvo_cmd::kAvcFrameType, 3);
                orvoPut32(m, orvo_cmd::kAvcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
                orvoPut32(m + kSlice, h264_slice::kSliceType, 2);
                uint8_t* rc = m + kPic + 4;
                orvoPut32(rc, 1756, frame == 0 ? 1 : frame == 3 ? 2 : 0);
                orvoPut32(rc, 1780, 3);           // count the cells static in all three
                orvoPut32(rc, 1624, 0xFFFFFFFF);  // the controller's own average variance
                for (auto [at, v] :
                     {std::pair{1760u, 0u}, {1764u, 7u}, {1768u, k.hostStep}, {1772u, 2u}, {1776u, k.share}})
                    orvoPut32(rc, at, v);
                f.post(orvo_cmd::kAvcEncodeBytes);
                for (uint32_t r = 0; r < 18; ++r) regs.poke(0x14A80AC + 4 * r, 0x3FFFFF);  // every macroblock
                finishPicture(f, regs, {0}, 1000, false);
                zeroBlocks.push_back(orvoGet32(hdr, 137408));
                count = orvoGet32(hdr, 137412);
            }
            thresholds.emplace_back();
            for (uint32_t i = 86; i < 110; ++i) thresholds.back().push_back(regs.reg(0x1408000 + 4 * i));
        });
        // Frame 2 holds the third sample; frame 3's map restarts them.
        EXPECT_EQ(zeroBlocks, (std::vector<uint32_t>{0, 0, 22 * 18, 0})) << k.share;
        EXPECT_EQ(count, 22u * 18) << k.share;
        EXPECT_EQ(regs.reg(0x1428930), 0x3FFFFFu) << k.share;
        EXPECT_EQ(regs.reg(0x1428930 + 4 * 17), 0x3FFFFFu) << k.share;
        EXPECT_EQ((std::vector<uint32_t>{regs.reg(0x1428000 + 4 * 583), regs.reg(0x1428000 + 4 * 584),
                                         regs.reg(0x1428000 + 4 * 586)}),
                  (std::vector<uint32_t>{7, 2, k.step}))
            << k.share;
    }
    // The step weighs the thresholds, as level 8 at most: a step of 5 and
    // one of 65536 give the same, no step another.
    ASSERT_EQ(thresholds.size(), 3u);
    EXPECT_EQ(thresholds[0], thresholds[2]);
    EXPECT_NE(thresholds[0], thresholds[1]);
}

}  // namespace
}  // namespace enctest
