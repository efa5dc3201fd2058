// The microcontroller configuration's PRC step on a register-DMA engine:
// the identity set in two pinned buffers filling every entry by parity,
// the host's pending sets replacing them, and a stream without an engine.
#include <set>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/regstream/tests/regstream_fixture.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/prc_tables.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

constexpr uint32_t kCountWord = 0xc2d8, kFirstValue = 0xc33c, kTable = 0xc340;

uint32_t entry_at(uint32_t t, uint32_t b, uint32_t d) { return kTable + t * 0x400 + b * 0x40 + d * 4; }

class PrcConfig : public regstream_test::RegStreamTest {};

TEST_F(PrcConfig, TheIdentitySetFillsEveryEntryByParity) {
    block_test::Recorder first, second;
    uint64_t addresses[2] = {};
    uint32_t command = 0, statuses[2] = {99, 99}, distinct = 0;
    bool dirty = true;
    run([&] {
        regstream_test::bring_up_link();
        CorvaneRegisterStream s = regstream_test::stream();
        Pipe pipe;
        s.observer = &first;
        statuses[0] = pipe.program_M3_PRC_config(&s);
        distinct = pipe.prc().distinct_count();
        dirty = pipe.prc().dirty();
        if (distinct == 2) {
            addresses[0] = pipe.prc().entry(0, 0, 0)->deviceAddress();
            addresses[1] = pipe.prc().entry(0, 0, 1)->deviceAddress();
            command = pipe.prc().distinct(0)->commandWord();
        }
        s.observer = &second;
        statuses[1] = pipe.program_M3_PRC_config(&s);  // clean: nothing rebuilt
        pipe.release_prc_pinned_buffers();
        regstream_test::unbind(s);
    });
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(distinct, 2u);
    EXPECT_FALSE(dirty);
    EXPECT_EQ(first.last(kCountWord), 1u << 24 | 1u << 16 | 14u);
    EXPECT_EQ(first.last(0xc2fc + 13 * 4), 30u);
    EXPECT_EQ(first.last(0xc2fc + 15 * 4), 0u);
    EXPECT_EQ(first.last(kFirstValue), command);
    EXPECT_NE(addresses[0], addresses[1]);
    // Neighbours differ by parity: (0,0,0) slot 0, (0,0,1) and (1,0,0) slot 1, (1,1,0) slot 0.
    EXPECT_EQ(first.last(entry_at(0, 0, 0)), uint32_t(addresses[0]));
    EXPECT_EQ(first.last(entry_at(0, 0, 1)), uint32_t(addresses[1]));
    EXPECT_EQ(first.last(entry_at(1, 0, 0)), uint32_t(addresses[1]));
    EXPECT_EQ(first.last(entry_at(1, 1, 0)), uint32_t(addresses[0]));
    EXPECT_EQ(first.last(entry_at(7, 15, 15)), uint32_t(addresses[1]));
    // The buffers load slot 0 and slot 1 of the LUT registers: the identity's
    // low end point (16384 & 0xFF) of polarity 1 at both slots' words.
    EXPECT_EQ(first.count(0x115e54), 1u);
    EXPECT_EQ(first.count(0x115e54 + 0xc), 1u);
    EXPECT_EQ(first.last(0x114c0c), 0x40u);                // high end point of channel 0, slot 0
    EXPECT_EQ(first.last(0x11523c + 0x300), 0xBF7F3F00u);  // low plane word 0, slot 1
    EXPECT_EQ(first.count(0x4602C), 2u);                   // each buffer ends with the frame command
    EXPECT_EQ(statuses[1], 0u);
    EXPECT_EQ(second.count(0x11460c), 0u);
    EXPECT_EQ(second.last(kFirstValue), command);
    EXPECT_EQ(second.count(entry_at(3, 4, 5)), 1u);
}

