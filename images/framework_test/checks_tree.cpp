// An object tree built and torn down: newest child first, each subtree
// before its owner; names cut at 31 characters; lookups by name.
#include <string.h>

#include "checks.h"
#include "framework/object/object.h"

namespace fwtest {

namespace {

char sOrder[64];

class CNode : public CObject {
public:
    CNode(const char* name, CObject* parent) : CObject(name, parent) {}
    ~CNode() override {
        strncat(sOrder, Name(), sizeof sOrder - strlen(sOrder) - 2);
        strncat(sOrder, " ", sizeof sOrder - strlen(sOrder) - 1);
    }
    int DbgLevelSet(int level) override { return CObject::DbgLevelSet(level + 1); }
};

}  // namespace

void checkObjectTree() {
    sOrder[0] = '\0';
    CObject* p = new CNode("P", CRoot::Instance());
    CObject* a = new CNode("A", p);
    new CNode("C", a);
    CObject* b = new CNode("B", p);
    say("fw: tree: P has %d children, child 0 %s, child 1 %s, level %d", p->ChildTot(), p->Child(0)->Name(),
        p->Child(1)->Name(), b->DbgLevel());
    expect(p->Child(0) == b && p->Child(1) == a && p->Child(2) == nullptr && b->DbgLevel() == 20,
           "children newest first, every object starts at level 20");
    expect(CObject::GetByName("C") != nullptr && CObject::GetByName("C")->Parent() == a, "C found under A");
    CObject* longName = new CNode("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", p);
    expect(longName && strlen(longName->Name()) == 31 &&
               CObject::GetByName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd") == nullptr,
           "a long name is cut at 31 characters");
    delete longName;
    sOrder[0] = '\0';
    delete p;
    say("fw: tree: destroyed %s", sOrder);
    expect(strcmp(sOrder, "P B C A ") == 0, "P's own destructor, then B, then C, then A");
    expect(CObject::GetByName("A") == nullptr && CRoot::Instance()->ChildTot() == 0, "nothing of P's left");
}

}  // namespace fwtest
