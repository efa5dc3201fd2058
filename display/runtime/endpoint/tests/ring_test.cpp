// The iop ring: geometry, placement and wrap rules, round trips through the
// receive drain, and corrupted rings from the other side.
#include <string.h>

#include <vector>

#include "display/runtime/endpoint/iop_ring.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

struct Notified {
    uint32_t old_write, new_write, read;
};
std::vector<Notified> g_notified;
struct Delivered {
    uint32_t type, options;
    std::vector<uint8_t> bytes;
};
std::vector<Delivered> g_delivered;

void no_cache(void*, const void*, size_t) {}
void notify(void*, uint32_t o, uint32_t n, uint32_t r, uint32_t, uint32_t) { g_notified.push_back({o, n, r}); }
[[noreturn]] void ring_abort(void*, const char* file, uint32_t line) {
    ZIV_abort("ringbuffer abort at %s:%d", file, int(line));
}
const IopRingOps kOps = {no_cache, no_cache, notify, ring_abort};

void deliver(void*, uint32_t type, const uint8_t* payload, uint32_t length, uint32_t options) {
    g_delivered.push_back({type, options, std::vector<uint8_t>(payload, payload + length)});
}

alignas(64) uint8_t g_memory[4096];

uint32_t word_at(uint32_t offset) {
    uint32_t v;
    memcpy(&v, g_memory + offset, 4);
    return v;
}
void set_word(uint32_t offset, uint32_t v) { memcpy(g_memory + offset, &v, 4); }

bool send(iop_ringbuffer* ring, uint32_t bytes, uint8_t fill = 0x5a) {
    static uint8_t payload[2048];
    memset(payload, fill, bytes);
    Qumb_iovec v = {payload, bytes};
    return iop_ring_enqueue(ring, 7, 0, &v, 1);
}

class Ring : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notified.clear();
        g_delivered.clear();
        memset(g_memory, 0xee, sizeof g_memory);
    }
};

TEST_F(Ring, IndicesAndDataSitWhereTheAlignmentPutsThem) {
    struct Case {
        uint32_t align, read, write, data;
    } cases[] = {{4, 8, 12, 16}, {64, 64, 128, 192}};
    run([&] {
        for (const Case& c : cases) {
            memset(g_memory, 0xee, sizeof g_memory);
            iop_ringbuffer ring;
            iop_ring_setup(&ring, g_memory, 1024, c.align, kIopLayout7, true, &kOps, nullptr);
            send(&ring, 1);
            EXPECT_EQ(word_at(0), 1024 - c.data) << c.align;
            EXPECT_EQ(word_at(4), kIopLayout7);
            EXPECT_EQ(word_at(c.read), 0u) << "read index at " << c.read;
            EXPECT_EQ(word_at(c.write), c.align == 4 ? 20u : 64u) << "write index at " << c.write;
            EXPECT_EQ(word_at(c.data), kIopRecordMagic) << "record at " << c.data;
        }
    });
}

// D = 1024 - 16 = 1008 with 4-byte alignment; a 16-byte payload takes 32.
TEST_F(Ring, PlacementAcceptsRefusesAndWrapsByTheIndices) {
    struct Case {
        const char* what;
        uint32_t read, write, payload;
        bool taken;
        uint32_t new_write;
        bool record_at_write;  // the packet, or the wrap's copy of its header
    } cases[] = {
        {"empty ring", 0, 0, 16, true, 32, true},
        {"behind the reader, room", 100, 40, 16, true, 72, true},
        {"behind the reader, would touch it", 72, 40, 16, false, 40, false},
        {"fills to D with the reader away from 0", 8, 976, 16, true, 0, true},
        {"fills to D with the reader at 0", 0, 976, 16, false, 976, false},
        {"wraps to 0, no header's room left", 100, 1000, 16, true, 32, false},
        {"wraps with a header's room left", 100, 960, 40, true, 56, true},
        {"reader at 0, no room before D", 0, 1000, 16, false, 1000, false},
        {"wrap would reach the reader", 32, 1000, 16, false, 1000, false},
    };
    run([&] {
        for (const Case& c : cases) {
            g_notified.clear();
            iop_ringbuffer ring;
            iop_ring_setup(&ring, g_memory, 1024, 4, kIopLayout7, true, &kOps, nullptr);
            set_word(8, c.read);
            set_word(12, c.write);
            bool taken = send(&ring, c.payload);
            EXPECT_EQ(taken, c.taken) << c.what;
            EXPECT_EQ(word_at(12), c.new_write) << c.what;
            EXPECT_EQ(word_at(16 + c.write) == kIopRecordMagic, c.record_at_write) << c.what;
            EXPECT_EQ(g_notified.size(), c.taken ? 1u : 0u) << c.what;
        }
    });
}

