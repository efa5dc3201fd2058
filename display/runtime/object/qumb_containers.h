// The containers: an ordered dictionary whose keys match by value equality,
// and an ordered array. Both retain what they hold; lookups are linear
// walks in insertion order.
#pragma once
#include <functional>

#include "display/runtime/object/qumb_values.h"

class QumbDictionary : public QumbObject {
    QUMB_DECLARE_CLASS(QumbDictionary)
public:
    struct Entry {
        QumbObject* key;
        QumbObject* value;
    };
    static QumbDictionary* create();
    static QumbDictionary* create(uint32_t capacity);
    static QumbDictionary* withCapacity(uint32_t capacity) { return create(capacity); }
    // From `count` {key, value} pairs, added in order.
    static QumbDictionary* create(const Entry* objects, uint32_t count);
    static QumbDictionary* create(const QumbDictionary* other);

    // Replaces the value of an equal key (keeping the stored key) or appends.
    void setObject(const QumbObject* key, const QumbObject* value);
    void setObject(const char* key, const QumbObject* value);
    QumbObject* getObject(const QumbObject* key) const;
    QumbObject* getObject(const char* key) const;
    QumbObject* copyObject(const QumbObject* key) const;
    void removeObject(const QumbObject* key);
    uint32_t getCount() const { return uint32_t(end_ - first_); }
    const Entry& entry(uint32_t index) const { return first_[index]; }
    void flushCollection();
    // Stops after the first call that answers true.
    void iterateObjects(const std::function<bool(QumbObject* key, QumbObject* value)>& function) const;
    void reserve(uint32_t capacity);

    bool isEqualTo(const QumbObject* other) const override;
    bool serialize(QumbSerialize* serializer) const override;
    ~QumbDictionary() override;

protected:
    QumbDictionary() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    Entry* find(const QumbObject* key) const;
    Entry* first_ = nullptr;
    Entry* end_ = nullptr;
    Entry* storage_end_ = nullptr;
};

class QumbArray : public QumbObject {
    QUMB_DECLARE_CLASS(QumbArray)
public:
    static QumbArray* create();
    static QumbArray* create(uint32_t capacity);
    static QumbArray* create(const QumbArray* other);

    void addObject(const QumbObject* object);
    void prependObject(const QumbObject* object);
    uint32_t getCount() const { return uint32_t(end_ - first_); }
    QumbObject* getObject(uint32_t index) const { return first_[index]; }
    void removeObject(uint32_t index);
    // By identity; an absent object changes nothing.
    void removeObject(const QumbObject* object);
    bool containsObject(const QumbObject* object) const;
    // By identity.
    bool containsIdentical(const QumbObject* object) const;
    int32_t indexOfIdentical(const QumbObject* object) const;
    void iterateObjects(const std::function<bool(QumbObject* object)>& function) const;
    void flushCollection();
    void reserve(uint32_t capacity);

    bool isEqualTo(const QumbObject* other) const override;
    bool serialize(QumbSerialize* serializer) const override;
    void free() override;
    ~QumbArray() override;

protected:
    QumbArray() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    void grow_for_one();
    QumbObject** first_ = nullptr;
    QumbObject** end_ = nullptr;
    QumbObject** storage_end_ = nullptr;
};
