// The microcontroller's configuration region as a booted pipe writes it on
// a register-DMA stream: timing, feature and event words, the CA words and
// the power-management data from 'DCAL'; and an external display's timing
// worked out from its mode.
#include <string.h>

#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/regstream/tests/regstream_fixture.h"
#include "display/pipeline/video/video_interface.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/prc_tables.h"
#include "display/platform_pipe/tests/pipe_fixture.h"
#include "display/runtime/startup/boot_args.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

// 'DCAL' as the SMC keeps it: value 1, value 2, the stamp (high half
// first), the 32-bit value.
struct Dcal {
    uint64_t value1, value2, stamp;
    uint32_t value3;
    // Builds the 64-byte record: value 1 at byte 0, value 2 at 8, the stamp at 16, value 3 at 24,
    // and zeros from 28 on.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(64, 0);
        // The halves are split by hand because an 8-byte copy on a little-endian machine would put
        // the low half first. A stamp of 5000 becomes the words 0, 5000.
        const uint32_t halves[2] = {uint32_t(stamp >> 32), uint32_t(stamp)};
        memcpy(&b[0], &value1, 8);
        memcpy(&b[8], &value2, 8);
        memcpy(&b[16], halves, 8);
        memcpy(&b[24], &value3, 4);
        return b;
    }
};

// Replaces the pipe's outside inputs (the saved record, the clock and the current timing) with
// values a test sets, and leaves the rest of the boot and configuration path as it is in the base
// class.
class ConfigPipe : public Pipe {
public:
    bool dcalReadable = true;
    Dcal dcal = {};
    uint64_t hostNow = 0;
    const GLB::TimingElement* timing = nullptr;

protected:
    uint32_t read_pmu_data_sync(uint8_t* buffer, uint32_t* length) override {
        if (!dcalReadable) return Pipe::read_pmu_data_sync(buffer, length);  // no SMC: the read error
        const std::vector<uint8_t> b = dcal.bytes();
        // The copy stops at the shorter of the caller's buffer and the 64-byte record. `*length`
        // stays as the caller set it.
        memcpy(buffer, b.data(), *length < b.size() ? *length : b.size());
        return 0;
    }
    uint64_t host_time() override { return hostNow; }
    const GLB::TimingElement* current_timing() const override { return timing; }
};

// Boots a fresh pipe for each configuration and captures its register writes in a Recorder. The
// tests compare the recorded words after the run, when the pipe is already gone.
class M3Config : public regstream_test::RegStreamTest {
protected:
    // Booted on the engine's stream, configured, buffers given back.
    static uint32_t configure(ConfigPipe& pipe, const Pipe::Platform& p, block_test::Recorder* r) {
        CorvaneRegisterStream s = regstream_test::stream();
        const uint32_t silicon = 0xA010B;
        s.write(0x46020, &silicon, 1);
        // Stays all ones if init or the boot fails, so neither can be mistaken for success or for
        // a status the configuration returned.
        uint32_t status = 0xFFFFFFFF;
        if (pipe.init(p) && pipe.did_boot(&s)) {
            // Attached only after the boot, so the recorder holds the configuration's writes
            // alone. The checks that count writes to a register depend on this.
            s.observer = r;
            status = pipe.program_M3_SW_regs(&s);
        }
        // Runs on the failure path too, and before the stream is unbound.
        pipe.release_prc_pinned_buffers();
        regstream_test::unbind(s);
        return status;
    }
    // 0xc0fc as the region carries it, the loader's arguments `args`.
    static uint32_t error_detect_word(const char* args) {
        // The arguments have to be in place before init_boot_settings below; set later, they would
        // miss that call.
        boot_args_set(args, kBootArgsBytes);
        block_test::Recorder r;
        auto* pipe = new ConfigPipe();
        pipe->init_boot_settings(nullptr);
        Pipe::Platform p;
        p.targetName = "DispTargetK45";
        EXPECT_EQ(configure(*pipe, p, &r), 0u) << args;
        pipe->release();
        return r.last(0xc0fc);
    }
};

