// The relay form: one tag byte and a payload per item, little-endian, no
// alignment; containers write their members depth first in order. One
// writer serves every item; anything it cannot write, or that does not fit,
// fails the whole call.
#include <string.h>

#include "display/framebuffer/object/rly_containers.h"

namespace GLB {

namespace {

enum RelayTag : uint8_t {
    kTagDictionary = 'd',
    kTagArray = 'a',
    kTagString = 's',
    kTagNumber = 'n',
    kTagBoolean = 'b',
};

class RelayWriter {
public:
    RelayWriter(uint8_t* buffer, size_t size) : out_(buffer), left_(size) {}
    size_t written() const { return written_; }

    bool item(const RefCounted* object, unsigned depth) {
        if (!object) return false;
        switch (object->getType()) {
            case fourcc("RLBO"):
                return tag(kTagBoolean) && word(static_cast<const RlyBoolean*>(object)->value() ? 1 : 0, 1);
            case fourcc("RLNU"): return tag(kTagNumber) && word(static_cast<const RlyNumber*>(object)->value(), 8);
            case fourcc("RLST"): {
                auto* string = static_cast<const RlyString*>(object);
                return text(string->characters(), string->length());
            }
            case fourcc("RLAR"):
                return depth < kRelayMaxDepth && array(static_cast<const RlyArray*>(object), depth + 1);
            case fourcc("RLDI"):
                return depth < kRelayMaxDepth && dictionary(static_cast<const RlyDictionary*>(object), depth + 1);
            default: return false;
        }
    }

    bool array(const RlyArray* array, unsigned depth) {
        if (!tag(kTagArray) || !word(array->count(), 4)) return false;
        for (uint32_t i = 0; i < array->count(); i++)
            if (!item(array->objectAt(i), depth)) return false;
        return true;
    }

    bool dictionary(const RlyDictionary* dictionary, unsigned depth) {
        if (!tag(kTagDictionary) || !word(dictionary->count(), 4)) return false;
        for (uint32_t i = 0; i < dictionary->count(); i++) {
            const RlyDictionary::Entry* entry = dictionary->entryAt(i);
            if (!text(entry->key, entry->keyLength) || !item(entry->object, depth)) return false;
        }
        return true;
    }

private:
    bool tag(uint8_t value) { return bytes(&value, 1); }

    bool word(uint64_t value, size_t size) {
        uint8_t little[8];
        for (size_t i = 0; i < size; i++) little[i] = uint8_t(value >> (8 * i));
        return bytes(little, size);
    }

    // 's', the u32 length, the characters and a 0 byte.
    bool text(const char* characters, uint64_t length) {
        if (length > UINT32_MAX || length + 6 > left_) return false;
        return tag(kTagString) && word(length, 4) && bytes(characters, size_t(length)) && bytes("", 1);
    }

    bool bytes(const void* from, size_t size) {
        if (size > left_) return false;
        memcpy(out_, from, size);
        out_ += size;
        left_ -= size;
        written_ += size;
        return true;
    }

    uint8_t* out_;
    size_t left_;
    size_t written_ = 0;
};

size_t finish(const RelayWriter& writer, bool ok) { return ok ? writer.written() : 0; }

}  // namespace

size_t serializeDictionary(uint8_t* buffer, size_t size, const RlyDictionary* dictionary) {
    if (!buffer || !dictionary) return 0;
    RelayWriter writer(buffer, size);
    return finish(writer, writer.dictionary(dictionary, 1));
}

size_t serializeArray(uint8_t* buffer, size_t size, const RlyArray* array) {
    if (!buffer || !array) return 0;
    RelayWriter writer(buffer, size);
    return finish(writer, writer.array(array, 1));
}

}  // namespace GLB
