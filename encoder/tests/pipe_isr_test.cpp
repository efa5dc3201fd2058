// The pipe interrupt manager's transcoder and PIO-DMA handlers on the
// encoder board: positions merged in order (transcoder 1 from its own
// block), sizes in slice order, each status bit cleared by its own write,
// lists bounded, the DMA's error and done flags; the PIO-DMA commands.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/hardware/pipe_managers.h"
#include "flow_rig.h"

namespace enctest {
namespace {

constexpr uint32_t kStatus0 = 0x13F0208, kStatus1 = 0x13F0608, kBits = (1u << 25) | (1u << 26);

void positions(sim::RegisterFile& r, uint32_t t, const std::vector<uint32_t>& p) {
    r.poke(0x13F027C + 0x400 * t, static_cast<uint32_t>(p.size()));
    for (size_t k = 0; k < p.size(); ++k) r.poke(0x13F0238 + 0x400 * t + 4 * static_cast<uint32_t>(k), p[k]);
}
void sizes(sim::RegisterFile& r, uint32_t t, const std::vector<uint32_t>& s) {
    r.poke(0x13F0480 + 0x400 * t, static_cast<uint32_t>(s.size()));
    for (size_t k = 0; k < s.size(); ++k) r.poke(0x13F0280 + 0x400 * t + 4 * static_cast<uint32_t>(k), s[k]);
}

TEST(PipeIsr, TranscoderPositionsMergeAndSizesInterleave) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    std::vector<uint32_t> pos(8), siz(8);
    uint32_t npos = 0, nsiz = 0;
    uint8_t ready0 = 0, ready1 = 0;
    rig.run([&](Flow& f) {
        f.fakeClient();
        CORVOPipeISRManager* isr = f.orvo->PipeISRManager();
        ASSERT_NE(isr, nullptr);
        r.poke(kStatus0, kBits);
        r.poke(kStatus1, kBits);
        positions(r, 0, {10, 30});
        positions(r, 1, {20, 40, 50});
        sizes(r, 0, {100, 200});
        sizes(r, 1, {300});
        CORVOPipeISRManager::HevcTranscodeHandler0(isr);
        CORVOPipeISRManager::HevcTranscodeHandler1(isr);
        npos = isr->GetSlicePos(pos.data(), 8);
        std::vector<uint32_t> room(3, 77);
        EXPECT_EQ(isr->GetSizeQueue(room.data(), 2), 2u);  // no more than the caller's room
        EXPECT_EQ(room[2], 77u);
        nsiz = isr->GetSizeQueue(siz.data(), 8);
        ready0 = f.orvo->StitchingFlags().size_queue0_ready;
        ready1 = f.orvo->StitchingFlags().size_queue1_ready;
    });
    pos.resize(npos);
    siz.resize(nsiz);
    EXPECT_EQ(pos, (std::vector<uint32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(siz, (std::vector<uint32_t>{100, 300, 200}));
    EXPECT_EQ(ready0, 1);
    EXPECT_EQ(ready1, 1);
    EXPECT_EQ(r.writes(kStatus0), (std::vector<uint32_t>{1u << 25, 1u << 26}));
    EXPECT_EQ(r.writes(kStatus1), (std::vector<uint32_t>{1u << 25, 1u << 26}));
}

// A transcode's done served before its transcoders' status takes their
// reports first, once: the status handler after it finds nothing left.
TEST(PipeIsr, TheTranscodeDoneTakesTheReportsStillWaiting) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    std::vector<uint32_t> pos(8);
    uint32_t before = 0, after = 0, sizesHeld = 0;
    rig.run([&](Flow& f) {
        f.fakeClient();
        CORVOPipeISRManager* isr = f.orvo->PipeISRManager();
        ASSERT_NE(isr, nullptr);
        r.poke(kStatus0, kBits);
        positions(r, 0, {0, 700});
        sizes(r, 0, {300, 400});
        CORVOPipeISRManager::HevcTranscodeDoneHandler(isr);
        before = isr->GetSlicePos(pos.data(), 8);
        sizesHeld = isr->GetSizeQueue(nullptr, 0);
        CORVOPipeISRManager::HevcTranscodeHandler0(isr);
        after = isr->GetSlicePos(nullptr, 0);
    });
    EXPECT_EQ(before, 2u);
    EXPECT_EQ(pos[1], 700u);
    EXPECT_EQ(sizesHeld, 2u);
    EXPECT_EQ(after, 2u);
}

// The H.264 transcoder's bit 24 is cleared as a slice's done but kept in
// the manager's record until the job's done takes it.
TEST(PipeIsr, TheClearedAvcStatusBitIsRecordedForTheDone) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    uint32_t recorded = 0, afterReset = 1;
    rig.run([&](Flow& f) {
        f.fakeClient();
        CORVOPipeISRManager* isr = f.orvo->PipeISRManager();
        ASSERT_NE(isr, nullptr);
        r.poke(0x12EA08C, 1u << 24);
        CORVOPipeISRManager::TranscodeHandler(isr);
        r.poke(0x12EA08C, 0);  // what the write-one-to-clear leaves
        CORVOPipeISRManager::TranscodeDoneHandler(isr);
        recorded = isr->AvcTranscodeStatus();
        isr->ResetAvcTranscodeStatus();
        afterReset = isr->AvcTranscodeStatus();
    });
    EXPECT_EQ(recorded, 1u << 24);
    EXPECT_EQ(afterReset, 0u);
    EXPECT_EQ(r.writes(0x12EA08C).size(), 1u);
}

// Sizes from transcoder 0 alone come as they are, no more than it gave.
TEST(PipeIsr, OneTranscodersSizesAlone) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    std::vector<uint32_t> siz(8, 77);
    uint32_t n = 0;
    rig.run([&](Flow& f) {
        f.fakeClient();
        r.poke(kStatus0, 1u << 26);
        sizes(r, 0, {5, 6});
        r.poke(0x13F0280 + 8, 99);  // a stale entry past the count
        CORVOPipeISRManager::HevcTranscodeHandler0(f.orvo->PipeISRManager());
        n = f.orvo->PipeISRManager()->GetSizeQueue(siz.data(), 8);
    });
    siz.resize(n);
    EXPECT_EQ(siz, (std::vector<uint32_t>{5, 6}));
}

