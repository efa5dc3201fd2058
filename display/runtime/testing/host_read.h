// What the host gets of an object or a property: the value serialized and
// read back, so a test sees only what survives the wire.
#pragma once
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/service/qumb_service.h"

namespace qumb_test {

// The object as the host reads it, a new reference (null if it does not
// serialize); `value` is kept.
inline QumbObject* hostRead(QumbObject* value) {
    if (!value) return nullptr;
    QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
    bool ok = s->serialize(value);
    QumbObject* back = ok ? QumbSerialize::unserializeBinary(s->getBytes(), s->getLength()) : nullptr;
    s->release();
    return back;
}

// The property as the host reads it, retained.
inline QumbObject* hostRead(QumbService* service, const char* key) {
    QumbObject* value = service->copyProperty(key);
    QumbObject* back = hostRead(value);
    if (value) value->release();
    return back;
}

}  // namespace qumb_test
