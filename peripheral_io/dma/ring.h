// A fixed ring of pointers with a write and a read index: empty when they
// are equal, full when advancing the write index would make them equal, so
// N slots hold N - 1 entries. One producer and one consumer; the indices are
// read fresh on every call, so a ring may be shared between the service
// thread and a shim interrupt (one side writing, the other reading).
#pragma once
#include <stdint.h>

namespace vorio {

template <typename T, uint32_t N>
class Ring {
public:
    bool empty() const { return load(writeIndex) == load(readIndex); }
    bool full() const { return advance(load(writeIndex)) == load(readIndex); }
    uint32_t count() const { return (load(writeIndex) + N - load(readIndex)) % N; }

    // False (nothing stored) when full.
    bool push(T* item) {
        uint32_t w = load(writeIndex);
        if (advance(w) == load(readIndex)) return false;
        slots[w] = item;
        __atomic_store_n(&writeIndex, advance(w), __ATOMIC_RELEASE);
        return true;
    }
    // The oldest entry, or null when empty.
    T* pop() {
        uint32_t r = load(readIndex);
        if (r == load(writeIndex)) return nullptr;
        T* item = slots[r];
        __atomic_store_n(&readIndex, advance(r), __ATOMIC_RELEASE);
        return item;
    }
    T* peek() const { return empty() ? nullptr : slots[load(readIndex)]; }
    // Entry `i` counted from the oldest (i < count()).
    T* at(uint32_t i) const { return slots[(load(readIndex) + i) % N]; }
    // The newest entry taken back (the producer side's undo), or null.
    T* popNewest() {
        uint32_t w = load(writeIndex);
        if (w == load(readIndex)) return nullptr;
        uint32_t previous = (w + N - 1) % N;
        __atomic_store_n(&writeIndex, previous, __ATOMIC_RELEASE);
        return slots[previous];
    }

    T* slots[N] = {};
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;

private:
    static uint32_t advance(uint32_t i) { return (i + 1) % N; }
    static uint32_t load(const uint32_t& i) { return __atomic_load_n(&i, __ATOMIC_ACQUIRE); }
};

}  // namespace vorio
