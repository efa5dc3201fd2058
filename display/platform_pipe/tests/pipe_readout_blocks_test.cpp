// The PRC, CDFD and statistics blocks in both pipes: their slots, their
// data blocks with the pipe's manager, the statistics of the panel
// programmed with each swap, and the panel container's PRC tables handed
// through the manager to the pipe's normal-mode store.
#include <string.h>

#include <vector>

#include "display/blocks/cdfd/cdfd.h"
#include "display/blocks/prc/prc.h"
#include "display/blocks/stats/stats.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/platform_pipe/prc_tables.h"
#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

class ReadoutBlocks : public pipe_test::PipeTest {};

TEST_F(ReadoutBlocks, BothPipesHoldThemAndListTheirDataBlocks) {
    struct Got {
        bool prc, cdfd, stats, statsOn;
        std::vector<int> types;
    };
    // The bool ext is the index, so entry 0 is the pipe with external off and entry 1 the one with
    // it on.
    Got got[2] = {};
    run([&] {
        for (bool ext : {false, true}) {
            block_test::Stream s;
            Pipe::Platform p;
            p.external = ext;
            Pipe* pipe = booted(s, p);
            Got& g = got[ext];
            // The cast to UPBlock makes both sides base-class pointers, so the comparison asks
            // whether the accessor and the slot name the same block; the test before it keeps two
            // null pointers from passing as a match.
            g.prc = pipe->prc_block() && static_cast<UPBlock*>(pipe->prc_block()) == pipe->slot(Pipe::kPRC);
            g.cdfd = pipe->cdfd_block() && static_cast<UPBlock*>(pipe->cdfd_block()) == pipe->slot(Pipe::kCDFD);
            g.stats = pipe->stats_block() && static_cast<UPBlock*>(pipe->stats_block()) == pipe->slot(Pipe::kStats);
            // enabled() is reached only when the block was found in its slot, so a missing block
            // reads as false instead of being called through null.
            g.statsOn = g.stats && pipe->stats_block()->enabled();
            for (int type : {2, 3, 4, 8, 9, 10, 11}) {
                // A handler that is found comes with a reference to give back. The comma keeps the
                // release under the same if, and a type without a handler simply drops out of the
                // list compared below.
                PBTBlockHandlerGeneric* h = pipe->block_manager()->find(type, PBTBlockHandlerGeneric::kGet);
                if (h) g.types.push_back(type), h->release();
            }
            pipe->release();
        }
    });
    for (int ext = 0; ext < 2; ++ext) {
        SCOPED_TRACE(ext);
        EXPECT_TRUE(got[ext].prc && got[ext].cdfd && got[ext].stats);
        EXPECT_EQ(got[ext].types, (std::vector<int>{2, 3, 4, 8, 9, 10, 11}));
    }
    EXPECT_TRUE(got[0].statsOn) << "the panel's statistics run";
    EXPECT_FALSE(got[1].statsOn);
}

TEST_F(ReadoutBlocks, ASwapProgramsThePanelsStatisticsForItsSize) {
    block_test::Recorder r;
    run([&] {
        block_test::Stream s;
        Pipe::Platform p;
        p.displayWidth = 1920, p.displayHeight = 1080;
        Pipe* pipe = booted(s, p);
        EXPECT_EQ(pipe->set_run_mode_safe(&s.stream, Pipe::RM_Auto), 0u);
        EXPECT_TRUE(pipe->attach(nullptr, &s.stream, nullptr));
        // Drops what boot, the mode change and attach wrote, so the counts and last values below
        // come from the swap alone.
        s.recorder.writes.clear();
        uint8_t crossbar[3] = {};
        EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, 1, crossbar), 0u);
        r.writes = s.recorder.writes;
        pipe->release();
    });
    EXPECT_EQ(r.last(GLB::stats::kReciprocal), 43u);
    // Height in the upper half and width in the lower: 1080 is 0x438 and 1920 is 0x780, giving
    // 0x04380780.
    EXPECT_EQ(r.last(GLB::stats::kFrameSize), 1080u << 16 | 1920u);
    EXPECT_EQ(r.last(GLB::stats::kControl), 5u);
    EXPECT_EQ(r.count(GLB::prc::kControl), 1u) << "the PRC block's first programming";
}

