// The statistics and CDFD blocks: what each writes per swap, its host
// records and their refusals, checked against the registers and record
// layouts the blocks' descriptions give (expectations written from those,
// not from the code).
#include <string.h>

#include <iterator>
#include <memory>
#include <vector>

#include "display/blocks/cdfd/cdfd.h"
#include "display/blocks/stats/stats.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using qumb_test::lines_with;

// Drives the two readout blocks through swaps, interrupts and host record calls, and compares the
// register writes and returned records with fixed expectations. A test builds a block on a
// recording stream, attaches a fake host where the block must ask or tell something, then calls
// init and did_boot, and in some cases did_power_on, before program_swap. Results are copied into
// variables outside the lambda given to run, so that they outlive the block and can be compared
// afterwards. The fakes' plain fields are the controls: a test changes one between calls to change
// the answer the block gets.
struct StatsHost : GLB::UPBlock_Stats_v1::Host {
    GLB::BlockManager* block_manager() override { return manager; }
    void request_refresh() override { ++refreshes; }
    void frame_size(uint32_t* w, uint32_t* h) override { *w = width, *h = height; }
    void stats_irq_handle() override { ++handled; }
    void stats_irq_filter(uint64_t, bool notMode4, uint64_t) override { filtered.push_back(notMode4); }
    bool statistics_available() override { return available; }
    CorvaneRegisterStream* current_stream() override { return stream; }
    GLB::BlockManager* manager = nullptr;
    CorvaneRegisterStream* stream = nullptr;
    uint32_t width = 1920, height = 1080;
    int refreshes = 0, handled = 0;
    std::vector<bool> filtered;
    bool available = true;
};

