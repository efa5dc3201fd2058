// The pipe's own operations behind the host entries: the tunables-target
// match, matrix reads, the setting relays, the bypass request and the
// ambient-light messages.
#include <cstring>
#include <vector>

#include "display/blocks/base/up_block.h"
#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

// Adds nothing to PipeTest; the name groups these tests, and run and booted are inherited.
class PipeHostOps : public pipe_test::PipeTest {};

// Each case boots a fresh pipe under its own target name, so no match carries over. Results are
// gathered inside the run and compared after it, with the target and width printed on a mismatch.
TEST_F(PipeHostOps, APanelSizeMatchesTheTargetsThatDriveIt) {
    struct Case {
        const char* target;
        bool targetPlatform;
        uint32_t width, height;
        bool matches;
        // What matched_target() reports afterwards; 0 stands for no match.
        uint32_t matched;
    };
    // A size has to belong to the pipe's own target: 2732x2048 matches K43 and K44 but not K42.
    // The width 2560 + 65536 has the same low 16 bits as 2560, so a comparison cut to 16 bits
    // would wrongly accept it. The last row has a fitting name and size and still fails, because
    // targetPlatform is false.
    const Case cases[] = {
        {"DispTargetK43", true, 2732, 2048, true, 2},          {"DispTargetK44", true, 2732, 2048, true, 3},
        {"DispTargetK42", true, 2732, 2048, false, 0},         {"DispTargetK42", true, 2388, 1668, true, 1},
        {"DispTargetK47", true, 4480, 2520, true, 6},          {"DispTargetK45", true, 2560, 1600, true, 4},
        {"DispTargetK45", true, 2560 + 65536, 1600, false, 0}, {"DispTargetK43", false, 2732, 2048, false, 0},
    };
    constexpr size_t n = sizeof cases / sizeof cases[0];
    bool matches[n] = {};
    uint32_t matched[n] = {}, modes[n] = {};
    run([&] {
        for (size_t i = 0; i < n; ++i) {
            block_test::Stream s;
            Pipe::Platform p;
            p.targetName = cases[i].target;
            p.targetPlatform = cases[i].targetPlatform;
            Pipe* pipe = booted(s, p);
            // Starts the mode at 1 so that the two outcomes differ: a match puts it to 0, a
            // mismatch leaves it at 1.
            pipe->set_external_mode(1);
            matches[i] = pipe->match_panel_size(cases[i].width, cases[i].height);
            matched[i] = pipe->matched_target();
            modes[i] = pipe->external_mode();
            pipe->release();
        }
    });
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(matches[i], cases[i].matches) << cases[i].target << " " << cases[i].width;
        EXPECT_EQ(matched[i], cases[i].matched) << cases[i].target << " " << cases[i].width;
        EXPECT_EQ(modes[i], cases[i].matches ? 0u : 1u) << cases[i].target << " " << cases[i].width;
    }
}

// The pipe here is neither initialised nor booted, so no block can supply a matrix. Location 7
// answers 0x8000000B, while 11 and 5 answer 0x80000001.
TEST_F(PipeHostOps, MatricesOfAbsentBlocksAreUnsupportedAndOthersUnreadable) {
    uint32_t statuses[3] = {};
    run([&] {
        Pipe pipe;
        // Room for 15 eight-byte entries, the same size as the int64_t array in the next test. Its
        // contents are not checked, since each call here is refused.
        double m[15];
        statuses[0] = pipe.get_matrix(7, m);
        statuses[1] = pipe.get_matrix(11, m);
        statuses[2] = pipe.get_matrix(5, m);
    });
    EXPECT_EQ(statuses[0], 0x8000000Bu);
    EXPECT_EQ(statuses[1], 0x80000001u);
    EXPECT_EQ(statuses[2], 0x80000001u);
    EXPECT_EQ(lines_with("GLB get_matrix: location 11 not readable").size(), 1u);
}

