/*
 * Implements a small map over two parallel arrays that the owner supplies, with no allocation of
 * its own. Every lookup goes through search, which also reports where a missing key belongs, and
 * insert uses that position to keep the table in order. init must run first and setKeyFormat, if
 * needed, before the first insert, because the key width decides where each key lies in the
 * storage.
 */
#include "alwayson/audio/framework/key_table.h"

#include <string.h>

#include "alwayson/audio/framework/af_status.h"

namespace af {
namespace {
bool validWidth(uint64_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }
}  // namespace

void KeyTable::init(void* keys, void** values, uint64_t capacity, bool insertionOrder) {
    mKeys = static_cast<uint8_t*>(keys);
    mValues = values;
    mTableCapacity = capacity;
    mTableSz = 0;
    mKeyWidth = 4;
    mSigned = false;
    mInsertionOrder = insertionOrder;
}

void KeyTable::setKeyFormat(uint64_t width, bool isSigned) {
    mKeyWidth = width;
    mSigned = isSigned;
}

uint64_t KeyTable::keyAt(uint64_t index) const {
    if (!validWidth(mKeyWidth)) panic("true");
    uint64_t raw = 0;
    memcpy(&raw, mKeys + index * mKeyWidth, mKeyWidth);
    unsigned shift = unsigned(64 - 8 * mKeyWidth);
    // Carries the sign of a narrow key up to 64 bits: a one-byte 0xFF is shifted left by 56 and
    // back, giving -1.
    if (mSigned && shift) return uint64_t(int64_t(raw << shift) >> shift);
    return raw;
}

void KeyTable::writeKey(uint64_t index, uint64_t key) {
    if (!validWidth(mKeyWidth)) panic("true");
    memcpy(mKeys + index * mKeyWidth, &key, mKeyWidth);
}

int KeyTable::compare(uint64_t a, uint64_t b) const {
    // Shifting drops the bits above the key width, so with four-byte keys 0x100000005 equals 5. It
    // also puts a signed key's top bit in the sign position.
    unsigned shift = unsigned(64 - 8 * mKeyWidth);
    a <<= shift;
    b <<= shift;
    if (mSigned) return int64_t(a) < int64_t(b) ? -1 : int64_t(a) > int64_t(b) ? 1 : 0;
    return a < b ? -1 : a > b ? 1 : 0;
}

// The index of `key`, or size() with *low at the sorted insertion point.
uint64_t KeyTable::search(uint64_t key, uint64_t* low) const {
    if (mInsertionOrder) {
        for (uint64_t i = 0; i < mTableSz; ++i)
            if (compare(keyAt(i), key) == 0) return i;
        *low = mTableSz;
        return mTableSz;
    }
    // Signed bounds let an empty table start with hi at -1 and skip the loop. With keys 10, 20, 40
    // and a search for 30, lo ends at 2, just before 40.
    int64_t lo = 0, hi = int64_t(mTableSz) - 1;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        int c = compare(key, keyAt(uint64_t(mid)));
        if (c == 0) return uint64_t(mid);
        if (c > 0) lo = mid + 1;
        else hi = mid - 1;
    }
    *low = uint64_t(lo);
    return mTableSz;
}

uint64_t KeyTable::find(uint64_t key) const {
    uint64_t low = 0;
    return search(key, &low);
}

uint64_t KeyTable::insert(uint64_t key) {
    uint64_t at = 0;
    uint64_t found = search(key, &at);
    // A key already present keeps its value and passes even in a full table, since the capacity
    // check comes later.
    if (found < mTableSz) return found;
    AF_PANIC_IF(mTableSz >= mTableCapacity);
    // Runs from the top down so that no entry is overwritten before it has moved. Indexes at or
    // after the insertion point change, so callers should not keep them.
    for (uint64_t i = mTableSz; i > at; --i) {
        writeKey(i, keyAt(i - 1));
        if (mValues) mValues[i] = mValues[i - 1];
    }
    writeKey(at, key);
    if (mValues) mValues[at] = nullptr;
    ++mTableSz;
    return at;
}

uint64_t KeyTable::insertWithValue(uint64_t key, void* value) {
    uint64_t index = insert(key);
    // Replaces the value of an existing key too; without value storage the pointer is dropped.
    if (mValues) mValues[index] = value;
    return index;
}

uint32_t KeyTable::toSelector32Vec(void* out, size_t* inoutSize) const {
    if (!out || !inoutSize) return AF_NULL_FAIL("inoutData", kBadArgument);
    uint64_t count = mTableSz;
    // The size must exceed the data: three keys take 16 bytes, so the caller has to offer more
    // than 16.
    if (!(sizeof(uint32_t) * (count + 1) < *inoutSize))
        return AF_COND_FAIL(sizeof(uint32_t) * (count + 1) < inoutDataSize, kTooSmall);
    auto* words = static_cast<uint32_t*>(out);
    words[0] = uint32_t(count);
    // Only the low 32 bits of a wider key are written.
    for (uint64_t i = 0; i < count; ++i) words[1 + i] = uint32_t(keyAt(i));
    *inoutSize = uint32_t(*inoutSize);
    return kOk;
}

}  // namespace af
