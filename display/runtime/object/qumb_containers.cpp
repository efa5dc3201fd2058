/*
 * Keeps retained object pointers in contiguous heap storage, as key and value pairs or as single
 * pointers. Both containers share one layout: first_ to end_ holds the live elements, end_ to
 * storage_end_ is spare room, and three null pointers make an empty container that owns no
 * storage. Adding an element takes its references first, then grows through reserve and regrow if
 * end_ has met storage_end_. Removal shrinks the live range before it releases, so code run by a
 * release finds the container consistent. Nothing here locks, so concurrent changes need ordering
 * by the caller.
 */
#include "display/runtime/object/qumb_containers.h"

#include <stdlib.h>
#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(QumbDictionary, QumbObject)
QUMB_DEFINE_CLASS(QumbArray, QumbObject)

namespace {

constexpr const char* kDictionarySource = "QumbDictionary";
constexpr const char* kArraySource = "QumbArray";

// Moves `count` elements into storage of `capacity`; the heap running out
// here stops the core, as the run time's array allocation does.
template <class T>
T* regrow(T* first, uint32_t count, uint32_t capacity, const char* source) {
    auto* storage = static_cast<T*>(malloc(sizeof(T) * capacity));
    QUMB_ASSERT(storage != nullptr, source);
    // The guard covers the first growth, when first is null and there is nothing to copy. Elements
    // move as raw bytes, so their reference counts stay unchanged.
    if (count) memcpy(storage, first, sizeof(T) * count);
    ::free(first);
    return storage;
}

// Doubles, but leaves room for at least one more element. Capacity 0 doubles to 0, so count + 1
// gives 1; a full 1 then gives 2, and a full 5 gives 10.
uint32_t grown_capacity(uint32_t capacity, uint32_t count) {
    uint32_t doubled = capacity * 2;
    return doubled > count + 1 ? doubled : count + 1;
}

}  // namespace

// ---- dictionary ----

QumbDictionary* QumbDictionary::create() { return qumb_create<QumbDictionary>(kDictionarySource); }

QumbDictionary* QumbDictionary::create(uint32_t capacity) {
    QumbDictionary* d = create();
    d->reserve(capacity);
    return d;
}

QumbDictionary* QumbDictionary::create(const Entry* objects, uint32_t count) {
    // Going through setObject folds a repeated key into one entry with its last value, so the
    // result can hold fewer than count entries.
    QumbDictionary* d = create(count);
    for (uint32_t i = 0; i < count; ++i) d->setObject(objects[i].key, objects[i].value);
    return d;
}

QumbDictionary* QumbDictionary::create(const QumbDictionary* other) {
    // Reserving the full count lets the loop append without a room check. The source's keys are
    // already distinct, so no lookup is needed either.
    QumbDictionary* d = create(other->getCount());
    for (Entry* e = other->first_; e != other->end_; ++e) {
        e->key->retain();
        e->value->retain();
        *d->end_++ = *e;
    }
    return d;
}

// Never shrinks. A larger request moves the entries, so pointers from find and references from
// entry() go stale.
void QumbDictionary::reserve(uint32_t capacity) {
    uint32_t count = getCount();
    if (capacity <= uint32_t(storage_end_ - first_)) return;
    first_ = regrow(first_, count, capacity, kDictionarySource);
    end_ = first_ + count;
    storage_end_ = first_ + capacity;
}

QumbDictionary::Entry* QumbDictionary::find(const QumbObject* key) const {
    for (Entry* e = first_; e != end_; ++e)
        if (e->key->isEqualTo(key)) return e;
    return nullptr;
}

void QumbDictionary::setObject(const QumbObject* key, const QumbObject* value) {
    // Both are retained before anything is released, so storing the value already held under this
    // key cannot drop its last reference midway.
    QumbObject* k = const_cast<QumbObject*>(key)->retain();
    QumbObject* v = const_cast<QumbObject*>(value)->retain();
    if (Entry* e = find(k)) {
        // The stored key stays, so the reference just taken on the new one is handed back.
        k->release();
        e->value->release();
        e->value = v;
        return;
    }
    if (end_ == storage_end_) {
        uint32_t count = getCount();
        reserve(grown_capacity(uint32_t(storage_end_ - first_), count));
    }
    *end_++ = Entry{k, v};
}

void QumbDictionary::setObject(const char* key, const QumbObject* value) {
    QumbString* k = QumbString::withCString(key);
    // An appended key gets its own reference inside this call, so the creation reference is
    // dropped either way.
    setObject(k, value);
    k->release();
}

QumbObject* QumbDictionary::getObject(const QumbObject* key) const {
    Entry* e = find(key);
    return e ? e->value : nullptr;
}

QumbObject* QumbDictionary::getObject(const char* key) const {
    QumbString* k = QumbString::withCStringNoCopy(key);
    QumbObject* value = getObject(k);
    // The temporary key serves only the lookup. The result is borrowed from the dictionary, with
    // no reference added for the caller.
    k->release();
    return value;
}

// Unlike getObject, a found value comes back with an extra reference that the caller must release.
QumbObject* QumbDictionary::copyObject(const QumbObject* key) const {
    QumbObject* value = getObject(key);
    return value ? value->retain() : nullptr;
}

void QumbDictionary::removeObject(const QumbObject* key) {
    Entry* e = find(key);
    if (!e) return;
    // The pair is copied out because memmove overwrites its slot; removing index 1 of 4 moves two
    // entries down.
    Entry gone = *e;
    memmove(e, e + 1, sizeof(Entry) * size_t(end_ - e - 1));
    --end_;
    gone.key->release();
    gone.value->release();
}

