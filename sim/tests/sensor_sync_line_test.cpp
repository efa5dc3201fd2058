// The frame-sync line between the IMX603 and the IMX613: a master drives
// an edge at each frame start, a slave starts its frames at the edges and
// misses those that come while its own frame still reads out.
#include "sim/devices/sensor_sync_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/devices/imx603_sensor.h"
#include "sim/devices/imx613_sensor.h"

namespace {

template <typename Chip>
void put(Chip& chip, uint8_t address, uint16_t r, std::initializer_list<uint8_t> bytes) {
    chip.start(static_cast<uint8_t>(address << 1));
    chip.write(static_cast<uint8_t>(r >> 8));
    chip.write(static_cast<uint8_t>(r));
    for (uint8_t b : bytes) chip.write(b);
    chip.stop();
}

template <typename Chip>
void lines(Chip& chip, uint8_t address, uint16_t reg, uint32_t n) {
    put(chip, address, reg, {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
}

struct Pair {
    sim::Clock clock{24000000};
    sim::SensorSyncLine line{clock};
    sim::Imx603Sensor master{clock};
    sim::Imx613Sensor slave{clock};
    std::vector<uint64_t> master_starts, slave_starts;

    // Both parts' lines are 2224 clocks (2.18 us); the master's frames 1000
    // lines, the slave's `slave_lines`, with the sync controls given.
    Pair(uint32_t slave_lines, uint8_t master_sync, uint8_t slave_sync, bool wired = true) {
        master.set_powered(true);
        slave.set_powered(true);
        if (wired) {
            master.set_sync_line(&line);
            slave.set_sync_line(&line);
        }
        master.set_on_frame([this](const sim::Imx603Sensor::Frame&) { master_starts.push_back(clock.now()); });
        slave.set_on_frame([this](const sim::Imx613Sensor::Frame&) { slave_starts.push_back(clock.now()); });
        put(master, imx603::kAddress, imx603::kLineLength, {0x04, 0x58});
        put(slave, imx613::kAddress, imx613::kLineLength, {0x04, 0x58});
        lines(master, imx603::kAddress, imx603::kFrameLength, 1000);
        lines(slave, imx613::kAddress, imx613::kFrameLength, slave_lines);
        put(master, imx603::kAddress, imx603::kSyncControl, {master_sync});
        put(slave, imx613::kAddress, imx613::kSyncControl, {slave_sync});
    }
    void stream(bool master_on, bool slave_on) {
        put(master, imx603::kAddress, imx603::kModeSelect, {static_cast<uint8_t>(master_on)});
        put(slave, imx613::kAddress, imx613::kModeSelect, {static_cast<uint8_t>(slave_on)});
    }
    void run_us(uint64_t us) {
        const uint64_t end = clock.now() + clock.us_to_ticks(us);
        while (clock.next_event_time() <= end) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        clock.advance_to(end);
    }
};

TEST(SensorSyncLine, SlaveFramesStartAtTheMastersEdges) {
    // 997 lines: the 3 lines shorter a paced slave runs, ready for each edge.
    Pair p(997, sim::SyncPin::kMaster, sim::SyncPin::kSlave);
    p.stream(true, true);
    p.run_us(30000);  // 13 master frames of 2180 us
    ASSERT_GE(p.master_starts.size(), 12u);
    ASSERT_EQ(p.slave_starts.size(), p.master_starts.size());
    EXPECT_EQ(p.slave_starts, p.master_starts);
    EXPECT_EQ(p.slave.sync_pin().missed(), 0u);
    EXPECT_EQ(p.line.edges(), p.master_starts.size());
    EXPECT_EQ(p.line.last().master, "IMX603");
}

TEST(SensorSyncLine, SlaveLongerThanTheMasterMissesEveryOtherEdge) {
    Pair p(1003, sim::SyncPin::kMaster, sim::SyncPin::kSlave);
    p.stream(true, true);
    p.run_us(30000);
    const size_t edges = p.master_starts.size();
    ASSERT_GE(edges, 12u);
    EXPECT_EQ(p.slave_starts.size(), (edges + 1) / 2);
    EXPECT_EQ(p.slave.sync_pin().missed(), edges / 2);
    for (size_t i = 0; i < p.slave_starts.size(); ++i) EXPECT_EQ(p.slave_starts[i], p.master_starts[2 * i]) << i;
}

TEST(SensorSyncLine, WhatDrivesAndWhatWaits) {
    struct Case {
        const char* what;
        uint8_t master_sync, slave_sync;
        bool wired, master_on;
        bool slave_frames, aligned;
    } cases[] = {
        {"a free slave runs its own timing", 2, 0, true, true, true, false},
        {"a slave with no master on the line never starts", 0, 3, true, true, false, false},
        {"a slave whose master does not stream never starts", 2, 3, true, false, false, false},
        {"a part off the line runs free whatever its register", 2, 3, false, true, true, false},
    };
    for (const Case& k : cases) {
        Pair p(990, k.master_sync, k.slave_sync, k.wired);
        p.stream(k.master_on, true);
        p.run_us(30000);
        EXPECT_EQ(!p.slave_starts.empty(), k.slave_frames) << k.what;
        if (!p.slave_starts.empty()) {
            EXPECT_EQ(p.slave_starts == p.master_starts, k.aligned) << k.what;
        }
    }
}

TEST(SensorSyncLine, StoppedSlaveIgnoresEdgesAndRestartsAtTheNext) {
    Pair p(997, sim::SyncPin::kMaster, sim::SyncPin::kSlave);
    p.stream(true, true);
    p.run_us(10000);
    put(p.slave, imx613::kAddress, imx613::kModeSelect, {0});
    const size_t before = p.slave_starts.size();
    p.run_us(10000);
    EXPECT_EQ(p.slave_starts.size(), before);
    put(p.slave, imx613::kAddress, imx613::kModeSelect, {1});
    p.run_us(10000);
    ASSERT_GT(p.slave_starts.size(), before);
    // Its first frame after the restart came at an edge.
    EXPECT_NE(std::find(p.master_starts.begin(), p.master_starts.end(), p.slave_starts[before]), p.master_starts.end());
    EXPECT_EQ(p.slave.sync_pin().missed(), 0u);
}

// A paced slave set free (sync control 0) between frames runs its own
// timing again rather than waiting for an edge it no longer takes; set
// back to 3 it follows the line from its next frame on.
TEST(SensorSyncLine, ASlaveSetFreeRunsByItselfAndBackFollowsTheLine) {
    Pair p(990, sim::SyncPin::kMaster, sim::SyncPin::kSlave);
    p.stream(true, true);
    p.run_us(10000);
    put(p.slave, imx613::kAddress, imx613::kSyncControl, {0});
    put(p.master, imx603::kAddress, imx603::kModeSelect, {0});
    const size_t before = p.slave_starts.size();
    p.run_us(10000);
    EXPECT_GE(p.slave_starts.size(), before + 4) << "the free slave kept its frames";
    put(p.master, imx603::kAddress, imx603::kModeSelect, {1});
    put(p.slave, imx613::kAddress, imx613::kSyncControl, {3});
    p.run_us(10000);
    const uint64_t last = p.slave_starts.back();
    EXPECT_NE(std::find(p.master_starts.begin(), p.master_starts.end(), last), p.master_starts.end());
}

}  // namespace
