// The HEVC controller's pipe start on the flow controller: an encode
// command reaches its pipe context, and a refused RPS block marks the
// picture failed.
#include <gtest/gtest.h>

#include <string.h>

#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/hevc/hevc_pipe_start.h"
#include "encoder/hevc/hevc_rps.h"
#include "encoder/ratecontrol/rate_control.h"
#include "encoder/hardware/mapped_memory.h"
#include "framework/environment/platform_environment.h"
#include "flow_rig.h"

namespace enctest {
namespace {

constexpr uint32_t kClient = 1;
uint32_t gClient = kClient;      // the client hevcClient and encode speak for
uint32_t gLog2PocLsbMinus4 = 4;  // LSBs of 8 bits
uint8_t gFastSim = 1, gUseMcpu = 0;
// The encode command's layout, the test's own.
constexpr uint32_t kSlice = 24, kSliceRowMap = kSlice + 1096, kRpsBlock = 23908, kFrameInfo = 20864 + 2336, kRects = 40,
                   kNumRects = 680;

// A 1920x1080 stream whose sequence has two short-term sets.
void hevcClient(Flow& f, uint32_t rcFlag = 0, uint8_t keyFrameMode = 0, uint32_t transfer = 0, uint8_t fixedP = 0,
                uint16_t hierPLayers = 0, void (*more)(uint8_t* videoParams) = nullptr) {
    uint8_t* m = f.command(CORVO_CMD_CONFIG, gClient, kOrvoCodecHevc, orvo_cmd::kConfigBytes);
    m[orvo_cmd::kFastSim] = gFastSim;  // the pipe does not wait for the low-resolution stage
    m[orvo_cmd::kUseMcpu] = gUseMcpu;
    f.post(orvo_cmd::kConfigBytes);
    m = f.command(CORVO_CMD_HEVC_INIT, gClient, kOrvoCodecHevc, orvo_cmd::kHevcInitBytes);
    uint8_t* vp = m + orvo_cmd::kPayload;
    orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kWidth, 1920);
    orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kHeight, 1080);
    orvoPut32(vp, 0, 1920);  // ui32Width, ui32Height
    orvoPut32(vp, 4, 1080);
    orvoPut32(vp, orvo_init::kHevcSps + 580, 60);  // in coding tree blocks
    orvoPut32(vp, orvo_init::kHevcSps + 584, 34);
    for (uint32_t i = 0; i < 5; ++i) orvoPut32(vp, 592 + 4 * i, 1u << 20);  // the outputs' sizes
    orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kLog2MaxPocLsb, gLog2PocLsbMinus4);
    orvoPut32(vp, orvo_init::kHevcRps + hevc_rps::kNumShortTerm, 2);
    orvoPut32(m, orvo_cmd::kRcFlag, rcFlag);
    vp[28] = keyFrameMode;
    if (transfer) orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kBitDepthLuma, 2);  // 10 bits
    orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kTransfer, transfer);
    vp[11415] = fixedP;  // bFixedPRps
    orvoPut16(vp, 11348, hierPLayers);
    orvoPut32(vp, orvo_init::kHevcPps + hevc_pps::kInitQp, static_cast<uint32_t>(-4));  // init_qp_minus26
    orvoPut32(vp, 11376, 1000000);                                                      // ui32Bitrate
    orvoPut32(vp, 11400, 30);                                                           // ui32ExpectedFrameRate
    if (more) more(vp);
    f.post(orvo_cmd::kHevcInitBytes);
}

// A host-managed IDR's slices carry an IDR NAL unit type (IDR_N_LP).
void idrNalType(uint8_t* m, uint32_t type) {
    if (type == 3) orvoPut32(m, kSlice + hevc_slice::kNalUnitType, 20);
}

void encode(Flow& f, uint32_t frame, uint32_t rpsIndex, uint32_t type = 3, uint32_t temporalId = 0,
            int32_t qpDelta = 0) {
    uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, gClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
    hevcSliceBuffers(m);
    orvoPut32(m, orvo_cmd::kHevcFrameNumber, frame);
    orvoPut32(m, orvo_cmd::kHevcFrameType, type);
    idrNalType(m, type);
    orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
    orvoPut32(m, kRpsBlock + hevc_rps_block::kShort + hevc_rps_block::kIdx, rpsIndex);
    m[kSliceRowMap + 33] = 2;  // three slices
    orvoPut32(m, kSlice + 2400, temporalId);
    orvoPut32(m, kSlice + 1056, static_cast<uint32_t>(qpDelta));  // slice_qp_delta
    // One region: 480,540 960x270 of the picture.
    uint8_t* r = m + kFrameInfo + kRects;
    for (auto [at, v] : {std::pair{12u, 100u}, {16u, 25u}, {20u, 50u}, {24u, 50u}, {28u, 25u}}) orvoPut32(r, at, v);
    orvoPut32(m, kFrameInfo + kNumRects, 1);
    f.post(orvo_cmd::kEncodeBytes);
}

// The writes to `offset` of the pipe reset alone: those before the
// programming's first write (the pipe's enable).
std::vector<uint32_t> resetWrites(const sim::RegisterFile& regs, uint64_t offset) {
    std::vector<uint32_t> v;
    for (const auto& a : regs.log()) {
        if (a.write && a.offset == 0x1110150) break;
        if (a.write && a.offset == offset) v.push_back(a.value);
    }
    return v;
}

// The hardware's part of one whole 1080-line picture: the in-pipe
// search, the pipe and the transcoder reach its last rows.
void finishPicture(Flow& f, sim::RegisterFile& regs) {
    regs.poke(0x112012C, 67u << 16);  // the search's last row
    regs.poke(0x112002C, 66u << 16);  // the pipe's last row pair
    regs.poke(0x13F0484, 34);         // the transcoder's rows
    f.hardware(5);
    f.hardware(3);
    f.hardware(4);
}

// One picture per run: the pipe holds it, as no pipe done follows here.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What both codec controllers share: the commands without a meaning, the
// two stop registers, the transcode error (a log line, no reset) and the
// reset pulse of bits 9, 7 and 8.
TEST(HevcController, CommandsStopsAndTheResetPulse) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    std::vector<int> invalid;
    std::vector<size_t> stopWrites;
    size_t resetWritesAfterError = 1, errorLines = 0, invalidLines = 0;
    std::vector<uint32_t> pulse;
    rig.run([&](Flow& f) {
        hevcClient(f);
        auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        fwtest::gPrinted.clear();
        for (unsigned long id : {4ul, 9ul}) invalid.push_back(c->CmdProcessor(id, 0, 0, nullptr));
        invalidLines = count(fwtest::gPrinted, "invalid encoding command\n");
        const size_t resets = r.writes(CORVOCommonController::kBlockReset).size();
        c->TranscodeError(-1);
        errorLines = count(fwtest::gPrinted, "get transcode error\n");
        resetWritesAfterError = r.writes(CORVOCommonController::kBlockReset).size() - resets;
        for (int which : {5, 2, 0}) {
            c->Stop(which);
            stopWrites.push_back(r.writes(CORVOCommonController::kPipeStop2).size());
            stopWrites.push_back(r.writes(CORVOCommonController::kPipeStop).size());
        }
        const size_t before = r.writes(CORVOCommonController::kBlockReset).size();
        c->Reset(-1);  // the pulse, then the pipe's and the transcoders' resets
        const std::vector<uint32_t> all = r.writes(CORVOCommonController::kBlockReset);
        ASSERT_GE(all.size(), before + 6);
        pulse.assign(all.begin() + long(before), all.begin() + long(before) + 6);
    });
    EXPECT_EQ(invalid, (std::vector<int>{0, 0}));
    EXPECT_EQ(invalidLines, 2u);
    EXPECT_EQ(errorLines, 1u);
    EXPECT_EQ(resetWritesAfterError, 0u);
    // Stop(5) writes nothing, Stop(2) the second register, Stop(0) the first.
    const size_t s2 = stopWrites[0], s1 = stopWrites[1];
    EXPECT_EQ(stopWrites, (std::vector<size_t>{s2, s1, s2 + 1, s1, s2 + 1, s1 + 1}));
    EXPECT_EQ(pulse, (std::vector<uint32_t>{1u << 9, 0, 1u << 7, 0, 1u << 8, 0}));
}

