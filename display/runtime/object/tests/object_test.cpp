// The object root, the value classes and the constant objects.
#include <string.h>

#include "display/runtime/object/qumb_values.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

struct Counts {
    uint32_t count, total;
};
// Copies the two counters out of the class record, which goes on changing as objects come and go,
// so that two moments can be compared.
Counts counts(const QumbClassRecord* r) { return {r->count, r->totalAllocCount}; }

std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }

class ObjectModel : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
    }
};

TEST_F(ObjectModel, ReferenceCountingFreesOnTheLastReleaseAndUncountsTheInstance) {
    run([] {
        QumbNumber* n = QumbNumber::create(7);
        // Taken after the creation, so the differences below show the effect of the releases
        // alone.
        Counts made = counts(QumbNumber::classTypeName());
        note("count " + std::to_string(n->getRetainCount()));
        n->retain();
        // release() answers the count from before the decrement: 2 here with the object still
        // alive, then 1 for the call that destroys it.
        note("release answers " + std::to_string(n->release()));
        note("alive " + std::to_string(n->getValue()));
        note("last release answers " + std::to_string(n->release()));
        Counts after = counts(QumbNumber::classTypeName());
        // Destroying an instance lowers the live count by one but leaves the total untouched, as
        // that one counts allocations and not survivors.
        note("live " + std::to_string(made.count - after.count) + " fewer, total " +
             std::to_string(after.total - made.total) + " more");
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"count 1", "release answers 2", "alive 7", "last release answers 1",
                                                 "live 1 fewer, total 0 more"}));
}

// An object whose count is already 0 (as after its last release), kept in
// static storage so that the release reaches the count check.
class Released : public QumbNumber {
public:
    Released() : QumbNumber(1) { references_ = 0; }
};

TEST_F(ObjectModel, ReleaseAtCountZeroStopsTheFirmware) {
    std::string halt = run_to_halt([] {
        // Placement new needs storage aligned for the type, which a plain array of unsigned char
        // does not promise.
        alignas(Released) static unsigned char storage[sizeof(Released)];
        Released* o = new (storage) Released();
        o->release();
    });
    // The halt text must name both the class that stopped and the condition that failed, so a stop
    // for another reason does not pass.
    EXPECT_NE(halt.find("ASSERT: QumbObject:"), std::string::npos) << halt;
    EXPECT_NE(halt.find("[reference_count != 0]"), std::string::npos) << halt;
}

TEST_F(ObjectModel, ConstantObjectsIgnoreRetainAndRelease) {
    run([] {
        QumbStaticNumber* yes = QumbTrueValue();
        QumbStaticString* key = QUMB_STATIC_OBJECT(QumbStaticString, "key");
        // A static number keeps its value in the reference count field. If adjustRetainCount(1)
        // really counted, the shared true would become 2; the note on the next step shows that it
        // is still 1.
        note(std::to_string(yes->adjustRetainCount(1)) + " " + std::to_string(yes->release()) + " " +
             std::to_string(key->release()) + " " + std::to_string(key->adjustRetainCount(5)));
        note("true " + std::to_string(yes->getValue()) + " false " + std::to_string(QumbFalseValue()->getValue()) +
             (QumbTrueValue() == yes ? " shared" : " not shared"));
        // The value is held in 32 signed bits and widened through int64_t, so -2 survives the trip
        // through uint64_t; widening it as unsigned would give 4294967294.
        QumbStaticNumber* minus = QUMB_STATIC_OBJECT(QumbStaticNumber, -2);
        note("sign-extended " + std::to_string(int64_t(minus->getValue())));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"-1 -1 -1 -1", "true 1 false 0 shared", "sign-extended -2"}));
}

