#include "framework/object/object.h"

#include <stdio.h>
#include <string.h>

RuzOutputter CObject::infoOutputterDefault;
CRoot* CRoot::instance;

namespace {
constexpr int kDelimiterWidth = 79;

// Names are cut to fit the 32-byte buffer; a formatting error leaves it empty.
char* cutToName(char* buf, int formatted) {
    if (formatted < 0) buf[0] = '\0';
    return buf;
}
}  // namespace

int CObject::InfoOutputterNull(const char*, ...) { return 0; }

CObject::CObject(const char* name, CObject* parent) : mMagic(0), mNode(nullptr), mName{}, mInfoOutputter(nullptr) {
    mNode = new CObjectTree(this, parent ? parent->mNode : nullptr);
    if (name) {
        strncpy(mName, name, kObjectNameBytes - 1);
        mName[kObjectNameBytes - 1] = '\0';
    }
    mMagic = kRuzMagic;
    SetOutputter(nullptr);
    DbgLevelSet(kDbgLevelWarning);  // the base operation: the object is still a CObject here
}

CObject::~CObject() {
    mMagic = 0;
    delete mNode;
}

void CObject::SetOutputter(RuzOutputter out) {
    mInfoOutputter = out ? out : infoOutputterDefault ? infoOutputterDefault : &InfoOutputterNull;
}

CObject* CObject::Parent() const {
    CObjectTree* p = mNode ? mNode->ParentNode() : nullptr;
    return p ? p->Owner() : nullptr;
}

int CObject::ChildTot() const { return mNode ? mNode->ChildCount() : 0; }

CObject* CObject::Child(int index) const {
    CObjectTree* c = mNode ? mNode->Child(index) : nullptr;
    return c ? c->Owner() : nullptr;
}

CObject* CObject::GetByName(const char* name) {
    if (!name || !CObjectTree::base) return nullptr;
    CObjectTree* found = CObjectTree::base->Match(
        [](CObject* o, void* n) { return strcmp(o->mName, static_cast<const char*>(n)); }, const_cast<char*>(name));
    return found ? found->Owner() : nullptr;
}

bool CObject::IsObject(const void* p) { return p && static_cast<const CObject*>(p)->mMagic == kRuzMagic; }

void CObject::Info() const {
    RuzOutputter out = mInfoOutputter;
    if (CObject* parent = Parent()) out("OBJECT: %s child of %s\n", mName, parent->mName);
    else out("OBJECT: %s\n", mName);
    out("  this = %p, children = %d, debug level = %d\n", static_cast<const void*>(this), ChildTot(), mDbgLevel);
}

void CObject::Info(RuzOutputter out) {
    SetOutputter(out);
    Info();
    SetOutputter(nullptr);
}

void CObject::InfoRecursive(RuzOutputter out) {
    Info(out);
    if (!mNode) return;
    CObjectTree::Lock();
    mNode->Walk([out](CObjectTree* node) {
        if (node->Owner()) node->Owner()->Info(out);
        return false;
    });
    CObjectTree::Unlock();
}

void CObject::DbgRecursiveSet(int level) {
    CObjectTree::Lock();
    if (mNode)
        mNode->Walk([level](CObjectTree* node) {
            if (node->Owner()) node->Owner()->DbgLevelSet(level);
            return false;
        });
    CObjectTree::Unlock();
    DbgLevelSet(level);
}

int CObject::StringDelimiter(RuzOutputter out, const char* title) {
    if (!out) return 0;
    char line[kDelimiterWidth + 1];
    if (title) {
        snprintf(line, sizeof line, "- %s ", title);
        size_t n = strlen(line);
        memset(line + n, '-', kDelimiterWidth - n);
    } else {
        memset(line, '-', kDelimiterWidth);
    }
    line[kDelimiterWidth] = '\0';
    return out("\n") + out("%s\n", line) + out("\n");
}

char* CObject::NameAppend(char* buf, const char* suffix) const {
    return cutToName(buf, snprintf(buf, kObjectNameBytes, "%s%s", mName, suffix));
}

char* CObject::NameAppend(char* buf, const char* suffix, int n) const {
    return cutToName(buf, snprintf(buf, kObjectNameBytes, "%s%s%02d", mName, suffix, n));
}

char* CObject::NameAppend(char* buf, int n, const char* suffix) const {
    return cutToName(buf, snprintf(buf, kObjectNameBytes, "%s%02d%s", mName, n, suffix));
}

CRoot::CRoot() : CObject("ROOT", nullptr) {}

CRoot* CRoot::Instance() {
    if (!instance) instance = new CRoot();
    return instance;
}

CRoot::~CRoot() { instance = nullptr; }