TEST(HevcPipe, AnEncodeReachesItsPipeContextAndABadRpsBlockFailsIt) {
    struct Case {
        uint32_t rpsIndex;
        bool failed;
        uint32_t slices;
    } cases[] = {{1, false, 3}, {3, true, 0}};  // 3 is past the two sets and the own one
    for (const Case& k : cases) {
        FlowRig rig;
        bool started = false, failed = !k.failed;
        uint32_t slices = 99, frame = 0, qp = 0;
        std::optional<uint32_t> encodeStatus;
        rig.run([&](Flow& f) {
            hevcClient(f);
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            encode(f, 5, k.rpsIndex);
            const sHevcPipeState& s = c->PipeState();
            const uint32_t ctx = s.ctx[0] ? 0 : 1;
            started = s.ctx[ctx] != nullptr;
            if (!started) return;
            failed = c->PipeFailed(ctx);
            slices = s.sliceCount;
            frame = orvoGet32(s.ctx[ctx]->frameInfo, 0);
            qp = s.qp;
            for (const Note& n : f.notes())
                if (n.id == CORVO_CMD_ENCODE_DONE) encodeStatus = n.status;
        });
        ASSERT_TRUE(started) << k.rpsIndex;
        EXPECT_EQ(failed, k.failed) << k.rpsIndex;
        EXPECT_EQ(slices, k.slices) << k.rpsIndex;
        EXPECT_EQ(frame, 5u);
        // A sound picture runs from row 0 over the picture's 68 rows in
        // context 0, kicked; a refused one never reaches the pipe and its
        // frame ends failed.
        sim::RegisterFile& regs = rig.board.regs();
        const std::vector<uint32_t> run = {regs.reg(0x1110114), regs.reg(0x1110118), regs.reg(0x1110120),
                                           regs.reg(0x111011C), regs.reg(0x1150100)};
        const std::vector<uint32_t> expected =
            k.failed ? std::vector<uint32_t>{0, 0, 0, 0, 0} : std::vector<uint32_t>{0, 68, 1, 1, 3};
        EXPECT_EQ(run, expected);
        if (!k.failed) {
            // 1920x1080 is 120 by 68 units; every stage walks rows 0-67,
            // the search stage's fields 11 bits wide.
            const std::vector<uint32_t> geometry = {regs.reg(0x1110004), regs.reg(0x1110008), regs.reg(0x11E0004),
                                                    regs.reg(0x1110108), regs.reg(0x1190108), regs.reg(0x11E0108),
                                                    regs.reg(0x1150104), regs.reg(0x111010C), regs.reg(0x119010C),
                                                    regs.reg(0x11E010C), regs.reg(0x1150108), regs.reg(0x1110150)};
            const std::vector<uint32_t> wanted = {
                68u << 16 | 120, 68u << 16 | 120, 68u << 16 | 120, 0, 0, 0, 0, 68, 68, 68, 68, 1};
            EXPECT_EQ(geometry, wanted);
            // An 8-bit picture wider than 191 whose sequence leaves the
            // chroma format 0; the QP in bits 20-25 of the mode decision's
            // word.
            EXPECT_EQ(regs.reg(0x1110000) & 0xCFF, 0x51u);
            EXPECT_EQ(regs.reg(0x1190268) >> 20, qp);
        }
        EXPECT_EQ(encodeStatus, k.failed ? std::optional<uint32_t>{NOTIFY_STATUS_FAILED} : std::nullopt);
    }
}

// Static-area mode 1 on the units: an IDR and four P pictures sample the
// cbp0 map (every block static); the P picture after three samples sends
// the map it computes (all 120 cells of the 67 whole visible rows) and
// marks it for the units; the next picture hands the motion search the
// map's first row and its border masks. The next map's step grows by 4
// when none of the map's blocks kept residual, and stays when all did; a
// later intra picture sends the map again with the step grown once more.
TEST(HevcPipe, StaticAreaModeOneSendsItsMapAndItsBorder) {
    // With data-rate limits the step stops at the cap of the pictures' start
    // QP, 26 + init_qp_minus26 (-4) + slice_qp_delta: 5 for 28 to 31, 3 for
    // 36 to 39. With an intra period of 4 the fifth picture is the first of
    // a period, whose step does not grow: only the eighth's does.
    struct Case {
        uint32_t coded, step, intraStep;
        bool limits = false;
        int32_t qpDelta = 0;
        uint32_t period = 0;
    } cases[] = {{0, 4, 8}, {120 * 67, 0, 0}, {0, 3, 3, true, 14}, {0, 4, 5, true, 8}, {0, 0, 4, false, 0, 4}};
    static Case gCase;
    for (const Case& k : cases) {
        gCase = k;
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::vector<uint32_t> sent, border;
        uint32_t stateAtMap = 9, stateAfter = 9, limit = 0, step = 99, intraState = 9, intraStep = 99;
        rig.run([&](Flow& f) {
            gUseMcpu = 1;
            hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
                orvoPut32(vp, 11424, 1);             // eStaticAreasLowQpSel
                vp[11408] = 1;                       // bEnableQPMod
                vp[11370] = gCase.limits;            // bDataRateLimits
                orvoPut32(vp, 11380, gCase.period);  // ui32IdrPeriod
            });
            gUseMcpu = 0;
            for (uint32_t frame = 0; frame < 9; ++frame) {
                encode(f, frame, frame ? 1 : 0, frame % 8 ? 1 : 3, 0, k.qpDelta);
                if (frame == 4) {
                    stateAtMap = regs.reg(0x1428000 + 100);
                    limit = regs.reg(0x1428000 + 112);
                    for (uint32_t i : {0u, 3u, 4u * 66, 4u * 66 + 3}) sent.push_back(regs.reg(0x1428468 + 4 * i));
                }
                if (frame == 5) {
                    stateAfter = regs.reg(0x1428000 + 100);
                    for (uint32_t at : {1064u, 1076u, 1096u, 1100u, 1104u, 1108u, 1116u})
                        border.push_back(regs.reg(0x1428000 + at));
                }
                if (frame == 7) step = regs.reg(0x1428000 + 108);
                if (frame == 8) {
                    intraState = regs.reg(0x1428000 + 100);
                    intraStep = regs.reg(0x1428000 + 108);
                    break;
                }
                for (uint32_t i = 0; i < 68 * 4; ++i) regs.poke(0x1508D04 + 4 * i, 0xFFFFFFFF);
                regs.poke(0x1508010, k.coded);  // lower-QP blocks that kept residual
                finishPicture(f, regs);
            }
        });
        EXPECT_EQ(stateAtMap, 1u);
        EXPECT_EQ(limit, 63u);  // no rate control
        EXPECT_EQ(sent, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFF}));
        EXPECT_EQ(stateAfter, 0u);
        // First row's first and fourth word; rows 0-66 in both masks.
        EXPECT_EQ(border, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7, 0xFFFFFFFF, 0x7}));
        EXPECT_EQ(step, k.step) << k.coded;
        EXPECT_EQ(intraState, 1u) << k.coded;
        EXPECT_EQ(intraStep, k.intraStep) << k.coded;
    }
}