TEST_F(Ring, RefusesTooManyOrTooLargeVectors) {
    bool many = true, large = true;
    run([&] {
        iop_ringbuffer ring;
        iop_ring_setup(&ring, g_memory, 1024, 4, kIopLayout7, true, &kOps, nullptr);
        uint8_t byte = 0;
        Qumb_iovec v[17];
        for (auto& e : v) e = {&byte, 1};
        many = iop_ring_enqueue(&ring, 1, 0, v, 17);
        Qumb_iovec big = {&byte, kIopMaxVectorBytes + 1};
        large = iop_ring_enqueue(&ring, 1, 0, &big, 1);
    });
    EXPECT_FALSE(many);
    EXPECT_FALSE(large);
    EXPECT_EQ(word_at(12), 0u);
}

// What one side writes the other reads, across the wrap and in both layouts.
TEST_F(Ring, PacketsRoundTripThroughTheDrainAcrossTheWrap) {
    run([&] {
        for (uint32_t layout : {kIopLayout7, kIopLayout6}) {
            g_delivered.clear();
            std::vector<uint32_t> sent;
            iop_ringbuffer tx, rx;
            iop_ring_setup(&tx, g_memory, 640, 64, layout, true, &kOps, nullptr);
            iop_ring_setup(&rx, g_memory, 640, 64, layout, false, &kOps, nullptr);
            for (uint32_t i = 0; i < 6; ++i) {
                uint32_t bytes = 20 + 17 * i;
                ASSERT_TRUE(send(&tx, bytes, uint8_t(i)));
                sent.push_back(bytes);
                if (i % 2) iop_ring_drain(&rx, deliver, nullptr);
            }
            iop_ring_drain(&rx, deliver, nullptr);
            ASSERT_EQ(g_delivered.size(), sent.size());
            for (size_t i = 0; i < sent.size(); ++i) {
                EXPECT_EQ(g_delivered[i].bytes, std::vector<uint8_t>(sent[i], uint8_t(i))) << i;
                EXPECT_EQ(g_delivered[i].type, 7u);
            }
            EXPECT_EQ(word_at(64), word_at(128)) << "the reader caught up with the writer";
        }
    });
}

// Where fewer than a record header's 16 bytes remain before D, the next
// packet starts at 0; with exactly 16 left, a header still sits there.
TEST_F(Ring, TheDrainReadsAtZeroOnlyWhenNoRecordHeaderFitsBeforeTheEnd) {
    struct Case {
        uint32_t read, write;
        uint32_t delivered_type;
    } cases[] = {{1000, 32, 4}, {992, 0, 3}};
    run([&] {
        for (const Case& c : cases) {
            g_delivered.clear();
            memset(g_memory, 0, 1024);
            set_word(0, 1008);
            set_word(4, kIopLayout7);
            iop_ringbuffer rx;
            iop_ring_setup(&rx, g_memory, 1024, 4, kIopLayout7, false, &kOps, nullptr);
            uint32_t at_zero[4] = {kIopRecordMagic, 16, 4, 0};
            uint32_t at_end[4] = {kIopRecordMagic, 0, 3, 0};
            memcpy(g_memory + 16, at_zero, 16);
            memcpy(g_memory + 16 + 992, at_end, 16);
            rx.read_pos = c.read;
            set_word(8, c.read);
            set_word(12, c.write);
            iop_ring_drain(&rx, deliver, nullptr);
            ASSERT_EQ(g_delivered.size(), 1u) << c.read;
            EXPECT_EQ(g_delivered[0].type, c.delivered_type) << c.read;
            EXPECT_EQ(word_at(8), c.write) << c.read;
        }
    });
}

// A receive ring the host corrupts stops the firmware with the ring's own
// text, before anything outside the ring is read.
struct Corruption {
    const char* what;
    uint32_t d, write, length;
};
const Corruption kCorruptions[] = {
    {"DataSizeChanged", 2000, 32, 16},     {"DataSizeZero", 0, 32, 16},
    {"WriteIndexBeyondD", 1008, 1008, 16}, {"LengthWraps32Bits", 1008, 32, 0xFFFFFFF8u},
    {"PacketLargerThanD", 1008, 32, 1000}, {"PacketOvertakesTheWriteIndex", 1008, 16, 40},
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class CorruptRing : public Ring, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptRing, StopsWithTheRingAbort) {
    const Corruption c = GetParam();
    memset(g_memory, 0, 1024);
    set_word(0, 1008);
    set_word(4, kIopLayout7);
    std::string halt = run_to_halt([c] {
        iop_ringbuffer rx;
        iop_ring_setup(&rx, g_memory, 1024, 4, kIopLayout7, false, &kOps, nullptr);
        set_word(0, c.d);
        set_word(12, c.write);
        uint32_t record[4] = {kIopRecordMagic, c.length, 1, 0};
        memcpy(g_memory + 16, record, 16);
        iop_ring_drain(&rx, deliver, nullptr);
    });
    EXPECT_NE(halt.find("ringbuffer abort at iop_ringbuffer:"), std::string::npos) << halt;
    EXPECT_TRUE(g_delivered.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptRing, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
