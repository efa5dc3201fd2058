// The IMX590 model's frames on its own sync: a trigger exposes one
// schedule cycle back to back, each frame on its slot's bank with that
// bank's number and the side-band values; a trigger within a cycle adds
// nothing; free run goes on, standby stops, a missed trigger sends
// nothing; each frame lasts its bank's pulses at the VT clock over the
// transmit block's PRIs; a frame on a bank in transfer takes it as the
// transfer ends; frames of modes count down as their blanking ends.
#include "sim/devices/imx590_sensor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sim::Imx590Sensor;

struct Seen {
    bool end;
    uint16_t number;
    uint8_t bank;
    uint64_t at;
    std::vector<uint8_t> side_band;
};

struct Rig {
    sim::Clock clock{24000000};
    Imx590Sensor chip{clock};
    std::vector<Seen> seen;
    Rig() {
        chip.set_on_frame([this](const Imx590Sensor::Frame& f) {
            seen.push_back({f.side_band != nullptr, f.number, f.bank, clock.now(),
                            f.side_band ? *f.side_band : std::vector<uint8_t>{}});
        });
        // Each bank's frame number in its first two bytes: 0x1000 + 0x11 b.
        for (uint8_t b = 0; b < Imx590Sensor::kBanks; ++b) {
            write(Imx590Sensor::kCommand, {1, b, 0, 0});
            write(Imx590Sensor::kBankBase, {0x10, static_cast<uint8_t>(0x11 * b)});
            write(Imx590Sensor::kCommand, {2, 1, 0, 0});
        }
        chip.set_temperature_code(42);
        chip.set_vbd(0x3A5);
    }
    void write(uint16_t reg, std::vector<uint8_t> bytes) {
        chip.start(Imx590Sensor::kAddress << 1);
        chip.write(static_cast<uint8_t>(reg >> 8));
        chip.write(static_cast<uint8_t>(reg));
        for (uint8_t b : bytes) chip.write(b);
        chip.stop();
    }
    // Streaming on its own sync with schedule `banks`.
    void stream(std::vector<uint8_t> banks) {
        std::vector<uint8_t> tbc(5, 4);
        for (size_t i = 0; i < banks.size(); ++i) tbc[i] = banks[i];
        tbc[4] = static_cast<uint8_t>(banks.size());
        write(Imx590Sensor::kTbcSchedule, tbc);
        write(Imx590Sensor::kStandby, {0});
        write(0x4004, {1});
    }
    void run(uint64_t us) {
        const uint64_t end = clock.now() + clock.us_to_ticks(us);
        while (clock.next_event_time() <= end) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        clock.advance_to(end);
    }
    std::vector<uint16_t> numbers() const {
        std::vector<uint16_t> n;
        for (const Seen& s : seen)
            if (s.end) n.push_back(s.number);
        return n;
    }
};

TEST(Imx590Frames, ATriggerSendsOneCycleOnItsSchedulesBanks) {
    Rig r;
    r.stream({2, 0, 3, 1});
    r.run(1000);
    r.write(Imx590Sensor::kTrigger, {1});
    EXPECT_EQ(r.chip.reg(Imx590Sensor::kTbcCount), 4);
    r.run(2 * Imx590Sensor::kFrameUs + 10);
    EXPECT_EQ(r.chip.reg(Imx590Sensor::kTbcCount), 2);  // counting down frame by frame
    r.run(10 * Imx590Sensor::kFrameUs);
    EXPECT_EQ(r.numbers(), (std::vector<uint16_t>{0x1022, 0x1000, 0x1033, 0x1011}));
    EXPECT_EQ(r.chip.reg(Imx590Sensor::kTbcCount), 0);
    ASSERT_EQ(r.seen.size(), 8u);
    // Exposed back to back: the link carries each from its exposure's end
    // for the readout time.
    const uint64_t frame = r.clock.us_to_ticks(Imx590Sensor::kFrameUs),
                   readout = r.clock.us_to_ticks(Imx590Sensor::kReadoutUs);
    for (size_t i = 0; i < r.seen.size(); i += 2) {
        EXPECT_FALSE(r.seen[i].end);
        EXPECT_TRUE(r.seen[i + 1].end);
        EXPECT_EQ(r.seen[i + 1].at, r.seen[i].at + readout);
        if (i) {
            EXPECT_EQ(r.seen[i].at, r.seen[i - 2].at + frame);
        }
    }
    const Seen& last = r.seen.back();
    ASSERT_EQ(last.side_band.size(), Imx590Sensor::kSideBandBytes);
    const uint32_t stamp =
        last.side_band[0] | last.side_band[1] << 8 | last.side_band[2] << 16 | last.side_band[3] << 24;
    EXPECT_EQ(stamp, last.at * 10 / r.clock.us_to_ticks(1));  // 0.1 us
    EXPECT_EQ(last.side_band[4] | last.side_band[5] << 8, 0x1011);
    EXPECT_EQ(last.side_band[8], 42);
    EXPECT_EQ(last.side_band[12] | last.side_band[13] << 8, 0x3A5);
}

