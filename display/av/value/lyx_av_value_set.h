// An unchanging set of values looked up by equality, and the one-line
// helpers that put values into dictionaries, arrays and serializers.
#pragma once
#include <stdint.h>

#include "display/runtime/object/qumb_containers.h"

class QumbSerialize;

class LyxAVValueSet : public QumbObject {
    QUMB_DECLARE_CLASS(LyxAVValueSet)
public:
    // A set over a copy of the array (empty for null); null when the copy fails.
    static LyxAVValueSet* withArray(const QumbArray* array);
    virtual bool initWithArray(const QumbArray* array);
    virtual bool containsValue(const QumbObject* value) const;
    // The first equal member in array order, not retained.
    virtual QumbObject* getMember(const QumbObject* value) const;
    uint32_t getCount() const { return members_ ? members_->getCount() : 0; }
    void free() override;

protected:
    LyxAVValueSet() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    QumbArray* members_ = nullptr;
};

void LyxAVDictionarySetNumber(QumbDictionary* dictionary, const char* key, uint32_t value);
void LyxAVDictionarySetNumber64(QumbDictionary* dictionary, const char* key, uint64_t value);
void LyxAVDictionarySetBool(QumbDictionary* dictionary, const char* key, bool value);
void LyxAVDictionarySetString(QumbDictionary* dictionary, const char* key, const char* value);
void LyxAVDictionarySetData(QumbDictionary* dictionary, const char* key, const void* bytes, uint32_t length);
// Consumes the caller's reference, also when nothing is stored.
void LyxAVDictionarySetObject(QumbDictionary* dictionary, const char* key, QumbObject* object);
void LyxAVArrayAddNumber(QumbArray* array, uint32_t value);
void LyxAVArrayAddNumber64(QumbArray* array, uint64_t value);
void LyxAVArrayAddString(QumbArray* array, const char* value);
void LyxAVArrayAddObject(QumbArray* array, QumbObject* object);

// The serializer's result; false when the value could not be made.
bool LyxAVSerializeBool(QumbSerialize* serializer, bool value);
bool LyxAVSerializeNumber(QumbSerialize* serializer, uint32_t value);
bool LyxAVSerializeNumber64(QumbSerialize* serializer, uint64_t value);
// "ERROR(0x%08x)" in place of a value whose getter failed.
bool LyxAVSerializeError(QumbSerialize* serializer, uint32_t status);
void LyxAVFormatError(char (&text)[18], uint32_t status);

// Collects objects into an array; answers false to keep an iteration going.
struct LyxAVAppendToArray {
    QumbArray* target;
    bool operator()(QumbObject* object) const {
        if (target && object) target->addObject(object);
        return false;
    }
};
