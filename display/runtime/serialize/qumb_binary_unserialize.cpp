// The binary reader. Only the last bits decide where a collection ends; a
// count is a hint, and what it reserves is capped by the bytes left (every
// member takes at least one word).
//
// The stack of open collections is the true chain of parents of the next
// item: a collection whose last member is itself a collection stays on it
// (closing) until that member completes. A reference to anything on the
// chain is refused, since the collection would come to hold itself; and
// every object carries its height (collections nested in it, itself
// included), so neither nesting nor references to completed collections
// can build a tree deeper than kQumbSerializeMaxDepth, which is what the
// recursive release and writer rely on.
#include <stdlib.h>
#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"

namespace {

constexpr const char* kSource = "QumbSerialize";

struct Open {
    QumbObject* collection;  // held by the object table
    QumbDictionary* dictionary;
    QumbArray* array;
    QumbObject* pending_key;
    uint32_t index;  // in the object table
    uint8_t height;  // of the members so far, plus one
    bool closing;    // its last member came and is still open
};

class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    ~Reader() {
        qumb_release(table_);
        qumb_release(result_);
        ::free(open_);
        ::free(heights_);
    }

    QumbObject* parse() {
        table_ = QumbArray::create();
        open_ = static_cast<Open*>(calloc(kQumbSerializeMaxDepth, sizeof(Open)));
        QUMB_ASSERT(open_ != nullptr, kSource);
        size_t at = 4;
        while (at + 4 <= size_) {
            uint32_t word;
            memcpy(&word, bytes_ + at, sizeof word);
            size_t words = 1;
            if (!read_item(word, at, words)) return nullptr;
            at += words * 4;
        }
        QumbObject* result = result_;
        result_ = nullptr;
        return result;
    }

private:
    bool within(size_t at, uint64_t n) const { return at + 4 + n <= size_; }
    uint32_t room_for_members(size_t at) const { return uint32_t((size_ - at - 4) / 4); }

    bool is_open(const QumbObject* object) const {
        for (uint32_t i = 0; i < depth_; ++i)
            if (open_[i].collection == object) return true;
        return false;
    }

    // Heights of the table's objects, by index (0 for anything not a collection).
    bool record_height(uint32_t index, uint8_t height) {
        if (index >= heights_room_) {
            uint32_t room = heights_room_ ? heights_room_ * 2 : 64;
            auto* grown = static_cast<uint8_t*>(realloc(heights_, room));
            if (!grown) return false;
            heights_ = grown;
            heights_room_ = room;
        }
        heights_[index] = height;
        return true;
    }

    // Closes the innermost collection, and with it every parent that only
    // waited for it.
    void close_innermost() {
        do {
            Open& done = open_[--depth_];
            heights_[done.index] = done.height;
            if (depth_) {
                Open& parent = open_[depth_ - 1];
                if (parent.height < done.height + 1) parent.height = uint8_t(done.height + 1);
            }
        } while (depth_ && open_[depth_ - 1].closing);
    }

    // Makes the item's object (a reference for the caller) and its size in words.
    QumbObject* make(uint32_t word, size_t at, size_t& words, bool& opens) {
        uint32_t type = (word >> 24) & 0x7f;
        uint32_t low = word & 0xFFFFFF;
        const uint8_t* payload = bytes_ + at + 4;
        switch (type) {
            case kQumbSerializeDictionary: {
                uint32_t hint = low < room_for_members(at) / 2 ? low : room_for_members(at) / 2;
                opens = low != 0;
                return QumbDictionary::create(hint);
            }
            case kQumbSerializeArray:
            case kQumbSerializeSet: {
                uint32_t hint = low < room_for_members(at) ? low : room_for_members(at);
                opens = low != 0;
                return QumbArray::create(hint);
            }
            case kQumbSerializeNumber: {
                if ((low != 8 && low != 16 && low != 32 && low != 64) || !within(at, 8)) return nullptr;
                uint64_t value;
                memcpy(&value, payload, sizeof value);
                words = 3;
                return QumbNumber::create(value);
            }
            case kQumbSerializeSymbol:
                if (low < 2 || !within(at, low) || payload[low - 1] != 0) return nullptr;
                words = 1 + (low + 3) / 4;
                return QumbString::withCString(reinterpret_cast<const char*>(payload),
                                               strlen(reinterpret_cast<const char*>(payload)));
            case kQumbSerializeString: {
                if (!within(at, low)) return nullptr;
                words = 1 + (low + 3) / 4;
                if (low == 0) return QumbString::withCString("");
                return QumbString::withCString(reinterpret_cast<const char*>(payload), low);
            }
            case kQumbSerializeData:
                if (!within(at, low)) return nullptr;
                words = 1 + (low + 3) / 4;
                return QumbData::withBytes(payload, low);
            case kQumbSerializeBoolean: return low ? QumbTrueValue() : QumbFalseValue();
            default:
                qumb_check_failed(kSource, __LINE__);
                QUMB_ERROR(kSource, "[Qumb]Invalid tag:0x%x", word);
                return nullptr;
        }
    }