void QumbDictionary::flushCollection() {
    Entry* first = first_;
    Entry* end = end_;
    // The count reads zero before the first release, while the saved bounds still cover the old
    // entries. The storage is kept for reuse.
    end_ = first_;
    for (Entry* e = first; e != end; ++e) {
        e->key->release();
        e->value->release();
    }
}

// The callback must not add or remove entries, since the walk holds a raw pointer into storage
// that growth would free.
void QumbDictionary::iterateObjects(const std::function<bool(QumbObject*, QumbObject*)>& function) const {
    for (Entry* e = first_; e != end_; ++e)
        if (function(e->key, e->value)) return;
}

bool QumbDictionary::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* d = qumb_cast<QumbDictionary>(other);
    if (!d || d->getCount() != getCount()) return false;
    // Order does not matter: with equal counts and distinct keys, looking up this side's keys in
    // the other is enough.
    for (Entry* e = first_; e != end_; ++e) {
        QumbObject* theirs = d->getObject(e->key);
        if (!theirs || !theirs->isEqualTo(e->value)) return false;
    }
    return true;
}

bool QumbDictionary::serialize(QumbSerialize* serializer) const { return serializer->serialize(this); }

QumbDictionary::~QumbDictionary() {
    // The storage goes after the references it holds. The global free needs its :: because the
    // plain name would find the inherited member.
    flushCollection();
    ::free(first_);
}

// ---- array ----

QumbArray* QumbArray::create() { return qumb_create<QumbArray>(kArraySource); }

QumbArray* QumbArray::create(uint32_t capacity) {
    QumbArray* a = create();
    a->reserve(capacity);
    return a;
}

QumbArray* QumbArray::create(const QumbArray* other) {
    QumbArray* a = create(other->getCount());
    for (QumbObject** o = other->first_; o != other->end_; ++o) *a->end_++ = (*o)->retain();
    return a;
}

void QumbArray::reserve(uint32_t capacity) {
    uint32_t count = getCount();
    if (capacity <= uint32_t(storage_end_ - first_)) return;
    first_ = regrow(first_, count, capacity, kArraySource);
    end_ = first_ + count;
    storage_end_ = first_ + capacity;
}

void QumbArray::grow_for_one() {
    if (end_ != storage_end_) return;
    reserve(grown_capacity(uint32_t(storage_end_ - first_), getCount()));
}

void QumbArray::addObject(const QumbObject* object) {
    QumbObject* o = const_cast<QumbObject*>(object)->retain();
    grow_for_one();
    *end_++ = o;
}

void QumbArray::prependObject(const QumbObject* object) {
    QumbObject* o = const_cast<QumbObject*>(object)->retain();
    // Must precede the shift: it may replace first_, and it provides the slot past the old end
    // that memmove writes into.
    grow_for_one();
    memmove(first_ + 1, first_, sizeof(QumbObject*) * getCount());
    *first_ = o;
    ++end_;
}

void QumbArray::removeObject(uint32_t index) {
    QumbObject* gone = first_[index];
    // Requires index < getCount(). With three elements, index 0 shifts two pointers and index 2
    // shifts none.
    memmove(first_ + index, first_ + index + 1, sizeof(QumbObject*) * (getCount() - index - 1));
    --end_;
    gone->release();
}

int32_t QumbArray::indexOfIdentical(const QumbObject* object) const {
    for (QumbObject** o = first_; o != end_; ++o)
        if (*o == object) return int32_t(o - first_);
    return -1;
}

bool QumbArray::containsIdentical(const QumbObject* object) const { return indexOfIdentical(object) >= 0; }

void QumbArray::removeObject(const QumbObject* object) {
    // If the same object was added more than once, only its first occurrence is removed.
    int32_t index = indexOfIdentical(object);
    if (index >= 0) {
        removeObject(uint32_t(index));
        return;
    }
    QUMB_DEBUG(kArraySource, "[Qumb][%s:%p] cannot remove [%s:%p]", className(), this,
               object ? object->className() : "Class", object);
}

bool QumbArray::containsObject(const QumbObject* object) const {
    for (QumbObject** o = first_; o != end_; ++o)
        if ((*o)->isEqualTo(object)) return true;
    return false;
}

void QumbArray::iterateObjects(const std::function<bool(QumbObject*)>& function) const {
    for (QumbObject** o = first_; o != end_; ++o)
        if (function(*o)) return;
}

void QumbArray::flushCollection() {
    QumbObject** first = first_;
    QumbObject** end = end_;
    end_ = first_;
    for (QumbObject** o = first; o != end; ++o) (*o)->release();
}

bool QumbArray::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* a = qumb_cast<QumbArray>(other);
    if (!a || a->getCount() != getCount()) return false;
    // Unlike the dictionary's comparison, this one is positional, so the same elements in another
    // order are unequal.
    for (uint32_t i = 0; i < getCount(); ++i)
        if (!a->getObject(i)->isEqualTo(first_[i])) return false;
    return true;
}

bool QumbArray::serialize(QumbSerialize* serializer) const { return serializer->serialize(this); }

// Runs on the last reference, while the object is still whole; the base then uncounts it. The
// destructor's flush normally finds an empty range afterwards.
void QumbArray::free() {
    flushCollection();
    QumbObject::free();
}

QumbArray::~QumbArray() {
    flushCollection();
    ::free(first_);
}