TEST_F(ObjectModel, CastAnswersForTheClassAndItsAncestorsOnly) {
    run([] {
        QumbMutableData* d = QumbMutableData::create();
        // The letters stand for the object's own class, its parent, the root, a sibling branch,
        // QumbMeta and a null object. The first three must succeed, and a cast of null gives null.
        note(std::string(qumb_cast<QumbMutableData>(d) ? "Y" : "n") + (qumb_cast<QumbData>(d) ? "Y" : "n") +
             (qumb_cast<QumbObject>(d) ? "Y" : "n") + (qumb_cast<QumbString>(d) ? "Y" : "n") +
             (_QumbDynamicCast(QumbMeta::classTypeName(), d) ? "Y" : "n") + (qumb_cast<QumbData>(nullptr) ? "Y" : "n"));
        note(d->className());
        d->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"YYYnnn", "QumbMutableData"}));
}

TEST_F(ObjectModel, ValueEquality) {
    run([] {
        QumbNumber* five = QumbNumber::create(5);
        QumbNumber* other_five = QumbNumber::create(5);
        QumbStaticNumber* static_five = QUMB_STATIC_OBJECT(QumbStaticNumber, 5);
        QumbString* text_five = QumbString::withCString("5");
        // Length 0 copies the whole string, while the cut at 3 on the next line turns abcdef into
        // abc, so the two compare equal and both report length 3.
        QumbString* abc = QumbString::withCString("abc", 0);
        QumbString* abc_cut = QumbString::withCString("abcdef", 3);
        QumbString* ab = QumbString::withCStringNoCopy("ab");
        uint8_t bytes[] = {1, 2, 3};
        QumbData* d1 = QumbData::withBytes(bytes, 3);
        // Has room for 16 bytes but length 0, so it must differ from the three bytes of d1:
        // capacity plays no part in equality.
        QumbData* d2 = QumbData::withCapacity(16);
        QumbMutableData* d3 = QumbMutableData::create();
        d3->appendBytes(bytes, 3);
        QumbData* e1 = QumbData::withCapacity(8);
        // Borrows the local array with length 0. Compared with e1, which owns 8 unused bytes, it
        // shows that emptiness alone makes data equal.
        QumbData* e2 = QumbData::withBytesNoCopy(bytes, 0);
        struct Case {
            const char* name;
            // Mixed pairs are listed in both directions because isEqualTo is dispatched on the
            // left object, so each order may run a different override. Only b may be null.
            QumbObject* a;
            QumbObject* b;
        } cases[] = {
            {"number/number", five, other_five},
            {"number/static", five, static_five},
            {"static/number", static_five, five},
            {"number/string", five, text_five},
            {"abc/abcdef:3", abc, abc_cut},
            {"abc/ab", abc, ab},
            {"data/mutable", d1, d3},
            {"mutable/data", d3, d1},
            {"data/empty", d1, d2},
            {"empty/empty", e1, e2},
            {"number/null", five, nullptr},
        };
        for (const Case& c : cases) note(std::string(c.name) + (c.a->isEqualTo(c.b) ? " equal" : " differ"));
        note("lengths " + std::to_string(abc->getLength()) + " " + std::to_string(abc_cut->getLength()));
        // static_five is missing here because it lives in static storage and is not counted.
        for (QumbObject* o : {(QumbObject*)five, (QumbObject*)other_five, (QumbObject*)text_five, (QumbObject*)abc,
                              (QumbObject*)abc_cut, (QumbObject*)ab, (QumbObject*)d1, (QumbObject*)d2, (QumbObject*)d3,
                              (QumbObject*)e1, (QumbObject*)e2})
            o->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"number/number equal", "number/static equal", "static/number equal",
                                                 "number/string differ", "abc/abcdef:3 equal", "abc/ab differ",
                                                 "data/mutable equal", "mutable/data equal", "data/empty differ",
                                                 "empty/empty equal", "number/null differ", "lengths 3 3"}));
}