class Readouts : public qumb_test::QumbTest {
protected:
    // The base set-up runs first, so h.board() is asked for only after the base fixture has
    // prepared itself. GoogleTest builds a new fixture for each test, so each test also gets its
    // own GlazonBoard.
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// A register value as the hardware would hold it; the write is not kept.
void poke(Stream& s, uint32_t at, uint32_t v) {
    // The observer sees this write like any other, so the length is noted first and the list cut
    // back to it. A test can then fill registers and still compare the recorder with the block's
    // own writes alone.
    const size_t before = s.recorder.writes.size();
    s.stream.write(at, &v, 1);
    s.recorder.writes.resize(before);
}

// Copies four bytes with memcpy, so `at` needs no alignment. Nothing checks the range: the caller
// must keep at + 4 within the record.
uint32_t le32(const std::vector<uint8_t>& r, size_t at) {
    uint32_t v;
    memcpy(&v, r.data() + at, 4);
    return v;
}

TEST_F(Readouts, StatisticsTellTheHardwareTheFrameAndItsReciprocal) {
    struct Case {
        uint32_t w, h, reciprocal;
        bool logged;
    };
    // The expected value is 0x10000000 divided by three times the pixel count, with the remainder
    // dropped: 2732 x 2048 gives 16785408, hence 15. A width of 0 leaves nothing to divide by;
    // there the block must write 1092 and log one line.
    const Case cases[] = {
        {1920, 1080, 43, false},  // 0x10000000 / 6220800
        {2732, 2048, 0x10000000u / (3u * 2732 * 2048), false},
        {0, 1080, 1092, true},
        {1, 1, 0x10000000u / 3, false},
    };
    std::vector<block_test::Recorder> written(std::size(cases));
    std::vector<size_t> logged(std::size(cases));
    run([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Emptied for each case, so the count taken below belongs to this case and a line
            // logged for the zero width cannot leak into the next one.
            qumb_test::g_lines.clear();
            Stream s;
            StatsHost host;
            host.width = cases[i].w, host.height = cases[i].h;
            GLB::UPBlock_Stats_v1 b;
            b.set_host(&host);
            ASSERT_TRUE(b.init(nullptr));
            ASSERT_TRUE(b.did_boot(&s.stream));
            b.set_enabled(true);
            b.did_power_on(&s.stream);
            b.program_swap(&s.stream, nullptr, false);
            // The stream and its recorder end with this pass of the loop, so the writes are copied
            // out. A failed ASSERT above leaves just the lambda; the checks after run still
            // execute, then on empty recorders.
            written[i].writes = s.recorder.writes;
            logged[i] = lines_with("frame size is null (0x1080): cannot compute inverse value").size();
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const block_test::Recorder& r = written[i];
        SCOPED_TRACE(c.w);
        EXPECT_EQ(r.last(GLB::stats::kReciprocal), c.reciprocal);
        // Height in the upper half, width in the lower: 1920 x 1080 is 0x04380780.
        EXPECT_EQ(r.last(GLB::stats::kFrameSize), c.h << 16 | c.w);
        // last() answers 0xDEADBEEF for a register that was never written, so a 0 here proves that
        // the zero word really went out.
        EXPECT_EQ(r.last(GLB::stats::kZero), 0u);
        EXPECT_EQ(r.last(GLB::stats::kBins), 256u);
        EXPECT_EQ(r.last(GLB::stats::kControl), 1u | 1u << 2) << "enabled, tap 1";
        EXPECT_EQ(logged[i], c.logged ? 1u : 0u);
    }
}

TEST_F(Readouts, StatisticsOffWriteOnlyTheControlWordAndTheTapPointRewritesTheConfiguration) {
    Stream s;
    std::vector<std::pair<uint32_t, uint32_t>> off, afterTap, afterNext;
    int refreshes = 0;
    run([&] {
        StatsHost host;
        GLB::UPBlock_Stats_v1 b;
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
        b.program_swap(&s.stream, nullptr, false);
        off = s.recorder.writes;
        s.recorder.writes.clear();
        b.set_enabled(true);
        GLB::PropMgr props(nullptr, nullptr);
        b.add_runtime_properties(props);
        // The baseline is taken after set_enabled and add_runtime_properties, so refreshes they
        // may ask for do not count. The difference at the end covers the two setProp calls and the
        // two swaps.
        refreshes = host.refreshes;
        props.setProp<GLB::kUInt32>(GLB::stats::kTapPoint, 0);
        b.program_swap(&s.stream, nullptr, false);
        afterTap = s.recorder.writes;
        s.recorder.writes.clear();
        props.setProp<GLB::kUInt32>(GLB::stats::kTapPoint, 0);
        b.program_swap(&s.stream, nullptr, false);
        afterNext = s.recorder.writes;
        refreshes = host.refreshes - refreshes;
    });
    ASSERT_EQ(off.size(), 1u) << "disabled: the configuration waits, the control word goes";
    // 4 is tap 1 shifted left by 2 with the enable bit clear; the enabled block in the test above
    // writes 5.
    EXPECT_EQ(off[0], std::make_pair(GLB::stats::kControl, 4u));
    EXPECT_EQ(afterTap.size(), 4u) << "bins, reciprocal, zero word, frame size; the control word keeps its tap";
    for (const auto& w : afterTap) EXPECT_NE(w.first, GLB::stats::kControl);
    EXPECT_TRUE(afterNext.empty()) << "the same value again changes nothing";
    EXPECT_EQ(refreshes, 1);
}

TEST_F(Readouts, TheHostReadsTheHistogramAsBlockType11) {
    Stream s;
    // Filled with 0xEE rather than 0, so that any byte a handler leaves alone can be told from one
    // it wrote as zero.
    std::vector<uint8_t> record(GLB::stats::kHistogramBytes, 0xEE), untouched;
    std::vector<uint32_t> statuses;
    run([&] {
        // The registers hold one channel after another, 256 words or 0x400 bytes each. Every word
        // gets its top six bits set over a value unique to its bin and channel, so both a missing
        // 26-bit mask and a mixed-up index would show.
        for (uint32_t i = 0; i < 256; ++i)
            for (uint32_t c = 0; c < 3; ++c)
                poke(s, GLB::stats::kHistogram + 0x400 * c + 4 * i, 0xFC000000u | (i * 3 + c));
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, nullptr);
        StatsHost host;
        host.manager = manager;
        host.stream = &s.stream;
        GLB::UPBlock_Stats_v1 b;
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
        PBTBlockHandlerGeneric* h = manager->find(11, PBTBlockHandlerGeneric::kGet);
        ASSERT_NE(h, nullptr);
        // Block type 11 can be read but has no set handler.
        EXPECT_EQ(manager->find(11, PBTBlockHandlerGeneric::kSet), nullptr);
        statuses.push_back(h->get(record.data(), GLB::stats::kHistogramBytes, nullptr, 0, nullptr, 0, 0));
        untouched = record;  // disabled: the record is not written
        b.set_enabled(true);
        host.available = false;
        statuses.push_back(h->get(record.data(), GLB::stats::kHistogramBytes, nullptr, 0, nullptr, 0, 0));
        host.available = true;
        statuses.push_back(h->get(record.data(), GLB::stats::kHistogramBytes - 1, nullptr, 0, nullptr, 0, 0));
        // Called directly, because the handler's get has no stream argument; this is how a null
        // stream reaches the block.
        statuses.push_back(b.get_histogram(nullptr, record.data()));
        statuses.push_back(h->get(record.data(), GLB::stats::kHistogramBytes, nullptr, 0, nullptr, 0, 0));
        // The handler that find returned is released before its manager is deleted. The lock
        // outlives both, since it is a local destroyed when the lambda ends.
        h->release();
        delete manager;
    });
    // In call order: disabled returns 0 and leaves the record alone, statistics unavailable gives
    // 0x80000102, a buffer one byte short and a null stream both give 0x80000001, and the complete
    // call returns 0. Only one of the two 0x80000001 refusals logs the line checked below.
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0x80000102u, 0x80000001u, 0x80000001u, 0}));
    EXPECT_EQ(untouched, std::vector<uint8_t>(GLB::stats::kHistogramBytes, 0xEE));
    EXPECT_EQ(lines_with("GLB get_histogram: Invalid argument").size(), 1u);
    EXPECT_EQ(le32(record, 0), 1u);
    // The record interleaves what the registers keep apart: after the first word each bin takes 12
    // bytes, one word per channel. Bin 200, channel 2 is at 4 + 2400 + 8 = 2412 and holds 602. The
    // 256 bins end at 3076, where the bin count follows, then one byte for the tap.
    EXPECT_EQ(le32(record, 4 + 12 * 200 + 8), (200u * 3 + 2)) << "26 bits of bin 200, channel 2";
    EXPECT_EQ(le32(record, 4 + 12 * 0), 0u);
    EXPECT_EQ(le32(record, 3076), 256u);
    EXPECT_EQ(record[3080], 0) << "tap 1";
    EXPECT_EQ(record[3081], 0xEE);
}

