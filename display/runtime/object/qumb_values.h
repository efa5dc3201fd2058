// The value classes (number, string, data, growable data) and the constant
// objects that live in static storage: never counted, never destroyed,
// their retain and release change nothing and answer -1.
#pragma once
#include "display/runtime/object/qumb_object.h"

class QumbNumber : public QumbObject {
    QUMB_DECLARE_CLASS(QumbNumber)
public:
    static QumbNumber* create(uint64_t value);
    bool isEqualTo(const QumbObject* other) const override;
    virtual uint64_t getValue() const { return value_; }

protected:
    explicit QumbNumber(uint64_t value) : value_(value) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    uint64_t value_;
};

class QumbString : public QumbObject {
    QUMB_DECLARE_CLASS(QumbString)
public:
    static QumbString* withCString(const char* cStr);
    // The first `length` bytes and a NUL; 0 copies the whole string.
    static QumbString* withCString(const char* cStr, size_t length);
    static QumbString* withCStringNoCopy(const char* cStr);
    bool isEqualTo(const QumbObject* other) const override;
    bool isEqualTo(const char* text) const;
    void free() override;
    const char* getCStringNoCopy() const { return characters_; }
    size_t getLength() const;

protected:
    QumbString(const char* characters, bool owned) : characters_(const_cast<char*>(characters)), owned_(owned) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    char* characters_;
    bool owned_;
};

class QumbData : public QumbObject {
    QUMB_DECLARE_CLASS(QumbData)
public:
    static QumbData* withCapacity(uint32_t capacity);
    static QumbData* withBytes(const void* bytes, uint32_t length);
    static QumbData* withData(const QumbData* other);
    static QumbData* withBytesNoCopy(const void* bytes, uint32_t length);
    bool isEqualTo(const QumbObject* other) const override;
    void free() override;
    const void* getBytesNoCopy() const { return bytes_; }
    uint32_t getLength() const { return length_; }
    uint32_t getCapacity() const { return capacity_; }

protected:
    QumbData(uint8_t* bytes, uint32_t length, uint32_t capacity)
        : length_(length), capacity_(capacity), bytes_(bytes) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    uint32_t length_;
    uint32_t capacity_;  // 0: borrowed bytes
    uint8_t* bytes_;
};

class QumbMutableData : public QumbData {
    QUMB_DECLARE_CLASS(QumbMutableData)
public:
    static QumbMutableData* create();
    // The capacity after the call; unchanged when it cannot grow.
    uint32_t ensureCapacity(uint32_t n);
    bool appendBytes(const void* bytes, uint32_t n);
    bool appendByte(uint8_t value);
    // Test hook: pretend the content is this long (no bytes are touched).
    void setLengthForTesting(uint32_t length) { length_ = length; }

protected:
    QumbMutableData(uint8_t* bytes, uint32_t capacity)
        : QumbData(bytes, 0, capacity), increment_(capacity < 16 ? 16 : capacity) {}
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    uint32_t increment_;
};

// Constant objects, built by their getters.
class QumbStaticNumber : public QumbNumber {
public:
    explicit QumbStaticNumber(int32_t value) : QumbNumber(0) { references_ = value; }
    uint64_t getValue() const override { return static_cast<uint64_t>(static_cast<int64_t>(references_)); }
    int32_t adjustRetainCount(int32_t) override { return -1; }
};

class QumbStaticString : public QumbString {
public:
    explicit QumbStaticString(const char* text) : QumbString(text, false) {}
    int32_t adjustRetainCount(int32_t) override { return -1; }
};

class QumbStaticData : public QumbData {
public:
    QumbStaticData(const void* bytes, uint32_t length)
        : QumbData(static_cast<uint8_t*>(const_cast<void*>(bytes)), length, 0) {}
    int32_t adjustRetainCount(int32_t) override { return -1; }
};

// The shared booleans; the serializer knows them by identity.
QumbStaticNumber* QumbTrueValue();
QumbStaticNumber* QumbFalseValue();
inline QumbStaticNumber* QumbBoolValue(bool value) { return value ? QumbTrueValue() : QumbFalseValue(); }

// A constant key string, one per getter: QUMB_STATIC_STRING(kName, "name")
// defines `QumbStaticString* kName()`.
#define QUMB_STATIC_STRING(getter, text) \
    QumbStaticString* getter() { return QUMB_STATIC_OBJECT(QumbStaticString, text); }
