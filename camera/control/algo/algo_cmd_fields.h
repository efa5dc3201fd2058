// What algorithm control's command groups share to pack and read a command:
// the facades' packer, the table of each command's byte count after the
// channel head, and a view of the fields that reads and writes them at any
// alignment. A handler reads
// only within the bytes its table row gives, once the envelope checked them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string.h>

#include "camera/control/algo/algo_fsm.h"
#include "camera/foundation/device/le_bytes.h"

namespace algocmd {

// The row of `op` in a group's table (rows begin with their opcode); null
// for an opcode of another group.
template <typename Shape, size_t N>
const Shape* FindShape(const Shape (&table)[N], uint32_t op) {
    for (const Shape& s : table)
        if (s.op == op) return &s;
    return nullptr;
}

// A command's fields, from the first one after the channel head.
struct sArgs {
    uint8_t* p;
    template <typename T>
    T at(size_t offset) const {
        return camera_bytes::Arg<T>(p, offset);
    }
    template <typename T>
    void put(size_t offset, T v) {
        camera_bytes::Put(p, offset, v);
    }
    bool flag(size_t offset) const { return p[offset] != 0; }
    // A table the caller lends by address (it waits while it is read).
    const void* address(size_t offset) const { return reinterpret_cast<const void*>(at<uint64_t>(offset)); }
};

// A facade's command: the channel head, then the arguments in their order.
struct sPack {
    uint8_t bytes[algoctl::kChannelHead + 80] = {};
    size_t length = algoctl::kChannelHead;
    explicit sPack(uint64_t channel, bool flag = true) {
        memcpy(bytes, &channel, sizeof channel);
        bytes[8] = flag;
    }
    template <typename T>
    sPack& v(T value) {
        return raw(&value, sizeof value);
    }
    // n bytes from `from`, or n zero bytes for an answer's room.
    sPack& raw(const void* from, size_t n) {
        if (from) memcpy(bytes + length, from, n);
        length += n;
        return *this;
    }
    sPack& address(const void* at) { return v(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(at))); }
};

}  // namespace algocmd