// Location 7 reads the white point's matrix as its last programming left
// it, in 32.32: a panel-space matrix of 0.5 on the diagonal with a red
// offset of 0.25 reads back as set.
TEST_F(PipeHostOps, LocationSevenReadsTheWhitePointsMatrix) {
    uint32_t status = ~0u;
    int64_t read[15] = {};
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        int64_t v[15] = {};
        // In 32.32 the value 1.0 is 2^32, so 0.25 is stored as 2^30 and 0.5 as 2^31.
        v[0] = int64_t(0.25 * 4294967296.0);
        for (int k : {3, 7, 11}) v[k] = int64_t(0.5 * 4294967296.0);
        pipe->matrix_handler(0)->set(v, 0);
        uint8_t crossbar[3];
        // The matrix is read back after a swap because location 7 reports what was programmed, not
        // what was handed to the handler. A swap without a request is enough.
        EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, 1, crossbar), 0u);
        status = pipe->get_matrix(7, read);
        pipe->release();
    });
    EXPECT_EQ(status, 0u);
    // The shifts are done in 64 bits, since 1 << 31 does not fit a signed 32-bit int.
    const int64_t half = int64_t(1) << 31, quarter = int64_t(1) << 30;
    EXPECT_EQ(read[0], quarter);
    // Entries 3 to 11 are the 3x3 part, row by row. (k - 3) % 4 is 0 at k = 3, 7 and 11, which is
    // the diagonal; the other six have to read 0.
    for (int k = 3; k < 12; ++k) EXPECT_EQ(read[k], (k - 3) % 4 == 0 ? half : 0) << k;
}

// The same setter is called under both values of the mode byte. With 1 the value 5 lands in
// pccValue alone; with 0 it lands in cmValue and prcValue, and pccValue goes back to 0.
TEST_F(PipeHostOps, ColourSettingsRouteByTheModeOneByte) {
    pipe_relays::Relays one, zero, unchanged;
    run([&] {
        Pipe pipe;
        pipe.set_cm_mode1(1);
        pipe.set_pcc_exclusive(5);
        // The relays are copied after each step, so the later calls cannot change what this
        // snapshot holds.
        one = pipe.relays();
        pipe.set_cm_mode1(0);
        pipe.set_pcc_exclusive(5);
        zero = pipe.relays();
        pipe.set_pcc_and_vftg(9);
        unchanged = pipe.relays();
    });
    EXPECT_EQ(one.pccValue, 5u);
    EXPECT_EQ(one.cmValue, 0u);
    EXPECT_EQ(one.prcValue, 0u);
    // An exact comparison: the mode call and the setting together leave bits 8 and 2, 0x104, and
    // no other bit.
    EXPECT_EQ(one.cmDirty, (1u << 8) | (1u << 2));
    EXPECT_EQ(zero.pccValue, 0u);
    EXPECT_EQ(zero.cmValue, 5u);
    EXPECT_EQ(zero.prcValue, 5u);
    EXPECT_TRUE(one.cmMode1);
    EXPECT_FALSE(zero.cmMode1);
    EXPECT_EQ(unchanged.vftgValue, 9u);
    // Bit 7 alone, so the two earlier colour settings must not have marked this word.
    EXPECT_EQ(unchanged.vftgDirty, 1u << 7);
}

// These answers need neither init nor a boot, so a bare pipe is enough.
TEST_F(PipeHostOps, TheSmallQueriesAnswerThisPanelsValues) {
    uint32_t te = 0, luminance = 0, table[10] = {};
    bool allowed = false;
    run([&] {
        Pipe pipe;
        te = pipe.te_query(3);
        luminance = pipe.max_luminance();
        allowed = pipe.compensation_allowed();
        // The table is copied out because the pipe that supplies the pointer ends with the run,
        // before the checks.
        std::memcpy(table, pipe.fixed_table(), sizeof table);
    });
    EXPECT_EQ(te, 0x8000000Bu);
    // The whole number sits in the upper 16 bits: 1600 x 65536.
    EXPECT_EQ(luminance, 1600u << 16);
    EXPECT_TRUE(allowed);
    EXPECT_EQ(std::vector<uint32_t>(table, table + 10), (std::vector<uint32_t>{0, 2, 3, 6, 7, 4, 5, 9, 10, 15}));
}

TEST_F(PipeHostOps, TheStageValueIsTheShareStillToComeInPercent) {
    // The result is (1 - stage) x 100: a stage of 0.25 leaves 75. At 0.999 only 0.1 percent is
    // left, which reads as 0. Stages outside 0 to 1 are held to the ends, so 1.5 gives 0 and -2.0
    // gives 100.
    const std::pair<double, uint32_t> cases[] = {{0.25, 75}, {0.0, 100}, {1.0, 0}, {0.999, 0}, {1.5, 0}, {-2.0, 100}};
    std::vector<uint32_t> got;
    run([&] {
        Pipe pipe;
        for (const auto& c : cases) {
            pipe.set_stage_value(c.first);
            got.push_back(pipe.stage_value());
        }
    });
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first;
}

