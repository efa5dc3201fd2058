// Serialization of object trees. The binary form is what the host and the
// firmware exchange: a signature word 0x000000d3, then 32-bit item headers
// (bit 31 last member, bits 24-30 type, bits 0-23 count, width, length,
// truth value or reference index), payloads padded to 4 bytes. The text form
// (qumb_text_serialize.h) writes renderings and the service-tree dump to the
// kernel log. Both share the class record QumbSerialize.
#pragma once
#include "display/runtime/object/qumb_containers.h"

enum QumbSerializeOptions : uint32_t {
    kQumbSerializeReplaceUnserializable = 1,
    kQumbSerializeStringKeys = 2,
    kQumbSerializeReferences = 4,
};

enum QumbSerializeType : uint32_t {
    kQumbSerializeDictionary = 1,
    kQumbSerializeArray = 2,
    kQumbSerializeSet = 3,
    kQumbSerializeNumber = 4,
    kQumbSerializeSymbol = 8,
    kQumbSerializeString = 9,
    kQumbSerializeData = 10,
    kQumbSerializeBoolean = 11,
    kQumbSerializeObject = 12,
};

constexpr uint32_t kQumbSerializeSignature = 0x000000d3;
constexpr uint32_t kQumbSerializeLast = 0x80000000;
constexpr uint32_t kQumbSerializeFieldLimit = 1u << 24;  // counts, lengths and indices stay below
// Collections nested in one another (references included) beyond which the
// reader refuses a stream: the release of a tree and the writer recurse
// once per level, and the endpoints' serving threads are sized for it.
constexpr uint32_t kQumbSerializeMaxDepth = 32;
// The writer's limit: room for the registry description (two levels per
// service) around values as deep as the reader takes.
constexpr uint32_t kQumbSerializeMaxWriteDepth = 2 * kQumbSerializeMaxDepth;

class QumbSerialize : public QumbObject {
    QUMB_DECLARE_CLASS(QumbSerialize)
public:
    // Binary writer with its own buffer (64 bytes when capacity is 0),
    // growing by 64.
    static QumbSerialize* binarySerializer(uint32_t capacity, uint32_t options);
    // Binary writer into the caller's buffer; a write that does not fit fails.
    static QumbSerialize* binarySerializer(void* buffer, uint32_t size, uint32_t options);
    // The top-level object of a binary stream, retained for the caller, or null.
    static QumbObject* unserializeBinary(const void* bytes, size_t size);

    virtual uint64_t getLength() const = 0;
    virtual const void* getBytes() const = 0;
    virtual void reset() = 0;
    virtual bool serialize(const QumbObject* object) = 0;

protected:
    QumbSerialize() = default;
};

// An object whose serialized form a callback writes when it is serialized.
class QumbSerializer : public QumbObject {
    QUMB_DECLARE_CLASS(QumbSerializer)
public:
    using Callback = QumbHandler<bool(QumbSerialize*)>;
    static QumbSerializer* create(std::function<bool(QumbSerialize*)> callback);
    static QumbSerializer* create(bool (*function)(QumbSerialize*, void*), void* context);
    // Serializes an object made for the call and releases it; false for
    // none (a failed copy) or no serializer.
    static bool serializeOwned(QumbSerialize* serializer, QumbObject* object);
    bool serialize(QumbSerialize* serializer) const override;
    void free() override;

protected:
    QumbSerializer() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    mutable Callback callback_;
};
