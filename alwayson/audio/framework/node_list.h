// An ordered list of nodes over storage its owner gives; a full list
// ignores further nodes.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace af {

class Node;

class NodeList {
public:
    NodeList(Node** storage, uint32_t capacity) : mStorage(storage), mCapacity(capacity) {}
    virtual ~NodeList() = default;

    void add(Node* node);
    uint32_t getCount() const { return mCount; }
    Node* at(uint32_t index) const { return index < mCount ? mStorage[index] : nullptr; }
    // A count, then each node's identifier; *size becomes the bytes written.
    uint32_t toSelector32Vec(void* out, size_t* inoutSize) const;

private:
    Node** mStorage;
    uint32_t mCount = 0;
    uint32_t mCapacity;
};

}  // namespace af
