// Dictionaries and arrays: replacement keeps the first key, lookups by
// value, removal by identity, equality, growth.
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Filled inside the run() bodies and compared as a whole afterwards, so one expectation covers
// both the values and the order of the steps.
std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }

// Each call makes a distinct object holding one reference for the caller, so two calls with the
// same number give objects that are equal but not identical.
QumbNumber* num(uint64_t v) { return QumbNumber::create(v); }

class Containers : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // The vector is shared by the tests of this file; notes left by an earlier one would
        // otherwise come first in the next comparison.
        g_notes.clear();
    }
};

TEST_F(Containers, SettingAnEqualKeyReplacesTheValueAndKeepsTheFirstKey) {
    run([] {
        QumbDictionary* d = QumbDictionary::create();
        QumbString* first = QumbString::withCString("a");
        QumbString* second = QumbString::withCString("a");
        QumbNumber* one = num(1);
        QumbNumber* two = num(2);
        d->setObject(first, one);
        // The equal key is already present, so the dictionary swaps the value in place: it lets go
        // of one, takes a reference to two and keeps first as the key.
        d->setObject(second, two);
        note("count " + std::to_string(d->getCount()) + ", key kept " +
             (d->entry(0).key == first ? "first" : "second") + ", value " +
             std::to_string(static_cast<QumbNumber*>(d->getObject("a"))->getValue()));
        // Both counts are back to the creation reference alone. A 2 here would mean that the
        // replaced value was not released or that the unused key was retained.
        note("old value refs " + std::to_string(one->getRetainCount()) + ", second key refs " +
             std::to_string(second->getRetainCount()));
        // A constant key and a counted key with the same text must be interchangeable in lookups,
        // although they are different objects of different C++ types.
        QumbStaticString* constant = QUMB_STATIC_OBJECT(QumbStaticString, "k");
        d->setObject(constant, one);
        QumbString* runtime = QumbString::withCString("k");
        note(std::string("run-time key finds constant key ") + (d->getObject(runtime) == one ? "yes" : "no"));
        // The copy holds its own references, so releasing d must leave the members usable. At the
        // note below two has 2 references, one from num() and one from the copy.
        QumbDictionary* copy = QumbDictionary::create(d);
        d->release();
        note("copy count " + std::to_string(copy->getCount()) + ", members alive " +
             std::to_string(two->getRetainCount()));
        copy->removeObject(runtime);
        // Removing an absent key changes nothing: the first call takes the count from 2 to 1 and
        // this one leaves it there.
        copy->removeObject(runtime);
        note("after removing k twice " + std::to_string(copy->getCount()));
        copy->release();
        // The casts give the braced list a single element type, which the loop needs. The constant
        // key is left out because releasing it would change nothing.
        for (QumbObject* o :
             {(QumbObject*)first, (QumbObject*)second, (QumbObject*)one, (QumbObject*)two, (QumbObject*)runtime})
            o->release();
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"count 1, key kept first, value 2", "old value refs 1, second key refs 1",
                                        "run-time key finds constant key yes", "copy count 2, members alive 2",
                                        "after removing k twice 1"}));
}

TEST_F(Containers, CreationFromPairsKeepsTheLastValueOfARepeatedKey) {
    run([] {
        QumbString* k = QumbString::withCString("k");
        QumbString* j = QumbString::withCString("j");
        QumbNumber *a = num(1), *b = num(2), *c = num(3);
        // The third pair repeats k, so three pairs yield two entries and k ends up with 3, as if
        // they had been set one after the other.
        QumbDictionary::Entry pairs[] = {{k, a}, {j, b}, {k, c}};
        QumbDictionary* d = QumbDictionary::create(pairs, 3);
        note(std::to_string(d->getCount()) + " " +
             std::to_string(static_cast<QumbNumber*>(d->getObject("k"))->getValue()));
        int calls = 0;
        // Returning true ends the iteration. The callback does so on its first call, so calls
        // stays at 1 although there are two entries.
        d->iterateObjects([&](QumbObject*, QumbObject*) { return ++calls > 0; });
        note("calls " + std::to_string(calls));
        d->release();
        for (QumbObject* o : {(QumbObject*)k, (QumbObject*)j, (QumbObject*)a, (QumbObject*)b, (QumbObject*)c})
            o->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"2 3", "calls 1"}));
}

