// The pipe's construction and boot: its boot arguments, the silicon
// check, the tunables target, the blocks in their slots and the run modes.
#include <string.h>

#include "display/blocks/base/base_block.h"
#include "display/blocks/cm/colour_manager.h"
#include "display/blocks/blm/blm.h"
#include "display/blocks/genpipe/gen_pipe.h"
#include "display/blocks/pcc2d/pcc2d.h"
#include "display/blocks/pdc/pdc.h"
#include "display/blocks/prc/prc.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/blocks/vftg/vftg.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/platform_pipe/tests/pipe_fixture.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "ziv/thread.h"

namespace {

using pipe_test::PipeTest;
using Pipe = UPPipeLyx_Vardon;

// Adds nothing to the shared fixture but a suite name. The tests follow one pattern: pipes are
// initialised, booted and driven inside run(), what they show is copied into locals, and most
// checks come after run() returns. Those locals often start at values the checks would refuse, so
// a step that never ran fails its test instead of passing unnoticed.
class PipeBoot : public PipeTest {};

// Each row gives its own pipe one argument string and lists the five settings expected of it. Only
// init() is called, so no stream or silicon revision is involved.
TEST_F(PipeBoot, BootArgumentsChooseTheReactions) {
    struct Case {
        const char* args;
        uint32_t fatal, decomp;
        bool timeout, rtbw;
        uint32_t trigger;
    };
    // The rows show which argument wins. "glb_rack_debug=0" alone lowers the fatal action from 2
    // to 1, but with "disable_display_underrun_panic=0" beside it the action stays 2.
    // "glb_rack_debug=1" alone raises the decompression action to 2, and an explicit
    // "glb_gp_decomp_err_action=0" brings it back to 0. The last row sets the fatal action, the
    // timeout, the bandwidth switch and the trigger directly.
    const Case cases[] = {
        {"", 2, 0, true, false, 0},
        {"glb_rack_debug=0 disable_display_underrun_panic=0", 2, 0, true, false, 0},
        {"glb_rack_debug=1 glb_gp_decomp_err_action=0", 2, 0, true, false, 0},
        {"glb_rack_debug=1", 2, 2, true, false, 0},
        {"glb_rack_debug=0", 1, 0, true, false, 0},
        {"glb_fatal_irq_action=0 glb_mode_change_timeout=0 glb_disable_rt_bw=1 glb_trgr=5", 0, 0, false, true, 5},
    };
    allow_boot_args();
    // The vector gets its full size at once, so the pipes are built in place and stay where they
    // are while they are initialised and read.
    std::vector<Pipe> pipes(sizeof cases / sizeof cases[0]);
    run([&] {
        for (size_t i = 0; i < pipes.size(); ++i) {
            // The string has to be set before init(). The getters are read only after the last
            // row's string has replaced the earlier ones, so each pipe must have kept what held at
            // its own init().
            boot_args_set(cases[i].args, kBootArgsBytes);
            pipes[i].init({});
        }
    });
    for (size_t i = 0; i < pipes.size(); ++i) {
        const Case& c = cases[i];
        const Pipe& pipe = pipes[i];
        EXPECT_EQ(pipe.fatal_irq_action(), c.fatal) << c.args;
        EXPECT_EQ(pipe.decomp_error_action(), c.decomp) << c.args;
        EXPECT_EQ(pipe.mode_change_timeout(), c.timeout) << c.args;
        EXPECT_EQ(pipe.rt_bw_disabled(), c.rtbw) << c.args;
        EXPECT_EQ(pipe.trigger(), c.trigger) << c.args;
    }
}

// Unlike the test above, this one does not call allow_boot_args(), so the string it sets must have
// no effect: the fatal action stays 2 rather than 0 and the trigger 0 rather than 5.
TEST_F(PipeBoot, WithoutBootArgumentsTheDefaultsHold) {
    Pipe pipe, kind2;
    run([&] {
        boot_args_set("glb_fatal_irq_action=0 glb_trgr=5", kBootArgsBytes);  // not allowed: ignored
        pipe.init({});
        Pipe::Platform p;
        // The kind alone changes a default: with no argument given, a pipe of kind 2 starts with
        // real-time bandwidth disabled, while the default platform's pipe starts with it enabled.
        p.pipeKind = 2;
        kind2.init(p);
    });
    EXPECT_EQ(pipe.fatal_irq_action(), 2u);
    EXPECT_EQ(pipe.trigger(), 0u);
    EXPECT_FALSE(pipe.rt_bw_disabled());
    EXPECT_TRUE(kind2.rt_bw_disabled());
}

// Boots an internal and an external pipe on the same stream and records which slot indices are
// filled in each. Adding a block, or moving one to another slot, changes these lists and needs the
// expectations below changed too.
TEST_F(PipeBoot, BlocksSitInTheirSlots) {
    std::vector<unsigned> internal, external;
    bool genPipes = false;
    run([&] {
        block_test::Stream s;
        Pipe* in = booted(s);
        Pipe::Platform p;
        p.external = true;
        Pipe* ex = booted(s, p);
        for (unsigned i = 0; i < Pipe::kSlots; ++i) {
            if (in->slot(i)) internal.push_back(i);
            if (ex->slot(i)) external.push_back(i);
        }
        // The cast is unchecked and relies on the slot holding a pipe block of this type. Plane
        // index 1 shows that the second of these blocks knows its own plane, not just that its
        // slot is filled.
        genPipes = static_cast<GLB::UPBlock_GenPipe_v12*>(in->slot(Pipe::kGenPipe1))->plane_index() == 1;
        // Boot itself leaves the pipe in PIO mode; no run mode has been requested here.
        EXPECT_EQ(in->run_mode(), Pipe::RM_PIO);
        EXPECT_TRUE(in->is_ready());
        in->release();
        ex->release();
    });
    // These 13 indices and the nine empty slots that the panel block test lists for an external
    // pipe make up all 22 slots.
    EXPECT_EQ(external, std::vector<unsigned>({0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 19, 21}));
    EXPECT_EQ(internal.size(), 19u);  // all but the LED and BRC blocks (generation 3) and DSC
    // Slot 19 is the one slot the external pipe fills and the internal pipe leaves empty, which
    // makes it the DSC slot.
    EXPECT_EQ(std::count(internal.begin(), internal.end(), 19u), 0);
    EXPECT_TRUE(genPipes);
}

// The block manager keeps serving the handlers the first blocks listed, so
// a second boot must boot those same blocks again, not fresh ones beside them.
TEST_F(PipeBoot, ASecondBootKeepsTheBlocksTheManagerServes) {
    std::vector<UPBlock*> first[2], second[2];
    // Starts at 1 so that a handler that cannot be found fails the check for 0 below, since the
    // assignment is then skipped.
    uint32_t status[2] = {1, 1};
    run([&] {
        for (int external = 0; external < 2; ++external) {
            block_test::Stream s;
            Pipe::Platform p;
            p.external = external;
            Pipe* pipe = booted(s, p);
            for (unsigned i = 0; i < Pipe::kSlots; ++i) first[external].push_back(pipe->slot(i));
            // This is the second boot of the same pipe, as booted() has already done the first.
            // The slots are read once before it and once after it.
            EXPECT_TRUE(pipe->did_boot(&s.stream));
            for (unsigned i = 0; i < Pipe::kSlots; ++i) second[external].push_back(pipe->slot(i));
            // The PRC configuration read goes through the block's host.
            if (PBTBlockHandlerGeneric* handler = pipe->block_manager()->find(4, PBTBlockHandlerGeneric::kGet)) {
                // The record must have the full size of the configuration, because that size is
                // passed along with the buffer.
                std::vector<uint8_t> record(GLB::prc::kTabConfigBytes, 0);
                status[external] = handler->get(record.data(), uint32_t(record.size()), nullptr, 0, nullptr, 0, 0);
                // The handler came from find() with a reference that belongs to the caller, so it
                // is given back here.
                handler->release();
            }
            pipe->release();
        }
    });
    for (int external = 0; external < 2; ++external) {
        // The pipes are already released, so only the addresses are compared and no block is
        // touched. Slots that are empty must stay empty too, as null has to equal null.
        EXPECT_EQ(second[external], first[external]) << external;
        EXPECT_EQ(status[external], 0u) << external;
    }
}

// Boot links the PRC and PDC blocks to the pipe's temperature
// compensator, so its key changes reach them as pending updates; a second
// boot links nothing again. The external pipe has no compensator.
TEST_F(PipeBoot, TheTemperatureCompensatorsKeyReachesTheBlocks) {
    const void* sources[2] = {};
    bool prcPending[3] = {}, pdcPending[3] = {};
    // Starts at the address of a local, so the null expected at the end can only come from the
    // external pipe's own answer.
    const void* externalSource = &sources;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        GLB::UPBlock_PRC_v2* prc = pipe->prc_block();
        GLB::UPBlock_PDC_v3* pdc = pipe->pdc_block();
        sources[0] = prc->temperature_source(), sources[1] = pdc->temperature_source();
        // The links were made by the boot inside booted(). This second boot must leave nothing
        // pending, which the first pair of flags checks.
        EXPECT_TRUE(pipe->did_boot(&s.stream));
        // The pipe owns it; the test plays its temperature monitor.
        auto* panel = const_cast<GLB::TemperatureCompensator*>(pdc->temperature_source());
        // A failed ASSERT returns from this lambda only. The checks after run() still take place
        // and then fail on the flags' starting values.
        ASSERT_NE(panel, nullptr);
        prcPending[0] = prc->temperature_update_pending(), pdcPending[0] = pdc->temperature_update_pending();
        // Four equal keys in 16.16 fixed point: 25 degrees is 25 << 16, or 1638400. The second set
        // differs by one whole degree, so it counts as a change of key and not just as the first
        // one to arrive.
        const int32_t first[4] = {25 << 16, 25 << 16, 25 << 16, 25 << 16},
                      next[4] = {26 << 16, 26 << 16, 26 << 16, 26 << 16};
        // The two blocks react differently. The first key marks an update for the PRC block only,
        // and the PDC block is marked when the key then moves from 25 to 26.
        panel->set_keys(first);
        prcPending[1] = prc->temperature_update_pending(), pdcPending[1] = pdc->temperature_update_pending();
        panel->set_keys(next);
        prcPending[2] = prc->temperature_update_pending(), pdcPending[2] = pdc->temperature_update_pending();
        // Compares pointers only, so the check also holds when both blocks have no 2D compensator.
        EXPECT_EQ(pipe->blm_slot()->compensator(), pdc->temperature_source_2d()) << "both follow the 2D one, if any";
        pipe->release();
        Pipe::Platform p;
        p.external = true;
        Pipe* ex = booted(s, p);
        externalSource = ex->prc_block()->temperature_source();
        ex->release();
    });
    EXPECT_NE(sources[0], nullptr);
    EXPECT_EQ(sources[0], sources[1]);
    EXPECT_FALSE(prcPending[0]) << "block initialisation clears what attaching set";
    EXPECT_FALSE(pdcPending[0]);
    EXPECT_TRUE(prcPending[1]) << "the first key";
    EXPECT_FALSE(pdcPending[1]) << "a table change is not the PDC's";
    EXPECT_TRUE(prcPending[2]);
    EXPECT_TRUE(pdcPending[2]) << "a key change";
    EXPECT_EQ(externalSource, nullptr);
}