// Two clients take turns on the pipe, client 0 and client 1: with static
// areas each picture saves the other client's block statistics (the 3264
// bytes after the reconstruction's block) and brings back its own, zero
// before its first; a client without static areas leaves them standing.
TEST(HevcPipe, StaticAreaClientsTakeTurnsWithTheirBlockStatistics) {
    constexpr uint32_t kStats = 0x1508000 + 68, kWords = 3264 / 4, kLast = kWords - 1;
    struct Case {
        const char* name;
        bool secondStatic;
        std::vector<uint32_t> seen;  // first and last word as each picture starts
    } cases[] = {
        {"both with static areas", true, {0, 0, 0, 0, 0x10000, 0x10000 + kLast, 0x20000, 0x20000 + kLast}},
        {"the second without",
         false,
         {0, 0, 0x10000, 0x10000 + kLast, 0x10000, 0x10000 + kLast, 0x11000, 0x11000 + kLast}},
    };
    static bool gStatic;
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::vector<uint32_t> seen;
        auto stats = [&](uint32_t v) {
            for (uint32_t i = 0; i < kWords; ++i) regs.poke(kStats + 4 * i, v + i);
        };
        rig.run([&](Flow& f) {
            gUseMcpu = 1;
            for (uint32_t client : {0u, 1u}) {
                gClient = client;
                gStatic = client == 0 || k.secondStatic;
                hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
                    orvoPut32(vp, 11424, gStatic);  // eStaticAreasLowQpSel
                    vp[11408] = 1;                  // bEnableQPMod
                });
            }
            gUseMcpu = 0;
            for (uint32_t frame = 0; frame < 2; ++frame)
                for (uint32_t client : {0u, 1u}) {
                    gClient = client;
                    encode(f, frame, frame ? 1 : 0, frame ? 1 : 3);
                    seen.push_back(regs.reg(kStats));
                    seen.push_back(regs.reg(kStats + 4 * kLast));
                    // What a static client's run leaves.
                    if (client == 0 || k.secondStatic) stats((client + 1) * 0x10000 + frame * 0x1000);
                    finishPicture(f, regs);
                }
            gClient = kClient;
        });
        EXPECT_EQ(seen, k.seen) << k.name;
    }
}

// In static-area mode 2 the reconstruction's block word 12 is 0 on the
// pictures whose sampling counter stands at 3 or 7, 1 on all others.
TEST(HevcPipe, StaticAreaModeTwoMarksTheReconstructionsSamplingPictures) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    std::vector<uint32_t> counters, words;
    rig.run([&](Flow& f) {
        gUseMcpu = 1;
        hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
            orvoPut32(vp, 11424, 2);  // eStaticAreasLowQpSel
            vp[11408] = 1;            // bEnableQPMod
        });
        gUseMcpu = 0;
        auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        for (uint32_t frame = 0; frame < 10; ++frame) {
            counters.push_back(c->StaticAreaState().counter);
            encode(f, frame, frame ? 1 : 0, frame ? 1 : 3);
            words.push_back(regs.reg(0x1508000 + 12));
            regs.poke(0x1508000 + 12, 99);
            finishPicture(f, regs);
        }
    });
    ASSERT_EQ(words.size(), counters.size());
    bool sampled = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const bool at = counters[i] == 3 || counters[i] == 7;
        sampled = sampled || at;
        EXPECT_EQ(words[i], at ? 0u : 1u) << "picture " << i << " counter " << counters[i];
    }
    EXPECT_TRUE(sampled);  // the stream reaches a sampling picture
}

// The adaptive B decision keeps its count through motion while the
// lower-QP blocks of the static-area map are at least a third of its
// measured blocks; without such blocks the motion turns B frames off,
// unless the motion weight makes it small: 9000 over a weight of 1000 is
// 9 a block each way, below both limits.
TEST(HevcPipe, StaticAreaBlocksHoldTheAdaptiveBCount) {
    struct Case {
        uint32_t flags, weight, bFrames;
    } cases[] = {{0xFFFFFFFF, 100, 2}, {0, 100, 0}, {0, 1000, 2}};
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        uint32_t before = 99, after = 99;
        rig.run([&](Flow& f) {
            gUseMcpu = 1;
            hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
                orvoPut32(vp, 24, 2);     // BFrames
                vp[29] = 1;               // bAdaptiveBFrames
                orvoPut32(vp, 11424, 1);  // eStaticAreasLowQpSel
                vp[11408] = 1;            // bEnableQPMod
            });
            gUseMcpu = 0;
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            for (uint32_t frame = 0; frame < 6; ++frame) {
                encode(f, frame, frame ? 1 : 0, frame ? 1 : 3);
                for (uint32_t i = 0; i < 68 * 4; ++i) regs.poke(0x1508D04 + 4 * i, k.flags);
                if (frame == 5) {
                    // Motion sums of 9000 over a weight of 100 each way:
                    // above the limits of 17 and 26; 200 measured blocks.
                    for (auto [at, v] : {std::pair{0x1144u, k.weight},
                                         {0x1148u, 9000u},
                                         {0x114Cu, 9000u},
                                         {0x119Cu, 100u},
                                         {0x11A0u, 100u}})
                        regs.poke(0x1508000 + at, v);
                    before = c->AdaptiveBFrames().currentBFrames;
                }
                finishPicture(f, regs);
            }
            after = c->AdaptiveBFrames().currentBFrames;
        });
        EXPECT_EQ(before, 2u) << k.flags << " " << k.weight;
        EXPECT_EQ(after, k.bFrames) << k.flags << " " << k.weight;
    }
}

// Regions grow by a fifth in a 10-bit PQ stream unless its P pictures
// keep a fixed reference set.
TEST(HevcPipe, RegionsGrowInATenBitPqStream) {
    struct Case {
        uint32_t transfer;
        uint8_t fixedP;
        int32_t width;
    } cases[] = {{18, 0, 85}, {1, 0, 61}, {18, 1, 61}};
    for (const Case& k : cases) {
        FlowRig rig;
        uint32_t count = 0;
        int32_t width = 0;
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, k.transfer, k.fixedP);
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            encode(f, 0, 1);
            count = c->PipeState().numRects;
            width = c->PipeState().blocks[0].iWidth;
        });
        EXPECT_EQ(count, 1u) << k.transfer;
        EXPECT_EQ(width, k.width) << k.transfer << " " << int(k.fixedP);
    }
}

// Without rate control the host's QP step stands; a hierarchical stream
// steps it by temporal layer (at most layer 6's).
TEST(HevcPipe, HostManagedPicturesTakeTheirQp) {
    struct Case {
        uint16_t hierPLayers;
        uint32_t temporalId;
        int32_t qpDelta;
        uint32_t wantDelta, wantQp;
    } cases[] = {{0, 3, 5, 5, 27}, {2, 3, 5, 3, 25}, {2, 9, 5, 6, 28}};  // 26 - 4 + step
    for (const Case& k : cases) {
        FlowRig rig;
        uint32_t delta = 0, qp = 0, temporal = 0;
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, k.hierPLayers);
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            encode(f, 0, 1, 3, k.temporalId, k.qpDelta);
            const sHevcPipeState& s = c->PipeState();
            const sHevcPipeContext* p = s.ctx[0] ? s.ctx[0] : s.ctx[1];
            if (!p) return;
            delta = orvoGet32(p->slice, hevc_slice::kQpDelta);
            temporal = orvoGet16(p->frameInfo, 36);
            qp = s.qp;
        });
        EXPECT_EQ(delta, k.wantDelta) << k.hierPLayers << " " << k.temporalId;
        EXPECT_EQ(qp, k.wantQp) << k.hierPLayers << " " << k.temporalId;
        EXPECT_EQ(temporal, k.temporalId);
    }
}

// A firmware-managed stream: the slice's POC LSB, type and NAL type come
// from the frame's decision, the POC restarts at an IDR (and at an I
// picture in key-frame mode).
TEST(HevcPipe, FirmwareManagedPicturesTakeTheirPocAndNalType) {
    struct Case {
        uint32_t type, frame;
        uint8_t keyFrameMode;
        uint32_t nal, lsb, poc, log2m4 = 4;
    } cases[] = {
        {3, 30, 0, 20, 0, 0},                 // IDR
        {0, 10, 0, 21, 10, 10},               // CRA, 10 after the stream's start
        {0, 10, 1, 1, 10, 0},                 // key-frame mode: a trailing I picture that restarts the count
        {0, 30000, 0, 21, 30000, 30000, 12},  // 16-bit LSBs
    };
    for (const Case& k : cases) {
        FlowRig rig;
        gLog2PocLsbMinus4 = k.log2m4;
        bool started = false;
        uint32_t nal = 0, lsb = 0, poc = 0, sliceType = 0, fiNal = 0, fiPoc = 0;
        rig.run([&](Flow& f) {
            hevcClient(f, 1, k.keyFrameMode);
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            encode(f, k.frame, 1, k.type);
            const sHevcPipeState& s = c->PipeState();
            const uint32_t ctx = s.ctx[0] ? 0 : 1;
            started = s.ctx[ctx] != nullptr;
            if (!started) return;
            const sHevcPipeContext& p = *s.ctx[ctx];
            nal = orvoGet32(p.slice, hevc_slice::kNalUnitType);
            lsb = orvoGet32(p.slice, hevc_slice::kPocLsb);
            sliceType = orvoGet32(p.slice, hevc_slice::kSliceType);
            poc = static_cast<uint32_t>(s.currentPoc);
            fiNal = orvoGet32(p.frameInfo, 44);
            fiPoc = orvoGet32(p.frameInfo, 40);
        });
        ASSERT_TRUE(started) << k.type << "/" << k.frame;
        EXPECT_EQ(nal, k.nal) << k.type << "/" << k.frame;
        EXPECT_EQ(lsb, k.lsb) << k.type << "/" << k.frame;
        EXPECT_EQ(poc, k.poc) << k.type << "/" << k.frame;
        EXPECT_EQ(sliceType, 2u);
        EXPECT_EQ(fiNal, k.nal);
        EXPECT_EQ(fiPoc, k.poc);
    }
    gLog2PocLsbMinus4 = 4;
}