TEST_F(M3Config, TheRegionCarriesTimingFeaturesCAAndPowerData) {
    struct Case {
        const char* what;
        const char* target;
        bool external, externalFlag, dcalReadable;
        // Both times are in milliseconds, and their difference is capped at 0x7fffffff before it
        // becomes subframes. 6000 - 5000 gives 1000 x 1000000 / 16666708 = 59.99, cut to 59.
        // 0x100000000 - 1 exceeds the cap, and a stamp of 0 is expected to give the capped count
        // as well.
        uint64_t stamp, hostNow;
        uint32_t status, displayKind, subframe, irqLines, elapsed;
    };
    // K45's subframe is 400001 ticks (16 666 708 ns): 1000 ms make 59 subframes.
    const Case cases[] = {
        {"internal, saved data", "DispTargetK45", false, false, true, 5000, 6000, 0, 0, 400001, 1578u << 16 | 1578, 59},
        {"no stamp saved", "DispTargetK45", false, false, true, 0, 6000, 0, 0, 400001, 1578u << 16 | 1578,
         uint32_t(uint64_t(0x7fffffff) * 1000000 / 16666708)},
        {"stamp far back", "DispTargetK45", false, false, true, 1, 0x100000000ull, 0, 0, 400001, 1578u << 16 | 1578,
         uint32_t(uint64_t(0x7fffffff) * 1000000 / 16666708)},
        {"DCAL unreadable", "DispTargetK45", false, false, false, 5000, 6000, 0, 0, 400001, 1578u << 16 | 1578, 0},
        {"class 1", "DispTargetK42", false, false, true, 5000, 5000, 0, 0, 100040, 755u << 16 | 755, 0},
        {"timing unknown", "DispTargetTV", false, false, true, 0, 0, 0x80000104u, 0, 0, 0, 0},
    };
    // Sized once before the run, so the pointers handed to configure stay valid while the cases
    // execute.
    std::vector<block_test::Recorder> recs(std::size(cases));
    std::vector<uint32_t> statuses;
    std::vector<Pipe::PmuData> pmu;
    run([&] {
        regstream_test::bring_up_link();
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            auto* pipe = new ConfigPipe();
            pipe->dcalReadable = c.dcalReadable;
            // The bytes of each value differ, so swapped halves or words would show up in the
            // power-management checks below.
            pipe->dcal = {0x1122334455667788ull, 0x99aabbccddeeff00ull, c.stamp, 0xcafef00d};
            pipe->hostNow = c.hostNow;
            Pipe::Platform p;
            p.targetName = c.target;
            p.external = c.external, p.externalFlag = c.externalFlag;
            statuses.push_back(configure(*pipe, p, &recs[i]));
            // Taken before the release below, which may destroy the pipe.
            pmu.push_back(pipe->pmu_data());
            pipe->release();
        }
    });
    // The run may end early; without this check the loop below could index past the statuses
    // collected.
    ASSERT_EQ(statuses.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const block_test::Recorder& r = recs[i];
        EXPECT_EQ(statuses[i], c.status) << c.what;
        if (c.status) {
            // A configuration without timing must fail before it touches the region; 0xc0b0 is the
            // register that shows it. The remaining checks do not apply to such a case.
            EXPECT_EQ(r.count(0xc0b0), 0u) << c.what;  // nothing written
            continue;
        }
        EXPECT_EQ(r.last(0xc0b0), 0x11u) << c.what;
        const uint32_t levels[5] = {10, 12, 16, 24, 30};
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(r.last(0xc0e0 + 4 * k), levels[k]) << c.what;
        EXPECT_EQ(r.last(0xc0f4), c.displayKind) << c.what;
        // The subframe is in 24 MHz ticks: 400001 ticks are 16 666 708 ns, the divisor used for
        // the elapsed count.
        EXPECT_EQ(r.last(0xc0b4), c.subframe) << c.what;
        EXPECT_EQ(r.last(0xc0bc), c.irqLines) << c.what;
        EXPECT_EQ(r.last(0xc0c0), 2u << 16 | 2u) << c.what;  // no "vbi-advance-lines"
        EXPECT_EQ(r.last(0xc120), 2u) << c.what;
        EXPECT_EQ(r.last(0xea84), 0x40801cu) << c.what;
        EXPECT_EQ(r.last(0xe344), 0u) << c.what;
        EXPECT_EQ(r.last(0xe348), 0xeffu) << c.what;
        EXPECT_EQ(r.last(0xc0fc), 0u) << c.what;
        // The CA parameters' defaults.
        EXPECT_EQ(r.last(0xfa24 + 4), uint32_t(-2)) << c.what;
        // Negative parameters are stored in two's complement: -17 reads back as 0xffffffef.
        EXPECT_EQ(r.last(0xfa54 + 4), uint32_t(-17)) << c.what;
        EXPECT_EQ(r.last(0xfa60), 0x75c32224u) << c.what;
        // Word 599 of the run that begins at 0xfa60 lies at 0x103bc, so a table copied short fails
        // here even when its first word is right.
        EXPECT_EQ(r.last(0xfa60 + 4 * 599), 0x7fffc584u) << c.what;
        EXPECT_EQ(r.last(0x103c4), 0x5f6a76deu) << c.what;
        EXPECT_EQ(r.last(0x103d8), 0x4189374cu) << c.what;
        EXPECT_EQ(r.last(0x103dc), 3u) << c.what;
        EXPECT_EQ(r.last(0x103e0), 0x032f1aa0u) << c.what;
        EXPECT_EQ(r.last(0x103e0 + 4 * 64), 0x5053f7ceu) << c.what;
        EXPECT_EQ(r.last(0x104f8), 0x4d43u) << c.what;
        const uint32_t eight[8] = {3, 4, 5, 6, 7, 0, 0, 0};
        for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(r.last(0xc2dc + 4 * k), eight[k]) << c.what;
        EXPECT_NE(r.last(0xc33c), 0xDEADBEEFu) << c.what;  // the PRC step ran
        // Power-management words.
        const bool ok = c.dcalReadable;
        EXPECT_EQ(r.last(0xe350), ok ? 0x55667788u : 0u) << c.what;
        EXPECT_EQ(r.last(0xe354), ok ? 0x11223344u : 0u) << c.what;
        EXPECT_EQ(r.last(0xe358), ok ? 0xddeeff00u : 0u) << c.what;
        EXPECT_EQ(r.last(0xe35c), ok ? 0x99aabbccu : 0u) << c.what;
        EXPECT_EQ(r.last(0xe360, 0), ok ? 0xcafef00du : 0u) << c.what;
        EXPECT_EQ(r.last(0xe34c), c.elapsed) << c.what;
        if (ok) {
            // Comparing the whole stamp shows that the pipe joined the two halves in the right
            // order.
            EXPECT_EQ(pmu[i].stamp, c.stamp) << c.what;
        }
        // The real-time bandwidth words come after the CA words.
        EXPECT_EQ(r.count(0x104FC), 1u) << c.what;
        // The tone-mapping core's contrast starts from none in each configuration.
        EXPECT_EQ(r.count(0xE3CC), 1u) << c.what;
        EXPECT_EQ(r.last(0xE3CC), 0u) << c.what;
    }
    // One line for the whole table, since a single case makes the record unreadable; likewise a
    // single case has no timing.
    EXPECT_EQ(lines_with("pmu ram read error (e00002d8)").size(), 1u) << "no SMC service matched";
    EXPECT_EQ(lines_with("program_M3_SW_regs:  Int init_m3_timing_parameters failed").size(), 1u);
}