// The revision read from the stream decides three things: whether the pipe boots at all, whether
// it counts as A0 class and whether it counts as early silicon.
TEST_F(PipeBoot, TheSiliconRevisionDecides) {
    struct Case {
        uint32_t revision;
        bool external, boots, a0, early;
    };
    // The accepted revisions begin with A on an internal pipe and with B on an external one, so
    // 0xB010B boots externally and is refused internally. 0xA00A1 and 0xA00A7 are both A0 class,
    // but only the second is early. A refused pipe reports false for both flags.
    const Case cases[] = {
        {0xA010B, false, true, false, false},  {0xA00A1, false, true, true, false},
        {0xA00A7, false, true, true, true},    {0xB00A7, true, true, true, true},
        {0xB010B, true, true, false, false},   {0xB010B, false, false, false, false},
        {0x12345, false, false, false, false},
    };
    std::vector<std::vector<bool>> got;
    run([&] {
        for (const Case& c : cases) {
            block_test::Stream s;
            // The revision must be in the stream before did_boot(), which reads it from there.
            set_silicon(s, c.revision);
            Pipe pipe;
            Pipe::Platform p;
            p.external = c.external;
            pipe.init(p);
            // The result is kept instead of asserted because two rows expect the boot to fail. The
            // flags are read in either case.
            bool booted = pipe.did_boot(&s.stream);
            got.push_back({booted, pipe.a0_class(), pipe.early_silicon()});
        }
    });
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(got[i], std::vector<bool>({c.boots, c.a0, c.early})) << std::hex << c.revision;
    }
    // The count is 1 because the other refused row reports its own revision, 0xB010B, and so does
    // not match this text.
    EXPECT_EQ(qumb_test::lines_with("Status reg version mismatch: got 12345, expected A010B").size(), 1u);
}

// A target of 0 means the name was not found, which is why a found name gives its table index plus
// one: "DispTargetK45" has index 3 and gives 4. An empty name gives target 1.
TEST_F(PipeBoot, TheTunablesTargetIsTheTableIndexPlusOne) {
    struct Case {
        const char* name;
        bool targetPlatform;
        uint32_t target;
        bool boots;
    };
    // The last two rows use the same unknown name. On a target platform it stops the boot;
    // elsewhere the pipe boots with target 0.
    const Case cases[] = {{"", true, 1, true},
                          {"DispTargetK45", true, 4, true},
                          {"DispTargetTV", true, 7, true},
                          {"DispTargetK99", true, 0, false},
                          {"DispTargetK99", false, 0, true}};
    std::vector<std::pair<bool, uint32_t>> got;
    run([&] {
        for (const Case& c : cases) {
            block_test::Stream s;
            // A revision that an internal pipe accepts, so that the name alone decides whether the
            // boot succeeds.
            set_silicon(s, 0xA010B);
            Pipe pipe;
            Pipe::Platform p;
            p.targetName = c.name;
            p.targetPlatform = c.targetPlatform;
            pipe.init(p);
            bool booted = pipe.did_boot(&s.stream);
            got.emplace_back(booted, pipe.tunables_target());
        }
    });
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].boots) << cases[i].name;
        EXPECT_EQ(got[i].second, cases[i].target) << cases[i].name;
    }
    EXPECT_EQ(qumb_test::lines_with("setup_tunables_base_target: Tunables Target 4").size(), 1u);
    // One line for two rows with this name: where the unknown target is tolerated, this message is
    // not logged.
    EXPECT_EQ(qumb_test::lines_with("setup_tunables_base_target: Tunables Target DispTargetK99 not supported").size(),
              1u);
}

