/*
 * Keeps a private array of objects that is searched by equality, and turns plain C values into
 * runtime objects for containers and serializers. A set copies its array once, when it is made,
 * and both lookups go through getMember. The number, string and data helpers create an object and
 * pass it to LyxAVDictionarySetObject or LyxAVArrayAddObject, which drop that reference whether or
 * not the object was stored.
 */
#include "display/av/value/lyx_av_value_set.h"

#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"

QUMB_DEFINE_CLASS(LyxAVValueSet, QumbObject)

LyxAVValueSet* LyxAVValueSet::withArray(const QumbArray* array) {
    LyxAVValueSet* set = new LyxAVValueSet();
    if (!set->initWithArray(array)) {
        set->release();
        return nullptr;
    }
    return set;
}

bool LyxAVValueSet::initWithArray(const QumbArray* array) {
    if (!QumbObject::init()) return false;
    // The array is copied but its objects are shared, so getMember can return the very object the
    // source held. A null array gives an empty set, which leaves a null members_ to mean failure.
    members_ = array ? QumbArray::create(array) : QumbArray::create();
    return members_ != nullptr;
}

QumbObject* LyxAVValueSet::getMember(const QumbObject* value) const {
    if (!value || !members_) return nullptr;
    for (uint32_t i = 0; i < members_->getCount(); ++i) {
        QumbObject* member = members_->getObject(i);
        // The probe is asked, not the member, so the probe's class decides what counts as equal.
        if (value->isEqualTo(member)) return member;
    }
    return nullptr;
}

bool LyxAVValueSet::containsValue(const QumbObject* value) const { return getMember(value) != nullptr; }

void LyxAVValueSet::free() {
    qumb_release(members_);
    QumbObject::free();
}

void LyxAVDictionarySetObject(QumbDictionary* dictionary, const char* key, QumbObject* object) {
    // The container takes a reference of its own, so the release below only gives up the caller's.
    if (dictionary && key && object) dictionary->setObject(key, object);
    if (object) object->release();
}

void LyxAVDictionarySetNumber(QumbDictionary* dictionary, const char* key, uint32_t value) {
    LyxAVDictionarySetNumber64(dictionary, key, value);
}

void LyxAVDictionarySetNumber64(QumbDictionary* dictionary, const char* key, uint64_t value) {
    if (dictionary && key) LyxAVDictionarySetObject(dictionary, key, QumbNumber::create(value));
}

void LyxAVDictionarySetBool(QumbDictionary* dictionary, const char* key, bool value) {
    // The shared boolean is not owned here. Going through LyxAVDictionarySetObject would release a
    // reference that was never taken.
    if (dictionary && key) dictionary->setObject(key, QumbBoolValue(value));
}

void LyxAVDictionarySetString(QumbDictionary* dictionary, const char* key, const char* value) {
    if (dictionary && key && value) LyxAVDictionarySetObject(dictionary, key, QumbString::withCString(value));
}

void LyxAVDictionarySetData(QumbDictionary* dictionary, const char* key, const void* bytes, uint32_t length) {
    if (dictionary && key && bytes) LyxAVDictionarySetObject(dictionary, key, QumbData::withBytes(bytes, length));
}

void LyxAVArrayAddObject(QumbArray* array, QumbObject* object) {
    if (array && object) array->addObject(object);
    if (object) object->release();
}

void LyxAVArrayAddNumber(QumbArray* array, uint32_t value) { LyxAVArrayAddNumber64(array, value); }

void LyxAVArrayAddNumber64(QumbArray* array, uint64_t value) {
    if (array) LyxAVArrayAddObject(array, QumbNumber::create(value));
}

void LyxAVArrayAddString(QumbArray* array, const char* value) {
    if (array && value) LyxAVArrayAddObject(array, QumbString::withCString(value));
}

bool LyxAVSerializeBool(QumbSerialize* serializer, bool value) {
    return serializer && serializer->serialize(QumbBoolValue(value));
}

bool LyxAVSerializeNumber(QumbSerialize* serializer, uint32_t value) {
    return QumbSerializer::serializeOwned(serializer, QumbNumber::create(value));
}

bool LyxAVSerializeNumber64(QumbSerialize* serializer, uint64_t value) {
    return QumbSerializer::serializeOwned(serializer, QumbNumber::create(value));
}

void LyxAVFormatError(char (&text)[18], uint32_t status) {
    // The 18 bytes are 17 characters and the terminating zero, which fills the array exactly.
    memcpy(text, "ERROR(0x00000000)", sizeof text);
    static constexpr char kDigits[] = "0123456789abcdef";
    // The digits sit at indexes 8 to 15 and are written from the right. For 42, 'a' goes to 15 and
    // '2' to 14; then status is 0 and the loop ends, leaving the template's zeros in front.
    for (int at = 15; status != 0 && at >= 8; --at, status >>= 4) text[at] = kDigits[status & 0xf];
}

bool LyxAVSerializeError(QumbSerialize* serializer, uint32_t status) {
    char text[18];
    LyxAVFormatError(text, status);
    return QumbSerializer::serializeOwned(serializer, QumbString::withCString(text));
}
