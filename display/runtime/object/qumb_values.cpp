/*
 * Builds, compares and destroys the counted value objects. The factories allocate or borrow a
 * buffer and hand it to qumb_create; owned_ for strings and a nonzero capacity_ for data then
 * decide whether free() gives that buffer back. Equality casts the other object first, so a null
 * or unrelated one differs, and then compares contents. Appends to growable data go through
 * ensureCapacity, which is also where borrowed bytes are replaced by an owned copy.
 */
#include "display/runtime/object/qumb_values.h"

#include <stdlib.h>
#include <string.h>

QUMB_DEFINE_CLASS(QumbNumber, QumbObject)
QUMB_DEFINE_CLASS(QumbString, QumbObject)
QUMB_DEFINE_CLASS(QumbData, QumbObject)
QUMB_DEFINE_CLASS(QumbMutableData, QumbData)

QumbNumber* QumbNumber::create(uint64_t value) { return qumb_create<QumbNumber>("QumbNumber", value); }

bool QumbNumber::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* number = qumb_cast<QumbNumber>(other);
    // getValue() is virtual: a static number leaves value_ at 0 and keeps its number in
    // references_, so comparing the fields would make a static 5 differ from a created 5.
    return number && number->getValue() == getValue();
}

namespace {

constexpr const char* kStringSource = "QumbString";

char* copy_characters(const char* cStr, size_t length) {
    // The extra zeroed byte is the terminator: memcpy fills bytes 0 to length - 1 and leaves the
    // last one alone, so cStr itself need not end at length.
    auto* tstr = static_cast<char*>(calloc(1, length + 1));
    QUMB_ASSERT(tstr, kStringSource);
    memcpy(tstr, cStr, length);
    return tstr;
}

}  // namespace

QumbString* QumbString::withCString(const char* cStr) {
    QUMB_ASSERT(cStr, kStringSource);
    return qumb_create<QumbString>(kStringSource, copy_characters(cStr, strlen(cStr)), true);
}

QumbString* QumbString::withCString(const char* cStr, size_t length) {
    QUMB_ASSERT(cStr, kStringSource);
    if (length == 0) length = strlen(cStr);
    return qumb_create<QumbString>(kStringSource, copy_characters(cStr, length), true);
}

QumbString* QumbString::withCStringNoCopy(const char* cStr) {
    QUMB_ASSERT(cStr, kStringSource);
    // The characters are borrowed, so they must outlive the object; free() just drops the pointer.
    return qumb_create<QumbString>(kStringSource, cStr, false);
}

size_t QumbString::getLength() const { return characters_ ? strlen(characters_) : 0; }

bool QumbString::isEqualTo(const char* text) const {
    if (!text || !characters_) return false;
    return strcmp(characters_, text) == 0;
}

bool QumbString::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* string = qumb_cast<QumbString>(other);
    return string && isEqualTo(string->getCStringNoCopy());
}

void QumbString::free() {
    if (owned_) ::free(characters_);
    characters_ = nullptr;
    QumbObject::free();
}

namespace {
constexpr const char* kDataSource = "QumbData";
}

// A buffer that cannot be had leaves an empty data object of capacity 0.
QumbData* QumbData::withCapacity(uint32_t capacity) {
    auto* bytes = static_cast<uint8_t*>(capacity ? malloc(capacity) : nullptr);
    return qumb_create<QumbData>(kDataSource, bytes, 0u, bytes ? capacity : 0u);
}

QumbData* QumbData::withBytes(const void* bytes, uint32_t length) {
    auto* copy = static_cast<uint8_t*>(length ? malloc(length) : nullptr);
    if (copy) memcpy(copy, bytes, length);
    // Length and capacity both drop to 0 when the allocation fails, so a caller that must know
    // compares getLength() with what it asked for.
    return qumb_create<QumbData>(kDataSource, copy, copy ? length : 0u, copy ? length : 0u);
}

QumbData* QumbData::withData(const QumbData* other) { return withBytes(other->getBytesNoCopy(), other->getLength()); }

QumbData* QumbData::withBytesNoCopy(const void* bytes, uint32_t length) {
    // Capacity 0 beside a nonzero length marks the bytes as borrowed, which keeps free() from
    // releasing them.
    return qumb_create<QumbData>(kDataSource, static_cast<uint8_t*>(const_cast<void*>(bytes)), length, 0u);
}

bool QumbData::isEqualTo(const QumbObject* other) const {
    if (other == this) return true;
    auto* data = qumb_cast<QumbData>(other);
    if (!data || data->getLength() != length_) return false;
    // Two empty objects are equal without looking at bytes_, which may be null on either side.
    return length_ == 0 || memcmp(data->getBytesNoCopy(), bytes_, length_) == 0;
}

void QumbData::free() {
    if (capacity_) ::free(bytes_);
    bytes_ = nullptr;
    QumbObject::free();
}

QumbMutableData* QumbMutableData::create() {
    constexpr uint32_t kInitial = 64;
    auto* bytes = static_cast<uint8_t*>(malloc(kInitial));
    return qumb_create<QumbMutableData>("QumbMutableData", bytes, bytes ? kInitial : 0u);
}

uint32_t QumbMutableData::ensureCapacity(uint32_t n) {
    if (capacity_ >= n) return capacity_;
    // Rounds up to a multiple of increment_ in 64 bits so that the sum cannot wrap: with 64, a
    // request for 65 gives (65 + 63) / 64 * 64 = 128.
    uint64_t wanted = (uint64_t(n) + increment_ - 1) / increment_ * increment_;
    if (wanted > 0xFFFFFFFFull) return capacity_;
    // Borrowed bytes must not reach realloc, so null is passed and it acts as malloc. On failure
    // the old block and both fields stay valid.
    void* grown = realloc(capacity_ ? bytes_ : nullptr, size_t(wanted));
    if (!grown) return capacity_;
    if (!capacity_ && length_) memcpy(grown, bytes_, length_);  // borrowed bytes become owned
    bytes_ = static_cast<uint8_t*>(grown);
    capacity_ = uint32_t(wanted);
    return capacity_;
}

bool QumbMutableData::appendBytes(const void* bytes, uint32_t n) {
    uint64_t needed = uint64_t(length_) + n;
    // Checked before the narrowing below: at length 0xFFFFFFFF one more byte needs 0x100000000,
    // which would be cut to 0 and pass as already available.
    if (needed > 0xFFFFFFFFull) return false;
    if (ensureCapacity(uint32_t(needed)) < needed) return false;
    if (n) memcpy(bytes_ + length_, bytes, n);
    length_ = uint32_t(needed);
    return true;
}

bool QumbMutableData::appendByte(uint8_t value) { return appendBytes(&value, 1); }

QumbStaticNumber* QumbTrueValue() { return QUMB_STATIC_OBJECT(QumbStaticNumber, 1); }
QumbStaticNumber* QumbFalseValue() { return QUMB_STATIC_OBJECT(QumbStaticNumber, 0); }
