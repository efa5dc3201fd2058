/*
 * Gives an object a serialized form written by a callback: create stores a function object or a
 * plain function with its context, and serialize hands it the serializer.
 */
#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(QumbSerialize, QumbObject)
QUMB_DEFINE_CLASS(QumbSerializer, QumbObject)

QumbSerializer* QumbSerializer::create(std::function<bool(QumbSerialize*)> callback) {
    QumbSerializer* self = qumb_create<QumbSerializer>("QumbSerializer");
    self->callback_.set_function(std::move(callback));
    return self;
}

QumbSerializer* QumbSerializer::create(bool (*function)(QumbSerialize*, void*), void* context) {
    QumbSerializer* self = qumb_create<QumbSerializer>("QumbSerializer");
    self->callback_.set_pointer(function, context);
    return self;
}

// Releases the object after a failed write or with no serializer too, so the caller gives up its
// reference in every case.
bool QumbSerializer::serializeOwned(QumbSerialize* serializer, QumbObject* object) {
    if (!object) return false;
    const bool result = serializer && serializer->serialize(object);
    object->release();
    return result;
}

bool QumbSerializer::serialize(QumbSerialize* serializer) const { return callback_.invoke_or(false, serializer); }

void QumbSerializer::free() {
    callback_.reset();
    QumbObject::free();
}
