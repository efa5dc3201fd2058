// Table compensators: the host's table and 2D records (versions, counts,
// rows in order), the keys they carry, shaping by the host matrix, the
// listeners' notifications and the backlight key. Records are built here
// from their byte layouts.
#include <cstring>
#include <vector>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using GLB::Gains;
using GLB::TableCompensator;
using qumb_test::lines_with;

constexpr int32_t kOne = 0x10000;

// The buffer starts zeroed, so a field that a case does not set reads as 0. The default size is
// the table record's 384 bytes; the 2D record needs 1788.
struct Record {
    std::vector<uint8_t> b;
    explicit Record(size_t n = 384) : b(n) {}
    // Writes four bytes in the machine's order and returns the record for chaining. The offset
    // must leave four bytes inside the buffer, as nothing checks it.
    Record& at(uint32_t off, int32_t v) {
        std::memcpy(&b[off], &v, 4);
        return *this;
    }
    // Entries {key, g, g, g} from `off`, keys 0, 100.0, 200.0 ...
    Record& entries(uint32_t off, uint32_t n, int32_t g = kOne) {
        // An entry takes 16 bytes: from offset 8, the second has its key at 24 and its gains at
        // 28, 32 and 36.
        for (uint32_t i = 0; i < n; ++i) {
            at(off + 16 * i, int32_t(i) * 100 * kOne);
            for (uint32_t c = 0; c < 3; ++c) at(off + 16 * i + 4 + 4 * c, g);
        }
        return *this;
    }
};

// One object serves both add_listener and add_2d_listener. The panel size it reports is what the
// 2D record's axes are held against.
struct Counter : GLB::Compensator2DListener {
    int attached = 0, tables = 0, keys = 0;
    uint32_t width = 1800, height = 1200;
    void attach(TableCompensator*) override { ++attached; }
    void table_changed() override { ++tables; }
    void key_changed() override { ++keys; }
    void get_panel_size(uint32_t* w, uint32_t* h) override { *w = width, *h = height; }
};

class Compensator : public qumb_test::QumbTest {};

TEST_F(Compensator, BadRecordsAreRefusedAndTheTableStays) {
    struct Case {
        const char* what;
        Record r;
        uint32_t length, row, status;
    };
    // The word at 4 holds flags: bit 0 brings a table and bit 1 keys. The entry count is at 328 in
    // versions 1 and 2; version 3 has its rows at 8 and columns at 356. A host table needs at
    // least two entries, though a registry blob may hold one.
    std::vector<Case> cases = {
        {"version 0", Record().at(0, 0), 384, 0, 0x80000001},
        {"version 5", Record().at(0, 5), 384, 0, 0x80000001},
        {"short record", Record().at(0, 1), 383, 0, 0x80000001},
        {"one entry", Record().at(0, 1).at(4, 1).at(328, 1), 384, 0, 0x8000000a},
        {"21 entries", Record().at(0, 2).at(4, 1).at(328, 21), 384, 0, 0x8000000a},
        {"no rows", Record().at(0, 3).at(4, 1).at(8, 0).at(356, 2), 384, 0, 0x8000000a},
        {"rows past capacity", Record().at(0, 3).at(4, 1).at(8, 21).at(356, 2), 384, 0, 0x8000000a},
        {"a later row first", Record().at(0, 3).at(4, 1).at(8, 2).at(356, 2), 384, 1, 0x80000001},
    };
    std::vector<uint32_t> status;
    std::vector<uint32_t> counts;
    run([&] {
        // One compensator takes all the cases in turn, so a refused record that left something
        // behind would show in the counts after it.
        TableCompensator c(nullptr);
        for (Case& k : cases) {
            status.push_back(c.set(k.r.b.data(), k.length, k.row));
            counts.push_back(c.table()->count());
        }
        status.push_back(c.set(nullptr, 0, 0));
    });
    ASSERT_EQ(status.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(status[i], cases[i].status) << cases[i].what;
        EXPECT_EQ(counts[i], 2u) << cases[i].what;  // still the default
    }
    EXPECT_EQ(status.back(), 0x80000001u);
    EXPECT_EQ(lines_with("unsupported struct version: 5").size(), 1u);
}

