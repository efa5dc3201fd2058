// The back end's microcontroller loads: the loader's sequence gives one
// "loaded, running" note and a stop one "stopped"; a clear a word short or
// long, a program cut short, a start too soon after the reset and a write
// to a running core are each noted out of sequence, and the next full load
// is taken again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/devices/mcu_loads.h"

namespace sim {
namespace {

struct Rig {
    uint64_t now = 0;
    std::vector<std::string> notes;
    McuLoads loads{[this] { return now; }, [this](const std::string& s) { notes.push_back(s); }};
    // A loader's writes for core k, with its clear and program lengths and
    // the ticks it pauses between reset and run.
    void load(unsigned k, int clear_delta = 0, int program_delta = 0, uint64_t pause = 1000) {
        const McuLoads::Core& c = loads.core(k);
        const uint32_t clear = c.clear_words + clear_delta, program = c.program_words + program_delta;
        for (uint32_t i = 0; i < clear; ++i) loads.on_write(c.memory + 4 * i, 0);
        for (uint32_t i = 0; i < program; ++i) loads.on_write(c.memory + 4 * i, i ? 0xE7FEE7FE : 0x1000);
        loads.on_write(c.control, McuLoads::kReset);
        now += pause;
        loads.on_write(c.control, McuLoads::kRun);
    }
    void stop(unsigned k) {
        loads.on_write(loads.core(k).control, McuLoads::kReset);
        now += 1000;
    }
};

TEST(McuLoads, TheLoadersSequenceRunsEachCore) {
    Rig r;
    r.load(2);  // sensor first, as a resume loads them
    r.load(0);
    r.load(1);
    r.stop(0);
    r.stop(2);
    r.stop(2);  // a stopped core held in reset again: nothing
    r.load(0);
    const std::vector<std::string> want = {"engine: sensor core loaded 446 words, running",
                                           "engine: warp core loaded 589 words, running",
                                           "engine: multi-scale warp core loaded 589 words, running",
                                           "engine: warp core stopped",
                                           "engine: sensor core stopped",
                                           "engine: warp core loaded 589 words, running"};
    EXPECT_EQ(r.notes, want);
}

TEST(McuLoads, OutOfSequenceWritesAreNoted) {
    struct Case {
        const char* name;
        int clear, program;
        uint64_t pause;
        const char* note;
    };
    const Case cases[] = {
        {"the whole memory cleared", 1, 0, 1000,
         "engine: warp core load out of sequence: program word 1023 after 0 of 589"},
        {"a word short", -1, 0, 1000, "engine: warp core load out of sequence: cleared 1022 words, not 1023"},
        {"a program cut short", 0, -1, 1000, "engine: warp core load out of sequence: reset after 588 of 589 words"},
        {"started too soon", 0, 0, 999, "engine: warp core load out of sequence: started 999 ticks after its reset"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.load(0, c.clear, c.program, c.pause);
        ASSERT_FALSE(r.notes.empty()) << c.name;
        EXPECT_EQ(r.notes.front(), c.note) << c.name;
        r.notes.clear();
        r.load(0);  // the next whole load is taken
        ASSERT_FALSE(r.notes.empty()) << c.name;
        EXPECT_EQ(r.notes.back(), "engine: warp core loaded 589 words, running") << c.name;
    }
    Rig r;
    r.load(2);
    r.loads.on_write(r.loads.core(2).memory + 8, 5);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[1], "engine: sensor core load out of sequence: memory written while running");
}

}  // namespace
}  // namespace sim
