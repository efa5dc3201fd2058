/*
 * Implements shared ownership, class identity and instance counting for the framework's objects,
 * plus helpers for I/O vectors. An object starts with one reference and is counted by init; the
 * release that reaches zero calls free to uncount it and then deletes it. Casts compare record
 * addresses through the virtual castToClass.
 */
#include "display/runtime/object/qumb_object.h"

#include <stdlib.h>
#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"

namespace {
constexpr const char* kSource = "QumbObject";
QumbClassRecord g_qumb_class_QumbMeta = {"QumbMeta", 0, 0};
}  // namespace

QumbClassRecord* QumbMeta::classTypeName() { return &g_qumb_class_QumbMeta; }
const QumbClassRecord* QumbMeta::getClassType() const { return &g_qumb_class_QumbMeta; }
void* QumbMeta::castToClass(const QumbClassRecord* record) { return record == &g_qumb_class_QumbMeta ? this : nullptr; }

QumbClassRecord g_qumb_class_QumbObject = {"QumbObject", 0, 0};
QumbClassRecord* QumbObject::classTypeName() { return &g_qumb_class_QumbObject; }
const QumbClassRecord* QumbObject::getClassType() const { return &g_qumb_class_QumbObject; }

// A class without a cast of its own answers for its most derived record.
void* QumbObject::castToClass(const QumbClassRecord* record) {
    if (record == &g_qumb_class_QumbObject) return this;
    QumbMeta* meta = this;
    return meta->getClassType() == record ? static_cast<void*>(this) : nullptr;
}

void* QumbObject::operator new(size_t size) {
    // Zeroed memory comes from calloc, so the matching operator delete must use the C free.
    void* p = calloc(1, size);
    QUMB_ASSERT(__null != p, kSource);
    return p;
}

void QumbObject::operator delete(void* block) { ::free(block); }

bool QumbObject::init() {
    // The virtual call finds the most derived class's record. Run this once per object, because
    // free takes back one count; the total is never lowered.
    QumbClassRecord* record = const_cast<QumbClassRecord*>(getClassType());
    record->count++;
    record->totalAllocCount++;
    return true;
}

bool QumbObject::isEqualTo(const QumbObject* other) const { return other == this; }

bool QumbObject::serialize(QumbSerialize* serializer) const { return serializer->serialize(this); }

void QumbObject::free() { const_cast<QumbClassRecord*>(getClassType())->count--; }

int32_t QumbObject::adjustRetainCount(int32_t delta) {
    int32_t before = __atomic_fetch_add(&references_, delta, __ATOMIC_ACQ_REL);
    // The assertion prints its expression, so this local's name appears in the abort text.
    int32_t reference_count = before;
    QUMB_ASSERT(reference_count != 0, kSource);
    // With a count of 1 and delta -1, free runs while the derived object is still whole. After the
    // delete, only the local is read.
    if (before + delta == 0) {
        free();
        delete this;
    }
    return before;
}

void* _QumbDynamicCast(const QumbClassRecord* record, const QumbObject* object) {
    if (!object) return nullptr;
    QumbMeta* meta = const_cast<QumbObject*>(object);
    return meta->castToClass(record);
}

size_t Qumb_iovec_length(const Qumb_iovec* list, size_t count) {
    size_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += list[i].length;
    return sum;
}

void Qumb_iovec_copyout(void* destination, size_t size, const Qumb_iovec* list, size_t count) {
    // The total is checked before the first byte is written: pieces of 4 and 8 fit a size of 12,
    // while 11 stops the core.
    size_t vec_length = Qumb_iovec_length(list, count);
    QUMB_ASSERT_VALUES(vec_length <= size, kSource, vec_length, size);
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i) {
        memcpy(out, list[i].base, list[i].length);
        out += list[i].length;
    }
}

void Qumb_iovec_copy(Qumb_iovec* destination, size_t destination_count, const Qumb_iovec* source, size_t source_count) {
    // Too short a destination is left untouched. Otherwise only the descriptors are copied, so
    // both lists point at the same buffers.
    if (destination_count < source_count) {
        qumb_check_failed(kSource, __LINE__);
        return;
    }
    for (size_t i = 0; i < source_count; ++i) destination[i] = source[i];
}