// A count past the lists' room keeps 256 positions and counts the rest.
TEST(PipeIsr, PositionsAreBoundedAndTheRestCounted) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    uint32_t held = 0, dropped = 0;
    rig.run([&](Flow& f) {
        f.fakeClient();
        CORVOPipeISRManager* isr = f.orvo->PipeISRManager();
        ASSERT_NE(isr, nullptr);
        r.poke(kStatus0, 1u << 25);
        r.poke(0x13F027C, 200);
        CORVOPipeISRManager::HevcTranscodeHandler0(isr);
        r.poke(kStatus0, 1u << 25);                       // the handler cleared it
        CORVOPipeISRManager::HevcTranscodeHandler0(isr);  // 400 in all
        held = isr->GetSlicePos(nullptr, 0);
        dropped = isr->Dropped();
        isr->ResetSlicePos();
        EXPECT_EQ(isr->GetSlicePos(nullptr, 0), 0u);
    });
    EXPECT_EQ(held, 256u);
    EXPECT_EQ(dropped, 144u);
}

TEST(PipeIsr, DmaErrorAndDoneSetBothFlagsAndCommandsCarryTheirLength) {
    FlowRig rig;
    sim::RegisterFile& r = rig.board.regs();
    uint8_t error = 0, done = 0;
    rig.run([&](Flow& f) {
        f.fakeClient();
        r.poke(0x1060004, 0x5);  // done and error bit 2
        CORVOPipeISRManager::PiodmaHandler(f.orvo->PipeISRManager());
        error = f.orvo->StitchingFlags().piodma_error;
        done = f.orvo->StitchingFlags().piodma_done;
        InitPIODMA();
        SetPIODMA(0x1234567800ull, 0x9ABC0000ull, 0x400001, false);
        SetPIODMA(0x2000, 0x3000, 64, true);
        CancelPIODMA();
    });
    EXPECT_EQ(error, 1);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(r.writes(0x1060004), (std::vector<uint32_t>{0x1E, 0x1}));
    EXPECT_EQ(r.writes(0x1060008), (std::vector<uint32_t>{0x1F}));
    EXPECT_EQ(r.writes(0x1060044), (std::vector<uint32_t>{0x34567800, 0x2000}));
    EXPECT_EQ(r.writes(0x1060054), (std::vector<uint32_t>{(1u << 8) | 0x05, (64u << 8) | 0x15, 7}));
    EXPECT_NE(fwtest::gPrinted.find("Issuing cancel dma command"), std::string::npos);
}

}  // namespace
}  // namespace enctest
