// The battery/power stream (message type 6) and the telemetry block.
#include "telemetry_fixture.h"

namespace {

using namespace telemetry_test;

// Bit 32 asks for the stream to run and the low 32 bits carry the period. A word without this bit
// stops the stream.
constexpr uint64_t kEnable = uint64_t(1) << 32;

// Channel 5 also gets a reading, 0x20000, although the host buffer is expected to hold the notice
// count in that place.
void set_battery_readings() {
    const int32_t readings[] = {0x50000, 0x3C000, 0x14000, 7, 9, 0x20000};
    for (unsigned c = 0; c < 6; ++c) g_pmu->set_reading(1, c, readings[c]);
}

using Streams = Fixture;

TEST_F(Streams, BatteryStreamWritesTheSampleAndTellsTheHost) {
    // The results are static because run() takes a plain function pointer, so the lambda cannot
    // capture locals.
    static uint64_t answers[3];
    static bool handled_other;
    static bool running_after_disable;
    set_battery_readings();
    run(
        [] {
            start({.pbat = 1});
            pm_battery_host_message(zura_word(6, 0, kEnable | 0), &answers[0]);  // period 0: the row minimum
            ZIV_scheduler_pause(40000);
            pm_battery_host_message(zura_word(6, 0, 0), &answers[1]);
            running_after_disable = g_pmu->running(1);
            uint64_t unused = 0;
            // Subtype 1 is not a battery host message, so the handler must return false even with
            // the enable bit set.
            handled_other = pm_battery_host_message(zura_word(6, 1, kEnable), &unused);
        },
        45000);
    EXPECT_EQ(answers[0], 0x61000100000000ull);
    EXPECT_EQ(answers[1], 0x61000000000000ull);
    EXPECT_FALSE(running_after_disable);
    EXPECT_FALSE(handled_other);
    auto notices = sent_of(6, 2);
    ASSERT_GE(notices.size(), 5u);  // 40 ms at the 5 ms row minimum
    // The sixth word is the running count, which the last notice repeats in its low half: after 8
    // notices, both the word at 0xA014 and the low 32 bits of the last notice are 8.
    const uint32_t expected[] = {0x50000, 0x3C000, 0x14000, 7, 9, uint32_t(notices.size())};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(get32(0xA000 + 4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(notices.back() & 0xFFFFFFFF, notices.size());
    ASSERT_FALSE(g_ehub.empty());
    EXPECT_EQ(g_ehub.back().node, 0u);
    EXPECT_EQ(g_ehub.back().power, 5000u);  // 5 W in 16.16
}

// What one tgph value must produce: the block size, its version word and the byte offsets of the
// fields that move between formats.
struct block_format {
    uint32_t tgph;
    size_t bytes;
    uint16_t version;
    uint32_t interval_at, power_at, voltage_at;
};

class Block : public Fixture {
protected:
    void check(const block_format& f) {
        static uint32_t tgph;
        tgph = f.tgph;
        g_pmu->set_reading(0, 3, 300);  // DRAM_P: power slot 1
        g_pmu->set_reading(0, 0, 800);  // SOC_V: voltage slot 0
        run(
            [] {
                start({.pmut = 1, .tgph = tgph});
                static pm_telemetry_subscriber s{};
                // Mask 0x9 selects channels 0 and 3, the two given readings above. The assignment
                // is repeated on each call because a static is initialised only once per process.
                s = subscriber(0x9, 10000, 10000);
                pm_row_subscribe(0, &s);
                ZIV_scheduler_pause(600000);
            },
            610000);
        size_t headers = 0, packets = 0;
        for (const auto& write : g_aux) {
            // Size alone tells a header from block data: 88 bytes split into 64 and 24, and 132
            // into 64, 64 and 4, so no block packet is 16 bytes long.
            headers += write.size() == 16;
            EXPECT_LE(write.size(), 64u);
        }
        EXPECT_EQ(headers, 3u);  // at 0, 250 and 500 ms
        // The last block: its packets of 64 bytes and the rest.
        size_t block_packets = (f.bytes + 63) / 64;
        ASSERT_GE(g_aux.size(), block_packets);
        std::vector<uint8_t> last;
        for (size_t i = g_aux.size() - block_packets; i < g_aux.size(); ++i) {
            last.insert(last.end(), g_aux[i].begin(), g_aux[i].end());
        }
        ASSERT_EQ(last.size(), f.bytes);
        size_t blocks = (g_aux.size() - headers) / block_packets;
        EXPECT_EQ((g_aux.size() - headers) % block_packets, 0u);
        // A block counts once however many writes it took, so the counter at offset 8 is compared
        // with headers plus blocks, less the last block itself.
        packets = headers + blocks;
        auto u16 = [&last](uint32_t at) { return uint16_t(last[at] | last[at + 1] << 8); };
        auto u32 = [&last](uint32_t at) {
            uint32_t v;
            memcpy(&v, &last[at], 4);
            return v;
        };
        EXPECT_EQ(u16(0), 52689);
        EXPECT_EQ(u16(2), 43986);
        EXPECT_EQ(u16(4), f.version);
        EXPECT_EQ(u16(6), f.bytes);
        EXPECT_EQ(u32(8), packets - 1);  // every write before this one succeeded
        EXPECT_EQ(u32(12), 0u);
        EXPECT_NEAR(double(u32(f.interval_at)), 10000.0, 5.0);
        EXPECT_EQ(u32(f.power_at + 4), 300u);
        EXPECT_EQ(u32(f.voltage_at), 800u);
        // Format 4 has an extra word at offset 16, where format 3 keeps the interval.
        if (f.tgph == 4) {
            EXPECT_EQ(u32(16), 59603u);
        }
    }
};

TEST_F(Block, RefusedWritesAreCountedAsFailures) {
    static uint32_t counts[2];
    run(
        [] {
            start({.pmut = 1, .tgph = 3});
            // This must follow start(), whose install_port() would put the recording writer back.
            pm_telemetry_io.aux_write = [](const void*, uint32_t) { return false; };
            static pm_telemetry_subscriber s{};
            s = subscriber(0x1, 10000, 10000);
            pm_row_subscribe(0, &s);
            ZIV_scheduler_pause(45000);  // the first tick starts the clock, then three samples
            memcpy(counts, pm_block_bytes() + 8, sizeof(counts));
        },
        50000);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[1], 4u);  // the header and three blocks
}

TEST_F(Block, Format3) { check({3, 88, 0x301, 16, 24, 84}); }
TEST_F(Block, Format4) { check({4, 132, 0x401, 20, 28, 120}); }

}  // namespace