TEST_F(PrcConfig, PendingSetsReplaceTheTableAndLeaveTheOtherEntriesEmpty) {
    block_test::Recorder r;
    uint32_t status = 99, distinct = 0, pending = 99;
    std::set<uint32_t> entries;
    run([&] {
        regstream_test::bring_up_link();
        CorvaneRegisterStream s = regstream_test::stream();
        Pipe pipe;
        ASSERT_EQ(pipe.program_M3_PRC_config(&s), 0u);
        PRCTabConfig c = {};
        c.version = 1, c.temperatureCount = 2, c.backlightLevelCount = 4, c.durationCount = 4, c.polarityCount = 2;
        ASSERT_EQ(pipe.prc_set_tab_config(&c), 0u);
        GLBPRCLUTs l = {};
        l.version = 2;
        l.channels[0][0] = 0x1234;
        ASSERT_EQ(pipe.prc_set_normal_mode_LUTs(&l, 1, 2, 3, false), 0u);
        ASSERT_EQ(pipe.prc_set_normal_mode_LUTs(&l, 0, 1, 1, true), 0u);
        PRCTabConfig back = {};
        ASSERT_EQ(pipe.prc_get_tab_config(&back), 0u);
        EXPECT_EQ(back.backlightLevelCount, 4u);
        s.observer = &r;
        status = pipe.program_M3_PRC_config(&s);
        distinct = pipe.prc().distinct_count();
        pending = pipe.prc().pending_count();
        for (const auto& w : r.writes)
            if (w.first >= kTable && w.first < kTable + 0x2000) entries.insert(w.first);
        pipe.release_prc_pinned_buffers();
        regstream_test::unbind(s);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(distinct, 2u);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(r.last(kCountWord), 4u << 24 | 2u << 16 | 4u);
    EXPECT_EQ(entries, (std::set<uint32_t>{entry_at(1, 2, 3), entry_at(0, 1, 1)}));
    // (1, 2, 3) loads slot 0, (0, 1, 1) slot 0 too: both polarity-0 high planes at slot 0.
    EXPECT_EQ(r.count(0x11460c), 2u);
    EXPECT_EQ(r.count(0x11460c + 0x300), 0u);
}

TEST_F(PrcConfig, WithoutAnEngineTheStepFailsAndStaysDirty) {
    uint32_t status = 0, distinct = 99;
    bool dirty = false;
    run([&] {
        block_test::Stream direct;
        Pipe pipe;
        status = pipe.program_M3_PRC_config(&direct.stream);
        distinct = pipe.prc().distinct_count();
        dirty = pipe.prc().dirty();
    });
    EXPECT_EQ(status, 0x8000000Au);
    EXPECT_EQ(distinct, 0u);
    EXPECT_TRUE(dirty);
    EXPECT_EQ(lines_with("build_prc_LUTs: beginPinnedBuffer failed").size(), 2u);  // both slots
    EXPECT_EQ(lines_with("error allocating pinned buffers").size(), 1u);
    EXPECT_EQ(lines_with("compute_prc_pinned_buffers failed with 0x8000000a").size(), 1u);
}

// A booted pipe whose PRC sets sit in pinned buffers of the engine tears
// down whichever goes first, the pipe or the engine; a buffer the engine
// outlived gives its memory back with the engine.
class PrcTeardown : public PrcConfig, public ::testing::WithParamInterface<bool> {};

TEST_P(PrcTeardown, ABootedPipeAndItsEngineGoInEitherOrder) {
    const bool engineFirst = GetParam();
    uint32_t status = 99, distinct = 0;
    bool booted = false, torn = false;
    run([&] {
        regstream_test::bring_up_link();
        CorvaneRegisterStream s = regstream_test::stream();
        s.direct = 1;  // boot writes straight to the registers
        const uint32_t silicon = 0xA010B;
        s.write(0x46020, &silicon, 1);
        auto* pipe = new Pipe();
        booted = pipe->init({}) && pipe->did_boot(&s);
        s.direct = 0;
        status = pipe->program_M3_PRC_config(&s);
        distinct = pipe->prc().distinct_count();
        if (engineFirst) regstream_test::unbind(s);
        pipe->release();
        if (!engineFirst) regstream_test::unbind(s);
        torn = true;
    });
    EXPECT_TRUE(booted);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(distinct, 2u);
    EXPECT_TRUE(torn);
}

INSTANTIATE_TEST_SUITE_P(PipeOrEngineFirst, PrcTeardown, ::testing::Bool());

}  // namespace
