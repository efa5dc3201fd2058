// The key table in both orders, with values moved along on sorted inserts,
// narrow signed keys, the selector vector's size rule, and the full table
// that stops the core; the node list's selector vector beside it.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/audio/framework/af_status.h"
#include "alwayson/audio/framework/key_table.h"
#include "alwayson/audio/framework/node_list.h"
#include "testing/harness.h"

namespace {

using af::KeyTable;

// Checks a key table that works on arrays supplied by its caller. Table owns those arrays and
// hands them to init, so it must not be copied or moved while the table is in use. The tests
// insert keys, then compare the order read back through list() and the positions that find and
// insert return. Cases that log or halt run inside a kernel harness, where a halt can be observed
// instead of ending the test program.
struct Table {
    uint32_t keys[8] = {};
    void* values[8] = {};
    KeyTable t;
    explicit Table(bool insertionOrder, uint64_t capacity = 8) { t.init(keys, values, capacity, insertionOrder); }
    std::vector<uint64_t> list() const {
        std::vector<uint64_t> out;
        for (uint64_t i = 0; i < t.size(); ++i) out.push_back(t.keyAt(i));
        return out;
    }
};

TEST(KeyTable, SortedTableKeepsOrderAndMovesValues) {
    Table s(false);
    int b = 0, a = 0, c = 0;
    s.t.insertWithValue('b', &b);
    s.t.insertWithValue('a', &a);
    s.t.insertWithValue('c', &c);
    EXPECT_EQ(s.list(), (std::vector<uint64_t>{'a', 'b', 'c'}));
    EXPECT_EQ(s.t.valueAt(0), &a);
    EXPECT_EQ(s.t.valueAt(1), &b);
    EXPECT_EQ(s.t.valueAt(2), &c);
    // Inserting a key already present returns its position, adds nothing and leaves its value
    // alone.
    EXPECT_EQ(s.t.insert('b'), 1u);
    EXPECT_EQ(s.t.size(), 3u);
    EXPECT_EQ(s.t.valueAt(1), &b);
    EXPECT_EQ(s.t.find('c'), 2u);
    // An absent key yields the table's size, here 3, so a result must be compared with size()
    // before it is used as an index.
    EXPECT_EQ(s.t.find('d'), 3u);
    EXPECT_EQ(s.t.find(0), 3u);
    // Four-character codes with the top bit set stay above the others.
    s.t.insert(0xE0000001u);
    s.t.insert(0x00000001u);
    EXPECT_EQ(s.list(), (std::vector<uint64_t>{1, 'a', 'b', 'c', 0xE0000001u}));
}

TEST(KeyTable, InsertionOrderAppends) {
    Table s(true);
    // The second 10 is dropped even though this table is not sorted.
    for (uint64_t k : {30, 10, 20, 10}) s.t.insert(k);
    EXPECT_EQ(s.list(), (std::vector<uint64_t>{30, 10, 20}));
    EXPECT_EQ(s.t.find(20), 2u);
    EXPECT_EQ(s.t.find(40), 3u);
}

TEST(KeyTable, NarrowSignedKeysCompareOnTheirWidth) {
    int16_t keys[4] = {};
    KeyTable t;
    t.init(keys, nullptr, 4, false);
    // Must match the int16_t array and come before the first insert, since the width decides how
    // keys are stored.
    t.setKeyFormat(2, true);
    // Only the low 16 bits count: 0xFFFF becomes -1 and 0x12340002 becomes 2, so the sorted order
    // is -1, 2, 5.
    for (uint64_t k : {uint64_t(5), uint64_t(0xFFFF), uint64_t(0x12340002)}) t.insert(k);
    EXPECT_EQ(keys[0], -1);
    EXPECT_EQ(keys[1], 2);
    EXPECT_EQ(keys[2], 5);
    EXPECT_EQ(t.keyAt(0), uint64_t(-1));
    // The searched key is narrowed as well: 0x7770002 becomes 2, found at index 1.
    EXPECT_EQ(t.find(0x7770002), 1u);
}

void selectorVector() {
    Table s(false);
    s.t.insert('x');
    s.t.insert('y');
    uint32_t out[4] = {};
    // The count and two keys fill exactly 12 bytes, which is refused; 13 is enough, and size then
    // stays 13 instead of dropping to the bytes written.
    size_t size = 12;
    EXPECT_EQ(s.t.toSelector32Vec(out, &size), af::kTooSmall);
    size = 13;
    EXPECT_EQ(s.t.toSelector32Vec(out, &size), 0u);
    EXPECT_EQ(size, 13u);
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[1], uint32_t('x'));
    EXPECT_EQ(out[2], uint32_t('y'));
    EXPECT_EQ(s.t.toSelector32Vec(nullptr, &size), af::kBadArgument);
}

TEST(KeyTable, SelectorVectorNeedsRoomBeyondTheWords) {
    // Refusals log, so this one runs on the core.
    ziv_test::KernelHarness h;
    h.run_as_thread([] { selectorVector(); }, 1000);
    EXPECT_FALSE(h.halted()) << h.halt_message();
}

TEST(KeyTable, FullOrMisconfiguredTableStopsTheCore) {
    struct Case {
        // Width 4 is valid and halts on the third insert into a table of two; width 3 is not a
        // supported key width and halts with a different message.
        uint64_t width;
        const char* text;
    } cases[] = {{4, "audio panic.. cond fail: mTableSz >= mTableCapacity"}, {3, "audio panic.. cond fail: true"}};
    for (const Case& c : cases) {
        ziv_test::KernelHarness h;
        uint64_t width = c.width;
        h.run_as_thread(
            [width] {
                static Table s(false, 2);
                // The static table outlives the first case, so it is set up again before the
                // second one uses it.
                s.t.init(s.keys, s.values, 2, false);
                s.t.setKeyFormat(width, false);
                s.t.insert(1);
                s.t.insert(2);
                s.t.insert(3);
            },
            1000);
        ASSERT_TRUE(h.halted()) << c.width;
        EXPECT_NE(h.halt_message().find(c.text), std::string::npos) << h.halt_message();
    }
}

}  // namespace
