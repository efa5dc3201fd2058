#include "framework/object/dbg_base.h"

#include "framework/heap/ruz_heap.h"

int CDbgBase::DbgLevelSet(int level) {
    int previous = mDbgLevel;
    mDbgLevel = level;
    return previous;
}

unsigned long long CDbgBase::SpecialFn(unsigned long long, unsigned long long, unsigned long long, unsigned long long) {
    return 0;
}

void* CDbgBase::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void CDbgBase::operator delete(void* pointer) { _ruzFree(pointer); }