TEST_F(Compensator, TableRecordsCarryATableAndKeys) {
    int32_t key1 = 0, key2 = 0, sensor2 = 0, keyNegative = 0;
    uint32_t count = 0;
    Gains g = {};
    Counter l;
    run([&] {
        GLB::TemperatureCompensator c(nullptr);
        c.add_listener(&l);
        // Version 1: three entries (gains 1.0, 0.5, 0.5) and four keys.
        Record r;
        // The last offset, 28, is the first gain of the second entry, so only that gain at key
        // 100.0 drops to 0.5.
        r.at(0, 1).at(4, 3).entries(8, 3).at(8 + 16 + 4, kOne / 2).at(328, 3);
        r.at(336, 10 * kOne).at(340, 20 * kOne).at(344, 30 * kOne).at(348, 41 * kOne);
        EXPECT_EQ(c.set(r.b.data(), 384, 0), 0u);
        // A version 1 key is the average of the four sensors: (10 + 20 + 30 + 41) / 4 = 25.25, or
        // 0x194000.
        key1 = c.key();
        count = c.table()->count();
        c.lookup(50 * kOne, &g);
        // Version 2, keys only: the key at 340, four copies of the one at 336.
        Record k;
        k.at(0, 2).at(4, 2).at(336, 150 * kOne).at(340, 7 * kOne);
        EXPECT_EQ(c.set(k.b.data(), 384, 0), 0u);
        // Taking the average here would give 150.0, so 7.0 shows that version 2 uses its own key
        // field.
        key2 = c.key();
        sensor2 = c.sensor(2);
        // Below zero the average truncates toward zero: -5 / 4 is -1.
        Record n;
        // These are raw 16.16 units, and an arithmetic shift right by 2 would give -2. The flags
        // at 4 stay 0, yet the key still moves: version 1 needs no flag for its keys.
        n.at(0, 1).at(336, -1).at(340, -1).at(344, -1).at(348, -2);
        EXPECT_EQ(c.set(n.b.data(), 384, 0), 0u);
        keyNegative = c.key();
    });
    EXPECT_EQ(keyNegative, -1);
    EXPECT_EQ(key1, 0x194000);  // 25.25
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(g.c[0], 3 * kOne / 4);  // halfway from 1.0 to 0.5
    EXPECT_EQ(key2, 7 * kOne);
    EXPECT_EQ(sensor2, 150 * kOne);
    EXPECT_EQ(l.attached, 1);
    EXPECT_EQ(l.tables, 2);  // the table, then the first keys
    EXPECT_EQ(l.keys, 1);    // the keys again
}

TEST_F(Compensator, RowsArriveInOrderIntoOne2DTable) {
    std::vector<uint32_t> status;
    uint32_t rows = 0;
    Gains mid = {};
    GLB::CompensatorEntries second = {};
    run([&] {
        TableCompensator c(nullptr);
        // Each record carries one row of a three-row table: the row key at 12, entries from 36 and
        // the column count at 356. Row 0 fixes the column count for the rows after it.
        auto row = [](int32_t rowKey, uint32_t n, int32_t g) {
            Record r;
            r.at(0, 3).at(4, 1).at(8, 3).at(12, rowKey).entries(36, n, g).at(356, int32_t(n));
            return r;
        };
        // The temporary record lives until the end of the full statement, so its data pointer
        // holds for the whole call.
        status.push_back(c.set(row(10 * kOne, 2, kOne).b.data(), 384, 0));
        status.push_back(c.set(row(20 * kOne, 3, kOne).b.data(), 384, 1));      // other column count
        status.push_back(c.set(row(5 * kOne, 2, kOne).b.data(), 384, 1));       // key below the previous
        status.push_back(c.set(row(20 * kOne, 2, kOne / 2).b.data(), 384, 2));  // out of order
        // This row is accepted after three refusals, so a refused row neither discards row 0 nor
        // moves the row awaited next.
        status.push_back(c.set(row(20 * kOne, 2, kOne / 2).b.data(), 384, 1));
        rows = c.table()->rows();  // not yet complete: still the default
        status.push_back(c.set(row(30 * kOne, 2, kOne / 4).b.data(), 384, 2));
        // Version 4 keys: the row key at 364 selects between rows 0 and 1.
        Record k;
        // 15.0 is halfway between row keys 10.0 and 20.0, so gains 1.0 and 0.5 blend to 0.75. The
        // third row, at 30.0, plays no part.
        k.at(0, 4).at(4, 2).at(364, 15 * kOne);
        status.push_back(c.set(k.b.data(), 384, 0));
        c.lookup(0, &mid);
        c.get_entries(&second, 1);
    });
    const std::vector<uint32_t> want = {0, 0x80000001, 0x80000001, 0x80000001, 0, 0, 0};
    EXPECT_EQ(status, want);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(mid.c[1], 3 * kOne / 4);
    EXPECT_EQ(second.count, 2u);
    // In an entry, index 0 is the key and 1 to 3 are the gains, so the index 2 checked next is the
    // second gain.
    EXPECT_EQ(second.entries[1][0], 100 * kOne);
    EXPECT_EQ(second.entries[1][2], kOne / 2);
}

