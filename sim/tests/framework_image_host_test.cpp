// The image host's check of the channel table the firmware lays: a table
// as the firmware's build lays it passes the host's own reading of it, and one wrong field of any channel, or a
// table off its alignment, is seen.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/boot/host_protocol.h"
#include "sim/core/dram.h"
#include "sim/host/framework_image_host.h"

namespace sim {
namespace {

using namespace ruzhost;

constexpr uint64_t kArea = 0x0E010004ull;  // off the grid, as the hosts give it
constexpr unsigned kCameraBuild = 1;

struct Table {
    Dram dram{0x10000000ull};
    const sChannelTableLayout& layout = channelTableLayout(kCameraBuild);
    uint64_t at = (kArea + kTableAlign - 1) & ~uint64_t{kTableAlign - 1};
    Table() {
        for (uint32_t i = 0; i < kChannelCount; ++i) {
            const sChannelLayout& c = layout.channels[i];
            char name[kChannelNameBytes] = {};
            std::strncpy(name, c.name, sizeof name - 1);
            const uint32_t head[4] = {c.kind, c.group, c.depth, static_cast<uint32_t>(at + c.ringOffset)};
            dram.write(entry(i), name, sizeof name);
            dram.write(entry(i) + kEntryKind, head, sizeof head);
        }
    }
    uint64_t entry(uint32_t i) const { return at + i * kChannelEntryBytes; }
    bool check(uint64_t table) {
        uint64_t rings[kChannelCount] = {};
        return FrameworkImageHost::read_channel_table(dram, fwire::table_of_build(kCameraBuild), table, kArea, rings);
    }
};

TEST(FrameworkImageHost, TheTableCheckSeesEveryWrongField) {
    {
        Table t;
        uint64_t rings[kChannelCount] = {};
        EXPECT_TRUE(
            FrameworkImageHost::read_channel_table(t.dram, fwire::table_of_build(kCameraBuild), t.at, kArea, rings));
        EXPECT_EQ(rings[kChannelCount - 1], t.at + t.layout.channels[kChannelCount - 1].ringOffset);
        EXPECT_FALSE(t.check(t.at + kTableAlign));  // the next grid point: not where the area puts it
    }
    // Each word of the last channel's head (kind, group, depth, ring), then a
    // letter of its name.
    for (uint32_t field = 0; field < 5; ++field) {
        Table t;
        const uint64_t e = t.entry(kChannelCount - 1);
        const uint64_t at = field < 4 ? e + kEntryKind + 4 * field : e;
        uint8_t byte = 0;
        t.dram.read(at, &byte, 1);
        byte ^= 1;
        t.dram.write(at, &byte, 1);
        EXPECT_FALSE(t.check(t.at)) << "field " << field;
    }
}

}  // namespace
}  // namespace sim