// set_bypass compares the new words with those it kept from the last call. Here word 2 belongs to
// generic pipe 0 and word 3 to the blender, as the second call shows by changing word 2 alone.
TEST_F(PipeHostOps, ABypassRequestMarksOnlyTheBlocksWhoseBypassChanges) {
    uint8_t blend[2] = {}, cm = 0, gp0[2] = {};
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        // Clears the flags left by the boot, so that a mark seen later comes from set_bypass.
        for (unsigned slot : {Pipe::kBlendSlot, Pipe::kColorManager, Pipe::kGenPipe0}) pipe->slot(slot)->setFlags(0);
        uint32_t words[11] = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
        pipe->set_bypass(words);
        blend[0] = pipe->slot(Pipe::kBlendSlot)->flags();
        gp0[0] = pipe->slot(Pipe::kGenPipe0)->flags();
        cm = pipe->slot(Pipe::kColorManager)->flags();
        // Leaves kOverride without kProgramAll, so a second mark on the blender would show up as
        // kProgramAll coming back.
        pipe->slot(Pipe::kBlendSlot)->setFlags(UPBlock::kOverride);  // programmed since
        words[2] = 0;
        pipe->set_bypass(words);
        blend[1] = pipe->slot(Pipe::kBlendSlot)->flags();
        gp0[1] = pipe->slot(Pipe::kGenPipe0)->flags();
        // The pipe keeps the words it was given; word 3 is still 1 after the second call.
        EXPECT_EQ(pipe->bypass_words()[3], 1u);
        pipe->release();
    });
    EXPECT_EQ(blend[0], UPBlock::kOverride | UPBlock::kProgramAll);
    EXPECT_EQ(gp0[0], UPBlock::kOverride | UPBlock::kProgramAll);
    // Neither word that changed concerns the colour manager, so it must stay unmarked.
    EXPECT_EQ(cm, 0);
    EXPECT_EQ(blend[1], UPBlock::kOverride);  // unchanged: not marked again
    // With its bypass taken away the block still has to be programmed again, but kOverride is
    // gone.
    EXPECT_EQ(gp0[1], UPBlock::kProgramAll);
}

// The sampling block as the pipe sees it.
struct Sampler : AlssSampler {
    // Keeps a copy of each record, so that two configure messages can be compared after the run.
    std::vector<AlssRecord> configured;
    bool capturing = false, on = true;
    alssCallback callback = nullptr;
    void* context = nullptr;
    uint32_t configure(const AlssRecord& r) override {
        configured.push_back(r);
        return 0;
    }
    void start_capture(uint64_t) override { capturing = true; }
    void stop_capture() override { capturing = false; }
    bool enabled() const override { return on; }
    // Lets the pipe find out whether a callback is already set before it replaces one.
    bool has_callback() const override { return callback != nullptr; }
    void set_callback(alssCallback c, void* ctx) override { callback = c, context = ctx; }
};

// The test compares this function's address, so the body can stay empty.
void samples(void*, uint32_t, const void*, uint64_t) {}