TEST(Imx590Frames, FreeRunStandbyAndMissedTriggers) {
    struct Case {
        const char* what;
        bool free_run, standby_after_two, missed;
        size_t frames;
    } cases[] = {
        {"one cycle", false, false, false, 2},
        {"free run", true, false, false, 6},
        {"standby within the cycle", false, true, false, 1},
        {"missed trigger", false, false, true, 0},
    };
    for (const Case& c : cases) {
        Rig r;
        r.stream({1, 2});
        if (c.free_run) r.write(Imx590Sensor::kFreeRun, {1});
        r.chip.set_trigger_missed(c.missed);
        r.write(Imx590Sensor::kTrigger, {1});
        if (c.standby_after_two) {
            r.run(Imx590Sensor::kFrameUs + Imx590Sensor::kReadoutUs + 10);
            r.write(Imx590Sensor::kStandby, {1});
        }
        r.run(6 * Imx590Sensor::kFrameUs);
        EXPECT_EQ(r.numbers().size(), c.frames) << c.what;
    }
}

// One cycle a trigger: a trigger while the cycle runs neither reloads its
// counter nor adds frames; once the cycle ended the next trigger starts
// another.
TEST(Imx590Frames, ATriggerWithinACycleStartsNothing) {
    Rig r;
    r.stream({2, 0, 3, 1});
    r.write(Imx590Sensor::kTrigger, {1});
    r.run(Imx590Sensor::kFrameUs + Imx590Sensor::kFrameUs / 2);
    ASSERT_EQ(r.chip.reg(Imx590Sensor::kTbcCount), 3);
    r.write(Imx590Sensor::kTrigger, {1});
    EXPECT_EQ(r.chip.reg(Imx590Sensor::kTbcCount), 3);
    r.run(10 * Imx590Sensor::kFrameUs);
    EXPECT_EQ(r.numbers(), (std::vector<uint16_t>{0x1022, 0x1000, 0x1033, 0x1011}));
    r.write(Imx590Sensor::kTrigger, {1});
    EXPECT_EQ(r.chip.reg(Imx590Sensor::kTbcCount), 4);
    r.run(10 * Imx590Sensor::kFrameUs);
    EXPECT_EQ(r.numbers().size(), 8u);
}

// Free-running frames of a programmed bank 0, their starts apart by the
// frame's pulses x PRI x (800 / PLL) / 1.2 GHz and each exposure as long as
// its pulses (the readout's start comes at the exposure's end).
TEST(Imx590Frames, AFrameLastsItsBanksPulsesAtTheVtClock) {
    auto be32 = [](uint32_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                    static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    };
    struct Case {
        const char* what;
        uint16_t pll;
        uint8_t modes;
        std::vector<uint8_t> block;  // 0x012F on: last entry, then 4 bytes an entry
        uint32_t frame_pulses, exposure_pulses;
        double frame_ns, exposure_ns;
    } cases[] = {
        // 37500 x 100 x 800/300 / 1.2 GHz = 1/120 s; 33540 pulses leave
        // 0.88 ms of blanking.
        {"one mode at PLL 300", 300, 1, {0, 0, 100, 0, 0}, 37500, 33540, 1e9 / 120, 7453333.33},
        // Two modes: (60 + 40) x 20000 x 800/400 / 1.2 GHz.
        {"two modes at PLL 400", 400, 2, {1, 0, 60, 0, 0, 0, 40, 0, 0}, 20000, 20000, 3333333.33, 3333333.33},
        // A PRI sequence of 50 x 3, 100 x 1 (250 clocks a cycle of 4
        // pulses): 100002 pulses are 25000 cycles and two of 50, 6250100
        // clocks; 10 pulses are 600.
        {"a PRI sequence", 800, 0, {1, 0, 50, 0, 3, 0, 100, 0, 1}, 100002, 10, 5208416.67, 500},
        // An exposure longer than its frame fills the frame.
        {"an exposure past its frame", 800, 1, {0, 0, 12, 0, 0}, 100000, 200000, 1e6, 1e6},
    };
    for (const Case& c : cases) {
        Rig r;
        r.write(0x0122, {static_cast<uint8_t>(c.pll >> 8), static_cast<uint8_t>(c.pll)});
        r.write(0x01E0, {c.modes});
        r.write(0x012F, c.block);
        std::vector<uint8_t> pulses = be32(c.frame_pulses), exposure = be32(c.exposure_pulses);
        pulses.insert(pulses.end(), exposure.begin(), exposure.end());
        r.write(Imx590Sensor::kCommand, {1, 0, 0, 0});
        r.write(Imx590Sensor::kBankBase + 0x638, pulses);
        r.write(Imx590Sensor::kCommand, {2, 1, 0, 0});
        std::vector<uint64_t> periods;
        r.chip.set_on_frame([&](const Imx590Sensor::Frame& f) {
            r.seen.push_back({f.side_band != nullptr, f.number, f.bank, r.clock.now(), {}});
            if (!f.side_band) periods.push_back(f.period_ns);
        });
        r.stream({0});
        r.write(Imx590Sensor::kFreeRun, {1});
        const uint64_t t0 = r.clock.now();
        r.write(Imx590Sensor::kTrigger, {1});
        r.run(static_cast<uint64_t>(c.frame_ns * 10.5 / 1000));
        std::vector<uint64_t> starts;
        for (const Seen& s : r.seen)
            if (!s.end) starts.push_back(s.at);
        ASSERT_GE(starts.size(), 10u) << c.what;
        const double tick_ns = 1e9 / r.clock.frequency_hz();
        EXPECT_NEAR((starts[0] - t0) * tick_ns, c.exposure_ns, tick_ns) << c.what;
        EXPECT_NEAR((starts[9] - starts[0]) * tick_ns / 9, c.frame_ns, tick_ns) << c.what;
        EXPECT_NEAR(static_cast<double>(periods[0]), c.frame_ns, 1) << c.what;
    }
}

