// Relay containers: the values and replies the display layer carries to the
// host. Arrays and dictionaries hold one reference to each member and grow by
// ten slots at a time; dictionaries own copies of their keys. Containers are
// not locked: one workloop builds and reads them at a time.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"

class QumbArray;
class QumbDictionary;
class QumbObject;

class RlyBoolean : public GLB::RefCounted {
public:
    static RlyBoolean* withValue(bool value);
    uint32_t getType() const override { return GLB::fourcc("RLBO"); }
    bool value() const { return value_ != 0; }

private:
    uint8_t value_ = 0;
};

class RlyString : public GLB::RefCounted {
public:
    static RlyString* withCString(const char* characters);
    uint32_t getType() const override { return GLB::fourcc("RLST"); }
    void free() override;
    const char* characters() const { return characters_; }
    uint64_t length() const { return length_; }

private:
    char* characters_ = nullptr;
    uint64_t length_ = 0;
};

class RlyNumber : public GLB::RefCounted {
public:
    // Below 64 bits only the low `bits` bits of the value are kept.
    static RlyNumber* withNumber(uint64_t value, uint32_t bits);
    uint32_t getType() const override { return GLB::fourcc("RLNU"); }
    uint64_t value() const { return value_; }
    uint32_t bits() const { return bits_; }

private:
    uint32_t bits_ = 0;
    uint64_t value_ = 0;
};

class RlyArray : public GLB::RefCounted {
public:
    static RlyArray* withCapacity(uint32_t capacity);
    // The framework array's numbers, strings and containers, in order.
    static RlyArray* withQumbArray(const QumbArray* array);
    uint32_t getType() const override { return GLB::fourcc("RLAR"); }
    void free() override;
    // Retains the object; false when it cannot grow (or would hold itself).
    bool setObject(GLB::RefCounted* object);
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    GLB::RefCounted* objectAt(uint32_t index) const { return index < count_ ? objects_[index] : nullptr; }

private:
    friend struct RlyConvert;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    GLB::RefCounted** objects_ = nullptr;
};

class RlyDictionary : public GLB::RefCounted {
public:
    struct Entry {
        char* key;
        uint64_t keyLength;
        GLB::RefCounted* object;
    };
    static RlyDictionary* withCapacity(uint32_t capacity);
    // The framework dictionary's entries with string keys and values that convert.
    static RlyDictionary* withQumbDictionary(const QumbDictionary* dictionary);
    uint32_t getType() const override { return GLB::fourcc("RLDI"); }
    void free() override;
    // Copies the key's `keyLength` characters and retains the object.
    bool setObject(const char* key, uint64_t keyLength, GLB::RefCounted* object);
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    const Entry* entryAt(uint32_t index) const { return index < count_ ? &entries_[index] : nullptr; }
    // The first entry of that key, not retained.
    GLB::RefCounted* getObject(const char* key) const;

private:
    friend struct RlyConvert;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    Entry* entries_ = nullptr;
};

namespace GLB {

// Containers nest at most this deep, in conversion and serialization: both
// recurse on the calling workloop's stack.
constexpr unsigned kRelayMaxDepth = 32;

// The relay form of a container: the bytes written, 0 when anything does not
// fit or cannot be written (the buffer is then partly written).
size_t serializeDictionary(uint8_t* buffer, size_t size, const RlyDictionary* dictionary);
size_t serializeArray(uint8_t* buffer, size_t size, const RlyArray* array);

}  // namespace GLB
