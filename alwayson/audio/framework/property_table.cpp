#include "alwayson/audio/framework/property_table.h"

#include <string.h>

#include "alwayson/audio/framework/af_status.h"

namespace af {
namespace {
uint32_t bucketOf(uint32_t key, uint32_t buckets) { return buckets ? key % buckets : key; }
}  // namespace

PropertyTable::PropertyTable(PropertyEntry* entries, uint64_t count, PropertyEntry** buckets)
    : mHash(bucketOf),
      mHashTable(buckets),
      mFree(uint32_t(count)),
      mEntries(entries),
      mPool{uint64_t(reinterpret_cast<uintptr_t>(entries)), count, sizeof(PropertyEntry), 0xFFFF} {
    AF_PANIC_IF(nullptr == mHashTable);
    for (uint32_t i = 0; i < mBucketCount; ++i) mHashTable[i] = nullptr;
    for (uint64_t i = 0; i < count; ++i) entries[i] = PropertyEntry{0, 0, 0, 0, kNoEntry, 0, 0};
}

PropertyEntry* PropertyTable::lookup(uint32_t id) {
    if (mLastHit && mLastHit->id == id) return mLastHit;
    PropertyEntry* entry = mHashTable[mHash(id, mBucketCount) % mBucketCount];
    while (entry) {
        if (entry->id == id) {
            mLastHit = entry;
            return entry;
        }
        if (entry->next >= mPool.count) break;
        entry = &mEntries[entry->next];
    }
    return nullptr;
}

PropertyEntry* PropertyTable::lookupOrCreate(uint32_t id) {
    LockScope scope(mLock);
    if (scope.status() != kOk) return nullptr;
    if (PropertyEntry* found = lookup(id)) return found;
    // A wider id would be stored cut to 16 bits and never found again,
    // spending an entry on every access.
    if (id > 0xFFFF || mFree == 0) return nullptr;
    PropertyEntry* entry = &mEntries[--mFree];
    entry->id = uint16_t(id);
    entry->access = kReadWrite;
    PropertyEntry*& head = mHashTable[mHash(id, mBucketCount) % mBucketCount];
    bool headInPool = head >= mEntries && head < mEntries + mPool.count;
    entry->next = headInPool ? uint16_t(head - mEntries) : kNoEntry;
    head = entry;
    return entry;
}

void PropertyTable::setExternal(PropertyEntry* entry, void* storage, uint16_t size, uint8_t access) {
    entry->external = 1;
    entry->value = uint64_t(reinterpret_cast<uintptr_t>(storage));
    entry->size = size;
    entry->access = access;
}

uint32_t PropertyTable::read(const PropertyEntry* entry, void* out, size_t* inoutSize) {
    const void* source = entry->external ? reinterpret_cast<const void*>(uintptr_t(entry->value)) : &entry->value;
    size_t length = entry->external ? entry->size : sizeof(uint32_t);
    if (entry->access == kWriteOnly) return kNotReadable;
    if (*inoutSize < length) return kBadArgument;
    if (!source) return kNoStorage;
    memcpy(out, source, length);
    *inoutSize = length;
    return kOk;
}

}  // namespace af