// Feature word bits by panel kind and properties are the owner's; without
// an owner every property reads 0, so the word carries the subframe bounds.
// The microcontroller's error detection (0xc0fc bit 0) follows the loader's
// "glb_panic_m3_err_detect" and "glb_rack_debug" only where the loader
// allows display arguments.
TEST_F(M3Config, ErrorDetectionFollowsAllowedArguments) {
    uint32_t plain = 0, rack = 0, panic = 0;
    // Patched before the run, so the boot information already allows display arguments when the
    // pipe reads its settings.
    ASSERT_TRUE(h.loader().patch("BtIn", pipe_test::boot_info_allowing()));
    run([&] {
        plain = error_detect_word("");
        rack = error_detect_word("glb_rack_debug=1");
        panic = error_detect_word("glb_panic_m3_err_detect=1");
    });
    EXPECT_EQ(plain & 1, 0u);
    EXPECT_EQ(rack & 1, 1u);
    EXPECT_EQ(panic & 1, 1u);
}

TEST_F(M3Config, ErrorDetectionIgnoresArgumentsTheLoaderDoesNotAllow) {
    // Starts at 1 so that a run which never assigns the word fails the check.
    uint32_t word = 1;
    run([&] { word = error_detect_word("glb_rack_debug=1 glb_panic_m3_err_detect=1"); });
    EXPECT_EQ(word & 1, 0u);
}