    QumbObject* reference(uint32_t index) {
        if (index >= table_->getCount()) {
            qumb_check_failed(kSource, __LINE__);
            QUMB_ERROR(kSource, "[Qumb]Invalid object ref:0x%zx (stack:0x%zx)", size_t(index),
                       size_t(table_->getCount()));
            return nullptr;
        }
        QumbObject* object = table_->getObject(index);
        if (is_open(object)) {
            qumb_check_failed(kSource, __LINE__);
            QUMB_ERROR(kSource, "[Qumb]Invalid object ref:0x%zx to a collection not yet complete", size_t(index));
            return nullptr;
        }
        return object;
    }

    void attach(QumbObject* object, uint8_t height) {
        if (depth_ == 0) return;
        Open& inner = open_[depth_ - 1];
        if (inner.height < height + 1) inner.height = uint8_t(height + 1);
        if (inner.dictionary) {
            if (!inner.pending_key) {
                inner.pending_key = object;
                return;
            }
            inner.dictionary->setObject(inner.pending_key, object);
            inner.pending_key = nullptr;
            return;
        }
        inner.array->addObject(object);
    }

    bool read_item(uint32_t word, size_t at, size_t& words) {
        bool last = (word & kQumbSerializeLast) != 0;
        bool had_top = result_ != nullptr;
        bool opens = false;
        QumbObject* object;
        uint8_t height = 0;
        if (((word >> 24) & 0x7f) == kQumbSerializeObject) {
            object = reference(word & 0xFFFFFF);
            if (!object) return false;
            height = heights_[word & 0xFFFFFF];
        } else {
            object = make(word, at, words, opens);
            if (!object) return false;
            table_->addObject(object);
            object->release();  // the table's reference replaces the creation one
            if (opens || qumb_cast<QumbDictionary>(object) || qumb_cast<QumbArray>(object)) height = 1;
            if (!record_height(table_->getCount() - 1, height)) return false;
        }
        if (depth_ + height > kQumbSerializeMaxDepth) {
            qumb_check_failed(kSource, __LINE__);
            QUMB_ERROR(kSource, "[Qumb]Invalid nesting:%u (limit %u)", unsigned(depth_ + height),
                       unsigned(kQumbSerializeMaxDepth));
            return false;
        }
        attach(object, height);
        bool closes_parent = last && had_top;
        if (closes_parent && depth_ == 0) return false;
        if (opens) {
            if (closes_parent) open_[depth_ - 1].closing = true;
            open_[depth_++] = Open{object,
                                   qumb_cast<QumbDictionary>(object),
                                   qumb_cast<QumbArray>(object),
                                   nullptr,
                                   table_->getCount() - 1,
                                   1,
                                   false};
        } else if (closes_parent) {
            close_innermost();
        }
        if (!had_top) result_ = object->retain();
        return true;
    }

    const uint8_t* bytes_;
    size_t size_;
    QumbArray* table_ = nullptr;
    QumbObject* result_ = nullptr;
    Open* open_ = nullptr;  // innermost last
    uint32_t depth_ = 0;
    uint8_t* heights_ = nullptr;
    uint32_t heights_room_ = 0;
};

}  // namespace

QumbObject* QumbSerialize::unserializeBinary(const void* bytes, size_t size) {
    auto* b = static_cast<const uint8_t*>(bytes);
    if (!b || size < 4) {
        qumb_check_failed(kSource, __LINE__);
        QUMB_ERROR(kSource, "[Qumb]Invalid size:0x%zx", size);
        return nullptr;
    }
    if (b[0] != 0xd3 || b[1] != 0) {
        uint32_t first;
        memcpy(&first, b, sizeof first);
        qumb_check_failed(kSource, __LINE__);
        QUMB_ERROR(kSource, "[Qumb]Invalid signature:0x%x", first);
        return nullptr;
    }
    Reader reader(b, size);
    return reader.parse();
}