// The pipe reset before a picture: the stages' registers cleared in
// their groups and the pipe held and released, except what a
// low-resolution stage of its own runs on; the second engine's blocks
// only when it is used; a large all-intra picture's reconstruction off.
TEST(HevcPipe, ThePipeResetClearsTheStagesAPictureUses) {
    constexpr uint32_t kWidth = 0, kHeight = 4, kLowResSync = 11145, kSecondEngine = 11146, kIdrPeriod = 11380;
    struct Case {
        const char* name;
        void (*more)(uint8_t*);
        bool ownLowRes, secondEngine, largeIntra, chroma;
    } cases[] = {
        {"plain", nullptr, false, false, false, false},
        {"own low-res stage", [](uint8_t* vp) { vp[kLowResSync] = 1; }, true, false, false, false},
        {"second engine", [](uint8_t* vp) { vp[kSecondEngine] = 1; }, false, true, false, false},
        {"large all-intra",
         [](uint8_t* vp) {
             orvoPut32(vp, kIdrPeriod, 1);
             orvoPut32(vp, kWidth, 4608);
             orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kWidth, 4608);
             orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kChromaFormat, 1);
         },
         false, false, true, true},
        {"large all-intra, monochrome",
         [](uint8_t* vp) {
             orvoPut32(vp, kIdrPeriod, 1);
             orvoPut32(vp, kHeight, 4352);
             orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kHeight, 4352);
         },
         false, false, true, false},
    };
    using W = std::vector<uint32_t>;
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, 0, k.more);
            regs.poke(0x1050004, 0x3F);
            regs.poke(0x1110138, 0x7);
            regs.clear_log();
            encode(f, 0, 1);
            if (k.ownLowRes) {  // the low-resolution stage's run (programmed already) ends first
                regs.clear_log();
                regs.poke(0x112012C, 67u << 16);
                f.hardware(5);
            }
        });
        const W none{};
        // The pipe's reset bits, before the transcode's that may follow.
        const W holds = k.ownLowRes ? W{0x10, 0x10, 0x10, 0} : W{0x10, 0x10, 0x10, 0, 0x8, 0};
        W resets = resetWrites(regs, 0x1050000);
        if (resets.size() > holds.size() && resets[holds.size()] == 0x40) resets.resize(holds.size());
        EXPECT_EQ(resets, holds) << k.name;
        EXPECT_EQ(regs.reg(0x1050004), 0x1Fu) << k.name;
        EXPECT_EQ(resetWrites(regs, 0x1120100), k.ownLowRes ? none : W{0x4004}) << k.name;
        EXPECT_EQ(resetWrites(regs, 0x1120000), W{0x4004}) << k.name;
        EXPECT_EQ(resetWrites(regs, 0x1120080), (W{0x4004, 0x4004})) << k.name;
        for (uint32_t r = 0x13305D4; r <= 0x13305E4; r += 4) EXPECT_EQ(resetWrites(regs, r), W{0x100000}) << k.name;
        for (uint32_t r : {0x1190110u, 0x119019Cu, 0x11901D0u, 0x119025Cu})
            EXPECT_EQ(resetWrites(regs, r), W{0}) << k.name;
        for (uint32_t q = 0; q < 4; ++q) {
            for (uint32_t b : {0x111000Cu, 0x135003Cu, 0x13D003Cu, 0x119000Cu, 0x11E4118u})
                EXPECT_EQ(resetWrites(regs, b + 4 * q), W{0}) << k.name << " " << q;
            EXPECT_EQ(resetWrites(regs, 0x1120180 + 0x40 * q), W{0x80000000u}) << k.name << " " << q;
            EXPECT_EQ(resetWrites(regs, 0x11203C0 + 0x40 * q), W{0x80000000u}) << k.name << " " << q;
            const W engine = k.secondEngine ? W{0} : none;
            EXPECT_EQ(resetWrites(regs, 0x11F000C + 4 * q), engine) << k.name << " " << q;
            EXPECT_EQ(resetWrites(regs, 0x11F4118 + 4 * q), engine) << k.name << " " << q;
            const W stage = k.ownLowRes ? none : W{0};
            EXPECT_EQ(resetWrites(regs, 0x1150114 + 4 * q), stage) << k.name << " " << q;
            EXPECT_EQ(resetWrites(regs, 0x11205C0 + 0x40 * q), k.ownLowRes ? none : W{0x80000000u})
                << k.name << " " << q;
            for (uint32_t b : {0x11206C0u, 0x1120700u, 0x1130040u, 0x1130080u})
                EXPECT_EQ(resetWrites(regs, b + 0x80 * q), stage) << k.name << " " << q;
        }
        EXPECT_EQ(resetWrites(regs, 0x1130254), k.largeIntra ? W{1} : none) << k.name;
        EXPECT_EQ(resetWrites(regs, 0x1130240), k.largeIntra ? W{0x60} : none) << k.name;
        EXPECT_EQ(resetWrites(regs, 0x1130300), k.chroma ? W{0x60} : none) << k.name;
        EXPECT_EQ(resetWrites(regs, 0x13B020C), k.largeIntra ? W{0} : none) << k.name;
        EXPECT_EQ(regs.reg(0x1110138) & 7, k.largeIntra ? 0x5u : 0x7u) << k.name;
    }
}

// An all-intra stream's second picture on the pipe keeps the stages'
// programming of the first unless the host asks for the parameter blocks
// again: only the pipe's hold, its reset pulse and the run's start row.
TEST(HevcPipe, AnAllIntraPictureOfTheSameClientKeepsTheStages) {
    constexpr uint32_t kRcUpdateResend = kFrameInfo - 2336 + 4 + 1817;
    using W = std::vector<uint32_t>;
    for (const bool resend : {false, true}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        size_t encodesDone = 0;
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) { orvoPut32(vp, 11380, 1); });
            encode(f, 0, 1);
            finishPicture(f, regs);
            regs.clear_log();
            uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
            hevcSliceBuffers(m);
            hevcSliceBuffers(m);
            orvoPut32(m, orvo_cmd::kHevcFrameNumber, 1);
            orvoPut32(m, orvo_cmd::kHevcFrameType, 0);
            orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
            m[kRcUpdateResend] = resend;
            f.post(orvo_cmd::kEncodeBytes);
            f.settle();
            for (const Note& n : f.notes()) encodesDone += n.id == CORVO_CMD_ENCODE_DONE;
        });
        ASSERT_EQ(encodesDone, 1u) << resend;
        W resets = resetWrites(regs, 0x1050000);
        if (resets.size() > 6) resets.resize(6);
        EXPECT_EQ(resets, (W{0x10, 0x10, 0x10, 0, 0x8, 0})) << resend;
        EXPECT_EQ(resetWrites(regs, 0x13305D4), resend ? W{0x100000} : W{}) << resend;
        EXPECT_EQ(resetWrites(regs, 0x1120180), resend ? W{0x80000000u} : W{}) << resend;
        EXPECT_EQ(resetWrites(regs, 0x1150114), resend ? W{0} : W{}) << resend;
        EXPECT_EQ(resetWrites(regs, 0x1110114), W{0}) << resend;
    }
}

