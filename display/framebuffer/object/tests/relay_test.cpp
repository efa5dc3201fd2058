// Relay containers, their conversion from framework containers and their
// byte form; the window allocator.
#include <string.h>

#include <string>
#include <vector>

#include "display/framebuffer/object/byte_window.h"
#include "display/framebuffer/object/rly_containers.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;
using Bytes = std::vector<uint8_t>;

class Relay : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        GLB::RefCounted::resetRecordsForTesting();
    }
};

// The relay form of a container into `size` bytes: the bytes, or empty.
Bytes relay(const GLB::RefCounted* container, size_t size) {
    uint8_t buffer[512];
    memset(buffer, 0xEE, sizeof buffer);
    size_t n = container->getType() == GLB::fourcc("RLDI")
                   ? GLB::serializeDictionary(buffer, size, static_cast<const RlyDictionary*>(container))
                   : GLB::serializeArray(buffer, size, static_cast<const RlyArray*>(container));
    return Bytes(buffer, buffer + n);
}

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

uint32_t live(const char (&tag)[5]) {
    const GLB::RefCounted::TypeRecord* record = GLB::RefCounted::typeRecord(GLB::fourcc(tag));
    return record ? record->live : 0;
}

TEST_F(Relay, ItemsHaveTheirTaggedLittleEndianForm) {
    struct Case {
        const char* what;
        size_t room;
        Bytes expected;  // empty: the call fails
    };
    std::vector<Case> cases = {
        {"empty dictionary", 5, {'d', 0, 0, 0, 0}},
        {"string abc", 64, cat({{'a', 1, 0, 0, 0, 's', 3, 0, 0, 0}, text("abc"), {0}})},
        {"number", 64, {'a', 1, 0, 0, 0, 'n', 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"number, 8 bytes left", 13, {}},
        {"boolean", 64, {'a', 1, 0, 0, 0, 'b', 1}},
        {"nested", 64,
         cat({{'d', 1, 0, 0, 0, 's', 1, 0, 0, 0, 'k', 0, 'a', 2, 0, 0, 0, 'n', 7, 0, 0, 0, 0, 0, 0, 0}, {'b', 0}})},
        {"nested, one byte short", 27, {}},
        {"not a container", 64, {}},
    };
    std::vector<Bytes> got;
    run([&] {
        for (const Case& c : cases) {
            std::string what = c.what;
            GLB::RefCounted* container = nullptr;
            if (what == "empty dictionary") {
                container = RlyDictionary::withCapacity(0);
            } else if (what == "nested" || what == "nested, one byte short") {
                RlyDictionary* d = RlyDictionary::withCapacity(1);
                RlyArray* a = RlyArray::withCapacity(2);
                RlyNumber* n = RlyNumber::withNumber(7, 32);
                RlyBoolean* b = RlyBoolean::withValue(false);
                a->setObject(n);
                a->setObject(b);
                d->setObject("key", 1, a);
                n->release();
                b->release();
                a->release();
                container = d;
            } else {
                RlyArray* a = RlyArray::withCapacity(1);
                GLB::RefCounted* member = nullptr;
                if (what == "string abc") member = RlyString::withCString("abc");
                if (what.rfind("number", 0) == 0) member = RlyNumber::withNumber(0x1122334455667788ull, 64);
                if (what == "boolean") member = RlyBoolean::withValue(true);
                if (what == "not a container") member = GLB::SimpleReporter::create(2, 0, "stats");
                a->setObject(member);
                member->release();
                container = a;
            }
            got.push_back(relay(container, c.room));
            container->release();
        }
        EXPECT_EQ(live("RLAR") + live("RLDI") + live("RLNU") + live("RLST") + live("RLBO") + live("SIRE"), 0u);
    });
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(got[i], cases[i].expected) << cases[i].what;
}

TEST_F(Relay, ArraysGrowByTenAndKeepTheirMembers) {
    run([] {
        RlyArray* a = RlyArray::withCapacity(0);
        std::vector<RlyNumber*> numbers;
        for (uint64_t i = 0; i < 11; i++) {
            numbers.push_back(RlyNumber::withNumber(i, 64));
            ASSERT_TRUE(a->setObject(numbers.back()));
            EXPECT_EQ(a->capacity(), i < 10 ? 10u : 20u);
        }
        for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(a->objectAt(i), numbers[i]);
        EXPECT_EQ(numbers[0]->retainCount(), 2u);
        EXPECT_FALSE(a->setObject(a)) << "an array cannot hold itself";
        for (RlyNumber* n : numbers) n->release();
        EXPECT_EQ(live("RLNU"), 11u);
        a->release();
        EXPECT_EQ(live("RLNU"), 0u);
        EXPECT_EQ(live("RLAR"), 0u);
        EXPECT_EQ(GLB::RefCounted::typeRecord(GLB::fourcc("RLNU"))->highest, 11u);
    });
}

TEST_F(Relay, NumbersKeepTheirBitsAndKeysAreCopied) {
    run([] {
        struct {
            uint64_t value;
            uint32_t bits;
            uint64_t kept;
        } cases[] = {{0x1FF, 8, 0xFF}, {~0ull, 64, ~0ull}, {~0ull, 70, ~0ull}, {5, 0, 0}, {~0ull, 63, ~0ull >> 1}};
        for (auto& c : cases) {
            RlyNumber* n = RlyNumber::withNumber(c.value, c.bits);
            EXPECT_EQ(n->value(), c.kept) << c.bits;
            n->release();
        }
        char key[] = "brightness";
        RlyDictionary* d = RlyDictionary::withCapacity(0);
        RlyString* s = RlyString::withCString("on");
        d->setObject(key, 6, s);
        key[0] = 'X';
        EXPECT_STREQ(d->entryAt(0)->key, "bright");
        EXPECT_EQ(d->getObject("bright"), s);
        s->release();
        d->release();
        EXPECT_EQ(live("RLST"), 0u);
    });
}

TEST_F(Relay, FrameworkContainersConvertTheirNumbersStringsAndContainers) {
    Bytes got;
    run([&] {
        QumbDictionary* from = QumbDictionary::create();
        QumbArray* list = QumbArray::create();
        list->addObject(QumbNumber::create(3));
        list->addObject(QumbData::withBytes("xy", 2));
        list->addObject(QumbTrueValue());
        list->addObject(QumbString::withCString("z"));
        from->setObject("list", list);
        from->setObject("flag", QumbFalseValue());
        RlyDictionary* to = RlyDictionary::withQumbDictionary(from);
        ASSERT_NE(to, nullptr);
        got = relay(to, 512);
        to->release();
        from->release();
    });
    // The data and both booleans are dropped; the rest keeps its order.
    EXPECT_EQ(got, cat({{'d', 1, 0, 0, 0, 's', 4, 0, 0, 0}, text("list"), {0, 'a', 2, 0, 0,   0, 'n', 3, 0, 0,   0,
                                                                           0, 0,   0, 0, 's', 1, 0,   0, 0, 'z', 0}}));
}

TEST_F(Relay, DeepTreesAreCutAtTheRelayDepth) {
    size_t converted = 0, built = 1;
    run([&] {
        QumbArray* outer = QumbArray::create();
        QumbArray* inner = outer;
        for (int i = 0; i < 40; i++) {
            QumbArray* next = QumbArray::create();
            inner->addObject(next);
            next->release();
            inner = next;
        }
        RlyArray* to = RlyArray::withQumbArray(outer);
        uint8_t buffer[512];
        converted = GLB::serializeArray(buffer, sizeof buffer, to);
        // A firmware-built chain deeper than the limit fails to write.
        RlyArray* chain = RlyArray::withCapacity(1);
        for (int i = 0; i < 40; i++) {
            RlyArray* wrap = RlyArray::withCapacity(1);
            wrap->setObject(chain);
            chain->release();
            chain = wrap;
        }
        built = GLB::serializeArray(buffer, sizeof buffer, chain);
        chain->release();
        to->release();
        outer->release();
    });
    EXPECT_EQ(converted, 32u * 5) << "32 nested arrays, the innermost empty";
    EXPECT_EQ(built, 0u);
}

TEST_F(Relay, TheDecompressionScratchIsMadeOnceAndZeroed) {
    run([] {
        GLB::DecompressScratch scratch{nullptr, 0};
        GLB::ensureDecompressScratch(&scratch);
        ASSERT_NE(scratch.pointer, nullptr);
        EXPECT_EQ(scratch.size, 47376u);
        auto* bytes = static_cast<uint8_t*>(scratch.pointer);
        EXPECT_EQ(bytes[0] | bytes[scratch.size - 1], 0);
        void* first = scratch.pointer;
        GLB::ensureDecompressScratch(&scratch);
        EXPECT_EQ(scratch.pointer, first);
        GLB::SimpleReporter* stats = GLB::SimpleReporter::create(2, 0x6400000000000000ull, "display stats");
        for (uint64_t id = 0; id < 16; id++) EXPECT_TRUE(stats->addChannel(100 + id));
        EXPECT_FALSE(stats->addChannel(200)) << "16 channels at most";
        EXPECT_TRUE(stats->setValue(105, 7));
        EXPECT_FALSE(stats->setValue(200, 7));
        EXPECT_EQ(stats->value(5), 7u);
        stats->release();
    });
}

TEST_F(Relay, WindowsHandOutAlignedPieces) {
    struct Case {
        uint64_t b;
        uint32_t remaining;
        uint64_t size, alignment;
        bool ok;
        uint64_t outB;
        uint32_t left;
    } cases[] = {
        {0x1004, 100, 64, 16, true, 0x1010, 24},      // skips 12, takes 64
        {0x1000, 100, 65, 16, true, 0x1000, 20},      // 65 rounds up to 80
        {0x1000, 64, 65, 16, false, 0, 64},           // rounded need too big
        {0x1004, 8, 4, 16, false, 0, 0},              // the gap empties the window
        {0x1000, 100, ~0ull - 4, 16, false, 0, 100},  // no wrap in the rounding
        {0x1000, 100, 8, 12, false, 0, 100},          // not a power of two
    };
    run([&] {
        for (const Case& c : cases) {
            GLB::ByteWindow w{c.b + 0x100000, c.b, c.remaining};
            uint64_t outA = 0, outB = 0;
            EXPECT_EQ(GLB::ByteWindow::take(&w, c.size, &outB, &outA, c.alignment), c.ok) << c.size;
            EXPECT_EQ(w.remaining, c.left) << c.size;
            if (!c.ok) continue;
            EXPECT_EQ(outB, c.outB);
            EXPECT_EQ(outA, c.outB + 0x100000);
            EXPECT_EQ(w.addressA - w.addressB, 0x100000u);
        }
    });
}

}  // namespace
