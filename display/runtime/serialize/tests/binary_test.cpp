// The binary format: the writer's bytes for the edge cases, round trips,
// and the reader's refusals of malformed streams.
#include <string.h>

#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;
using Bytes = std::vector<uint8_t>;

// Checks the serializer from both ends: built objects are written and compared byte by byte, and
// hand-made streams are read and rendered to text. The test bodies are captureless lambdas passed
// to run, so they leave their results in these globals and the assertions follow after run. write
// fills g_outputs and note fills g_notes in call order, so the asserted indices depend on that
// order. A header word in the streams has a last-member bit on top, the type in the next seven
// bits, and a count, length, width, value or index in the low 24.
std::vector<std::string> g_notes;
std::vector<Bytes> g_outputs;
void note(const std::string& s) { g_notes.push_back(s); }

// Appends the word lowest byte first whatever the host's byte order: 0xd3 becomes d3 00 00 00.
void word(Bytes& b, uint32_t w) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
}
Bytes words(std::initializer_list<uint32_t> list) {
    Bytes b;
    for (uint32_t w : list) word(b, w);
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// Adds no padding, so a caller that puts text or data between words must spell out the fill bytes
// up to the next multiple of four.
Bytes raw(std::initializer_list<uint8_t> list) { return Bytes(list); }

// Copies the bytes out, because write releases the serializer right afterwards while the
// assertions look at them much later.
Bytes output_of(QumbSerialize* s) {
    auto* p = static_cast<const uint8_t*>(s->getBytes());
    return Bytes(p, p + s->getLength());
}

// Writes the object with the options; records the bytes or "failed".
void write(const QumbObject* object, uint32_t options) {
    QumbSerialize* s = QumbSerialize::binarySerializer(0, options);
    // A refused write is recorded as an empty vector. It cannot be mistaken for a success, since a
    // written stream has at least its signature word.
    if (s->serialize(object)) g_outputs.push_back(output_of(s));
    else g_outputs.push_back({});
    s->release();
}

// Like num below, this hands the caller a reference of its own. Adding the object to a collection
// does not use it up, which is why the tests end with a release loop.
QumbString* str(const char* s) { return QumbString::withCString(s); }
QumbNumber* num(uint64_t v) { return QumbNumber::create(v); }

class BinarySerialization : public QumbTest {
protected:
    // The globals outlive a single test, so results left by an earlier one would shift the indices
    // if they were not cleared here.
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
        g_outputs.clear();
    }
};

