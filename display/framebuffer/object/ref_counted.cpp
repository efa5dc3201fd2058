#include "display/framebuffer/object/ref_counted.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/workloop/glb_lock.h"

namespace GLB {

namespace {

RefCounted::TypeRecord g_records[RefCounted::kTypeRecords];
uint32_t g_untyped;
Lock* g_records_lock;

void record_untyped(bool increment) {
    if (increment) {
        __atomic_add_fetch(&g_untyped, 1, __ATOMIC_ACQ_REL);
        return;
    }
    uint32_t count = __atomic_load_n(&g_untyped, __ATOMIC_ACQUIRE);
    do {
        if (count == 0) ZIV_abort("RefCounted: records count underflow for unknown type");
    } while (!__atomic_compare_exchange_n(&g_untyped, &count, count - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
}

void count_up(RefCounted::TypeRecord& entry) {
    entry.live++;
    if (entry.live > entry.highest) entry.highest = entry.live;
}

void record_typed(uint32_t type, bool increment) {
    for (RefCounted::TypeRecord& entry : g_records) {
        if (entry.type == type) {
            if (increment) {
                count_up(entry);
            } else {
                if (entry.live == 0) ZIV_abort("RefCounted: records count undeflow for type '%s'", FourCC(type).text);
                entry.live--;
            }
            return;
        }
        if (entry.type == 0) {
            if (!increment) ZIV_abort("RefCounted: decrementing type never incremented '%s'", FourCC(type).text);
            entry.type = type;
            count_up(entry);
            return;
        }
    }
    ZIV_abort("RefCounted: records overflow");
}

}  // namespace

FourCC::FourCC(uint32_t code) {
    for (int i = 0; i < 4; i++) text[i] = char(code >> (24 - 8 * i));
    text[4] = 0;
}

void* RefCounted::operator new(size_t size) { return ::operator new(size); }

void RefCounted::operator delete(void* object) { ::operator delete(object); }

void RefCounted::retain() { __atomic_add_fetch(&references_, 1, __ATOMIC_ACQ_REL); }

void RefCounted::release() {
    uint32_t before = __atomic_fetch_sub(&references_, 1, __ATOMIC_ACQ_REL);
    if (before == 0) ZIV_abort("RefCounted: reference count underflow");
    if (before != 1) return;
    free();
    delete this;
}

bool RefCounted::init() {
    type_ = getType();
    record(type_, true);
    return true;
}

void RefCounted::free() { record(type_, false); }

void RefCounted::record(uint32_t type, bool increment) {
    if (type == 0) {
        record_untyped(increment);
        return;
    }
    Lock* lock = g_records_lock;
    if (lock) lock->lock();
    record_typed(type, increment);
    if (lock) lock->unlock();
}

const RefCounted::TypeRecord* RefCounted::typeRecord(uint32_t type) {
    for (const TypeRecord& entry : g_records)
        if (entry.type == type && type != 0) return &entry;
    return nullptr;
}

uint32_t RefCounted::untypedLive() { return __atomic_load_n(&g_untyped, __ATOMIC_ACQUIRE); }

void RefCounted::setRecordsLock(Lock* lock) { g_records_lock = lock; }

void RefCounted::resetRecordsForTesting() {
    for (TypeRecord& entry : g_records) entry = TypeRecord{};
    g_untyped = 0;
    g_records_lock = nullptr;
}

}  // namespace GLB