TEST_F(Readouts, AStatisticsInterruptTellsThePipeAtOnceAndServicesOnlyItsOwnBit) {
    Stream s;
    int handled = 0;
    std::vector<bool> filtered;
    uint32_t ack = 0;
    bool pendingAfterMasked = false;
    run([&] {
        StatsHost host;
        GLB::UPBlock_Stats_v1 b;
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
        b.enable_interrupts(&s.stream, true);
        board_->display().scanout().raise_statistics(2);  // not ours
        pendingAfterMasked = b.handle_interrupt(&s.stream);
        board_->display().scanout().raise_statistics(1);
        b.handle_interrupt(&s.stream);
        ack = s.recorder.last(GLB::stats::kIrqStatus);
        // The second call must find nothing left to service: host.handled ends at 1, not 2.
        b.service_interrupt(7, 8);
        b.service_interrupt(7, 8);
        handled = host.handled;
        filtered = host.filtered;
    });
    EXPECT_FALSE(pendingAfterMasked);
    EXPECT_EQ(ack, 1u) << "acknowledged as read (the bit not ours went with the first)";
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(filtered, std::vector<bool>{true});
    EXPECT_EQ(s.recorder.last(GLB::stats::kIrqEnable), 1u);
}

// ---- CDFD ----

struct CdfdHost : GLB::UPBlock_CDFD_v1::Host {
    GLB::BlockManager* block_manager() override { return manager; }
    GLB::BlockManager* manager = nullptr;
};

