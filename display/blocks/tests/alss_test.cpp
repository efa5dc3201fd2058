// The ambient-light sampling block: what a configuration programs, the
// samples a frame's interrupt hands to the always-on side's callback, and
// the ring that aborts capture when the callback falls eight behind. (The
// simulated pipe has no sampling hardware, as this pipe reports none: the
// request bit is never cleared, so results are never read.)
// Expectations come from the block's registers and records.
#include <string.h>

#include <memory>
#include <vector>

#include "display/blocks/alss/alss.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using qumb_test::lines_with;
using ALSS = GLB::UPBlock_ALSS;
namespace alss = GLB::alss;

struct FakeHost : ALSS::Host {
    uint32_t alss_supported() override { return 1; }
    uint64_t now() override { return ++ticks; }
    uint64_t ticks = 1000;
};

struct Got {
    uint32_t kind;
    uint32_t frame;
    uint32_t values[16];
};
std::vector<Got> g_got;
void on_sample(void*, uint32_t kind, const void* sample, uint64_t) {
    Got g = {kind, 0, {}};
    if (sample) {
        const auto* s = static_cast<const ALSS::Sample*>(sample);
        g.frame = s->frame;
        memcpy(g.values, s->values, sizeof g.values);
    }
    g_got.push_back(g);
}

class AlssBlock : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_got.clear();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// A message of 20 windows: (10 i, 20 i) to (10 i + 5, 20 i + 7).
IORadezALSSConfiguration message() {
    IORadezALSSConfiguration c = {};
    c.regions[0] = 8, c.regions[1] = 256, c.regions[2] = 0x1FF & 100;
    c.windowCount = 20;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t w[4] = {10 * i, 20 * i, 10 * i + 5, 20 * i + 7};
        memcpy(c.windows[i], w, 16);
    }
    return c;
}

void poke(Stream& s, uint32_t at, uint32_t v) {
    const size_t before = s.recorder.writes.size();
    s.stream.write(at, &v, 1);
    s.recorder.writes.resize(before);
}

TEST_F(AlssBlock, TwentyWindowsProgramTheFirstSixteenAndBigRegionsAreRefused) {
    Stream s;
    uint32_t status = 0, tooBig = 0;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    run([&] {
        FakeHost host;
        ALSS b;
        b.set_host(&host);
        ASSERT_TRUE(b.init(nullptr));
        ASSERT_TRUE(b.did_boot(&s.stream));
        IORadezALSSConfiguration c = message();
        status = alss_message(&b, kAlssConfigure, &c, nullptr, nullptr, 0);
        s.recorder.writes.clear();
        b.program_swap(&s.stream, nullptr, false);
        writes = s.recorder.writes;
        c.regions[1] = 257;
        tooBig = alss_message(&b, kAlssConfigure, &c, nullptr, nullptr, 0);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(tooBig, 0x80000001u);
    block_test::Recorder r;
    r.writes = writes;
    EXPECT_EQ(r.last(alss::kControl) & 1, 0u) << "not capturing";
    for (uint32_t k = 0; k < 64; ++k) EXPECT_EQ(r.last(alss::kEnables + 4 * k), k < 16 ? 1u : 0u) << k;
    EXPECT_EQ(r.last(alss::kCorner0 + 4 * 3), 30u | 60u << 16);
    EXPECT_EQ(r.last(alss::kCorner1 + 4 * 15), 155u | 307u << 16);
    EXPECT_EQ(r.count(alss::kCorner0 + 4 * 16), 0u);
    EXPECT_EQ(r.last(alss::kRegions + 4), 256u);
    EXPECT_EQ(r.last(alss::kRegions + 8), 100u);
}

TEST_F(AlssBlock, EachNewFrameSendsOneSampleAndTheNinthUnreleasedOneAbortsCapture) {
    Stream s;
    size_t afterStart = 0, afterRepeat = 0, beforeAbort = 0;
    bool activeAfterAbort = true;
    std::vector<Got> got;
    run(
        [&] {
            FakeHost host;
            ALSS b;
            b.set_host(&host);
            ASSERT_TRUE(b.init(nullptr));
            ASSERT_TRUE(b.did_boot(&s.stream));
            b.did_power_on(&s.stream);
            IORadezALSSConfiguration c = message();
            alss_message(&b, kAlssConfigure, &c, nullptr, nullptr, 0);
            int context = 0;
            EXPECT_EQ(alss_message(&b, kAlssSetCallback, nullptr, on_sample, &context, 0), 0u);
            // Results the hardware would give; it never clears the request bit
            // here, so the block keeps sending what it held before.
            poke(s, alss::kLow + 16 * 2, 7);
            poke(s, alss::kSequence, 5);
            alss_message(&b, kAlssStart, nullptr, nullptr, nullptr, 0);  // one sample at once, frame 0
            b.program_swap(&s.stream, nullptr, false);                   // capture on in the hardware
            QumbSleepMilliseconds(1);
            afterStart = g_got.size();
            b.capture_frame(&s.stream, 7);
            b.capture_frame(&s.stream, 7);  // the same frame again: nothing more
            QumbSleepMilliseconds(1);
            afterRepeat = g_got.size();
            EXPECT_EQ(b.get_value(2, 0), 0u) << "results not ready in 17 reads";
            EXPECT_EQ(s.recorder.last(alss::kControl) & 3u, 3u) << "capture on, results requested";
            EXPECT_EQ(s.recorder.last(alss::kAck), 1u);
            // The callback has released every entry; now hold eight.
            for (uint32_t k = 0; k < alss::kRing; ++k) EXPECT_FALSE(b.ring_busy(k));
            for (uint32_t f = 8; f < 16; ++f) b.capture_frame(&s.stream, f);
            beforeAbort = 0;
            for (uint32_t k = 0; k < alss::kRing; ++k) beforeAbort += b.ring_busy(k);
            b.capture_frame(&s.stream, 16);
            activeAfterAbort = b.capture_active();
            QumbSleepMilliseconds(1);
            got = g_got;
        },
        100000);
    EXPECT_EQ(afterStart, 1u);
    EXPECT_EQ(afterRepeat, 2u);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].kind, 0u);
    EXPECT_EQ(got[0].frame, 0u);
    EXPECT_EQ(got[1].frame, 7u);
    EXPECT_EQ(got[1].values[2], 0u) << "the previous results for the new frame";
    EXPECT_EQ(beforeAbort, 8u) << "the scheduler had not run: all eight held";
    EXPECT_FALSE(activeAfterAbort);
    EXPECT_EQ(lines_with("capture buffer exhausted, aborting capture").size(), 1u);
    EXPECT_EQ(got.back().kind, 1u);
}

}  // namespace
