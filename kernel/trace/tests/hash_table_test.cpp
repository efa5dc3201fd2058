// Chained hash table: insert, update, lookup and removal, with a hash that
// puts every key into one bucket so that chains of several nodes are walked
// and unlinked from their head, middle and tail, and with the default hash
// over many buckets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "testing/harness.h"
#include "trace/hash_table.h"

namespace {

// Runs the hash table inside a simulated kernel thread and judges the outcome on the host. Each
// test body only collects statuses, probes or counters into locals captured by reference, and the
// expectations are checked once the thread body has run. The fixture's run() also fails the test
// if the kernel halted meanwhile. Values are small integers cast to pointers, so they are compared
// but never dereferenced.
void* as_value(uintptr_t v) { return reinterpret_cast<void*>(v); }

class HashTable : public ::testing::Test {
protected:
    void run(std::function<void()> body) {
        h.run_as_thread(body, 0, 30);
        // A fatal assertion returns from this helper only; the expectations after run() in the
        // test are still evaluated.
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

struct Probe {
    uint64_t key;
    ziv_status_t status;
    uintptr_t value;
};

std::vector<Probe> probe_all(_ziv_hash_table* table, const std::vector<uint64_t>& keys) {
    std::vector<Probe> out;
    for (uint64_t key : keys) {
        // Starts null so that a miss, which is expected to store nothing, yields value 0 in the
        // probe.
        void* value = nullptr;
        ziv_status_t st = _ziv_hash_lookup(table, key, &value);
        out.push_back({key, st, reinterpret_cast<uintptr_t>(value)});
    }
    return out;
}

bool operator==(const Probe& a, const Probe& b) { return a.key == b.key && a.status == b.status && a.value == b.value; }
// googletest finds this by argument-dependent lookup, so it must stay in Probe's namespace.
void PrintTo(const Probe& p, std::ostream* os) {
    *os << "{" << p.key << ", " << std::hex << p.status << ", " << p.value << "}";
}

TEST_F(HashTable, OneChainKeepsEveryKeyThroughUpdatesAndRemovalsAtEachPosition) {
    std::vector<ziv_status_t> statuses;
    std::vector<Probe> probes;
    run([&] {
        _ziv_hash_table table;
        // The constant hash 7 exceeds the 4 buckets, so the table itself must reduce it to a valid
        // index.
        statuses.push_back(_ziv_hash_init(
            &table, 4, +[](uint64_t) -> uint32_t { return 7; }));
        for (uint64_t key : {10, 20, 30, 40, 50}) statuses.push_back(_ziv_hash_insert(&table, key, as_value(key + 1)));
        statuses.push_back(_ziv_hash_insert(&table, 30, as_value(333)));  // update in place
        statuses.push_back(_ziv_hash_remove(&table, 10));                 // head
        statuses.push_back(_ziv_hash_remove(&table, 30));                 // middle
        statuses.push_back(_ziv_hash_remove(&table, 50));                 // tail
        statuses.push_back(_ziv_hash_remove(&table, 50));                 // gone already
        statuses.push_back(_ziv_hash_insert(&table, 10, as_value(111)));  // back, now at the tail
        probes = probe_all(&table, {10, 20, 30, 40, 50, 60});
        _ziv_hash_destroy(&table);
    });
    // Twelve statuses in call order: init, five inserts, the update, three removals, the repeated
    // removal of 50, and the insert that brings 10 back.
    EXPECT_EQ(statuses, (std::vector<ziv_status_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ZIV_ST_NOT_FOUND, 0}));
    EXPECT_EQ(probes, (std::vector<Probe>{{10, 0, 111},
                                          {20, 0, 21},
                                          {30, ZIV_ST_NOT_FOUND, 0},
                                          {40, 0, 41},
                                          {50, ZIV_ST_NOT_FOUND, 0},
                                          {60, ZIV_ST_NOT_FOUND, 0}}));
}

// Interrupt identifiers as keys, spread by the default hash.
TEST_F(HashTable, DefaultHashFindsManyKeysAndDestroyedTablesRefuseUse) {
    int found = 0, wrong = 0;
    // These start as success while every expected result is an error, so a call that never ran
    // fails its check.
    ziv_status_t no_buckets = 0, no_table = 0, missing = 0, lookup_destroyed = 0, insert_destroyed = 0;
    run([&] {
        _ziv_hash_table table;
        no_buckets = _ziv_hash_init(&table, 0, nullptr);
        no_table = _ziv_hash_init(nullptr, 8, nullptr);
        _ziv_hash_init(&table, 13, nullptr);
        // With 200 keys in 13 buckets, at least one chain holds 16 or more nodes. Id 0 stores a
        // null value, so only the status can tell that it is present.
        for (uint64_t id = 0; id < 200; ++id) _ziv_hash_insert(&table, (1ull << 16) | id, as_value(id * 3));
        for (uint64_t id = 0; id < 200; ++id) {
            void* value = nullptr;
            if (_ziv_hash_lookup(&table, (1ull << 16) | id, &value) != ZIV_ST_OK) continue;
            found++;
            if (value != as_value(id * 3)) wrong++;
        }
        // Key 200 lacks bit 16, so it was never inserted.
        missing = _ziv_hash_lookup(&table, 200, nullptr);
        _ziv_hash_destroy(&table);
        // This key was present until the destroy.
        lookup_destroyed = _ziv_hash_lookup(&table, 1ull << 16, nullptr);
        insert_destroyed = _ziv_hash_insert(&table, 1, nullptr);
    });
    EXPECT_EQ(no_buckets, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(no_table, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(found, 200);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(missing, ZIV_ST_NOT_FOUND);
    EXPECT_EQ(lookup_destroyed, ZIV_ST_NOT_FOUND);
    EXPECT_EQ(insert_destroyed, ZIV_ST_INVALID_PARAMETER);
}

}  // namespace
