#include "display/framebuffer/object/rly_containers.h"

#include <stdlib.h>
#include <string.h>

#include <new>

namespace {

constexpr uint32_t kGrowth = 10;

// A new container with one reference, initialised; null when that fails.
template <class T>
T* make() {
    T* object = new T();
    if (object->init()) return object;
    delete object;
    return nullptr;
}

// Storage of `capacity + 10` slots holding the first `count` of `old`.
template <class T>
T* grow(T* old, uint32_t count, uint32_t capacity) {
    auto* slots = static_cast<T*>(malloc(sizeof(T) * (size_t(capacity) + kGrowth)));
    if (!slots) return nullptr;
    if (count) memcpy(slots, old, sizeof(T) * count);
    ::free(old);
    return slots;
}

}  // namespace

RlyBoolean* RlyBoolean::withValue(bool value) {
    RlyBoolean* object = make<RlyBoolean>();
    if (object) object->value_ = value ? 1 : 0;
    return object;
}

RlyString* RlyString::withCString(const char* characters) {
    size_t length = strlen(characters);
    auto* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, characters, length + 1);
    RlyString* object = make<RlyString>();
    if (!object) {
        ::free(copy);
        return nullptr;
    }
    object->characters_ = copy;
    object->length_ = length;
    return object;
}

void RlyString::free() {
    ::free(characters_);
    characters_ = nullptr;
    RefCounted::free();
}

RlyNumber* RlyNumber::withNumber(uint64_t value, uint32_t bits) {
    RlyNumber* object = make<RlyNumber>();
    if (!object) return nullptr;
    object->bits_ = bits;
    object->value_ = bits < 64 ? value & ((uint64_t(1) << bits) - 1) : value;
    return object;
}

RlyArray* RlyArray::withCapacity(uint32_t capacity) {
    RlyArray* object = make<RlyArray>();
    if (!object || capacity == 0) return object;
    object->objects_ = static_cast<GLB::RefCounted**>(calloc(capacity, sizeof(GLB::RefCounted*)));
    if (object->objects_) object->capacity_ = capacity;
    return object;
}

void RlyArray::free() {
    for (uint32_t i = 0; i < count_; i++) objects_[i]->release();
    ::free(objects_);
    objects_ = nullptr;
    count_ = capacity_ = 0;
    RefCounted::free();
}

bool RlyArray::setObject(GLB::RefCounted* object) {
    if (!object || object == this) return false;
    if (!objects_ || count_ == capacity_) {
        if (capacity_ > UINT32_MAX - kGrowth) return false;
        GLB::RefCounted** slots = grow(objects_, count_, capacity_);
        if (!slots) return false;
        objects_ = slots;
        capacity_ += kGrowth;
    }
    object->retain();
    objects_[count_++] = object;
    return true;
}

RlyDictionary* RlyDictionary::withCapacity(uint32_t capacity) {
    RlyDictionary* object = make<RlyDictionary>();
    if (!object || capacity == 0) return object;
    object->entries_ = static_cast<Entry*>(calloc(capacity, sizeof(Entry)));
    if (object->entries_) object->capacity_ = capacity;
    return object;
}

void RlyDictionary::free() {
    for (uint32_t i = 0; i < count_; i++) {
        ::free(entries_[i].key);
        entries_[i].object->release();
    }
    ::free(entries_);
    entries_ = nullptr;
    count_ = capacity_ = 0;
    RefCounted::free();
}

bool RlyDictionary::setObject(const char* key, uint64_t keyLength, GLB::RefCounted* object) {
    if (!key || !object || object == this || keyLength >= SIZE_MAX) return false;
    auto* copy = static_cast<char*>(malloc(size_t(keyLength) + 1));
    if (!copy) return false;
    if (!entries_ || count_ == capacity_) {
        Entry* slots = capacity_ > UINT32_MAX - kGrowth ? nullptr : grow(entries_, count_, capacity_);
        if (!slots) {
            ::free(copy);
            return false;
        }
        entries_ = slots;
        capacity_ += kGrowth;
    }
    memcpy(copy, key, size_t(keyLength));
    copy[keyLength] = 0;
    object->retain();
    entries_[count_++] = Entry{copy, keyLength, object};
    return true;
}

GLB::RefCounted* RlyDictionary::getObject(const char* key) const {
    for (uint32_t i = 0; i < count_; i++)
        if (strcmp(entries_[i].key, key) == 0) return entries_[i].object;
    return nullptr;
}
