#include <cstring>

#include "capture.h"
#include "fixture.h"
#include "framework/log/logger.h"
#include "framework/object/object.h"

namespace fwtest {
namespace {

std::string gDestroyed;

class CNamed : public CObject {
public:
    CNamed(const char* name, CObject* parent) : CObject(name, parent) {}
    ~CNamed() override { gDestroyed += Name(); }
};

// Children newest first, each subtree before its owner; the tree base
// goes with the last top-level object and comes back with the next.
TEST(ObjectTree, TeardownOrderAndTheBase) {
    Framework f;
    bool baseGone = false, baseBack = false;
    int childCount = -1;
    f.run([&] {
        gDestroyed.clear();
        CObject* p = new CNamed("P", nullptr);
        CObject* a = new CNamed("A", p);
        new CNamed("C", a);
        new CNamed("B", p);
        childCount = p->ChildTot();
        gDestroyed.clear();
        delete p;
        baseGone = CObjectTree::base == nullptr;
        CObject* q = new CNamed("Q", nullptr);
        baseBack = CObjectTree::base != nullptr && q->Parent() == nullptr;
        delete q;
    });
    EXPECT_EQ(childCount, 2);
    EXPECT_EQ(gDestroyed, "PBCAQ");
    EXPECT_TRUE(baseGone);
    EXPECT_TRUE(baseBack);
}

TEST(ObjectTree, InfoFormsAndDelimiter) {
    Framework f;
    std::string top, child, delimiter;
    f.run([&] {
        CLogger logger(&capturePrint, &captureVsnprint);
        CObject::infoOutputterDefault = &CLogger::Print;
        CObject* p = new CObject("P", nullptr);
        CObject* c = new CObject("C", p);
        gPrinted.clear();
        p->Info(&CLogger::Print);
        top = gPrinted.substr(0, gPrinted.find('\n') + 1);
        gPrinted.clear();
        c->Info(&CLogger::Print);
        child = gPrinted.substr(0, gPrinted.find('\n') + 1);
        gPrinted.clear();
        CObject::StringDelimiter(&CLogger::Print, "X");
        delimiter = gPrinted;
        delete p;
        CObject::infoOutputterDefault = nullptr;
    });
    EXPECT_EQ(top, "OBJECT: P\n");
    EXPECT_EQ(child, "OBJECT: C child of P\n");
    EXPECT_EQ(delimiter, "\n- X " + std::string(75, '-') + "\n\n");
}

TEST(ObjectTree, NamesLevelsAndLookups) {
    Framework f;
    size_t stored = 0;
    bool longFound = true, cutFound = false, nullFound = true;
    int level = 0, recursive = 0;
    char appended[3][32] = {};
    f.run([&] {
        CObject* p = new CObject("0123456789012345678901234567890123456789", nullptr);
        stored = strlen(p->Name());
        longFound = CObject::GetByName("0123456789012345678901234567890123456789") != nullptr;
        cutFound = CObject::GetByName("0123456789012345678901234567890") == p;
        nullFound = CObject::GetByName(nullptr) != nullptr;
        CObject* c = new CObject("CH", p);
        level = c->DbgLevel();
        p->DbgRecursiveSet(42);
        recursive = c->DbgLevel() + p->DbgLevel();
        c->NameAppend(appended[0], "FSMCh", 3);
        c->NameAppend(appended[1], 7, "x");
        p->NameAppend(appended[2], "suffix");
        delete p;
    });
    EXPECT_EQ(stored, 31u);
    EXPECT_FALSE(longFound);
    EXPECT_TRUE(cutFound);
    EXPECT_FALSE(nullFound);
    EXPECT_EQ(level, 20);
    EXPECT_EQ(recursive, 84);
    EXPECT_STREQ(appended[0], "CHFSMCh03");
    EXPECT_STREQ(appended[1], "CH07x");
    EXPECT_EQ(strlen(appended[2]), 31u);
}

}  // namespace
}  // namespace fwtest
