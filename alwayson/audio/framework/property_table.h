// A node's property store: a fixed pool of 24-byte entries reached through
// 17 hash buckets. Entries are taken from the top of the pool and never
// given back; values are either one inline word or caller-owned storage.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/audio/framework/nuvex_lock.h"

namespace af {

enum PropertyAccess : uint8_t { kReadWrite = 0, kReadOnly = 1, kWriteOnly = 2 };

struct PropertyEntry {
    uint8_t external;  // 1: value is a pointer to `size` bytes elsewhere
    uint8_t access;
    uint16_t size;
    uint16_t id;
    uint16_t next;  // pool index of the next entry of the bucket, 0xFFFF none
    uint64_t value;
    uint64_t zero;
};
static_assert(sizeof(PropertyEntry) == 24);

struct PropertyPool {
    uint64_t base;
    uint64_t count;
    uint64_t entrySize;
    uint16_t indexMask;
};

class PropertyTable {
public:
    static constexpr uint32_t kBuckets = 17;
    static constexpr uint16_t kNoEntry = 0xFFFF;

    PropertyTable(PropertyEntry* entries, uint64_t count, PropertyEntry** buckets);
    virtual ~PropertyTable() = default;

    PropertyEntry* lookup(uint32_t id);
    bool IsValidKey(uint32_t id) { return lookup(id) != nullptr; }
    // The entry of `id`, taken from the pool when new; none when the pool is
    // spent or the id does not fit an entry's 16 bits.
    PropertyEntry* lookupOrCreate(uint32_t id);
    static void setExternal(PropertyEntry* entry, void* storage, uint16_t size, uint8_t access);
    static uint32_t read(const PropertyEntry* entry, void* out, size_t* inoutSize);

    uint32_t freeCount() const { return mFree; }

private:
    uint32_t (*mHash)(uint32_t key, uint32_t buckets);
    uint32_t mBucketCount = kBuckets;
    PropertyEntry** mHashTable;
    uint32_t mFree;
    PropertyEntry* mEntries;
    PropertyPool mPool;
    PropertyEntry* mLastHit = nullptr;
    NuvexLock mLock;
};

template <size_t N>
struct PropertyStorage {
    PropertyEntry entries[N];
    PropertyEntry* heads[PropertyTable::kBuckets];
};

// A table with its pool and buckets inside, for embedding in a node; the
// storage is a base so that it exists before the table clears it.
template <size_t N>
class PropertyStore : private PropertyStorage<N>, public PropertyTable {
public:
    PropertyStore() : PropertyStorage<N>(), PropertyTable(this->entries, N, this->heads) {}
};

}  // namespace af
