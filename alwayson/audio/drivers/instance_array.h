// Fixed storage for a family of driver instances that differ only in their
// constructor's arguments ('ltf0'..'lt12' and the like): each is built in
// place, in the order the owner chooses (construction is registration).
// The instances live for the whole run, as the static driver objects do:
// nothing destroys them (their destructors would take kernel locks, which
// the host's exit handlers cannot).
#pragma once
#include <stddef.h>

#include <new>
#include <utility>

namespace af {

template <typename T, size_t N>
class InstanceArray {
public:
    InstanceArray() = default;
    InstanceArray(const InstanceArray&) = delete;
    InstanceArray& operator=(const InstanceArray&) = delete;
    ~InstanceArray() = default;

    template <typename... Args>
    T& emplace(size_t i, Args&&... args) {
        T* t = new (&mStorage[i]) T(std::forward<Args>(args)...);
        mBuilt[i] = true;
        return *t;
    }
    T& operator[](size_t i) { return *get(i); }
    bool built(size_t i) const { return i < N && mBuilt[i]; }
    static constexpr size_t size() { return N; }

private:
    T* get(size_t i) { return std::launder(reinterpret_cast<T*>(&mStorage[i])); }
    struct alignas(T) Slot {
        unsigned char bytes[sizeof(T)];
    };
    Slot mStorage[N];
    bool mBuilt[N] = {};
};

}  // namespace af
