// Conversion of framework containers into relay containers. Numbers, strings
// and containers convert; booleans, data and everything else convert to
// nothing and are skipped. A tree deeper than the relay depth is cut there.
#include <string.h>

#include "display/framebuffer/object/rly_containers.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"

struct RlyConvert {
    static GLB::RefCounted* object(const QumbObject* from, unsigned depth);
    static RlyArray* array(const QumbArray* from, unsigned depth);
    static RlyDictionary* dictionary(const QumbDictionary* from, unsigned depth);
};

GLB::RefCounted* RlyConvert::object(const QumbObject* from, unsigned depth) {
    if (!from || from == QumbTrueValue() || from == QumbFalseValue()) return nullptr;
    if (auto* number = qumb_cast<QumbNumber>(from)) return RlyNumber::withNumber(number->getValue(), 64);
    if (auto* string = qumb_cast<QumbString>(from)) return RlyString::withCString(string->getCStringNoCopy());
    if (depth >= GLB::kRelayMaxDepth) return nullptr;
    if (auto* nested = qumb_cast<QumbDictionary>(from)) return dictionary(nested, depth + 1);
    if (auto* nested = qumb_cast<QumbArray>(from)) return array(nested, depth + 1);
    return nullptr;
}

RlyArray* RlyConvert::array(const QumbArray* from, unsigned depth) {
    RlyArray* to = RlyArray::withCapacity(from->getCount());
    if (!to) return nullptr;
    for (uint32_t i = 0; i < from->getCount(); i++) {
        GLB::RefCounted* member = object(from->getObject(i), depth);
        if (!member) continue;
        to->setObject(member);
        member->release();
    }
    return to;
}

RlyDictionary* RlyConvert::dictionary(const QumbDictionary* from, unsigned depth) {
    RlyDictionary* to = RlyDictionary::withCapacity(from->getCount());
    if (!to) return nullptr;
    from->iterateObjects([&](QumbObject* key, QumbObject* value) {
        auto* name = qumb_cast<QumbString>(key);
        if (!name) return false;
        GLB::RefCounted* member = object(value, depth);
        if (!member) return false;
        to->setObject(name->getCStringNoCopy(), strlen(name->getCStringNoCopy()), member);
        member->release();
        return false;
    });
    return to;
}

RlyArray* RlyArray::withQumbArray(const QumbArray* array) { return array ? RlyConvert::array(array, 1) : nullptr; }

RlyDictionary* RlyDictionary::withQumbDictionary(const QumbDictionary* dictionary) {
    return dictionary ? RlyConvert::dictionary(dictionary, 1) : nullptr;
}