// Host gains span the whole 32-bit range: between two rows the blend stays
// between them, whatever their distance.
TEST_F(Compensator, RowsFarApartBlendWithinThem) {
    Gains mid = {};
    run([&] {
        TableCompensator c(nullptr);
        auto row = [](int32_t rowKey, int32_t g) {
            Record r;
            r.at(0, 3).at(4, 1).at(8, 2).at(12, rowKey).entries(36, 2, g).at(356, 2);
            return r;
        };
        c.set(row(10 * kOne, INT32_MIN).b.data(), 384, 0);
        // The two gains lie 2^32 - 1 apart, more than a 32-bit difference can hold; the blend has
        // to be worked out in something wider.
        c.set(row(20 * kOne, INT32_MAX).b.data(), 384, 1);
        Record k;
        k.at(0, 4).at(4, 2).at(364, 15 * kOne);
        c.set(k.b.data(), 384, 0);
        // The exact midpoint is -0.5, which comes out as 0.
        c.lookup(0, &mid);
    });
    // Half-way from -2^31 to 2^31 - 1.
    EXPECT_EQ(mid.c[0], 0);
    EXPECT_EQ(mid.c[2], 0);
}

TEST_F(Compensator, TheHostMatrixShapesTheGains) {
    Gains plain = {}, mixed = {}, back = {};
    int tables = 0;
    run([&] {
        // The handler is declared before the compensator that holds its address, so it is
        // destroyed after it.
        GLB::MatrixHandler m(0, nullptr);
        TableCompensator c(&m);
        Counter l;
        c.add_listener(&l);
        Record r;
        r.at(0, 1).at(4, 1).entries(8, 2).at(328, 2);
        // The entries start at 8 and 24. Both get the same gains, so the key looked up does not
        // affect the result.
        for (uint32_t e : {8u, 24u}) r.at(e + 4, kOne / 2).at(e + 8, kOne / 4).at(e + 12, kOne / 4);
        EXPECT_EQ(c.set(r.b.data(), 384, 0), 0u);
        // Even with no matrix set, the gains are scaled so that the largest is 1.0: 0.5, 0.25,
        // 0.25 become 1.0, 0.5, 0.5.
        c.lookup(0, &plain);
        // Red row (0.5, 0.5, 0), the others the identity's, in 32.32.
        const int64_t one = int64_t(1) << 32;
        // The 3x3 part runs row by row from index 3, which puts its diagonal at 3, 7 and 11; the
        // other elements stay 0.
        int64_t v[15] = {};
        v[3] = v[4] = one / 2, v[7] = v[11] = one;
        m.set(v, 0);
        // Red becomes 0.5 * 1.0 + 0.5 * 0.5 = 0.75. Dividing by that largest gain gives 1.0 for
        // red and 0.5 / 0.75 = 0.667, about 0xAAAA, for the others.
        c.lookup(0, &mixed);
        int64_t id[15] = {};
        id[3] = id[7] = id[11] = one;
        m.set(id, 0);
        // Had the identity been applied to the already mixed gains, green would stay near 0xAAAA
        // instead of returning to 0.5.
        c.lookup(0, &back);
        tables = l.tables;
    });
    EXPECT_EQ(plain.c[0], kOne);
    EXPECT_EQ(plain.c[1], kOne / 2);
    EXPECT_EQ(plain.c[2], kOne / 2);
    // (0.5, 0.25, 0.25) is first (1.0, 0.5, 0.5); red 0.75, then normalised.
    EXPECT_EQ(mixed.c[0], kOne);
    EXPECT_NEAR(mixed.c[1], 0xAAAA, 1);
    EXPECT_NEAR(mixed.c[2], 0xAAAA, 1);
    EXPECT_EQ(back.c[1], kOne / 2);  // reshaped from the pristine gains
    EXPECT_EQ(tables, 3);
}

TEST_F(Compensator, BacklightKeyFollowsLevelAndGain) {
    std::vector<int32_t> keys;
    int calls = 0;
    bool activeAfter = false;
    run([&] {
        GLB::BacklightCompensator b(
            nullptr, [](void* n) { ++*static_cast<int*>(n); }, &calls);
        b.set_level(300 * kOne);
        keys.push_back(b.current_key());
        // The key is level times gain, and a gain change recomputes it from the stored level:
        // 300.0 * 0.5 = 150.0.
        b.set_gain(kOne / 2);
        keys.push_back(b.current_key());
        b.set_level(0);  // ignored
        keys.push_back(b.current_key());
        // The gain of 0.5 still applies, so the product is 5000.0, which is held at 0xFFF0000, or
        // 4095.0.
        b.set_level(10000 * kOne);  // above the default's last key
        keys.push_back(b.current_key());
        b.set_active(true);
        // Disabling also ends the active state. The two calls together add one callback to the
        // three from the level and gain changes; the ignored level adds none.
        b.set_enabled(false);
        activeAfter = b.active();
    });
    const std::vector<int32_t> want = {300 * kOne, 150 * kOne, 150 * kOne, 0xFFF0000};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(calls, 4);  // three changes and the active state's
    EXPECT_FALSE(activeAfter);
}

