// The binary writer. Objects are written by their type; a member of a
// container serializes itself, so an object with its own form (a
// callback's, a register set's) writes it there too. Counts and
// lengths that do not fit the 24-bit field fail the write rather than run
// into the type bits, and so does nesting deeper than
// kQumbSerializeMaxWriteDepth, since every level is a recursion.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/service/qumb_service.h"

namespace {

constexpr const char* kSource = "QumbSerialize";
// State bit kept in flags_ above the 24 option bits. The mask strips it from what the caller
// passes, so options of 0x01000001 arrive as 1.
constexpr uint32_t kPendingLast = 1u << 24;
constexpr uint32_t kOptionsMask = kPendingLast - 1;
constexpr uint32_t kGrowth = 64;
constexpr uint32_t kReferenceRoom = 12;

// The low part must already be below kQumbSerializeFieldLimit; callers test counts, lengths and
// indices first. An array of 3 gives 0x02000003.
uint32_t header(uint32_t type, uint32_t low) { return (type << 24) | low; }

class QumbBinarySerialize final : public QumbSerialize {
public:
    QumbBinarySerialize(uint8_t* buffer, uint64_t capacity, uint64_t increment, bool owns, uint32_t options)
        : buffer_(buffer), capacity_(capacity), increment_(increment), owns_(owns), flags_(options & kOptionsMask) {}

    bool init() override {
        if (!QumbSerialize::init()) return false;
        if (flags_ & kQumbSerializeReferences) references_table_ = QumbArray::create(kReferenceRoom);
        reset();
        return true;
    }
    void free() override {
        qumb_release(references_table_);
        if (owns_) ::free(buffer_);
        buffer_ = nullptr;
        QumbSerialize::free();
    }
    uint64_t getLength() const override { return length_; }
    const void* getBytes() const override { return buffer_; }
    void reset() override { length_ = 0; }

    // Serves the outside caller and members that call back in: a length of 0 means nothing is
    // written yet, so the signature comes first, while a later call only adds to the stream. The
    // top-level last bit is set afterwards in the header at byte 4, so a top-level true turns from
    // 0x0b000001 into 0x8b000001.
    bool serialize(const QumbObject* object) override {
        if (length_ != 0) return write_object(object);
        uint32_t signature = kQumbSerializeSignature;
        if (!append(&signature, sizeof signature)) return false;
        bool ok = write_object(object);
        // A callback may succeed without writing anything; then only the 4 signature bytes exist
        // and there is no header to patch.
        if (ok && length_ >= 5) {
            uint32_t top;
            memcpy(&top, buffer_ + 4, sizeof top);
            top |= kQumbSerializeLast;
            memcpy(buffer_ + 4, &top, sizeof top);
        }
        return ok;
    }

private:
    uint32_t options() const { return flags_ & kOptionsMask; }
    void mark_last() { flags_ |= kPendingLast; }

    // One growth is enough for any item. With 64 bytes held, 60 used and 8 to add, the buffer
    // grows to 128; for 100 bytes, more than the increment of 64 covers, it grows to 64 + 64 + 100
    // = 228. Growth may move the buffer, so pointers from getBytes do not outlive a write.
    bool append(const void* bytes, uint64_t n) {
        if (length_ + n > capacity_) {
            if (increment_ == 0) return false;
            uint64_t grown = capacity_ + increment_ + (increment_ <= n ? n : 0);
            void* _data = realloc(buffer_, size_t(grown));
            QUMB_ASSERT(_data, kSource);
            buffer_ = static_cast<uint8_t*>(_data);
            capacity_ = grown;
        }
        memcpy(buffer_ + length_, bytes, size_t(n));
        length_ += n;
        return true;
    }

    // The first padding byte tells how many payload bytes the last word holds and the others are
    // zero: 5 bytes are followed by 01 00 00, 7 bytes by 03. The reader finds the next header by
    // rounding the length up to whole words.
    bool pad() {
        uint32_t r = uint32_t(length_ % 4);
        if (r == 0) return true;
        uint8_t padding[3] = {uint8_t(r), 0, 0};
        return append(padding, 4 - r);
    }

    // Every header goes through here: the pending last mark, the reference
    // table, then header, payload and padding.
    bool item(uint32_t word, const QumbObject* object, const void* payload, uint64_t n) {
        // Cleared by the first header that takes it, so a collection that is itself a last member
        // carries the mark and its own members start without it.
        if (flags_ & kPendingLast) {
            word |= kQumbSerializeLast;
            flags_ &= ~kPendingLast;
        }
        // Entries must follow the order of the stream, because the reader numbers the objects it
        // makes the same way. A reference item makes none and takes no index; the 0x7f drops the
        // last bit before the type is compared.
        if (references_table_ && ((word >> 24) & 0x7f) != kQumbSerializeObject && object)
            references_table_->addObject(object);
        if (!append(&word, sizeof word)) return false;
        if (n && !append(payload, n)) return false;
        return pad();
    }

    // Out of line: its text buffer stays off the recursion of nested members.
    __attribute__((noinline)) bool write_replacement(const QumbObject* object) {
        char text[128];
        snprintf(text, sizeof text, "%s is not serializable", object ? object->className() : "Class");
        QumbString* replacement = QumbString::withCString(text);
        bool ok = write_string(replacement);
        // With references on, the table still holds the string, so its address cannot pass to a
        // later object and match the wrong entry.
        replacement->release();
        return ok;
    }