// The pipe is initialised but never booted, so the modes are tested from RM_Off. The path records
// the mode after each accepted request, and once more after the refusals to show that the pipe
// still ends in RM_Auto.
TEST_F(PipeBoot, RunModesPassThroughPioAndNormalModeIsRefused) {
    std::vector<Pipe::RunMode> path;
    uint32_t normal = 0, again = 0, changed = 0;
    bool failed = false;
    run([&] {
        block_test::Stream s;
        Pipe pipe;
        pipe.init({});
        path.push_back(pipe.run_mode());
        EXPECT_EQ(pipe.set_run_mode_safe(&s.stream, Pipe::RM_PIO), 0u);
        path.push_back(pipe.run_mode());
        EXPECT_EQ(pipe.set_run_mode_safe(&s.stream, Pipe::RM_Auto), 0u);
        path.push_back(pipe.run_mode());
        // The refusal returns 0x8000000B and also marks the microcontroller as failed. Asking
        // again gives the same code, and the pipe still accepts RM_Auto afterwards, so the failure
        // does not lock the other modes.
        normal = pipe.set_run_mode_safe(&s.stream, Pipe::RM_Normal);
        failed = pipe.m3_failed();
        again = pipe.set_run_mode_safe(&s.stream, Pipe::RM_Normal);
        EXPECT_EQ(pipe.set_run_mode_safe(&s.stream, Pipe::RM_Auto), 0u);
        // The notification route to normal mode is refused with the same code and must leave the
        // mode that was just set alone.
        changed = pipe.normal_mode_changed(&s.stream, true);
        path.push_back(pipe.run_mode());
    });
    EXPECT_EQ(path, std::vector<Pipe::RunMode>({Pipe::RM_Off, Pipe::RM_PIO, Pipe::RM_Auto, Pipe::RM_Auto}));
    EXPECT_EQ(normal, 0x8000000Bu);
    EXPECT_TRUE(failed);
    EXPECT_EQ(again, 0x8000000Bu);
    EXPECT_EQ(changed, 0x8000000Bu);
    struct Step {
        Pipe::RunMode from, to, next;
    };
    // next_state() gives one step towards the target, not the target itself. Off and Normal both
    // reach Auto through PIO, and AutoDMA is entered from PIO and left towards Off through Auto.
    // When the pipe is already in the mode asked for, the answer is that same mode.
    for (Step st :
         {Step{Pipe::RM_Off, Pipe::RM_Auto, Pipe::RM_PIO}, Step{Pipe::RM_PIO, Pipe::RM_AutoDMA, Pipe::RM_Auto},
          Step{Pipe::RM_Auto, Pipe::RM_Normal, Pipe::RM_PIO}, Step{Pipe::RM_AutoDMA, Pipe::RM_Off, Pipe::RM_Auto},
          Step{Pipe::RM_Normal, Pipe::RM_Auto, Pipe::RM_PIO}, Step{Pipe::RM_Auto, Pipe::RM_Auto, Pipe::RM_Auto}})
        EXPECT_EQ(Pipe::next_state(st.from, st.to), st.next) << st.from << "->" << st.to;
}

}  // namespace