TEST_F(PipeHostOps, AmbientLightMessagesReachTheSamplingBlock) {
    Sampler sampler;
    uint32_t none = 0, seventeen = 0, sixteen = 0, missing = 0, given = 0, again = 0;
    bool afterStart = false, afterAbort = true;
    run([&] {
        Pipe pipe;
        IORadezALSSConfiguration c = {};
        // Sent before a sampler is set: the message is answered with the error 0x80010001.
        none = pipe.alss_handler(kAlssConfigure, &c);
        pipe.set_alss_sampler(&sampler);
        c.regions[0] = 11, c.regions[1] = 22, c.regions[2] = 33;
        // Window i is filled with the byte i + 1, so a window copied to the wrong slot can be told
        // by its value.
        for (uint32_t i = 0; i < kAlssWindows; ++i) std::memset(c.windows[i], int(i + 1), 16);
        c.windowCount = 20;  // the message holds 16: those are taken
        seventeen = pipe.alss_handler(kAlssConfigure, &c);
        c.windowCount = 16;
        sixteen = pipe.alss_handler(kAlssConfigure, &c);
        pipe.alss_handler(kAlssStart, nullptr);
        afterStart = sampler.capturing;
        pipe.alss_handler(kAlssAbort, nullptr);
        afterAbort = sampler.capturing;
        // A function without a context is refused with 0x8000000C and logged; the sampler stays
        // without a callback.
        missing = pipe.configure_callback(kAlssSetCallback, samples, nullptr);
        given = pipe.configure_callback(kAlssSetCallback, samples, &sampler);
        // Null arguments answer 0 now, whereas a null context was refused while no callback was
        // set. The callback check at the end proves that samples was not overwritten.
        again = pipe.configure_callback(kAlssSetCallback, nullptr, nullptr);  // one is set: left alone
    });
    EXPECT_EQ(none, 0x80010001u);
    EXPECT_EQ(seventeen, 0u);
    EXPECT_EQ(sixteen, 0u);
    ASSERT_EQ(sampler.configured.size(), 2u);
    // Counts of 20 and 16 must give the same record byte for byte, so neither the excess count nor
    // stray padding may reach the sampler.
    EXPECT_EQ(memcmp(&sampler.configured[0], &sampler.configured[1], sizeof(AlssRecord)), 0);
    const AlssRecord& r = sampler.configured[0];
    EXPECT_EQ(r.version, 1u);
    // The last window, index 15, was filled with 15 + 1 = 16, so the copy reaches the final slot.
    EXPECT_EQ(r.slots[15].descriptor[0], 16);
    EXPECT_EQ(r.slots[15].valid, 1);
    EXPECT_EQ(r.regions[2], 33u);
    EXPECT_TRUE(afterStart);
    EXPECT_FALSE(afterAbort);
    EXPECT_EQ(lines_with("ALSS capture aborted by Qel driver").size(), 1u);
    EXPECT_EQ(missing, 0x8000000Cu);
    EXPECT_EQ(lines_with("no ALS callback function").size(), 1u);
    EXPECT_EQ(given, 0u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(sampler.callback, &samples);
}

}  // namespace

namespace {

// Normal mode needs the pipe's microcontroller, which this build does not
// run: a running pipe goes back to its mode, one that is off stays off.
TEST_F(PipeHostOps, TheLateStartKeepsARunningPipeInAModeItCanReach) {
    Pipe::RunMode running = Pipe::RM_Invalid, off = Pipe::RM_Invalid;
    run([&] {
        block_test::Stream s, t;
        Pipe* pipe = booted(s);
        pipe->attach(nullptr, &s.stream, nullptr);
        ASSERT_TRUE(pipe->did_power_on(&s.stream));
        // Answers true even though normal mode is not reached; falling back to the previous mode
        // is not a failure.
        EXPECT_TRUE(pipe->late_init_dud());
        running = pipe->run_mode();
        pipe->release();
        Pipe* cold = booted(t);
        cold->attach(nullptr, &t.stream, nullptr);
        // Powers the second pipe off first, so that the late start finds it in RM_Off.
        cold->will_power_off(&t.stream);
        cold->late_init_dud();
        off = cold->run_mode();
        cold->release();
    });
    EXPECT_EQ(running, Pipe::RM_Auto);
    // One line for two late starts: the pipe that is off does not try normal mode at all.
    EXPECT_EQ(lines_with("late_init_dud: run mode 4 not reached, back to 2").size(), 1u);
    EXPECT_EQ(off, Pipe::RM_Off);
}

}  // namespace