TEST_F(Containers, EqualityOfDictionariesIgnoresOrderAndOfArraysDoesNot) {
    run([] {
        QumbString* a = QumbString::withCString("a");
        QumbString* b = QumbString::withCString("b");
        QumbNumber *one = num(1), *two = num(2);
        QumbDictionary::Entry ab[] = {{a, one}, {b, two}};
        QumbDictionary::Entry ba[] = {{b, two}, {a, one}};
        // Same keys as ab, but b maps to 1 instead of 2, so a comparison of keys or counts alone
        // would wrongly find them equal.
        QumbDictionary::Entry ab_other[] = {{a, one}, {b, one}};
        QumbDictionary* d1 = QumbDictionary::create(ab, 2);
        QumbDictionary* d2 = QumbDictionary::create(ba, 2);
        QumbDictionary* d3 = QumbDictionary::create(ab_other, 2);
        QumbArray* x = QumbArray::create();
        QumbArray* y = QumbArray::create();
        x->addObject(one);
        x->addObject(two);
        y->addObject(two);
        y->addObject(one);
        QumbArray* z = QumbArray::create(x);
        // Read in order: same pairs in another order, one value changed, arrays [1, 2] and [2, 1],
        // an array and its copy, an array and a dictionary.
        note(std::string(d1->isEqualTo(d2) ? "d=" : "d!") + (d1->isEqualTo(d3) ? " d=" : " d!") +
             (x->isEqualTo(y) ? " a=" : " a!") + (x->isEqualTo(z) ? " a=" : " a!") +
             (x->isEqualTo(d1) ? " x=" : " x!"));
        for (QumbObject* o : {(QumbObject*)d1, (QumbObject*)d2, (QumbObject*)d3, (QumbObject*)x, (QumbObject*)y,
                              (QumbObject*)z, (QumbObject*)a, (QumbObject*)b, (QumbObject*)one, (QumbObject*)two})
            o->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"d= d! a! a= x!"}));
}

TEST_F(Containers, ArrayRemovalIsByIdentityAndPrependGrows) {
    run([] {
        // Turns on bit 7 of the log mask for the level 7 message that the end of this test looks
        // for.
        gQumbConfigLogMask |= 1u << 7;
        QumbArray* a = QumbArray::create(1);
        QumbNumber* five = num(5);
        QumbNumber* other_five = num(5);
        a->prependObject(five);
        note("only element " + std::string(a->getObject(0) == five ? "five" : "?"));
        a->prependObject(other_five);  // full: grows
        // The array is now other_five, five, five. The same object may appear twice and each place
        // holds a reference, so five has 1 + 2 = 3.
        a->addObject(five);
        note("count " + std::to_string(a->getCount()) + ", first " +
             (a->getObject(0) == other_five ? "other" : "five") + ", five refs " +
             std::to_string(five->getRetainCount()));
        // Equal to the members but not one of them: containsObject goes by value and finds it,
        // while removeObject goes by identity and must leave all three in place.
        QumbNumber* stranger = num(5);
        note(std::string("contains equal ") + (a->containsObject(stranger) ? "yes" : "no"));
        a->removeObject(static_cast<const QumbObject*>(stranger));
        note("after removing an equal stranger " + std::to_string(a->getCount()));
        // Takes out one of the two places that hold five, so the count goes from 3 to 2 and its
        // references from 3 to 2.
        a->removeObject(static_cast<const QumbObject*>(five));
        note("after removing five " + std::to_string(a->getCount()) + ", five refs " +
             std::to_string(five->getRetainCount()));
        a->flushCollection();
        note("flushed " + std::to_string(a->getCount()) + ", other refs " +
             std::to_string(other_five->getRetainCount()));
        for (QumbObject* o : {(QumbObject*)a, (QumbObject*)five, (QumbObject*)other_five, (QumbObject*)stranger})
            o->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"only element five", "count 3, first other, five refs 3",
                                                 "contains equal yes", "after removing an equal stranger 3",
                                                 "after removing five 2, five refs 2", "flushed 0, other refs 1"}));
    // Exactly one line, from the stranger; removing five must log nothing. ASSERT rather than
    // EXPECT, because the checks below index element 0 and need it to exist.
    ASSERT_EQ(qumb_test::lines_with("cannot remove").size(), 1u);
    // The match stops at 0x since the addresses differ from run to run.
    EXPECT_NE(qumb_test::lines_with("cannot remove")[0].find("7 [Qumb][QumbArray:0x"), std::string::npos);
    EXPECT_NE(qumb_test::lines_with("cannot remove")[0].find("] cannot remove [QumbNumber:0x"), std::string::npos);
}

}  // namespace
