// A sorted (bisection) or insertion-ordered table of keys with optional
// pointer values, over storage its owner gives. Keys are 1, 2, 4 or 8 bytes
// wide (4 unless changed), compared on their width only.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

class KeyTable {
public:
    void init(void* keys, void** values, uint64_t capacity, bool insertionOrder);
    void setKeyFormat(uint64_t width, bool isSigned);

    // Index of `key`, or size() when absent.
    uint64_t find(uint64_t key) const;
    // Index of `key`, inserted (value null) when absent; a full table stops.
    uint64_t insert(uint64_t key);
    uint64_t insertWithValue(uint64_t key, void* value);

    uint64_t size() const { return mTableSz; }
    uint64_t capacity() const { return mTableCapacity; }
    uint64_t keyAt(uint64_t index) const;
    void* valueAt(uint64_t index) const { return mValues ? mValues[index] : nullptr; }

    // A count, then the keys in table order; leaves *size as given (low 32 bits).
    uint32_t toSelector32Vec(void* out, size_t* inoutSize) const;

private:
    void writeKey(uint64_t index, uint64_t key);
    int compare(uint64_t a, uint64_t b) const;
    uint64_t search(uint64_t key, uint64_t* low) const;

    uint8_t* mKeys = nullptr;
    void** mValues = nullptr;
    uint64_t mTableCapacity = 0;
    uint64_t mTableSz = 0;
    uint64_t mKeyWidth = 4;
    bool mSigned = false;
    bool mInsertionOrder = false;
};

}  // namespace af