TEST_F(M3Config, TheFeatureWordCarriesTheSubframeBounds) {
    struct Case {
        const char* target;
        // The lower bound sits at bit 15 and the upper at bit 7 over a common 0xc0064. Bounds 2
        // and 10 add 0x10000 and 0x500, making 0xd0564; bounds 1 and 2 make 0xc8164.
        uint32_t panelKind, word;
    };
    const Case cases[] = {
        {"DispTargetK42", 1, 0xc0064u | 2u << 15 | 10u << 7},  // Omkv: 2 to 10
        {"DispTargetK46", 2, 0xc0064u | 1u << 15 | 2u << 7},   // VRR: 1 to 2
    };
    std::vector<block_test::Recorder> recs(std::size(cases));
    run([&] {
        regstream_test::bring_up_link();
        for (size_t i = 0; i < std::size(cases); ++i) {
            auto* pipe = new ConfigPipe();
            Pipe::Platform p;
            p.targetName = cases[i].target;
            p.panelKind = cases[i].panelKind;
            configure(*pipe, p, &recs[i]);
            pipe->release();
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(recs[i].last(0xe450), cases[i].word) << cases[i].target;
}

// 2200 x 1125 at 148.5 MHz: line 14.81 us, 355.6 ticks a line.
TEST_F(M3Config, AnExternalDisplaysTimingComesFromItsMode) {
    Pipe::M3Timing m = {};
    block_test::Recorder r;
    uint32_t status = 99;
    run([&] {
        regstream_test::bring_up_link();
        GLB::TimingElement t;
        // The refresh rate is 16.16 fixed point, so 60 Hz is 60 << 16. At 24 MHz that is 24000000
        // / 60 = 400000 ticks a frame, the subframe expected below.
        t.totals[0] = 2200, t.totals[1] = 1125, t.refreshRate = 60u << 16;
        auto* pipe = new ConfigPipe();
        // The pipe keeps a plain pointer to this local, so it has to be released before the lambda
        // returns.
        pipe->timing = &t;
        Pipe::Platform p;
        p.external = true, p.externalFlag = true;
        p.targetPlatform = false;
        status = configure(*pipe, p, &r);
        m = pipe->m3_timing();
        pipe->release();
    });
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(m.valid);
    EXPECT_EQ(m.subframeDuration, 400000u);
    EXPECT_EQ(m.irqLine, 1046u);
    EXPECT_EQ(m.initialIrqLine, 1046u);
    // Just under 81 lines of 355.56 ticks (28800), or about 1.2 ms. The same number must reach the
    // region at 0xc0b8.
    EXPECT_EQ(m.displayLead, 28799u);
    EXPECT_EQ(r.last(0xc0f4), 3u);  // external, with the platform's flag
    EXPECT_EQ(r.last(0xc0b8), 28799u);
    EXPECT_EQ(lines_with("Trovel M3 SFM lines 1125, piodma_duration_lines 68, TSQ 1046").size(), 1u);
}

}  // namespace
