// Value sets and the container and serializer helpers.
#include <string>

#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

class AVValueTest : public QumbTest {};

// Three separate string objects with equal text tell a lookup by equality from one by address, and
// the first member from the second.
TEST_F(AVValueTest, MembersAreFoundByEqualityInArrayOrder) {
    run([] {
        QumbArray* source = QumbArray::create();
        QumbString* first = QumbString::withCString("same");
        QumbString* second = QumbString::withCString("same");
        source->addObject(first);
        source->addObject(second);
        LyxAVValueSet* set = LyxAVValueSet::withArray(source);
        ASSERT_NE(set, nullptr);
        // A copy: the source may change afterwards.
        source->removeObject(0u);
        QumbString* probe = QumbString::withCString("same");
        // Compared by address: the first of the two equal members has to come back, although the
        // source array has already dropped it.
        EXPECT_EQ(set->getMember(probe), first);
        EXPECT_TRUE(set->containsValue(probe));
        QumbString* absent = QumbString::withCString("other");
        EXPECT_FALSE(set->containsValue(absent));
        EXPECT_EQ(set->getMember(nullptr), nullptr);
        // Equal members are not merged, and the source's removal is not seen, so the count stays
        // 2.
        EXPECT_EQ(set->getCount(), 2u);
        // The strings may go before the set because the set's array holds its own references. The
        // casts give the braced list a single element type.
        for (QumbObject* o :
             {static_cast<QumbObject*>(probe), static_cast<QumbObject*>(absent), static_cast<QumbObject*>(first),
              static_cast<QumbObject*>(second), static_cast<QumbObject*>(source), static_cast<QumbObject*>(set)})
            o->release();

        // A null array is a valid empty set, not a failure, so the result is used without a null
        // check.
        LyxAVValueSet* empty = LyxAVValueSet::withArray(nullptr);
        QumbNumber* zero = QumbNumber::create(0);
        EXPECT_FALSE(empty->containsValue(zero));
        EXPECT_EQ(empty->getCount(), 0u);
        zero->release();
        empty->release();
    });
}

TEST_F(AVValueTest, HelpersStoreAndConsume) {
    run([] {
        QumbDictionary* d = QumbDictionary::create();
        LyxAVDictionarySetNumber(d, "n", 7);
        // This value needs 33 bits; a helper that cut it to 32 would read back as 0x23456789.
        LyxAVDictionarySetNumber64(d, "w", 0x123456789ull);
        LyxAVDictionarySetBool(d, "b", true);
        LyxAVDictionarySetString(d, "s", "text");
        LyxAVDictionarySetData(d, "d", "xyz", 3);
        // A null value and, below, a null dictionary store nothing, so the count stays at the five
        // entries made above.
        LyxAVDictionarySetString(d, "none", nullptr);
        LyxAVDictionarySetNumber(nullptr, "n", 1);
        EXPECT_EQ(d->getCount(), 5u);
        EXPECT_EQ(qumb_cast<QumbNumber>(d->getObject("w"))->getValue(), 0x123456789ull);
        EXPECT_EQ(d->getObject("b"), QumbTrueValue());
        EXPECT_TRUE(qumb_cast<QumbString>(d->getObject("s"))->isEqualTo("text"));
        EXPECT_EQ(qumb_cast<QumbData>(d->getObject("d"))->getLength(), 3u);

        // The caller's reference goes, stored or not.
        QumbString* kept = QumbString::withCString("kept");
        // The extra reference keeps the string alive for counting. The count goes from 2 to 3 when
        // the dictionary stores it, and back to 2 when the helper drops the caller's reference.
        kept->retain();
        LyxAVDictionarySetObject(d, "o", kept);
        EXPECT_EQ(kept->getRetainCount(), 2);
        kept->retain();
        // Nothing can be stored here, yet the reference is still consumed: 3 goes back to 2.
        LyxAVDictionarySetObject(nullptr, "o", kept);
        EXPECT_EQ(kept->getRetainCount(), 2);
        d->release();
        // Releasing the dictionary gives up its reference, which leaves the test's own.
        EXPECT_EQ(kept->getRetainCount(), 1);
        kept->release();

        QumbArray* a = QumbArray::create();
        LyxAVArrayAddNumber(a, 1);
        LyxAVArrayAddNumber64(a, 1ull << 40);
        LyxAVArrayAddString(a, "s");
        LyxAVAppendToArray append{a};
        // Unlike LyxAVArrayAddObject, the functor does not consume its argument, so the number is
        // released here after the append.
        QumbNumber* n = QumbNumber::create(9);
        EXPECT_FALSE(append(n));
        n->release();
        EXPECT_EQ(a->getCount(), 4u);
        a->release();
    });
}

// The cases cover no digits written, two written and all eight written, so both ends of the digit
// loop are reached.
TEST_F(AVValueTest, ErrorTextKeepsTheTemplateZeros) {
    struct Case {
        uint32_t status;
        const char* text;
    } cases[] = {{0, "ERROR(0x00000000)"},
                 {42, "ERROR(0x0000002a)"},
                 {0xe00002c7, "ERROR(0xe00002c7)"},
                 {0xffffffff, "ERROR(0xffffffff)"}};
    for (const Case& c : cases) {
        char text[18];
        LyxAVFormatError(text, c.status);
        EXPECT_STREQ(text, c.text);
    }
    std::string read;
    run([&] {
        QumbSerialize* s = QumbSerialize::binarySerializer(0, 0);
        EXPECT_TRUE(LyxAVSerializeError(s, 0xe00002c7));
        QumbObject* back = QumbSerialize::unserializeBinary(s->getBytes(), s->getLength());
        ASSERT_NE(back, nullptr);
        QumbString* string = qumb_cast<QumbString>(back);
        ASSERT_NE(string, nullptr);
        // The text is copied out because the object that owns the characters is released next,
        // while the comparison runs after the lambda has ended.
        read = string->getCStringNoCopy();
        back->release();
        s->release();
        // Without a serializer the helper has to report failure instead of using the null pointer.
        EXPECT_FALSE(LyxAVSerializeNumber(nullptr, 1));
    });
    EXPECT_EQ(read, "ERROR(0xe00002c7)");
}

}  // namespace