// A start naming another source bank opens the target as its copy; one
// naming the target itself keeps what the target holds.
TEST(Imx590Frames, AStartFromAnotherBankCopiesIt) {
    Rig r;
    r.write(Imx590Sensor::kCommand, {1, 0, 0, 0});
    r.write(Imx590Sensor::kBankBase + 0x100, {0xAB});
    r.write(Imx590Sensor::kCommand, {2, 1, 0, 0});
    r.write(Imx590Sensor::kCommand, {1, 2, 0, 0});  // bank 2 from bank 0
    r.write(Imx590Sensor::kCommand, {2, 1, 0, 0});
    r.write(Imx590Sensor::kCommand, {1, 3, 0, 3});  // bank 3 from itself
    r.write(Imx590Sensor::kCommand, {2, 1, 0, 0});
    EXPECT_EQ(r.chip.bank(2), r.chip.bank(0));
    EXPECT_EQ(r.chip.bank(3)[1], 0x33);
    EXPECT_EQ(r.chip.bank(3)[0x100], 0);
}

// A transfer open into the bank a frame's exposure begins on: the frame
// takes the bank, its number and its timing, as the transfer ends, or as
// the bank stands at the exposure's end; the exposure's length counts from
// its start. A transfer into another bank, or one opened after the
// exposure began, leaves the frame the bank as it began.
TEST(Imx590Frames, AFrameOnABankInTransferTakesItAsTheTransferEnds) {
    struct Case {
        const char* what;
        uint8_t bank;
        bool open_first;
        uint64_t end_after_us;
        bool timed;  // the transfer also writes 100000 frame and 50000 exposure pulses
        uint16_t number;
        uint64_t exposure_us;  // to the frame's start on the link
    } cases[] = {
        // The reset timing: kFrameUs less kBlankingUs.
        {"ended within the exposure", 0, true, 200, false, 0x2055, 6333},
        {"still open at the exposure's end", 0, true, 7000, false, 0x2055, 6333},
        // At PLL 800 and one mode of PRI 12: 1 ms frames, 0.5 ms exposures.
        {"ended with new pulses", 0, true, 200, true, 0x2055, 500},
        {"ended past the new pulses' exposure", 0, true, 700, true, 0x2055, 700},
        {"into another bank", 1, true, 200, false, 0x1000, 6333},
        {"opened after the exposure began", 0, false, 200, false, 0x1000, 6333},
    };
    for (const Case& c : cases) {
        Rig r;
        r.write(0x0122, {0x03, 0x20});
        r.write(0x01E0, {1});
        r.write(0x012F, {0, 0, 12, 0, 0});
        r.stream({0});
        const std::vector<uint8_t> start{1, c.bank, 0, c.bank};
        if (c.open_first) r.write(Imx590Sensor::kCommand, start);
        const uint64_t t0 = r.clock.now();
        r.write(Imx590Sensor::kTrigger, {1});
        if (!c.open_first) r.write(Imx590Sensor::kCommand, start);
        r.write(Imx590Sensor::kBankBase, {0x20, 0x55});
        if (c.timed) r.write(Imx590Sensor::kBankBase + 0x638, {0, 1, 0x86, 0xA0, 0, 0, 0xC3, 0x50});
        r.run(c.end_after_us);
        r.write(Imx590Sensor::kCommand, {2, 1, 0, 0});
        r.run(20000);
        ASSERT_GE(r.seen.size(), 2u) << c.what;
        EXPECT_EQ(r.seen[1].number, c.number) << c.what;
        EXPECT_EQ(r.seen[0].at - t0, r.clock.us_to_ticks(c.exposure_us)) << c.what;
    }
}

