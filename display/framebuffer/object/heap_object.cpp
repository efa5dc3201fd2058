#include "display/framebuffer/object/heap_object.h"

#include <new>

namespace GLB {

void* HeapObject::operator new(size_t size) { return ::operator new(size); }
void HeapObject::operator delete(void* object) { ::operator delete(object); }

}  // namespace GLB