// A stream of more picture parameter sets than the chroma QP offsets
// cover is refused at its initialisation.
TEST(HevcPipe, MoreThanEightParameterSetsAreRefused) {
    struct Case {
        void (*more)(uint8_t*);
        uint32_t status;
    } cases[] = {{[](uint8_t* vp) { orvoPut32(vp, orvo_init::kNumPps, 8); }, NOTIFY_STATUS_OK},
                 {[](uint8_t* vp) { orvoPut32(vp, orvo_init::kNumPps, 9); }, NOTIFY_STATUS_INIT_REFUSED}};
    for (const Case& k : cases) {
        FlowRig rig;
        std::optional<uint32_t> status;
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, 0, k.more);
            for (const Note& n : f.notes())
                if (n.id == CORVO_CMD_INIT_DONE) status = n.status;
        });
        EXPECT_EQ(status, k.status);
    }
}

// A picture whose coded-data header the firmware cannot reach ends
// failed, and nothing is written through address 0.
TEST(HevcPipe, APictureWithoutACodedDataHeaderFails) {
    for (const uint64_t header : {uint64_t{0}, uint64_t{kCodedHeaders}}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::optional<uint32_t> status;
        rig.run([&](Flow& f) {
            hevcClient(f);
            uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
            hevcSliceBuffers(m);
            hevcSliceBuffers(m);
            orvoPut32(m, orvo_cmd::kHevcFrameNumber, 0);
            orvoPut32(m, orvo_cmd::kHevcFrameType, 3);
            idrNalType(m, 3);
            orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(header));
            f.post(orvo_cmd::kEncodeBytes);
            finishPicture(f, regs);
            for (const Note& n : f.notes())
                if (n.id == CORVO_CMD_ENCODE_DONE) status = n.status;
        });
        EXPECT_EQ(status, header ? NOTIFY_STATUS_OK : NOTIFY_STATUS_FAILED) << header;
    }
}

std::optional<uint32_t> statusOf(Flow& f, uint16_t id) {
    std::optional<uint32_t> status;
    for (const Note& n : f.notes())
        if (n.id == id) status = n.status;
    return status;
}

// Temporary buffers that hold less than half an output would be written
// past their end by the second transcoder: the initialisation is refused.
TEST(HevcTranscode, TemporaryBuffersOfLessThanHalfAnOutputAreRefused) {
    for (const uint32_t temp : {1u << 19, (1u << 19) - 1}) {
        FlowRig rig;
        std::optional<uint32_t> status;
        static uint32_t tempSize;
        tempSize = temp;
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
                orvoPut32(vp, 612, 0x0E300000);  // the two temporary buffers
                orvoPut32(vp, 616, 0x0E380000);
                orvoPut32(vp, 620, tempSize);
            });
            status = statusOf(f, CORVO_CMD_INIT_DONE);
        });
        EXPECT_EQ(status, temp == 1u << 19 ? NOTIFY_STATUS_OK : NOTIFY_STATUS_INIT_REFUSED) << temp;
    }
}

// Row slices need a row count: a picture without one fails unrun.
TEST(HevcTranscode, RowSlicesWithoutRowsPerSliceFailThePicture) {
    FlowRig rig;
    std::optional<uint32_t> status;
    rig.run([&](Flow& f) {
        hevcClient(f);
        uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
        hevcSliceBuffers(m);
        orvoPut32(m, kSlice + 1356, 0);
        orvoPut32(m, orvo_cmd::kHevcFrameType, 3);
        idrNalType(m, 3);
        orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
        f.post(orvo_cmd::kEncodeBytes);
        f.settle();
        status = statusOf(f, CORVO_CMD_ENCODE_DONE);
    });
    EXPECT_EQ(status, NOTIFY_STATUS_FAILED);
    EXPECT_TRUE(rig.board.regs().writes(0x111011C).empty());  // never kicked
}

// The slice header goes to the address the command names for its slice,
// whole (start code first), and its address and size into the slice
// record; an address of 0 is written through nowhere and fails the frame.
TEST(HevcTranscode, SliceHeadersGoToTheirAddressesOrFailTheFrame) {
    for (const bool named : {true, false}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::optional<uint32_t> status;
        auto* at = reinterpret_cast<uint8_t*>(kSliceHeaders);
        auto* record = reinterpret_cast<uint8_t*>(kCodedHeaders + 184);
        rig.run([&](Flow& f) {
            hevcClient(f);
            memset(at, 0xEE, 128);
            memset(reinterpret_cast<void*>(kCodedHeaders), 0, 137464);
            memset(reinterpret_cast<void*>(kCodedHeaders - 536), 0xEE, 536);  // where a record -1 would lie
            uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
            hevcSliceBuffers(m);
            if (!named) orvoPut32(m, kSlice + 1376, 0);
            orvoPut32(m, orvo_cmd::kHevcFrameType, 3);
            idrNalType(m, 3);
            orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
            m[kSlice + 4] = 19;  // IDR_W_RADL
            f.post(orvo_cmd::kEncodeBytes);
            finishPicture(f, regs);
            status = statusOf(f, CORVO_CMD_ENCODE_DONE);
        });
        EXPECT_EQ(status, named ? NOTIFY_STATUS_OK : NOTIFY_STATUS_FAILED) << named;
        // The run reported no position: no record is sized, none before the table.
        EXPECT_EQ(orvoGet32(record, 0), 0u);
        const auto* before = reinterpret_cast<const uint8_t*>(kCodedHeaders - 536);
        EXPECT_EQ(std::vector<uint8_t>(before, before + 536), std::vector<uint8_t>(536, 0xEE));
        EXPECT_EQ(orvoGet32(record, 528), named ? static_cast<uint32_t>(kSliceHeaders) : 0u) << named;
        const uint32_t size = orvoGet32(record, 532);
        EXPECT_GT(size, 6u) << named;
        if (named) {
            EXPECT_EQ(std::vector<uint8_t>(at, at + 6), (std::vector<uint8_t>{0, 0, 0, 1, 19 << 1, 1}));
            EXPECT_EQ(at[size], 0xEE);  // nothing past the header
        } else {
            EXPECT_EQ(at[0], 0xEE);
        }
    }
}

// Host memory lies in DRAM: address 0 and a range past DRAM map nothing.
TEST(HevcTranscode, MappedMemoryOutsideDramMapsNothing) {
    FlowRig rig;
    bool zero = true, past = true, inside = false;
    rig.run([&](Flow&) {
        zero = MappedMemory(0, 64).Mapped();
        past = MappedMemory(0x0FFFFFC0, 0x80).Mapped();
        inside = MappedMemory(static_cast<unsigned long>(kSliceHeaders), 64).Mapped();
    });
    EXPECT_FALSE(zero);
    EXPECT_FALSE(past);
    EXPECT_TRUE(inside);
}

// Nor does a range reaching the firmware's own RAM, at either end; host
// memory elsewhere still maps.
TEST(HevcTranscode, MappedMemoryInFirmwareRamMapsNothing) {
    // The firmware's RAM laid over part of the rig's host memory.
    constexpr uint64_t kRam = kSliceHeaders + 0x10000, kRamBytes = 0x10000;
    const sRuzPlatformHooks saved = CPlatformEnvironment::platform;
    FlowRig rig;
    bool into = true, inside = true, from = true, below = false, above = false;
    rig.run([&](Flow&) {
        CPlatformEnvironment::platform.ramPhys = kRam;
        CPlatformEnvironment::platform.ramBytes = kRamBytes;
        into = MappedMemory(static_cast<unsigned long>(kRam - 0x40), 0x80).Mapped();
        inside = MappedMemory(static_cast<unsigned long>(kRam + 0x100), 64).Mapped();
        from = MappedMemory(static_cast<unsigned long>(kRam + kRamBytes - 0x40), 0x80).Mapped();
        below = MappedMemory(static_cast<unsigned long>(kRam - 0x40), 0x40).Mapped();
        above = MappedMemory(static_cast<unsigned long>(kRam + kRamBytes), 64).Mapped();
    });
    CPlatformEnvironment::platform = saved;
    EXPECT_FALSE(into);
    EXPECT_FALSE(inside);
    EXPECT_FALSE(from);
    EXPECT_TRUE(below);
    EXPECT_TRUE(above);
}