// The counter at each frame's start and after: a frame without modes is
// counted down as its exposure ends, one of modes as its blanking ends, so
// at the start of a two-frame cycle's last frame (its exposure's end) the
// counter reads 0 without modes and 1 with them; 0 either way once the
// cycle is over. 1 ms frames of 0.5 ms exposures (PLL 800, PRI 12).
TEST(Imx590Frames, FramesOfModesCountDownAsTheirBlankingEnds) {
    struct Case {
        const char* what;
        uint8_t modes;
        std::vector<uint8_t> block;  // 0x012F on
        uint8_t counts[4];           // 10 us after 0.5, 1.0, 1.5 and 2.0 ms
    } cases[] = {
        {"no modes", 0, {0, 0, 12, 0, 1}, {1, 1, 0, 0}},
        {"one mode", 1, {0, 0, 12, 0, 0}, {2, 1, 1, 0}},
        {"two modes", 2, {1, 0, 6, 0, 0, 0, 6, 0, 0}, {2, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.write(0x0122, {0x03, 0x20});
        r.write(0x01E0, {c.modes});
        r.write(0x012F, c.block);
        r.write(Imx590Sensor::kCommand, {1, 0, 0, 0});
        r.write(Imx590Sensor::kBankBase + 0x638, {0, 1, 0x86, 0xA0, 0, 0, 0xC3, 0x50});
        r.write(Imx590Sensor::kCommand, {2, 1, 0, 0});
        r.stream({0, 0});
        r.write(Imx590Sensor::kTrigger, {1});
        for (unsigned i = 0; i < 4; ++i) {
            r.run(i == 0 ? 510 : 500);
            EXPECT_EQ(r.chip.reg(Imx590Sensor::kTbcCount), c.counts[i]) << "at " << 500 * (i + 1) << " us";
        }
        r.run(5000);
        EXPECT_EQ(r.numbers().size(), 2u);
        r.write(Imx590Sensor::kTrigger, {1});  // the cycle over, the next trigger starts another
        r.run(5000);
        EXPECT_EQ(r.numbers().size(), 4u);
    }
}

}  // namespace

// The DNL self-test's start (0x4005 = 1, in standby, no trigger) sends
// its frames free at 120 a second, numbered 0xCC00 plus the frame its
// table chose (0x0300/0x0301 = 8 + k), each leaving a new DNL value at
// 0x0951 as its side band ends; 0x4005 = 0 and standby end them.
TEST(Imx590Frames, TheSelfTestsStartSendsItsFrames) {
    struct Case {
        const char* what;
        std::vector<uint8_t> table;  // 0x0300/0x0301, none when empty
        uint16_t number;
        uint16_t stop;  // the register written 0 or 1 to end it
    } cases[] = {
        {"no frame table (index 6)", {}, 0xCC00, Imx590Sensor::kDnlStart},
        {"frame 2 (index 10)", {0, 10}, 0xCC02, Imx590Sensor::kStandby},
        {"frame 4 (index 14)", {0, 12}, 0xCC04, Imx590Sensor::kDnlStart},
        {"a number of no self-test frame", {0, 30}, 0xCC00, Imx590Sensor::kDnlStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.write(Imx590Sensor::kStandby, {1});
        if (!c.table.empty()) r.write(Imx590Sensor::kBankBase, c.table);
        r.write(Imx590Sensor::kDnlStart, {1});
        EXPECT_TRUE(r.chip.self_testing());
        // Two seconds: 240 frames, 1/120 s apart.
        r.run(2000000 - 1);
        std::vector<uint64_t> ends;
        for (const Seen& s : r.seen)
            if (s.end) {
                ends.push_back(s.at);
                EXPECT_EQ(s.number, c.number);
                EXPECT_EQ(s.side_band[4] | s.side_band[5] << 8, c.number);
                EXPECT_EQ(s.bank, c.number - 0xCC00);
            }
        ASSERT_EQ(ends.size(), 240u);
        EXPECT_NEAR(static_cast<double>(ends.back() - ends.front()), 239.0 * 24000000 / 120, 239.0);
        EXPECT_EQ(r.chip.reg(Imx590Sensor::kDnlFrameValue), 240);
        r.write(c.stop, {static_cast<uint8_t>(c.stop == Imx590Sensor::kStandby)});
        EXPECT_FALSE(r.chip.self_testing());
        r.run(100000);
        EXPECT_EQ(r.numbers().size(), 240u);
    }
}