// Builds a zeroed record with the version in its first four bytes, so size must be at least 4.
std::vector<uint8_t> record_of(uint32_t size, uint32_t version) {
    std::vector<uint8_t> r(size, 0);
    memcpy(r.data(), &version, 4);
    return r;
}

TEST_F(Readouts, CdfdWritesItsTablesOnlyWhileOnAndTheControlWordFromItsEnable) {
    Stream s;
    std::vector<std::pair<uint32_t, uint32_t>> off, on;
    uint8_t dirtyOff = 0;
    run([&] {
        GLB::UPBlock_CDFD_v1 b;
        b.init(nullptr);
        b.did_boot(&s.stream);
        b.did_power_on(&s.stream);
        b.program_swap(&s.stream, nullptr, false);
        // The recorder has not been cleared since did_boot, so an empty list also shows that
        // booting and powering on write nothing while both enables are clear.
        off = s.recorder.writes;
        dirtyOff = b.dirty();
        b.set_enables(true, false);
        b.did_power_on(&s.stream);
        s.recorder.writes.clear();
        b.program_swap(&s.stream, nullptr, false);
        on = s.recorder.writes;
    });
    EXPECT_TRUE(off.empty()) << "both enables clear: nothing written";
    EXPECT_EQ(dirtyOff & 2, 2) << "the tables stay due";
    // Positions in the list: 0-2 the values, 3-327 theta, 328 unity, 329 value 4, 330-654 the
    // thresholds, 655 the control word. The indexes below count from 3, so 3 + 327 is the first
    // threshold.
    ASSERT_EQ(on.size(), 3u + 325 + 1 + 1 + 325 + 1);
    EXPECT_EQ(on[0], std::make_pair(GLB::cdfd::kValues, 0x33u));
    EXPECT_EQ(on[1], std::make_pair(GLB::cdfd::kValues + 4, 0xB3u));
    EXPECT_EQ(on[2], std::make_pair(GLB::cdfd::kValues + 8, 0x1Au));
    EXPECT_EQ(on[3].first, GLB::cdfd::kTheta);
    EXPECT_EQ(on[3 + 325], std::make_pair(GLB::cdfd::kUnity, 0x10000u));
    EXPECT_EQ(on[3 + 326], std::make_pair(GLB::cdfd::kValue4, 2u));
    EXPECT_EQ(on[3 + 327], std::make_pair(GLB::cdfd::kThresholds, 298u));
    EXPECT_EQ(on.back(), std::make_pair(GLB::cdfd::kControl, 1u << 2 | 1u)) << "mode 1, enable A";
    // The placeholder tables keep the shipped shape.
    const uint32_t theta[15] = {0, 7, 8, 8, 8, 2, 11, 9, 8, 8, 5, 15, 10, 9, 9};
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(on[3 + i].second, theta[i]);
    const uint32_t thetaEnd[5] = {4, 6, 10, 14, 14}, thresholdEnd[5] = {150, 145, 136, 122, 118};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(on[3 + 320 + i].second, thetaEnd[i]);
        EXPECT_EQ(on[3 + 327 + 320 + i].second, thresholdEnd[i]);
        // A set of 65 words is 13 rows of five, so offset 5 * 12 is the last row of the first set,
        // compared here with its first row.
        EXPECT_EQ(on[3 + 327 + 5 * 12 + i].second, on[3 + 327 + i].second) << "13 equal rows";
    }
    // Walks both tables as one run of 650 words. From i = 325 on it adds 2 to step over unity and
    // value 4, so 325 maps to 330 and 649 to 654, just before the control word.
    for (uint32_t i = 0; i < 650; ++i) EXPECT_LT(on[3 + i + (i >= 325 ? 2 : 0)].second, 512u);
}