TEST_F(Compensator, TheTestTablesAndTheRegistryFallback) {
    Gains warm = {}, dim = {};
    int32_t lowKey = 0;
    uint32_t defaults = 0;
    run([&] {
        GLB::TemperatureCompensator t(nullptr);
        t.use_test_table();
        t.lookup(32 * kOne, &warm);  // halfway from (1, 1, 0) to (0, 0, 1)
        GLB::BacklightCompensator b(nullptr, nullptr, nullptr);
        b.use_test_table();
        // A level of 10.0 is raised to 46.0, so the key is held at the low end as well as the high
        // one.
        b.set_level(10 * kOne);
        lowKey = b.current_key();
        b.lookup(lowKey, &dim);
        t.load(nullptr);  // no service: the default table
        defaults = t.table()->count();
    });
    EXPECT_EQ(warm.c[0], kOne / 2);
    EXPECT_EQ(warm.c[2], kOne / 2);
    EXPECT_EQ(lowKey, 46 * kOne);
    EXPECT_EQ(dim.c[0], 0);
    EXPECT_EQ(dim.c[2], kOne);
    EXPECT_EQ(defaults, 2u);
    EXPECT_EQ(lines_with("No service provided").size(), 1u);
}

TEST_F(Compensator, TwoDRecordsSetAxesZonesAndTable) {
    uint32_t badVersion = 0, badCount = 0;
    int32_t lastX = 0;
    Gains centre = {}, edge = {};
    Counter l;
    run([&] {
        GLB::TemperatureCompensator2D c(nullptr);
        c.add_2d_listener(&l);
        // The parts follow one another to the end: 18 * 18 zones of 4 bytes from 356 reach 1652,
        // 17 x positions reach 1720 and 17 y positions reach 1788.
        Record r(1788);
        r.at(0, 2);
        badVersion = c.set_2d(r.b.data(), 1788);
        // The version is now good and all three flags are set, but 21 entries refuse the record.
        // Neither refused record reaches the listener, as the final counts show.
        r.at(0, 1).at(4, 7).at(348, 21);
        badCount = c.set_2d(r.b.data(), 1788);
        // Bounds 20.0-40.0, strength 0.5; gains 1.0 at 0 and 0.0 at 100.0.
        r.at(8, 20 * kOne).at(12, 40 * kOne).at(24, kOne / 2).entries(28, 2).at(348, 2);
        // Offsets 48, 52 and 56 are the second entry's gains, so the gain falls from 1.0 at key 0
        // to 0.0 at 100.0, and a key of 20.0 gives 0.8.
        r.at(28 + 16 + 4, 0).at(28 + 16 + 8, 0).at(28 + 16 + 12, 0);
        // An x axis stopping short of the panel; zones 10.0, one at 60.0.
        for (uint32_t k = 0; k < 17; ++k)
            r.at(1652 + 4 * k, int32_t(100 * (k + 1))).at(1720 + 4 * k, int32_t(80 * (k + 1)));
        for (uint32_t z = 0; z < 18 * 18; ++z) r.at(356 + 4 * z, 10 * kOne);
        r.at(356, 60 * kOne);
        EXPECT_EQ(c.set_2d(r.b.data(), 1788), 0u);
        // The x axis was sent ending at 1700, short of the 1800 panel, so its last position is
        // moved out to 1800 and one line is logged. The y axis ends at 1360, past 1200, and logs
        // nothing.
        lastX = c.x_axis()[16];
        c.zone_gains(9, 9, &centre);
        c.zone_gains(0, 0, &edge);
        // Zones only, again: a key change.
        r.at(4, 2);
        // With only flag 2 set, the same buffer changes just the zones and counts as a key change.
        // The full record before it carried zones too, yet counted once, as a table change.
        EXPECT_EQ(c.set_2d(r.b.data(), 1788), 0u);
    });
    EXPECT_EQ(badVersion, 0x8000000au);
    EXPECT_EQ(badCount, 0x8000000au);
    EXPECT_EQ(lastX, 1800);
    EXPECT_EQ(lines_with("grid too small for panel").size(), 1u);
    // The centre 10.0 is moved to 20.0: gains 0.8.
    EXPECT_EQ(centre.c[0], 0xCCCD);
    // 60.0 + 10.0 = 70.0, drawn halfway to 20.0: 45.0, gains 0.55.
    EXPECT_EQ(edge.c[0], 0x8CCD);
    EXPECT_EQ(l.tables, 1);
    EXPECT_EQ(l.keys, 1);
}

}  // namespace
