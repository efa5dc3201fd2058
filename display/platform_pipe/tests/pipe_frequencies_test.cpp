// The clocks the pipe publishes: from the provider's clocks and its
// "minimum-frequency", or from the current timing, and the downscaling
// width their ratio allows.
#include <map>
#include <string>

#include "display/pipeline/video/video_interface.h"
#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using qumb_test::lines_with;

// Feeds updateFrequencies() from plain fields by overriding the three places it gets its input
// from, so a case needs no real provider and no mode set.
class ClockPipe : public Pipe {
public:
    uint64_t clocks[2] = {};
    bool hasMinimum = false;
    uint64_t minimum = 0;
    const GLB::TimingElement* timing = nullptr;

protected:
    const GLB::TimingElement* current_timing() const override { return timing; }
    uint64_t provider_clock(uint32_t index) override { return index < 2 ? clocks[index] : 0; }
    // Only the one property exists, and only if the case says so. On false, *value is left as it
    // was, so the caller has to go by the result.
    bool provider_u64(const char* name, uint64_t* value) override {
        if (std::string(name) != "minimum-frequency" || !hasMinimum) return false;
        *value = minimum;
        return true;
    }
};

class Frequencies : public pipe_test::PipeTest {};

TEST_F(Frequencies, TheClocksComeFromTheProviderOrTheTiming) {
    // Loaded into both clocks before each update. It tells a pipe that returned early from one
    // that gave up and set its clocks to 0.
    constexpr uint64_t kUntouched = 12345;
    struct Case {
        const char* what;
        uint32_t displayNumber;
        bool external, timingClocks, withTiming;
        uint64_t clock0, clock1;
        bool hasMinimum;
        uint64_t minimum;
        uint64_t pixel, video;
        // A pixel clock 1.5 times the video clock gives 2 x 2560 x 1.5 = 7680. With both clocks at
        // 0 there is no ratio and 5120 is expected. The secondary display without timing leaves
        // early, so its width is still 0.
        uint32_t width;
        // Null means that no message is checked for this case, not that none may appear.
        const char* log;
    };
    // 2560 wide: the width is 2 x 2560 x pixel / video.
    const Case cases[] = {
        {"minimum frequency twice the video clock", 0, false, false, false, 0, 266630000, true, 533260000, 533260000,
         266630000, 10240, nullptr},
        {"no minimum frequency", 0, false, false, false, 266630000, 266630000, false, 0, 266630000, 266630000, 5120,
         "minimum-frequency property not found"},
        {"minimum below the video clock", 0, false, false, false, 399945000, 266630000, true, 1000, 399945000,
         266630000, 7680, "Using getClockFrequency(0) (399945000) instead"},
        {"every pixel clock too slow", 0, false, false, false, 1000, 266630000, true, 1000, 0, 0, 5120,
         "Giving up on frequencies"},
        {"secondary without timing", 1, true, false, false, 1, 1, true, 1, kUntouched, kUntouched, 0,
         "called on secondary display with no timing set"},
        {"secondary with its timing", 1, true, false, true, 0, 0, true, 148500000, 148500000, 74250000, 10240, nullptr},
        {"timing-derived without timing", 0, false, true, false, 1, 1, true, 1, 0, 0, 5120,
         "updateFrequencies: no timing set"},
    };
    struct Seen {
        uint64_t pixel, video;
        uint32_t width;
    };
    std::vector<Seen> seen;
    run([&] {
        GLB::TimingElement t;
        // 2200 x 1125 x 60 Hz is 148500000, the pixel clock expected of the secondary display; its
        // video clock is half of that.
        t.totals[0] = 2200, t.totals[1] = 1125, t.refreshRate = 60u << 16;
        for (const Case& c : cases) {
            // A new pipe for each case, so no clock or width carries over from the row before.
            ClockPipe pipe;
            Pipe::Platform p;
            p.displayNumber = c.displayNumber, p.external = c.external, p.timingClocks = c.timingClocks;
            p.displayWidth = 2560, p.displayHeight = 1600;
            pipe.init(p);
            // Comes after init() and before the update, so that the marker is what
            // updateFrequencies() finds.
            pipe.set_clocks(kUntouched, kUntouched);
            pipe.clocks[0] = c.clock0, pipe.clocks[1] = c.clock1;
            pipe.hasMinimum = c.hasMinimum, pipe.minimum = c.minimum;
            pipe.timing = c.withTiming ? &t : nullptr;
            pipe.updateFrequencies();
            seen.push_back({pipe.pixel_clock(), pipe.video_clock(), pipe.video_downscale_width()});
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(seen[i].pixel, c.pixel) << c.what;
        EXPECT_EQ(seen[i].video, c.video) << c.what;
        EXPECT_EQ(seen[i].width, c.width) << c.what;
        if (c.log) {
            // The log has collected the lines of all cases by now. Exactly one match therefore
            // also means that no other row caused this message, which needs a distinct text in
            // each row.
            EXPECT_EQ(lines_with(c.log).size(), 1u) << c.what;
        }
    }
}

}  // namespace
