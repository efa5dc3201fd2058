// The 3A filters' per-channel objects live on the firmware heap, made in
// place; one end for all of them.
#pragma once
#include <stddef.h>

#include "framework/heap/ruz_heap.h"

namespace filters3a {

// Ends and frees every object of the array, leaving null behind.
template <class T, size_t N>
void DestroyEach(T* (&objects)[N]) {
    for (T*& o : objects) {
        if (!o) continue;
        o->~T();
        _ruzFree(o);
        o = nullptr;
    }
}

}  // namespace filters3a