// The picture page takes the chroma QP offsets of the slice's PPS; a PPS
// id none of the stream's sets carries programs 0 (never a ninth entry).
// The lambda switch goes to at most the four reference sets the mode
// decision has. An I picture leaves every slot empty and starts no search.
TEST(HevcPipeProgram, PpsOffsetsLambdaSetsAndAnIPicture) {
    struct Case {
        uint32_t ppsId;
        uint32_t offsets;  // bits 0-4 and 8-12 of PPS.all
    } cases[] = {{5, (3u & 0x1F) | (static_cast<uint32_t>(-2) & 0x1F) << 8}, {7, 0}};
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
                orvoPut32(vp, orvo_init::kNumPps, 3);
                orvoPut32(vp, orvo_init::kPpsIds, 0);
                orvoPut32(vp, orvo_init::kPpsIds + 4, 5);
                orvoPut32(vp, orvo_init::kPpsIds + 8, 9);
                orvoPut32(vp, orvo_init::kHevcPps + hevc_pps::kCbQpOffset + 4, 3);
                orvoPut32(vp, orvo_init::kHevcPps + hevc_pps::kCrQpOffset + 4, static_cast<uint32_t>(-2));
                orvoPut32(vp, 11212, 6);  // max_num_ref_frames
            });
            uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
            hevcSliceBuffers(m);
            orvoPut32(m, kSlice + hevc_slice::kPpsId, k.ppsId);
            orvoPut32(m, kSlice + hevc_slice::kSliceType, 2);  // I
            orvoPut32(m, orvo_cmd::kHevcFrameType, 3);
            idrNalType(m, 3);
            orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
            f.post(orvo_cmd::kEncodeBytes);
        });
        ASSERT_FALSE(regs.writes(0x1310010).empty()) << k.ppsId;
        EXPECT_EQ(regs.writes(0x1310010).back() & 0x1F1F, k.offsets) << k.ppsId;
        for (uint32_t n = 0; n < 6; ++n) EXPECT_EQ(regs.writes(0x11905E4 + 0x100 * n).size(), n < 4 ? 1u : 0u) << n;
        for (uint32_t s = 0; s < 4; ++s) {
            EXPECT_EQ(regs.writes(0x111000C + 4 * s).back(), 0u) << s;
            EXPECT_EQ(regs.writes(0x131003C + 4 * s).back(), 0u) << s;
        }
        EXPECT_TRUE(regs.writes(0x11E0100).empty());
        EXPECT_EQ(regs.writes(0x11206C0).back(), 0u);  // results off, with their size
        EXPECT_EQ(regs.writes(0x11206D0).back(), ((60u * 96 + 63) & ~63u) * 17);
    }
}

// The pipe programming's writes from its first (the pipe's enable) to the
// kick (0x1150100 := 3), as "offset value" lines.
std::string programmingTrace(const sim::RegisterFile& regs, size_t from) {
    std::string t;
    bool in = false;
    const auto& log = regs.log();
    for (size_t i = from; i < log.size(); ++i) {
        const auto& a = log[i];
        if (!a.write) continue;
        if (a.offset == 0x1110150 || (a.offset == 0x1110120 && !(a.value & 1) && !in)) in = true;
        if (!in) continue;
        char line[32];
        snprintf(line, sizeof line, "%07llx %08x\n", static_cast<unsigned long long>(a.offset), a.value);
        t += line;
        if (a.offset == 0x1150100 && a.value == 3) break;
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

uint8_t* pFrame(Flow& f, uint32_t frame, uint32_t type, bool fastPath) {
    uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
    hevcSliceBuffers(m);
    orvoPut32(m, orvo_cmd::kHevcFrameNumber, frame);
    orvoPut32(m, orvo_cmd::kHevcFrameType, type);
    idrNalType(m, type);
    orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
    orvoPut32(m, kSlice + hevc_slice::kSliceType, type == 1 ? 0 : 2);
    orvoPut32(m, kSlice + hevc_slice::kNumRefIdxL0, 0);
    orvoPut32(m, kFrameInfo + 684, 2);  // hierarchical mode 2
    m[20864 + 3024] = fastPath;         // allowPFrameFastPath
    const uint32_t addrs[] = {0x0E300000, 0x0E310000, 0x0E320000, 0x0E330000};
    for (uint32_t p = 0; p < 4; ++p) orvoPut32(m, 20864 + 1828 + 16 * p, addrs[p]);  // refAddr[0][p][0]
    orvoPut32(m, 20864 + 2056, 0x0E340000);                                          // source
    orvoPut32(m, 20864 + 2060, 1920);
    orvoPut32(m, 20864 + 2064, 0x0E380000);
    orvoPut32(m, 20864 + 2068, 1920);
    return m;
}

// Golden traces of the programming: an IDR picture, a P picture with one
// reference, and the P picture after it on the fast path.
TEST(HevcPipeProgram, GoldenTracesOfAFullAndAFastProgramming) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    size_t at[3] = {};
    gFastSim = 0;  // the fast path is the real hardware's
    rig.run([&](Flow& f) {
        hevcClient(f);
        for (uint32_t n = 0; n < 3; ++n) {
            at[n] = regs.log().size();
            pFrame(f, n, n == 0 ? 3 : 1, true);
            f.post(orvo_cmd::kEncodeBytes);
            finishPicture(f, regs);
        }
    });
    gFastSim = 1;
    expectGolden(programmingTrace(regs, at[0]), "hevc_setpipe_idr.txt");
    expectGolden(programmingTrace(regs, at[1]), "hevc_setpipe_p.txt");
    const std::string fast = programmingTrace(regs, at[2]);
    expectGolden(fast, "hevc_setpipe_p_fast.txt");
    EXPECT_LT(fast.size(), programmingTrace(regs, at[1]).size() / 2);  // the reduced form
}

// A rate-control reset at a picture starts the stream's budget again: the
// parameter sets' bits, charged to the stream's first IDR, are charged to
// the next IDR once more.
TEST(HevcPipe, ARateControlResetChargesTheHeadersAgain) {
    constexpr uint32_t kResetRc = 20864 + 4 + 1785;
    for (const bool reset : {false, true}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        int afterIdr = -1, afterP = -1;
        rig.run([&](Flow& f) {
            hevcClient(f, 1);
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            encode(f, 0, 0, 3);
            finishPicture(f, regs);
            afterIdr = c->PipeState().firstPictureHeader;
            uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
            hevcSliceBuffers(m);
            orvoPut32(m, orvo_cmd::kHevcFrameNumber, 1);
            orvoPut32(m, orvo_cmd::kHevcFrameType, 1);
            orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
            orvoPut32(m, kRpsBlock + hevc_rps_block::kShort + hevc_rps_block::kIdx, 1);
            m[kResetRc] = reset;
            f.post(orvo_cmd::kEncodeBytes);
            afterP = c->PipeState().firstPictureHeader;
        });
        EXPECT_EQ(afterIdr, 0) << reset;
        EXPECT_EQ(afterP, reset ? 1 : 0);
    }
}

// Rate control's low-rate variant (1 Mbit/s of 1080p at 30 frames a
// second) takes the flat-area option off; at 20 Mbit/s it stays.
TEST(HevcPipe, TheLowRateVariantTakesTheFlatAreaOptionOff) {
    for (const uint32_t rate : {1000000u, 20000000u}) {
        static uint32_t gRate;
        gRate = rate;
        FlowRig rig;
        uint8_t option = 0xFF, mode = 0;
        rig.run([&](Flow& f) {
            hevcClient(f, 1, 0, 0, 0, 0, [](uint8_t* vp) {
                vp[11420] = 1;  // flatAreaOptionA
                orvoPut32(vp, 11376, gRate);
            });
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            ASSERT_NE(c->RateController(), nullptr);
            option = c->Program().flatAreaOptionA;
            mode = c->RateController()->contexts[0].rcMode;
        });
        EXPECT_EQ(mode, rate == 1000000u ? 3 : 1) << rate;
        EXPECT_EQ(option, rate == 1000000u ? 0 : 1) << rate;
    }
}

// The data collection after a picture's pipe compares its QP with the
// picture's before (of the same rate-control context): a QP that rose
// lets the adaptive offset climb (the deblocking counts call for it, c
// above 85 % of b).
TEST(HevcPipe, TheAdaptiveOffsetComparesWithThePictureBefore) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    std::vector<uint32_t> qps, previous;
    std::vector<int32_t> offsets;
    rig.run([&](Flow& f) {
        gUseMcpu = 1;
        hevcClient(f, 1, 0, 0, 0, 0, [](uint8_t* vp) { vp[11408] = 1; });  // bEnableQPMod
        gUseMcpu = 0;
        auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        for (uint32_t frame = 0; frame < 2; ++frame) {
            encode(f, frame, frame ? 1 : 0, frame ? 1 : 3);
            qps.push_back(c->PipeState().qp);
            previous.push_back(c->QpModState().prevQp[0]);
            regs.poke(0x1508000 + 0x2C, 1000);  // b
            regs.poke(0x1508000 + 0x28, 900);   // c
            finishPicture(f, regs);
            offsets.push_back(c->QpModState().adaptiveOffset);
        }
    });
    ASSERT_EQ(qps.size(), 2u);
    EXPECT_EQ(previous, (std::vector<uint32_t>{0, qps[0]}));
    EXPECT_EQ(offsets[0], 4);  // the first picture's QP over none before
    EXPECT_EQ(offsets[1], qps[1] > qps[0] ? 8 : 4) << qps[0] << " " << qps[1];
    EXPECT_GT(qps[1], qps[0]);  // the P picture above the IDR
}