TEST_F(ObjectModel, GrowableDataGrowsByItsIncrementAndRefusesToOverflow) {
    run([] {
        QumbMutableData* d = QumbMutableData::create();
        uint8_t bytes[65];
        memset(bytes, 0xab, sizeof bytes);
        note("capacity " + std::to_string(d->getCapacity()));
        // One byte more than the initial 64 forces a growth step, rounded up to the next multiple
        // of 64, which is 128.
        bool appended = d->appendBytes(bytes, 65);
        note(std::string("append 65 ") + (appended ? "ok" : "refused") + ", capacity " +
             std::to_string(d->getCapacity()) + ", length " + std::to_string(d->getLength()));
        note("ensure 129 gives " + std::to_string(d->ensureCapacity(129)));
        // Rounding 0xffffffff up to a multiple of 64 gives 0x100000000, which does not fit 32
        // bits, so the request is refused and the capacity stays at 192.
        note("ensure 0xffffffff gives " + std::to_string(d->ensureCapacity(0xffffffffu)));
        // Reaches the length limit without allocating 4 GiB. The append must be refused before it
        // writes, since the real block is still 192 bytes.
        d->setLengthForTesting(0xffffffffu);
        note(std::string("append at the limit ") + (d->appendByte(1) ? "ok" : "refused"));
        // Restores the true length. The comparison that follows shows that the 65 bytes survived
        // the second growth and the refused requests.
        d->setLengthForTesting(65);
        note(std::string("content kept ") + (memcmp(d->getBytesNoCopy(), bytes, 65) == 0 ? "yes" : "no"));
        d->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"capacity 64", "append 65 ok, capacity 128, length 65",
                                                 "ensure 129 gives 192", "ensure 0xffffffff gives 192",
                                                 "append at the limit refused", "content kept yes"}));
}

TEST_F(ObjectModel, IoVectors) {
    run([] {
        char a[] = "abc", b[] = "de";
        // The lengths leave out the terminators, so the pieces join to abcde with no NUL between
        // them; an element count of 0 gives length 0.
        Qumb_iovec list[] = {{a, 3}, {b, 2}};
        note("length " + std::to_string(Qumb_iovec_length(list, 2)) + " " + std::to_string(Qumb_iovec_length(list, 0)));
        // Zeroed so that the three bytes behind the five copied ones end the string for note().
        char out[8] = {};
        Qumb_iovec_copyout(out, sizeof out, list, 2);
        note(out);
        Qumb_iovec small[1] = {{nullptr, 0}};
        // Two elements do not fit one slot. The copy is refused as a whole rather than cut short,
        // so even the first slot keeps its null base.
        Qumb_iovec_copy(small, 1, list, 2);
        note(std::string("short list untouched ") + (small[0].base == nullptr ? "yes" : "no"));
        Qumb_iovec room[2] = {};
        Qumb_iovec_copy(room, 2, list, 2);
        // The copy takes the descriptors and not the bytes: the second slot points at b itself.
        note(std::string("copied ") + (room[1].base == b && room[1].length == 2 ? "yes" : "no"));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"length 5 0", "abcde", "short list untouched yes", "copied yes"}));
    // Level 3 is on in the initial mask: the refused copy logs its check failure.
    EXPECT_EQ(qumb_test::lines_with("3 [Qumb]AssertMacros:  error: 0"),
              (std::vector<std::string>{"3 [Qumb]AssertMacros:  error: 0"}));
}

TEST_F(ObjectModel, CopyingIoVectorsIntoATooSmallBufferStops) {
    std::string halt = run_to_halt([] {
        char a[] = "abcdef";
        Qumb_iovec list[] = {{a, 6}};
        char out[4];
        // Six bytes into four stops the firmware instead of truncating. The message carries both
        // numbers in hexadecimal, the needed length first and then the size of the buffer.
        Qumb_iovec_copyout(out, sizeof out, list, 1);
    });
    EXPECT_NE(halt.find("[vec_length <= size]"), std::string::npos) << halt;
    EXPECT_NE(halt.find("ASSERT: 0x6 0x4"), std::string::npos) << halt;
}

}  // namespace