TEST_F(BinarySerialization, WriterProducesTheFormatsBytes) {
    run([] {
        QumbDictionary* empty = QumbDictionary::create();
        write(empty, 0);
        QumbNumber* five = num(5);
        write(five, 0);
        QumbString* abcde = str("abcde");
        write(abcde, 0);
        QumbDictionary* a1 = QumbDictionary::create();
        QumbNumber* one = num(1);
        a1->setObject("a", one);
        write(a1, 0);
        QumbArray* twice = QumbArray::create();
        twice->addObject(abcde);
        twice->addObject(abcde);
        // With references on, the second abcde should become a reference instead of a second copy
        // of the text.
        write(twice, kQumbSerializeReferences);
        QumbArray* flags = QumbArray::create();
        flags->addObject(QumbTrueValue());
        flags->addObject(one);
        flags->addObject(QumbTrueValue());
        write(flags, 0);
        uint8_t bytes[] = {1, 0xab};
        QumbData* data = QumbData::withBytes(bytes, 2);
        write(data, 0);
        for (QumbObject* o : {(QumbObject*)empty, (QumbObject*)five, (QumbObject*)abcde, (QumbObject*)a1,
                              (QumbObject*)one, (QumbObject*)twice, (QumbObject*)flags, (QumbObject*)data})
            o->release();
    });
    ASSERT_EQ(g_outputs.size(), 7u);
    // 0x81000000 is the last bit, type 1 for a dictionary, and a count of 0.
    EXPECT_EQ(g_outputs[0], words({0xd3, 0x81000000}));
    // Type 4 is a number, and the low bits give its width, 0x40 for 64 bits. The value follows as
    // two words, low half first, so 5 is written as 5, 0.
    EXPECT_EQ(g_outputs[1], words({0xd3, 0x84000040, 5, 0}));
    // The length counts the five characters without a terminating NUL. Three fill bytes complete
    // the word, the first of them holding the length modulo 4: 5 gives 1 here, and the two data
    // bytes further down give 2.
    EXPECT_EQ(g_outputs[2], cat({words({0xd3, 0x89000005}), raw({'a', 'b', 'c', 'd', 'e', 1, 0, 0})}));
    // The key has no last bit because its value still follows. The number carries it and so closes
    // the dictionary.
    EXPECT_EQ(g_outputs[3],
              cat({words({0xd3, 0x81000001, 0x09000001}), raw({'a', 1, 0, 0}), words({0x84000040, 1, 0})}));
    // Objects are numbered in the order they appear: the array is 0 and the string is 1, so the
    // second member is a reference to index 1.
    EXPECT_EQ(g_outputs[4], cat({words({0xd3, 0x82000002, 0x09000005}), raw({'a', 'b', 'c', 'd', 'e', 1, 0, 0}),
                                 words({0x8c000001})}));
    // Type 0xb is a boolean with its value in the low bits. The repeated true is written out
    // again, and just the third member has the last bit.
    EXPECT_EQ(g_outputs[5], words({0xd3, 0x82000003, 0x0b000001, 0x04000040, 1, 0, 0x8b000001}));
    EXPECT_EQ(g_outputs[6], cat({words({0xd3, 0x8a000002}), raw({1, 0xab, 2, 0})}));
}

TEST_F(BinarySerialization, UnserializableMembersFailOrAreReplacedByText) {
    run([] {
        QumbService* service = qumb_create<QumbService>("QumbService");
        QumbDictionary* d = QumbDictionary::create();
        d->setObject("s", service);
        // The same dictionary is written twice: without options the service inside makes the whole
        // write fail, and with the replacement option a text takes its place.
        write(d, 0);
        write(d, kQumbSerializeReplaceUnserializable);
        QumbDictionary* numeric_key = QumbDictionary::create();
        QumbNumber* key = num(3);
        numeric_key->setObject(key, key);
        // The number used as a key is refused when string keys are demanded, and written as an
        // ordinary number by the next call without options.
        write(numeric_key, kQumbSerializeStringKeys);
        write(numeric_key, 0);
        static uint8_t one_byte;
        // 1 << 24 is one more than the largest length, 0xffffff. A single real byte stands behind
        // the object, so the writer has to refuse it before it reads any contents.
        QumbData* huge = QumbData::withBytesNoCopy(&one_byte, 1u << 24);  // its length does not fit 24 bits
        write(huge, 0);
        huge->release();
        char fixed[8];
        // The signature and the string's header fill the eight bytes exactly. The 17 characters no
        // longer fit, so the call fails and the length stays at 8.
        QumbSerialize* small = QumbSerialize::binarySerializer(fixed, sizeof fixed, 0);
        QumbString* long_text = str("longer than eight");
        bool took = small->serialize(long_text);
        note(std::string("fixed buffer ") + (took ? "took it" : "refused") + ", kept " +
             std::to_string(small->getLength()));
        for (QumbObject* o :
             {(QumbObject*)small, (QumbObject*)long_text, (QumbObject*)d, (QumbObject*)numeric_key, (QumbObject*)key})
            o->release();
        // The service is released by its dictionary; its own reference stays (never attached).
    });
    ASSERT_EQ(g_outputs.size(), 5u);
    EXPECT_TRUE(g_outputs[4].empty());
    EXPECT_TRUE(g_outputs[0].empty());
    const char text[] = "QumbService is not serializable";
    // The replacement text is 31 characters long, which makes the header 0x8900001f.
    Bytes replaced = cat({words({0xd3, 0x81000001, 0x09000001}), raw({'s', 1, 0, 0}), words({0x89000000 | 31})});
    replaced.insert(replaced.end(), text, text + 31);
    // 31 bytes leave room for one fill byte, and 31 modulo 4 is 3.
    replaced.push_back(3);
    EXPECT_EQ(g_outputs[1], replaced);
    EXPECT_TRUE(g_outputs[2].empty());
    // The one number object serves as key and as value. Without references it appears twice, and
    // the last bit is set on the value alone.
    EXPECT_EQ(g_outputs[3], words({0xd3, 0x81000001, 0x04000040, 3, 0, 0x84000040, 3, 0}));
    EXPECT_EQ(g_notes, (std::vector<std::string>{"fixed buffer refused, kept 8"}));
}