// The direct path makes the same writes, straight into the register image
// with the observer seeing each, and marks the programming as direct.
TEST_F(Readouts, CdfdDirectProgrammingWritesWhatASwapWould) {
    std::vector<std::pair<uint32_t, uint32_t>> swapped, direct;
    bool directFlag = false, afterSwap = true;
    run([&] {
        // Each pass has its own stream and block, so both paths start from the same state and the
        // lists can be compared write by write, order included.
        for (bool useDirect : {false, true}) {
            Stream s;
            GLB::UPBlock_CDFD_v1 b;
            b.init(nullptr);
            b.did_boot(&s.stream);
            b.set_enables(true, true);
            b.did_power_on(&s.stream);
            s.recorder.writes.clear();
            if (useDirect) {
                EXPECT_TRUE(b.program_direct(&s.stream));
                directFlag = b.direct();
                direct = s.recorder.writes;
                b.program_swap(&s.stream, nullptr, false);
                afterSwap = b.direct();
            } else {
                b.program_swap(&s.stream, nullptr, false);
                swapped = s.recorder.writes;
            }
        }
    });
    EXPECT_EQ(direct, swapped);
    // Without this count, two empty lists would pass as equal.
    EXPECT_EQ(direct.size(), 656u);
    EXPECT_TRUE(directFlag);
    EXPECT_FALSE(afterSwap);
}