namespace {

// The microcontroller's timing by the tunables target's class, and the
// K45 panel's late initialisation: its video clock from htotal 2642.
TEST_F(PipeBoot, TheTimingClassGivesTheMicrocontrollersTiming) {
    // One row for each target name. K45 and K46 share duration, lead and interrupt line and differ
    // in the variable-rate kind and the largest subframe count, 1 against 2, so the kind cannot be
    // derived from the timing figures.
    struct Case {
        const char* target;
        uint32_t duration, lead, irq, vrr, min, max;
        bool valid;
    } cases[] = {
        {"DispTargetK42", 100040, 25667, 755, 1, 2, 10, true},
        {"DispTargetK44", 100058, 25126, 907, 1, 2, 10, true},
        {"DispTargetK45", 400001, 25667, 1578, 0, 1, 1, true},
        {"DispTargetK46", 400001, 25667, 1578, 2, 1, 2, true},
        {"DispTargetK47", 400034, 25126, 2463, 0, 1, 1, true},
        {"DispTargetTV", 0, 0, 0, 0, 1, 1, false},  // class 7: not known on an internal pipe
    };
    std::vector<Pipe::M3Timing> seen;
    run([&] {
        for (const Case& c : cases) {
            block_test::Stream s;
            Pipe::Platform p;
            p.targetName = c.target;
            Pipe* pipe = booted(s, p);
            // The timing is copied into the vector, so it can still be read after the pipe is
            // released.
            seen.push_back(pipe->m3_timing());
            pipe->release();
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        const Pipe::M3Timing& m = seen[i];
        EXPECT_EQ(m.valid, c.valid) << c.target;
        // The zeros in the invalid row only fill the columns; a timing that is not valid makes no
        // promise about its other fields, so they are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(m.subframeDuration, c.duration) << c.target;
        // The current and initial interrupt lines are both checked against one column because
        // nothing has changed the timing since boot. The same holds for the two advance values
        // below.
        EXPECT_EQ(m.displayLead, c.lead) << c.target;
        EXPECT_EQ(m.irqLine, c.irq) << c.target;
        EXPECT_EQ(m.initialIrqLine, c.irq) << c.target;
        EXPECT_EQ(m.vrrKind, c.vrr) << c.target;
        EXPECT_EQ(m.minSubframes, c.min) << c.target;
        EXPECT_EQ(m.maxSubframes, c.max) << c.target;
        EXPECT_EQ(m.vbiAdvance, 2u) << c.target;  // no display property gives it
        EXPECT_EQ(m.initialVbiAdvance, 2u) << c.target;
        EXPECT_EQ(m.pacing, 2u) << c.target;
    }
}

// Calls late_init() once before power-on and once after it. Both calls succeed, but only the
// second finds a horizontal total in the timing generator and can settle the clock.
TEST_F(PipeBoot, LateInitTakesTheVideoClockFromTheTimingGenerator) {
    bool late = false, unpowered = false;
    uint64_t clock = 0;
    float lineTime = 0;
    uint32_t w = 0, h = 0;
    run([&] {
        block_test::Stream s;
        Pipe::Platform p;
        p.targetName = "DispTargetK45";
        Pipe* pipe = booted(s, p);
        // The order inside the expression matters: late_init() runs first, and the clock is then
        // read to show that it is still 0.
        unpowered = pipe->late_init() && pipe->video_clock() == 0;
        EXPECT_TRUE(pipe->did_power_on(&s.stream));
        late = pipe->late_init();
        clock = pipe->video_clock();
        lineTime = pipe->bandwidth().lineTime;
        pipe->active_size(&w, &h);
        pipe->will_power_off(&s.stream);
        pipe->release();
    });
    EXPECT_TRUE(unpowered);  // no htotal yet, but the size is known
    EXPECT_TRUE(late);
    EXPECT_EQ(clock, 266630000u);
    // The line time is in microseconds, with two pixels per clock: 2642 / (2 * 266.63 MHz) is
    // about 4.954.
    EXPECT_NEAR(lineTime, 2642e6 / (2 * 266630000.0), 1e-4);
    EXPECT_EQ(w, 2560u);
    EXPECT_EQ(h, 1600u);
    // Logged once for two late initialisations, so the call made without power did not fall back
    // to the default clock.
    EXPECT_EQ(qumb_test::lines_with("videoClock is zero, defaulting to 266630000").size(), 1u);
}

// The colour manager's tables go with the power: after a power cycle the
// pipe writes them again at once; once the swaps are flushed the timing
// generator stops.
TEST_F(PipeBoot, APowerCycleWritesTheColourStateAgainAndStopsTheGenerator) {
    // "after" is the count from the first programming after the power cycle and "before" the count
    // from the one that follows it. Their starting values, 0 and 9, both fail the checks.
    size_t before = 9, after = 0;
    bool runningOn = false, runningAfter = true;
    uint32_t select = 0;
    run([&] {
        block_test::Stream s;
        Pipe::Platform p;
        p.targetName = "DispTargetK45";
        Pipe* pipe = booted(s, p);
        pipe->attach(nullptr, &s.stream, nullptr);
        ASSERT_TRUE(pipe->did_power_on(&s.stream));
        pipe->set_timings_enabled(true);
        // Writes the tables a first time, so that later writes can only come from the power cycle
        // and not from state left pending since boot.
        pipe->program_colour_state(&s.stream);
        runningOn = pipe->vftg_block()->is_running(&s.stream);
        pipe->will_power_off(&s.stream);
        // Power-off has two halves, and the generator is checked after the second. "runningAfter"
        // starts true, so the stop has to be seen.
        pipe->post_power_off(&s.stream);
        runningAfter = pipe->vftg_block()->is_running(&s.stream);
        ASSERT_TRUE(pipe->did_power_on(&s.stream));
        // Drops the writes made by the power-on itself, which leaves only those of the programming
        // call to be counted.
        s.recorder.writes.clear();
        pipe->program_colour_state(&s.stream);
        after = s.recorder.count(GLB::cm::kSelect);
        select = s.recorder.last(GLB::cm::kSelect);
        s.recorder.writes.clear();
        // With no power cycle in between, a second call must write nothing, which shows that the
        // first call cleared what was pending.
        pipe->program_colour_state(&s.stream);
        before = s.recorder.count(GLB::cm::kSelect);
        pipe->will_power_off(&s.stream);
        pipe->release();
    });
    EXPECT_TRUE(runningOn);
    EXPECT_FALSE(runningAfter);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(select, 2u);
    EXPECT_EQ(before, 0u);  // nothing left to write
}

}  // namespace

namespace {

// The corrections multiply with the level's share of the panel's maximum and
// go back to 1.0 at power-off.
TEST_F(PipeBoot, BrightnessCorrectionsFollowTheLevelAndResetAtPowerOff) {
    // Property 15 is the level and property 13 the correction, both in 16.16. With the correction
    // at 0.5, a full level gives 0.5 * 1.0 = 0x8000 and half the level gives 0.5 * 0.5 = 0x4000.
    // Power-off puts the correction back to 1.0 but keeps the level, so 1.0 * 0.5 = 0x8000 is
    // left.
    uint32_t halved = 0, scaled = 0, reset = 0, property = 0;
    bool hub = false;
    run([&] {
        block_test::Stream s;
        Pipe::Platform p;
        p.targetName = "DispTargetK45";
        Pipe* pipe = booted(s, p);
        GLB::PropMgr props(nullptr, nullptr);
        pipe->set_prop_mgr(&props);
        pipe->add_runtime_properties(props);
        hub = pipe->brightness_correction() != nullptr;
        props.setProp<GLB::kIOFixed>(15, pipe->get_max_brightness());
        props.setProp<GLB::kIOFixed>(13, 0x8000);
        halved = pipe->get_brightness_correction();
        props.setProp<GLB::kIOFixed>(15, pipe->get_max_brightness() / 2);
        scaled = pipe->get_brightness_correction();
        pipe->will_power_off(&s.stream);
        reset = pipe->get_brightness_correction();
        // Read through the property manager and not the pipe, to show that the reset also reaches
        // the property the host sees.
        property = props.getVal<GLB::kIOFixed>(13);
        // The property manager is a local of this lambda, so the pipe has to let go of it before
        // it is destroyed.
        pipe->set_prop_mgr(nullptr);
        pipe->release();
    });
    EXPECT_TRUE(hub);
    EXPECT_EQ(halved, 0x8000u);
    EXPECT_EQ(scaled, 0x4000u);
    EXPECT_EQ(reset, 0x8000u) << "only the level's share is left";
    EXPECT_EQ(property, 0x10000u);
}

}  // namespace

namespace {

// A pipe whose panel's display timing is the test's, and which keeps what
// it publishes on its owner.
class TimedPipe : public Pipe {
public:
    // Held without a reference of its own: whoever sets it must keep the dictionary alive while
    // the pipe uses it, and release it afterwards. Null stands for a panel without a timing.
    QumbDictionary* timing = nullptr;
    std::vector<std::pair<std::string, uint64_t>> published;
    QumbDictionary* copy_display_timing() override {
        // The caller gets a reference of its own and may release it, so one is added here to leave
        // the test's own untouched.
        if (timing) timing->retain();
        return timing;
    }

protected:
    // Booleans are kept as 0 or 1 in the same list as numbers, so one comparison covers both the
    // values and the order in which they were published.
    void publish_boolean(const char* name, bool value) override { published.push_back({name, value}); }
    void publish_number(const char* name, uint64_t value) override { published.push_back({name, value}); }
};

void put_number(QumbDictionary* d, const char* key, uint64_t value) {
    QumbNumber* n = QumbNumber::create(value);
    d->setObject(key, n);
    // The dictionary holds its own reference to the number, so the one from create() is given up
    // here.
    n->release();
}

// Returns a dictionary with one reference, which the caller must release once it has stored it.
QumbDictionary* line(uint64_t index, uint64_t off, uint64_t on) {
    QumbDictionary* d = QumbDictionary::create();
    put_number(d, "index", index);
    put_number(d, "off", off);
    put_number(d, "on", on);
    return d;
}

// A timing as a panel with a 2D backlight gives it: its brightness range
// and its lines, the backlight's enable by its four-character key.
QumbDictionary* timing_with_2d_backlight(bool maximum) {
    QumbDictionary* bl = QumbDictionary::create();
    // The three lines share their on and off figures and differ only in index, so a reader that
    // mixed up the names would show a wrong index.
    for (auto [name, index] : {std::pair{"lsync", 206u}, {"fsync", 205u}, {"spi-cs", 7u}}) {
        QumbDictionary* l = line(index, 475648, 13044256);
        bl->setObject(name, l);
        l->release();
    }
    QumbDictionary* bcon = line(0, 0, 1);
    QumbData* key = QumbData::withBytes("gP0f", 4);
    // This line has both an index of 0 and a key. The record is expected to take the key, so the
    // index must not win where both are present.
    bcon->setObject("key", key);
    key->release();
    bl->setObject("bcon-enable", bcon);
    bcon->release();
    put_number(bl, "min_system_brightness", 2);
    // Left out on request, so that a test can reach the maximum used when the panel gives none.
    if (maximum) put_number(bl, "max_system_brightness", 1000);
    QumbDictionary* t = QumbDictionary::create();
    t->setObject("twod-backlight", bl);
    bl->release();
    return t;
}

TEST_F(PipeBoot, ThePanelsTwoDBacklightIsReadFromItsTiming) {
    struct Result {
        bool present;
        Pipe::Backlight2D record;
        uint32_t mode, generation, maximum;
        bool led;
    };
    Result with = {}, early = {}, without = {}, noMaximum = {};
    run([&] {
        // Takes over the caller's reference to the timing. The timing has to be set before init()
        // and did_boot(), and the result is copied out before the pipe is released.
        auto boot = [](QumbDictionary* timing, uint32_t silicon) {
            block_test::Stream s;
            set_silicon(s, silicon);
            auto* pipe = new TimedPipe();
            pipe->timing = timing;
            EXPECT_TRUE(pipe->init({}));
            EXPECT_TRUE(pipe->did_boot(&s.stream));
            Result r = {pipe->has_2d_backlight(), pipe->backlight_2d(),       pipe->pcc2d_mode(),
                        pipe->pcc2d_generation(), pipe->get_max_brightness(), pipe->slot(Pipe::kLED) != nullptr};
            pipe->release();
            if (timing) timing->release();
            return r;
        };
        with = boot(timing_with_2d_backlight(true), 0xA010B);
        // The same panel on 0xA00A7, which counts as early silicon: the backlight is still found,
        // but the compensation stays in mode 1.
        early = boot(timing_with_2d_backlight(true), 0xA00A7);
        noMaximum = boot(timing_with_2d_backlight(false), 0xA010B);
        // An empty dictionary rather than null: the panel has a timing, but the timing has no
        // backlight entry.
        without = boot(QumbDictionary::create(), 0xA010B);
    });
    ASSERT_TRUE(with.present);
    const Pipe::Backlight2D& r = with.record;
    EXPECT_TRUE(r.minimum.valid && r.minimum.value == 2);
    EXPECT_TRUE(r.maximum.valid && r.maximum.value == 1000);
    const Pipe::Backlight2D::Line& lsync = r.lines[Pipe::Backlight2D::kLsync];
    EXPECT_EQ(lsync.indexOrKey, 206u);
    EXPECT_EQ(lsync.on, 13044256u);
    EXPECT_EQ(lsync.off, 475648u);
    EXPECT_TRUE(lsync.valid);
    EXPECT_EQ(r.lines[Pipe::Backlight2D::kSpiCs].indexOrKey, 7u);
    const Pipe::Backlight2D::Line& bcon = r.lines[Pipe::Backlight2D::kBconEnable];
    // The four bytes in order, 'g' 0x67, 'P' 0x50, '0' 0x30 and 'f' 0x66, read as one big-endian
    // word.
    EXPECT_EQ(bcon.indexOrKey, 0x67503066u) << "'gP0f', its first byte the most significant";
    EXPECT_TRUE(bcon.valid && bcon.on == 1 && bcon.off == 0);
    // With the backlight on settled silicon the compensation runs in its
    // third generation; the panel's range comes from the record.
    EXPECT_EQ(with.mode, 3u);
    EXPECT_EQ(with.generation, 3u);
    EXPECT_TRUE(with.led);
    EXPECT_EQ(with.maximum, 1000u << 16);
    EXPECT_EQ(noMaximum.maximum, 1600u << 16) << "no maximum in the record: 1600 nits";
    EXPECT_TRUE(early.present);
    EXPECT_EQ(early.mode, 1u) << "early silicon";
    EXPECT_FALSE(without.present);
    EXPECT_EQ(without.mode, 1u);
    EXPECT_FALSE(without.led);
}

// Behind a 2D backlight (third generation) the sRGB-space matrix (kind 1)
// is the 2D compensation's: its stage turns on for it and the white
// point's sRGB stage stays off; without one both kinds stay the white
// point's.
TEST_F(PipeBoot, TheSrgbMatrixGoesToTheTwoDCompensationBehindATwoDBacklight) {
    struct Seen {
        uint32_t generation, matrixOn;
        bool optionA, wpcSrgb;
    };
    Seen backlit = {}, plain = {};
    run([&] {
        auto boot = [](QumbDictionary* timing) {
            block_test::Stream s;
            set_silicon(s, 0xA010B);
            auto* pipe = new TimedPipe();
            pipe->timing = timing;
            EXPECT_TRUE(pipe->init({}));
            EXPECT_TRUE(pipe->did_boot(&s.stream));
            int64_t v[15] = {};
            // The matrix starts at element 3 in row-major order, so its diagonal lies at 3, 7 and
            // 11. Values are 32.32 fixed point, where 1 << 32 is 1.0 and 1 << 31 is 0.5.
            v[3] = v[7] = v[11] = int64_t(1) << 31;  // 0.5 on the diagonal
            pipe->matrix_handler(1)->set(v, 0);
            // Clears what boot recorded, so that the last write to the matrix switch comes from
            // the swap below.
            s.recorder.writes.clear();
            GLB::UPBlock_PCC2DMain* pcc2d = pipe->pcc2d_block();
            pcc2d->program_swap(&s.stream, nullptr, false);
            Seen r = {pipe->pcc2d_generation(), s.recorder.last(GLB::pcc2d::kMatrixOn), pcc2d->get_option_a(),
                      pipe->wpc_block()->srgb_matrix_enable()};
            pipe->release();
            timing->release();
            return r;
        };
        backlit = boot(timing_with_2d_backlight(true));
        plain = boot(QumbDictionary::create());
    });
    EXPECT_EQ(backlit.generation, 3u);
    EXPECT_TRUE(backlit.optionA);
    EXPECT_EQ(backlit.matrixOn, 1u) << "the kind-1 handler is the 2D compensation's";
    EXPECT_FALSE(backlit.wpcSrgb);
    EXPECT_EQ(plain.generation, 1u);
    EXPECT_TRUE(plain.wpcSrgb);
    EXPECT_FALSE(plain.optionA);
}

// With the default 2D compensation on (the tone-mapping and main stages
// present, no host tables) a level reaches the backlight below the panel's
// maximum and the stages that listen: the main stage the level, the BLM
// stage the nits cap (100 nits from boot), the colour manager the level
// and, while dynamic tone mapping is off, the cap; a nits cap reaches the
// tone-mapping stage.
TEST_F(PipeBoot, TheDefault2DCompensationHearsTheLevelAndTheNitsCap) {
    struct Heard {
        uint32_t main, blm, ltm, cm;
    };
    bool enabled = false, dynamic = false;
    uint32_t bootCap = 0, cap = 0;
    Heard level = {}, capped = {}, afterCap = {}, staticCap = {};
    run([&] {
        block_test::Stream s;
        set_silicon(s, 0xA010B);
        auto* pipe = new TimedPipe();
        pipe->timing = timing_with_2d_backlight(true);  // 1000 nits at most
        ASSERT_TRUE(pipe->init({}));
        ASSERT_TRUE(pipe->did_boot(&s.stream));
        GLB::PropMgr props(nullptr, nullptr);
        pipe->set_prop_mgr(&props);
        pipe->add_runtime_properties(props);
        enabled = pipe->pcc2d_default_enabled();
        bootCap = pipe->nits_cap();
        // Reads the last value each stage's listener received. A listener that was never called is
        // expected to show 0, which is how the tone-mapping stage is seen to ignore the level.
        auto heard = [&] {
            return Heard{pipe->pcc2d_block()->brightness_listener().last, pipe->blm_block()->brightness_listener().last,
                         pipe->ltm_block()->brightness_listener().last,
                         pipe->colour_manager()->brightness_listener().last};
        };
        props.setProp<GLB::kIOFixed>(15, 500u << 16);
        level = heard();
        // Twice the 1000 nits of the panel's record, so the limit shows: the listeners must
        // receive 1000 << 16.
        props.setProp<GLB::kIOFixed>(15, 2000u << 16);
        capped = heard();
        // Read before the property below turns it off, so this is the default the panel came up
        // with.
        dynamic = pipe->ltm_block()->dynamic_enabled();
        props.setProp<GLB::kUInt32>(73, 600u << 16);
        cap = pipe->nits_cap();
        afterCap = heard();
        props.setProp<GLB::kBoolean>(92, 0);  // "PCCSarnicEnable": dynamic tone mapping off
        // The cap has to change again after the switch, because it is setting the cap that passes
        // it on. Using 700 in place of 600 tells the new value from the earlier one.
        props.setProp<GLB::kUInt32>(73, 700u << 16);
        staticCap = heard();
        pipe->set_prop_mgr(nullptr);
        pipe->release();
        pipe->timing->release();
    });
    EXPECT_TRUE(enabled);
    EXPECT_EQ(bootCap, 100u << 16);
    EXPECT_EQ(level.main, 500u << 16);
    // The new level of 500 does not reach this stage; it holds the cap set at boot.
    EXPECT_EQ(level.blm, 100u << 16);
    EXPECT_EQ(level.cm, 500u << 16);
    EXPECT_EQ(level.ltm, 0u) << "the tone-mapping stage hears the nits cap only";
    EXPECT_EQ(capped.main, 1000u << 16) << "the panel's maximum";
    EXPECT_EQ(capped.cm, 1000u << 16);
    EXPECT_EQ(cap, 600u << 16);
    EXPECT_EQ(afterCap.ltm, 600u << 16);
    EXPECT_TRUE(dynamic) << "the panel's default";
    EXPECT_EQ(afterCap.cm, 1000u << 16) << "dynamic tone mapping keeps the cap from the relay";
    EXPECT_EQ(afterCap.main, 1000u << 16) << "on the third generation the main stage hears the level only";
    EXPECT_EQ(staticCap.ltm, 700u << 16);
    EXPECT_EQ(staticCap.cm, 700u << 16) << "the cap goes on while the dynamic tone mapping is off";
}

// The BLM block answers the pipe only behind a zoned backlight and while
// no boot argument turns it off: then the host's gain-map and history
// requests reach it, its LAS buffer can be the host's lent memory, and the
// late start turns the default temperature correction off; otherwise the
// requests answer 0x8000000B and the lent memory is not taken.
TEST_F(PipeBoot, TheBlmBlockAnswersOnlyBehindAZonedBacklight) {
    struct Seen {
        bool answered, lasValid;
        uint32_t recompute, reset, lasLow, lasHigh, lasSize, lasStride, rows, cols;
        uint32_t correctionBefore, correctionAfter;
        std::vector<std::pair<std::string, uint64_t>> bics;
    };
    // Static, so it outlives each of the pipes that is lent it and takes no room on the stack the
    // lambda runs on.
    static uint8_t lent[64 * 1024];
    // The late start asks the host for a LAS buffer where the block has
    // none; the link is not up here, so only the pipes without zones start.
    auto boot = [](QumbDictionary* timing, const char* args, const char* target, const void* mapped, bool lateStart) {
        Seen r = {};
        boot_args_set(args, kBootArgsBytes);
        block_test::Stream s;
        set_silicon(s, 0xA010B);
        auto* pipe = new TimedPipe();
        pipe->timing = timing;
        Pipe::Platform p;
        p.targetName = target;
        EXPECT_TRUE(pipe->init(p));
        EXPECT_TRUE(pipe->did_boot(&s.stream));
        pipe->attach(nullptr, &s.stream, nullptr);
        GLB::PropMgr props(nullptr, nullptr);
        pipe->set_prop_mgr(&props);
        pipe->add_runtime_properties(props);
        GLB::UPBlock_PCC2DMain::Geometry g = {};
        pipe->pcc2d_block()->zone_geometry(&g);
        r.rows = g.rows, r.cols = g.cols;
        r.answered = pipe->blm_block() != nullptr;
        // Drops what boot and registration published, so that only the answer of the next call is
        // kept.
        pipe->published.clear();
        pipe->publish_bics_type();
        r.bics = pipe->published;
        r.recompute = pipe->blm_recompute_gain_map();
        r.reset = pipe->blm_reset_las_history();
        // Lends the memory under a device address above 32 bits, which makes the split between the
        // two address registers visible. A null mapping stands for memory that has an address but
        // cannot be read by the firmware.
        pipe->set_resource(10, 0x1234567880ull, mapped, sizeof lent);
        // Asked of the slot, since blm_block() is null on the pipes that do not answer while the
        // block itself is still there.
        r.lasValid = pipe->blm_slot()->las_buffer_valid();
        r.lasLow = s.recorder.last(0x290974), r.lasHigh = s.recorder.last(0x290970);
        r.lasSize = s.recorder.last(0x29097C), r.lasStride = s.recorder.last(0x290978);
        // Switched on by hand, so that a 0 read after the late start can only mean that the late
        // start turned it off.
        props.setProp<GLB::kBoolean>(27, 1);
        r.correctionBefore = props.getVal<GLB::kBoolean>(27);
        if (lateStart) pipe->late_init_dud();
        r.correctionAfter = props.getVal<GLB::kBoolean>(27);
        pipe->set_prop_mgr(nullptr);
        pipe->release();
        if (timing) timing->release();
        return r;
    };
    allow_boot_args();
    Seen plain = {}, backlit = {}, off = {}, unmapped = {}, target1 = {}, lentK42 = {};
    run([&] {
        // The runs vary one thing at a time: no backlight, a backlight, the same with the block
        // turned off, memory that is not mapped, memory that is, and target 1 without a backlight.
        // Of the panels with a backlight, only those on "DispTargetK42" have zones, and these two
        // skip the late start.
        plain = boot(nullptr, "", "DispTargetK43", lent, true);
        backlit = boot(timing_with_2d_backlight(true), "", "DispTargetK43", lent, true);
        off = boot(timing_with_2d_backlight(true), "glb_blm_enable=0", "DispTargetK43", lent, true);
        unmapped = boot(timing_with_2d_backlight(true), "", "DispTargetK42", nullptr, false);
        lentK42 = boot(timing_with_2d_backlight(true), "", "DispTargetK42", lent, false);
        target1 = boot(nullptr, "", "DispTargetK42", lent, true);
    });
    using Published = std::vector<std::pair<std::string, uint64_t>>;
    EXPECT_EQ(plain.bics, (Published{{"GLBBICSType", 0}}));
    EXPECT_EQ(backlit.bics, (Published{{"GLBBICSType", 2}}));
    // Turned off by its argument, the block also changes the published type, which falls back to 0
    // although the panel has the backlight.
    EXPECT_EQ(off.bics, (Published{{"GLBBICSType", 0}}));
    EXPECT_FALSE(plain.answered);
    EXPECT_EQ(plain.recompute, 0x8000000Bu);
    EXPECT_EQ(plain.reset, 0x8000000Bu);
    EXPECT_TRUE(backlit.answered);
    EXPECT_EQ(backlit.recompute, 0x80000007u) << "the block's own answer: no zones, no LACS processor";
    EXPECT_EQ(backlit.reset, 0x80000007u);
    EXPECT_FALSE(off.answered) << "glb_blm_enable=0";
    EXPECT_EQ(off.recompute, 0x8000000Bu);
    EXPECT_EQ(off.reset, 0x8000000Bu);
    EXPECT_TRUE(lentK42.answered);
    EXPECT_EQ(lentK42.recompute, 0u) << "a processor with its history";
    EXPECT_EQ(lentK42.reset, 0u);
    // The lent LAS memory: 2 rows of 4 zones, a 128-byte row each.
    ASSERT_EQ(lentK42.rows, 2u);
    ASSERT_EQ(lentK42.cols, 4u);
    EXPECT_TRUE(lentK42.lasValid);
    EXPECT_EQ(lentK42.lasLow, 0x34567880u);
    EXPECT_EQ(lentK42.lasHigh, 0x12u);
    // The size register holds what the zones need, 2 rows * 128 bytes = 256, and not the 65536
    // bytes that were lent.
    EXPECT_EQ(lentK42.lasSize, 256u);
    EXPECT_EQ(lentK42.lasStride, 128u);
    EXPECT_FALSE(unmapped.lasValid) << "memory the firmware cannot read";
    EXPECT_EQ(unmapped.lasSize, 0xDEADBEEFu) << "nothing written";
    EXPECT_EQ(qumb_test::lines_with("alloc_las_buffer: LAS buffer alloc failed").size(), 1u);
    // "backlit" was lent the same memory as "lentK42" and its block answers, but without zones it
    // does not take the memory.
    EXPECT_FALSE(plain.lasValid || backlit.lasValid || off.lasValid);
    // The default temperature correction: off behind a zoned backlight
    // (enabled or not) and on target 1; kept on target 2 without one.
    EXPECT_EQ(plain.correctionBefore, 1u);
    EXPECT_EQ(plain.correctionAfter, 1u);
    EXPECT_EQ(backlit.correctionAfter, 0u);
    EXPECT_EQ(off.correctionAfter, 0u);
    EXPECT_EQ(target1.correctionBefore, 1u);
    EXPECT_EQ(target1.correctionAfter, 0u);
}

// The panel's kind decides the microcontroller's switches; with a 2D
// backlight its physical limit is registered; the owner hears both.
TEST_F(PipeBoot, ThePanelKindSettlesItsSwitchesAndTheOwnersProperties) {
    struct Result {
        uint32_t cdfd, prc, ca, loadAll, limit;
        bool limited;
        std::vector<std::pair<std::string, uint64_t>> published;
    };
    // Boots a pipe with the given panel kind, timing and silicon revision, registers its
    // properties and reads them back. Like the helpers above, it uses up the caller's reference to
    // the timing.
    auto boot = [](uint32_t kind, QumbDictionary* timing, uint32_t silicon) {
        Result r = {};
        block_test::Stream s;
        set_silicon(s, silicon);
        auto* pipe = new TimedPipe();
        pipe->timing = timing;
        Pipe::Platform p;
        p.panelKind = kind;
        EXPECT_TRUE(pipe->init(p));
        EXPECT_TRUE(pipe->did_boot(&s.stream));
        GLB::PropMgr props(nullptr, nullptr);
        pipe->set_prop_mgr(&props);
        pipe->add_runtime_properties(props);
        // The values are placed by position, so their order must match the fields of Result:
        // properties 70, 71, 72, 132 and 131, then whether 131 exists at all. That last flag is
        // needed because the value alone does not tell whether the property was registered.
        r = {props.getVal<GLB::kBoolean>(70),
             props.getVal<GLB::kBoolean>(71),
             props.getVal<GLB::kBoolean>(72),
             props.getVal<GLB::kBoolean>(132),
             props.getVal<GLB::kIOFixed>(131),
             props.find(131) != nullptr,
             pipe->published};
        pipe->set_prop_mgr(nullptr);
        pipe->release();
        if (timing) timing->release();
        return r;
    };
    Result plain = {}, omkv = {}, backlit = {}, early = {};
    run([&] {
        plain = boot(0, nullptr, 0xA010B);
        omkv = boot(1, nullptr, 0xA010B);
        backlit = boot(0, timing_with_2d_backlight(true), 0xA010B);
        early = boot(0, timing_with_2d_backlight(true), 0xA00A7);
    });
    // The values are unsigned, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(plain.cdfd + plain.prc + plain.ca, 0u) << "a panel of another kind runs none of the three";
    EXPECT_EQ(omkv.prc, 1u) << "kind 1 keeps its defaults (PRC on)";
    EXPECT_EQ(omkv.ca, 1u);
    EXPECT_EQ(plain.loadAll, 0u);
    EXPECT_EQ(omkv.loadAll, 0u);
    EXPECT_FALSE(plain.limited);
    EXPECT_TRUE(backlit.limited);
    // The limit depends on the silicon, 1600 nits here and 600 on early silicon, and not on the
    // 1000 nits in the panel's record.
    EXPECT_EQ(backlit.limit, 1600u << 16);
    EXPECT_EQ(early.limit, 600u << 16);
    const std::vector<std::pair<std::string, uint64_t>> plainPublished = {{"OmkvDevice", 0}, {"Q58c_Blending_OK", 1}};
    const std::vector<std::pair<std::string, uint64_t>> omkvPublished = {{"OmkvDevice", 1}, {"Q58c_Blending_OK", 1}};
    // Vectors compare in order, so the panel kind has to be published before the blending flag.
    EXPECT_EQ(plain.published, plainPublished);
    EXPECT_EQ(omkv.published, omkvPublished);
}

// The compensation cores' HALs carry their descriptors' six words: the
// control block, 0x400, then the IMem and DMem windows (offset, count).
TEST_F(PipeBoot, TheCompensationCoresCarryTheirDescriptorWords) {
    struct Words {
        bool present;
        uint32_t w[6];
    };
    Words ltm = {}, blm = {};
    run([&] {
        block_test::Stream s;
        UPPipeLyx_Vardon* pipe = booted(s);
        auto words = [&](Pipe::CompMcu which) {
            Words out = {};
            // A missing HAL leaves "present" false, which stops the test at the assertions below
            // before the words are compared. The words are copied because the pipe is released
            // before the comparison.
            if (const GLB::M3Hal_v1* hal = pipe->comp_hal(which)) {
                const GLB::M3Hal::descriptor& d = hal->desc();
                out = {true,
                       {d.registerBase, d.expectedVersion, d.imemOffset, d.imemRegCount, d.dmemOffset, d.dmemRegCount}};
            }
            return out;
        };
        ltm = words(Pipe::kLtmMcu);
        // This pipe has no zoned backlight, yet the BLM core must still have its HAL and
        // descriptor.
        blm = words(Pipe::kBlmMcu);
        pipe->release();
    });
    ASSERT_TRUE(ltm.present);
    ASSERT_TRUE(blm.present);
    EXPECT_EQ(std::vector<uint32_t>(ltm.w, ltm.w + 6),
              (std::vector<uint32_t>{0x1D0000, 0x400, 0x1A4000, 0x1A8100, 0x1B8000, 0x1AA000}));
    EXPECT_EQ(std::vector<uint32_t>(blm.w, blm.w + 6),
              (std::vector<uint32_t>{0x310000, 0x400, 0x2F0000, 0x2F2100, 0x2FC000, 0x2F4800}));
}

// The statistics job's worker is "glb_cdfd", at the driver's priority (16)
// so that it keeps pace with every frame.
TEST_F(PipeBoot, TheStatisticsWorkerRunsAtItsPriority) {
    uint64_t priority = 0;
    char name[32] = {};
    run([&] {
        block_test::Stream s;
        auto* pipe = new TimedPipe();
        EXPECT_TRUE(pipe->init(Pipe::Platform{}));
        EXPECT_TRUE(pipe->did_boot(&s.stream));
        GLB::UPAsynchronousScheduler* worker = pipe->statistics_scheduler();
        ASSERT_NE(worker, nullptr);
        struct Seen {
            uint64_t priority;
            char* name;
            bool done;
        } seen = {0, name, false};
        GLB::UPAsynchronousScheduler::ArgumentID id = 0;
        // Asks the worker thread about itself by queueing a job on it. The job is a plain function
        // that cannot capture, so the address of "seen" travels as its first integer argument.
        worker->createArgumentEntry(
            [](uint64_t at, uint64_t, uint64_t, uint64_t) {
                auto* out = reinterpret_cast<Seen*>(uintptr_t(at));
                _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
                ZIV_thread_get_attribute(self, ZIV_THREAD_ATTR_BASE_PRIORITY, &out->priority);
                uint64_t n = 0;
                // The name attribute is returned as the address of a string in an integer; 0 means
                // there is no name to copy.
                ZIV_thread_get_attribute(self, ZIV_THREAD_ATTR_NAME, &n);
                // At most 31 characters are copied into a 32-byte array filled with zeros, so the
                // last byte stays 0 and the name is terminated even when it is cut.
                if (n) strncpy(out->name, reinterpret_cast<const char*>(uintptr_t(n)), 31);
                // Set last, since the waiting side takes it as the sign that the priority and the
                // name are filled in.
                out->done = true;
            },
            &id, uint64_t(uintptr_t(&seen)), 0, 0, 0);
        // The wait is bounded, so a worker that never runs the job does not hang the test; the
        // priority then stays 0 and fails the check.
        for (int i = 0; i < 100 && !seen.done; ++i) ZIV_scheduler_pause(1);
        priority = seen.priority;
        pipe->release();
    });
    EXPECT_EQ(priority, 16u);
    EXPECT_STREQ(name, "glb_cdfd");
}

// "IdleCachingMethod" starts at the pipe's default, 2 (caching), and the
// host's value becomes the method the pipeline asks for.
TEST_F(PipeBoot, TheIdleCachingMethodIsTheHostsProperty) {
    uint32_t registered = 0, method = 9, off = 9, on = 9, status = 9;
    run([&] {
        block_test::Stream s;
        auto* pipe = new TimedPipe();
        EXPECT_TRUE(pipe->init(Pipe::Platform{}));
        EXPECT_TRUE(pipe->did_boot(&s.stream));
        GLB::PropMgr props(nullptr, nullptr);
        pipe->set_prop_mgr(&props);
        pipe->add_runtime_properties(props);
        // Read from the property manager here and from the pipe on the next line, so the default
        // must agree on both sides.
        registered = props.getVal<GLB::kUInt32>(90);
        method = pipe->get_idle_caching_method();
        status = props.setProp<GLB::kUInt32>(90, 0);
        off = pipe->get_idle_caching_method();
        // Going back to 2 shows that the method follows the property in both directions and that 0
        // does not latch.
        props.setProp<GLB::kUInt32>(90, 2);
        on = pipe->get_idle_caching_method();
        pipe->set_prop_mgr(nullptr);
        pipe->release();
    });
    EXPECT_EQ(registered, 2u);
    EXPECT_EQ(method, 2u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(on, 2u);
}

}  // namespace

namespace {

// Every pipe links its colour manager to a gain link at boot (rate 1.0):
// the link is the manager's gamma source, so the static programming writes
// the gamma tables unless asked to keep them, and a new rate rebuilds the
// table for the next swap; the same rate asks for nothing.
TEST_F(PipeBoot, TheColourManagersGammaSourceIsItsGainLink) {
    // Each default is the opposite of what is expected, or fails its check, apart from
    // "keptWrites". A pipe without a link therefore fails on the flags that are never assigned.
    struct Seen {
        bool linked = false;
        size_t staticWrites = 0, keptWrites = 0;
        bool dirtyAfterSameRate = true, dirtyAfterNewRate = false;
    };
    std::vector<Seen> seen;
    run([&] {
        for (bool external : {false, true}) {
            block_test::Stream s;
            Pipe::Platform p;
            p.external = external;
            Pipe* pipe = booted(s, p);
            GLB::UPBlock_ColorManager_v4* cm = pipe->colour_manager();
            Seen got;
            got.linked = pipe->colour_manager_link() && cm->gamma_source() == pipe->colour_manager_link();
            s.recorder.writes.clear();
            // With true the tables are kept and nothing may be written. The recorder is not
            // cleared before the second call, so its count would include any writes made here.
            cm->did_program_static(&s.stream, true);
            got.keptWrites = s.recorder.writes.size();
            cm->did_program_static(&s.stream, false);
            got.staticWrites = s.recorder.writes.size();
            if (ColorManagerLink* link = pipe->colour_manager_link()) {
                // 1.0 is the rate the link already has from boot. Setting it first shows that the
                // gamma mark is clear, so the mark seen after 0.5 comes from the new rate.
                link->setRate(1.0f);
                got.dirtyAfterSameRate = cm->dirty() & GLB::UPBlock_ColorManager_v4::kDirtyGamma;
                link->setRate(0.5f);
                got.dirtyAfterNewRate = cm->dirty() & GLB::UPBlock_ColorManager_v4::kDirtyGamma;
            }
            seen.push_back(got);
            pipe->release();
        }
    });
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& g : seen) {
        EXPECT_TRUE(g.linked);
        EXPECT_EQ(g.keptWrites, 0u);
        EXPECT_GT(g.staticWrites, 0u);
        EXPECT_FALSE(g.dirtyAfterSameRate);
        EXPECT_TRUE(g.dirtyAfterNewRate);
    }
}

}  // namespace