// An object with a form of its own, as a register set has, and one without.
class Plain : public QumbObject {};
class OwnForm : public QumbObject {
public:
    // Calls back into the serializer with a temporary number, so the container's stream holds that
    // number in the object's place. The result must be passed on, or a failed write would look
    // like a success.
    bool serialize(QumbSerialize* serializer) const override {
        QumbNumber* n = QumbNumber::create(7);
        bool ok = serializer->serialize(n);
        n->release();
        return ok;
    }
};

// Inside a container such an object writes its own form; a plain object
// there has none.
TEST_F(BinarySerialization, MembersWriteTheirOwnForm) {
    run([] {
        auto* own = new OwnForm();
        own->init();
        QumbArray* a = QumbArray::create();
        a->addObject(own);
        QumbDictionary* d = QumbDictionary::create();
        d->setObject("o", own);
        write(a, 0);
        write(d, 0);
        auto* plain = new Plain();
        plain->init();
        QumbArray* b = QumbArray::create();
        b->addObject(plain);
        write(b, 0);
        for (QumbObject* o : {(QumbObject*)a, (QumbObject*)d, (QumbObject*)b, (QumbObject*)own, (QumbObject*)plain})
            o->release();
    });
    ASSERT_EQ(g_outputs.size(), 3u);
    // The number written by the member gets the last bit that belongs to the member's position:
    // 0x84000040 instead of 0x04000040.
    EXPECT_EQ(g_outputs[0], words({0xd3, 0x82000001, 0x84000040, 7, 0}));
    EXPECT_EQ(g_outputs[1],
              cat({words({0xd3, 0x81000001, 0x09000001}), raw({'o', 1, 0, 0}), words({0x84000040, 7, 0})}));
    EXPECT_TRUE(g_outputs[2].empty());
}

// A tree with every written type survives a write and a read, with and
// without references.
TEST_F(BinarySerialization, RoundTrips) {
    run([] {
        QumbDictionary* tree = QumbDictionary::create();
        QumbArray* list = QumbArray::create();
        // Placed twice in the list and once in the tree, so the pass with references has repeats
        // to replace, one of them across two containers.
        QumbString* shared = str("shared");
        // The two halves differ, 0x76543210 and 0xfedcba98, so a swap of the words or a lost half
        // would break the equality.
        QumbNumber* big = num(0xfedcba9876543210ull);
        uint8_t bytes[] = {9, 8, 7, 6, 5};
        QumbData* data = QumbData::withBytes(bytes, 5);
        QumbDictionary* inner = QumbDictionary::create();
        QumbArray* empty = QumbArray::create();
        inner->setObject("data", data);
        inner->setObject("empty", empty);
        list->addObject(shared);
        list->addObject(big);
        list->addObject(QumbFalseValue());
        list->addObject(shared);
        list->addObject(inner);
        tree->setObject("list", list);
        tree->setObject("yes", QumbTrueValue());
        tree->setObject("s", shared);
        QumbString* blank = str("");
        tree->setObject("blank", blank);
        for (uint32_t options : {0u, uint32_t(kQumbSerializeReferences)}) {
            QumbSerialize* s = QumbSerialize::binarySerializer(16, options);
            bool written = s->serialize(tree);
            // Reads straight from the serializer's own buffer, so the serializer may be released
            // only after the read.
            QumbObject* back = QumbSerialize::unserializeBinary(s->getBytes(), size_t(s->getLength()));
            // Beyond equality, the value of "yes" is compared by address: the reader must give
            // back the shared true object, not an equal one of its own.
            note(std::string(written ? "written" : "failed") + (back && back->isEqualTo(tree) ? " equal" : " differs") +
                 (back && qumb_cast<QumbDictionary>(back) &&
                          static_cast<QumbDictionary*>(back)->getObject("yes") == QumbTrueValue()
                      ? " shared-true"
                      : ""));
            if (back) back->release();
            s->release();
        }
        for (QumbObject* o : {(QumbObject*)tree, (QumbObject*)list, (QumbObject*)shared, (QumbObject*)big,
                              (QumbObject*)data, (QumbObject*)inner, (QumbObject*)empty, (QumbObject*)blank})
            o->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"written equal shared-true", "written equal shared-true"}));
}

