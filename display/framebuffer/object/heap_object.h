// The base of display-layer objects that are not reference counted: they
// too live on the firmware heap wherever they are created (a test body
// included), since the firmware deletes them there.
#pragma once
#include <stddef.h>

namespace GLB {

struct HeapObject {
    static void* operator new(size_t size);
    static void operator delete(void* object);
};

}  // namespace GLB