TEST_F(Readouts, CdfdHostRecordsAreCheckedAndASetLandsAtItsIndex) {
    Stream s;
    std::vector<uint32_t> statuses;
    std::vector<std::pair<uint32_t, uint32_t>> tables;
    std::vector<uint8_t> config = record_of(GLB::cdfd::kConfigBytes, 0), theta = record_of(GLB::cdfd::kThetaBytes, 0);
    uint32_t before259 = 0, saved[GLB::cdfd::kWords];
    run([&] {
        // The tables are process-wide: put them back afterwards.
        memcpy(saved, GLB::UPBlock_CDFD_v1::threshold_table(), sizeof saved);
        before259 = saved[259];
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, nullptr);
        CdfdHost host;
        host.manager = manager;
        GLB::UPBlock_CDFD_v1 b;
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
        auto* cfg = manager->find(8, PBTBlockHandlerGeneric::kSet);
        auto* thr = manager->find(9, PBTBlockHandlerGeneric::kSet);
        auto* th = manager->find(10, PBTBlockHandlerGeneric::kGet);
        // Stands before the first set call, so leaving early here cannot leave changed tables
        // behind for other tests.
        ASSERT_TRUE(cfg && thr && th);
        std::vector<uint8_t> v2 = record_of(GLB::cdfd::kConfigBytes, 2);
        statuses.push_back(cfg->set(v2.data(), uint32_t(v2.size()), nullptr, 0, nullptr, 0, 0));
        std::vector<uint8_t> c1 = record_of(GLB::cdfd::kConfigBytes, 1);
        // Nine 16-bit fields fill the 18 bytes after the version. They differ from the defaults
        // where it matters: fields[3] is 0x44, while the test above sees 0x33 in the first value
        // register.
        const uint16_t fields[9] = {1, 2, 0, 0x44, 0x55, 0x66, 0, 3, 0x1234};
        memcpy(c1.data() + 4, fields, 18);
        statuses.push_back(cfg->set(c1.data(), uint32_t(c1.size()), nullptr, 0, nullptr, 0, 0));
        std::vector<uint8_t> t = record_of(GLB::cdfd::kThresholdsBytes, 1);
        // The table entries start at byte 8. Sixty-five distinct values, 400 to 464, make a shift
        // by a single word visible. The set they belong to is not in the record but in the scalar
        // passed beside it.
        for (uint16_t i = 0; i < 65; ++i) {
            const uint16_t v = uint16_t(400 + i);
            memcpy(t.data() + 8 + 2 * i, &v, 2);
        }
        uint32_t four = 4, five = 5;
        statuses.push_back(thr->set(t.data(), uint32_t(t.size()), &four, 1, nullptr, 0, 0));
        statuses.push_back(thr->set(t.data(), uint32_t(t.size()), &five, 1, nullptr, 0, 0));
        // The same valid record and index, but a scalar count of 0: refused with 0x80000001, where
        // an index out of range gives 0x8000000B.
        statuses.push_back(thr->set(t.data(), uint32_t(t.size()), &four, 0, nullptr, 0, 0));
        statuses.push_back(th->get(theta.data(), uint32_t(theta.size()), &five, 1, nullptr, 0, 0));
        uint32_t two = 2;
        statuses.push_back(th->get(theta.data(), uint32_t(theta.size()), &two, 1, nullptr, 0, 0));
        auto* cfgGet = manager->find(8, PBTBlockHandlerGeneric::kGet);
        statuses.push_back(cfgGet->get(config.data(), uint32_t(config.size()), nullptr, 0, nullptr, 0, 0));
        // The second enable alone is enough for the tables to be written, although bit 0 of the
        // control word stays clear.
        b.set_enables(false, true);
        b.program_swap(&s.stream, nullptr, false);
        tables = s.recorder.writes;
        for (auto* x : {cfg, thr, th, cfgGet}) x->release();
        delete manager;
        memcpy(GLB::UPBlock_CDFD_v1::threshold_table(), saved, sizeof saved);
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0x8000000Bu, 0, 0, 0x8000000Bu, 0x80000001u, 0x8000000Bu, 0, 0}));
    EXPECT_EQ(lines_with("GLB set: Unsupported block version 2").size(), 1u);
    // Once from the threshold set and once from the theta get: both directions check the index
    // against the five sets.
    EXPECT_EQ(lines_with("Invalid index (5 >= 5)").size(), 2u);
    EXPECT_EQ(le32(theta, 0), 1u);
    EXPECT_EQ(le32(config, 0), 1u);
    const uint16_t expect[9] = {1, 2, 0, 0x44, 0x55, 0x66, 0, 3, 0x1234};
    EXPECT_EQ(memcmp(config.data() + 4, expect, 18), 0);
    // Written with the next table write, at words 260..324 of the thresholds.
    size_t at = 0;
    while (at < tables.size() && tables[at].first != GLB::cdfd::kThresholds) ++at;
    // A search that found nothing stops at tables.size() and fails here, before any index past the
    // end is used.
    ASSERT_LT(at + 324, tables.size());
    size_t th = 0;
    while (th < tables.size() && tables[th].first != GLB::cdfd::kTheta) ++th;
    ASSERT_LT(th + 194, tables.size());
    // Theta entries take one byte each in the record, from byte 8, where thresholds take two.
    // Index 2 starts at word 2 * 65 = 130.
    for (uint32_t i = 0; i < 65; ++i) EXPECT_EQ(theta[8 + i], tables[th + 130 + i].second) << "set 2 is words 130-194";
    EXPECT_EQ(tables[at + 259].second, before259) << "set 3 keeps its last word";
    EXPECT_EQ(tables[at + 260].second, 400u);
    EXPECT_EQ(tables[at + 324].second, 464u);
    EXPECT_EQ(tables[0], std::make_pair(GLB::cdfd::kValues, 0x44u)) << "the host's values travel with the tables";
    EXPECT_EQ(tables.back(), std::make_pair(GLB::cdfd::kControl, 2u << 2)) << "mode 2, enable A clear";
}

}  // namespace