// One stream and its expected outcome. The name is a string because some are put together at run
// time, while expect is a bare pointer and must point to a literal. The value "deep" accepts any
// object, for trees too deep to spell out.
struct ReadCase {
    std::string name;
    Bytes stream;
    const char* expect;  // rendering of the result, or "null"
};

// Renders a read result compactly: d{k=v,...} a(...) n5 s"x" x<hex> T F.
std::string render(const QumbObject* o) {
    if (!o) return "null";
    // The two booleans are shared objects, so comparing addresses is enough to recognise them.
    if (o == QumbTrueValue()) return "T";
    if (o == QumbFalseValue()) return "F";
    if (auto* d = qumb_cast<QumbDictionary>(o)) {
        std::string s = "d{";
        for (uint32_t i = 0; i < d->getCount(); ++i)
            s += (i ? "," : "") + render(d->entry(i).key) + "=" + render(d->entry(i).value);
        return s + "}";
    }
    if (auto* a = qumb_cast<QumbArray>(o)) {
        std::string s = "a(";
        for (uint32_t i = 0; i < a->getCount(); ++i) s += (i ? "," : "") + render(a->getObject(i));
        return s + ")";
    }
    if (auto* n = qumb_cast<QumbNumber>(o)) return "n" + std::to_string(n->getValue());
    if (auto* s = qumb_cast<QumbString>(o)) return "s\"" + std::string(s->getCStringNoCopy()) + "\"";
    // Data shows its length and not its contents: five bytes give x5.
    if (auto* d = qumb_cast<QumbData>(o)) return "x" + std::to_string(d->getLength());
    return "?";
}

std::vector<ReadCase> g_cases;

