// The IMX590 model's frames on its own sync: a trigger exposes one
// schedule cycle back to back, each frame on its slot's bank with that
// bank's number and the side-band values; a trigger within a cycle adds
// nothing; free run goes on, standby stops, a missed trigger sends
// nothing.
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

}  // namespace