namespace {

// Lays each word out low byte first whatever the machine's own order, so 0x4B515754 becomes the
// bytes 54 57 51 4B.
std::vector<uint8_t> words(std::initializer_list<uint32_t> list) {
    std::vector<uint8_t> b;
    for (uint32_t v : list)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// A container that does not parse can be sent again; one that parsed is
// the only one taken.
TEST_F(PipeHostOps, ASecondContainerIsRefusedOnlyAfterOneParsed) {
    // Differs from the good container in the lowest byte of its first word, 0x55 instead of 0x54;
    // the rest is identical, so that word alone causes the refusal.
    const auto bad = words({0x4B515755, 0, 6, 0x20204341, 0x10000, 3});  // not 'KQWT'
    const auto good = words({0x4B515754, 0, 6, 0x20204341, 0x10000, 3});
    uint32_t statuses[3] = {};
    // Both start as the opposite of what is expected, so a run that stops early fails the checks.
    bool afterBad = true, afterGood = false;
    run([&] {
        Pipe pipe;
        statuses[0] = pipe.set_calibration_blob(bad.data(), uint32_t(bad.size()));
        afterBad = pipe.calibration_set();
        statuses[1] = pipe.set_calibration_blob(good.data(), uint32_t(good.size()));
        afterGood = pipe.calibration_set();
        statuses[2] = pipe.set_calibration_blob(good.data(), uint32_t(good.size()));
    });
    EXPECT_EQ(statuses[0], 0x8000000Au);
    EXPECT_FALSE(afterBad);
    EXPECT_EQ(statuses[1], 0u);
    EXPECT_TRUE(afterGood);
    EXPECT_EQ(statuses[2], 0x8000000Au);
    // The failed parse and the second container both answer 0x8000000A; the log lines are what
    // tells the two refusals apart.
    EXPECT_EQ(lines_with("GLB: KQWT already set!").size(), 1u);
    EXPECT_EQ(lines_with("GLB: KQWT blob parsing failed").size(), 1u);
    EXPECT_EQ(lines_with("GLB: KQWT blob parsing done").size(), 1u);
}

// Parsed or not, a container sends the BRC stage's tables out again on
// the owner's stream (its offset word 0x23070C, 0x400000 without an
// offset); a second container after one parsed sends nothing.
TEST_F(PipeHostOps, AContainerReprogramsTheBrcTables) {
    const auto bad = words({0x4B515755, 0, 6, 0x20204341, 0x10000, 3});
    const auto good = words({0x4B515754, 0, 6, 0x20204341, 0x10000, 3});
    allow_boot_args();
    std::vector<size_t> writes;
    uint32_t offset = 0;
    run([&] {
        block_test::Stream s;
        // Set before the pipe boots; the assertion below stops the run if the boot then made no
        // BRC block.
        boot_args_set("glb_pcc2d_mode=2", kBootArgsBytes);
        Pipe* pipe = booted(s);
        ASSERT_NE(pipe->brc_block(), nullptr);
        // set_calibration_blob takes no stream, so the tables go out on the one handed over here.
        // Without it the recorder would have nothing to count.
        EXPECT_TRUE(pipe->attach(nullptr, &s.stream, nullptr));
        // The boot and the attach may have written this register already, so the checks compare
        // each count with the one before it.
        writes.push_back(s.recorder.count(0x23070C));
        for (const auto* c : {&bad, &good, &good}) {
            pipe->set_calibration_blob(c->data(), uint32_t(c->size()));
            writes.push_back(s.recorder.count(0x23070C));
        }
        offset = s.recorder.last(0x23070C);
        pipe->detach();
        pipe->release();
    });
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], writes[0] + 1) << "a container that did not parse";
    EXPECT_EQ(writes[2], writes[1] + 1) << "one that parsed";
    EXPECT_EQ(writes[3], writes[2]) << "a second after one parsed";
    EXPECT_EQ(offset, 0x400000u);
}

}  // namespace