TEST_F(BinarySerialization, ReaderAcceptsTheFormatAndRefusesMalformedStreams) {
    // Some cases need their numbers. A signature with ff ff in its upper half still passes, so
    // that half is not compared. The number of width 16 keeps all 64 bits, 0x9abcdef012345678. In
    // the two streams that begin with an empty string inside an array, the array is object 0 and
    // the string object 1, so reference 1 repeats the string and reference 2 is one past the end.
    g_cases = {
        {"three bytes", raw({0xd3, 0, 0}), "null"},
        {"wrong signature", words({0xd4, 0x84000040, 1, 0}), "null"},
        {"signature d3 00 ff ff", cat({raw({0xd3, 0, 0xff, 0xff}), words({0x84000040, 7, 0})}), "n7"},
        {"number width 16", words({0xd3, 0x84000010, 0x12345678, 0x9abcdef0}), "n11150031900141442680"},
        {"number width 12", words({0xd3, 0x8400000c, 1, 0}), "null"},
        {"number cut short", words({0xd3, 0x84000040, 1}), "null"},
        {"set as array", words({0xd3, 0x83000001, 0x8b000001}), "a(T)"},
        {"symbol ab", cat({words({0xd3, 0x88000003}), raw({'a', 'b', 0, 0})}), "s\"ab\""},
        {"symbol without NUL", cat({words({0xd3, 0x88000003}), raw({'a', 'b', 'c', 0})}), "null"},
        {"symbol of length 1", cat({words({0xd3, 0x88000001}), raw({0, 0, 0, 0})}), "null"},
        {"string past the end", cat({words({0xd3, 0x89000009}), raw({'a', 'b'})}), "null"},
        {"empty string", words({0xd3, 0x89000000}), "s\"\""},
        {"invalid type 5", words({0xd3, 0x85000000}), "null"},
        {"reference to index 0", words({0xd3, 0x82000002, 0x09000000, 0x8c000001}), "a(s\"\",s\"\")"},
        {"reference to the table's count", words({0xd3, 0x82000002, 0x09000000, 0x8c000002}), "null"},
        {"reference to an open collection", words({0xd3, 0x82000001, 0x8c000000}), "null"},
        {"dictionary of count 0 takes no members", words({0xd3, 0x81000000, 0x0b000001}), "d{}"},
        {"close with nothing open", words({0xd3, 0x81000000, 0x8b000001}), "null"},
        {"count is only a hint", words({0xd3, 0x82ffffff, 0x8b000000}), "a(F)"},
    };
    // Object 0 is the outer array, which is still open when the inner one refers to it. Accepting
    // that would make a collection contain itself.
    g_cases.push_back(
        {"cycle through an incomplete collection", words({0xd3, 0x82000001, 0x82000001, 0x8c000000}), "null"});
    g_cases.push_back({"reference to a complete collection",
                       words({0xd3, 0x82000002, 0x02000001, 0x8b000001, 0x8c000001}), "a(a(T),a(T))"});
    // Arrays each holding the next, as the writer marks them (every one the
    // last member of its parent) and with no last bits but the innermost.
    auto chain = [](uint32_t n, bool marked) {
        Bytes b = words({0xd3});
        for (uint32_t i = 0; i < n; ++i) word(b, (i == 0 || marked ? 0x80000000u : 0u) | 0x02000001u);
        word(b, 0x8b000001);
        return b;
    };
    for (bool marked : {true, false}) {
        std::string form = marked ? " (last bits)" : "";
        g_cases.push_back({"nesting at the limit" + form, chain(kQumbSerializeMaxDepth, marked), "deep"});
        g_cases.push_back({"nesting one past the limit" + form, chain(kQumbSerializeMaxDepth + 1, marked), "null"});
    }
    g_cases.push_back({"a chain of 600", chain(600, true), "null"});
    // A chain of half the limit, completed, then referenced from the end of
    // a second one: references make the tree as deep as both.
    Bytes twice = words({0xd3, 0x82000002});
    // The sums below need an even limit. Were it 8, half would be 4, and the outer array, the
    // second chain and the referenced first chain would make 1 + 4 + 4 = 9 levels.
    uint32_t half = kQumbSerializeMaxDepth / 2;
    // The first array of this chain has no last bit because the second chain follows it in the
    // outer array. It is object 1, which is the index the closing reference names.
    for (uint32_t i = 0; i < half; ++i) word(twice, (i == 0 ? 0 : 0x80000000u) | 0x02000001u);
    word(twice, 0x8b000001);
    for (uint32_t i = 0; i < half; ++i) word(twice, 0x82000001u);
    word(twice, 0x8c000001);
    g_cases.push_back({"references deeper than the limit", twice, "null"});
    // One level less in the second chain: the reference ends exactly at the limit.
    Bytes at_limit = words({0xd3, 0x82000002});
    for (uint32_t i = 0; i < half; ++i) word(at_limit, (i == 0 ? 0 : 0x80000000u) | 0x02000001u);
    word(at_limit, 0x8b000001);
    // With a limit of 8 this writes three arrays, so the depth is 1 + 3 + 4 = 8.
    for (uint32_t i = 0; i + 1 < half; ++i) word(at_limit, 0x82000001u);
    word(at_limit, 0x8c000001);
    g_cases.push_back({"references up to the limit", at_limit, "deep"});
    run([] {
        for (const ReadCase& c : g_cases) {
            QumbObject* o = QumbSerialize::unserializeBinary(c.stream.data(), c.stream.size());
            std::string r = render(o);
            // Replaces the long rendering with the expected word, but just when an object came
            // back. A refusal still shows as "null" and fails the comparison.
            if (std::string(c.expect) == "deep" && o) r = "deep";
            note(std::string(c.name) + ": " + r);
            if (o) o->release();
        }
    });
    std::vector<std::string> expected;
    for (const ReadCase& c : g_cases) expected.push_back(std::string(c.name) + ": " + c.expect);
    EXPECT_EQ(g_notes, expected);
    // Exactly one line is expected for each of these messages, so a new case that logs the same
    // text would change the count.
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Invalid size:0x3").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Invalid signature:0xd4").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Invalid tag:0x85000000").size(), 1u);
    // The log shows the index asked for and the number of objects known at that point, two: the
    // array and the string.
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Invalid object ref:0x2 (stack:0x2)").size(), 1u);
}