// The rate-update bytes of a firmware-managed picture reach rate control
// as their names say: 1809 ramps a rate change, 1810 holds it to intra
// pictures, word 1812 lights the flat-QP hint at a change, 1818 is the
// hint itself. An IDR at 1 Mbit/s, then a P picture asking for 2 Mbit/s.
TEST(HevcPipe, TheRateUpdateBytesReachRateControl) {
    constexpr uint32_t kRc = 20864 + 4;
    struct Case {
        const char* name;
        uint32_t at, value, pRate;
        bool taken;  // the P picture runs at the new rate at once
        uint32_t rampBusy, hintFlag, hintCount;
    } cases[] = {
        {"a plain change", 0, 0, 2000000, true, 0, 0, 0},
        {"ramped", 1809, 1, 2000000, false, 1, 0, 0},
        {"at intra pictures only", 1810, 1, 2000000, false, 0, 0, 0},
        {"the hint at a change", 1812, 1, 2000000, true, 0, 1, 1},
        {"the hint's top byte", 1812, 0x01000000, 2000000, true, 0, 1, 1},
        {"the flat-QP hint, no change", 1818, 1, 1000000, false, 0, 1, 2},
    };
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        sCRCContext after{};
        rig.run([&](Flow& f) {
            hevcClient(f, 1);
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            for (uint32_t frame = 0; frame < 2; ++frame) {
                uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
                hevcSliceBuffers(m);
                orvoPut32(m, orvo_cmd::kHevcFrameNumber, frame);
                orvoPut32(m, orvo_cmd::kHevcFrameType, frame ? 1 : 3);
                idrNalType(m, frame ? 1 : 3);
                orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
                orvoPut32(m, kRpsBlock + hevc_rps_block::kShort + hevc_rps_block::kIdx, frame);
                orvoPut32(m, kRc, frame ? k.pRate : 1000000);
                if (k.at == 1812) orvoPut32(m, kRc + k.at, k.value);
                else m[kRc + k.at] = static_cast<uint8_t>(k.value);
                f.post(orvo_cmd::kEncodeBytes);
                if (!frame) finishPicture(f, regs);
            }
            const CRateControl* rc = c->RateController();
            ASSERT_NE(rc, nullptr);
            after = rc->contexts[0];
        });
        EXPECT_EQ(after.bitRate > 1500000, k.taken) << k.name << " " << after.bitRate;
        EXPECT_EQ(after.rampBusy, k.rampBusy) << k.name;
        EXPECT_EQ(after.hintFlag, k.hintFlag) << k.name;
        EXPECT_EQ(after.hintCount, k.hintCount) << k.name;
    }
}

// The stream's first IDR charges rate control with the parameter sets'
// bits less their start codes (32 bits each) and emulation-prevention
// bytes (8 bits each), counted here from the bytes written to the host.
TEST(HevcPipe, TheFirstIdrChargesTheHeadersWithoutStartCodesOrPreventionBytes) {
    static constexpr uint64_t kHeaderBuf = kCodedHeaders + 0x30000;
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    uint32_t headerBits = 0, charged = 0, prevention = 0, picture = 0;
    rig.run([&](Flow& f) {
        hevcClient(f, 1, 0, 0, 0, 0, [](uint8_t* vp) {
            // A single-layer stream of coding blocks of 8 to 32 and
            // transform blocks of 4 to 32, one temporal layer.
            for (auto [at, v] : {std::pair{712u, 2u}, {720u, 3u}, {724u, 1u}, {728u, 1u}})
                orvoPut32(vp, orvo_init::kHevcSps + at, v);
            vp[orvo_init::kHevcSps + 12] = 1;
            for (uint32_t at : {8u, 9u, 20u}) vp[orvo_init::kHevcVps + at] = 1;
            vp[orvo_init::kHevcSps + orvo_init::kHevcSpsFwHeader] = 1;
            vp[orvo_init::kHevcPps + orvo_init::kHevcPpsFwHeader] = 1;
            orvoPut32(vp, orvo_init::kNumPps, 1);
            orvoPut32(vp, orvo_init::kHeaderBufAddr, static_cast<uint32_t>(kHeaderBuf));
            orvoPut32(vp, orvo_init::kHeaderBufSize, 0x1000);
        });
        auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
        ASSERT_NE(c, nullptr);
        headerBits = c->HeaderBits();
        const auto* b = reinterpret_cast<const uint8_t*>(kHeaderBuf);
        for (uint32_t i = 0; i + 2 < headerBits / 8; ++i) prevention += b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 3;
        encode(f, 0, 0, 3);
        finishPicture(f, regs);
        // The picture's own bits: the run's bytes and 3 a unit the header counts.
        picture = (regs.reg(0x13F0220) + regs.reg(0x13F0620) +
                   3 * orvoGet32(reinterpret_cast<const uint8_t*>(kCodedHeaders), 68)) *
                  8;
        const CRateControl* rc = c->RateController();
        ASSERT_NE(rc, nullptr);
        charged = rc->contexts[0].history[(0 - rc->frameBase) % kRcHistory].bitsFromTranscode;
    });
    ASSERT_GT(headerBits, 3u * 32);
    EXPECT_EQ(charged, picture + headerBits - 3 * 32 - 8 * prevention);
}

// With the pipe's estimate charging rate control, each transcode's bits
// go to its own picture's slot of the history (the late correction two
// pictures on reads them there), and a picture that may stop between its
// rows is counted once it is finished.
TEST(HevcPipe, TheTranscodesBitsGoToTheirOwnPicturesSlots) {
    for (uint8_t midFrame : {0, 1}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        std::vector<uint32_t> bits;
        uint32_t frames = 0;
        static uint8_t sMid;
        sMid = midFrame;
        rig.run([&](Flow& f) {
            hevcClient(f, 1, 0, 0, 0, 0, [](uint8_t* vp) {
                vp[11417] = 1;  // bUseCAVLCBits
                vp[14] = sMid;  // bEnableContextSwitchInTheMiddleOfAFrame
            });
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            for (uint32_t frame = 0; frame < 3; ++frame) {
                encode(f, frame, 0, frame ? 1 : 3);
                regs.poke(0x13F0220, 1000 * (frame + 1));
                regs.poke(0x13F0620, 0);
                finishPicture(f, regs);
            }
            const CRateControl* rc = c->RateController();
            ASSERT_NE(rc, nullptr);
            for (uint32_t k = 1; k < 3; ++k)
                bits.push_back(rc->contexts[0].history[(k - rc->frameBase) % kRcHistory].bitsFromTranscode);
            frames = c->PipeState().transcodeFrames;
        });
        const uint32_t units = 3 * orvoGet32(reinterpret_cast<const uint8_t*>(kCodedHeaders), 68);
        EXPECT_EQ(bits, (std::vector<uint32_t>{(2000 + units) * 8, (3000 + units) * 8})) << int{midFrame};
        EXPECT_EQ(frames, 3u) << int{midFrame};
    }
}