namespace {

// The read-outs of the layer pipes in use, the blender, the colour manager
// and the configuration block, while the pipe runs.
TEST_F(PipeHostOps, StageReadoutsComeFromTheBlocksInUse) {
    // Collects once while the pipe runs and once after power-off, from registers that keep their
    // values, so any zero in the second set comes from the pipe's state and not from the
    // registers.
    Pipe::StageReadouts on = {}, off = {};
    bool uc = true, container = true;
    run([&] {
        block_test::Stream s;
        // A different value for each register, so a read-out shows its source: 13, 14 and 15 must
        // come back in entries 3, 4 and 5. The first two belong to layer pipes, which are not in
        // use yet.
        const uint32_t words[][2] = {{0x501F8, 11}, {0x581F8, 12}, {0x63C2C, 13}, {0x666C8, 14}, {0x46138, 15}};
        for (const auto& w : words) s.stream.write(w[0], &w[1], 1);
        Pipe* pipe = booted(s);
        pipe->attach(nullptr, &s.stream, nullptr);
        // A marker in an entry the collection must leave alone; a cleared or refilled structure
        // would lose it.
        on.values[7] = 77;
        pipe->collect_stage_readouts(&on);
        pipe->will_power_off(&s.stream);
        off.values[7] = 77;
        pipe->collect_stage_readouts(&off);
        uc = pipe->load_2d_uc_data();
        container = pipe->load_calibration_container();
        pipe->release();
    });
    // No swap routed a layer yet: every slot names no generic pipe.
    EXPECT_EQ(on.pipes[0], 2);
    // Register 0x501F8 holds 11, but with no layer routed the entry reads 0.
    EXPECT_EQ(on.values[0], 0u);
    EXPECT_EQ(on.values[3], 13u);
    EXPECT_EQ(on.values[4], 14u);
    EXPECT_EQ(on.values[5], 15u);
    EXPECT_EQ(on.values[7], 77u);  // entries 6-9 untouched
    EXPECT_EQ(off.values[3], 0u);
    EXPECT_EQ(off.values[5], 0u);
    EXPECT_FALSE(uc);
    EXPECT_FALSE(container);
    EXPECT_EQ(lines_with("GLB: not ready for 2D UC data yet").size(), 1u);
    EXPECT_EQ(lines_with("GLB: expected key display-data-kqwt not found").size(), 1u);
}

// The host's brightness fan-out reaches both blocks that take a scale at
// their next swap step: the tone-mapping block's register (scale x 4096, clamped
// to 4096..65535) holds the reciprocal, the PCC2D block's (65536 / scale)
// the value; a value that is no number, infinite or negative changes
// nothing.
TEST_F(PipeHostOps, ABrightnessFanOutReachesTheToneMappingAndPcc2dScales) {
    struct Case {
        float value;
        uint32_t ltm, pcc2d;  // 0xDEADBEEF: not written by the swap
        // The scale the pipe holds after the call, which for a refused value is the last one
        // accepted.
        float kept;
    };
    const float nan = __builtin_nanf(""), inf = __builtin_inff();
    // For 0.25 the registers get 4096 / 0.25 = 16384 and 65536 / 0.25 = 262144. At 2.0 the first
    // would be 2048 and is raised to 4096; at 0.03125 it would be 131072 and is cut to 65535. Zero
    // gives 65535 and 0 instead of a division. The order matters: the three refused values come
    // last and must leave 0.03125 in place.
    const Case cases[] = {
        {0.0f, 65535, 0, 0.0f},
        {0.25f, 16384, 262144, 0.25f},
        {0.5f, 8192, 131072, 0.5f},
        {2.0f, 4096, 32768, 2.0f},
        {0.03125f, 65535, 2097152, 0.03125f},
        {nan, 0xDEADBEEF, 0xDEADBEEF, 0.03125f},
        {-1.0f, 0xDEADBEEF, 0xDEADBEEF, 0.03125f},
        {inf, 0xDEADBEEF, 0xDEADBEEF, 0.03125f},
    };
    std::vector<uint32_t> ltm, pcc2d;
    std::vector<float> kept;
    bool blocks = false;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        blocks = pipe->ltm_block() && pipe->pcc2d_block();
        // Releases the pipe and ends the run early; blocks stays false and the assertion after the
        // run reports it.
        if (!blocks) return pipe->release();
        // What each block's swap step writes (the tone-mapping block's
        // only while the function is on, which it is not here).
        auto swap = [&] {
            pipe->ltm_block()->program_scale(&s.stream);
            pipe->pcc2d_block()->program_swap(&s.stream, nullptr, false);
        };
        // One step ahead of the cases takes whatever the boot left pending, so it is not counted
        // for the first value.
        swap();
        for (const Case& c : cases) {
            // Forgets the earlier writes, so that a refused value reads as not written and not as
            // the previous case's register.
            s.recorder.writes.clear();
            pipe->brightness_fan_out(c.value);
            swap();
            ltm.push_back(s.recorder.last(0x18001C));
            pcc2d.push_back(s.recorder.last(0x17C000));
            kept.push_back(pipe->brightness_scale());
        }
        pipe->release();
    });
    ASSERT_TRUE(blocks);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ltm[i], cases[i].ltm) << cases[i].value;
        EXPECT_EQ(pcc2d[i], cases[i].pcc2d) << cases[i].value;
        // Exact comparison is fine here, since each kept value is zero or a power of two and has
        // no rounding.
        EXPECT_EQ(kept[i], cases[i].kept) << cases[i].value;
    }
    // One line for each of the three refused values and none for the five accepted.
    EXPECT_EQ(lines_with("brightness scale").size(), 3u);
}

}  // namespace