// Each level of the writer is a recursion: a tree deeper than its limit
// fails the write instead of running the thread's stack out.
TEST_F(BinarySerialization, WriterRefusesNestingDeeperThanItsLimit) {
    run([] {
        for (uint32_t n : {kQumbSerializeMaxWriteDepth, kQumbSerializeMaxWriteDepth + 1}) {
            QumbObject* inner = num(1);
            for (uint32_t i = 0; i < n; ++i) {
                QumbArray* a = QumbArray::create(1);
                a->addObject(inner);
                // The new array now holds the inner object, so the outermost array ends up owning
                // the whole chain and one release frees it.
                inner->release();
                inner = a;
            }
            write(inner, 0);
            inner->release();
        }
    });
    ASSERT_EQ(g_outputs.size(), 2u);
    // Four bytes of signature, a four-byte header per array, and twelve for the number's header
    // and two value words. Two arrays, for example, would take 4 + 8 + 12 = 24.
    EXPECT_EQ(g_outputs[0].size(), 4 + 4 * size_t(kQumbSerializeMaxWriteDepth) + 12);
    EXPECT_TRUE(g_outputs[1].empty());
}

TEST_F(BinarySerialization, ObjectsMadeByAReadAreAllFreedWithTheResultOrOnFailure) {
    run([] {
        // Counts taken before the reads, so objects that already exist do not matter.
        uint32_t arrays = QumbArray::classTypeName()->count;
        uint32_t strings = QumbString::classTypeName()->count;
        Bytes good = cat({words({0xd3, 0x82000002, 0x09000001}), raw({'x', 1, 0, 0}), words({0x82000001, 0x8c000001})});
        // Differs from the good stream in its count and in a reference to index 9, which does not
        // exist. The failure therefore comes after two arrays and a string have been made, and
        // these must be given back.
        Bytes bad = cat({words({0xd3, 0x82000003, 0x09000001}), raw({'x', 1, 0, 0}), words({0x82000001, 0x8c000009})});
        QumbObject* o = QumbSerialize::unserializeBinary(good.data(), good.size());
        note(render(o));
        o->release();
        QumbObject* none = QumbSerialize::unserializeBinary(bad.data(), bad.size());
        note(render(none));
        note("arrays left " + std::to_string(QumbArray::classTypeName()->count - arrays) + ", strings left " +
             std::to_string(QumbString::classTypeName()->count - strings));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"a(s\"x\",a(s\"x\"))", "null", "arrays left 0, strings left 0"}));
}

}  // namespace
