// One-line renderings and the service-tree dump of the human-readable serializer.
#include "display/runtime/serialize/qumb_text_serialize.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Compares the captured log with expected text, since this serializer delivers its result there
// and not in a buffer. The tests build objects or a small service tree, render them through
// render_line or build_and_dump inside run, and then pick the level-1 lines out with dump_lines.
// For tree dumps tree_shape removes addresses and retain counts, which differ from run to run.
QumbNumber* num(uint64_t v) { return QumbNumber::create(v); }

void render_line(const QumbObject* o) {
    QumbSerialize* s = QumbTextSerializeCreate(0);
    s->serialize(o);
    s->release();
}

// Only the message part of the level-1 lines.
std::vector<std::string> dump_lines() {
    std::vector<std::string> out;
    // The captured lines start with their level, so "1 [Qumb]{a = (1,2)}" is kept as "[Qumb]{a =
    // (1,2)}" and lines of other levels are dropped.
    for (const std::string& l : qumb_test::g_lines)
        if (l.rfind("1 ", 0) == 0) out.push_back(l.substr(2));
    return out;
}

class TextSerialization : public QumbTest {};

TEST_F(TextSerialization, OneLineRenderings) {
    run([] {
        QumbDictionary* d = QumbDictionary::create();
        QumbArray* a = QumbArray::create();
        // The value is stored as an unsigned 64-bit number close to the maximum, and the text form
        // is expected to show it as -3.
        QumbNumber *one = num(1), *two = num(2), *minus = num(uint64_t(-3));
        a->addObject(one);
        a->addObject(two);
        d->setObject("a", a);
        render_line(d);
        QumbDictionary* deep = QumbDictionary::create();
        QumbDictionary* level = deep;
        // Builds four dictionaries in a row. The first three are rendered with their members and
        // the fourth as { ... }, which fixes the nesting limit of the one-line form.
        for (int i = 0; i < 3; ++i) {
            QumbDictionary* next = QumbDictionary::create();
            next->setObject("x", one);
            level->setObject("k", next);
            // The parent dictionary keeps next alive after this release, so level can go on
            // pointing to it.
            next->release();
            level = next;
        }
        render_line(deep);
        uint8_t bytes[] = {0x01, 0xab};
        QumbData* data = QumbData::withBytes(bytes, 2);
        QumbArray* mixed = QumbArray::create();
        mixed->addObject(data);
        mixed->addObject(QumbTrueValue());
        mixed->addObject(QumbFalseValue());
        mixed->addObject(minus);
        QumbService* service = qumb_create<QumbService>("QumbService");
        QumbWorkloop* loop = QumbWorkloop::create(nullptr, "w", 4096);
        mixed->addObject(loop);
        render_line(mixed);
        for (QumbObject* o : {(QumbObject*)d, (QumbObject*)a, (QumbObject*)one, (QumbObject*)two, (QumbObject*)minus,
                              (QumbObject*)deep, (QumbObject*)data, (QumbObject*)mixed})
            o->release();
        (void)service;
    });
    EXPECT_EQ(dump_lines(),
              (std::vector<std::string>{"[Qumb]{a = (1,2)}", "[Qumb]{k = {x = 1,k = {x = 1,k = { ... }}}}",
                                        "[Qumb](<01ab>,Yes,No,-3,QumbWorkloop is not serializable)"}));
}

// Returns a service with the caller's reference and a name property, which the dump prints between
// quotes.
QumbService* node(const char* name) {
    QumbService* s = qumb_create<QumbService>("QumbService");
    QumbString* n = QumbString::withCString(name);
    s->setProperty(kQumbKeyName(), n, nullptr);
    n->release();
    return s;
}

// The first child has a child of its own and a sibling after it, which is the smallest tree where
// a line must be drawn past a deeper level.
void build_and_dump(uint32_t options) {
    QumbService* root = node("root");
    QumbService* first = node("first");
    QumbService* grandchild = node("grandchild");
    QumbService* second = node("second");
    first->attach(root);
    grandchild->attach(first);
    second->attach(root);
    QumbSerialize* s = QumbTextSerializeCreate(options);
    root->serialize(s);
    s->release();
}

// Strips the pointer and counts: "<prefix>+-o QumbService 'name'".
std::vector<std::string> tree_shape(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        size_t o = l.find("+-o QumbService:0x");
        // Lines without a service, such as those of a property table, pass through unchanged.
        if (o == std::string::npos) {
            out.push_back(l);
            continue;
        }
        size_t quote = l.find('\'', o);
        size_t end = l.find('\'', quote + 1);
        // Keeps the prefix and the quoted name. The ending is " ok" only if the line shows state 0
        // followed by a retain count, as expected of nodes that were neither registered nor
        // terminated.
        out.push_back(l.substr(0, o) + "+-o QumbService " + l.substr(quote, end - quote + 1) +
                      (l.find("<state:0x0 retain:") != std::string::npos ? " ok" : " ?"));
    }
    return out;
}

TEST_F(TextSerialization, TreeDumpIndentsByDepthAndMarksSiblingsBelow) {
    run([] { build_and_dump(kQumbTextSerializeTree); });
    // The bar in front of grandchild is there because second is still to come below first. The
    // children of a last sibling would get blanks in that place.
    EXPECT_EQ(
        tree_shape(dump_lines()),
        (std::vector<std::string>{"[Qumb]+-o QumbService 'root' ok", "[Qumb]  +-o QumbService 'first' ok",
                                  "[Qumb]  | +-o QumbService 'grandchild' ok", "[Qumb]  +-o QumbService 'second' ok"}));
}

TEST_F(TextSerialization, TreeDumpWithPropertyTables) {
    run([] {
        QumbService* leaf = node("leaf");
        QumbSerialize* s = QumbTextSerializeCreate(kQumbTextSerializeTreeWithProperties);
        QumbNumber* four = num(4);
        leaf->setProperty("size", four);
        four->release();
        leaf->serialize(s);
        s->release();
    });
    // The name comes before the size because node sets it first. The table closes with a line that
    // holds just the indentation, and this line is part of the expected output.
    EXPECT_EQ(tree_shape(dump_lines()),
              (std::vector<std::string>{"[Qumb]+-o QumbService 'leaf' ok", "[Qumb]    {", "[Qumb]      name = leaf",
                                        "[Qumb]      size = 4", "[Qumb]    }", "[Qumb]    "}));
}

TEST_F(TextSerialization, WithTheLevelOffTheDumpWritesNothing) {
    run([] {
        // Clears the one bit of the level the dump writes at. This must happen before the dump
        // starts, and the other levels stay as they were.
        gQumbConfigLogMask &= ~(1u << kQumbLogDump);
        build_and_dump(kQumbTextSerializeTree);
    });
    EXPECT_TRUE(dump_lines().empty());
}

}  // namespace