    bool write_string(const QumbString* string) {
        size_t n = string->getLength();
        if (n >= kQumbSerializeFieldLimit) return false;
        return item(header(kQumbSerializeString, uint32_t(n)), string, string->getCStringNoCopy(), n);
    }

    // A member: written through its own form, or with option 1 replaced by
    // its "not serializable" string. A service is no value: its description
    // is the registry's, never a property's member.
    bool write_member(const QumbObject* member) {
        bool own = member && !qumb_cast<QumbService>(member);
        if (own ? member->serialize(this) : write_object(member)) return true;
        return (options() & kQumbSerializeReplaceUnserializable) && write_replacement(member);
    }

    // Option 1 is tested before option 2, so with both set a number used as key is replaced by its
    // text instead of failing the write.
    bool write_key(const QumbObject* key) {
        bool is_string = qumb_cast<QumbString>(key) != nullptr;
        if (options() & kQumbSerializeReplaceUnserializable)
            return is_string ? write_member(key) : write_replacement(key);
        if ((options() & kQumbSerializeStringKeys) && !is_string) return false;
        return write_object(key);
    }

    // One level deeper for the collection's members; false beyond the limit.
    struct Level {
        explicit Level(uint32_t& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        // The constructor has already counted this level, so 64 nested collections pass and the
        // 65th fails; the destructor gives the level back on every return.
        bool ok() const { return depth_ <= kQumbSerializeMaxWriteDepth; }
        uint32_t& depth_;
    };

    bool write_dictionary(const QumbDictionary* d) {
        uint32_t count = d->getCount();
        Level level(depth_);
        if (count >= kQumbSerializeFieldLimit || !level.ok()) return false;
        if (!item(header(kQumbSerializeDictionary, count), d, nullptr, 0)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const QumbDictionary::Entry& e = d->entry(i);
            if (!write_key(e.key)) return false;
            // Set only after the key, or the key's header would take the mark. {a = true} at the
            // top level becomes 0x81000001, 0x09000001, 'a' 01 00 00, 0x8b000001 after the
            // signature.
            if (i + 1 == count) mark_last();
            if (!write_member(e.value)) return false;
        }
        return true;
    }

    bool write_array(const QumbArray* a) {
        uint32_t count = a->getCount();
        Level level(depth_);
        if (count >= kQumbSerializeFieldLimit || !level.ok()) return false;
        if (!item(header(kQumbSerializeArray, count), a, nullptr, 0)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (i + 1 == count) mark_last();
            if (!write_member(a->getObject(i))) return false;
        }
        return true;
    }

    bool write_object(const QumbObject* object) {
        if (references_table_ && object) {
            // Collections enter the table ahead of their members, so with references on a cycle
            // ends in a reference item instead of more recursion. The reader refuses such a
            // stream, as the collection is still open there.
            int32_t index = references_table_->indexOfIdentical(object);
            if (index >= 0) {
                if (uint32_t(index) >= kQumbSerializeFieldLimit) return false;
                return item(header(kQumbSerializeObject, uint32_t(index)), nullptr, nullptr, 0);
            }
        }
        if (auto* serializer = qumb_cast<QumbSerializer>(object)) return serializer->serialize(this);
        if (auto* d = qumb_cast<QumbDictionary>(object)) return write_dictionary(d);
        if (auto* a = qumb_cast<QumbArray>(object)) return write_array(a);
        if (object && object == QumbTrueValue()) return item(header(kQumbSerializeBoolean, 1), object, nullptr, 0);
        if (object && object == QumbFalseValue()) return item(header(kQumbSerializeBoolean, 0), object, nullptr, 0);
        if (!object) return false;
        if (auto* number = qumb_cast<QumbNumber>(object)) {
            uint64_t value = number->getValue();
            return item(header(kQumbSerializeNumber, 64), object, &value, sizeof value);
        }
        if (auto* string = qumb_cast<QumbString>(object)) return write_string(string);
        if (auto* data = qumb_cast<QumbData>(object)) {
            uint32_t n = data->getLength();
            if (n >= kQumbSerializeFieldLimit) return false;
            return item(header(kQumbSerializeData, n), object, data->getBytesNoCopy(), n);
        }
        return (options() & kQumbSerializeReplaceUnserializable) && write_replacement(object);
    }

    uint8_t* buffer_;
    uint64_t length_ = 0;
    uint64_t capacity_;
    uint64_t increment_;
    bool owns_;
    QumbArray* references_table_ = nullptr;
    uint32_t flags_;
    uint32_t depth_ = 0;
};

}  // namespace

QumbSerialize* QumbSerialize::binarySerializer(uint32_t capacity, uint32_t options) {
    uint32_t size = capacity ? capacity : 64;
    auto* buffer = static_cast<uint8_t*>(malloc(size));
    // Without a first buffer the writer starts empty and grows on the first item.
    return qumb_create<QumbBinarySerialize>(kSource, buffer, uint64_t(buffer ? size : 0), uint64_t(kGrowth), true,
                                            options);
}

// With an increment of 0 append fails at the end of the buffer, so memory the writer did not
// allocate is never reallocated.
QumbSerialize* QumbSerialize::binarySerializer(void* buffer, uint32_t size, uint32_t options) {
    return qumb_create<QumbBinarySerialize>(kSource, static_cast<uint8_t*>(buffer), uint64_t(size), uint64_t(0), false,
                                            options);
}