// ' PRC' blocks of version 1.0: keys t, s, b and polarity, then three
// channels of 257 values and one unused value each.
std::vector<uint32_t> prc_block(uint16_t t, uint16_t s, uint16_t b, uint16_t polarity) {
    // The vector ends up with 4 keys plus 3 x 258 channel halves, 778 in all. The largest value,
    // 64 x 256 + 2 = 16386, still fits 16 bits.
    std::vector<uint16_t> half = {t, s, b, polarity};
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t i = 0; i < 257; ++i) half.push_back(uint16_t(64 * i + c));
        half.push_back(0);
    }
    // The third word is the block's length in 32-bit words with these three included: 3 + 778 / 2
    // = 392.
    std::vector<uint32_t> w = {0x20505243, 0x10000, uint32_t(3 + half.size() / 2)};
    // Packs two halves to a word, the earlier one low, so keys 250 and 16 become 0x001000FA.
    // Reading half[i + 1] needs an even count, which the unused value after each 257 provides.
    for (size_t i = 0; i < half.size(); i += 2) w.push_back(half[i] | uint32_t(half[i + 1]) << 16);
    return w;
}

// The container's PRC tables are read only when "KQWTLoadAll" asks for
// every record: the panel starts it off, and the walk then passes them by.
TEST_F(ReadoutBlocks, ThePanelContainersPrcTablesReachThePipesNormalModeStoreWhenAllAreLoaded) {
    struct Got {
        PRCTabConfig config;
        uint32_t status, pending, mask, configs, luts;
    };
    // Runs one complete load on a fresh pipe and property manager, so nothing stored with the
    // tables switched on can show up in the other result.
    auto load = [](bool loadAll) {
        Got g = {};
        block_test::Stream s;
        Pipe* pipe = booted(s);
        GLB::PropMgr props(nullptr, nullptr);
        pipe->set_prop_mgr(&props);
        pipe->add_runtime_properties(props);
        // Must come before set_calibration_blob, because the choice to read or pass by the tables
        // is made while the container is parsed.
        if (loadAll) props.setProp<GLB::kBoolean>(132, 1);
        std::vector<uint32_t> words = {0x4B515754, 0, 0};
        // Both blocks carry the same three keys and differ only in polarity, so they should meet
        // in one pending entry.
        for (uint16_t polarity : {0, 1}) {
            const std::vector<uint32_t> b = prc_block(250, 16, 100, polarity);
            words.insert(words.end(), b.begin(), b.end());
        }
        // Fills in the placeholder once the blocks are appended: 3 + 2 x 392 = 787 words. The call
        // below takes bytes instead, 3148 of them.
        words[2] = uint32_t(words.size());
        g.status = pipe->set_calibration_blob(words.data(), uint32_t(4 * words.size()));
        pipe->prc_get_tab_config(&g.config);
        g.pending = pipe->prc().pending_count();
        // With the tables passed by there is no pending entry to look at, and the mask is then
        // reported as 0.
        g.mask = pipe->prc().pending() ? pipe->prc().pending()->polarityMask : 0;
        g.configs = pipe->calibration_records(4);
        g.luts = pipe->calibration_records(2);
        // The manager is a local of this lambda, so the pipe is detached from it before either
        // goes away.
        pipe->set_prop_mgr(nullptr);
        pipe->release();
        return g;
    };
    Got off = {}, on = {};
    run([&] {
        off = load(false);
        on = load(true);
    });
    EXPECT_EQ(off.status, 0u) << "a container whose tables are passed by still parses";
    // The three counts are unsigned, so a sum of 0 shows in one check that each of them is 0.
    EXPECT_EQ(off.configs + off.luts + off.pending, 0u) << "\"KQWTLoadAll\" off: no PRC table is read";
    EXPECT_EQ(on.status, 0u);
    EXPECT_EQ(on.configs, 1u);
    EXPECT_EQ(on.luts, 2u);
    EXPECT_EQ(lines_with("parser_info: set PRC table config succeeded").size(), 1u);
    // The log covers both loads, so a single line also shows that the first load stored nothing,
    // and that the two tables of the second were reported together.
    EXPECT_EQ(lines_with("parser_info: set PRC LUTs succeeded").size(), 1u);
    EXPECT_EQ(on.config.temperatureCount, 1u);
    EXPECT_EQ(on.config.temperatures[0], 250u);
    EXPECT_EQ(on.config.backlightLevels[0], 100u);
    EXPECT_EQ(on.config.durations[0], 16u);
    EXPECT_EQ(on.config.polarityCount, 2u);
    EXPECT_EQ(on.pending, 1u) << "one entry, both polarities";
    // One bit for each polarity: 1 << 0 | 1 << 1 = 3.
    EXPECT_EQ(on.mask, 3u);
}

}  // namespace
