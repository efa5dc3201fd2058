// The root of the display framework's objects: a heap object with an atomic
// 32-bit reference count, a class record that counts its live and total
// instances, a cast by class record, value equality and a serialization
// hook. The record's address is the class's identity; there is no other
// run-time type information.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <new>

#include "display/runtime/object/qumb_handler.h"
#include "display/runtime/object/qumb_log.h"

struct QumbClassRecord {
    const char* name;
    uint32_t count;            // initialised and not yet freed
    uint32_t totalAllocCount;  // ever initialised
};

class QumbSerialize;

// Declares the class-record members of a framework class.
#define QUMB_DECLARE_CLASS(Name)                          \
public:                                                   \
    static QumbClassRecord* classTypeName();              \
    const QumbClassRecord* getClassType() const override; \
    void* castToClass(const QumbClassRecord* record) override;

// Defines them: the record, and a cast that answers for the class itself
// and then asks its base.
#define QUMB_DEFINE_CLASS(Name, Base)                                                                 \
    QumbClassRecord g_qumb_class_##Name = {#Name, 0, 0};                                              \
    QumbClassRecord* Name::classTypeName() { return &g_qumb_class_##Name; }                           \
    const QumbClassRecord* Name::getClassType() const { return &g_qumb_class_##Name; }                \
    void* Name::castToClass(const QumbClassRecord* record) {                                          \
        return record == &g_qumb_class_##Name ? static_cast<void*>(this) : Base::castToClass(record); \
    }

// The record alone, for a class that writes its own cast (one that also
// answers for an interface it implements).
#define QUMB_DEFINE_CLASS_RECORD(Name)                                      \
    QumbClassRecord g_qumb_class_##Name = {#Name, 0, 0};                    \
    QumbClassRecord* Name::classTypeName() { return &g_qumb_class_##Name; } \
    const QumbClassRecord* Name::getClassType() const { return &g_qumb_class_##Name; }

class QumbMeta {
public:
    virtual ~QumbMeta() = default;
    virtual const QumbClassRecord* getClassType() const;
    virtual void* castToClass(const QumbClassRecord* record);
    static QumbClassRecord* classTypeName();
};

class QumbObject : public virtual QumbMeta {
    QUMB_DECLARE_CLASS(QumbObject)
public:
    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* block);

    virtual bool init();
    virtual bool isEqualTo(const QumbObject* other) const;
    virtual bool serialize(QumbSerialize* serializer) const;
    // The last-reference hook: uncounts the instance; classes release what
    // they own first.
    virtual void free();
    // Adds delta atomically; returns the count before. Reaching 0 runs free
    // and destroys the object.
    virtual int32_t adjustRetainCount(int32_t delta);

    QumbObject* retain() {
        adjustRetainCount(1);
        return this;
    }
    int32_t release() { return adjustRetainCount(-1); }
    int32_t getRetainCount() const { return __atomic_load_n(&references_, __ATOMIC_ACQUIRE); }
    const char* className() const {
        const QumbClassRecord* r = getClassType();
        return r && r->name ? r->name : "Class";
    }

protected:
    QumbObject() = default;
    // Constant objects keep their value where others keep the count.
    int32_t references_ = 1;
};

// The object cast to the record's class, or null.
void* _QumbDynamicCast(const QumbClassRecord* record, const QumbObject* object);

template <class T>
T* qumb_cast(const QumbObject* object) {
    return static_cast<T*>(_QumbDynamicCast(T::classTypeName(), object));
}

// Releases and clears a reference.
template <class T>
void qumb_release(T*& object) {
    if (object) object->release();
    object = nullptr;
}

// Creation: construct with a count of 1, init, or stop the core.
template <class T, class... A>
T* qumb_create(const char* source, A&&... arguments) {
    T* self = new T(static_cast<A&&>(arguments)...);
    QUMB_ASSERT(self && self->init(), source);
    return self;
}

// One instance built in static storage on the first call of the enclosing
// getter, under the run time's one-time guard; never counted, never
// destroyed. Each use site has storage of its own.
#define QUMB_STATIC_OBJECT(T, ...)                          \
    ([]() -> T* {                                           \
        alignas(T) static unsigned char storage[sizeof(T)]; \
        static T* instance = new (storage) T(__VA_ARGS__);  \
        return instance;                                    \
    }())

// I/O vectors.
struct Qumb_iovec {
    void* base;
    size_t length;
};
size_t Qumb_iovec_length(const Qumb_iovec* list, size_t count);
void Qumb_iovec_copyout(void* destination, size_t size, const Qumb_iovec* list, size_t count);
void Qumb_iovec_copy(Qumb_iovec* destination, size_t destination_count, const Qumb_iovec* source, size_t source_count);