// The P picture after a P picture on the fast path keeps the stages'
// registers the earlier one programmed: its reset holds and releases the
// pipe and clears the run's start row, nothing of the stages; the first P
// (full programming) has the whole reset.
TEST(HevcPipeProgram, TheFastPathKeepsTheStagesThroughThePipeReset) {
    using W = std::vector<uint32_t>;
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    std::vector<std::vector<W>> seen;
    gFastSim = 0;  // the fast path is the real hardware's
    rig.run([&](Flow& f) {
        hevcClient(f);
        for (uint32_t n = 0; n < 3; ++n) {
            regs.clear_log();
            pFrame(f, n, n == 0 ? 3 : 1, true);
            f.post(orvo_cmd::kEncodeBytes);
            W resets = resetWrites(regs, 0x1050000);
            if (resets.size() > 6) resets.resize(6);
            seen.push_back({resets, resetWrites(regs, 0x13305D4), resetWrites(regs, 0x1120180),
                            resetWrites(regs, 0x135003C), resetWrites(regs, 0x1150114)});
            finishPicture(f, regs);
        }
    });
    gFastSim = 1;
    ASSERT_EQ(seen.size(), 3u);
    const W holds{0x10, 0x10, 0x10, 0, 0x8, 0};
    EXPECT_EQ(seen[1], (std::vector<W>{holds, W{0x100000}, W{0x80000000u}, W{0}, W{0}}));
    EXPECT_EQ(seen[2], (std::vector<W>{holds, W{}, W{}, W{}, W{}}));
}

// The stages' pages: two merge candidates give merge words 0x22212222 and
// 0x2222222; only a transform-skip value of 2 sets the reconstruction's
// bit 0; an SAO override mask of 0x3FFF replaces all fourteen words, the
// two offsets too.
TEST(HevcPipeProgram, MergeWordsTransformSkipAndSaoOverrides) {
    for (const uint8_t skip : {uint8_t{1}, uint8_t{2}}) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        static uint8_t transformSkip;
        transformSkip = skip;
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
                vp[orvo_init::kHevcPps + hevc_pps::kTransformSkip] = transformSkip;
                orvoPut32(vp, 11232, 0x3FFF);  // the override mask
                for (uint32_t i = 1; i < 15; ++i) orvoPut32(vp, 11232 + 4 * i, 0xAB000000u | i);
                orvoPut32(vp, 11188, 0x55);  // the luma offset it replaces
            });
            uint8_t* m = pFrame(f, 0, 3, false);
            orvoPut32(m, kSlice + hevc_slice::kFiveMinusMaxMerge, 3);
            f.post(orvo_cmd::kEncodeBytes);
        });
        EXPECT_EQ(regs.writes(0x13308B0).back(), 0x22212222u);
        EXPECT_EQ(regs.writes(0x13308B4).back(), 0x2222222u);
        EXPECT_EQ(regs.writes(0x1370208).back() & 1, skip == 2 ? 1u : 0u) << int(skip);
        for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(regs.writes(0x139022C + 4 * i).back(), i + 1) << i;
    }
}

// With external QP control the reconstruction's cost words carry the
// intra cost over 340 - 14 (SliceQpY - 26), capped at 256, times 4 (none
// at or past QP 51), and the intra and inter costs beside it; without it
// each cost twice.
TEST(HevcPipeProgram, ExternalQpControlScalesTheReconstructionsCostWords) {
    struct Case {
        uint8_t external;
        int32_t sliceQp;
        uint32_t low;  // the low half of the first word, 0 for "the intra cost"
    } cases[] = {{1, 26, 0x400}, {1, 40, 0x240}, {1, 51, 0}, {0, 40, 0}};
    for (const Case& k : cases) {
        FlowRig rig;
        sim::RegisterFile& regs = rig.board.regs();
        static uint8_t external;
        external = k.external;
        rig.run([&](Flow& f) {
            hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) { vp[11371] = external; });  // bExternalQpControl
            uint8_t* m = pFrame(f, 0, 3, false);
            orvoPut32(m, kSlice + hevc_slice::kQpDelta, static_cast<uint32_t>(k.sliceQp - 22));  // init_qp 22
            f.post(orvo_cmd::kEncodeBytes);
        });
        for (uint32_t pair = 0; pair < 4; ++pair) {
            ASSERT_FALSE(regs.writes(0x1370984 + 8 * pair).empty());
            const uint32_t first = regs.writes(0x1370984 + 8 * pair).back(),
                           second = regs.writes(0x1370988 + 8 * pair).back();
            const uint32_t intra = first >> 16, inter = k.external ? second >> 16 : second & 0xFFFF;
            EXPECT_EQ(first & 0xFFFF, k.external ? k.low : intra) << k.sliceQp << " " << pair;
            EXPECT_EQ(second, k.external ? (intra | inter << 16) : (inter | inter << 16)) << k.sliceQp;
        }
    }
}

// The same P picture of a 4:2:0 stream with the second motion-search
// engine: the chroma channels and the engine's blocks join the trace.
TEST(HevcPipeProgram, GoldenTraceOfAP420PictureOnTwoEngines) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    size_t at = 0;
    rig.run([&](Flow& f) {
        hevcClient(f, 0, 0, 0, 0, 0, [](uint8_t* vp) {
            orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kChromaFormat, 1);
            vp[11146] = 1;  // secondEngineEnable
        });
        pFrame(f, 0, 3, false);
        f.post(orvo_cmd::kEncodeBytes);
        finishPicture(f, regs);
        at = regs.log().size();
        pFrame(f, 1, 1, false);
        f.post(orvo_cmd::kEncodeBytes);
    });
    const std::string trace = programmingTrace(regs, at);
    expectGolden(trace, "hevc_setpipe_p_420_two_engines.txt");
    EXPECT_NE(trace.find("11f000c c0000000"), std::string::npos);  // the second engine's slot 0
    EXPECT_NE(trace.find("11203c0 80037f01"), std::string::npos);  // slot 0's chroma channel on
}

// A weighted list-0 reference: its slot's weight and offset words, the
// inverse weight and its scale from the absolute weight (64 at
// denominator 6: 1.0) and the offset.
TEST(HevcPipeProgram, AWeightedReferenceProgramsItsSlot) {
    FlowRig rig;
    sim::RegisterFile& regs = rig.board.regs();
    rig.run([&](Flow& f) {
        hevcClient(f);
        pFrame(f, 0, 3, false);
        f.post(orvo_cmd::kEncodeBytes);
        finishPicture(f, regs);
        uint8_t* m = pFrame(f, 1, 1, false);
        m[kSlice + hevc_slice::kLumaDenom] = 6;
        m[kSlice + 495] = 64;                                   // luma_weight_l0[0]
        m[kSlice + hevc_slice::kLumaOffsetL0] = 0xFD;           // luma_offset_l0[0] = -3
        m[kSlice + 559] = 32;                                   // chroma_weight_l0[0][0]
        orvoPut16(m, kSlice + 623, static_cast<uint16_t>(-5));  // chroma_offset_l0[0][0]
        f.post(orvo_cmd::kEncodeBytes);
    });
    EXPECT_EQ(regs.writes(0x13100D8).back(), 0x3FD0040u);
    EXPECT_EQ(regs.writes(0x13100DC).back(), 0x3FB0020u);
    EXPECT_EQ(regs.writes(0x11905D4).back(), 0x30400u);
    EXPECT_EQ(regs.writes(0x1330208).back(), 0x100u);
    EXPECT_EQ(regs.writes(0x1310034).back() & 0xF00, 0x600u);
}

}  // namespace
}  // namespace enctest
